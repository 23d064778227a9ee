// The loopback test server: start-up, the accept thread, one thread per connection, request
// heads, request bodies and response heads.
#include "connection.hpp"

#include <vesk_async/thread_start.hpp>
#include <vesk_part_http/http_date.hpp>
#include <vesk_part_http/request.hpp>

#include "../text.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fmt/core.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <system_error>

namespace vesk_part_http::testing {
namespace {

// An accept thread hands each connection to its own detached thread, which loops in serve: read a
// head, count the hit, then pass the request to route or serve_websocket. Reading goes through one
// Connection, whose buffer may already hold bytes of the body or of the next request, so heads and
// bodies must be read through the same object. The threads share a Shared object by shared_ptr and
// can outlive the Server, whose destructor just asks the accept thread to stop. An I/O or head
// parsing error ends the connection without an error response.
constexpr std::size_t kHeadLimit = 65536;
constexpr std::size_t kBodyPiece = 65536;

IoError os_error(int code) {
  return IoError{std::system_category().message(code)};
}

// Removes spaces and tabs but not line ends, so lines go through strip_line_end first. The result
// is a view into the argument.
std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// The value of a digit in either letter case, or -1. parse_u64 uses it for decimal too and rejects
// values that reach the base.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// One form-encoded name or value: '+' is a space, valid percent escapes are decoded.
std::string form_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+') {
      out += ' ';
    } else if (c == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
               hex_value(text[i + 2]) >= 0) {
      // For example "%41" gives 4 * 16 + 1 = 65, the letter A.
      out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      // Also takes a '%' without two hex digits after it, so "50%" and "%zz" stay as they are.
      out += c;
    }
  }
  // Percent escapes can produce bytes that are not valid UTF-8, so the check has to come after
  // decoding.
  return text::lossy_utf8(out);
}

// Keeps the order and duplicates of the pairs and skips empty pieces: "a=1&&b" gives a with "1"
// and b with an empty value. Splitting comes before decoding, so an escaped '&' or '=' stays part
// of its value.
std::vector<std::pair<std::string, std::string>> parse_query(std::string_view text) {
  std::vector<std::pair<std::string, std::string>> pairs;
  while (!text.empty()) {
    const std::size_t amp = text.find('&');
    std::string_view piece = text.substr(0, amp);
    text = amp == std::string_view::npos ? std::string_view() : text.substr(amp + 1);
    if (piece.empty()) continue;
    // Only the first '=' separates: "u=x=y" gives the value "x=y".
    const std::size_t eq = piece.find('=');
    if (eq == std::string_view::npos) {
      pairs.emplace_back(form_decode(piece), std::string());
    } else {
      pairs.emplace_back(form_decode(piece.substr(0, eq)), form_decode(piece.substr(eq + 1)));
    }
  }
  return pairs;
}

std::string_view reason_phrase(std::uint16_t status) {
  switch (status) {
    case 101:
      return "Switching Protocols";
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 204:
      return "No Content";
    case 206:
      return "Partial Content";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 304:
      return "Not Modified";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 407:
      return "Proxy Authentication Required";
    case 416:
      return "Range Not Satisfiable";
    case 500:
      return "Internal Server Error";
    case 503:
      return "Service Unavailable";
    default:
      // The /status route can answer with codes that are not listed here, so the status line needs
      // some phrase for them.
      return "Status";
  }
}

// Accepts a bare LF as well as CRLF.
std::string_view strip_line_end(std::string_view line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
  return line;
}

