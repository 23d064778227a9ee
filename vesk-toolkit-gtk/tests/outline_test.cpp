// The native outline in a shown window over a small tree of keys: rows, item objects kept per
// key, expansion and selection reports, and drop proposals.
#include <algorithm>
#include <map>
#include <memory>
#include <set>

#include <X11/keysym.h>

#include "list_internal.hpp"
#include "snapshot_internal.hpp"
#include "support.hpp"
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

// 1 ─┬─ 11          3
//    └─ 12 ── 121
// 2
struct Tree {
  std::map<std::optional<std::uint64_t>, std::vector<std::uint64_t>> children{
      {std::nullopt, {1, 2, 3}}, {1, {11, 12}}, {12, {121}}};
  std::set<std::uint64_t> expanded;
  std::map<std::uint64_t, std::string> titles;  // type-select texts; none for the others
  std::vector<std::tuple<std::uint64_t, std::optional<std::uint64_t>, std::optional<std::uint64_t>>>
      moved;
  bool refuse = false;

  const std::vector<std::uint64_t>& of(std::optional<std::uint64_t> parent) const {
    static const std::vector<std::uint64_t> none;
    const auto found = children.find(parent);
    return found == children.end() ? none : found->second;
  }
};

vesk_spec::TreeSource source_of(const std::shared_ptr<Tree>& tree, bool moves = true) {
  vesk_spec::TreeSource source;
  source.child_count = [tree](std::optional<std::uint64_t> parent) {
    return static_cast<std::uint64_t>(tree->of(parent).size());
  };
  source.child = [tree](std::optional<std::uint64_t> parent, std::uint64_t index) {
    return tree->of(parent).at(index);
  };
  source.is_expandable = [tree](std::uint64_t key) { return !tree->of(key).empty(); };
  source.is_group = [](std::uint64_t) { return false; };
  source.item_flag = [tree](std::uint64_t key) { return tree->expanded.contains(key); };
  source.bind = [](std::uint64_t, vesk_spec::CellHandle) {};
  source.recycle = [](vesk_spec::CellHandle) {};
  source.layout = [](vesk_spec::CellHandle, double) {};
  source.layout_size = [](vesk_spec::CellHandle, vesk_geometry::Size) {};
  source.height = [](vesk_spec::CellHandle) { return 24.0; };
  source.type_select = [tree](std::uint64_t key) {
    const auto found = tree->titles.find(key);
    return found == tree->titles.end() ? std::string() : found->second;
  };
  if (moves) {
    source.moves = vesk_spec::TreeMoves{
        [tree](std::uint64_t, std::optional<std::uint64_t>, std::optional<std::uint64_t>) {
          return tree->refuse ? vesk_spec::MoveVerdict::Refuse : vesk_spec::MoveVerdict::Allow;
        },
        [tree](std::uint64_t item, std::optional<std::uint64_t> parent,
               std::optional<std::uint64_t> index) {
          tree->moved.emplace_back(item, parent, index);
        }};
  }
  return source;
}

class OutlineTest : public ShownWindowTest {
 protected:
  void SetUp() override {
    ShownWindowTest::SetUp();
    tree = std::make_shared<Tree>();
  }
  void TearDown() override {
    if (outline) toolkit.release(*outline);
    list::set_tree_probe({});
  }

  GtkWidget* show(props::TreeProps tree_props = {}, bool attach = true) {
    content = open();
    outline = toolkit.realize("vesk.tree", tree_props, NodeId(9));
    toolkit.insert(*content, *outline, 0);
    toolkit.set_frame(*outline, {{0, 0}, {300, 300}}, std::nullopt);
    if (attach) toolkit.attach_tree(*outline, source_of(tree));
    pump();
    return widget(*outline);
  }

  std::vector<Event> outline_events() const { return events_for(NodeId(9)); }

  std::shared_ptr<Tree> tree;
  std::optional<View> content;
  std::optional<View> outline;
};

TEST_F(OutlineTest, WithoutASourceThereAreNoRowsAndNoDrags) {
  GtkWidget* handle = show({}, false);
  EXPECT_TRUE(list::tree_rows(handle).empty());
  EXPECT_FALSE(list::tree_drag_allowed(handle));
  EXPECT_EQ(list::tree_drop_proposal(handle, "1", 0, true), std::nullopt);
}

