// The planner database: its tables and actor, edits, new items, the receipt rule of imports
// (single and grouped), servers and their receipts, the write lock, and failed commits through
// a connection double over a real connection.
#include "database_support.hpp"

#include <veskapp/database.hpp>
#include <veskapp/model/document.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace veskapp::database {
namespace {

using model::Document;
using model::Kind;
using ::testing::ElementsAre;
using testing::Faults;
using testing::file_options;
using testing::open_doubled;
using ::testing::Pair;
using testing::TempDir;
namespace vp = vesk_persistence;

constexpr std::string_view kOther = "0123456789abcdef0123456789abcdef";
constexpr std::string_view kServer = "https://dav.example.com/planner/";

// Reads a statement's single text column through a separate plain connection.
std::vector<std::string> texts(const std::filesystem::path& path, std::string_view sql,
                               std::vector<vp::Value> parameters = {}) {
  auto conn = file_options(path).open();
  EXPECT_TRUE(conn.has_value());
  std::vector<std::string> out;
  auto done = conn->query(sql, parameters, [&](const vp::Row& row) {
    const vp::Value v = row.get(0);
    out.push_back(v.is_null() ? "NULL" : std::string(*v.as_text()));
  });
  EXPECT_TRUE(done.has_value()) << (done ? "" : done.error().message);
  return out;
}

std::optional<std::string> stored_json(const std::filesystem::path& path, std::string_view id) {
  auto rows = texts(path, "SELECT json FROM planner_document WHERE id=?", {vp::Value::text(id)});
  if (rows.empty()) return std::nullopt;
  return rows.back();
}

Document titled(std::string_view id, std::string_view actor, std::string title) {
  Document document = Document::make(std::string(id), Kind::task);
  EXPECT_FALSE(document.set(actor, "title", std::move(title)));
  return document;
}

std::string planner_message(const vp::DbResult<Document>& result) {
  return result ? std::string("success") : result.error().message;
}

class PlannerDatabase : public ::testing::Test {
 protected:
  std::filesystem::path path() const { return dir_ / "tarnwick-v1.sqlite"; }
  Database open() {
    auto database = open_doubled(file_options(path()), faults_);
    EXPECT_TRUE(database.has_value()) << (database ? "" : database.error().message);
    return std::move(*database);
  }

  // The file as it stands, copied into `dir` ("twin.sqlite") and opened there through the
  // doubled connection (statement by statement, with `faults_`), and opened itself on the
  // driver's own connection: one change made to both must leave the two files alike.
  void open_twins(const TempDir& dir, std::optional<Database>& twin,
                  std::optional<Database>& direct) {
    std::filesystem::copy_file(path(), dir / "twin.sqlite");
    auto doubled = open_doubled(file_options(dir / "twin.sqlite"), faults_);
    ASSERT_TRUE(doubled.has_value()) << doubled.error().message;
    auto opened = Database::open(file_options(path()));
    ASSERT_TRUE(opened.has_value()) << opened.error().message;
    twin.emplace(std::move(*doubled));
    direct.emplace(std::move(*opened));
  }