// The next request head; none when the stream ended before a whole head arrived.
IoResult<std::optional<Incoming>> read_head(Connection& connection) {
  // One budget for the whole head: read_line lowers it, so the limit covers the sum of the lines
  // and not each line.
  std::size_t budget = kHeadLimit;
  std::vector<std::string> lines;
  std::string line;
  for (;;) {
    auto read = connection.read_line(line, budget);
    if (!read) return std::unexpected(read.error());
    // A blank line in the stream still carries its line end here, so an empty string can only mean
    // the end of the stream.
    if (line.empty()) return std::optional<Incoming>();
    if (!text::valid_utf8(line)) return std::unexpected(IoError{"request head is not UTF-8"});
    std::string_view content = strip_line_end(line);
    if (content.empty()) {
      // Blank lines ahead of the request line are skipped; the first one after it ends the head.
      if (lines.empty()) continue;
      break;
    }
    lines.emplace_back(content);
  }
  Incoming incoming;
  std::vector<std::string_view> tokens;
  // Present in any case, since the loop above breaks only once `lines` has an entry. The tokens
  // below are views into this string.
  std::string_view request_line = lines.front();
  std::size_t i = 0;
  while (i < request_line.size()) {
    // The cast is needed because std::isspace is undefined for negative values, which a plain char
    // can hold for non-ASCII bytes.
    while (i < request_line.size() && std::isspace(static_cast<unsigned char>(request_line[i])))
      ++i;
    const std::size_t begin = i;
    while (i < request_line.size() && !std::isspace(static_cast<unsigned char>(request_line[i])))
      ++i;
    if (i > begin) tokens.push_back(request_line.substr(begin, i - begin));
  }
  if (!tokens.empty()) incoming.method = tokens[0];
  std::string_view target = tokens.size() > 1 ? tokens[1] : std::string_view("/");
  // Connections persist unless the third token is exactly HTTP/1.0; a request line without a
  // version counts as persistent.
  incoming.persistent = !(tokens.size() > 2 && tokens[2] == "HTTP/1.0");
  const std::size_t question = target.find('?');
  // The path keeps its percent escapes, while the query is decoded. "/a%20b?x=1" gives the path
  // "/a%20b" and the pair x, "1".
  incoming.path = target.substr(0, question);
  if (question != std::string_view::npos) incoming.query = parse_query(target.substr(question + 1));
  for (std::size_t k = 1; k < lines.size(); ++k) {
    std::string_view header = lines[k];
    const std::size_t colon = header.find(':');
    if (colon == std::string_view::npos) continue;
    incoming.headers.emplace_back(trim(header.substr(0, colon)), trim(header.substr(colon + 1)));
  }
  return std::optional<Incoming>(std::move(incoming));
}

// Runs one connection until it ends. Closing `fd` is left to the caller, so each return here can
// be a plain one.
IoResult<> serve(int fd, Shared& shared) {
  int one = 1;
  // Without this, the body that respond sends in a second write could be held back until the
  // client acknowledges the head.
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  Connection connection(fd);
  for (;;) {
    auto head = read_head(connection);
    if (!head) return std::unexpected(head.error());
    if (!*head) return {};
    const Incoming& incoming = **head;
    {
      std::lock_guard lock(shared.hits_mutex);
      // Counted before the answer is written, so a client that has its response already finds the
      // request in Server::hits. Upgrade requests are counted as well.
      ++shared.hits[incoming.path];
    }
    // Must be sent before the body is read: a client that sent this header may hold its body back
    // until the interim response arrives, and both sides would wait.
    if (auto expect = incoming.header("expect");
        expect && equals_ignore_case(*expect, "100-continue")) {
      if (auto written = connection.write("HTTP/1.1 100 Continue\r\n\r\n"); !written)
        return written;
    }
    // Without the Upgrade header a /ws/ path goes on to route, which has no such path and answers
    // 404.
    if (incoming.path.starts_with("/ws/")) {
      if (auto upgrade = incoming.header("upgrade");
          upgrade && equals_ignore_case(*upgrade, "websocket")) {
        return serve_websocket(connection, incoming);
      }
    }
    bool keep_alive = incoming.persistent;
    if (keep_alive) {
      if (auto connection_header = incoming.header("connection");
          connection_header && equals_ignore_case(*connection_header, "close")) {
        keep_alive = false;
      }
    }
    if (auto routed = route(connection, incoming, shared, keep_alive); !routed) return routed;
    if (!keep_alive) {
      connection.shut_down();
      return {};
    }
  }
}

// Mixes the port and the current time, so servers started one after another get different nonces.
// The first 12 digest bytes give 24 hex characters.
std::string nonce_for(std::uint16_t port) {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto nanos =
      since_epoch.count() < 0
          ? 0
          : std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
  const std::string seed = fmt::format("127.0.0.1:{}:{}", port, nanos);
  const auto digest =
      sha256(std::span(reinterpret_cast<const std::uint8_t*>(seed.data()), seed.size()));
  return hex(std::span(digest.data(), 12));
}

