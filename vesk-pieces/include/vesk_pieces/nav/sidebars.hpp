// The composed sidebars of a navigation host over the sidebar rows: the pieces that draw a row's
// image and progress, the flat reorderable list (rows moved in reorder or regroup mode) and the
// sectioned outline whose collapsed sections follow a bound set. The selection binding is the
// only truth about what is selected; both sidebars recompute their shown selection from it.
// Main thread only.
#pragma once

#include <vesk_pieces/canvas/draw.hpp>
#include <vesk_pieces/containers/row.hpp>
#include <vesk_pieces/decorators/decorated.hpp>
#include <vesk_pieces/image/image.hpp>
#include <vesk_pieces/leaves/label.hpp>
#include <vesk_pieces/leaves/leaves.hpp>
#include <vesk_pieces/nav/description.hpp>
#include <vesk_pieces/nav/drag.hpp>
#include <vesk_pieces/nav/items.hpp>
#include <vesk_pieces/nav/regroup.hpp>
#include <vesk_pieces/nav/rows.hpp>
#include <vesk_pieces/nav/sidebar_ids.hpp>
#include <vesk_pieces/structure/branches.hpp>
#include <vesk_pieces/structure/items.hpp>
#include <vesk_pieces/structure/list.hpp>
#include <vesk_pieces/structure/tree_piece.hpp>
#include <vesk_pieces/structure/when.hpp>

#include <vesk_core/build.hpp>
#include <vesk_core/element_id.hpp>
#include <vesk_core/nav/nav.hpp>
#include <vesk_core/tree/access.hpp>
#include <vesk_core/tree/menus.hpp>
#include <vesk_core/tree/tree_ops.hpp>

#include <vesk_reactive/binding.hpp>
#include <vesk_reactive/effect.hpp>
#include <vesk_reactive/runtime.hpp>
#include <vesk_reactive/signal.hpp>
#include <vesk_spec/font.hpp>
#include <vesk_spec/ink.hpp>
#include <vesk_spec/props.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

