// Events from the back end: input, value changes and window notifications, each paired with
// the node it is about (the invalid node id when it is about none). Plain values that own their
// strings and lists; copies are deep, and equality goes member by member with floats compared
// as floats (so a not-a-number payload is unequal to itself).
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "vesk_geometry/geometry.hpp"
#include "vesk_spec/edit_op.hpp"
#include "vesk_spec/export.hpp"
#include "vesk_spec/image.hpp"
#include "vesk_spec/key.hpp"
#include "vesk_spec/lifecycle.hpp"
#include "vesk_spec/list_viewport.hpp"
#include "vesk_spec/pointer.hpp"
#include "vesk_spec/present.hpp"
#include "vesk_spec/toolbar.hpp"
#include "vesk_spec/window.hpp"

namespace vesk_spec {

// The phase of a scroll view's scrolling, one byte whose values the scroll container and the
// back end agree on.
enum class ScrollPhase : std::uint8_t {};

// The payloads of the event cases, numbered in declaration order. Points, sizes and rectangles
// are measured in the node's own view with y pointing down; a row is its index as the native
// list displays it.
namespace event {

// 0: a control's action runs; a scripted tap delivers this ahead of Tap.
struct Activated {
  bool operator==(const Activated&) const = default;
};
// 1: editing changes the text of a text field, text area, search field or combo box.
struct TextChanged {
  std::string text;
  bool operator==(const TextChanged&) const = default;
};
// 2: a text field or area is submitted (Return, or the end of editing with submit).
struct Submitted {
  bool operator==(const Submitted&) const = default;
};
// 3: a switch or check box changes state.
struct Toggled {
  bool on = false;
  bool operator==(const Toggled&) const = default;
};
// 4: a slider moves, or a split view's divider (its new position).
struct ValueChanged {
  double value = 0;
  bool operator==(const ValueChanged&) const = default;
};
// 5: a slider's value settles after tracking.
struct ValueCommitted {
  double value = 0;
  bool operator==(const ValueCommitted&) const = default;
};
// 6: an entry is chosen in a picker, tab view, navigation menu or single-selection list.
struct Selected {
  std::uint64_t row = 0;
  bool operator==(const Selected&) const = default;
};
// 7: a row is opened by Return or a double click.
struct RowActivated {
  std::uint64_t row = 0;
  bool operator==(const RowActivated&) const = default;
};
// 8: Undo or Redo is chosen (no node).
struct UndoRedo {
  bool redo = false;
  bool operator==(const UndoRedo&) const = default;
};
// 9: one of the edit commands Cut, Copy, Paste, Select All (no node).
struct Edit {
  EditOp op = EditOp::Cut;
  bool operator==(const Edit&) const = default;
};
// 10: the selection of a multiple-selection list changes.
struct SelectionChanged {
  std::vector<std::uint64_t> rows;
  bool operator==(const SelectionChanged&) const = default;
};
// 11: a view gains or loses keyboard focus.
struct FocusChanged {
  bool focused = false;
  bool operator==(const FocusChanged&) const = default;
};
// 12: a tap or click is recognised.
struct Tap {
  vesk_geometry::Point point;
  bool operator==(const Tap&) const = default;
};
// 13: a link inside a label is clicked.
struct LinkActivated {
  std::string link;
  bool operator==(const LinkActivated&) const = default;
};
// 14: a selectable label's selected range changes, or it is cleared.
struct TextSelectionChanged {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  bool operator==(const TextSelectionChanged&) const = default;
};
// 15: a long press is recognised.
struct LongPress {
  vesk_geometry::Point point;
  bool operator==(const LongPress&) const = default;
};
// 16: a double tap is recognised.
struct DoubleTap {
  vesk_geometry::Point point;
  bool operator==(const DoubleTap&) const = default;
};
// 17: a pointer button is pressed or released over a view.
struct Pointer {
  vesk_geometry::Point point;
  bool down = false;
  bool operator==(const Pointer&) const = default;
};
// 18: a multi-touch update.
struct Touches {
  std::vector<Touch> touches;
  bool operator==(const Touches&) const = default;
};
// 19: a drag ends with a velocity.
struct Fling {
  vesk_geometry::Point velocity;
  GestureKind kind = GestureKind::Drag;
  bool operator==(const Fling&) const = default;
};
// 20: the active pointer switches to another kind (no node).
struct PointerKindChanged {
  PointerKind kind;
  bool operator==(const PointerKindChanged&) const = default;
};
// 21: a request for a composed menu, shown at the rectangle's origin.
struct MenuRequested {
  vesk_geometry::Rect rect;
  bool operator==(const MenuRequested&) const = default;
};
// 22: a drag gesture progresses.
struct Drag {
  vesk_geometry::Point location;
  vesk_geometry::Point translation;
  GesturePhase phase = GesturePhase::Began;
  bool operator==(const Drag&) const = default;
};
// 23: a pinch gesture progresses; the scale is 1 at rest.
struct Pinch {
  double scale = 1;
  vesk_geometry::Point center;
  GesturePhase phase = GesturePhase::Began;
  bool operator==(const Pinch&) const = default;
};
// 24: a rotation gesture progresses.
struct Rotate {
  double angle = 0;
  vesk_geometry::Point center;
  GesturePhase phase = GesturePhase::Began;
  bool operator==(const Rotate&) const = default;
};
// 25: wheel or trackpad scrolling over a canvas or a container.
struct Pan {
  vesk_geometry::Point delta;
  vesk_geometry::Point location;
  GesturePhase phase = GesturePhase::Began;
  bool operator==(const Pan&) const = default;
};
// 26: hover tracking: the pointer comes into, moves within or goes out of a view.
struct Hover {
  vesk_geometry::Point point;
  GesturePhase phase = GesturePhase::Began;
  bool operator==(const Hover&) const = default;
};
// 27: a scroll view that reports offsets scrolls.
struct ScrollOffset {
  vesk_geometry::Point offset;
  bool operator==(const ScrollOffset&) const = default;
};
// 28: a scroll view's phase changes.
struct ScrollPhaseChanged {
  ScrollPhase phase{};
  bool operator==(const ScrollPhaseChanged&) const = default;
};
// 29: a scroll view's magnification changes.
struct ZoomChanged {
  double zoom = 1;
  bool operator==(const ZoomChanged&) const = default;
};
// 30: the visible rows [first, end) of a native list change.
struct ListViewport {
  std::uint64_t first = 0;
  std::uint64_t end = 0;
  std::optional<double> to_end;
  bool operator==(const ListViewport&) const = default;
};
// 31: the reader left the end of a list; viewport tracking restarts.
struct ListReset {
  bool operator==(const ListReset&) const = default;
};
// 32: a view's size changes (canvases, navigation pages).
struct Resized {
  vesk_geometry::Size size;
  bool operator==(const Resized&) const = default;
};
// 33: a back button or Escape on a sheet (false); with no node the system back command.
struct BackRequested {
  bool flag = false;
  bool operator==(const BackRequested&) const = default;
};
// 34: handled by the sidebar selector.
struct SidebarFlag {
  bool flag = false;
  bool operator==(const SidebarFlag&) const = default;
};
// 35: key down, repeat or up in a view that accepts keys, or inserted text.
struct Key {
  KeyEvent event;
  bool operator==(const Key&) const = default;
};
// 36: a window's content size changes.
struct WindowResized {
  vesk_geometry::Size size;
  bool operator==(const WindowResized&) const = default;
};
// 37: a navigation request for the window root or a navigation container.
struct RouteRequested {
  std::string route;
  bool operator==(const RouteRequested&) const = default;
};
// 38: a dialog, alert or file panel is answered.
struct PresentationAnswered {
  std::uint64_t request = 0;
  present::PresentResult result;
  bool operator==(const PresentationAnswered&) const = default;
};
// 39: an asynchronous image decode finishes.
struct ImageDecoded {
  std::uint64_t request = 0;
  std::expected<BitmapInfo, ImageError> result;
  bool operator==(const ImageDecoded&) const = default;
};
// 40: an asynchronous image encode finishes.
struct ImageEncoded {
  std::uint64_t request = 0;
  std::expected<std::vector<std::uint8_t>, ImageError> result;
  bool operator==(const ImageEncoded&) const = default;
};
// 41: an offscreen bitmap render finishes.
struct BitmapRendered {
  std::uint64_t request = 0;
  std::expected<BitmapInfo, ExportError> result;
  bool operator==(const BitmapRendered&) const = default;
};
// 42: a PDF render finishes.
struct PdfRendered {
  std::uint64_t request = 0;
  std::expected<std::vector<std::uint8_t>, ExportError> result;
  bool operator==(const PdfRendered&) const = default;
};
// 43: an extension control reports a value; `kind` is a static text such as "stepper:value".
struct Custom {
  std::string text;
  std::string_view kind;
  double value = 0;
  bool operator==(const Custom&) const = default;
};
// 44: an action id fires from a menu item, a toolbar item or the share sheet (no node).
struct MenuAction {
  std::uint64_t action = 0;
  bool operator==(const MenuAction&) const = default;
};
// 45: a toolbar control's value changes or is submitted (no node).
struct ToolbarChanged {
  std::uint64_t item = 0;
  ToolbarValue value;
  bool operator==(const ToolbarChanged&) const = default;
};
// 46: the text of the window's inline search changes.
struct SearchChanged {
  std::string text;
  bool operator==(const SearchChanged&) const = default;
};
// 47: handled by the sidebar selector.
struct SearchScope {
  std::uint64_t scope = 0;
  bool operator==(const SearchScope&) const = default;
};
// 48: nothing sends or handles it.
struct Reserved48 {
  std::uint64_t value = 0;
  bool operator==(const Reserved48&) const = default;
};
// 49: the inline search is submitted.
struct SearchSubmitted {
  std::string text;
  bool operator==(const SearchSubmitted&) const = default;
};
// 50: an application lifecycle transition (no node).
struct LifecycleChanged {
  Lifecycle lifecycle = Lifecycle::WillLaunch;
  bool operator==(const LifecycleChanged&) const = default;
};
// 51: a window is about to close.
struct WindowClosing {
  bool operator==(const WindowClosing&) const = default;
};
// 52: a window becomes or stops being the key window.
struct WindowKeyChanged {
  bool key = false;
  bool operator==(const WindowKeyChanged&) const = default;
};
// 53: a window's state becomes minimised, maximised, full screen or normal again.
struct WindowStateChanged {
  WindowState state = WindowState::Normal;
  bool operator==(const WindowStateChanged&) const = default;
};
// 54: a row of a list or the navigation menu is moved by dragging.
struct RowMoved {
  std::uint64_t from = 0;
  std::uint64_t to = 0;
  bool operator==(const RowMoved&) const = default;
};
// 55: a drop onto, or between, navigation menu rows.
struct RowDropped {
  std::optional<std::uint64_t> row;
  std::uint64_t first = 0;
  std::uint64_t second = 0;
  bool operator==(const RowDropped&) const = default;
};
// 56: a row is removed with the list's delete gesture or command.
struct RowDeleted {
  std::uint64_t row = 0;
  bool operator==(const RowDeleted&) const = default;
};
// 57: handled by the sidebar selector.
struct SidebarSignal {
  bool operator==(const SidebarSignal&) const = default;
};
// 58: the user picks one of a row's swipe actions.
struct RowSwiped {
  std::uint64_t row = 0;
  std::uint64_t action = 0;
  SwipeEdge edge = SwipeEdge::Leading;
  bool operator==(const RowSwiped&) const = default;
};
// 59: a popover closes.
struct PopoverDismissed {
  bool operator==(const PopoverDismissed&) const = default;
};
// 60: a cover (full-window sheet) is dismissed.
struct CoverDismissed {
  bool operator==(const CoverDismissed&) const = default;
};
// 61: nothing sends or handles it.
struct Reserved61 {
  std::uint8_t value = 0;
  bool operator==(const Reserved61&) const = default;
};
// 62: an outline row is expanded or collapsed.
struct Disclosure {
  std::uint64_t row = 0;
  bool expanded = false;
  bool operator==(const Disclosure&) const = default;
};
// 63: an outline row is moved by dragging, under a new parent or to a new position.
struct TreeMoved {
  std::uint64_t row = 0;
  std::optional<std::uint64_t> parent;
  std::optional<std::uint64_t> position;
  bool operator==(const TreeMoved&) const = default;
};
// 64: the selection of an outline view changes.
struct TreeSelectionChanged {
  std::vector<std::uint64_t> rows;
  bool operator==(const TreeSelectionChanged&) const = default;
};

}  // namespace event

// An event: the case's position is its number (`index()`).
struct Event
    : std::variant<
          event::Activated, event::TextChanged, event::Submitted, event::Toggled,
          event::ValueChanged, event::ValueCommitted, event::Selected, event::RowActivated,
          event::UndoRedo, event::Edit, event::SelectionChanged, event::FocusChanged, event::Tap,
          event::LinkActivated, event::TextSelectionChanged, event::LongPress, event::DoubleTap,
          event::Pointer, event::Touches, event::Fling, event::PointerKindChanged,
          event::MenuRequested, event::Drag, event::Pinch, event::Rotate, event::Pan, event::Hover,
          event::ScrollOffset, event::ScrollPhaseChanged, event::ZoomChanged, event::ListViewport,
          event::ListReset, event::Resized, event::BackRequested, event::SidebarFlag, event::Key,
          event::WindowResized, event::RouteRequested, event::PresentationAnswered,
          event::ImageDecoded, event::ImageEncoded, event::BitmapRendered, event::PdfRendered,
          event::Custom, event::MenuAction, event::ToolbarChanged, event::SearchChanged,
          event::SearchScope, event::Reserved48, event::SearchSubmitted, event::LifecycleChanged,
          event::WindowClosing, event::WindowKeyChanged, event::WindowStateChanged, event::RowMoved,
          event::RowDropped, event::RowDeleted, event::SidebarSignal, event::RowSwiped,
          event::PopoverDismissed, event::CoverDismissed, event::Reserved61, event::Disclosure,
          event::TreeMoved, event::TreeSelectionChanged> {
  using Activated = event::Activated;
  using TextChanged = event::TextChanged;
  using Submitted = event::Submitted;
  using Toggled = event::Toggled;
  using ValueChanged = event::ValueChanged;
  using ValueCommitted = event::ValueCommitted;
  using Selected = event::Selected;
  using RowActivated = event::RowActivated;
  using UndoRedo = event::UndoRedo;
  using Edit = event::Edit;
  using SelectionChanged = event::SelectionChanged;
  using FocusChanged = event::FocusChanged;
  using Tap = event::Tap;
  using LinkActivated = event::LinkActivated;
  using TextSelectionChanged = event::TextSelectionChanged;
  using LongPress = event::LongPress;
  using DoubleTap = event::DoubleTap;
  using Pointer = event::Pointer;
  using Touches = event::Touches;
  using Fling = event::Fling;
  using PointerKindChanged = event::PointerKindChanged;
  using MenuRequested = event::MenuRequested;
  using Drag = event::Drag;
  using Pinch = event::Pinch;
  using Rotate = event::Rotate;
  using Pan = event::Pan;
  using Hover = event::Hover;
  using ScrollOffset = event::ScrollOffset;
  using ScrollPhaseChanged = event::ScrollPhaseChanged;
  using ZoomChanged = event::ZoomChanged;
  using ListViewport = event::ListViewport;
  using ListReset = event::ListReset;
  using Resized = event::Resized;
  using BackRequested = event::BackRequested;
  using SidebarFlag = event::SidebarFlag;
  using Key = event::Key;
  using WindowResized = event::WindowResized;
  using RouteRequested = event::RouteRequested;
  using PresentationAnswered = event::PresentationAnswered;
  using ImageDecoded = event::ImageDecoded;
  using ImageEncoded = event::ImageEncoded;
  using BitmapRendered = event::BitmapRendered;
  using PdfRendered = event::PdfRendered;
  using Custom = event::Custom;
  using MenuAction = event::MenuAction;
  using ToolbarChanged = event::ToolbarChanged;
  using SearchChanged = event::SearchChanged;
  using SearchScope = event::SearchScope;
  using Reserved48 = event::Reserved48;
  using SearchSubmitted = event::SearchSubmitted;
  using LifecycleChanged = event::LifecycleChanged;
  using WindowClosing = event::WindowClosing;
  using WindowKeyChanged = event::WindowKeyChanged;
  using WindowStateChanged = event::WindowStateChanged;
  using RowMoved = event::RowMoved;
  using RowDropped = event::RowDropped;
  using RowDeleted = event::RowDeleted;
  using SidebarSignal = event::SidebarSignal;
  using RowSwiped = event::RowSwiped;
  using PopoverDismissed = event::PopoverDismissed;
  using CoverDismissed = event::CoverDismissed;
  using Reserved61 = event::Reserved61;
  using Disclosure = event::Disclosure;
  using TreeMoved = event::TreeMoved;
  using TreeSelectionChanged = event::TreeSelectionChanged;

  using variant::variant;

  // Copying, moving, destroying and comparing an event visit all of its cases, which costs every
  // file that does it inline seconds of compilation: they are defined once, in event.cpp.
  Event() = default;
  Event(const Event& other);
  Event(Event&& other) noexcept(std::is_nothrow_move_constructible_v<variant>);
  Event& operator=(const Event& other);
  Event& operator=(Event&& other) noexcept(std::is_nothrow_move_assignable_v<variant>);
  ~Event();

  bool operator==(const Event& other) const;
};

// The number of event cases.
inline constexpr std::size_t kEventCaseCount = 65;

}  // namespace vesk_spec
