// Multipart form bodies and the readers they are sent through.
#include <vesk_part_http/client/form.hpp>
#include <vesk_part_http/request.hpp>

#include "../text.hpp"

#include <fmt/core.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace vesk_part_http::client {

// ---- readers ----

std::expected<Bytes, std::error_code> read_to_end(Reader& reader) {
  Bytes out;
  std::uint8_t buffer[16384];
  while (true) {
    auto n = reader.read(buffer);
    if (!n) return std::unexpected(n.error());
    // A read of 0 bytes is taken as the end of the stream, so a reader may return it only when it
    // is exhausted. On an error the bytes gathered so far are dropped.
    if (*n == 0) return out;
    out.insert(out.end(), buffer, buffer + *n);
  }
}

// Fills the whole span or fails. Each pass narrows the span by what arrived, so short reads are
// fine, and an empty span succeeds without touching the reader.
std::expected<void, std::error_code> read_exact(Reader& reader, std::span<std::uint8_t> buffer) {
  while (!buffer.empty()) {
    auto n = reader.read(buffer);
    if (!n) return std::unexpected(n.error());
    if (*n == 0) return std::unexpected(std::make_error_code(std::errc::io_error));
    buffer = buffer.subspan(*n);
  }
  return {};
}

// Copies the smaller of the room offered and the bytes left. offset_ never passes the size, which
// keeps the subtraction from wrapping; once they are equal, n is 0 and callers see the end.
std::expected<std::size_t, std::error_code> BytesReader::read(std::span<std::uint8_t> buffer) {
  std::size_t n = std::min(buffer.size(), bytes_.size() - offset_);
  std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(offset_), n, buffer.begin());
  offset_ += n;
  return n;
}

// Moving the reader out under the lock hands it to one caller only; later calls get null, so the
// body can be streamed once.
std::unique_ptr<Reader> SharedReader::take() {
  std::lock_guard lock(mutex_);
  return std::move(reader_);
}

std::expected<std::size_t, std::error_code> Chain::read(std::span<std::uint8_t> buffer) {
  while (!queue_.empty()) {
    auto n = queue_.front()->read(buffer);
    if (!n) return n;
    // With room in the buffer, 0 means the front reader is finished, and the next one is tried in
    // the same call so that no false end shows between parts. With an empty buffer 0 proves
    // nothing, so the reader stays queued.
    if (*n > 0 || buffer.empty()) return n;
    queue_.pop_front();
  }
  return 0;
}

namespace {

// A file opened at preparation time, read while sending.
class FileReader final : public Reader {
 public:
  // Takes ownership of the descriptor, which the destructor closes.
  explicit FileReader(int fd) : fd_(fd) {}
  ~FileReader() override { ::close(fd_); }
  std::expected<std::size_t, std::error_code> read(std::span<std::uint8_t> buffer) override {
    while (true) {
      ssize_t n = ::read(fd_, buffer.data(), buffer.size());
      if (n >= 0) return static_cast<std::size_t>(n);
      // A signal can interrupt the call before any data arrives; that is no failure, so the read
      // is repeated.
      if (errno != EINTR) return std::unexpected(std::error_code(errno, std::system_category()));
    }
  }

 private:
  int fd_;
};

std::string os_message(int error) {
  return std::error_code(error, std::system_category()).message();
}

// Backslash and quote escaped; CR and LF written as %0D and %0A so that no name can end the
// part's header line.
std::string esc(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '"') {
      out += "\\\"";
    } else if (c == '\r') {
      out += "%0D";
    } else if (c == '\n') {
      out += "%0A";
    } else {
      out += c;
    }
  }
  return out;
}

Bytes to_bytes(std::string_view text) {
  return Bytes(text.begin(), text.end());
}

// Keeps seeds distinct for forms built within the same clock tick. It is atomic because forms may
// be built on several threads.
std::atomic<std::uint64_t> g_boundary_counter{1};

}  // namespace

// ---- forms ----

