// Status items, the badge, progress and the Dock menu over D-Bus: each status item is a
// StatusNotifierItem with a com.canonical.dbusmenu menu, registered with the desktop's
// StatusNotifierWatcher when one is on the session bus; the badge, progress and the Dock menu
// (its quicklist) go to the launcher through com.canonical.Unity.LauncherEntry. Menu items carry
// their images, check marks and shortcuts as the desktop's menu shows them.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <unordered_map>

#include <vesk_core/menu.hpp>
#include <vesk_core/status.hpp>
#include <vesk_log/log.hpp>

#include "backend.hpp"
#include "colours_internal.hpp"
#include "images_internal.hpp"
#include "item_images_internal.hpp"
#include "menus_internal.hpp"
#include "paintables_internal.hpp"
#include "status_internal.hpp"
#include "vesk_process/ffi_guard.hpp"
#include "vesk_process/storage.hpp"
#include "vesk_spec/chrome_state.hpp"
#include "vesk_spec/status_item.hpp"
#include "vesk_toolkit_gtk/gtk_toolkit.hpp"

namespace vesk_toolkit_gtk {

using vesk_spec::MenuItem;

namespace {

constexpr const char* kStatusTarget = "vesk_toolkit_gtk";
// Serves as the bus name to watch for and as both destination and interface of the registration
// call.
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kMenuInterface = "com.canonical.dbusmenu";
constexpr const char* kLauncherInterface = "com.canonical.Unity.LauncherEntry";

// GDBus checks incoming calls and property reads against this description before the vtable sees
// them, so a name handled in on_item_call or on_item_property must be declared here too, with
// matching types. SecondaryActivate and Scroll are answered but have no effect.
constexpr const char* kItemXml = R"xml(<node>
 <interface name="org.kde.StatusNotifierItem">
  <property name="Category" type="s" access="read"/>
  <property name="Id" type="s" access="read"/>
  <property name="Title" type="s" access="read"/>
  <property name="Status" type="s" access="read"/>
  <property name="WindowId" type="i" access="read"/>
  <property name="IconName" type="s" access="read"/>
  <property name="IconPixmap" type="a(iiay)" access="read"/>
  <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
  <property name="ItemIsMenu" type="b" access="read"/>
  <property name="Menu" type="o" access="read"/>
  <method name="Activate"><arg type="i" direction="in"/><arg type="i" direction="in"/></method>
  <method name="SecondaryActivate"><arg type="i" direction="in"/><arg type="i" direction="in"/></method>
  <method name="ContextMenu"><arg type="i" direction="in"/><arg type="i" direction="in"/></method>
  <method name="Scroll"><arg type="i" direction="in"/><arg type="s" direction="in"/></method>
  <signal name="NewTitle"/>
  <signal name="NewIcon"/>
  <signal name="NewToolTip"/>
  <signal name="NewStatus"><arg type="s"/></signal>
 </interface>
</node>)xml";

// The signatures must match the format strings in on_menu_call and layout. A node's children are
// an array of variants because a D-Bus type cannot contain itself.
constexpr const char* kMenuXml = R"xml(<node>
 <interface name="com.canonical.dbusmenu">
  <property name="Version" type="u" access="read"/>
  <property name="TextDirection" type="s" access="read"/>
  <property name="Status" type="s" access="read"/>
  <property name="IconThemePath" type="as" access="read"/>
  <method name="GetLayout"><arg type="i" direction="in"/><arg type="i" direction="in"/>
   <arg type="as" direction="in"/><arg type="u" direction="out"/>
   <arg type="(ia{sv}av)" direction="out"/></method>
  <method name="GetGroupProperties"><arg type="ai" direction="in"/><arg type="as" direction="in"/>
   <arg type="a(ia{sv})" direction="out"/></method>
  <method name="GetProperty"><arg type="i" direction="in"/><arg type="s" direction="in"/>
   <arg type="v" direction="out"/></method>
  <method name="Event"><arg type="i" direction="in"/><arg type="s" direction="in"/>
   <arg type="v" direction="in"/><arg type="u" direction="in"/></method>
  <method name="EventGroup"><arg type="a(isvu)" direction="in"/><arg type="ai" direction="out"/></method>
  <method name="AboutToShow"><arg type="i" direction="in"/><arg type="b" direction="out"/></method>
  <method name="AboutToShowGroup"><arg type="ai" direction="in"/><arg type="ai" direction="out"/>
   <arg type="ai" direction="out"/></method>
  <signal name="ItemsPropertiesUpdated"><arg type="a(ia{sv})"/><arg type="a(ias)"/></signal>
  <signal name="LayoutUpdated"><arg type="u"/><arg type="i"/></signal>
  <signal name="ItemActivationRequested"><arg type="i"/><arg type="u"/></signal>
 </interface>
</node>)xml";

// Query answers with the same dictionary that Update broadcasts, so a launcher that starts late
// can catch up.
constexpr const char* kLauncherXml = R"xml(<node>
 <interface name="com.canonical.Unity.LauncherEntry">
  <method name="Query"><arg type="a{sv}" direction="out"/></method>
  <signal name="Update"><arg type="s"/><arg type="a{sv}"/></signal>
 </interface>
</node>)xml";

