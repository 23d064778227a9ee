// Reading requests and steps from JSON text. The JSON library's event parser feeds a handler
// that keeps the members of a step in text order (as held values), checks the "op" tag the
// moment it is read, decodes the step's fields when the step closes, limits nesting for every
// value (skipped ones included) and stamps each error with the line and column reached.
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "errors.hpp"
#include "held.hpp"
#include "step_codec.hpp"
#include "vesk_script_protocol/message.hpp"

namespace vesk_script_protocol {

namespace {

constexpr std::size_t kDepthLimit = 128;  // the 128th nested array or object is refused

struct Position {
  std::size_t line = 1;
  std::size_t column = 0;
};

// A byte iterator that counts lines and columns as the parser consumes the text.
class CountingIterator {
 public:
  using iterator_category = std::forward_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  CountingIterator() = default;
  CountingIterator(const char* at, Position* position) : at_(at), position_(position) {}

  reference operator*() const { return *at_; }
  CountingIterator& operator++() {
    if (*at_ == '\n') {
      ++position_->line;
      position_->column = 0;
    } else {
      ++position_->column;
    }
    ++at_;
    return *this;
  }
  CountingIterator operator++(int) {
    CountingIterator before = *this;
    ++*this;
    return before;
  }
  bool operator==(const CountingIterator& other) const { return at_ == other.at_; }

 private:
  const char* at_ = nullptr;
  Position* position_ = nullptr;
};

enum class Mode { Request, Step };

// What the next value is, decided by the container it stands in.
enum class Slot { Top, Token, StepValue, Tag, Held, Skip };

enum class Role { RequestObject, RequestArray, StepObject, StepArray, Held, Skip };

struct Frame {
  Role role;
  std::uint32_t node = HeldNode::kNone;  // held node of a step or held container
  std::size_t count = 0;                 // values met in an array
  Slot next = Slot::Skip;                // slot of the value after the last key
  std::string key;                       // last key, for a held member
};

class Handler {
 public:
  Handler(Mode mode, const Position& position) : mode_(mode), position_(position) {
    arena_.nodes.reserve(32);
  }

  // ---- events of the JSON library's parser ----
  bool null() {
    return scalar(HeldKind::Null, [](HeldNode&) {});
  }
  bool boolean(bool value) {
    return scalar(HeldKind::Boolean, [&](HeldNode& node) { node.boolean = value; });
  }
  bool number_integer(std::int64_t value) {
    return scalar(HeldKind::Signed, [&](HeldNode& node) { node.signed_value = value; });
  }
  bool number_unsigned(std::uint64_t value) {
    return scalar(HeldKind::Unsigned, [&](HeldNode& node) { node.unsigned_value = value; });
  }
  bool number_float(double value, const std::string&) {
    return scalar(HeldKind::Float, [&](HeldNode& node) { node.float_value = value; });
  }
  bool string(std::string& value) {
    return scalar(HeldKind::String, [&](HeldNode& node) { node.text = std::move(value); });
  }
  bool binary(Json::binary_t&) { return fail("unexpected binary value"); }

  bool start_object(std::size_t) { return start_container(HeldKind::Object); }
  bool start_array(std::size_t) { return start_container(HeldKind::Array); }

  bool key(std::string& key) {
    Frame& frame = frames_.back();
    switch (frame.role) {
      case Role::RequestObject:
        if (key == "token" || key == "step") {
          bool& seen = key == "token" ? token_seen_ : step_seen_;
          if (seen) return fail(errors::duplicate_field(key));
          seen = true;
          frame.next = key == "token" ? Slot::Token : Slot::StepValue;
        } else {
          frame.next = Slot::Skip;
        }
        return true;
      case Role::StepObject:
        if (key == "op") {
          if (op_seen_) return fail(errors::duplicate_field("op"));
          op_seen_ = true;
          frame.next = Slot::Tag;
          return true;
        }
        frame.next = Slot::Held;
        frame.key = std::move(key);
        return true;
      case Role::Held:
        frame.next = Slot::Held;
        frame.key = std::move(key);
        return true;
      default:
        return true;
    }
  }

