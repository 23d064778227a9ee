#pragma once
// Window toolbars without widgets: the mirror of a window's items, the identifiers its bar shows
// and in which order, bringing shown items into that order with few changes, covers that empty
// a bar, and the settle deadline after an edit.

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vesk_spec/toolbar.hpp"

namespace vesk_toolkit_gtk::toolbar {

// Identifiers of the standard items; every one begins with kStandardPrefix, which the
// reconciliation relies on. Item ids are used as they are otherwise.
inline constexpr std::string_view kStandardPrefix = "NSToolbar";
inline constexpr std::string_view kFlexibleSpace = "NSToolbarFlexibleSpaceItemIdentifier";
inline constexpr std::string_view kSpace = "NSToolbarSpaceItemIdentifier";
inline constexpr std::string_view kSidebarToggle = "NSToolbarToggleSidebarItemIdentifier";
inline constexpr std::string_view kSidebarTracking =
    "NSToolbarSidebarTrackingSeparatorItemIdentifier";
// The separator over the split between the list and the detail pane.
inline constexpr std::string_view kListSeparator = "vesk.toolbar.list-separator";

// "vesk.toolbar." and the bar's number.
std::string bar_name(std::uint64_t number);

// The identifier an item is shown under.
std::string identifier_of(const vesk_spec::ToolbarItem& item);

// The identifiers a bar shows for `items` (the mirror, in order): sidebar items behind a
// flexible space, the sidebar tracking separator, the list pane's items and the list separator,
// the detail pane's items, then the window's own items.
std::vector<std::string> identifiers(const std::vector<vesk_spec::ToolbarItem>& items);

// Appends the identifiers of one column's items: leading, then middle, then trailing, with a
// flexible space before the trailing group when `trailing_space` is set.
void column_items(std::vector<std::string>& out, const std::vector<vesk_spec::ToolbarItem>& items,
                  std::uint8_t column, bool trailing_space);

// The shown items of a bar, as the reconciliation sees them.
class ShownItems {
 public:
  virtual ~ShownItems() = default;
  virtual std::size_t count() const = 0;
  virtual std::string identifier_at(std::size_t index) const = 0;
  virtual void remove_at(std::size_t index) = 0;
  // May decline (no item could be made for the identifier): then the count stays.
  virtual void insert_at(std::size_t index, std::string_view identifier) = 0;
};

// Brings the shown items into the order of `wanted`: items in place stay, an own item wanted
// further on stays for later, everything else in the way is removed; missing ones are inserted.
void reconcile(ShownItems& shown, const std::vector<std::string>& wanted);

// Inserts one identifier at `index` (moving an existing own item there) and advances `index`
// when the bar grew.
void insert_at(ShownItems& shown, std::string_view identifier, std::size_t& index);

// One window's bar: the mirror of its items and its name while it exists.
class WindowBar {
 public:
  struct Outcome {
    bool created = false;  // the bar is new: show it with its items
    bool removed = false;  // the mirror became empty: take the bar off the window
    std::vector<std::string> removed_ids;
  };

  // Applies a list of edits; a window without a bar gets one numbered from `next_number`.
  Outcome apply(const std::vector<vesk_spec::ToolbarOp>& ops, std::uint64_t& next_number);
  bool patch(const vesk_spec::ToolbarPatch& patch) { return mirror_.patch(patch); }

  bool exists() const { return name_.has_value(); }
  const std::optional<std::string>& name() const { return name_; }
  const vesk_spec::ToolbarMirror& mirror() const { return mirror_; }
  // What the bar shows: nothing without a bar or while covered.
  std::vector<std::string> shown_identifiers(unsigned covers) const;

 private:
  std::optional<std::string> name_;
  vesk_spec::ToolbarMirror mirror_;
};

// Covers presented over windows, each counted once; keys are opaque addresses.
class Covers {
 public:
  // False when the cover was already counted.
  bool presented(std::uintptr_t cover, std::uintptr_t window);
  // The window the cover was over, its count lowered; none for an unknown cover.
  std::optional<std::uintptr_t> dismissed(std::uintptr_t cover);
  unsigned count(std::uintptr_t window) const;
  void forget_window(std::uintptr_t window);

 private:
  std::map<std::uintptr_t, std::uintptr_t> windows_;
  std::map<std::uintptr_t, unsigned> counts_;
};

// The settle deadline: 120 ms after the last edit.
class Settle {
 public:
  using Clock = std::chrono::steady_clock;
  void edited(Clock::time_point now) { deadline_ = now + std::chrono::milliseconds(120); }
  // False before the deadline; the first answer after it clears it.
  bool settled(Clock::time_point now);

 private:
  std::optional<Clock::time_point> deadline_;
};

}  // namespace vesk_toolkit_gtk::toolbar
