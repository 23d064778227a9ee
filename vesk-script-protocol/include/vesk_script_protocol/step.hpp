// The steps of the automation protocol: one operation that a driver or a script asks the running
// application to perform or check, with its fields, its JSON forms (object tagged by "op", or an
// array of the op name and the fields by position) and the decoders and encoder of those forms.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "vesk_script_protocol/json_value.hpp"
#include "vesk_script_protocol/memory.hpp"

namespace vesk_script_protocol {

// How the application presents dialogs while driven: JSON "native" or "scripted".
enum class DialogMode { Native, Scripted };
// When a conformance run keeps screenshots: JSON "never", "on-failure" or "always".
enum class ShotPolicy { Never, OnFailure, Always };

std::string_view dialog_mode_name(DialogMode mode) noexcept;
std::string_view shot_policy_name(ShotPolicy policy) noexcept;

// A point in points, x then y; written as the two-element array [x, y].
struct Point {
  double x = 0;
  double y = 0;
  bool operator==(const Point&) const = default;
};

// A decoding failure: one single-line message; from JSON text it ends with the position.
struct DecodeError {
  std::string message;
  bool operator==(const DecodeError&) const = default;
};

class Step {
 public:
  using Text = std::string;
  using OptionalText = std::optional<std::string>;
  using OptionalNumber = std::optional<double>;
  using TextList = std::vector<std::string>;

