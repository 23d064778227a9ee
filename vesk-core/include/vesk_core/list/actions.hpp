// Reordering, deleting and swiping rows of a driven list on behalf of automation, through the
// same guards as the native gestures, and the translation of the native list's row events from
// display rows to source rows before they reach the list node.
#pragma once

#include <vesk_core/list/section_map.hpp>
#include <vesk_core/tree/events.hpp>

#include <vesk_spec/event.hpp>
#include <vesk_spec/list_viewport.hpp>

#include <concepts>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace vesk_core::list {

// Gives the node's scripted reorders to `hook` (from, to) → row or error text, replacing an
// earlier hook; the hook answers even for a node without a list driver.
void set_scripted_reorder(RNode list, ScriptedReorder hook);

template <typename F>
requires std::invocable<F&, std::uint64_t, std::uint64_t>
void set_scripted_reorder(RNode list, F&& hook) {
  set_scripted_reorder(
      list, std::make_shared<const std::function<std::expected<std::uint64_t, std::string>(
                std::uint64_t, std::uint64_t)>>(std::forward<F>(hook)));
}

// Moves source row `from` towards `to` as a drag would: the node's hook when it has one; else
// the driver's guard decides (a target in another section is first pulled to the edge of the
// row's own section), the model moves when the row lands elsewhere, and the list reloads.
// Answers where the row ended up, or why nothing happened.
std::expected<std::uint64_t, std::string> list_try_reorder(RNode list, std::uint64_t from,
                                                           std::uint64_t to);
// Deletes a source row through the driver's guard, then reloads; also for sectioned lists.
std::expected<void, std::string> list_try_delete(RNode list, std::uint64_t row);
// Presses action `index` of the row's offer at `edge`, when its label is `expected` (if given);
// answers the pressed action's label.
std::expected<std::string, std::string> list_try_swipe(RNode list, std::uint64_t row,
                                                       vesk_spec::SwipeEdge edge,
                                                       std::uint64_t index,
                                                       std::optional<std::string> expected);

// The row events of a list with a display-row map in source rows: a selection or activation of
// a header or supplementary row is dropped (none), a multiple selection keeps its item rows.
// Every other event passes unchanged.
std::optional<vesk_spec::Event> translate_native_event(vesk_spec::NodeId list,
                                                       const vesk_spec::Event& event);

// Installs the translation into the thread's event routes.
void plug_into(tree::EventRoutes& routes);

}  // namespace vesk_core::list
