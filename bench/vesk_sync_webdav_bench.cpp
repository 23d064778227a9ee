// A first sync-style upload into lighttpd over loopback: 1,000 objects of 1 KiB, each through
// reconcile (read 404, write with If-None-Match: *, read back), against a plain libcurl loop that
// makes the same three requests per object on one reused connection. Both run in this process
// against the same server; the ratio of their times is printed at the end (target: reconcile at
// most 1.3 times the plain loop), and beside them the time rclone copy takes for the same files;
// both are printed when the server is stopped at exit.
#include <vesk_sync/documents.hpp>
#include <vesk_sync_webdav/webdav_store.hpp>

#include <vesk_async/testing/test_executor.hpp>
#include <vesk_part_http/client/client.hpp>
#include <vesk_part_http/session.hpp>
#include <vesk_testing_lighttpd/lighttpd.hpp>

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

// Declared at global scope because inside the unnamed namespace it would name a different
// variable. It hands this process's environment to rclone.
extern char** environ;

namespace {

namespace lighttpd = vesk_testing::lighttpd;
using Clock = std::chrono::steady_clock;

constexpr int kObjects = 1000;
constexpr std::size_t kObjectSize = 1024;

// One server and one folder serve every benchmark in the process. The server starts when the first
// benchmark asks for it, and the run counter is shared, so no two runs write into the same
// collection.
struct Fixture {
  std::filesystem::path folder;
  std::optional<lighttpd::Server> server;
  int runs = 0;

