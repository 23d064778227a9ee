// The selector: what building a navigation description makes of it. One "vesk.nav" host with a
// sidebar page holding the native navigation menu, an optional content-list page, and the pages
// of the shown keys; the selection binding drives which page is shown, the column binding keeps
// the menu and the pages in step with the items, and the host answers back and route requests.
// Main thread only. The host's operations (showing a page, changing the presentation, applying
// new columns) never run inside one another: one asked for while another runs (from an event
// pumped by a patch, say) runs right after it.
#pragma once

#include <vesk_pieces/chrome/toolbar.hpp>
#include <vesk_pieces/containers/column.hpp>
#include <vesk_pieces/containers/row.hpp>
#include <vesk_pieces/decorators/decorated.hpp>
#include <vesk_pieces/nav/columns.hpp>
#include <vesk_pieces/nav/description.hpp>
#include <vesk_pieces/nav/gated.hpp>
#include <vesk_pieces/nav/host.hpp>
#include <vesk_pieces/nav/items.hpp>
#include <vesk_pieces/nav/pages.hpp>
#include <vesk_pieces/nav/presentation.hpp>
#include <vesk_pieces/nav/regroup.hpp>
#include <vesk_pieces/nav/resident.hpp>
#include <vesk_pieces/nav/routes.hpp>
#include <vesk_pieces/nav/sidebar_ids.hpp>
#include <vesk_pieces/nav/sidebars.hpp>
#include <vesk_pieces/structure/when.hpp>

#include <vesk_core/ambient/ambient.hpp>
#include <vesk_core/build.hpp>
#include <vesk_core/layout.hpp>
#include <vesk_core/list/actions.hpp>
#include <vesk_core/nav/nav.hpp>
#include <vesk_core/toolbar/building.hpp>
#include <vesk_core/tree/access.hpp>
#include <vesk_core/tree/tree_ops.hpp>

#include <vesk_log/fatal.hpp>
#include <vesk_reactive/effect.hpp>
#include <vesk_reactive/runtime.hpp>
#include <vesk_reactive/scope.hpp>
#include <vesk_reactive/signal.hpp>
#include <vesk_spec/builtin.hpp>
#include <vesk_spec/cap.hpp>
#include <vesk_spec/event.hpp>
#include <vesk_spec/list_props.hpp>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vesk_pieces::nav {

// The kind of the custom event by which a back end that composes presentation changes reports
// the presentation it now shows (the event's value is the presentation's number).
inline constexpr std::string_view kPresentationEventKind = "vesk.nav.presentation";

namespace selector_detail {

using vesk_spec::props::NavMenuPatch;
using vesk_spec::props::NavPatch;
using vesk_spec::props::NavPresentation;

// Both tab presentations share one path: each item's page stays resident and is brought forward
// with SelectTab, while Split and Stack replace their page with Pop and Push.
inline bool is_tabs(NavPresentation p) {
  return p == NavPresentation::Tabs || p == NavPresentation::AdaptiveTabs;
}

inline void send_menu_patch(RNode node, NavMenuPatch patch) {
  vesk_core::tree::with_tree(
      [&](vesk_core::tree::TreeOps& tree) { tree.patch(node, std::move(patch), false); });
}

inline void send_refresh_patch(RNode node, bool running) {
  vesk_core::tree::with_tree([&](vesk_core::tree::TreeOps& tree) {
    tree.patch(node, vesk_spec::props::RefreshPatch{running}, false);
  });
}

// Reads a selection binding without subscribing.
template <typename S>
auto peek_selection(const S& selection) {
  return vesk_reactive::untrack([&] { return selection.get(); });
}

template <typename S, typename K>
void write_key(const S& selection, K key) {
  // Bindings differ in the name of their writer, so write is preferred and set is the fallback.
  // The requires test is unevaluated, so it does not consume the key before the real call moves
  // it.
  if constexpr (requires { selection.write(std::move(key)); }) {
    selection.write(std::move(key));
  } else {
    selection.set(std::move(key));
  }
}

// The key type's empty selection.
template <RouteKey K>
K empty_key() {
  // Clearing a selection means writing the key that the empty route string maps to, so a key type
  // used here must accept the empty string. The code after the check dereferences the result,
  // hence the hard stop instead of a silent no-op.
  std::optional<K> key = Route<K>::from_key("");
  if (!key) vesk::fatal("vesk-pieces: a route key type has no empty key");
  return std::move(*key);
}

// The shared state of one host: its detail pages, its rows and its running operations.
template <typename S, RouteKey K>
struct Host {
  explicit Host(S selection_binding) : selection(std::move(selection_binding)) {}

  S selection;
  // Shared because the closures of composed detail pages and the composed sidebars hold the items
  // too.
  std::shared_ptr<SelItems<K>> items;
  RNode node;
  RNode window;
  NavHostCx host_cx;
  RNode sidebar_page;
  // Set while the native menu piece is built. It stays empty when a composed sidebar takes the
  // menu's place, so patches to the menu must test it first.
  std::optional<RNode> menu_node;
  // Held twice: this cell is shared with the host's layout, which reads it when it runs, and the
  // signal below is for reactive readers. set_presentation_now writes both, and a change to one
  // without the other would let layout and gates disagree.
  std::shared_ptr<NavPresentation> presentation;
  vesk_reactive::Signal<NavPresentation> presentation_signal{NavPresentation::Split};
  vesk_reactive::Scope parent_scope;

  // The route string of the key now shown. In an emulated stack it may be set while no page
  // exists, because the content list is on screen and its detail is closed. show_page_now does
  // nothing for the key recorded here, so code that needs a rebuild resets it first.
  std::optional<std::string> shown;
  // Under tabs a page's position here is the index sent with SelectTab and Reorder. Outside tabs,
  // show_page_now pops the last page before it pushes another, so at most one page is resident.
  ResidentPages pages;
  // True while an emulated stack stands on the content list, one level above the sidebar. Entering
  // the level adds one back action and leaving it through show_page_now takes that action off
  // again.
  bool content_level = false;
  // The rows of the latest application, sharing the applied columns' lists.
  vesk_spec::SharedColumn<K> keys;
  vesk_spec::SharedColumn<std::string> titles;

  SharedBoolBinding detail_for;
  KeyPredicate<K> only_for;
  std::optional<TextSource> detail_title;
  // True when the host has a list page of its own. When the description has content but this is
  // false, the content is composed into each detail page through detail_builder instead.
  bool content_list = false;
  // Implies content_list. Together with detail_for and the Stack presentation it switches on the
  // extra level between the sidebar and the detail page.
  bool content_emulated = false;
  // The layout holds this same cell, so writing through the pointer reaches it without building a
  // new layout. content_shown carries the same value to the list's toolbar gate.
  std::shared_ptr<bool> content_applies = std::make_shared<bool>(true);
  std::optional<vesk_reactive::Signal<bool>> content_shown;
  std::function<AnyPiece(const K&)> detail_builder;  // empty: the item's own page

  // Both actions just write a binding; the pages change afterwards, when the selection or detail
  // reaction runs. A handler that calls one must not expect the page to be gone on return.
  BackAction clear_selection;
  BackAction close_detail;
  // The last vote handed to the vote guard. The back request handler reads it to decide whether a
  // back step closes the detail before it touches the selection.
  bool voted = false;

  // The column binding's last applied columns, and how many applications there were.
  std::optional<MenuColumns<K>> applied;
  // Works as a version number: a comparison made against application 4 is usable while this still
  // reads 4, and is made again once it reads 5.
  std::uint64_t applications = 0;
  // Set when rows can be dragged in the native menu, which needs native reordering and no
  // collapsible sections. The menu's move and drop handling does nothing without it.
  std::optional<SidebarDrag<K>> menu_drag;
  bool document_tabs = false;
  KeyPredicate<K> retain_selection;
  bool has_progress = false;
  // Bumped by apply_columns so that the progress reaction runs again for the new rows; keys is a
  // plain member, and reading it subscribes to nothing.
  vesk_reactive::Signal<std::uint64_t> revision{0};

