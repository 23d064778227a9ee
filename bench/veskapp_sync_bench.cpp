// The planner's first upload into lighttpd over loopback: 10,000 items exchanged with an empty
// collection (`veskapp::sync::exchange`, a store on `Endpoint::loopback`), every request it
// sends recorded on the way; then a plain libcurl loop sends exactly those requests again, on
// one reused connection, into another empty collection. Both run in this process against the
// same server, each exchange followed at once by the replay of its requests, so that a machine
// whose speed drifts slows both alike; the ratio of their times and the request counts are
// printed at the end (target: the exchange at most 1.3 times the replay). The replay's time is
// the exchange's counter "replay_ms". So is where each side's time went: the processor time of
// this process and of lighttpd during the exchange and during the replay (each side of a
// request waits for the other, so each time is about the sum of the two). And, to tell which
// layers the exchange's excess lies in, the same requests sent once more through the platform
// transport alone ("transport_ms") and through the HTTP client alone ("client_ms"), each set up
// as the WebDAV client sets up its own. Last, the same upload into a third collection with one
// item at a time ("single_ms", "single_cpu_ms"), against the same replay: the planner sends two
// items at a time only when a shard has many, and the replay sends one request at a time (targets
// for both: at most 1.3 times the replay's time, at most 1.5 times its processor time). That
// upload records nothing: only the first one's requests are sent again. Each side's time in the
// kernel and its minor page faults are printed as well, to tell its own work from the system's.
//
// And the first upload of 2,000 items into Apache's mod_dav as Debian installs it (the tag of a
// file changed within the last second is weak, so every written item is read back with a strong
// tag only once its second has passed) against the same upload into Apache with
// "FileETag Digest" (strong tags at once); target: stock at most 1.5 times Digest.
#include <veskapp/database.hpp>
#include <veskapp/sync/exchange.hpp>

#include <vesk_async/testing/test_executor.hpp>
#include <vesk_async/timer_thread.hpp>
#include <vesk_part_http/client/client.hpp>
#include <vesk_part_http/client/config.hpp>
#include <vesk_part_http/client/transport.hpp>
#include <vesk_part_http/session.hpp>
#include <vesk_persistence/sqlite_driver.hpp>
#include <vesk_sync_webdav/webdav_store.hpp>
#include <vesk_testing_apache/apache.hpp>
#include <vesk_testing_lighttpd/lighttpd.hpp>

#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <fmt/format.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

namespace {

namespace apache = vesk_testing::apache;
namespace lighttpd = vesk_testing::lighttpd;
namespace http = vesk_part_http;
using Clock = std::chrono::steady_clock;

// VESKAPP_SYNC_BENCH_ITEMS sets a smaller count for profiling runs (callgrind, strace).
int item_count() {
  static const int count = [] {
    const char* text = std::getenv("VESKAPP_SYNC_BENCH_ITEMS");
    const int wanted = text ? std::atoi(text) : 0;
    return wanted > 0 ? wanted : 10000;
  }();
  return count;
}

// One request as the transport got it. Requests share their header list when it is the same
// as one recorded shortly before (an item's read, write and read-back send the same few lists).
struct Recorded {
  std::string method;
  std::string url;
  std::shared_ptr<const http::Headers> headers;
  std::shared_ptr<const http::Bytes> body;
};

// A transport that records every request it starts, then hands it to the platform transport.
class RecordingTransport final : public http::client::Transport {
 public:
  RecordingTransport(std::shared_ptr<http::client::Transport> inner,
                     std::shared_ptr<std::vector<Recorded>> log, std::shared_ptr<std::mutex> mutex)
      : inner_(std::move(inner)), log_(std::move(log)), mutex_(std::move(mutex)) {}

