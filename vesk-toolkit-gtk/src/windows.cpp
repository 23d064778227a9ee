// Windows: a GtkApplicationWindow with a header bar (over the content for the overlay style, none
// when frameless) around a GtkOverlay whose main child is the content box. A window is named by
// its content view. Window events reach the framework through `emit`; screens come from GDK's
// monitors, ids "1", "2" … in monitor order.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string_view>
#include <utility>

#include <vesk_core/ambient/ambient.hpp>
#include <vesk_core/frames.hpp>
#include <vesk_core/tree/access.hpp>
#include <vesk_core/tree/node.hpp>
#include <vesk_core/windows/opening.hpp>
#include <vesk_log/log.hpp>

#include "appearance_internal.hpp"
#include "backend.hpp"
#include "chrome_internal.hpp"
#include "input_internal.hpp"
#include "menus_internal.hpp"
#include "overlays_internal.hpp"
#include "toolbar_internal.hpp"
#include "vesk_process/env.hpp"
#include "vesk_process/ffi_guard.hpp"
#include "vesk_spec/chrome_state.hpp"
#include "vesk_spec/lifecycle.hpp"
#include "vesk_toolkit_gtk/gtk_toolkit.hpp"
#include "vesk_toolkit_gtk/rules.hpp"
#include "x11/x11_internal.hpp"

namespace vesk_toolkit_gtk {

using vesk_spec::View;
using vesk_spec::WindowState;

namespace {

constexpr const char* kWindowsTarget = "vesk_toolkit_gtk";
// How far each cascaded window moves from the one before.
constexpr double kCascadeStep = 24;

WindowState current_state(GtkWindow* window) {
  GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window));
  if (surface == nullptr || !GDK_IS_TOPLEVEL(surface)) return WindowState::Normal;
  const GdkToplevelState flags = gdk_toplevel_get_state(GDK_TOPLEVEL(surface));
  if (flags & GDK_TOPLEVEL_STATE_MINIMIZED) return WindowState::Minimized;
  if (flags & GDK_TOPLEVEL_STATE_FULLSCREEN) return WindowState::Fullscreen;
  if (flags & GDK_TOPLEVEL_STATE_MAXIMIZED) return WindowState::Maximized;
  return WindowState::Normal;
}

void enter_state(GtkWindow* window, WindowState wanted) {
  switch (wanted) {
    case WindowState::Normal:
      break;
    case WindowState::Minimized:
      gtk_window_minimize(window);
      break;
    case WindowState::Maximized:
      gtk_window_maximize(window);
      break;
    case WindowState::Fullscreen:
      gtk_window_fullscreen(window);
      break;
  }
}

// ---- Full screen ----

// GTK hides a window's title bar in full screen. The header bar then lies over the content in a
// revealer, shown while the pointer is at the window's top edge or on the bar, while one of the
// bar's menus is open or the focus is in it, and by F10, which opens the window's menu there.

// The pixels at the top edge that show the bar, and how far below it the pointer may go before
// it hides.
constexpr double kTopEdge = 2;
constexpr double kBarSlack = 12;

bool popover_shown_within(GtkWidget* widget) {
  // A hidden popover shows nothing of what it holds.
  if (GTK_IS_POPOVER(widget)) return gtk_widget_get_visible(widget);
  for (GtkWidget* child = gtk_widget_get_first_child(widget); child != nullptr;
       child = gtk_widget_get_next_sibling(child)) {
    if (popover_shown_within(child)) return true;
  }
  return false;
}

// A menu of the bar is open, or the focus is on a shown part of it.
bool bar_in_use(const WindowRecord& record) {
  GtkWidget* focus = gtk_window_get_focus(record.window);
  if (focus != nullptr && gtk_widget_get_mapped(focus) &&
      gtk_widget_is_ancestor(focus, record.header)) {
    return true;
  }
  return popover_shown_within(record.header);
}

double bar_height(const WindowRecord& record) {
  return std::max(gtk_widget_get_height(record.header), 1);
}

void on_bar_menu_closed(GtkPopover*, gpointer data);

void show_bar(WindowRecord& record, bool shown) {
  if (record.full_screen_bar == nullptr) return;
  GtkRevealer* revealer = GTK_REVEALER(record.full_screen_bar);
  if (gtk_revealer_get_reveal_child(revealer) == shown) return;
  gtk_revealer_set_reveal_child(revealer, shown);
  // Hidden again once a menu opened from it closes with the pointer away from it.
  if (shown && record.menu_button != nullptr) {
    if (GtkPopover* menu = gtk_menu_button_get_popover(GTK_MENU_BUTTON(record.menu_button))) {
      g_signal_handlers_disconnect_by_func(menu, reinterpret_cast<gpointer>(on_bar_menu_closed),
                                           &record);
      g_signal_connect(menu, "closed", G_CALLBACK(on_bar_menu_closed), &record);
    }
  }
}

// Hides the bar unless the pointer is on it or it is in use.
void settle_bar(WindowRecord& record) {
  if (record.full_screen_bar == nullptr || record.bar_opening) return;
  // Hidden already: nothing to look at on every move of the pointer.
  if (!gtk_revealer_get_reveal_child(GTK_REVEALER(record.full_screen_bar))) return;
  if (record.pointer_y > bar_height(record) + kBarSlack && !bar_in_use(record)) {
    show_bar(record, false);
  }
}

void on_bar_menu_closed(GtkPopover*, gpointer data) {
  vesk_process::ffi_guard::contain([&] {
    auto* record = static_cast<WindowRecord*>(data);
    // The focus leaves the menu after this signal.
    post_job([record, alive = std::weak_ptr<int>(record->alive)] {
      if (!alive.expired()) settle_bar(*record);
    });
  });
}

void on_bar_pointer(GtkEventControllerMotion*, double, double y, gpointer data) {
  vesk_process::ffi_guard::contain([&] {
    auto* record = static_cast<WindowRecord*>(data);
    record->pointer_y = y;
    if (record->full_screen_bar == nullptr) return;
    if (y <= kTopEdge) {
      show_bar(*record, true);
    } else {
      settle_bar(*record);
    }
  });
}

// Opens the window's menu once the bar has slid in (a menu opened on a bar still moving is not
// drawn).
void popup_when_revealed(GtkRevealer* revealer, GParamSpec*, gpointer data) {
  vesk_process::ffi_guard::contain([&] {
    auto* record = static_cast<WindowRecord*>(data);
    if (!gtk_revealer_get_child_revealed(revealer)) return;
    g_signal_handlers_disconnect_by_func(revealer, reinterpret_cast<gpointer>(popup_when_revealed),
                                         data);
    record->bar_opening = false;
    if (record->menu_button != nullptr && gtk_widget_get_mapped(record->menu_button)) {
      gtk_menu_button_popup(GTK_MENU_BUTTON(record->menu_button));
    }
  });
}

