// Inks resolved against the theme's variant, and the re-application of appearance-dependent
// colours when the variant changes.
#include "colours_internal.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "backend.hpp"
#include "vesk_process/ffi_guard.hpp"

namespace vesk_toolkit_gtk {

vesk_geometry::Color ink_colour(const vesk_spec::ink::Ink& ink) {
  if (const auto* fixed = std::get_if<vesk_spec::ink::Fixed>(&ink)) return fixed->color;
  if (const auto* pair = std::get_if<vesk_spec::ink::LightDark>(&ink)) {
    return theme_is_dark() ? pair->dark : pair->light;
  }
  const auto& system = std::get<vesk_spec::ink::System>(ink);
  vesk_geometry::Color colour = role_colour(system.color);
  if (system.alpha) colour.a = std::clamp(*system.alpha, 0.0, 1.0);
  return colour;
}

GdkRGBA to_rgba(const vesk_geometry::Color& colour) {
  auto unit = [](double v) {
    return static_cast<float>(std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.0);
  };
  return GdkRGBA{unit(colour.r), unit(colour.g), unit(colour.b), unit(colour.a)};
}

namespace {

struct Follower {
  GWeakRef widget;
  void (*reapply)(GtkWidget*) = nullptr;
};

// Heap entries so that the weak references never move.
std::vector<std::unique_ptr<Follower>>& followers() {
  static std::vector<std::unique_ptr<Follower>> list;
  return list;
}

void drop_dead() {
  auto& list = followers();
  std::erase_if(list, [](const std::unique_ptr<Follower>& entry) {
    GObject* object = static_cast<GObject*>(g_weak_ref_get(&entry->widget));
    if (object == nullptr) {
      g_weak_ref_clear(&entry->widget);
      return true;
    }
    g_object_unref(object);
    return false;
  });
}

// Containers draw their inks from the framework's palette, which the runtime refreshes on its own
// turn after the change: they are drawn again once that ran.
void redraw_boxes(GtkWidget* widget) {
  if (is_vesk_box(widget)) gtk_widget_queue_draw(widget);
  for (GtkWidget* child = gtk_widget_get_first_child(widget); child != nullptr;
       child = gtk_widget_get_next_sibling(child)) {
    redraw_boxes(child);
  }
}

void on_variant_changed(GObject*, void* /* property */, gpointer) {
  vesk_process::ffi_guard::contain([] {
    reapply_appearance();
    // Once more on a later turn: named colours of a theme loaded meanwhile, and the palette.
    post_job([] {
      reapply_appearance();
      GListModel* toplevels = gtk_window_get_toplevels();
      const guint count = g_list_model_get_n_items(toplevels);
      for (guint i = 0; i < count; ++i) {
        auto* window = static_cast<GtkWidget*>(g_list_model_get_item(toplevels, i));
        redraw_boxes(window);
        g_object_unref(window);
      }
    });
  });
}

void watch_settings() {
  static bool watching = false;
  if (watching) return;
  GtkSettings* settings = gtk_settings_get_default();
  if (settings == nullptr) return;
  watching = true;
  g_signal_connect(settings, "notify::gtk-application-prefer-dark-theme",
                   G_CALLBACK(on_variant_changed), nullptr);
  g_signal_connect(settings, "notify::gtk-theme-name", G_CALLBACK(on_variant_changed), nullptr);
}

}  // namespace

void follow_appearance(GtkWidget* widget, void (*reapply)(GtkWidget*)) {
  watch_settings();
  drop_dead();
  for (auto& entry : followers()) {
    GObject* object = static_cast<GObject*>(g_weak_ref_get(&entry->widget));
    const bool same = object == G_OBJECT(widget);
    if (object != nullptr) g_object_unref(object);
    if (same) {
      entry->reapply = reapply;
      return;
    }
  }
  auto entry = std::make_unique<Follower>();
  g_weak_ref_init(&entry->widget, widget);
  entry->reapply = reapply;
  followers().push_back(std::move(entry));
}

void reapply_appearance() {
  drop_dead();
  // Strong references first: a re-application may register or free views.
  std::vector<std::pair<GtkWidget*, void (*)(GtkWidget*)>> live;
  for (auto& entry : followers()) {
    if (auto* object = static_cast<GtkWidget*>(g_weak_ref_get(&entry->widget))) {
      live.emplace_back(object, entry->reapply);
    }
  }
  for (auto& [widget, reapply] : live) {
    vesk_process::ffi_guard::contain([&] { reapply(widget); });
    g_object_unref(widget);
  }
}

std::size_t appearance_followers() {
  drop_dead();
  return followers().size();
}

}  // namespace vesk_toolkit_gtk
