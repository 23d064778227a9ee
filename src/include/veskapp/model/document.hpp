// The planner's items as plain values: a document is an id, a kind, a format version and named
// fields, each field a multi-value register (a version vector plus the concurrent values that no
// seen write has replaced), so that copies edited on different devices merge field by field.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <veskapp/model/flat_map.hpp>

namespace veskapp::model {

// The kind of an item; the numeric order matters: kinds below `list` are tasks and notes, kinds
// from `list` on belong to no view.
enum class Kind : std::uint8_t { task = 0, note = 1, list = 2, group = 3, step = 4 };

// The JSON name of a kind: "task", "note", "list", "group" or "step".
std::string_view kind_name(Kind kind);
// The kind with that JSON name; none for any other text.
std::optional<Kind> kind_from_name(std::string_view name);

// Limits of a valid document and of its JSON text.
inline constexpr std::size_t kMaxDocumentBytes = 2'097'152;
inline constexpr std::size_t kMaxFields = 1024;
inline constexpr std::size_t kMaxSeenEntries = 1024;
inline constexpr std::uint64_t kMaxCounter = 9'223'372'036'854'775'806ULL;
inline constexpr std::size_t kMaxTitleBytes = 4096;
inline constexpr std::size_t kMaxBodyBytes = 262'144;
inline constexpr std::size_t kMaxTagFieldBytes = 84;
inline constexpr std::string_view kTagPrefix = "tag:";

// True when the text is an item or actor id: exactly 32 bytes of "0"-"9" and "a"-"f".
bool valid_id(std::string_view text);

// The canonical tag name of a text the user typed: white space trimmed at both ends, every
// leading "#" removed, trimmed again, and lower-cased (full lower-casing, root locale; "ß" stays).
// Bytes that are not UTF-8 come out as U+FFFD.
std::string tag_name(std::string_view text);

// The text lower-cased with the root locale's full case mapping ("ß" stays), as tag names and
// searches compare it. Bytes that are not UTF-8 come out as U+FFFD.
std::string lower_case(std::string_view text);

// Maps keyed by text, ordered by the bytes of their keys (unsigned, shorter first on a common
// prefix); lookups take string views.
template <typename Value>
using TextMap = std::map<std::string, Value, std::less<>>;

// One field of one document. Its maps are ordered like `TextMap`; they are flat, and keep one
// entry in place, because they nearly always hold one entry.
struct Register {
  // The version vector: per actor id, the highest counter of that actor's writes seen here.
  FlatMap<ActorKey, std::uint64_t, 1> seen;
  // The surviving concurrent values: per actor id, its latest write no seen write replaced.
  FlatMap<ActorKey, std::string, 1> tips;

  bool operator==(const Register&) const = default;
};

// The fields of a document by name, ordered like `TextMap`.
using Fields = FlatMap<std::string, Register>;

struct Document {
  std::string id;
  Kind kind = Kind::task;
  std::uint8_t version = 1;
  Fields fields;

  // A new, empty document (no fields yet: a "title" must be set before it is valid).
  static Document make(std::string id, Kind kind);

  // Reads a document's JSON text and validates it against the expected id; none for a text over
  // the size limit, any departure from the JSON form, or a document that does not validate.
  // Never throws.
  static std::optional<Document> decode(std::string_view expected_id, std::string_view bytes);
  static std::optional<Document> decode(std::string_view expected_id,
                                        std::span<const std::uint8_t> bytes);

  // The compact JSON text (members version, id, kind, fields; maps in key order); none when the
  // document does not validate against its own id or the text would exceed the size limit.
  std::optional<std::string> encode() const;

  // True when the document keeps every invariant and its id is the expected, valid id.
  bool validate(std::string_view expected_id) const;

  // True when a field of this name may carry the value in a document of this kind and id.
  bool accepts(std::string_view name, std::string_view value) const;

  // Writes the value as the actor's new write, replacing every value the field held. Returns
  // true when the write is refused (invalid actor, value the field does not accept, counter
  // exhausted); the document is then unchanged. Writing the value the single tip already holds
  // changes nothing and is not refused.
  [[nodiscard]] bool set(std::string_view actor, std::string_view name, std::string value);

  // The field's current value: among the tips, a "1" of "done" or "trash" first, then the tip
  // whose actor has the highest counter, then the greater actor id; the empty text when the field
  // is absent. The view points into this document.
  std::string_view get(std::string_view name) const;

  // What `get` gives for each of `names`, which must be in ascending byte order, into the same
  // place of `values` (as many as both hold), found in one pass over the fields.
  void get_each(std::span<const std::string_view> names, std::span<std::string_view> values) const;

  // True when `get` gives exactly "1".
  bool flag(std::string_view name) const;

  // The distinct values of the field's tips in ascending byte order; empty when absent.
  std::vector<std::string> alternatives(std::string_view name) const;

  // The names of the tags the item carries (tag fields whose flag is set), in ascending order.
  std::vector<std::string> tags() const;

  // This copy merged with another copy of the same item; none when id, kind or version differ,
  // when the registers contradict each other, or when the result does not validate.
  std::optional<Document> join(const Document& other) const;

  bool operator==(const Document&) const = default;
};

// Tests only: when set, called with every copy `Document::join` merged, before it is validated,
// so that a test can plant a faulty merge for a moment. Nothing else sets it.
inline void (*join_fault_for_tests)(Document& joined) = nullptr;

}  // namespace veskapp::model
