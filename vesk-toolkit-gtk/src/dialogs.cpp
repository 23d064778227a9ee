// Presentations: alerts and prompts as modal message dialogs, open and save panels as native file
// choosers, and cover sheets as modal windows over the first window. Every request is answered
// exactly once through a presentation-answer event.
#include <fmt/format.h>

#include <algorithm>
#include <unordered_map>

#include <vesk_localization/localization.hpp>

#include "backend.hpp"
#include "dialogs_internal.hpp"
#include "vesk_process/ffi_guard.hpp"
#include "vesk_spec/event.hpp"
#include "vesk_spec/list_props.hpp"
#include "toolbar_internal.hpp"
#include "vesk_spec/present.hpp"
#include "vesk_spec/sidetable.hpp"
#include "vesk_toolkit_gtk/gtk_toolkit.hpp"

namespace vesk_toolkit_gtk {

using vesk_spec::present::PresentResult;

namespace {

// A shown presentation: a message dialog or a native file chooser.
struct Shown {
  // Exactly one of the two is set: show_dialog stores a dialog, show_panel a chooser. The
  // reference keeps the pointer valid until finish has destroyed the object and released it.
  GtkWindow* dialog = nullptr;              // owned reference
  GtkFileChooserNative* chooser = nullptr;  // owned reference
};

// Everything on screen, reached through dialogs(). An id in `shown` means its request still waits
// for an answer, so finish takes the entry out as it answers.
struct DialogState {
  std::unordered_map<std::uint64_t, Shown> shown;
  // Cover views shown as sheets: the cover's widget → its sheet window (owned reference).
  std::unordered_map<GtkWidget*, GtkWindow*> sheets;
};

// Built on first use and shared by all functions here. No lock guards it, so it belongs to the
// main thread, like the GTK objects it holds.
DialogState& dialogs() {
  static DialogState the_state;
  return the_state;
}

// A presentation belongs to no view, so the event goes out under the invalid node and the id alone
// ties it to its request.
void answer(std::uint64_t id, PresentResult result) {
  emit(vesk_spec::NodeId::invalid(),
       vesk_spec::Event(vesk_spec::Event::PresentationAnswered{id, std::move(result)}));
}

// Emits the answer when the request is still shown, then forgets and closes what showed it.
void finish(std::uint64_t id, PresentResult result) {
  DialogState& d = dialogs();
  const auto it = d.shown.find(id);
  if (it == d.shown.end()) return;
  // A copy, since erasing the entry would leave the iterator dangling while the pointers are still
  // needed below.
  const Shown shown = it->second;
  // Forgotten before the answer goes out: should a handler of that event dismiss the same id, the
  // nested call finds no entry and returns, so the request isn't answered twice.
  d.shown.erase(it);
  answer(id, std::move(result));
  if (shown.dialog != nullptr) {
    // Destroying takes the window off the screen and drops GTK's own hold; the unref then gives
    // back the reference taken in show_dialog.
    gtk_window_destroy(shown.dialog);
    g_object_unref(shown.dialog);
  }
  if (shown.chooser != nullptr) {
    gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(shown.chooser));
    g_object_unref(shown.chooser);
  }
}

// Covers the first window and the secondary ones only. Dialogs and sheets aren't in these records,
// which is why presentation_parent walks up to the topmost parent before asking.
bool is_our_window(GtkWindow* window) {
  State& s = state();
  if (s.first && s.first->window == window) return true;
  return std::any_of(s.secondary.begin(), s.secondary.end(),
                     [&](const auto& record) { return record->window == window; });
}

// The application's answer comes first: it is the window focused last, even if another program has
// the focus now. Without an application or such a window, only a window that is active at this
// moment counts, else null.
GtkWindow* key_window() {
  State& s = state();
  if (s.app != nullptr) {
    if (GtkWindow* window = gtk_application_get_active_window(s.app)) return window;
  }
  if (s.first && gtk_window_is_active(s.first->window)) return s.first->window;
  for (const auto& record : s.secondary) {
    if (gtk_window_is_active(record->window)) return record->window;
  }
  return nullptr;
}

// A dialog of ours shown over `parent`, if any.
GtkWindow* dialog_over(GtkWindow* parent) {
  // Looks at message dialogs only; file choosers have a null `dialog` and are passed over. The map
  // is unordered, so with several dialogs over one parent any of them may be answered.
  for (const auto& [id, shown] : dialogs().shown) {
    if (shown.dialog != nullptr && gtk_window_get_transient_for(shown.dialog) == parent) {
      return shown.dialog;
    }
  }
  return nullptr;
}

// What the response handler needs to know about its dialog. A non-null `entry` is what marks a
// prompt. The signal connection owns the context and frees it through free_context.
struct AlertContext {
  std::uint64_t id = 0;
  int buttons = 0;
  GtkEditable* entry = nullptr;  // a prompt's text field
};

// Alerts and prompts share this handler. A prompt answers its text for response 0 (the OK button
// or Enter) and stays cancelled for any other code; an alert leaves the choice to alert_result.
void on_dialog_response(GtkDialog*, int response, gpointer data) {
  vesk_process::ffi_guard::contain([&] {
    const auto* context = static_cast<AlertContext*>(data);
    PresentResult result = vesk_spec::present::Cancelled{};
    if (context->entry != nullptr) {
      // The text is read before finish runs, because finish destroys the dialog and the entry
      // inside it.
      if (response == 0) result = vesk_spec::present::Text{gtk_editable_get_text(context->entry)};
    } else {
      result = alert_result(response, context->buttons);
    }
    finish(context->id, std::move(result));
  });
}

// Runs when GObject drops the signal's closure, at the latest when the dialog is finalized, so the
// handler never outlives its context.
void free_context(gpointer data, GClosure*) {
  delete static_cast<AlertContext*>(data);
}

// Title and message go through "%s" since GTK takes printf formats here: a title such as "50%
// done" would otherwise be read as a conversion. No stock buttons are added, so the non-negative
// response codes are those the callers assign.
GtkWindow* message_dialog(GtkWindow* parent, const std::string& title,
                          const std::optional<std::string>& message, GtkMessageType type) {
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  GtkWidget* dialog = gtk_message_dialog_new(
      parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), type,
      GTK_BUTTONS_NONE, "%s", title.c_str());
  if (message) {
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", message->c_str());
  }
  G_GNUC_END_IGNORE_DEPRECATIONS
  return GTK_WINDOW(dialog);
}

