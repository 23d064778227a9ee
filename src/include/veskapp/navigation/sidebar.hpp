// What the planner's sidebar shows of the item map: the number of items in each smart view, the
// lists with their groups and the tags in use. It reads the map once and then follows the scene's
// change feed, doing work only for the items a change touches (and the items of a list whose
// presence changed), so an edit never walks the whole map; a new date recounts "today" alone.
// Each value is a signal written only when it changes, so a rename of a task wakes nothing.
// Main thread only.
#pragma once

#include <veskapp/scene/scene.hpp>

#include <vesk_reactive/signal.hpp>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace veskapp::navigation {

// The smart views in sidebar order.
inline constexpr std::array<std::string_view, 8> kSmartKeys{
    "inbox", "today", "planned", "starred", "all", "notes", "completed", "trash"};

// A list not in the trash with its group: the group's id and display name when the list's parent
// is a group not in the trash, else both empty (the ungrouped block).
struct ListEntry {
  std::string group_name;
  std::string group_id;
  std::string name;
  std::string id;
  std::string color;  // the raw "color" value

  auto operator<=>(const ListEntry&) const = default;
};

// A list's sidebar row; the first list of each group carries the header (group id, group name).
struct ListRow {
  std::string name;
  std::string id;
  std::string color;
  std::optional<std::pair<std::string, std::string>> header;

  bool operator==(const ListRow&) const = default;
};

// The rows of the lists: ungrouped entries take the group name `lists_text`, then all are sorted
// by group name, group id, name, id and colour, byte by byte, and the first of each group id
// carries the header.
std::vector<ListRow> list_rows(std::vector<ListEntry> entries, std::string_view lists_text);

// A badge's text: empty for 0, else the count as a decimal number of the current locale.
std::string badge_text(std::uint64_t count);

namespace detail {
struct SidebarState;
struct SidebarTally;

// What the sidebar's first load makes of `items` on the date `today` (YYYY-MM-DD): the counts,
// the filed parents, lists and tags. Plain data work that any thread may do: no signal is read
// or made and no localised text read. `Sidebar::follow` takes it through the scene
// (`Preload::set_sidebar`) when it was made for the day the scene shows; otherwise it counts
// the map itself.
std::shared_ptr<SidebarTally> tally_sidebar(const scene::ItemMap& items, std::string today);
}  // namespace detail

class Sidebar {
 public:
  // Counts the scene's items (or takes the counts preloaded with them) and follows its changes
  // until the current scope is disposed; the signals belong to the current scope.
  static Sidebar follow(const scene::Scene& scene);

  // The number of items the smart view shows (in_scope), per key of kSmartKeys in that order.
  std::array<vesk_reactive::Signal<std::uint64_t>, kSmartKeys.size()> counts;
  // The lists not in the trash, by id.
  vesk_reactive::Signal<std::vector<ListEntry>> lists;
  // The tags of items not in the trash, each once, in byte order.
  vesk_reactive::Signal<std::vector<std::string>> tags;

  // The count signal of a smart view key; none for any other key.
  std::optional<vesk_reactive::Signal<std::uint64_t>> count(std::string_view key) const;

 private:
  Sidebar(std::array<vesk_reactive::Signal<std::uint64_t>, kSmartKeys.size()> counts,
          vesk_reactive::Signal<std::vector<ListEntry>> lists,
          vesk_reactive::Signal<std::vector<std::string>> tags,
          std::shared_ptr<detail::SidebarState> state);

  std::shared_ptr<detail::SidebarState> state_;
};

}  // namespace veskapp::navigation
