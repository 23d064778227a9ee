// The native list's data source over the list driver, its section map and the element tree.
#include <vesk_core/list/section_map.hpp>
#include <vesk_core/list/source.hpp>
#include <vesk_core/tree/access.hpp>
#include <vesk_core/tree/events.hpp>

#include <vesk_reactive/flush.hpp>

#include <cstdint>
#include <utility>

namespace vesk_core::list {

namespace {

// What a display row shows: the kind of cell and the value its content is bound to.
struct RowBinding {
  CellKind kind = CellKind::Item;
  std::uint64_t value = 0;  // source row, first source row of the section, or 0
};

// Everything the callbacks share.
struct SourceState {
  RNode list;
  std::shared_ptr<const ListDriver> driver;
  std::shared_ptr<SectionMap> sections;

  RowBinding classify(std::uint64_t display_row) const {
    if (!sections) return RowBinding{CellKind::Item, display_row};
    const std::optional<DisplayRow> row = sections->row(static_cast<std::size_t>(display_row));
    if (!row) return RowBinding{CellKind::Item, display_row};
    switch (row->kind) {
      case DisplayRow::Kind::SectionHeader:
        return RowBinding{CellKind::SectionHeader, row->value};
      case DisplayRow::Kind::Item:
        return RowBinding{CellKind::Item, row->value};
      case DisplayRow::Kind::Supplement:
        return RowBinding{static_cast<CellKind>(row->value), 0};
    }
    return RowBinding{CellKind::Item, display_row};
  }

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
    }
    return driver->token_at(display_row);
  }

  BuiltRow build(const RowBinding& binding, RNode host) const {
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

  void bind(std::uint64_t display_row, vesk_spec::CellHandle native, bool pin) const {
    const RowBinding binding = classify(display_row);
    const std::uint64_t token = row_key(display_row);
    const CellKey key = reinterpret_cast<CellKey>(native);
    const RNode node = list;
    const std::optional<CellStep> step = tree::try_with_tree([&](tree::TreeOps& tree) {
      return tree.list_prepare_cell(node, key, native, binding.kind, token);
    });
    if (!step) return;
    if (step->reused()) {
      const bool rebinds =
          binding.kind == CellKind::Item || binding.kind == CellKind::SectionHeader;
      if (rebinds && *step->rebind && **step->rebind) (**step->rebind)(binding.value);
    } else {
      const RNode host = step->host;
      BuiltRow built = build(binding, host);
      const vesk_reactive::Scope content = built.scope;
      const bool stored = tree::try_with_tree([&](tree::TreeOps& tree) {
        tree.list_store_cell(node, key, host, std::move(built), binding.kind, token);
      });
      // Content that no cell records would never be released.
      if (!stored) content.dispose();
    }
    vesk_reactive::flush_sync();
    tree::try_with_tree([&](tree::TreeOps& tree) {
      tree.list_layout_cell(node, key);
      if (pin) tree.list_pin_cell(node, key);
    });
  }
};

CellKey key_of(vesk_spec::CellHandle native) {
  return reinterpret_cast<CellKey>(native);
}

}  // namespace

vesk_spec::ListSource make_source(RNode list, std::shared_ptr<const ListDriver> driver,
                                  std::shared_ptr<SectionMap> sections) {
  auto state = std::make_shared<const SourceState>(
      SourceState{list, std::move(driver), std::move(sections)});
  vesk_spec::ListSource source;
  source.row_count = [state]() -> std::uint64_t {
    return state->sections ? state->sections->len() : state->driver->row_count();
  };
  source.row_key = [state](std::uint64_t row) { return state->row_key(row); };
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
    tree::run_posted_or_defer([node, key] {
      tree::try_with_tree([&](tree::TreeOps& tree) { tree.list_release_cell(node, key); });
    });
  };
  source.layout = [state](vesk_spec::CellHandle cell, double width) {
    const RNode node = state->list;
    tree::try_with_tree(
        [&](tree::TreeOps& tree) { tree.list_layout_cell_width(node, key_of(cell), width); });
  };
  source.height = [state](vesk_spec::CellHandle cell) -> double {
    const RNode node = state->list;
    return tree::try_with_tree(
               [&](tree::TreeOps& tree) { return tree.list_cell_height(node, key_of(cell)); })
        .value_or(0.0);
  };
  if (state->sections) {
    const SupplementConditions conditions = supplement_conditions(*state->driver);
    bool any_supplement = false;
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
