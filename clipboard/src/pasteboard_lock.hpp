// The one lock that serialises this library's use of the general pasteboard.
#pragma once

#include <mutex>

namespace vesk_part_clipboard::imp {

inline std::mutex& pasteboard_lock() {
  static std::mutex* lock = new std::mutex();  // created on first use, never destroyed
  return *lock;
}

}  // namespace vesk_part_clipboard::imp
