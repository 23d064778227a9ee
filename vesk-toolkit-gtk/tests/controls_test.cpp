// Views of the leaf kinds and their patches: placeholders, progress, value thresholds, text
// patches and control events.
#include <algorithm>

#include <vesk_log/capture.hpp>

#include "controls_internal.hpp"
#include "support.hpp"
#include "vesk_spec/props.hpp"
#include "vesk_spec/record.hpp"

namespace vesk_toolkit_gtk {
namespace {

using vesk_spec::NodeId;
using vesk_spec::View;
namespace props = vesk_spec::props;

class ControlsTest : public ShownWindowTest {};

TEST_F(ControlsTest, AKindWithoutRendererIsAPlaceholderReportedOnce) {
  // The warning is once per kind and process: a run of the test after the first (or after any
  // test that showed the kind) logs nothing.
  const std::vector<std::string> before = vesk_spec::placeholder::seen();
  const bool reported_before =
      std::find(before.begin(), before.end(), "vesk.list_cell") != before.end();
  vesk_log::Capture capture;
  const View first = toolkit.realize("vesk.list_cell", std::any(), NodeId(1));
  const View second = toolkit.realize("vesk.list_cell", std::any(), NodeId(2));
  ASSERT_TRUE(GTK_IS_LABEL(widget(first)));
  EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(widget(first))), "\u27e8vesk.list_cell\u27e9");
  EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(widget(second))), "\u27e8vesk.list_cell\u27e9");
  const std::vector<std::string> once{
      "no renderer for piece kind \"vesk.list_cell\" on gtk \u2014 is the piece's gtk "
      "feature enabled? (rendering a placeholder)"};
  EXPECT_EQ(capture.messages(vesk_log::Level::Warn),
            reported_before ? std::vector<std::string>{} : once);
  const std::vector<std::string> after = vesk_spec::placeholder::seen();
  EXPECT_NE(std::find(after.begin(), after.end(), "vesk.list_cell"), after.end());
  // Props of the wrong type for a built-in kind give a placeholder too.
  const View wrong = toolkit.realize("vesk.slider", props::ToggleProps{}, NodeId(3));
  EXPECT_TRUE(GTK_IS_LABEL(widget(wrong)));
}

TEST_F(ControlsTest, ProgressSpinsWithoutAValueAndMovesOnlyBeyondItsThreshold) {
  const View spinner = toolkit.realize(
      "vesk.progress", props::ProgressProps(props::ProgressProps::Spinner{}), NodeId(1));
  EXPECT_TRUE(progress_spins(widget(spinner)));
  EXPECT_FALSE(progress_fraction(widget(spinner)).has_value());
  const View bar = toolkit.realize("vesk.progress",
                                   props::ProgressProps(props::ProgressProps::Bar{0.5}), NodeId(2));
  EXPECT_EQ(progress_fraction(widget(bar)), 0.5);

  // A value turns the spinner into a bar.
  toolkit.update(spinner, "vesk.progress", props::ProgressPatch(props::ProgressPatch::Value{0.3}),
                 std::nullopt);
  EXPECT_FALSE(progress_spins(widget(spinner)));
  EXPECT_DOUBLE_EQ(*progress_fraction(widget(spinner)), 0.3);
  toolkit.update(spinner, "vesk.progress",
                 props::ProgressPatch(props::ProgressPatch::Value{0.30005}), std::nullopt);
  EXPECT_DOUBLE_EQ(*progress_fraction(widget(spinner)), 0.3);
  toolkit.update(spinner, "vesk.progress", props::ProgressPatch(props::ProgressPatch::Value{0.31}),
                 std::nullopt);
  EXPECT_DOUBLE_EQ(*progress_fraction(widget(spinner)), 0.31);
}

TEST_F(ControlsTest, ASliderMovesOnlyBeyondItsThresholdAndReportsOnlyTheUsersMoves) {
  const View slider = toolkit.realize("vesk.slider", props::SliderProps{.value = 0.5}, NodeId(4));
  auto* range = GTK_RANGE(widget(slider));
  toolkit.update(slider, "vesk.slider", props::SliderPatch(props::SliderPatch::Value{0.5004}),
                 std::nullopt);
  EXPECT_DOUBLE_EQ(gtk_range_get_value(range), 0.5);
  toolkit.update(slider, "vesk.slider", props::SliderPatch(props::SliderPatch::Value{0.502}),
                 std::nullopt);
  EXPECT_DOUBLE_EQ(gtk_range_get_value(range), 0.502);
  EXPECT_TRUE(events.empty()) << "the framework's own changes are not reported back";
  gtk_range_set_value(range, 0.75);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].first, NodeId(4));
  EXPECT_EQ(events[0].second, vesk_spec::Event(vesk_spec::Event::ValueChanged{0.75}));
}

