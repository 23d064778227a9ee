// Extension renderers: a date picker on GtkCalendar (inline, or in a menu button's popover),
// a time picker of spin buttons, a stepper on GtkSpinButton, a colour button, a search entry, a
// combo box with an entry; and the pull-to-refresh watch. Values are reported as texts with their
// kind ("datepicker:value").
#include "extensions_internal.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

#include "backend.hpp"
#include "controls_internal.hpp"
#include "vesk_process/ffi_guard.hpp"
#include "vesk_spec/builtin.hpp"
#include "vesk_spec/controls/colorpicker.hpp"
#include "vesk_spec/controls/combobox.hpp"
#include "vesk_spec/controls/datetime.hpp"
#include "vesk_spec/controls/searchfield.hpp"
#include "vesk_spec/controls/stepper.hpp"
#include "vesk_spec/record.hpp"
#include "vesk_spec/search_patch.hpp"
#include "vesk_toolkit_gtk/gtk_toolkit.hpp"
#include "vesk_toolkit_gtk/renderers.hpp"

namespace vesk_toolkit_gtk {

namespace datetime = vesk_spec::controls::datetime;
namespace stepper = vesk_spec::controls::stepper;
namespace combobox = vesk_spec::controls::combobox;
namespace colorpicker = vesk_spec::controls::colorpicker;
namespace searchfield = vesk_spec::controls::searchfield;
using vesk_spec::AnyRecord;
using vesk_spec::NodeId;
using vesk_spec::View;

namespace {

// The id is carried in the pointer value itself, so handlers connected with it need no allocation
// and no destroy notify. Read it back only with extension_node_of, and never dereference it.
gpointer extension_node_data(NodeId node) {
  return reinterpret_cast<gpointer>(static_cast<std::uintptr_t>(node.value));
}

// Reverses extension_node_data: the pointer's bits are the id, so a null pointer is the node with
// value 0.
NodeId extension_node_of(gpointer data) {
  return NodeId(static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(data)));
}

// Set while the back end changes a control itself.
bool g_quiet = false;

// Keeps g_quiet set for the life of the guard. `previous` is initialised before the constructor
// body sets the flag, so guards nest: when an inner one ends, the outer one's quiet still holds.
// This works because GTK runs the handlers inside the setter call, while the guard is alive.
struct ExtensionQuiet {
  bool previous = g_quiet;
  ExtensionQuiet() { g_quiet = true; }
  ~ExtensionQuiet() { g_quiet = previous; }
};

// The common way out for the date, time, stepper and colour handlers. Changes made under an
// ExtensionQuiet stop here, so a value the program has just set is not echoed back to it as a
// user's edit.
void report_value(gpointer node, std::string text, std::string_view kind) {
  if (g_quiet) return;
  emit(extension_node_of(node),
       vesk_spec::Event(vesk_spec::Event::Custom{std::move(text), kind, 0}));
}

View make_view(GtkWidget* widget, std::string_view kind, NodeId node) {
  return View::make<GtkView>(widget, std::string(kind), node);
}

GtkWidget* widget_of_view(const View& view) {
  return widget_from(view);
}

struct ExtensionFitting {
  double width = 0;
  double height = 0;
};

// Takes natural sizes and drops the minimum ones. Both measurements pass -1 as the other
// dimension, so the height is the one at the natural width, not at a width the layout may later
// give.
ExtensionFitting extension_fitting(GtkWidget* widget) {
  int minimum = 0, natural_width = 0, natural_height = 0;
  gtk_widget_measure(widget, GTK_ORIENTATION_HORIZONTAL, -1, &minimum, &natural_width, nullptr,
                     nullptr);
  gtk_widget_measure(widget, GTK_ORIENTATION_VERTICAL, -1, &minimum, &natural_height, nullptr,
                     nullptr);
  return {static_cast<double>(natural_width), static_cast<double>(natural_height)};
}

// Date and time pickers ignore the proposal and keep their natural size, at least 60 by 22: a
// natural 48 by 30 gives 60 by 30.
vesk_geometry::Size picker_size(GtkWidget* widget) {
  const ExtensionFitting fit = extension_fitting(widget);
  return {std::max(std::ceil(fit.width), 60.0), std::max(std::ceil(fit.height), 22.0)};
}

// Search fields and combo boxes take the proposed width but keep their own height. With a natural
// width of 170, a proposal of 300 gives 300 and one of 80 gives 120, while an absent or infinite
// proposal gives 170.
vesk_geometry::Size text_size(GtkWidget* widget, const vesk_spec::SizeProposal& proposal) {
  const ExtensionFitting fit = extension_fitting(widget);
  const double width =
      proposal.width && std::isfinite(*proposal.width) ? *proposal.width : fit.width;
  return {std::max(width, 120.0), std::max(std::ceil(fit.height), 22.0)};
}

// ---- Date picker ----

GQuark part_quark(int index) {
  // The quarks are made once, on the first call. The index is not checked here, so it must be 0, 1
  // or 2.
  static const GQuark quarks[] = {g_quark_from_static_string("vesk-extension-part-0"),
                                  g_quark_from_static_string("vesk-extension-part-1"),
                                  g_quark_from_static_string("vesk-extension-part-2")};
  return quarks[index];
}

// Null for a null view and for a part that was never set, such as the seconds of a time picker
// without them. Callers rely on this to pass over placeholders and absent parts.
GtkWidget* part(GtkWidget* view, int index) {
  if (view == nullptr) return nullptr;
  return static_cast<GtkWidget*>(g_object_get_qdata(G_OBJECT(view), part_quark(index)));
}

// Stores a borrowed pointer with no reference. It stays valid because a part is the view itself or
// a widget inside its tree; a part taken out of the view would have to be cleared here too.
void set_part(GtkWidget* view, int index, GtkWidget* widget) {
  g_object_set_qdata(G_OBJECT(view), part_quark(index), widget);
}

// gtk_calendar_get_date hands over a reference, which is dropped once the numbers are read.
// GDateTime counts months from 1 to 12, so no shift is needed.
std::optional<datetime::VeskDate> calendar_date(GtkWidget* calendar) {
  GDateTime* date = gtk_calendar_get_date(GTK_CALENDAR(calendar));
  if (date == nullptr) return std::nullopt;
  int year = 0, month = 0, day = 0;
  g_date_time_get_ymd(date, &year, &month, &day);
  g_date_time_unref(date);
  return datetime::VeskDate::make(year, static_cast<std::uint32_t>(month),
                                  static_cast<std::uint32_t>(day));
}

// Shared by creation and patches; callers hold an ExtensionQuiet, since selecting a day runs the
// "day-selected" handler. A view without a calendar, such as a placeholder or null, is left alone.
void show_date(GtkWidget* view, const datetime::VeskDate& date) {
  GtkWidget* calendar = part(view, 0);
  if (calendar == nullptr) return;
  const auto shown = calendar_date(calendar);
  // Selecting only a different day avoids a needless "day-selected".
  if (!shown || *shown != date) {
    // GLib's dates reach from year 1 to 9999.
    if (GDateTime* at = g_date_time_new_utc(date.year, date.month, date.day, 0, 0, 0)) {
      gtk_calendar_select_day(GTK_CALENDAR(calendar), at);
      g_date_time_unref(at);
    }
  }
  // The label is set even when the calendar already had the day. A new calendar starts at today,
  // so a picker created with today's date selects nothing and gets its label only from here.
  if (GTK_IS_MENU_BUTTON(view)) {
    gtk_menu_button_set_label(GTK_MENU_BUTTON(view), datetime::to_string(date).c_str());
  }
}

View make_date(GtkToolkit&, const AnyRecord& record, NodeId node) {
  const auto* p =
      vesk_spec::props_of<datetime::DateProps>(datetime::kDatePickerKind, kToolkitKey, record);
  if (p == nullptr) return placeholder_view(datetime::kDatePickerKind, node);
  GtkWidget* calendar = gtk_calendar_new();
  GtkWidget* view = calendar;
  // Style 2 is the inline calendar, where the view and its part 0 are the same widget. Any other
  // style wraps the calendar in a popover, and the view is the button.
  if (p->style != 2) {
    // A compact button showing the date, the calendar in its popover.
    view = gtk_menu_button_new();
    GtkWidget* popover = gtk_popover_new();
    gtk_popover_set_child(GTK_POPOVER(popover), calendar);
    gtk_menu_button_set_popover(GTK_MENU_BUTTON(view), popover);
  }
  set_part(view, 0, calendar);
  g_signal_connect(
      calendar, "day-selected", G_CALLBACK(+[](GtkCalendar* chosen, gpointer data) {
        vesk_process::ffi_guard::contain([&] {
          const auto date = calendar_date(GTK_WIDGET(chosen));
          if (!date) return;
          // Finds the button by walking up from the calendar through its popover. The inline style
          // has no such ancestor, so only the value is reported.
          GtkWidget* button = gtk_widget_get_ancestor(GTK_WIDGET(chosen), GTK_TYPE_MENU_BUTTON);
          if (button != nullptr) {
            gtk_menu_button_set_label(GTK_MENU_BUTTON(button), datetime::to_string(*date).c_str());
          }
          report_value(data, datetime::to_string(*date), "datepicker:value");
        });
      }),
      extension_node_data(node));
  // The handler is already connected, so the initial date must be set under the guard or it would
  // be reported as a choice.
  const ExtensionQuiet quiet;
  show_date(view, p->value);
  return make_view(view, datetime::kDatePickerKind, node);
}

void update_date(GtkToolkit&, const View& view, const AnyRecord& record) {
  // A record of another type gives null and is ignored. The other update functions test their
  // patches the same way.
  const auto* patch = std::any_cast<datetime::DatePatch>(&record);
  if (patch == nullptr) return;
  const ExtensionQuiet quiet;
  show_date(widget_of_view(view), patch->date);
}

// ---- Time picker ----

void report_time(GtkSpinButton* button, gpointer data) {
  vesk_process::ffi_guard::contain([&] {
    // The spin buttons sit directly in the box that holds the parts, so the parent is the view.
    // Wrapping a spin button in another container would break this lookup.
    GtkWidget* view = gtk_widget_get_parent(GTK_WIDGET(button));
    datetime::VeskTime time;
    // Whichever spin button changed, all parts are read again, so the report is a whole time. A
    // missing seconds part reads as 0.
    const auto read = [&](int index) {
      GtkWidget* spin = part(view, index);
      return spin == nullptr ? 0
                             : static_cast<std::uint8_t>(
                                   gtk_spin_button_get_value_as_int(GTK_SPIN_BUTTON(spin)));
    };
    time.hour = read(0);
    time.minute = read(1);
    time.second = read(2);
    report_value(data, datetime::to_string(time), "timepicker:value");
  });
}

GtkWidget* time_spin(int upper) {
  GtkWidget* spin = gtk_spin_button_new_with_range(0, upper, 1);
  // Stepping up from 59 goes to 0, and down from 0 to 59. The parts do not carry into each other,
  // so the hour stays as it is when the minutes wrap.
  gtk_spin_button_set_wrap(GTK_SPIN_BUTTON(spin), TRUE);
  gtk_spin_button_set_numeric(GTK_SPIN_BUTTON(spin), TRUE);
  gtk_editable_set_width_chars(GTK_EDITABLE(spin), 2);
  // Two digits each.
  g_signal_connect(spin, "output", G_CALLBACK(+[](GtkSpinButton* button, gpointer) -> gboolean {
                     char text[8];
                     g_snprintf(text, sizeof text, "%02d",
                                gtk_spin_button_get_value_as_int(button));
                     // Writing the text only when it differs avoids needless change signals from
                     // the entry.
                     if (std::string_view(text) != gtk_editable_get_text(GTK_EDITABLE(button))) {
                       gtk_editable_set_text(GTK_EDITABLE(button), text);
                     }
                     // TRUE tells GTK the text has been set; otherwise it would put its own
                     // unpadded form over it, 7 instead of 07.
                     return TRUE;
                   }),
                   nullptr);
  return spin;
}

// Sets only the parts that exist and differ. When several differ, the time is half old and half
// new between the steps: going from 09:59 to 10:00 passes through 10:59. Callers therefore hold an
// ExtensionQuiet.
void show_time(GtkWidget* view, std::uint8_t hour, std::uint8_t minute, std::uint8_t second) {
  const std::uint8_t values[] = {hour, minute, second};
  for (int i = 0; i < 3; ++i) {
    GtkWidget* spin = part(view, i);
    if (spin != nullptr && gtk_spin_button_get_value_as_int(GTK_SPIN_BUTTON(spin)) != values[i]) {
      gtk_spin_button_set_value(GTK_SPIN_BUTTON(spin), values[i]);
    }
  }
}

View make_time(GtkToolkit&, const AnyRecord& record, NodeId node) {
  const auto* p =
      vesk_spec::props_of<datetime::TimeProps>(datetime::kTimePickerKind, kToolkitKey, record);
  if (p == nullptr) return placeholder_view(datetime::kTimePickerKind, node);
  GtkWidget* view = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 2);
  const int parts = p->seconds ? 3 : 2;
  // The highest hour, minute and second, in the order of the part indices that report_time and
  // show_time use.
  const int uppers[] = {23, 59, 59};
  for (int i = 0; i < parts; ++i) {
    if (i > 0) gtk_box_append(GTK_BOX(view), gtk_label_new(":"));
    GtkWidget* spin = time_spin(uppers[i]);
    gtk_box_append(GTK_BOX(view), spin);
    set_part(view, i, spin);
  }
  const ExtensionQuiet quiet;
  show_time(view, p->hour, p->minute, p->seconds ? p->second : 0);
  // Connected after the first time is shown, so creation runs no report. Without seconds only
  // parts 0 and 1 exist, and the loop stops there.
  for (int i = 0; i < parts; ++i) {
    g_signal_connect(part(view, i), "value-changed", G_CALLBACK(report_time),
                     extension_node_data(node));
  }
  return make_view(view, datetime::kTimePickerKind, node);
}

