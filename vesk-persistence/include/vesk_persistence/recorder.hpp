// A stand-in connection for exercising model code without a database: it records every
// statement with its parameters, answers queries with rows registered per table name, and
// reports every write as done. `Recorder` configures it, `RecorderLog` reads back what it
// recorded, and `RecorderConn` is the connection; all three share one state on one thread.
#pragma once

#include <vesk_persistence/borrow_cell.hpp>
#include <vesk_persistence/connection.hpp>
#include <vesk_persistence/value.hpp>

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vesk_persistence {

struct RecorderState {
  BorrowCell<std::vector<std::pair<std::string, std::vector<Value>>>> log{{}, "the recorder's log"};
  BorrowCell<std::unordered_map<std::string, std::vector<std::vector<Value>>>> tables{
      {}, "the recorder's tables"};
};

class RecorderConn;

class RecorderLog {
 public:
  // The recorded statement texts, in call order.
  std::vector<std::string> sql() const;
  // The recorded statements with their parameters.
  std::vector<std::pair<std::string, std::vector<Value>>> entries() const;
  // Empties the log; the canned tables stay.
  void clear() const;

 private:
  friend class Recorder;
  explicit RecorderLog(std::shared_ptr<RecorderState> state) : state_(std::move(state)) {}
  std::shared_ptr<RecorderState> state_;
};

class RecorderConn final : public SqliteConnection {
 public:
  explicit RecorderConn(std::shared_ptr<RecorderState> state) : state_(std::move(state)) {}

  // Records and reports 0 changed rows.
  DbResult<std::uint64_t> execute(std::string_view sql,
                                  const std::vector<Value>& parameters = {}) override;
  // Records, then delivers every canned row of the table named after the first " FROM ".
  DbResult<void> query(std::string_view sql, const std::vector<Value>& parameters,
                       const RowCallback& row) override;
  // Records the batch as one statement.
  DbResult<void> execute_batch(std::string_view sql) override;
  // As `query`; the canned rows carry no column names.
  DbResult<void> query_named(std::string_view sql, const std::vector<Value>& parameters,
                             const NamedRowCallback& row) override;

 private:
  void record(std::string_view sql, const std::vector<Value>& parameters);
  std::shared_ptr<RecorderState> state_;
};

class Recorder {
 public:
  // A fresh recorder and the log that reads it.
  static std::pair<Recorder, RecorderLog> create();

  // Stores `rows` as the answer for `table`, replacing earlier rows.
  Recorder with_table(std::string_view table, std::vector<std::vector<Value>> rows) &&;

  // A connection over the recorder's state.
  RecorderConn conn() const { return RecorderConn(state_); }

  // As a driver: opening gives the connection; a recorder names no file.
  DbResult<RecorderConn> open() && { return RecorderConn(state_); }
  bool names_file() const { return false; }

 private:
  explicit Recorder(std::shared_ptr<RecorderState> state) : state_(std::move(state)) {}
  std::shared_ptr<RecorderState> state_;
};

// The table a query reads, as the recorder finds it: the quoted identifier or first word after
// the first " FROM "; none without one.
std::optional<std::string> recorder_table_of(std::string_view sql);

}  // namespace vesk_persistence
