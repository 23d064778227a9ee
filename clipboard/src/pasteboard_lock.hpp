// The one lock that serialises this library's use of the general pasteboard. A thread that holds
// it may take it again: reading another program's clipboard runs the main loop while it waits,
// and a clipboard call made from that loop (a handler, a posted job) is answered there instead of
// waiting for the call around it, which cannot end before the loop returns.
#pragma once

#include <mutex>

namespace vesk_part_clipboard::imp {

// Created on first use, never destroyed.
inline std::recursive_mutex& pasteboard_lock() {
  static std::recursive_mutex* lock = new std::recursive_mutex();
  return *lock;
}

}  // namespace vesk_part_clipboard::imp
