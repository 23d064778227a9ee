// Status items in the system menu bar: the ordered list of item descriptions with the action ids
// each uses (forgotten once no description refers to them), updates held back while an item's
// menu is open, the keep-running answer that follows them, and the Dock tile's progress and
// visibility. Main thread.
#pragma once

#include <vesk_core/root.hpp>

#include <vesk_spec/status_item.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vesk_core::status {

// Whether the application keeps running when its last window closes.
enum class KeepRunning : std::uint8_t {
  Auto,  // while at least one status item exists
  Always,
  Never,  // the last primary window's teardown quits the application
};

// Adds the item, or replaces the one with its id in place; while its menu is open the update is
// held back until the menu closes.
void set_status_item(vesk_spec::StatusItemSpec description);
// Removes the item and anything held back for it; nothing is sent when there was no such item.
void remove_status_item(std::string_view id);
std::vector<vesk_spec::StatusItemSpec> status_items();
// The ids of the item's menu, then its click action when it has one.
std::vector<std::uint64_t> action_ids(const vesk_spec::StatusItemSpec& description);
// Sends every item and updates the keep-running answer.
void send_items();

// The item's menu opened: answers the token of this opening.
std::uint64_t begin_menu_tracking(std::string_view id);
// The menu of that opening closed: a held update is applied. A stale token does nothing.
void end_menu_tracking(std::string_view id, std::uint64_t token);

bool keeps_running();
void set_keep_running(KeepRunning policy);
KeepRunning keep_running_policy();
// Sends the first keep-running answer, unless it is the default (no status items, not Always).
void boot_sync();

void set_app_progress(std::optional<double> progress);
void set_dock_visible(bool visible);

// Forgets the items, held updates and policy (tree remount).
void reset_status();

struct Tracking {
  std::optional<vesk_spec::StatusItemSpec> held;
  std::uint64_t token = 0;
};

struct Entry {
  vesk_spec::StatusItemSpec description;
  std::vector<std::uint64_t> ids;
};

struct TlsGroupSlots {
  LoanedCell<std::vector<Entry>> items;
  LoanedCell<std::unordered_map<std::string, Tracking>> tracking;
  PlainCell<std::uint64_t> next_tracking{1};
  PlainCell<KeepRunning> policy{KeepRunning::Auto};
  PlainCell<std::optional<bool>> told_keep;
};

}  // namespace vesk_core::status

VESK_CORE_ROOT_GROUP(vesk_core::status::TlsGroupSlots)

namespace vesk_core::status {

inline constexpr CellName<TlsGroupSlots, &TlsGroupSlots::items> ITEMS{};
inline constexpr CellName<TlsGroupSlots, &TlsGroupSlots::tracking> TRACKING{};
inline constexpr CellName<TlsGroupSlots, &TlsGroupSlots::next_tracking> NEXT_TRACKING{};
inline constexpr CellName<TlsGroupSlots, &TlsGroupSlots::policy> POLICY{};
inline constexpr CellName<TlsGroupSlots, &TlsGroupSlots::told_keep> TOLD_KEEP{};

}  // namespace vesk_core::status