// F10 in full screen, the bar hidden: GTK finds no menu to open, and this shows the bar with
// the window's menu opened.
gboolean on_full_screen_f10(GtkWidget*, GVariant*, gpointer data) {
  return vesk_process::ffi_guard::contain(FALSE, [&]() -> gboolean {
    auto* record = static_cast<WindowRecord*>(data);
    if (record->full_screen_bar == nullptr || record->menu_button == nullptr ||
        !gtk_widget_get_visible(record->menu_button)) {
      return FALSE;
    }
    show_bar(*record, true);
    GtkRevealer* revealer = GTK_REVEALER(record->full_screen_bar);
    // The pointer away from the bar does not hide it before its menu opened.
    record->bar_opening = true;
    g_signal_handlers_disconnect_by_func(revealer, reinterpret_cast<gpointer>(popup_when_revealed),
                                         record);
    g_signal_connect(revealer, "notify::child-revealed", G_CALLBACK(popup_when_revealed), record);
    popup_when_revealed(revealer, nullptr, record);
    return TRUE;
  });
}

void follow_full_screen(GtkWindow* window, WindowRecord* record) {
  GtkEventController* motion = gtk_event_controller_motion_new();
  gtk_event_controller_set_propagation_phase(motion, GTK_PHASE_CAPTURE);
  g_signal_connect(motion, "motion", G_CALLBACK(on_bar_pointer), record);
  g_signal_connect(motion, "enter", G_CALLBACK(on_bar_pointer), record);
  gtk_widget_add_controller(GTK_WIDGET(window), motion);
  GtkEventController* keys = gtk_shortcut_controller_new();
  gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
  gtk_shortcut_controller_add_shortcut(
      GTK_SHORTCUT_CONTROLLER(keys),
      gtk_shortcut_new(gtk_keyval_trigger_new(GDK_KEY_F10, GdkModifierType(0)),
                       gtk_callback_action_new(on_full_screen_f10, record, nullptr)));
  gtk_widget_add_controller(GTK_WIDGET(window), keys);
}

// Moves the header bar over the content (full screen) or back into the title bar.
void lend_bar(WindowRecord& record, bool full_screen) {
  if (record.titlebar == nullptr || record.header == nullptr) return;
  GtkWidget* overlay = gtk_window_get_child(record.window);
  if (overlay == nullptr || !GTK_IS_OVERLAY(overlay)) return;
  if (full_screen == (record.full_screen_bar != nullptr)) return;
  g_object_ref(record.header);
  if (full_screen) {
    GtkWidget* revealer = gtk_revealer_new();
    gtk_revealer_set_transition_type(GTK_REVEALER(revealer),
                                     GTK_REVEALER_TRANSITION_TYPE_SLIDE_DOWN);
    gtk_widget_set_valign(revealer, GTK_ALIGN_START);
    gtk_box_remove(GTK_BOX(record.titlebar), record.header);
    gtk_revealer_set_child(GTK_REVEALER(revealer), record.header);
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay), revealer);
    record.full_screen_bar = revealer;
    // Shown at once when the pointer already lies at the top edge.
    if (record.pointer_y <= kTopEdge) show_bar(record, true);
  } else {
    record.bar_opening = false;
    g_signal_handlers_disconnect_by_func(record.full_screen_bar,
                                         reinterpret_cast<gpointer>(popup_when_revealed), &record);
    gtk_revealer_set_child(GTK_REVEALER(record.full_screen_bar), nullptr);
    gtk_overlay_remove_overlay(GTK_OVERLAY(overlay), record.full_screen_bar);
    record.full_screen_bar = nullptr;
    gtk_box_append(GTK_BOX(record.titlebar), record.header);
  }
  g_object_unref(record.header);
}

void report_state(WindowRecord& record) {
  const WindowState now = current_state(record.window);
  if (record.after_unminimize && now != WindowState::Minimized) {
    const WindowState wanted = *record.after_unminimize;
    record.after_unminimize.reset();
    if (wanted != now) enter_state(record.window, wanted);
  }
  if (now == record.last_state) return;
  record.last_state = now;
  lend_bar(record, now == WindowState::Fullscreen);
  note_full_screen(now == WindowState::Fullscreen);
  vesk_log::debug(kWindowsTarget, "gtk: window state now {}", vesk_spec::to_string(now));
  emit(record.target(), vesk_spec::Event(vesk_spec::Event::WindowStateChanged{now}));
}

// The height of the header bar when it lies over the content (the overlay style), else 0.
double overlay_inset(const WindowRecord& record) {
  if (!record.overlay || record.header == nullptr) return 0;
  int minimum = 0, natural = 0;
  gtk_widget_measure(record.header, GTK_ORIENTATION_VERTICAL, -1, &minimum, &natural, nullptr,
                     nullptr);
  return natural;
}

void report_safe_area(const WindowRecord& record) {
  if (!record.overlay) return;
  const vesk_geometry::Insets insets{overlay_inset(record), 0, 0, 0};
  if (record.root) {
    if (vesk_core::tree::has_tree()) {
      vesk_core::ambient::set_window_safe_area(vesk_core::tree::from_node_id(*record.root), insets);
    }
    return;
  }
  if (vesk_core::tree::has_tree()) {
    post_job([insets] {
      if (vesk_core::tree::has_tree()) vesk_core::ambient::set_safe_area(insets);
    });
  } else {
    vesk_core::ambient::seed_safe_area(insets);
  }
}

// Whether any window of the application has the focus; reported as activation of the
// application once GTK settled on it.
void check_app_active() {
  State& s = state();
  bool active = s.first && gtk_window_is_active(s.first->window);
  for (const auto& record : s.secondary) active = active || gtk_window_is_active(record->window);
  if (active == s.app_active) return;
  s.app_active = active;
  emit(vesk_spec::NodeId::invalid(), vesk_spec::Event(vesk_spec::Event::LifecycleChanged{
                                         active ? vesk_spec::Lifecycle::DidBecomeActive
                                                : vesk_spec::Lifecycle::WillResignActive}));
}

void on_active_changed(GObject*, void* /* property */, gpointer data) {
  vesk_process::ffi_guard::contain([&] {
    auto* record = static_cast<WindowRecord*>(data);
    const bool active = gtk_window_is_active(record->window);
    if (active != record->was_active) {
      record->was_active = active;
      if (record->root) {
        emit(*record->root, vesk_spec::Event(vesk_spec::Event::WindowKeyChanged{active}));
      }
    }
    post_job(check_app_active);
  });
}

