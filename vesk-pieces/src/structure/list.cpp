// The parts of a list's build that do not depend on its item type.
#include <vesk_pieces/structure/list_parts.hpp>
#include <vesk_pieces/structure/list_rows.hpp>

#include <vesk_core/list/list_ops.hpp>
#include <vesk_core/list/sync.hpp>
#include <vesk_core/tree/events.hpp>

#include <vesk_log/fatal.hpp>
#include <vesk_reactive/effect.hpp>
#include <vesk_reactive/posting.hpp>
#include <vesk_reactive/runtime.hpp>
#include <vesk_spec/event.hpp>

#include <algorithm>
#include <cstring>
#include <utility>

namespace vesk_pieces::structure {

namespace list = vesk_core::list;
using vesk_spec::Event;

namespace detail {

// Rows built for a fixed item have nothing to rebind, so they share this one callback that does
// nothing, made on the first call.
const list::Rebind& ignoring_rebind() {
  static const list::Rebind kIgnoring =
      std::make_shared<const std::function<void(std::uint64_t)>>([](std::uint64_t) {});
  return kIgnoring;
}

list::BuiltRow build_plain_row(AnyPiece piece, RNode cell) {
  // The row gets a scope of its own, handed out in the BuiltRow, so that its reactions can be
  // ended without touching other rows.
  const vesk_reactive::Scope scope = vesk_reactive::Scope::child();
  try {
    scope.enter([&] {
      BuildCx cx{cell};
      return std::move(piece).build(cx);
    });
  } catch (...) {
    // No BuiltRow leaves on this path, so nobody else could end the reactions of the half-built
    // row.
    scope.dispose();
    throw;
  }
  return list::BuiltRow{scope, ignoring_rebind()};
}

void fail_built_once() {
  vesk::fatal("List built once");
}

namespace {

// Equal length, then the tokens' memory compared as a whole.
bool same_tokens(const std::vector<std::uint64_t>& a, const std::vector<std::uint64_t>& b) {
  // The empty case is settled first, since data() of an empty vector may be null and memcmp must
  // not be given null even for zero bytes.
  return a.size() == b.size() &&
         (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(std::uint64_t)) == 0);
}

list::ListTokens as_list_tokens(const TokenPair& pair, bool sectioned) {
  list::ListTokens tokens{pair.rows, std::nullopt};
  // The sections are a view into the pair, which has to outlive the result. An unsectioned list
  // passes no sections at all rather than an empty span.
  if (sectioned) tokens.sections = std::span<const std::uint64_t>(pair.sections);
  return tokens;
}

list::SourceEdit::Kind source_kind(EditKind kind) {
  switch (kind) {
    case EditKind::Insert: return list::SourceEdit::Kind::Insert;
    case EditKind::Remove: return list::SourceEdit::Kind::Remove;
    case EditKind::Move: return list::SourceEdit::Kind::Move;
    case EditKind::Replace: break;
  }
  return list::SourceEdit::Kind::Replace;
}

// The rows watch: follows the token function and brings the native list along. While the list
// has no sections, rows and no native edit pending, it asks for the edits since its last run
// and hands them on as they are, so that an edit of one row costs the same however long the
// list is.
class RowsWatch {
 public:
  RowsWatch(std::function<TokenPair(bool)> tokens, TokenPair seed, RowsWatchSettings settings,
            std::shared_ptr<ListCells> cells, PushSelection after_sync)
      : tokens_(std::move(tokens)),
        last_(std::move(seed)),
        settings_(settings),
        cells_(std::move(cells)),
        after_sync_(std::move(after_sync)) {}