  TempDir dir_;
  std::shared_ptr<Faults> faults_ = std::make_shared<Faults>();
};

TEST_F(PlannerDatabase, NewFileHasTheTablesAndOneDeviceRowWhoseActorLasts) {
  std::string actor;
  const auto tables = [&] {
    return texts(path(),
                 "SELECT name FROM sqlite_master WHERE type='table' AND name LIKE "
                 "'planner_%' ORDER BY name");
  };
  {
    Database database = open();
    actor = database.actor();
    EXPECT_TRUE(model::valid_id(actor)) << actor;
    EXPECT_THAT(tables(), ElementsAre("planner_device", "planner_document", "planner_receipt",
                                      "planner_server"));
    // The tables of the writes the device keeps come with its first write.
    ASSERT_TRUE(database.create(Kind::task, {{"title", "first"}}));
  }
  const auto all = ElementsAre("planner_actor", "planner_device", "planner_document",
                               "planner_file", "planner_folder", "planner_held", "planner_mark",
                               "planner_receipt", "planner_replaced", "planner_server",
                               "planner_shared", "planner_write");
  EXPECT_THAT(tables(), all);
  EXPECT_THAT(texts(path(), "SELECT actor FROM planner_device"), ElementsAre(actor));
  for (int again = 0; again < 2; ++again) EXPECT_EQ(open().actor(), actor);
  EXPECT_THAT(texts(path(), "SELECT actor FROM planner_device"), ElementsAre(actor));

  // A file kept from before the tables of what writes were made over, of the folder markers seen
  // and of the write marks left opens as it is, reads its kept writes, and gets the tables with
  // its next write.
  {
    auto conn = file_options(path()).open();
    ASSERT_TRUE(conn.has_value());
    ASSERT_TRUE(conn->execute_batch(
        "DROP TABLE planner_replaced; DROP TABLE planner_shared; DROP TABLE planner_folder;"
        "DROP TABLE planner_mark"));
  }
  const std::string before = testing::read_bytes(path());
  {
    Database database = open();
    EXPECT_EQ(testing::read_bytes(path()), before);
    const std::string id = texts(path(), "SELECT id FROM planner_document").at(0);
    EXPECT_EQ(database.own_writes(id, kServer)->size(), 1u);
    EXPECT_TRUE(database.replaced_writes(id)->empty());
    EXPECT_TRUE(database.markers(kServer)->empty());
    ASSERT_TRUE(database.edit(id, {{"title", "second"}}));
    const std::string marker = "folder-" + std::string(32, 'a');
    ASSERT_TRUE(database.mark(kServer, "3", std::span(&marker, 1)));
    EXPECT_EQ(database.markers(kServer)->at("3"), std::vector<std::string>{marker});
    EXPECT_TRUE(database.write_marks(kServer)->empty());
    ASSERT_TRUE(database.write_mark(kServer, "3", {7, std::string(32, 'b'), "\"t1\""}));
    const auto marks = database.write_marks(kServer);
    ASSERT_TRUE(marks.has_value());
    ASSERT_EQ(marks->size(), 1u);
    EXPECT_EQ(marks->at("3").number, 7);
    EXPECT_EQ(marks->at("3").token, std::string(32, 'b'));
    EXPECT_EQ(marks->at("3").tag, "\"t1\"");
  }
  EXPECT_THAT(tables(), all);

  // A store without a file works the same.
  auto memory = Database::open(vp::Sqlite{});
  ASSERT_TRUE(memory.has_value());
  EXPECT_TRUE(model::valid_id(memory->actor()));
  EXPECT_THAT(*memory->load(), ::testing::IsEmpty());
}

TEST_F(PlannerDatabase, AFileFromBeforeTheKeptWritesOpensUnderItsIdWithItsItems) {
  const std::string actor(32, 'e');
  {
    auto conn = file_options(path()).open();
    ASSERT_TRUE(conn.has_value());
    ASSERT_TRUE(conn->execute_batch(
        "CREATE TABLE planner_document(id TEXT PRIMARY KEY NOT NULL, json TEXT NOT NULL);"
        "CREATE TABLE planner_device(slot INTEGER PRIMARY KEY CHECK(slot=1), actor TEXT NOT "
        "NULL);"
        "CREATE TABLE planner_receipt(id TEXT NOT NULL, server TEXT NOT NULL, validator TEXT NOT "
        "NULL, PRIMARY KEY(id,server));"
        "CREATE TABLE planner_server(url TEXT PRIMARY KEY NOT NULL, username TEXT NOT NULL);"));
    ASSERT_TRUE(conn->execute("INSERT INTO planner_device VALUES(1,?)", {vp::Value::text(actor)}));
    ASSERT_TRUE(conn->execute(
        "INSERT INTO planner_document VALUES(?,?)",
        {vp::Value::text(kOther), vp::Value::text(*titled(kOther, actor, "kept").encode())}));
  }
  // Opened on the driver's own connection, as the program opens it: the open writes nothing,
  // the first edit adds the new tables, and later opens keep the id.
  const std::string before = testing::read_bytes(path());
  for (int again = 0; again < 3; ++again) {
    auto database = Database::open(file_options(path()));
    ASSERT_TRUE(database.has_value()) << database.error().message;
    EXPECT_EQ(database->actor(), actor);
    EXPECT_EQ(database->own_ids(), std::vector<std::string>{actor});
    EXPECT_FALSE((*database->get(kOther))->get("title").empty());
    if (again == 0) {
      auto writes = database->own_writes(kOther, kServer);
      ASSERT_TRUE(writes.has_value());
      EXPECT_TRUE(writes->empty());
      EXPECT_EQ(testing::read_bytes(path()), before);
      ASSERT_TRUE(database->edit(kOther, {{"title", "edited"}}));
    }
  }
  EXPECT_THAT(texts(path(), "SELECT count(*)||' '||min(epoch) FROM planner_file"),
              ElementsAre("1 2"));
}

// What the database keeps of this device's writes, by field and renamed id, in the order made.
std::vector<std::pair<std::string, std::string>> kept(const std::filesystem::path& path,
                                                      std::string_view id) {
  std::vector<std::pair<std::string, std::string>> out;
  const auto rows =
      texts(path, "SELECT field||' '||renamed FROM planner_write WHERE id=? ORDER BY seq",
            {vp::Value::text(id)});
  for (const std::string& row : rows) {
    out.emplace_back(row.substr(0, row.find(' ')), row.substr(row.find(' ') + 1));
  }
  return out;
}

TEST_F(PlannerDatabase, WritesAreKeptUntilEveryServerHoldsThemAndTypingOfflineKeepsOne) {
  Database database = open();
  const std::string actor = database.actor();
  auto made = database.create(Kind::task, {{"title", "t"}});
  ASSERT_TRUE(made.has_value());
  const std::string id = made->id;
  const std::string ids[] = {id};
  const auto write = [&](std::uint64_t counter, std::string_view value,
                         std::string field = "title") {
    return std::pair<std::string, std::string>(std::move(field),
                                               model::renamed_actor(actor, counter, value));
  };
  EXPECT_THAT(kept(path(), id), ElementsAre(write(1, "t")));

  // Typed with no exchange reading the item since: only the last value can be on a server, and
  // none is yet. Exchanges that end before reading the item (a server that cannot be reached)
  // change nothing.
  for (const char* title : {"ta", "tab", "tabl"}) {
    ASSERT_TRUE(database.begin_exchange());
    ASSERT_TRUE(database.end_exchange());
    ASSERT_TRUE(database.edit(id, {{"title", title}}));
  }
  EXPECT_THAT(kept(path(), id), ElementsAre(write(4, "tabl")));
  // Once an exchange read the item to send it, its value is kept when typed over.
  ASSERT_TRUE(database.outgoing(ids));
  ASSERT_TRUE(database.edit(id, {{"title", "table"}}));
  ASSERT_TRUE(database.edit(id, {{"title", "tables"}}));
  EXPECT_THAT(kept(path(), id), ElementsAre(write(4, "tabl"), write(6, "tables")));
  auto writes = database.own_writes(id, kServer);
  ASSERT_TRUE(writes.has_value());
  EXPECT_EQ(writes->size(), 2u);
  EXPECT_TRUE(std::none_of(writes->begin(), writes->end(),
                           [](const model::OwnWrite& each) { return each.held; }));

  // With two servers a write is held once both held a copy with it; then only each field's last
  // write stays.
  constexpr std::string_view kSecond = "https://second.example.com/planner/";
  ASSERT_TRUE(database.server(kServer, "ann"));
  ASSERT_TRUE(database.server(kSecond, "ann"));
  ASSERT_TRUE(database.outgoing(ids));
  ASSERT_TRUE(database.import(*database.get(id).value(), kServer, "\"1\""));
  ASSERT_TRUE(database.edit(id, {{"body", "notes"}}));
  writes = database.own_writes(id, kServer);
  ASSERT_TRUE(writes.has_value());
  ASSERT_EQ(writes->size(), 3u);
  EXPECT_TRUE(std::none_of(writes->begin(), writes->end(), [](const model::OwnWrite& each) {
    return each.held;
  })) << "the second server held none yet";
  ASSERT_TRUE(database.outgoing(ids));
  const Document later = *database.get(id).value();
  ASSERT_TRUE(database.import(later, kSecond, "\"2\""));
  writes = database.own_writes(id, kServer);
  ASSERT_EQ(writes->size(), 3u);
  EXPECT_TRUE(writes->at(0).held && writes->at(1).held);
  EXPECT_FALSE(writes->at(2).held) << "the first server holds the notes not yet";
  ASSERT_TRUE(database.import(later, kServer, "\"3\""));
  EXPECT_THAT(kept(path(), id), ElementsAre(write(6, "tables"), write(1, "notes", "body")));
  writes = database.own_writes(id, kServer);
  EXPECT_TRUE(std::all_of(writes->begin(), writes->end(),
                          [](const model::OwnWrite& each) { return each.held; }));
  EXPECT_THAT(texts(path(), "SELECT id FROM planner_held"), ::testing::IsEmpty())
      << "what each server held goes once all of them hold the item";
  // A server added later has held none of them.
  constexpr std::string_view kThird = "https://third.example.com/planner/";
  ASSERT_TRUE(database.server(kThird, "ann"));
  writes = database.own_writes(id, kServer);
  EXPECT_TRUE(std::none_of(writes->begin(), writes->end(),
                           [](const model::OwnWrite& each) { return each.held; }));
  ASSERT_TRUE(database.server(kThird, std::nullopt));
  writes = database.own_writes(id, kServer);
  EXPECT_TRUE(std::all_of(writes->begin(), writes->end(),
                          [](const model::OwnWrite& each) { return each.held; }));

  // A value every server held and this device then typed over is kept until they hold the new
  // one: a server may show it meanwhile.
  ASSERT_TRUE(database.edit(id, {{"title", "tablet"}}));
  ASSERT_TRUE(database.outgoing(ids));
  EXPECT_THAT(kept(path(), id),
              ElementsAre(write(6, "tables"), write(1, "notes", "body"), write(7, "tablet")));
  ASSERT_TRUE(database.import(*database.get(id).value(), kSecond, "\"4\""));
  EXPECT_EQ(kept(path(), id).size(), 3u);
  // The first server removed: the second holds the item, so each field keeps its last write.
  ASSERT_TRUE(database.server(kServer, std::nullopt));
  EXPECT_THAT(kept(path(), id), ElementsAre(write(1, "notes", "body"), write(7, "tablet")));
}

// While no server holds an item, an exchange that reads it keeps at most the last eight of each
// field's writes it read: a field typed over fewer times keeps them all.
TEST_F(PlannerDatabase, AnExchangeKeepsTheLastEightReadWritesOfAFieldNoServerHeld) {
  Database database = open();
  ASSERT_TRUE(database.server(kServer, "ann"));
  for (const int edits : {0, 6, 7, 8, 12}) {
    SCOPED_TRACE(edits);
    auto made = database.create(Kind::task, {{"title", "t"}, {"body", "b"}});
    ASSERT_TRUE(made.has_value());
    const std::string ids[] = {made->id};
    for (int n = 0; n < edits; ++n) {
      ASSERT_TRUE(database.outgoing(ids));
      ASSERT_TRUE(database.edit(made->id, {{"title", "t" + std::to_string(n)}}));
    }
    ASSERT_TRUE(database.outgoing(ids));
    const auto titles = texts(path(), "SELECT renamed FROM planner_write WHERE id=? AND field=?",
                              {vp::Value::text(made->id), vp::Value::text("title")});
    EXPECT_EQ(titles.size(), static_cast<std::size_t>(std::min(edits + 1, 8)));
    EXPECT_EQ(texts(path(), "SELECT renamed FROM planner_write WHERE id=? AND field='body'",
                    {vp::Value::text(made->id)})
                  .size(),
              1u);
  }
}

// Item by item, a grouped import on the driver's connection gives what the general path gives.
void expect_same_results(const DbResult<std::vector<DbResult<model::Document>>>& grouped,
                         const DbResult<std::vector<DbResult<model::Document>>>& general,
                         std::size_t count) {
  ASSERT_TRUE(grouped.has_value()) << grouped.error().message;
  ASSERT_TRUE(general.has_value());
  ASSERT_EQ(grouped->size(), count);
  for (std::size_t i = 0; i < count; ++i) {
    ASSERT_EQ((*grouped)[i].has_value(), (*general)[i].has_value()) << i;
    if ((*general)[i]) {
      EXPECT_EQ(*(*grouped)[i], *(*general)[i]) << i;
    } else {
      EXPECT_EQ((*grouped)[i].error(), (*general)[i].error()) << i;
    }
  }
}

// A grouped import of the very copy stored (the usual item of a first upload, taken without a
// join) keeps what an import of it keeps: once every server holds the item each field's last
// write, before that every write and what the server held of them.
TEST_F(PlannerDatabase, AGroupedImportOfTheStoredCopyKeepsWhatAnImportKeeps) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> fields;
    // Titles typed after an exchange read the item, each read again.
    std::vector<std::string> retyped;
    bool second_server;
  };
  const Case cases[] = {
      {"one field written once", {{"title", "t"}}, {}, false},
      {"two fields written once", {{"title", "t"}, {"body", "b"}}, {}, false},
      {"a field written three times", {{"title", "t"}, {"body", "b"}}, {"t1", "t2"}, false},
      {"a field written twice, one server of two", {{"title", "t"}}, {"t1"}, true},
  };
  // Each write as its field, its place among the item's writes, whether held and how made; and
  // what each server was known to hold.
  const auto bookkeeping = [](const std::filesystem::path& file, const std::string& id) {
    auto rows = texts(file,
                      "SELECT field||' '||seq||' '||epoch||' '||made FROM planner_write "
                      "WHERE id=? ORDER BY seq",
                      {vp::Value::text(id)});
    for (std::string held : texts(file, "SELECT server||' '||seq FROM planner_held WHERE id=?",
                                  {vp::Value::text(id)})) {
      rows.push_back("held by " + held);
    }
    return rows;
  };
  constexpr std::string_view kSecond = "https://second.example.com/planner/";
  int made_files = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::vector<std::string>> outcomes;
    for (const bool grouped : {false, true}) {
      const std::filesystem::path file = dir_ / ("copy-" + std::to_string(++made_files));
      auto opened = Database::open(file_options(file));
      ASSERT_TRUE(opened.has_value());
      Database& database = *opened;
      ASSERT_TRUE(database.server(kServer, "ann"));
      if (c.second_server) {
        ASSERT_TRUE(database.server(kSecond, "ann"));
      }
      auto made = database.create(Kind::task, c.fields);
      ASSERT_TRUE(made.has_value());
      const std::string ids[] = {made->id};
      for (const std::string& title : c.retyped) {
        ASSERT_TRUE(database.outgoing(ids));
        ASSERT_TRUE(database.edit(made->id, {{"title", title}}));
      }
      ASSERT_TRUE(database.outgoing(ids));
      const Document stored = *database.get(made->id).value();
      if (grouped) {
        const std::string json = *stored_json(file, made->id);
        const ImportItem item{stored, "\"1\"",
                                        std::vector<std::uint8_t>(json.begin(), json.end())};
        auto imported = database.import_group(kServer, std::span(&item, 1));
        ASSERT_TRUE(imported.has_value());
        ASSERT_EQ(imported->size(), 1u);
        ASSERT_TRUE(imported->front().has_value());
      } else {
        ASSERT_TRUE(database.import(stored, kServer, "\"1\""));
      }
      EXPECT_THAT(texts(file, "SELECT validator FROM planner_receipt WHERE id=?",
                        {vp::Value::text(made->id)}),
                  ElementsAre("\"1\""));
      outcomes.push_back(bookkeeping(file, made->id));
    }
    EXPECT_EQ(outcomes[1], outcomes[0]);
    // Held everywhere: one write per field.
    if (!c.second_server) {
      EXPECT_EQ(outcomes[0].size(), c.fields.size());
    }
  }
}

