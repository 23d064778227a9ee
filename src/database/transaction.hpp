// The planner's write transaction: "BEGIN IMMEDIATE" takes the write lock up front, the body
// runs on the connection, and a failed body or a failed commit is rolled back and reported.
#pragma once

#include <vesk_persistence/connection.hpp>
#include <vesk_persistence/value.hpp>

#include <expected>
#include <type_traits>
#include <utility>

namespace veskapp::database::detail {

// Runs `body(connection)` (which gives a DbResult) inside one immediate transaction. A failed
// begin is returned at once, with nothing to roll back; a failed commit is rolled back and its
// error returned; a failed body is rolled back (the rollback's own outcome is ignored) and its
// error returned.
template <typename Body>
auto transaction(vesk_persistence::SqliteConnection& connection, Body&& body)
    -> std::invoke_result_t<Body&, vesk_persistence::SqliteConnection&> {
  if (auto begun = connection.execute_batch("BEGIN IMMEDIATE"); !begun) {
    return std::unexpected(std::move(begun.error()));
  }
  auto result = body(connection);
  if (!result) {
    (void)connection.rollback();
    return result;
  }
  if (auto committed = connection.commit(); !committed) {
    (void)connection.rollback();
    return std::unexpected(std::move(committed.error()));
  }
  return result;
}

}  // namespace veskapp::database::detail
