// The native list: a GtkListView over the list's own row model inside a GtkScrolledWindow (the
// node's handle). Cells are container boxes made by a signal factory and filled by the attached
// source; heights are measured once per row key and applied as the cell's height request; row
// changes arrive as splices or reloads, held back while GTK or the list itself is inside a pass;
// selection, activation, focus, row menus and reordering by drag and drop are reported to the
// list's node.
#include <algorithm>
#include <cmath>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include <vesk_core/tree/access.hpp>
#include <vesk_core/tree/events.hpp>
#include <vesk_log/log.hpp>

#include "backend.hpp"
#include "drag_source_internal.hpp"
#include "first_frame_internal.hpp"
#include "input_internal.hpp"
#include "list_internal.hpp"
#include "list_keys_internal.hpp"
#include "list_recycle_internal.hpp"
#include "list_swipe_internal.hpp"
#include "menus_internal.hpp"
#include "panes_internal.hpp"
#include "scroll_internal.hpp"
#include "vesk_process/ffi_guard.hpp"
#include "vesk_spec/event.hpp"

namespace vesk_toolkit_gtk::list {

namespace props = vesk_spec::props;
using vesk_geometry::Point;
using vesk_spec::Event;

namespace {

constexpr const char* kTarget = "vesk_toolkit_gtk";

// Changes held back while the list could not take them: edits (or a reload) and a selection by
// key to make once they are applied.
struct HeldRows {
  bool reload = false;
  std::vector<RowDelta> edits;
  std::optional<std::vector<std::uint64_t>> selection;
};

struct ListData {
  vesk_spec::NodeId node;
  GtkWidget* scrolled = nullptr;           // the handle; owned by its view
  GtkWidget* view = nullptr;               // the GtkListView, a child of the handle
  GListModel* model = nullptr;             // owned
  GtkSelectionModel* selection = nullptr;  // owned

  std::optional<vesk_spec::ListSource> source;
  std::optional<SpliceRows> row_map;
  std::vector<std::uint64_t> shown_keys;
  double header_height = 28;
  double row_estimate = 44;
  double fixed_height = 44;
  std::unordered_map<std::uint64_t, double> row_heights;
  std::unordered_map<GtkWidget*, std::uint64_t> view_keys;
  std::unordered_set<GtkWidget*> pending_views;
  std::optional<HeldRows> held;
  // While a splice plays its edits on the row model, the cells GTK binds wait in `deferred` and
  // are filled once, at their final rows, when the splice is done.
  bool splicing = false;
  std::vector<GtkWidget*> deferred;

  // Cells bound now (cell → its list item) and how often each was bound.
  std::unordered_map<GtkWidget*, GtkListItem*> bound;
  std::unordered_map<GtkWidget*, std::uint64_t> generation;
  std::unordered_map<GtkWidget*, double> applied;

  bool selectable = true;
  bool multiple = false;
  bool quiet = false;
  bool heights_posted = false;
  bool sectioned = false;
  bool live_scrolling = false;
  bool user_scrolling = false;
  bool wheel_scrolling = false;
  bool held_posted = false;
  bool fill_posted = false;  // a realisation pass is posted for cells bound while the tree was busy
  bool busy = false;
  bool automatic_heights = true;
  bool floating_headers = false;
  bool double_click = false;

  // Reordering: the drag under way from this list and the text it carries; the row widget
  // showing the drop gap.
  GdkDrag* drag = nullptr;
  std::string drag_text;
  GtkWidget* gap_widget = nullptr;

  std::uint64_t reloads = 0;
  std::uint64_t moves = 0;

  // A viewport report waiting for the end of the frame.
  GdkFrameClock* viewport_clock = nullptr;
  gulong viewport_handler = 0;

  // A list not laid out yet fills only the rows of its first screen before its first frame; the
  // other bound cells wait in `pending_views` until that frame is drawn (or a short while has
  // passed without one). This happens once per list.
  GdkFrameClock* first_fill_clock = nullptr;
  gulong first_fill_handler = 0;
  bool first_fill_done = false;
  // Rows of the source not in the row model yet: a list taking its rows before it is on screen
  // keeps those below the tallest first screen it can have out of the model until that screen
  // is drawn (see reset_model).
  std::uint64_t held_back = 0;

