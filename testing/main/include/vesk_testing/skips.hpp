// The two ways a test may skip. Every other reason to skip is a failure under scripts/test.
//
// VESK_NEEDS_INSTALLED(present) << "what is missing";
//   For a test that needs a program, package, server, dictionary or system facility that
//   scripts/setup installs (or that the machine it sets up gives). Where it is missing the test
//   skips, except under VESK_REQUIRE_INSTALLED=1 (scripts/test sets it), where it fails: a machine
//   that lacks what the tests need must not pass them silently.
//
// VESK_CHILD_TEST(in_child);
//   The first line of a test that only its parent test runs, in a process of its own
//   (`in_child` says whether this is that process). Run on its own it skips, with the reason
//   kChildTests (testing/main/skips.cpp) gives for it; a test missing from that list fails.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace vesk_testing {

// Whether what scripts/setup installs must be present: VESK_REQUIRE_INSTALLED=1, or
// VESK_REQUIRE_DICTIONARIES=1, the name the spelling tests read before.
bool installed_required();

// The reason the running test skips when it runs on its own, from the list of child-process
// tests; empty when it is not listed.
std::string child_test_reason();

// What VESK_CHILD_TEST reports for the running test.
std::string child_test_message();

// What VESK_NEEDS_INSTALLED reports before the test's own words.
const char* installed_message();

}  // namespace vesk_testing

#define VESK_TESTING_ELSE_BLOCKER_ \
  switch (0)                       \
  case 0:                          \
  default:

#define VESK_NEEDS_INSTALLED(present)                                                          \
  VESK_TESTING_ELSE_BLOCKER_                                                                   \
  if (present) {                                                                               \
  } else                                                                                       \
    return ::testing::internal::AssertHelper(                                                  \
               ::vesk_testing::installed_required() ? ::testing::TestPartResult::kFatalFailure \
                                                    : ::testing::TestPartResult::kSkip,        \
               __FILE__, __LINE__, ::vesk_testing::installed_message()) = ::testing::Message()

#define VESK_CHILD_TEST(in_child)                                                            \
  VESK_TESTING_ELSE_BLOCKER_                                                                 \
  if (in_child) {                                                                            \
  } else                                                                                     \
    return ::testing::internal::AssertHelper(::vesk_testing::child_test_reason().empty()     \
                                                 ? ::testing::TestPartResult::kFatalFailure  \
                                                 : ::testing::TestPartResult::kSkip,         \
                                             __FILE__, __LINE__,                             \
                                             ::vesk_testing::child_test_message().c_str()) = \
               ::testing::Message()