  // Operations asked for while one runs wait here.
  bool busy = false;
  std::deque<std::function<void()>> waiting;

  // Runs `op` now, or after the running operation when one runs.
  void serial(std::function<void()> op) {
    // A return from serial does not mean that the operation has run. If operation A patches the
    // tree and the patch pumps an event that asks for B, B is queued, A finishes against the state
    // it started with, and the loop below then runs B along with whatever B asks for.
    if (busy) {
      waiting.push_back(std::move(op));
      return;
    }
    busy = true;
    // Clears the flag on an exception as well. With busy left set, later operations would be
    // queued and never started.
    struct Done {
      Host& host;
      ~Done() { host.busy = false; }
    } done{*this};
    op();
    while (!waiting.empty()) {
      // Moved out and popped before it runs, because the operation may append to the queue while
      // it runs and must not be stored there at that moment.
      std::function<void()> next = std::move(waiting.front());
      waiting.pop_front();
      next();
    }
  }

  // A linear search over the latest applied rows. With two keys of one route string the first row
  // wins, so index and page lookups agree on one row. An unknown route gives nullopt.
  std::optional<std::size_t> index_of(std::string_view route) const {
    for (std::size_t i = 0; i < keys.size(); ++i) {
      if (route_key(keys[i]) == route) return i;
    }
    return std::nullopt;
  }

  bool detail_open() const { return detail_for && detail_for->erased_peek(); }
  // Without a predicate the content list applies to all keys.
  bool applies_to(const K& key) const { return !only_for || (*only_for)(key); }

  void back_push(BackAction action) { host_cx.back_actions->push_back(std::move(action)); }
  void back_pop() {
    // The empty check matters because set_presentation_now clears the whole stack and may leave it
    // empty when nothing is shown.
    if (!host_cx.back_actions->empty()) host_cx.back_actions->pop_back();
  }

  // Passing nullopt clears the mark. The same index goes to the native menu, if there is one, and
  // to the node on which the selected row can be probed.
  void mark_row(std::optional<std::size_t> row) {
    std::optional<std::uint64_t> index;
    if (row) index = *row;
    if (menu_node) send_menu_patch(*menu_node, NavMenuPatch(NavMenuPatch::Select{index}));
    // With a composed sidebar there is no menu node, so the sidebar page carries the probed
    // selection instead.
    const RNode probe = menu_node.value_or(sidebar_page);
    vesk_core::tree::with_tree([&](vesk_core::tree::TreeOps& tree) {
      if (tree.node_exists(probe)) {
        tree.set_probe_selected(
            probe,
            row ? std::optional<std::int64_t>(static_cast<std::int64_t>(*row)) : std::nullopt);
      }
    });
  }

  void content_level_patch(bool entered) {
    send_nav_patch(node, NavPatch(NavPatch::ContentLevel{entered}));
  }

  // Throws a page away: its scope, its size record and its subtree.
  void dispose_page(ResidentPage page) { evict_page(std::move(page), host_cx.page_sizes); }

  // Takes the last page off a stacked presentation with its pop patch and back action.
  void pop_last_page() {
    // Needs at least one page. The page leaves the list first and its scope is disposed before its
    // subtree is removed, so reactions of the page no longer run against nodes that are gone.
    // `shown` is left alone on purpose: after a detail closes it still names the key whose page a
    // later opening builds again.
    ResidentPage page = std::move(pages.back());
    pages.pop_back();
    vesk_reactive::Scope(page.scope).dispose();
    send_nav_patch(node, NavPatch(NavPatch::Pop{}));
    back_pop();
    if (host_cx.page_sizes) host_cx.page_sizes->erase(page.page);
    vesk_core::tree::with_tree(
        [&](vesk_core::tree::TreeOps& tree) { tree.remove_subtree(page.page); });
    relayout_now();
  }

  void switch_content(const K& key) {
    if (!content_list) return;
    // Does nothing unless the answer differs from the cell. On a change, three readers are brought
    // in step: the layout through the shared cell, the toolbar gate through the signal, and the
    // back end through the ListColumn patch.
    const bool applies = applies_to(key);
    if (applies == *content_applies) return;
    *content_applies = applies;
    if (content_shown) content_shown->set(applies);
    send_nav_patch(node, NavPatch(NavPatch::ListColumn{applies}));
  }

