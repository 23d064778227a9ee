// Scripted reorder, delete and swipe of driven lists, and row events in source rows.
#include <vesk_core/list/actions.hpp>
#include <vesk_core/list/list_ops.hpp>
#include <vesk_core/tree/access.hpp>

#include <vesk_log/debug_text.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace vesk_core::list {

namespace {

using vesk_spec::Event;

// The tree access has ended by the time this returns, so the callers below run guards and row
// changes outside it. The shared pointer keeps the driver alive for them even if such a function
// installs another list at the node.
std::shared_ptr<const ListDriver> driver_of(RNode list) {
  return tree::with_tree([&](tree::TreeOps& tree) { return tree.list_driver(list); });
}

// The source row an item display row shows; none for any other row.
std::optional<std::uint64_t> item_at(SectionMap& sections, std::uint64_t display_row) {
  const std::optional<DisplayRow> row = sections.row(static_cast<std::size_t>(display_row));
  if (!row || row->kind != DisplayRow::Kind::Item) return std::nullopt;
  return row->value;
}

}  // namespace

// The hook takes over list_try_reorder for this node. A later call replaces it, and an empty hook
// hands the node back to its driver.
void set_scripted_reorder(RNode list, ScriptedReorder hook) {
  SCRIPTED_REORDERS.with(
      [&](std::unordered_map<RNode, ScriptedReorder>& hooks) { hooks[list] = std::move(hook); });
}

// Both indexes are source rows. The result is where the row landed, which can differ from `to`
// because the section limit and the driver's target function may each change it.
std::expected<std::uint64_t, std::string> list_try_reorder(RNode list, std::uint64_t from,
                                                           std::uint64_t to) {
  // The hook is taken out of the registry and called after that access has ended, so it may itself
  // call set_scripted_reorder.
  const ScriptedReorder hook =
      SCRIPTED_REORDERS.with_shared([&](const std::unordered_map<RNode, ScriptedReorder>& hooks) {
        auto it = hooks.find(list);
        return it != hooks.end() ? it->second : nullptr;
      });
  // The hook's answer is final: the bounds check, guard, section limit and reload below do not
  // apply to it.
  if (hook && *hook) return (*hook)(from, to);

  const std::shared_ptr<const ListDriver> driver = driver_of(list);
  if (!driver) return std::unexpected(std::string("no list at this node"));
  if (!driver->reorder) return std::unexpected(std::string("list is not reorderable"));
  const std::uint64_t count = driver->row_count();
  // An empty list stops here, so `count - 1` further down cannot wrap around.
  if (from >= count || to >= count) return std::unexpected(std::string("row index out of bounds"));

  // A target in another section is pulled to the nearest row of the moved row's own section.
  std::optional<RowSpan> span;
  if (const std::shared_ptr<SectionMap> sections = section_map(list)) {
    if (const std::optional<std::size_t> display = sections->display_of(from)) {
      span = sections->span(*display);
    }
    if (span) {
      const std::size_t target_display = sections->display_of(to).value_or(span->last);
      // Source row plus offset gives the display row. With offset 3 and a span of display rows 5
      // to 7, the section holds source rows 2 to 4; a target shown at display row 14 is clamped to
      // 7 and becomes source row 4.
      to = std::clamp(target_display, span->first, span->last) - span->offset;
    }
  }

  const ListReorderDriver& moves = *driver->reorder;
  // The driver may accept the move at another row than the one asked for. No answer, or no target
  // function at all, counts as a refusal.
  const std::optional<std::uint64_t> answer = moves.target ? moves.target(from, to) : std::nullopt;
  if (!answer) return std::unexpected(std::string("reorder denied by the guard"));
  const std::uint64_t landed = std::min(*answer, count - 1);
  // The driver's answer is checked again, since it may lie outside the section even though `to`
  // was clamped into it.
  if (span && (landed + span->offset < span->first || landed + span->offset > span->last)) {
    return std::unexpected(std::string("reorder would leave the row's section"));
  }
  // A row that lands where it started is not passed to perform, but the list is still reloaded and
  // the call succeeds.
  if (landed != from && moves.perform) moves.perform(from, landed);
  list_reload(list);
  return landed;
}

