// The native list ("vesk.list") on GtkListView, its list-item rows ("vesk.list_item") and the
// native outline ("vesk.tree") on GtkTreeListModel: the row model, the row map kept while the
// list lags behind its source, held changes, heights, selection, menus, reordering and the
// viewport. Main thread only; the library's sources and its tests include this header.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vesk_geometry/geometry.hpp"
#include "vesk_spec/list_props.hpp"
#include "vesk_spec/list_scroll.hpp"
#include "vesk_spec/node_id.hpp"
#include "vesk_spec/record.hpp"
#include "vesk_spec/toolkit.hpp"

namespace vesk_toolkit_gtk::list {

using vesk_spec::props::RowDelta;

// ---- List items ----

// Makes `cell` the child of a GtkListItem and keeps it on the item, with a reference, until the
// item goes. GTK 4.8 takes the child off an item it tears down (as it does for every row of a
// list moved to another parent) before the factory hears of it; a factory's unbind and teardown
// find the cell through `cell_of_item` all the same.
void set_item_cell(GtkListItem* item, GtkWidget* cell);
// The item's cell: its child, or the cell it was set up with; null before its set-up.
GtkWidget* cell_of_item(GtkListItem* item);
// The cell kept on the item, taken off it with the reference it held (null when none).
GtkWidget* take_item_cell(GtkListItem* item);

// ---- Pure parts ----

// Where the rows a list shows stand in its source while the list lags behind: one identity per
// shown row, the source row each identity now occupies (none once removed), and the identity the
// next inserted row receives.
// The shown rows are held as runs of consecutive identities, so that an edit costs in proportion
// to the runs (about two per edit played) rather than to the rows.
struct SpliceRows {
  struct Run {
    std::uint64_t first = 0;
    std::uint64_t length = 0;
  };
  std::vector<Run> runs;
  std::uint64_t shown = 0;
  std::vector<std::optional<std::uint64_t>> entries;
  std::uint64_t next_id = 0;

  // `n` shown rows with the identities 0 … n-1 and no entries.
  static SpliceRows identity(std::uint64_t n);
  // The map of `n` shown rows after `edits`: rows keep the identities 0 … n-1 and map to where
  // their row now stands.
  static SpliceRows make(std::uint64_t n, std::span<const RowDelta> edits);
  // Plays one edit on the shown rows (edits out of range change nothing).
  void apply(const RowDelta& edit);
  // The source row of a shown row; none for a row past the map or removed from the source.
  std::optional<std::uint64_t> source_row(std::uint64_t shown_row) const;
  // The identity of every shown row, in order.
  std::vector<std::uint64_t> display() const;

 private:
  // Makes shown row `row` begin a run; the index of that run (runs.size() at the end).
  std::size_t split_at(std::uint64_t row);
  void insert_id(std::uint64_t row, std::uint64_t id);
  std::uint64_t remove_row(std::uint64_t row);