  // The operations, in declaration order (the order of `Variant` below).
  struct IdCatalog {
    bool operator==(const IdCatalog&) const = default;
  };
  struct IdMounted {
    bool operator==(const IdMounted&) const = default;
  };
  struct WaitFor {
    Text id;
    OptionalNumber timeout_secs;
    bool operator==(const WaitFor&) const = default;
  };
  struct WaitIdle {
    bool operator==(const WaitIdle&) const = default;
  };
  struct MemoryUsage {
    std::optional<memory::MemorySize> fail_if_above;
    bool operator==(const MemoryUsage&) const = default;
  };
  struct MemoryWatch {
    std::uint64_t interval_ms = 0;
    bool operator==(const MemoryWatch&) const = default;
  };
  struct ScrollTo {
    Text id;
    OptionalText edge;
    OptionalNumber x;
    OptionalNumber y;
    bool operator==(const ScrollTo&) const = default;
  };
  struct Tap {
    Text id;
    bool if_present = false;
    std::optional<std::uint32_t> repeat;
    std::optional<Point> at;
    TextList modifiers;
    bool operator==(const Tap&) const = default;
  };
  struct Key {
    Text key;
    OptionalText id;
    TextList modifiers;
    OptionalText phase;
    bool operator==(const Key&) const = default;
  };
  struct Press {
    Text id;
    std::optional<Point> at;
    bool release = false;
    bool operator==(const Press&) const = default;
  };
  struct LongPress {
    Text id;
    std::optional<Point> at;
    bool operator==(const LongPress&) const = default;
  };
  struct DoubleTap {
    Text id;
    std::optional<Point> at;
    bool operator==(const DoubleTap&) const = default;
  };
  struct Touches {
    Text id;
    std::vector<Point> points;
    OptionalText phase;
    bool operator==(const Touches&) const = default;
  };
  struct Pointer {
    Text kind;
    bool operator==(const Pointer&) const = default;
  };
  struct Drop {
    Text id;
    TextList files;
    OptionalText text;
    std::optional<Point> at;
    OptionalText phase;
    bool operator==(const Drop&) const = default;
  };
  struct Drag {
    Text id;
    Point from;
    Point to;
    std::optional<std::uint32_t> steps;
    TextList modifiers;
    std::optional<Point> velocity;
    bool operator==(const Drag&) const = default;
  };
  struct Hover {
    Text id;
    std::optional<Point> at;
    bool leave = false;
    bool operator==(const Hover&) const = default;
  };
  struct Pan {
    Text id;
    Point by;
    std::optional<std::uint32_t> steps;
    bool operator==(const Pan&) const = default;
  };
  struct Pinch {
    Text id;
    double scale = 0;
    std::optional<std::uint32_t> steps;
    bool operator==(const Pinch&) const = default;
  };
  struct Rotate {
    Text id;
    double rotation = 0;
    std::optional<std::uint32_t> steps;
    bool operator==(const Rotate&) const = default;
  };
  struct Submit {
    Text id;
    bool operator==(const Submit&) const = default;
  };
  struct Input {
    Text id;
    OptionalText text;
    OptionalText key;
    std::optional<ArgumentMap> args;
    bool operator==(const Input&) const = default;
  };
  struct SetValue {
    Text id;
    double value = 0;
    bool operator==(const SetValue&) const = default;
  };
  struct Toggle {
    Text id;
    std::optional<bool> value;
    bool operator==(const Toggle&) const = default;
  };
  struct Activate {
    Text id;
    std::uint64_t index = 0;
    bool operator==(const Activate&) const = default;
  };
  struct Select {
    Text id;
    std::int64_t index = 0;
    bool if_present = false;
    bool operator==(const Select&) const = default;
  };
  struct Reorder {
    Text id;
    std::uint64_t from = 0;
    std::uint64_t to = 0;
    bool operator==(const Reorder&) const = default;
  };
  struct Undo {
    bool operator==(const Undo&) const = default;
  };
  struct Redo {
    bool operator==(const Redo&) const = default;
  };
  struct Expand {
    Text id;
    Text row;
    bool expanded = true;
    bool operator==(const Expand&) const = default;
  };
  struct TreeMove {
    Text id;
    Text row;
    OptionalText parent;
    std::optional<std::uint64_t> index;
    bool operator==(const TreeMove&) const = default;
  };
  struct DeleteRow {
    Text id;
    std::uint64_t row = 0;
    bool operator==(const DeleteRow&) const = default;
  };
  struct SwipeRow {
    Text id;
    std::uint64_t row = 0;
    OptionalText edge;
    std::uint64_t action = 0;
    OptionalText label;
    OptionalText key;
    bool operator==(const SwipeRow&) const = default;
  };
  struct WebEval {
    Text id;
    Text script;
    OptionalText contains;
    OptionalText text;
    OptionalNumber timeout_secs;
    bool operator==(const WebEval&) const = default;
  };
  struct ContextMenu {
    Text id;
    bool if_present = false;
    OptionalText item_id;
    OptionalText item;
    OptionalText key;
    std::optional<TextList> path;
    bool operator==(const ContextMenu&) const = default;
  };
  struct Menu {
    OptionalText id;
    OptionalText item;
    OptionalText key;
    std::optional<TextList> path;
    bool operator==(const Menu&) const = default;
  };
  struct Toolbar {
    Text item;
    OptionalText text;
    OptionalText key;
    std::optional<ArgumentMap> args;
    std::optional<bool> on;
    std::optional<std::uint64_t> index;
    bool submit = false;
    bool operator==(const Toolbar&) const = default;
  };
  struct AssertVisible {
    Text id;
    bool operator==(const AssertVisible&) const = default;
  };
  struct AssertMissing {
    Text id;
    bool operator==(const AssertMissing&) const = default;
  };
  struct AssertHidden {
    Text id;
    bool operator==(const AssertHidden&) const = default;
  };
  struct AssertText {
    Text id;
    OptionalText text;
    OptionalText key;
    std::optional<ArgumentMap> args;
    OptionalNumber timeout_secs;
    bool operator==(const AssertText&) const = default;
  };
  struct AssertValue {
    Text id;
    JsonValue value;
    bool operator==(const AssertValue&) const = default;
  };
  struct AssertFrame {
    Text id;
    OptionalNumber width;
    OptionalNumber height;
    OptionalNumber x;
    OptionalNumber y;
    OptionalText relative_to;
    OptionalNumber tolerance;
    bool operator==(const AssertFrame&) const = default;
  };
  struct AssertDisplayed {
    Text id;
    OptionalNumber opacity;
    OptionalNumber tx;
    OptionalNumber ty;
    OptionalNumber width;
    OptionalNumber height;
    OptionalText background;
    OptionalNumber tolerance;
    bool operator==(const AssertDisplayed&) const = default;
  };
  struct SamplePixel {
    Text id;
    double x = 0;
    double y = 0;
    Text color;
    std::optional<std::uint8_t> tolerance;
    bool operator==(const SamplePixel&) const = default;
  };
  struct AssertOpenedUrl {
    Text url;
    bool operator==(const AssertOpenedUrl&) const = default;
  };
  struct AssertAnnounced {
    Text text;
    bool operator==(const AssertAnnounced&) const = default;
  };
  struct AssertNative {
    Text id;
    OptionalText text;
    OptionalNumber number;
    std::optional<bool> checked;
    std::optional<bool> enabled;
    std::optional<bool> visible;
    bool operator==(const AssertNative&) const = default;
  };
  struct AssertNoPlaceholders {
    TextList allow;
    bool operator==(const AssertNoPlaceholders&) const = default;
  };
  struct CloseWindow {
    OptionalText window;
    bool operator==(const CloseWindow&) const = default;
  };
  struct Screenshot {
    Text name;
    OptionalNumber timeout_secs;  // left out of the JSON form when none
    OptionalText window;
    bool in_process = true;
    bool operator==(const Screenshot&) const = default;
  };
  struct Pause {
    double secs = 0;
    bool operator==(const Pause&) const = default;
  };
  struct DeepLink {
    Text url;
    bool operator==(const DeepLink&) const = default;
  };
  struct OpenUrl {
    Text url;
    bool operator==(const OpenUrl&) const = default;
  };
  struct Navigate {
    Text route;
    bool operator==(const Navigate&) const = default;
  };
  struct NavBack {
    bool native = false;  // left out of the JSON form when false
    bool operator==(const NavBack&) const = default;
  };
  struct AssertRoute {
    Text route;
    bool operator==(const AssertRoute&) const = default;
  };
  struct DialogMode {
    ::vesk_script_protocol::DialogMode mode = ::vesk_script_protocol::DialogMode::Native;
    bool operator==(const DialogMode&) const = default;
  };
  struct AssertNotPresented {
    bool operator==(const AssertNotPresented&) const = default;
  };
  struct AssertPresented {
    OptionalText title;
    bool operator==(const AssertPresented&) const = default;
  };
  struct Respond {
    std::optional<std::int64_t> button;
    OptionalText text;
    OptionalText path;
    bool dismiss = false;
    bool operator==(const Respond&) const = default;
  };
  struct A11yAudit {
    OptionalText id;
    bool operator==(const A11yAudit&) const = default;
  };
  // Every piece of text the window shows with its ink, its control and the window's size.
  struct LabelInks {
    bool operator==(const LabelInks&) const = default;
  };
  struct Tests {
    bool operator==(const Tests&) const = default;
  };
  struct RunTests {
    TextList filter;
    ShotPolicy shots = ShotPolicy::OnFailure;
    OptionalNumber timeout_secs;
    OptionalNumber case_timeout_secs;
    bool operator==(const RunTests&) const = default;
  };
  struct Focus {
    Text id;
    std::optional<bool> focused;
    bool operator==(const Focus&) const = default;
  };
  struct AssertFocused {
    Text id;
    std::optional<bool> focused;
    bool operator==(const AssertFocused&) const = default;
  };
  struct ExpectExit {
    OptionalNumber within;
    bool operator==(const ExpectExit&) const = default;
  };
  struct SizeClass {
    Text width;
    OptionalText height;
    bool operator==(const SizeClass&) const = default;
  };
  struct Resize {
    OptionalNumber width;
    OptionalNumber height;
    bool restore = false;
    bool operator==(const Resize&) const = default;
  };

