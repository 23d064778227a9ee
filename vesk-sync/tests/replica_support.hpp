// Helpers of the replica tests: a store wrapper that injects seeded failures, a plain model of
// the merge rules fed every acknowledged transaction, and a cluster of replicas of one space
// that runs seeded schedules of writes, runs and damaged files, then checks convergence.
#pragma once

#include "journal_support.hpp"

#include <vesk_sync/candidates.hpp>
#include <vesk_sync/compaction.hpp>
#include <vesk_sync/replica.hpp>
#include <vesk_sync/store.hpp>

#include <vesk_async/testing/test_executor.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace replica_test {

using namespace journal_test;
namespace store = vesk_sync::store;

template <typename T>
T drive(vesk_async::Task<T> task) {
  vesk_async::testing::TestExecutor executor;
  std::optional<T> out;
  executor.spawn([](vesk_async::Task<T> inner, std::optional<T>& slot) -> vesk_async::Task<void> {
    slot.emplace(co_await std::move(inner));
  }(std::move(task), out));
  executor.run_until([&] { return out.has_value(); }, std::chrono::seconds(120));
  if (!out) {
    ADD_FAILURE() << "the task did not finish";
    std::abort();
  }
  return std::move(*out);
}

inline store::StoreError unavailable() {
  return store::StoreError::of(store::StoreErrorKind::unavailable);
}

// Passes every operation to `inner`; while `faults` is set, a seeded generator fails some of
// them: writes refused, writes done whose answer is lost, "exists" for a create that wrote
// nothing, failed reads, and listings shuffled or in reverse order. `before` runs ahead of
// every operation (a test stops a server there).
class FaultyStore final : public store::Store {
 public:
  FaultyStore(store::Store& inner, std::uint64_t seed) : inner_(inner), random_(seed) {}

  bool faults = false;
  std::function<void(std::string_view operation)> before;

  std::string endpoint() const override { return inner_.endpoint(); }
  store::StoreFuture<void> ensure_directory(store::FolderPath path) override {
    notice("ensure_directory");
    return inner_.ensure_directory(std::move(path));
  }
  store::StoreFuture<std::vector<std::string>> list(store::FolderPath path) override {
    notice("list");
    auto listed = co_await inner_.list(path);
    if (!listed || !faults) co_return listed;
    switch (pick(3)) {
      case 0:
        std::shuffle(listed->begin(), listed->end(), random_);
        break;
      case 1:
        std::sort(listed->rbegin(), listed->rend());
        break;
      default:
        break;
    }
    co_return listed;
  }
  store::StoreFuture<std::optional<store::Bytes>> get(store::FolderPath path,
                                                      std::string name) override {
    notice("get");
    if (faults && pick(12) == 0) co_return std::unexpected(unavailable());
    co_return co_await inner_.get(std::move(path), std::move(name));
  }
  store::StoreFuture<void> put(store::FolderPath path, std::string name,
                               store::Bytes bytes) override {
    notice("put");
    const int fault = faults ? pick(10) : 9;
    if (fault == 0) co_return std::unexpected(unavailable());
    auto done = co_await inner_.put(std::move(path), std::move(name), std::move(bytes));
    if (done && fault == 1) co_return std::unexpected(unavailable());
    co_return done;
  }
  store::StoreFuture<bool> create(store::FolderPath path, std::string name,
                                  store::Bytes bytes) override {
    notice("create");
    const int fault = faults ? pick(12) : 11;
    if (fault == 0) co_return std::unexpected(unavailable());
    // The store answers "exists" for a name this writer never wrote.
    if (fault == 1) co_return true;
    auto done = co_await inner_.create(std::move(path), std::move(name), std::move(bytes));
    if (done && fault == 2) co_return std::unexpected(unavailable());
    co_return done;
  }
  store::StoreFuture<bool> delete_object(store::FolderPath path, std::string name) override {
    notice("delete_object");
    return inner_.delete_object(std::move(path), std::move(name));
  }

