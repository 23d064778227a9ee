// The JSON writer and the event-driven reader of the engine's records.
#include "json_codec.hpp"

#include <nlohmann/json.hpp>

#include <fmt/format.h>

#include <limits>
#include <map>
#include <optional>
#include <utility>

namespace vesk_sync::json {

void Writer::string(std::string_view text) {
  try {
    // The library's serializer escapes exactly the quotation mark, the backslash and the control
    // characters (short forms where they exist, else \u00xx in lowercase) and throws on bad UTF-8.
    out_.append(nlohmann::json(std::string(text)).dump());
  } catch (const nlohmann::json::exception&) {
    throw WriteFailure{};
  }
}

void Writer::number(std::uint64_t value) {
  out_.append(fmt::format("{}", value));
}

namespace {

// Feeds parser events to the slots and containers of the record being read.
class Handler {
 public:
  explicit Handler(Slot& root) : root_(root) {}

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
  bool number_float(double, const std::string&) { return scalar(Scalar{Scalar::Kind::real}); }
  bool string(std::string& value) {
    Scalar s{Scalar::Kind::string};
    s.text = std::move(value);
    return scalar(std::move(s));
  }
  bool binary(nlohmann::json::binary_t&) { return false; }
  bool start_object(std::size_t) {
    return with_slot([&](Slot& slot) { return open(slot.object()); });
  }
  bool key(std::string& name) { return !stack_.empty() && stack_.back()->key(name); }
  bool end_object() { return close(); }
  bool start_array(std::size_t) {
    return with_slot([&](Slot& slot) { return open(slot.array()); });
  }
  bool end_array() { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::json::exception&) {
    return false;
  }

 private:
  template <typename F>
  bool with_slot(F&& f) {
    if (stack_.empty()) {
      if (root_used_) return false;
      root_used_ = true;
      return f(root_);
    }
    auto next = stack_.back()->next();
    return next && f(*next);
  }
  bool scalar(Scalar value) {
    return with_slot([&](Slot& slot) { return slot.scalar(value); });
  }
  bool open(std::unique_ptr<Container> container) {
    if (!container) return false;
    stack_.push_back(std::move(container));
    return true;
  }
  bool close() {
    if (stack_.empty()) return false;
    const bool ok = stack_.back()->finish();
    stack_.pop_back();
    return ok;
  }

  Slot& root_;
  bool root_used_ = false;
  std::vector<std::unique_ptr<Container>> stack_;
};

template <typename T>
class NumberSlot final : public Slot {
 public:
  explicit NumberSlot(T& target) : target_(target) {}
  bool scalar(Scalar& value) override {
    if (value.kind != Scalar::Kind::unsigned_number) return false;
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
  SlotMaker make;
  bool required = true;
};

// An object with a fixed set of members, each at most once.
class RecordContainer final : public Container {
 public:
  explicit RecordContainer(std::vector<Member> members)
      : members_(std::move(members)), seen_(members_.size(), false) {}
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
  std::unique_ptr<Container> object() override {
    return std::make_unique<RecordContainer>(std::move(members_));
  }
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
    return slot(target_.emplace())->scalar(value);
  }
  std::unique_ptr<Container> object() override { return slot(target_.emplace())->object(); }
  std::unique_ptr<Container> array() override { return slot(target_.emplace())->array(); }

 private:
  std::optional<T>& target_;
};

template <typename T>
SlotMaker optional_maker(std::optional<T>& target) {
  return [&target] { return std::make_unique<OptionalSlot<T>>(target); };
}

template <typename T>
class ListContainer final : public Container {
 public:
  explicit ListContainer(std::vector<T>& target) : target_(target) {}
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
    auto [where, inserted] = target_.try_emplace(std::move(name));
    if (!inserted) return false;
    current_ = &where->second;
    return true;
  }
  std::unique_ptr<Slot> next() override {
    if (!current_) return nullptr;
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
    return std::make_unique<TupleContainer>(
        std::vector<SlotMaker>{maker(target_.first), maker(target_.second)});
  }

 private:
  std::pair<A, B>& target_;
};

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

template <typename T>
void write_optional(Writer& out, const std::optional<T>& value) {
  if (value) {
    write(out, *value);
  } else {
    out.raw("null");
  }
}

void write_heads(Writer& out, const state::Heads& heads) {
  out.raw("{");
  bool first = true;
  for (const auto& [actor, head] : heads) {
    if (!std::exchange(first, false)) out.comma();
    out.key(actor);
    out.raw("{");
    out.key("sequence");
    out.number(head.sequence);
    out.comma();
    out.key("hash");
    out.string(head.hash);
    out.comma();
    out.key("lamport");
    out.number(head.lamport);
    out.raw("}");
  }
  out.raw("}");
}

void write_candidate(Writer& out, const state::Candidate& candidate) {
  out.raw("{");
  out.key("actor");
  out.string(candidate.actor);
  out.comma();
  out.key("sequence");
  out.number(candidate.sequence);
  out.comma();
  out.key("lamport");
  out.number(candidate.lamport);
  out.comma();
  out.key("requires");
  out.number(candidate.requires_revision);
  out.comma();
  out.key("revision");
  out.number(candidate.revision);
  out.comma();
  out.key("value");
  write_optional(out, candidate.value);
  out.raw("}");
}

}  // namespace

