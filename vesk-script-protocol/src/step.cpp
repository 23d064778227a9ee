// The step codec: one table of operations (op names, variant names, fields with their types,
// presence and encoder rules) drives the decoder for held values read from JSON text, the decoder
// for JSON library values and the encoder.
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <span>
#include <tuple>
#include <utility>

#include <fmt/format.h>

#include "errors.hpp"
#include "step_codec.hpp"

namespace vesk_script_protocol {

namespace {

// ---------------------------------------------------------------------------------------------
// Operation names.

struct OperationName {
  std::string_view op;
  std::string_view variant;
};

// Position links the tables: it is the operation's index in Step::Variant, in the decoder tables
// and in find_op's answer. A row has to stand at the same position as its variant alternative, or
// an op name would build another operation.
constexpr std::array<OperationName, Step::kOperationCount> kOperations{{
    {"id_catalog", "IdCatalog"},
    {"id_mounted", "IdMounted"},
    {"wait_for", "WaitFor"},
    {"wait_idle", "WaitIdle"},
    {"memory_usage", "MemoryUsage"},
    {"memory_watch", "MemoryWatch"},
    {"scroll_to", "ScrollTo"},
    {"tap", "Tap"},
    {"key", "Key"},
    {"press", "Press"},
    {"long_press", "LongPress"},
    {"double_tap", "DoubleTap"},
    {"touches", "Touches"},
    {"pointer", "Pointer"},
    {"drop", "Drop"},
    {"drag", "Drag"},
    {"hover", "Hover"},
    {"pan", "Pan"},
    {"pinch", "Pinch"},
    {"rotate", "Rotate"},
    {"submit", "Submit"},
    {"input", "Input"},
    {"set_value", "SetValue"},
    {"toggle", "Toggle"},
    {"activate", "Activate"},
    {"select", "Select"},
    {"reorder", "Reorder"},
    {"undo", "Undo"},
    {"redo", "Redo"},
    {"expand", "Expand"},
    {"tree_move", "TreeMove"},
    {"delete_row", "DeleteRow"},
    {"swipe_row", "SwipeRow"},
    {"web_eval", "WebEval"},
    {"context_menu", "ContextMenu"},
    {"menu", "Menu"},
    {"toolbar", "Toolbar"},
    {"assert_visible", "AssertVisible"},
    {"assert_missing", "AssertMissing"},
    {"assert_hidden", "AssertHidden"},
    {"assert_text", "AssertText"},
    {"assert_value", "AssertValue"},
    {"assert_frame", "AssertFrame"},
    {"assert_displayed", "AssertDisplayed"},
    {"sample_pixel", "SamplePixel"},
    {"assert_opened_url", "AssertOpenedUrl"},
    {"assert_announced", "AssertAnnounced"},
    {"assert_native", "AssertNative"},
    {"assert_no_placeholders", "AssertNoPlaceholders"},
    {"close_window", "CloseWindow"},
    {"screenshot", "Screenshot"},
    {"pause", "Pause"},
    {"deep_link", "DeepLink"},
    {"open_url", "OpenUrl"},
    {"navigate", "Navigate"},
    {"nav_back", "NavBack"},
    {"assert_route", "AssertRoute"},
    {"dialog_mode", "DialogMode"},
    {"assert_not_presented", "AssertNotPresented"},
    {"assert_presented", "AssertPresented"},
    {"respond", "Respond"},
    {"a11y_audit", "A11yAudit"},
    {"tests", "Tests"},
    {"run_tests", "RunTests"},
    {"focus", "Focus"},
    {"assert_focused", "AssertFocused"},
    {"expect_exit", "ExpectExit"},
    {"size_class", "SizeClass"},
    {"resize", "Resize"},
    {"label_inks", "LabelInks"},
}};

// Built once on first use and kept, as the text is the same for every unknown op. It follows the
// table, so a new row shows up in the message by itself.
const std::string& op_list() {
  static const std::string list = [] {
    std::string text = "one of ";
    for (std::size_t i = 0; i < kOperations.size(); ++i) {
      if (i > 0) text += ", ";
      text += fmt::format("`{}`", kOperations[i].op);
    }
    return text;
  }();
  return list;
}

// ---------------------------------------------------------------------------------------------
// Field table.

enum class Presence { Required, Default };
// Affects the encoder only. Never writes a none as null and a false as false; WhenNone and
// WhenFalse drop the member in that one case.
enum class Omit { Never, WhenNone, WhenFalse };

// One row of an operation's field table: the JSON name, where the value lives in the operation's
// struct, and the rules for reading and writing it. The member pointer carries the type, so it
// also chooses the decode and to_json overloads.
template <class S, class M>
struct Field {
  std::string_view name;
  M S::*member;
  Presence presence;
  std::string_view expected;  // overrides the type's expected text when not empty
  Omit omit;
};

// A field that must be given. It gets no omit rule: a step encoded without it could not be read
// back.
template <class S, class M>
constexpr Field<S, M> required(std::string_view name, M S::*member,
                               std::string_view expected = {}) {
  return {name, member, Presence::Required, expected, Omit::Never};
}
// A field that may be left out; the operation then keeps the value its struct starts with, since
// decode_operation begins from S value{}.
template <class S, class M>
constexpr Field<S, M> defaulted(std::string_view name, M S::*member, Omit omit = Omit::Never) {
  return {name, member, Presence::Default, {}, omit};
}

// Operations without a specialisation carry no fields.
template <class S>
struct Spec {
  // An empty table makes the field loops do nothing. Such an operation is read from its op name
  // alone, as undo and wait_idle are.
  static constexpr std::tuple<> fields{};
};

// The alias S lets a row name its members as &S::id without repeating the type. The arguments are
// variadic because the list of rows has commas of its own.
#define VESK_STEP_FIELDS(Type, ...)                              \
  template <>                                                    \
  struct Spec<Step::Type> {                                      \
    using S = Step::Type;                                        \
    static constexpr auto fields = std::make_tuple(__VA_ARGS__); \
  };

// The order of rows matters twice: it is the position of a field in the array form and the order
// in which missing fields are looked for. A row inserted before timeout_secs would change what the
// 5 means in ["wait_for", "save", 5]. interval_ms passes "u64" because unsigned 64-bit fields are
// otherwise described as usize.
VESK_STEP_FIELDS(WaitFor, required("id", &S::id), defaulted("timeout_secs", &S::timeout_secs))
VESK_STEP_FIELDS(MemoryUsage, defaulted("fail_if_above", &S::fail_if_above))
VESK_STEP_FIELDS(MemoryWatch, required("interval_ms", &S::interval_ms, "u64"))
VESK_STEP_FIELDS(ScrollTo, required("id", &S::id), defaulted("edge", &S::edge),
                 defaulted("x", &S::x), defaulted("y", &S::y))
VESK_STEP_FIELDS(Tap, required("id", &S::id), defaulted("if_present", &S::if_present),
                 defaulted("repeat", &S::repeat), defaulted("at", &S::at),
                 defaulted("modifiers", &S::modifiers))
VESK_STEP_FIELDS(Key, required("key", &S::key), defaulted("id", &S::id),
                 defaulted("modifiers", &S::modifiers), defaulted("phase", &S::phase))
VESK_STEP_FIELDS(Press, required("id", &S::id), defaulted("at", &S::at),
                 defaulted("release", &S::release))
VESK_STEP_FIELDS(LongPress, required("id", &S::id), defaulted("at", &S::at))
VESK_STEP_FIELDS(DoubleTap, required("id", &S::id), defaulted("at", &S::at))
VESK_STEP_FIELDS(Touches, required("id", &S::id), required("points", &S::points),
                 defaulted("phase", &S::phase))
VESK_STEP_FIELDS(Pointer, required("kind", &S::kind))
VESK_STEP_FIELDS(Drop, required("id", &S::id), defaulted("files", &S::files),
                 defaulted("text", &S::text), defaulted("at", &S::at),
                 defaulted("phase", &S::phase))
VESK_STEP_FIELDS(Drag, required("id", &S::id), required("from", &S::from), required("to", &S::to),
                 defaulted("steps", &S::steps), defaulted("modifiers", &S::modifiers),
                 defaulted("velocity", &S::velocity))
VESK_STEP_FIELDS(Hover, required("id", &S::id), defaulted("at", &S::at),
                 defaulted("leave", &S::leave))
VESK_STEP_FIELDS(Pan, required("id", &S::id), required("by", &S::by), defaulted("steps", &S::steps))
VESK_STEP_FIELDS(Pinch, required("id", &S::id), required("scale", &S::scale),
                 defaulted("steps", &S::steps))
VESK_STEP_FIELDS(Rotate, required("id", &S::id), required("rotation", &S::rotation),
                 defaulted("steps", &S::steps))
VESK_STEP_FIELDS(Submit, required("id", &S::id))
VESK_STEP_FIELDS(Input, required("id", &S::id), defaulted("text", &S::text),
                 defaulted("key", &S::key), defaulted("args", &S::args))
VESK_STEP_FIELDS(SetValue, required("id", &S::id), required("value", &S::value))
VESK_STEP_FIELDS(Toggle, required("id", &S::id), defaulted("value", &S::value))
VESK_STEP_FIELDS(Activate, required("id", &S::id), required("index", &S::index))
VESK_STEP_FIELDS(Select, required("id", &S::id), required("index", &S::index),
                 defaulted("if_present", &S::if_present, Omit::WhenFalse))
VESK_STEP_FIELDS(Reorder, required("id", &S::id), required("from", &S::from),
                 required("to", &S::to))
VESK_STEP_FIELDS(Expand, required("id", &S::id), required("row", &S::row),
                 defaulted("expanded", &S::expanded))
VESK_STEP_FIELDS(TreeMove, required("id", &S::id), required("row", &S::row),
                 defaulted("parent", &S::parent), defaulted("index", &S::index))
VESK_STEP_FIELDS(DeleteRow, required("id", &S::id), required("row", &S::row))
VESK_STEP_FIELDS(SwipeRow, required("id", &S::id), required("row", &S::row),
                 defaulted("edge", &S::edge), defaulted("action", &S::action),
                 defaulted("label", &S::label), defaulted("key", &S::key))
VESK_STEP_FIELDS(WebEval, required("id", &S::id), required("script", &S::script),
                 defaulted("contains", &S::contains), defaulted("text", &S::text),
                 defaulted("timeout_secs", &S::timeout_secs))
VESK_STEP_FIELDS(ContextMenu, required("id", &S::id), defaulted("if_present", &S::if_present),
                 defaulted("item_id", &S::item_id), defaulted("item", &S::item),
                 defaulted("key", &S::key), defaulted("path", &S::path))
VESK_STEP_FIELDS(Menu, defaulted("id", &S::id), defaulted("item", &S::item),
                 defaulted("key", &S::key), defaulted("path", &S::path))
VESK_STEP_FIELDS(Toolbar, required("item", &S::item), defaulted("text", &S::text),
                 defaulted("key", &S::key), defaulted("args", &S::args), defaulted("on", &S::on),
                 defaulted("index", &S::index), defaulted("submit", &S::submit))
VESK_STEP_FIELDS(AssertVisible, required("id", &S::id))
VESK_STEP_FIELDS(AssertMissing, required("id", &S::id))
VESK_STEP_FIELDS(AssertHidden, required("id", &S::id))
VESK_STEP_FIELDS(AssertText, required("id", &S::id), defaulted("text", &S::text),
                 defaulted("key", &S::key), defaulted("args", &S::args),
                 defaulted("timeout_secs", &S::timeout_secs))
VESK_STEP_FIELDS(AssertValue, required("id", &S::id), required("value", &S::value))
VESK_STEP_FIELDS(AssertFrame, required("id", &S::id), defaulted("width", &S::width),
                 defaulted("height", &S::height), defaulted("x", &S::x), defaulted("y", &S::y),
                 defaulted("relative_to", &S::relative_to), defaulted("tolerance", &S::tolerance))
VESK_STEP_FIELDS(AssertDisplayed, required("id", &S::id), defaulted("opacity", &S::opacity),
                 defaulted("tx", &S::tx), defaulted("ty", &S::ty), defaulted("width", &S::width),
                 defaulted("height", &S::height), defaulted("background", &S::background),
                 defaulted("tolerance", &S::tolerance))
VESK_STEP_FIELDS(SamplePixel, required("id", &S::id), required("x", &S::x), required("y", &S::y),
                 required("color", &S::color), defaulted("tolerance", &S::tolerance))
VESK_STEP_FIELDS(AssertOpenedUrl, required("url", &S::url))
VESK_STEP_FIELDS(AssertAnnounced, required("text", &S::text))
VESK_STEP_FIELDS(AssertNative, required("id", &S::id), defaulted("text", &S::text),
                 defaulted("number", &S::number), defaulted("checked", &S::checked),
                 defaulted("enabled", &S::enabled), defaulted("visible", &S::visible))
VESK_STEP_FIELDS(AssertNoPlaceholders, defaulted("allow", &S::allow))
VESK_STEP_FIELDS(CloseWindow, defaulted("window", &S::window))
VESK_STEP_FIELDS(Screenshot, required("name", &S::name),
                 defaulted("timeout_secs", &S::timeout_secs, Omit::WhenNone),
                 defaulted("window", &S::window), defaulted("in_process", &S::in_process))
VESK_STEP_FIELDS(Pause, required("secs", &S::secs))
VESK_STEP_FIELDS(DeepLink, required("url", &S::url))
VESK_STEP_FIELDS(OpenUrl, required("url", &S::url))
VESK_STEP_FIELDS(Navigate, required("route", &S::route))
VESK_STEP_FIELDS(NavBack, defaulted("native", &S::native, Omit::WhenFalse))
VESK_STEP_FIELDS(AssertRoute, required("route", &S::route))
VESK_STEP_FIELDS(DialogMode, required("mode", &S::mode))
VESK_STEP_FIELDS(AssertPresented, defaulted("title", &S::title))
VESK_STEP_FIELDS(Respond, defaulted("button", &S::button), defaulted("text", &S::text),
                 defaulted("path", &S::path), defaulted("dismiss", &S::dismiss))
VESK_STEP_FIELDS(A11yAudit, defaulted("id", &S::id))
VESK_STEP_FIELDS(RunTests, defaulted("filter", &S::filter), defaulted("shots", &S::shots),
                 defaulted("timeout_secs", &S::timeout_secs),
                 defaulted("case_timeout_secs", &S::case_timeout_secs))
VESK_STEP_FIELDS(Focus, required("id", &S::id), defaulted("focused", &S::focused))
VESK_STEP_FIELDS(AssertFocused, required("id", &S::id), defaulted("focused", &S::focused))
VESK_STEP_FIELDS(ExpectExit, defaulted("within", &S::within))
VESK_STEP_FIELDS(SizeClass, required("width", &S::width), defaulted("height", &S::height))
VESK_STEP_FIELDS(Resize, defaulted("width", &S::width), defaulted("height", &S::height),
                 defaulted("restore", &S::restore))

#undef VESK_STEP_FIELDS

template <class S>
constexpr std::size_t kFieldCount =
    std::tuple_size_v<std::remove_cvref_t<decltype(Spec<S>::fields)>>;

// Calls f(index, field) for the rows in table order. The index is passed as a
// std::integral_constant, so the callbacks can use its value in constant expressions such as a bit
// mask. A return inside a callback ends only that row and not the loop.
template <class Tuple, class F>
constexpr void for_each_field(const Tuple& tuple, F&& f) {
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (f(std::integral_constant<std::size_t, I>{}, std::get<I>(tuple)), ...);
  }
  (std::make_index_sequence<std::tuple_size_v<Tuple>>{});
}

// ---------------------------------------------------------------------------------------------
// Views: the two decoders read the same field types from held values and from JSON library
// values through these.

class HeldView {
 public:
  // Only points at the arena, which must outlive the view. Addressing the node by index keeps the
  // view usable if the arena's vector grows and moves its nodes.
  HeldView(const HeldArena& arena, std::uint32_t index) : arena_(&arena), index_(index) {}

