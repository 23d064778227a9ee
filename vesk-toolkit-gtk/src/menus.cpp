// Menus: GMenus built from menu models, the application actions their items fire, the menu bar
// and the edit bridge. A chosen item with an action id reports a menu-action event; the standard
// edit commands act on the focused text widget when there is one and otherwise report edit and
// undo events to the framework.
#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <map>

#include <vesk_core/menu.hpp>
#include <vesk_core/windows/registry.hpp>
#include <vesk_localization/localization.hpp>

#include "backend.hpp"
#include "catalog.hpp"
#include "chrome_internal.hpp"
#include "field_history_internal.hpp"
#include "item_images_internal.hpp"
#include "menus_internal.hpp"
#include "vesk_process/ffi_guard.hpp"
#include "vesk_spec/event.hpp"
#include "vesk_toolkit_gtk/gtk_toolkit.hpp"

namespace vesk_toolkit_gtk {

using vesk_spec::EditOp;
using vesk_spec::MenuItem;
using vesk_spec::MenuRole;
using Item = vesk_spec::MenuItem::Item;
using Submenu = vesk_spec::MenuItem::Submenu;
using Separator = vesk_spec::MenuItem::Separator;

namespace {

struct MenuState {
  GtkApplication* actions_on = nullptr;
  GMenu* bar = nullptr;
  GMenu* primary = nullptr;  // the bar as the windows' menu buttons show it
  std::vector<MenuItem> bar_model;
  std::vector<std::string> accel_actions;
  vesk_spec::UndoState undo;
  bool undo_front = false;  // a first undo state arrived
  vesk_spec::EditState edit;
  bool full_screen = false;  // a window is in full screen: the full-screen command leaves it
  bool clipboard_watched = false;
  // The text control whose selection and text the enabled states follow (weak).
  GObject* followed = nullptr;
};

MenuState& menus() {
  static MenuState the_state;
  return the_state;
}

// The action of a standard command, without the "app." prefix; none for commands the back end
// has no action for.
const char* role_action(MenuRole role) {
  switch (role) {
    case MenuRole::Cut:
      return "vesk-cut";
    case MenuRole::Copy:
      return "vesk-copy";
    case MenuRole::Paste:
      return "vesk-paste";
    case MenuRole::SelectAll:
      return "vesk-select-all";
    case MenuRole::Undo:
      return "vesk-undo";
    case MenuRole::Redo:
      return "vesk-redo";
    case MenuRole::Delete:
      return "vesk-delete";
    case MenuRole::About:
      return "vesk-about";
    case MenuRole::Quit:
      return "vesk-quit";
    case MenuRole::Minimize:
      return "vesk-minimize";
    case MenuRole::Close:
      return "vesk-close";
    case MenuRole::FullScreen:
      return "vesk-full-screen";
    case MenuRole::Settings:
    case MenuRole::NewWindow:
    case MenuRole::CheckForUpdates:
      break;
  }
  return nullptr;
}

bool is_edit_role(MenuRole role) {
  return static_cast<std::uint8_t>(role) <= static_cast<std::uint8_t>(MenuRole::Redo);
}

// The role's standard key and its extra modifier.
std::optional<vesk_spec::Shortcut> role_shortcut(MenuRole role) {
  const auto with = [](const char* key, bool shift = false, bool control = false) {
    vesk_spec::Shortcut shortcut = vesk_spec::Shortcut::primary_of(key);
    shortcut.shift = shift;
    shortcut.control = control;
    return shortcut;
  };
  switch (role) {
    case MenuRole::Cut:
      return with("x");
    case MenuRole::Copy:
      return with("c");
    case MenuRole::Paste:
      return with("v");
    case MenuRole::SelectAll:
      return with("a");
    case MenuRole::Undo:
      return with("z");
    case MenuRole::Redo:
      return with("z", true);
    case MenuRole::Quit:
      return with("q");
    case MenuRole::Settings:
      return with(",");
    case MenuRole::Minimize:
      return with("m");
    case MenuRole::Close:
      return with("w");
    case MenuRole::FullScreen:
      return with("f", false, true);
    case MenuRole::NewWindow:
      return with("n");
    case MenuRole::Delete:
    case MenuRole::About:
    case MenuRole::CheckForUpdates:
      break;
  }
  return std::nullopt;
}

// The GTK key name of a shortcut key, or none.
std::optional<std::string> key_name(const std::string& key) {
  if (key == "Tab") return "Tab";
  if (key == "Enter" || key == "Return") return "Return";
  if (key == "Space") return "space";
  if (key == "Delete" || key == "Backspace") return "BackSpace";
  if (key == "Escape") return "Escape";
  if (key.empty() || !g_utf8_validate(key.data(), static_cast<gssize>(key.size()), nullptr)) {
    return std::nullopt;
  }
  if (g_utf8_strlen(key.data(), static_cast<gssize>(key.size())) != 1) return std::nullopt;
  const gunichar c = g_unichar_tolower(g_utf8_get_char(key.data()));
  const char* name = gdk_keyval_name(gdk_unicode_to_keyval(c));
  if (name == nullptr) return std::nullopt;
  return std::string(name);
}

std::string item_title(const Item& item) {
  if (item.role == MenuRole::Undo) return undo_title(false);
  if (item.role == MenuRole::Redo) return undo_title(true);
  // As the desktop's own command reads while the window is in full screen.
  if (item.role == MenuRole::FullScreen && item.title.empty() && menus().full_screen) {
    return "Exit Full Screen";
  }
  if (!item.title.empty()) return item.title;
  if (item.role) return std::string(vesk_spec::menu_role_title(*item.role));
  return {};
}

// ---- Check marks and images ----

// A checked item fires its action id through a stateful action of its own: GTK draws a check
// mark only for an item whose action holds a boolean state and takes no target. Activating it
// reports the id and leaves the state alone (the framework rebuilds the menu with the new value).
void on_check(GSimpleAction*, GVariant*, gpointer data) {
  const std::uint64_t id = *static_cast<const std::uint64_t*>(data);
  vesk_process::ffi_guard::contain([id] {
    emit(vesk_spec::NodeId::invalid(), vesk_spec::Event(vesk_spec::Event::MenuAction{id}));
  });
}

// The application action (without "app.") that shows `item`'s check mark: one per action id for
// an item that fires one, else one of two disabled actions, on and off, for items that do
// nothing. Its state follows the item built last. None without the application's actions.
std::optional<std::string> check_action(const Item& item, bool fires) {
  GtkApplication* app = menus().actions_on;
  if (app == nullptr) return std::nullopt;
  const bool checked = *item.marked;
  const std::string name = fires ? fmt::format("vesk-check-{}", item.action)
                                 : std::string(checked ? "vesk-checked" : "vesk-unchecked");
  GAction* existing = g_action_map_lookup_action(G_ACTION_MAP(app), name.c_str());
  if (existing != nullptr) {
    g_simple_action_set_state(G_SIMPLE_ACTION(existing), g_variant_new_boolean(checked));
    return name;
  }
  GSimpleAction* action =
      g_simple_action_new_stateful(name.c_str(), nullptr, g_variant_new_boolean(checked));
  if (fires) {
    g_signal_connect_data(action, "activate", G_CALLBACK(on_check),
                          new std::uint64_t(item.action),
                          [](gpointer data, GClosure*) { delete static_cast<std::uint64_t*>(data); },
                          GConnectFlags{});
  } else {
    g_simple_action_set_enabled(action, FALSE);
  }
  g_action_map_add_action(G_ACTION_MAP(app), G_ACTION(action));
  g_object_unref(action);
  return name;
}

// The icon of a menu item (a new reference) or null: a symbol as the icon theme's icon that the
// symbol table names when the theme has it, else as its own outline; a named image from its file.
// Without an image the item shows its title alone.
GIcon* item_icon(const vesk_spec::Icon& icon) {
  if (const vesk_spec::Symbol* symbol = icon.symbol()) {
    if (const std::string name = themed_symbol_name(*symbol); !name.empty()) {
      return g_themed_icon_new(name.c_str());
    }
    if (GdkPixbuf* outline = image_for(icon, 16)) return G_ICON(outline);
    return nullptr;
  }
  if (const std::string* name = icon.name()) {
    if (const auto path = vesk_spec::resource::resolve_image_file(*name)) {
      GFile* file = g_file_new_for_path(path->c_str());
      GIcon* made = g_file_icon_new(file);
      g_object_unref(file);
      return made;
    }
  }
  return nullptr;
}

GMenuItem* action_item(const Item& item, std::vector<MenuAccel>* accels) {
  const std::string title = item_title(item);
  GMenuItem* entry = g_menu_item_new(title.c_str(), nullptr);
  const bool edit = item.role && is_edit_role(*item.role);
  const bool fires = item.enabled && item.action != 0 && !edit;
  std::optional<std::string> check;
  // A checked item that fires an id, or that does nothing, shows its mark; an item standing for a
  // standard command keeps that command's action.
  if (item.marked && (fires || !item.enabled || !detailed_action_of(item))) {
    check = check_action(item, fires);
  }
  if (check) {
    const std::string detailed = "app." + *check;
    g_menu_item_set_action_and_target_value(entry, detailed.c_str(), nullptr);
    if (fires) {
      if (const auto shortcut = shortcut_of(item)) {
        if (const auto accel = accel_for(*shortcut)) {
          g_menu_item_set_attribute(entry, "accel", "s", accel->c_str());
          if (accels != nullptr) accels->push_back({detailed, *accel});
        }
      }
    }
  } else if (item.enabled) {
    // A disabled item names no action, so GTK shows it insensitive and its key does nothing.
    if (const auto detailed = detailed_action_of(item)) {
      GError* error = nullptr;
      gchar* name = nullptr;
      GVariant* target = nullptr;
      if (g_action_parse_detailed_name(detailed->c_str(), &name, &target, &error)) {
        g_menu_item_set_action_and_target_value(entry, name, target);
        g_free(name);
        if (target != nullptr) g_variant_unref(target);
      } else {
        g_clear_error(&error);
      }
      if (const auto shortcut = shortcut_of(item)) {
        if (const auto accel = accel_for(*shortcut)) {
          g_menu_item_set_attribute(entry, "accel", "s", accel->c_str());
          if (accels != nullptr) accels->push_back({*detailed, *accel});
        }
      }
    }
  }
  if (item.icon) {
    if (GIcon* icon = item_icon(*item.icon)) {
      g_menu_item_set_icon(entry, icon);
      g_object_unref(icon);
    }
  }
  return entry;
}

// ---- Rows of our own ----

// GTK's menus draw an item's icon only when the item has no title, and a check mark only for an
// item whose action holds a boolean state. A menu with an item that needs either draws all its
// action items as rows of its own, so that titles, marks and images line up: the item names a
// custom slot, and the row is made for each popover that shows the menu.
struct RowSpec {
  std::string title;
  std::optional<std::string> action;  // the detailed action the row activates (stateless)
  std::string accel;                  // the shortcut as shown ("Ctrl+N"), or empty
  std::optional<vesk_spec::Icon> icon;
  std::optional<bool> checked;  // the check state, none for a row that has none
  bool check_column = false;    // some row of the menu shows a mark: every row leaves it room
  bool image_column = false;    // likewise for images
};

using RowSpecs = std::map<std::string, RowSpec>;

constexpr const char* kRowSpecsKey = "vesk-menu-rows";

std::uint64_t next_row_number() {
  static std::uint64_t number = 0;
  return ++number;
}

// Whether GTK's own row shows the item's check mark (see `action_item`).
bool gtk_marks(const Item& item) {
  const bool edit = item.role && is_edit_role(*item.role);
  const bool fires = item.enabled && item.action != 0 && !edit;
  return fires || !item.enabled || !detailed_action_of(item);
}

bool shows_image(const Item& item) {
  if (!item.icon) return false;
  GIcon* icon = item_icon(*item.icon);
  if (icon == nullptr) return false;
  g_object_unref(icon);
  return true;
}

bool needs_own_rows(std::span<const MenuItem> items) {
  return std::any_of(items.begin(), items.end(), [](const MenuItem& item) {
    const auto* entry = std::get_if<Item>(&item);
    return entry != nullptr && (shows_image(*entry) || (entry->marked && !gtk_marks(*entry)));
  });
}

std::string accel_label(const Item& item) {
  const auto shortcut = shortcut_of(item);
  if (!shortcut) return {};
  const auto accel = accel_for(*shortcut);
  if (!accel) return {};
  guint key = 0;
  GdkModifierType mods{};
  if (!gtk_accelerator_parse(accel->c_str(), &key, &mods)) return {};
  gchar* label = gtk_accelerator_get_label(key, mods);
  std::string text = label != nullptr ? label : "";
  g_free(label);
  return text;
}

RowSpec row_spec(const Item& item, bool check_column, bool image_column) {
  RowSpec spec;
  spec.title = item_title(item);
  if (item.enabled) spec.action = detailed_action_of(item);
  spec.accel = accel_label(item);
  if (shows_image(item)) spec.icon = item.icon;
  spec.checked = item.marked;
  spec.check_column = check_column;
  spec.image_column = image_column;
  return spec;
}

void append_items(GMenu* menu, std::span<const MenuItem> items, std::vector<MenuAccel>* accels) {
  const bool own_rows = needs_own_rows(items);
  bool check_column = false;
  bool image_column = false;
  if (own_rows) {
    for (const MenuItem& item : items) {
      if (const auto* entry = std::get_if<Item>(&item)) {
        check_column = check_column || entry->marked.has_value();
        image_column = image_column || shows_image(*entry);
      }
    }
  }
  GMenu* section = g_menu_new();
  RowSpecs* specs = nullptr;
  const auto flush = [&] {
    if (specs != nullptr) {
      g_object_set_data_full(G_OBJECT(section), kRowSpecsKey, specs,
                             [](gpointer data) { delete static_cast<RowSpecs*>(data); });
      specs = nullptr;
    }
    if (g_menu_model_get_n_items(G_MENU_MODEL(section)) > 0) {
      g_menu_append_section(menu, nullptr, G_MENU_MODEL(section));
    }
    g_object_unref(section);
    section = g_menu_new();
  };
  for (const MenuItem& item : items) {
    if (std::holds_alternative<Separator>(item)) {
      flush();
    } else if (const auto* submenu = std::get_if<Submenu>(&item)) {
      GMenu* inner = build_menu(submenu->items, accels);
      g_menu_append_submenu(section, submenu->title.c_str(), G_MENU_MODEL(inner));
      g_object_unref(inner);
    } else if (const auto* entry = std::get_if<Item>(&item)) {
      GMenuItem* native = action_item(*entry, accels);
      if (own_rows) {
        // The title, action and shortcut stay on the item for menus shown by others (a desktop's
        // global menu); GTK's own popovers show the row in the slot.
        const std::string id = fmt::format("vesk-row-{}", next_row_number());
        g_menu_item_set_attribute(native, "custom", "s", id.c_str());
        if (specs == nullptr) specs = new RowSpecs;
        specs->emplace(id, row_spec(*entry, check_column, image_column));
      }
      g_menu_append_item(section, native);
      g_object_unref(native);
    }
  }
  flush();
  g_object_unref(section);
}

// The popover menu a row lies in, taken down once the row was chosen.
void on_row_clicked(GtkButton* row, gpointer) {
  vesk_process::ffi_guard::contain([&] {
    if (GtkWidget* popover = gtk_widget_get_ancestor(GTK_WIDGET(row), GTK_TYPE_POPOVER)) {
      gtk_popover_popdown(GTK_POPOVER(popover));
    }
  });
}

// A row as GTK's menu rows look (the theme styles "modelbutton" nodes in menus): room for a mark,
// the image, the title and the shortcut. Only a row with a check state is a check box to
// assistive technologies; the others of the menu leave room for the mark and are plain items.
GtkWidget* make_row(const RowSpec& spec) {
  GtkWidget* row = GTK_WIDGET(g_object_new(
      GTK_TYPE_BUTTON, "css-name", "modelbutton", "accessible-role",
      spec.checked ? GTK_ACCESSIBLE_ROLE_MENU_ITEM_CHECKBOX : GTK_ACCESSIBLE_ROLE_MENU_ITEM,
      nullptr));
  gtk_widget_set_hexpand(row, TRUE);
  GtkWidget* line = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  if (spec.check_column) {
    const bool on = spec.checked.value_or(false);
    GtkWidget* mark = gtk_image_new();
    gtk_image_set_pixel_size(GTK_IMAGE(mark), 16);
    gtk_widget_set_size_request(mark, 16, 16);
    if (on) gtk_image_set_from_icon_name(GTK_IMAGE(mark), "object-select-symbolic");
    gtk_widget_set_name(mark, on ? "vesk-menu-mark-on" : "vesk-menu-mark-off");
    gtk_box_append(GTK_BOX(line), mark);
  }
  if (spec.checked) {
    gtk_accessible_update_state(
        GTK_ACCESSIBLE(row), GTK_ACCESSIBLE_STATE_CHECKED,
        *spec.checked ? GTK_ACCESSIBLE_TRISTATE_TRUE : GTK_ACCESSIBLE_TRISTATE_FALSE, -1);
  }
  if (spec.image_column) {
    GtkWidget* image = spec.icon ? symbolic_icon_image(*spec.icon, 16) : nullptr;
    if (image == nullptr) {
      image = gtk_image_new();
      gtk_widget_set_size_request(image, 16, 16);
    }
    gtk_widget_set_name(image, "vesk-menu-image");
    gtk_box_append(GTK_BOX(line), image);
  }
  GtkWidget* title = gtk_label_new(spec.title.c_str());
  gtk_label_set_xalign(GTK_LABEL(title), 0);
  gtk_widget_set_hexpand(title, TRUE);
  gtk_box_append(GTK_BOX(line), title);
  if (!spec.accel.empty()) {
    GtkWidget* accel = GTK_WIDGET(g_object_new(GTK_TYPE_LABEL, "css-name", "accelerator", "label",
                                               spec.accel.c_str(), nullptr));
    gtk_box_append(GTK_BOX(line), accel);
  }
  gtk_button_set_child(GTK_BUTTON(row), line);
  gtk_accessible_update_property(GTK_ACCESSIBLE(row), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                 spec.title.c_str(), -1);
  if (spec.action) {
    gtk_actionable_set_detailed_action_name(GTK_ACTIONABLE(row), spec.action->c_str());
  } else {
    gtk_widget_set_sensitive(row, FALSE);
  }
  g_signal_connect(row, "clicked", G_CALLBACK(on_row_clicked), nullptr);
  return row;
}

// Puts a row into every custom slot of the model and its sections and submenus.
void fill_rows(GtkPopoverMenu* popover, GMenuModel* model) {
  const auto* specs = static_cast<const RowSpecs*>(g_object_get_data(G_OBJECT(model), kRowSpecsKey));
  const int n = g_menu_model_get_n_items(model);
  for (int i = 0; i < n; ++i) {
    gchar* id = nullptr;
    if (specs != nullptr && g_menu_model_get_item_attribute(model, i, "custom", "s", &id)) {
      if (const auto found = specs->find(id); found != specs->end()) {
        gtk_popover_menu_add_child(popover, make_row(found->second), id);
      }
      g_free(id);
    }
    for (const char* link : {G_MENU_LINK_SECTION, G_MENU_LINK_SUBMENU}) {
      if (GMenuModel* inner = g_menu_model_get_item_link(model, i, link)) {
        fill_rows(popover, inner);
        g_object_unref(inner);
      }
    }
  }
}

// ---- Finding the focused text ----

GtkWindow* active_window() {
  State& s = state();
  if (s.app != nullptr) {
    if (GtkWindow* window = gtk_application_get_active_window(s.app)) return window;
  }
  if (s.first && gtk_window_is_active(s.first->window)) return s.first->window;
  for (const auto& record : s.secondary) {
    if (gtk_window_is_active(record->window)) return record->window;
  }
  return nullptr;
}

bool is_text(GtkWidget* widget) {
  return widget != nullptr && (GTK_IS_EDITABLE(widget) || GTK_IS_TEXT_VIEW(widget));
}

// Where the focus goes while a menu opens and is used: the window's menu button (a click gives
// its toggle the focus first) and the rows of a popover. The text control focused before keeps
// being the edit commands' target there.
bool menu_focus(GtkWidget* focus) {
  if (focus == nullptr) return true;
  if (gtk_widget_get_ancestor(focus, GTK_TYPE_POPOVER) != nullptr) return true;
  GtkWidget* button = gtk_widget_get_ancestor(focus, GTK_TYPE_MENU_BUTTON);
  return button != nullptr && std::string_view(gtk_widget_get_name(button)) == kMenuButtonName;
}

// What had the focus last in a window outside its menus (weakly, on the window): a text control
// there stays the edit commands' target while a menu is used, and the focus goes back to it when
// a menu closes with the focus still inside.
constexpr const char* kLastFocusKey = "vesk-last-focus";

GWeakRef* last_focus_of(GtkWindow* window) {
  auto* ref = static_cast<GWeakRef*>(g_object_get_data(G_OBJECT(window), kLastFocusKey));
  if (ref == nullptr) {
    ref = g_new0(GWeakRef, 1);
    g_weak_ref_init(ref, nullptr);
    g_object_set_data_full(G_OBJECT(window), kLastFocusKey, ref, [](gpointer data) {
      g_weak_ref_clear(static_cast<GWeakRef*>(data));
      g_free(data);
    });
  }
  return ref;
}

// The window's last focus outside its menus (a new reference), when it still shows in the window.
GtkWidget* last_focus_shown(GtkWindow* window) {
  auto* last = static_cast<GtkWidget*>(g_weak_ref_get(last_focus_of(window)));
  if (last == nullptr) return nullptr;
  // Weak: a widget still alive but taken out of the window, or hidden, is no target.
  if (gtk_widget_get_root(last) != GTK_ROOT(window) || !gtk_widget_get_mapped(last)) {
    g_object_unref(last);
    return nullptr;
  }
  return last;
}

// Follows the window's focus: what takes it outside the menus is remembered.
void note_focus(GtkWindow* window) {
  GtkWidget* focus = gtk_window_get_focus(window);
  if (!menu_focus(focus)) g_weak_ref_set(last_focus_of(window), focus);
}

void rescue_focus_later(GtkWindow* window);

// Whether the focus lies in a popup that is not shown (a closed menu).
bool focus_in_closed_popup(GtkWidget* focus) {
  return focus != nullptr && !gtk_widget_get_mapped(focus) &&
         gtk_widget_get_ancestor(focus, GTK_TYPE_POPOVER) != nullptr;
}

// A menu item chosen with the pointer leaves the window's focus inside the closed menu, and GTK
// moves it back there later (a menu going back to its first page focuses its item even when
// hidden). There GTK's window-wide keys no longer look: F10 and the application's shortcuts are
// taken only for a focus in the window itself, not in a popup. The focus goes back to where it
// was before the menu opened, or to the window; on a later turn, once the chosen command ran
// (the edit commands act on the text control remembered).
void rescue_focus_later(GtkWindow* window) {
  GWeakRef* window_ref = g_new0(GWeakRef, 1);
  g_weak_ref_init(window_ref, window);
  post_job([window_ref] {
    auto* window = static_cast<GtkWindow*>(g_weak_ref_get(window_ref));
    g_weak_ref_clear(window_ref);
    g_free(window_ref);
    if (window == nullptr) return;
    if (focus_in_closed_popup(gtk_window_get_focus(window))) {
      GtkWidget* back = last_focus_shown(window);
      const bool given = back != nullptr &&
                         (GTK_IS_TEXT(back) ? gtk_text_grab_focus_without_selecting(GTK_TEXT(back))
                                            : gtk_widget_grab_focus(back));
      if (!given) gtk_window_set_focus(window, nullptr);
      if (back != nullptr) g_object_unref(back);
    }
    g_object_unref(window);
  });
}

gboolean on_any_popover_closed(GSignalInvocationHint*, guint, const GValue* values, gpointer) {
  vesk_process::ffi_guard::contain([&] {
    auto* popover = static_cast<GtkWidget*>(g_value_get_object(&values[0]));
    GtkRoot* root = popover != nullptr ? gtk_widget_get_root(popover) : nullptr;
    if (root != nullptr && GTK_IS_WINDOW(root)) rescue_focus_later(GTK_WINDOW(root));
  });
  return TRUE;  // stays installed
}

// The text control the edit commands act on in the active window: the focused one, else, while
// the focus is on the window's menu (opening it moves the focus there), the one focused before.
GtkWidget* focused_text() {
  GtkWindow* window = active_window();
  if (window == nullptr) return nullptr;
  GtkWidget* focus = gtk_window_get_focus(window);
  if (is_text(focus)) return focus;
  if (!menu_focus(focus)) return nullptr;
  GtkWidget* last = last_focus_shown(window);
  if (last == nullptr) return nullptr;
  g_object_unref(last);  // the window holds it
  return is_text(last) ? last : nullptr;
}

// What the text control allows the edit commands to do.
struct TextAbilities {
  bool selection = false;
  bool editable = false;
  bool has_text = false;
  bool shows_text = true;  // false for a password field: nothing is copied out of it
};

TextAbilities abilities_of(GtkWidget* text) {
  TextAbilities can;
  if (GTK_IS_TEXT_VIEW(text)) {
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(text));
    can.selection = gtk_text_buffer_get_has_selection(buffer);
    can.editable = gtk_text_view_get_editable(GTK_TEXT_VIEW(text));
    can.has_text = gtk_text_buffer_get_char_count(buffer) > 0;
  } else if (GTK_IS_EDITABLE(text)) {
    GtkEditable* editable = GTK_EDITABLE(text);
    can.selection = gtk_editable_get_selection_bounds(editable, nullptr, nullptr);
    can.editable = gtk_editable_get_editable(editable);
    const char* value = gtk_editable_get_text(editable);
    can.has_text = value != nullptr && value[0] != '\0';
    if (GTK_IS_TEXT(text)) can.shows_text = gtk_text_get_visibility(GTK_TEXT(text));
  }
  return can;
}

// ---- Undo and redo in the focused text ----

// What the text control's own history allows: a text view's buffer says; a single-line field's
// history is the back end's own (GTK 4.8 keeps its history to itself).
bool text_can_undo(GtkWidget* text, bool redo) {
  if (GTK_IS_TEXT_VIEW(text)) {
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(text));
    return redo ? gtk_text_buffer_get_can_redo(buffer) : gtk_text_buffer_get_can_undo(buffer);
  }
  GtkWidget* holder = field_history::holder_of(text);
  return redo ? field_history::can_redo(holder) : field_history::can_undo(holder);
}