void update_time(GtkToolkit&, const View& view, const AnyRecord& record) {
  const auto* patch = std::any_cast<datetime::TimePatch>(&record);
  if (patch == nullptr) return;
  // Covers all three setters, so no in-between time is reported.
  const ExtensionQuiet quiet;
  show_time(widget_of_view(view), patch->hour, patch->minute, patch->second);
}

// ---- Stepper ----

GQuark decimals_quark() {
  static const GQuark quark = g_quark_from_static_string("vesk-stepper-decimals");
  return quark;
}

// The count is stored as the pointer value, so zero decimals and a count never set both read as 0.
std::uint32_t decimals_of(GtkWidget* spin) {
  return static_cast<std::uint32_t>(
      reinterpret_cast<std::uintptr_t>(g_object_get_qdata(G_OBJECT(spin), decimals_quark())));
}

// Cleans the props before GTK sees them: the range first, then the step, then the value clamped
// into that range. The widget's text goes through the "output" and "input" handlers instead of
// GTK's own formatting and parsing.
View make_stepper(GtkToolkit&, const AnyRecord& record, NodeId node) {
  const auto* p = vesk_spec::props_of<stepper::StepperProps>(stepper::kKind, kToolkitKey, record);
  if (p == nullptr) return placeholder_view(stepper::kKind, node);
  // A bound that is not a number bounds nothing; a maximum below the minimum is raised to it.
  constexpr double kFar = std::numeric_limits<double>::max();
  const double low = std::isnan(p->min) ? -kFar : p->min;
  // `low` is the second argument of std::max, so the range is never reversed, as std::clamp below
  // requires: a minimum of 10 with a maximum of 5 gives 10 to 10.
  const double high = std::max(std::isnan(p->max) ? kFar : p->max, low);
  // A zero, negative, infinite or not-a-number step becomes 1. The page step is ten times the
  // result.
  const double step = std::isfinite(p->step) && p->step > 0 ? p->step : 1;
  GtkAdjustment* adjustment = gtk_adjustment_new(
      std::clamp(std::isnan(p->value) ? low : p->value, low, high), low, high, step, step * 10, 0);
  GtkWidget* spin = gtk_spin_button_new(adjustment, 1, 0);
  // At most 65535 digits can be shown.
  const std::uint32_t decimals = std::min<std::uint32_t>(p->decimals, 65535);
  // GTK's own digit count was given as 0 above, so the "output" handler takes the number of
  // decimals from here.
  g_object_set_qdata(G_OBJECT(spin), decimals_quark(),
                     reinterpret_cast<gpointer>(static_cast<std::uintptr_t>(decimals)));
  // The text shows exactly the stepper's decimals; typed text reads up to its first non-number
  // (nothing numeric reads as 0), and the range clamps it.
  g_signal_connect(spin, "output", G_CALLBACK(+[](GtkSpinButton* button, gpointer) -> gboolean {
                     // Reads the count from the widget on each call, so the handler needs no data
                     // of its own.
                     const std::string text = stepper::fmt_value(decimals_of(GTK_WIDGET(button)),
                                                                 gtk_spin_button_get_value(button));
                     if (text != gtk_editable_get_text(GTK_EDITABLE(button))) {
                       gtk_editable_set_text(GTK_EDITABLE(button), text.c_str());
                     }
                     return TRUE;
                   }),
                   nullptr);
  g_signal_connect(spin, "input",
                   G_CALLBACK(+[](GtkSpinButton* button, double* value, gpointer) -> gint {
                     const char* text = gtk_editable_get_text(GTK_EDITABLE(button));
                     char* end = nullptr;
                     // Reads a point as the decimal mark in every locale: "2.5kg" reads 2.5, and
                     // "2,5" reads 2. An overflowing "1e999" is infinite and so becomes 0.
                     const double read = g_ascii_strtod(text, &end);
                     *value = end == text || !std::isfinite(read) ? 0.0 : read;
                     // TRUE marks the text as converted, so GTK does not try its own parsing.
                     return TRUE;
                   }),
                   nullptr);
  g_signal_connect(spin, "value-changed", G_CALLBACK(+[](GtkSpinButton* button, gpointer data) {
                     vesk_process::ffi_guard::contain([&] {
                       report_value(data, stepper::value_text(gtk_spin_button_get_value(button)),
                                    "stepper:value");
                     });
                   }),
                   extension_node_data(node));
  gtk_spin_button_update(GTK_SPIN_BUTTON(spin));
  return make_view(spin, stepper::kKind, node);
}

