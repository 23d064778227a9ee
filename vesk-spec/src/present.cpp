/*
 * Flattens dialog descriptions into joined strings, rebuilds dialog results from a kind, a number
 * and a text, and chooses the path where a save is staged. The joined strings keep the order of
 * the buttons, so entry i of the roles belongs to entry i of the titles. The staging folder is the
 * calling thread's override if there is one, then the private folder of the user, then a fallback
 * made for this process.
 */
#include "vesk_spec/present.hpp"

#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <string>
#include <system_error>

#include "private_dir.hpp"
#include "utf8.hpp"
#include "vesk_log/log.hpp"

namespace vesk_spec::present {
namespace {

constexpr std::string_view kLogTarget = "vesk_spec::present";

// Thread-local, so an override is seen only by the thread that set it.
thread_local std::optional<std::filesystem::path> temp_dir_override;

template <typename Range, typename Project>
std::string join(const Range& items, char separator, Project project) {
  std::string out;
  // A flag rather than a test for empty output: an empty first item still gets its separator, so
  // positions in the result match those of the items.
  bool first = true;
  for (const auto& item : items) {
    if (!first) out += separator;
    first = false;
    out += project(item);
  }
  return out;
}

// A filter "Images" with extensions png and jpg becomes "Images|png,jpg"; kUnitSeparator stands
// between filters.
std::string join_filters(const std::vector<FileFilter>& filters) {
  return join(filters, kUnitSeparator, [](const FileFilter& filter) {
    return filter.name + "|" + join(filter.extensions, ',', [](const std::string& e) { return e; });
  });
}

// The per-user private folder, or for the rest of the process a fresh private one when the
// per-user folder cannot be trusted.
std::filesystem::path private_temp_dir() {
  static std::mutex lock;
  static std::optional<std::filesystem::path> fallback;
  // Tried on every call before the fallback, so the per-user folder is used again as soon as it
  // passes.
  if (auto folder = detail::private_user_dir("vesk")) return *folder;
  std::lock_guard guard(lock);
  // The remembered folder is checked again because it may have been removed or changed since it
  // was made; if so, a new one replaces it.
  if (fallback && detail::is_private_dir(*fallback)) return *fallback;
  std::error_code error;
  auto temp = std::filesystem::temp_directory_path(error);
  if (error) temp = "/tmp";
  // mkdtemp overwrites the X characters in place, so it needs a writable string, which afterwards
  // holds the real folder name.
  std::string pattern = (temp / "vesk-XXXXXX").string();
  if (::mkdtemp(pattern.data()) != nullptr) {
    vesk_log::warn(kLogTarget, "the shared temporary folder of this user is not private; using {}",
                   pattern);
    fallback = std::filesystem::path(pattern);
    return *fallback;
  }
  // Nothing private could be made: name a folder that does not exist, so writes fail rather
  // than land somewhere others can reach.
  vesk_log::error(kLogTarget, "no private temporary folder could be created in {}", temp.string());
  return temp / "vesk-XXXXXX" / "unavailable";
}

// One file-name component made of the name: ASCII letters, digits, "-", "." and "_" stay, other
// ASCII and ill-formed bytes become "_", other well-formed characters (letters of every script)
// stay except the C1 controls; the result is cut to `limit` bytes at a character boundary.
std::string safe_component(std::string_view name, std::size_t limit) {
  std::string out;
  std::size_t pos = 0;
  while (pos < name.size()) {
    std::size_t length = 1;
    const auto code = detail::decode_utf8(name, pos, length);
    std::string_view piece = "_";
    if (code) {
      const char32_t c = *code;
      const bool ascii_kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                              (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
      if (ascii_kept || c >= 0xA0) piece = name.substr(pos, length);
    } else {
      // Steps over a single byte whatever the decoder left in `length`, so each bad byte gets its
      // own "_" and decoding resumes at the next one.
      length = 1;
    }
    // Tested for the whole piece before adding it: with a limit of 4, "abc" followed by a two-byte
    // letter stays "abc".
    if (out.size() + piece.size() > limit) break;
    out += piece;
    pos += length;
  }
  return out.empty() ? std::string("untitled") : out;
}

}  // namespace

std::string PresentSpec::roles_joined() const {
  if (const auto* alert = std::get_if<Alert>(&value)) {
    return join(alert->buttons, ',', [](const PresentButton& button) {
      return std::to_string(static_cast<unsigned>(button.role));
    });
  }
  // A prompt has two fixed buttons, in the order that buttons_joined gives: ok, then cancel.
  if (std::holds_alternative<Prompt>(value)) return "0,1";
  return {};
}

std::string PresentSpec::buttons_joined() const {
  if (const auto* alert = std::get_if<Alert>(&value)) {
    return join(alert->buttons, kUnitSeparator,
                [](const PresentButton& button) { return button.title; });
  }
  if (const auto* prompt = std::get_if<Prompt>(&value)) {
    return prompt->ok + kUnitSeparator + prompt->cancel;
  }
  return {};
}

std::string PresentSpec::filters_joined() const {
  if (const auto* open = std::get_if<OpenFile>(&value)) return join_filters(open->filters);
  if (const auto* save = std::get_if<SaveFile>(&value)) return join_filters(save->filters);
  return {};
}

// Kind 1 uses only the number, kinds 2 and 3 only the text; any other kind counts as cancelled.
PresentResult PresentResult::decode(std::uint32_t kind, std::uint64_t number,
                                    std::string_view text) {
  switch (kind) {
    case 1:
      return Button{static_cast<std::size_t>(number)};
    case 2:
      return Text{std::string(text)};
    case 3: {
      Paths paths;
      std::size_t start = 0;
      while (start <= text.size()) {
        auto end = text.find(kUnitSeparator, start);
        if (end == std::string_view::npos) end = text.size();
        // Empty pieces are dropped, so an empty text gives no paths and two separators in a row
        // add nothing.
        if (end > start) paths.paths.emplace_back(text.substr(start, end - start));
        start = end + 1;
      }
      return paths;
    }
    default:
      return Cancelled{};
  }
}

std::filesystem::path app_temp_dir() {
  if (temp_dir_override) return *temp_dir_override;
  return private_temp_dir();
}

// Passing nullopt removes the override of this thread.
void set_app_temp_dir_override(std::optional<std::filesystem::path> folder) {
  temp_dir_override = std::move(folder);
}

// Only names the file and does not create it; the same name in the same process and folder gives
// the same path. For process 1234 the prefix takes 15 bytes, which leaves 240 for the name. The
// prefix also makes a suggested name such as ".." an ordinary file name.
std::filesystem::path staged_save_path(std::string_view suggested_name) {
  const std::string prefix = "vesk-save-" + std::to_string(::getpid()) + "-";
  constexpr std::size_t kNameMax = 255;
  return app_temp_dir() / (prefix + safe_component(suggested_name, kNameMax - prefix.size()));
}

}  // namespace vesk_spec::present
