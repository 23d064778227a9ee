// Planner devices that copy, clone, back up, restore and throw away their files at random
// moments, and ordinary devices that join from an empty database beside them, type into every
// field of a few items and synchronise in random order with two or three simulated servers (one
// of them with tags that settle a second after a write) that fail random calls, lose what they
// hold, and are connected and removed device by device, while some devices quit in the middle of
// an exchange. At the end every device connects every server and synchronises until nothing
// moves; every device and every server must then hold the same items, each device a receipt of
// every item from every server, and every write that was a field's current value on a device when
// it synchronised or quit must still be there (current or a version, also under an id of its
// own) unless a write was made over it on a device that showed it in that field (current or a
// version) just before the edit, and reached a server, or was itself replaced so (a write of the
// same value by another device stands for nothing); or unless its loss is one of the cases the
// README lists under "Nothing is lost but in three cases", each checked from the world's own record
// (which device carried which write to which server, which exchange took it from both files and
// what the other side had seen, which files keep it as their own, what the servers each device
// had held) and printed with its story and the steps of its run, under the README's name for it.
// A write gone that a write of the same value stands for is printed with its story and steps too.
// A loss is judged at the exchanges that took the write from both their files and after which it
// never came back there: one that no exchange took is the first case or nothing, and every
// exchange that took one must be the second or third case's (the third device's, or in the third
// case the writing file's own), whatever files or servers went holding it besides.
//
// Writes are told apart by their id, counter and value (also once moved to an id of their own),
// so a flag set to "1" twice is two writes.
//
// Each run follows one seed (SQLite's random ids included). TARNWICK_CONVERGENCE_SEED sets the
// first seed and TARNWICK_CONVERGENCE_RUNS the number of runs of each block; a failing run
// prints its seed and the steps it took (TARNWICK_CONVERGENCE_EVERY=1: every failing run of the
// block, not only the first; TARNWICK_CONVERGENCE_STEPS=1: every run's steps), and with
// TARNWICK_CONVERGENCE_WATCH set to the start of an item id, a colon and a field name, that field
// on every device and server after each step, without changing the run.
#include <veskapp/database.hpp>
#include <veskapp/model/document.hpp>
#include <veskapp/model/shared_actor.hpp>
#include <veskapp/sync/exchange.hpp>

#include "../../../vesk-webdav/tests/fake_dav.hpp"
#include "../database/database_support.hpp"
#include "holding_store.hpp"

#include <vesk_async/branch.hpp>
#include <vesk_persistence/sqlite_driver.hpp>
#include <vesk_sync_webdav/webdav_store.hpp>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <sqlite3.h>
#include <sys/xattr.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace veskapp::sync::convergence {
namespace {

using namespace std::chrono_literals;
using database::Database;
using model::Document;
using vesk_webdav::testing::Rig;

const char* const kFields[] = {"title", "body", "star", "done", "trash"};

std::uint64_t setting(const char* name, std::uint64_t otherwise) {
  const char* text = std::getenv(name);
  return text != nullptr && *text != '\0' ? std::strtoull(text, nullptr, 10) : otherwise;
}

// One write of one field of one item: the id it was made under, its counter and its value.
struct Write {
  std::string item;
  std::string field;
  std::string actor;
  std::uint64_t counter = 0;
  std::string value;
  auto operator<=>(const Write&) const = default;
};

std::string describe(const Write& write) {
  return fmt::format("{} \"{}\" of {} ({}:{})", write.field, write.value, write.item.substr(0, 4),
                     write.actor.substr(0, 4), write.counter);
}

// Who made a write: a device, in the life its file had then (a restore starts another).
struct Writer {
  std::size_t device = 0;
  int life = 0;
  std::size_t step = 0;
};

struct Server {
  std::string url;
  // Runs the server's exchanges and holds its files; a fresh one for each server.
  std::unique_ptr<Rig> rig = std::make_unique<Rig>();
};

struct Device {
  std::string file;
  // None while the device is not running.
  std::shared_ptr<Database> database;
  int life = 0;
  bool gone = false;
};

struct Backup {
  std::string file;
  std::size_t device = 0;
  // The backup tool kept the file's attributes (the restore puts the stamp back).
  bool attributes = false;
};

using Documents = std::map<std::string, Document>;

// What a device's file and a server held before an exchange between them, and the step it began
// at.
struct Exchanged {
  Documents device;
  Documents server;
  std::size_t step = 0;
};

// A write a device's exchange brought to a server: when, and by which device in which life;
// `own`: the device's file kept the write as its own.
struct Carry {
  std::size_t step = 0;
  // The world's event: exchanges, files going and servers losing what they held, in order.
  std::size_t event = 0;
  std::size_t device = 0;
  int life = 0;
  std::size_t server = 0;
  bool own = false;
};

// A write an exchange took from both files (neither holds it after): the device, the ids its file
// wrote that field under as its own and those writes, the field on the side that lacked the
// write, and the device's configured servers and those holding the write then; `by_value`: that
// side, without the write, had seen its id at its counter or past it and held its value under
// another id, and the device's file kept the write as its own only if that side had seen no more
// than its counter.
struct Drop {
  std::size_t step = 0;
  std::size_t event = 0;
  std::size_t device = 0;
  int life = 0;
  std::size_t server = 0;
  std::set<std::string> own_actors;
  std::set<Write> own_writes;
  model::Register other;
  std::set<std::size_t> configured;
  std::set<std::size_t> held;
  bool by_value = false;
  // The writes of that value that side held.
  std::vector<Write> standing;
};

// Reading files for what only the check and the watch need leaves SQLite's random source as it
// was, so that watching a run, or checking more of it, draws the same item and device ids as the
// plain run.
class Unrandom {
 public:
  Unrandom() { sqlite3_test_control(SQLITE_TESTCTRL_PRNG_SAVE); }
  ~Unrandom() { sqlite3_test_control(SQLITE_TESTCTRL_PRNG_RESTORE); }
  Unrandom(const Unrandom&) = delete;
  Unrandom& operator=(const Unrandom&) = delete;
};

class World {
 public:
  // What can be lost: the README's list, item by item, by the words each item begins with.
  // An edit no other file or server held when the file or server holding it went.
  static constexpr std::string_view kNeverLeft = "Edits only a file or server that went held";
  // A value of a file sharing its id, gone with that file, carried past by a third device.
  static constexpr std::string_view kFileWent =
      "A value whose file went before it met the other file's";
  // One file's value under a shared id taken for the other's, which a third device typed over.
  static constexpr std::string_view kTakenForTheOther =
      "A value taken for the other file's, which a third device typed over";

  // `overlap_from`: from how many items to send a shard has two of them on their way at a time.
  World(std::uint64_t seed, std::filesystem::path folder, std::size_t overlap_from = kOverlapFrom)
      : random_(seed), folder_(std::move(folder)), narrow_(seed % 4 == 3),
        overlap_from_(overlap_from) {
    sqlite3_test_control(SQLITE_TESTCTRL_PRNG_SEED, static_cast<int>(seed & 0x7fffffff), nullptr);
    add_server();
    add_server();
    servers_[1].rig->dav.settling_tags = chance(2);
    devices_.push_back(Device{"d0.sqlite", nullptr, 0, false});
    open(0);
    for (const Server& server : servers_) {
      EXPECT_TRUE(devices_[0].database->server(server.url, "ann").has_value());
    }
  }

  // A narrow world: fewer items, shorter typings, clones split between the servers and syncs
  // with one server more often, so that clones write one field at one counter and other devices
  // carry values between servers that only some of them reach.
  bool narrow() const { return narrow_; }

  // The store calls made while two items of a shard were on their way.
  std::size_t overlapped_calls() const { return overlapped_calls_; }

  // The steps taken so far, for the message of a failed run.
  const std::vector<std::string>& steps() const { return steps_; }

  // Fatal failures of the test so far: one block runs many worlds, each judged on its own.
  static int fatal_failures() {
    const ::testing::TestResult* result =
        ::testing::UnitTest::GetInstance()->current_test_info()->result();
    int count = 0;
    for (int n = 0; n < result->total_part_count(); ++n) {
      if (result->GetTestPartResult(n).fatally_failed()) ++count;
    }
    return count;
  }
  // Whether this world met a fatal failure.
  bool stopped() const { return fatal_failures() != fatal_before_; }

  void play(int steps) {
    for (int n = 0; n < steps && !stopped(); ++n) {
      const std::size_t at = pick_device();
      const int what = static_cast<int>(pick(100));
      if (what < 36) {
        type(at);
      } else if (what < 42) {
        create(at);
      } else if (what < 66) {
        sync(at, true);
      } else if (what < 71) {
        copy(at, chance(2));
      } else if (what < 73) {
        join();
      } else if (what < 77) {
        backup(at);
      } else if (what < 82) {
        restore(at);
      } else if (what < 84) {
        throw_away(at);
      } else if (what < 86) {
        lose(pick(servers_.size()));
      } else if (what < 88 && servers_.size() < 3) {
        add_server();
        log(fmt::format("s{} is set up", servers_.size() - 1));
      } else if (what < 93) {
        connect(at);
      } else if (what < 96) {
        disconnect(at);
      } else {
        quit(at);
      }
    }
  }

  // A peer that no device knows of writes `value` over the field of the item on every server, as
  // a faulty planner would, without any device showing what it wrote over: a loss outside every
  // case the README names. Gives the write it wrote over on the first device, if any.
  std::optional<Write> overwrite_unseen(const std::string& field, const std::string& value) {
    const std::set<Write> shown = current(documents(live().front()));
    const auto over = std::find_if(shown.begin(), shown.end(),
                                   [&](const Write& write) { return write.field == field; });
    if (over == shown.end()) return std::nullopt;
    for (Server& server : servers_) {
      const std::string path =
          fmt::format("/dav/tarnwick-v1/{}/{}.json", over->item.front(), over->item);
      const auto bytes = server.rig->dav.content(path);
      if (!bytes) continue;
      auto document = Document::decode(over->item, std::string(bytes->begin(), bytes->end()));
      if (!document) continue;
      EXPECT_FALSE(document->set(std::string(32, 'f'), field, value));
      server.rig->dav.put_file(path, document->encode().value_or(""));
    }
    log(fmt::format("a peer writes \"{}\" over {} of {} on every server", value, field,
                    over->item.substr(0, 4)));
    return *over;
  }

