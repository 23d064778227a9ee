#include <vesk_fonts/font_files.hpp>
#include <vesk_fonts/font_ident.hpp>
#include <vesk_fonts/font_names.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <vesk_testing/skips.hpp>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>

#include "font_builder.hpp"

namespace {

namespace fs = std::filesystem;
using vesk_fonts::FontNames;
using vesk_fonts::parse_font_names;
using namespace vesk_fonts::testing;
using ::testing::ElementsAre;

std::optional<FontNames> names(const std::vector<NameRecord>& records, FontShape shape = {}) {
  return parse_font_names(font(records, shape));
}

FontNames family(std::string name, std::optional<std::string> postscript = std::nullopt) {
  return FontNames{std::move(name), std::move(postscript)};
}

TEST(ParseFontNames, ReadsFamilyAndPostScriptName) {
  EXPECT_EQ(
      names({windows(1, u"Open Sans"), windows(2, u"Regular"), windows(6, u"OpenSans-Regular")}),
      family("Open Sans", "OpenSans-Regular"));
  EXPECT_EQ(names({windows(1, u"Open Sans")}, {.version = "OTTO"}), family("Open Sans"));
  EXPECT_EQ(names({windows(1, u"Open Sans")}, {.version = "true"}), family("Open Sans"));
}

TEST(ParseFontNames, TypographicFamilyWinsOverFamily) {
  EXPECT_EQ(names({windows(1, u"Open Sans Light"), windows(16, u"Open Sans")}),
            family("Open Sans"));
  EXPECT_EQ(names({windows(16, u"Open Sans"), windows(1, u"Open Sans Light")}),
            family("Open Sans"));
}

TEST(ParseFontNames, RanksPlatformsAndLanguages) {
  const NameRecord french = windows(1, u"Police", 0x040C);
  const NameRecord english = windows(1, u"Font");
  EXPECT_EQ(names({french, english}), family("Font"));
  EXPECT_EQ(names({english, french}), family("Font"));
  // Equal rank: the earlier record stays.
  EXPECT_EQ(names({windows(1, u"First", 0x0407), windows(1, u"Second", 0x040C)}), family("First"));
  // Windows in any language beats Unicode, which beats Macintosh.
  const NameRecord unicode{0, 3, 0, 1, utf16be(u"Unicode")};
  const NameRecord mac{1, 0, 0, 1, bytes("Mac")};
  EXPECT_EQ(names({mac, unicode}), family("Unicode"));
  EXPECT_EQ(names({unicode, windows(1, u"German", 0x0407)}), family("German"));
  EXPECT_EQ(names({mac}), family("Mac"));
}

TEST(ParseFontNames, MacintoshRomanBytesMapToLatin1) {
  EXPECT_EQ(names({{1, 0, 0, 1, bytes("Caf\xe9 \x80\xff")}}), family("Caf\u00e9 \u0080\u00ff"));
  // Other Macintosh encodings and other platforms are skipped.
  EXPECT_EQ(names({{1, 1, 0, 1, bytes("Japanese")}}), std::nullopt);
  EXPECT_EQ(names({{2, 0, 0, 1, bytes("ISO")}, {1, 0, 0, 1, bytes("Kept")}}), family("Kept"));
}

TEST(ParseFontNames, DecodesUtf16WithReplacements) {
  EXPECT_EQ(names({windows(1, u"Caf\u00e9 \U0001F600")}), family("Caf\u00e9 \U0001F600"));
  const std::u16string unpaired = {u'A', static_cast<char16_t>(0xD800), u'B',
                                   static_cast<char16_t>(0xDC00)};
  EXPECT_EQ(names({windows(1, unpaired)}), family("A\uFFFDB\uFFFD"));
  NameRecord odd = windows(1, u"Odd");
  odd.bytes.push_back(0x41);  // an odd last byte is ignored
  EXPECT_EQ(names({odd}), family("Odd"));
}

TEST(ParseFontNames, TrimsAndSkipsEmptyNames) {
  EXPECT_EQ(names({windows(1, u"  Spaced\u00a0")}), family("Spaced"));
  EXPECT_EQ(names({windows(1, u"Family"), windows(16, u"   ")}), family("Family"));
  EXPECT_EQ(names({windows(6, u"OnlyPostScript")}), std::nullopt);
}

TEST(ParseFontNames, ReadsTheFirstFontOfACollection) {
  EXPECT_EQ(names({windows(1, u"Collected")}, {.collection = true}), family("Collected"));
  const std::vector<std::uint8_t> short_collection = {'t', 't', 'c', 'f', 0, 1, 0, 0, 0, 0, 0, 1};
  EXPECT_EQ(parse_font_names(short_collection), std::nullopt);
  std::vector<std::uint8_t> past_end = font({windows(1, u"X")}, {.collection = true});
  put32(past_end, 12, 0xFFFFFFF0);  // the first font lies outside the data
  EXPECT_EQ(parse_font_names(past_end), std::nullopt);
}

TEST(ParseFontNames, MalformedDataGivesNothing) {
  const std::vector<std::uint8_t> good = font({windows(1, u"Good")});
  EXPECT_EQ(parse_font_names({}), std::nullopt);
  EXPECT_EQ(parse_font_names(std::span(good).first(3)), std::nullopt);
  EXPECT_EQ(names({windows(1, u"X")}, {.version = "wOFF"}), std::nullopt);

  // The declared record count runs past the table: nothing, even with a good name read first.
  EXPECT_EQ(names({windows(1, u"Found")}, {.declared_extra_records = 3}), std::nullopt);

  // A record whose string lies outside the table is skipped.
  std::vector<std::uint8_t> outside = font({windows(1, u"Bad"), windows(1, u"Fine", 0x0407)});
  const std::size_t table = 12 + 32;
  put16(outside, table + 6 + 10, 0x7000);  // first record's string offset
  EXPECT_EQ(parse_font_names(outside), family("Fine"));

  // Zero name records, a table shorter than 6 bytes, a table past the end, no "name" table.
  std::vector<std::uint8_t> empty = font({windows(1, u"X")});
  put16(empty, table + 2, 0);
  EXPECT_EQ(parse_font_names(empty), std::nullopt);
  std::vector<std::uint8_t> tiny = good;
  put32(tiny, 12 + 16 + 12, 5);
  EXPECT_EQ(parse_font_names(tiny), std::nullopt);
  std::vector<std::uint8_t> beyond = good;
  put32(beyond, 12 + 16 + 12, static_cast<std::uint32_t>(good.size()));
  EXPECT_EQ(parse_font_names(beyond), std::nullopt);
  std::vector<std::uint8_t> unnamed = good;
  unnamed[12 + 16] = 'n', unnamed[12 + 16 + 1] = 'o', unnamed[12 + 16 + 2] = 'p',
               unnamed[12 + 16 + 3] = 'e';
  EXPECT_EQ(parse_font_names(unnamed), std::nullopt);
  // A table count larger than the data allows stops the walk at the data's end.
  std::vector<std::uint8_t> counted = good;
  put16(counted, 4, 0xFFFF);
  EXPECT_EQ(parse_font_names(counted), family("Good"));
  counted.resize(12 + 16 + 8);  // the "name" record itself is cut short
  EXPECT_EQ(parse_font_names(counted), std::nullopt);
}

TEST(ParseFontNames, ReadsAnInstalledFont) {
  const fs::path dejavu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  VESK_NEEDS_INSTALLED(fs::exists(dejavu)) << "fonts-dejavu-core is not installed";
  std::ifstream in(dejavu, std::ios::binary);
  std::vector<std::uint8_t> data((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(parse_font_names(data), family("DejaVu Sans", "DejaVuSans"));
}

TEST(FontIdent, MakesIdentifiers) {
  const std::pair<std::string, std::string> cases[] = {
      {"Open Sans", "open_sans"},
      {"3D Font", "r3d_font"},
      {"", "r"},
      {"Émile", "r_mile"},
      {"SF-Pro_Text", "sf_pro_text"},
      {"_x", "r_x"},
      {"Noto 漢字", "noto___"},
      {"a\xff"
       "b",
       "a_b"},
  };
  for (const auto& [name, ident] : cases) EXPECT_EQ(vesk_fonts::font_ident(name), ident) << name;
}

class FontFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::path(::testing::TempDir()) / "vesk-fonts-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    if (const char* value = std::getenv("VESK_FONT_ROOT")) saved_ = value;
    ::unsetenv("VESK_FONT_ROOT");
  }
  void TearDown() override {
    if (saved_) {
      ::setenv("VESK_FONT_ROOT", saved_->c_str(), 1);
    } else {
      ::unsetenv("VESK_FONT_ROOT");
    }
    fs::remove_all(root_);
  }
  void write(const fs::path& file, const std::vector<std::uint8_t>& data) {
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data.data()),
              static_cast<std::streamsize>(data.size()));
  }
  fs::path root_;
  std::optional<std::string> saved_;
};