TEST_F(OutlineTest, RowsFollowExpansionAndKeysKeepTheirItemAcrossAttaching) {
  tree->expanded = {1};
  GtkWidget* handle = show();
  EXPECT_EQ(list::tree_rows(handle), (std::vector<std::uint64_t>{1, 11, 12, 2, 3}));
  EXPECT_TRUE(outline_events().empty());  // expansion from the source is not the user's
  GObject* item = list::intern(handle, 12);
  EXPECT_EQ(list::key_of_item(item), 12u);
  EXPECT_EQ(list::key_of_item(G_OBJECT(handle)), std::nullopt);

  tree->expanded.clear();
  toolkit.attach_tree(*outline, source_of(tree));
  EXPECT_EQ(list::tree_rows(handle), (std::vector<std::uint64_t>{1, 2, 3}));
  EXPECT_EQ(list::intern(handle, 12), item);
}

// GTK binds the rows again whenever the outline comes into another place, also while the
// element tree is busy with a change of its own (a page moved to another column): those cells
// fill once the tree is free, with no row change or scroll to come.
TEST_F(OutlineTest, CellsBoundWhileTheTreeIsBusyFillOnceItIsFreeWithNothingElseToCome) {
  // Shared with the source, which the outline keeps until it is released.
  struct Cells {
    bool free = true;
    std::set<GtkWidget*> bound;
  };
  const auto cells = std::make_shared<Cells>();
  list::set_tree_probe([cells] { return cells->free; });
  vesk_spec::TreeSource source = source_of(tree);
  source.bind = [cells](std::uint64_t, vesk_spec::CellHandle handle) {
    auto* cell = static_cast<GtkWidget*>(handle);
    cells->bound.insert(cell);
    if (cells->free && gtk_widget_get_first_child(cell) == nullptr) {
      gtk_widget_set_parent(gtk_label_new("row"), cell);
    }
  };
  source.recycle = [cells](vesk_spec::CellHandle handle) {
    cells->bound.erase(static_cast<GtkWidget*>(handle));
  };
  const auto empty_cells = [cells] {
    std::size_t empty = 0;
    for (GtkWidget* cell : cells->bound) {
      empty += gtk_widget_get_first_child(cell) == nullptr ? 1 : 0;
    }
    return empty;
  };
  show({}, false);
  toolkit.attach_tree(*outline, source);
  ASSERT_TRUE(pump_until([&] { return cells->bound.size() == 3 && empty_cells() == 0; }));
  const View other = toolkit.realize("vesk.container", props::ContainerProps{}, NodeId(12));
  toolkit.insert(*content, other, 1);
  toolkit.set_frame(other, {{0, 0}, {300, 300}}, std::nullopt);

  cells->free = false;
  const std::set<GtkWidget*> before = cells->bound;
  toolkit.remove(*content, *outline);
  toolkit.insert(other, *outline, 0);
  ASSERT_NE(cells->bound, before) << "GTK bound no cell while the tree was busy";
  ASSERT_GT(empty_cells(), 0u);
  cells->free = true;
  EXPECT_TRUE(pump_until([&] { return empty_cells() == 0; }))
      << empty_cells() << " cells wait for a pass that never comes";
}

// An outline moved to another parent has every row made anew by GTK 4.8, which takes each cell
// off its item before it tears the item down: the content of every such cell is given back, the
// outline keeps no cell GTK tore down, and the rows show again in cells of their own.
TEST_F(OutlineTest, EveryCellGtkTearsDownGivesItsContentBack) {
  struct Cells {
    std::set<GtkWidget*> bound;
    std::set<GtkWidget*> recycled;
  };
  const auto cells = std::make_shared<Cells>();
  vesk_spec::TreeSource source = source_of(tree);
  source.bind = [cells](std::uint64_t, vesk_spec::CellHandle handle) {
    cells->bound.insert(static_cast<GtkWidget*>(handle));
  };
  source.recycle = [cells](vesk_spec::CellHandle handle) {
    cells->bound.erase(static_cast<GtkWidget*>(handle));
    cells->recycled.insert(static_cast<GtkWidget*>(handle));
  };
  GtkWidget* handle = show({}, false);
  toolkit.attach_tree(*outline, source);
  ASSERT_TRUE(pump_until([&] { return cells->bound.size() == 3; }));
  const std::set<GtkWidget*> before = cells->bound;
  GtkWidget* other = testing::move_into_new_box(handle, widget(*content));
  EXPECT_TRUE(pump_until([&] {
    return std::includes(cells->recycled.begin(), cells->recycled.end(), before.begin(),
                         before.end());
  })) << cells->recycled.size()
      << " of the " << before.size() << " cells given back";
  // The rows show again in cells of their own, and the cells torn down are forgotten.
  EXPECT_TRUE(pump_until([&] { return cells->bound.size() == 3; }));
  EXPECT_TRUE(pump_until([&] { return list::tree_cells_kept(handle) == 3; }))
      << list::tree_cells_kept(handle) << " cells kept";
  testing::move_back_from_box(handle, other, widget(*content));
}

