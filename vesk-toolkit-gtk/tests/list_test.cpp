// The native list in a shown window, over a source of keyed rows: cells and heights, splices and
// held changes, selection reports, reordering, row menus and list-item rows.
#include <gmock/gmock.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include <X11/keysym.h>

#include "input_internal.hpp"
#include "list_internal.hpp"
#include "list_swipe_internal.hpp"
#include "support.hpp"
#include "vesk_log/capture.hpp"
#include "vesk_spec/list_scroll.hpp"
#include "vesk_spec/props.hpp"
#include "vesk_testing/pictures.hpp"

namespace vesk_toolkit_gtk {
namespace {

using testing::pump;
using testing::pump_until;
using vesk_spec::Event;
using vesk_spec::NodeId;
using vesk_spec::View;
namespace props = vesk_spec::props;
using props::RowDelta;

// Rows of a source: keys, which are headers or supplements, and the height each key measures.
struct Rows {
  std::vector<std::uint64_t> keys;
  std::set<std::uint64_t> headers;      // by key
  std::set<std::uint64_t> supplements;  // by key
  std::map<std::uint64_t, double> heights;
  std::map<void*, std::uint64_t> cell_keys;  // what each cell shows
  std::vector<std::pair<std::uint64_t, void*>> binds;
  std::vector<void*> recycled;
  std::vector<void*> released;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> guarded;
  std::optional<std::int64_t> guard_answer;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> performed;
  std::vector<std::tuple<std::uint64_t, bool, std::uint64_t>> swiped;
  bool plain_leading = false;  // the leading swipe action has no tint
  bool free = true;
  std::vector<vesk_spec::ListViewport> viewports;

  double height_of(std::uint64_t key) const {
    const auto found = heights.find(key);
    return found == heights.end() ? 30 : found->second;
  }
};

vesk_spec::ListSource source_of(const std::shared_ptr<Rows>& rows, bool sectioned = false,
                                bool reorder = false, bool swipe = false) {
  vesk_spec::ListSource source;
  source.row_count = [rows] { return static_cast<std::uint64_t>(rows->keys.size()); };
  source.row_key = [rows](std::uint64_t row) {
    return row < rows->keys.size() ? rows->keys[row] : 0;
  };
  auto bind = [rows](std::uint64_t row, vesk_spec::CellHandle cell) {
    rows->binds.emplace_back(row, cell);
    if (!rows->free || row >= rows->keys.size()) return;
    rows->cell_keys[cell] = rows->keys[row];
    auto* box = static_cast<GtkWidget*>(cell);
    if (gtk_widget_get_first_child(box) == nullptr) {
      gtk_widget_set_parent(gtk_label_new("row"), box);
    }
  };
  source.bind = bind;
  source.bind_marked = bind;
  source.recycle = [rows](vesk_spec::CellHandle cell) { rows->recycled.push_back(cell); };
  source.release = [rows](vesk_spec::CellHandle cell) { rows->released.push_back(cell); };
  source.layout = [](vesk_spec::CellHandle, double) {};
  source.height = [rows](vesk_spec::CellHandle cell) {
    const auto found = rows->cell_keys.find(cell);
    return found == rows->cell_keys.end() ? 0.0 : rows->height_of(found->second);
  };
  source.on_viewport = [rows](const vesk_spec::ListViewport& viewport) {
    rows->viewports.push_back(viewport);
  };
  if (sectioned) {
    source.is_header = [rows](std::uint64_t row) {
      return row < rows->keys.size() && rows->headers.contains(rows->keys[row]);
    };
    source.is_supplement = [rows](std::uint64_t row) {
      return row < rows->keys.size() && rows->supplements.contains(rows->keys[row]);
    };
  }
  if (reorder) {
    source.reorder = vesk_spec::ListReorder{
        [rows](std::uint64_t from, std::uint64_t to) -> std::int64_t {
          rows->guarded.emplace_back(from, to);
          return rows->guard_answer.value_or(static_cast<std::int64_t>(to));
        },
        [rows](std::uint64_t from, std::uint64_t to) {
          rows->performed.emplace_back(from, to);
          const std::uint64_t key = rows->keys[from];
          rows->keys.erase(rows->keys.begin() + static_cast<std::ptrdiff_t>(from));
          rows->keys.insert(rows->keys.begin() + static_cast<std::ptrdiff_t>(to), key);
        }};
  }
  if (swipe) {
    source.swipe = vesk_spec::ListSwipe{
        [rows](std::uint64_t, vesk_spec::SwipeEdge edge) {
          std::vector<vesk_spec::ListSwipeAction> actions;
          if (edge == vesk_spec::SwipeEdge::Trailing) {
            actions.push_back({"Delete", {}, 1, vesk_spec::Symbol::Delete});
            actions.push_back({"Flag", vesk_spec::ink::Ink(vesk_geometry::Color{1, 0.6, 0, 1}), 0,
                               vesk_spec::Symbol::Bookmark});
          } else if (rows->plain_leading) {
            actions.push_back({"Unread", {}, 0, {}});
          } else {
            actions.push_back(
                {"Unread", vesk_spec::ink::Ink(vesk_geometry::Color{0.1, 0.4, 0.95, 1}), 0, {}});
          }
          return actions;
        },
        [rows](std::uint64_t row, vesk_spec::SwipeEdge edge, std::uint64_t index) {
          rows->swiped.emplace_back(row, edge == vesk_spec::SwipeEdge::Trailing, index);
        }};
  }
  return source;
}

std::vector<std::uint64_t> keys_from(std::uint64_t first, std::uint64_t count) {
  std::vector<std::uint64_t> keys;
  for (std::uint64_t i = 0; i < count; ++i) keys.push_back(first + i);
  return keys;
}

class ListTest : public ShownWindowTest {
 protected:
  void SetUp() override {
    ShownWindowTest::SetUp();
    rows = std::make_shared<Rows>();
    list::set_tree_probe([rows = rows] { return rows->free; });
  }
  void TearDown() override {
    if (list_view) toolkit.release(*list_view);
    list::set_tree_probe({});
  }

  // Whether any cell the list has bound shows a row yet.
  bool any_filled(GtkWidget* handle) const {
    for (const auto& [row, cell] : list::bound_cells(handle)) {
      if (rows->cell_keys.contains(cell)) return true;
    }
    return false;
  }

  // A list of `height` points in a shown window, with the source attached.
  GtkWidget* show(props::ListProps list_props = {}, double height = 200, bool sectioned = false,
                  bool reorder = false, bool swipe = false) {
    content = open();
    list_view = toolkit.realize("vesk.list", list_props, NodeId(9));
    toolkit.insert(*content, *list_view, 0);
    toolkit.set_frame(*list_view, {{0, 0}, {300, height}}, std::nullopt);
    toolkit.attach_list(*list_view, source_of(rows, sectioned, reorder, swipe));
    GtkWidget* handle = widget(*list_view);
    EXPECT_TRUE(pump_until([&] {
      const auto cells = list::bound_cells(handle);
      return !cells.empty() && gtk_widget_get_height(list::list_view_of(handle)) > 0 &&
             gtk_widget_get_height(gtk_widget_get_parent(cells.front().second)) > 0;
    }));
    pump();
    return handle;
  }

  void patch(props::ListPatch list_patch) {
    toolkit.update(*list_view, "vesk.list", list_patch, std::nullopt);
  }

  list::ListProbe seen() { return *list::probe(widget(*list_view)); }

  GtkWidget* cell_of(std::uint64_t row) {
    for (const auto& [r, cell] : list::bound_cells(widget(*list_view))) {
      if (r == row) return cell;
    }
    return nullptr;
  }

  // Selection as the user makes it: through the view's selection model, not the back end.
  GtkSelectionModel* selection() {
    GtkWidget* view = list::list_view_of(widget(*list_view));
    return gtk_list_view_get_model(GTK_LIST_VIEW(view));
  }

  std::vector<Event> list_events() const { return events_for(NodeId(9)); }

