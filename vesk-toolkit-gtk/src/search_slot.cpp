// The search slot of a toolbar: the search field while the header bar gives it the field's least
// width, else a search button (the slot's least width) whose popover shows the same field, so
// that what is typed, the text set from outside and Return all reach one field whichever way it
// shows. The field goes back into the slot when the popover closes.
#include "search_slot_internal.hpp"

#include <algorithm>

#include "backend.hpp"
#include "vesk_process/ffi_guard.hpp"

namespace vesk_toolkit_gtk::toolbar {

struct SearchSlotState {
  GtkWidget* entry = nullptr;  // a reference of the slot's own; in the slot or the popover
  GtkWidget* button = nullptr;
  GtkWidget* popover = nullptr;
  bool collapsed = false;
};

}  // namespace vesk_toolkit_gtk::toolbar

extern "C" {

typedef struct _VeskSearchSlot {
  GtkWidget parent_instance;
  vesk_toolkit_gtk::toolbar::SearchSlotState* state;
} VeskSearchSlot;

typedef struct _VeskSearchSlotClass {
  GtkWidgetClass parent_class;
} VeskSearchSlotClass;

G_DEFINE_TYPE(VeskSearchSlot, vesk_search_slot, GTK_TYPE_WIDGET)

}  // extern "C"