void on_surface_state(GObject*, void* /* property */, gpointer data) {
  vesk_process::ffi_guard::contain([&] { report_state(*static_cast<WindowRecord*>(data)); });
}

void on_realize(GtkWidget* widget, gpointer data) {
  vesk_process::ffi_guard::contain([&] {
    auto* record = static_cast<WindowRecord*>(data);
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(widget));
    if (surface == nullptr || record->state_surface == surface) return;
    record->state_surface = surface;
    record->state_handler =
        g_signal_connect(surface, "notify::state", G_CALLBACK(on_surface_state), record);
  });
}

gboolean on_close_request(GtkWindow*, gpointer data) {
  return vesk_process::ffi_guard::contain(FALSE, [&]() -> gboolean {
    auto* record = static_cast<WindowRecord*>(data);
    if (!vesk_core::windows::native_close_requested(record->target())) return TRUE;
    State& s = state();
    if (!record->root) remember_first_frame();  // while it is still shown
    if (record->root || s.keep_running) {
      emit(record->target(), vesk_spec::Event(vesk_spec::Event::WindowClosing{}));
      return FALSE;  // hidden, kept until its view is released
    }
    // The first window closing ends the application.
    if (s.app != nullptr) g_application_quit(G_APPLICATION(s.app));
    return FALSE;
  });
}

void disconnect(WindowRecord& record) {
  g_signal_handlers_disconnect_by_data(record.window, &record);
  if (record.state_surface != nullptr && record.state_handler != 0) {
    g_signal_handler_disconnect(record.state_surface, record.state_handler);
  }
  record.state_surface = nullptr;
  record.state_handler = 0;
  box_on_resize(widget_from(record.content), nullptr);
}

// Closes the record's window for good: its popups, bar and handlers go first, so nothing keyed by
// the window outlives it (a later window may be made at the same address).
// Pops down every popover shown inside `widget` (context menus, pickers' menus, popovers).
void pop_down_within(GtkWidget* widget) {
  for (GtkWidget* child = gtk_widget_get_first_child(widget); child != nullptr;
       child = gtk_widget_get_next_sibling(child)) {
    pop_down_within(child);
    if (GTK_IS_POPOVER(child) && gtk_widget_get_visible(child)) {
      gtk_popover_popdown(GTK_POPOVER(child));
    }
  }
}

void destroy_window(WindowRecord& record) {
  // A popup left up when its window is destroyed keeps its grab of the keyboard and the pointer:
  // no window of the application would get input any more.
  drop_overlays_in(record.window);
  pop_down_within(GTK_WIDGET(record.window));
  toolbar::forget_window(record.window);
  disconnect(record);
  // GTK leaves the window's handlers on its surface, which a layout already asked for may still
  // run after the window is gone (its size computed for a freed window): they go with the window.
  if (GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(record.window))) {
    static const guint compute_size = g_signal_lookup("compute-size", GDK_TYPE_TOPLEVEL);
    g_signal_handlers_disconnect_matched(
        surface, static_cast<GSignalMatchType>(G_SIGNAL_MATCH_ID | G_SIGNAL_MATCH_DATA),
        compute_size, 0, nullptr, nullptr, record.window);
  }
  gtk_window_destroy(record.window);
  g_object_unref(record.window);
}

// Whether the window is laid out at its current default size, which counts the window's own
// border and padding (the frame GTK draws around a decorated window) besides the header bar and
// the content. A layout at a size asked for earlier (the X server's answer to a previous resize
// still on its way) or at a size the window was given (maximised) says nothing about what the
// content lacks of the size asked for now.
bool at_default_size(GtkWindow* window) {
  const FrameExtent extent = window_frame_extent(window);
  int width = 0, height = 0;
  gtk_window_get_default_size(window, &width, &height);
  return gtk_widget_get_width(GTK_WIDGET(window)) + extent.across == width &&
         gtk_widget_get_height(GTK_WIDGET(window)) + extent.down == height;
}

GdkMonitor* monitor_of(GtkWindow* window) {
  if (window == nullptr) return nullptr;
  GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window));
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  if (surface != nullptr) {
    if (GdkMonitor* monitor = gdk_display_get_monitor_at_surface(display, surface)) return monitor;
  }
  GListModel* monitors = gdk_display_get_monitors(display);
  if (g_list_model_get_n_items(monitors) == 0) return nullptr;
  GdkMonitor* first = GDK_MONITOR(g_list_model_get_item(monitors, 0));
  g_object_unref(first);  // the list keeps it
  return first;
}

// The window's whole size (header bar and frame included) at most as large as the work area of
// `monitor`; unchanged when the monitor has none.
std::pair<int, int> within_work_area(GdkMonitor* monitor, int width, int height) {
  if (const auto area = work_area_of(monitor)) {
    if (area->size.width >= 1) width = std::min(width, static_cast<int>(area->size.width));
    if (area->size.height >= 1) height = std::min(height, static_cast<int>(area->size.height));
  }
  return {width, height};
}

// The smallest default size the window can have: its smallest size, its own border and padding
// (the frame GTK draws around a decorated window) included as in its default size.
std::pair<int, int> smallest_default_size(GtkWindow* window) {
  int width = 0, height = 0;
  gtk_widget_measure(GTK_WIDGET(window), GTK_ORIENTATION_HORIZONTAL, -1, &width, nullptr, nullptr,
                     nullptr);
  gtk_widget_measure(GTK_WIDGET(window), GTK_ORIENTATION_VERTICAL, -1, &height, nullptr, nullptr,
                     nullptr);
  return {width, height};
}

// Grows or shrinks the window by what its content lacks of the size asked for, once per request
// and only from a layout at the window's current default size; true when it did (the content is
// allocated again). The window never grows past the work area nor shrinks below its smallest size:
// the window manager or GTK would keep it at the size it has, GTK would allocate nothing new, and
// the size the content really got would never be reported.
bool correct_size(WindowRecord& record) {
  if (!record.wanted || record.size_corrected || !at_default_size(record.window)) return false;
  record.size_corrected = true;
  // The content as laid out now, with the window, rather than as it was when it reported.
  GtkWidget* content = widget_from(record.content);
  const int dw = static_cast<int>(record.wanted->width) - gtk_widget_get_width(content);
  const int dh = static_cast<int>(record.wanted->height) - gtk_widget_get_height(content);
  if (dw == 0 && dh == 0) return false;
  int w = 0, h = 0;
  gtk_window_get_default_size(record.window, &w, &h);
  auto [width, height] =
      within_work_area(monitor_of(record.window), std::max(w + dw, 1), std::max(h + dh, 1));
  const auto [least_width, least_height] = smallest_default_size(record.window);
  width = std::max(width, std::min(least_width, w));
  height = std::max(height, std::min(least_height, h));
  if (width == w && height == h) return false;
  gtk_window_set_default_size(record.window, width, height);
  return true;
}