void show_dialog(std::uint64_t id, GtkWindow* dialog, AlertContext* context) {
  // From here the connection owns `context`; callers must not free it or use it after show_dialog.
  g_signal_connect_data(dialog, "response", G_CALLBACK(on_dialog_response), context, free_context,
                        GConnectFlags{});
  // Joining the application lets key_window find the dialog as the active window, so a
  // presentation requested while it has the focus stacks on it.
  if (state().app != nullptr) gtk_window_set_application(dialog, state().app);
  DialogState& d = dialogs();
  if (auto old = d.shown.find(id); old != d.shown.end()) {
    // A second request under the same id: the older one's entry is dropped, its dialog left.
    if (old->second.dialog) g_object_unref(old->second.dialog);
    if (old->second.chooser) g_object_unref(old->second.chooser);
    d.shown.erase(old);
  }
  // A second reference besides GTK's own, so the pointer stays valid for finish even if the window
  // was destroyed in between.
  d.shown[id] = Shown{GTK_WINDOW(g_object_ref(dialog)), nullptr};
  gtk_window_present(dialog);
}

void show_alert(std::uint64_t id, GtkWindow* parent, const vesk_spec::present::Alert& alert) {
  // One destructive button is enough to give the whole alert the warning type.
  const bool warning = std::any_of(alert.buttons.begin(), alert.buttons.end(), [](const auto& b) {
    return b.role == vesk_spec::present::ButtonRole::Destructive;
  });
  GtkWindow* dialog = message_dialog(parent, alert.title, alert.message,
                                     warning ? GTK_MESSAGE_WARNING : GTK_MESSAGE_INFO);
  // The count is the upper bound alert_result checks responses against, so it must match the
  // buttons added below.
  auto* context = new AlertContext{id, static_cast<int>(alert.buttons.size()), nullptr};
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  if (alert.buttons.empty()) {
    // The standard single button.
    gtk_dialog_add_button(GTK_DIALOG(dialog), vesk_localization::t("vesk_ok").c_str(), 0);
    // Counted as a button, so its response 0 is answered as button 0. With the count left at 0 the
    // test 0 < 0 would fail and pressing OK would answer cancelled.
    context->buttons = 1;
  }
  // The response code is the button's index: for Delete and Cancel in that order, Cancel responds
  // 1 and the answer is Button{1}.
  for (std::size_t i = 0; i < alert.buttons.size(); ++i) {
    gtk_dialog_add_button(GTK_DIALOG(dialog), alert.buttons[i].title.c_str(), static_cast<int>(i));
  }
  // Enter presses the first button, whatever its role.
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), 0);
  G_GNUC_END_IGNORE_DEPRECATIONS
  show_dialog(id, dialog, context);
}