  http::client::NetworkConditions network_conditions() override {
    return inner_->network_conditions();
  }
  http::client::Capabilities capabilities() override { return inner_->capabilities(); }
  std::shared_ptr<http::client::Transfer> start(http::client::Prepared prepared,
                                                http::client::EventSink sink) override {
    Recorded recorded{prepared.method, prepared.url, nullptr, nullptr};
    if (auto* bytes = std::get_if<std::shared_ptr<const http::Bytes>>(&prepared.body)) {
      recorded.body = *bytes;
    }
    {
      std::lock_guard lock(*mutex_);
      for (const auto& known : recent_) {
        if (*known == prepared.headers) {
          recorded.headers = known;
          break;
        }
      }
      if (!recorded.headers) {
        recorded.headers = std::make_shared<const http::Headers>(prepared.headers);
        recent_[next_recent_++ % recent_.size()] = recorded.headers;
      }
      log_->push_back(std::move(recorded));
    }
    return inner_->start(std::move(prepared), std::move(sink));
  }
  std::shared_ptr<http::client::Socket> websocket(http::client::Prepared prepared,
                                                  http::client::WsEventSink sink) override {
    return inner_->websocket(std::move(prepared), std::move(sink));
  }
  std::vector<http::client::Cookie> cookies() override { return inner_->cookies(); }
  void clear_cookies() override { inner_->clear_cookies(); }
  void clear_cache() override { inner_->clear_cache(); }

 private:
  std::shared_ptr<http::client::Transport> inner_;
  std::shared_ptr<std::vector<Recorded>> log_;
  std::shared_ptr<std::mutex> mutex_;
  // Guarded by `mutex_`: the last few distinct header lists recorded.
  std::array<std::shared_ptr<const http::Headers>, 4> recent_{
      std::make_shared<const http::Headers>(), std::make_shared<const http::Headers>(),
      std::make_shared<const http::Headers>(), std::make_shared<const http::Headers>()};
  std::size_t next_recent_ = 0;
};

struct Fixture {
  std::filesystem::path folder;
  std::optional<lighttpd::Server> server;
  int runs = 0;
  // The requests of the last exchange, which the replay sends again.
  std::vector<Recorded> last;
  std::string last_collection;