  ~ListData() {
    // At the program's exit the frame clock may have dropped its handlers before this table's
    // thread-local destructor runs; disconnecting one again only draws a GLib warning.
    if (viewport_clock != nullptr) {
      if (g_signal_handler_is_connected(viewport_clock, viewport_handler)) {
        g_signal_handler_disconnect(viewport_clock, viewport_handler);
      }
      g_object_unref(viewport_clock);
    }
    if (first_fill_clock != nullptr) {
      if (g_signal_handler_is_connected(first_fill_clock, first_fill_handler)) {
        g_signal_handler_disconnect(first_fill_clock, first_fill_handler);
      }
      g_object_unref(first_fill_clock);
    }
    if (selection != nullptr) g_object_unref(selection);
    if (model != nullptr) g_object_unref(model);
  }
};

using Link = std::weak_ptr<ListData>;

std::unordered_map<GtkWidget*, std::shared_ptr<ListData>>& lists() {
  thread_local std::unordered_map<GtkWidget*, std::shared_ptr<ListData>> table;
  return table;
}

std::shared_ptr<ListData> data_of(GtkWidget* handle) {
  auto& table = lists();
  const auto found = table.find(handle);
  return found == table.end() ? nullptr : found->second;
}

// The row pass shared by every list of the thread.
std::uint32_t& row_pass() {
  thread_local std::uint32_t counter = 0;
  return counter;
}

bool pass_active() {
  return row_pass() > 0;
}

struct RowPass {
  RowPass() { ++row_pass(); }
  ~RowPass() {
    if (row_pass() > 0) --row_pass();
  }
  RowPass(const RowPass&) = delete;
  RowPass& operator=(const RowPass&) = delete;
};

std::function<bool()>& tree_probe() {
  thread_local std::function<bool()> probe;
  return probe;
}

GQuark item_quark() {
  static const GQuark quark = g_quark_from_static_string("vesk-list-item");
  return quark;
}

GQuark cell_link_quark() {
  static const GQuark quark = g_quark_from_static_string("vesk-list-cell");
  return quark;
}

// Connects a handler whose data is a weak link to the list, freed with the handler.
template <typename Handler>
void connect(gpointer instance, const char* signal, Handler handler,
             const std::shared_ptr<ListData>& data) {
  g_signal_connect_data(
      instance, signal, G_CALLBACK(handler), new Link(data),
      [](gpointer link, GClosure*) { delete static_cast<Link*>(link); },
      static_cast<GConnectFlags>(0));
}

std::shared_ptr<ListData> lock(gpointer link) {
  return static_cast<Link*>(link)->lock();
}

std::uint64_t shown_count(const ListData& data) {
  return row_model_count(data.model);
}

std::uint64_t source_count(const ListData& data) {
  return data.source && data.source->row_count ? data.source->row_count() : 0;
}

// ---- Rows ----

std::optional<std::uint64_t> source_row(const ListData& data, std::int64_t row) {
  if (row < 0) return std::nullopt;
  const auto r = static_cast<std::uint64_t>(row);
  if (data.row_map) return data.row_map->source_row(r);
  return r;
}

bool row_is_header(const ListData& data, std::int64_t row) {
  if (!data.source || !data.source->is_header) return false;
  const auto mapped = source_row(data, row);
  return mapped && data.source->is_header(*mapped);
}

bool row_is_supplement(const ListData& data, std::int64_t row) {
  if (!data.source || !data.source->is_supplement) return false;
  const auto mapped = source_row(data, row);
  if (!mapped) return false;
  if (data.source->is_header && data.source->is_header(*mapped)) return false;
  return data.source->is_supplement(*mapped);
}

std::vector<std::uint64_t> source_keys(const ListData& data) {
  std::vector<std::uint64_t> keys;
  if (!data.source || !data.source->row_key) return keys;
  const vesk_spec::ListSource source = *data.source;
  if (source.row_keys) return source.row_keys();
  const std::uint64_t count = source.row_count ? source.row_count() : 0;
  keys.reserve(count);
  for (std::uint64_t row = 0; row < count; ++row) keys.push_back(source.row_key(row));
  return keys;
}

std::int64_t position_of(GtkWidget* cell) {
  auto* item = static_cast<GtkListItem*>(g_object_get_qdata(G_OBJECT(cell), item_quark()));
  if (item == nullptr) return -1;
  const guint position = gtk_list_item_get_position(item);
  return position == GTK_INVALID_LIST_POSITION ? -1 : static_cast<std::int64_t>(position);
}

// ---- Heights ----

double height_for(const ListData& data, std::int64_t row) {
  const bool header = row_is_header(data, row);
  const bool supplement = !header && row_is_supplement(data, row);
  if (!header && !supplement && !data.automatic_heights) return data.fixed_height;
  if (const auto mapped = source_row(data, row);
      mapped && data.source && *mapped < source_count(data)) {
    const auto cached = data.row_heights.find(data.source->row_key(*mapped));
    if (cached != data.row_heights.end()) return cached->second;
  }
  if (header) return data.header_height;
  if (supplement && !data.automatic_heights) return data.fixed_height;
  return data.row_estimate;
}

void apply_height(ListData& data, GtkWidget* cell, double height) {
  data.applied[cell] = height;
  gtk_widget_set_size_request(cell, -1, static_cast<int>(std::ceil(std::max(height, 0.0))));
}

double applied_height(const ListData& data, GtkWidget* cell) {
  const auto found = data.applied.find(cell);
  return found == data.applied.end() ? 0 : found->second;
}

void post_row_heights(const std::shared_ptr<ListData>& data);

// The cell's content laid out at the list's width, and its height (0: not measurable now).
double measure_cell(const ListData& data, const vesk_spec::ListSource& source, GtkWidget* cell) {
  const int width = data.view != nullptr ? gtk_widget_get_width(data.view) : 0;
  if (width > 0 && source.layout) source.layout(cell, width);
  return source.height ? source.height(cell) : 0;
}

void note_row_height(const std::shared_ptr<ListData>& data, const vesk_spec::ListSource& source,
                     std::int64_t row, GtkWidget* cell) {
  const bool header = row_is_header(*data, row);
  const bool supplement = !header && row_is_supplement(*data, row);
  if (!header && !supplement && !data->automatic_heights) return;
  const double height = measure_cell(*data, source, cell);
  if (row < 0) return;
  const auto mapped = source_row(*data, row);
  if (!mapped || !(height > 0)) return;
  const std::uint64_t key = source.row_key(*mapped);
  data->view_keys[cell] = key;
  data->row_heights[key] = height;
  if (header) {
    data->header_height = height;
  } else if (!supplement) {
    data->row_estimate = height;
  }
  if (std::abs(applied_height(*data, cell) - height) > 0.5) post_row_heights(data);
}

void report_viewport_of(const std::shared_ptr<ListData>& data);
void post_viewport(const std::shared_ptr<ListData>& data);
void on_value_changed(GtkAdjustment*, gpointer link);
void install_scroll_watch(const std::shared_ptr<ListData>& data);

void apply_held(const std::shared_ptr<ListData>& data);

void apply_row_heights(const std::shared_ptr<ListData>& data) {
  apply_held(data);
  if (!data->source) return;
  bool changed = false;
  // GTK binds the visible rows and a few around them: exactly the rows worth correcting.
  const std::vector<std::pair<GtkWidget*, GtkListItem*>> cells(data->bound.begin(),
                                                               data->bound.end());
  for (const auto& [cell, item] : cells) {
    const std::int64_t row = position_of(cell);
    if (row < 0) continue;
    const auto mapped = source_row(*data, row);
    if (!mapped || *mapped >= source_count(*data)) continue;
    const auto cached = data->row_heights.find(data->source->row_key(*mapped));
    if (cached == data->row_heights.end()) continue;
    if (std::abs(cached->second - applied_height(*data, cell)) > 0.5) {
      apply_height(*data, cell, cached->second);
      changed = true;
    }
  }
  if (changed) post_viewport(data);
}

void post_row_heights(const std::shared_ptr<ListData>& data) {
  if (data->heights_posted) return;
  data->heights_posted = true;
  post_job([link = Link(data)] {
    const auto data = link.lock();
    if (!data) return;
    data->heights_posted = false;
    vesk_process::ffi_guard::contain([&] { apply_row_heights(data); });
  });
}

void row_resized(const std::shared_ptr<ListData>& data, GtkWidget* cell, double height) {
  const auto found = data->view_keys.find(cell);
  if (found == data->view_keys.end()) return;
  data->row_heights[found->second] = height;
  post_row_heights(data);
}

// ---- Cells ----

void post_realize_visible_rows(const std::shared_ptr<ListData>& data);

// Binds the row's content into the cell: at once when the element tree is free (the cell is
// then measured), else the cell waits for a realisation pass. GTK binds rows whenever it lays the
// list out anew, also while the element tree is busy with a change of its own (the list's page
// moved to another column, say): a cell GTK bound then gets a pass of its own, as a cell left
// waiting with no pass to come stays empty until the list is scrolled. The pass itself
// (`from_pass`) posts none.
void bind_row(const std::shared_ptr<ListData>& data, GtkWidget* cell, std::int64_t row,
              bool from_pass = false) {
  if (!data->source) return;
  const vesk_spec::ListSource source = *data->source;
  const auto mapped = source_row(*data, row);
  if (!mapped) return;
  const bool free = tree_free();
  if (source.bind) source.bind(*mapped, cell);
  if (free) {
    data->pending_views.erase(cell);
    note_row_height(data, source, row, cell);
  } else {
    data->pending_views.insert(cell);
    if (!from_pass && !data->fill_posted) {
      data->fill_posted = true;
      post_realize_visible_rows(data);
    }
  }
}

void dress_row(ListData& data, GtkListItem* item, GtkWidget* cell, std::int64_t row) {
  const bool header = row_is_header(data, row);
  const bool plain = !header && !row_is_supplement(data, row);
  gtk_list_item_set_selectable(item, plain && data.selectable);
  gtk_list_item_set_activatable(item, plain);
  apply_height(data, cell, height_for(data, row));
  if (GtkWidget* row_widget = gtk_widget_get_parent(cell)) {
    if (header) {
      gtk_widget_add_css_class(row_widget, "vesk-header");
    } else {
      gtk_widget_remove_css_class(row_widget, "vesk-header");
    }
  }
}

void on_setup(GtkSignalListItemFactory*, GtkListItem* item, gpointer link);
void fill_after_first_frame(const std::shared_ptr<ListData>& data);

void on_bind(GtkSignalListItemFactory*, GtkListItem* item, gpointer link) {
  vesk_process::ffi_guard::contain([&] {
    const auto data = lock(link);
    if (!data) return;
    RowPass pass;
    GtkWidget* cell = gtk_list_item_get_child(item);
    if (cell == nullptr) return;
    data->bound[cell] = item;
    ++data->generation[cell];
    if (data->splicing) {
      data->deferred.push_back(cell);
      return;
    }
    const std::int64_t row = position_of(cell);
    dress_row(*data, item, cell, row);
    bind_row(data, cell, row);
    first_frame::row_bound(cell);
    // A list holding rows back that comes on screen later than its window (on a page shown
    // afterwards) takes them after the first frame it is drawn in.
    if (data->held_back > 0 && data->first_fill_clock == nullptr &&
        gtk_widget_get_frame_clock(data->view) != nullptr) {
      fill_after_first_frame(data);
    }
  });
}

// Binds the cells GTK bound during a splice, each once and at the row it now stands at.
void bind_deferred(const std::shared_ptr<ListData>& data) {
  const std::vector<GtkWidget*> deferred = std::move(data->deferred);
  data->deferred.clear();
  // From the top row down, each cell once.
  std::vector<std::pair<std::int64_t, GtkWidget*>> cells;
  for (GtkWidget* cell : deferred) {
    if (data->bound.contains(cell)) cells.emplace_back(position_of(cell), cell);
  }
  std::sort(cells.begin(), cells.end());
  cells.erase(std::unique(cells.begin(), cells.end()), cells.end());
  RowPass pass;
  for (const auto& [row, cell] : cells) {
    const auto found = data->bound.find(cell);
    if (found == data->bound.end()) continue;
    dress_row(*data, found->second, cell, row);
    bind_row(data, cell, row);
    first_frame::row_bound(cell);
  }
}

void on_unbind(GtkSignalListItemFactory*, GtkListItem* item, gpointer link) {
  vesk_process::ffi_guard::contain([&] {
    const auto data = lock(link);
    if (!data) return;
    GtkWidget* cell = cell_of_item(item);
    if (cell == nullptr) return;
    // Swipe actions shown on the cell belong to the row it leaves.
    hide_swipe_actions_on(data->view, cell);
    data->bound.erase(cell);
    recycle_later(data, cell);
  });
}

void on_teardown(GtkSignalListItemFactory*, GtkListItem* item, gpointer link) {
  vesk_process::ffi_guard::contain([&] {
    const auto data = lock(link);
    // The cell's own reference from here on (the item may go first).
    GtkWidget* cell = take_item_cell(item);
    if (cell == nullptr) return;
    // The cell no longer stands at any row of the list.
    g_object_set_qdata(G_OBJECT(cell), item_quark(), nullptr);
    if (!data) {
      g_object_unref(cell);
      return;
    }
    data->bound.erase(cell);
    data->generation.erase(cell);
    data->applied.erase(cell);
    data->view_keys.erase(cell);
    data->pending_views.erase(cell);
    if (!data->source || !data->source->release) {
      g_object_unref(cell);
      return;
    }
    // The cell's content goes with it; the cell stays alive until that has run.
    const vesk_spec::ListSource source = *data->source;
    post_job([source, cell] {
      vesk_process::ffi_guard::contain([&] { source.release(cell); });
      post_job([cell] { g_object_unref(cell); });
    });
  });
}

// The height the first screen counts a row in whose height is not known yet: rows this low reach
// at least as far as the real rows do. An item row is never lower than its cell's least height
// (28); supplementary rows and content that takes the whole cell may be, and the spare rows
// cover those.
constexpr double kFirstScreenRowHeight = 28;
// Rows a list held back to its first screen takes beyond the rows that screen can show: the
// supplementary rows, which may be lower, and the rows GTK keeps past the visible ones.
constexpr std::uint64_t kFirstScreenSpareRows = 8;
// How long the rows left for after the first frame wait when no frame comes (a window that does
// not draw), in milliseconds.
constexpr std::uint32_t kFirstFillFallbackMs = 1000;

// The height from the list's top that a list not laid out yet shows on its first screen (at
// most its window's); none when every bound row is to be filled now: the list was laid out or
// has filled the rows it held back already, is scrolled, has no frame clock, or no height is
// known for it.
std::optional<double> first_screen_height(const ListData& data) {
  if (data.first_fill_done) return std::nullopt;
  if (gtk_widget_get_height(data.view) > 0 || gtk_widget_get_frame_clock(data.view) == nullptr) {
    return std::nullopt;
  }
  GtkAdjustment* adjustment = gtk_scrollable_get_vadjustment(GTK_SCROLLABLE(data.view));
  if (adjustment != nullptr && gtk_adjustment_get_value(adjustment) > 0) return std::nullopt;
  int height = gtk_widget_get_height(data.scrolled);
  if (height > 0) return static_cast<double>(height);
  // Placed by the element tree's layout but not allocated by GTK yet: the frame it was placed in
  // is what it shows, often well below its window's height.
  std::optional<double> placed;
  if (const auto frame = child_frame(data.scrolled); frame && frame->size.height >= 1) {
    placed = frame->size.height;
  }
  GtkRoot* root = gtk_widget_get_root(data.view);
  if (root != nullptr) height = gtk_widget_get_height(GTK_WIDGET(root));
  if (height <= 0 && root != nullptr && GTK_IS_WINDOW(root)) {
    int width = 0;
    gtk_window_get_default_size(GTK_WINDOW(root), &width, &height);
  }
  if (height <= 0) return placed;
  return placed ? std::min(*placed, static_cast<double>(height)) : static_cast<double>(height);
}

// The height a row is counted in on the first screen: the lower of what it measured and what its
// cell was given (the first frame may show it at either; GTK makes a row no lower than its
// cell's request); the low guess when neither is known.
double first_screen_row_height(const ListData& data, GtkWidget* cell) {
  double height = applied_height(data, cell);
  if (const auto key = data.view_keys.find(cell); key != data.view_keys.end()) {
    if (const auto measured = data.row_heights.find(key->second);
        measured != data.row_heights.end() && measured->second > 0) {
      height = height > 0 ? std::min(height, measured->second) : measured->second;
    }
  }
  return height > 0 ? height : kFirstScreenRowHeight;
}

void post_show_held_back(const std::shared_ptr<ListData>& data);

// Fills the rows left for after the first frame, once, and brings in the rows held back for it.
void end_first_fill(const std::shared_ptr<ListData>& data) {
  GdkFrameClock* clock = std::exchange(data->first_fill_clock, nullptr);
  if (clock == nullptr) return;
  data->first_fill_done = true;
  g_signal_handler_disconnect(clock, data->first_fill_handler);
  data->first_fill_handler = 0;
  g_object_unref(clock);
  // Not inside the frame's own handlers: GTK makes items for the new rows at once.
  if (data->held_back > 0) post_show_held_back(data);
  post_realize_visible_rows(data);
}

// Fills the rows waiting in `pending_views` after the next frame the list's window draws, or
// after a short while when none is drawn.
void fill_after_first_frame(const std::shared_ptr<ListData>& data) {
  if (data->first_fill_clock != nullptr) return;
  GdkFrameClock* clock = gtk_widget_get_frame_clock(data->view);
  if (clock == nullptr) {
    // No frame to wait for: rows held back for one join after the short while.
    if (data->held_back > 0) {
      post_job_delayed(kFirstFillFallbackMs, [link = Link(data)] {
        if (const auto data = link.lock()) post_show_held_back(data);
      });
    }
    return;
  }
  data->first_fill_clock = GDK_FRAME_CLOCK(g_object_ref(clock));
  data->first_fill_handler = g_signal_connect_data(
      clock, "after-paint", G_CALLBACK(+[](GdkFrameClock*, gpointer link) {
        vesk_process::ffi_guard::contain([&] {
          if (const auto data = lock(link)) end_first_fill(data);
        });
      }),
      new Link(data), [](gpointer link, GClosure*) { delete static_cast<Link*>(link); },
      static_cast<GConnectFlags>(0));
  post_job_delayed(kFirstFillFallbackMs, [link = Link(data)] {
    vesk_process::ffi_guard::contain([&] {
      if (const auto data = link.lock()) end_first_fill(data);
    });
  });
}

void post_realize_visible_rows(const std::shared_ptr<ListData>& data) {
  // Cells GTK bound while the framework laid out for a size the frame reports are filled before
  // that frame is painted, or it would show their rows empty.
  post_before_paint([link = Link(data)] {
    if (const auto data = link.lock()) {
      data->fill_posted = false;
      vesk_process::ffi_guard::contain([&] {
        apply_held(data);
        {
          RowPass pass;
          const std::vector<GtkWidget*> cells = [&] {
            std::vector<GtkWidget*> out;
            for (const auto& [cell, item] : data->bound) out.push_back(cell);
            return out;
          }();
          // Before the list's first frame, rows below its first screen wait for that frame. Rows
          // are filled from the top down, each counted at the height it has once filled, so the
          // first screen ends where the rows filled so far reach the bottom of what it shows.
          const std::optional<double> first_screen = first_screen_height(*data);
          std::vector<std::pair<std::int64_t, GtkWidget*>> ordered;
          ordered.reserve(cells.size());
          for (GtkWidget* cell : cells) ordered.emplace_back(position_of(cell), cell);
          std::sort(ordered.begin(), ordered.end());
          bool left_for_later = false;
          double reached = 0;
          std::int64_t next_row = 0;
          for (const auto& [row, cell] : ordered) {
            if (!data->bound.contains(cell)) continue;
            if (first_screen && row > next_row) {
              // Rows GTK did not bind above this one count as low as a row can.
              reached += static_cast<double>(row - next_row) * kFirstScreenRowHeight;
            }
            if (row >= 0) next_row = row + 1;
            const bool below = first_screen && row >= 0 && reached >= *first_screen;
            const bool pending = data->pending_views.erase(cell) > 0;
            if (!pending && gtk_widget_get_first_child(cell) != nullptr) {
              if (first_screen && row >= 0) reached += first_screen_row_height(*data, cell);
              continue;
            }
            if (below) {
              data->pending_views.insert(cell);
              left_for_later = true;
              continue;
            }
            bind_row(data, cell, row, true);
            if (first_screen && row >= 0) {
              // The cell takes the height it measured now rather than with the others after
              // this pass, so the first frame shows it at that height.
              if (const auto key = data->view_keys.find(cell); key != data->view_keys.end()) {
                if (const auto measured = data->row_heights.find(key->second);
                    measured != data->row_heights.end() && measured->second > 0) {
                  apply_height(*data, cell, measured->second);
                }
              }
              reached += first_screen_row_height(*data, cell);
            }
          }
          if (left_for_later || data->held_back > 0) fill_after_first_frame(data);
        }
        post_viewport(data);
      });
    }
    vesk_process::ffi_guard::contain([] {
      if (vesk_core::tree::has_tree()) vesk_core::tree::pump_events();
    });
  });
}

// ---- Selection ----

std::vector<std::uint64_t> selected_rows(const ListData& data) {
  std::vector<std::uint64_t> rows;
  GtkBitset* set = gtk_selection_model_get_selection(data.selection);
  GtkBitsetIter iter;
  guint value = 0;
  for (bool more = gtk_bitset_iter_init_first(&iter, set, &value); more;
       more = gtk_bitset_iter_next(&iter, &value)) {
    rows.push_back(value);
  }
  gtk_bitset_unref(set);
  return rows;
}

std::vector<std::uint64_t> selected_keys(const ListData& data) {
  std::vector<std::uint64_t> keys;
  for (const std::uint64_t row : selected_rows(data)) {
    if (row < data.shown_keys.size()) keys.push_back(data.shown_keys[row]);
  }
  return keys;
}

// Selects exactly these shown rows (rows past the list ignored), reporting nothing.
void select_rows(ListData& data, std::span<const std::uint64_t> rows) {
  const bool was_quiet = std::exchange(data.quiet, true);
  const std::uint64_t count = shown_count(data);
  if (GTK_IS_SINGLE_SELECTION(data.selection)) {
    // A single selection ignores unselect_all (GTK 4.8): it is given its row (the last one
    // asked for), or no row.
    guint position = GTK_INVALID_LIST_POSITION;
    for (const std::uint64_t row : rows) {
      if (row < count) position = static_cast<guint>(row);
    }
    gtk_single_selection_set_selected(GTK_SINGLE_SELECTION(data.selection), position);
    data.quiet = was_quiet;
    return;
  }
  gtk_selection_model_unselect_all(data.selection);
  bool first = true;
  for (const std::uint64_t row : rows) {
    if (row >= count) continue;
    gtk_selection_model_select_item(data.selection, static_cast<guint>(row),
                                    first || !data.multiple);
    first = false;
  }
  data.quiet = was_quiet;
}

void select_keys(ListData& data, std::span<const std::uint64_t> keys) {
  if (keys.empty() && selected_rows(data).empty()) return;
  std::unordered_set<std::uint64_t> wanted(keys.begin(), keys.end());
  std::vector<std::uint64_t> rows;
  for (std::uint64_t row = 0; row < data.shown_keys.size(); ++row) {
    if (wanted.contains(data.shown_keys[row])) rows.push_back(row);
  }
  select_rows(data, rows);
}

void on_selection_changed(GtkSelectionModel*, guint, guint, gpointer link) {
  vesk_process::ffi_guard::contain([&] {
    const auto data = lock(link);
    if (!data || data->quiet || !data->selectable) return;
    const std::vector<std::uint64_t> rows = selected_rows(*data);
    if (data->multiple) {
      emit(data->node, Event(Event::SelectionChanged{rows}));
    } else if (rows.empty()) {
      emit(data->node, Event(Event::SelectionChanged{}));
    } else {
      emit(data->node, Event(Event::Selected{rows.front()}));
    }
  });
}

// ---- Row changes ----

void map_held(ListData& data) {
  if (data.held && !data.held->reload) {
    // Rows held back for the first frame follow the shown ones in the numbering the edits
    // start from.
    data.row_map = SpliceRows::make(shown_count(data) + data.held_back, data.held->edits);
  } else {
    data.row_map.reset();
  }
}

// Restores the visible origin after a reload.
double scroll_origin(const ListData& data) {
  GtkAdjustment* adjustment = gtk_scrollable_get_vadjustment(GTK_SCROLLABLE(data.view));
  return adjustment != nullptr ? gtk_adjustment_get_value(adjustment) : 0;
}

void restore_origin(const ListData& data, double origin) {
  GtkAdjustment* adjustment = gtk_scrollable_get_vadjustment(GTK_SCROLLABLE(data.view));
  if (adjustment == nullptr) return;
  if (gtk_adjustment_get_value(adjustment) != origin) {
    gtk_adjustment_set_value(adjustment, origin);
  } else {
    // The list forgot where it stood with its rows: it finds its place again from the origin.
    g_signal_emit_by_name(adjustment, "value-changed");
  }
}

// How many rows the first frame of a list not on screen yet can show at most, counting rows as
// low as a row can be: the height of its window, or of the tallest monitor when that is more (the
// window may open larger than it is now), over the lowest row. None when the list is in no
// window or has section headers (whose height is not bounded).
std::optional<std::uint64_t> first_screen_rows(const ListData& data) {
  if (data.source && data.source->is_header) return std::nullopt;
  GtkRoot* root = gtk_widget_get_root(data.view);
  if (root == nullptr || !GTK_IS_WINDOW(root)) return std::nullopt;
  double lowest = kFirstScreenRowHeight;
  if (!data.automatic_heights) lowest = std::min(lowest, data.fixed_height);
  if (!(lowest >= 1)) return std::nullopt;
  int width = 0;
  int height = 0;
  gtk_window_get_default_size(GTK_WINDOW(root), &width, &height);
  height = std::max(height, gtk_widget_get_height(GTK_WIDGET(root)));
  GListModel* monitors = gdk_display_get_monitors(gtk_widget_get_display(GTK_WIDGET(root)));
  const guint monitor_count = g_list_model_get_n_items(monitors);
  for (guint at = 0; at < monitor_count; ++at) {
    auto* monitor = static_cast<GdkMonitor*>(g_list_model_get_item(monitors, at));
    if (monitor == nullptr) continue;
    GdkRectangle geometry{};
    gdk_monitor_get_geometry(monitor, &geometry);
    height = std::max(height, geometry.height);
    g_object_unref(monitor);
  }
  if (height <= 0) return std::nullopt;
  return static_cast<std::uint64_t>(std::ceil(height / lowest)) + kFirstScreenSpareRows;
}

// Puts the rows held back for the first frame into the row model, after the rows shown; not
// while GTK or the list is inside a pass (they stay held back then).
void show_held_back(ListData& data) {
  if (data.held_back == 0 || pass_active() || data.busy) return;
  const std::uint64_t rows = std::exchange(data.held_back, 0);
  row_model_append(data.model, static_cast<guint>(rows));
}

void post_show_held_back(const std::shared_ptr<ListData>& data) {
  post_job([link = Link(data)] {
    const auto data = link.lock();
    if (!data || data->held_back == 0) return;
    if (pass_active() || data->busy) {
      post_show_held_back(data);
      return;
    }
    vesk_process::ffi_guard::contain([&] {
      show_held_back(*data);
      post_realize_visible_rows(data);
    });
  });
}

// `may_hold_back`: false when the caller goes on to select rows by key, which may stand below
// the first screen.
void reset_model(ListData& data, std::uint64_t count, bool may_hold_back = true) {
  ++data.reloads;
  data.held_back = 0;
  // When rows go from a model its GtkListView holds, GTK looks up every row added in their place
  // (it looks for the row widgets it could keep), making an item for each of them, shown or not:
  // 10,000 rows cost 10,000 items. Fresh rows never match a widget, so a list not on screen yet,
  // with nothing scrolled, takes its new rows while its view holds no model; taking the model
  // back, the view makes items only for the rows it shows, and stands at the top as it did.
  const bool unseen = count > 0 && data.view != nullptr && GTK_IS_LIST_VIEW(data.view) &&
                      !gtk_widget_get_mapped(data.view) && scroll_origin(data) == 0;
  if (!unseen) {
    row_model_reset(data.model, static_cast<guint>(count));
    return;
  }
  // GTK then still makes an item for each of some 200 rows from the top, whatever the list
  // shows. Before its first frame a list takes only the rows that frame can show; the others
  // join once it is drawn (or as soon as a change or a scroll needs every row).
  std::uint64_t shown = count;
  if (may_hold_back && !data.first_fill_done) {
    if (const auto first_screen = first_screen_rows(data)) {
      shown = std::min(count, *first_screen);
    }
  }
  gtk_list_view_set_model(GTK_LIST_VIEW(data.view), nullptr);
  row_model_reset(data.model, static_cast<guint>(shown));
  gtk_list_view_set_model(GTK_LIST_VIEW(data.view), data.selection);
  data.held_back = count - shown;
}

// A move of one shown row; GTK's remove and add loses its selection, which is given back.
void move_row(ListData& data, std::uint64_t from, std::uint64_t to) {
  const bool was_quiet = std::exchange(data.quiet, true);
  const bool selected = gtk_selection_model_is_selected(data.selection, static_cast<guint>(from));
  row_model_move(data.model, static_cast<guint>(from), static_cast<guint>(to));
  if (selected) {
    gtk_selection_model_select_item(data.selection, static_cast<guint>(to), !data.multiple);
  }
  ++data.moves;
  data.quiet = was_quiet;
}

bool row_on_screen(const ListData& data, std::uint64_t row) {
  const int height = gtk_widget_get_height(data.view);
  for (const auto& [cell, item] : data.bound) {
    if (position_of(cell) != static_cast<std::int64_t>(row)) continue;
    GtkWidget* row_widget = gtk_widget_get_parent(cell);
    graphene_rect_t bounds;
    if (row_widget == nullptr || !gtk_widget_get_mapped(row_widget) ||
        !gtk_widget_compute_bounds(row_widget, data.view, &bounds)) {
      return false;
    }
    return bounds.origin.y + bounds.size.height > 0 && bounds.origin.y < height;
  }
  return false;
}

void reload_rows(const std::shared_ptr<ListData>& data) {
  const std::vector<std::uint64_t> noted = selected_keys(*data);
  const bool was_quiet = std::exchange(data->quiet, true);
  const bool was_busy = std::exchange(data->busy, true);
  if (!data->source) {
    reset_model(*data, 0);
    data->shown_keys.clear();
  } else {
    std::vector<std::uint64_t> fresh = source_keys(*data);
    std::vector<std::uint64_t> old = std::exchange(data->shown_keys, fresh);
    bool moved = false;
    if (!old.empty() && old.size() == fresh.size() && old != fresh &&
        shown_count(*data) == old.size()) {
      std::vector<std::uint64_t> a = old, b = fresh;
      std::sort(a.begin(), a.end());
      std::sort(b.begin(), b.end());
      bool visible = a == b;
      for (std::uint64_t row = 0; visible && row < old.size(); ++row) {
        if (old[row] != fresh[row]) visible = row_on_screen(*data, row);
      }
      if (visible) {
        if (const auto moves = permutation_moves(old, fresh)) {
          for (const auto& [from, to] : *moves) move_row(*data, from, to);
          moved = true;
        }
      }
    }
    if (!moved) reset_model(*data, fresh.size(), noted.empty());
  }
  data->busy = was_busy;
  select_keys(*data, noted);
  data->quiet = was_quiet;
  map_held(*data);
}

void splice_rows(const std::shared_ptr<ListData>& data, std::span<const RowDelta> edits) {
  const std::uint64_t shown = shown_count(*data);
  if (props::splice_fits(edits, shown, source_count(*data))) {
    // The rows between two edits are of neither numbering: cells GTK binds meanwhile are filled
    // once the last edit is played, when shown rows are the source's rows again.
    data->row_map.reset();
    const bool was_busy = std::exchange(data->busy, true);
    const bool was_splicing = std::exchange(data->splicing, true);
    for (const RowDelta& edit : edits) {
      if (const auto* insert = std::get_if<RowDelta::Insert>(&edit)) {
        row_model_insert(data->model, static_cast<guint>(insert->row));
      } else if (const auto* remove = std::get_if<RowDelta::Remove>(&edit)) {
        row_model_remove(data->model, static_cast<guint>(remove->row));
      } else if (const auto* move = std::get_if<RowDelta::Move>(&edit)) {
        move_row(*data, move->from, move->to);
      }
    }
    data->splicing = was_splicing;
    data->busy = was_busy;
    if (data->source) data->shown_keys = source_keys(*data);
    map_held(*data);
    if (!data->splicing) bind_deferred(data);
    return;
  }
  vesk_log::warn(kTarget,
                 "vesk-toolkit-gtk: a list splice of {} rows does not fit the {} rows shown; "
                 "reloading",
                 edits.size(), shown);
  const bool was_busy = std::exchange(data->busy, true);
  const std::vector<std::uint64_t> noted = selected_keys(*data);
  const double origin = scroll_origin(*data);
  const bool was_quiet = std::exchange(data->quiet, true);
  data->row_map.reset();
  reset_model(*data, source_count(*data), noted.empty());
  if (data->source) data->shown_keys = source_keys(*data);
  select_keys(*data, noted);
  data->quiet = was_quiet;
  restore_origin(*data, origin);
  data->busy = was_busy;
  map_held(*data);
}

void post_held(const std::shared_ptr<ListData>& data) {
  if (data->held_posted) return;
  data->held_posted = true;
  post_job([link = Link(data)] {
    const auto data = link.lock();
    if (!data) return;
    data->held_posted = false;
    if (pass_active() || data->busy) {
      post_held(data);
      return;
    }
    vesk_process::ffi_guard::contain([&] { apply_held(data); });
  });
}

void apply_held(const std::shared_ptr<ListData>& data) {
  if (pass_active() || data->busy || !data->held) return;
  // Edits and selections need every row of the source; a reload replaces them.
  if (!data->held->reload) show_held_back(*data);
  HeldRows held = std::move(*data->held);
  data->held.reset();
  data->row_map.reset();
  if (held.reload) {
    reload_rows(data);
  } else {
    splice_rows(data, held.edits);
  }
  if (held.selection) select_keys(*data, *held.selection);
  post_realize_visible_rows(data);
}

void change_rows(const std::shared_ptr<ListData>& data,
                 std::optional<std::span<const RowDelta>> edits) {
  const bool hold = pass_active() || data->busy;
  if (!hold && !data->held) {
    if (edits) {
      splice_rows(data, *edits);
    } else {
      reload_rows(data);
    }
    return;
  }
  if (!data->held) data->held = HeldRows{};
  if (edits && !data->held->reload) {
    data->held->edits.insert(data->held->edits.end(), edits->begin(), edits->end());
  } else {
    data->held->reload = true;
    data->held->edits.clear();
  }
  if (!hold) {
    // Changes held earlier are not applied yet and the source already holds these after them:
    // both go in one.
    apply_held(data);
    return;
  }
  if (!data->busy) map_held(*data);
  post_held(data);
}

// Whether every one of these rows is in the row model (none of them held back).
bool all_shown(const ListData& data, std::span<const std::uint64_t> rows) {
  const std::uint64_t count = shown_count(data);
  return std::all_of(rows.begin(), rows.end(), [count](std::uint64_t row) { return row < count; });
}

// The SelectRows patch: rows of the source's current numbering.
void select(const std::shared_ptr<ListData>& data, std::span<const std::uint64_t> rows) {
  if (!data->held && (data->held_back == 0 || all_shown(*data, rows))) {
    select_rows(*data, rows);
    return;
  }
  // The rows may stand among those not in the row model yet: they are selected by key once
  // they are.
  if (!data->held) {
    data->held.emplace();
    post_held(data);
  }
  std::vector<std::uint64_t> keys;
  const std::uint64_t count = source_count(*data);
  for (const std::uint64_t row : rows) {
    if (row < count) keys.push_back(data->source->row_key(row));
  }
  data->held->selection = std::move(keys);
}

// ---- The settle after a drop ----

void post_settle_drop(const std::shared_ptr<ListData>& data) {
  post_job([link = Link(data)] {
    vesk_process::ffi_guard::contain([] {
      if (vesk_core::tree::has_tree()) vesk_core::tree::pump_events();
    });
    const auto data = link.lock();
    if (!data) return;
    vesk_process::ffi_guard::contain([&] {
      apply_held(data);
      const double origin = scroll_origin(*data);
      const std::vector<std::uint64_t> rows = selected_rows(*data);
      const bool was_quiet = std::exchange(data->quiet, true);
      const bool was_busy = std::exchange(data->busy, true);
      reset_model(*data, source_count(*data), rows.empty());
      data->shown_keys = source_keys(*data);
      data->busy = was_busy;
      select_rows(*data, rows);
      restore_origin(*data, origin);
      data->quiet = was_quiet;
      post_realize_visible_rows(data);
    });
  });
}

// ---- Reordering ----

void show_gap(ListData& data, std::optional<std::uint64_t> gap) {
  if (data.gap_widget != nullptr) {
    gtk_widget_remove_css_class(data.gap_widget, "vesk-drop-above");
    gtk_widget_remove_css_class(data.gap_widget, "vesk-drop-below");
    g_object_unref(data.gap_widget);
    data.gap_widget = nullptr;
  }
  if (!gap) return;
  // The gap shows as a line above its row, or below the last row for a drop at the end.
  GtkWidget* best = nullptr;
  std::int64_t best_row = -1;
  for (const auto& [cell, item] : data.bound) {
    const std::int64_t row = position_of(cell);
    if (row == static_cast<std::int64_t>(*gap) ||
        (row + 1 == static_cast<std::int64_t>(*gap) && best == nullptr)) {
      best = gtk_widget_get_parent(cell);
      best_row = row;
      if (row == static_cast<std::int64_t>(*gap)) break;
    }
  }
  if (best == nullptr) return;
  gtk_widget_add_css_class(
      best, best_row == static_cast<std::int64_t>(*gap) ? "vesk-drop-above" : "vesk-drop-below");
  data.gap_widget = GTK_WIDGET(g_object_ref(best));
}

struct DragContext {
  std::uint64_t from = 0;
  std::uint64_t count = 0;
};

std::optional<DragContext> drag_context(const ListData& data, std::string_view payload) {
  const auto from = parse_row_number(payload);
  const std::uint64_t count = source_count(data);
  if (!from || *from >= count) return std::nullopt;
  return DragContext{*from, count};
}

void install_css() {
  static bool installed = false;
  if (installed || gdk_display_get_default() == nullptr) return;
  installed = true;
  GtkCssProvider* provider = gtk_css_provider_new();
  gtk_css_provider_load_from_data(provider,
                                  "listview.vesk-list > row.vesk-drop-above { box-shadow: inset 0 "
                                  "2px @accent_color; }\n"
                                  "listview.vesk-list > row.vesk-drop-below { box-shadow: inset 0 "
                                  "-2px @accent_color; }\n"
                                  "listview.vesk-list > row { padding: 0; }\n",
                                  -1);
  gtk_style_context_add_provider_for_display(gdk_display_get_default(),
                                             GTK_STYLE_PROVIDER(provider),
                                             GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(provider);
}

// The text a drag of `cell`'s row carries: none when the row is not one of the source's.
std::optional<std::string> drag_text_of(ListData& data, GtkWidget* cell) {
  const std::int64_t row = position_of(cell);
  if (row < 0) return std::nullopt;
  return drag_payload(data.scrolled, static_cast<std::uint64_t>(row));
}

void end_drag(ListData& data) {
  show_gap(data, std::nullopt);
}

void on_setup(GtkSignalListItemFactory*, GtkListItem* item, gpointer link) {
  vesk_process::ffi_guard::contain([&] {
    const auto data = lock(link);
    GtkWidget* cell = vesk_box_new();
    g_object_set_qdata(G_OBJECT(cell), item_quark(), item);
    set_item_cell(item, cell);
    if (!data) return;
    g_object_set_qdata_full(G_OBJECT(cell), cell_link_quark(), new Link(data),
                            [](gpointer l) { delete static_cast<Link*>(l); });
    // Every row can start a drag; the source decides when it begins.
    add_row_drag_source<ListData, drag_text_of, row_drag_type, end_drag>(cell, data);
  });
}

// Whether a drop is a drag of this very list.
bool own_drop(const ListData& data, GdkDrop* drop) {
  return data.drag != nullptr && gdk_drop_get_drag(drop) == data.drag;
}

void install_drop_target(const std::shared_ptr<ListData>& data) {
  const std::string type = row_drag_type();
  const char* types[] = {type.c_str(), nullptr};
  GdkContentFormats* formats = gdk_content_formats_new(types, 1);
  GtkDropTargetAsync* target = gtk_drop_target_async_new(formats, GDK_ACTION_MOVE);
  connect(
      target, "accept",
      +[](GtkDropTargetAsync*, GdkDrop* drop, gpointer link) -> gboolean {
        const auto data = lock(link);
        return data && own_drop(*data, drop) && data->source && data->source->reorder;
      },
      data);
  auto motion =
      +[](GtkDropTargetAsync*, GdkDrop* drop, double, double y, gpointer link) -> GdkDragAction {
    return vesk_process::ffi_guard::contain(static_cast<GdkDragAction>(0), [&]() -> GdkDragAction {
      const auto data = lock(link);
      if (!data || !own_drop(*data, drop)) return static_cast<GdkDragAction>(0);
      const auto gap = drop_gap(data->scrolled, data->drag_text, drop_row_at(data->scrolled, y));
      show_gap(*data, gap);
      return gap ? GDK_ACTION_MOVE : static_cast<GdkDragAction>(0);
    });
  };
  connect(target, "drag-enter", motion, data);
  connect(target, "drag-motion", motion, data);
  connect(
      target, "drag-leave",
      +[](GtkDropTargetAsync*, GdkDrop*, gpointer link) {
        if (const auto data = lock(link)) show_gap(*data, std::nullopt);
      },
      data);
  connect(
      target, "drop",
      +[](GtkDropTargetAsync*, GdkDrop* drop, double, double y, gpointer link) -> gboolean {
        return vesk_process::ffi_guard::contain(false, [&] {
          const auto data = lock(link);
          if (!data || !own_drop(*data, drop)) return false;
          show_gap(*data, std::nullopt);
          const std::string text = data->drag_text;
          const bool done = accept_drop(data->scrolled, text, drop_row_at(data->scrolled, y));
          gdk_drop_finish(drop, done ? GDK_ACTION_MOVE : static_cast<GdkDragAction>(0));
          return done;
        });
      },
      data);
  gtk_widget_add_controller(data->view, GTK_EVENT_CONTROLLER(target));
}

}  // namespace

// ---- Probes ----

bool tree_free() {
  if (tree_probe()) return tree_probe()();
  if (vesk_core::tree::tree_absent()) return true;
  // Entering the tree once runs its pending pump and deferred work.
  return vesk_core::tree::try_with_tree([](vesk_core::tree::TreeOps&) {});
}

void set_tree_probe(std::function<bool()> probe) {
  tree_probe() = std::move(probe);
}

void in_row_pass(const std::function<void()>& body) {
  RowPass pass;
  body();
}

std::optional<ListProbe> probe(GtkWidget* handle) {
  const auto data = data_of(handle);
  if (!data) return std::nullopt;
  ListProbe seen;
  seen.shown_rows = shown_count(*data);
  seen.shown_keys = data->shown_keys;
  seen.selected = selected_rows(*data);
  seen.header_height = data->header_height;
  seen.row_estimate = data->row_estimate;
  for (const auto& [key, height] : data->row_heights) seen.heights.emplace_back(key, height);
  std::sort(seen.heights.begin(), seen.heights.end());
  seen.reloads = data->reloads;
  seen.moves = data->moves;
  seen.held = data->held.has_value();
  seen.held_reload = data->held && data->held->reload;
  seen.held_edits = data->held ? data->held->edits.size() : 0;
  seen.has_map = data->row_map.has_value();
  seen.pending = data->pending_views.size();
  seen.held_back = data->held_back;
  return seen;
}

std::vector<std::pair<std::uint64_t, GtkWidget*>> bound_cells(GtkWidget* handle) {
  std::vector<std::pair<std::uint64_t, GtkWidget*>> cells;
  if (const auto data = data_of(handle)) {
    for (const auto& [cell, item] : data->bound) {
      const std::int64_t row = position_of(cell);
      if (row >= 0) cells.emplace_back(static_cast<std::uint64_t>(row), cell);
    }
  }
  std::sort(cells.begin(), cells.end());
  return cells;
}

double row_height(GtkWidget* handle, std::uint64_t row) {
  const auto data = data_of(handle);
  return data ? height_for(*data, static_cast<std::int64_t>(row)) : 0;
}

// ---- The keyboard ----

// The rows as the keyboard sees them: a single selection's plain rows may be chosen, and choosing
// a row reports it as a click does; where that opens another level of a stack, the arrows move
// the focus alone.
RowKeys row_keys(const std::shared_ptr<ListData>& data) {
  const std::weak_ptr<ListData> weak = data;
  RowKeys keys;
  keys.count = [weak]() -> std::uint64_t {
    const auto data = weak.lock();
    return data ? shown_count(*data) : 0;
  };
  keys.choosable = [weak](std::uint64_t row) {
    const auto data = weak.lock();
    if (!data || !data->selectable || row >= shown_count(*data)) return false;
    const auto at = static_cast<std::int64_t>(row);
    return !row_is_header(*data, at) && !row_is_supplement(*data, at);
  };
  keys.position = [](GtkWidget* cell) { return position_of(cell); };
  keys.cells = bound_cells_of(weak);
  keys.selected = [weak]() -> std::optional<std::uint64_t> {
    const auto data = weak.lock();
    if (!data) return std::nullopt;
    const std::vector<std::uint64_t> rows = selected_rows(*data);
    if (rows.empty()) return std::nullopt;
    return rows.front();
  };
  keys.choose = [weak](std::uint64_t row) {
    const auto data = weak.lock();
    if (!data) return;
    const std::vector<std::uint64_t> rows = selected_rows(*data);
    if (rows.size() == 1 && rows.front() == row) {
      // Selected already (the element tree may have let it go since): reported again.
      if (!data->quiet) emit(data->node, Event(Event::Selected{row}));
      return;
    }
    gtk_selection_model_select_item(data->selection, static_cast<guint>(row), TRUE);
  };
  keys.mode = [weak] {
    const auto data = weak.lock();
    const bool single = data && data->selectable && !data->multiple;
    return single && panes::opens_level(data->scrolled) ? ArrowMode::Focus : ArrowMode::Gtk;
  };
  return keys;
}

// ---- Swipes ----

namespace {

SwipeRows swipe_rows(const std::shared_ptr<ListData>& data) {
  const std::weak_ptr<ListData> weak = data;
  SwipeRows rows;
  rows.swipe = [weak]() -> std::optional<vesk_spec::ListSwipe> {
    const auto data = weak.lock();
    if (!data || !data->source) return std::nullopt;
    return data->source->swipe;
  };
  rows.cell_at = [weak](double y) -> GtkWidget* {
    const auto data = weak.lock();
    if (!data) return nullptr;
    for (const auto& [cell, item] : data->bound) {
      // The bounds of the cell's row widget in the view.
      GtkWidget* row_widget = gtk_widget_get_parent(cell);
      graphene_rect_t bounds;
      if (row_widget != nullptr && gtk_widget_get_mapped(row_widget) &&
          gtk_widget_compute_bounds(row_widget, data->view, &bounds) && y >= bounds.origin.y &&
          y < bounds.origin.y + bounds.size.height) {
        return cell;
      }
    }
    return nullptr;
  };
  rows.row_of = [](GtkWidget* cell) { return position_of(cell); };
  return rows;
}

}  // namespace

// ---- The list ----

GtkWidget* realize_list(vesk_spec::NodeId node, const props::ListProps& p) {
  install_css();
  auto data = std::make_shared<ListData>();
  data->node = node;
  data->selectable = p.selectable;
  data->multiple = p.multiple;
  data->double_click = p.double_click;
  data->floating_headers = p.sticky_headers;
  data->automatic_heights = std::holds_alternative<props::RowHeight::Automatic>(p.row_height);
  data->fixed_height = p.row_height.resolve(44.0);
  data->model = row_model_new();

  GListModel* model = G_LIST_MODEL(g_object_ref(data->model));
  if (!p.selectable) {
    data->selection = GTK_SELECTION_MODEL(gtk_no_selection_new(model));
  } else if (p.multiple) {
    data->selection = GTK_SELECTION_MODEL(gtk_multi_selection_new(model));
  } else {
    GtkSingleSelection* single = gtk_single_selection_new(model);
    gtk_single_selection_set_autoselect(single, FALSE);
    gtk_single_selection_set_can_unselect(single, TRUE);
    data->selection = GTK_SELECTION_MODEL(single);
  }

  GtkListItemFactory* factory = gtk_signal_list_item_factory_new();
  connect(factory, "setup", on_setup, data);
  connect(factory, "bind", on_bind, data);
  connect(factory, "unbind", on_unbind, data);
  connect(factory, "teardown", on_teardown, data);

  // The view takes its own references to the selection model and the factory.
  GtkWidget* view = gtk_list_view_new(GTK_SELECTION_MODEL(g_object_ref(data->selection)), factory);
  gtk_widget_add_css_class(view, "vesk-list");
  if (p.grid == 1) gtk_list_view_set_show_separators(GTK_LIST_VIEW(view), TRUE);
  data->view = view;
  connect(data->selection, "selection-changed", on_selection_changed, data);
  if (p.double_click) {
    connect(
        view, "activate",
        +[](GtkListView*, guint position, gpointer link) {
          if (const auto data = lock(link)) {
            emit(data->node, Event(Event::RowActivated{position}));
          }
        },
        data);
  }
  GtkEventController* focus = gtk_event_controller_focus_new();
  connect(
      focus, "enter",
      +[](GtkEventControllerFocus*, gpointer link) {
        if (const auto data = lock(link)) emit(data->node, Event(Event::FocusChanged{true}));
      },
      data);
  connect(
      focus, "leave",
      +[](GtkEventControllerFocus*, gpointer link) {
        if (const auto data = lock(link)) emit(data->node, Event(Event::FocusChanged{false}));
      },
      data);
  gtk_widget_add_controller(view, focus);
  if (p.reorderable) install_drop_target(data);

  GtkWidget* scrolled = gtk_scrolled_window_new();
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scrolled), GTK_POLICY_NEVER,
                                 GTK_POLICY_AUTOMATIC);
  gtk_scrolled_window_set_overlay_scrolling(GTK_SCROLLED_WINDOW(scrolled), TRUE);
  gtk_scrolled_window_set_has_frame(GTK_SCROLLED_WINDOW(scrolled), FALSE);
  gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scrolled), view);
  gtk_widget_add_css_class(scrolled, "vesk-list-scroll");
  data->scrolled = scrolled;
  attach_row_keys(scrolled, view, row_keys(data));
  attach_swipes(view, swipe_rows(data));

  GtkAdjustment* adjustment = gtk_scrollable_get_vadjustment(GTK_SCROLLABLE(view));
  if (adjustment != nullptr) {
    connect(adjustment, "value-changed", on_value_changed, data);
    connect(
        adjustment, "changed",
        +[](GtkAdjustment*, gpointer link) {
          if (const auto data = lock(link)) post_viewport(data);
        },
        data);
  }
  install_scroll_watch(data);
  lists()[scrolled] = std::move(data);
  return scrolled;
}

