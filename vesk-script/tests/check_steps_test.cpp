// Menu, toolbar and checking steps on a window over the recording back end: the actions and
// values they deliver, what they compare between the tree and the toolkit, and their failures.
#include "support/steps.hpp"

#include <vesk_script/checks.hpp>
#include <vesk_script/executor.hpp>

#include <vesk_core/conformance/run_state.hpp>
#include <vesk_core/menu.hpp>
#include <vesk_core/toolbar/toolbar.hpp>
#include <vesk_core/undo_bridge.hpp>
#include <vesk_core/windows/opening.hpp>
#include <vesk_core/windows/registry.hpp>
#include <vesk_script_protocol/message.hpp>
#include <vesk_spec/capture.hpp>
#include <vesk_spec/event.hpp>
#include <vesk_spec/menu.hpp>
#include <vesk_spec/record.hpp>
#include <vesk_spec/toolbar.hpp>

#include <zlib.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace vesk_script_protocol {
// Replies show as their wire form in failures.
inline void PrintTo(const Reply& reply, std::ostream* out) {
  *out << write_reply(reply) << (reply.poll_fast ? " (poll fast)" : "");
}
}  // namespace vesk_script_protocol

namespace vesk_script {
namespace {

using ::testing::ElementsAre;
using testing::ok;
using testing::Window;
using vesk_geometry::Rect;
using vesk_script_protocol::JsonValue;
using vesk_script_protocol::Reply;
using vesk_script_protocol::Step;
using vesk_spec::Event;
namespace menu = vesk_spec::menu;
namespace tb = vesk_spec::toolbar;

// Runs single script steps against a window whose toolkit records instead of drawing, and compares
// the whole reply. A test first arranges the menus, toolbar items, tree nodes, native view state
// or canned capture answers; `run` then executes the step, and handlers note what reached the
// application. Replies come in three sorts: success, success that lists what could not be read
// under `unread`, and failure, which is either final or worth retrying. Menus, toolbars and window
// state are shared by the whole process, so the fixture resets them after each test.
Reply unread(std::vector<std::string> names) {
  Reply reply = ok();
  std::vector<JsonValue> entries(names.begin(), names.end());
  reply.data = JsonValue::object({{"unread", JsonValue::array(std::move(entries))}});
  return reply;
}

// The failure is retryable and also asks the caller to try again sooner than usual.
Reply poll_fast(std::string message) {
  Reply reply = Reply::fail(std::move(message), true);
  reply.poll_fast = true;
  return reply;
}

// Base of the step tests: owns the window, runs steps on it and keeps the names of the actions
// that ran, in order.
class CheckSteps : public ::testing::Test {
 protected:
  // The handlers registered by these tests capture the fixture, and the registries outlive it, so
  // the state is reset before the fixture goes away.
  void TearDown() override {
    vesk_core::toolbar::reset_toolbars();
    vesk_core::menu::reset_menus();
    // Zero means no action, so the preferences command has nothing to run until a test sets one.
    vesk_core::windows::PREFS_ACTION.set(0);
    vesk_core::windows::reset_windows();
    vesk_core::conformance::set_intercepting_urls(false);
  }
  Reply run(Step step, std::uint32_t number = 1) {
    Reply reply = exec(step, number);
    // These two fields accompany the result proper; dropping them lets a test compare a reply with
    // `==` without spelling them out.
    reply.fast_animations.reset();
    reply.id_evidence.clear();
    return reply;
  }
  vesk_spec::View view_of(RNode node) { return window_.tree().node_handle_any(node).value(); }
  vesk_testing::RecordedView& recorded(RNode node) {
    return vesk_testing::RecordingToolkit::recorded(view_of(node));
  }
  // A menu action that notes `name` when it runs.
  std::uint64_t action(std::string name) {
    // Returns the id under which the action is registered. The name is copied into the callback,
    // so it may be a temporary.
    return vesk_core::menu::register_menu_action([this, name] { ran_.push_back(name); });
  }