// Runs the text's own undo or redo.
void undo_in_text(GtkWidget* text, bool redo) {
  GtkWidget* holder = field_history::holder_of(text);
  if (holder != nullptr && field_history::attached(holder)) {
    if (redo) {
      field_history::redo(holder);
    } else {
      field_history::undo(holder);
    }
  } else {
    gtk_widget_activate_action(text, redo ? "text.redo" : "text.undo", nullptr);
  }
  refresh_edit_actions();
}

void on_text_changed(GObject*, gpointer) {
  vesk_process::ffi_guard::contain([] { refresh_edit_actions(); });
}

void on_selection_moved(GObject*, GParamSpec*, gpointer) {
  vesk_process::ffi_guard::contain([] { refresh_edit_actions(); });
}

void on_followed_gone(gpointer, GObject*) {
  menus().followed = nullptr;
}

// What the enabled states follow: the target's selection and text (for a text view, its buffer).
void follow_text(GtkWidget* text) {
  MenuState& m = menus();
  GObject* source = nullptr;
  if (GTK_IS_TEXT_VIEW(text)) {
    source = G_OBJECT(gtk_text_view_get_buffer(GTK_TEXT_VIEW(text)));
  } else if (text != nullptr) {
    source = G_OBJECT(text);
  }
  // A single-line field's history is the back end's from the first time it has the focus (or
  // from its making, for the framework's fields).
  if (text != nullptr && !GTK_IS_TEXT_VIEW(text)) {
    field_history::attach(field_history::holder_of(text));
  }
  if (source == m.followed) return;
  if (m.followed != nullptr) {
    g_signal_handlers_disconnect_by_func(m.followed, reinterpret_cast<gpointer>(on_text_changed),
                                         nullptr);
    g_signal_handlers_disconnect_by_func(m.followed, reinterpret_cast<gpointer>(on_selection_moved),
                                         nullptr);
    g_object_weak_unref(m.followed, on_followed_gone, nullptr);
  }
  m.followed = source;
  if (source == nullptr) return;
  g_object_weak_ref(source, on_followed_gone, nullptr);
  g_signal_connect(source, "changed", G_CALLBACK(on_text_changed), nullptr);
  if (GTK_IS_TEXT_BUFFER(source)) {
    g_signal_connect(source, "notify::has-selection", G_CALLBACK(on_selection_moved), nullptr);
    g_signal_connect(source, "notify::can-undo", G_CALLBACK(on_selection_moved), nullptr);
    g_signal_connect(source, "notify::can-redo", G_CALLBACK(on_selection_moved), nullptr);
  } else {
    g_signal_connect(source, "notify::selection-bound", G_CALLBACK(on_selection_moved), nullptr);
    g_signal_connect(source, "notify::cursor-position", G_CALLBACK(on_selection_moved), nullptr);
  }
}

