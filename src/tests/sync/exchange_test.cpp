// The exchange of the planner's folder with a simulated WebDAV server: the layout and the quiet
// pass, two devices converging, concurrent writers, scripted server failures and their classes,
// files that fail verification, edits made while the exchange waits on the network, devices
// writing under one actor id (a copied or restored planner file), a server whose tags settle
// after a write, items committed while the next item's answer is held, an item others keep
// writing while it is read, and the account helpers (keychain key, store, failure texts).
#include <veskapp/accounts/sync.hpp>
#include <veskapp/database.hpp>
#include <veskapp/model/document.hpp>
#include <veskapp/sync/exchange.hpp>

#include "../../../vesk-webdav/tests/fake_dav.hpp"
#include "../database/database_support.hpp"
#include "holding_store.hpp"

#include <veskapp/res/catalog.hpp>

#include <vesk_async/oneshot.hpp>
#include <vesk_localization/localization.hpp>
#include <vesk_localization_ui/install.hpp>
#include <vesk_localization_ui/localized_text.hpp>
#include <vesk_persistence/sqlite_driver.hpp>
#include <vesk_reactive/testing/fresh_thread.hpp>
#include <vesk_sync_webdav/webdav_store.hpp>

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace veskapp::sync {
namespace {

using namespace std::chrono_literals;
using database::Database;
using model::Document;
using model::Kind;
using vesk_part_http::HttpError;
using vesk_sync::store::StoreError;
using vesk_sync::store::StoreErrorKind;
using vesk_webdav::testing::Call;
using vesk_webdav::testing::Reply;
using vesk_webdav::testing::Rig;
using Scripted = std::optional<std::expected<Reply, HttpError>>;

constexpr std::string_view kServer = "https://dav.test/dav/";

// An item id in the shard: the shard digit and 31 digits of n.
std::string id_in(char shard, unsigned n) {
  return fmt::format("{}{:031x}", shard, n);
}

std::string file_of(std::string_view id) {
  return fmt::format("/dav/tarnwick-v1/{}/{}.json", id.front(), id);
}

std::string text(const std::optional<vesk_part_http::Bytes>& bytes) {
  return bytes ? std::string(bytes->begin(), bytes->end()) : std::string("<absent>");
}

// Every stored document's JSON by id.
std::map<std::string, std::string> documents(const Database& database) {
  std::map<std::string, std::string> out;
  auto loaded = database.load();
  EXPECT_TRUE(loaded.has_value());
  if (!loaded) return out;
  for (const auto& [id, document] : *loaded) out[id] = document.encode().value_or("<invalid>");
  return out;
}

class Exchange : public ::testing::Test {
 public:
  std::shared_ptr<Database> device() {
    auto database = Database::open(vesk_persistence::Sqlite{});
    EXPECT_TRUE(database.has_value()) << (database ? "" : database.error().message);
    return std::make_shared<Database>(std::move(*database));
  }

  // A local item with the given id, written by the device itself.
  void seed(const Database& database, const std::string& id, std::string title) {
    Document document = Document::make(id, Kind::task);
    ASSERT_FALSE(document.set(database.actor(), "title", std::move(title)));
    ASSERT_TRUE(database.import(document, "https://seed.test/", "\"seed\"").has_value());
  }

  vesk_async::Task<Outcome> start(const std::shared_ptr<Database>& database) {
    return exchange(
        std::make_shared<vesk_sync_webdav::WebDavStore>(rig.client()), database,
        [this](Document document) { accepted.push_back(document.id); }, later(), {},
        overlap_from);
  }

  // The exchange's timer on the simulated clock.
  Later later() {
    return
        [clock = rig.clock](std::chrono::milliseconds delay, std::move_only_function<void()> job) {
          clock->schedule(delay, std::move(job));
        };
  }

  Outcome sync(const std::shared_ptr<Database>& database) { return rig.run(start(database)); }

  // Runs the exchange, calling `between` on this thread after every step while it waits.
  Outcome sync_with(const std::shared_ptr<Database>& database, std::function<void()> between) {
    std::optional<Outcome> out;
    rig.executor.spawn([](vesk_async::Task<Outcome> inner,
                          std::optional<Outcome>& slot) -> vesk_async::Task<void> {
      slot.emplace(co_await std::move(inner));
    }(start(database), out));
    for (int step = 0; step < 400000 && !out; ++step) {
      rig.executor.run_until_idle();
      if (out) break;
      between();
      rig.clock->advance(1ms);
    }
    EXPECT_TRUE(out.has_value());
    return out.value_or(Outcome{});
  }

  // `count` local items of the device in the shard, each titled with its number.
  std::vector<std::string> seed_shard(const Database& database, char shard, unsigned count) {
    std::vector<std::string> ids;
    for (unsigned n = 1; n <= count; ++n) {
      ids.push_back(id_in(shard, n));
      seed(database, ids.back(), fmt::format("item {}", n));
    }
    return ids;
  }

  // Every item is on the server as the device stores it, with its receipt.
  void expect_sent(const Database& database, const std::vector<std::string>& ids) {
    auto index = database.index(kServer);
    ASSERT_TRUE(index.has_value());
    for (const std::string& id : ids) {
      const auto stored = database.get(id);
      ASSERT_TRUE(stored && *stored) << id;
      EXPECT_EQ(text(rig.dav.content(file_of(id))), *(*stored)->encode()) << id;
      EXPECT_TRUE(index->at(id).has_value()) << id;
    }
  }

  // The PUTs of item files so far (not of shard folders' markers).
  std::size_t item_writes() const {
    std::size_t out = 0;
    for (const Call& call : rig.dav.calls()) out += call.method == "PUT" && call.url.ends_with(".json");
    return out;
  }

  std::map<std::string, std::size_t> counts() const {
    std::map<std::string, std::size_t> out;
    for (const Call& call : rig.dav.calls()) ++out[call.method];
    return out;
  }

  Rig rig;
  std::vector<std::string> accepted;
  // From how many items a shard has two of them on their way at a time.
  std::size_t overlap_from = kOverlapFrom;
};

// The exchange's behaviours hold whether a shard's items go one after another or two at a time.
class Exchanges : public Exchange, public ::testing::WithParamInterface<std::size_t> {
 public:
  Exchanges() { overlap_from = GetParam(); }
};

INSTANTIATE_TEST_SUITE_P(Items, Exchanges, ::testing::Values(kOverlapFrom, std::size_t{1}),
                         [](const ::testing::TestParamInfo<std::size_t>& info) {
                           return std::string(info.param == 1 ? "TwoAtATime" : "OneAtATime");
                         });

TEST(Failure, ClassOfEveryStoreErrorKind) {
  const std::pair<StoreErrorKind, std::uint8_t> cases[] = {
      {StoreErrorKind::unauthorized, 2},
      {StoreErrorKind::forbidden, 2},
      {StoreErrorKind::insufficient_storage, 4},
      {StoreErrorKind::unavailable, 3},
      {StoreErrorKind::limit, 5},
      {StoreErrorKind::invalid, 1},
      {StoreErrorKind::incomplete_listing, 5},
      {StoreErrorKind::not_found, 5},
      {StoreErrorKind::protocol, 5},
      {StoreErrorKind::other, 5},
  };
  for (const auto& [kind, value] : cases) {
    StoreError error = StoreError::of(kind);
    error.retry_after = 3s;
    EXPECT_EQ(Failure::from(error).value, value) << vesk_sync::store::key(kind);
  }
}

TEST(Failure, AServerAskingOnlyForAnotherSignInIsNotARefusedPassword) {
  using vesk_webdav::Error;
  const auto refusal = [](bool foreign) {
    return vesk_sync_webdav::convert(
        Error(Error::Status{401, std::nullopt, vesk_webdav::WriteOutcome::NotSent, foreign}));
  };
  EXPECT_EQ(Failure::from(refusal(true)).value, Failure::sign_in);
  EXPECT_EQ(Failure::from(refusal(false)).value, Failure::access);
  // Without the client's own error (another store) a 401 stays a refusal.
  EXPECT_EQ(Failure::from(StoreError::of(StoreErrorKind::unauthorized)).value, Failure::access);
}

TEST_P(Exchanges, FirstUploadLaysOutShardsAndAQuietPassOnlyLists) {
  auto a = device();
  std::vector<std::string> ids;
  for (char shard : std::string_view("0123456789abcdef")) {
    ids.push_back(id_in(shard, 1));
    seed(*a, ids.back(), std::string("item ") + shard);
  }
  ids.push_back(id_in('7', 2));
  seed(*a, ids.back(), "second in 7");

  ASSERT_TRUE(sync(a).has_value());
  for (const std::string& id : ids) {
    const auto local = a->get(id);
    ASSERT_TRUE(local && *local);
    EXPECT_EQ(text(rig.dav.content(file_of(id))), *(*local)->encode()) << id;
  }
  // Every file was written as new (If-None-Match "*"), and each got a receipt; each shard folder
  // got one marker, "folder-" and 32 hexadecimal digits, and, after its items, a write mark of
  // one line.
  std::map<char, int> markers;
  std::map<char, int> marks;
  for (const Call& call : rig.dav.calls()) {
    if (call.method != "PUT") continue;
    EXPECT_EQ(call.header("if-none-match"), "*") << call.url;
    const std::string name = call.url.substr(call.url.rfind('/') + 1);
    const char shard = call.url[call.url.rfind('/') - 1];
    if (name.starts_with(kMarkerPrefix)) {
      EXPECT_EQ(name.size(), kMarkerPrefix.size() + 32) << name;
      ++markers[shard];
    } else if (name == kWriteMark) {
      const std::string mark(call.body.begin(), call.body.end());
      EXPECT_EQ(mark.size(), 35u) << mark;
      EXPECT_TRUE(mark.starts_with("1 ") && mark.ends_with("\n")) << mark;
      ++marks[shard];
    } else {
      EXPECT_TRUE(name.ends_with(".json")) << call.url;
      EXPECT_FALSE(marks.contains(shard)) << "an item written after its shard's mark: " << name;
    }
  }
  EXPECT_EQ(markers.size(), 16u);
  for (const auto& [shard, count] : markers) EXPECT_EQ(count, 1) << shard;
  EXPECT_EQ(marks.size(), 16u);
  for (const auto& [shard, count] : marks) EXPECT_EQ(count, 1) << shard;
  auto index = a->index(kServer);
  ASSERT_TRUE(index.has_value());
  for (const std::string& id : ids) {
    ASSERT_TRUE(index->at(id).has_value()) << id;
    EXPECT_EQ(*index->at(id), rig.dav.tag_of(file_of(id)));
  }
  EXPECT_EQ(accepted.size(), ids.size());

  const auto before = counts();
  ASSERT_TRUE(sync(a).has_value());
  auto after = counts();
  EXPECT_EQ(after["PROPFIND"] - before.at("PROPFIND"), 17u);
  for (const char* method : {"GET", "PUT", "MKCOL", "DELETE", "MOVE"}) {
    EXPECT_EQ(after[method], before.contains(method) ? before.at(method) : 0u) << method;
  }

  // A second device holding nothing downloads everything once, and then only lists too.
  auto b = device();
  ASSERT_TRUE(sync(b).has_value());
  EXPECT_EQ(documents(*b), documents(*a));
  EXPECT_EQ(counts()["PUT"], after["PUT"]);
  const auto quiet = counts();
  ASSERT_TRUE(sync(b).has_value());
  EXPECT_EQ(counts()["PROPFIND"] - quiet.at("PROPFIND"), 17u);
  EXPECT_EQ(counts()["GET"], quiet.at("GET"));
}

// Items on their way two at a time ask the HTTP transport to drive their requests off the
// exchange's thread, where either would hold up the other; items sent one after the other, and
// the exchange's requests before and after a shard's items, are left to run where they start.
TEST_P(Exchanges, OnlyTheRequestsOfItemsSideBySideAreHandedOff) {
  auto a = device();
  seed_shard(*a, 'a', 4);
  ASSERT_TRUE(sync(a).has_value());
  std::size_t item_calls = 0;
  std::size_t handed_off = 0;
  for (const Call& call : rig.dav.calls()) {
    if (call.url.ends_with(".json")) {
      ++item_calls;
      handed_off += call.hand_off;
    } else {
      EXPECT_FALSE(call.hand_off) << call.method << " " << call.url;
    }
  }
  ASSERT_GT(item_calls, 0u);
  EXPECT_EQ(handed_off, overlap_from == 1 ? item_calls : 0u);
}

TEST_P(Exchanges, ManyItemsArriveInSeveralGroupsAndAllKeepReceipts) {
  auto a = device();
  const std::string_view digits = "0123456789abcdef";
  for (unsigned n = 0; n < 600; ++n) seed(*a, id_in(digits[n % 16], n), fmt::format("item {}", n));
  ASSERT_TRUE(sync(a).has_value());
  auto b = device();
  accepted.clear();
  ASSERT_TRUE(sync(b).has_value());
  EXPECT_EQ(accepted.size(), 600u);
  EXPECT_EQ(documents(*b), documents(*a));
  auto index = b->index(kServer);
  ASSERT_TRUE(index.has_value());
  EXPECT_EQ(index->size(), 600u);
  for (const auto& [id, validator] : *index) {
    ASSERT_TRUE(validator.has_value()) << id;
    EXPECT_EQ(*validator, rig.dav.tag_of(file_of(id)));
  }
}

TEST_P(Exchanges, FewShardsListOnlyTheShardFoldersThatExist) {
  auto a = device();
  seed(*a, id_in('3', 1), "one");
  seed(*a, id_in('c', 1), "two");
  ASSERT_TRUE(sync(a).has_value());
  EXPECT_TRUE(rig.dav.exists("/dav/tarnwick-v1/3/"));
  EXPECT_FALSE(rig.dav.exists("/dav/tarnwick-v1/4/"));
  const auto before = counts();
  ASSERT_TRUE(sync(a).has_value());
  EXPECT_EQ(counts()["PROPFIND"] - before.at("PROPFIND"), 3u);
  EXPECT_EQ(counts()["MKCOL"], before.at("MKCOL"));
}

TEST_P(Exchanges, TwoDevicesConvergeAndConcurrentEditsKeepBothValues) {
  auto a = device();
  auto b = device();
  seed(*a, id_in('1', 1), "from a");
  ASSERT_TRUE(sync(a).has_value());
  ASSERT_TRUE(sync(b).has_value());
  auto created = b->create(Kind::note, {{"title", "from b"}});
  ASSERT_TRUE(created.has_value());

  // Both write the same field of the same item before either syncs.
  ASSERT_TRUE(a->edit(id_in('1', 1), {{"title", "a's title"}}).has_value());
  ASSERT_TRUE(b->edit(id_in('1', 1), {{"title", "b's title"}}).has_value());
  ASSERT_TRUE(sync(a).has_value());
  ASSERT_TRUE(sync(b).has_value());
  ASSERT_TRUE(sync(a).has_value());

  EXPECT_EQ(documents(*a), documents(*b));
  EXPECT_EQ(documents(*a).size(), 2u);
  const auto shared = a->get(id_in('1', 1));
  ASSERT_TRUE(shared && *shared);
  EXPECT_EQ((*shared)->alternatives("title"), (std::vector<std::string>{"a's title", "b's title"}));
  EXPECT_EQ(text(rig.dav.content(file_of(id_in('1', 1)))), *(*shared)->encode());

  // Both hold receipts now: quiet passes on both.
  for (const auto& device : {a, b}) {
    const auto before = counts();
    ASSERT_TRUE(sync(device).has_value());
    EXPECT_EQ(counts()["GET"], before.at("GET"));
    EXPECT_EQ(counts()["PUT"], before.at("PUT"));
  }
}

TEST_P(Exchanges, AWriterWinningTheRaceIsMergedOnTheNextAttempt) {
  auto a = device();
  auto b = device();
  const std::string id = id_in('5', 1);
  seed(*a, id, "start");
  ASSERT_TRUE(sync(a).has_value());
  ASSERT_TRUE(sync(b).has_value());
  ASSERT_TRUE(a->edit(id, {{"body", "a's notes"}}).has_value());
  ASSERT_TRUE(b->edit(id, {{"title", "b's title"}}).has_value());
  auto theirs = b->get(id);
  ASSERT_TRUE(theirs && *theirs);
  const std::string their_json = *(*theirs)->encode();

  // b's copy lands on the server just before a's write: a's If-Match fails once.
  int races = 0;
  rig.dav.script = [&](const Call& call) -> Scripted {
    if (call.method == "PUT" && call.url.ends_with(id + ".json") && races++ == 0) {
      rig.dav.put_file(file_of(id), their_json);
    }
    return std::nullopt;
  };
  ASSERT_TRUE(sync(a).has_value());
  EXPECT_EQ(races, 2);
  const auto merged = a->get(id);
  ASSERT_TRUE(merged && *merged);
  EXPECT_EQ((*merged)->get("title"), "b's title");
  EXPECT_EQ((*merged)->get("body"), "a's notes");
  EXPECT_EQ(text(rig.dav.content(file_of(id))), *(*merged)->encode());
  rig.dav.script = nullptr;
  ASSERT_TRUE(sync(b).has_value());
  EXPECT_EQ(documents(*a), documents(*b));
}

TEST_P(Exchanges, ServerFailuresEndWithTheirClassAndTheNextPassConverges) {
  struct Case {
    const char* name;
    std::function<Scripted(const Call&)> script;
    std::uint8_t expected;
  };
  const std::vector<Case> cases = {
      {"wrong password", [](const Call&) -> Scripted { return Reply::with_status(401); }, 2},
      {"forbidden", [](const Call&) -> Scripted { return Reply::with_status(403); }, 2},
      {"busy", [](const Call&) -> Scripted { return Reply::with_status(503); }, 3},
      {"out of storage",
       [](const Call& call) -> Scripted {
         if (call.method == "PUT") return Reply::with_status(507);
         return std::nullopt;
       },
       4},
      {"lost answer to a write",
       [](const Call& call) -> Scripted {
         if (call.method == "PUT") return std::unexpected(HttpError::connect());
         return std::nullopt;
       },
       3},
      {"not a DAV server", [](const Call&) -> Scripted { return Reply::with_status(501); }, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    auto a = device();
    seed(*a, id_in('2', 1), "one");
    seed(*a, id_in('9', 1), "two");
    std::vector<std::string> seen;
    auto run = [&] {
      return rig.run(exchange(std::make_shared<vesk_sync_webdav::WebDavStore>(rig.client()), a,
                              [&](Document document) { seen.push_back(document.id); }, {}, {},
                              overlap_from));
    };
    rig.dav.script = c.script;
    const Outcome failed = run();
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().value, c.expected);
    rig.dav.script = nullptr;
    ASSERT_TRUE(run().has_value());
    for (const std::string& id : {id_in('2', 1), id_in('9', 1)}) {
      const auto local = a->get(id);
      ASSERT_TRUE(local && *local);
      EXPECT_EQ(text(rig.dav.content(file_of(id))), *(*local)->encode());
    }
  }
}

TEST_P(Exchanges, ItemsImportedBeforeAFailureKeepTheirReceipts) {
  auto a = device();
  auto b = device();
  for (char shard : std::string_view("1234")) seed(*a, id_in(shard, 1), "x");
  ASSERT_TRUE(sync(a).has_value());
  // The server fails on the third shard's listing: what came before is committed.
  rig.dav.script = [](const Call& call) -> Scripted {
    if (call.method == "PROPFIND" && call.url.ends_with("/tarnwick-v1/3/"))
      return Reply::with_status(507);
    return std::nullopt;
  };
  accepted.clear();
  const Outcome failed = sync(b);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().value, Failure::quota);
  EXPECT_EQ(documents(*b).size(), 2u);
  auto index = b->index(kServer);
  ASSERT_TRUE(index.has_value());
  EXPECT_TRUE(index->at(id_in('1', 1)).has_value());
  EXPECT_TRUE(index->at(id_in('2', 1)).has_value());
  EXPECT_EQ(accepted, (std::vector<std::string>{id_in('1', 1), id_in('2', 1)}));
  rig.dav.script = nullptr;
  ASSERT_TRUE(sync(b).has_value());
  EXPECT_EQ(documents(*a), documents(*b));
}

TEST_P(Exchanges, FilesFailingVerificationAreSkippedAfterTheRest) {
  auto a = device();
  const std::string truncated = id_in('4', 1);
  const std::string large = id_in('6', 1);
  seed(*a, truncated, "kept locally");
  seed(*a, id_in('8', 1), "fine");
  ASSERT_TRUE(sync(a).has_value());
  const auto local = a->get(truncated);
  ASSERT_TRUE(local && *local);
  const std::string whole = *(*local)->encode();

  for (const char* shard : {"6", "a", "b"}) {
    rig.dav.make_collection(fmt::format("/dav/tarnwick-v1/{}/", shard));
  }
  rig.dav.put_file(file_of(truncated), whole.substr(0, whole.size() / 2));
  rig.dav.put_file(file_of(large), std::string(9 << 20, ' '));  // over the client's read limit
  rig.dav.put_file("/dav/tarnwick-v1/a/x.json", "{}");          // not an item id
  rig.dav.put_file(fmt::format("/dav/tarnwick-v1/b/{}.json", id_in('c', 1)), "{}");  // wrong shard
  rig.dav.put_file("/dav/tarnwick-v1/a/notes.txt", "ignored");
  rig.dav.put_file("/dav/tarnwick-v1/readme.md", "ignored");
  auto b = device();
  seed(*b, id_in('f', 1), "from b");

  const Outcome outcome = sync(b);
  ASSERT_FALSE(outcome.has_value());
  EXPECT_EQ(outcome.error().value, Failure::invalid);
  // The rest was exchanged both ways; the damaged files stay as they were.
  EXPECT_TRUE(rig.dav.content(file_of(id_in('f', 1))).has_value());
  EXPECT_TRUE(b->get(id_in('8', 1)).value_or(std::nullopt).has_value());
  EXPECT_FALSE(b->get(truncated).value_or(std::nullopt).has_value());
  EXPECT_EQ(text(rig.dav.content(file_of(truncated))), whole.substr(0, whole.size() / 2));
  EXPECT_EQ(text(rig.dav.content("/dav/tarnwick-v1/a/x.json")), "{}");
  EXPECT_EQ(rig.dav.content(file_of(large))->size(), std::size_t{9} << 20);
  EXPECT_FALSE(b->get(large).value_or(std::nullopt).has_value());

  // The device that holds the item keeps its copy, and once the damaged file is gone writes it
  // again.
  const Outcome again = sync(a);
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error().value, Failure::invalid);
  EXPECT_EQ(*a->get(truncated).value_or(std::nullopt)->encode(), whole);
  ASSERT_TRUE(rig.run(std::make_shared<vesk_sync_webdav::WebDavStore>(rig.client())
                          ->delete_object({"tarnwick-v1", "4"}, truncated + ".json"))
                  .has_value());
  const Outcome repaired = sync(a);
  EXPECT_FALSE(repaired.has_value());  // the foreign files are still there
  EXPECT_EQ(text(rig.dav.content(file_of(truncated))), whole);
}

