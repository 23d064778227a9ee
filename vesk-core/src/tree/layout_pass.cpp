// The layout pass and measurement invalidation, scroll requests, and the cell layout of native
// lists and outlines that the pass runs for cells whose content changed.
#include "tree_internal.hpp"

#include <vesk_core/layout.hpp>
#include <vesk_core/motion.hpp>
#include <vesk_core/tree/tree.hpp>

#include <vesk_log/log.hpp>
#include <vesk_spec/list_props.hpp>
#include <vesk_spec/list_scroll.hpp>
#include <vesk_spec/text_metrics.hpp>

#include <algorithm>
#include <cmath>
#include <exception>
#include <utility>

namespace vesk_core::tree {

namespace {
// Runs the layout pass: invalidation marks nodes and raises layout_dirty_, then layout_if_needed
// measures and places the root of each window entry at its stored size, sizing anchored popovers
// first. Cells of lists and outlines whose hosts still need layout follow, and the views in
// pending_releases_ are handed to the toolkit last. Scroll requests take a separate path and turn
// a node or a target into a toolkit call, using the frames and content sizes stored on the nodes.
// A cell is laid out in two steps: one picks the width, the other settles the height, records it
// and places the host.
constexpr double kHeightTolerance = 0.25;
}  // namespace

// ---- Marking ----

void Tree::mark_needs_measure(RNode node) {
  invalidate_upward(node);
  // Without this flag layout_if_needed returns at once, and the invalidated nodes would wait until
  // something else raised it.
  layout_dirty_ = true;
}

// Drops every cached measurement, so that the next pass measures afresh. The slots are walked
// directly rather than from the window roots, so detached subtrees are reached as well.
void Tree::invalidate_all_measurements() {
  for (std::size_t index = 0; index < slots_.size(); ++index) {
    Slot& slot = slots_[index];
    if (!slot.holds()) continue;
    slot.data.needs_measure = true;
    slot.data.needs_layout = true;
    slot.data.measure_cache.clear();
  }
  // With no laid-out width, the next layout of a cell takes the branch for a changed width and
  // invalidates the host's subtree, even if the width turns out the same as before.
  for (auto& [list, state] : list_states_) {
    for (auto& [key, cell] : state.cells) cell.laid_out_width.reset();
  }
  for (auto& [outline, state] : tree_states_) {
    for (auto& [key, cell] : state.cells) cell.laid_out_width.reset();
  }
  layout_dirty_ = true;
}

// Clears the measurements of a node and its descendants, with an explicit stack so that deep trees
// use no recursion. Ancestors are left alone and layout_dirty_ is not raised: the cell layouts
// that call this go on to lay out the host themselves.
void Tree::invalidate_subtree(RNode node) {
  std::vector<RNode> stack{node};
  while (!stack.empty()) {
    const RNode current = stack.back();
    stack.pop_back();
    NodeData* data = node_data(current);
    if (data == nullptr) continue;
    data->needs_measure = true;
    data->measure_cache.clear();
    for (const RNode child : data->children) stack.push_back(child);
  }
}

// ---- The pass ----

void Tree::layout_if_needed() {
  if (!layout_dirty_) return;
  // Lowered before the work starts, so a mark made while the pass runs is kept and leads to
  // another pass on the next call.
  layout_dirty_ = false;
  // Clean subtrees are left as they are unless someone asked for everything to be placed.
  skip_clean_subtrees_ = !std::exchange(place_everything_, false);
  // Lowers the skipping flag on every way out, including an exception thrown while measuring or by
  // the toolkit.
  struct EndSkipping {
    bool& flag;
    ~EndSkipping() { flag = false; }
  } end_skipping{skip_clean_subtrees_};

  // The roots present now; each entry is looked up again at its turn, so an entry removed by
  // an earlier root's layout is skipped instead of read past the end of the list.
  std::vector<RNode> roots;
  roots.reserve(windows_.size());
  for (const WindowEntry& entry : windows_) roots.push_back(entry.root);
  for (const RNode root : roots) {
    // A pointer into windows_ may not outlive a change to that container, so the entry is looked
    // up again after each measuring or toolkit call instead of being held across it.
    auto find_entry = [&]() -> WindowEntry* {
      for (WindowEntry& entry : windows_) {
        if (entry.root == root) return &entry;
      }
      return nullptr;
    };
    WindowEntry* entry = find_entry();
    if (entry == nullptr) continue;
    if (entry->anchor) {
      const RNode anchor = *entry->anchor;
      const vesk_geometry::Size size = measure_popover(anchor, root);
      entry = find_entry();
      if (entry == nullptr) continue;
      // The toolkit is asked to resize only if the size differs from the stored one, compared
      // exactly. The new size is stored first, so the root is placed at it below even when it has
      // no view to resize.
      if (size.width != entry->width || size.height != entry->height) {
        entry->width = size.width;
        entry->height = size.height;
        const NodeData& root_data = live(root);
        if (root_data.has_view()) {
          const vesk_spec::View view = root_data.view;
          toolkit_->resize_popover(view, size.width, size.height);
        }
        entry = find_entry();
        if (entry == nullptr) continue;
      }
    }
    // Copied out, because the entry is not looked up again after the measuring that follows.
    const double width = entry->width;
    const double height = entry->height;
    layout::measure_node(*this, root, layout::SizeProposal{width, height});
    layout::place_node(*this, root, vesk_geometry::Rect{{0, 0}, {width, height}}, true);
  }

  // The cells are collected first and laid out later, since laying one out works on the same state
  // maps that are walked here. A cell that is gone by its turn is skipped by the lookups in the
  // cell layout.
  std::vector<std::pair<RNode, list::CellKey>> outline_cells;
  for (const auto& [outline, state] : tree_states_) {
    for (const auto& [key, cell] : state.cells) {
      const NodeData* host = node_data(cell.host);
      if (host != nullptr && host->needs_layout) outline_cells.emplace_back(outline, key);
    }
  }
  std::vector<std::pair<RNode, list::CellKey>> list_cells;
  for (const auto& [list, state] : list_states_) {
    for (const auto& [key, cell] : state.cells) {
      const NodeData* host = node_data(cell.host);
      // Unbound cells are left out, as layout_list_cell_at would return without doing anything for
      // them.
      if (cell.bound && host != nullptr && host->needs_layout) list_cells.emplace_back(list, key);
    }
  }
  // Skipping ends before the cells are laid out, so each collected host is placed in full.
  skip_clean_subtrees_ = false;
  for (const auto& [outline, key] : outline_cells) tree_layout_cell(outline, key);
  for (const auto& [list, key] : list_cells) list_layout_cell(list, key);

  // Comes last, so a release failure raised from here reaches the caller only after all roots and
  // cells are laid out.
  release_pending();
}

// Hands every pending view back to the back end. A back-end failure for one view does not keep
// the others from being released; the first failure is raised again once all were handed back.
void Tree::release_pending() {
  std::vector<std::pair<std::string_view, vesk_spec::View>> pending;
  // Swapped into a local list, so a view queued while the toolkit is releasing waits for the next
  // call instead of changing the list under the loop.
  pending.swap(pending_releases_);
  std::exception_ptr first_failure;
  for (auto& [kind, view] : pending) {
    try {
      toolkit_->release_piece(kind, view);
    } catch (...) {
      if (!first_failure) first_failure = std::current_exception();
    }
    // A separate try, so that a failure in release_piece does not keep the same view from being
    // released. A view that failed is not queued again.
    try {
      toolkit_->release(view);
    } catch (...) {
      if (!first_failure) first_failure = std::current_exception();
    }
  }
  if (first_failure) std::rethrow_exception(first_failure);
}

// Finds the window entry that hosts the anchor and fits the content into it. The width limit is
// the window width less 24, kept between 1 and 320; the height limit is the window height less 24,
// at least 1. In a window of 400 by 300 the limits are 320 and 276, so content measured at 500 by
// 40 gives 320 by 40.
vesk_geometry::Size Tree::measure_popover(RNode anchor, RNode content) {
  if (windows_.empty()) detail::fail_no_window();
  const WindowEntry* hosting = nullptr;
  RNode current = anchor;
  std::size_t steps = 0;
  // The climb follows parents, goes from a cell host to its list or outline, and from a popover
  // root to its anchor, so a popover opened from another popover is sized by the window beneath
  // both. The step limit ends the loop if the links form a cycle.
  while (hosting == nullptr && steps++ < 1'000'000) {
    const WindowEntry* found = nullptr;
    for (const WindowEntry& entry : windows_) {
      if (entry.root == current) {
        found = &entry;
        break;
      }
    }
    if (found != nullptr) {
      // An entry anchored to its own root counts as the host, since following that anchor would
      // lead back to the same node.
      if (found->anchor && *found->anchor != current) {
        current = *found->anchor;
        continue;
      }
      hosting = found;
      break;
    }
    const NodeData* data = node_data(current);
    if (data != nullptr && !data->parent.is_null() && data->parent != current) {
      current = data->parent;
    } else if (auto host = cell_host(current)) {
      current = *host;
    } else {
      break;
    }
  }
  // An anchor whose climb reached no window entry is measured against the first window.
  if (hosting == nullptr) hosting = &windows_.front();
  const double width_limit = std::min(std::max(hosting->width - 24, 1.0), 320.0);
  const double height_limit = std::max(hosting->height - 24, 1.0);
  // Only the width is proposed. The height stays open, so the measured height can exceed the limit
  // and is cut to it afterwards.
  const vesk_geometry::Size measured =
      layout::measure_node(*this, content, layout::SizeProposal{width_limit, std::nullopt});
  return vesk_geometry::Size{std::clamp(measured.width, 1.0, width_limit),
                             std::clamp(measured.height, 1.0, height_limit)};
}

// ---- Small reads ----

std::optional<vesk_geometry::Rect> Tree::node_frame(RNode node) const {
  const NodeData* data = node_data(node);
  if (data == nullptr) return std::nullopt;
  return data->frame;
}

std::optional<vesk_spec::TextMetrics> Tree::measure_text(std::string_view text,
                                                         const vesk_spec::CanvasFont& font,
                                                         double size) {
  return toolkit_->measure_text(text, font, size);
}

void Tree::attach_refresh(RNode node, std::uint64_t value) {
  const NodeData* data = node_data(node);
  if (data == nullptr || !data->has_view()) return;
  // The view is copied out before the toolkit call, so nothing is read through the node pointer
  // once the toolkit is running.
  const vesk_spec::View view = data->view;
  toolkit_->attach_refresh(view, vesk_spec::NodeId(value));
}

// ---- Scrolling ----

bool Tree::scroll_reveal(RNode node, bool animated) {
  // Climbs to the nearest scroll container or, if there is none, to the top of the subtree, which
  // may be the host of a list cell. True means that a place to scroll to was found and the request
  // passed on, not that anything has moved yet.
  const NodeData* data = node_data(node);
  if (data == nullptr || !data->frame) return false;
  vesk_geometry::Rect target = *data->frame;
  RNode top = node;
  RNode current = data->parent;
  while (!current.is_null()) {
    const NodeData* ancestor = node_data(current);
    if (ancestor == nullptr) break;
    // When the loop ends without a scroll container, top is the last existing node on the way up.
    // The search below compares it with the cell hosts.
    top = current;
    if (ancestor->kind == "vesk.scroll") {
      if (!ancestor->has_view()) return false;
      const vesk_spec::View view = ancestor->view;
      toolkit_->scroll_to(view, target, animated && !reduce_motion_now());
      return true;
    }
    // The target is carried into the coordinates of each ancestor that has a view; ancestors
    // without one add nothing. A node at y 10 inside a view at y 200 becomes a target at y 210.
    if (ancestor->has_view() && ancestor->frame) {
      target.origin.x += ancestor->frame->origin.x;
      target.origin.y += ancestor->frame->origin.y;
    }
    if (ancestor->parent == current) break;
    current = ancestor->parent;
  }

  for (auto& [list, state] : list_states_) {
    for (auto& [key, cell] : state.cells) {
      if (cell.host != top) continue;
      const list::ListDriver& driver = *state.driver;
      std::optional<std::size_t> row;
      // An item cell is known by its token and not by its index, so the driver's keys are searched
      // one by one. With sections, the item index is then turned into a display row, a numbering
      // in which section headers take up rows too.
      if (cell.kind == list::CellKind::Item) {
        const std::uint64_t count = driver.row_count();
        for (std::uint64_t i = 0; i < count; ++i) {
          if (driver.key_at(i) != cell.token) continue;
          row = state.sections ? state.sections->display_of(i)
                               : std::optional<std::size_t>(static_cast<std::size_t>(i));
          // The item exists but has no display row at present, so the reveal fails instead of
          // scrolling to some other row.
          if (!row) return false;
          break;
        }
      } else if (cell.kind == list::CellKind::SectionHeader) {
        if (state.sections) {
          const std::size_t rows = state.sections->len();
          for (std::size_t g = 0; g < rows && !row; ++g) {
            if (state.sections->header_token_at(g) == cell.token) row = g;
          }
        }
      } else if (state.sections) {
        row = state.sections->supplement_row(cell.kind);
      }
      if (!row) return false;
      const RNode list_node = list;
      list_scroll_display(list_node, 1, *row, 0, animated);
      return true;
    }
  }
  return false;
}

// An id target is looked up and revealed, whatever node was passed in. The other targets apply to
// the node itself and only to the kinds vesk.scroll and vesk.list; a list accepts Top and Bottom
// and answers false to the rest.
bool Tree::scroll_to_target(RNode node, const ScrollTarget& target, bool animated) {
  if (const auto* id = std::get_if<ScrollTarget::Id>(&target)) {
    const std::optional<RNode> found = find_by_id(id->id);
    return found ? scroll_reveal(*found, animated) : false;
  }
  const NodeData* data = node_data(node);
  if (data == nullptr) return false;
  if (data->kind == "vesk.scroll") {
    if (!data->has_view()) return false;
    const double frame_width = data->frame ? data->frame->size.width : 0;
    const double frame_height = data->frame ? data->frame->size.height : 0;
    // Until a content size is known the frame size is used for it, and 0 if there is no frame
    // either.
    const double content_width = data->content_size ? data->content_size->width : frame_width;
    const double content_height = data->content_size ? data->content_size->height : frame_height;
    // One point at the wanted edge is enough to name the place. With content 900 high, Bottom
    // gives y 899, and the lower bound keeps content shorter than 1 at y 0. Top leaves the
    // rectangle at the origin.
    vesk_geometry::Rect rect{{0, 0}, {1, 1}};
    const bool rtl = direction_of(node) == vesk_geometry::LayoutDirection::RightToLeft;
    if (std::holds_alternative<ScrollTarget::Bottom>(target)) {
      rect.origin.y = std::max(content_height - 1, 0.0);
    } else if (std::holds_alternative<ScrollTarget::Leading>(target)) {
      // In right-to-left layout the leading edge is on the right: with content 500 wide, Leading
      // goes to x 499 there and stays at 0 otherwise. Trailing is the mirror image.
      if (rtl) rect.origin.x = std::max(content_width - 1, 0.0);
    } else if (std::holds_alternative<ScrollTarget::Trailing>(target)) {
      if (!rtl) rect.origin.x = std::max(content_width - 1, 0.0);
    } else if (const auto* offset = std::get_if<ScrollTarget::Offset>(&target)) {
      // An offset becomes the top left corner of an area as large as the frame, so the rectangle
      // describes the whole visible part.
      rect = vesk_geometry::Rect{{offset->x, offset->y}, {frame_width, frame_height}};
    }
    const vesk_spec::View view = data->view;
    toolkit_->scroll_to(view, rect, animated && !reduce_motion_now());
    return true;
  }
  if (data->kind == "vesk.list") {
    auto state = list_states_.find(node);
    if (state == list_states_.end()) return false;
    const std::size_t rows = state->second.sections
                                 ? state->second.sections->len()
                                 : static_cast<std::size_t>(state->second.driver->row_count());
    const bool top = std::holds_alternative<ScrollTarget::Top>(target);
    const bool bottom = std::holds_alternative<ScrollTarget::Bottom>(target);
    // An empty list is already at both of its ends, so Top and Bottom count as done without a
    // request.
    if (rows == 0) return top || bottom;
    if (bottom) {
      list_scroll_display(node, 0, 0, 0, animated);
      return true;
    }
    if (top) {
      list_scroll_display(node, 1, 0, 1, animated);
      return true;
    }
    return false;
  }
  return false;
}

// ---- Native lists ----

std::shared_ptr<const list::ListDriver> Tree::list_driver(RNode list) const {
  // The returned pointer shares ownership, so the driver stays alive for the caller even if the
  // list's state is dropped.
  auto it = list_states_.find(list);
  return it != list_states_.end() ? it->second.driver : nullptr;
}

// Takes an item index, limits it to the last item and converts it to a display row if the list has
// sections. With 10 items, row 25 becomes 9; if display_of(9) is 11, row 11 is requested. Without
// to_row the target stays 0, which asks for the end.
void Tree::list_scroll(RNode list, bool to_row, std::size_t row, std::uint8_t position,
                       bool animated) {
  auto state = list_states_.find(list);
  if (state == list_states_.end()) return;
  const std::uint64_t count = state->second.driver->row_count();
  if (count == 0) return;
  std::uint64_t target = 0;
  if (to_row) {
    target = 1;
    row = static_cast<std::size_t>(std::min<std::uint64_t>(row, count - 1));
    if (state->second.sections) {
      if (auto display = state->second.sections->display_of(row)) row = *display;
    }
  }
  list_scroll_display(list, target, row, position, animated);
}

// A target of 0 means the end of the list and any other value means the given row. The row must
// already be a display row; item indexes are converted by the callers.
void Tree::list_scroll_display(RNode list, std::uint64_t target, std::size_t row,
                               std::uint8_t position, bool animated) {
  const NodeData* data = node_data(list);
  if (data == nullptr || !data->has_view()) return;
  vesk_spec::ListScrollRequest request;
  request.target = target == 0 ? vesk_spec::ListScrollRequest::Target::End
                               : vesk_spec::ListScrollRequest::Target::Row;
  request.row = row;
  request.animated = animated && !reduce_motion_now();
  request.position =
      static_cast<vesk_spec::ListScrollRequest::Position>(std::min<std::uint8_t>(position, 3));
  const vesk_spec::View view = data->view;
  // If the toolkit does not take the request, a patch is sent instead. It carries only the end or
  // the row, not the position or the animation.
  if (toolkit_->list_scroll(view, request)) return;
  namespace props = vesk_spec::props;
  const props::ListPatch patch =
      target == 0 ? props::ListPatch(props::ListPatch::ScrollToEnd{})
                  : props::ListPatch(props::ListPatch::ScrollTo{static_cast<std::uint64_t>(row)});
  toolkit_->update(view, "vesk.list", patch, std::nullopt);
}

// Uses the width given to the cell, then the width of the list's frame, then that of the first
// window, and fails if there is no window to fall back on. An unknown list or cell is ignored, so
// keys collected earlier may be stale.
void Tree::list_layout_cell(RNode list, list::CellKey cell) {
  auto state = list_states_.find(list);
  if (state == list_states_.end()) return;
  auto bound = state->second.cells.find(cell);
  if (bound == state->second.cells.end()) return;
  double width = 0;
  if (bound->second.given_width) {
    width = *bound->second.given_width;
  } else if (const NodeData* data = node_data(list); data != nullptr && data->frame) {
    width = data->frame->size.width;
  } else {
    if (windows_.empty()) detail::fail_no_window();
    width = windows_.front().width;
  }
  layout_list_cell_at(list, cell, width);
}

// Settles the height of one bound cell by its kind, reports a change to the toolkit and places the
// host. The order of the cells does not matter, because a header or footer lays out the Empty cell
// again when needed.
void Tree::layout_list_cell_at(RNode list, list::CellKey key, double width) {
  auto state_it = list_states_.find(list);
  if (state_it == list_states_.end()) return;
  list::ListState& state = state_it->second;
  auto cell_it = state.cells.find(key);
  if (cell_it == state.cells.end() || !cell_it->second.bound) return;
  const RNode host = cell_it->second.host;
  const list::CellKind kind = cell_it->second.kind;
  // Measurements below the host belong to one width, so a different width drops them and the same
  // width keeps them.
  if (!cell_it->second.laid_out_width || *cell_it->second.laid_out_width != width) {
    invalidate_subtree(host);
    cell_it->second.laid_out_width = width;
  }
  const std::shared_ptr<const list::ListDriver> driver = state.driver;
  const vesk_geometry::Insets& insets = driver->supplements.insets;
  auto measured = [&] {
    return layout::measure_node(*this, host, layout::SizeProposal{width, std::nullopt}).height;
  };
  // Gives 0 while the wanted cell has no height yet. An Empty cell laid out before the header
  // therefore comes out too tall at first, and is corrected once the header gets its height.
  auto bound_height = [&](list::CellKind wanted) -> double {
    for (const auto& [other_key, other] : list_states_.at(list).cells) {
      if (other.kind == wanted && other.bound && other.height) return *other.height;
    }
    return 0;
  };
  double height = 0;
  switch (kind) {
    case list::CellKind::Item:
      // With a fixed row height the content is not measured here, only placed at that height.
      height = driver->fixed_row_height ? *driver->fixed_row_height : measured();
      break;
    case list::CellKind::SectionHeader:
    case list::CellKind::Header:
    case list::CellKind::Footer:
      height = measured();
      break;
    case list::CellKind::TopInset:
      height = insets.top;
      break;
    case list::CellKind::BottomInset:
      height = insets.bottom;
      break;
    case list::CellKind::Empty: {
      const NodeData* list_data = node_data(list);
      const double frame_height =
          list_data != nullptr && list_data->frame ? list_data->frame->size.height : 0;
      const double header = driver->supplements.header ? bound_height(list::CellKind::Header) : 0;
      const double footer = driver->supplements.footer ? bound_height(list::CellKind::Footer) : 0;
      // What the frame leaves over goes to the Empty cell. A frame 600 high with insets of 10 and
      // 10, a header of 50 and no footer leaves 530; content 200 high then gets 530, while content
      // 700 high keeps its 700.
      const double free_height =
          std::max(frame_height - insets.top - insets.bottom - header - footer, 0.0);
      height = std::max(measured(), free_height);
      break;
    }
  }
  // Measuring may not touch the state, but look the cell up again all the same.
  list::BoundCell& cell = list_states_.at(list).cells.at(key);
  const std::optional<double> previous = std::exchange(cell.height, height);
  // The first height is not reported, as there is nothing to compare it with. Later a change from
  // 44 to 44.2 stays silent and one from 44 to 44.5 is sent, but the stored height is replaced in
  // both cases.
  const bool changed = previous && std::abs(*previous - height) > kHeightTolerance;
  if (changed) {
    if (const NodeData* list_data = node_data(list);
        list_data != nullptr && list_data->has_view()) {
      namespace props = vesk_spec::props;
      const vesk_spec::View view = list_data->view;
      toolkit_->update(view, "vesk.list",
                       props::ListPatch(props::ListPatch::RowResized{key, height}), std::nullopt);
    }
  }
  layout::place_node(*this, host, vesk_geometry::Rect{{0, 0}, {width, height}}, true);
  // Cleared by hand, because cells with a fixed or an inset height get here without being measured
  // above.
  live(host).needs_measure = false;
  // The Empty cell's height depends on the header and footer, so it is laid out again when one of
  // them gets its first height or a clearly different one. The nested call ends there, since an
  // Empty cell does not enter this branch.
  if ((kind == list::CellKind::Header || kind == list::CellKind::Footer) &&
      (!previous || changed)) {
    for (const auto& [other_key, other] : list_states_.at(list).cells) {
      if (other.kind != list::CellKind::Empty || !other.bound) continue;
      const double empty_width = other.laid_out_width.value_or(width);
      // Copied, because other_key refers into the map that the nested layout works on. The break
      // then leaves the loop without using its iterator again.
      const list::CellKey empty_key = other_key;
      layout_list_cell_at(list, empty_key, empty_width);
      break;
    }
  }
}

// ---- Native outlines ----

std::shared_ptr<const tree_driver::TreeDriver> Tree::tree_driver(RNode outline) const {
  auto it = tree_states_.find(outline);
  return it != tree_states_.end() ? it->second.driver : nullptr;
}

// Picks the width in the same order as list_layout_cell, but from the state of the outline.
void Tree::tree_layout_cell(RNode outline, list::CellKey cell) {
  auto state = tree_states_.find(outline);
  if (state == tree_states_.end()) return;
  auto bound = state->second.cells.find(cell);
  if (bound == state->second.cells.end()) return;
  double width = 0;
  if (bound->second.given_width) {
    width = *bound->second.given_width;
  } else if (const NodeData* data = node_data(outline); data != nullptr && data->frame) {
    width = data->frame->size.width;
  } else {
    if (windows_.empty()) detail::fail_no_window();
    width = windows_.front().width;
  }
  layout_tree_cell_at(outline, cell, width);
}

// Takes the height given to the cell, then the driver's fixed row height, and measures only if
// neither is set. Unlike the list version it has no cell kinds to tell apart and sends no patch
// when the height changes; the height is just stored on the cell.
void Tree::layout_tree_cell_at(RNode outline, list::CellKey key, double width) {
  auto state_it = tree_states_.find(outline);
  if (state_it == tree_states_.end()) return;
  auto cell_it = state_it->second.cells.find(key);
  if (cell_it == state_it->second.cells.end()) return;
  const RNode host = cell_it->second.host;
  if (!cell_it->second.laid_out_width || *cell_it->second.laid_out_width != width) {
    invalidate_subtree(host);
    cell_it->second.laid_out_width = width;
  }
  const std::shared_ptr<const tree_driver::TreeDriver> driver = state_it->second.driver;
  double height = 0;
  if (cell_it->second.given_height) {
    height = *cell_it->second.given_height;
  } else if (driver->fixed_row_height) {
    height = *driver->fixed_row_height;
  } else {
    height = layout::measure_node(*this, host, layout::SizeProposal{width, std::nullopt}).height;
  }
  // Looked up afresh, so the iterator obtained before measuring is not relied on.
  tree_states_.at(outline).cells.at(key).height = height;
  layout::place_node(*this, host, vesk_geometry::Rect{{0, 0}, {width, height}}, true);
  live(host).needs_measure = false;
}

}  // namespace vesk_core::tree
