// The tarnwick program's servers page, on an X server the test starts, driven over the automation
// socket with the password typed through XTest: a connect the network refused says so under the
// form, in the error colour; leaving the page and coming back keeps the address and user name
// typed, not the password, and no word of the refusal stays (no server was added). The window's
// pictures are kept in the folder VESK_TEST_PICTURES names.
#include "tarnwick_driver.hpp"
#include "tarnwick_window.hpp"

#include <vesk_script_protocol/json_value.hpp>
#include <vesk_script_testing/driver.hpp>
#include <vesk_script_testing/reply.hpp>
#include <vesk_script_testing/steps.hpp>

#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <cstdlib>
#include <string>

namespace {

using tarnwick_testing::Fields;
using tarnwick_testing::Planner;
using vesk_script_protocol::JsonValue;
using vesk_script_testing::input;
using vesk_script_testing::navigate;
using vesk_script_testing::text_is;
using vesk_script_testing::waiting_for;
using vesk_script_testing::with_id;

class TarnwickServers : public tarnwick_testing::WindowTest {
 protected:
  TarnwickServers() : WindowTest("tarnwick-servers") {}
};

// Whether the picture shows red text (the theme's error colour) anywhere.
bool shows_red(const vesk_script_testing::Picture& shot) {
  for (std::size_t y = 0; y < shot.height; ++y) {
    for (std::size_t x = 0; x < shot.width; ++x) {
      const auto [r, g, b] = shot.at(x, y);
      if (r > 170 && g < 80 && b < 80) return true;
    }
  }
  return false;
}

TEST_F(TarnwickServers, LeavingThePageKeepsTheAddressAndUserAndDropsTheRefusal) {
  Planner app(x_.display(), home_.path());
  ASSERT_TRUE(app.connected()) << "tarnwick never answered on its automation socket";
  app.ok(navigate("servers"));
  app.ok(waiting_for("server_url"));
  // Nothing listens on port 1: the connection is refused at once.
  const std::string address = "https://127.0.0.1:1/dav/";
  app.ok(input("server_url", address));
  app.ok(input("server_user", "ann"));
  Fields focus = with_id("focus", "server_password");
  focus.emplace("focused", JsonValue(true));
  app.ok(std::move(focus));
  app.type({XK_s, XK_e, XK_c, XK_r, XK_e, XK_t});
  ASSERT_TRUE(app.eventually(text_is("server_password", "\u2022\u2022\u2022\u2022\u2022\u2022")));
  app.ok(with_id("tap", "connect"));
  const std::string refused =
      "The server is unavailable. Local changes are saved and sync will retry.";
  EXPECT_TRUE(app.eventually(text_is("connect_status", refused)));
  app.ok(text_is("sync_status", ""));
  vesk_script_testing::Picture shot;
  EXPECT_TRUE(tarnwick_testing::poll_until([&] {
    shot = app.screenshot("servers-refused");
    return shows_red(shot);
  })) << "the refusal is not in the error colour";

  // Away to the Inbox and back.
  app.ok(navigate("inbox"));
  app.ok(waiting_for("item_list"));
  app.ok(with_id("assert_missing", "server_url"));
  app.ok(navigate("servers"));
  app.ok(waiting_for("server_url"));
  app.ok(text_is("server_url", address));
  app.ok(text_is("server_user", "ann"));
  app.ok(text_is("server_password", ""));
  app.ok(with_id("assert_missing", "connect_status"));
  app.ok(text_is("sync_status", ""));
  shot = app.screenshot("servers-again");
  EXPECT_FALSE(shows_red(shot)) << "a refusal still shows";
  app.stop();
}

}  // namespace
