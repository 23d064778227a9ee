// The library's per-thread state: the installed record, the run-time providers, the subpage
// builders and the General group's wiring, in one group of cells of the thread's root. Taking a
// cell while it is taken stops the program.
#pragma once

#include <vesk_piece_settings/model.hpp>

#include <vesk_core/root.hpp>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vesk_piece_settings::state {

struct TlsGroupSlots {
  vesk_core::LoanedCell<InstalledRef> installed;
  vesk_core::LoanedCell<std::vector<const Provider*>> runtime_providers;
  vesk_core::LoanedCell<std::map<std::string, PieceFn, std::less<>>> subpages;
  vesk_core::PlainCell<bool> general_wired{false};
  vesk_core::PlainCell<std::optional<std::string>> system_locale;
};

}  // namespace vesk_piece_settings::state

VESK_CORE_ROOT_GROUP(vesk_piece_settings::state::TlsGroupSlots)

namespace vesk_piece_settings::state {

using Slots = TlsGroupSlots;
inline constexpr vesk_core::CellName<Slots, &Slots::installed> INSTALLED{};
inline constexpr vesk_core::CellName<Slots, &Slots::runtime_providers> RUNTIME_PROVIDERS{};
inline constexpr vesk_core::CellName<Slots, &Slots::subpages> SUBPAGES{};
inline constexpr vesk_core::CellName<Slots, &Slots::general_wired> GENERAL_WIRED{};
inline constexpr vesk_core::CellName<Slots, &Slots::system_locale> SYSTEM_LOCALE{};

// The running back end's toolkit key ("gtk", "qt", …); none without a back end.
std::optional<std::string> running_toolkit_key();

}  // namespace vesk_piece_settings::state