  std::shared_ptr<Rows> rows;
  std::optional<View> content;
  std::optional<View> list_view;
};

// ---- Cells and heights ----

TEST_F(ListTest, WithoutASourceTheListHasNoRowsAndWithOneItShowsAndBindsItsRows) {
  content = open();
  list_view = toolkit.realize("vesk.list", props::ListProps{}, NodeId(9));
  toolkit.insert(*content, *list_view, 0);
  toolkit.set_frame(*list_view, {{0, 0}, {300, 200}}, std::nullopt);
  pump();
  EXPECT_EQ(seen().shown_rows, 0u);
  EXPECT_TRUE(list::bound_cells(widget(*list_view)).empty());

  rows->keys = keys_from(100, 5);
  toolkit.attach_list(*list_view, source_of(rows));
  ASSERT_TRUE(pump_until([&] { return list::bound_cells(widget(*list_view)).size() == 5; }));
  EXPECT_EQ(seen().shown_rows, 5u);
  for (const auto& [row, cell] : list::bound_cells(widget(*list_view))) {
    EXPECT_EQ(rows->cell_keys.at(cell), 100 + row);
  }
  // Wrong props give the placeholder, not a list.
  const View other = toolkit.realize("vesk.list", props::TreeProps{}, NodeId(10));
  EXPECT_FALSE(list::is_list(widget(other)));
}

TEST_F(ListTest, HeightsAreMeasuredOncePerKeyAndSetTheEstimatesOfTheirKind) {
  rows->keys = {1, 2, 3, 4, 5, 6};
  rows->headers = {1, 4};
  rows->supplements = {6};
  rows->heights = {{1, 20}, {2, 36}, {3, 0}, {4, 22}, {5, 36}, {6, 80}};
  GtkWidget* handle = show({}, 400, true);
  const list::ListProbe probe = seen();
  // The last header measured sets the estimate of headers, the last ordinary row that of rows;
  // the supplement changes neither, and a height of 0 is not kept.
  EXPECT_DOUBLE_EQ(probe.header_height, 22);
  EXPECT_DOUBLE_EQ(probe.row_estimate, 36);
  const std::map<std::uint64_t, double> heights(probe.heights.begin(), probe.heights.end());
  EXPECT_EQ(heights,
            (std::map<std::uint64_t, double>{{1, 20}, {2, 36}, {4, 22}, {5, 36}, {6, 80}}));
  // Each row is given its measured height once the posted update ran.
  ASSERT_TRUE(pump_until([&] {
    int h = 0;
    gtk_widget_get_size_request(cell_of(5), nullptr, &h);
    return h == 80;
  }));
  for (const auto& [row, expected] :
       std::vector<std::pair<std::uint64_t, int>>{{0, 20}, {1, 36}, {2, 36}, {3, 22}, {5, 80}}) {
    int h = 0;
    gtk_widget_get_size_request(cell_of(row), nullptr, &h);
    EXPECT_EQ(h, expected) << "row " << row;
  }
  EXPECT_DOUBLE_EQ(list::row_height(handle, 2), 36);  // unmeasured: the estimate
}

TEST_F(ListTest, AMeasurementWithinHalfAPointChangesNoRow) {
  rows->keys = {1, 2};
  rows->heights = {{1, 44.4}, {2, 45}};
  show();
  pump();
  int first = 0, second = 0;
  gtk_widget_get_size_request(cell_of(0), nullptr, &first);
  gtk_widget_get_size_request(cell_of(1), nullptr, &second);
  // Both were first given the estimate of 44; only the second differs by more than 0.5.
  EXPECT_EQ(first, 44);
  EXPECT_EQ(second, 45);
}

TEST_F(ListTest, FixedHeightsAreNotMeasured) {
  rows->keys = {1, 2};
  rows->heights = {{1, 80}, {2, 80}};
  show(props::ListProps{.row_height = props::RowHeight::Fixed{30}});
  EXPECT_TRUE(seen().heights.empty());
  int h = 0;
  gtk_widget_get_size_request(cell_of(0), nullptr, &h);
  EXPECT_EQ(h, 30);
}

TEST_F(ListTest, ACellBoundWhileTheTreeIsBusyIsBoundAgainOnTheNextPass) {
  rows->keys = keys_from(1, 4);
  rows->free = false;
  GtkWidget* handle = show();
  EXPECT_EQ(seen().pending, list::bound_cells(handle).size());
  EXPECT_TRUE(rows->cell_keys.empty());

  rows->free = true;
  const std::size_t before = rows->binds.size();
  patch(props::ListPatch::Splice{});  // nothing changes; a realisation pass follows
  pump();
  EXPECT_EQ(seen().pending, 0u);
  EXPECT_EQ(rows->binds.size() - before, 4u);
  EXPECT_EQ(rows->cell_keys.size(), 4u);

  // Cells that hold content and are not pending are left alone by the next pass.
  const std::size_t after = rows->binds.size();
  patch(props::ListPatch::Splice{});
  pump();
  EXPECT_EQ(rows->binds.size(), after);
}

// GTK binds the rows again whenever the list comes into another place, also while the element
// tree is busy with a change of its own (a page moved to another column): those cells fill once
// the tree is free, with no row change or scroll to come.
TEST_F(ListTest, CellsBoundWhileTheTreeIsBusyFillOnceItIsFreeWithNothingElseToCome) {
  rows->keys = keys_from(1, 4);
  GtkWidget* handle = show();
  ASSERT_EQ(seen().pending, 0u);
  const View other = toolkit.realize("vesk.container", props::ContainerProps{}, NodeId(12));
  toolkit.insert(*content, other, 1);
  toolkit.set_frame(other, {{0, 0}, {300, 200}}, std::nullopt);

  rows->free = false;
  toolkit.remove(*content, *list_view);
  toolkit.insert(other, *list_view, 0);
  ASSERT_GT(seen().pending, 0u) << "GTK bound no cell while the tree was busy";
  rows->free = true;
  ASSERT_TRUE(pump_until([&] { return seen().pending == 0; }))
      << seen().pending << " cells wait for a pass that never comes";
  const auto cells = list::bound_cells(handle);
  ASSERT_EQ(cells.size(), 4u);
  for (const auto& [row, cell] : cells) {
    EXPECT_EQ(rows->cell_keys[cell], row + 1) << row;
    EXPECT_NE(gtk_widget_get_first_child(cell), nullptr) << row;
  }
}

// A list not laid out yet fills the rows of its first screen before its first frame and the
// cells GTK bound below it once that frame is drawn.
TEST_F(ListTest, BeforeItsFirstFrameAListFillsOnlyItsFirstScreen) {
  rows->keys = keys_from(1, 400);
  content = open();
  list_view = toolkit.realize("vesk.list", props::ListProps{}, NodeId(9));
  toolkit.insert(*content, *list_view, 0);
  toolkit.set_frame(*list_view, {{0, 0}, {300, 200}}, std::nullopt);
  // GTK binds its cells as the rows arrive, while the tree is busy: they wait for the pass.
  rows->free = false;
  toolkit.attach_list(*list_view, source_of(rows));
  rows->free = true;
  GtkWidget* handle = widget(*list_view);
  const std::size_t bound = list::bound_cells(handle).size();
  // GTK binds well past the window (as far as the rows held back for the first frame allow).
  ASSERT_GT(bound, 40u);
  ASSERT_EQ(gtk_widget_get_height(list::list_view_of(handle)), 0);

  // The pass runs ahead of the frame; a turn of the loop may first dispatch only a window event
  // that was ready before it, so the loop turns until the pass filled a cell.
  ASSERT_TRUE(pump_until([&] { return any_filled(handle); }));
  std::uint64_t filled_to = 0;
  for (const auto& [row, cell] : list::bound_cells(handle)) {
    if (rows->cell_keys.contains(cell)) {
      EXPECT_EQ(rows->cell_keys.at(cell), 1 + row);
      filled_to = std::max(filled_to, row + 1);
    }
  }
  // Every row the list's 200 points show is filled, each in view once; far rows wait. Rows are
  // counted at the 30 points they measure: seven reach the bottom of the list's frame, however
  // tall its window.
  EXPECT_EQ(filled_to, 7u);
  EXPECT_LT(filled_to, bound / 2);
  EXPECT_EQ(seen().pending, bound - filled_to);
  EXPECT_EQ(rows->binds.size(), bound + filled_to);

  ASSERT_TRUE(pump_until([&] { return seen().pending == 0; }));
  for (const auto& [row, cell] : list::bound_cells(handle)) {
    ASSERT_TRUE(rows->cell_keys.contains(cell)) << row;
    EXPECT_EQ(rows->cell_keys.at(cell), 1 + row);
  }
  EXPECT_GT(gtk_widget_get_height(list::list_view_of(handle)), 0);

  // Once laid out, a list fills every cell GTK binds at once.
  patch(props::ListPatch::Reload{});
  pump();
  EXPECT_EQ(seen().pending, 0u);
}

// Rows taller than the list's first guess are filled before the first frame only as far as their
// measured heights reach down the window.
TEST_F(ListTest, BeforeItsFirstFrameTallRowsFillOnlyAsFarAsTheyReach) {
  rows->keys = keys_from(1, 400);
  for (const std::uint64_t key : rows->keys) rows->heights[key] = 100;
  content = open();
  list_view = toolkit.realize("vesk.list", props::ListProps{}, NodeId(9));
  toolkit.insert(*content, *list_view, 0);
  toolkit.set_frame(*list_view, {{0, 0}, {300, 200}}, std::nullopt);
  rows->free = false;
  toolkit.attach_list(*list_view, source_of(rows));
  rows->free = true;
  GtkWidget* handle = widget(*list_view);
  ASSERT_EQ(gtk_widget_get_height(list::list_view_of(handle)), 0);
  ASSERT_TRUE(pump_until([&] { return any_filled(handle); }));
  std::uint64_t filled = 0;
  for (const auto& [row, cell] : list::bound_cells(handle))
    filled += rows->cell_keys.contains(cell);
  // Two rows of 100 points fill the list's 200.
  EXPECT_EQ(filled, 2u);
  // After the first frame every bound row is filled, at its height.
  ASSERT_TRUE(pump_until([&] { return seen().pending == 0; }));
  pump();
  ASSERT_NE(cell_of(0), nullptr);
  EXPECT_EQ(gtk_widget_get_height(cell_of(0)), 100);
}

// A list placed in a frame taller than its window shows no more than the window does: its first
// screen ends at the window's height.
TEST_F(ListTest, BeforeItsFirstFrameAListTallerThanItsWindowFillsOnlyToTheWindow) {
  rows->keys = keys_from(1, 400);
  content = open();
  list_view = toolkit.realize("vesk.list", props::ListProps{}, NodeId(9));
  toolkit.insert(*content, *list_view, 0);
  toolkit.set_frame(*list_view, {{0, 0}, {300, 20000}}, std::nullopt);
  rows->free = false;
  toolkit.attach_list(*list_view, source_of(rows));
  rows->free = true;
  GtkWidget* handle = widget(*list_view);
  ASSERT_EQ(gtk_widget_get_height(list::list_view_of(handle)), 0);
  ASSERT_TRUE(pump_until([&] { return any_filled(handle); }));
  std::uint64_t filled = 0;
  for (const auto& [row, cell] : list::bound_cells(handle))
    filled += rows->cell_keys.contains(cell);
  const int window_height =
      gtk_widget_get_height(GTK_WIDGET(gtk_widget_get_root(list::list_view_of(handle))));
  ASSERT_GT(window_height, 0);
  EXPECT_GE(filled, 2u);
  EXPECT_LE(filled, static_cast<std::uint64_t>(std::ceil(window_height / 30.0)) + 1);
  EXPECT_GT(seen().pending, 0u);
}

// Rows that come to a list not on screen yet are made into GTK items only for the rows GTK
// shows, not one for every row; on screen the list shows them from the top.
TEST_F(ListTest, RowsComingToAListNotOnScreenAreMadeOnlyForTheRowsShown) {
  content = open();
  list_view = toolkit.realize("vesk.list", props::ListProps{}, NodeId(9));
  GtkWidget* handle = widget(*list_view);
  // Rows of the row model, and how many of them have an item made.
  auto items = [&] {
    GListModel* model = nullptr;
    g_object_get(gtk_list_view_get_model(GTK_LIST_VIEW(list::list_view_of(handle))), "model",
                 &model, nullptr);
    const guint count = g_list_model_get_n_items(model);
    std::uint64_t made = 0;
    for (guint row = 0; row < count; ++row) made += list::row_model_peek(model, row) != nullptr;
    g_object_unref(model);
    return std::pair<std::uint64_t, std::uint64_t>(count, made);
  };
  rows->keys = keys_from(1, 1);
  toolkit.attach_list(*list_view, source_of(rows));
  rows->keys = keys_from(1, 5000);
  patch(props::ListPatch::Reload{});
  EXPECT_EQ(items().first, 5000u);
  EXPECT_LT(items().second, 1000u);

  toolkit.insert(*content, *list_view, 0);
  toolkit.set_frame(*list_view, {{0, 0}, {300, 200}}, std::nullopt);
  ASSERT_TRUE(pump_until([&] { return cell_of(0) != nullptr && seen().pending == 0; }));
  pump();
  for (const auto& [row, cell] : list::bound_cells(handle)) {
    ASSERT_TRUE(rows->cell_keys.contains(cell)) << row;
    EXPECT_EQ(rows->cell_keys.at(cell), 1 + row);
  }
  EXPECT_EQ(items().first, 5000u);
  EXPECT_LT(items().second, 1000u);
}

// A list given many rows in a window not shown yet, as a program builds its first window.
class FirstScreenRowsTest : public ListTest {
 protected:
  GtkWidget* attach_before_first_frame(std::uint64_t count) {
    rows->keys = keys_from(1, count);
    vesk_spec::WindowOptions options;
    options.start_hidden = true;
    const vesk_spec::OpenedWindow opened = toolkit.open_window(NodeId(7), options, false);
    EXPECT_EQ(opened.kind, vesk_spec::OpenedWindow::Kind::Ready);
    content = opened.root;
    window = static_cast<GtkWidget*>(window_of(opened.root));
    list_view = toolkit.realize("vesk.list", props::ListProps{}, NodeId(9));
    toolkit.insert(*content, *list_view, 0);
    toolkit.set_frame(*list_view, {{0, 0}, {300, 200}}, std::nullopt);
    toolkit.attach_list(*list_view, source_of(rows));
    return widget(*list_view);
  }

