// The outline piece: a keyed tree of items shown as rows that expand and collapse, can be
// selected, typed into, given context menus and moved under new parents. Where the back end has
// an outline view the piece is one "vesk.tree" leaf with the outline driver installed and kept in
// step by reactions and a node handler; elsewhere it is composed as an indented list of row
// pairs (token, depth) with disclosure glyphs. A piece is built once.
#pragma once

#include <vesk_pieces/chrome/menus.hpp>
#include <vesk_pieces/containers/row.hpp>
#include <vesk_pieces/decorators/decorated.hpp>
#include <vesk_pieces/leaves/label.hpp>
#include <vesk_pieces/leaves/leaves.hpp>
#include <vesk_pieces/sources/text_source.hpp>
#include <vesk_pieces/structure/branches.hpp>
#include <vesk_pieces/structure/list.hpp>
#include <vesk_pieces/structure/when.hpp>

#include <vesk_core/build.hpp>
#include <vesk_core/layout.hpp>
#include <vesk_core/list/list_ops.hpp>
#include <vesk_core/tree/access.hpp>
#include <vesk_core/tree/events.hpp>
#include <vesk_core/tree_driver/outline_ops.hpp>

#include <vesk_process/support.hpp>
#include <vesk_reactive/binding.hpp>
#include <vesk_reactive/effect.hpp>
#include <vesk_reactive/posting.hpp>
#include <vesk_reactive/runtime.hpp>
#include <vesk_reactive/scope.hpp>
#include <vesk_reactive/signal.hpp>
#include <vesk_spec/builtin.hpp>
#include <vesk_spec/cap.hpp>
#include <vesk_spec/event.hpp>
#include <vesk_spec/list_props.hpp>

#include <algorithm>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

namespace vesk_pieces::structure {

// One row of a composed outline: the item's token and its depth (0 for a root).
struct RowPair {
  std::uint64_t token = 0;
  std::uint16_t depth = 0;
  bool operator==(const RowPair&) const = default;
};

namespace detail {

[[noreturn]] void fail_tree_built_once();
// Sets the element id of the node an element id reaches from `node`.
void set_row_id(RNode node, const std::string& id);
// Disposes the menu scope held in `cell`, makes a new child of the current scope, lowers the
// entries `make` answers in it (untracked) and keeps the scope in the cell.
std::vector<vesk_spec::MenuItem> lower_in_menu_scope(
    std::optional<vesk_reactive::Scope>& cell,
    const std::function<std::vector<menus::MenuEntry>()>& make);

// The ancestors of `token`, nearest first. The walk stops at a root, at a token not in the
// shape, or at a token it has already met (a parent loop).
template <typename Conn>
std::vector<std::uint64_t> ancestors_of(const Conn& conn, std::uint64_t token) {
  std::vector<std::uint64_t> found;
  std::unordered_set<std::uint64_t> met{token};
  std::uint64_t current = token;
  for (;;) {
    const std::optional<std::optional<std::uint64_t>> parent = conn.parent_of(current);
    if (!parent || !*parent || !met.insert(**parent).second) break;
    found.push_back(**parent);
    current = **parent;
  }
  return found;
}

// The layout of a composed outline row: the first child indented by depth × step.
class TreeIndent final : public vesk_core::layout::Layout {
 public:
  TreeIndent(std::shared_ptr<const double> depth, double step)
      : depth_(std::move(depth)), step_(step) {}
  vesk_geometry::Size measure(vesk_core::layout::LayoutOps& ops, std::span<const RNode> children,
                              const vesk_core::layout::SizeProposal& proposal) override;
  void place(vesk_core::layout::LayoutOps& ops, std::span<const RNode> children,
             const vesk_geometry::Rect& bounds) override;
  std::optional<double> baseline(vesk_core::layout::LayoutOps&, std::span<const RNode>,
                                 vesk_geometry::Size) override {
    return std::nullopt;
  }

 private:
  double indent() const { return *depth_ * step_; }
  std::shared_ptr<const double> depth_;
  double step_;
};

}  // namespace detail

// The shell of a composed outline row: a container indenting its one child by the depth held
// in the shared cell.
struct TreeRowShell {
  AnyPiece row;
  std::shared_ptr<double> depth;
  double step = 14.0;
  RNode build(BuildCx& cx) &&;
};

template <NodeSource S>
class TreePiece : public decorators::Decorate<TreePiece<S>> {
 public:
  using T = typename S::Item;
  using K = typename S::Key;
  using Conn = typename S::Conn;
  using Slot = ItemSlot<T, K>;
  using KeySet = std::unordered_set<K>;
  using MoveGuard =
      std::function<bool(const K&, const std::optional<K>&, std::optional<std::uint64_t>)>;

  TreePiece(S source, SharedCallback<AnyPiece(Slot)> row)
      : source_(std::move(source)), row_(std::move(row)) {}