TEST_F(ControlsTest, ATextPatchEqualToTheFieldOrSuppressedLeavesTheFieldAlone) {
  const View field =
      toolkit.realize("vesk.text_field", props::TextFieldProps{.text = "draft"}, NodeId(5));
  int changes = 0;
  g_signal_connect(widget(field), "changed",
                   G_CALLBACK(+[](GtkEditable*, gpointer data) { ++*static_cast<int*>(data); }),
                   &changes);
  toolkit.update(field, "vesk.text_field",
                 props::TextFieldPatch(props::TextFieldPatch::Text{"draft", false}), std::nullopt);
  toolkit.update(field, "vesk.text_field",
                 props::TextFieldPatch(props::TextFieldPatch::Text{"other", true}), std::nullopt);
  EXPECT_EQ(changes, 0);
  EXPECT_STREQ(gtk_editable_get_text(GTK_EDITABLE(widget(field))), "draft");
  toolkit.update(field, "vesk.text_field",
                 props::TextFieldPatch(props::TextFieldPatch::Text{"final", false}), std::nullopt);
  EXPECT_GE(changes, 1);
  EXPECT_STREQ(gtk_editable_get_text(GTK_EDITABLE(widget(field))), "final");
}

TEST_F(ControlsTest, SwitchesAndButtonsReportToTheirNode) {
  const View toggle = toolkit.realize("vesk.toggle", props::ToggleProps{.on = false}, NodeId(6));
  toolkit.update(toggle, "vesk.toggle", props::TogglePatch(props::TogglePatch::On{true}),
                 std::nullopt);
  EXPECT_TRUE(gtk_switch_get_active(GTK_SWITCH(widget(toggle))));
  EXPECT_TRUE(events.empty());
  gtk_switch_set_active(GTK_SWITCH(widget(toggle)), FALSE);
  const View button = toolkit.realize(
      "vesk.button", props::ButtonProps{.title = "Go", .selected = true}, NodeId(7));
  EXPECT_TRUE(gtk_widget_has_css_class(widget(button), "selected"));
  toolkit.update(button, "vesk.button", props::ButtonPatch(props::ButtonPatch::Selected{false}),
                 std::nullopt);
  EXPECT_FALSE(gtk_widget_has_css_class(widget(button), "selected"));
  g_signal_emit_by_name(widget(button), "clicked");
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0],
            std::make_pair(NodeId(6), vesk_spec::Event(vesk_spec::Event::Toggled{false})));
  EXPECT_EQ(events[1], std::make_pair(NodeId(7), vesk_spec::Event(vesk_spec::Event::Activated{})));
}

TEST_F(ControlsTest, AccessibilityTooltipsCursorsAndDirection) {
  const View button = toolkit.realize("vesk.button", props::ButtonProps{.title = "Tab"}, NodeId(8));
  vesk_spec::A11yProps a11y;
  a11y.role = vesk_spec::Role::Tab;
  a11y.identifier = "inbox-tab";
  toolkit.set_a11y(button, a11y);
  EXPECT_EQ(gtk_accessible_get_accessible_role(GTK_ACCESSIBLE(widget(button))),
            GTK_ACCESSIBLE_ROLE_TAB);
  EXPECT_EQ(toolkit.read_native(button).a11y_identifier, "inbox-tab");

  toolkit.set_tooltip(button, "Open the inbox");
  EXPECT_STREQ(gtk_widget_get_tooltip_text(widget(button)), "Open the inbox");
  toolkit.set_tooltip(button, "");
  EXPECT_EQ(gtk_widget_get_tooltip_text(widget(button)), nullptr);

  toolkit.set_cursor(button, vesk_spec::Cursor(vesk_spec::CursorShape::PointingHand));
  ASSERT_NE(gtk_widget_get_cursor(widget(button)), nullptr);
  EXPECT_STREQ(gdk_cursor_get_name(gtk_widget_get_cursor(widget(button))), "pointer");
  toolkit.set_cursor(button, vesk_spec::Cursor(vesk_spec::Cursor::Named{"disappearingItem"}));
  EXPECT_STREQ(gdk_cursor_get_name(gtk_widget_get_cursor(widget(button))), "none");
  toolkit.set_cursor(button, vesk_spec::Cursor());
  EXPECT_EQ(gtk_widget_get_cursor(widget(button)), nullptr);

  const View box = toolkit.realize("vesk.container", props::ContainerProps{}, NodeId(9));
  const GtkTextDirection before = gtk_widget_get_direction(widget(box));
  toolkit.set_layout_direction(box, "vesk.container", vesk_geometry::LayoutDirection::RightToLeft);
  EXPECT_EQ(gtk_widget_get_direction(widget(box)), before);
  toolkit.set_layout_direction(button, "vesk.button", vesk_geometry::LayoutDirection::RightToLeft);
  EXPECT_EQ(gtk_widget_get_direction(widget(button)), GTK_TEXT_DIR_RTL);
}

