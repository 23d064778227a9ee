// The element tree's side of native lists: installing a list's state and data source, preparing,
// storing, recycling, pinning and releasing the hosts of its cells, and the patches that reload,
// splice and select its rows. Cell layout and scrolling live with the layout pass.
#include "../tree/tree_internal.hpp"

#include <vesk_core/list/cell_layouts.hpp>
#include <vesk_core/list/section_map.hpp>
#include <vesk_core/list/source.hpp>
#include <vesk_core/tree/tree.hpp>

#include <vesk_spec/list_props.hpp>

#include <utility>

namespace vesk_core::list {

BuiltRow BuiltRow::empty() {
  // All empty rows share one rebind that does nothing, but each gets its own scope, because a
  // cell's scope is disposed along with the cell.
  static const Rebind kNothing =
      std::make_shared<const std::function<void(std::uint64_t)>>([](std::uint64_t) {});
  return BuiltRow{vesk_reactive::Scope::child(), kNothing};
}

}  // namespace vesk_core::list

namespace vesk_core::tree {

namespace props = vesk_spec::props;

// ---- Hosts ----

RNode Tree::make_cell_host(void* native, std::shared_ptr<layout::Layout> layout) {
  // The native view already exists and is adopted rather than created. The host gets a scope of
  // its own, separate from that of the content, and discard_cell disposes both.
  vesk_spec::View view = toolkit_->adopt(native);
  const RNode host = create_node(detail::kListCellKind, vesk_spec::AnyRecord{}, std::move(layout),
                                 {}, false, true, vesk_reactive::Scope::child());
  set_view(host, std::move(view));
  return host;
}

void Tree::discard_cell(RNode host, vesk_reactive::Scope content) {
  // The content goes first, while its host is still in the tree. If the host is already gone,
  // nothing else is left to do.
  content.dispose();
  if (const NodeData* data = node_data(host)) {
    // The scope is copied out because `data` must not be read once remove_subtree has removed the
    // node.
    const vesk_reactive::Scope host_scope = data->scope;
    remove_subtree(host);
    host_scope.dispose();
  }
}

void Tree::send_list_patch(RNode list, props::ListPatch patch) {
  const NodeData* data = node_data(list);
  // Patches to a list that is gone or has no native view are dropped, so callers need not check
  // for either.
  if (data == nullptr || !data->has_view()) return;
  const vesk_spec::View view = data->view;
  toolkit_->update(view, "vesk.list", patch, std::nullopt);
}

// ---- Installing ----

void Tree::install_list(RNode list, list::ListDriver driver) {
  if (node_data(list) == nullptr) return;
  auto shared = std::make_shared<const list::ListDriver>(std::move(driver));
  std::shared_ptr<list::SectionMap> sections;
  // The map is registered only for drivers that need one. Elsewhere in these methods, a null
  // `sections` means that display rows equal source rows.
  if (shared->needs_section_map()) sections = list::register_sections(list, shared);

  // The cells of an earlier state belong to the list it replaces: their content and hosts go.
  if (auto earlier = list_states_.find(list); earlier != list_states_.end()) {
    // The old state is moved out and erased before its cells are discarded, so code that runs
    // during disposal and looks up this list finds no half-emptied state.
    list::ListState replaced = std::move(earlier->second);
    list_states_.erase(earlier);
    for (auto& [key, cell] : replaced.cells) discard_cell(cell.host, cell.scope);
  }
  // The list starts out marked as showing its empty state, so check_list_empty does not scroll for
  // a list that has had no rows yet.
  list_states_.insert_or_assign(list, list::ListState{shared, {}, sections, true});

  // The source is attached last, when the new state is in place, so cells requested during the
  // attachment find their driver and sections.
  vesk_spec::ListSource source = list::make_source(list, shared, sections);
  const NodeData* data = node_data(list);
  if (data == nullptr || !data->has_view()) return;
  const vesk_spec::View view = data->view;
  toolkit_->attach_list(view, source);
}

// ---- Binding cells ----

list::CellStep Tree::list_prepare_cell(RNode list, list::CellKey key, void* native,
                                       list::CellKind kind, std::uint64_t token) {
  // A cell kept under this key can be reused only for a kind of the same class; otherwise it is
  // discarded and a new host is made below.
  if (auto state = list_states_.find(list); state != list_states_.end()) {
    auto cell = state->second.cells.find(key);
    if (cell != state->second.cells.end() && !list::same_kind_class(cell->second.kind, kind)) {
      list::BoundCell old = std::move(cell->second);
      state->second.cells.erase(cell);
      discard_cell(old.host, old.scope);
    }
  }
  // The state is looked up again because discard_cell disposes scopes, and what runs then may have
  // changed list_states_.
  if (auto state = list_states_.find(list); state != list_states_.end()) {
    if (auto cell = state->second.cells.find(key); cell != state->second.cells.end()) {
      list::BoundCell& bound = cell->second;
      bound.bound = true;
      bound.token = token;
      const RNode host = bound.host;
      // A step that carries a rebind tells the caller to point the existing content at the new
      // row. The step at the end has none: its host is new, and the caller has to build a row and
      // hand it to list_store_cell.
      list::CellStep step{host, bound.rebind};
      // Recycling cleared the ids of the host's subtree, so they are restored on reuse. A pinned
      // cell stays without them, as list_pin_cell took them away on purpose.
      if (!bound.pinned) restore_subtree_ids(host);
      return step;
    }
  }

  // Insets of the host: padding and a minimum height where the list has a native view, plus the
  // driver's leading and trailing insets.
  const NodeData* list_data = node_data(list);
  const bool native_list = list_data != nullptr && list_data->has_view();
  const double h = native_list ? 8 : 0;
  const double v = native_list ? 4 : 0;
  const double m = native_list ? 28 : 0;
  double leading = 0;
  double trailing = 0;
  if (auto state = list_states_.find(list); state != list_states_.end()) {
    leading = state->second.driver->supplements.insets.leading;
    trailing = state->second.driver->supplements.insets.trailing;
  }
  std::shared_ptr<layout::Layout> metrics;
  if (kind == list::CellKind::Item) {
    // With a native view and a driver inset of 10 on the leading side, an item gets 18 leading, 4
    // above and below, and a minimum height of 28.
    metrics = std::make_shared<layout::CellMetrics>(v, h + leading, v, h + trailing, m);
  } else if (kind == list::CellKind::SectionHeader) {
    // Section headers keep the horizontal padding but get no vertical padding or minimum height.
    metrics = std::make_shared<layout::CellMetrics>(0, h + leading, 0, h + trailing, 0);
  } else {
    // The remaining kinds get just the driver's insets.
    metrics = std::make_shared<layout::CellMetrics>(0, leading, 0, trailing, 0);
  }
  return list::CellStep{make_cell_host(native, std::move(metrics)), std::nullopt};
}

void Tree::list_store_cell(RNode list, list::CellKey key, RNode host, list::BuiltRow row,
                           list::CellKind kind, std::uint64_t token) {
  // The list may have been removed between preparing the cell and storing it.
  auto state = list_states_.find(list);
  if (state == list_states_.end()) {
    // Nothing will ever lay out, reuse or release this host: it goes with its content.
    row.rebind.reset();
    discard_cell(host, row.scope);
    return;
  }
  list::BoundCell cell;
  cell.host = host;
  cell.scope = row.scope;
  cell.rebind = std::move(row.rebind);
  cell.token = token;
  cell.kind = kind;
  // `cell` is passed as a copy, so it is still whole for the exchange below when the key is
  // already taken.
  auto [at, inserted] = state->second.cells.try_emplace(key, cell);
  if (inserted) return;
  // A key stored twice: the earlier binding is replaced and its content discarded.
  list::BoundCell earlier = std::exchange(at->second, std::move(cell));
  // The old host is discarded only if it is a different one; the same host now belongs to the new
  // binding and must stay.
  if (earlier.host != host) discard_cell(earlier.host, earlier.scope);
}

void Tree::list_layout_cell_width(RNode list, list::CellKey key, double width) {
  if (auto state = list_states_.find(list); state != list_states_.end()) {
    if (auto cell = state->second.cells.find(key); cell != state->second.cells.end()) {
      // The width is recorded before the layout call, so the cell already holds it while it is
      // being laid out.
      cell->second.given_width = width;
    }
  }
  layout_list_cell_at(list, key, width);
}

// Zero stands for an unknown list or key, a recycled cell and a cell not yet measured alike.
double Tree::list_cell_height(RNode list, list::CellKey key) const {
  auto state = list_states_.find(list);
  if (state == list_states_.end()) return 0;
  auto cell = state->second.cells.find(key);
  if (cell == state->second.cells.end() || !cell->second.bound) return 0;
  return cell->second.height.value_or(0);
}

// Recycled cells are included, unlike in list_live_cells. The keys are a snapshot, so the caller
// may release cells while going through them.
std::vector<list::CellKey> Tree::list_cell_keys(RNode list) const {
  std::vector<list::CellKey> keys;
  if (auto state = list_states_.find(list); state != list_states_.end()) {
    keys.reserve(state->second.cells.size());
    for (const auto& [key, cell] : state->second.cells) keys.push_back(key);
  }
  return keys;
}

std::vector<list::LiveCell> Tree::list_live_cells(RNode list) const {
  std::vector<list::LiveCell> live_cells;
  if (auto state = list_states_.find(list); state != list_states_.end()) {
    for (const auto& [key, cell] : state->second.cells) {
      if (cell.bound) live_cells.push_back(list::LiveCell{cell.rebind, key, cell.token, cell.kind});
    }
  }
  return live_cells;
}

void Tree::list_recycle_cell(RNode list, list::CellKey key) {
  auto state = list_states_.find(list);
  if (state == list_states_.end()) return;
  auto cell = state->second.cells.find(key);
  if (cell == state->second.cells.end()) return;
  // The cell stays in the map with its host and content, ready for list_prepare_cell to bind it
  // again under the same key. Its height is forgotten, since the next row may need another.
  cell->second.bound = false;
  cell->second.height.reset();
  clear_subtree_ids(cell->second.host);
}

void Tree::list_release_cell(RNode list, list::CellKey key) {
  auto state = list_states_.find(list);
  if (state == list_states_.end()) return;
  auto cell = state->second.cells.find(key);
  if (cell == state->second.cells.end()) return;
  // As in install_list, the entry leaves the map before disposal runs, so nothing can reach a cell
  // that is being torn down.
  list::BoundCell released = std::move(cell->second);
  state->second.cells.erase(cell);
  discard_cell(released.host, released.scope);
}

void Tree::list_pin_cell(RNode list, list::CellKey key) {
  auto state = list_states_.find(list);
  if (state == list_states_.end()) return;
  auto cell = state->second.cells.find(key);
  if (cell == state->second.cells.end()) return;
  // The flag outlasts recycling and rebinding: list_prepare_cell reads it and then leaves the ids
  // cleared.
  cell->second.pinned = true;
  clear_subtree_ids(cell->second.host);
}

// ---- Rows ----

void Tree::list_reload(RNode list) {
  auto state = list_states_.find(list);
  if (state == list_states_.end()) return;
  // The section map has to be stale before the patch goes out, or a view that asks for rows while
  // handling it would get the old arrangement.
  if (state->second.sections) state->second.sections->mark_stale();
  send_list_patch(list, props::ListPatch::Reload{});
  check_list_empty(list);
}

void Tree::check_list_empty(RNode list) {
  auto state = list_states_.find(list);
  if (state == list_states_.end()) return;
  const std::shared_ptr<const list::ListDriver> driver = state->second.driver;
  if (!driver->supplements.empty) {
    // A list without an empty supplement has no such state to track.
    state->second.showing_empty = false;
    return;
  }
  const std::shared_ptr<list::SectionMap> sections = state->second.sections;
  const std::uint64_t count = driver->row_count();
  // row_count calls into the driver, which may change the installed lists, so the iterator from
  // above is not used again.
  state = list_states_.find(list);
  if (state == list_states_.end()) return;
  // The list scrolls to its empty row only when the count drops to zero: going from 3 rows to 0
  // scrolls, a second check at 0 does not, and going back to 2 rows clears the flag for the next
  // time.
  const bool was_empty = std::exchange(state->second.showing_empty, count == 0);
  if (count != 0 || was_empty || !sections) return;
  if (auto row = sections->supplement_row(list::CellKind::Empty)) {
    list_scroll_display(list, 1, *row, 0, false);
  }
}

void Tree::list_splice(RNode list, std::vector<props::RowDelta> deltas) {
  auto state = list_states_.find(list);
  if (state == list_states_.end()) return;
  if (const std::shared_ptr<list::SectionMap> sections = state->second.sections) {
    const list::ListDriver& driver = *state->second.driver;
    // Deltas arrive in source rows. With sections, or an empty row that comes and goes, one fixed
    // shift cannot turn them into display rows, so the whole list is reloaded.
    if (driver.sections || driver.supplements.empty) {
      list_reload(list);
      return;
    }
    const std::size_t lead = sections->lead();
    // The rows ahead of the first item shift every delta: with a lead of 2, an insert at source
    // row 0 becomes an insert at display row 2.
    for (props::RowDelta& delta : deltas) delta = delta.offset(lead);
  }
  list_splice_rows(list, std::move(deltas));
}

void Tree::list_splice_rows(RNode list, std::vector<props::RowDelta> deltas) {
  auto state = list_states_.find(list);
  if (state == list_states_.end()) return;
  // The deltas are display rows here, already shifted. As in list_reload, the map is marked stale
  // before the view hears of the change.
  if (state->second.sections) state->second.sections->mark_stale();
  send_list_patch(list, props::ListPatch::Splice{std::move(deltas)});
  check_list_empty(list);
}

void Tree::list_set_selected(RNode list, std::vector<std::size_t> rows) {
  const NodeData* data = node_data(list);
  if (data == nullptr || !data->has_view()) return;
  std::shared_ptr<list::SectionMap> sections;
  if (auto state = list_states_.find(list); state != list_states_.end()) {
    sections = state->second.sections;
  }
  std::vector<std::uint64_t> shown;
  shown.reserve(rows.size());
  for (const std::size_t row : rows) {
    if (!sections) {
      shown.push_back(row);
    } else if (auto display = sections->display_of(row)) {
      // This is the reverse of translate_native_event: source rows become display rows, and a row
      // that is not shown is left out. The patch is sent even when no row remains.
      shown.push_back(*display);
    }
  }
  send_list_patch(list, props::ListPatch::Select{std::move(shown)});
}

void Tree::list_set_editing(RNode list, bool editing) {
  send_list_patch(list, props::ListPatch::Editing{editing});
}

}  // namespace vesk_core::tree