// Each field counts its own writes, so one write of two fields can take one renamed id (the same
// value at the same counter): what is forgotten or kept of one field leaves the other's alone.
TEST_F(PlannerDatabase, AWriteOfOneFieldNeverForgetsOrStandsForTheSameWriteOfAnother) {
  Database database = open();
  const std::string actor = database.actor();
  auto made = database.create(Kind::task, {{"title", "x"}});
  ASSERT_TRUE(made.has_value());
  const std::string id = made->id;
  const std::string ids[] = {id};
  const auto write = [&](std::string field, std::uint64_t counter, std::string_view value) {
    return std::pair<std::string, std::string>(std::move(field),
                                               model::renamed_actor(actor, counter, value));
  };
  ASSERT_TRUE(database.edit(id, {{"body", "x"}}));
  // The title's first value was never read by an exchange and goes; the body's stays.
  ASSERT_TRUE(database.edit(id, {{"title", "y"}}));
  EXPECT_THAT(kept(path(), id), ElementsAre(write("body", 1, "x"), write("title", 2, "y")));

  // Once the server holds both, typing over one field keeps its value again, beside the other
  // field's value kept under the same renamed id.
  ASSERT_TRUE(database.server(kServer, "ann"));
  ASSERT_TRUE(database.outgoing(ids));
  ASSERT_TRUE(database.import(*database.get(id).value(), kServer, "\"1\""));
  ASSERT_THAT(kept(path(), id), ElementsAre(write("body", 1, "x"), write("title", 2, "y")));
  ASSERT_TRUE(database.edit(id, {{"body", "y"}}));
  ASSERT_TRUE(database.edit(id, {{"title", "z"}}));
  EXPECT_THAT(kept(path(), id), ElementsAre(write("body", 1, "x"), write("title", 2, "y"),
                                            write("body", 2, "y"), write("title", 3, "z")));
}

TEST_F(PlannerDatabase, FormerIdsAreKeptAndCountAsTheDevicesOwn) {
  std::vector<std::string> ids;
  {
    Database database = open();
    ids.push_back(database.actor());
    for (int renewal = 0; renewal < 2; ++renewal) {
      auto old = database.renew_actor();
      ASSERT_TRUE(old.has_value());
      EXPECT_EQ(*old, ids.back());
      ids.push_back(database.actor());
    }
    EXPECT_EQ(database.own_ids(), (std::vector<std::string>{ids[2], ids[1], ids[0]}));
  }
  // The file keeps them; a copy of the database object follows a renewal.
  Database again = open();
  EXPECT_EQ(again.own_ids(), (std::vector<std::string>{ids[2], ids[1], ids[0]}));
  const Database copy = again;
  ASSERT_TRUE(again.renew_actor());
  EXPECT_EQ(copy.actor(), again.actor());
  EXPECT_EQ(copy.own_ids().size(), 4u);
}

TEST_F(PlannerDatabase, AnActorThatIsNotAnIdFailsTheOpen) {
  { open(); }
  for (const std::string_view actor : {"ABC", "0123456789ABCDEF0123456789ABCDEF", ""}) {
    auto conn = file_options(path()).open();
    ASSERT_TRUE(conn->execute("UPDATE planner_device SET actor=?", {vp::Value::text(actor)}));
    auto database = Database::open(file_options(path()));
    ASSERT_FALSE(database.has_value()) << actor;
    EXPECT_EQ(database.error(), DbError::driver("planner.identity"));
  }
}