bool parse(std::span<const std::uint8_t> bytes, Slot& root) {
  Handler handler(root);
  try {
    return nlohmann::json::sax_parse(bytes.begin(), bytes.end(), &handler,
                                     nlohmann::json::input_format_t::json, true);
  } catch (const nlohmann::json::exception&) {
    return false;
  }
}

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

std::unique_ptr<Slot> slot(BookmarkValue& value) {
  return std::make_unique<RecordSlot>(
      std::vector<Member>{{"url", maker(value.url)}, {"title", maker(value.title)}}, true);
}

std::unique_ptr<Slot> slot(Change& value) {
  return std::make_unique<RecordSlot>(
      std::vector<Member>{{"id", maker(value.id)}, {"value", optional_maker(value.value), false}},
      true);
}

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

std::unique_ptr<Slot> slot(Bytes& value) {
  return std::make_unique<ListSlot<std::uint8_t>>(value);
}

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
  out.raw("{");
  out.key("url");
  out.string(value.url);
  out.comma();
  out.key("title");
  out.string(value.title);
  out.raw("}");
}

void write(Writer& out, const Change& value) {
  out.raw("{");
  out.key("id");
  out.string(value.id);
  out.comma();
  out.key("value");
  write_optional(out, value.value);
  out.raw("}");
}

void write(Writer& out, const wire::Transaction& value) {
  out.raw("{");
  out.key("version");
  out.number(value.version);
  if (value.requires_revision != 1) {
    out.comma();
    out.key("requires");
    out.number(value.requires_revision);
  }
  if (value.revision != 1) {
    out.comma();
    out.key("revision");
    out.number(value.revision);
  }
  out.comma();
  out.key("space");
  out.string(value.space);
  out.comma();
  out.key("actor");
  out.string(value.actor);
  out.comma();
  out.key("sequence");
  out.number(value.sequence);
  out.comma();
  out.key("lamport");
  out.number(value.lamport);
  out.comma();
  out.key("previous");
  if (value.previous) {
    out.string(*value.previous);
  } else {
    out.raw("null");
  }
  out.comma();
  out.key("context");
  out.raw("{");
  bool first = true;
  for (const auto& [actor, sequence] : value.context) {
    if (!std::exchange(first, false)) out.comma();
    out.key(actor);
    out.number(sequence);
  }
  out.raw("}");
  out.comma();
  out.key("changes");
  out.raw("[");
  first = true;
  for (const auto& change : value.changes) {
    if (!std::exchange(first, false)) out.comma();
    write(out, change);
  }
  out.raw("]}");
}

void write(Writer& out, const identity::Space& value) {
  out.raw("{");
  out.key("version");
  out.number(value.version);
  out.comma();
  out.key("encoding");
  out.string(value.encoding);
  out.comma();
  out.key("id");
  out.string(value.id);
  out.comma();
  out.key("profile");
  out.string(value.profile);
  out.raw("}");
}

void write(Writer& out, const identity::Identity& value) {
  out.raw("{");
  out.key("space");
  write(out, value.space);
  out.comma();
  out.key("actor");
  out.string(value.actor);
  out.raw("}");
}

void write(Writer& out, const state::State& value) {
  out.raw("{");
  out.key("space");
  write(out, value.space);
  out.comma();
  out.key("heads");
  write_heads(out, value.heads);
  out.comma();
  out.key("objects");
  out.raw("{");
  bool first = true;
  for (const auto& [name, candidates] : value.objects) {
    if (!std::exchange(first, false)) out.comma();
    out.key(name);
    out.raw("[");
    bool first_candidate = true;
    for (const auto& candidate : candidates) {
      if (!std::exchange(first_candidate, false)) out.comma();
      write_candidate(out, candidate);
    }
    out.raw("]");
  }
  out.raw("}}");
}

void write(Writer& out, const state::Manifest& value) {
  out.raw("{");
  out.key("kind");
  out.string(value.kind);
  out.comma();
  out.key("space");
  write(out, value.space);
  out.comma();
  out.key("state");
  out.string(value.state);
  out.comma();
  out.key("bytes");
  out.number(value.bytes);
  out.comma();
  out.key("heads");
  write_heads(out, value.heads);
  out.comma();
  out.key("parts");
  out.raw("[");
  bool first = true;
  for (const auto& part : value.parts) {
    if (!std::exchange(first, false)) out.comma();
    out.raw("{");
    out.key("hash");
    out.string(part.hash);
    out.comma();
    out.key("bytes");
    out.number(part.bytes);
    out.raw("}");
  }
  out.raw("]}");
}

