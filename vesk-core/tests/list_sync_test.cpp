// Row diffs between two versions of a list's tokens, and keeping a native list in step with
// them: splices, reloads and the refresh of the cells the native view holds.
#include "support/list_fixture.hpp"

#include <vesk_core/list/list_ops.hpp>
#include <vesk_core/list/sync.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <optional>
#include <random>
#include <string>
#include <variant>
#include <vector>

namespace vesk_core::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::SizeIs;
using ::testing::UnorderedElementsAre;
namespace props = vesk_spec::props;
using Splice = std::vector<props::RowDelta>;
using Tokens = std::vector<std::uint64_t>;

props::RowDelta insert(std::uint64_t row) {
  return props::RowDelta::Insert{row};
}
props::RowDelta remove(std::uint64_t row) {
  return props::RowDelta::Remove{row};
}
// The destination counts in the list after the row has been taken out: on {a, b, c}, move(2, 0)
// first leaves {a, b} and then puts c at 0, giving {c, a, b}.
props::RowDelta move(std::uint64_t from, std::uint64_t to) {
  return props::RowDelta::Move{from, to};
}

// The second argument is a count, not an end: range(1, 3) is {1, 2, 3}. The tokens are consecutive
// and so distinct, which the tests rely on when they look a token up.
Tokens range(std::uint64_t first, std::uint64_t count) {
  Tokens made(count);
  std::iota(made.begin(), made.end(), first);
  return made;
}

// Applies a splice as a native list must: each delta on the list the earlier ones left. An
// inserted row holds no token yet (none).
std::vector<std::optional<std::uint64_t>> apply(const Tokens& before, const Splice& splice) {
  // Wrapping each token in an optional keeps an inserted row apart from every real token value.
  std::vector<std::optional<std::uint64_t>> rows(before.begin(), before.end());
  for (const props::RowDelta& delta : splice) {
    if (const auto* added = std::get_if<props::RowDelta::Insert>(&delta)) {
      EXPECT_LE(added->row, rows.size());
      // EXPECT_LE records the failure but carries on, so this return keeps the insert below inside
      // the vector. An insert at rows.size() is an append and allowed, while removes and moves
      // need an existing row.
      if (added->row > rows.size()) return {};
      rows.insert(rows.begin() + static_cast<std::ptrdiff_t>(added->row), std::nullopt);
    } else if (const auto* removed = std::get_if<props::RowDelta::Remove>(&delta)) {
      EXPECT_LT(removed->row, rows.size());
      if (removed->row >= rows.size()) return {};
      rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(removed->row));
    } else {
      const auto& moved = std::get<props::RowDelta::Move>(delta);
      EXPECT_LT(moved.from, rows.size());
      if (moved.from >= rows.size()) return {};
      // The token is copied out first because the erase below destroys the element it sits in.
      const std::optional<std::uint64_t> row = rows[moved.from];
      rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(moved.from));
      // The bound is the shortened list. Reversing {a, b, c, d} starts with move(0, 3): without a
      // three rows are left, so 3 is the end, and the result is {b, c, d, a}.
      EXPECT_LE(moved.to, rows.size());
      if (moved.to > rows.size()) return {};
      rows.insert(rows.begin() + static_cast<std::ptrdiff_t>(moved.to), row);
    }
  }
  return rows;
}

// The splice turns `before` into `after`: kept rows where `after` has them, new rows exactly
// where `after` has tokens that `before` lacks.
void expect_turns_into(const Tokens& before, const Tokens& after, const Splice& splice) {
  const auto rows = apply(before, splice);
  // The loop indexes both lists with one counter, so the sizes must agree first. A failed ASSERT
  // leaves only this function, which is why the random tests check HasFailure after calling it.
  ASSERT_EQ(rows.size(), after.size());
  for (std::size_t at = 0; at < after.size(); ++at) {
    // This also catches a kept row that was removed and inserted again: its token is in `before`,
    // but the rebuilt row holds none, so the else branch fails. A kept row that changes place has
    // to come as a move.
    const bool is_new = std::find(before.begin(), before.end(), after[at]) == before.end();
    if (is_new) {
      EXPECT_EQ(rows[at], std::nullopt) << "row " << at;
    } else {
      EXPECT_EQ(rows[at], after[at]) << "row " << at;
    }
  }
}