  HeldKind kind() const { return node().kind; }
  bool boolean() const { return node().boolean; }
  std::uint64_t unsigned_value() const { return node().unsigned_value; }
  std::int64_t signed_value() const { return node().signed_value; }
  double float_value() const { return node().float_value; }
  std::string_view string() const { return node().text; }
  std::size_t size() const { return node().count; }

  // Calls f(view) for each element (or f(key, view) for each member) until f returns false.
  template <class F>
  bool each_element(F&& f) const {
    // Children hang in a linked list in the order they were appended; siblings need not be
    // neighbours in the arena, because the nodes of a nested value may lie between them.
    for (auto child = node().first_child; child != HeldNode::kNone;
         child = arena_->nodes[child].next_sibling) {
      if (!f(HeldView(*arena_, child))) return false;
    }
    return true;
  }
  template <class F>
  bool each_member(F&& f) const {
    // A repeated key is visited each time it occurs, which is how decode_object can see a
    // duplicate.
    for (auto child = node().first_child; child != HeldNode::kNone;
         child = arena_->nodes[child].next_sibling) {
      if (!f(std::string_view(arena_->nodes[child].key), HeldView(*arena_, child))) return false;
    }
    return true;
  }

  // Rebuilds the value as a JSON library tree, for fields that take arbitrary JSON. The casts pick
  // the library's number type, so unsigned, signed and float stay distinct.
  Json to_json() const {
    switch (kind()) {
      case HeldKind::Null:
        return Json(nullptr);
      case HeldKind::Boolean:
        return Json(boolean());
      case HeldKind::Unsigned:
        return Json(static_cast<Json::number_unsigned_t>(unsigned_value()));
      case HeldKind::Signed:
        return Json(static_cast<Json::number_integer_t>(signed_value()));
      case HeldKind::Float:
        return Json(static_cast<Json::number_float_t>(float_value()));
      case HeldKind::String:
        return Json(node().text);
      case HeldKind::Array: {
        Json result = Json::array();
        each_element([&](const HeldView& element) {
          result.push_back(element.to_json());
          return true;
        });
        return result;
      }
      case HeldKind::Object: {
        Json result = Json::object();
        each_member([&](std::string_view key, const HeldView& member) {
          result[std::string(key)] = member.to_json();  // a repeated key keeps its last value
          return true;
        });
        return result;
      }
    }
    return Json(nullptr);
  }

