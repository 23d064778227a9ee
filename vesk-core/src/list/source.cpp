// The native list's data source over the list driver, its section map and the element tree.
#include <vesk_core/list/section_map.hpp>
#include <vesk_core/list/source.hpp>
#include <vesk_core/tree/access.hpp>
#include <vesk_core/tree/events.hpp>

#include <vesk_reactive/flush.hpp>
#include <vesk_spec/event.hpp>

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

namespace vesk_core::list {

namespace {

// What a display row shows: the kind of cell and the value its content is bound to.
struct RowBinding {
  CellKind kind = CellKind::Item;
  std::uint64_t value = 0;  // source row, first source row of the section, or 0
  // A stale binding also carries Item and 0, which looks just like source row 0, so this flag has
  // to be tested before the value is used.
  bool stale = false;       // a row the driver does not have (a native list not yet reloaded)
};

// The rebind of the empty content bound to a stale row: such content is never rebound, and a
// cell holding it is built afresh when it shows a real row again.
const Rebind& stale_rebind() {
  // One static instance, because bind recognises stale content by comparing pointers; a new one on
  // each call would never match.
  static const Rebind kStale =
      std::make_shared<const std::function<void(std::uint64_t)>>([](std::uint64_t) {});
  return kStale;
}

// What the viewport callbacks last reported.
struct ViewportReport {
  // None means that nothing counts as reported yet, so the next report is sent whatever its range.
  enum class Mode : std::uint8_t { None, WithoutOffset, WithOffset };
  Mode mode = Mode::None;
  double offset = 0;
  std::uint64_t first = 0;
  std::uint64_t end = 0;
  std::uint64_t count = 0;
};

// Everything the callbacks share.
struct SourceState {
  RNode list;
  std::shared_ptr<const ListDriver> driver;
  std::shared_ptr<SectionMap> sections;
  // Held by pointer because the callbacks share a const SourceState, and report_viewport and
  // reader_left_end still have to change the report.
  std::shared_ptr<ViewportReport> viewport = std::make_shared<ViewportReport>();

  // Without a section map, display rows are source rows. With one, the value is a source row for
  // items, the section's first source row for headers and 0 for supplementary rows.
  RowBinding classify(std::uint64_t display_row) const {
    if (!sections) {
      if (display_row >= driver->row_count()) return RowBinding{CellKind::Item, 0, true};
      return RowBinding{CellKind::Item, display_row};
    }
    const std::optional<DisplayRow> row = sections->row(static_cast<std::size_t>(display_row));
    if (!row) return RowBinding{CellKind::Item, 0, true};
    switch (row->kind) {
      case DisplayRow::Kind::SectionHeader:
        return RowBinding{CellKind::SectionHeader, row->value};
      case DisplayRow::Kind::Item:
        return RowBinding{CellKind::Item, row->value};
      case DisplayRow::Kind::Supplement:
        // A supplementary row stores its CellKind as a number in value, so the cast gets the kind
        // back.
        return RowBinding{static_cast<CellKind>(row->value), 0};
    }
    return RowBinding{CellKind::Item, 0, true};
  }

  // The source row an item display row shows; none for headers, supplementary rows and rows
  // the driver does not have.
  std::optional<std::uint64_t> item_source_row(std::uint64_t display_row) const {
    const RowBinding binding = classify(display_row);
    if (binding.stale || binding.kind != CellKind::Item) return std::nullopt;
    return binding.value;
  }

  // Item keys come from the driver, header keys from the section map and supplementary keys from
  // the kind of cell. A row that does not exist has key 0.
  std::uint64_t row_key(std::uint64_t display_row) const {
    if (sections) {
      const std::size_t display = static_cast<std::size_t>(display_row);
      if (const std::optional<DisplayRow> row = sections->row(display)) {
        switch (row->kind) {
          case DisplayRow::Kind::SectionHeader:
            return sections->header_token_at(display).value_or(0);
          case DisplayRow::Kind::Item:
            return driver->token_at(row->value);
          case DisplayRow::Kind::Supplement:
            return supplement_token(static_cast<CellKind>(row->value));
        }
      }
      return 0;
    }
    // A native list that has not caught up with a shrink may ask past the rows.
    return display_row < driver->row_count() ? driver->token_at(display_row) : 0;
  }