void update_stepper(GtkToolkit&, const View& view, const AnyRecord& record) {
  const auto* patch = std::any_cast<stepper::StepperPatch>(&record);
  GtkWidget* spin = widget_of_view(view);
  // The type test also passes over a placeholder, which is not a spin button.
  if (patch == nullptr || spin == nullptr || !GTK_IS_SPIN_BUTTON(spin)) return;
  const ExtensionQuiet quiet;
  gtk_spin_button_set_value(GTK_SPIN_BUTTON(spin), patch->value);
}

// Unlike the pickers, the width has no lower bound here. A view that is not a spin button gets a
// fixed 96 by 24.
vesk_geometry::Size measure_stepper(GtkToolkit&, const View& view, const vesk_spec::SizeProposal&) {
  GtkWidget* spin = widget_of_view(view);
  if (spin == nullptr || !GTK_IS_SPIN_BUTTON(spin)) return {96, 24};
  const ExtensionFitting fit = extension_fitting(spin);
  return {std::ceil(fit.width), std::max(std::ceil(fit.height), 22.0)};
}

// ---- Combo box ----

GtkWidget* entry_of(GtkWidget* combo) {
  // Null for a null widget, a placeholder, or a combo box whose child is not an entry, so callers
  // need only one test.
  if (combo == nullptr || !GTK_IS_COMBO_BOX(combo)) return nullptr;
  GtkWidget* child = gtk_combo_box_get_child(GTK_COMBO_BOX(combo));
  return child != nullptr && GTK_IS_ENTRY(child) ? child : nullptr;
}