TEST_F(FontFolder, ListsFontFilesDirectlyInTheFolderSortedByPath) {
  for (const char* name : {"d.woff", "c.ttc", "b.otf", "A.TTF", "notes.txt", "ttf"}) {
    write(root_ / name, {});
  }
  fs::create_directory(root_ / "e.ttf");
  fs::create_directory(root_ / "sub");
  write(root_ / "sub" / "f.ttf", {});
  EXPECT_THAT(vesk_fonts::font_files_in(root_),
              ElementsAre(root_ / "A.TTF", root_ / "b.otf", root_ / "c.ttc"));
  EXPECT_TRUE(vesk_fonts::font_files_in(root_ / "missing").empty());
  EXPECT_TRUE(vesk_fonts::font_files_in(root_ / "A.TTF").empty());
}

TEST_F(FontFolder, FontRootVariableMustNameAFolder) {
  write(root_ / "x.ttf", {});
  ::setenv("VESK_FONT_ROOT", root_.c_str(), 1);
  EXPECT_EQ(vesk_fonts::font_dir(), root_);
  EXPECT_THAT(vesk_fonts::bundled_fonts(), ElementsAre(root_ / "x.ttf"));

  // A file, a missing folder or a value that is not UTF-8 fall back to the executable's side,
  // where this test binary has no font folder.
  for (const fs::path& value : {root_ / "x.ttf", root_ / "missing", root_ / "\xff"}) {
    ::setenv("VESK_FONT_ROOT", value.c_str(), 1);
    EXPECT_EQ(vesk_fonts::font_dir(), std::nullopt) << value;
    EXPECT_TRUE(vesk_fonts::bundled_fonts().empty());
  }
  fs::create_directory(root_ / "\xff");
  ::setenv("VESK_FONT_ROOT", (root_ / "\xff").c_str(), 1);
  EXPECT_EQ(vesk_fonts::font_dir(), std::nullopt);
}