TEST_F(PlannerDatabase, EditsApplyEveryChangeOrNone) {
  Database database = open();
  auto task = database.create(Kind::task, {{"title", "Buy milk"}});
  auto list = database.create(Kind::list, {{"title", "Errands"}});
  ASSERT_TRUE(task && list);

  EXPECT_EQ(planner_message(database.edit(kOther, {{"title", "x"}})), "planner.item_missing");

  const auto list_text = stored_json(path(), list->id);
  const auto star = database.edit(list->id, {{"star", "1"}});
  EXPECT_EQ(star.error(), DbError::driver("planner.invalid_document"));
  EXPECT_EQ(stored_json(path(), list->id), list_text);

  const auto task_text = stored_json(path(), task->id);
  EXPECT_EQ(planner_message(database.edit(task->id, {{"title", "Buy oat milk"}, {"done", "2"}})),
            "planner.invalid_document");
  EXPECT_EQ(stored_json(path(), task->id), task_text);

  auto edited = database.edit(task->id, {{"title", "Buy oat milk"}, {"star", "1"}});
  ASSERT_TRUE(edited.has_value());
  EXPECT_EQ(edited->get("title"), "Buy oat milk");
  EXPECT_TRUE(edited->flag("star"));
  EXPECT_EQ(edited->fields.at("title").seen.at(database.actor()), 2u);
  EXPECT_EQ(*database.get(task->id), *edited);
}

TEST_F(PlannerDatabase, AnEditToTheCurrentValueStillRewritesTheRowAndDropsItsReceipts) {
  Database database = open();
  const Document copy = titled(kOther, kOther, "From the server");
  ASSERT_TRUE(database.import(copy, kServer, "\"v1\""));
  ASSERT_EQ(database.index(kServer)->at(std::string(kOther)), "\"v1\"");

  faults_->statements.clear();
  auto same = database.edit(kOther, {{"title", "From the server"}});
  ASSERT_TRUE(same.has_value());
  EXPECT_EQ(*same, copy);
  EXPECT_EQ(std::count_if(faults_->statements.begin(), faults_->statements.end(),
                          [](const std::string& sql) {
                            return sql.starts_with("INSERT INTO planner_document");
                          }),
            1);
  EXPECT_EQ(database.index(kServer)->at(std::string(kOther)), std::nullopt);
}

TEST_F(PlannerDatabase, CreateWritesEveryFieldByTheDeviceAtCounterOne) {
  Database database = open();
  auto created = database.create(
      Kind::task,
      {{"title", "Plan trip"}, {"star", "1"}, {"due", "2026-12-24"}, {"tag:travel", "1"}});
  ASSERT_TRUE(created.has_value());
  EXPECT_TRUE(model::valid_id(created->id));
  EXPECT_EQ(created->kind, Kind::task);
  ASSERT_EQ(created->fields.size(), 4u);
  for (const auto& [name, field] : created->fields) {
    EXPECT_THAT(field.seen, ElementsAre(Pair(database.actor(), 1u))) << name;
    EXPECT_EQ(field.tips.size(), 1u) << name;
    EXPECT_TRUE(field.tips.contains(database.actor())) << name;
  }
  EXPECT_EQ(*database.get(created->id), *created);
  EXPECT_EQ(planner_message(database.create(Kind::step, {{"title", "x"}, {"star", "1"}})),
            "planner.invalid_document");
  EXPECT_EQ(database.load()->size(), 1u);
}

TEST_F(PlannerDatabase, CreateRefusesAnIdItCannotDrawOrThatIsTaken) {
  Database database = open();
  auto first = database.create(Kind::note, {{"title", "First"}});
  ASSERT_TRUE(first.has_value());

  faults_->drawn_ids = std::vector<std::string>{first->id};
  EXPECT_EQ(planner_message(database.create(Kind::note, {{"title", "Second"}})),
            "planner.collision");
  faults_->drawn_ids = std::vector<std::string>{};
  EXPECT_EQ(planner_message(database.create(Kind::note, {{"title", "Second"}})),
            "planner.identity");
  faults_->drawn_ids.reset();
  EXPECT_EQ(database.load()->size(), 1u);
  EXPECT_EQ(database.get(first->id)->value().get("title"), "First");
}

TEST_F(PlannerDatabase, AFailedCommitIsRolledBackAndReported) {
  Database database = open();
  faults_->commit = vp::DbError(vp::DbErrorKind::Driver, "disk I/O error");
  faults_->statements.clear();
  auto created = database.create(Kind::task, {{"title", "Lost"}});
  ASSERT_FALSE(created.has_value());
  EXPECT_EQ(created.error(), *faults_->commit);
  EXPECT_EQ(faults_->statements.back(), "ROLLBACK");
  EXPECT_FALSE(database.server(kServer, "ann").has_value());

  faults_->commit.reset();
  EXPECT_THAT(*database.load(), ::testing::IsEmpty());
  EXPECT_THAT(*database.servers(), ::testing::IsEmpty());
  // The transaction is over: the next one begins and commits.
  ASSERT_TRUE(database.create(Kind::task, {{"title", "Kept"}}).has_value());
  EXPECT_EQ(database.load()->size(), 1u);
}

// Copies of one item as they move between devices: `base` by the other device, the local
// device's edit of it, and the other device's later edit.
struct History {
  Document base;          // title "Draft" at counter 1
  Document remote_edit;   // then "Final" at counter 2
  Document remote_later;  // then "Final 2" at counter 3
};

History history() {
  History h{titled(kOther, kOther, "Draft"), {}, {}};
  h.remote_edit = h.base;
  EXPECT_FALSE(h.remote_edit.set(kOther, "title", "Final"));
  h.remote_later = h.remote_edit;
  EXPECT_FALSE(h.remote_later.set(kOther, "title", "Final 2"));
  return h;
}

TEST_F(PlannerDatabase, ImportsFollowTheReceiptRule) {
  Database database = open();
  const History h = history();
  const auto receipt = [&] { return database.index(kServer)->at(std::string(kOther)); };

  // No local row: stored with a receipt.
  ASSERT_EQ(database.import(h.remote_edit, kServer, "\"v2\""), h.remote_edit);
  EXPECT_EQ(receipt(), "\"v2\"");

  // An older copy: nothing stored, no receipt written (the existing one stays).
  const auto text = stored_json(path(), kOther);
  ASSERT_EQ(database.import(h.base, kServer, "\"v1\""), h.remote_edit);
  EXPECT_EQ(stored_json(path(), kOther), text);
  EXPECT_EQ(receipt(), "\"v2\"");

  // An equal copy with a new tag: only the receipt changes.
  faults_->statements.clear();
  ASSERT_EQ(database.import(h.remote_edit, kServer, "\"v2b\""), h.remote_edit);
  EXPECT_EQ(receipt(), "\"v2b\"");
  EXPECT_THAT(
      faults_->statements,
      ::testing::Not(::testing::Contains(::testing::StartsWith("INSERT INTO planner_document"))));

  // A local change the server lacks: the merge is stored, with no receipt.
  ASSERT_TRUE(database.edit(kOther, {{"star", "1"}}));
  auto merged = database.import(h.remote_later, kServer, "\"v3\"");
  ASSERT_TRUE(merged.has_value());
  EXPECT_TRUE(merged->flag("star"));
  EXPECT_EQ(merged->get("title"), "Final 2");
  EXPECT_EQ(database.get(kOther)->value(), *merged);
  EXPECT_EQ(receipt(), std::nullopt);

  // A copy with another value under the same writer and counter (two devices writing under one
  // id): both values are kept, and the copy stays pending.
  Document contradiction = h.remote_later;
  contradiction.fields.at("title").tips.at(std::string(kOther)) = "Other final";
  auto both = database.import(contradiction, kServer, "\"v4\"");
  ASSERT_TRUE(both.has_value()) << both.error().message;
  EXPECT_EQ(both->alternatives("title"), (std::vector<std::string>{"Final 2", "Other final"}));
  EXPECT_EQ(database.get(kOther)->value(), *both);
  EXPECT_EQ(receipt(), std::nullopt);
}

