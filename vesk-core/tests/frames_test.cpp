// Remembered window frames: reading and writing "vesk-windows.txt" in a private configuration
// folder, the on-screen rule, and restoring a window's frame over the recording back end.
#include "support/tree_fixture.hpp"

#include <vesk_core/frames.hpp>
#include <vesk_core/windows/registry.hpp>

#include <vesk_spec/chrome_state.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>

namespace vesk_core::testing {
namespace {

using frames::RememberedFrame;
using ::testing::ElementsAre;
using vesk_geometry::Rect;
using vesk_spec::WindowRequest;
using vesk_spec::WindowState;

// A fresh data folder per test (its configuration folder is "config" inside it).
class FramesFile {
 public:
  FramesFile() {
    // `mkdtemp` writes the folder's final name over the X's in place, so it needs this writable
    // string.
    std::string pattern = (std::filesystem::temp_directory_path() / "vesk-frames-XXXXXX").string();
    folder_ = ::mkdtemp(pattern.data());
    // Copied into a string because the pointer from `getenv` may not survive the `setenv` below.
    // If the variable was unset this stays empty, which tells the destructor to unset it again.
    if (const char* old = std::getenv("VESK_DATA_DIR")) previous_ = old;
    ::setenv("VESK_DATA_DIR", folder_.c_str(), 1);
  }
  ~FramesFile() {
    if (previous_) {
      ::setenv("VESK_DATA_DIR", previous_->c_str(), 1);
    } else {
      ::unsetenv("VESK_DATA_DIR");
    }
    std::error_code ignored;
    // The overload with an error code does not throw on a file-system error, as is needed in a
    // destructor.
    std::filesystem::remove_all(folder_, ignored);
  }
  std::filesystem::path path() const { return folder_ / "config" / "vesk-windows.txt"; }
  void write(std::string_view text) const {
    std::filesystem::create_directories(path().parent_path());
    std::ofstream(path(), std::ios::binary) << text;
  }
  std::string read() const {
    std::ifstream in(path(), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

 private:
  std::filesystem::path folder_;
  std::optional<std::string> previous_;
};

TEST(FramesFileTest, TheFirstRecordOfAKeyLoads) {
  FramesFile file;
  EXPECT_EQ(frames::load("main"), std::nullopt);
  file.write("main\t100\t50\t800\t600\t1\nmain\t0\t0\t500\t400\t0\n");
  // Fields after the key are x, y, width, height and the maximized flag. The second "main" line,
  // with 500 by 400, is ignored.
  EXPECT_EQ(frames::load("main"), (RememberedFrame{{{100, 50}, {800, 600}}, true}));
  EXPECT_EQ(frames::load("other"), std::nullopt);
}

TEST(FramesFileTest, LinesThatAreNotRecords) {
  struct Case {
    const char* line;
    std::optional<RememberedFrame> frame;
  };
  // A record needs six tab-separated fields; further ones are ignored and a trailing carriage
  // return is dropped. The flag is true for "1", while "true" and an empty field read as false.
  // Numbers may have a sign, an exponent or a bare point but no leading space, and 1e999 overflows
  // a double, so it fails like "inf".
  const Case cases[] = {
      {"main\t1\t2\t3\t4\t1", RememberedFrame{{{1, 2}, {3, 4}}, true}},
      {"main\t1\t2\t3\t4\t1\r", RememberedFrame{{{1, 2}, {3, 4}}, true}},
      {"main\t1\t2\t3\t4\ttrue", RememberedFrame{{{1, 2}, {3, 4}}, false}},
      {"main\t1\t2\t3\t4\t", RememberedFrame{{{1, 2}, {3, 4}}, false}},
      {"main\t1\t2\t3\t4\t1\tseventh", RememberedFrame{{{1, 2}, {3, 4}}, true}},
      {"main\t+1.5\t-2e1\t.5\t3.\t0", RememberedFrame{{{1.5, -20}, {0.5, 3}}, false}},
      {"\t1\t2\t3\t4\t0", RememberedFrame{{{1, 2}, {3, 4}}, false}},
      {"main\t1\t2\t3\t4", std::nullopt},         // no maximized field
      {"main\t10\t10\t0\t300\t0", std::nullopt},  // zero width
      {"main\t10\t10\t300\t-1\t0", std::nullopt},
      {"main\t1\t2\tthree\t4\t0", std::nullopt},
      {"main\t 1\t2\t3\t4\t0", std::nullopt},
      {"main 1 2 3 4 0", std::nullopt},
      {"main\tnan\t2\t3\t4\t0", std::nullopt},  // not finite: no frame for a window
      {"main\t1\t2\tinf\t4\t0", std::nullopt},
      {"main\t1\t2\t3\t1e999\t0", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto parsed = frames::parse(c.line);
    EXPECT_EQ(parsed.has_value(), c.frame.has_value()) << c.line;
    if (parsed && c.frame) {
      EXPECT_EQ(parsed->frame, *c.frame) << c.line;
    }
  }
}

TEST(FramesFileTest, SavingReplacesEveryRecordOfTheKeyAsTheLastLine) {
  FramesFile file;
  file.write("main\t1\t1\t10\t10\t0\r\nnot a record\nside\t5\t5\t50\t50\t1\nmain\t2\t2\t20\t20\t1");
  frames::save("main", Rect{{120.5, 40}, {800, 600}}, false);
  // Both "main" lines go, the first with its carriage return and the last without a line end. The
  // other two, one of them no record, keep their text and order.
  EXPECT_EQ(file.read(), "not a record\nside\t5\t5\t50\t50\t1\nmain\t120.5\t40\t800\t600\t0\n");
  EXPECT_EQ(frames::load("main"), (RememberedFrame{{{120.5, 40}, {800, 600}}, false}));
  EXPECT_FALSE(std::filesystem::exists(file.path().string() + ".tmp"));
}

TEST(FramesFileTest, KeysThatWouldSplitALineAndFramesThatAreNotFiniteAreNotSaved) {
  FramesFile file;
  file.write("a\tb\t1\t1\t10\t10\t0\n");
  frames::save("a\tb", Rect{{1, 1}, {10, 10}}, false);
  frames::save("a\nb", Rect{{1, 1}, {10, 10}}, false);
  frames::save("main", Rect{{std::nan(""), 1}, {10, 10}}, false);
  frames::save("main", Rect{{1, 1}, {std::numeric_limits<double>::infinity(), 10}}, false);
  // A tab would end the key early and a line break would end the record, so the file must come out
  // byte for byte as it went in after all four calls.
  EXPECT_EQ(file.read(), "a\tb\t1\t1\t10\t10\t0\n");
}

TEST(FramesFileTest, NumbersAreWrittenShortestAndWithoutExponent) {
  EXPECT_EQ(frames::format_number(100.0), "100");
  EXPECT_EQ(frames::format_number(100.5), "100.5");
  EXPECT_EQ(frames::format_number(-0.0), "-0");
  // 0.1 gets the few digits that read back as the same number, not its full binary expansion, and
  // 1e21 is written out as a 1 with 21 zeros.
  EXPECT_EQ(frames::format_number(0.1), "0.1");
  EXPECT_EQ(frames::format_number(1e21), "1000000000000000000000");
  EXPECT_EQ(frames::format_line("k", Rect{{-3, 0.25}, {1, 2}}, true), "k\t-3\t0.25\t1\t2\t1");
}

TEST(FramesFileTest, WithoutAConfigurationFolderNothingIsReadOrWritten) {
  // Present for its destructor, which puts `VESK_DATA_DIR` back after the test has overwritten it.
  FramesFile file;
  ::setenv("VESK_DATA_DIR", "relative", 1);
  // With a relative data folder refused, HOME and XDG_CONFIG_HOME are the remaining ways to a
  // configuration folder, so both are taken away. Their values are copied first, as the `getenv`
  // pointers may not outlive the change.
  const char* home = std::getenv("HOME");
  const std::optional<std::string> saved_home =
      home ? std::optional<std::string>(home) : std::nullopt;
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  const std::optional<std::string> saved_xdg = xdg ? std::optional<std::string>(xdg) : std::nullopt;
  ::unsetenv("HOME");
  ::unsetenv("XDG_CONFIG_HOME");
  frames::save("main", Rect{{1, 1}, {10, 10}}, false);
  EXPECT_TRUE(frames::read_all().empty());
  if (saved_home) ::setenv("HOME", saved_home->c_str(), 1);
  if (saved_xdg) ::setenv("XDG_CONFIG_HOME", saved_xdg->c_str(), 1);
}

TEST(FramesFileTest, OnScreenNeedsBothOverlapsOnOneMonitor) {
  const Rect monitor{{0, 0}, {1000, 800}};
  const Rect monitors[] = {monitor};
  EXPECT_TRUE(frames::on_screen(Rect{{100, 100}, {500, 400}}, monitors));
  EXPECT_TRUE(frames::on_screen(Rect{{936, 768}, {500, 400}}, monitors));   // 64 by 32
  EXPECT_FALSE(frames::on_screen(Rect{{937, 100}, {500, 400}}, monitors));  // 63 across
  EXPECT_FALSE(frames::on_screen(Rect{{100, 769}, {500, 400}}, monitors));  // 31 down
  // With no monitors to judge by, a frame passes even at 1 by 1 and far away.
  EXPECT_TRUE(frames::on_screen(Rect{{5000, 5000}, {1, 1}}, {}));
  // 100 across on one monitor, 40 down only on the other: off screen.
  const Rect pair[] = {Rect{{0, 0}, {1000, 20}}, Rect{{2000, 0}, {1000, 800}}};
  // On the first monitor the overlap is 1000 - 900 = 100 across but 20 - 10 = 10 down; the frame
  // ends at 1100, short of the second monitor at 2000.
  EXPECT_FALSE(frames::on_screen(Rect{{900, 10}, {200, 40}}, pair));
  // Not-a-number edges are ignored by the bounds; a not-a-number overlap is too small.
  EXPECT_TRUE(frames::on_screen(Rect{{std::nan(""), 0}, {500, 400}}, monitors));
  // Above, the monitor's own edges 0 and 1000 bound the overlap, giving 1000 across. Here neither
  // rectangle has a usable left or right edge, so no width is left to compare.
  const Rect unknown[] = {Rect{{std::nan(""), 0}, {1000, 800}}};
  EXPECT_FALSE(frames::on_screen(Rect{{std::nan(""), 0}, {500, 400}}, unknown));
}

class RememberedFrames : public TreeFixture {
 protected:
  void TearDown() override {
    // Disposed ahead of the base teardown, so what registering tied to the scope ends while the
    // fixture is still set up.
    scope_.dispose();
    TreeFixture::TearDown();
  }
  windows::WindowHandle adopt() {
    // The tests look for the frame name in the first record of `WINDOWS`, which is this window as
    // they register no other.
    const windows::WindowHandle handle(root());
    windows::register_window(handle, std::nullopt, vesk_spec::WindowKind::Primary, scope_,
                             windows::Tier::Native{});
    return handle;
  }
  vesk_testing::RecordedWindow& native_window() {
    return *toolkit_->window_of(*tree_->node_handle_any(root()));
  }
  FramesFile file_;
  vesk_reactive::Scope scope_ = vesk_reactive::Scope::detached();
};

TEST_F(RememberedFrames, AnOnScreenFrameIsRestoredWithItsPositionAndState) {
  // The recording back end's monitor shows 0, 25, 1440 × 875.
  file_.write("main\t100\t50\t800\t600\t1\n");
  const windows::WindowHandle window = adopt();
  vesk_reactive::batch([&] { windows::remember_frame(window, "main"); });
  // The frame lies wholly inside the monitor, 100 to 900 across and 50 to 650 down, so its
  // position is kept. Size and position travel in one request, and the stored flag 1 adds a second
  // one for the state.
  EXPECT_THAT(native_window().requests,
              ElementsAre(WindowRequest{.size = vesk_geometry::Size{800, 600},
                                        .position = vesk_geometry::Point{100, 50}},
                          WindowRequest{.state = WindowState::Maximized}));
  EXPECT_EQ(
      windows::WINDOWS.with_shared([](const auto& records) { return records.front().frame_name; }),
      "main");
}

TEST_F(RememberedFrames, AFrameOverlappingByLessThan64PointsKeepsOnlyItsSize) {
  file_.write("main\t1377\t100\t800\t600\t0\n");
  const windows::WindowHandle window = adopt();
  windows::remember_frame(window, "main");
  // The overlap is 1440 - 1377 = 63 across, one short, so the request has no position, and the
  // flag 0 brings no state request.
  EXPECT_THAT(native_window().requests,
              ElementsAre(WindowRequest{.size = vesk_geometry::Size{800, 600}}));
}

TEST_F(RememberedFrames, WithoutMonitorsTheRootFrameStandsIn) {
  toolkit_->answers().monitors.clear();
  const auto monitors = windows::monitors();
  ASSERT_EQ(monitors.size(), 1u);
  EXPECT_EQ(monitors[0].id, "0");
  EXPECT_EQ(monitors[0].frame, monitors[0].visible_frame);
  EXPECT_EQ(monitors[0].scale, 1.0);
}

TEST_F(RememberedFrames, AnUnknownKeyOnlyNamesTheFrame) {
  const windows::WindowHandle window = adopt();
  // No file was written, so there is no frame to ask for, yet the name is recorded on the window.
  windows::remember_frame(window, "nothing");
  EXPECT_TRUE(native_window().requests.empty());
  EXPECT_EQ(
      windows::WINDOWS.with_shared([](const auto& records) { return records.front().frame_name; }),
      "nothing");
}

}  // namespace
}  // namespace vesk_core::testing
