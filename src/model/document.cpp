// Kinds, ids, the field schema, validation and the write, read and merge rules of documents.
#include <veskapp/model/document.hpp>

#include "document_internal.hpp"

#include <vesk_spec/controls/datetime.hpp>

#include <algorithm>
#include <array>
#include <limits>
#include <ostream>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace veskapp::model {

namespace {

// The order must follow the numbering of Kind, because `kind_name` casts a kind to an index here
// and `kind_from_name` casts an index back.
constexpr std::array<std::string_view, 5> kKindNames = {"task", "note", "list", "group", "step"};
constexpr std::array<std::string_view, 6> kColors = {"iris", "mint",  "rose",
                                                     "blue", "amber", "slate"};

bool is_task_or_note(Kind kind) {
  return kind == Kind::task || kind == Kind::note;
}

bool is_boolean(std::string_view value) {
  return value == "0" || value == "1";
}

// The empty string is accepted so that a date can be taken away again: `set` has no way to remove
// a field.
bool is_date_or_empty(std::string_view value) {
  return value.empty() || vesk_spec::controls::datetime::VeskDate::parse_iso(value).has_value();
}

// The canonical decimal writing of an unsigned 64-bit number.
bool is_canonical_u64(std::string_view value) {
  if (value.empty() || value.size() > 20) return false;
  // "0" passes but "007" does not, so each number has exactly one accepted spelling.
  if (value.size() > 1 && value.front() == '0') return false;
  std::uint64_t number = 0;
  for (const char c : value) {
    if (c < '0' || c > '9') return false;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tests for overflow before multiplying. The largest value ends in 5: after
    // 1844674407370955161 the digit 5 still fits, since (max - 5) / 10 is that same number, while
    // for 6 the quotient is one less and the text is refused.
    if (number > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return false;
    number = number * 10 + digit;
  }
  return true;
}

// A tag name free of "," and of C0 and C1 control characters (U+0080..U+009F are C2 80..C2 9F).
bool tag_characters_allowed(std::string_view name) {
  for (std::size_t i = 0; i < name.size(); ++i) {
    const auto byte = static_cast<unsigned char>(name[i]);
    if (byte < 0x20 || byte == 0x7F || byte == ',') return false;
    // In well-formed UTF-8 the byte C2 can only start a two-byte character, so this cannot match
    // inside another one. `tag_field_accepted` checks the encoding first for that reason. C2 A0, a
    // no-break space, passes here.
    if (byte == 0xC2 && i + 1 < name.size()) {
      const auto next = static_cast<unsigned char>(name[i + 1]);
      if (next >= 0x80 && next <= 0x9F) return false;
    }
  }
  return true;
}

// A tag is stored in the field's name, with "1" or "0" as its value. The name therefore gets the
// UTF-8 check each time, even when the caller vouches for the encoding of values.
bool tag_field_accepted(Kind kind, std::string_view name, std::string_view value) {
  if (!is_boolean(value)) return false;
  if (!is_task_or_note(kind)) return false;
  if (name.size() <= kTagPrefix.size() || name.size() > kMaxTagFieldBytes) return false;
  const std::string_view tag = name.substr(kTagPrefix.size());
  if (!detail::valid_utf8(tag) || !tag_characters_allowed(tag)) return false;
  return detail::is_canonical_tag(tag);
}

// The schema of fields by kind. A name that no branch knows is refused, and since `validate` asks
// here for each tip, one unknown field makes the whole document invalid. Size limits count bytes,
// not characters.
bool field_accepted(const Document& document, std::string_view name, std::string_view value,
                    bool value_known_utf8) {
  const Kind kind = document.kind;
  if (name.starts_with(kTagPrefix)) return tag_field_accepted(kind, name, value);
  if (name == "title") {
    return value.size() <= kMaxTitleBytes && (value_known_utf8 || detail::valid_utf8(value));
  }
  if (name == "body") {
    return is_task_or_note(kind) && value.size() <= kMaxBodyBytes &&
           (value_known_utf8 || detail::valid_utf8(value));
  }
  if (name == "done") return (kind == Kind::task || kind == Kind::step) && is_boolean(value);
  if (name == "star") return is_task_or_note(kind) && is_boolean(value);
  if (name == "trash") return is_boolean(value);
  if (name == "color") {
    return std::find(kColors.begin(), kColors.end(), value) != kColors.end();
  }
  if (name == "due" || name == "day") return is_task_or_note(kind) && is_date_or_empty(value);
  if (name == "parent") {
    return kind != Kind::group && (value.empty() || (valid_id(value) && value != document.id));
  }
  if (name == "created") return kind == Kind::step && is_canonical_u64(value);
  return false;
}

// The rank of one tip under the read rule; greater wins.
struct TipRank {
  // The defaulted comparison goes through the members in the order they are declared, so that
  // order is the read rule itself: a winning flag, then a known counter, then the higher counter,
  // then the greater actor. Moving a member changes which value documents read as.
  bool flag_one = false;
  bool has_counter = false;
  std::uint64_t counter = 0;
  std::string_view actor;

  friend auto operator<=>(const TipRank&, const TipRank&) = default;
};

// The value a field's register reads as under the read rule (see `Document::get`); `flag_field`
// for "done" and "trash", whose "1" wins.
std::string_view read_register_value(const Register& reg, bool flag_field) {
  // The result points into the register, so it must not be used after the register changes. A
  // register without tips reads as empty.
  const std::string* best_value = nullptr;
  TipRank best;
  for (const auto& [actor, value] : reg.tips) {
    TipRank rank;
    // For a flag field, "1" with counter 2 beats a concurrent "0" with counter 5, because this
    // member is compared before the counter.
    rank.flag_one = flag_field && value == "1";
    if (const auto counter = reg.seen.find(actor); counter != reg.seen.end()) {
      rank.has_counter = true;
      rank.counter = counter->second;
    }
    rank.actor = actor;
    // Actors are distinct keys, so two tips cannot rank equal, and the result does not depend on
    // the order of the loop.
    if (best_value == nullptr || best < rank) {
      best = rank;
      best_value = &value;
    }
  }
  return best_value == nullptr ? std::string_view() : std::string_view(*best_value);
}

// Three-way byte order of two names (unsigned bytes, shorter first on a common prefix). Field
// names are short and most differ early, so they are compared a byte at a time, without a call.
int byte_order(std::string_view a, std::string_view b) {
  const std::size_t common = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < common; ++i) {
    if (a[i] != b[i]) {
      // Plain char may be signed, which would put bytes from 0x80 before the ASCII letters.
      // `get_each` needs this order to agree with the order of the document's fields.
      return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[i]) ? -1 : 1;
    }
  }
  return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

bool is_flag_field(std::string_view name) {
  return name == "done" || name == "trash";
}

// Keeps or drops each tip of `mine` against the other copy's register; false when the registers
// contradict each other.
bool keep_tips(const Register& mine, const Register& theirs,
               decltype(Register::tips)& kept) {
  for (const auto& [actor, value] : mine.tips) {
    const auto own = mine.seen.find(actor);
    if (own == mine.seen.end()) return false;
    const auto other = theirs.seen.find(actor);
    // The other copy has not seen this write, so the tip survives.
    if (other == theirs.seen.end() || other->second < own->second) {
      kept.insert_or_assign(actor, value);
      continue;
    }
    // The other copy knows a later write by the same actor, so this tip is out of date.
    if (other->second > own->second) continue;
    const auto other_tip = theirs.tips.find(actor);
    // The other copy saw this very write and no longer holds it, so a later write replaced it
    // there.
    if (other_tip == theirs.tips.end()) continue;
    // One actor and one counter stand for one write; two values for it cannot be reconciled, and
    // the join fails.
    if (other_tip->second != value) return false;
    kept.insert_or_assign(actor, value);
  }
  return true;
}

// Takes the higher counter per actor, then the tips that survive from both sides. If A and C both
// write over B:1, the copies hold A:2 and C:2; neither has seen the other's write, so both tips
// stay. If C had seen A:2 first, it would have written C:3, and A's tip would drop out.
std::optional<Register> join_registers(const Register& a, const Register& b) {
  Register merged;
  merged.seen = a.seen;
  for (const auto& [actor, counter] : b.seen) {
    auto [it, inserted] = merged.seen.try_emplace(actor, counter);
    if (!inserted && it->second < counter) it->second = counter;
  }
  if (!keep_tips(a, b, merged.tips) || !keep_tips(b, a, merged.tips)) return std::nullopt;
  // Two copies can each have seen past the other's tips, which leaves no value at all; `validate`
  // refuses such a register too.
  if (merged.tips.empty()) return std::nullopt;
  return merged;
}

}  // namespace

