// What a key press typed when its key was re-mapped for it. On-screen keyboards and typing tools
// type a character the keyboard lacks by giving a spare key that character, pressing the key and
// taking the character back at once. GDK looks the key up when it reads the press, which is later
// than that whenever the main loop is busy (a layout, a frame): the press then means nothing, or
// the next character, and a letter is lost. A thread with connections of its own to the X server
// records each small change of the keyboard's map and each press in the server's order, so that
// what a press of a re-mapped key typed is known however late the main loop reads it.
//
// It records only while one of this program's windows has the keyboard focus: the X server tells
// no recorder which window a press went to, so while another program has the focus nothing of its
// typing, nor of the keys re-mapped for it, is seen or kept. Losing the focus ends the recording
// and drops every press and re-mapped key it held. X11 only.
#pragma once

#include <gdk/gdk.h>

#include <cstddef>
#include <cstdint>
#include <optional>

namespace vesk_toolkit_gtk::keymap_witness {

// Starts witnessing the X server of `display`, once per process, recording while a window of this
// program has the keyboard focus; nothing on other display servers, or when the X server cannot
// record.
void watch(GdkDisplay* display);

// The key sym (a GDK key value) that the press of `keycode` at the server time `time` typed, with
// Shift held or not, when a request changing a few keys had re-mapped the key (a whole map loaded
// since, as a layout switched, ends that) and the press was witnessed; none otherwise. Each
// witnessed press is answered once.
std::optional<unsigned> typed(unsigned keycode, std::uint32_t time, bool shifted);

// What the witness has and holds now (for tests).
struct Holding {
  // The server is recording for it.
  bool recording = false;
  // Presses it saw since the process started, of any key.
  std::uint64_t presses_seen = 0;
  // Presses of re-mapped keys it keeps for the main loop, and keys it knows re-mapped.
  std::size_t presses_kept = 0;
  std::size_t keys_remapped = 0;
};
Holding holding();

}  // namespace vesk_toolkit_gtk::keymap_witness
