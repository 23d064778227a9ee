// Planner devices made by copying, cloning and restoring database files at random moments, typing
// into a few fields of a few items, and synchronising in random order with two simulated servers
// (one of them with tags that settle a second after a write) that fail random calls, while some
// devices quit in the middle of an exchange. At the end every device synchronises until nothing
// moves, and every device and both servers must hold the same items, each device a receipt of
// every item from both servers, and every value that was a field's current value on a device
// when it synchronised or quit must still be there (current or a version) unless a later write,
// made on a device that had seen it, replaced it. A clone's file is never restored: the restore
// wipes what it knew of its last values, which the other clone's later writes under the shared
// id can then replace unseen.
//
// Each run follows one seed (SQLite's random ids included). TARNWICK_CONVERGENCE_SEED sets the
// first seed and TARNWICK_CONVERGENCE_RUNS the number of runs of each block; a failing run
// prints its seed and the steps it took.
#include <veskapp/database.hpp>
#include <veskapp/model/document.hpp>
#include <veskapp/sync/exchange.hpp>

#include "../../../vesk-webdav/tests/fake_dav.hpp"
#include "../lib/database_support.hpp"
#include "holding_store.hpp"

#include <vesk_persistence/sqlite_driver.hpp>
#include <vesk_sync_webdav/webdav_store.hpp>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <sqlite3.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace veskapp::sync::convergence {
namespace {

using namespace std::chrono_literals;
using database::Database;
using model::Document;
using vesk_webdav::testing::Rig;

// One value of one field of one item.
using Value = std::tuple<std::string, std::string, std::string>;

const char* const kFields[] = {"title", "body", "star"};

std::uint64_t setting(const char* name, std::uint64_t otherwise) {
  const char* text = std::getenv(name);
  return text != nullptr && *text != '\0' ? std::strtoull(text, nullptr, 10) : otherwise;
}

struct Server {
  std::string url;
  Rig rig;
};

// What the test knows of a device's file: every value it has held (current or a version), the
// values that were current when the device quit or an exchange of it failed, and each write it
// made with a value it had seen there before (which the write replaced). Until they reach a
// server, those are only in the file.
struct Knowledge {
  std::set<Value> seen;
  std::map<Value, std::size_t> required;
  std::set<std::pair<Value, Value>> replaced;
};

struct Device {
  std::string file;
  // None while the device is not running.
  std::shared_ptr<Database> database;
  Knowledge known;
  // The device whose id the file holds: itself, or for a copy not opened yet (which takes an id
  // of its own at open) the device it was copied from.
  std::size_t id_of = 0;
  bool copied = false;
  // The file's id is or was shared with a clone.
  bool cloned = false;
};

struct Backup {
  std::string file;
  std::size_t device = 0;
  Knowledge known;
};

class World {
 public:
  World(std::uint64_t seed, std::filesystem::path folder)
      : random_(seed), folder_(std::move(folder)) {
    sqlite3_test_control(SQLITE_TESTCTRL_PRNG_SEED, static_cast<int>(seed & 0x7fffffff), nullptr);
    servers_[0].url = "https://one.test/dav/";
    servers_[1].url = "https://two.test/dav/";
    servers_[1].rig.dav.settling_tags = chance(2);
    devices_.push_back(Device{"d0.sqlite", nullptr, {}, 0, false, false});
    open(0);
    for (const Server& server : servers_) {
      EXPECT_TRUE(devices_[0].database->server(server.url, "ann").has_value());
    }
  }

  // The steps taken so far, for the message of a failed run.
  const std::vector<std::string>& steps() const { return steps_; }

  void play(int steps) {
    for (int n = 0; n < steps && !::testing::Test::HasFatalFailure(); ++n) {
      const std::size_t at = pick(devices_.size());
      const int what = static_cast<int>(pick(100));
      if (what < 40) {
        type(at);
      } else if (what < 48) {
        create(at);
      } else if (what < 78) {
        sync(at, true);
      } else if (what < 84 && devices_.size() < 4) {
        copy(at, chance(2));
      } else if (what < 89) {
        backups_.push_back(Backup{fmt::format("b{}.sqlite", backups_.size()), at, {}});
        backup(at, backups_.back());
      } else if (what < 94) {
        restore(at);
      } else {
        quit(at);
      }
    }
  }

