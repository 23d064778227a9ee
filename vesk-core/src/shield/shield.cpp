// The shield stacks and how their combined state reaches the tree.
#include <vesk_core/shield.hpp>
#include <vesk_core/tree/access.hpp>

#include <vesk_reactive/scope.hpp>

#include <algorithm>
#include <type_traits>

namespace vesk_core::shield {

namespace {

// Keeps three lists of requests, each entry known by a token, and derives one combined answer from
// each list. A push adds an entry and returns its token; a pop with that token removes it, in any
// order. Changes to gesture deferrals and the status bar are then sent to the tree, or posted for
// later when the tree is lent out. Changes to dismissal and deferrals also bump a counter signal,
// which dismiss_disabled() tracks so that its readers run again.
template <typename Entries>
void remove_token(Entries& entries, ShieldToken token) {
  std::erase_if(entries, [token](const auto& entry) {
    // Dismissal entries are bare tokens and the other lists hold pairs; if constexpr is needed
    // because a bare token has no first member to compile against.
    if constexpr (std::is_same_v<std::decay_t<decltype(entry)>, ShieldToken>) {
      return entry == token;
    } else {
      return entry.first == token;
    }
  });
}

void apply_deferrals_now() {
  apply_deferral(deferred_edges());
}

void apply_status_bar_now() {
  apply_status_bar(status_bar_hidden());
}

}  // namespace

// One counter serves all three lists, so a token from one never matches an entry in another.
ShieldToken next_token() {
  const ShieldToken token = NEXT.get();
  NEXT.set(token + 1);
  return token;
}

vesk_reactive::Signal<std::uint64_t> changed_signal() {
  if (std::optional<vesk_reactive::Signal<std::uint64_t>> signal = CHANGED.get()) return *signal;
  // Made in the root scope, so the signal does not end with the scope of whichever caller came
  // first.
  auto made = vesk_reactive::Signal<std::uint64_t>::new_in(vesk_reactive::Scope::root(), 0);
  CHANGED.set(std::optional<vesk_reactive::Signal<std::uint64_t>>(made));
  return made;
}

void notify_changed() {
  changed_signal().update([](std::uint64_t& count) { ++count; });
}

ShieldToken push_dismiss_disabled() {
  const ShieldToken token = next_token();
  DISMISS_DISABLED.with([&](auto& tokens) { tokens.push_back(token); });
  // Runs after the cell is given back, since a reader that reacts may read the same list.
  notify_changed();
  return token;
}

void pop_dismiss_disabled(ShieldToken token) {
  DISMISS_DISABLED.with([&](auto& tokens) { remove_token(tokens, token); });
  notify_changed();
}

bool dismiss_disabled() {
  // Tracked even when the list is empty, so that a later push reaches this reader.
  changed_signal().track();
  return DISMISS_DISABLED.with_shared([](const auto& tokens) { return !tokens.empty(); });
}

ShieldToken push_gesture_deferral(vesk_spec::Edges edges) {
  const ShieldToken token = next_token();
  DEFERRALS.with([&](auto& deferrals) { deferrals.emplace_back(token, edges); });
  apply_deferrals_now();
  notify_changed();
  return token;
}

void pop_gesture_deferral(ShieldToken token) {
  DEFERRALS.with([&](auto& deferrals) { remove_token(deferrals, token); });
  apply_deferrals_now();
  notify_changed();
}

vesk_spec::Edges deferred_edges() {
  return DEFERRALS.with_shared([](const auto& deferrals) {
    vesk_spec::Edges all = vesk_spec::Edges::none();
    // Entries with bits 1 and 4 give 5; popping the first leaves 4. An edge requested twice stays
    // until both entries are gone.
    for (const auto& [token, edges] : deferrals) all.bits |= edges.bits;
    return all;
  });
}

void apply_deferral(vesk_spec::Edges edges) {
  if (tree::TREE.is_lent()) {
    // The union may change again before the tree is free: the one current then is sent.
    tree::run_posted_or_defer([] {
      // Checked again because the tree may be gone by the time the job runs.
      if (tree::has_tree()) apply_deferral(deferred_edges());
    });
    return;
  }
  // With no tree the call sends nothing; the list still holds the request.
  if (!tree::has_tree()) return;
  tree::with_tree([&](tree::TreeOps& tree) { tree.defer_system_gestures(edges); });
}

ShieldToken push_status_bar_request(bool hidden) {
  const ShieldToken token = next_token();
  STATUS_BAR.with([&](auto& requests) { requests.emplace_back(token, hidden); });
  apply_status_bar_now();
  return token;
}

void set_status_bar_request(ShieldToken token, bool hidden) {
  const bool changed = STATUS_BAR.with([&](auto& requests) {
    const auto found = std::find_if(requests.begin(), requests.end(),
                                    [token](const auto& entry) { return entry.first == token; });
    // An unknown token or an unchanged value sends nothing to the tree.
    if (found == requests.end() || found->second == hidden) return false;
    found->second = hidden;
    return true;
  });
  if (changed) apply_status_bar_now();
}

void pop_status_bar_request(ShieldToken token) {
  STATUS_BAR.with([&](auto& requests) { remove_token(requests, token); });
  apply_status_bar_now();
}

bool status_bar_hidden() {
  return STATUS_BAR.with_shared([](const auto& requests) {
    // One request to hide outweighs any number to show, and an empty list means visible.
    return std::any_of(requests.begin(), requests.end(),
                       [](const auto& entry) { return entry.second; });
  });
}

void apply_status_bar(bool hidden) {
  if (tree::TREE.is_lent()) {
    tree::run_posted_or_defer([] {
      // Recomputed when the job runs, so the value passed to the outer call is deliberately not
      // captured.
      if (tree::has_tree()) apply_status_bar(status_bar_hidden());
    });
    return;
  }
  if (!tree::has_tree()) return;
  tree::with_tree([&](tree::TreeOps& tree) { tree.set_status_bar_hidden(hidden); });
}

}  // namespace vesk_core::shield
