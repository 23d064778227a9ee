// The tree module's group of the per-thread root: the installed tree, the event queue and its
// pump flags, the deferred queue, the event observer, the focused node, the share-sheet action
// ids, and the routes by which the pump hands events to the modules that own their kinds.
#pragma once

#include <vesk_core/root.hpp>
#include <vesk_core/tree/events.hpp>
#include <vesk_core/tree/tree_ops.hpp>

#include <vesk_spec/event.hpp>
#include <vesk_spec/node_id.hpp>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace vesk_core::tree {

struct TlsGroupSlots {
  TlsGroupSlots() = default;
  // Destroys the queue, the deferred list, the observer and the share ids in that order; the
  // installed tree is left alive (the thread is ending).
  ~TlsGroupSlots();

  LoanedCell<std::unique_ptr<TreeOps>> tree;
  LoanedCell<std::deque<std::pair<vesk_spec::NodeId, vesk_spec::Event>>> events;
  PlainCell<bool> pump_pending;
  PlainCell<bool> pump_active;
  PlainCell<std::uint64_t> pump_gen;
  LoanedCell<std::vector<std::move_only_function<void()>>> deferred;
  LoanedCell<EventObserver> event_observer;
  PlainCell<std::optional<RNode>> focused;
  LoanedCell<std::vector<std::uint64_t>> share_action_ids;
  LoanedCell<std::shared_ptr<const EventRoutes>> routes;
};

}  // namespace vesk_core::tree

VESK_CORE_ROOT_GROUP(vesk_core::tree::TlsGroupSlots)

namespace vesk_core::tree {

inline constexpr CellName<TlsGroupSlots, &TlsGroupSlots::tree> TREE{};
inline constexpr CellName<TlsGroupSlots, &TlsGroupSlots::events> EVENTS{};
inline constexpr CellName<TlsGroupSlots, &TlsGroupSlots::pump_pending> PUMP_PENDING{};
inline constexpr CellName<TlsGroupSlots, &TlsGroupSlots::pump_active> PUMP_ACTIVE{};
inline constexpr CellName<TlsGroupSlots, &TlsGroupSlots::pump_gen> PUMP_GEN{};
inline constexpr CellName<TlsGroupSlots, &TlsGroupSlots::deferred> DEFERRED{};
inline constexpr CellName<TlsGroupSlots, &TlsGroupSlots::event_observer> EVENT_OBSERVER{};
inline constexpr CellName<TlsGroupSlots, &TlsGroupSlots::focused> FOCUSED{};
inline constexpr CellName<TlsGroupSlots, &TlsGroupSlots::share_action_ids> SHARE_ACTION_IDS{};
inline constexpr CellName<TlsGroupSlots, &TlsGroupSlots::routes> ROUTES{};

}  // namespace vesk_core::tree