TEST_P(Exchanges, EditsDuringNetworkWaitsAreKeptAndStayPending) {
  auto a = device();
  const std::string id = id_in('d', 1);
  seed(*a, id, "before");
  bool edited = false;
  const Outcome outcome = sync_with(a, [&] {
    if (!edited && item_writes() > 0) {
      edited = true;
      ASSERT_TRUE(a->edit(id, {{"title", "during"}}).has_value());
    }
  });
  ASSERT_TRUE(outcome.has_value());
  ASSERT_TRUE(edited);
  const auto stored = a->get(id);
  ASSERT_TRUE(stored && *stored);
  EXPECT_EQ((*stored)->get("title"), "during");
  // No receipt: the server holds the older copy, so the next exchange writes the edit.
  auto index = a->index(kServer);
  ASSERT_TRUE(index.has_value());
  EXPECT_FALSE(index->at(id).has_value());
  ASSERT_TRUE(sync(a).has_value());
  EXPECT_EQ(text(rig.dav.content(file_of(id))), *(*a->get(id).value_or(std::nullopt)).encode());
}

// An item edited while the items before it in its shard wait on the network is sent as edited in
// the same exchange (its copy read with the earlier ones' is read again) and gets its receipt.
// Two at a time, the second item is on its way with the first, so the third is the one edited.
TEST_P(Exchanges, AnItemEditedWhileAnEarlierOneIsSentGoesOutAsEdited) {
  auto a = device();
  const std::string first = id_in('d', 1);
  const std::string second = id_in('d', 2);
  const std::string last = id_in('d', 3);
  seed(*a, first, "first");
  seed(*a, second, "before");
  seed(*a, last, "last");
  const std::string& edited_id = overlap_from <= 3 ? last : second;
  bool edited = false;
  const Outcome outcome = sync_with(a, [&] {
    if (!edited && item_writes() > 0) {
      edited = true;
      ASSERT_TRUE(a->edit(edited_id, {{"title", "during"}}).has_value());
    }
  });
  ASSERT_TRUE(outcome.has_value());
  ASSERT_TRUE(edited);
  ASSERT_EQ(item_writes(), 3u);
  for (const std::string& id : {first, second, last}) {
    const auto stored = a->get(id);
    ASSERT_TRUE(stored && *stored) << id;
    EXPECT_EQ(text(rig.dav.content(file_of(id))), *(*stored)->encode()) << id;
  }
  auto index = a->index(kServer);
  ASSERT_TRUE(index.has_value());
  for (const std::string& id : {first, second, last}) EXPECT_TRUE(index->at(id).has_value()) << id;
  // Nothing is left for the next exchange.
  const auto before = counts();
  ASSERT_TRUE(sync(a).has_value());
  EXPECT_EQ(counts()["PUT"], before.at("PUT"));
  EXPECT_EQ(counts()["GET"], before.at("GET"));
}

// Two items on their way: the next item's read goes out before the one before it is written. An
// item that fails ends the exchange with its failure only once the item beside it has ended,
// whose copy is then committed with its receipt; no item after them is started, and nothing of
// either exchange is left running.
TEST_F(Exchange, AFailingItemEndsTheExchangeOnlyOnceTheItemBesideItHasEnded) {
  overlap_from = 1;
  auto a = device();
  const std::vector<std::string> ids = seed_shard(*a, 'a', 4);
  rig.dav.script = [&](const Call& call) -> Scripted {
    if (call.method == "PUT" && call.url.ends_with(ids[0] + ".json")) {
      return Reply::with_status(507);
    }
    return std::nullopt;
  };
  const Outcome failed = sync(a);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().value, Failure::quota);
  EXPECT_EQ(rig.executor.tasks(), 0u);
  std::vector<std::string> item_calls;
  for (const Call& call : rig.dav.calls()) {
    if (call.url.ends_with(".json")) {
      item_calls.push_back(call.method + " " + call.url.substr(call.url.size() - 37, 32));
    }
  }
  const auto at = [&](const std::string& what) {
    return std::find(item_calls.begin(), item_calls.end(), what) - item_calls.begin();
  };
  const auto absent = static_cast<std::ptrdiff_t>(item_calls.size());
  ASSERT_LT(at("GET " + ids[1]), absent);
  EXPECT_LT(at("GET " + ids[1]), at("PUT " + ids[0])) << fmt::format("{}", item_calls);
  EXPECT_LT(at("PUT " + ids[1]), absent) << fmt::format("{}", item_calls);
  EXPECT_EQ(at("GET " + ids[2]), absent) << fmt::format("{}", item_calls);
  EXPECT_EQ(at("GET " + ids[3]), absent) << fmt::format("{}", item_calls);
  auto index = a->index(kServer);
  ASSERT_TRUE(index.has_value());
  EXPECT_FALSE(index->at(ids[0]).has_value());
  ASSERT_TRUE(index->at(ids[1]).has_value());
  EXPECT_EQ(*index->at(ids[1]), rig.dav.tag_of(file_of(ids[1])));
  EXPECT_EQ(accepted, std::vector<std::string>{ids[1]});
  // The next exchange sends the rest.
  rig.dav.script = nullptr;
  ASSERT_TRUE(sync(a).has_value());
  expect_sent(*a, ids);
}

