// Bytes a driver sends on one connection of the script server, served with a stand-in step
// runner: every line up to the point where the connection is dropped gets exactly one reply, in
// order; at most three wrong tokens are answered; every reply line is one JSON object.
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "vesk_log/utf8.hpp"
#include "vesk_script/connection.hpp"
#include "vesk_script_protocol/json_value.hpp"

using namespace vesk_script;

namespace {

void require(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "script_connection_fuzz: %s\n", what);
    std::abort();
  }
}

// The lines a connection reads: up to each line feed, and a last one without it.
std::vector<std::string_view> lines_of(std::string_view bytes) {
  std::vector<std::string_view> lines;
  while (!bytes.empty()) {
    const std::size_t end = bytes.find('\n');
    if (end == std::string_view::npos) {
      lines.push_back(bytes);
      break;
    }
    lines.push_back(bytes.substr(0, end + 1));
    bytes.remove_prefix(end + 1);
  }
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  int fds[2];
  require(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) == 0, "socketpair");

  ConnectionOptions options;
  options.token = "fuzz-token-0123456789";
  options.greeting_timeout = std::chrono::minutes(10);
  options.run_step = [](vesk_script_protocol::Step step) {
    vesk_script_protocol::Reply reply;
    reply.ok = true;
    reply.data = vesk_script_protocol::JsonValue(step.op());
    return reply;
  };
  std::thread server([&] { serve_connection(fds[0], options); });
  std::thread driver([&] {
    std::string_view rest = input;
    while (!rest.empty()) {
      const ssize_t sent = ::send(fds[1], rest.data(), rest.size(), MSG_NOSIGNAL);
      if (sent <= 0) break;  // the server dropped the connection
      rest.remove_prefix(static_cast<std::size_t>(sent));
    }
    ::shutdown(fds[1], SHUT_WR);
  });

  std::string received;
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::recv(fds[1], buffer, sizeof buffer, 0);
    if (got <= 0) break;
    received.append(buffer, static_cast<std::size_t>(got));
  }
  driver.join();
  server.join();
  ::close(fds[1]);

  require(received.empty() || received.back() == '\n', "a reply line is unfinished");
  std::size_t replies = 0;
  std::size_t wrong_tokens = 0;
  for (std::string_view line : lines_of(received)) {
    line.remove_suffix(1);
    const auto value = vesk_script_protocol::JsonValue::parse(line);
    require(value && value->kind() == vesk_script_protocol::JsonValue::Kind::Object,
            "a reply is not a JSON object");
    if (line.find("\"memory_sample\"") != std::string_view::npos) continue;  // a watch's sample
    ++replies;
    if (line.find("\"error\":\"bad token\"") != std::string_view::npos) ++wrong_tokens;
  }
  require(wrong_tokens <= kMaxWrongTokens, "more wrong tokens answered than allowed");

  // Every line is answered until a line that is not UTF-8 or the last wrong token.
  std::size_t expected = 0;
  for (std::string_view line : lines_of(input)) {
    if (!vesk_log::is_valid_utf8(line)) break;
    ++expected;
  }
  if (wrong_tokens < kMaxWrongTokens) {
    require(replies == expected, "a line got no reply, or more than one");
  } else {
    require(replies <= expected, "more replies than lines");
  }
  return 0;
}