// Runs the target text control's own action; false when there is no such control.
bool forward_to_text(const char* action) {
  GtkWidget* text = focused_text();
  if (text == nullptr) return false;
  gtk_widget_activate_action(text, action, nullptr);
  return true;
}

bool clipboard_has_content() {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return false;
  GdkContentFormats* formats = gdk_clipboard_get_formats(gdk_display_get_clipboard(display));
  if (formats == nullptr) return false;
  gsize mime_types = 0, gtypes = 0;
  gdk_content_formats_get_mime_types(formats, &mime_types);
  gdk_content_formats_get_gtypes(formats, &gtypes);
  return mime_types + gtypes > 0;
}

// ---- Actions ----

using Handler = void (*)(GVariant*);

void on_menu(GVariant* parameter) {
  if (parameter == nullptr) return;
  const std::uint64_t id = g_variant_get_uint64(parameter);
  if (id == 0) return;
  emit(vesk_spec::NodeId::invalid(), vesk_spec::Event(vesk_spec::Event::MenuAction{id}));
}

void edit_command(EditOp op, const char* text_action) {
  if (forward_to_text(text_action)) return;
  emit(vesk_spec::NodeId::invalid(), vesk_spec::Event(vesk_spec::Event::Edit{op}));
}

void undo_command(bool redo) {
  if (GtkWidget* text = focused_text()) {
    undo_in_text(text, redo);
    return;
  }
  // Without a text widget of its own the framework's history acts, once it told its state.
  if (!menus().undo_front) return;
  emit(vesk_spec::NodeId::invalid(), vesk_spec::Event(vesk_spec::Event::UndoRedo{redo}));
}