namespace detail {

bool valid_utf8(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  while (p < end) {
    const unsigned char c = *p;
    if (c < 0x80) {
      ++p;
      continue;
    }
    std::size_t extra = 0;
    std::uint32_t point = 0;
    std::uint32_t minimum = 0;
    if ((c & 0xE0) == 0xC0) {
      extra = 1;
      point = c & 0x1F;
      minimum = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2;
      point = c & 0x0F;
      minimum = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
      extra = 3;
      point = c & 0x07;
      minimum = 0x10000;
    } else {
      return false;
    }
    // The remaining length includes the lead byte, so it must exceed `extra`. This keeps the loop
    // below from reading past the end of a truncated character.
    if (static_cast<std::size_t>(end - p) <= extra) return false;
    for (std::size_t i = 1; i <= extra; ++i) {
      if ((p[i] & 0xC0) != 0x80) return false;
      point = (point << 6) | (p[i] & 0x3F);
    }
    // The minimum refuses overlong forms: C0 AF decodes to 0x2F, which is below 0x80 and belongs
    // in one byte.
    if (point < minimum || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) return false;
    p += extra + 1;
  }
  return true;
}

bool validate(const Document& document, std::string_view expected_id, bool values_known_utf8) {
  if (document.version != 1) return false;
  if (document.id != expected_id) return false;
  // The document's id equals the expected one by now, so this one check covers both.
  if (!valid_id(expected_id)) return false;
  if (!document.fields.contains("title")) return false;
  if (document.fields.size() > kMaxFields) return false;
  for (const auto& [name, reg] : document.fields) {
    if (reg.tips.empty()) return false;
    if (reg.seen.size() > kMaxSeenEntries) return false;
    for (const auto& [actor, counter] : reg.seen) {
      // Counters start at 1, as `set` writes one more than the highest seen, which is 0 for a new
      // field.
      if (!valid_id(actor) || counter == 0 || counter > kMaxCounter) return false;
    }
    for (const auto& [actor, value] : reg.tips) {
      // An actor may be in `seen` without a tip, once its value has been replaced, but not the
      // other way round: `keep_tips` needs the counter to judge a tip.
      if (!reg.seen.contains(actor)) return false;
      if (!field_accepted(document, name, value, values_known_utf8)) return false;
    }
  }
  return true;
}

}  // namespace detail

