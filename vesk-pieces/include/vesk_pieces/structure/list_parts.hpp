// The settings a list is configured with (moves, deletion, swipe actions, scroll requests) and
// the parts of its build that do not depend on the item type: the cells its handlers and
// reactions share, the reactions that keep the native list in step, the viewport, delete, move
// and swipe handling.
#pragma once

#include <vesk_pieces/canvas/reactive.hpp>
#include <vesk_pieces/sources/text_source.hpp>
#include <vesk_pieces/structure/list_rows.hpp>

#include <vesk_core/build.hpp>
#include <vesk_core/list/list_state.hpp>

#include <vesk_reactive/binding.hpp>
#include <vesk_reactive/trigger.hpp>
#include <vesk_spec/ink.hpp>
#include <vesk_spec/list_viewport.hpp>
#include <vesk_spec/symbol.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace vesk_pieces::structure {

using vesk_core::build::AnyPiece;
using vesk_core::build::BuildCx;
using vesk_core::build::RNode;

// A scroll request: a source row, how to align it (0 makes it visible with the least
// scrolling; 1 top, 2 centre, 3 bottom) and whether to animate.
struct RowTarget {
  std::uint64_t row = 0;
  std::uint8_t alignment = 0;
  bool animated = false;
  bool operator==(const RowTarget&) const = default;
};

// Where scroll requests come from: `target` is read tracked, `clear` resets a request once it
// has been carried out.
struct RowCommand {
  SharedCallback<std::optional<RowTarget>()> target;
  SharedCallback<void()> clear;
};

// Source rows [start, end) a reader sees.
struct RowRange {
  std::size_t start = 0;
  std::size_t end = 0;
  bool operator==(const RowRange&) const = default;
};

// What a reorder guard answers for a proposed move.
struct ReorderVerdict {
  enum class Kind : std::uint8_t { Allow, Deny, AllowAt };
  Kind kind = Kind::Allow;
  std::uint64_t row = 0;  // for AllowAt: where the row goes instead

  static ReorderVerdict allow() { return {}; }
  static ReorderVerdict deny() { return {Kind::Deny, 0}; }
  static ReorderVerdict allow_at(std::uint64_t row) { return {Kind::AllowAt, row}; }
  bool operator==(const ReorderVerdict&) const = default;
};

// The user may move rows: `on_move` (from, to) hears of each move the native list made, the
// guard (absent: every move) answers where a proposed move may land, and moves are offered only
// while `enabled` reads true.
class Reorder {
 public:
  using Guard = SharedCallback<ReorderVerdict(std::uint64_t, std::uint64_t)>;

  template <typename F>
  requires std::invocable<F&, std::uint64_t, std::uint64_t>
  explicit Reorder(F on_move)
      : on_move_(share_callback<void(std::uint64_t, std::uint64_t)>(std::move(on_move))) {}

  // Replaces the guard.
  template <typename F>
  requires std::convertible_to<std::invoke_result_t<F&, std::uint64_t, std::uint64_t>,
                               ReorderVerdict>
      Reorder guard(F guard) && {
    guard_ = share_callback<ReorderVerdict(std::uint64_t, std::uint64_t)>(std::move(guard));
    return std::move(*this);
  }
  template <canvas::IntoReactiveValue<bool> S>
  Reorder enabled(S&& flag) && {
    enabled_ = canvas::into_reactive<bool>(std::forward<S>(flag));
    return std::move(*this);
  }

  const SharedCallback<void(std::uint64_t, std::uint64_t)>& move_callback() const {
    return on_move_;
  }
  const Guard& guard_callback() const { return guard_; }
  const canvas::Reactive<bool>& enabled_flag() const { return enabled_; }

 private:
  SharedCallback<void(std::uint64_t, std::uint64_t)> on_move_;
  Guard guard_;
  canvas::Reactive<bool> enabled_ = true;
};

// The user may delete rows: `on_delete` hears of each row the native list deleted, the guard
// (absent: every row) says whether a row may go, the label titles the native delete action
// (its text when the list is built), and deletion is offered only while `enabled` reads true.
class Delete {
 public:
  template <typename F>
  requires std::invocable<F&, std::uint64_t>
  explicit Delete(F on_delete)
      : on_delete_(share_callback<void(std::uint64_t)>(std::move(on_delete))) {}

  template <typename F>
  requires std::convertible_to < std::invoke_result_t<F&, std::uint64_t>,
  bool > Delete guard(F guard) && {
    guard_ = share_callback<bool(std::uint64_t)>(std::move(guard));
    return std::move(*this);
  }
  template <sources::IntoTextValue S>
  Delete label(S&& text) && {
    label_ = sources::into_text(std::forward<S>(text));
    return std::move(*this);
  }
  template <canvas::IntoReactiveValue<bool> S>
  Delete enabled(S&& flag) && {
    enabled_ = canvas::into_reactive<bool>(std::forward<S>(flag));
    return std::move(*this);
  }

  const SharedCallback<void(std::uint64_t)>& delete_callback() const { return on_delete_; }
  const SharedCallback<bool(std::uint64_t)>& guard_callback() const { return guard_; }
  const std::optional<sources::TextSource>& label_text() const { return label_; }
  const canvas::Reactive<bool>& enabled_flag() const { return enabled_; }