void on_cut(GVariant*) {
  edit_command(EditOp::Cut, "clipboard.cut");
}
void on_copy(GVariant*) {
  edit_command(EditOp::Copy, "clipboard.copy");
}
void on_paste(GVariant*) {
  edit_command(EditOp::Paste, "clipboard.paste");
}
void on_select_all(GVariant*) {
  edit_command(EditOp::SelectAll, "selection.select-all");
}
void on_undo(GVariant*) {
  undo_command(false);
}
void on_redo(GVariant*) {
  undo_command(true);
}
void on_delete(GVariant*) {
  forward_to_text("selection.delete");
}
void on_about(GVariant*) {
  const std::string name = state().app_name;
  gtk_show_about_dialog(active_window(), "program-name", name.c_str(), nullptr);
}
void on_quit(GVariant*) {
  if (state().app != nullptr) g_application_quit(G_APPLICATION(state().app));
}
void on_minimize(GVariant*) {
  GtkWindow* window = active_window();
  if (window != nullptr && chrome::may_minimize(window)) gtk_window_minimize(window);
}
void on_zoom(GVariant*) {
  GtkWindow* window = active_window();
  if (window == nullptr || !chrome::may_maximize(window)) return;
  if (gtk_window_is_maximized(window)) {
    gtk_window_unmaximize(window);
  } else {
    gtk_window_maximize(window);
  }
}
void on_close(GVariant*) {
  if (GtkWindow* window = active_window()) gtk_window_close(window);
}
void on_full_screen(GVariant*) {
  GtkWindow* window = active_window();
  if (window == nullptr) return;
  if (gtk_window_is_fullscreen(window)) {
    gtk_window_unfullscreen(window);
  } else {
    gtk_window_fullscreen(window);
  }
}
void on_bring_all_front(GVariant*) {
  State& s = state();
  for (const auto& record : s.secondary) {
    if (gtk_widget_get_visible(GTK_WIDGET(record->window))) gtk_window_present(record->window);
  }
  if (s.first && gtk_widget_get_visible(GTK_WIDGET(s.first->window))) {
    gtk_window_present(s.first->window);
  }
}

