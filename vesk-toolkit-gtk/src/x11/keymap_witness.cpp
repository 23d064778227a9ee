// The witness of re-mapped keys: a thread with connections of its own to the X server that
// records (with the RECORD extension) the requests by which any program changes a few keys of the
// keyboard's map and the key presses, in the order the server handles them, while one of this
// program's windows has the keyboard focus. A press of a key that such a change re-mapped is noted
// with the key syms the change gave the key; nothing else is kept. The main loop asks for a press
// when it reads it. The recording is enabled when a window of this program gains the focus and
// disabled when the last one loses it, and then everything it noted is dropped.
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

#include <gtk/gtk.h>

#include "keymap_witness_internal.hpp"
#include "vesk_process/ffi_guard.hpp"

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
// The presses kept for the main loop at most (one it never asks for goes once a later press is
// asked for, when there are more, or when the focus leaves).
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

// What the main loop and the witness share, under the lock: whether a window of this program has
// the focus, whether the server records, the presses of re-mapped keys, and how far the witness
// has come in the server's presses (the time of the last press it saw, and how many it saw at that
// time), told on `seen` whenever it comes further.
struct Shared {
  std::mutex lock;
  std::condition_variable seen;
  bool focused = false;
  bool recording = false;
  std::deque<Press> presses;
  std::size_t keys_remapped = 0;
  std::uint64_t presses_seen = 0;
  std::uint32_t seen_time = 0;
  unsigned seen_at_time = 0;
  // Touched by the main loop alone: the time of the last press it asked for, and how many
  // presses it asked for at that time.
  std::uint32_t asked_time = 0;
  unsigned asked_at_time = 0;
  // Wakes the witness when the focus came or went (an eventfd; -1 while there is no witness).
  int wake = -1;
};

// The longest the main loop waits for the witness to see a press it read first.
constexpr auto kLongestWait = std::chrono::milliseconds(100);

// Never destroyed: the thread may outlive the static destructors at the end of the process.
Shared& shared() {
  static Shared* const state = new Shared;
  return *state;
}

// The witness's own state, touched by its thread alone: where its recording stands, the keys a
// small change re-mapped, with the key syms of the change's first group, and XKB's request code
// (0: no XKB).
struct Witness {
  enum class Phase { Off, Starting, On, Stopping };
  struct Key {
    bool remapped = false;
    KeySym plain = NoSymbol;
    KeySym shifted = NoSymbol;
  };
  Phase phase = Phase::Off;
  std::array<Key, 256> keys{};
  int xkb_opcode = 0;

