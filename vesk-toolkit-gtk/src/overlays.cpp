// Transient overlays: popovers hosting a node's view below an anchor, toasts in the window's
// overlay, announcements through a hidden alert label, and the share menu (copying the link or
// running one of the application's actions, each row with its symbol).
#include <algorithm>
#include <unordered_map>
#include <vector>

#include "backend.hpp"
#include "catalog.hpp"
#include "menus_internal.hpp"
#include "overlays_internal.hpp"
#include "vesk_process/ffi_guard.hpp"
#include "vesk_spec/event.hpp"
#include "vesk_spec/share.hpp"
#include "vesk_toolkit_gtk/gtk_toolkit.hpp"

namespace vesk_toolkit_gtk {

namespace {

// Attaches popups to existing widgets and keeps the references needed to take them down again.
// Popovers and the share menu live in one process-wide state, while toasts and the announcement
// label are stored as data on the window's overlay widget. Opening a popover or the share menu
// first drops the one it replaces, and drop_overlays_in drops those belonging to a window. A toast
// is removed either by a newer toast in the same overlay or by its own timer, and its text is also
// passed to the announcer.
struct PopoverRecord {
  GtkWidget* popover = nullptr;  // owned reference
  vesk_spec::NodeId node;
  bool reports = true;  // a close by the user reports the dismissal
};

// Signal handlers hold raw pointers to the records, so each record sits behind a unique_ptr: its
// address stays the same when the map rehashes.
struct OverlayState {
  // Keyed by the content's widget.
  std::unordered_map<GtkWidget*, std::unique_ptr<PopoverRecord>> popovers;
  GtkWidget* share = nullptr;  // the share menu shown last (owned reference)
  // Both this group and the menu model are owned references that drop_share releases together with
  // the popover.
  GSimpleActionGroup* share_actions = nullptr;
  GMenu* share_menu = nullptr;
};

OverlayState& overlays() {
  static OverlayState the_state;
  return the_state;
}

// The record stays in the map after the user closes the popover. It is released by close_popover,
// by opening the same content again, or by drop_overlays_in.
void on_popover_closed(GtkPopover*, gpointer data) {
  vesk_process::ffi_guard::contain([&] {
    auto* record = static_cast<PopoverRecord*>(data);
    if (!record->reports) return;
    emit(record->node, vesk_spec::Event(vesk_spec::Event::PopoverDismissed{}));
  });
}

void drop_popover(GtkWidget* content) {
  OverlayState& o = overlays();
  const auto it = o.popovers.find(content);
  if (it == o.popovers.end()) return;
  // The record leaves the map before any GTK call, so code that runs during the teardown no longer
  // finds this popover through popover_of.
  std::unique_ptr<PopoverRecord> record = std::move(it->second);
  o.popovers.erase(it);
  // Cleared first: a close asked for by the framework reports nothing.
  record->reports = false;
  GtkPopover* popover = GTK_POPOVER(record->popover);
  // The record is freed when this function returns, so the handler that points to it must be gone
  // by then.
  g_signal_handlers_disconnect_by_data(popover, record.get());
  gtk_popover_popdown(popover);
  // Detaching the content ends its tie to the popover, so the same widget can be given a new
  // parent.
  gtk_popover_set_child(popover, nullptr);
  // A popover attached with gtk_widget_set_parent has to be unparented by hand. That drops the
  // anchor's reference, and the unref after it drops the record's own.
  if (gtk_widget_get_parent(record->popover) != nullptr) gtk_widget_unparent(record->popover);
  g_object_unref(record->popover);
}

// The window overlay holding a window's content, or null.
GtkOverlay* overlay_of(GtkWidget* widget) {
  if (widget == nullptr) return nullptr;
  GtkRoot* root = gtk_widget_get_root(widget);
  // A widget that is not placed in a window has no root, so it has no overlay either.
  if (root == nullptr || !GTK_IS_WINDOW(root)) return nullptr;
  GtkWidget* child = gtk_window_get_child(GTK_WINDOW(root));
  return child != nullptr && GTK_IS_OVERLAY(child) ? GTK_OVERLAY(child) : nullptr;
}

// Both keys are set on the overlay widget. The toast entry owns a reference to its toast, whereas
// the announcer entry is a plain pointer to a label that the overlay keeps alive as its child.
constexpr const char* kToastKey = "vesk-toast";
constexpr const char* kAnnouncerKey = "vesk-announcer";

// The timer may outlive the overlay, so it holds the overlay weakly. Its strong reference to the
// toast keeps that pointer valid for the comparison in expire_toast, even after the toast was
// replaced.
struct ToastTimer {
  GtkWidget* toast = nullptr;  // owned reference
  GWeakRef overlay;
};

gboolean on_toast_timer(gpointer data) {
  vesk_process::ffi_guard::contain([&] {
    auto* timer = static_cast<ToastTimer*>(data);
    // g_weak_ref_get answers a new strong reference, or null once the overlay is gone.
    // expire_toast accepts null, and the reference is given back afterwards.
    auto* overlay = static_cast<GtkOverlay*>(g_weak_ref_get(&timer->overlay));
    expire_toast(overlay, timer->toast);
    if (overlay != nullptr) g_object_unref(overlay);
  });
  return G_SOURCE_REMOVE;
}

// Runs as the timeout's destroy notification, so the timer is released when the source is removed
// and on_toast_timer must not free it itself.
void free_toast_timer(gpointer data) {
  auto* timer = static_cast<ToastTimer*>(data);
  g_object_unref(timer->toast);
  g_weak_ref_clear(&timer->overlay);
  delete timer;
}

// The link string belongs to the signal connection made in share and lives as long as that
// connection. Without a default display nothing is copied.
void on_share_copy(GSimpleAction*, GVariant*, gpointer data) {
  vesk_process::ffi_guard::contain([&] {
    const auto* link = static_cast<const std::string*>(data);
    if (GdkDisplay* display = gdk_display_get_default()) {
      gdk_clipboard_set_text(gdk_display_get_clipboard(display), link->c_str());
    }
  });
}

// Each pointer is reset after its release, so calling this with no menu shown, or twice in a row,
// does nothing.
void drop_share() {
  OverlayState& o = overlays();
  if (o.share != nullptr) {
    gtk_popover_popdown(GTK_POPOVER(o.share));
    if (gtk_widget_get_parent(o.share) != nullptr) gtk_widget_unparent(o.share);
    g_object_unref(o.share);
    o.share = nullptr;
  }
  if (o.share_actions != nullptr) g_object_unref(o.share_actions);
  o.share_actions = nullptr;
  if (o.share_menu != nullptr) g_object_unref(o.share_menu);
  o.share_menu = nullptr;
}

// The focused window of ours with its record.
WindowRecord* key_record() {
  State& s = state();
  GtkWindow* key = s.app != nullptr ? gtk_application_get_active_window(s.app) : nullptr;
  const auto is_key = [&](const WindowRecord& record) {
    // The application's active window decides when there is one. Only without it is each window
    // asked whether it is active, so an active window that has no record here gives null.
    return key != nullptr ? record.window == key : gtk_window_is_active(record.window);
  };
  if (s.first && is_key(*s.first)) return s.first.get();
  for (const auto& record : s.secondary) {
    if (is_key(*record)) return record.get();
  }
  return nullptr;
}

}  // namespace

void drop_overlays_in(GtkWindow* window) {
  OverlayState& o = overlays();
  const auto in_window = [window](GtkWidget* widget) {
    return widget != nullptr && gtk_widget_get_root(widget) == GTK_ROOT(window);
  };
  if (in_window(o.share)) drop_share();
  // drop_popover erases from the map, which would invalidate the iterator of a loop over it. The
  // matching contents are therefore gathered first and dropped in a second pass.
  std::vector<GtkWidget*> contents;
  for (const auto& [content, record] : o.popovers) {
    if (in_window(record->popover)) contents.push_back(content);
  }
  for (GtkWidget* content : contents) drop_popover(content);
}

// ---- Popovers ----

bool GtkToolkit::open_popover(const vesk_spec::View& anchor, const vesk_spec::View& content,
                              vesk_spec::NodeId node, double width, double height) {
  GtkWidget* anchor_widget = widget_from(anchor);
  GtkWidget* content_widget = widget_from(content);
  // These checks come before drop_popover, so a refused call leaves a popover already open for
  // this content untouched.
  if (anchor_widget == nullptr || content_widget == nullptr) return false;
  GtkRoot* root = gtk_widget_get_root(anchor_widget);
  if (root == nullptr || !GTK_IS_WINDOW(root)) return false;
  // One content widget has at most one popover: an earlier one is dropped without reporting a
  // dismissal.
  drop_popover(content_widget);

  auto record = std::make_unique<PopoverRecord>();
  record->node = node;
  // A new widget starts with a floating reference. Sinking it makes the record a real owner,
  // independent of the anchor that becomes the parent.
  record->popover = GTK_WIDGET(g_object_ref_sink(gtk_popover_new()));
  GtkPopover* popover = GTK_POPOVER(record->popover);
  gtk_popover_set_autohide(popover, TRUE);
  gtk_popover_set_position(popover, GTK_POS_BOTTOM);
  // GTK allows a widget one parent only, so the content must leave its present place before the
  // popover can take it.
  if (gtk_widget_get_parent(content_widget) != nullptr) gtk_widget_unparent(content_widget);
  // Fractions are cut off and negative sizes become 0: 240.8 by -5 requests 240 by 0. This is a
  // minimum size, so the content may still be given more.
  gtk_widget_set_size_request(content_widget, static_cast<int>(std::max(width, 0.0)),
                              static_cast<int>(std::max(height, 0.0)));
  gtk_popover_set_child(popover, content_widget);
  gtk_widget_set_parent(record->popover, anchor_widget);
  g_signal_connect(popover, "closed", G_CALLBACK(on_popover_closed), record.get());
  // The map takes over the record before the popover is shown. The handler keeps the raw pointer,
  // which the move does not change.
  overlays().popovers[content_widget] = std::move(record);
  gtk_popover_popup(popover);
  return true;
}

void GtkToolkit::resize_popover(const vesk_spec::View& content, double width, double height) {
  GtkWidget* content_widget = widget_from(content);
  // Content without a popover record is left alone, so its size request is not altered while it is
  // shown elsewhere.
  if (content_widget == nullptr || !overlays().popovers.contains(content_widget)) return;
  gtk_widget_set_size_request(content_widget, static_cast<int>(std::max(width, 0.0)),
                              static_cast<int>(std::max(height, 0.0)));
}

void GtkToolkit::close_popover(const vesk_spec::View& content) {
  if (GtkWidget* content_widget = widget_from(content)) drop_popover(content_widget);
}

GtkWidget* popover_of(GtkWidget* content) {
  const auto it = overlays().popovers.find(content);
  return it == overlays().popovers.end() ? nullptr : it->second->popover;
}

// ---- Toasts and announcements ----

GtkWidget* show_toast_in(GtkOverlay* overlay, std::string_view text, unsigned seconds) {
  // One toast per window: the newest replaces the one shown.
  if (auto* old = static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(overlay), kToastKey))) {
    // The parent is checked because the old toast may already have left this overlay, and only a
    // present child can be removed.
    if (gtk_widget_get_parent(old) == GTK_WIDGET(overlay)) {
      gtk_overlay_remove_overlay(overlay, old);
    }
  }
  GtkWidget* toast = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  gtk_widget_add_css_class(toast, "app-notification");
  gtk_widget_set_halign(toast, GTK_ALIGN_CENTER);
  gtk_widget_set_valign(toast, GTK_ALIGN_END);
  gtk_widget_set_margin_start(toast, 12);
  gtk_widget_set_margin_end(toast, 12);
  gtk_widget_set_margin_bottom(toast, 16);
  // Clicks reach what lies beneath.
  gtk_widget_set_can_target(toast, FALSE);
  gtk_widget_set_can_focus(toast, FALSE);
  // A string_view need not end in a null character, which gtk_label_new relies on, hence the copy.
  const std::string owned(text);
  GtkWidget* label = gtk_label_new(owned.c_str());
  gtk_label_set_wrap(GTK_LABEL(label), TRUE);
  gtk_label_set_wrap_mode(GTK_LABEL(label), PANGO_WRAP_WORD_CHAR);
  gtk_widget_set_margin_start(label, 12);
  gtk_widget_set_margin_end(label, 12);
  gtk_widget_set_margin_top(label, 8);
  gtk_widget_set_margin_bottom(label, 8);
  gtk_box_append(GTK_BOX(toast), label);
  gtk_overlay_add_overlay(overlay, toast);
  // Storing the new toast releases the reference held for the old one. The old toast's timer keeps
  // running but then finds another toast under the key: with A shown at 0 s and B at 2 s for 3 s
  // each, A's timer at about 3 s leaves B, which goes at about 5 s.
  g_object_set_data_full(G_OBJECT(overlay), kToastKey, g_object_ref(toast), g_object_unref);

  auto* timer = new ToastTimer{GTK_WIDGET(g_object_ref(toast)), {}};
  // A GWeakRef registers its own address, so it is initialised in its final heap location and the
  // timer must not be copied or moved afterwards.
  g_weak_ref_init(&timer->overlay, overlay);
  g_timeout_add_seconds_full(G_PRIORITY_DEFAULT, seconds, on_toast_timer, timer, free_toast_timer);
  return toast;
}

