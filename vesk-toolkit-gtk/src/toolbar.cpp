// Window toolbars: GTK has no toolbar of the window's own, so a window's items stand in a
// horizontal strip packed at the start of its header bar. The strip's children carry the
// identifiers the layout names and are brought into its order by the reconciliation; flexible
// spaces expand, the sidebar tracking separator is kept but never drawn, and a search field gives
// way to a button that opens it where the bar is narrow. Controls report to the
// targets of their items: presses as menu actions, toggles, segment choices and search text as
// toolbar values.
#include <algorithm>
#include <map>
#include <memory>
#include <unordered_map>

#include "backend.hpp"
#include "colours_internal.hpp"
#include "give_way_internal.hpp"
#include "images_internal.hpp"
#include "input_internal.hpp"
#include "item_images_internal.hpp"
#include "menus_internal.hpp"
#include "panes_internal.hpp"
#include "search_slot_internal.hpp"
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

GQuark segments_quark() {
  static const GQuark quark = g_quark_from_static_string("vesk-toolbar-segments");
  return quark;
}

WindowRecord* record_for(GtkWindow* window) {
  State& s = state();
  if (s.first && s.first->window == window) return s.first.get();
  for (const auto& record : s.secondary) {
    if (record->window == window) return record.get();
  }
  return nullptr;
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
    for (GtkWidget* child = gtk_widget_get_first_child(bar_.strip); child != nullptr;
         child = gtk_widget_get_next_sibling(child)) {
      ++n;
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

// The header bar's own title keeps five letters, which with the items beside it would hold a
// window wider than its least width: the title gives way to the items down to an ellipsis, and
// below that leaves the bar. It shows the window's title, whatever sets it.
void fit_title(GtkWindow* window, GtkHeaderBar* header) {
  if (gtk_header_bar_get_title_widget(header) != nullptr) return;
  GtkWidget* title = gtk_label_new(nullptr);
  gtk_widget_add_css_class(title, "title");
  gtk_label_set_single_line_mode(GTK_LABEL(title), TRUE);
  gtk_label_set_ellipsize(GTK_LABEL(title), PANGO_ELLIPSIZE_END);
  gtk_label_set_width_chars(GTK_LABEL(title), 1);
  g_object_bind_property(window, "title", title, "label", G_BINDING_SYNC_CREATE);
  GtkWidget* slot = give_way_new(title);
  gtk_widget_set_visible(slot, sidebar_togglable(window));
  gtk_header_bar_set_title_widget(header, slot);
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
      bar.strip = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
      gtk_widget_add_css_class(bar.strip, "vesk-toolbar");
      gtk_widget_set_name(bar.strip, bar.bar.name()->c_str());
      gtk_widget_set_hexpand(bar.strip, TRUE);
      gtk_header_bar_pack_start(GTK_HEADER_BAR(bar.header), bar.strip);
    } else {
      bar.header = nullptr;  // a window without a header bar keeps its items unseen
    }
    Strip shown(window, bar);
    reconcile(shown, bar.bar.shown_identifiers(covers_of(window)));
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
      seen.shown.push_back(identifier_of_widget(child));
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
  // room to the items.
  const auto found = st().bars.find(window);
  if (found != st().bars.end() && found->second.header != nullptr) {
    if (GtkWidget* title = gtk_header_bar_get_title_widget(GTK_HEADER_BAR(found->second.header))) {
      gtk_widget_set_visible(title, columns);
    }
  }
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
