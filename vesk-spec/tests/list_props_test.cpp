/*
 * Tests the data behind lists and trees: whether a batch of row changes fits the rows on display,
 * which rows a viewport covers, and how list sources, reordering and tree moves call back into the
 * application. Much of it is index arithmetic at the edges, worked with small counts. Several
 * callback tests hand in lambdas that capture locals by reference and change those locals between
 * calls, so the order of statements inside a test matters.
 */
#include "vesk_spec/list_props.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace vesk_spec {
namespace {

using props::RowDelta;
using props::splice_fits;

// Builds inserts at rows 0 to n - 1. Each one appends to the rows before it, so the batch is valid
// on an empty list.
std::vector<RowDelta> inserts(std::size_t n) {
  std::vector<RowDelta> deltas;
  for (std::size_t i = 0; i < n; ++i) deltas.push_back(RowDelta::Insert{i});
  return deltas;
}

TEST(SpliceTest, FitsOnlyWhenEveryStepAndTheFinalCountAgree) {
  using D = std::vector<RowDelta>;
  struct Case {
    D deltas;
    std::uint64_t shown;
    std::uint64_t source;
    bool fits;
  };
  // `shown` is the count before the batch and `source` the count reported after it. Each step is
  // checked against the running count: an insert may use the count itself as its row, while a
  // remove and both rows of a move must lie below it. With 1 row shown, Remove 0 leaves none, so
  // Insert 1 is past the end; Insert 1 first gives 2 rows, and Remove 0 then brings them back to
  // 1.
  const Case cases[] = {
      {D{RowDelta::Insert{0}}, 0, 1, true},
      {D{RowDelta::Insert{0}}, 0, 2, false},  // the source reports another count
      {D{RowDelta::Insert{1}}, 0, 1, false},  // past the end
      {D{RowDelta::Insert{3}}, 3, 4, true},   // appending
      {D{RowDelta::Remove{2}}, 3, 2, true},
      {D{RowDelta::Remove{3}}, 3, 2, false},
      {D{RowDelta::Move{0, 2}}, 3, 3, true},
      {D{RowDelta::Move{0, 3}}, 3, 3, false},  // b equal to the count
      {D{RowDelta::Move{3, 0}}, 3, 3, false},
      {D{RowDelta::Remove{0}, RowDelta::Insert{1}}, 1, 1, false},  // steps apply in order
      {D{RowDelta::Insert{1}, RowDelta::Remove{0}}, 1, 1, true},
      {D{}, 4, 4, true},
      {D{}, 4, 5, false},
      {D{RowDelta::Remove{0}}, 0, 0, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(splice_fits(c.deltas, c.shown, c.source), c.fits)
        << c.deltas.size() << " deltas on " << c.shown << " rows, source " << c.source;
  }
  // A batch one over the limit still fits: splice_fits() looks at indexes and counts, so a true
  // answer does not say that the batch is small enough to animate.
  const auto many = inserts(props::kMaxAnimatedSplice + 1);
  EXPECT_TRUE(splice_fits(many, 0, many.size()));
  EXPECT_GT(many.size(), props::kMaxAnimatedSplice);
}

TEST(SpliceTest, SectionOffsetShiftsEveryIndex) {
  EXPECT_EQ(RowDelta(RowDelta::Insert{2}).offset(10), RowDelta(RowDelta::Insert{12}));
  EXPECT_EQ(RowDelta(RowDelta::Remove{0}).offset(10), RowDelta(RowDelta::Remove{10}));
  // A move shifts both of its rows: 1 + 5 = 6 and 3 + 5 = 8.
  EXPECT_EQ(RowDelta(RowDelta::Move{1, 3}).offset(5), RowDelta(RowDelta::Move{6, 8}));
}

TEST(ListPatchTest, ScrollRowsAndRealisingPasses) {
  // A row past the end is brought back to the last one, 10 - 1 = 9. An empty list has no row to
  // scroll to and gives no answer.
  EXPECT_EQ(props::ListPatch::scroll_row(100, 10), 9u);
  EXPECT_EQ(props::ListPatch::scroll_row(3, 10), 3u);
  EXPECT_EQ(props::ListPatch::scroll_row(0, 0), std::nullopt);
  EXPECT_TRUE(props::ListPatch(props::ListPatch::Reload{}).realises_rows());
  EXPECT_TRUE(props::ListPatch(props::ListPatch::ScrollTo{1}).realises_rows());
  EXPECT_FALSE(props::ListPatch(props::ListPatch::Select{}).realises_rows());
  EXPECT_FALSE(props::ListPatch(props::ListPatch::RowResized{1, 2}).realises_rows());
  EXPECT_TRUE(props::TreePatch(props::TreePatch::Reveal{1}).realises_rows());
  EXPECT_FALSE(props::TreePatch(props::TreePatch::Select{}).realises_rows());
}

TEST(ViewportTest, MeasuredFromRowHeights) {
  const std::vector<double> rows(20, 44.0);
  // A view of 440 holds 440 / 44 = 10 rows, 0 to 9, and 20 * 44 - 440 = 440 remain below it.
  // Scrolled down by 440, the view shows rows 10 to 19 and nothing remains.
  EXPECT_EQ(ListViewport::measure(rows, 0, 440), (ListViewport{0, 9, 440}));
  EXPECT_EQ(ListViewport::measure(rows, 440, 440), (ListViewport{10, 19, 0}));
  // A row whose bottom touches the top within the slack does not count as visible.
  EXPECT_EQ(ListViewport::measure(rows, 44.0005, 440).first, 1u);
  // Without rows there is no last row to name, so the result is a default viewport.
  EXPECT_EQ(ListViewport::measure({}, 0, 100), (ListViewport{}));
  // Everything in view.
  EXPECT_EQ(ListViewport::measure(std::vector<double>(3, 10.0), 0, 100), (ListViewport{0, 2, 0}));
}

TEST(ListSourceTest, VisibleRowsGoToViewportOrFirstRow) {
  ListSource source;
  std::uint64_t rows = 5;
  // Reads `rows` by reference, so the later assignment changes what the source reports.
  source.row_count = [&] { return rows; };
  std::vector<std::uint64_t> first_rows;
  std::vector<ListViewport> viewports;
  const ListViewport viewport{7, 9, 0};

  EXPECT_FALSE(source.notify_visible(viewport, 5));  // neither callback: told nothing

  source.on_first_row = [&](std::uint64_t row) { first_rows.push_back(row); };
  EXPECT_TRUE(source.notify_visible(viewport, 5));
  EXPECT_EQ(first_rows, (std::vector<std::uint64_t>{4}));  // clamped to the last row

  source.on_viewport = [&](const ListViewport& v) { viewports.push_back(v); };
  EXPECT_TRUE(source.notify_visible(viewport, 5));
  EXPECT_EQ(viewports.size(), 1u);
  EXPECT_EQ(first_rows.size(), 1u);  // not told while on_viewport exists
  rows = 6;                          // the source moved on from what the list shows
  // The source now reports 6 rows while the caller still shows 5, so the viewport's indexes may
  // point at other rows and no callback runs. A shown count of 0 disagrees with 6 as well.
  EXPECT_FALSE(source.notify_visible(viewport, 5));
  EXPECT_FALSE(source.notify_visible(viewport, 0));
  EXPECT_EQ(viewports.size(), 1u);
}

TEST(ListSourceTest, CopiesShareTheirCallbacks) {
  ListSource source;
  int calls = 0;
  // The counter lives inside the closure because it is captured by value. The copy's answer of 2
  // can therefore only come from both sources calling one shared closure.
  source.row_count = [calls]() mutable { return static_cast<std::uint64_t>(++calls); };
  const ListSource copy = source;
  EXPECT_EQ(source.row_count(), 1u);
  EXPECT_EQ(copy.row_count(), 2u);  // the closure's state is shared, not copied
  EXPECT_TRUE(copy.row_count.shares(source.row_count));
  EXPECT_FALSE(source.is_complete());
}

TEST(NavMenuRowsTest, CopiesShareTheirListsUntilOneChanges) {
  props::NavMenuRows sent;
  sent.titles = {"Inbox", "Today"};
  sent.badges = {std::nullopt, "3"};
  props::NavMenuRows kept = sent;
  EXPECT_TRUE(kept.titles.shares(sent.titles));
  EXPECT_EQ(kept, sent);

  // Changing one copy leaves the other as it was.
  kept.titles.edit()[1] = "Soon";
  // push_back() separates the lists just as edit() does, so sent.badges keeps its 2 entries.
  kept.badges.push_back("7");
  EXPECT_FALSE(kept.titles.shares(sent.titles));
  EXPECT_EQ(sent.titles.values(), (std::vector<std::string>{"Inbox", "Today"}));
  EXPECT_EQ(sent.badges.size(), 2u);
  EXPECT_EQ(kept.titles[1], "Soon");
  EXPECT_NE(kept, sent);

  // Equal lists held apart compare equal; an empty list equals an absent one.
  props::NavMenuRows apart;
  apart.titles = std::vector<std::string>{"Inbox", "Today"};
  apart.badges = {std::nullopt, "3"};
  apart.movable = std::vector<bool>{};
  EXPECT_EQ(apart, sent);
  EXPECT_TRUE(apart.movable.empty());
}

TEST(ReorderTest, DropRowsAndAnswers) {
  // The drop row is counted while the moved row is still in place. Taking row 0 out shifts the
  // later ones up, so a drop at 3 lands on 2; row 4 dropped at 1 lies behind the drop point and
  // needs no correction.
  EXPECT_EQ(ListReorder::proposed_row(0, 3, 5), 2u);  // moved row before the drop row
  EXPECT_EQ(ListReorder::proposed_row(4, 1, 5), 1u);
  EXPECT_EQ(ListReorder::proposed_row(1, 9, 5), 4u);  // clamped to the count, then the last row
  EXPECT_EQ(ListReorder::proposed_row(2, -4, 5), 0u);

  std::vector<std::pair<std::uint64_t, std::uint64_t>> performed;
  std::int64_t answer = -1;
  ListReorder reorder;
  // Returns `answer` whatever it is asked, which lets the test steer the outcome: a negative row
  // refuses, the row's own index leaves it in place, and a row past the end is limited to the
  // last.
  reorder.target = [&](std::uint64_t, std::uint64_t) { return answer; };
  reorder.perform = [&](std::uint64_t from, std::uint64_t to) { performed.emplace_back(from, to); };

  EXPECT_EQ(reorder.indicator(1, 3, 5), std::nullopt);
  EXPECT_EQ(reorder.drop(1, 3, 5).kind, ReorderDrop::Refused);
  answer = 1;
  // The indicator still names row 1, although dropping there moves nothing and does not call
  // perform.
  EXPECT_EQ(reorder.indicator(1, 3, 5), 1u);
  EXPECT_EQ(reorder.drop(1, 3, 5).kind, ReorderDrop::Unmoved);
  EXPECT_TRUE(performed.empty());
  answer = 40;  // clamped to the last row
  // 40 is limited to 5 - 1 = 4, and perform receives the limited row rather than the raw answer.
  EXPECT_EQ(reorder.drop(1, 3, 5), (ReorderDrop{ReorderDrop::Moved, 4}));
  EXPECT_EQ(performed, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{1, 4}}));
}

