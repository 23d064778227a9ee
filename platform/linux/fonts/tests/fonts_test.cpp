/*
 * Registers real and fake font files from a fresh temporary directory for each test, then checks
 * the outcome through registered_files and, for the real font, through a direct fontconfig query
 * by family. The tests share fontconfig's process state, which is released once after the last of
 * them.
 */
#include <vesk_platform_fonts/fonts.hpp>

#include <fontconfig/fontconfig.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <vesk_testing/skips.hpp>

#include <cstdlib>
#include <fstream>

namespace {

namespace fs = std::filesystem;

// Frees fontconfig's process state once every test is done, so leak checkers see none.
class FontconfigEnvironment : public ::testing::Environment {
 public:
  void TearDown() override { FcFini(); }
};
// Registered during static initialisation, before main runs; gtest owns and deletes the object.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new FontconfigEnvironment);

const fs::path kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

class Registration : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the six X characters in place, so it needs this writable string and not a
    // literal.
    std::string pattern = (fs::path(::testing::TempDir()) / "vesk-fonts-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
  }
  void TearDown() override { fs::remove_all(root_); }
  fs::path root_;
};

TEST_F(Registration, AFontFileJoinsTheProcessFontsAndItsFamilyMatches) {
  VESK_NEEDS_INSTALLED(fs::exists(kDejaVu)) << "fonts-dejavu-core is not installed";
  const fs::path copy = root_ / "Bundled.ttf";
  fs::copy_file(kDejaVu, copy);
  ASSERT_TRUE(vesk_platform_fonts::register_for_process(copy));
  EXPECT_THAT(vesk_platform_fonts::registered_files(), ::testing::Contains(copy));

  // Text drawing asks fontconfig by family; the application set answers with the copy.
  FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("DejaVu Sans"));
  FcObjectSet* objects = FcObjectSetBuild(FC_FILE, nullptr);
  // A null configuration means the current one, the same that register_for_process adds to.
  FcFontSet* found = FcFontList(nullptr, pattern, objects);
  bool listed = false;
  for (int i = 0; found != nullptr && i < found->nfont; ++i) {
    FcChar8* file = nullptr;
    if (FcPatternGetString(found->fonts[i], FC_FILE, 0, &file) == FcResultMatch) {
      // The file string belongs to the pattern, so it is compared before the set is destroyed.
      listed = listed || fs::path(reinterpret_cast<const char*>(file)) == copy;
    }
  }
  if (found != nullptr) FcFontSetDestroy(found);
  FcObjectSetDestroy(objects);
  FcPatternDestroy(pattern);
  EXPECT_TRUE(listed);
}

TEST_F(Registration, MissingFilesAndNonFontsAreRefused) {
  // The temporary stream closes at the end of this statement, so the text is on disk before
  // registration reads it.
  std::ofstream(root_ / "fake.ttf") << "not a font";
  EXPECT_FALSE(vesk_platform_fonts::register_for_process(root_ / "fake.ttf"));
  EXPECT_FALSE(vesk_platform_fonts::register_for_process(root_ / "missing.otf"));
  EXPECT_THAT(vesk_platform_fonts::registered_files(),
              ::testing::Not(::testing::Contains(root_ / "fake.ttf")));
}

}  // namespace
