// Window toolbars: GTK has no toolbar of the window's own, so a window's items stand in a
// horizontal strip packed at the start of its header bar. The strip's children carry the
// identifiers the layout names and are brought into its order by the reconciliation; flexible
// spaces expand, and a search field gives way to a button that opens it where the bar is narrow.
// Over a navigation host that shows columns the strip lays each pane's items over that pane, as
// the split header bars of desktop programs do: the sidebar's before the sidebar tracking
// separator, the list's up to the list separator, the detail pane's and the window's after it,
// the window's title over the detail pane; they follow the dividers, and the items of a hidden
// pane move to the start of the next one. Controls report to the targets of their items: presses
// as menu actions, toggles, segment choices and search text as toolbar values.
#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "backend.hpp"
#include "colours_internal.hpp"
#include "images_internal.hpp"
#include "input_internal.hpp"
#include "item_images_internal.hpp"
#include "menus_internal.hpp"
#include "panes_internal.hpp"
#include "search_slot_internal.hpp"
#include "toolbar_give_way_internal.hpp"
#include "toolbar_internal.hpp"
#include "vesk_process/ffi_guard.hpp"
#include "vesk_toolkit_gtk/gtk_toolkit.hpp"

namespace vesk_toolkit_gtk::toolbar {

using vesk_spec::Event;
using vesk_spec::ToolbarItem;
using vesk_spec::ToolbarValue;
namespace tb = vesk_spec::toolbar;

namespace {

// What a control's input becomes.
struct Target {
  enum class Kind { press, toggle, text, segment };
  std::uint64_t action = 0;
  Kind kind = Kind::press;
  std::string last_text;  // the search text reported last
};

struct WinBar {
  WindowBar bar;
  GtkWidget* strip = nullptr;  // in the window's header bar, which owns it
  GtkWidget* header = nullptr;
  std::map<std::string, Target> targets;
  std::uint64_t made = 0;
  std::uint64_t removed = 0;
};

struct Bars {
  std::unordered_map<GtkWindow*, WinBar> bars;
  Covers covers;
  std::uint64_t next_number = 1;
  Settle settle;
  bool quiet = false;  // the back end itself changes a control
};

Bars& st() {
  thread_local Bars the_bars;
  return the_bars;
}

GQuark identifier_quark() {
  static const GQuark quark = g_quark_from_static_string("vesk-toolbar-identifier");
  return quark;
}

// The window's title in the strip (its last child), shown over the detail pane while the items
// lie over their panes.
GQuark title_quark() {
  static const GQuark quark = g_quark_from_static_string("vesk-toolbar-title");
  return quark;
}

// The header bar's own title slot made here (it shows while the items do not lie over panes).
GQuark header_title_quark() {
  static const GQuark quark = g_quark_from_static_string("vesk-toolbar-header-title");
  return quark;
}

bool is_title_child(GtkWidget* child) {
  return g_object_get_qdata(G_OBJECT(child), title_quark()) != nullptr;
}

GQuark segments_quark() {
  static const GQuark quark = g_quark_from_static_string("vesk-toolbar-segments");
  return quark;
}

std::string identifier_of_widget(GtkWidget* widget) {
  const auto* id =
      static_cast<const std::string*>(g_object_get_qdata(G_OBJECT(widget), identifier_quark()));
  return id != nullptr ? *id : std::string();
}

GtkWidget* nth_child(GtkWidget* parent, std::size_t index) {
  GtkWidget* child = gtk_widget_get_first_child(parent);
  for (std::size_t i = 0; child != nullptr && i < index; ++i) {
    child = gtk_widget_get_next_sibling(child);
  }
  return child;
}

GtkWidget* find_paned(GtkWidget* widget) {
  if (widget == nullptr) return nullptr;
  if (GTK_IS_PANED(widget)) return widget;
  for (GtkWidget* child = gtk_widget_get_first_child(widget); child != nullptr;
       child = gtk_widget_get_next_sibling(child)) {
    if (GtkWidget* found = find_paned(child)) return found;
  }
  return nullptr;
}

// ---- Reporting ----

void send_text(Target& target, const std::string& text) {
  target.last_text = text;
  emit(vesk_spec::NodeId::invalid(),
       Event(Event::ToolbarChanged{target.action, ToolbarValue(tb::Text{text})}));
}

void submit(Target& target, const std::string& text) {
  if (text != target.last_text) send_text(target, text);
  emit(vesk_spec::NodeId::invalid(),
       Event(Event::ToolbarChanged{target.action, ToolbarValue(tb::Submitted{text})}));
}

// Where a control's signal reports: its window's bar and the item's id.
struct Fire {
  GtkWindow* window = nullptr;
  std::string id;
};

Target* target_of(const Fire& fire) {
  auto& bars = st().bars;
  const auto bar = bars.find(fire.window);
  if (bar == bars.end()) return nullptr;
  const auto target = bar->second.targets.find(fire.id);
  return target == bar->second.targets.end() ? nullptr : &target->second;
}

template <typename Handler>
void connect_fire(gpointer instance, const char* signal, Handler handler, GtkWindow* window,
                  const std::string& id) {
  g_signal_connect_data(
      instance, signal, G_CALLBACK(handler), new Fire{window, id},
      [](gpointer fire, GClosure*) { delete static_cast<Fire*>(fire); },
      static_cast<GConnectFlags>(0));
}

void on_clicked(GtkButton*, gpointer pointer) {
  vesk_process::ffi_guard::contain([&] {
    if (st().quiet) return;
    if (Target* target = target_of(*static_cast<Fire*>(pointer))) {
      emit(vesk_spec::NodeId::invalid(), Event(Event::MenuAction{target->action}));
    }
  });
}

void on_toggled(GtkToggleButton* button, gpointer pointer) {
  vesk_process::ffi_guard::contain([&] {
    if (st().quiet) return;
    if (Target* target = target_of(*static_cast<Fire*>(pointer))) {
      const bool on = gtk_toggle_button_get_active(button);
      emit(vesk_spec::NodeId::invalid(),
           Event(Event::ToolbarChanged{target->action, ToolbarValue(tb::Toggled{on})}));
    }
  });
}

void on_segment(GtkToggleButton* button, gpointer pointer) {
  vesk_process::ffi_guard::contain([&] {
    // Only the segment becoming chosen reports.
    if (st().quiet || !gtk_toggle_button_get_active(button)) return;
    Target* target = target_of(*static_cast<Fire*>(pointer));
    if (target == nullptr) return;
    std::uint64_t index = 0;
    for (GtkWidget* child = gtk_widget_get_prev_sibling(GTK_WIDGET(button)); child != nullptr;
         child = gtk_widget_get_prev_sibling(child)) {
      ++index;
    }
    emit(vesk_spec::NodeId::invalid(),
         Event(Event::ToolbarChanged{target->action, ToolbarValue(tb::Selected{index})}));
  });
}

void on_search_changed(GtkEditable* field, gpointer pointer) {
  vesk_process::ffi_guard::contain([&] {
    if (st().quiet) return;
    Target* target = target_of(*static_cast<Fire*>(pointer));
    if (target == nullptr) return;
    const std::string text = gtk_editable_get_text(field);
    if (text != target->last_text) send_text(*target, text);
  });
}

void on_search_activate(GtkSearchEntry* field, gpointer pointer) {
  vesk_process::ffi_guard::contain([&] {
    if (Target* target = target_of(*static_cast<Fire*>(pointer))) {
      submit(*target, gtk_editable_get_text(GTK_EDITABLE(field)));
    }
  });
}

// ---- Items ----

GtkWidget* icon_image(const std::optional<vesk_spec::Icon>& icon) {
  if (!icon) return nullptr;
  // Drawn in the button's own colour: it follows the appearance and the button's state.
  return symbolic_icon_image(*icon, 16);
}

GtkWidget* make_segments(GtkWindow* window, const ToolbarItem& item, const tb::Segmented& kind) {
  GtkWidget* group = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  gtk_widget_add_css_class(group, "linked");
  g_object_set_qdata(G_OBJECT(group), segments_quark(), GINT_TO_POINTER(1));
  gtk_widget_set_size_request(group, static_cast<int>(44 * kind.segments.size()), 24);
  GtkToggleButton* first = nullptr;
  for (std::size_t i = 0; i < kind.segments.size(); ++i) {
    const vesk_spec::ToolbarSegment& segment = kind.segments[i];
    GtkWidget* button = gtk_toggle_button_new();
    if (GtkWidget* image = icon_image(segment.icon)) {
      gtk_button_set_child(GTK_BUTTON(button), image);
    } else {
      gtk_button_set_label(GTK_BUTTON(button), segment.label.c_str());
    }
    input::set_tooltip_text(button, segment.label.c_str());
    gtk_widget_set_hexpand(button, TRUE);
    if (first == nullptr) {
      first = GTK_TOGGLE_BUTTON(button);
    } else {
      gtk_toggle_button_set_group(GTK_TOGGLE_BUTTON(button), first);
    }
    if (i == kind.selected) gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(button), TRUE);
    connect_fire(button, "toggled", on_segment, window, item.id);
    gtk_box_append(GTK_BOX(group), button);
  }
  return group;
}

// The buttons of an item (the item itself, the segments of a group, the inner button of a menu
// button) take no focus when clicked.
void keep_focus_off_click(GtkWidget* item) {
  if (GTK_IS_BUTTON(item) || GTK_IS_MENU_BUTTON(item)) gtk_widget_set_focus_on_click(item, FALSE);
  if (GTK_IS_SEARCH_ENTRY(item)) return;
  for (GtkWidget* child = gtk_widget_get_first_child(item); child != nullptr;
       child = gtk_widget_get_next_sibling(child)) {
    if (GTK_IS_BUTTON(child) || GTK_IS_MENU_BUTTON(child)) keep_focus_off_click(child);
  }
}

// The native item of a mirrored item, by its kind.
GtkWidget* make_control(GtkWindow* window, const ToolbarItem& item) {
  GtkWidget* made = std::visit(
      [&](const auto& kind) -> GtkWidget* {
        using K = std::decay_t<decltype(kind)>;
        if constexpr (std::is_same_v<K, tb::Toggle>) {
          GtkWidget* button = gtk_toggle_button_new();
          if (GtkWidget* image = icon_image(item.icon)) {
            gtk_button_set_child(GTK_BUTTON(button), image);
          } else {
            gtk_button_set_label(GTK_BUTTON(button), item.label.c_str());
          }
          gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(button), kind.on);
          connect_fire(button, "toggled", on_toggled, window, item.id);
          return button;
        } else if constexpr (std::is_same_v<K, tb::Menu>) {
          GtkWidget* button = gtk_menu_button_new();
          GMenu* menu = build_menu(kind.items, nullptr);
          gtk_menu_button_set_menu_model(GTK_MENU_BUTTON(button), G_MENU_MODEL(menu));
          fill_menu_rows(GTK_WIDGET(gtk_menu_button_get_popover(GTK_MENU_BUTTON(button))),
                         G_MENU_MODEL(menu));
          g_object_unref(menu);
          if (GtkWidget* image = icon_image(item.icon)) {
            gtk_menu_button_set_child(GTK_MENU_BUTTON(button), image);
          } else {
            gtk_menu_button_set_label(GTK_MENU_BUTTON(button), item.label.c_str());
          }
          return button;
        } else if constexpr (std::is_same_v<K, tb::Search>) {
          GtkWidget* field = gtk_search_entry_new();
          gtk_editable_set_text(GTK_EDITABLE(field), kind.text.c_str());
          if (!kind.placeholder.empty()) {
            g_object_set(field, "placeholder-text", kind.placeholder.c_str(), nullptr);
          }
          // Every edit reports at once (the entry's own search signal waits a moment).
          connect_fire(field, "changed", on_search_changed, window, item.id);
          connect_fire(field, "activate", on_search_activate, window, item.id);
          // In a narrow header bar the field gives way to a button that opens it.
          return search_slot_new(
              field, kind.placeholder.empty() ? item.label.c_str() : kind.placeholder.c_str());
        } else if constexpr (std::is_same_v<K, tb::Segmented>) {
          return make_segments(window, item, kind);
        } else if constexpr (std::is_same_v<K, tb::Label>) {
          return gtk_label_new(item.label.c_str());
        } else {
          // Buttons (and spaces that reach here): the image, else the title.
          GtkWidget* button = gtk_button_new();
          if (GtkWidget* image = icon_image(item.icon)) {
            gtk_button_set_child(GTK_BUTTON(button), image);
          } else {
            gtk_button_set_label(GTK_BUTTON(button), item.label.c_str());
          }
          connect_fire(button, "clicked", on_clicked, window, item.id);
          return button;
        }
      },
      static_cast<const vesk_spec::ToolbarItemKind::variant&>(item.kind));
  // A toolbar item never takes the keyboard: a click leaves the focus where it was (the field
  // being typed into, or the one the item's action focuses), and a key typed next never presses
  // the item again.
  keep_focus_off_click(made);
  const std::string& tooltip = item.tooltip.value_or(item.label);
  input::set_tooltip_text(made, tooltip.empty() ? nullptr : tooltip.c_str());
  gtk_widget_set_sensitive(made, item.enabled);
  gtk_widget_set_valign(made, GTK_ALIGN_CENTER);
  return made;
}

