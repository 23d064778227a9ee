// Views of the built-in leaf kinds and their patches: labels, buttons, switches, sliders, text
// fields, dividers, pictures, progress bars and spinners, drawing areas; kinds nobody draws
// become a label naming the kind, reported once. Control signals report to the node; changes the
// framework makes itself are not reported back.
#include "canvas_internal.hpp"
#include "controls_internal.hpp"
#include "menus_internal.hpp"

#include <cmath>

#include "backend.hpp"
#include "buttons_internal.hpp"
#include "images_internal.hpp"
#include "labels_internal.hpp"
#include "pickers_internal.hpp"
#include "text_area_internal.hpp"
#include "text_fields_internal.hpp"
#include "vesk_process/ffi_guard.hpp"
#include "vesk_spec/props.hpp"
#include "vesk_spec/record.hpp"
#include "vesk_spec/resource.hpp"
#include "vesk_toolkit_gtk/gtk_toolkit.hpp"

namespace vesk_toolkit_gtk {

namespace props = vesk_spec::props;
using vesk_spec::NodeId;
using vesk_spec::View;

namespace {

// Set while the back end changes a control itself, so that its signals stay quiet.
bool g_programmatic = false;

// Guards nest, because each one puts back the value it found: when an inner Quiet ends inside an
// outer one, the flag returns to true rather than false. GTK emits a setter's signals before the
// setter returns, so they fall within the guard's scope; work put off to a later main-loop turn
// does not.
struct Quiet {
  // The member initialiser runs before the constructor's body, so the old value is captured before
  // the body overwrites the flag.
  bool previous = g_programmatic;
  Quiet() { g_programmatic = true; }
  ~Quiet() { g_programmatic = previous; }
};

}  // namespace

// The flag has internal linkage; this is how other sources can ask whether a signal stems from the
// back end's own change.
bool changing_quietly() {
  return g_programmatic;
}

namespace {

// The id itself travels as the signal's user data, not a pointer to it, so nothing is allocated
// and a handler needs no destroy notify. The pointer must never be dereferenced; node_of turns it
// back into the id.
gpointer node_data(NodeId node) {
  return reinterpret_cast<gpointer>(static_cast<std::uintptr_t>(node.value));
}

NodeId node_of(gpointer data) {
  return NodeId(static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(data)));
}

// Common end of the control signals connected below. An event raised while a Quiet is in force is
// dropped here, not queued, so it does not turn up once the guard ends.
void report(gpointer data, vesk_spec::Event event) {
  if (g_programmatic) return;
  vesk_process::ffi_guard::contain([&] { emit(node_of(data), event); });
}

// The kind is copied into a string of its own, since the caller's string_view need not live as
// long as the view.
View make(GtkWidget* widget, std::string_view kind, NodeId node) {
  return View::make<GtkView>(widget, std::string(kind), node);
}

// The progress view is a box holding a bar or a spinner.
GtkWidget* progress_child(GtkWidget* box) {
  // Null for a box that was just created. show_bar and show_spinner keep the box at one child,
  // which is why the first one is enough.
  return gtk_widget_get_first_child(box);
}

// Reuses a bar that is already there and otherwise swaps out whatever the box holds, so the same
// call serves a new box, a later value and the change from spinner to bar. The outer box stays the
// node's widget throughout, and only its child changes.
void show_bar(GtkWidget* box, double value) {
  GtkWidget* child = progress_child(box);
  if (child == nullptr || !GTK_IS_PROGRESS_BAR(child)) {
    // The box held the reference to the old child, so the pointer must not be used after the
    // removal; it is overwritten straight away.
    if (child != nullptr) gtk_box_remove(GTK_BOX(box), child);
    child = gtk_progress_bar_new();
    gtk_widget_set_hexpand(child, TRUE);
    gtk_widget_set_valign(child, GTK_ALIGN_CENTER);
    gtk_box_append(GTK_BOX(box), child);
  }
  // Values beyond the ends are held to them: 1.7 fills the bar and -0.2 empties it.
  gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(child), std::clamp(value, 0.0, 1.0));
}