std::string without_leading_slashes(std::string_view path) {
  while (path.starts_with('/')) path.remove_prefix(1);
  return std::string(path);
}

}  // namespace

// ---- numbers and requests ----

std::optional<std::uint64_t> parse_u64(std::string_view text, int base) {
  // One '+' is dropped; a second one, a '-' or a space fails the digit test below, and "+" alone
  // is empty and gives none.
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    const int digit = hex_value(c);
    if (digit < 0 || digit >= base) return std::nullopt;
    // Tests for overflow before multiplying. In base 10, with value 1844674407370955161, a next
    // digit 5 still fits and gives exactly UINT64_MAX, while 6 lowers the bound to
    // 1844674407370955160 and is rejected.
    if (value > (UINT64_MAX - static_cast<std::uint64_t>(digit)) / static_cast<std::uint64_t>(base))
      return std::nullopt;
    value = value * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit);
  }
  return value;
}

std::optional<std::string> Incoming::header(std::string_view name) const {
  return find_header(headers, name);
}

// The first pair with the name wins, and names are compared by exact case. A name without a value
// gives an empty string, not none.
std::optional<std::string> Incoming::query_value(std::string_view name) const {
  for (const auto& [key, value] : query) {
    if (key == name) return value;
  }
  return std::nullopt;
}

std::uint64_t Incoming::query_u64(std::string_view name, std::uint64_t fallback) const {
  auto value = query_value(name);
  if (!value) return fallback;
  // An unreadable number counts like a missing one: "size=abc" gives the fallback.
  return parse_u64(*value).value_or(fallback);
}

// ---- connection I/O ----

IoResult<> Connection::write(std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL turns a write to a closed peer into an error; otherwise SIGPIPE could end the
    // whole test process.
    const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(os_error(errno));
    }
    // send may take just part of the data, so the loop goes on with the rest.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

// Overwrites the buffer from its start, so call it only when start_ equals end_; unread bytes
// would be lost. At the end of the stream it returns 0 and leaves the buffer empty.
IoResult<std::size_t> Connection::fill() {
  for (;;) {
    const ssize_t n = ::recv(fd_, buffer_.data(), buffer_.size(), 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(os_error(errno));
    }
    start_ = 0;
    end_ = static_cast<std::size_t>(n);
    return end_;
  }
}

IoResult<> Connection::read_line(std::string& line, std::size_t& budget) {
  line.clear();
  for (;;) {
    if (start_ == end_) {
      auto filled = fill();
      if (!filled) return std::unexpected(filled.error());
      if (*filled == 0) {
        // The stream ended: a line cut short counts as no line.
        line.clear();
        return {};
      }
    }
    const char* begin = buffer_.data() + start_;
    const std::size_t available = end_ - start_;
    const void* found = std::memchr(begin, '\n', available);
    // Takes the line feed too, or everything buffered when there is none yet; the loop then
    // refills and appends, so a line may be longer than the buffer.
    const std::size_t take =
        found ? static_cast<std::size_t>(static_cast<const char*>(found) - begin) + 1 : available;
    // Checked before subtracting, since the unsigned budget would wrap around.
    if (take > budget) return std::unexpected(IoError{"request head too large"});
    budget -= take;
    line.append(begin, take);
    start_ += take;
    if (found) return {};
  }
}

IoResult<std::size_t> Connection::read_some(std::span<std::uint8_t> buffer) {
  if (buffer.empty()) return 0;
  if (start_ == end_) {
    // Large reads bypass the buffer.
    if (buffer.size() >= buffer_.size()) {
      for (;;) {
        const ssize_t n = ::recv(fd_, buffer.data(), buffer.size(), 0);
        if (n < 0) {
          if (errno == EINTR) continue;
          return std::unexpected(os_error(errno));
        }
        return static_cast<std::size_t>(n);
      }
    }
    auto filled = fill();
    if (!filled) return std::unexpected(filled.error());
    if (*filled == 0) return 0;
  }
  // May be less than asked for, even if more is on its way; read_exact loops for callers that need
  // a full buffer.
  const std::size_t take = std::min(buffer.size(), end_ - start_);
  std::memcpy(buffer.data(), buffer_.data() + start_, take);
  start_ += take;
  return take;
}

