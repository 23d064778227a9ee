#include <vesk_platform_pasteboard/pasteboard.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using ::testing::ElementsAre;
using vesk_platform_pasteboard::kStringType;
using vesk_platform_pasteboard::Pasteboard;

Pasteboard::Bytes bytes_of(std::string_view text) {
  return std::make_shared<const std::vector<std::uint8_t>>(text.begin(), text.end());
}

TEST(Pasteboard, KeepsEntriesInOrderUntilCleared) {
  Pasteboard board;
  EXPECT_TRUE(board.set_data("public.png", bytes_of("png")));
  EXPECT_TRUE(board.set_string("hello"));
  EXPECT_TRUE(board.set_data("public.png", bytes_of("png2")));  // replaces, keeps its place
  EXPECT_THAT(board.types(), ElementsAre("public.png", std::string(kStringType)));
  EXPECT_EQ(*board.data("public.png"), std::vector<std::uint8_t>({'p', 'n', 'g', '2'}));
  EXPECT_EQ(board.string(), "hello");
  EXPECT_EQ(board.data("public.tiff"), nullptr);

  const auto before = board.change_count();
  EXPECT_EQ(board.clear_contents(), before + 1);
  EXPECT_TRUE(board.types().empty());
  EXPECT_EQ(board.string(), std::nullopt);
}

TEST(Pasteboard, RefusesEmptyTypesMissingBytesAndRejectedTypes) {
  Pasteboard board;
  EXPECT_FALSE(board.set_data("", bytes_of("x")));
  EXPECT_FALSE(board.set_data("public.png", nullptr));
  board.set_acceptance([](std::string_view type) { return type != "public.png"; });
  EXPECT_FALSE(board.set_data("public.png", bytes_of("x")));
  EXPECT_TRUE(board.set_data("public.tiff", bytes_of("x")));
  EXPECT_THAT(board.types(), ElementsAre("public.tiff"));
}

TEST(Pasteboard, AStringMustBeValidUtf8) {
  Pasteboard board;
  board.set_data(kStringType, bytes_of("\xff\xfe"));
  EXPECT_EQ(board.string(), std::nullopt);
  board.set_string("");
  EXPECT_EQ(board.string(), "");
}

}  // namespace
