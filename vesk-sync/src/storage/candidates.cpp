// Reading the competing values of one object.
#include <vesk_sync/candidates.hpp>
#include <vesk_sync/storage.hpp>

#include <utility>

namespace vesk_sync {

namespace vp = vesk_persistence;

// Reads the candidates of one object from the database and turns each row into a Candidate.
// object_candidates runs the query and hands every row to decode_candidate, which relies on the
// column order object, actor, sequence, value, so the SELECT list and the decoder must change
// together.
vp::DbResult<Candidate> decode_candidate(const std::vector<vp::Value>& row) {
  // A column past the end of the row reads as NULL instead of indexing out of range.
  const auto column = [&](std::size_t i) { return i < row.size() ? row[i] : vp::Value(); };
  Candidate out;
  const vp::Value object = column(0);
  auto object_text = object.as_text();
  if (!object_text) return std::unexpected(std::move(object_text.error()));
  out.object = *object_text;
  const vp::Value actor = column(1);
  auto actor_text = actor.as_text();
  if (!actor_text) return std::unexpected(std::move(actor_text.error()));
  out.actor = *actor_text;
  auto sequence = storage::number(column(2));
  if (!sequence) return std::unexpected(std::move(sequence.error()));
  out.sequence = *sequence;
  const vp::Value value = column(3);
  // A NULL value is a deletion and leaves out.value unset; a stored value must be a blob that
  // parses as a bookmark.
  if (!value.is_null()) {
    auto bytes = value.as_blob();
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    auto decoded = BookmarkValue::from_json(*bytes);
    if (!decoded) return std::unexpected(storage::error("sync.invalid_candidate"));
    out.value = std::move(*decoded);
  }
  return out;
}

// Leaves out candidates whose requirement is above the given revision. The order is by actor and
// sequence, not by winner, so the first element has no precedence. An object without matches gives
// an empty vector, and one row that fails to decode fails the whole call.
vp::DbResult<std::vector<Candidate>> object_candidates(vp::SqliteConnection& connection,
                                                       std::string_view object,
                                                       std::uint32_t requires_revision) {
  auto found = storage::rows(connection,
                             "SELECT object,actor,sequence,value FROM _vesk_sync_candidates\n"
                             "         WHERE object=? AND requires<=? ORDER BY actor,sequence",
                             {storage::text(object), vp::Value(std::int64_t{requires_revision})});
  if (!found) return std::unexpected(std::move(found.error()));
  std::vector<Candidate> out;
  out.reserve(found->size());
  for (const auto& row : *found) {
    auto candidate = decode_candidate(row);
    if (!candidate) return std::unexpected(std::move(candidate.error()));
    out.push_back(std::move(*candidate));
  }
  return out;
}

}  // namespace vesk_sync