Form::Form() {
  std::uint64_t counter = g_boundary_counter.fetch_add(1);
  auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  std::int64_t nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
  if (nanos < 0) nanos = 0;
  std::string seed = fmt::format("{}:{}", counter, nanos);
  auto digest = sha256(std::span(reinterpret_cast<const std::uint8_t*>(seed.data()), seed.size()));
  // Twelve digest bytes as hex keep the boundary short and free of characters that would need
  // quoting in the Content-Type header.
  boundary_ = "vesk-" + hex(std::span(digest.data(), 12));
}

std::string Form::content_type() const {
  return fmt::format("multipart/form-data; boundary={}", boundary_);
}

Form Form::text(std::string name, std::string value) && {
  // With neither filename nor content type set, encode_form leaves both out of the part's header.
  parts_.push_back({std::move(name), std::nullopt, std::nullopt, to_bytes(value)});
  return std::move(*this);
}

Form Form::bytes(std::string name, Bytes content, std::optional<std::string> filename,
                 std::optional<std::string> content_type) && {
  parts_.push_back(
      {std::move(name), std::move(filename), std::move(content_type), std::move(content)});
  return std::move(*this);
}

Form Form::file(std::string name, std::filesystem::path path, std::optional<std::string> filename,
                std::optional<std::string> content_type) && {
  // Only the path is stored here. The file is opened by encode_form, so a missing file is reported
  // there.
  parts_.push_back(
      {std::move(name), std::move(filename), std::move(content_type), std::move(path)});
  return std::move(*this);
}

Form Form::part(Part part) && {
  parts_.push_back(std::move(part));
  return std::move(*this);
}

// Queues a header, the content and a line end for each part, adding up their sizes alongside so
// that the total matches what the chain yields. An early return destroys the chain, which also
// closes the files already opened.
std::expected<EncodedForm, HttpError> encode_form(const Form& form) {
  auto chain = std::make_unique<Chain>();
  std::uint64_t total = 0;
  for (const Part& part : form.parts()) {
    // Unlike the names, the content type is written unescaped, so a line break in it would start a
    // new header line. Such a part fails the whole form.
    if (part.content_type && text::has_line_break_or_nul(*part.content_type)) {
      return std::unexpected(HttpError::io(
          fmt::format("form part \"{}\" has a line break in its content type", esc(part.name))));
    }
    std::string header = "--" + form.boundary() + "\r\n";
    header += "Content-Disposition: form-data; name=\"" + esc(part.name) + "\"";
    if (part.filename) header += "; filename=\"" + esc(*part.filename) + "\"";
    header += "\r\n";
    if (part.content_type) header += "Content-Type: " + *part.content_type + "\r\n";
    header += "\r\n";
    const std::uint64_t header_length = header.size();
    chain->push(std::make_unique<BytesReader>(to_bytes(header)));

    std::uint64_t content_length = 0;
    if (const auto* bytes = std::get_if<Bytes>(&part.content)) {
      content_length = bytes->size();
      chain->push(std::make_unique<BytesReader>(*bytes));
    } else {
      const auto& path = std::get<std::filesystem::path>(part.content);
      int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) return std::unexpected(HttpError::io(os_message(errno)));
      struct stat info {};
      if (::fstat(fd, &info) != 0) {
        // close may overwrite errno, so the fstat error is saved first.
        int error = errno;
        ::close(fd);
        return std::unexpected(HttpError::io(os_message(error)));
      }
      // This is the size at opening, while the content is read only during sending; the file must
      // keep its size until then for the total to hold.
      content_length = static_cast<std::uint64_t>(info.st_size);
      // From here the reader owns the descriptor, so no later path closes it by hand.
      chain->push(std::make_unique<FileReader>(fd));
    }
    chain->push(std::make_unique<BytesReader>(to_bytes("\r\n")));
    // The 2 is the line end after the content. With a 29-character boundary, a text part a=hi
    // takes 77 + 2 + 2 = 81 bytes, and the closing line of 35 brings the total to 116.
    total += header_length + content_length + 2;
  }
  // The trailing dashes mark the end of the body. A form without parts consists of this line
  // alone.
  std::string closing = "--" + form.boundary() + "--\r\n";
  total += closing.size();
  chain->push(std::make_unique<BytesReader>(to_bytes(closing)));
  return EncodedForm{std::make_shared<SharedReader>(std::move(chain)), total};
}

}  // namespace vesk_part_http::client