// Two at a time, an item's copy is read while the item before it is on its way: an edit committed
// after that read and before the item's server copy came is still sent with it.
TEST_F(Exchange, AnItemEditedAfterItsCopyWasReadBesideAnEarlierOneGoesOutAsEdited) {
  overlap_from = 1;
  auto a = device();
  const std::string first = id_in('7', 1);
  const std::string second = id_in('7', 2);
  seed(*a, first, "first");
  seed(*a, second, "before");
  auto store = std::make_shared<testing::HoldingStore>(
      std::make_shared<vesk_sync_webdav::WebDavStore>(rig.client()), second + ".json");
  std::optional<Outcome> out;
  rig.executor.spawn([](vesk_async::Task<Outcome> inner,
                        std::optional<Outcome>& slot) -> vesk_async::Task<void> {
    slot.emplace(co_await std::move(inner));
  }(exchange(store, a, nullptr, later(), {}, overlap_from), out));
  for (int step = 0; step < 100000 && !store->holding(); ++step) {
    rig.executor.run_until_idle();
    rig.clock->advance(1ms);
  }
  ASSERT_TRUE(store->holding());
  ASSERT_TRUE(a->edit(second, {{"title", "during"}}).has_value());
  store->release();
  for (int step = 0; step < 100000 && !out; ++step) {
    rig.executor.run_until_idle();
    rig.clock->advance(1ms);
  }
  ASSERT_TRUE(out.has_value());
  ASSERT_TRUE(out->has_value());
  const auto stored = a->get(second);
  ASSERT_TRUE(stored && *stored);
  EXPECT_EQ((*stored)->get("title"), "during");
  EXPECT_EQ(text(rig.dav.content(file_of(second))), *(*stored)->encode());
  auto index = a->index(kServer);
  ASSERT_TRUE(index.has_value());
  EXPECT_TRUE(index->at(second).has_value());
  EXPECT_TRUE(index->at(first).has_value());
}

// A device that quits while two items are on their way: both items' tasks go with the exchange,
// the database takes the next exchange, and that one sends every item.
TEST_F(Exchange, AnExchangeAbortedWithTwoItemsOnTheirWayLeavesNothingRunning) {
  overlap_from = 1;
  auto a = device();
  const std::vector<std::string> ids = seed_shard(*a, '5', 6);
  std::optional<Outcome> out;
  auto handle = rig.executor.spawn([](vesk_async::Task<Outcome> inner,
                                      std::optional<Outcome>& slot) -> vesk_async::Task<void> {
    slot.emplace(co_await std::move(inner));
  }(start(a), out));
  std::size_t gets = 0;
  for (int step = 0; step < 100000 && !out && gets < 3; ++step) {
    rig.executor.run_until_idle();
    rig.clock->advance(1ms);
    gets = 0;
    for (const Call& call : rig.dav.calls()) gets += call.method == "GET";
  }
  ASSERT_FALSE(out.has_value());
  ASSERT_GT(rig.executor.tasks(), 1u) << "two items on their way run as tasks of their own";
  handle.abort();
  rig.executor.run_until_idle();
  EXPECT_EQ(rig.executor.tasks(), 0u);
  ASSERT_TRUE(sync(a).has_value());
  expect_sent(*a, ids);
}

// ---- Devices writing under one actor id: a planner file copied to a second device, cloned
// with the disk it lives on, or an older backup of it restored in its place.

class SharedId : public Exchange {
 public:
  // A device on a file of its own in the test's folder.
  std::shared_ptr<Database> on_file(const std::string& name) {
    auto database = Database::open(database::testing::file_options(folder / name));
    EXPECT_TRUE(database.has_value()) << (database ? "" : database.error().message);
    return std::make_shared<Database>(std::move(*database));
  }
  // Copies the file as a copied data folder holds it; over an existing file, as a backup copied
  // back over it.
  void copy_file(const std::string& from, const std::string& to) {
    database::testing::copy_planner_file(folder / from, folder / to);
  }
  // A copy as on a cloned disk: it opens under the original's id.
  void clone_file(const std::string& from, const std::string& to) {
    database::testing::clone_planner_file(folder / from, folder / to);
  }
  // Two items of the device titled "start", in two shards.
  std::pair<std::string, std::string> seed_two(const Database& database) {
    const std::string first = id_in('3', 1);
    const std::string next = id_in('8', 1);
    seed(database, first, "start");
    seed(database, next, "start");
    return {first, next};
  }
  std::vector<std::string> versions(const Database& database, const std::string& id,
                                    std::string_view field = "title") {
    auto stored = database.get(id);
    EXPECT_TRUE(stored && *stored) << id;
    if (!stored || !*stored) return {};
    return (*stored)->alternatives(field);
  }
  // Types the text into the field a character at a time, each one an edit of its own.
  void type(const Database& database, const std::string& id, std::string_view text,
            const std::string& field = "title") {
    for (std::size_t n = 1; n <= text.size(); ++n) {
      ASSERT_TRUE(database.edit(id, {{field, std::string(text.substr(0, n))}}).has_value());
    }
  }
  // Every device holds what the server holds and has a receipt for it: a quiet pass reads and
  // writes nothing.
  void up_to_date(const std::vector<std::shared_ptr<Database>>& devices) {
    for (const auto& device : devices) {
      ASSERT_TRUE(sync(device).has_value());
      const auto before = counts();
      ASSERT_TRUE(sync(device).has_value());
      EXPECT_EQ(counts()["GET"], before.at("GET"));
      EXPECT_EQ(counts()["PUT"], before.at("PUT"));
      for (const auto& [id, json] : documents(*device)) {
        EXPECT_EQ(text(rig.dav.content(file_of(id))), json) << id;
      }
    }
    for (const auto& device : devices) EXPECT_EQ(documents(*device), documents(*devices.front()));
  }

  // A second server: another simulated one, under another address.
  static constexpr std::string_view kSecond = "https://second.test/dav/";
  std::shared_ptr<vesk_sync::documents::DocumentStore> second_store() {
    return std::make_shared<testing::FaultyStore>(
        std::make_shared<vesk_sync_webdav::WebDavStore>(second.client()), std::string(kSecond));
  }
  Outcome sync_second(const std::shared_ptr<Database>& database) {
    return second.run(exchange(second_store(), database, nullptr));
  }
  // One press of Sync with both servers: each once, then each again.
  void sync_both(const std::shared_ptr<Database>& database) {
    for (int pass = 0; pass < 2; ++pass) {
      ASSERT_TRUE(sync(database).has_value());
      ASSERT_TRUE(sync_second(database).has_value());
    }
  }

  // a on both servers, its item `id` titled "start" synchronised with them; b, a clone of a's
  // file; c, a device of its own on both servers, synchronised. With `server_each`, a keeps the
  // first server only and b the second.
  struct Clones {
    std::shared_ptr<Database> a, b, c;
  };
  void clones_and_a_third(const std::string& id, bool server_each, Clones& out) {
    out.a = on_file("a.sqlite");
    for (std::string_view url : {kServer, kSecond}) ASSERT_TRUE(out.a->server(url, "ann"));
    seed(*out.a, id, "start");
    sync_both(out.a);
    clone_file("a.sqlite", "b.sqlite");
    out.b = on_file("b.sqlite");
    ASSERT_EQ(out.b->actor(), out.a->actor());
    if (server_each) {
      ASSERT_TRUE(out.a->server(kSecond, std::nullopt));
      ASSERT_TRUE(out.b->server(kServer, std::nullopt));
    }
    out.c = on_file("c.sqlite");
    for (std::string_view url : {kServer, kSecond}) ASSERT_TRUE(out.c->server(url, "cy"));
    sync_both(out.c);
  }

  // a types "x" and reaches the first server only; b types "y" and reaches the second only; c
  // takes "y" from the second, types "z" over it and reaches the first.
  void typed_past_each_other(const Clones& clones, const std::string& id) {
    type(*clones.a, id, "x");
    ASSERT_TRUE(sync(clones.a).has_value());
    type(*clones.b, id, "y");
    ASSERT_TRUE(sync_second(clones.b).has_value());
    ASSERT_TRUE(sync_second(clones.c).has_value());
    ASSERT_EQ(versions(*clones.c, id), std::vector<std::string>{"y"});
    type(*clones.c, id, "z");
    ASSERT_TRUE(sync(clones.c).has_value());
  }

  // One exchange with the first server whose read of the named file waits 250 ms of the
  // exchange's clock: the items met before it are committed meanwhile, as after slow answers.
  Outcome sync_pausing_before(const std::shared_ptr<Database>& database, const std::string& name) {
    auto store = std::make_shared<testing::HoldingStore>(
        std::make_shared<vesk_sync_webdav::WebDavStore>(rig.client()), name);
    std::optional<Outcome> out;
    rig.executor.spawn([](vesk_async::Task<Outcome> inner,
                          std::optional<Outcome>& slot) -> vesk_async::Task<void> {
      slot.emplace(co_await std::move(inner));
    }(exchange(store, database, nullptr, later()), out));
    int held = 0;
    for (int step = 0; step < 400000 && !out; ++step) {
      rig.executor.run_until_idle();
      if (out) break;
      if (store->holding() && ++held >= 250) store->release();
      rig.clock->advance(1ms);
    }
    EXPECT_GE(held, 250) << "the read was never held";
    EXPECT_TRUE(out.has_value());
    return out.value_or(Outcome{});
  }

  database::testing::TempDir folder;
  Rig second;
};

// A fresh set of devices and servers for one case of a table.
class Case final : public SharedId {
  void TestBody() override {}
};

TEST_F(SharedId, ACopiedFileOpensUnderAnIdOfItsOwnAndAClonedOrRestoredOneKeepsIt) {
  auto a = on_file("a.sqlite");
  seed(*a, id_in('3', 1), "start");
  copy_file("a.sqlite", "copy.sqlite");
  copy_file("a.sqlite", "backup.sqlite");
  clone_file("a.sqlite", "clone.sqlite");
  const std::string actor = a->actor();
  EXPECT_EQ(on_file("clone.sqlite")->actor(), actor);
  std::string copied;
  {
    auto copy = on_file("copy.sqlite");
    copied = copy->actor();
    EXPECT_NE(copied, actor);
    // Its first write stores the id.
    ASSERT_TRUE(copy->edit(id_in('3', 1), {{"title", "on the copy"}}).has_value());
  }
  // The copy keeps its new id from then on, and still counts its earlier ids as its own (the
  // original may lose what it wrote under them before the copy); the original keeps its id.
  EXPECT_EQ(on_file("copy.sqlite")->actor(), copied);
  std::vector<std::string> own{copied};
  for (const std::string& id : a->own_ids()) own.push_back(id);
  EXPECT_EQ(on_file("copy.sqlite")->own_ids(), own);
  a.reset();
  EXPECT_EQ(on_file("a.sqlite")->actor(), actor);
  // A backup put back in the file's place opens under the id it holds; another file's content
  // put there is a copy.
  copy_file("backup.sqlite", "a.sqlite");
  EXPECT_EQ(on_file("a.sqlite")->actor(), actor);
  copy_file("copy.sqlite", "a.sqlite");
  const std::string again = on_file("a.sqlite")->actor();
  EXPECT_NE(again, copied);
  EXPECT_NE(again, actor);
}

// The second device's file is made from the first's as `made` says, with the first's title
// "start" (synchronised first unless the folder was copied before connecting); then the first
// types `first` into the title and synchronises first, the second types `second`. Both values
// are kept as versions everywhere.
enum class Made : std::uint8_t { copied, cloned, copied_before_connecting };

void type_apart(SharedId& t, Made made, std::string_view first, std::string_view second) {
  auto a = t.on_file("a.sqlite");
  const std::string id = id_in('3', 1);
  t.seed(*a, id, "start");
  if (made != Made::copied_before_connecting) {
    ASSERT_TRUE(t.sync(a).has_value());
  }
  if (made == Made::cloned) {
    t.clone_file("a.sqlite", "b.sqlite");
  } else {
    t.copy_file("a.sqlite", "b.sqlite");
  }
  auto b = t.on_file("b.sqlite");
  t.type(*a, id, first);
  t.type(*b, id, second);
  ASSERT_TRUE(t.sync(a).has_value());
  ASSERT_TRUE(t.sync(b).has_value());
  t.up_to_date({a, b});
  std::vector<std::string> both{std::string(first), std::string(second)};
  std::sort(both.begin(), both.end());
  for (const auto& device : {a, b}) EXPECT_EQ(t.versions(*device, id), both);
}

TEST_F(SharedId, TheDeviceThatTypedLessAndSyncedFirstKeepsItsValue) {
  const std::pair<Made, const char*> makes[] = {
      {Made::copied, "copied"},
      {Made::cloned, "cloned"},
      {Made::copied_before_connecting, "copied before connecting"}};
  const std::pair<std::string_view, std::string_view> typings[] = {
      {"abc", "0123456789"}, {"a", "01"}, {"ab", "01"}};
  for (const auto& [made, name] : makes) {
    for (const auto& [first, second] : typings) {
      SCOPED_TRACE(fmt::format("{}: {} then {}", name, first, second));
      Case t;
      type_apart(t, made, first, second);
    }
  }
}

TEST_F(SharedId, ACopiedFileWithOneFieldChangedOnBothKeepsBothValues) {
  auto a = on_file("a.sqlite");
  const std::string id = id_in('3', 1);
  const std::string other = id_in('8', 1);
  seed(*a, id, "start");
  seed(*a, other, "untouched");
  ASSERT_TRUE(sync(a).has_value());
  clone_file("a.sqlite", "b.sqlite");
  auto b = on_file("b.sqlite");
  ASSERT_EQ(b->actor(), a->actor());

  ASSERT_TRUE(a->edit(id, {{"title", "from a"}}).has_value());
  ASSERT_TRUE(b->edit(id, {{"title", "from b"}}).has_value());
  ASSERT_TRUE(b->edit(other, {{"body", "only on b"}}).has_value());
  ASSERT_TRUE(sync(a).has_value());
  const Outcome second = sync(b);
  ASSERT_TRUE(second.has_value()) << "class " << int(second.error().value);
  EXPECT_NE(b->actor(), a->actor()) << "b continues under an id of its own";
  up_to_date({a, b});
  for (const auto& device : {a, b}) {
    EXPECT_EQ(versions(*device, id), (std::vector<std::string>{"from a", "from b"}));
    // An item changed on one side only shows no other version.
    EXPECT_EQ(versions(*device, other), (std::vector<std::string>{"untouched"}));
    EXPECT_EQ(versions(*device, other, "body"), (std::vector<std::string>{"only on b"}));
  }
  // The new id is the one b keeps: it is stored.
  EXPECT_EQ(on_file("b.sqlite")->actor(), b->actor());

  // A later write on either side resolves the field everywhere.
  ASSERT_TRUE(a->edit(id, {{"title", "settled"}}).has_value());
  ASSERT_TRUE(sync(a).has_value());
  up_to_date({b, a});
  EXPECT_EQ(versions(*b, id), (std::vector<std::string>{"settled"}));
}

