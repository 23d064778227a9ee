// The servers page on the recording back end with the simulated WebDAV server: the form and its
// checks, connecting (probe, keychain, row, then a synchronisation), the refusals and what they
// leave (the typed password kept in its field, stored nowhere, the refusal shown by the form),
// the address and user name kept across closing the page and opening it again, reconnecting
// with another user, disconnecting, and the controls disabled while a synchronisation or check
// runs.
#include "accounts_support.hpp"

#include <veskapp/accounts/page.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace veskapp::accounts {
namespace {

using namespace veskapp::accounts::testing;
using vesk_core::tree::RNode;

// Fixture for the page tests: one form and one page over the inherited scene, simulated server and
// keychain. The helpers look nodes up by id under `page_` on each call, so they report the page as
// it is now and hold no stale nodes.
class ServersPage : public DavScreen {
 protected:
  void SetUp() override {
    DavScreen::SetUp();
    // Created inside `scope_`, not by the page: the page gets the form by reference, so the form
    // has to exist first and outlive any page built on it. The address and user name survive a
    // closed page for this reason.
    scope_.enter([&] { form_.emplace(); });
    page_ = build(page(scene(), *form_));
  }

  // Fills the form and presses "connect".
  void fill_and_connect(std::string url, std::string user, std::string password) {
    type(only(page_, "server_url"), std::move(url));
    type(only(page_, "server_user"), std::move(user));
    type(only(page_, "server_password"), std::move(password));
    press(only(page_, "connect"));
  }
  // For a secure field the recorded text is the masked one, so compare it with hidden(), not with
  // the password.
  std::string field(std::string_view id) { return probe(only(page_, id)).text; }
  // What the form says under its button (empty: nothing), and whether it is a refusal.
  std::string notice() { return has(page_, "connect_status") ? field("connect_status") : ""; }
  bool refused() const { return form_->notice.get_untracked().error; }
  // What a secure field shows for a text of `n` characters.
  static std::string hidden(std::size_t n) {
    // The bullet takes several bytes in UTF-8, so the text is appended piece by piece;
    // std::string(n, c) repeats a single char. hidden(2) is two bullets, six bytes long.
    std::string dots;
    for (std::size_t i = 0; i < n; ++i) dots += "\u2022";
    return dots;
  }
  bool enabled(std::string_view id) { return probe(only(page_, id)).enabled; }
  // Reads the database itself, not the scene's `servers` signal, so a test can check that the two
  // agree.
  std::vector<database::Server> rows() const { return *scene().database->servers(); }
  // The disconnect buttons of the page, in row order.
  std::vector<RNode> disconnect_buttons() const {
    // These buttons are found by kind and label instead of an id, as there may be one for each
    // server row. Pressing one can change the rows, so call this again afterwards instead of
    // keeping the result.
    std::vector<RNode> found;
    for (RNode node : subtree(page_)) {
      if (kind_of(node) == "vesk.button" && probe(node).text == res::str::disconnect().format())
        found.push_back(node);
    }
    return found;
  }

