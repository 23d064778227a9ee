// The witness of re-mapped keys records only while a window of this program has the keyboard
// focus: another program on the display (a connection of its own, as a typing tool is) that
// re-maps a key and presses it into its own window is neither seen nor remembered, and what was
// noted while this program had the focus is dropped when it loses it.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "vesk_toolkit_gtk/testing.hpp"
#include "x11/keymap_witness_internal.hpp"

// Xlib last: its macros must not reach the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <gdk/x11/gdkx.h>

namespace vesk_toolkit_gtk {
namespace {

using testing::pump_until;

// Another program on the display: its own connection and window, able to re-map a key and to
// press keys through XTest.
class OtherProgram {
 public:
  OtherProgram() : x_(XOpenDisplay(std::getenv("DISPLAY"))) {
    if (x_ == nullptr) return;
    window_ = XCreateSimpleWindow(x_, DefaultRootWindow(x_), 0, 0, 80, 60, 0, 0, 0);
    XSelectInput(x_, window_, KeyPressMask | StructureNotifyMask);
    XMapWindow(x_, window_);
    XEvent event;
    XWindowEvent(x_, window_, StructureNotifyMask, &event);
    while (event.type != MapNotify) XWindowEvent(x_, window_, StructureNotifyMask, &event);
  }
  ~OtherProgram() {
    if (x_ == nullptr) return;
    if (spare_ != 0) remap(NoSymbol);
    XCloseDisplay(x_);
  }
  OtherProgram(const OtherProgram&) = delete;
  OtherProgram& operator=(const OtherProgram&) = delete;

  bool ready() {
    if (x_ == nullptr) return false;
    spare_ = spare_key();
    return spare_ != 0;
  }

  void focus(Window window) {
    XSetInputFocus(x_, window, RevertToParent, CurrentTime);
    XSync(x_, False);
  }
  void focus_own() { focus(window_); }

  // Gives the spare key the one key sym, as a typing tool does for a character the keyboard
  // lacks.
  void remap(KeySym sym) {
    KeySym mapped[2] = {sym, sym};
    XChangeKeyboardMapping(x_, spare_, 2, mapped, 1);
    XSync(x_, False);
  }
  void press_spare() { press(spare_); }
  void press(KeyCode code) {
    XTestFakeKeyEvent(x_, code, True, 0);
    XTestFakeKeyEvent(x_, code, False, 0);
    XSync(x_, False);
  }
  KeyCode code_of(KeySym sym) { return XKeysymToKeycode(x_, sym); }

  // Whether a press of the spare key reached its own window (the X server delivered it there).
  bool received_spare_press() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
      XEvent event;
      while (XCheckWindowEvent(x_, window_, KeyPressMask, &event)) {
        if (event.xkey.keycode == spare_) return true;
      }
      g_usleep(2000);
    }
    return false;
  }

 private:
  // A key code the keyboard's map gives no key sym, or 0.
  KeyCode spare_key() {
    int least = 0, most = 0;
    XDisplayKeycodes(x_, &least, &most);
    int per = 0;
    KeySym* map = XGetKeyboardMapping(x_, static_cast<KeyCode>(least), most - least + 1, &per);
    KeyCode spare = 0;
    for (int code = most; code >= least && spare == 0 && map != nullptr; --code) {
      bool empty = true;
      for (int i = 0; i < per; ++i) empty = empty && map[(code - least) * per + i] == NoSymbol;
      if (empty) spare = static_cast<KeyCode>(code);
    }
    if (map != nullptr) XFree(map);
    return spare;
  }

  Display* x_ = nullptr;
  Window window_ = 0;
  KeyCode spare_ = 0;
};

TEST(KeymapWitness, RecordsNothingWhileAnotherProgramHasTheFocusAndDropsWhatItHeld) {
  ASSERT_TRUE(testing::start_gtk()) << "run through scripts/with-display";
  GtkWidget* window = gtk_window_new();
  gtk_window_set_child(GTK_WINDOW(window), gtk_entry_new());
  gtk_window_present(GTK_WINDOW(window));
  ASSERT_TRUE(pump_until([&] { return gtk_widget_get_mapped(window); }));
  keymap_witness::watch(gtk_widget_get_display(window));
  const Window ours = gdk_x11_surface_get_xid(gtk_native_get_surface(GTK_NATIVE(window)));

  OtherProgram tool;
  ASSERT_TRUE(tool.ready()) << "no second connection, or the keyboard's map has no spare key";

  // While this program has the focus, a re-mapped key pressed into its window is witnessed and
  // kept (nothing here asks for it).
  tool.focus(ours);
  ASSERT_TRUE(pump_until([&] {
    return gtk_window_is_active(GTK_WINDOW(window)) && keymap_witness::holding().recording;
  })) << "the witness did not start recording when the window took the focus";
  const std::uint64_t before = keymap_witness::holding().presses_seen;
  tool.remap(XK_eacute);
  tool.press_spare();
  ASSERT_TRUE(pump_until([&] {
    const keymap_witness::Holding now = keymap_witness::holding();
    return now.presses_seen == before + 1 && now.presses_kept == 1 && now.keys_remapped == 1;
  })) << "the press of the re-mapped key into this program's window was not witnessed";

  // The other program takes the focus: the recording ends and nothing it noted stays.
  tool.focus_own();
  ASSERT_TRUE(pump_until([&] {
    const keymap_witness::Holding now = keymap_witness::holding();
    return !gtk_window_is_active(GTK_WINDOW(window)) && !now.recording;
  })) << "the witness still records while another program has the focus: active "
      << gtk_window_is_active(GTK_WINDOW(window)) << " recording "
      << keymap_witness::holding().recording;
  keymap_witness::Holding now = keymap_witness::holding();
  EXPECT_EQ(now.presses_kept, 0u);
  EXPECT_EQ(now.keys_remapped, 0u);
  const std::uint64_t seen_before = now.presses_seen;

  // It re-maps a key and types it into its own window, as a typing tool enters a password.
  tool.remap(XK_ssharp);
  tool.press_spare();
  ASSERT_TRUE(tool.received_spare_press()) << "the press did not reach the other program";
  testing::pump();
  now = keymap_witness::holding();
  EXPECT_FALSE(now.recording);
  EXPECT_EQ(now.presses_seen, seen_before) << "a press into another program was witnessed";
  EXPECT_EQ(now.presses_kept, 0u);
  EXPECT_EQ(now.keys_remapped, 0u) << "a key re-mapped for another program is remembered";

  // Back to this program: the recording starts afresh, and of the presses since it saw only
  // the one made into its window.
  tool.remap(NoSymbol);
  tool.focus(ours);
  ASSERT_TRUE(pump_until([&] { return keymap_witness::holding().recording; }));
  const KeyCode a = tool.code_of(XK_a);
  ASSERT_NE(a, 0);
  tool.press(a);
  ASSERT_TRUE(pump_until([&] { return keymap_witness::holding().presses_seen > seen_before; }));
  testing::pump();
  now = keymap_witness::holding();
  EXPECT_EQ(now.presses_seen, seen_before + 1);
  EXPECT_EQ(now.presses_kept, 0u);
  gtk_window_destroy(GTK_WINDOW(window));
}

}  // namespace
}  // namespace vesk_toolkit_gtk