  void show_page_now(const std::string& key);
  void set_presentation_now(NavPresentation next);
  void build_page_content(const K& item_key, const std::string& key, RNode page, bool tabs);
  void show_all_pages();
};

template <typename S, RouteKey K>
void Host<S, K>::build_page_content(const K& item_key, const std::string& key, RNode page,
                                    bool tabs) {
  // detail_builder is set when the content list is composed into the page; otherwise the item's
  // own page is built.
  AnyPiece piece = detail_builder ? detail_builder(item_key) : items->build_page(item_key);
  const Predicate gate = destination_gate(selection, key);
  // Moves the piece out, so this closure may run once; the two branches below call it exactly once
  // between them.
  auto build = [&] {
    vesk_core::toolbar::with_page_in(page, window, gate, 3, [&] {
      vesk_core::build::BuildCx under{page};
      static_cast<void>(std::move(piece).build(under));
    });
  };
  // Tab pages are all resident together, so each one counts as active by its own gate and is built
  // without this host's context. The single page of a split or stack gets host_cx.
  if (tabs) {
    with_page_active(gate, [&] { with_nav_host(std::nullopt, build); });
  } else {
    with_nav_host(host_cx, build);
  }
}

// Works in stages: take the old page away, handle an empty or unknown key, bring the list column
// in step, reuse a resident page, settle the content level, and finally create, push and fill a
// new page. Each early return leaves `shown` and the marked row describing what is on screen. It
// has to run inside serial, since it patches the tree and changes the page list in several steps.
template <typename S, RouteKey K>
void Host<S, K>::show_page_now(const std::string& key) {
  // Asking for the shown key again is free. Callers that want the page rebuilt or reselected, such
  // as the detail reaction and the tab reordering, reset `shown` beforehand.
  if (shown && *shown == key) return;
  const bool tabs = is_tabs(*presentation);
  // When this holds, a key the list applies to gets a page just while the detail is open; with the
  // detail closed the content list itself is the top level.
  const bool gated = *presentation == NavPresentation::Stack && content_emulated && detail_for;
  // Popped before the key is looked up, so an empty or unknown key leaves no old page behind. Its
  // back action goes too, which must happen before the content level's action below it is popped.
  // With the actions clear_selection, close_detail an empty key first removes close_detail here
  // and then clear_selection in the next block.
  if (!tabs && !pages.empty()) pop_last_page();
  shown.reset();
  if (key.empty()) {
    if (content_level) {
      content_level = false;
      content_level_patch(false);
      back_pop();
    }
    mark_row(std::nullopt);
    return;
  }
  const std::optional<std::size_t> found = index_of(key);
  if (!found) {
    mark_row(std::nullopt);
    return;
  }
  const std::size_t i = *found;
  const K item_key = keys[i];
  // Done before the new page is created and laid out, so the relayout further down already sees
  // whether the list column is shown.
  switch_content(item_key);

  // Outside tabs the page was popped above, so a match here is a tab that already exists. The
  // index must be the page's place in the back end's tab order, which is why `pages` and the tabs
  // are reordered together.
  for (std::size_t j = 0; j < pages.size(); ++j) {
    if (pages[j].key != key) continue;
    send_nav_patch(node, NavPatch(NavPatch::SelectTab{j}));
    relayout_now();
    shown = key;
    mark_row(i);
    return;
  }

  // Also used after this block: `applies` chooses the title source and `stacked` the back action.
  bool applies = false;
  bool stacked = false;
  if (content_list) {
    applies = applies_to(item_key);
    stacked = gated && applies;
    // Entering the level adds its own clear_selection, beneath the close_detail that a pushed page
    // adds later. Moving from one applicable key to another keeps the level and adds nothing.
    if (stacked && !content_level) {
      content_level = true;
      content_level_patch(true);
      back_push(clear_selection);
    }
    // The list does not apply to this key, so its page belongs directly above the sidebar. Level
    // and back action are removed first, or one extra back step would remain.
    if (gated && !applies && content_level) {
      content_level = false;
      content_level_patch(false);
      back_pop();
    }
    if (stacked) {
      if (!detail_for) vesk::fatal("gated implies Some");
      // The detail is closed, so the walk ends at the content list. `shown` is recorded without a
      // page, which is exactly the state from which the detail reaction later builds one.
      if (!detail_for->erased_peek()) {
        content_level_patch(true);
        shown = key;
        mark_row(i);
        return;
      }
    }
  }

  std::string title_text;
  std::optional<TextSource> title_source;
  // The detail title names pages reached through the content list. A key the list does not apply
  // to keeps its own item title, as does each page when no list exists in the host.
  if (content_list && detail_title && applies) {
    title_text = detail_title->initial();
    title_source = detail_title;
  } else {
    // Falls back to an empty title if the titles list is shorter than the keys list.
    title_text = i < titles.size() ? titles[i] : std::string();
    title_source = items->static_title(key);
  }
  const bool immersive = items->immersive_of(key);
  vesk_spec::props::NavPageProps props;
  props.title = title_text;
  props.immersive = immersive;
  props.pane = vesk_spec::props::Pane::Content;
  // The page node exists before the Push or SelectTab patch that shows it, and before its content
  // is built beneath it.
  const RNode page = nav_page(node, props, host_cx.page_sizes);
  if (!tabs) {
    // Over an emulated content list the page's action closes the detail, otherwise it clears the
    // selection. With an open detail in such a stack the actions are clear_selection,
    // close_detail: the first back step returns to the list, the second to the sidebar.
    back_push(stacked && detail_for ? close_detail : clear_selection);
    send_nav_patch(node, NavPatch(NavPatch::Push{title_text, immersive}));
  }
  // A child of the scope the selector was built in, not of the reaction or event that asked for
  // the page. The page therefore lives until its own scope is disposed, however often the asking
  // reaction runs again.
  const vesk_reactive::Scope scope = vesk_reactive::Scope::create_child(parent_scope);
  scope.enter([&] { build_page_content(item_key, key, page, tabs); });
  pages.push_back(ResidentPage{key, scope.key(), page});
  // Taken after the push: with three pages before, the new one is at index 3. Split and Stack
  // already announced the page with Push, so SelectTab is for tabs alone.
  const std::size_t j = pages.size() - 1;
  if (tabs) send_nav_patch(node, NavPatch(NavPatch::SelectTab{j}));
  relayout_now();
  if (title_source) {
    // Bound in the page's scope, so title updates end with the page. The initial text has already
    // gone out in the page's properties.
    scope.enter([&] {
      std::move(*title_source)
          .bind_to(
              node,
              [](const std::string& text) -> vesk_spec::AnyRecord {
                return NavPatch(NavPatch::SetTitle{text});
              },
              false);
    });
  }
  // Recorded last, once the page is built, listed and laid out.
  shown = key;
  mark_row(i);
}

// Shows every item's page in item order, then the selected key's.
template <typename S, RouteKey K>
void Host<S, K>::show_all_pages() {
  // Each call makes its page the shown one, so the selected key has to come last. Starting without
  // pages, keys a, b, c with b selected build pages 0, 1, 2, and the closing call finds b resident
  // and sends SelectTab 1. With an empty selection the closing call unmarks the row and leaves the
  // pages in place.
  std::vector<std::string> routes;
  routes.reserve(keys.size());
  for (const K& key : keys) routes.push_back(route_key(key));
  for (const std::string& route : routes) show_page_now(route);
  show_page_now(route_key(peek_selection(selection)));
}

// Converts pages and back actions from the old presentation's shape to the new one's: tabs hold
// all pages and push no back actions, a split or stack holds one page with its action, and an
// emulated stack adds the content level. Both callers run it inside serial, so a selection written
// here has its page shown after this function is done.
template <typename S, RouteKey K>
void Host<S, K>::set_presentation_now(NavPresentation next) {
  // Read before the cell is overwritten, because the conversions depend on which pair of
  // presentations is crossed. A change between the two tab kinds rebuilds nothing.
  const NavPresentation old = *presentation;
  *presentation = next;
  if (host_cx.closed) *host_cx.closed = next == NavPresentation::Split;
  presentation_signal.set(next);
  if (!is_tabs(old) && is_tabs(next)) {
    show_all_pages();
  } else if (is_tabs(old) && !is_tabs(next)) {
    // Leaving tabs keeps the shown key's page with its state and disposes of the others. The tabs
    // pushed no back actions, so the stack is started afresh with the one that the kept page
    // needs.
    const std::optional<std::string> current = shown;
    auto [kept, others] = split_by_selection(std::move(pages), current);
    pages = std::move(kept);
    for (ResidentPage& page : others) dispose_page(std::move(page));
    host_cx.back_actions->clear();
    if (current) back_push(clear_selection);
    relayout_now();
  }
  // A stack without a list can rest on its sidebar with nothing selected. The other cases have a
  // column or tab to fill, so the first key is selected when the selection is empty.
  if (next == NavPresentation::Stack && !content_list) return;
  if (route_key(peek_selection(selection)).empty() && !keys.empty()) {
    write_key(selection, keys.front());
  }
  if (content_list && shown) {
    if (const auto i = index_of(*shown)) switch_content(keys[*i]);
  }
  // What follows sorts out the extra level of an emulated content list, which matters when a
  // detail binding decides whether the page is open.
  if (!content_emulated || !detail_for) return;
  if (next == NavPresentation::Stack) {
    if (!shown) return;
    const auto i = index_of(*shown);
    if (!i || !applies_to(keys[*i])) return;
    if (!content_level) {
      content_level = true;
      content_level_patch(true);
    }
    // The actions are rebuilt from the bottom: clear_selection for the content level, then
    // close_detail if the detail is open and its page stays on top.
    host_cx.back_actions->clear();
    back_push(clear_selection);
    if (detail_for->erased_peek()) {
      back_push(close_detail);
    } else if (!pages.empty()) {
      // The same removal as in pop_last_page but without back_pop: the stack was just rebuilt
      // without an action for this page, so a pop would take away the content level's
      // clear_selection. `shown` stays set, so opening the detail can build the page again.
      ResidentPage page = std::move(pages.back());
      pages.pop_back();
      vesk_reactive::Scope(page.scope).dispose();
      send_nav_patch(node, NavPatch(NavPatch::Pop{}));
      if (host_cx.page_sizes) host_cx.page_sizes->erase(page.page);
      vesk_core::tree::with_tree(
          [&](vesk_core::tree::TreeOps& tree) { tree.remove_subtree(page.page); });
      relayout_now();
    }
  } else if (next == NavPresentation::Split) {
    // A split shows the list beside the detail, so there is no separate level. A page that is
    // still there needs one clear_selection and no close_detail.
    content_level = false;
    if (!pages.empty()) {
      host_cx.back_actions->clear();
      back_push(clear_selection);
      return;
    }
    // The stack had dropped the page because the detail was closed, while a split shows it
    // regardless. Resetting `shown` is needed, as show_page_now would otherwise return at once for
    // the same key.
    if (shown) {
      const std::string former = *shown;
      shown.reset();
      show_page_now(former);
    }
  }
}

// Applies new columns: the menu patch, the selection repair and the resident pages.
// `known` is the change the binding found against the columns of application `against`; when
// another application came in between, the change is found again.
struct KnownChange {
  // The value of `applications` at the time of the comparison.
  std::uint64_t against = 0;
  std::optional<std::vector<std::uint64_t>> changed_rows;
};

// Calls show_page_now directly, so it must itself run inside serial. The order matters: first the
// rows, then pages of vanished keys, then the selection, then the menu patch carrying the repaired
// selection, and at the end the tabs and the shown page. For example, when rows a, b, c lose the
// selected c in a split, c's page is disposed of, the selection becomes empty and then a, the
// patch selects row 0 and a's page is shown.
template <typename S, RouteKey K>
void apply_columns(const std::shared_ptr<Host<S, K>>& host, MenuColumns<K> columns,
                   std::optional<KnownChange> known = std::nullopt) {
  Host<S, K>& h = *host;
  std::optional<std::vector<std::uint64_t>> changed;
  // The row difference is valid against one particular set of applied columns. On the very first
  // application there is nothing to compare with and `changed` stays empty.
  if (known && known->against == h.applications) {
    changed = std::move(known->changed_rows);
  } else if (h.applied) {
    changed = changed_menu_rows(*h.applied, columns);
  }
  ++h.applications;
  // Replaced before the pages are touched, because show_page_now looks keys and titles up in these
  // members.
  h.keys = columns.keys;
  h.titles = columns.titles;
  const auto named = [&](const std::string& route) {
    return std::find(columns.ids.begin(), columns.ids.end(), route) != columns.ids.end();
  };

  std::string s = route_key(peek_selection(h.selection));
  bool keep = false;
  // A selected key whose row has vanished may be kept if the predicate says so. Both its page and
  // the selection then survive without a row, and the menu patch selects nothing.
  if (!s.empty() && !named(s)) {
    const K selected = peek_selection(h.selection);
    keep = h.retain_selection && (*h.retain_selection)(selected);
  }
  std::optional<std::string> retained;
  if (keep) retained = s;
  auto [kept, dropped] = split_keep_evict(std::move(h.pages), columns.ids.values(), retained);
  h.pages = std::move(kept);
  if (!dropped.empty()) {
    // Runs as a loop of its own before the pages are moved away, since it reads their keys. Were
    // `shown` left set, a key that returns later would count as already shown and get no page.
    for (const ResidentPage& page : dropped) {
      if (h.shown && *h.shown == page.key) h.shown.reset();
    }
    for (ResidentPage& page : dropped) h.dispose_page(std::move(page));
    relayout_now();
  }
  if (!keep && !s.empty() && !named(s)) write_key(h.selection, empty_key<K>());

  // Read again because the selection may just have been emptied.
  s = route_key(peek_selection(h.selection));
  // Outside a stack something must be selected while there are rows, so the first row steps in.
  // `s` is updated by hand to match what was written.
  if (*h.presentation != NavPresentation::Stack && !columns.keys.empty() && s.empty()) {
    write_key(h.selection, columns.keys.front());
    s = columns.ids.front();
  }
  // The first row with the route is marked, as in index_of. It stays empty for a retained key
  // without a row.
  std::optional<std::uint64_t> selected;
  for (std::size_t i = 0; i < columns.ids.size(); ++i) {
    if (columns.ids[i] == s) {
      selected = i;
      break;
    }
  }
  if (h.menu_node) {
    NavMenuPatch::Columns patch;
    patch.selected = selected;
    patch.rows = columns.menu_rows(h.document_tabs, h.menu_drag);
    patch.changed_rows = std::move(changed);
    send_menu_patch(*h.menu_node, NavMenuPatch(std::move(patch)));
  }
  if (h.has_progress) {
    // The revision is part of the value that the progress reaction compares, so a bump makes it
    // send the progress again even if no entry changed. try_with gives nothing when the signal
    // cannot be read, and the bump is then skipped.
    const auto next = h.revision.try_with([](std::uint64_t value) { return value + 1; });
    if (next) h.revision.set(*next);
  }
  if (is_tabs(*h.presentation)) {
    for (const std::string& id : columns.ids) {
      // New rows get their page appended at the end, and the step after this one puts the pages in
      // row order. Each call changes the shown page; the call at the end of this function returns
      // to the selected one.
      const bool resident = std::any_of(h.pages.begin(), h.pages.end(),
                                        [&](const ResidentPage& page) { return page.key == id; });
      if (!resident) h.show_page_now(id);
    }
    // Each page once, in row order; a repeated route string maps to its page the first time.
    std::vector<std::uint64_t> order;
    // `order` lists old page indices in their new sequence. Pages a, b, c with rows c, a, b give
    // 2, 0, 1. With rows a, a, b and pages a, b the second a finds its page taken and adds
    // nothing, giving 0, 1.
    std::vector<bool> taken(h.pages.size(), false);
    for (const std::string& id : columns.ids) {
      for (std::size_t j = 0; j < h.pages.size(); ++j) {
        if (h.pages[j].key == id && !taken[j]) {
          taken[j] = true;
          order.push_back(j);
          break;
        }
      }
    }
    bool identity = true;
    for (std::size_t j = 0; j < order.size(); ++j) identity = identity && order[j] == j;
    // The lengths differ when a retained page has no row; an order that left it out would lose the
    // page, so nothing is moved then. An unchanged order sends no patch.
    if (order.size() == h.pages.size() && !identity) {
      ResidentPages ordered;
      ordered.reserve(order.size());
      for (const std::uint64_t j : order) ordered.push_back(std::move(h.pages[j]));
      h.pages = std::move(ordered);
      send_nav_patch(h.node, NavPatch(NavPatch::Reorder{std::move(order)}));
      // The selected page may now have another index, and the reset makes the call below send
      // SelectTab for it.
      h.shown.reset();
    }
  }
  h.show_page_now(s);
  // Stored last, since the moved columns were still being read up to here. The next comparison in
  // the column binding is made against this value.
  h.applied = std::move(columns);
}

// Builds the page of a key shown beside a content list the selector composes itself: the content
// and the item's page side by side while there is room, else the item's page alone or, with a
// detail binding, the gated detail column. A key the content list does not apply to gets its
// page alone. Whatever the condition builds, also later, joins the page the piece is built in.
template <typename S, RouteKey K>
std::function<AnyPiece(const K&)> composed_detail(std::weak_ptr<Host<S, K>> weak,
                                                  std::vector<toolbar::ToolbarSource> toolbar,
                                                  PageBuilder content, double width) {
  // The function is stored in the host it refers to, so it holds the host weakly; a shared pointer
  // would keep the host alive through itself.
  return [weak, toolbar = std::move(toolbar), content = std::move(content),
          width](const K& key) -> AnyPiece {
    const std::shared_ptr<Host<S, K>> locked = weak.lock();
    if (!locked) vesk::fatal("vesk-pieces: a detail page was asked of a disposed selector");
    const Host<S, K>& d = *locked;
    const std::shared_ptr<SelItems<K>> items = d.items;
    if (d.only_for && !(*d.only_for)(key)) return items->build_page(key);
    using vesk_core::layout::Dimension;

    // Captured by value, because the condition below may build this branch long after this call
    // has returned, and may do so repeatedly.
    std::function<AnyPiece()> side_by_side = [items, content, width, key] {
      std::vector<AnyPiece> parts;
      parts.push_back(
          decorators::decorate((*content)()).width(width).grow(Dimension::Height).any());
      parts.push_back(decorators::decorate(items->build_page(key)).grow(Dimension::Both).any());
      return decorators::decorate(containers::row(std::move(parts))).grow(Dimension::Both).any();
    };
    std::function<AnyPiece()> alone = [items, key] { return items->build_page(key); };
    if (d.detail_for) {
      // The title is taken from the item's own title source if there is one, else from its applied
      // row, and as a last resort from the route string.
      const std::string route = route_key(key);
      std::string title = route;
      std::optional<TextSource> item_title = items->static_title(route);
      if (item_title) {
        title = item_title->initial();
      } else if (const auto i = d.index_of(route); i && *i < d.titles.size()) {
        title = d.titles[*i];
      }
      GatedDetail<K> gated{std::move(title),
                           toolbar,
                           key,
                           std::move(item_title),
                           d.detail_title,
                           vesk_reactive::AnyBinding<bool>(d.detail_for),
                           content,
                           items,
                           d.host_cx};
      // With a detail binding the narrow form is the gated column, which takes over from the
      // item's bare page. The wide form above is unaffected.
      alone = [gated = std::move(gated), presentation = d.presentation_signal, window = d.window] {
        return gated_detail_piece(gated, presentation, window);
      };
    }
    // The presentation is read through the signal, so the condition is evaluated again when it
    // changes. Under tabs the width class decides: compact means no room, and so does an unknown
    // size class.
    auto roomy = [presentation = d.presentation_signal, window = d.window] {
      switch (presentation.get()) {
        case NavPresentation::Split:
          return true;
        case NavPresentation::Stack:
          return false;
        default: {
          const std::optional<vesk_spec::SizeClass> classes =
              vesk_core::ambient::text_size_class(window);
          return classes && classes->width != vesk_spec::WidthClass::Compact;
        }
      }
    };
    // Filled when the piece is built and shared by both branches. A later switch runs outside that
    // build, so the page context has to be remembered here and entered again.
    auto frame = std::make_shared<std::optional<PageContext>>();
    return AnyPiece(vesk_core::build::PieceFn{[frame, roomy, side_by_side,
                                               alone](vesk_core::build::BuildCx& cx) {
      *frame = PageContext::current();
      return AnyPiece(structure::when(roomy,
                                      [frame, side_by_side] {
                                        return PageContext::enter(frame, side_by_side());
                                      })
                          .otherwise([frame, alone] { return PageContext::enter(frame, alone()); }))
          .build(cx);
    }});
  };
}

}  // namespace selector_detail