void show_prompt(std::uint64_t id, GtkWindow* parent, const vesk_spec::present::Prompt& prompt) {
  GtkWindow* dialog = message_dialog(parent, prompt.title, prompt.message, GTK_MESSAGE_QUESTION);
  GtkWidget* entry = gtk_entry_new();
  gtk_widget_set_size_request(entry, 260, -1);
  gtk_editable_set_text(GTK_EDITABLE(entry), prompt.text.c_str());
  gtk_entry_set_placeholder_text(GTK_ENTRY(entry), prompt.placeholder.c_str());
  // Enter in the field triggers the default response, set to 0 below, and so answers the text just
  // as the OK button does.
  gtk_entry_set_activates_default(GTK_ENTRY(entry), TRUE);
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  gtk_box_append(GTK_BOX(gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog))), entry);
  gtk_dialog_add_button(GTK_DIALOG(dialog), prompt.ok.c_str(), 0);
  gtk_dialog_add_button(GTK_DIALOG(dialog), prompt.cancel.c_str(), 1);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), 0);
  G_GNUC_END_IGNORE_DEPRECATIONS
  show_dialog(id, dialog, new AlertContext{id, 2, GTK_EDITABLE(entry)});
}

// Selects the chooser's action, its accept label and the options that apply, and later how
// on_panel_response collects the result.
enum class PanelKind { Files, Folder, Save };

struct PanelContext {
  std::uint64_t id = 0;
  PanelKind kind = PanelKind::Files;
};

// Turns the chosen files into local paths. Any response but accept leaves the list empty, which is
// answered as cancelled.
void on_panel_response(GtkNativeDialog* native, int response, gpointer data) {
  vesk_process::ffi_guard::contain([&] {
    const auto* context = static_cast<PanelContext*>(data);
    std::vector<std::string> paths;
    if (response == GTK_RESPONSE_ACCEPT) {
      GtkFileChooser* chooser = GTK_FILE_CHOOSER(native);
      if (context->kind == PanelKind::Save) {
        if (GFile* file = gtk_file_chooser_get_file(chooser)) {
          // A file without a local path, such as one on some remote locations, gives null and is
          // skipped. If nothing else was chosen, the request ends as cancelled.
          if (gchar* path = g_file_get_path(file)) {
            paths.emplace_back(path);
            g_free(path);
          }
          g_object_unref(file);
        }
      } else {
        GListModel* files = gtk_file_chooser_get_files(chooser);
        const guint n = g_list_model_get_n_items(files);
        for (guint i = 0; i < n; ++i) {
          // The list model hands out a new reference for each item, so each file is released in
          // the loop and the list itself after it.
          auto* file = G_FILE(g_list_model_get_item(files, i));
          if (gchar* path = g_file_get_path(file)) {
            paths.emplace_back(path);
            g_free(path);
          }
          g_object_unref(file);
        }
        g_object_unref(files);
      }
    }
    // The panels never answer an empty list.
    if (paths.empty()) {
      finish(context->id, vesk_spec::present::Cancelled{});
    } else {
      finish(context->id, vesk_spec::present::Paths{std::move(paths)});
    }
  });
}