// What one delayed report needs. The weak reference lets the entry be destroyed before the report
// runs. It must stay at the address where it was initialised, so the struct lives on the heap and
// is not copied.
struct PendingText {
  GWeakRef entry;
  NodeId node;
};

// Reports the editable's text to the node once per change, on the next turn: GTK replaces a text
// in two steps (emptied, then filled), and only the text it ends with is reported.
void on_text_changed(GtkEditable* editable, gpointer data) {
  // The "vesk-pending" mark allows one queued job per entry: the emptying step queues it, and the
  // filling step finds the mark and returns. Quiet is tested here, at the time of the change,
  // because the guard is gone by the time the job runs.
  if (g_quiet || g_object_get_data(G_OBJECT(editable), "vesk-pending") != nullptr) return;
  g_object_set_data(G_OBJECT(editable), "vesk-pending", GINT_TO_POINTER(1));
  auto* job = new PendingText{{}, extension_node_of(data)};
  g_weak_ref_init(&job->entry, editable);
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer pending) -> gboolean {
        auto* job = static_cast<PendingText*>(pending);
        // Gives a strong reference, or null if the entry is gone, in which case nothing is
        // reported. The reference is held through the emit, so a handler that removes the widget
        // does not free it under this code.
        if (auto* text = static_cast<GtkEditable*>(g_weak_ref_get(&job->entry))) {
          // Cleared before the emit, so a change made while the event is handled queues a report
          // of its own.
          g_object_set_data(G_OBJECT(text), "vesk-pending", nullptr);
          vesk_process::ffi_guard::contain([&] {
            emit(job->node,
                 vesk_spec::Event(vesk_spec::Event::TextChanged{gtk_editable_get_text(text)}));
          });
          g_object_unref(text);
        }
        return G_SOURCE_REMOVE;
      },
      job,
      [](gpointer pending) {
        // Runs when the source is removed, whether or not the job ran, so the job is freed in one
        // place.
        auto* job = static_cast<PendingText*>(pending);
        g_weak_ref_clear(&job->entry);
        delete job;
      });
}

