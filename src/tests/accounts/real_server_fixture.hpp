// The screen fixture of the accounts tests against a real WebDAV server on loopback, with app
// passwords in a real keyring (scripts/with-keyring): the main thread's jobs run in real time
// until a condition holds (curl and the keyring answer on threads of their own), and the keyring
// is left as it was found.
#pragma once

#include "../editor/editor_support.hpp"
#include "stored_items.hpp"

#include <veskapp/accounts/sync.hpp>

#include <vesk_part_keychain/keychain.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>

namespace veskapp::accounts::testing {

class RealServerFixture : public editor::testing::ScreenFixture {
 protected:
  // Runs the main thread's jobs until `done` holds or `limit` passes; gives whether it holds.
  bool run_until(const std::function<bool()>& done,
                 std::chrono::seconds limit = std::chrono::seconds(60)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done() && std::chrono::steady_clock::now() < deadline) {
      flush();
      if (queue_.run_until_idle() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    flush();
    return done();
  }
  // Waits for the running synchronisation or server check, if any, to end.
  void settle() {
    EXPECT_TRUE(run_until([this] { return !scene().syncing.get_untracked(); })) << "the task hangs";
  }
  void run_sync() {
    sync(scene());
    settle();
  }
  static void clear_keychain() {
    if (auto listed = vesk_part_keychain::entries()) {
      for (const auto& entry : *listed) (void)vesk_part_keychain::remove(entry.key);
    }
  }
};

}  // namespace veskapp::accounts::testing
