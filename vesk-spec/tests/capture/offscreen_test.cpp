/*
 * Checks the pool of painter threads that runs drawing jobs away from the main thread. A Pool
 * derives its painter count from the number of cores, asks a ThreadStarter for each thread and
 * hands queued jobs to the painters; with no painters, or once closed, it runs a job on the caller
 * instead. RecordingStarter stands in for the starter to watch or refuse threads, and Rendezvous
 * proves that jobs overlap. Jobs capture test locals by reference, so the tests wait on futures
 * before those locals go away.
 */
#include "vesk_spec/offscreen.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include <vesk_async/thread_start.hpp>
#include <vesk_log/capture.hpp>

namespace vesk_spec::offscreen {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::StartsWith;

// Records the names it is asked to start; starts real threads unless told to refuse a name.
struct RecordingStarter {
  // Shared, because starter() hands out a closure that the pool keeps: names pushed through that
  // copy must show up in the test's own object.
  std::shared_ptr<std::vector<std::string>> names = std::make_shared<std::vector<std::string>>();
  std::set<std::string> refuse;
  // When false, the starter reports success and drops the body. The pool then counts a painter
  // that does not exist, so no job may be queued on it.
  bool start = true;

  ThreadStarter starter() {
    // Copies refuse and start as they are now, so later changes to this object do not reach the
    // starter. The result is an error text, or nullopt when the thread started.
    return [names = names, refuse = refuse, start = start](
               const std::string& name,
               std::move_only_function<void()> body) -> std::optional<std::string> {
      names->push_back(name);
      if (refuse.count(name)) return "Resource temporarily unavailable";
      if (!start) return std::nullopt;
      return start_painter_thread(name, std::move(body));
    };
  }
};

// Lets `count` parties wait for each other, giving up after a while.
class Rendezvous {
 public:
  explicit Rendezvous(int count) : remaining_(count) {}
  // Returns true once the last party has arrived and false after ten seconds. The last one finds
  // the count at zero and does not wait. The count is not reset, so an object serves for one
  // meeting.
  bool arrive_and_wait() {
    std::unique_lock lock(mutex_);
    if (--remaining_ == 0) all_.notify_all();
    return all_.wait_for(lock, 10s, [this] { return remaining_ == 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable all_;
  int remaining_;
};

TEST(PainterCount, FollowsTheCoresLeavingOneToTheMainThread) {
  // The count is cores minus one, held between 1 and 4: 3 cores give 2 painters, 5 give 4, and 64
  // still give 4. An unknown or zero count is treated like a single core.
  const std::vector<std::pair<std::optional<std::size_t>, std::size_t>> cases = {
      {std::nullopt, 1}, {0, 1}, {1, 1}, {2, 1}, {3, 2}, {4, 3}, {5, 4}, {8, 4}, {64, 4}};
  for (const auto& [cores, expected] : cases) {
    EXPECT_EQ(painter_count(cores), expected) << (cores ? std::to_string(*cores) : "unknown");
  }
}

TEST(OffscreenPool, NamesItsThreadsByIndex) {
  for (std::size_t cores : {1u, 2u}) {
    RecordingStarter recording{.start = false};
    Pool pool({.cores = cores, .starter = recording.starter()});
    EXPECT_THAT(*recording.names, ElementsAre("vesk-paint-0"));
    EXPECT_EQ(pool.workers(), 1u);
  }
  RecordingStarter recording{.start = false};
  Pool pool({.cores = 8, .starter = recording.starter()});
  EXPECT_THAT(*recording.names,
              ElementsAre("vesk-paint-0", "vesk-paint-1", "vesk-paint-2", "vesk-paint-3"));
  EXPECT_EQ(pool.workers(), 4u);
}

TEST(OffscreenPool, RunsJobsInParallelOnTheNamedPainters) {
  Pool pool({.cores = 8});
  ASSERT_EQ(pool.workers(), 4u);
  // Four jobs that can only finish together prove four painters take jobs at once.
  Rendezvous rendezvous(4);
  std::mutex mutex;
  std::set<std::string> names;
  std::vector<std::future<bool>> done;
  for (int i = 0; i < 4; ++i) {
    auto promise = std::make_shared<std::promise<bool>>();
    done.push_back(promise->get_future());
    pool.spawn([&, promise] {
      {
        // The inner scope frees the mutex before the rendezvous. Held any longer, it would keep
        // the other three jobs from arriving and the meeting would time out.
        std::lock_guard lock(mutex);
        names.insert(vesk_async::current_thread_name());
      }
      promise->set_value(rendezvous.arrive_and_wait());
    });
  }
  for (auto& future : done) {
    // Twenty seconds outlast the ten of the rendezvous, so a missing painter shows up as a false
    // result rather than as a job that is still waiting.
    ASSERT_EQ(future.wait_for(20s), std::future_status::ready);
    EXPECT_TRUE(future.get());
  }
  std::lock_guard lock(mutex);
  EXPECT_EQ(names, (std::set<std::string>{"vesk-paint-0", "vesk-paint-1", "vesk-paint-2",
                                          "vesk-paint-3"}));
}

TEST(OffscreenPool, OnePainterRunsJobsInQueueOrder) {
  Pool pool({.cores = 2});
  std::vector<int> order;  // touched by the one painter only until the last job signals
  std::promise<void> finished;
  for (int i = 0; i < 50; ++i) pool.spawn([&order, i] { order.push_back(i); });
  pool.spawn([&finished] { finished.set_value(); });
  // The last job's signal also makes the painter's earlier writes visible here, so order can be
  // read without a lock.
  ASSERT_EQ(finished.get_future().wait_for(20s), std::future_status::ready);
  std::vector<int> expected(50);
  for (int i = 0; i < 50; ++i) expected[i] = i;
  EXPECT_EQ(order, expected);
}

TEST(OffscreenPool, AFailingJobIsContainedAndThePainterCarriesOn) {
  vesk_log::Capture capture;
  Pool pool({.cores = 2});
  // With a single painter, the second job can succeed only if that same thread outlived the
  // exception.
  ASSERT_EQ(pool.workers(), 1u);
  pool.spawn([] { throw std::runtime_error("boom"); });
  std::promise<std::string> next;
  pool.spawn([&next] { next.set_value(vesk_async::current_thread_name()); });
  auto future = next.get_future();
  ASSERT_EQ(future.wait_for(20s), std::future_status::ready);
  EXPECT_EQ(future.get(), "vesk-paint-0");
  EXPECT_EQ(capture.count_containing("panic contained at an FFI boundary: boom"), 1u);
}

TEST(OffscreenPool, AThreadThatCannotStartIsLoggedAndLeavesAGap) {
  vesk_log::Capture capture;
  RecordingStarter recording{.refuse = {"vesk-paint-1"}, .start = false};
  // Four cores ask for three painters. The refusal of index 1 does not stop index 2 from being
  // tried, and the names are not renumbered.
  Pool pool({.cores = 4, .starter = recording.starter()});
  EXPECT_THAT(*recording.names, ElementsAre("vesk-paint-0", "vesk-paint-1", "vesk-paint-2"));
  EXPECT_EQ(pool.workers(), 2u);
  const auto records = capture.records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].level, vesk_log::Level::Error);
  EXPECT_EQ(records[0].target, "vesk_spec::offscreen");
  EXPECT_EQ(records[0].message,
            "vesk-spec: could not start a painting thread: Resource temporarily unavailable");
}

TEST(OffscreenPool, WithoutPaintersJobsRunOnTheCallerBeforeSpawnReturns) {
  vesk_log::Capture capture;
  // Three cores ask for two painters, and both are refused.
  RecordingStarter recording{.refuse = {"vesk-paint-0", "vesk-paint-1"}};
  Pool pool({.cores = 3, .starter = recording.starter()});
  EXPECT_EQ(pool.workers(), 0u);
  EXPECT_EQ(capture.messages(vesk_log::Level::Error).size(), 2u);
  std::thread::id ran_on;
  pool.spawn([&ran_on] { ran_on = std::this_thread::get_id(); });
  // No synchronisation is needed to read ran_on, because the job has finished by the time spawn
  // returns.
  EXPECT_EQ(ran_on, std::this_thread::get_id());
  // A failure there is contained too.
  pool.spawn([] { throw std::runtime_error("inline"); });
  EXPECT_EQ(capture.count_containing("panic contained at an FFI boundary: inline"), 1u);
}

TEST(OffscreenPool, AClosedQueueRunsQueuedJobsAndTakesNoMore) {
  Pool pool({.cores = 2});
  std::promise<void> gate;
  std::shared_future<void> opened = gate.get_future().share();
  std::atomic<int> ran{0};
  std::promise<void> second_ran;
  // Holds the only painter until the gate opens, so the second job is still queued when the pool
  // is closed.
  pool.spawn([opened, &ran] {
    opened.wait();
    ++ran;
  });
  pool.spawn([&ran, &second_ran] {
    ++ran;
    second_ran.set_value();
  });
  // This must return without waiting for the queue: the gate opens further down, and waiting here
  // would deadlock.
  pool.close();
  std::thread::id ran_on;
  pool.spawn([&ran_on] { ran_on = std::this_thread::get_id(); });
  EXPECT_EQ(ran_on, std::this_thread::get_id());
  gate.set_value();
  ASSERT_EQ(second_ran.get_future().wait_for(20s), std::future_status::ready);
  EXPECT_EQ(ran.load(), 2);
}

TEST(OffscreenPool, TakesJobsFromManyThreads) {
  Pool pool({.cores = 4});
  constexpr int kThreads = 4;
  constexpr int kJobs = 200;
  std::atomic<int> ran{0};
  std::promise<void> all_ran;
  std::vector<std::thread> spawners;
  for (int t = 0; t < kThreads; ++t) {
    spawners.emplace_back([&] {
      for (int j = 0; j < kJobs; ++j) {
        pool.spawn([&] {
          // The atomic increment gives each job its own number, so exactly one job sees 800 and
          // sets the promise; setting it twice would throw.
          if (++ran == kThreads * kJobs) all_ran.set_value();
        });
      }
    });
  }
  // Joining the spawners means only that the jobs have been handed over, not that they have run.
  for (auto& thread : spawners) thread.join();
  ASSERT_EQ(all_ran.get_future().wait_for(20s), std::future_status::ready);
  EXPECT_EQ(ran.load(), kThreads * kJobs);
}

TEST(OffscreenProcessPool, StartsOnFirstSpawnWithTheCoreCount) {
  std::promise<std::string> name;
  spawn([&name] { name.set_value(vesk_async::current_thread_name()); });
  auto future = name.get_future();
  ASSERT_EQ(future.wait_for(20s), std::future_status::ready);
  EXPECT_THAT(future.get(), StartsWith("vesk-paint-"));
  // The shared pool started all its painters, so its count matches the one worked out from the
  // cores.
  EXPECT_EQ(workers(), painter_count(available_cores()));
}

}  // namespace
}  // namespace vesk_spec::offscreen