bool is_list(GtkWidget* handle) {
  return data_of(handle) != nullptr;
}

GtkWidget* list_view_of(GtkWidget* handle) {
  const auto data = data_of(handle);
  return data ? data->view : nullptr;
}

void attach_list(GtkWidget* handle, const vesk_spec::ListSource& source) {
  const auto data = data_of(handle);
  if (!data) return;
  data->source = source;
  data->held.reset();
  data->row_map.reset();
  data->sectioned = static_cast<bool>(source.is_supplement);
  const bool was_quiet = std::exchange(data->quiet, true);
  const bool was_busy = std::exchange(data->busy, true);
  reset_model(*data, source_count(*data));
  // The keys of the new rows: selections kept by key must not read the old source's.
  data->shown_keys = source_keys(*data);
  data->busy = was_busy;
  data->quiet = was_quiet;
  post_realize_visible_rows(data);
}

void apply_list_patch(GtkWidget* handle, const props::ListPatch& patch) {
  const auto data = data_of(handle);
  if (!data) return;
  // A splice, a scroll or a selection below the rows shown needs every row of the source; a
  // reload replaces them.
  const auto* select_patch = std::get_if<props::ListPatch::Select>(&patch);
  if (!std::holds_alternative<props::ListPatch::Reload>(patch) &&
      !(select_patch && all_shown(*data, select_patch->rows))) {
    show_held_back(*data);
  }
  // Row changes join what is held (the source holds both); other patches come after it.
  if (!std::holds_alternative<props::ListPatch::Reload>(patch) &&
      !std::holds_alternative<props::ListPatch::Splice>(patch)) {
    apply_held(data);
  }
  if (std::holds_alternative<props::ListPatch::Reload>(patch)) {
    change_rows(data, std::nullopt);
    post_realize_visible_rows(data);
  } else if (const auto* splice = std::get_if<props::ListPatch::Splice>(&patch)) {
    change_rows(data, std::span<const RowDelta>(splice->deltas));
    post_realize_visible_rows(data);
  } else if (const auto* resized = std::get_if<props::ListPatch::RowResized>(&patch)) {
    row_resized(data, reinterpret_cast<GtkWidget*>(static_cast<std::uintptr_t>(resized->row)),
                resized->height);
  } else if (const auto* select_patch = std::get_if<props::ListPatch::Select>(&patch)) {
    select(data, select_patch->rows);
  } else if (std::holds_alternative<props::ListPatch::ScrollToEnd>(patch) ||
             std::holds_alternative<props::ListPatch::ScrollTo>(patch)) {
    vesk_spec::ListScrollRequest request;
    if (const auto* to = std::get_if<props::ListPatch::ScrollTo>(&patch)) {
      request.target = vesk_spec::ListScrollRequest::Target::Row;
      request.row = to->row;
    }
    list_scroll(handle, request);
  }
}

