// The window whose content is being built: window-opening code builds a window's pieces inside
// `with_window`, and what pieces read about "their" window (ambient values, frame clock, toolbar
// contributions) follows `current_page_window`.
#pragma once

#include <vesk_core/root.hpp>
#include <vesk_core/tree/node.hpp>

#include <optional>
#include <utility>

namespace vesk_core::toolbar {

struct TlsGroupSlots {
  // The root of the window whose content is being built, while it is.
  PlainCell<std::optional<tree::RNode>> building;
};

}  // namespace vesk_core::toolbar

VESK_CORE_ROOT_GROUP(vesk_core::toolbar::TlsGroupSlots)

namespace vesk_core::toolbar {

inline constexpr CellName<TlsGroupSlots, &TlsGroupSlots::building> BUILDING{};

// Runs `f` with `window` recorded as the window being built, restoring the previous record
// afterwards, also when `f` fails; answers what `f` answers.
template <typename F>
decltype(auto) with_window(tree::RNode window, F&& f) {
  struct Restore {
    std::optional<tree::RNode> previous;
    ~Restore() { BUILDING.set(previous); }
  } restore{BUILDING.replace(std::optional<tree::RNode>(window))};
  return std::forward<F>(f)();
}

// The recorded window being built, if any; never touches the tree.
std::optional<tree::RNode> building_window();
// The recorded window being built, else the primary window root (fatal without a tree or while
// the tree is in use).
tree::RNode window_being_built();
// The window of the content being built now: `window_being_built()`.
tree::RNode current_page_window();

}  // namespace vesk_core::toolbar
