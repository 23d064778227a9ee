// Menu entries as applications describe them (titles, actions, reactive enabled and check states,
// shortcuts, images, submenus, standard commands) and their lowering into plain menu items whose
// actions are registered ids; the application menu installed from a list of entries.
#pragma once

#include <vesk_pieces/canvas/reactive.hpp>
#include <vesk_pieces/sources/text_source.hpp>

#include <vesk_core/element_id.hpp>
#include <vesk_reactive/scope.hpp>
#include <vesk_spec/icon.hpp>
#include <vesk_spec/key.hpp>
#include <vesk_spec/menu.hpp>

#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace vesk_pieces::menus {

// The standard commands an entry can stand for, in the order of the menu roles.
enum class StandardItem : std::uint8_t {
  Cut,
  Copy,
  Paste,
  SelectAll,
  Undo,
  Redo,
  Delete,
  About,
  Quit,
  Preferences,
  Minimize,
  Close,
  Fullscreen,
  NewWindow,
  CheckForUpdates,
};

using Action = std::shared_ptr<const std::function<void()>>;

class MenuEntry {
 public:
  // A plain entry with the title: a text, a closure, a string signal or a localised message.
  template <sources::IntoTextValue T>
  static MenuEntry make(T&& title) {
    return MenuEntry(sources::into_text(std::forward<T>(title)));
  }
  static MenuEntry separator();
  // An entry for a standard command; lowering fills in its title, action and shortcut.
  static MenuEntry standard(StandardItem item);

  MenuEntry id(const vesk_core::element_id::ElementId& id) &&;
  template <typename F>
  requires std::invocable<F&> MenuEntry action(F f) && {
    action_ = std::make_shared<const std::function<void()>>(std::move(f));
    return std::move(*this);
  }
  template <canvas::IntoReactiveValue<bool> S>
  MenuEntry enabled(S&& flag) && {
    enabled_ = canvas::into_reactive<bool>(std::forward<S>(flag));
    return std::move(*this);
  }
  // Gives the entry a check state.
  template <canvas::IntoReactiveValue<bool> S>
  MenuEntry checked(S&& flag) && {
    checked_ = canvas::into_reactive<bool>(std::forward<S>(flag));
    return std::move(*this);
  }
  MenuEntry shortcut(vesk_spec::Shortcut shortcut) &&;
  MenuEntry icon(vesk_spec::Symbol symbol) &&;
  MenuEntry image(std::string name) &&;
  MenuEntry bar_role(vesk_spec::MenuBarRole role) &&;

  // A submenu entry (made by `sub_menu`).
  static MenuEntry submenu(sources::TextSource title, std::vector<MenuEntry> entries);

  // Lowers the entry; `register_action` turns an action into its id.
  vesk_spec::MenuItem lower(const std::function<std::uint64_t(Action)>& register_action) const;

 private:
  explicit MenuEntry(sources::TextSource title) : title_(std::move(title)) {}

  sources::TextSource title_;
  std::optional<std::string> id_;
  Action action_;
  canvas::Reactive<bool> enabled_ = true;
  std::optional<canvas::Reactive<bool>> checked_;
  std::optional<vesk_spec::Shortcut> shortcut_;
  std::optional<vesk_spec::Icon> image_;
  std::optional<std::vector<MenuEntry>> submenu_;
  std::optional<vesk_spec::MenuBarRole> bar_role_;
  std::optional<StandardItem> standard_;
  bool separator_ = false;
};

template <sources::IntoTextValue T>
MenuEntry sub_menu(T&& title, std::vector<MenuEntry> entries) {
  return MenuEntry::submenu(sources::into_text(std::forward<T>(title)), std::move(entries));
}

// A fixed list of entries, or a shared closure returning a fresh one.
class MenuSource {
 public:
  MenuSource(std::vector<MenuEntry> entries)  // NOLINT: a list converts
      : form_(std::move(entries)) {}
  template <typename F>
  requires(
      std::invocable<F&>&& std::convertible_to<std::invoke_result_t<F&>, std::vector<MenuEntry>>)
      MenuSource(F derive)  // NOLINT: a closure converts
      : form_(std::make_shared<const std::function<std::vector<MenuEntry>()>>(std::move(derive))) {}

  // A copy of the fixed list, or the closure's result.
  std::vector<MenuEntry> entries() const;

 private:
  std::variant<std::vector<MenuEntry>,
               std::shared_ptr<const std::function<std::vector<MenuEntry>()>>>
      form_;
};

// Lowering, each entry to one item in order. `lower_menu` registers actions until their owner
// releases them; `lower_menu_scoped` releases them with the current scope.
std::vector<vesk_spec::MenuItem> lower_menu_with(
    const std::vector<MenuEntry>& entries,
    const std::function<std::uint64_t(Action)>& register_action);
std::vector<vesk_spec::MenuItem> lower_menu(const std::vector<MenuEntry>& entries);
std::vector<vesk_spec::MenuItem> lower_menu_scoped(const std::vector<MenuEntry>& entries);

// The default title key, action id and shortcut of a standard command.
const char* standard_title_key(StandardItem item);
std::uint64_t standard_action_id(StandardItem item);
std::optional<vesk_spec::Shortcut> standard_shortcut(StandardItem item);

// Stops the installation held in `slot`, then lowers the source in a new child of the root scope
// (again after every change of the locale or of what the entries read) and hands each changed
// list to `apply`.
void install_menu(std::optional<vesk_reactive::Scope>& slot, MenuSource source,
                  std::function<void(std::vector<vesk_spec::MenuItem>)> apply);

// Installs the entries as the application menu, replacing an earlier installation.
void app_menu(MenuSource source);

}  // namespace vesk_pieces::menus
