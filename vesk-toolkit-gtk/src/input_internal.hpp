// Input of the GTK back end: the per-window input monitor (a capture-phase legacy controller
// that sees every button, motion, key, proximity and scroll event of the window first), presses
// of the primary button, hit areas with slop and the container's transparency, hover, gesture
// controllers with held taps, scroll-wheel pans, keyboard routes and key claims, focus, disabled
// subtrees, context menus and drag and drop. Main thread only; the library's sources and its
// tests include this header.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "vesk_geometry/geometry.hpp"
#include "vesk_spec/key.hpp"
#include "vesk_spec/menu.hpp"
#include "vesk_spec/node_id.hpp"
#include "vesk_spec/pointer.hpp"
#include "vesk_spec/toolkit.hpp"
#include "vesk_spec/transfer.hpp"

namespace vesk_toolkit_gtk::input {

// ---- The input monitor ----

// Puts the input monitor on the window (once per window).
void install_monitor(GtkWindow* window);
// The monitor's step for one event; true consumes it. `native` is the native the event is for.
bool observe(GtkNative* native, GdkEvent* event);

// The pointer kind an event implies, or none when the event changes nothing (a pen leaving
// proximity, a proximity event of a mouse, a key).
std::optional<vesk_spec::PointerKind> kind_for(GdkEventType type, GdkInputSource source,
                                               std::optional<GdkDeviceToolType> tool);
// Takes the kind as the current one; emits the change to the all-ones node when it differs.
void observe_kind(vesk_spec::PointerKind kind);
vesk_spec::PointerKind pointer_kind();

// Modifier bits of a GDK state: Shift 1, Ctrl 2 (primary), Alt 4, Super 8 (control).
vesk_spec::Modifiers modifier_bits(GdkModifierType state);
// The modifiers held now, without the control bit.
vesk_spec::Modifiers held_modifiers();

// ---- Presses ----

// A point (x, y) of `from` in `to`'s coordinates; none when the two share no root.
std::optional<vesk_geometry::Point> translate(GtkWidget* from, GtkWidget* to,
                                              vesk_geometry::Point point);

// The press steps, with the point in `native`'s widget coordinates.
void press_down(GtkWidget* native, vesk_geometry::Point point);
void press_moved(GtkWidget* native, vesk_geometry::Point point);
void press_up(GtkWidget* native, vesk_geometry::Point point);
// Releases the presses the filter picks (all without a filter), reporting each at its point.
void release_all(const std::function<bool(GtkWidget* view)>& filter = {});
// The active presses' views, in order.
std::vector<GtkWidget*> active_presses();
// One run of the poll that ends presses whose button went up unseen or whose view is gone.
void press_poll();

// ---- Tooltips ----

// Gives the widget the tooltip (none for null or empty) as gtk_widget_set_tooltip_text does. GTK
// then asks the display where the pointer is for every visible widget, shown or not (several
// round trips to an X server each); here a tooltip that does not change is not set again, and a
// widget that is not on screen, whose tooltip cannot be showing, is not asked about.
void set_tooltip_text(GtkWidget* widget, const char* text);

// ---- Hit testing, slop and hover ----

bool takes_pointer(GtkWidget* widget);
void set_hit_slop(GtkWidget* widget, const vesk_geometry::Insets& slop);
// The widget's bounds grown by its slop (leading and trailing by its direction), in its own
// coordinates; width and height never below 0.
vesk_geometry::Rect hit_area(GtkWidget* widget);
// The container box's `contains`: inside its hit area (half-open), taking the pointer, not
// disabled.
bool box_contains(GtkWidget* box, double x, double y);
// Reports hover for a point of the widget (phases 0 began, 1 changed, 2 ended); false when the
// widget is not registered for hover.
bool report_hover(GtkWidget* widget, vesk_geometry::Point point, vesk_spec::GesturePhase phase);

// ---- Gestures ----

void enable_gesture(GtkWidget* widget, vesk_spec::NodeId node, vesk_spec::GestureKind kind);
// The click controller's release: `n_press` counted clicks at (x, y) of the widget.
void clicked(GtkWidget* widget, int n_press, vesk_geometry::Point point);
void long_pressed(GtkWidget* widget, vesk_geometry::Point point);
void long_press_ended(GtkWidget* widget);
// The hold of a single tap beside a double tap: gtk-double-click-time, at most 5 s.
unsigned tap_delay_ms();
// A horizontal scroll over a view registered for pans: true when it was reported (consumed).
bool scroll_pan(GtkWidget* native, vesk_geometry::Point point, double dx, double dy,
                vesk_spec::GesturePhase phase);

// ---- Keys ----

// One key press as the routes see it.
struct KeyPress {
  unsigned keyval = 0;
  unsigned keycode = 0;
  GdkModifierType state = static_cast<GdkModifierType>(0);
  bool repeat = false;
};

// The named keys of the full route ("Enter", "ArrowDown", "F5" …), or none.
std::optional<std::string> key_name(unsigned keyval);
// The short route of focusable views: arrows and digits. True when handled.
bool short_route_key_down(GtkWidget* responder, vesk_spec::NodeId node, const KeyPress& press);
// The full route of text-taking views: named keys, Super combinations as their characters,
// everything else to `interpret` (the text input of the view). True when handled.
bool full_route_key_down(GtkWidget* responder, vesk_spec::NodeId node, const KeyPress& press,
                         bool composing, const std::function<void()>& interpret);
// The monitor's steps: a fresh press drops the key's claims; a release is delivered to its
// claim's node when the focus is unchanged (true: consumed).
void fresh_press(unsigned keycode);
bool key_released(GtkWidget* focus, unsigned keycode, GdkModifierType state);
// Drops the node's claims (the node lost focus).
void forget_keys(vesk_spec::NodeId node);
// A command a text field forwards ("ArrowUp", "ArrowDown", "Escape"): a first press of a marked
// node is reported and claimed, a repeat only while its claim lives. False leaves it to GTK.
bool text_command(GtkWidget* responder, vesk_spec::NodeId node, std::string_view name,
                  unsigned keycode);

void set_focusable(GtkWidget* widget, vesk_spec::NodeId node, bool focusable);
void focus(GtkWidget* widget, bool focused);

// ---- Disabled subtrees ----

void set_subtree_enabled(GtkWidget* root, bool enabled);
bool subtree_disabled(GtkWidget* widget);
void forget_disabled_root(GtkWidget* root);

// ---- Context menus ----

void set_context_menu(GtkWidget* widget, std::span<const vesk_spec::MenuItem> items);
void set_context_menu_fn(GtkWidget* widget, vesk_spec::MenuProvider provider);
// The menu a secondary click at `point` of `hit` shows: the nearest builder's list (possibly
// empty: no menu), else the nearest fixed menu. `anchor` receives the widget whose menu it is
// and `at` the point in its coordinates.
std::optional<std::vector<vesk_spec::MenuItem>> context_menu_at(GtkWidget* hit,
                                                                vesk_geometry::Point point,
                                                                GtkWidget** anchor,
                                                                vesk_geometry::Point* at);
// The popover shown last (null when none is shown).
GtkWidget* shown_context_menu();
// The items the widget's own menu builder answers for a point in it; none without a builder.
std::optional<std::vector<vesk_spec::MenuItem>> builder_items(GtkWidget* widget,
                                                              vesk_geometry::Point point);
// Shows a menu in a popover on `anchor` pointing at `at`; `actions` (may be null) serve the
// items' actions under `prefix`.
void show_menu_model(GtkWidget* anchor, vesk_geometry::Point at, GMenuModel* model,
                     const char* prefix, GActionGroup* actions);

// ---- Drag and drop ----

inline constexpr double kDragThreshold = 4;
inline constexpr std::size_t kMaxForeignBytes = 67'108'864;

void set_drag_source(GtkWidget* widget, vesk_spec::DragSource source);
void set_drop_target(GtkWidget* widget, const vesk_spec::transfer::Target& target);
bool involved(GtkWidget* widget);
// The formats a drop target registers: its accepted MIME types, then the offer type.
std::vector<std::string> drop_formats(const vesk_spec::transfer::Target& target);
// The content a drag of the offer carries: the encoded offer, then the first item's
// representations by MIME type. Null when the offer cannot be encoded.
GdkContentProvider* drag_content(const vesk_spec::transfer::Offer& offer);
// Items of a foreign drop read as `mime`: for "text/uri-list" one item per file URL ("file://…"
// followed by CR LF; other URLs are left out), else one item of the bytes. None when more than
// the item limit would be made.
std::optional<std::vector<vesk_spec::transfer::Item>> foreign_items(
    const std::string& mime, std::vector<std::uint8_t> bytes);
// Reads the stream to its end on the main loop and hands over the bytes; none as soon as more
// than `budget` bytes arrive or reading fails (the stream is not read further).
void read_limited(GInputStream* stream, std::size_t budget,
                  std::function<void(std::optional<std::vector<std::uint8_t>>)> done);

// ---- Lifetime ----

// Drops everything input keeps for the widget (its view is released).
void forget(GtkWidget* widget);

}  // namespace vesk_toolkit_gtk::input