  // ---- Steps a test takes by hand, without faults.

  // The device makes a task; gives its id.
  std::string make(std::size_t at) {
    auto before = open(at).load();
    EXPECT_TRUE(before.has_value());
    create(at);
    auto after = open(at).load();
    EXPECT_TRUE(after.has_value());
    for (const auto& [id, document] : *after) {
      if (before && !before->contains(id)) return std::string(id);
    }
    ADD_FAILURE() << "d" << at << " made no task";
    return {};
  }

  // A copy (or clone) of the device's file becomes a new device; gives its number.
  std::size_t copy_of(std::size_t at, bool clone) {
    copy(at, clone);
    return devices_.size() - 1;
  }

  // The device writes the value into the field of the item; gives the write.
  Write put(std::size_t at, const std::string& id, const std::string& field,
            const std::string& value) {
    open(at);
    write(at, id, field, value);
    log(fmt::format("d{} writes \"{}\" into {} of {}", at, value, field, id.substr(0, 4)));
    auto after = devices_[at].database->get(id);
    EXPECT_TRUE(after.has_value() && after->has_value());
    const std::string& actor = devices_[at].database->actor();
    const model::Register& reg = (**after).fields.find(field)->second;
    return Write{id, field, actor, reg.seen.find(actor)->second, value};
  }

  // One exchange of the device with the server.
  void exchange_once(std::size_t at, std::size_t number) {
    open(at);
    log(fmt::format("d{} syncs with s{}", at, number));
    const std::optional<Outcome> outcome = exchange_with(at, number, false);
    EXPECT_TRUE(outcome.has_value() && outcome->has_value()) << "d" << at << " with s" << number;
  }

  // One exchange of the device with the server whose first call fails: it ends having read
  // nothing.
  void exchange_cut(std::size_t at, std::size_t number) {
    open(at);
    log(fmt::format("d{} syncs with s{}, which fails its first call", at, number));
    const std::optional<Outcome> outcome = exchange_with(at, number, false, 0);
    EXPECT_TRUE(outcome.has_value() && !outcome->has_value()) << "d" << at << " with s" << number;
  }

  // A device of its own, from an empty database, connected to every server; gives its number.
  std::size_t newcomer() {
    const std::size_t at = devices_.size();
    devices_.push_back(Device{fmt::format("d{}.sqlite", at), nullptr, 0, false});
    Database& database = open(at);
    for (const Server& server : servers_) {
      EXPECT_TRUE(database.server(server.url, "bo").has_value());
    }
    log(fmt::format("d{} joins", at));
    return at;
  }

  void discard(std::size_t at) { throw_away(at); }

  // The device stops synchronising with the server.
  void remove_server(std::size_t at, std::size_t number) {
    ASSERT_TRUE(open(at).server(servers_[number].url, std::nullopt));
    log(fmt::format("d{} removes {}", at, servers_[number].url));
  }

  // A faulty peer drops the write's value from the field on every server, keeping what the
  // field has seen, as a planner that dropped it in a merge would upload it: a loss outside
  // every case the README names.
  void drop_on_servers(const Write& write) {
    for (Server& server : servers_) {
      const std::string path =
          fmt::format("/dav/tarnwick-v1/{}/{}.json", write.item.front(), write.item);
      const auto bytes = server.rig->dav.content(path);
      if (!bytes) continue;
      auto document = Document::decode(write.item, std::string(bytes->begin(), bytes->end()));
      if (!document) continue;
      const auto reg = document->fields.find(write.field);
      if (reg == document->fields.end()) continue;
      std::vector<std::string> dropped;
      for (const auto& [actor, value] : reg->second.tips) {
        if (write_of(write.item, write.field, reg->second, actor, value) == write) {
          dropped.emplace_back(actor.view());
        }
      }
      for (const std::string& actor : dropped) {
        reg->second.tips.erase(reg->second.tips.find(actor));
      }
      server.rig->dav.put_file(path, document->encode().value_or(""));
    }
    log(fmt::format("a peer drops {} on every server", describe(write)));
  }

  // Every device connects every server and synchronises with each in turn, without faults,
  // until a round moves nothing.
  void settle() {
    for (std::size_t at = 0; at < devices_.size(); ++at) {
      if (devices_[at].gone) continue;
      Database& database = open(at);
      for (const Server& server : servers_) {
        if (!configured(at, server.url)) {
          ASSERT_TRUE(database.server(server.url, "ann"));
        }
      }
    }
    for (int round = 0; round < 8; ++round) {
      const auto before = state();
      for (std::size_t at = 0; at < devices_.size(); ++at) {
        if (devices_[at].gone) continue;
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
    const std::size_t first = live().front();
    const auto reference = encoded(documents(first));
    for (const std::size_t at : live()) {
      EXPECT_EQ(encoded(documents(at)), reference) << "device " << at << " differs from d" << first;
    }
    for (std::size_t server = 0; server < servers_.size(); ++server) {
      EXPECT_EQ(encoded(files(server)), reference)
          << "server " << server << " differs from the devices";
      for (const std::size_t at : live()) {
        auto index = devices_[at].database->index(servers_[server].url);
        ASSERT_TRUE(index.has_value());
        for (const auto& [id, validator] : *index) {
          EXPECT_TRUE(validator.has_value())
              << "device " << at << " has no receipt of " << id << " from server " << server;
        }
      }
    }
    // Replaced: shown on a device when a write was made over it there, which reached a server or
    // is kept by a write of its value (below), or was itself replaced so (whoever holds the later
    // write has seen it, or stands for it).
    std::set<Write> replaced;
    std::deque<Write> later(left_.begin(), left_.end());
    const auto replace_below = [&] {
      while (!later.empty()) {
        const Write made = later.front();
        later.pop_front();
        for (auto it = replacements_.lower_bound({made, Write{}});
             it != replacements_.end() && it->first == made; ++it) {
          if (replaced.insert(it->second).second) later.push_back(it->second);
        }
      }
    };
    replace_below();
    // Kept: present (also under an id of its own), or replaced. A write of the same value by
    // another device stands for it only where each exchange that took it had the value from a
    // copy that had seen its id at its counter or past it: a device takes that copy's write of
    // the value for one made over the write, unless its file keeps the write as its own and the
    // copy went past it, as then that write was made without it, and it keeps its own beside.
    const std::set<Write> present = holding(documents(first));
    const auto alike_present = [&](const Write& write) {
      return std::any_of(present.begin(), present.end(), [&](const Write& other) {
        return other.item == write.item && other.field == write.field &&
               other.value == write.value;
      });
    };
    // Each loss is judged at the exchanges that took the write from their two files, those after
    // which it came back to neither: with none, it went with the last file or server that held
    // it; else every one of them must be the README's case.
    const auto kept_by_value = [&](const Write& write) {
      const std::vector<const Drop*> taken = live_drops(write);
      // Or where a write of the value that stood for it there is kept itself.
      const auto stands = [&](const Drop* drop) {
        return std::any_of(drop->standing.begin(), drop->standing.end(), [&](const Write& other) {
          return replaced.contains(other) || present.contains(other);
        });
      };
      return !taken.empty() &&
             std::all_of(taken.begin(), taken.end(),
                         [](const Drop* drop) { return drop->by_value; }) &&
             (alike_present(write) || std::all_of(taken.begin(), taken.end(), stands));
    };
    // A write kept so is kept: what its device typed it over is replaced, until nothing more is.
    std::set<Write> alike;
    for (bool grew = true; grew;) {
      grew = false;
      for (const auto& [write, step] : required_) {
        if (replaced.contains(write) || present.contains(write) || alike.contains(write)) continue;
        if (!kept_by_value(write)) continue;
        alike.insert(write);
        later.push_back(write);
        replace_below();
        grew = true;
      }
    }
    for (const auto& [write, step] : required_) {
      if (replaced.contains(write) || present.contains(write)) continue;
      const std::vector<const Drop*> taken = live_drops(write);
      if (alike.contains(write)) {
        kept_alike_.push_back(story(write));
        continue;
      }
      std::optional<std::string_view> excuse;
      if (taken.empty()) {
        if (exempt_.contains(write)) excuse = kNeverLeft;
      } else if (file_went(write, taken)) {
        excuse = kFileWent;
      } else if (taken_for_the_other(write, taken)) {
        excuse = kTakenForTheOther;
      }
      const Writer& by = writers_.at(write);
      if (excuse) {
        std::string judged;
        if (!taken.empty()) {
          const Drop& last = *taken.back();
          judged = fmt::format(" (judged at the exchange of d{} with s{} at step {})", last.device,
                               last.server, last.step);
        }
        excused_.push_back(fmt::format("{}{}: {}", *excuse, judged, story(write)));
        continue;
      }
      const Documents now = documents(first);
      const auto item = now.find(write.item);
      ADD_FAILURE() << "lost " << describe(write) << " (written at step " << by.step << " by d"
                    << by.device << ", current at step " << step << "), now "
                    << (item == now.end() ? std::string("no item")
                                          : item->second.encode().value_or(""))
                    << "\n" << story(write);
    }
  }

  // The losses excused, each with the README's item it is and the story of its write.
  const std::vector<std::string>& excused() const { return excused_; }

  // The writes gone that a write of the same value stands for, each with its story.
  const std::vector<std::string>& kept_alike() const { return kept_alike_; }

  // Those of them no device can tell: all but the edits only a file or server that went held.
  std::vector<std::string> untellable() const {
    std::vector<std::string> out;
    for (const std::string& loss : excused_) {
      if (!loss.starts_with(kNeverLeft)) out.push_back(loss);
    }
    return out;
  }

  // What happened to a write: who made it, which devices carried it to which servers, and which
  // exchanges took it from both files.
  std::string story(const Write& write) const {
    const Writer& by = writers_.at(write);
    std::string out = fmt::format("{} written at step {} by d{} (life {})", describe(write),
                                  by.step, by.device, by.life);
    if (const auto went = orphaned_.find(write); went != orphaned_.end()) {
      out += fmt::format("; its file went at step {}", went->second);
    }
    // Carries, exchanges that took it from both files and what else held it going, in order.
    std::vector<std::pair<std::size_t, std::string>> events;
    if (const auto carried = carried_.find(write); carried != carried_.end()) {
      for (const Carry& carry : carried->second) {
        events.emplace_back(carry.event, fmt::format("d{} carried it to s{} at step {}",
                                                     carry.device, carry.server, carry.step));
      }
    }
    if (const auto dropped = drops_.find(write); dropped != drops_.end()) {
      for (const Drop& drop : dropped->second) {
        std::string seen;
        for (const auto& [actor, counter] : drop.other.seen) {
          seen += fmt::format(" {}:{}", actor.view().substr(0, 4), counter);
        }
        events.emplace_back(
            drop.event,
            fmt::format("d{} with s{} took it as written over at step {} (other side seen{})",
                        drop.device, drop.server, drop.step, seen));
      }
    }
    if (const auto gone = removals_.find(write); gone != removals_.end()) {
      events.insert(events.end(), gone->second.begin(), gone->second.end());
    }
    std::stable_sort(events.begin(), events.end(),
                     [](const auto& one, const auto& other) { return one.first < other.first; });
    for (const auto& [event, text] : events) out += "; " + text;
    if (const auto ended = ended_.find(write); ended != ended_.end()) {
      out += fmt::format("; ended: {}", ended->second);
    }
    return out;
  }


 private:
  std::size_t pick(std::size_t count) {
    return std::uniform_int_distribution<std::size_t>(0, count - 1)(random_);
  }
  bool chance(int in) { return pick(static_cast<std::size_t>(in)) == 0; }

  void log(std::string step) {
    steps_.push_back(fmt::format("{}: {}", steps_.size(), step));
    const char* watch = std::getenv("TARNWICK_CONVERGENCE_WATCH");
    if (watch == nullptr || *watch == '\0') return;
    // Watching reads every file, which must leave the run's story (SQLite's random ids) as it is.
    const Unrandom unrandom;
    const std::string what(watch);
    const std::string item = what.substr(0, what.find(':'));
    const std::string field = what.substr(what.find(':') + 1);
    const auto show = [&](const Documents& held) {
      for (const auto& [id, document] : held) {
        if (!id.starts_with(item)) continue;
        const auto reg = document.fields.find(field);
        if (reg == document.fields.end()) return std::string("-");
        std::string out = "seen";
        for (const auto& [actor, counter] : reg->second.seen) {
          out += fmt::format(" {}:{}", actor.view().substr(0, 4), counter);
        }
        out += " tips";
        for (const auto& [actor, value] : reg->second.tips) {
          out += fmt::format(" {}={}", actor.view().substr(0, 4), value);
        }
        return out;
      }
      return std::string("none");
    };
    for (const std::size_t at : live())
      steps_.back() += fmt::format("\n    d{}: {}", at, show(peek(at)));
    for (std::size_t n = 0; n < servers_.size(); ++n)
      steps_.back() += fmt::format("\n    s{}: {}", n, show(files(n)));
  }

  std::vector<std::size_t> live() const {
    std::vector<std::size_t> out;
    for (std::size_t at = 0; at < devices_.size(); ++at) {
      if (!devices_[at].gone) out.push_back(at);
    }
    return out;
  }
  std::size_t pick_device() {
    const auto alive = live();
    return alive[pick(alive.size())];
  }

  void add_server() {
    servers_.push_back(Server{fmt::format("https://s{}.test/dav/", servers_.size())});
  }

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
    }
    return *device.database;
  }