  // Each benchmark calls this first. Once the server is up it returns true at once; false makes
  // the caller skip itself.
  bool start() {
    if (server) return true;
    if (!lighttpd::available()) return false;
    auto made = lighttpd::make_folder();
    if (!made) return false;
    folder = *made;
    // The document root is "root", so the URL path dav/run-1/ is the directory root/dav/run-1 on
    // disk.
    std::filesystem::create_directories(folder / "root" / "dav");
    auto started = lighttpd::Server::start(
        {.document_root = folder / "root",
         .modules = {"mod_webdav"},
         .config_lines = {"webdav.activate = \"enable\"", "webdav.is-readonly = \"disable\""}},
        folder);
    if (!started) {
      std::fprintf(stderr, "lighttpd: %s\n", started.error().c_str());
      return false;
    }
    server.emplace(std::move(*started));
    return true;
  }
  // A new empty collection for one run.
  std::string fresh_collection() {
    // The number goes up before use, so the first name is run-1. The directory is made on disk,
    // without a request to the server, and callers do this before they start their clock.
    const std::string name = "run-" + std::to_string(++runs);
    std::filesystem::create_directory(folder / "root" / "dav" / name);
    return name;
  }
  // Prints the comparison once every benchmark has run, while the server still serves.
  ~Fixture();
};

// A function-local static is destroyed at normal process exit, after the benchmarks have run, and
// that is when the comparison gets printed.
Fixture& fixture() {
  static Fixture instance;
  return instance;
}

// Byte i holds (index + i) modulo 256: object 3 starts 3, 4, 5 and reaches 0 at byte 253. Every
// upload path takes its content from here, so all of them send the same bytes.
vesk_sync::store::Bytes object_bytes(int index) {
  vesk_sync::store::Bytes bytes(kObjectSize);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(index + i);
  return bytes;
}

std::string object_name(int index) {
  return "object-" + std::to_string(index) + ".json";
}

// Sums over successful runs only, read by the destructor of Fixture to form the averages. They are
// plain numbers with no destructor of their own, so they are still valid at that point.
double reconcile_seconds = 0;
double plain_seconds = 0;
int reconcile_runs = 0;
int plain_runs = 0;

void BM_ReconcileUpload(benchmark::State& state) {
  Fixture& f = fixture();
  if (!f.start()) {
    state.SkipWithError("lighttpd is not available");
    return;
  }
  vesk_part_http::session::Session session;
  auto endpoint = vesk_webdav::endpoint::Endpoint::loopback(f.server->url("dav/"));
  // Made once, before the loop: the setup is not timed and all iterations share this store.
  auto store = std::make_shared<vesk_sync_webdav::WebDavStore>(
      vesk_webdav::client::Client::builder(*endpoint).session(session).build());
  for (auto _ : state) {
    const std::string collection = f.fresh_collection();
    vesk_async::testing::TestExecutor executor;
    int done = 0;
    bool failed = false;
    const auto start = Clock::now();
    // The lambda captures nothing on purpose. A coroutine's captures live in the closure object,
    // which is gone at the end of this statement, while parameters are kept in the coroutine's
    // frame. The two references point to locals of the loop body, which the wait below keeps in
    // scope.
    executor.spawn([](std::shared_ptr<vesk_sync_webdav::WebDavStore> store, std::string folder,
                      int& done, bool& failed) -> vesk_async::Task<void> {
      // Arguments are named: g++ 12 cannot hold an initializer list across a co_await.
      const vesk_sync::store::FolderPath path{folder};
      for (int i = 0; i < kObjects; ++i) {
        const vesk_sync::store::Bytes bytes = object_bytes(i);
        // The callback ignores the bytes it is offered and always answers with this object's
        // content. It may hold a reference because the bytes live in the coroutine frame, across
        // the suspension.
        auto result = co_await vesk_sync::documents::reconcile(
            store, path, object_name(i),
            [&bytes](const std::optional<vesk_sync::store::Bytes>&)
                -> vesk_sync::store::StoreResult<vesk_sync::store::Bytes> { return bytes; });
        if (!result) {
          std::fprintf(stderr, "reconcile: %s\n", result.error().display().c_str());
          failed = true;
          break;
        }
        ++done;
      }
    }(store, collection, done, failed));
    // Stops on the first failure, on completion or after ten minutes. A timeout leaves the count
    // below 1,000, so the next check reports it as a failure as well.
    executor.run_until([&] { return failed || done == kObjects; }, std::chrono::minutes(10));
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (failed || done != kObjects) {
      state.SkipWithError("reconcile failed");
      return;
    }
    // Only a complete run gets here, so a partial one never enters the averages.
    state.SetIterationTime(seconds);
    reconcile_seconds += seconds;
    ++reconcile_runs;
  }
  state.counters["objects"] = kObjects;
}

// libcurl may deliver a body in several pieces, so each is appended and the caller clears the
// string before a request. Returning anything but the number of bytes received would make libcurl
// abort the transfer.
std::size_t collect(char* data, std::size_t size, std::size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

void BM_PlainCurlUpload(benchmark::State& state) {
  Fixture& f = fixture();
  if (!f.start()) {
    state.SkipWithError("lighttpd is not available");
    return;
  }
  // One handle serves all requests and iterations, which lets libcurl keep its connection open
  // between them.
  CURL* curl = curl_easy_init();
  std::string body;
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
  curl_slist* put_headers = nullptr;
  // This condition makes the server accept the write only if nothing exists at that URL. The
  // second header replaces the form content type that libcurl would send with POSTFIELDS.
  put_headers = curl_slist_append(put_headers, "If-None-Match: *");
  put_headers = curl_slist_append(put_headers, "Content-Type: application/octet-stream");
  bool failed = false;
  for (auto _ : state) {
    const std::string base = f.server->url("dav/" + f.fresh_collection() + "/");
    const auto start = Clock::now();
    for (int i = 0; i < kObjects && !failed; ++i) {
      const std::string url = base + object_name(i);
      const vesk_sync::store::Bytes bytes = object_bytes(i);
      long status = 0;
      // Undoes what the previous PUT left on the handle. With the custom method still set, this
      // read would go out as a PUT, and the conditional header would go with it.
      auto get = [&] {
        body.clear();
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, nullptr);
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
        curl_easy_perform(curl);
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        return status;
      };
      if (get() != 404) failed = true;
      body.clear();
      // This replaces only the method name; POSTFIELDS below is what makes libcurl send a body.
      curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, "PUT");
      // libcurl keeps the pointer and does not copy, so the bytes must live until the request is
      // done.
      curl_easy_setopt(curl, CURLOPT_POSTFIELDS, bytes.data());
      // The length has to be given because the data contains zero bytes. Without it libcurl would
      // measure a string, and object 0, whose first byte is 0, would be sent empty.
      curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(bytes.size()));
      curl_easy_setopt(curl, CURLOPT_HTTPHEADER, put_headers);
      curl_easy_perform(curl);
      curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
      if (status != 201 && status != 204) failed = true;
      // The request must come first in this condition, since it is what fills the body whose
      // length is then compared.
      if (get() != 200 || body.size() != bytes.size()) failed = true;
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (failed) {
      state.SkipWithError("a plain request failed");
      // Leaves the loop without returning, so that the header list and the handle below are still
      // freed.
      break;
    }
    state.SetIterationTime(seconds);
    plain_seconds += seconds;
    ++plain_runs;
  }
  curl_slist_free_all(put_headers);
  curl_easy_cleanup(curl);
  state.counters["objects"] = kObjects;
}

