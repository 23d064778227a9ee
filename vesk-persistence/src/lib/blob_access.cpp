/*
 * Reads the blob fields of persisted rows, whole, by range or by length. The three reads go the
 * same way: write pending edits when autosave is on, look in the memo, then find the row's table
 * and key condition and ask SQLite. Only the whole read fills the memo; the other two use a hit
 * but otherwise fetch just what they need. An unknown store or a missing row reads as empty, not
 * as an error.
 */
#include <vesk_persistence/container.hpp>

#include "container_inner.hpp"

#include <fmt/format.h>

#include <limits>

namespace vesk_persistence {

namespace {

// With autosave on, a read first writes pending edits so that it sees the latest bytes.
DbResult<void> save_first(const ModelContainer& container) {
  // Without autosave, pending edits stay pending and the read goes on without them.
  if (!container.autosave() || !container.has_pending_changes()) return {};
  auto saved = container.save();
  if (!saved) return std::unexpected(std::move(saved.error()));
  return {};
}

// The bytes of a Blob value; anything else reads as empty.
std::vector<std::uint8_t> bytes_of(const Value& value) {
  if (const auto* bytes = value.if_blob()) return *bytes;
  return {};
}

// A table as SQL text, with a condition that pairs its own SQL text with the parameters to bind.
struct Located {
  std::string table;
  Condition where;
};

std::optional<Located> locate(ContainerInner& inner, std::uint64_t store, std::uint64_t row) {
  // The result holds its own table text and condition, so the registry is borrowed only for this
  // lookup and not while a query runs.
  const auto tables = inner.tables.borrow();
  const auto found = tables->find(store);
  if (found == tables->end()) return std::nullopt;
  const TableHooks& hooks = found->second;
  // Without a key_where hook the condition is the constant 0, which is false for each row, so the
  // query matches nothing instead of the whole table.
  Condition where = hooks.key_where ? hooks.key_where(row) : Condition("0", {});
  return Located{table_sql(hooks.schema, hooks.name), std::move(where)};
}

}  // namespace

std::optional<BlobTarget> ModelContainer::blob_target(std::uint64_t store, std::uint64_t row,
                                                      std::string_view field) const {
  auto located = locate(*inner_, store, row);
  if (!located) return std::nullopt;
  // The tail is what follows SELECT. The column name has to be part of the SQL text, since SQLite
  // can't bind identifiers; the key values stay separate as parameters.
  return BlobTarget{
      located->table,
      fmt::format("{} FROM {} WHERE {}", ident(field), located->table, located->where.first),
      std::move(located->where.second)};
}

DbResult<blob::SharedBytes> ModelContainer::blob_bytes(std::uint64_t store, std::uint64_t row,
                                                       std::string_view field) const {
  // A failed save fails the read, so the caller doesn't take older bytes for the latest ones.
  if (auto saved = save_first(*this); !saved) return std::unexpected(std::move(saved.error()));
  const blob::BlobKey key{store, row, field};
  if (auto hit = inner_->blob_memo.borrow_mut()->get(key)) return std::move(*hit);
  const auto target = blob_target(store, row, field);
  if (!target) return blob::share({});
  std::vector<std::uint8_t> bytes;
  {
    // The lease ends with this block, so the connection is free again before the memo is filled.
    auto conn = this->conn();
    auto done = conn->query("SELECT " + target->tail, target->parameters,
                            [&](const Row& result) { bytes = bytes_of(result.get(0)); });
    if (!done) return std::unexpected(std::move(done.error()));
  }
  blob::SharedBytes shared = blob::share(std::move(bytes));
  // An empty result, from a missing row or a NULL, is kept too, so a write to the field has to
  // forget the key before the next read can see it. Bytes above the limit are declined by insert
  // but still returned.
  inner_->blob_memo.borrow_mut()->insert(key, shared, inner_->blob_memo_limit);
  return shared;
}

DbResult<std::vector<std::uint8_t>> ModelContainer::blob_range(std::uint64_t store,
                                                               std::uint64_t row,
                                                               std::string_view field,
                                                               std::uint64_t start,
                                                               std::uint64_t end) const {
  if (auto saved = save_first(*this); !saved) return std::unexpected(std::move(saved.error()));
  if (auto hit = inner_->blob_memo.borrow_mut()->get({store, row, field})) {
    return blob::slice(**hit, start, end);
  }
  // Besides saving a query, this keeps end - start below from wrapping around.
  if (start >= end) return std::vector<std::uint8_t>();
  auto located = locate(*inner_, store, row);
  if (!located) return std::vector<std::uint8_t>();
  // SQLite's substr counts from 1 and stops at the end of the blob. Offsets past what a signed
  // 64-bit parameter holds are clipped there; no blob is that long.
  constexpr std::uint64_t kMax = std::numeric_limits<std::int64_t>::max();
  // Bytes 10 to 15 become substr(field, 11, 5). The start is capped at kMax - 1 so that adding 1
  // can't overflow.
  std::vector<Value> parameters{Value(static_cast<std::int64_t>(std::min(start, kMax - 1) + 1)),
                                Value(static_cast<std::int64_t>(std::min(end - start, kMax)))};
  // The key parameters come after the two of substr because placeholders are bound in the order
  // they stand in the SQL.
  parameters.insert(parameters.end(), located->where.second.begin(), located->where.second.end());
  std::vector<std::uint8_t> bytes;
  auto conn = this->conn();
  auto done = conn->query(fmt::format("SELECT substr({}, ?, ?) FROM {} WHERE {}", ident(field),
                                      located->table, located->where.first),
                          parameters, [&](const Row& result) { bytes = bytes_of(result.get(0)); });
  if (!done) return std::unexpected(std::move(done.error()));
  return bytes;
}

DbResult<std::uint64_t> ModelContainer::blob_len(std::uint64_t store, std::uint64_t row,
                                                 std::string_view field) const {
  if (auto saved = save_first(*this); !saved) return std::unexpected(std::move(saved.error()));
  if (auto hit = inner_->blob_memo.borrow_mut()->get({store, row, field})) {
    return static_cast<std::uint64_t>((*hit)->size());
  }
  auto located = locate(*inner_, store, row);
  if (!located) return std::uint64_t{0};
  std::uint64_t length = 0;
  auto conn = this->conn();
  // SQLite measures the blob itself, so its bytes aren't copied out. The length of a NULL is NULL,
  // which isn't an integer and so counts as 0, like a missing row.
  auto done = conn->query(fmt::format("SELECT length({}) FROM {} WHERE {}", ident(field),
                                      located->table, located->where.first),
                          located->where.second, [&](const Row& result) {
                            const Value value = result.get(0);
                            const auto* integer = value.if_int();
                            length =
                                integer && *integer > 0 ? static_cast<std::uint64_t>(*integer) : 0;
                          });
  if (!done) return std::unexpected(std::move(done.error()));
  return length;
}

blob::BlobReader ModelContainer::blob_reader(std::uint64_t store, std::uint64_t row,
                                             std::string_view field) const {
  // The reader does not keep the container alive.
  std::weak_ptr<ContainerInner> weak = inner_;
  const auto closed = [] { return DbError(DbErrorKind::Closed, "the container is closed"); };
  return blob::BlobReader(
      [weak, store, row, field, closed](std::uint64_t start,
                                        std::uint64_t end) -> DbResult<std::vector<std::uint8_t>> {
        // Locked anew for each call: the container is kept alive while one piece is read, and a
        // reader that outlives it gets Closed.
        const auto inner = weak.lock();
        if (!inner) return std::unexpected(closed());
        return ModelContainer(inner).blob_range(store, row, field, start, end);
      },
      [weak, store, row, field, closed]() -> DbResult<std::uint64_t> {
        const auto inner = weak.lock();
        if (!inner) return std::unexpected(closed());
        return ModelContainer(inner).blob_len(store, row, field);
      });
}

std::size_t ModelContainer::blob_cache_len() const {
  return inner_->blob_memo.borrow()->len();
}

std::uint64_t ModelContainer::blob_cache_bytes() const {
  return inner_->blob_memo.borrow()->total_bytes();
}

void ModelContainer::blob_forget_field(std::uint64_t store, std::uint64_t row,
                                       std::string_view field) const {
  // Drops one field's cached bytes, so the next read goes to the database; other fields of the row
  // stay cached.
  inner_->blob_memo.borrow_mut()->forget_one({store, row, field});
}

void ModelContainer::set_blob_cache_limit(std::uint64_t limit) const {
  inner_->blob_memo_limit = limit;
  auto memo = inner_->blob_memo.borrow_mut();
  // Trimming stops as soon as the total is 0, which could leave empty entries behind; clearing
  // removes those as well.
  if (limit == 0) {
    memo->clear();
    return;
  }
  // An empty entry inserted under the reserved key trims the memo to the new limit at once.
  constexpr std::uint64_t kAll = std::numeric_limits<std::uint64_t>::max();
  memo->insert({kAll, kAll, ""}, blob::share({}), limit);
  // The helper entry has no bytes, so taking it out leaves the total as trimmed.
  memo->forget_row(kAll, kAll);
}

}  // namespace vesk_persistence