// The name is both the cache key and the interface looked up, so each XML text needs its own. The
// result is borrowed from the cached node and must not be released by the caller.
GDBusInterfaceInfo* interface_info(const char* xml, const char* name) {
  // Parsed once for the life of the process and never destroyed: a map destroyed at exit would
  // drop the last pointers to the parsed descriptions.
  static auto& parsed = *new std::unordered_map<std::string, GDBusNodeInfo*>;
  GDBusNodeInfo*& node = parsed[name];
  if (node == nullptr) node = g_dbus_node_info_new_for_xml(xml, nullptr);
  return g_dbus_node_info_lookup_interface(node, name);
}

// A menu exported as dbusmenu: items numbered depth first from 1 (0 is the root).
struct ExportedMenu {
  std::string path;
  std::string owner;  // the status item's id ("" for the Dock menu)
  // Numbers are not stored with the items. They are counted afresh from this list on each call, so
  // layouts, properties and clicks agree as long as they count in the same order.
  std::vector<MenuItem> items;
  // Grows by one with each replaced list and goes out with GetLayout and LayoutUpdated, which lets
  // the desktop recognise an outdated layout.
  std::uint32_t revision = 1;
  guint registration = 0;
  // The token from begin_menu_tracking, held between the root's opened and closed events.
  std::uint64_t tracking = 0;
};

// A status item as last configured. Property reads answer from its spec, and its path is the key
// by which D-Bus calls find it.
struct ShownItem {
  vesk_spec::StatusItemSpec spec;
  std::string path;
  guint registration = 0;
  // GDBus holds the menu's bare address as user data, so the menu must stay at one place in memory
  // and be unexported before it is destroyed.
  std::unique_ptr<ExportedMenu> menu;
};

// Shared by the toolkit operations and the D-Bus callbacks. Items, badge, progress and Dock menu
// are stored here even when there is no session bus.
struct StatusState {
  GDBusConnection* bus = nullptr;
  // Set before the first attempt, so a missing bus is logged once and not tried for again.
  bool bus_tried = false;
  bool told_no_watcher = false;
  guint watch = 0;
  bool watcher_present = false;
  // Numbers are not reused: with items 1 and 2 shown, removing the first and adding it again gives
  // it path number 3.
  std::uint64_t next_path = 1;
  std::vector<std::unique_ptr<ShownItem>> shown;
  // The launcher entry.
  guint launcher_registration = 0;
  std::int64_t count = 0;
  bool count_visible = false;
  double progress = 0;
  bool progress_visible = false;
  std::unique_ptr<ExportedMenu> quicklist;
};

StatusState& status() {
  static StatusState the_state;
  return the_state;
}

void register_with_watcher(const ShownItem& shown);

// Runs when the watcher's name gets an owner, also after the watcher restarts, so items made
// earlier or unknown to the new watcher are registered then. The body runs inside contain because
// a C++ exception must not unwind into GLib's C frames.
void on_watcher_appeared(GDBusConnection*, const gchar*, const gchar*, gpointer) {
  vesk_process::ffi_guard::contain([] {
    StatusState& s = status();
    s.watcher_present = true;
    for (const auto& shown : s.shown) register_with_watcher(*shown);
  });
}

// Items stay in the shown list, ready to be registered when a watcher appears again.
void on_watcher_vanished(GDBusConnection*, const gchar*, gpointer) {
  status().watcher_present = false;
}

// Connects on first use with a blocking call and afterwards returns the same connection, or the
// same null. The name watch starts together with the connection, and its callbacks keep
// watcher_present up to date.
GDBusConnection* bus() {
  StatusState& s = status();
  if (!s.bus_tried) {
    s.bus_tried = true;
    GError* error = nullptr;
    s.bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (s.bus == nullptr) {
      vesk_log::warn(kStatusTarget, "no session bus for status items: {}",
                     error != nullptr ? error->message : "");
      g_clear_error(&error);
    } else {
      s.watch = g_bus_watch_name_on_connection(s.bus, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                               on_watcher_appeared, on_watcher_vanished, nullptr,
                                               nullptr);
    }
  }
  return s.bus;
}