void run_action(GSimpleAction*, GVariant* parameter, gpointer data) {
  const auto handler = reinterpret_cast<Handler>(data);
  vesk_process::ffi_guard::contain([&] { handler(parameter); });
}

struct ActionEntry {
  const char* name;
  Handler handler;
  bool takes_id;
};

constexpr ActionEntry kActions[] = {
    {kMenuActionName, on_menu, true},
    {"vesk-cut", on_cut, false},
    {"vesk-copy", on_copy, false},
    {"vesk-paste", on_paste, false},
    {"vesk-select-all", on_select_all, false},
    {"vesk-undo", on_undo, false},
    {"vesk-redo", on_redo, false},
    {"vesk-delete", on_delete, false},
    {"vesk-about", on_about, false},
    {"vesk-quit", on_quit, false},
    {"vesk-minimize", on_minimize, false},
    {"vesk-zoom", on_zoom, false},
    {"vesk-close", on_close, false},
    {"vesk-full-screen", on_full_screen, false},
    {"vesk-bring-all-front", on_bring_all_front, false},
};

void set_enabled(const char* name, bool enabled) {
  GtkApplication* app = menus().actions_on;
  if (app == nullptr) return;
  GAction* action = g_action_map_lookup_action(G_ACTION_MAP(app), name);
  if (action != nullptr && G_IS_SIMPLE_ACTION(action)) {
    g_simple_action_set_enabled(G_SIMPLE_ACTION(action), enabled);
  }
}

void on_focus_changed(GObject* window, GParamSpec*, gpointer) {
  vesk_process::ffi_guard::contain([&] {
    note_focus(GTK_WINDOW(window));
    if (focus_in_closed_popup(gtk_window_get_focus(GTK_WINDOW(window)))) {
      rescue_focus_later(GTK_WINDOW(window));
    }
    refresh_edit_actions();
  });
}

void on_clipboard_changed(GdkClipboard*, gpointer) {
  vesk_process::ffi_guard::contain([] { refresh_edit_actions(); });
}

// ---- Arranging the bar ----

bool is_role_menu(const Submenu& submenu, vesk_spec::MenuBarRole role) {
  if (vesk_spec::menu::bar_role(submenu) == role) return true;
  if (vesk_spec::menu::bar_role(submenu)) return false;
  const auto title = vesk_core::menu::role_title(role);
  return title && vesk_core::menu::menu_titles_match(submenu.title, *title);
}

Submenu* find_menu(std::vector<MenuItem>& bar, vesk_spec::MenuBarRole role) {
  for (MenuItem& item : bar) {
    if (auto* submenu = std::get_if<Submenu>(&item); submenu && is_role_menu(*submenu, role)) {
      return submenu;
    }
  }
  return nullptr;
}

void append_after_separator(std::vector<MenuItem>& items, MenuItem item) {
  if (!items.empty() && !std::holds_alternative<Separator>(items.back())) {
    items.emplace_back(Separator{});
  }
  items.push_back(std::move(item));
}

Item titled_role(MenuRole role, std::string title, std::uint64_t action = 0) {
  return Item{.title = std::move(title), .action = action, .enabled = true, .role = role};
}

Submenu window_menu() {
  Submenu menu{.title = vesk_localization::t("vesk_window")};
  menu.flag = vesk_spec::menu::bar_role_flag(vesk_spec::MenuBarRole::Window);
  menu.items.emplace_back(titled_role(MenuRole::Minimize, vesk_localization::t("vesk_minimize")));
  menu.items.emplace_back(Item{
      .title = vesk_localization::t("vesk_zoom"), .enabled = true, .id = std::string(kZoomItemId)});
  menu.items.emplace_back(Separator{});
  menu.items.emplace_back(Item{.title = vesk_localization::t("vesk_bring_all_front"),
                               .enabled = true,
                               .id = std::string(kFrontItemId)});
  return menu;
}

}  // namespace

// ---- Shortcuts and actions of items ----