namespace vesk_toolkit_gtk::toolbar {

namespace {

// The width the popover's field is given: about twenty characters of the header's font.
constexpr int kPopoverFieldWidth = 220;

SearchSlotState* slot_state(GtkWidget* widget) {
  if (widget == nullptr || !G_TYPE_CHECK_INSTANCE_TYPE(widget, vesk_search_slot_get_type())) {
    return nullptr;
  }
  return reinterpret_cast<VeskSearchSlot*>(widget)->state;
}

bool entry_inline(GtkWidget* slot, const SearchSlotState& s) {
  return gtk_widget_get_parent(s.entry) == slot;
}

// The popover holds its child inside a box of its own.
bool in_popover(const SearchSlotState& s) {
  return gtk_popover_get_child(GTK_POPOVER(s.popover)) == s.entry;
}

int least_width(GtkWidget* widget) {
  int minimum = 0, natural = 0;
  gtk_widget_measure(widget, GTK_ORIENTATION_HORIZONTAL, -1, &minimum, &natural, nullptr, nullptr);
  return minimum;
}

void slot_measure(GtkWidget* slot, GtkOrientation orientation, int* minimum, int* natural) {
  const SearchSlotState* s = slot_state(slot);
  if (s == nullptr) return;
  int button_min = 0, button_nat = 0, entry_min = 0, entry_nat = 0;
  gtk_widget_measure(s->button, orientation, -1, &button_min, &button_nat, nullptr, nullptr);
  gtk_widget_measure(s->entry, orientation, -1, &entry_min, &entry_nat, nullptr, nullptr);
  if (orientation == GTK_ORIENTATION_HORIZONTAL) {
    // Never more than the button is needed; the field is what the slot would like.
    *minimum = button_min;
    *natural = std::max(entry_nat, button_nat);
  } else {
    *minimum = std::max(button_min, entry_min);
    *natural = std::max(button_nat, entry_nat);
  }
}

void slot_allocate(GtkWidget* slot, int width, int height, int baseline) {
  SearchSlotState* s = slot_state(slot);
  if (s == nullptr) return;
  const bool inline_field = entry_inline(slot, *s);
  const bool fits = inline_field && width >= least_width(s->entry);
  s->collapsed = !fits;
  if (inline_field) gtk_widget_set_child_visible(s->entry, fits);
  gtk_widget_set_child_visible(s->button, !fits);
  if (fits) {
    gtk_widget_allocate(s->entry, width, height, baseline, nullptr);
    return;
  }
  int minimum = 0, natural_width = 0, natural_height = 0;
  gtk_widget_measure(s->button, GTK_ORIENTATION_HORIZONTAL, -1, &minimum, &natural_width, nullptr,
                     nullptr);
  const int button_width = std::clamp(natural_width, minimum, std::max(width, minimum));
  gtk_widget_measure(s->button, GTK_ORIENTATION_VERTICAL, button_width, &minimum, &natural_height,
                     nullptr, nullptr);
  const int button_height = std::clamp(natural_height, minimum, std::max(height, minimum));
  const graphene_point_t at = GRAPHENE_POINT_INIT(0.0f, std::max(height - button_height, 0) / 2.0f);
  gtk_widget_allocate(s->button, button_width, button_height, -1,
                      gsk_transform_translate(nullptr, &at));
}

void install_search_slot_css() {
  static bool installed = false;
  if (installed || gdk_display_get_default() == nullptr) return;
  installed = true;
  add_display_css(
      "vesk-search-slot > menubutton.vesk-search-on > button { "
      "background-color: @theme_selected_bg_color; background-image: none; "
      "color: @theme_selected_fg_color; }\n");
}

// The button shows a search that filters while its field is out of sight: lit in the selection
// colour, the text searched for as its tooltip. A search left on with a click elsewhere (which
// closes the popover) is thus never on unseen; Escape clears it.
void show_search_state(SearchSlotState& s) {
  const char* text = gtk_editable_get_text(GTK_EDITABLE(s.entry));
  const bool on = text != nullptr && *text != '\0';
  if (on) {
    gtk_widget_add_css_class(s.button, "vesk-search-on");
  } else {
    gtk_widget_remove_css_class(s.button, "vesk-search-on");
  }
  gtk_widget_set_tooltip_text(s.button, on ? text : nullptr);
  if (on) {
    gtk_accessible_update_property(GTK_ACCESSIBLE(s.button), GTK_ACCESSIBLE_PROPERTY_DESCRIPTION,
                                   text, -1);
  } else {
    gtk_accessible_reset_property(GTK_ACCESSIBLE(s.button), GTK_ACCESSIBLE_PROPERTY_DESCRIPTION);
  }
}

void on_search_text_changed(GtkEditable*, gpointer pointer) {
  vesk_process::ffi_guard::contain([&] {
    if (SearchSlotState* s = slot_state(static_cast<GtkWidget*>(pointer))) show_search_state(*s);
  });
}

// The popover is about to open: the field moves into it, at a width to type in.
void on_search_popup(GtkMenuButton*, gpointer pointer) {
  vesk_process::ffi_guard::contain([&] {
    GtkWidget* slot = static_cast<GtkWidget*>(pointer);
    SearchSlotState* s = slot_state(slot);
    if (s == nullptr || !entry_inline(slot, *s)) return;
    gtk_widget_unparent(s->entry);
    gtk_widget_set_child_visible(s->entry, TRUE);
    gtk_widget_set_size_request(s->entry, kPopoverFieldWidth, -1);
    gtk_popover_set_child(GTK_POPOVER(s->popover), s->entry);
  });
}

void on_search_popover_map(GtkWidget*, gpointer pointer) {
  vesk_process::ffi_guard::contain([&] {
    if (SearchSlotState* s = slot_state(static_cast<GtkWidget*>(pointer))) {
      gtk_widget_grab_focus(s->entry);
    }
  });
}

// The popover closed: the field goes back into the slot.
void on_search_popover_closed(GtkPopover* popover, gpointer pointer) {
  vesk_process::ffi_guard::contain([&] {
    GtkWidget* slot = static_cast<GtkWidget*>(pointer);
    SearchSlotState* s = slot_state(slot);
    if (s == nullptr || !in_popover(*s)) return;
    GtkRoot* root = gtk_widget_get_root(slot);
    GtkWidget* focus = root != nullptr ? gtk_root_get_focus(root) : nullptr;
    const bool typing =
        focus != nullptr && (focus == s->entry || gtk_widget_is_ancestor(focus, s->entry));
    gtk_popover_set_child(popover, nullptr);
    gtk_widget_set_size_request(s->entry, -1, -1);
    gtk_widget_insert_before(s->entry, slot, s->button);
    // Hidden until the slot is laid out again with room for it; the keys go back to the button
    // that opened it.
    gtk_widget_set_child_visible(s->entry, FALSE);
    if (typing) gtk_widget_grab_focus(s->button);
    gtk_widget_queue_resize(slot);
  });
}

// Escape in the field clears it, as a search field does (the cleared text reports like any edit,
// so no filter stays on unseen); in the popover it also closes the popover, as it would without
// the field.
void on_stop_search(GtkSearchEntry* entry, gpointer pointer) {
  vesk_process::ffi_guard::contain([&] {
    if (*gtk_editable_get_text(GTK_EDITABLE(entry)) != '\0') {
      gtk_editable_set_text(GTK_EDITABLE(entry), "");
    }
    SearchSlotState* s = slot_state(static_cast<GtkWidget*>(pointer));
    if (s != nullptr && in_popover(*s)) {
      gtk_popover_popdown(GTK_POPOVER(s->popover));
    }
  });
}

}  // namespace

}  // namespace vesk_toolkit_gtk::toolbar