// Called for a new item and again for the whole list when the watcher appears, so an item skipped
// here for want of a watcher is caught up later.
void register_with_watcher(const ShownItem& shown) {
  GDBusConnection* connection = bus();
  if (connection == nullptr) return;
  if (!status().watcher_present) {
    if (!status().told_no_watcher) {
      status().told_no_watcher = true;
      vesk_log::info(kStatusTarget,
                     "no status notifier watcher on the session bus: status items are "
                     "kept but not shown");
    }
    return;
  }
  // Sends the item's object path. No callback is given, so the call does not wait and the reply is
  // dropped.
  g_dbus_connection_call(connection, kWatcherName, "/StatusNotifierWatcher", kWatcherName,
                         "RegisterStatusNotifierItem", g_variant_new("(s)", shown.path.c_str()),
                         nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
}

// ---- Menus as dbusmenu layouts ----

// The item with that number (depth first from 1) and whether it is found.
const MenuItem* item_numbered(const std::vector<MenuItem>& items, int wanted, int& next) {
  for (const MenuItem& item : items) {
    const int id = next++;
    // For A, B holding C and D, then E, the numbers are 1, 2, 3, 4 and 5. On a hit `next` is one
    // past the item: after finding B it is 3, the number of B's first child, which GetLayout
    // relies on. Since callers start at 1, the root's 0 matches nothing.
    if (id == wanted) return &item;
    if (const auto* submenu = std::get_if<MenuItem::Submenu>(&item)) {
      if (const MenuItem* found = item_numbered(submenu->items, wanted, next)) return found;
    }
  }
  return nullptr;
}

// A single underscore in a dbusmenu label marks the access key and a double one shows as an
// underscore, so "log_old" goes out as "log__old".
std::string mnemonic_safe(const std::string& title) {
  std::string out;
  for (char c : title) {
    out += c;
    if (c == '_') out += '_';
  }
  return out;
}

// The icon's shape sized into `points` square in the screen's pixels, in the theme's text colour
// (a new reference), or null: the image a desktop shows as it is.
GdkPixbuf* inked_image(const vesk_spec::Icon& icon, int points) {
  // Points times the display scale gives pixels: 16 points at scale 2 ask for 32. If colouring
  // fails the plain shape is returned, otherwise it is released, so the caller has one reference
  // to give back either way.
  GdkPixbuf* shape = image_at(icon, points * display_scale());
  if (shape == nullptr) return nullptr;
  const vesk_spec::ink::Ink text(vesk_spec::ink::System{vesk_spec::ink::SystemColor::Label});
  GdkPixbuf* inked = template_of(shape, ink_colour(text));
  if (inked == nullptr) return shape;
  g_object_unref(shape);
  return inked;
}

// A menu item's image: a symbol that the icon theme has by its icon name (the desktop draws it
// in the menu's colours), any other image as the PNG bytes of 16 points.
void add_item_image(GVariantBuilder& props, const vesk_spec::Icon& icon) {
  if (const vesk_spec::Symbol* symbol = icon.symbol()) {
    // An empty name means the theme lacks the symbol, and the code goes on to the drawn image.
    if (const std::string name = themed_symbol_name(*symbol); !name.empty()) {
      g_variant_builder_add(&props, "{sv}", "icon-name", g_variant_new_string(name.c_str()));
      return;
    }
  }
  GdkPixbuf* image = inked_image(icon, 16);
  if (image == nullptr) return;
  gchar* png = nullptr;
  gsize size = 0;
  if (gdk_pixbuf_save_to_buffer(image, &png, &size, "png", nullptr, nullptr)) {
    // The variant takes over the PNG buffer and frees it with g_free when it is released, so the
    // buffer must not be freed here.
    g_variant_builder_add(
        &props, "{sv}", "icon-data",
        g_variant_new_from_data(G_VARIANT_TYPE("ay"), png, size, TRUE, g_free, png));
  }
  g_object_unref(image);
}

// The item's shortcut as the menu protocol names keys: one chord of modifier names ("Control",
// "Alt", "Shift", "Super") and the key's name, as its accelerator reads on this desktop.
void add_item_shortcut(GVariantBuilder& props, const MenuItem::Item& item) {
  const auto shortcut = shortcut_of(item);
  const auto accel = shortcut ? accel_for(*shortcut) : std::nullopt;
  guint key = 0;
  GdkModifierType mods{};
  // Leaves before a builder is opened, so an item without a usable shortcut simply lacks the
  // property and there is nothing half built to clear.
  if (!accel || !gtk_accelerator_parse(accel->c_str(), &key, &mods)) return;
  const char* key_name = gdk_keyval_name(key);
  if (key_name == nullptr) return;
  GVariantBuilder chord;
  g_variant_builder_init(&chord, G_VARIANT_TYPE("as"));
  constexpr std::pair<GdkModifierType, const char*> kModifiers[] = {
      {GDK_CONTROL_MASK, "Control"},
      {GDK_ALT_MASK, "Alt"},
      {GDK_SHIFT_MASK, "Shift"},
      {GDK_SUPER_MASK, "Super"},
  };
  // The table fixes the order of the modifiers, and the key name follows them: Control and Shift
  // with s give Control, Shift, s.
  for (const auto& [mask, name] : kModifiers) {
    if ((mods & mask) != 0) g_variant_builder_add(&chord, "s", name);
  }
  g_variant_builder_add(&chord, "s", key_name);
  GVariantBuilder chords;
  g_variant_builder_init(&chords, G_VARIANT_TYPE("aas"));
  g_variant_builder_add_value(&chords, g_variant_builder_end(&chord));
  g_variant_builder_add(&props, "{sv}", "shortcut", g_variant_builder_end(&chords));
}

// Returns a floating dictionary, which the caller must sink or put into another variant.
// Properties left out take the protocol's defaults, so a separator needs just its type and a
// submenu counts as enabled.
GVariant* item_properties(const MenuItem& item) {
  GVariantBuilder props;
  g_variant_builder_init(&props, G_VARIANT_TYPE("a{sv}"));
  if (std::holds_alternative<MenuItem::Separator>(item)) {
    g_variant_builder_add(&props, "{sv}", "type", g_variant_new_string("separator"));
  } else if (const auto* submenu = std::get_if<MenuItem::Submenu>(&item)) {
    g_variant_builder_add(&props, "{sv}", "label",
                          g_variant_new_string(mnemonic_safe(submenu->title).c_str()));
    g_variant_builder_add(&props, "{sv}", "children-display", g_variant_new_string("submenu"));
  } else if (const auto* entry = std::get_if<MenuItem::Item>(&item)) {
    std::string title = entry->title;
    // An item without a title of its own shows the title of its role.
    if (title.empty() && entry->role) title = std::string(vesk_spec::menu_role_title(*entry->role));
    g_variant_builder_add(&props, "{sv}", "label",
                          g_variant_new_string(mnemonic_safe(title).c_str()));
    g_variant_builder_add(&props, "{sv}", "enabled", g_variant_new_boolean(entry->enabled));
    // Without `marked` the item is a plain one. With it, even while the mark is off, the desktop
    // learns that the item can be checked.
    if (entry->marked) {
      g_variant_builder_add(&props, "{sv}", "toggle-type", g_variant_new_string("checkmark"));
      g_variant_builder_add(&props, "{sv}", "toggle-state", g_variant_new_int32(*entry->marked));
    }
    if (entry->icon) add_item_image(props, *entry->icon);
    add_item_shortcut(props, *entry);
  }
  return g_variant_builder_end(&props);
}

// Counts the entries at every depth, submenus and separators included, since each uses up a
// number: two items and a submenu of two make 5.
std::size_t descendants(const std::vector<MenuItem>& items) {
  std::size_t n = items.size();
  for (const MenuItem& item : items) {
    if (const auto* submenu = std::get_if<MenuItem::Submenu>(&item))
      n += descendants(submenu->items);
  }
  return n;
}

// The layout of `items` below `parent`, `depth` levels deep (-1 all).
GVariant* layout(int id, const MenuItem* item, const std::vector<MenuItem>* children, int depth,
                 int& next) {
  // Builds one node (number, properties, children) with its subtree. `next` hands out numbers in
  // the same depth-first order as item_numbered; if the two differed, a click would reach another
  // item. A null `item` gives the root's properties.
  GVariantBuilder kids;
  g_variant_builder_init(&kids, G_VARIANT_TYPE("av"));
  if (children != nullptr) {
    for (const MenuItem& child : *children) {
      const int child_id = next++;
      const auto* submenu = std::get_if<MenuItem::Submenu>(&child);
      // With depth 1 and A, B holding C and D, then E, the answer lists A as 1, B as 2 without
      // children, and E as 5.
      if (depth == 0) {
        // The numbers of a subtree left out are still used up.
        if (submenu != nullptr) next += static_cast<int>(descendants(submenu->items));
        continue;
      }
      // A negative depth is passed down as -1, so it stays unlimited at every level; a positive
      // one shrinks by one per level.
      g_variant_builder_add(&kids, "v",
                            layout(child_id, &child, submenu ? &submenu->items : nullptr,
                                   depth < 0 ? -1 : depth - 1, next));
    }
  }
  GVariant* props = nullptr;
  if (item != nullptr) {
    props = item_properties(*item);
  } else {
    GVariantBuilder root;
    g_variant_builder_init(&root, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&root, "{sv}", "children-display", g_variant_new_string("submenu"));
    props = g_variant_builder_end(&root);
  }
  return g_variant_new("(i@a{sv}av)", id, props, &kids);
}

void activate_item(const MenuItem::Item& item) {
  // The same actions the menu bar's items fire.
  const auto detailed = detailed_action_of(item);
  GtkApplication* app = state().app;
  if (!detailed || app == nullptr) return;
  gchar* name = nullptr;
  GVariant* target = nullptr;
  if (g_action_parse_detailed_name(detailed->c_str(), &name, &target, nullptr)) {
    // The application's action group knows its actions by bare name. A detailed name "app.open::7"
    // splits into "app.open" and the target "7", and then "open" is activated with that target.
    const char* bare = g_str_has_prefix(name, "app.") ? name + 4 : name;
    g_action_group_activate_action(G_ACTION_GROUP(app), bare, target);
    g_free(name);
    if (target != nullptr) g_variant_unref(target);
  }
}

// Serves one exported menu, whose address arrives in `data` from export_menu. Each branch answers
// the invocation once and returns; names not handled get an UnknownMethod error.
void on_menu_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                  GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
  vesk_process::ffi_guard::contain([&] {
    auto* menu = static_cast<ExportedMenu*>(data);
    const std::string name(method);
    if (name == "GetLayout") {
      gint32 parent = 0, depth = -1;
      g_variant_get(parameters, "(ii^a&s)", &parent, &depth, nullptr);
      int next = 1;
      const MenuItem* item = parent == 0 ? nullptr : item_numbered(menu->items, parent, next);
      const std::vector<MenuItem>* children = &menu->items;
      if (parent != 0) {
        const auto* submenu = item ? std::get_if<MenuItem::Submenu>(item) : nullptr;
        children = submenu ? &submenu->items : nullptr;
      }
      // When a submenu is asked for, item_numbered has left `next` at its first child's number, so
      // a partial layout carries the same numbers as the full one. Asking for submenu 2 starts its
      // children at 3.
      int numbering = parent == 0 ? 1 : next;
      GVariant* tree = layout(parent, item, children, depth, numbering);
      g_dbus_method_invocation_return_value(invocation,
                                            g_variant_new("(u@(ia{sv}av))", menu->revision, tree));
      return;
    }
    if (name == "GetGroupProperties") {
      GVariantIter* ids = nullptr;
      g_variant_get(parameters, "(ai^a&s)", &ids, nullptr);
      GVariantBuilder out;
      g_variant_builder_init(&out, G_VARIANT_TYPE("a(ia{sv})"));
      gint32 id = 0;
      while (g_variant_iter_next(ids, "i", &id)) {
        int next = 1;
        // Numbers that match no item, 0 included, are left out of the answer.
        if (const MenuItem* item = item_numbered(menu->items, id, next)) {
          g_variant_builder_add(&out, "(i@a{sv})", id, item_properties(*item));
        }
      }
      g_variant_iter_free(ids);
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(a(ia{sv}))", &out));
      return;
    }
    if (name == "GetProperty") {
      gint32 id = 0;
      const gchar* property = nullptr;
      g_variant_get(parameters, "(i&s)", &id, &property);
      int next = 1;
      const MenuItem* item = item_numbered(menu->items, id, next);
      // The dictionary arrives floating and is sunk so that it can be released after the lookup.
      // The value found has its own reference and outlives it.
      GVariant* properties = item ? g_variant_ref_sink(item_properties(*item)) : nullptr;
      GVariant* value =
          properties ? g_variant_lookup_value(properties, property, nullptr) : nullptr;
      if (properties != nullptr) g_variant_unref(properties);
      // Covers an unknown number as well as a property that item_properties leaves out for this
      // item, such as "enabled" on a separator.
      if (value == nullptr) {
        g_dbus_method_invocation_return_dbus_error(invocation, "com.canonical.dbusmenu.Error",
                                                   "no such property");
        return;
      }
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value));
      g_variant_unref(value);
      return;
    }
    if (name == "Event") {
      gint32 id = 0;
      const gchar* event = nullptr;
      g_variant_get(parameters, "(i&svu)", &id, &event, nullptr, nullptr);
      // Event returns nothing, so it is answered first and the reply does not wait for the action
      // to run.
      g_dbus_method_invocation_return_value(invocation, nullptr);
      const std::string kind(event);
      // Events on number 0 concern the menu as a whole, and for a status item they start and end
      // its tracking. The Dock menu has an empty owner, so its root events go past this branch and
      // match no item.
      if (id == 0 && !menu->owner.empty()) {
        StatusState& s = status();
        (void)s;
        if (kind == "opened") {
          menu->tracking = vesk_core::status::begin_menu_tracking(menu->owner);
        } else if (kind == "closed") {
          // Takes the token out and leaves 0. The job gets copies of owner and token, so it does
          // not need this menu to exist when it runs.
          const std::uint64_t token = std::exchange(menu->tracking, 0);
          const std::string owner = menu->owner;
          post_job([owner, token] { vesk_core::status::end_menu_tracking(owner, token); });
        }
        return;
      }
      if (kind != "clicked") return;
      int next = 1;
      if (const MenuItem* item = item_numbered(menu->items, id, next)) {
        // A click numbered as a separator or submenu does nothing.
        if (const auto* entry = std::get_if<MenuItem::Item>(item)) activate_item(*entry);
      }
      return;
    }
    if (name == "EventGroup") {
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(ai)", nullptr));
      return;
    }
    if (name == "AboutToShow") {
      // FALSE tells the desktop that it need not fetch the layout again before showing the menu;
      // replace_menu_items announces changes through LayoutUpdated.
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", FALSE));
      return;
    }
    if (name == "AboutToShowGroup") {
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(aiai)", nullptr, nullptr));
      return;
    }
    g_dbus_method_invocation_return_dbus_error(
        invocation, "org.freedesktop.DBus.Error.UnknownMethod", "unknown method");
  });
}

