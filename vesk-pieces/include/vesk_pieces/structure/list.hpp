// The list piece: a keyed, possibly long sequence of items shown as the rows of a native list.
// Building it creates one "vesk.list" leaf and hands the native list driver callbacks through
// which the native view counts the rows, reads their tokens and has rows built lazily per cell;
// node handlers carry selection, activation, moves, deletions, swipes and viewport reports back
// to the application, and reactions keep the native list in step with the items, the selection,
// scroll requests and the editing mode. A list is built once.
#pragma once

#include <vesk_pieces/canvas/reactive.hpp>
#include <vesk_pieces/decorators/decorated.hpp>
#include <vesk_pieces/structure/items.hpp>
#include <vesk_pieces/structure/list_parts.hpp>
#include <vesk_pieces/structure/list_rows.hpp>

#include <vesk_core/build.hpp>
#include <vesk_core/list/list_ops.hpp>
#include <vesk_core/list/list_state.hpp>

#include <vesk_geometry/geometry.hpp>
#include <vesk_reactive/binding.hpp>
#include <vesk_reactive/runtime.hpp>
#include <vesk_reactive/trigger.hpp>
#include <vesk_spec/builtin.hpp>
#include <vesk_spec/event.hpp>
#include <vesk_spec/list_props.hpp>

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace vesk_pieces::structure {

using RowHeight = vesk_spec::props::RowHeight;

// A two-way binding of a single selection, in row tokens: `token` names the selected row (read
// tracked by the list), `write` takes a selection the user made in the native list, and
// `key_token` turns a key into its row token.
template <typename K>
struct ListSelection {
  SharedCallback<std::optional<std::uint64_t>()> token;
  SharedCallback<void(std::optional<std::uint64_t>)> write;
  SharedCallback<std::uint64_t(const K&)> key_token;
};

// Sections: consecutive rows whose section tokens are equal form one section; `header` makes
// the header row of a section from the slot of one of its rows.
template <typename T, typename K>
struct ListSections {
  SharedCallback<std::uint64_t(std::size_t)> section_of;
  SharedCallback<AnyPiece(ItemSlot<T, K>)> header;
};

namespace detail {
// An optional value that a move leaves empty, so that a moved-from list counts as built.
template <typename V>
struct TakenOnMove {
  std::optional<V> value;

  explicit TakenOnMove(V taken) : value(std::move(taken)) {}
  TakenOnMove(TakenOnMove&& other) noexcept : value(std::exchange(other.value, std::nullopt)) {}
  TakenOnMove& operator=(TakenOnMove&& other) noexcept {
    value = std::exchange(other.value, std::nullopt);
    return *this;
  }
};
}  // namespace detail

template <typename T, typename K>
class List : public decorators::Decorate<List<T, K>> {
 public:
  using Slot = ItemSlot<T, K>;

  List(Items<T, K> items, SharedCallback<AnyPiece(Slot)> row)
      : items_(std::move(items)), row_(std::move(row)) {}

  // ---- Callbacks towards the application ----

  // Called with the key of the row the native list reports selected (single selection).
  template <typename F>
  requires std::invocable<F&, K> List on_select(F f) && {
    on_select_ = share_callback<void(K)>(std::move(f));
    return std::move(*this);
  }
  // Called with the key of a row the user activated (double click, Return).
  template <typename F>
  requires std::invocable<F&, K> List on_activate(F f) && {
    on_activate_ = share_callback<void(K)>(std::move(f));
    return std::move(*this);
  }
  // Called with the keys of all selected rows after each change of the selection.
  template <typename F>
  requires std::invocable<F&, std::vector<K>> List on_selection(F f) && {
    on_selection_ = share_callback<void(std::vector<K>)>(std::move(f));
    return std::move(*this);
  }

  // ---- Selection and scrolling ----

  // The source rows the native list shows selected, followed reactively.
  template <typename F>
  requires std::convertible_to<std::invoke_result_t<F&>, std::vector<std::size_t>> List
  selected_rows(F f) && {
    selected_rows_ = share_callback<std::vector<std::size_t>()>(std::move(f));
    return std::move(*this);
  }
  List selection(ListSelection<K> selection) && {
    selection_ = std::move(selection);
    return std::move(*this);
  }
  List multi_select() && {
    multi_select_ = true;
    return std::move(*this);
  }
  // Each notification scrolls the list to its end.
  List scroll_to_end(vesk_reactive::Trigger trigger) && {
    scroll_to_end_ = trigger;
    return std::move(*this);
  }
  // A signal (or any binding) of an optional source row: each row written to it is scrolled to
  // (made visible with the least scrolling, animated) and the binding is reset to none.
  template <typename B>
  requires std::constructible_from<vesk_reactive::AnyBinding<std::optional<std::size_t>>, B> List
  scroll_to_row(B target) && {
    auto binding = std::make_shared<const vesk_reactive::AnyBinding<std::optional<std::size_t>>>(
        std::move(target));
    row_command_ = RowCommand{
        share_callback<std::optional<RowTarget>()>([binding]() -> std::optional<RowTarget> {
          const std::optional<std::size_t> row = binding->get();
          if (!row) return std::nullopt;
          return RowTarget{static_cast<std::uint64_t>(*row), 0, true};
        }),
        share_callback<void()>([binding] { binding->set(std::nullopt); })};
    return std::move(*this);
  }
  // While the reader is within `points` of the end, rows added later keep the list at its end.
  List follow_end(double points) && {
    follow_end_ = points;
    return std::move(*this);
  }
  // Written with the source rows the reader sees.
  List visible_rows(vesk_reactive::AnyBinding<RowRange> binding) && {
    visible_rows_.emplace(std::move(binding));
    return std::move(*this);
  }
  // Called once each time the reader comes within `points` of the end.
  template <typename F>
  requires std::invocable<F&> List end_reached(double points, F f) && {
    end_reached_.emplace(points, share_callback<void()>(std::move(f)));
    return std::move(*this);
  }

  // ---- Fixed rows and appearance ----

  template <typename F>
  requires vesk_core::build::Piece<std::invoke_result_t<F&>> List header(F f) && {
    header_ = make_plain(std::move(f));
    return std::move(*this);
  }
  template <typename F>
  requires vesk_core::build::Piece<std::invoke_result_t<F&>> List footer(F f) && {
    footer_ = make_plain(std::move(f));
    return std::move(*this);
  }
  // The row shown while the list has no items.
  template <typename F>
  requires vesk_core::build::Piece<std::invoke_result_t<F&>> List empty(F f) && {
    empty_ = make_plain(std::move(f));
    return std::move(*this);
  }
  // Spacer rows: one before everything when `top` is positive, one after everything when
  // `bottom` is.
  List supplements(vesk_geometry::Insets insets) && {
    supplements_ = insets;
    return std::move(*this);
  }
  List row_height(RowHeight height) && {
    row_height_ = height;
    return std::move(*this);
  }
  List inset() && {
    inset_ = true;
    return std::move(*this);
  }
  List separators(bool shown) && {
    separators_ = shown;
    return std::move(*this);
  }
  template <canvas::IntoReactiveValue<bool> S>
  List editing(S&& flag) && {
    editing_ = canvas::into_reactive<bool>(std::forward<S>(flag));
    return std::move(*this);
  }
  List sections(ListSections<T, K> sections) && {
    sections_ = std::move(sections);
    return std::move(*this);
  }

  // ---- Editing rows ----

  List reorderable(Reorder reorder) && {
    reorder_ = std::move(reorder);
    return std::move(*this);
  }
  List deletable(Delete deletion) && {
    delete_ = std::move(deletion);
    return std::move(*this);
  }
  // The actions offered at a row's leading (trailing) edge, asked for each time they are shown
  // or pressed.
  template <typename F>
  requires std::convertible_to<std::invoke_result_t<F&, std::uint64_t>, std::vector<SwipeAction>>
      List swipe_leading(F f) && {
    swipe_leading_ = share_callback<std::vector<SwipeAction>(std::uint64_t)>(std::move(f));
    return std::move(*this);
  }
  template <typename F>
  requires std::convertible_to<std::invoke_result_t<F&, std::uint64_t>, std::vector<SwipeAction>>
      List swipe_trailing(F f) && {
    swipe_trailing_ = share_callback<std::vector<SwipeAction>(std::uint64_t)>(std::move(f));
    return std::move(*this);
  }

  // Builds the list under the context's parent and answers its node. Stops the program with
  // "List built once" when this value was built before.
  RNode build(BuildCx& cx) &&;

 private:
  template <typename F>
  static SharedCallback<AnyPiece()> make_plain(F f) {
    return share_callback<AnyPiece()>(
        [f = std::move(f)]() mutable { return AnyPiece::from(std::invoke(f)); });
  }

  vesk_spec::props::ListProps props() const;

  static std::optional<K> key_of(const ItemsConn<T, K>& conn, std::uint64_t row) {
    return conn.select_ref(static_cast<std::size_t>(row));
  }

  detail::TakenOnMove<Items<T, K>> items_;
  SharedCallback<AnyPiece(Slot)> row_;
  RowHeight row_height_ = RowHeight::Automatic{};
  SharedCallback<void(K)> on_select_;
  SharedCallback<void(K)> on_activate_;
  SharedCallback<void(std::vector<K>)> on_selection_;
  SharedCallback<std::vector<std::size_t>()> selected_rows_;
  std::optional<ListSelection<K>> selection_;
  bool multi_select_ = false;
  std::optional<vesk_reactive::Trigger> scroll_to_end_;
  std::optional<RowCommand> row_command_;
  std::optional<double> follow_end_;
  std::optional<vesk_reactive::AnyBinding<RowRange>> visible_rows_;
  std::optional<std::pair<double, SharedCallback<void()>>> end_reached_;
  SharedCallback<AnyPiece()> header_;
  SharedCallback<AnyPiece()> footer_;
  SharedCallback<AnyPiece()> empty_;
  vesk_geometry::Insets supplements_{};
  std::optional<Reorder> reorder_;
  std::optional<Delete> delete_;
  SwipeProvider swipe_leading_;
  SwipeProvider swipe_trailing_;
  canvas::Reactive<bool> editing_ = false;
  std::optional<ListSections<T, K>> sections_;
  bool inset_ = false;
  std::optional<bool> separators_;
};

template <typename T, typename K>
vesk_spec::props::ListProps List<T, K>::props() const {
  vesk_spec::props::ListProps props;
  props.row_height = row_height_;
  if (delete_ && delete_->label_text()) props.delete_title = delete_->label_text()->initial();
  props.double_click = static_cast<bool>(on_activate_);
  props.selectable = on_activate_ || on_select_ || on_selection_ || selection_.has_value();
  props.multiple = multi_select_;
  props.reorderable = reorder_.has_value();
  props.deletable = delete_.has_value() && !sections_.has_value();
  props.swipeable = swipe_leading_ || swipe_trailing_;
  props.editing = editing_.get_untracked();
  props.sticky_headers = sections_.has_value();
  props.inset = inset_;
  props.grid = separators_.value_or(false) ? 1 : 0;
  return props;
}

template <typename T, typename K>
RNode List<T, K>::build(BuildCx& cx) && {
  namespace list = vesk_core::list;
  using vesk_spec::Event;

  const RNode node = cx.leaf(vesk_spec::kind::kList, props(), {});
  if (!items_.value) detail::fail_built_once();
  const std::shared_ptr<ItemsConn<T, K>> conn = connect(std::move(*items_.value));
  items_.value.reset();

  auto cells = std::make_shared<detail::ListCells>(node);
  auto rows = std::make_shared<const detail::RowAccess>(detail::RowAccess{
      [conn] { return conn->len(); }, [conn](std::size_t i) { return conn->token_at(i); },
      [conn](std::uint64_t token) { return conn->position_of(token); },
      [conn] { return conn->tokens(); }, [conn](std::size_t i) { return conn->remove_at(i); },
      [conn](std::size_t from, std::size_t to) { return conn->move_row(from, to); }});

  SharedCallback<std::uint64_t(std::size_t)> section_of;
  if (sections_) section_of = sections_->section_of;
  std::function<detail::TokenPair(bool)> tokens = [conn, cells, section_of](bool incremental) {
    detail::TokenPair pair;
    if (incremental && !section_of) {
      pair.edits = conn->refresh_edits();
      if (pair.edits) return pair;
    }
    pair.rows = conn->refresh();
    if (section_of) {
      const std::size_t count = pair.rows.size();
      pair.sections.reserve(count);
      for (std::size_t i = 0; i < count; ++i) pair.sections.push_back((*section_of)(i));
      cells->section_tokens = pair.sections;
    } else {
      pair.sections = cells->section_tokens;
    }
    return pair;
  };

  // Node handlers, in the order they hear an event.
  if (on_activate_) {
    cx.on(node, [conn, on_activate = on_activate_](const Event& event) {
      const auto* activated = std::get_if<Event::RowActivated>(&event);
      if (activated == nullptr) return;
      if (std::optional<K> key = key_of(*conn, activated->row)) (*on_activate)(std::move(*key));
    });
  }
  if (on_select_ || on_selection_) {
    cx.on(node, [conn, on_select = on_select_, on_selection = on_selection_](const Event& event) {
      if (const auto* selected = std::get_if<Event::Selected>(&event)) {
        if (on_select) {
          if (std::optional<K> key = key_of(*conn, selected->row)) (*on_select)(std::move(*key));
        }
        if (on_selection) {
          std::vector<K> keys;
          if (std::optional<K> key = key_of(*conn, selected->row)) keys.push_back(std::move(*key));
          (*on_selection)(std::move(keys));
        }
      } else if (const auto* changed = std::get_if<Event::SelectionChanged>(&event)) {
        if (!on_selection) return;
        std::vector<K> keys;
        keys.reserve(changed->rows.size());
        for (const std::uint64_t row : changed->rows) {
          if (std::optional<K> key = key_of(*conn, row)) keys.push_back(std::move(*key));
        }
        (*on_selection)(std::move(keys));
      }
    });
  }
  detail::PushSelection push_selection;
  if (selection_) {
    push_selection = detail::make_push_selection(selection_->token, rows, cells);
    cx.on(node, [conn, key_token = selection_->key_token, write = selection_->write,
                 cells](const Event& event) {
      std::optional<std::uint64_t> row;
      if (const auto* selected = std::get_if<Event::Selected>(&event)) {
        row = selected->row;
      } else if (const auto* changed = std::get_if<Event::SelectionChanged>(&event)) {
        if (!changed->rows.empty()) row = changed->rows.front();
      } else {
        return;
      }
      std::optional<std::uint64_t> token;
      if (row) {
        if (std::optional<K> key = key_of(*conn, *row)) token = (*key_token)(*key);
      }
      cells->reported.emplace(token);
      (*write)(token);
    });
  }
  if (reorder_) detail::on_moved(cx, node, reorder_->move_callback());
  if (delete_) detail::on_deleted(cx, node, delete_->delete_callback());
  if (swipe_leading_ || swipe_trailing_) {
    detail::on_swiped(cx, node, swipe_leading_, swipe_trailing_);
  }
  const bool reports_viewport = visible_rows_ || follow_end_ || end_reached_;
  if (reports_viewport) {
    detail::on_viewport(
        cx, cells, rows,
        detail::ViewportSettings{follow_end_, std::move(visible_rows_), std::move(end_reached_)});
    visible_rows_.reset();
    end_reached_.reset();
  }

  // The driver the native list asks.
  list::ListDriver driver;
  if (const auto* fixed = std::get_if<RowHeight::Fixed>(&row_height_)) {
    driver.fixed_row_height = fixed->points;
  }
  driver.count = [conn] { return static_cast<std::uint64_t>(conn->len()); };
  driver.key_at = [conn](std::uint64_t row) {
    return conn->token_at(static_cast<std::size_t>(row));
  };
  driver.keys = [conn] { return conn->tokens(); };
  driver.build_row = slot_builder<T, K>(conn, row_);
  if (reorder_) driver.reorder = detail::reorder_driver(*reorder_, rows, cells);
  if (delete_) driver.delete_rows = detail::delete_driver(*delete_, rows, cells);
  if (swipe_leading_ || swipe_trailing_) {
    driver.swipe = detail::swipe_driver(swipe_leading_, swipe_trailing_, rows, node);
  }
  if (sections_) {
    driver.sections =
        list::ListSectionsDriver{[cells](std::uint64_t row) {
                                   return row < cells->section_tokens.size()
                                              ? cells->section_tokens[static_cast<std::size_t>(row)]
                                              : 0;
                                 },
                                 slot_builder<T, K>(conn, sections_->header)};
  }
  driver.supplements.insets = supplements_;
  if (header_) driver.supplements.header = slot_builder_plain(std::move(header_));
  if (footer_) driver.supplements.footer = slot_builder_plain(std::move(footer_));
  const bool has_empty_row = static_cast<bool>(empty_);
  if (empty_) driver.supplements.empty = slot_builder_plain(std::move(empty_));
  driver.report_viewport = reports_viewport;
  driver.reader_scroll = follow_end_.has_value();
  list::install_list(node, std::move(driver));

  detail::TokenPair seed = vesk_reactive::untrack([&] { return tokens(false); });
  list::list_reload(node);

  // Reactions.
  detail::watch_rows(std::move(tokens), std::move(seed),
                     detail::RowsWatchSettings{sections_.has_value(), has_empty_row, follow_end_},
                     cells, push_selection);
  if (scroll_to_end_) detail::watch_scroll_to_end(*scroll_to_end_, follow_end_.has_value(), cells);
  if (row_command_) detail::watch_row_command(std::move(*row_command_), node);
  if (editing_.is_computed()) detail::watch_editing(std::move(editing_), node);
  if (selection_) detail::bind_selection(selection_->token, push_selection, cells);
  if (selected_rows_) detail::bind_selected_rows(std::move(selected_rows_), node);
  return node;
}

// A list of the items with rows made by `row` from each row's slot.
template <typename T, typename K, typename F>
requires vesk_core::build::Piece<std::invoke_result_t<F&, ItemSlot<T, K>>> List<T, K> list(
    Items<T, K> items, F row) {
  return List<T, K>(
      std::move(items),
      share_callback<AnyPiece(ItemSlot<T, K>)>([row = std::move(row)](ItemSlot<T, K> slot) mutable {
        return AnyPiece::from(std::invoke(row, std::move(slot)));
      }));
}

// The setters that also reach a list after modifiers have wrapped it.
template <typename B>
concept ListBuilder = requires(B builder) {
  { std::move(builder).multi_select() } -> std::same_as<B>;
};

}  // namespace vesk_pieces::structure