// Fits the window's size, and the content size asked for, into the work area of `monitor`, so
// that a window made for a larger screen (the options' size, a frame remembered from another
// monitor) comes up whole on this one.
void fit_work_area(WindowRecord& record, GdkMonitor* monitor) {
  int w = 0, h = 0;
  gtk_window_get_default_size(record.window, &w, &h);
  const auto [width, height] = within_work_area(monitor, w, h);
  if (width == w && height == h) return;
  gtk_window_set_default_size(record.window, width, height);
  if (!record.wanted) return;
  // What the window's own frame and header bar take of it, on the side that was cut.
  const FrameExtent extent = window_frame_extent(record.window);
  vesk_geometry::Size wanted = *record.wanted;
  if (width < w) wanted.width = std::max(std::min(wanted.width, width - extent.across + 0.0), 1.0);
  if (height < h) {
    const double down = extent.down + titlebar_height(record);
    wanted.height = std::max(std::min(wanted.height, height - down), 1.0);
  }
  record.wanted = wanted;
}

// Asks for the window's default size for content of `width` × `height`: the header bar and the
// window's own border and padding (the frame GTK draws around a decorated window) besides, so
// that the content is allocated that size at once, as the first layout placed it.
void ask_content_size(WindowRecord& record, int width, int height) {
  const FrameExtent extent = window_frame_extent(record.window);
  gtk_window_set_default_size(record.window, width + extent.across,
                              height + static_cast<int>(titlebar_height(record)) + extent.down);
}

void want_size(WindowRecord& record, double width, double height) {
  const int w = static_cast<int>(std::clamp(width, 1.0, 100000.0));
  const int h = static_cast<int>(std::clamp(height, 1.0, 100000.0));
  record.wanted = vesk_geometry::Size{static_cast<double>(w), static_cast<double>(h)};
  record.size_corrected = false;
  ask_content_size(record, w, h);
}

std::unique_ptr<WindowRecord> build_window(const vesk_spec::WindowOptions& options, bool utility,
                                           std::optional<vesk_spec::NodeId> root) {
  State& s = state();
  auto record = std::make_unique<WindowRecord>();
  record->root = root;
  record->utility = utility;
  GtkWidget* window = s.app != nullptr ? gtk_application_window_new(s.app) : gtk_window_new();
  // The menu bar shows in the header bar's menu button, not as a bar of its own.
  if (GTK_IS_APPLICATION_WINDOW(window)) {
    gtk_application_window_set_show_menubar(GTK_APPLICATION_WINDOW(window), FALSE);
  }
  record->window = GTK_WINDOW(g_object_ref_sink(window));
  gtk_window_set_title(record->window, options.title.c_str());
  gtk_window_set_hide_on_close(record->window, TRUE);
  gtk_window_set_resizable(record->window, options.resizable && !utility);

  GtkWidget* content = vesk_box_new();
  record->content =
      View::make<GtkView>(content, "vesk.container", root.value_or(vesk_spec::NodeId::invalid()));
  GtkWidget* overlay = gtk_overlay_new();
  gtk_overlay_set_child(GTK_OVERLAY(overlay), content);
  gtk_window_set_child(record->window, overlay);

  const bool frameless = options.chrome == 2;
  record->overlay = options.chrome == 1 && !frameless;
  if (frameless) {
    gtk_window_set_decorated(record->window, FALSE);
  } else {
    GtkWidget* header = gtk_header_bar_new();
    record->header = header;
    // A utility window's bar shows its close button alone (chrome::apply_buttons).
    if (!utility) record->menu_button = add_menu_button(header);
    if (record->overlay) {
      // The bar lies over the content; its height is the content's safe area.
      gtk_window_set_decorated(record->window, FALSE);
      gtk_widget_set_valign(header, GTK_ALIGN_START);
      gtk_overlay_add_overlay(GTK_OVERLAY(overlay), header);
    } else {
      // In a box of its own: full screen hides the title bar, and the bar moves over the content.
      record->titlebar = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
      gtk_box_append(GTK_BOX(record->titlebar), header);
      gtk_window_set_titlebar(record->window, record->titlebar);
      // The theme styles the bar as the title bar, as when it is one; the box is not drawn.
      gtk_widget_remove_css_class(record->titlebar, "titlebar");
      gtk_widget_add_css_class(header, "titlebar");
    }
  }
  if (options.min_size) {
    gtk_widget_set_size_request(content, static_cast<int>(options.min_size->width),
                                static_cast<int>(options.min_size->height));
  }
  if (options.max_size) set_max_content_size(record->window, content, options.max_size);
  const int width = static_cast<int>(std::clamp(options.width, 1.0, 100000.0));
  const int height = static_cast<int>(std::clamp(options.height, 1.0, 100000.0));
  ask_content_size(*record, width, height);

  WindowRecord* raw = record.get();
  g_signal_connect(record->window, "close-request", G_CALLBACK(on_close_request), raw);
  g_signal_connect(record->window, "notify::is-active", G_CALLBACK(on_active_changed), raw);
  g_signal_connect(record->window, "realize", G_CALLBACK(on_realize), raw);
  watch_window_focus(record->window);
  // Drag regions take their presses before the input monitor sees them.
  chrome::watch(*record);
  chrome::apply_buttons(*record);
  chrome::apply_look(*record, options.shadow != 0, options.backdrop);
  input::install_monitor(record->window);
  if (record->titlebar != nullptr) follow_full_screen(record->window, record.get());
  raw->wanted = vesk_geometry::Size{static_cast<double>(width), static_cast<double>(height)};
  // The report runs on a later turn, when the window may have been dropped already.
  box_on_resize(content, [raw, alive = std::weak_ptr<int>(raw->alive)](int w, int h) {
    if (alive.expired()) return;
    if (correct_size(*raw)) return;
    if (raw->when_sized) {
      const std::function<void()> place_now = std::move(raw->when_sized);
      raw->when_sized = nullptr;
      place_now();
    }
    report_safe_area(*raw);
    refresh_max_content_size(raw->window);
    emit(raw->target(), vesk_spec::Event(vesk_spec::Event::WindowResized{
                            {static_cast<double>(w), static_cast<double>(h)}}));
    report_state(*raw);
  });
  return record;
}