  // ---- Setters ----

  // The expanded rows by key, read and written both ways.
  template <typename B>
  requires std::constructible_from<vesk_reactive::AnyBinding<KeySet>, B> TreePiece
  expanded(B binding) && {
    expanded_.emplace(std::move(binding));
    return std::move(*this);
  }
  // The keys of the rows shown selected, followed reactively.
  template <typename F>
  requires std::convertible_to<std::invoke_result_t<F&>, std::vector<K>> TreePiece selected(F f) &&
  {
    selected_ = share_callback<std::vector<K>()>(std::move(f));
    return std::move(*this);
  }
  template <typename F>
  requires std::invocable<F&, std::vector<K>> TreePiece on_selection(F f) && {
    on_selection_ = share_callback<void(std::vector<K>)>(std::move(f));
    return std::move(*this);
  }
  template <typename F>
  requires std::invocable<F&, K, bool> TreePiece on_expansion(F f) && {
    on_expansion_ = share_callback<void(K, bool)>(std::move(f));
    return std::move(*this);
  }
  template <typename F>
  requires std::convertible_to<std::invoke_result_t<F&, const K&>, std::string> TreePiece
  type_ahead(F f) && {
    type_ahead_ = share_callback<std::string(const K&)>(std::move(f));
    return std::move(*this);
  }
  template <typename F>
  requires std::convertible_to<std::invoke_result_t<F&, const K&>, std::string> TreePiece
  row_id(F f) && {
    row_id_ = share_callback<std::string(const K&)>(std::move(f));
    return std::move(*this);
  }
  TreePiece row_height(RowHeight height) && {
    row_height_ = height;
    return std::move(*this);
  }
  TreePiece indent(double points) && {
    indent_ = points;
    return std::move(*this);
  }
  // Whether a row can be expanded; without it, a row can when it has children.
  template <typename F>
  requires std::convertible_to < std::invoke_result_t<F&, const K&>,
  bool > TreePiece expandable(F f) && {
    expandable_ = share_callback<bool(const K&)>(std::move(f));
    return std::move(*this);
  }
  // Told the moved row's key, its new parent's key (none: the top level) and the position.
  template <typename F>
  requires std::invocable<F&, K, std::optional<K>, std::optional<std::uint64_t>> TreePiece
  on_move(F f) && {
    on_move_ =
        share_callback<void(K, std::optional<K>, std::optional<std::uint64_t>)>(std::move(f));
    return std::move(*this);
  }
  // Answers true to refuse a move.
  template <typename F>
  requires std::convertible_to < std::invoke_result_t < F&, const K&, const std::optional<K>
  &, std::optional < std::uint64_t >>, bool > TreePiece move_guard(F f) && {
    move_guard_ = std::make_shared<const MoveGuard>(std::move(f));
    return std::move(*this);
  }
  // The row to bring into view; its ancestors are expanded first.
  template <typename B>
  requires std::constructible_from<vesk_reactive::AnyBinding<std::optional<K>>, B> TreePiece
  reveal(B binding) && {
    reveal_.emplace(std::move(binding));
    return std::move(*this);
  }
  template <typename F>
  requires std::convertible_to<std::invoke_result_t<F&, const K&>, std::vector<menus::MenuEntry>>
      TreePiece context_menu(F f) && {
    context_menu_ = share_callback<std::vector<menus::MenuEntry>(const K&)>(std::move(f));
    return std::move(*this);
  }
  // The top-level rows that can expand are section headers.
  TreePiece sections(bool on = true) && {
    sections_ = on;
    return std::move(*this);
  }
  TreePiece multiple(bool on = true) && {
    multiple_ = on;
    return std::move(*this);
  }
  TreePiece movable(bool on = true) && {
    movable_ = on;
    return std::move(*this);
  }

  // Builds the outline under the context's parent and answers its node: the native outline
  // where the back end has one, the composed outline elsewhere. Stops the program with
  // "TreePiece built once" when this value was built before.
  RNode build(BuildCx& cx) && {
    const vesk_spec::Cap cap =
        sections_ && !multiple_ ? vesk_spec::Cap::TreeSections : vesk_spec::Cap::Tree;
    if (vesk_core::tree::capability(cap) == vesk_process::Support::Native) {
      return std::move(*this).build_native(cx);
    }
    return std::move(*this).build_composed(cx);
  }

 private:
  using Verdict = SharedCallback<bool(std::uint64_t, std::optional<std::uint64_t>,
                                      std::optional<std::uint64_t>)>;

  std::shared_ptr<Conn> take_connection() {
    if (!source_.value) detail::fail_tree_built_once();
    std::shared_ptr<Conn> conn = std::move(*source_.value).connect();
    source_.value.reset();
    return conn;
  }