// Counterpart of show_bar. Replacing a bar discards its fraction, so a later return to a bar
// begins with a new widget and the value given then.
void show_spinner(GtkWidget* box, bool spinning) {
  GtkWidget* child = progress_child(box);
  if (child == nullptr || !GTK_IS_SPINNER(child)) {
    if (child != nullptr) gtk_box_remove(GTK_BOX(box), child);
    child = gtk_spinner_new();
    gtk_widget_set_hexpand(child, TRUE);
    gtk_box_append(GTK_BOX(box), child);
  }
  gtk_spinner_set_spinning(GTK_SPINNER(child), spinning);
}

// For kinds that realize_leaf has no branch for. It tells the reporting side before it builds the
// label; placeholder_view builds the same label without that step.
View placeholder(std::string_view kind, NodeId node) {
  vesk_spec::placeholder::report(kind, kToolkitKey);
  const std::string text = "\u27e8" + std::string(kind) + "\u27e9";
  return make(gtk_label_new(text.c_str()), kind, node);
}

}  // namespace

// Chooses the widget by kind and reads the record as that kind's properties; a record of another
// type yields placeholder_view's label instead of a control. In the branches that connect signals
// here, the starting values are set before the handlers are connected. That order matters because
// no Quiet is held: a handler connected earlier would report the initial value as if the user had
// entered it.
View realize_leaf(std::string_view kind, const vesk_spec::AnyRecord& record, NodeId node) {
  if (kind == "vesk.label") {
    const auto* p = vesk_spec::props_of<props::LabelProps>(kind, kToolkitKey, record);
    if (p == nullptr) return placeholder_view(kind, node);
    return make(make_label(*p, node), kind, node);
  }
  if (kind == "vesk.button") {
    const auto* p = vesk_spec::props_of<props::ButtonProps>(kind, kToolkitKey, record);
    if (p == nullptr) return placeholder_view(kind, node);
    // Dressing gives the button its title or image.
    GtkWidget* button = gtk_button_new();
    dress_button(button, *p);
    gtk_widget_set_sensitive(button, p->enabled);
    // The unary plus turns the captureless lambda into a plain function pointer, which G_CALLBACK
    // can cast. The lambda cannot capture the node, so the node comes in as user data.
    g_signal_connect(button, "clicked", G_CALLBACK(+[](GtkButton* clicked, gpointer data) {
                       // A button with a menu opens it instead of activating.
                       if (pop_button_menu(GTK_WIDGET(clicked))) return;
                       report(data, vesk_spec::Event(vesk_spec::Event::Activated{}));
                     }),
                     node_data(node));
    return make(button, kind, node);
  }
  if (kind == "vesk.toggle") {
    const auto* p = vesk_spec::props_of<props::ToggleProps>(kind, kToolkitKey, record);
    if (p == nullptr) return placeholder_view(kind, node);
    GtkWidget* toggle = gtk_switch_new();
    gtk_switch_set_active(GTK_SWITCH(toggle), p->on);
    gtk_widget_set_sensitive(toggle, p->enabled);
    // The property's notification fires for changes made by code as well as by the user; report
    // drops the former while update_leaf holds its Quiet.
    g_signal_connect(toggle, "notify::active",
                     G_CALLBACK(+[](GObject* object, void*, gpointer data) {
                       report(data, vesk_spec::Event(vesk_spec::Event::Toggled{
                                        gtk_switch_get_active(GTK_SWITCH(object)) != FALSE}));
                     }),
                     node_data(node));
    return make(toggle, kind, node);
  }
  if (kind == "vesk.slider") {
    const auto* p = vesk_spec::props_of<props::SliderProps>(kind, kToolkitKey, record);
    if (p == nullptr) return placeholder_view(kind, node);
    // Bounds given the wrong way round are put in order: min 10 and max 2 give a slider from 2 to
    // 10.
    const double low = std::min(p->min, p->max);
    const double high = std::max(p->min, p->max);
    // GTK wants a lower bound below the upper one, so an empty range is widened by one: min and
    // max both 5 give 5 to 6.
    GtkWidget* slider = gtk_scale_new_with_range(GTK_ORIENTATION_HORIZONTAL, low,
                                                 high > low ? high : low + 1, 0.001);
    gtk_scale_set_draw_value(GTK_SCALE(slider), FALSE);
    // GTK holds the value to the range: with bounds 2 and 10, a value of 12 ends up at 10.
    gtk_range_set_value(GTK_RANGE(slider), p->value);
    gtk_widget_set_sensitive(slider, p->enabled);
    g_signal_connect(
        slider, "value-changed", G_CALLBACK(+[](GtkRange* range, gpointer data) {
          report(data,
                 vesk_spec::Event(vesk_spec::Event::ValueChanged{gtk_range_get_value(range)}));
        }),
        node_data(node));
    attach_slider(slider, node);
    return make(slider, kind, node);
  }
  if (kind == "vesk.text_field") {
    const auto* p = vesk_spec::props_of<props::TextFieldProps>(kind, kToolkitKey, record);
    if (p == nullptr) return placeholder_view(kind, node);
    GtkWidget* entry = gtk_entry_new();
    set_text_afresh(entry, p->text.c_str());
    gtk_entry_set_placeholder_text(GTK_ENTRY(entry), p->placeholder.c_str());
    gtk_widget_set_sensitive(entry, p->enabled);
    g_signal_connect(
        entry, "changed", G_CALLBACK(+[](GtkEditable* editable, gpointer data) {
          report(data,
                 vesk_spec::Event(vesk_spec::Event::TextChanged{gtk_editable_get_text(editable)}));
        }),
        node_data(node));
    // Enter in the field. The event carries no text of its own; the content has gone out through
    // the "changed" handler.
    g_signal_connect(entry, "activate", G_CALLBACK(+[](GtkEntry*, gpointer data) {
                       report(data, vesk_spec::Event(vesk_spec::Event::Submitted{}));
                     }),
                     node_data(node));
    attach_text_field(entry, node);
    return make(entry, kind, node);
  }
  if (kind == "vesk.picker") {
    const auto* p = vesk_spec::props_of<props::PickerProps>(kind, kToolkitKey, record);
    if (p == nullptr) return placeholder_view(kind, node);
    return make(make_picker(*p, node), kind, node);
  }
  if (kind == "vesk.text_area") {
    const auto* p = vesk_spec::props_of<props::TextAreaProps>(kind, kToolkitKey, record);
    if (p == nullptr) return placeholder_view(kind, node);
    return make(make_text_area(*p, node), kind, node);
  }
  if (kind == "vesk.divider") {
    return make(gtk_separator_new(GTK_ORIENTATION_HORIZONTAL), kind, node);
  }
  if (kind == "vesk.image") {
    const auto* p = vesk_spec::props_of<props::ImageProps>(kind, kToolkitKey, record);
    if (p == nullptr) return placeholder_view(kind, node);
    return make(make_image(*p), kind, node);
  }
  if (kind == "vesk.progress") {
    const auto* p = vesk_spec::props_of<props::ProgressProps>(kind, kToolkitKey, record);
    if (p == nullptr) return placeholder_view(kind, node);
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    // Whatever is not a Bar is read as a Spinner. std::get throws if the variant holds anything
    // else, so a further alternative needs its own branch here.
    if (const auto* bar = std::get_if<props::ProgressProps::Bar>(p)) {
      show_bar(box, bar->value);
    } else {
      show_spinner(box, std::get<props::ProgressProps::Spinner>(*p).spinning);
    }
    return make(box, kind, node);
  }
  if (kind == "vesk.canvas") {
    return make(make_canvas(node), kind, node);
  }
  // Reached when no branch above knows the kind, as opposed to a known kind with an unsuitable
  // record.
  return placeholder(kind, node);
}

