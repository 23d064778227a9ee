// Pickers on a GtkMenuButton with a GtkPopoverMenu, linked GtkToggleButtons or grouped
// GtkCheckButtons.
#include "pickers_internal.hpp"

#include <algorithm>
#include <memory>

#include "backend.hpp"
#include "vesk_process/ffi_guard.hpp"

namespace vesk_toolkit_gtk {

namespace props = vesk_spec::props;
using props::PickerStyle;
using vesk_spec::NodeId;

namespace {

// A picker is one widget with a `PickerState` attached as object data, which is freed with the
// widget. The menu style keeps titles and selection in that state and mirrors them into the button
// and a radio action, while the two button styles keep both in the buttons themselves. User
// choices arrive through the action or the "toggled" signal and are emitted to the node. Changes
// made by the back end run under `Quiet`, so they are not reported back as choices.
struct ObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};

// `options`, `selected`, `choose` and `menu` are used by the menu style alone. For the other
// styles they stay empty, and the buttons have to be asked instead.
struct PickerState {
  NodeId node;
  PickerStyle style = PickerStyle::Menu;
  // Option indexes before which a new section starts. They are set at creation and apply again to
  // every later set of titles.
  std::vector<std::uint64_t> separators;
  std::vector<std::string> options;       // the menu's titles
  std::optional<std::uint64_t> selected;  // the menu's selection
  GSimpleAction* choose = nullptr;        // the menu's radio action (owned by its group)
  bool quiet = false;                     // the back end changes the picker itself
  // The menu's items; its pop-up is made from them when it first opens.
  std::unique_ptr<GMenu, ObjectUnref> menu;
};

GQuark picker_quark() {
  static const GQuark quark = g_quark_from_static_string("vesk-picker-state");
  return quark;
}

// Null for a null widget and for widgets that are not pickers; `is_picker` is built on this.
PickerState* state_of(GtkWidget* widget) {
  if (widget == nullptr) return nullptr;
  return static_cast<PickerState*>(g_object_get_qdata(G_OBJECT(widget), picker_quark()));
}

// Silences reports for a scope. It restores the earlier value rather than false, so an inner scope
// that ends does not switch reports back on within an outer one.
struct Quiet {
  PickerState& s;
  bool previous;
  explicit Quiet(PickerState& state) : s(state), previous(state.quiet) { s.quiet = true; }
  ~Quiet() { s.quiet = previous; }
};

// Every selection event passes through here, which makes this the single place where the quiet
// flag has to be checked.
void report(const PickerState& s, std::uint64_t index) {
  if (s.quiet) return;
  emit(s.node, vesk_spec::Event(vesk_spec::Event::Selected{index}));
}

GQuark index_quark() {
  static const GQuark quark = g_quark_from_static_string("vesk-picker-index");
  return quark;
}

// The index is stored in the pointer value itself, so there is nothing to free. A button without
// one would read as 0.
std::uint64_t index_of(GtkWidget* button) {
  return static_cast<std::uint64_t>(
      reinterpret_cast<std::uintptr_t>(g_object_get_qdata(G_OBJECT(button), index_quark())));
}

void set_index(GtkWidget* button, std::uint64_t index) {
  g_object_set_qdata(G_OBJECT(button), index_quark(),
                     reinterpret_cast<gpointer>(static_cast<std::uintptr_t>(index)));
}

// ---- Pop-up menu ----

// The first label under the widget, or null.
GtkLabel* label_under(GtkWidget* widget) {
  if (GTK_IS_LABEL(widget)) return GTK_LABEL(widget);
  for (GtkWidget* child = gtk_widget_get_first_child(widget); child != nullptr;
       child = gtk_widget_get_next_sibling(child)) {
    if (GtkLabel* label = label_under(child)) return label;
  }
  return nullptr;
}

// Brings the button's title and the radio mark in line with `selected`. It needs the action made
// by `make_menu`, and has to run after each change of the options or the selection.
void show_menu_selection(GtkWidget* picker, PickerState& s) {
  const bool valid = s.selected && *s.selected < s.options.size();
  gtk_menu_button_set_label(GTK_MENU_BUTTON(picker), valid ? s.options[*s.selected].c_str() : "");
  // Given less than its title's width (a labelled row beside a wide label column), the button
  // cuts its title with an ellipsis rather than drawing past its frame.
  if (GtkLabel* title = label_under(picker)) gtk_label_set_ellipsize(title, PANGO_ELLIPSIZE_END);
  // The radio state names no item when nothing is selected.
  g_simple_action_set_state(s.choose, g_variant_new_uint64(valid ? *s.selected : G_MAXUINT64));
}

void fill_menu(GtkWidget* picker, PickerState& s) {
  GMenu* menu = g_menu_new();
  GMenu* section = g_menu_new();
  for (std::size_t i = 0; i < s.options.size(); ++i) {
    // With four options and a separator at 2, the sections hold options 0 to 1 and 2 to 3. A
    // separator at 0 or past the end has no effect.
    const bool split =
        i != 0 && std::find(s.separators.begin(), s.separators.end(), i) != s.separators.end();
    if (split && g_menu_model_get_n_items(G_MENU_MODEL(section)) > 0) {
      g_menu_append_section(menu, nullptr, G_MENU_MODEL(section));
      g_object_unref(section);
      section = g_menu_new();
    }
    GMenuItem* item = g_menu_item_new(s.options[i].c_str(), nullptr);
    // The target is the index among all options, not within the section, so separators do not
    // shift what is reported.
    g_menu_item_set_action_and_target_value(item, "picker.choose", g_variant_new_uint64(i));
    g_menu_append_item(section, item);
    g_object_unref(item);
  }
  if (g_menu_model_get_n_items(G_MENU_MODEL(section)) > 0) {
    g_menu_append_section(menu, nullptr, G_MENU_MODEL(section));
  }
  g_object_unref(section);
  // Drops the previous items. A button that already shows them holds its own reference to that
  // model until it is given the new one below.
  s.menu.reset(menu);
  // A pop-up already made shows the new items at once; otherwise they wait for the first opening.
  if (gtk_menu_button_get_menu_model(GTK_MENU_BUTTON(picker)) != nullptr) {
    gtk_menu_button_set_menu_model(GTK_MENU_BUTTON(picker), G_MENU_MODEL(menu));
  }
  show_menu_selection(picker, s);
}

// Makes the pop-up as the button opens it for the first time: a GtkPopoverMenu costs more to make
// than the rest of the picker, and most pickers of a window are never opened.
void make_popup(GtkMenuButton* button, gpointer) {
  const PickerState* s = state_of(GTK_WIDGET(button));
  if (s == nullptr || !s->menu) return;
  // GTK calls this before each opening, and setting a model builds a new popover. Comparing the
  // pointers limits that to the first opening.
  if (gtk_menu_button_get_menu_model(button) != G_MENU_MODEL(s->menu.get())) {
    gtk_menu_button_set_menu_model(button, G_MENU_MODEL(s->menu.get()));
  }
}

void on_choose(GSimpleAction*, GVariant* target, gpointer data) {
  auto* picker = static_cast<GtkWidget*>(data);
  vesk_process::ffi_guard::contain([&] {
    PickerState* s = state_of(picker);
    if (s == nullptr || target == nullptr) return;
    const std::uint64_t index = g_variant_get_uint64(target);
    // The action can be activated with any number, so an index past the options is ignored and the
    // old selection stays.
    if (index >= s->options.size()) return;
    s->selected = index;
    // With a handler connected to "activate", the action no longer changes its state by itself, so
    // the radio mark has to be moved here.
    show_menu_selection(picker, *s);
    report(*s, index);
  });
}

GtkWidget* make_menu(PickerState& s) {
  GtkWidget* picker = gtk_menu_button_new();
  GSimpleActionGroup* group = g_simple_action_group_new();
  // Parameter and state share one type because GTK draws an item as a radio item, marked when its
  // target equals the state. The maximum value matches no option, so nothing is marked at first.
  s.choose = g_simple_action_new_stateful("choose", G_VARIANT_TYPE_UINT64,
                                          g_variant_new_uint64(G_MAXUINT64));
  g_signal_connect(s.choose, "activate", G_CALLBACK(on_choose), picker);
  g_action_map_add_action(G_ACTION_MAP(group), G_ACTION(s.choose));
  // The group holds its own reference from here on, and the picker holds the group, so `s.choose`
  // stays valid as long as the picker does.
  g_object_unref(s.choose);
  // The prefix "picker" and the action name "choose" together form the "picker.choose" that the
  // menu items and `choose_picker_option` use.
  gtk_widget_insert_action_group(picker, "picker", G_ACTION_GROUP(group));
  g_object_unref(group);
  gtk_menu_button_set_create_popup_func(GTK_MENU_BUTTON(picker), make_popup, nullptr, nullptr);
  return picker;
}

// ---- Buttons ----

std::vector<GtkWidget*> buttons_of(GtkWidget* box) {
  std::vector<GtkWidget*> buttons;
  for (GtkWidget* child = gtk_widget_get_first_child(box); child != nullptr;
       child = gtk_widget_get_next_sibling(child)) {
    // Children of other types are skipped, so a position in the result is the option's index.
    if (GTK_IS_TOGGLE_BUTTON(child) || GTK_IS_CHECK_BUTTON(child)) buttons.push_back(child);
  }
  return buttons;
}

bool is_active(GtkWidget* button) {
  if (GTK_IS_TOGGLE_BUTTON(button)) return gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(button));
  return gtk_check_button_get_active(GTK_CHECK_BUTTON(button));
}