  void forget_keys() {
    for (Key& key : keys) key = Key{};
  }
  std::size_t remapped() const {
    std::size_t count = 0;
    for (const Key& key : keys) count += key.remapped ? 1 : 0;
    return count;
  }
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

// The recording ended (the focus left, or the server stopped it): nothing of it stays.
void recording_ended(Witness& w) {
  w.phase = Witness::Phase::Off;
  w.forget_keys();
  Shared& s = shared();
  {
    const std::lock_guard<std::mutex> held(s.lock);
    s.recording = false;
    s.presses.clear();
    s.keys_remapped = 0;
  }
  s.seen.notify_all();
}

void recorded(XPointer closure, XRecordInterceptData* data) {
  Witness& w = *reinterpret_cast<Witness*>(closure);
  Shared& s = shared();
  const unsigned char* bytes = data->data;
  const std::size_t length = std::size_t{data->data_len} * 4;
  switch (data->category) {
    case XRecordStartOfData: {
      w.phase = w.phase == Witness::Phase::Starting ? Witness::Phase::On : w.phase;
      const std::lock_guard<std::mutex> held(s.lock);
      s.recording = true;
      break;
    }
    case XRecordEndOfData:
      recording_ended(w);
      break;
    case XRecordFromClient: {
      if (length < 4 || data->client_swapped) break;
      // What comes in after the focus left (before the server stopped) is not looked at.
      std::unique_lock<std::mutex> held(s.lock);
      if (!s.focused) break;
      held.unlock();
      if (bytes[0] == X_ChangeKeyboardMapping) {
        keyboard_mapping_changed(w, bytes, length);
      } else if (w.xkb_opcode != 0 && bytes[0] == w.xkb_opcode) {
        // A whole new map: the keys re-mapped before mean what the new map says.
        w.forget_keys();
      }
      const std::size_t remapped = w.remapped();
      held.lock();
      s.keys_remapped = remapped;
      break;
    }
    case XRecordFromServer: {
      if (length < sizeof(xEvent)) break;
      xEvent event;
      std::memcpy(&event, bytes, sizeof event);
      if ((event.u.u.type & 0x7f) != KeyPress) break;
      const Witness::Key& key = w.keys[event.u.u.detail];
      const auto time = static_cast<std::uint32_t>(event.u.keyButtonPointer.time);
      {
        const std::lock_guard<std::mutex> held(s.lock);
        if (!s.focused) break;
        ++s.presses_seen;
        s.seen_at_time = s.seen_time == time ? s.seen_at_time + 1 : 1;
        s.seen_time = time;
        if (key.remapped) {
          s.presses.push_back(Press{event.u.u.detail, time, key.plain, key.shifted});
          while (s.presses.size() > kKept) s.presses.pop_front();
        }
      }
      s.seen.notify_all();
      break;
    }
    default:
      break;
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

// The witness's thread: enables the recording while a window of this program has the focus and
// disables it once none has, handing what the server records to `recorded`. The enable goes on
// `data`, the disable on `control`, and a disable is sent only once the server said the recording
// started, so that the two connections cannot overtake each other. Returns when the server is gone.
void witness(Display* control, Display* data, XRecordContext context, Witness* w, int wake) {
  Shared& s = shared();
  const auto focused = [&s] {
    const std::lock_guard<std::mutex> held(s.lock);
    return s.focused;
  };
  // Whether the recording is to be enabled or disabled now.
  const auto due = [&](bool focus) {
    return (focus && w->phase == Witness::Phase::Off) || (!focus && w->phase == Witness::Phase::On);
  };
  pollfd waiting[2] = {{ConnectionNumber(data), POLLIN, 0}, {wake, POLLIN, 0}};
  for (;;) {
    const bool focus = focused();
    if (focus && w->phase == Witness::Phase::Off) {
      // Set first: the server's answer that the recording started may be read inside the call.
      w->phase = Witness::Phase::Starting;
      if (!XRecordEnableContextAsync(data, context, recorded, reinterpret_cast<XPointer>(w))) break;
      XFlush(data);
    } else if (!focus && w->phase == Witness::Phase::On) {
      w->phase = Witness::Phase::Stopping;
      XRecordDisableContext(control, context);
      XFlush(control);
    }
    // Replies Xlib already read wait in its buffer, where poll does not see them.
    if (w->phase != Witness::Phase::Off) XRecordProcessReplies(data);
    if (due(focused())) continue;
    waiting[0].revents = waiting[1].revents = 0;
    if (poll(waiting, 2, -1) < 0) continue;
    if ((waiting[0].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) break;
    if ((waiting[1].revents & POLLIN) != 0) {
      std::uint64_t count = 0;
      [[maybe_unused]] const ssize_t got = read(wake, &count, sizeof count);
    }
    if ((waiting[0].revents & POLLIN) != 0) XRecordProcessReplies(data);
  }
  recording_ended(*w);
}

// Whether a window of this program has the keyboard focus; the witness is told when that changes.
void follow_focus() {
  GListModel* windows = gtk_window_get_toplevels();
  bool focused = false;
  const guint count = g_list_model_get_n_items(windows);
  for (guint i = 0; i < count && !focused; ++i) {
    auto* window = static_cast<GtkWindow*>(g_list_model_get_item(windows, i));
    focused = gtk_window_is_active(window);
    g_object_unref(window);
  }
  Shared& s = shared();
  int wake = -1;
  {
    const std::lock_guard<std::mutex> held(s.lock);
    if (s.focused == focused) return;
    s.focused = focused;
    // Nothing the focus leaves behind is kept.
    if (!focused) s.presses.clear();
    wake = s.wake;
  }
  if (wake >= 0) {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t put = write(wake, &one, sizeof one);
  }
}

void on_active(GObject*, GParamSpec*, gpointer) {
  vesk_process::ffi_guard::contain([] { follow_focus(); });
}

// Every window of this program, as it comes, tells when it gains or loses the focus.
void on_windows_changed(GListModel* windows, guint position, guint, guint added, gpointer) {
  vesk_process::ffi_guard::contain([&] {
    static const GQuark quark = g_quark_from_static_string("vesk-keymap-witness");
    for (guint i = position; i < position + added; ++i) {
      auto* window = static_cast<GObject*>(g_list_model_get_item(windows, i));
      if (g_object_get_qdata(window, quark) == nullptr) {
        g_object_set_qdata(window, quark, GINT_TO_POINTER(1));
        g_signal_connect(window, "notify::is-active", G_CALLBACK(on_active), nullptr);
      }
      g_object_unref(window);
    }
    follow_focus();
  });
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
  const int wake = data != nullptr ? eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK) : -1;
  if (wake < 0) {
    if (data != nullptr) XCloseDisplay(data);
    if (context != 0) XRecordFreeContext(control, context);
    XCloseDisplay(control);
    delete w;
    return;
  }
  {
    const std::lock_guard<std::mutex> held(shared().lock);
    shared().wake = wake;
  }
  GListModel* windows = gtk_window_get_toplevels();
  g_signal_connect(windows, "items-changed", G_CALLBACK(on_windows_changed), nullptr);
  on_windows_changed(windows, 0, 0, g_list_model_get_n_items(windows), nullptr);
  // `control` and `data` stay open for the process's life: the recording context is theirs.
  std::thread([control, data, context, w, wake] {
    pthread_setname_np(pthread_self(), "vesk-keymap");
    witness(control, data, context, w, wake);
  }).detach();
}

std::optional<unsigned> typed(unsigned keycode, std::uint32_t time, bool shifted) {
  Shared& s = shared();
  std::unique_lock<std::mutex> held(s.lock);
  if (!s.recording || !s.focused || time == 0) return std::nullopt;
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

Holding holding() {
  Shared& s = shared();
  const std::lock_guard<std::mutex> held(s.lock);
  return Holding{s.recording, s.presses_seen, s.presses.size(), s.keys_remapped};
}

}  // namespace vesk_toolkit_gtk::keymap_witness
