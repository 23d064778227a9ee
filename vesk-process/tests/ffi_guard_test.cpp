/*
 * Checks that `contain` turns an exception into a fallback value and a logged error, so that
 * nothing unwinds into a C caller, and that thread cancellation still passes through. Log output
 * is read back through a `Capture`. The recovery function can be installed only once per process,
 * so the tests that use it share global counters and a switch.
 */
#include <vesk_log/capture.hpp>
#include <vesk_log/fatal.hpp>
#include <vesk_process/ffi_guard.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <stdexcept>
#include <string>

namespace {

using ::testing::ElementsAre;
using vesk_process::ffi_guard::contain;

// A C library's view of a callback: a plain function pointer that must not unwind.
extern "C" int call_from_c(int (*callback)(void*), void* data) {
  return callback(data);
}

TEST(Contain, ReturnsTheBodysResultAndLogsNothing) {
  vesk_log::Capture capture;
  EXPECT_EQ(contain(-1, [] { return 7; }), 7);
  // The body returns a character pointer and the fallback is a string, so this also covers a body
  // whose type differs from the fallback's.
  EXPECT_EQ(contain(std::string("fallback"), [] { return "made"; }), "made");
  EXPECT_TRUE(capture.messages().empty());
}

TEST(Contain, AFailureWithTextIsLoggedAndAnsweredWithTheFallback) {
  vesk_log::Capture capture;
  EXPECT_EQ(contain(42, []() -> int { throw std::runtime_error("boom"); }), 42);
  // A thrown literal and a thrown string are not `std::exception` objects; the guard has separate
  // handlers to get their text.
  EXPECT_EQ(contain(std::string("none"), []() -> std::string { throw "boom"; }), "none");
  EXPECT_EQ(contain(false, []() -> bool { throw std::string("boom"); }), false);
  // `vesk::fatal` reports by throwing, so misuse inside a callback is contained like any other
  // failure.
  EXPECT_EQ(contain(0, []() -> int { vesk::fatal("vesk-test: misuse"); }), 0);

  const auto records = capture.records();
  // An assertion that stops the test, because the indexing below needs all four records.
  ASSERT_EQ(records.size(), 4u);
  for (const auto& record : records) {
    EXPECT_EQ(record.level, vesk_log::Level::Error);
    EXPECT_EQ(record.target, "vesk_process::ffi_guard");
  }
  EXPECT_EQ(records[0].message, "panic contained at an FFI boundary: boom");
  EXPECT_EQ(records[1].message, "panic contained at an FFI boundary: boom");
  EXPECT_EQ(records[2].message, "panic contained at an FFI boundary: boom");
  EXPECT_EQ(records[3].message, "panic contained at an FFI boundary: vesk-test: misuse");
}

TEST(Contain, AFailureWithoutTextIsNamedAsSuch) {
  vesk_log::Capture capture;
  // No handler that extracts text matches this type, so like the thrown integer it reaches the
  // catch-all.
  struct NotText {};
  EXPECT_EQ(contain(1, []() -> int { throw 5; }), 1);
  EXPECT_EQ(contain(2, []() -> int { throw NotText{}; }), 2);
  EXPECT_THAT(capture.messages(vesk_log::Level::Error),
              ElementsAre("panic contained at an FFI boundary: <non-string panic>",
                          "panic contained at an FFI boundary: <non-string panic>"));
}

TEST(Contain, VoidCallbacksDoNothingOnFailure) {
  vesk_log::Capture capture;
  int ran = 0;
  contain([&] { ++ran; });
  contain([&] {
    ++ran;
    throw std::logic_error("painting job failed");
  });
  // The second body counted before it threw; the guard stops the exception but undoes nothing the
  // body did.
  EXPECT_EQ(ran, 2);
  EXPECT_THAT(capture.messages(),
              ElementsAre("panic contained at an FFI boundary: painting job failed"));
}

// The recovery function is process-wide and set once, so it only counts, in globals.
std::atomic<int> g_first_recoveries{0};
std::atomic<int> g_second_recoveries{0};
// Makes the installed recovery throw on demand, since it cannot be swapped for a failing one.
std::atomic<bool> g_fail_recovery{false};

// Each test that needs the recovery calls this. Only the first call in the process installs it and
// later ones are dropped, so these tests do not depend on their order.
void install_test_recovery() {
  vesk_process::ffi_guard::set_recovery([] {
    ++g_first_recoveries;
    if (g_fail_recovery) throw std::runtime_error("recovery broke");
  });
}

TEST(Contain, RunsTheFirstInstalledRecoveryAfterEachFailureOnly) {
  install_test_recovery();
  vesk_process::ffi_guard::set_recovery([] { ++g_second_recoveries; });  // dropped
  EXPECT_TRUE(vesk_process::ffi_guard::has_recovery());
  vesk_log::Capture capture;
  // Another test may already have triggered the shared recovery, so the count is compared with its
  // starting value, not with zero.
  const int before = g_first_recoveries;

  contain(0, [] { return 1; });
  EXPECT_EQ(g_first_recoveries, before);
  contain(0, []() -> int { throw std::runtime_error("one"); });
  contain([] { throw std::runtime_error("two"); });
  EXPECT_EQ(g_first_recoveries, before + 2);
  EXPECT_EQ(g_second_recoveries, 0);
  EXPECT_EQ(capture.records().size(), 2u);
}

TEST(Contain, AFailingRecoveryStaysInsideTheGuard) {
  install_test_recovery();
  vesk_log::Capture capture;
  g_fail_recovery = true;
  EXPECT_EQ(contain(9, []() -> int { throw std::runtime_error("boom"); }), 9);
  // Switched off again so that failures contained by later tests meet a working recovery.
  g_fail_recovery = false;
  // The body's failure is logged before the recovery runs, so it comes first; the recovery's own
  // failure is logged after it.
  EXPECT_EQ(capture.messages(vesk_log::Level::Error).front(),
            "panic contained at an FFI boundary: boom");
}

TEST(Contain, NoExceptionCrossesACCallback) {
  vesk_log::Capture capture;
  int seen = 0;
  const int result = call_from_c(
      [](void* data) -> int {
        // The outer lambda captures nothing, which lets it convert to a plain function pointer;
        // the counter therefore travels through `data`.
        return contain(-1, [&]() -> int {
          ++*static_cast<int*>(data);
          throw std::runtime_error("inside C");
        });
      },
      &seen);
  EXPECT_EQ(result, -1);
  EXPECT_EQ(seen, 1);
  EXPECT_EQ(capture.count_containing("inside C"), 1u);
}

TEST(Contain, LetsThreadCancellationThrough) {
  // Cancelling a thread unwinds it; the guard must not swallow that unwind.
  static bool reached_after = false;
  pthread_t thread;
  ASSERT_EQ(pthread_create(
                &thread, nullptr,
                [](void*) -> void* {
                  contain([] {
                    // `pthread_testcancel` is a cancellation point, so the cancel request is what
                    // ends this endless loop.
                    for (;;) pthread_testcancel();
                  });
                  // Reached only if `contain` returned, which would mean that it had swallowed the
                  // unwind.
                  reached_after = true;
                  return nullptr;
                },
                nullptr),
            0);
  ASSERT_EQ(pthread_cancel(thread), 0);
  void* status = nullptr;
  ASSERT_EQ(pthread_join(thread, &status), 0);
  EXPECT_EQ(status, PTHREAD_CANCELED);
  EXPECT_FALSE(reached_after);
}

}  // namespace
