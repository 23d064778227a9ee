// Toolbar traffic after composition: slot ids resolved to actions, control values delivered to
// their handlers and mirrored into every stored copy of the item, in-place patches that keep the
// contributions, the model, the back end and the delivered list in agreement, and the search
// field and sidebar of a window.
#include <vesk_core/toolbar/toolbar.hpp>
#include <vesk_core/tree/access.hpp>
#include <vesk_core/tree/events.hpp>
#include <vesk_core/windows/registry.hpp>

#include <vesk_reactive/flush.hpp>
#include <vesk_spec/event.hpp>

#include <utility>

namespace vesk_core::toolbar {

namespace {

using vesk_spec::ToolbarItem;
using vesk_spec::ToolbarPatch;
namespace tb = vesk_spec::toolbar;

// The pointer leads into the given list, so callers copy what they need before their store access
// ends. The first match wins.
const ToolbarItem* item_with_action(const Items& items, std::uint64_t action) {
  for (const ToolbarItem& item : items) {
    if (item.action == action) return &item;
  }
  return nullptr;
}

bool holds_id(const Items& items, std::string_view id) {
  for (const ToolbarItem& item : items) {
    if (item.id == id) return true;
  }
  return false;
}

// The patch that records a reported value in a stored item; a submitted search records nothing.
std::optional<ToolbarPatch> patch_for(const std::string& id, const vesk_spec::ToolbarValue& value) {
  // The patch addresses the item by its id, not by its action, because contributions and models
  // are patched by id.
  return std::visit(
      [&](const auto& reported) -> std::optional<ToolbarPatch> {
        using T = std::decay_t<decltype(reported)>;
        if constexpr (std::is_same_v<T, tb::Text>) {
          return ToolbarPatch{id, tb::SetText{reported.text}};
        } else if constexpr (std::is_same_v<T, tb::Toggled>) {
          return ToolbarPatch{id, tb::SetToggle{reported.on}};
        } else if constexpr (std::is_same_v<T, tb::Selected>) {
          return ToolbarPatch{id, tb::SetSelected{static_cast<std::size_t>(reported.index)}};
        } else {
          return std::nullopt;
        }
      },
      static_cast<const vesk_spec::ToolbarValue::variant&>(value));
}

// Records a value the native control already shows in the contributions the chrome addresses,
// in its model and (for a window) in the window's delivered list.
void mirror_value(const Chrome& chrome, const ToolbarPatch& patch) {
  CONTRIBUTIONS.with([&](auto& contributions) {
    for (auto& [token, contribution] : contributions) {
      // A window chrome reaches each contribution rooted in that window, whatever chrome it was
      // registered for; another chrome reaches only contributions made for exactly that one.
      const bool addressed = chrome.is_window() ? contribution.window_root() == chrome.node
                                                : contribution.chrome == chrome;
      if (addressed) static_cast<void>(patch.apply_to(contribution.items));
    }
  });
  MODELS.with([&](auto& models) {
    for (auto& [model_chrome, items] : models) {
      if (model_chrome == chrome) {
        static_cast<void>(patch.apply_to(items));
        break;
      }
    }
  });
  // Delivered lists are keyed by window node, so other chromes have none to update.
  if (chrome.is_window()) {
    DELIVERED.with([&](auto& delivered) {
      if (auto it = delivered.find(chrome.node); it != delivered.end()) {
        static_cast<void>(patch.apply_to(it->second));
      }
    });
  }
}

void apply_to_delivered(RNode window, const ToolbarPatch& patch) {
  DELIVERED.with([&](auto& delivered) {
    if (auto it = delivered.find(window); it != delivered.end()) {
      static_cast<void>(patch.apply_to(it->second));
    }
  });
}

// The result tells the callers whether the delivered list may follow the patch.
bool send_patch(RNode window, const ToolbarPatch& patch) {
  return tree::with_tree(
      [&](tree::TreeOps& tree) { return tree.patch_window_toolbar(window, patch); });
}

}  // namespace

// An id without a target resolves to itself, so plain action ids pass through. With 40 mapped to
// 7, both 40 and 7 give 7.
std::uint64_t resolve_slot(std::uint64_t id) {
  return SLOT_TARGETS.with_shared([&](const auto& targets) {
    auto it = targets.find(id);
    return it != targets.end() ? it->second : id;
  });
}

// The value is recorded before the handler runs, so a handler that reads the toolbar state finds
// the new value. The models are searched with the slot as it arrived, the handler table with the
// action it resolves to.
void dispatch_toolbar_value(std::uint64_t slot, const vesk_spec::ToolbarValue& value) {
  struct Found {
    Chrome chrome;
    std::string id;
  };
  const std::optional<Found> found =
      MODELS.with_shared([&](const auto& models) -> std::optional<Found> {
        // Two passes make a window's model win over any other that holds the same action, wherever
        // it stands in the store.
        for (const bool window_case : {true, false}) {
          for (const auto& [chrome, items] : models) {
            if (chrome.is_window() != window_case) continue;
            if (const ToolbarItem* item = item_with_action(items, slot)) {
              // Chrome and id are copied out, since mirror_value needs MODELS again and the item
              // pointer would not outlast this access.
              return Found{chrome, item->id};
            }
          }
        }
        return std::nullopt;
      });
  if (found) {
    // A value without a patch, such as a submitted search, skips the mirroring but still reaches
    // the handler below.
    if (std::optional<ToolbarPatch> patch = patch_for(found->id, value)) {
      mirror_value(found->chrome, *patch);
    }
  }
  const std::uint64_t action = resolve_slot(slot);
  // Copying the shared pointer keeps the handler alive even if it unregisters its own contribution
  // while running, and leaves the store free for it to do so.
  const ValueHandler handler = VALUE_ACTIONS.with_shared([&](const auto& handlers) {
    auto it = handlers.find(action);
    return it != handlers.end() ? it->second : nullptr;
  });
  // The batch groups the handler's reactive writes, so dependents react to them together.
  if (handler) vesk_reactive::batch([&] { (*handler)(value); });
}

// No native control has changed here, so a text is first sent to the back end. Toggles, selections
// and submitted searches go straight to dispatch_toolbar_value, which records and delivers the
// value as for a real event.
void synthesize_toolbar_value(std::uint64_t slot, const vesk_spec::ToolbarValue& value) {
  if (const auto* text = std::get_if<tb::Text>(&value)) {
    struct Target {
      RNode window;
      std::string id;
    };
    const std::optional<Target> target =
        MODELS.with_shared([&](const auto& models) -> std::optional<Target> {
          // Only window models are considered, because the patch needs a window node to be sent
          // to.
          for (const auto& [chrome, items] : models) {
            if (!chrome.is_window()) continue;
            if (const ToolbarItem* item = item_with_action(items, slot)) {
              return Target{chrome.node, item->id};
            }
          }
          return std::nullopt;
        });
    if (target) {
      const ToolbarPatch patch{target->id, tb::SetText{text->text}};
      if (send_patch(target->window, patch)) apply_to_delivered(target->window, patch);
    }
  }
  dispatch_toolbar_value(slot, value);
}

// Unlike mirror_value, this also changes the native toolbar, and it matches the chrome exactly,
// even for a window.
void patch_chrome(const Chrome& chrome, const ToolbarPatch& patch) {
  std::optional<RNode> window;
  CONTRIBUTIONS.with([&](auto& contributions) {
    for (auto& [token, contribution] : contributions) {
      if (contribution.chrome != chrome) continue;
      static_cast<void>(patch.apply_to(contribution.items));
      window = contribution.window_root();
    }
  });
  // With no contribution for this chrome there is no window to address, and neither the model nor
  // the back end is touched.
  if (!window) return;
  MODELS.with([&](auto& models) {
    for (auto& [model_chrome, items] : models) {
      // The model patched is that of the whole window, even when the chrome is not a window
      // itself.
      if (model_chrome == Chrome::window(*window)) {
        static_cast<void>(patch.apply_to(items));
        break;
      }
    }
  });
  // The delivered list stands for what the back end holds, so it changes only when the patch was
  // taken.
  if (send_patch(*window, patch)) apply_to_delivered(*window, patch);
}

void patch_toolbar(const ToolbarPatch& patch) {
  const std::optional<Chrome> chrome =
      MODELS.with_shared([&](const auto& models) -> std::optional<Chrome> {
        for (const auto& [model_chrome, items] : models) {
          // An id held by several models goes to the first one found, and an unknown id patches
          // nothing.
          if (holds_id(items, patch.id)) return model_chrome;
        }
        return std::nullopt;
      });
  if (chrome) patch_chrome(*chrome, patch);
}

bool apply_to_model(std::vector<ToolbarItem>& items, const ToolbarPatch& patch) {
  return patch.apply_to(items);
}

// Returns copies joined in stored order, so an item held by two models appears twice.
Items toolbar_model() {
  return MODELS.with_shared([](const auto& models) {
    Items all;
    for (const auto& [chrome, items] : models) all.insert(all.end(), items.begin(), items.end());
    return all;
  });
}

bool focus_toolbar_search() {
  const RNode window = windows::focused_root();
  const bool has_search = MODELS.with_shared([&](const auto& models) {
    for (const auto& [chrome, items] : models) {
      // Only the focused window's own model decides; a search field in another window does not
      // count.
      if (chrome == Chrome::window(window)) return holds_id(items, "vesk::search");
    }
    return false;
  });
  if (!has_search) return false;
  // The answer is dropped: true from this function means that the window has a search field, not
  // that the back end acted on the probe.
  static_cast<void>(send_patch(window, ToolbarPatch{"vesk::search", tb::Probe{}}));
  return true;
}

bool toggle_sidebar(RNode window) {
  return tree::with_tree([&](tree::TreeOps& tree) { return tree.toggle_sidebar(window); });
}

// Connects the event routes to this module. The node id is ignored, since the slot in the event is
// enough to find the item, and events other than ToolbarChanged are passed over.
void plug_into(tree::EventRoutes& routes) {
  routes.resolve_slot = resolve_slot;
  routes.toolbar_value = [](vesk_spec::NodeId, const vesk_spec::Event& event) {
    if (const auto* changed = std::get_if<vesk_spec::Event::ToolbarChanged>(&event)) {
      dispatch_toolbar_value(changed->item, changed->value);
    }
  };
}

}  // namespace vesk_core::toolbar
