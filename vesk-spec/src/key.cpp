/*
 * Translates keys to and from names, builds key events and matches them against shortcuts. A key
 * is a named key, a function key, a character or unidentified, and one table supplies both the
 * event name and the shortcut name of the named keys. Matching asks for equal modifiers first,
 * then compares the shortcut name with the wanted text, ignoring ASCII case.
 */
#include "vesk_spec/key.hpp"

#include <array>
#include <utility>

#include "utf8.hpp"

namespace vesk_spec {

namespace {

// The two names differ only for the arrows and Enter: from_name accepts "ArrowLeft" and "Enter",
// while shortcuts are written with "Left" and "Return".
struct NamedKey {
  std::string_view name;
  std::string_view shortcut_name;
};

// Names of the kinds from ArrowLeft to Insert, in the order of Key::Kind.
constexpr std::array<NamedKey, 14> kNamedKeys = {{
    {"ArrowLeft", "Left"},
    {"ArrowRight", "Right"},
    {"ArrowUp", "Up"},
    {"ArrowDown", "Down"},
    {"Enter", "Return"},
    {"Tab", "Tab"},
    {"Escape", "Escape"},
    {"Backspace", "Backspace"},
    {"Delete", "Delete"},
    {"Home", "Home"},
    {"End", "End"},
    {"PageUp", "PageUp"},
    {"PageDown", "PageDown"},
    {"Insert", "Insert"},
}};

void append_utf8(std::string& out, char32_t c) {
  // Surrogates and values past the Unicode range become U+FFFD, so the output stays well-formed
  // UTF-8.
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    // U+20AC, for example, splits into 2, 0x02 and 0x2C and is written as E2 82 AC.
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// The single character of the text, or none when it holds zero, several or ill-formed ones.
std::optional<char32_t> single_character(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::size_t length = 0;
  const auto c = detail::decode_utf8(text, 0, length);
  // The one decoded character must span the whole text, so a letter followed by a combining mark
  // gives none.
  if (!c || length != text.size()) return std::nullopt;
  return c;
}

// An unsigned 8-bit decimal: an optional "+", then at least one digit, nothing else, at most 255.
std::optional<unsigned> read_u8(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  unsigned value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
    if (value > 255) return std::nullopt;
  }
  return value;
}

}  // namespace

// Tries the table, "Space", function keys and finally a single character; whatever is left is
// Unidentified. Matching is case-sensitive.
Key Key::from_name(std::string_view name) {
  if (name.empty()) return Key(Unidentified);
  for (std::size_t i = 0; i < kNamedKeys.size(); ++i) {
    if (kNamedKeys[i].name == name) return Key(static_cast<Kind>(ArrowLeft + i));
  }
  if (name == "Space") return character(U' ');
  // A lone "F" is too short for this branch and becomes the character F. "F13" fails the range
  // test, then the single-character test, and ends as Unidentified.
  if (name.size() >= 2 && name.front() == 'F') {
    const auto number = read_u8(name.substr(1));
    if (number && *number >= 1 && *number <= 12)
      return function(static_cast<std::uint8_t>(*number));
  }
  if (const auto c = single_character(name)) return character(*c);
  return Key(Unidentified);
}

std::string Key::name() const {
  switch (kind_) {
    case Char: {
      std::string text;
      append_utf8(text, payload_);
      return text;
    }
    case F:
      return "F" + std::to_string(static_cast<unsigned>(payload_));
    case Unidentified:
      return {};
    default:
      // The subtraction relies on the kinds from ArrowLeft to Insert being contiguous and in table
      // order.
      return std::string(kNamedKeys[kind_ - ArrowLeft].name);
  }
}

std::string Key::shortcut_name() const {
  if (kind_ >= ArrowLeft && kind_ <= Insert) {
    return std::string(kNamedKeys[kind_ - ArrowLeft].shortcut_name);
  }
  return name();
}

KeyEvent KeyEvent::named(std::string_view name, Modifiers modifiers) {
  return KeyEvent{std::nullopt, Key::from_name(name), KeyPhase::Down, modifiers};
}

// The key comes from the text itself: "a" gives the character a, while "ab" keeps its text with an
// Unidentified key. The character is extracted before the text is moved.
KeyEvent KeyEvent::typed_text(std::string text, Modifiers modifiers) {
  const auto c = single_character(text);
  const Key key = c ? Key::character(*c) : Key(Key::Unidentified);
  return KeyEvent{std::move(text), key, KeyPhase::Down, modifiers};
}

// Takes key and text separately, for when the text typed does not follow from the key's name.
KeyEvent KeyEvent::typed_by(std::string_view name, std::string text, Modifiers modifiers) {
  return KeyEvent{std::move(text), Key::from_name(name), KeyPhase::Down, modifiers};
}

KeyEvent KeyEvent::with_phase(KeyPhase new_phase) const& {
  // Copies the event, then lets the rvalue overload change the copy, so the phase rule lives in
  // one place.
  return KeyEvent(*this).with_phase(new_phase);
}

KeyEvent KeyEvent::with_phase(KeyPhase new_phase) && {
  phase = new_phase;
  // A released key carries no text. Going back to Down later does not restore it.
  if (new_phase == KeyPhase::Up) text.reset();
  return std::move(*this);
}

std::optional<std::string_view> KeyEvent::digit_name(char32_t c) {
  static constexpr std::string_view kDigits[] = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"};
  if (c < U'0' || c > U'9') return std::nullopt;
  // The view points at a string literal, so it stays valid after the call.
  return kDigits[c - U'0'];
}

ShortcutKey::ShortcutKey(char32_t c) {
  append_utf8(text_, c);
}

Shortcut Shortcut::primary_of(ShortcutKey key) {
  Shortcut shortcut;
  shortcut.key = std::move(key);
  shortcut.primary = true;
  return shortcut;
}

Modifiers Shortcut::modifiers() const {
  return static_cast<std::uint8_t>(
      (shift ? Modifiers::kShift : 0) | (primary ? Modifiers::kPrimary : 0) |
      (alt ? Modifiers::kAlternate : 0) | (control ? Modifiers::kControl : 0));
}

bool Shortcut::matches(const KeyEvent& event) const {
  // Equality, not a subset test: holding an extra modifier prevents the match.
  if (modifiers() != event.modifiers) return false;
  const std::string name = event.key.shortcut_name();
  const std::string& wanted = key.str();
  if (name.size() != wanted.size()) return false;
  // Folds ASCII letters only. Bytes of multi-byte characters stay as they are, so "S" matches "s"
  // but "É" does not match "é".
  const auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (fold(name[i]) != fold(wanted[i])) return false;
  }
  return true;
}

}  // namespace vesk_spec