void set_active(GtkWidget* button, bool active) {
  if (GTK_IS_TOGGLE_BUTTON(button)) {
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(button), active);
  } else {
    gtk_check_button_set_active(GTK_CHECK_BUTTON(button), active);
  }
}

void set_title(GtkWidget* button, const std::string& title) {
  if (GTK_IS_TOGGLE_BUTTON(button)) {
    gtk_button_set_label(GTK_BUTTON(button), title.c_str());
  } else {
    gtk_check_button_set_label(GTK_CHECK_BUTTON(button), title.c_str());
  }
}

const char* title_of(GtkWidget* button) {
  if (GTK_IS_TOGGLE_BUTTON(button)) return gtk_button_get_label(GTK_BUTTON(button));
  return gtk_check_button_get_label(GTK_CHECK_BUTTON(button));
}

void on_toggled(GtkWidget* button, gpointer data) {
  auto* box = static_cast<GtkWidget*>(data);
  vesk_process::ffi_guard::contain([&] {
    const PickerState* s = state_of(box);
    // A change of choice toggles two buttons, the one switched off and the one switched on. Only
    // the latter reports, so one choice gives one event.
    if (s == nullptr || !is_active(button)) return;
    report(*s, index_of(button));
  });
}

// A button of the picker, joined to the group of `group` (the first button) when there is one.
GtkWidget* make_button(GtkWidget* box, PickerStyle style, const std::string& title,
                       std::uint64_t index, GtkWidget* group) {
  GtkWidget* button = nullptr;
  if (style == PickerStyle::Segmented) {
    button = gtk_toggle_button_new_with_label(title.c_str());
    if (group != nullptr) {
      // Buttons in one group exclude each other: activating one switches the others off without
      // further code here.
      gtk_toggle_button_set_group(GTK_TOGGLE_BUTTON(button), GTK_TOGGLE_BUTTON(group));
    }
  } else {
    button = gtk_check_button_new_with_label(title.c_str());
    if (group != nullptr) {
      gtk_check_button_set_group(GTK_CHECK_BUTTON(button), GTK_CHECK_BUTTON(group));
    }
  }
  set_index(button, index);
  g_signal_connect(button, "toggled", G_CALLBACK(on_toggled), box);
  gtk_box_append(GTK_BOX(box), button);
  return button;
}

