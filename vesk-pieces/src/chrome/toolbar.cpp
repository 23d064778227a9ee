// Lowering toolbar entries into items with their value handlers and patch effects, and
// contributing fixed or derived lists to the toolbar service.
#include <vesk_pieces/chrome/effects.hpp>
#include <vesk_pieces/chrome/toolbar.hpp>

#include <vesk_core/menu.hpp>
#include <vesk_core/toolbar/building.hpp>
#include <vesk_core/toolbar/toolbar.hpp>
#include <vesk_localization/localization.hpp>
#include <vesk_reactive/scope.hpp>

#include <algorithm>

namespace vesk_pieces::toolbar {

namespace {

using vesk_spec::ToolbarItem;
using vesk_spec::ToolbarPatch;
using vesk_spec::ToolbarValue;
namespace spec_toolbar = vesk_spec::toolbar;

std::string text_of(const std::optional<sources::TextSource>& source) {
  return source ? source->initial() : std::string();
}
// Keeps a missing text apart from an empty one, which text_of() merges; the tooltip needs the
// difference.
std::optional<std::string> optional_text_of(const std::optional<sources::TextSource>& source) {
  if (!source) return std::nullopt;
  return source->initial();
}

// Zero stands for no action, so nothing is registered for an item that does nothing.
std::uint64_t register_action(const menus::Action& action) {
  if (!action) return 0;
  return vesk_core::menu::register_menu_action([action] { (*action)(); });
}

void send(const Chrome& chrome, std::string id, ToolbarPatch::Change change) {
  vesk_core::toolbar::patch_chrome(chrome, ToolbarPatch{std::move(id), std::move(change)});
}

}  // namespace

ToolbarEntry entry(std::string id, Kind kind) {
  return ToolbarEntry(std::move(id), std::move(kind));
}

ToolbarEntry toolbar_separator(std::string id) {
  return entry(std::move(id), kind::Separator{});
}

// The title is looked up while the entry is built. Within a derived source that happens again
// after a language change, because contribute() reads the locale there.
ToolbarEntry sidebar_toggle_item(vesk_core::tree::RNode window) {
  return toolbar_button(std::string(vesk_spec::kSidebarToggleId),
                        vesk_localization::t("vesk_toggle_sidebar"))
      .icon(vesk_spec::Symbol::Sidebar)
      .placement(1)
      .action([window] { (void)vesk_core::toolbar::toggle_sidebar(window); });
}

ToolbarSource::ToolbarSource(ToolbarEntry one) {
  std::vector<ToolbarEntry> list;
  // Pushed by move; an initializer list would copy the entry.
  list.push_back(std::move(one));
  form_ = std::move(list);
}
ToolbarSource::ToolbarSource(std::vector<ToolbarEntry> many) : form_(std::move(many)) {}

// Uses the entry up: image, segments and id are moved out. Value handlers and effects are created
// along the way, and the effects belong to the scope that is current here, which is why
// contribute() controls that scope for derived lists.
vesk_spec::ToolbarItem ToolbarEntry::lower(const Chrome& chrome, std::uint8_t column) && {
  ToolbarItem item;
  item.label = text_of(title_);
  item.tooltip = optional_text_of(tooltip_);
  item.icon = std::move(image_);
  // A copy for the handlers and effects, because id_ itself is moved into the item at the end.
  const std::string id = id_;
  if (std::holds_alternative<kind::Button>(kind_)) {
    item.kind = spec_toolbar::Button{};
    item.action = register_action(action_);
  } else if (auto* toggle = std::get_if<kind::Toggle>(&kind_)) {
    const bool on = toggle->on.get_untracked();
    item.action = vesk_core::toolbar::register_toolbar_value(
        [binding = toggle->on, action = action_](const ToolbarValue& value) {
          const auto* toggled = std::get_if<ToolbarValue::Toggled>(&value);
          // Values of another kind are ignored.
          if (toggled == nullptr) return;
          // The binding is set before the action runs, so the action already sees the new state.
          binding.set(toggled->on);
          if (action) (*action)();
        });
    chrome_detail::bind_value(
        std::optional<bool>(on), [binding = toggle->on] { return binding.get(); },
        [chrome, id](const bool& value) { send(chrome, id, spec_toolbar::SetToggle{value}); });
    item.kind = spec_toolbar::Toggle{on};
  } else if (auto* checked = std::get_if<kind::CommandChecked>(&kind_)) {
    // Here the command owns the state and there is no binding to set; the control can merely ask
    // for a change.
    const auto is_on = checked->is_on;
    const bool on = vesk_reactive::untrack([&] { return (*is_on)(); });
    item.action = vesk_core::toolbar::register_toolbar_value(
        [is_on, action = action_, chrome, id](const ToolbarValue& value) {
          const auto* toggled = std::get_if<ToolbarValue::Toggled>(&value);
          if (toggled == nullptr) return;
          const bool now = vesk_reactive::untrack([&] { return (*is_on)(); });
          // Runs the action just when the request differs from the present state, so a click on a
          // control that lags behind does not flip the command the wrong way. If the command is on
          // and the control asks for on, nothing runs.
          if (now != toggled->on && action) (*action)();
          const bool after = vesk_reactive::untrack([&] { return (*is_on)(); });
          // Sent even when the state did not change. If the command is off, the user switches the
          // control on and the action declines, the state stays off, the effect below has no
          // change to report, and this patch turns the control back.
          send(chrome, id, spec_toolbar::SetToggle{after});
        });
    chrome_detail::bind_value(
        std::optional<bool>(on), [is_on] { return (*is_on)(); },
        [chrome, id](const bool& value) { send(chrome, id, spec_toolbar::SetToggle{value}); });
    item.kind = spec_toolbar::Toggle{on};
  } else if (auto* segmented = std::get_if<kind::Segmented>(&kind_)) {
    spec_toolbar::Segmented lowered;
    for (Segment& segment : segmented->segments) {
      lowered.segments.push_back({segment.label.initial(), std::move(segment.image)});
    }
    const std::size_t bound = segmented->selected.get_untracked();
    // Clamps the first selection to the segments that exist: a bound 5 with three segments gives
    // last = 2 and selects 2. The empty case is split off because size() - 1 would wrap around to
    // a huge number, and it yields 0.
    const std::size_t last = lowered.segments.empty() ? 0 : lowered.segments.size() - 1;
    lowered.selected = std::min(bound, last);
    item.action = vesk_core::toolbar::register_toolbar_value(
        [binding = segmented->selected, action = action_](const ToolbarValue& value) {
          const auto* selected = std::get_if<ToolbarValue::Selected>(&value);
          if (selected == nullptr) return;
          binding.set(static_cast<std::size_t>(selected->index));
          if (action) (*action)();
        });
    chrome_detail::bind_value(
        std::optional<std::size_t>(lowered.selected),
        [binding = segmented->selected] { return binding.get(); },
        [chrome, id](const std::size_t& index) {
          send(chrome, id, spec_toolbar::SetSelected{index});
        });
    item.kind = std::move(lowered);
  } else if (auto* menu = std::get_if<kind::Menu>(&kind_)) {
    item.kind = spec_toolbar::Menu{menus::lower_menu(menu->entries)};
    item.action = register_action(action_);
  } else if (std::holds_alternative<kind::Label>(kind_)) {
    item.kind = spec_toolbar::Label{};
  } else {
    item.kind = spec_toolbar::Space{};
  }
  // The handlers above took their own copies, so the entry can let go of its action.
  action_.reset();
  // A constant needs a single read and no effect; anything else is read untracked for the first
  // state and then followed.
  if (const bool* fixed = enabled_.constant_value()) {
    item.enabled = *fixed;
  } else {
    item.enabled = enabled_.get_untracked();
    chrome_detail::bind_value(
        std::nullopt, [flag = enabled_] { return flag.get(); },
        [chrome, id](const bool& value) { send(chrome, id, spec_toolbar::SetEnabled{value}); });
  }
  item.column = column;
  item.placement = static_cast<vesk_spec::ToolbarPlacement>(placement_);
  item.id = std::move(id_);
  return item;
}

std::vector<vesk_spec::ToolbarItem> lower(std::vector<ToolbarEntry> entries, const Chrome& chrome,
                                          std::uint8_t column) {
  std::vector<vesk_spec::ToolbarItem> items;
  items.reserve(entries.size());
  for (ToolbarEntry& one : entries) items.push_back(std::move(one).lower(chrome, column));
  return items;
}

// Gate and column are read now, while the page is current. A fixed list is lowered once and at
// most relabelled later; a derived list is lowered again whenever something it reads changes.
void contribute(const Chrome& chrome, ToolbarSource source) {
  const vesk_core::toolbar::Gate gate = vesk_core::toolbar::current_page_gate();
  const std::uint8_t column = vesk_core::toolbar::current_page_column();
  std::uint64_t token = 0;
  if (auto* fixed = std::get_if<std::vector<ToolbarEntry>>(&source.form_)) {
    using Texts = std::pair<std::optional<sources::TextSource>, std::optional<sources::TextSource>>;
    std::vector<Texts> texts;
    bool any_dynamic = false;
    for (const ToolbarEntry& one : *fixed) {
      // The sources are copied before lower() moves the entries away. They keep the order of the
      // entries and include those without texts, so a label's position still tells which item it
      // belongs to.
      texts.emplace_back(one.title_source(), one.tooltip_source());
      any_dynamic = any_dynamic || (one.title_source() && !one.title_source()->is_fixed()) ||
                    (one.tooltip_source() && !one.tooltip_source()->is_fixed());
    }
    token = vesk_core::toolbar::register_contribution_gated(
        chrome, lower(std::move(*fixed), chrome, column), gate);
    // With fixed texts alone there is nothing to follow, so no effect is created.
    if (any_dynamic) {
      using Labels = std::vector<std::pair<std::string, std::optional<std::string>>>;
      auto compute = [texts = std::move(texts)] {
        Labels labels;
        for (const auto& [title, tooltip] : texts) {
          labels.emplace_back(
              title ? title->resolve() : std::string(),
              tooltip ? std::optional<std::string>(tooltip->resolve()) : std::nullopt);
        }
        return labels;
      };
      // Computed untracked so that the caller does not depend on the texts; the binding below
      // tracks them itself.
      Labels seed = vesk_reactive::untrack([&] { return compute(); });
      chrome_detail::bind_value(std::optional<Labels>(std::move(seed)), std::move(compute),
                                [token](const Labels& labels) {
                                  vesk_core::toolbar::relabel_contribution(token, labels);
                                });
    }
  } else {
    auto derive = std::get<std::shared_ptr<const ToolbarSource::Derive>>(source.form_);
    // Registered empty to obtain the token, which the reaction needs to deliver its items.
    token = vesk_core::toolbar::register_contribution_gated(chrome, {}, gate);
    // Shared, so the scope of one run is still there for the next run to dispose.
    auto holder = std::make_shared<std::optional<vesk_reactive::Scope>>();
    const vesk_reactive::Scope owner = vesk_reactive::Scope::child();
    owner.enter([&] {
      vesk_reactive::create_reaction(
          [derive, holder, owner, chrome, column, token] {
            (void)vesk_localization::locale().get();
            // Each run gets a scope of its own under the owner, which collects the effects made
            // while lowering. Without it, effects for items of earlier lists would pile up and
            // keep sending patches.
            const vesk_reactive::Scope fresh = vesk_reactive::Scope::create_child(owner);
            std::vector<ToolbarItem> items =
                fresh.enter([&] { return lower((*derive)(), chrome, column); });
            // The new scope is stored and the old one disposed after lowering has finished but
            // before the items are delivered, so effects of the old list are gone by the time the
            // new one is in place.
            std::optional<vesk_reactive::Scope> previous = std::exchange(*holder, fresh);
            if (previous) previous->dispose();
            vesk_reactive::untrack(
                [&] { vesk_core::toolbar::update_contribution(token, std::move(items)); });
          },
          vesk_reactive::kEffectPriority);
    });
  }
  // As in the page search: the gate is read for the dependency, and the toolbar is told to look
  // again when it changes.
  if (gate) {
    vesk_reactive::create_reaction(
        [gate] {
          (void)(*gate)();
          vesk_reactive::untrack([] { vesk_core::toolbar::chrome_changed(); });
        },
        vesk_reactive::kEffectPriority);
  }
  const vesk_reactive::Scope current = vesk_reactive::Scope::current();
  // Without a living scope no cleanup is set, and the contribution stays registered.
  if (current.is_alive()) {
    current.on_cleanup([token] { vesk_core::toolbar::unregister_contribution(token); });
  }
}

}  // namespace vesk_pieces::toolbar