  bool start() {
    if (server) return true;
    if (!lighttpd::available()) return false;
    auto made = lighttpd::make_folder();
    if (!made) return false;
    folder = *made;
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
  std::string fresh_collection() {
    const std::string name = "run-" + std::to_string(++runs);
    std::filesystem::create_directory(folder / "root" / "dav" / name);
    return name;
  }
  ~Fixture();
};

Fixture& fixture() {
  static Fixture instance;
  return instance;
}

// Processor seconds of this process so far (every thread).
double process_seconds() {
  timespec spent{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &spent);
  return static_cast<double>(spent.tv_sec) + static_cast<double>(spent.tv_nsec) * 1e-9;
}

// Processor seconds of the server's process so far, from its /proc stat (in clock ticks); 0
// when it cannot be read.
double server_seconds(int pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // The fields after the command's closing parenthesis: state, then the 11th and 12th after it
  // are the user and system times.
  const auto close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  unsigned long long user = 0, system = 0;
  for (int n = 0; n < 13 && fields >> field; ++n) {
    if (n == 11) user = std::stoull(field);
    if (n == 12) system = std::stoull(field);
  }
  return static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Processor seconds of this process and of the server over one run of `work`.
struct Spent {
  double ours = 0;
  double server = 0;
  // Of `ours`: the time in the kernel, and the minor page faults (a fresh page touched).
  double system = 0;
  double faults = 0;
};
// The processor seconds this process spent in the kernel so far, and its minor page faults.
std::pair<double, double> kernel_share() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return {static_cast<double>(usage.ru_stime.tv_sec) +
              static_cast<double>(usage.ru_stime.tv_usec) * 1e-6,
          static_cast<double>(usage.ru_minflt)};
}
template <typename Work>
auto spending(int server_pid, Spent& total, Work&& work) {
  const double ours = process_seconds();
  const double server = server_seconds(server_pid);
  const auto [system, faults] = kernel_share();
  auto result = work();
  total.ours += process_seconds() - ours;
  total.server += server_seconds(server_pid) - server;
  const auto [system_after, faults_after] = kernel_share();
  total.system += system_after - system;
  total.faults += faults_after - faults;
  return result;
}

double exchange_seconds = 0;
double single_seconds = 0;
double replay_seconds = 0;
double transport_seconds = 0;
double client_seconds = 0;
int exchange_runs = 0;
int single_runs = 0;
int replay_runs = 0;
Spent exchange_spent;
Spent single_spent;
Spent replay_spent;
std::map<std::string, std::size_t> request_counts;

// A device holding `count` tasks (made before the clock starts).
std::shared_ptr<veskapp::database::Database> device(int count = item_count()) {
  auto database = veskapp::database::Database::open(vesk_persistence::Sqlite{});
  if (!database) return nullptr;
  auto shared = std::make_shared<veskapp::database::Database>(std::move(*database));
  for (int n = 0; n < count; ++n) {
    if (!shared->create(veskapp::model::Kind::task,
                        {{"title", fmt::format("item {}", n)}, {"body", "a line of notes"}})) {
      return nullptr;
    }
  }
  return shared;
}

// Runs one exchange as the planner does, on a main thread of its own whose delayed jobs (the
// exchange's timer) come from the timer thread; none when it did not end.
std::optional<veskapp::sync::Outcome> run_exchange(
    std::shared_ptr<vesk_sync::documents::DocumentStore> store,
    std::shared_ptr<veskapp::database::Database> database, std::size_t overlap_from) {
  vesk_async::testing::TestExecutor executor;
  veskapp::sync::Later later = [post = executor.post_hook()](std::chrono::milliseconds delay,
                                                             std::move_only_function<void()> job) {
    vesk_async::timer_thread::schedule(
        delay, [post, job = std::move(job)]() mutable { post(std::move(job)); });
  };
  std::optional<veskapp::sync::Outcome> out;
  executor.spawn([](vesk_async::Task<veskapp::sync::Outcome> inner,
                    std::optional<veskapp::sync::Outcome>& slot) -> vesk_async::Task<void> {
    slot.emplace(co_await std::move(inner));
  }(veskapp::sync::exchange(std::move(store), std::move(database), veskapp::sync::Accept{},
                                                                 std::move(later), {},
                                                                 overlap_from),
                                                                 out));
  executor.run_until([&] { return out.has_value(); }, std::chrono::minutes(20));
  return out;
}

// Runs one exchange and answers how many seconds it took; none, with the benchmark skipped (and
// the failure's class on stderr), when it failed.
std::optional<double> timed_exchange(
    benchmark::State& state, std::shared_ptr<vesk_sync::documents::DocumentStore> store,
    std::shared_ptr<veskapp::database::Database> database,
    std::size_t overlap_from = veskapp::sync::kOverlapFrom) {
  const auto start = Clock::now();
  const std::optional<veskapp::sync::Outcome> out =
      run_exchange(std::move(store), std::move(database), overlap_from);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (!out || !*out) {
    if (out) std::fprintf(stderr, "the exchange failed with class %d\n", out->error().value);
    state.SkipWithError("the exchange failed");
    return std::nullopt;
  }
  return seconds;
}

// VESKAPP_SYNC_BENCH_PERF_CONTROL names the control FIFO of a `perf record --control=fifo:...
// -D -1`, which then samples one phase alone: the exchange one item at a time, or the replay
// when VESKAPP_SYNC_BENCH_PERF_PHASE is "replay", the requests through the platform transport or
// the HTTP client alone when it is "transport" or "client", the exchange with two items in flight
// when it is "two".
void tell_perf(std::string_view phase, const char* command) {
  static const char* control = std::getenv("VESKAPP_SYNC_BENCH_PERF_CONTROL");
  static const char* wanted = std::getenv("VESKAPP_SYNC_BENCH_PERF_PHASE");
  if (control == nullptr || phase != (wanted ? wanted : "single")) return;
  if (std::FILE* fifo = std::fopen(control, "w")) {
    std::fputs(command, fifo);
    std::fclose(fifo);
  }
}

// The exchange with one item at a time, in a function of its own so that a profiler can be told
// to count it alone (callgrind's --toggle-collect=*single_exchange*).
[[gnu::noinline]] std::optional<double> single_exchange(
    benchmark::State& state, std::shared_ptr<vesk_sync::documents::DocumentStore> store,
    std::shared_ptr<veskapp::database::Database> database) {
  tell_perf("single", "enable\n");
  auto seconds = timed_exchange(state, std::move(store), std::move(database),
                                std::numeric_limits<std::size_t>::max());
  tell_perf("single", "disable\n");
  return seconds;
}

std::size_t collect(char* data, std::size_t size, std::size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

// The URLs of the last exchange's requests, moved to a fresh collection.
std::vector<std::string> moved_urls(Fixture& f) {
  const std::string recorded_part = "/dav/" + f.last_collection + "/";
  const std::string replay_part = "/dav/" + f.fresh_collection() + "/";
  std::vector<std::string> urls;
  urls.reserve(f.last.size());
  for (const Recorded& each : f.last) {
    std::string url = each.url;
    if (const auto at = url.find(recorded_part); at != std::string::npos) {
      url.replace(at, recorded_part.size(), replay_part);
    }
    urls.push_back(std::move(url));
  }
  return urls;
}

// Sends the requests of the last exchange again with plain libcurl, on one reused connection,
// into a fresh collection; answers how many seconds that took. Kept out of line, so that a
// profiler can count it alone (callgrind's --toggle-collect='*::replay(*').
[[gnu::noinline]] double replay(Fixture& f) {
  CURL* curl = curl_easy_init();
  std::string body;
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
  const std::vector<std::string> urls = moved_urls(f);
  // The requests' header lists.
  std::vector<curl_slist*> headers;
  for (const Recorded& each : f.last) {
    curl_slist* list = nullptr;
    for (const auto& [name, value] : *each.headers) {
      list = curl_slist_append(list, fmt::format("{}: {}", name, value).c_str());
    }
    list = curl_slist_append(list, "Expect:");
    headers.push_back(list);
  }
  tell_perf("replay", "enable\n");
  const auto start = Clock::now();
  for (std::size_t i = 0; i < f.last.size(); ++i) {
    const Recorded& each = f.last[i];
    body.clear();
    curl_easy_setopt(curl, CURLOPT_URL, urls[i].c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers[i]);
    if (each.method == "GET") {
      curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
      curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, nullptr);
    } else {
      curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, each.method.c_str());
      if (each.body) {
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, each.body->data());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(each.body->size()));
      } else {
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, "");
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, 0L);
      }
    }
    curl_easy_perform(curl);
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  tell_perf("replay", "disable\n");
  for (curl_slist* list : headers) curl_slist_free_all(list);
  curl_easy_cleanup(curl);
  return seconds;
}