  Window window_;
  std::vector<std::string> ran_;
};

// ---- menu ----

vesk_spec::MenuItem item(std::string title, std::uint64_t action, bool enabled = true) {
  menu::Item entry;
  entry.title = std::move(title);
  entry.action = action;
  entry.enabled = enabled;
  return entry;
}

// Submenus nest, since a submenu is itself a menu item.
vesk_spec::MenuItem submenu(std::string title, std::vector<vesk_spec::MenuItem> items) {
  return menu::Submenu{std::move(title), std::move(items)};
}

TEST_F(CheckSteps, MenuFindsItemsByTitleRoleIdAndPath) {
  // `item` returns the general menu item type, so the plain item is taken back out to set its role
  // or id.
  menu::Item settings = std::get<menu::Item>(item("Einstellungen…", action("settings")));
  settings.role = vesk_spec::MenuRole::Settings;
  menu::Item copy = std::get<menu::Item>(item("Copy", action("copy")));
  copy.id = "m.copy";
  vesk_core::menu::set_app_menu({
      submenu("App", {settings}),
      submenu("File", {submenu("Share", {item("Export", action("share export"))})}),
      submenu("Edit", {item("Export", action("edit export")), copy, item("Native", 0),
                       item("Off", action("off"), false)}),
  });

  // The role matches under a localised title.
  EXPECT_EQ(run(Step::Menu{.key = "vesk_preferences"}), ok());
  EXPECT_EQ(run(Step::Menu{.item = "Export", .path = std::vector<std::string>{"Edit"}}), ok());
  // The path need not start at the top of the menu: "Share" alone finds the item under File,
  // Share.
  EXPECT_EQ(run(Step::Menu{.item = "Export", .path = std::vector<std::string>{"Share"}}), ok());
  EXPECT_EQ(run(Step::Menu{.id = "m.copy", .item = "Export"}), ok());  // the id alone decides
  EXPECT_THAT(ran_, ElementsAre("settings", "edit export", "share export", "copy"));
  // Cleared so that the last check covers just the failing steps below.
  ran_.clear();

  // Two items share the title and waiting will not change that, so the failure is final. The
  // message lists the paths that tell them apart.
  EXPECT_EQ(run(Step::Menu{.item = "Export"}),
            Reply::fail("menu: \"Export\" is ambiguous \u2014 disambiguate with path: "
                        "[\"File \u25b8 Share\", \"Edit\"]",
                        false));
  EXPECT_EQ(run(Step::Menu{.item = "Native"}),
            Reply::fail("menu: \"Native\" runs a native selector (no vesk action) \u2014 not "
                        "invokable from veskscript",
                        false));
  // Retryable, as the application may enable the item later; the same holds for an item that is
  // not there yet.
  EXPECT_EQ(run(Step::Menu{.item = "Off"}), Reply::fail("menu: \"Off\" is disabled", true));
  EXPECT_EQ(run(Step::Menu{.id = "m.paste"}), Reply::fail("menu: no item id \"m.paste\"", true));
  // A path that matches neither "Export" makes the item missing, not ambiguous.
  EXPECT_EQ(run(Step::Menu{.item = "Export", .path = std::vector<std::string>{"View"}}),
            Reply::fail("menu: no item \"Export\"", true));
  EXPECT_EQ(run(Step::Menu{}), Reply::fail("menu: needs `id:`, `item:` or `key:`", false));
  EXPECT_TRUE(ran_.empty());
}

TEST_F(CheckSteps, MenuFallsBackToAStandardCommandForItsKey) {
  vesk_core::menu::set_app_menu({submenu("File", {item("Open", action("open"))})});
  // The menu has no settings item and the preferences action is still 0, so there is nothing to
  // run yet. That can change, so the step may be retried.
  const Reply missing = run(Step::Menu{.key = "vesk_preferences"});
  EXPECT_FALSE(missing.ok);
  EXPECT_TRUE(missing.retryable);
  vesk_core::windows::PREFS_ACTION.set(action("preferences"));
  EXPECT_EQ(run(Step::Menu{.key = "vesk_preferences"}), ok());
  EXPECT_THAT(ran_, ElementsAre("preferences"));
  // Only the four standard commands have one.
  EXPECT_FALSE(run(Step::Menu{.key = "vesk_quit"}).ok);
}

// ---- toolbar ----

class ToolbarStep : public CheckSteps {
 protected:
  void SetUp() override {
    // One callback takes the values of the toggle, the segments and the search field, so `values_`
    // shows their order across items.
    const std::uint64_t values = vesk_core::toolbar::register_toolbar_value(
        [this](const vesk_spec::ToolbarValue& value) { values_.push_back(value); });
    vesk_spec::ToolbarItem toggle{.id = "t", .kind = tb::Toggle{}, .action = values};
    vesk_spec::ToolbarItem segments{
        .id = "s", .kind = tb::Segmented{.segments = {{"a"}, {"b"}, {"c"}}}, .action = values};
    vesk_spec::ToolbarItem field{.id = "f", .kind = tb::Search{}, .action = values};
    vesk_spec::ToolbarItem button{.id = "b", .action = action("button")};
    vesk_spec::ToolbarItem off{.id = "off", .action = action("off"), .enabled = false};
    // Neither a value nor a command is attached, so using this item must be refused.
    vesk_spec::ToolbarItem bare{.id = "bare"};
    const RNode root = window_.tree().root_node();
    // The items go straight into the toolbar models under the window's root node, without a native
    // toolbar.
    vesk_core::toolbar::MODELS.with([&](auto& models) {
      models.emplace_back(vesk_core::toolbar::Chrome::window(root),
                          std::vector{toggle, segments, field, button, off, bare});
    });
  }
  std::vector<vesk_spec::ToolbarValue> values_;
};

TEST_F(ToolbarStep, ValuesAndCommandsReachTheItems) {
  EXPECT_EQ(run(Step::Toolbar{.item = "t", .on = true}), ok());
  // The index counts from 0, so 2 picks the last of the three segments.
  EXPECT_EQ(run(Step::Toolbar{.item = "s", .index = 2}), ok());
  EXPECT_EQ(run(Step::Toolbar{.item = "f", .text = "draft"}), ok());
  // Submitting delivers the text first and then the submission, so this one step adds two values.
  EXPECT_EQ(run(Step::Toolbar{.item = "f", .text = "done", .submit = true}), ok());
  EXPECT_EQ(run(Step::Toolbar{.item = "b"}), ok());
  EXPECT_THAT(values_, ElementsAre(vesk_spec::ToolbarValue(tb::Toggled{true}),
                                   vesk_spec::ToolbarValue(tb::Selected{2}),
                                   vesk_spec::ToolbarValue(tb::Text{"draft"}),
                                   vesk_spec::ToolbarValue(tb::Text{"done"}),
                                   vesk_spec::ToolbarValue(tb::Submitted{"done"})));
  EXPECT_THAT(ran_, ElementsAre("button"));
}

// Each refusal in the table needs a change to the script or the item and is final. That includes a
// disabled item, unlike a disabled menu item, which is retried.
TEST_F(ToolbarStep, RefusalsAreFinalAndAMissingItemIsWaitedFor) {
  const struct {
    Step::Toolbar step;
    std::string message;
  } cases[] = {
      {{.item = "t"}, "toolbar: \"t\" is a toggle \u2014 say `on: true` or `on: false`"},
      {{.item = "s"}, "toolbar: \"s\" is segmented \u2014 say `index: <n>`"},
      {{.item = "s", .index = 3}, "toolbar: \"s\" has 3 segments, asked for 3"},
      {{.item = "f", .submit = true}, "toolbar: submitting \"f\" needs `text:` (or `key:`)"},
      {{.item = "off"}, "toolbar: \"off\" is disabled"},
      {{.item = "bare"}, "toolbar: \"bare\" has no command"},
  };
  for (const auto& c : cases) EXPECT_EQ(run(c.step), Reply::fail(c.message, false));
  EXPECT_EQ(run(Step::Toolbar{.item = "zz"}), Reply::fail("toolbar: no item \"zz\"", true));
  // Without a search host the search item is just missing.
  EXPECT_EQ(run(Step::Toolbar{.item = "vesk::search", .text = "x"}),
            Reply::fail("toolbar: no item \"vesk::search\"", true));
  // A refused step must not deliver part of its values or run a command.
  EXPECT_TRUE(values_.empty());
  EXPECT_TRUE(ran_.empty());
}

TEST_F(ToolbarStep, TheSearchItemFallsBackToTheWindowsSearchHost) {
  const RNode root = window_.tree().root_node();
  vesk_core::windows::adopt_initial_window(root, vesk_reactive::Scope::root());
  const RNode host = window_.add("search", Rect{{0, 0}, {100, 20}});
  std::vector<Event> seen;
  // The callback writes to `seen` by reference, so no event may reach it after the test's locals
  // are gone.
  window_.tree().on_event(host, std::make_shared<const std::function<void(const Event&)>>(
                                    [&](const Event& event) { seen.push_back(event); }));
  vesk_core::register_search_host(host);
  // The host takes text or a key, so a bare step, which would press a button in a toolbar, is
  // refused for good.
  EXPECT_EQ(run(Step::Toolbar{.item = "vesk::search"}),
            Reply::fail("toolbar: vesk::search rides the navigation surface here, which takes "
                        "text (or key) only",
                        false));
  // The host gets the same order as a toolbar search field: the new text, then its submission.
  EXPECT_EQ(run(Step::Toolbar{.item = "vesk::search", .text = "milk", .submit = true}), ok());
  EXPECT_THAT(seen, ElementsAre(Event(Event::SearchChanged{"milk"}),
                                Event(Event::SearchSubmitted{"milk"})));
  // The fixture's cleanup does not name search hosts, so the test takes back its own.
  vesk_core::unregister_search_host(host);
}

// ---- presence, text and values ----

TEST_F(CheckSteps, MissingAndHiddenElements) {
  window_.add("shown", Rect{{0, 0}, {10, 10}});
  // Three ways to be hidden: an area of zero here, no frame at all next, and a normal frame whose
  // native view is invisible.
  window_.add("flat", Rect{{0, 0}, {0, 10}});
  window_.add("unplaced");
  const RNode hidden_view = window_.add("hidden view", Rect{{0, 0}, {10, 10}});
  recorded(hidden_view).edit_native().visible = false;

  EXPECT_EQ(run(Step::AssertMissing{.id = "gone"}), ok());
  EXPECT_EQ(run(Step::AssertMissing{.id = "shown"}),
            Reply::fail("element \"shown\" is present", true));
  // An element that does not exist also counts as hidden.
  for (const char* id : {"gone", "flat", "unplaced", "hidden view"}) {
    EXPECT_EQ(run(Step::AssertHidden{.id = id}), ok()) << id;
  }
  EXPECT_EQ(run(Step::AssertHidden{.id = "shown"}),
            Reply::fail("element \"shown\" is shown", true));
  // A view the toolkit reported nothing about is not taken as hidden.
  recorded(hidden_view).edit_native().reported = false;
  EXPECT_FALSE(run(Step::AssertHidden{.id = "hidden view"}).ok);
}

TEST_F(CheckSteps, TextAndValueCompareWithTheProbeRecord) {
  const RNode node = window_.add("v", Rect{{0, 0}, {10, 10}});
  auto& record = window_.tree().node_data(node)->edit_probe();
  // The marks around the name are Unicode direction isolates. They are ignored in comparisons but
  // kept in the failure message further down.
  record.text = "\u2068Ada\u2069 wrote";
  record.value = 2.4;
  record.on_state = true;

  EXPECT_EQ(run(Step::AssertText{.id = "v", .text = "Ada wrote"}), ok());
  // The whole text must match; a part of it is not enough.
  EXPECT_EQ(run(Step::AssertText{.id = "v", .text = "Ada"}),
            Reply::fail("\"v\": expected \"Ada\", found \"Ada wrote\"", true));
  EXPECT_EQ(run(Step::AssertText{.id = "nope", .text = "x"}),
            Reply::fail("no element \"nope\"", true));

  // The type of the expected value picks what it is compared with: a number with `value`, a string
  // with `text`, a Boolean with the on state. Against 2.4, the distances 0.4 and 0.45 pass and 0.6
  // does not. Null matches nothing.
  const struct {
    JsonValue value;
    bool holds;
  } cases[] = {
      {JsonValue(2), true},           {JsonValue(1.95), true},     {JsonValue(3), false},
      {JsonValue("Ada wrote"), true}, {JsonValue("Ada"), false},   {JsonValue(true), true},
      {JsonValue(false), false},      {JsonValue(nullptr), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(run(Step::AssertValue{.id = "v", .value = c.value}).ok, c.holds) << c.value.dump();
  }
  // 2.5 is exactly 0.5 away from 2 and fails, so the distance must be less than one half.
  record.value = 2.5;
  EXPECT_EQ(run(Step::AssertValue{.id = "v", .value = JsonValue(2)}),
            Reply::fail("\"v\": expected 2, probe text=\"\u2068Ada\u2069 wrote\" value=2.5 "
                        "flag=true",
                        true));
}

// ---- frames and display ----

TEST_F(CheckSteps, FramesCompareTheTreeAndTheNativeFrame) {
  const RNode node = window_.add("x", Rect{{10, 20}, {100.9, 40}});
  // The width is 0.9 off and passes by default. There is no native frame yet, so the step succeeds
  // but lists the frame as unread.
  EXPECT_EQ(run(Step::AssertFrame{.id = "x", .width = 100, .x = 10}), unread({"frame"}));
  // Now the width is 1.1 off, too much for the default but within the tolerance of 2 given below.
  window_.tree().node_data(node)->frame = Rect{{10, 20}, {101.1, 40}};
  EXPECT_EQ(run(Step::AssertFrame{.id = "x", .width = 100}),
            Reply::fail("\"x\": Vesk width 101.1 \u2260 100", true));
  EXPECT_EQ(run(Step::AssertFrame{.id = "x", .width = 100, .tolerance = 2}), unread({"frame"}));

  // With a native frame both layers are compared, each against its own origin.
  recorded(node).edit_native().frame = Rect{{10, 25}, {101.1, 40}};
  const RNode base = window_.add("base", Rect{{0, 10}, {10, 10}});
  // In the tree y is 20 - 10 = 10, as expected.
  EXPECT_EQ(run(Step::AssertFrame{.id = "x", .y = 10, .relative_to = "base"}),
            unread({"frame"}));  // the other element has no native frame
  recorded(base).edit_native().frame = Rect{{0, 10}, {10, 10}};
  // The tree still gives 10, but the native layer gives 25 - 10 = 15, so a view that the toolkit
  // put elsewhere is caught.
  EXPECT_EQ(run(Step::AssertFrame{.id = "x", .height = 40, .y = 10, .relative_to = "base"}),
            Reply::fail("\"x\": native y 15.0 \u2260 10", true));
  EXPECT_EQ(run(Step::AssertFrame{.id = "x", .relative_to = "nope"}),
            Reply::fail("no element \"nope\"", true));
  // Added without a frame, so there is nothing to measure. Layout may still supply one, hence a
  // retryable failure.
  window_.add("unplaced");
  EXPECT_EQ(run(Step::AssertFrame{.id = "unplaced", .width = 1}),
            Reply::fail("\"unplaced\" has no frame", true));
}

TEST_F(CheckSteps, DisplayedStateWithDefaultTolerances) {
  const RNode node = window_.add("d", Rect{{0, 0}, {50, 20}});
  recorded(node).edit_looks().opacity = 0.96;
  // The opacity is 0.04 off and passes. Sizes have a wider default than opacity, so the width may
  // be 0.8 off.
  EXPECT_EQ(run(Step::AssertDisplayed{.id = "d", .opacity = 1, .width = 50.8}), ok());
  // 0.06 is beyond the default of 0.05. Unlike a wrong frame, a wrong displayed value is a final
  // failure.
  recorded(node).edit_looks().opacity = 0.94;
  EXPECT_EQ(run(Step::AssertDisplayed{.id = "d", .opacity = 1}),
            Reply::fail("\"d\": displayed opacity 0.940 \u2260 expected 1.000 \u00b10.05", false));
  // Without a translation or background shown those are unread, each name once.
  EXPECT_EQ(run(Step::AssertDisplayed{
                .id = "d", .tx = 0, .ty = 0, .background = "#FF0000", .tolerance = 0.1}),
            unread({"translation", "background"}));
  // Red and green match #ff0000, and blue is 0.2 instead of 0, so the message gives that one
  // channel.
  recorded(node).edit_looks().background = vesk_geometry::Color{1, 0, 0.2, 1};
  EXPECT_EQ(
      run(Step::AssertDisplayed{.id = "d", .background = "#ff0000"}),
      Reply::fail("\"d\": displayed background 0.200 \u2260 expected 0.000 \u00b10.05", false));
  EXPECT_EQ(run(Step::AssertDisplayed{.id = "d", .background = "red"}),
            Reply::fail("assert_displayed: \"red\" is not #rrggbb", false));
}

TEST(HexColor, OnlySevenByteHashForms) {
  EXPECT_EQ(parse_hex_color("#0aF0c1"), (std::array<std::uint8_t, 3>{0x0a, 0xf0, 0xc1}));
  // In order: no hash, a digit short, a digit over, a letter that is not hexadecimal, a sign that
  // some number parsers accept, and nothing at all.
  for (const char* text : {"0af0c1", "#0af0c", "#0af0c10", "#0ag0c1", "#+1f0c1", ""}) {
    EXPECT_EQ(parse_hex_color(text), std::nullopt) << text;
  }
}

// ---- sample_pixel ----

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  // PNG stores its integers with the highest byte first: 258 becomes 0, 0, 1, 2.
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back((value >> shift) & 0xff);
}

void chunk(std::vector<std::uint8_t>& out, const char* type,
           const std::vector<std::uint8_t>& data) {
  // The length counts the data alone, while the checksum covers type and data. `start` marks where
  // the checksum begins, after the length.
  put_u32(out, static_cast<std::uint32_t>(data.size()));
  const std::size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  put_u32(out, static_cast<std::uint32_t>(crc32(0, out.data() + start, out.size() - start)));
}

// An 8-bit RGB PNG, black but for the rectangle painted in the grey level.
std::vector<std::uint8_t> grey_png(std::uint32_t width, std::uint32_t height, Rect painted,
                                   std::uint8_t grey) {
  // Each row is a filter byte followed by three bytes a pixel, so a row 8 pixels wide takes 25
  // bytes.
  std::vector<std::uint8_t> raw;
  for (std::uint32_t y = 0; y < height; ++y) {
    raw.push_back(0);  // no filter
    for (std::uint32_t x = 0; x < width; ++x) {
      // The far edges are excluded, so a 1 x 1 rectangle at (110, 205) paints exactly one pixel.
      const bool inside = x >= painted.origin.x && x < painted.origin.x + painted.size.width &&
                          y >= painted.origin.y && y < painted.origin.y + painted.size.height;
      for (int c = 0; c < 3; ++c) raw.push_back(inside ? grey : 0);
    }
  }
  // `compressBound` gives the worst case; `compress` then stores the real size in the same
  // variable, and the buffer is cut to it so that no spare bytes enter the chunk.
  uLongf packed_size = compressBound(raw.size());
  std::vector<std::uint8_t> packed(packed_size);
  compress(packed.data(), &packed_size, raw.data(), raw.size());
  packed.resize(packed_size);

  std::vector<std::uint8_t> file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  std::vector<std::uint8_t> header;
  put_u32(header, width);
  put_u32(header, height);
  // Eight bits a channel and colour type 2, plain RGB, then the standard compression and filter
  // methods and no interlacing.
  header.insert(header.end(), {8, 2, 0, 0, 0});
  chunk(file, "IHDR", header);
  chunk(file, "IDAT", packed);
  chunk(file, "IEND", {});
  return file;
}

// Adds a nested element and the root's frame values. The root is left without a frame until a test
// calls `place_root`, which lets one test check the failure before that.
class SamplePixel : public CheckSteps {
 protected:
  void SetUp() override {
    // A node inside a native container: its window frame is (100, 200) 20 x 10.
    const RNode box = window_.add("box", Rect{{80, 150}, {200, 200}});
    // The frame is relative to the box, so the window position is (80 + 20, 150 + 50).
    window_.add("p", Rect{{20, 50}, {20, 10}}, "vesk.container", vesk_spec::props::ContainerProps{},
                box);
    root_ = Rect{{0, 0}, {480, 640}};
  }
  void place_root() {
    // Set as it stands, without a layout pass that would move the children.
    window_.tree().node_data(window_.tree().root_node())->frame = root_;
  }
  vesk_testing::FixedAnswers& answers() { return window_.toolkit().answers(); }
  Rect root_;
};

TEST_F(SamplePixel, ReadsTheElementsCentreWithTheDefaultTolerance) {
  answers().snapshot_png = grey_png(8, 8, Rect{{0, 0}, {8, 8}}, 0);
  // Without the root's frame a capture cannot be related to window coordinates, so the step waits
  // for one.
  EXPECT_EQ(run(Step::SamplePixel{.id = "p", .color = "#000000"}),
            Reply::fail("the window has no frame", true));
  place_root();
  // The capture has one pixel per point. The centre of "p" is at (100 + 0.5 * 20, 200 + 0.5 * 10)
  // = (110, 205).
  const auto width = static_cast<std::uint32_t>(root_.size.width);
  const auto height = static_cast<std::uint32_t>(root_.size.height);
  // Only the pixel at the centre of "p" is grey.
  answers().snapshot_png = grey_png(width, height, Rect{{110, 205}, {1, 1}}, 128);
  // The grey level is 128 and 0x40 is 64, so each channel is 64 off, which the default tolerance
  // still accepts.
  EXPECT_EQ(run(Step::SamplePixel{.id = "p", .x = 0.5, .y = 0.5, .color = "#404040"}), ok());
  // 0x3f is 63, so the difference is 65, one more than the default allows; the next step allows it
  // explicitly.
  EXPECT_EQ(run(Step::SamplePixel{.id = "p", .x = 0.5, .y = 0.5, .color = "#3f3f3f"}),
            Reply::fail("\"p\" at (0.5, 0.5): #808080 \u2260 #3f3f3f", true));
  EXPECT_EQ(
      run(Step::SamplePixel{.id = "p", .x = 0.5, .y = 0.5, .color = "#3f3f3f", .tolerance = 65}),
      ok());
  // The fractions 0 and 0 mean the element's upper left corner, (100, 200), which is black.
  EXPECT_EQ(run(Step::SamplePixel{.id = "p", .x = 0, .y = 0, .color = "#808080"}),
            Reply::fail("\"p\" at (0, 0): #000000 \u2260 #808080", true));
  // A fraction may lead out of the element, here to 100 + 1000 * 20 = 20100. Beyond the capture
  // there is nothing to read, and the failure is final.
  EXPECT_EQ(run(Step::SamplePixel{.id = "p", .x = 1000, .y = 0.5, .color = "#000000"}),
            Reply::fail("\"p\": (20100, 205) is outside the capture", false));
}

TEST_F(SamplePixel, ASnapshotOriginAndScaleMoveTheSample) {
  place_root();
  // Twice the resolution, with a 5-point frame around the content.
  const auto width = static_cast<std::uint32_t>(2 * (root_.size.width + 10));
  const auto height = static_cast<std::uint32_t>(2 * (root_.size.height + 10));
  answers().snapshot_origin = vesk_geometry::Point{5, 5};
  // The centre (110, 205) moves by the origin to (115, 210) and then doubles to (230, 420).
  // Leaving out either step would read a black pixel.
  answers().snapshot_png = grey_png(width, height, Rect{{2 * 115, 2 * 210}, {1, 1}}, 200);
  EXPECT_EQ(run(Step::SamplePixel{.id = "p", .x = 0.5, .y = 0.5, .color = "#c8c8c8"}), ok());
}

TEST_F(SamplePixel, WaitsForTheCaptureAndReportsWhatCannotBeRead) {
  place_root();
  answers().snapshot_png = grey_png(8, 8, Rect{{0, 0}, {8, 8}}, 0);
  answers().snapshot_readiness = vesk_spec::capture::Readiness::NotReady;
  // The 7 is the step's number, which `exec` passes on to the toolkit.
  EXPECT_EQ(run(Step::SamplePixel{.id = "p", .color = "#000000"}, 7),
            poll_fast("waiting for a render checkpoint"));
  EXPECT_EQ(run(Step::SamplePixel{.id = "p", .color = "#000000"}, 7),
            poll_fast("waiting for a render checkpoint"));
  // Both attempts asked under the same number, so a retry is not presented to the toolkit as a new
  // step.
  EXPECT_THAT(window_.toolkit().snapshot_steps(), ElementsAre(7u, 7u));
  // An error while asking for readiness is final, whereas the failed capture further down may be
  // retried.
  answers().snapshot_readiness = std::unexpected(std::string("window is gone"));
  EXPECT_EQ(run(Step::SamplePixel{.id = "p", .color = "#000000"}),
            Reply::fail("sample_pixel readiness: window is gone", false));
  answers().snapshot_readiness = vesk_spec::capture::Readiness::Ready;

  answers().snapshot_error = "no window content";
  EXPECT_EQ(run(Step::SamplePixel{.id = "p", .color = "#000000"}),
            Reply::fail("sample_pixel capture: no window content", true));
  answers().snapshot_error.reset();
  answers().snapshot_png = {1, 2, 3};
  // Bytes that are not a PNG make the pixel unread, not wrong, so the step succeeds with a note.
  EXPECT_EQ(run(Step::SamplePixel{.id = "p", .color = "#000000"}), unread({"pixel"}));

  answers().ui_idle = false;
  // The interface must be at rest before a pixel is taken, since a colour in mid-transition would
  // say nothing about the final one.
  EXPECT_EQ(run(Step::SamplePixel{.id = "p", .color = "#000000"}),
            Reply::fail("ui transitions still settling", true));
  answers().ui_idle = true;
  EXPECT_EQ(run(Step::SamplePixel{.id = "p", .color = "black"}),
            Reply::fail("sample_pixel: \"black\" is not #rrggbb", false));
  EXPECT_EQ(run(Step::SamplePixel{.id = "q", .color = "#000000"}),
            Reply::fail("no element \"q\"", true));

  // A toolkit that cannot capture its own windows answers before anything else is asked.
  window_.toolkit().set_capability(vesk_spec::Cap::Snapshot, vesk_process::Support::Unsupported);
  // A busy interface and an unknown element would each fail the step, so the unread reply shows
  // that the capability is checked before both.
  answers().ui_idle = false;
  EXPECT_EQ(run(Step::SamplePixel{.id = "q", .color = "#000000"}), unread({"pixel"}));
}

// ---- recorded effects and native state ----

TEST_F(CheckSteps, OpenedUrlsAndAnnouncementsAreLookedUpInTheRecord) {
  // While this is on, opened URLs are recorded for the step to look up; the fixture turns it off
  // again.
  vesk_core::conformance::set_intercepting_urls(true);
  ASSERT_TRUE(vesk_core::conformance::intercept_open_url("https://a.example/"));
  // The isolates are ignored when the text is compared, but the failure below lists the
  // announcement as it was made.
  vesk_core::conformance::note_announcement("\u2068Saved\u2069 3 tasks");
  EXPECT_EQ(run(Step::AssertOpenedUrl{.url = "https://a.example/"}), ok());
  EXPECT_EQ(run(Step::AssertOpenedUrl{.url = "https://b.example/"}),
            Reply::fail("\"https://b.example/\" was not opened (opened: [\"https://a.example/\"])",
                        true));
  EXPECT_EQ(run(Step::AssertAnnounced{.text = "Saved 3 tasks"}), ok());
  // Part of an announcement does not match.
  EXPECT_EQ(run(Step::AssertAnnounced{.text = "Saved"}),
            Reply::fail("\"Saved\" was not announced (announced: [\"\u2068Saved\u2069 3 "
                        "tasks\"])",
                        true));
}

TEST_F(CheckSteps, NativeStateIsComparedAndUnreportedPropertiesListed) {
  const RNode node = window_.add("n", Rect{{0, 0}, {10, 10}});
  auto& native = recorded(node).edit_native();
  native.text = "Ready";
  native.value = 1000.5;
  native.on = true;
  EXPECT_EQ(run(Step::AssertNative{.id = "n", .text = "Ready", .number = 1000, .checked = true}),
            ok());  // within a thousandth of the expected number
  // All mismatches are gathered into one message. Visibility, which is unread here, is left out,
  // as a mismatch outweighs what could not be read.
  EXPECT_EQ(run(Step::AssertNative{
                .id = "n", .text = "Busy", .number = 2, .checked = false, .visible = true}),
            Reply::fail("\"n\": native text \"Ready\" \u2260 expected \"Busy\"; native number "
                        "1000.5 \u2260 expected 2; native checked true \u2260 expected false",
                        true));
  // Enabled is reported and matches, so only visibility is listed.
  EXPECT_EQ(run(Step::AssertNative{.id = "n", .enabled = true, .visible = true}),
            unread({"visible"}));
  // The tree's own state is checked besides the native one: the native view still says enabled,
  // and the step fails all the same.
  window_.tree().node_data(node)->edit_probe().enabled = false;
  EXPECT_EQ(run(Step::AssertNative{.id = "n", .enabled = true}),
            Reply::fail("\"n\": Vesk has enabled=false, expected true", true));
  // Nothing reported: every property asked for is unread.
  native.reported = false;
  // The text and number differ from what the view holds, but an unreported view is not compared,
  // so the step succeeds.
  EXPECT_EQ(run(Step::AssertNative{.id = "n", .text = "Busy", .number = 1}),
            unread({"text", "number"}));
}

TEST_F(CheckSteps, ASecureFieldsNativeTextIsNeverShown) {
  const RNode node = window_.add("pw", Rect{{0, 0}, {10, 10}});
  auto& native = recorded(node).edit_native();
  native.text = "hunter2";
  native.secure = true;
  // The native text is replaced by one bullet for each of its seven characters before it is
  // compared or shown. The expected text comes from the script and appears as written.
  const Reply reply = run(Step::AssertNative{.id = "pw", .text = "hunter3"});
  ASSERT_FALSE(reply.ok);
  EXPECT_EQ(reply.error,
            "\"pw\": native text \"\u2022\u2022\u2022\u2022\u2022\u2022\u2022\" "
            "\u2260 expected \"hunter3\"");
  // The masked form is what it holds.
  EXPECT_FALSE(run(Step::AssertNative{.id = "pw", .text = "hunter2"}).ok);
  EXPECT_EQ(
      run(Step::AssertNative{.id = "pw", .text = "\u2022\u2022\u2022\u2022\u2022\u2022\u2022"}),
      ok());
}

TEST_F(CheckSteps, PlaceholdersFailUnlessAllowed) {
  vesk_spec::placeholder::report("test.unrendered", "mock");
  // Placeholders are recorded for the whole process, so kinds reported by other tests may be there
  // too. Allowing all but this test's own makes the message predictable.
  std::vector<std::string> others = vesk_spec::placeholder::seen();
  std::erase(others, "test.unrendered");
  const Reply reply = run(Step::AssertNoPlaceholders{.allow = others});
  EXPECT_EQ(reply,
            Reply::fail("rendered a placeholder for test.unrendered \u2014 no renderer on this "
                        "backend. Enable the piece's feature for this toolkit, or add the kind to "
                        "`allow:` if the gap is intended.",
                        true));
  EXPECT_EQ(run(Step::AssertNoPlaceholders{.allow = vesk_spec::placeholder::seen()}), ok());
}

TEST(HostsSettled, APendingHoldAsksForAFastPoll) {
  EXPECT_EQ(hosts_settled(), std::nullopt);
  // The callback captures nothing and stays registered after the test, so the flag it reads has to
  // be static.
  static bool pending = false;
  vesk_spec::capture::register_hold([] { return !pending; });
  pending = true;
  EXPECT_EQ(hosts_settled(), poll_fast("waiting for a host's pending frame"));
  // Left false at the end, or the hold would keep later tests in this process waiting.
  pending = false;
  EXPECT_EQ(hosts_settled(), std::nullopt);
}

}  // namespace
}  // namespace vesk_script
