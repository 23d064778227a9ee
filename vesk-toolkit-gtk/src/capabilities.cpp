// The capability and gesture tables of the GTK back end: one answer per capability and per
// gesture kind, from what the back end does for it.
#include "capabilities.hpp"

namespace vesk_toolkit_gtk {

using vesk_process::Support;
using vesk_spec::Cap;

Support capability_of(Cap cap, bool x11) {
  const Support on_x11 = x11 ? Support::Native : Support::Unsupported;
  switch (cap.value) {
    // GTK widgets and desktop services that do the thing itself.
    case Cap::SearchField:      // GtkSearchEntry
    case Cap::ComboBox:         // GtkComboBoxText with an entry
    case Cap::Stepper:          // GtkSpinButton
    case Cap::DateTimePicker:   // GtkCalendar in a popover, spin buttons
    case Cap::ColorPicker:      // GtkColorButton
    case Cap::DragDrop:         // GtkDragSource, GtkDropTargetAsync
    case Cap::DragExternalImport:
    case Cap::DragExternalExport:
    case Cap::DragFileReferences:  // file URIs in and out
    case Cap::ListRecycling:       // GtkListView's item factory
    case Cap::ListSwipeActions:    // touchpad and touch swipes; also in the row's context menu
    case Cap::UndoBridge:
    case Cap::EditBridge:
    case Cap::ListReorder:
    case Cap::NavReorder:
    case Cap::ListItem:
    case Cap::Tree:  // GtkTreeListModel
    case Cap::TreeMove:
    case Cap::TreeSections:
    case Cap::BaselineAlignment:
    case Cap::TextRuns:   // Pango attributes
    case Cap::TextLinks:  // label links
    case Cap::NativeSymbols:  // the icon theme's symbolic icons
    case Cap::Snapshot:
    case Cap::NavSplit:        // GtkPaned
    case Cap::NavTabs:         // GtkNotebook
    case Cap::NavRepresent:    // a host changes between columns and a stack in place
    case Cap::Appearance:
    case Cap::AppMenu:  // the menu bar, or the header bar's menu button
    case Cap::Dialogs:
    case Cap::FileDialogs:
    case Cap::FolderDialog:
    case Cap::Animation:  // flights on the frame clock
    case Cap::TextEditable:
    case Cap::TextSelectable:
    case Cap::TextSpellCheck:  // enchant, and link-grammar for English; no automatic correction
    case Cap::LabelSelection:
    case Cap::MultiWindow:
    case Cap::AppBadgeCount:  // the launcher entry's count
    case Cap::Toolbar:        // the header bar
    case Cap::ToolbarSearch:
    case Cap::Inspector:
    case Cap::Split:
    case Cap::Cursor:
    case Cap::FontList:
    case Cap::ReduceMotion:
    case Cap::ImageDecode:
    case Cap::ImageEncode:
    case Cap::ImageProperties:
    case Cap::CanvasBitmap:
    case Cap::CanvasPdf:
    case Cap::WindowStates:  // with a window manager
    case Cap::WindowFullscreen:
    case Cap::DockMenu:  // the launcher entry's quicklist
    case Cap::WindowGeometry:
    case Cap::FramelessWindow:
    case Cap::StatusItem:   // StatusNotifierItem
    case Cap::AppProgress:  // the launcher entry's progress
    case Cap::Monitors:
    case Cap::ListSections:
    case Cap::ScrollOffset:
    case Cap::ScrollPhases:
    case Cap::ListViewport:
    case Cap::ListReaderScroll:
    case Cap::ListScrollAlign:
    case Cap::Focusable:
    case Cap::KeyPhases:
    case Cap::HitSlop:  // the container widget's own hit test
    case Cap::DragRegion:         // moves through the window manager (gdk_toplevel_begin_move)
    case Cap::TransparentWindow:  // an alpha visual, blended where a compositor runs
      return Support::Native;

    // Xlib on the toplevel: window-manager hints and moves.
    case Cap::WindowPosition:
    case Cap::WindowLevel:
    case Cap::RequestAttention:
      return on_x11;

    // Composed by the back end, or a nearby thing in place of the asked one.
    case Cap::PullRefresh:         // an overshoot of the top edge, no elastic pull
    case Cap::PullRefreshGesture:  // likewise
    case Cap::Pager:               // pages shown one at a time in a container
    case Cap::DragMultipleItems:   // every item within the application, the first to others
    case Cap::NavContentList:      // a pane beside the others; a level of its own in a stack
    case Cap::Cover:               // a layer over the window's content
    case Cap::CoverSheet:          // a modal window, not attached to its parent
    case Cap::Announce:            // a hidden alert label
    case Cap::WindowAppearance:    // applies to the whole application
    case Cap::OverlayTitleBar:     // a header bar over an undecorated window's content
    case Cap::ShareActions:        // an own menu: copy the link, then the application's actions
    case Cap::ScrollSnap:          // settled on the frame clock
    case Cap::ScrollZoom:          // the content scaled by its container
      return Support::Emulated;

    // Not done on this back end.
    case Cap::DragDeferredReceipt:
    case Cap::DragFilePromises:
    case Cap::DragExternalMove:  // drags copy
    case Cap::ListDelete:
    case Cap::ListEditing:
    case Cap::Lottie:
    case Cap::NavHeader:
    case Cap::NavTabsAdaptive:  // tabs that expand into a sidebar are not made
    case Cap::StatusBarHidden:
    case Cap::AppBadgeText:    // the launcher entry shows counts only
    case Cap::AppBadgeDot:
    case Cap::ContentProtection:
    case Cap::WindowTabbing:  // grouped windows only keep their order
    case Cap::WindowMaterial:  // no blur behind windows in GTK or X11
    case Cap::DockVisibility:
    case Cap::DynamicShortcuts:
    case Cap::ScrollKeyboardDismiss:
    case Cap::PagerProgress:
      return Support::Unsupported;
  }
  return Support::Unsupported;
}

Support gesture_support_of(vesk_spec::GestureKind kind) {
  using vesk_spec::GestureKind;
  switch (kind) {
    // A GTK gesture or event controller on the view.
    case GestureKind::Tap:        // GtkGestureClick
    case GestureKind::DoubleTap:  // GtkGestureClick's press count
    case GestureKind::LongPress:  // GtkGestureLongPress
    case GestureKind::Drag:       // GtkGestureDrag, with GtkGestureSwipe for the final velocity
    case GestureKind::Pinch:      // GtkGestureZoom
    case GestureKind::Hover:      // GtkEventControllerMotion
    // Registered for the window's input monitor or the view that reports it.
    case GestureKind::Press:   // the capture-phase monitor's presses
    case GestureKind::Pan:     // sideways wheel and touchpad scrolls; a canvas's own scrolling
    case GestureKind::Rotate:  // a canvas's GtkGestureRotate
      return Support::Native;
    // Nothing is built: the framework composes touches from drags.
    case GestureKind::Touches:
      return Support::Unsupported;
  }
  return Support::Unsupported;
}

}  // namespace vesk_toolkit_gtk
