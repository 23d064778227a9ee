// Which window counts as focused: the root node of that window, kept for lookups that prefer
// what the user is looking at (element-id lookup). The window registry records it as windows
// gain and lose focus.
#pragma once

#include <vesk_core/root.hpp>
#include <vesk_core/tree/node.hpp>

#include <optional>

namespace vesk_core::windows {

struct TlsGroupSlots {
  PlainCell<std::optional<tree::RNode>> focused_root;
};

}  // namespace vesk_core::windows

VESK_CORE_ROOT_GROUP(vesk_core::windows::TlsGroupSlots)

namespace vesk_core::windows {

inline constexpr CellName<TlsGroupSlots, &TlsGroupSlots::focused_root> FOCUSED_ROOT{};

// The root node of the window that currently counts as focused; none when none does.
std::optional<tree::RNode> focused_window();
// Records the root of the window that counts as focused (none: no window does).
void set_focused_window(std::optional<tree::RNode> root);

}  // namespace vesk_core::windows
