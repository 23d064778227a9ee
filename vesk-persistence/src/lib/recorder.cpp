/*
 * Notes every statement with its parameters and answers queries from rows given beforehand,
 * without a database. `Recorder::create` gives a recorder and a log over one shared state, so the
 * log still reads what was run after the recorder has been moved elsewhere. A query is logged
 * first; then the table named after ` FROM ` picks the rows to replay. The rest of the SQL is not
 * interpreted, so conditions and column lists do not change which rows come back.
 */
#include <vesk_persistence/recorder.hpp>

#include <vesk_persistence/sql.hpp>

#include <vesk_process/utf8.hpp>

namespace vesk_persistence {

std::vector<std::string> RecorderLog::sql() const {
  std::vector<std::string> texts;
  const auto log = state_->log.borrow();
  texts.reserve(log->size());
  for (const auto& entry : *log) texts.push_back(entry.first);
  return texts;
}

std::vector<std::pair<std::string, std::vector<Value>>> RecorderLog::entries() const {
  return *state_->log.borrow();
}

void RecorderLog::clear() const {
  state_->log.borrow_mut()->clear();
}

std::pair<Recorder, RecorderLog> Recorder::create() {
  auto state = std::make_shared<RecorderState>();
  return {Recorder(state), RecorderLog(state)};
}

// Giving rows again for a table replaces the earlier ones. The name must be spelled as
// `recorder_table_of` returns it, or queries find no rows.
Recorder Recorder::with_table(std::string_view table, std::vector<std::vector<Value>> rows) && {
  (*state_->tables.borrow_mut())[std::string(table)] = std::move(rows);
  return std::move(*this);
}

// Only the first upper-case ` FROM ` with its spaces counts: `SELECT a FROM notes WHERE b = 1`
// leaves `notes WHERE b = 1`, which gives `notes`.
std::optional<std::string> recorder_table_of(std::string_view sql) {
  const std::size_t from = sql.find(" FROM ");
  if (from == std::string_view::npos) return std::nullopt;
  std::string_view rest = sql.substr(from + 6);
  if (!rest.empty() && rest.front() == '"') {
    // A quote that `quoted_name` cannot read falls through to the white-space scan, which keeps
    // the quote in the name.
    if (auto name = quoted_name(rest)) return name;
  }
  // Leading white space skipped, then up to the next white space (Unicode White_Space).
  std::size_t at = 0;
  while (at < rest.size()) {
    const auto decoded = vesk_process::utf8::decode(rest, at);
    if (!decoded.valid || !vesk_process::utf8::is_white_space(decoded.code)) break;
    at += decoded.length;
  }
  std::size_t end = at;
  while (end < rest.size()) {
    const auto decoded = vesk_process::utf8::decode(rest, end);
    if (decoded.valid && vesk_process::utf8::is_white_space(decoded.code)) break;
    end += decoded.length;
  }
  return std::string(rest.substr(at, end - at));
}

void RecorderConn::record(std::string_view sql, const std::vector<Value>& parameters) {
  state_->log.borrow_mut()->emplace_back(std::string(sql), parameters);
}

DbResult<std::uint64_t> RecorderConn::execute(std::string_view sql,
                                              const std::vector<Value>& parameters) {
  record(sql, parameters);
  return 0;
}

DbResult<void> RecorderConn::query(std::string_view sql, const std::vector<Value>& parameters,
                                   const RowCallback& row) {
  record(sql, parameters);
  const auto table = recorder_table_of(sql);
  if (!table) return {};
  // `found` points into the map, so the borrow lasts through the callbacks and none of them may
  // change the tables.
  const auto tables = state_->tables.borrow();
  const auto found = tables->find(*table);
  if (found == tables->end()) return {};
  for (const auto& values : found->second) row(ValuesRow(values));
  return {};
}

DbResult<void> RecorderConn::execute_batch(std::string_view sql) {
  record(sql, {});
  return {};
}

DbResult<void> RecorderConn::query_named(std::string_view sql, const std::vector<Value>& parameters,
                                         const NamedRowCallback& row) {
  const std::vector<std::string> no_names;
  return query(sql, parameters, [&](const Row& values) { row(no_names, values); });
}

}  // namespace vesk_persistence
