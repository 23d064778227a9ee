// The general pasteboard, standing in for the system pasteboard: a list of (type identifier,
// bytes) entries that is cleared and refilled as a whole. Types are uniform type identifiers
// ("public.utf8-plain-text") or other opaque names. Where a user-interface back end with a display
// installed the desktop's clipboard, the general pasteboard is that clipboard, shared with other
// programs; otherwise it lives inside the process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vesk_platform_pasteboard {

// The type under which strings are kept.
inline constexpr std::string_view kStringType = "public.utf8-plain-text";

using Bytes = std::shared_ptr<const std::vector<std::uint8_t>>;

// A read of the desktop's clipboard stops one byte past this length (64 MiB): nobody above the
// pasteboard takes more, and a program offering more cannot make this one hold it all.
inline constexpr std::size_t kDesktopReadLimit = 67108864;

// The desktop's clipboard, shared with other programs; it speaks MIME types. A back end with a
// display installs one (it must answer from any thread, doing its work where the desktop needs).
class DesktopClipboard {
 public:
  virtual ~DesktopClipboard() = default;
  // Makes the entries (MIME type, bytes), in order, the clipboard's whole content; none empties
  // it. False when the desktop refused.
  virtual bool offer(std::vector<std::pair<std::string, Bytes>> entries) = 0;
  // Whether the clipboard still holds the last offer: no other program or part of this one
  // replaced it since.
  virtual bool holds_offer() = 0;
  // The MIME types the clipboard offers now.
  virtual std::vector<std::string> mime_types() = 0;
  // The bytes of the first of the MIME types that the clipboard offers, at most `limit` bytes
  // and one more (a longer content is cut there); null when it offers none of them or its owner
  // does not answer.
  virtual Bytes read(std::span<const std::string> mimes, std::size_t limit) = 0;
};

// Makes the general pasteboard the desktop's clipboard (null: the pasteboard inside the process
// again). Entries put on the pasteboard before stay inside the process.
void install_desktop_clipboard(std::shared_ptr<DesktopClipboard> desktop);
bool has_desktop_clipboard();

// The MIME types under which the desktop carries a type identifier, preferred first: a string as
// UTF-8 text ("text/plain;charset=utf-8", then "text/plain"), the image identifiers as their
// image types ("public.png" as "image/png"), any other type as itself.
std::vector<std::string> desktop_mimes(std::string_view type);
// The type identifier a desktop MIME type stands for (the reverse of `desktop_mimes`).
std::string type_of_mime(std::string_view mime);

class Pasteboard {
 public:
  using Bytes = vesk_platform_pasteboard::Bytes;

  Pasteboard() = default;
  Pasteboard(const Pasteboard&) = delete;
  Pasteboard& operator=(const Pasteboard&) = delete;

  // The process-wide general pasteboard: the desktop's clipboard where one is installed.
  static Pasteboard& general();

  // Removes every entry; returns the new change count.
  std::int64_t clear_contents();

  // Puts bytes under a type, replacing bytes of that type. Refused (false) for an empty type,
  // null bytes, or a type the acceptance rule rejects.
  bool set_data(std::string_view type, Bytes bytes);

  // Puts a string under `kStringType`.
  bool set_string(std::string_view text);

  // The bytes under the type, shared and never changed afterwards; null when there are none.
  Bytes data(std::string_view type) const;

  // The string under `kStringType` when there is one and it is valid UTF-8.
  std::optional<std::string> string() const;

  // The types on the pasteboard, in the order they were put there.
  std::vector<std::string> types() const;

  // Counts every clear; lets readers see that the contents changed.
  std::int64_t change_count() const;

  // Decides which types the pasteboard takes (all when unset). Lets tests play a pasteboard
  // that refuses some or all data.
  void set_acceptance(std::function<bool(std::string_view type)> accepts);

 private:
  // The desktop's clipboard, for the general pasteboard while one is installed.
  std::shared_ptr<DesktopClipboard> desktop() const;

  mutable std::mutex mutex_;
  bool general_ = false;
  std::vector<std::pair<std::string, Bytes>> entries_;
  std::int64_t change_count_ = 0;
  std::function<bool(std::string_view)> accepts_;
};

}  // namespace vesk_platform_pasteboard