View make_combo(GtkToolkit&, const AnyRecord& record, NodeId node) {
  const auto* p = vesk_spec::props_of<combobox::ComboProps>(combobox::kKind, kToolkitKey, record);
  if (p == nullptr) return placeholder_view(combobox::kKind, node);
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  GtkWidget* combo = gtk_combo_box_text_new_with_entry();
  for (const std::string& item : p->items) {
    gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(combo), item.c_str());
  }
  G_GNUC_END_IGNORE_DEPRECATIONS
  GtkWidget* entry = entry_of(combo);
  // The text is set before "changed" is connected, so the initial text is not reported.
  gtk_editable_set_text(GTK_EDITABLE(entry), p->text.c_str());
  if (!p->placeholder.empty()) {
    gtk_entry_set_placeholder_text(GTK_ENTRY(entry), p->placeholder.c_str());
  }
  // Typing and choosing an item both change the entry's text.
  g_signal_connect(entry, "changed", G_CALLBACK(on_text_changed), extension_node_data(node));
  return make_view(combo, combobox::kKind, node);
}

void update_combo(GtkToolkit&, const View& view, const AnyRecord& record) {
  const auto* patch = std::any_cast<combobox::ComboPatch>(&record);
  GtkWidget* combo = widget_of_view(view);
  GtkWidget* entry = entry_of(combo);
  if (patch == nullptr || entry == nullptr) return;
  // Replacing either the text or the items can change the entry, so both branches run under the
  // guard.
  const ExtensionQuiet quiet;
  if (const auto* text = std::get_if<combobox::ComboPatch::Text>(patch)) {
    // An equal text is not written again: doing so would move the user's cursor. This is the usual
    // case when the program sends back what was just typed.
    if (text->text != gtk_editable_get_text(GTK_EDITABLE(entry))) {
      gtk_editable_set_text(GTK_EDITABLE(entry), text->text.c_str());
    }
  } else if (const auto* items = std::get_if<combobox::ComboPatch::Items>(patch)) {
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_combo_box_text_remove_all(GTK_COMBO_BOX_TEXT(combo));
    for (const std::string& item : items->items) {
      gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(combo), item.c_str());
    }
    G_GNUC_END_IGNORE_DEPRECATIONS
  }
}