 private:
  const HeldNode& node() const { return arena_->nodes[index_]; }
  // A pointer and not a reference, so that views stay assignable; decode_array stores them in
  // optionals by assignment.
  const HeldArena* arena_;
  std::uint32_t index_;
};

// Gives a JSON library value the same interface as HeldView, so that one set of decode templates
// serves both. The value must outlive the view. The typed readers rely on the caller having looked
// at kind() first, since the library may throw on a mismatch.
class JsonView {
 public:
  explicit JsonView(const Json& json) : json_(&json) {}

  HeldKind kind() const {
    switch (json_->type()) {
      case Json::value_t::boolean:
        return HeldKind::Boolean;
      case Json::value_t::number_unsigned:
        return HeldKind::Unsigned;
      case Json::value_t::number_integer:
        // The library may keep a non-negative number in its signed type. Reporting it as unsigned
        // lets decode_integer and the MemorySize decoder treat 5 the same however it was stored.
        return json_->get<std::int64_t>() >= 0 ? HeldKind::Unsigned : HeldKind::Signed;
      case Json::value_t::number_float:
        return HeldKind::Float;
      case Json::value_t::string:
        return HeldKind::String;
      case Json::value_t::array:
        return HeldKind::Array;
      case Json::value_t::object:
        return HeldKind::Object;
      default:
        return HeldKind::Null;
    }
  }
  bool boolean() const { return json_->get<bool>(); }
  std::uint64_t unsigned_value() const { return json_->get<std::uint64_t>(); }
  std::int64_t signed_value() const { return json_->get<std::int64_t>(); }
  double float_value() const { return json_->get<double>(); }
  std::string_view string() const { return json_->get_ref<const std::string&>(); }
  std::size_t size() const { return json_->size(); }