// Set, to the folder it runs from, in the environment of a copy of this binary that runs the test
// below from a private folder.
constexpr const char* kCopyVariable = "VESK_FONTS_TEST_COPY";

// Runs this binary again from `folder` (hard-linked there, or copied when the folder is on another
// file system) with only the named test selected and the copy variable naming the folder; returns
// its exit status, or -1 when it could not be run.
int run_copy_in(const fs::path& folder, const std::string& test) {
  const fs::path executable = fs::read_symlink("/proc/self/exe");
  const fs::path copy = folder / executable.filename();
  std::error_code error;
  fs::create_hard_link(executable, copy, error);
  if (error && !fs::copy_file(executable, copy, error)) return -1;
  std::string program = copy.string();
  std::string filter = "--gtest_filter=" + test;
  char* argv[] = {program.data(), filter.data(), nullptr};
  ::setenv(kCopyVariable, folder.c_str(), 1);
  pid_t child = 0;
  const int spawned = ::posix_spawn(&child, program.c_str(), nullptr, nullptr, argv, environ);
  ::unsetenv(kCopyVariable);
  if (spawned != 0) return -1;
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The folders next to the executable are only ever made beside a copy of this binary in the
// test's own folder: the real binary's side is shared by every test running from it at once.
TEST_F(FontFolder, FallsBackToFoldersNextToTheExecutable) {
  if (std::getenv(kCopyVariable) == nullptr) {
    fs::create_directory(root_ / "bin");
    EXPECT_EQ(run_copy_in(root_ / "bin", "FontFolder.FallsBackToFoldersNextToTheExecutable"), 0)
        << "the copy's own output says what failed";
    return;
  }

  // In the copy: its folder is private to the test that started it.
  const fs::path executable_folder = fs::read_symlink("/proc/self/exe").parent_path();
  ASSERT_TRUE(fs::equivalent(executable_folder, std::getenv(kCopyVariable))) << executable_folder;
  const fs::path candidates[] = {executable_folder / "../Resources/fonts",
                                 executable_folder / "Resources/fonts",
                                 executable_folder / "fonts"};
  EXPECT_EQ(vesk_fonts::font_dir(), std::nullopt);
  for (const fs::path& candidate : candidates) fs::create_directories(candidate);
  EXPECT_EQ(vesk_fonts::font_dir(), candidates[0]);
  fs::remove_all(candidates[0]);
  EXPECT_EQ(vesk_fonts::font_dir(), candidates[1]);
  fs::remove_all(candidates[1]);
  EXPECT_EQ(vesk_fonts::font_dir(), candidates[2]);
  fs::create_directories(candidates[2] / "a.ttf");  // a folder, not a font file
  std::ofstream(candidates[2] / "b.otf") << "";
  EXPECT_THAT(vesk_fonts::bundled_fonts(), ElementsAre(candidates[2] / "b.otf"));
  ::setenv("VESK_FONT_ROOT", root_.c_str(), 1);  // the variable comes first
  EXPECT_EQ(vesk_fonts::font_dir(), root_);
}

TEST_F(FontFolder, ResolvesAFileByFamilyOrPostScriptName) {
  write(root_ / "a-broken.ttf", bytes("not a font at all"));
  write(root_ / "b-light.ttf",
        font({windows(1, u"Open Sans Light"), windows(6, u"OpenSans-Light")}));
  write(root_ / "c-regular.ttf", font({windows(1, u"Open Sans"), windows(6, u"OpenSans-Regular")}));
  write(root_ / "d-second.otf", font({windows(16, u"Open Sans")}, {.version = "OTTO"}));
  ::setenv("VESK_FONT_ROOT", root_.c_str(), 1);

  EXPECT_EQ(vesk_fonts::resolve_font_file("open sans"), root_ / "c-regular.ttf");
  EXPECT_EQ(vesk_fonts::resolve_font_file("OPENSANS-light"), root_ / "b-light.ttf");
  EXPECT_EQ(vesk_fonts::resolve_font_file("Öpen Sans"), std::nullopt);
  EXPECT_EQ(vesk_fonts::resolve_font_file("Missing"), std::nullopt);
  ::unsetenv("VESK_FONT_ROOT");
  EXPECT_EQ(vesk_fonts::resolve_font_file("open sans"), std::nullopt);
}

}  // namespace