GVariant* on_menu_property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                           const gchar* property, GError**, gpointer) {
  const std::string name(property);
  if (name == "Version") return g_variant_new_uint32(3);
  if (name == "TextDirection") return g_variant_new_string("ltr");
  if (name == "Status") return g_variant_new_string("normal");
  // IconThemePath is the one declared property left. The list is empty, as item images go out as
  // theme names or PNG bytes.
  return g_variant_new_strv(nullptr, 0);
}

constexpr GDBusInterfaceVTable kMenuVTable = {on_menu_call, on_menu_property, nullptr, {}};

// Registers the menu under its heap address, which stays the same when the returned pointer is
// moved. Without a bus the menu is still returned, with registration 0.
std::unique_ptr<ExportedMenu> export_menu(std::string path, std::string owner,
                                          std::vector<MenuItem> items) {
  auto menu = std::make_unique<ExportedMenu>();
  menu->path = std::move(path);
  menu->owner = std::move(owner);
  menu->items = std::move(items);
  if (GDBusConnection* connection = bus()) {
    menu->registration = g_dbus_connection_register_object(
        connection, menu->path.c_str(), interface_info(kMenuXml, kMenuInterface), &kMenuVTable,
        menu.get(), nullptr, nullptr);
  }
  return menu;
}

// Must run before the menu is destroyed, because the registration points at it. Setting the number
// to 0 makes a second call harmless.
void unexport_menu(ExportedMenu& menu) {
  if (menu.registration != 0 && status().bus != nullptr) {
    g_dbus_connection_unregister_object(status().bus, menu.registration);
  }
  menu.registration = 0;
}