// Sends the requests of the last exchange again through the platform transport alone, set up as
// the WebDAV client's HTTP client sets up its own, into a fresh collection, one at a time;
// answers how many seconds that took, or none when a request failed.
std::optional<double> transport_replay(Fixture& f) {
  http::client::TransportConfig config;
  config.cache_enabled = false;
  config.platform_cookies = false;
  config.max_connections_per_host = 2;
  config.redirects = http::client::Redirects::never();
  const std::shared_ptr<http::client::Transport> transport =
      http::client::platform_transport(config);
  const std::vector<std::string> urls = moved_urls(f);
  std::mutex mutex;
  std::condition_variable ended;
  bool done = false;
  bool failed = false;
  tell_perf("transport", "enable\n");
  const auto start = Clock::now();
  for (std::size_t i = 0; i < f.last.size() && !failed; ++i) {
    const Recorded& each = f.last[i];
    http::client::Prepared prepared{.method = each.method, .url = urls[i], .headers = *each.headers};
    if (each.body) prepared.body = each.body;
    prepared.timeout = std::chrono::seconds(30);
    done = false;
    auto transfer = transport->start(std::move(prepared), [&](http::client::Event event) {
      const bool end = std::holds_alternative<http::client::events::Finished>(event);
      const bool error = std::holds_alternative<http::client::events::Failed>(event);
      if (!end && !error) return;
      {
        std::lock_guard lock(mutex);
        done = true;
        failed = failed || error;
      }
      ended.notify_one();
    });
    std::unique_lock lock(mutex);
    ended.wait(lock, [&] { return done; });
  }
  tell_perf("transport", "disable\n");
  if (failed) return std::nullopt;
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Sends the requests of the last exchange again through an HTTP client set up as the WebDAV
// client sets up its own (its statistics and the platform transport under it), into a fresh
// collection, one at a time; answers how many seconds that took, or none when a request failed.
std::optional<double> client_replay(Fixture& f) {
  namespace client = http::client;
  http::session::Session session;
  session.set_provider(
      [](const client::TransportConfig& config) { return client::platform_transport(config); });
  const client::Client http_client = client::ClientBuilder()
                                         .session(session)
                                         .cookies(client::Cookies::off())
                                         .cache(client::Cache::off())
                                         .max_connections_per_host(2)
                                         .waits_for_connectivity(false)
                                         .redirects(client::Redirects::never())
                                         .build();
  const std::vector<std::string> urls = moved_urls(f);
  tell_perf("client", "enable\n");
  const auto start = Clock::now();
  for (std::size_t i = 0; i < f.last.size(); ++i) {
    const Recorded& each = f.last[i];
    const std::optional<http::Method> method = http::Method::parse(each.method);
    if (!method) return std::nullopt;
    http::Request request(*method, urls[i]);
    request.headers_mut() = *each.headers;
    if (each.body) request.set_body(each.body);
    if (!http_client.fetch_limited_future(std::move(request), std::size_t{1} << 20).wait()) {
      return std::nullopt;
    }
  }
  tell_perf("client", "disable\n");
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_FirstUploadExchange(benchmark::State& state) {
  Fixture& f = fixture();
  if (!f.start()) {
    state.SkipWithError("lighttpd is not available");
    return;
  }
  for (auto _ : state) {
    state.PauseTiming();
    auto database = device();
    if (!database) {
      state.SkipWithError("the items could not be made");
      return;
    }
    const std::string collection = f.fresh_collection();
    auto log = std::make_shared<std::vector<Recorded>>();
    // Room for every request up front: the record's own regrowth is no part of the exchange.
    log->reserve(static_cast<std::size_t>(item_count()) * 4 + 64);
    auto mutex = std::make_shared<std::mutex>();
    http::session::Session session;
    session.set_provider([log, mutex](const http::client::TransportConfig& config) {
      return std::make_shared<RecordingTransport>(http::client::platform_transport(config), log,
                                                  mutex);
    });
    auto endpoint =
        vesk_webdav::endpoint::Endpoint::loopback(f.server->url("dav/" + collection + "/"));
    auto store = std::make_shared<vesk_sync_webdav::WebDavStore>(
        vesk_webdav::client::Client::builder(*endpoint).session(session).build());
    state.ResumeTiming();

    const std::optional<double> seconds = spending(f.server->pid(), exchange_spent, [&] {
      tell_perf("two", "enable\n");
      auto taken = timed_exchange(state, store, database);
      tell_perf("two", "disable\n");
      return taken;
    });
    if (!seconds) return;
    state.SetIterationTime(*seconds);
    exchange_seconds += *seconds;
    ++exchange_runs;
    {
      std::lock_guard lock(*mutex);
      f.last = *log;
    }
    f.last_collection = collection;
    state.PauseTiming();
    replay_seconds += spending(f.server->pid(), replay_spent, [&] { return replay(f); });
    const std::optional<double> transport = transport_replay(f);
    const std::optional<double> client = client_replay(f);
    if (!transport || !client) {
      state.SkipWithError("a request sent again through the transport or the client failed");
      return;
    }
    transport_seconds += *transport;
    client_seconds += *client;
    ++replay_runs;
    // The same upload once more into a fresh collection, one item at a time, through the
    // platform transport as the planner has it: nothing reads its requests, so none is recorded.
    {
      auto single_database = device();
      if (!single_database) {
        state.SkipWithError("the items could not be made");
        return;
      }
      http::session::Session single_session;
      single_session.set_provider([](const http::client::TransportConfig& config) {
        return http::client::platform_transport(config);
      });
      auto single_endpoint = vesk_webdav::endpoint::Endpoint::loopback(
          f.server->url("dav/" + f.fresh_collection() + "/"));
      auto single_store = std::make_shared<vesk_sync_webdav::WebDavStore>(
          vesk_webdav::client::Client::builder(*single_endpoint).session(single_session).build());
      const std::optional<double> single = spending(f.server->pid(), single_spent, [&] {
        return single_exchange(state, single_store, single_database);
      });
      if (!single) return;
      single_seconds += *single;
      ++single_runs;
    }
    state.ResumeTiming();
  }
  request_counts.clear();
  for (const Recorded& each : f.last) ++request_counts[each.method];
  for (const auto& [method, count] : request_counts) {
    state.counters[method] = static_cast<double>(count);
  }
  state.counters["items"] = item_count();
  state.counters["requests"] = static_cast<double>(f.last.size());
  if (exchange_runs > 0) {
    state.counters["cpu_ms"] = exchange_spent.ours / exchange_runs * 1e3;
    if (single_runs > 0) {
      state.counters["single_ms"] = single_seconds / single_runs * 1e3;
      state.counters["single_cpu_ms"] = single_spent.ours / single_runs * 1e3;
    }
    state.counters["server_cpu_ms"] = exchange_spent.server / exchange_runs * 1e3;
  }
  if (replay_runs > 0) {
    state.counters["replay_ms"] = replay_seconds / replay_runs * 1e3;
    state.counters["transport_ms"] = transport_seconds / replay_runs * 1e3;
    state.counters["client_ms"] = client_seconds / replay_runs * 1e3;
    state.counters["replay_cpu_ms"] = replay_spent.ours / replay_runs * 1e3;
    state.counters["replay_server_cpu_ms"] = replay_spent.server / replay_runs * 1e3;
  }
}

Fixture::~Fixture() {
  if (exchange_runs > 0 && replay_runs > 0) {
    const double exchange = exchange_seconds / exchange_runs;
    const double replay = replay_seconds / replay_runs;
    std::string counts;
    for (const auto& [method, count] : request_counts) {
      counts += fmt::format(" {} {}", method, count);
    }
    std::printf("first upload of %d items: exchange %.3f s, libcurl replay %.3f s, ratio %.3f "
                "(target <= 1.3); requests:%s\n",
                item_count(), exchange, replay, exchange / replay, counts.c_str());
    std::printf("processor time: exchange %.3f s here and %.3f s in lighttpd, replay %.3f s here "
                "and %.3f s in lighttpd\n",
                exchange_spent.ours / exchange_runs, exchange_spent.server / exchange_runs,
                replay_spent.ours / replay_runs, replay_spent.server / replay_runs);
    if (single_runs > 0) {
      std::printf("one item at a time: exchange %.3f s (%.3f times the replay), processor time "
                  "%.3f s here (%.3f times the replay's)\n",
                  single_seconds / single_runs, single_seconds / single_runs / replay,
                  single_spent.ours / single_runs,
                  single_spent.ours / single_runs / (replay_spent.ours / replay_runs));
    }
    std::printf("in the kernel: exchange %.3f s, one at a time %.3f s, replay %.3f s; minor page "
                "faults per item: %.1f, %.1f, %.1f\n",
                exchange_spent.system / exchange_runs,
                single_runs > 0 ? single_spent.system / single_runs : 0.0,
                replay_spent.system / replay_runs,
                exchange_spent.faults / exchange_runs / item_count(),
                single_runs > 0 ? single_spent.faults / single_runs / item_count() : 0.0,
                replay_spent.faults / replay_runs / item_count());
    std::printf("the same requests through the transport alone %.3f s (%.3f times the replay), "
                "through the HTTP client %.3f s (%.3f times)\n",
                transport_seconds / replay_runs, transport_seconds / replay_seconds,
                client_seconds / replay_runs, client_seconds / replay_seconds);
  }
  server.reset();
  if (!folder.empty()) std::filesystem::remove_all(folder);
}

BENCHMARK(BM_FirstUploadExchange)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// ---- The first upload into Apache, stock and with "FileETag Digest".

constexpr int kApacheItems = 2000;
constexpr int kApacheRuns = 2;

// One Apache with WebDAV on loopback, shared by the runs of one configuration.
struct ApacheFixture {
  std::filesystem::path folder;
  std::optional<apache::Server> server;
  int runs = 0;
  double seconds = 0;

  bool start(bool digest) {
    if (server) return true;
    if (!apache::available()) return false;
    auto made = apache::make_folder();
    if (!made) return false;
    folder = *made;
    // Apache serves as an unprivileged user, who gets the folder when the server starts: every
    // run's collection is made before.
    for (int run = 1; run <= kApacheRuns; ++run) {
      std::filesystem::create_directories(folder / "root" / "dav" / ("run-" + std::to_string(run)));
    }
    apache::Options options{.document_root = folder / "root"};
    if (digest) options.directory_lines.push_back("FileETag Digest");
    auto started = apache::Server::start(options, folder);
    if (!started) {
      std::fprintf(stderr, "apache: %s\n", started.error().c_str());
      return false;
    }
    server.emplace(std::move(*started));
    return true;
  }
  ~ApacheFixture();
};

ApacheFixture& apache_fixture(bool digest) {
  static ApacheFixture stock;
  static ApacheFixture strong;
  return digest ? strong : stock;
}

void first_upload_to_apache(benchmark::State& state, bool digest) {
  ApacheFixture& f = apache_fixture(digest);
  if (!f.start(digest)) {
    state.SkipWithError("apache2 with its WebDAV modules is not available");
    return;
  }
  for (auto _ : state) {
    state.PauseTiming();
    auto database = device(kApacheItems);
    if (!database) {
      state.SkipWithError("the items could not be made");
      return;
    }
    if (f.runs == kApacheRuns) {
      state.SkipWithError("more runs than collections");
      return;
    }
    const std::string collection = "run-" + std::to_string(++f.runs);
    auto endpoint =
        vesk_webdav::endpoint::Endpoint::loopback(f.server->url("dav/" + collection + "/"));
    auto store = std::make_shared<vesk_sync_webdav::WebDavStore>(
        vesk_webdav::client::Client::builder(*endpoint).build());
    state.ResumeTiming();

    const std::optional<double> seconds = timed_exchange(state, store, database);
    if (!seconds) return;
    // Every item ends with a receipt (a strong tag the server gave for the bytes it holds).
    state.PauseTiming();
    auto index = database->index(store->endpoint());
    std::size_t receipted = 0;
    if (index) {
      for (const auto& [id, validator] : *index) receipted += validator.has_value();
    }
    if (receipted != static_cast<std::size_t>(kApacheItems)) {
      state.SkipWithError("an item has no receipt");
      return;
    }
    state.ResumeTiming();
    state.SetIterationTime(*seconds);
    f.seconds += *seconds;
  }
  state.counters["items"] = kApacheItems;
}

void BM_FirstUploadApacheStock(benchmark::State& state) {
  first_upload_to_apache(state, false);
}
void BM_FirstUploadApacheDigest(benchmark::State& state) {
  first_upload_to_apache(state, true);
}

ApacheFixture::~ApacheFixture() {
  server.reset();
  if (!folder.empty()) std::filesystem::remove_all(folder);
}

BENCHMARK(BM_FirstUploadApacheStock)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(kApacheRuns);
BENCHMARK(BM_FirstUploadApacheDigest)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(kApacheRuns);

}  // namespace
