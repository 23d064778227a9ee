// Byte readers for streamed request bodies, and the holder through which a request, its clones
// and the prepared exchange share one reader that only the sending transport takes.
#pragma once

#include <vesk_part_http/types.hpp>

#include <cstddef>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <system_error>

namespace vesk_part_http::client {

class Reader {
 public:
  virtual ~Reader() = default;
  // Reads up to buffer.size() bytes; 0 means the end. Any thread, one reader at a time.
  virtual std::expected<std::size_t, std::error_code> read(std::span<std::uint8_t> buffer) = 0;
};

// Reads until the end; the first error ends it.
std::expected<Bytes, std::error_code> read_to_end(Reader& reader);
// Fills the buffer completely; an end before that is an error (std::errc::io_error).
std::expected<void, std::error_code> read_exact(Reader& reader, std::span<std::uint8_t> buffer);

// A reader over an owned byte buffer.
class BytesReader final : public Reader {
 public:
  explicit BytesReader(Bytes bytes) : bytes_(std::move(bytes)) {}
  std::expected<std::size_t, std::error_code> read(std::span<std::uint8_t> buffer) override;

 private:
  Bytes bytes_;
  std::size_t offset_ = 0;
};

class SharedReader {
 public:
  SharedReader() = default;
  explicit SharedReader(std::unique_ptr<Reader> reader) : reader_(std::move(reader)) {}
  // The reader for the first caller; none for every later one.
  std::unique_ptr<Reader> take();

 private:
  std::mutex mutex_;
  std::unique_ptr<Reader> reader_;
};

// A streamed body: its length when known and the reader that the sending transport takes.
struct StreamBody {
  std::optional<std::uint64_t> length;
  std::shared_ptr<SharedReader> reader;
};

}  // namespace vesk_part_http::client