  // The move check shared by both forms: true refuses.
  static Verdict make_verdict(std::shared_ptr<Conn> conn, SharedCallback<bool(std::uint64_t)> can,
                              std::shared_ptr<const MoveGuard> guard) {
    return share_callback<bool(std::uint64_t, std::optional<std::uint64_t>,
                               std::optional<std::uint64_t>)>(
        [conn = std::move(conn), can = std::move(can), guard = std::move(guard)](
            std::uint64_t token, std::optional<std::uint64_t> parent,
            std::optional<std::uint64_t> position) {
          const std::optional<K> key = conn->key_of(token);
          if (!key) return true;
          std::optional<K> parent_key;
          if (parent) {
            if (*parent == token || !(*can)(*parent)) return true;
            const std::vector<std::uint64_t> above = detail::ancestors_of(*conn, *parent);
            if (std::find(above.begin(), above.end(), token) != above.end()) return true;
            parent_key = conn->key_of(*parent);
            if (!parent_key) return true;
          }
          if (!guard) return false;
          return (*guard)(*key, parent_key, position);
        });
  }

  // ---- The native outline ----

  struct Native {
    std::shared_ptr<Conn> conn;
    RNode node;
    std::unordered_set<std::uint64_t> expanded_tokens;
    SharedCallback<bool(std::uint64_t)> group_row;
    std::optional<vesk_reactive::AnyBinding<KeySet>> expanded;
    SharedCallback<std::vector<K>()> selected;
    SharedCallback<void(std::vector<K>)> on_selection;
    SharedCallback<void(K, bool)> on_expansion;
    SharedCallback<void(K, std::optional<K>, std::optional<std::uint64_t>)> on_move;
  };

  // Expands the rows that should be expanded and present, parents first.
  static void re_expand(Native& state) {
    std::vector<std::uint64_t> wanted;
    if (state.expanded) {
      for (const K& key : state.expanded->get_untracked()) wanted.push_back(key_token(key));
    } else {
      wanted.assign(state.expanded_tokens.begin(), state.expanded_tokens.end());
    }
    const std::vector<std::uint64_t> order = state.conn->tokens_now();
    const std::unordered_set<std::uint64_t> present(order.begin(), order.end());
    std::vector<std::pair<std::size_t, std::uint64_t>> kept;
    for (const std::uint64_t token : wanted) {
      if (present.contains(token)) {
        kept.emplace_back(detail::ancestors_of(*state.conn, token).size(), token);
      }
    }
    std::stable_sort(kept.begin(), kept.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [depth, token] : kept) {
      vesk_core::tree_driver::tree_set_expanded(state.node, token, true);
    }
    state.expanded_tokens = std::unordered_set<std::uint64_t>(wanted.begin(), wanted.end());
  }

  static void re_select(const Native& state) {
    const std::vector<K> keys = vesk_reactive::untrack([&] { return (*state.selected)(); });
    std::vector<std::uint64_t> tokens;
    tokens.reserve(keys.size());
    for (const K& key : keys) tokens.push_back(key_token(key));
    vesk_core::tree_driver::tree_set_selected(state.node, std::move(tokens));
  }

  static void on_event(Native& state, const vesk_spec::Event& event) {
    using vesk_spec::Event;
    if (const auto* changed = std::get_if<Event::TreeSelectionChanged>(&event)) {
      if (!state.on_selection) return;
      std::vector<K> keys;
      for (const std::uint64_t token : changed->rows) {
        if ((*state.group_row)(token)) continue;
        if (std::optional<K> key = state.conn->key_of(token)) keys.push_back(std::move(*key));
      }
      (*state.on_selection)(std::move(keys));
    } else if (const auto* moved = std::get_if<Event::TreeMoved>(&event)) {
      deliver_move(*state.conn, state.on_move, *moved);
    } else if (const auto* disclosure = std::get_if<Event::Disclosure>(&event)) {
      const std::uint64_t token = disclosure->row;
      const bool flag = disclosure->expanded;
      std::optional<K> key = state.conn->key_of(token);
      if (!key) return;
      if (state.expanded) {
        if (state.expanded->get_untracked().contains(*key) == flag) return;
        KeySet keys = state.expanded->get_untracked();
        if (flag) {
          keys.insert(*key);
        } else {
          keys.erase(*key);
        }
        state.expanded->set(std::move(keys));
      } else {
        if (state.expanded_tokens.contains(token) == flag) return;
        if (flag) {
          state.expanded_tokens.insert(token);
        } else {
          state.expanded_tokens.erase(token);
        }
        vesk_core::tree_driver::tree_set_expanded(state.node, token, flag);
      }
      if (state.on_expansion) (*state.on_expansion)(std::move(*key), flag);
    }
  }

