// The keyboard over the rows of a GtkListView (the native list and the sidebar): Tab into the
// list lands on a row that can be chosen, never on the scrolled window around it; the arrow,
// Home, End and page keys move among the rows that can be chosen, skipping headers; and where
// choosing a row opens another level of a stack, those keys move the focus alone and Return
// chooses the focused row. Main thread only; the library's sources and its tests include this
// header.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vesk_toolkit_gtk::list {

// ---- Pure parts ----

enum class RowStep : std::uint8_t { Previous, Next, First, Last, PageUp, PageDown };

// The row a step leads to from `from` (none: from no row) among `count` rows, `page` rows to the
// page: the nearest row `choosable` accepts at or past the step's target in the step's direction,
// else the nearest one on the target's other side; none when no row may be chosen. From no row,
// Last and PageUp start at the last row and the other steps at the first.
std::optional<std::uint64_t> step_row(std::optional<std::uint64_t> from, RowStep step,
                                      std::uint64_t count, std::uint64_t page,
                                      const std::function<bool(std::uint64_t)>& choosable);

// Typing to select a row of an outline: the text typed so far, begun afresh after a pause.
class TypeSelect {
 public:
  // Keys further apart than this (in milliseconds) begin a new search.
  static constexpr std::uint32_t kPauseMs = 1000;

  // Adds what a key typed at `time` (milliseconds, as the key events count them) and answers
  // the row to select among `count` rows: the first row whose text (`text_of`, empty for a row
  // that cannot be typed to) begins with everything typed, ignoring case and accents, else the
  // first with a word that begins with it. A search that goes on looks from `current` (the
  // selected row) on, a new one from the row after it, both wrapping around; a letter typed again
  // and again steps through the rows beginning with it. None when no row matches (the selection
  // stays).
  std::optional<std::uint64_t> type(std::string_view typed, std::uint32_t time, std::uint64_t count,
                                    std::optional<std::uint64_t> current,
                                    const std::function<std::string(std::uint64_t)>& text_of);
  // Whether a search is under way at `time` (a space then types a space, not a selection).
  bool typing(std::uint32_t time) const;
  // Forgets what was typed.
  void reset();

 private:
  std::string folded_;  // what was typed, case- and accent-folded
  std::optional<std::uint32_t> last_;
};

// ---- Lists ----

// What arrows do in a list: what GTK does, move the focus alone (Return chooses), or move the
// focus and choose the row.
enum class ArrowMode : std::uint8_t { Gtk, Focus, Choose };

// How a list's rows answer the keyboard.
struct RowKeys {
  std::function<std::uint64_t()> count;
  // Whether the row may be chosen (headers and supplementary rows may not).
  std::function<bool(std::uint64_t)> choosable;
  // The row a cell (a list item's child) shows, below 0 for a cell at no row.
  std::function<std::int64_t(GtkWidget*)> position;
  // The cells bound now.
  std::function<std::vector<GtkWidget*>()> cells;
  // The selected row, if any.
  std::function<std::optional<std::uint64_t>()> selected;
  // Chooses the row as a click does (selects it and reports it).
  std::function<void(std::uint64_t)> choose;
  // What the arrows do now.
  std::function<ArrowMode()> mode;
  // The text by which typing finds the row (empty: typing never lands on it); none: typing is
  // left to GTK. Typed letters go to the next row whose text begins with them, as the arrows go:
  // they choose it, or only focus it where choosing would open another level.
  std::function<std::string(std::uint64_t)> type_text;
};

// The cells a collection's state (`bound`: cell → list item) has bound now, read when asked.
template <typename Data>
std::function<std::vector<GtkWidget*>()> bound_cells_of(std::weak_ptr<Data> weak) {
  return [weak = std::move(weak)] {
    std::vector<GtkWidget*> cells;
    if (const auto data = weak.lock()) {
      for (const auto& [cell, item] : data->bound) cells.push_back(cell);
    }
    return cells;
  };
}

// Whether the focused widget (in a list's row or elsewhere) edits text: its keys are its own.
bool edits_text(GtkWidget* focus);

// Gives the list view (inside the scrolled window) the keyboard handling above.
void attach_row_keys(GtkWidget* scrolled, GtkWidget* view, RowKeys keys);

}  // namespace vesk_toolkit_gtk::list