TEST_F(ControlsTest, LabelsHaveABaselineAndKindsWithoutOneHaveNone) {
  const View label = toolkit.realize("vesk.label", props::LabelProps{.text = "Inbox"}, NodeId(15));
  const auto size = toolkit.measure(label, "vesk.label", {});
  EXPECT_GT(size.width, 0);
  EXPECT_GT(size.height, 0);
  const auto baseline = toolkit.first_baseline(label, "vesk.label", size.width, size.height);
  ASSERT_TRUE(baseline.has_value());
  EXPECT_GT(*baseline, 0);
  EXPECT_LE(*baseline, size.height);
  const View divider = toolkit.realize("vesk.divider", std::any(), NodeId(16));
  EXPECT_FALSE(toolkit.first_baseline(divider, "vesk.divider", 100, 1).has_value());
}

TEST_F(ControlsTest, NativeStateNeverShowsASecureFieldsText) {
  const View secure =
      toolkit.realize("vesk.text_field", props::TextFieldProps{.text = "hunter2"}, NodeId(10));
  gtk_entry_set_visibility(GTK_ENTRY(widget(secure)), FALSE);
  const vesk_spec::NativeState secret = toolkit.read_native(secure);
  EXPECT_TRUE(secret.secure);
  EXPECT_FALSE(secret.text.has_value());
  const View empty = toolkit.realize("vesk.text_field", props::TextFieldProps{}, NodeId(11));
  EXPECT_EQ(toolkit.read_native(empty).text, "");
  const View bar = toolkit.realize(
      "vesk.progress", props::ProgressProps(props::ProgressProps::Bar{0.25}), NodeId(12));
  EXPECT_EQ(toolkit.read_native(bar).value, 0.25);
  const View spinner = toolkit.realize(
      "vesk.progress", props::ProgressProps(props::ProgressProps::Spinner{}), NodeId(13));
  EXPECT_FALSE(toolkit.read_native(spinner).value.has_value());
  EXPECT_TRUE(toolkit.read_native(spinner).indeterminate);
  const View off =
      toolkit.realize("vesk.toggle", props::ToggleProps{.on = true, .enabled = false}, NodeId(14));
  EXPECT_EQ(toolkit.read_native(off).on, true);
  EXPECT_FALSE(toolkit.read_native(off).enabled);
}

}  // namespace
}  // namespace vesk_toolkit_gtk

