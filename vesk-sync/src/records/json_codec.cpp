// The JSON writer and the event-driven reader of the engine's records.
#include "json_codec.hpp"

#include <nlohmann/json.hpp>

#include <fmt/format.h>

#include <charconv>
#include <limits>
#include <map>
#include <optional>
#include <utility>

namespace vesk_sync::json {

namespace {

// The length of the well-formed UTF-8 sequence at the start of `text` (1 to 4), or 0 when it is
// not one: no overlong forms, no surrogates, nothing above U+10FFFF.
std::size_t utf8_sequence(std::string_view text) {
  // The cast matters where char is signed: 0xc3 would compare as a negative number.
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return 1;
  // Also false past the end of the text, so a sequence cut short is refused and nothing beyond the
  // text is read.
  const auto tail = [&](std::size_t i, unsigned char low = 0x80, unsigned char high = 0xbf) {
    return i < text.size() && byte(i) >= low && byte(i) <= high;
  };
  // 0xc0 and 0xc1 are left out because they could only spell characters below 0x80 in two bytes.
  if (lead >= 0xc2 && lead <= 0xdf) return tail(1) ? 2 : 0;
  if (lead >= 0xe0 && lead <= 0xef) {
    // After 0xe0 a second byte below 0xa0 would be an overlong form; after 0xed one above 0x9f
    // would be a surrogate, U+D800 to U+DFFF.
    const unsigned char low = lead == 0xe0 ? 0xa0 : 0x80;
    const unsigned char high = lead == 0xed ? 0x9f : 0xbf;
    return tail(1, low, high) && tail(2) ? 3 : 0;
  }
  if (lead >= 0xf0 && lead <= 0xf4) {
    // After 0xf0 the second byte starts at 0x90 to rule out overlong forms; after 0xf4 it ends at
    // 0x8f, which is where U+10FFFF lies.
    const unsigned char low = lead == 0xf0 ? 0x90 : 0x80;
    const unsigned char high = lead == 0xf4 ? 0x8f : 0xbf;
    return tail(1, low, high) && tail(2) && tail(3) ? 4 : 0;
  }
  return 0;
}

}  // namespace

// Escapes exactly the quotation mark, the backslash and the control characters (short forms
// where JSON has them, else \u00xx in lowercase); anything that is not UTF-8 throws.
void Writer::string(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out_.push_back('"');
  std::size_t i = 0;
  while (i < text.size()) {
    // The run of characters written as they are.
    std::size_t run = i;
    while (run < text.size()) {
      const auto c = static_cast<unsigned char>(text[run]);
      if (c < 0x20 || c == '"' || c == '\\') break;
      if (c < 0x80) {
        ++run;
        continue;
      }
      const std::size_t length = utf8_sequence(text.substr(run));
      // What was written so far stays in the writer, so the output is of no use after this
      // exception.
      if (length == 0) throw WriteFailure{};
      run += length;
    }
    raw(text.substr(i, run - i));
    // The run ended with the text and not at a character to escape, so there is no text[run] to
    // read.
    if (run == text.size()) break;
    const auto c = static_cast<unsigned char>(text[run]);
    switch (c) {
      case '"':
        raw("\\\"");
        break;
      case '\\':
        raw("\\\\");
        break;
      case '\b':
        raw("\\b");
        break;
      case '\t':
        raw("\\t");
        break;
      case '\n':
        raw("\\n");
        break;
      case '\f':
        raw("\\f");
        break;
      case '\r':
        raw("\\r");
        break;
      default: {
        const char escaped[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
        raw(std::string_view(escaped, sizeof escaped));
      }
    }
    i = run + 1;
  }
  out_.push_back('"');
}

void Writer::number(std::uint64_t value) {
  // The greatest 64-bit value, 18446744073709551615, has exactly 20 digits, so to_chars always has
  // room.
  char digits[20];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  raw(std::string_view(digits, static_cast<std::size_t>(end - digits)));
}

namespace {

// Feeds parser events to the slots and containers of the record being read.
class Handler {
 public:
  explicit Handler(Slot& root) : root_(root) {}

  // Null is handed on like any other value; the slot decides. Of the slots defined here,
  // OptionalSlot is the one that takes it.
  bool null() { return scalar(Scalar{Scalar::Kind::null}); }
  bool boolean(bool value) {
    Scalar s{Scalar::Kind::boolean};
    s.flag = value;
    return scalar(std::move(s));
  }
  // The parser reports a number written with a minus sign here, "-0" included: no field of a
  // record takes one.
  bool number_integer(std::int64_t) { return scalar(Scalar{Scalar::Kind::negative_number}); }
  bool number_unsigned(std::uint64_t value) {
    Scalar s{Scalar::Kind::unsigned_number};
    s.number = value;
    return scalar(std::move(s));
  }
  // Refused by number slots, which take unsigned numbers only, so 1.0 is not read as 1.
  bool number_float(double, const std::string&) { return scalar(Scalar{Scalar::Kind::real}); }
  bool string(std::string& value) {
    Scalar s{Scalar::Kind::string};
    s.text = std::move(value);
    return scalar(std::move(s));
  }
  bool binary(nlohmann::json::binary_t&) { return false; }
  bool start_object(std::size_t) {
    // A slot that cannot be an object returns no container, and open() then stops the parse.
    return with_slot([&](Slot& slot) { return open(slot.object()); });
  }
  // Names go to the innermost open container, which remembers where the value that follows
  // belongs.
  bool key(std::string& name) { return !stack_.empty() && stack_.back()->key(name); }
  bool end_object() { return close(); }
  bool start_array(std::size_t) {
    return with_slot([&](Slot& slot) { return open(slot.array()); });
  }
  bool end_array() { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::json::exception&) {
    // Returning false ends the parse without an exception, and parse() reports the failure.
    return false;
  }

 private:
  template <typename F>
  bool with_slot(F&& f) {
    // With nothing open, the value is the root. root_used_ lets that happen once only.
    if (stack_.empty()) {
      if (root_used_) return false;
      root_used_ = true;
      return f(root_);
    }
    // The slot lives only for this call. Containers opened from it must therefore refer to the
    // record being filled, not to the slot.
    auto next = stack_.back()->next();
    return next && f(*next);
  }
  bool scalar(Scalar value) {
    // The scalar is passed as an lvalue so that a string slot can move the text out of it.
    return with_slot([&](Slot& slot) { return slot.scalar(value); });
  }
  bool open(std::unique_ptr<Container> container) {
    if (!container) return false;
    stack_.push_back(std::move(container));
    return true;
  }
  bool close() {
    if (stack_.empty()) return false;
    // finish() is asked before the container goes: it is the last chance to notice missing members
    // or elements.
    const bool ok = stack_.back()->finish();
    stack_.pop_back();
    return ok;
  }

  Slot& root_;
  bool root_used_ = false;
  // The containers open at the moment, innermost last. Its depth follows the nesting of the input.
  std::vector<std::unique_ptr<Container>> stack_;
};

template <typename T>
class NumberSlot final : public Slot {
 public:
  explicit NumberSlot(T& target) : target_(target) {}
  bool scalar(Scalar& value) override {
    if (value.kind != Scalar::Kind::unsigned_number) return false;
    // A number too large for the field is refused, not wrapped: 256 for an 8-bit field fails and
    // does not become 0.
    if (value.number > std::numeric_limits<T>::max()) return false;
    target_ = static_cast<T>(value.number);
    return true;
  }

 private:
  T& target_;
};

class StringSlot final : public Slot {
 public:
  explicit StringSlot(std::string& target) : target_(target) {}
  bool scalar(Scalar& value) override {
    if (value.kind != Scalar::Kind::string) return false;
    target_ = std::move(value.text);
    return true;
  }

 private:
  std::string& target_;
};

using SlotMaker = std::function<std::unique_ptr<Slot>()>;

struct Member {
  std::string_view name;
  // Called when the value arrives, so slots are made only for members that occur in the input.
  SlotMaker make;
  // When false, the member may be missing and the field keeps the value it had before the read.
  bool required = true;
};

// An object with a fixed set of members, each at most once.
class RecordContainer final : public Container {
 public:
  // seen_ takes its size from members_, as the parameter has been moved from by then; members_
  // must stay declared before seen_.
  explicit RecordContainer(std::vector<Member> members)
      : members_(std::move(members)), seen_(members_.size(), false) {}
  // An unknown name stops the parse, so a record cannot carry members this code does not know. The
  // order of the names is free at this stage; identity::decode enforces it later by writing the
  // record again.
  bool key(std::string& name) override {
    for (std::size_t i = 0; i < members_.size(); ++i) {
      if (members_[i].name != name) continue;
      if (seen_[i]) return false;
      seen_[i] = true;
      current_ = i;
      return true;
    }
    return false;
  }
  std::unique_ptr<Slot> next() override {
    if (!current_) return nullptr;
    auto slot = members_[*current_].make();
    // Cleared after use, so one name yields one slot.
    current_.reset();
    return slot;
  }
  bool finish() override {
    for (std::size_t i = 0; i < members_.size(); ++i) {
      if (members_[i].required && !seen_[i]) return false;
    }
    return true;
  }

 private:
  std::vector<Member> members_;
  std::vector<bool> seen_;
  std::optional<std::size_t> current_;
};

// An array holding exactly the given values in order.
class TupleContainer final : public Container {
 public:
  explicit TupleContainer(std::vector<SlotMaker> elements) : elements_(std::move(elements)) {}
  std::unique_ptr<Slot> next() override {
    // An element too many is refused here, one too few in finish().
    if (index_ >= elements_.size()) return nullptr;
    return elements_[index_++]();
  }
  bool finish() override { return index_ == elements_.size(); }

 private:
  std::vector<SlotMaker> elements_;
  std::size_t index_ = 0;
};

// A record read as an object, or also as an array of its members' values in order.
class RecordSlot final : public Slot {
 public:
  RecordSlot(std::vector<Member> members, bool positional)
      : members_(std::move(members)), positional_(positional) {}
  // Moves the members out, so a slot can open one container only. The same holds for array().
  std::unique_ptr<Container> object() override {
    return std::make_unique<RecordContainer>(std::move(members_));
  }
  // By position, every member is needed, even one that is optional in an object, because the tuple
  // must be filled completely. The writers produce objects, so identity::decode refuses this form
  // when it compares the bytes.
  std::unique_ptr<Container> array() override {
    if (!positional_) return nullptr;
    std::vector<SlotMaker> elements;
    for (auto& member : members_) elements.push_back(std::move(member.make));
    return std::make_unique<TupleContainer>(std::move(elements));
  }

 private:
  std::vector<Member> members_;
  bool positional_;
};

template <typename T>
SlotMaker maker(T& target) {
  // Captures the field by reference: the record must stay in place until the parse is over.
  return [&target] { return slot(target); };
}

// null for an absent value, else the value's own form.
template <typename T>
class OptionalSlot final : public Slot {
 public:
  explicit OptionalSlot(std::optional<T>& target) : target_(target) {}
  bool scalar(Scalar& value) override {
    if (value.kind == Scalar::Kind::null) {
      target_.reset();
      return true;
    }
    // The value is created first and then filled through its own slot. That slot is temporary, but
    // it writes into target_, which remains.
    return slot(target_.emplace())->scalar(value);
  }
  std::unique_ptr<Container> object() override { return slot(target_.emplace())->object(); }
  std::unique_ptr<Container> array() override { return slot(target_.emplace())->array(); }

 private:
  std::optional<T>& target_;
};

template <typename T>
SlotMaker optional_maker(std::optional<T>& target) {
  // Needed besides maker() because null has to be told apart from a value before the inner slot is
  // chosen.
  return [&target] { return std::make_unique<OptionalSlot<T>>(target); };
}

template <typename T>
class ListContainer final : public Container {
 public:
  explicit ListContainer(std::vector<T>& target) : target_(target) {}
  // Growing the vector may move earlier elements. That does no harm, as an element is completely
  // read before the next one starts and no slot or container refers to it any more.
  std::unique_ptr<Slot> next() override { return slot(target_.emplace_back()); }
  bool finish() override { return true; }

 private:
  std::vector<T>& target_;
};

template <typename T>
class ListSlot final : public Slot {
 public:
  explicit ListSlot(std::vector<T>& target) : target_(target) {}
  std::unique_ptr<Container> array() override {
    // Drops what the field held before, so the result consists of the parsed elements only.
    target_.clear();
    return std::make_unique<ListContainer<T>>(target_);
  }

 private:
  std::vector<T>& target_;
};

template <typename T>
SlotMaker list_maker(std::vector<T>& target) {
  return [&target] { return std::make_unique<ListSlot<T>>(target); };
}

// An object keyed by text; a key given twice is refused.
template <typename T>
class MapContainer final : public Container {
 public:
  explicit MapContainer(std::map<std::string, T>& target) : target_(target) {}
  bool key(std::string& name) override {
    // The entry is created when its name is read, before its value. Map entries do not move on
    // later insertions, so the pointer kept below stays valid.
    auto [where, inserted] = target_.try_emplace(std::move(name));
    if (!inserted) return false;
    current_ = &where->second;
    return true;
  }
  std::unique_ptr<Slot> next() override {
    if (!current_) return nullptr;
    // Taking the pointer out means a value without a name of its own is refused.
    T* value = std::exchange(current_, nullptr);
    return slot(*value);
  }
  bool finish() override { return true; }

 private:
  std::map<std::string, T>& target_;
  T* current_ = nullptr;
};

template <typename T>
class MapSlot final : public Slot {
 public:
  explicit MapSlot(std::map<std::string, T>& target) : target_(target) {}
  std::unique_ptr<Container> object() override {
    target_.clear();
    return std::make_unique<MapContainer<T>>(target_);
  }

 private:
  std::map<std::string, T>& target_;
};

template <typename T>
SlotMaker map_maker(std::map<std::string, T>& target) {
  return [&target] { return std::make_unique<MapSlot<T>>(target); };
}

template <typename A, typename B>
class PairSlot final : public Slot {
 public:
  explicit PairSlot(std::pair<A, B>& target) : target_(target) {}
  std::unique_ptr<Container> array() override {
    // A pair is an array of exactly two elements, such as [{"id":...},3]; TupleContainer refuses
    // one or three.
    return std::make_unique<TupleContainer>(
        std::vector<SlotMaker>{maker(target_.first), maker(target_.second)});
  }

 private:
  std::pair<A, B>& target_;
};

// Does for pairs what ListSlot and ListContainer do for other types, but wraps each new element in
// a PairSlot, since there is no slot() overload for a pair.
template <typename A, typename B>
SlotMaker pair_list_maker(std::vector<std::pair<A, B>>& target) {
  class PairList final : public Container {
   public:
    explicit PairList(std::vector<std::pair<A, B>>& list) : list_(list) {}
    std::unique_ptr<Slot> next() override {
      return std::make_unique<PairSlot<A, B>>(list_.emplace_back());
    }
    bool finish() override { return true; }

   private:
    std::vector<std::pair<A, B>>& list_;
  };
  class PairListSlot final : public Slot {
   public:
    explicit PairListSlot(std::vector<std::pair<A, B>>& list) : list_(list) {}
    std::unique_ptr<Container> array() override {
      list_.clear();
      return std::make_unique<PairList>(list_);
    }

   private:
    std::vector<std::pair<A, B>>& list_;
  };
  return [&target] { return std::make_unique<PairListSlot>(target); };
}

// The order of members in this and the other write functions is the canonical form.
// identity::decode compares against it byte for byte, so moving or renaming a member makes records
// written earlier unreadable and changes their digests.
void write(Writer& out, const state::Head& head) {
  Fields{out}
      .number("sequence", head.sequence)
      .text("hash", head.hash)
      .number("lamport", head.lamport)
      .close();
}

// The member is called "requires" in JSON, a word that is a keyword in C++20 and so cannot name
// the field.
void write(Writer& out, const state::Candidate& candidate) {
  Fields{out}
      .text("actor", candidate.actor)
      .number("sequence", candidate.sequence)
      .number("lamport", candidate.lamport)
      .number("requires", candidate.requires_revision)
      .number("revision", candidate.revision)
      .record("value", candidate.value)
      .close();
}

void write(Writer& out, const state::Part& part) {
  Fields{out}.text("hash", part.hash).number("bytes", part.bytes).close();
}

void write(Writer& out, const lifecycle::Entry& entry) {
  Fields{out}
      .text("name", entry.name)
      .text("hash", entry.hash)
      .number("bytes", entry.bytes)
      .close();
}

// An array of records, each by its `write`.
template <typename Record>
void write_list(Writer& out, const std::vector<Record>& records) {
  // The overload of `write` is chosen by the record's type; an empty list still produces an array.
  out.array(records, [&](const Record& record) { write(out, record); });
}

void write_heads(Writer& out, const state::Heads& heads) {
  Fields object(out);
  // The map iterates in ascending order of actor, which makes the output the same however the
  // heads were inserted.
  for (const auto& [actor, head] : heads) write(object.key(actor), head);
  object.close();
}

// A context or a frontier: counters by actor.
void write_counters(Writer& out, const std::map<std::string, std::uint64_t>& counters) {
  Fields object(out);
  for (const auto& [actor, counter] : counters) object.number(actor, counter);
  object.close();
}

void write_bytes(Writer& out, const Bytes& bytes) {
  // An array of decimal numbers, not text, so any byte value can be stored: 0 and 255 give
  // [0,255].
  out.array(bytes, [&](std::uint8_t byte) { out.number(byte); });
}

void write_strings(Writer& out, const std::vector<std::string>& texts) {
  out.array(texts, [&](const std::string& text) { out.string(text); });
}

}  // namespace

// False covers malformed JSON as well as any value a slot or container turned down; the reason is
// not kept. The record may be partly filled then. Only the library's own exceptions are caught,
// others pass through.
bool parse(std::span<const std::uint8_t> bytes, Slot& root) {
  Handler handler(root);
  try {
    // The last argument asks for the whole input to be consumed, so anything but whitespace after
    // the root value is an error.
    return nlohmann::json::sax_parse(bytes.begin(), bytes.end(), &handler,
                                     nlohmann::json::input_format_t::json, true);
  } catch (const nlohmann::json::exception&) {
    return false;
  }
}

// The overloads from here on tie each type to its reader. The member names have to match those in
// the type's write function, or a record that was written could not be read back.
std::unique_ptr<Slot> slot(std::uint8_t& value) {
  return std::make_unique<NumberSlot<std::uint8_t>>(value);
}
std::unique_ptr<Slot> slot(std::uint32_t& value) {
  return std::make_unique<NumberSlot<std::uint32_t>>(value);
}
std::unique_ptr<Slot> slot(std::uint64_t& value) {
  return std::make_unique<NumberSlot<std::uint64_t>>(value);
}
std::unique_ptr<Slot> slot(std::string& value) {
  return std::make_unique<StringSlot>(value);
}

// The `true` allows the array form too, as in ["address","title"]; Change below allows it as well,
// the other records do not.
std::unique_ptr<Slot> slot(BookmarkValue& value) {
  return std::make_unique<RecordSlot>(
      std::vector<Member>{{"url", maker(value.url)}, {"title", maker(value.title)}}, true);
}

// "value" may be missing, which leaves the optional as it was. Null and a missing member thus read
// alike, and the comparison in identity::decode leaves only the form the writer uses.
std::unique_ptr<Slot> slot(Change& value) {
  return std::make_unique<RecordSlot>(
      std::vector<Member>{{"id", maker(value.id)}, {"value", optional_maker(value.value), false}},
      true);
}

// Three members may be missing while parsing. Of these the writer leaves out "requires" and
// "revision" when they are 1, but always writes "previous".
std::unique_ptr<Slot> slot(wire::Transaction& value) {
  return std::make_unique<RecordSlot>(
      std::vector<Member>{
          {"version", maker(value.version)},
          {"requires", maker(value.requires_revision), false},
          {"revision", maker(value.revision), false},
          {"space", maker(value.space)},
          {"actor", maker(value.actor)},
          {"sequence", maker(value.sequence)},
          {"lamport", maker(value.lamport)},
          {"previous", optional_maker(value.previous), false},
          {"context", map_maker(value.context)},
          {"changes", list_maker(value.changes)},
      },
      false);
}

std::unique_ptr<Slot> slot(identity::Space& value) {
  return std::make_unique<RecordSlot>(std::vector<Member>{{"version", maker(value.version)},
                                                          {"encoding", maker(value.encoding)},
                                                          {"id", maker(value.id)},
                                                          {"profile", maker(value.profile)}},
                                      false);
}

std::unique_ptr<Slot> slot(identity::Identity& value) {
  return std::make_unique<RecordSlot>(
      std::vector<Member>{{"space", maker(value.space)}, {"actor", maker(value.actor)}}, false);
}

std::unique_ptr<Slot> slot(state::Head& value) {
  return std::make_unique<RecordSlot>(std::vector<Member>{{"sequence", maker(value.sequence)},
                                                          {"hash", maker(value.hash)},
                                                          {"lamport", maker(value.lamport)}},
                                      false);
}

// An absent or null value is read as no value at all, which differs from a bookmark whose texts
// are empty.
std::unique_ptr<Slot> slot(state::Candidate& value) {
  return std::make_unique<RecordSlot>(
      std::vector<Member>{{"actor", maker(value.actor)},
                          {"sequence", maker(value.sequence)},
                          {"lamport", maker(value.lamport)},
                          {"requires", maker(value.requires_revision)},
                          {"revision", maker(value.revision)},
                          {"value", optional_maker(value.value), false}},
      false);
}

std::unique_ptr<Slot> slot(state::Part& value) {
  return std::make_unique<RecordSlot>(
      std::vector<Member>{{"hash", maker(value.hash)}, {"bytes", maker(value.bytes)}}, false);
}

std::unique_ptr<Slot> slot(state::State& value) {
  return std::make_unique<RecordSlot>(std::vector<Member>{{"space", maker(value.space)},
                                                          {"heads", map_maker(value.heads)},
                                                          {"objects", map_maker(value.objects)}},
                                      false);
}

// A list of candidates is a list slot keyed by the map's value type.
std::unique_ptr<Slot> slot(std::vector<state::Candidate>& value) {
  // The container for "objects" asks slot() for its value type, a vector of candidates, and this
  // overload answers.
  return std::make_unique<ListSlot<state::Candidate>>(value);
}

std::unique_ptr<Slot> slot(state::Manifest& value) {
  return std::make_unique<RecordSlot>(std::vector<Member>{{"kind", maker(value.kind)},
                                                          {"space", maker(value.space)},
                                                          {"state", maker(value.state)},
                                                          {"bytes", maker(value.bytes)},
                                                          {"heads", map_maker(value.heads)},
                                                          {"parts", list_maker(value.parts)}},
                                      false);
}

// "changes" holds pairs of a change and a number, which is why it has a list maker of its own.
std::unique_ptr<Slot> slot(genesis::Genesis& value) {
  return std::make_unique<RecordSlot>(
      std::vector<Member>{{"kind", maker(value.kind)},
                          {"space", maker(value.space)},
                          {"actor", maker(value.actor)},
                          {"revision", maker(value.revision)},
                          {"changes", pair_list_maker(value.changes)}},
      false);
}

std::unique_ptr<Slot> slot(envelope::Envelope& value) {
  return std::make_unique<RecordSlot>(
      std::vector<Member>{{"space", maker(value.space)}, {"transaction", maker(value.transaction)}},
      false);
}

// Each element goes through the 8-bit number slot, so 256 or a negative number in the array fails
// the parse.
std::unique_ptr<Slot> slot(Bytes& value) {
  return std::make_unique<ListSlot<std::uint8_t>>(value);
}

// "space" is plain text here, while a body's source and destination are read as whole space
// records.
std::unique_ptr<Slot> slot(lifecycle::Cut& value) {
  return std::make_unique<RecordSlot>(
      std::vector<Member>{{"space", maker(value.space)},
                          {"profile", maker(value.profile)},
                          {"fence", maker(value.fence)},
                          {"roster_hash", maker(value.roster_hash)},
                          {"frontier", map_maker(value.frontier)},
                          {"state_hash", maker(value.state_hash)},
                          {"candidates_hash", maker(value.candidates_hash)}},
      false);
}

// Each receipt carries a full cut of its own next to the actor, not a reference to the one in the
// body.
std::unique_ptr<Slot> slot(lifecycle::Receipt& value) {
  return std::make_unique<RecordSlot>(
      std::vector<Member>{{"actor", maker(value.actor)}, {"cut", maker(value.cut)}}, false);
}

std::unique_ptr<Slot> slot(lifecycle::Entry& value) {
  return std::make_unique<RecordSlot>(
      std::vector<Member>{
          {"name", maker(value.name)}, {"hash", maker(value.hash)}, {"bytes", maker(value.bytes)}},
      false);
}

// Members are arrays of byte arrays, that is, each member's record as raw bytes; "retired" and
// "obsolete" are lists of text.
std::unique_ptr<Slot> slot(lifecycle::Body& value) {
  return std::make_unique<RecordSlot>(std::vector<Member>{{"version", maker(value.version)},
                                                          {"source", maker(value.source)},
                                                          {"cut", maker(value.cut)},
                                                          {"members", list_maker(value.members)},
                                                          {"receipts", list_maker(value.receipts)},
                                                          {"retired", list_maker(value.retired)},
                                                          {"destination", maker(value.destination)},
                                                          {"objects", list_maker(value.objects)},
                                                          {"obsolete", list_maker(value.obsolete)}},
                                      false);
}

// The single member wraps the body in an object of its own, so the JSON starts with {"body":.
std::unique_ptr<Slot> slot(lifecycle::Manifest& value) {
  return std::make_unique<RecordSlot>(std::vector<Member>{{"body", maker(value.body)}}, false);
}

std::unique_ptr<Slot> slot(lifecycle::CheckpointPin& value) {
  return std::make_unique<RecordSlot>(std::vector<Member>{{"space", maker(value.space)},
                                                          {"digest", maker(value.digest)},
                                                          {"profile", maker(value.profile)}},
                                      false);
}

void write(Writer& out, const BookmarkValue& value) {
  Fields{out}.text("url", value.url).text("title", value.title).close();
}

void write(Writer& out, const Change& value) {
  Fields{out}.text("id", value.id).record("value", value.value).close();
}

void write(Writer& out, const wire::Transaction& value) {
  Fields fields(out);
  fields.number("version", value.version);
  // A revision of 1 is left out.
  if (value.requires_revision != 1) fields.number("requires", value.requires_revision);
  // A transaction that spells out "revision":1 parses, but it is written back without the member,
  // and identity::decode refuses it as not canonical.
  if (value.revision != 1) fields.number("revision", value.revision);
  fields.text("space", value.space)
      .text("actor", value.actor)
      .number("sequence", value.sequence)
      .number("lamport", value.lamport);
  // Always written, as null when there is none, so a first transaction has "previous":null. Input
  // that leaves the member out parses but does not pass identity::decode.
  Writer& previous = fields.key("previous");
  if (value.previous) {
    previous.string(*value.previous);
  } else {
    previous.raw("null");
  }
  write_counters(fields.key("context"), value.context);
  write_list(fields.key("changes"), value.changes);
  fields.close();
}

void write(Writer& out, const identity::Space& value) {
  Fields{out}
      .number("version", value.version)
      .text("encoding", value.encoding)
      .text("id", value.id)
      .text("profile", value.profile)
      .close();
}

void write(Writer& out, const identity::Identity& value) {
  Fields{out}.record("space", value.space).text("actor", value.actor).close();
}

void write(Writer& out, const state::State& value) {
  Fields fields(out);
  fields.record("space", value.space);
  write_heads(fields.key("heads"), value.heads);
  // A second object nested in the first. It has to be closed before the outer one, or the braces
  // would end in the wrong order.
  Fields objects(fields.key("objects"));
  // Objects come out in ascending order of their ids, and candidates in the order of their list,
  // so reordering candidates changes the bytes and with them the digest.
  for (const auto& [name, candidates] : value.objects) write_list(objects.key(name), candidates);
  objects.close();
  fields.close();
}

void write(Writer& out, const state::Manifest& value) {
  Fields fields(out);
  fields.text("kind", value.kind)
      .record("space", value.space)
      .text("state", value.state)
      .number("bytes", value.bytes);
  write_heads(fields.key("heads"), value.heads);
  // Parts keep the order of the list; Package::baseline joins their content in that same order.
  write_list(fields.key("parts"), value.parts);
  fields.close();
}

void write(Writer& out, const genesis::Genesis& value) {
  Fields fields(out);
  fields.text("kind", value.kind)
      .record("space", value.space)
      .text("actor", value.actor)
      .number("revision", value.revision);
  // Each change with the revision it requires, as a pair.
  fields.key("changes").array(value.changes, [&](const auto& entry) {
    // The brackets and the comma are written by hand because the two elements differ in type. A
    // change with requirement 2 gives [{...},2], which PairSlot reads back.
    out.raw("[");
    write(out, entry.first);
    out.comma();
    out.number(entry.second);
    out.raw("]");
  });
  fields.close();
}

void write(Writer& out, const envelope::Envelope& value) {
  // The transaction goes through the same writer as one encoded by itself, and envelope::decode
  // relies on that when it judges the transaction's size by that of the envelope.
  Fields{out}.record("space", value.space).record("transaction", value.transaction).close();
}

void write(Writer& out, const lifecycle::Cut& value) {
  Fields fields(out);
  fields.text("space", value.space)
      .text("profile", value.profile)
      .text("fence", value.fence)
      .text("roster_hash", value.roster_hash);
  // Counters by actor in ascending order, so equal frontiers give equal bytes.
  write_counters(fields.key("frontier"), value.frontier);
  fields.text("state_hash", value.state_hash)
      .text("candidates_hash", value.candidates_hash)
      .close();
}

void write(Writer& out, const lifecycle::Receipt& value) {
  Fields{out}.text("actor", value.actor).record("cut", value.cut).close();
}

void write(Writer& out, const lifecycle::Body& value) {
  Fields fields(out);
  fields.number("version", value.version).record("source", value.source).record("cut", value.cut);
  fields.key("members").array(value.members,
                              [&](const Bytes& member) { write_bytes(out, member); });
  write_list(fields.key("receipts"), value.receipts);
  write_strings(fields.key("retired"), value.retired);
  fields.record("destination", value.destination);
  // The entries stay in list order. Package::verify compares them by position with the package's
  // objects, so both lists have to be built in the same order.
  write_list(fields.key("objects"), value.objects);
  write_strings(fields.key("obsolete"), value.obsolete);
  fields.close();
}

void write(Writer& out, const lifecycle::Manifest& value) {
  Fields{out}.record("body", value.body).close();
}

void write(Writer& out, const lifecycle::CheckpointPin& value) {
  Fields{out}
      .record("space", value.space)
      .text("digest", value.digest)
      .text("profile", value.profile)
      .close();
}

}  // namespace vesk_sync::json
