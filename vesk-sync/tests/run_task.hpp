// Runs one task of a store operation to its end on a test executor and gives its result.
#pragma once

#include <vesk_async/task.hpp>
#include <vesk_async/testing/test_executor.hpp>

#include <gtest/gtest.h>

#include <optional>
#include <utility>

namespace vesk_sync::testing {

template <typename T>
T run(vesk_async::Task<T> task) {
  vesk_async::testing::TestExecutor executor;
  std::optional<T> out;
  executor.spawn([](vesk_async::Task<T> inner, std::optional<T>& slot) -> vesk_async::Task<void> {
    slot.emplace(co_await std::move(inner));
  }(std::move(task), out));
  executor.run_until([&] { return out.has_value(); });
  EXPECT_TRUE(out.has_value()) << "the task did not finish";
  return std::move(*out);
}

}  // namespace vesk_sync::testing