TEST_F(PlannerDatabase, ADeviceTakesANewIdWhenAServerCopyHoldsWritesOfItsIdItNeverMade) {
  std::string first;
  const std::string id(kOther);
  {
    Database database = open();
    first = database.actor();
    ASSERT_TRUE(database.import(titled(id, first, "start"), kServer, "\"v1\""));
    ASSERT_TRUE(database.edit(id, {{"title", "mine"}}));
    ASSERT_TRUE(database.create(Kind::note, {{"title", "note"}}));

    // A copy of the same file elsewhere wrote the title twice under this id.
    Document elsewhere = titled(id, first, "start");
    ASSERT_FALSE(elsewhere.set(first, "title", "theirs"));
    ASSERT_FALSE(elsewhere.set(first, "title", "theirs again"));
    auto imported = database.import(elsewhere, kServer, "\"v3\"");
    ASSERT_TRUE(imported.has_value()) << imported.error().message;
    EXPECT_EQ(imported->alternatives("title"), (std::vector<std::string>{"mine", "theirs again"}));
    EXPECT_NE(database.actor(), first);
    EXPECT_TRUE(model::valid_id(database.actor()));

    // Later writes go under the new id, which the file keeps in its one device row.
    auto edited = database.edit(id, {{"title", "chosen"}});
    ASSERT_TRUE(edited.has_value());
    EXPECT_EQ(edited->alternatives("title"), std::vector<std::string>{"chosen"});
    EXPECT_TRUE(edited->fields.at("title").tips.contains(database.actor()));
    EXPECT_THAT(texts(path(), "SELECT slot||' '||actor FROM planner_device"),
                ElementsAre("1 " + database.actor()));
    EXPECT_EQ(open().actor(), database.actor());

    // An id renewed on request gives the one it replaces.
    const std::string second = database.actor();
    auto renewed = database.renew_actor();
    ASSERT_TRUE(renewed.has_value());
    EXPECT_EQ(*renewed, second);
    EXPECT_NE(database.actor(), second);
  }
  // A server copy of an item this device does not hold, written under its id, also renews it.
  Database database = open();
  const std::string current = database.actor();
  ASSERT_TRUE(database.import(titled("fedcba9876543210fedcba9876543210", current, "made there"),
                              kServer, "\"n1\""));
  EXPECT_NE(database.actor(), current);
  // Copies of other writers leave the id alone.
  const std::string kept = database.actor();
  ASSERT_TRUE(database.import(titled("00000000000000000000000000000009", kOther, "other"), kServer,
                              "\"o1\""));
  EXPECT_EQ(database.actor(), kept);
}

TEST_F(PlannerDatabase, AFailingReceiptWriteLeavesNeitherDocumentNorReceipt) {
  Database database = open();
  const History h = history();
  faults_->failing_prefix = "INSERT OR REPLACE INTO planner_receipt";
  EXPECT_EQ(database.import(h.base, kServer, "\"v1\"").error(), testing::injected());
  faults_->failing_prefix.clear();
  EXPECT_EQ(*database.get(kOther), std::nullopt);
  EXPECT_THAT(texts(path(), "SELECT validator FROM planner_receipt"), ::testing::IsEmpty());
}

TEST_F(PlannerDatabase, AGroupedImportGivesWhatSingleImportsGiveAndKeepsTheOthers) {
  const History h = history();
  const Document fresh = titled("00000000000000000000000000000001", kOther, "Fresh");
  Document note = Document::make("00000000000000000000000000000002", Kind::note);
  ASSERT_FALSE(note.set(kOther, "title", "Note"));
  Document wrong = note;
  wrong.kind = Kind::list;  // the same item as another kind: does not join
  {
    Database database = open();
    ASSERT_TRUE(database.import(h.base, kServer, "\"v1\""));
    ASSERT_TRUE(database.import(note, kServer, "\"n1\""));
    ASSERT_TRUE(database.edit(kOther, {{"due", "2026-05-04"}}));
  }
  // The receipt of `unlucky` fails to be written after its document was: its savepoint goes.
  const Document unlucky = titled("00000000000000000000000000000003", kOther, "Unlucky");
  faults_->failing_prefix = "INSERT OR REPLACE INTO planner_receipt";
  faults_->failing_id = unlucky.id;
  auto twin_faults = std::make_shared<Faults>(*faults_);
  TempDir twin_dir;
  std::filesystem::copy_file(path(), twin_dir / "twin.sqlite");
  auto twin = open_doubled(file_options(twin_dir / "twin.sqlite"), twin_faults);
  ASSERT_TRUE(twin.has_value());
  Database database = open();
  ASSERT_EQ(database.actor(), twin->actor());
  const std::vector<ImportItem> items{{h.remote_edit, "\"v2\""},
                                      {wrong, "\"n2\""},
                                      {unlucky, "\"u1\""},
                                      {fresh, "\"f1\""},
                                      {h.base, "\"v1\""}};

  faults_->statements.clear();
  auto grouped = database.import_group(kServer, items);
  ASSERT_TRUE(grouped.has_value());
  ASSERT_EQ(grouped->size(), items.size());
  EXPECT_EQ(std::count(faults_->statements.begin(), faults_->statements.end(), "BEGIN IMMEDIATE"),
            1);
  for (std::size_t i = 0; i < items.size(); ++i) {
    auto single = twin->import(items[i].copy, kServer, items[i].validator);
    ASSERT_EQ((*grouped)[i].has_value(), single.has_value()) << i;
    if (single) {
      EXPECT_EQ(*(*grouped)[i], *single) << i;
    } else {
      EXPECT_EQ((*grouped)[i].error(), single.error()) << i;
    }
  }
  EXPECT_EQ(planner_message((*grouped)[1]), "planner.invalid_document");
  EXPECT_EQ(planner_message((*grouped)[2]), "injected failure");
  EXPECT_EQ(*database.get(unlucky.id), std::nullopt);
  EXPECT_EQ(database.get(fresh.id)->value(), fresh);
  EXPECT_EQ(*database.load(), *twin->load());
  EXPECT_EQ(*database.index(kServer), *twin->index(kServer));
  EXPECT_EQ(database.index(kServer)->at(fresh.id), "\"f1\"");
}

std::vector<std::uint8_t> bytes_of(const Document& document) {
  const auto text = document.encode();
  EXPECT_TRUE(text.has_value());
  return std::vector<std::uint8_t>(text->begin(), text->end());
}

// Every row of both tables as text, in order (a document's JSON quoted, so that a blob shows).
std::vector<std::string> tables(const std::filesystem::path& path) {
  auto rows = texts(path, "SELECT id||' '||quote(json) FROM planner_document ORDER BY id");
  for (auto& receipt :
       texts(path, "SELECT id||' '||server||' '||validator FROM planner_receipt ORDER BY 1")) {
    rows.push_back(std::move(receipt));
  }
  return rows;
}

TEST_F(PlannerDatabase, OnTheDriversConnectionAGroupGivesWhatTheGeneralPathGives) {
  // With the server's bytes, a stored text equal to them is the copy: only its receipt is
  // written, without a savepoint. Every other item (an edited row, no row, a row that is not
  // text or not UTF-8) goes the general way; results and tables are those of a database on the
  // connection double, which never takes the short way.
  const History h = history();
  const Document edited_copy = titled("00000000000000000000000000000004", kOther, "Edited");
  const Document fresh = titled("00000000000000000000000000000001", kOther, "Fresh");
  const Document blob = titled("00000000000000000000000000000002", kOther, "Blob");
  const Document broken = titled("00000000000000000000000000000003", kOther, "Broken");
  {
    Database database = open();
    for (const Document* each : {&h.remote_edit, &edited_copy, &blob, &broken}) {
      ASSERT_TRUE(database.import(*each, kServer, "\"old\""));
    }
    ASSERT_TRUE(database.edit(edited_copy.id, {{"star", "1"}}));
  }
  {
    auto conn = file_options(path()).open();
    ASSERT_TRUE(conn->execute("UPDATE planner_document SET json=x'00' WHERE id=?",
                              {vp::Value::text(blob.id)}));
    ASSERT_TRUE(conn->execute(
        "UPDATE planner_document SET json=CAST(replace(json,'Broken',x'42FF') AS TEXT) WHERE id=?",
        {vp::Value::text(broken.id)}));
  }
  TempDir twin_dir;
  std::filesystem::copy_file(path(), twin_dir / "twin.sqlite");
  auto twin = open_doubled(file_options(twin_dir / "twin.sqlite"), faults_);
  ASSERT_TRUE(twin.has_value());

  std::vector<std::string> statements;
  vp::Sqlite options = file_options(path());
  options.trace = [&](std::string_view sql) { statements.emplace_back(sql); };
  auto direct = Database::open(std::move(options));
  ASSERT_TRUE(direct.has_value()) << direct.error().message;
  const std::vector<ImportItem> items{{h.remote_edit, "\"v2\"", bytes_of(h.remote_edit)},
                                      {edited_copy, "\"e2\"", bytes_of(edited_copy)},
                                      {fresh, "\"f1\"", bytes_of(fresh)},
                                      {blob, "\"b2\"", bytes_of(blob)},
                                      {broken, "\"x2\"", bytes_of(broken)},
                                      {h.remote_later, "\"v3\"", bytes_of(h.remote_later)}};
  statements.clear();
  auto grouped = direct->import_group(kServer, items);
  auto general = twin->import_group(kServer, items);
  expect_same_results(grouped, general, items.size());
  if (HasFatalFailure()) return;
  EXPECT_EQ(planner_message((*grouped)[3]), "expected TEXT, found Blob([0])");
  EXPECT_EQ(planner_message((*grouped)[5]), "success");
  EXPECT_EQ(tables(path()), tables(twin_dir / "twin.sqlite"));
  EXPECT_EQ(direct->index(kServer)->at(std::string(kOther)), "\"v3\"");

  // The first item alone was imported without a savepoint, and no document was written for it.
  EXPECT_EQ(std::count(statements.begin(), statements.end(), "SAVEPOINT planner_import"),
            static_cast<std::ptrdiff_t>(items.size() - 1));
  const auto first_write =
      std::find_if(statements.begin(), statements.end(),
                   [](const std::string& sql) { return sql.starts_with("SAVEPOINT"); });
  ASSERT_NE(first_write, statements.end());
  EXPECT_TRUE(std::any_of(statements.begin(), first_write, [](const std::string& sql) {
    return sql.starts_with("INSERT OR REPLACE INTO planner_receipt") &&
           sql.find("'\"v2\"'") != std::string::npos;
  }));
}

