// Drive operations: each builds one request and hands it to the backend; the future it answers
// holds the backend until the request is done.
#include <vesk_core/conformance/drive.hpp>

#include <vesk_log/fatal.hpp>

#include <fmt/core.h>

#include <algorithm>
#include <cmath>

#include <utility>

namespace vesk_core::conformance {

// Turns calls on a Drive into self-contained request values and passes them to one shared backend.
// The methods that return a DriveFuture copy their text arguments into an op, wrap it as a DriveOp
// and go through send, which starts the backend's run and ties the backend's lifetime to the
// returned future. Enum arguments become fixed words on the way, and some methods share one op
// type and differ only in the fields they fill. Only check stays local: it answers an Outcome
// directly and never reaches the backend.
DriveOp::DriveOp(const DriveOp& other) = default;
DriveOp::DriveOp(DriveOp&& other) noexcept(std::is_nothrow_move_constructible_v<variant>) = default;
DriveOp::~DriveOp() = default;

// Both sides are cast to the variant base so that the variant's own comparison runs: same
// alternative held, then equal values. Comparing the DriveOp objects directly would select this
// operator again and recurse without end.
bool DriveOp::operator==(const DriveOp& other) const {
  return static_cast<const variant&>(*this) == static_cast<const variant&>(other);
}

namespace {

// Keeps "no text" apart from "empty text": nullopt stays nullopt, while an engaged empty view
// becomes an engaged empty string.
std::optional<std::string> owned(std::optional<std::string_view> text) {
  if (!text) return std::nullopt;
  return std::string(*text);
}

// The backend's future, awaited inside a frame that keeps the backend alive.
DriveFuture run_holding([[maybe_unused]] std::shared_ptr<DriveBackend> backend,
                        DriveFuture future) {
  // Both parameters are taken by value, so they live in the coroutine frame until it is destroyed.
  // With a reference parameter the frame would own nothing, and the backend could go away while
  // its future is still pending.
  co_return co_await std::move(future);
}

}  // namespace

// The views returned by the to_string functions point at string literals, so ops can store them
// without a copy and without lifetime concerns.
std::string_view to_string(KeyPhase phase) {
  switch (phase) {
    case KeyPhase::Down:
      return "down";
    case KeyPhase::Repeat:
      return "repeat";
    case KeyPhase::Up:
      return "up";
  }
  // Reached only when the value matches no enumerator, for instance after a cast from an integer;
  // the result is then still a valid word.
  return "down";
}

std::string_view to_string(TouchPhase phase) {
  switch (phase) {
    case TouchPhase::Began:
      return "began";
    case TouchPhase::Moved:
      return "moved";
    case TouchPhase::Ended:
      return "ended";
    case TouchPhase::Cancelled:
      return "cancelled";
  }
  return "began";
}

// Writes three fractions as "#rrggbb" in lower-case hex, limiting each to 0..1 first. For (0.5, 0,
// 1): 0.5 * 255 = 127.5 rounds to 128, which is 80 in hex, so the text is "#8000ff". A component
// of -0.2 gives 00 and one of 3 gives ff.
std::string background_text(double red, double green, double blue) {
  const auto component = [](double fraction) {
    // A NaN component reads as 0 rather than reaching the integer conversion.
    const double clamped = fraction >= 0 ? std::min(fraction, 1.0) : 0.0;
    return static_cast<unsigned>(std::min(std::round(clamped * 255), 255.0));
  };
  return fmt::format("#{:02x}{:02x}{:02x}", component(red), component(green), component(blue));
}

std::string_view to_string(PointerKind kind) {
  switch (kind) {
    case PointerKind::Touch:
      return "touch";
    case PointerKind::Mouse:
      return "mouse";
    case PointerKind::Stylus:
      return "stylus";
  }
  return "mouse";
}

// Rejecting a null backend here is what lets send dereference backend_ without a test of its own.
Drive::Drive(std::shared_ptr<DriveBackend> backend) : backend_(std::move(backend)) {
  if (!backend_) vesk::fatal("vesk-core: a drive needs a backend");
}

// This is a plain function, not a coroutine: run is called before send returns, even if the caller
// awaits the future later or not at all. An exception thrown by run itself therefore leaves
// through send, not through the future.
DriveFuture Drive::send(DriveOp op) const {
  DriveFuture future = backend_->run(std::move(op));
  return run_holding(backend_, std::move(future));
}

using std::string;

// The id is copied into the op because the request may outlive the characters behind the caller's
// view. The other methods copy their views for the same reason.
DriveFuture Drive::tap(std::string_view id) const {
  return send(op::Tap{string(id)});
}
DriveFuture Drive::input(std::string_view id, std::string_view text) const {
  return send(op::Input{string(id), string(text)});
}
DriveFuture Drive::toggle(std::string_view id, bool value) const {
  return send(op::Toggle{string(id), value});
}
DriveFuture Drive::set_value(std::string_view id, double value) const {
  return send(op::SetValue{string(id), value});
}
// The index goes to the backend as given; no range is checked on this side, nor for the row,
// button and action indexes further down.
DriveFuture Drive::select(std::string_view id, std::size_t index) const {
  return send(op::Select{string(id), index});
}
DriveFuture Drive::focus(std::string_view id) const {
  return send(op::Focus{string(id)});
}
DriveFuture Drive::submit(std::string_view id) const {
  return send(op::Submit{string(id)});
}
DriveFuture Drive::navigate(std::string_view route) const {
  return send(op::Navigate{string(route)});
}
DriveFuture Drive::wait_idle() const {
  return send(op::WaitIdle{});
}
DriveFuture Drive::pause(double seconds) const {
  return send(op::Pause{seconds});
}
DriveFuture Drive::shot(std::string_view name) const {
  return send(op::Shot{string(name)});
}
DriveFuture Drive::assert_text(std::string_view id, std::string_view text) const {
  return send(op::AssertText{string(id), string(text)});
}
DriveFuture Drive::assert_visible(std::string_view id) const {
  return send(op::AssertVisible{string(id)});
}
DriveFuture Drive::assert_missing(std::string_view id) const {
  return send(op::AssertMissing{string(id)});
}
DriveFuture Drive::assert_hidden(std::string_view id) const {
  return send(op::AssertHidden{string(id)});
}
// An absent point is forwarded as absent, so the backend can tell "no position given" from the
// position (0, 0).
DriveFuture Drive::hover(std::string_view id, std::optional<Point> at) const {
  return send(op::Hover{string(id), at});
}
DriveFuture Drive::hover_leave(std::string_view id) const {
  return send(op::HoverLeave{string(id)});
}
DriveFuture Drive::pan(std::string_view id, double dx, double dy) const {
  return send(op::Pan{string(id), dx, dy});
}
DriveFuture Drive::pinch(std::string_view id, double scale) const {
  return send(op::Pinch{string(id), scale});
}
DriveFuture Drive::rotate(std::string_view id, double rotation) const {
  return send(op::Rotate{string(id), rotation});
}
DriveFuture Drive::drag(std::string_view id, Point from, Point to) const {
  return send(op::Drag{string(id), from, to});
}
DriveFuture Drive::tap_at(std::string_view id, double x, double y) const {
  return send(op::TapAt{string(id), x, y});
}
// The id is optional: a key sent without one carries nullopt, which differs from a key sent to an
// empty id.
DriveFuture Drive::key(std::optional<std::string_view> id, std::string_view key) const {
  return send(op::Key{owned(id), string(key)});
}
DriveFuture Drive::key_phase(std::optional<std::string_view> id, std::string_view key,
                             KeyPhase phase) const {
  // Inside the op the phase is a word rather than the enum, so KeyPhase::Repeat travels as
  // "repeat".
  return send(op::KeyPhase{owned(id), string(key), to_string(phase)});
}
DriveFuture Drive::press(std::string_view id, bool release) const {
  return send(op::Press{string(id), release});
}
DriveFuture Drive::long_press(std::string_view id) const {
  return send(op::LongPress{string(id)});
}
DriveFuture Drive::double_tap(std::string_view id) const {
  return send(op::DoubleTap{string(id)});
}
DriveFuture Drive::touches(std::string_view id, std::vector<Point> points, TouchPhase phase) const {
  return send(op::Touches{string(id), std::move(points), to_string(phase)});
}
DriveFuture Drive::fling(std::string_view id, Point from, Point to, double velocity_x,
                         double velocity_y) const {
  // The inner braces group the two velocities into a single member of the op, x before y.
  return send(op::Fling{string(id), from, to, {velocity_x, velocity_y}});
}
DriveFuture Drive::pointer(PointerKind kind) const {
  return send(op::Pointer{to_string(kind)});
}
DriveFuture Drive::drag_enter(std::string_view id, std::string_view text) const {
  // Entering, leaving and dropping text share the DragEvent op and are told apart by its last
  // field alone. A backend that matches on that word depends on these exact spellings.
  return send(op::DragEvent{string(id), string(text), "enter"});
}
DriveFuture Drive::drag_leave(std::string_view id) const {
  // Leaving carries no payload, so the text field is filled with an empty string.
  return send(op::DragEvent{string(id), string(), "leave"});
}
DriveFuture Drive::drop_text(std::string_view id, std::string_view text) const {
  return send(op::DragEvent{string(id), string(text), "drop"});
}
DriveFuture Drive::drop_files(std::string_view id, const std::vector<std::string>& paths) const {
  // The whole list is copied, so the caller may change or free its vector while the request is
  // pending.
  return send(op::DropFiles{string(id), paths});
}
DriveFuture Drive::assert_announced(std::string_view text) const {
  return send(op::AssertAnnounced{string(text)});
}
DriveFuture Drive::assert_value(std::string_view id, double value) const {
  return send(op::AssertValue{string(id), value});
}
DriveFuture Drive::assert_on(std::string_view id, bool on) const {
  return send(op::AssertOn{string(id), on});
}
DriveFuture Drive::assert_focused(std::string_view id, bool focused) const {
  return send(op::AssertFocused{string(id), focused});
}
DriveFuture Drive::assert_route(std::string_view route) const {
  return send(op::AssertRoute{string(route)});
}
DriveFuture Drive::a11y_audit(std::optional<std::string_view> id) const {
  return send(op::A11yAudit{owned(id)});
}
DriveFuture Drive::assert_native(std::string_view id, const NativeExpect& expect) const {
  return send(op::AssertNative{string(id), expect});
}
DriveFuture Drive::assert_enabled(std::string_view id, bool enabled) const {
  // A shorthand for assert_native: only the enabled field is set and the rest of the expectation
  // keeps its defaults. The backend receives the same kind of op as for a full native check.
  NativeExpect expect;
  expect.enabled = enabled;
  return send(op::AssertNative{string(id), std::move(expect)});
}
DriveFuture Drive::assert_frame(std::string_view id, const FrameExpect& expect) const {
  return send(op::AssertFrame{string(id), expect});
}
DriveFuture Drive::assert_size(std::string_view id, double width, double height) const {
  // Builds a frame expectation with just width and height set, so the request is an AssertFrame
  // like that of assert_frame, with the other fields at their defaults.
  FrameExpect expect;
  expect.width = width;
  expect.height = height;
  return send(op::AssertFrame{string(id), std::move(expect)});
}
DriveFuture Drive::assert_displayed(std::string_view id, const DisplayedExpect& expect) const {
  return send(op::AssertDisplayed{string(id), expect});
}
DriveFuture Drive::sample_pixel(std::string_view id, double x, double y,
                                std::string_view color) const {
  return send(op::SamplePixel{string(id), x, y, string(color)});
}
DriveFuture Drive::assert_opened_url(std::string_view url) const {
  return send(op::AssertOpenedUrl{string(url)});
}
DriveFuture Drive::activate(std::string_view id, std::size_t index) const {
  return send(op::Activate{string(id), index});
}
DriveFuture Drive::reorder(std::string_view id, std::size_t from, std::size_t to) const {
  return send(op::Reorder{string(id), from, to});
}
DriveFuture Drive::delete_row(std::string_view id, std::size_t row) const {
  return send(op::DeleteRow{string(id), row});
}
DriveFuture Drive::swipe_row(std::string_view id, std::size_t row, bool leading,
                             std::size_t action) const {
  return send(op::SwipeRow{string(id), row, leading, action});
}
DriveFuture Drive::scroll_to(std::string_view id, std::string_view edge) const {
  return send(op::ScrollTo{string(id), string(edge)});
}
DriveFuture Drive::reveal(std::string_view id) const {
  // Revealing reuses the ScrollTo op with an empty edge. A backend has to handle the empty edge as
  // its own case, and scroll_to called with an empty edge produces an equal request.
  return send(op::ScrollTo{string(id), string()});
}
DriveFuture Drive::expand(std::string_view id, std::string_view row, bool expanded) const {
  return send(op::Expand{string(id), string(row), expanded});
}
DriveFuture Drive::nav_back() const {
  return send(op::NavBack{});
}
DriveFuture Drive::tree_move(std::string_view id, std::string_view row,
                             std::optional<std::string_view> parent,
                             std::optional<std::size_t> index) const {
  // Parent and index are independent options: either can be absent, and an absent parent stays
  // distinct from a parent whose id is empty.
  return send(op::TreeMove{string(id), string(row), owned(parent), index});
}
DriveFuture Drive::context_menu(std::string_view id, std::string_view item) const {
  return send(op::ContextMenu{string(id), string(item)});
}
DriveFuture Drive::menu(std::string_view item) const {
  return send(op::Menu{string(item)});
}
DriveFuture Drive::toolbar_press(std::string_view item) const {
  return send(op::ToolbarPress{string(item)});
}
DriveFuture Drive::toolbar_toggle(std::string_view item, bool on) const {
  return send(op::ToolbarToggle{string(item), on});
}
DriveFuture Drive::dialogs_scripted(bool scripted) const {
  return send(op::DialogsScripted{scripted});
}
DriveFuture Drive::assert_presented(std::optional<std::string_view> title) const {
  // Without a title the op holds nullopt, not an empty title to compare with.
  return send(op::AssertPresented{owned(title)});
}
DriveFuture Drive::respond(std::optional<std::size_t> button) const {
  return send(op::Respond{button});
}
DriveFuture Drive::respond_text(std::string_view text) const {
  return send(op::RespondText{string(text)});
}

// Evaluated on the spot with no future to await. A true condition gives a successful Outcome and
// the message is unused; a false one gives an Outcome that holds a Fail built from the message.
Outcome Drive::check(bool condition, std::string_view message) const {
  if (condition) return {};
  return std::unexpected(Fail(message));
}

}  // namespace vesk_core::conformance