  // Every display row's key at once, as row_key answers them, for a driver that gives its keys
  // at once and has no sections: its source rows stand together after the leading supplementary
  // rows, so only those and the trailing ones are keyed one by one.
  std::vector<std::uint64_t> row_keys() const {
    std::vector<std::uint64_t> items = driver->keys();
    // A key for each row the driver counts, 0 for rows it has none for.
    items.resize(driver->row_count(), 0);
    if (!sections) return items;
    const std::size_t count = sections->len();
    // With two leading rows, 10 source rows and a footer, count is 13, lead 2 and end 12: rows 0,
    // 1 and 12 are keyed singly and ten keys are copied between them. The limits keep the copy
    // within both the item keys and the display rows.
    const std::size_t lead = std::min(sections->lead(), count);
    const std::size_t end = std::min(lead + items.size(), count);
    std::vector<std::uint64_t> keys;
    keys.reserve(count);
    for (std::size_t display = 0; display < lead; ++display) keys.push_back(row_key(display));
    keys.insert(keys.end(), items.begin(), items.begin() + static_cast<std::ptrdiff_t>(end - lead));
    for (std::size_t display = end; display < count; ++display) keys.push_back(row_key(display));
    return keys;
  }

  // A stale row gets an empty scope marked with stale_rebind(). A kind whose builder is not set
  // ends in BuiltRow::empty(), as the insets do.
  BuiltRow build(const RowBinding& binding, RNode host) const {
    if (binding.stale) return BuiltRow{vesk_reactive::Scope::child(), stale_rebind()};
    const ListSupplements& supplements = driver->supplements;
    switch (binding.kind) {
      case CellKind::Item:
        if (driver->build_row) return driver->build_row(binding.value, host);
        break;
      case CellKind::SectionHeader:
        if (driver->sections && driver->sections->build_header) {
          return driver->sections->build_header(binding.value, host);
        }
        break;
      case CellKind::Header:
        if (supplements.header) return supplements.header(host);
        break;
      case CellKind::Empty:
        if (supplements.empty) return supplements.empty(host);
        break;
      case CellKind::Footer:
        if (supplements.footer) return supplements.footer(host);
        break;
      case CellKind::TopInset:
      case CellKind::BottomInset:
        break;
    }
    return BuiltRow::empty();
  }

  // Prepares the cell's record, then either rebinds its content or builds and stores new content,
  // and finally lays it out. The tree is entered separately for these steps, so the driver's
  // builders and rebinds run while bind holds no tree access.
  void bind(std::uint64_t display_row, vesk_spec::CellHandle native, bool pin) const {
    const RowBinding binding = classify(display_row);
    const std::uint64_t token = binding.stale ? 0 : row_key(display_row);
    const CellKey key = reinterpret_cast<CellKey>(native);
    const RNode node = list;
    std::optional<CellStep> step = tree::try_with_tree([&](tree::TreeOps& tree) {
      return tree.list_prepare_cell(node, key, native, binding.kind, token);
    });
    if (!step) return;
    // Empty content left by a stale row is replaced, never rebound.
    if (!binding.stale && step->reused() && *step->rebind == stale_rebind()) {
      // Release and prepare share one access, so no other tree operation comes between them. Going
      // on with the old step would leave the real row with empty content.
      step = tree::try_with_tree([&](tree::TreeOps& tree) {
        tree.list_release_cell(node, key);
        return tree.list_prepare_cell(node, key, native, binding.kind, token);
      });
      if (!step) return;
    }
    if (step->reused()) {
      // Only items and section headers depend on a source row. A reused header, empty content or
      // footer stays as it is, and a stale row has no value to rebind to.
      const bool rebinds = !binding.stale && (binding.kind == CellKind::Item ||
                                              binding.kind == CellKind::SectionHeader);
      if (rebinds && *step->rebind && **step->rebind) (**step->rebind)(binding.value);
    } else {
      const RNode host = step->host;
      BuiltRow built = build(binding, host);
      // Copied before built is moved into the tree, because the scope is still needed below if
      // storing fails.
      const vesk_reactive::Scope content = built.scope;
      const bool stored = tree::try_with_tree([&](tree::TreeOps& tree) {
        tree.list_store_cell(node, key, host, std::move(built), binding.kind, token);
      });
      // Content that no cell records would never be released.
      if (!stored) content.dispose();
    }
    // Applies the reactive updates that the rebind or build left waiting, so the layout below
    // works on the new content.
    vesk_reactive::flush_sync();
    tree::try_with_tree([&](tree::TreeOps& tree) {
      tree.list_layout_cell(node, key);
      // Only bind_marked asks for the pin; it comes last, on a cell already filled and laid out.
      if (pin) tree.list_pin_cell(node, key);
    });
  }

