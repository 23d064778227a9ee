// Lowering menu entries into menu items, and installing the application menu.
#include <vesk_pieces/chrome/effects.hpp>
#include <vesk_pieces/chrome/menus.hpp>

#include <vesk_core/menu.hpp>
#include <vesk_core/undo_bridge.hpp>
#include <vesk_core/windows/registry.hpp>
#include <vesk_localization/localization.hpp>

namespace vesk_pieces::menus {

// lower() tests the separator flag before anything else, so the empty title given here plays no
// part in the result.
MenuEntry MenuEntry::separator() {
  MenuEntry entry(sources::TextSource::fixed(std::string()));
  entry.separator_ = true;
  return entry;
}

// Leaves the title empty, which makes lower() fall back to the localized text behind
// standard_title_key().
MenuEntry MenuEntry::standard(StandardItem item) {
  MenuEntry entry(sources::TextSource::fixed(std::string()));
  entry.standard_ = item;
  return entry;
}

MenuEntry MenuEntry::submenu(sources::TextSource title, std::vector<MenuEntry> entries) {
  MenuEntry entry(std::move(title));
  entry.submenu_ = std::move(entries);
  return entry;
}

// Works on an rvalue and hands the same entry back, so the setters chain on a temporary; the id is
// kept as the entry's own string.
MenuEntry MenuEntry::id(const vesk_core::element_id::ElementId& id) && {
  id_ = std::string(id.text());
  return std::move(*this);
}
MenuEntry MenuEntry::shortcut(vesk_spec::Shortcut shortcut) && {
  shortcut_ = std::move(shortcut);
  return std::move(*this);
}
MenuEntry MenuEntry::icon(vesk_spec::Symbol symbol) && {
  image_ = vesk_spec::Icon(symbol);
  return std::move(*this);
}
// Writes the same field as icon(), so the later of the two calls wins.
MenuEntry MenuEntry::image(std::string name) && {
  image_ = vesk_spec::Icon(std::move(name));
  return std::move(*this);
}
// lower() reads the role in its submenu branch; on a plain item it has no effect.
MenuEntry MenuEntry::bar_role(vesk_spec::MenuBarRole role) && {
  bar_role_ = role;
  return std::move(*this);
}

const char* standard_title_key(StandardItem item) {
  // Indexed by the numeric value of the enum, so the keys must stand in the order of StandardItem,
  // with one key for every enumerator.
  static constexpr const char* kKeys[] = {
      "vesk_cut",         "vesk_copy",       "vesk_paste",
      "vesk_select_all",  "vesk_undo",       "vesk_redo",
      "vesk_delete",      "vesk_about",      "vesk_quit",
      "vesk_preferences", "vesk_minimize",   "vesk_close",
      "vesk_fullscreen",  "vesk_new_window", "vesk_check_for_updates",
  };
  return kKeys[static_cast<std::size_t>(item)];
}

std::uint64_t standard_action_id(StandardItem item) {
  switch (item) {
    case StandardItem::Cut:
      return vesk_core::edit_action_id(vesk_spec::EditOp::Cut);
    case StandardItem::Copy:
      return vesk_core::edit_action_id(vesk_spec::EditOp::Copy);
    case StandardItem::Paste:
      return vesk_core::edit_action_id(vesk_spec::EditOp::Paste);
    case StandardItem::SelectAll:
      return vesk_core::edit_action_id(vesk_spec::EditOp::SelectAll);
    case StandardItem::Undo:
      return vesk_core::undo_action_id(false);
    case StandardItem::Redo:
      return vesk_core::undo_action_id(true);
    case StandardItem::About:
      return vesk_core::windows::about_action_id();
    case StandardItem::Preferences:
      return vesk_core::windows::preferences_action_id();
    case StandardItem::NewWindow:
      return vesk_core::windows::new_window_action_id();
    case StandardItem::CheckForUpdates:
      return vesk_core::windows::check_for_updates_action_id();
    default:
      // Zero means no action id is known for the item here; lower() checks for it before deciding
      // whether two of the items stay enabled.
      return 0;
  }
}

std::optional<vesk_spec::Shortcut> standard_shortcut(StandardItem item) {
  auto primary = [](char key) {
    return vesk_spec::Shortcut::primary_of(vesk_spec::ShortcutKey(key));
  };
  switch (item) {
    case StandardItem::Cut:
      return primary('x');
    case StandardItem::Copy:
      return primary('c');
    case StandardItem::Paste:
      return primary('v');
    case StandardItem::SelectAll:
      return primary('a');
    case StandardItem::Undo:
      return primary('z');
    // Redo is the undo key with shift added: primary+z undoes, primary+shift+z redoes.
    case StandardItem::Redo: {
      vesk_spec::Shortcut redo = primary('z');
      redo.shift = true;
      return redo;
    }
    case StandardItem::Preferences:
      return primary(',');
    case StandardItem::NewWindow:
      return primary('n');
    default:
      return std::nullopt;
  }
}

// Reads enabled, checked and the title with tracking reads. When install_menu() runs this inside
// its binding, a change in one of them lowers the whole menu again rather than patching one item.
vesk_spec::MenuItem MenuEntry::lower(
    const std::function<std::uint64_t(Action)>& register_action) const {
  if (separator_) return vesk_spec::MenuItem::Separator{};
  if (submenu_) {
    vesk_spec::MenuItem::Submenu submenu;
    submenu.title = title_.resolve();
    submenu.items = lower_menu_with(*submenu_, register_action);
    return vesk_spec::menu::with_bar_role(std::move(submenu), bar_role_);
  }
  vesk_spec::MenuItem::Item item;
  std::optional<vesk_spec::Shortcut> shortcut = shortcut_;
  bool standard_without_action = false;
  // The entry's own action wins over the standard one, and the default shortcut is then skipped
  // too: a Copy entry with its own action and no shortcut ends up without a shortcut, yet keeps
  // the standard title and role.
  if (action_) {
    item.action = register_action(action_);
  } else if (standard_) {
    item.action = standard_action_id(*standard_);
    if (!shortcut) shortcut = standard_shortcut(*standard_);
    standard_without_action = true;
  }
  item.enabled = enabled_.get();
  // With a zero id these two items have nothing to run, so this overrides the entry's own enabled
  // value and must come after it is read. Other standard items with a zero id keep their value.
  if (standard_without_action && item.action == 0 &&
      (*standard_ == StandardItem::NewWindow || *standard_ == StandardItem::CheckForUpdates)) {
    item.enabled = false;
  }
  item.title = title_.resolve();
  if (item.title.empty() && standard_) {
    item.title = vesk_localization::t(standard_title_key(*standard_));
  }
  if (checked_) item.marked = checked_->get();
  item.id = id_;
  item.shortcut = std::move(shortcut);
  item.icon = image_;
  // Converted by number, so StandardItem and MenuRole must keep matching values.
  if (standard_) item.role = static_cast<vesk_spec::MenuRole>(*standard_);
  return item;
}

// A fixed list is returned as a copy, while the other form calls its function each time, so
// whatever that function reads is read again on every lowering.
std::vector<MenuEntry> MenuSource::entries() const {
  if (const auto* fixed = std::get_if<std::vector<MenuEntry>>(&form_)) return *fixed;
  return (*std::get<1>(form_))();
}

std::vector<vesk_spec::MenuItem> lower_menu_with(
    const std::vector<MenuEntry>& entries,
    const std::function<std::uint64_t(Action)>& register_action) {
  std::vector<vesk_spec::MenuItem> items;
  items.reserve(entries.size());
  for (const MenuEntry& entry : entries) items.push_back(entry.lower(register_action));
  return items;
}

std::vector<vesk_spec::MenuItem> lower_menu(const std::vector<MenuEntry>& entries) {
  // The callback holds its own copy of the action handle and does not depend on the entries
  // staying alive.
  return lower_menu_with(entries, [](Action action) {
    return vesk_core::menu::register_menu_action([action] { (*action)(); });
  });
}

std::vector<vesk_spec::MenuItem> lower_menu_scoped(const std::vector<MenuEntry>& entries) {
  return lower_menu_with(entries, [](Action action) {
    return vesk_core::menu::register_scoped_menu_action([action] { (*action)(); });
  });
}

void install_menu(std::optional<vesk_reactive::Scope>& slot, MenuSource source,
                  std::function<void(std::vector<vesk_spec::MenuItem>)> apply) {
  // The old binding is disposed before the new one is created, so two bindings never feed the same
  // slot. The slot is emptied first and the scope kept in a local, so the slot no longer holds it
  // while its cleanups run.
  if (slot) {
    const vesk_reactive::Scope previous = *slot;
    slot.reset();
    previous.dispose();
  }
  // Parented to the root rather than the caller's scope, so the menu stays live after the caller's
  // scope ends, until the next install into this slot.
  const vesk_reactive::Scope scope =
      vesk_reactive::Scope::create_child(vesk_reactive::Scope::root());
  scope.enter([&] {
    chrome_detail::bind_value(
        std::nullopt,
        [source = std::move(source)] {
          (void)vesk_localization::locale().get();
          // The locale read before this ties the binding to the language, so standard titles are
          // translated again when it changes.
          return lower_menu(source.entries());
        },
        [apply = std::move(apply)](const std::vector<vesk_spec::MenuItem>& items) {
          apply(items);
        });
  });
  slot = scope;
}

namespace {
// One slot per thread: a second app_menu() call on the same thread replaces the first menu's
// binding.
thread_local std::optional<vesk_reactive::Scope> app_menu_scope;
}  // namespace

void app_menu(MenuSource source) {
  install_menu(app_menu_scope, std::move(source), [](std::vector<vesk_spec::MenuItem> items) {
    vesk_core::menu::set_app_menu(std::move(items));
  });
}

}  // namespace vesk_pieces::menus
