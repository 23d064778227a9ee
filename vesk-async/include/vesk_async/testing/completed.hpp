// For GoogleTest tests of interfaces that answer with tasks which complete without suspending
// (a stand-in's, or a result already at hand).
#pragma once

#include <vesk_async/task.hpp>
#include <vesk_async/testing/test_executor.hpp>

#include <gtest/gtest.h>

#include <optional>
#include <utility>

namespace vesk_async::testing {

// The result of the task, which must be complete once spawned; fails the test when it is not.
template <typename T>
T now(Task<T> future) {
  std::optional<T> result;
  TestExecutor executor;
  executor.spawn([](Task<T> task, std::optional<T>& out) -> Task<void> {
    out.emplace(co_await std::move(task));
  }(std::move(future), result));
  EXPECT_TRUE(result.has_value()) << "the future was not complete";
  return std::move(*result);
}

}  // namespace vesk_async::testing
