// Property patches and probe state: mirroring, animations, disabled subtrees, secure fields and
// the trivial answers of this back end.
#include "support/tree_fixture.hpp"

#include <vesk_core/anim.hpp>
#include <vesk_core/motion.hpp>
#include <vesk_core/tree/patches.hpp>

#include <vesk_spec/list_props.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <utility>

namespace vesk_core::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
namespace props = vesk_spec::props;

class Patches : public TreeFixture {
 protected:
  // Creates a control under the root, then clears the log, so that a test sees just the calls its
  // own patches cause.
  RNode control(std::string_view kind, const vesk_spec::AnyRecord& record) {
    const RNode node = native(kind, record);
    tree_->attach(root(), node);
    toolkit_->clear_log();
    return node;
  }
  // Returns a copy, so a test reads it again after each patch. The dereference requires that the
  // node still exists.
  tree::NodeProbe probe(RNode node) const { return *tree_->node_probe(node); }
};

TEST_F(Patches, CreationRecordsAreMirroredIntoTheProbe) {
  // The selected index is resolved against the options: 1 gives the text "b", and the value
  // repeats the index as a double.
  const RNode picker =
      control("vesk.picker", props::PickerProps{.options = {"a", "b"}, .selected = 1});
  EXPECT_EQ(probe(picker).text, "b");
  EXPECT_EQ(probe(picker).selected, 1);
  EXPECT_EQ(probe(picker).value, 1.0);
  // An index past the end, 4 with one option, gives an empty text and is not an error.
  const RNode out_of_range =
      control("vesk.picker", props::PickerProps{.options = {"a"}, .selected = 4});
  EXPECT_EQ(probe(out_of_range).text, "");
  // For progress the on state means indeterminate, while for the button below it carries the
  // selected flag.
  const RNode spinner =
      control("vesk.progress", props::ProgressProps(props::ProgressProps::Spinner{}));
  EXPECT_TRUE(probe(spinner).on_state);
  const RNode button = control(
      "vesk.button", props::ButtonProps{.title = "Save", .enabled = false, .selected = true});
  EXPECT_EQ(probe(button).text, "Save");
  EXPECT_FALSE(probe(button).enabled);
  EXPECT_TRUE(probe(button).on_state);
  // No selection is mirrored as −1 in both fields, because 0 would mean the first entry.
  const RNode menu = control("vesk.nav_menu", props::NavMenuProps{});
  EXPECT_EQ(probe(menu).selected, -1);
  EXPECT_EQ(probe(menu).value, -1.0);
}

TEST_F(Patches, PatchesAreMirroredAndForwarded) {
  const RNode picker = control("vesk.picker", props::PickerProps{.options = {"a", "b"}});
  // Index 7 is kept although there are two options, with an empty text. When eight options arrive
  // afterwards the same index resolves to "u", so the two patches may come in either order.
  tree_->patch(picker, props::PickerPatch(props::PickerPatch::Selected{7}), false);
  EXPECT_EQ(probe(picker).selected, 7);
  EXPECT_EQ(probe(picker).text, "");
  tree_->patch(
      picker,
      props::PickerPatch(props::PickerPatch::Options{{"x", "y", "z", "q", "r", "s", "t", "u"}}),
      false);
  EXPECT_EQ(probe(picker).text, "u");
  EXPECT_THAT(log_of("update"), ElementsAre("update " + name(picker) + " vesk.picker",
                                            "update " + name(picker) + " vesk.picker"));

  const RNode menu = control("vesk.nav_menu", props::NavMenuProps{.selected = 2});
  tree_->patch(menu, props::NavMenuPatch(props::NavMenuPatch::Select{std::nullopt}), false);
  EXPECT_EQ(probe(menu).value, -1.0);

  const RNode bar = control("vesk.progress", props::ProgressProps(props::ProgressProps::Bar{0.5}));
  EXPECT_FALSE(probe(bar).on_state);
  // Going indeterminate also drops the old 0.5 to 0.0, so the probe does not report stale
  // progress.
  tree_->patch(bar, props::ProgressPatch(props::ProgressPatch::Indeterminate{}), false);
  EXPECT_TRUE(probe(bar).on_state);
  EXPECT_EQ(probe(bar).value, 0.0);

  const RNode slider = control("vesk.slider", props::SliderProps{});
  tree_->patch(slider, props::SliderPatch(props::SliderPatch::Value{0.25}), false);
  EXPECT_EQ(probe(slider).value, 0.25);
}