void focus_list(GtkWidget* handle, bool focused) {
  const auto data = data_of(handle);
  if (!data) return;
  if (focused) {
    gtk_widget_grab_focus(data->view);
  } else {
    input::focus(data->scrolled, false);
  }
}

void forget_list(GtkWidget* handle) {
  auto& table = lists();
  const auto found = table.find(handle);
  if (found == table.end()) return;
  show_gap(*found->second, std::nullopt);
  table.erase(found);
}

// ---- Reordering ----

std::optional<std::string> drag_payload(GtkWidget* handle, std::uint64_t row) {
  const auto data = data_of(handle);
  if (!data || !data->source || !data->source->reorder) return std::nullopt;
  const auto r = static_cast<std::int64_t>(row);
  if (row_is_header(*data, r) || row_is_supplement(*data, r)) return std::nullopt;
  return std::to_string(row);
}

std::optional<std::uint64_t> drop_gap(GtkWidget* handle, std::string_view payload,
                                      std::int64_t drop_row) {
  const auto data = data_of(handle);
  if (!data || !data->source || !data->source->reorder) return std::nullopt;
  const auto context = drag_context(*data, payload);
  if (!context) return std::nullopt;
  const vesk_spec::ListReorder reorder = *data->source->reorder;
  const auto allowed = reorder.indicator(context->from, drop_row, context->count);
  if (!allowed) return std::nullopt;
  return *allowed > context->from ? *allowed + 1 : *allowed;
}

