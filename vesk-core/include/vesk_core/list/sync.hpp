// Keeping a native list in step with its rows: two versions of a list's key tokens become one
// edit script of row inserts, deletes and moves in display rows, or a full reload when no safe
// script exists; afterwards the cells the native view still holds are rebound and laid out.
#pragma once

#include <vesk_core/list/list_state.hpp>

#include <vesk_spec/list_props.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace vesk_core::list {

// The most edits a splice may hold; a larger change reloads the list.
inline constexpr std::size_t kMaxSpliceEdits = 512;

// One version of a list's rows: the key token of every source row and, for a list with
// sections, the section token of every source row.
struct ListTokens {
  std::span<const std::uint64_t> rows;
  std::optional<std::span<const std::uint64_t>> sections;
};

enum class SyncResult : std::uint8_t {
  Nothing = 0,   // the rows did not move; live cells were refreshed
  Edited = 1,    // a splice was sent
  Reloaded = 2,  // the list was reloaded
};

// The edit script that turns the rows `before` into `after` (display-row tokens), applied in
// order with each delta counted in the list as the earlier deltas left it: deletes from the
// highest row down, then moves and inserts. Rows whose tokens keep their relative order stay.
// None when the list must be reloaded: an empty list on either side, a token of a changed row
// held twice (in either list), no row kept, or more than kMaxSpliceEdits edits. The rows both
// lists share at the top and bottom, and the rows between changes, are compared in place and not
// indexed: a token held twice only among rows that do not change is not looked for (they stay
// where they are). The cost is one pass over the rows plus a little per changed row.
std::optional<std::vector<vesk_spec::props::RowDelta>> diff_rows(
    std::span<const std::uint64_t> before, std::span<const std::uint64_t> after);

// The display-row tokens of one version of a list laid out with the driver's supplementary
// rows: item rows take their row token (0 past the list), section headers their header token,
// supplementary rows theirs.
std::vector<std::uint64_t> display_tokens(const ListDriver& driver, const ListTokens& tokens);

// Brings the node's native list from `before` to `after`: a splice when one exists (then the
// live cells are refreshed), else a reload. Nothing happens for a node without a list driver.
SyncResult list_sync(RNode list, const ListTokens& before, const ListTokens& after);

// One change of the source rows of a list, counted in the rows as the earlier changes of its
// script left them: a row inserted at `at`, the row at `at` removed, the row at `at` moved so
// that it ends at `to`, or the row at `at` given a new item under the same key (it stays).
struct SourceEdit {
  enum class Kind : std::uint8_t { Insert, Remove, Move, Replace };
  Kind kind = Kind::Replace;
  std::uint64_t at = 0;
  std::uint64_t to = 0;
  bool operator==(const SourceEdit&) const = default;
};

// Brings the node's native list along the source edits that turned `before` source rows into
// `after`, without reading the other rows: for a list without sections whose rows were there
// before and after, the edits become a splice of display rows (none for replaced rows) and the
// live cells are refreshed; otherwise (sections, an empty list on either side, more than
// kMaxSpliceEdits edits, edits that do not fit the counts) the list is reloaded.
SyncResult list_sync_edits(RNode list, std::span<const SourceEdit> edits, std::uint64_t before,
                           std::uint64_t after);

// Rebinds every live cell whose token is still shown to the row that now shows it (item and
// section-header cells only), flushes reactive effects and lays those cells out again. Cells
// whose token is gone are left alone.
void list_refresh_rows(RNode list);

}  // namespace vesk_core::list
