// What a person types into the tarnwick program, through the X server's keyboard (XTest) as a
// keyboard does: letters typed into the focused sidebar choose the list whose name begins with
// them (or has a word that does); Ctrl+Z and Shift+Ctrl+Z walk what was typed into a field; an app
// password typed into the connect form stays there after a connect the network refused, for
// another try, and is stored nowhere. The checks go over the automation socket; the window's
// pictures are kept in the folder VESK_TEST_PICTURES names.
#include "tarnwick_driver.hpp"
#include "tarnwick_window.hpp"

#include <vesk_script_protocol/json_value.hpp>
#include <vesk_script_testing/driver.hpp>
#include <vesk_script_testing/reply.hpp>
#include <vesk_script_testing/steps.hpp>

#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <filesystem>
#include <string>

namespace {

using tarnwick_testing::Fields;
using tarnwick_testing::Planner;
using tarnwick_testing::select;
using tarnwick_testing::toolbar;
using vesk_script_protocol::JsonValue;
using vesk_script_testing::input;
using vesk_script_testing::navigate;
using vesk_script_testing::text_is;
using vesk_script_testing::waiting_for;
using vesk_script_testing::with_id;

Fields focused(std::string id) {
  Fields focus = with_id("focus", std::move(id));
  focus.emplace("focused", JsonValue(true));
  return focus;
}

class TarnwickTyping : public tarnwick_testing::WindowTest {
 protected:
  TarnwickTyping() : WindowTest("tarnwick-typing") {}

  // A new task in the inbox, moved to the list at `list` among the picker's options.
  void task_in(Planner& app, const std::string& title, int list) {
    app.ok(navigate("inbox"));
    app.ok(waiting_for("item_list"));
    app.ok(toolbar("new_task"));
    app.ok(waiting_for("item_title"));
    app.ok(input("item_title", title));
    app.ok(select("parent_picker", list));
  }
};

// Sidebar items: the eight views, then the lists by name (Birthday gifts, Groceries, Projects).
constexpr int kBirthdayGifts = 8;
constexpr int kGroceries = 9;

TEST_F(TarnwickTyping, LettersTypedIntoTheSidebarChooseTheListTheyBegin) {
  Planner app(x_.display(), home_.path());
  ASSERT_TRUE(app.connected()) << "tarnwick never answered on its automation socket";
  app.ok(navigate("organize"));
  app.ok(waiting_for("list_name"));
  for (const char* list : {"Groceries", "Birthday gifts", "Projects"}) {
    app.ok(input("list_name", list));
    app.ok(with_id("submit", "list_name"));
  }
  // The picker offers the inbox, then the lists by name.
  task_in(app, "Wrap the present", 1);
  task_in(app, "Plan the garden", 3);
  task_in(app, "Draw the shed", 3);

  app.ok(select("nav_menu", kGroceries));
  app.ok(text_is("view_count", "0 items"));
  app.ok(focused("nav_menu"));
  // "gi": no list begins with it, but "gifts" does.
  app.type({XK_g, XK_i});
  EXPECT_TRUE(app.eventually(text_is("view_count", "One item")));
  app.screenshot("sidebar-typed-gi");
  // An arrow begins the typing afresh: Down to Groceries, then "pro".
  app.type({XK_Down});
  EXPECT_TRUE(app.eventually(text_is("view_count", "0 items")));
  app.type({XK_p, XK_r, XK_o});
  EXPECT_TRUE(app.eventually(text_is("view_count", "2 items")));
  app.screenshot("sidebar-typed-pro");
  // The sidebar shows the list chosen.
  app.ok(select("nav_menu", kBirthdayGifts));
  app.ok(text_is("view_count", "One item"));
  app.stop();
}

TEST_F(TarnwickTyping, AConnectTheNetworkRefusedKeepsThePasswordTyped) {
  Planner app(x_.display(), home_.path());
  ASSERT_TRUE(app.connected()) << "tarnwick never answered on its automation socket";
  app.ok(navigate("servers"));
  app.ok(waiting_for("server_url"));
  // Nothing listens on port 1: the connection is refused at once.
  app.ok(input("server_url", "https://127.0.0.1:1/dav/"));
  app.ok(input("server_user", "ann"));
  app.ok(focused("server_password"));
  app.type({XK_s, XK_e, XK_c, XK_r, XK_e, XK_t});
  const std::string dots = "\u2022\u2022\u2022\u2022\u2022\u2022";
  ASSERT_TRUE(app.eventually(text_is("server_password", dots)));
  app.ok(with_id("tap", "connect"));
  EXPECT_TRUE(app.eventually(
      text_is("connect_status",
              "The server is unavailable. Local changes are saved and sync will retry.")));
  // What was typed is still there, in the field as on screen.
  app.ok(text_is("server_password", dots));
  Fields native = with_id("assert_native", "server_password");
  native.emplace("text", JsonValue(dots));
  app.ok(std::move(native));
  app.screenshot("connect-refused");
  // No server was stored: there is none to sync with.
  Fields none = with_id("assert_native", "sync_now");
  none.emplace("enabled", JsonValue(false));
  app.ok(std::move(none));
  app.stop();
}

// Ctrl+Z and Shift+Ctrl+Z in a single-line field walk what was typed there, word by word: the
// list name field of the organize view takes "milk and", loses " and" and then "milk" to two
// undos, and gets them back from two redos.
TEST_F(TarnwickTyping, UndoAndRedoKeysWalkWhatWasTypedIntoAField) {
  Planner app(x_.display(), home_.path());
  ASSERT_TRUE(app.connected()) << "tarnwick never answered on its automation socket";
  app.ok(navigate("organize"));
  app.ok(waiting_for("list_name"));
  app.ok(focused("list_name"));
  app.type({XK_m, XK_i, XK_l, XK_k, XK_space, XK_a, XK_n, XK_d});
  ASSERT_TRUE(app.eventually(text_is("list_name", "milk and")));
  app.type({XK_z}, {XK_Control_L});
  EXPECT_TRUE(app.eventually(text_is("list_name", "milk")));
  app.type({XK_z}, {XK_Control_L});
  EXPECT_TRUE(app.eventually(text_is("list_name", "")));
  app.screenshot("field-all-undone");
  app.type({XK_z}, {XK_Control_L, XK_Shift_L});
  EXPECT_TRUE(app.eventually(text_is("list_name", "milk")));
  app.type({XK_z}, {XK_Control_L, XK_Shift_L});
  EXPECT_TRUE(app.eventually(text_is("list_name", "milk and")));
  app.screenshot("field-all-redone");
  app.stop();
}

}  // namespace
