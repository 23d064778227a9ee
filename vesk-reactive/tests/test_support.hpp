// Helpers of the runtime tests: every test body runs on a fresh thread (so it gets a fresh
// runtime, with no hooks or scheduler left over from another test), a counting scheduler, a fake
// element tree behind the tree hook, and read access to the runtime's records.
#pragma once

#include <vesk_reactive/testing/fresh_thread.hpp>
#include "runtime_internal.hpp"

#include <vesk_reactive/reactive.hpp>

#include <vesk_log/capture.hpp>
#include <vesk_log/fatal.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <exception>
#include <string>
#include <thread>
#include <vector>

namespace vesk_reactive::testing {

using ::vesk_reactive::testing::on_fresh_thread;
inline void run_on_fresh_thread(void (*body)()) {
  on_fresh_thread(body);
}

// Installs a scheduler that only counts its calls; the test decides when to flush.
struct CountingScheduler {
  std::shared_ptr<int> calls = std::make_shared<int>(0);
  CountingScheduler() {
    install_scheduler([calls = calls] { ++*calls; });
  }
  int count() const { return *calls; }
};

// A stand-in element tree: records every applied value as text.
struct FakeTree : TreeAccess {
  std::vector<std::string> applied;
  int accesses = 0;
  bool taken = false;
};

// Installs a hook that lends `tree` exclusively, like the element tree does.
inline void install_fake_tree(FakeTree& tree) {
  install_tree_hook([&tree](FunctionRef<void(TreeAccess&)> callback) {
    if (tree.taken) vesk::fatal("fake tree: already taken");
    tree.taken = true;
    ++tree.accesses;
    struct Release {
      FakeTree& tree;
      ~Release() { tree.taken = false; }
    } release{tree};
    callback(tree);
  });
}

// Reads a node's record (copying the fields tests look at).
struct NodeView {
  bool exists = false;
  NodeState state = NodeState::Clean;
  bool queued = false;
  std::uint64_t changed_at = 0;
  std::uint64_t ran_at = 0;
  std::size_t sources = 0;
  std::size_t observers = 0;
};

inline NodeView view(NodeKey key) {
  return with_rt([&](Runtime& rt) {
    NodeView v;
    if (const Node* node = rt.nodes.get(key)) {
      v.exists = true;
      v.state = node->state;
      v.queued = node->queued;
      v.changed_at = node->changed_at;
      v.ran_at = node->ran_at;
      v.sources = node->sources.size();
      v.observers = node->observers.size();
    }
    return v;
  });
}

inline bool flush_pending() {
  return with_rt([](Runtime& rt) { return rt.flush_pending; });
}
inline std::uint64_t clock_now() {
  return with_rt([](Runtime& rt) { return rt.clock; });
}
inline std::size_t stale_sites() {
  return with_rt([](Runtime& rt) { return rt.stale_write_sites.size(); });
}
inline std::size_t pending_count() {
  return with_rt([](Runtime& rt) { return rt.pending.size(); });
}

}  // namespace vesk_reactive::testing

// A test whose body runs on its own thread, with its own runtime.
#define REACTIVE_TEST(suite, name)                                         \
  static void suite##_##name##_body();                                     \
  TEST(suite, name) {                                                      \
    ::vesk_reactive::testing::run_on_fresh_thread(&suite##_##name##_body); \
  }                                                                        \
  static void suite##_##name##_body()