  void operator()() {
    // Edits are enough only when last_ is a known base. A pending native edit needs the full
    // tokens to compare with expected, and empty rows may mean that resync dropped the base.
    const bool incremental = !settings_.sectioned && !cells_->expected && !last_.rows.empty();
    // Called outside untrack, because what the token function reads is what makes this reaction
    // run again. Whether edits or full tokens came back is told by next.edits, not by what was
    // asked.
    TokenPair next = tokens_(incremental);
    if (first_) {
      first_ = false;
      // The first run subscribes and brings last_ up to date without syncing the native list; just
      // edits that do not fit the seed cause a reload.
      if (!next.edits) {
        last_ = std::move(next);
      } else if (!take(*next.edits, nullptr)) {
        vesk_reactive::untrack([&] { resync(); });
      }
      return;
    }
    // Untracked, so that what the sync or the selection push reads does not become a dependency of
    // this watch.
    vesk_reactive::untrack([&] {
      if (next.edits) {
        apply_edits(*next.edits);
      } else {
        apply(std::move(next));
      }
    });
  }

 private:
  // Applies the edits to the last tokens, adding them to `script` when given; false (with the
  // last tokens then unknown) when an edit does not fit them.
  bool take(const std::vector<TokenEdit>& edits, std::vector<list::SourceEdit>* script) {
    std::vector<std::uint64_t>& rows = last_.rows;
    for (const TokenEdit& edit : edits) {
      // Counted anew for each edit, as an index refers to the rows left by the edits before it.
      // With A B C, inserting X at 1 and then removing at 2 takes out B.
      const std::size_t count = rows.size();
      const auto at = static_cast<std::ptrdiff_t>(edit.at);
      switch (edit.kind) {
        case EditKind::Insert:
          if (edit.at > count) return false;
          rows.insert(rows.begin() + at, edit.token);
          break;
        case EditKind::Remove:
          if (edit.at >= count) return false;
          rows.erase(rows.begin() + at);
          break;
        case EditKind::Move:
          if (edit.at >= count || edit.to >= count) return false;
          if (edit.at < edit.to) {
            // The target is the row's index after the move. Moving 1 to 3 in A B C D rotates the
            // places 1 to 3 left by one and gives A C D B.
            std::rotate(rows.begin() + at, rows.begin() + at + 1,
                        rows.begin() + static_cast<std::ptrdiff_t>(edit.to) + 1);
          } else if (edit.to < edit.at) {
            // The other way round, 3 to 1 turns A B C D into A D B C.
            std::rotate(rows.begin() + static_cast<std::ptrdiff_t>(edit.to), rows.begin() + at,
                        rows.begin() + at + 1);
          }
          // The moved row takes the token of the edit, which may be a new one. When both indexes
          // are equal nothing was rotated and this is a plain replacement.
          rows[edit.to] = edit.token;
          break;
        case EditKind::Replace:
          if (edit.at >= count) return false;
          rows[edit.at] = edit.token;
          break;
      }
      // An edit enters the script after its bounds check. When a later one fails, the script is
      // incomplete and apply_edits drops it.
      if (script != nullptr) script->push_back(list::SourceEdit{source_kind(edit.kind), edit.at, edit.to});
    }
    return true;
  }

  // The last tokens are no longer known: the native list reloads, and the next run reads every
  // token (an empty list is never read incrementally).
  void resync() {
    last_.rows.clear();
    list::list_reload(cells_->node);
    if (after_sync_) (*after_sync_)();
  }