TEST_F(OutlineTest, ExpansionByTheUserIsReportedAndByTheTreeNot) {
  GtkWidget* handle = show();
  toolkit.update(*outline, "vesk.tree", props::TreePatch(props::TreePatch::SetExpanded{1, true}),
                 std::nullopt);
  ASSERT_TRUE(pump_until([&] { return list::tree_rows(handle).size() == 5; }));
  EXPECT_TRUE(outline_events().empty());

  // The user collapses row 0 through its expander's row.
  GtkTreeListRow* row =
      GTK_TREE_LIST_ROW(g_list_model_get_item(G_LIST_MODEL(list::tree_selection(handle)), 0));
  pump();  // the row is bound and watched
  gtk_tree_list_row_set_expanded(row, FALSE);
  g_object_unref(row);
  EXPECT_EQ(outline_events(), (std::vector<Event>{Event(Event::Disclosure{1, false})}));
}

TEST_F(OutlineTest, ASingleSelectionIsClearedByASelectionOfNothing) {
  GtkWidget* handle = show();
  GtkSelectionModel* selection = list::tree_selection(handle);
  auto select = [&](std::vector<std::uint64_t> keys) {
    toolkit.update(*outline, "vesk.tree", props::TreePatch(props::TreePatch::Select{keys}),
                   std::nullopt);
  };
  select({2});
  EXPECT_TRUE(gtk_selection_model_is_selected(selection, 1));
  select({});
  EXPECT_FALSE(gtk_selection_model_is_selected(selection, 1));
  // Picking the row again is the user's selection, reported.
  gtk_selection_model_select_item(selection, 1, TRUE);
  EXPECT_EQ(outline_events(), (std::vector<Event>{Event(Event::TreeSelectionChanged{{2}})}));
}

TEST_F(OutlineTest, SelectionsOfTheUserAreReportedAsKeysInRowOrder) {
  GtkWidget* handle = show(props::TreeProps{.multiple = true});
  GtkSelectionModel* selection = list::tree_selection(handle);
  // The tree's own selection reports nothing; keys without a row are skipped.
  toolkit.update(*outline, "vesk.tree", props::TreePatch(props::TreePatch::Select{{3, 1, 77}}),
                 std::nullopt);
  EXPECT_TRUE(gtk_selection_model_is_selected(selection, 0));
  EXPECT_TRUE(gtk_selection_model_is_selected(selection, 2));
  EXPECT_TRUE(outline_events().empty());

  gtk_selection_model_unselect_all(selection);
  gtk_selection_model_select_item(selection, 2, FALSE);
  gtk_selection_model_select_item(selection, 0, FALSE);
  EXPECT_EQ(outline_events(), (std::vector<Event>{Event(Event::TreeSelectionChanged{}),
                                                  Event(Event::TreeSelectionChanged{{3}}),
                                                  Event(Event::TreeSelectionChanged{{1, 3}})}));
}

TEST_F(OutlineTest, AnOutlineThatIsNotSelectableReportsNothing) {
  GtkWidget* handle = show(props::TreeProps{.selectable = false});
  gtk_selection_model_select_item(list::tree_selection(handle), 1, TRUE);
  EXPECT_TRUE(outline_events().empty());
}

