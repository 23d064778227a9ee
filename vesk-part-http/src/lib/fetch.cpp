// The fetch functions on the process-wide stateless client.
#include <vesk_part_http/fetch.hpp>

#include <fcntl.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>

#include <fmt/core.h>

namespace vesk_part_http {
namespace {

// Runs requests on one shared client built with cache and cookies off, and adds two streaming
// forms. streamed_through gives the head and then each chunk to a sink, counting the bytes the
// sink accepted. fetch_to_file uses it to fill a temporary file, which takes the requested name
// after the whole body is written and flushed, so a failed download leaves an existing file at
// that path as it was.
std::string os_message(int error) {
  return std::error_code(error, std::system_category()).message();
}

class FileSink final : public StreamSink {
 public:
  explicit FileSink(int fd) : fd_(fd) {}
  // Any status is accepted, so the body of an error response is written too; the caller can tell
  // from the returned status.
  bool head(std::uint16_t, const Headers&) override { return true; }
  std::expected<void, HttpError> chunk(const Bytes& bytes) override {
    std::size_t offset = 0;
    while (offset < bytes.size()) {
      // write may take fewer bytes than offered, so the loop goes on from the new offset; a call
      // interrupted by a signal is repeated.
      ssize_t n = ::write(fd_, bytes.data() + offset, bytes.size() - offset);
      if (n < 0) {
        if (errno == EINTR) continue;
        return std::unexpected(HttpError::io(os_message(errno)));
      }
      offset += static_cast<std::size_t>(n);
    }
    return {};
  }

 private:
  // Borrowed: fetch_to_file closes it and checks the result.
  int fd_;
};

std::atomic<std::uint64_t> g_temporary_names{1};

}  // namespace

const client::Client& stateless() {
  static const client::Client client =
      client::ClientBuilder().cache(client::Cache::off()).cookies(client::Cookies::off()).build();
  return client;
}

std::expected<Response, HttpError> fetch(const Request& request) {
  return stateless().fetch_future(request).wait();
}

client::Fetching fetch_future(Request request) {
  return stateless().fetch_future(std::move(request));
}

std::function<void()> start_cancellable(
    Request request, std::move_only_function<void(std::expected<Response, HttpError>)> callback) {
  return stateless().fetch_cancellable(std::move(request), std::move(callback));
}

std::expected<Download, HttpError> streamed_through(const client::Client& client,
                                                    const Request& request, StreamSink& sink) {
  auto head = client.send_future(request).wait();
  if (!head) return std::unexpected(head.error());
  client::Streaming streaming = std::move(*head);
  Download download{streaming.head.status, streaming.head.headers, 0};
  if (!sink.head(download.status, download.headers)) {
    return std::unexpected(HttpError::io("aborted"));  // the dropped body cancels the transfer
  }
  client::Body body = std::move(streaming).into_body();
  while (true) {
    client::ChunkResult item = body.next_blocking();
    // An empty item is the end of the body; otherwise it holds a chunk or the error that stopped
    // the transfer.
    if (!item) return download;
    if (!item->has_value()) return std::unexpected(item->error());
    if (auto written = sink.chunk(**item); !written) {
      body.in_flight().cancel();
      return std::unexpected(written.error());
    }
    download.received += (*item)->size();
  }
}

std::expected<Download, HttpError> fetch_streamed(const Request& request, StreamSink& sink) {
  return streamed_through(stateless(), request, sink);
}

std::expected<Download, HttpError> fetch_to_file(const Request& request,
                                                 const std::filesystem::path& path) {
  std::filesystem::path temporary;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temporary = path;
    // The name lies beside the target, so the rename stays in one directory. Process id and
    // counter keep names apart, and O_EXCL refuses a leftover file, in which case the next number
    // is tried.
    temporary += fmt::format(".{}-{}.partial", ::getpid(), g_temporary_names.fetch_add(1));
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) return std::unexpected(HttpError::io(os_message(errno)));
  FileSink sink(fd);
  auto result = streamed_through(stateless(), request, sink);
  bool ok = result.has_value();
  int error = 0;
  if (ok && ::fsync(fd) != 0) {
    ok = false;
    error = errno;
  }
  // close stands first in the condition so that it runs after a failure too, while the first error
  // is kept.
  if (::close(fd) != 0 && ok) {
    ok = false;
    error = errno;
  }
  if (ok && ::rename(temporary.c_str(), path.c_str()) != 0) {
    ok = false;
    error = errno;
  }
  if (!ok) {
    ::unlink(temporary.c_str());
    // A local failure is reported from the saved error, since unlink may change errno; a failed
    // transfer returns its own error below.
    if (result) return std::unexpected(HttpError::io(os_message(error)));
  }
  return result;
}

client::Fetching fetch_limited_future(Request request, std::size_t limit) {
  return stateless().fetch_limited_future(std::move(request), limit);
}

}  // namespace vesk_part_http