void free_panel_context(gpointer data, GClosure*) {
  delete static_cast<PanelContext*>(data);
}

// Files, folder and save panels differ only by `kind`. `multiple` takes effect for files alone,
// `name` for saving alone, and filters for both of these but not for folders.
void show_panel(std::uint64_t id, GtkWindow* parent, PanelKind kind, const std::string& message,
                std::span<const vesk_spec::present::FileFilter> filters, bool multiple,
                const std::string& name) {
  const GtkFileChooserAction action = kind == PanelKind::Folder
                                          ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                      : kind == PanelKind::Save ? GTK_FILE_CHOOSER_ACTION_SAVE
                                                                : GTK_FILE_CHOOSER_ACTION_OPEN;
  const std::string accept = vesk_localization::t(kind == PanelKind::Folder ? "vesk_open_folder"
                                                  : kind == PanelKind::Save ? "vesk_save"
                                                                            : "vesk_open");
  const std::string cancel = vesk_localization::t("vesk_cancel");
  // The message becomes the chooser's title; with an empty one, null leaves the title to GTK.
  GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
      message.empty() ? nullptr : message.c_str(), parent, action, accept.c_str(), cancel.c_str());
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
  GtkFileChooser* as_chooser = GTK_FILE_CHOOSER(chooser);
  if (kind == PanelKind::Files) gtk_file_chooser_set_select_multiple(as_chooser, multiple);
  if (kind == PanelKind::Folder) gtk_file_chooser_set_create_folders(as_chooser, TRUE);
  if (kind == PanelKind::Save && !name.empty()) {
    gtk_file_chooser_set_current_name(as_chooser, name.c_str());
  }
  if (kind != PanelKind::Folder) {
    // Null when the request names no extension: the chooser then gets no filter and shows all
    // files. Adding the filter makes the chooser hold it, so our own reference is released.
    if (GtkFileFilter* filter = make_file_filter(filters)) {
      gtk_file_chooser_add_filter(as_chooser, filter);
      gtk_file_chooser_set_filter(as_chooser, filter);
      g_object_unref(filter);
    }
  }
  g_signal_connect_data(chooser, "response", G_CALLBACK(on_panel_response),
                        new PanelContext{id, kind}, free_panel_context, GConnectFlags{});
  DialogState& d = dialogs();
  if (auto old = d.shown.find(id); old != d.shown.end()) {
    if (old->second.dialog) g_object_unref(old->second.dialog);
    if (old->second.chooser) g_object_unref(old->second.chooser);
    d.shown.erase(old);
  }
  // GTK doesn't keep a native chooser alive by itself, unlike a window. This reference is what
  // holds it while it is shown, so it is stored before the show call.
  d.shown[id] = Shown{nullptr, chooser};  // the reference made by `new`
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

// ---- Cover sheets ----

gboolean on_sheet_escape(GtkWidget* widget, GVariant*, gpointer data) {
  return vesk_process::ffi_guard::contain(FALSE, [&]() -> gboolean {
    (void)widget;
    // The node id travels in the data pointer itself, not behind it, so the action needs no
    // destroy function.
    const auto node =
        vesk_spec::NodeId(static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(data)));
    // Escape only asks: the sheet stays open until a dismiss patch reaches update_cover. TRUE
    // marks the key as handled.
    emit(node, vesk_spec::Event(vesk_spec::Event::BackRequested{false}));
    return TRUE;
  });
}