// Builds a description into the navigation host under the context's parent; answers the host.
template <typename S, RouteKey K>
RNode build_selector(Nav<S, K> nav, vesk_core::build::BuildCx& cx) {
  using namespace selector_detail;
  using vesk_core::build::BuildCx;
  using vesk_process::Support;
  using vesk_reactive::Scope;
  using vesk_reactive::Signal;
  NavFields<S, K>& f = nav.fields;

  // Capabilities and the presentation.
  const RNode window = vesk_core::toolbar::window_being_built();
  // The same support and request are used again at the end to decide how the presentation follows
  // the window, so the build and later changes go by the same inputs.
  const NavSupport support = NavSupport::ask();
  NavRequest request;
  if (f.presentation) request.presentation = static_cast<NavPresentation>(*f.presentation);
  request.tab_preference = f.tab_preference;
  request.has_content = static_cast<bool>(f.content);
  // The window's room as its text sees it: large text wants the room of a wider window.
  const std::optional<vesk_spec::SizeClass> size_class =
      vesk_reactive::untrack([&] { return vesk_core::ambient::text_size_class(window); });
  // The choice separates what the back end is told, `native`, from what this code acts on,
  // `framework`. Host state follows the latter.
  const PresentationChoice choice = choose_at_build(support, request, size_class);

  // The reactions below own the host through shared pointers, while event handlers, route
  // callbacks and the actions stored in the host hold it weakly. Once the reactions are gone,
  // those callbacks find no host and do nothing.
  auto host = std::make_shared<Host<S, K>>(f.selection);
  Host<S, K>& h = *host;
  h.window = window;
  h.presentation = std::make_shared<NavPresentation>(choice.framework);
  h.presentation_signal = Signal<NavPresentation>(choice.framework);
  h.parent_scope = Scope::current();
  h.content_list = choice.content_list && static_cast<bool>(f.content);
  h.content_emulated = h.content_list && choice.emulated_content_list;
  h.detail_for = f.detail_for;
  h.only_for = f.only_for;
  h.detail_title = f.detail_title;
  h.document_tabs = f.document_tabs.has_value();
  h.retain_selection = f.retain_selection;
  h.has_progress = static_cast<bool>(f.progress);
  // The layout is made before the pages exist, so it gets cells that are filled once the page
  // nodes are created.
  auto sidebar_cell = std::make_shared<std::optional<RNode>>();
  auto content_cell = std::make_shared<std::optional<RNode>>();

  const std::string title = f.title.initial();
  const bool sidebar_toggle = f.sidebar_toggle && f.tab_preference != 1;
  // Consumes the sources; from here on, rows are derived through h.items.
  h.items = SelItems<K>::make(std::move(f.sources), f.destination);
  {
    // Restoring, the first selection and the first tab pages need rows before the column binding
    // has run. `applied` is deliberately left empty, so that binding's first run goes through in
    // full.
    MenuColumns<K> first =
        MenuColumns<K>::from_rows(vesk_reactive::untrack([&] { return h.items->derive(); }));
    h.keys = std::move(first.keys);
    h.titles = std::move(first.titles);
  }

  // Restoring a stored selection.
  if (f.persist_key && !vesk_core::nav::has_launch_deeplink()) {
    // A deep link at launch takes precedence over the stored value. A stored route without a row
    // is ignored, and the binding keeps the value it had. This must precede the saving reaction at
    // the end, whose first run would overwrite the stored value.
    if (std::optional<std::string> stored = vesk_core::nav::nav_store_load(*f.persist_key)) {
      // An empty stored route records that nothing was selected, which differs from having no
      // stored value: it clears the selection.
      if (stored->empty()) {
        write_key(h.selection, empty_key<K>());
      } else if (h.index_of(*stored)) {
        if (std::optional<K> key = Route<K>::from_key(*stored)) write_key(h.selection, *key);
      }
    }
  }

  auto page_sizes = std::make_shared<PageSizes::element_type>();
  if (f.only_for && h.content_list) {
    // Settles whether the list column starts out shown. With an empty selection the first item
    // decides, because that item is selected further down when a content list exists.
    const K selected = peek_selection(h.selection);
    if (!route_key(selected).empty()) {
      *h.content_applies = (*f.only_for)(selected);
    } else if (!h.keys.empty()) {
      *h.content_applies = (*f.only_for)(h.keys.front());
    }
  }

  // The host node.
  vesk_spec::props::NavProps props;
  props.title = title;
  if (h.content_list) props.list_width = f.content_width;
  props.list_shown = *h.content_applies;
  props.presentation = choice.native;
  props.document_tabs = f.document_tabs;
  if (f.search) props.search = f.search->lower();
  props.automatic = choice.automatic;
  props.sidebar_toggle = sidebar_toggle;
  // Shares its cells with the host: sizes, presentation, page nodes and the applies flag are read
  // through pointers and may change after this.
  auto layout = std::make_shared<vesk_core::layout::NavLayout>(
      page_sizes, h.presentation, sidebar_cell, content_cell, h.content_applies, f.content_width);
  h.node = cx.native(vesk_spec::kind::kNav, props, layout, vesk_core::layout::LayoutFlex{}, false);
  if (f.on_event)
    cx.on(h.node, [on_event = f.on_event](const vesk_spec::Event& e) { (*on_event)(e); });
  // Needs the finished node and must exist before pages are built or back actions pushed, as both
  // go through it.
  h.host_cx = NavHostCx::make(h.node, page_sizes);
  *h.host_cx.closed = choice.framework == NavPresentation::Split;

  std::weak_ptr<Host<S, K>> weak = host;
  // The flag passed with a back request is ignored by this action and by the next one.
  h.clear_selection = std::make_shared<const std::function<void(bool)>>([weak](bool) {
    if (auto locked = weak.lock()) write_key(locked->selection, empty_key<K>());
  });
  h.close_detail = std::make_shared<const std::function<void(bool)>>([weak](bool) {
    if (auto locked = weak.lock(); locked && locked->detail_for)
      locked->detail_for->erased_write(false);
  });

  // The sidebar page and its toolbar.
  vesk_spec::props::NavPageProps sidebar_props;
  sidebar_props.title = title;
  sidebar_props.pane = vesk_spec::props::Pane::Sidebar;
  h.sidebar_page = nav_page(h.node, sidebar_props, page_sizes);
  *sidebar_cell = h.sidebar_page;
  if (f.search) {
    f.search->install(h.node, vesk_core::toolbar::Chrome::page(h.sidebar_page), *props.search);
    // Search events arrive at the host node, not at the sidebar page. The handler copies the
    // search description because it outlives this function.
    cx.on(h.node, [search = *f.search](const vesk_spec::Event& event) {
      if (const auto* text = std::get_if<vesk_spec::Event::SearchChanged>(&event)) {
        search.query.set(text->text);
      } else if (const auto* scope = std::get_if<vesk_spec::Event::SearchScope>(&event)) {
        if (search.selected_scope) {
          search.selected_scope->set(static_cast<std::size_t>(scope->scope));
        }
      } else if (const auto* submitted = std::get_if<vesk_spec::Event::SearchSubmitted>(&event)) {
        if (search.on_submit) (*search.on_submit)(submitted->text);
      }
    });
  }
  // The detail pieces keep their own copy of the toolbar sources the sidebar page consumes.
  std::vector<vesk_pieces::toolbar::ToolbarSource> detail_toolbar = f.toolbar;
  // Entered for the toolbar alone; the sidebar's content enters the same page again below. The
  // toggle is contributed first and so precedes the description's own items.
  vesk_core::toolbar::with_page_in(h.sidebar_page, window, nullptr, 1, [&] {
    const vesk_core::toolbar::Chrome sidebar_chrome =
        vesk_core::toolbar::Chrome::page(h.sidebar_page);
    if (sidebar_toggle &&
        vesk_core::tree::capability(vesk_spec::Cap::Toolbar) != Support::Unsupported) {
      vesk_pieces::toolbar::contribute(
          sidebar_chrome,
          vesk_pieces::toolbar::into_source(vesk_pieces::toolbar::sidebar_toggle_item(window)));
    }
    for (auto& source : f.toolbar)
      vesk_pieces::toolbar::contribute(sidebar_chrome, std::move(source));
  });

  // The sidebar: the sectioned outline when sections collapse, the composed reorderable list
  // when rows move and the back end only emulates reordering, else the native menu.
  const Support reorder_support = vesk_core::tree::capability(vesk_spec::Cap::NavReorder);
  // Collapsible sections take precedence over dragging. With native reordering and no such
  // sections the menu handles the drag; with emulated reordering the composed list does; with
  // neither the plain menu is built and `drag` has no effect.
  if (f.drag && reorder_support == Support::Native && !f.collapsed_sections) h.menu_drag = f.drag;
  std::optional<AnyPiece> composed_sidebar;
  if (f.collapsed_sections) {
    composed_sidebar = section_sidebar<K>(h.items, h.selection, *f.collapsed_sections,
                                          f.on_section_toggle, f.progress);
  } else if (f.drag && reorder_support == Support::Emulated) {
    composed_sidebar = reorder_sidebar<K>(h.items, h.selection, *f.drag, f.progress);
  }
  {
    vesk_spec::props::NavMenuProps menu_props;
    const std::string selected = route_key(peek_selection(h.selection));
    if (!selected.empty()) {
      // A selected key without a row leaves the menu without an initial selection.
      if (const auto i = h.index_of(selected)) menu_props.selected = *i;
    }
    MenuColumns<K> first;
    first = MenuColumns<K>::from_rows(vesk_reactive::untrack([&] { return h.items->derive(); }));
    menu_props.rows = first.menu_rows(h.document_tabs, h.menu_drag);
    menu_props.regroup = h.menu_drag && h.menu_drag->is_regroup();
    // Prepared in each case but built just when no composed sidebar was made. Otherwise it is
    // dropped unbuilt and menu_node stays empty.
    auto menu_piece = vesk_core::build::PieceFn{[host, menu_props, on_event = f.on_event,
                                                 refresh = f.refresh](BuildCx& mcx) {
      const RNode menu = mcx.leaf(vesk_spec::kind::kNavMenu, menu_props, {});
      // From here on, mark_row, apply_columns and the progress reaction can patch the menu.
      host->menu_node = menu;
      std::weak_ptr<Host<S, K>> weak_menu = host;
      if (host->menu_drag) {
        // Lets a script move a row through the same callbacks as a drag by hand, but with an
        // answer: the resulting row, or the reason for a refusal.
        vesk_core::list::set_scripted_reorder(
            menu,
            [weak_menu](std::uint64_t from,
                        std::uint64_t to) -> std::expected<std::uint64_t, std::string> {
              auto locked = weak_menu.lock();
              if (!locked) return std::unexpected(std::string("vesk-pieces: the menu is gone"));
              // Derived afresh, so the move is judged by the current items even if their columns
              // have not been applied yet.
              NavRows<K> rows = vesk_reactive::untrack([&] { return locked->items->derive(); });
              const SidebarDrag<K> drag = *locked->menu_drag;
              if (const auto* reorder = std::get_if<NavReorder<K>>(&drag.mode)) {
                const auto answer =
                    script_nav_reorder<K>(rows.keys, rows.section_titles, *reorder, from, to);
                if (!answer) return std::unexpected(std::string(answer.error()));
                return *answer;
              }
              const auto& regroup = std::get<NavRegroup<K>>(drag.mode);
              const RegroupResult<K> result =
                  RegroupRows<K>::from_nav(std::move(rows)).display_drop(regroup.drag, from, to);
              // Three outcomes: a denial is reported as an error, a drop calls on_drop, and a move
              // that amounts to neither answers `to` without calling anything.
              if (const auto* denied = std::get_if<Denied>(&result)) {
                return std::unexpected(std::string(denied->message));
              }
              if (const auto* drop = std::get_if<NavDrop<K>>(&result)) (*regroup.on_drop)(*drop);
              return to;
            });
      }
      if (refresh) {
        // The menu shows whether a refresh runs; a refresh request starts one unless one runs.
        vesk_reactive::create_reaction(
            [menu, running = refresh->running, sent = std::optional<bool>()]() mutable {
              const bool now = running.get();
              // `sent` starts empty, so the first run sends the state in either case; later runs
              // send it when it differs.
              if (sent && *sent == now) return;
              sent = now;
              vesk_reactive::untrack([&] { send_refresh_patch(menu, now); });
            },
            vesk_reactive::kEffectPriority);
        mcx.on(menu, [menu, refresh = *refresh](const vesk_spec::Event& event) {
          if (!std::holds_alternative<vesk_spec::Event::SidebarSignal>(event)) return;
          if (!refresh.running.get_untracked() && refresh.action) (*refresh.action)();
          // Answers the request with the actual state, since the reaction above stays silent when
          // `running` does not change. With no action, for instance, it goes from false to false,
          // and this patch is what tells the menu that nothing is running.
          send_refresh_patch(menu, refresh.running.get_untracked());
        });
      }
      if (on_event) mcx.on(menu, [on_event](const vesk_spec::Event& e) { (*on_event)(e); });
      mcx.on(menu, [weak_menu](const vesk_spec::Event& event) {
        auto locked = weak_menu.lock();
        if (!locked) return;
        Host<S, K>& m = *locked;
        if (const auto* picked = std::get_if<vesk_spec::Event::Selected>(&event)) {
          // The event carries a row index, which may lie beyond rows that have shrunk since; such
          // a pick is dropped.
          if (picked->row >= m.keys.size()) return;
          const K key = m.keys[picked->row];
          std::optional<std::string> label;
          if (picked->row < m.titles.size()) label = m.titles[picked->row];
          vesk_core::nav::note_navigation(route_key(key), label);
          write_key(m.selection, key);
          // Picking the row that is already selected in an emulated stack with a closed detail
          // changes no key, and show_page_now would return at once. The patch sent here still
          // brings the content list up.
          if (m.content_emulated && *m.presentation == NavPresentation::Stack && m.detail_for &&
              !m.detail_for->erased_peek() && m.applies_to(key)) {
            m.content_level_patch(true);
          }
          return;
        }
        if (!m.menu_drag) return;
        if (const auto* moved = std::get_if<vesk_spec::Event::RowMoved>(&event)) {
          const auto* reorder = std::get_if<NavReorder<K>>(&m.menu_drag->mode);
          // Row moves belong to the reorder mode. A regrouping drag or an index outside the
          // current rows is ignored.
          if (reorder == nullptr || moved->from >= m.keys.size() || moved->to >= m.keys.size()) {
            return;
          }
          // Copied, because on_move may change the items and thereby replace the key list. The
          // rows are not reordered here: the callback changes the source, and the column binding
          // brings the new order back.
          const K from = m.keys[moved->from];
          const K to = m.keys[moved->to];
          // Both ends must be movable; a fixed row can neither be dragged nor serve as the target.
          if ((*reorder->drag)(from) == NavDrag::Fixed || (*reorder->drag)(to) == NavDrag::Fixed) {
            return;
          }
          (*reorder->on_move)(from, to);
          return;
        }
        if (const auto* dropped = std::get_if<vesk_spec::Event::RowDropped>(&event)) {
          const auto* regroup = std::get_if<NavRegroup<K>>(&m.menu_drag->mode);
          if (regroup == nullptr) return;
          NavRows<K> rows = vesk_reactive::untrack([&] { return m.items->derive(); });
          // A drop that names row 3 becomes a drop before row 3. One that names no row passes
          // false, and the 0 given with it is a filler.
          const bool before = dropped->row.has_value();
          const RegroupResult<K> result =
              RegroupRows<K>::from_nav(std::move(rows))
                  .drop_at(regroup->drag, dropped->first, dropped->second, before,
                           dropped->row.value_or(0));
          // Unlike the scripted move, a denied drop has no one to report to and leaves the items
          // as they are.
          if (const auto* drop = std::get_if<NavDrop<K>>(&result)) (*regroup->on_drop)(*drop);
        }
      });
      return menu;
    }};
    AnyPiece sidebar = composed_sidebar
                           ? std::move(*composed_sidebar)
                           : decorators::decorate(std::move(menu_piece))
                                 .id(h.menu_drag ? vesk_core::element_id::ElementId(kReorderListId)
                                                 : vesk_core::element_id::ElementId(kNavMenuId))
                                 .any();
    std::vector<AnyPiece> column_children;
    if (f.sidebar_header) column_children.push_back(std::move(*f.sidebar_header));
    column_children.push_back(std::move(sidebar));
    AnyPiece wrapped =
        AnyPiece(containers::column(std::move(column_children)).spacing(4.0).alignment(0));
    // The sidebar is wrapped in an outer column and grows in both directions, so it takes the
    // spare room and the footer sits below it.
    if (f.sidebar_footer) {
      std::vector<AnyPiece> outer;
      outer.push_back(
          decorators::decorate(std::move(wrapped)).grow(vesk_core::layout::Dimension::Both).any());
      outer.push_back(std::move(*f.sidebar_footer));
      wrapped = decorators::decorate(containers::column(std::move(outer)).spacing(0.0).alignment(1))
                    .grow(vesk_core::layout::Dimension::Both)
                    .any();
    }
    // Built under the sidebar page and inside the host's context, so that pieces in the header,
    // menu and footer belong to this host.
    with_nav_host(h.host_cx, [&] {
      vesk_core::toolbar::with_page_in(h.sidebar_page, window, nullptr, 1, [&] {
        BuildCx under{h.sidebar_page};
        static_cast<void>(std::move(wrapped).build(under));
      });
    });
  }

  // The content list.
  if (h.content_list) {
    vesk_spec::props::NavPageProps content_props;
    content_props.title = title;
    content_props.pane = vesk_spec::props::Pane::List;
    const RNode content_page = nav_page(h.node, content_props, page_sizes);
    *content_cell = content_page;
    // Created before the content is built, because the gate handed to that build reads it.
    h.content_shown = Signal<bool>(*h.content_applies);
    auto gate = std::make_shared<const std::function<bool()>>([weak] {
      auto locked = weak.lock();
      if (!locked || !locked->content_shown) return false;
      // A signal that can no longer be read counts as hidden.
      const bool shown = locked->content_shown->try_with([](bool v) { return v; }).value_or(false);
      if (!shown) return false;
      // Beside its detail, and under it in a stack (a detail pushed over the list keeps the
      // list's commands at hand), the list's items show; tabs hide them while a detail shows.
      const auto p = locked->presentation_signal.try_with([](NavPresentation v) { return v; });
      if (p && (*p == NavPresentation::Split || *p == NavPresentation::Stack)) return true;
      return !locked->detail_for || !locked->detail_for->erased_read();
    });
    PageBuilder content = f.content;
    with_nav_host(h.host_cx, [&] {
      vesk_core::toolbar::with_page_in(content_page, window, gate, 2, [&] {
        BuildCx under{content_page};
        static_cast<void>((*content)().build(under));
      });
    });
  }

  // The pages of a content list composed here.
  if (f.content && !h.content_list) {
    // Has to be in place before the first pages are built below; pages built earlier would lack
    // the composed list.
    h.detail_builder =
        composed_detail<S, K>(weak, std::move(detail_toolbar), f.content, f.content_width);
  }

  // The first selection and the first pages.
  const NavPresentation p = choice.framework;
  // A plain stack may start on its sidebar with nothing selected. In the other cases the first
  // item is selected before the reactions are created, so their first run already sees it.
  if ((h.content_list || p != NavPresentation::Stack) &&
      route_key(peek_selection(h.selection)).empty() && !h.keys.empty()) {
    write_key(h.selection, h.keys.front());
  }
  // Builds the tabs ahead of the selection reaction, whose first run then finds the selected page
  // shown and does nothing.
  if (is_tabs(p)) h.serial([host] { host->show_all_pages(); });

  // The selection binding.
  vesk_reactive::create_reaction(
      [host] {
        // The selection is read outside untrack and is thereby the reaction's dependency. Showing
        // the page happens inside it, since signals read while the content is built would
        // otherwise rerun this reaction.
        std::string key = route_key(host->selection.get());
        vesk_reactive::untrack([&] { host->serial([host, key] { host->show_page_now(key); }); });
      },
      vesk_reactive::kEffectPriority);

  // The detail binding.
  if (h.detail_for) {
    vesk_reactive::create_reaction(
        [host, last = std::optional<bool>()]() mutable {
          const bool open = host->detail_for->erased_read();
          if (last && *last == open) return;
          last = open;
          vesk_reactive::untrack([&] {
            host->serial([host, open] {
              Host<S, K>& d = *host;
              // Tested when the operation runs, not when it is asked for, as an operation ahead of
              // it in the queue may have changed the presentation or left the content level.
              if (!d.content_emulated || *d.presentation != NavPresentation::Stack ||
                  !d.content_level) {
                return;
              }
              if (open) {
                // Selecting a with the detail closed left `shown` at a and no page. Opening resets
                // `shown` and shows a again, this time reaching the push. Closing pops the page
                // and keeps `shown`, so the cycle can repeat.
                if (d.pages.empty() && d.shown) {
                  const std::string key = *d.shown;
                  d.shown.reset();
                  d.show_page_now(key);
                }
              } else if (!d.pages.empty()) {
                d.pop_last_page();
              }
            });
          });
        },
        vesk_reactive::kEffectPriority);
  }

  // The composed content list's vote: while a detail shows beside a composed content list, back
  // requests close the detail first.
  if (h.detail_for && f.content && !h.content_list) {
    vesk_reactive::create_reaction(
        [host, only_for = f.only_for] {
          // Selection and detail are both read before the branch, so the reaction follows both
          // even while the detail is closed. The presentation is read just when it can affect the
          // vote.
          const K selected = host->selection.get();
          bool vote = host->detail_for->erased_read();
          if (vote) {
            const auto p = host->presentation_signal.try_with([](NavPresentation v) { return v; });
            vote = p && *p == NavPresentation::Split && !route_key(selected).empty() &&
                   (!only_for || (*only_for)(selected));
          }
          if (vote == host->voted) return;
          host->voted = vote;
          vesk_reactive::untrack([&] { host->host_cx.vote_guard(vote); });
        },
        vesk_reactive::kEffectPriority);
  }

  // The presentation following the window.
  const PresentationFollow follow = presentation_follow(support, request);
  if (follow == PresentationFollow::SizeClass) {
    vesk_reactive::create_reaction(
        [host, support, request, window, last = std::optional<NavPresentation>(p)]() mutable {
          const NavPresentation next =
              choose_presentation(support, request, vesk_core::ambient::text_size_class(window));
          // `last` starts with the presentation chosen at build, so the first run sends nothing
          // unless the size class leads to another choice by now.
          if (last && *last == next) return;
          last = next;
          vesk_reactive::untrack([&] {
            host->serial([host, next] {
              // The back end is told first and laid out, and then the pages are converted.
              send_nav_patch(host->node, NavPatch(NavPatch::Present{next}));
              relayout_now();
              host->set_presentation_now(next);
            });
          });
        },
        vesk_reactive::kEffectPriority);
  } else if (follow == PresentationFollow::BackEndEvent) {
    // Here the back end has already changed its presentation, so no Present patch goes out; the
    // pages are converted to match and laid out afterwards.
    cx.on(h.node, [weak](const vesk_spec::Event& event) {
      const auto* custom = std::get_if<vesk_spec::Event::Custom>(&event);
      if (custom == nullptr || custom->kind != kPresentationEventKind) return;
      auto locked = weak.lock();
      if (!locked) return;
      const auto next = static_cast<NavPresentation>(static_cast<std::uint8_t>(custom->value));
      locked->serial([locked, next] {
        locked->set_presentation_now(next);
        relayout_now();
      });
    });
  }

  // The column binding.
  vesk_reactive::create_reaction(
      [host] {
        // Derived outside untrack, which makes the reaction run again when the items change. An
        // equal result ends the run before anything is queued.
        MenuColumns<K> columns =
            MenuColumns<K>::from_rows(host->items->derive_without_section_ids());
        // One comparison both decides whether anything changed and finds the changed rows.
        std::optional<KnownChange> known;
        if (host->applied) {
          ColumnsChange change = compare_columns(*host->applied, columns);
          if (change.same) return;
          // Tagged with the current application count, because another application may already be
          // waiting in the queue and would make this difference stale.
          known = KnownChange{host->applications, std::move(change.changed_rows)};
        }
        vesk_reactive::untrack([&] {
          host->serial([host, columns = std::move(columns), known = std::move(known)]() mutable {
            apply_columns(host, std::move(columns), std::move(known));
          });
        });
      },
      vesk_reactive::kEffectPriority);

  // The progress binding.
  if (f.progress) {
    vesk_reactive::create_reaction(
        [host, progress = f.progress,
         last = std::optional<
             std::pair<std::uint64_t, std::vector<NavMenuPatch::RowProgress>>>()]() mutable {
          // Subscribes to the revision, so new rows bring a rerun although the key list read below
          // is not a signal.
          const std::uint64_t revision = host->revision.get();
          const auto entries = (*progress)();
          std::vector<std::string> ids;
          ids.reserve(host->keys.size());
          for (const K& key : host->keys) ids.push_back(route_key(key));
          auto value = std::make_pair(revision, row_progress<K>(ids, entries));
          if (last && *last == value) return;
          // A copy is kept because the list itself is moved into the patch. With a composed
          // sidebar there is no menu node and nothing is sent.
          last = value;
          if (host->menu_node) {
            vesk_reactive::untrack([&] {
              send_menu_patch(*host->menu_node,
                              NavMenuPatch(NavMenuPatch::Progress{std::move(value.second)}));
            });
          }
        },
        vesk_reactive::kEffectPriority);
  }

  // Route and back requests on the host.
  cx.on(h.node, [weak](const vesk_spec::Event& event) {
    if (const auto* route = std::get_if<vesk_spec::Event::RouteRequested>(&event)) {
      vesk_core::nav::navigate(route->route);
      return;
    }
    const auto* back = std::get_if<vesk_spec::Event::BackRequested>(&event);
    auto locked = weak.lock();
    if (back == nullptr || !locked) return;
    const auto& actions = locked->host_cx.back_actions;
    // Covers a detail shown beside a composed list, where the page's clear_selection is the one
    // action present. The first back request closes the detail and keeps the selection; the vote
    // then falls, and the next request clears the selection. A request with its flag set skips
    // this step and goes to the top action.
    if (!back->flag && locked->voted && actions->size() < 2 && locked->detail_for) {
      locked->detail_for->erased_write(false);
      return;
    }
    if (actions->empty()) return;
    // Held by its own pointer, since running the action may change the stack it came from.
    const BackAction top = actions->back();
    if (top) (*top)(back->flag);
  });

  // The route surface.
  if (f.routed) {
    note_routed_one_of_n();
    const bool has_content = static_cast<bool>(f.content);
    // Resolves a segment against the current rows, so a route without a row is not reachable.
    auto name = [weak](std::string_view segment) -> std::optional<K> {
      auto locked = weak.lock();
      if (!locked) return std::nullopt;
      if (const auto i = locked->index_of(segment)) return locked->keys[*i];
      return std::nullopt;
    };
    // An empty segment clears the selection and succeeds; an unknown one answers false and leaves
    // the selection as it was.
    auto reset = [weak, name](std::string_view segment) {
      auto locked = weak.lock();
      if (!locked) return false;
      if (segment.empty()) {
        write_key(locked->selection, empty_key<K>());
        return true;
      }
      std::optional<K> key = name(segment);
      if (!key) return false;
      write_key(locked->selection, std::move(*key));
      return true;
    };
    auto back = [weak, has_content] {
      auto locked = weak.lock();
      if (!locked) return false;
      Host<S, K>& r = *locked;
      const K selected = peek_selection(r.selection);
      // With nothing selected there is nothing to go back from, and the false answer says so.
      if (route_key(selected).empty()) return false;
      const NavPresentation now = *r.presentation;
      // An open detail is closed before the selection is cleared, in a split or on the content
      // level of an emulated stack. Elsewhere one step back clears the selection.
      if (r.detail_open() && has_content && r.applies_to(selected) &&
          (now == NavPresentation::Split ||
           (now == NavPresentation::Stack && r.content_emulated && r.content_level))) {
        r.detail_for->erased_write(false);
        return true;
      }
      write_key(r.selection, empty_key<K>());
      return true;
    };
    auto key = [weak] {
      auto locked = weak.lock();
      return locked ? route_key(peek_selection(locked->selection)) : std::string();
    };
    auto push = [weak, name](std::string_view segment) {
      auto locked = weak.lock();
      if (!locked) return false;
      // One key is selected at a time, so a push replaces the selection instead of adding a level,
      // and `segments` answers one segment at most.
      std::optional<K> found = name(segment);
      if (!found) return false;
      write_key(locked->selection, std::move(*found));
      return true;
    };
    auto segments = [key] {
      std::string now = key();
      return now.empty() ? std::vector<std::string>{} : std::vector<std::string>{std::move(now)};
    };
    const vesk_core::nav::NavToken token =
        register_route_surface_in_layer(NavLayer::enclosing(), std::move(reset), std::move(back),
                                        std::move(key), std::move(push), std::move(segments));
    static_cast<void>(token);
  }

  // Saving the selection.
  if (f.persist_key) {
    vesk_reactive::create_reaction(
        [host, persist = *f.persist_key, last = std::optional<std::string>()]() mutable {
          // The first run saves the current selection too, after any restoring. An empty selection
          // is saved as an empty route, which the restoring step reads back as nothing selected.
          std::string key = route_key(host->selection.get());
          if (last && *last == key) return;
          last = key;
          vesk_core::nav::nav_store_save(persist, key);
        },
        vesk_reactive::kEffectPriority);
  }
  return h.node;
}

// Callable on an rvalue alone: building moves sources, toolbar items and sidebar pieces out of the
// description, so one description builds one host.
template <typename S, RouteKey K>
RNode Nav<S, K>::build(vesk_core::build::BuildCx& cx) && {
  return build_selector(std::move(*this), cx);
}

}  // namespace vesk_pieces::nav