GtkWidget* spacer(int width, bool expand, bool drawn) {
  GtkWidget* space = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  gtk_widget_set_size_request(space, width, -1);
  gtk_widget_set_hexpand(space, expand);
  gtk_widget_set_visible(space, drawn);
  return space;
}

void toggle_first_sidebar(GtkButton* button, gpointer) {
  vesk_process::ffi_guard::contain([&] {
    auto* window = GTK_WINDOW(gtk_widget_get_root(GTK_WIDGET(button)));
    // A navigation host toggles its sidebar as its presentation allows.
    if (GtkWidget* host = panes::first_nav_host(window)) {
      panes::nav_toggle_sidebar(host);
      return;
    }
    WindowRecord* record = window != nullptr ? record_for(window) : nullptr;
    GtkWidget* paned = record != nullptr ? find_paned(widget_from(record->content)) : nullptr;
    if (paned == nullptr) return;
    if (GtkWidget* start = gtk_paned_get_start_child(GTK_PANED(paned))) {
      gtk_widget_set_visible(start, !gtk_widget_get_visible(start));
    }
  });
}

// Whether the window's navigation host, if any, has a sidebar to toggle now.
bool sidebar_togglable(GtkWindow* window) {
  GtkWidget* host = panes::first_nav_host(window);
  const panes::NavState* s = host != nullptr ? panes::nav_state(host) : nullptr;
  return s == nullptr || navigation::toggles_sidebar(s->presentation);
}

