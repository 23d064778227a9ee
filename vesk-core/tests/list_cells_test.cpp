// Native list cells: installing a list, binding, reusing, recycling, pinning and releasing its
// cells through the data source the recording back end holds, cell heights, row changes,
// selection and the empty row.
#include "support/list_fixture.hpp"

#include <vesk_core/list/cell_layouts.hpp>
#include <vesk_core/list/section_map.hpp>

#include <vesk_spec/list_props.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

namespace vesk_core::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::SizeIs;
using ::testing::UnorderedElementsAre;
using vesk_geometry::Rect;
namespace props = vesk_spec::props;

// Plays the back end's part: the tests call the data source held by the recording view and then
// compare the build journal, the tree's nodes and the patches sent to the list.
class NativeList : public ListFixture {
 protected:
  // Gives the tree node that wraps the content of one native cell. The list must know the cell, so
  // it has to be bound first.
  RNode host(RNode list, void* native) { return cell(list, native).host; }
  // Picks the reported height changes out of all patches sent to the list, in the order they were
  // sent.
  std::vector<props::ListPatch::RowResized> resizes(RNode list) {
    std::vector<props::ListPatch::RowResized> found;
    for (const auto& patch : list_patches(list)) {
      if (const auto* resized = std::get_if<props::ListPatch::RowResized>(&patch)) {
        found.push_back(*resized);
      }
    }
    return found;
  }
};

// Installation has three outcomes. A list with a view gets state and a data source, one without a
// view keeps only its state, and a removed node gets neither.
TEST_F(NativeList, InstallingHandsANativeListItsDataSource) {
  const RNode list = installed(driver());
  EXPECT_THAT(log_of("attach_list"), SizeIs(1));
  ASSERT_TRUE(view_of(list).rows().list_source);
  EXPECT_TRUE(source(list).is_complete());
  EXPECT_EQ(source(list).row_count(), 10u);
  // Row keys are the rows' tokens, here 100 plus the row number, so a key stays with its row when
  // rows move.
  EXPECT_EQ(source(list).row_key(3), 103u);
  // With nothing but source rows the header and supplement questions are left unset, so a caller
  // has to test for them before calling.
  EXPECT_FALSE(source(list).is_header);
  EXPECT_FALSE(source(list).is_supplement);
  EXPECT_NE(tree_->list_driver(list), nullptr);
  EXPECT_EQ(list::section_map(list), nullptr);  // nothing but source rows

  // Without a native view the state is kept and the source dropped.
  const RNode bare = list_node(false);
  tree_->install_list(bare, driver());
  EXPECT_NE(tree_->list_driver(bare), nullptr);
  EXPECT_THAT(log_of("attach_list"), SizeIs(1));

  // A removed node gets nothing.
  const RNode gone = list_node();
  tree_->remove_subtree(gone);
  tree_->install_list(gone, driver());
  EXPECT_FALSE(tree_->list_states().contains(gone));
}

