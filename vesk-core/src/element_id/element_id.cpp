/*
 * Collects the element ID declarations that the linker gathered into one section and turns them
 * into a checked registry, and also builds the text of names and keys. The section's bounds are
 * walked as a list, each declaration is copied into an owning record, and normalize merges repeats
 * of a family or reports a conflict. The result is computed once, on the first registry call, and
 * later calls share it. The key and name helpers use none of that state and can be called on their
 * own.
 */
#include <vesk_core/element_id.hpp>

#include <vesk_log/fatal.hpp>

#include <fmt/core.h>

#include <algorithm>
#include <map>

// The linker defines these around the section that VESK_DECLARE_ELEMENT_ID fills; they stay null
// when the program declares no id at all.
extern "C" {
[[gnu::weak]] extern const vesk_core::element_id::Declaration* const __start_vesk_element_ids[];
[[gnu::weak]] extern const vesk_core::element_id::Declaration* const __stop_vesk_element_ids[];
}

namespace vesk_core::element_id {
namespace {

// Names just the first location, which keeps a conflict message to one line even when a family was
// declared in many places.
std::string describe(const RegisteredId& entry) {
  const char* kind = entry.keyed ? "keyed" : "static";
  if (entry.locations.empty())
    return fmt::format("{} in {} {}", kind, entry.package, entry.version);
  return fmt::format("{} in {} {} at {}", kind, entry.package, entry.version,
                     entry.locations.front());
}

std::expected<std::vector<RegisteredId>, std::string> build_registry() {
  std::vector<RegisteredId> entries;
  entries.reserve(DECLARATIONS.size());
  for (const Declaration* declaration : DECLARATIONS)
    entries.push_back(to_registered(*declaration));
  return normalize(std::move(entries));
}

}  // namespace

const Declaration* const* DeclarationList::begin() const {
  return __start_vesk_element_ids;
}

// With no declarations both weak symbols are null, so begin and end compare equal and loops over
// the list do nothing.
const Declaration* const* DeclarationList::end() const {
  return __stop_vesk_element_ids != nullptr ? __stop_vesk_element_ids : begin();
}

// An empty error text means the name is valid. The returned view refers to the caller's
// characters, so they must outlive it.
std::string_view validate_name(std::string_view name) {
  if (const std::string_view error = name_error(name); !error.empty()) {
    vesk::fatal(std::string(error));
  }
  return name;
}

// Cuts at the first single colon: "app::list:row" gives "app::list". Text without a single colon
// is returned whole. The result is a view into the argument.
std::string_view family_of(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != ':') continue;
    if (i + 1 < text.size() && text[i + 1] == ':') {
      ++i;  // a "::" separator stays inside the family
      continue;
    }
    return text.substr(0, i);
  }
  return text;
}

void append_encoded_key(std::string& out, std::string_view key) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (const char c : key) {
    // The unsigned conversion matters: a negative char would otherwise give a negative index into
    // kHex after the shift.
    const auto byte = static_cast<unsigned char>(c);
    const bool unreserved = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                            (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' ||
                            byte == '_' || byte == '~';
    if (unreserved) {
      out.push_back(c);
    } else {
      // Every other byte becomes a percent sign and two hex digits, including the percent sign
      // itself and colons, so "a:b" becomes "a%3Ab" and no raw colon from a key reaches the
      // output.
      out.push_back('%');
      out.push_back(kHex[byte >> 4]);
      out.push_back(kHex[byte & 0x0F]);
    }
  }
}

std::string encode_key(std::string_view key) {
  std::string out;
  out.reserve(key.size());
  append_encoded_key(out, key);
  return out;
}

std::string into_element_key(UInt128 key) {
  // The largest 128-bit unsigned value has 39 decimal digits, so 40 characters are enough. Digits
  // are filled in from the back because the remainder yields the lowest one first.
  char digits[40];
  char* end = digits + sizeof digits;
  char* first = end;
  // The body runs before the test so that zero still yields the single digit "0".
  do {
    *--first = static_cast<char>('0' + static_cast<int>(key % 10));
    key /= 10;
  } while (key != 0);
  return std::string(first, end);
}

std::string into_element_key(Int128 key) {
  if (key >= 0) return into_element_key(static_cast<UInt128>(key));
  // The magnitude computed in unsigned arithmetic is exact also for the most negative value.
  const UInt128 magnitude = UInt128{0} - static_cast<UInt128>(key);
  return "-" + into_element_key(magnitude);
}

RegisteredId to_registered(const Declaration& declaration) {
  RegisteredId entry{std::string(declaration.family),
                     std::string(declaration.package),
                     std::string(declaration.version),
                     {},
                     declaration.keyed};
  if (!declaration.file.empty()) {
    entry.locations.push_back(fmt::format("{}:{}", declaration.file, declaration.line));
  }
  return entry;
}

// Equal families must agree on keyed, package and version; the first disagreement ends the whole
// call with an error. Matching repeats are folded into one entry. The output is sorted by family
// because it is read out of an ordered map.
std::expected<std::vector<RegisteredId>, std::string> normalize(std::vector<RegisteredId> entries) {
  std::map<std::string, RegisteredId, std::less<>> by_family;
  for (RegisteredId& entry : entries) {
    auto found = by_family.find(entry.family);
    if (found == by_family.end()) {
      // The key is copied first, since the entry that holds it is moved from in the next call.
      std::string family = entry.family;
      by_family.emplace(std::move(family), std::move(entry));
      continue;
    }
    RegisteredId& present = found->second;
    if (present.keyed != entry.keyed || present.package != entry.package ||
        present.version != entry.version) {
      return std::unexpected(fmt::format("conflicting element ID declaration: {} ({}; {})",
                                         entry.family, describe(present), describe(entry)));
    }
    present.locations.insert(present.locations.end(),
                             std::make_move_iterator(entry.locations.begin()),
                             std::make_move_iterator(entry.locations.end()));
    // Sorting brings equal locations together, which std::unique needs, and makes the merged list
    // independent of declaration order.
    std::sort(present.locations.begin(), present.locations.end());
    present.locations.erase(std::unique(present.locations.begin(), present.locations.end()),
                            present.locations.end());
  }
  std::vector<RegisteredId> ordered;
  ordered.reserve(by_family.size());
  for (auto& [family, entry] : by_family) ordered.push_back(std::move(entry));
  return ordered;
}

// A failure is stored as well, so each call after a conflict reports the same error without
// rebuilding.
std::expected<std::span<const RegisteredId>, std::string> registry() {
  static const std::expected<std::vector<RegisteredId>, std::string> outcome = build_registry();
  if (!outcome) return std::unexpected(outcome.error());
  // The span points into the static result, so it stays valid after the call returns.
  return std::span<const RegisteredId>(*outcome);
}

}  // namespace vesk_core::element_id