  template <class F>
  bool each_element(F&& f) const {
    for (const auto& element : *json_) {
      if (!f(JsonView(element))) return false;
    }
    return true;
  }
  template <class F>
  bool each_member(F&& f) const {
    // The library's objects hold a key once and in byte order, so duplicates can't be seen here,
    // and the first error found may differ from the one for the same step in held form.
    for (auto it = json_->begin(); it != json_->end(); ++it) {
      if (!f(std::string_view(it.key()), JsonView(it.value()))) return false;
    }
    return true;
  }

  Json to_json() const { return *json_; }

 private:
  const Json* json_;
};

// ---------------------------------------------------------------------------------------------
// Field value decoding. Each returns an error message, or none on success.

using Error = std::optional<std::string>;

template <class V>
std::string describe(const V& v) {
  switch (v.kind()) {
    case HeldKind::Null:
      return errors::describe_null();
    case HeldKind::Boolean:
      return errors::describe_boolean(v.boolean());
    case HeldKind::Unsigned:
      return errors::describe_unsigned(v.unsigned_value());
    case HeldKind::Signed:
      return errors::describe_signed(v.signed_value());
    case HeldKind::Float:
      return errors::describe_float(v.float_value());
    case HeldKind::String:
      return errors::describe_string(v.string());
    case HeldKind::Array:
      return errors::describe_sequence();
    case HeldKind::Object:
      return errors::describe_map();
  }
  return {};
}

// Takes integers only: a float is refused as a wrong type even when whole, as with 1.0. An integer
// outside the range of Int is an invalid value; for u8, 255 passes while 256 and -1 fail. `out` is
// written only on success.
template <class V, class Int>
Error decode_integer(const V& v, Int& out, std::string_view expected) {
  constexpr auto max = static_cast<std::uint64_t>(std::numeric_limits<Int>::max());
  if (v.kind() == HeldKind::Unsigned) {
    std::uint64_t value = v.unsigned_value();
    if (value > max) return errors::invalid_value(errors::describe_unsigned(value), expected);
    out = static_cast<Int>(value);
    return std::nullopt;
  }
  if (v.kind() == HeldKind::Signed) {
    std::int64_t value = v.signed_value();
    // For an unsigned Int the minimum is 0, so the first test refuses negative numbers. The second
    // compares as unsigned, and only for non-negative values, because the cast would turn a
    // negative one into a huge number.
    if (value < static_cast<std::int64_t>(std::numeric_limits<Int>::min()) ||
        (value >= 0 && static_cast<std::uint64_t>(value) > max)) {
      return errors::invalid_value(errors::describe_signed(value), expected);
    }
    out = static_cast<Int>(value);
    return std::nullopt;
  }
  return errors::invalid_type(describe(v), expected);
}

template <class V>
Error decode(const V& v, std::string& out, std::string_view) {
  if (v.kind() != HeldKind::String) return errors::invalid_type(describe(v), "a string");
  out.assign(v.string());
  return std::nullopt;
}

template <class V>
Error decode(const V& v, bool& out, std::string_view) {
  if (v.kind() != HeldKind::Boolean) return errors::invalid_type(describe(v), "a boolean");
  out = v.boolean();
  return std::nullopt;
}

template <class V>
Error decode(const V& v, double& out, std::string_view) {
  // Integers are accepted too, so a coordinate may be written 3 or 3.0; beyond 2^53 the conversion
  // may round.
  switch (v.kind()) {
    case HeldKind::Unsigned:
      out = static_cast<double>(v.unsigned_value());
      return std::nullopt;
    case HeldKind::Signed:
      out = static_cast<double>(v.signed_value());
      return std::nullopt;
    case HeldKind::Float:
      out = v.float_value();
      return std::nullopt;
    default:
      return errors::invalid_type(describe(v), "f64");
  }
}

template <class V>
Error decode(const V& v, std::uint8_t& out, std::string_view) {
  return decode_integer(v, out, "u8");
}
template <class V>
Error decode(const V& v, std::uint32_t& out, std::string_view) {
  return decode_integer(v, out, "u32");
}
// The one integer type whose wording can be changed from the field table, through `expected`; the
// other integer overloads ignore it.
template <class V>
Error decode(const V& v, std::uint64_t& out, std::string_view expected) {
  return decode_integer(v, out, expected.empty() ? std::string_view("usize") : expected);
}
template <class V>
Error decode(const V& v, std::int64_t& out, std::string_view) {
  return decode_integer(v, out, "i64");
}

constexpr std::string_view kPointExpected = "an array of length 2";

template <class V>
Error decode(const V& v, Point& out, std::string_view) {
  if (v.kind() != HeldKind::Array) return errors::invalid_type(describe(v), kPointExpected);
  std::size_t index = 0;
  Error error;
  v.each_element([&](const V& element) {
    // Elements past the second are counted but not decoded, so [1, 2, "a"] reports its length of 3
    // and not a wrong type. A bad first or second element ends the walk at once and takes
    // precedence over the length.
    if (index < 2) error = decode(element, index == 0 ? out.x : out.y, {});
    ++index;
    return !error;
  });
  if (error) return error;
  if (index < 2) return errors::invalid_length(index, kPointExpected);
  if (index > 2) return errors::invalid_length(index, errors::elements_in_sequence(2));
  return std::nullopt;
}

template <class V, class T>
Error decode(const V& v, std::vector<T>& out, std::string_view) {
  if (v.kind() != HeldKind::Array) return errors::invalid_type(describe(v), "a sequence");
  out.clear();
  out.reserve(v.size());
  Error error;
  v.each_element([&](const V& element) {
    // The element is created first and decoded in place; on an error the walk stops and `out`
    // keeps the elements so far, the failed one included.
    out.emplace_back();
    error = decode(element, out.back(), {});
    return !error;
  });
  return error;
}

template <class V>
Error decode(const V& v, ArgumentMap& out, std::string_view) {
  if (v.kind() != HeldKind::Object) return errors::invalid_type(describe(v), "a map");
  out.clear();
  v.each_member([&](std::string_view key, const V& member) {
    // A repeated key keeps its last value, as HeldView::to_json does inside nested objects.
    out.insert_or_assign(std::string(key), JsonAccess::wrap(member.to_json()));
    return true;
  });
  return std::nullopt;
}

template <class V>
Error decode(const V& v, JsonValue& out, std::string_view) {
  out = JsonAccess::wrap(v.to_json());
  return std::nullopt;
}

// Reads an enum in either of two spellings: the bare name, or an object with the name as its
// single key and null or {} as the value. So "native", {"native": null} and {"native": {}} give
// the same mode. `names` has to list the names in the order of the enumerators, since the position
// is cast to E.
template <class V, class E, std::size_t N>
Error decode_enum(const V& v, E& out, const std::array<std::string_view, N>& names,
                  std::string_view expected) {
  auto lookup = [&](std::string_view name) -> Error {
    for (std::size_t i = 0; i < N; ++i) {
      if (names[i] == name) {
        out = static_cast<E>(i);
        return std::nullopt;
      }
    }
    return errors::unknown_variant(name, expected);
  };
  if (v.kind() == HeldKind::String) return lookup(v.string());
  if (v.kind() != HeldKind::Object) return errors::invalid_type(describe(v), "string or map");
  // A held object counts repeated keys, so {"native": null, "native": null} has size 2 and is
  // refused.
  if (v.size() != 1) return errors::invalid_value("map", "map with a single key");
  Error error;
  v.each_member([&](std::string_view key, const V& member) {
    error = lookup(key);
    if (!error && member.kind() != HeldKind::Null &&
        !(member.kind() == HeldKind::Object && member.size() == 0)) {
      error = errors::invalid_type(describe(member), "unit");
    }
    return false;
  });
  return error;
}

// This list and the next are searched when decoding and read by position when encoding, so their
// order must follow the enumerators of DialogMode and ShotPolicy.
constexpr std::array<std::string_view, 2> kDialogModeNames{"native", "scripted"};
constexpr std::array<std::string_view, 3> kShotPolicyNames{"never", "on-failure", "always"};

template <class V>
Error decode(const V& v, DialogMode& out, std::string_view) {
  return decode_enum(v, out, kDialogModeNames, "`native` or `scripted`");
}
template <class V>
Error decode(const V& v, ShotPolicy& out, std::string_view) {
  return decode_enum(v, out, kShotPolicyNames, "one of `never`, `on-failure`, `always`");
}

// A number is taken as a count of bytes and a text goes through memory::parse, so 1500 and "1.5kb"
// mean the same. Negative numbers, floats and the other kinds get the untagged message; only a
// text that doesn't parse gets the one about sizes.
template <class V>
Error decode(const V& v, memory::MemorySize& out, std::string_view) {
  if (v.kind() == HeldKind::Unsigned) {
    out.bytes = v.unsigned_value();
    return std::nullopt;
  }
  if (v.kind() == HeldKind::String) {
    if (auto bytes = memory::parse(v.string())) {
      out.bytes = *bytes;
      return std::nullopt;
    }
    return std::string(
        "memory size must be a non-negative whole byte count within u64, e.g. 500MB, 1G, or "
        "512MiB");
  }
  return std::string("data did not match any variant of untagged enum Input");
}

// Null means none, whatever T is. Otherwise the value is decoded as a T, with `expected` passed
// through, and stored only when that succeeds, so a bad value leaves the optional as it was.
template <class V, class T>
Error decode(const V& v, std::optional<T>& out, std::string_view expected) {
  if (v.kind() == HeldKind::Null) {
    out.reset();
    return std::nullopt;
  }
  T value{};
  if (auto error = decode(v, value, expected)) return error;
  out = std::move(value);
  return std::nullopt;
}

// ---------------------------------------------------------------------------------------------
// Whole operations.

std::string count_text(std::string_view variant, std::size_t fields) {
  return fields == 1 ? fmt::format("struct variant Step::{} with 1 element", variant)
                     : fmt::format("struct variant Step::{} with {} elements", variant, fields);
}

// Object form: members in the order given; `skip_op` passes over the tag member of a JSON value.
template <class S, class V>
Error decode_object(const V& v, bool skip_op, S& out) {
  constexpr auto& fields = Spec<S>::fields;
  // Without fields the members aren't looked at, so extra ones are accepted.
  if constexpr (kFieldCount<S> == 0) {
    return std::nullopt;
  } else {
    // One bit for each row of the field table, set once the field has been met. This allows for 32
    // rows; a larger index would make the constexpr shift below fail to compile.
    std::uint32_t seen = 0;
    Error error;
    v.each_member([&](std::string_view key, const V& member) {
      if (skip_op && key == "op") return true;
      bool matched = false;
      for_each_field(fields, [&](auto index, const auto& field) {
        // Returning here only moves on to the next row. A key that matches no row leaves `error`
        // empty, so unknown members are passed over without a message.
        if (matched || field.name != key) return;
        matched = true;
        constexpr std::uint32_t bit = 1u << decltype(index)::value;
        // Can happen only for held values, where {"id": "a", "id": "b"} still has both members.
        if (seen & bit) {
          error = errors::duplicate_field(field.name);
          return;
        }
        seen |= bit;
        error = decode(member, out.*(field.member), field.expected);
      });
      return !error;
    });
    if (error) return error;
    for_each_field(fields, [&](auto index, const auto& field) {
      constexpr std::uint32_t bit = 1u << decltype(index)::value;
      // Runs only after the given members have decoded, and !error keeps the first missing field
      // in table order.
      if (!error && !(seen & bit) && field.presence == Presence::Required) {
        error = errors::missing_field(field.name);
      }
    });
    return error;
  }
}

// Array form: fields by position; `skip_first` passes over the op name of a JSON value.
template <class S, class V>
Error decode_array(const V& v, bool skip_first, std::string_view variant, S& out) {
  constexpr auto& fields = Spec<S>::fields;
  constexpr std::size_t count = kFieldCount<S>;
  // The elements are gathered before decoding because the fields are taken in table order with a
  // compile-time index. Optionals are needed since a view can't be default-constructed.
  std::array<std::optional<V>, count> elements{};
  std::size_t given = 0;
  bool first = skip_first;
  v.each_element([&](const V& element) {
    if (first) {
      first = false;
      return true;
    }
    // Surplus elements are counted without being stored, so the array isn't overrun and the
    // message below has the real length.
    if (given < count) elements[given] = element;
    ++given;
    return true;
  });
  Error error;
  for_each_field(fields, [&](auto index, const auto& field) {
    constexpr std::size_t i = decltype(index)::value;
    if (error) return;
    // For ["touches", "pad"] `given` is 1: id takes "pad", then points is required at index 1 and
    // yields an invalid length of 1 for a variant with 3 elements. In ["tap", "ok"] the fields
    // after id are defaulted and keep their starting values.
    if (i < given) {
      error = decode(*elements[i], out.*(field.member), field.expected);
    } else if (field.presence == Presence::Required) {
      error = errors::invalid_length(i, count_text(variant, count));
    }
  });
  if (error) return error;
  // Checked last, so a wrong type among the expected elements is reported before the surplus.
  if (given > count) return errors::invalid_length(given, errors::elements_in_sequence(count));
  return std::nullopt;
}

template <class V>
using DecodeFn = Error (*)(const V&, bool, Step&);

// Decodes into a fresh S and moves it into the step only on success, so a failure leaves `out`
// unchanged. Whatever isn't an object takes the array path, so the caller has to pass an object or
// an array. `tag_inside` tells whether the op name is still among the members or elements.
template <class V, std::size_t I>
Error decode_operation(const V& v, bool tag_inside, Step& out) {
  using S = std::variant_alternative_t<I, Step::Variant>;
  S value{};
  Error error = v.kind() == HeldKind::Object
                    ? decode_object(v, tag_inside, value)
                    : decode_array(v, tag_inside, kOperations[I].variant, value);
  if (!error) out.value.template emplace<I>(std::move(value));
  return error;
}

// Makes an array with one instantiation of decode_operation for each position in the operation
// table, so that an op's index leads straight to its decoder.
template <class V>
constexpr auto make_decoders() {
  return []<std::size_t... I>(std::index_sequence<I...>) {
    return std::array<DecodeFn<V>, sizeof...(I)>{&decode_operation<V, I>...};
  }
  (std::make_index_sequence<Step::kOperationCount>{});
}

constexpr auto kHeldDecoders = make_decoders<HeldView>();
constexpr auto kJsonDecoders = make_decoders<JsonView>();

// ---------------------------------------------------------------------------------------------
// Encoding.

Json to_json(const std::string& value) {
  return Json(value);
}
Json to_json(bool value) {
  return Json(value);
}
// JSON has no form for NaN or infinity, so these become null.
Json to_json(double value) {
  return std::isfinite(value) ? Json(value) : Json(nullptr);
}
Json to_json(std::uint8_t value) {
  return Json(static_cast<std::uint64_t>(value));
}
Json to_json(std::uint32_t value) {
  return Json(static_cast<std::uint64_t>(value));
}
Json to_json(std::uint64_t value) {
  return Json(value);
}
Json to_json(std::int64_t value) {
  return Json(value);
}
Json to_json(const Point& value) {
  return Json::array({to_json(value.x), to_json(value.y)});
}
Json to_json(const JsonValue& value) {
  return JsonAccess::native(value);
}
Json to_json(DialogMode value) {
  return Json(std::string(dialog_mode_name(value)));
}
Json to_json(ShotPolicy value) {
  return Json(std::string(shot_policy_name(value)));
}
Json to_json(const memory::MemorySize& value) {
  return Json(value.bytes);
}
Json to_json(const ArgumentMap& value) {
  Json result = Json::object();
  for (const auto& [key, member] : value) result[key] = JsonAccess::native(member);
  return result;
}
template <class T>
Json to_json(const std::vector<T>& value) {
  Json result = Json::array();
  for (const auto& element : value) result.push_back(to_json(element));
  return result;
}
// None becomes null, which the optional decoder reads back as none; whether the member is written
// at all is decided in encode_fields.
template <class T>
Json to_json(const std::optional<T>& value) {
  return value ? to_json(*value) : Json(nullptr);
}

// Adds each field under its name unless its omit rule applies. An if_present of false is still
// written for a Tap but left out for a Select. encodes_key repeats these rules, so the two have to
// change together.
template <class S>
void encode_fields(const S& step, Json& out) {
  for_each_field(Spec<S>::fields, [&](auto, const auto& field) {
    const auto& member = step.*(field.member);
    // Tested at compile time because has_value exists only on optional members; for other types
    // WhenNone has no effect.
    if constexpr (requires { member.has_value(); }) {
      if (field.omit == Omit::WhenNone && !member.has_value()) return;
    }
    // Applies to plain bool members only; an optional bool holding false is written.
    if constexpr (std::is_same_v<std::remove_cvref_t<decltype(member)>, bool>) {
      if (field.omit == Omit::WhenFalse && !member) return;
    }
    out[std::string(field.name)] = to_json(member);
  });
}

}  // namespace