  // The rows the window or the tallest monitor can show at the lowest row height, and the spare
  // ones.
  std::uint64_t first_screen_bound(GtkWidget* handle) const {
    GListModel* monitors = gdk_display_get_monitors(gtk_widget_get_display(handle));
    int width = 0;
    int tallest = 0;
    gtk_window_get_default_size(GTK_WINDOW(window), &width, &tallest);
    tallest = std::max(tallest, gtk_widget_get_height(window));
    for (guint at = 0; at < g_list_model_get_n_items(monitors); ++at) {
      auto* monitor = static_cast<GdkMonitor*>(g_list_model_get_item(monitors, at));
      GdkRectangle geometry{};
      gdk_monitor_get_geometry(monitor, &geometry);
      tallest = std::max(tallest, geometry.height);
      g_object_unref(monitor);
    }
    return static_cast<std::uint64_t>(std::ceil(tallest / 28.0)) + 8;
  }

  GtkWidget* window = nullptr;

  std::vector<std::uint64_t> selected_in_view() {
    std::vector<std::uint64_t> rows_selected;
    GtkBitset* set = gtk_selection_model_get_selection(selection());
    for (guint at = 0; at < gtk_bitset_get_size(set); ++at) {
      rows_selected.push_back(gtk_bitset_get_nth(set, at));
    }
    gtk_bitset_unref(set);
    return rows_selected;
  }
};

// GTK makes an item for some 200 rows of a list, shown or not: before its first frame the list
// holds only the rows that frame can show, and the others join once it is drawn.
TEST_F(FirstScreenRowsTest, RowsBelowTheFirstScreenJoinAfterTheFirstFrame) {
  GtkWidget* handle = attach_before_first_frame(5000);
  const std::uint64_t limit = first_screen_bound(handle);
  ASSERT_LT(limit, 150u);
  EXPECT_EQ(seen().shown_rows, limit);
  EXPECT_EQ(seen().held_back, 5000 - limit);
  EXPECT_LE(list::bound_cells(handle).size(), limit);
  // The keys are the source's all along: a selection kept by key finds any row.
  EXPECT_EQ(seen().shown_keys.size(), 5000u);

  gtk_window_present(GTK_WINDOW(window));
  ASSERT_TRUE(pump_until([&] { return seen().held_back == 0 && seen().pending == 0; }));
  EXPECT_EQ(seen().shown_rows, 5000u);
  EXPECT_GT(list::bound_cells(handle).size(), limit);
  for (const auto& [row, cell] : list::bound_cells(handle)) {
    ASSERT_TRUE(rows->cell_keys.contains(cell)) << row;
    EXPECT_EQ(rows->cell_keys.at(cell), 1 + row);
  }
  // Shown once, a list takes every row at once.
  rows->keys = keys_from(1, 6000);
  patch(props::ListPatch::Reload{});
  EXPECT_EQ(seen().shown_rows, 6000u);
  EXPECT_EQ(seen().held_back, 0u);
}

// What comes before the first frame, and whether it needs the rows below the first screen.
enum class EarlyChange { SpliceBelow, SelectBelow, SelectWithin, SelectBelowInPass, ScrollToEnd };

class EarlyChangeTest : public FirstScreenRowsTest,
                        public ::testing::WithParamInterface<EarlyChange> {};

std::string early_change_name(const ::testing::TestParamInfo<EarlyChange>& info) {
  static constexpr const char* kNames[] = {"SpliceBelow", "SelectBelow", "SelectWithin",
                                           "SelectBelowInPass", "ScrollToEnd"};
  return kNames[static_cast<int>(info.param)];
}

// Whatever needs rows below the first screen before the first frame brings them all in first: a
// splice fits the rows the source had, a selection or a scroll reaches its row. A selection
// among the rows shown leaves the others out.
TEST_P(EarlyChangeTest, SeesEveryRowOfTheSource) {
  attach_before_first_frame(5000);
  ASSERT_GT(seen().held_back, 0u);
  vesk_log::Capture capture;
  bool brings_all = true;
  switch (GetParam()) {
    case EarlyChange::SpliceBelow:
      rows->keys.insert(rows->keys.begin() + 4000, 9001);
      patch(props::ListPatch::Splice{{RowDelta::Insert{4000}}});
      EXPECT_EQ(seen().shown_rows, 5001u);
      EXPECT_EQ(seen().shown_keys, rows->keys);
      break;
    case EarlyChange::SelectBelow:
      patch(props::ListPatch::Select{{4500}});
      EXPECT_EQ(selected_in_view(), (std::vector<std::uint64_t>{4500}));
      break;
    case EarlyChange::SelectWithin:
      patch(props::ListPatch::Select{{3}});
      EXPECT_EQ(selected_in_view(), (std::vector<std::uint64_t>{3}));
      brings_all = false;
      break;
    case EarlyChange::SelectBelowInPass:
      list::in_row_pass([&] { patch(props::ListPatch::Select{{4700}}); });
      ASSERT_TRUE(pump_until([&] { return !seen().held; }));
      EXPECT_EQ(selected_in_view(), (std::vector<std::uint64_t>{4700}));
      break;
    case EarlyChange::ScrollToEnd:
      toolkit.list_scroll(*list_view, vesk_spec::ListScrollRequest{});
      ASSERT_TRUE(pump_until([&] { return seen().held_back == 0; }));
      EXPECT_EQ(seen().shown_rows, 5000u);
      break;
  }
  EXPECT_EQ(seen().held_back == 0, brings_all);
  // No change fell back to a reload: only the attach reset the rows.
  EXPECT_EQ(seen().reloads, 1u);
  EXPECT_TRUE(capture.records().empty()) << ::testing::PrintToString(capture.messages());
}

INSTANTIATE_TEST_SUITE_P(BeforeTheFirstFrame, EarlyChangeTest,
                         ::testing::Values(EarlyChange::SpliceBelow, EarlyChange::SelectBelow,
                                           EarlyChange::SelectWithin,
                                           EarlyChange::SelectBelowInPass,
                                           EarlyChange::ScrollToEnd),
                         early_change_name);

TEST_F(ListTest, ACellRecycledOnlyWhenNotBoundAgain) {
  rows->keys = keys_from(1, 6);
  GtkWidget* handle = show();
  GtkListItemFactory* factory =
      gtk_list_view_get_factory(GTK_LIST_VIEW(list::list_view_of(handle)));
  GtkWidget* kept = cell_of(1);
  GtkWidget* dropped = cell_of(2);
  auto item_of = [](GtkWidget* cell) {
    return g_object_get_qdata(G_OBJECT(cell), g_quark_from_static_string("vesk-list-item"));
  };
  rows->recycled.clear();
  // GTK unbinds both; one is bound again before the posted recycle runs.
  g_signal_emit_by_name(factory, "unbind", item_of(kept));
  g_signal_emit_by_name(factory, "unbind", item_of(dropped));
  g_signal_emit_by_name(factory, "bind", item_of(kept));
  pump();
  EXPECT_EQ(rows->recycled, (std::vector<void*>{dropped}));

  // Rows that go for good give their cells back.
  rows->keys = keys_from(1, 2);
  patch(props::ListPatch::Reload{});
  pump();
  EXPECT_GE(rows->recycled.size(), 4u);
}

// A list moved to another parent has every row made anew by GTK 4.8, which takes each cell off
// its item before it tears the item down: the content of every such cell is given back.
TEST_F(ListTest, EveryCellGtkTearsDownGivesItsContentBack) {
  rows->keys = keys_from(1, 6);
  GtkWidget* handle = show();
  std::set<void*> before;
  for (const auto& [row, cell] : list::bound_cells(handle)) before.insert(cell);
  ASSERT_EQ(before.size(), 6u);
  GtkWidget* other = testing::move_into_new_box(handle, widget(*content));
  ASSERT_TRUE(pump_until([&] { return rows->released.size() >= before.size(); }));
  EXPECT_EQ(std::set<void*>(rows->released.begin(), rows->released.end()), before);
  // The rows show again in cells of their own.
  ASSERT_TRUE(pump_until([&] { return list::bound_cells(handle).size() == 6; }));
  for (const auto& [row, cell] : list::bound_cells(handle)) EXPECT_FALSE(before.contains(cell));
  testing::move_back_from_box(handle, other, widget(*content));
}

// ---- Splices and held changes ----

TEST_F(ListTest, ASpliceThatDoesNotFitReloadsOnceKeepingSelectionAndScrollPosition) {
  rows->keys = keys_from(100, 40);
  GtkWidget* handle = show({}, 200);
  GtkWidget* view = list::list_view_of(handle);
  GtkAdjustment* adjustment = gtk_scrollable_get_vadjustment(GTK_SCROLLABLE(view));
  gtk_adjustment_set_value(adjustment, 300);
  pump();
  patch(props::ListPatch::Select{{12}});
  pump();
  ASSERT_EQ(seen().selected, (std::vector<std::uint64_t>{12}));

  vesk_log::Capture capture;
  rows->keys.erase(rows->keys.begin());  // key 112 moves to row 11
  rows->keys.push_back(900);
  patch(props::ListPatch::Splice{{RowDelta::Insert{0}, RowDelta::Insert{0}}});
  pump();
  std::size_t warnings = 0;
  for (const auto& record : capture.records()) {
    if (record.message ==
        "vesk-toolkit-gtk: a list splice of 2 rows does not fit the 40 rows shown; reloading") {
      ++warnings;
    }
  }
  EXPECT_EQ(warnings, 1u);
  EXPECT_EQ(seen().selected, (std::vector<std::uint64_t>{11}));
  EXPECT_DOUBLE_EQ(gtk_adjustment_get_value(adjustment), 300);
  EXPECT_EQ(seen().shown_keys, rows->keys);
  EXPECT_TRUE(list_events().empty());
}

TEST_F(ListTest, InsertsAtTheEndFitAndBeyondItReload) {
  rows->keys = keys_from(1, 3);
  show();
  const std::uint64_t reloads = seen().reloads;
  rows->keys.push_back(4);
  patch(props::ListPatch::Splice{{RowDelta::Insert{3}}});
  pump();
  EXPECT_EQ(seen().reloads, reloads);
  EXPECT_EQ(seen().shown_keys, (std::vector<std::uint64_t>{1, 2, 3, 4}));

  rows->keys.push_back(5);
  vesk_log::Capture capture;
  patch(props::ListPatch::Splice{{RowDelta::Insert{5}}});
  pump();
  EXPECT_EQ(seen().reloads, reloads + 1);
  EXPECT_EQ(seen().shown_rows, 5u);
}

TEST_F(ListTest, ChangesInsideAPassAreHeldAndAReloadReplacesHeldEdits) {
  rows->keys = keys_from(1, 3);
  show();
  list::in_row_pass([&] {
    rows->keys.insert(rows->keys.begin(), 50);
    patch(props::ListPatch::Splice{{RowDelta::Insert{0}}});
    EXPECT_TRUE(seen().held);
    EXPECT_EQ(seen().held_edits, 1u);
    // While held, shown rows map to where their rows now stand.
    EXPECT_TRUE(seen().has_map);
    patch(props::ListPatch::Reload{});
    EXPECT_TRUE(seen().held_reload);
    EXPECT_EQ(seen().held_edits, 0u);
    patch(props::ListPatch::Splice{{RowDelta::Remove{0}}});
    EXPECT_EQ(seen().held_edits, 0u);
    EXPECT_EQ(seen().shown_rows, 3u);
  });
  pump();
  EXPECT_FALSE(seen().held);
  EXPECT_EQ(seen().shown_keys, (std::vector<std::uint64_t>{50, 1, 2, 3}));
}

TEST_F(ListTest, ASelectionArrivingWhileChangesAreHeldAppliesByKeyAfterwards) {
  rows->keys = keys_from(1, 3);
  show();
  list::in_row_pass([&] {
    rows->keys.insert(rows->keys.begin(), 50);
    patch(props::ListPatch::Splice{{RowDelta::Insert{0}}});
    patch(props::ListPatch::Select{{0, 9}});  // the new numbering; row 9 does not exist
    EXPECT_TRUE(seen().selected.empty());
  });
  pump();
  EXPECT_EQ(seen().shown_keys, (std::vector<std::uint64_t>{50, 1, 2, 3}));
  EXPECT_EQ(seen().selected, (std::vector<std::uint64_t>{0}));
  EXPECT_TRUE(list_events().empty());
}

TEST_F(ListTest, AReloadThatSwapsVisibleRowsMovesThemAndOneOffScreenReloads) {
  rows->keys = keys_from(1, 40);
  show({}, 200);
  patch(props::ListPatch::Select{{3}});
  const std::uint64_t reloads = seen().reloads;
  std::swap(rows->keys[1], rows->keys[3]);
  patch(props::ListPatch::Reload{});
  pump();
  EXPECT_EQ(seen().reloads, reloads);
  EXPECT_EQ(seen().moves, 2u);
  EXPECT_EQ(seen().shown_keys, rows->keys);
  EXPECT_EQ(seen().selected, (std::vector<std::uint64_t>{1}));  // key 4 went up

  std::swap(rows->keys[0], rows->keys[35]);
  patch(props::ListPatch::Reload{});
  pump();
  EXPECT_EQ(seen().reloads, reloads + 1);

  // Keys all as before still reload.
  patch(props::ListPatch::Reload{});
  pump();
  EXPECT_EQ(seen().reloads, reloads + 2);
  EXPECT_TRUE(list_events().empty());
}

// Plays the edits on a vector of keys as the source would; inserted rows get keys from `next`.
void play_edits(std::vector<std::uint64_t>& keys, std::span<const RowDelta> edits,
                std::uint64_t next) {
  for (const RowDelta& edit : edits) {
    if (const auto* insert = std::get_if<RowDelta::Insert>(&edit)) {
      keys.insert(keys.begin() + static_cast<std::ptrdiff_t>(insert->row), next++);
    } else if (const auto* remove = std::get_if<RowDelta::Remove>(&edit)) {
      keys.erase(keys.begin() + static_cast<std::ptrdiff_t>(remove->row));
    } else if (const auto* move = std::get_if<RowDelta::Move>(&edit)) {
      const std::uint64_t key = keys[move->from];
      keys.erase(keys.begin() + static_cast<std::ptrdiff_t>(move->from));
      keys.insert(keys.begin() + static_cast<std::ptrdiff_t>(move->to), key);
    }
  }
}

TEST_F(ListTest, ASpliceFillsEachCellGtkBindsOnceAtTheRowItEndsOn) {
  rows->keys = keys_from(1, 40);
  GtkWidget* handle = show({}, 200);
  patch(props::ListPatch::Select{{6}});
  const std::uint64_t reloads = seen().reloads;
  // Edits among the rows GTK has built, which rebind cells between one edit and the next.
  const std::vector<RowDelta> edits{RowDelta::Insert{0},  RowDelta::Remove{3}, RowDelta::Insert{2},
                                    RowDelta::Move{5, 1}, RowDelta::Remove{0}, RowDelta::Insert{7},
                                    RowDelta::Move{0, 9}, RowDelta::Remove{4}};
  play_edits(rows->keys, edits, 100);
  const std::size_t before = rows->binds.size();
  patch(props::ListPatch::Splice{edits});

  // Once the patch returns, every cell shows its row, each filled once, at its final row.
  std::map<void*, std::uint64_t> rows_of_cells;
  for (const auto& [row, cell] : list::bound_cells(handle)) {
    rows_of_cells[cell] = row;
    EXPECT_EQ(rows->cell_keys.at(cell), rows->keys[row]) << "row " << row;
  }
  ASSERT_GT(rows->binds.size(), before);
  std::set<void*> filled;
  for (std::size_t i = before; i < rows->binds.size(); ++i) {
    const auto& [row, cell] = rows->binds[i];
    EXPECT_TRUE(filled.insert(cell).second) << "cell filled twice, last at row " << row;
    ASSERT_TRUE(rows_of_cells.contains(cell));
    EXPECT_EQ(rows_of_cells.at(cell), row);
  }
  EXPECT_EQ(seen().shown_keys, rows->keys);
  EXPECT_EQ(seen().reloads, reloads);
  EXPECT_FALSE(seen().has_map);
  // The selected row (key 7) was never moved: the selection follows it.
  const auto key7 = std::find(rows->keys.begin(), rows->keys.end(), 7u) - rows->keys.begin();
  EXPECT_EQ(seen().selected, (std::vector<std::uint64_t>{static_cast<std::uint64_t>(key7)}));
  pump();
  for (const auto& [row, cell] : list::bound_cells(handle)) {
    EXPECT_EQ(rows->cell_keys.at(cell), rows->keys[row]) << "row " << row;
  }
  EXPECT_TRUE(list_events().empty());
}

TEST_F(ListTest, HeldChangesComeBeforeASpliceArrivingAheadOfTheirTurn) {
  rows->keys = keys_from(1, 3);
  GtkWidget* handle = show();
  const std::uint64_t reloads = seen().reloads;
  list::in_row_pass([&] {
    rows->keys.insert(rows->keys.begin(), 50);
    patch(props::ListPatch::Splice{{RowDelta::Insert{0}}});
  });
  // The pass is over but the held edit waits for a later turn; this splice is numbered after it.
  ASSERT_TRUE(seen().held);
  rows->keys.push_back(60);
  vesk_log::Capture capture;
  patch(props::ListPatch::Splice{{RowDelta::Insert{4}}});
  EXPECT_EQ(seen().reloads, reloads);
  EXPECT_FALSE(seen().held);
  EXPECT_EQ(seen().shown_keys, (std::vector<std::uint64_t>{50, 1, 2, 3, 60}));
  pump();
  EXPECT_EQ(seen().reloads, reloads);
  EXPECT_TRUE(capture.records().empty()) << ::testing::PrintToString(capture.messages());
  for (const auto& [row, cell] : list::bound_cells(handle)) {
    EXPECT_EQ(rows->cell_keys.at(cell), rows->keys[row]) << "row " << row;
  }
}

// The row model against a plain vector of what each row's item is (null: not made yet), over
// long runs of edits that split and empty its blocks.
TEST(ListRowModel, ItemsStayWithTheirRowsThroughEveryEdit) {
  GListModel* model = list::row_model_new();
  struct Change {
    guint position, removed, added;
    bool operator==(const Change&) const = default;
  };
  std::vector<Change> changes;
  g_signal_connect(
      model, "items-changed",
      G_CALLBACK(+[](GListModel*, guint position, guint removed, guint added, gpointer seen) {
        static_cast<std::vector<Change>*>(seen)->push_back({position, removed, added});
      }),
      &changes);
  std::vector<GObject*> expected;
  auto make = [&](guint row) {
    auto* item = G_OBJECT(g_list_model_get_item(model, row));
    g_object_unref(item);  // the model keeps it
    if (expected[row] != nullptr) {
      EXPECT_EQ(item, expected[row]) << "row " << row;
    }
    expected[row] = item;
  };
  auto check = [&](const std::string& when) {
    ASSERT_EQ(list::row_model_count(model), expected.size()) << when;
    ASSERT_EQ(g_list_model_get_n_items(model), expected.size()) << when;
    for (guint row = 0; row < expected.size(); ++row) {
      ASSERT_EQ(list::row_model_peek(model, row), expected[row]) << when << ", row " << row;
    }
    EXPECT_EQ(g_list_model_get_item(model, static_cast<guint>(expected.size())), nullptr);
  };
  auto insert = [&](guint at) {
    list::row_model_insert(model, at);
    expected.insert(expected.begin() + at, nullptr);
    EXPECT_EQ(changes.back(), (Change{at, 0, 1}));
  };
  auto remove = [&](guint at) {
    list::row_model_remove(model, at);
    expected.erase(expected.begin() + at);
    EXPECT_EQ(changes.back(), (Change{at, 1, 0}));
  };

  list::row_model_reset(model, 1000);
  expected.assign(1000, nullptr);
  EXPECT_EQ(changes.back(), (Change{0, 0, 1000}));
  for (guint row = 0; row < 1000; row += 7) make(row);
  check("after the reset");

  std::mt19937 random(20261216);
  for (int step = 1; step <= 6000; ++step) {
    const auto n = static_cast<guint>(expected.size());
    const unsigned kind = random() % 5;
    if (kind <= 1 || n < 2) {
      insert(static_cast<guint>(random() % (n + 1)));
    } else if (kind == 2) {
      remove(static_cast<guint>(random() % n));
    } else if (kind == 3) {
      const auto from = static_cast<guint>(random() % n), to = static_cast<guint>(random() % n);
      list::row_model_move(model, from, to);
      if (from != to) {
        GObject* item = expected[from];
        expected.erase(expected.begin() + from);
        expected.insert(expected.begin() + to, item);
      }
    } else {
      make(static_cast<guint>(random() % n));
    }
    if (step % 500 == 0) check("step " + std::to_string(step));
  }

  // Out of range: nothing changes and nothing is told.
  const std::size_t told = changes.size();
  list::row_model_insert(model, static_cast<guint>(expected.size()) + 1);
  list::row_model_remove(model, static_cast<guint>(expected.size()));
  list::row_model_move(model, 0, static_cast<guint>(expected.size()));
  EXPECT_EQ(changes.size(), told);

  // Emptied from the front, then grown at the end and at the front again.
  while (!expected.empty()) remove(0);
  check("emptied");
  for (guint row = 0; row < 700; ++row) insert(row);
  for (guint row = 0; row < 700; ++row) insert(0);
  for (guint row = 0; row < 1400; row += 3) make(row);
  check("grown again");
  for (guint row = 1399; row >= 700; --row) remove(row);
  check("cut at the end");
  list::row_model_reset(model, 0);
  expected.clear();
  check("reset to nothing");
  insert(0);
  make(0);
  check("one row");
  g_object_unref(model);
}

TEST(ListRowMap, RowsMapToWhereTheyNowStand) {
  // Rows 0..3; remove row 1, insert at 0, move 3 → 1.
  const std::vector<RowDelta> edits{RowDelta::Remove{1}, RowDelta::Insert{0}, RowDelta::Move{3, 1}};
  const list::SpliceRows map = list::SpliceRows::make(4, edits);
  // Working order: [0,2,3] → [4,0,2,3] → [4,3,0,2].
  EXPECT_EQ(map.source_row(0), 2u);
  EXPECT_EQ(map.source_row(1), std::nullopt);
  EXPECT_EQ(map.source_row(2), 3u);
  EXPECT_EQ(map.source_row(3), 1u);
  EXPECT_EQ(map.source_row(4), std::nullopt);
  // Replaying the edits hands out the same identities.
  list::SpliceRows replay = map;
  for (const RowDelta& edit : edits) replay.apply(edit);
  EXPECT_EQ(replay.display(), (std::vector<std::uint64_t>{4, 3, 0, 2}));
  // Edits out of range change nothing.
  list::SpliceRows same = map;
  same.apply(RowDelta::Insert{9});
  same.apply(RowDelta::Remove{4});
  same.apply(RowDelta::Move{0, 4});
  EXPECT_EQ(same.display(), map.display());
}

TEST(ListRowMap, PermutationsAreFoundByWalkingPositions) {
  using Moves = std::vector<std::pair<std::uint64_t, std::uint64_t>>;
  const std::vector<std::uint64_t> old{1, 2, 3, 4};
  EXPECT_EQ(list::permutation_moves(old, std::vector<std::uint64_t>{1, 4, 3, 2}),
            (Moves{{3, 1}, {3, 2}}));
  EXPECT_EQ(list::permutation_moves(old, std::vector<std::uint64_t>{4, 1, 2, 3}), (Moves{{3, 0}}));
  EXPECT_EQ(list::permutation_moves(old, std::vector<std::uint64_t>{1, 2, 3, 5}), std::nullopt);
  EXPECT_EQ(list::permutation_moves(old, std::vector<std::uint64_t>{1, 2, 3}), std::nullopt);
}

// ---- Selection ----

TEST_F(ListTest, SelectionReportsFollowTheKindOfList) {
  rows->keys = keys_from(1, 5);
  show();
  gtk_selection_model_select_item(selection(), 2, TRUE);
  gtk_selection_model_unselect_item(selection(), 2);
  // Selections the back end makes report nothing.
  patch(props::ListPatch::Select{{1}});
  EXPECT_EQ(seen().selected, (std::vector<std::uint64_t>{1}));
  patch(props::ListPatch::Select{{}});
  EXPECT_EQ(list_events(),
            (std::vector<Event>{Event(Event::Selected{2}), Event(Event::SelectionChanged{})}));
  // No row stays selected, so picking the row that was selected reports it again.
  EXPECT_TRUE(seen().selected.empty());
  gtk_selection_model_select_item(selection(), 1, TRUE);
  EXPECT_EQ(list_events().back(), Event(Event::Selected{1}));
}

TEST_F(ListTest, AMultipleSelectionListReportsEveryRowInOrder) {
  rows->keys = keys_from(1, 5);
  show(props::ListProps{.multiple = true});
  gtk_selection_model_select_item(selection(), 3, FALSE);
  gtk_selection_model_select_item(selection(), 1, FALSE);
  EXPECT_EQ(list_events(), (std::vector<Event>{Event(Event::SelectionChanged{{3}}),
                                               Event(Event::SelectionChanged{{1, 3}})}));
}

TEST_F(ListTest, AListThatIsNotSelectableReportsNoSelection) {
  rows->keys = keys_from(1, 3);
  show(props::ListProps{.selectable = false});
  gtk_selection_model_select_item(selection(), 1, TRUE);
  EXPECT_TRUE(list_events().empty());
}

// ---- Reordering ----

TEST_F(ListTest, ADropOffersTheTargetToTheGuardWhoseAnswerPlacesTheGap) {
  rows->keys = keys_from(1, 5);
  GtkWidget* handle = show({}, 300, false, true);
  rows->guard_answer = 1;
  EXPECT_EQ(list::drop_gap(handle, "2", 4), 1u);
  EXPECT_EQ(rows->guarded.back(), (std::pair<std::uint64_t, std::uint64_t>{2, 3}));
  rows->guard_answer = 4;
  EXPECT_EQ(list::drop_gap(handle, "2", 4), 5u);  // after the dragged row: one further down
  rows->guard_answer = -1;
  EXPECT_EQ(list::drop_gap(handle, "2", 4), std::nullopt);
  // Payloads that are not a row of this list are refused before the guard is asked.
  rows->guarded.clear();
  rows->guard_answer.reset();
  for (const char* text : {"", "+", "-1", "2a", "5", "99999999999999999999"}) {
    EXPECT_EQ(list::drop_gap(handle, text, 1), std::nullopt) << text;
  }
  EXPECT_TRUE(rows->guarded.empty());

  // The drop moves the row, and the list settles on the next turn.
  rows->guard_answer = 1;
  EXPECT_TRUE(list::accept_drop(handle, "+3", 0));
  EXPECT_EQ(rows->performed, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{3, 1}}));
  EXPECT_EQ(seen().shown_keys, (std::vector<std::uint64_t>{1, 4, 2, 3, 5}));
  pump();
  EXPECT_EQ(seen().shown_keys, rows->keys);
  // Dropping a row where it stands accepts and changes nothing.
  rows->guard_answer.reset();
  EXPECT_TRUE(list::accept_drop(handle, "2", 2));
  EXPECT_EQ(rows->performed.size(), 1u);
}