 private:
  SharedCallback<void(std::uint64_t)> on_delete_;
  SharedCallback<bool(std::uint64_t)> guard_;
  std::optional<sources::TextSource> label_;
  canvas::Reactive<bool> enabled_ = true;
};

// One action at a row's edge. Style 0 is regular, 1 destructive.
struct SwipeAction {
  sources::TextSource title;
  std::optional<vesk_spec::ink::Ink> tint;
  std::uint8_t style = 0;
  std::optional<vesk_spec::Symbol> symbol;
  SharedCallback<void()> handler;
};

// An action with the title and a handler that does nothing.
template <sources::IntoTextValue S>
SwipeAction swipe_action(S&& title) {
  return SwipeAction{sources::into_text(std::forward<S>(title)), std::nullopt, 0, std::nullopt,
                     share_callback<void()>([] {})};
}

// The actions offered at one edge of a source row.
using SwipeProvider = SharedCallback<std::vector<SwipeAction>(std::uint64_t)>;

namespace detail {

[[noreturn]] void fail_built_once();

// What the type-independent parts read and edit of a list's rows.
struct RowAccess {
  std::function<std::size_t()> count;
  std::function<std::uint64_t(std::size_t)> token_at;  // 0 past the end
  std::function<std::optional<std::size_t>(std::uint64_t)> position_of;
  std::function<std::vector<std::uint64_t>()> tokens;
  std::function<bool(std::size_t)> remove_at;
  std::function<bool(std::size_t, std::size_t)> move_row;
};

// The row tokens of one version of a list and, with sections, the section token of every row;
// or, read incrementally, only the edits that made it from the version before (`rows` and
// `sections` then empty).
struct TokenPair {
  std::vector<std::uint64_t> rows;
  std::vector<std::uint64_t> sections;
  std::optional<std::vector<TokenEdit>> edits;
  bool operator==(const TokenPair&) const = default;
};

// The state a built list's handlers and reactions share. Main thread only.
struct ListCells {
  explicit ListCells(RNode node) : node(node) {}

  RNode node;
  std::vector<std::uint64_t> section_tokens;
  // The row tokens a native delete or move left the native list showing.
  std::optional<std::vector<std::uint64_t>> expected;
  // What the native list last reported as selected: nothing yet, no row, or a row token.
  std::optional<std::optional<std::uint64_t>> reported;
  bool reveal = false;
  std::optional<double> last_end_distance;
  bool end_pending = false;
  bool near_end_rearm = true;
};

using PushSelection = SharedCallback<void()>;

struct RowsWatchSettings {
  bool sectioned = false;
  bool has_empty_row = false;
  std::optional<double> follow_end;
};

// Shows the selection `token` names in the native list (posted), revealing it when the reveal
// flag was set.
PushSelection make_push_selection(SharedCallback<std::optional<std::uint64_t>()> token,
                                  std::shared_ptr<const RowAccess> rows,
                                  std::shared_ptr<ListCells> cells);

// The reactions of a built list, each owned by the current scope. `tokens(true)` may answer the
// edits since its previous call instead of every token; `tokens(false)` answers every token.
void watch_rows(std::function<TokenPair(bool)> tokens, TokenPair seed, RowsWatchSettings settings,
                std::shared_ptr<ListCells> cells, PushSelection after_sync);
void watch_scroll_to_end(vesk_reactive::Trigger trigger, bool follows_end,
                         std::shared_ptr<ListCells> cells);
void watch_row_command(RowCommand command, RNode node);
void watch_editing(canvas::Reactive<bool> editing, RNode node);
void bind_selection(SharedCallback<std::optional<std::uint64_t>()> token, PushSelection push,
                    std::shared_ptr<ListCells> cells);
void bind_selected_rows(SharedCallback<std::vector<std::size_t>()> rows, RNode node);

// The viewport handler, registered on the list node.
struct ViewportSettings {
  std::optional<double> follow_end;
  std::optional<vesk_reactive::AnyBinding<RowRange>> visible_rows;
  std::optional<std::pair<double, SharedCallback<void()>>> end_reached;
};
void on_viewport(BuildCx& cx, std::shared_ptr<ListCells> cells,
                 std::shared_ptr<const RowAccess> rows, ViewportSettings settings);

// Deletion and moves: the driver's callbacks and the handlers that tell the application.
vesk_core::list::ListDeleteDriver delete_driver(const Delete& deletion,
                                                std::shared_ptr<const RowAccess> rows,
                                                std::shared_ptr<ListCells> cells);
void on_deleted(BuildCx& cx, RNode node, SharedCallback<void(std::uint64_t)> on_delete);
vesk_core::list::ListReorderDriver reorder_driver(const Reorder& reorder,
                                                  std::shared_ptr<const RowAccess> rows,
                                                  std::shared_ptr<ListCells> cells);
void on_moved(BuildCx& cx, RNode node, SharedCallback<void(std::uint64_t, std::uint64_t)> on_move);

// Swipe actions: the driver's offer and press, and the handler that runs a pressed action.
vesk_core::list::ListSwipeDriver swipe_driver(SwipeProvider leading, SwipeProvider trailing,
                                              std::shared_ptr<const RowAccess> rows, RNode node);
void on_swiped(BuildCx& cx, RNode node, SwipeProvider leading, SwipeProvider trailing);

}  // namespace detail

}  // namespace vesk_pieces::structure