std::ostream& operator<<(std::ostream& out, const ActorKey& key) {
  return out << key.view();
}

std::string_view kind_name(Kind kind) {
  const auto index = static_cast<std::size_t>(kind);
  return index < kKindNames.size() ? kKindNames[index] : std::string_view();
}

std::optional<Kind> kind_from_name(std::string_view name) {
  for (std::size_t i = 0; i < kKindNames.size(); ++i) {
    if (kKindNames[i] == name) return static_cast<Kind>(i);
  }
  return std::nullopt;
}

bool valid_id(std::string_view text) {
  // The length check also keeps the two 16-byte loads below inside the text.
  if (text.size() != 32) return false;
#if defined(__SSE2__)
  // Both halves at once: every byte a digit or one of "a"-"f" (signed compares: bytes from 0x80
  // are below both ranges).
  const auto in_range = [](__m128i bytes, char low, char high) {
    // The compares are strict, so each bound is moved out by one to include `low` and `high`
    // themselves.
    return _mm_and_si128(_mm_cmpgt_epi8(bytes, _mm_set1_epi8(static_cast<char>(low - 1))),
                         _mm_cmpgt_epi8(_mm_set1_epi8(static_cast<char>(high + 1)), bytes));
  };
  const auto hex = [&](const char* at) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    return _mm_or_si128(in_range(bytes, '0', '9'), in_range(bytes, 'a', 'f'));
  };
  return _mm_movemask_epi8(_mm_and_si128(hex(text.data()), hex(text.data() + 16))) == 0xFFFF;
#else
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
#endif
}

// The id is not checked here, and the document stays invalid, so `encode` gives nothing, until a
// title is set.
Document Document::make(std::string id, Kind kind) {
  Document document;
  document.id = std::move(id);
  document.kind = kind;
  return document;
}

bool Document::validate(std::string_view expected_id) const {
  return detail::validate(*this, expected_id, false);
}

bool Document::accepts(std::string_view name, std::string_view value) const {
  return field_accepted(*this, name, value, false);
}

