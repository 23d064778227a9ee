// System settings as signals: appearance and palette, reduced motion (also forced by the test
// switches), text scale, the modifier override and typed text.
#include "support/tree_fixture.hpp"

#include <vesk_core/automation_input.hpp>
#include <vesk_core/motion.hpp>
#include <vesk_core/system_signals.hpp>
#include <vesk_core/test_switches.hpp>

#include <vesk_log/fatal.hpp>
#include <vesk_reactive/effect.hpp>
#include <vesk_reactive/testing/fresh_thread.hpp>
#include <vesk_spec/builtin.hpp>
#include <vesk_spec/event.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace vesk_core::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::ThrowsMessage;
using vesk_reactive::testing::on_fresh_thread;
using vesk_spec::Appearance;
using vesk_spec::Modifiers;
using vesk_spec::ink::Palette;

// ThrowsMessage given plain text compares the whole message, so the fatal checks below fail on any
// change of wording.
constexpr const char* kNoTreeOnThread = "vesk: no tree installed on this thread";

// On a thread of its own (fresh per-thread state), installs a tree over the recording back end,
// runs `body(toolkit)` and removes the tree again.
template <typename Body>
void with_fresh_tree(Body body) {
  on_fresh_thread([&] {
    auto owned = std::make_unique<vesk_testing::RecordingToolkit>();
    // Taken before `owned` is moved into the tree. The tree owns the toolkit from then on, so this
    // reference is good only until uninstall_tree runs.
    vesk_testing::RecordingToolkit& toolkit = *owned;
    vesk_spec::View view = toolkit.open_first_window(vesk_spec::WindowOptions{});
    tree::install_tree(std::make_unique<tree::Tree>(std::move(owned), view, 480, 640));
    // A destructor removes the tree even when `body` leaves by an exception. It is declared after
    // install_tree, so it runs only once there is a tree to remove.
    struct Uninstall {
      ~Uninstall() { tree::uninstall_tree(); }
    } uninstall;
    body(toolkit);
  });
}

// An effect in a scope of its own that counts its runs; disposed with the object.
class Counter {
 public:
  template <typename Read>
  explicit Counter(Read read) : scope_(vesk_reactive::Scope::child()) {
    // Creating the effect inside the scope ties it to that scope, which keeps it running after the
    // local `effect` handle is gone.
    scope_.enter([&] {
      vesk_reactive::Effect effect([this, read] {
        // The read has to happen inside the effect, since that is what subscribes it to the
        // signals. The effect also runs once on creation, so a new Counter stands at 1 and one
        // flushed change brings it to 2.
        read();
        ++runs;
      });
    });
  }
  // The effect holds `this`, so it must be stopped before `runs` goes away.
  ~Counter() { scope_.dispose(); }
  int runs = 0;

 private:
  vesk_reactive::Scope scope_;
};

TEST(Appearance, PaletteReadBeforeAnyTreeIsTheThreadsCurrentPalette) {
  on_fresh_thread([] {
    // One changed colour sets this palette apart from the plain fallback, so the equality checks
    // show which of the two was read.
    Palette custom = Palette::fallback(false);
    custom.colors[0] = vesk_geometry::Color{0.1, 0.2, 0.3, 1};
    Palette::set_current(custom);
    EXPECT_EQ(palette(), custom);
    EXPECT_TRUE(system_signals::PALETTE_SIGNAL.get().has_value());
    // The direct read takes the same route as the signal when there is no tree to ask.
    EXPECT_EQ(read_system_palette(), custom);
  });
}

TEST(Appearance, InstallingATreeAndAppearanceChangesRefreshTheSignals) {
  with_fresh_tree([](vesk_testing::RecordingToolkit& toolkit) {
    EXPECT_FALSE(dark_mode());
    EXPECT_EQ(palette(), Palette::fallback(false));
    Counter dark([] { dark_mode(); });
    Counter colors([] { palette(); });

    toolkit.answers().dark_mode = true;
    // Changing the toolkit's answer notifies nobody. The note makes the core read it again, and
    // the flush then runs the effects that depend on it.
    note_appearance_changed();
    vesk_reactive::flush_sync();
    EXPECT_EQ(dark.runs, 2);
    EXPECT_EQ(colors.runs, 2);
    EXPECT_TRUE(dark_mode());
    EXPECT_EQ(palette(), Palette::fallback(true));
    // The thread's current palette is replaced along with the signal, so code that reads it
    // without a signal sees the dark one too.
    EXPECT_TRUE(Palette::current().dark);

    // While the tree is in use nothing changes.
    toolkit.answers().dark_mode = false;
    // The checks come after with_tree has returned, so they also show that the note is not applied
    // when the access ends.
    tree::with_tree([](tree::TreeOps&) { note_appearance_changed(); });
    EXPECT_TRUE(dark_mode());
    EXPECT_TRUE(palette().dark);
  });
}

