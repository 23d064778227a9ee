// Pictures are kept only in the folder VESK_TEST_PICTURES names.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "vesk_testing/pictures.hpp"

namespace vesk_testing {
namespace {

TEST(KeepPicture, WritesIntoTheNamedFolderAndNowhereWithoutOne) {
  // The bytes hold a zero in the middle, so the comparison at the end would fail if the picture
  // were written as a C string that stops there.
  const std::vector<std::uint8_t> png{0x89, 'P', 'N', 'G', 0, 1, 2};
  ::unsetenv("VESK_TEST_PICTURES");
  // An unset variable and an empty one both count as naming no folder, and neither call may give a
  // path.
  EXPECT_FALSE(keep_picture("none", png).has_value());
  ::setenv("VESK_TEST_PICTURES", "", 1);
  EXPECT_FALSE(keep_picture("none", png).has_value());

  // mkdtemp replaces the six X characters in place, so the template has to be a writable string
  // ending in them; afterwards folder holds the real name.
  std::string folder = (std::filesystem::temp_directory_path() / "pictures-XXXXXX").string();
  ASSERT_NE(::mkdtemp(folder.data()), nullptr);
  ::setenv("VESK_TEST_PICTURES", folder.c_str(), 1);
  const auto kept = keep_picture("window", png);
  ASSERT_TRUE(kept.has_value());
  EXPECT_EQ(*kept, std::filesystem::path(folder) / "window.png");
  std::ifstream in(*kept, std::ios::binary);
  EXPECT_EQ(std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {}), png);
  // A folder that is not there keeps nothing and says so.
  ::setenv("VESK_TEST_PICTURES", (folder + "/missing").c_str(), 1);
  EXPECT_FALSE(keep_picture("window", png).has_value());
  ::unsetenv("VESK_TEST_PICTURES");
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace vesk_testing
