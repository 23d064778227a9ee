// Status items and document-tab pieces.
#include <vesk_pieces/chrome/effects.hpp>
#include <vesk_pieces/chrome/status.hpp>

#include <vesk_core/menu.hpp>
#include <vesk_core/status.hpp>
#include <vesk_core/tree/access.hpp>
#include <vesk_core/tree/tree_ops.hpp>
#include <vesk_reactive/bind.hpp>
#include <vesk_spec/document_tabs.hpp>

namespace vesk_pieces::status {

// icon() and raster() fill separate fields but share the template flag, so the last call decides
// it: an icon followed by a raster sends both images with the flag off.
StatusItem StatusItem::icon(vesk_spec::Symbol symbol) && {
  image_ = vesk_spec::Icon(symbol);
  template_ = true;
  return std::move(*this);
}

StatusItem StatusItem::raster(vesk_spec::StatusImage raster) && {
  raster_ = std::move(raster);
  template_ = false;
  return std::move(*this);
}

// Resolves texts and menu entries with tracking, so inside the reaction of install() a change in
// one of them rebuilds the whole spec. Menu and click actions are registered anew on each call.
vesk_spec::StatusItemSpec StatusItem::lower(std::string id) const {
  vesk_spec::StatusItemSpec spec;
  spec.id = std::move(id);
  spec.title = title_ ? title_->resolve() : std::string();
  spec.tooltip = tooltip_ ? tooltip_->resolve() : std::string();
  if (menu_) {
    spec.menu = menus::lower_menu(menu_->entries());
  }
  if (action_) {
    spec.action = vesk_core::menu::register_menu_action([action = action_] { (*action)(); });
  }
  spec.icon = image_;
  spec.image = raster_;
  spec.is_template = template_;
  return spec;
}

void StatusItemHandle::remove() && {
  // The reaction is stopped before the item is removed; in the other order a change in between
  // could set the item again.
  scope_.dispose();
  vesk_core::status::remove_status_item(id_);
}

StatusItemHandle install(std::string id, StatusItem item) {
  const vesk_reactive::Scope scope = vesk_reactive::Scope::child();
  scope.enter([&] {
    vesk_reactive::create_reaction(
        [id, item = std::move(item)] {
          vesk_spec::StatusItemSpec spec = item.lower(id);
          // Untracked, so the reaction depends on what lower() reads and not on anything read
          // while the item is applied.
          vesk_reactive::untrack([&] { vesk_core::status::set_status_item(std::move(spec)); });
        },
        vesk_reactive::kEffectPriority);
  });
  // The reaction captured its own copy of the id, so moving it here is fine.
  return StatusItemHandle(std::move(id), scope);
}

}  // namespace vesk_pieces::status

namespace vesk_pieces::tabs {

RNode TabChromeHost::build(BuildCx& cx) && {
  const RNode node = std::move(content_).build(cx);
  vesk_reactive::bind(
      [state = state_, forced_off = forced_off_] { return forced_off ? false : (*state)(); },
      [](vesk_core::tree::TreeOps& tree, RNode target, const bool& shown) {
        tree.patch(target, vesk_spec::props::DocumentTabsPatch{shown}, false);
      },
      node);
  return node;
}

RNode MoveTab::build(BuildCx& cx) && {
  const bool moved = vesk_core::tree::with_tree(
      [&](vesk_core::tree::TreeOps& tree) { return tree.reparent(node_, cx.parent); });
  // On success the existing node is reused instead of being built again. Otherwise an empty
  // pass-through node is returned, so the caller still gets a node.
  if (moved) return node_;
  return cx.layout_only(std::make_shared<vesk_core::layout::PassThrough>(), {}, false);
}

}  // namespace vesk_pieces::tabs