std::optional<std::string> accel_for(const vesk_spec::Shortcut& shortcut) {
  const auto key = key_name(shortcut.key.str());
  if (!key) return std::nullopt;
  std::string accel;
  if (shortcut.primary) accel += "<Primary>";
  if (shortcut.shift) accel += "<Shift>";
  if (shortcut.alt) accel += "<Alt>";
  if (shortcut.control) accel += "<Super>";
  accel += *key;
  guint keyval = 0;
  GdkModifierType mods{};
  if (!gtk_accelerator_parse(accel.c_str(), &keyval, &mods)) return std::nullopt;
  return accel;
}

std::optional<vesk_spec::Shortcut> shortcut_of(const Item& item) {
  if (item.shortcut) return item.shortcut;
  if (item.role) return role_shortcut(*item.role);
  return std::nullopt;
}

std::optional<std::string> detailed_action_of(const Item& item) {
  // The edit commands keep their standard action whatever id the item carries.
  const bool edit = item.role && is_edit_role(*item.role);
  if (!edit && item.action != 0) {
    GVariant* target = g_variant_ref_sink(g_variant_new_uint64(item.action));
    gchar* name =
        g_action_print_detailed_name((std::string("app.") + kMenuActionName).c_str(), target);
    std::string detailed(name);
    g_free(name);
    g_variant_unref(target);
    return detailed;
  }
  if (item.role) {
    if (const char* action = role_action(*item.role)) return std::string("app.") + action;
    return std::nullopt;
  }
  if (item.id == kZoomItemId) return std::string("app.vesk-zoom");
  if (item.id == kFrontItemId) return std::string("app.vesk-bring-all-front");
  if (item.id == kCopyLinkItemId) return std::string(kShareActionGroup) + ".copy";
  return std::nullopt;
}

GMenu* build_menu(std::span<const MenuItem> items, std::vector<MenuAccel>* accels) {
  GMenu* menu = g_menu_new();
  append_items(menu, items, accels);
  return menu;
}

void fill_menu_rows(GtkWidget* popover_menu, GMenuModel* model) {
  if (popover_menu == nullptr || model == nullptr || !GTK_IS_POPOVER_MENU(popover_menu)) return;
  fill_rows(GTK_POPOVER_MENU(popover_menu), model);
}

GtkWidget* new_popover_menu(GMenuModel* model) {
  GtkWidget* popover = gtk_popover_menu_new_from_model(model);
  fill_menu_rows(popover, model);
  return popover;
}

// ---- Model helpers ----

namespace {

bool extract_into(std::vector<MenuItem>& items, MenuRole role, std::optional<MenuItem>& found) {
  std::vector<MenuItem> kept;
  kept.reserve(items.size());
  for (MenuItem& item : items) {
    if (auto* entry = std::get_if<Item>(&item)) {
      if (entry->role == role) {
        if (!found) found = std::move(item);
        continue;
      }
      kept.push_back(std::move(item));
    } else if (auto* submenu = std::get_if<Submenu>(&item)) {
      extract_into(submenu->items, role, found);
      if (!submenu->items.empty()) kept.push_back(std::move(item));
    } else {
      if (kept.empty() || std::holds_alternative<Separator>(kept.back())) continue;
      kept.push_back(std::move(item));
    }
  }
  while (!kept.empty() && std::holds_alternative<Separator>(kept.back())) kept.pop_back();
  items = std::move(kept);
  return found.has_value();
}

}  // namespace

std::optional<MenuItem> extract_app_role(std::vector<MenuItem>& items, MenuRole role) {
  std::optional<MenuItem> found;
  extract_into(items, role, found);
  return found;
}

bool model_has_role(std::span<const MenuItem> items, MenuRole role) {
  for (const MenuItem& item : items) {
    if (const auto* entry = std::get_if<Item>(&item); entry && entry->role == role) return true;
    if (const auto* submenu = std::get_if<Submenu>(&item);
        submenu && model_has_role(submenu->items, role)) {
      return true;
    }
  }
  return false;
}

std::vector<MenuItem> arrange_menu_bar(std::vector<MenuItem> model, std::string_view app_name) {
  using vesk_spec::MenuBarRole;
  std::optional<MenuItem> about = extract_app_role(model, MenuRole::About);
  std::optional<MenuItem> updates = extract_app_role(model, MenuRole::CheckForUpdates);
  std::optional<MenuItem> settings = extract_app_role(model, MenuRole::Settings);
  std::optional<MenuItem> quit = extract_app_role(model, MenuRole::Quit);

  Item about_item = about ? std::get<Item>(*about) : titled_role(MenuRole::About, {});
  about_item.title = res::about_app(app_name);
  if (about_item.action == 0) about_item.action = vesk_core::windows::about_action_id();

  std::optional<Item> updates_item;
  if (updates) {
    updates_item = std::get<Item>(*updates);
  } else if (vesk_core::windows::check_for_updates_action_id() != 0) {
    updates_item =
        titled_role(MenuRole::CheckForUpdates, vesk_localization::t("vesk_check_for_updates"));
  }
  if (updates_item && updates_item->action == 0) {
    updates_item->action = vesk_core::windows::check_for_updates_action_id();
  }

  Item quit_item = quit ? std::get<Item>(*quit) : titled_role(MenuRole::Quit, {});
  quit_item.title = res::quit_app(app_name);

  std::vector<MenuItem> merged =
      vesk_core::menu::standard_menu_bar_for(vesk_core::menu::MenuBarStyle::HelpAbout, model);

  // Every top-level entry is a menu; the last Help menu is held back to end the bar.
  std::vector<MenuItem> bar;
  std::optional<Submenu> help;
  for (MenuItem& entry : merged) {
    if (auto* submenu = std::get_if<Submenu>(&entry)) {
      if (is_role_menu(*submenu, MenuBarRole::Help)) {
        help = std::move(*submenu);
        continue;
      }
      bar.push_back(std::move(entry));
    } else {
      Submenu wrapper;
      wrapper.items.push_back(std::move(entry));
      bar.emplace_back(std::move(wrapper));
    }
  }

  Submenu* file = find_menu(bar, MenuBarRole::File);
  if (file == nullptr) {
    Submenu created{.title = vesk_localization::t("vesk_file")};
    created.flag = vesk_spec::menu::bar_role_flag(MenuBarRole::File);
    bar.insert(bar.begin(), MenuItem(std::move(created)));
    file = std::get_if<Submenu>(&bar.front());
  }
  if (settings) {
    Item settings_item = std::get<Item>(*settings);
    settings_item.title = res::settings();
    if (Submenu* edit = find_menu(bar, MenuBarRole::Edit)) {
      append_after_separator(edit->items, std::move(settings_item));
    } else {
      file = find_menu(bar, MenuBarRole::File);
      append_after_separator(file->items, std::move(settings_item));
    }
  }
  file = find_menu(bar, MenuBarRole::File);
  append_after_separator(file->items, std::move(quit_item));

  if (!model_has_role(bar, MenuRole::Minimize) &&
      !(help && model_has_role(help->items, MenuRole::Minimize))) {
    bar.emplace_back(window_menu());
  }

  if (!help) {
    help = Submenu{.title = vesk_localization::t("vesk_help")};
    help->flag = vesk_spec::menu::bar_role_flag(MenuBarRole::Help);
  }
  // The stock Help menu brings its own about and update commands: ours replace them.
  while (extract_app_role(help->items, MenuRole::About)) {
  }
  while (extract_app_role(help->items, MenuRole::CheckForUpdates)) {
  }
  if (updates_item) {
    append_after_separator(help->items, std::move(*updates_item));
    help->items.emplace_back(std::move(about_item));
  } else {
    append_after_separator(help->items, std::move(about_item));
  }
  bar.emplace_back(std::move(*help));
  return bar;
}

