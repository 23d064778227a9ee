// The native list's data source beyond binding cells: rows the driver does not have, viewport
// and reader reports to the list node, and native reorder, delete and swipe gestures translated
// from display rows to source rows.
#include "support/list_fixture.hpp"

#include <vesk_core/list/section_map.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace vesk_core::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::SizeIs;
using vesk_spec::Event;
using vesk_spec::SwipeEdge;

class ListSource : public ListFixture {};

TEST_F(ListSource, RowsPastTheDriversRowsAreNeverHandedToTheDriver) {
  tokens_.resize(3);
  const RNode list = installed(driver());
  const std::vector<void*> cells = show(list, 0, 3);
  // The model shrinks; the native list asks for its old rows before it is reloaded.
  tokens_.resize(1);
  asked_.clear();
  journal_.clear();
  EXPECT_EQ(source(list).row_key(2), 0u);
  source(list).bind(2, cells[2]);  // a cell that showed row 2
  void* fresh = toolkit_->make_cell();
  source(list).bind(5, fresh);
  EXPECT_THAT(asked_, IsEmpty());
  EXPECT_THAT(journal_, IsEmpty());
  EXPECT_EQ(cell(list, cells[2]).token, 0u);
  EXPECT_EQ(cell(list, fresh).token, 0u);
  EXPECT_EQ(tree_->child_count(cell(list, fresh).host), 0u);  // an empty row

  // After the reload, the empty row's cell shows a real row: its content is built.
  tree_->list_reload(list);
  source(list).bind(0, fresh);
  EXPECT_THAT(journal_, ElementsAre("row 0"));
  EXPECT_EQ(cell(list, fresh).token, 100u);

  // The same with a display-row map: a row beyond the map.
  list::ListDriver headed = driver();
  headed.supplements.insets.top = 4;
  const RNode mapped = installed(std::move(headed));
  asked_.clear();
  journal_.clear();
  EXPECT_EQ(source(mapped).row_key(15), 0u);  // the map holds 11 rows
  source(mapped).bind(15, toolkit_->make_cell());
  EXPECT_THAT(asked_, IsEmpty());
  EXPECT_THAT(journal_, IsEmpty());
}

// A driver that gives its keys at once lets the native list read every row's key in one call,
// as row_key answers them (0 for rows the driver counts but has no key for), supplementary rows
// included; with sections, rows are read one by one.
TEST_F(ListSource, AllRowKeysAtOnceMatchTheRowKeysWithoutADisplayRowMap) {
  tokens_.resize(4);
  EXPECT_FALSE(source(installed(driver())).row_keys);

  list::ListDriver made = driver();
  auto given =
      std::make_shared<std::vector<std::uint64_t>>(std::vector<std::uint64_t>{100, 101, 102, 103});
  made.keys = [given] { return *given; };
  const RNode list = installed(std::move(made));
  const vesk_spec::ListSource& plain = source(list);
  ASSERT_TRUE(plain.row_keys);
  std::vector<std::uint64_t> one_by_one;
  for (std::uint64_t row = 0; row < plain.row_count(); ++row) {
    one_by_one.push_back(plain.row_key(row));
  }
  EXPECT_EQ(plain.row_keys(), one_by_one);
  given->resize(2);
  EXPECT_THAT(plain.row_keys(), ElementsAre(100, 101, 0, 0));
  *given = {1, 2, 3, 4, 5, 6};
  EXPECT_THAT(plain.row_keys(), SizeIs(4));

  // Supplementary rows around the source rows keep their own keys.
  *given = {100, 101, 102, 103};
  list::ListDriver supplied = driver();
  supplied.keys = [given] { return *given; };
  supplied.supplements.insets.top = 4;
  supplied.supplements.header = [this](RNode host) { return build("header", 0, host); };
  supplied.supplements.footer = [this](RNode host) { return build("footer", 0, host); };
  supplied.supplements.insets.bottom = 4;
  const vesk_spec::ListSource& around = source(installed(std::move(supplied)));
  ASSERT_TRUE(around.row_keys);
  one_by_one.clear();
  for (std::uint64_t row = 0; row < around.row_count(); ++row) {
    one_by_one.push_back(around.row_key(row));
  }
  EXPECT_EQ(one_by_one.size(), 8u);
  EXPECT_EQ(around.row_keys(), one_by_one);

  // With sections, rows are read one by one.
  list::ListDriver sectioned = driver();
  sectioned.keys = [given] { return *given; };
  sectioned.sections = list::ListSectionsDriver{
      [](std::uint64_t row) { return row / 2; },
      [this](std::uint64_t, RNode host) { return build("section", 0, host); }};
  EXPECT_FALSE(source(installed(std::move(sectioned))).row_keys);
}