TEST_F(ListTest, HeadersAndSupplementsCannotBeDraggedNorRowsOfAListWithoutReordering) {
  rows->keys = {1, 2, 3};
  rows->headers = {1};
  rows->supplements = {3};
  GtkWidget* handle = show({}, 200, true, true);
  EXPECT_EQ(list::drag_payload(handle, 0), std::nullopt);
  EXPECT_EQ(list::drag_payload(handle, 1), "1");
  EXPECT_EQ(list::drag_payload(handle, 2), std::nullopt);
  toolkit.attach_list(*list_view, source_of(rows, true, false));
  EXPECT_EQ(list::drag_payload(handle, 1), std::nullopt);
  EXPECT_FALSE(list::accept_drop(handle, "1", 0));
}

TEST_F(ListTest, TheDropRowComesFromTheRowsBounds) {
  rows->keys = keys_from(1, 3);
  rows->heights = {{1, 40}, {2, 40}, {3, 40}};
  GtkWidget* handle = show({}, 300);
  ASSERT_TRUE(pump_until([&] {
    graphene_rect_t bounds;
    return gtk_widget_compute_bounds(gtk_widget_get_parent(cell_of(2)), list::list_view_of(handle),
                                     &bounds) &&
           bounds.origin.y >= 79;
  }));
  EXPECT_EQ(list::drop_row_at(handle, 5), 0);
  EXPECT_EQ(list::drop_row_at(handle, 30), 1);
  EXPECT_EQ(list::drop_row_at(handle, 65), 2);
  EXPECT_EQ(list::drop_row_at(handle, 250), 3);
}

