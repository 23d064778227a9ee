// Transactions: one actor's batch of changes in its hash chain, their validation and JSON form,
// the id and hash syntax of the engine, content digests and transaction file names.
#pragma once

#include <vesk_sync/records.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace vesk_sync::wire {

inline constexpr std::uint64_t kMaxCounter = 0x7fffffffffffffffULL;
inline constexpr std::size_t kMaxTransactionBytes = 262144;

struct Transaction {
  std::uint8_t version = 5;
  std::uint32_t requires_revision = 1;
  std::uint32_t revision = 1;
  std::string space;
  std::string actor;
  std::uint64_t sequence = 0;
  std::uint64_t lamport = 0;
  std::optional<std::string> previous;
  std::map<std::string, std::uint64_t> context;
  std::vector<Change> changes;

  // The compact JSON after validation: invalid_wire for a broken rule or text that is not UTF-8,
  // limit for JSON over 262,144 bytes.
  Result<Bytes> encode() const;
  // The validation rules alone (invalid_wire).
  Result<void> validate() const;
  // Fills a transaction from JSON without validating it; unknown, duplicate or missing members and
  // numbers outside their widths are invalid_wire.
  static Result<Transaction> from_json(std::span<const std::uint8_t> bytes);
  // record_name(actor, sequence, hash).
  std::string filename(std::string_view hash) const;

  friend bool operator==(const Transaction&, const Transaction&) = default;
};

// "tx-<actor>.<sequence, 20 digits>.<hash>.vs5"; nothing is checked.
std::string record_name(std::string_view actor, std::uint64_t sequence, std::string_view hash);

struct ParsedName {
  std::string actor;
  std::uint64_t sequence = 0;
  std::string hash;
  friend bool operator==(const ParsedName&, const ParsedName&) = default;
};
// The pieces of a canonical transaction file name, or nothing.
std::optional<ParsedName> parse_filename(std::string_view name);

// SHA-256 of the bytes as 64 lowercase hexadecimal digits.
std::string digest(std::span<const std::uint8_t> bytes);
// The bytes as lowercase hexadecimal, two digits each.
std::string hex_digest(std::span<const std::uint8_t> bytes);

// The lowercase hyphenated text of a non-nil UUID.
bool valid_id(std::string_view text);
// Exactly 64 characters of 0-9 and a-f.
bool valid_hash(std::string_view text);
// A valid id or a valid hash.
bool valid_object(std::string_view text);

// A fresh random (version 4) UUID in lowercase hyphenated form.
std::string new_id();

}  // namespace vesk_sync::wire