  // Every device synchronises with each server in turn, without faults, until a round moves
  // nothing.
  void settle() {
    for (std::size_t at = 0; at < devices_.size(); ++at) open(at);
    for (int round = 0; round < 8; ++round) {
      const auto before = state();
      for (std::size_t at = 0; at < devices_.size(); ++at) {
        for (std::size_t server = 0; server < servers_.size(); ++server) {
          const std::optional<Outcome> outcome = exchange_with(at, server, false);
          ASSERT_TRUE(outcome.has_value() && outcome->has_value())
              << "device " << at << " with server " << server << " failed (class "
              << (outcome && !outcome->has_value() ? int(outcome->error().value) : -1) << ")";
        }
      }
      if (state() == before) return;
    }
    ADD_FAILURE() << "the devices never stopped writing";
  }

  void check() {
    const auto first = documents(0);
    for (std::size_t at = 1; at < devices_.size(); ++at) {
      EXPECT_EQ(documents(at), first) << "device " << at << " differs from device 0";
    }
    for (std::size_t server = 0; server < servers_.size(); ++server) {
      EXPECT_EQ(files(server), first) << "server " << server << " differs from the devices";
      for (std::size_t at = 0; at < devices_.size(); ++at) {
        auto index = devices_[at].database->index(servers_[server].url);
        ASSERT_TRUE(index.has_value());
        for (const auto& [id, validator] : *index) {
          EXPECT_TRUE(validator.has_value())
              << "device " << at << " has no receipt of " << id << " from server " << server;
        }
      }
    }
    std::map<Value, std::size_t> required = required_;
    std::set<Value> replaced = replaced_;
    for (const Device& device : devices_) {
      required.insert(device.known.required.begin(), device.known.required.end());
      for (const auto& [write, was] : device.known.replaced) replaced.insert(was);
    }
    auto loaded = devices_[0].database->load();
    ASSERT_TRUE(loaded.has_value());
    for (const auto& [value, when] : required) {
      const auto& [id, field, text] = value;
      if (replaced.contains(value)) continue;
      const auto item = loaded->find(id);
      ASSERT_NE(item, loaded->end()) << "item " << id << " is gone";
      const auto versions = item->second.alternatives(field);
      EXPECT_NE(std::find(versions.begin(), versions.end(), text), versions.end())
          << "lost " << field << " \"" << text << "\" of " << id << " (current at step " << when
          << "), now " << item->second.encode().value_or("");
    }
  }

 private:
  std::size_t pick(std::size_t count) {
    return std::uniform_int_distribution<std::size_t>(0, count - 1)(random_);
  }
  bool chance(int in) { return pick(static_cast<std::size_t>(in)) == 0; }

  void log(std::string step) { steps_.push_back(fmt::format("{}: {}", steps_.size(), step)); }

  vesk_persistence::Sqlite options(const std::string& file) const {
    vesk_persistence::Sqlite options = database::testing::file_options(folder_ / file);
    // Test files need no durability across a power cut.
    options.on_open = [](sqlite3* handle) {
      sqlite3_exec(handle, "PRAGMA synchronous=OFF", nullptr, nullptr, nullptr);
    };
    return options;
  }

  Database& open(std::size_t at) {
    Device& device = devices_[at];
    if (!device.database) {
      auto opened = Database::open(options(device.file));
      EXPECT_TRUE(opened.has_value()) << (opened ? "" : opened.error().message);
      if (!opened) std::abort();
      device.database = std::make_shared<Database>(std::move(*opened));
      if (device.copied) {
        device.copied = false;
        device.id_of = at;
      }
      note_all(device);
    }
    return *device.database;
  }

  void note(Device& device, const Document& document) {
    for (const auto& [name, reg] : document.fields) {
      for (const auto& [actor, text] : reg.tips) device.known.seen.emplace(document.id, name, text);
    }
  }
  void note_all(Device& device) {
    auto loaded = device.database->load();
    ASSERT_TRUE(loaded.has_value());
    for (const auto& [id, document] : *loaded) note(device, document);
  }

