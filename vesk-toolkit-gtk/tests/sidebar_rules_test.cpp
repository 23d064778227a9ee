/*
 * Checks the sidebar's layout, drag and drawing rules as plain calls on values, with no window or
 * widget. Items and rows are numbered separately: menu_rows puts a header row before an item that
 * begins a section, so a row number runs ahead of its item's. Drag payloads and drop proposals
 * speak in rows, while the decisions that come back name items. The drop tests therefore build
 * rows from short pictures, pass them with the flags to decide_drop and compare the whole
 * decision. The last tests cover the sizes of badges, icons and rings, and the measuring of
 * artwork in a pixel buffer.
 */
#include "sidebar_rules.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vesk_toolkit_gtk::sidebar {
namespace {

using Kind = DropDecision::Kind;

// Rows from a picture: "H" a header, any other letter the next item.
std::vector<MenuRow> rows_of(std::string_view picture) {
  std::vector<MenuRow> rows;
  // Counts items only, so numbering runs on across headers: "HABHC" gives A, B and C items 0, 1
  // and 2 at rows 1, 2 and 4.
  std::size_t item = 0;
  for (const char c : picture) {
    if (c == 'H') {
      rows.push_back(MenuRow{std::nullopt, "section"});
    } else {
      rows.push_back(MenuRow{item++, {}});
    }
  }
  return rows;
}

TEST(SidebarRows, SectionsBeginHeaderRowsAndItemsFindTheirRows) {
  // Entries go by item: "Tags" stands at index 2, so its header comes just before item 2. The
  // fourth entry has no item among the three and makes no row.
  const std::vector<std::optional<std::string>> sections{"Lists", std::nullopt, "Tags", "Ignored"};
  const auto rows = menu_rows(3, sections);
  const std::vector<MenuRow> expected{
      {std::nullopt, "Lists"}, {0, {}}, {1, {}}, {std::nullopt, "Tags"}, {2, {}}};
  EXPECT_EQ(rows, expected);
  EXPECT_EQ(row_of_item(rows, 1), 2u);
  EXPECT_EQ(row_of_item(rows, 3), std::nullopt);

  // A repeated title still begins a new header; no sections at all give a leading run.
  EXPECT_EQ(menu_rows(2, {"A", "A"}).size(), 4u);
  EXPECT_EQ(menu_rows(2, {}).size(), 2u);

  // Width and height fall back independently, so giving one leaves the other at its default.
  EXPECT_EQ(menu_size(std::nullopt, std::nullopt), (vesk_geometry::Size{220, kMenuFillHeight}));
  EXPECT_EQ(menu_size(300.0, std::nullopt), (vesk_geometry::Size{300, kMenuFillHeight}));
  EXPECT_EQ(menu_size(std::nullopt, 50.0), (vesk_geometry::Size{220, 50}));
}

// The payload is the row number as text, not the item: in "HAB" row 1 holds item 0, yet its
// payload is "1".
TEST(SidebarDrag, OnlyMovableItemRowsArePickedUpAndPayloadsParseStrictly) {
  const auto rows = rows_of("HAB");
  const std::vector<bool> movable{true};  // B has no entry: not movable
  EXPECT_EQ(drag_payload(rows, movable, 1), "1");
  EXPECT_EQ(drag_payload(rows, movable, 0), std::nullopt);  // header
  EXPECT_EQ(drag_payload(rows, movable, 2), std::nullopt);  // unmovable
  EXPECT_EQ(drag_payload(rows, movable, 7), std::nullopt);  // past the end

  struct Case {
    std::string_view text;
    std::optional<std::uint64_t> value;
  };
  // One leading plus is allowed, then digits up to the largest 64-bit value. One more than that
  // gives no value instead of wrapping round to 0.
  const Case cases[] = {{"0", 0},
                        {"+12", 12},
                        {"18446744073709551615", 18446744073709551615ull},
                        {"18446744073709551616", std::nullopt},
                        {"", std::nullopt},
                        {"+", std::nullopt},
                        {"-1", std::nullopt},
                        {"++1", std::nullopt},
                        {" 1", std::nullopt},
                        {"1x", std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(parse_payload(c.text), c.value) << c.text;
}

// One drop to decide. Both flag lists go by item, and a keeps_order list that is too short counts
// as false for the rest. The payload is the dragged row. The proposal says whether the drop is
// onto a row, then gives that row or the gap above it, with -1 for the end.
struct DropCase {
  const char* name;
  std::string_view picture;
  std::vector<bool> movable;
  std::vector<bool> keeps_order;
  bool regroup;
  std::string_view payload;
  DropProposal proposal;
  DropDecision expected;
};

// In a reorder, to is the item's index after it has been taken out: A dropped at gap 3 of "ABC"
// ends at 2, not 3. In a regroup, to is the first item of the target section, and before is the
// item to land above, or empty for the section's end. The gap counts rows, and retarget tells that
// the drop moved away from what was proposed.
DropDecision decision(Kind kind, std::size_t from, std::size_t to,
                      std::optional<std::size_t> before, std::size_t gap, bool retarget) {
  return DropDecision{kind, from, to, before, gap, retarget};
}

// The item numbers stay 0 whichever row was dragged, because whole decisions are compared: C
// staying in place also expects 0 and 0.
DropDecision no_change(std::size_t gap, bool retarget) {
  return decision(Kind::no_change, 0, 0, std::nullopt, gap, retarget);
}

// A reorder stays within the dragged item's run, which ends at a header or an unmovable item, and
// the gap is clamped to that run. In "ABHC" A's run covers gaps 0 to 2, so a drop at 4 becomes gap
// 2 and A ends at index 1. A regroup crosses headers, but refuses a target section that is empty
// or holds an unmovable item.
TEST(SidebarDrop, DecisionsFollowRunsSectionsAndFlags) {
  const std::vector<bool> all(8, true);
  // A refusal equals a default-made decision, so its other fields must keep their defaults too.
  const DropDecision refuse{};
  const DropCase cases[] = {
      // Reorder mode.
      {"A to the end",
       "ABC",
       all,
       {},
       false,
       "0",
       {false, 3},
       decision(Kind::reorder, 0, 2, std::nullopt, 3, false)},
      {"C to the top",
       "ABC",
       all,
       {},
       false,
       "2",
       {false, 0},
       decision(Kind::reorder, 2, 0, std::nullopt, 0, false)},
      {"A at 0", "ABC", all, {}, false, "0", {false, 0}, no_change(0, false)},
      {"A at 1", "ABC", all, {}, false, "0", {false, 1}, no_change(1, false)},
      {"A past a header is pulled back",
       "ABHC",
       all,
       {},
       false,
       "0",
       {false, 4},
       decision(Kind::reorder, 0, 1, std::nullopt, 2, true)},
      {"A onto C's row is pulled back",
       "ABHC",
       all,
       {},
       false,
       "0",
       {true, 3},
       decision(Kind::reorder, 0, 1, std::nullopt, 2, true)},
      {"the end as -1",
       "ABC",
       all,
       {},
       false,
       "0",
       {false, -1},
       decision(Kind::reorder, 0, 2, std::nullopt, 3, false)},
      {"A's run stops at unmovable B",
       "ABC",
       {true, false, true},
       {},
       false,
       "0",
       {false, 3},
       no_change(1, true)},
      {"C's run is C alone",
       "ABC",
       {true, false, true},
       {},
       false,
       "2",
       {false, 0},
       no_change(2, true)},
      {"an unmovable item", "ABC", {true, false, true}, {}, false, "1", {false, 0}, refuse},
      {"a header row", "HAB", all, {}, false, "0", {false, 3}, refuse},
      {"a row past the end", "AB", all, {}, false, "2", {false, 0}, refuse},
      {"a malformed payload", "AB", all, {}, false, "-0", {false, 0}, refuse},
      // Regroup mode: items A, B, C are 0, 1, 2.
      {"A onto the second header",
       "HABHC",
       all,
       {},
       true,
       "1",
       {true, 3},
       decision(Kind::regroup, 0, 2, 2, 4, true)},
      {"A to the end",
       "HABHC",
       all,
       {},
       true,
       "1",
       {false, 5},
       decision(Kind::regroup, 0, 2, std::nullopt, 5, false)},
      {"past the end clamps",
       "HABHC",
       all,
       {},
       true,
       "1",
       {false, 9},
       decision(Kind::regroup, 0, 2, std::nullopt, 5, true)},
      {"above the first header", "HABHC", all, {}, true, "1", {false, 0}, refuse},
      {"A stays beside itself", "HABHC", all, {}, true, "1", {false, 2}, no_change(2, false)},
      {"A below B in its section",
       "HABHC",
       all,
       {},
       true,
       "1",
       {false, 3},
       decision(Kind::regroup, 0, 0, std::nullopt, 3, false)},
      {"keeps order within its section", "HABHC", all, {true}, true, "1", {false, 3}, refuse},
      {"keeps order even onto itself", "HABHC", all, {true}, true, "1", {false, 1}, refuse},
      {"keeps order may change section",
       "HABHC",
       all,
       {true},
       true,
       "1",
       {false, 5},
       decision(Kind::regroup, 0, 2, std::nullopt, 5, false)},
      {"a section with an unmovable item",
       "HABHC",
       {true, true, false},
       {},
       true,
       "1",
       {false, 5},
       refuse},
      {"an empty section", "HABH", all, {}, true, "1", {false, 4}, refuse},
      {"a leading section",
       "ABHC",
       all,
       {},
       true,
       "3",
       {false, 0},
       decision(Kind::regroup, 2, 0, 0, 0, false)},
  };
  for (const auto& c : cases) {
    const auto rows = rows_of(c.picture);
    const DropContext menu{rows, c.movable, c.keeps_order, c.regroup};
    // The true marks the drag as the sidebar's own.
    EXPECT_EQ(decide_drop(menu, true, c.payload, c.proposal), c.expected) << c.name;
  }

  // The same move as "A to the end" above, which is accepted, so the refusals below come only from
  // the foreign drag or the absent payload.
  const auto rows = rows_of("ABC");
  const DropContext menu{rows, all, {}, false};
  EXPECT_EQ(decide_drop(menu, false, "0", {false, 3}), refuse) << "a foreign drag";
  EXPECT_EQ(decide_drop(menu, true, std::nullopt, {false, 3}), refuse) << "no payload";
}

TEST(SidebarCells, BadgeIconAndRingMetrics) {
  // Two points below the title with a floor of nine: 10 would give 8 and is held at 9.
  EXPECT_EQ(badge_point_size(13), 11);
  EXPECT_EQ(badge_point_size(10), 9);
  EXPECT_EQ(badge_point_size(6), 9);

  // The side is the font height divided by the fill, so artwork covering half its image is drawn
  // twice as large: 16 / 0.5 = 32. Fills above 1 count as 1.
  EXPECT_EQ(icon_side(16, 0.5), 32);
  EXPECT_EQ(icon_side(16, 0.1), 64);  // fills below a quarter count as a quarter
  EXPECT_EQ(icon_side(16, 1.5), 16);
  EXPECT_EQ(icon_side(15, 0.4), 38);  // 37.5 rounds away from zero
  EXPECT_EQ(icon_side(0, 0.5), std::nullopt);

  // The fitted square is centred in the old frame: x is 10 + (40 - 32) / 2 = 14 and y is 10 + (36
  // - 32) / 2 = 12.
  const vesk_geometry::Rect big{{10, 10}, {40, 36}};
  EXPECT_EQ(fitted_icon_frame(big, 32), (vesk_geometry::Rect{{14, 12}, {32, 32}}));
  EXPECT_EQ(fitted_icon_frame({{0, 0}, {32, 32}}, 32), std::nullopt);  // never enlarged
  // One side over the limit is enough to refit. The narrow width puts x at (20 - 32) / 2 = -6, and
  // y rounds from 0.5 to 1.
  EXPECT_EQ(fitted_icon_frame({{0, 0}, {20, 33}}, 32), (vesk_geometry::Rect{{-6, 1}, {32, 32}}));

  // Progress without a fraction draws a quarter of the ring; known fractions are clamped to 0 to
  // 1.
  EXPECT_EQ(ring_extent(std::nullopt), 0.25);
  EXPECT_EQ(ring_extent(1.4), 1.0);
  EXPECT_EQ(ring_extent(-0.2), 0.0);
  EXPECT_EQ(ring_extent(0.6), 0.6);
}

TEST(SidebarCells, IconFillSpansTheOpaqueArtwork) {
  constexpr int side = 64;
  std::vector<std::uint8_t> pixels(side * side * 4, 0);
  // With nothing to measure the fill is 1, so the icon is not enlarged.
  EXPECT_EQ(icon_fill(pixels.data(), side, side, side * 4, {16, 16}), 1.0) << "nothing opaque";

  // A 32 × 16 block of alpha 25 (counted) with one pixel of alpha 24 outside (not counted).
  for (int y = 8; y < 24; ++y) {
    // Only the fourth byte, alpha, is set; the colour stays zero, so the measure must rest on
    // alpha alone.
    for (int x = 16; x < 48; ++x) pixels[(y * side + x) * 4 + 3] = 25;
  }
  // If this pixel counted, the rows would span 8 to 60 and the fill would be 53 / 64 instead of a
  // half.
  pixels[(60 * side + 60) * 4 + 3] = 24;
  // The block spans 32 of 64 columns and 16 of 64 rows; the larger share, a half, is the fill.
  EXPECT_DOUBLE_EQ(icon_fill(pixels.data(), side, side, side * 4, {16, 16}), 0.5);
  // A wide image: the rows' share counts against the larger side.
  EXPECT_DOUBLE_EQ(icon_fill(pixels.data(), side, side, side * 4, {32, 16}), 0.5);
  // Small artwork is held at a quarter.
  std::vector<std::uint8_t> dot(side * side * 4, 0);
  dot[(1 * side + 1) * 4 + 3] = 255;
  // A single pixel spans 1 / 64 of each side, far below the floor.
  EXPECT_DOUBLE_EQ(icon_fill(dot.data(), side, side, side * 4, {16, 16}), 0.25);
  // Rows shorter than the pixels need are not read.
  EXPECT_EQ(icon_fill(pixels.data(), side, side, side * 4 - 1, {16, 16}), 1.0);
}

}  // namespace
}  // namespace vesk_toolkit_gtk::sidebar