// Does nothing for a cover without a sheet, so present_sheet and forget_cover call it without
// asking first.
void end_sheet(GtkWidget* cover) {
  DialogState& d = dialogs();
  const auto it = d.sheets.find(cover);
  if (it == d.sheets.end()) return;
  GtkWindow* sheet = it->second;
  d.sheets.erase(it);
  // The cover's view belongs to the element tree: it leaves the sheet before the sheet goes.
  if (gtk_window_get_child(sheet) == cover) gtk_window_set_child(sheet, nullptr);
  gtk_window_destroy(sheet);
  g_object_unref(sheet);
}

// How a cover is presented, fixed when realize_cover makes it. Without `sheet` the cover is shown
// in place and the other two have no effect.
struct CoverFlags {
  bool sheet = false;
  bool half = false;
  bool large = false;
};

// Null for a widget realize_cover didn't make; update_cover uses that to refuse other views.
CoverFlags* cover_flags(GtkWidget* widget) {
  return static_cast<CoverFlags*>(g_object_get_data(G_OBJECT(widget), "vesk-cover"));
}

void present_sheet(GtkWidget* cover, vesk_spec::NodeId node, const CoverFlags& flags) {
  State& s = state();
  // Without a first window there is nothing to size the sheet by or put it over, so the patch has
  // no visible effect.
  if (!s.first) return;
  GtkWidget* content = widget_from(s.first->content);
  const double width = content != nullptr ? gtk_widget_get_width(content) : 0;
  const double height = content != nullptr ? gtk_widget_get_height(content) : 0;
  // Measured once, from the content's size at this moment. The sheet can't be resized and doesn't
  // follow later changes of the window; presenting again builds a new one.
  const vesk_geometry::Size size = cover_sheet_size({width, height}, flags.half, flags.large);
  // Presenting a cover that already has a sheet replaces it. The old sheet lets go of the cover
  // here, before the new one takes it.
  end_sheet(cover);

  GtkWidget* window = gtk_window_new();
  auto* sheet = GTK_WINDOW(g_object_ref_sink(window));
  gtk_window_set_modal(sheet, TRUE);
  gtk_window_set_transient_for(sheet, s.first->window);
  gtk_window_set_destroy_with_parent(sheet, TRUE);
  gtk_window_set_resizable(sheet, FALSE);
  gtk_window_set_default_size(sheet, static_cast<int>(size.width), static_cast<int>(size.height));
  if (GtkWidget* parent = gtk_widget_get_parent(cover)) {
    // Unparenting drops the parent's reference, which may be the last one; this one carries the
    // cover over to the sheet.
    g_object_ref(cover);
    gtk_widget_unparent(cover);
    gtk_window_set_child(sheet, cover);
    g_object_unref(cover);
    (void)parent;
  } else {
    gtk_window_set_child(sheet, cover);
  }
  gtk_widget_set_visible(cover, TRUE);
  // The cover is the sheet's only child, so its frame starts at the origin and fills the whole
  // size.
  set_child_frame(cover, {{0, 0}, size});
  gtk_widget_set_size_request(cover, static_cast<int>(size.width), static_cast<int>(size.height));
  GtkEventController* keys = gtk_shortcut_controller_new();
  gtk_shortcut_controller_add_shortcut(
      GTK_SHORTCUT_CONTROLLER(keys),
      gtk_shortcut_new(
          gtk_keyval_trigger_new(GDK_KEY_Escape, GdkModifierType{}),
          gtk_callback_action_new(
              on_sheet_escape, reinterpret_cast<gpointer>(static_cast<std::uintptr_t>(node.value)),
              nullptr)));
  gtk_widget_add_controller(window, keys);
  // The map takes over the reference from g_object_ref_sink; end_sheet releases it.
  dialogs().sheets[cover] = sheet;
  // Shown on the next turn, outside the element tree's call, unless it was dismissed or replaced
  // meanwhile (a destroyed modal sheet shown again would take the input of every window).
  g_object_ref(sheet);
  // The job has a reference of its own, so the pointer stays valid even if end_sheet ran first. It
  // is compared with the map's values, not looked up by cover, because the same cover may have a
  // newer sheet by now.
  post_job([sheet] {
    const auto& sheets = dialogs().sheets;
    const bool current = std::any_of(sheets.begin(), sheets.end(),
                                     [sheet](const auto& entry) { return entry.second == sheet; });
    if (current && gtk_window_get_transient_for(sheet) != nullptr) gtk_window_present(sheet);
    g_object_unref(sheet);
  });
  // Sent last, when the sheet is already registered, so a handler that calls cover_sheet_of gets
  // the new window. It tells the cover's node the size its content now has.
  emit(node, vesk_spec::Event(vesk_spec::Event::Resized{size}));
}

}  // namespace