bool accept_drop(GtkWidget* handle, std::string_view payload, std::int64_t drop_row) {
  const auto data = data_of(handle);
  if (!data || !data->source || !data->source->reorder) return false;
  const auto context = drag_context(*data, payload);
  if (!context) return false;
  const vesk_spec::ListReorder reorder = *data->source->reorder;
  const vesk_spec::ReorderDrop drop = reorder.drop(context->from, drop_row, context->count);
  if (drop.kind == vesk_spec::ReorderDrop::Refused) return false;
  if (drop.kind == vesk_spec::ReorderDrop::Unmoved) return true;
  auto& keys = data->shown_keys;
  if (context->from < keys.size() && drop.to < keys.size()) {
    const std::uint64_t key = keys[context->from];
    keys.erase(keys.begin() + static_cast<std::ptrdiff_t>(context->from));
    keys.insert(keys.begin() + static_cast<std::ptrdiff_t>(drop.to), key);
  }
  if (context->from < shown_count(*data) && drop.to < shown_count(*data)) {
    move_row(*data, context->from, drop.to);
  }
  post_settle_drop(data);
  return true;
}

std::int64_t drop_row_at(GtkWidget* handle, double y) {
  const auto data = data_of(handle);
  if (!data) return 0;
  std::int64_t last = -1;
  for (const auto& [row, cell] : bound_cells(handle)) {
    GtkWidget* row_widget = gtk_widget_get_parent(cell);
    graphene_rect_t bounds;
    if (row_widget == nullptr || !gtk_widget_compute_bounds(row_widget, data->view, &bounds)) {
      continue;
    }
    if (y < bounds.origin.y + bounds.size.height / 2) return static_cast<std::int64_t>(row);
    last = static_cast<std::int64_t>(row);
  }
  return last + 1;
}