// The widget for one identifier, or null when none can be made (the bar then leaves it out).
GtkWidget* make_item(GtkWindow* window, const WinBar& bar, std::string_view identifier) {
  if (identifier == kFlexibleSpace) return spacer(0, true, true);
  if (identifier == kSpace) return spacer(8, false, true);
  // Panes of a window do not align with its header bar: the tracking separator is not drawn.
  if (identifier == kSidebarTracking) return spacer(0, false, false);
  if (identifier == kListSeparator) {
    WindowRecord* record = record_for(window);
    if (record == nullptr || find_paned(widget_from(record->content)) == nullptr) return nullptr;
    return spacer(0, false, false);
  }
  if (identifier == kSidebarToggle) {
    GtkWidget* button = gtk_button_new_from_icon_name("sidebar-show-symbolic");
    gtk_widget_set_valign(button, GTK_ALIGN_CENTER);
    keep_focus_off_click(button);
    g_signal_connect(button, "clicked", G_CALLBACK(toggle_first_sidebar), nullptr);
    // Only columns have a sidebar to toggle, and a window narrow enough to want the room turns
    // its columns into a stack: the toggle asks for no width of its own.
    GtkWidget* slot = give_way_new(button);
    gtk_widget_set_visible(slot, sidebar_togglable(window));
    return slot;
  }
  const ToolbarItem* item = bar.bar.mirror().get(identifier);
  if (item == nullptr) return nullptr;
  return make_control(window, *item);
}

// The strip's children as the reconciliation sees them.
class Strip final : public ShownItems {
 public:
  Strip(GtkWindow* window, WinBar& bar) : window_(window), bar_(bar) {}

  std::size_t count() const override {
    std::size_t n = 0;
    if (bar_.strip == nullptr) return 0;
    // The title stands last and is no item.
    for (GtkWidget* child = gtk_widget_get_first_child(bar_.strip); child != nullptr;
         child = gtk_widget_get_next_sibling(child)) {
      if (!is_title_child(child)) ++n;
    }
    return n;
  }
  std::string identifier_at(std::size_t index) const override {
    GtkWidget* child = bar_.strip != nullptr ? nth_child(bar_.strip, index) : nullptr;
    return child != nullptr ? identifier_of_widget(child) : std::string();
  }
  void remove_at(std::size_t index) override {
    if (GtkWidget* child = bar_.strip != nullptr ? nth_child(bar_.strip, index) : nullptr) {
      gtk_box_remove(GTK_BOX(bar_.strip), child);
      ++bar_.removed;
    }
  }
  void insert_at(std::size_t index, std::string_view identifier) override {
    if (bar_.strip == nullptr) return;
    GtkWidget* made = vesk_process::ffi_guard::contain(
        static_cast<GtkWidget*>(nullptr), [&] { return make_item(window_, bar_, identifier); });
    if (made == nullptr) return;
    ++bar_.made;
    g_object_set_qdata_full(G_OBJECT(made), identifier_quark(), new std::string(identifier),
                            [](gpointer p) { delete static_cast<std::string*>(p); });
    GtkWidget* before = index == 0 ? nullptr : nth_child(bar_.strip, index - 1);
    gtk_box_insert_child_after(GTK_BOX(bar_.strip), made, before);
  }

