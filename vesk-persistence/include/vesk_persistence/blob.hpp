// Blob fields of models: bytes that stay in the database until somebody reads them. A loaded row
// holds a stored `Blob` (no bytes); assigning bytes makes it pending until the next save. The
// container keeps recently read blobs in a memo bounded by their total size, and `BlobReader`
// streams one blob in bounded chunks.
#pragma once

#include <vesk_persistence/value.hpp>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vesk_persistence::blob {

// Immutable bytes shared by the memo and every reader.
using SharedBytes = std::shared_ptr<const std::vector<std::uint8_t>>;

inline SharedBytes share(std::vector<std::uint8_t> bytes) {
  return std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
}

// A blob field: stored (the database holds the bytes) or pending (bytes waiting for the save).
class Blob {
 public:
  Blob() = default;
  static Blob stored() { return Blob(); }
  static Blob pending(std::vector<std::uint8_t> bytes) { return Blob(share(std::move(bytes))); }
  static Blob pending(SharedBytes bytes) { return Blob(std::move(bytes)); }

  bool is_pending() const { return bytes_ != nullptr; }
  // The pending bytes; null for a stored blob.
  const SharedBytes& pending_bytes() const { return bytes_; }

  friend bool operator==(const Blob& a, const Blob& b) {
    if (a.bytes_ == b.bytes_) return true;
    return a.bytes_ && b.bytes_ && *a.bytes_ == *b.bytes_;
  }

 private:
  explicit Blob(SharedBytes bytes) : bytes_(std::move(bytes)) {}
  SharedBytes bytes_;
};

// "Blob(stored)" or "Blob(pending {n} bytes)".
std::string debug_string(const Blob& blob);

// A blob's address: the store id of its table, the row key and the field (also the column) name.
// The key keeps its own copy of the name, so a caller's temporary text is safe to pass.
struct BlobKey {
  std::uint64_t store = 0;
  std::uint64_t row = 0;
  std::string field;

  BlobKey() = default;
  BlobKey(std::uint64_t store_, std::uint64_t row_, std::string_view field_)
      : store(store_), row(row_), field(field_) {}
  friend bool operator==(const BlobKey&, const BlobKey&) = default;
};

struct BlobKeyHash {
  std::size_t operator()(const BlobKey& key) const noexcept;
};

// The least-recently-used memo of whole blobs, bounded by their total length. The limit is the
// container's and comes with every insertion.
class BlobMemo {
 public:
  // The bytes cached under the key; a hit becomes the most recently used.
  std::optional<SharedBytes> get(const BlobKey& key);
  // Caches the bytes (replacing what the key held) unless they alone exceed `limit`, then drops
  // the least recently used entries while the total exceeds it.
  void insert(const BlobKey& key, SharedBytes bytes, std::uint64_t limit);
  void forget_one(const BlobKey& key);
  void forget_row(std::uint64_t store, std::uint64_t row);
  void forget_store(std::uint64_t store);
  void clear();

  std::size_t len() const { return entries_.size(); }
  std::uint64_t total_bytes() const { return total_; }

 private:
  std::deque<BlobKey> recency_;
  std::unordered_map<BlobKey, SharedBytes, BlobKeyHash> entries_;
  std::uint64_t total_ = 0;
};

// A copy of bytes[s, e) with s = min(start, n) and e = min(max(end, s), n).
std::vector<std::uint8_t> slice(std::span<const std::uint8_t> bytes, std::uint64_t start,
                                std::uint64_t end);

// A failed read of a blob reader: an I/O error of kind "other" carrying the database failure.
struct ReadError {
  DbError source;
  friend bool operator==(const ReadError&, const ReadError&) = default;
};

// Streams one blob from position 0 to its end, never asking for more than 256 KiB at a time.
class BlobReader {
 public:
  using RangeSource =
      std::function<DbResult<std::vector<std::uint8_t>>(std::uint64_t start, std::uint64_t end)>;
  using LengthSource = std::function<DbResult<std::uint64_t>()>;

  static constexpr std::uint64_t kChunk = 262144;

  BlobReader(RangeSource range, LengthSource length)
      : range_(std::move(range)), length_(std::move(length)) {}

  // Fills the front of `buffer`; gives the number of bytes placed, 0 at the end of the blob.
  // A failure of a source leaves the position where it was.
  std::expected<std::size_t, ReadError> read(std::span<std::uint8_t> buffer);

  std::uint64_t position() const { return position_; }

 private:
  RangeSource range_;
  LengthSource length_;
  std::optional<std::uint64_t> total_;
  std::uint64_t position_ = 0;
};

}  // namespace vesk_persistence::blob

namespace vesk_persistence {

// A blob field is written as its pending bytes, or as Null (keep the stored bytes); whatever the
// database holds reads back as a stored blob whose bytes are fetched on demand.
template <>
struct ColumnValue<blob::Blob> {
  static Value to_sqlite_value(const blob::Blob& value) {
    if (!value.is_pending()) return Value();
    return Value(*value.pending_bytes());
  }
  static DbResult<blob::Blob> from_sqlite_value(const Value&) { return blob::Blob::stored(); }
};

}  // namespace vesk_persistence