// ---- Swipe actions ----

// The buttons of the swipe actions shown, left to right: their titles.
std::vector<std::string> action_titles(GtkWidget* popover) {
  std::vector<std::string> titles;
  std::vector<GtkWidget*> stack{popover};
  while (!stack.empty()) {
    GtkWidget* widget = stack.back();
    stack.pop_back();
    if (GTK_IS_BUTTON(widget)) {
      const char* label = nullptr;
      for (GtkWidget* part = gtk_widget_get_first_child(gtk_button_get_child(GTK_BUTTON(widget)));
           part != nullptr; part = gtk_widget_get_next_sibling(part)) {
        if (GTK_IS_LABEL(part)) label = gtk_label_get_text(GTK_LABEL(part));
      }
      titles.emplace_back(label != nullptr ? label : "");
      continue;
    }
    std::vector<GtkWidget*> children;
    for (GtkWidget* child = gtk_widget_get_first_child(widget); child != nullptr;
         child = gtk_widget_get_next_sibling(child)) {
      children.push_back(child);
    }
    stack.insert(stack.end(), children.rbegin(), children.rend());
  }
  return titles;
}

GtkWidget* button_titled(GtkWidget* popover, const std::string& title) {
  std::vector<GtkWidget*> stack{popover};
  const auto titles = action_titles(popover);
  while (!stack.empty()) {
    GtkWidget* widget = stack.back();
    stack.pop_back();
    if (GTK_IS_BUTTON(widget) && action_titles(widget) == std::vector<std::string>{title}) {
      return widget;
    }
    for (GtkWidget* child = gtk_widget_get_first_child(widget); child != nullptr;
         child = gtk_widget_get_next_sibling(child)) {
      stack.push_back(child);
    }
  }
  return nullptr;
}