// GTK's predefined responses are negative (closing the window gives -4), so they can't collide
// with an index. With two buttons, 1 answers Button{1}, while 2 and -4 answer cancelled.
PresentResult alert_result(int response, int buttons) {
  // Only a button's own code answers with its index; a dialog closed any other way (the close
  // button, Escape, a dismissal) answers cancelled.
  if (response >= 0 && response < buttons) {
    return vesk_spec::present::Button{static_cast<std::size_t>(response)};
  }
  return vesk_spec::present::Cancelled{};
}

// Merges all filters into one, so the user sees a single entry accepting every listed extension.
// Filters named "Images" and "Text" give the name "Images, Text". The caller owns the returned
// reference.
GtkFileFilter* make_file_filter(std::span<const vesk_spec::present::FileFilter> filters) {
  std::vector<std::string> suffixes;
  std::string name;
  for (const auto& filter : filters) {
    for (const auto& extension : filter.extensions) suffixes.push_back(extension);
    if (!filter.name.empty()) name += name.empty() ? filter.name : ", " + filter.name;
  }
  if (suffixes.empty()) return nullptr;
  GtkFileFilter* filter = gtk_file_filter_new();
  if (!name.empty()) gtk_file_filter_set_name(filter, name.c_str());
  for (const auto& suffix : suffixes) gtk_file_filter_add_suffix(filter, suffix.c_str());
  return filter;
}

// For an 800 by 600 window a plain sheet is 640 by 520: 760 is capped at 640, and 600 less 80
// fits. Half gives a height of 300, large a width of 760. An unmeasured window of 0 by 0 still
// gives 320 by 300, or 320 by 160 for half, so a sheet can be bigger than a very small window.
vesk_geometry::Size cover_sheet_size(vesk_geometry::Size window, bool half, bool large) {
  // Clamping caps at the maximum first, then raises to the minimum.
  const auto clamp = [](double value, double low, double high) {
    return std::max(std::min(value, high), low);
  };
  const double max_height = large ? 880 : 620;
  const double max_width = large ? 1040 : 640;
  const double height = half ? clamp(window.height * 0.5, 160, max_height)
                             : clamp(window.height - 80, 300, max_height);
  const double width = clamp(window.width - 40, 320, max_width);
  return {width, height};
}

// Prefers the key window, even when it is itself a sheet or dialog, provided the chain of parents
// above it ends in one of our windows. Otherwise it takes the first window, and null if there is
// none.
GtkWindow* presentation_parent() {
  GtkWindow* candidate = nullptr;
  if (GtkWindow* key = key_window()) {
    GtkWindow* top = key;
    while (GtkWindow* parent = gtk_window_get_transient_for(top)) top = parent;
    if (is_our_window(top)) candidate = key;
  }
  if (candidate == nullptr && state().first) candidate = state().first->window;
  if (candidate == nullptr) return nullptr;
  // A second presentation stacks on one already shown.
  while (GtkWindow* over = dialog_over(candidate)) candidate = over;
  return candidate;
}

// Null for an unknown or already answered id, and also for a request shown as a file chooser. The
// pointer is borrowed: finish releases it.
GtkWindow* shown_dialog(std::uint64_t id) {
  const auto it = dialogs().shown.find(id);
  return it == dialogs().shown.end() ? nullptr : it->second.dialog;
}

