// The settings panel on GTK: the renderer of the panel's kind. Its view is the back end's
// container holding the selected group's page; in a window it puts a row of linked toggle
// buttons, one per group (the group's image over its title), in the middle of the window's
// header bar, and it resizes the window's content to the height the page asks for, growing or
// shrinking over a few frames (at once where animations are off), the top edge staying where it
// is. Main thread only.
#include <vesk_piece_settings/panel.hpp>

#include <vesk_log/fatal.hpp>
#include <vesk_process/ffi_guard.hpp>
#include <vesk_spec/event.hpp>
#include <vesk_spec/icon.hpp>
#include <vesk_spec/symbol.hpp>
#include <vesk_toolkit_gtk/gtk_toolkit.hpp>
#include <vesk_toolkit_gtk/renderers.hpp>

#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vesk_piece_settings::gtk_panel {

inline constexpr const char* kPropsMessage = "vesk renderer: props are not PanelProps";
// A fit that the window has not reached yet is looked at again after this many milliseconds,
// at most kFitAttempts times for one height.
inline constexpr guint kRecheckMillis = 60;
inline constexpr int kFitAttempts = 5;
// A change of height takes 0.2 s for every 150 points, as a native window's resize does, within
// these bounds (microseconds).
inline constexpr double kResizeSecondsPer150 = 0.2;
inline constexpr gint64 kShortestFlight = 100'000;
inline constexpr gint64 kLongestFlight = 500'000;

// One group's button in the header bar.
struct GroupButton {
  std::string id;
  GtkWidget* button = nullptr;  // owned by the switcher
  GtkWidget* label = nullptr;
};

// The state of one panel view, kept on its widget; callbacks hold it weakly.
struct PanelView {
  std::shared_ptr<PanelShared> shared;
  vesk_spec::NodeId node = vesk_spec::NodeId::invalid();
  std::vector<PanelItem> items;
  std::string selected;
  GtkWidget* widget = nullptr;    // the container; the view holds it
  GtkWidget* switcher = nullptr;  // the linked buttons (a reference of ours)
  GtkWidget* header = nullptr;    // the header bar showing them (a reference of ours)
  std::vector<GroupButton> buttons;
  bool fitting = false;  // a resize by this view is in progress
  bool quiet = false;    // a patch is setting the active button: no selection event
  bool released = false;
  gulong root_handler = 0;
  guint pending_fit = 0;
  std::optional<double> asked;  // the content height last asked of the window
  int attempts = 0;
  // The window's height on its way to the page's, one step each frame.
  struct Flight {
    double from = 0;
    double to = 0;
    gint64 start = -1;  // the frame time of the first step
    gint64 duration = 0;
  };
  std::optional<Flight> flight;
  guint flight_tick = 0;
};

GQuark panel_quark() {
  static const GQuark quark = g_quark_from_static_string("vesk-piece-settings-panel");
  return quark;
}

std::shared_ptr<PanelView> panel_of(GtkWidget* widget) {
  if (widget == nullptr) return nullptr;
  auto* held =
      static_cast<std::shared_ptr<PanelView>*>(g_object_get_qdata(G_OBJECT(widget), panel_quark()));
  return held != nullptr ? *held : nullptr;
}

std::shared_ptr<PanelView> panel_of(const vesk_spec::View& view) {
  return panel_of(static_cast<GtkWidget*>(vesk_toolkit_gtk::widget_of(view)));
}

// ---- Fitting the window ----

void schedule_fit(PanelView& panel, guint delay);

void cancel_fit(PanelView& panel) {
  if (panel.pending_fit != 0) g_source_remove(panel.pending_fit);
  panel.pending_fit = 0;
}

void stop_flight(PanelView& panel) {
  if (panel.flight_tick != 0 && panel.widget != nullptr) {
    gtk_widget_remove_tick_callback(panel.widget, panel.flight_tick);
  }
  panel.flight_tick = 0;
  panel.flight.reset();
}

// Asks the window for a content height; false when it is no window of the back end's.
bool ask_height(PanelView& panel, GtkRoot* root, double height) {
  panel.fitting = true;
  const bool asked = vesk_toolkit_gtk::set_content_height(root, height);
  panel.fitting = false;
  return asked;
}

// The height asked for the last time: what follows checks that the window took it.
void arrive(PanelView& panel, GtkRoot* root, double wanted) {
  if (!ask_height(panel, root, wanted)) return;
  panel.asked = wanted;
  ++panel.attempts;
  schedule_fit(panel, kRecheckMillis);
}