  // Optional because the form must be constructed within `scope_`, which happens in SetUp and not
  // when the fixture is constructed.
  std::optional<ConnectForm> form_;
  RNode page_;
};

TEST_F(ServersPage, ShowsTheFormWithASecurePasswordFieldAndSyncNowNeedsAServer) {
  EXPECT_TRUE(shows(page_, res::str::server_intro().format()));
  const auto* password = recorded(only(page_, "server_password"));
  ASSERT_NE(password, nullptr);
  EXPECT_TRUE(password->input().input_traits.secure);
  EXPECT_EQ(password->input().input_traits.content_type, vesk_spec::ContentType::Password);
  for (std::string_view id : {"server_url", "server_user"}) {
    const auto* other = recorded(only(page_, id));
    ASSERT_NE(other, nullptr);
    EXPECT_FALSE(other->input().input_traits.secure) << id;
    EXPECT_EQ(other->input().input_traits.content_type, vesk_spec::ContentType::None) << id;
  }
  EXPECT_TRUE(enabled("connect"));
  EXPECT_FALSE(enabled("sync_now")) << "no server";
  // The row arrives after the page was built, so this also checks that the page follows the scene;
  // flush() lets the pending updates run before the nodes are read.
  add_server(kFirst, "ann", "pw");
  flush();
  EXPECT_TRUE(enabled("sync_now"));
  EXPECT_TRUE(shows(page_, std::string(kFirst)));
  EXPECT_TRUE(shows(page_, "ann"));
}

TEST_F(ServersPage, FormChecksRefuseWithoutARequestAndKeepThePassword) {
  struct Case {
    std::string url, user, password, text;
  };
  // In order: a user name that is blank once trimmed, an empty password, plain HTTP even on
  // loopback, credentials inside the address, and a query string. The first two give the
  // credentials text, the others the address hint.
  const Case cases[] = {
      {"https://dav.test/dav/", "   ", "pw", res::str::sync_credentials().format()},
      {"https://dav.test/dav/", "ann", "", res::str::sync_credentials().format()},
      {"http://127.0.0.1:8080/dav/", "ann", "pw", res::str::url_hint().format()},
      {"https://ann:pw@dav.test/dav/", "ann", "pw", res::str::url_hint().format()},
      {"https://dav.test/dav/?x=1", "ann", "pw", res::str::url_hint().format()},
  };
  // The cases share one page and follow each other without a reset. The second expects an empty
  // password field right after "pw" was typed, so typing must replace the text and not append to
  // it.
  for (const Case& each : cases) {
    fill_and_connect(each.url, each.user, each.password);
    EXPECT_EQ(notice(), each.text) << each.url << " / " << each.user;
    EXPECT_TRUE(refused());
    EXPECT_EQ(field("sync_status"), "") << "the form's refusal is no synchronisation status";
    EXPECT_EQ(field("server_password"), hidden(each.password.size())) << "kept for a correction";
    EXPECT_FALSE(scene().syncing.get_untracked());
  }
  // Checked once after the loop: a request or stored password from any of the cases would show up
  // here.
  EXPECT_TRUE(dav_.calls().empty());
  EXPECT_TRUE(rows().empty());
  EXPECT_EQ(keychain_->item_count(), 0u);
}

TEST_F(ServersPage, AGoodConnectChecksStoresAndSyncsWithTheCanonicalUrl) {
  // Gives the first synchronisation something to upload; the id names the file looked for on the
  // server at the end.
  const std::string id = made(model::Kind::task, "local");
  // Requests must be held before the press; otherwise the check could finish before its text and
  // the disabled button are read.
  hold();
  // Address and user name are trimmed and the address gains its final "/", so this becomes
  // `kFirst` with "ann". The password keeps its outer blanks, which may be part of it: 16
  // characters, as the masked field shows below.
  fill_and_connect("  https://dav.test/dav  ", " ann ", " pw with blanks ");
  EXPECT_EQ(notice(), res::str::checking().format());
  EXPECT_FALSE(refused());
  EXPECT_EQ(field("server_password"), hidden(16)) << "kept while the server is checked";
  EXPECT_FALSE(enabled("connect"));
  resume();
  settle();
  EXPECT_EQ(field("server_password"), "") << "the field empties once the account is stored";
  EXPECT_EQ(field("server_url"), "") << "the form empties for another server";
  EXPECT_EQ(field("server_user"), "");
  EXPECT_EQ(notice(), "");
  EXPECT_EQ(field("sync_status"), res::str::synced().format());
  ASSERT_EQ(rows(), (std::vector<database::Server>{{std::string(kFirst), "ann"}}));
  EXPECT_EQ(scene().servers.get_untracked(), rows());
  EXPECT_EQ(vesk_webdav::endpoint::Endpoint::parse(rows()[0].url, false)->text(), rows()[0].url)
      << "the stored URL parses back to itself (the receipts' server key)";
  EXPECT_EQ(in_keychain(kFirst, "ann"), " pw with blanks ") << "the password is not trimmed";
  // The password is held twice, in the keychain and in the scene's memory, and both must have the
  // untrimmed text.
  EXPECT_EQ(password(scene(), kFirst, "ann"), Secret::from(" pw with blanks "));
  EXPECT_TRUE(dav_.content(file_in("dav", id)).has_value()) << "the sync ran";
  // Keeps the loop below from passing merely because the server holds no paths.
  EXPECT_FALSE(dav_.paths().empty());
  for (const std::string& path : dav_.paths()) {
    EXPECT_EQ(path.find("vesk-connection-test-"), std::string::npos) << "the probe cleaned up";
  }
  EXPECT_TRUE(shows(page_, std::string(kFirst)));
  EXPECT_TRUE(enabled("connect"));
  EXPECT_TRUE(enabled("sync_now"));
}

TEST_F(ServersPage, RefusedConnectsShowTheirTextAndStoreNothing) {
  struct Case {
    std::string name;
    std::function<void(FakeDav&)> arrange;
    std::string password;
    std::string text;
  };
  // Each case sets up one fault on the simulated server. A script that returns a reply or an error
  // decides the request; std::nullopt leaves it to the server's ordinary handling.
  const std::vector<Case> cases = {
      {"401",
       [](FakeDav& dav) {
         dav.script = [](const Call&) -> Scripted { return Reply::with_status(401); };
       },
       "wrong", res::str::sync_access().format()},
      {"403 on the probe's folder",
       [](FakeDav& dav) {
         // MKCOL is the WebDAV request that creates a folder. Refusing just this one shows that an
         // account which may not write is reported as an access problem, like a 401.
         dav.script = [](const Call& call) -> Scripted {
           if (call.method == "MKCOL") return Reply::with_status(403);
           return std::nullopt;
         };
       },
       "pw", res::str::sync_access().format()},
      {"preconditions ignored", [](FakeDav& dav) { dav.ignore_preconditions = true; }, "pw",
       res::str::sync_server().format()},
      {"a refused connection",
       [](FakeDav& dav) {
         dav.script = [](const Call&) -> Scripted {
           return std::unexpected(vesk_part_http::HttpError::connect());
         };
       },
       "pw", res::str::sync_network().format()},
      {"a host name that does not resolve",
       [](FakeDav& dav) {
         dav.script = [](const Call&) -> Scripted {
           return std::unexpected(vesk_part_http::HttpError::dns());
         };
       },
       "pw", res::str::sync_network().format()},
      {"no answer in time from the probe's folder",
       [](FakeDav& dav) {
         dav.script = [](const Call& call) -> Scripted {
           if (call.method == "MKCOL") return std::unexpected(vesk_part_http::HttpError::timeout());
           return std::nullopt;
         };
       },
       "pw", res::str::sync_network().format()},
      {"a password the keychain cannot hold", [](FakeDav&) {}, std::string(65537, 'p'),
       res::str::sync_credentials().format()},
  };
  for (const Case& each : cases) {
    // Both settings are reset because a case changes one of them at most. If the timeout script
    // stayed, the last case would show the network text and not reach the keychain's refusal.
    dav_.script = nullptr;
    dav_.ignore_preconditions = false;
    each.arrange(dav_);
    fill_and_connect(std::string(kFirst), "ann", each.password);
    settle();
    EXPECT_EQ(notice(), each.text) << each.name << " (the text alone, no server frame)";
    EXPECT_TRUE(refused()) << each.name;
    EXPECT_EQ(field("server_url"), kFirst) << each.name << ": the address stays for another try";
    // What was typed stays for another try, and is stored nowhere.
    EXPECT_EQ(field("server_password"), hidden(each.password.size())) << each.name;
    EXPECT_TRUE(enabled("connect")) << each.name;
    EXPECT_TRUE(rows().empty()) << each.name;
    EXPECT_TRUE(scene().servers.get_untracked().empty()) << each.name;
    EXPECT_TRUE(scene().passwords.get_untracked().empty()) << each.name;
    EXPECT_EQ(keychain_->item_count(), 0u) << each.name;
  }
  // The long password passed the probe before the keychain refused it.
  EXPECT_GT(count("MKCOL", "vesk-connection-test-"), 0u);
}

// The network was down: the password typed stays in its field, and once the server can be
// reached again a press of Connect alone stores the account.
TEST_F(ServersPage, AConnectRefusedWhileOfflineSucceedsLaterWithoutTypingThePasswordAgain) {
  dav_.script = [](const Call&) -> Scripted {
    return std::unexpected(vesk_part_http::HttpError::connect());
  };
  fill_and_connect(std::string(kFirst), "ann", "app password");
  settle();
  ASSERT_EQ(notice(), res::str::sync_network().format());
  // "app password" has 12 characters.
  EXPECT_EQ(field("server_password"), hidden(12));
  EXPECT_EQ(keychain_->item_count(), 0u);
  EXPECT_TRUE(scene().passwords.get_untracked().empty());

  // Removing the script brings the server back. No field is typed into again, so the press has to
  // work with what the refused try left on the page.
  dav_.script = nullptr;
  press(only(page_, "connect"));
  settle();
  EXPECT_EQ(field("sync_status"), res::str::synced().format());
  EXPECT_EQ(in_keychain(kFirst, "ann"), "app password");
  EXPECT_EQ(field("server_password"), "");
}

// Closing the page and opening it again: the address and user name typed are still there, the
// password is not, and the refusal shown for that try went with the page; the synchronisation
// status says nothing of it (no server was added). The password typed again connects.
TEST_F(ServersPage, TheAddressAndUserStayAcrossClosingThePageAndARefusalGoesWithIt) {
  dav_.script = [](const Call&) -> Scripted {
    return std::unexpected(vesk_part_http::HttpError::connect());
  };
  // A child scope of its own lets the test close this page by disposing it, while `form_`, which
  // belongs to `scope_`, lives on.
  const vesk_reactive::Scope shown = scope_.enter([] { return vesk_reactive::Scope::child(); });
  // Built by hand so that the page belongs to `shown`. The nodes are then looked up under `first`
  // and later `again`, since field() searches under `page_`.
  const RNode first = shown.enter([&] {
    vesk_core::build::BuildCx cx{root()};
    return vesk_core::build::build_piece(page(scene(), *form_), cx);
  });
  flush();
  type(only(first, "server_url"), std::string(kFirst));
  type(only(first, "server_user"), "ann");
  type(only(first, "server_password"), "app password");
  press(only(first, "connect"));
  settle();
  ASSERT_EQ(probe(only(first, "connect_status")).text, res::str::sync_network().format());
  shown.dispose();
  flush();

  const RNode again = build(page(scene(), *form_));
  EXPECT_EQ(probe(only(again, "server_url")).text, kFirst);
  EXPECT_EQ(probe(only(again, "server_user")).text, "ann");
  EXPECT_EQ(probe(only(again, "server_password")).text, "") << "the password went with the page";
  // The notice is part of `form_`, which outlives the page, so it does not vanish by itself:
  // closing or reopening the page has to clear it.
  EXPECT_FALSE(has(again, "connect_status")) << "the refusal of the try before stayed";
  EXPECT_EQ(probe(only(again, "sync_status")).text, "");

  dav_.script = nullptr;
  // Typing the password alone is enough, which shows that the kept address and user name are
  // really used and not just displayed.
  type(only(again, "server_password"), "app password");
  press(only(again, "connect"));
  settle();
  EXPECT_EQ(probe(only(again, "sync_status")).text, res::str::synced().format());
  EXPECT_EQ(rows(), (std::vector<database::Server>{{std::string(kFirst), "ann"}}));
  EXPECT_EQ(probe(only(again, "server_url")).text, "");
  EXPECT_EQ(probe(only(again, "server_user")).text, "");
}

TEST_F(ServersPage, ReconnectingWithAnotherUserReplacesRowPasswordAndKeychainItem) {
  fill_and_connect(std::string(kFirst), "ann", "first");
  settle();
  ASSERT_EQ(in_keychain(kFirst, "ann"), "first");
  // Without the final "/" this is still `kFirst` once made canonical, so it replaces the row of
  // "ann" instead of adding a second server.
  fill_and_connect("https://dav.test/dav", "bob", "second");
  settle();
  EXPECT_EQ(field("sync_status"), res::str::synced().format());
  EXPECT_EQ(rows(), (std::vector<database::Server>{{std::string(kFirst), "bob"}}));
  EXPECT_EQ(password(scene(), kFirst, "ann"), std::nullopt);
  EXPECT_EQ(password(scene(), kFirst, "bob"), Secret::from("second"));
  EXPECT_EQ(in_keychain(kFirst, "bob"), "second");
  EXPECT_EQ(in_keychain(kFirst, "ann"), "<none>") << "the old user's password does not stay";
  EXPECT_EQ(keychain_->item_count(), 1u);

  // Disconnecting now leaves no password behind.
  ASSERT_EQ(disconnect_buttons().size(), 1u);
  press(disconnect_buttons().front());
  EXPECT_EQ(keychain_->item_count(), 0u);
}

TEST_F(ServersPage, DisconnectForgetsTheAccountAndAReconnectReadsEveryItemOnce) {
  std::vector<std::string> ids;
  for (int n = 0; n < 3; ++n) ids.push_back(made(model::Kind::task, fmt::format("item {}", n)));
  fill_and_connect(std::string(kFirst), "ann", "pw");
  settle();
  ASSERT_EQ(field("sync_status"), res::str::synced().format());
  ASSERT_EQ(disconnect_buttons().size(), 1u);

  press(disconnect_buttons().front());
  EXPECT_EQ(field("sync_status"), res::str::disconnected().format());
  EXPECT_TRUE(rows().empty());
  EXPECT_TRUE(scene().servers.get_untracked().empty());
  EXPECT_TRUE(scene().passwords.get_untracked().empty());
  EXPECT_EQ(in_keychain(kFirst, "ann"), "<none>");
  EXPECT_TRUE(disconnect_buttons().empty());
  EXPECT_FALSE(enabled("sync_now"));
  // The index pairs each item with the validator last recorded for this server; std::nullopt means
  // no receipt, so the next synchronisation has to look at that item again.
  const auto index = scene().database->index(kFirst);
  ASSERT_TRUE(index.has_value());
  for (const auto& [id, validator] : *index) {
    EXPECT_EQ(validator, std::nullopt) << id << ": the receipts are gone";
  }
  EXPECT_EQ(scene().database->load()->size(), 3u) << "documents stay";

  // Counted after the disconnect, so the differences below belong to the reconnect alone: three
  // items must give exactly three more GETs and no further PUT.
  const std::size_t gets = count("GET", "tarnwick-v1");
  const std::size_t puts = count("PUT", "tarnwick-v1");
  fill_and_connect(std::string(kFirst), "ann", "pw");
  settle();
  EXPECT_EQ(field("sync_status"), res::str::synced().format());
  EXPECT_EQ(count("GET", "tarnwick-v1") - gets, ids.size()) << "every item was pending";
  EXPECT_EQ(count("PUT", "tarnwick-v1"), puts) << "nothing changed, nothing written";
}

TEST_F(ServersPage, WhileASyncRunsTheButtonsAreDisabledAndDoNothing) {
  made(model::Kind::task, "local");
  add_server(kFirst, "ann", "pw");
  flush();
  // The flag is set by hand with no synchronisation behind it, so the busy state lasts until the
  // test clears it.
  scene().syncing.set(true);
  flush();
  for (std::string_view id : {"connect", "sync_now"}) EXPECT_FALSE(enabled(id)) << id;
  ASSERT_EQ(disconnect_buttons().size(), 1u);
  EXPECT_FALSE(probe(disconnect_buttons().front()).enabled);

  // Called anyway, they change nothing.
  const vesk_reactive::Signal<std::string> typed(std::string("pw"));
  // A complete, valid form for another server: the running synchronisation is then the one reason
  // left for connect() to do nothing.
  form_->url.set(std::string(kSecond));
  form_->username.set("bob");
  connect(scene(), *form_, typed);
  disconnect(scene(), kFirst, "ann");
  sync(scene());
  flush();
  EXPECT_EQ(typed.get_untracked(), "pw");
  EXPECT_EQ(rows().size(), 1u);
  EXPECT_TRUE(dav_.calls().empty());
  // The local item still counts as unsynced, so the ignored calls did not mark it as done.
  EXPECT_TRUE(scene().unsynced.get_untracked());
  scene().syncing.set(false);
  flush();
  EXPECT_TRUE(enabled("sync_now"));
  // Held again so that the running state, its text and the disabled button, can be read before the
  // answers arrive.
  hold();
  press(only(page_, "sync_now"));
  EXPECT_EQ(field("sync_status"), res::str::syncing().format());
  EXPECT_FALSE(enabled("sync_now"));
  resume();
  settle();
  EXPECT_EQ(field("sync_status"), res::str::synced().format());
}

}  // namespace
}  // namespace veskapp::accounts