  static void deliver_move(
      const Conn& conn,
      const SharedCallback<void(K, std::optional<K>, std::optional<std::uint64_t>)>& on_move,
      const vesk_spec::Event::TreeMoved& moved) {
    if (!on_move) return;
    std::optional<K> key = conn.key_of(moved.row);
    if (!key) return;
    std::optional<K> parent_key;
    if (moved.parent) parent_key = conn.key_of(*moved.parent);
    (*on_move)(std::move(*key), std::move(parent_key), moved.position);
  }

  // The first token in source order whose key has the row id `text`.
  static std::optional<std::uint64_t> token_for_id(const Conn& conn,
                                                   const SharedCallback<std::string(const K&)>& id,
                                                   const std::string& text) {
    if (!id) return std::nullopt;
    for (const std::uint64_t token : conn.tokens_now()) {
      std::optional<K> key = conn.key_of(token);
      if (key && (*id)(*key) == text) return token;
    }
    return std::nullopt;
  }

  RNode build_native(BuildCx& cx) && {
    namespace td = vesk_core::tree_driver;
    vesk_spec::props::TreeProps props;
    props.row_height = row_height_;
    props.indentation = indent_;
    props.sidebar_style = sections_;
    props.selectable = selected_ || on_selection_;
    props.multiple = multiple_;
    props.reorderable = movable_;
    const RNode node = cx.leaf(vesk_spec::kind::kTree, props, {});
    const std::shared_ptr<Conn> conn = take_connection();

    auto state = std::make_shared<Native>();
    state->conn = conn;
    state->node = node;
    SharedCallback<bool(std::uint64_t)> expandable =
        share_callback<bool(std::uint64_t)>([conn, expandable = expandable_](std::uint64_t token) {
          if (!expandable) return conn->children_len(token) != 0;
          const std::optional<K> key = conn->key_of(token);
          return key && (*expandable)(*key);
        });
    state->group_row = share_callback<bool(std::uint64_t)>(
        [conn, expandable, sections = sections_](std::uint64_t token) {
          if (!sections) return false;
          const auto parent = conn->parent_of(token);
          return parent && !*parent && (*expandable)(token);
        });
    state->expanded = std::move(expanded_);
    state->selected = selected_;
    state->on_selection = std::move(on_selection_);
    state->on_expansion = std::move(on_expansion_);
    state->on_move = std::move(on_move_);

    cx.on(node, [state](const vesk_spec::Event& event) { on_event(*state, event); });

    td::TreeDriver driver;
    if (const auto* fixed = std::get_if<RowHeight::Fixed>(&row_height_)) {
      driver.fixed_row_height = fixed->points;
    }
    driver.child_count = [conn](std::optional<std::uint64_t> parent) {
      return static_cast<std::uint64_t>(conn->children_len(parent));
    };
    driver.child_at = [conn](std::optional<std::uint64_t> parent, std::uint64_t i) {
      return conn->child_token(parent, static_cast<std::size_t>(i));
    };
    driver.is_expandable = [expandable](std::uint64_t token) { return (*expandable)(token); };
    driver.is_group = [group_row = state->group_row](std::uint64_t token) {
      return (*group_row)(token);
    };
    driver.is_expanded = [weak = std::weak_ptr<Native>(state)](std::uint64_t token) {
      const std::shared_ptr<Native> held = weak.lock();
      return held && held->expanded_tokens.contains(token);
    };
    driver.build_cell = [conn, row = row_, row_id = row_id_](std::uint64_t token, RNode host) {
      return build_cell(conn, row, row_id, token, host);
    };
    driver.type_select_text = [conn, type_ahead = type_ahead_](std::uint64_t token) {
      if (!type_ahead) return std::string();
      const std::optional<K> key = conn->key_of(token);
      return key ? std::string((*type_ahead)(*key)) : std::string();
    };
    driver.key_for_id = [conn, row_id = row_id_](const std::string& text) {
      return token_for_id(*conn, row_id, text);
    };
    if (context_menu_) {
      auto cell = std::make_shared<std::optional<vesk_reactive::Scope>>();
      vesk_reactive::Scope::current().on_cleanup([cell] {
        if (std::optional<vesk_reactive::Scope> scope = std::exchange(*cell, std::nullopt)) {
          scope->dispose();
        }
      });
      driver.context_menu = [conn, cell, menu = context_menu_](std::uint64_t token) {
        const std::optional<K> key = conn->key_of(token);
        if (!key) return std::vector<vesk_spec::MenuItem>{};
        return detail::lower_in_menu_scope(*cell, [&] { return (*menu)(*key); });
      };
    }
    if (movable_) {
      const Verdict verdict = make_verdict(conn, expandable, move_guard_);
      driver.moves = td::TreeMovesDriver{
          [verdict](std::uint64_t token, std::optional<std::uint64_t> parent,
                    std::optional<std::uint64_t> position) {
            return (*verdict)(token, parent, position);
          },
          [verdict, node](std::uint64_t token, std::optional<std::uint64_t> parent,
                          std::optional<std::uint64_t> position) {
            if ((*verdict)(token, parent, position)) return;
            vesk_core::tree::enqueue_event(
                vesk_core::tree::to_node_id(node),
                vesk_spec::Event(vesk_spec::Event::TreeMoved{token, parent, position}));
          }};
    }
    td::install_tree(node, std::move(driver));

    // Initial synchronisation, then the reactions.
    vesk_reactive::untrack([&] { conn->refresh(); });
    td::tree_reload(node);
    re_expand(*state);
    if (state->selected) re_select(*state);
    vesk_reactive::watch([conn] { return conn->refresh(); },
                         [state](const TreeFingerprint&, const TreeFingerprint&) {
                           vesk_core::tree_driver::tree_reload(state->node);
                           re_expand(*state);
                           if (state->selected) re_select(*state);
                         });
    if (state->expanded) {
      vesk_reactive::watch(
          [binding = *state->expanded] { return binding.get(); },
          [state](const KeySet& now, const KeySet&) {
            std::unordered_set<std::uint64_t> next;
            for (const K& key : now) next.insert(key_token(key));
            const std::unordered_set<std::uint64_t> before = state->expanded_tokens;
            for (const std::uint64_t token : next) {
              if (!before.contains(token)) {
                vesk_core::tree_driver::tree_set_expanded(state->node, token, true);
              }
            }
            for (const std::uint64_t token : before) {
              if (!next.contains(token)) {
                vesk_core::tree_driver::tree_set_expanded(state->node, token, false);
              }
            }
            state->expanded_tokens = std::move(next);
          });
    }
    if (state->selected) {
      vesk_reactive::watch([selected = state->selected] { return (*selected)(); },
                           [state](const std::vector<K>& keys, const std::vector<K>&) {
                             std::vector<std::uint64_t> tokens;
                             tokens.reserve(keys.size());
                             for (const K& key : keys) tokens.push_back(key_token(key));
                             vesk_core::tree_driver::tree_set_selected(state->node,
                                                                       std::move(tokens));
                           });
    }
    if (reveal_) {
      vesk_reactive::watch([binding = *reveal_] { return binding.get(); },
                           [state](const std::optional<K>& target, const std::optional<K>&) {
                             if (!target) return;
                             const std::uint64_t token = key_token(*target);
                             std::vector<std::uint64_t> above =
                                 detail::ancestors_of(*state->conn, token);
                             for (auto it = above.rbegin(); it != above.rend(); ++it) {
                               vesk_core::tree_driver::tree_set_expanded(state->node, *it, true);
                               state->expanded_tokens.insert(*it);
                               if (!state->expanded) continue;
                               if (std::optional<K> key = state->conn->key_of(*it)) {
                                 KeySet keys = state->expanded->get_untracked();
                                 keys.insert(std::move(*key));
                                 state->expanded->set(std::move(keys));
                               }
                             }
                             vesk_core::tree_driver::tree_reveal(state->node, token);
                           });
    }
    return node;
  }