// ---- Row menus ----

namespace {

// The titles of the menu's entries at any depth.
void held_titles(const std::vector<vesk_spec::MenuItem>& items, std::set<std::string>& titles) {
  for (const vesk_spec::MenuItem& item : items) {
    if (const auto* entry = std::get_if<vesk_spec::MenuItem::Item>(&item)) {
      titles.insert(entry->title);
    } else if (const auto* sub = std::get_if<vesk_spec::MenuItem::Submenu>(&item)) {
      held_titles(sub->items, titles);
    }
  }
}

}  // namespace

std::optional<GMenu*> row_menu_model(GtkWidget* handle, std::uint64_t row, GtkWidget** anchor,
                                     Point* at, GtkWidget* hit, Point point) {
  const auto data = data_of(handle);
  if (!data) return std::nullopt;
  GtkWidget* cell = nullptr;
  for (const auto& [r, c] : bound_cells(handle)) {
    if (r == row) cell = c;
  }
  if (cell == nullptr) return std::nullopt;
  // The first view of the cell, depth first, that has a menu provider.
  std::optional<std::vector<vesk_spec::MenuItem>> items;
  std::vector<GtkWidget*> stack{cell};
  while (!stack.empty() && !items) {
    GtkWidget* view = stack.back();
    stack.pop_back();
    const Point local =
        hit != nullptr ? input::translate(hit, view, point).value_or(Point{}) : Point{};
    if (auto answer = input::builder_items(view, local)) {
      items = std::move(answer);
      break;
    }
    std::vector<GtkWidget*> children;
    for (GtkWidget* child = gtk_widget_get_first_child(view); child != nullptr;
         child = gtk_widget_get_next_sibling(child)) {
      if (!GTK_IS_NATIVE(child)) children.push_back(child);
    }
    stack.insert(stack.end(), children.rbegin(), children.rend());
  }
  std::vector<std::pair<bool, std::vector<vesk_spec::ListSwipeAction>>> swipes;
  if (data->source && data->source->swipe && data->source->swipe->actions) {
    const vesk_spec::ListSwipe swipe = *data->source->swipe;
    swipes.emplace_back(false, swipe.actions(row, vesk_spec::SwipeEdge::Leading));
    swipes.emplace_back(true, swipe.actions(row, vesk_spec::SwipeEdge::Trailing));
  }
  const bool any_swipe = std::any_of(swipes.begin(), swipes.end(),
                                     [](const auto& side) { return !side.second.empty(); });
  if (!items && !any_swipe) return std::nullopt;
  // The popover hangs on the cell, the container that presents its popovers.
  if (anchor != nullptr) *anchor = cell;
  if (at != nullptr) {
    *at = hit != nullptr ? input::translate(hit, cell, point).value_or(Point{}) : Point{};
  }
  GMenu* menu = items ? build_menu(*items, nullptr) : g_menu_new();
  if (any_swipe) {
    // Swipe actions end the row's menu too, for a mouse, which cannot swipe; unless the menu
    // already holds an entry of the same title (a row whose menu and swipe both complete it lists
    // it once).
    std::set<std::string> held;
    if (items) held_titles(*items, held);
    GMenu* section = g_menu_new();
    for (const auto& [trailing, actions] : swipes) {
      for (std::size_t i = 0; i < actions.size(); ++i) {
        if (held.contains(actions[i].title)) continue;
        GMenuItem* entry = g_menu_item_new(actions[i].title.c_str(), nullptr);
        g_menu_item_set_action_and_target_value(
            entry, trailing ? "vesk-row.trailing" : "vesk-row.leading", g_variant_new_uint64(i));
        g_menu_append_item(section, entry);
        g_object_unref(entry);
      }
    }
    if (g_menu_model_get_n_items(G_MENU_MODEL(section)) > 0) {
      g_menu_append_section(menu, nullptr, G_MENU_MODEL(section));
    }
    g_object_unref(section);
  }
  return menu;
}