namespace vesk_toolkit_gtk {
namespace {

using vesk_spec::NodeId;
using vesk_spec::View;
namespace props = vesk_spec::props;

class TraitsTest : public ShownWindowTest {};

TEST_F(TraitsTest, SecureEntryKeepsTheFieldItsTextFocusAndCaret) {
  const View content = open();
  const View field =
      toolkit.realize("vesk.text_field", props::TextFieldProps{.text = "secret"}, NodeId(50));
  toolkit.insert(content, field, 0);
  toolkit.set_frame(field, {{0, 0}, {160, 30}}, std::nullopt);
  GtkWidget* entry = widget(field);
  ASSERT_TRUE(testing::pump_until([&] { return gtk_widget_get_mapped(entry); }));
  ASSERT_TRUE(gtk_widget_grab_focus(entry));
  gtk_editable_set_position(GTK_EDITABLE(entry), 3);

  vesk_spec::InputTraits traits;
  traits.secure = true;
  traits.content_type = vesk_spec::ContentType::Password;
  EXPECT_FALSE(toolkit.set_input_traits(field, traits).has_value());
  EXPECT_FALSE(toolkit.set_input_traits(field, traits).has_value());
  EXPECT_FALSE(gtk_entry_get_visibility(GTK_ENTRY(entry)));
  EXPECT_STREQ(gtk_editable_get_text(GTK_EDITABLE(entry)), "secret");
  EXPECT_TRUE(gtk_widget_has_focus(entry) || gtk_widget_is_focus(entry) ||
              gtk_widget_has_focus(gtk_widget_get_first_child(entry)));
  EXPECT_EQ(gtk_editable_get_position(GTK_EDITABLE(entry)), 3);
  EXPECT_EQ(gtk_entry_get_input_purpose(GTK_ENTRY(entry)), GTK_INPUT_PURPOSE_PASSWORD);
  const vesk_spec::NativeState state = toolkit.read_native(field);
  EXPECT_TRUE(state.secure);
  EXPECT_FALSE(state.text.has_value());

  // Plain again, read-only, and purposes by content type; completion only without one.
  traits = {};
  traits.read_only = true;
  toolkit.set_input_traits(field, traits);
  EXPECT_TRUE(gtk_entry_get_visibility(GTK_ENTRY(entry)));
  EXPECT_FALSE(gtk_editable_get_editable(GTK_EDITABLE(entry)));
  EXPECT_EQ(gtk_entry_get_input_hints(GTK_ENTRY(entry)), GTK_INPUT_HINT_WORD_COMPLETION);
  const std::pair<vesk_spec::ContentType, GtkInputPurpose> purposes[] = {
      {vesk_spec::ContentType::Email, GTK_INPUT_PURPOSE_EMAIL},
      {vesk_spec::ContentType::Url, GTK_INPUT_PURPOSE_URL},
      {vesk_spec::ContentType::Telephone, GTK_INPUT_PURPOSE_PHONE},
      {vesk_spec::ContentType::OneTimeCode, GTK_INPUT_PURPOSE_PIN},
      {vesk_spec::ContentType::Username, GTK_INPUT_PURPOSE_FREE_FORM},
  };
  for (const auto& [type, purpose] : purposes) {
    traits.content_type = type;
    toolkit.set_input_traits(field, traits);
    EXPECT_EQ(gtk_entry_get_input_purpose(GTK_ENTRY(entry)), purpose);
    EXPECT_EQ(gtk_entry_get_input_hints(GTK_ENTRY(entry)), GTK_INPUT_HINT_NONE);
  }
}

TEST_F(TraitsTest, NativeStateReadsRolesLabelsAndIconOnlyButtons) {
  const View label = toolkit.realize("vesk.label", props::LabelProps{.text = "Title"}, NodeId(1));
  EXPECT_EQ(toolkit.read_native(label).a11y_role, "Heading(0)");
  EXPECT_EQ(toolkit.read_native(label).text, "Title");
  vesk_spec::A11yProps heading;
  heading.role = vesk_spec::Role::heading(2);
  heading.label = "";
  heading.value = "three";
  toolkit.set_a11y(label, heading);
  EXPECT_TRUE(
      gtk_test_accessible_has_role(GTK_ACCESSIBLE(widget(label)), GTK_ACCESSIBLE_ROLE_HEADING));
  const vesk_spec::NativeState read = toolkit.read_native(label);
  EXPECT_EQ(read.a11y_role, "Heading(0)");
  EXPECT_EQ(read.a11y_label, "") << "an empty label is still a label";
  EXPECT_EQ(read.a11y_value, "three");

  const View bar = toolkit.realize(
      "vesk.progress", props::ProgressProps(props::ProgressProps::Bar{0.25}), NodeId(2));
  EXPECT_EQ(toolkit.read_native(bar).a11y_role, "Meter");
  const View field = toolkit.realize("vesk.text_field", props::TextFieldProps{}, NodeId(3));
  EXPECT_EQ(toolkit.read_native(field).a11y_role, "TextInput");
  const View toggle = toolkit.realize("vesk.toggle", props::ToggleProps{}, NodeId(4));
  EXPECT_EQ(toolkit.read_native(toggle).a11y_role, "Toggle");

  props::ButtonProps icon;
  icon.title = "Delete";
  icon.content = props::ButtonContent(vesk_spec::resource::VectorName("trash"));
  icon.icon_only = true;
  const View image_only = toolkit.realize("vesk.button", icon, NodeId(5));
  EXPECT_FALSE(toolkit.read_native(image_only).text.has_value());
  char* mismatch = gtk_test_accessible_check_property(GTK_ACCESSIBLE(widget(image_only)),
                                                      GTK_ACCESSIBLE_PROPERTY_LABEL, "Delete");
  EXPECT_EQ(mismatch, nullptr) << mismatch;
  g_free(mismatch);
  icon.icon_only = false;
  const View titled = toolkit.realize("vesk.button", icon, NodeId(6));
  EXPECT_EQ(toolkit.read_native(titled).text, "Delete");
}

}  // namespace
}  // namespace vesk_toolkit_gtk