 private:
  int pick(int n) { return static_cast<int>(random_() % static_cast<std::uint64_t>(n)); }
  void notice(std::string_view operation) {
    if (before) before(operation);
  }

  store::Store& inner_;
  std::mt19937_64 random_;
};

// The merge rules in memory: a write replaces every candidate of its object that its context
// covers; deletions win over values, then the highest Lamport value, actor and sequence.
struct Model {
  struct Entry {
    std::string actor;
    std::uint64_t sequence = 0;
    std::uint64_t lamport = 0;
    std::optional<vs::BookmarkValue> value;
  };
  std::map<std::string, std::vector<Entry>> objects;
  std::map<std::string, std::uint64_t> heads;

  void feed(const vs::wire::Transaction& tx) {
    for (const vs::Change& change : tx.changes) {
      auto& entries = objects[change.id];
      std::erase_if(entries, [&](const Entry& entry) {
        const auto seen = tx.context.find(entry.actor);
        return seen != tx.context.end() && seen->second >= entry.sequence;
      });
      entries.push_back(Entry{tx.actor, tx.sequence, tx.lamport, change.value});
    }
    heads[tx.actor] = std::max(heads[tx.actor], tx.sequence);
  }

  std::vector<std::string> bookmarks() const {
    std::vector<std::string> out;
    for (const auto& [id, entries] : objects) {
      if (entries.empty()) continue;
      const Entry* best = &entries.front();
      for (const Entry& entry : entries) {
        const auto rank = [](const Entry& e) {
          return std::make_tuple(!e.value.has_value(), e.lamport, e.actor, e.sequence);
        };
        if (rank(entry) > rank(*best)) best = &entry;
      }
      if (best->value) out.push_back(id + "|" + best->value->url + "|" + best->value->title);
    }
    return out;
  }

  std::vector<vs::Candidate> candidates(const std::string& id) const {
    std::vector<vs::Candidate> out;
    const auto found = objects.find(id);
    if (found == objects.end()) return out;
    for (const Entry& entry : found->second) {
      out.push_back(vs::Candidate{id, entry.actor, entry.value, entry.sequence});
    }
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
      return std::tie(a.actor, a.sequence) < std::tie(b.actor, b.sequence);
    });
    return out;
  }
};

inline std::vector<std::string> describe(const std::vector<vs::Candidate>& candidates) {
  std::vector<std::string> out;
  for (const auto& c : candidates) {
    out.push_back(fmt::format("{} {}.{}={}", c.object, c.actor, c.sequence,
                              c.value ? c.value->url + " " + c.value->title : "<deleted>"));
  }
  return out;
}