namespace vesk_pieces::nav {

// A sidebar row's slot in its list or outline: the row and its id.
template <RouteKey K>
using SidebarSlot = structure::ItemSlot<SidebarRow<K>, std::string>;

// Where a row stands in a progress source.
struct RowProgressLookup {
  // Kept apart from the fraction so that a row the source does not mention differs from one it
  // lists without a usable number: the first draws nothing, the second an indeterminate control.
  bool listed = false;
  std::optional<double> fraction;  // finite and in 0..1 when present
};

// The first entry of the source for the row's key (by route string); a non-finite fraction counts
// as none, a finite one is clamped to 0..1. Calls the source, so its reads subscribe.
template <RouteKey K>
RowProgressLookup lookup_row_progress(const SidebarRow<K>& row, const ProgressSource<K>& source) {
  // A row without a key or an absent source gives the default result, not listed. The source is
  // not called then, so this read subscribes to nothing in it.
  if (!row.key || !source) return {};
  const std::string wanted = route_key(*row.key);
  for (const auto& [key, fraction] : (*source)()) {
    // Keys are compared by their route strings, so two keys with the same route string count as
    // one here.
    if (route_key(key) != wanted) continue;
    RowProgressLookup found{true, std::nullopt};
    // The finite test comes before the clamp, because a NaN would pass through std::clamp
    // unchanged. A fraction of 1.4 becomes 1.0 and -0.2 becomes 0.0, while NaN or infinity leaves
    // the row listed with no fraction.
    if (fraction && std::isfinite(*fraction)) found.fraction = std::clamp(*fraction, 0.0, 1.0);
    // The search ends at the first matching entry even when it has no fraction, so a later
    // duplicate with a number is not consulted.
    return found;
  }
  return {};
}

namespace sidebar_parts {

// Returns a reference into the row, so it may be used only while that row is alive; the callers
// here read it inside the callback that is handed the row. Any `which` other than 0 means the
// trailing image.
template <RouteKey K>
const std::optional<std::string>& image_name(const SidebarRow<K>& row, std::uint8_t which) {
  return which == 0 ? row.icon : row.trailing_icon;
}
template <RouteKey K>
const std::optional<vesk_spec::ink::Ink>& image_ink(const SidebarRow<K>& row, std::uint8_t which) {
  return which == 0 ? row.icon_tint : row.trailing_icon_tint;
}

// Writes a key into a selection binding: `write` where it has one, else `set`.
template <typename S, typename K>
void write_selection(const S& selection, K key) {
  // The choice is made at compile time from what the binding type offers, so the sidebars work
  // with either kind of binding and need no common base.
  if constexpr (requires { selection.write(std::move(key)); }) {
    selection.write(std::move(key));
  } else {
    selection.set(std::move(key));
  }
}

// Records the navigation to a row's item and writes its key into the selection.
template <RouteKey K, typename S>
void select_row(const SidebarRow<K>& row, const S& selection) {
  // Rows without a key, such as headers, leave the selection as it is. Callers can therefore pass
  // a row of either kind.
  if (!row.key) return;
  // The navigation is noted before the binding is written, so whatever the write sets off already
  // runs with the note in place.
  vesk_core::nav::note_navigation(route_key(*row.key), row.title);
  write_selection(selection, *row.key);
}

// A label of the row's title or badge, in the body or first caption style.
template <RouteKey K>
leaves::Label row_text(SidebarSlot<K> slot, bool badge) {
  // The text is a closure that reads the slot, so a changed title or badge updates the label in
  // place. A missing badge gives an empty string and the label stays.
  leaves::Label made = leaves::label([slot, badge]() -> std::string {
    return slot.item.with([badge](const SidebarRow<K>& row) {
      return badge ? row.badge.value_or(std::string()) : row.title;
    });
  });
  return std::move(made).font(badge ? vesk_spec::Font(vesk_spec::Font::Caption)
                                    : vesk_spec::Font(vesk_spec::Font::Body));
}

// Installs the row's context menu on the built node: the row's menu as it is when it opens.
template <RouteKey K>
void install_row_menu(RNode node, SidebarSlot<K> slot) {
  // The menu is looked up when it is asked for, not copied at build time. If the slot no longer
  // yields a row, try_with gives an empty optional and the menu has no entries.
  vesk_core::tree::MenuFn menu([slot](vesk_geometry::Point) {
    return slot.item.try_with([](const SidebarRow<K>& row) { return row.menu; })
        .value_or(std::vector<vesk_spec::MenuItem>{});
  });
  vesk_core::tree::with_tree(
      [&](vesk_core::tree::TreeOps& tree) { tree.set_context_menu_fn(node, std::move(menu)); });
}

}  // namespace sidebar_parts

// The image view of a row's icon (`which` 0) or trailing image (1), 20 by 20 points, its tint
// following the row's ink.
template <RouteKey K>
vesk_core::build::AnyPiece sidebar_image_view(SidebarSlot<K> slot, std::uint8_t which,
                                              bool template_image) {
  using vesk_spec::ImageSource;
  auto source = canvas::Reactive<ImageSource>::computed([slot, which] {
    return slot.item.with([which](const SidebarRow<K>& row) {
      return ImageSource(vesk_spec::resource::ImageName(
          sidebar_parts::image_name(row, which).value_or(std::string())));
    });
  });
  // Read untracked so that building the view does not subscribe the surrounding build to the row.
  // The same value tints the new image and seeds the reaction below, which keeps the two in
  // agreement from the start.
  const std::optional<vesk_spec::ink::Ink> first = slot.item.with_untracked(
      [which](const SidebarRow<K>& row) { return sidebar_parts::image_ink(row, which); });
  image::Image made = image::image(std::move(source)).template_image(template_image);
  if (first) made = std::move(made).tint(*first);
  return decorators::Decorated<image::Image>(std::move(made))
      .push_node([slot, which, first](RNode node) {
        vesk_reactive::create_reaction(
            [slot, which, node, applied = first]() mutable {
              // The tracked read comes before the comparison, so the reaction stays subscribed to
              // the row even on runs that return early.
              std::optional<vesk_spec::ink::Ink> ink =
                  slot.item.with([which](const SidebarRow<K>& row) {
                    return sidebar_parts::image_ink(row, which);
                  });
              // The reaction wakes for a change to any part of the row, for example a new title;
              // only a different ink goes on to patch the node. On the first run the ink normally
              // equals `first`, so nothing is patched.
              if (ink == applied) return;
              applied = ink;
              // Patching runs untracked so that signals read during the tree work do not become
              // dependencies of this reaction.
              vesk_reactive::untrack([&] {
                vesk_core::tree::with_tree([&](vesk_core::tree::TreeOps& tree) {
                  // The optional is passed on as it is, so a row that loses its tint sends an
                  // empty Tint to the node instead of keeping silent about the change.
                  tree.patch(node,
                             vesk_spec::props::ImagePatch(vesk_spec::props::ImagePatch::Tint{ink}),
                             false);
                });
              });
            },
            vesk_reactive::kBindPriority);
      })
      .frame(20.0, 20.0)
      .any();
}

// The row's image: a file path (a name beginning with "/") is drawn as it is, any other name (or
// none) as a template.
template <RouteKey K>
vesk_core::build::AnyPiece sidebar_image(SidebarSlot<K> slot, std::uint8_t which) {
  return vesk_core::build::AnyPiece(
      structure::when(
          [slot, which] {
            // Only this test decides the branch: "/tmp/a.png" takes the plain view, while "star"
            // or a missing name takes the template view. The name itself is read again inside the
            // view, so a change from one such name to another needs no new branch.
            return slot.item.with([which](const SidebarRow<K>& row) {
              const std::optional<std::string>& name = sidebar_parts::image_name(row, which);
              return name && name->starts_with('/');
            });
          },
          [slot, which] { return sidebar_image_view(slot, which, false); })
          .otherwise([slot, which] { return sidebar_image_view(slot, which, true); }));
}

// The row's progress: nothing while the source does not list the row's key, a ring over the
// fraction when it gives one, and an indeterminate control otherwise (20 by 20 points).
template <RouteKey K>
vesk_core::build::AnyPiece sidebar_progress(SidebarSlot<K> slot, ProgressSource<K> progress) {
  // One closure serves both conditions and the drawing. Each call searches the source afresh and
  // subscribes its caller to the row and the source, so no result is cached between them.
  auto lookup = [slot, progress] {
    return slot.item.with(
        [&](const SidebarRow<K>& row) { return lookup_row_progress(row, progress); });
  };
  // Two nested conditions give the three states: the outer one asks whether the key is listed, the
  // inner one whether there is a fraction. A fraction moving from 0.2 to 0.3 changes neither
  // answer and only concerns the canvas.
  return vesk_core::build::AnyPiece(structure::when(
      [lookup] { return lookup().listed; },
      [slot, lookup] {
        return structure::when(
                   [lookup] { return lookup().fraction.has_value(); },
                   [slot, lookup] {
                     return decorators::Decorated(
                                canvas::canvas([slot, lookup](canvas::Draw& draw,
                                                              vesk_geometry::Size size) {
                                  // The lookup is repeated at drawing time, apart from the one
                                  // that chose this branch, so the fraction may be absent by then;
                                  // 0 stands in for it.
                                  const double fraction = lookup().fraction.value_or(0.0);
                                  const std::optional<vesk_spec::ink::Ink> tint = slot.item.with(
                                      [](const SidebarRow<K>& row) { return row.icon_tint; });
                                  canvas::draw_progress_ring(
                                      draw, size, fraction,
                                      tint.value_or(vesk_spec::ink::Ink(vesk_spec::ink::System{})));
                                }))
                         .frame(20.0, 20.0)
                         .any();
                   })
            .otherwise([] { return leaves::spinner().decorated().frame(20.0, 20.0).any(); });
      }));
}

namespace sidebar_parts {

// The parts of an item row: the icon with its progress over it, the title, the badge and the
// trailing image.
template <RouteKey K>
vesk_core::build::AnyPiece item_parts(SidebarSlot<K> slot, ProgressSource<K> progress,
                                      bool sectioned) {
  std::vector<vesk_core::build::AnyPiece> parts;
  // The progress is an overlay of the icon and lives inside its branch, so a row without an icon
  // shows no progress even when the source lists its key.
  parts.push_back(vesk_core::build::AnyPiece(structure::when(
      [slot] {
        return slot.item.with([](const SidebarRow<K>& row) { return row.icon.has_value(); });
      },
      [slot, progress] {
        return decorators::Decorated(sidebar_image(slot, 0))
            .overlay_aligned(sidebar_progress(slot, progress), 4)
            .any();
      })));
  // The title takes the spare width, which pushes the badge and the trailing image to the far end
  // of the row.
  parts.push_back(row_text(slot, false).grow(vesk_core::layout::Dimension::Width).any());
  leaves::Label badge = row_text(slot, true);
  // Figures of equal width keep a badge from shifting as its number changes, say from 11 to 48.
  // Only the sectioned outline asks for this.
  if (sectioned) badge = std::move(badge).tabular_numbers(true);
  parts.push_back(std::move(badge).any());
  parts.push_back(vesk_core::build::AnyPiece(structure::when(
      [slot] {
        return slot.item.with(
            [](const SidebarRow<K>& row) { return row.trailing_icon.has_value(); });
      },
      [slot] { return sidebar_image(slot, 1); })));
  auto line = containers::row(std::move(parts)).spacing(8.0);
  if (sectioned) line = std::move(line).alignment(1);
  return vesk_core::build::AnyPiece(std::move(line));
}

template <RouteKey K>
auto is_header_row(SidebarSlot<K> slot) {
  return
      [slot] { return slot.item.with([](const SidebarRow<K>& row) { return row.is_header(); }); };
}

// Keeps `rows` equal to the rows of the current items, written only when they differ.
template <RouteKey K>
void follow_items(std::shared_ptr<SelItems<K>> items,
                  vesk_reactive::Signal<std::vector<SidebarRow<K>>> rows) {
  // Deriving the rows inside the reaction subscribes it to whatever the items read. `last` starts
  // empty, so the first run always reaches the signal, where set_if_changed compares once more
  // with the rows read at build time.
  vesk_reactive::create_reaction(
      [items = std::move(items), rows,
       last = std::optional<std::vector<SidebarRow<K>>>()]() mutable {
        std::vector<SidebarRow<K>> next = sidebar_rows(items->derive());
        if (last && *last == next) return;
        vesk_reactive::untrack([&] { rows.set_if_changed(next); });
        // Moved only after the signal has taken its value from `next`; doing this first would
        // write a moved-from vector.
        last = std::move(next);
      },
      vesk_reactive::kBindPriority);
}

}  // namespace sidebar_parts

// The flat sidebar: one list of header and item rows, 36 points high, whose rows move by the
// drag rules (reorder or regroup) and whose selection writes the selection binding.
template <RouteKey K, typename S>
vesk_core::build::AnyPiece reorder_sidebar(std::shared_ptr<SelItems<K>> items, S selection,
                                           SidebarDrag<K> drag, ProgressSource<K> progress) {
  using Row = SidebarRow<K>;
  using Slot = SidebarSlot<K>;
  using structure::ReorderVerdict;
  // The first rows are read untracked, so the code that builds the sidebar is not subscribed to
  // the items. Later changes arrive through follow_items.
  const vesk_reactive::Signal<std::vector<Row>> rows(
      vesk_reactive::untrack([&] { return sidebar_rows(items->derive()); }));
  // A counter whose value means nothing. Raising it makes the shown selection recompute even when
  // a click leaves the binding unchanged, as a click on a header does, so the list returns to what
  // the binding says.
  const vesk_reactive::Signal<std::uint64_t> select_ticks(0);
  sidebar_parts::follow_items(items, rows);
  auto current_rows = [rows] { return rows.get(); };

  auto on_select = [rows, select_ticks, selection](std::string id) {
    select_ticks.update([](std::uint64_t& ticks) { ++ticks; });
    // The loop walks a copy, so `row` stays valid if writing the selection causes the rows signal
    // to be replaced.
    const std::vector<Row> now = rows.get_untracked();
    for (const Row& row : now) {
      if (row.id != id) continue;
      sidebar_parts::select_row(row, selection);
      return;
    }
  };
  auto selected = [rows, select_ticks, selection]() -> std::vector<std::size_t> {
    select_ticks.track();
    const std::string wanted = route_key(selection.get());
    const std::vector<Row> now = rows.get();
    for (std::size_t i = 0; i < now.size(); ++i) {
      // Headers have no key and cannot match. With the rows header, A, B and B selected, the
      // result is {2}; if no row carries the selected key the list shows no selection.
      if (now[i].key && route_key(*now[i].key) == wanted) return {i};
    }
    return {};
  };
  auto verdict = [current_rows, drag](std::uint64_t from, std::uint64_t to) -> ReorderVerdict {
    const std::vector<Row> now = current_rows();
    // Regroup mode asks the same display_drop that on_move uses, with the same rows and positions,
    // so a drop allowed here is judged by the same rules when it lands.
    if (drag.is_regroup()) {
      const RegroupResult<K> result = RegroupRows<K>::from_sidebar(std::span<const Row>(now))
                                          .display_drop(drag.drag_of(), from, to);
      return std::holds_alternative<Denied>(result) ? ReorderVerdict::deny()
                                                    : ReorderVerdict::allow();
    }
    if (from >= now.size() || to >= now.size()) return ReorderVerdict::deny();
    // In reorder mode each row from the lower to the higher position must be a freely draggable
    // item, not just the two ends. A move from 4 to 2 checks rows 2, 3 and 4, so a row can neither
    // cross a header nor pass a fixed item.
    for (std::uint64_t i = std::min(from, to); i <= std::max(from, to); ++i) {
      // The header test must stay first: it short-circuits before the key is dereferenced, and
      // header rows have none to give.
      if (now[i].is_header() || drag.drag(*now[i].key) != NavDrag::Free) {
        return ReorderVerdict::deny();
      }
    }
    return ReorderVerdict::allow();
  };
  auto on_move = [current_rows, drag](std::uint64_t from, std::uint64_t to) {
    const std::vector<Row> now = current_rows();
    if (const auto* regroup = std::get_if<NavRegroup<K>>(&drag.mode)) {
      RegroupResult<K> result = RegroupRows<K>::from_sidebar(std::span<const Row>(now))
                                    .display_drop(regroup->drag, from, to);
      // A denied result is dropped without a call. For an accepted one the drop is handed to the
      // callback, if there is one.
      if (auto* drop = std::get_if<NavDrop<K>>(&result)) {
        if (regroup->on_drop) (*regroup->on_drop)(std::move(*drop));
      }
      return;
    }
    // std::get throws when the variant holds something else, so a mode that is not a regroup has
    // to be a reorder by this point.
    const auto& reorder = std::get<NavReorder<K>>(drag.mode);
    if (from >= now.size() || to >= now.size()) return;
    if (now[from].is_header() || now[to].is_header()) return;
    // The callback receives the keys of the two rows, not their indices, which count headers too.
    // The rows signal is not changed here; the new order shows once the items derive it.
    if (reorder.on_move) (*reorder.on_move)(*now[from].key, *now[to].key);
  };

  auto row_piece = [selection, progress](Slot slot) {
    return vesk_core::build::PieceFn{[slot, selection, progress](vesk_core::build::BuildCx& cx) {
      auto header_or_item = structure::when(sidebar_parts::is_header_row<K>(slot), [slot] {
                              return sidebar_parts::row_text<K>(slot, false)
                                  .font(vesk_spec::Font(vesk_spec::Font::Caption))
                                  .decorated()
                                  .padding(vesk_geometry::Insets{0, 8, 0, 8})
                                  .grow(vesk_core::layout::Dimension::Width)
                                  .any();
                            }).otherwise([slot, progress] {
        return decorators::Decorated(sidebar_parts::item_parts<K>(slot, progress, false))
            .padding(vesk_geometry::Insets{0, 8, 0, 8})
            .grow(vesk_core::layout::Dimension::Width)
            .any();
      });
      const RNode node =
          decorators::Decorated(
              containers::row(vesk_core::build::AnyPiece(std::move(header_or_item))))
              .grow(vesk_core::layout::Dimension::Both)
              .id_of([slot] {
                return vesk_core::element_id::ElementId::with_key(
                    kSidebarRowId, slot.item.with([](const Row& row) { return row.id; }));
              })
              .on_tap([slot, selection] {
                // The row is copied out first, so the selection is written after the read of the
                // slot has ended. A slot that no longer holds a row makes the tap do nothing.
                const std::optional<Row> row =
                    slot.item.try_with([](const Row& value) { return value; });
                if (row) sidebar_parts::select_row(*row, selection);
              })
              .build(cx);
      // The menu is attached to an existing node, so this has to follow the build.
      sidebar_parts::install_row_menu<K>(node, slot);
      return node;
    }};
  };

  return structure::list(structure::items(current_rows, [](const Row& row) { return row.id; }),
                         std::move(row_piece))
      .row_height(structure::RowHeight::Fixed{36})
      .on_select(std::move(on_select))
      .selected_rows(std::move(selected))
      .reorderable(structure::Reorder(std::move(on_move)).guard(std::move(verdict)))
      .id(kReorderListId)
      .grow(vesk_core::layout::Dimension::Both)
      .any();
}

// The sectioned sidebar: an outline of one branch per section headed by its header row, 32 points
// a row, whose collapsed sections follow `collapsed` (section keys: header ids without "header:").
template <RouteKey K, typename S>
vesk_core::build::AnyPiece section_sidebar(
    std::shared_ptr<SelItems<K>> items, S selection,
    vesk_reactive::AnyBinding<std::set<std::string>> collapsed,
    std::shared_ptr<const std::function<void(const std::string&, bool)>> on_section_toggle,
    ProgressSource<K> progress) {
  using Row = SidebarRow<K>;
  using Slot = SidebarSlot<K>;
  using Expanded = std::unordered_set<std::string>;
  const vesk_reactive::Signal<std::vector<Row>> rows(
      vesk_reactive::untrack([&] { return sidebar_rows(items->derive()); }));
  // Starts empty and is filled by the reaction below. It holds full header row ids, whereas the
  // collapsed set holds the keys without their prefix.
  const vesk_reactive::Signal<Expanded> expanded_rows(Expanded{});
  sidebar_parts::follow_items(items, rows);

  vesk_reactive::create_reaction(
      [rows, collapsed, expanded_rows, last = std::optional<Expanded>()]() mutable {
        // Both the collapsed set and the rows are read tracked, so the open sections are worked
        // out again when either changes.
        const std::set<std::string> closed = collapsed.get();
        Expanded next;
        rows.with([&](const std::vector<Row>& now) {
          for (const Row& row : now) {
            if (!row.is_header()) continue;
            std::string_view key = row.id;
            if (key.starts_with(kHeaderRowPrefix)) key.remove_prefix(kHeaderRowPrefix.size());
            // A section is open unless its key is in the set: for the row "header:work" the set is
            // searched for "work". A section that newly appears therefore starts open, and keys in
            // the set without a matching header have no effect.
            if (!closed.contains(std::string(key))) next.insert(row.id);
          }
        });
        if (last && *last == next) return;
        vesk_reactive::untrack([&] { expanded_rows.set_if_changed(next); });
        last = std::move(next);
      },
      vesk_reactive::kBindPriority);

  auto on_expansion = [collapsed, on_section_toggle](std::string id, bool expanded) {
    // Ids of other rows are ignored, which also guarantees that the prefix can be cut off by its
    // length on the next line.
    if (!std::string_view(id).starts_with(kHeaderRowPrefix)) return;
    std::string key = id.substr(kHeaderRowPrefix.size());
    // The binding is what gets changed; expanded_rows follows from it through the reaction above.
    // Erasing a missing key or inserting a present one leaves the set as it was, so a repeated
    // report does no harm.
    collapsed.update([&](std::set<std::string>& keys) {
      if (expanded) {
        keys.erase(key);
      } else {
        keys.insert(key);
      }
    });
    // Called after the binding is updated, so a callback that reads the collapsed set finds the
    // new state.
    if (on_section_toggle) (*on_section_toggle)(key, expanded);
  };
  auto selected = [selection] {
    // The id is built from the selected route without checking that such a row exists. It matches
    // only as long as item row ids are this prefix followed by the route key.
    return std::vector<std::string>{std::string(kItemRowPrefix) + route_key(selection.get())};
  };
  auto on_selection = [rows, selection](std::vector<std::string> ids) {
    const std::vector<Row> now = rows.get_untracked();
    for (const Row& row : now) {
      // The outline may report several ids, but one key is written: that of the first item in row
      // order, whatever the order of the ids. An empty list, or one with only headers, leaves the
      // selection alone.
      if (row.is_header() || std::find(ids.begin(), ids.end(), row.id) == ids.end()) continue;
      sidebar_parts::select_row(row, selection);
      return;
    }
  };
  auto type_ahead = [rows](const std::string& id) {
    // Gives the title to match typed text against, read untracked since it answers a single
    // request. An unknown id gives an empty string.
    return rows.with_untracked([&](const std::vector<Row>& now) {
      for (const Row& row : now) {
        if (row.id == id) return row.title;
      }
      return std::string();
    });
  };
  auto row_id = [](const std::string& id) {
    // Uses the same declaration and row id as the flat list, so a row has the same element id text
    // in both sidebars.
    return std::string(vesk_core::element_id::ElementId::with_key(kSidebarRowId, id).text());
  };
  // Unlike the flat list's rows, these carry no tap handler and do not capture the selection;
  // choosing a row comes back through on_selection.
  auto row_piece = [progress](Slot slot) {
    return vesk_core::build::PieceFn{[slot, progress](vesk_core::build::BuildCx& cx) {
      auto header_or_item =
          structure::when(sidebar_parts::is_header_row<K>(slot), [slot] {
            std::vector<vesk_core::build::AnyPiece> parts;
            parts.push_back(sidebar_parts::row_text<K>(slot, false)
                                .font(vesk_spec::Font(vesk_spec::Font::Caption))
                                .grow(vesk_core::layout::Dimension::Width)
                                .any());
            return decorators::Decorated(
                       containers::row(std::move(parts)).spacing(0.0).alignment(1))
                .grow(vesk_core::layout::Dimension::Both)
                .any();
          }).otherwise([slot, progress] {
            // The final argument asks for the sectioned look of the shared item parts: tabular
            // badge figures and the row alignment.
            return decorators::Decorated(sidebar_parts::item_parts<K>(slot, progress, true))
                .grow(vesk_core::layout::Dimension::Both)
                .any();
          });
      const RNode node = decorators::Decorated(std::move(header_or_item))
                             .grow(vesk_core::layout::Dimension::Both)
                             .build(cx);
      sidebar_parts::install_row_menu<K>(node, slot);
      return node;
    }};
  };

  // The tracked read lets the outline follow the rows, and the id function gives the strings that
  // expansion, selection and type-ahead exchange with it, so all of them must use the full row id.
  return structure::tree(structure::branches([rows] { return rows.get(); },
                                             [](const Row& row) { return row.id; },
                                             [](const Row& row) { return row.header; }),
                         std::move(row_piece))
      .sections()
      .row_height(structure::RowHeight::Fixed{32})
      .expanded(expanded_rows)
      .on_expansion(std::move(on_expansion))
      .selected(std::move(selected))
      .on_selection(std::move(on_selection))
      .type_ahead(std::move(type_ahead))
      .row_id(std::move(row_id))
      .id(kSectionsId)
      .grow(vesk_core::layout::Dimension::Both)
      .any();
}

}  // namespace vesk_pieces::nav