  using Variant =
      std::variant<IdCatalog, IdMounted, WaitFor, WaitIdle, MemoryUsage, MemoryWatch, ScrollTo, Tap,
                   Key, Press, LongPress, DoubleTap, Touches, Pointer, Drop, Drag, Hover, Pan,
                   Pinch, Rotate, Submit, Input, SetValue, Toggle, Activate, Select, Reorder, Undo,
                   Redo, Expand, TreeMove, DeleteRow, SwipeRow, WebEval, ContextMenu, Menu, Toolbar,
                   AssertVisible, AssertMissing, AssertHidden, AssertText, AssertValue, AssertFrame,
                   AssertDisplayed, SamplePixel, AssertOpenedUrl, AssertAnnounced, AssertNative,
                   AssertNoPlaceholders, CloseWindow, Screenshot, Pause, DeepLink, OpenUrl,
                   Navigate, NavBack, AssertRoute, DialogMode, AssertNotPresented, AssertPresented,
                   Respond, A11yAudit, Tests, RunTests, Focus, AssertFocused, ExpectExit, SizeClass,
                   Resize, LabelInks>;
  static constexpr std::size_t kOperationCount = std::variant_size_v<Variant>;

  Step() = default;  // an "id_catalog" step
  // Copying, moving, destroying and comparing are defined once, in step.cpp: each of them
  // instantiates std::variant's per-operation code for all the operations (quadratic in their
  // number for copies and moves), which every file that copies a step would otherwise compile.
  Step(const Step& other);
  Step(Step&& other) noexcept(std::is_nothrow_move_constructible_v<Variant>);
  Step& operator=(const Step& other);
  Step& operator=(Step&& other) noexcept(std::is_nothrow_move_assignable_v<Variant>);
  ~Step();
  template <class T>
  requires std::is_constructible_v<Variant, T&&> &&
      (!std::is_same_v<std::remove_cvref_t<T>, Step>)Step(T&& operation)
      : value(std::forward<T>(operation)) {}

  // The op name of the step's operation ("tap"), a constant text.
  std::string_view op() const noexcept;
  // The element ids the step names: the string values of "id", "relative_to" and "item_id" of
  // its JSON form, in that order, then a toolbar step's "item". Repeats are kept.
  std::vector<std::string> element_references() const;

  // The op names of all operations, in declaration order.
  static std::string_view op_name(std::size_t index) noexcept;

  bool operator==(const Step& other) const;

  Variant value;
};

// Reads one step from JSON text holding exactly that value; errors end with " at line {} column
// {}".
std::expected<Step, DecodeError> decode_step_text(std::string_view json_text);
// Reads one step from a JSON value; errors carry no position.
std::expected<Step, DecodeError> decode_step_value(const JsonValue& value);
// The step's JSON object (keys in byte order). Cannot fail.
JsonValue encode_step(const Step& step);

}  // namespace vesk_script_protocol
