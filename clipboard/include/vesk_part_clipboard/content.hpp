// The typed layer of the clipboard: one content as several representations (a MIME type with
// bytes each), validated against the MIME rule, a count limit and a size limit, and moved to
// and from the general pasteboard under the platform's type identifiers.
#pragma once

#include <vesk_async/task.hpp>

#include <fmt/format.h>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vesk_part_clipboard::content {

// Limits of a content.
inline constexpr std::size_t kMaxRepresentations = 32;
inline constexpr std::size_t kMimeBytesBelow = 256;      // a MIME text is shorter than this
inline constexpr std::size_t kMaxWriteBytes = 67108864;  // all representations together
inline constexpr std::size_t kMaxReadBytes = 67108864;   // one representation read

// The kinds keep this order.
enum class Error : std::uint8_t { Unsupported, Unavailable, InvalidData, TooLarge };

// The debug form: the kind's name ("TooLarge").
std::string_view name(Error error);

// The display form: "clipboard: " and the kind's name.
std::string to_string(Error error);

// One representation: a MIME type and bytes. Copies share one buffer.
class Representation {
 public:
  using Bytes = std::shared_ptr<const std::vector<std::uint8_t>>;

  // Copies the MIME text and takes the bytes.
  Representation(std::string_view mime, std::vector<std::uint8_t> bytes);
  Representation(std::string_view mime, Bytes bytes);

  const std::string& mime() const { return mime_; }
  std::span<const std::uint8_t> bytes() const { return *bytes_; }
  const Bytes& shared_bytes() const { return bytes_; }

  friend bool operator==(const Representation& a, const Representation& b) {
    return a.mime_ == b.mime_ && *a.bytes_ == *b.bytes_;
  }

 private:
  std::string mime_;
  Bytes bytes_;
};

// Representations of one content, in order of preference.
struct Content {
  std::vector<Representation> representations;

  // Nothing when the content may be written; `InvalidData` for no representation, more than
  // 32, an invalid or repeated MIME type; `TooLarge` when the bytes pass 64 MiB in total. The
  // first problem in order decides.
  std::expected<void, Error> validate() const;
};

// True when the MIME text is shorter than 256 bytes, holds exactly one "/" with at least one
// character on each side, and otherwise only ASCII letters, digits and ! # $ & + - . ^ _.
bool valid_mime(std::string_view mime);

using ReadResult = std::expected<std::optional<Representation>, Error>;
using WriteResult = std::expected<std::vector<std::string>, Error>;

// Both operations do their work on the calling thread before they return; the task they return
// only carries the result, so awaiting it never suspends.

// The first of the MIME types, in the given order, that the pasteboard holds data for, with a
// copy of that data; nothing when it holds none of them. `InvalidData` when any type fails the
// MIME rule (the pasteboard is not touched); `TooLarge` when the data found passes 64 MiB.
vesk_async::Task<ReadResult> read(const std::vector<std::string>& mimes);

// Validates the content, clears the pasteboard and puts each representation on it. The result
// lists the MIME types the pasteboard accepted, in content order; `Unavailable` when it
// accepted none (the pasteboard then stays cleared); a validation error leaves it untouched.
vesk_async::Task<WriteResult> write(Content content);

namespace imp {
// The platform's type identifier of a MIME type (a fixed table; others are used unchanged).
std::string_view native_type(std::string_view mime);
}  // namespace imp

}  // namespace vesk_part_clipboard::content

template <>
struct fmt::formatter<vesk_part_clipboard::content::Error> : fmt::formatter<std::string_view> {
  auto format(vesk_part_clipboard::content::Error error, format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(vesk_part_clipboard::content::to_string(error),
                                                    ctx);
  }
};