  // Turns a range of display rows into source rows [first, end) and tells the list node unless
  // nothing changed since the last report.
  void report_viewport(std::uint64_t first_display, std::optional<std::uint64_t> last_display,
                       std::optional<double> offset) const {
    const std::uint64_t count = driver->row_count();
    std::uint64_t first = 0;
    std::uint64_t end = 0;
    if (sections) {
      // Headers and supplementary rows drop out of the range. With a header at display row 0 and
      // items from row 1, display rows 0 to 4 become source rows [0, 4).
      first = sections->source_rows_before(static_cast<std::size_t>(first_display));
      // The limit of SIZE_MAX - 1 keeps the + 1 from wrapping to 0.
      end = last_display ? sections->source_rows_before(static_cast<std::size_t>(
                               std::min<std::uint64_t>(*last_display, SIZE_MAX - 1) + 1))
                         : std::min(first + 1, count);
    } else {
      first = std::min(first_display, count);
      const std::uint64_t last = last_display.value_or(first);
      // Comparing with count first also keeps last + 1 from overflowing.
      end = last >= count ? count : last + 1;
    }
    // Keeps the range from running backwards; one without source rows is sent as empty, such as
    // [10, 10).
    end = std::max(end, first);

    ViewportReport& report = *viewport;
    // A copy, since `report` refers to the shared record that the next lines overwrite.
    const ViewportReport previous = report;
    report.mode = offset ? ViewportReport::Mode::WithOffset : ViewportReport::Mode::WithoutOffset;
    report.offset = offset.value_or(0);
    report.first = first;
    report.end = end;
    report.count = count;
    if (previous.mode != ViewportReport::Mode::None && previous.first == first &&
        previous.end == end && previous.count == count) {
      // A report without an offset never equals one with an offset, even when that offset is 0. A
      // changed row count is also sent although the range is the same.
      const bool both_without = previous.mode == ViewportReport::Mode::WithoutOffset && !offset;
      const bool same_offset =
          previous.mode == ViewportReport::Mode::WithOffset && offset && previous.offset == *offset;
      if (both_without || same_offset) return;
    }
    tree::enqueue_event(tree::to_node_id(list), vesk_spec::Event::ListViewport{first, end, offset});
  }