TEST_F(Patches, LabelTextAndParagraphAreMirrored) {
  const RNode label =
      control("vesk.label", props::LabelProps{.text = "Hello", .max_lines = 3, .wraps = true});
  EXPECT_EQ(probe(label).text, "Hello");
  EXPECT_EQ(probe(label).style, (props::LabelParagraph{3, props::Truncation::End, 0, 0}));
  // A styled text is mirrored as its plain string.
  tree_->patch(label, props::LabelPatch(props::LabelPatch::Styled{"Bold", {}}), false);
  EXPECT_EQ(probe(label).text, "Bold");
  tree_->patch(label, props::LabelPatch(props::LabelPatch::Text{"Plain"}), false);
  EXPECT_EQ(probe(label).text, "Plain");
  // Replaces the paragraph settings alone; the text set by the patch before must stay.
  tree_->patch(label,
               props::LabelPatch(props::LabelPatch::Paragraph{{1, props::Truncation::End, 2, 0}}),
               false);
  EXPECT_EQ(probe(label).style->tracking, 2);
  EXPECT_EQ(probe(label).text, "Plain");
}

// A label's probe is kept in a compact form until another field is set: focus, a tooltip and
// later patches see its text and paragraph, an empty text included.
TEST_F(Patches, ALabelsProbeKeepsItsTextThroughFocusTooltipsAndPatches) {
  // Covers an empty, a short and a long text, so that no length is lost or mistaken for a missing
  // text when the probe's form changes.
  for (const std::string text : {std::string(), std::string("Hello"), std::string(200, 'h')}) {
    const RNode label = control("vesk.label", props::LabelProps{.text = text, .max_lines = 2});
    const props::LabelParagraph style{2, props::Truncation::End, 0, 0};
    EXPECT_EQ(probe(label).text, text);
    EXPECT_EQ(probe(label).style, style);
    tree_->set_probe_focused(label, true);
    EXPECT_TRUE(probe(label).focused);
    EXPECT_EQ(probe(label).text, text);
    tree_->set_probe_focused(label, false);
    // Setting a tooltip is one of the edits that end the compact form. The text patch after it
    // must change the text and leave tooltip, style and flags alone.
    tree_->node_data(label)->edit_probe().tooltip = "tip";
    tree_->patch(label, props::LabelPatch(props::LabelPatch::Text{text + "!"}), false);
    EXPECT_EQ(probe(label).text, text + "!");
    EXPECT_EQ(probe(label).tooltip, "tip");
    EXPECT_EQ(probe(label).style, style);
    EXPECT_FALSE(probe(label).focused);
    EXPECT_TRUE(probe(label).enabled);
  }
}

TEST(StoredProbes, CopiesHoldTheirOwnProbeInEveryForm) {
  tree::NodeProbe label;
  label.style = props::LabelParagraph{};
  label.text = "Inbox";
  tree::NodeProbe button;
  button.text = "Save";
  button.on_state = true;
  // One probe for each kind of content: all defaults, a label with a paragraph, and a control with
  // a flag set.
  for (const tree::NodeProbe& probe : {tree::NodeProbe{}, label, button}) {
    tree::StoredProbe stored;
    stored.assign(probe);
    // Copy construction here and copy assignment below are both taken before the original is
    // edited, so a shared buffer would show up as "changed" in one of them.
    const tree::StoredProbe copy = stored;
    tree::StoredProbe assigned;
    assigned = copy;
    stored.edit().text = "changed";
    stored.edit().enabled = false;
    EXPECT_EQ(copy.read(), probe);
    EXPECT_EQ(assigned.read(), probe);
    EXPECT_TRUE(copy.enabled());
    EXPECT_FALSE(stored.enabled());
    EXPECT_EQ(stored.read().text, "changed");
    // Assigning over an edited probe must replace it whole; the text and the cleared enabled flag
    // may not linger.
    stored.assign(tree::NodeProbe{});
    EXPECT_EQ(stored.read(), tree::NodeProbe{});
  }
}

// A label's probe keeps every paragraph setting and its text as they came, whether its spacing
// is set or not (a negative zero stays negative), and so do its copies.
TEST(StoredProbes, ALabelsProbeKeepsEveryParagraphSetting) {
  const props::LabelParagraph styles[] = {
      {},
      {0, props::Truncation::Middle, 0.5, 0},
      {7, props::Truncation::Start, 0, 1.25},
      {2, props::Truncation::End, -0.0, 0},
      {4294967295u, props::Truncation::End, -3, 1e300},
  };
  for (const props::LabelParagraph& style : styles) {
    for (const std::string& text : {std::string(), std::string("Inbox"), std::string(300, 'i')}) {
      tree::NodeProbe label;
      label.style = style;
      label.text = text;
      tree::StoredProbe stored;
      stored.assign(label);
      const tree::StoredProbe copy = stored;
      // as_const makes both pointers the same const type, which the braced list needs, and has the
      // original read through its const access like the copy.
      for (const tree::StoredProbe* kept : {&std::as_const(stored), &copy}) {
        const tree::NodeProbe read = kept->read();
        EXPECT_EQ(read, label) << style.max_lines << " " << text;
        ASSERT_TRUE(read.style.has_value());
        // Equality treats −0.0 and 0.0 as the same, so the comparison above would miss a lost
        // sign; the sign bit is compared as well.
        EXPECT_EQ(std::signbit(read.style->tracking), std::signbit(style.tracking));
      }
    }
  }
}

