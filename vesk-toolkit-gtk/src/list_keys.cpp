// The keyboard over the rows of a GtkListView: where Tab lands, what the arrows and Return do.
#include <algorithm>
#include <memory>
#include <utility>

#include <vesk_localization/search.hpp>

#include "backend.hpp"
#include "list_keys_internal.hpp"
#include "vesk_process/ffi_guard.hpp"

namespace vesk_toolkit_gtk::list {

std::optional<std::uint64_t> step_row(std::optional<std::uint64_t> from, RowStep step,
                                      std::uint64_t count, std::uint64_t page,
                                      const std::function<bool(std::uint64_t)>& choosable) {
  if (count == 0) return std::nullopt;
  const std::uint64_t last = count - 1;
  // The first choosable row from `start` on, walking up (towards 0) or down.
  const auto scan = [&](std::uint64_t start, bool up) -> std::optional<std::uint64_t> {
    for (std::uint64_t row = start;; row = up ? row - 1 : row + 1) {
      if (choosable(row)) return row;
      if ((up && row == 0) || (!up && row == last)) return std::nullopt;
    }
  };
  // The nearest choosable row at or past `target` in the step's direction, else on its other side.
  const auto near = [&](std::uint64_t target, bool up) {
    const std::optional<std::uint64_t> found = scan(target, up);
    return found ? found : scan(target, !up);
  };
  if (!from) {
    const bool from_end = step == RowStep::Last || step == RowStep::PageUp;
    return near(from_end ? last : 0, from_end);
  }
  const std::uint64_t at = std::min(*from, last);
  page = std::max<std::uint64_t>(page, 1);
  switch (step) {
    case RowStep::Previous:
      return at > 0 ? near(at - 1, true) : near(0, false);
    case RowStep::Next:
      return at < last ? near(at + 1, false) : near(last, true);
    case RowStep::First:
      return near(0, false);
    case RowStep::Last:
      return near(last, true);
    case RowStep::PageUp:
      return near(at > page ? at - page : 0, true);
    case RowStep::PageDown:
      return near(std::min(at + page, last), false);
  }
  return std::nullopt;
}

namespace {

// The text case-folded and without accents, so that typed and shown text compare alike ("ec"
// finds "Éclair", "E" finds "éclair"); empty for text that is not UTF-8. Whatever language the
// planner speaks, typing matches alike.
std::string fold(std::string_view text) {
  return vesk_localization::search::fold_marks({}, text);
}

// The one character the text repeats ("bbb" → "b"), or empty.
std::string repeated_character(const std::string& text) {
  if (text.empty()) return {};
  const char* second = g_utf8_next_char(text.c_str());
  const std::string first(text.c_str(), second);
  for (std::size_t at = 0; at < text.size(); at += first.size()) {
    if (text.compare(at, first.size(), first) != 0) return {};
  }
  return first;
}

}  // namespace

std::optional<std::uint64_t> TypeSelect::type(
    std::string_view typed, std::uint32_t time, std::uint64_t count,
    std::optional<std::uint64_t> current,
    const std::function<std::string(std::uint64_t)>& text_of) {
  const bool fresh = !typing(time);
  if (fresh) folded_.clear();
  last_ = time;
  folded_ += fold(typed);
  if (folded_.empty() || count == 0) return std::nullopt;
  const bool has_current = current && *current < count;
  const std::uint64_t at = has_current ? *current : 0;
  const std::uint64_t after = has_current ? (*current + 1) % count : 0;
  // Whether the row's text begins with `prefix`, or (`words`) one of its later words does.
  const auto begins = [&](std::uint64_t row, const std::string& prefix, bool words) {
    const std::string shown = text_of(row);
    if (shown.empty()) return false;
    if (!words) return fold(shown).starts_with(prefix);
    for (const std::size_t start : vesk_localization::search::word_starts(shown)) {
      if (start > 0 && fold(std::string_view(shown).substr(start)).starts_with(prefix)) {
        return true;
      }
    }
    return false;
  };
  // The first row from `from` on, wrapping around, whose text begins with `prefix`; when none
  // does, the first whose text has a word that begins with it ("gi" finds "Birthday gifts").
  const auto search = [&](std::uint64_t from,
                          const std::string& prefix) -> std::optional<std::uint64_t> {
    for (const bool words : {false, true}) {
      for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint64_t row = (from + i) % count;
        if (begins(row, prefix, words)) return row;
      }
    }
    return std::nullopt;
  };
  if (fresh) return search(after, folded_);
  if (const auto found = search(at, folded_)) return found;
  // The same letter again and again steps to the next row beginning with it.
  const std::string letter = repeated_character(folded_);
  if (!letter.empty()) return search(after, letter);
  return std::nullopt;
}

bool TypeSelect::typing(std::uint32_t time) const {
  // Key times count up and wrap around: the difference is the time between them.
  return last_ && !folded_.empty() && static_cast<std::uint32_t>(time - *last_) <= kPauseMs;
}

void TypeSelect::reset() {
  folded_.clear();
  last_.reset();
}