GtkFileChooserNative* shown_chooser(std::uint64_t id) {
  const auto it = dialogs().shown.find(id);
  return it == dialogs().shown.end() ? nullptr : it->second.chooser;
}

GtkWindow* cover_sheet_of(GtkWidget* cover) {
  const auto it = dialogs().sheets.find(cover);
  return it == dialogs().sheets.end() ? nullptr : it->second;
}

GtkWidget* realize_cover(const vesk_spec::props::CoverProps& props) {
  GtkWidget* box = vesk_box_new();
  auto* flags = new CoverFlags{props.as_sheet(), props.half_height, props.large};
  // The flags live as long as the box: GObject runs the deleter when the box is finalized or the
  // key is set again.
  g_object_set_data_full(G_OBJECT(box), "vesk-cover", flags,
                         [](gpointer data) { delete static_cast<CoverFlags*>(data); });
  return box;
}

// The result tells whether the widget is a cover, not whether anything changed: a patch that is
// neither present nor dismiss still answers true.
bool update_cover(GtkWidget* widget, vesk_spec::NodeId node,
                  const vesk_spec::props::CoverPatch& patch) {
  CoverFlags* flags = cover_flags(widget);
  if (flags == nullptr) return false;
  if (const auto* present = std::get_if<vesk_spec::props::CoverPatch::Present>(&patch)) {
    // Without a fill the earlier background stays.
    if (present->fill) {
      box_set_background(widget, vesk_spec::Paint(*present->fill));
    }
    if (flags->sheet) {
      present_sheet(widget, node, *flags);
    } else {
      gtk_widget_set_visible(widget, TRUE);
      toolbar::cover_presented(widget);
    }
  } else if (std::holds_alternative<vesk_spec::props::CoverPatch::Dismiss>(patch)) {
    if (flags->sheet) {
      end_sheet(widget);
    } else {
      gtk_widget_set_visible(widget, FALSE);
      toolbar::cover_dismissed(widget);
    }
  }
  return true;
}

// The map of sheets keys on the bare pointer and holds no reference to the cover. The entry must
// go before the widget does, or a later widget at the same address would be taken for this cover.
void forget_cover(GtkWidget* widget) {
  toolbar::cover_dismissed(widget);
  end_sheet(widget);
}

// ---- Toolkit operations ----

void GtkToolkit::present(std::uint64_t id, const vesk_spec::present::PresentSpec& spec) {
  GtkWindow* parent = presentation_parent();
  if (parent == nullptr) {
    // Answered at once, inside this call, so the caller must be ready for the event before present
    // returns.
    answer(id, vesk_spec::present::Cancelled{});
    return;
  }
  std::visit(
      [&](const auto& request) {
        using T = std::decay_t<decltype(request)>;
        if constexpr (std::is_same_v<T, vesk_spec::present::Alert>) {
          show_alert(id, parent, request);
        } else if constexpr (std::is_same_v<T, vesk_spec::present::Prompt>) {
          show_prompt(id, parent, request);
        } else if constexpr (std::is_same_v<T, vesk_spec::present::OpenFile>) {
          show_panel(id, parent, PanelKind::Files, request.message, request.filters,
                     request.multiple, {});
        } else if constexpr (std::is_same_v<T, vesk_spec::present::OpenFolder>) {
          show_panel(id, parent, PanelKind::Folder, request.message, {}, false, {});
        } else {
          // The last branch takes every remaining type, so a new kind of request needs a branch of
          // its own above, or it is treated as a save panel.
          show_panel(id, parent, PanelKind::Save, request.message, request.filters, false,
                     request.name);
        }
      },
      spec.value);
}

// An id that was never shown or is already answered does nothing, so a dismissal that comes after
// the user's choice sends no second event.
void GtkToolkit::dismiss(std::uint64_t id) {
  // Ending the dialog answers as a dialog closed without a button does.
  finish(id, vesk_spec::present::Cancelled{});
}

}  // namespace vesk_toolkit_gtk