  bool configured(std::size_t at, const std::string& url) {
    auto servers = open(at).servers();
    EXPECT_TRUE(servers.has_value());
    if (!servers) return false;
    return std::any_of(servers->begin(), servers->end(),
                       [&](const database::Server& each) { return each.url == url; });
  }

  // ---- What the files hold.

  // The write a tip stands for, also once moved to an id of its own.
  std::optional<Write> write_of(const std::string& item, const std::string& field,
                                const model::Register& reg, std::string_view actor,
                                const std::string& value) const {
    const auto counter = reg.seen.find(actor);
    if (counter == reg.seen.end()) return std::nullopt;
    Write write{item, field, std::string(actor), counter->second, value};
    if (writers_.contains(write)) return write;
    const auto moved = moved_.find({item, field, std::string(actor)});
    if (moved != moved_.end() && moved->second.value == value) return moved->second;
    return std::nullopt;
  }

  // Every write the documents hold as a value of a field.
  std::set<Write> holding(const Documents& held) const {
    std::set<Write> out;
    for (const auto& [id, document] : held) {
      for (const auto& [name, reg] : document.fields) {
        for (const auto& [actor, value] : reg.tips) {
          if (auto write = write_of(id, name, reg, actor, value)) out.insert(*write);
        }
      }
    }
    return out;
  }

  // The write each field shows as its value.
  std::set<Write> current(const Documents& held) const {
    std::set<Write> out;
    for (const auto& [id, document] : held) {
      for (const auto& [name, reg] : document.fields) {
        const std::string value(document.get(name));
        // The read rule: among the tips of that value, the highest counter, then actor.
        std::optional<std::pair<std::uint64_t, std::string>> best;
        for (const auto& [actor, text] : reg.tips) {
          if (text != value) continue;
          const auto counter = reg.seen.find(actor);
          std::pair<std::uint64_t, std::string> rank{
              counter == reg.seen.end() ? 0 : counter->second, std::string(actor)};
          if (!best || *best < rank) best = rank;
        }
        if (!best) continue;
        if (auto write = write_of(id, name, reg, best->second, value)) out.insert(*write);
      }
    }
    return out;
  }

