// What the GTK back end does for each capability a piece may ask about: natively (a GTK widget or
// desktop service does it), emulated (the back end composes it, or does a nearby thing), or not
// at all. Windows placed, raised or hinted through Xlib count only on X11. Likewise for each
// gesture kind a node may enable.
#pragma once

#include "vesk_process/support.hpp"
#include "vesk_spec/cap.hpp"
#include "vesk_spec/pointer.hpp"

namespace vesk_toolkit_gtk {

// The answer for one capability; `x11` says whether the windows are X11 windows.
vesk_process::Support capability_of(vesk_spec::Cap cap, bool x11);
// The answer for one gesture kind, from what `enable_gesture` builds for it.
vesk_process::Support gesture_support_of(vesk_spec::GestureKind kind);

}  // namespace vesk_toolkit_gtk