// The button styles set the flag on each button and leave the box alone, because `read_picker` and
// `set_options` read it back from the buttons.
void set_enabled(GtkWidget* picker, const PickerState& s, bool enabled) {
  if (s.style == PickerStyle::Menu) {
    gtk_widget_set_sensitive(picker, enabled);
    return;
  }
  for (GtkWidget* button : buttons_of(picker)) gtk_widget_set_sensitive(button, enabled);
}

void set_options(GtkWidget* picker, PickerState& s, const std::vector<std::string>& titles) {
  const std::size_t h = titles.size();
  if (s.style == PickerStyle::Menu) {
    // Without a selection this counts as 0, so new titles select the first option. A selection
    // past the new end moves to the last one: 4 with three titles becomes 2.
    const std::uint64_t tag = s.selected.value_or(0);
    s.options = titles;
    if (h == 0) {
      s.selected.reset();
    } else {
      s.selected = std::min<std::uint64_t>(tag, h - 1);
    }
    fill_menu(picker, s);
    return;
  }
  std::vector<GtkWidget*> existing = buttons_of(picker);
  if (s.style == PickerStyle::Segmented) {
    std::optional<std::size_t> remembered;
    for (std::size_t i = 0; i < existing.size(); ++i) {
      // The choice has to be noted before buttons are removed, as the active one may be among
      // them.
      if (is_active(existing[i])) remembered = i;
    }
    // Buttons are only taken from or added at the end, so the kept ones keep their stored index
    // equal to their position.
    for (std::size_t i = h; i < existing.size(); ++i) gtk_box_remove(GTK_BOX(picker), existing[i]);
    existing.resize(std::min(existing.size(), h));
    for (std::size_t i = 0; i < h; ++i) {
      if (i < existing.size()) {
        set_title(existing[i], titles[i]);
      } else {
        // When no button is left, the first new one starts a group and the rest join it.
        existing.push_back(make_button(picker, s.style, titles[i], i,
                                       existing.empty() ? nullptr : existing.front()));
      }
    }
    if (h != 0) {
      // If button 3 was active and two titles remain, button 1 becomes active. If none was active,
      // the first one does.
      const std::size_t chosen = std::min(remembered.value_or(0), h - 1);
      set_active(existing[chosen], true);
    }
    return;
  }
  // Radio: the kept buttons keep their state; new ones take the first one's enabled flag.
  if (existing.empty()) return;
  const bool enabled = gtk_widget_get_sensitive(existing.front());
  for (std::size_t i = 0; i < h; ++i) {
    if (i < existing.size()) {
      set_title(existing[i], titles[i]);
    } else {
      GtkWidget* added = make_button(picker, s.style, titles[i], i, existing.front());
      gtk_widget_set_sensitive(added, enabled);
    }
  }
  for (std::size_t i = h; i < existing.size(); ++i) gtk_box_remove(GTK_BOX(picker), existing[i]);
}

}  // namespace

