// Change announcements, the sink registry, the recorder and the per-thread switches.
#include "tls.hpp"

#include <vesk_model/change.hpp>
#include <vesk_model/key.hpp>
#include <vesk_model/observe.hpp>

#include <vesk_log/fatal.hpp>

#include <fmt/core.h>

#include <algorithm>

namespace vesk_model {

using detail::tls;
using detail::TlsGroupSlots;

std::string_view to_string(Op op) {
  switch (op) {
    case Op::Set:
      return "Set";
    case Op::Insert:
      return "Insert";
    case Op::Delete:
      return "Delete";
    case Op::Move:
      return "Move";
  }
  return "Set";
}

// The values appear only as present or absent, because an AnyValue hides its type and cannot be
// printed here. Components 7 and 3 with label "title", op Set and nothing else give `Change {
// components: [7, 3], label: "title", op: Set, prior: None, value: None, author: None }`; the
// doubled braces in the format are literal ones.
std::string to_string(const Change& change) {
  std::string components;
  for (std::size_t i = 0; i < change.components.size(); ++i) {
    if (i > 0) components += ", ";
    components += fmt::format("{}", change.components[i]);
  }
  std::string author = "None";
  if (change.author) author = fmt::format("Some(\"{}\")", *change.author);
  return fmt::format(
      "Change {{ components: [{}], label: \"{}\", op: {}, prior: {}, value: {}, author: {} }}",
      components, change.label, to_string(change.op), change.prior ? "Some(..)" : "None",
      change.value ? "Some(..)" : "None", author);
}

namespace {

// A recorder that has captured nothing yet still counts: the test is whether the optional is
// engaged, not whether its list has entries.
bool recorder_present(TlsGroupSlots& state) {
  return state.recorder.read()->has_value();
}

// Lets the announcing functions skip building a Change, and its component vector, when neither a
// recorder nor a sink would receive it.
bool nobody_listens(TlsGroupSlots& state) {
  return !recorder_present(state) && (*state.sinks.read())->empty();
}

// Feeds the sinks with the record, keeps it when a recorder captures, then wakes `path`.
void deliver(TlsGroupSlots& state, Change change, Path path) {
  // Sinks come first because the record is moved into the recorder afterwards. The inner block
  // ends the recorder borrow before `wake`, so code woken there can announce changes of its own.
  feed_sinks(change);
  {
    auto recorder = state.recorder.write();
    if (recorder->has_value()) (*recorder)->push_back(std::move(change));
  }
  wake(path);
}

}  // namespace

// Announces an operation without prior or new values. Unlike the two notify functions it does not
// consult `preview_write`, so sinks and the recorder receive it during a preview too.
void announce_op(std::span<const std::uint64_t> components, std::string_view label, Op op) {
  if (components.empty()) return;
  TlsGroupSlots& state = tls();
  const Path path = detail::resolve(*state.nodes.read(), components);
  if (nobody_listens(state)) {
    wake(path);
    return;
  }
  Change change{std::vector<std::uint64_t>(components.begin(), components.end()),
                label,
                op,
                AnyValue(),
                AnyValue(),
                state.current_author};
  deliver(state, std::move(change), path);
}

void notify_change(std::uint64_t store_key, NodeId store_node, std::uint64_t row,
                   std::string_view label, Op op, AnyValue prior, AnyValue value) {
  TlsGroupSlots& state = tls();
  const Path path{store_node, row};
  // A preview write wakes readers but leaves no record, so sinks such as an undo stack do not see
  // it.
  if (state.preview_write || nobody_listens(state)) {
    // Releases both handles before waking, so values held only here are gone by the time woken
    // code runs.
    prior = AnyValue();
    value = AnyValue();
    wake(path);
    return;
  }
  Change change{{store_key, row},    label, op, std::move(prior), std::move(value),
                state.current_author};
  deliver(state, std::move(change), path);
}

// The record names the field by store key, row and field key, while the wake path starts at the
// row's own node and needs just the field key below it.
void notify_field(std::uint64_t store_key, NodeId row_node, std::uint64_t row,
                  std::string_view name, AnyValue prior, AnyValue value) {
  TlsGroupSlots& state = tls();
  const std::uint64_t field = field_key(name);
  const Path path{row_node, field};
  if (state.preview_write || nobody_listens(state)) {
    prior = AnyValue();
    value = AnyValue();
    wake(path);
    return;
  }
  Change change{{store_key, row, field}, name, Op::Set, std::move(prior), std::move(value),
                state.current_author};
  deliver(state, std::move(change), path);
}

SinkId install_change_sink(ChangeSink sink) {
  TlsGroupSlots& state = tls();
  auto sinks = state.sinks.write();
  // The list is copied and replaced, not edited, because `feed_sinks` may be walking the current
  // one. A sink installed during a feed therefore gets its first change with the next feed.
  auto next = std::make_shared<detail::SinkList>(**sinks);
  const SinkId id = state.next_sink++;
  next->emplace_back(id, std::move(sink));
  *sinks = std::move(next);
  return id;
}

void remove_change_sink(SinkId id) {
  // Yields null once the thread's state is gone, so a handle destroyed late in thread exit can
  // still call this without effect.
  TlsGroupSlots* state = detail::tls_if_alive();
  if (!state) return;
  detail::SinkSnapshot previous;  // the old list (and removed closures) go after the borrow
  auto sinks = state->sinks.write();
  const auto matches = [id](const auto& entry) { return entry.first == id; };
  if (std::none_of((*sinks)->begin(), (*sinks)->end(), matches)) return;
  auto next = std::make_shared<detail::SinkList>();
  next->reserve((*sinks)->size());
  for (const auto& entry : **sinks) {
    if (!matches(entry)) next->push_back(entry);
  }
  previous = std::exchange(*sinks, std::move(next));
}

void feed_sinks(const Change& change) {
  // The snapshot keeps the list alive and the read borrow ends with this statement, so a sink may
  // install or remove sinks while it runs. One removed midway through a feed still receives the
  // current change.
  detail::SinkSnapshot snapshot = *tls().sinks.read();
  for (const auto& [id, sink] : *snapshot) sink(change);
}

bool sinks_active() {
  return !(*tls().sinks.read())->empty();
}

// Two independent requests are combined: a flag swapped by `exchange_want_values` and a count of
// standing requests.
bool values_wanted() {
  const TlsGroupSlots& state = tls();
  return state.want_values || state.want_values_standing > 0;
}

// Each call with true needs one matching call with false. After two requests and one withdrawal
// the count is 1 and values are still captured; a surplus withdrawal leaves it at 0.
void want_values_standing(bool want) {
  TlsGroupSlots* state = detail::tls_if_alive();
  if (!state) return;
  if (want) {
    ++state->want_values_standing;
  } else if (state->want_values_standing > 0) {
    --state->want_values_standing;
  }
}

bool previewing() {
  return tls().preview_write;
}

std::optional<std::string_view> current_author() {
  return tls().current_author;
}

namespace detail {

// Like the other exchange functions here, it returns the previous setting so that the caller can
// put it back, which lets such scopes nest.
std::optional<std::string_view> exchange_author(std::optional<std::string_view> author) {
  return std::exchange(tls().current_author, author);
}

bool exchange_want_values(bool want) {
  return std::exchange(tls().want_values, want);
}

bool exchange_preview(bool preview) {
  return std::exchange(tls().preview_write, preview);
}

// Passing an engaged list starts capturing; passing nullopt stops it and hands back what was
// gathered.
std::optional<std::vector<Change>> exchange_recorder(std::optional<std::vector<Change>> recorder) {
  auto cell = tls().recorder.write();
  return std::exchange(*cell, std::move(recorder));
}

}  // namespace detail

}  // namespace vesk_model