  Documents read_file(const std::filesystem::path& path) const {
    Documents out;
    sqlite3* handle = nullptr;
    if (sqlite3_open_v2(path.c_str(), &handle, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
      sqlite3_stmt* statement = nullptr;
      if (sqlite3_prepare_v2(handle, "SELECT id,json FROM planner_document", -1, &statement,
                             nullptr) == SQLITE_OK) {
        while (sqlite3_step(statement) == SQLITE_ROW) {
          const std::string id(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
          const std::string json(reinterpret_cast<const char*>(sqlite3_column_text(statement, 1)));
          if (auto document = Document::decode(id, json)) out.emplace(id, std::move(*document));
        }
      }
      sqlite3_finalize(statement);
    }
    sqlite3_close(handle);
    return out;
  }

  // What a device's file holds, for the watch: a closed device's file is read from a copy of it
  // and its log, as opening the file itself would fold the log into it, which changes what the
  // device draws from SQLite's random source when it opens next.
  Documents peek(std::size_t at) {
    if (devices_[at].database) return documents(at);
    const std::filesystem::path copy = folder_ / "watched";
    std::filesystem::remove_all(copy);
    std::filesystem::create_directories(copy);
    for (const char* suffix : {"", "-wal"}) {
      const std::filesystem::path from = folder_ / (devices_[at].file + suffix);
      if (std::filesystem::exists(from)) {
        std::filesystem::copy_file(from, copy / (std::string("file.sqlite") + suffix));
      }
    }
    Documents out = read_file(copy / "file.sqlite");
    std::filesystem::remove_all(copy);
    return out;
  }

  Documents documents(std::size_t at) {
    Device& device = devices_[at];
    if (!device.database) return read_file(folder_ / device.file);
    Documents out;
    auto loaded = device.database->load();
    EXPECT_TRUE(loaded.has_value());
    if (loaded) {
      for (const auto& [id, document] : *loaded) out.emplace(id, document);
    }
    return out;
  }

  Documents files(std::size_t number) const {
    Documents out;
    const vesk_webdav::testing::FakeDav& dav = servers_[number].rig->dav;
    for (const std::string& path : dav.paths()) {
      if (!path.ends_with(".json")) continue;
      const auto bytes = dav.content(path);
      const std::string name = path.substr(path.rfind('/') + 1);
      const std::string id = name.substr(0, name.size() - 5);
      if (!bytes) continue;
      if (auto document = Document::decode(id, std::string(bytes->begin(), bytes->end()))) {
        out.emplace(id, std::move(*document));
      }
    }
    return out;
  }

  static std::map<std::string, std::string> encoded(const Documents& held) {
    std::map<std::string, std::string> out;
    for (const auto& [id, document] : held) out[id] = document.encode().value_or("");
    return out;
  }

  // Every write any device's file or any server holds as a value.
  std::set<Write> everywhere() {
    std::set<Write> out;
    for (const std::size_t at : live()) out.merge(holding(documents(at)));
    for (std::size_t server = 0; server < servers_.size(); ++server) {
      out.merge(holding(files(server)));
    }
    return out;
  }

  // Something that held writes is gone (`held`, what it held; `what`: which and how, for the
  // stories): a required write it was the last to hold, or that its device had typed over before
  // anything else held the new write, is gone with it.
  void lost_with(const std::set<Write>& held, std::optional<std::size_t> device,
                 const std::string& what) {
    ++event_;
    const std::set<Write> left = everywhere();
    const std::string told = fmt::format("{} at step {}", what, steps_.size());
    for (const auto& [write, step] : required_) {
      if (held.contains(write)) removals_[write].emplace_back(event_, told);
      if (left.contains(write)) continue;
      bool replaced_there = false;
      if (device) {
        for (const auto& [made, was] : local_replacements_[*device]) {
          replaced_there = replaced_there || was == write;
        }
      }
      if (held.contains(write) || replaced_there) {
        exempt_.insert(write);
        ended_[write] = told;
      }
    }
  }

  // The exchanges that took the write from both their files and after which it never came back
  // to that server (carried there again). A backup restored with it takes nothing back from the
  // server.
  std::vector<const Drop*> live_drops(const Write& write) const {
    std::vector<const Drop*> out;
    const auto dropped = drops_.find(write);
    if (dropped == drops_.end()) return out;
    const auto carried = carried_.find(write);
    for (const Drop& drop : dropped->second) {
      const bool back =
          carried != carried_.end() &&
          std::any_of(carried->second.begin(), carried->second.end(), [&](const Carry& carry) {
            return carry.server == drop.server && carry.event > drop.event;
          });
      if (!back) out.push_back(&drop);
    }
    return out;
  }

  // ---- The oracle's records.

  // Notes the write the device just made to the field, and what the field showed before it.
  void wrote(std::size_t at, const Document& before, const Document& after,
             const std::string& field) {
    Device& device = devices_[at];
    const std::string actor = device.database->actor();
    const auto reg = after.fields.find(field);
    ASSERT_NE(reg, after.fields.end());
    const auto tip = reg->second.tips.find(actor);
    if (tip == reg->second.tips.end()) return;  // the same value again: no write
    Write write{after.id, field, actor, reg->second.seen.find(actor)->second, tip->second};
    // Two devices under one id can make the very same write (one value at one counter): it is
    // one write, made over what either showed.
    writers_.emplace(write, Writer{at, device.life, steps_.size()});
    // The file's history of the field: the writes of it the file kept as its own just before.
    if (const auto [history, first] = history_.try_emplace(write); first) {
      for (const Write& earlier : own_[at]) {
        if (earlier.item == write.item && earlier.field == write.field) {
          history->second.insert(earlier);
        }
      }
    }
    own_[at].insert(write);
    moved_.emplace(
        std::make_tuple(after.id, field, model::renamed_actor(actor, write.counter, write.value)),
        write);
    if (const auto shown = before.fields.find(field); shown != before.fields.end()) {
      for (const auto& [was_actor, value] : shown->second.tips) {
        if (auto was = write_of(before.id, field, shown->second, was_actor, value)) {
          replacements_.emplace(write, *was);
          local_replacements_[at].emplace(write, *was);
        }
      }
    }
  }

  // The device's current values are required from now on: it synchronises or quits with them.
  void require(std::size_t at) {
    for (const Write& write : current(documents(at))) {
      required_.try_emplace(write, steps_.size());
      exempt_.erase(write);
    }
  }

  // Notes every write the server's files hold: it has left the devices.
  void reached(std::size_t number) {
    for (const Write& write : holding(files(number))) {
      left_.insert(write);
      held_by_[write].insert(number);
      ever_held_[write].insert(number);
    }
  }

  // ---- Which of the README's cases a loss is.


  // The ids the device's file wrote the item's field under as its own: its writes, and those of
  // the file it was copied, cloned or restored from. A device that wrote nothing of the field
  // under an id keeps nothing to tell that id's values of the field by.
  std::set<std::string> own_actors(std::size_t at, const Write& of) const {
    std::set<std::string> out;
    for (const Write& write : own_writes(at, of)) out.insert(write.actor);
    return out;
  }

  // The writes of the item's field the device's file keeps as its own.
  std::set<Write> own_writes(std::size_t at, const Write& of) const {
    std::set<Write> out;
    if (const auto own = own_.find(at); own != own_.end()) {
      for (const Write& write : own->second) {
        if (write.item == of.item && write.field == of.field) out.insert(write);
      }
    }
    return out;
  }

  // True when every one of the writes was made before the files that made `one` and `other`
  // parted: both files kept it as their own when they made those.
  bool before_parting(const std::set<Write>& writes, const Write& one, const Write& other) const {
    const auto first = history_.find(one);
    const auto second = history_.find(other);
    if (first == history_.end() || second == history_.end()) return writes.empty();
    return std::all_of(writes.begin(), writes.end(), [&](const Write& write) {
      return first->second.contains(write) && second->second.contains(write);
    });
  }

  // The servers the device is configured with, read without opening a closed device's planner.
  std::set<std::size_t> servers_of(std::size_t at) {
    std::set<std::string> urls;
    if (devices_[at].database) {
      auto servers = devices_[at].database->servers();
      if (servers) {
        for (const database::Server& server : *servers) urls.insert(server.url);
      }
    } else {
      const Unrandom unrandom;
      sqlite3* handle = nullptr;
      const std::filesystem::path file = folder_ / devices_[at].file;
      if (sqlite3_open_v2(file.c_str(), &handle, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(handle, "SELECT url FROM planner_server", -1, &statement,
                               nullptr) == SQLITE_OK) {
          while (sqlite3_step(statement) == SQLITE_ROW) {
            urls.emplace(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
          }
        }
        sqlite3_finalize(statement);
      }
      sqlite3_close(handle);
    }
    std::set<std::size_t> out;
    for (std::size_t n = 0; n < servers_.size(); ++n) {
      if (urls.contains(servers_[n].url)) out.insert(n);
    }
    return out;
  }

  // The field's register in the documents, or an empty one.
  static model::Register register_of(const Documents& held, const Write& write) {
    const auto item = held.find(write.item);
    if (item == held.end()) return {};
    const auto reg = item->second.fields.find(write.field);
    return reg == item->second.fields.end() ? model::Register{} : reg->second;
  }

  static std::uint64_t seen_of(const model::Register& reg, std::string_view actor) {
    const auto found = reg.seen.find(actor);
    return found == reg.seen.end() ? 0 : found->second;
  }

  // After an exchange of the device with the server (`before`: what both held before it;
  // `whole`: it ran to its end): the writes it carried to the server, and those it took from both
  // files (a join that held one of them as written over), with what the side without the write
  // held of its field.
  void exchanged(std::size_t at, std::size_t number, const Exchanged& before, bool whole) {
    const Unrandom unrandom;
    const Documents device_after = documents(at);
    const Documents server_after = files(number);
    const std::set<Write> device_had = holding(before.device);
    const std::set<Write> server_had = holding(before.server);
    const std::set<Write> device_has = holding(device_after);
    const std::set<Write> server_has = holding(server_after);
    const int life = devices_[at].life;
    const std::set<Write>& own = own_[at];
    ++event_;
    // A write of its own the device holds, meeting on the server another write under its id at
    // its counter or past it: from then on the device can tell them apart. An exchange cut short
    // (a failed call, a quit) meets it only if it stored what it took of the item's field: one
    // that ended before reading the item, or before storing it, left the file as it was.
    for (const Write& write : device_had) {
      if (!own.contains(write) || server_had.contains(write)) continue;
      const std::uint64_t seen = seen_of(register_of(before.server, write), write.actor);
      if (seen < write.counter) continue;
      if (whole || register_of(device_after, write) != register_of(before.device, write)) {
        met_.insert(write);
      }
    }
    // Also a write the device made while the exchange ran and typed over before it ended: the
    // exchange may have sent the item between the two.
    const auto typed_meanwhile = [&](const Write& write) {
      const auto by = writers_.find(write);
      return by != writers_.end() && by->second.device == at && by->second.life == life &&
             by->second.step >= before.step;
    };
    for (const Write& write : server_has) {
      if (server_had.contains(write) ||
          !(device_had.contains(write) || device_has.contains(write) || typed_meanwhile(write))) {
        continue;
      }
      carried_[write].push_back(
          Carry{steps_.size(), event_, at, life, number, own.contains(write)});
    }
    std::set<Write> had = device_had;
    had.insert(server_had.begin(), server_had.end());
    std::optional<std::set<std::size_t>> configured;
    std::vector<Write> taken;
    for (const Write& write : had) {
      if (device_has.contains(write) || server_has.contains(write)) continue;
      // Typed over on the device (also while the exchange ran): replaced, not taken.
      const std::set<std::pair<Write, Write>>& typed = local_replacements_[at];
      if (std::any_of(typed.begin(), typed.end(),
                      [&](const auto& replacement) { return replacement.second == write; })) {
        continue;
      }
      if (!configured) configured = servers_of(at);
      const bool from_device = device_had.contains(write) && !server_had.contains(write);
      const bool other_held = !from_device && device_had.contains(write);
      Drop drop{steps_.size(),
                event_,
                at,
                life,
                number,
                own_actors(at, write),
                own_writes(at, write),
                register_of(from_device ? before.server : before.device, write),
                *configured,
                held_by_[write]};
      const std::uint64_t seen = seen_of(drop.other, write.actor);
      drop.by_value = !other_held && seen >= write.counter &&
                      !(own.contains(write) && seen > write.counter) &&
                      std::any_of(drop.other.tips.begin(), drop.other.tips.end(),
                                  [&](const auto& tip) { return tip.second == write.value; });
      for (const auto& [actor, value] : drop.other.tips) {
        if (value != write.value) continue;
        if (auto standing = write_of(write.item, write.field, drop.other, actor, value)) {
          drop.standing.push_back(*standing);
        }
      }
      drops_[write].push_back(std::move(drop));
      taken.push_back(write);
    }
    if (taken.empty()) return;
    const std::set<Write> left = everywhere();
    for (const Write& write : taken) {
      if (!left.contains(write)) {
        ended_[write] = fmt::format("d{} with s{} took it as written over at step {}", at, number,
                                    steps_.size());
      }
    }
  }

  // The README's second case: a file under an id another file also writes under brought the
  // value to some servers and not every one (a server set up later, or one that lost what it
  // held since, counts as one it never reached), and went (thrown away or restored over) before
  // a sync of it met a later write under the id, with no other file keeping the value as its own
  // holding it; the other file wrote the field under the id at that counter or past it; and a
  // third device (one that wrote nothing of the field under the id since the two files parted:
  // also a clone that never wrote it, or a file restored from a backup made before they parted)
  // joined the value with a copy that had seen the id there, from the other file's value or one
  // made over it, taking the value as written over. `taken`: the exchanges that took it from
  // both their files for good, each of which must be such a third device's.
  bool file_went(const Write& write, const std::vector<const Drop*>& taken) const {
    if (!orphaned_.contains(write)) return false;
    const auto carried = carried_.find(write);
    if (carried == carried_.end() || carried->second.empty()) return false;
    const auto held = held_by_.find(write);
    if (held != held_by_.end() && held->second.size() >= servers_.size()) return false;
    // A file that kept it as its own carried it; none of them met a later value under the id.
    if (std::none_of(carried->second.begin(), carried->second.end(),
                     [](const Carry& carry) { return carry.own; }) ||
        met_.contains(write)) {
      return false;
    }
    const Writer& by = writers_.at(write);
    std::vector<const Write*> other_file;
    for (const auto& [other, writer] : writers_) {
      if (other.item == write.item && other.field == write.field && other.actor == write.actor &&
          other.counter >= write.counter &&
          (writer.device != by.device || writer.life != by.life)) {
        other_file.push_back(&other);
      }
    }
    if (other_file.empty()) return false;
    return std::all_of(taken.begin(), taken.end(), [&](const Drop* each) {
      const Drop& drop = *each;
      if (drop.device == by.device && drop.life == by.life) return false;
      if (seen_of(drop.other, write.actor) < write.counter) return false;
      std::set<Write> under_the_id;
      for (const Write& own : drop.own_writes) {
        if (own.actor == write.actor) under_the_id.insert(own);
      }
      return std::any_of(other_file.begin(), other_file.end(), [&](const Write* other) {
        return before_parting(under_the_id, write, *other);
      });
    });
  }

  // The README's third case: another file wrote another value under the id at the value's
  // counter; no server held both; a third device (writing under another id) typed over the other
  // value; a device other than the third (one that wrote nothing of the field under the third
  // device's id: neither it nor a copy of it) joined the value with a
  // copy that had seen the third device's write, taking the value as written over; and the file
  // that wrote the value, every server it had holding the value, took it as written over too
  // (or went). `taken`: the exchanges that took it from both their files for good, each of
  // which must be the writing file's or such a device's, one of them such a device's.
  bool taken_for_the_other(const Write& write, const std::vector<const Drop*>& taken) const {
    const auto dropped = drops_.find(write);
    if (dropped == drops_.end()) return false;
    const Writer& by = writers_.at(write);
    const auto writers_own = [&](const Drop& drop) {
      return drop.device == by.device && drop.life == by.life;
    };
    // The writing file's own join: every server it had then held the value.
    for (const Drop& drop : dropped->second) {
      if (!writers_own(drop)) continue;
      if (!std::includes(drop.held.begin(), drop.held.end(), drop.configured.begin(),
                         drop.configured.end())) {
        return false;
      }
    }
    for (const auto& [other, writer] : writers_) {
      if (other.item != write.item || other.field != write.field || other.actor != write.actor ||
          other.counter != write.counter || other.value == write.value) {
        continue;
      }
      // No server held both values.
      const auto others_servers = ever_held_.find(other);
      const auto values_servers = ever_held_.find(write);
      if (others_servers != ever_held_.end() && values_servers != ever_held_.end() &&
          std::any_of(others_servers->second.begin(), others_servers->second.end(),
                      [&](std::size_t server) { return values_servers->second.contains(server); })) {
        continue;
      }
      for (const auto& [made, was] : replacements_) {
        if (was != other || made.actor == write.actor) continue;
        const auto carried_past = [&](const Drop* drop) {
          return !writers_own(*drop) && !drop->own_actors.contains(made.actor) &&
                 seen_of(drop->other, made.actor) >= made.counter;
        };
        if (std::any_of(taken.begin(), taken.end(), carried_past) &&
            std::all_of(taken.begin(), taken.end(), [&](const Drop* drop) {
              return writers_own(*drop) || carried_past(drop);
            })) {
          return true;
        }
      }
    }
    return false;
  }

  // The device's file goes (thrown away or restored over, `then` the writes it kept as its own):
  // each of them that no live file keeping it as its own holds any more went with it.
  void ending(const std::set<Write>& then) {
    const Unrandom unrandom;
    std::map<std::size_t, std::set<Write>> holds;
    for (const std::size_t at : live()) holds[at] = holding(documents(at));
    for (const Write& write : then) {
      bool kept_somewhere = false;
      for (const auto& [at, held] : holds) {
        kept_somewhere = kept_somewhere || (own_[at].contains(write) && held.contains(write));
      }
      if (kept_somewhere) {
        orphaned_.erase(write);
      } else {
        orphaned_.try_emplace(write, steps_.size());
      }
    }
  }

  // ---- Steps.

  // One write of the field.
  void write(std::size_t at, const std::string& id, const std::string& field,
             const std::string& text) {
    Device& device = devices_[at];
    auto before = device.database->get(id);
    ASSERT_TRUE(before.has_value() && before->has_value());
    auto edited = device.database->edit(id, {{field, text}});
    ASSERT_TRUE(edited.has_value()) << edited.error().message;
    wrote(at, **before, *edited, field);
  }

  // Types into a field of an item the device holds: several characters, each one write, or
  // sets a flag.
  void type(std::size_t at) {
    Database& database = open(at);
    auto loaded = database.load();
    ASSERT_TRUE(loaded.has_value());
    if (loaded->empty()) return create(at);
    auto item = loaded->begin();
    std::advance(item,
                 static_cast<long>(pick(std::min<std::size_t>(loaded->size(), narrow_ ? 2 : 4))));
    const std::string field = kFields[pick(5)];
    const std::string id = item->first;
    if (field != "title" && field != "body") {
      const std::string value = item->second.get(field) == "1" ? "0" : "1";
      log(fmt::format("d{} sets {} of {} to {}", at, field, id.substr(0, 4), value));
      write(at, id, field, value);
      return;
    }
    // Every typing adds a word of its own (its number and letters), so that no two writes give
    // one value.
    std::string text(item->second.get(field));
    if (text.size() > 24 || chance(3)) text.clear();
    text += fmt::format("{}{}:", text.empty() ? "" : " ", ++typings_);
    const std::size_t keys = 1 + pick(narrow_ ? 2 : 6);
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
    wrote(at, Document::make(made->id, model::Kind::task), *made, "title");
    log(fmt::format("d{} creates {}", at, made->id.substr(0, 4)));
  }

  // One exchange of the device with the server; with faults, the server may fail a random call
  // (before or after passing it on), the device may type meanwhile, and it may quit in the
  // middle (then none). `failing`: the number of a call the server fails without passing it on.
  std::optional<Outcome> exchange_with(std::size_t at, std::size_t number, bool faults,
                                       int failing = -1) {
    Device& device = devices_[at];
    Server& server = servers_[number];
    int fail_at = failing;
    testing::Fault fault = failing < 0 ? testing::Fault::none : testing::Fault::before;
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
        std::make_shared<vesk_sync_webdav::WebDavStore>(server.rig->client()), server.url,
        [this, fail_at, fault](const testing::StoreCall& call) {
          overlapped_calls_ += vesk_async::branch_running();
          return call.number == fail_at ? fault : testing::Fault::none;
        });
    Rig& rig = *server.rig;
    Later later = [clock = rig.clock](std::chrono::milliseconds delay,
                                      std::move_only_function<void()> job) {
      clock->schedule(delay, std::move(job));
    };
    require(at);
    const Exchanged before = [&] {
      const Unrandom unrandom;
      return Exchanged{documents(at), files(number), steps_.size()};
    }();
    std::optional<Outcome> out;
    auto handle = rig.executor.spawn([](vesk_async::Task<Outcome> inner,
                                        std::optional<Outcome>& slot) -> vesk_async::Task<void> {
      slot.emplace(co_await std::move(inner));
    }(exchange(store, device.database, nullptr, later, {}, overlap_from_), out));
    for (int step = 0; step < 400000 && !out; ++step) {
      rig.executor.run_until_idle();
      if (out) break;
      if (step == quit_at) {
        handle.abort();
        rig.executor.run_until_idle();
        log(fmt::format("d{} quits during its exchange with s{} at step {}", at, number, step));
        exchanged(at, number, before, false);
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
    exchanged(at, number, before, out && out->has_value());
    reached(number);
    return out;
  }

  // The device synchronises with one of its servers, or with each of them twice (a press of
  // Sync).
  void sync(std::size_t at, bool faults) {
    open(at);
    std::vector<std::size_t> mine;
    for (std::size_t server = 0; server < servers_.size(); ++server) {
      if (configured(at, servers_[server].url)) mine.push_back(server);
    }
    if (mine.empty()) return;
    std::vector<std::size_t> order;
    if (chance(narrow_ ? 2 : 3)) {
      order = {mine[pick(mine.size())]};
    } else {
      order = mine;
      if (mine.size() > 1) order.insert(order.end(), mine.begin(), mine.end());
    }
    log(fmt::format("d{} syncs with {} exchanges", at, order.size()));
    for (const std::size_t server : order) {
      if (!exchange_with(at, server, faults)) {
        quit_now(at);
        return;
      }
    }
  }

  void copy_files(const std::string& from, const std::string& to) {
    database::testing::copy_planner_file(folder_ / from, folder_ / to);
  }

  // A new device from the device's file: a copy (which opens under an id of its own) or a clone
  // (which says it lives where the original does, and opens under its id).
  void copy(std::size_t at, bool clone) {
    if (live().size() >= 5) return;
    if (devices_[at].database) open(at);
    const std::string file = fmt::format("d{}.sqlite", devices_.size());
    if (clone) {
      database::testing::clone_planner_file(folder_ / devices_[at].file, folder_ / file);
    } else {
      copy_files(devices_[at].file, file);
    }
    log(fmt::format("d{} is {} of d{}", devices_.size(), clone ? "a clone" : "a copy", at));
    devices_.push_back(Device{file, nullptr, 0, false});
    // What the file held is the new device's too: it may type over it.
    local_replacements_[devices_.size() - 1] = local_replacements_[at];
    own_[devices_.size() - 1] = own_[at];
    if (clone && narrow_) split(at, devices_.size() - 1);
  }

  // The clone keeps one of the servers its original has, and the original may give that one up.
  void split(std::size_t original, std::size_t clone) {
    auto servers = open(clone).servers();
    ASSERT_TRUE(servers.has_value());
    if (servers->size() < 2) return;
    const std::string kept = (*servers)[pick(servers->size())].url;
    for (const database::Server& server : *servers) {
      if (server.url != kept) {
        ASSERT_TRUE(open(clone).server(server.url, std::nullopt));
      }
    }
    std::string message = fmt::format("d{} keeps {} only", clone, kept);
    if (chance(2)) {
      ASSERT_TRUE(open(original).server(kept, std::nullopt));
      message += fmt::format(", which d{} removes", original);
    }
    log(message);
  }

  // A device of its own, from an empty database, connected to some servers.
  void join() {
    if (live().size() >= 5) return;
    const std::size_t at = devices_.size();
    devices_.push_back(Device{fmt::format("d{}.sqlite", at), nullptr, 0, false});
    Database& database = open(at);
    for (const Server& server : servers_) {
      if (chance(3)) continue;
      ASSERT_TRUE(database.server(server.url, "bo"));
    }
    log(fmt::format("d{} joins", at));
  }

  void connect(std::size_t at) {
    const Server& server = servers_[pick(servers_.size())];
    if (configured(at, server.url)) return;
    ASSERT_TRUE(open(at).server(server.url, "ann"));
    log(fmt::format("d{} connects {}", at, server.url));
  }

  void disconnect(std::size_t at) {
    auto servers = open(at).servers();
    ASSERT_TRUE(servers.has_value());
    if (servers->size() < 2) return;
    const std::string url = (*servers)[pick(servers->size())].url;
    ASSERT_TRUE(open(at).server(url, std::nullopt));
    log(fmt::format("d{} removes {}", at, url));
  }

  void backup(std::size_t at) {
    Backup made{fmt::format("b{}.sqlite", backups_.size()), at, chance(2)};
    copy_files(devices_[at].file, made.file);
    if (made.attributes) {
      database::testing::copy_stamp(folder_ / devices_[at].file, folder_ / made.file);
    }
    log(fmt::format("d{} is backed up as {}", at, made.file));
    backup_replacements_[made.file] = local_replacements_[at];
    backup_own_[made.file] = own_[at];
    backups_.push_back(std::move(made));
  }

  // The device quits, and an older backup of its file comes back in the file's place: copied
  // over it (a new id), with the attributes the backup kept, or with none (both keep the id).
  void restore(std::size_t at) {
    std::vector<const Backup*> mine;
    for (const Backup& each : backups_) {
      if (each.device == at) mine.push_back(&each);
    }
    if (mine.empty()) return;
    const Backup& chosen = *mine[pick(mine.size())];
    quit(at);
    Device& device = devices_[at];
    const std::set<Write> held = holding(documents(at));
    std::set<Write> then = own_[at];
    for (const char* suffix : {"-wal", "-shm"}) {
      std::filesystem::remove(folder_ / (device.file + suffix));
    }
    copy_files(chosen.file, device.file);
    const int how = static_cast<int>(pick(3));
    if (how == 1) {
      database::testing::copy_stamp(folder_ / chosen.file, folder_ / device.file);
    } else if (how == 2) {
      ::removexattr((folder_ / device.file).c_str(), "user.tarnwick.epoch");
    }
    lost_with(held, at, fmt::format("d{}, holding it, is restored from {}", at, chosen.file));
    local_replacements_[at] = backup_replacements_[chosen.file];
    own_[at] = backup_own_[chosen.file];
    then.insert(own_[at].begin(), own_[at].end());
    ending(then);
    ++device.life;
    log(fmt::format("d{} is restored from {}{}", at, chosen.file,
                    how == 0   ? ""
                    : how == 1 ? " with its attributes"
                               : " without attributes"));
  }

  // The device's file is thrown away.
  void throw_away(std::size_t at) {
    if (live().size() < 2) return;
    quit(at);
    const std::set<Write> held = holding(documents(at));
    Device& device = devices_[at];
    device.gone = true;
    for (const char* suffix : {"", "-wal", "-shm"}) {
      std::filesystem::remove(folder_ / (device.file + suffix));
    }
    lost_with(held, at, fmt::format("d{}, holding it, is thrown away", at));
    ending(std::exchange(own_[at], {}));
    log(fmt::format("d{} is thrown away", at));
  }

  // The server loses every item file, or its planner folder with them.
  void lose(std::size_t number) {
    const std::set<Write> held = holding(files(number));
    const bool folder = chance(2);
    servers_[number].rig->dav.remove_tree(folder ? "/dav/tarnwick-v1/" : "/dav/tarnwick-v1/0");
    if (!folder) {
      for (const char shard : std::string_view("123456789abcdef")) {
        servers_[number].rig->dav.remove_tree(fmt::format("/dav/tarnwick-v1/{}", shard));
      }
    }
    lost_with(held, std::nullopt, fmt::format("s{}, holding it, loses what it held", number));
    for (auto& [write, by] : held_by_) by.erase(number);
    log(fmt::format("s{} loses {}", number, folder ? "its planner folder" : "its items"));
  }

  void quit(std::size_t at) {
    if (!devices_[at].database) return;
    quit_now(at);
    log(fmt::format("d{} quits", at));
  }

  // The device's current values stay in its file when it quits.
  void quit_now(std::size_t at) {
    Device& device = devices_[at];
    require(at);
    EXPECT_EQ(device.database.use_count(), 1) << "the database is still in use";
    device.database.reset();
  }

  // What a round of exchanges may change: the devices' documents and the servers' writes.
  std::pair<std::vector<std::map<std::string, std::string>>, std::vector<std::size_t>> state() {
    std::vector<std::map<std::string, std::string>> held;
    for (const std::size_t at : live()) held.push_back(encoded(documents(at)));
    std::vector<std::size_t> writes;
    for (const Server& server : servers_) writes.push_back(server.rig->dav.count("PUT"));
    return {std::move(held), std::move(writes)};
  }

  int fatal_before_ = fatal_failures();
  std::mt19937_64 random_;
  std::filesystem::path folder_;
  bool narrow_ = false;
  std::size_t overlap_from_ = kOverlapFrom;
  std::size_t overlapped_calls_ = 0;
  std::deque<Server> servers_;
  std::vector<Device> devices_;
  std::vector<Backup> backups_;
  int typings_ = 0;
  std::vector<std::string> steps_;

  // Every write made, by whom, and the write each moved id stands for (item, field, id).
  std::map<Write, Writer> writers_;
  // Each write's file history of its field: the writes of the field its file kept as its own
  // when it made it.
  std::map<Write, std::set<Write>> history_;
  std::map<std::tuple<std::string, std::string, std::string>, Write> moved_;
  // (new write, a write the field showed when it was made): on every device that made it, and
  // on each device (and backup) as long as its file holds the new write.
  std::set<std::pair<Write, Write>> replacements_;
  std::map<std::size_t, std::set<std::pair<Write, Write>>> local_replacements_;
  std::map<std::string, std::set<std::pair<Write, Write>>> backup_replacements_;
  // Each write that was current on a device when it synchronised or quit (with the step).
  std::map<Write, std::size_t> required_;
  // Required writes gone with the last file or server that held them.
  std::set<Write> exempt_;
  // Every write a server's file has held, and which servers held it and have not lost what they
  // held since.
  std::set<Write> left_;
  std::map<Write, std::set<std::size_t>> held_by_;
  // The writes each device's file (and each backup) keeps as its own: made there, or in the file
  // it was copied, cloned or restored from.
  std::map<std::size_t, std::set<Write>> own_;
  std::map<std::string, std::set<Write>> backup_own_;
  // Writes whose files went (thrown away or restored over) with no live file keeping them as its
  // own holding them, with the step.
  std::map<Write, std::size_t> orphaned_;
  // Which device carried which write to which server, and which exchanges took it from both
  // files; every server that ever held it.
  std::map<Write, std::vector<Carry>> carried_;
  std::map<Write, std::vector<Drop>> drops_;
  std::map<Write, std::set<std::size_t>> ever_held_;
  // The world's events so far; per write, the files and servers that went holding it (with the
  // event), and what ended it: the exchange, file or server after which nothing held it.
  std::size_t event_ = 0;
  std::map<Write, std::vector<std::pair<std::size_t, std::string>>> removals_;
  std::map<Write, std::string> ended_;
  // Writes whose file, keeping them as its own, met another write under their id at their
  // counter or past it on a server, in an exchange that ran to its end or stored the item.
  std::set<Write> met_;
  // The losses excused, each with the README's item and the write's story.
  std::vector<std::string> excused_;
  std::vector<std::string> kept_alike_;
};

// The suite runs seeds 1 to 250 in blocks small enough to end well within a test's time limit on
// a loaded machine (blocks of 50 took 72 to 120 seconds beside twelve busy processes on six
// cores; blocks of 25, 18 to 47).
constexpr std::uint64_t kRunsPerBlock = 25;
constexpr int kBlocks = 10;

// The runs of one block of seeds, with the shards' items sent two at a time from `overlap_from`
// items on; `filter` names the test for a failing seed's message. Gives how many store calls
// were made while two items were on their way.
std::size_t play_block(int block, std::size_t overlap_from, std::string_view filter) {
  const std::uint64_t runs = setting("TARNWICK_CONVERGENCE_RUNS", kRunsPerBlock);
  const std::uint64_t first =
      setting("TARNWICK_CONVERGENCE_SEED", 1) + static_cast<std::uint64_t>(block) * runs;
  std::size_t overlapped = 0;
  std::size_t excused = 0;
  std::size_t went = 0;
  std::size_t failed = 0;
  // A block reports every failing seed, not only its first.
  const bool every = setting("TARNWICK_CONVERGENCE_EVERY", 0) != 0;
  for (std::uint64_t seed = first; seed < first + runs; ++seed) {
    database::testing::TempDir folder;
    World world(seed, folder / ".", overlap_from);
    const int failures_before = ::testing::UnitTest::GetInstance()->current_test_info()
                                    ->result()
                                    ->total_part_count();
    world.play(world.narrow() ? 80 : 50);
    if (!world.stopped()) world.settle();
    if (!world.stopped()) world.check();
    overlapped += world.overlapped_calls();
    const bool this_failed = ::testing::UnitTest::GetInstance()
                                 ->current_test_info()
                                 ->result()
                                 ->total_part_count() != failures_before;
    for (const std::string& loss : world.excused()) {
      std::printf("seed %ju excuses: %s\n", static_cast<std::uintmax_t>(seed), loss.c_str());
    }
    for (const std::string& alike : world.kept_alike()) {
      std::printf("seed %ju keeps by a write of its value: %s\n",
                  static_cast<std::uintmax_t>(seed), alike.c_str());
    }
    went += world.excused().size() - world.untellable().size();
    excused += world.untellable().size();
    // The steps of a run that lost anything are printed with it.
    if (!world.excused().empty() || !world.kept_alike().empty() || this_failed ||
        setting("TARNWICK_CONVERGENCE_STEPS", 0) != 0) {
      std::string steps;
      for (const std::string& step : world.steps()) steps += step + "\n";
      if (this_failed) {
        ++failed;
        ADD_FAILURE() << "TARNWICK_CONVERGENCE_SEED=" << seed
                      << " TARNWICK_CONVERGENCE_RUNS=1 fails (--gtest_filter=" << filter
                      << "); its steps:\n"
                      << steps;
        if (!every) return overlapped;
      } else {
        std::printf("seed %ju steps:\n%s", static_cast<std::uintmax_t>(seed), steps.c_str());
      }
    }
  }
  ::testing::Test::RecordProperty("excused_losses", static_cast<int>(excused));
  if (went > 0) std::printf("losses of edits only a file or server that went held: %zu\n", went);
  if (excused > 0) std::printf("losses no device can tell: %zu\n", excused);
  if (failed > 0) std::printf("failing seeds: %zu\n", failed);
  return overlapped;
}

class Convergence : public ::testing::TestWithParam<int> {};

TEST_P(Convergence, DevicesCopiedRestoredAndThrownAwayAtRandomKeepEveryValue) {
  const std::size_t overlapped = play_block(GetParam(), kOverlapFrom, "Seeds/Convergence.*/0");
  // Only a shard with many items to send in one exchange has two on their way; worlds seldom do.
  if (overlapped > 0) {
    std::printf("store calls made with two items on their way: %zu\n", overlapped);
  }
}

INSTANTIATE_TEST_SUITE_P(Seeds, Convergence, ::testing::Range(0, kBlocks));

// The same worlds with every shard's items two at a time, however few (their stories differ
// from the worlds above from the first shard with two items to send on).
constexpr int kTwoAtATimeBlocks = 2;

class ConvergenceTwoAtATime : public ::testing::TestWithParam<int> {};

TEST_P(ConvergenceTwoAtATime, DevicesCopiedRestoredAndThrownAwayAtRandomKeepEveryValue) {
  const std::size_t overlapped =
      play_block(GetParam(), 1, "Seeds/ConvergenceTwoAtATime.*/0");
  std::printf("store calls made with two items on their way: %zu\n", overlapped);
  if (!::testing::Test::HasFailure()) {
    EXPECT_GT(overlapped, 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(Seeds, ConvergenceTwoAtATime, ::testing::Range(0, kTwoAtATimeBlocks));

// The failures a statement reports, caught instead of failing the test.
template <typename Statement>
std::vector<std::string> failures_of(Statement&& statement) {
  ::testing::TestPartResultArray results;
  {
    const ::testing::ScopedFakeTestPartResultReporter reporter(
        ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
    statement();
  }
  std::vector<std::string> out;
  for (int n = 0; n < results.size(); ++n) out.emplace_back(results.GetTestPartResult(n).message());
  return out;
}

// The failures of settling the world and checking it.
std::vector<std::string> settled_failures(World& world) {
  return failures_of([&] {
    world.settle();
    world.check();
  });
}

// The world's first device makes an item and syncs it with both servers, then is cloned: gives
// the item's id and the clone.
std::pair<std::string, std::size_t> synced_and_cloned(World& world) {
  std::string id = world.make(0);
  world.exchange_once(0, 0);
  world.exchange_once(0, 1);
  return {std::move(id), world.copy_of(0, true)};
}

// The world settles and is checked, and the check fails on the loss of `lost`, with a failure
// that says `named`, instead of excusing it.
void expect_loss_fails(World& world, const Write& lost, std::string_view named,
                       std::string_view context) {
  const auto failures = settled_failures(world);
  ASSERT_FALSE(failures.empty()) << context << "the loss of " << describe(lost) << " was excused";
  EXPECT_TRUE(std::any_of(failures.begin(), failures.end(), [&](const std::string& failure) {
    return failure.find(named) != std::string::npos;
  })) << context << failures.front();
  for (const std::string& loss : world.excused()) {
    EXPECT_EQ(loss.find(describe(lost)), std::string::npos) << context << loss;
  }
}

// A value a peer wrote over on the servers without any device showing it is a loss outside
// every case the README names: the check fails, naming the lost write.
TEST(ConvergenceOracle, ALossOutsideTheNamedCasesFails) {
  // (In the worlds of seeds 2 and 6, since the shard folders carry write marks, the overwritten
  // value is not lost: a device still holding it brings it back.)
  for (const std::uint64_t seed : {1u, 3u, 4u}) {
    database::testing::TempDir folder;
    World world(seed, folder / ".");
    const auto played = failures_of([&] {
      world.play(30);
      world.settle();
      world.check();
    });
    ASSERT_TRUE(played.empty()) << "seed " << seed << ": " << played.front();
    const std::optional<Write> over = world.overwrite_unseen("title", "from a faulty peer");
    ASSERT_TRUE(over.has_value()) << "seed " << seed;
    expect_loss_fails(world, *over, "lost title", fmt::format("seed {}: ", seed));
  }
}

// Clones with two servers: one clone's value reaches one server and the clone is thrown away;
// the other types twice and syncs that server itself. It keeps the value beside its own; had it
// dropped it, no third device took part, and the check fails for that value instead of excusing
// it as a value whose file went.
TEST(ConvergenceOracle, AValueTheOtherCloneDroppedBeforeAnyThirdDeviceMetItFails) {
  for (const bool dropped : {false, true}) {
    database::testing::TempDir folder;
    World world(1, folder / ".");
    const auto [id, clone] = synced_and_cloned(world);
    const Write value = world.put(0, id, "title", "x");
    world.exchange_once(0, 0);
    world.discard(0);
    world.put(clone, id, "title", "y");
    const Write other = world.put(clone, id, "title", "yz");
    ASSERT_EQ(other.actor, value.actor) << "the clone writes under the id it shares";
    ASSERT_GT(other.counter, value.counter);
    world.exchange_once(clone, 0);
    if (!dropped) {
      const auto failures = settled_failures(world);
      EXPECT_TRUE(failures.empty()) << failures.front();
      continue;
    }
    world.drop_on_servers(value);
    expect_loss_fails(world, value, "lost title \"x\"", "");
  }
}

// The value a planted merge fault drops from its field in every merge while the fault is on.
std::optional<Write> merge_drops;

void drop_in_merge(Document& joined) {
  if (!merge_drops || joined.id != merge_drops->item) return;
  const auto reg = joined.fields.find(merge_drops->field);
  if (reg == joined.fields.end()) return;
  std::vector<std::string> dropped;
  for (const auto& [actor, value] : reg->second.tips) {
    if (value == merge_drops->value) dropped.emplace_back(actor.view());
  }
  for (const std::string& actor : dropped) {
    if (reg->second.tips.size() > 1) reg->second.tips.erase(reg->second.tips.find(actor));
  }
}

// Clones: one clone's value reaches a server; the other clone, which typed past it under the id
// they share, syncs that server; then the first clone is thrown away. The other clone keeps the
// value beside its own, and nothing is lost. Had its merge in that exchange dropped the value (a
// fault planted for that exchange alone), the exchange that took it was the other clone's, no
// third device's, before the file holding it went: the check fails for that value instead of
// excusing it as an edit only a file that went held.
TEST(ConvergenceOracle, AValueTheOtherCloneDroppedBeforeItsFileWentFails) {
  for (const bool faulty : {false, true}) {
    database::testing::TempDir folder;
    World world(1, folder / ".");
    const auto [id, clone] = synced_and_cloned(world);
    const Write value = world.put(clone, id, "title", "x");
    world.exchange_once(clone, 0);
    world.put(0, id, "title", "y");
    const Write past = world.put(0, id, "title", "yz");
    ASSERT_EQ(past.actor, value.actor) << "the clones write under the id they share";
    ASSERT_GT(past.counter, value.counter);
    if (faulty) {
      merge_drops = value;
      model::join_fault_for_tests = drop_in_merge;
    }
    world.exchange_once(0, 0);
    model::join_fault_for_tests = nullptr;
    merge_drops.reset();
    world.discard(clone);
    if (!faulty) {
      const auto failures = settled_failures(world);
      EXPECT_TRUE(failures.empty()) << failures.front();
      EXPECT_TRUE(world.excused().empty()) << world.excused().front();
      continue;
    }
    expect_loss_fails(world, value, "lost title \"x\"", "");
  }
}

// Clones with two servers: one clone's value reaches one server; the other clone types past it
// under the id they share and syncs the other server; the first clone's exchange with that
// server fails at its first call, reading nothing, and the clone is thrown away; a device of its
// own brings the later value to the first and takes it as written over. The cut exchange met
// nothing, so the loss is one whose file went before it met the other file's. Had the exchange
// run to its end, the clone would have kept its value beside the other, and nothing is lost.
TEST(ConvergenceOracle, AnExchangeCutShortBeforeReadingTheItemMeetsNoLaterWrite) {
  for (const bool cut : {false, true}) {
    database::testing::TempDir folder;
    World world(1, folder / ".");
    const auto [id, clone] = synced_and_cloned(world);
    const Write value = world.put(0, id, "title", "x");
    world.exchange_once(0, 0);
    world.put(clone, id, "title", "y");
    const Write other = world.put(clone, id, "title", "yz");
    ASSERT_EQ(other.actor, value.actor) << "the clone writes under the id it shares";
    ASSERT_GT(other.counter, value.counter);
    world.exchange_once(clone, 1);
    if (cut) {
      world.exchange_cut(0, 1);
    } else {
      world.exchange_once(0, 1);
    }
    world.discard(0);
    const std::size_t third = world.newcomer();
    world.exchange_once(third, 1);
    world.exchange_once(third, 0);
    const auto failures = settled_failures(world);
    EXPECT_TRUE(failures.empty()) << (cut ? "cut: " : "whole: ") << failures.front();
    const std::vector<std::string> untellable = world.untellable();
    if (!cut) {
      EXPECT_TRUE(untellable.empty()) << untellable.front();
      continue;
    }
    ASSERT_EQ(untellable.size(), 1u);
    EXPECT_TRUE(untellable.front().starts_with(World::kFileWent)) << untellable.front();
    EXPECT_NE(untellable.front().find(describe(value)), std::string::npos) << untellable.front();
  }
}

// A file with two servers and a clone of it, the original then giving up the second server: each
// writes the title once, so that both values stand at one counter of the id they share, the
// original's value on the first server and the clone's on the second, and no server holds both; the
// clone is thrown away. A device of its own takes the second value from the second server and types
// over it. Then a device that wrote nothing of the title under that device's id brings the typed
// value together with the first, and takes the first as typed over, and so does the original, whose
// one server held it: the value is lost, which the check excuses as taken for the other file's.
// When the typing device brings them together itself, it knows it typed over the second value, so
// it keeps the first, and nothing is lost.
TEST(ConvergenceOracle, AValueTakenForTheOtherFilesWhichAThirdDeviceTypedOverIsExcusedByItsName) {
  for (const bool by_another : {true, false}) {
    const char* const variant =
        by_another ? "another device brings them: " : "the typist brings them: ";
    database::testing::TempDir folder;
    World world(1, folder / ".");
    const auto [id, clone] = synced_and_cloned(world);
    world.remove_server(0, 1);
    const Write value = world.put(0, id, "title", "a");
    world.exchange_once(0, 0);
    const Write other = world.put(clone, id, "title", "b");
    ASSERT_EQ(other.actor, value.actor) << "the clone writes under the id it shares";
    ASSERT_EQ(other.counter, value.counter) << "the two values stand at one counter";
    world.exchange_once(clone, 1);
    world.discard(clone);
    const std::size_t typist = world.newcomer();
    world.exchange_once(typist, 1);
    const Write typed = world.put(typist, id, "title", "c");
    ASSERT_NE(typed.actor, value.actor);
    world.exchange_once(typist, 1);
    if (by_another) {
      const std::size_t bringer = world.newcomer();
      world.exchange_once(bringer, 1);
      world.exchange_once(bringer, 0);
    } else {
      world.exchange_once(typist, 0);
    }
    // The original meets the typed value while its one server is known to hold its own.
    world.exchange_once(0, 0);
    const auto failures = settled_failures(world);
    EXPECT_TRUE(failures.empty()) << variant << failures.front();
    const std::vector<std::string> untellable = world.untellable();
    if (!by_another) {
      EXPECT_TRUE(untellable.empty()) << variant << untellable.front();
      continue;
    }
    ASSERT_FALSE(untellable.empty()) << variant << "no loss excused of " << describe(value);
    bool named = false;
    for (const std::string& loss : untellable) {
      EXPECT_TRUE(loss.starts_with(World::kTakenForTheOther)) << loss;
      named = named || loss.find(describe(value)) != std::string::npos;
    }
    EXPECT_TRUE(named) << untellable.front();
  }
}

// A flag value lost while a write of the same value by another device was typed over there:
// that write was not made over the lost one, so it does not stand for it, and the check fails.
TEST(ConvergenceOracle, AFlagValueLostBesideAnotherDevicesReplacedWriteOfItFails) {
  for (const bool dropped : {false, true}) {
    database::testing::TempDir folder;
    World world(1, folder / ".");
    const std::string id = world.make(0);
    world.exchange_once(0, 0);
    world.exchange_once(0, 1);
    const std::size_t copy = world.copy_of(0, false);
    const Write set = world.put(0, id, "star", "1");
    world.put(copy, id, "star", "1");
    world.put(copy, id, "star", "0");
    for (const std::size_t at : {std::size_t{0}, copy}) {
      world.exchange_once(at, 0);
      world.exchange_once(at, 1);
    }
    if (dropped) world.drop_on_servers(set);
    const auto failures = settled_failures(world);
    if (!dropped) {
      EXPECT_TRUE(failures.empty()) << failures.front();
      continue;
    }
    ASSERT_FALSE(failures.empty()) << "the loss of " << describe(set) << " was excused";
    EXPECT_NE(failures.front().find("lost star \"1\""), std::string::npos) << failures.front();
  }
}

// The README lists what can be lost by the very names the check excuses losses by, and no more.
TEST(ConvergenceOracle, TheReadmeListsWhatCanBeLostByTheNamesTheCheckExcusesBy) {
  const std::filesystem::path readme =
      std::filesystem::path(__FILE__).parent_path() / ".." / ".." / ".." / "README.md";
  const std::string text = database::testing::read_bytes(readme);
  ASSERT_FALSE(text.empty()) << readme;
  const std::size_t list = text.find("- Nothing is lost but in three cases");
  ASSERT_NE(list, std::string::npos);
  std::vector<std::string> named;
  for (std::size_t at = text.find("\n  - **", list); at != std::string::npos;
       at = text.find("\n  - **", at + 1)) {
    const std::size_t start = at + 7;
    named.push_back(text.substr(start, text.find("**", start) - start));
  }
  EXPECT_EQ(named, (std::vector<std::string>{std::string(World::kNeverLeft),
                                             std::string(World::kFileWent),
                                             std::string(World::kTakenForTheOther)}));
}

// Plays the seed's world to its end and checks what it kept; gives the losses it excused that no
// device can tell.
std::vector<std::string> play_and_check(std::uint64_t seed) {
  database::testing::TempDir folder;
  World world(seed, folder / ".");
  world.play(world.narrow() ? 80 : 50);
  world.settle();
  world.check();
  return world.untellable();
}

// Seeds whose worlds play a loss the README names: the check excuses each by that name, and
// nothing else fails. 201999: clones write one title, the one whose value reached one server is
// thrown away, and a third device carries the other's later value past it. 239 (a narrow world)
// and 1249: a device's value reaches a server, its file is put back from a backup, and the file
// put back, meeting on another server a later write under the id it left, takes that value as
// written over. (The stories of 31567 and 212091, which lost a value so, now keep it: the write
// marks of the shard folders tell the devices there that the server went back.) 514375 (narrow):
// a file types a body value while it syncs, the exchange brings it to one server, and the file
// types over it before the exchange ends; that file is put back from a backup made before it had
// the id, while a clone of a clone of it, on other servers, typed past the value under the id
// they share; a plain copy of the file put back, and then the file itself, bring the value
// together with the clone's later one and take it as written over.
TEST(ConvergenceOracle, NamedLossesAreExcusedByTheirNames) {
  const std::pair<std::uint64_t, std::string_view> seeds[] = {
      {201999, World::kFileWent},
      {239, World::kFileWent},
      {1249, World::kFileWent},
      {514375, World::kFileWent},
  };
  for (const auto& [seed, name] : seeds) {
    const std::vector<std::string> untellable = play_and_check(seed);
    ASSERT_FALSE(::testing::Test::HasFailure()) << "seed " << seed;
    ASSERT_FALSE(untellable.empty()) << "seed " << seed;
    for (const std::string& loss : untellable) {
      EXPECT_TRUE(loss.starts_with(name)) << "seed " << seed << ": " << loss;
    }
  }
}

// Worlds that once lost a value none of the named cases excuses. 5171 (narrow): a file restored
// from its backup as a plain copy met its own value under its former id gone past by a clone
// that never saw it, in the exchange that showed, in another item, two values of that id moved
// to ids of their own; it took the id for its original's alone and the value as typed over.
// 17863 (narrow): a file restored from a backup made before two clones parted met both clones'
// values under the id they share and took one as written over; it wrote nothing of the field
// under the id since they parted, so it is a third device to them.
// 9749: d0 and its clone d1 write trash "1" alike under their shared id, d0's not held by every
// server; d0 restored from its backup as a plain copy (the id now a former one) meets d1's write
// past it holding the same value and took its own as written over.
// 517783 (narrow): a clone of a clone of d0, under the id they share, sets trash "1" and syncs,
// the exchange failing before it sends anything; it sets "0" over it and "1" again, and that last
// write, gone, is kept by d0's later "1" past it: the first "1" is typed over on the clone itself.
TEST(ConvergenceSeeds, WorldsThatOnceLostAValueADeviceCouldTellLoseNoneUnnamed) {
  for (const std::uint64_t seed : {5171u, 17863u, 9749u, 517783u}) {
    play_and_check(seed);
    ASSERT_FALSE(::testing::Test::HasFailure()) << "seed " << seed;
  }
}

}  // namespace
}  // namespace veskapp::sync::convergence