  void apply_edits(const std::vector<TokenEdit>& edits) {
    ListCells& cells = *cells_;
    const std::size_t before = last_.rows.size();
    std::vector<list::SourceEdit> script;
    script.reserve(edits.size());
    if (!take(edits, &script)) {
      resync();
      return;
    }
    const std::size_t after = last_.rows.size();
    // A changed row count lets end_reached fire once more even if the viewport never left the end
    // zone.
    if (before != after) cells.near_end_rearm = true;
    // Settled before the sync, while the distance still describes the old content. With follow_end
    // at 40, a last distance of 12 follows and 300 does not, unless a scroll to the end is still
    // pending; no distance yet counts as being at the end.
    const bool follow = settings_.follow_end && (cells.end_pending || !cells.last_end_distance ||
                                                 *cells.last_end_distance <= *settings_.follow_end);
    const list::SyncResult result = list::list_sync_edits(cells.node, script, before, after);
    if (follow) {
      // Until a viewport event arrives within follow_end, this keeps further updates following and
      // stops larger distances from being recorded.
      cells_->end_pending = true;
      list::list_scroll_to_end(cells_->node, result != list::SyncResult::Nothing);
    }
    // Rows that only got new items keep their places, and so does the selection.
    const bool moved = std::any_of(edits.begin(), edits.end(), [](const TokenEdit& edit) {
      return edit.kind != EditKind::Replace;
    });
    if (after_sync_ && (moved || result == list::SyncResult::Reloaded)) (*after_sync_)();
  }

  void apply(TokenPair next) {
    ListCells& cells = *cells_;
    // Taken out at once, so a native edit is compared with one update and then forgotten.
    const std::optional<std::vector<std::uint64_t>> expected = std::exchange(cells.expected, {});
    // A match means the native list already made this change itself. Deleting the last row of a
    // list with an empty row does not count as one, so the reload below can bring that row in.
    const bool matches = expected && same_tokens(*expected, next.rows) &&
                         (!next.rows.empty() || !settings_.has_empty_row);
    TokenPair old = std::exchange(last_, std::move(next));
    const TokenPair& now = last_;
    if (old.rows.size() != now.rows.size()) cells.near_end_rearm = true;
    const bool follow = settings_.follow_end && (cells.end_pending || !cells.last_end_distance ||
                                                 *cells.last_end_distance <= *settings_.follow_end);

    // Apart from the empty-row case, the source did not end up with what the native edit led to,
    // so the old tokens do not describe the native rows and cannot serve as the base of a sync.
    if (expected && !matches) {
      list::list_reload(cells.node);
      if (after_sync_) (*after_sync_)();
      return;
    }
    if (matches) return;
    const list::SyncResult result =
        list::list_sync(cells.node, as_list_tokens(old, settings_.sectioned),
                        as_list_tokens(now, settings_.sectioned));
    if (follow) {
      cells_->end_pending = true;
      list::list_scroll_to_end(cells_->node, result != list::SyncResult::Nothing);
    }
    if (after_sync_) (*after_sync_)();
  }