void expire_toast(GtkOverlay* overlay, GtkWidget* toast) {
  // The parent is read from the toast and not from the overlay argument, so this step also works
  // when the overlay is null or the toast has already been taken out.
  if (gtk_widget_get_parent(toast) != nullptr && GTK_IS_OVERLAY(gtk_widget_get_parent(toast))) {
    gtk_overlay_remove_overlay(GTK_OVERLAY(gtk_widget_get_parent(toast)), toast);
  }
  if (overlay == nullptr) return;
  // A newer toast of the window is left alone.
  if (g_object_get_data(G_OBJECT(overlay), kToastKey) == toast) {
    g_object_set_data(G_OBJECT(overlay), kToastKey, nullptr);
  }
}

// The answer is borrowed from the overlay's data, and is null before the first toast and after the
// latest one expired.
GtkWidget* current_toast(GtkOverlay* overlay) {
  return static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(overlay), kToastKey));
}

void GtkToolkit::show_toast(const vesk_spec::View& anchor, std::string_view text) {
  // When the anchor is in no window with an overlay, no toast appears but the text is still
  // announced. The announcement goes through the first window, whichever window the anchor is in.
  if (GtkOverlay* overlay = overlay_of(widget_from(anchor))) show_toast_in(overlay, text, 3);
  announce(text, false);
}