TEST_F(SharedId, OneSideWroteTwiceTheOtherOnceAndBothValuesSurvive) {
  auto a = on_file("a.sqlite");
  const std::string id = id_in('5', 1);
  seed(*a, id, "start");
  ASSERT_TRUE(sync(a).has_value());
  clone_file("a.sqlite", "b.sqlite");
  auto b = on_file("b.sqlite");

  ASSERT_TRUE(a->edit(id, {{"title", "a first"}}).has_value());
  ASSERT_TRUE(a->edit(id, {{"title", "a second"}}).has_value());
  ASSERT_TRUE(b->edit(id, {{"title", "b once"}}).has_value());
  ASSERT_TRUE(sync(a).has_value());
  ASSERT_TRUE(sync(b).has_value());
  up_to_date({a, b});
  for (const auto& device : {a, b}) {
    EXPECT_EQ(versions(*device, id), (std::vector<std::string>{"a second", "b once"}));
  }
  EXPECT_NE(b->actor(), a->actor());
}

// a and its clone b, both on two servers, write "same" into the title, b past a's counter, and b
// syncs first, with the first server only; then b types over its own value there. a's value,
// which b never saw, stays as a version beside b's last one: that b once wrote the same value
// does not make b's typing over it a typing over a's.
TEST_F(SharedId, AValueTheCloneWroteAlikeLaterSurvivesTheClonesTypingOverItsOwn) {
  const std::string id = id_in('6', 1);
  Clones clones;
  clones_and_a_third(id, false, clones);
  const auto& [a, b, c] = clones;
  ASSERT_TRUE(a->edit(id, {{"title", "same"}}).has_value());
  ASSERT_TRUE(b->edit(id, {{"title", "other"}}).has_value());
  ASSERT_TRUE(b->edit(id, {{"title", "same"}}).has_value());
  ASSERT_TRUE(sync(b).has_value());
  ASSERT_TRUE(sync(a).has_value());
  EXPECT_NE(a->actor(), b->actor()) << "a continues under an id of its own";
  ASSERT_TRUE(b->edit(id, {{"title", "third"}}).has_value());
  for (const auto& device : {b, a, b}) ASSERT_TRUE(sync(device).has_value());
  for (const auto& device : {a, b, c, a, b}) sync_both(device);
  for (const auto& device : {a, b, c}) {
    EXPECT_EQ(versions(*device, id), (std::vector<std::string>{"same", "third"}));
  }
}

// The device types `later` into the title (each one edit after another) after a backup of its
// file was made, and also changes and creates other items; then the backup comes back in the
// file's place and `restored` is typed into the title before its first synchronisation. Every
// copy ends with the restored edit beside the last newer title. A backup copied over the file
// opens under a new id; one that brings the file's attributes back with it (as some backup tools
// keep them) opens under the old one, and takes a new one at its first synchronisation.
void restore_backup(SharedId& t, std::string_view later, std::string_view restored,
                    bool with_attributes) {
  const std::string id = id_in('c', 1);
  const std::string changed = id_in('d', 1);
  std::string made;
  std::string actor;
  {
    auto device = t.on_file("device.sqlite");
    t.seed(*device, id, "start");
    t.seed(*device, changed, "changed");
    // Written here and held by the server when the backup is made: the device writes over it
    // after the backup, which a backup copied over the file takes as written over. One that
    // keeps the file's attributes takes the device after the backup for another device under
    // its id, which may not have seen it: it comes back as a version.
    ASSERT_TRUE(device->edit(changed, {{"title", "changed later"}}).has_value());
    t.type(*device, id, "s");
    ASSERT_TRUE(t.sync(device).has_value());
    t.copy_file("device.sqlite", "backup.sqlite");
    if (with_attributes) {
      database::testing::copy_stamp(t.folder / "device.sqlite", t.folder / "backup.sqlite");
    }
    t.type(*device, id, later);
    ASSERT_TRUE(device->edit(changed, {{"title", "changed"}}).has_value());
    auto created = device->create(Kind::note, {{"title", "made after the backup"}});
    ASSERT_TRUE(created.has_value());
    made = created->id;
    actor = device->actor();
    ASSERT_TRUE(t.sync(device).has_value());
  }
  t.copy_file("backup.sqlite", "device.sqlite");
  if (with_attributes) {
    database::testing::copy_stamp(t.folder / "backup.sqlite", t.folder / "device.sqlite");
  }
  auto back = t.on_file("device.sqlite");
  if (with_attributes) {
    ASSERT_EQ(back->actor(), actor);
  } else {
    ASSERT_NE(back->actor(), actor);
  }
  t.type(*back, id, restored);
  ASSERT_TRUE(t.sync(back).has_value());
  EXPECT_NE(back->actor(), actor);
  auto other = t.device();
  t.up_to_date({back, other});
  std::vector<std::string> expected{std::string(later), std::string(restored)};
  std::sort(expected.begin(), expected.end());
  for (const auto& each : {back, other}) {
    EXPECT_EQ(t.versions(*each, id), expected);
    // What changed after the backup and was not edited since arrives alone.
    EXPECT_EQ(t.versions(*each, changed),
              with_attributes ? (std::vector<std::string>{"changed", "changed later"})
                              : (std::vector<std::string>{"changed"}));
    EXPECT_EQ(t.versions(*each, made), (std::vector<std::string>{"made after the backup"}));
  }
}

TEST_F(SharedId, ARestoredBackupEditedOfflineKeepsItsEditBesideTheNewerWrites) {
  const std::pair<std::string_view, std::string_view> typings[] = {
      {"n", "r"}, {"newer", "r"}, {"n", "restored"}, {"ne", "rest"}};
  for (const bool with_attributes : {false, true}) {
    for (const auto& [later, restored] : typings) {
      SCOPED_TRACE(fmt::format("{} after the backup, {} after the restore{}", later, restored,
                               with_attributes ? ", with the file's attributes" : ""));
      Case t;
      restore_backup(t, later, restored, with_attributes);
    }
  }
}

TEST_F(SharedId, AnItemMadeUnderThisDevicesIdElsewhereMakesItTakeANewId) {
  auto a = on_file("a.sqlite");
  seed(*a, id_in('1', 1), "start");
  ASSERT_TRUE(sync(a).has_value());
  clone_file("a.sqlite", "b.sqlite");
  auto b = on_file("b.sqlite");
  auto created = a->create(Kind::task, {{"title", "made on a"}});
  ASSERT_TRUE(created.has_value());
  ASSERT_TRUE(sync(a).has_value());
  const std::string before = b->actor();
  ASSERT_TRUE(sync(b).has_value());
  EXPECT_NE(b->actor(), before);
  EXPECT_EQ(versions(*b, created->id), (std::vector<std::string>{"made on a"}));
  // Writes of b's new id are no one else's, and a's later writes under b's former id are
  // another device's: further passes keep both ids.
  const std::string renewed = b->actor();
  type(*a, id_in('1', 1), "more from a");
  up_to_date({a, b});
  EXPECT_EQ(b->actor(), renewed);
  EXPECT_EQ(a->actor(), before);
}

// b edits the title again while its exchange waits on the server, once the exchange has sent
// its first request of the method (a read: before the server's copy was merged, under b's old
// id; a write: after it, under its new one). The edit replaces b's own value and keeps a's.
void edit_while_waiting(SharedId& t, const std::string& method) {
  auto a = t.on_file("a.sqlite");
  const std::string id = id_in('7', 1);
  t.seed(*a, id, "start");
  ASSERT_TRUE(t.sync(a).has_value());
  t.clone_file("a.sqlite", "b.sqlite");
  auto b = t.on_file("b.sqlite");
  ASSERT_TRUE(a->edit(id, {{"title", "from a"}}).has_value());
  ASSERT_TRUE(b->edit(id, {{"title", "from b"}}).has_value());
  ASSERT_TRUE(t.sync(a).has_value());

  const std::size_t seen = t.counts()[method];
  bool edited = false;
  const Outcome outcome = t.sync_with(b, [&] {
    if (!edited && t.counts()[method] > seen) {
      edited = true;
      ASSERT_TRUE(b->edit(id, {{"title", "from b again"}}).has_value());
    }
  });
  ASSERT_TRUE(outcome.has_value());
  ASSERT_TRUE(edited);
  t.up_to_date({b, a});
  for (const auto& device : {a, b}) {
    EXPECT_EQ(t.versions(*device, id), (std::vector<std::string>{"from a", "from b again"}));
  }
}

TEST_F(SharedId, AnEditBeforeTheMergeBuildsOnTheDevicesOwnValue) {
  edit_while_waiting(*this, "GET");
}

TEST_F(SharedId, AnEditAfterTheMergeBuildsOnTheDevicesOwnValue) {
  edit_while_waiting(*this, "PUT");
}

// Two items both devices typed into, the first typing more; the second device's first
// synchronisation takes a new id at the first item, and ends with the server failing as
// `fail` says; a second synchronisation keeps both values of both items.
void first_sync_ends_early(SharedId& t, const std::function<Scripted(const Call&)>& fail) {
  auto a = t.on_file("a.sqlite");
  const auto [first, next] = t.seed_two(*a);
  ASSERT_TRUE(t.sync(a).has_value());
  t.clone_file("a.sqlite", "b.sqlite");
  auto b = t.on_file("b.sqlite");
  for (const std::string& id : {first, next}) {
    t.type(*a, id, "abc");
    t.type(*b, id, "x");
  }
  ASSERT_TRUE(t.sync(a).has_value());
  const std::string actor = b->actor();
  t.rig.dav.script = fail;
  EXPECT_FALSE(t.sync(b).has_value());
  t.rig.dav.script = nullptr;
  EXPECT_NE(b->actor(), actor) << "the first item's read showed a's writes under the id";
  ASSERT_TRUE(t.sync(b).has_value());
  t.up_to_date({a, b});
  for (const auto& device : {a, b}) {
    for (const std::string& id : {first, next}) {
      EXPECT_EQ(t.versions(*device, id), (std::vector<std::string>{"abc", "x"})) << id;
    }
  }
}

TEST_F(SharedId, AFirstSyncEndingAfterTheRenewingItemsReadLosesNothing) {
  const std::string file = file_of(id_in('3', 1));
  first_sync_ends_early(*this, [file](const Call& call) -> Scripted {
    if (call.method == "PUT" && call.url.ends_with(file)) return Reply::with_status(507);
    return std::nullopt;
  });
}

TEST_F(SharedId, AFirstSyncEndingAfterTheRenewingItemsWriteLosesNothing) {
  // The write is stored; every later request fails, so the exchange ends before it imports.
  const std::string file = file_of(id_in('3', 1));
  bool written = false;
  first_sync_ends_early(*this, [file, written](const Call& call) mutable -> Scripted {
    if (written) return Reply::with_status(507);
    written = call.method == "PUT" && call.url.ends_with(file);
    return std::nullopt;
  });
}

TEST_F(SharedId, ARestoredBackupWhoseFirstSyncEndsEarlyLosesNothing) {
  auto device = on_file("device.sqlite");
  const auto [first, next] = seed_two(*device);
  ASSERT_TRUE(sync(device).has_value());
  // A backup tool that keeps the file's attributes, so that the backup opens under the old id.
  copy_file("device.sqlite", "backup.sqlite");
  database::testing::copy_stamp(folder / "device.sqlite", folder / "backup.sqlite");
  for (const std::string& id : {first, next}) type(*device, id, "abc");
  ASSERT_TRUE(sync(device).has_value());
  const std::string actor = device->actor();
  device.reset();
  copy_file("backup.sqlite", "device.sqlite");
  database::testing::copy_stamp(folder / "backup.sqlite", folder / "device.sqlite");
  auto back = on_file("device.sqlite");
  ASSERT_EQ(back->actor(), actor);
  for (const std::string& id : {first, next}) type(*back, id, "x");
  const std::string file = file_of(first);
  rig.dav.script = [file](const Call& call) -> Scripted {
    if (call.method == "PUT" && call.url.ends_with(file)) return Reply::with_status(507);
    return std::nullopt;
  };
  EXPECT_FALSE(sync(back).has_value());
  rig.dav.script = nullptr;
  auto other = this->device();
  up_to_date({back, other});
  for (const auto& each : {back, other}) {
    for (const std::string& id : {first, next}) {
      EXPECT_EQ(versions(*each, id), (std::vector<std::string>{"abc", "x"})) << id;
    }
  }
}

TEST_F(SharedId, TwoServersInOneSyncKeepTheValueTheSecondServerOvertook) {
  auto a = on_file("a.sqlite");
  for (std::string_view url : {kServer, kSecond}) ASSERT_TRUE(a->server(url, "ann"));
  const auto [first, next] = seed_two(*a);
  sync_both(a);
  clone_file("a.sqlite", "b.sqlite");
  auto b = on_file("b.sqlite");
  // a's first item reaches the first server, both of its items the second.
  type(*a, first, "abc");
  ASSERT_TRUE(sync(a).has_value());
  type(*a, next, "abc");
  ASSERT_TRUE(sync_second(a).has_value());
  for (const std::string& id : {first, next}) type(*b, id, "x");
  sync_both(b);
  sync_both(a);
  sync_both(b);
  EXPECT_EQ(documents(*a), documents(*b));
  for (const auto& device : {a, b}) {
    for (const std::string& id : {first, next}) {
      EXPECT_EQ(versions(*device, id), (std::vector<std::string>{"abc", "x"})) << id;
    }
  }
}

