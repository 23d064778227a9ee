// The competing values of one object: every write no later write has superseded, as the
// journal keeps them, read back for an application to show.
#pragma once

#include <vesk_sync/records.hpp>

#include <vesk_persistence/connection.hpp>
#include <vesk_persistence/value.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vesk_sync {

struct Candidate {
  std::string object;
  std::string actor;
  // Absent when the writing transaction deleted the object.
  std::optional<BookmarkValue> value;
  std::uint64_t sequence = 0;
  friend bool operator==(const Candidate&, const Candidate&) = default;
};

// A row whose first columns are object, actor, sequence and value.
vesk_persistence::DbResult<Candidate> decode_candidate(
    const std::vector<vesk_persistence::Value>& row);

// The candidates of the object that a build of record revision `requires_revision` reads,
// ordered by actor and then sequence.
vesk_persistence::DbResult<std::vector<Candidate>> object_candidates(
    vesk_persistence::SqliteConnection& connection, std::string_view object,
    std::uint32_t requires_revision);

}  // namespace vesk_sync