GtkWidget* announcer() {
  State& s = state();
  if (!s.first) return nullptr;
  GtkWidget* child = gtk_window_get_child(s.first->window);
  if (child == nullptr || !GTK_IS_OVERLAY(child)) return nullptr;
  if (auto* label = static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(child), kAnnouncerKey))) {
    return label;
  }
  // GTK 4.8 has no announcement call: assistive technologies read the changes of a label with the
  // alert role that nobody sees.
  GtkWidget* label = GTK_WIDGET(
      g_object_new(GTK_TYPE_LABEL, "accessible-role", GTK_ACCESSIBLE_ROLE_ALERT, nullptr));
  // Zero opacity keeps the label in the widget tree as a visible widget. Hiding it instead would
  // also hide it from assistive technologies.
  gtk_widget_set_opacity(label, 0);
  gtk_widget_set_can_target(label, FALSE);
  gtk_widget_set_halign(label, GTK_ALIGN_START);
  gtk_widget_set_valign(label, GTK_ALIGN_START);
  gtk_overlay_add_overlay(GTK_OVERLAY(child), label);
  g_object_set_data(G_OBJECT(child), kAnnouncerKey, label);
  return label;
}

// The second argument is ignored, so every announcement is made the same way. Without a first
// window whose child is an overlay, the text is dropped.
void GtkToolkit::announce(std::string_view text, bool) {
  GtkWidget* label = announcer();
  if (label == nullptr) return;
  const std::string owned(text);
  gtk_label_set_text(GTK_LABEL(label), owned.c_str());
  gtk_accessible_update_property(GTK_ACCESSIBLE(label), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                 owned.c_str(), -1);
}

