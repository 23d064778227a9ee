/*
 * Turns an error kind into a fixed text key that starts with "sync.", one key for each case, so
 * callers can report or look up an error by name. The views point at string literals and stay
 * valid for the whole run.
 */
#include <vesk_sync/error.hpp>

namespace vesk_sync {

std::string_view key(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::database:
      return "sync.database";
    case ErrorKind::store:
      return "sync.store";
    case ErrorKind::busy:
      return "sync.busy";
    case ErrorKind::invalid_wire:
      return "sync.invalid_wire";
    case ErrorKind::integrity:
      return "sync.integrity";
    case ErrorKind::fork:
      return "sync.fork";
    case ErrorKind::endpoint_changed:
      return "sync.endpoint_changed";
    case ErrorKind::limit:
      return "sync.limit";
    case ErrorKind::remote_history_missing:
      return "sync.remote_history_missing";
    case ErrorKind::remote_objects_rejected:
      return "sync.remote_objects_rejected";
    case ErrorKind::wrong_space:
      return "sync.wrong_space";
    case ErrorKind::unsupported_format:
      return "sync.unsupported_format";
    case ErrorKind::epoch_retired:
      return "sync.epoch_retired";
  }
  // Reached only by a value outside the cases above, for example a cast integer.
  return "sync.invalid_wire";
}

}  // namespace vesk_sync