void write(Writer& out, const genesis::Genesis& value) {
  out.raw("{");
  out.key("kind");
  out.string(value.kind);
  out.comma();
  out.key("space");
  write(out, value.space);
  out.comma();
  out.key("actor");
  out.string(value.actor);
  out.comma();
  out.key("revision");
  out.number(value.revision);
  out.comma();
  out.key("changes");
  out.raw("[");
  bool first = true;
  for (const auto& [change, requirement] : value.changes) {
    if (!std::exchange(first, false)) out.comma();
    out.raw("[");
    write(out, change);
    out.comma();
    out.number(requirement);
    out.raw("]");
  }
  out.raw("]}");
}

void write(Writer& out, const envelope::Envelope& value) {
  out.raw("{");
  out.key("space");
  write(out, value.space);
  out.comma();
  out.key("transaction");
  write(out, value.transaction);
  out.raw("}");
}

namespace {

void write_bytes(Writer& out, const Bytes& bytes) {
  out.raw("[");
  bool first = true;
  for (auto byte : bytes) {
    if (!std::exchange(first, false)) out.comma();
    out.number(byte);
  }
  out.raw("]");
}

void write_strings(Writer& out, const std::vector<std::string>& texts) {
  out.raw("[");
  bool first = true;
  for (const auto& text : texts) {
    if (!std::exchange(first, false)) out.comma();
    out.string(text);
  }
  out.raw("]");
}

}  // namespace

void write(Writer& out, const lifecycle::Cut& value) {
  out.raw("{");
  out.key("space");
  out.string(value.space);
  out.comma();
  out.key("profile");
  out.string(value.profile);
  out.comma();
  out.key("fence");
  out.string(value.fence);
  out.comma();
  out.key("roster_hash");
  out.string(value.roster_hash);
  out.comma();
  out.key("frontier");
  out.raw("{");
  bool first = true;
  for (const auto& [actor, sequence] : value.frontier) {
    if (!std::exchange(first, false)) out.comma();
    out.key(actor);
    out.number(sequence);
  }
  out.raw("}");
  out.comma();
  out.key("state_hash");
  out.string(value.state_hash);
  out.comma();
  out.key("candidates_hash");
  out.string(value.candidates_hash);
  out.raw("}");
}

void write(Writer& out, const lifecycle::Receipt& value) {
  out.raw("{");
  out.key("actor");
  out.string(value.actor);
  out.comma();
  out.key("cut");
  write(out, value.cut);
  out.raw("}");
}

void write(Writer& out, const lifecycle::Body& value) {
  out.raw("{");
  out.key("version");
  out.number(value.version);
  out.comma();
  out.key("source");
  write(out, value.source);
  out.comma();
  out.key("cut");
  write(out, value.cut);
  out.comma();
  out.key("members");
  out.raw("[");
  bool first = true;
  for (const auto& member : value.members) {
    if (!std::exchange(first, false)) out.comma();
    write_bytes(out, member);
  }
  out.raw("]");
  out.comma();
  out.key("receipts");
  out.raw("[");
  first = true;
  for (const auto& receipt : value.receipts) {
    if (!std::exchange(first, false)) out.comma();
    write(out, receipt);
  }
  out.raw("]");
  out.comma();
  out.key("retired");
  write_strings(out, value.retired);
  out.comma();
  out.key("destination");
  write(out, value.destination);
  out.comma();
  out.key("objects");
  out.raw("[");
  first = true;
  for (const auto& entry : value.objects) {
    if (!std::exchange(first, false)) out.comma();
    out.raw("{");
    out.key("name");
    out.string(entry.name);
    out.comma();
    out.key("hash");
    out.string(entry.hash);
    out.comma();
    out.key("bytes");
    out.number(entry.bytes);
    out.raw("}");
  }
  out.raw("]");
  out.comma();
  out.key("obsolete");
  write_strings(out, value.obsolete);
  out.raw("}");
}

void write(Writer& out, const lifecycle::Manifest& value) {
  out.raw("{");
  out.key("body");
  write(out, value.body);
  out.raw("}");
}

void write(Writer& out, const lifecycle::CheckpointPin& value) {
  out.raw("{");
  out.key("space");
  write(out, value.space);
  out.comma();
  out.key("digest");
  out.string(value.digest);
  out.comma();
  out.key("profile");
  out.string(value.profile);
  out.raw("}");
}

}  // namespace vesk_sync::json