  static vesk_core::list::BuiltRow build_cell(const std::shared_ptr<Conn>& conn,
                                              const SharedCallback<AnyPiece(Slot)>& row,
                                              const SharedCallback<std::string(const K&)>& row_id,
                                              std::uint64_t token, RNode host) {
    const vesk_reactive::Scope scope = vesk_reactive::Scope::child();
    vesk_core::list::Rebind rebind;
    try {
      rebind = scope.enter([&]() -> vesk_core::list::Rebind {
        std::optional<Slot> slot = conn->slot_for(token);
        if (!slot) return detail::ignoring_rebind();
        const RNode row_node = in_row_scope([&] {
          BuildCx cx{host};
          return vesk_core::build::build_piece((*row)(*slot), cx);
        });
        if (row_id) {
          if (std::optional<K> key = conn->key_of(token)) {
            detail::set_row_id(row_node, (*row_id)(*key));
          }
        }
        return std::make_shared<const std::function<void(std::uint64_t)>>(
            [conn, slot = *slot, row_id, row_node](std::uint64_t to) {
              conn->rebind(slot, to);
              if (!row_id) return;
              if (std::optional<K> key = conn->key_of(to)) {
                detail::set_row_id(row_node, (*row_id)(*key));
              }
            });
      });
    } catch (...) {
      scope.dispose();
      throw;
    }
    return vesk_core::list::BuiltRow{scope, std::move(rebind)};
  }

  // ---- The composed outline ----

