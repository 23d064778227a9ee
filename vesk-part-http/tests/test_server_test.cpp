// The loopback test server spoken to over plain sockets: heads, bodies, keep-alive, routes and
// generated bodies with ranges.
#include <vesk_part_http/request.hpp>
#include <vesk_part_http/testing/server.hpp>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fmt/core.h>

#include <string>

namespace vesk_part_http::testing {
namespace {

// A raw connection to the server.
class Socket {
 public:
  explicit Socket(std::uint16_t port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~Socket() { ::close(fd_); }
  bool connected() const { return connected_; }
  void close_write() { ::shutdown(fd_, SHUT_WR); }
  void send(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
  }
  // Everything until the server closes the connection.
  std::string read_all() {
    std::string out;
    char buffer[65536];
    for (;;) {
      const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
      if (n <= 0) return out;
      out.append(buffer, static_cast<std::size_t>(n));
    }
  }
  // Everything until `marker` has arrived (or the connection ended).
  std::string read_until(std::string_view marker) {
    std::string out;
    char buffer[4096];
    while (out.find(marker) == std::string::npos) {
      const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      out.append(buffer, static_cast<std::size_t>(n));
    }
    return out;
  }
  // Exactly `count` bytes (fewer when the connection ends first).
  std::string read_count(std::size_t count) {
    std::string out;
    char buffer[4096];
    while (out.size() < count) {
      const ssize_t n = ::recv(fd_, buffer, std::min(sizeof buffer, count - out.size()), 0);
      if (n <= 0) break;
      out.append(buffer, static_cast<std::size_t>(n));
    }
    return out;
  }

 private:
  int fd_;
  bool connected_ = false;
};

struct Answer {
  int status = 0;
  std::string head;
  std::string body;
  std::string header(std::string_view name) const {
    const std::string key = "\r\n" + std::string(name) + ": ";
    const std::size_t at = head.find(key);
    if (at == std::string::npos) return "<none>";
    const std::size_t begin = at + key.size();
    return head.substr(begin, head.find("\r\n", begin) - begin);
  }
};

Answer parse(const std::string& wire) {
  Answer answer;
  const std::size_t end = wire.find("\r\n\r\n");
  if (end == std::string::npos || wire.size() < 12) return answer;
  answer.head = wire.substr(0, end + 2);
  answer.body = wire.substr(end + 4);
  answer.status = std::stoi(wire.substr(9, 3));
  return answer;
}

class TestServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto started = Server::start();
    ASSERT_TRUE(started.has_value());
    server_.emplace(std::move(*started));
  }
  // Sends one request with "Connection: close" and reads the whole answer.
  Answer exchange(std::string_view method, std::string_view target, std::string headers = {},
                  std::string_view body = {}) {
    Socket socket(server_->port());
    EXPECT_TRUE(socket.connected());
    socket.send(fmt::format("{} {} HTTP/1.1\r\nHost: x\r\nConnection: close\r\n{}\r\n", method,
                            target, headers));
    socket.send(body);
    return parse(socket.read_all());
  }
  std::optional<Server> server_;
};

std::string pattern(std::uint64_t from, std::uint64_t to) {
  std::string out;
  for (std::uint64_t i = from; i <= to; ++i) out += static_cast<char>(pattern_byte(i));
  return out;
}

TEST_F(TestServerTest, GeneratedBodiesHonourByteRanges) {
  struct Case {
    std::string range;
    int status;
    std::string content_range;
    std::uint64_t from, to;
  };
  const std::vector<Case> cases = {
      {"bytes=0-0", 206, "bytes 0-0/10", 0, 0},  {"bytes=5-", 206, "bytes 5-9/10", 5, 9},
      {"bytes=-3", 206, "bytes 7-9/10", 7, 9},   {"bytes=-20", 206, "bytes 0-9/10", 0, 9},
      {"bytes=0-99", 206, "bytes 0-9/10", 0, 9}, {"bytes=10-", 416, "bytes */10", 1, 0},
      {"bytes=3-1", 416, "bytes */10", 1, 0},    {"bytes=-0", 416, "bytes */10", 1, 0},
      {"bytes=0-1,3-4", 200, "<none>", 0, 9},    {"items=0-1", 200, "<none>", 0, 9},
      {"bytes=a-b", 200, "<none>", 0, 9},        {"bytes=-", 200, "<none>", 0, 9},
      {"bytes=5", 200, "<none>", 0, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.range);
    Answer answer = exchange("GET", "/bytes/10", "Range: " + c.range + "\r\n");
    EXPECT_EQ(answer.status, c.status);
    EXPECT_EQ(answer.header("Content-Range"), c.content_range);
    EXPECT_EQ(answer.body, c.from <= c.to ? pattern(c.from, c.to) : "");
    EXPECT_EQ(answer.header("ETag"), "\"vesk-bytes-10\"");
  }
  // If-Range must match the tag for the range to apply.
  EXPECT_EQ(exchange("GET", "/bytes/10", "Range: bytes=1-2\r\nIf-Range: \"other\"\r\n").status,
            200);
  EXPECT_EQ(
      exchange("GET", "/bytes/10", "Range: bytes=1-2\r\nIf-Range: \"vesk-bytes-10\"\r\n").status,
      206);
  // Empty bodies: no range can be satisfied.
  Answer empty = exchange("GET", "/bytes/0", "Range: bytes=0-\r\n");
  EXPECT_EQ(empty.status, 416);
  EXPECT_EQ(empty.header("Content-Range"), "bytes */0");
  // HEAD: the ranged head without a body.
  Answer head = exchange("HEAD", "/bytes/5", "Range: bytes=1-2\r\n");
  EXPECT_EQ(head.status, 206);
  EXPECT_EQ(head.header("Content-Length"), "2");
  EXPECT_EQ(head.body, "");
}

TEST_F(TestServerTest, PatternAndItsDigestAgree) {
  EXPECT_EQ(pattern(0, 11), std::string("\x00\x9E\x3C\xDA\x78\x17\xB5\x53\xF1\x8F\x2E\xCC", 12));
  Answer body = exchange("GET", "/bytes/100000");
  ASSERT_EQ(body.body.size(), 100000u);
  const auto digest =
      sha256(std::span(reinterpret_cast<const std::uint8_t*>(body.body.data()), body.body.size()));
  EXPECT_EQ(exchange("GET", "/bytes/100000/sha256").body, hex(digest));
  EXPECT_EQ(pattern_sha256(100000), hex(digest));
}

TEST_F(TestServerTest, DripSendsExactChunks) {
  Answer answer = exchange("GET", "/drip?chunks=3&size=2&delay_ms=0");
  EXPECT_EQ(answer.header("Transfer-Encoding"), "chunked");
  EXPECT_EQ(answer.body, "2\r\naa\r\n2\r\nbb\r\n2\r\ncc\r\n0\r\n\r\n");
  EXPECT_EQ(exchange("GET", "/drip?chunks=0").body, "0\r\n\r\n");
}

TEST_F(TestServerTest, CacheRouteCountsFreshAnswersOnly) {
  EXPECT_EQ(exchange("GET", "/cache/10").body, "generated 1");
  Answer second = exchange("GET", "/cache/10");
  EXPECT_EQ(second.body, "generated 2");
  EXPECT_EQ(second.header("ETag"), "\"vesk-cache-10\"");
  EXPECT_EQ(second.header("Cache-Control"), "public, max-age=10");
  EXPECT_EQ(exchange("GET", "/cache/10", "If-None-Match: \"vesk-cache-10\"\r\n").status, 304);
  EXPECT_EQ(exchange("GET", "/cache/10").body, "generated 3");
  EXPECT_EQ(exchange("GET", "/cache/x").header("ETag"), "\"vesk-cache-60\"");
}

TEST_F(TestServerTest, MalformedRequestsCloseWithoutAnswer) {
  // A head of exactly 65536 bytes passes; one byte more does not.
  auto head_of = [](std::size_t total) {
    const std::string start = "GET / HTTP/1.1\r\nConnection: close\r\nX: ";
    const std::string end = "\r\n\r\n";
    return start + std::string(total - start.size() - end.size(), 'a') + end;
  };
  for (std::size_t size : {std::size_t{65536}, std::size_t{65537}}) {
    Socket socket(server_->port());
    socket.send(head_of(size));
    Answer answer = parse(socket.read_all());
    EXPECT_EQ(answer.status, size == 65536 ? 200 : 0) << size;
  }
  Socket chunked(server_->port());
  chunked.send("POST /echo HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n");
  EXPECT_EQ(chunked.read_all(), "");
  // A head cut short by the end of the stream.
  Socket cut(server_->port());
  cut.send("GET / HTTP/1.1\r\nHost");
  cut.close_write();
  EXPECT_EQ(cut.read_all(), "");
}

TEST_F(TestServerTest, ConnectionsPersistUnlessAskedNotTo) {
  Socket socket(server_->port());
  socket.send("\r\n\r\nGET / HTTP/1.1\r\n\r\nGET /status/201 HTTP/1.1\r\n\r\n");
  std::string first = socket.read_until("status 201");
  EXPECT_NE(first.find("vesk-http-ok"), std::string::npos);
  EXPECT_NE(first.find("status 201"), std::string::npos);
  EXPECT_EQ(first.find("Connection: close"), std::string::npos);

  for (std::string_view request : {"GET / HTTP/1.0\r\nConnection: keep-alive\r\n\r\n",
                                   "GET / HTTP/1.1\r\nConnection: CLOSE\r\n\r\n"}) {
    Socket closing(server_->port());
    closing.send(request);
    Answer answer = parse(closing.read_all());  // returns only because the server closes
    EXPECT_EQ(answer.header("Connection"), "close");
  }
  // A bare request line still names GET /.
  Socket bare(server_->port());
  bare.send("GET\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(parse(bare.read_all()).body, "vesk-http-ok");
}

TEST_F(TestServerTest, ExpectContinueGetsAnInterimAnswer) {
  Socket socket(server_->port());
  socket.send(
      "POST /echo HTTP/1.1\r\nExpect: 100-CONTINUE\r\nContent-Length: 3\r\n"
      "Connection: close\r\n\r\n");
  EXPECT_EQ(socket.read_count(25), "HTTP/1.1 100 Continue\r\n\r\n");
  socket.send("abc");
  EXPECT_EQ(parse(socket.read_all()).body, "abc");
  Answer other = exchange("POST", "/echo", "Expect: something\r\nContent-Length: 1\r\n", "z");
  EXPECT_EQ(other.status, 200);
  EXPECT_EQ(other.body, "z");
}

TEST_F(TestServerTest, UploadDigestsAnyBodyForm) {
  const std::string empty_digest = "0 " + hex(sha256({}));
  EXPECT_EQ(exchange("POST", "/upload").body, empty_digest);
  const std::string data = "hello upload";
  const std::string expected = fmt::format(
      "{} {}", data.size(),
      hex(sha256(std::span(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()))));
  EXPECT_EQ(
      exchange("POST", "/upload", fmt::format("Content-Length: {}\r\n", data.size()), data).body,
      expected);
  EXPECT_EQ(exchange("POST", "/upload", "Transfer-Encoding: chunked\r\n",
                     "5;name=value\r\nhello\r\n7\r\n upload\r\n0\r\n\r\n")
                .body,
            expected);
  EXPECT_EQ(exchange("POST", "/upload/", "Content-Length: 2\r\n", "ab").status, 404);
}

TEST_F(TestServerTest, FixedRoutes) {
  struct Case {
    std::string method, target, headers;
    int status;
    std::string body;
  };
  const std::vector<Case> cases = {
      {"GET", "/", "", 200, "vesk-http-ok"},
      {"POST", "/", "", 200, "vesk-http-ok:POST"},
      {"get", "/", "", 200, "vesk-http-ok:get"},
      {"GET", "/status/204", "", 204, "status 204"},
      {"GET", "/status/700", "", 400, "status 400"},
      {"GET", "/status/abc", "", 400, "status 400"},
      {"GET", "/redirect/0", "", 200, "redirected"},
      {"GET", "/redirect/x", "", 400, "bad count"},
      {"GET", "/delay/0", "", 200, "waited 0"},
      {"GET", "/bearer/abc", "Authorization: Bearer abc\r\n", 200, "authenticated"},
      {"GET", "/bearer/abc", "Authorization: bearer abc\r\n", 401, "token required"},
      {"GET", "/basic-auth/u/p", "Authorization: " + basic_authorization("u", "p") + "\r\n", 200,
       "authenticated u"},
      {"GET", "/basic-auth/u/p", "", 401, "credentials required"},
      {"GET", "/digest-auth/u/p", "", 401, "credentials required"},
      {"GET", "/cookies", "Cookie: a=1\r\n", 200, "a=1"},
      {"GET", "/cookies", "", 200, "none"},
      {"GET", "/nothing/here", "", 404, "not found"},
      {"GET", "/ws/echo", "", 404, "not found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method + " " + c.target);
    Answer answer = exchange(c.method, c.target, c.headers);
    EXPECT_EQ(answer.status, c.status);
    EXPECT_EQ(answer.body, c.body);
  }
  EXPECT_EQ(exchange("GET", "/redirect/3").header("Location"), "/redirect/2");
  EXPECT_EQ(exchange("GET", "/redirect-to?url=/x&status=307").status, 307);
  EXPECT_EQ(exchange("GET", "/redirect-to?url=/x&status=304").status, 302);
  EXPECT_EQ(exchange("GET", "/redirect-to").header("Location"), "/");
  EXPECT_NE(exchange("GET", "/digest-auth/u/p").header("WWW-Authenticate").find("opaque=\"vesk\""),
            std::string::npos);
  Answer set = exchange("GET", "/cookies/set?a=1&b=2");
  EXPECT_EQ(set.status, 302);
  EXPECT_NE(
      set.head.find("Set-Cookie: a=1; Path=/\r\nSet-Cookie: b=2; Path=/\r\nLocation: /cookies"),
      std::string::npos);
  EXPECT_EQ(exchange("GET", "/cookies/delete?a=x").header("Set-Cookie"), "a=; Path=/; Max-Age=0");
  Answer echo = exchange("PUT", "/echo", "Content-Type: text/x\r\nContent-Length: 4\r\n", "data");
  EXPECT_EQ(echo.body, "data");
  EXPECT_EQ(echo.header("X-Vesk-Method"), "PUT");
  EXPECT_EQ(echo.header("Content-Type"), "text/x");
  EXPECT_EQ(exchange("GET", "/headers", "X-One: 1\r\n").body,
            "Host: x\nConnection: close\nX-One: 1\n");
}

TEST_F(TestServerTest, HitsCountPathsWithoutQuery) {
  exchange("GET", "/bytes/10");
  exchange("GET", "/bytes/10?x=1");
  exchange("GET", "//bytes/10");
  EXPECT_EQ(server_->hits("bytes/10"), 2u);
  EXPECT_EQ(server_->hits("//bytes/10"), 2u);
  EXPECT_EQ(server_->hits("/never"), 0u);
  EXPECT_EQ(server_->url("//bytes/10"), server_->url("bytes/10"));
  EXPECT_EQ(server_->debug(), fmt::format("Server {{ addr: 127.0.0.1:{}, .. }}", server_->port()));
}

TEST_F(TestServerTest, StoppedServerRefusesNewConnections) {
  const std::uint16_t port = server_->port();
  Socket open(port);
  open.send("GET /status/201 HTTP/1.1\r\n\r\n");
  EXPECT_NE(open.read_until("status 201").find("status 201"), std::string::npos);
  server_.reset();
  Socket late(port);
  if (late.connected()) {
    late.send("GET / HTTP/1.1\r\n\r\n");
    EXPECT_EQ(late.read_all(), "");
  }
  // A connection made before the stop is still served.
  open.send("GET / HTTP/1.1\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(parse(open.read_all()).body, "vesk-http-ok");
}

// ---- the WebSocket echo endpoint ----

// A client frame, masked with a fixed key.
std::string client_frame(std::uint8_t first_byte, std::string_view payload, bool mask = true) {
  std::string frame(1, static_cast<char>(first_byte));
  const std::uint8_t mask_bit = mask ? 0x80 : 0;
  if (payload.size() <= 125) {
    frame += static_cast<char>(mask_bit | payload.size());
  } else if (payload.size() <= 65535) {
    frame += static_cast<char>(mask_bit | 126);
    frame += static_cast<char>(payload.size() >> 8);
    frame += static_cast<char>(payload.size() & 0xFF);
  } else {
    frame += static_cast<char>(mask_bit | 127);
    for (int shift = 56; shift >= 0; shift -= 8) {
      frame += static_cast<char>((static_cast<std::uint64_t>(payload.size()) >> shift) & 0xFF);
    }
  }
  const char key[4] = {0x12, 0x34, 0x56, 0x78};
  if (mask) frame.append(key, 4);
  for (std::size_t i = 0; i < payload.size(); ++i) {
    frame += mask ? static_cast<char>(payload[i] ^ key[i % 4]) : payload[i];
  }
  return frame;
}

// A server frame: FIN and opcode byte, then the payload (unmasked, length form checked).
struct ServerFrame {
  std::uint8_t first = 0;
  std::uint8_t length_form = 0;
  std::string payload;
};

std::optional<ServerFrame> read_server_frame(Socket& socket) {
  std::string head = socket.read_count(2);
  if (head.size() < 2) return std::nullopt;
  ServerFrame frame;
  frame.first = static_cast<std::uint8_t>(head[0]);
  frame.length_form = static_cast<std::uint8_t>(head[1]) & 0x7F;
  std::uint64_t length = frame.length_form;
  if (length == 126 || length == 127) {
    const std::string extended = socket.read_count(length == 126 ? 2 : 8);
    length = 0;
    for (char c : extended) length = (length << 8) | static_cast<std::uint8_t>(c);
  }
  frame.payload = socket.read_count(static_cast<std::size_t>(length));
  return frame;
}

class WebSocketEndpointTest : public TestServerTest {
 protected:
  // Opens /ws/echo (or `path`) and returns the handshake answer head.
  std::string open(Socket& socket, std::string extra = {}, std::string path = "/ws/echo") {
    socket.send(fmt::format(
        "GET {} HTTP/1.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n{}\r\n", path, extra));
    return socket.read_until("\r\n\r\n");
  }
};

TEST_F(WebSocketEndpointTest, HandshakeAcceptAndProtocol) {
  Socket socket(server_->port());
  const std::string head = open(socket,
                                "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                                "Sec-WebSocket-Protocol: chat, superchat\r\n");
  EXPECT_TRUE(head.starts_with("HTTP/1.1 101 Switching Protocols\r\n")) << head;
  EXPECT_NE(head.find("Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n"), std::string::npos);
  EXPECT_NE(head.find("Sec-WebSocket-Protocol: chat\r\n"), std::string::npos);

  Socket keyless(server_->port());
  const std::string keyless_head = open(keyless, "Sec-WebSocket-Protocol: , chat\r\n");
  // The digest of the GUID alone.
  EXPECT_NE(keyless_head.find("Sec-WebSocket-Accept: Kfh9QIsMVZcl6xEPYxPHzW8SZ8w=\r\n"),
            std::string::npos)
      << keyless_head;
  EXPECT_EQ(keyless_head.find("Sec-WebSocket-Protocol"), std::string::npos);

  Socket other(server_->port());
  const std::string refused = open(other, "", "/ws/other");
  EXPECT_TRUE(refused.starts_with("HTTP/1.1 404")) << refused;
  EXPECT_NE(refused.find("Connection: close"), std::string::npos);
}

TEST_F(WebSocketEndpointTest, EchoesFramesFragmentsAndPings) {
  Socket socket(server_->port());
  open(socket);
  socket.send(client_frame(0x81, "hello"));
  auto hello = read_server_frame(socket);
  ASSERT_TRUE(hello);
  EXPECT_EQ(hello->first, 0x81);
  EXPECT_EQ(hello->payload, "hello");

  for (std::size_t size : {std::size_t{200}, std::size_t{70000}}) {
    socket.send(client_frame(0x82, std::string(size, 'b')));
    auto echoed = read_server_frame(socket);
    ASSERT_TRUE(echoed);
    EXPECT_EQ(echoed->first, 0x82);
    EXPECT_EQ(echoed->length_form, size == 200 ? 126 : 127);
    EXPECT_EQ(echoed->payload.size(), size);
  }
  // A continuation without a pending message is dropped; three fragments come back as one.
  socket.send(client_frame(0x80, "stray"));
  socket.send(client_frame(0x01, "close:"));
  socket.send(client_frame(0x00, "40"));
  socket.send(client_frame(0x80, "01"));
  auto joined = read_server_frame(socket);
  ASSERT_TRUE(joined);
  EXPECT_EQ(joined->first, 0x81);
  EXPECT_EQ(joined->payload, "close:4001");

  socket.send(client_frame(0x8A, "ignored pong"));
  socket.send(client_frame(0x89, "p"));
  auto pong = read_server_frame(socket);
  ASSERT_TRUE(pong);
  EXPECT_EQ(pong->first, 0x8A);
  EXPECT_EQ(pong->payload, "p");

  // The client's close is echoed and the connection ends.
  socket.send(client_frame(0x88, std::string("\x03\xe8", 2)));
  auto closed = read_server_frame(socket);
  ASSERT_TRUE(closed);
  EXPECT_EQ(closed->first, 0x88);
  EXPECT_EQ(closed->payload, std::string("\x03\xe8", 2));
  EXPECT_EQ(socket.read_all(), "");
}

TEST_F(WebSocketEndpointTest, CloseCommands) {
  struct Case {
    std::string command;
    std::string payload;
  };
  const std::vector<Case> cases = {
      {"close:4001:bye", std::string("\x0f\xa1", 2) + "bye"},
      {"close:4001", std::string("\x0f\xa1", 2)},
      {"close:", std::string("\x03\xe8", 2)},
      {"close:abc", std::string("\x03\xe8", 2)},
      {"close:70000", std::string("\x03\xe8", 2)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    Socket socket(server_->port());
    open(socket);
    socket.send(client_frame(0x81, c.command));
    auto frame = read_server_frame(socket);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->first, 0x88);
    EXPECT_EQ(frame->payload, c.payload);
    // Still open until the client's own close, which is echoed.
    socket.send(client_frame(0x88, ""));
    auto echoed = read_server_frame(socket);
    ASSERT_TRUE(echoed);
    EXPECT_EQ(echoed->first, 0x88);
  }
}

TEST_F(WebSocketEndpointTest, OversizedFrameEndsTheConnection) {
  Socket socket(server_->port());
  open(socket);
  std::string head = "\x82\xff";
  for (int shift = 56; shift >= 0; shift -= 8) {
    head += static_cast<char>((std::uint64_t{16777217} >> shift) & 0xFF);
  }
  socket.send(head);
  EXPECT_EQ(socket.read_all(), "");
}

}  // namespace
}  // namespace vesk_part_http::testing