bool edits_text(GtkWidget* focus) {
  for (GtkWidget* widget = focus; widget != nullptr; widget = gtk_widget_get_parent(widget)) {
    if (GTK_IS_EDITABLE(widget) || GTK_IS_TEXT_VIEW(widget)) return true;
    if (GTK_IS_LIST_VIEW(widget)) break;
  }
  return false;
}

namespace {

struct Keyed {
  RowKeys keys;
  GtkWidget* view = nullptr;  // the list view, which owns this
  TypeSelect typing;
};

// The row widget (a child of the view) that holds the focus or the focused widget, if any.
GtkWidget* focused_row_widget(GtkWidget* view) {
  return gtk_widget_get_focus_child(view);
}

std::optional<std::uint64_t> row_of_widget(const Keyed& keyed, GtkWidget* row_widget) {
  GtkWidget* cell = row_widget != nullptr ? gtk_widget_get_first_child(row_widget) : nullptr;
  const std::int64_t row = cell != nullptr ? keyed.keys.position(cell) : -1;
  if (row < 0) return std::nullopt;
  return static_cast<std::uint64_t>(row);
}

// The bound cell showing the row, or null.
GtkWidget* cell_at(const Keyed& keyed, std::uint64_t row) {
  for (GtkWidget* cell : keyed.keys.cells()) {
    if (keyed.keys.position(cell) == static_cast<std::int64_t>(row)) return cell;
  }
  return nullptr;
}

// Focuses the row's widget; false when the row is not bound (yet).
bool grab_row(const Keyed& keyed, std::uint64_t row) {
  GtkWidget* cell = cell_at(keyed, row);
  GtkWidget* row_widget = cell != nullptr ? gtk_widget_get_parent(cell) : nullptr;
  if (row_widget == nullptr || gtk_widget_get_parent(row_widget) != keyed.view) return false;
  return gtk_widget_grab_focus(row_widget);
}

// Scrolls the row into view and gives it the focus, on a later frame when GTK binds it only then.
void focus_row(const std::shared_ptr<Keyed>& keyed, std::uint64_t row) {
  gtk_widget_activate_action(keyed->view, "list.scroll-to-item", "u", static_cast<guint>(row));
  if (grab_row(*keyed, row)) return;
  struct Retry {
    std::weak_ptr<Keyed> keyed;
    std::uint64_t row;
    int frames = 0;
  };
  gtk_widget_add_tick_callback(
      keyed->view,
      +[](GtkWidget*, GdkFrameClock*, gpointer data) -> gboolean {
        auto* retry = static_cast<Retry*>(data);
        return vesk_process::ffi_guard::contain(G_SOURCE_REMOVE, [&]() -> gboolean {
          const auto locked = retry->keyed.lock();
          if (!locked) return G_SOURCE_REMOVE;
          if (grab_row(*locked, retry->row)) return G_SOURCE_REMOVE;
          return ++retry->frames < 10 ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
        });
      },
      new Retry{keyed, row}, [](gpointer data) { delete static_cast<Retry*>(data); });
}

std::optional<RowStep> step_of(guint keyval) {
  switch (keyval) {
    case GDK_KEY_Up:
    case GDK_KEY_KP_Up:
      return RowStep::Previous;
    case GDK_KEY_Down:
    case GDK_KEY_KP_Down:
      return RowStep::Next;
    case GDK_KEY_Home:
    case GDK_KEY_KP_Home:
      return RowStep::First;
    case GDK_KEY_End:
    case GDK_KEY_KP_End:
      return RowStep::Last;
    case GDK_KEY_Page_Up:
    case GDK_KEY_KP_Page_Up:
      return RowStep::PageUp;
    case GDK_KEY_Page_Down:
    case GDK_KEY_KP_Page_Down:
      return RowStep::PageDown;
    default:
      return std::nullopt;
  }
}

bool is_return(guint keyval) {
  return keyval == GDK_KEY_Return || keyval == GDK_KEY_KP_Enter || keyval == GDK_KEY_ISO_Enter ||
         keyval == GDK_KEY_space || keyval == GDK_KEY_KP_Space;
}

// A letter (or a space within a search) typed over the rows: the row it finds is focused, and
// chosen unless choosing opens another level. Answers whether the key was typing (none: it was
// not, and is left to the other keys).
std::optional<bool> type_to_row(const std::shared_ptr<Keyed>& keyed, guint keyval,
                                std::uint32_t time, std::optional<std::uint64_t> from,
                                ArrowMode mode) {
  const RowKeys& keys = keyed->keys;
  if (!keys.type_text) return std::nullopt;
  const gunichar character = gdk_keyval_to_unicode(keyval);
  if (character == 0 || !g_unichar_isprint(character)) return std::nullopt;
  // A space chooses the focused row unless a search is under way.
  if (g_unichar_isspace(character) && !keyed->typing.typing(time)) return std::nullopt;
  char typed[8];
  const int length = g_unichar_to_utf8(character, typed);
  const std::optional<std::uint64_t> current = from ? from : keys.selected();
  const std::optional<std::uint64_t> row = keyed->typing.type(
      std::string_view(typed, static_cast<std::size_t>(length)), time, keys.count(), current,
      [&](std::uint64_t position) -> std::string {
        return keys.choosable(position) ? keys.type_text(position) : std::string();
      });
  if (!row) return true;
  focus_row(keyed, *row);
  if (mode != ArrowMode::Focus && row != keys.selected()) keys.choose(*row);
  return true;
}

bool on_key(const std::shared_ptr<Keyed>& keyed, guint keyval, GdkModifierType state,
            std::uint32_t time) {
  const RowKeys& keys = keyed->keys;
  if (state & (GDK_CONTROL_MASK | GDK_ALT_MASK | GDK_SUPER_MASK)) return false;
  const ArrowMode mode = keys.mode ? keys.mode() : ArrowMode::Gtk;
  GtkRoot* root = gtk_widget_get_root(keyed->view);
  GtkWidget* focus = root != nullptr ? gtk_root_get_focus(root) : nullptr;
  if (edits_text(focus)) return false;
  GtkWidget* row_widget = focused_row_widget(keyed->view);
  const std::optional<std::uint64_t> from = row_of_widget(*keyed, row_widget);
  if (const std::optional<bool> typed = type_to_row(keyed, keyval, time, from, mode)) {
    return *typed;
  }
  if (mode == ArrowMode::Gtk) return false;
  if (mode == ArrowMode::Focus && is_return(keyval)) {
    // Only the row itself: a button in the row takes its own Return.
    if (focus == nullptr || focus != row_widget || !from || !keys.choosable(*from)) return false;
    keys.choose(*from);
    return true;
  }
  const std::optional<RowStep> step = step_of(keyval);
  if (!step) return false;
  // Another key ends a search: a space after an arrow chooses again.
  keyed->typing.reset();
  std::uint64_t page = 1;
  if (row_widget != nullptr && gtk_widget_get_height(row_widget) > 0) {
    page = static_cast<std::uint64_t>(
        std::max(gtk_widget_get_height(keyed->view) / gtk_widget_get_height(row_widget) - 1, 1));
  }
  const std::optional<std::uint64_t> to = step_row(from, *step, keys.count(), page, keys.choosable);
  // Nothing to move to is still the list's: GTK would select a header or open a row.
  if (!to) return true;
  if (to != from || focus != row_widget) focus_row(keyed, *to);
  if (mode == ArrowMode::Choose && to != keys.selected()) keys.choose(*to);
  return true;
}

// The scrolled window took the focus itself, as GTK 4.8 lets it when the list's first row may
// not be chosen: the selected row, or the first one that may be, takes it instead, once GTK is
// done giving the focus away (a grab while it does is undone).
void on_scrolled_focus(const std::shared_ptr<Keyed>& keyed, GtkWidget* scrolled) {
  if (!gtk_widget_has_focus(scrolled)) return;
  g_object_ref(scrolled);
  post_job([weak = std::weak_ptr<Keyed>(keyed), scrolled] {
    const auto keyed = weak.lock();
    if (keyed && gtk_widget_has_focus(scrolled)) {
      const RowKeys& keys = keyed->keys;
      std::optional<std::uint64_t> row = keys.selected();
      if (!row || *row >= keys.count() || !keys.choosable(*row)) {
        row = step_row(std::nullopt, RowStep::First, keys.count(), 1, keys.choosable);
      }
      if (row) focus_row(keyed, *row);
    }
    g_object_unref(scrolled);
  });
}

}  // namespace

