// Transfer statistics, deadlines on a simulation clock, and the blocking fetch functions over a
// process-wide simulation.
#include <vesk_part_http/client/client.hpp>
#include <vesk_part_http/fetch.hpp>
#include <vesk_part_http/session.hpp>
#include <vesk_part_http/simulation/simulation.hpp>
#include <vesk_part_http/statistics.hpp>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace vesk_part_http {
namespace {

using namespace std::chrono_literals;
using client::Event;

struct SinkTransfer : client::Transfer {
  void demand(std::uint32_t) override {}
  void answer(std::uint64_t, client::Answer) override {}
  void cancel() override {}
};

// Hands each exchange's sink to the test.
struct SinkTransport : client::Transport {
  client::NetworkConditions network_conditions() override { return {}; }
  client::Capabilities capabilities() override { return {}; }
  std::shared_ptr<client::Transfer> start(client::Prepared, client::EventSink sink) override {
    sinks.push_back(std::move(sink));
    return std::make_shared<SinkTransfer>();
  }
  std::shared_ptr<client::Socket> websocket(client::Prepared, client::WsEventSink) override {
    return std::make_shared<client::ClosedSocket>();
  }
  std::vector<client::Cookie> cookies() override { return {}; }
  void clear_cookies() override {}
  void clear_cache() override {}
  std::vector<client::EventSink> sinks;
};

client::Prepared prepared(std::uint64_t body = 0) {
  client::Prepared p;
  p.method = "PUT";
  p.url = "https://user:secret@h.test/x";
  if (body) p.body = std::make_shared<const Bytes>(body, 'b');
  return p;
}

TEST(Statistics, CountsBytesAndEnds) {
  auto store = std::make_shared<statistics::Store>();
  auto inner = std::make_shared<SinkTransport>();
  auto observed = statistics::observe(inner, store, false);
  auto first = observed->start(prepared(), {});
  inner->sinks[0](client::events::Sent{std::nullopt, 100});
  inner->sinks[0](client::events::Sent{std::nullopt, 100});
  inner->sinks[0](client::events::Sent{std::nullopt, 250});
  inner->sinks[0](client::events::Data{Bytes(7, 'x')});
  inner->sinks[0](client::events::Finished{});
  auto second = observed->start(prepared(1000), {});
  inner->sinks[1](client::Head{});
  inner->sinks[1](client::Head{});
  second->cancel();
  inner->sinks[1](client::events::Failed{HttpError::connect()});
  auto totals = store->snapshot();
  EXPECT_EQ(totals.transfers, 2u);
  EXPECT_EQ(totals.active, 0u);
  EXPECT_EQ(totals.completed, 1u);
  EXPECT_EQ(totals.failed, 1u);
  EXPECT_EQ(totals.bytes_sent, 1250u);
  EXPECT_EQ(totals.bytes_received, 7u);
  auto records = store->transfers();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[1].error, "cancelled");
  EXPECT_EQ(records[0].url, "https://h.test/x");
  EXPECT_EQ(records[0].method, "PUT");
  EXPECT_EQ(records[0].statistics.bytes_sent, 250u);
  EXPECT_LT(records[0].id, records[1].id);
}

TEST(Statistics, KeepsTheLatest256Records) {
  auto store = std::make_shared<statistics::Store>();
  auto observed = statistics::observe(std::make_shared<SinkTransport>(), store, true);
  std::uint64_t first_id = 0;
  for (int i = 0; i < 257; ++i) {
    observed->start(prepared(), {});
    if (i == 0) first_id = store->transfers().front().id;
  }
  auto records = store->transfers();
  EXPECT_EQ(records.size(), 256u);
  EXPECT_GT(records.front().id, first_id);
  EXPECT_TRUE(records.front().simulated);
  EXPECT_EQ(store->snapshot().transfers, 257u);
  EXPECT_EQ(store->snapshot().active, 257u);
}

class Simulated : public ::testing::Test {
 protected:
  std::shared_ptr<simulation::ManualClock> clock_ = std::make_shared<simulation::ManualClock>();
  simulation::Simulation simulation_{clock_};
  session::Session session_;
  client::Client client_ = client::ClientBuilder().session(session_).build();
  void SetUp() override { session_.set_simulation(simulation_); }
};

TEST_F(Simulated, DeadlineBeforeTheHead) {
  simulation_.reply_to("GET", "https://s.test/", simulation::Reply::ok("x").after(5s));
  client::Sending sending =
      client_.send_future(Request(Method::GET, "https://s.test/").deadline(1s));
  clock_->advance(2s);
  auto result = std::move(sending).wait();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(), "request timed out");
  EXPECT_EQ(session_.statistics().failed, 1u);
  EXPECT_EQ(session_.transfers().at(0).error, "cancelled");
  EXPECT_TRUE(session_.transfers().at(0).simulated);
}

