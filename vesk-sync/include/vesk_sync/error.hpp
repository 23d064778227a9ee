// The sync engine's error: one kind per failure the engine reports, shown as its "sync." key, and
// for database and store failures the error that caused them.
#pragma once

#include <vesk_persistence/value.hpp>
#include <vesk_sync/store.hpp>

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <variant>

namespace vesk_sync {

// In this order; the numbering is the order.
enum class ErrorKind : std::uint8_t {
  database,
  store,
  busy,
  invalid_wire,
  integrity,
  fork,
  endpoint_changed,
  limit,
  remote_history_missing,
  remote_objects_rejected,
  wrong_space,
  unsupported_format,
  epoch_retired,
};

// "sync." followed by the kind's name ("sync.invalid_wire").
std::string_view key(ErrorKind kind);

struct Error {
  ErrorKind kind = ErrorKind::invalid_wire;
  // The database error of kind `database`, the store error of kind `store`, else nothing.
  std::variant<std::monostate, vesk_persistence::DbError, store::StoreError> cause;

  static Error of(ErrorKind kind) { return Error{kind, std::monostate{}}; }
  static Error database(vesk_persistence::DbError error) {
    return Error{ErrorKind::database, std::move(error)};
  }
  static Error store(store::StoreError error) { return Error{ErrorKind::store, std::move(error)}; }

  // Exactly the kind's key; the cause is never shown.
  std::string display() const { return std::string(key(kind)); }
};

inline std::string to_string(const Error& error) {
  return error.display();
}

template <typename T>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(ErrorKind kind) {
  return std::unexpected(Error::of(kind));
}

}  // namespace vesk_sync
