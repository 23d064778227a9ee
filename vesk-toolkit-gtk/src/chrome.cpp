// Window chrome: the title-bar buttons a window allows (the header bar's decoration layout, and
// the functions the window manager offers on X11), the shadow GTK draws around a decorated window
// and the transparent backdrop, and drag regions: views whose presses move their window through
// the window manager, a double click doing the desktop's title-bar action.
#include "chrome_internal.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include <vesk_log/log.hpp>

#include "backend.hpp"
#include "vesk_process/ffi_guard.hpp"
#include "x11/x11_internal.hpp"

namespace vesk_toolkit_gtk::chrome {

namespace {

constexpr const char* kChromeTarget = "vesk_toolkit_gtk::window_chrome";
constexpr const char* kNoShadowClass = "vesk-no-shadow";
constexpr const char* kTransparentClass = "vesk-transparent";

// What a window asked of its chrome, kept on the window.
struct Look {
  bool shadow = true;
  bool transparent = false;
};

GQuark look_quark() {
  static const GQuark quark = g_quark_from_static_string("vesk-chrome-look");
  return quark;
}

Look* look_of(GtkWindow* window) {
  return static_cast<Look*>(g_object_get_qdata(G_OBJECT(window), look_quark()));
}

// The rules the classes above stand for, once per display. Without a shadow GTK keeps only its
// transparent resize border around a decorated window; a transparent window draws no background
// of its own (its header bar keeps its look).
void install_styles(GdkDisplay* display) {
  static GdkDisplay* styled = nullptr;
  if (display == nullptr || styled == display) return;
  styled = display;
  GtkCssProvider* provider = gtk_css_provider_new();
  gtk_css_provider_load_from_data(provider,
                                  "window.csd.vesk-no-shadow { box-shadow: none; }\n"
                                  "window.vesk-transparent { background: none; }\n",
                                  -1);
  gtk_style_context_add_provider_for_display(display, GTK_STYLE_PROVIDER(provider),
                                             GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(provider);
}

// A transparent backdrop shows what lies behind the window only where a compositor blends it:
// without one the window keeps its background.
void apply_transparency(GtkWindow* window) {
  const Look* look = look_of(window);
  if (look == nullptr) return;
  const bool clear =
      look->transparent && gdk_display_is_composited(gtk_widget_get_display(GTK_WIDGET(window)));
  if (clear) {
    gtk_widget_add_css_class(GTK_WIDGET(window), kTransparentClass);
  } else {
    gtk_widget_remove_css_class(GTK_WIDGET(window), kTransparentClass);
  }
}

void on_composited(GdkDisplay*, GParamSpec*, gpointer) {
  vesk_process::ffi_guard::contain([] {
    State& s = state();
    if (s.first) apply_transparency(s.first->window);
    for (const auto& record : s.secondary) apply_transparency(record->window);
  });
}

void on_layout_setting(GtkSettings*, GParamSpec*, gpointer) {
  vesk_process::ffi_guard::contain([] {
    State& s = state();
    if (s.first) apply_buttons(*s.first);
    for (const auto& record : s.secondary) apply_buttons(*record);
  });
}

void follow_display(GdkDisplay* display) {
  static GdkDisplay* followed = nullptr;
  if (display == nullptr || followed == display) return;
  followed = display;
  g_signal_connect(display, "notify::composited", G_CALLBACK(on_composited), nullptr);
  if (GtkSettings* settings = gtk_settings_get_for_display(display)) {
    g_signal_connect(settings, "notify::gtk-decoration-layout", G_CALLBACK(on_layout_setting),
                     nullptr);
  }
}

// GTK's own title-bar gestures (the header bar's double click, its window menu) and the header
// bar's buttons go through the window's actions, which GTK enables by its own rules (a resizable
// window may be maximized) whenever the window's resizable, modal or transient state changes: what
// the window does not allow is disabled after it.
void apply_window_actions(GtkWindow* window) {
  const bool own = !gtk_window_get_modal(window) && gtk_window_get_transient_for(window) == nullptr;
  gtk_widget_action_set_enabled(GTK_WIDGET(window), "window.toggle-maximized",
                                own && may_maximize(window));
  gtk_widget_action_set_enabled(GTK_WIDGET(window), "window.minimize", own && may_minimize(window));
}

void on_window_rules(GObject* window, GParamSpec*, gpointer) {
  vesk_process::ffi_guard::contain([&] { apply_window_actions(GTK_WINDOW(window)); });
}

// The X window exists from here on: the functions go on it.
void on_realized(GtkWidget* widget, gpointer) {
  vesk_process::ffi_guard::contain([&] {
    if (WindowRecord* record = record_for(GTK_WINDOW(widget))) apply_buttons(*record);
  });
}

// ---- Drag regions ----

struct Regions {
  std::vector<GtkWidget*> views;  // a reference on each
  // The last press on a region, for the double click.
  GtkWindow* last_window = nullptr;
  guint32 last_time = 0;
  double last_x = 0;
  double last_y = 0;
  bool has_last = false;
};

Regions& regions() {
  static Regions the_regions;
  return the_regions;
}

// Views that left every window are no longer regions.
void drop_unrooted() {
  auto& views = regions().views;
  std::vector<GtkWidget*> gone;
  std::erase_if(views, [&](GtkWidget* view) {
    if (gtk_widget_get_root(view) != nullptr) return false;
    gone.push_back(view);
    return true;
  });
  for (GtkWidget* view : gone) g_object_unref(view);
}

// Whether this press follows the last one closely enough in time and place to be its double
// click (GTK's own double-click settings).
bool is_double(GtkWindow* window, guint32 time, double x, double y) {
  Regions& r = regions();
  int interval = 400;
  int distance = 5;
  if (GtkSettings* settings =
          gtk_settings_get_for_display(gtk_widget_get_display(GTK_WIDGET(window)))) {
    g_object_get(settings, "gtk-double-click-time", &interval, "gtk-double-click-distance",
                 &distance, nullptr);
  }
  const bool twice = r.has_last && r.last_window == window && time >= r.last_time &&
                     time - r.last_time <= static_cast<guint32>(std::max(interval, 0)) &&
                     std::abs(x - r.last_x) <= distance && std::abs(y - r.last_y) <= distance;
  if (twice) {
    r.has_last = false;  // a third click starts again
  } else {
    r.has_last = true;
    r.last_window = window;
    r.last_time = time;
    r.last_x = x;
    r.last_y = y;
  }
  return twice;
}

// A primary press in the window: on a drag region outside the controls inside it, the press is
// the window's (true: consumed).
bool on_press(GtkWindow* window, GdkEvent* event) {
  if (regions().views.empty()) return false;
  GdkSurface* surface = gdk_event_get_surface(event);
  if (surface == nullptr || gtk_native_get_for_surface(surface) != GTK_NATIVE(window) ||
      !GDK_IS_TOPLEVEL(surface)) {
    return false;
  }
  double sx = 0, sy = 0;
  if (!gdk_event_get_position(event, &sx, &sy)) return false;
  double dx = 0, dy = 0;
  gtk_native_get_surface_transform(GTK_NATIVE(window), &dx, &dy);
  drop_unrooted();
  GtkWidget* hit = gtk_widget_pick(GTK_WIDGET(window), sx - dx, sy - dy, GTK_PICK_DEFAULT);
  bool region = false;
  for (GtkWidget* widget = hit; widget != nullptr; widget = gtk_widget_get_parent(widget)) {
    if (is_interactive(widget)) return false;
    if (is_drag_region(widget)) {
      region = true;
      break;
    }
  }
  if (!region) return false;
  const guint32 time = gdk_event_get_time(event);
  if (is_double(window, time, sx, sy)) {
    double_click(window);
    return true;
  }
  vesk_log::debug(kChromeTarget, "gtk: window drag from a drag region");
  gdk_toplevel_begin_move(GDK_TOPLEVEL(surface), gdk_event_get_device(event),
                          static_cast<int>(gdk_button_event_get_button(event)), sx, sy, time);
  return true;
}

gboolean on_window_event(GtkEventControllerLegacy* controller, GdkEvent* event, gpointer) {
  return vesk_process::ffi_guard::contain(FALSE, [&]() -> gboolean {
    if (gdk_event_get_event_type(event) != GDK_BUTTON_PRESS ||
        gdk_button_event_get_button(event) != GDK_BUTTON_PRIMARY) {
      return FALSE;
    }
    GtkWidget* window = gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(controller));
    return on_press(GTK_WINDOW(window), event) ? TRUE : FALSE;
  });
}

}  // namespace

std::string allowed_layout(std::string_view layout, bool minimizable, bool maximizable,
                           bool closable) {
  std::string out;
  std::string token;
  bool first_on_side = true;
  const auto flush = [&] {
    const bool allowed =
        !((token == "minimize" && !minimizable) || (token == "maximize" && !maximizable) ||
          (token == "close" && !closable) || token.empty());
    if (allowed) {
      if (!first_on_side) out += ',';
      out += token;
      first_on_side = false;
    }
    token.clear();
  };
  for (const char c : layout) {
    if (c == ',' || c == ':') {
      flush();
      if (c == ':') {
        out += ':';
        first_on_side = true;
      }
    } else if (c != ' ') {
      token += c;
    }
  }
  flush();
  return out;
}

void apply_buttons(WindowRecord& record) {
  const bool resizable = gtk_window_get_resizable(record.window);
  if (record.header != nullptr && GTK_IS_HEADER_BAR(record.header)) {
    const bool all = record.minimizable && record.maximizable && record.closable;
    if (all && !record.utility) {
      // The desktop's own layout, followed by GTK itself.
      gtk_header_bar_set_decoration_layout(GTK_HEADER_BAR(record.header), nullptr);
    } else {
      std::string layout = ":close";
      if (!record.utility) {
        gchar* setting = nullptr;
        g_object_get(gtk_widget_get_settings(record.header), "gtk-decoration-layout", &setting,
                     nullptr);
        if (setting != nullptr) layout = setting;
        g_free(setting);
      }
      const std::string allowed =
          allowed_layout(layout, record.minimizable && !record.utility,
                         record.maximizable && !record.utility, record.closable);
      gtk_header_bar_set_decoration_layout(GTK_HEADER_BAR(record.header), allowed.c_str());
    }
  }
  gtk_window_set_deletable(record.window, record.closable);
  apply_window_actions(record.window);
  set_wm_functions(record.window, resizable, record.minimizable && !record.utility,
                   record.maximizable && resizable && !record.utility, record.closable);
}

bool may_minimize(GtkWindow* window) {
  const WindowRecord* record = record_for(window);
  return record == nullptr || (record->minimizable && !record->utility);
}

bool may_maximize(GtkWindow* window) {
  const WindowRecord* record = record_for(window);
  return record == nullptr ||
         (record->maximizable && !record->utility && gtk_window_get_resizable(window));
}

void apply_look(WindowRecord& record, bool shadow, std::uint8_t backdrop) {
  GtkWindow* window = record.window;
  install_styles(gtk_widget_get_display(GTK_WIDGET(window)));
  auto* look = new Look{shadow, backdrop == 4};
  g_object_set_qdata_full(G_OBJECT(window), look_quark(), look,
                          [](gpointer data) { delete static_cast<Look*>(data); });
  if (shadow) {
    gtk_widget_remove_css_class(GTK_WIDGET(window), kNoShadowClass);
  } else {
    gtk_widget_add_css_class(GTK_WIDGET(window), kNoShadowClass);
  }
  apply_transparency(window);
}

void watch(WindowRecord& record) {
  GtkWindow* window = record.window;
  follow_display(gtk_widget_get_display(GTK_WIDGET(window)));
  g_signal_connect(window, "realize", G_CALLBACK(on_realized), nullptr);
  for (const char* rule : {"notify::resizable", "notify::modal", "notify::transient-for"}) {
    g_signal_connect(window, rule, G_CALLBACK(on_window_rules), nullptr);
  }
  GtkEventController* presses = gtk_event_controller_legacy_new();
  gtk_event_controller_set_propagation_phase(presses, GTK_PHASE_CAPTURE);
  g_signal_connect(presses, "event", G_CALLBACK(on_window_event), nullptr);
  gtk_widget_add_controller(GTK_WIDGET(window), presses);
}

void set_drag_region(GtkWidget* widget, bool on) {
  if (widget == nullptr) return;
  auto& views = regions().views;
  const auto found = std::find(views.begin(), views.end(), widget);
  if (found != views.end()) {
    views.erase(found);
    g_object_unref(widget);
  }
  if (on) views.push_back(GTK_WIDGET(g_object_ref(widget)));
}

bool is_drag_region(GtkWidget* widget) {
  const auto& views = regions().views;
  return widget != nullptr && std::find(views.begin(), views.end(), widget) != views.end();
}

bool is_interactive(GtkWidget* widget) {
  if (GTK_IS_LABEL(widget)) return gtk_label_get_selectable(GTK_LABEL(widget));
  return GTK_IS_EDITABLE(widget) || GTK_IS_TEXT_VIEW(widget) || GTK_IS_BUTTON(widget) ||
         GTK_IS_CHECK_BUTTON(widget) || GTK_IS_SWITCH(widget) || GTK_IS_RANGE(widget) ||
         GTK_IS_SCROLLBAR(widget) || GTK_IS_MENU_BUTTON(widget) || GTK_IS_DROP_DOWN(widget) ||
         GTK_IS_CALENDAR(widget) || GTK_IS_LIST_VIEW(widget) || GTK_IS_COLUMN_VIEW(widget);
}

void double_click(GtkWindow* window) {
  GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window));
  // Where the display server does the title bar's action itself (Wayland), it does.
  if (surface != nullptr && GDK_IS_TOPLEVEL(surface) &&
      gdk_toplevel_titlebar_gesture(GDK_TOPLEVEL(surface), GDK_TITLEBAR_GESTURE_DOUBLE_CLICK)) {
    return;
  }
  gchar* action = nullptr;
  g_object_get(gtk_widget_get_settings(GTK_WIDGET(window)), "gtk-titlebar-double-click", &action,
               nullptr);
  const std::string chosen = action != nullptr ? action : "toggle-maximize";
  g_free(action);
  if (chosen == "none") return;
  if (chosen == "minimize") {
    if (may_minimize(window)) gtk_window_minimize(window);
    return;
  }
  if (!may_maximize(window)) return;
  if (gtk_window_is_maximized(window)) {
    gtk_window_unmaximize(window);
  } else {
    gtk_window_maximize(window);
  }
}

}  // namespace vesk_toolkit_gtk::chrome
