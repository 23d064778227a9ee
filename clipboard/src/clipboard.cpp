/*
 * Each operation locks the shared mutex before it touches the general pasteboard, so no other
 * thread in this library can act between the clear and the store of set_text.
 */
#include <vesk_part_clipboard/clipboard.hpp>
#include <vesk_platform_pasteboard/pasteboard.hpp>

#include "pasteboard_lock.hpp"

namespace vesk_part_clipboard {

using vesk_platform_pasteboard::Pasteboard;

std::optional<std::string> get_text() {
  std::lock_guard lock(imp::pasteboard_lock());
  return Pasteboard::general().string();
}

bool has_text() {
  std::lock_guard lock(imp::pasteboard_lock());
  // Presence decides, so an empty string counts as text.
  return Pasteboard::general().string().has_value();
}

bool set_text(std::string_view text) {
  std::lock_guard lock(imp::pasteboard_lock());
  Pasteboard& board = Pasteboard::general();
  board.clear_contents();
  return board.set_string(text);
}

}  // namespace vesk_part_clipboard