// A kind "a.b" shows as its name between mathematical angle brackets. The view keeps the kind it
// was asked for although its widget is a label, so update_leaf may later meet a label where it
// expects, say, a switch.
View placeholder_view(std::string_view kind, NodeId node) {
  const std::string text = "\u27e8" + std::string(kind) + "\u27e9";
  return make(gtk_label_new(text.c_str()), kind, node);
}

// The result says whether the kind is one that takes patches here, not whether anything changed. A
// missing patch, or a widget of another type such as a placeholder's label, is skipped and still
// answers true. Patches with alternatives carry one change at a time, hence the chains of get_if.
bool update_leaf(GtkWidget* widget, std::string_view kind, const vesk_spec::AnyRecord& record) {
  // Held until the function returns, so it also covers the helpers called below, such as
  // update_picker and update_text_area.
  const Quiet quiet;
  if (kind == "vesk.label") {
    const auto* patch = vesk_spec::patch_of<props::LabelPatch>(record);
    if (patch == nullptr || !GTK_IS_LABEL(widget)) return true;
    update_label(widget, *patch);
    return true;
  }
  if (kind == "vesk.button") {
    const auto* patch = vesk_spec::patch_of<props::ButtonPatch>(record);
    if (patch == nullptr || !GTK_IS_BUTTON(widget)) return true;
    update_button(widget, *patch);
    return true;
  }
  if (kind == "vesk.toggle") {
    const auto* patch = vesk_spec::patch_of<props::TogglePatch>(record);
    if (patch == nullptr || !GTK_IS_SWITCH(widget)) return true;
    if (const auto* on = std::get_if<props::TogglePatch::On>(patch)) {
      // The active state is compared as a bool, since gboolean is an integer type; an unchanged
      // state is not set again.
      if ((gtk_switch_get_active(GTK_SWITCH(widget)) != FALSE) != on->on) {
        gtk_switch_set_active(GTK_SWITCH(widget), on->on);
      }
    } else if (const auto* enabled = std::get_if<props::TogglePatch::Enabled>(patch)) {
      gtk_widget_set_sensitive(widget, enabled->enabled);
    }
    return true;
  }
  if (kind == "vesk.slider") {
    const auto* patch = vesk_spec::patch_of<props::SliderPatch>(record);
    if (patch == nullptr || !GTK_IS_SCALE(widget)) return true;
    if (const auto* value = std::get_if<props::SliderPatch::Value>(patch)) {
      // Differences up to the epsilon count as equal, so a value that comes back from the slider's
      // own report with a small rounding error does not move the knob under the user's hand.
      if (std::abs(gtk_range_get_value(GTK_RANGE(widget)) - value->value) > props::kSliderEpsilon) {
        gtk_range_set_value(GTK_RANGE(widget), value->value);
      }
    } else if (const auto* enabled = std::get_if<props::SliderPatch::Enabled>(patch)) {
      gtk_widget_set_sensitive(widget, enabled->enabled);
    }
    return true;
  }
  if (kind == "vesk.text_field") {
    const auto* patch = vesk_spec::patch_of<props::TextFieldPatch>(record);
    if (patch == nullptr || !GTK_IS_ENTRY(widget)) return true;
    if (const auto* text = std::get_if<props::TextFieldPatch::Text>(patch)) {
      // A text equal to the field's content is not written again, so a patch that merely echoes
      // what the user typed leaves the field alone. A patch marked suppress is skipped even when
      // the texts differ.
      if (!text->suppress && text->text != gtk_editable_get_text(GTK_EDITABLE(widget))) {
        set_field_text(widget, text->text);
      }
    } else if (const auto* placeholder = std::get_if<props::TextFieldPatch::Placeholder>(patch)) {
      gtk_entry_set_placeholder_text(GTK_ENTRY(widget), placeholder->placeholder.c_str());
    } else if (const auto* enabled = std::get_if<props::TextFieldPatch::Enabled>(patch)) {
      gtk_widget_set_sensitive(widget, enabled->enabled);
    }
    return true;
  }
  if (kind == "vesk.picker") {
    // Unlike the branches above, the widget's type is not checked here; the widget goes to the
    // helper as it is. The text area and image branches do the same.
    if (const auto* patch = vesk_spec::patch_of<props::PickerPatch>(record)) {
      update_picker(widget, *patch);
    }
    return true;
  }
  if (kind == "vesk.text_area") {
    if (const auto* patch = vesk_spec::patch_of<props::TextAreaPatch>(record)) {
      update_text_area(widget, *patch);
    }
    return true;
  }
  if (kind == "vesk.image") {
    if (const auto* patch = vesk_spec::patch_of<props::ImagePatch>(record)) {
      update_image(widget, *patch);
    }
    return true;
  }
  if (kind == "vesk.progress") {
    const auto* patch = vesk_spec::patch_of<props::ProgressPatch>(record);
    if (patch == nullptr || !GTK_IS_BOX(widget)) return true;
    // An indeterminate patch swaps a bar for a turning spinner, or starts the spinner already
    // present.
    if (std::holds_alternative<props::ProgressPatch::Indeterminate>(*patch)) {
      show_spinner(widget, true);
    } else if (const auto* value = std::get_if<props::ProgressPatch::Value>(patch)) {
      GtkWidget* child = progress_child(widget);
      // The shortcut applies only while a bar is showing. With a spinner in the box there is no
      // fraction to compare, and show_bar has to run to replace it.
      if (child != nullptr && GTK_IS_PROGRESS_BAR(child) &&
          std::abs(gtk_progress_bar_get_fraction(GTK_PROGRESS_BAR(child)) - value->value) <=
              props::kProgressEpsilon) {
        return true;
      }
      show_bar(widget, value->value);
    } else if (const auto* spinning = std::get_if<props::ProgressPatch::Spinning>(patch)) {
      // Starts or stops an existing spinner but never creates one: while a bar is showing, the
      // patch has no effect. Going from bar to spinner takes an Indeterminate patch.
      GtkWidget* child = progress_child(widget);
      if (child != nullptr && GTK_IS_SPINNER(child)) {
        gtk_spinner_set_spinning(GTK_SPINNER(child), spinning->spinning);
      }
    }
    return true;
  }
  // Kinds without a patch branch end here, among them "vesk.divider" and "vesk.canvas", which
  // realize_leaf does build.
  return false;
}

