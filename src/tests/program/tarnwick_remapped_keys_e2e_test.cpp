// The tarnwick program typed into as on-screen keyboards and typing tools type: a character the
// keyboard lacks is given to a spare key, the key is pressed and released through XTest, and the
// key is emptied again at once, before the program has read the press. Every character reaches
// the planner's fields, the item's title (a one-line field) and its notes (a text view), however
// late its busy main loop reads the presses.
#include "tarnwick_driver.hpp"
#include "tarnwick_window.hpp"

#include <vesk_script_testing/steps.hpp>

#include <gtest/gtest.h>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <string>
#include <vector>

namespace {

using tarnwick_testing::Fields;
using tarnwick_testing::Planner;
using vesk_script_testing::text_is;
using vesk_script_testing::waiting_for;
using vesk_script_testing::with_id;

// The key sym of a character: Latin-1 characters are their own, the others Unicode's.
KeySym keysym_of(char32_t character) {
  return character < 0x100 ? static_cast<KeySym>(character)
                           : static_cast<KeySym>(0x1000000 | character);
}

// A key code the keyboard's map gives no key sym, or 0.
KeyCode spare_key(Display* x) {
  int least = 0;
  int most = 0;
  XDisplayKeycodes(x, &least, &most);
  int per = 0;
  KeySym* map = XGetKeyboardMapping(x, static_cast<KeyCode>(least), most - least + 1, &per);
  KeyCode spare = 0;
  for (int code = most; code >= least && spare == 0 && map != nullptr; --code) {
    bool empty = true;
    for (int i = 0; i < per; ++i) empty = empty && map[(code - least) * per + i] == NoSymbol;
    if (empty) spare = static_cast<KeyCode>(code);
  }
  if (map != nullptr) XFree(map);
  return spare;
}

// Types `text` into the planner's focused control as a typing tool does: a character on the
// keyboard by its key, any other by a spare key mapped to it for the press and emptied right
// after, each key as soon as the X server took the one before.
void type_remapped(const std::string& display_name, const std::u32string& text) {
  Display* x = XOpenDisplay(display_name.c_str());
  ASSERT_NE(x, nullptr) << display_name;
  const Window planner = tarnwick_testing::planner_window(x, DefaultRootWindow(x));
  ASSERT_NE(planner, 0u) << "no Tarnwick window on " << display_name;
  XSetInputFocus(x, planner, RevertToParent, CurrentTime);
  const KeyCode spare = spare_key(x);
  ASSERT_NE(spare, 0) << "the keyboard's map has no spare key";
  for (const char32_t character : text) {
    const KeySym sym = keysym_of(character);
    const KeyCode on_keyboard = XKeysymToKeycode(x, sym);
    if (on_keyboard != 0 && XkbKeycodeToKeysym(x, on_keyboard, 0, 0) == sym) {
      XTestFakeKeyEvent(x, on_keyboard, True, 0);
      XTestFakeKeyEvent(x, on_keyboard, False, 0);
      XSync(x, False);
      continue;
    }
    KeySym mapped[2] = {sym, sym};
    XChangeKeyboardMapping(x, spare, 2, mapped, 1);
    XSync(x, False);
    XTestFakeKeyEvent(x, spare, True, 0);
    XTestFakeKeyEvent(x, spare, False, 0);
    XSync(x, False);
    KeySym none[2] = {NoSymbol, NoSymbol};
    XChangeKeyboardMapping(x, spare, 2, none, 1);
    XSync(x, False);
  }
  XCloseDisplay(x);
}

class TarnwickRemappedKeys : public tarnwick_testing::WindowTest {
 protected:
  TarnwickRemappedKeys() : WindowTest("tarnwick-remapped-keys") {}
};

// A new task's title and notes typed through re-mapped keys hold every character typed.
TEST_F(TarnwickRemappedKeys, EveryCharacterTypedThroughARemappedKeyReachesTheField) {
  Planner app(x_.display(), home_.path());
  ASSERT_TRUE(app.connected()) << "tarnwick never answered on its automation socket";
  app.ok(waiting_for("quick_capture"));
  app.type({XK_n}, {XK_Control_L});
  ASSERT_TRUE(app.eventually(with_id("assert_focused", "item_title")))
      << "the new task's Title field has no keyboard";

  struct Case {
    const char* field;
    std::u32string typed;
    std::string expected;
  };
  for (const Case& c :
       {Case{"item_title", U"déjà vu café crème brûlée", "déjà vu café crème brûlée"},
        Case{"item_body", U"שלום עולם ותודה", "שלום עולם ותודה"}}) {
    SCOPED_TRACE(c.field);
    Fields focus = with_id("focus", c.field);
    focus.emplace("focused", vesk_script_protocol::JsonValue(true));
    app.ok(focus);
    type_remapped(x_.display(), c.typed);
    EXPECT_TRUE(app.eventually(text_is(c.field, c.expected)));
    app.screenshot(std::string("typed-") + c.field);
  }
}

}  // namespace
