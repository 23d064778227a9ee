// Reading the planner's file ahead of opening it: the items read on the worker are the stored
// documents when nothing has changed the file since, a file changed or replaced since is left to
// the open's own load, and a file the worker cannot read gives nothing and is left as it was.
#include "../../database/read_ahead.hpp"
#include "database_support.hpp"

#include <veskapp/database.hpp>

#include <vesk_persistence/sqlite_driver.hpp>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>

namespace veskapp::detail {
namespace {

namespace fs = std::filesystem;
using database::Database;
using database::testing::read_bytes;
using database::testing::TempDir;
using database::testing::write_bytes;

using Stored = std::map<std::string, model::Document>;

// The options the program opens its file with (write-ahead log, foreign keys).
vesk_persistence::Sqlite program_options(const fs::path& path) {
  vesk_persistence::Sqlite options;
  options.path = path;
  // SQLite waits up to 5 seconds for a lock another connection holds before it reports the file as
  // busy.
  options.busy_timeout_ms = 5000;
  options.wal = true;
  options.foreign_keys = true;
  return options;
}

// A planner file with items of several kinds (some untitled, starred or dated) and a server.
void make_planner_file(const fs::path& path) {
  auto database = Database::open(program_options(path));
  ASSERT_TRUE(database.has_value()) << database.error().message;
  auto list = database->create(model::Kind::list, {{"title", "Errands"}});
  ASSERT_TRUE(list.has_value());
  for (int i = 0; i < 30; ++i) {
    // Every seventh item, from i = 0, has an empty title, so 0, 7, 14, 21 and 28 are untitled. The
    // item for i = 0 meets every condition in the loop: an untitled, starred, dated note inside
    // the list.
    database::Changes fields{{"title", i % 7 == 0 ? "" : "Task " + std::to_string(i)}};
    if (i % 3 == 0) fields.emplace_back("star", "1");
    // The last digit of i completes the day, so i = 12 gives 2026-03-12 and i = 20 gives
    // 2026-03-10. The date stays valid for any i, and some items fall on the very day the tests
    // pass to Reading::start.
    if (i % 4 == 0) fields.emplace_back("due", "2026-03-1" + std::to_string(i % 10));
    if (i % 5 == 0) fields.emplace_back("parent", list->id);
    ASSERT_TRUE(database->create(i % 6 == 0 ? model::Kind::note : model::Kind::task, fields));
  }
  ASSERT_TRUE(database->server("https://dav.example.com/", "ann").has_value());
}

// Returns a value, so it cannot use the ASSERT_ macros, which need a void function. Each failure
// is recorded with EXPECT_ and gives an empty map instead.
Stored stored(const fs::path& path) {
  auto database = Database::open(program_options(path));
  EXPECT_TRUE(database.has_value());
  if (!database) return {};
  auto loaded = database->load();
  EXPECT_TRUE(loaded.has_value());
  if (!loaded) return {};
  return Stored(loaded->begin(), loaded->end());
}

// Follows each entry to its document, so that comparing with stored() compares ids and contents
// rather than the handles the item map keeps.
Stored held(const scene::ItemMap& items) {
  Stored documents;
  for (const auto& [id, document] : items) documents.emplace(id, *document);
  return documents;
}

// Reads the file ahead, lets `meanwhile` act on it, opens it as the program does and gives what
// the reading still offers.
std::optional<scene::Preload> read_then_open(const fs::path& path,
                                             const std::function<void()>& meanwhile) {
  Reading::start(path, "2026-03-10");
  std::optional<Reading> reading = Reading::take(path);
  EXPECT_TRUE(reading.has_value());
  if (!reading) return std::nullopt;
  // The change has to come after the take and before the open: still_current() is then asked about
  // a file that may have moved on since it was read.
  meanwhile();
  auto opened = Database::open(program_options(path));
  EXPECT_TRUE(opened.has_value()) << opened.error().message;
  // The reading is used up by this call. `opened` is destroyed only after the result is made, so
  // the check runs while the database is open.
  return std::move(*reading).still_current();
}

TEST(ReadAhead, GivesTheStoredDocumentsUnlessTheFileChangedSinceTheReading) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> meanwhile;
    // Whether the reading should still be offered after `meanwhile` has run.
    bool kept;
  };
  const Case cases[] = {
      {"nothing", [](const fs::path&) {}, true},
      {"another connection edits an item",
       [](const fs::path& path) {
         auto database = Database::open(program_options(path));
         ASSERT_TRUE(database.has_value());
         // Copies the id, because the loaded items are a temporary that is gone at the end of this
         // statement.
         const auto first = database->load()->begin()->first;
         ASSERT_TRUE(database->edit(first, {{"title", "Changed"}}).has_value());
       },
       false},
      {"another connection adds an item",
       [](const fs::path& path) {
         auto database = Database::open(program_options(path));
         ASSERT_TRUE(database.has_value());
         ASSERT_TRUE(database->create(model::Kind::task, {{"title", "New"}}).has_value());
       },
       false},
      {"the file is replaced by a copy of itself",
       [](const fs::path& path) {
         // The copy sits in the same folder so that the rename stays within one file system and
         // can take the original's place. The bytes are equal, yet the reading must be dropped:
         // same content is not enough when the file itself is another one.
         const fs::path copy = path.parent_path() / "copy.sqlite";
         fs::copy_file(path, copy);
         fs::rename(copy, path);
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir folder;
    const fs::path path = folder / "tarnwick-v1.sqlite";
    make_planner_file(path);
    const std::optional<scene::Preload> preload = read_then_open(path, [&] { c.meanwhile(path); });
    EXPECT_EQ(preload.has_value(), c.kept);
    if (preload) {
      // Reached only when a preload was given; stored() opens the file afresh and serves as the
      // reference.
      EXPECT_EQ(held(preload->items()), stored(path));
    }
  }
}

TEST(ReadAhead, AFileItCannotReadGivesNothingAndIsLeftAsItWas) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> make;
  };
  // Starts from a valid file and overwrites the json of the row with the highest rowid, leaving
  // the others readable, so one bad row must be enough to give up the whole reading. `json_sql` is
  // pasted in as an SQL expression: it can be a text literal, a blob literal or a function of the
  // row's present json.
  const auto alter_row = [](const fs::path& path, const char* json_sql) {
    make_planner_file(path);
    auto connection = program_options(path).open();
    ASSERT_TRUE(connection.has_value());
    ASSERT_TRUE(connection
                    ->execute_batch(std::string("UPDATE planner_document SET json=") + json_sql +
                                    " WHERE rowid=(SELECT max(rowid) FROM planner_document);")
                    .has_value());
  };
  const Case cases[] = {
      {"no file", [](const fs::path&) {}},
      {"random bytes", [](const fs::path& path) { write_bytes(path, std::string(8192, '\x5a')); }},
      {"a folder in its place", [](const fs::path& path) { fs::create_directories(path / "in"); }},
      {"a SQLite file without the planner's tables",
       [](const fs::path& path) {
         auto connection = program_options(path).open();
         ASSERT_TRUE(connection.has_value());
         ASSERT_TRUE(connection->execute_batch("CREATE TABLE other(x);").has_value());
       }},
      {"a row that does not decode",
       [&](const fs::path& path) { alter_row(path, "'{\"version\":1}'"); }},
      {"a row that is not text", [&](const fs::path& path) { alter_row(path, "x'7b7d'"); }},
      {"a row whose text is not UTF-8",
       [&](const fs::path& path) {
         // The byte ff never occurs in UTF-8. The cast keeps the value's type as text, so this
         // differs from the blob case above.
         alter_row(path, "CAST(replace(json,'\"title\"',x'22ff22') AS TEXT)");
       }},
      {"a row whose text has a byte that is not UTF-8 inside a value",
       [&](const fs::path& path) {
         // The last item made has i = 29 and, as 29 % 7 is 1, the title "Task 29", so the
         // replacement finds its word. The quotes around the value stay intact; only the text
         // inside is bad.
         alter_row(path, "CAST(replace(json,'Task',x'5461ff6b') AS TEXT)");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir folder;
    const fs::path path = folder / "tarnwick-v1.sqlite";
    c.make(path);
    const bool existed = fs::exists(path);
    // Only a regular file has bytes to compare; for a missing file or a folder, the check on
    // existence below has to do.
    const std::string before = fs::is_regular_file(path) ? read_bytes(path) : std::string();
    Reading::start(path, "2026-03-10");
    std::optional<Reading> reading = Reading::take(path);
    // A failed read still yields a Reading; the failure shows only when still_current() gives
    // nothing.
    ASSERT_TRUE(reading.has_value());
    EXPECT_FALSE(std::move(*reading).still_current().has_value());
    EXPECT_EQ(fs::exists(path), existed);
    if (fs::is_regular_file(path)) {
      EXPECT_EQ(read_bytes(path), before);
    }
  }
}

// A file of several megabytes, which the worker makes room for in its heap before decoding:
// the documents read are the stored ones, on a first and on a repeated reading.
TEST(ReadAhead, ALargeFileGivesTheStoredDocuments) {
  TempDir folder;
  const fs::path path = folder / "tarnwick-v1.sqlite";
  {
    auto database = Database::open(program_options(path));
    ASSERT_TRUE(database.has_value()) << database.error().message;
    for (int i = 0; i < 24; ++i) {
      std::string body;
      while (body.size() < 200'000)
        body += "Line " + std::to_string(body.size() + i) + " of notes. ";
      ASSERT_TRUE(database->create(model::Kind::note,
                                   {{"title", "Note " + std::to_string(i)}, {"body", body}}));
    }
    for (int i = 0; i < 500; ++i) {
      ASSERT_TRUE(database->create(model::Kind::task, {{"title", "Task " + std::to_string(i)}}));
    }
  }
  // The block above has closed the database by now, which lets SQLite move the write-ahead log
  // into the main file, the one measured here.
  ASSERT_GT(fs::file_size(path), 4'000'000U);
  const Stored expected = stored(path);
  // 24 notes and 500 tasks: a new file brings no items of its own.
  ASSERT_EQ(expected.size(), 524U);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    const std::optional<scene::Preload> preload = read_then_open(path, [] {});
    ASSERT_TRUE(preload.has_value());
    EXPECT_EQ(held(preload->items()), expected);
  }
}

TEST(ReadAhead, ATakeForAnotherPlaceDropsThePendingReading) {
  TempDir folder;
  const fs::path path = folder / "tarnwick-v1.sqlite";
  make_planner_file(path);
  Reading::start(path, "2026-03-10");
  // The mismatched take gives nothing, and the take with the right path after it shows that the
  // reading was dropped, not kept waiting.
  EXPECT_FALSE(Reading::take(folder / "other.sqlite").has_value());
  EXPECT_FALSE(Reading::take(path).has_value());
  // A new start is needed, as nothing is pending any more; a take without a path must drop it in
  // the same way.
  Reading::start(path, "2026-03-10");
  EXPECT_FALSE(Reading::take(std::nullopt).has_value());
  EXPECT_FALSE(Reading::take(path).has_value());
}

}  // namespace
}  // namespace veskapp::detail