TEST(TreeMovesTest, PerformsOnlyOnAllow) {
  MoveVerdict verdict = MoveVerdict::Refuse;
  int performed = 0;
  TreeMoves moves;
  moves.verdict = [&](std::uint64_t, std::optional<std::uint64_t>, std::optional<std::uint64_t>) {
    return verdict;
  };
  moves.perform = [&](std::uint64_t, std::optional<std::uint64_t>, std::optional<std::uint64_t>) {
    ++performed;
  };
  // drop() asks for the verdict first and calls perform only on Allow; its return value tells
  // whether the move was performed.
  EXPECT_FALSE(moves.drop(3, std::nullopt, 0));
  EXPECT_EQ(performed, 0);
  verdict = MoveVerdict::Allow;
  EXPECT_TRUE(moves.drop(3, 7, std::nullopt));
  EXPECT_EQ(performed, 1);
}

TEST(ListItemTest, PatchesReplaceOneFieldAndLabelJoinsTexts) {
  props::ListItemProps item{.title = "Milk", .detail = "2"};
  // Title, subtitle and detail are joined in that order and empty ones are left out, so no stray
  // comma appears: emptying the title below leaves "Groceries, 2".
  EXPECT_EQ(item.accessibility_label(), "Milk, 2");
  props::ListItemPatch::subtitle("Groceries").apply(item);
  EXPECT_EQ(item.accessibility_label(), "Milk, Groceries, 2");
  props::ListItemPatch(props::ListItemPatch::Checked{true}).apply(item);
  EXPECT_TRUE(item.checked);
  props::ListItemPatch::title("").apply(item);
  EXPECT_EQ(item.accessibility_label(), "Groceries, 2");
  // Only the return type is deduced, so `detail` must remain a function taking one std::string by
  // value to be usable through such a pointer.
  auto(*make)(std::string) = &props::ListItemPatch::detail;
  EXPECT_EQ(make("x"), props::ListItemPatch(props::ListItemPatch::Detail{"x"}));
}

TEST(SplitTest, FractionsClamp) {
  EXPECT_EQ(props::clamp_fraction(1.7), 1.0);
  EXPECT_EQ(props::clamp_fraction(-0.2), 0.0);
  EXPECT_EQ(props::clamp_fraction(0.3), 0.3);
  // NaN compares false with both bounds, so an ordinary clamp would let it through. It becomes
  // 0.5, the same as the default fraction.
  EXPECT_EQ(props::clamp_fraction(std::numeric_limits<double>::quiet_NaN()), 0.5);
  EXPECT_EQ(props::SplitProps{}.fraction, 0.5);
  // A default height takes the caller's 44, while a fixed one ignores it.
  EXPECT_EQ(props::RowHeight().resolve(44), 44);
  EXPECT_EQ(props::RowHeight(props::RowHeight::Fixed{30}).resolve(44), 30);
  EXPECT_TRUE(props::shows_sidebar(props::NavPresentation::AdaptiveTabs));
  EXPECT_FALSE(props::shows_sidebar(props::NavPresentation::Stack));
}

}  // namespace
}  // namespace vesk_spec