std::vector<MenuItem> standard_menu_model() {
  using vesk_spec::MenuBarRole;
  std::vector<MenuItem> model;
  if (const std::uint64_t id = vesk_core::windows::preferences_action_id(); id != 0) {
    model.emplace_back(titled_role(MenuRole::Settings, res::settings(), id));
  }
  if (const std::uint64_t id = vesk_core::windows::new_window_action_id(); id != 0) {
    Submenu file{.title = vesk_localization::t("vesk_file")};
    file.flag = vesk_spec::menu::bar_role_flag(MenuBarRole::File);
    file.items.emplace_back(
        titled_role(MenuRole::NewWindow, vesk_localization::t("vesk_new_window"), id));
    file.items.emplace_back(Separator{});
    file.items.emplace_back(titled_role(MenuRole::Close, vesk_localization::t("vesk_close")));
    model.emplace_back(std::move(file));
  }
  Submenu edit{.title = vesk_localization::t("vesk_edit")};
  edit.flag = vesk_spec::menu::bar_role_flag(MenuBarRole::Edit);
  edit.items.emplace_back(titled_role(MenuRole::Undo, vesk_localization::t("vesk_undo")));
  edit.items.emplace_back(titled_role(MenuRole::Redo, vesk_localization::t("vesk_redo")));
  edit.items.emplace_back(Separator{});
  edit.items.emplace_back(titled_role(MenuRole::Cut, vesk_localization::t("vesk_cut")));
  edit.items.emplace_back(titled_role(MenuRole::Copy, vesk_localization::t("vesk_copy")));
  edit.items.emplace_back(titled_role(MenuRole::Paste, vesk_localization::t("vesk_paste")));
  edit.items.emplace_back(
      titled_role(MenuRole::SelectAll, vesk_localization::t("vesk_select_all")));
  model.emplace_back(std::move(edit));
  return model;
}

// ---- The windows' menu button ----

namespace {

// The bar for a menu button: each menu as a submenu, then the Help menu's own items (About …),
// so that they show as soon as the menu opens.
GMenu* build_primary_menu(std::span<const MenuItem> bar) {
  GMenu* primary = g_menu_new();
  GMenu* menus_section = g_menu_new();
  const Submenu* help = nullptr;
  for (const MenuItem& entry : bar) {
    const auto* submenu = std::get_if<Submenu>(&entry);
    if (submenu == nullptr) continue;
    if (is_role_menu(*submenu, vesk_spec::MenuBarRole::Help)) {
      help = submenu;
      continue;
    }
    GMenu* inner = build_menu(submenu->items, nullptr);
    g_menu_append_submenu(menus_section, submenu->title.c_str(), G_MENU_MODEL(inner));
    g_object_unref(inner);
  }
  g_menu_append_section(primary, nullptr, G_MENU_MODEL(menus_section));
  g_object_unref(menus_section);
  if (help != nullptr) {
    GMenu* items = build_menu(help->items, nullptr);
    g_menu_append_section(primary, nullptr, G_MENU_MODEL(items));
    g_object_unref(items);
  }
  return primary;
}

// Whether the desktop shows the application's menu bar itself (then the windows show none).
bool desktop_shows_menus() {
  GtkSettings* settings = gtk_settings_get_default();
  if (settings == nullptr) return false;
  gboolean shown = FALSE;
  g_object_get(settings, "gtk-shell-shows-menubar", &shown, nullptr);
  return shown != FALSE;
}

void show_in_button(GtkWidget* button) {
  GMenu* primary = menus().primary;
  if (primary == nullptr || desktop_shows_menus()) {
    gtk_widget_set_visible(button, FALSE);
    return;
  }
  GtkMenuButton* menu_button = GTK_MENU_BUTTON(button);
  if (gtk_menu_button_get_menu_model(menu_button) != G_MENU_MODEL(primary)) {
    gtk_menu_button_set_menu_model(menu_button, G_MENU_MODEL(primary));
    fill_menu_rows(GTK_WIDGET(gtk_menu_button_get_popover(menu_button)), G_MENU_MODEL(primary));
  }
  gtk_widget_set_visible(button, TRUE);
}

void watch_desktop_menus() {
  static bool watched = false;
  GtkSettings* settings = gtk_settings_get_default();
  if (watched || settings == nullptr) return;
  watched = true;
  g_signal_connect(settings, "notify::gtk-shell-shows-menubar",
                   G_CALLBACK(+[](GObject*, GParamSpec*, gpointer) {
                     vesk_process::ffi_guard::contain([] { refresh_menu_buttons(); });
                   }),
                   nullptr);
}

}  // namespace

GtkWidget* add_menu_button(GtkWidget* header) {
  if (header == nullptr) return nullptr;
  watch_desktop_menus();
  GtkWidget* button = gtk_menu_button_new();
  gtk_menu_button_set_icon_name(GTK_MENU_BUTTON(button), "open-menu-symbolic");
  // The window's menu: F10 opens it.
  gtk_menu_button_set_primary(GTK_MENU_BUTTON(button), TRUE);
  const std::string label = res::main_menu();
  gtk_widget_set_tooltip_text(button, label.c_str());
  gtk_accessible_update_property(GTK_ACCESSIBLE(button), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                 label.c_str(), -1);
  gtk_widget_set_name(button, std::string(kMenuButtonName).c_str());
  gtk_header_bar_pack_end(GTK_HEADER_BAR(header), button);
  show_in_button(button);
  return button;
}

void refresh_menu_buttons() {
  State& s = state();
  if (s.first && s.first->menu_button != nullptr) show_in_button(s.first->menu_button);
  for (const auto& record : s.secondary) {
    if (record->menu_button != nullptr) show_in_button(record->menu_button);
  }
}

void install_menu_bar(std::vector<MenuItem> bar) {
  MenuState& m = menus();
  std::vector<MenuAccel> accels;
  GMenu* menu = g_menu_new();
  for (const MenuItem& entry : bar) {
    const auto* submenu = std::get_if<Submenu>(&entry);
    if (submenu == nullptr) continue;
    GMenu* inner = build_menu(submenu->items, &accels);
    g_menu_append_submenu(menu, submenu->title.c_str(), G_MENU_MODEL(inner));
    g_object_unref(inner);
  }
  if (m.bar != nullptr) g_object_unref(m.bar);
  m.bar = menu;
  if (m.primary != nullptr) g_object_unref(m.primary);
  m.primary = build_primary_menu(bar);
  m.bar_model = std::move(bar);
  refresh_menu_buttons();

  GtkApplication* app = state().app;
  if (app == nullptr) return;
  std::vector<std::string> names;
  for (const MenuAccel& accel : accels) {
    if (std::find(names.begin(), names.end(), accel.action) != names.end()) continue;
    names.push_back(accel.action);
    std::vector<const char*> list;
    for (const MenuAccel& other : accels) {
      if (other.action == accel.action) list.push_back(other.accel.c_str());
    }
    list.push_back(nullptr);
    gtk_application_set_accels_for_action(app, accel.action.c_str(), list.data());
  }
  for (const std::string& old : m.accel_actions) {
    if (std::find(names.begin(), names.end(), old) != names.end()) continue;
    const char* none[] = {nullptr};
    gtk_application_set_accels_for_action(app, old.c_str(), none);
  }
  m.accel_actions = std::move(names);
  gtk_application_set_menubar(app, G_MENU_MODEL(m.bar));
  refresh_edit_actions();
}