// Letters typed on the keyboard into the focused outline select the row whose type-select text
// begins with them, as a click would (reported), and give it the focus; a row without text is
// passed over.
TEST_F(OutlineTest, LettersTypedIntoTheFocusedOutlineSelectTheMatchingRow) {
  tree->expanded = {1};
  tree->titles = {{1, "Apple"}, {11, "Avocado"}, {2, "Banana"}, {3, "blueberry"}};
  tree->titles[12] = "";  // rows: Apple, Avocado, (none), Banana, blueberry
  GtkWidget* handle = show({}, false);
  // Each row shows its text, for the picture.
  vesk_spec::TreeSource source = source_of(tree);
  source.bind = [tree = tree](std::uint64_t key, vesk_spec::CellHandle handle) {
    auto* cell = static_cast<GtkWidget*>(handle);
    while (GtkWidget* child = gtk_widget_get_first_child(cell)) gtk_widget_unparent(child);
    const auto title = tree->titles.find(key);
    gtk_widget_set_parent(
        gtk_label_new(title == tree->titles.end() || title->second.empty() ? "(no text)"
                                                                           : title->second.c_str()),
        cell);
  };
  toolkit.attach_tree(*outline, source);
  GtkWidget* view = list::tree_view_of(handle);
  ASSERT_TRUE(pump_until(
      [&] { return list::tree_rows(handle).size() == 5 && gtk_widget_get_height(view) > 0; }));
  ASSERT_TRUE(painted(view));
  const auto at = testing::root_point(view, 150, 12);
  ASSERT_TRUE(at);
  // A click the X server takes before the window is on its screen goes nowhere: click again
  // until the row is chosen.
  bool chosen = false;
  for (int attempt = 0; attempt < 5 && !chosen; ++attempt) {
    testing::click_at(at->first, at->second);
    chosen = pump_until([&] { return !outline_events().empty(); }, std::chrono::seconds(6));
  }
  ASSERT_TRUE(chosen) << "the click chose no row";
  EXPECT_EQ(outline_events().back(), Event(Event::TreeSelectionChanged{{1}}));

  const auto type = [&](unsigned keysym, std::uint64_t selected) {
    const std::size_t before = outline_events().size();
    testing::key(keysym, true);
    testing::key(keysym, false);
    EXPECT_TRUE(pump_until([&] { return outline_events().size() > before; }))
        << "typing selected nothing";
    EXPECT_EQ(outline_events().back(), Event(Event::TreeSelectionChanged{{selected}}));
  };
  type(XK_b, 2);  // the next row from Apple on: the row without text is passed over
  type(XK_l, 3);  // "bl"
  painted(view);
  if (const auto shot = snapshot_view(view, false)) {
    vesk_testing::keep_picture("outline-type-select", shot->png);
  }
  // The focus moved with the selection: Up goes on from there.
  type(XK_Up, 2);
}

TEST(OutlineDrag, RowNumbersAreDecimalWithAnOptionalPlus) {
  EXPECT_EQ(list::parse_row_number("+12"), 12u);
  EXPECT_EQ(list::parse_row_number("0"), 0u);
  EXPECT_EQ(list::parse_row_number("18446744073709551615"), UINT64_MAX);
  for (const char* refused : {"-1", "12a", "", "+", " 1", "18446744073709551616"}) {
    EXPECT_EQ(list::parse_row_number(refused), std::nullopt) << refused;
  }
}

TEST_F(OutlineTest, DropsOntoAnItemHaveNoIndexAndAtTheTopLevelNoParent) {
  tree->expanded = {1};
  GtkWidget* handle = show();
  using Drop = list::TreeDrop;
  // Rows: 1, 11, 12, 2, 3.
  EXPECT_EQ(list::tree_drop_proposal(handle, "3", 0, true), (Drop{3, 1, std::nullopt}));
  EXPECT_EQ(list::tree_drop_proposal(handle, "3", 3, false), (Drop{3, std::nullopt, 1}));
  EXPECT_EQ(list::tree_drop_proposal(handle, "+3", 2, false), (Drop{3, 1, 1}));
  EXPECT_EQ(list::tree_drop_proposal(handle, "3", 9, false), (Drop{3, std::nullopt, 3}));
  EXPECT_EQ(list::tree_drop_proposal(handle, "-3", 2, false), std::nullopt);

  EXPECT_TRUE(list::tree_accept_drop(handle, "2", 1, true));
  tree->refuse = true;
  EXPECT_FALSE(list::tree_accept_drop(handle, "2", 0, false));
  EXPECT_EQ(tree->moved,
            (std::vector<std::tuple<std::uint64_t, std::optional<std::uint64_t>,
                                    std::optional<std::uint64_t>>>{{2, 11, std::nullopt}}));
}

}  // namespace
}  // namespace vesk_toolkit_gtk
