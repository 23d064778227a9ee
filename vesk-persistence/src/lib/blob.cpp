/*
 * Caches blob bytes up to a byte limit and reads blobs in pieces. The memo pairs a map of entries
 * with a recency list, least recently used key first, and a running byte total, and its methods
 * have to change the three together. The reader gets its length and its ranges through two
 * callbacks, so it needs no knowledge of the database.
 */
#include <vesk_persistence/blob.hpp>

#include <fmt/format.h>

#include <algorithm>

namespace vesk_persistence::blob {

std::string debug_string(const Blob& blob) {
  if (!blob.is_pending()) return "Blob(stored)";
  return fmt::format("Blob(pending {} bytes)", blob.pending_bytes()->size());
}

std::size_t BlobKeyHash::operator()(const BlobKey& key) const noexcept {
  std::size_t hash = std::hash<std::uint64_t>()(key.store * 0x9E3779B97F4A7C15ull ^ key.row);
  return hash ^
         (std::hash<std::string>()(key.field) + 0x9E3779B9u + (hash << 6) + (hash >> 2));
}

std::optional<SharedBytes> BlobMemo::get(const BlobKey& key) {
  if (entries_.empty()) return std::nullopt;
  const auto found = entries_.find(key);
  if (found == entries_.end()) return std::nullopt;
  // A hit moves the key to the back, out of the way of the next eviction.
  const auto at = std::find(recency_.begin(), recency_.end(), key);
  if (at != recency_.end()) recency_.erase(at);
  recency_.push_back(key);
  return found->second;
}

void BlobMemo::insert(const BlobKey& key, SharedBytes bytes, std::uint64_t limit) {
  // Takes any earlier entry out of the total first and keeps the key from being listed twice.
  // Bytes above the limit aren't kept, but the earlier entry is gone all the same.
  forget_one(key);
  const std::uint64_t length = bytes ? bytes->size() : 0;
  if (length > limit) return;
  total_ += length;
  entries_.emplace(key, std::move(bytes));
  recency_.push_back(key);
  // With a limit of 10 and entries of 6 and 3 bytes, adding 4 makes 13; the oldest goes and 7
  // remain.
  while (total_ > limit && !recency_.empty()) {
    const BlobKey oldest = recency_.front();
    recency_.pop_front();
    const auto found = entries_.find(oldest);
    if (found == entries_.end()) continue;
    total_ -= found->second ? found->second->size() : 0;
    entries_.erase(found);
  }
}

void BlobMemo::forget_one(const BlobKey& key) {
  const auto found = entries_.find(key);
  if (found == entries_.end()) return;
  total_ -= found->second ? found->second->size() : 0;
  entries_.erase(found);
  const auto at = std::find(recency_.begin(), recency_.end(), key);
  if (at != recency_.end()) recency_.erase(at);
}

void BlobMemo::forget_row(std::uint64_t store, std::uint64_t row) {
  // The keys are collected first because forget_one erases from the map being walked.
  std::vector<BlobKey> keys;
  for (const auto& entry : entries_) {
    if (entry.first.store == store && entry.first.row == row) keys.push_back(entry.first);
  }
  for (const BlobKey& key : keys) forget_one(key);
}

void BlobMemo::forget_store(std::uint64_t store) {
  std::vector<BlobKey> keys;
  for (const auto& entry : entries_) {
    if (entry.first.store == store) keys.push_back(entry.first);
  }
  for (const BlobKey& key : keys) forget_one(key);
}

void BlobMemo::clear() {
  entries_.clear();
  recency_.clear();
  total_ = 0;
}

std::vector<std::uint8_t> slice(std::span<const std::uint8_t> bytes, std::uint64_t start,
                                std::uint64_t end) {
  const std::uint64_t n = bytes.size();
  // Clamps instead of failing: of 10 bytes, 8 to 20 gives the last two, and 5 to 3 gives none.
  const std::uint64_t s = std::min(start, n);
  const std::uint64_t e = std::min(std::max(end, s), n);
  return std::vector<std::uint8_t>(bytes.begin() + static_cast<std::ptrdiff_t>(s),
                                   bytes.begin() + static_cast<std::ptrdiff_t>(e));
}

std::expected<std::size_t, ReadError> BlobReader::read(std::span<std::uint8_t> buffer) {
  // The length is asked for once, by the first read that gets it, and kept.
  if (!total_) {
    auto length = length_();
    if (!length) return std::unexpected(ReadError{std::move(length.error())});
    total_ = *length;
  }
  if (buffer.empty() || position_ >= *total_) return 0;
  const std::uint64_t chunk = std::min<std::uint64_t>({buffer.size(), *total_ - position_, kChunk});
  auto bytes = range_(position_, position_ + chunk);
  if (!bytes) return std::unexpected(ReadError{std::move(bytes.error())});
  // Advances by what was really copied, so a short range loses nothing, and a failed one leaves
  // the position where it was. Callers loop until 0, as one call gives at most kChunk bytes.
  const std::size_t placed = std::min(bytes->size(), buffer.size());
  std::copy_n(bytes->begin(), placed, buffer.begin());
  position_ += placed;
  return placed;
}

}  // namespace vesk_persistence::blob