// -----------------------------------------------------------------------------------------------

std::string_view dialog_mode_name(DialogMode mode) noexcept {
  // The mode must be one of the enumerators, as it is used directly as the index.
  return kDialogModeNames[static_cast<std::size_t>(mode)];
}
std::string_view shot_policy_name(ShotPolicy policy) noexcept {
  return kShotPolicyNames[static_cast<std::size_t>(policy)];
}

// Copying, moving, destroying and comparing the large variant are defaulted here and not in the
// class, so their code is generated in this file.
Step::Step(const Step& other) = default;
Step::Step(Step&& other) noexcept(std::is_nothrow_move_constructible_v<Variant>) = default;
Step& Step::operator=(const Step& other) = default;
Step& Step::operator=(Step&& other) noexcept(std::is_nothrow_move_assignable_v<Variant>) = default;
Step::~Step() = default;
bool Step::operator==(const Step& other) const = default;

// An index past the table gives an empty view instead of reading beyond it.
std::string_view Step::op_name(std::size_t index) noexcept {
  return index < kOperations.size() ? kOperations[index].op : std::string_view();
}

std::string_view Step::op() const noexcept {
  return kOperations[value.index()].op;
}

// Lists the element ids the step names, in the order id, relative_to, item_id, then a toolbar's
// item. Going through the encoded form finds these fields in whichever operation has them without
// a case for each; a none is encoded as null and fails the string test. An assert_frame on "a"
// relative to "b" gives "a", "b".
std::vector<std::string> Step::element_references() const {
  std::vector<std::string> references;
  Json encoded = codec::encode_json(*this);
  for (const char* key : {"id", "relative_to", "item_id"}) {
    auto it = encoded.find(key);
    if (it != encoded.end() && it->is_string()) references.push_back(it->get<std::string>());
  }
  // Added by type, since the item of a menu or context_menu step isn't counted as a reference.
  if (const auto* toolbar = std::get_if<Toolbar>(&value)) references.push_back(toolbar->item);
  return references;
}