  std::function<TokenPair(bool)> tokens_;
  TokenPair last_;
  RowsWatchSettings settings_;
  std::shared_ptr<ListCells> cells_;
  PushSelection after_sync_;
  bool first_ = true;
};

}  // namespace

PushSelection make_push_selection(SharedCallback<std::optional<std::uint64_t>()> token,
                                  std::shared_ptr<const RowAccess> rows,
                                  std::shared_ptr<ListCells> cells) {
  return share_callback<void()>(
      [token = std::move(token), rows = std::move(rows), cells = std::move(cells)] {
        // Untracked, so a reaction that pushes does not come to depend on the selection.
        const std::optional<std::uint64_t> selected =
            vesk_reactive::untrack([&] { return (*token)(); });
        std::optional<std::size_t> position;
        if (selected) position = rows->position_of(*selected);
        bool reveal = false;
        // The reveal request is used up only when the row is there. If the token has no row yet,
        // it waits for a later push, such as the one after the rows sync.
        if (position) reveal = std::exchange(cells->reveal, false);
        vesk_reactive::on_main([node = cells->node, position, reveal] {
          list::list_set_selected(
              node, position ? std::vector<std::size_t>{*position} : std::vector<std::size_t>{});
          if (position && reveal) list::list_scroll_to_row(node, *position, 0, true);
        });
      });
}

void watch_rows(std::function<TokenPair(bool)> tokens, TokenPair seed, RowsWatchSettings settings,
                std::shared_ptr<ListCells> cells, PushSelection after_sync) {
  vesk_reactive::create_reaction(RowsWatch(std::move(tokens), std::move(seed), settings,
                                           std::move(cells), std::move(after_sync)),
                                 vesk_reactive::kEffectPriority);
}

void watch_scroll_to_end(vesk_reactive::Trigger trigger, bool follows_end,
                         std::shared_ptr<ListCells> cells) {
  vesk_reactive::watch(
      [trigger] {
        trigger.track();
        return 0;
      },
      [follows_end, cells = std::move(cells)](const int&, const int&) {
        // Set before the scroll, so rows that arrive on the way are still followed.
        if (follows_end) cells->end_pending = true;
        list::list_scroll_to_end(cells->node, true);
      });
}

void watch_row_command(RowCommand command, RNode node) {
  vesk_reactive::watch([target = command.target] { return (*target)(); },
                       [clear = command.clear, node](const std::optional<RowTarget>& target,
                                                     const std::optional<RowTarget>&) {
                         if (!target) return;
                         vesk_reactive::on_main([node, target = *target] {
                           list::list_scroll_to_row(node, static_cast<std::size_t>(target.row),
                                                    target.alignment, target.animated);
                         });
                         (*clear)();
                       });
}

void watch_editing(canvas::Reactive<bool> editing, RNode node) {
  vesk_reactive::watch(
      [editing = std::move(editing)] { return editing.get(); },
      [node](const bool& value, const bool&) { list::list_set_editing(node, value); });
}

void bind_selection(SharedCallback<std::optional<std::uint64_t>()> token, PushSelection push,
                    std::shared_ptr<ListCells> cells) {
  // The outer optional of last tells the first run from a run with no selection, so an initially
  // empty selection is pushed too.
  vesk_reactive::create_reaction(
      [token = std::move(token), push = std::move(push), cells = std::move(cells),
       last = std::optional<std::optional<std::uint64_t>>(), suppress = true]() mutable {
        const std::optional<std::uint64_t> value = (*token)();
        if (last && *last == value) return;
        vesk_reactive::untrack([&] {
          const bool suppressed = std::exchange(suppress, false);
          // Emptied whether it matches or not, so a stale report cannot hold back a later reveal.
          // A value equal to it, like the first value of all, is selected without scrolling there.
          const std::optional<std::optional<std::uint64_t>> reported =
              std::exchange(cells->reported, {});
          if (suppressed || (reported && *reported == value)) {
            cells->reveal = false;
          } else {
            // Just a request: the push uses it once the row has a position, and a cleared
            // selection asks for none.
            cells->reveal = value.has_value();
          }
          (*push)();
        });
        last.emplace(value);
      },
      vesk_reactive::kEffectPriority);
}

void bind_selected_rows(SharedCallback<std::vector<std::size_t>()> rows, RNode node) {
  vesk_reactive::create_reaction(
      [rows = std::move(rows), node, last = std::optional<std::vector<std::size_t>>()]() mutable {
        std::vector<std::size_t> value = (*rows)();
        if (last && *last == value) return;
        vesk_reactive::on_main([node, shown = value] { list::list_set_selected(node, shown); });
        last.emplace(std::move(value));
      },
      vesk_reactive::kEffectPriority);
}

void on_viewport(BuildCx& cx, std::shared_ptr<ListCells> cells,
                 std::shared_ptr<const RowAccess> rows, ViewportSettings settings) {
  const RNode node = cells->node;
  cx.on(node, [cells = std::move(cells), rows = std::move(rows),
               settings = std::move(settings)](const Event& event) {
    ListCells& state = *cells;
    if (std::holds_alternative<Event::ListReset>(event)) {
      state.end_pending = false;
      // Infinity, not an empty optional: an empty one counts as being at the end, while this keeps
      // row updates from following until a new distance is reported.
      state.last_end_distance = std::numeric_limits<double>::infinity();
      return;
    }
    const auto* viewport = std::get_if<Event::ListViewport>(&event);
    if (viewport == nullptr) return;
    if (settings.visible_rows) {
      settings.visible_rows->set_if_changed(RowRange{static_cast<std::size_t>(viewport->first),
                                                     static_cast<std::size_t>(viewport->end)});
    }
    if (!viewport->to_end) return;
    const double distance = *viewport->to_end;
    if (settings.follow_end && distance <= *settings.follow_end) {
      // Arriving within the zone ends the pending scroll. Larger distances seen on the way there
      // are not recorded below, or they would read as the list having been scrolled off its end.
      state.end_pending = false;
      state.last_end_distance = distance;
    } else if (!state.end_pending) {
      state.last_end_distance = distance;
    }
    if (!settings.end_reached) return;
    // Fires once per approach: with a limit of 100, the distances 250, 80, 60, 180 and 90 rearm,
    // fire, stay quiet, rearm and fire.
    if (distance > settings.end_reached->first) {
      state.near_end_rearm = true;
      return;
    }
    if (rows->count() == 0 || !state.near_end_rearm) return;
    // Disarmed before the callback, so rows it adds can arm it again without that being
    // overwritten.
    state.near_end_rearm = false;
    (*settings.end_reached->second)();
  });
}

list::ListDeleteDriver delete_driver(const Delete& deletion, std::shared_ptr<const RowAccess> rows,
                                     std::shared_ptr<ListCells> cells) {
  list::ListDeleteDriver driver;
  driver.guard = [enabled = deletion.enabled_flag(),
                  guard = deletion.guard_callback()](std::uint64_t row) {
    if (!enabled.get_untracked()) return false;
    return !guard || (*guard)(row);
  };
  driver.perform = [rows = std::move(rows), cells = std::move(cells)](std::uint64_t row) {
    if (row >= rows->count()) return;
    const auto at = static_cast<std::size_t>(row);
    rows->remove_at(at);
    // Section tokens run parallel to the rows, so they lose the same place; a shorter or empty
    // list is left as it is.
    if (at < cells->section_tokens.size()) {
      cells->section_tokens.erase(cells->section_tokens.begin() + static_cast<std::ptrdiff_t>(at));
    }
    // Read after the removal: RowsWatch compares its next tokens with these and leaves the native
    // list alone when they are equal.
    cells->expected = rows->tokens();
    // Queued rather than called, so on_delete runs from the event and not inside the native edit.
    // The row is its index before the removal.
    vesk_core::tree::enqueue_event(vesk_core::tree::to_node_id(cells->node),
                                   Event::RowDeleted{row});
  };
  return driver;
}

void on_deleted(BuildCx& cx, RNode node, SharedCallback<void(std::uint64_t)> on_delete) {
  cx.on(node, [on_delete = std::move(on_delete)](const Event& event) {
    if (const auto* deleted = std::get_if<Event::RowDeleted>(&event)) (*on_delete)(deleted->row);
  });
}

list::ListReorderDriver reorder_driver(const Reorder& reorder,
                                       std::shared_ptr<const RowAccess> rows,
                                       std::shared_ptr<ListCells> cells) {
  list::ListReorderDriver driver;
  driver.target = [enabled = reorder.enabled_flag(), guard = reorder.guard_callback()](
                      std::uint64_t from, std::uint64_t to) -> std::optional<std::uint64_t> {
    if (!enabled.get_untracked()) return std::nullopt;
    if (!guard) return to;
    const ReorderVerdict verdict = (*guard)(from, to);
    switch (verdict.kind) {
      case ReorderVerdict::Kind::Allow:
        return to;
      case ReorderVerdict::Kind::Deny:
        return std::nullopt;
      case ReorderVerdict::Kind::AllowAt:
        return verdict.row;
    }
    return std::nullopt;
  };
  driver.perform = [rows = std::move(rows), cells = std::move(cells)](std::uint64_t from,
                                                                      std::uint64_t to) {
    const std::size_t count = rows->count();
    if (from >= count || to >= count) return;
    const auto source = static_cast<std::size_t>(from);
    const auto target = static_cast<std::size_t>(to);
    rows->move_row(source, target);
    std::vector<std::uint64_t>& sections = cells->section_tokens;
    // Erasing first makes target the final index: a b c d with 0 moved to 2 becomes b c a d. The
    // row takes its section token along.
    if (source < sections.size() && target < sections.size() && source != target) {
      const std::uint64_t moved = sections[source];
      sections.erase(sections.begin() + static_cast<std::ptrdiff_t>(source));
      sections.insert(sections.begin() + static_cast<std::ptrdiff_t>(target), moved);
    }
    // The order after the move is what RowsWatch is to find; any other outcome makes it reload.
    cells->expected = rows->tokens();
    vesk_core::tree::enqueue_event(vesk_core::tree::to_node_id(cells->node),
                                   Event::RowMoved{from, to});
  };
  return driver;
}

void on_moved(BuildCx& cx, RNode node, SharedCallback<void(std::uint64_t, std::uint64_t)> on_move) {
  cx.on(node, [on_move = std::move(on_move)](const Event& event) {
    if (const auto* moved = std::get_if<Event::RowMoved>(&event)) {
      (*on_move)(moved->from, moved->to);
    }
  });
}

namespace {

const SwipeProvider& provider_of(vesk_spec::SwipeEdge edge, const SwipeProvider& leading,
                                 const SwipeProvider& trailing) {
  return edge == vesk_spec::SwipeEdge::Leading ? leading : trailing;
}

}  // namespace

list::ListSwipeDriver swipe_driver(SwipeProvider leading, SwipeProvider trailing,
                                   std::shared_ptr<const RowAccess> rows, RNode node) {
  list::ListSwipeDriver driver;
  driver.actions = [leading = std::move(leading), trailing = std::move(trailing)](
                       std::uint64_t row, vesk_spec::SwipeEdge edge) {
    std::vector<vesk_spec::ListSwipeAction> offer;
    const SwipeProvider& provider = provider_of(edge, leading, trailing);
    if (!provider) return offer;
    const std::vector<SwipeAction> actions = (*provider)(row);
    offer.reserve(actions.size());
    for (const SwipeAction& action : actions) {
      // Titles are read once per offer and not bound, so a changed title shows when the actions
      // are next asked for.
      offer.push_back(vesk_spec::ListSwipeAction{action.title.initial(), action.tint, action.style,
                                                 action.symbol});
    }
    return offer;
  };
  // The press sends just the row, the edge and the action's index; on_swiped looks the handler up
  // when the event arrives.
  driver.press = [rows = std::move(rows), node](std::uint64_t row, vesk_spec::SwipeEdge edge,
                                                std::uint64_t index) {
    if (row >= rows->count()) return;
    vesk_core::tree::enqueue_event(vesk_core::tree::to_node_id(node),
                                   Event::RowSwiped{row, index, edge});
  };
  return driver;
}

void on_swiped(BuildCx& cx, RNode node, SwipeProvider leading, SwipeProvider trailing) {
  cx.on(node, [leading = std::move(leading), trailing = std::move(trailing)](const Event& event) {
    const auto* swiped = std::get_if<Event::RowSwiped>(&event);
    if (swiped == nullptr) return;
    const SwipeProvider& provider = provider_of(swiped->edge, leading, trailing);
    if (!provider) return;
    // The provider is asked again, so its answer has to keep the order it offered; if it is now
    // shorter, an index past its end is dropped.
    const std::vector<SwipeAction> actions = (*provider)(swiped->row);
    if (swiped->action >= actions.size()) return;
    const SharedCallback<void()>& handler =
        actions[static_cast<std::size_t>(swiped->action)].handler;
    if (handler && *handler) (*handler)();
  });
}

}  // namespace detail

}  // namespace vesk_pieces::structure