 private:
  GtkWindow* window_;
  WinBar& bar_;
};

unsigned covers_of(GtkWindow* window) {
  return st().covers.count(reinterpret_cast<std::uintptr_t>(window));
}

void refresh(GtkWindow* window) {
  auto& bars = st().bars;
  const auto found = bars.find(window);
  if (found == bars.end()) return;
  Strip shown(window, found->second);
  reconcile(shown, found->second.bar.shown_identifiers(covers_of(window)));
}

// The window's title, whatever sets it, on one line in a slot that gives way to the items beside
// it down to an ellipsis.
GtkWidget* window_title_new(GtkWindow* window) {
  GtkWidget* label = gtk_label_new(nullptr);
  gtk_widget_add_css_class(label, "title");
  gtk_label_set_single_line_mode(GTK_LABEL(label), TRUE);
  gtk_label_set_ellipsize(GTK_LABEL(label), PANGO_ELLIPSIZE_END);
  gtk_label_set_width_chars(GTK_LABEL(label), 1);
  g_object_bind_property(window, "title", label, "label", G_BINDING_SYNC_CREATE);
  return give_way_new(label);
}

// The header bar's own title keeps five letters, which with the items beside it would hold a
// window wider than its least width: the title gives way to the items down to an ellipsis, and
// below that leaves the bar. It shows the window's title, whatever sets it.
void fit_title(GtkWindow* window, GtkHeaderBar* header) {
  if (gtk_header_bar_get_title_widget(header) != nullptr) return;
  GtkWidget* slot = window_title_new(window);
  g_object_set_qdata(G_OBJECT(slot), header_title_quark(), GINT_TO_POINTER(1));
  gtk_widget_set_visible(slot, sidebar_togglable(window));
  gtk_header_bar_set_title_widget(header, slot);
}

// ---- Items over their panes ----

// What the strip's layout knows of its window.
struct StripState {
  GtkWindow* window = nullptr;
  bool aligned = false;  // the items lie over the panes of `host`
  GWeakRef host;         // the navigation host whose panes it follows
  StripState() { g_weak_ref_init(&host, nullptr); }
  ~StripState() { g_weak_ref_clear(&host); }
  StripState(const StripState&) = delete;
  StripState& operator=(const StripState&) = delete;
};

GQuark strip_quark() {
  static const GQuark quark = g_quark_from_static_string("vesk-toolbar-strip");
  return quark;
}

StripState* strip_state(GtkWidget* strip) {
  return static_cast<StripState*>(g_object_get_qdata(G_OBJECT(strip), strip_quark()));
}

constexpr int kItemSpacing = 6;

// One run of items that lies over one pane, and the pane's extent in the strip (none: the pane is
// not shown, and its items go before the next pane's).
struct Segment {
  std::vector<GtkWidget*> children;
  std::optional<std::pair<double, double>> pane;
};

// The panes of a host showing columns as ranges of the strip's x (none for a pane not shown),
// from its dividers' positions, which the host sets when it is placed, before GTK lays the window
// out again.
std::array<std::optional<std::pair<double, double>>, 3> pane_ranges(GtkWidget* host,
                                                                    const panes::NavState& nav,
                                                                    GtkWidget* strip) {
  std::array<std::optional<std::pair<double, double>>, 3> ranges;
  graphene_point_t origin{};
  const graphene_point_t zero = GRAPHENE_POINT_INIT(0.f, 0.f);
  if (!gtk_widget_compute_point(host, strip, &zero, &origin)) return ranges;
  const double width =
      nav.placed_width > 0 ? nav.placed_width : static_cast<double>(gtk_widget_get_width(host));
  const double left = origin.x;
  const bool sidebar = nav.sidebar_host != nullptr && gtk_widget_get_visible(nav.sidebar_host);
  const bool list =
      nav.list_host != nullptr && nav.inner != nullptr && gtk_widget_get_visible(nav.list_host);
  const double first = panes::divider_position(host, 0);
  const double after_first = sidebar ? first + panes::handle_thickness(nav.outer) : 0;
  if (sidebar && first > 0) ranges[0] = std::pair{left, left + first};
  double detail = after_first;
  if (list) {
    const double second = panes::divider_position(host, 1);
    if (second > after_first) ranges[1] = std::pair{left + after_first, left + second};
    detail = second + panes::handle_thickness(nav.inner);
  }
  if (width > detail) ranges[2] = std::pair{left + detail, left + width};
  return ranges;
}

// The strip's children in runs: one run for the whole strip, or the sidebar's, the list's and the
// detail pane's (with the window's own) over a host showing columns.
std::vector<Segment> segments_of(GtkWidget* strip, GtkWidget** title) {
  *title = nullptr;
  const StripState* state = strip_state(strip);
  GtkWidget* host = nullptr;
  const panes::NavState* nav = nullptr;
  if (state != nullptr && state->aligned) {
    host = static_cast<GtkWidget*>(g_weak_ref_get(const_cast<GWeakRef*>(&state->host)));
    if (host != nullptr) {
      g_object_unref(host);  // the window holds it
      nav = panes::nav_state(host);
    }
  }
  std::vector<Segment> runs(nav != nullptr ? 3 : 1);
  std::size_t at = 0;
  bool separated = false;
  for (GtkWidget* child = gtk_widget_get_first_child(strip); child != nullptr;
       child = gtk_widget_get_next_sibling(child)) {
    if (is_title_child(child)) {
      *title = child;
      continue;
    }
    if (nav != nullptr) {
      const std::string identifier = identifier_of_widget(child);
      if (identifier == kSidebarTracking) {
        at = 1;
        continue;
      }
      if (identifier == kListSeparator) {
        at = 2;
        separated = true;
        continue;
      }
    }
    if (gtk_widget_get_visible(child)) runs[at].children.push_back(child);
  }
  if (nav != nullptr) {
    const auto ranges = pane_ranges(host, *nav, strip);
    for (std::size_t i = 0; i < ranges.size(); ++i) runs[i].pane = ranges[i];
    // Without a list separator the items after the sidebar's lie over the detail pane.
    if (!separated) std::swap(runs[1].children, runs[2].children);
  }
  return runs;
}