// Follows the cells through scrolling. Content is built when a cell is first bound, and later rows
// take over cells that have left the view, without any new nodes.
TEST_F(NativeList, CellsAreBuiltLazilyAndRecycledCellsAreReboundToOtherRows) {
  const RNode list = installed(driver());
  EXPECT_THAT(journal_, IsEmpty());

  const std::vector<void*> first = show(list, 0, 3);
  EXPECT_THAT(journal_, ElementsAre("row 0", "row 1", "row 2"));
  EXPECT_THAT(log_of("adopt"), SizeIs(3));
  for (void* native : first) {
    const RNode cell_host = host(list, native);
    EXPECT_EQ(tree_->node_kind(cell_host), "vesk.list_cell");
    // A cell's host has no parent in the tree, because the native list owns its view. The way back
    // to the list goes through cell_host.
    EXPECT_EQ(tree_->parent_of(cell_host), std::nullopt);
    EXPECT_EQ(tree_->node_data(cell_host)->view, toolkit_->adopt(native));
    EXPECT_EQ(tree_->cell_host(cell_host), list);
  }

  // Scrolling by two rows: the two rows that left give their cells to the two that came.
  journal_.clear();
  const std::size_t nodes = tree_->node_count();
  // Rows 2, 3 and 4 are now shown. Row 2 keeps its cell and is not bound again; only rows 3 and 4
  // need the cells that rows 0 and 1 gave up.
  const std::vector<void*> second = show(list, 2, 3);
  EXPECT_THAT(journal_, ElementsAre("rebind row 3", "rebind row 4"));
  EXPECT_EQ(tree_->node_count(), nodes);
  EXPECT_THAT(second, UnorderedElementsAre(first[0], first[1], first[2]));
  std::vector<std::uint64_t> live_tokens;
  for (const list::LiveCell& live : tree_->list_live_cells(list)) {
    EXPECT_EQ(live.kind, list::CellKind::Item);
    live_tokens.push_back(live.token);
  }
  EXPECT_THAT(live_tokens, UnorderedElementsAre(102, 103, 104));
  EXPECT_THAT(tree_->list_cell_keys(list), SizeIs(3));

  // A recycled cell is no longer live; its content waits for reuse.
  show(list, 3, 2);
  // Rows 3 and 4 remain. The cell that showed row 2 leaves the live cells but keeps its key and
  // content, so the counts differ: two against three. An unbound cell reports a height of 0.
  EXPECT_THAT(tree_->list_live_cells(list), SizeIs(2));
  EXPECT_THAT(tree_->list_cell_keys(list), SizeIs(3));
  EXPECT_FALSE(cell(list, second[0]).bound);
  EXPECT_EQ(source(list).height(second[0]), 0);
}

// Cells are tied to tokens and not to positions, so a splice rebinds only the cell that receives a
// row which was not on screen.
TEST_F(NativeList, RowDeltasMoveCellsWithTheirRowsAndRebindTheCellsOfNewRows) {
  const RNode list = installed(driver());
  const std::vector<void*> cells = show(list, 0, 3);  // rows 0, 1, 2
  journal_.clear();

  // A row inserted at the top: the shown rows move down, the cell pushed out shows the new row.
  tokens_.insert(tokens_.begin(), 99);
  tree_->list_splice(list, {props::RowDelta::Insert{0}});
  EXPECT_EQ(list_patches(list).back(),
            props::ListPatch(props::ListPatch::Splice{{props::RowDelta::Insert{0}}}));
  EXPECT_EQ(view_of(list).rows().reloads, 0u);
  // Old rows 0 and 1 now stand at 1 and 2 with their own cells. Old row 2 was pushed out, and its
  // cell comes back at the top for the new row.
  EXPECT_THAT(show(list, 0, 3), ElementsAre(cells[2], cells[0], cells[1]));
  EXPECT_THAT(journal_, ElementsAre("rebind row 0"));
  EXPECT_EQ(cell(list, cells[2]).token, 99u);

  // A row removed from the middle: its cell is recycled and shows the row that came into view.
  journal_.clear();
  // Position 1 holds the token of the original first row, shown by cells[0]. Once it is gone, the
  // row entering at position 2 takes that cell.
  tokens_.erase(tokens_.begin() + 1);
  tree_->list_splice(list, {props::RowDelta::Remove{1}});
  EXPECT_THAT(show(list, 0, 3), ElementsAre(cells[2], cells[1], cells[0]));
  EXPECT_THAT(journal_, ElementsAre("rebind row 2"));
  EXPECT_EQ(contents_.at(host(list, cells[0])).row, 2u);

  // A reload binds every shown row again, still without building.
  journal_.clear();
  tree_->list_reload(list);
  show(list, 0, 3);
  EXPECT_THAT(journal_, ElementsAre("rebind row 0", "rebind row 1", "rebind row 2"));
}