IoResult<> Connection::read_exact(std::span<std::uint8_t> buffer) {
  while (!buffer.empty()) {
    auto n = read_some(buffer);
    if (!n) return std::unexpected(n.error());
    if (*n == 0) return std::unexpected(IoError{"unexpected end of stream"});
    buffer = buffer.subspan(*n);
  }
  return {};
}

// Ends the traffic but keeps the descriptor open; the connection thread closes it after serve
// returns.
void Connection::shut_down() {
  ::shutdown(fd_, SHUT_RDWR);
}

// ---- heads and bodies ----

std::pair<std::string_view, std::string> text_content_type() {
  return {"Content-Type", "text/plain; charset=utf-8"};
}

IoResult<> write_head(Connection& connection, std::uint16_t status, const ResponseHeaders& headers,
                      bool sized, std::uint64_t length, bool keep_alive) {
  std::string head =
      fmt::format("HTTP/1.1 {} {}\r\nDate: {}\r\nServer: vesk-part-http test server\r\n", status,
                  reason_phrase(status), format_http_date(wall_now()));
  for (const auto& [name, value] : headers) {
    head += name;
    head += ": ";
    head += value;
    head += "\r\n";
  }
  // `length` is ignored for a chunked head, and the caller must then write the chunks and the
  // final zero chunk itself, as drip does.
  head += sized ? fmt::format("Content-Length: {}\r\n", length) : "Transfer-Encoding: chunked\r\n";
  if (!keep_alive) head += "Connection: close\r\n";
  head += "\r\n";
  return connection.write(head);
}

IoResult<> respond(Connection& connection, std::string_view method, std::uint16_t status,
                   const ResponseHeaders& headers, std::string_view body, bool keep_alive) {
  // The length of the body is announced for HEAD too, so the client learns the size a GET would
  // have.
  if (auto head = write_head(connection, status, headers, true, body.size(), keep_alive); !head)
    return head;
  if (method == "HEAD" || body.empty()) return {};
  return connection.write(body);
}

IoResult<> read_body(Connection& connection, const Incoming& incoming,
                     const std::function<void(std::span<const std::uint8_t>)>& piece) {
  std::vector<std::uint8_t> buffer;
  // Reads `count` bytes in pieces that share one buffer, so a callback must copy what it wants to
  // keep. 150000 bytes arrive as 65536, 65536 and 18928.
  auto read_counted = [&](std::uint64_t count) -> IoResult<> {
    while (count > 0) {
      const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(count, kBodyPiece));
      buffer.resize(take);
      if (auto read = connection.read_exact(buffer); !read) return read;
      piece(buffer);
      count -= take;
    }
    return {};
  };
  // Checked first, so Transfer-Encoding wins when Content-Length is present as well.
  if (auto coding = incoming.header("transfer-encoding");
      coding && text::lowered(*coding).find("chunked") != std::string::npos) {
    std::string line;
    for (;;) {
      std::size_t budget = SIZE_MAX;
      if (auto read = connection.read_line(line, budget); !read) return read;
      if (!text::valid_utf8(line)) return std::unexpected(IoError{"chunk size is not UTF-8"});
      std::string_view size_text = trim(strip_line_end(line));
      // Drops a chunk extension: "1a;name=x" becomes "1a", which is 26 bytes. At the end of the
      // stream the text is empty and gives the bad chunk size error.
      size_text = trim(size_text.substr(0, size_text.find(';')));
      auto size = parse_u64(size_text, 16);
      if (!size) return std::unexpected(IoError{"bad chunk size"});
      if (*size == 0) {
        // Trailer lines after the zero chunk are read and dropped, so the next request starts at
        // the right byte. A bare line end, or the end of the stream, is shorter than 3 bytes and
        // ends the body.
        for (;;) {
          std::size_t trailer_budget = SIZE_MAX;
          if (auto read = connection.read_line(line, trailer_budget); !read) return read;
          if (line.size() < 3) return {};
        }
      }
      if (auto read = read_counted(*size); !read) return read;
      // Consumes the CRLF after the chunk data; left in place, it would be read as an empty size
      // line and fail.
      std::uint8_t line_end[2];
      if (auto read = connection.read_exact(line_end); !read) return read;
    }
  }
  if (auto length = incoming.header("content-length")) {
    auto count = parse_u64(*length);
    if (!count) return {};
    return read_counted(*count);
  }
  // With neither header there is no body, and reading on would block waiting for the next request.
  return {};
}