gboolean on_flight_frame(GtkWidget* widget, GdkFrameClock* clock, gpointer) {
  return vesk_process::ffi_guard::contain(G_SOURCE_REMOVE, [&]() -> gboolean {
    const std::shared_ptr<PanelView> panel = panel_of(widget);
    if (!panel || panel->released || !panel->flight) return G_SOURCE_REMOVE;
    GtkRoot* root = gtk_widget_get_root(widget);
    if (root == nullptr || !GTK_IS_WINDOW(root)) {
      panel->flight.reset();
      panel->flight_tick = 0;
      return G_SOURCE_REMOVE;
    }
    PanelView::Flight& flight = *panel->flight;
    const gint64 now = gdk_frame_clock_get_frame_time(clock);
    if (flight.start < 0) flight.start = now;
    const double done =
        std::clamp(static_cast<double>(now - flight.start) / flight.duration, 0.0, 1.0);
    if (done >= 1) {
      const double to = flight.to;
      panel->flight.reset();
      panel->flight_tick = 0;
      arrive(*panel, root, to);
      return G_SOURCE_REMOVE;
    }
    // Eased in and out.
    const double eased = done * done * (3 - 2 * done);
    ask_height(*panel, root, flight.from + (flight.to - flight.from) * eased);
    return G_SOURCE_CONTINUE;
  });
}

// Whether the desktop wants its windows animated (reduced motion turns GTK's animations off).
bool animating(GtkWidget* widget) {
  gboolean animations = TRUE;
  g_object_get(gtk_widget_get_settings(widget), "gtk-enable-animations", &animations, nullptr);
  return animations != FALSE;
}

void fit_window(PanelView& panel) {
  if (panel.fitting || panel.released) return;
  GtkRoot* root = gtk_widget_get_root(panel.widget);
  if (root == nullptr || !GTK_IS_WINDOW(root)) return;
  const std::optional<double> content = vesk_toolkit_gtk::content_height_of(root);
  const double wanted = panel.shared->wanted_height;
  if (!content || !(wanted > 0)) return;
  // Already on its way there.
  if (panel.flight && std::abs(panel.flight->to - wanted) < 0.5) return;
  if (std::abs(wanted - *content) < 0.5) {
    stop_flight(panel);
    panel.asked.reset();
    panel.attempts = 0;
    return;
  }
  if (panel.asked && std::abs(*panel.asked - wanted) < 0.5) {
    // GTK sizes windows on a later frame: ask again only a few times for one height.
    if (panel.attempts >= kFitAttempts) return;
    arrive(panel, root, wanted);
    return;
  }
  panel.attempts = 0;
  stop_flight(panel);
  if (!animating(panel.widget) || !gtk_widget_get_mapped(panel.widget)) {
    arrive(panel, root, wanted);
    return;
  }
  // A new height: the window grows or shrinks to it over a few frames, its top edge kept.
  const double seconds = kResizeSecondsPer150 * std::abs(wanted - *content) / 150;
  const auto duration =
      std::clamp(static_cast<gint64>(seconds * G_USEC_PER_SEC), kShortestFlight, kLongestFlight);
  panel.flight = PanelView::Flight{*content, wanted, -1, duration};
  panel.flight_tick = gtk_widget_add_tick_callback(panel.widget, on_flight_frame, nullptr, nullptr);
}

void schedule_fit(PanelView& panel, guint delay) {
  cancel_fit(panel);
  if (panel.released || panel.widget == nullptr) return;
  auto* weak = new std::weak_ptr<PanelView>(panel_of(panel.widget));
  panel.pending_fit = g_timeout_add_full(
      G_PRIORITY_DEFAULT_IDLE, delay,
      [](gpointer data) -> gboolean {
        vesk_process::ffi_guard::contain([&] {
          if (const std::shared_ptr<PanelView> alive =
                  static_cast<std::weak_ptr<PanelView>*>(data)->lock()) {
            alive->pending_fit = 0;
            fit_window(*alive);
          }
        });
        return G_SOURCE_REMOVE;
      },
      weak, [](gpointer data) { delete static_cast<std::weak_ptr<PanelView>*>(data); });
}

// ---- The group switcher in the header bar ----

void pick(PanelView& panel, const std::string& id) {
  panel.selected = id;
  vesk_toolkit_gtk::emit(panel.node,
                         vesk_spec::Event(vesk_spec::Event::Custom{id, kPanelSelect, 0}));
}

void on_toggled(GtkToggleButton* button, gpointer) {
  vesk_process::ffi_guard::contain([&] {
    if (!gtk_toggle_button_get_active(button)) return;
    GtkWidget* switcher = gtk_widget_get_parent(GTK_WIDGET(button));
    auto* owner = switcher != nullptr
                      ? static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(switcher), "vesk-panel"))
                      : nullptr;
    const std::shared_ptr<PanelView> panel = panel_of(owner);
    if (!panel || panel->quiet || panel->released) return;
    const std::string id = gtk_widget_get_name(GTK_WIDGET(button));
    if (id == panel->selected) return;
    pick(*panel, id);
  });
}