// The height given to the back end is always exact; only the report of a change has a threshold.
// That way tiny layout differences do not make the native list resize its rows.
TEST_F(NativeList, RowHeightChangesOfMoreThanAQuarterPointAreReported) {
  // Set before the first cell is shown, since content takes this height when it is built.
  content_height_ = 30;
  const RNode list = installed(driver());
  void* native = show(list, 0, 1).front();
  const RNode cell_host = host(list, native);

  // Content 30 high inside 4 points above and below; the first height is not reported.
  EXPECT_EQ(source(list).height(native), 38);
  EXPECT_EQ(tree_->node_frame(cell_host), (Rect{{0, 0}, {480, 38}}));
  EXPECT_EQ(tree_->node_frame(contents_.at(cell_host).node), (Rect{{8, 4}, {464, 30}}));
  EXPECT_THAT(resizes(list), IsEmpty());

  // From 38 to 38.2 is a change of 0.2, which stays under the threshold: the source answers with
  // the new height, but no patch is sent.
  resize_content(cell_host, 30.2);
  EXPECT_DOUBLE_EQ(source(list).height(native), 38.2);
  EXPECT_THAT(resizes(list), IsEmpty());

  // 38.5 is more than a quarter point away from both the first height, 38, and the last one, 38.2,
  // so this change is reported.
  resize_content(cell_host, 30.5);
  EXPECT_DOUBLE_EQ(source(list).height(native), 38.5);
  ASSERT_THAT(resizes(list), SizeIs(1));
  // The patch names the row by the native cell's key, not by its position in the list.
  EXPECT_EQ(resizes(list)[0].row, key(native));
  EXPECT_DOUBLE_EQ(resizes(list)[0].height, 38.5);

  // The width the back end gives a cell is kept for its later layouts.
  source(list).layout(native, 300);
  EXPECT_EQ(tree_->node_frame(cell_host), (Rect{{0, 0}, {300, 38.5}}));
  // The new content height of 40 plus 8 points of padding gives 48, and the width stays at the 300
  // the back end gave and does not return to 480.
  resize_content(cell_host, 40);
  EXPECT_EQ(tree_->node_frame(cell_host), (Rect{{0, 0}, {300, 48}}));

  // Rows of a fixed height are not measured.
  list::ListDriver fixed = driver();
  // The source answers with the fixed 50 straight away, so the single measurement counted below
  // comes from placing the content, not from asking for the height.
  fixed.fixed_row_height = 50;
  const RNode fixed_list = installed(std::move(fixed));
  void* fixed_cell = show(fixed_list, 0, 1).front();
  EXPECT_EQ(source(fixed_list).height(fixed_cell), 50);
  EXPECT_EQ(contents_.at(host(fixed_list, fixed_cell)).layout->measures, 1);  // placing only
}