TEST_F(PlannerDatabase, UnchangedItemsOfAGroupKeepWhatEachKeepsAlone) {
  // Items whose stored text is the server's bytes, with a second server configured: those the
  // second server holds are held everywhere once the first does (their writes marked, their
  // servers' marks dropped, a field written twice pruned to its last write), the others are
  // marked held by the first. Results and every table are those of the general path, which
  // takes the items one at a time.
  constexpr std::string_view kSecond = "https://other.example.com/planner/";
  std::vector<std::string> ids;
  {
    Database database = open();
    ASSERT_TRUE(database.server(kServer, "ann"));
    ASSERT_TRUE(database.server(kSecond, "ann"));
    for (int n = 0; n < 5; ++n) {
      auto made = database.create(Kind::task, {{"title", "item " + std::to_string(n)}});
      ASSERT_TRUE(made.has_value());
      ids.push_back(made->id);
    }
    // Two writes of one field: the later one stays once every server holds the item.
    ASSERT_TRUE(database.outgoing(ids));
    ASSERT_TRUE(database.edit(ids[1], {{"title", "item 1 again"}, {"star", "1"}}));
    ASSERT_TRUE(database.outgoing(ids));
    for (const std::size_t at : {0, 1, 3}) {
      ASSERT_TRUE(database.import(*database.get(ids[at]).value(), kSecond, "\"s1\""));
    }
  }
  const auto rows = [](const std::filesystem::path& file) {
    auto all = texts(file, "SELECT id||' '||seq||' '||field||' '||renamed||' '||epoch||' '||made"
                           " FROM planner_write ORDER BY 1");
    for (auto& row : texts(file, "SELECT id||' '||server||' '||seq FROM planner_held ORDER BY 1")) {
      all.push_back(std::move(row));
    }
    for (auto& row : tables(file)) all.push_back(std::move(row));
    return all;
  };
  TempDir twin_dir;
  std::optional<Database> twin, direct;
  ASSERT_NO_FATAL_FAILURE(open_twins(twin_dir, twin, direct));
  std::vector<ImportItem> items;
  for (const std::string& id : ids) {
    const Document stored = direct->get(id)->value();
    items.push_back({stored, "\"" + id.substr(0, 4) + "\"", bytes_of(stored)});
  }
  // One without a validator (nothing written) among them.
  items[2].validator.clear();
  const auto before = rows(path());
  auto grouped = direct->import_group(kServer, items);
  auto general = twin->import_group(kServer, items);
  expect_same_results(grouped, general, items.size());
  if (HasFatalFailure()) return;
  for (std::size_t i = 0; i < items.size(); ++i) EXPECT_TRUE((*grouped)[i].has_value()) << i;
  const auto after = rows(path());
  EXPECT_NE(after, before);
  EXPECT_EQ(after, rows(twin_dir / "twin.sqlite"));
  // The item edited twice keeps only each field's last write once both servers hold it.
  EXPECT_EQ(direct->own_writes(ids[1], kServer)->size(), 2u);
  // The one the second server does not hold is marked held by the first; the marks of those
  // held everywhere are gone.
  EXPECT_EQ(texts(path(), "SELECT id||' '||server FROM planner_held"),
            std::vector<std::string>{ids[4] + " " + std::string(kServer)});
}

// One exchange marking many items read on the driver's connection (which counts their read
// writes together) keeps of each field the writes the general path keeps, one id at a time: the
// last eight read.
TEST_F(PlannerDatabase, MarkingManyItemsReadOnTheDriversConnectionKeepsWhatEachKeepsAlone) {
  struct Case {
    std::string id;
    int edits;
  };
  // An id given here is of an item another device made, edited here afterwards.
  std::vector<Case> cases = {{"", 0},
                             {"", 7},
                             {"", 8},
                             {"", 12},
                             {"00000000000000000000000000000009", 12},
                             {"0000000000000000000000000000000a", 9},
                             {"0000000000000000000000000000000b", 3}};
  const std::size_t made_here = 4;
  std::vector<std::string> ids;
  {
    Database database = open();
    ASSERT_TRUE(database.server(kServer, "ann"));
    for (Case& each : cases) {
      if (each.id.empty()) {
        auto made = database.create(Kind::task, {{"title", "t"}, {"body", "b"}});
        ASSERT_TRUE(made.has_value());
        each.id = made->id;
      } else {
        ASSERT_TRUE(database.import(titled(each.id, kOther, "theirs"), kServer, ""));
      }
      ids.push_back(each.id);
    }
    // Each round's edits are read before the next round's, so that none stands for another.
    for (int round = 0; round < 12; ++round) {
      ASSERT_TRUE(database.outgoing(ids));
      for (const Case& each : cases) {
        if (round < each.edits) {
          ASSERT_TRUE(database.edit(each.id, {{"title", "t" + std::to_string(round)}}));
        }
      }
    }
  }
  const auto rows = [](const std::filesystem::path& file) {
    auto all = texts(file, "SELECT id||' '||seq||' '||field||' '||renamed||' '||epoch||' '||made"
                           " FROM planner_write ORDER BY 1");
    for (auto& row : texts(file, "SELECT id||' '||seq||' '||field||' '||actor||' '||counter"
                                 " FROM planner_replaced ORDER BY 1")) {
      all.push_back(std::move(row));
    }
    return all;
  };
  TempDir twin_dir;
  std::optional<Database> twin, direct;
  ASSERT_NO_FATAL_FAILURE(open_twins(twin_dir, twin, direct));
  ASSERT_TRUE(direct->outgoing(ids));
  ASSERT_TRUE(twin->outgoing(ids));
  EXPECT_EQ(rows(path()), rows(twin_dir / "twin.sqlite"));
  for (std::size_t at = 0; at < cases.size(); ++at) {
    const Case& each = cases[at];
    SCOPED_TRACE(each.id);
    const int written = each.edits + (at < made_here ? 1 : 0);
    EXPECT_EQ(texts(path(), "SELECT renamed FROM planner_write WHERE id=? AND field='title'",
                    {vp::Value::text(each.id)})
                  .size(),
              static_cast<std::size_t>(std::min(written, 8)));
  }
  // Nothing is left unread: a second exchange finds nothing to mark.
  EXPECT_THAT(texts(path(), "SELECT id FROM planner_write WHERE epoch<0"), ::testing::IsEmpty());
}