extern "C" {

static void vesk_search_slot_dispose(GObject* object) {
  GtkWidget* slot = GTK_WIDGET(object);
  auto* s = reinterpret_cast<VeskSearchSlot*>(object)->state;
  if (s != nullptr && s->entry != nullptr) {
    gtk_menu_button_set_create_popup_func(GTK_MENU_BUTTON(s->button), nullptr, nullptr, nullptr);
    g_signal_handlers_disconnect_by_data(s->popover, slot);
    g_signal_handlers_disconnect_by_data(s->entry, slot);
    if (vesk_toolkit_gtk::toolbar::in_popover(*s)) {
      gtk_popover_set_child(GTK_POPOVER(s->popover), nullptr);
    }
  }
  while (GtkWidget* child = gtk_widget_get_first_child(slot)) gtk_widget_unparent(child);
  if (s != nullptr) g_clear_object(&s->entry);
  G_OBJECT_CLASS(vesk_search_slot_parent_class)->dispose(object);
}

static void vesk_search_slot_finalize(GObject* object) {
  delete reinterpret_cast<VeskSearchSlot*>(object)->state;
  G_OBJECT_CLASS(vesk_search_slot_parent_class)->finalize(object);
}

static void vesk_search_slot_init(VeskSearchSlot* slot) {
  slot->state = new vesk_toolkit_gtk::toolbar::SearchSlotState();
}

static void vesk_search_slot_class_init(VeskSearchSlotClass* klass) {
  G_OBJECT_CLASS(klass)->dispose = vesk_search_slot_dispose;
  G_OBJECT_CLASS(klass)->finalize = vesk_search_slot_finalize;
  GtkWidgetClass* widget_class = GTK_WIDGET_CLASS(klass);
  widget_class->measure = [](GtkWidget* widget, GtkOrientation orientation, int, int* minimum,
                             int* natural, int* minimum_baseline, int* natural_baseline) {
    *minimum = *natural = 0;
    *minimum_baseline = *natural_baseline = -1;
    vesk_process::ffi_guard::contain(
        [&] { vesk_toolkit_gtk::toolbar::slot_measure(widget, orientation, minimum, natural); });
  };
  widget_class->size_allocate = [](GtkWidget* widget, int width, int height, int baseline) {
    vesk_process::ffi_guard::contain(
        [&] { vesk_toolkit_gtk::toolbar::slot_allocate(widget, width, height, baseline); });
  };
  gtk_widget_class_set_css_name(widget_class, "vesk-search-slot");
}

}  // extern "C"

namespace vesk_toolkit_gtk::toolbar {

GtkWidget* search_slot_new(GtkWidget* entry, const char* description) {
  GtkWidget* slot = GTK_WIDGET(g_object_new(vesk_search_slot_get_type(), nullptr));
  SearchSlotState& s = *slot_state(slot);
  s.entry = GTK_WIDGET(g_object_ref_sink(entry));
  s.button = gtk_menu_button_new();
  gtk_menu_button_set_icon_name(GTK_MENU_BUTTON(s.button), "system-search-symbolic");
  search_slot_describe(slot, description);
  s.popover = gtk_popover_new();
  gtk_menu_button_set_popover(GTK_MENU_BUTTON(s.button), s.popover);
  gtk_menu_button_set_create_popup_func(GTK_MENU_BUTTON(s.button), on_search_popup, slot, nullptr);
  g_signal_connect(s.popover, "map", G_CALLBACK(on_search_popover_map), slot);
  g_signal_connect(s.popover, "closed", G_CALLBACK(on_search_popover_closed), slot);
  g_signal_connect(s.entry, "stop-search", G_CALLBACK(on_stop_search), slot);
  g_signal_connect(s.entry, "changed", G_CALLBACK(on_search_text_changed), slot);
  install_search_slot_css();
  show_search_state(s);
  gtk_widget_set_parent(s.entry, slot);
  gtk_widget_set_parent(s.button, slot);
  return slot;
}

void search_slot_describe(GtkWidget* slot, const char* description) {
  const SearchSlotState* s = slot_state(slot);
  if (s == nullptr || description == nullptr || *description == '\0') return;
  gtk_accessible_update_property(GTK_ACCESSIBLE(s->button), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                 description, -1);
}

bool is_search_slot(GtkWidget* widget) {
  return slot_state(widget) != nullptr;
}

GtkWidget* search_entry_of(GtkWidget* widget) {
  if (const SearchSlotState* s = slot_state(widget)) return s->entry;
  return widget != nullptr && GTK_IS_SEARCH_ENTRY(widget) ? widget : nullptr;
}

bool search_slot_collapsed(GtkWidget* slot) {
  const SearchSlotState* s = slot_state(slot);
  return s != nullptr && s->collapsed;
}

GtkWidget* search_slot_button(GtkWidget* slot) {
  const SearchSlotState* s = slot_state(slot);
  return s != nullptr ? s->button : nullptr;
}

void search_slot_focus(GtkWidget* slot) {
  SearchSlotState* s = slot_state(slot);
  if (s == nullptr) return;
  if (s->collapsed && gtk_widget_get_mapped(s->button)) {
    // The popover takes the field and focuses it once it shows.
    gtk_menu_button_popup(GTK_MENU_BUTTON(s->button));
    return;
  }
  gtk_widget_grab_focus(s->entry);
  gtk_editable_select_region(GTK_EDITABLE(s->entry), 0, -1);
}

}  // namespace vesk_toolkit_gtk::toolbar