TEST_F(SharedId, ThreeDevicesOnOneIdKeepEveryValueInAnyOrder) {
  const std::string orders[] = {"abc", "cba", "bca"};
  for (const std::string& order : orders) {
    SCOPED_TRACE(order);
    Case t;
    auto a = t.on_file("a.sqlite");
    const std::string id = id_in('6', 1);
    t.seed(*a, id, "start");
    ASSERT_TRUE(t.sync(a).has_value());
    t.clone_file("a.sqlite", "b.sqlite");
    t.clone_file("a.sqlite", "c.sqlite");
    std::map<char, std::shared_ptr<Database>> devices{
        {'a', a}, {'b', t.on_file("b.sqlite")}, {'c', t.on_file("c.sqlite")}};
    const std::map<char, std::string> typed{{'a', "x"}, {'b', "abc"}, {'c', "0123456789"}};
    for (const auto& [name, device] : devices) t.type(*device, id, typed.at(name));
    for (const char name : order) ASSERT_TRUE(t.sync(devices.at(name)).has_value()) << name;
    t.up_to_date({devices.at('a'), devices.at('b'), devices.at('c')});
    for (const auto& [name, device] : devices) {
      EXPECT_EQ(t.versions(*device, id), (std::vector<std::string>{"0123456789", "abc", "x"}))
          << name;
    }
  }
}

// Clones a and b share an id, c is a device of its own, and both servers hold "start". a types
// "x" and reaches the first server only; b types "y" and reaches the second only; c takes "y"
// from the second, types "z" over it and reaches the first. c never saw "x": every device and
// both servers keep it beside "z" ("y", which c typed over, may come back as a version).
TEST_F(SharedId, AThirdDeviceTypingOverOneClonesValueLeavesTheOtherClonesValue) {
  const std::string id = id_in('4', 1);
  Clones clones;
  clones_and_a_third(id, false, clones);
  if (HasFatalFailure()) return;
  const auto& [a, b, c] = clones;

  typed_past_each_other(clones, id);
  if (HasFatalFailure()) return;
  for (int round = 0; round < 3; ++round) {
    for (const auto& device : {a, b, c}) sync_both(device);
  }
  const auto held = documents(*a);
  for (const auto& device : {b, c}) EXPECT_EQ(documents(*device), held);
  EXPECT_EQ(text(rig.dav.content(file_of(id))), held.at(id));
  EXPECT_EQ(text(second.dav.content(file_of(id))), held.at(id));
  for (const auto& device : {a, b, c}) {
    const auto kept = versions(*device, id);
    for (const char* value : {"x", "z"}) {
      EXPECT_NE(std::find(kept.begin(), kept.end(), value), kept.end())
          << value << " is gone: " << held.at(id);
    }
  }
}

// As above, with the two clones each connected to one server only (the other one removed from
// it): c, which typed over "y", keeps "x" when it meets it, and so does every device.
TEST_F(SharedId, ClonesWithAServerEachKeepTheValueAThirdDeviceCarriedPast) {
  const std::string id = id_in('4', 2);
  Clones clones;
  clones_and_a_third(id, true, clones);
  if (HasFatalFailure()) return;
  const auto& [a, b, c] = clones;

  typed_past_each_other(clones, id);
  if (HasFatalFailure()) return;
  for (int round = 0; round < 3; ++round) {
    ASSERT_TRUE(sync(a).has_value());
    ASSERT_TRUE(sync_second(b).has_value());
    sync_both(c);
  }
  EXPECT_EQ(documents(*a), documents(*c));
  EXPECT_EQ(documents(*b), documents(*c));
  for (const auto& device : {a, b, c}) {
    const auto kept = versions(*device, id);
    for (const char* value : {"x", "z"}) {
      EXPECT_NE(std::find(kept.begin(), kept.end(), value), kept.end())
          << value << " is gone: " << documents(*device).at(id);
    }
  }
}

// Clones a and b share an id, with a server each; c and d are devices of their own, c with both
// servers, d with the second. a types "x" and every server it has (the first) holds it; b types
// "y" at the same counter into the second; d types "w" over "y" there; then `carrier` brings the
// second server's value to the first. The field's version vector says only that the later value
// was made past the shared id's counter, not over which of the two values written there; d knows
// for as long as it keeps the last value of that id its history of the field was made over, also
// once it wrote the field again and every server held that: d carrying its values keeps "x".
// Another device carrying d's value (typing over it or not) cannot tell, which the README names
// as a loss no device can tell; only what the devices keep is asserted. Every device and both
// servers end up alike, each exchange quiet.
enum class Carrier : std::uint8_t { c_typing_over_it, c, d, d_after_writing_again };

void carry_past_a_clone_value(SharedId& t, Carrier carrier) {
  const std::string id = id_in('4', 3);
  SharedId::Clones clones;
  t.clones_and_a_third(id, true, clones);
  if (t.HasFatalFailure()) return;
  const auto& [a, b, c] = clones;
  auto d = t.on_file("d.sqlite");
  ASSERT_TRUE(d->server(SharedId::kSecond, "di"));

  t.type(*a, id, "x");
  ASSERT_TRUE(t.sync(a).has_value());
  t.type(*b, id, "y");
  ASSERT_TRUE(t.sync_second(b).has_value());
  ASSERT_TRUE(t.sync_second(d).has_value());
  ASSERT_EQ(t.versions(*d, id), std::vector<std::string>{"y"});
  t.type(*d, id, "w");
  ASSERT_TRUE(t.sync_second(d).has_value());
  std::string last = "w";
  const bool by_d = carrier == Carrier::d || carrier == Carrier::d_after_writing_again;
  if (by_d) {
    if (carrier == Carrier::d_after_writing_again) {
      ASSERT_TRUE(d->edit(id, {{"title", "v"}}).has_value());
      last = "v";
      ASSERT_TRUE(t.sync_second(d).has_value());
    }
    ASSERT_TRUE(d->server(kServer, "di"));
    ASSERT_TRUE(t.sync(d).has_value());
  } else {
    ASSERT_TRUE(t.sync_second(c).has_value());
    if (carrier == Carrier::c_typing_over_it) {
      t.type(*c, id, "z");
      last = "z";
    }
    ASSERT_TRUE(t.sync(c).has_value());
  }

  // Each device syncs with its servers until nothing moves.
  std::vector<std::pair<std::shared_ptr<Database>, std::vector<Rig*>>> devices{
      {a, {&t.rig}}, {b, {&t.second}}, {c, {&t.rig, &t.second}}, {d, {&t.second}}};
  if (by_d) devices.back().second.push_back(&t.rig);
  const auto exchange = [&](const std::shared_ptr<Database>& device, Rig* rig) {
    return rig == &t.rig ? t.sync(device) : t.sync_second(device);
  };
  for (int round = 0; round < 3; ++round) {
    for (const auto& [device, rigs] : devices) {
      for (Rig* rig : rigs) ASSERT_TRUE(exchange(device, rig).has_value());
    }
  }
  const auto held = documents(*a);
  for (const auto& [device, rigs] : devices) {
    EXPECT_EQ(documents(*device), held);
    for (Rig* rig : rigs) {
      const std::size_t reads = rig->dav.count("GET");
      const std::size_t writes = rig->dav.count("PUT");
      ASSERT_TRUE(exchange(device, rig).has_value());
      EXPECT_EQ(rig->dav.count("GET"), reads) << "up to date";
      EXPECT_EQ(rig->dav.count("PUT"), writes) << "up to date";
    }
  }
  for (Rig* rig : {&t.rig, &t.second}) {
    EXPECT_EQ(text(rig->dav.content(file_of(id))), held.at(id));
  }
  const auto kept = t.versions(*a, id);
  const auto has = [&](std::string_view value) {
    return std::find(kept.begin(), kept.end(), value) != kept.end();
  };
  EXPECT_TRUE(has(last)) << held.at(id);
  if (by_d) {
    EXPECT_TRUE(has("x")) << held.at(id);
  }
}

TEST_F(SharedId, OneClonesValueSurvivesAValueMadeOverTheOthersThatItsMakerCarries) {
  const std::pair<Carrier, const char*> carriers[] = {
      {Carrier::c_typing_over_it, "c types over d's value and carries it"},
      {Carrier::c, "c carries d's value"},
      {Carrier::d, "d carries its own value"},
      {Carrier::d_after_writing_again, "d writes again and carries that"}};
  for (const auto& [carrier, name] : carriers) {
    SCOPED_TRACE(name);
    Case t;
    carry_past_a_clone_value(t, carrier);
  }
}

// How a server loses what it held: every item file goes, or the planner's folder with them.
enum class Loss : std::uint8_t { files, folder };

// Clones a and b share an id, and c is a device of its own, all on one server. a types over
// "start" (`past`: three characters, past b's one; otherwise one, which c then types over) and
// the server holds it; then the server loses what it held, b uploads its unseen "y", and
// `first` synchronises next. Every device and the server keep "y" and what a or c typed last.
void server_loses_its_items(SharedId& t, Loss loss, bool past, char first) {
  auto a = t.on_file("a.sqlite");
  const std::string id = id_in('5', 1);
  const std::string other = id_in('b', 1);
  t.seed(*a, id, "start");
  t.seed(*a, other, "other");
  ASSERT_TRUE(a->server(kServer, "ann"));
  ASSERT_TRUE(t.sync(a).has_value());
  t.clone_file("a.sqlite", "b.sqlite");
  auto b = t.on_file("b.sqlite");
  auto c = t.on_file("c.sqlite");
  ASSERT_TRUE(c->server(kServer, "cy"));
  ASSERT_TRUE(t.sync(c).has_value());
  std::string last = past ? "abc" : "x";
  t.type(*a, id, last);
  ASSERT_TRUE(t.sync(a).has_value());
  ASSERT_TRUE(t.sync(c).has_value());
  if (!past) {
    t.type(*c, id, "z");
    last = "z";
    ASSERT_TRUE(t.sync(c).has_value());
  }
  t.type(*b, id, "y");
  t.rig.dav.remove_tree(loss == Loss::files ? "/dav/tarnwick-v1/5/" : "/dav/tarnwick-v1/");
  if (loss == Loss::files) t.rig.dav.remove_tree("/dav/tarnwick-v1/b/");
  ASSERT_TRUE(t.sync(b).has_value());
  const std::map<char, std::shared_ptr<Database>> devices{{'a', a}, {'b', b}, {'c', c}};
  ASSERT_TRUE(t.sync(devices.at(first)).has_value());
  for (int round = 0; round < 3; ++round) {
    for (const auto& [name, device] : devices) ASSERT_TRUE(t.sync(device).has_value()) << name;
  }
  const auto held = documents(*a);
  EXPECT_EQ(text(t.rig.dav.content(file_of(id))), held.at(id));
  for (const auto& [name, device] : devices) {
    EXPECT_EQ(documents(*device), held) << name;
    const auto kept = t.versions(*device, id);
    for (const std::string& value : {std::string("y"), last}) {
      EXPECT_NE(std::find(kept.begin(), kept.end(), value), kept.end())
          << name << ": " << value << " is gone: " << held.at(id);
    }
  }
}

TEST_F(SharedId, AServerThatLostWhatItHeldTakesACloneValueThatEveryDeviceKeeps) {
  for (const Loss loss : {Loss::files, Loss::folder}) {
    for (const bool past : {true, false}) {
      for (const char first : {'a', 'c'}) {
        SCOPED_TRACE(fmt::format("{}, {}, {} first", loss == Loss::files ? "files" : "folder",
                                 past ? "a typed past b" : "c typed over a", first));
        Case t;
        server_loses_its_items(t, loss, past, first);
      }
    }
  }
}

// How a server loses what it held before another device fills it again: the planner's folder
// goes, is replaced by an empty one (a server set up again, an empty backup restored), or its
// shard folders go; or the folder is put back from a copy made before the devices' last edits
// (a nightly backup or a snapshot), markers and items included, every file with a new tag.
enum class Refill : std::uint8_t { folder_removed, folder_emptied, shards_removed, snapshot };

// What the server holds under the planner's folder, and putting it back.
using Snapshot = std::vector<std::pair<std::string, std::optional<vesk_part_http::Bytes>>>;
Snapshot snapshot_of(const vesk_webdav::testing::FakeDav& dav) {
  Snapshot out;
  for (const std::string& path : dav.paths()) {
    if (path.starts_with("/dav/tarnwick-v1/")) out.emplace_back(path, dav.content(path));
  }
  return out;
}
void put_back_snapshot(vesk_webdav::testing::FakeDav& dav, const Snapshot& snapshot) {
  dav.remove_tree("/dav/tarnwick-v1/");
  for (const auto& [path, bytes] : snapshot) {
    if (path.ends_with('/')) {
      dav.make_collection(path);
    } else {
      dav.put_file(path, text(bytes));
    }
  }
}

// a makes the task (and with `untouched` a second one nobody edits) and synchronises with the one
// server; c is a clone of a's file; z is a device of its own, synchronised. Offline, a types "x"
// and c "y" (one edit each); a synchronises, so the server holds "x"; the server loses what it
// held; c fills it again with "y", z types "z" over "y", then a synchronises, and everyone twice
// more. "x", which no device typed over, stays on every device and the server beside "z", and a
// and c write under ids of their own.
void refill_after_a_loss(SharedId& t, Refill refill, bool untouched) {
  auto a = t.on_file("a.sqlite");
  ASSERT_TRUE(a->server(kServer, "ann"));
  const std::string id = id_in('5', 1);
  t.seed(*a, id, "start");
  if (untouched) t.seed(*a, id_in('9', 1), "untouched");
  ASSERT_TRUE(t.sync(a).has_value());
  t.clone_file("a.sqlite", "c.sqlite");
  auto c = t.on_file("c.sqlite");
  ASSERT_EQ(c->actor(), a->actor());
  auto z = t.on_file("z.sqlite");
  ASSERT_TRUE(z->server(kServer, "zed"));
  ASSERT_TRUE(t.sync(z).has_value());
  const Snapshot backup = snapshot_of(t.rig.dav);

  ASSERT_TRUE(a->edit(id, {{"title", "x"}}).has_value());
  ASSERT_TRUE(c->edit(id, {{"title", "y"}}).has_value());
  ASSERT_TRUE(t.sync(a).has_value());
  switch (refill) {
    case Refill::folder_removed:
      t.rig.dav.remove_tree("/dav/tarnwick-v1/");
      break;
    case Refill::folder_emptied:
      t.rig.dav.remove_tree("/dav/tarnwick-v1/");
      t.rig.dav.make_collection("/dav/tarnwick-v1/");
      break;
    case Refill::shards_removed:
      for (const char shard : std::string_view("0123456789abcdef")) {
        t.rig.dav.remove_tree(fmt::format("/dav/tarnwick-v1/{}/", shard));
      }
      break;
    case Refill::snapshot:
      put_back_snapshot(t.rig.dav, backup);
      break;
  }
  ASSERT_TRUE(t.sync(c).has_value());
  ASSERT_TRUE(t.sync(z).has_value());
  ASSERT_EQ(t.versions(*z, id), std::vector<std::string>{"y"});
  ASSERT_TRUE(z->edit(id, {{"title", "z"}}).has_value());
  ASSERT_TRUE(t.sync(z).has_value());
  ASSERT_TRUE(t.sync(a).has_value());
  for (int round = 0; round < 2; ++round) {
    for (const auto& device : {a, c, z}) ASSERT_TRUE(t.sync(device).has_value());
  }
  t.up_to_date({a, c, z});
  const auto held = documents(*a);
  EXPECT_EQ(text(t.rig.dav.content(file_of(id))), held.at(id));
  for (const auto& device : {a, c, z}) {
    const auto kept = t.versions(*device, id);
    for (const char* value : {"x", "z"}) {
      EXPECT_NE(std::find(kept.begin(), kept.end(), value), kept.end())
          << value << " is gone: " << held.at(id);
    }
  }
  EXPECT_NE(a->actor(), c->actor()) << "the clones still write under one id";
}