  // The device's current values (stars left out, their two values being written again and
  // again).
  std::map<Value, std::size_t> current(Device& device) {
    std::map<Value, std::size_t> values;
    auto loaded = device.database->load();
    EXPECT_TRUE(loaded.has_value());
    if (!loaded) return values;
    for (const auto& [id, document] : *loaded) {
      for (const auto& [name, reg] : document.fields) {
        if (name != "star")
          values.emplace(Value{id, name, std::string(document.get(name))}, steps_.size());
      }
    }
    return values;
  }

  // One write of the field: every value of it the device has seen may go from now on.
  void write(std::size_t at, const std::string& id, const std::string& field,
             const std::string& text) {
    Device& device = devices_[at];
    for (auto it = device.known.seen.lower_bound(Value{id, field, ""});
         it != device.known.seen.end() && std::get<0>(*it) == id && std::get<1>(*it) == field;
         ++it) {
      device.known.replaced.emplace(Value{id, field, text}, *it);
    }
    auto edited = device.database->edit(id, {{field, text}});
    ASSERT_TRUE(edited.has_value()) << edited.error().message;
    note(device, *edited);
  }

  // Types into a field of an item the device holds: several characters, each one write.
  void type(std::size_t at) {
    Database& database = open(at);
    auto loaded = database.load();
    ASSERT_TRUE(loaded.has_value());
    if (loaded->empty()) return create(at);
    auto item = loaded->begin();
    std::advance(item, static_cast<long>(pick(std::min<std::size_t>(loaded->size(), 4))));
    const std::string field = kFields[pick(3)];
    const std::string id = item->first;
    if (field == "star") {
      log(fmt::format("d{} stars {}", at, id.substr(0, 4)));
      write(at, id, field, item->second.get("star") == "1" ? "0" : "1");
      return;
    }
    // Every typing adds a word of its own (its number and letters), so that no two writes give
    // one value.
    std::string text(item->second.get(field));
    if (text.size() > 24 || chance(3)) text.clear();
    text += fmt::format("{}{}:", text.empty() ? "" : " ", ++typings_);
    const std::size_t keys = 1 + pick(6);
    for (std::size_t key = 0; key < keys; ++key) {
      text.push_back(static_cast<char>('a' + pick(26)));
      write(at, id, field, text);
    }
    log(fmt::format("d{} types {} keys into {} of {}: \"{}\"", at, keys, field, id.substr(0, 4),
                    text));
  }

  void create(std::size_t at) {
    Database& database = open(at);
    auto made = database.create(model::Kind::task, {{"title", fmt::format("new {}", ++typings_)}});
    ASSERT_TRUE(made.has_value());
    note(devices_[at], *made);
    log(fmt::format("d{} creates {}", at, made->id.substr(0, 4)));
  }

  // One exchange of the device with the server; with faults, the server may fail a random call
  // (before or after passing it on), the device may type meanwhile, and it may quit in the
  // middle (then none).
  std::optional<Outcome> exchange_with(std::size_t at, std::size_t number, bool faults) {
    Device& device = devices_[at];
    Server& server = servers_[number];
    int fail_at = -1;
    testing::Fault fault = testing::Fault::none;
    int quit_at = -1;
    bool typing = false;
    if (faults) {
      if (chance(4)) {
        fail_at = static_cast<int>(pick(30));
        fault = chance(2) ? testing::Fault::before : testing::Fault::after;
      }
      if (chance(8)) quit_at = static_cast<int>(pick(60));
      typing = chance(4);
    }
    auto store = std::make_shared<testing::FaultyStore>(
        std::make_shared<vesk_sync_webdav::WebDavStore>(server.rig.client()), server.url,
        [fail_at, fault](const testing::StoreCall& call) {
          return call.number == fail_at ? fault : testing::Fault::none;
        });
    Rig& rig = server.rig;
    Later later = [clock = rig.clock](std::chrono::milliseconds delay,
                                      std::move_only_function<void()> job) {
      clock->schedule(delay, std::move(job));
    };
    // What the exchange sends, once it succeeds: the values current now, and the writes made
    // over others so far.
    const std::map<Value, std::size_t> sent = current(device);
    const std::set<std::pair<Value, Value>> sent_replaced = device.known.replaced;
    std::optional<Outcome> out;
    auto handle = rig.executor.spawn(
        [](vesk_async::Task<Outcome> inner, std::optional<Outcome>& slot)
            -> vesk_async::Task<void> { slot.emplace(co_await std::move(inner)); }(
                exchange(
                    store, device.database,
                    [this, &device](Document document) { note(device, document); }, later),
                out));
    for (int step = 0; step < 400000 && !out; ++step) {
      rig.executor.run_until_idle();
      if (out) break;
      if (step == quit_at) {
        handle.abort();
        rig.executor.run_until_idle();
        log(fmt::format("d{} quits during its exchange with s{} at step {}", at, number, step));
        reached(number);
        return std::nullopt;
      }
      if (typing && chance(40)) type(at);
      rig.clock->advance(1ms);
    }
    EXPECT_TRUE(out.has_value()) << "the exchange did not finish";
    if (faults) {
      log(fmt::format(
          "  d{} (id {}) with s{}: {}{}", at, device.database->actor().substr(0, 4), number,
          !out || out->has_value() ? std::string("done")
                                   : fmt::format("class {}", int(out->error().value)),
          fail_at < 0 ? std::string()
                      : fmt::format(", fault at call {} {}", fail_at,
                                    fault == testing::Fault::before ? "before" : "after")));
    }
    reached(number);
    if (out && out->has_value()) {
      for (const auto& [value, step] : sent) required_.try_emplace(value, step);
      for (const auto& [write, was] : sent_replaced) replaced_.insert(was);
    } else {
      for (const auto& [value, step] : current(device)) {
        device.known.required.try_emplace(value, step);
      }
    }
    return out;
  }

