// The values the sync engine replicates: a bookmark value, a change of one object, a stored object
// of a package, with their plain JSON forms.
#pragma once

#include <vesk_sync/error.hpp>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vesk_sync {

using Bytes = std::vector<std::uint8_t>;

struct BookmarkValue {
  std::string url;
  std::string title;

  // {"url":…,"title":…}; text that is not UTF-8 gives invalid_wire.
  Result<Bytes> to_json() const;
  // Members in any order, or an array of the two strings; unknown, duplicate and missing members
  // are refused (invalid_wire).
  static Result<BookmarkValue> from_json(std::span<const std::uint8_t> bytes);

  friend bool operator==(const BookmarkValue&, const BookmarkValue&) = default;
};

struct Change {
  std::string id;
  // Absent: the object is deleted.
  std::optional<BookmarkValue> value;

  // {"id":…,"value":…}, an absent value as null.
  Result<Bytes> to_json() const;
  // As BookmarkValue::from_json; a missing "value" reads as absent, a missing "id" is refused.
  static Result<Change> from_json(std::span<const std::uint8_t> bytes);

  friend bool operator==(const Change&, const Change&) = default;
};

// One stored file of a hand-off package.
struct Object {
  std::string name;
  Bytes bytes;
  friend bool operator==(const Object&, const Object&) = default;
};

}  // namespace vesk_sync