// ---- Colour well ----

// A component as the colour button holds it, clamped to 0..1 (not-a-number as 0).
float unit(double value) {
  // Not-a-number needs its own test: std::clamp only compares, and every comparison with it is
  // false, so it would pass through unchanged. Otherwise 1.2 becomes 1 and -0.3 becomes 0.
  return std::isnan(value) ? 0.0F : static_cast<float>(std::clamp(value, 0.0, 1.0));
}

GdkRGBA to_rgba(const vesk_geometry::Color& color) {
  return {unit(color.r), unit(color.g), unit(color.b), unit(color.a)};
}

// The button keeps single-precision components: each is read back as the shortest decimal that
// names it (0.1F reads 0.1, not 0.10000000149…).
double widened(float value) {
  std::array<char, 32> text{};
  // The float overload writes the fewest digits that still name this float, "0.1" for 0.1F.
  // Passing a double would write the long expansion instead.
  const auto written = std::to_chars(text.data(), text.data() + text.size(), value);
  // Starts from the plain widening, which remains the result if the text cannot be read back.
  double read = value;
  std::from_chars(text.data(), written.ptr, read);
  return read;
}

vesk_geometry::Color to_color(const GdkRGBA& rgba) {
  return {widened(rgba.red), widened(rgba.green), widened(rgba.blue), widened(rgba.alpha)};
}

View make_color(GtkToolkit&, const AnyRecord& record, NodeId node) {
  const auto* p =
      vesk_spec::props_of<colorpicker::ColorProps>(colorpicker::kKind, kToolkitKey, record);
  if (p == nullptr) return placeholder_view(colorpicker::kKind, node);
  const GdkRGBA rgba = to_rgba(p->color);
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  GtkWidget* well = gtk_color_button_new_with_rgba(&rgba);
  // Without alpha the chooser offers opaque colours only.
  gtk_color_chooser_set_use_alpha(GTK_COLOR_CHOOSER(well), p->alpha);
  if (!p->title.empty()) gtk_color_button_set_title(GTK_COLOR_BUTTON(well), p->title.c_str());
  G_GNUC_END_IGNORE_DEPRECATIONS
  // Only a colour the user chose is reported.
  g_signal_connect(well, "color-set", G_CALLBACK(+[](GtkColorButton* button, gpointer data) {
                     vesk_process::ffi_guard::contain([&] {
                       GdkRGBA chosen;
                       G_GNUC_BEGIN_IGNORE_DEPRECATIONS
                       gtk_color_chooser_get_rgba(GTK_COLOR_CHOOSER(button), &chosen);
                       G_GNUC_END_IGNORE_DEPRECATIONS
                       report_value(data, colorpicker::value_text(to_color(chosen)),
                                    "colorpicker:value");
                     });
                   }),
                   extension_node_data(node));
  return make_view(well, colorpicker::kKind, node);
}

