// Text-field focus, commands and text changes, and slider settling. A GtkEntry keeps its focus on
// Return (`activate` is the submit), so only a real focus loss reports `FocusChanged` false. Text
// set while the field is being edited keeps the caret where the person expects it. A slider
// settles at the release of the pointer that moved it and on every key step.
#include "text_fields_internal.hpp"

#include <algorithm>
#include <cstdint>
#include <string>

#include "backend.hpp"
#include "controls_internal.hpp"
#include "menus_internal.hpp"
#include "input_internal.hpp"
#include "vesk_process/ffi_guard.hpp"
#include "vesk_toolkit_gtk/rules.hpp"

namespace vesk_toolkit_gtk {

using vesk_spec::NodeId;

namespace {

gpointer field_node_data(NodeId node) {
  return reinterpret_cast<gpointer>(static_cast<std::uintptr_t>(node.value));
}

NodeId field_node_of(gpointer data) {
  return NodeId(static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(data)));
}

GtkWidget* focus_in(GtkWidget* widget) {
  GtkRoot* root = gtk_widget_get_root(widget);
  return root != nullptr ? gtk_root_get_focus(root) : nullptr;
}

gboolean on_field_key(GtkEventControllerKey* controller, guint keyval, guint keycode,
                      GdkModifierType state, gpointer data) {
  return vesk_process::ffi_guard::contain(false, [&] {
    const char* name = nullptr;
    switch (keyval) {
      case GDK_KEY_Up:
      case GDK_KEY_KP_Up:
        name = "ArrowUp";
        break;
      case GDK_KEY_Down:
      case GDK_KEY_KP_Down:
        name = "ArrowDown";
        break;
      case GDK_KEY_Escape:
        name = "Escape";
        break;
      default:
        return false;
    }
    // With a modifier the key is a selection or shortcut command, not the plain one.
    if (state & (GDK_SHIFT_MASK | GDK_CONTROL_MASK | GDK_ALT_MASK | GDK_SUPER_MASK)) return false;
    GtkWidget* entry = gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(controller));
    GtkWidget* responder = focus_in(entry);
    return input::text_command(responder != nullptr ? responder : entry, field_node_of(data), name,
                               keycode);
  });
}

// A slider's pointer: pressed, and whether the value moved since the press.
struct SliderTrack {
  NodeId node;
  bool pressed = false;
  bool moved = false;
  int key_steps = 0;  // inside a key binding's move
};

GQuark slider_quark() {
  static const GQuark quark = g_quark_from_static_string("vesk-slider-track");
  return quark;
}

SliderTrack* track_of(GtkWidget* scale) {
  return static_cast<SliderTrack*>(g_object_get_qdata(G_OBJECT(scale), slider_quark()));
}

void settled(GtkWidget* scale, NodeId node) {
  emit(node,
       vesk_spec::Event(vesk_spec::Event::ValueCommitted{gtk_range_get_value(GTK_RANGE(scale))}));
}

}  // namespace

void attach_text_field(GtkWidget* entry, NodeId node) {
  GtkEventController* focus = gtk_event_controller_focus_new();
  g_signal_connect(focus, "enter", G_CALLBACK(+[](GtkEventControllerFocus*, gpointer data) {
                     vesk_process::ffi_guard::contain([&] {
                       emit(field_node_of(data),
                            vesk_spec::Event(vesk_spec::Event::FocusChanged{true}));
                     });
                   }),
                   field_node_data(node));
  g_signal_connect(focus, "leave", G_CALLBACK(+[](GtkEventControllerFocus*, gpointer data) {
                     vesk_process::ffi_guard::contain([&] {
                       input::forget_keys(field_node_of(data));
                       emit(field_node_of(data),
                            vesk_spec::Event(vesk_spec::Event::FocusChanged{false}));
                     });
                   }),
                   field_node_data(node));
  gtk_widget_add_controller(entry, focus);
  GtkEventController* keys = gtk_event_controller_key_new();
  // Before the text moves its caret.
  gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
  g_signal_connect(keys, "key-pressed", G_CALLBACK(on_field_key), field_node_data(node));
  gtk_widget_add_controller(entry, keys);
}

