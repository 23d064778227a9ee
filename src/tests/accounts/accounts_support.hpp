// Test support for synchronisation and server accounts on the recording back end: the simulated
// WebDAV server of the WebDAV tests answering on the process's HTTP session (two collections on
// it, "/dav/" and "/other/", stand for two servers), an in-memory keychain, a scene over an
// in-memory database, and a loop that runs the main thread's jobs until no synchronisation or
// server check runs.
#pragma once

#include "../editor/editor_support.hpp"

#include "../../../vesk-webdav/tests/fake_dav.hpp"

#include <veskapp/accounts/sync.hpp>
#include <veskapp/res/str.hpp>

#include <vesk_localization/tags.hpp>
#include <vesk_part_http/session.hpp>
#include <vesk_part_http/simulation/simulation.hpp>
#include <vesk_part_keychain/keychain.hpp>
#include <vesk_platform_keychain/memory_store.hpp>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

namespace veskapp::accounts::testing {

using namespace std::chrono_literals;
using vesk_part_keychain::Secret;
using vesk_webdav::testing::Call;
using vesk_webdav::testing::FakeDav;
using vesk_webdav::testing::Reply;
using Scripted = std::optional<std::expected<Reply, vesk_part_http::HttpError>>;

inline constexpr std::string_view kFirst = "https://dav.test/dav/";
inline constexpr std::string_view kSecond = "https://dav.test/other/";

// The Authorization header of basic credentials.
inline std::string basic(std::string_view user, std::string_view password) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const std::string in = fmt::format("{}:{}", user, password);
  std::string out;
  for (std::size_t i = 0; i < in.size(); i += 3) {
    const unsigned a = static_cast<unsigned char>(in[i]);
    const unsigned b = i + 1 < in.size() ? static_cast<unsigned char>(in[i + 1]) : 0;
    const unsigned c = i + 2 < in.size() ? static_cast<unsigned char>(in[i + 2]) : 0;
    const unsigned n = (a << 16) | (b << 8) | c;
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += i + 1 < in.size() ? kAlphabet[(n >> 6) & 63] : '=';
    out += i + 2 < in.size() ? kAlphabet[n & 63] : '=';
  }
  return "Basic " + out;
}

class DavScreen : public editor::testing::ScreenFixture {
 protected:
  void SetUp() override {
    ScreenFixture::SetUp();
    dav_.install(simulation_, simulation_.clock());
    dav_.make_collection("/other/");
    vesk_part_http::session::Session::global().set_simulation(simulation_);
    keychain_ = std::make_shared<vesk_platform_keychain::MemoryStore>();
    vesk_part_keychain::use_store(keychain_);
  }
  void TearDown() override {
    resume();
    settle();
    vesk_part_http::session::Session::global().set_simulation(std::nullopt);
    vesk_part_keychain::use_store(nullptr);
    ScreenFixture::TearDown();
  }

  // Adds the server row and shows it in the scene; with a password, as if typed in the form.
  void add_server(std::string_view url, std::string_view user,
                  std::optional<std::string> typed = std::nullopt) {
    ASSERT_TRUE(scene().database->server(url, user).has_value());
    scene().servers.set(*scene().database->servers());
    if (typed) {
      scene().passwords.update([&](scene::Passwords& passwords) {
        passwords[{std::string(url), std::string(user)}] = Secret::from(*typed);
      });
    }
  }
  void keep_in_keychain(std::string_view url, std::string_view user, std::string_view secret) {
    ASSERT_TRUE(vesk_part_keychain::set(key(url, user), Secret::from(secret),
                                        vesk_part_keychain::Protection::WhenUnlocked)
                    .has_value());
  }
  // The keychain's secret under the account's key, or "<none>".
  std::string in_keychain(std::string_view url, std::string_view user) const {
    auto read = vesk_part_keychain::get(key(url, user));
    if (!read) return "<none>";
    return std::string(read->as_str().value_or("<not text>"));
  }

  // Runs the main thread's jobs until no synchronisation or check runs (in real time: the
  // keychain reads on a thread of its own).
  void settle() {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (scene_ && scene().syncing.get_untracked() &&
           std::chrono::steady_clock::now() < deadline) {
      flush();
      if (queue_.run_until_idle() == 0) std::this_thread::sleep_for(1ms);
    }
    flush();
    if (scene_) {
      EXPECT_FALSE(scene().syncing.get_untracked()) << "the task hangs";
    }
  }
  // Holds every answer of the server until `resume` (so a test sees the states in between).
  void hold() {
    auto conditions = simulation_.conditions();
    conditions.paused = true;
    simulation_.set_conditions(conditions);
  }
  void resume() {
    auto conditions = simulation_.conditions();
    conditions.paused = false;
    simulation_.set_conditions(conditions);
  }
  void run_sync() {
    sync(scene());
    settle();
  }

  // The status text without the isolation marks around message arguments.
  std::string status() const {
    return vesk_localization::strip_isolates(scene().sync_status.get_untracked());
  }
  std::string problem(std::string_view url, std::uint8_t failure) const {
    return vesk_localization::strip_isolates(
        res::str::server_problem(report(failure), std::string(url)).format());
  }
  static std::string file_in(std::string_view collection, std::string_view id) {
    return fmt::format("/{}/tarnwick-v1/{}/{}.json", collection, id.front(), id);
  }
  // Requests of the method whose URL holds `part`.
  std::size_t count(std::string_view method, std::string_view part = "") const {
    std::size_t n = 0;
    for (const Call& call : dav_.calls()) {
      n += call.method == method && call.url.find(part) != std::string::npos;
    }
    return n;
  }

  vesk_part_http::simulation::Simulation simulation_;
  FakeDav dav_;
  std::shared_ptr<vesk_platform_keychain::MemoryStore> keychain_;
};

}  // namespace veskapp::accounts::testing