void update_color(GtkToolkit&, const View& view, const AnyRecord& record) {
  const auto* patch = std::any_cast<colorpicker::ColorPatch>(&record);
  GtkWidget* well = widget_of_view(view);
  if (patch == nullptr || well == nullptr || !GTK_IS_COLOR_BUTTON(well)) return;
  const GdkRGBA rgba = to_rgba(patch->color);
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  GdkRGBA shown;
  gtk_color_chooser_get_rgba(GTK_COLOR_CHOOSER(well), &shown);
  // Both sides are single precision by now, so a patch that repeats the shown colour compares
  // equal and changes nothing.
  if (gdk_rgba_equal(&shown, &rgba)) return;
  const ExtensionQuiet quiet;
  gtk_color_chooser_set_rgba(GTK_COLOR_CHOOSER(well), &rgba);
  G_GNUC_END_IGNORE_DEPRECATIONS
}

// The natural size, at least 44 by 24, whatever is proposed.
vesk_geometry::Size measure_color(GtkToolkit&, const View& view, const vesk_spec::SizeProposal&) {
  const ExtensionFitting fit = extension_fitting(widget_of_view(view));
  return {std::max(std::ceil(fit.width), 44.0), std::max(std::ceil(fit.height), 24.0)};
}

// ---- Search field ----

View make_search(GtkToolkit&, const AnyRecord& record, NodeId node) {
  const auto* p =
      vesk_spec::props_of<searchfield::SearchProps>(searchfield::kKind, kToolkitKey, record);
  if (p == nullptr) return placeholder_view(searchfield::kKind, node);
  GtkWidget* field = gtk_search_entry_new();
  if (!p->placeholder.empty()) {
    g_object_set(field, "placeholder-text", p->placeholder.c_str(), nullptr);
  }
  // Set before the handler is connected, so the initial text is not reported.
  gtk_editable_set_text(GTK_EDITABLE(field), p->text.c_str());
  // Every edit, the clear icon included; not the delayed "search-changed".
  g_signal_connect(field, "changed", G_CALLBACK(on_text_changed), extension_node_data(node));
  return make_view(field, searchfield::kKind, node);
}

void update_search(GtkToolkit&, const View& view, const AnyRecord& record) {
  GtkWidget* field = widget_of_view(view);
  if (field == nullptr || !GTK_IS_SEARCH_ENTRY(field)) return;
  // The search pieces' own patch record sets the text the same way.
  const std::string* text = nullptr;
  // `text` points into the record, which outlives this call. A search patch that changes something
  // other than the text leaves it null, and nothing happens.
  if (const auto* patch = std::any_cast<searchfield::SearchTextPatch>(&record)) {
    text = &patch->text;
  } else if (const auto* host = std::any_cast<vesk_spec::props::SearchPatch>(&record)) {
    if (const auto* set = std::get_if<vesk_spec::props::SearchPatch::Text>(host)) text = &set->text;
  }
  if (text == nullptr || *text == gtk_editable_get_text(GTK_EDITABLE(field))) return;
  const ExtensionQuiet quiet;
  gtk_editable_set_text(GTK_EDITABLE(field), text->c_str());
}

// Ties each kind to its make, update and measure functions. The measure function decides the
// layout: date, time, stepper and colour controls keep their own size, while search fields and
// combo boxes follow the proposed width.
vesk_spec::Registry<GtkToolkit> make_registry() {
  using R = vesk_spec::Renderer<GtkToolkit>;
  vesk_spec::Registry<GtkToolkit> registry;
  registry.register_renderer(R{datetime::kDatePickerKind,
                               make_date,
                               update_date,
                               [](GtkToolkit&, const View& view, const vesk_spec::SizeProposal&) {
                                 return picker_size(widget_of_view(view));
                               },
                               {}});
  registry.register_renderer(R{datetime::kTimePickerKind,
                               make_time,
                               update_time,
                               [](GtkToolkit&, const View& view, const vesk_spec::SizeProposal&) {
                                 return picker_size(widget_of_view(view));
                               },
                               {}});
  registry.register_renderer(R{stepper::kKind, make_stepper, update_stepper, measure_stepper, {}});
  registry.register_renderer(R{colorpicker::kKind, make_color, update_color, measure_color, {}});
  registry.register_renderer(
      R{searchfield::kKind,
        make_search,
        update_search,
        [](GtkToolkit&, const View& view, const vesk_spec::SizeProposal& proposal) {
          return text_size(widget_of_view(view), proposal);
        },
        {}});
  registry.register_renderer(
      R{combobox::kKind,
        make_combo,
        update_combo,
        [](GtkToolkit&, const View& view, const vesk_spec::SizeProposal& proposal) {
          return text_size(widget_of_view(view), proposal);
        },
        {}});
  // Renderers of other libraries come after the back end's own.
  registry.register_all(linked_renderers());
  return registry;
}

// ---- Pull to refresh ----

