// Keeping driven native lists in step with their rows.
#include <vesk_core/list/section_map.hpp>
#include <vesk_core/list/sync.hpp>
#include <vesk_core/tree/access.hpp>

#include <vesk_reactive/flush.hpp>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vesk_core::list {

namespace props = vesk_spec::props;

// Expands source row tokens into the tokens of the rows as displayed, section headers and
// supplements included. Diffing two such lists gives positions in the native list rather than in
// the source.
std::vector<std::uint64_t> display_tokens(const ListDriver& driver, const ListTokens& tokens) {
  const std::span<const std::uint64_t> rows = tokens.rows;
  // Left empty when the list has no sections, and the layout is solved with that empty function.
  // With sections, a row past the end of the section tokens counts as section 0.
  std::function<std::uint64_t(std::uint64_t)> section_of;
  if (tokens.sections) {
    const std::span<const std::uint64_t> sections = *tokens.sections;
    section_of = [sections](std::uint64_t row) {
      return row < sections.size() ? sections[static_cast<std::size_t>(row)] : 0;
    };
  }
  const DisplayLayout layout =
      DisplayLayout::solve(rows.size(), section_of, supplement_conditions(driver));
  std::vector<std::uint64_t> shown;
  shown.reserve(layout.rows.size());
  // Headers are taken in the order their rows appear, so this index must advance once per header
  // row and nowhere else.
  std::size_t next_header = 0;
  for (std::size_t at = 0; at < layout.rows.size(); ++at) {
    const DisplayRow& row = layout.rows[at];
    switch (row.kind) {
      case DisplayRow::Kind::Item:
        // For an item, the value is a source index. One beyond the given rows yields token 0
        // instead of reading past the span.
        shown.push_back(row.value < rows.size() ? rows[static_cast<std::size_t>(row.value)] : 0);
        break;
      case DisplayRow::Kind::SectionHeader:
        shown.push_back(layout.headers[next_header++].second);
        break;
      case DisplayRow::Kind::Supplement:
        shown.push_back(supplement_token(static_cast<CellKind>(row.value)));
        break;
    }
  }
  return shown;
}

// Expands both states with the same driver and diffs the results. The answer is Reloaded when the
// diff gives no edit list, Nothing when the displayed tokens agree, and Edited otherwise.
SyncResult list_sync(RNode list, const ListTokens& before, const ListTokens& after) {
  const std::shared_ptr<const ListDriver> driver =
      tree::with_tree([&](tree::TreeOps& tree) { return tree.list_driver(list); });
  if (!driver) return SyncResult::Nothing;
  const std::vector<std::uint64_t> old_rows = display_tokens(*driver, before);
  const std::vector<std::uint64_t> new_rows = display_tokens(*driver, after);
  std::optional<std::vector<props::RowDelta>> splice = diff_rows(old_rows, new_rows);
  if (!splice) {
    tree::with_tree([&](tree::TreeOps& tree) { tree.list_reload(list); });
    return SyncResult::Reloaded;
  }
  if (splice->empty()) {
    // Equal tokens say that no row moved, not that the row contents are unchanged, so the live
    // cells are refreshed here too.
    list_refresh_rows(list);
    return SyncResult::Nothing;
  }
  // The splice goes in before the refresh, so that the live cells fetched there are those left
  // after the row edits.
  tree::with_tree([&](tree::TreeOps& tree) { tree.list_splice_rows(list, std::move(*splice)); });
  list_refresh_rows(list);
  return SyncResult::Edited;
}

