// Page search and the selector's search: the value handler, the search item, and the effects
// that keep text, prompt, visibility, scope and suggestions current.
#include <vesk_pieces/chrome/effects.hpp>
#include <vesk_pieces/chrome/search.hpp>

#include <vesk_core/toolbar/building.hpp>
#include <vesk_core/toolbar/toolbar.hpp>
#include <vesk_core/tree/access.hpp>
#include <vesk_core/tree/tree_ops.hpp>
#include <vesk_core/undo_bridge.hpp>
#include <vesk_reactive/scope.hpp>
#include <vesk_spec/cap.hpp>
#include <vesk_spec/search_patch.hpp>

namespace vesk_pieces::nav {

namespace {

using TextCell = std::shared_ptr<std::string>;
namespace spec_toolbar = vesk_spec::toolbar;

std::string prompt_of(const std::optional<sources::TextSource>& prompt, bool tracked) {
  if (!prompt) return std::string();
  return tracked ? prompt->resolve() : prompt->initial();
}

// The text cell is shared with text_effect() and holds what the field is known to show. It is
// written before the query is set, so the effect finds both equal and does not send the typed text
// back. Typing "ab" stores "ab", then sets the query to "ab", and the effect returns early.
std::uint64_t register_handler(TextCell text, vesk_reactive::AnyBinding<std::string> query,
                               Submit on_submit) {
  return vesk_core::toolbar::register_toolbar_value([text, query, on_submit](
                                                        const vesk_spec::ToolbarValue& value) {
    if (const auto* typed = std::get_if<vesk_spec::ToolbarValue::Text>(&value)) {
      *text = typed->text;
      query.set(typed->text);
    } else if (const auto* submitted = std::get_if<vesk_spec::ToolbarValue::Submitted>(&value)) {
      // A submit leaves the cell and the query alone; the submitted text goes straight to the
      // callback, if there is one.
      if (on_submit) (*on_submit)(submitted->text);
    }
  });
}

// Builds the complete item, since update_contribution() is given whole items; the prompt serves as
// both label and placeholder text.
vesk_spec::ToolbarItem search_item(std::string text, std::vector<std::string> suggestions,
                                   const std::string& prompt, std::uint64_t handler,
                                   std::uint8_t column) {
  vesk_spec::ToolbarItem item;
  item.id = kSearchItemId;
  item.label = prompt;
  item.kind = spec_toolbar::Search{std::move(text), prompt, std::move(suggestions)};
  item.action = handler;
  item.enabled = true;
  item.column = column;
  item.placement = static_cast<vesk_spec::ToolbarPlacement>(4);
  return item;
}

std::vector<std::string> suggestions_for(const Suggest& suggest, const std::string& text) {
  if (!suggest) return {};
  // Untracked, so a caller that runs inside an effect does not come to depend on whatever the
  // suggestion function reads.
  return vesk_reactive::untrack([&] { return (*suggest)(text); });
}

// Sends the query's changes that the field did not report itself: to the toolbar item, or to
// the inline host.
void text_effect(const std::string& initial, TextCell text,
                 vesk_reactive::AnyBinding<std::string> query,
                 std::optional<vesk_core::toolbar::Chrome> chrome, vesk_core::tree::RNode host) {
  // The initial text is passed as the value already shown, matching what the item or host was
  // built with.
  chrome_detail::bind_value(
      std::optional<std::string>(initial), [query] { return query.get(); },
      [text, chrome, host](const std::string& value) {
        if (value == *text) return;
        *text = value;
        // A present chrome selects the toolbar item and the host is then ignored; without one the
        // host must be a real node. The cell is updated before either patch, so it also stays
        // current for a later rebuild of the item.
        if (chrome) {
          vesk_core::toolbar::patch_chrome(*chrome, {kSearchItemId, spec_toolbar::SetText{value}});
        } else {
          vesk_core::tree::with_tree([&](vesk_core::tree::TreeOps& tree) {
            tree.patch(host,
                       vesk_spec::props::SearchPatch(vesk_spec::props::SearchPatch::Text{value}),
                       false);
          });
        }
      });
}

// Takes the same chrome-or-host choice as text_effect(). The suggestion function runs inside the
// tracked part, so the list is computed again when the query changes or when a signal that the
// function itself reads does.
void suggestions_effect(const std::vector<std::string>& initial, const Suggest& suggest,
                        vesk_reactive::AnyBinding<std::string> query,
                        std::optional<vesk_core::toolbar::Chrome> chrome,
                        vesk_core::tree::RNode host) {
  if (!suggest) return;
  chrome_detail::bind_value(
      std::optional<std::vector<std::string>>(initial),
      [suggest, query] { return (*suggest)(query.get()); },
      [chrome, host](const std::vector<std::string>& list) {
        if (chrome) {
          vesk_core::toolbar::patch_chrome(*chrome,
                                           {kSearchItemId, spec_toolbar::SetChoices{list}});
        } else {
          vesk_core::tree::with_tree([&](vesk_core::tree::TreeOps& tree) {
            tree.patch(
                host,
                vesk_spec::props::SearchPatch(vesk_spec::props::SearchPatch::Suggestions{list}),
                false);
          });
        }
      });
}

// Ties the contribution to the scope that is current at the time of the call. If that scope is not
// alive, no cleanup is set and the contribution stays registered.
void unregister_with_scope(std::uint64_t token) {
  const vesk_reactive::Scope current = vesk_reactive::Scope::current();
  if (current.is_alive()) {
    current.on_cleanup([token] { vesk_core::toolbar::unregister_contribution(token); });
  }
}

}  // namespace

Search Search::prompt(vesk_localization_ui::LocalizedText text) && {
  prompt_text = sources::into_text(std::move(text));
  return std::move(*this);
}

// Chrome, gate and column belong to the page being built, so they are read up front and captured
// by value; the effects below run later, when another page may be current. Initial values are read
// untracked, so the caller does not rerun when they change.
void install_page_search(Search search) {
  const vesk_core::toolbar::Chrome chrome = vesk_core::toolbar::current_chrome();
  const vesk_core::toolbar::Gate gate = vesk_core::toolbar::current_page_gate();
  const std::uint8_t column = vesk_core::toolbar::current_page_column();
  const std::string initial = search.query.get_untracked();
  auto prompt = std::make_shared<std::string>(prompt_of(search.prompt_text, false));
  const std::vector<std::string> initial_suggestions = suggestions_for(search.suggestions, initial);
  auto text = std::make_shared<std::string>(initial);
  const std::uint64_t handler = register_handler(text, search.query, search.on_submit);
  bool shown_now = true;
  if (search.shown) shown_now = search.shown->get_untracked();
  auto shown = std::make_shared<bool>(shown_now);
  std::vector<vesk_spec::ToolbarItem> items;
  // A hidden search still registers, with an empty list, because the token is needed to put the
  // item in once the search is shown.
  if (shown_now)
    items.push_back(search_item(initial, initial_suggestions, *prompt, handler, column));
  const std::uint64_t token =
      vesk_core::toolbar::register_contribution_gated(chrome, std::move(items), gate);

  // Rebuilds from the shared cells rather than the initial values, so an item that was hidden
  // comes back with the current text and prompt and with freshly computed suggestions.
  auto rebuilt = [text, prompt, handler, column, suggest = search.suggestions,
                  query = search.query] {
    return search_item(*text, suggestions_for(suggest, query.get_untracked()), *prompt, handler,
                       column);
  };
  // A flag that is not computed gets no effect and keeps the visibility found at the start.
  if (search.shown && search.shown->is_computed()) {
    chrome_detail::bind_value(
        std::optional<bool>(shown_now), [flag = *search.shown] { return flag.get(); },
        [shown, token, rebuilt](const bool& now) {
          *shown = now;
          std::vector<vesk_spec::ToolbarItem> list;
          if (now) list.push_back(rebuilt());
          vesk_core::toolbar::update_contribution(token, std::move(list));
        },
        vesk_reactive::kEffectPriority);
  }
  if (search.prompt_text && !search.prompt_text->is_fixed()) {
    chrome_detail::bind_value(
        std::optional<std::string>(*prompt),
        [source = *search.prompt_text] { return source.resolve(); },
        [prompt, shown, token, rebuilt](const std::string& next) {
          *prompt = next;
          // While the search is hidden just the stored prompt changes; updating the contribution
          // here would make the item appear. The next showing picks the new prompt up through
          // rebuilt().
          if (*shown) vesk_core::toolbar::update_contribution(token, {rebuilt()});
        },
        vesk_reactive::kEffectPriority);
  }
  // The gate is called for the sake of the dependency and its result dropped; a change then makes
  // the toolbar service look at its contributions again. The notification is untracked, so nothing
  // read during it can trigger this reaction.
  if (gate) {
    vesk_reactive::create_reaction(
        [gate] {
          (void)(*gate)();
          vesk_reactive::untrack([] { vesk_core::toolbar::chrome_changed(); });
        },
        vesk_reactive::kEffectPriority);
  }
  unregister_with_scope(token);
  text_effect(initial, text, search.query, chrome, {});
  suggestions_effect(initial_suggestions, search.suggestions, search.query, chrome, {});
}

// Settles the placement as 1, the toolbar, or 2, inline. A request of 2 is final, while 0 falls
// back to inline when toolbars are unsupported. All the rest still needs toolbar search: a request
// of 1 gives 2 on a platform without it.
std::uint8_t SearchSpec::resolve() const {
  if (placement == 2) return 2;
  if (placement == 0 &&
      vesk_core::tree::capability(vesk_spec::Cap::Toolbar) == vesk_process::Support::Unsupported) {
    return 2;
  }
  if (vesk_core::tree::capability(vesk_spec::Cap::ToolbarSearch) ==
      vesk_process::Support::Unsupported) {
    return 2;
  }
  return 1;
}

// Takes an untracked snapshot. install() expects these same props, since it seeds its effects with
// them and they must match what was built. Without a scope binding the first scope, index 0, is
// selected.
vesk_spec::props::SearchProps SearchSpec::lower() const {
  vesk_spec::props::SearchProps props;
  props.text = query.get_untracked();
  props.prompt = prompt_of(prompt_text, false);
  for (const sources::TextSource& scope : scopes) props.scopes.push_back(scope.initial());
  props.suggestions = suggestions_for(suggestions, props.text);
  props.selected_scope = selected_scope ? selected_scope->get_untracked() : 0;
  props.flags = flags;
  props.placement = resolve();
  return props;
}

// Runs resolve() again, which gives the same answer as in lower() as long as the capabilities are
// unchanged. The toolbar branch sets the chrome and the inline branch leaves it empty, and that
// decides where the shared effects send their patches.
void SearchSpec::install(vesk_core::tree::RNode host, const vesk_core::toolbar::Chrome& chrome,
                         const vesk_spec::props::SearchProps& props) const {
  const std::uint8_t where = resolve();
  auto text = std::make_shared<std::string>(props.text);
  std::optional<vesk_core::toolbar::Chrome> toolbar_chrome;
  if (where == 1) {
    toolbar_chrome = chrome;
    const std::uint64_t handler = register_handler(text, query, on_submit);
    const std::uint64_t token = vesk_core::toolbar::register_contribution(
        chrome, {search_item(props.text, props.suggestions, props.prompt, handler, 3)});
    // A fixed prompt cannot change, so it gets no effect. For others the item is rebuilt around
    // the current text, so a new prompt does not wipe what was typed.
    if (prompt_text && !prompt_text->is_fixed()) {
      chrome_detail::bind_value(
          std::optional<std::string>(props.prompt),
          [source = *prompt_text] { return source.resolve(); },
          [text, handler, token, suggestions = props.suggestions](const std::string& next) {
            vesk_core::toolbar::update_contribution(
                token, {search_item(*text, suggestions, next, handler, 3)});
          },
          vesk_reactive::kEffectPriority);
    }
    unregister_with_scope(token);
  } else {
    // Registration and removal are paired through the current scope, as for the toolbar
    // contribution.
    vesk_core::register_search_host(host);
    const vesk_reactive::Scope current = vesk_reactive::Scope::current();
    if (current.is_alive()) {
      current.on_cleanup([host] { vesk_core::unregister_search_host(host); });
    }
  }
  text_effect(props.text, text, query, toolbar_chrome, host);
  if (selected_scope) {
    chrome_detail::bind_value(
        std::optional<std::size_t>(props.selected_scope),
        [binding = *selected_scope] { return binding.get(); },
        [host](const std::size_t& index) {
          vesk_core::tree::with_tree([&](vesk_core::tree::TreeOps& tree) {
            tree.patch(host,
                       vesk_spec::props::SearchPatch(vesk_spec::props::SearchPatch::Scope{index}),
                       false);
          });
        });
  }
  suggestions_effect(props.suggestions, suggestions, query, toolbar_chrome, host);
}

}  // namespace vesk_pieces::nav