// Returns true when the write is refused, with the document unchanged, and false when the field
// holds the value afterwards, including when it already did.
bool Document::set(std::string_view actor, std::string_view name, std::string value) {
  if (!valid_id(actor)) return true;
  if (!accepts(name, value)) return true;
  auto found = fields.find(name);
  if (found != fields.end()) {
    const Register& reg = found->second;
    // Writing the value a field already has leaves the counters alone. With several tips the write
    // goes ahead even if one of them matches, because it settles the conflict.
    if (reg.tips.size() == 1 && reg.tips.begin()->second == value) return false;
  }
  std::uint64_t highest = 0;
  if (found != fields.end()) {
    for (const auto& [seen_actor, counter] : found->second.seen) {
      highest = std::max(highest, counter);
    }
  }
  // One more would wrap to 0. The register is created after this last refusal, so a refused write
  // leaves no empty register behind.
  if (highest == std::numeric_limits<std::uint64_t>::max()) return true;
  if (found == fields.end()) found = fields.emplace(std::string(name), Register{}).first;
  Register& reg = found->second;
  // The new counter passes all those seen here: with A:3 and B:5, a write by A gives A:6 and
  // leaves B:5. Keeping B's entry lets a later join recognise B's old tip as replaced.
  reg.seen.insert_or_assign(actor, highest + 1);
  reg.tips.clear();
  reg.tips.emplace(actor, std::move(value));
  return false;
}

std::string_view Document::get(std::string_view name) const {
  const auto found = fields.find(name);
  if (found == fields.end()) return {};
  return read_register_value(found->second, is_flag_field(name));
}

// Reads many fields in one pass over both lists, so `names` must be in ascending byte order. The
// cursor does not go back: asking for "title" and then "body" gives an empty value for "body". A
// repeated name works, since a match leaves the cursor in place.
void Document::get_each(std::span<const std::string_view> names,
                        std::span<std::string_view> values) const {
  auto field = fields.begin();
  const auto end = fields.end();
  for (std::size_t i = 0; i < names.size() && i < values.size(); ++i) {
    const std::string_view name = names[i];
    std::string_view value;
    while (field != end) {
      const int order = byte_order(field->first, name);
      if (order < 0) {
        ++field;
        continue;
      }
      if (order == 0) value = read_register_value(field->second, is_flag_field(name));
      break;
    }
    values[i] = value;
  }
}

bool Document::flag(std::string_view name) const {
  return get(name) == "1";
}

std::vector<std::string> Document::alternatives(std::string_view name) const {
  std::vector<std::string> values;
  const auto found = fields.find(name);
  if (found == fields.end()) return values;
  for (const auto& [actor, value] : found->second.tips) values.push_back(value);
  // Sorting brings equal values together for `unique`, so actors that wrote the same value count
  // as one alternative.
  std::sort(values.begin(), values.end());
  values.erase(std::unique(values.begin(), values.end()), values.end());
  return values;
}

std::vector<std::string> Document::tags() const {
  std::vector<std::string> names;
  // Fields are ordered by name, so the tags form one run that starts at the prefix.
  for (auto it = fields.lower_bound(kTagPrefix);
       it != fields.end() && std::string_view(it->first).starts_with(kTagPrefix); ++it) {
    // Tags are not flag fields: between concurrent writes the higher counter decides, so a later
    // "0" removes the tag.
    if (read_register_value(it->second, false) == "1") {
      names.emplace_back(it->first.substr(kTagPrefix.size()));
    }
  }
  return names;
}

std::optional<Document> Document::join(const Document& other) const {
  if (id != other.id || kind != other.kind || version != other.version) return std::nullopt;
  // Works on a copy, so a join that fails leaves both documents as they were.
  Document result = *this;
  auto hint = result.fields.begin();
  for (const auto& [name, theirs] : other.fields) {
    hint = result.fields.lower_bound(name);
    if (hint == result.fields.end() || hint->first != name) {
      hint = result.fields.emplace_hint(hint, name, theirs);
      continue;
    }
    auto merged = join_registers(hint->second, theirs);
    // One register that contradicts itself fails the whole join; no partly merged document is
    // returned.
    if (!merged) return std::nullopt;
    hint->second = std::move(*merged);
  }
  if (join_fault_for_tests != nullptr) join_fault_for_tests(result);
  // Two valid copies can still pass a limit together, for example when the union of their fields
  // exceeds `kMaxFields`.
  if (!detail::validate(result, id, false)) return std::nullopt;
  return result;
}

}  // namespace veskapp::model