int measured(GtkWidget* child, int* natural) {
  int minimum = 0;
  gtk_widget_measure(child, GTK_ORIENTATION_HORIZONTAL, -1, &minimum, natural, nullptr, nullptr);
  return minimum;
}

void strip_measure(GtkWidget* strip, GtkOrientation orientation, int for_size, int* minimum,
                   int* natural, int* minimum_baseline, int* natural_baseline) {
  *minimum = *natural = 0;
  *minimum_baseline = *natural_baseline = -1;
  vesk_process::ffi_guard::contain([&] {
    int shown = 0;
    for (GtkWidget* child = gtk_widget_get_first_child(strip); child != nullptr;
         child = gtk_widget_get_next_sibling(child)) {
      if (!gtk_widget_get_visible(child)) continue;
      int least = 0, wanted = 0;
      gtk_widget_measure(child, orientation,
                         orientation == GTK_ORIENTATION_HORIZONTAL ? -1 : for_size, &least, &wanted,
                         nullptr, nullptr);
      if (orientation == GTK_ORIENTATION_HORIZONTAL) {
        *minimum += least;
        *natural += wanted;
        ++shown;
      } else {
        *minimum = std::max(*minimum, least);
        *natural = std::max(*natural, wanted);
      }
    }
    if (orientation == GTK_ORIENTATION_HORIZONTAL && shown > 1) {
      *minimum += kItemSpacing * (shown - 1);
      *natural += kItemSpacing * (shown - 1);
    }
  });
}

// Lays one run out from `start` within `end` (at their natural widths past it when it is too
// narrow, down to their least widths first); the free room goes to the items that expand.
// Answers where the run ends, and the free room an expanding item got (for the title).
double place_run(const std::vector<GtkWidget*>& children, double start, double end, int height,
                 std::optional<std::pair<double, double>>* gap) {
  if (children.empty()) return start;
  std::vector<int> least(children.size()), wanted(children.size());
  double total = kItemSpacing * static_cast<double>(children.size() - 1);
  double least_total = total;
  int expanding = 0;
  for (std::size_t i = 0; i < children.size(); ++i) {
    least[i] = measured(children[i], &wanted[i]);
    total += wanted[i];
    least_total += least[i];
    if (gtk_widget_compute_expand(children[i], GTK_ORIENTATION_HORIZONTAL)) ++expanding;
  }
  const double room = std::max(end - start, 0.0);
  std::vector<double> widths(children.size());
  double extra = 0;
  if (room >= total) {
    extra = expanding > 0 ? (room - total) / expanding : 0;
    for (std::size_t i = 0; i < children.size(); ++i) widths[i] = wanted[i];
  } else if (room > least_total && total > least_total) {
    // Each item gives up the same share of what it wants beyond its least width.
    const double share = (room - least_total) / (total - least_total);
    for (std::size_t i = 0; i < children.size(); ++i) {
      widths[i] = least[i] + (wanted[i] - least[i]) * share;
    }
  } else {
    for (std::size_t i = 0; i < children.size(); ++i) widths[i] = least[i];
  }
  double x = start;
  for (std::size_t i = 0; i < children.size(); ++i) {
    double width = std::floor(widths[i]);
    if (extra > 0 && gtk_widget_compute_expand(children[i], GTK_ORIENTATION_HORIZONTAL)) {
      if (gap != nullptr && !*gap) *gap = std::pair{x, x + width + extra};
      width += extra;
    }
    const graphene_point_t origin = GRAPHENE_POINT_INIT(static_cast<float>(std::round(x)), 0.f);
    gtk_widget_allocate(children[i], static_cast<int>(width), height, -1,
                        gsk_transform_translate(nullptr, &origin));
    x += width + kItemSpacing;
  }
  return x - kItemSpacing;
}

// The width a run takes at the natural widths of its items.
double natural_width(const std::vector<GtkWidget*>& children) {
  double total = children.empty() ? 0 : kItemSpacing * static_cast<double>(children.size() - 1);
  for (GtkWidget* child : children) {
    int wanted = 0;
    measured(child, &wanted);
    total += wanted;
  }
  return total;
}

// Where the items over the panes must end, in the strip's x: before what the header bar shows
// at its end (the window's menu and its buttons). The strip itself is only as wide as its items
// want (the header bar gives its start no more), and its children stand beyond it where their
// panes lie.
double end_limit(GtkWidget* strip, int width) {
  const StripState* state = strip_state(strip);
  GtkWidget* header = gtk_widget_get_ancestor(strip, GTK_TYPE_HEADER_BAR);
  graphene_rect_t bounds;
  if (state == nullptr || header == nullptr || !gtk_widget_compute_bounds(header, strip, &bounds)) {
    return width;
  }
  // The header bar is laid out before its parts: what its end holds is measured, not read.
  const WindowRecord* record = record_for(state->window);
  GtkWidget* end = record != nullptr && record->menu_button != nullptr
                       ? gtk_widget_get_parent(record->menu_button)
                       : nullptr;
  int taken = 0;
  if (end != nullptr && gtk_widget_get_visible(end)) {
    int least = 0;
    gtk_widget_measure(end, GTK_ORIENTATION_HORIZONTAL, -1, &least, &taken, nullptr, nullptr);
  }
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  GtkBorder padding{};
  gtk_style_context_get_padding(gtk_widget_get_style_context(header), &padding);
  G_GNUC_END_IGNORE_DEPRECATIONS
  const double right = bounds.origin.x + bounds.size.width - padding.right - taken - kItemSpacing;
  return std::max<double>(right, width);
}

