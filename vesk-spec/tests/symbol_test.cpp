/*
 * Checks the symbol table's names, codes and outlines, and the staging of outlines as SVG files in
 * a per-user temporary folder. Loops over the table turn indices into symbols, and check_path
 * walks the path data of the outlined ones like a small SVG interpreter. The staging tests share a
 * fixture that points TMPDIR at a scratch directory, so stage_symbol_svg works on a folder whose
 * path the tests can predict and prepare.
 */
#include "vesk_spec/symbol.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <set>

#include "scratch_support.hpp"

using namespace vesk_spec;
using vesk_spec_testing::read_file;
using vesk_spec_testing::ScopedEnv;
using vesk_spec_testing::ScratchDir;

namespace {

Symbol symbol_at(std::size_t code) {
  return static_cast<Symbol>(code);
}

TEST(SymbolTest, NamesAndPlatformNamesInTableOrder) {
  EXPECT_EQ(to_string(Symbol::Add), "Add");
  EXPECT_EQ(sf_symbol_name(Symbol::Add), "plus");
  EXPECT_EQ(to_string(Symbol::Code), "Code");
  EXPECT_EQ(sf_symbol_name(Symbol::Code), "chevron.left.forwardslash.chevron.right");
  // Fixes the numeric value as well as the name: symbol_from_code maps numbers back to symbols, so
  // reordering the table would change what a code means.
  EXPECT_EQ(static_cast<int>(Symbol::Light), 29);
  EXPECT_EQ(sf_symbol_name(Symbol::Light), "sun.max");
  EXPECT_EQ(sf_symbol_name(Symbol::ZoomReset), "1.magnifyingglass");
  // Two symbols may share a platform name, so that name cannot serve as a key back to the symbol.
  EXPECT_EQ(sf_symbol_name(Symbol::Group), sf_symbol_name(Symbol::Tabs));
  EXPECT_EQ(sf_symbol_name(Symbol::Open), sf_symbol_name(Symbol::Folder));
  EXPECT_EQ(to_string(Symbol::History), "History");
  EXPECT_EQ(sf_symbol_name(Symbol::History), "clock.arrow.circlepath");
  EXPECT_EQ(symbol_from_code(57), Symbol::History);
  EXPECT_EQ(symbol_from_code(58), std::nullopt);
  // A set keeps one copy of equal names, so its size reaches kSymbolCount only if no two symbols
  // share a name.
  std::set<std::string_view> names;
  for (std::size_t i = 0; i < kSymbolCount; ++i) names.insert(to_string(symbol_at(i)));
  EXPECT_EQ(names.size(), kSymbolCount);
}

TEST(SymbolTest, OutlinesExistUpToLocation) {
  EXPECT_EQ(outline_path(Symbol::Add), "M11 5h2v6h6v2h-6v6h-2v-6H5v-2h6z");
  EXPECT_EQ(outline_path(Symbol::Remove), "M5 11h14v2H5z");
  EXPECT_EQ(outline_path(Symbol::Stop), "M6 6h12v12H6z");
  EXPECT_EQ(outline_path(Symbol::Play), "M8 5l11 7-11 7z");
  EXPECT_EQ(outline_path(Symbol::Bookmark), "M6 2h12v20l-6-4-6 4z");
  // An empty outline is still an outline: the optional holds an empty string, which differs from
  // the nullopt given for symbols past index 54.
  EXPECT_EQ(outline_path(Symbol::Text), "");
  for (std::size_t i = 0; i < kSymbolCount; ++i) {
    EXPECT_EQ(outline_path(symbol_at(i)).has_value(), i <= 54) << i;
    EXPECT_EQ(outline_svg(symbol_at(i)).has_value(), i <= 54) << i;
  }
  EXPECT_EQ(outline_svg(Symbol::Remove),
            "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 24 24\">"
            "<path fill-rule=\"evenodd\" d=\"M5 11h14v2H5z\"/></svg>");
}

// Walks SVG path data, following the current point through absolute and relative commands.
// Fails on unknown commands, wrong argument counts, subpaths left open, or points off the grid.
void check_path(std::string_view name, const std::string& data) {
  // A failing ASSERT below returns from this function only and the caller's loop goes on; the
  // trace tells which symbol a failure belongs to.
  SCOPED_TRACE(std::string(name));
  std::size_t pos = 0;
  const auto skip = [&] {
    while (pos < data.size() && (data[pos] == ' ' || data[pos] == ',')) ++pos;
  };
  // strtod stops at the first character that cannot continue the number, so "7-11" reads as 7 and
  // then -11 without a separator. If nothing could be read, pos stays where it is, apart from
  // skipped separators.
  const auto number = [&](double& out) {
    skip();
    const char* start = data.c_str() + pos;
    char* end = nullptr;
    out = std::strtod(start, &end);
    if (end == start) return false;
    pos += static_cast<std::size_t>(end - start);
    return true;
  };
  double x = 0, y = 0, start_x = 0, start_y = 0;
  bool open = false;
  char command = 0;
  // Each pass handles one command with its arguments. A letter sets the command; a number in its
  // place repeats the previous one.
  while (true) {
    skip();
    if (pos >= data.size()) break;
    if (std::isalpha(static_cast<unsigned char>(data[pos]))) {
      command = data[pos++];
    } else {
      ASSERT_NE(command, 0) << "data must start with a command";
      ASSERT_NE(std::tolower(command), 'z') << "numbers after z";
      // Further number pairs after a move are lines. In "M8 5l11 7-11 7z" the l goes to 19,12, the
      // bare -11 7 repeats it to 8,19, and z returns to 8,5.
      if (command == 'M') command = 'L';
      if (command == 'm') command = 'l';
    }
    const bool relative = std::islower(static_cast<unsigned char>(command));
    const char kind = static_cast<char>(std::toupper(static_cast<unsigned char>(command)));
    if (kind != 'M' && kind != 'Z') {
      ASSERT_TRUE(open) << "drawing before a move";
    }
    double a[7] = {};
    switch (kind) {
      case 'M':
        ASSERT_FALSE(open) << "subpath not closed before a move";
        ASSERT_TRUE(number(a[0]) && number(a[1]));
        x = relative ? x + a[0] : a[0];
        y = relative ? y + a[1] : a[1];
        // The start of the subpath is kept because z moves the current point back to it, and a
        // relative command may follow from there.
        start_x = x, start_y = y, open = true;
        break;
      case 'L':
        ASSERT_TRUE(number(a[0]) && number(a[1]));
        x = relative ? x + a[0] : a[0];
        y = relative ? y + a[1] : a[1];
        break;
      case 'H':
        ASSERT_TRUE(number(a[0]));
        x = relative ? x + a[0] : a[0];
        break;
      case 'V':
        ASSERT_TRUE(number(a[0]));
        y = relative ? y + a[0] : a[0];
        break;
      case 'A':
        // An arc takes seven numbers: two radii, a rotation, two flags and the end point.
        for (double& value : a) ASSERT_TRUE(number(value));
        // Flags need a separator for this reader: "11" would be read as eleven and fail here.
        ASSERT_TRUE((a[3] == 0 || a[3] == 1) && (a[4] == 0 || a[4] == 1)) << "arc flags";
        x = relative ? x + a[5] : a[5];
        y = relative ? y + a[6] : a[6];
        break;
      case 'Z':
        ASSERT_TRUE(open) << "z without a subpath";
        x = start_x, y = start_y, open = false;
        break;
      default:
        FAIL() << "unexpected command " << command;
    }
    // The small margin absorbs rounding from adding up relative steps. Only end points are tested,
    // so an arc that bulges over the edge between them goes unnoticed.
    EXPECT_TRUE(x >= -0.01 && x <= 24.01 && y >= -0.01 && y <= 24.01)
        << "point off the grid: " << x << "," << y << " at " << pos;
  }
  EXPECT_FALSE(open) << "last subpath not closed";
}

TEST(SymbolTest, EveryOutlineIsClosedPathDataOnTheGrid) {
  for (std::size_t i = 0; i <= 54; ++i) {
    const auto path = outline_path(symbol_at(i));
    ASSERT_TRUE(path);
    // Text alone may have no path data; check_path then leaves its loop at once and passes.
    if (symbol_at(i) != Symbol::Text) {
      EXPECT_FALSE(path->empty()) << i;
    }
    check_path(to_string(symbol_at(i)), std::string(*path));
  }
}

// Members are initialised in declaration order, and the order matters: the scratch directory must
// exist before TMPDIR names it. Destruction runs the other way, so TMPDIR's guard goes before the
// directory does.
class StageSymbolTest : public testing::Test {
 protected:
  ScratchDir scratch_;
  ScopedEnv env_{{"TMPDIR", scratch_.path().string()}};
  // Only the expected path is worked out here; the folder itself is left for stage_symbol_svg or
  // the test to create.
  std::filesystem::path folder_ = scratch_.path() / ("vesk-symbols-" + std::to_string(::geteuid()));
};

TEST_F(StageSymbolTest, WritesOnceIntoAPrivateFolder) {
  const auto staged = stage_symbol_svg(Symbol::Add);
  ASSERT_TRUE(staged);
  EXPECT_EQ(*staged, folder_ / "Add.svg");
  EXPECT_EQ(read_file(*staged), *outline_svg(Symbol::Add));
  struct stat info {};
  // lstat does not follow links, so the mode checked is that of the entry itself.
  ASSERT_EQ(::lstat(folder_.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  // An existing file is kept as it is.
  std::ofstream(*staged, std::ios::trunc) << "kept";
  EXPECT_EQ(stage_symbol_svg(Symbol::Add), staged);
  EXPECT_EQ(read_file(*staged), "kept");
  // Only the final file remains: no temporary files are left behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder_), {}), 1);

  EXPECT_EQ(stage_symbol_svg(Symbol::Tabs), std::nullopt);
  // Text has an empty outline but still gets a file, since its SVG wrapper exists.
  const auto text = stage_symbol_svg(Symbol::Text);
  ASSERT_TRUE(text);
  EXPECT_EQ(read_file(*text), *outline_svg(Symbol::Text));
}

TEST_F(StageSymbolTest, RefusesFoldersOthersCouldHavePlantedFilesIn) {
  const auto planted = scratch_.mkdir("planted");
  std::filesystem::create_directory_symlink(planted, folder_);
  EXPECT_EQ(stage_symbol_svg(Symbol::Star), std::nullopt);
  // Nothing was written through the link into the directory behind it.
  EXPECT_TRUE(std::filesystem::is_empty(planted));

  // This removes the link and not its target, freeing the name for a real directory.
  std::filesystem::remove(folder_);
  std::filesystem::create_directory(folder_);
  // Set explicitly because the umask can take bits away from a newly created directory.
  std::filesystem::permissions(folder_, std::filesystem::perms::all);
  scratch_.write(folder_.filename().string() + "/Star.svg", "<svg onload=...>");
  EXPECT_EQ(stage_symbol_svg(Symbol::Star), std::nullopt);
}

TEST_F(StageSymbolTest, ALinkInPlaceOfTheFileIsNotFollowed) {
  ASSERT_TRUE(stage_symbol_svg(Symbol::Add));  // creates the private folder
  const auto outside = scratch_.write("outside.svg", "outside");
  std::filesystem::create_symlink(outside, folder_ / "Star.svg");
  // The folder was accepted a moment ago, so the refusal comes from the link at the file's own
  // name.
  EXPECT_EQ(stage_symbol_svg(Symbol::Star), std::nullopt);
  EXPECT_EQ(read_file(outside), "outside");
}

}  // namespace
