// Element ids: the stable names under which automation and accessibility find elements. Families
// are declared once per site (VESK_DECLARE_ELEMENT_ID) into a list the linker assembles; keyed ids
// add a percent-encoded per-item key; the registry merges the declarations into one catalogue.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace vesk_core::element_id {

// One declaration site of an id family. Records are static and live for the whole program.
struct Declaration {
  std::string_view family;
  std::string_view package;
  std::string_view version;
  std::string_view file;  // may be empty
  std::uint32_t line = 0;
  bool keyed = false;
};

// A declared family as the registry keeps it.
struct RegisteredId {
  std::string family;
  std::string package;
  std::string version;
  std::vector<std::string> locations;  // "file:line" of each merged site; sorted, unique
  bool keyed = false;

  friend bool operator==(const RegisteredId&, const RegisteredId&) = default;
};

// Every Declaration of the program, in the order the linker placed them. Iterating yields
// `const Declaration*`.
struct DeclarationList {
  const Declaration* const* begin() const;
  const Declaration* const* end() const;
  std::size_t size() const { return static_cast<std::size_t>(end() - begin()); }
  bool empty() const { return begin() == end(); }
};
inline constexpr DeclarationList DECLARATIONS{};

// --- Names ---

// The message of the first naming rule that `name` breaks, or an empty view when it is a valid
// family. Usable in constant expressions (the declaration macros check names at compile time).
constexpr std::string_view name_error(std::string_view name);

// Returns `name` when it is a valid family; otherwise throws vesk::FatalError with the message of
// the first broken rule.
std::string_view validate_name(std::string_view name);

// The family part of an id text: the text before the first ":" that is not part of a "::"
// separator (a view into `text`).
std::string_view family_of(std::string_view text);

// --- Keys ---

// Appends `key` percent-encoded: ASCII letters, digits and "-._~" stay, every other byte becomes
// "%" and two upper-case hexadecimal digits.
void append_encoded_key(std::string& out, std::string_view key);
std::string encode_key(std::string_view key);

// Integer types that convert to keys (booleans and character types are not keys).
template <typename T>
concept ElementKeyInteger = std::integral<T> && !std::same_as<T, bool> && !std::same_as<T, char> &&
                            !std::same_as<T, wchar_t> && !std::same_as<T, char8_t> &&
                            !std::same_as<T, char16_t> && !std::same_as<T, char32_t>;

__extension__ typedef __int128 Int128;
__extension__ typedef unsigned __int128 UInt128;

// Key text of a key value, before encoding: texts as they are, integers in decimal ("-" for
// negatives, the most negative value written in full).
inline std::string into_element_key(std::string_view key) {
  return std::string(key);
}
inline std::string into_element_key(const char* key) {
  return std::string(key);
}
inline std::string into_element_key(const std::string& key) {
  return key;
}
inline std::string into_element_key(std::string&& key) {
  return std::move(key);
}
std::string into_element_key(Int128 key);
std::string into_element_key(UInt128 key);
template <ElementKeyInteger T>
std::string into_element_key(T key) {
  if constexpr (std::is_signed_v<T>) {
    return into_element_key(static_cast<Int128>(key));
  } else {
    return into_element_key(static_cast<UInt128>(key));
  }
}

template <typename K>
concept IntoElementKey = requires(K&& key) {
  { into_element_key(std::forward<K>(key)) } -> std::same_as<std::string>;
};

// --- Ids ---

// An element id: the text and the declaration it was made from. Equality compares the text only.
class ElementId {
 public:
  // The unkeyed id of a declaration: its text is the family.
  ElementId(const Declaration& declaration) : declaration_(&declaration) {}
  ElementId(const Declaration&&) = delete;

  // "family:encoded-key". Neither the declaration's keyed flag nor the key is checked.
  template <IntoElementKey K>
  static ElementId with_key(const Declaration& declaration, K&& key) {
    std::string text;
    text.reserve(declaration.family.size() + 8);
    text.append(declaration.family);
    text.push_back(':');
    append_encoded_key(text, into_element_key(std::forward<K>(key)));
    return ElementId(declaration, std::move(text));
  }

  std::string_view text() const { return keyed_ ? std::string_view(owned_) : declaration_->family; }
  const Declaration& declaration() const { return *declaration_; }

  friend bool operator==(const ElementId& a, const ElementId& b) { return a.text() == b.text(); }

 private:
  ElementId(const Declaration& declaration, std::string text)
      : declaration_(&declaration), owned_(std::move(text)), keyed_(true) {}

  const Declaration* declaration_;
  std::string owned_;
  bool keyed_ = false;
};

// --- Registry ---