vesk_geometry::Size outer_size(GtkWindow* window) {
  if (const auto frame = frame_of(window)) {
    if (frame->size.width > 0 && frame->size.height > 0) return frame->size;
  }
  int w = 0, h = 0;
  if (w <= 0 || h <= 0) gtk_window_get_default_size(window, &w, &h);
  return {static_cast<double>(std::max(w, 0)), static_cast<double>(std::max(h, 0))};
}

// Centres the window on the work area near `reference`, with `above` of the free height above.
void centre_near(GtkWindow* window, GtkWindow* reference, double above) {
  const auto area = work_area_near(reference != nullptr ? reference : window);
  if (!area) return;
  move_window(window, centred_origin(*area, outer_size(window), above));
}

// Centres once the window has its size.
void centre_when_sized(WindowRecord& record, GtkWindow* reference, double above) {
  GtkWindow* window = record.window;
  record.when_sized = [window, reference, above] { centre_near(window, reference, above); };
}

void place_window(WindowRecord& record, const vesk_spec::WindowPlacement& placement) {
  if (std::holds_alternative<vesk_spec::WindowPlacement::Centered>(placement)) {
    centre_when_sized(record, record.window, 0.5);
  } else if (const auto* top_left = std::get_if<vesk_spec::WindowPlacement::TopLeft>(&placement)) {
    move_window(record.window, {top_left->x, top_left->y});
  }
}

void apply_state(WindowRecord& record, WindowState wanted) {
  GtkWindow* window = record.window;
  const WindowState now = current_state(window);
  record.after_unminimize.reset();
  if (now == wanted) return;
  switch (now) {
    case WindowState::Minimized:
      gtk_window_unminimize(window);
      // Entered once the window shows again (see `report_state`).
      if (wanted != WindowState::Normal) record.after_unminimize = wanted;
      return;
    case WindowState::Maximized:
      if (wanted != WindowState::Minimized) gtk_window_unmaximize(window);
      break;
    case WindowState::Fullscreen:
      // Leaving full screen is all this call does.
      gtk_window_unfullscreen(window);
      return;
    case WindowState::Normal:
      break;
  }
  enter_state(window, wanted);
}

// The content's smallest size (none: (0, 0)) and its largest (none: no bound, and X11 only). A
// window larger than the new maximum shrinks to it.
void apply_limits(WindowRecord& record, const vesk_spec::WindowLimits& limits) {
  GtkWidget* content = widget_from(record.content);
  const auto side = [](double points) {
    return static_cast<int>(std::clamp(std::isfinite(points) ? points : 0.0, 0.0, 100000.0));
  };
  if (limits.min_size) {
    gtk_widget_set_size_request(content, side(limits.min_size->width),
                                side(limits.min_size->height));
  } else {
    gtk_widget_set_size_request(content, -1, -1);
  }
  set_max_content_size(record.window, content, limits.max_size);
  if (!limits.max_size) return;
  const double width = gtk_widget_get_width(content);
  const double height = gtk_widget_get_height(content);
  if (width > limits.max_size->width || height > limits.max_size->height) {
    want_size(record, std::min(width, limits.max_size->width),
              std::min(height, limits.max_size->height));
  }
}

}  // namespace

bool sized_by_window_manager(GtkWindow* window) {
  if (GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window));
      surface != nullptr && GDK_IS_TOPLEVEL(surface)) {
    const GdkToplevelState given = static_cast<GdkToplevelState>(
        GDK_TOPLEVEL_STATE_MAXIMIZED | GDK_TOPLEVEL_STATE_FULLSCREEN | GDK_TOPLEVEL_STATE_TILED);
    if ((gdk_toplevel_get_state(GDK_TOPLEVEL(surface)) & given) != 0) return true;
  }
  return !at_default_size(window);
}

double titlebar_height(const WindowRecord& record) {
  if (record.overlay || record.header == nullptr) return 0;
  int minimum = 0, natural = 0;
  gtk_widget_measure(record.header, GTK_ORIENTATION_VERTICAL, -1, &minimum, &natural, nullptr,
                     nullptr);
  return natural;
}

FrameExtent window_frame_extent(GtkWindow* window) {
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  GtkStyleContext* style = gtk_widget_get_style_context(GTK_WIDGET(window));
  GtkBorder border{}, padding{};
  gtk_style_context_get_border(style, &border);
  gtk_style_context_get_padding(style, &padding);
  G_GNUC_END_IGNORE_DEPRECATIONS
  return {border.left + border.right + padding.left + padding.right,
          border.top + border.bottom + padding.top + padding.bottom};
}

// ---- Lookup ----

WindowRecord* secondary_of(const View& content) {
  for (const auto& record : state().secondary) {
    if (record->content == content) return record.get();
  }
  return nullptr;
}

WindowRecord* record_of(const View& content) {
  if (!content) return nullptr;
  if (WindowRecord* record = secondary_of(content)) return record;
  State& s = state();
  if (s.first && s.first->content == content) return s.first.get();
  return nullptr;
}

void* window_of(const View& content) {
  WindowRecord* record = record_of(content);
  return record == nullptr ? nullptr : record->window;
}

void* first_window() {
  State& s = state();
  return s.first ? s.first->window : nullptr;
}

void forget_window(const View& content) {
  State& s = state();
  auto it = std::find_if(s.secondary.begin(), s.secondary.end(),
                         [&](const auto& record) { return record->content == content; });
  if (it == s.secondary.end()) return;
  std::unique_ptr<WindowRecord> record = std::move(*it);
  s.secondary.erase(it);
  destroy_window(*record);
  for (auto& group : s.tab_groups) std::erase(group, content);
}

void drop_windows() {
  State& s = state();
  // Taken out of the state first: destroying a window notifies focus and activity, whose
  // handlers read the state.
  std::vector<std::unique_ptr<WindowRecord>> records = std::move(s.secondary);
  s.secondary.clear();
  if (s.first) records.push_back(std::move(s.first));
  s.first.reset();
  s.tab_groups.clear();
  s.cascade.reset();
  s.remember_first = false;
  s.app_active = false;
  for (const auto& record : records) destroy_window(*record);
}

std::optional<vesk_geometry::Rect> work_area_near(GtkWindow* window) {
  return work_area_of(monitor_of(window));
}

// ---- The first window ----