TEST_F(PlannerDatabase, AReceiptRefusedWithoutASavepointFailsItsItemAloneOrTheWholeGroup) {
  const std::string a = "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa";
  const std::string b = "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb";
  const std::string c = "cccccccccccccccccccccccccccccccc";
  std::vector<Document> copies;
  {
    Database database = open();
    for (const std::string& id : {a, b, c}) {
      copies.push_back(titled(id, kOther, id));
      ASSERT_TRUE(database.import(copies.back(), kServer, "\"1\""));
    }
  }
  auto direct = Database::open(file_options(path()));
  ASSERT_TRUE(direct.has_value()) << direct.error().message;
  const auto group = [&](std::string_view validator) {
    std::vector<ImportItem> items;
    for (const Document& copy : copies) {
      items.push_back({copy, std::string(validator), bytes_of(copy)});
    }
    return direct->import_group(kServer, items);
  };
  auto conn = file_options(path()).open();
  const std::vector<std::string> documents = texts(path(), "SELECT json FROM planner_document");

  // A statement refused alone is undone alone: the others' receipts are kept.
  ASSERT_TRUE(
      conn->execute_batch("CREATE TRIGGER refuse BEFORE INSERT ON planner_receipt WHEN NEW.id='" +
                          b + "' BEGIN SELECT RAISE(ABORT,'refused'); END"));
  auto refused = group("\"2\"");
  ASSERT_TRUE(refused.has_value()) << refused.error().message;
  EXPECT_EQ(planner_message((*refused)[0]), "success");
  EXPECT_THAT(planner_message((*refused)[1]), ::testing::StartsWith("refused"));
  EXPECT_EQ(planner_message((*refused)[2]), "success");
  EXPECT_EQ(*(*refused)[2], copies[2]);
  EXPECT_THAT(*direct->index(kServer),
              ElementsAre(Pair(a, "\"2\""), Pair(b, "\"1\""), Pair(c, "\"2\"")));

  // A failure that ends the transaction ends the group: nothing of it is kept.
  ASSERT_TRUE(conn->execute_batch(
      "DROP TRIGGER refuse; CREATE TRIGGER refuse BEFORE INSERT ON planner_receipt WHEN NEW.id='" +
      b + "' BEGIN SELECT RAISE(ROLLBACK,'gone'); END"));
  auto gone = group("\"3\"");
  ASSERT_FALSE(gone.has_value());
  EXPECT_THAT(gone.error().message, ::testing::StartsWith("gone"));
  EXPECT_THAT(*direct->index(kServer),
              ElementsAre(Pair(a, "\"2\""), Pair(b, "\"1\""), Pair(c, "\"2\"")));
  EXPECT_EQ(texts(path(), "SELECT json FROM planner_document"), documents);

  // The connection goes on as before once the trigger is gone.
  ASSERT_TRUE(conn->execute_batch("DROP TRIGGER refuse"));
  auto again = group("\"4\"");
  ASSERT_TRUE(again.has_value());
  EXPECT_THAT(*direct->index(kServer),
              ElementsAre(Pair(a, "\"4\""), Pair(b, "\"4\""), Pair(c, "\"4\"")));
}

TEST_F(PlannerDatabase, AGroupedImportWhoseCommitFailsKeepsNothing) {
  Database database = open();
  faults_->commit = testing::injected();
  auto grouped = database.import_group(
      kServer, std::vector<ImportItem>{{titled(kOther, kOther, "One"), "\"1\""}});
  EXPECT_EQ(grouped.error(), testing::injected());
  faults_->commit.reset();
  EXPECT_THAT(*database.load(), ::testing::IsEmpty());
  EXPECT_THAT(*database.index(kServer), ::testing::IsEmpty());
}

// A copy of the file leaves the id it wrote under to the original, which goes on writing under
// it: a write under that id past one of the copy's own values, which every server held, was made
// over it there. Unless a second file writes under the id too, as two values at one counter of
// it, moved to ids of their own in some item, show: then the id is found shared (no new id is
// drawn) and the value stays beside the later write. A grouped import gathers that from every
// item before it merges any, so the value stays whichever item comes first.
TEST_F(PlannerDatabase, AGroupedImportFindsASecondWriterUnderAFormerIdBeforeItMergesAnyItem) {
  const std::string other(32, '8');
  std::string former;
  std::string typed;
  {
    auto database = Database::open(file_options(path()));
    ASSERT_TRUE(database.has_value());
    former = database->actor();
    ASSERT_TRUE(database->server(kServer, "ann"));
    auto made = database->create(Kind::task, {{"title", "start"}});
    ASSERT_TRUE(made.has_value());
    typed = made->id;
    ASSERT_TRUE(database->edit(typed, {{"body", "mine"}}));
    const std::string ids[] = {typed};
    ASSERT_TRUE(database->outgoing(ids));
    ASSERT_TRUE(database->import(*database->get(typed).value(), kServer, "\"t2\""));
  }
  // A file under the id that never saw "mine" wrote the body past it.
  Document past = titled(typed, former, "start");
  for (const char* body : {"o", "ot", "oth"}) ASSERT_FALSE(past.set(former, "body", body));
  // Two files wrote the other item's title at one counter of the id; a device that met both
  // moved them to ids of their own.
  Document one = titled(other, former, "start");
  Document two = one;
  ASSERT_FALSE(one.set(former, "title", "p"));
  ASSERT_FALSE(two.set(former, "title", "q"));
  model::settle(one, two, model::OwnWrites{});
  const Document moved = one.join(two).value();
  ASSERT_EQ(moved.alternatives("title"), (std::vector<std::string>{"p", "q"}));

  struct Case {
    const char* name;
    std::vector<ImportItem> items;
    std::vector<std::string> bodies;
  };
  const Case cases[] = {
      {"the moved values first", {{moved, "\"o1\""}, {past, "\"t3\""}}, {"mine", "oth"}},
      {"the moved values after", {{past, "\"t3\""}, {moved, "\"o1\""}}, {"mine", "oth"}},
      {"no second file shown", {{past, "\"t3\""}}, {"oth"}},
  };
  int copies = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::filesystem::path file = dir_ / ("copy" + std::to_string(++copies) + ".sqlite");
    testing::copy_planner_file(path(), file);
    auto copy = Database::open(file_options(file));
    ASSERT_TRUE(copy.has_value());
    const std::string actor = copy->actor();
    ASSERT_NE(actor, former);
    ASSERT_EQ(copy->own_ids(), (std::vector<std::string>{actor, former}));
    ASSERT_THAT(copy->shared_ids(), ::testing::IsEmpty());
    auto grouped = copy->import_group(kServer, c.items);
    ASSERT_TRUE(grouped.has_value());
    for (const auto& result : *grouped) ASSERT_TRUE(result.has_value()) << result.error().message;
    EXPECT_EQ(copy->get(typed).value()->alternatives("body"), c.bodies);
    EXPECT_EQ(copy->actor(), actor) << "the id in use stays";
    const bool shown = c.bodies.size() > 1;
    EXPECT_EQ(copy->shared_ids(),
              shown ? std::vector<std::string>{former} : std::vector<std::string>{});
    auto reopened = Database::open(file_options(file));
    ASSERT_TRUE(reopened.has_value());
    EXPECT_EQ(reopened->shared_ids(), copy->shared_ids()) << "the file keeps what was found";
  }
}