TEST_F(SharedId, AServerFilledAgainAfterItLostWhatItHeldLosesNoValueItHeld) {
  const std::pair<Refill, const char*> refills[] = {
      {Refill::folder_removed, "the planner's folder removed"},
      {Refill::folder_emptied, "the planner's folder replaced by an empty one"},
      {Refill::shards_removed, "the shard folders removed"},
      {Refill::snapshot, "the planner's folder put back from a copy made before the edits"}};
  for (const auto& [refill, name] : refills) {
    for (const bool untouched : {false, true}) {
      SCOPED_TRACE(fmt::format("{}{}", name, untouched ? ", with an untouched task" : ""));
      Case t;
      refill_after_a_loss(t, refill, untouched);
    }
  }
}

// Clones a and c share the id and the server. a changes one item of a shard folder and syncs,
// then c another of the same folder, never having seen a's line in the folder's write mark: each
// adds its own line, and neither takes the other's for a server gone back: a's next sync reads
// only c's item (its receipt of its own item still stands). Put back to a copy made before a's
// last sync, the server has gone back for a (its mark lacks a's line, c's line at that number
// instead), which continues under a new id.
TEST_F(SharedId, ClonesWritingOneShardFolderTakeNoLineOfTheOtherForAServerGoneBack) {
  auto a = on_file("a.sqlite");
  const std::string mine = id_in('3', 1);
  const std::string theirs = id_in('3', 2);
  seed(*a, mine, "start");
  seed(*a, theirs, "start");
  ASSERT_TRUE(sync(a).has_value());
  clone_file("a.sqlite", "c.sqlite");
  auto c = on_file("c.sqlite");
  ASSERT_EQ(c->actor(), a->actor());
  const auto reads_of = [&](std::size_t from, const std::string& id) {
    std::size_t out = 0;
    const auto calls = rig.dav.calls();
    for (std::size_t n = from; n < calls.size(); ++n) {
      out += calls[n].method == "GET" && calls[n].url.ends_with(id + ".json");
    }
    return out;
  };
  for (const bool put_back : {false, true}) {
    SCOPED_TRACE(put_back ? "put back before a's last sync" : "nothing put back");
    const Snapshot backup = snapshot_of(rig.dav);
    ASSERT_TRUE(a->edit(mine, {{"title", put_back ? "a again" : "a"}}).has_value());
    ASSERT_TRUE(sync(a).has_value());
    if (put_back) put_back_snapshot(rig.dav, backup);
    ASSERT_TRUE(c->edit(theirs, {{"title", put_back ? "c again" : "c"}}).has_value());
    ASSERT_TRUE(sync(c).has_value());
    const std::size_t from = rig.dav.calls().size();
    const std::string actor = a->actor();
    ASSERT_TRUE(sync(a).has_value());
    EXPECT_GE(reads_of(from, theirs), 1u);
    if (put_back) {
      // The server lost what it held, for a: a new id (c's writes under the old one are behind).
      EXPECT_NE(a->actor(), actor);
    } else {
      EXPECT_EQ(reads_of(from, mine), 0u) << "a took the server for one that went back";
    }
    for (const auto& device : {a, c}) ASSERT_TRUE(sync(device).has_value());
  }
  EXPECT_EQ(documents(*a), documents(*c));
  // The older values the server showed again come back beside the newer, as the README says.
  EXPECT_EQ(versions(*a, mine), (std::vector<std::string>{"a", "a again"}));
  EXPECT_EQ(versions(*a, theirs), (std::vector<std::string>{"c", "c again"}));
}

// An exchange that fails after writing an item (the server runs out of room at the next one)
// still adds its line to the item's shard folder's write mark, so that a copy of the server made before it, put back, is told from the server
// the device last wrote to.
TEST_F(SharedId, AnExchangeFailingAfterAWriteStillMarksTheShardFolderWritten) {
  auto a = device();
  const std::string written = id_in('3', 1);
  const std::string failing = id_in('8', 1);
  seed(*a, written, "start");
  seed(*a, failing, "start");
  ASSERT_TRUE(sync(a).has_value());
  const auto mark_of = [&](char shard) {
    return text(rig.dav.content(fmt::format("/dav/tarnwick-v1/{}/{}", shard, kWriteMark)));
  };
  const Snapshot backup = snapshot_of(rig.dav);
  ASSERT_TRUE(a->edit(written, {{"title", "edited"}}).has_value());
  ASSERT_TRUE(a->edit(failing, {{"title", "edited"}}).has_value());
  // The server runs out of room at the second item.
  rig.dav.script = [&](const Call& call) -> Scripted {
    if (call.method == "PUT" && call.url.ends_with(failing + ".json")) {
      return Reply::with_status(507);
    }
    return std::nullopt;
  };
  const auto failed = sync(a);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error(), Failure{Failure::quota});
  rig.dav.script = nullptr;
  const std::string mark = mark_of('3');
  EXPECT_EQ(std::count(mark.begin(), mark.end(), '\n'), 2) << mark;
  put_back_snapshot(rig.dav, backup);
  const std::string actor = a->actor();
  ASSERT_TRUE(sync(a).has_value());
  EXPECT_NE(a->actor(), actor) << "the server put back was not told";
}

// A server whose listing of a shard folder lags its writes: one listing that leaves out the
// folder's marker or write mark, which the device saw and wrote there, is taken for a lag once
// the folder's second listing shows it: the device keeps its id and sends nothing again. Left
// out of both, the server lost it.
TEST_F(SharedId, AListingThatLeavesOutAMarkerOnceDrawsNoNewId) {
  for (const std::string_view prefix : {kMarkerPrefix, kWriteMark}) {
    for (const int times : {1, 2}) {
      SCOPED_TRACE(fmt::format("{} left out of {} listings", prefix, times));
      Case t;
      auto a = t.device();
      const std::string id = id_in('3', 1);
      t.seed(*a, id, "start");
      ASSERT_TRUE(t.sync(a).has_value());
      ASSERT_TRUE(t.sync(a).has_value());
      const std::string actor = a->actor();
      const std::size_t writes = t.item_writes();
      auto store = std::make_shared<testing::LaggingStore>(
          std::make_shared<vesk_sync_webdav::WebDavStore>(t.rig.client()), std::string(prefix),
          times);
      ASSERT_TRUE(t.rig.run(exchange(store, a, nullptr, t.later())).has_value());
      if (times == 1) {
        EXPECT_EQ(a->actor(), actor);
        EXPECT_EQ(t.item_writes(), writes);
      } else {
        EXPECT_NE(a->actor(), actor);
      }
    }
  }
}

// A listing with many markers in one shard folder (a hostile or broken server) grows what the
// device records of it only up to a bound, and the next exchange, listing the same, loses
// nothing.
TEST_F(SharedId, MarkersRecordedOfAShardFolderAreBounded) {
  auto a = device();
  const std::string id = id_in('3', 1);
  seed(*a, id, "start");
  ASSERT_TRUE(sync(a).has_value());
  for (unsigned n = 0; n < 3 * kMarkersKept; ++n) {
    rig.dav.put_file(fmt::format("/dav/tarnwick-v1/3/{}{:032x}", kMarkerPrefix, n), "\n");
  }
  const std::string actor = a->actor();
  for (int pass = 0; pass < 2; ++pass) {
    ASSERT_TRUE(sync(a).has_value());
    const auto markers = a->markers(kServer);
    ASSERT_TRUE(markers.has_value());
    EXPECT_EQ(markers->at("3").size(), kMarkersKept);
  }
  EXPECT_EQ(a->actor(), actor);
}

// Clones a and b share an id and both servers. b's file is backed up with its attributes; b types
// "q" and reaches the first server only; a types "rrr", past q's counter without seeing it, and
// reaches the second only; then b's backup comes back in its place. The restored b takes "q"
// from the first server (a write under its id it never made: it takes a new id) and then a's
// later value from the second: "q" was written under the shared id after what b keeps of the
// field, so "rrr" may have been made without it, and every device keeps it beside "rrr".
TEST_F(SharedId, ARestoredBackupKeepsAValueOfItsFormerIdThatALaterWriteWentPast) {
  auto a = on_file("a.sqlite");
  for (std::string_view url : {kServer, kSecond}) ASSERT_TRUE(a->server(url, "ann"));
  auto made = a->create(Kind::task, {{"title", "start"}});
  ASSERT_TRUE(made.has_value());
  const std::string id = made->id;
  type(*a, id, "p");
  sync_both(a);
  clone_file("a.sqlite", "b.sqlite");
  {
    auto b = on_file("b.sqlite");
    ASSERT_EQ(b->actor(), a->actor());
    copy_file("b.sqlite", "backup.sqlite");
    database::testing::copy_stamp(folder / "b.sqlite", folder / "backup.sqlite");
    type(*b, id, "q");
    ASSERT_TRUE(sync(b).has_value());
  }
  type(*a, id, "rrr");
  ASSERT_TRUE(sync_second(a).has_value());
  copy_file("backup.sqlite", "b.sqlite");
  database::testing::copy_stamp(folder / "backup.sqlite", folder / "b.sqlite");
  auto b = on_file("b.sqlite");
  ASSERT_EQ(b->actor(), a->actor());
  for (int round = 0; round < 3; ++round) {
    sync_both(b);
    sync_both(a);
  }
  EXPECT_EQ(documents(*a), documents(*b));
  for (const auto& device : {a, b}) {
    const auto kept = versions(*device, id);
    for (const char* value : {"q", "rrr"}) {
      EXPECT_NE(std::find(kept.begin(), kept.end(), value), kept.end())
          << value << " is gone: " << documents(*device).at(id);
    }
  }
}

// a (both servers) is backed up as a plain copy before its first sync; c is a clone of a. a types
// "x" into the body and reaches the second server only; c types "yyy" there, past x's counter
// without seeing it, and reaches the first only. a's backup comes back in its place as a plain
// copy (it writes under an id of its own from then on, the shared one counting as a former id)
// and takes "x" from the second server, which then loses its planner folder. `clone_first`: c
// meets "x" there before that and keeps it beside "yyy" (a write under its id in use that it never
// made), and so does every device after. Otherwise the restored file meets "yyy" first, which went
// past a value of its former id that it never made: to it that is the original typing on, and "x"
// goes (the first loss the README names, which no device can tell); every device still ends alike.
void restored_copy_carries_a_value(SharedId& t, bool clone_first) {
  auto a = t.on_file("a.sqlite");
  for (std::string_view url : {kServer, SharedId::kSecond}) ASSERT_TRUE(a->server(url, "ann"));
  const std::string id = id_in('5', 1);
  t.seed(*a, id, "start");
  a.reset();
  t.copy_file("a.sqlite", "backup.sqlite");
  a = t.on_file("a.sqlite");
  t.sync_both(a);
  t.clone_file("a.sqlite", "c.sqlite");
  auto c = t.on_file("c.sqlite");
  ASSERT_EQ(c->actor(), a->actor());
  t.type(*a, id, "x", "body");
  ASSERT_TRUE(t.sync_second(a).has_value());
  t.type(*c, id, "yyy", "body");
  ASSERT_TRUE(t.sync(c).has_value());
  a.reset();
  t.copy_file("backup.sqlite", "a.sqlite");
  a = t.on_file("a.sqlite");
  ASSERT_NE(a->actor(), c->actor());
  ASSERT_TRUE(t.sync_second(a).has_value());
  ASSERT_EQ(t.versions(*a, id, "body"), std::vector<std::string>{"x"});
  if (clone_first) {
    ASSERT_TRUE(t.sync_second(c).has_value());
  }
  t.second.dav.remove_tree("/dav/tarnwick-v1/");
  for (int round = 0; round < 3; ++round) {
    t.sync_both(a);
    t.sync_both(c);
  }
  EXPECT_EQ(documents(*a), documents(*c));
  for (const auto& device : {a, c}) {
    const auto kept = t.versions(*device, id, "body");
    EXPECT_NE(std::find(kept.begin(), kept.end(), "yyy"), kept.end()) << documents(*device).at(id);
    if (clone_first) {
      EXPECT_NE(std::find(kept.begin(), kept.end(), "x"), kept.end())
          << "x is gone: " << documents(*device).at(id);
    }
  }
}

TEST_F(SharedId, AValueARestoredPlainCopyCarriesIsKeptByTheCloneThatWentPastIt) {
  for (const bool clone_first : {true, false}) {
    SCOPED_TRACE(clone_first ? "the clone meets the value first" : "the restored file goes on");
    Case t;
    restored_copy_carries_a_value(t, clone_first);
  }
}