// ---- the server ----

std::expected<Server, HttpError> Server::start() {
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener < 0) return std::unexpected(HttpError::io(os_error(errno).text));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system pick a free one, so several servers can run side by side; getsockname
  // below puts the chosen port into `address`.
  address.sin_port = 0;
  socklen_t length = sizeof address;
  if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener, 128) != 0 ||
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    // Saved at once, because close may change errno.
    const int code = errno;
    ::close(listener);
    return std::unexpected(HttpError::io(os_error(code).text));
  }
  const std::uint16_t port = ntohs(address.sin_port);
  // Held by shared_ptr since the detached threads keep using it after the Server is gone.
  auto shared = std::make_shared<Shared>();
  shared->nonce = nonce_for(port);
  const bool started =
      vesk_async::start_detached_thread("vesk-http-test-server", [listener, shared] {
        for (;;) {
          const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
          // Looked at after accept because that is where the thread blocks; the connection that
          // woke it is closed unserved.
          if (shared->stop.load(std::memory_order_relaxed)) {
            if (fd >= 0) ::close(fd);
            break;
          }
          if (fd < 0) continue;
          const bool served =
              vesk_async::start_detached_thread("vesk-http-test-connection", [fd, shared] {
                (void)serve(fd, *shared);
                ::close(fd);
              });
          // The connection thread closes its own descriptor, so this covers just the case where it
          // did not start.
          if (!served) ::close(fd);
        }
        ::close(listener);
      });
  // The accept thread closes the listener when it leaves its loop; if it did not start, that falls
  // to this function.
  if (!started) {
    ::close(listener);
    return std::unexpected(HttpError::io("the server thread could not be started"));
  }
  return Server(port, std::move(shared));
}

Server::~Server() {
  // Without shared state, as after it was moved away, there is no accept thread to stop.
  if (!shared_) return;
  // Must come before the connect below, or the accept thread could wake, still see false, serve
  // that connection and block again. serve does not look at the flag, so open connections run on
  // until they end by themselves.
  shared_->stop.store(true, std::memory_order_relaxed);
  // Wakes the blocked accept with a connection of our own.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port_);
  // The socket is non-blocking, so an unfinished connect reports EINPROGRESS, and the poll limits
  // the wait in the destructor to 200 ms.
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 &&
      errno == EINPROGRESS) {
    pollfd waiting{fd, POLLOUT, 0};
    ::poll(&waiting, 1, 200);
  }
  ::close(fd);
}

std::string Server::url(std::string_view path) const {
  // Leading slashes are dropped and one is put back, so "headers" and "/headers" give the same
  // address.
  return fmt::format("http://127.0.0.1:{}/{}", port_, without_leading_slashes(path));
}

std::string Server::ws_url(std::string_view path) const {
  return fmt::format("ws://127.0.0.1:{}/{}", port_, without_leading_slashes(path));
}

std::uint64_t Server::hits(std::string_view path) const {
  // Brings the argument into the form of Incoming::path, with one leading slash. Paths are stored
  // without their query, so "/drip" covers requests with different parameters.
  const std::string key = "/" + without_leading_slashes(path);
  std::lock_guard lock(shared_->hits_mutex);
  auto found = shared_->hits.find(key);
  return found == shared_->hits.end() ? 0 : found->second;
}

std::string Server::debug() const {
  return fmt::format("Server {{ addr: 127.0.0.1:{}, .. }}", port_);
}

}  // namespace vesk_part_http::testing