// The registry's entry for one declaration: its texts copied, and its location "file:line" when
// it names a file.
RegisteredId to_registered(const Declaration& declaration);

// Merges entries of one family (same keyed flag, package and version) and orders the result by
// family in byte order. A disagreeing entry gives "conflicting element ID declaration: ..." and
// no list.
std::expected<std::vector<RegisteredId>, std::string> normalize(std::vector<RegisteredId> entries);

// The program's merged catalogue, built once on first use (from any thread) from DECLARATIONS.
// On a conflict every call answers a fresh copy of the same message.
std::expected<std::span<const RegisteredId>, std::string> registry();

// --- Name rules (definition of name_error) ---

namespace detail {

inline constexpr std::string_view kReservedWords[] = {
    "as",      "async",   "await",  "break",  "const",      "continue", "crate",  "dyn",
    "else",    "enum",    "extern", "false",  "fn",         "for",      "if",     "impl",
    "in",      "let",     "loop",   "match",  "mod",        "move",     "mut",    "pub",
    "ref",     "return",  "self",   "static", "struct",     "super",    "trait",  "true",
    "type",    "unsafe",  "use",    "where",  "while",      "abstract", "become", "box",
    "do",      "final",   "gen",    "macro",  "override",   "priv",     "try",    "typeof",
    "unsized", "virtual", "yield",  "union",  "macro_rules"};

constexpr bool is_lower(char c) {
  return c >= 'a' && c <= 'z';
}
constexpr bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

constexpr std::string_view segment_error(std::string_view segment) {
  if (segment.empty()) return "empty element ID namespace segment";
  if (!is_lower(segment.front())) return "element ID must start with a lowercase ASCII letter";
  if (segment.back() == '_') return "element ID must not end with underscore";
  for (std::string_view word : kReservedWords) {
    if (segment == word) return "element ID must not be a reserved keyword";
  }
  return {};
}

}  // namespace detail

constexpr std::string_view name_error(std::string_view name) {
  if (name.empty()) return "element ID must not be empty";
  std::size_t start = 0;
  while (true) {
    std::size_t end = start;
    for (; end < name.size() && name[end] != ':'; ++end) {
      const char c = name[end];
      if (!detail::is_lower(c) && !detail::is_digit(c) && c != '_') {
        return "element IDs use lowercase ASCII snake_case, not raw identifiers";
      }
      if (c == '_' && end > start && name[end - 1] == '_') return "double underscore in element ID";
    }
    if (auto error = detail::segment_error(name.substr(start, end - start)); !error.empty()) {
      return error;
    }
    if (end == name.size()) return {};
    if (end + 1 >= name.size() || name[end + 1] != ':') return "invalid namespace separator";
    start = end + 2;
  }
}

}  // namespace vesk_core::element_id

// Declares an element-id family at namespace scope in a source file: defines the static
// Declaration `var` and places it in the program's declaration list. The family must be a string
// literal that passes the naming rules (checked at compile time). The package name and version come
// from VESK_ELEMENT_ID_PACKAGE and VESK_ELEMENT_ID_VERSION, which the CMake helper
// vesk_element_ids() defines for the declaring library; it also keeps the declaring source files
// in every binary that links the library, even when nothing refers to them. To use `var` from other
// files, declare it there as `extern const vesk_core::element_id::Declaration var;`.
#define VESK_DECLARE_ELEMENT_ID(var, family) VESK_ELEMENT_ID_DECLARE_IMPL_(var, family, false)
#define VESK_DECLARE_KEYED_ELEMENT_ID(var, family) VESK_ELEMENT_ID_DECLARE_IMPL_(var, family, true)

#define VESK_ELEMENT_ID_DECLARE_IMPL_(var, family_literal, is_keyed)                            \
  static_assert(::vesk_core::element_id::name_error(family_literal).empty(),                    \
                "invalid element ID family: " family_literal);                                  \
  constinit const ::vesk_core::element_id::Declaration var{                                     \
      family_literal, VESK_ELEMENT_ID_PACKAGE, VESK_ELEMENT_ID_VERSION, "", 0, is_keyed};       \
  [[gnu::used,                                                                                  \
    gnu::section("vesk_element_ids")]] static const ::vesk_core::element_id::Declaration* const \
      vesk_element_id_entry_##var = &var

// A source file listed with vesk_element_ids() defines the symbol that makes the linker keep it.
#if defined(VESK_ELEMENT_ID_ANCHOR) && !defined(VESK_ELEMENT_ID_ANCHOR_DEFINED_)
#define VESK_ELEMENT_ID_ANCHOR_DEFINED_
extern "C" [[gnu::used]] void VESK_ELEMENT_ID_ANCHOR() {}
#endif