void set_title(GroupButton& entry, const std::string& title) {
  gtk_label_set_text(GTK_LABEL(entry.label), title.c_str());
  gtk_widget_set_tooltip_text(entry.button, title.c_str());
  gtk_accessible_update_property(GTK_ACCESSIBLE(entry.button), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                 title.c_str(), -1);
}

GroupButton make_button(const PanelItem& item) {
  GroupButton entry;
  entry.id = item.id;
  entry.button = gtk_toggle_button_new();
  gtk_widget_set_name(entry.button, item.id.c_str());
  gtk_widget_add_css_class(entry.button, "flat");
  GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 2);
  void* image = nullptr;
  if (item.icon) {
    if (const vesk_spec::Symbol* symbol = item.icon->symbol()) {
      image = vesk_toolkit_gtk::item_image(vesk_spec::Icon(*symbol), 20);
    } else if (const vesk_spec::resource::VectorName* name = item.icon->image()) {
      image = vesk_toolkit_gtk::item_image(vesk_spec::Icon(*name), 20);
    }
  }
  // A group without an image shows the gear.
  if (image == nullptr)
    image = vesk_toolkit_gtk::item_image(vesk_spec::Icon(vesk_spec::Symbol::Settings), 20);
  if (image != nullptr) {
    GtkWidget* picture = static_cast<GtkWidget*>(image);
    gtk_accessible_update_property(GTK_ACCESSIBLE(picture), GTK_ACCESSIBLE_PROPERTY_DESCRIPTION,
                                   item.title.c_str(), -1);
    gtk_box_append(GTK_BOX(column), picture);
  }
  entry.label = gtk_label_new(nullptr);
  gtk_box_append(GTK_BOX(column), entry.label);
  gtk_button_set_child(GTK_BUTTON(entry.button), column);
  set_title(entry, item.title);
  return entry;
}

// Puts the switcher into the header bar of the window the view now lies in and works out how
// tall the page may be; once per view.
void install(PanelView& panel) {
  if (panel.released || panel.switcher != nullptr) return;
  GtkRoot* root = gtk_widget_get_root(panel.widget);
  if (root == nullptr || !GTK_IS_WINDOW(root)) return;
  auto* header = static_cast<GtkWidget*>(vesk_toolkit_gtk::header_bar_of(root));
  if (header != nullptr && GTK_IS_HEADER_BAR(header)) {
    GtkWidget* switcher = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    gtk_widget_add_css_class(switcher, "linked");
    gtk_widget_set_name(switcher, std::string(kPanelKind).c_str());
    g_object_set_data(G_OBJECT(switcher), "vesk-panel", panel.widget);
    GtkToggleButton* first = nullptr;
    for (const PanelItem& item : panel.items) {
      GroupButton entry = make_button(item);
      gtk_box_append(GTK_BOX(switcher), entry.button);
      if (first == nullptr) {
        first = GTK_TOGGLE_BUTTON(entry.button);
      } else {
        gtk_toggle_button_set_group(GTK_TOGGLE_BUTTON(entry.button), first);
      }
      panel.buttons.push_back(std::move(entry));
    }
    panel.quiet = true;
    for (const GroupButton& entry : panel.buttons) {
      if (entry.id == panel.selected) {
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(entry.button), TRUE);
      }
    }
    panel.quiet = false;
    for (const GroupButton& entry : panel.buttons) {
      g_signal_connect(entry.button, "toggled", G_CALLBACK(on_toggled), nullptr);
    }
    panel.switcher = GTK_WIDGET(g_object_ref_sink(switcher));
    panel.header = GTK_WIDGET(g_object_ref(header));
    gtk_header_bar_set_title_widget(GTK_HEADER_BAR(header), switcher);
  }
  if (const std::optional<vesk_geometry::Rect> area = vesk_toolkit_gtk::work_area_of_window(root)) {
    const double bar = vesk_toolkit_gtk::header_height_of(root);
    panel.shared->max_height = std::max(area->size.height - bar - 80.0, kPanelMinHeight);
  }
  if (panel.shared->wanted_height > 0) schedule_fit(panel, 0);
}

void on_root_changed(GObject* object, GParamSpec*, gpointer) {
  vesk_process::ffi_guard::contain([&] {
    if (const std::shared_ptr<PanelView> panel = panel_of(GTK_WIDGET(object))) install(*panel);
  });
}