// Two fingers moving left over a row of a touchpad (an XInput pointer GTK takes for one) show
// the row's trailing actions over its right end, the first nearest the edge; a click on one
// performs it for that row and hides them. A mouse's sideways wheel shows nothing.
TEST_F(ListTest, ATouchpadSwipeOverARowShowsItsActionsAndAClickPerformsOne) {
  testing::Touchpad touchpad;
  ASSERT_TRUE(touchpad.ready());
  rows->keys = keys_from(1, 4);
  GtkWidget* handle = show({}, 200, false, false, true);
  GtkWidget* view = list::list_view_of(handle);
  GtkWidget* cell = cell_of(1);
  ASSERT_NE(cell, nullptr);
  const auto over = testing::root_point(cell, 150, gtk_widget_get_height(cell) / 2.0);
  ASSERT_TRUE(over);

  // The mouse's sideways wheel scrolls no actions out.
  testing::move_pointer(over->first, over->second);
  testing::button(7, true);
  testing::button(7, false);
  testing::button(7, true);
  testing::button(7, false);
  testing::button(7, true);
  testing::button(7, false);
  pump_until([] { return false; }, std::chrono::milliseconds(1));
  painted(view);
  EXPECT_EQ(list::shown_swipe_actions(view), nullptr) << "a mouse wheel showed swipe actions";

  touchpad.move(over->first, over->second);
  touchpad.scroll_horizontally(3);
  GtkWidget* shown = nullptr;
  ASSERT_TRUE(pump_until([&] {
    shown = list::shown_swipe_actions(view);
    return shown != nullptr && gtk_widget_get_mapped(shown);
  })) << "the swipe showed no actions";
  EXPECT_EQ(action_titles(shown), (std::vector<std::string>{"Flag", "Delete"}));
  // Over the row's right end.
  ASSERT_TRUE(pump_until([&] { return gtk_widget_get_width(shown) > 0; }));
  GtkWidget* first_button = button_titled(shown, "Flag");
  ASSERT_NE(first_button, nullptr);
  painted(view);
  if (const auto corner = testing::root_point(view, 0, 0)) {
    vesk_testing::keep_picture("list-swipe-actions",
                               testing::screen_png(corner->first, corner->second, 300, 200));
  }
  const auto strip_left = testing::root_point(first_button, 0, 0);
  const auto row_left = testing::root_point(cell, 0, 0);
  ASSERT_TRUE(strip_left && row_left);
  EXPECT_GT(strip_left->first, row_left->first + 100) << "the actions are not at the right end";
  EXPECT_NEAR(strip_left->second, row_left->second, 4);
  // The row's content moved aside to the left, as far as the actions reach.
  GtkWidget* row_content = gtk_widget_get_first_child(cell);
  const auto content_x = [&] {
    graphene_rect_t bounds;
    return gtk_widget_compute_bounds(row_content, cell, &bounds) ? bounds.origin.x : 0.0f;
  };
  EXPECT_TRUE(pump_until([&] { return content_x() < -100; })) << content_x();

  // A click on Delete performs it for row 1, through the source, and hides the actions.
  GtkWidget* destroy = button_titled(shown, "Delete");
  ASSERT_NE(destroy, nullptr);
  EXPECT_TRUE(gtk_widget_has_css_class(destroy, "destructive-action"));
  const auto on_delete = testing::root_point(destroy, gtk_widget_get_width(destroy) / 2.0,
                                             gtk_widget_get_height(destroy) / 2.0);
  ASSERT_TRUE(on_delete);
  testing::click_at(on_delete->first, on_delete->second);
  ASSERT_TRUE(pump_until([&] { return !rows->swiped.empty(); }));
  EXPECT_EQ(rows->swiped,
            (std::vector<std::tuple<std::uint64_t, bool, std::uint64_t>>{{1, true, 0}}));
  EXPECT_TRUE(pump_until([&] { return list::shown_swipe_actions(view) == nullptr; }));
  EXPECT_TRUE(pump_until([&] { return content_x() == 0; })) << "the row did not come back";

  // Two fingers moving right show the leading ones.
  const auto other = testing::root_point(cell_of(2), 150, 10);
  ASSERT_TRUE(other);
  touchpad.move(other->first, other->second);
  touchpad.scroll_horizontally(-3);
  ASSERT_TRUE(pump_until([&] {
    shown = list::shown_swipe_actions(view);
    return shown != nullptr && gtk_widget_get_mapped(shown);
  }));
  EXPECT_EQ(action_titles(shown), (std::vector<std::string>{"Unread"}));
  // Escape hides them without performing anything.
  testing::key(XK_Escape, true);
  testing::key(XK_Escape, false);
  EXPECT_TRUE(pump_until([&] { return list::shown_swipe_actions(view) == nullptr; }));
  EXPECT_EQ(rows->swiped.size(), 1u);
}

// The touch-only drag gesture GTK gives the list view's swipes.
GtkGesture* touch_drag_of(GtkWidget* view) {
  GListModel* controllers = gtk_widget_observe_controllers(view);
  GtkGesture* found = nullptr;
  for (guint i = 0; i < g_list_model_get_n_items(controllers) && found == nullptr; ++i) {
    auto* controller = static_cast<GObject*>(g_list_model_get_item(controllers, i));
    if (GTK_IS_GESTURE_DRAG(controller) &&
        gtk_gesture_single_get_touch_only(GTK_GESTURE_SINGLE(controller))) {
      found = GTK_GESTURE(controller);
    }
    g_object_unref(controller);
  }
  g_object_unref(controllers);
  return found;
}

// A touch dragged across a row, as GTK reports one (XTest makes no touches): it goes down at
// (x, y) of the list view, moves by each offset in turn and, unless `lifted` is false, is lifted
// at the last.
void touch_drag(GtkGesture* gesture, double x, double y,
                std::initializer_list<std::pair<double, double>> moves, bool lifted = true) {
  g_signal_emit_by_name(gesture, "drag-begin", x, y);
  std::pair<double, double> last{0, 0};
  for (const auto& move : moves) {
    g_signal_emit_by_name(gesture, "drag-update", move.first, move.second);
    last = move;
  }
  if (lifted) g_signal_emit_by_name(gesture, "drag-end", last.first, last.second);
}

// The swiped row of the list view settles open on its trailing actions ("Flag", "Delete"), its
// content (`content_x`, its offset) moved aside as far as they reach; once they are hidden, the
// row is back in place.
void expect_open_on_trailing_actions(GtkWidget* view, const std::function<double()>& content_x) {
  GtkWidget* shown = nullptr;
  ASSERT_TRUE(pump_until([&] {
    shown = list::shown_swipe_actions(view);
    return shown != nullptr && gtk_widget_get_mapped(shown);
  })) << "the row did not settle open";
  EXPECT_EQ(action_titles(shown), (std::vector<std::string>{"Flag", "Delete"}));
  EXPECT_TRUE(pump_until([&] { return content_x() < -100; })) << content_x();
  list::hide_swipe_actions(view);
  ASSERT_TRUE(pump_until([&] {
    return list::shown_swipe_actions(view) == nullptr && content_x() == 0;
  })) << "the actions did not hide";
}