// Takes over a floating `parameters` either way: GDBus consumes it on emission, and without a bus
// it is sunk and released here. It uses the connection already open and does not open one.
void emit_signal(const std::string& path, const char* interface, const char* name,
                 GVariant* parameters) {
  if (GDBusConnection* connection = status().bus) {
    g_dbus_connection_emit_signal(connection, nullptr, path.c_str(), interface, name, parameters,
                                  nullptr);
  } else if (parameters != nullptr) {
    g_variant_unref(g_variant_ref_sink(parameters));
  }
}

void replace_menu_items(ExportedMenu& menu, std::vector<MenuItem> items) {
  menu.items = std::move(items);
  ++menu.revision;
  // The signal names the root, 0, because a new list can shift the numbers throughout: with one
  // item inserted at the top, the former 1 becomes 2.
  emit_signal(menu.path, kMenuInterface, "LayoutUpdated", g_variant_new("(ui)", menu.revision, 0));
}

// ---- Status items ----

// The status item's image as ARGB rows: its raster image when that holds exactly its pixels;
// else, for an icon the desktop cannot find by name, the icon's shape of 18 points.
std::optional<vesk_spec::StatusImage> item_image(const vesk_spec::StatusItemSpec& spec) {
  // A raster image of the wrong length is passed over in favour of the icon. For an icon that
  // icon_name can give by name or file the result is empty, so the two functions must keep making
  // the same choice.
  if (spec.image && status_pixmap(*spec.image)) return spec.image;
  if (!spec.icon) return std::nullopt;
  if (const vesk_spec::Symbol* symbol = spec.icon->symbol()) {
    if (!themed_symbol_name(*symbol).empty()) return std::nullopt;
  } else if (vesk_spec::resource::resolve_image_file(*spec.icon->name())) {
    return std::nullopt;
  }
  GdkPixbuf* shape = inked_image(*spec.icon, 18);
  if (shape == nullptr) return std::nullopt;
  // Both branches give `rgba` a reference of its own, so `shape` can be released right after,
  // whichever was taken.
  GdkPixbuf* rgba = gdk_pixbuf_get_has_alpha(shape) ? GDK_PIXBUF(g_object_ref(shape))
                                                    : gdk_pixbuf_add_alpha(shape, FALSE, 0, 0, 0);
  g_object_unref(shape);
  const int width = gdk_pixbuf_get_width(rgba);
  const int height = gdk_pixbuf_get_height(rgba);
  const int stride = gdk_pixbuf_get_rowstride(rgba);
  const guint8* pixels = gdk_pixbuf_read_pixels(rgba);
  std::vector<std::uint8_t> bytes;
  bytes.reserve(std::size_t{4} * width * height);
  // Copies row by row because a pixbuf's rows may be padded: an image 36 pixels wide keeps 144
  // bytes of each row, whatever the stride. status_pixmap needs exactly four bytes for each pixel.
  for (int y = 0; y < height; ++y) {
    const guint8* row = pixels + static_cast<std::ptrdiff_t>(y) * stride;
    bytes.insert(bytes.end(), row, row + std::ptrdiff_t{4} * width);
  }
  g_object_unref(rgba);
  vesk_spec::StatusImage image{.width = static_cast<std::uint32_t>(width),
                               .height = static_cast<std::uint32_t>(height),
                               .scale = static_cast<double>(display_scale())};
  image.bytes = std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
  return image;
}