  // Notes every value the server's files hold: it has left the devices.
  void reached(std::size_t number) {
    for (const auto& [id, json] : files(number)) {
      auto document = Document::decode(id, json);
      if (!document) continue;
      for (const auto& [name, reg] : document->fields) {
        for (const auto& [actor, text] : reg.tips) left_.emplace(id, name, text);
      }
    }
  }

  // The device synchronises with one server, the other, or both twice (a press of Sync).
  void sync(std::size_t at, bool faults) {
    open(at);
    Device& device = devices_[at];
    std::vector<std::size_t> order;
    switch (pick(3)) {
      case 0:
        order = {0};
        break;
      case 1:
        order = {1};
        break;
      default:
        order = {0, 1, 0, 1};
    }
    log(fmt::format("d{} syncs with {} exchanges", at, order.size()));
    for (const std::size_t server : order) {
      const std::optional<Outcome> outcome = exchange_with(at, server, faults);
      if (!outcome) {
        quit_now(at);
        return;
      }
    }
    note_all(device);
  }

  void copy_files(const std::string& from, const std::string& to) {
    database::testing::copy_planner_file(folder_ / from, folder_ / to);
  }

  // A new device from the device's file: a copy (which opens under an id of its own) or a clone
  // (which says it lives where the original does, and opens under its id).
  void copy(std::size_t at, bool clone) {
    if (devices_[at].database) open(at);
    const std::string file = fmt::format("d{}.sqlite", devices_.size());
    if (clone) {
      database::testing::clone_planner_file(folder_ / devices_[at].file, folder_ / file);
    } else {
      copy_files(devices_[at].file, file);
    }
    log(fmt::format("d{} is {} of d{}", devices_.size(), clone ? "a clone" : "a copy", at));
    Device made{file, nullptr, devices_[at].known, devices_[at].id_of, !clone, clone};
    if (clone) {
      devices_[at].cloned = true;
      devices_[devices_[at].id_of].cloned = true;
    } else {
      made.cloned = false;
    }
    devices_.push_back(std::move(made));
    if (clone) devices_.back().id_of = devices_.size() - 1;
  }

  void backup(std::size_t at, Backup& backup) {
    copy_files(devices_[at].file, backup.file);
    backup.known = devices_[at].known;
    log(fmt::format("d{} is backed up as {}", at, backup.file));
  }

