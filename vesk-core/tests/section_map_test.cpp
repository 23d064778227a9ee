// The display rows of lists with sections and supplementary rows, and the registry of their maps.
#include "support/tree_fixture.hpp"

#include <vesk_core/list/section_map.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <vector>

namespace vesk_core::testing {
namespace {

using list::CellKind;
using list::DisplayLayout;
using list::DisplayRow;
using ::testing::ElementsAre;

// The payload of an item row is its source row, so item(2) stands for the third row of the list
// wherever it is displayed.
DisplayRow item(std::uint64_t row) {
  return {DisplayRow::Kind::Item, row};
}
// A header carries the source row of its section's first item, not the section token: sections 7,
// 7, 8, 7 give header(0), header(2) and header(3).
DisplayRow header(std::uint64_t first_row) {
  return {DisplayRow::Kind::SectionHeader, first_row};
}
// A supplement's payload is its CellKind as a byte, so it must not be read as a source row.
DisplayRow supplement(CellKind kind) {
  return {DisplayRow::Kind::Supplement, static_cast<std::uint8_t>(kind)};
}

TEST(DisplayLayoutTest, ASectionTokenThatReturnsGetsAnotherHeaderWithAnotherToken) {
  // The token 7 comes back after 8. Sections are runs of equal neighbouring tokens, so these four
  // rows form three sections, not two.
  const std::vector<std::uint64_t> sections = {7, 7, 8, 7};
  const DisplayLayout layout =
      DisplayLayout::solve(4, [&](std::uint64_t row) { return sections[row]; }, {});
  EXPECT_THAT(layout.rows,
              ElementsAre(header(0), item(0), item(1), header(2), item(2), header(3), item(3)));
  // Indexed by source row, this gives the display row: two headers stand before source row 2, so
  // it is displayed at 2 + 2 = 4.
  EXPECT_THAT(layout.row_display, ElementsAre(1, 2, 4, 6));
  ASSERT_EQ(layout.headers.size(), 3u);
  // Each entry pairs a header's display row with its token. The second argument counts the earlier
  // runs of the same section token, which keeps the two headers of section 7 apart.
  EXPECT_EQ(layout.headers[0], std::make_pair(std::size_t{0}, list::header_token(7, 0)));
  EXPECT_EQ(layout.headers[2], std::make_pair(std::size_t{5}, list::header_token(7, 1)));
  EXPECT_NE(layout.headers[0].second, layout.headers[2].second);
  // Pins the exact value for zero inputs, so a change to how tokens are mixed fails here even if
  // they stay distinct.
  EXPECT_EQ(list::header_token(0, 0), 0xD1B54A32D192ED03u);
}

TEST(DisplayLayoutTest, SupplementaryRowsSurroundTheSourceRows) {
  // Top spacer, header, empty row, footer, bottom spacer: the empty row only without rows.
  const list::SupplementConditions all = {true, true, true, true, true};
  // A null section function means no sections at all, so no header row appears among the items.
  EXPECT_THAT(
      DisplayLayout::solve(2, nullptr, all).rows,
      ElementsAre(supplement(CellKind::TopInset), supplement(CellKind::Header), item(0), item(1),
                  supplement(CellKind::Footer), supplement(CellKind::BottomInset)));
  EXPECT_THAT(DisplayLayout::solve(0, nullptr, all).rows,
              ElementsAre(supplement(CellKind::TopInset), supplement(CellKind::Header),
                          supplement(CellKind::Empty), supplement(CellKind::Footer),
                          supplement(CellKind::BottomInset)));
}

class SectionMaps : public TreeFixture {
 protected:
  // Every driver made here counts through the same rows_, so a second call also changes the count
  // that maps from earlier drivers see. Finish querying one map before making the next driver. The
  // count function captures the fixture and must not be called after it is gone.
  std::shared_ptr<list::ListDriver> driver(std::uint64_t rows) {
    auto made = std::make_shared<list::ListDriver>();
    made->count = [this] {
      ++counts_;
      return rows_;
    };
    rows_ = rows;
    return made;
  }
  std::uint64_t rows_ = 0;
  int counts_ = 0;
};

TEST_F(SectionMaps, QueriesAnswerFromTheSolvedRows) {
  auto made = driver(0);
  // Only the presence of a builder matters for the display rows; what it would build plays no part
  // in these queries.
  made->supplements.header = [](RNode) { return list::BuiltRow::empty(); };
  made->supplements.empty = [](RNode) { return list::BuiltRow::empty(); };
  const RNode list = root();
  const auto map = list::register_sections(list, made);
  EXPECT_EQ(map->len(), 2u);
  EXPECT_EQ(map->supplement_row(CellKind::Empty), 1u);
  EXPECT_EQ(map->lead(), 2u);  // where the first row would stand, after the empty row
  EXPECT_EQ(map->display_of(0), std::nullopt);
  // The two rows, header and empty row, are displayed at 0 and 1, so 2 is already past the end and
  // gives no row.
  EXPECT_EQ(map->row(2), std::nullopt);

  // A map whose row count changed is solved afresh without being marked.
  made->supplements.insets.top = 8;  // read only when solving
  rows_ = 3;
  // Top spacer, header and three items make 5; the empty row went away with the first source row.
  EXPECT_EQ(map->len(), 5u);
  EXPECT_EQ(map->display_of(0), 2u);
  EXPECT_EQ(map->lead(), 2u);
  EXPECT_EQ(map->supplement_row(CellKind::Empty), std::nullopt);
  EXPECT_EQ(map->header_token_at(0), std::nullopt);

  made->supplements.header = nullptr;
  // Dropping the header builder leaves the row count at 3, and the count is all that a query
  // compares. Until mark_stale the map still answers with the header in place.
  EXPECT_EQ(map->display_of(0), 2u);  // not stale, same count: kept
  map->mark_stale();
  EXPECT_EQ(map->display_of(0), 1u);  // top spacer, then the rows
  EXPECT_EQ(map->supplement_row(CellKind::TopInset), 0u);
}

TEST_F(SectionMaps, TheRegistryHoldsMapsOnlyWhileTheyLive) {
  const RNode first = native();
  const RNode second = native();
  auto map = list::register_sections(first, driver(1));
  EXPECT_EQ(list::section_map(first), map);
  EXPECT_EQ(list::section_map(second), nullptr);
  // Registering again for the same node replaces the entry even though the older map is still
  // alive through its own handle.
  auto replacement = list::register_sections(first, driver(1));
  EXPECT_EQ(list::section_map(first), replacement);
  replacement.reset();
  map.reset();
  // Both handles are gone, so the lookup finds nothing: the registry does not keep a map alive.
  EXPECT_EQ(list::section_map(first), nullptr);
  const auto kept = list::register_sections(second, driver(1));
  // A size of 1 shows that the dead entry of the first node does not linger beside the live one of
  // the second.
  EXPECT_EQ(list::SECTION_MAPS.with_shared([](const auto& maps) { return maps.size(); }), 1u);
}

TEST_F(SectionMaps, SpansCoverTheItemsOfTheRowsSection) {
  // Sections A, A, B, A and a footer: header, 0, 1, header, 2, header, 3, footer.
  auto made = driver(4);
  const std::vector<std::uint64_t> tokens = {7, 7, 8, 7};
  // The second member stays null, and the section headers still take their display rows.
  made->sections =
      list::ListSectionsDriver{[tokens](std::uint64_t row) { return tokens[row]; }, nullptr};
  made->supplements.footer = [](RNode) { return list::BuiltRow::empty(); };
  const auto map = list::register_sections(root(), made);
  using Span = list::RowSpan;
  // A span holds the first and last display row of the section's items, then the distance from
  // source row to display row. Display row 1 shows source row 0, so the distance is 1; for display
  // row 4 it is 4 − 2 = 2, and for 6 it is 6 − 3 = 3.
  EXPECT_EQ(map->span(1), (Span{1, 2, 1}));
  EXPECT_EQ(map->span(2), (Span{1, 2, 1}));
  EXPECT_EQ(map->span(4), (Span{4, 4, 2}));
  EXPECT_EQ(map->span(6), (Span{6, 6, 3}));
  EXPECT_EQ(map->span(0), std::nullopt);  // a header
  EXPECT_EQ(map->span(7), std::nullopt);  // the footer
  EXPECT_EQ(map->span(8), std::nullopt);  // past the rows
  // Display rows 0 to 2 are a header and two items, so two source rows precede row 3. A position
  // past the end counts all four.
  EXPECT_EQ(map->source_rows_before(3), 2u);
  EXPECT_EQ(map->source_rows_before(100), 4u);

  // Without sections, behind a top spacer: every item's display row is its source row + 1, and
  // a span covers all items.
  auto plain = driver(3);
  plain->supplements.insets.top = 8;
  const auto spaced = list::register_sections(native(), plain);
  EXPECT_EQ(spaced->display_of(2), 3u);
  EXPECT_EQ(spaced->span(2), (Span{1, 3, 1}));
  EXPECT_EQ(spaced->span(0), std::nullopt);  // the spacer
}

namespace plain_reference {

// What a map answers, worked out from the solved rows of a list without sections.
struct Answers {
  std::size_t len = 0;
  std::size_t lead = 0;
  std::vector<std::optional<DisplayRow>> rows;
  std::vector<std::optional<list::RowSpan>> spans;
  std::vector<std::uint64_t> before;
  std::vector<std::optional<std::size_t>> display;
  std::vector<std::optional<std::size_t>> supplements;
  // Compares every field, vectors with their lengths, so solved and asked must probe the same
  // ranges: two positions past the display rows and two past the source rows.
  bool operator==(const Answers&) const = default;
};

Answers solved(std::uint64_t count, const list::SupplementConditions& conditions) {
  const DisplayLayout layout = DisplayLayout::solve(count, nullptr, conditions);
  Answers answers;
  answers.len = layout.rows.size();
  // The fallback when there are neither items nor a footer or bottom spacer: the first row would
  // be appended at the end.
  answers.lead = layout.rows.size();
  if (!layout.row_display.empty()) {
    answers.lead = layout.row_display.front();
  } else {
    // Without items, the first row would stand just before the footer or, lacking one, the bottom
    // spacer. With all five supplements and no rows, top spacer, header and empty row take 0 to 2,
    // so lead is 3.
    for (std::size_t at = 0; at < layout.rows.size(); ++at) {
      if (layout.rows[at] == supplement(CellKind::Footer) ||
          layout.rows[at] == supplement(CellKind::BottomInset)) {
        answers.lead = at;
        break;
      }
    }
  }
  for (std::size_t at = 0; at < layout.rows.size() + 2; ++at) {
    const bool in = at < layout.rows.size();
    answers.rows.push_back(in ? std::optional<DisplayRow>(layout.rows[at]) : std::nullopt);
    if (in && layout.rows[at].kind == DisplayRow::Kind::Item) {
      // Without sections all items form one block. Its first item is source row 0, so the distance
      // from source to display row equals the block's first display row.
      answers.spans.push_back(list::RowSpan{layout.row_display.front(), layout.row_display.back(),
                                            layout.row_display.front()});
    } else {
      answers.spans.push_back(std::nullopt);
    }
    // The display rows ascend, so the lower bound counts the items displayed before this position.
    // With items at 2, 3 and 4, position 3 gives 1 and position 6 gives 3.
    answers.before.push_back(static_cast<std::uint64_t>(
        std::lower_bound(layout.row_display.begin(), layout.row_display.end(), at) -
        layout.row_display.begin()));
  }
  for (std::uint64_t row = 0; row < count + 2; ++row) {
    answers.display.push_back(row < count ? std::optional<std::size_t>(layout.row_display[row])
                                          : std::nullopt);
  }
  for (std::uint8_t kind = 0; kind < 5; ++kind) {
    std::optional<std::size_t> found;
    for (std::size_t at = 0; at < layout.rows.size() && !found; ++at) {
      if (layout.rows[at] == supplement(static_cast<CellKind>(kind))) found = at;
    }
    answers.supplements.push_back(found);
  }
  return answers;
}

Answers asked(list::SectionMap& map, std::uint64_t count) {
  Answers answers;
  answers.len = map.len();
  answers.lead = map.lead();
  for (std::size_t at = 0; at < answers.len + 2; ++at) {
    answers.rows.push_back(map.row(at));
    answers.spans.push_back(map.span(at));
    answers.before.push_back(map.source_rows_before(at));
    // Header tokens have no field in Answers, so they are checked here; without sections no
    // position may have one.
    EXPECT_EQ(map.header_token_at(at), std::nullopt);
  }
  for (std::uint64_t row = 0; row < count + 2; ++row) answers.display.push_back(map.display_of(row));
  for (std::uint8_t kind = 0; kind < 5; ++kind) {
    answers.supplements.push_back(map.supplement_row(static_cast<CellKind>(kind)));
  }
  return answers;
}

}  // namespace plain_reference

TEST_F(SectionMaps, AMapWithoutSectionsAnswersAsItsSolvedRowsForEverySupplementAndCount) {
  // Five supplements, one bit each, give 32 combinations. Mask 9, for example, is 1 + 8: top
  // spacer and footer.
  for (unsigned mask = 0; mask < 32; ++mask) {
    auto made = driver(0);
    const list::SupplementConditions conditions = {(mask & 1) != 0, (mask & 2) != 0,
                                                   (mask & 4) != 0, (mask & 8) != 0,
                                                   (mask & 16) != 0};
    auto row = [](RNode) { return list::BuiltRow::empty(); };
    // An inset has no builder; a nonzero size is what makes its spacer row appear.
    if (conditions[0]) made->supplements.insets.top = 4;
    if (conditions[1]) made->supplements.header = row;
    if (conditions[2]) made->supplements.empty = row;
    if (conditions[3]) made->supplements.footer = row;
    if (conditions[4]) made->supplements.insets.bottom = 4;
    const auto map = list::register_sections(native(), made);
    // Counts going up and down again, each read without marking the map stale.
    for (const std::uint64_t count : {0u, 1u, 4u, 0u, 2u}) {
      SCOPED_TRACE(::testing::Message() << "supplements " << mask << ", " << count << " rows");
      rows_ = count;
      EXPECT_TRUE(plain_reference::asked(*map, count) == plain_reference::solved(count, conditions));
    }
  }
}

}  // namespace
}  // namespace vesk_core::testing
