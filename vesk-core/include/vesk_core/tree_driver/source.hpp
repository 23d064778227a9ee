// The data source of a native outline: the callbacks through which the back end walks the items
// and has cells bound, sized and recycled. Callbacks reach the element tree only when it is free.
#pragma once

#include <vesk_core/tree_driver/tree_state.hpp>

#include <vesk_spec/list_props.hpp>

#include <memory>

namespace vesk_core::tree_driver {

// The data source of `outline`. The item callbacks answer from the driver (0, false or an empty
// text where it has none). A bind prepares the cell's host, rebinds reused content to the item or
// builds fresh content and stores it, flushes reactive effects and lays the cell out. A callback
// that finds the tree in use (or no tree) does nothing, heights answering 0. The context menu and
// the moves are offered when the driver has them; a move the driver refuses has the verdict
// Refuse.
vesk_spec::TreeSource make_tree_source(tree::RNode outline,
                                       std::shared_ptr<const TreeDriver> driver);

}  // namespace vesk_core::tree_driver
