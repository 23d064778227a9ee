// Start-up automation steps over the recording back end: how a script splits into steps, the
// events each action queues, snapshots written only to regular or new files, and what is logged.
#include "support/tree_fixture.hpp"

#include <vesk_core/autodrive.hpp>
#include <vesk_core/piece_ops.hpp>

#include <vesk_log/capture.hpp>
#include <vesk_spec/builtin.hpp>
#include <vesk_spec/event.hpp>

#include <fmt/core.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace vesk_core::testing {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;
using vesk_geometry::Point;
using vesk_geometry::Rect;
using vesk_spec::Event;
using vesk_spec::GesturePhase;
namespace fs = std::filesystem;

// Runs step scripts through autodrive() on a tree with a recording back end and compares the
// events that reach a node's handler, the warnings logged and the files written. Nodes made by
// element() append what they receive to events_, which the tests read once autodrive() has
// returned. The snapshot tests add a temporary directory and fixed image bytes, so a written file
// can be compared byte for byte. Row numbers are given signed but stored unsigned, so the fallback
// row -1 is compared as the largest 64-bit value.
Event selected(std::int64_t row) {
  return Event(Event::Selected{static_cast<std::uint64_t>(row)});
}

// A drag is expected as three events: it begins at the centre with no offset, then changes and
// ends with the full offset at the moved point. From centre (50, 20), an offset of (30, -10) gives
// (80, 10) for both later events.
std::vector<Event> pans(Point centre, double dx, double dy) {
  const Point moved{centre.x + dx, centre.y + dy};
  return {Event(Event::Pan{Point{0, 0}, centre, GesturePhase::Began}),
          Event(Event::Pan{Point{dx, dy}, moved, GesturePhase::Changed}),
          Event(Event::Pan{Point{dx, dy}, moved, GesturePhase::Ended})};
}

class Autodrive : public TreeFixture {
 protected:
  // A native node of the kind under the root with the element id and a handler that keeps what
  // reaches it; placed at `frame` when one is given.
  RNode element(std::string id, std::optional<Rect> frame = std::nullopt,
                std::string_view kind = "vesk.container",
                const vesk_spec::AnyRecord& props = vesk_spec::props::ContainerProps{}) {
    const RNode node = native(kind, props);
    tree_->attach(root(), node);
    tree_->set_id(node, std::move(id));
    // Without a frame the node stays unplaced, which is the case where tap and drag have no centre
    // to work from.
    if (frame) layout::place_node(*tree_, node, *frame, false);
    // The handler writes into the fixture itself, so events from several elements of one test land
    // in one list in the order they arrive.
    tree_->on_event(node, std::make_shared<const std::function<void(const Event&)>>(
                              [this](const Event& event) { events_.push_back(event); }));
    return node;
  }

  // Grows over the whole test, so a test that runs several scripts has to clear it between them.
  std::vector<Event> events_;
};

TEST_F(Autodrive, EachActionQueuesTheEventsItsControlWouldSend) {
  element("target", Rect{{10, 20}, {100, 40}});
  // The centre is in the element's own coordinates: half of 100 by 40 is (50, 20), and the frame's
  // origin (10, 20) is not added.
  const Point centre{50, 20};
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  struct Case {
    std::string_view step;
    std::vector<Event> events;
  };
  // A missing argument and an empty one differ: "toggle" queues nothing, while "toggle:" queues
  // false. An argument that does not parse as a whole falls back to a fixed value: 0 for value, -1
  // for select, and false for toggle on everything but the exact "true". Select takes one leading
  // sign and the full signed 64-bit range, so one past either end gives -1. A drag needs both
  // offsets; if one is absent or malformed, both become 0 and the three events are still sent.
  const Case cases[] = {
      {"target:press", {Event(Event::Activated{})}},
      {"target:press:anything", {Event(Event::Activated{})}},
      {"target:tap", {Event(Event::Tap{centre})}},
      {"target:tap:1:2", {Event(Event::Tap{centre})}},
      {"target:value:2.5", {Event(Event::ValueChanged{2.5})}},
      {"target:value:-1e3", {Event(Event::ValueChanged{-1000})}},
      {"target:value:abc", {Event(Event::ValueChanged{0})}},
      {"target:value: 1", {Event(Event::ValueChanged{0})}},
      {"target:value", {}},
      {"target:toggle:true", {Event(Event::Toggled{true})}},
      {"target:toggle:True", {Event(Event::Toggled{false})}},
      {"target:toggle:", {Event(Event::Toggled{false})}},
      {"target:toggle", {}},
      {"target:select:-2", {selected(-2)}},
      {"target:select:+7", {selected(7)}},
      {"target:select:007", {selected(7)}},
      {"target:select:+x", {selected(-1)}},
      {"target:select:x", {selected(-1)}},
      {"target:select:-", {selected(-1)}},
      {"target:select:+", {selected(-1)}},
      {"target:select:", {selected(-1)}},
      {"target:select:+-1", {selected(-1)}},
      {"target:select: 1", {selected(-1)}},
      {"target:select:1.5", {selected(-1)}},
      {"target:select:9223372036854775807", {selected(std::numeric_limits<std::int64_t>::max())}},
      {"target:select:9223372036854775808", {selected(-1)}},
      {"target:select:-9223372036854775808", {selected(kMin)}},
      {"target:select:-9223372036854775809", {selected(-1)}},
      {"target:select", {}},
      {"target:drag:30:-10", pans(centre, 30, -10)},
      {"target:drag:30", pans(centre, 0, 0)},
      {"target:drag:30:x", pans(centre, 0, 0)},
      {"target:drag", pans(centre, 0, 0)},
      // Only the exact lower-case actions of the table do anything.
      {"target", {}},
      {"target:", {}},
      {"target:Press", {}},
      {"target:jump:1", {}},
  };
  for (const Case& c : cases) {
    // Leftover events from the previous case would otherwise be compared with this one.
    events_.clear();
    autodrive(c.step);
    EXPECT_EQ(events_, c.events) << c.step;
  }
}