void remember_first_frame() {
  const State& s = state();
  if (!s.first || !s.remember_first || !gtk_widget_get_mapped(GTK_WIDGET(s.first->window))) return;
  const WindowState now = current_state(s.first->window);
  if (now == WindowState::Minimized || now == WindowState::Fullscreen) return;
  const auto frame = frame_of(s.first->window);
  if (!frame) return;
  GtkWidget* content = widget_from(s.first->content);
  const vesk_geometry::Size size{static_cast<double>(gtk_widget_get_width(content)),
                                 static_cast<double>(gtk_widget_get_height(content))};
  if (size.width <= 0 || size.height <= 0) return;
  vesk_core::frames::save("vesk.main", {frame->origin, size}, now == WindowState::Maximized);
}

View GtkToolkit::make_window(const vesk_spec::WindowOptions& options, bool utility,
                             std::optional<vesk_spec::NodeId> root) {
  std::unique_ptr<WindowRecord> record = build_window(options, utility, root);
  View content = record->content;
  if (root) {
    state().secondary.push_back(std::move(record));
  } else {
    State& s = state();
    if (s.first) destroy_window(*s.first);
    s.first = std::move(record);
    s.remember_first = false;  // until it is presented as the main window
    report_safe_area(*s.first);
  }
  return content;
}

View GtkToolkit::first_content() const {
  const State& s = state();
  return s.first ? s.first->content : View();
}

void GtkToolkit::adopt_first_window(const View&) {}

namespace {

// The screen VESK_WINDOW_SCREEN asks the first window onto, if any.
GdkMonitor* asked_screen(GtkWindow* window) {
  const auto text = vesk_process::env_text("VESK_WINDOW_SCREEN");
  if (!text) return nullptr;
  const auto number = parse_screen_number(*text);
  if (!number) return nullptr;
  GListModel* monitors = gdk_display_get_monitors(gtk_widget_get_display(GTK_WIDGET(window)));
  if (*number < 1 || *number > g_list_model_get_n_items(monitors)) return nullptr;
  auto* screen = GDK_MONITOR(g_list_model_get_item(monitors, *number - 1));
  g_object_unref(screen);  // the list keeps it
  return screen;
}

// The origin nearest to `origin` (desktop pixels, as frames are kept) at which a frame of `size`
// (points) lies wholly inside the work area of `monitor`; the origin itself without a work area.
vesk_geometry::Point inside_work_area(GdkMonitor* monitor, vesk_geometry::Size size,
                                      vesk_geometry::Point origin) {
  const auto area = work_area_of(monitor);
  if (!area) return origin;
  // Work areas and sizes are in points, window positions in the desktop's pixels.
  const double scale = std::max(gdk_monitor_get_scale_factor(monitor), 1);
  const vesk_geometry::Rect pixels{{area->origin.x * scale, area->origin.y * scale},
                                   {area->size.width * scale, area->size.height * scale}};
  return origin_within(pixels, {size.width * scale, size.height * scale}, origin);
}

// The first window's whole size once shown: its default size, or its smallest where that is
// larger.
vesk_geometry::Size shown_size(GtkWindow* window) {
  int w = 0, h = 0;
  gtk_window_get_default_size(window, &w, &h);
  const auto [least_width, least_height] = smallest_default_size(window);
  return {static_cast<double>(std::max(w, least_width)),
          static_cast<double>(std::max(h, least_height))};
}

}  // namespace

FirstWindowPlan plan_first_window(const vesk_spec::WindowOptions&) {
  State& s = state();
  FirstWindowPlan plan;
  if (!s.first) return plan;
  WindowRecord& record = *s.first;
  const bool scripted = vesk_process::env_text("VESK_SCRIPT").has_value() ||
                        vesk_process::env_text("VESK_WINDOW").has_value() ||
                        std::getenv("VESK_SCRIPT") != nullptr ||
                        std::getenv("VESK_WINDOW") != nullptr;
  s.remember_first = !scripted;
  if (!scripted) plan.remembered = vesk_core::frames::load("vesk.main");
  // The remembered size is the content's: the window is fitted to it as to a requested size, so
  // the first layout corrects towards it rather than back to the options' size.
  if (plan.remembered) {
    want_size(record, plan.remembered->rect.size.width, plan.remembered->rect.size.height);
  }
  // The screen the window is asked onto, else the one it comes up on.
  plan.screen = asked_screen(record.window);
  fit_work_area(record, plan.screen != nullptr ? plan.screen : monitor_of(record.window));
  if (record.wanted) {
    // No smaller than the window can be: its header bar and the content's smallest size hold it.
    const FrameExtent extent = window_frame_extent(record.window);
    const auto [least_width, least_height] = smallest_default_size(record.window);
    plan.content = {
        std::max(record.wanted->width, least_width - extent.across + 0.0),
        std::max(record.wanted->height, least_height - extent.down - titlebar_height(record))};
  }
  return plan;
}

void present_first_window(const vesk_spec::WindowOptions& options, const FirstWindowPlan& plan) {
  State& s = state();
  if (!s.first) return;
  WindowRecord& record = *s.first;
  if (!options.start_hidden) gtk_window_present(record.window);
  GtkWindow* window = record.window;
  if (plan.remembered) {
    // Where it was, as far as the whole frame lies in the work area there: a frame kept on a
    // larger screen, or held larger than asked, comes up whole with its close button in reach.
    GdkMonitor* monitor = plan.screen != nullptr ? plan.screen : monitor_of(window);
    move_window(window,
                inside_work_area(monitor, shown_size(window), plan.remembered->rect.origin));
    if (plan.remembered->maximized) {
      gtk_window_maximize(window);
    } else {
      // Once the window has its real size, the frame is brought inside again if it must be.
      record.when_sized = [window] {
        const auto frame = frame_of(window);
        if (!frame) return;
        const vesk_geometry::Point inside =
            inside_work_area(monitor_of(window), frame->size, frame->origin);
        if (inside.x != frame->origin.x || inside.y != frame->origin.y) move_window(window, inside);
      };
    }
  } else {
    centre_when_sized(record, window, 0.5);
    place_window(record, options.placement);
  }
  if (plan.screen != nullptr) {
    if (const auto area = work_area_of(plan.screen)) {
      record.when_sized = [window, area] {
        move_window(window, centred_origin(*area, outer_size(window), 0.5));
      };
    }
  }
}

void present_first_window(const vesk_spec::WindowOptions& options) {
  present_first_window(options, plan_first_window(options));
}

// ---- Window operations ----