  struct Composed {
    std::shared_ptr<Conn> conn;
    vesk_reactive::Signal<std::unordered_set<std::uint64_t>> local_expanded{
        std::unordered_set<std::uint64_t>{}};
    std::optional<vesk_reactive::AnyBinding<KeySet>> expanded;
    SharedCallback<bool(const K&)> expandable;
    SharedCallback<void(K, bool)> on_expansion;
    SharedCallback<AnyPiece(Slot)> row;
    SharedCallback<std::string(const K&)> row_id;
    SharedCallback<std::vector<menus::MenuEntry>(const K&)> context_menu;
    bool sections = false;
    double step = 14.0;

    // Tracked: reads the bound set or the local set.
    bool is_expanded(std::uint64_t token) const {
      if (expanded) {
        const std::optional<K> key = conn->key_of(token);
        if (!key) return false;
        return expanded->get().contains(*key);
      }
      return local_expanded.with(
          [&](const std::unordered_set<std::uint64_t>& set) { return set.contains(token); });
    }
    // The tokens of every expanded row, read once (tracked).
    std::unordered_set<std::uint64_t> expanded_tokens() const {
      if (!expanded) return local_expanded.get();
      std::unordered_set<std::uint64_t> tokens;
      for (const K& key : expanded->get()) tokens.insert(key_token(key));
      return tokens;
    }
    bool can_have_children(std::uint64_t token) const {
      if (expandable) {
        const std::optional<K> key = conn->key_of(token);
        return key && (*expandable)(*key);
      }
      return conn->children_len(token) > 0;
    }
    bool is_section_header(std::uint64_t token) const {
      if (!sections) return false;
      const auto parent = conn->parent_of(token);
      return parent && !*parent && can_have_children(token);
    }
    void set_expanded(std::uint64_t token, bool flag) const {
      if (vesk_reactive::untrack([&] { return is_expanded(token); }) == flag) return;
      std::optional<K> key = conn->key_of(token);
      if (!key) return;
      if (expanded) {
        KeySet keys = expanded->get_untracked();
        if (flag) {
          keys.insert(*key);
        } else {
          keys.erase(*key);
        }
        expanded->set(std::move(keys));
      } else {
        local_expanded.update([&](std::unordered_set<std::uint64_t>& set) {
          if (flag) {
            set.insert(token);
          } else {
            set.erase(token);
          }
        });
      }
      if (on_expansion) (*on_expansion)(std::move(*key), flag);
    }
    // Refreshes the connection and walks the shown rows in pre-order; each token is listed once
    // (a token met again, through a duplicate key, is skipped with its subtree).
    std::vector<RowPair> visible_rows() const {
      conn->refresh();
      const std::unordered_set<std::uint64_t> open = expanded_tokens();
      std::vector<RowPair> rows;
      std::unordered_set<std::uint64_t> listed;
      struct Level {
        std::optional<std::uint64_t> parent;
        std::size_t next = 0;
        std::size_t count = 0;
        std::uint16_t depth = 0;
      };
      std::vector<Level> levels{{std::nullopt, 0, conn->children_len(std::nullopt), 0}};
      while (!levels.empty()) {
        Level& level = levels.back();
        if (level.next >= level.count) {
          levels.pop_back();
          continue;
        }
        const std::uint64_t token = conn->child_token(level.parent, level.next++);
        const std::uint16_t depth = level.depth;
        if (!listed.insert(token).second) continue;
        rows.push_back(RowPair{token, depth});
        if (open.contains(token)) {
          levels.push_back(
              Level{token, 0, conn->children_len(token), static_cast<std::uint16_t>(depth + 1)});
        }
      }
      return rows;
    }
  };