  // The device quits, and an older backup of its file comes back in the file's place.
  void restore(std::size_t at) {
    // Not a file whose id a clone shares: a restore wipes what the file knew of its last values,
    // and another clone's later writes under the id can then replace them unseen.
    if (devices_[at].cloned) return;
    std::vector<const Backup*> mine;
    for (const Backup& each : backups_) {
      if (each.device == at) mine.push_back(&each);
    }
    if (mine.empty()) return;
    const Backup& chosen = *mine[pick(mine.size())];
    quit(at);
    Device& device = devices_[at];
    for (const char* suffix : {"-wal", "-shm"}) {
      std::filesystem::remove(folder_ / (device.file + suffix));
    }
    copy_files(chosen.file, device.file);
    // What was only in the file it replaced is gone with it; what reached a server stays.
    for (const auto& [value, step] : device.known.required) {
      if (left_.contains(value)) required_.try_emplace(value, step);
    }
    for (const auto& [write, was] : device.known.replaced) {
      if (left_.contains(write)) replaced_.insert(was);
    }
    device.known = chosen.known;
    log(fmt::format("d{} is restored from {}", at, chosen.file));
  }

  void quit(std::size_t at) {
    if (!devices_[at].database) return;
    quit_now(at);
    log(fmt::format("d{} quits", at));
  }

  // The device's current values stay in its file when it quits.
  void quit_now(std::size_t at) {
    Device& device = devices_[at];
    for (const auto& [value, step] : current(device)) {
      device.known.required.try_emplace(value, step);
    }
    EXPECT_EQ(device.database.use_count(), 1) << "the database is still in use";
    device.database.reset();
  }

  std::map<std::string, std::string> documents(std::size_t at) {
    std::map<std::string, std::string> out;
    auto loaded = devices_[at].database->load();
    EXPECT_TRUE(loaded.has_value());
    if (!loaded) return out;
    for (const auto& [id, document] : *loaded) out[id] = document.encode().value_or("");
    return out;
  }

  std::map<std::string, std::string> files(std::size_t number) {
    std::map<std::string, std::string> out;
    const vesk_webdav::testing::FakeDav& dav = servers_[number].rig.dav;
    for (const std::string& path : dav.paths()) {
      if (!path.ends_with(".json")) continue;
      const auto bytes = dav.content(path);
      const std::string name = path.substr(path.rfind('/') + 1);
      out[name.substr(0, name.size() - 5)] = bytes ? std::string(bytes->begin(), bytes->end()) : "";
    }
    return out;
  }

  // What a round of exchanges may change: the devices' documents and the servers' writes.
  std::pair<std::vector<std::map<std::string, std::string>>, std::vector<std::size_t>> state() {
    std::vector<std::map<std::string, std::string>> held;
    for (std::size_t at = 0; at < devices_.size(); ++at) held.push_back(documents(at));
    std::vector<std::size_t> writes;
    for (const Server& server : servers_) writes.push_back(server.rig.dav.count("PUT"));
    return {std::move(held), std::move(writes)};
  }

  std::mt19937_64 random_;
  std::filesystem::path folder_;
  std::array<Server, 2> servers_;
  std::vector<Device> devices_;
  std::vector<Backup> backups_;
  int typings_ = 0;
  // Each value that was current on a device when an exchange of it began that succeeded (with
  // the step when it first was), and those a write made on a device that had seen them replaced
  // before such an exchange; the devices' own knowledge adds what is still only in their files.
  std::map<Value, std::size_t> required_;
  std::set<Value> replaced_;
  // Every value a server's file has held.
  std::set<Value> left_;
  std::vector<std::string> steps_;
};

// The runs of one block of seeds.
class Convergence : public ::testing::TestWithParam<int> {};

TEST_P(Convergence, DevicesCopiedAndRestoredAtRandomKeepEveryValue) {
  const std::uint64_t runs = setting("TARNWICK_CONVERGENCE_RUNS", 50);
  const std::uint64_t first =
      setting("TARNWICK_CONVERGENCE_SEED", 1) + static_cast<std::uint64_t>(GetParam()) * runs;
  for (std::uint64_t seed = first; seed < first + runs; ++seed) {
    database::testing::TempDir folder;
    World world(seed, folder / ".");
    world.play(40);
    if (!HasFailure()) world.settle();
    if (!HasFailure()) world.check();
    if (HasFailure()) {
      std::string steps;
      for (const std::string& step : world.steps()) steps += step + "\n";
      FAIL() << "TARNWICK_CONVERGENCE_SEED=" << seed
             << " TARNWICK_CONVERGENCE_RUNS=1 fails (--gtest_filter=Seeds/Convergence.*/0); its "
                "steps:\n"
             << steps;
      return;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Seeds, Convergence, ::testing::Range(0, 5));

}  // namespace
}  // namespace veskapp::sync::convergence
