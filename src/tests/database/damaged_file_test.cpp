// A damaged or inaccessible planner file: opening or loading fails with an error, again when
// retried, and the file's bytes stay exactly as they were.
#include "database_support.hpp"

#include <veskapp/database.hpp>

#include <vesk_sync/store.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <string_view>

namespace veskapp::database {
namespace {

using testing::file_options;
using testing::read_bytes;
using testing::TempDir;
using testing::write_bytes;
namespace vp = vesk_persistence;
namespace fs = std::filesystem;

// Hashes the file's whole content as `read_bytes` returns it. A file that cannot be opened reads
// as an empty string and hashes like an empty file, so the caller must have read permission for
// the result to mean anything.
std::array<std::uint8_t, 32> digest(const fs::path& path) {
  const std::string bytes = read_bytes(path);
  return vesk_sync::store::sha256(
      std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

std::string garbage(std::size_t size) {
  // The fixed seed gives the same noise on each run, so a failing case can be repeated.
  std::mt19937 random(7);
  std::string bytes(size, '\0');
  for (char& byte : bytes) byte = static_cast<char>(random() & 0xFF);
  return bytes;
}

// A failed ASSERT here leaves only this helper: the failure is recorded, but the calling test goes
// on.
void run_sql(const fs::path& path, std::string_view sql) {
  auto conn = file_options(path).open();
  ASSERT_TRUE(conn.has_value());
  ASSERT_TRUE(conn->execute_batch(sql).has_value()) << sql;
}

// A planner file with some items, receipts and a server, closed.
void make_planner_file(const fs::path& path) {
  auto database = Database::open(file_options(path));
  ASSERT_TRUE(database.has_value());
  // The bodies alone take 40 * 600 = 24,000 bytes, which puts content well past byte 4096, where
  // one of the damages below begins.
  for (int i = 0; i < 40; ++i) {
    auto created = database->create(
        model::Kind::task, {{"title", "Item " + std::to_string(i)}, {"body", std::string(600, 'b')}});
    ASSERT_TRUE(created.has_value());
  }
  ASSERT_TRUE(database->server("https://dav.example.com/", "ann").has_value());
}

// One way to spoil a planner file. `apply` runs once per case, while `permissions` is set anew
// before each attempt.
struct Damage {
  const char* name;
  std::function<void(const fs::path&)> apply;  // changes the bytes
  std::optional<fs::perms> permissions;         // then takes rights away
  std::string_view error;                       // what the failure says
};

TEST(PlannerDatabaseFile, ADamagedFileFailsToOpenOrLoadAndIsNeverChanged) {
  const Damage damages[] = {
      {"garbage bytes",
       [](const fs::path& path) { write_bytes(path, garbage(fs::file_size(path))); },
       std::nullopt, "file is not a database"},
      {"garbage after the first page",
       [](const fs::path& path) {
         std::string bytes = read_bytes(path);
         // The file must be longer than 4096 bytes, or this unsigned subtraction would wrap. A
         // file of 40,960 bytes gets 36,864 bytes of noise: its length and its first 4096 bytes
         // stay, so SQLite still finds its header and reports a malformed image instead of a file
         // that is no database.
         const std::string noise = garbage(bytes.size() - 4096);
         bytes.replace(4096, noise.size(), noise);
         write_bytes(path, bytes);
       },
       std::nullopt, "database disk image is malformed"},
      {"truncated", [](const fs::path& path) { fs::resize_file(path, fs::file_size(path) / 2); },
       std::nullopt, "database disk image is malformed"},
      {"row that fails validation",
       [](const fs::path& path) {
         // The file stays well-formed for SQLite; only the planner's own check of the document can
         // reject this row.
         run_sql(path, "UPDATE planner_document SET json=replace(json,'\"task\"','\"group\"') "
                       "WHERE rowid=(SELECT max(rowid) FROM planner_document)");
       },
       std::nullopt, "planner.invalid_document"},
      {"bad actor",
       [](const fs::path& path) { run_sql(path, "UPDATE planner_device SET actor='ABC'"); },
       std::nullopt, "planner.identity"},
      {"unreadable", [](const fs::path&) {}, fs::perms::none, "unable to open database file"},
      {"read-only", [](const fs::path&) {}, fs::perms::owner_read | fs::perms::group_read,
       "cannot be opened for writing"},
  };
  for (const Damage& damage : damages) {
    SCOPED_TRACE(damage.name);
    TempDir dir;
    const fs::path path = dir / "tarnwick-v1.sqlite";
    make_planner_file(path);
    damage.apply(path);
    // Taken after the damage and before any rights are removed: the damaged bytes are what must
    // survive, and they must still be readable here.
    const auto before = digest(path);
    for (int attempt = 0; attempt < 2; ++attempt) {
      bool usable = false;  // permissions do not bind the superuser
      if (damage.permissions) {
        fs::permissions(path, *damage.permissions);
        // Stays false for cases without `permissions`, so those must fail for every user. If the
        // process can still read and write the file, the error check is skipped, but the bytes are
        // compared all the same.
        usable = ::access(path.c_str(), R_OK | W_OK) == 0;
      }
      std::optional<DbError> failure;
      {
        // Scoped to this block, so the database object is destroyed before the file is hashed
        // again.
        auto database = Database::open(file_options(path));
        if (!database) {
          failure = database.error();
        } else if (auto loaded = database->load(); !loaded) {
          failure = loaded.error();
        }
      }
      if (!usable) {
        // Must be an ASSERT, since the next line dereferences `failure`.
        ASSERT_TRUE(failure.has_value()) << "attempt " << attempt;
        EXPECT_THAT(failure->message, ::testing::HasSubstr(damage.error));
      }
      // Rights come back before hashing, as an unreadable file would hash as empty and look
      // changed. This is also why each attempt removes them again.
      fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
      EXPECT_EQ(digest(path), before) << "attempt " << attempt;
    }
  }
}

}  // namespace
}  // namespace veskapp::database
