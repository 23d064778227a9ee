// The theme variant the application asks GTK for, and the desktop's colour scheme read from the
// Settings portal on the session bus. GTK 4.8 reads no colour scheme itself: the dark variant of a
// theme is chosen by its "gtk-application-prefer-dark-theme" setting, which is set here while the
// application forced an appearance or the desktop prefers one, and given back to the user's own
// value otherwise. A theme that is dark by its name ("Adwaita-dark") has no light variant: while
// the light appearance is wanted its light counterpart is named instead. A change of the setting
// is what the appearance observers follow (every window's theme, the re-applied inks and the
// framework's report).
#include "appearance_internal.hpp"

#include <gio/gio.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <vesk_log/log.hpp>

#include "vesk_process/ffi_guard.hpp"

namespace vesk_toolkit_gtk {
namespace appearance {
namespace {

constexpr const char* kTarget = "vesk_toolkit_gtk";
constexpr const char* kPortal = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kSettings = "org.freedesktop.portal.Settings";
constexpr const char* kNamespace = "org.freedesktop.appearance";
constexpr const char* kSchemeKey = "color-scheme";
constexpr const char* kReadOne = "ReadOne";
constexpr const char* kRead = "Read";

struct Variant {
  std::optional<bool> forced;    // the application's own choice
  std::optional<bool> desktop;   // the desktop's preferred scheme, none without a preference
  bool installed = false;        // the setting holds the application's value, not the user's
  bool theme_installed = false;  // the theme's name is the light counterpart set here
  // Listening to the portal, from the start of a run to its end.
  GCancellable* cancellable = nullptr;
  GDBusConnection* bus = nullptr;
  guint subscription = 0;
  guint watch = 0;
};

Variant& variant() {
  static Variant state;
  return state;
}

// Whether GTK finds a theme of that name: one of its own, or a folder of themes with a
// "gtk-4.0/gtk.css" for it.
bool theme_exists(const std::string& name) {
  for (const char* own : {"Adwaita", "HighContrast", "Default", "Default-hc"}) {
    if (name == own) return true;
  }
  const std::string resource = "/org/gtk/libgtk/theme/" + name + "/gtk.css";
  if (g_resources_get_info(resource.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr, nullptr,
                           nullptr)) {
    return true;
  }
  std::vector<std::string> folders{std::string(g_get_user_data_dir()) + "/themes",
                                   std::string(g_get_home_dir()) + "/.themes"};
  for (const char* const* dir = g_get_system_data_dirs(); *dir != nullptr; ++dir) {
    folders.push_back(std::string(*dir) + "/themes");
  }
  for (const std::string& folder : folders) {
    const std::string file = folder + "/" + name + "/gtk-4.0/gtk.css";
    if (g_file_test(file.c_str(), G_FILE_TEST_IS_REGULAR)) return true;
  }
  return false;
}

// The light theme of a theme that is dark by its name ("Adwaita-dark" gives "Adwaita",
// "HighContrastInverse" "HighContrast"), when GTK has it; none for any other name.
std::optional<std::string> light_counterpart(const std::string& name) {
  std::optional<std::string> light;
  if (name == "HighContrastInverse") {
    light = "HighContrast";
  } else if (name.size() > 5) {
    const std::string end = name.substr(name.size() - 5);
    if (g_ascii_strcasecmp(end.c_str(), "-dark") == 0) light = name.substr(0, name.size() - 5);
  }
  if (light && !theme_exists(*light)) light.reset();
  return light;
}

// A theme dark by its name stays dark whatever variant is asked of it: while the light
// appearance is wanted, the theme's light counterpart is named in its place. GTK_THEME, which
// GTK reads once and puts above the settings, stays as it is.
void apply_theme_name(GtkSettings* settings, std::optional<bool> wanted) {
  Variant& v = variant();
  const char* forced = std::getenv("GTK_THEME");
  if (forced != nullptr && forced[0] != '\0') return;
  if (wanted == std::optional<bool>(false)) {
    if (v.theme_installed) return;
    gchar* current = nullptr;
    g_object_get(settings, "gtk-theme-name", &current, nullptr);
    const std::string name = current != nullptr ? current : "";
    g_free(current);
    if (const auto light = light_counterpart(name)) {
      v.theme_installed = true;
      g_object_set(settings, "gtk-theme-name", light->c_str(), nullptr);
    }
  } else if (v.theme_installed) {
    v.theme_installed = false;
    gtk_settings_reset_property(settings, "gtk-theme-name");
  }
}

// Puts the variant wanted on GTK's settings, or gives the setting back to the user's value. A
// reset reloads the whole theme even when nothing changes, so it is made only when the
// application's value is in place.
void apply_variant() {
  Variant& v = variant();
  GtkSettings* settings = gtk_settings_get_default();
  if (settings == nullptr) return;
  const std::optional<bool> wanted = v.forced ? v.forced : v.desktop;
  apply_theme_name(settings, wanted);
  if (wanted) {
    gboolean current = FALSE;
    g_object_get(settings, "gtk-application-prefer-dark-theme", &current, nullptr);
    if (!v.installed || (current != FALSE) != *wanted) {
      g_object_set(settings, "gtk-application-prefer-dark-theme", *wanted ? TRUE : FALSE, nullptr);
    }
    v.installed = true;
  } else if (v.installed) {
    v.installed = false;
    gtk_settings_reset_property(settings, "gtk-application-prefer-dark-theme");
  }
}

// The desktop's scheme: 1 prefers dark, 2 prefers light; 0 (no preference), any other number or
// a value of another type, none.
void take_scheme(GVariant* value) {
  GVariant* inner = value != nullptr ? g_variant_ref(value) : nullptr;
  // Older portals wrap the value of Read in one variant more.
  while (inner != nullptr && g_variant_is_of_type(inner, G_VARIANT_TYPE_VARIANT)) {
    GVariant* next = g_variant_get_variant(inner);
    g_variant_unref(inner);
    inner = next;
  }
  std::optional<bool> dark;
  if (inner != nullptr && g_variant_is_of_type(inner, G_VARIANT_TYPE_UINT32)) {
    switch (g_variant_get_uint32(inner)) {
      case 1:
        dark = true;
        break;
      case 2:
        dark = false;
        break;
      default:
        break;
    }
  }
  if (inner != nullptr) g_variant_unref(inner);
  Variant& v = variant();
  v.desktop = dark;
  apply_variant();
}

void read_scheme(const char* method);

void on_read(GObject* source, GAsyncResult* result, gpointer data) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  if (reply == nullptr) {
    const bool cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
    const bool unknown_method = g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD);
    if (!cancelled) vesk_log::debug(kTarget, "the desktop's colour scheme: {}", error->message);
    g_error_free(error);
    // A portal older than ReadOne answers Read.
    if (!cancelled && unknown_method &&
        std::strcmp(static_cast<const char*>(data), kReadOne) == 0) {
      read_scheme(kRead);
    }
    return;
  }
  vesk_process::ffi_guard::contain([&] {
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    take_scheme(value);
    g_variant_unref(value);
  });
  g_variant_unref(reply);
}

void read_scheme(const char* method) {
  Variant& v = variant();
  if (v.bus == nullptr) return;
  g_dbus_connection_call(v.bus, kPortal, kPortalPath, kSettings, method,
                         g_variant_new("(ss)", kNamespace, kSchemeKey), G_VARIANT_TYPE("(v)"),
                         G_DBUS_CALL_FLAGS_NONE, -1, v.cancellable, on_read,
                         const_cast<char*>(method));
}

void on_setting_changed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                        GVariant* parameters, gpointer) {
  vesk_process::ffi_guard::contain([&] {
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssv)"))) return;
    const gchar* space = nullptr;
    const gchar* key = nullptr;
    GVariant* value = nullptr;
    g_variant_get(parameters, "(&s&sv)", &space, &key, &value);
    if (g_strcmp0(space, kNamespace) == 0 && g_strcmp0(key, kSchemeKey) == 0) take_scheme(value);
    g_variant_unref(value);
  });
}

