// The data source of a native list: the callbacks through which the back end counts the list's
// display rows, reads their key tokens, and has cells bound, sized, recycled and discarded. The
// callbacks speak display rows and reach the element tree only when it is free.
#pragma once

#include <vesk_core/list/list_state.hpp>

#include <vesk_spec/list_props.hpp>

#include <memory>

namespace vesk_core::list {

// The data source of `list`. A bind classifies the display row (item, section header or
// supplementary row), prepares the cell's host, rebinds reused item and header content to the
// row or builds fresh content with the kind's builder (an empty row when it has none) and stores
// it, flushes reactive effects and lays the cell out; the marked bind then pins the cell. A row
// the driver does not have (a native list asking before its reload) gets token 0 and empty
// content and is never handed to the driver. Releasing runs once the tree is free; every other
// callback that finds the tree in use (or no tree) does nothing, heights answering 0.
//
// With the driver's `report_viewport` the source tells the list node which source rows are
// visible (a list-viewport event, skipped when nothing changed); with `reader_scroll` it tells
// the node when the reader leaves the list's end. Native reorder, delete and swipe callbacks
// translate display rows to source rows and pass only item rows to the driver; a reorder stays
// inside the moved row's section, and a list with sections offers no native delete.
vesk_spec::ListSource make_source(RNode list, std::shared_ptr<const ListDriver> driver,
                                  std::shared_ptr<SectionMap> sections);

}  // namespace vesk_core::list