// A thread of its own that runs the calls given to it one at a time. A model container and its
// model state belong to one thread, so each replica lives on its own.
class Worker {
 public:
  Worker() : thread_([this] { loop(); }) {}
  ~Worker() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
  }

  template <typename F>
  auto call(F&& f) -> decltype(f()) {
    using R = decltype(f());
    std::packaged_task<R()> task(std::forward<F>(f));
    auto result = task.get_future();
    {
      std::lock_guard lock(mutex_);
      jobs_.emplace_back([&task] { task(); });
    }
    wake_.notify_one();
    return result.get();
  }

 private:
  void loop() {
    for (;;) {
      std::function<void()> job;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
        if (jobs_.empty()) return;
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      job();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  bool stopping_ = false;
  std::thread thread_;
};

// A replica under test: its database and its exchange, reached on the replica's own thread.
class Node {
 public:
  Node(const std::filesystem::path& path, vs::identity::Identity who) {
    worker_.call([&] {
      db_.emplace(path, std::move(who));
      replica_ = std::make_unique<vs::Replica>(*db_->container, db_->journal);
    });
  }
  ~Node() {
    worker_.call([&] {
      replica_.reset();
      db_.reset();
    });
  }

  template <typename F>
  auto on(F&& f) {
    return worker_.call([&] { return f(*db_, *replica_); });
  }

  const vs::identity::Identity& identity() const { return db_->identity; }
  bool installed() {
    return on([](Replica& db, vs::Replica&) { return db.installed.has_value(); });
  }
  std::vector<std::string> sql(std::string_view text, const std::vector<vp::Value>& params = {}) {
    return on([&](Replica& db, vs::Replica&) { return db.sql(text, params); });
  }
  std::string first(std::string_view text, const std::vector<vp::Value>& params = {}) {
    return on([&](Replica& db, vs::Replica&) { return db.first(text, params); });
  }
  vp::DbResult<void> stage(vs::Change change) {
    return on([&](Replica& db, vs::Replica&) {
      return vs::stage_change(*db.container, std::move(change));
    });
  }
  vs::Result<void> run(store::Store& store) {
    return on([&](Replica&, vs::Replica& replica) { return drive(replica.run(store)); });
  }
  vs::wire::Transaction transaction(std::uint64_t sequence) {
    return on([&](Replica& db, vs::Replica&) { return db.transaction(sequence); });
  }

 private:
  Worker worker_;
  std::optional<Replica> db_;
  std::unique_ptr<vs::Replica> replica_;
};

// The id of the n-th test bookmark (object names are ids).
inline std::string object(int n) {
  return fmt::format("00000000-0000-4000-8000-{:012}", n + 1);
}

inline std::uint64_t seed_from_environment(std::uint64_t fallback) {
  if (const char* text = std::getenv("VESK_SYNC_SEED")) return std::strtoull(text, nullptr, 10);
  return fallback;
}

// Replicas of one space exchanging through one store, with the model of what they should hold.
class Cluster {
 public:
  // `raw` is the store itself (for damage and checks); the replicas reach it through `faulty`.
  Cluster(store::Store& raw, std::size_t replicas, std::uint64_t seed)
      : faulty(raw, seed ^ 0x9e3779b97f4a7c15ULL), raw_(raw), random_(seed) {
    // Ids drawn from the seed, so that a seed repeats ties between actors too.
    space_ = vs::identity::Space{5, std::string(vs::identity::kEncoding), seeded_id(),
                                 std::string(vs::identity::kBookmarkProfile)};
    for (std::size_t i = 0; i < replicas; ++i) add(seeded_member());
  }

  std::string seeded_id() {
    const std::uint64_t high = random_();
    const std::uint64_t low = random_();
    return fmt::format("{:08x}-{:04x}-4{:03x}-{:04x}-{:012x}", high >> 32, (high >> 16) & 0xffff,
                       high & 0xfff, 0x8000 | (low >> 48 & 0x3fff), low & 0xffffffffffffULL);
  }
  vs::identity::Identity seeded_member() { return vs::identity::Identity{space_, seeded_id()}; }

  Node& add(vs::identity::Identity who) {
    nodes.push_back(
        std::make_unique<Node>(dir_ / fmt::format("replica-{}.db", nodes.size()), std::move(who)));
    EXPECT_TRUE(nodes.back()->installed());
    return *nodes.back();
  }

  const vs::identity::Space& space() const { return space_; }
  store::FolderPath folder() const { return vs::Replica::folder(space_); }

  vs::Result<void> run(std::size_t i) {
    const std::string before = nodes[i]->first("SELECT next_sequence FROM _vesk_sync_config");
    auto ran = nodes[i]->run(faulty);
    // Only writes record local transactions.
    EXPECT_EQ(nodes[i]->first("SELECT next_sequence FROM _vesk_sync_config"), before) << i;
    return ran;
  }

  // Stages one change on replica i; a saved change feeds the model.
  bool write(std::size_t i, vs::Change change) {
    Node& db = *nodes[i];
    auto staged = db.stage(std::move(change));
    if (!staged) {
      ADD_FAILURE() << "write on replica " << i << ": " << staged.error().message;
      return false;
    }
    const std::uint64_t sequence =
        std::stoull(db.first("SELECT next_sequence FROM _vesk_sync_config")) - 1;
    model.feed(db.transaction(sequence));
    return true;
  }

  // A random change of one of a few bookmarks, so that conflicts are common.
  vs::Change random_change() {
    const std::string id = object(static_cast<int>(random_() % 4));
    if (random_() % 5 == 0) return deletion(id);
    return value_change(id, fmt::format("https://example.org/{}", random_() % 100),
                        fmt::format("t{}", random_() % 1000));
  }

  std::vector<std::string> transaction_files() {
    // Before the first run there is no folder.
    auto listed = drive(raw_.list(folder()));
    std::vector<std::string> out;
    for (auto& name : listed.value_or(std::vector<std::string>{})) {
      if (name.starts_with("tx-")) out.push_back(std::move(name));
    }
    std::sort(out.begin(), out.end());
    return out;
  }

  // How a damaged file is written and a file removed; the lighttpd tests edit its folder.
  std::function<void(const std::string& name, std::optional<vs::Bytes> bytes)> damage =
      [this](const std::string& name, std::optional<vs::Bytes> bytes) {
        if (bytes) {
          EXPECT_TRUE(drive(raw_.put(folder(), name, std::move(*bytes))));
        } else {
          EXPECT_TRUE(drive(raw_.delete_object(folder(), name)));
        }
      };

  // One seeded schedule: writes, runs with faults and damaged files, then clean runs until
  // every replica is quiet. Damaged files get their bytes back before the clean runs; files
  // under forged names are removed then, after every replica was checked not to hold them.
  void schedule(int steps) {
    faulty.faults = true;
    std::map<std::string, vs::Bytes> damaged;
    for (int step = 0; step < steps; ++step) {
      const std::size_t who = random_() % nodes.size();
      switch (random_() % 10) {
        case 0:
        case 1:
        case 2:
        case 3:
          EXPECT_TRUE(write(who, random_change()));
          break;
        case 4:
        case 5:
        case 6:
        case 7: {
          auto ran = run(who);
          if (!ran) {
            const auto kind = ran.error().kind;
            EXPECT_TRUE(kind == vs::ErrorKind::store ||
                        kind == vs::ErrorKind::remote_objects_rejected)
                << "replica " << who << ": " << ran.error().display();
          }
          break;
        }
        case 8: {
          // Damage a file (truncated, corrupt or lost); its bytes come back later.
          const auto files = transaction_files();
          if (files.empty()) break;
          const std::string name = files[random_() % files.size()];
          if (!damaged.contains(name)) {
            auto held = drive(raw_.get(folder(), name));
            if (!held || !*held) break;
            damaged[name] = **held;
          }
          vs::Bytes bytes = damaged[name];
          switch (random_() % 3) {
            case 0:
              bytes.resize(bytes.size() / 2);
              damage(name, bytes);
              break;
            case 1:
              bytes[random_() % bytes.size()] ^= 0x20;
              damage(name, bytes);
              break;
            default:
              damage(name, std::nullopt);
              break;
          }
          break;
        }
        default: {
          // A real file's bytes under a forged hash, or a future sequence's name on garbage.
          const auto files = transaction_files();
          if (files.empty()) break;
          const auto parsed = vs::wire::parse_filename(files[random_() % files.size()]);
          auto held = drive(raw_.get(folder(), files[random_() % files.size()]));
          if (!parsed || !held || !*held) break;
          const std::string hash = vs::wire::digest(std::vector<std::uint8_t>{
              static_cast<std::uint8_t>(random_()), static_cast<std::uint8_t>(step)});
          const std::uint64_t sequence = parsed->sequence + (random_() % 2);
          const std::string name = vs::wire::record_name(parsed->actor, sequence, hash);
          forged_.insert(hash);
          forged_names_.insert(name);
          damage(name, **held);
          break;
        }
      }
    }
    faulty.faults = false;
    for (auto& [name, bytes] : damaged) damage(name, bytes);
    // Readers that pruned these files' transactions find them again: replays change nothing.
    quiet(true);
    for (Node* node : all()) {
      for (const std::string& hash : forged_) {
        EXPECT_EQ(node->first("SELECT count(*) FROM _vesk_sync_transactions WHERE hash=?",
                              {vp::Value::text(hash)}),
                  "0");
        EXPECT_EQ(node->first("SELECT count(*) FROM _vesk_sync_loaded WHERE hash=?",
                              {vp::Value::text(hash)}),
                  "0");
      }
    }
    for (const std::string& name : forged_names_) damage(name, std::nullopt);
    forged_.clear();
    forged_names_.clear();
    quiet(false);
  }

  // Clean runs of every replica until a whole round changes nothing; refused files are allowed
  // while forged ones are in the store.
  void quiet(bool refusals_expected) {
    std::string last;
    for (int round = 0; round < 12; ++round) {
      bool clean = true;
      for (std::size_t i = 0; i < nodes.size(); ++i) {
        auto ran = run(i);
        if (!ran && !(refusals_expected && !forged_.empty() &&
                      ran.error().kind == vs::ErrorKind::remote_objects_rejected)) {
          ADD_FAILURE() << "replica " << i << " round " << round << ": " << ran.error().display();
          clean = false;
        }
      }
      const std::string now = fingerprint();
      if (clean && now == last) return;
      last = now;
    }
    ADD_FAILURE() << "the replicas did not become quiet";
  }

  std::string fingerprint() {
    std::string out;
    for (Node* node : all()) {
      for (const auto& line : node->sql("SELECT actor,sequence FROM _vesk_sync_frontiers "
                                        "ORDER BY actor")) {
        out += line + ";";
      }
      out += "/";
    }
    return out;
  }

  std::vector<Node*> all() {
    std::vector<Node*> out;
    for (auto& node : nodes) out.push_back(node.get());
    return out;
  }

  // Every replica holds the model's bookmarks and candidates, equal captured states, every
  // acknowledged write in its frontiers, and nothing unapplied or unpublished.
  void expect_converged() {
    const auto bookmarks = model.bookmarks();
    std::optional<vs::state::State> first_state;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      SCOPED_TRACE(fmt::format("replica {}", i));
      nodes[i]->on([&](Replica& db, vs::Replica&) {
        EXPECT_EQ(db.sql("SELECT id,url,title FROM sync_bookmarks ORDER BY id"), bookmarks);
        auto conn = db.container->conn();
        for (const auto& [id, entries] : model.objects) {
          auto candidates = vs::object_candidates(*conn, id, 1);
          EXPECT_TRUE(candidates);
          if (candidates) {
            EXPECT_EQ(describe(*candidates), describe(model.candidates(id))) << id;
          }
        }
        auto state = vs::compaction::capture(*conn, space_);
        EXPECT_TRUE(state);
        if (!state) return;
        if (!first_state) {
          first_state = *state;
        } else {
          EXPECT_TRUE(*state == *first_state);
        }
        for (const auto& [actor, sequence] : model.heads) {
          EXPECT_GE(state->sequence(actor), sequence) << actor;
        }
        EXPECT_EQ(one(*conn,
                      "SELECT count(*) FROM _vesk_sync_transactions WHERE applied=0 OR "
                      "(local=1 AND published=0)"),
                  "0");
        EXPECT_EQ(one(*conn, "SELECT poisoned FROM _vesk_sync_config"), "0");
      });
    }
  }

  Model model;
  FaultyStore faulty;

 private:
  // Declared before the nodes: their databases close before the folder is removed.
  TempDir dir_;

 public:
  std::vector<std::unique_ptr<Node>> nodes;

 private:
  store::Store& raw_;
  std::mt19937_64 random_;
  vs::identity::Space space_;
  std::set<std::string> forged_;
  std::set<std::string> forged_names_;
};

}  // namespace replica_test