// ---- Sharing ----

bool GtkToolkit::share(const vesk_spec::share::ShareSpec& spec, const vesk_spec::View& anchor) {
  if (!is_main_thread()) return false;
  // Only an absolute URI passes: a relative reference such as "page/2" has no scheme and is
  // refused. All refusals come before drop_share, so they leave the previous menu in place.
  if (!g_uri_is_valid(spec.item.c_str(), G_URI_FLAGS_NONE, nullptr)) return false;
  WindowRecord* key = key_record();
  if (key == nullptr) return false;
  GtkWidget* content = widget_from(key->content);
  if (content == nullptr) return false;
  // The fields filled in below own references, so the previous ones must be released before they
  // are overwritten.
  drop_share();
  OverlayState& o = overlays();

  // Copying the link is the menu's own action; the application's actions fire their ids as menu
  // items do.
  o.share_actions = g_simple_action_group_new();
  auto* link = new std::string(spec.item);
  GSimpleAction* copy = g_simple_action_new("copy", nullptr);
  // The connection owns the link string, and its destroy notification deletes it when the action's
  // handler goes away.
  g_signal_connect_data(
      copy, "activate", G_CALLBACK(on_share_copy), link,
      [](gpointer data, GClosure*) { delete static_cast<std::string*>(data); }, GConnectFlags{});
  g_action_map_add_action(G_ACTION_MAP(o.share_actions), G_ACTION(copy));
  // The action group holds its own reference to the action.
  g_object_unref(copy);

  using vesk_spec::MenuItem;
  std::vector<MenuItem> items;
  items.emplace_back(MenuItem::Item{.title = res::copy_link(),
                                    .icon = vesk_spec::Symbol::Copy,
                                    .enabled = true,
                                    .id = std::string(kCopyLinkItemId)});
  // The separator appears only when something follows it: two application actions give four
  // entries, none gives the copy row alone.
  if (!spec.actions.empty()) items.emplace_back(MenuItem::Separator{});
  for (const auto& entry : spec.actions) {
    MenuItem::Item item{.title = entry.title, .action = entry.action, .enabled = true};
    if (entry.symbol) item.icon = *entry.symbol;
    items.emplace_back(std::move(item));
  }
  // Rows of our own, so that each action shows its symbol beside its title.
  o.share_menu = build_menu(items, nullptr);
  o.share = GTK_WIDGET(g_object_ref_sink(new_popover_menu(G_MENU_MODEL(o.share_menu))));
  gtk_widget_insert_action_group(o.share, kShareActionGroup, G_ACTION_GROUP(o.share_actions));
  gtk_popover_set_position(GTK_POPOVER(o.share), GTK_POS_BOTTOM);
  GtkWidget* anchor_widget = widget_from(anchor);
  // An anchor outside any window could not show the menu, so the window's content serves as the
  // parent instead.
  if (anchor_widget != nullptr && gtk_widget_get_root(anchor_widget) != nullptr) {
    gtk_widget_set_parent(o.share, anchor_widget);
  } else {
    // A spot 30 points in from the top-right corner of the window's content.
    gtk_widget_set_parent(o.share, content);
    // The spot is in the content's coordinates: a width of 400 gives x = 370, and a width below 30
    // gives 0 so that it does not fall left of the content.
    const GdkRectangle spot{std::max(gtk_widget_get_width(content) - 30, 0), 30, 1, 1};
    gtk_popover_set_pointing_to(GTK_POPOVER(o.share), &spot);
  }
  gtk_popover_popup(GTK_POPOVER(o.share));
  return true;
}

// The model is borrowed and remains available after the user closes the menu, until drop_share
// runs.
GMenuModel* shown_share_menu() {
  GMenu* menu = overlays().share_menu;
  return menu == nullptr ? nullptr : G_MENU_MODEL(menu);
}

GActionGroup* shown_share_actions() {
  GSimpleActionGroup* group = overlays().share_actions;
  return group == nullptr ? nullptr : G_ACTION_GROUP(group);
}

}  // namespace vesk_toolkit_gtk