GtkWidget* make_picker(const props::PickerProps& p, NodeId node) {
  auto* s = new PickerState;
  s->node = node;
  // Any style other than these two falls back to radio buttons, so the rest of the code has three
  // cases to handle.
  s->style = p.style == PickerStyle::Menu || p.style == PickerStyle::Segmented ? p.style
                                                                               : PickerStyle::Radio;
  s->separators = p.separators;
  GtkWidget* picker = nullptr;
  if (s->style == PickerStyle::Menu) {
    picker = make_menu(*s);
  } else if (s->style == PickerStyle::Segmented) {
    picker = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    gtk_widget_add_css_class(picker, "linked");
  } else {
    picker = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
    gtk_widget_set_halign(picker, GTK_ALIGN_START);
  }
  // From here the picker owns the state. It has to be attached before any button is activated,
  // since `on_toggled` looks it up on the box.
  g_object_set_qdata_full(G_OBJECT(picker), picker_quark(), s,
                          [](gpointer data) { delete static_cast<PickerState*>(data); });
  // Declared before the initial selection is made, which would otherwise be reported as a user's
  // choice.
  const Quiet quiet(*s);
  if (s->style == PickerStyle::Menu) {
    s->options = p.options;
    // An index past the end leaves the menu without a selection; in the button styles it matches
    // no button, so none is active.
    if (p.selected < p.options.size()) s->selected = p.selected;
    fill_menu(picker, *s);
  } else {
    GtkWidget* first = nullptr;
    for (std::size_t i = 0; i < p.options.size(); ++i) {
      GtkWidget* button = make_button(picker, s->style, p.options[i], i, first);
      if (first == nullptr) first = button;
      if (i == p.selected) set_active(button, true);
    }
  }
  if (!p.enabled) set_enabled(picker, *s, false);
  return picker;
}

