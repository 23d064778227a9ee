// The undo history of single-line text, kept in the back end (see the header). Positions count
// characters, as GtkText's do. Every step checks the text still holds what it changed before it
// changes anything.
#include "field_history_internal.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "menus_internal.hpp"
#include "vesk_process/ffi_guard.hpp"

namespace vesk_toolkit_gtk::field_history {

namespace {

// One change of the text: `text` was inserted at, or deleted from, character `at`.
struct FieldEdit {
  bool insert = true;
  int at = 0;
  int chars = 0;  // the characters of `text`
  std::string text;
};

// How a step came about, for what may join it.
enum class StepKind : std::uint8_t {
  Typing,         // characters typed one by one
  Backspace,      // single characters deleted before the caret
  ForwardDelete,  // single characters deleted after the caret
  Other,          // a paste, a selection or word deleted, an undone or redone step
};

struct FieldStep {
  std::vector<FieldEdit> edits;
  StepKind kind = StepKind::Other;
  bool restores_selection = false;  // undoing it selects the text it deleted
  bool sealed = false;              // nothing joins it any more
};

// At most this many steps are kept; the oldest go first.
constexpr std::size_t kMaxSteps = 500;

struct FieldHistoryState {
  std::vector<FieldStep> undo;
  std::vector<FieldStep> redo;
  bool quiet = false;  // the history itself or the program changes the text
  bool open = false;   // the step on top began in the input event being handled
  guint closer = 0;    // the source that ends that event's step
  StepKind next_delete = StepKind::Other;
  bool next_delete_selection = false;
};

GQuark history_key() {
  static const GQuark quark = g_quark_from_static_string("vesk-field-history");
  return quark;
}

FieldHistoryState* history_state(GtkWidget* text) {
  return text != nullptr
             ? static_cast<FieldHistoryState*>(g_object_get_qdata(G_OBJECT(text), history_key()))
             : nullptr;
}

int char_count(std::string_view text) {
  return static_cast<int>(g_utf8_strlen(text.data(), static_cast<gssize>(text.size())));
}

bool ends_with_space(std::string_view text) {
  return !text.empty() &&
         g_unichar_isspace(g_utf8_get_char(g_utf8_prev_char(text.data() + text.size())));
}

bool all_space(std::string_view text) {
  if (text.empty()) return false;
  for (const char* at = text.data(); at < text.data() + text.size(); at = g_utf8_next_char(at)) {
    if (!g_unichar_isspace(g_utf8_get_char(at))) return false;
  }
  return true;
}

// Whether the user's edits are kept: GTK keeps none of a hidden or read-only text either.
bool keeps_edits(GtkWidget* text) {
  return gtk_text_get_visibility(GTK_TEXT(text)) && gtk_editable_get_editable(GTK_EDITABLE(text));
}

void forget(FieldHistoryState& history) {
  history.undo.clear();
  history.redo.clear();
  history.open = false;
}

// Ends the step of the input event being handled once that event is done (before the next one
// is dispatched: the source outranks the display's events).
void keep_open(GtkWidget* text, FieldHistoryState& history) {
  history.open = true;
  if (history.closer != 0) return;
  history.closer = g_idle_add_full(
      G_PRIORITY_HIGH,
      [](gpointer data) -> gboolean {
        if (FieldHistoryState* h = history_state(static_cast<GtkWidget*>(data))) {
          h->open = false;
          h->closer = 0;
        }
        return G_SOURCE_REMOVE;
      },
      g_object_ref(text), g_object_unref);
}

// Whether typing `edit` goes on the typing step on top, as GTK chains typing: right after it,
// no line breaks, a space after a space, a word's letters after its first, one character a time.
bool joins_typing(const FieldStep& step, const FieldEdit& edit) {
  if (step.sealed || step.kind != StepKind::Typing || step.edits.empty()) return false;
  const FieldEdit& last = step.edits.back();
  if (!last.insert || last.at + last.chars != edit.at) return false;
  if (last.text.find('\n') != std::string::npos || edit.text.find('\n') != std::string::npos) {
    return false;
  }
  if (edit.chars != 1) return false;
  if (all_space(edit.text)) return ends_with_space(last.text) || last.text.empty();
  return true;
}

bool joins_deletion(const FieldStep& step, StepKind kind, const FieldEdit& edit) {
  if (step.sealed || step.kind != kind || step.edits.empty() || edit.chars != 1) return false;
  const FieldEdit& last = step.edits.back();
  if (last.insert) return false;
  if (kind == StepKind::Backspace) return edit.at + edit.chars == last.at;
  return kind == StepKind::ForwardDelete && edit.at == last.at;
}

void push_step(FieldHistoryState& history, FieldStep step) {
  history.undo.push_back(std::move(step));
  if (history.undo.size() > kMaxSteps) history.undo.erase(history.undo.begin());
}

void record(GtkWidget* text, FieldHistoryState& history, FieldEdit edit, StepKind kind,
            bool selection) {
  history.redo.clear();
  if (history.open && !history.undo.empty()) {
    // What one input event does is one step (typing over a selection, a paste replacing it).
    FieldStep& step = history.undo.back();
    step.edits.push_back(std::move(edit));
    if (step.edits.back().insert && step.edits.back().chars == 1) step.kind = StepKind::Typing;
  } else if (!history.undo.empty() && edit.insert && joins_typing(history.undo.back(), edit)) {
    FieldEdit& last = history.undo.back().edits.back();
    last.text += edit.text;
    last.chars += edit.chars;
  } else if (!history.undo.empty() && !edit.insert &&
             joins_deletion(history.undo.back(), kind, edit)) {
    FieldEdit& last = history.undo.back().edits.back();
    if (kind == StepKind::Backspace) {
      last.text = edit.text + last.text;
      last.at = edit.at;
    } else {
      last.text += edit.text;
    }
    last.chars += edit.chars;
  } else {
    FieldStep step;
    step.kind = kind;
    step.restores_selection = selection;
    step.edits.push_back(std::move(edit));
    push_step(history, std::move(step));
  }
  keep_open(text, history);
}

void on_inserted(GtkEntryBuffer*, guint position, const char* chars, guint n_chars, gpointer data) {
  vesk_process::ffi_guard::contain([&] {
    auto* text = static_cast<GtkWidget*>(data);
    FieldHistoryState* history = history_state(text);
    if (history == nullptr || history->quiet || n_chars == 0) return;
    if (!keeps_edits(text)) {
      forget(*history);
      return;
    }
    const char* end = g_utf8_offset_to_pointer(chars, n_chars);
    FieldEdit edit{true, static_cast<int>(position), static_cast<int>(n_chars),
                   std::string(chars, static_cast<std::size_t>(end - chars))};
    const StepKind kind = n_chars == 1 ? StepKind::Typing : StepKind::Other;
    record(text, *history, std::move(edit), kind, false);
  });
}

// Before the text deletes: what is deleted, and whether from the selection or by the caret.
void on_delete(GtkEditable* editable, int start, int end, gpointer) {
  vesk_process::ffi_guard::contain([&] {
    GtkWidget* text = GTK_WIDGET(editable);
    FieldHistoryState* history = history_state(text);
    if (history == nullptr || history->quiet) return;
    if (!keeps_edits(text)) {
      forget(*history);
      return;
    }
    const std::string current = gtk_editable_get_text(editable);
    const int length = char_count(current);
    if (end < 0 || end > length) end = length;
    start = std::clamp(start, 0, end);
    if (start == end) return;
    int from = 0, to = 0;
    const bool selected = gtk_editable_get_selection_bounds(editable, &from, &to);
    const int caret = gtk_editable_get_position(editable);
    StepKind kind = StepKind::Other;
    bool selection = false;
    if (selected && from == start && to == end) {
      selection = true;
    } else if (!selected && caret == end) {
      kind = StepKind::Backspace;
    } else if (!selected && caret == start) {
      kind = StepKind::ForwardDelete;
    }
    const char* a = g_utf8_offset_to_pointer(current.c_str(), start);
    const char* b = g_utf8_offset_to_pointer(current.c_str(), end);
    FieldEdit edit{false, start, end - start, std::string(a, static_cast<std::size_t>(b - a))};
    record(text, *history, std::move(edit), kind, selection);
  });
}

// Whether the text holds what the edit inserted (for undoing it) or has room where it deleted.
bool text_allows(GtkWidget* text, const FieldEdit& edit, bool removing) {
  const std::string current = gtk_editable_get_text(GTK_EDITABLE(text));
  const int length = char_count(current);
  if (edit.at < 0 || edit.at > length) return false;
  if (!removing) return true;
  if (edit.at + edit.chars > length) return false;
  const char* a = g_utf8_offset_to_pointer(current.c_str(), edit.at);
  const char* b = g_utf8_offset_to_pointer(current.c_str(), edit.at + edit.chars);
  return std::string_view(a, static_cast<std::size_t>(b - a)) == edit.text;
}

// Makes the edit (or takes it back) quietly; false when the text does not allow it.
bool apply(GtkWidget* text, const FieldEdit& edit, bool backwards) {
  const bool inserting = edit.insert != backwards;
  if (!text_allows(text, edit, !inserting)) return false;
  GtkEditable* editable = GTK_EDITABLE(text);
  if (inserting) {
    int at = edit.at;
    gtk_editable_insert_text(editable, edit.text.c_str(), static_cast<int>(edit.text.size()), &at);
  } else {
    gtk_editable_delete_text(editable, edit.at, edit.at + edit.chars);
  }
  return true;
}

bool step_back_or_forth(GtkWidget* text, bool redo) {
  FieldHistoryState* history = history_state(text);
  if (history == nullptr) return false;
  std::vector<FieldStep>& from = redo ? history->redo : history->undo;
  if (from.empty()) return false;
  FieldStep step = std::move(from.back());
  from.pop_back();
  history->open = false;
  history->quiet = true;
  bool whole = true;
  if (redo) {
    for (const FieldEdit& edit : step.edits) whole = whole && apply(text, edit, false);
  } else {
    for (auto edit = step.edits.rbegin(); edit != step.edits.rend() && whole; ++edit) {
      whole = apply(text, *edit, true);
    }
  }
  history->quiet = false;
  if (!whole) {
    // The text was changed behind the history's back: nothing it holds fits any more.
    forget(*history);
    refresh_edit_actions();
    return false;
  }
  // The caret where the step's last change took place, and a deleted selection selected again.
  GtkEditable* editable = GTK_EDITABLE(text);
  if (redo) {
    const FieldEdit& last = step.edits.back();
    gtk_editable_set_position(editable, last.insert ? last.at + last.chars : last.at);
  } else {
    const FieldEdit& first = step.edits.front();
    if (!first.insert && step.restores_selection) {
      gtk_editable_select_region(editable, first.at, first.at + first.chars);
    } else {
      gtk_editable_set_position(editable, first.insert ? first.at : first.at + first.chars);
    }
  }
  (redo ? history->undo : history->redo).push_back(std::move(step));
  // What is typed next is a step of its own.
  if (!history->undo.empty()) history->undo.back().sealed = true;
  refresh_edit_actions();
  return true;
}

gboolean on_undo_key(GtkWidget* widget, GVariant*, gpointer data) {
  vesk_process::ffi_guard::contain([&] {
    if (GPOINTER_TO_INT(data) != 0) {
      redo(widget);
    } else {
      undo(widget);
    }
  });
  // Taken either way: the application's Undo must not act on something else meanwhile.
  return TRUE;
}

void add_key(GtkShortcutController* keys, guint keyval, GdkModifierType modifiers, bool redo) {
  gtk_shortcut_controller_add_shortcut(
      keys, gtk_shortcut_new(
                gtk_keyval_trigger_new(keyval, modifiers),
                gtk_callback_action_new(on_undo_key, GINT_TO_POINTER(redo ? 1 : 0), nullptr)));
}

}  // namespace

GtkWidget* holder_of(GtkWidget* editable) {
  GtkWidget* text = editable;
  while (text != nullptr && GTK_IS_EDITABLE(text) && !GTK_IS_TEXT(text)) {
    GtkEditable* delegate = gtk_editable_get_delegate(GTK_EDITABLE(text));
    if (delegate == nullptr) break;
    text = GTK_WIDGET(delegate);
  }
  return text != nullptr && GTK_IS_TEXT(text) ? text : nullptr;
}

bool attached(GtkWidget* text) {
  return history_state(text) != nullptr;
}

void attach(GtkWidget* text) {
  if (text == nullptr || !GTK_IS_TEXT(text) || attached(text)) return;
  g_object_set_qdata_full(G_OBJECT(text), history_key(), new FieldHistoryState,
                          [](gpointer data) { delete static_cast<FieldHistoryState*>(data); });
  gtk_editable_set_enable_undo(GTK_EDITABLE(text), FALSE);
  g_signal_connect(gtk_text_get_buffer(GTK_TEXT(text)), "inserted-text", G_CALLBACK(on_inserted),
                   text);
  g_signal_connect(text, "delete-text", G_CALLBACK(on_delete), nullptr);
  // A buffer put in later is another text: its edits are not followed, and the old ones no
  // longer fit it.
  g_signal_connect(text, "notify::buffer", G_CALLBACK(+[](GObject* object, GParamSpec*, gpointer) {
                     if (FieldHistoryState* h = history_state(GTK_WIDGET(object))) forget(*h);
                   }),
                   nullptr);
  // Before the text's own bindings, which would run GTK's emptied history.
  GtkEventController* keys = gtk_shortcut_controller_new();
  gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
  add_key(GTK_SHORTCUT_CONTROLLER(keys), GDK_KEY_z, GDK_CONTROL_MASK, false);
  add_key(GTK_SHORTCUT_CONTROLLER(keys), GDK_KEY_z,
          static_cast<GdkModifierType>(GDK_CONTROL_MASK | GDK_SHIFT_MASK), true);
  add_key(GTK_SHORTCUT_CONTROLLER(keys), GDK_KEY_y, GDK_CONTROL_MASK, true);
  gtk_widget_add_controller(text, keys);
}

bool can_undo(GtkWidget* text) {
  const FieldHistoryState* history = history_state(text);
  return history != nullptr && !history->undo.empty();
}

bool can_redo(GtkWidget* text) {
  const FieldHistoryState* history = history_state(text);
  return history != nullptr && !history->redo.empty();
}

bool undo(GtkWidget* text) {
  return step_back_or_forth(text, false);
}

bool redo(GtkWidget* text) {
  return step_back_or_forth(text, true);
}

void set_text_afresh(GtkWidget* text, const char* value) {
  FieldHistoryState* history = history_state(text);
  if (history != nullptr) history->quiet = true;
  gtk_editable_set_text(GTK_EDITABLE(text), value);
  if (history != nullptr) {
    history->quiet = false;
    forget(*history);
  }
}

}  // namespace vesk_toolkit_gtk::field_history
