// Transactions, the id and hash syntax, digests and transaction file names.
#include <vesk_sync/wire.hpp>

#include "json_codec.hpp"

#include <openssl/evp.h>
#include <uuid/uuid.h>

#include <fmt/format.h>

#include <charconv>
#include <cstring>
#include <set>

namespace vesk_sync::wire {

namespace {

constexpr std::size_t kMaxContext = 32;
constexpr std::size_t kMaxChanges = 128;
constexpr std::size_t kMaxField = 8192;

// Zero is refused because it stands for "no transaction yet" where a sequence is looked up.
bool counter(std::uint64_t value) {
  return value >= 1 && value <= kMaxCounter;
}

}  // namespace

// Checks what a transaction can show by itself: ranges, its link to the one before and the order
// of its changes. Whether its dependencies are present is not decided here.
Result<void> Transaction::validate() const {
  const auto invalid = fail(ErrorKind::invalid_wire);
  if (version != 5) return invalid;
  if (requires_revision < 1 || requires_revision > revision || revision > 65535) return invalid;
  if (!valid_id(space) || !valid_id(actor)) return invalid;
  if (!counter(sequence) || !counter(lamport)) return invalid;
  if (context.size() > kMaxContext) return invalid;
  if (changes.empty() || changes.size() > kMaxChanges) return invalid;
  const auto own = context.find(actor);
  const std::uint64_t own_sequence = own == context.end() ? 0 : own->second;
  // The context must name the author's own preceding transaction: sequence 4 needs an own entry of
  // 3, and sequence 1 needs none. The subtraction can't wrap, as sequence has already been found
  // to be at least 1.
  if (own_sequence != sequence - 1) return invalid;
  for (const auto& [key, value] : context) {
    if (!valid_id(key) || !counter(value)) return invalid;
  }
  // The first transaction must have no previous hash and each later one must have one.
  if (previous.has_value() == (sequence == 1)) return invalid;
  if (previous && !valid_hash(*previous)) return invalid;
  std::set<std::string_view> seen;
  const Change* before = nullptr;
  for (const auto& change : changes) {
    if (!valid_object(change.id)) return invalid;
    if (!seen.insert(change.id).second) return invalid;
    // Strictly ascending ids leave a single valid order for a given set of changes.
    if (before && !(before->id < change.id)) return invalid;
    if (change.value &&
        (change.value->url.size() > kMaxField || change.value->title.size() > kMaxField)) {
      return invalid;
    }
    before = &change;
  }
  return {};
}

// A failure to serialise is reported ahead of a broken rule, and a broken rule ahead of the size
// limit.
Result<Bytes> Transaction::encode() const {
  auto bytes = json::to_bytes(*this);
  if (!bytes) return bytes;
  if (auto valid = validate(); !valid) return std::unexpected(valid.error());
  if (bytes->size() > kMaxTransactionBytes) return fail(ErrorKind::limit);
  return bytes;
}

// Parses without calling validate, so ranges and order are still unchecked in the result.
Result<Transaction> Transaction::from_json(std::span<const std::uint8_t> bytes) {
  return json::from_bytes<Transaction>(bytes);
}

std::string Transaction::filename(std::string_view hash) const {
  return record_name(actor, sequence, hash);
}

// Twenty digits hold the largest 64-bit number, and the zero padding makes an actor's names sort
// by sequence: 9 comes before 10.
std::string record_name(std::string_view actor, std::uint64_t sequence, std::string_view hash) {
  return fmt::format("tx-{}.{:020}.{}.vs5", actor, sequence, hash);
}

// The reverse of record_name, and strict about it: a name that record_name wouldn't write gives
// nullopt. Seven is the length of "tx-" and ".vs5" together.
std::optional<ParsedName> parse_filename(std::string_view name) {
  if (name.size() < 7 || !name.starts_with("tx-") || !name.ends_with(".vs5")) return std::nullopt;
  std::string_view middle = name.substr(3, name.size() - 7);
  std::vector<std::string_view> pieces;
  while (true) {
    const auto dot = middle.find('.');
    pieces.push_back(middle.substr(0, dot));
    if (dot == std::string_view::npos) break;
    middle.remove_prefix(dot + 1);
  }
  if (pieces.size() != 3) return std::nullopt;
  for (auto piece : pieces) {
    if (piece.empty()) return std::nullopt;
  }
  std::uint64_t sequence = 0;
  const auto text = pieces[1];
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), sequence);
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  // Formatting the number again enforces the padding, so "5" is refused and nineteen zeros
  // followed by 5 is accepted.
  if (!counter(sequence) || fmt::format("{:020}", sequence) != text) return std::nullopt;
  if (!valid_id(pieces[0]) || !valid_hash(pieces[2])) return std::nullopt;
  return ParsedName{std::string(pieces[0]), sequence, std::string(pieces[2])};
}

// Writes the high four bits first, so 0xa7 becomes "a7". Lowercase matters, as valid_hash refuses
// capitals.
std::string hex_digest(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (auto byte : bytes) {
    out.push_back(kDigits[byte >> 4]);
    out.push_back(kDigits[byte & 0xf]);
  }
  return out;
}

// SHA-256 sets length to 32, which gives the 64 digits valid_hash expects. A failing digest throws
// instead of returning an error.
std::string digest(std::span<const std::uint8_t> bytes) {
  std::uint8_t sum[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), sum, &length, EVP_sha256(), nullptr) != 1) {
    throw std::runtime_error("vesk_sync: SHA-256 is not available");
  }
  return hex_digest({sum, length});
}

bool valid_id(std::string_view text) {
  // 8-4-4-4-12 lowercase hexadecimal digits, not all zero.
  if (text.size() != 36) return false;
  bool nil = true;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return false;
    } else if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) {
      nil = nil && c == '0';
    } else {
      return false;
    }
  }
  return !nil;
}

bool valid_hash(std::string_view text) {
  if (text.size() != 64) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// The two forms can't be confused, as an id has 36 characters and a hash 64.
bool valid_object(std::string_view text) {
  return valid_id(text) || valid_hash(text);
}

// The buffer has room for 36 characters and the terminating zero, which the returned string leaves
// out. The lowercase form is needed to pass valid_id.
std::string new_id() {
  uuid_t value;
  uuid_generate_random(value);
  char rendered[37];
  uuid_unparse_lower(value, rendered);
  return std::string(rendered, 36);
}

}  // namespace vesk_sync::wire