void update_picker(GtkWidget* picker, const props::PickerPatch& patch) {
  PickerState* s = state_of(picker);
  if (s == nullptr) return;
  const Quiet quiet(*s);
  if (const auto* selected = std::get_if<props::PickerPatch::Selected>(&patch)) {
    if (s->style == PickerStyle::Menu) {
      // An index past the end selects nothing.
      s->selected =
          selected->index < s->options.size() ? std::optional(selected->index) : std::nullopt;
      show_menu_selection(picker, *s);
      return;
    }
    const std::vector<GtkWidget*> buttons = buttons_of(picker);
    // Unlike the menu, the button styles ignore an index past the end and keep the present choice.
    if (selected->index < buttons.size()) set_active(buttons[selected->index], true);
  } else if (const auto* options = std::get_if<props::PickerPatch::Options>(&patch)) {
    set_options(picker, *s, options->options);
  } else if (const auto* enabled = std::get_if<props::PickerPatch::Enabled>(&patch)) {
    set_enabled(picker, *s, enabled->enabled);
  }
}

bool is_picker(GtkWidget* widget) {
  return state_of(widget) != nullptr;
}

// Menus are read from the state and buttons from the widgets. Without a selection the title is
// left unset.
std::optional<PickerReading> read_picker(GtkWidget* picker) {
  const PickerState* s = state_of(picker);
  if (s == nullptr) return std::nullopt;
  PickerReading reading;
  if (s->style == PickerStyle::Menu) {
    if (s->selected && *s->selected < s->options.size()) reading.title = s->options[*s->selected];
    reading.enabled = gtk_widget_get_sensitive(picker) != FALSE;
    return reading;
  }
  const std::vector<GtkWidget*> buttons = buttons_of(picker);
  for (GtkWidget* button : buttons) {
    if (is_active(button)) {
      if (const char* title = title_of(button)) reading.title = title;
      break;
    }
  }
  if (s->style == PickerStyle::Segmented) {
    // The first button speaks for all of them, and a picker without buttons counts as enabled.
    reading.enabled = buttons.empty() || gtk_widget_get_sensitive(buttons.front()) != FALSE;
    return reading;
  }
  for (GtkWidget* button : buttons) {
    const bool enabled = gtk_widget_get_sensitive(button) != FALSE;
    // Radio buttons are compared one by one; as soon as two differ, there is no single answer and
    // the flag is cleared.
    if (reading.enabled && *reading.enabled != enabled) {
      reading.enabled.reset();
      return reading;
    }
    reading.enabled = enabled;
  }
  return reading;
}

// The model stays owned by the picker and is replaced when its options change, so a caller that
// keeps it needs its own reference. It is there even before the pop-up has been made.
GMenuModel* picker_menu(GtkWidget* picker) {
  const PickerState* s = state_of(picker);
  if (s == nullptr || s->style != PickerStyle::Menu) return nullptr;
  return s->menu ? G_MENU_MODEL(s->menu.get()) : nullptr;
}

// Takes the same path as a user's choice and is therefore reported. A menu reports even when the
// option is already selected, while a button that is already active does not toggle and reports
// nothing.
void choose_picker_option(GtkWidget* picker, std::uint64_t index) {
  PickerState* s = state_of(picker);
  if (s == nullptr) return;
  if (s->style == PickerStyle::Menu) {
    gtk_widget_activate_action(picker, "picker.choose", "t", static_cast<guint64>(index));
    return;
  }
  const std::vector<GtkWidget*> buttons = buttons_of(picker);
  if (index < buttons.size()) set_active(buttons[index], true);
}

}  // namespace vesk_toolkit_gtk
