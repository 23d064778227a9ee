// Test support for the planner database: a private folder, a connection double over a real
// SQLite connection that can fail chosen statements or answer the id query itself, and a
// database opened on it.
#pragma once

#include <veskapp/database.hpp>

#include <vesk_persistence/container.hpp>
#include <vesk_persistence/sqlite_driver.hpp>

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veskapp::database::testing {

namespace vp = vesk_persistence;

class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "veskapp-db-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(path_, ignored)) {
      std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ignored);
    }
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

inline std::string read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void write_bytes(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Copies the planner file with its write-ahead log, as a copied data folder holds it. Over an
// existing file it keeps that file's place (its inode and attributes), as restoring a backup
// with `cp` does.
inline void copy_planner_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  for (const char* suffix : {"", "-wal"}) {
    const std::filesystem::path source = from.string() + suffix;
    if (std::filesystem::exists(source)) {
      std::filesystem::copy_file(source, to.string() + suffix,
                                 std::filesystem::copy_options::overwrite_existing);
    }
  }
}

// Copies the extended attributes the planner keeps on its file from one file to another, as a
// cloned disk or a backup tool that keeps attributes holds them.
inline void copy_stamp(const std::filesystem::path& from, const std::filesystem::path& to) {
  char text[64] = {};
  const ssize_t size = ::getxattr(from.c_str(), "user.tarnwick.epoch", text, sizeof(text));
  if (size > 0) {
    ::setxattr(to.c_str(), "user.tarnwick.epoch", text, static_cast<std::size_t>(size), 0);
  }
}

// A copy of the planner file that still says it lives where the original does, as a copy on a
// cloned disk (same machine id, same inode, same attributes) does: it opens under the original's
// id.
inline void clone_planner_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  copy_planner_file(from, to);
  copy_stamp(from, to);
  struct stat status {};
  ASSERT_EQ(::stat(to.c_str(), &status), 0);
  sqlite3* handle = nullptr;
  ASSERT_EQ(sqlite3_open(to.c_str(), &handle), SQLITE_OK);
  // A file from before the planner kept its place has nothing to rewrite.
  const std::string update = "UPDATE planner_file SET inode=" + std::to_string(status.st_ino);
  sqlite3_exec(handle, update.c_str(), nullptr, nullptr, nullptr);
  sqlite3_close(handle);
}

inline vp::Sqlite file_options(const std::filesystem::path& path,
                               std::uint32_t busy_timeout_ms = 5000) {
  vp::Sqlite options;
  options.path = path;
  options.busy_timeout_ms = busy_timeout_ms;
  return options;
}

// What the double does instead of the real connection; shared with the test.
struct Faults {
  // COMMIT fails (without running) with this error.
  std::optional<vp::DbError> commit;
  // A statement that starts with `failing_prefix` fails without running (when `failing_id` is
  // set, only when its first parameter is that text).
  std::string failing_prefix;
  std::string failing_id;
  // The query for a new item id answers with this text (an empty vector: no row at all).
  std::optional<std::vector<std::string>> drawn_ids;
  // Every statement the double was asked to run, in order.
  std::vector<std::string> statements;
};

inline vp::DbError injected() {
  return vp::DbError(vp::DbErrorKind::Driver, "injected failure");
}

class ConnectionDouble final : public vp::SqliteConnection {
 public:
  ConnectionDouble(vp::SqliteConn real, std::shared_ptr<Faults> faults)
      : real_(std::move(real)), faults_(std::move(faults)) {}

  vp::DbResult<std::uint64_t> execute(std::string_view sql,
                                      const std::vector<vp::Value>& parameters) override {
    if (auto refused = refuse(sql, parameters)) return std::unexpected(*refused);
    return real_.execute(sql, parameters);
  }
  vp::DbResult<void> query(std::string_view sql, const std::vector<vp::Value>& parameters,
                           const vp::RowCallback& row) override {
    if (auto refused = refuse(sql, parameters)) return std::unexpected(*refused);
    if (sql == "SELECT lower(hex(randomblob(16)))" && faults_->drawn_ids) {
      for (const std::string& id : *faults_->drawn_ids) {
        const vp::Value column = vp::Value::text(id);
        row(vp::ValuesRow(std::span<const vp::Value>(&column, 1)));
      }
      return {};
    }
    return real_.query(sql, parameters, row);
  }
  vp::DbResult<void> commit() override {
    faults_->statements.emplace_back("COMMIT");
    if (faults_->commit) return std::unexpected(*faults_->commit);
    return real_.commit();
  }
  vp::DbResult<void> rollback() override {
    faults_->statements.emplace_back("ROLLBACK");
    return real_.rollback();
  }
  vp::DbResult<void> execute_batch(std::string_view sql) override {
    if (auto refused = refuse(sql)) return std::unexpected(*refused);
    return real_.execute_batch(sql);
  }
  vp::DbResult<void> query_named(std::string_view sql, const std::vector<vp::Value>& parameters,
                                 const vp::NamedRowCallback& row) override {
    if (auto refused = refuse(sql, parameters)) return std::unexpected(*refused);
    return real_.query_named(sql, parameters, row);
  }

 private:
  std::optional<vp::DbError> refuse(std::string_view sql,
                                    const std::vector<vp::Value>& parameters = {}) {
    faults_->statements.emplace_back(sql);
    if (faults_->failing_prefix.empty() || !sql.starts_with(faults_->failing_prefix)) {
      return std::nullopt;
    }
    if (!faults_->failing_id.empty() && (parameters.empty() || !parameters[0].if_text() ||
                                         *parameters[0].if_text() != faults_->failing_id)) {
      return std::nullopt;
    }
    return injected();
  }

  vp::SqliteConn real_;
  std::shared_ptr<Faults> faults_;
};

// A database on the file (or in memory) through a connection double.
inline vp::DbResult<Database> open_doubled(vp::Sqlite options, std::shared_ptr<Faults> faults) {
  const bool names_file = options.names_file();
  auto real = std::move(options).open();
  if (!real) return std::unexpected(real.error());
  auto container = vp::ModelContainer::open_connection(
      std::make_unique<ConnectionDouble>(std::move(*real), std::move(faults)), names_file, {}, {});
  if (!container) return std::unexpected(container.error());
  return Database::open_on(std::move(*container));
}

}  // namespace veskapp::database::testing