vesk_spec::OpenedWindow GtkToolkit::open_window(vesk_spec::NodeId root,
                                                const vesk_spec::WindowOptions& options,
                                                bool auxiliary) {
  View content = make_window(options, auxiliary, root);
  WindowRecord& record = *secondary_of(content);
  State& s = state();
  if (!options.start_hidden) gtk_window_present(record.window);
  GtkWindow* first = s.first ? s.first->window : nullptr;
  if (auxiliary) {
    // Centred on the first window's screen, a third of the free height above it.
    centre_when_sized(record, first, 1.0 / 3.0);
  } else {
    vesk_geometry::Point from{0, 0};
    if (s.cascade) {
      from = *s.cascade;
    } else if (first != nullptr) {
      if (const auto frame = frame_of(first)) from = frame->origin;
    }
    const vesk_geometry::Point at{from.x + kCascadeStep, from.y + kCascadeStep};
    s.cascade = at;
    move_window(record.window, at);
    place_window(record, options.placement);
    if (std::holds_alternative<vesk_spec::WindowPlacement::Centered>(options.placement)) {
      centre_when_sized(record, first, 1.0 / 3.0);
    }
  }
  report_safe_area(record);
  return vesk_spec::OpenedWindow::ready(content);
}

void GtkToolkit::apply_window(const View& root, const vesk_spec::WindowRequest& request) {
  WindowRecord* record = record_of(root);
  if (record == nullptr) return;
  GtkWindow* window = record->window;
  if (request.state) apply_state(*record, *request.state);
  if (request.title) gtk_window_set_title(window, request.title->c_str());
  if (request.size) want_size(*record, request.size->width, request.size->height);
  if (request.position) move_window(window, *request.position);
  if (request.limits) apply_limits(*record, *request.limits);
  if (request.level) {
    set_wm_state(window, "_NET_WM_STATE_ABOVE", *request.level == vesk_spec::WindowLevel::Floating);
  }
  if (request.on_all_workspaces)
    set_wm_state(window, "_NET_WM_STATE_STICKY", *request.on_all_workspaces);
  if (request.skip_taskbar) set_skip_taskbar(window, *request.skip_taskbar);
  if (request.resizable) gtk_window_set_resizable(window, *request.resizable);
  if (request.minimizable) record->minimizable = *request.minimizable;
  if (request.maximizable) record->maximizable = *request.maximizable;
  if (request.closable) record->closable = *request.closable;
  if (request.resizable || request.minimizable || request.maximizable || request.closable) {
    chrome::apply_buttons(*record);
  }
  if (request.visible) {
    if (*request.visible) {
      gtk_window_present(window);
    } else {
      gtk_widget_set_visible(GTK_WIDGET(window), FALSE);
    }
  }
  if (request.appearance) set_appearance(*request.appearance);
  if (request.attention) set_urgency(window, true);
}

void GtkToolkit::close_window(const View& root) {
  WindowRecord* record = secondary_of(root);
  if (record == nullptr || !gtk_widget_get_visible(GTK_WIDGET(record->window))) return;
  gtk_widget_set_visible(GTK_WIDGET(record->window), FALSE);
  emit(record->target(), vesk_spec::Event(vesk_spec::Event::WindowClosing{}));
}

void GtkToolkit::focus_window(const View& root) {
  if (WindowRecord* record = secondary_of(root)) gtk_window_present(record->window);
}

void GtkToolkit::fit_window(const View& root, double width, double height) {
  WindowRecord* record = secondary_of(root);
  if (record == nullptr) return;
  want_size(*record, width, height);
  gtk_window_set_resizable(record->window, FALSE);
  State& s = state();
  centre_when_sized(*record, s.first ? s.first->window : nullptr, 1.0 / 3.0);
}

std::optional<vesk_geometry::Rect> GtkToolkit::window_frame(const View& root) {
  WindowRecord* record = record_of(root);
  if (record == nullptr) return std::nullopt;
  return frame_of(record->window);
}

void GtkToolkit::set_window_title(const View& root, std::string_view title) {
  if (WindowRecord* record = record_of(root)) {
    gtk_window_set_title(record->window, std::string(title).c_str());
  }
}

void GtkToolkit::group_windows(std::span<const View> roots) {
  // No native tabs: the group and its order are kept for `window_tab_order`.
  std::vector<View> group;
  for (const View& root : roots) {
    if (record_of(root) != nullptr) group.push_back(root);
  }
  if (group.empty()) return;
  State& s = state();
  for (auto& existing : s.tab_groups) {
    std::erase_if(existing, [&](const View& view) {
      return std::find(group.begin(), group.end(), view) != group.end();
    });
  }
  std::erase_if(s.tab_groups, [](const auto& existing) { return existing.size() < 2; });
  s.tab_groups.push_back(std::move(group));
}

std::vector<View> GtkToolkit::window_tab_order(const View& root) {
  for (const auto& group : state().tab_groups) {
    if (std::find(group.begin(), group.end(), root) == group.end()) continue;
    std::vector<View> order;
    for (const View& view : group) {
      if (WindowRecord* record = secondary_of(view); record != nullptr && record->root) {
        order.push_back(view);
      }
    }
    return order;
  }
  return {};
}

std::vector<vesk_spec::Monitor> GtkToolkit::monitors() {
  std::vector<vesk_spec::Monitor> list;
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return list;
  GListModel* monitors = gdk_display_get_monitors(display);
  const guint count = g_list_model_get_n_items(monitors);
  for (guint i = 0; i < count; ++i) {
    auto* monitor = GDK_MONITOR(g_list_model_get_item(monitors, i));
    vesk_spec::Monitor entry;
    entry.id = fmt::format("{}", i + 1);
    const char* model = gdk_monitor_get_model(monitor);
    const char* connector = gdk_monitor_get_connector(monitor);
    entry.name = model != nullptr ? model : connector != nullptr ? connector : entry.id;
    GdkRectangle geometry{};
    gdk_monitor_get_geometry(monitor, &geometry);
    entry.frame = {{static_cast<double>(geometry.x), static_cast<double>(geometry.y)},
                   {static_cast<double>(geometry.width), static_cast<double>(geometry.height)}};
    entry.visible_frame = work_area_of(monitor).value_or(entry.frame);
    entry.scale = gdk_monitor_get_scale_factor(monitor);
    list.push_back(std::move(entry));
    g_object_unref(monitor);
  }
  return list;
}

// ---- Appearance ----

bool GtkToolkit::dark_mode() {
  return theme_is_dark();
}