  bool end_object() { return end_container(); }
  bool end_array() { return end_container(); }

  template <class Exception>
  bool parse_error(std::size_t, const std::string&, const Exception& exception) {
    if (error_) return false;
    if (top_done_) return fail("trailing characters");
    // The library's message reads "[json.exception.parse_error.101] parse error at line 1,
    // column 2: syntax error ..."; keep the part after its own position.
    std::string_view what = exception.what();
    auto colon = what.find(": ");
    if (colon != std::string_view::npos) what.remove_prefix(colon + 2);
    return fail(std::string(what));
  }

  // ---- results ----
  const std::optional<std::string>& error() const { return error_; }
  std::optional<Step>& step() { return step_; }
  std::string& token() { return token_; }

 private:
  bool fail(std::string message) {
    if (!error_) {
      error_ = fmt::format("{} at line {} column {}", message, position_.line, position_.column);
    }
    return false;
  }

  // The slot of a value that starts now, advancing the enclosing array's count.
  std::optional<Slot> slot_of_next_value() {
    if (frames_.empty()) {
      if (!top_done_) return Slot::Top;
      fail("trailing characters");
      return std::nullopt;
    }
    Frame& frame = frames_.back();
    std::size_t index = frame.count++;
    switch (frame.role) {
      case Role::RequestObject:
      case Role::StepObject:
        return frame.next;
      case Role::Held:
        return Slot::Held;
      case Role::RequestArray:
        if (index == 0) return Slot::Token;
        if (index == 1) return Slot::StepValue;
        fail("trailing characters");
        return std::nullopt;
      case Role::StepArray:
        return index == 0 ? Slot::Tag : Slot::Held;
      case Role::Skip:
        return Slot::Skip;
    }
    return Slot::Skip;
  }

  // Adds a held node under the innermost held container (or step).
  std::uint32_t add_held(HeldKind kind) {
    Frame& frame = frames_.back();
    std::uint32_t node = arena_.add(kind);
    if (frame.role == Role::StepObject || frame.role == Role::Held) {
      arena_.nodes[node].key = std::move(frame.key);
    }
    arena_.append_child(frame.node, node);
    return node;
  }

  bool check_tag(std::string_view name) {
    auto index = codec::find_op(name);
    if (!index) return fail(codec::unknown_op(name));
    op_index_ = *index;
    return true;
  }

  template <class Fill>
  bool scalar(HeldKind kind, Fill&& fill) {
    if (error_) return false;
    auto slot = slot_of_next_value();
    if (!slot) return false;
    switch (*slot) {
      case Slot::Top:
        return fail(errors::invalid_type(
            describe_scalar(kind, fill),
            mode_ == Mode::Request ? "struct Request" : "internally tagged enum Step"));
      case Slot::StepValue:
        return fail(
            errors::invalid_type(describe_scalar(kind, fill), "internally tagged enum Step"));
      case Slot::Token:
        if (kind != HeldKind::String) {
          return fail(errors::invalid_type(describe_scalar(kind, fill), "a string"));
        }
        {
          HeldNode node;
          fill(node);
          token_ = std::move(node.text);
          token_set_ = true;
        }
        return true;
      case Slot::Tag:
        if (kind != HeldKind::String) {
          return fail(errors::invalid_type(describe_scalar(kind, fill), "variant identifier"));
        } else {
          HeldNode node;
          fill(node);
          op_seen_ = true;
          return check_tag(node.text);
        }
      case Slot::Held:
        fill(arena_.nodes[add_held(kind)]);
        return true;
      case Slot::Skip:
        return true;
    }
    return true;
  }

  template <class Fill>
  static std::string describe_scalar(HeldKind kind, Fill& fill) {
    HeldNode node;
    node.kind = kind;
    fill(node);
    switch (kind) {
      case HeldKind::Null:
        return errors::describe_null();
      case HeldKind::Boolean:
        return errors::describe_boolean(node.boolean);
      case HeldKind::Unsigned:
        return errors::describe_unsigned(node.unsigned_value);
      case HeldKind::Signed:
        return errors::describe_signed(node.signed_value);
      case HeldKind::Float:
        return errors::describe_float(node.float_value);
      case HeldKind::String:
        return errors::describe_string(node.text);
      default:
        return {};
    }
  }