// Empty for a null widget, a widget that is not a box, an empty box and a box showing a spinner. A
// caller can thus tell "no bar" from a bar at 0.
std::optional<double> progress_fraction(GtkWidget* widget) {
  if (widget == nullptr || !GTK_IS_BOX(widget)) return std::nullopt;
  GtkWidget* child = progress_child(widget);
  if (child == nullptr || !GTK_IS_PROGRESS_BAR(child)) return std::nullopt;
  return gtk_progress_bar_get_fraction(GTK_PROGRESS_BAR(child));
}

// True when the box holds a spinner, even one that stands still: this tells which form the
// progress view has, not whether it is moving.
bool progress_spins(GtkWidget* widget) {
  if (widget == nullptr || !GTK_IS_BOX(widget)) return false;
  GtkWidget* child = progress_child(widget);
  return child != nullptr && GTK_IS_SPINNER(child);
}

}  // namespace vesk_toolkit_gtk

namespace vesk_toolkit_gtk {

namespace {

const char* css_cursor(vesk_spec::CursorShape shape) {
  using S = vesk_spec::CursorShape;
  // Without a default label the compiler can warn when a new shape lacks a case; the return after
  // the switch serves values outside the enumeration.
  switch (shape) {
    case S::Arrow:
      return "default";
    case S::PointingHand:
      return "pointer";
    case S::IBeam:
      return "text";
    case S::VerticalIBeam:
      return "vertical-text";
    case S::Crosshair:
      return "crosshair";
    case S::OpenHand:
      return "grab";
    case S::ClosedHand:
      return "grabbing";
    case S::NotAllowed:
      return "not-allowed";
    case S::ContextualMenu:
      return "context-menu";
    case S::Copy:
      return "copy";
    case S::Link:
      return "alias";
    case S::ZoomIn:
      return "zoom-in";
    case S::ZoomOut:
      return "zoom-out";
    case S::ColumnResize:
      return "col-resize";
    case S::RowResize:
      return "row-resize";
    case S::LeftRightResize:
      return "ew-resize";
    case S::UpDownResize:
      return "ns-resize";
    case S::ResizeNorth:
      return "n-resize";
    case S::ResizeSouth:
      return "s-resize";
    case S::ResizeEast:
      return "e-resize";
    case S::ResizeWest:
      return "w-resize";
    case S::ResizeNorthEast:
      return "ne-resize";
    case S::ResizeNorthWest:
      return "nw-resize";
    case S::ResizeSouthEast:
      return "se-resize";
    case S::ResizeSouthWest:
      return "sw-resize";
  }
  return "default";
}

// Platform cursors by name; "disappearingItem" hides the pointer over the view.
const char* css_cursor_named(std::string_view name) {
  if (name == "dragCopy") return "copy";
  if (name == "dragLink") return "alias";
  if (name == "contextualMenu") return "context-menu";
  if (name == "disappearingItem") return "none";
  if (name == "IBeamCursorForVerticalLayout") return "vertical-text";
  // Null means the name is unknown, and apply_cursor then leaves the widget's cursor as it was.
  return nullptr;
}

// role_of is the way back, but not an exact inverse: it folds several GTK roles into one, while
// this picks a single GTK role for each. Toggle, for example, is written as a switch but read from
// a switch or a checkbox.
GtkAccessibleRole gtk_role(const vesk_spec::Role& role) {
  using R = vesk_spec::Role;
  switch (role.kind) {
    case R::Button:
      return GTK_ACCESSIBLE_ROLE_BUTTON;
    case R::Toggle:
      return GTK_ACCESSIBLE_ROLE_SWITCH;
    case R::Slider:
      return GTK_ACCESSIBLE_ROLE_SLIDER;
    case R::TextInput:
      return GTK_ACCESSIBLE_ROLE_TEXT_BOX;
    case R::Heading:
      return GTK_ACCESSIBLE_ROLE_HEADING;
    case R::Image:
      return GTK_ACCESSIBLE_ROLE_IMG;
    case R::Meter:
      return GTK_ACCESSIBLE_ROLE_METER;
    case R::Group:
      return GTK_ACCESSIBLE_ROLE_GROUP;
    case R::Tree:
      return GTK_ACCESSIBLE_ROLE_TREE;
    case R::TreeItem:
      return GTK_ACCESSIBLE_ROLE_TREE_ITEM;
    case R::Tab:
      return GTK_ACCESSIBLE_ROLE_TAB;
    case R::TabList:
      return GTK_ACCESSIBLE_ROLE_TAB_LIST;
    case R::None:
      break;
  }
  return GTK_ACCESSIBLE_ROLE_GENERIC;
}

// Key under which apply_a11y keeps the label on the widget and read_state finds it again. The
// static makes the string lookup happen once.
GQuark label_quark() {
  static const GQuark quark = g_quark_from_static_string("vesk-a11y-label");
  return quark;
}

GQuark value_quark() {
  static const GQuark quark = g_quark_from_static_string("vesk-a11y-value");
  return quark;
}

// The widget owns the copy: g_free runs when a new text replaces it under the same key and when
// the widget is finalized. Pointers to the stored text therefore do not survive the next call.
void remember(GtkWidget* widget, GQuark quark, const std::string& text) {
  g_object_set_qdata_full(G_OBJECT(widget), quark, g_strdup(text.c_str()), g_free);
}

// Returns a copy, independent of the stored text's lifetime. No value means that nothing was ever
// stored, which differs from an empty string that was.
std::optional<std::string> recalled(GtkWidget* widget, GQuark quark) {
  const auto* text = static_cast<const char*>(g_object_get_qdata(G_OBJECT(widget), quark));
  if (text == nullptr) return std::nullopt;
  return std::string(text);
}

// The framework's role of an accessible role; text shown by a label reads as a heading of
// level 0, as headings do.
vesk_spec::Role role_of(GtkAccessibleRole role) {
  using R = vesk_spec::Role;
  // GTK has many more roles than the framework, so the default is needed here; those others come
  // out as None, which read_state does not report.
  switch (role) {
    case GTK_ACCESSIBLE_ROLE_BUTTON:
      return R::Button;
    case GTK_ACCESSIBLE_ROLE_CHECKBOX:
    case GTK_ACCESSIBLE_ROLE_SWITCH:
      return R::Toggle;
    case GTK_ACCESSIBLE_ROLE_SLIDER:
      return R::Slider;
    case GTK_ACCESSIBLE_ROLE_TEXT_BOX:
    case GTK_ACCESSIBLE_ROLE_SEARCH_BOX:
      return R::TextInput;
    case GTK_ACCESSIBLE_ROLE_LABEL:
    case GTK_ACCESSIBLE_ROLE_HEADING:
      return R::heading(0);
    case GTK_ACCESSIBLE_ROLE_IMG:
      return R::Image;
    case GTK_ACCESSIBLE_ROLE_METER:
    case GTK_ACCESSIBLE_ROLE_PROGRESS_BAR:
      return R::Meter;
    case GTK_ACCESSIBLE_ROLE_GROUP:
      return R::Group;
    case GTK_ACCESSIBLE_ROLE_TREE:
    case GTK_ACCESSIBLE_ROLE_TREE_GRID:
      return R::Tree;
    case GTK_ACCESSIBLE_ROLE_TREE_ITEM:
      return R::TreeItem;
    case GTK_ACCESSIBLE_ROLE_TAB:
    case GTK_ACCESSIBLE_ROLE_RADIO:
      return R::Tab;
    case GTK_ACCESSIBLE_ROLE_TAB_LIST:
      return R::TabList;
    default:
      break;
  }
  return R::None;
}

GtkInputPurpose purpose_of(vesk_spec::ContentType type) {
  using C = vesk_spec::ContentType;
  switch (type) {
    case C::Name:
      return GTK_INPUT_PURPOSE_NAME;
    case C::Email:
      return GTK_INPUT_PURPOSE_EMAIL;
    case C::Url:
      return GTK_INPUT_PURPOSE_URL;
    case C::Telephone:
      return GTK_INPUT_PURPOSE_PHONE;
    case C::Password:
    case C::NewPassword:
      return GTK_INPUT_PURPOSE_PASSWORD;
    case C::OneTimeCode:
      return GTK_INPUT_PURPOSE_PIN;
    // A user name has no input purpose of its own in GTK, so it is treated as free text, like no
    // content type at all.
    case C::None:
    case C::Username:
      break;
  }
  return GTK_INPUT_PURPOSE_FREE_FORM;
}

}  // namespace

// Anything but a GtkEntry is left untouched. Calling it again with other traits is fine, since
// each trait is written in both directions.
void apply_input_traits(GtkWidget* widget, const vesk_spec::InputTraits& traits) {
  if (!GTK_IS_ENTRY(widget)) return;
  GtkEntry* entry = GTK_ENTRY(widget);
  // The same widget keeps its text, caret, focus and everything attached to it.
  if ((gtk_entry_get_visibility(entry) != FALSE) == traits.secure) {
    gtk_entry_set_visibility(entry, !traits.secure);
  }
  // Read-only is not the same as disabled: the text can still be focused, selected and copied,
  // because the widget's sensitivity is not changed.
  gtk_editable_set_editable(GTK_EDITABLE(widget), !traits.read_only);
  gtk_entry_set_input_purpose(entry, purpose_of(traits.content_type));
  // Completion is offered for plain text only: an email field asking for completion gets no hint.
  // The call below replaces the whole set of hints, so one given earlier is cleared as well.
  const bool completes = traits.content_type == vesk_spec::ContentType::None && traits.completion;
  gtk_entry_set_input_hints(entry,
                            completes ? GTK_INPUT_HINT_WORD_COMPLETION : GTK_INPUT_HINT_NONE);
}

// None takes the widget's own cursor away, so it shows its parent's; the Arrow shape instead sets
// the default pointer explicitly, whatever the parent shows.
void apply_cursor(GtkWidget* widget, const vesk_spec::Cursor& cursor) {
  if (std::holds_alternative<vesk_spec::Cursor::None>(cursor)) {
    gtk_widget_set_cursor(widget, nullptr);
  } else if (const auto* shape = std::get_if<vesk_spec::CursorShape>(&cursor)) {
    gtk_widget_set_cursor_from_name(widget, css_cursor(*shape));
  } else if (const auto* named = std::get_if<vesk_spec::Cursor::Named>(&cursor)) {
    if (const char* name = css_cursor_named(named->name)) {
      gtk_widget_set_cursor_from_name(widget, name);
    }
  }
}

// Works as a partial update: a label, value, hint, identifier or selection that is absent leaves
// the earlier one in place, and a role of None keeps the widget's present role.
void apply_a11y(GtkWidget* widget, const vesk_spec::A11yProps& a11y) {
  // The widget's name serves as the identifier, and read_state gets it from there. GTK also
  // matches this name against "#name" selectors in style sheets.
  if (a11y.identifier) gtk_widget_set_name(widget, a11y.identifier->c_str());
  // GTK 4.8 reads no accessible property back: what was given is kept beside the widget.
  if (a11y.label) remember(widget, label_quark(), *a11y.label);
  if (a11y.value) remember(widget, value_quark(), *a11y.value);
  if (a11y.label) {
    // The property list is variadic, and the -1 marks its end; without it GTK would go on reading
    // arguments that were not passed.
    gtk_accessible_update_property(GTK_ACCESSIBLE(widget), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                   a11y.label->c_str(), -1);
  }
  if (a11y.hint) {
    gtk_accessible_update_property(GTK_ACCESSIBLE(widget), GTK_ACCESSIBLE_PROPERTY_DESCRIPTION,
                                   a11y.hint->c_str(), -1);
  }
  if (a11y.value) {
    gtk_accessible_update_property(GTK_ACCESSIBLE(widget), GTK_ACCESSIBLE_PROPERTY_VALUE_TEXT,
                                   a11y.value->c_str(), -1);
  }
  if (a11y.role.kind != vesk_spec::Role::None) {
    // Settable until an assistive technology realised the widget's context.
    g_object_set(widget, "accessible-role", gtk_role(a11y.role), nullptr);
    // The level goes through variadic arguments, where GTK reads an int, so the cast fixes the
    // width whatever type the role stores.
    if (a11y.role.kind == vesk_spec::Role::Heading) {
      gtk_accessible_update_property(GTK_ACCESSIBLE(widget), GTK_ACCESSIBLE_PROPERTY_LEVEL,
                                     static_cast<int>(a11y.role.level), -1);
    }
  }
  // The optional has three meanings: true and false are both announced, so an item can count as
  // selectable but not selected, while an absent value says nothing about selection.
  if (a11y.selected) {
    gtk_accessible_update_state(GTK_ACCESSIBLE(widget), GTK_ACCESSIBLE_STATE_SELECTED,
                                *a11y.selected ? TRUE : FALSE, -1);
  }
  if (a11y.hidden) {
    gtk_accessible_update_state(GTK_ACCESSIBLE(widget), GTK_ACCESSIBLE_STATE_HIDDEN, TRUE, -1);
  }
}

// Builds the state from the live widget, not from the records applied to it, except for the
// accessible label and value. Fields that do not fit the widget's type keep their defaults. The
// picker is asked first, and its answer takes precedence over the type tests that follow.
vesk_spec::NativeState read_state(GtkWidget* widget) {
  vesk_spec::NativeState state;
  // This is the widget's own flag: a control enabled itself but sitting in a disabled container
  // still reads as enabled.
  state.enabled = gtk_widget_get_sensitive(widget) != FALSE;
  if (const auto picker = read_picker(widget)) {
    state.text = picker->title;
    // Buttons that disagree are reported as enabled (the record has no unknown state).
    state.enabled = picker->enabled.value_or(true);
  } else if (GTK_IS_LABEL(widget)) {
    state.text = gtk_label_get_text(GTK_LABEL(widget));
  } else if (GTK_IS_BUTTON(widget)) {
    state.text = button_read_title(widget);
  } else if (GTK_IS_SWITCH(widget)) {
    state.on = gtk_switch_get_active(GTK_SWITCH(widget)) != FALSE;
  } else if (GTK_IS_SCALE(widget)) {
    state.value = gtk_range_get_value(GTK_RANGE(widget));
  } else if (GTK_IS_ENTRY(widget)) {
    state.secure = !gtk_entry_get_visibility(GTK_ENTRY(widget));
    // A secure field's text never leaves the field.
    if (!state.secure) state.text = gtk_editable_get_text(GTK_EDITABLE(widget));
  } else if (GTK_IS_BOX(widget)) {
    // A box showing a bar gives a value and is not indeterminate; one showing a spinner gives no
    // value and is. An ordinary box gives neither.
    if (const auto fraction = progress_fraction(widget)) state.value = *fraction;
    state.indeterminate = progress_spins(widget);
  }
  const char* name = gtk_widget_get_name(widget);
  // GTK answers with the type's name when none was set, for instance "GtkLabel" for a label, so a
  // name equal to the type's is taken as no identifier.
  if (name != nullptr && name[0] != '\0' && std::string_view(name) != G_OBJECT_TYPE_NAME(widget)) {
    state.a11y_identifier = name;
  }
  GtkAccessibleRole role = gtk_accessible_get_accessible_role(GTK_ACCESSIBLE(widget));
  // Restricted to the two neutral roles, so that a more specific one given to the box, such as a
  // heading, is not overridden by its child. A bar's progress role then reads as Meter.
  if (GTK_IS_BOX(widget) &&
      (role == GTK_ACCESSIBLE_ROLE_GENERIC || role == GTK_ACCESSIBLE_ROLE_GROUP)) {
    // A progress view reads as the bar or spinner it holds.
    if (GtkWidget* child = progress_child(widget);
        child != nullptr && (GTK_IS_PROGRESS_BAR(child) || GTK_IS_SPINNER(child))) {
      role = gtk_accessible_get_accessible_role(GTK_ACCESSIBLE(child));
    }
  }
  if (const vesk_spec::Role read = role_of(role); read.kind != vesk_spec::Role::None) {
    state.a11y_role = vesk_spec::to_string(read);
  }
  // These come from what apply_a11y stored. A label's visible text is not used as a substitute, so
  // both stay empty for a widget that was never given them.
  state.a11y_label = recalled(widget, label_quark());
  state.a11y_value = recalled(widget, value_quark());
  return state;
}

}  // namespace vesk_toolkit_gtk