void strip_allocate(GtkWidget* strip, int allocated, int height, int) {
  vesk_process::ffi_guard::contain([&] {
    GtkWidget* title = nullptr;
    const std::vector<Segment> runs = segments_of(strip, &title);
    const double width = runs.size() == 1 ? allocated : end_limit(strip, allocated);
    std::optional<std::pair<double, double>> gap;
    double cursor = 0;
    if (runs.size() == 1) {
      place_run(runs[0].children, 0, width, height, &gap);
    } else {
      for (std::size_t i = 0; i < runs.size(); ++i) {
        const Segment& run = runs[i];
        const bool last = i + 1 == runs.size();
        double start = cursor;
        double end = cursor;
        if (run.pane) {
          start = std::max(run.pane->first, cursor);
          end = last ? width : std::max(run.pane->second, start);
        } else if (last) {
          end = width;
        } else {
          // A hidden pane's items stand at their natural widths before the next pane's.
          end = start + natural_width(run.children);
        }
        const double ended = place_run(run.children, start, end, height, last ? &gap : nullptr);
        cursor = run.children.empty() ? cursor : ended + kItemSpacing;
        if (last && run.children.empty()) gap = std::pair{start, end};
        if (last && !run.children.empty() && !gap) gap = std::pair{ended + kItemSpacing, end};
      }
    }
    if (title == nullptr) return;
    // The title in the middle of the detail pane's free room, when it fits there.
    int wanted = 0;
    measured(give_way_child(title), &wanted);
    const double left = gap ? gap->first : 0;
    const double right = gap ? gap->second : 0;
    const double room = std::max(right - left, 0.0);
    const double shown = std::min<double>(wanted, room);
    const graphene_point_t origin =
        GRAPHENE_POINT_INIT(static_cast<float>(std::round(left + (room - shown) / 2)), 0.f);
    gtk_widget_allocate(title, static_cast<int>(shown), height, -1,
                        gsk_transform_translate(nullptr, &origin));
  });
}

// Lays the strip out again on a later turn (a divider moved inside a layout pass).
void relayout_later(GtkWidget* strip) {
  auto* ref = g_new0(GWeakRef, 1);
  g_weak_ref_init(ref, strip);
  post_job([ref] {
    auto* alive = static_cast<GtkWidget*>(g_weak_ref_get(ref));
    g_weak_ref_clear(ref);
    g_free(ref);
    if (alive == nullptr) return;
    gtk_widget_queue_allocate(alive);
    g_object_unref(alive);
  });
}

void on_pane_moved(GObject*, GParamSpec*, gpointer strip) {
  vesk_process::ffi_guard::contain([&] { relayout_later(static_cast<GtkWidget*>(strip)); });
}

// Follows the host's dividers and shown panes (once per host).
void watch_host(GtkWidget* strip, StripState& state, GtkWidget* host, const panes::NavState& nav) {
  auto* watched = static_cast<GtkWidget*>(g_weak_ref_get(&state.host));
  if (watched != nullptr) g_object_unref(watched);
  if (watched == host) return;
  g_weak_ref_set(&state.host, host);
  for (GtkWidget* paned : {nav.outer, nav.inner}) {
    if (paned != nullptr) {
      g_signal_connect_object(paned, "notify::position", G_CALLBACK(on_pane_moved), strip,
                              static_cast<GConnectFlags>(0));
    }
  }
  for (GtkWidget* pane : {nav.sidebar_host, nav.list_host, nav.content_host}) {
    if (pane != nullptr) {
      g_signal_connect_object(pane, "notify::visible", G_CALLBACK(on_pane_moved), strip,
                              static_cast<GConnectFlags>(0));
    }
  }
}

GtkWidget* new_strip(GtkWindow* window, const std::string& name) {
  GtkWidget* strip = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  gtk_widget_add_css_class(strip, "vesk-toolbar");
  gtk_widget_set_name(strip, name.c_str());
  gtk_widget_set_hexpand(strip, TRUE);
  gtk_widget_set_layout_manager(strip,
                                gtk_custom_layout_new(nullptr, strip_measure, strip_allocate));
  auto* state = new StripState;
  state->window = window;
  g_object_set_qdata_full(G_OBJECT(strip), strip_quark(), state,
                          [](gpointer data) { delete static_cast<StripState*>(data); });
  // The window's title, shown here while the items lie over the panes.
  GtkWidget* title = window_title_new(window);
  g_object_set_qdata(G_OBJECT(title), title_quark(), GINT_TO_POINTER(1));
  gtk_widget_set_visible(title, FALSE);
  gtk_box_append(GTK_BOX(strip), title);
  return strip;
}

// The title the bar shows now: the strip's over the detail pane, else the header bar's own.
void show_titles(GtkWidget* strip, GtkWidget* header, bool aligned, bool columns) {
  for (GtkWidget* child = gtk_widget_get_last_child(strip); child != nullptr;
       child = gtk_widget_get_prev_sibling(child)) {
    if (is_title_child(child)) {
      gtk_widget_set_visible(child, aligned);
      break;
    }
  }
  if (header == nullptr) return;
  GtkWidget* title = gtk_header_bar_get_title_widget(GTK_HEADER_BAR(header));
  if (title != nullptr && g_object_get_qdata(G_OBJECT(title), header_title_quark()) != nullptr) {
    gtk_widget_set_visible(title, columns && !aligned);
  }
}

// Whether the window's items lie over the panes of its navigation host (one that shows columns),
// and the titles that go with it.
void update_alignment(GtkWindow* window, GtkWidget* strip, GtkWidget* header) {
  StripState* state = strip != nullptr ? strip_state(strip) : nullptr;
  if (state == nullptr) return;
  GtkWidget* host = panes::first_nav_host(window);
  const panes::NavState* nav = host != nullptr ? panes::nav_state(host) : nullptr;
  const bool columns = nav == nullptr || navigation::toggles_sidebar(nav->presentation);
  const bool aligned = nav != nullptr && columns && nav->content_host != nullptr;
  if (aligned) watch_host(strip, *state, host, *nav);
  if (state->aligned != aligned) {
    state->aligned = aligned;
    gtk_widget_queue_allocate(strip);
  }
  // The host was placed again: its panes may lie elsewhere once GTK laid it out.
  if (aligned) relayout_later(strip);
  show_titles(strip, header, aligned, columns);
}

