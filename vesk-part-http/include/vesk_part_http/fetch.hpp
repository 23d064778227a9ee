// Fetching without configuring a client: one process-wide client without cache or cookies,
// used blocking, as a future, with a cancel function, streamed into a sink, or into a file.
#pragma once

#include <vesk_part_http/client/client.hpp>
#include <vesk_part_http/error.hpp>
#include <vesk_part_http/request.hpp>

#include <expected>
#include <filesystem>
#include <functional>

namespace vesk_part_http {

// The result of a streamed fetch.
struct Download {
  std::uint16_t status = 0;
  Headers headers;
  std::uint64_t received = 0;
};

// Where a streamed fetch puts the response.
class StreamSink {
 public:
  virtual ~StreamSink() = default;
  // False stops the download ("aborted").
  virtual bool head(std::uint16_t status, const Headers& headers) = 0;
  // An error stops the download with it.
  virtual std::expected<void, HttpError> chunk(const Bytes& bytes) = 0;
};

// The process-wide client: cache off, cookies off, the process-wide session.
const client::Client& stateless();

// Blocks the calling thread until the whole response is there.
std::expected<Response, HttpError> fetch(const Request& request);
// The whole response as a future; dropping it unfinished cancels the request.
client::Fetching fetch_future(Request request);
// The whole response to `callback`; the returned function cancels.
std::function<void()> start_cancellable(
    Request request, std::move_only_function<void(std::expected<Response, HttpError>)> callback);
// Blocks while handing the head and each body piece to `sink`.
std::expected<Download, HttpError> fetch_streamed(const Request& request, StreamSink& sink);
// As fetch_streamed, through `client`.
std::expected<Download, HttpError> streamed_through(const client::Client& client,
                                                    const Request& request, StreamSink& sink);
// Downloads the body into `path`: written to a temporary file beside it and moved over it only
// when the download succeeded, so a failure leaves what was at `path` untouched.
std::expected<Download, HttpError> fetch_to_file(const Request& request,
                                                 const std::filesystem::path& path);
client::Fetching fetch_limited_future(Request request, std::size_t limit);

}  // namespace vesk_part_http
