// Observation: per-path triggers that reactions track, released before the reaction's next run,
// and waking along a path's chain.
#include "tls.hpp"

#include <vesk_model/observe.hpp>
#include <vesk_model/store.hpp>

#include <vesk_reactive/runtime.hpp>

#include <algorithm>

namespace vesk_model {

using detail::tls;
using detail::TriggerEntry;

// Keeps one trigger per observed path in the thread's trigger map and counts, on each interned
// parent node, how many such paths lie directly under it. track lists the running reaction in the
// path's entry and books a release for when it retracks; release drops the entry with its last run
// and then lets unused nodes go. wake notifies the triggers found on a path and its ancestors.
// Triggers are tracked and notified only after the map borrow has ended, because a reaction may
// come back into these functions.
void track(Path path) {
  const std::optional<vesk_reactive::NodeKey> run = vesk_reactive::active_run();
  if (!run) return;
  bool created = false;
  bool appended = false;
  std::optional<vesk_reactive::Trigger> trigger;
  {
    auto triggers = tls().triggers.write();
    auto it = triggers->find(path);
    if (it == triggers->end()) {
      const vesk_reactive::Scope scope =
          vesk_reactive::Scope::create_child(vesk_reactive::Scope::root());
      std::optional<vesk_reactive::Trigger> fresh;
      // Built inside its own child of the root scope, the trigger can be disposed by release
      // without touching another entry.
      scope.enter([&] { fresh.emplace(); });
      it = triggers->emplace(path, TriggerEntry{{}, *fresh, scope}).first;
      created = true;
    }
    auto& runs = it->second.runs;
    // A run that reads the same path twice is listed once, so one retrack hook is booked and one
    // release undoes it.
    if (std::find(runs.begin(), runs.end(), *run) == runs.end()) {
      runs.push_back(*run);
      appended = true;
    }
    trigger = it->second.trigger;
  }
  // observed counts paths, not reactions: two reactions on one path add 1, two keys under the same
  // node add 2.
  if (created && !path.node.is_root()) {
    auto nodes = tls().nodes.write();
    if (nodes->is_current(path.node)) ++nodes->slots[path.node.index].observed;
  }
  if (appended) {
    vesk_reactive::on_run_retrack([path, key = *run] { release(path, key); });
  }
  trigger->track();
}

bool release(Path path, vesk_reactive::NodeKey run) {
  std::optional<TriggerEntry> removed;
  {
    auto triggers = tls().triggers.write();
    const auto it = triggers->find(path);
    if (it == triggers->end()) return false;
    auto& runs = it->second.runs;
    const auto erased = std::erase(runs, run);
    if (erased == 0 || !runs.empty()) return false;
    removed.emplace(std::move(it->second));
    triggers->erase(it);
  }
  // The entry was moved out so that disposal runs with no cell borrowed here.
  removed->scope.dispose();
  if (!path.node.is_root()) {
    auto nodes = tls().nodes.write();
    if (nodes->is_current(path.node)) {
      auto& observed = nodes->slots[path.node.index].observed;
      if (observed > 0) --observed;
    }
    detail::free_nodes(*nodes, path.node);
  }
  return true;
}

void wake(Path path) {
  detail::TlsGroupSlots& state = tls();
  {
    auto triggers = state.triggers.read();
    if (triggers->empty()) return;  // nobody observes anything on this thread
  }
  const std::vector<Path> chain = path.chain();
  std::vector<vesk_reactive::Trigger> to_notify;
  {
    auto triggers = state.triggers.read();
    for (const Path& step : chain) {
      if (const auto it = triggers->find(step); it != triggers->end()) {
        to_notify.push_back(it->second.trigger);
      }
    }
  }
  for (const auto& trigger : to_notify) trigger.notify();
}

std::size_t observed_paths() {
  return tls().triggers.read()->size();
}

namespace detail {

bool path_observed(Path path) {
  TlsGroupSlots& state = tls();
  if (state.triggers.read()->contains(path)) return true;
  auto nodes = state.nodes.read();
  const auto it = nodes->map.find(path);
  if (it == nodes->map.end() || !nodes->is_current(it->second)) return false;
  const Slot& slot = nodes->slots[it->second.index];
  // Interned children count even when nothing tracks them, so the answer can be true without a
  // trigger below.
  return slot.observed > 0 || slot.children > 0;
}

}  // namespace detail

}  // namespace vesk_model