// Empty steps, from leading, doubled or trailing semicolons, are passed over without a warning.
TEST_F(Autodrive, StepsRunInOrderAndAnUnknownIdIsLoggedAndSkipped) {
  vesk_log::Capture capture;
  // A frame of 20 by 10 puts the tap expected below at (10, 5).
  element("first", Rect{{0, 0}, {20, 10}});
  element("second");
  // Five steps are not empty. Two of them fail the id lookup and give one warning each, and the
  // other three give the events, so a failed step does not end the script.
  autodrive(";first:press;;missing:press; first:press;second:value:4;first:tap;");
  EXPECT_EQ(events_, (std::vector<Event>{Event(Event::Activated{}), Event(Event::ValueChanged{4}),
                                         Event(Event::Tap{Point{10, 5}})}));
  // Blanks are part of the step: the id with a leading blank is looked up as it stands.
  EXPECT_THAT(capture.messages(vesk_log::Level::Warn),
              ElementsAre("vesk autodrive: id \"missing\" not found",
                          "vesk autodrive: id \" first\" not found"));
}

// Only the actions that need a point are dropped; the press after them still arrives, which also
// shows that the script goes on.
TEST_F(Autodrive, AnElementWithoutAFrameIsNeitherTappedNorDragged) {
  element("unplaced");
  autodrive("unplaced:tap;unplaced:drag:5:5;unplaced:press");
  EXPECT_EQ(events_, std::vector<Event>{Event(Event::Activated{})});
}

TEST_F(Autodrive, TextIsTypedWholeColonsIncluded) {
  const RNode field = element("field", std::nullopt, vesk_spec::kind::kTextField,
                              vesk_spec::props::TextFieldProps{});
  // The typed text is everything after the second colon, so the colon in "milk: 2 l" does not
  // split it further. The second step has no argument and sends nothing, rather than clearing the
  // field.
  autodrive("field:text:milk: 2 l;field:text");
  EXPECT_EQ(events_, std::vector<Event>{Event(Event::TextChanged{"milk: 2 l"})});
  // The back end's own control must hold the text too, not just the event.
  EXPECT_EQ(tree_->node_probe(field)->text, "milk: 2 l");
}

TEST_F(Autodrive, NoStepReachesAPieceOperation) {
  const RNode web = native("vesk.webview");
  tree_->attach(root(), web);
  tree_->set_id(web, "page");
  int calls = 0;
  // The operation is registered so that a step reaching it would be counted; without a handler a
  // count of 0 would prove nothing.
  piece_ops::register_piece_operation(
      "vesk.webview", piece_ops::kWebViewEval,
      std::make_shared<const std::function<void(RNode, std::string_view, piece_ops::Reply)>>(
          [&](RNode, std::string_view, piece_ops::Reply) { ++calls; }));
  // Tries a full dotted operation name, a short one, and two ordinary actions on the same node.
  autodrive("page:vesk.webview.eval:document.title;page:eval:1;page:text:x;page:press");
  EXPECT_EQ(calls, 0);
  // The registered handler refers to the local counter, so it must be replaced before this
  // function returns.
  piece_ops::register_piece_operation("vesk.webview", piece_ops::kWebViewEval, nullptr);
}

// ---- Snapshots ----