// Takes the switcher out of the header bar and stops fitting; once (release, or the widget's end
// when it was never released).
void detach(PanelView& panel) {
  if (panel.released) return;
  panel.released = true;
  cancel_fit(panel);
  stop_flight(panel);
  if (panel.shared) panel.shared->on_fit = nullptr;
  if (panel.root_handler != 0 && panel.widget != nullptr) {
    g_signal_handler_disconnect(panel.widget, panel.root_handler);
  }
  panel.root_handler = 0;
  if (panel.switcher != nullptr) {
    if (panel.header != nullptr &&
        gtk_header_bar_get_title_widget(GTK_HEADER_BAR(panel.header)) == panel.switcher) {
      gtk_header_bar_set_title_widget(GTK_HEADER_BAR(panel.header), nullptr);
    }
    g_object_set_data(G_OBJECT(panel.switcher), "vesk-panel", nullptr);
    g_object_unref(panel.switcher);
    panel.switcher = nullptr;
  }
  if (panel.header != nullptr) g_object_unref(panel.header);
  panel.header = nullptr;
  panel.buttons.clear();
}

// ---- The renderer ----

vesk_spec::View make(vesk_toolkit_gtk::GtkToolkit&, const vesk_spec::AnyRecord& props,
                     vesk_spec::NodeId node) {
  const auto* record = std::any_cast<PanelProps>(&props);
  if (record == nullptr || !record->shared) vesk::fatal(kPropsMessage);
  vesk_spec::View view = vesk_toolkit_gtk::container_view(kPanelKind, node);
  auto* widget = static_cast<GtkWidget*>(vesk_toolkit_gtk::widget_of(view));
  auto panel = std::make_shared<PanelView>();
  panel->shared = record->shared;
  panel->node = node;
  panel->items = record->items;
  panel->selected = record->selected;
  panel->widget = widget;
  g_object_set_qdata_full(G_OBJECT(widget), panel_quark(), new std::shared_ptr<PanelView>(panel),
                          [](gpointer data) {
                            auto* held = static_cast<std::shared_ptr<PanelView>*>(data);
                            (*held)->root_handler = 0;  // gone with the widget
                            (*held)->flight_tick = 0;
                            detach(**held);
                            (*held)->widget = nullptr;
                            delete held;
                          });
  panel->root_handler =
      g_signal_connect(widget, "notify::root", G_CALLBACK(on_root_changed), nullptr);
  // The layout asks for fits; the callback holds the view weakly.
  record->shared->on_fit = [weak = std::weak_ptr<PanelView>(panel)] {
    if (const std::shared_ptr<PanelView> alive = weak.lock()) schedule_fit(*alive, 0);
  };
  install(*panel);
  return view;
}

void update(vesk_toolkit_gtk::GtkToolkit&, const vesk_spec::View& view,
            const vesk_spec::AnyRecord& patch) {
  const std::shared_ptr<PanelView> panel = panel_of(view);
  const auto* change = std::any_cast<PanelPatch>(&patch);
  if (!panel || change == nullptr) return;
  if (const auto* selected = std::get_if<PanelPatch::Selected>(&change->value)) {
    panel->selected = selected->id;
    for (const GroupButton& entry : panel->buttons) {
      if (entry.id != selected->id ||
          gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(entry.button))) {
        continue;
      }
      panel->quiet = true;
      gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(entry.button), TRUE);
      panel->quiet = false;
    }
    return;
  }
  const auto& titles = std::get<PanelPatch::Titles>(change->value).titles;
  for (const auto& [id, title] : titles) {
    for (PanelItem& item : panel->items) {
      if (item.id == id) item.title = title;
    }
    for (GroupButton& entry : panel->buttons) {
      if (entry.id == id) set_title(entry, title);
    }
  }
}

vesk_geometry::Size measure(vesk_toolkit_gtk::GtkToolkit&, const vesk_spec::View&,
                            const vesk_spec::SizeProposal& proposal) {
  return {proposal.width.value_or(0), proposal.height.value_or(0)};
}

void release(vesk_toolkit_gtk::GtkToolkit&, const vesk_spec::View& view) {
  if (const std::shared_ptr<PanelView> panel = panel_of(view)) detach(*panel);
}

vesk_toolkit_gtk::GtkRenderer produce() {
  // The settings window chooses the panel once its renderer is present.
  set_panel_rendered(true);
  return vesk_toolkit_gtk::GtkRenderer{kPanelKind, make, update, measure, release};
}

}  // namespace vesk_piece_settings::gtk_panel

namespace {
using vesk_piece_settings::gtk_panel::produce;
VESK_GTK_RENDERER(produce);
}  // namespace

// Every program that links the settings library keeps this file (the library's link options ask
// for this symbol), and with it the renderer above.
extern "C" [[gnu::used]] void vesk_piece_settings_gtk_panel_anchor() {}
