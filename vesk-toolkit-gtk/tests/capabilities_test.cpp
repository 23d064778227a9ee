// The capability table on a private X server: what the back end answers for what it does itself,
// composes, or leaves out, that a native answer for an extension control has a renderer behind it
// (a piece told "native" realizes the control's own kind), and that each gesture kind is answered
// from what enabling it builds.
#include <gtest/gtest.h>

#include "capabilities.hpp"
#include "extensions_internal.hpp"
#include "input_internal.hpp"
#include "vesk_spec/controls/colorpicker.hpp"
#include "vesk_spec/controls/combobox.hpp"
#include "vesk_spec/controls/datetime.hpp"
#include "vesk_spec/controls/searchfield.hpp"
#include "vesk_spec/controls/stepper.hpp"
#include "vesk_toolkit_gtk/gtk_toolkit.hpp"
#include "vesk_toolkit_gtk/testing.hpp"

namespace vesk_toolkit_gtk {
namespace {

using vesk_process::Support;
using vesk_spec::Cap;

TEST(Capabilities, AnswersSayWhatTheBackEndDoesComposesOrLeavesOut) {
  struct Row {
    Cap cap;
    Support on_x11;
    Support elsewhere;
  };
  constexpr Support N = Support::Native;
  constexpr Support E = Support::Emulated;
  constexpr Support U = Support::Unsupported;
  const Row rows[] = {
      // Nothing is done for these.
      {Cap::ContentProtection, U, U},
      {Cap::WindowTabbing, U, U},
      {Cap::WindowMaterial, U, U},
      {Cap::DockVisibility, U, U},
      {Cap::AppBadgeText, U, U},
      {Cap::AppBadgeDot, U, U},
      {Cap::ListDelete, U, U},
      {Cap::DynamicShortcuts, U, U},
      {Cap::NavTabsAdaptive, U, U},
      // The window manager moves windows from drag regions; a compositor blends transparent
      // windows.
      {Cap::DragRegion, N, N},
      {Cap::TransparentWindow, N, N},
      // Composed, or a nearby thing.
      {Cap::ShareActions, E, E},
      {Cap::Announce, E, E},
      {Cap::CoverSheet, E, E},
      {Cap::WindowAppearance, E, E},
      {Cap::Pager, E, E},
      {Cap::NavContentList, E, E},
      {Cap::ScrollZoom, E, E},
      // Through Xlib.
      {Cap::WindowPosition, N, U},
      {Cap::WindowLevel, N, U},
      {Cap::RequestAttention, N, U},
      // GTK and the desktop's own.
      {Cap::AppBadgeCount, N, N},
      {Cap::AppMenu, N, N},
      {Cap::MultiWindow, N, N},
      {Cap::Appearance, N, N},
      {Cap::NavSplit, N, N},
      {Cap::NavTabs, N, N},
      {Cap::NavRepresent, N, N},
      {Cap::NavReorder, N, N},
      {Cap::Inspector, N, N},
      {Cap::Split, N, N},
      {Cap::ListItem, N, N},
      {Cap::TextLinks, N, N},
      {Cap::TextSpellCheck, N, N},
      {Cap::ListSwipeActions, N, N},
      {Cap::ImageEncode, N, N},
      {Cap::WindowStates, N, N},
  };
  // As 0 native, 1 emulated, 2 unsupported.
  const auto level = [](Support support) { return static_cast<int>(support); };
  for (const Row& row : rows) {
    EXPECT_EQ(level(capability_of(row.cap, true)), level(row.on_x11)) << row.cap.name() << " on X11";
    EXPECT_EQ(level(capability_of(row.cap, false)), level(row.elsewhere))
        << row.cap.name() << " elsewhere";
  }
}

TEST(Capabilities, TheToolkitAnswersFromTheTableAndNativeControlsHaveRenderers) {
  ASSERT_TRUE(testing::start_gtk()) << "run through scripts/with-display";
  GtkToolkit toolkit;
  std::size_t native = 0;
  for (std::size_t position = 0; position < Cap::kCount; ++position) {
    const Cap cap = Cap::at(position);
    EXPECT_EQ(toolkit.capability(cap), capability_of(cap, true)) << cap.name();
    if (toolkit.capability(cap) == Support::Native) ++native;
  }
  EXPECT_LT(native, Cap::kCount);

  // A piece that hears "native" realizes the control's kind, which must then be one the back end
  // shows (else it shows a placeholder naming the kind).
  const std::pair<Cap, std::string_view> controls[] = {
      {Cap::SearchField, vesk_spec::controls::searchfield::kKind},
      {Cap::ComboBox, vesk_spec::controls::combobox::kKind},
      {Cap::Stepper, vesk_spec::controls::stepper::kKind},
      {Cap::DateTimePicker, vesk_spec::controls::datetime::kDatePickerKind},
      {Cap::DateTimePicker, vesk_spec::controls::datetime::kTimePickerKind},
      {Cap::ColorPicker, vesk_spec::controls::colorpicker::kKind},
      {Cap::Pager, "vesk.piece.pager"},
  };
  for (const auto& [cap, kind] : controls) {
    if (toolkit.capability(cap) != Support::Native) continue;
    EXPECT_NE(extension_renderer(kind), nullptr) << cap.name() << " answers Native, " << kind;
  }
}

// A kind answered as supported makes a view take the pointer for its node when enabled (a
// controller, or a registration the window's monitor or the view reads); a kind that builds
// nothing is unsupported, whatever the framework composes in its place.
TEST(Capabilities, EachGestureKindIsAnsweredFromWhatEnablingItBuilds) {
  ASSERT_TRUE(testing::start_gtk()) << "run through scripts/with-display";
  GtkToolkit toolkit;
  using vesk_spec::GestureKind;
  std::size_t unsupported = 0;
  for (std::uint8_t position = 0; position <= static_cast<std::uint8_t>(GestureKind::Pan);
       ++position) {
    const auto kind = static_cast<GestureKind>(position);
    const vesk_spec::NodeId node(500 + position);
    const vesk_spec::View view = toolkit.realize("vesk.container", {}, node);
    auto* widget = static_cast<GtkWidget*>(widget_of(view));
    ASSERT_NE(widget, nullptr);
    ASSERT_FALSE(input::takes_pointer(widget));
    toolkit.enable_gesture(view, node, kind);
    const Support answer = toolkit.gesture_support(kind);
    EXPECT_EQ(answer, gesture_support_of(kind)) << vesk_spec::to_string(kind);
    EXPECT_EQ(input::takes_pointer(widget), answer != Support::Unsupported)
        << vesk_spec::to_string(kind) << " answers " << static_cast<int>(answer);
    if (answer == Support::Unsupported) ++unsupported;
    toolkit.release(view);
  }
  EXPECT_EQ(toolkit.gesture_support(GestureKind::Touches), Support::Unsupported);
  EXPECT_EQ(unsupported, 1u);
}

}  // namespace
}  // namespace vesk_toolkit_gtk