// The same three requests per object made directly through the HTTP client and its transport,
// awaited in a task: what the HTTP layer costs, without the WebDAV client and the store.
void BM_HttpClientRequests(benchmark::State& state) {
  Fixture& f = fixture();
  if (!f.start()) {
    state.SkipWithError("lighttpd is not available");
    return;
  }
  using namespace vesk_part_http;
  // With cookies, cache and redirects off, each fetch stands for one plain request, and the second
  // GET of a URL has to go to the server.
  client::Client http = client::ClientBuilder()
                            .session(session::Session())
                            .cookies(client::Cookies::off())
                            .cache(client::Cache::off())
                            .redirects(client::Redirects::never())
                            .build();
  for (auto _ : state) {
    const std::string base = f.server->url("dav/" + f.fresh_collection() + "/");
    vesk_async::testing::TestExecutor executor;
    int done = 0;
    bool failed = false;
    const auto start = Clock::now();
    executor.spawn([](client::Client http, std::string base, int& done,
                      bool& failed) -> vesk_async::Task<void> {
      for (int i = 0; i < kObjects; ++i) {
        const std::string url = base + object_name(i);
        auto absent = co_await http.fetch_limited_future(Request(Method::GET, url), 1 << 20);
        auto put = Request(Method::PUT, url).header("If-None-Match", "*").body(object_bytes(i));
        auto written = co_await http.fetch_limited_future(std::move(put), 1 << 20);
        auto back = co_await http.fetch_limited_future(Request(Method::GET, url), 1 << 20);
        // The three answers are checked together after all requests were made. Each result is
        // tested for a value before its status is read.
        if (!absent || absent->status != 404 || !written || written->status != 201 || !back ||
            back->status != 200) {
          failed = true;
          break;
        }
        ++done;
      }
    }(http, base, done, failed));
    executor.run_until([&] { return failed || done == kObjects; }, std::chrono::minutes(10));
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (failed || done != kObjects) {
      state.SkipWithError("a request failed");
      return;
    }
    // This time is reported by the benchmark only; it is not part of the printed ratio.
    state.SetIterationTime(seconds);
  }
  state.counters["objects"] = kObjects;
}

// Manual time keeps the making of collections out of the results. With three iterations each, one
// full pass uses run-1 to run-9, which leaves run-10 for rclone.
BENCHMARK(BM_HttpClientRequests)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ReconcileUpload)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PlainCurlUpload)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// rclone copy of the same 1,000 files into a new collection, timed as a whole; none when rclone
// is missing or fails.
std::optional<double> rclone_copy_seconds(Fixture& f) {
  if (!f.server) return std::nullopt;
  const std::filesystem::path local = f.folder / "local";
  std::filesystem::create_directories(local);
  for (int i = 0; i < kObjects; ++i) {
    const auto bytes = object_bytes(i);
    // The temporary stream closes at the end of the statement, so every file is complete on disk
    // before rclone starts.
    std::ofstream(local / object_name(i), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }
  // A leading colon names an rclone remote on the fly, with its address given by the flag below.
  // The config path lies in the bench's own folder, so the user's rclone settings play no part.
  const std::string target = ":webdav:" + f.fresh_collection();
  const std::string url = "--webdav-url=" + f.server->url("dav/");
  const std::string config = (f.folder / "rclone.conf").string();
  std::vector<std::string> args{"rclone", "copy",     local.string(), target,
                                url,      "--config", config,         "-q"};
  // The pointers refer into the strings of args, which must not change until the spawn. The list
  // has to end with a null pointer.
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  // The time covers starting the process, the copy and the exit, unlike the loops above, which run
  // inside this process.
  const auto start = Clock::now();
  pid_t pid = 0;
  if (posix_spawnp(&pid, "rclone", nullptr, nullptr, argv.data(), environ) != 0)
    return std::nullopt;
  int status = 0;
  waitpid(pid, &status, 0);
  // A process ended by a signal has no exit code and counts as a failure too.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The order matters: the rclone copy needs the running server, and the server must stop before its
// folder is removed.
Fixture::~Fixture() {
  // Both averages are needed for a ratio, and this also rules out dividing by zero when a
  // benchmark was skipped or filtered out. As an example, 650 ms against 500 ms prints 1.30, just
  // on target.
  if (reconcile_runs > 0 && plain_runs > 0) {
    const double reconcile = reconcile_seconds / reconcile_runs;
    const double plain = plain_seconds / plain_runs;
    std::printf(
        "reconcile %.1f ms, plain libcurl %.1f ms per %d objects: ratio %.2f (target <= 1.30)\n",
        reconcile * 1e3, plain * 1e3, kObjects, reconcile / plain);
  }
  if (server) {
    if (auto rclone = rclone_copy_seconds(*this)) {
      std::printf("rclone copy of the same files: %.1f ms\n", *rclone * 1e3);
    } else {
      std::printf("rclone copy: not run (rclone missing or failed)\n");
    }
  }
  std::fflush(stdout);
  // Members are destroyed only after this body, so without the reset the folder would be deleted
  // under a live server.
  server.reset();
  if (!folder.empty()) std::filesystem::remove_all(folder);
}

}  // namespace