TEST_F(Patches, EnablingAControlInsideADisabledSubtreeKeepsItDisabled) {
  const RNode group = native();
  tree_->attach(root(), group);
  const RNode toggle = native("vesk.toggle", props::ToggleProps{});
  tree_->attach(group, toggle);
  // Inserted directly after the toggle was attached, so the toggle has not yet been sent a
  // disabling patch.
  tree_->disabled_subtrees().insert(group);

  // The request to enable is turned into Enabled{false} on its way to the native control. The
  // stored probe keeps the control's own state, true, while node_probe reports the effective one,
  // false, because of the group above it.
  tree_->patch(toggle, props::TogglePatch(props::TogglePatch::Enabled{true}), false);
  const auto* sent = view_of(toggle).last_patch<props::TogglePatch>();
  ASSERT_NE(sent, nullptr);
  EXPECT_EQ(*sent, props::TogglePatch(props::TogglePatch::Enabled{false}));
  EXPECT_TRUE(tree_->node_data(toggle)->probe().enabled);
  EXPECT_FALSE(probe(toggle).enabled);
}

TEST_F(Patches, AttachingUnderADisabledRootDisablesTheNewControls) {
  const RNode group = native();
  tree_->attach(root(), group);
  // Here the group is marked before the button joins it, so attaching alone must send the
  // disabling patch.
  tree_->disabled_subtrees().insert(group);
  const RNode button = native("vesk.button", props::ButtonProps{.title = "b"});
  tree_->attach(group, button);
  const auto* sent = view_of(button).last_patch<props::ButtonPatch>();
  ASSERT_NE(sent, nullptr);
  EXPECT_EQ(*sent, props::ButtonPatch(props::ButtonPatch::Enabled{false}));
}

TEST_F(Patches, AViewlessNodeOnlyInvalidates) {
  const RNode host = layout_only();
  tree_->attach(root(), host);
  // Attaching leaves layout work pending. Doing it first makes sure that the dirty flags checked
  // below come from the patch.
  tree_->layout_if_needed();
  toolkit_->clear_log();
  tree_->patch(host, props::ButtonPatch(props::ButtonPatch::Title{"x"}), true);
  EXPECT_THAT(toolkit_->log(), IsEmpty());
  EXPECT_TRUE(tree_->layout_dirty());
  EXPECT_TRUE(tree_->node_data(host)->needs_measure);
  // The probe is updated even though there is no native view to forward the patch to.
  EXPECT_EQ(probe(host).text, "x");
}

TEST_F(Patches, TheAnimationOfAChangeComesFromTheContextThenTheNearestImplicitOne) {
  const RNode group = native();
  tree_->attach(root(), group);
  const RNode toggle = native("vesk.toggle", props::ToggleProps{});
  tree_->attach(group, toggle);
  toolkit_->clear_log();
  const props::TogglePatch on(props::TogglePatch::On{true});

  // Four identical patches, each under other conditions: no animation, one from the context, one
  // from the parent's implicit setting, and that same setting with reduced motion on, which
  // overrules it. The four log lines below follow this order.
  tree_->patch(toggle, on, false);
  anim::CURRENT_ANIM.set(std::optional(vesk_spec::AnimSpec{}));
  tree_->patch(toggle, on, false);
  anim::CURRENT_ANIM.set(std::optional<vesk_spec::AnimSpec>());
  tree_->node_data(group)->implicit_anim = vesk_spec::AnimSpec{};
  // The field was written directly on the node, so the tree's count of implicit animations has to
  // be brought in step by hand.
  tree_->set_implicit_anim_count(1);
  tree_->patch(toggle, on, false);
  REDUCE_MOTION.set(true);
  tree_->patch(toggle, on, false);
  // The flag lives outside the fixture, so it is reset here to keep it from suppressing animations
  // in other tests.
  REDUCE_MOTION.set(false);
  EXPECT_THAT(log_of("update"), ElementsAre("update " + name(toggle) + " vesk.toggle",
                                            "update " + name(toggle) + " vesk.toggle animated",
                                            "update " + name(toggle) + " vesk.toggle animated",
                                            "update " + name(toggle) + " vesk.toggle"));
}

