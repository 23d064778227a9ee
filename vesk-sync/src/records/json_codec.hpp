// Private to vesk_sync: the compact JSON writer every record goes through, and the reader that
// fills records straight from parser events, refusing whatever does not fit the record's shape
// while it parses (no document tree is built).
#pragma once

#include <vesk_sync/envelope.hpp>
#include <vesk_sync/genesis.hpp>
#include <vesk_sync/identity.hpp>
#include <vesk_sync/lifecycle.hpp>
#include <vesk_sync/records.hpp>
#include <vesk_sync/state.hpp>
#include <vesk_sync/wire.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vesk_sync::json {

// Thrown by the writer for text that is not UTF-8; callers turn it into invalid_wire.
struct WriteFailure {};

class Writer {
 public:
  Writer() { out_.reserve(128); }
  void raw(std::string_view text) { out_.insert(out_.end(), text.begin(), text.end()); }
  void string(std::string_view text);
  void number(std::uint64_t value);
  void key(std::string_view name) {
    string(name);
    out_.push_back(':');
  }
  void comma() { out_.push_back(','); }
  // The items as an array, each written by `each(item)`.
  template <typename Items, typename Each>
  void array(const Items& items, Each&& each) {
    raw("[");
    bool first = true;
    for (const auto& item : items) {
      if (!std::exchange(first, false)) comma();
      each(item);
    }
    raw("]");
  }
  // The bytes written; the writer is left empty.
  Bytes take() { return std::exchange(out_, Bytes()); }
  std::size_t size() const { return out_.size(); }

 private:
  Bytes out_;
};

// One scalar of the input.
struct Scalar {
  enum class Kind { null, boolean, unsigned_number, negative_number, real, string } kind;
  std::uint64_t number = 0;
  bool flag = false;
  std::string text;
};

class Container;

// Receives exactly one JSON value; every default refuses.
class Slot {
 public:
  virtual ~Slot() = default;
  virtual bool scalar(Scalar&) { return false; }
  virtual std::unique_ptr<Container> object() { return nullptr; }
  virtual std::unique_ptr<Container> array() { return nullptr; }
};

// An open object or array.
class Container {
 public:
  virtual ~Container() = default;
  // Objects only: the next member's name; false refuses it.
  virtual bool key(std::string&) { return false; }
  // The slot of the next value; nullptr refuses it.
  virtual std::unique_ptr<Slot> next() = 0;
  // At the closing bracket: false when something required is missing.
  virtual bool finish() = 0;
};

// Parses the bytes as one JSON value into `root`; false for malformed JSON or a shape refusal.
bool parse(std::span<const std::uint8_t> bytes, Slot& root);

// Slots for values.
std::unique_ptr<Slot> slot(std::uint8_t& value);
std::unique_ptr<Slot> slot(std::uint32_t& value);
std::unique_ptr<Slot> slot(std::uint64_t& value);
std::unique_ptr<Slot> slot(std::string& value);
std::unique_ptr<Slot> slot(BookmarkValue& value);
std::unique_ptr<Slot> slot(Change& value);
std::unique_ptr<Slot> slot(wire::Transaction& value);
std::unique_ptr<Slot> slot(identity::Space& value);
std::unique_ptr<Slot> slot(identity::Identity& value);
std::unique_ptr<Slot> slot(state::Head& value);
std::unique_ptr<Slot> slot(state::Candidate& value);
std::unique_ptr<Slot> slot(std::vector<state::Candidate>& value);
std::unique_ptr<Slot> slot(state::Part& value);
std::unique_ptr<Slot> slot(state::State& value);
std::unique_ptr<Slot> slot(state::Manifest& value);
std::unique_ptr<Slot> slot(genesis::Genesis& value);
std::unique_ptr<Slot> slot(envelope::Envelope& value);
// A byte string: an array of the byte values.
std::unique_ptr<Slot> slot(Bytes& value);
std::unique_ptr<Slot> slot(lifecycle::Cut& value);
std::unique_ptr<Slot> slot(lifecycle::Receipt& value);
std::unique_ptr<Slot> slot(lifecycle::Entry& value);
std::unique_ptr<Slot> slot(lifecycle::Body& value);
std::unique_ptr<Slot> slot(lifecycle::Manifest& value);
std::unique_ptr<Slot> slot(lifecycle::CheckpointPin& value);

// Writers of records (compact, members in the record's order).
void write(Writer& out, const BookmarkValue& value);
void write(Writer& out, const Change& value);
void write(Writer& out, const wire::Transaction& value);
void write(Writer& out, const identity::Space& value);
void write(Writer& out, const identity::Identity& value);
void write(Writer& out, const state::State& value);
void write(Writer& out, const state::Manifest& value);
void write(Writer& out, const genesis::Genesis& value);
void write(Writer& out, const envelope::Envelope& value);
void write(Writer& out, const lifecycle::Cut& value);
void write(Writer& out, const lifecycle::Receipt& value);
void write(Writer& out, const lifecycle::Body& value);
void write(Writer& out, const lifecycle::Manifest& value);
void write(Writer& out, const lifecycle::CheckpointPin& value);

// Writes one object member by member: the opening brace at once, the comma before every member
// but the first, and the closing brace at close().
class Fields {
 public:
  explicit Fields(Writer& out) : out_(out) { out_.raw("{"); }
  Fields(const Fields&) = delete;
  Fields& operator=(const Fields&) = delete;

  // Starts a member; the caller writes its value next.
  Writer& key(std::string_view name) {
    if (!std::exchange(first_, false)) out_.comma();
    out_.key(name);
    return out_;
  }
  Fields& text(std::string_view name, std::string_view value) {
    key(name).string(value);
    return *this;
  }
  Fields& number(std::string_view name, std::uint64_t value) {
    key(name).number(value);
    return *this;
  }
  // A member holding a record, written by its `write`.
  template <typename Record>
  Fields& record(std::string_view name, const Record& value) {
    write(key(name), value);
    return *this;
  }
  // An absent record is null.
  template <typename Record>
  Fields& record(std::string_view name, const std::optional<Record>& value) {
    Writer& out = key(name);
    if (value) {
      write(out, *value);
    } else {
      out.raw("null");
    }
    return *this;
  }
  void close() { out_.raw("}"); }

 private:
  Writer& out_;
  bool first_ = true;
};

// Writes a value with `write`; a write failure is invalid_wire.
template <typename T>
Result<Bytes> to_bytes(const T& value) {
  try {
    Writer out;
    write(out, value);
    return out.take();
  } catch (const WriteFailure&) {
    return fail(ErrorKind::invalid_wire);
  }
}

// Reads a value with `slot` (not canonical); invalid_wire on any refusal.
template <typename T>
Result<T> from_bytes(std::span<const std::uint8_t> bytes, T initial = T{}) {
  auto root = slot(initial);
  if (!parse(bytes, *root)) return fail(ErrorKind::invalid_wire);
  return initial;
}

inline std::span<const std::uint8_t> as_bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace vesk_sync::json