  // The row of one row pair: the glyph and the row's content side by side in an indented
  // shell, rebound (not rebuilt) when the list reuses it for another pair.
  static AnyPiece composed_row(std::shared_ptr<const Composed> state,
                               ItemSlot<RowPair, std::uint64_t> slot) {
    const RowPair pair = slot.item.get_untracked();
    std::optional<Slot> inner = state->conn->slot_for(pair.token);
    if (!inner) {
      // A row whose item is gone shows nothing until the list points it at a live row.
      return AnyPiece::from(
          when([state,
                item = slot.item] { return state->conn->key_of(item.get().token).has_value(); },
               [state, slot] { return composed_row(state, slot); })
              .otherwise([] { return leaves::spacer(); }));
    }
    auto depth = std::make_shared<double>(pair.depth);
    const vesk_reactive::Signal<RowPair> item = slot.item;
    auto glyph =
        leaves::label(sources::TextSource::dynamic([state, item]() -> std::string {
          const std::uint64_t token = item.get().token;
          if (!state->can_have_children(token)) return "";
          return state->is_expanded(token) ? "\u25BC" : "\u25B6";
        }))
            .decorated()
            .width(18.0)
            .on_tap([state, item] {
              const std::uint64_t token = item.get_untracked().token;
              if (!state->can_have_children(token)) return;
              state->set_expanded(
                  token, !vesk_reactive::untrack([&] { return state->is_expanded(token); }));
            });
    AnyPiece content = (*state->row)(*inner);
    TreeRowShell shell{AnyPiece::from(containers::row(std::move(glyph), std::move(content))), depth,
                       state->step};
    auto decorated =
        decorators::decorate(std::move(shell))
            .tweak([state, item, inner = *inner, depth](RNode node) {
              if (state->row_id) {
                if (std::optional<K> key = state->conn->key_of(item.get_untracked().token)) {
                  detail::set_row_id(node, (*state->row_id)(*key));
                }
              }
              vesk_reactive::watch([item] { return item.get(); },
                                   [state, inner, depth, node](const RowPair& now, const RowPair&) {
                                     state->conn->rebind(inner, now.token);
                                     *depth = now.depth;
                                     if (!state->row_id) return;
                                     if (std::optional<K> key = state->conn->key_of(now.token)) {
                                       detail::set_row_id(node, (*state->row_id)(*key));
                                     }
                                   });
            });
    if (!state->context_menu) return AnyPiece::from(std::move(decorated));
    return AnyPiece::from(
        std::move(decorated).context_menu([state, item]() -> std::vector<menus::MenuEntry> {
          const std::optional<K> key = state->conn->key_of(item.get_untracked().token);
          if (!key) return {};
          return (*state->context_menu)(*key);
        }));
  }

  RNode build_composed(BuildCx& cx) && {
    namespace td = vesk_core::tree_driver;
    auto state = std::make_shared<Composed>();
    state->conn = take_connection();
    state->expanded = std::move(expanded_);
    state->expandable = expandable_;
    state->on_expansion = std::move(on_expansion_);
    state->row = row_;
    state->row_id = row_id_;
    state->context_menu = context_menu_;
    state->sections = sections_;
    state->step = indent_.value_or(14.0);
    const std::shared_ptr<const Composed> shared = state;
    const vesk_reactive::Signal<std::optional<std::size_t>> scroll_target{
        std::optional<std::size_t>{}};

    auto made = list(items([shared] { return shared->visible_rows(); },
                           [](const RowPair& pair) { return pair.token; }),
                     [shared](ItemSlot<RowPair, std::uint64_t> slot) {
                       return composed_row(shared, std::move(slot));
                     })
                    .row_height(row_height_)
                    .scroll_to_row(scroll_target);
    if (multiple_) made = std::move(made).multi_select();
    const vesk_reactive::Signal<std::vector<std::uint64_t>> local_selection{
        std::vector<std::uint64_t>{}};
    const vesk_reactive::Signal<std::uint64_t> refusals{std::uint64_t{0}};
    const SharedCallback<std::vector<K>()> selected = selected_;
    if (on_selection_ || (sections_ && selected)) {
      made = std::move(made).on_selection(
          [shared, local_selection, refusals,
           on_selection = on_selection_](std::vector<std::uint64_t> tokens) {
            for (const std::uint64_t token : tokens) {
              if (shared->is_section_header(token)) {
                refusals.update([](std::uint64_t& count) { ++count; });
                return;
              }
            }
            local_selection.set(tokens);
            if (!on_selection) return;
            std::vector<K> keys;
            for (const std::uint64_t token : tokens) {
              if (std::optional<K> key = shared->conn->key_of(token)) {
                keys.push_back(std::move(*key));
              }
            }
            (*on_selection)(std::move(keys));
          });
    }
    std::function<std::vector<std::size_t>()> selected_rows;
    if (selected || (on_selection_ && sections_)) {
      selected_rows = [shared, selected, local_selection] {
        const std::vector<RowPair> rows = shared->visible_rows();
        std::unordered_set<std::uint64_t> chosen;
        if (selected) {
          for (const K& key : (*selected)()) chosen.insert(key_token(key));
        } else {
          for (const std::uint64_t token : local_selection.get()) chosen.insert(token);
        }
        std::vector<std::size_t> positions;
        for (std::size_t i = 0; i < rows.size(); ++i) {
          if (chosen.contains(rows[i].token) && !shared->is_section_header(rows[i].token)) {
            positions.push_back(i);
          }
        }
        return positions;
      };
      made = std::move(made).selected_rows(selected_rows);
    }
    const RNode node = std::move(made).build(cx);

    if (selected_rows) {
      vesk_reactive::watch([refusals] { return refusals.get(); },
                           [selected_rows, node](const std::uint64_t& now, const std::uint64_t&) {
                             if (now == 0) return;
                             std::vector<std::size_t> positions = selected_rows();
                             vesk_reactive::on_main([node, positions = std::move(positions)] {
                               vesk_core::list::list_set_selected(node, positions);
                             });
                           });
    }
    cx.on(node, [shared, on_move = on_move_](const vesk_spec::Event& event) {
      if (const auto* disclosure = std::get_if<vesk_spec::Event::Disclosure>(&event)) {
        shared->set_expanded(disclosure->row, disclosure->expanded);
      } else if (const auto* moved = std::get_if<vesk_spec::Event::TreeMoved>(&event)) {
        deliver_move(*shared->conn, on_move, *moved);
      }
    });

    td::TreeDriver driver;
    if (const auto* fixed = std::get_if<RowHeight::Fixed>(&row_height_)) {
      driver.fixed_row_height = fixed->points;
    }
    driver.child_count = [shared](std::optional<std::uint64_t> parent) {
      return static_cast<std::uint64_t>(shared->conn->children_len(parent));
    };
    driver.child_at = [shared](std::optional<std::uint64_t> parent, std::uint64_t i) {
      return shared->conn->child_token(parent, static_cast<std::size_t>(i));
    };
    driver.is_expandable = [shared](std::uint64_t token) {
      return shared->can_have_children(token);
    };
    driver.is_group = [shared](std::uint64_t token) { return shared->is_section_header(token); };
    driver.is_expanded = [shared](std::uint64_t token) {
      return vesk_reactive::untrack([&] { return shared->is_expanded(token); });
    };
    driver.build_cell = [](std::uint64_t, RNode) { return vesk_core::list::BuiltRow::empty(); };
    driver.type_select_text = [](std::uint64_t) { return std::string(); };
    driver.key_for_id = [shared](const std::string& text) {
      return token_for_id(*shared->conn, shared->row_id, text);
    };
    if (movable_) {
      const Verdict verdict = make_verdict(
          state->conn, share_callback<bool(std::uint64_t)>([shared](std::uint64_t token) {
            return shared->can_have_children(token);
          }),
          move_guard_);
      driver.moves = td::TreeMovesDriver{
          [verdict](std::uint64_t token, std::optional<std::uint64_t> parent,
                    std::optional<std::uint64_t> position) {
            return (*verdict)(token, parent, position);
          },
          [verdict, node](std::uint64_t token, std::optional<std::uint64_t> parent,
                          std::optional<std::uint64_t> position) {
            if ((*verdict)(token, parent, position)) return;
            vesk_core::tree::enqueue_event(
                vesk_core::tree::to_node_id(node),
                vesk_spec::Event(vesk_spec::Event::TreeMoved{token, parent, position}));
          }};
    }
    td::install_tree(node, std::move(driver));

    if (reveal_) {
      vesk_reactive::watch(
          [binding = *reveal_] { return binding.get(); },
          [shared, scroll_target](const std::optional<K>& target, const std::optional<K>&) {
            if (!target) return;
            const std::uint64_t token = key_token(*target);
            for (const std::uint64_t above : detail::ancestors_of(*shared->conn, token)) {
              shared->set_expanded(above, true);
            }
            const std::vector<RowPair> rows = shared->visible_rows();
            for (std::size_t i = 0; i < rows.size(); ++i) {
              if (rows[i].token == token) {
                scroll_target.set(i);
                return;
              }
            }
          });
    }
    return node;
  }