TEST(DiffRowsTest, EditScriptsOfTheCommonChanges) {
  struct Case {
    const char* name;
    Tokens before;
    Tokens after;
    // An empty splice means nothing changed, while nullopt means diff_rows gives no splice and the
    // list has to be reloaded.
    std::optional<Splice> expected;
  };
  const std::uint64_t a = 1, b = 2, c = 3, d = 4;
  // The order of the deltas is part of what is expected. Appending c and d to {a, b} is insert(2)
  // twice, since the second new row pushes the first one down. Removing from the highest row down
  // lets remove(3), remove(2), remove(0) use the old row numbers unchanged.
  const Case cases[] = {
      {"unchanged", {a, b, c}, {a, b, c}, Splice{}},
      {"appended", {a, b}, {a, b, c, d}, Splice{insert(2), insert(2)}},
      {"removed in the middle", {a, b, c}, {a, c}, Splice{remove(1)}},
      {"last row to the top", {a, b, c}, {c, a, b}, Splice{move(2, 0)}},
      {"reversed", {a, b, c, d}, {d, c, b, a}, Splice{move(0, 3), move(0, 2), move(0, 1)}},
      {"inserted at the top", {b, c}, {a, b, c}, Splice{insert(0)}},
      {"replaced in place", {a, b, c}, {a, d, c}, Splice{remove(1), insert(1)}},
      {"deletes from the highest row down",
       {a, b, c, d},
       {b},
       Splice{remove(3), remove(2), remove(0)}},
      {"from nothing", {}, {a}, std::nullopt},
      {"to nothing", {a}, {}, std::nullopt},
      {"nothing kept", {a, b}, {c, d}, std::nullopt},
      {"new list holds a token twice", {a, b}, {a, b, a}, std::nullopt},
      {"new list holds a token twice, not appended", {a, b}, {b, a, b}, std::nullopt},
      {"old list holds a token twice", {a, b, a}, {a, b}, std::nullopt},
      {"old list deletes a token twice", {a, c, c, b}, {a, b}, std::nullopt},
      {"moved row held twice by a row that stays", {a, b, c, d}, {a, c, b, d, b}, std::nullopt},
      {"deleted row held by a row that stays", {a, b, c, d, b}, {a, c, d, b}, std::nullopt},
      // Rows that do not change are not indexed: a token they hold twice is not looked for.
      {"token held twice only among rows that stay", {a, b, a}, {a, b, a, c}, Splice{insert(3)}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    EXPECT_EQ(list::diff_rows(test.before, test.after), test.expected);
  }
}

TEST(DiffRowsTest, LargeChangesReload) {
  const Tokens ten = range(1, 10);
  // The first ten tokens equal those of `ten`, so the difference is exactly 600 inserts at the
  // end.
  Tokens grown = range(1, 10 + 600);
  EXPECT_EQ(list::diff_rows(ten, grown), std::nullopt);
  // 522 tokens leave 512 inserts, which still come back as a splice; the 513 edits further down do
  // not.
  grown.resize(10 + 512);
  const auto appended = list::diff_rows(ten, grown);
  ASSERT_TRUE(appended);
  EXPECT_THAT(*appended, SizeIs(512));
  // Each insert names row 10, just after the kept rows, because new rows are not told apart until
  // they are bound.
  EXPECT_TRUE(std::ranges::all_of(*appended, [](const props::RowDelta& delta) {
    return delta == props::RowDelta(props::RowDelta::Insert{10});
  }));

  // 513 edits of a long list: 300 deletes and 213 inserts.
  const Tokens long_list = range(1, 2000);
  Tokens edited(long_list.begin() + 300, long_list.end());
  // Tokens from 10000 up lie outside 1 to 2000, so each of them is a new row and none can match a
  // kept one.
  for (std::uint64_t at = 0; at < 213; ++at) edited.push_back(10'000 + at);
  EXPECT_EQ(list::diff_rows(long_list, edited), std::nullopt);
  // Dropping one new row leaves 300 deletes and 212 inserts, 512 in all. Deletes and inserts
  // therefore count together towards the limit.
  edited.pop_back();
  ASSERT_TRUE(list::diff_rows(long_list, edited));
  expect_turns_into(long_list, edited, *list::diff_rows(long_list, edited));
}

// Random lists under random deletes, inserts and moves: the splice always rebuilds the new list
// in order, or the answer is a reload.
TEST(DiffRowsTest, AppliedInOrderTheSpliceGivesTheNewList) {
  // The fixed seed makes a failing round come back on the next run, and the trace below gives its
  // number.
  std::mt19937_64 random(0x5EEDu);
  int splices = 0;
  for (int round = 0; round < 400; ++round) {
    const std::size_t length = 1 + random() % 60;
    Tokens before = range(1, length);
    std::shuffle(before.begin(), before.end(), random);
    Tokens after = before;
    // Starting tokens go up to 60 at most, so numbers from 1000 up cannot repeat one of them and
    // the lists stay free of duplicates.
    std::uint64_t fresh = 1000;
    const int edits = static_cast<int>(random() % 12);
    for (int edit = 0; edit < edits; ++edit) {
      switch (random() % 3) {
        case 0:
          // A short list can be emptied by earlier edits, and a remainder by zero is undefined,
          // hence the check.
          if (!after.empty()) after.erase(after.begin() + random() % after.size());
          break;
        case 1:
          after.insert(after.begin() + random() % (after.size() + 1), fresh++);
          break;
        default:
          if (!after.empty()) {
            const std::size_t from = random() % after.size();
            const std::uint64_t token = after[from];
            after.erase(after.begin() + from);
            // The size is read after the erase; the extra one lets the row land at the end.
            after.insert(after.begin() + random() % (after.size() + 1), token);
          }
      }
    }
    SCOPED_TRACE(round);
    const auto splice = list::diff_rows(before, after);
    // Having no splice is a valid answer here, for example when the edits removed every old row.
    if (!splice) continue;
    ++splices;
    expect_turns_into(before, after, *splice);
    if (::testing::Test::HasFailure()) return;
  }
  // Without this count, a diff that answered nullopt in every round would pass the test.
  EXPECT_GT(splices, 300);
}

// Long lists under scattered and clustered edits, as a planner's list sees them: the splice
// rebuilds the new list, and the number of edits is the least possible (every row kept that a
// longest run of rows in their old order allows).
TEST(DiffRowsTest, LongListsUnderScatteredAndClusteredEdits) {
  std::mt19937_64 random(0x10C6u);
  for (int round = 0; round < 60; ++round) {
    const std::size_t length = 2000 + random() % 3000;
    Tokens before = range(1, length);
    Tokens after = before;
    std::uint64_t fresh = 100'000;
    const int edits = static_cast<int>(random() % 200);
    const bool clustered = round % 2 == 1;
    const std::size_t centre = random() % length;
    // Gives a position from 0 to `size`, both included. In odd rounds it lies within 64 rows from
    // `centre`, cut to `size` when the list has become shorter than that.
    auto place = [&](std::size_t size) {
      if (!clustered) return static_cast<std::size_t>(random() % (size + 1));
      return std::min(size, centre + random() % 64);
    };
    for (int edit = 0; edit < edits; ++edit) {
      switch (random() % 4) {
        case 0:
          // An erase needs an existing row, so the highest position is size - 1. The list cannot
          // run empty: it starts with at least 2000 rows and at most 199 edits take away one row
          // each.
          after.erase(after.begin() + static_cast<std::ptrdiff_t>(place(after.size() - 1)));
          break;
        case 1:
          after.insert(after.begin() + static_cast<std::ptrdiff_t>(place(after.size())), fresh++);
          break;
        case 2: {
          // A block of rows pasted in one place.
          const auto at = after.begin() + static_cast<std::ptrdiff_t>(place(after.size()));
          const Tokens block = range(fresh, 1 + random() % 30);
          // Moving past the whole block keeps later tokens distinct and leaves `fresh` one above
          // the largest token used, which sizes the table of positions below.
          fresh += block.size();
          after.insert(at, block.begin(), block.end());
          break;
        }
        default: {
          const std::size_t from = random() % after.size();
          const std::uint64_t token = after[from];
          after.erase(after.begin() + static_cast<std::ptrdiff_t>(from));
          after.insert(after.begin() + static_cast<std::ptrdiff_t>(place(after.size())), token);
        }
      }
    }
    SCOPED_TRACE(round);
    // The least number of edits: deletes plus the new rows outside a longest increasing run of
    // the kept rows' new positions.
    std::vector<std::size_t> new_position(fresh, SIZE_MAX);
    for (std::size_t at = 0; at < after.size(); ++at) new_position[after[at]] = at;
    std::size_t deletes = 0;
    // Entry k is the smallest new position that can end an increasing run of k + 1 kept rows, so
    // the size of this vector is the length of the longest run.
    std::vector<std::size_t> tails;
    for (const std::uint64_t token : before) {
      const std::size_t position = new_position[token];
      if (position == SIZE_MAX) {
        ++deletes;
        continue;
      }
      // For {1, 2, 3} turned into {3, 1, 2} the positions are 1, 2, 0, and the tails go {1}, {1,
      // 2}, {0, 2}. The run is two rows long, so least is 0 + 3 - 2 = 1: one move.
      const auto at = std::lower_bound(tails.begin(), tails.end(), position);
      if (at == tails.end()) {
        tails.push_back(position);
      } else {
        *at = position;
      }
    }
    // Rows of the new list outside the run are either new or moved, and each costs one delta.
    const std::size_t least = deletes + after.size() - tails.size();
    const auto splice = list::diff_rows(before, after);
    if (least > list::kMaxSpliceEdits) {
      EXPECT_EQ(splice, std::nullopt);
      continue;
    }
    ASSERT_TRUE(splice);
    // A move with equal ends leaves the list as it was, so it is taken off before the comparison
    // with the least number.
    EXPECT_EQ(splice->size() - static_cast<std::size_t>(std::ranges::count_if(
                                   *splice,
                                   [](const props::RowDelta& delta) {
                                     const auto* moved = std::get_if<props::RowDelta::Move>(&delta);
                                     return moved != nullptr && moved->from == moved->to;
                                   })),
              least);
    expect_turns_into(before, after, *splice);
    if (::testing::Test::HasFailure()) return;
  }
}

// ---- Synchronising a native list ----

class ListSync : public ListFixture {
 protected:
  // For lists without sections: the second member of both versions stays empty. Tests with
  // sections call list_sync directly.
  list::SyncResult sync(RNode list, const Tokens& before, const Tokens& after) {
    return list::list_sync(list, list::ListTokens{before, std::nullopt},
                           list::ListTokens{after, std::nullopt});
  }
};

TEST_F(ListSync, EqualRowsAnswerNothingAndStillRefreshTheShownCells) {
  const RNode list = installed(driver());
  show(list, 0, 3);
  // Showing the cells writes to the journal too, so it is emptied to leave only what the sync
  // does.
  journal_.clear();
  EXPECT_EQ(sync(list, tokens_, tokens_), list::SyncResult::Nothing);
  EXPECT_THAT(journal_, UnorderedElementsAre("rebind row 0", "rebind row 1", "rebind row 2"));
  EXPECT_EQ(view_of(list).rows().reloads, 0u);
  EXPECT_TRUE(std::ranges::none_of(list_patches(list), [](const props::ListPatch& patch) {
    return std::holds_alternative<props::ListPatch::Splice>(patch);
  }));
}

TEST_F(ListSync, AMovedRowIsSplicedAndItsCellReboundToItsNewRow) {
  const RNode list = installed(driver());
  const std::vector<void*> cells = show(list, 0, 3);  // tokens 100, 101, 102
  // The old tokens are copied before tokens_ is changed, as the sync needs both versions.
  const Tokens before = tokens_;
  std::rotate(tokens_.begin(), tokens_.begin() + 2, tokens_.begin() + 3);  // 102, 100, 101
  journal_.clear();
  EXPECT_EQ(sync(list, before, tokens_), list::SyncResult::Edited);
  EXPECT_EQ(list_patches(list).back(), props::ListPatch(props::ListPatch::Splice{{move(2, 0)}}));
  EXPECT_EQ(view_of(list).rows().reloads, 0u);
  // The cell that showed token 102 now shows row 0.
  EXPECT_EQ(contents_.at(cell(list, cells[2]).host).row, 0u);
  EXPECT_EQ(contents_.at(cell(list, cells[0]).host).row, 1u);
  EXPECT_THAT(journal_, SizeIs(3));

  // No driver: nothing happens.
  const RNode bare = list_node();
  // The tokens do differ here, so the answer comes from the missing driver and not from an empty
  // diff.
  EXPECT_EQ(sync(bare, before, tokens_), list::SyncResult::Nothing);
}

TEST_F(ListSync, AListWithAnEmptyRowGoingFromOneRowToNoneReloads) {
  tokens_ = {7};
  list::ListDriver made = driver();
  made.supplements.empty = [this](RNode host) { return build("empty", 0, host); };
  const RNode list = installed(std::move(made));
  show(list, 0, 1);
  const Tokens before = tokens_;
  tokens_.clear();
  journal_.clear();
  // diff_rows has no splice from one row to none, nor when no row is kept, so the sync falls back
  // to a reload.
  EXPECT_EQ(sync(list, before, tokens_), list::SyncResult::Reloaded);
  EXPECT_EQ(list_patches(list).back(), props::ListPatch(props::ListPatch::Reload{}));
  EXPECT_THAT(journal_, IsEmpty());  // a reload refreshes nothing itself
}

TEST_F(ListSync, ReusedItemCellsAreReboundAndAFooterCellIsNot) {
  tokens_ = {100, 101};
  list::ListDriver made = driver();
  made.supplements.footer = [this](RNode host) { return build("footer", 0, host); };
  const RNode list = installed(std::move(made));
  show(list, 0, 3);  // rows 0, 1, footer
  const Tokens before = tokens_;
  tokens_ = {99, 100, 101};
  journal_.clear();
  EXPECT_EQ(sync(list, before, tokens_), list::SyncResult::Edited);
  EXPECT_EQ(list_patches(list).back(), props::ListPatch(props::ListPatch::Splice{{insert(0)}}));
  // Tokens 100 and 101 move down to rows 1 and 2 and their cells follow. The inserted row 0 has no
  // cell yet, and the footer adds no entry although it moves from row 2 to row 3.
  EXPECT_THAT(journal_, UnorderedElementsAre("rebind row 1", "rebind row 2"));
}

TEST_F(ListSync, SectionHeadersTakePartInTheDiffAsRows) {
  // Sections by token / 2 of 100..103: header A, 100, 101, header B, 102, 103.
  tokens_ = {100, 101, 102, 103};
  const RNode list = installed(sectioned());
  const Tokens before = tokens_;
  // One section for each token, in the same order, so both vectors must have equal length.
  const Tokens before_sections = {0, 0, 1, 1};
  // Row 101 moves into the second section.
  tokens_ = {100, 102, 101, 103};
  const Tokens after_sections = {0, 1, 1, 1};
  EXPECT_EQ(list::list_sync(list, list::ListTokens{before, before_sections},
                            list::ListTokens{tokens_, after_sections}),
            list::SyncResult::Edited);
  // Rows count with headers. Taking 101 out of row 2 leaves A, 100, B, 102, 103, and putting it
  // back at 4 gives A, 100, B, 102, 101, 103. Both headers stay in place as kept rows.
  EXPECT_EQ(list_patches(list).back(), props::ListPatch(props::ListPatch::Splice{{move(2, 4)}}));

  const list::ListDriver& shown = *tree_->list_driver(list);
  EXPECT_EQ(list::display_tokens(shown, list::ListTokens{before, before_sections}),
            (Tokens{list::header_token(0, 0), 100, 101, list::header_token(1, 0), 102, 103}));
}

TEST_F(ListSync, TheListOperationsReachTheNativeList) {
  tokens_.resize(4);
  const RNode list = installed(sectioned());  // header, 0, 1, header, 2, 3
  list::list_set_selected(list, {0, 3});
  // Callers pass source rows and the native list gets display rows: with a header before each
  // pair, source rows 0 and 3 are shown at 1 and 5.
  EXPECT_EQ(list_patches(list).back(), props::ListPatch(props::ListPatch::Select{{1, 5}}));
  list::list_set_editing(list, true);
  EXPECT_EQ(list_patches(list).back(), props::ListPatch(props::ListPatch::Editing{true}));
  list::list_scroll_to_row(list, 2, 1, false);
  EXPECT_EQ(view_of(list).rows().scrolled_to_row, 4u);
  list::list_reload(list);
  EXPECT_EQ(list_patches(list).back(), props::ListPatch(props::ListPatch::Reload{}));
  list::list_splice(list, {insert(0)});  // sectioned: reloaded
  EXPECT_EQ(list_patches(list).back(), props::ListPatch(props::ListPatch::Reload{}));
  // Emptied so that the scroll to a row made above cannot count towards the single entry expected
  // below.
  toolkit_->clear_log();
  list::list_scroll_to_end(list, false);
  EXPECT_THAT(log_of("list_scroll"), SizeIs(1));

  const RNode other = list_node();
  list::install_list(other, driver());
  EXPECT_NE(tree_->list_driver(other), nullptr);
}

}  // namespace
}  // namespace vesk_core::testing
