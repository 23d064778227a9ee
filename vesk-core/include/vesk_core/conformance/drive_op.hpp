// The requests a conformance case sends to the driver that runs it: one record per drive
// operation, with owned copies of the element ids, texts and routes the case passed, and the
// failure a step or check reports.
#pragma once

#include <vesk_async/task.hpp>
#include <vesk_geometry/geometry.hpp>

#include <array>
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace vesk_core::conformance {

// A failure of a step or check: one text, shown as that text.
class Fail {
 public:
  Fail() = default;
  Fail(std::string text) : text_(std::move(text)) {}  // NOLINT: made from any text
  Fail(std::string_view text) : text_(text) {}        // NOLINT
  Fail(const char* text) : text_(text) {}             // NOLINT

  const std::string& text() const { return text_; }

  friend bool operator==(const Fail&, const Fail&) = default;

 private:
  std::string text_;
};

inline const std::string& to_string(const Fail& fail) {
  return fail.text();
}

// Success, or the failure of a step.
using Outcome = std::expected<void, Fail>;
// The future of one drive request or of a case's body.
using DriveFuture = vesk_async::Task<Outcome>;

using vesk_geometry::Point;

// Expectations of the record-based assertions; every absent field is left unchecked.
struct FrameExpect {
  std::optional<double> width;
  std::optional<double> height;
  std::optional<double> x;
  std::optional<double> y;
  std::optional<double> tolerance;
  std::optional<std::string> relative_to;  // the element id the frame is measured against

  friend bool operator==(const FrameExpect&, const FrameExpect&) = default;
};

struct NativeExpect {
  std::optional<double> number;
  std::optional<std::string> text;
  std::optional<bool> checked;
  std::optional<bool> enabled;
  std::optional<bool> visible;

  friend bool operator==(const NativeExpect&, const NativeExpect&) = default;
};

struct Translation {
  double tx = 0;
  double ty = 0;

  friend bool operator==(const Translation&, const Translation&) = default;
};

struct DisplayedExpect {
  std::optional<double> opacity;
  std::optional<Translation> translation;
  std::optional<double> width;
  std::optional<double> height;
  std::optional<std::string> background;  // a colour text, such as background_text makes
  std::optional<double> tolerance;

  friend bool operator==(const DisplayedExpect&, const DisplayedExpect&) = default;
};

// The colour text of red, green and blue fractions: "#" and two lower-case hexadecimal digits per
// component, each clamped to 0...1, scaled to 255 and rounded half away from zero
// ((1.2, 0.5, -1) gives "#ff8000"). Alpha has no place in it.
std::string background_text(double red, double green, double blue);

enum class KeyPhase : unsigned char { Down, Repeat, Up };
enum class TouchPhase : unsigned char { Began, Moved, Ended, Cancelled };
enum class PointerKind : unsigned char { Touch, Mouse, Stylus };

// "down", "repeat", "up" / "began", "moved", "ended", "cancelled" / "touch", "mouse", "stylus".
std::string_view to_string(KeyPhase phase);
std::string_view to_string(TouchPhase phase);
std::string_view to_string(PointerKind kind);

// One record per request kind. Phases and kinds are carried as their static texts.
namespace op {

#define VESK_CONFORMANCE_OP_EQ_(Type) friend bool operator==(const Type&, const Type&) = default

struct Tap {
  std::string id;
  VESK_CONFORMANCE_OP_EQ_(Tap);
};
struct Input {
  std::string id;
  std::string text;
  VESK_CONFORMANCE_OP_EQ_(Input);
};
struct Toggle {
  std::string id;
  bool value = false;
  VESK_CONFORMANCE_OP_EQ_(Toggle);
};
struct SetValue {
  std::string id;
  double value = 0;
  VESK_CONFORMANCE_OP_EQ_(SetValue);
};
struct Select {
  std::string id;
  std::size_t index = 0;
  VESK_CONFORMANCE_OP_EQ_(Select);
};
struct Focus {
  std::string id;
  VESK_CONFORMANCE_OP_EQ_(Focus);
};
struct Submit {
  std::string id;
  VESK_CONFORMANCE_OP_EQ_(Submit);
};
struct Navigate {
  std::string route;
  VESK_CONFORMANCE_OP_EQ_(Navigate);
};
struct WaitIdle {
  VESK_CONFORMANCE_OP_EQ_(WaitIdle);
};
struct Pause {
  double secs = 0;
  VESK_CONFORMANCE_OP_EQ_(Pause);
};
struct Shot {
  std::string name;
  VESK_CONFORMANCE_OP_EQ_(Shot);
};
struct AssertText {
  std::string id;
  std::string text;
  VESK_CONFORMANCE_OP_EQ_(AssertText);
};
struct AssertVisible {
  std::string id;
  VESK_CONFORMANCE_OP_EQ_(AssertVisible);
};
struct AssertMissing {
  std::string id;
  VESK_CONFORMANCE_OP_EQ_(AssertMissing);
};
struct AssertHidden {
  std::string id;
  VESK_CONFORMANCE_OP_EQ_(AssertHidden);
};
struct Hover {
  std::string id;
  std::optional<Point> at;
  VESK_CONFORMANCE_OP_EQ_(Hover);
};
struct HoverLeave {
  std::string id;
  VESK_CONFORMANCE_OP_EQ_(HoverLeave);
};
struct Pan {
  std::string id;
  double dx = 0;
  double dy = 0;
  VESK_CONFORMANCE_OP_EQ_(Pan);
};
struct Pinch {
  std::string id;
  double scale = 1;
  VESK_CONFORMANCE_OP_EQ_(Pinch);
};
struct Rotate {
  std::string id;
  double rotation = 0;
  VESK_CONFORMANCE_OP_EQ_(Rotate);
};
struct Drag {
  std::string id;
  Point from;
  Point to;
  VESK_CONFORMANCE_OP_EQ_(Drag);
};
struct TapAt {
  std::string id;
  double x = 0;
  double y = 0;
  VESK_CONFORMANCE_OP_EQ_(TapAt);
};
struct Key {
  std::optional<std::string> id;
  std::string key;
  VESK_CONFORMANCE_OP_EQ_(Key);
};
struct KeyPhase {
  std::optional<std::string> id;
  std::string key;
  std::string_view phase;  // "down", "repeat" or "up"
  VESK_CONFORMANCE_OP_EQ_(KeyPhase);
};
struct Press {
  std::string id;
  bool release = false;
  VESK_CONFORMANCE_OP_EQ_(Press);
};
struct LongPress {
  std::string id;
  VESK_CONFORMANCE_OP_EQ_(LongPress);
};
struct DoubleTap {
  std::string id;
  VESK_CONFORMANCE_OP_EQ_(DoubleTap);
};
struct Touches {
  std::string id;
  std::vector<Point> points;
  std::string_view phase;  // "began", "moved", "ended" or "cancelled"
  VESK_CONFORMANCE_OP_EQ_(Touches);
};
struct Fling {
  std::string id;
  Point from;
  Point to;
  std::array<double, 2> velocity{};
  VESK_CONFORMANCE_OP_EQ_(Fling);
};
struct Pointer {
  std::string_view kind;  // "touch", "mouse" or "stylus"
  VESK_CONFORMANCE_OP_EQ_(Pointer);
};
// A text dragged over (phase "enter"), out of ("leave", empty text) or dropped on ("drop") an
// element.
struct DragEvent {
  std::string id;
  std::string text;
  std::string_view phase;
  VESK_CONFORMANCE_OP_EQ_(DragEvent);
};
struct DropFiles {
  std::string id;
  std::vector<std::string> paths;
  VESK_CONFORMANCE_OP_EQ_(DropFiles);
};
struct AssertAnnounced {
  std::string text;
  VESK_CONFORMANCE_OP_EQ_(AssertAnnounced);
};
struct AssertValue {
  std::string id;
  double value = 0;
  VESK_CONFORMANCE_OP_EQ_(AssertValue);
};
struct AssertOn {
  std::string id;
  bool on = false;
  VESK_CONFORMANCE_OP_EQ_(AssertOn);
};
struct AssertFocused {
  std::string id;
  bool focused = false;
  VESK_CONFORMANCE_OP_EQ_(AssertFocused);
};
struct AssertRoute {
  std::string route;
  VESK_CONFORMANCE_OP_EQ_(AssertRoute);
};
struct A11yAudit {
  std::optional<std::string> id;
  VESK_CONFORMANCE_OP_EQ_(A11yAudit);
};
struct AssertNative {
  std::string id;
  NativeExpect expect;
  VESK_CONFORMANCE_OP_EQ_(AssertNative);
};
struct AssertFrame {
  std::string id;
  FrameExpect expect;
  VESK_CONFORMANCE_OP_EQ_(AssertFrame);
};
struct AssertDisplayed {
  std::string id;
  DisplayedExpect expect;
  VESK_CONFORMANCE_OP_EQ_(AssertDisplayed);
};
struct SamplePixel {
  std::string id;
  double x = 0;
  double y = 0;
  std::string color;
  VESK_CONFORMANCE_OP_EQ_(SamplePixel);
};
struct AssertOpenedUrl {
  std::string url;
  VESK_CONFORMANCE_OP_EQ_(AssertOpenedUrl);
};
struct Activate {
  std::string id;
  std::size_t index = 0;
  VESK_CONFORMANCE_OP_EQ_(Activate);
};
struct Reorder {
  std::string id;
  std::size_t from = 0;
  std::size_t to = 0;
  VESK_CONFORMANCE_OP_EQ_(Reorder);
};
struct DeleteRow {
  std::string id;
  std::size_t row = 0;
  VESK_CONFORMANCE_OP_EQ_(DeleteRow);
};
struct SwipeRow {
  std::string id;
  std::size_t row = 0;
  bool leading = false;
  std::size_t action = 0;
  VESK_CONFORMANCE_OP_EQ_(SwipeRow);
};
// An empty edge reveals the element instead of scrolling to an edge.
struct ScrollTo {
  std::string id;
  std::string edge;
  VESK_CONFORMANCE_OP_EQ_(ScrollTo);
};
struct Expand {
  std::string id;
  std::string row;
  bool expanded = false;
  VESK_CONFORMANCE_OP_EQ_(Expand);
};
struct NavBack {
  VESK_CONFORMANCE_OP_EQ_(NavBack);
};
struct TreeMove {
  std::string id;
  std::string row;
  std::optional<std::string> parent;
  std::optional<std::size_t> index;  // none: no position asked for
  VESK_CONFORMANCE_OP_EQ_(TreeMove);
};
struct ContextMenu {
  std::string id;
  std::string item;
  VESK_CONFORMANCE_OP_EQ_(ContextMenu);
};
struct Menu {
  std::string item;
  VESK_CONFORMANCE_OP_EQ_(Menu);
};
struct ToolbarPress {
  std::string item;
  VESK_CONFORMANCE_OP_EQ_(ToolbarPress);
};
struct ToolbarToggle {
  std::string item;
  bool on = false;
  VESK_CONFORMANCE_OP_EQ_(ToolbarToggle);
};
struct DialogsScripted {
  bool scripted = false;
  VESK_CONFORMANCE_OP_EQ_(DialogsScripted);
};
struct AssertPresented {
  std::optional<std::string> title;
  VESK_CONFORMANCE_OP_EQ_(AssertPresented);
};
struct Respond {
  std::optional<std::size_t> button;
  VESK_CONFORMANCE_OP_EQ_(Respond);
};
struct RespondText {
  std::string text;
  VESK_CONFORMANCE_OP_EQ_(RespondText);
};

#undef VESK_CONFORMANCE_OP_EQ_

}  // namespace op

// The closed set of requests; the alternatives keep this order.
struct DriveOp
    : std::variant<op::Tap, op::Input, op::Toggle, op::SetValue, op::Select, op::Focus, op::Submit,
                   op::Navigate, op::WaitIdle, op::Pause, op::Shot, op::AssertText,
                   op::AssertVisible, op::AssertMissing, op::AssertHidden, op::Hover,
                   op::HoverLeave, op::Pan, op::Pinch, op::Rotate, op::Drag, op::TapAt, op::Key,
                   op::KeyPhase, op::Press, op::LongPress, op::DoubleTap, op::Touches, op::Fling,
                   op::Pointer, op::DragEvent, op::DropFiles, op::AssertAnnounced, op::AssertValue,
                   op::AssertOn, op::AssertFocused, op::AssertRoute, op::A11yAudit,
                   op::AssertNative, op::AssertFrame, op::AssertDisplayed, op::SamplePixel,
                   op::AssertOpenedUrl, op::Activate, op::Reorder, op::DeleteRow, op::SwipeRow,
                   op::ScrollTo, op::Expand, op::NavBack, op::TreeMove, op::ContextMenu, op::Menu,
                   op::ToolbarPress, op::ToolbarToggle, op::DialogsScripted, op::AssertPresented,
                   op::Respond, op::RespondText> {
  using variant::variant;

  // Copying, moving, destroying and comparing a request visit every alternative (copies and
  // moves instantiate code quadratic in their number), which costs every file that does it
  // inline seconds of compilation: they are defined once, in drive.cpp. Nothing assigns requests,
  // so the assignments stay defined where they are used.
  DriveOp() = default;
  DriveOp(const DriveOp& other);
  DriveOp(DriveOp&& other) noexcept(std::is_nothrow_move_constructible_v<variant>);
  DriveOp& operator=(const DriveOp& other) = default;
  DriveOp& operator=(DriveOp&& other) = default;
  ~DriveOp();

  bool operator==(const DriveOp& other) const;
};

}  // namespace vesk_core::conformance

// A request counts its alternatives as the variant it derives from does.
template <>
struct std::variant_size<vesk_core::conformance::DriveOp>
    : std::variant_size<vesk_core::conformance::DriveOp::variant> {};
template <std::size_t I>
struct std::variant_alternative<I, vesk_core::conformance::DriveOp>
    : std::variant_alternative<I, vesk_core::conformance::DriveOp::variant> {};
