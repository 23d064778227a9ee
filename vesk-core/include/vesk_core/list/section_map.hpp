// The display rows of a native list that shows more than its source rows: section headers and
// supplementary rows (spacers, header, empty row, footer) interleaved with the source rows,
// solved from the list's driver on demand, and the thread's registry of these maps by list node.
#pragma once

#include <vesk_core/list/list_state.hpp>
#include <vesk_core/root.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vesk_core::list {

// The key token of supplementary row kind k is this base + k.
inline constexpr std::uint64_t kSupplementTokenBase = 0x5DA75C0FF5E70001;

inline std::uint64_t supplement_token(CellKind kind) {
  return kSupplementTokenBase + static_cast<std::uint8_t>(kind);
}

// The token of the header made for a section token after `earlier` headers of that token.
std::uint64_t header_token(std::uint64_t section, std::uint64_t earlier);

// Which supplementary rows a list asks for, by kind 0 to 4: top spacer, header, empty row,
// footer, bottom spacer. The empty row shows only while there are no source rows.
using SupplementConditions = std::array<bool, 5>;

SupplementConditions supplement_conditions(const ListDriver& driver);

// The solved arrangement of one list.
struct DisplayLayout {
  std::vector<DisplayRow> rows;
  std::vector<std::size_t> row_display;                        // per source row, its display row
  std::vector<std::pair<std::size_t, std::uint64_t>> headers;  // (display row, header token)

  // Spacer and header rows, the empty row when `count` is 0, the source rows each preceded by a
  // header whenever its section token differs from the previous row's (no headers without
  // `section_of`), then footer and bottom spacer rows.
  static DisplayLayout solve(std::uint64_t count,
                             const std::function<std::uint64_t(std::uint64_t)>& section_of,
                             const SupplementConditions& supplements);
};

// Creates the display-row map of a list (stale until first used) and registers it for the node,
// replacing an earlier map and forgetting maps that no longer exist.
std::shared_ptr<SectionMap> register_sections(RNode list, std::shared_ptr<const ListDriver> driver);
// The node's registered map while it still exists.
std::shared_ptr<SectionMap> section_map(RNode list);

// A piece's own handling of scripted reorders of its list: (from, to) in source rows → where
// the row ended up, or an error text.
using ScriptedReorder = std::shared_ptr<
    const std::function<std::expected<std::uint64_t, std::string>(std::uint64_t, std::uint64_t)>>;

// The list module's group of the per-thread root.
struct TlsGroupSlots {
  LoanedCell<std::unordered_map<RNode, std::weak_ptr<SectionMap>>> section_maps;
  LoanedCell<std::unordered_map<RNode, ScriptedReorder>> scripted_reorders;
};

}  // namespace vesk_core::list

VESK_CORE_ROOT_GROUP(vesk_core::list::TlsGroupSlots)

namespace vesk_core::list {

inline constexpr CellName<TlsGroupSlots, &TlsGroupSlots::section_maps> SECTION_MAPS{};
inline constexpr CellName<TlsGroupSlots, &TlsGroupSlots::scripted_reorders> SCRIPTED_REORDERS{};

}  // namespace vesk_core::list