bool row_menu(GtkWidget* hit, Point point) {
  // The list whose cell holds the hit widget.
  GtkWidget* cell = cell_near(hit, cell_link_quark());
  if (cell == nullptr) return tree_row_menu(hit, point);
  const auto data =
      static_cast<Link*>(g_object_get_qdata(G_OBJECT(cell), cell_link_quark()))->lock();
  if (!data || !data->bound.contains(cell)) return false;
  const std::int64_t row = position_of(cell);
  if (row < 0) return false;
  GtkWidget* anchor = nullptr;
  Point at;
  const auto menu =
      row_menu_model(data->scrolled, static_cast<std::uint64_t>(row), &anchor, &at, hit, point);
  if (!menu) return false;
  if (g_menu_model_get_n_items(G_MENU_MODEL(*menu)) == 0 || anchor == nullptr) {
    g_object_unref(*menu);
    return true;
  }
  GSimpleActionGroup* actions = g_simple_action_group_new();
  if (data->source && data->source->swipe) {
    for (const bool trailing : {false, true}) {
      GSimpleAction* action =
          g_simple_action_new(trailing ? "trailing" : "leading", G_VARIANT_TYPE_UINT64);
      struct Perform {
        vesk_spec::ListSwipe swipe;
        std::uint64_t row;
        bool trailing;
      };
      auto* perform = new Perform{*data->source->swipe, static_cast<std::uint64_t>(row), trailing};
      g_signal_connect_data(
          action, "activate", G_CALLBACK(+[](GSimpleAction*, GVariant* target, gpointer p) {
            const auto* run = static_cast<Perform*>(p);
            const std::uint64_t index = g_variant_get_uint64(target);
            vesk_process::ffi_guard::contain([&] {
              if (run->swipe.perform) {
                run->swipe.perform(
                    run->row,
                    run->trailing ? vesk_spec::SwipeEdge::Trailing : vesk_spec::SwipeEdge::Leading,
                    index);
              }
            });
          }),
          perform, [](gpointer p, GClosure*) { delete static_cast<Perform*>(p); },
          static_cast<GConnectFlags>(0));
      g_action_map_add_action(G_ACTION_MAP(actions), G_ACTION(action));
      g_object_unref(action);
    }
  }
  input::show_menu_model(anchor, at, G_MENU_MODEL(*menu), "vesk-row", G_ACTION_GROUP(actions));
  g_object_unref(actions);
  g_object_unref(*menu);
  return true;
}

// ---- Viewport and scrolling ----