  // The first shown row of each run, rebuilt when a lookup follows an edit.
  mutable std::vector<std::uint64_t> starts_;
  mutable bool starts_current_ = false;
};

// The moves (from, to), applied in order, that turn `old_keys` into `new_keys`; none when no such
// list is found by walking the positions from the first.
std::optional<std::vector<std::pair<std::uint64_t, std::uint64_t>>> permutation_moves(
    std::span<const std::uint64_t> old_keys, std::span<const std::uint64_t> new_keys);

// A row number or key carried by a drag: an optional "+", then only decimal digits, within 64
// bits. None for anything else.
std::optional<std::uint64_t> parse_row_number(std::string_view text);

// The drag type of list rows ("<bundle identifier>.vesk.row").
std::string row_drag_type();
// The drag type of outline rows ("<bundle identifier>.vesk.tree.node").
std::string tree_drag_type();

// The cell of a collection row that `hit` lies in or on (a row's own widget counts): the nearest
// widget up from `hit`, or a child or grandchild of one, carrying the quark; null when none.
GtkWidget* cell_near(GtkWidget* hit, GQuark quark);

// ---- The GListModel of shown rows ----

// A list model of `n` rows whose items are plain objects, made on first request and kept until
// their row goes. The list changes it only through these calls, each one `items-changed`.
GListModel* row_model_new();
guint row_model_count(GListModel* model);
void row_model_reset(GListModel* model, guint count);
void row_model_append(GListModel* model, guint count);
void row_model_insert(GListModel* model, guint at);
void row_model_remove(GListModel* model, guint at);
void row_model_move(GListModel* model, guint from, guint to);
// The row's item when it was made already (no reference added), else null.
GObject* row_model_peek(GListModel* model, guint row);

// ---- The list ----

// Creates the list of a node: a GtkScrolledWindow (the node's native handle) holding the
// GtkListView.
GtkWidget* realize_list(vesk_spec::NodeId node, const vesk_spec::props::ListProps& props);
bool is_list(GtkWidget* handle);
GtkWidget* list_view_of(GtkWidget* handle);
void attach_list(GtkWidget* handle, const vesk_spec::ListSource& source);
void apply_list_patch(GtkWidget* handle, const vesk_spec::props::ListPatch& patch);
bool list_scroll(GtkWidget* handle, const vesk_spec::ListScrollRequest& request);
void focus_list(GtkWidget* handle, bool focused);
void forget_list(GtkWidget* handle);

// Whether the element tree can be entered now. A test may replace the answer.
bool tree_free();
void set_tree_probe(std::function<bool()> probe);

// What a list shows and did, for tests.
struct ListProbe {
  std::uint64_t shown_rows = 0;
  std::vector<std::uint64_t> shown_keys;
  std::vector<std::uint64_t> selected;
  double header_height = 0;
  double row_estimate = 0;
  std::vector<std::pair<std::uint64_t, double>> heights;  // by key
  std::uint64_t reloads = 0;
  std::uint64_t moves = 0;
  bool held = false;
  bool held_reload = false;
  std::size_t held_edits = 0;
  bool has_map = false;
  std::size_t pending = 0;
  // Rows of the source kept out of the row model until the list's first frame.
  std::uint64_t held_back = 0;
};
std::optional<ListProbe> probe(GtkWidget* handle);
// The cell widgets bound now, by shown row.
std::vector<std::pair<std::uint64_t, GtkWidget*>> bound_cells(GtkWidget* handle);
// The height a row is given (fixed, cached by key or the estimate of its kind).
double row_height(GtkWidget* handle, std::uint64_t row);
// Enters a row pass for the duration of `body`.
void in_row_pass(const std::function<void()>& body);

// Reordering: the text a drag of the row carries (none: the row cannot be dragged); the row
// above which the drop gap shows for a drag of `from` over the shown row `drop_row` (none:
// refused); and the drop itself.
std::optional<std::string> drag_payload(GtkWidget* handle, std::uint64_t row);
std::optional<std::uint64_t> drop_gap(GtkWidget* handle, std::string_view payload,
                                      std::int64_t drop_row);
bool accept_drop(GtkWidget* handle, std::string_view payload, std::int64_t drop_row);
// The shown row before which a drop at y (list view coordinates) goes.
std::int64_t drop_row_at(GtkWidget* handle, double y);
// The row menu of a secondary click at a point of `hit`: shows it and answers true, or answers
// false when the point is in no list row or the row has nothing to show.
bool row_menu(GtkWidget* hit, vesk_geometry::Point point);
// The menu a row would show: provider items then its swipe actions; none without either.
std::optional<GMenu*> row_menu_model(GtkWidget* handle, std::uint64_t row, GtkWidget** anchor,
                                     vesk_geometry::Point* at, GtkWidget* hit,
                                     vesk_geometry::Point point);
// Reports the visible rows now (as the viewport changes do).
void report_viewport(GtkWidget* handle);
// The reader starts (true) or ends a live scroll (a gesture or a kinetic glide): a scroll to a
// row asked for meanwhile does nothing, and a running programmatic scroll stops.
void note_live_scroll(GtkWidget* handle, bool live);

// ---- List-item rows ----

GtkWidget* make_list_item(const vesk_spec::props::ListItemProps& props);
bool is_list_item(GtkWidget* widget);
void update_list_item(GtkWidget* row, const vesk_spec::props::ListItemPatch& patch);
std::optional<vesk_spec::props::ListItemProps> list_item_props(GtkWidget* row);

// ---- The outline ----

GtkWidget* realize_tree(vesk_spec::NodeId node, const vesk_spec::props::TreeProps& props);
bool is_tree(GtkWidget* handle);
GtkWidget* tree_view_of(GtkWidget* handle);
void attach_tree(GtkWidget* handle, const vesk_spec::TreeSource& source);
void apply_tree_patch(GtkWidget* handle, const vesk_spec::props::TreePatch& patch);
void forget_tree(GtkWidget* handle);
// The item object of a key (made on first use, kept while the outline lives).
GObject* intern(GtkWidget* handle, std::uint64_t key);
std::optional<std::uint64_t> key_of_item(GObject* item);
// The keys of the rows the outline shows, in row order.
std::vector<std::uint64_t> tree_rows(GtkWidget* handle);
// How many cells the outline keeps as alive (every cell GTK made and has not torn down).
std::size_t tree_cells_kept(GtkWidget* handle);
GtkSelectionModel* tree_selection(GtkWidget* handle);
// A drop of the payload on a row: into it (`onto`) or before it; a row past the last drops at
// the end of the top level. None when refused.
struct TreeDrop {
  std::uint64_t item = 0;
  std::optional<std::uint64_t> parent;
  std::optional<std::uint64_t> index;
  bool operator==(const TreeDrop&) const = default;
};
std::optional<TreeDrop> tree_drop_proposal(GtkWidget* handle, std::string_view payload,
                                           std::uint64_t row, bool onto);
bool tree_drag_allowed(GtkWidget* handle);
bool tree_accept_drop(GtkWidget* handle, std::string_view payload, std::uint64_t row, bool onto);
// The outline's row menu for a secondary click at a point of `hit` (see `row_menu`).
bool tree_row_menu(GtkWidget* hit, vesk_geometry::Point point);

// ---- The toolkit's dispatch ----

// Creates a list, outline or list-item row; none for other kinds and for props of another type
// (the caller shows its placeholder).
std::optional<vesk_spec::View> realize_collection(std::string_view kind,
                                                  const vesk_spec::AnyRecord& props,
                                                  vesk_spec::NodeId node);
// Applies a patch of those kinds; false for other kinds.
bool update_collection(GtkWidget* widget, std::string_view kind, const vesk_spec::AnyRecord& patch);
void forget_collection(GtkWidget* widget);
bool focus_collection(GtkWidget* widget, bool focused);

}  // namespace vesk_toolkit_gtk::list
