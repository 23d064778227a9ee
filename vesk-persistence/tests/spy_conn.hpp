// A connection for tests: it runs everything on a real SQLite connection, records each query
// with its parameters, and fails the queries whose text starts with a given prefix while asked to.
#pragma once

#include <vesk_persistence/sqlite_driver.hpp>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace persistence_test {

struct SpyLog {
  std::vector<std::pair<std::string, std::vector<vesk_persistence::Value>>> queries;
  std::vector<std::string> executed;
  // Queries starting with this text fail (none while empty).
  std::string fail_queries;

  std::size_t queries_starting(std::string_view prefix) const {
    std::size_t count = 0;
    for (const auto& entry : queries) count += entry.first.starts_with(prefix);
    return count;
  }
};

class SpyConn final : public vesk_persistence::SqliteConnection {
 public:
  SpyConn(vesk_persistence::SqliteConn inner, std::shared_ptr<SpyLog> log)
      : inner_(std::move(inner)), log_(std::move(log)) {}

  vesk_persistence::DbResult<std::uint64_t> execute(
      std::string_view sql, const std::vector<vesk_persistence::Value>& parameters) override {
    log_->executed.emplace_back(sql);
    return inner_.execute(sql, parameters);
  }
  vesk_persistence::DbResult<void> query(std::string_view sql,
                                         const std::vector<vesk_persistence::Value>& parameters,
                                         const vesk_persistence::RowCallback& row) override {
    log_->queries.emplace_back(std::string(sql), parameters);
    if (!log_->fail_queries.empty() && sql.starts_with(log_->fail_queries)) {
      return vesk_persistence::db_error(vesk_persistence::DbErrorKind::Driver, "disk I/O error");
    }
    return inner_.query(sql, parameters, row);
  }
  vesk_persistence::DbResult<void> execute_batch(std::string_view sql) override {
    log_->executed.emplace_back(sql);
    return inner_.execute_batch(sql);
  }
  vesk_persistence::DbResult<void> query_named(
      std::string_view sql, const std::vector<vesk_persistence::Value>& parameters,
      const vesk_persistence::NamedRowCallback& row) override {
    log_->queries.emplace_back(std::string(sql), parameters);
    return inner_.query_named(sql, parameters, row);
  }

 private:
  vesk_persistence::SqliteConn inner_;
  std::shared_ptr<SpyLog> log_;
};

}  // namespace persistence_test
