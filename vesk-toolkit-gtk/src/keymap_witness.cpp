// The witness of re-mapped keys: a thread with connections of its own to the X server that
// records (with the RECORD extension) the requests by which any program changes a few keys of the
// keyboard's map and the key presses, in the order the server handles them. A press of a key that
// such a change re-mapped is noted with the key syms the change gave the key; nothing else is
// kept. The main loop asks for a press when it reads it.
#include <pthread.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

#include "keymap_witness_internal.hpp"

// Xlib last: its macros (None, Status, Bool …) must not reach the framework's headers.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <X11/extensions/record.h>
#include <gdk/x11/gdkx.h>

namespace vesk_toolkit_gtk::keymap_witness {

namespace {

// A change of at most this many keys re-maps keys for typing; a larger one is a new layout.
constexpr unsigned kSmallChange = 8;
// The presses kept for the main loop at most (those it never asks for, as presses in other
// programs' windows, go once a later press is asked for or when there are more).
constexpr std::size_t kKept = 64;
// XKB's requests that load a whole new map.
constexpr unsigned short kXkbSetMap = 9;
constexpr unsigned short kXkbGetKbdByName = 23;

struct Press {
  unsigned keycode = 0;
  std::uint32_t time = 0;
  KeySym plain = NoSymbol;
  KeySym shifted = NoSymbol;
};

// What the main loop and the witness share, under the lock: the presses of re-mapped keys, and
// how far the witness has come in the server's presses (the time of the last press it saw, and how
// many it saw at that time), told on `seen` whenever it comes further.
struct Shared {
  std::mutex lock;
  std::condition_variable seen;
  std::deque<Press> presses;
  bool recording = false;
  std::uint32_t seen_time = 0;
  unsigned seen_at_time = 0;
  // Touched by the main loop alone: the time of the last press it asked for, and how many
  // presses it asked for at that time.
  std::uint32_t asked_time = 0;
  unsigned asked_at_time = 0;
};

// The longest the main loop waits for the witness to see a press it read first.
constexpr auto kLongestWait = std::chrono::milliseconds(100);

// Never destroyed: the thread may outlive the static destructors at the end of the process.
Shared& shared() {
  static Shared* const state = new Shared;
  return *state;
}

// The witness's own state, touched by its thread alone: the keys a small change re-mapped, with
// the key syms of the change's first group, and XKB's request code (0: no XKB).
struct Witness {
  struct Key {
    bool remapped = false;
    KeySym plain = NoSymbol;
    KeySym shifted = NoSymbol;
  };
  std::array<Key, 256> keys{};
  int xkb_opcode = 0;
};

// A core ChangeKeyboardMapping request, as the recorded client sent it (`length` bytes).
void keyboard_mapping_changed(Witness& w, const unsigned char* request, std::size_t length) {
  xChangeKeyboardMappingReq header;
  if (length < sizeof header) return;
  std::memcpy(&header, request, sizeof header);
  const unsigned count = header.keyCodes;
  const unsigned per = header.keySymsPerKeyCode;
  if (count == 0 || per == 0 || header.length == 0 ||
      sizeof header + std::size_t{count} * per * 4 > length) {
    return;
  }
  for (unsigned i = 0; i < count && header.firstKeyCode + i < w.keys.size(); ++i) {
    Witness::Key& key = w.keys[header.firstKeyCode + i];
    key.remapped = count <= kSmallChange;
    if (!key.remapped) continue;
    const auto sym = [&](unsigned at) -> KeySym {
      if (at >= per) return NoSymbol;
      std::uint32_t value = 0;
      std::memcpy(&value, request + sizeof header + (std::size_t{i} * per + at) * 4, 4);
      return value;
    };
    key.plain = sym(0);
    key.shifted = sym(1);
    // One letter alone on a key types its capital with Shift.
    if (key.shifted == NoSymbol && key.plain != NoSymbol) {
      KeySym lower = NoSymbol;
      XConvertCase(key.plain, &lower, &key.shifted);
    }
  }
}

void recorded(XPointer closure, XRecordInterceptData* data) {
  Witness& w = *reinterpret_cast<Witness*>(closure);
  const unsigned char* bytes = data->data;
  const std::size_t length = std::size_t{data->data_len} * 4;
  if (data->category == XRecordFromClient && length >= 4 && !data->client_swapped) {
    if (bytes[0] == X_ChangeKeyboardMapping) {
      keyboard_mapping_changed(w, bytes, length);
    } else if (w.xkb_opcode != 0 && bytes[0] == w.xkb_opcode) {
      // A whole new map: the keys re-mapped before mean what the new map says.
      for (Witness::Key& key : w.keys) key.remapped = false;
    }
  } else if (data->category == XRecordFromServer && length >= sizeof(xEvent)) {
    xEvent event;
    std::memcpy(&event, bytes, sizeof event);
    if ((event.u.u.type & 0x7f) == KeyPress) {
      const Witness::Key& key = w.keys[event.u.u.detail];
      const auto time = static_cast<std::uint32_t>(event.u.keyButtonPointer.time);
      Shared& s = shared();
      {
        const std::lock_guard<std::mutex> held(s.lock);
        s.seen_at_time = s.seen_time == time ? s.seen_at_time + 1 : 1;
        s.seen_time = time;
        if (key.remapped) {
          s.presses.push_back(Press{event.u.u.detail, time, key.plain, key.shifted});
          while (s.presses.size() > kKept) s.presses.pop_front();
        }
      }
      s.seen.notify_all();
    }
  }
  XRecordFreeData(data);
}

// Makes the recording context on `control` for the witness; 0 when the server cannot record.
XRecordContext record(Display* control, Witness& w) {
  int major = 0, minor = 0;
  if (!XRecordQueryVersion(control, &major, &minor)) return 0;
  int xkb_event = 0, xkb_error = 0;
  int xkb_major = XkbMajorVersion, xkb_minor = XkbMinorVersion;
  if (!XkbQueryExtension(control, &w.xkb_opcode, &xkb_event, &xkb_error, &xkb_major, &xkb_minor)) {
    w.xkb_opcode = 0;
  }
  XRecordRange* ranges[3] = {XRecordAllocRange(), XRecordAllocRange(), XRecordAllocRange()};
  int count = 0;
  for (XRecordRange* range : ranges) {
    if (range != nullptr) ++count;
  }
  XRecordContext context = 0;
  if (count == 3) {
    ranges[0]->core_requests = {X_ChangeKeyboardMapping, X_ChangeKeyboardMapping};
    ranges[0]->device_events = {KeyPress, KeyPress};
    count = 1;
    if (w.xkb_opcode != 0) {
      const auto opcode = static_cast<unsigned char>(w.xkb_opcode);
      ranges[1]->ext_requests = {{opcode, opcode}, {kXkbSetMap, kXkbSetMap}};
      ranges[2]->ext_requests = {{opcode, opcode}, {kXkbGetKbdByName, kXkbGetKbdByName}};
      count = 3;
    }
    XRecordClientSpec clients = XRecordAllClients;
    context = XRecordCreateContext(control, 0, &clients, 1, ranges, count);
  }
  for (XRecordRange* range : ranges) XFree(range);
  XSync(control, False);
  return context;
}

}  // namespace

void watch(GdkDisplay* display) {
  static bool started = false;
  if (started || display == nullptr || !GDK_IS_X11_DISPLAY(display)) return;
  started = true;
  // The recording is enabled on a connection of its own, which then carries nothing else.
  const char* name = gdk_display_get_name(display);
  Display* control = XOpenDisplay(name);
  if (control == nullptr) return;
  auto* w = new Witness;
  const XRecordContext context = record(control, *w);
  Display* data = context != 0 ? XOpenDisplay(name) : nullptr;
  if (data == nullptr) {
    if (context != 0) XRecordFreeContext(control, context);
    XCloseDisplay(control);
    delete w;
    return;
  }
  {
    const std::lock_guard<std::mutex> held(shared().lock);
    shared().recording = true;
  }
  // `control` stays open for the process's life: the recording context is its.
  std::thread([data, context, w] {
    pthread_setname_np(pthread_self(), "vesk-keymap");
    // Returns only when the recording failed or the server is gone.
    XRecordEnableContext(data, context, recorded, reinterpret_cast<XPointer>(w));
    Shared& s = shared();
    {
      const std::lock_guard<std::mutex> held(s.lock);
      s.recording = false;
    }
    s.seen.notify_all();
  }).detach();
}

std::optional<unsigned> typed(unsigned keycode, std::uint32_t time, bool shifted) {
  Shared& s = shared();
  std::unique_lock<std::mutex> held(s.lock);
  if (!s.recording || time == 0) return std::nullopt;
  s.asked_at_time = s.asked_time == time ? s.asked_at_time + 1 : 1;
  s.asked_time = time;
  // The witness reads the server's presses on a thread of its own, which may come to this press
  // later than the main loop did on a busy machine.
  s.seen.wait_for(held, kLongestWait, [&] {
    const auto ahead = static_cast<std::int32_t>(s.seen_time - time);
    return !s.recording || ahead > 0 || (ahead == 0 && s.seen_at_time >= s.asked_at_time);
  });
  // Presses before this one were not for this program's windows.
  while (!s.presses.empty() && static_cast<std::int32_t>(s.presses.front().time - time) < 0) {
    s.presses.pop_front();
  }
  for (auto it = s.presses.begin(); it != s.presses.end() && it->time == time; ++it) {
    if (it->keycode != keycode) continue;
    const KeySym sym = shifted && it->shifted != NoSymbol ? it->shifted : it->plain;
    s.presses.erase(it);
    if (sym == NoSymbol) return std::nullopt;
    return static_cast<unsigned>(sym);
  }
  return std::nullopt;
}

}  // namespace vesk_toolkit_gtk::keymap_witness
