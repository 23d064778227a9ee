// Presentations: the modal questions a back end puts to the user (alerts, text prompts, open and
// save panels), their answers, the flattened text forms for back ends that only pass strings and
// numbers, and the private folder where files on their way to a save panel are staged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vesk_spec::present {

// A button's role, one byte on the wire, in this order.
enum class ButtonRole : std::uint8_t { Plain = 0, Cancel = 1, Destructive = 2 };

struct PresentButton {
  std::string title;
  ButtonRole role = ButtonRole::Plain;
  friend bool operator==(const PresentButton&, const PresentButton&) = default;
};

struct FileFilter {
  std::string name;                     // shown to the user
  std::vector<std::string> extensions;  // without the dot
  friend bool operator==(const FileFilter&, const FileFilter&) = default;
};

// An alert with buttons in display order; `flag` is carried for back ends that want it and is
// not read by the desktop back end.
struct Alert {
  std::string title;
  std::optional<std::string> message;
  std::vector<PresentButton> buttons;
  std::uint8_t flag = 0;
  friend bool operator==(const Alert&, const Alert&) = default;
};

// A prompt for one line of text, confirmed with `ok` or dismissed with `cancel`.
struct Prompt {
  std::string title;
  std::optional<std::string> message;
  std::string placeholder;
  std::string text;
  std::string ok;
  std::string cancel;
  friend bool operator==(const Prompt&, const Prompt&) = default;
};

struct OpenFile {
  std::string message;
  std::vector<FileFilter> filters;
  bool multiple = false;
  friend bool operator==(const OpenFile&, const OpenFile&) = default;
};

struct OpenFolder {
  std::string message;
  friend bool operator==(const OpenFolder&, const OpenFolder&) = default;
};

// A save panel; `source` is the path of a file that already holds the contents to save.
struct SaveFile {
  std::string message;
  std::string name;
  std::string source;
  std::vector<FileFilter> filters;
  friend bool operator==(const SaveFile&, const SaveFile&) = default;
};

// A presentation request: one of the five members above, in this order.
struct PresentSpec {
  using Value = std::variant<Alert, Prompt, OpenFile, OpenFolder, SaveFile>;
  Value value;

  PresentSpec(Alert alert) : value(std::move(alert)) {}
  PresentSpec(Prompt prompt) : value(std::move(prompt)) {}
  PresentSpec(OpenFile panel) : value(std::move(panel)) {}
  PresentSpec(OpenFolder panel) : value(std::move(panel)) {}
  PresentSpec(SaveFile panel) : value(std::move(panel)) {}

  // Button roles as decimals joined by ","; "0,1" for a prompt; empty for the panels.
  std::string roles_joined() const;
  // Button titles joined by U+001F; `ok`, U+001F, `cancel` for a prompt; empty for the panels.
  std::string buttons_joined() const;
  // For open-file and save panels each filter as name "|" extensions joined by ",", the filters
  // joined by U+001F; empty otherwise.
  std::string filters_joined() const;

  friend bool operator==(const PresentSpec&, const PresentSpec&) = default;
};

// The answers: the chosen button's index, the confirmed text, the chosen paths (one for a save
// panel or a folder), or dismissal (also when the presentation could not be shown).
struct Button {
  std::size_t index = 0;
  friend bool operator==(const Button&, const Button&) = default;
};
struct Text {
  std::string text;
  friend bool operator==(const Text&, const Text&) = default;
};
struct Paths {
  std::vector<std::string> paths;
  friend bool operator==(const Paths&, const Paths&) = default;
};
struct Cancelled {
  friend bool operator==(const Cancelled&, const Cancelled&) = default;
};

struct PresentResult {
  using Value = std::variant<Button, Text, Paths, Cancelled>;
  Value value;

  PresentResult() : value(Cancelled{}) {}
  PresentResult(Button button) : value(button) {}
  PresentResult(Text text) : value(std::move(text)) {}
  PresentResult(Paths paths) : value(std::move(paths)) {}
  PresentResult(Cancelled cancelled) : value(cancelled) {}

  // Kind 1: Button(number); 2: Text(text); 3: Paths of the non-empty pieces of `text` split at
  // U+001F; anything else: Cancelled.
  static PresentResult decode(std::uint32_t kind, std::uint64_t number, std::string_view text);

  friend bool operator==(const PresentResult&, const PresentResult&) = default;
};

// The separator of the joined forms, U+001F.
inline constexpr char kUnitSeparator = '\x1f';

// The folder where files on their way to a save panel are written: the calling thread's override
// when set, otherwise this user's private folder "vesk-<uid>" in the system temporary folder,
// created with mode 0700 and used only while it is a real folder owned by this user and closed
// to others (when it is not, a fresh private folder is made for the process instead).
std::filesystem::path app_temp_dir();

// Sets or (with none) clears the calling thread's override of `app_temp_dir`.
void set_app_temp_dir_override(std::optional<std::filesystem::path> folder);

// Where a save of `suggested_name` is staged: `app_temp_dir()` / "vesk-save-{pid}-{name}", the
// name reduced to one safe file-name component: "/", control characters, other ASCII punctuation
// and ill-formed UTF-8 become "_", an empty name becomes "untitled", and the whole component is
// cut (at a character boundary) to at most 255 bytes.
std::filesystem::path staged_save_path(std::string_view suggested_name);

}  // namespace vesk_spec::present
