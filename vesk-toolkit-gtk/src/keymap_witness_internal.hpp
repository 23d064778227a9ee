// What a key press typed when its key was re-mapped for it. On-screen keyboards and typing tools
// type a character the keyboard lacks by giving a spare key that character, pressing the key and
// taking the character back at once. GDK looks the key up when it reads the press, which is later
// than that whenever the main loop is busy (a layout, a frame): the press then means nothing, or
// the next character, and a letter is lost. A thread with connections of its own to the X server
// records each small change of the keyboard's map and each press in the server's order, so that
// what a press of a re-mapped key typed is known however late the main loop reads it. X11 only.
#pragma once

#include <gdk/gdk.h>

#include <cstdint>
#include <optional>

namespace vesk_toolkit_gtk::keymap_witness {

// Starts witnessing the X server of `display`, once per process; nothing on other display
// servers, or when the X server cannot record.
void watch(GdkDisplay* display);

// The key sym (a GDK key value) that the press of `keycode` at the server time `time` typed, with
// Shift held or not, when a request changing a few keys had re-mapped the key (a whole map loaded
// since, as a layout switched, ends that) and the press was witnessed; none otherwise. Each
// witnessed press is answered once.
std::optional<unsigned> typed(unsigned keycode, std::uint32_t time, bool shifted);

}  // namespace vesk_toolkit_gtk::keymap_witness