TEST_F(PlannerDatabase, ServersForgetTheirReceiptsWhenAddedChangedOrRemoved) {
  Database database = open();
  const std::string a = "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa";
  const std::string b = "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb";
  const std::string c = "cccccccccccccccccccccccccccccccc";
  const std::string other_server = "https://other.example.com/dav/";
  ASSERT_TRUE(database.import(titled(a, kOther, "A"), kServer, "\"a\""));
  ASSERT_TRUE(database.import(titled(b, kOther, "B"), other_server, "\"b\""));
  ASSERT_TRUE(database.import(titled(c, kOther, "C"), kServer, "\"c\""));
  ASSERT_TRUE(database.edit(c, {{"star", "1"}}));

  EXPECT_THAT(*database.index(kServer),
              ElementsAre(Pair(a, "\"a\""), Pair(b, std::nullopt), Pair(c, std::nullopt)));

  ASSERT_TRUE(database.server(kServer, "ann"));
  ASSERT_TRUE(database.server(other_server, "bob"));
  ASSERT_TRUE(database.server(kServer, "carol"));
  EXPECT_THAT(*database.servers(),
              ElementsAre(Server{std::string(kServer), "carol"}, Server{other_server, "bob"}));
  EXPECT_THAT(*database.index(kServer),
              ElementsAre(Pair(a, std::nullopt), Pair(b, std::nullopt), Pair(c, std::nullopt)));

  ASSERT_TRUE(database.import(titled(b, kOther, "B"), other_server, "\"b\""));
  ASSERT_TRUE(database.server(other_server, std::nullopt));
  EXPECT_THAT(*database.servers(), ElementsAre(Server{std::string(kServer), "carol"}));
  EXPECT_EQ(database.index(other_server)->at(b), std::nullopt);
}

TEST_F(PlannerDatabase, AnotherWriterHoldingTheLockMakesBeginFailWithTheBusyError) {
  { open(); }
  auto database = open_doubled(file_options(path(), 20), faults_);
  ASSERT_TRUE(database.has_value());
  auto writer = file_options(path()).open();
  ASSERT_TRUE(writer->execute_batch("BEGIN IMMEDIATE"));

  faults_->statements.clear();
  auto created = database->create(Kind::task, {{"title", "Blocked"}});
  ASSERT_FALSE(created.has_value());
  EXPECT_THAT(created.error().message, ::testing::HasSubstr("locked"));
  EXPECT_THAT(faults_->statements, ElementsAre("BEGIN IMMEDIATE"));
  EXPECT_FALSE(database->server(kServer, "ann").has_value());

  ASSERT_TRUE(writer->execute_batch("ROLLBACK"));
  EXPECT_THAT(*database->load(), ::testing::IsEmpty());
  EXPECT_THAT(*database->servers(), ::testing::IsEmpty());
}

// The index reads the driver's own connection straight from SQLite, and any other connection
// through rows: both give the same map, and the same error for a cell that is not text.
TEST_F(PlannerDatabase, TheIndexOnTheDriversConnectionGivesWhatTheRowsGive) {
  Database doubled = open();
  const std::string a = "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa";
  const std::string b = "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb";
  ASSERT_TRUE(doubled.import(titled(a, kOther, "A"), kServer, "\"a\""));
  ASSERT_TRUE(doubled.import(titled(b, kOther, "B"), "https://other.example.com/dav/", "\"b\""));
  auto created = doubled.create(Kind::task, {{"title", "Mine"}});
  ASSERT_TRUE(created);
  auto direct = Database::open(file_options(path()));
  ASSERT_TRUE(direct.has_value()) << direct.error().message;
  const auto index = direct->index(kServer);
  ASSERT_TRUE(index.has_value()) << index.error().message;
  EXPECT_EQ(*index, *doubled.index(kServer));
  // The created id is drawn at random, so its place among the sorted ids varies.
  EXPECT_THAT(*index, ::testing::UnorderedElementsAre(Pair(a, "\"a\""), Pair(b, std::nullopt),
                                                      Pair(created->id, std::nullopt)));

  auto conn = file_options(path()).open();
  for (const char* sql : {"UPDATE planner_receipt SET validator=x'00' WHERE id=?",
                          "UPDATE planner_document SET id=x'01' WHERE id=?"}) {
    ASSERT_TRUE(conn->execute(sql, {vp::Value::text(a)})) << sql;
    const auto failed = direct->index(kServer);
    const auto through_rows = doubled.index(kServer);
    ASSERT_FALSE(failed.has_value()) << sql;
    ASSERT_FALSE(through_rows.has_value()) << sql;
    EXPECT_EQ(failed.error(), through_rows.error()) << sql;
  }
}

// Items read together give what each read gives, and leave out a row that does not read as a
// document; the version stays while nothing is committed, and moves with a commit of this
// database or, once this connection reads again, of another connection to the file.
TEST_F(PlannerDatabase, ItemsReadTogetherGiveWhatEachReadGivesWhileTheVersionTellsOfCommits) {
  auto database = Database::open(file_options(path()));
  ASSERT_TRUE(database.has_value()) << database.error().message;
  auto kept = database->create(Kind::task, {{"title", "Kept"}});
  auto broken = database->create(Kind::task, {{"title", "Soon broken"}});
  ASSERT_TRUE(kept && broken);
  const std::string missing = "cccccccccccccccccccccccccccccccc";
  const std::string quoted = "a \"quoted\\ id\n";
  auto conn = file_options(path()).open();
  ASSERT_TRUE(conn->execute("UPDATE planner_document SET json=x'00' WHERE id=?",
                            {vp::Value::text(broken->id)}));

  const std::vector<std::string> ids{kept->id, broken->id, missing, quoted};
  const auto read = database->get_many(ids);
  ASSERT_TRUE(read.has_value()) << read.error().message;
  // Each copy comes with the text it was stored as.
  const auto text = kept->encode();
  ASSERT_TRUE(text.has_value());
  const StoredCopy stored{*kept, std::vector<std::uint8_t>(text->begin(), text->end())};
  EXPECT_THAT(*read, ::testing::UnorderedElementsAre(Pair(missing, std::nullopt),
                                                     Pair(quoted, std::nullopt),
                                                     Pair(kept->id, std::optional(stored))));
  EXPECT_FALSE(database->get(broken->id).has_value());
  EXPECT_THAT(*database->get_many({}), ::testing::IsEmpty());

  const auto version = database->version();
  ASSERT_TRUE(version.has_value());
  ASSERT_TRUE(database->get(kept->id));
  ASSERT_TRUE(database->get_many(ids));
  EXPECT_EQ(database->version(), version);
  ASSERT_TRUE(database->edit(kept->id, {{"title", "Edited"}}));
  const auto edited = database->version();
  EXPECT_NE(edited, version);
  ASSERT_TRUE(conn->execute("INSERT INTO planner_server VALUES('https://x.test/','x')"));
  ASSERT_TRUE(database->get(kept->id));
  EXPECT_NE(database->version(), edited);

  // A connection other than the driver's own reads nothing ahead and tells no version.
  Database doubled = open();
  EXPECT_THAT(*doubled.get_many(ids), ::testing::IsEmpty());
  EXPECT_FALSE(doubled.version().has_value());
}

TEST_F(PlannerDatabase, LoadFailsWholeOnTheFirstRowThatDoesNotDecode) {
  Database database = open();
  auto kept = database.create(Kind::task, {{"title", "Fine"}});
  auto broken = database.create(Kind::task, {{"title", "Soon broken"}, {"star", "1"}});
  ASSERT_TRUE(kept && broken);
  auto conn = file_options(path()).open();
  const auto cases = std::vector<std::pair<std::string, std::string>>{
      {"UPDATE planner_document SET json=replace(json,'\"task\"','\"list\"') WHERE id=?",
       "planner.invalid_document"},  // a list may not carry "star"
      {"UPDATE planner_document SET json=replace(json,'\"version\":1','\"version\":2') WHERE id=?",
       "planner.invalid_document"},
      {"UPDATE planner_document SET json=x'00' WHERE id=?", "expected TEXT, found Blob([0])"},
      {"UPDATE planner_document SET id='" + std::string(kOther) + "' WHERE id=?",
       "planner.invalid_document"}};  // the text names another id

  for (const auto& [sql, message] : cases) {
    ASSERT_TRUE(conn->execute("UPDATE planner_document SET json=? WHERE id=?",
                              {vp::Value::text(*broken->encode()), vp::Value::text(broken->id)}));
    ASSERT_TRUE(conn->execute(sql, {vp::Value::text(broken->id)}));
    auto loaded = database.load();
    ASSERT_FALSE(loaded.has_value()) << sql;
    EXPECT_EQ(loaded.error().message, message);
  }
  EXPECT_TRUE(database.get(kept->id)->has_value());
}

}  // namespace
}  // namespace veskapp::database