// Turns a recorded edit sequence into native row edits without expanding or diffing tokens. Each
// position refers to the list as the preceding edits left it. With 3 rows before, an insert at 3
// is valid and makes 4, and a remove at 0 makes 3 again, which must equal the final count.
SyncResult list_sync_edits(RNode list, std::span<const SourceEdit> edits, std::uint64_t before,
                           std::uint64_t after) {
  const std::shared_ptr<const ListDriver> driver =
      tree::with_tree([&](tree::TreeOps& tree) { return tree.list_driver(list); });
  if (!driver) return SyncResult::Nothing;
  auto reload = [&] {
    tree::with_tree([&](tree::TreeOps& tree) { tree.list_reload(list); });
    return SyncResult::Reloaded;
  };
  // Section headers would break the fixed offset between source and native rows, and going to or
  // from zero rows toggles the empty row. These cases, and overlong edit lists, are left to a full
  // reload.
  if (driver->sections || before == 0 || after == 0 || edits.size() > kMaxSpliceEdits) {
    return reload();
  }
  // Without sections the source rows follow the top spacer and the header row; the empty row
  // shows only while there are no rows.
  const SupplementConditions supplements = supplement_conditions(*driver);
  // With both the spacer and the header row present the offset is 2, so source row 5 is native row
  // 7.
  const std::uint64_t lead = (supplements[0] ? 1 : 0) + (supplements[1] ? 1 : 0);
  std::vector<props::RowDelta> splice;
  std::uint64_t count = before;
  for (const SourceEdit& edit : edits) {
    switch (edit.kind) {
      case SourceEdit::Kind::Insert:
        // An insert may point one past the last row, which appends. The other edits need an
        // existing row, hence their stricter bound.
        if (edit.at > count) return reload();
        splice.emplace_back(props::RowDelta::Insert{edit.at + lead});
        ++count;
        break;
      case SourceEdit::Kind::Remove:
        if (edit.at >= count) return reload();
        splice.emplace_back(props::RowDelta::Remove{edit.at + lead});
        --count;
        break;
      case SourceEdit::Kind::Move:
        if (edit.at >= count || edit.to >= count) return reload();
        // A move onto itself is dropped after its range check, so it does not cause a splice.
        if (edit.at != edit.to) splice.emplace_back(props::RowDelta::Move{edit.at + lead, edit.to + lead});
        break;
      case SourceEdit::Kind::Replace:
        // A replacement changes no position and adds nothing to the splice; the refresh at the end
        // is what updates the cell.
        if (edit.at >= count) return reload();
        break;
    }
  }
  // A different total means the edits do not describe the whole change. Nothing has reached the
  // native list yet, so a reload can still take over cleanly.
  if (count != after) return reload();
  if (splice.empty()) {
    list_refresh_rows(list);
    return SyncResult::Nothing;
  }
  tree::with_tree([&](tree::TreeOps& tree) { tree.list_splice_rows(list, std::move(splice)); });
  list_refresh_rows(list);
  return SyncResult::Edited;
}

// Finds the current row of each live cell by its token, rebinds the cell to that row, flushes the
// reactive work and then lays the cells out. Cells whose token is no longer displayed are left
// alone.
void list_refresh_rows(RNode list) {
  std::shared_ptr<const ListDriver> driver;
  std::vector<LiveCell> live;
  // Driver and cells are copied out in one tree access. The token lookups, rebind callbacks and
  // flush below then run outside this closure.
  tree::with_tree([&](tree::TreeOps& tree) {
    driver = tree.list_driver(list);
    if (driver) live = tree.list_live_cells(list);
  });
  if (!driver || live.empty()) return;

  // A multimap, because several live cells may carry the same token.
  std::unordered_multimap<std::uint64_t, std::size_t> by_token;
  by_token.reserve(live.size());
  for (std::size_t at = 0; at < live.size(); ++at) by_token.emplace(live[at].token, at);
  std::vector<std::optional<std::uint64_t>> found(live.size());
  std::size_t missing = live.size();
  // Gives a value to the cells with this token that have none yet. For live tokens 5, 5 and 8,
  // marking 5 fills two cells and lowers the missing count from 3 to 1; a later 5 changes nothing.
  auto mark = [&](std::uint64_t token, std::uint64_t value) {
    const auto [first, last] = by_token.equal_range(token);
    for (auto it = first; it != last; ++it) {
      if (found[it->second]) continue;
      found[it->second] = value;
      --missing;
    }
  };

  // Walks the rows until every live cell has been seen; a token shown twice is found at its
  // first row.
  if (const std::shared_ptr<SectionMap> sections = section_map(list)) {
    // The section map is brought up to date before its length and rows are read.
    sections->ensure();
    const std::size_t length = sections->len();
    for (std::size_t at = 0; at < length && missing > 0; ++at) {
      const std::optional<DisplayRow> row = sections->row(at);
      if (!row) break;
      switch (row->kind) {
        case DisplayRow::Kind::Item:
          mark(driver->token_at(row->value), row->value);
          break;
        case DisplayRow::Kind::SectionHeader:
          mark(sections->header_token_at(at).value_or(0), row->value);
          break;
        case DisplayRow::Kind::Supplement:
          // Supplements have no source row, so 0 merely marks the cell as found. The rebind step
          // below skips these kinds and just lays them out.
          mark(supplement_token(static_cast<CellKind>(row->value)), 0);
          break;
      }
    }
  } else {
    const std::uint64_t count = driver->row_count();
    for (std::uint64_t row = 0; row < count && missing > 0; ++row) {
      mark(driver->token_at(row), row);
    }
  }

  std::vector<CellKey> refreshed;
  for (std::size_t at = 0; at < live.size(); ++at) {
    if (!found[at]) continue;
    const LiveCell& cell = live[at];
    const bool rebinds = cell.kind == CellKind::Item || cell.kind == CellKind::SectionHeader;
    if (rebinds && cell.rebind && *cell.rebind) (*cell.rebind)(*found[at]);
    refreshed.push_back(cell.key);
  }
  // Runs the updates triggered by the rebinds before layout, so that cells are laid out with their
  // new content.
  vesk_reactive::flush_sync();
  if (refreshed.empty()) return;
  tree::with_tree([&](tree::TreeOps& tree) {
    for (const CellKey key : refreshed) tree.list_layout_cell(list, key);
  });
}

}  // namespace vesk_core::list