// The inner padding of a cell depends on its kind and on whether the list has a native view; the
// list's own side insets are added on top.
TEST_F(NativeList, HostsInsetTheirContentByKindAndByTheListsInsets) {
  struct Case {
    bool with_view;
    list::CellKind kind;
    layout::CellMetrics expected;
  };
  // The list's insets are 3 leading and 5 trailing. Items in a native list add 8 on each side (8 +
  // 3 = 11, 8 + 5 = 13), 4 above and below, and a minimum height of 28. Section headers add only
  // the 8 at the sides. Supplements, and all cells of a list without a view, get the insets alone.
  const Case cases[] = {
      {true, list::CellKind::Item, {4, 11, 4, 13, 28}},
      {true, list::CellKind::SectionHeader, {0, 11, 0, 13, 0}},
      {true, list::CellKind::Footer, {0, 3, 0, 5, 0}},
      {true, list::CellKind::TopInset, {0, 3, 0, 5, 0}},
      {false, list::CellKind::Item, {0, 3, 0, 5, 0}},
      {false, list::CellKind::SectionHeader, {0, 3, 0, 5, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    list::ListDriver made = driver();
    made.supplements.insets = {0, 3, 0, 5};
    const RNode list = list_node(c.with_view);
    tree_->install_list(list, std::move(made));
    const list::CellStep step = tree_->list_prepare_cell(list, 1, toolkit_->make_cell(), c.kind, 7);
    // The key has not been used in this list before, so the host must be a new one.
    EXPECT_FALSE(step.reused());
    const tree::NodeData* data = tree_->node_data(step.host);
    ASSERT_NE(data, nullptr);
    // A new host is a boundary for measuring, so a change inside the cell does not travel further
    // up. It starts out needing both measurement and layout.
    EXPECT_TRUE(data->measure_boundary);
    EXPECT_TRUE(data->needs_measure);
    EXPECT_TRUE(data->needs_layout);
    const auto* metrics = dynamic_cast<const layout::CellMetrics*>(data->layout.get());
    ASSERT_NE(metrics, nullptr);
    EXPECT_EQ(metrics->top(), c.expected.top());
    EXPECT_EQ(metrics->leading(), c.expected.leading());
    EXPECT_EQ(metrics->bottom(), c.expected.bottom());
    EXPECT_EQ(metrics->trailing(), c.expected.trailing());
    EXPECT_EQ(metrics->min_height(), c.expected.min_height());
  }
}

// A recycled cell keeps its content only for another row of the same sort. Turning an item cell
// into a header cell throws the old host away, together with the reactive scope of its content.
TEST_F(NativeList, ACellPreparedForAnotherKindClassIsBuiltAfresh) {
  // Display rows: header 0, rows 0 and 1, header 2, rows 2 and 3, ...
  const RNode list = installed(sectioned());
  void* native = toolkit_->make_cell();
  source(list).bind(1, native);  // row 0
  const RNode item_host = host(list, native);
  // The scope is copied out now, because the host's entry can no longer be reached through the
  // cell once it has been rebuilt.
  const vesk_reactive::Scope item_scope = contents_.at(item_host).scope;

  source(list).recycle(native);
  source(list).bind(0, native);  // the header of rows 0 and 1
  EXPECT_THAT(journal_, ElementsAre("row 0", "header 0"));
  EXPECT_FALSE(tree_->node_exists(item_host));
  EXPECT_FALSE(item_scope.is_alive());
  EXPECT_EQ(cell(list, native).kind, list::CellKind::SectionHeader);
  // Headers have tokens of their own, which come from the section map and not from the row values.
  EXPECT_EQ(cell(list, native).token, *list::section_map(list)->header_token_at(0));

  // Header with header, item with item: reused and rebound to the row value.
  journal_.clear();
  source(list).recycle(native);
  source(list).bind(3, native);  // the header of rows 2 and 3
  void* other = toolkit_->make_cell();
  source(list).bind(2, other);  // row 1
  source(list).recycle(other);
  source(list).bind(5, other);  // row 3
  // The header entry carries the section's first source row, so display row 3 is noted as header
  // 2. Display rows 2 and 5 are source rows 1 and 3.
  EXPECT_THAT(journal_, ElementsAre("rebind header 2", "row 1", "rebind row 3"));
}

// Supplements have no row value that could change, so showing one again only marks its cell as
// bound and leaves the content alone.
TEST_F(NativeList, SupplementaryRowsAreBuiltByTheirBuildersAndNeverRebound) {
  list::ListDriver made = driver();
  // A top inset above zero becomes a display row of its own, which moves every source row down by
  // one: 1 spacer + 10 rows + 1 footer = 12.
  made.supplements.insets.top = 6;
  made.supplements.footer = [this](RNode host) { return build("footer", 0, host); };
  const RNode list = installed(std::move(made));
  // Display rows: top spacer, rows 0 to 9, footer.
  EXPECT_EQ(source(list).row_count(), 12u);
  // Supplement keys are a fixed base plus an offset for the sort of supplement, not for its
  // position. The spacer has offset 0 and the footer 3, even though no header or empty row stands
  // between them.
  EXPECT_EQ(source(list).row_key(11), list::kSupplementTokenBase + 3);
  EXPECT_EQ(source(list).row_key(0), list::kSupplementTokenBase);
  EXPECT_EQ(source(list).row_key(1), 100u);
  EXPECT_TRUE(source(list).is_supplement(11));
  EXPECT_FALSE(source(list).is_supplement(5));
  EXPECT_FALSE(source(list).is_header);

  void* spacer = toolkit_->make_cell();
  void* footer = toolkit_->make_cell();
  source(list).bind(0, spacer);
  source(list).bind(11, footer);
  EXPECT_THAT(journal_, ElementsAre("footer 0"));
  // The spacer has no builder and no children; its height is the inset itself.
  EXPECT_EQ(source(list).height(spacer), 6);
  EXPECT_EQ(tree_->child_count(host(list, spacer)), 0u);
  EXPECT_EQ(source(list).height(footer), 20);
  source(list).recycle(footer);
  source(list).bind(11, footer);
  // The journal still has its one entry: binding the footer again neither built nor rebound it.
  EXPECT_THAT(journal_, ElementsAre("footer 0"));
  EXPECT_TRUE(cell(list, footer).bound);
}

// A waiting cell must not be found under the id of a row that is no longer shown. Its id is set
// aside when the cell is recycled and put back when it is bound, unless something newer has taken
// its place.
TEST_F(NativeList, RecycledCellsWithdrawTheirElementIdsUntilTheyAreShownAgain) {
  const RNode list = installed(driver());
  void* native = show(list, 0, 1).front();
  const RNode content = contents_.at(host(list, native)).node;
  EXPECT_EQ(tree_->find_by_id("row:0"), content);

  source(list).recycle(native);
  EXPECT_EQ(tree_->find_by_id("row:0"), std::nullopt);
  source(list).bind(0, native);
  EXPECT_EQ(tree_->find_by_id("row:0"), content);

  // An id given while the cell waited wins over the one set aside.
  source(list).recycle(native);
  // The id is written straight into the node's data while the old one is set aside. Binding must
  // not overwrite it, so "row:0" is lost for good.
  tree_->node_data(content)->element_id = "fresh";
  source(list).bind(0, native);
  EXPECT_EQ(tree_->node_data(content)->element_id, "fresh");
  EXPECT_EQ(tree_->find_by_id("row:0"), std::nullopt);

  // A pinned cell's ids stay withdrawn.
  void* pinned = toolkit_->make_cell();
  // bind_marked binds the cell as pinned. The ids of pinned content are withdrawn at once, and a
  // later ordinary bind does not bring them back; the id stays in saved_element_id.
  source(list).bind_marked(4, pinned);
  const RNode pinned_content = contents_.at(host(list, pinned)).node;
  EXPECT_TRUE(cell(list, pinned).pinned);
  EXPECT_EQ(tree_->find_by_id("row:4"), std::nullopt);
  source(list).recycle(pinned);
  source(list).bind(4, pinned);
  EXPECT_EQ(tree_->find_by_id("row:4"), std::nullopt);
  EXPECT_EQ(tree_->node_data(pinned_content)->saved_element_id, "row:4");
}

// Release takes the host, its scope and the content's scope away together, but not while someone
// else is using the tree.
TEST_F(NativeList, DiscardedCellsReleaseTheirContentOnceTheTreeIsFree) {
  const RNode list = installed(driver());
  const std::size_t before = tree_->node_count();
  const std::vector<void*> cells = show(list, 0, 2);
  const RNode first_host = host(list, cells[0]);
  // Copies of the scopes can still be asked whether they are alive after the nodes that held them
  // are gone.
  const vesk_reactive::Scope host_scope = tree_->node_data(first_host)->scope;
  const vesk_reactive::Scope content_scope = contents_.at(first_host).scope;

  // Releasing while the tree is in use waits for the end of that use.
  tree::with_tree([&](tree::TreeOps& tree) {
    // The callback arrives in the middle of a tree access. The host must survive until that access
    // ends, or code further up could be left holding a node that has vanished.
    source(list).release(cells[0]);
    EXPECT_TRUE(tree.node_exists(first_host));
  });
  EXPECT_FALSE(tree_->node_exists(first_host));
  EXPECT_FALSE(content_scope.is_alive());
  EXPECT_FALSE(host_scope.is_alive());

  // The back end discards both cells; the one already released is not known any more.
  show(list, 5, 0);
  // With no rows shown, both native cells are spare. The back end still discards the one released
  // above, so two are reported, and the second release of an unknown cell has no effect.
  EXPECT_EQ(toolkit_->discard_spare_cells(*tree_->node_handle_any(list)), 2u);
  EXPECT_THAT(tree_->list_cell_keys(list), IsEmpty());
  EXPECT_EQ(tree_->node_count(), before);
  tree_->layout_if_needed();
  // The cell views belong to the native list: only the content's views would be released.
  EXPECT_THAT(log_of("release"), IsEmpty());
}

// The native list may call back while the tree is already being used. Such a call returns without
// doing anything, and a height question is answered with 0.
TEST_F(NativeList, CallbacksThatFindTheTreeInUseLeaveItAlone) {
  const RNode list = installed(driver());
  void* native = toolkit_->make_cell();
  double height = -1;
  tree::with_tree([&](tree::TreeOps&) {
    source(list).bind(0, native);
    height = source(list).height(native);
  });
  EXPECT_THAT(journal_, IsEmpty());
  EXPECT_THAT(tree_->list_cell_keys(list), IsEmpty());
  EXPECT_EQ(height, 0);

  source(list).bind(0, native);
  tree::with_tree([&](tree::TreeOps&) {
    source(list).recycle(native);
    source(list).layout(native, 200);
    height = source(list).height(native);
  });
  // The recycle was ignored, so the cell is still bound, and the layout was ignored too, so no
  // width was stored.
  EXPECT_TRUE(cell(list, native).bound);
  EXPECT_EQ(cell(list, native).given_width, std::nullopt);
  EXPECT_EQ(height, 0);
}

// A second installation replaces the list's state completely. Hosts, scopes and cell keys of the
// first one go, and the section map goes with them because the new driver has no sections.
TEST_F(NativeList, InstallingAgainDiscardsTheCellsOfTheEarlierState) {
  list::ListDriver first = sectioned();
  const RNode list = installed(std::move(first));
  ASSERT_NE(list::section_map(list), nullptr);
  // Counted after the first installation and before any cell is shown, so it is the number to
  // return to once the cells are gone.
  const std::size_t before = tree_->node_count();
  const std::vector<void*> cells = show(list, 0, 3);
  std::vector<RNode> hosts;
  std::vector<vesk_reactive::Scope> scopes;
  for (void* native : cells) {
    hosts.push_back(host(list, native));
    scopes.push_back(contents_.at(hosts.back()).scope);
    scopes.push_back(tree_->node_data(hosts.back())->scope);
  }

  tree_->install_list(list, driver());
  for (const RNode gone : hosts) EXPECT_FALSE(tree_->node_exists(gone));
  for (const auto& scope : scopes) EXPECT_FALSE(scope.is_alive());
  EXPECT_EQ(tree_->node_count(), before);
  EXPECT_THAT(tree_->list_cell_keys(list), IsEmpty());
  EXPECT_EQ(list::section_map(list), nullptr);  // the new driver needs no map
  EXPECT_THAT(log_of("attach_list"), SizeIs(2));

  // The back end binds its cells again through the new source.
  journal_.clear();
  // The native cell is the same object as before, but the new state does not know it, so its row
  // is built and not rebound.
  source(list).bind(0, cells[0]);
  EXPECT_THAT(journal_, ElementsAre("row 0"));
}

// Preparing a cell works even on a node without a list, since a host is handed out for the
// builder. Storing then finds no state to keep it in and disposes of both the host and the scope
// of the finished row.
TEST_F(NativeList, HostsWithoutAListAreNotKept) {
  const RNode bare = list_node();
  const std::size_t before = tree_->node_count();
  const list::CellStep step =
      tree_->list_prepare_cell(bare, 1, toolkit_->make_cell(), list::CellKind::Item, 5);
  list::BuiltRow row = build("row", 0, step.host);
  const vesk_reactive::Scope scope = row.scope;
  tree_->list_store_cell(bare, 1, step.host, std::move(row), list::CellKind::Item, 5);
  EXPECT_FALSE(tree_->node_exists(step.host));
  EXPECT_FALSE(scope.is_alive());
  EXPECT_EQ(tree_->node_count(), before);
}

// Cell hosts are not children of the list's node, so walking down the tree would miss them.
// Removing the list has to dispose of them through its own state.
TEST_F(NativeList, RemovingTheListDisposesItsCells) {
  const RNode list = installed(driver());
  const std::vector<void*> cells = show(list, 0, 2);
  const RNode cell_host = host(list, cells[0]);
  const vesk_reactive::Scope host_scope = tree_->node_data(cell_host)->scope;
  const vesk_reactive::Scope content_scope = contents_.at(cell_host).scope;
  tree_->remove_subtree(list);
  EXPECT_FALSE(tree_->node_exists(cell_host));
  EXPECT_FALSE(content_scope.is_alive());
  EXPECT_FALSE(host_scope.is_alive());
  EXPECT_EQ(tree_->cell_host(cell_host), std::nullopt);
}

// ---- Rows, selection and the empty row ----

TEST_F(NativeList, AListThatBecomesEmptyScrollsItsEmptyRowIntoViewOnce) {
  // The scroll patch is sent by the tree only when the back end does not scroll lists itself, so
  // that answer is switched off before the list is installed.
  toolkit_->answers().lists_scroll_themselves = false;
  tokens_.resize(2);
  list::ListDriver made = driver();
  made.supplements.header = [this](RNode host) { return build("header", 0, host); };
  made.supplements.empty = [this](RNode host) { return build("empty", 0, host); };
  const RNode list = installed(std::move(made));
  auto scrolls = [&] {
    std::vector<props::ListPatch> found;
    for (const auto& patch : list_patches(list)) {
      if (std::holds_alternative<props::ListPatch::ScrollTo>(patch)) found.push_back(patch);
    }
    return found;
  };

  tree_->list_reload(list);
  EXPECT_THAT(scrolls(), IsEmpty());
  tokens_.clear();
  // This reload finds the list newly empty. Display row 0 is the header, so the empty row is 1.
  // The next reload finds it still empty and sends no further scroll.
  tree_->list_reload(list);
  // Display rows now: header, empty row.
  EXPECT_THAT(scrolls(), ElementsAre(props::ListPatch(props::ListPatch::ScrollTo{1})));
  tree_->list_reload(list);
  EXPECT_THAT(scrolls(), SizeIs(1));

  tokens_ = {7};
  // These deltas count display rows: at position 1 the empty row gives way to the new row. The
  // second splice reverses that, and becoming empty again sends a second scroll.
  tree_->list_splice_rows(list, {props::RowDelta::Remove{1}, props::RowDelta::Insert{1}});
  tokens_.clear();
  tree_->list_splice_rows(list, {props::RowDelta::Remove{1}, props::RowDelta::Insert{1}});
  EXPECT_THAT(scrolls(), SizeIs(2));
}

// Splices arrive in source rows. They can be shifted by a constant only when all extra rows stand
// before the rows and their number does not change; otherwise the list is reloaded.
TEST_F(NativeList, SourceRowSplicesAreShiftedPastLeadingRowsOrReloadTheList) {
  const std::vector<props::RowDelta> deltas = {props::RowDelta::Insert{0},
                                               props::RowDelta::Move{1, 2}};
  auto last_patch = [&](RNode list) { return list_patches(list).back(); };

  list::ListDriver plain = driver();
  const RNode plain_list = installed(std::move(plain));
  tree_->list_splice(plain_list, deltas);
  EXPECT_EQ(last_patch(plain_list), props::ListPatch(props::ListPatch::Splice{deltas}));

  list::ListDriver headed = driver();
  headed.supplements.insets.top = 4;
  headed.supplements.header = [this](RNode host) { return build("header", 0, host); };
  const RNode headed_list = installed(std::move(headed));
  tree_->list_splice(headed_list, deltas);
  // The spacer and the header come first, so each index grows by two: Insert 0 becomes 2, and Move
  // 1 to 2 becomes 3 to 4.
  EXPECT_EQ(last_patch(headed_list),
            props::ListPatch(props::ListPatch::Splice{
                {props::RowDelta::Insert{2}, props::RowDelta::Move{3, 4}}}));

  list::ListDriver with_empty = driver();
  with_empty.supplements.empty = [this](RNode host) { return build("empty", 0, host); };
  const RNode empty_list = installed(std::move(with_empty));
  // The list has rows at this moment, but having a builder for the empty row is enough to rule out
  // a splice.
  tree_->list_splice(empty_list, deltas);
  EXPECT_EQ(last_patch(empty_list), props::ListPatch(props::ListPatch::Reload{}));

  const RNode sectioned_list = installed(sectioned());
  // Headers stand between the rows and depend on how they are grouped, so no single shift would be
  // right here.
  tree_->list_splice(sectioned_list, deltas);
  EXPECT_EQ(last_patch(sectioned_list), props::ListPatch(props::ListPatch::Reload{}));
}

TEST_F(NativeList, SelectionIsSentInDisplayRows) {
  tokens_.resize(4);
  const RNode list = installed(sectioned());  // header, 0, 1, header, 2, 3
  // Rows 0 and 3 are display rows 1 and 5. Row 9 does not exist among the four rows, so it is
  // dropped.
  tree_->list_set_selected(list, {0, 3, 9});
  EXPECT_EQ(list_patches(list).back(), props::ListPatch(props::ListPatch::Select{{1, 5}}));

  const RNode plain = installed(driver());
  // Without a section map the rows are sent unchanged, and 9 is not filtered out even though this
  // list also has only four rows.
  tree_->list_set_selected(plain, {0, 3, 9});
  EXPECT_EQ(list_patches(plain).back(), props::ListPatch(props::ListPatch::Select{{0, 3, 9}}));

  // A list without state gets the rows as they are; one without a view gets nothing.
  const RNode uninstalled = list_node();
  tree_->list_set_selected(uninstalled, {2});
  EXPECT_EQ(list_patches(uninstalled).back(), props::ListPatch(props::ListPatch::Select{{2}}));
  const RNode bare = list_node(false);
  tree_->install_list(bare, driver());
  // Clears what installing may have logged, so that an update found afterwards could come only
  // from the four calls below.
  toolkit_->clear_log();
  tree_->list_set_selected(bare, {2});
  tree_->list_set_editing(bare, true);
  tree_->list_reload(bare);
  tree_->list_splice(bare, {props::RowDelta::Insert{0}});
  EXPECT_THAT(log_of("update"), IsEmpty());
}

TEST_F(NativeList, EditingModeIsSentAsAListPatch) {
  const RNode list = installed(driver());
  tree_->list_set_editing(list, true);
  EXPECT_EQ(list_patches(list).back(), props::ListPatch(props::ListPatch::Editing{true}));
  // Switching the mode does not count as a change that makes the native list produce rows.
  EXPECT_FALSE(props::ListPatch(props::ListPatch::Editing{false}).realises_rows());
}

TEST_F(NativeList, ScrollingToASourceRowOfASectionedListUsesItsDisplayRow) {
  tokens_.resize(4);
  const RNode list = installed(sectioned());
  // Source row 2 is display row 4, behind two headers. A row past the end is not refused: 40 ends
  // at 5, the last display row.
  tree_->list_scroll(list, true, 2, 1, false);
  EXPECT_EQ(view_of(list).rows().scrolled_to_row, 4u);
  tree_->list_scroll(list, true, 40, 1, false);
  EXPECT_EQ(view_of(list).rows().scrolled_to_row, 5u);
}

// The empty row takes whatever height the header leaves free in the list, but at least the height
// of its own content.
TEST_F(NativeList, TheEmptyRowFillsTheListsFreeHeightAndFollowsTheHeader) {
  tokens_.clear();
  list::ListDriver made = driver();
  made.supplements.header = [this](RNode host) { return build("header", 0, host); };
  made.supplements.empty = [this](RNode host) { return build("empty", 0, host); };
  const RNode list = installed(std::move(made));
  // The list needs its frame first, since the empty row's height is worked out from the 640 points
  // of that frame.
  tree_->layout_if_needed();
  ASSERT_EQ(tree_->node_frame(list), (Rect{{0, 0}, {480, 640}}));

  content_height_ = 40;
  const std::vector<void*> cells = show(list, 0, 2);  // header, empty row
  const RNode header = host(list, cells[0]);
  EXPECT_EQ(source(list).height(cells[0]), 40);
  // 640 less the 40 of the header leaves 600.
  EXPECT_EQ(source(list).height(cells[1]), 600);

  // The header grows: the empty row shrinks by as much, never below its own content.
  resize_content(header, 100);
  EXPECT_EQ(source(list).height(cells[1]), 540);
  // Only 10 points would be left beside a header of 630, so the content's own height of 40
  // applies.
  resize_content(header, 630);
  EXPECT_EQ(source(list).height(cells[1]), 40);
  // Each of the two changes resizes both the header and the empty row, which makes four reports.
  EXPECT_THAT(resizes(list), SizeIs(4));
}

}  // namespace
}  // namespace vesk_core::testing