namespace {

// The bounds of a cell's row widget, or of the shown row's, in the list view (whose allocation
// is the visible area), when GTK has built and mapped it.
std::optional<graphene_rect_t> cell_bounds(const ListData& data, GtkWidget* cell) {
  GtkWidget* row_widget = gtk_widget_get_parent(cell);
  graphene_rect_t bounds;
  if (row_widget == nullptr || !gtk_widget_get_mapped(row_widget) ||
      !gtk_widget_compute_bounds(row_widget, data.view, &bounds)) {
    return std::nullopt;
  }
  return bounds;
}

std::optional<graphene_rect_t> row_bounds(const ListData& data, std::uint64_t row) {
  for (const auto& [cell, item] : data.bound) {
    if (position_of(cell) == static_cast<std::int64_t>(row)) return cell_bounds(data, cell);
  }
  return std::nullopt;
}

void report_viewport_of(const std::shared_ptr<ListData>& data) {
  if (!data->source) return;
  const vesk_spec::ListSource source = *data->source;
  const std::uint64_t count = source.row_count ? source.row_count() : 0;
  const std::uint64_t shown = shown_count(*data);
  // A list lagging behind its source reports nothing.
  if (count == 0 || count != shown) return;
  const double bottom = gtk_widget_get_height(data->view);
  if (bottom <= 0) return;
  // The rows built now, from the first that reaches into the visible area.
  std::vector<std::pair<std::uint64_t, graphene_rect_t>> built;
  for (const auto& [cell, item] : data->bound) {
    const std::int64_t row = position_of(cell);
    if (row < 0) continue;
    if (const auto bounds = cell_bounds(*data, cell)) {
      built.emplace_back(static_cast<std::uint64_t>(row), *bounds);
    }
  }
  std::sort(built.begin(), built.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::pair<std::uint64_t, graphene_rect_t>> inside;
  for (const auto& entry : built) {
    const graphene_rect_t& b = entry.second;
    if (b.origin.y + b.size.height >= 0 && b.origin.y <= bottom) inside.push_back(entry);
  }
  if (inside.empty()) return;
  const std::uint64_t first = inside.front().first;
  const std::uint64_t visible =
      std::min<std::uint64_t>(inside.back().first - first + 1, count - first);
  const auto extent = [&](std::uint64_t row) -> std::pair<double, double> {
    for (const auto& [r, b] : inside) {
      if (r == row) return {b.origin.y, b.size.height};
    }
    return {bottom + 1, 0};
  };
  const auto span = scroll::visible_span(first, visible, extent, 0, bottom);
  if (!span) return;
  vesk_spec::ListViewport viewport;
  viewport.first = span->first;
  viewport.last = span->second;
  // How far the end of the list's last row lies below the visible area.
  GtkAdjustment* adjustment = gtk_scrollable_get_vadjustment(GTK_SCROLLABLE(data->view));
  if (adjustment != nullptr) {
    viewport.to_end =
        std::max(gtk_adjustment_get_upper(adjustment) - gtk_adjustment_get_value(adjustment) -
                     gtk_adjustment_get_page_size(adjustment),
                 0.0);
  }
  source.notify_visible(viewport, shown);
}

// The rows stand where the new origin puts them only once GTK has laid the list out: the report
// waits for the end of the next frame.
void post_viewport(const std::shared_ptr<ListData>& data) {
  if (data->viewport_clock != nullptr) return;
  GdkFrameClock* clock = gtk_widget_get_frame_clock(data->view);
  if (clock == nullptr) {
    report_viewport_of(data);
    return;
  }
  data->viewport_clock = GDK_FRAME_CLOCK(g_object_ref(clock));
  data->viewport_handler = g_signal_connect_data(
      clock, "after-paint", G_CALLBACK(+[](GdkFrameClock*, gpointer link) {
        const auto data = lock(link);
        if (!data || data->viewport_clock == nullptr) return;
        GdkFrameClock* done = std::exchange(data->viewport_clock, nullptr);
        g_signal_handler_disconnect(done, data->viewport_handler);
        g_object_unref(done);
        vesk_process::ffi_guard::contain([&] { report_viewport_of(data); });
      }),
      new Link(data), [](gpointer link, GClosure*) { delete static_cast<Link*>(link); },
      static_cast<GConnectFlags>(0));
  gtk_widget_queue_allocate(data->view);
}

// Whether the end of the list lies below the visible area.
bool end_hidden(const ListData& data) {
  GtkAdjustment* adjustment = gtk_scrollable_get_vadjustment(GTK_SCROLLABLE(data.view));
  if (adjustment == nullptr) return false;
  return gtk_adjustment_get_value(adjustment) + gtk_adjustment_get_page_size(adjustment) <
         gtk_adjustment_get_upper(adjustment) - 0.5;
}

void report_reader_leaving(const ListData& data) {
  if (data.source && data.source->on_left_end && shown_count(data) > 0) {
    const vesk_spec::ListSource source = *data.source;
    source.on_left_end();
  }
}

void on_value_changed(GtkAdjustment*, gpointer link) {
  vesk_process::ffi_guard::contain([&] {
    const auto data = lock(link);
    if (!data) return;
    if ((data->live_scrolling || data->user_scrolling) && end_hidden(*data)) {
      report_reader_leaving(*data);
    }
    post_viewport(data);
  });
}

// The user's own scrolling for the length of one event: flags set now, cleared once GTK has
// handled the event.
void user_scrolls(const std::shared_ptr<ListData>& data, bool wheel) {
  data->user_scrolling = true;
  if (wheel) data->wheel_scrolling = true;
  post_job([link = Link(data)] {
    if (const auto data = link.lock()) {
      data->user_scrolling = false;
      data->wheel_scrolling = false;
    }
  });
}

void install_scroll_watch(const std::shared_ptr<ListData>& data) {
  GtkEventController* wheel =
      gtk_event_controller_scroll_new(static_cast<GtkEventControllerScrollFlags>(
          GTK_EVENT_CONTROLLER_SCROLL_VERTICAL | GTK_EVENT_CONTROLLER_SCROLL_KINETIC));
  gtk_event_controller_set_propagation_phase(wheel, GTK_PHASE_CAPTURE);
  connect(
      wheel, "scroll",
      +[](GtkEventControllerScroll*, double, double dy, gpointer link) -> gboolean {
        vesk_process::ffi_guard::contain([&] {
          const auto data = lock(link);
          if (!data) return;
          // The reader's wheel stops a scroll the list is making.
          scroll::stop_clip_animation(data->scrolled);
          const vesk_geometry::Rect clip = scroll::clip_bounds(data->scrolled);
          if (dy < 0 && clip.origin.y > 0) report_reader_leaving(*data);
          user_scrolls(data, true);
        });
        return FALSE;
      },
      data);
  connect(
      wheel, "scroll-begin",
      +[](GtkEventControllerScroll*, gpointer link) {
        if (const auto data = lock(link)) note_live_scroll(data->scrolled, true);
      },
      data);
  connect(
      wheel, "scroll-end",
      +[](GtkEventControllerScroll*, gpointer link) {
        if (const auto data = lock(link)) note_live_scroll(data->scrolled, false);
      },
      data);
  gtk_widget_add_controller(data->view, wheel);

  GtkEventController* keys = gtk_event_controller_key_new();
  gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
  connect(
      keys, "key-pressed",
      +[](GtkEventControllerKey*, guint keyval, guint, GdkModifierType, gpointer link) -> gboolean {
        vesk_process::ffi_guard::contain([&] {
          const auto data = lock(link);
          if (!data) return;
          switch (keyval) {
            case GDK_KEY_Home:
            case GDK_KEY_End:
            case GDK_KEY_Page_Up:
            case GDK_KEY_Page_Down:
            case GDK_KEY_KP_Home:
            case GDK_KEY_KP_End:
            case GDK_KEY_KP_Page_Up:
            case GDK_KEY_KP_Page_Down:
              scroll::stop_clip_animation(data->scrolled);
              break;
            default:
              break;
          }
          user_scrolls(data, false);
        });
        return FALSE;
      },
      data);
  gtk_widget_add_controller(data->view, keys);
}

// The second step of a scroll to a row: once GTK has built the row, place it by the alignment.
struct RowScroll {
  Link link;
  vesk_spec::ListScrollRequest request;
  std::uint64_t row = 0;
  int frames = 0;
};

void place_row(const std::shared_ptr<ListData>& data, const RowScroll& scroll) {
  const vesk_geometry::Rect clip = scroll::clip_bounds(data->scrolled);
  double origin = 0;
  if (scroll.request.target == vesk_spec::ListScrollRequest::Target::End) {
    GtkAdjustment* adjustment = gtk_scrollable_get_vadjustment(GTK_SCROLLABLE(data->view));
    origin = gtk_adjustment_get_upper(adjustment) - clip.size.height;
  } else {
    const auto bounds = row_bounds(*data, scroll.row);
    if (!bounds) return;
    const double top = clip.origin.y + bounds->origin.y;
    origin = scroll::row_origin(static_cast<std::uint8_t>(scroll.request.position), clip.origin.y,
                                clip.size.height, top, top + bounds->size.height);
  }
  scroll::scroll_clip_to(
      data->scrolled, scroll.request.animated,
      [link = Link(data)] {
        if (const auto data = link.lock()) post_realize_visible_rows(data);
      },
      clip.origin.x, origin);
}

gboolean row_scroll_tick(GtkWidget*, GdkFrameClock*, gpointer pointer) {
  auto* scroll = static_cast<RowScroll*>(pointer);
  return vesk_process::ffi_guard::contain(G_SOURCE_REMOVE, [&]() -> gboolean {
    const auto data = scroll->link.lock();
    if (!data) return G_SOURCE_REMOVE;
    const bool built = scroll->request.target == vesk_spec::ListScrollRequest::Target::End ||
                       row_bounds(*data, scroll->row).has_value();
    // GTK builds the row for the frame after the jump; a row still missing after a few frames is
    // placed as it stands.
    if (!built && ++scroll->frames < 6) return G_SOURCE_CONTINUE;
    if (!data->live_scrolling) place_row(data, *scroll);
    return G_SOURCE_REMOVE;
  });
}

}  // namespace

void report_viewport(GtkWidget* handle) {
  if (const auto data = data_of(handle)) report_viewport_of(data);
}

void note_live_scroll(GtkWidget* handle, bool live) {
  const auto data = data_of(handle);
  if (!data) return;
  if (live) scroll::stop_clip_animation(data->scrolled);
  data->live_scrolling = live;
}

bool list_scroll(GtkWidget* handle, const vesk_spec::ListScrollRequest& request) {
  const auto data = data_of(handle);
  if (!data) return false;
  post_job([link = Link(data), request] {
    const auto data = link.lock();
    // The reader's own scroll wins.
    if (!data || data->live_scrolling) return;
    vesk_process::ffi_guard::contain([&] {
      show_held_back(*data);
      apply_held(data);
      const std::uint64_t count = shown_count(*data);
      if (count == 0) return;
      RowScroll scroll{Link(data), request, 0, 0};
      scroll.row = request.target == vesk_spec::ListScrollRequest::Target::End
                       ? count - 1
                       : std::min<std::uint64_t>(request.row, count - 1);
      // Jumping the adjustment far past the built rows leaves the list blank: GTK scrolls to
      // the row and builds it first.
      gtk_widget_activate_action(data->view, "list.scroll-to-item", "u",
                                 static_cast<guint>(scroll.row));
      if (!gtk_widget_get_mapped(data->view)) {
        place_row(data, scroll);
        return;
      }
      gtk_widget_add_tick_callback(data->view, row_scroll_tick, new RowScroll(scroll),
                                   [](gpointer p) { delete static_cast<RowScroll*>(p); });
    });
  });
  return true;
}

// ---- The toolkit's dispatch ----

std::optional<vesk_spec::View> realize_collection(std::string_view kind,
                                                  const vesk_spec::AnyRecord& record,
                                                  vesk_spec::NodeId node) {
  if (kind == "vesk.list") {
    if (const auto* p = std::any_cast<props::ListProps>(&record)) {
      return vesk_spec::View::make<GtkView>(realize_list(node, *p), std::string(kind), node);
    }
  } else if (kind == "vesk.tree") {
    if (const auto* p = std::any_cast<props::TreeProps>(&record)) {
      return vesk_spec::View::make<GtkView>(realize_tree(node, *p), std::string(kind), node);
    }
  } else if (kind == "vesk.list_item") {
    if (const auto* p = std::any_cast<props::ListItemProps>(&record)) {
      return vesk_spec::View::make<GtkView>(make_list_item(*p), std::string(kind), node);
    }
  }
  return std::nullopt;
}

bool update_collection(GtkWidget* widget, std::string_view kind,
                       const vesk_spec::AnyRecord& patch) {
  if (kind == "vesk.list") {
    if (const auto* p = vesk_spec::patch_of<props::ListPatch>(patch)) apply_list_patch(widget, *p);
    return true;
  }
  if (kind == "vesk.tree") {
    if (const auto* p = vesk_spec::patch_of<props::TreePatch>(patch)) apply_tree_patch(widget, *p);
    return true;
  }
  if (kind == "vesk.list_item") {
    if (const auto* p = vesk_spec::patch_of<props::ListItemPatch>(patch)) {
      update_list_item(widget, *p);
    }
    return true;
  }
  return false;
}

void forget_collection(GtkWidget* widget) {
  forget_list(widget);
  forget_tree(widget);
}

bool focus_collection(GtkWidget* widget, bool focused) {
  if (is_list(widget)) {
    focus_list(widget, focused);
    return true;
  }
  if (GtkWidget* view = tree_view_of(widget)) {
    if (focused) {
      gtk_widget_grab_focus(view);
    } else {
      input::focus(widget, false);
    }
    return true;
  }
  return false;
}

namespace {

// The cell a list item was set up with, kept on the item.
GQuark item_cell_quark() {
  static const GQuark quark = g_quark_from_static_string("vesk-list-item-cell");
  return quark;
}

}  // namespace

void set_item_cell(GtkListItem* item, GtkWidget* cell) {
  gtk_list_item_set_child(item, cell);
  g_object_set_qdata_full(G_OBJECT(item), item_cell_quark(), g_object_ref(cell), g_object_unref);
}

GtkWidget* cell_of_item(GtkListItem* item) {
  if (GtkWidget* child = gtk_list_item_get_child(item)) return child;
  return static_cast<GtkWidget*>(g_object_get_qdata(G_OBJECT(item), item_cell_quark()));
}

GtkWidget* take_item_cell(GtkListItem* item) {
  return static_cast<GtkWidget*>(g_object_steal_qdata(G_OBJECT(item), item_cell_quark()));
}

}  // namespace vesk_toolkit_gtk::list