void set_field_text(GtkWidget* entry, const std::string& text) {
  GtkEditable* editable = GTK_EDITABLE(entry);
  GtkWidget* focused = focus_in(entry);
  const bool editing =
      focused != nullptr && (focused == entry || gtk_widget_is_ancestor(focused, entry));
  if (!editing) {
    set_text_afresh(entry, text.c_str());
    return;
  }
  // GTK empties the field and inserts the new text with the caret at the start, where the next
  // key would go. It also turns its Select All off while the field is empty and turns it on again
  // only when the caret or the selection moves, so Ctrl+A would select nothing: the caret goes
  // to the end once before it goes where it belongs.
  const std::string before = gtk_editable_get_text(editable);
  const glong length = g_utf8_strlen(before.c_str(), static_cast<gssize>(before.size()));
  const glong position = std::clamp<glong>(gtk_editable_get_position(editable), 0, length);
  const auto caret =
      static_cast<std::size_t>(g_utf8_offset_to_pointer(before.c_str(), position) - before.c_str());
  set_text_afresh(entry, text.c_str());
  const std::size_t at = caret_after_replacing(before, text, caret);
  gtk_editable_set_position(editable, -1);
  gtk_editable_set_position(
      editable, static_cast<int>(g_utf8_pointer_to_offset(text.c_str(), text.c_str() + at)));
}

void attach_slider(GtkWidget* scale, NodeId node) {
  auto* track = new SliderTrack{node};
  g_object_set_qdata_full(G_OBJECT(scale), slider_quark(), track,
                          [](gpointer data) { delete static_cast<SliderTrack*>(data); });
  // Key steps run through the range's "move-slider" binding: a change inside it settles at once.
  g_signal_connect(scale, "move-slider", G_CALLBACK(+[](GtkRange* range, GtkScrollType, gpointer) {
                     if (SliderTrack* t = track_of(GTK_WIDGET(range))) ++t->key_steps;
                   }),
                   nullptr);
  g_signal_connect_after(scale, "move-slider",
                         G_CALLBACK(+[](GtkRange* range, GtkScrollType, gpointer) {
                           if (SliderTrack* t = track_of(GTK_WIDGET(range))) {
                             if (t->key_steps > 0) --t->key_steps;
                           }
                         }),
                         nullptr);
  // Runs after the plain report of the value.
  g_signal_connect_after(scale, "value-changed", G_CALLBACK(+[](GtkRange* range, gpointer) {
                           vesk_process::ffi_guard::contain([&] {
                             GtkWidget* widget = GTK_WIDGET(range);
                             SliderTrack* t = track_of(widget);
                             if (t == nullptr || changing_quietly()) return;
                             if (t->pressed) t->moved = true;
                             if (t->key_steps > 0) settled(widget, t->node);
                           });
                         }),
                         nullptr);
  // The pointer's press and release, seen before the range's own gestures take them.
  GtkEventController* pointer = gtk_event_controller_legacy_new();
  gtk_event_controller_set_propagation_phase(pointer, GTK_PHASE_CAPTURE);
  g_signal_connect(
      pointer, "event",
      G_CALLBACK(+[](GtkEventControllerLegacy* controller, GdkEvent* event, gpointer) -> gboolean {
        vesk_process::ffi_guard::contain([&] {
          GtkWidget* widget = gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(controller));
          SliderTrack* t = track_of(widget);
          if (t == nullptr) return;
          const GdkEventType type = gdk_event_get_event_type(event);
          if (type == GDK_BUTTON_PRESS) {
            t->pressed = true;
            t->moved = false;
          } else if (type == GDK_BUTTON_RELEASE && t->pressed) {
            t->pressed = false;
            if (t->moved) settled(widget, t->node);
          }
        });
        return FALSE;
      }),
      nullptr);
  gtk_widget_add_controller(scale, pointer);
}

}  // namespace vesk_toolkit_gtk