void drop_strip(WinBar& bar) {
  if (bar.strip != nullptr && bar.header != nullptr &&
      gtk_widget_get_parent(bar.strip) != nullptr) {
    gtk_header_bar_remove(GTK_HEADER_BAR(bar.header), bar.strip);
  }
  bar.strip = nullptr;
}

void report_content_size(GtkWindow* window) {
  WindowRecord* record = record_for(window);
  GtkWidget* content = record != nullptr ? widget_from(record->content) : nullptr;
  if (content == nullptr) return;
  const int width = gtk_widget_get_width(content);
  const int height = gtk_widget_get_height(content);
  if (width <= 0 || height <= 0) return;
  emit(record->target(),
       Event(Event::WindowResized{{static_cast<double>(width), static_cast<double>(height)}}));
}

Target::Kind target_kind(const vesk_spec::ToolbarItemKind& kind) {
  if (std::holds_alternative<tb::Toggle>(kind)) return Target::Kind::toggle;
  if (std::holds_alternative<tb::Search>(kind)) return Target::Kind::text;
  if (std::holds_alternative<tb::Segmented>(kind)) return Target::Kind::segment;
  return Target::Kind::press;
}

// Applies one change to a shown item.
void change_widget(GtkWidget* widget, const vesk_spec::ToolbarPatch::Change& change) {
  GtkWidget* field = search_entry_of(widget);
  if (std::holds_alternative<tb::Probe>(change)) {
    if (is_search_slot(widget)) {
      search_slot_focus(widget);
    } else if (field != nullptr) {
      gtk_widget_grab_focus(field);
      gtk_editable_select_region(GTK_EDITABLE(field), 0, -1);
    }
  } else if (const auto* text = std::get_if<tb::SetText>(&change)) {
    if (field != nullptr && gtk_editable_get_text(GTK_EDITABLE(field)) != text->text) {
      gtk_editable_set_text(GTK_EDITABLE(field), text->text.c_str());
    }
  } else if (const auto* toggle = std::get_if<tb::SetToggle>(&change)) {
    if (GTK_IS_TOGGLE_BUTTON(widget)) {
      gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(widget), toggle->on);
    }
  } else if (const auto* selected = std::get_if<tb::SetSelected>(&change)) {
    if (g_object_get_qdata(G_OBJECT(widget), segments_quark()) != nullptr) {
      if (GtkWidget* segment = nth_child(widget, selected->index)) {
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(segment), TRUE);
      }
    }
  } else if (const auto* enabled = std::get_if<tb::SetEnabled>(&change)) {
    gtk_widget_set_sensitive(widget, enabled->enabled);
  } else if (const auto* label = std::get_if<tb::SetLabel>(&change)) {
    const std::string& tooltip = label->tooltip.value_or(label->label);
    input::set_tooltip_text(widget, tooltip.empty() ? nullptr : tooltip.c_str());
    if (GTK_IS_LABEL(widget)) {
      gtk_label_set_text(GTK_LABEL(widget), label->label.c_str());
    } else if (GTK_IS_MENU_BUTTON(widget)) {
      if (gtk_menu_button_get_label(GTK_MENU_BUTTON(widget)) != nullptr) {
        gtk_menu_button_set_label(GTK_MENU_BUTTON(widget), label->label.c_str());
      }
    } else if (GTK_IS_BUTTON(widget) && gtk_button_get_label(GTK_BUTTON(widget)) != nullptr) {
      gtk_button_set_label(GTK_BUTTON(widget), label->label.c_str());
    }
  } else if (const auto* placeholder = std::get_if<tb::SetPlaceholder>(&change)) {
    if (field != nullptr) {
      g_object_set(field, "placeholder-text", placeholder->placeholder.c_str(), nullptr);
    }
    if (is_search_slot(widget) && !placeholder->placeholder.empty()) {
      search_slot_describe(widget, placeholder->placeholder.c_str());
    }
  }
}

}  // namespace

GtkWindow* window_of_widget(GtkWidget* widget) {
  if (widget == nullptr) return nullptr;
  if (GTK_IS_WINDOW(widget)) return GTK_WINDOW(widget);
  GtkRoot* root = gtk_widget_get_root(widget);
  return root != nullptr && GTK_IS_WINDOW(root) ? GTK_WINDOW(root) : nullptr;
}

bool edit(GtkWindow* window, std::span<const vesk_spec::ToolbarOp> ops) {
  if (window == nullptr) return false;
  Bars& s = st();
  WinBar& bar = s.bars[window];
  const bool existed = bar.bar.exists();
  for (const auto& op : ops) {
    if (const auto* remove = std::get_if<tb::Remove>(&op)) {
      bar.targets.erase(remove->id);
    } else if (const auto* insert = std::get_if<tb::Insert>(&op)) {
      const ToolbarItem& item = insert->item;
      if (item.action != 0) {
        const auto* search = std::get_if<tb::Search>(&item.kind);
        bar.targets[item.id] =
            Target{item.action, target_kind(item.kind), search != nullptr ? search->text : ""};
      } else {
        bar.targets.erase(item.id);
      }
    }
  }
  const WindowBar::Outcome outcome =
      bar.bar.apply(std::vector<vesk_spec::ToolbarOp>(ops.begin(), ops.end()), s.next_number);
  if (!bar.bar.exists()) {
    // An empty bar leaves the window.
    drop_strip(bar);
    s.bars.erase(window);
  } else if (existed) {
    Strip shown(window, bar);
    for (const std::string& id : outcome.removed_ids) {
      for (std::size_t i = 0; i < shown.count(); ++i) {
        if (shown.identifier_at(i) == id) {
          shown.remove_at(i);
          break;
        }
      }
    }
    reconcile(shown, bar.bar.shown_identifiers(covers_of(window)));
  } else {
    WindowRecord* record = record_for(window);
    bar.header = record != nullptr ? record->header : gtk_window_get_titlebar(window);
    if (bar.header != nullptr && GTK_IS_HEADER_BAR(bar.header)) {
      fit_title(window, GTK_HEADER_BAR(bar.header));
      bar.strip = new_strip(window, *bar.bar.name());
      gtk_header_bar_pack_start(GTK_HEADER_BAR(bar.header), bar.strip);
    } else {
      bar.header = nullptr;  // a window without a header bar keeps its items unseen
    }
    Strip shown(window, bar);
    reconcile(shown, bar.bar.shown_identifiers(covers_of(window)));
    update_alignment(window, bar.strip, bar.header);
  }
  report_content_size(window);
  s.settle.edited(std::chrono::steady_clock::now());
  return true;
}