GMenuModel* installed_menu_bar() {
  GMenu* bar = menus().bar;
  return bar == nullptr ? nullptr : G_MENU_MODEL(bar);
}

// ---- Actions and the edit bridge ----

void install_app_actions(GtkApplication* app) {
  MenuState& m = menus();
  if (app == nullptr || m.actions_on == app) return;
  m.actions_on = app;
  for (const ActionEntry& entry : kActions) {
    GSimpleAction* action =
        g_simple_action_new(entry.name, entry.takes_id ? G_VARIANT_TYPE_UINT64 : nullptr);
    g_signal_connect(action, "activate", G_CALLBACK(run_action),
                     reinterpret_cast<gpointer>(entry.handler));
    g_action_map_add_action(G_ACTION_MAP(app), G_ACTION(action));
    g_object_unref(action);
  }
  if (!m.clipboard_watched) {
    if (GdkDisplay* display = gdk_display_get_default()) {
      g_signal_connect(gdk_display_get_clipboard(display), "changed",
                       G_CALLBACK(on_clipboard_changed), nullptr);
      m.clipboard_watched = true;
    }
  }
  refresh_edit_actions();
}

void forget_app_actions(GtkApplication* app) {
  MenuState& m = menus();
  if (app == nullptr || m.actions_on != app) return;
  // The bar, its accelerators and the undo and edit states were the application's; the watch of
  // the display's clipboard stays.
  if (m.bar != nullptr) g_object_unref(m.bar);
  if (m.primary != nullptr) g_object_unref(m.primary);
  follow_text(nullptr);
  const bool clipboard_watched = m.clipboard_watched;
  m = MenuState{};
  m.clipboard_watched = clipboard_watched;
}

void watch_window_focus(GtkWindow* window) {
  static const bool hooked = [] {
    // The signal exists once the class does, which no popover may have made yet; the class is
    // kept for the hook's life, the process's.
    g_type_class_ref(GTK_TYPE_POPOVER);
    const guint closed = g_signal_lookup("closed", GTK_TYPE_POPOVER);
    g_signal_add_emission_hook(closed, 0, on_any_popover_closed, nullptr, nullptr);
    return true;
  }();
  (void)hooked;
  g_signal_connect(window, "notify::focus-widget", G_CALLBACK(on_focus_changed), nullptr);
  g_signal_connect(window, "notify::is-active", G_CALLBACK(on_focus_changed), nullptr);
}

void store_undo_state(const vesk_spec::UndoState& undo) {
  MenuState& m = menus();
  const bool titles_changed =
      undo.undo_title != m.undo.undo_title || undo.redo_title != m.undo.redo_title;
  m.undo = undo;
  m.undo_front = true;
  // The undo and redo items carry the label: the bar is built again when it changes.
  if (titles_changed && m.bar != nullptr) {
    install_menu_bar(std::move(m.bar_model));
  } else {
    refresh_edit_actions();
  }
}

void set_text_afresh(GtkWidget* editable, const char* text) {
  GtkWidget* holder = field_history::holder_of(editable);
  if (holder == nullptr) {
    gtk_editable_set_text(GTK_EDITABLE(editable), text);
  } else {
    field_history::attach(holder);
    field_history::set_text_afresh(holder, text);
  }
  refresh_edit_actions();
}

namespace {

// Relabels the items of the menu (and of its submenus and sections) that fire `action`, in place:
// a menu shown from the model follows without being made again.
void relabel_action(GMenuModel* model, const char* action, const std::string& label) {
  if (model == nullptr) return;
  for (int i = 0; i < g_menu_model_get_n_items(model); ++i) {
    gchar* fired = nullptr;
    if (G_IS_MENU(model) &&
        g_menu_model_get_item_attribute(model, i, G_MENU_ATTRIBUTE_ACTION, "s", &fired)) {
      const bool found = g_strcmp0(fired, action) == 0;
      g_free(fired);
      if (found) {
        GMenuItem* item = g_menu_item_new_from_model(model, i);
        g_menu_item_set_label(item, label.c_str());
        g_menu_remove(G_MENU(model), i);
        g_menu_insert_item(G_MENU(model), i, item);
        g_object_unref(item);
      }
    }
    GMenuLinkIter* links = g_menu_model_iterate_item_links(model, i);
    GMenuModel* linked = nullptr;
    while (g_menu_link_iter_get_next(links, nullptr, &linked)) {
      relabel_action(linked, action, label);
      g_object_unref(linked);
    }
    g_object_unref(links);
  }
}

}  // namespace

void note_full_screen(bool full_screen) {
  MenuState& m = menus();
  if (m.full_screen == full_screen) return;
  m.full_screen = full_screen;
  const std::string label = item_title(Item{.role = MenuRole::FullScreen});
  const std::string detailed = std::string("app.") + role_action(MenuRole::FullScreen);
  relabel_action(G_MENU_MODEL(m.bar), detailed.c_str(), label);
  relabel_action(G_MENU_MODEL(m.primary), detailed.c_str(), label);
}

void store_edit_state(vesk_spec::EditState edit) {
  menus().edit = edit;
  refresh_edit_actions();
}

std::string undo_title(bool redo) {
  const MenuState& m = menus();
  std::string title = vesk_localization::t(redo ? "vesk_redo" : "vesk_undo");
  const std::string& label = redo ? m.undo.redo_title : m.undo.undo_title;
  if (!label.empty()) title += " " + label;
  return title;
}

void refresh_edit_actions() {
  const MenuState& m = menus();
  if (m.actions_on == nullptr) return;
  GtkWidget* text = focused_text();
  follow_text(text);
  if (text != nullptr) {
    // The text control's own commands, as far as it allows them.
    const TextAbilities can = abilities_of(text);
    const bool copies = can.selection && can.shows_text;
    set_enabled("vesk-undo", can.editable && text_can_undo(text, false));
    set_enabled("vesk-redo", can.editable && text_can_undo(text, true));
    set_enabled("vesk-cut", copies && can.editable);
    set_enabled("vesk-copy", copies);
    set_enabled("vesk-paste", can.editable && clipboard_has_content());
    set_enabled("vesk-select-all", can.has_text);
    set_enabled("vesk-delete", can.selection && can.editable);
    return;
  }
  set_enabled("vesk-undo", m.undo_front && m.undo.can_undo);
  set_enabled("vesk-redo", m.undo_front && m.undo.can_redo);
  set_enabled("vesk-cut", m.edit.allows(EditOp::Cut));
  set_enabled("vesk-copy", m.edit.allows(EditOp::Copy));
  set_enabled("vesk-select-all", m.edit.allows(EditOp::SelectAll));
  set_enabled("vesk-paste", m.edit.allows(EditOp::Paste) && clipboard_has_content());
  set_enabled("vesk-delete", false);
}

// ---- Toolkit operations ----

void GtkToolkit::set_app_menu(std::span<const MenuItem> items) {
  install_menu_bar(
      arrange_menu_bar(std::vector<MenuItem>(items.begin(), items.end()), state().app_name));
}

void GtkToolkit::set_undo_state(const vesk_spec::UndoState& undo) {
  store_undo_state(undo);
}

void GtkToolkit::set_edit_state(vesk_spec::EditState edit) {
  store_edit_state(edit);
}

}  // namespace vesk_toolkit_gtk