void on_portal_appeared(GDBusConnection*, const gchar*, const gchar*, gpointer) {
  read_scheme(kReadOne);
}

// Without a portal the desktop states no preference.
void on_portal_vanished(GDBusConnection*, const gchar*, gpointer) {
  vesk_process::ffi_guard::contain([] {
    Variant& v = variant();
    if (!v.desktop) return;
    v.desktop.reset();
    apply_variant();
  });
}

void on_bus(GObject*, GAsyncResult* result, gpointer) {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_finish(result, &error);
  if (bus == nullptr) {
    // No session bus: the desktop's scheme is not known, and nothing else changes.
    if (!g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
      vesk_log::debug(kTarget, "no session bus for the desktop's colour scheme: {}",
                      error->message);
    }
    g_error_free(error);
    return;
  }
  Variant& v = variant();
  if (v.cancellable == nullptr || g_cancellable_is_cancelled(v.cancellable) || v.bus != nullptr) {
    g_object_unref(bus);
    return;
  }
  v.bus = bus;
  // Subscribed first: a change sent after the portal answered the first read is not missed.
  v.subscription = g_dbus_connection_signal_subscribe(
      bus, kPortal, kSettings, "SettingChanged", kPortalPath, kNamespace, G_DBUS_SIGNAL_FLAGS_NONE,
      on_setting_changed, nullptr, nullptr);
  // The portal may start after the application (it is then read when it comes) or be started
  // by the bus on demand.
  v.watch =
      g_bus_watch_name_on_connection(bus, kPortal, G_BUS_NAME_WATCHER_FLAGS_AUTO_START,
                                     on_portal_appeared, on_portal_vanished, nullptr, nullptr);
}

}  // namespace
}  // namespace appearance

void force_variant(std::optional<bool> dark) {
  appearance::variant().forced = dark;
  appearance::apply_variant();
}

void follow_desktop() {
  appearance::Variant& v = appearance::variant();
  if (v.cancellable != nullptr) return;
  v.cancellable = g_cancellable_new();
  g_bus_get(G_BUS_TYPE_SESSION, v.cancellable, appearance::on_bus, nullptr);
}

void stop_following_desktop() {
  appearance::Variant& v = appearance::variant();
  if (v.cancellable == nullptr) return;
  g_cancellable_cancel(v.cancellable);
  g_clear_object(&v.cancellable);
  if (v.watch != 0) g_bus_unwatch_name(v.watch);
  v.watch = 0;
  if (v.subscription != 0) g_dbus_connection_signal_unsubscribe(v.bus, v.subscription);
  v.subscription = 0;
  g_clear_object(&v.bus);
  if (v.desktop) {
    v.desktop.reset();
    appearance::apply_variant();
  }
}

}  // namespace vesk_toolkit_gtk