  bool start_container(HeldKind kind) {
    if (error_) return false;
    auto slot = slot_of_next_value();
    if (!slot) return false;
    if (frames_.size() + 1 >= kDepthLimit) return fail("recursion limit exceeded");
    const char* found = kind == HeldKind::Object ? "map" : "sequence";
    switch (*slot) {
      case Slot::Top:
        if (mode_ == Mode::Request) {
          frames_.push_back(
              Frame{kind == HeldKind::Object ? Role::RequestObject : Role::RequestArray});
          return true;
        }
        return start_step(kind);
      case Slot::StepValue:
        return start_step(kind);
      case Slot::Token:
        return fail(errors::invalid_type(found, "a string"));
      case Slot::Tag:
        return fail(errors::invalid_type(found, "variant identifier"));
      case Slot::Held: {
        std::uint32_t node = add_held(kind);
        frames_.push_back(Frame{Role::Held, node});
        return true;
      }
      case Slot::Skip:
        frames_.push_back(Frame{Role::Skip});
        return true;
    }
    return true;
  }

  bool start_step(HeldKind kind) {
    arena_.clear();
    op_seen_ = false;
    std::uint32_t node = arena_.add(kind);
    frames_.push_back(Frame{kind == HeldKind::Object ? Role::StepObject : Role::StepArray, node});
    return true;
  }

  bool end_container() {
    if (error_) return false;
    Frame frame = std::move(frames_.back());
    frames_.pop_back();
    switch (frame.role) {
      case Role::StepObject:
      case Role::StepArray: {
        if (!op_seen_) return fail(errors::missing_field("op"));
        std::string message;
        step_ = codec::decode_held(arena_, frame.node, op_index_, message);
        if (!step_) return fail(std::move(message));
        arena_.clear();
        break;
      }
      case Role::RequestObject:
        if (!token_set_) return fail(errors::missing_field("token"));
        if (!step_) return fail(errors::missing_field("step"));
        break;
      case Role::RequestArray:
        if (frame.count < 2) {
          return fail(errors::invalid_length(frame.count, "struct Request with 2 elements"));
        }
        break;
      default:
        break;
    }
    if (frames_.empty()) top_done_ = true;
    return true;
  }

  Mode mode_;
  const Position& position_;
  std::vector<Frame> frames_;
  HeldArena arena_;
  std::optional<std::string> error_;
  bool top_done_ = false;
  bool token_seen_ = false;
  bool step_seen_ = false;
  bool token_set_ = false;
  bool op_seen_ = false;
  std::size_t op_index_ = 0;
  std::string token_;
  std::optional<Step> step_;
};

bool run(std::string_view text, Handler& handler, Position& position) {
  CountingIterator first(text.data(), &position);
  CountingIterator last(text.data() + text.size(), &position);
  return Json::sax_parse(first, last, &handler, nlohmann::detail::input_format_t::json, true);
}

}  // namespace

std::expected<Step, DecodeError> decode_step_text(std::string_view json_text) {
  Position position;
  Handler handler(Mode::Step, position);
  bool ok = run(json_text, handler, position);
  if (!ok || handler.error() || !handler.step()) {
    return std::unexpected(DecodeError{handler.error().value_or(
        fmt::format("end of input at line {} column {}", position.line, position.column))});
  }
  return std::move(*handler.step());
}

std::expected<Request, DecodeError> read_request(std::string_view json_text) {
  Position position;
  Handler handler(Mode::Request, position);
  bool ok = run(json_text, handler, position);
  if (!ok || handler.error() || !handler.step()) {
    return std::unexpected(DecodeError{handler.error().value_or(
        fmt::format("end of input at line {} column {}", position.line, position.column))});
  }
  return Request{std::move(handler.token()), std::move(*handler.step())};
}

}  // namespace vesk_script_protocol