namespace codec {

// The position returned is the op_index that decode_held expects. The comparison is exact, so
// "tap" is found and "Tap" is not.
std::optional<std::size_t> find_op(std::string_view name) {
  for (std::size_t i = 0; i < kOperations.size(); ++i) {
    if (kOperations[i].op == name) return i;
  }
  return std::nullopt;
}

std::string unknown_op(std::string_view name) {
  return errors::unknown_variant(name, op_list());
}

// `op_index` has to be a position from find_op, since it picks the decoder directly. The false
// says that the op name is not inside the node: an array node starts with the first field. `error`
// is written only on failure.
std::optional<Step> decode_held(const HeldArena& arena, std::uint32_t node, std::size_t op_index,
                                std::string& error) {
  Step step;
  if (auto failure = kHeldDecoders[op_index](HeldView(arena, node), false, step)) {
    error = std::move(*failure);
    return std::nullopt;
  }
  return step;
}

// Finds the op name, as the member op of an object or the first element of an array, then runs
// that op's decoder over the whole value with the tag passed over. The checks go from the outside
// in: shape, presence of the tag, its type, a known name, then the fields. The first one to fail
// sets `error`.
std::optional<Step> decode_json(const Json& value, std::string& error) {
  JsonView view(value);
  const Json* tag = nullptr;
  if (value.is_object()) {
    auto it = value.find("op");
    if (it == value.end()) {
      error = errors::missing_field("op");
      return std::nullopt;
    }
    tag = &*it;
  } else if (value.is_array()) {
    if (value.empty()) {
      error = errors::missing_field("op");
      return std::nullopt;
    }
    tag = &value.front();
  } else {
    error = errors::invalid_type(describe(view), "internally tagged enum Step");
    return std::nullopt;
  }
  if (!tag->is_string()) {
    error = errors::invalid_type(describe(JsonView(*tag)), "variant identifier");
    return std::nullopt;
  }
  auto index = find_op(tag->get_ref<const std::string&>());
  if (!index) {
    error = unknown_op(tag->get_ref<const std::string&>());
    return std::nullopt;
  }
  Step step;
  if (auto failure = kJsonDecoders[*index](view, true, step)) {
    error = std::move(*failure);
    return std::nullopt;
  }
  return step;
}

// Tells whether encode_json would write `key` for this step, without building the JSON. For a
// nav_back whose native is false, "op" gives true and "native" gives false; a key that isn't in
// the operation's field table gives false.
bool encodes_key(const Step& step, std::string_view key) {
  if (key == "op") return true;
  return std::visit(
      [&](const auto& operation) {
        using S = std::remove_cvref_t<decltype(operation)>;
        bool written = false;
        for_each_field(Spec<S>::fields, [&](auto, const auto& field) {
          if (field.name != key) return;
          const auto& member = operation.*(field.member);
          written = true;
          if constexpr (requires { member.has_value(); }) {
            if (field.omit == Omit::WhenNone && !member.has_value()) written = false;
          }
          if constexpr (std::is_same_v<std::remove_cvref_t<decltype(member)>, bool>) {
            if (field.omit == Omit::WhenFalse && !member) written = false;
          }
        });
        return written;
      },
      step.value);
}

// op() goes by the variant's index, so the name belongs to the operation that is held. Members
// come out in byte order of their keys, as the JSON library sorts them, whatever order they are
// added in.
Json encode_json(const Step& step) {
  Json out = Json::object();
  out["op"] = std::string(step.op());
  std::visit([&](const auto& operation) { encode_fields(operation, out); }, step.value);
  return out;
}

}  // namespace codec

// Turns the codec's error out-parameter into a DecodeError, with the text passed on unchanged.
std::expected<Step, DecodeError> decode_step_value(const JsonValue& value) {
  std::string error;
  if (auto step = codec::decode_json(JsonAccess::native(value), error)) return std::move(*step);
  return std::unexpected(DecodeError{std::move(error)});
}

JsonValue encode_step(const Step& step) {
  return JsonAccess::wrap(codec::encode_json(step));
}

}  // namespace vesk_script_protocol