struct RefreshWatch {
  NodeId node;
  bool armed = true;
  std::uint64_t generation = 0;  // counts overshoots; a quiet spell rearms
};

GQuark refresh_quark() {
  static const GQuark quark = g_quark_from_static_string("vesk-refresh-watch");
  return quark;
}

// Null when attach_refresh was never called for the widget.
RefreshWatch* watch_of(GtkWidget* widget) {
  return static_cast<RefreshWatch*>(g_object_get_qdata(G_OBJECT(widget), refresh_quark()));
}

constexpr guint kRearmMillis = 500;

// Each overshoot starts its own timer, and none is cancelled; a timer whose generation is out of
// date does nothing. With overshoots at 0, 100 and 200 ms, the timers at 500 and 600 find
// generation 3 instead of 1 and 2, and the one at 700 rearms.
void rearm_later(GtkWidget* scrolled, std::uint64_t generation) {
  struct Later {
    GtkWidget* widget;  // strong reference
    std::uint64_t generation;
  };
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, kRearmMillis,
      [](gpointer data) -> gboolean {
        auto* later = static_cast<Later*>(data);
        if (RefreshWatch* watch = watch_of(later->widget)) {
          if (watch->generation == later->generation) watch->armed = true;
        }
        return G_SOURCE_REMOVE;
      },
      new Later{GTK_WIDGET(g_object_ref(scrolled)), generation},
      [](gpointer data) {
        auto* later = static_cast<Later*>(data);
        g_object_unref(later->widget);
        delete later;
      });
}

}  // namespace

const vesk_spec::Renderer<GtkToolkit>* extension_renderer(std::string_view kind) {
  // Built on the first call and kept to the end of the process, so the renderers of other
  // libraries are collected at that moment.
  static const vesk_spec::Registry<GtkToolkit> registry = make_registry();
  return registry.find(kind);
}

// May be called again for the same widget: only the node changes, and no second set of handlers is
// connected, which would report each pull twice. The handlers look the watch up on each run, so
// they see the new node at once.
void attach_refresh(GtkWidget* scrolled, NodeId node) {
  if (scrolled == nullptr || !GTK_IS_SCROLLED_WINDOW(scrolled)) return;
  if (RefreshWatch* watch = watch_of(scrolled)) {
    watch->node = node;
    return;
  }
  // The widget owns the watch, which is deleted along with it.
  g_object_set_qdata_full(G_OBJECT(scrolled), refresh_quark(), new RefreshWatch{node},
                          [](gpointer data) { delete static_cast<RefreshWatch*>(data); });
  // GTK has no elastic pull: pulling past the top edge overshoots it.
  g_signal_connect(scrolled, "edge-overshot",
                   G_CALLBACK(+[](GtkScrolledWindow* window, GtkPositionType edge, gpointer) {
                     vesk_process::ffi_guard::contain([&] {
                       RefreshWatch* watch = watch_of(GTK_WIDGET(window));
                       if (watch == nullptr || edge != GTK_POS_TOP) return;
                       // Counted and timed even when not armed, so a pull that goes on keeps
                       // pushing the rearming back.
                       ++watch->generation;
                       rearm_later(GTK_WIDGET(window), watch->generation);
                       if (!watch->armed) return;
                       // Disarmed before the emit, so an overshoot caused while the event is
                       // handled is not reported again.
                       watch->armed = false;
                       emit(watch->node, vesk_spec::Event(vesk_spec::Event::Custom{
                                             std::string(), "pullrefresh:begin", 0}));
                     });
                   }),
                   nullptr);
  g_signal_connect(gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(scrolled)),
                   "value-changed", G_CALLBACK(+[](GtkAdjustment* adjustment, gpointer data) {
                     RefreshWatch* watch = watch_of(static_cast<GtkWidget*>(data));
                     // Scrolling away from the top ends the pull at once, without waiting for the
                     // 500 ms.
                     if (watch != nullptr && gtk_adjustment_get_value(adjustment) > 0) {
                       watch->armed = true;
                     }
                   }),
                   scrolled);
}

// For the inline style this is the picker itself. Date and time pickers share the part keys, so a
// time picker passed here would give its hour spin button.
GtkWidget* date_picker_calendar(GtkWidget* picker) {
  return part(picker, 0);
}

GtkWidget* time_picker_part(GtkWidget* picker, int index) {
  // The range is checked here because part_quark indexes its array unchecked. Index 2 is null for
  // a picker without seconds.
  return index >= 0 && index < 3 ? part(picker, index) : nullptr;
}

GtkWidget* combo_entry(GtkWidget* combo) {
  return entry_of(combo);
}

}  // namespace vesk_toolkit_gtk
