// The simulation clocks and the simulated transport, driven on a hand-moved clock.
#include <vesk_part_http/simulation/clock.hpp>
#include <vesk_part_http/simulation/simulation.hpp>
#include <vesk_part_http/statistics.hpp>

#include <vesk_log/fatal.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <condition_variable>
#include <limits>
#include <mutex>

namespace vesk_part_http::simulation {
namespace {

using namespace std::chrono_literals;
using client::Event;

TEST(ManualClock, RunsDueWorkInOrderAtItsOwnTime) {
  ManualClock clock;
  std::vector<std::string> order;
  // count() prints the raw nanosecond ticks, hence 5000000000 below, while dividing by 1s prints
  // whole seconds.
  clock.schedule(5s, [&] { order.push_back("b@" + std::to_string(clock.now().count())); });
  clock.schedule(5s, [&] { order.push_back("c"); });
  // Scheduled last but due first, so due time decides the order. Between b and c, both due at 5s,
  // scheduling order decides.
  clock.schedule(2s, [&] {
    order.push_back("a");
    // Inside a callback the clock stands at that callback's due time, not at the target of the
    // advance. The delay therefore counts from 2s and falls due at 3s, within the same advance;
    // the next one falls due at 12s and stays pending.
    clock.schedule(1s, [&] { order.push_back("a+1@" + std::to_string(clock.now() / 1s)); });
    clock.schedule(10s, [&] { order.push_back("late"); });
  });
  clock.advance(5s);
  EXPECT_EQ(order, (std::vector<std::string>{"a", "a+1@3", "b@5000000000", "c"}));
  EXPECT_EQ(clock.now(), 5s);
  EXPECT_EQ(clock.pending(), 1u);
  clock.advance(7s);
  EXPECT_EQ(order.back(), "late");
  EXPECT_EQ(clock.now(), 12s);
}

TEST(ManualClock, ZeroAdvanceRunsZeroDelayChainsOnly) {
  ManualClock clock;
  int runs = 0;
  clock.schedule(0s, [&] {
    ++runs;
    clock.schedule(0s, [&] { ++runs; });
  });
  EXPECT_EQ(runs, 0);  // never inside schedule
  // Work that becomes due at the current instant joins the running advance, so the nested callback
  // also runs although time does not move.
  clock.advance(0s);
  EXPECT_EQ(runs, 2);
  EXPECT_EQ(clock.now(), 0s);
  clock.advance(3s);
  EXPECT_EQ(clock.now(), 3s);
}

TEST(ManualClock, OverflowIsFatal) {
  ManualClock clock;
  // The clock must be past zero first: at zero, adding the maximum duration would still fit.
  clock.advance(1s);
  try {
    clock.schedule(Duration::max(), [] {});
    FAIL() << "no overflow reported";
  } catch (const vesk::FatalError& error) {
    EXPECT_STREQ(error.what(), "overflow when adding durations");
  }
}

TEST(RealClock, RunsOnTheTimerThreadAndNeverGoesBack) {
  RealClock clock;
  const Duration first = clock.now();
  EXPECT_GE(clock.now(), first);
  EXPECT_GE(statistics::now(), first);
  std::mutex mutex;
  std::condition_variable done;
  std::optional<std::thread::id> ran_on;
  clock.schedule(0s, [&] {
    std::lock_guard lock(mutex);
    ran_on = std::this_thread::get_id();
    // Notifying under the lock keeps the waiting test from returning and destroying the condition
    // variable while this call is still using it.
    done.notify_all();
  });
  std::unique_lock lock(mutex);
  // The predicate covers a callback that ran before the wait began. The 30s is only an upper
  // bound, so a working clock ends the wait early.
  ASSERT_TRUE(done.wait_for(lock, 30s, [&] { return ran_on.has_value(); }));
  EXPECT_TRUE(*ran_on != std::this_thread::get_id());
}

// One simulated exchange with its recorded events and their clock times.
struct Exchange {
  // Guards events, which the sink appends to and kinds() reads.
  std::mutex mutex;
  std::vector<std::pair<Duration, Event>> events;
  std::shared_ptr<client::Transfer> transfer;