// a (the first server only) and b, a clone of a's file (the second only), share the id; c has
// both. a types "v" into one item's body, reaches its server and is backed up. a and b then type
// once each into another item's title (two values at one counter of the id), and b types the
// body past "v", never having seen it; c meets it all, moves the two titles to ids of their own
// and carries b's body past "v" to the first server. a's backup comes back in its place as a
// plain copy: a writes under an id of its own and takes the shared one for its original's, so a
// write under it past "v", which every server a has held, would be the original typing over it.
// The moved titles show a second file writing under that id: "v" stays beside b's body, whichever
// of the two items the exchange meets first, also when the body's item would have been committed
// before the titles' item is read (`pause`), and every device ends with it.
void restored_copy_meets_moved_writes(SharedId& t, bool body_first, bool pause) {
  auto a = t.on_file("a.sqlite");
  for (std::string_view url : {kServer, SharedId::kSecond}) ASSERT_TRUE(a->server(url, "ann"));
  std::vector<std::string> made;
  for (int n = 0; n < 2; ++n) {
    auto item = a->create(Kind::task, {{"title", "start"}});
    ASSERT_TRUE(item.has_value());
    made.push_back(item->id);
  }
  // An exchange meets the items in the order of their ids.
  std::sort(made.begin(), made.end());
  const std::string body = body_first ? made.front() : made.back();
  const std::string title = body_first ? made.back() : made.front();
  t.sync_both(a);
  t.clone_file("a.sqlite", "b.sqlite");
  auto b = t.on_file("b.sqlite");
  ASSERT_EQ(b->actor(), a->actor());
  const std::string shared = a->actor();
  ASSERT_TRUE(a->server(SharedId::kSecond, std::nullopt));
  ASSERT_TRUE(b->server(kServer, std::nullopt));
  auto c = t.on_file("c.sqlite");
  for (std::string_view url : {kServer, SharedId::kSecond}) ASSERT_TRUE(c->server(url, "cy"));
  t.sync_both(c);

  t.type(*a, body, "v", "body");
  ASSERT_TRUE(t.sync(a).has_value());
  a.reset();
  t.copy_file("a.sqlite", "backup.sqlite");
  a = t.on_file("a.sqlite");
  t.type(*a, title, "p");
  ASSERT_TRUE(t.sync(a).has_value());
  t.type(*b, title, "q");
  t.type(*b, body, "www", "body");
  ASSERT_TRUE(t.sync_second(b).has_value());
  t.sync_both(c);
  ASSERT_EQ(t.versions(*c, title), (std::vector<std::string>{"p", "q"}));
  ASSERT_EQ(t.versions(*c, body, "body"), std::vector<std::string>{"www"});

  a.reset();
  t.copy_file("backup.sqlite", "a.sqlite");
  a = t.on_file("a.sqlite");
  ASSERT_NE(a->actor(), shared);
  ASSERT_EQ(a->own_ids(), (std::vector<std::string>{a->actor(), shared}));
  if (pause) {
    ASSERT_TRUE(t.sync_pausing_before(a, title + ".json").has_value());
  } else {
    ASSERT_TRUE(t.sync(a).has_value());
  }
  EXPECT_EQ(t.versions(*a, body, "body"), (std::vector<std::string>{"v", "www"}));
  EXPECT_EQ(a->shared_ids(), std::vector<std::string>{shared});
  for (int round = 0; round < 3; ++round) {
    ASSERT_TRUE(t.sync(a).has_value());
    t.sync_both(c);
    ASSERT_TRUE(t.sync_second(b).has_value());
  }
  for (const auto& device : {a, b, c}) {
    EXPECT_EQ(documents(*device), documents(*c));
    EXPECT_EQ(t.versions(*device, body, "body"), (std::vector<std::string>{"v", "www"}))
        << documents(*device).at(body);
  }
}

TEST_F(SharedId, ARestoredCopyThatMeetsAMovedWriteOfItsFormerIdKeepsAValueWrittenPast) {
  const std::tuple<bool, bool, const char*> orders[] = {
      {true, false, "the body's item first"},
      {false, false, "the moved titles' item first"},
      {true, true, "the body's item first, the titles' read a while after"},
  };
  for (const auto& [body_first, pause, name] : orders) {
    SCOPED_TRACE(name);
    Case t;
    restored_copy_meets_moved_writes(t, body_first, pause);
  }
}

// How the file that wrote a value goes on without meeting the other clone's later write: its
// backup, made once the value was on its server, is copied back over it plain (the file goes on
// under an id of its own, the shared one a former id of it); or a plain copy of it, made then,
// goes on while the original is thrown away before it syncs again.
enum class Copied : std::uint8_t { backup_restored, copy_goes_on };

// a and b, a clone of a's file, share the id; b has the second server only, c both. a types "v"
// into the body and reaches the first server; its file is copied (as `copied` says); b types
// `past` writes past v's counter into the body (two characters, or three), never having seen
// "v", and reaches the second server; c meets both and carries b's value to the first. Then the
// copy of a's file syncs with its servers, and everyone three times more; every device and
// server ends alike, with b's value.
// With `every_server_held` a has the first server only, which held "v": to the copy, a write
// under its former id past "v" is its original typing over it (as it is where a backup comes
// back after the original typed on), and nothing tells a clone's write from that: "v" may go,
// the first loss the README names (told, not asserted). Otherwise a has both servers, the second
// of which never held "v": the copy keeps it beside b's value, and so does every device and
// server.
void copied_writer_meets_a_write_past(SharedId& t, Copied copied, int past,
                                      bool every_server_held) {
  auto a = t.on_file("a.sqlite");
  for (std::string_view url : {kServer, SharedId::kSecond}) ASSERT_TRUE(a->server(url, "ann"));
  const std::string id = id_in('5', 1);
  t.seed(*a, id, "start");
  t.sync_both(a);
  t.clone_file("a.sqlite", "b.sqlite");
  auto b = t.on_file("b.sqlite");
  ASSERT_EQ(b->actor(), a->actor());
  const std::string shared = a->actor();
  if (every_server_held) {
    ASSERT_TRUE(a->server(SharedId::kSecond, std::nullopt));
  }
  ASSERT_TRUE(b->server(kServer, std::nullopt));
  auto c = t.on_file("c.sqlite");
  for (std::string_view url : {kServer, SharedId::kSecond}) ASSERT_TRUE(c->server(url, "cy"));
  t.sync_both(c);

  t.type(*a, id, "v", "body");
  ASSERT_TRUE(t.sync(a).has_value());
  a.reset();
  const std::string file = copied == Copied::backup_restored ? "a.sqlite" : "a2.sqlite";
  t.copy_file("a.sqlite", copied == Copied::backup_restored ? "backup.sqlite" : file);
  if (copied == Copied::backup_restored) {
    // The original syncs with the first server once more, meeting nothing new, before its
    // backup comes back.
    a = t.on_file("a.sqlite");
    ASSERT_TRUE(t.sync(a).has_value());
    a.reset();
  }
  const std::string typed = std::string(static_cast<std::size_t>(past) + 1, 'w');
  t.type(*b, id, typed, "body");
  ASSERT_TRUE(t.sync_second(b).has_value());
  t.sync_both(c);
  if (copied == Copied::backup_restored) t.copy_file("backup.sqlite", file);
  a = t.on_file(file);
  ASSERT_NE(a->actor(), shared);
  ASSERT_EQ(a->own_ids().at(1), shared) << fmt::format("{}", fmt::join(a->own_ids(), ", "));
  for (int round = 0; round < 4; ++round) {
    if (every_server_held) {
      ASSERT_TRUE(t.sync(a).has_value());
    } else {
      t.sync_both(a);
    }
    t.sync_both(c);
    ASSERT_TRUE(t.sync_second(b).has_value());
  }
  for (const auto& device : {a, b, c}) {
    EXPECT_EQ(documents(*device), documents(*c));
    const auto kept = t.versions(*device, id, "body");
    EXPECT_NE(std::find(kept.begin(), kept.end(), typed), kept.end()) << documents(*c).at(id);
    if (!every_server_held) {
      EXPECT_NE(std::find(kept.begin(), kept.end(), "v"), kept.end())
          << "v is gone: " << documents(*device).at(id);
    }
  }
  if (every_server_held) {
    // Told and recorded, not asserted: the README says it can be lost.
    const auto kept = t.versions(*c, id, "body");
    std::printf("\"v\" %s\n", std::find(kept.begin(), kept.end(), "v") == kept.end()
                                   ? "was lost, as the README's first named loss says it can be"
                                   : "was kept");
  }
  for (Rig* rig : {&t.rig, &t.second}) {
    EXPECT_EQ(text(rig->dav.content(file_of(id))), documents(*c).at(id));
  }
}

TEST_F(SharedId, ACopiedWriterMeetingTheOtherClonesWritePastItsValueKeepsWhatNotEveryServerHeld) {
  for (const bool every_server_held : {false, true}) {
    for (const Copied copied : {Copied::backup_restored, Copied::copy_goes_on}) {
      for (const int past : {1, 2}) {
        SCOPED_TRACE(fmt::format(
            "{}, {} past, {}",
            copied == Copied::backup_restored ? "the backup copied back" : "a copy goes on",
            past == 1 ? "one write" : "two writes",
            every_server_held ? "every server of the copy held the value"
                              : "a server of the copy never held it"));
        Case t;
        copied_writer_meets_a_write_past(t, copied, past, every_server_held);
      }
    }
  }
}

TEST_F(SharedId, ClonesThatMeetEachOthersMovedWritesAllTakeIdsOfTheirOwn) {
  auto first = on_file("d0.sqlite");
  const std::string id = id_in('6', 1);
  seed(*first, id, "start");
  ASSERT_TRUE(sync(first).has_value());
  std::vector<std::shared_ptr<Database>> devices{first};
  for (int n = 1; n < 4; ++n) {
    clone_file("d0.sqlite", fmt::format("d{}.sqlite", n));
    devices.push_back(on_file(fmt::format("d{}.sqlite", n)));
  }
  std::vector<std::string> typed;
  for (std::size_t n = 0; n < devices.size(); ++n) {
    typed.push_back(fmt::format("typed on {}", n));
    ASSERT_TRUE(devices[n]->edit(id, {{"title", typed.back()}}).has_value());
  }
  for (const auto& device : devices) ASSERT_TRUE(sync(device).has_value());
  up_to_date(devices);
  std::set<std::string> actors;
  for (const auto& device : devices) {
    EXPECT_EQ(versions(*device, id), typed);
    actors.insert(device->actor());
  }
  EXPECT_EQ(actors.size(), devices.size()) << "two devices still write under one id";
}

// ---- What the database keeps of this device's writes while servers fail, and once one goes.