void patch(GtkWindow* window, const vesk_spec::ToolbarPatch& change) {
  if (window == nullptr) return;
  auto& bars = st().bars;
  const auto found = bars.find(window);
  if (found == bars.end()) return;
  WinBar& bar = found->second;
  bar.bar.patch(change);
  if (const auto* text = std::get_if<tb::SetText>(&change.change)) {
    if (const auto target = bar.targets.find(change.id); target != bar.targets.end()) {
      target->second.last_text = text->text;
    }
  }
  if (bar.strip == nullptr) return;
  const bool was_quiet = std::exchange(st().quiet, true);
  for (GtkWidget* child = gtk_widget_get_first_child(bar.strip); child != nullptr;
       child = gtk_widget_get_next_sibling(child)) {
    if (identifier_of_widget(child) == change.id) change_widget(child, change.change);
  }
  st().quiet = was_quiet;
}

void forget_window(GtkWindow* window) {
  st().bars.erase(window);
  st().covers.forget_window(reinterpret_cast<std::uintptr_t>(window));
}

void cover_presented(GtkWidget* cover) {
  GtkWindow* window = window_of_widget(cover);
  if (window == nullptr) return;
  if (st().covers.presented(reinterpret_cast<std::uintptr_t>(cover),
                            reinterpret_cast<std::uintptr_t>(window))) {
    refresh(window);
  }
}

void cover_dismissed(GtkWidget* cover) {
  const auto window = st().covers.dismissed(reinterpret_cast<std::uintptr_t>(cover));
  if (!window) return;
  for (auto& [key, bar] : st().bars) {
    if (reinterpret_cast<std::uintptr_t>(key) == *window) {
      refresh(key);
      return;
    }
  }
}

bool settled(std::chrono::steady_clock::time_point now) {
  return st().settle.settled(now);
}

bool settled() {
  return settled(std::chrono::steady_clock::now());
}

std::optional<BarProbe> probe(GtkWindow* window) {
  const auto found = st().bars.find(window);
  if (found == st().bars.end() || !found->second.bar.exists()) return std::nullopt;
  const WinBar& bar = found->second;
  BarProbe seen{*bar.bar.name(), {}, bar.made, bar.removed};
  if (bar.strip != nullptr) {
    for (GtkWidget* child = gtk_widget_get_first_child(bar.strip); child != nullptr;
         child = gtk_widget_get_next_sibling(child)) {
      if (!is_title_child(child)) seen.shown.push_back(identifier_of_widget(child));
    }
  }
  return seen;
}

void sync_sidebar_toggle(GtkWidget* host) {
  GtkWindow* window = window_of_widget(host);
  if (window == nullptr || panes::first_nav_host(window) != host) return;
  const bool columns = sidebar_togglable(window);
  if (GtkWidget* toggle = item_widget(window, kSidebarToggle)) {
    gtk_widget_set_visible(toggle, columns);
  }
  // A stack titles its levels in its own header; the window's title leaves the header bar's
  // room to the items. Over columns the items lie over their panes, the title over the detail
  // pane.
  const auto found = st().bars.find(window);
  if (found != st().bars.end() && found->second.strip != nullptr) {
    update_alignment(window, found->second.strip, found->second.header);
  }
}

GtkWidget* shown_title(GtkWindow* window) {
  const auto found = st().bars.find(window);
  if (found == st().bars.end()) return nullptr;
  if (GtkWidget* strip = found->second.strip) {
    for (GtkWidget* child = gtk_widget_get_last_child(strip); child != nullptr;
         child = gtk_widget_get_prev_sibling(child)) {
      if (is_title_child(child) && gtk_widget_get_visible(child)) return child;
    }
  }
  GtkWidget* header = found->second.header;
  return header != nullptr ? gtk_header_bar_get_title_widget(GTK_HEADER_BAR(header)) : nullptr;
}

GtkWidget* item_widget(GtkWindow* window, std::string_view identifier) {
  const auto found = st().bars.find(window);
  if (found == st().bars.end() || found->second.strip == nullptr) return nullptr;
  for (GtkWidget* child = gtk_widget_get_first_child(found->second.strip); child != nullptr;
       child = gtk_widget_get_next_sibling(child)) {
    if (identifier_of_widget(child) == identifier) return child;
  }
  return nullptr;
}

}  // namespace vesk_toolkit_gtk::toolbar

namespace vesk_toolkit_gtk {

namespace {

GtkWindow* toolbar_window(const vesk_spec::View& view) {
  if (WindowRecord* record = record_of(view)) return record->window;
  return toolbar::window_of_widget(widget_from(view));
}

}  // namespace

bool GtkToolkit::edit_toolbar(const vesk_spec::View& root,
                              std::span<const vesk_spec::ToolbarOp> ops) {
  return toolbar::edit(toolbar_window(root), ops);
}

void GtkToolkit::update_toolbar(const vesk_spec::View& root, const vesk_spec::ToolbarPatch& patch) {
  toolbar::patch(toolbar_window(root), patch);
}

bool GtkToolkit::ui_idle() {
  return toolbar::settled();
}

}  // namespace vesk_toolkit_gtk