TEST_F(ListSource, TheRowKeyOfTheFooterIsItsSupplementToken) {
  tokens_.resize(2);
  list::ListDriver made = driver();
  made.supplements.footer = [this](RNode host) { return build("footer", 0, host); };
  const RNode list = installed(std::move(made));
  EXPECT_EQ(source(list).row_key(2), 0x5DA75C0FF5E70004u);
}

TEST_F(ListSource, ViewportReportsReachTheListOnlyWhenSomethingChanged) {
  list::ListDriver made = driver();
  made.report_viewport = true;
  made.reader_scroll = true;
  const RNode list = installed(std::move(made));
  const vesk_spec::ListSource& rows = source(list);
  ASSERT_TRUE(rows.on_viewport && rows.on_first_row && rows.on_left_end);

  rows.on_viewport(vesk_spec::ListViewport{2, 5, 30});
  EXPECT_THAT(events_, ElementsAre(Event(Event::ListViewport{2, 6, 30.0})));
  rows.on_viewport(vesk_spec::ListViewport{2, 5, 30});
  EXPECT_THAT(events_, SizeIs(1));
  rows.on_viewport(vesk_spec::ListViewport{2, 5, 12});
  EXPECT_THAT(events_, SizeIs(2));

  // After the reader leaves the end, the same report is delivered again.
  rows.on_left_end();
  EXPECT_EQ(events_.back(), Event(Event::ListReset{}));
  rows.on_viewport(vesk_spec::ListViewport{2, 5, 12});
  EXPECT_THAT(events_, SizeIs(4));
  EXPECT_EQ(events_.back(), Event(Event::ListViewport{2, 6, 12.0}));

  // A first row alone reports one row and no offset; rows are clamped to the row count, a
  // last row before the first counts as the first, and a negative or non-number offset as 0.
  events_.clear();
  rows.on_first_row(4);
  rows.on_first_row(4);
  rows.on_viewport(vesk_spec::ListViewport{8, 40, -3});
  rows.on_viewport(vesk_spec::ListViewport{7, 2, std::nan("")});
  rows.on_first_row(30);
  EXPECT_THAT(events_, ElementsAre(Event(Event::ListViewport{4, 5, std::nullopt}),
                                   Event(Event::ListViewport{8, 10, 0.0}),
                                   Event(Event::ListViewport{7, 8, 0.0}),
                                   Event(Event::ListViewport{10, 10, std::nullopt})));

  // A row count change alone is reported.
  events_.clear();
  rows.on_first_row(3);
  tokens_.resize(12);
  rows.on_first_row(3);
  EXPECT_THAT(events_, ElementsAre(Event(Event::ListViewport{3, 4, std::nullopt}),
                                   Event(Event::ListViewport{3, 4, std::nullopt})));

  const RNode quiet = installed(driver());
  EXPECT_FALSE(source(quiet).on_viewport);
  EXPECT_FALSE(source(quiet).on_left_end);
}

