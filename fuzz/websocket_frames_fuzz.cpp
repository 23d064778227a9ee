// Whatever a client sends to the test server's WebSocket echo endpoint after a good opening: the
// connection ends without hanging, and everything the server writes back is whole, final,
// unmasked frames in the shortest length form.
#include <vesk_part_http/testing/server.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

namespace {

const vesk_part_http::testing::Server& server() {
  static auto started = vesk_part_http::testing::Server::start();
  if (!started) std::abort();
  return *started;
}

std::string exchange(std::string_view bytes) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(server().port());
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) std::abort();
  const std::string request =
      "GET /ws/echo HTTP/1.1\r\nUpgrade: websocket\r\nSec-WebSocket-Key: k\r\n\r\n" +
      std::string(bytes);
  std::string_view rest = request;
  while (!rest.empty()) {
    const ssize_t n = ::send(fd, rest.data(), rest.size(), MSG_NOSIGNAL);
    if (n <= 0) break;
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  ::shutdown(fd, SHUT_WR);
  std::string answer;
  char buffer[65536];
  for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) {
    answer.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return answer;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 20) return 0;
  const std::string answer = exchange(std::string_view(reinterpret_cast<const char*>(data), size));
  const std::size_t head_end = answer.find("\r\n\r\n");
  if (!answer.starts_with("HTTP/1.1 101 ") || head_end == std::string::npos) std::abort();
  std::string_view frames = std::string_view(answer).substr(head_end + 4);
  while (!frames.empty()) {
    if (frames.size() < 2) std::abort();
    const auto first = static_cast<std::uint8_t>(frames[0]);
    const auto second = static_cast<std::uint8_t>(frames[1]);
    if ((first & 0x80) == 0 || (second & 0x80) != 0) std::abort();
    std::uint64_t length = second & 0x7F;
    std::size_t header = 2;
    if (length == 126 || length == 127) {
      const std::size_t extra = length == 126 ? 2 : 8;
      if (frames.size() < 2 + extra) std::abort();
      length = 0;
      for (std::size_t i = 0; i < extra; ++i) {
        length = (length << 8) | static_cast<std::uint8_t>(frames[2 + i]);
      }
      header += extra;
      if ((extra == 2 && length < 126) || (extra == 8 && length < 65536)) std::abort();
    }
    if (frames.size() - header < length) std::abort();
    frames.remove_prefix(header + static_cast<std::size_t>(length));
  }
  return 0;
}