// Gives a list of at most one image. Raster images and drawn icons both arrive as RGBA and are
// reordered by status_pixmap; an icon that goes by name leaves the list empty.
GVariant* icon_pixmaps(const vesk_spec::StatusItemSpec& spec) {
  GVariantBuilder list;
  g_variant_builder_init(&list, G_VARIANT_TYPE("a(iiay)"));
  if (const auto image = item_image(spec)) {
    if (const auto argb = status_pixmap(*image)) {
      g_variant_builder_add(
          &list, "(ii@ay)", static_cast<gint32>(image->width), static_cast<gint32>(image->height),
          g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb->data(), argb->size(), 1));
    }
  }
  return g_variant_builder_end(&list);
}

// The icon the desktop finds by name: a symbol's themed icon, a named image's file. None while a
// raster image is shown.
std::string icon_name(const vesk_spec::StatusItemSpec& spec) {
  if (!spec.icon || (spec.image && status_pixmap(*spec.image))) return {};
  if (const vesk_spec::Symbol* symbol = spec.icon->symbol()) return themed_symbol_name(*symbol);
  if (const auto path = vesk_spec::resource::resolve_image_file(*spec.icon->name())) {
    return path->string();
  }
  return {};
}

ShownItem* shown_with(const std::string& path) {
  for (const auto& shown : status().shown) {
    if (shown->path == path) return shown.get();
  }
  return nullptr;
}

// Items are registered without user data and found by path on each call, so a call for an item no
// longer shown does nothing. The reply goes out first, as the declared methods return nothing.
void on_item_call(GDBusConnection*, const gchar*, const gchar* path, const gchar*,
                  const gchar* method, GVariant*, GDBusMethodInvocation* invocation, gpointer) {
  vesk_process::ffi_guard::contain([&] {
    g_dbus_method_invocation_return_value(invocation, nullptr);
    ShownItem* shown = shown_with(path);
    if (shown == nullptr) return;
    const std::string name(method);
    if (name == "Activate") {
      // Action 0 stands for none. ItemIsMenu is then true, which asks the desktop to open the menu
      // on a click instead.
      if (shown->spec.action != 0) vesk_core::menu::dispatch_menu_action(shown->spec.action);
    } else if (name == "ContextMenu") {
      // The desktop shows the item's menu when asked for its root.
      if (shown->menu) {
        emit_signal(shown->menu->path, kMenuInterface, "ItemActivationRequested",
                    g_variant_new("(iu)", 0, 0u));
      }
    }
  });
}

