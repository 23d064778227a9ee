// How a navigation description lets sidebar rows be dragged: each key's drag answer, and either
// reorder handlers (rows move within one run) or regroup handlers (rows move between sections).
#pragma once

#include <vesk_pieces/nav/routes.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace vesk_pieces::nav {

enum class NavDrag : std::uint8_t {
  Fixed = 0,   // never moved; nothing moves past it, nothing drops into its section
  Free = 1,    // moves where the rules allow
  Sorted = 2,  // keeps its section's sorted order: may change section, not move within it
};

template <RouteKey K>
using DragOf = std::shared_ptr<const std::function<NavDrag(const K&)>>;

// A regroup move: the row of `key` goes into the section `section_id` (none: the items before
// the first header, or a section whose header has no id), directly before `before` (none: last).
template <RouteKey K>
struct NavDrop {
  K key;
  std::optional<std::string> section_id;
  std::optional<K> before;
  bool operator==(const NavDrop&) const = default;
};

template <RouteKey K>
struct NavReorder {
  DragOf<K> drag;
  // (moved key, key of the row that stood at the target position)
  std::shared_ptr<const std::function<void(K, K)>> on_move;
};

template <RouteKey K>
struct NavRegroup {
  DragOf<K> drag;
  std::shared_ptr<const std::function<void(NavDrop<K>)>> on_drop;
};

template <RouteKey K>
struct SidebarDrag {
  std::variant<NavReorder<K>, NavRegroup<K>> mode;

  bool is_regroup() const { return mode.index() == 1; }
  const DragOf<K>& drag_of() const {
    return std::visit([](const auto& held) -> const DragOf<K>& { return held.drag; }, mode);
  }
  // The drag answer for a key.
  NavDrag drag(const K& key) const { return (*drag_of())(key); }
};

}  // namespace vesk_pieces::nav