  // Forgets the last report, so the next viewport is sent even if its range and offset have not
  // changed.
  void reader_left_end() const {
    viewport->mode = ViewportReport::Mode::None;
    tree::enqueue_event(tree::to_node_id(list), vesk_spec::Event::ListReset{});
  }
};

// The key is the handle's own value, so a cell keeps its key whichever row it shows.
CellKey key_of(vesk_spec::CellHandle native) {
  return reinterpret_cast<CellKey>(native);
}

// The native reorder callbacks: display rows translated to source rows, a move kept inside the
// moved row's section.
vesk_spec::ListReorder make_reorder(std::shared_ptr<const SourceState> state) {
  vesk_spec::ListReorder reorder;
  // Answers the display row where the move would land, or -1 to refuse it.
  reorder.target = [state](std::uint64_t from, std::uint64_t to) -> std::int64_t {
    // The dereference relies on make_source calling make_reorder only when the driver has a
    // reorder part.
    const ListReorderDriver& moves = *state->driver->reorder;
    if (!moves.target) return -1;
    if (!state->sections) {
      const std::uint64_t count = state->driver->row_count();
      if (from >= count || to >= count) return -1;
      const std::optional<std::uint64_t> answer = moves.target(from, to);
      // An answer too large for the signed result is refused; converted, it could turn into a
      // negative row.
      if (!answer || *answer > static_cast<std::uint64_t>(INT64_MAX)) return -1;
      return static_cast<std::int64_t>(*answer);
    }
    const std::optional<RowSpan> span = state->sections->span(static_cast<std::size_t>(from));
    if (!span) return -1;
    // Take source rows 3 to 5 at display rows 5 to 7, so the offset is 2. Dragging row 5 to row 9
    // is held at 7 and asks the driver about 3 to 5; its answer 5 lands on display row 7.
    const std::uint64_t clamped = std::clamp<std::uint64_t>(to, span->first, span->last);
    const std::optional<std::uint64_t> answer =
        moves.target(from - span->offset, clamped - span->offset);
    // The offset is taken off the limit first, so the addition below cannot pass INT64_MAX.
    if (!answer || *answer > static_cast<std::uint64_t>(INT64_MAX) - span->offset) return -1;
    const std::uint64_t landed = *answer + span->offset;
    // The driver may answer with a row outside the section: in the same example, 2 would land on
    // display row 4, the section's header, and is refused.
    if (landed < span->first || landed > span->last) return -1;
    return static_cast<std::int64_t>(landed);
  };
  reorder.perform = [state](std::uint64_t from, std::uint64_t to) {
    const ListReorderDriver& moves = *state->driver->reorder;
    if (!moves.perform) return;
    if (!state->sections) {
      const std::uint64_t count = state->driver->row_count();
      if (from < count && to < count) moves.perform(from, to);
      return;
    }
    const std::optional<RowSpan> span = state->sections->span(static_cast<std::size_t>(from));
    if (!span) return;
    // The same clamp as in target, so a drop beyond the section ends at its nearest edge.
    const std::uint64_t clamped = std::clamp<std::uint64_t>(to, span->first, span->last);
    moves.perform(from - span->offset, clamped - span->offset);
    // A move leaves the row count unchanged, so the map would not notice it. Marking after the
    // move matters: a query made during it could otherwise solve the old order and clear the mark.
    state->sections->mark_stale();
  };
  return reorder;
}

}  // namespace

// The callbacks share one state through a shared_ptr, so the driver and the section map live as
// long as any callback does. Callbacks for parts the driver lacks are left unset, which is decided
// once, here.
vesk_spec::ListSource make_source(RNode list, std::shared_ptr<const ListDriver> driver,
                                  std::shared_ptr<SectionMap> sections) {
  auto state = std::make_shared<const SourceState>(
      SourceState{list, std::move(driver), std::move(sections)});
  // Read through the state because the driver parameter has been moved from.
  const ListDriver& described = *state->driver;
  vesk_spec::ListSource source;
  source.row_count = [state]() -> std::uint64_t {
    // Counts display rows when there is a map, so headers and supplementary rows are included.
    return state->sections ? state->sections->len() : state->driver->row_count();
  };
  source.row_key = [state](std::uint64_t row) { return state->row_key(row); };
  // Section headers would split the items, and row_keys copies their keys as one unbroken run.
  if (described.keys && !described.sections) {
    source.row_keys = [state] { return state->row_keys(); };
  }
  source.bind = [state](std::uint64_t row, vesk_spec::CellHandle cell) {
    state->bind(row, cell, false);
  };
  source.bind_marked = [state](std::uint64_t row, vesk_spec::CellHandle cell) {
    state->bind(row, cell, true);
  };
  source.recycle = [state](vesk_spec::CellHandle cell) {
    const RNode node = state->list;
    tree::try_with_tree([&](tree::TreeOps& tree) { tree.list_recycle_cell(node, key_of(cell)); });
  };
  source.release = [state](vesk_spec::CellHandle cell) {
    const RNode node = state->list;
    const CellKey key = key_of(cell);
    // The closure may run after this callback has returned, so it captures node and key by value
    // and does not refer to `cell`.
    tree::run_posted_or_defer([node, key] {
      tree::try_with_tree([&](tree::TreeOps& tree) { tree.list_release_cell(node, key); });
    });
  };
  source.layout = [state](vesk_spec::CellHandle cell, double width) {
    const RNode node = state->list;
    tree::try_with_tree(
        [&](tree::TreeOps& tree) { tree.list_layout_cell_width(node, key_of(cell), width); });
  };
  // A height of 0 is answered when the tree cannot be accessed.
  source.height = [state](vesk_spec::CellHandle cell) -> double {
    const RNode node = state->list;
    return tree::try_with_tree(
               [&](tree::TreeOps& tree) { return tree.list_cell_height(node, key_of(cell)); })
        .value_or(0.0);
  };
  if (described.report_viewport) {
    // Only the first row is known here, so the report covers at most one source row and has no
    // offset.
    source.on_first_row = [state](std::uint64_t row) {
      state->report_viewport(row, std::nullopt, std::nullopt);
    };
    source.on_viewport = [state](const vesk_spec::ListViewport& viewport) {
      // A negative or non-number distance to the end counts as 0.
      const double offset = viewport.to_end > 0 ? viewport.to_end : 0;
      // A last row before the first is raised to it, so the reported range does not run backwards.
      state->report_viewport(viewport.first, std::max(viewport.first, viewport.last), offset);
    };
  }
  if (described.reader_scroll) {
    source.on_left_end = [state] { state->reader_left_end(); };
  }
  if (described.reorder) source.reorder = make_reorder(state);
  // A sectioned list deletes only through scripted actions.
  if (described.delete_rows && !described.sections) {
    source.delete_rows = vesk_spec::ListDelete{
        [state](std::uint64_t row) {
          // The list may have a header or footer row, which has no source row and so is not
          // deletable. Without a guard the answer is also false.
          const std::optional<std::uint64_t> source_row = state->item_source_row(row);
          const ListDeleteDriver& deletion = *state->driver->delete_rows;
          return source_row && deletion.guard && deletion.guard(*source_row);
        },
        [state](std::uint64_t row) {
          const std::optional<std::uint64_t> source_row = state->item_source_row(row);
          const ListDeleteDriver& deletion = *state->driver->delete_rows;
          if (source_row && deletion.perform) deletion.perform(*source_row);
        }};
  }
  if (described.swipe) {
    source.swipe = vesk_spec::ListSwipe{
        [state](std::uint64_t row, vesk_spec::SwipeEdge edge) {
          const std::optional<std::uint64_t> source_row = state->item_source_row(row);
          const ListSwipeDriver& swipe = *state->driver->swipe;
          // Headers and supplementary rows offer no swipe actions; the empty list is the answer
          // for them.
          if (!source_row || !swipe.actions) return std::vector<vesk_spec::ListSwipeAction>{};
          return swipe.actions(*source_row, edge);
        },
        [state](std::uint64_t row, vesk_spec::SwipeEdge edge, std::uint64_t action) {
          const std::optional<std::uint64_t> source_row = state->item_source_row(row);
          const ListSwipeDriver& swipe = *state->driver->swipe;
          if (source_row && swipe.press) swipe.press(*source_row, edge, action);
        }};
  }
  if (state->sections) {
    const SupplementConditions conditions = supplement_conditions(*state->driver);
    bool any_supplement = false;
    // The flag for empty content counts even while the list has rows, because that row can appear
    // later and is_supplement is not added afterwards.
    for (const bool present : conditions) any_supplement = any_supplement || present;
    if (any_supplement) {
      source.is_supplement = [state](std::uint64_t row) {
        const auto shown = state->sections->row(static_cast<std::size_t>(row));
        return shown && shown->kind == DisplayRow::Kind::Supplement;
      };
    }
    if (state->driver->sections) {
      source.is_header = [state](std::uint64_t row) {
        const auto shown = state->sections->row(static_cast<std::size_t>(row));
        return shown && shown->kind == DisplayRow::Kind::SectionHeader;
      };
    }
  }
  return source;
}

}  // namespace vesk_core::list