TEST_F(Patches, AButtonKeepsItsTooltipAcrossTitlePatches) {
  const RNode button = control("vesk.button", props::ButtonProps{.title = "a"});
  // A tooltip is known in three places: the node's flag, its probe and the native view's input.
  // The test fills in all of them directly, which logs nothing.
  tree_->node_data(button)->tooltip_set = true;
  tree_->node_data(button)->edit_probe().tooltip = "Saves the file";
  view_of(button).edit_input().tooltip = "Saves the file";
  tree_->patch(button, props::ButtonPatch(props::ButtonPatch::Title{"b"}), false);
  // The whole log is compared, so the order counts: the tooltip is set again after the title
  // update, not before it.
  EXPECT_THAT(toolkit_->log(), ElementsAre("update " + name(button) + " vesk.button",
                                           "set_tooltip " + name(button)));
  EXPECT_EQ(view_of(button).input().tooltip, "Saves the file");
}

TEST_F(Patches, ReplayFramesAndTrivialAnswers) {
  const RNode canvas = control("vesk.canvas", props::CanvasProps{});
  tree_->replay(canvas, std::vector<vesk_spec::DrawOp>(2));
  EXPECT_THAT(log_of("replay"), ElementsAre("replay " + name(canvas) + " 2"));
  // The canvas was never laid out, so its size is still zero, yet the two operations are replayed.
  EXPECT_EQ(view_of(canvas).looks().canvas_size, (vesk_geometry::Size{0, 0}));

  const RNode host = layout_only();
  bool ran = false;
  auto cancel = tree_->request_frame(host, [&](const vesk_spec::FrameStamp&) { ran = true; });
  // Cancelled before the frame is delivered, so the callback must not run even though a frame does
  // arrive.
  cancel();
  toolkit_->deliver_frame(vesk_spec::FrameStamp{});
  EXPECT_FALSE(ran);

  toolkit_->clear_log();
  // There is no native back to perform, so the answer is false and, as the three entries below
  // show, nothing is logged.
  EXPECT_FALSE(tree_->native_back());
  tree_->set_route("/x");
  tree_->set_system_back(true);
  tree_->set_status_bar_hidden(true);
  EXPECT_THAT(toolkit_->log(),
              ElementsAre("set_route /x", "set_system_back true", "set_status_bar_hidden true"));
  EXPECT_EQ(tree_->text_scale(vesk_spec::Font{}), 1.0);
}

// A secure field's text never reaches the probe, which automation reads: only a mask of it.
TEST_F(Patches, SecureFieldsKeepOnlyAMaskedTextInTheProbe) {
  const RNode field = control("vesk.text_field", props::TextFieldProps{.text = "pässwd"});
  EXPECT_EQ(probe(field).text, "pässwd");
  // Turning the trait on must also mask the text already mirrored. The mask has one bullet per
  // character, not per byte: "pässwd" gives six, although its "ä" takes two bytes in UTF-8.
  tree_->set_node_input_traits(field, vesk_spec::InputTraits{.secure = true});
  EXPECT_EQ(probe(field).text, "••••••");
  tree_->patch(field, props::TextFieldPatch(props::TextFieldPatch::Text{"hunter2"}), false);
  EXPECT_EQ(probe(field).text, "•••••••");
  // A value set straight into the probe is a separate path from a text patch, and it has to mask
  // as well: "typed" gives five bullets.
  tree_->set_probe_value(field, "typed", 0);
  EXPECT_EQ(probe(field).text, "•••••");
  // The back end rebuilt the field as a secure one; the tree holds the new view.
  EXPECT_TRUE(vesk_testing::RecordingToolkit::recorded(*tree_->node_handle_any(field))
                  .input()
                  .input_traits.secure);
  // The rebuilt view has not been placed yet, so the node has no frame and a layout is due.
  EXPECT_FALSE(tree_->node_frame(field).has_value());
  EXPECT_TRUE(tree_->layout_dirty());

  tree_->set_node_input_traits(field, vesk_spec::InputTraits{.secure = false});
  // With the trait off again, a new text is mirrored in the clear.
  tree_->patch(field, props::TextFieldPatch(props::TextFieldPatch::Text{"shown"}), false);
  EXPECT_EQ(probe(field).text, "shown");
}

TEST(PatchHelpers, EnabledPatchesExistForControlsWithAnEnabledState) {
  // The kind decides whether there is a patch to send: a slider has one, and a label, which has no
  // enabled state, gives an empty optional.
  EXPECT_TRUE(tree::enabled_patch("vesk.slider", false).has_value());
  EXPECT_FALSE(tree::enabled_patch("vesk.label", false).has_value());
  EXPECT_TRUE(tree::is_enable_patch(props::PickerPatch(props::PickerPatch::Enabled{true})));
  // The helper answers true just for a patch that enables. Enabled{false} does not count, nor does
  // On{true}, whose value is true but belongs to another property.
  EXPECT_FALSE(tree::is_enable_patch(props::PickerPatch(props::PickerPatch::Enabled{false})));
  EXPECT_FALSE(tree::is_enable_patch(props::TogglePatch(props::TogglePatch::On{true})));
}

}  // namespace
}  // namespace vesk_core::testing