  detail::TakenOnMove<S> source_;
  SharedCallback<AnyPiece(Slot)> row_;
  RowHeight row_height_ = RowHeight::Automatic{};
  std::optional<double> indent_;
  SharedCallback<void(K, bool)> on_expansion_;
  std::optional<vesk_reactive::AnyBinding<KeySet>> expanded_;
  SharedCallback<bool(const K&)> expandable_;
  SharedCallback<std::vector<K>()> selected_;
  SharedCallback<void(std::vector<K>)> on_selection_;
  SharedCallback<void(K, std::optional<K>, std::optional<std::uint64_t>)> on_move_;
  std::shared_ptr<const MoveGuard> move_guard_;
  SharedCallback<std::string(const K&)> type_ahead_;
  std::optional<vesk_reactive::AnyBinding<std::optional<K>>> reveal_;
  SharedCallback<std::string(const K&)> row_id_;
  SharedCallback<std::vector<menus::MenuEntry>(const K&)> context_menu_;
  bool sections_ = false;
  bool multiple_ = false;
  bool movable_ = false;
};

// An outline over `source` whose rows are made by `row` from each row's item slot.
template <NodeSource S, typename F>
requires vesk_core::build::Piece<
    std::invoke_result_t<F&, ItemSlot<typename S::Item, typename S::Key>>>
    TreePiece<S> tree(S source, F row) {
  using Slot = ItemSlot<typename S::Item, typename S::Key>;
  return TreePiece<S>(std::move(source),
                      share_callback<AnyPiece(Slot)>([row = std::move(row)](Slot slot) mutable {
                        return AnyPiece::from(std::invoke(row, std::move(slot)));
                      }));
}

}  // namespace vesk_pieces::structure