class AutodriveShots : public Autodrive {
 protected:
  void SetUp() override {
    Autodrive::SetUp();
    std::string pattern = (fs::temp_directory_path() / "vesk-autodrive-XXXXXX").string();
    // mkdtemp replaces the X characters in the buffer itself, so the string must be writable and
    // dir_ may be set only afterwards. Each test gets a directory of its own.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    // These seven bytes must stay equal to png_, which the tests compare files with.
    toolkit_->answers().snapshot_png = {0x89, 'P', 'N', 'G', 1, 2, 3};
    // Calls logged during set-up must not count in the snapshot totals.
    toolkit_->clear_log();
  }
  void TearDown() override {
    // With an error code the removal does not throw on file system errors, so the base fixture is
    // still torn down.
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
    Autodrive::TearDown();
  }

  std::string path(std::string_view name) const { return (dir_ / name).string(); }
  // A file that cannot be opened reads as empty text, so comparing it with png_ fails instead of
  // throwing.
  static std::string read(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  static void write(const std::string& file, std::string_view text) {
    // The temporary stream is closed at the end of the statement, so the content is written out
    // before the caller goes on.
    std::ofstream(file, std::ios::binary) << text;
  }

  const std::string png_ = std::string("\x89PNG\x01\x02\x03", 7);
  fs::path dir_;
};

TEST_F(AutodriveShots, CreatesOrReplacesARegularFileAtEverythingAfterTheFirstColon) {
  vesk_log::Capture capture;
  // The old content is longer than the seven image bytes, so writing over it without truncating
  // would leave a visible tail.
  write(path("old.png"), "a much longer earlier content");
  autodrive(fmt::format("shot:{};shot:{}", path("at 10:30.png"), path("old.png")));
  EXPECT_EQ(read(path("at 10:30.png")), png_);
  EXPECT_EQ(read(path("old.png")), png_);
  EXPECT_THAT(log_of("snapshot_window"), ::testing::SizeIs(2));
  EXPECT_THAT(capture.messages(vesk_log::Level::Warn), IsEmpty());
}

TEST_F(AutodriveShots, WithoutAPathTheSnapshotIsTakenAndNotWritten) {
  vesk_log::Capture capture;
  // Here a missing and an empty path mean the same, unlike the arguments of toggle or select.
  autodrive("shot;shot:");
  EXPECT_THAT(log_of("snapshot_window"), ::testing::SizeIs(2));
  EXPECT_THAT(capture.messages(vesk_log::Level::Warn), IsEmpty());
}

TEST_F(AutodriveShots, AFailedSnapshotIsLogged) {
  vesk_log::Capture capture;
  // The root node stays in the tree but has no window left to capture, which makes the back end
  // report the failure quoted in the warning.
  tree_->close_native_window(root());
  autodrive(fmt::format("shot:{}", path("none.png")));
  EXPECT_FALSE(fs::exists(path("none.png")));
  EXPECT_THAT(capture.messages(vesk_log::Level::Warn),
              ElementsAre("vesk autodrive: snapshot failed: no window content"));
}

TEST_F(AutodriveShots, AnythingButARegularOrNewFileIsRefusedAndLeftAlone) {
  write(path("precious"), "keep");
  // The target is a regular file, so this is refused only if the link itself is examined and not
  // what it points to.
  ASSERT_EQ(::symlink(path("precious").c_str(), path("link").c_str()), 0);
  // The target does not exist. A check that followed the link would take it for a new file and
  // create it.
  ASSERT_EQ(::symlink(path("made-through-link").c_str(), path("dangling").c_str()), 0);
  fs::create_directory(path("folder"));
  // Opening a FIFO for writing blocks until a reader appears, so the check has to come before the
  // open.
  ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
  for (const std::string_view name : {"link", "dangling", "folder", "fifo"}) {
    // A fresh capture for each name keeps the expected list at exactly one warning.
    vesk_log::Capture capture;
    toolkit_->clear_log();
    autodrive(fmt::format("shot:{}", path(name)));
    EXPECT_THAT(capture.messages(vesk_log::Level::Warn),
                ElementsAre(fmt::format(
                    "vesk autodrive: refusing to write a snapshot to \"{}\": not a regular file",
                    path(name))))
        << name;
    // Refused before anything else: no snapshot is taken.
    EXPECT_THAT(log_of("snapshot_window"), IsEmpty()) << name;
  }
  EXPECT_EQ(read(path("precious")), "keep");
  EXPECT_TRUE(fs::is_symlink(path("link")));
  EXPECT_FALSE(fs::exists(path("made-through-link")));
  EXPECT_TRUE(fs::is_directory(path("folder")));
  EXPECT_TRUE(fs::is_empty(path("folder")));
}

}  // namespace
}  // namespace vesk_core::testing