// A touch dragged sideways over a row moves its content as far as the finger went. Let go short of
// the reveal distance, the row slides back and shows nothing; let go past it, the row stays open on
// the actions of the edge it moved toward. A drag up or down moves no row.
TEST_F(ListTest, ATouchDraggedAcrossARowMovesItWithTheFingerAndSettlesOpenOrBack) {
  rows->keys = keys_from(1, 4);
  rows->plain_leading = true;
  GtkWidget* handle = show({}, 200, false, false, true);
  GtkWidget* view = list::list_view_of(handle);
  GtkGesture* touch = touch_drag_of(view);
  ASSERT_NE(touch, nullptr);
  GtkWidget* cell = cell_of(1);
  ASSERT_NE(cell, nullptr);
  graphene_rect_t row_bounds;
  ASSERT_TRUE(gtk_widget_compute_bounds(cell, view, &row_bounds));
  const double y = row_bounds.origin.y + row_bounds.size.height / 2;
  GtkWidget* row_content = gtk_widget_get_first_child(cell);
  const auto content_x = [&] {
    graphene_rect_t bounds;
    return gtk_widget_compute_bounds(row_content, cell, &bounds) ? bounds.origin.x : 0.0f;
  };

  // 20 points to the left: the row follows the finger, there and back a little.
  touch_drag(touch, 200, y, {{-3, 0}, {-20, 1}}, false);
  EXPECT_EQ(list::swiped_cell(view), cell);
  EXPECT_TRUE(pump_until([&] { return content_x() == -20; })) << content_x();
  painted(view);
  if (const auto corner = testing::root_point(view, 0, 0)) {
    vesk_testing::keep_picture("list-swipe-following",
                               testing::screen_png(corner->first, corner->second, 300, 200));
  }
  g_signal_emit_by_name(touch, "drag-update", -32.0, 2.0);
  EXPECT_TRUE(pump_until([&] { return content_x() == -32; })) << content_x();
  g_signal_emit_by_name(touch, "drag-update", -20.0, 2.0);
  EXPECT_TRUE(pump_until([&] { return content_x() == -20; })) << content_x();
  // Lifted short of the reveal distance: back in place, no actions.
  g_signal_emit_by_name(touch, "drag-end", -20.0, 2.0);
  EXPECT_TRUE(pump_until([&] { return content_x() == 0; })) << "the row did not come back";
  EXPECT_EQ(list::swiped_cell(view), nullptr);
  EXPECT_EQ(list::shown_swipe_actions(view), nullptr);

  // Past it: the row stays open on its trailing actions, moved aside as far as they reach.
  touch_drag(touch, 200, y, {{-12, 0}, {-35, 0}, {-60, 3}});
  expect_open_on_trailing_actions(view, content_x);
  ASSERT_FALSE(HasFatalFailure());

  // To the right, the leading ones; one without a tint in an opaque grey of the theme
  // (the popover is a window of its own: through a shade it would show black).
  touch_drag(touch, 200, y, {{15, 0}, {50, 0}});
  GtkWidget* shown = nullptr;
  ASSERT_TRUE(pump_until([&] {
    shown = list::shown_swipe_actions(view);
    return shown != nullptr && gtk_widget_get_mapped(shown);
  }));
  EXPECT_EQ(action_titles(shown), (std::vector<std::string>{"Unread"}));
  EXPECT_TRUE(pump_until([&] { return content_x() > 50; })) << content_x();
  painted(view);
  if (const auto corner = testing::root_point(view, 0, 0)) {
    vesk_testing::keep_picture("list-swipe-open-leading",
                               testing::screen_png(corner->first, corner->second, 300, 200));
  }
  GtkWidget* unread = button_titled(shown, "Unread");
  ASSERT_NE(unread, nullptr);
  painted(shown);
  const auto inside = testing::root_point(unread, 3, 3);
  ASSERT_TRUE(inside);
  const std::optional<testing::Image> ground =
      testing::screen_pixels(inside->first, inside->second, 1, 1);
  ASSERT_TRUE(ground.has_value());
  const std::uint32_t pixel = ground->at(0, 0);
  EXPECT_GT(((pixel >> 24) & 0xff) + ((pixel >> 16) & 0xff) + ((pixel >> 8) & 0xff), 3 * 150)
      << std::hex << pixel;
  list::hide_swipe_actions(view);
  EXPECT_TRUE(pump_until([&] { return content_x() == 0; }));

  // Up or down first: the list's, not the row's.
  touch_drag(touch, 200, y, {{2, 12}, {-60, 20}});
  painted(view);
  EXPECT_EQ(content_x(), 0);
  EXPECT_EQ(list::swiped_cell(view), nullptr);
  EXPECT_EQ(list::shown_swipe_actions(view), nullptr);
  EXPECT_TRUE(rows->swiped.empty());
}

// Two fingers on a touchpad move the row as far as they scrolled, every step counted from the
// first: N steps move it N steps' points. Once they pause, the row settles back short of the
// reveal distance (one step) and open at it or past it (two steps and more).
TEST_F(ListTest, ATouchpadSwipeMovesTheRowAsFarAsItScrolledAndSettlesAfterThePause) {
  testing::Touchpad touchpad;
  ASSERT_TRUE(touchpad.ready());
  rows->keys = keys_from(1, 4);
  GtkWidget* handle = show({}, 200, false, false, true);
  GtkWidget* view = list::list_view_of(handle);
  GtkWidget* cell = cell_of(2);
  ASSERT_NE(cell, nullptr);
  GtkWidget* row_content = gtk_widget_get_first_child(cell);
  const auto content_x = [&] {
    graphene_rect_t bounds;
    return gtk_widget_compute_bounds(row_content, cell, &bounds) ? bounds.origin.x : 0.0f;
  };
  const auto over = testing::root_point(cell, 150, gtk_widget_get_height(cell) / 2.0);
  ASSERT_TRUE(over);
  touchpad.move(over->first, over->second);

  static_assert(2 * list::SwipeScroll::kPointsPerStep == list::kReveal);
  for (int steps = 1; steps <= 4; ++steps) {
    SCOPED_TRACE(steps);
    touchpad.scroll_horizontally(steps);
    // The row moves the steps' points to the left as they come.
    double furthest = 0;
    ASSERT_TRUE(pump_until([&] {
      if (list::swiped_cell(view) == cell) furthest = std::min(furthest, list::swiped_offset(view));
      return furthest == -steps * list::SwipeScroll::kPointsPerStep;
    })) << "the row went "
        << furthest;
    if (steps == 1) {
      // Short of the reveal distance: it comes back after the pause.
      EXPECT_TRUE(pump_until([&] {
        return content_x() == 0 && list::swiped_cell(view) == nullptr;
      })) << "the row did not settle back";
      EXPECT_EQ(list::shown_swipe_actions(view), nullptr);
      continue;
    }
    // At the reveal distance or past it: it settles open.
    expect_open_on_trailing_actions(view, content_x);
    if (::testing::Test::HasFatalFailure()) return;
  }
}