std::expected<void, std::string> list_try_delete(RNode list, std::uint64_t row) {
  const std::shared_ptr<const ListDriver> driver = driver_of(list);
  if (!driver) return std::unexpected(std::string("no list at this node"));
  if (!driver->delete_rows) return std::unexpected(std::string("list is not deletable"));
  if (row >= driver->row_count()) return std::unexpected(std::string("row index out of bounds"));
  const ListDeleteDriver& deletion = *driver->delete_rows;
  // A list without a guard refuses every delete; deletion has to be allowed explicitly.
  if (!deletion.guard || !deletion.guard(row)) {
    return std::unexpected(std::string("delete denied by the guard"));
  }
  if (deletion.perform) deletion.perform(row);
  // The reload comes after perform, so the view reads the rows as they are after the delete.
  list_reload(list);
  return {};
}

std::expected<std::string, std::string> list_try_swipe(RNode list, std::uint64_t row,
                                                       vesk_spec::SwipeEdge edge,
                                                       std::uint64_t index,
                                                       std::optional<std::string> expected) {
  const std::shared_ptr<const ListDriver> driver = driver_of(list);
  if (!driver) return std::unexpected(std::string("no list at this node"));
  if (!driver->swipe) return std::unexpected(std::string("list has no swipe actions"));
  if (row >= driver->row_count()) return std::unexpected(std::string("row index out of bounds"));
  const ListSwipeDriver& swipe = *driver->swipe;
  // The offer is asked for anew on each call, and `index` counts within the actions of this row
  // and edge. Without an actions function the offer is empty and any index is refused.
  const std::vector<vesk_spec::ListSwipeAction> offer =
      swipe.actions ? swipe.actions(row, edge) : std::vector<vesk_spec::ListSwipeAction>{};
  if (index >= offer.size()) {
    return std::unexpected(std::string("no such action in this row's offer"));
  }
  const std::string& label = offer[static_cast<std::size_t>(index)].title;
  // A caller that names the title it expects is protected against an offer that has changed order:
  // on a mismatch nothing is pressed and the error quotes both titles.
  if (expected && *expected != label) {
    return std::unexpected(fmt::format("the offer holds {}, expected {} — not pressed",
                                       vesk_log::debug_quoted(label),
                                       vesk_log::debug_quoted(*expected)));
  }
  std::string pressed = label;
  if (swipe.press) swipe.press(row, edge, index);
  return pressed;
}

std::optional<Event> translate_native_event(vesk_spec::NodeId list, const Event& event) {
  const bool row_event = std::holds_alternative<Event::Selected>(event) ||
                         std::holds_alternative<Event::RowActivated>(event) ||
                         std::holds_alternative<Event::SelectionChanged>(event);
  if (!row_event) return event;
  const std::shared_ptr<SectionMap> sections = section_map(tree::from_node_id(list));
  // Without a section map, display rows and source rows are the same, so the event needs no
  // translation.
  if (!sections) return event;

  if (const auto* selected = std::get_if<Event::Selected>(&event)) {
    const std::optional<std::uint64_t> row = item_at(*sections, selected->row);
    // Selecting or activating a row that is not an item has no source row to report, so the event
    // is dropped.
    if (!row) return std::nullopt;
    return Event(Event::Selected{*row});
  }
  if (const auto* activated = std::get_if<Event::RowActivated>(&event)) {
    const std::optional<std::uint64_t> row = item_at(*sections, activated->row);
    if (!row) return std::nullopt;
    return Event(Event::RowActivated{*row});
  }
  const auto& selection = std::get<Event::SelectionChanged>(event);
  Event::SelectionChanged translated;
  translated.rows.reserve(selection.rows.size());
  for (const std::uint64_t display_row : selection.rows) {
    // Rows that are not items are left out of the selection one by one. If none remain, the event
    // is still passed on with an empty list, unlike the single-row events above.
    if (const std::optional<std::uint64_t> row = item_at(*sections, display_row)) {
      translated.rows.push_back(*row);
    }
  }
  return Event(std::move(translated));
}

void plug_into(tree::EventRoutes& routes) {
  routes.translate_native_event = translate_native_event;
}

}  // namespace vesk_core::list