void attach_row_keys(GtkWidget* scrolled, GtkWidget* view, RowKeys keys) {
  auto keyed = std::make_shared<Keyed>(Keyed{std::move(keys), view});
  using Held = std::shared_ptr<Keyed>;
  GtkEventController* controller = gtk_event_controller_key_new();
  // Before the row's own bindings and the view's.
  gtk_event_controller_set_propagation_phase(controller, GTK_PHASE_CAPTURE);
  g_signal_connect_data(
      controller, "key-pressed",
      G_CALLBACK(+[](GtkEventControllerKey* controller, guint keyval, guint, GdkModifierType state,
                     gpointer data) -> gboolean {
        return vesk_process::ffi_guard::contain(false, [&] {
          std::uint32_t time =
              gtk_event_controller_get_current_event_time(GTK_EVENT_CONTROLLER(controller));
          if (time == 0) time = static_cast<std::uint32_t>(g_get_monotonic_time() / 1000);
          return on_key(*static_cast<Held*>(data), keyval, state, time);
        });
      }),
      new Held(keyed), [](gpointer data, GClosure*) { delete static_cast<Held*>(data); },
      GConnectFlags{});
  gtk_widget_add_controller(view, controller);
  g_signal_connect_data(
      scrolled, "notify::has-focus", G_CALLBACK(+[](GObject* object, GParamSpec*, gpointer data) {
        vesk_process::ffi_guard::contain(
            [&] { on_scrolled_focus(*static_cast<Held*>(data), GTK_WIDGET(object)); });
      }),
      new Held(keyed), [](gpointer data, GClosure*) { delete static_cast<Held*>(data); },
      GConnectFlags{});
}

}  // namespace vesk_toolkit_gtk::list
