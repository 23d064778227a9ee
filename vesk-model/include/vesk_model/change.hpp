// Model change notification, per thread: every change to a model value is announced once. An
// announcement feeds the change sinks (model persistence, undo stacks), the recorder when one is
// capturing, and wakes the observers of the changed path. Records carry the change's author and,
// when someone wants them, the values before and after.
#pragma once

#include <vesk_model/path.hpp>
#include <vesk_model/value.hpp>

#include <fmt/core.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vesk_model {

enum class Op : std::uint8_t { Set = 0, Insert = 1, Delete = 2, Move = 3 };

// "Set", "Insert", "Delete" or "Move".
std::string_view to_string(Op op);

// One announced change. Labels and authors are static texts (literals): records keep the view.
//
// What stores put in `prior` and `value`, when values are wanted:
//   Set of a field:        the field's old value          / its new value
//   Set of a whole row:    a copy of the row before        / a copy of the row after
//   Insert of a row:       the row's new position (size_t) / a copy of the inserted row
//   Delete of a row:       a copy of the removed row       / its former position (size_t)
//   Move of a row:         the old position (size_t)       / the new position (size_t)
// A position or row is present only when the row was found at that moment.
struct Change {
  // The changed path as keys from the root: store key, row key, and for a field the field key.
  // A row key of kStructureKey stands for the store's structure; one component for the store
  // as a whole.
  std::vector<std::uint64_t> components;
  std::string_view label;
  Op op = Op::Set;
  AnyValue prior;
  AnyValue value;
  std::optional<std::string_view> author;
};

// The debug form: Change { components: [1, 2], label: "x", op: Set, prior: Some(..),
// value: None, author: None }; values are never shown.
std::string to_string(const Change& change);

// Plain announcement with op Set (or `op`): resolves the path from the root through the nodes
// interned so far, feeds the sinks and the recorder (ignoring preview), then wakes the path. No
// components: nothing happens. With no sink and no recorder no record is built.
void announce_op(std::span<const std::uint64_t> components, std::string_view label, Op op);
inline void announce(std::span<const std::uint64_t> components, std::string_view label) {
  announce_op(components, label, Op::Set);
}
inline void announce_op(std::initializer_list<std::uint64_t> components, std::string_view label,
                        Op op) {
  announce_op(std::span<const std::uint64_t>(components.begin(), components.size()), label, op);
}
inline void announce(std::initializer_list<std::uint64_t> components, std::string_view label) {
  announce_op(components, label, Op::Set);
}

// The store notification: for the store with key `store_key` and node `store_node`, row `row`
// (kStructureKey for the structure). While previewing, or with no sink and no recorder, it only
// wakes (store node, row) and drops the values; otherwise it builds the record [store_key, row]
// with the current author, feeds the sinks, records it, and wakes.
void notify_change(std::uint64_t store_key, NodeId store_node, std::uint64_t row,
                   std::string_view label, Op op, AnyValue prior, AnyValue value);

// The field notification: as notify_change, with components [store_key, row, field_key(name)],
// the path (row_node, field_key(name)), the field name as label and op Set.
void notify_field(std::uint64_t store_key, NodeId row_node, std::uint64_t row,
                  std::string_view name, AnyValue prior, AnyValue value);

using SinkId = std::uint64_t;
using ChangeSink = std::function<void(const Change&)>;

// Installs a change sink on this thread; ids start at 1 and grow by one per installation.
SinkId install_change_sink(ChangeSink sink);
// Removes every sink with `id`; an unknown id does nothing, and so does a call made while the
// thread's model state is being destroyed.
void remove_change_sink(SinkId id);
// Calls every installed sink with `change`, in installation order, over a copy of the list taken
// first: a sink may install or remove sinks, or announce, while it runs. A sink's failure
// propagates and the later sinks are not called.
void feed_sinks(const Change& change);
// True when at least one sink is installed.
bool sinks_active();

// True while a caller wants prior and next values (with_values_wanted) or a standing request
// (an undo stack) exists. Stores capture values only then.
bool values_wanted();
inline bool record_capture_active() {
  return values_wanted();
}
// true adds one standing request for values, false takes one back (not below 0).
void want_values_standing(bool want);

// True while changes are only previewed (with_preview): store writes wake observers but feed no
// sink or recorder.
bool previewing();

// The author of changes announced now on this thread ("undo", "redo", "external", …), if any.
std::optional<std::string_view> current_author();

namespace detail {
std::optional<std::string_view> exchange_author(std::optional<std::string_view> author);
bool exchange_want_values(bool want);
bool exchange_preview(bool preview);
std::optional<std::vector<Change>> exchange_recorder(std::optional<std::vector<Change>> recorder);

template <typename Restore>
struct OnExit {
  Restore restore;
  ~OnExit() { restore(); }
};
template <typename Restore>
OnExit(Restore) -> OnExit<Restore>;
}  // namespace detail

// Runs `f` with `author` (a static text) as the current author and restores the previous author
// afterwards, also when `f` fails. Returns f's result.
template <typename F>
decltype(auto) with_author(std::string_view author, F&& f) {
  detail::OnExit restore{
      [previous = detail::exchange_author(author)] { detail::exchange_author(previous); }};
  return std::forward<F>(f)();
}

// Runs `f` with values wanted (stores capture prior and next values), restoring the switch after.
template <typename F>
decltype(auto) with_values_wanted(F&& f) {
  detail::OnExit restore{
      [previous = detail::exchange_want_values(true)] { detail::exchange_want_values(previous); }};
  return std::forward<F>(f)();
}

// Runs `f` with store writes previewed: observers are woken, sinks and the recorder see nothing.
template <typename F>
decltype(auto) with_preview(F&& f) {
  detail::OnExit restore{
      [previous = detail::exchange_preview(true)] { detail::exchange_preview(previous); }};
  return std::forward<F>(f)();
}

// Runs `f` with a recorder capturing, and returns every change announced meanwhile, in order.
// A capture inside a capture hides its changes from the outer one.
template <typename F>
std::vector<Change> record_changes(F&& f) {
  std::optional<std::vector<Change>> captured;
  {
    auto previous = detail::exchange_recorder(std::vector<Change>{});
    detail::OnExit restore{[&] { captured = detail::exchange_recorder(std::move(previous)); }};
    std::forward<F>(f)();
  }
  return captured ? std::move(*captured) : std::vector<Change>{};
}

}  // namespace vesk_model

template <>
struct fmt::formatter<vesk_model::Op> {
  constexpr auto parse(fmt::format_parse_context& ctx) { return ctx.begin(); }
  auto format(vesk_model::Op op, fmt::format_context& ctx) const {
    return fmt::format_to(ctx.out(), "{}", vesk_model::to_string(op));
  }
};

template <>
struct fmt::formatter<vesk_model::Change> {
  constexpr auto parse(fmt::format_parse_context& ctx) { return ctx.begin(); }
  auto format(const vesk_model::Change& change, fmt::format_context& ctx) const {
    return fmt::format_to(ctx.out(), "{}", vesk_model::to_string(change));
  }
};
