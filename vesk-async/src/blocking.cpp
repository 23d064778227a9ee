/*
 * Gives each error of a blocking job its fixed text and logs a job's failure as a warning.
 */
#include <vesk_async/blocking.hpp>

#include <vesk_log/log.hpp>

namespace vesk_async {

std::string_view to_string(BlockingError error) {
  switch (error) {
    case BlockingError::Panicked:
      return "the blocking job panicked";
    case BlockingError::NeverRan:
      return "the blocking job never ran: no pool thread could start";
  }
  // Reached only by a value outside the enumerators, which then reads as a panic.
  return "the blocking job panicked";
}

namespace detail {

void log_blocking_failure(std::string_view what) {
  vesk_log::warn("vesk_async::blocking_pool", "a blocking job panicked: {}", what);
}

}  // namespace detail

}  // namespace vesk_async