TEST_F(Simulated, DeadlineEndsAnOpenBodyAfterQueuedPieces) {
  simulation_.reply_to("GET", "https://s.test/", simulation::Reply::ok("a").chunk("b").chunk("c"));
  simulation::SimConditions slow;
  slow.bandwidth = 1;  // one byte a second
  simulation_.set_conditions(slow);
  client::Sending sending =
      client_.send_future(Request(Method::GET, "https://s.test/").deadline(2500ms));
  clock_->advance(0s);
  auto streaming = std::move(sending).wait();
  ASSERT_TRUE(streaming);
  client::Body body = std::move(*streaming).into_body();
  clock_->advance(3s);
  EXPECT_EQ(body.next_blocking()->value(), Bytes{'a'});
  EXPECT_EQ(body.next_blocking()->value(), Bytes{'b'});
  auto ended = body.next_blocking();
  ASSERT_TRUE(ended && !ended->has_value());
  EXPECT_EQ(ended->error(), HttpError::timeout());
  EXPECT_FALSE(body.next_blocking());
}

TEST_F(Simulated, CollectedResponseCarriesCookiesAndMetrics) {
  simulation_.reply_to("GET", "https://s.test/a",
                       simulation::Reply::with_status(302)
                           .header("Location", "/b")
                           .header("Set-Cookie", "k=v; Path=/"));
  simulation_.reply_to("GET", "https://s.test/b", simulation::Reply::ok("done"));
  client::Fetching fetching = client_.fetch_future(Request(Method::GET, "https://s.test/a"));
  clock_->advance(0s);
  auto response = std::move(fetching).wait();
  ASSERT_TRUE(response);
  EXPECT_EQ(response->text(), "done");
  EXPECT_EQ(response->url, "https://s.test/b");
  // The simulation keeps no cookies, so the client's own fallback jar took them.
  EXPECT_EQ(client_.inner().fallback_jar->cookies().size(), 1u);
  EXPECT_EQ(simulation_.request_count("GET", "https://s.test/b"), 1u);
}

// In platform mode the client's cookie list also holds what simulated requests stored in its
// own jar, while its current transport keeps platform cookies; clearing empties both.
TEST_F(Simulated, PlatformCookiesListThoseASimulatedRequestStored) {
  ASSERT_TRUE(client_.capabilities().platform_cookies);
  simulation_.reply_to("GET", "https://s.test/c",
                       simulation::Reply::ok("x").header("Set-Cookie", "k=v; Path=/"));
  client::Fetching fetching = client_.fetch_future(Request(Method::GET, "https://s.test/c"));
  clock_->advance(0s);
  ASSERT_TRUE(std::move(fetching).wait());
  std::vector<client::Cookie> listed = client_.cookies();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].name, "k");
  EXPECT_EQ(listed[0].domain, "s.test");
  client_.clear_cookies();
  EXPECT_TRUE(client_.cookies().empty());
}

// Blocking fetches run on the process-wide session with a simulation on the real clock.
class GlobalSimulation : public ::testing::Test {
 protected:
  void SetUp() override {
    session::Session::global().set_simulation(simulation_);
    std::string folder = (std::filesystem::temp_directory_path() / "vesk-fetch-XXXXXX").string();
    ASSERT_NE(::mkdtemp(folder.data()), nullptr);
    folder_ = folder;
  }
  void TearDown() override {
    session::Session::global().set_simulation(std::nullopt);
    std::filesystem::remove_all(folder_);
  }
  std::string read(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  simulation::Simulation simulation_;
  std::filesystem::path folder_;
};

struct RefusingSink : StreamSink {
  bool head(std::uint16_t, const Headers&) override { return false; }
  std::expected<void, HttpError> chunk(const Bytes&) override {
    ++chunks;
    return {};
  }
  int chunks = 0;
};

TEST_F(GlobalSimulation, BlockingFetchesAndFiles) {
  simulation_.reply_to("GET", "https://g.test/ok", simulation::Reply::ok("hello").chunk(" world"));
  simulation_.reply_to("GET", "https://g.test/missing",
                       simulation::Reply::with_status(404).chunk("nope"));
  simulation_.reply_to("GET", "https://g.test/broken",
                       simulation::Reply::ok("part").chunk("rest").failing_after(1));
  auto response = fetch(Request(Method::GET, "https://g.test/ok"));
  ASSERT_TRUE(response);
  EXPECT_EQ(response->text(), "hello world");

  RefusingSink refusing;
  auto refused = fetch_streamed(Request(Method::GET, "https://g.test/ok"), refusing);
  EXPECT_EQ(refused.error(), HttpError::io("aborted"));
  EXPECT_EQ(refusing.chunks, 0);

  const auto path = folder_ / "file.txt";
  std::ofstream(path) << "previous";
  auto failed = fetch_to_file(Request(Method::GET, "https://g.test/broken"), path);
  EXPECT_EQ(failed.error(), simulation::fault_error());
  EXPECT_EQ(read(path), "previous");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder_),
                          std::filesystem::directory_iterator()),
            1);
  auto missing = fetch_to_file(Request(Method::GET, "https://g.test/missing"), path);
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->status, 404);
  EXPECT_EQ(missing->received, 4u);
  EXPECT_EQ(read(path), "nope");
  auto written = fetch_to_file(Request(Method::GET, "https://g.test/ok"), path);
  ASSERT_TRUE(written);
  EXPECT_EQ(read(path), "hello world");
}

}  // namespace
}  // namespace vesk_part_http
