// The test server's WebSocket echo endpoint: the opening handshake, frames read and written by
// hand, echoes, pings, the close handshake and the close command.
#include "connection.hpp"

#include <vesk_part_http/request.hpp>

#include "../text.hpp"

#include <openssl/sha.h>

#include <fmt/core.h>

namespace vesk_part_http::testing {
namespace {

// Payload bound in bytes, used twice: read_frame refuses a single frame above it, and
// serve_websocket holds a message joined from fragments to the same total.
constexpr std::uint64_t kFrameLimit = 16777216;
// Fixed text of the WebSocket handshake, put after the client's key before hashing. The client
// computes the same digest, so one changed character makes it refuse the connection.
constexpr std::string_view kGuid = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";

std::string_view trim_field(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

struct Frame {
  bool fin = false;
  std::uint8_t opcode = 0;
  Bytes payload;
};

// Reads one frame in wire order: two head bytes, the extended length if announced, the mask key if
// present, then the payload, which is returned unmasked. A second head byte of 0x85 means a masked
// frame with five payload bytes.
IoResult<Frame> read_frame(Connection& connection) {
  std::uint8_t head[2];
  if (auto read = connection.read_exact(head); !read) return std::unexpected(read.error());
  Frame frame;
  frame.fin = (head[0] & 0x80) != 0;
  frame.opcode = head[0] & 0x0F;
  const bool masked = (head[1] & 0x80) != 0;
  std::uint64_t length = head[1] & 0x7F;
  // Lengths up to 125 sit in the head byte itself; 126 and 127 announce a big-endian length of 16
  // or 64 bits. The bytes 0x01 0x2C give 256 + 44 = 300.
  if (length == 126) {
    std::uint8_t extended[2];
    if (auto read = connection.read_exact(extended); !read) return std::unexpected(read.error());
    length = (std::uint64_t{extended[0]} << 8) | extended[1];
  } else if (length == 127) {
    std::uint8_t extended[8];
    if (auto read = connection.read_exact(extended); !read) return std::unexpected(read.error());
    length = 0;
    for (std::uint8_t byte : extended) length = (length << 8) | byte;
  }
  // Must stay before the resize: the length is the peer's claim, and without this check it would
  // decide how much memory is allocated.
  if (length > kFrameLimit) return std::unexpected(IoError{"frame too large"});
  std::uint8_t key[4] = {};
  if (masked) {
    if (auto read = connection.read_exact(key); !read) return std::unexpected(read.error());
  }
  frame.payload.resize(static_cast<std::size_t>(length));
  if (auto read = connection.read_exact(frame.payload); !read) return std::unexpected(read.error());
  if (masked) {
    for (std::size_t i = 0; i < frame.payload.size(); ++i) frame.payload[i] ^= key[i % 4];
  }
  return frame;
}

}  // namespace

// Writes the payload as one final, unmasked frame; a server's frames carry no mask, so the length
// byte has its top bit clear.
IoResult<> write_frame(Connection& connection, std::uint8_t opcode,
                       std::span<const std::uint8_t> payload) {
  std::string frame;
  // Ten bytes hold the longest head: two fixed bytes and a 64-bit length.
  frame.reserve(payload.size() + 10);
  frame += static_cast<char>(0x80 | (opcode & 0x0F));
  const std::uint64_t length = payload.size();
  if (length <= 125) {
    frame += static_cast<char>(length);
  } else if (length <= 65535) {
    frame += static_cast<char>(126);
    frame += static_cast<char>(length >> 8);
    frame += static_cast<char>(length & 0xFF);
  } else {
    frame += static_cast<char>(127);
    for (int shift = 56; shift >= 0; shift -= 8)
      frame += static_cast<char>((length >> shift) & 0xFF);
  }
  frame.append(reinterpret_cast<const char*>(payload.data()), payload.size());
  return connection.write(frame);
}

std::string websocket_accept(std::string_view key) {
  const std::string joined = std::string(key) + std::string(kGuid);
  std::array<std::uint8_t, SHA_DIGEST_LENGTH> digest{};
  SHA1(reinterpret_cast<const unsigned char*>(joined.data()), joined.size(), digest.data());
  return base64_encode(digest);
}

IoResult<> serve_websocket(Connection& connection, const Incoming& incoming) {
  if (incoming.path != "/ws/echo") {
    if (auto answered =
            respond(connection, incoming.method, 404, {text_content_type()}, "not found", false);
        !answered) {
      return answered;
    }
    connection.shut_down();
    return {};
  }
  std::string answer = fmt::format(
      "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
      "Sec-WebSocket-Accept: {}\r\n",
      websocket_accept(incoming.header("sec-websocket-key").value_or("")));
  if (auto offered = incoming.header("sec-websocket-protocol")) {
    // The first protocol offered is the one accepted: "chat, superchat" is answered with "chat".
    std::string_view first = *offered;
    first = trim_field(first.substr(0, first.find(',')));
    if (!first.empty()) answer += fmt::format("Sec-WebSocket-Protocol: {}\r\n", first);
  }
  answer += "\r\n";
  if (auto written = connection.write(answer); !written) return written;

  // Continuation frames carry opcode 0, so the type of a fragmented message is remembered from its
  // first frame. Pings and pongs between fragments leave both variables alone.
  std::optional<std::uint8_t> pending_opcode;
  Bytes pending;
  for (;;) {
    auto frame = read_frame(connection);
    if (!frame) return std::unexpected(frame.error());
    switch (frame->opcode) {
      case 9:
        if (auto w = write_frame(connection, 10, frame->payload); !w) return w;
        continue;
      case 10:
        continue;
      case 8: {
        // The result is held back so that the connection is shut down even when the closing frame
        // could not be written.
        auto w = write_frame(connection, 8, frame->payload);
        connection.shut_down();
        if (!w) return w;
        return {};
      }
      case 0:
        // A continuation with no message begun is dropped.
        if (!pending_opcode) continue;
        // A message assembled from fragments is bound like a single frame.
        if (pending.size() + frame->payload.size() > kFrameLimit) {
          return std::unexpected(IoError{"message too large"});
        }
        pending.insert(pending.end(), frame->payload.begin(), frame->payload.end());
        if (frame->fin) {
          const std::uint8_t opcode = *pending_opcode;
          pending_opcode.reset();
          if (auto w = write_frame(connection, opcode, pending); !w) return w;
          pending.clear();
        }
        continue;
      case 1:
      case 2: {
        if (!frame->fin) {
          pending_opcode = frame->opcode;
          pending = std::move(frame->payload);
          continue;
        }
        const std::string_view content(reinterpret_cast<const char*>(frame->payload.data()),
                                       frame->payload.size());
        // The close command works for an unfragmented, valid UTF-8 text frame; binary frames and
        // reassembled messages are echoed even if they start with "close:".
        if (frame->opcode == 1 && content.starts_with("close:") && text::valid_utf8(content)) {
          std::string_view rest = content.substr(6);
          const std::size_t colon = rest.find(':');
          const std::string_view code_text = rest.substr(0, colon);
          const std::string_view reason =
              colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
          auto code = parse_u64(code_text);
          // For "close:1001:bye" the code is 1001, sent as 0x03 0xE9 and followed by "bye". A code
          // that does not parse or exceeds 16 bits becomes 1000.
          const std::uint16_t close_code =
              code && *code <= 65535 ? static_cast<std::uint16_t>(*code) : 1000;
          Bytes payload{static_cast<std::uint8_t>(close_code >> 8),
                        static_cast<std::uint8_t>(close_code & 0xFF)};
          payload.insert(payload.end(), reason.begin(), reason.end());
          if (auto w = write_frame(connection, 8, payload); !w) return w;
          // The loop goes on after the close frame, so the peer's own close is still read and
          // handled by case 8.
          continue;
        }
        if (auto w = write_frame(connection, frame->opcode, frame->payload); !w) return w;
        continue;
      }
      default:
        // Reserved opcodes end the connection without a word.
        return {};
    }
  }
}

}  // namespace vesk_part_http::testing