namespace {

double lightness(const GdkRGBA& colour) {
  return 0.2126 * colour.red + 0.7152 * colour.green + 0.0722 * colour.blue;
}

// Whether the theme GTK has loaded is dark, judged from its colours: its window text lighter than
// its window background (the theme's named colours), else a window's text colour light. None
// when GTK has no style to ask.
std::optional<bool> theme_colours_dark() {
  // A fresh widget styled as a window each time: the theme may have been replaced since.
  GtkWidget* probe =
      GTK_WIDGET(g_object_ref_sink(g_object_new(GTK_TYPE_BOX, "css-name", "window", nullptr)));
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  GtkStyleContext* style = gtk_widget_get_style_context(probe);
  std::optional<bool> dark;
  for (const auto& [text, ground] : {std::pair{"window_fg_color", "window_bg_color"},
                                     std::pair{"theme_fg_color", "theme_bg_color"}}) {
    GdkRGBA fg{}, bg{};
    if (gtk_style_context_lookup_color(style, text, &fg) &&
        gtk_style_context_lookup_color(style, ground, &bg)) {
      dark = lightness(fg) > lightness(bg);
      break;
    }
  }
  if (!dark) {
    GdkRGBA fg{};
    gtk_style_context_get_color(style, &fg);
    if (fg.alpha > 0) dark = lightness(fg) > 0.5;
  }
  G_GNUC_END_IGNORE_DEPRECATIONS
  g_object_unref(probe);
  return dark;
}

// Whether the theme's or variant's name says dark: the dark preference, a theme named "…-dark"
// or "…:dark", or the variant GTK_THEME names.
bool names_say_dark(bool prefer_dark, const std::string& name) {
  const auto ends_dark = [](std::string_view text) {
    return text.ends_with(":dark") || text.ends_with("-dark");
  };
  const char* forced = std::getenv("GTK_THEME");
  if (forced != nullptr && forced[0] != '\0') return ends_dark(forced);
  return prefer_dark || ends_dark(name);
}

}  // namespace

bool theme_is_dark() {
  GtkSettings* settings = gtk_settings_get_default();
  if (settings == nullptr) return false;
  gboolean prefer_dark = FALSE;
  gchar* theme = nullptr;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name",
               &theme, nullptr);
  const std::string name = theme != nullptr ? theme : "";
  g_free(theme);
  // Asked often (every ink of two variants): judged again only when what selects the theme
  // changed (GTK_THEME is read once, as GTK reads it).
  struct Judged {
    bool prefer_dark = false;
    std::string name;
    bool dark = false;
  };
  static std::optional<Judged> last;
  if (last && last->prefer_dark == (prefer_dark != FALSE) && last->name == name) return last->dark;
  const bool dark = theme_colours_dark().value_or(names_say_dark(prefer_dark != FALSE, name));
  last = Judged{prefer_dark != FALSE, name, dark};
  return dark;
}

namespace {

// The colours of the sixteen roles when the theme names none: 8-bit sRGB and opacity, light then
// dark.
struct RoleColours {
  std::uint8_t light[3];
  double light_alpha;
  std::uint8_t dark[3];
  double dark_alpha;
};
constexpr RoleColours kRoleColours[vesk_spec::ink::kSystemColorCount] = {
    {{10, 102, 255}, 1, {63, 131, 255}, 1},       {{29, 29, 31}, 1, {245, 245, 247}, 1},
    {{110, 110, 115}, 1, {152, 152, 157}, 1},     {{255, 255, 255}, 1, {30, 30, 32}, 1},
    {{243, 242, 247}, 1, {44, 44, 46}, 1},        {{60, 60, 67}, 0.3, {235, 235, 245}, 0.3},
    {{60, 60, 67}, 0.3, {235, 235, 245}, 0.3},    {{0, 102, 204}, 1, {77, 163, 255}, 1},
    {{60, 60, 67}, 0.29, {84, 84, 88}, 0.6},      {{120, 120, 128}, 0.2, {120, 120, 128}, 0.36},
    {{242, 242, 247}, 1, {22, 22, 24}, 1},        {{255, 255, 255}, 1, {58, 58, 60}, 1},
    {{10, 102, 255}, 0.25, {63, 131, 255}, 0.35}, {{255, 59, 48}, 1, {255, 69, 58}, 1},
    {{52, 199, 89}, 1, {48, 209, 88}, 1},         {{255, 149, 0}, 1, {255, 159, 10}, 1},
};

// The theme's named colour of a role, when the role has one.
const char* theme_colour_name(vesk_spec::ink::SystemColor role) {
  using R = vesk_spec::ink::SystemColor;
  switch (role) {
    case R::Accent:
      return "accent_color";
    case R::Label:
      return "window_fg_color";
    case R::Background:
      return "window_bg_color";
    case R::ControlBackground:
      return "view_bg_color";
    case R::Link:
      return "accent_color";
    case R::GroupedBackground:
      return "window_bg_color";
    case R::UnderPageBackground:
      return "view_bg_color";
    case R::Red:
      return "error_color";
    case R::Green:
      return "success_color";
    case R::Orange:
      return "warning_color";
    default:
      return nullptr;
  }
}

}  // namespace

vesk_geometry::Color fallback_colour(vesk_spec::ink::SystemColor role, bool dark) {
  const auto index = static_cast<std::size_t>(role);
  if (index >= vesk_spec::ink::kSystemColorCount) return {};
  const RoleColours& entry = kRoleColours[index];
  const std::uint8_t* rgb = dark ? entry.dark : entry.light;
  return {rgb[0] / 255.0, rgb[1] / 255.0, rgb[2] / 255.0,
          dark ? entry.dark_alpha : entry.light_alpha};
}

vesk_geometry::Color GtkToolkit::system_color(vesk_spec::ink::SystemColor role) {
  return role_colour(role);
}

vesk_geometry::Color role_colour(vesk_spec::ink::SystemColor role) {
  vesk_geometry::Color colour = fallback_colour(role, theme_is_dark());
  const char* name = theme_colour_name(role);
  State& s = state();
  GtkWidget* widget = s.first ? GTK_WIDGET(s.first->window) : nullptr;
  if (name != nullptr && widget != nullptr) {
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    GdkRGBA found{};
    if (gtk_style_context_lookup_color(gtk_widget_get_style_context(widget), name, &found)) {
      colour = {found.red, found.green, found.blue, found.alpha};
    }
    G_GNUC_END_IGNORE_DEPRECATIONS
  }
  return colour;
}

void GtkToolkit::set_appearance(vesk_spec::Appearance appearance) {
  switch (appearance) {
    case vesk_spec::Appearance::Light:
      force_variant(false);
      break;
    case vesk_spec::Appearance::Dark:
      force_variant(true);
      break;
    case vesk_spec::Appearance::System:
      force_variant(std::nullopt);
      break;
  }
}

bool GtkToolkit::reduce_motion() {
  GtkSettings* settings = gtk_settings_get_default();
  if (settings == nullptr) return false;
  gboolean animations = TRUE;
  g_object_get(settings, "gtk-enable-animations", &animations, nullptr);
  return !animations;
}

}  // namespace vesk_toolkit_gtk