TEST_F(ListSource, ViewportsOfSectionedListsAreCountedInSourceRows) {
  list::ListDriver made = sectioned();  // header, 0, 1, header, 2, 3, ...
  made.report_viewport = true;
  const RNode list = installed(std::move(made));
  source(list).on_viewport(vesk_spec::ListViewport{0, 3, 0});
  source(list).on_viewport(vesk_spec::ListViewport{2, 6, 0});
  source(list).on_first_row(3);
  EXPECT_THAT(events_, ElementsAre(Event(Event::ListViewport{0, 2, 0.0}),
                                   Event(Event::ListViewport{1, 4, 0.0}),
                                   Event(Event::ListViewport{2, 3, std::nullopt})));
}

TEST_F(ListSource, NativeGesturesReachTheDriverInSourceRows) {
  std::vector<std::string> done;
  auto editable = [&](list::ListDriver made) {
    made.reorder = list::ListReorderDriver{
        [&](std::uint64_t from, std::uint64_t to) -> std::optional<std::uint64_t> {
          done.push_back("target " + std::to_string(from) + " " + std::to_string(to));
          return to == 0 ? std::optional<std::uint64_t>(2) : std::optional<std::uint64_t>(to);
        },
        [&](std::uint64_t from, std::uint64_t to) {
          done.push_back("move " + std::to_string(from) + " " + std::to_string(to));
        }};
    made.delete_rows = list::ListDeleteDriver{
        [](std::uint64_t) { return true; },
        [&](std::uint64_t row) { done.push_back("delete " + std::to_string(row)); }};
    made.swipe = list::ListSwipeDriver{
        [](std::uint64_t row, SwipeEdge) {
          return std::vector<vesk_spec::ListSwipeAction>(row + 1);
        },
        [&](std::uint64_t row, SwipeEdge, std::uint64_t index) {
          done.push_back("press " + std::to_string(row) + " " + std::to_string(index));
        }};
    return made;
  };

  // Sections of two rows: header, 0, 1, header, 2, 3, header, 4, 5, ...
  const RNode list = installed(editable(sectioned()));
  const vesk_spec::ListSource& rows = source(list);
  ASSERT_TRUE(rows.reorder && rows.swipe);
  EXPECT_FALSE(rows.delete_rows);
  // Row 2 (display 4) towards display 1: clamped to its own section's first row.
  EXPECT_EQ(rows.reorder->target(4, 1), 4);
  // Row 3 (display 5) towards display 4 stays in its section.
  EXPECT_EQ(rows.reorder->target(5, 4), 4);
  EXPECT_EQ(rows.reorder->target(3, 4), -1);  // a header moves nowhere
  rows.reorder->perform(5, 1);
  EXPECT_THAT(done, ElementsAre("target 2 2", "target 3 2", "move 3 2"));
  EXPECT_THAT(rows.swipe->actions(4, SwipeEdge::Trailing), SizeIs(3));
  EXPECT_THAT(rows.swipe->actions(3, SwipeEdge::Trailing), IsEmpty());
  rows.swipe->perform(3, SwipeEdge::Trailing, 0);  // a header: nothing
  rows.swipe->perform(4, SwipeEdge::Trailing, 1);
  EXPECT_EQ(done.back(), "press 2 1");

  // A guard answer outside the section: row 0's guard lands it on source row 2.
  done.clear();
  EXPECT_EQ(rows.reorder->target(2, 1), -1);
  EXPECT_THAT(done, ElementsAre("target 1 0"));

  // Without a map the rows are source rows; rows past the driver's rows are refused.
  done.clear();
  const RNode plain = installed(editable(driver()));
  const vesk_spec::ListSource& flat = source(plain);
  ASSERT_TRUE(flat.delete_rows);
  EXPECT_EQ(flat.reorder->target(1, 0), 2);
  EXPECT_EQ(flat.reorder->target(1, 10), -1);
  EXPECT_TRUE(flat.delete_rows->can_delete(9));
  EXPECT_FALSE(flat.delete_rows->can_delete(10));
  flat.delete_rows->delete_row(4);
  flat.delete_rows->delete_row(10);
  EXPECT_THAT(done, ElementsAre("target 1 0", "delete 4"));
}

}  // namespace
}  // namespace vesk_core::testing