// The rows kept of the item's writes to the field.
std::size_t kept_rows(const std::filesystem::path& file, const std::string& id,
                      const std::string& field) {
  sqlite3* handle = nullptr;
  std::size_t rows = 0;
  if (sqlite3_open_v2(file.c_str(), &handle, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(handle, "SELECT count(*) FROM planner_write WHERE id=? AND field=?", -1,
                           &statement, nullptr) == SQLITE_OK) {
      sqlite3_bind_text(statement, 1, id.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(statement, 2, field.c_str(), -1, SQLITE_TRANSIENT);
      if (sqlite3_step(statement) == SQLITE_ROW) {
        rows = static_cast<std::size_t>(sqlite3_column_int64(statement, 0));
      }
    }
    sqlite3_finalize(statement);
  }
  sqlite3_close(handle);
  return rows;
}

// Each failure of every exchange at its first request (the network is down), or of the second
// server at any of them (a server that never answers).
Scripted down(const Call&) {
  return std::unexpected(HttpError::connect());
}

TEST_F(SharedId, TypingWhileEveryExchangeFailsKeepsOneValuePerField) {
  auto a = on_file("a.sqlite");
  for (std::string_view url : {kServer, kSecond}) ASSERT_TRUE(a->server(url, "ann"));
  const std::string id = id_in('7', 1);
  seed(*a, id, "start");
  sync_both(a);
  rig.dav.script = down;
  second.dav.script = down;
  std::string title = "start";
  std::size_t first = 0;
  for (int key = 0; key < 40; ++key) {
    title.push_back(static_cast<char>('a' + key % 26));
    ASSERT_TRUE(a->edit(id, {{"title", title}}).has_value());
    if (key == 0) first = kept_rows(folder / "a.sqlite", id, "title");
    EXPECT_FALSE(sync(a).has_value());
    EXPECT_FALSE(sync_second(a).has_value());
  }
  // What every server held, and the last value typed.
  EXPECT_EQ(first, 2u);
  EXPECT_EQ(kept_rows(folder / "a.sqlite", id, "title"), first);
  rig.dav.script = nullptr;
  second.dav.script = nullptr;
  sync_both(a);
  EXPECT_EQ(versions(*a, id), std::vector<std::string>{title});
}

// The rows of what the item's writes were made over, of other devices' ids.
std::size_t replaced_rows(const std::filesystem::path& file, const std::string& id) {
  sqlite3* handle = nullptr;
  std::size_t rows = 0;
  if (sqlite3_open_v2(file.c_str(), &handle, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(handle, "SELECT count(*) FROM planner_replaced WHERE id=?", -1,
                           &statement, nullptr) == SQLITE_OK) {
      sqlite3_bind_text(statement, 1, id.c_str(), -1, SQLITE_TRANSIENT);
      if (sqlite3_step(statement) == SQLITE_ROW) {
        rows = static_cast<std::size_t>(sqlite3_column_int64(statement, 0));
      }
    }
    sqlite3_finalize(statement);
  }
  sqlite3_close(handle);
  return rows;
}

// A device types over another device's title, then types on with a sync after every key, and
// the other device writes the title again now and then: of what its history of the field was
// made over it keeps the last value of the other id, one row however much is typed.
TEST_F(SharedId, WhatAFieldsHistoryWasMadeOverStaysOneValuePerOtherId) {
  auto b = on_file("b.sqlite");
  auto d = on_file("d.sqlite");
  for (const auto& device : {b, d}) ASSERT_TRUE(device->server(kServer, "ann"));
  auto made = b->create(Kind::task, {{"title", "start"}});
  ASSERT_TRUE(made.has_value());
  const std::string id = made->id;
  ASSERT_TRUE(sync(b).has_value());
  ASSERT_TRUE(sync(d).has_value());
  std::string title = "start";
  for (int key = 0; key < 30; ++key) {
    title.push_back(static_cast<char>('a' + key % 26));
    ASSERT_TRUE(d->edit(id, {{"title", title}}).has_value());
    ASSERT_TRUE(sync(d).has_value());
    if (key % 10 == 9) {
      ASSERT_TRUE(sync(b).has_value());
      title += "+";
      ASSERT_TRUE(b->edit(id, {{"title", title}}).has_value());
      ASSERT_TRUE(sync(b).has_value());
      ASSERT_TRUE(sync(d).has_value());
    }
  }
  EXPECT_EQ(replaced_rows(folder / "d.sqlite", id), 1u);
  EXPECT_EQ(versions(*d, id), std::vector<std::string>{title});
}

TEST_F(SharedId, AServerThatNeverAnswersKeepsRowsBoundedAndItsRemovalPrunesThem) {
  auto a = on_file("a.sqlite");
  for (std::string_view url : {kServer, kSecond}) ASSERT_TRUE(a->server(url, "ann"));
  const std::string id = id_in('7', 1);
  const std::string other = id_in('e', 1);
  seed(*a, id, "start");
  seed(*a, other, "other");
  sync_both(a);
  second.dav.script = down;
  std::string title = "start";
  for (int key = 0; key < 60; ++key) {
    title.push_back(static_cast<char>('a' + key % 26));
    ASSERT_TRUE(a->edit(id, {{"title", title}}).has_value());
    if (key % 10 == 0) {
      ASSERT_TRUE(a->edit(other, {{"body", title}}).has_value());
    }
    // A press of Sync: the first server holds every value, the second fails each time.
    ASSERT_TRUE(sync(a).has_value());
    EXPECT_FALSE(sync_second(a).has_value());
  }
  const std::filesystem::path file = folder / "a.sqlite";
  EXPECT_LE(kept_rows(file, id, "title"), 12u);
  EXPECT_LE(kept_rows(file, other, "body"), 12u);
  // The second server removed: every item the first holds keeps only its last value per field.
  ASSERT_TRUE(a->server(kSecond, std::nullopt));
  EXPECT_EQ(kept_rows(file, id, "title"), 1u);
  EXPECT_EQ(kept_rows(file, other, "body"), 1u);
  ASSERT_TRUE(sync(a).has_value());
  EXPECT_EQ(versions(*a, id), std::vector<std::string>{title});
}

// ---- A server whose tags settle a moment after a write, and the commit of items on time.

TEST_P(Exchanges, ItemsWrittenToAServerWithSettlingTagsAreReadBackOnceTheirSecondHasPassed) {
  rig.dav.settling_tags = true;
  auto a = device();
  std::vector<std::string> ids;
  for (unsigned n = 0; n < 40; ++n) {
    ids.push_back(id_in("0123456789abcdef"[n % 16], n));
    seed(*a, ids.back(), fmt::format("item {}", n));
  }
  const auto began = rig.clock->now();
  ASSERT_TRUE(sync(a).has_value());
  // One wait for the tags to settle, not one per item.
  EXPECT_LT(rig.clock->now() - began, 5s);
  auto index = a->index(kServer);
  ASSERT_TRUE(index.has_value());
  for (const std::string& id : ids) {
    ASSERT_TRUE(index->at(id).has_value()) << id;
    EXPECT_EQ(*index->at(id), rig.dav.tag_of(file_of(id))) << id;
  }
  EXPECT_EQ(accepted.size(), ids.size());
  // Every item was written once and read back once after its write, plus its first read.
  EXPECT_EQ(item_writes(), ids.size());
  // The next pass reads no item; the write marks, whose tags had not settled when they were
  // written, it reads (again when a tag still settles), and the pass after it reads nothing.
  const auto before = rig.dav.calls().size();
  ASSERT_TRUE(sync(a).has_value());
  const auto calls = rig.dav.calls();
  std::size_t marks = 0;
  for (std::size_t n = before; n < calls.size(); ++n) {
    if (calls[n].method != "GET") continue;
    EXPECT_TRUE(calls[n].url.ends_with(fmt::format("/{}", kWriteMark))) << calls[n].url;
    ++marks;
  }
  EXPECT_GE(marks, 16u);
  EXPECT_LE(marks, 32u);
  const auto quiet = counts();
  ASSERT_TRUE(sync(a).has_value());
  EXPECT_EQ(counts()["GET"], quiet.at("GET"));
}

TEST_P(Exchanges, AnItemIsCommittedAndShownWhileTheNextItemsAnswerIsHeld) {
  auto a = device();
  const std::string first = id_in('2', 1);
  const std::string second = id_in('9', 1);
  seed(*a, first, "first");
  seed(*a, second, "second");
  ASSERT_TRUE(sync(a).has_value());

  auto b = device();
  auto store = std::make_shared<testing::HoldingStore>(
      std::make_shared<vesk_sync_webdav::WebDavStore>(rig.client()), second + ".json");
  accepted.clear();
  std::optional<Outcome> out;
  rig.executor.spawn(
      [](vesk_async::Task<Outcome> inner, std::optional<Outcome>& slot)
          -> vesk_async::Task<void> {
        slot.emplace(co_await std::move(inner));
      }(exchange(
              store, b, [this](Document document) { accepted.push_back(document.id); }, later(),
              {}, overlap_from),
          out));
  for (int step = 0; step < 100000 && !store->holding(); ++step) {
    rig.executor.run_until_idle();
    rig.clock->advance(1ms);
  }
  ASSERT_TRUE(store->holding());
  // 250 ms of the held answer: the first item is stored with its receipt and reached the scene.
  for (int ms = 0; ms < 250; ++ms) {
    rig.executor.run_until_idle();
    rig.clock->advance(1ms);
  }
  EXPECT_TRUE(b->get(first).value_or(std::nullopt).has_value());
  auto index = b->index(kServer);
  ASSERT_TRUE(index.has_value());
  EXPECT_TRUE(index->contains(first) && index->at(first).has_value());
  EXPECT_EQ(accepted, std::vector<std::string>{first});
  store->release();
  for (int step = 0; step < 100000 && !out; ++step) {
    rig.executor.run_until_idle();
    rig.clock->advance(1ms);
  }
  ASSERT_TRUE(out.has_value() && out->has_value());
  EXPECT_EQ(documents(*b), documents(*a));
  EXPECT_EQ(accepted, (std::vector<std::string>{first, second}));
}

// b changed the title of an item whose notes a changed on a server whose tags settle a second
// after a write: b writes the merged item and waits for its tag, but a's notes are stored and
// shown within 250 ms of their arrival, without a receipt until the read-back.
TEST_P(Exchanges, ChangesDownloadedWithAWrittenItemAreCommittedBeforeItsReadBack) {
  rig.dav.settling_tags = true;
  auto a = device();
  const std::string id = id_in('4', 1);
  seed(*a, id, "start");
  ASSERT_TRUE(sync(a).has_value());
  auto b = device();
  ASSERT_TRUE(sync(b).has_value());
  ASSERT_TRUE(a->edit(id, {{"body", "from a"}}).has_value());
  ASSERT_TRUE(sync(a).has_value());
  rig.clock->advance(2s);
  ASSERT_TRUE(b->edit(id, {{"title", "from b"}}).has_value());

  accepted.clear();
  std::optional<Outcome> out;
  rig.executor.spawn(
      [](vesk_async::Task<Outcome> inner, std::optional<Outcome>& slot) -> vesk_async::Task<void> {
        slot.emplace(co_await std::move(inner));
      }(start(b), out));
  // When b's exchange read the copy it then wrote over: the last read of the item before the
  // write.
  const std::size_t earlier = rig.dav.calls().size();
  const auto read_at = [&]() -> std::optional<vesk_part_http::Duration> {
    const std::vector<Call> calls = rig.dav.calls();
    std::optional<vesk_part_http::Duration> read;
    for (std::size_t n = earlier; n < calls.size(); ++n) {
      if (!calls[n].url.ends_with(file_of(id))) continue;
      if (calls[n].method == "PUT") return read;
      if (calls[n].method == "GET") read = calls[n].at;
    }
    return std::nullopt;
  };
  std::optional<vesk_part_http::Duration> arrived;
  for (int step = 0; step < 100000 && !out && !arrived; ++step) {
    rig.executor.run_until_idle();
    rig.clock->advance(1ms);
    arrived = read_at();
  }
  ASSERT_TRUE(arrived.has_value()) << "b never wrote the item";
  while (rig.clock->now() < *arrived + 250ms) {
    rig.executor.run_until_idle();
    rig.clock->advance(1ms);
  }
  rig.executor.run_until_idle();
  EXPECT_FALSE(out.has_value()) << "the read-back waits for the tag to settle";
  const auto stored = b->get(id);
  ASSERT_TRUE(stored && *stored);
  EXPECT_EQ((*stored)->get("body"), "from a");
  EXPECT_EQ((*stored)->get("title"), "from b");
  EXPECT_EQ(accepted, std::vector<std::string>{id});
  auto index = b->index(kServer);
  ASSERT_TRUE(index.has_value());
  EXPECT_FALSE(index->at(id).has_value()) << "no receipt before the read-back";

  for (int step = 0; step < 100000 && !out; ++step) {
    rig.executor.run_until_idle();
    rig.clock->advance(1ms);
  }
  ASSERT_TRUE(out.has_value() && out->has_value());
  index = b->index(kServer);
  ASSERT_TRUE(index.has_value());
  ASSERT_TRUE(index->at(id).has_value());
  EXPECT_EQ(*index->at(id), rig.dav.tag_of(file_of(id)));
  EXPECT_EQ(text(rig.dav.content(file_of(id))), *(*b->get(id).value_or(std::nullopt)).encode());
}

// Other devices write an item at every read of it on a server whose tags settle a second after a
// change, so no read of it can be given a tag: the item is left for the next sync, quietly (no
// failure class), while the other items go on; once the writes stop, the next sync agrees on it.
TEST_P(Exchanges, AnItemOthersKeepWritingIsLeftForTheNextSyncWithoutAFailure) {
  rig.dav.settling_tags = true;
  auto a = device();
  const std::string busy = id_in('3', 1);
  const std::string quiet = id_in('c', 1);
  seed(*a, busy, "busy");
  seed(*a, quiet, "quiet");
  ASSERT_TRUE(sync(a).has_value());
  auto b = device();
  ASSERT_TRUE(sync(b).has_value());
  rig.clock->advance(2s);
  ASSERT_TRUE(b->edit(busy, {{"title", "busy, from b"}}).has_value());
  ASSERT_TRUE(b->edit(quiet, {{"title", "quiet, from b"}}).has_value());

  vesk_webdav::testing::FakeDav* dav = &rig.dav;
  const std::string file = file_of(busy);
  dav->script = [dav, file](const Call& call) -> Scripted {
    if (call.method == "GET" && call.url.ends_with(file))
      dav->put_file(file, text(dav->content(file)));
    return std::nullopt;
  };
  int again = 0;
  const auto with_again = [&] {
    return exchange(std::make_shared<vesk_sync_webdav::WebDavStore>(rig.client()), b, nullptr,
                    later(), [&again] { ++again; }, overlap_from);
  };
  const Outcome first = rig.run(with_again());
  ASSERT_TRUE(first.has_value()) << "class " << int(first.error().value);
  EXPECT_EQ(again, 1);
  auto index = b->index(kServer);
  ASSERT_TRUE(index.has_value());
  EXPECT_FALSE(index->at(busy).has_value()) << "no receipt: left for the next sync";
  ASSERT_TRUE(index->at(quiet).has_value());
  EXPECT_EQ(text(rig.dav.content(file_of(quiet))),
            *(*b->get(quiet).value_or(std::nullopt)).encode());

  dav->script = nullptr;
  rig.clock->advance(2s);
  const Outcome next = rig.run(with_again());
  ASSERT_TRUE(next.has_value()) << "class " << int(next.error().value);
  EXPECT_EQ(again, 1);
  index = b->index(kServer);
  ASSERT_TRUE(index.has_value());
  ASSERT_TRUE(index->at(busy).has_value());
  EXPECT_EQ(*index->at(busy), rig.dav.tag_of(file));
  EXPECT_EQ(text(rig.dav.content(file)), *(*b->get(busy).value_or(std::nullopt)).encode());
  EXPECT_EQ((*b->get(busy).value_or(std::nullopt)).get("title"), "busy, from b");
}

TEST(Accounts, KeychainKeyIsADigestOfUrlAndUser) {
  const std::string base = accounts::key("https://dav.example.com/planner/", "ana");
  EXPECT_EQ(base.size(), 72u);
  EXPECT_TRUE(base.starts_with("planner-"));
  EXPECT_EQ(base.find_first_not_of("0123456789abcdef", 8), std::string::npos);
  EXPECT_EQ(base, accounts::key("https://dav.example.com/planner/", "ana"));
  const std::pair<std::string_view, std::string_view> others[] = {
      {"https://dav.example.com/planner2/", "ana"},
      {"https://dav.example.com/planner/", "anb"},
      {"https://dav.example.com/planner/a", "na"},  // the separator keeps the parts apart
      {"", ""},
  };
  for (const auto& [url, user] : others) EXPECT_NE(accounts::key(url, user), base) << url;
  // SHA-256 of one NUL byte.
  EXPECT_EQ(accounts::key("", ""),
            "planner-6e340b9cffb37a989ca544e6bb780a2c78901d3fb33738768511a30617afa01d");
}

TEST(Accounts, StoresAreBuiltOnlyForHttpsEndpoints) {
  const auto password = vesk_part_keychain::Secret::from("app password");
  auto built = accounts::store("https://dav.example.com/planner/", "ana", password);
  ASSERT_TRUE(built.has_value());
  EXPECT_EQ((*built)->endpoint(), "https://dav.example.com/planner/");
  for (std::string_view url :
       {"http://dav.example.com/planner/", "http://127.0.0.1:8080/dav/", "not a url", ""}) {
    auto refused = accounts::store(url, "ana", password);
    ASSERT_FALSE(refused.has_value()) << url;
    EXPECT_EQ(refused.error().value, Failure::server);
  }
}

TEST(Accounts, ReportsNameEachClass) {
  vesk_reactive::testing::on_fresh_thread([] {
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const auto& [tag, text] : res::catalogs()) pairs.emplace_back(tag, text);
    vesk_localization_ui::install(res::kCatalogLocale, pairs);
    vesk_localization::set_locale("en");
    const std::pair<std::uint8_t, std::string_view> cases[] = {
        {0, "storage_failed"},   {1, "sync_invalid"},       {2, "sync_access"},
        {3, "sync_network"},     {4, "sync_quota"},         {5, "sync_server"},
        {6, "sync_credentials"}, {7, "sync_sign_in"},      {200, "sync_credentials"},
    };
    for (const auto& [failure, message] : cases) {
      EXPECT_EQ(accounts::report(failure), vesk_localization_ui::tr(message).format())
          << int(failure);
    }
    EXPECT_NE(accounts::report(3), accounts::report(4));
  });
}

}  // namespace
}  // namespace veskapp::sync
