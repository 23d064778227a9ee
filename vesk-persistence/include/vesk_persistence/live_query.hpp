// Live queries: the keys (or the count) of a table's matching rows, kept current by their
// container. A model change only marks the queries it may affect; the save pass re-runs the
// marked ones once per turn, and refreshes from the database re-run them at once. Views observe
// a query's `version`, which grows whenever its answer changes.
//
// A raw query splices its SQL text as written: it is for SQL that developers write; values from
// users go in its parameters.
#pragma once

#include <vesk_persistence/adoption.hpp>
#include <vesk_persistence/borrow_cell.hpp>
#include <vesk_persistence/container.hpp>
#include <vesk_persistence/model.hpp>
#include <vesk_persistence/queries/result_set.hpp>

#include <vesk_reactive/scope.hpp>
#include <vesk_reactive/signal.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vesk_persistence {

// A query written as SQL that selects row keys, with the tables it reads.
struct RawQuery {
  std::string sql;
  std::vector<Value> params;
  std::vector<std::string> tables;
};

// A related table whose changes can affect a predicate query.
struct RelWatch {
  std::optional<std::uint64_t> via;
  std::vector<std::string_view> fields;
  std::vector<std::string_view> columns;
  std::uint64_t target = 0;
  friend bool operator==(const RelWatch&, const RelWatch&) = default;
};

// The row events of a query not yet taken by its owner.
class QueryEvents {
 public:
  struct Idle {
    friend bool operator==(Idle, Idle) = default;
  };
  struct Reload {
    friend bool operator==(Reload, Reload) = default;
  };
  using State = std::variant<Idle, std::vector<Delta>, Reload>;

  const State& state() const { return state_; }
  // The owner must reread the whole answer; pending steps are dropped.
  void reload() { state_ = Reload{}; }
  // Appends steps unless a reload is pending.
  void add(std::vector<Delta> steps);
  // Hands the events over and goes back to idle.
  State take() { return std::exchange(state_, Idle{}); }

 private:
  State state_ = Idle{};
};

// The shared state of one live query; its owner holds it, the container only weakly.
struct QueryState {
  QueryState(std::string_view table_, std::uint64_t table_id_, queries::Fetch fetch,
             std::optional<RawQuery> raw_, bool count_only_);
  ~QueryState();
  QueryState(const QueryState&) = delete;
  QueryState& operator=(const QueryState&) = delete;

  vesk_reactive::Scope scope;
  std::optional<RawQuery> raw;
  std::string table;
  vesk_reactive::Signal<std::uint64_t> version;
  vesk_reactive::Signal<std::optional<DbError>> error;
  std::uint64_t table_id = 0;
  mutable BorrowCell<std::vector<RelWatch>> watches{{}, "a live query's watches"};
  mutable BorrowCell<std::vector<std::string_view>> extra_columns{{},
                                                                  "a live query's extra columns"};
  mutable BorrowCell<queries::ResultSet> results;
  mutable BorrowCell<QueryEvents> events{{}, "a live query's events"};
  std::uint64_t count = 0;
  bool count_only = false;
  bool stale = false;
  bool touched = false;
};

// The owner's handle of a live query. The query lives as long as some handle does.
class LiveQuery {
 public:
  explicit LiveQuery(std::shared_ptr<QueryState> state) : state_(std::move(state)) {}

  // Read reactively: a reader re-runs when the answer changes.
  std::uint64_t version() const { return state_->version.get(); }
  std::vector<std::uint64_t> keys() const;
  std::uint64_t count() const;
  std::optional<DbError> error() const { return state_->error.get(); }
  // The row events since the last call (or a reload), leaving none pending.
  QueryEvents::State take_events() const { return state_->events.borrow_mut()->take(); }

  vesk_reactive::Signal<std::uint64_t> version_signal() const { return state_->version; }
  const std::shared_ptr<QueryState>& state() const { return state_; }

 private:
  std::shared_ptr<QueryState> state_;
};

// Creating live queries. Each is registered with the container and answered once at once.
namespace live {

// The keys of the table's rows matching the fetch.
LiveQuery keys(const ModelContainer& container, std::string_view table, queries::Fetch fetch);
// The number of the table's rows matching the fetch (at most its limit).
LiveQuery count(const ModelContainer& container, std::string_view table, queries::Fetch fetch);
// The keys a raw statement selects; re-run after changes or writes of any of `raw.tables`.
LiveQuery raw(const ModelContainer& container, std::string_view table, RawQuery raw);

template <Model M>
LiveQuery keys_of(const ModelContainer& container, queries::Fetch fetch) {
  return keys(container, M::schema().table, std::move(fetch));
}
template <Model M>
LiveQuery count_of(const ModelContainer& container, queries::Fetch fetch) {
  return count(container, M::schema().table, std::move(fetch));
}

}  // namespace live

}  // namespace vesk_persistence