TEST(Appearance, SetAppearanceForcesItThroughTheTree) {
  with_fresh_tree([](vesk_testing::RecordingToolkit& toolkit) {
    set_appearance(Appearance::Dark);
    EXPECT_EQ(toolkit.appearance(), Appearance::Dark);
    EXPECT_TRUE(dark_mode());
    EXPECT_TRUE(palette().dark);
    // This is the answer that counts once nothing is forced: Dark gave true above, and going back
    // to System must now give false.
    toolkit.answers().system_dark = false;
    set_appearance(Appearance::System);
    EXPECT_FALSE(dark_mode());
    EXPECT_FALSE(palette().dark);
  });
}

TEST(Appearance, WithoutATreeNotificationsChangeNothingAndCommandsAreFatal) {
  on_fresh_thread([] {
    note_appearance_changed();
    note_motion_changed();
    note_text_size_changed();
    // An empty signal shows that the notes did not create it. It is looked at directly because
    // dark_mode() would need a tree.
    EXPECT_FALSE(system_signals::DARK_SIGNAL.get().has_value());
    EXPECT_FALSE(REDUCE_MOTION.get());
    EXPECT_EQ(text_scale(), 1.0);
    EXPECT_THAT([] { dark_mode(); }, ThrowsMessage<vesk::FatalError>(kNoTreeOnThread));
    EXPECT_THAT([] { set_appearance(Appearance::Dark); },
                ThrowsMessage<vesk::FatalError>(kNoTreeOnThread));
    EXPECT_THAT([] { modifiers(); }, ThrowsMessage<vesk::FatalError>(kNoTreeOnThread));
    EXPECT_THAT(
        [] {
          // The node's value does not matter here, because the missing tree is reported first.
          synthesize_text(tree::RNode{0, 1}, "x");
        },
        ThrowsMessage<vesk::FatalError>(kNoTreeOnThread));
  });
}

TEST(ReduceMotion, FollowsTheToolkitFromTheFirstNote) {
  // With a switch set, reduced motion would be forced on and the checks for false below could not
  // hold.
  ASSERT_FALSE(testing::forced_reduce_motion()) << "run without VESK_REDUCE_MOTION/VESK_TEST_FAST";
  with_fresh_tree([](vesk_testing::RecordingToolkit& toolkit) {
    toolkit.answers().reduce_motion = true;
    EXPECT_FALSE(reduce_motion_now());  // not read yet
    note_motion_changed();
    // The note fills only the plain cell. The signal stays empty until reduce_motion() is first
    // called.
    EXPECT_FALSE(system_signals::REDUCE_MOTION_SIGNAL.get().has_value());
    EXPECT_TRUE(REDUCE_MOTION.get());
    EXPECT_TRUE(reduce_motion_now());
    EXPECT_TRUE(testing::fast_animations());
    EXPECT_TRUE(reduce_motion());  // created from the cell

    Counter reader([] { reduce_motion(); });
    toolkit.answers().reduce_motion = false;
    note_motion_changed();
    vesk_reactive::flush_sync();
    EXPECT_EQ(reader.runs, 2);
    EXPECT_FALSE(reduce_motion());
    EXPECT_FALSE(reduce_motion_now());
    EXPECT_FALSE(testing::fast_animations());

    // While the tree is in use the reading is left alone.
    toolkit.answers().reduce_motion = true;
    tree::with_tree([](tree::TreeOps&) { note_motion_changed(); });
    EXPECT_FALSE(reduce_motion_now());
  });
}

// The switches are read once per process: each case runs in a child process of its own.
class ForcedMotion : public ::testing::TestWithParam<std::pair<const char*, const char*>> {
 protected:
  // In this style the child starts the test program afresh and runs just this test up to the exit
  // statement, so a switch value already read in the parent is not carried over.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
  // Both names are cleared whichever one the case set, so later tests in this process start
  // without them.
  void TearDown() override {
    ::unsetenv("VESK_REDUCE_MOTION");
    ::unsetenv("VESK_TEST_FAST");
  }
};