// Reads from the item's current spec, with nothing cached, so configure has to store the new spec
// before it signals a change.
GVariant* on_item_property(GDBusConnection*, const gchar*, const gchar* path, const gchar*,
                           const gchar* property, GError**, gpointer) {
  GVariant* answer = nullptr;
  vesk_process::ffi_guard::contain([&] {
    ShownItem* shown = shown_with(path);
    if (shown == nullptr) return;
    const vesk_spec::StatusItemSpec& spec = shown->spec;
    const std::string name(property);
    if (name == "Category") {
      answer = g_variant_new_string("ApplicationStatus");
    } else if (name == "Id") {
      answer = g_variant_new_string(spec.id.c_str());
    } else if (name == "Title") {
      answer = g_variant_new_string(spec.title.c_str());
    } else if (name == "Status") {
      answer = g_variant_new_string("Active");
    } else if (name == "WindowId") {
      answer = g_variant_new_int32(0);
    } else if (name == "IconName") {
      answer = g_variant_new_string(icon_name(spec).c_str());
    } else if (name == "IconPixmap") {
      answer = icon_pixmaps(spec);
    } else if (name == "ToolTip") {
      // The title serves as the tooltip's heading only when there is tooltip text; without it both
      // strings are empty and the desktop has nothing to show.
      answer = g_variant_new("(s@a(iiay)ss)", "",
                             g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0),
                             spec.tooltip.empty() ? "" : spec.title.c_str(), spec.tooltip.c_str());
    } else if (name == "ItemIsMenu") {
      // Without an action a click opens the menu.
      answer = g_variant_new_boolean(spec.action == 0);
    } else if (name == "Menu") {
      // An object path cannot be an empty string, so "/" stands for no menu.
      answer = g_variant_new_object_path(shown->menu ? shown->menu->path.c_str() : "/");
    }
  });
  return answer;
}

constexpr GDBusInterfaceVTable kItemVTable = {on_item_call, on_item_property, nullptr, {}};

void configure(ShownItem& shown, const vesk_spec::StatusItemSpec& spec) {
  // Stores the new spec first and keeps the old one for comparison, so a desktop that reads
  // properties after a signal gets the new values. Signals go out for the parts that differ.
  const vesk_spec::StatusItemSpec old = std::exchange(shown.spec, spec);
  if (shown.menu && old.menu != spec.menu) replace_menu_items(*shown.menu, spec.menu);
  if (old.title != spec.title) emit_signal(shown.path, kItemInterface, "NewTitle", nullptr);
  if (old.icon != spec.icon || old.image != spec.image || old.is_template != spec.is_template) {
    emit_signal(shown.path, kItemInterface, "NewIcon", nullptr);
  }
  // The title is part of the ToolTip property, so a change of title alone announces it too.
  if (old.tooltip != spec.tooltip || old.title != spec.title) {
    emit_signal(shown.path, kItemInterface, "NewToolTip", nullptr);
  }
}

// Takes the item and its menu off the bus. It must run before the item is destroyed, since the
// menu's registration points into it.
void drop_item(ShownItem& shown) {
  if (shown.registration != 0 && status().bus != nullptr) {
    g_dbus_connection_unregister_object(status().bus, shown.registration);
  }
  shown.registration = 0;
  if (shown.menu) unexport_menu(*shown.menu);
}

// ---- The launcher entry ----

std::string launcher_uri() {
  // The launcher finds its entry by the name of the .desktop file, built here from the application
  // id. The storage id takes its place when there is no GtkApplication or it has no id.
  std::string id;
  if (GtkApplication* app = state().app) {
    if (const char* app_id = g_application_get_application_id(G_APPLICATION(app))) id = app_id;
  }
  if (id.empty()) id = vesk_process::storage::app_id();
  return "application://" + id + ".desktop";
}

// Gives the full set of values, not just the changed one, so a launcher needs no earlier update to
// make sense of it. An empty quicklist path means no Dock menu.
GVariant* launcher_properties() {
  const StatusState& s = status();
  GVariantBuilder props;
  g_variant_builder_init(&props, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&props, "{sv}", "count", g_variant_new_int64(s.count));
  g_variant_builder_add(&props, "{sv}", "count-visible", g_variant_new_boolean(s.count_visible));
  g_variant_builder_add(&props, "{sv}", "progress", g_variant_new_double(s.progress));
  g_variant_builder_add(&props, "{sv}", "progress-visible",
                        g_variant_new_boolean(s.progress_visible));
  g_variant_builder_add(&props, "{sv}", "quicklist",
                        g_variant_new_string(s.quicklist ? s.quicklist->path.c_str() : ""));
  return g_variant_builder_end(&props);
}

// Query is the one method declared for this interface, so the method name is not looked at.
void on_launcher_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                      GVariant*, GDBusMethodInvocation* invocation, gpointer) {
  vesk_process::ffi_guard::contain([&] {
    g_dbus_method_invocation_return_value(invocation,
                                          g_variant_new("(@a{sv})", launcher_properties()));
  });
}

constexpr GDBusInterfaceVTable kLauncherVTable = {on_launcher_call, nullptr, nullptr, {}};
constexpr const char* kLauncherPath = "/com/canonical/unity/launcherentry/vesk";

// Callers store their new values in StatusState first, then call this to broadcast them. The
// object is registered on the first call that has a bus; a registration that fails leaves 0 and is
// tried again on the next update.
void update_launcher() {
  StatusState& s = status();
  GDBusConnection* connection = bus();
  if (connection == nullptr) return;
  if (s.launcher_registration == 0) {
    s.launcher_registration = g_dbus_connection_register_object(
        connection, kLauncherPath, interface_info(kLauncherXml, kLauncherInterface),
        &kLauncherVTable, nullptr, nullptr, nullptr);
  }
  emit_signal(kLauncherPath, kLauncherInterface, "Update",
              g_variant_new("(s@a{sv})", launcher_uri().c_str(), launcher_properties()));
}

}  // namespace

