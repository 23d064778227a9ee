/*
 * Exercises the registries with entries added by static objects, whose functions write to a shared
 * journal that the tests compare in order. Services start once per process, so a single test
 * covers starting them, and it relies on nothing having called `initialize` earlier in that
 * process. Duplicate names are tried in child processes.
 */
#include <vesk_log/fatal.hpp>
#include <vesk_process/services.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace services = vesk_process::services;
using ::testing::ElementsAre;

// Needs no lock of its own: in the threaded test only start functions write to it, and
// `initialize` runs them on one thread.
std::vector<std::string>& journal() {
  static std::vector<std::string> entries;
  return entries;
}

// Static objects in one source file are constructed in the order of their definitions, which fixes
// the order the tests expect.
const services::ServiceRegistration kFirst("first", [] {
  journal().push_back("start first");
  services::initialize();  // a start function that asks again does nothing
});
const services::ServiceRegistration kSecond("second", [] { journal().push_back("start second"); });

const services::NotificationHandlerRegistration kLogHandler(
    "log", [](const services::NotificationEvent& event) {
      journal().push_back("log " + services::to_string(event));
    });
const services::NotificationHandlerRegistration kOpenHandler(
    "open", [](const services::NotificationEvent& event) {
      // Other events leave no entry from this handler, so the failed registration below shows up
      // only as a "log" line.
      if (const auto* received = std::get_if<services::Received>(&event)) {
        journal().push_back(received->opened ? "open " + received->content : "ignore");
      }
    });

TEST(Services, InitializeRunsEachStartFunctionOnceInOrder) {
  journal().clear();
  std::vector<std::thread> threads;
  // The threads race to be first; one runs the start functions and the others wait, then find the
  // work done.
  for (int i = 0; i < 4; ++i) threads.emplace_back([] { services::initialize(); });
  for (auto& thread : threads) thread.join();
  services::initialize();
  EXPECT_THAT(journal(), ElementsAre("start first", "start second"));
}

TEST(Services, NotificationReachesEveryHandlerInOrder) {
  journal().clear();
  services::notification(services::Received{"{\"id\":1}", true});
  services::notification(services::RegistrationFailed{"no network"});
  EXPECT_THAT(journal(), ElementsAre("log Received { opened: true, .. }", "open {\"id\":1}",
                                     "log RegistrationFailed(no network)"));
}

TEST(Services, DebugFormHidesTokenAndContent) {
  EXPECT_EQ(services::to_string(services::Registered{"secret-token"}), "Registered(..)");
  EXPECT_EQ(services::to_string(services::RegistrationFailed{"denied"}),
            "RegistrationFailed(denied)");
  // Goes through the `fmt` formatter instead of `to_string` and expects the same shortened form.
  EXPECT_EQ(fmt::format("{}", services::NotificationEvent{services::Received{"private", false}}),
            "Received { opened: false, .. }");
}

// A duplicate changes the process-wide registries, so each case runs in a fresh child process.
template <typename Use>
[[noreturn]] void exit_with_fatal_text(Use use) {
  try {
    use();
  } catch (const vesk::FatalError& error) {
    // `EXPECT_EXIT` matches its pattern against standard error, so the text must go there.
    std::fprintf(stderr, "%s\n", error.what());
    std::exit(3);
  }
  std::exit(0);
}

TEST(ServicesDeathTest, ADuplicateNameIsFatalAtFirstUse) {
  // This style runs the test binary anew for the child, so services count as not started even if
  // an earlier test initialized them. Otherwise `initialize` would return before its duplicate
  // check.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(exit_with_fatal_text([] {
                // Registering the second entry succeeds; the error comes from `initialize`.
                static const services::ServiceRegistration duplicate("second", [] {});
                services::initialize();
              }),
              ::testing::ExitedWithCode(3), "vesk-process: service `second` is registered twice");
  EXPECT_EXIT(exit_with_fatal_text([] {
                static const services::NotificationHandlerRegistration duplicate(
                    "log", [](const services::NotificationEvent&) {});
                services::notification(services::Registered{"t"});
              }),
              ::testing::ExitedWithCode(3),
              "vesk-process: notification handler `log` is registered twice");
}

}  // namespace
