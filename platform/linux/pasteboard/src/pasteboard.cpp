/*
 * Keeps an ordered list of typed byte entries per pasteboard and joins the one general pasteboard
 * to an installed desktop clipboard. A write changes the entries under the board's mutex, then
 * offers the whole list, translated to MIME types, once that lock is released. A read goes to the
 * desktop while the desktop does not hold this program's offer, and to the board's own entries
 * otherwise. The installed clipboard is process-wide and has its own mutex; the board works on a
 * shared_ptr copy, so replacing the clipboard does not destroy it in the middle of a call.
 */
#include <vesk_platform_pasteboard/pasteboard.hpp>

#include <algorithm>

namespace vesk_platform_pasteboard {
namespace {

// Decodes sequence by sequence and rejects stray continuation bytes, truncated sequences, overlong
// forms, surrogates and code points above 0x10FFFF. Empty input is valid.
bool valid_utf8(const std::vector<std::uint8_t>& bytes) {
  std::size_t at = 0;
  while (at < bytes.size()) {
    const std::uint8_t lead = bytes[at];
    std::size_t length = 0;
    std::uint32_t code = 0;
    std::uint32_t minimum = 0;
    if (lead < 0x80) {
      ++at;
      continue;
    } else if ((lead & 0xE0) == 0xC0) {
      length = 2, code = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3, code = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4, code = lead & 0x07, minimum = 0x10000;
    } else {
      return false;
    }
    // `at` is below the size here, so the subtraction cannot wrap, and the loop below stays inside
    // the buffer.
    if (bytes.size() - at < length) return false;
    for (std::size_t i = 1; i < length; ++i) {
      if ((bytes[at + i] & 0xC0) != 0x80) return false;
      // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
      code = (code << 6) | (bytes[at + i] & 0x3F);
    }
    // The minimum catches overlong forms: C0 80 decodes to 0, which is below the 0x80 a two-byte
    // sequence must reach.
    if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    at += length;
  }
  return true;
}

// The image identifiers and the MIME types the desktop carries them as.
constexpr std::pair<std::string_view, std::string_view> kImageTypes[] = {
    {"public.png", "image/png"},
    {"public.jpeg", "image/jpeg"},
    {"public.tiff", "image/tiff"},
    {"com.compuserve.gif", "image/gif"},
    {"com.microsoft.bmp", "image/bmp"},
    {"public.svg-image", "image/svg+xml"},
    {"org.webmproject.webp", "image/webp"},
};

constexpr std::string_view kUtf8Text = "text/plain;charset=utf-8";
constexpr std::string_view kText = "text/plain";

// Created on first use and left allocated, so code that runs during static initialisation or
// destruction can still lock it.
std::mutex& desktop_mutex() {
  static std::mutex* mutex = new std::mutex();  // never destroyed
  return *mutex;
}

// Hands out a reference to the shared slot itself, so callers must hold desktop_mutex() for as
// long as they use it.
std::shared_ptr<DesktopClipboard>& installed_desktop() {
  static auto* desktop = new std::shared_ptr<DesktopClipboard>();
  return *desktop;
}

// The entries as the desktop carries them: each under its MIME types, a MIME type only once (the
// first entry that has it keeps it).
std::vector<std::pair<std::string, Bytes>> as_desktop_entries(
    const std::vector<std::pair<std::string, Bytes>>& entries) {
  std::vector<std::pair<std::string, Bytes>> out;
  for (const auto& [type, bytes] : entries) {
    for (std::string& mime : desktop_mimes(type)) {
      // With a string entry "a" followed by a "text/plain" entry "b", the string has already
      // claimed both text types, so "b" is not offered.
      const bool taken = std::any_of(out.begin(), out.end(),
                                     [&](const auto& entry) { return entry.first == mime; });
      if (!taken) out.emplace_back(std::move(mime), bytes);
    }
  }
  return out;
}

}  // namespace

void install_desktop_clipboard(std::shared_ptr<DesktopClipboard> desktop) {
  std::lock_guard lock(desktop_mutex());
  installed_desktop() = std::move(desktop);
}

bool has_desktop_clipboard() {
  std::lock_guard lock(desktop_mutex());
  return installed_desktop() != nullptr;
}

// The order is the order of preference: data() hands this list to the desktop's read as it stands,
// with the explicit UTF-8 type first. An unlisted type is passed through as its own MIME type.
std::vector<std::string> desktop_mimes(std::string_view type) {
  if (type == kStringType) return {std::string(kUtf8Text), std::string(kText)};
  for (const auto& [identifier, mime] : kImageTypes) {
    if (identifier == type) return {std::string(mime)};
  }
  return {std::string(type)};
}

// Reverses desktop_mimes, folding both text types into one identifier. The comparison is exact, so
// a differently spelled charset parameter comes back unchanged.
std::string type_of_mime(std::string_view mime) {
  if (mime == kUtf8Text || mime == kText) return std::string(kStringType);
  for (const auto& [identifier, image] : kImageTypes) {
    if (image == mime) return std::string(identifier);
  }
  return std::string(mime);
}

Pasteboard& Pasteboard::general() {
  // The lambda sets general_ before the pointer is published, and static initialisation runs it
  // once even when threads race here.
  static Pasteboard* board = [] {
    auto* made = new Pasteboard();  // lives until the process ends
    made->general_ = true;
    return made;
  }();
  return *board;
}

// Null for a board that is not the general one or when nothing is installed; callers then use
// their own entries.
std::shared_ptr<DesktopClipboard> Pasteboard::desktop() const {
  if (!general_) return nullptr;
  std::lock_guard lock(desktop_mutex());
  return installed_desktop();
}

std::int64_t Pasteboard::clear_contents() {
  std::int64_t count = 0;
  {
    std::lock_guard lock(mutex_);
    entries_.clear();
    // Captured under the lock, so a concurrent clear cannot alter the number returned. set_data
    // leaves the count alone.
    count = ++change_count_;
  }
  // Outside the lock: the desktop may have to wait for another thread.
  if (const auto board = desktop()) board->offer({});
  return count;
}

// False means either that the entry was refused and nothing changed, or that the desktop refused
// the offer, in which case the entry stays stored here.
bool Pasteboard::set_data(std::string_view type, Bytes bytes) {
  // Fetched before mutex_ is taken, so the two locks are not nested.
  const auto board = desktop();
  std::vector<std::pair<std::string, Bytes>> offer;
  {
    std::lock_guard lock(mutex_);
    // The acceptance callback runs with mutex_ held.
    if (type.empty() || !bytes || (accepts_ && !accepts_(type))) return false;
    auto it = std::find_if(entries_.begin(), entries_.end(),
                           [&](const auto& entry) { return entry.first == type; });
    if (it != entries_.end()) {
      it->second = std::move(bytes);
    } else {
      entries_.emplace_back(std::string(type), std::move(bytes));
    }
    if (board) offer = as_desktop_entries(entries_);
  }
  // The desktop's clipboard is claimed anew with everything put on the pasteboard since it was
  // cleared.
  return !board || board->offer(std::move(offer));
}

bool Pasteboard::set_string(std::string_view text) {
  return set_data(kStringType,
                  std::make_shared<const std::vector<std::uint8_t>>(text.begin(), text.end()));
}

Pasteboard::Bytes Pasteboard::data(std::string_view type) const {
  // What another program (or another part of this one) put on the desktop's clipboard.
  if (const auto board = desktop(); board && !board->holds_offer()) {
    const std::vector<std::string> mimes = desktop_mimes(type);
    return board->read(mimes, kDesktopReadLimit);
  }
  std::lock_guard lock(mutex_);
  for (const auto& [entry_type, bytes] : entries_) {
    if (entry_type == type) return bytes;
  }
  return nullptr;
}

// Nothing for an absent entry or bytes that are not UTF-8; a stored empty string still yields "".
std::optional<std::string> Pasteboard::string() const {
  Bytes bytes = data(kStringType);
  if (!bytes || !valid_utf8(*bytes)) return std::nullopt;
  return std::string(bytes->begin(), bytes->end());
}

std::vector<std::string> Pasteboard::types() const {
  if (const auto board = desktop(); board && !board->holds_offer()) {
    std::vector<std::string> result;
    for (const std::string& mime : board->mime_types()) {
      std::string type = type_of_mime(mime);
      // Several MIME types can map to one identifier, as the two text types do; the first
      // occurrence fixes its place.
      if (std::find(result.begin(), result.end(), type) == result.end()) {
        result.push_back(std::move(type));
      }
    }
    return result;
  }
  std::lock_guard lock(mutex_);
  std::vector<std::string> result;
  for (const auto& entry : entries_) result.push_back(entry.first);
  return result;
}

std::int64_t Pasteboard::change_count() const {
  std::lock_guard lock(mutex_);
  return change_count_;
}

// Applies to later set_data calls; entries already stored are not checked again. An empty function
// lifts the restriction.
void Pasteboard::set_acceptance(std::function<bool(std::string_view type)> accepts) {
  std::lock_guard lock(mutex_);
  accepts_ = std::move(accepts);
}

}  // namespace vesk_platform_pasteboard