TEST(ListSwipes, ScrollingAddsUpIntoOneSwipeAndItsOffsetSettlesOpenOrBack) {
  using list::SwipeScroll;
  using vesk_spec::SwipeEdge;
  struct Step {
    std::uint64_t row;
    double dx;
    std::uint32_t time;
    double total;
  };
  struct Case {
    const char* what;
    std::vector<Step> steps;
  };
  const std::uint32_t later = SwipeScroll::kPauseMs + 1;
  const Case cases[] = {
      {"adds up", {{3, 20, 0, 20}, {3, 25, 10, 45}, {3, 40, 20, 85}}},
      {"turning back takes off", {{3, 30, 0, 30}, {3, -45, 5, -15}}},
      {"a pause begins a new swipe", {{3, 30, 0, 30}, {3, 30, later, 30}}},
      {"another row begins a new swipe", {{3, 30, 0, 30}, {4, 30, 5, 30}}},
      {"times that wrap around", {{3, 30, 0xFFFFFFF0u, 30}, {3, 30, 5, 60}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SwipeScroll scroll;
    for (const Step& step : c.steps)
      EXPECT_EQ(scroll.add(step.row, step.dx, step.time), step.total);
  }
  SwipeScroll ended;
  ended.add(3, 30, 0);
  ended.reset();
  EXPECT_EQ(ended.add(3, 10, 5), 10) << "a reset swipe went on";

  // A touch: undecided within 8 points, a swipe when more sideways than twice up or down.
  EXPECT_EQ(list::drag_intent(-5, 3), list::DragIntent::Undecided);
  EXPECT_EQ(list::drag_intent(-9, 2), list::DragIntent::Sideways);
  EXPECT_EQ(list::drag_intent(20, 10), list::DragIntent::Other);
  EXPECT_EQ(list::drag_intent(2, 12), list::DragIntent::Other);

  // Settling: the edge the row moved toward once it went the reveal distance.
  EXPECT_EQ(list::settled_edge(-list::kReveal, false), SwipeEdge::Trailing);
  EXPECT_EQ(list::settled_edge(list::kReveal + 5, false), SwipeEdge::Leading);
  EXPECT_EQ(list::settled_edge(-60, true), SwipeEdge::Leading);
  EXPECT_EQ(list::settled_edge(-list::kReveal + 1, false), std::nullopt);
  EXPECT_EQ(list::settled_edge(20, false), std::nullopt);
}

// ---- Row menus ----

TEST_F(ListTest, ASecondaryClickShowsTheFirstProviderOfTheRowsCellWithItsSwipeActions) {
  rows->keys = keys_from(1, 3);
  GtkWidget* handle = show({}, 200, false, false, true);
  GtkWidget* cell = cell_of(1);
  GtkWidget* content_view = gtk_widget_get_first_child(cell);
  std::vector<vesk_geometry::Point> asked;
  input::set_context_menu_fn(content_view, [&](vesk_geometry::Point at) {
    asked.push_back(at);
    vesk_spec::MenuItem::Item item;
    item.title = "Rename";
    item.action = 4;
    return std::vector<vesk_spec::MenuItem>{vesk_spec::MenuItem(item)};
  });
  // A secondary click anywhere in the row finds the provider inside its cell.
  const auto at = testing::root_point(cell, 150, 5);
  ASSERT_TRUE(at.has_value());
  testing::click_at(at->first, at->second, 3);
  ASSERT_TRUE(pump_until([&] {
    return input::shown_context_menu() != nullptr &&
           gtk_widget_get_mapped(input::shown_context_menu());
  }));
  GtkWidget* popover = input::shown_context_menu();
  EXPECT_EQ(asked.size(), 1u);
  GMenuModel* model = gtk_popover_menu_get_menu_model(GTK_POPOVER_MENU(popover));
  ASSERT_GE(g_menu_model_get_n_items(model), 2);
  // The swipe action runs through the source.
  gtk_widget_activate_action(popover, "vesk-row.trailing", "t", static_cast<guint64>(0));
  EXPECT_EQ(rows->swiped,
            (std::vector<std::tuple<std::uint64_t, bool, std::uint64_t>>{{1, true, 0}}));
  gtk_popover_popdown(GTK_POPOVER(popover));
  pump();

  // A provider with nothing to offer and no swipe actions: no menu, yet the click is taken.
  toolkit.attach_list(*list_view, source_of(rows));
  ASSERT_TRUE(pump_until([&] { return cell_of(1) != nullptr; }));
  input::set_context_menu_fn(gtk_widget_get_first_child(cell_of(1)), [](vesk_geometry::Point) {
    return std::vector<vesk_spec::MenuItem>{};
  });
  EXPECT_TRUE(list::row_menu(cell_of(1), {5, 5}));
  EXPECT_EQ(input::shown_context_menu(), nullptr);
  // A row without either leaves the click to the widgets' own menus.
  EXPECT_FALSE(list::row_menu(cell_of(2), {5, 5}));
  (void)handle;
}

// The labels of a menu model at any depth, with the action and uint64 target of each entry
// ("" and 0 without them).
void menu_entries(GMenuModel* model,
                  std::vector<std::tuple<std::string, std::string, std::uint64_t>>& out) {
  for (gint i = 0; i < g_menu_model_get_n_items(model); ++i) {
    gchar* label = nullptr;
    gchar* action = nullptr;
    const bool has_label =
        g_menu_model_get_item_attribute(model, i, G_MENU_ATTRIBUTE_LABEL, "s", &label) != 0;
    g_menu_model_get_item_attribute(model, i, G_MENU_ATTRIBUTE_ACTION, "s", &action);
    GVariant* target = g_menu_model_get_item_attribute_value(model, i, G_MENU_ATTRIBUTE_TARGET,
                                                             G_VARIANT_TYPE_UINT64);
    if (has_label) {
      out.emplace_back(label, action != nullptr ? action : "",
                       target != nullptr ? g_variant_get_uint64(target) : 0);
    }
    if (target != nullptr) g_variant_unref(target);
    g_free(label);
    g_free(action);
    for (const char* link : {G_MENU_LINK_SECTION, G_MENU_LINK_SUBMENU}) {
      if (GMenuModel* inner = g_menu_model_get_item_link(model, i, link)) {
        menu_entries(inner, out);
        g_object_unref(inner);
      }
    }
  }
}

TEST_F(ListTest, ASwipeActionWhoseTitleTheRowMenuHoldsIsLeftOutOfTheMenu) {
  rows->keys = keys_from(1, 3);
  GtkWidget* handle = show();
  vesk_spec::ListSource source = source_of(rows);
  source.swipe = vesk_spec::ListSwipe{
      [](std::uint64_t, vesk_spec::SwipeEdge edge) {
        std::vector<vesk_spec::ListSwipeAction> actions;
        if (edge == vesk_spec::SwipeEdge::Leading) {
          actions.push_back({"Complete", {}, 0, {}});
          actions.push_back({"Later", {}, 0, {}});
        } else {
          actions.push_back({"Delete", {}, 1, {}});
        }
        return actions;
      },
      [rows = rows](std::uint64_t row, vesk_spec::SwipeEdge edge, std::uint64_t index) {
        rows->swiped.emplace_back(row, edge == vesk_spec::SwipeEdge::Trailing, index);
      }};
  toolkit.attach_list(*list_view, source);
  ASSERT_TRUE(pump_until([&] { return cell_of(1) != nullptr; }));
  input::set_context_menu_fn(gtk_widget_get_first_child(cell_of(1)), [](vesk_geometry::Point) {
    std::vector<vesk_spec::MenuItem> items;
    for (const auto& [title, action] : std::vector<std::pair<std::string, std::uint64_t>>{
             {"Complete", 4}, {"Move to Trash", 5}}) {
      vesk_spec::MenuItem::Item item;
      item.title = title;
      item.action = action;
      items.emplace_back(item);
    }
    return items;
  });
  const auto model = list::row_menu_model(handle, 1, nullptr, nullptr, nullptr, {});
  ASSERT_TRUE(model.has_value());
  std::vector<std::tuple<std::string, std::string, std::uint64_t>> entries;
  menu_entries(G_MENU_MODEL(*model), entries);
  g_object_unref(*model);
  std::vector<std::string> labels;
  for (const auto& entry : entries) labels.push_back(std::get<0>(entry));
  // "Complete" once, from the row's own menu; the other swipe actions keep their indexes.
  EXPECT_THAT(labels, ::testing::ElementsAre("Complete", "Move to Trash", "Later", "Delete"));
  EXPECT_EQ(std::get<1>(entries[2]), "vesk-row.leading");
  EXPECT_EQ(std::get<2>(entries[2]), 1u);
  EXPECT_EQ(std::get<1>(entries[3]), "vesk-row.trailing");
  EXPECT_EQ(std::get<2>(entries[3]), 0u);

  // With every swipe title held, no empty section is added.
  input::set_context_menu_fn(gtk_widget_get_first_child(cell_of(1)), [](vesk_geometry::Point) {
    std::vector<vesk_spec::MenuItem> items;
    for (const char* title : {"Complete", "Later", "Delete"}) {
      vesk_spec::MenuItem::Item item;
      item.title = title;
      items.emplace_back(item);
    }
    return items;
  });
  const auto held = list::row_menu_model(handle, 1, nullptr, nullptr, nullptr, {});
  ASSERT_TRUE(held.has_value());
  entries.clear();
  menu_entries(G_MENU_MODEL(*held), entries);
  EXPECT_EQ(entries.size(), 3u);
  for (gint i = 0; i < g_menu_model_get_n_items(G_MENU_MODEL(*held)); ++i) {
    if (GMenuModel* section =
            g_menu_model_get_item_link(G_MENU_MODEL(*held), i, G_MENU_LINK_SECTION)) {
      EXPECT_GT(g_menu_model_get_n_items(section), 0) << i;
      g_object_unref(section);
    }
  }
  g_object_unref(*held);
}

// ---- Viewport and scrolling ----

class ListScrollTest : public ListTest {
 protected:
  // 40 rows of 30 points in a list 200 points high, every built row measured.
  GtkWidget* show_rows() {
    rows->keys = keys_from(1, 40);
    GtkWidget* handle = show({}, 200);
    EXPECT_TRUE(pump_until([&] {
      const auto cells = list::bound_cells(handle);
      if (cells.size() < 7) return false;
      graphene_rect_t bounds;
      return gtk_widget_compute_bounds(gtk_widget_get_parent(cells[6].second),
                                       list::list_view_of(handle), &bounds) &&
             bounds.origin.y == 180;
    }));
    return handle;
  }

  GtkAdjustment* adjustment(GtkWidget* handle) {
    return gtk_scrollable_get_vadjustment(GTK_SCROLLABLE(list::list_view_of(handle)));
  }

  void scroll_to_row(std::uint64_t row, vesk_spec::ListScrollRequest::Position position) {
    vesk_spec::ListScrollRequest request;
    request.target = vesk_spec::ListScrollRequest::Target::Row;
    request.row = row;
    request.position = position;
    EXPECT_TRUE(toolkit.list_scroll(*list_view, request));
  }
};

TEST_F(ListScrollTest, TheViewportNamesTheRowsShowingAndTheDistanceToTheEnd) {
  GtkWidget* handle = show_rows();
  rows->viewports.clear();
  list::report_viewport(handle);
  ASSERT_FALSE(rows->viewports.empty());
  EXPECT_EQ(rows->viewports.back().first, 0u);
  EXPECT_EQ(rows->viewports.back().last, 6u);
  EXPECT_NEAR(rows->viewports.back().to_end, 40 * 30 - 200, 1);

  // A first row of which nothing remains in view is not the first.
  gtk_adjustment_set_value(adjustment(handle), 30);
  ASSERT_TRUE(
      pump_until([&] { return !rows->viewports.empty() && rows->viewports.back().first == 1; }));
  gtk_adjustment_set_value(adjustment(handle), 29);
  ASSERT_TRUE(
      pump_until([&] { return !rows->viewports.empty() && rows->viewports.back().first == 0; }));
}

TEST_F(ListScrollTest, NoViewportWhileTheListLagsBehindItsSource) {
  GtkWidget* handle = show_rows();
  list::in_row_pass([&] {
    rows->keys.push_back(999);
    patch(props::ListPatch::Splice{{RowDelta::Insert{40}}});
    rows->viewports.clear();
    list::report_viewport(handle);
    EXPECT_TRUE(rows->viewports.empty());
  });
  pump();
  list::report_viewport(handle);
  EXPECT_FALSE(rows->viewports.empty());
}

TEST_F(ListScrollTest, ScrollingToARowPlacesItByItsAlignment) {
  GtkWidget* handle = show_rows();
  // Centred: the row's middle (615) in the middle of the 200 points.
  scroll_to_row(20, vesk_spec::ListScrollRequest::Position::Center);
  ASSERT_TRUE(pump_until([&] { return gtk_adjustment_get_value(adjustment(handle)) == 515; }));
  scroll_to_row(2, vesk_spec::ListScrollRequest::Position::Top);
  ASSERT_TRUE(pump_until([&] { return gtk_adjustment_get_value(adjustment(handle)) == 60; }));
  // Past the last row: the last row.
  scroll_to_row(400, vesk_spec::ListScrollRequest::Position::Nearest);
  ASSERT_TRUE(pump_until([&] { return gtk_adjustment_get_value(adjustment(handle)) == 1000; }));
}

TEST_F(ListScrollTest, AScrollAskedForWhileTheReaderScrollsDoesNothing) {
  GtkWidget* handle = show_rows();
  list::note_live_scroll(handle, true);
  scroll_to_row(30, vesk_spec::ListScrollRequest::Position::Top);
  pump();
  pump();
  EXPECT_EQ(gtk_adjustment_get_value(adjustment(handle)), 0);
  list::note_live_scroll(handle, false);
  scroll_to_row(30, vesk_spec::ListScrollRequest::Position::Top);
  ASSERT_TRUE(pump_until([&] { return gtk_adjustment_get_value(adjustment(handle)) == 900; }));
}

TEST_F(ListScrollTest, AnEmptyListOrOneWithoutAnEntryIsNotScrolled) {
  content = open();
  list_view = toolkit.realize("vesk.list", props::ListProps{}, NodeId(9));
  vesk_spec::ListScrollRequest request;
  EXPECT_TRUE(toolkit.list_scroll(*list_view, request));  // nothing to do, but the list's own
  pump();
  const View label = toolkit.realize("vesk.label", props::LabelProps{}, NodeId(11));
  EXPECT_FALSE(toolkit.list_scroll(label, request));
}

// ---- List-item rows ----

TEST_F(ListTest, ListItemRowsShowWhatTheirPropsHold) {
  props::ListItemProps item;
  item.title = "Groceries";
  const View row = toolkit.realize("vesk.list_item", item, NodeId(20));
  GtkWidget* box = widget(row);
  ASSERT_TRUE(list::is_list_item(box));
  GtkWidget* icon = gtk_widget_get_first_child(box);
  GtkWidget* column = gtk_widget_get_next_sibling(icon);
  GtkWidget* detail = gtk_widget_get_next_sibling(column);
  GtkWidget* check = gtk_widget_get_next_sibling(detail);
  GtkWidget* title = gtk_widget_get_first_child(column);
  GtkWidget* subtitle = gtk_widget_get_next_sibling(title);
  EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(title)), "Groceries");
  // Empty subtitle and detail, no icon, not checked: all hidden.
  for (GtkWidget* hidden : {icon, subtitle, detail, check}) {
    EXPECT_FALSE(gtk_widget_get_visible(hidden));
  }
  toolkit.update(row, "vesk.list_item", props::ListItemPatch::detail("3"), std::nullopt);
  toolkit.update(row, "vesk.list_item", props::ListItemPatch(props::ListItemPatch::Checked{true}),
                 std::nullopt);
  EXPECT_TRUE(gtk_widget_get_visible(detail));
  EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(detail)), "3");
  EXPECT_TRUE(gtk_widget_get_visible(check));
  EXPECT_EQ(list::list_item_props(box)->accessibility_label(), "Groceries, 3");
  toolkit.release(row);
}

}  // namespace
}  // namespace vesk_toolkit_gtk
