// The key vocabulary of input events: modifier bits, key phases, named keys, key events, and the
// keyboard shortcuts of menu items and commands with their matching rule.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vesk_spec {

// The modifier keys held: four bits of one byte. Only the low four bits are ever stored.
class Modifiers {
 public:
  static constexpr std::uint8_t kShift = 1;
  static constexpr std::uint8_t kPrimary = 2;    // the Command key
  static constexpr std::uint8_t kAlternate = 4;  // the Option key
  static constexpr std::uint8_t kControl = 8;

  constexpr Modifiers() = default;
  // Masks the byte with 15.
  constexpr Modifiers(std::uint8_t bits) : bits_(bits & 0x0F) {}

  constexpr std::uint8_t bits() const { return bits_; }
  constexpr bool shift() const { return bits_ & kShift; }
  constexpr bool primary() const { return bits_ & kPrimary; }
  constexpr bool alternate() const { return bits_ & kAlternate; }
  constexpr bool control() const { return bits_ & kControl; }
  constexpr bool empty() const { return bits_ == 0; }

  friend constexpr bool operator==(Modifiers, Modifiers) = default;

 private:
  std::uint8_t bits_ = 0;
};

// First press, auto-repeat while held, release.
enum class KeyPhase : std::uint8_t { Down, Repeat, Up };

// A named key: a character, one of the named keys, a function key F1 to F12, or unidentified.
// Two keys are equal when their kinds are, and for Char and F their payloads too.
class Key {
 public:
  enum Kind : std::uint8_t {
    Char,  // one Unicode scalar value
    ArrowLeft,
    ArrowRight,
    ArrowUp,
    ArrowDown,
    Enter,
    Tab,
    Escape,
    Backspace,
    Delete,
    Home,
    End,
    PageUp,
    PageDown,
    Insert,
    F,  // function key 1 to 12
    Unidentified,
  };

  constexpr Key() = default;
  // A key without payload; Char and F made this way carry 0 (use `character` and `function`).
  constexpr Key(Kind kind) : kind_(kind) {}
  // The key of a name, as from_name.
  Key(std::string_view name) : Key(from_name(name)) {}
  Key(const std::string& name) : Key(from_name(name)) {}
  // A null pointer reads as the empty name.
  Key(const char* name) : Key(from_name(name ? std::string_view(name) : std::string_view())) {}

  static constexpr Key character(char32_t c) { return Key(Char, c); }
  static constexpr Key function(std::uint8_t n) { return Key(F, n); }

  // The empty name is Unidentified; "Tab", "End", "Home", "Enter", "Escape", "Delete", "PageUp",
  // "Insert", "ArrowUp", "PageDown", "ArrowLeft", "ArrowDown", "Backspace", "ArrowRight" name
  // their keys (case-sensitive) and "Space" the blank; "F" and a number from 1 to 12 (optional
  // "+", leading zeros allowed) a function key; a name of exactly one character that character;
  // anything else is Unidentified.
  static Key from_name(std::string_view name);

  constexpr Kind kind() const { return kind_; }
  // The character of a Char key, else none.
  constexpr std::optional<char32_t> as_char() const {
    return kind_ == Char ? std::optional<char32_t>(payload_) : std::nullopt;
  }
  // The number of a function key, else none.
  constexpr std::optional<std::uint8_t> function_number() const {
    return kind_ == F ? std::optional<std::uint8_t>(static_cast<std::uint8_t>(payload_))
                      : std::nullopt;
  }

  // The name, which is also the key's display text: the character itself in UTF-8 (a blank for
  // the space), the kind's name ("ArrowLeft"), "F" and the number, or "" for Unidentified.
  std::string name() const;
  // The name as shortcuts spell it: "Left", "Right", "Up", "Down" and "Return" for the arrows
  // and Enter, otherwise the name.
  std::string shortcut_name() const;

  friend constexpr bool operator==(const Key&, const Key&) = default;

 private:
  constexpr Key(Kind kind, char32_t payload) : kind_(kind), payload_(payload) {}

  Kind kind_ = Unidentified;
  char32_t payload_ = 0;  // the character of Char, the number of F, else 0
};

// The display text of a key: its name.
inline std::string to_string(const Key& key) {
  return key.name();
}

// One key input. `text` is what the key typed; absent for named keys and for releases.
struct KeyEvent {
  std::optional<std::string> text;
  Key key;
  KeyPhase phase = KeyPhase::Down;
  Modifiers modifiers;

  // The key of the name, no text, phase Down.
  static KeyEvent named(std::string_view name, Modifiers modifiers);
  // The text as typed, phase Down; the key is Char of the text when it is exactly one character,
  // else Unidentified.
  static KeyEvent typed_text(std::string text, Modifiers modifiers);
  // The key of the name with the given text, phase Down.
  static KeyEvent typed_by(std::string_view name, std::string text, Modifiers modifiers);

  // The event with its phase replaced; a release drops the text.
  KeyEvent with_phase(KeyPhase new_phase) const&;
  KeyEvent with_phase(KeyPhase new_phase) &&;

  // "0" to "9" for the ASCII digits, none for every other character.
  static std::optional<std::string_view> digit_name(char32_t c);

  bool operator==(const KeyEvent&) const = default;
};

// The key of a shortcut: a character ("s") or a shortcut name ("Left", "Return", "F5").
class ShortcutKey {
 public:
  ShortcutKey() = default;
  // The character in UTF-8.
  ShortcutKey(char32_t c);
  ShortcutKey(char c) : ShortcutKey(static_cast<char32_t>(static_cast<unsigned char>(c))) {}
  ShortcutKey(std::string_view text) : text_(text) {}
  ShortcutKey(const char* text) : text_(text ? text : "") {}
  ShortcutKey(std::string text) : text_(std::move(text)) {}
  // The key's shortcut name.
  ShortcutKey(const Key& key) : text_(key.shortcut_name()) {}
  ShortcutKey(Key::Kind kind) : ShortcutKey(Key(kind)) {}

  const std::string& str() const { return text_; }

  friend bool operator==(const ShortcutKey&, const ShortcutKey&) = default;

 private:
  std::string text_;
};

// A keyboard shortcut: a key and the modifiers that must be held.
struct Shortcut {
  ShortcutKey key;
  bool primary = false;
  bool shift = false;
  bool alt = false;
  bool control = false;

  // The key with only `primary` set.
  static Shortcut primary_of(ShortcutKey key);

  // True when the event holds exactly the shortcut's modifiers and the event key's shortcut name
  // equals the shortcut's key, ASCII letters compared without case. Text and phase play no part.
  bool matches(const KeyEvent& event) const;

  // The shortcut's modifiers as a byte: shift bit 0, primary bit 1, alt bit 2, control bit 3.
  Modifiers modifiers() const;

  bool operator==(const Shortcut&) const = default;
};

}  // namespace vesk_spec
