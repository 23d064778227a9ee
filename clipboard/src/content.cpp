/*
 * Checks typed clipboard content and moves it to and from the general pasteboard. The public read
 * and write run read_now and write_now to their end on the calling thread, then wrap the finished
 * result in a task. Both validate before they take the lock, so a rejected request never reaches
 * the pasteboard. Types are translated only in the pasteboard call itself, so results carry the
 * MIME text the caller passed.
 */
#include <vesk_part_clipboard/content.hpp>
#include <vesk_platform_pasteboard/pasteboard.hpp>

#include <algorithm>
#include <set>

#include "pasteboard_lock.hpp"

namespace vesk_part_clipboard::content {

using vesk_platform_pasteboard::Pasteboard;

std::string_view name(Error error) {
  switch (error) {
    case Error::Unsupported:
      return "Unsupported";
    case Error::Unavailable:
      return "Unavailable";
    case Error::InvalidData:
      return "InvalidData";
    case Error::TooLarge:
      return "TooLarge";
  }
  // Reached only by a value outside the four enumerators, such as one cast from an integer.
  return "Unsupported";
}

std::string to_string(Error error) {
  return fmt::format("clipboard: {}", name(error));
}

Representation::Representation(std::string_view mime, std::vector<std::uint8_t> bytes)
    : mime_(mime), bytes_(std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes))) {}

// A null buffer becomes an empty one, because bytes() and the comparison dereference the pointer
// without a check.
Representation::Representation(std::string_view mime, Bytes bytes)
    : mime_(mime),
      bytes_(bytes ? std::move(bytes) : std::make_shared<const std::vector<std::uint8_t>>()) {}

bool valid_mime(std::string_view mime) {
  if (mime.size() >= kMimeBytesBelow) return false;
  const std::size_t slash = mime.find('/');
  // For "text/" the slash is at 4 and the size is 5, so slash + 1 == size rejects the empty
  // subtype.
  if (slash == std::string_view::npos || slash == 0 || slash + 1 == mime.size()) return false;
  if (mime.find('/', slash + 1) != std::string_view::npos) return false;
  return std::all_of(mime.begin(), mime.end(), [](char c) {
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    // The set includes "/" because the scan also passes over the one slash accepted above.
    return alnum || std::string_view("!#$&+-.^_/").find(c) != std::string_view::npos;
  });
}

std::expected<void, Error> Content::validate() const {
  if (representations.empty() || representations.size() > kMaxRepresentations) {
    return std::unexpected(Error::InvalidData);
  }
  // Views suffice here: they point into the representations, which outlive the set. The comparison
  // is exact, so "text/plain" and "Text/Plain" are not duplicates.
  std::set<std::string_view> seen;
  std::size_t total = 0;
  for (const Representation& representation : representations) {
    if (!valid_mime(representation.mime()) || !seen.insert(representation.mime()).second) {
      return std::unexpected(Error::InvalidData);
    }
    total += representation.bytes().size();
    // Checking after each addition keeps total at 64 MiB or less before the next one. A buffer
    // shared by two representations counts twice.
    if (total > kMaxWriteBytes) return std::unexpected(Error::TooLarge);
  }
  return {};
}

std::string_view imp::native_type(std::string_view mime) {
  static constexpr std::pair<std::string_view, std::string_view> kTable[] = {
      {"text/plain", "public.utf8-plain-text"},
      {"image/png", "public.png"},
      {"image/jpeg", "public.jpeg"},
      {"image/tiff", "public.tiff"},
      {"image/gif", "com.compuserve.gif"},
      {"image/bmp", "com.microsoft.bmp"},
      {"image/svg+xml", "public.svg-image"},
      {"image/webp", "org.webmproject.webp"},
  };
  for (const auto& [from, to] : kTable) {
    if (from == mime) return to;
  }
  // This returns the caller's own view, valid only as long as the caller's string.
  return mime;
}

namespace {

// A future that is complete when it is returned: the work is done; awaiting yields the result.
template <typename T>
vesk_async::Task<T> completed(T result) {
  // The result is a by-value parameter, so it lives in the coroutine frame and not in the
  // caller's.
  co_return result;
}

ReadResult read_now(const std::vector<std::string>& mimes) {
  // The whole list is checked, including types after a possible match. An empty list passes and
  // ends as nothing found.
  if (!std::all_of(mimes.begin(), mimes.end(),
                   [](const std::string& m) { return valid_mime(m); })) {
    return ReadResult(std::unexpected(Error::InvalidData));
  }
  std::lock_guard lock(vesk_part_clipboard::imp::pasteboard_lock());
  const Pasteboard& board = Pasteboard::general();
  for (const std::string& mime : mimes) {
    Pasteboard::Bytes data = board.data(imp::native_type(mime));
    if (!data) continue;
    // Data that is too large ends the read; later types in the list are not tried.
    if (data->size() > kMaxReadBytes) return ReadResult(std::unexpected(Error::TooLarge));
    // The pasteboard's buffers never change once put there, so sharing one is a copy.
    return ReadResult(std::optional<Representation>(Representation(mime, std::move(data))));
  }
  return ReadResult(std::optional<Representation>());
}

WriteResult write_now(Content content) {
  if (std::expected<void, Error> valid = content.validate(); !valid) {
    return WriteResult(std::unexpected(valid.error()));
  }
  std::lock_guard lock(vesk_part_clipboard::imp::pasteboard_lock());
  Pasteboard& board = Pasteboard::general();
  // Clearing once before the loop removes the old content while letting the new representations
  // stand side by side.
  board.clear_contents();
  std::vector<std::string> accepted;
  for (const Representation& representation : content.representations) {
    if (board.set_data(imp::native_type(representation.mime()), representation.shared_bytes())) {
      accepted.push_back(representation.mime());
    }
  }
  if (accepted.empty()) return WriteResult(std::unexpected(Error::Unavailable));
  return WriteResult(std::move(accepted));
}

}  // namespace

vesk_async::Task<ReadResult> read(const std::vector<std::string>& mimes) {
  return completed(read_now(mimes));
}

vesk_async::Task<WriteResult> write(Content content) {
  return completed(write_now(std::move(content)));
}

}  // namespace vesk_part_clipboard::content