std::optional<std::vector<std::uint8_t>> status_pixmap(const vesk_spec::StatusImage& image) {
  // Exactly four bytes for every pixel: any other length is refused (and the icon used).
  const std::uint64_t pixels = std::uint64_t{image.width} * image.height;
  // The product was widened to 64 bits first, because 70000 by 70000 pixels already exceeds 32
  // bits. An image with a side of 0 is refused.
  if (pixels == 0 || !image.bytes || image.bytes->size() != pixels * 4) return std::nullopt;
  std::vector<std::uint8_t> argb(image.bytes->size());
  const std::vector<std::uint8_t>& rgba = *image.bytes;
  // Moves alpha to the front of each pixel, the byte order StatusNotifierItem expects: red 10,
  // green 20, blue 30, alpha 255 become 255, 10, 20, 30.
  for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
    argb[i] = rgba[i + 3];
    argb[i + 1] = rgba[i];
    argb[i + 2] = rgba[i + 1];
    argb[i + 3] = rgba[i + 2];
  }
  return argb;
}

std::vector<std::string> status_item_paths() {
  std::vector<std::string> paths;
  for (const auto& shown : status().shown) paths.push_back(shown->path);
  return paths;
}

std::string status_menu_path(std::string_view id) {
  for (const auto& shown : status().shown) {
    if (shown->spec.id == id && shown->menu) return shown->menu->path;
  }
  return {};
}

std::string quicklist_path() {
  return status().quicklist ? status().quicklist->path : std::string();
}

// ---- Toolkit operations ----

void GtkToolkit::set_status_items(std::span<const vesk_spec::StatusItemSpec> specs) {
  StatusState& s = status();
  // Items whose id is gone are taken off the bus inside the predicate, before erase_if destroys
  // them along with the menus that GDBus points at.
  std::erase_if(s.shown, [&](const std::unique_ptr<ShownItem>& shown) {
    const bool kept = std::any_of(specs.begin(), specs.end(),
                                  [&](const auto& spec) { return spec.id == shown->spec.id; });
    if (!kept) drop_item(*shown);
    return !kept;
  });
  for (const vesk_spec::StatusItemSpec& spec : specs) {
    // Items are matched by id and new ones appended, so the list keeps the order in which they
    // were first shown, not the order of `specs`. When an id comes twice, the second spec
    // reconfigures the item the first one made.
    const auto found = std::find_if(s.shown.begin(), s.shown.end(),
                                    [&](const auto& shown) { return shown->spec.id == spec.id; });
    if (found != s.shown.end()) {
      if ((*found)->spec != spec) configure(**found, spec);
      continue;
    }
    auto shown = std::make_unique<ShownItem>();
    shown->spec = spec;
    const std::uint64_t number = s.next_path++;
    shown->path = fmt::format("/org/vesk/StatusItem/{}", number);
    shown->menu =
        export_menu(fmt::format("/org/vesk/StatusItem/{}/Menu", number), spec.id, spec.menu);
    if (GDBusConnection* connection = bus()) {
      shown->registration = g_dbus_connection_register_object(
          connection, shown->path.c_str(), interface_info(kItemXml, kItemInterface), &kItemVTable,
          nullptr, nullptr, nullptr);
    }
    // Comes after the item and its menu are exported, because the desktop may read both as soon as
    // it learns the path.
    register_with_watcher(*shown);
    s.shown.push_back(std::move(shown));
  }
}

void GtkToolkit::set_app_badge(const vesk_spec::AppBadge& badge) {
  StatusState& s = status();
  // The launcher shows counts only: a count, or a text that is a whole number.
  std::int64_t count = 0;
  if (const auto* number = std::get_if<vesk_spec::AppBadge::Count>(&badge)) {
    count = number->count;
  } else if (const auto* text = std::get_if<vesk_spec::AppBadge::Text>(&badge)) {
    const std::string label = badge.label();
    // At most nine digits keeps the number well within what stoll can hold. "12" gives 12, while
    // "new", "3+" or a text of ten digits leaves the count at 0.
    if (!label.empty() && label.size() <= 9 &&
        std::all_of(label.begin(), label.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      count = std::stoll(label);
    }
    (void)text;
  }
  s.count = count;
  // A count of 0 hides the badge, which is also how a badge of another kind or an unsuitable text
  // ends up.
  s.count_visible = count > 0;
  update_launcher();
}

void GtkToolkit::set_app_progress(std::optional<double> fraction) {
  StatusState& s = status();
  s.progress_visible = fraction.has_value();
  // 1.5 becomes 1 and -0.2 becomes 0. NaN or infinity shows as 0, with the bar still visible; just
  // an absent fraction hides it.
  s.progress = fraction ? (std::isfinite(*fraction) ? std::clamp(*fraction, 0.0, 1.0) : 0.0) : 0.0;
  update_launcher();
}

void GtkToolkit::set_dock_menu(std::span<const vesk_spec::MenuItem> items) {
  StatusState& s = status();
  if (items.empty()) {
    // Unregistering before the reset keeps GDBus from holding a dead pointer and frees the fixed
    // path for the next Dock menu.
    if (s.quicklist) unexport_menu(*s.quicklist);
    s.quicklist.reset();
  } else if (s.quicklist) {
    // The menu object and its path stay, and the launcher learns of the new items through
    // LayoutUpdated.
    replace_menu_items(*s.quicklist, std::vector<MenuItem>(items.begin(), items.end()));
  } else {
    s.quicklist = export_menu(std::string(kLauncherPath) + "/quicklist", {},
                              std::vector<MenuItem>(items.begin(), items.end()));
  }
  // Sent last, so the quicklist path in the update matches the menu just exported or removed.
  update_launcher();
}

}  // namespace vesk_toolkit_gtk
