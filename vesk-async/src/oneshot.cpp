/*
 * Supplies the text for a dropped completion and the fatal stops for a oneshot half used after
 * sending or after a move.
 */
#include <vesk_async/oneshot.hpp>

#include <vesk_log/fatal.hpp>

namespace vesk_async {

std::string_view to_string(Dropped) {
  return "the completion was dropped before it delivered";
}

namespace detail {

void fail_send_twice() {
  vesk::fatal("vesk-async: a completion was sent through a half that was already used");
}

void fail_moved_receiver() {
  vesk::fatal("vesk-async: a oneshot receiver was used after it was moved from");
}

}  // namespace detail

}  // namespace vesk_async
