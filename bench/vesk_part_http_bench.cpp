// Download throughput of the HTTP client's platform transport: a 100 MB file served by lighttpd on
// loopback, read through send_future piece by piece, against the curl command-line tool fetching
// the same file in the same run.
#include <vesk_part_http/client/client.hpp>
#include <vesk_part_http/request.hpp>
#include <vesk_testing_lighttpd/lighttpd.hpp>

#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Measures how fast a large local file arrives through the library's client and through a curl
// process. Both cases call served(), which on first use writes the file and starts the server,
// then hands the same instance to later callers. If that setup failed, server is empty and error
// says why, so each case skips with that text. The instance is a function-local static, so the
// server stops and the folder goes when the program exits.
extern char** environ;

namespace {

namespace lighttpd = vesk_testing::lighttpd;
using namespace vesk_part_http;

constexpr std::size_t kFileSize = 100 * 1000 * 1000;

// One lighttpd with the file for the whole run.
struct Served {
  std::filesystem::path folder;
  std::optional<lighttpd::Server> server;
  std::string error;

  Served() {
    if (!lighttpd::available()) {
      error = "lighttpd is not installed";
      return;
    }
    auto made = lighttpd::make_folder();
    if (!made) {
      error = made.error();
      return;
    }
    folder = *made;
    std::filesystem::create_directory(folder / "root");
    {
      std::ofstream out(folder / "root" / "file.bin", std::ios::binary);
      std::vector<char> block(1 << 20);
      // 131 is odd, so the pattern runs through all 256 byte values before it repeats.
      for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 131);
      // The last write is cut to what remains: 95 full blocks make 99,614,720 bytes, and the 96th
      // adds 385,280.
      for (std::size_t written = 0; written < kFileSize; written += block.size()) {
        out.write(block.data(),
                  static_cast<std::streamsize>(std::min(block.size(), kFileSize - written)));
      }
    }
    auto started = lighttpd::Server::start({.document_root = folder / "root"}, folder);
    if (!started) {
      error = started.error();
      return;
    }
    server.emplace(std::move(*started));
  }
  ~Served() {
    // The server goes first, so that it is no longer running when its document root is deleted.
    // The folder path is still empty if setup stopped before making one.
    server.reset();
    if (!folder.empty()) std::filesystem::remove_all(folder);
  }
};

Served& served() {
  static Served instance;
  return instance;
}

void BM_SendFuture(benchmark::State& state) {
  Served& s = served();
  if (!s.server) {
    state.SkipWithError(s.error.c_str());
    return;
  }
  const client::Client client = client::ClientBuilder().build();
  const std::string url = s.server->url("file.bin");
  std::size_t pieces = 0;
  for (auto _ : state) {
    auto streaming = client.send_future(Request(Method::GET, url)).wait();
    if (!streaming) {
      state.SkipWithError(streaming.error().message().c_str());
      return;
    }
    client::Body body = std::move(*streaming).into_body();
    std::size_t received = 0;
    for (;;) {
      auto piece = body.next_blocking();
      // An empty result marks the end of the body; a result holding an error means that the
      // transfer broke off.
      if (!piece) break;
      if (!piece->has_value()) {
        state.SkipWithError(piece->error().message().c_str());
        return;
      }
      received += (*piece)->size();
      ++pieces;
    }
    // Guards the throughput figure, which assumes that every iteration moved the whole file.
    if (received != kFileSize) {
      state.SkipWithError("short body");
      return;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileSize));
  state.counters["pieces"] =
      benchmark::Counter(static_cast<double>(pieces) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_SendFuture)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CurlCommand(benchmark::State& state) {
  Served& s = served();
  if (!s.server) {
    state.SkipWithError(s.error.c_str());
    return;
  }
  const std::string url = s.server->url("file.bin");
  std::vector<std::string> arguments = {"curl", "-s", "-o", "/dev/null", url};
  std::vector<char*> argv;
  // These pointers refer into the strings of arguments, so that vector must stay unchanged while
  // argv is in use. posix_spawnp needs the closing null pointer.
  for (std::string& a : arguments) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto _ : state) {
    pid_t pid = 0;
    if (posix_spawnp(&pid, "curl", nullptr, nullptr, argv.data(), environ) != 0) {
      state.SkipWithError("the curl command is not installed");
      return;
    }
    int status = 0;
    // Waiting puts the whole life of the process inside the timed part and reaps it before the
    // next one starts.
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("curl failed");
      return;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileSize));
}
// Real time is used because the transfer happens in a child process, whose work this thread's CPU
// time leaves out.
BENCHMARK(BM_CurlCommand)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