TEST_P(ForcedMotion, OnlyTheExactValueOneForcesReducedMotion) {
  const auto [name, value] = GetParam();
  ::setenv(name, value, 1);
  const bool expected = std::string(value) == "1";
  EXPECT_EXIT(
      {
        bool ok = true;
        with_fresh_tree([&](vesk_testing::RecordingToolkit& toolkit) {
          // The toolkit says no, so a true reading can come only from the switch.
          toolkit.answers().reduce_motion = false;
          note_motion_changed();
          // All four readings must agree with the expectation: for "1" each is true, for "01" each
          // is false. The exit code carries the result to the parent, which does not see checks
          // made in the child.
          ok = testing::forced_reduce_motion() == expected && reduce_motion() == expected &&
               reduce_motion_now() == expected && testing::fast_animations() == expected;
        });
        std::exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// The first two cases force reduced motion. The last two look like "on" but are not exactly "1",
// so they must leave it off.
INSTANTIATE_TEST_SUITE_P(Switches, ForcedMotion,
                         ::testing::Values(std::pair{"VESK_REDUCE_MOTION", "1"},
                                           std::pair{"VESK_TEST_FAST", "1"},
                                           std::pair{"VESK_REDUCE_MOTION", "true"},
                                           std::pair{"VESK_TEST_FAST", "01"}));

TEST(TextScale, ReadersRunAgainAndEveryNodeIsMeasuredAgainWhenTheTextSizeChanges) {
  with_fresh_tree([](vesk_testing::RecordingToolkit& toolkit) {
    const RNode label = tree::with_tree([](tree::TreeOps& tree) {
      const RNode node = tree.create_node(vesk_spec::kind::kLabel, vesk_spec::props::LabelProps{},
                                          std::make_shared<layout::LeafLayout>(), {}, true, false,
                                          vesk_reactive::Scope::current());
      tree.attach(tree.root_node(), node);
      // The first layout measures the label now, and clear_log below drops that entry, so a later
      // "measure" line can only come from the text size note.
      tree.layout_if_needed();
      return node;
    });
    // The check inside the effect holds in both runs: the scale stays 1.0, so readers run again
    // because of the note and not because the value differs.
    Counter reader([] { EXPECT_EQ(text_scale_of(vesk_spec::Font::system(13)), 1.0); });
    EXPECT_EQ(text_scale(), 1.0);
    toolkit.clear_log();

    note_text_size_changed();
    vesk_reactive::flush_sync();
    EXPECT_EQ(reader.runs, 2);
    const std::string measured = "measure " + vesk_spec::to_string(tree::to_node_id(label));
    EXPECT_THAT(toolkit.log_of("measure"), ::testing::Contains(::testing::StartsWith(measured)));
  });
}

class AutomationInput : public TreeFixture {
 protected:
  void TearDown() override {
    set_modifier_override(std::nullopt);
    TreeFixture::TearDown();
  }
  // Records the events the node receives.
  void listen(RNode node) {
    // Nodes listened to share one list, so a test can check the order of events across several
    // nodes.
    tree_->on_event(node, std::make_shared<const std::function<void(const vesk_spec::Event&)>>(
                              [this](const vesk_spec::Event& event) { events_.push_back(event); }));
  }
  std::vector<vesk_spec::Event> events_;
};

TEST_F(AutomationInput, TheModifierOverrideWinsUntilCleared) {
  toolkit_->answers().modifiers = Modifiers(Modifiers::kShift);
  EXPECT_EQ(modifiers().bits(), Modifiers::kShift);
  // Shift is still held according to the toolkit but missing from the result, so the override
  // replaces the real modifiers and is not merged with them.
  set_modifier_override(Modifiers(Modifiers::kPrimary | Modifiers::kAlternate));
  EXPECT_EQ(modifiers().bits(), Modifiers::kPrimary | Modifiers::kAlternate);
  set_modifier_override(std::nullopt);
  EXPECT_EQ(modifiers().bits(), Modifiers::kShift);
}

TEST_F(AutomationInput, TextIntoALabelIsACustomEventThenATextChange) {
  const RNode label = native(vesk_spec::kind::kLabel, vesk_spec::props::LabelProps{});
  tree_->attach(root(), label);
  listen(label);
  synthesize_text(label, "hello");
  EXPECT_THAT(
      events_,
      ElementsAre(vesk_spec::Event(vesk_spec::event::Custom{"hello", "vesk:synthesized-text"}),
                  vesk_spec::Event(vesk_spec::event::TextChanged{"hello"})));
  // A label's own text is left alone: only events are delivered and its native view gets no patch.
  EXPECT_TRUE(view_of(label).patches().empty());
}

TEST_F(AutomationInput, TextIntoFieldsAndAreasIsPatchedAndReportedAsAnEdit) {
  const RNode field = native(vesk_spec::kind::kTextField, vesk_spec::props::TextFieldProps{});
  const RNode area = native(vesk_spec::kind::kTextArea, vesk_spec::props::TextAreaProps{});
  tree_->attach(root(), field);
  tree_->attach(root(), area);
  listen(field);
  listen(area);

  synthesize_text(field, "milk");
  synthesize_text(area, "eggs\nbread");
  EXPECT_THAT(events_, ElementsAre(vesk_spec::Event(vesk_spec::event::TextChanged{"milk"}),
                                   vesk_spec::Event(vesk_spec::event::TextChanged{"eggs\nbread"})));
  ASSERT_EQ(view_of(field).patches().size(), 1u);
  // any_cast throws when the patch is of another type, so this checks the kind of patch as well as
  // its text.
  EXPECT_EQ(std::any_cast<vesk_spec::props::TextFieldPatch>(view_of(field).patches()[0]),
            vesk_spec::props::TextFieldPatch(vesk_spec::props::TextFieldPatch::Text{"milk"}));
  ASSERT_EQ(view_of(area).patches().size(), 1u);
  EXPECT_EQ(std::any_cast<vesk_spec::props::TextAreaPatch>(view_of(area).patches()[0]),
            vesk_spec::props::TextAreaPatch(vesk_spec::props::TextAreaPatch::Text{"eggs\nbread"}));
  // The probe reads the text back through the tree, so the edit must show there as well as in the
  // patch sent to the view.
  EXPECT_EQ(tree_->node_probe(field)->text, "milk");
  EXPECT_EQ(tree_->node_probe(area)->text, "eggs\nbread");
}

}  // namespace
}  // namespace vesk_core::testing