  std::vector<std::string> kinds() {
    std::lock_guard lock(mutex);
    std::vector<std::string> out;
    for (const auto& [at, event] : events) {
      // Indexed by the position of the alternative in the Event variant, so the names must keep
      // that order; a reordering would mislabel events without a compile error.
      static const char* kNames[] = {"Head",    "Data",     "Sent",  "Question",
                                     "Metrics", "Finished", "Failed"};
      out.push_back(kNames[event.index()]);
    }
    return out;
  }
};

// The default timeout is longer than any exchange here is advanced, so only a test passing a
// shorter one sees a timeout.
client::Prepared prepared(std::string method, std::string url, Duration timeout = 30s) {
  client::Prepared p;
  p.method = std::move(method);
  p.url = std::move(url);
  p.timeout = timeout;
  return p;
}

std::shared_ptr<Exchange> start(const Simulation& simulation, client::Prepared p) {
  auto exchange = std::make_shared<Exchange>();
  auto clock = simulation.clock();
  // The exchange holds the transfer and the transfer its sink, so the sink holds the exchange
  // weakly (a strong hold would keep both alive for ever).
  std::weak_ptr<Exchange> weak = exchange;
  // The sink stamps events with the simulation's own clock, so recorded times can be compared with
  // the amounts a test advances.
  exchange->transfer = simulation.transport()->start(std::move(p), [weak, clock](Event e) {
    auto exchange = weak.lock();
    // Events arriving after the test has dropped its exchange are discarded.
    if (!exchange) return;
    std::lock_guard lock(exchange->mutex);
    exchange->events.emplace_back(clock->now(), std::move(e));
  });
  return exchange;
}

class SimulationTest : public ::testing::Test {
 protected:
  // Must stay declared before simulation_, which is initialised from it. Sharing one clock is what
  // lets advance() drive the transport.
  std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>();
  Simulation simulation_{clock_};
};

TEST_F(SimulationTest, StrictByDefaultAndUnmatchedRequestsFailAfterLatency) {
  // In strict mode even a request without a rule is intercepted, so it fails inside the
  // simulation.
  EXPECT_TRUE(simulation_.intercepts("GET", "https://anything.test/"));
  SimConditions conditions;
  conditions.latency = 2s;
  simulation_.set_conditions(conditions);
  auto exchange = start(simulation_, prepared("GET", "https://x.test/a"));
  // Stopping 1ms short of the 2s latency proves that the failure waits for it too, and the next
  // step lands exactly on it.
  clock_->advance(1999ms);
  EXPECT_TRUE(exchange->kinds().empty());
  clock_->advance(1ms);
  ASSERT_EQ(exchange->kinds(), (std::vector<std::string>{"Failed"}));
  EXPECT_EQ(std::get<client::events::Failed>(exchange->events[0].second).error,
            HttpError::io("unexpected HTTP request: https://x.test/a"));
  EXPECT_EQ(simulation_.request_count("GET", "https://x.test/a"), 1u);

  simulation_.set_strict(false);
  // Without strict mode a rule must match both method and URL: the GET reply added below does not
  // claim the POST.
  EXPECT_FALSE(simulation_.intercepts("GET", "https://x.test/a"));
  simulation_.reply_to("GET", "https://x.test/a", Reply::ok("hi"));
  EXPECT_TRUE(simulation_.intercepts("GET", "https://x.test/a"));
  EXPECT_FALSE(simulation_.intercepts("POST", "https://x.test/a"));
}

TEST_F(SimulationTest, FailureRateIsNormalised) {
  // Each pair is the rate set and the rate stored. Values that are not finite become 0, the others
  // are clamped to the range 0 to 1.
  const double cases[][2] = {{std::nan(""), 0.0},
                             {std::numeric_limits<double>::infinity(), 0.0},
                             {1.5, 1.0},
                             {-0.2, 0.0},
                             {0.3, 0.3}};
  for (const auto& c : cases) {
    SimConditions conditions;
    conditions.failure_rate = c[0];
    simulation_.set_conditions(conditions);
    EXPECT_EQ(simulation_.conditions().failure_rate, c[1]);
  }
}

TEST_F(SimulationTest, FailureDecisionsAreSeededAndLogged) {
  SimConditions conditions;
  conditions.failure_rate = 0.5;
  conditions.seed = 42;
  simulation_.set_conditions(conditions);
  std::vector<bool> first;
  for (int i = 0; i < 40; ++i) first.push_back(simulation_.fault("GET", "https://s.test/"));
  // A fresh simulation with the same seed must repeat the 40 decisions, so they depend on no state
  // shared between simulations.
  Simulation again{std::make_shared<ManualClock>()};
  again.set_conditions(conditions);
  std::vector<bool> second;
  for (int i = 0; i < 40; ++i) second.push_back(again.fault("GET", "https://s.test/"));
  EXPECT_EQ(first, second);
  // Both outcomes must occur, otherwise a constant answer would pass the comparison above.
  EXPECT_NE(std::count(first.begin(), first.end(), true), 0);
  EXPECT_NE(std::count(first.begin(), first.end(), false), 0);
  auto log = simulation_.requests();
  EXPECT_EQ(log.front().attempt, 1u);
  EXPECT_EQ(log.back().attempt, 40u);
  EXPECT_EQ(log[3].failed, first[3]);

  for (int i = 0; i < 300; ++i) simulation_.fault("GET", "https://t.test/");
  log = simulation_.requests();
  EXPECT_EQ(log.size(), 256u);
  // The log keeps the latest 256 entries, so the oldest of 300 is attempt 300 - 256 + 1 = 45.
  // Attempts are counted per request target: counting on from the 40 earlier calls would give 85.
  // The request count is not cut down with the log.
  EXPECT_EQ(log.front().attempt, 45u);
  EXPECT_EQ(simulation_.request_count("GET", "https://t.test/"), 300u);

  conditions.failure_rate = 1.0;
  simulation_.set_conditions(conditions);
  EXPECT_TRUE(simulation_.fault("GET", "https://u.test/"));
  conditions.failure_rate = 0.0;
  // Offline fails the request even at a failure rate of 0.
  conditions.offline = true;
  simulation_.set_conditions(conditions);
  EXPECT_TRUE(simulation_.fault("GET", "https://u.test/"));
}

TEST_F(SimulationTest, BandwidthDelaysHeadAndChunks) {
  SimConditions conditions;
  conditions.bandwidth = 1000;
  conditions.latency = 100ms;
  simulation_.set_conditions(conditions);
  simulation_.reply_to("POST", "https://b.test/", Reply::ok("").chunk(std::string(2000, 'x')));
  auto p = prepared("POST", "https://b.test/");
  p.body = std::make_shared<const Bytes>(500, 'y');
  auto exchange = start(simulation_, std::move(p));
  // The head is due after upload time plus latency: 500 bytes at 1000 per second take 500ms, and
  // 100ms more makes 600ms.
  clock_->advance(599ms);
  EXPECT_TRUE(exchange->kinds().empty());
  clock_->advance(1ms);
  ASSERT_EQ(exchange->kinds(), (std::vector<std::string>{"Sent", "Head"}));
  const auto& sent = std::get<client::events::Sent>(exchange->events[0].second);
  EXPECT_EQ(sent.sent, 500u);
  EXPECT_EQ(sent.total, 500u);
  // The expected length is the sum of the chunks. The empty body given to ok() adds no Data event
  // of its own.
  EXPECT_EQ(std::get<client::Head>(exchange->events[1].second).expected_length, 2000u);
  // The chunk is timed from the demand, since it was not asked for before.
  clock_->advance(5s);
  EXPECT_EQ(exchange->kinds().size(), 2u);
  exchange->transfer->demand(1);
  // 2000 bytes at 1000 per second take 2s from the demand. Timed from the head, the chunk would
  // already be overdue after the 5s wait.
  clock_->advance(1999ms);
  EXPECT_EQ(exchange->kinds().size(), 2u);
  clock_->advance(1ms);
  EXPECT_EQ(exchange->kinds(), (std::vector<std::string>{"Sent", "Head", "Data", "Finished"}));
  // Finished needs no demand of its own and follows the last chunk at the same clock time.
  EXPECT_EQ(exchange->events[3].first, exchange->events[2].first);
}

TEST_F(SimulationTest, HeadAnd204DeliverNoBody) {
  simulation_.reply_to("HEAD", "https://h.test/", Reply::ok("body"));
  simulation_.reply_to("GET", "https://h.test/none", Reply::with_status(204).chunk("x"));
  for (auto [method, url] :
       {std::pair{"HEAD", "https://h.test/"}, {"GET", "https://h.test/none"}}) {
    auto exchange = start(simulation_, prepared(method, url));
    // With demand open, a missing Data event can only come from the method or status, not from a
    // chunk nobody asked for.
    exchange->transfer->demand(5);
    clock_->advance(0s);
    ASSERT_EQ(exchange->kinds(), (std::vector<std::string>{"Head", "Finished"})) << url;
    EXPECT_EQ(std::get<client::Head>(exchange->events[0].second).expected_length, 0u);
  }
}

TEST_F(SimulationTest, FailAfterCountsChunks) {
  struct Case {
    std::uint64_t fail_after;
    std::vector<std::string> kinds;
  };
  // The value is the number of chunks delivered before the failure, with the text given to ok() as
  // the first. 0 fails before the head, 3 puts Failed in place of Finished after the last chunk,
  // and 5 is never reached.
  const Case cases[] = {
      {0, {"Failed"}},
      {2, {"Head", "Data", "Data", "Failed"}},
      {3, {"Head", "Data", "Data", "Data", "Failed"}},
      {5, {"Head", "Data", "Data", "Data", "Finished"}},
  };
  for (const auto& c : cases) {
    // A URL for each case keeps the earlier rules from answering.
    const std::string url = "https://f.test/" + std::to_string(c.fail_after);
    simulation_.reply_to("GET", url,
                         Reply::ok("1").chunk("2").chunk("3").failing_after(c.fail_after));
    auto exchange = start(simulation_, prepared("GET", url));
    exchange->transfer->demand(10);
    clock_->advance(1s);
    EXPECT_EQ(exchange->kinds(), c.kinds) << c.fail_after;
  }
}

TEST_F(SimulationTest, CancelAndTimeout) {
  simulation_.reply_to("GET", "https://c.test/", Reply::ok("x").after(6s));
  auto cancelled = start(simulation_, prepared("GET", "https://c.test/"));
  cancelled->transfer->cancel();
  // Cancelling twice must still yield a single Failed, and the reply due at 6s must add nothing
  // after it.
  cancelled->transfer->cancel();
  clock_->advance(10s);
  ASSERT_EQ(cancelled->kinds(), (std::vector<std::string>{"Failed"}));
  EXPECT_EQ(std::get<client::events::Failed>(cancelled->events[0].second).error,
            HttpError::cancelled());

  auto timed = start(simulation_, prepared("GET", "https://c.test/", 5s));
  clock_->advance(4999ms);
  EXPECT_TRUE(timed->kinds().empty());
  // This advance passes both the 5s timeout and the 6s reply; the first one ends the exchange and
  // the second is ignored.
  clock_->advance(10s);
  ASSERT_EQ(timed->kinds(), (std::vector<std::string>{"Failed"}));
  // The failure is stamped with its due time, not the end of the advance. The request starts at
  // 10s and the clock now reads 24.999s, so the result is 15s, exactly 5s after the start.
  EXPECT_EQ(timed->events[0].first, clock_->now() - 10s + 1ms);
  EXPECT_EQ(std::get<client::events::Failed>(timed->events[0].second).error, HttpError::timeout());

  simulation_.reply_to("GET", "https://d.test/", Reply::ok("x"));
  auto finished = start(simulation_, prepared("GET", "https://d.test/"));
  finished->transfer->demand(1);
  clock_->advance(0s);
  // Cancelling a finished transfer adds no event.
  finished->transfer->cancel();
  EXPECT_EQ(finished->kinds(), (std::vector<std::string>{"Head", "Data", "Finished"}));
}

TEST_F(SimulationTest, PauseHoldsDeliveriesAndOfflineFailsThem) {
  simulation_.reply_to("GET", "https://p.test/", Reply::ok("x"));
  SimConditions conditions;
  conditions.paused = true;
  simulation_.set_conditions(conditions);
  auto exchange = start(simulation_, prepared("GET", "https://p.test/"));
  clock_->advance(1s);
  EXPECT_TRUE(exchange->kinds().empty());
  conditions.paused = false;
  simulation_.set_conditions(conditions);
  // The held head is delivered within 10ms of resuming; the test does not require it at the very
  // instant.
  clock_->advance(10ms);
  EXPECT_EQ(exchange->kinds(), (std::vector<std::string>{"Head"}));
  conditions.offline = true;
  simulation_.set_conditions(conditions);
  // Conditions are checked at delivery, not only at the start: the chunk demanded now fails
  // although the head has already arrived.
  exchange->transfer->demand(1);
  clock_->advance(0s);
  EXPECT_EQ(exchange->kinds(), (std::vector<std::string>{"Head", "Failed"}));
  EXPECT_EQ(std::get<client::events::Failed>(exchange->events[1].second).error, fault_error());
}

TEST_F(SimulationTest, RuleErrorsPassAndNetworkConditionsShow) {
  simulation_.rule(
      [](std::string_view, std::string_view url) { return url.starts_with("https://e."); },
      [](client::Prepared) -> std::expected<Reply, HttpError> {
        // An error returned by a rule reaches the caller unchanged, not replaced by the general
        // fault error.
        return std::unexpected(HttpError::dns());
      });
  auto exchange = start(simulation_, prepared("GET", "https://e.test/"));
  clock_->advance(0s);
  EXPECT_EQ(std::get<client::events::Failed>(exchange->events.at(0).second).error,
            HttpError::dns());
  SimConditions conditions;
  conditions.expensive = true;
  simulation_.set_conditions(conditions);
  auto network = simulation_.transport()->network_conditions();
  EXPECT_EQ(network.expensive, true);
  EXPECT_FALSE(network.constrained);
  EXPECT_FALSE(simulation_.transport()->capabilities().platform_cookies);
  EXPECT_TRUE(simulation_.transport()->capabilities().manual_redirects);
}

TEST(Delay, BandwidthArithmetic) {
  EXPECT_EQ(delay(std::nullopt, 1000), Duration::zero());
  EXPECT_EQ(delay(1000, 500), 500ms);
  // A bandwidth of 0 counts as 1 byte per second, which avoids a division by zero: 2 bytes take
  // 2s.
  EXPECT_EQ(delay(0, 2), 2s);
  // One byte at this rate takes a thousandth of a nanosecond, which rounds down to zero.
  EXPECT_EQ(delay(1'000'000'000'000ULL, 1), Duration::zero());
}

}  // namespace
}  // namespace vesk_part_http::simulation
