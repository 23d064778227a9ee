// The navigation host ("vesk.nav"): a chain of GtkPaned (sidebar │ list │ content) whose content
// shows pages side by side, stacked under a header with a back button and a title, or as the
// pages of a GtkNotebook. Side by side the columns are fitted to the host's width; stacked, one
// column shows at a time: the sidebar, the list as a level of its own, then the detail.
#include <algorithm>
#include <cmath>
#include <vector>

#include "backend.hpp"
#include "labels_internal.hpp"
#include "panes_internal.hpp"
#include "sidebar_internal.hpp"
#include "toolbar_internal.hpp"
#include "vesk_process/ffi_guard.hpp"
#include "vesk_toolkit_gtk/gtk_toolkit.hpp"

namespace vesk_toolkit_gtk::panes {

namespace props = vesk_spec::props;

namespace {

constexpr std::uint8_t kColumns = 0;
constexpr std::uint8_t kStack = 1;
constexpr std::uint8_t kTabs = 2;

GQuark nav_quark() {
  static const GQuark quark = g_quark_from_static_string("vesk-nav");
  return quark;
}

// Set while the back end itself changes the notebook's page: only the user's choices report.
bool tab_pick_suppressed = false;

class SuppressTabPicks {
 public:
  SuppressTabPicks() : was_(tab_pick_suppressed) { tab_pick_suppressed = true; }
  ~SuppressTabPicks() { tab_pick_suppressed = was_; }
  SuppressTabPicks(const SuppressTabPicks&) = delete;
  SuppressTabPicks& operator=(const SuppressTabPicks&) = delete;

 private:
  bool was_;
};

// The item titles and node of a sidebar menu.
struct MenuTitles {
  std::vector<std::string> titles;
  vesk_spec::NodeId node;
};

// The first sidebar menu at or below `root`, depth first.
std::optional<MenuTitles> first_menu_below(GtkWidget* root) {
  auto found = sidebar::menu_titles(root);
  if (!found) return std::nullopt;
  return MenuTitles{std::move(found->first), found->second};
}

bool in_notebook(const NavState& s, GtkWidget* page) {
  return s.notebook != nullptr && gtk_notebook_page_num(GTK_NOTEBOOK(s.notebook), page) >= 0;
}

// Only the page at `index` shows (tab pages are left to their notebook).
void show_only(NavState& s, std::size_t index) {
  for (std::size_t i = 0; i < s.pages.size(); ++i) {
    if (!in_notebook(s, s.pages[i])) gtk_widget_set_visible(s.pages[i], i == index);
  }
}

void add_page(NavState& s, GtkWidget* page, std::size_t at) {
  g_object_ref(page);
  s.pages.insert(s.pages.begin() + static_cast<std::ptrdiff_t>(std::min(at, s.pages.size())), page);
}

void drop_page(NavState& s, GtkWidget* page) {
  for (auto it = s.pages.begin(); it != s.pages.end();) {
    if (*it == page) {
      g_object_unref(*it);
      it = s.pages.erase(it);
    } else {
      ++it;
    }
  }
}

bool header_shown(const NavState& s) {
  return s.header && gtk_widget_get_visible(s.header->bar);
}

void frame_page(GtkWidget* page, bool below_header) {
  Slot slot;
  slot.top = below_header ? navigation::header_height(desktop_text_scale()) : 0;
  set_slot(page, slot);
}

void show_title(const NavState& s) {
  if (!s.header) return;
  const std::string title = s.titles.empty() ? std::string() : s.titles.back();
  gtk_label_set_text(GTK_LABEL(s.header->title_label), title.c_str());
}

// The header shows when two or more pages are stacked; the given pages sit below it then.
void sync_header(NavState& s, std::size_t count) {
  if (!s.header) return;
  const bool shown = count >= 2;
  gtk_widget_set_visible(s.header->bar, shown);
  show_title(s);
  for (std::size_t i = 0; i < count && i < s.pages.size(); ++i) frame_page(s.pages[i], shown);
}

// The list column shows beside the content while it is shown and the host is not a stack.
void show_list_column(NavState& s) {
  if (s.list_host != nullptr) {
    gtk_widget_set_visible(s.list_host, s.list_shown && s.presentation != kStack);
  }
}

// The list level's title: the item chosen in the sidebar, else the host's title.
std::string level_title(const NavState& s) {
  if (s.sidebar_page != nullptr) {
    if (std::optional<std::string> chosen = sidebar::selected_title(s.sidebar_page)) {
      return std::move(*chosen);
    }
  }
  return s.title;
}

// Where the list level stands among the pages: right above the sidebar page at the stack's root.
std::size_t level_position(const NavState& s) {
  return !s.pages.empty() && s.pages.front() == s.sidebar_page ? 1 : 0;
}

// The title of the list level in `titles` (the host's title stays first).
std::size_t level_title_position(std::size_t page_position) {
  return std::max<std::size_t>(page_position, 1);
}

// The top page shows, alone, under the header when anything lies below it.
void show_top(NavState& s) {
  s.shown_index = s.pages.empty() ? 0 : s.pages.size() - 1;
  show_only(s, s.shown_index);
  if (s.presentation == kStack) {
    sync_header(s, s.pages.size());
  } else {
    for (GtkWidget* page : s.pages) frame_page(page, false);
  }
}

// ---- The keyboard in a stack ----

GQuark focus_quark() {
  static const GQuark quark = g_quark_from_static_string("vesk-nav-page-focus");
  return quark;
}

// The widget holding the keyboard focus of the host's window, when it lies in the host (its own
// dividers included).
GtkWidget* focus_in_host(const NavState& s) {
  GtkRoot* root = gtk_widget_get_root(s.outer);
  GtkWidget* focus = root != nullptr ? gtk_root_get_focus(root) : nullptr;
  if (focus == nullptr || (focus != s.outer && !gtk_widget_is_ancestor(focus, s.outer))) {
    return nullptr;
  }
  return focus;
}

// Whether the host's window has no keyboard focus at all.
bool window_unfocused(const NavState& s) {
  GtkRoot* root = gtk_widget_get_root(s.outer);
  return root != nullptr && gtk_root_get_focus(root) == nullptr;
}

GtkWidget* top_page(const NavState& s) {
  return s.shown_index < s.pages.size() ? s.pages[s.shown_index] : nullptr;
}

// A level remembers where the focus was when another level went over it.
void remember_focus(GtkWidget* page, GtkWidget* focus) {
  auto* ref = new GWeakRef;
  g_weak_ref_init(ref, focus);
  g_object_set_qdata_full(G_OBJECT(page), focus_quark(), ref, [](gpointer data) {
    auto* held = static_cast<GWeakRef*>(data);
    g_weak_ref_clear(held);
    delete held;
  });
}

// Gives the focus back to a control that had it, with its caret and selection as they were (GTK
// selects all of an entry's text when it takes the focus).
bool refocus(GtkWidget* control) {
  int start = 0, end = 0;
  const bool editable = GTK_IS_EDITABLE(control);
  if (editable) gtk_editable_get_selection_bounds(GTK_EDITABLE(control), &start, &end);
  if (!gtk_widget_grab_focus(control)) return false;
  if (editable) gtk_editable_select_region(GTK_EDITABLE(control), start, end);
  return true;
}

// The focus lands on the level itself, on none of its controls: nothing typed edits anything, and
// Tab goes on to the level's first control. The page takes the focus only until it moves on.
void land_on_level(GtkWidget* page) {
  if (gtk_widget_get_focusable(page)) {
    gtk_widget_grab_focus(page);
    return;
  }
  gtk_widget_set_focusable(page, TRUE);
  GtkRoot* root = gtk_widget_get_root(page);
  if (root == nullptr || !gtk_widget_grab_focus(page)) {
    gtk_widget_set_focusable(page, FALSE);
    return;
  }
  g_signal_connect_object(root, "notify::focus-widget",
                          G_CALLBACK(+[](GObject* window, GParamSpec*, gpointer data) {
                            auto* left = static_cast<GtkWidget*>(data);
                            if (gtk_root_get_focus(GTK_ROOT(window)) == left) return;
                            gtk_widget_set_focusable(left, FALSE);
                            g_signal_handlers_disconnect_by_data(window, left);
                          }),
                          page, GConnectFlags{});
}

GQuark typing_quark() {
  static const GQuark quark = g_quark_from_static_string("vesk-nav-typing");
  return quark;
}

// A change of presentation is under way: the control the person was typing in (none when the
// window had no focus) is kept for the focus to land on once the levels are shown.
void keep_typing(GtkWidget* host, GtkWidget* focus) {
  // A second change before the focus landed finds it taken away by the first.
  if (focus == nullptr && g_object_get_qdata(G_OBJECT(host), typing_quark()) != nullptr) return;
  auto* ref = new GWeakRef;
  g_weak_ref_init(ref, focus);
  g_object_set_qdata_full(G_OBJECT(host), typing_quark(), ref, [](gpointer data) {
    auto* held = static_cast<GWeakRef*>(data);
    g_weak_ref_clear(held);
    delete held;
  });
}

// Whether a change of presentation was under way (it is over now), and the control kept for it
// (a reference, or null).
bool take_typing(GtkWidget* host, GtkWidget** typing) {
  auto* ref = static_cast<GWeakRef*>(g_object_steal_qdata(G_OBJECT(host), typing_quark()));
  *typing = nullptr;
  if (ref == nullptr) return false;
  *typing = static_cast<GtkWidget*>(g_weak_ref_get(ref));
  g_weak_ref_clear(ref);
  delete ref;
  return true;
}

// The focus goes to the level now on top of the stack: where it was when the level was left, else
// its first control, unless that is a field holding text, which would take the keyboard with all
// its text selected (then the level itself takes the focus). At the views it goes to the sidebar's
// chosen row, the view one came from, rather than to the row last focused (the view shown may have
// changed since, as a task made from a view of notes shows its list). After a change of
// presentation (the window made wider or narrower) the focus stays with the control the person was
// typing in while it still shows, with its caret where it was, in any presentation; else it lands
// on the level itself, so that nothing typed next replaces a field's text. That landing waits until
// the frame that shows the new presentation is laid out (`laid_out`): the columns shown again are
// mapped only then, and the changes of level made meanwhile land with it.
void land_focus(GtkWidget* host, bool laid_out) {
  NavState* s = nav_state(host);
  if (s == nullptr) return;
  if ((g_object_get_qdata(G_OBJECT(host), typing_quark()) != nullptr) != laid_out) return;
  GtkWidget* typing = nullptr;
  const bool presented = take_typing(host, &typing);
  if (typing != nullptr) {
    const bool shown = gtk_widget_is_drawable(typing) &&
                       (typing == s->outer || gtk_widget_is_ancestor(typing, s->outer));
    GtkRoot* root = gtk_widget_get_root(typing);
    const bool kept = shown && root != nullptr && gtk_root_get_focus(root) == typing;
    const bool landed = shown && (kept || refocus(typing));
    g_object_unref(typing);
    if (landed) return;
  }
  if (s->presentation != kStack) return;
  GtkWidget* page = top_page(*s);
  if (page == nullptr || !gtk_widget_get_mapped(page)) return;
  GtkRoot* root = gtk_widget_get_root(page);
  GtkWidget* focus = root != nullptr ? gtk_root_get_focus(root) : nullptr;
  if (focus != nullptr && (focus == page || gtk_widget_is_ancestor(focus, page)) &&
      gtk_widget_is_drawable(focus)) {
    return;
  }
  if (presented) {
    land_on_level(page);
    return;
  }
  auto* ref = static_cast<GWeakRef*>(g_object_get_qdata(G_OBJECT(page), focus_quark()));
  GtkWidget* kept = ref != nullptr ? static_cast<GtkWidget*>(g_weak_ref_get(ref)) : nullptr;
  bool landed = false;
  if (kept == nullptr || sidebar::holds(page, kept)) landed = sidebar::focus_chosen_row(page);
  if (!landed && kept != nullptr) {
    landed = gtk_widget_is_ancestor(kept, page) && gtk_widget_is_drawable(kept) && refocus(kept);
  }
  if (kept != nullptr) g_object_unref(kept);
  if (landed) return;
  gtk_widget_child_focus(page, GTK_DIR_TAB_FORWARD);
  // A field reached so takes the keyboard only while it is empty (a list's capture field): one
  // that holds text would have it all selected, for the next key to replace (an opened item's
  // title). The focus lands on the level itself instead, and Tab goes on to that field.
  if (GtkWidget* reached = root != nullptr ? gtk_root_get_focus(root) : nullptr;
      reached != nullptr && GTK_IS_EDITABLE(reached) &&
      *gtk_editable_get_text(GTK_EDITABLE(reached)) != '\0') {
    const int end =
        static_cast<int>(g_utf8_strlen(gtk_editable_get_text(GTK_EDITABLE(reached)), -1));
    gtk_editable_select_region(GTK_EDITABLE(reached), end, end);
    land_on_level(page);
  }
}

// Once the level now on top is built (a pushed page is filled after its push), the focus that
// was in the host, or nowhere, lands on it.
void land_focus_later(GtkWidget* host) {
  g_object_ref(host);
  post_job([host] {
    land_focus(host, false);
    g_object_unref(host);
  });
}

// After a change of presentation, the focus lands once the next frame is laid out and painted.
void land_focus_once_laid_out(GtkWidget* host) {
  GdkFrameClock* clock = gtk_widget_get_mapped(host) ? gtk_widget_get_frame_clock(host) : nullptr;
  if (clock == nullptr) {
    g_object_ref(host);
    post_job([host] {
      land_focus(host, true);
      g_object_unref(host);
    });
    return;
  }
  struct Waiting {
    GtkWidget* host;
    GdkFrameClock* clock;
    gulong handler = 0;
  };
  auto* waiting = new Waiting{GTK_WIDGET(g_object_ref(host)), GDK_FRAME_CLOCK(g_object_ref(clock))};
  waiting->handler =
      g_signal_connect(clock, "after-paint", G_CALLBACK(+[](GdkFrameClock*, gpointer data) {
                         auto* painted = static_cast<Waiting*>(data);
                         g_signal_handler_disconnect(painted->clock, painted->handler);
                         vesk_process::ffi_guard::contain([&] { land_focus(painted->host, true); });
                         g_object_unref(painted->host);
                         g_object_unref(painted->clock);
                         delete painted;
                       }),
                       waiting);
  gdk_frame_clock_request_phase(clock, GDK_FRAME_CLOCK_PHASE_LAYOUT);
}

// The first navigation host at or above the widget, or null.
GtkWidget* host_around(GtkWidget* widget) {
  for (GtkWidget* up = widget; up != nullptr; up = gtk_widget_get_parent(up)) {
    if (nav_state(up) != nullptr) return up;
  }
  return nullptr;
}

// Escape and Alt+Left go back a level of a stack, as the header's back button does, wherever the
// focus is in the window (a header bar button, nowhere) unless another host holds it.
bool back_key(GtkWidget* host, guint keyval, GdkModifierType state) {
  const NavState* s = nav_state(host);
  if (s == nullptr || s->presentation != kStack || !header_shown(*s)) return false;
  const auto modifiers =
      state & (GDK_SHIFT_MASK | GDK_CONTROL_MASK | GDK_ALT_MASK | GDK_SUPER_MASK | GDK_META_MASK);
  const bool escape = keyval == GDK_KEY_Escape && modifiers == 0;
  const bool alt_left =
      (keyval == GDK_KEY_Left || keyval == GDK_KEY_KP_Left) && modifiers == GDK_ALT_MASK;
  if (!escape && !alt_left) return false;
  GtkRoot* root = gtk_widget_get_root(host);
  GtkWidget* focus = root != nullptr ? gtk_root_get_focus(root) : nullptr;
  if (GtkWidget* holder = host_around(focus); holder != nullptr && holder != host) return false;
  emit(s->node, vesk_spec::Event(vesk_spec::Event::BackRequested{false}));
  return true;
}

// Gives the window the host is shown in the back keys (once per window; a host moved to another
// window takes them along).
void watch_back_keys(GtkWidget* host) {
  NavState* s = nav_state(host);
  GtkRoot* root = gtk_widget_get_root(host);
  if (s == nullptr || root == nullptr || !GTK_IS_WINDOW(root)) return;
  GtkWidget* window = GTK_WIDGET(root);
  auto* had = static_cast<GtkWidget*>(g_weak_ref_get(&s->key_window));
  if (had == window) {
    g_object_unref(had);
    return;
  }
  if (had != nullptr) {
    if (s->back_keys != nullptr) gtk_widget_remove_controller(had, s->back_keys);
    g_object_unref(had);
  }
  GtkEventController* keys = gtk_event_controller_key_new();
  auto* ref = new GWeakRef;
  g_weak_ref_init(ref, host);
  g_signal_connect_data(
      keys, "key-pressed",
      G_CALLBACK(+[](GtkEventControllerKey*, guint keyval, guint, GdkModifierType state,
                     gpointer data) -> gboolean {
        return vesk_process::ffi_guard::contain(false, [&]() -> gboolean {
          auto* held = static_cast<GtkWidget*>(g_weak_ref_get(static_cast<GWeakRef*>(data)));
          if (held == nullptr) return false;
          const bool went = back_key(held, keyval, state);
          g_object_unref(held);
          return went;
        });
      }),
      ref,
      [](gpointer data, GClosure*) {
        auto* held = static_cast<GWeakRef*>(data);
        g_weak_ref_clear(held);
        delete held;
      },
      GConnectFlags{});
  gtk_widget_add_controller(window, keys);
  s->back_keys = keys;
  g_weak_ref_set(&s->key_window, window);
}

// The list page becomes a level of the stack: it leaves its (hidden) column for the content
// area, above the sidebar page and below any detail already pushed.
void enter_level(NavState& s) {
  if (s.content_level || s.presentation != kStack || s.list_page == nullptr) return;
  s.content_level = true;
  GtkWidget* list = s.list_page;
  const std::size_t at = level_position(s);
  panes_add(s.content_host, list);
  add_page(s, list, at);
  const std::size_t title_at = std::min(level_title_position(at), s.titles.size());
  s.titles.insert(s.titles.begin() + static_cast<std::ptrdiff_t>(title_at), level_title(s));
  show_top(s);
}

// The list page goes back to its column; the page below it shows.
void leave_level(NavState& s) {
  if (!s.content_level) return;
  s.content_level = false;
  GtkWidget* list = s.list_page;
  if (list == nullptr) return;
  const auto found = std::find(s.pages.begin(), s.pages.end(), list);
  if (found != s.pages.end()) {
    const std::size_t title_at =
        level_title_position(static_cast<std::size_t>(found - s.pages.begin()));
    if (title_at < s.titles.size()) {
      s.titles.erase(s.titles.begin() + static_cast<std::ptrdiff_t>(title_at));
    }
  }
  g_object_ref(list);
  drop_page(s, list);
  set_slot(list, Slot{});
  panes_add(s.list_host, list);
  gtk_widget_set_visible(list, TRUE);
  g_object_unref(list);
  show_top(s);
}

// The list level takes the title of the item now chosen in the sidebar.
void retitle_level(NavState& s) {
  if (!s.content_level) return;
  const auto found = std::find(s.pages.begin(), s.pages.end(), s.list_page);
  if (found == s.pages.end()) return;
  const std::size_t title_at =
      level_title_position(static_cast<std::size_t>(found - s.pages.begin()));
  if (title_at >= s.titles.size()) return;
  s.titles[title_at] = level_title(s);
  show_title(s);
}

void header_layout(GtkWidget* back, GtkWidget* title_label, int width, int height) {
  const double w = width;
  // The back button and the title stay in the middle of a bar that grows with its title.
  const double title = navigation::kHeaderTitleHeight * std::max(desktop_text_scale(), 1.0);
  allocate_child(back, {{6, std::max((height - 26) / 2.0, 0.0)}, {30, 26}});
  allocate_child(title_label,
                 {{44, std::max((height - title) / 2 + 1, 0.0)}, {std::max(w - 88, 0.0), title}});
}

// The title's font and the bar's height follow the desktop's text size.
void style_header(const NavHeader& header) {
  const double scale = desktop_text_scale();
  PangoAttrList* attributes = pango_attr_list_new();
  pango_attr_list_insert(attributes, pango_attr_weight_new(PANGO_WEIGHT_BOLD));
  pango_attr_list_insert(attributes, pango_attr_size_new_absolute(static_cast<int>(std::lround(
                                         navigation::kHeaderTitleSize * scale * PANGO_SCALE))));
  gtk_label_set_attributes(GTK_LABEL(header.title_label), attributes);
  pango_attr_list_unref(attributes);
  Slot slot;
  slot.height = navigation::header_height(scale);
  set_slot(header.bar, slot);
}

NavHeader build_header(vesk_spec::NodeId node, GtkWidget* content_host, const std::string& title) {
  NavHeader header;
  header.bar = panes_new();
  header.back = make_back_button();
  g_signal_connect_data(
      header.back, "clicked", G_CALLBACK(+[](GtkButton*, gpointer data) {
        emit(*static_cast<const vesk_spec::NodeId*>(data),
             vesk_spec::Event(vesk_spec::Event::BackRequested{false}));
      }),
      new vesk_spec::NodeId(node),
      [](gpointer data, GClosure*) { delete static_cast<vesk_spec::NodeId*>(data); },
      GConnectFlags{});
  header.title_label = gtk_label_new(title.c_str());
  GtkLabel* label = GTK_LABEL(header.title_label);
  gtk_label_set_ellipsize(label, PANGO_ELLIPSIZE_END);
  gtk_label_set_single_line_mode(label, TRUE);
  gtk_label_set_xalign(label, 0.5);
  panes_add(header.bar, header.back);
  panes_add(header.bar, header.title_label);
  GtkWidget* back = header.back;
  GtkWidget* title_label = header.title_label;
  panes_layout(header.bar, [back, title_label](int width, int height) {
    header_layout(back, title_label, width, height);
  });
  style_header(header);
  gtk_widget_set_visible(header.bar, FALSE);
  panes_add(content_host, header.bar);
  return header;
}

// The sidebar collapses for stacks and tabs, and expands for the other presentations.
void collapse_sidebar(NavState& s, bool collapsed) {
  s.sidebar_collapsed = collapsed;
  gtk_widget_set_visible(s.sidebar_host, !collapsed);
}

void sync_tab_labels(NavState& s, const std::vector<std::string>& labels, std::size_t selected) {
  if (s.notebook == nullptr) return;
  GtkNotebook* notebook = GTK_NOTEBOOK(s.notebook);
  const int n = gtk_notebook_get_n_pages(notebook);
  if (n == 0) return;
  for (int i = 0; i < n && static_cast<std::size_t>(i) < labels.size(); ++i) {
    gtk_notebook_set_tab_label_text(notebook, gtk_notebook_get_nth_page(notebook, i),
                                    labels[static_cast<std::size_t>(i)].c_str());
  }
  const SuppressTabPicks quiet;
  gtk_notebook_set_current_page(notebook, static_cast<int>(std::min<std::size_t>(selected, n - 1)));
}

void tab_switched(GtkWidget* host, guint index) {
  const NavState* s = nav_state(host);
  if (s == nullptr || tab_pick_suppressed || !s->tab_menu) return;
  emit(*s->tab_menu, vesk_spec::Event(vesk_spec::Event::Selected{index}));
}

GtkWidget* make_notebook(GtkWidget* host, bool document_tabs) {
  GtkWidget* notebook = gtk_notebook_new();
  GtkNotebook* book = GTK_NOTEBOOK(notebook);
  gtk_notebook_set_tab_pos(book, GTK_POS_TOP);
  gtk_notebook_set_show_tabs(book, !document_tabs);
  gtk_notebook_set_show_border(book, !document_tabs);
  const vesk_geometry::Rect inset = navigation::tabs_frame({1000, 1000}, document_tabs);
  Slot slot;
  slot.left = inset.origin.x;
  slot.top = inset.origin.y;
  slot.right = 1000 - inset.origin.x - inset.size.width;
  slot.bottom = 1000 - inset.origin.y - inset.size.height;
  set_slot(notebook, slot);
  g_signal_connect(notebook, "switch-page",
                   G_CALLBACK(+[](GtkNotebook*, GtkWidget*, guint index, gpointer data) {
                     vesk_process::ffi_guard::contain(
                         [&] { tab_switched(static_cast<GtkWidget*>(data), index); });
                   }),
                   host);
  return notebook;
}

// Keeps a divider the user drags within the column's thickness limits.
void limit_divider(NavState& s, GtkWidget* paned, double low, double high) {
  if (s.placing) return;
  const int position = gtk_paned_get_position(GTK_PANED(paned));
  const double allowed = std::clamp(static_cast<double>(position), low, std::max(low, high));
  if (static_cast<int>(std::lround(allowed)) == position) return;
  s.placing = true;
  gtk_paned_set_position(GTK_PANED(paned), static_cast<int>(std::lround(allowed)));
  s.placing = false;
}

// Whether the host stands at the width its columns were last fitted to: a divider that moves
// then was moved by the user, not by GTK making room in a host of another width.
bool at_fitted_width(const NavState& s) {
  return s.fitted_width > 0 && gtk_widget_get_width(s.outer) == s.fitted_width;
}

// Column thicknesses are kept at the usual text size and grow with the desktop's.
void sidebar_moved(NavState& s) {
  if (s.sidebar_collapsed) return;
  const double scale = desktop_text_scale();
  limit_divider(s, s.outer, navigation::kSidebarLeast * scale, 400 * scale);
  if (!s.placing && at_fitted_width(s)) {
    s.sidebar_wanted = gtk_paned_get_position(GTK_PANED(s.outer)) / scale;
  }
}

void list_moved(NavState& s) {
  if (!s.list_width) return;
  const double scale = desktop_text_scale();
  limit_divider(s, s.inner, std::min(*s.list_width, 220.0) * scale,
                std::max(*s.list_width, 560.0) * scale);
  if (!s.placing && at_fitted_width(s)) {
    s.list_wanted =
        (gtk_paned_get_position(GTK_PANED(s.inner)) + handle_thickness(s.inner)) / scale;
  }
}

// Runs `moved` for the host's state each time the paned's divider moves. The host is looked up
// each time: its state goes when the host is released, before its widgets.
void watch_divider(GtkWidget* paned, GtkWidget* host, void (*moved)(NavState&)) {
  struct Hook {
    GtkWidget* host;
    void (*moved)(NavState&);
  };
  g_signal_connect_data(
      paned, "notify::position", G_CALLBACK(+[](GObject*, GParamSpec*, gpointer data) {
        const auto* hook = static_cast<const Hook*>(data);
        vesk_process::ffi_guard::contain([&] {
          if (NavState* s = nav_state(hook->host)) hook->moved(*s);
        });
      }),
      new Hook{host, moved}, [](gpointer data, GClosure*) { delete static_cast<Hook*>(data); },
      GConnectFlags{});
}

// The divider's gestures of a paned: the gestures GTK gave it when it was made (others may be
// added to it later for its node, and stay as they are).
using DividerGestures = std::vector<GtkEventController*>;

GQuark divider_gestures_quark() {
  static const GQuark quark = g_quark_from_static_string("vesk-divider-gestures");
  return quark;
}

void keep_divider_gestures(GtkWidget* paned) {
  auto* gestures = new DividerGestures;
  GListModel* controllers = gtk_widget_observe_controllers(paned);
  for (guint i = 0; i < g_list_model_get_n_items(controllers); ++i) {
    auto* controller = static_cast<GtkEventController*>(g_list_model_get_item(controllers, i));
    // Held by the paned for its whole life.
    if (GTK_IS_GESTURE(controller)) gestures->push_back(controller);
    g_object_unref(controller);
  }
  g_object_unref(controllers);
  g_object_set_qdata_full(G_OBJECT(paned), divider_gestures_quark(), gestures,
                          [](gpointer kept) { delete static_cast<DividerGestures*>(kept); });
}

// A paned's divider takes the pointer only while both its columns show. GTK 4.8 leaves the
// divider where it was last placed when a column is hidden, and its drag gestures, which run
// before the columns' own handlers, still claim presses on that stale strip: a hidden column's
// divider would swallow clicks meant for the column that now fills the paned.
void follow_shown_columns(GtkWidget* paned) {
  GtkPaned* p = GTK_PANED(paned);
  GtkWidget* start = gtk_paned_get_start_child(p);
  GtkWidget* end = gtk_paned_get_end_child(p);
  const bool both = start != nullptr && gtk_widget_get_visible(start) && end != nullptr &&
                    gtk_widget_get_visible(end);
  const auto* gestures = static_cast<const DividerGestures*>(
      g_object_get_qdata(G_OBJECT(paned), divider_gestures_quark()));
  if (gestures == nullptr) return;
  for (GtkEventController* gesture : *gestures) {
    gtk_event_controller_set_propagation_phase(gesture, both ? GTK_PHASE_CAPTURE : GTK_PHASE_NONE);
  }
}

GtkWidget* chain_paned(GtkWidget* start, GtkWidget* end) {
  GtkWidget* paned = gtk_paned_new(GTK_ORIENTATION_HORIZONTAL);
  keep_divider_gestures(paned);
  GtkPaned* p = GTK_PANED(paned);
  gtk_paned_set_start_child(p, start);
  gtk_paned_set_end_child(p, end);
  for (GtkWidget* column : {start, end}) {
    // The paned outlives neither column: each is its child until both go with it.
    g_signal_connect_object(column, "notify::visible",
                            G_CALLBACK(+[](GObject*, GParamSpec*, gpointer data) {
                              vesk_process::ffi_guard::contain(
                                  [&] { follow_shown_columns(static_cast<GtkWidget*>(data)); });
                            }),
                            paned, GConnectFlags{});
  }
  follow_shown_columns(paned);
  // The leading column keeps its thickness when the host is resized.
  gtk_paned_set_resize_start_child(p, FALSE);
  gtk_paned_set_resize_end_child(p, TRUE);
  gtk_paned_set_shrink_start_child(p, TRUE);
  gtk_paned_set_shrink_end_child(p, TRUE);
  return paned;
}

void move_divider(NavState& s, int index, double at) {
  s.placing = true;
  if (index == 0) {
    gtk_paned_set_position(GTK_PANED(s.outer), static_cast<int>(std::lround(at)));
  } else if (s.inner != nullptr) {
    const double before =
        gtk_widget_get_visible(s.sidebar_host)
            ? gtk_paned_get_position(GTK_PANED(s.outer)) + handle_thickness(s.outer)
            : 0;
    gtk_paned_set_position(GTK_PANED(s.inner),
                           static_cast<int>(std::lround(std::max(at - before, 0.0))));
  }
  s.placing = false;
}

// Side by side, the sidebar and list columns take the thickness they want where the host is wide
// enough and give it up, the list first, where the content column would be too narrow.
void fit_columns(NavState& s) {
  const double width = s.placed_width;
  if (s.presentation != kColumns || !(width > 0)) return;
  const bool sidebar = gtk_widget_get_visible(s.sidebar_host);
  const bool list = s.list_host != nullptr && gtk_widget_get_visible(s.list_host);
  // The columns want room as much larger as the desktop's text is, and give it up as they would
  // in a host as much narrower: the content keeps room for its text too.
  const navigation::ColumnFit fit = navigation::fit_columns(
      width, handle_thickness(s.outer),
      sidebar ? std::optional<double>(s.sidebar_wanted) : std::nullopt,
      list ? s.list_wanted : std::nullopt, s.list_width.value_or(0), desktop_text_scale());
  s.fitted_width = static_cast<int>(std::lround(width));
  if (sidebar && std::lround(fit.sidebar) != gtk_paned_get_position(GTK_PANED(s.outer))) {
    move_divider(s, 0, fit.sidebar);
  }
  if (fit.list) {
    const double at = fit.sidebar + *fit.list;
    if (std::lround(at) != std::lround(divider_position(s.outer, 1))) move_divider(s, 1, at);
  }
}

void present(GtkWidget* host, NavState& s, std::uint8_t p) {
  if (p == s.presentation) return;
  // The list level belongs to the stack.
  if (p != kStack) leave_level(s);
  collapse_sidebar(s, p == kStack || p == kTabs);
  if (p == kStack && !s.header) s.header = build_header(s.node, s.content_host, s.title);
  if (s.header) gtk_widget_set_visible(s.header->bar, FALSE);
  GtkWidget* visible = s.shown_index < s.pages.size() ? s.pages[s.shown_index] : nullptr;
  if (GtkWidget* sidebar = s.sidebar_page) {
    g_object_ref(sidebar);
    drop_page(s, sidebar);
    if (p == kStack) {
      panes_add(s.content_host, sidebar);
      add_page(s, sidebar, 0);
    } else {
      set_slot(sidebar, Slot{});
      panes_add(s.sidebar_host, sidebar);
    }
    gtk_widget_set_visible(sidebar, TRUE);
    g_object_unref(sidebar);
  }
  const auto found = std::find(s.pages.begin(), s.pages.end(), visible);
  s.shown_index = visible != nullptr && found != s.pages.end()
                      ? static_cast<std::size_t>(found - s.pages.begin())
                      : (s.pages.empty() ? 0 : s.pages.size() - 1);
  show_only(s, s.shown_index);
  s.presentation = p;
  show_list_column(s);
  if (p == kStack && s.header) {
    sync_header(s, s.pages.size());
  } else {
    for (GtkWidget* page : s.pages) frame_page(page, false);
  }
  fit_columns(s);
  toolbar::sync_sidebar_toggle(host);
  queue_allocate_landing(host);
}

void reorder(NavState& s, const std::vector<std::uint64_t>& order) {
  std::vector<GtkWidget*> old = s.pages;
  std::vector<GtkWidget*> now;
  for (const std::uint64_t index : order) {
    if (index < old.size()) {
      g_object_ref(old[index]);
      now.push_back(old[index]);
    }
  }
  for (GtkWidget* page : old) g_object_unref(page);
  s.pages = std::move(now);
  if (s.notebook == nullptr) return;
  // The tabs follow the order; a tab the order leaves out goes, and a tab is shown once.
  GtkNotebook* notebook = GTK_NOTEBOOK(s.notebook);
  const SuppressTabPicks quiet;
  std::vector<GtkWidget*> tabs;
  for (int i = 0; i < gtk_notebook_get_n_pages(notebook); ++i) {
    tabs.push_back(gtk_notebook_get_nth_page(notebook, i));
  }
  std::vector<GtkWidget*> kept;
  for (const std::uint64_t index : order) {
    if (index < tabs.size() && std::find(kept.begin(), kept.end(), tabs[index]) == kept.end()) {
      kept.push_back(tabs[index]);
    }
  }
  for (GtkWidget* tab : tabs) {
    if (std::find(kept.begin(), kept.end(), tab) == kept.end()) {
      gtk_notebook_remove_page(notebook, gtk_notebook_page_num(notebook, tab));
    }
  }
  for (std::size_t i = 0; i < kept.size(); ++i) {
    gtk_notebook_reorder_child(notebook, kept[i], static_cast<int>(i));
  }
}

// The first navigation host in the window's widget tree (depth first, in child order) whose
// state `wanted` accepts, or null.
template <typename Wanted>
GtkWidget* first_host_in(GtkWindow* window, Wanted wanted) {
  if (window == nullptr) return nullptr;
  std::vector<GtkWidget*> pending{gtk_window_get_child(window)};
  while (!pending.empty()) {
    GtkWidget* widget = pending.back();
    pending.pop_back();
    if (widget == nullptr) continue;
    if (const NavState* s = nav_state(widget); s != nullptr && wanted(*s)) return widget;
    std::vector<GtkWidget*> children;
    for (GtkWidget* child = gtk_widget_get_first_child(widget); child != nullptr;
         child = gtk_widget_get_next_sibling(child)) {
      children.push_back(child);
    }
    pending.insert(pending.end(), children.rbegin(), children.rend());
  }
  return nullptr;
}

}  // namespace

NavState::NavState() {
  g_weak_ref_init(&key_window, nullptr);
}

NavState::~NavState() {
  for (GtkWidget* page : pages) g_object_unref(page);
  if (auto* window = static_cast<GtkWidget*>(g_weak_ref_get(&key_window))) {
    if (back_keys != nullptr) gtk_widget_remove_controller(window, back_keys);
    g_object_unref(window);
  }
  g_weak_ref_clear(&key_window);
}

GtkWidget* make_back_button(const char* icon_name) {
  GdkDisplay* display = gdk_display_get_default();
  GtkIconTheme* theme = display != nullptr ? gtk_icon_theme_get_for_display(display) : nullptr;
  // Without the image the button still goes back: it shows a plain arrow character.
  GtkWidget* button = theme != nullptr && gtk_icon_theme_has_icon(theme, icon_name)
                          ? gtk_button_new_from_icon_name(icon_name)
                          : gtk_button_new_with_label("‹");
  gtk_button_set_has_frame(GTK_BUTTON(button), FALSE);
  gtk_widget_set_focus_on_click(button, FALSE);
  return button;
}

GtkWidget* make_nav(vesk_spec::NodeId node, const vesk_spec::AnyRecord& record) {
  // Sidebar menus that change or move label the tabs of the host they lie in.
  sidebar::set_items_hook(adopt_menu_for_tabs);
  auto* s = new NavState();
  s->node = node;
  const auto* given = std::any_cast<props::NavProps>(&record);
  if (given != nullptr) {
    s->presentation = static_cast<std::uint8_t>(given->presentation);
    s->list_width = given->list_width;
    s->list_shown = given->list_shown;
    s->title = given->title;
  }
  s->titles.push_back(s->title);
  s->sidebar_wanted = navigation::kSidebarWidth;
  s->list_wanted = s->list_width;
  s->sidebar_host = panes_new();
  s->content_host = panes_new();
  if (s->list_width) {
    s->list_host = panes_new();
    s->inner = chain_paned(s->list_host, s->content_host);
    show_list_column(*s);
    s->outer = chain_paned(s->sidebar_host, s->inner);
  } else {
    s->outer = chain_paned(s->sidebar_host, s->content_host);
  }
  collapse_sidebar(*s, s->presentation != kColumns);
  if (s->presentation == kStack) s->header = build_header(node, s->content_host, s->title);
  if (s->presentation == kTabs) {
    s->notebook = make_notebook(s->outer, given != nullptr && given->document_tabs.has_value());
    panes_add(s->content_host, s->notebook);
  }
  g_object_set_qdata_full(G_OBJECT(s->outer), nav_quark(), s,
                          [](gpointer data) { delete static_cast<NavState*>(data); });
  watch_divider(s->outer, s->outer, sidebar_moved);
  if (s->inner != nullptr) watch_divider(s->inner, s->outer, list_moved);
  g_signal_connect(s->outer, "realize", G_CALLBACK(+[](GtkWidget* host, gpointer) {
                     vesk_process::ffi_guard::contain([&] { watch_back_keys(host); });
                   }),
                   nullptr);
  // The columns widen and narrow with the desktop's text size, and the header with its title.
  if (GtkSettings* settings = gtk_settings_get_default()) {
    g_signal_connect_object(settings, "notify::gtk-xft-dpi",
                            G_CALLBACK(+[](GObject*, GParamSpec*, gpointer host) {
                              vesk_process::ffi_guard::contain([&] {
                                if (NavState* state = nav_state(static_cast<GtkWidget*>(host))) {
                                  if (state->header) {
                                    style_header(*state->header);
                                    if (header_shown(*state)) {
                                      for (GtkWidget* page : state->pages) frame_page(page, true);
                                    }
                                  }
                                  fit_columns(*state);
                                }
                              });
                            }),
                            s->outer, static_cast<GConnectFlags>(0));
  }
  return s->outer;
}

NavState* nav_state(GtkWidget* view) {
  if (view == nullptr) return nullptr;
  return static_cast<NavState*>(g_object_get_qdata(G_OBJECT(view), nav_quark()));
}

void release_nav(GtkWidget* host) {
  if (nav_state(host) != nullptr) g_object_set_qdata(G_OBJECT(host), nav_quark(), nullptr);
}

double divider_position(GtkWidget* host, int index) {
  const NavState* s = nav_state(host);
  if (s == nullptr) return 0;
  const double sidebar =
      gtk_widget_get_visible(s->sidebar_host) ? gtk_paned_get_position(GTK_PANED(s->outer)) : 0;
  if (index == 0) return sidebar;
  if (s->inner == nullptr) return 0;
  const double handle = gtk_widget_get_visible(s->sidebar_host) ? handle_thickness(s->outer) : 0;
  return sidebar + handle + gtk_paned_get_position(GTK_PANED(s->inner));
}

bool nav_insert(GtkWidget* host, GtkWidget* child) {
  NavState* found = nav_state(host);
  if (found == nullptr) return false;
  NavState& s = *found;
  if (sidebar::is_sidebar(child)) {
    // A menu given to the host itself goes to the sidebar column.
    panes_add(s.sidebar_host, child);
    adopt_menu_for_tabs(child);
    return true;
  }
  const std::optional<props::Pane> pane = page_pane(child);
  if (pane == props::Pane::List && s.list_host != nullptr) {
    s.list_page = child;
    set_slot(child, Slot{});
    panes_add(s.list_host, child);
    return true;
  }
  if (pane == props::Pane::Sidebar) {
    s.sidebar_page = child;
    if (s.presentation != kStack) {
      set_slot(child, Slot{});
      panes_add(s.sidebar_host, child);
      return true;
    }
  }
  if (s.notebook != nullptr) {
    add_page(s, child, s.pages.size());
    {
      const SuppressTabPicks quiet;
      if (gtk_widget_get_parent(child) != nullptr) gtk_widget_unparent(child);
      gtk_notebook_append_page(GTK_NOTEBOOK(s.notebook), child, nullptr);
    }
    if (s.sidebar_page != nullptr) {
      if (const auto menu = first_menu_below(s.sidebar_page)) {
        sync_tab_labels(s, menu->titles, s.shown_index);
      }
    }
    return true;
  }
  add_page(s, child, s.pages.size());
  frame_page(child, header_shown(s));
  panes_add(s.content_host, child);
  gtk_widget_set_visible(child, TRUE);
  return true;
}

void nav_remove(GtkWidget* host, GtkWidget* child) {
  NavState* s = nav_state(host);
  if (s == nullptr) return;
  if (s->notebook != nullptr) {
    const int at = gtk_notebook_page_num(GTK_NOTEBOOK(s->notebook), child);
    if (at >= 0) {
      const SuppressTabPicks quiet;
      gtk_notebook_remove_page(GTK_NOTEBOOK(s->notebook), at);
    }
  }
  if (s->list_page == child && s->content_level) {
    // The list level goes with its page.
    const auto found = std::find(s->pages.begin(), s->pages.end(), child);
    if (found != s->pages.end()) {
      const std::size_t title_at =
          level_title_position(static_cast<std::size_t>(found - s->pages.begin()));
      if (title_at < s->titles.size()) {
        s->titles.erase(s->titles.begin() + static_cast<std::ptrdiff_t>(title_at));
      }
    }
    s->content_level = false;
  }
  drop_page(*s, child);
  if (s->sidebar_page == child) s->sidebar_page = nullptr;
  if (s->list_page == child) s->list_page = nullptr;
}

void update_nav(GtkWidget* host, const props::NavPatch& patch) {
  NavState* found = nav_state(host);
  if (found == nullptr) return;
  NavState& s = *found;
  // A keyboard user stays at the level shown: the focus in the host goes with the levels.
  GtkWidget* focus = focus_in_host(s);
  const bool carry = focus != nullptr || window_unfocused(s);
  GtkWidget* top_before = top_page(s);
  if (focus != nullptr && top_before != nullptr && gtk_widget_is_ancestor(focus, top_before)) {
    remember_focus(top_before, focus);
  }
  using P = props::NavPatch;
  if (carry && std::holds_alternative<P::Present>(patch)) {
    // Where the person was typing, before the pages move (moving a page takes the focus away).
    if (focus != nullptr) {
      for (GtkWidget* page : {s.list_page, s.sidebar_page}) {
        if (page != nullptr && page != top_before && gtk_widget_is_ancestor(focus, page)) {
          remember_focus(page, focus);
        }
      }
    }
    keep_typing(host, focus);
  }
  if (const auto* push = std::get_if<P::Push>(&patch)) {
    const std::size_t n = s.pages.size();
    s.shown_index = n > 0 ? n - 1 : 0;
    show_only(s, s.shown_index);
    s.titles.push_back(push->title);
    if (s.header && s.presentation == kStack) sync_header(s, n);
  } else if (std::holds_alternative<P::Pop>(patch)) {
    const std::size_t n = s.pages.size();
    if (n > 0 && !in_notebook(s, s.pages[n - 1])) gtk_widget_set_visible(s.pages[n - 1], FALSE);
    if (n > 1 && !in_notebook(s, s.pages[n - 2])) gtk_widget_set_visible(s.pages[n - 2], TRUE);
    s.shown_index = n >= 2 ? n - 2 : 0;
    // The root title stays.
    if (s.titles.size() > 1) s.titles.pop_back();
    if (s.header && s.presentation == kStack) sync_header(s, n > 0 ? n - 1 : 0);
  } else if (const auto* title = std::get_if<P::SetTitle>(&patch)) {
    if (!s.titles.empty()) s.titles.back() = title->title;
    if (s.header) gtk_label_set_text(GTK_LABEL(s.header->title_label), title->title.c_str());
  } else if (const auto* level = std::get_if<P::ContentLevel>(&patch)) {
    if (level->entered) {
      enter_level(s);
    } else {
      leave_level(s);
    }
  } else if (const auto* presentation = std::get_if<P::Present>(&patch)) {
    present(host, s, static_cast<std::uint8_t>(presentation->presentation));
  } else if (const auto* show = std::get_if<P::SelectTab>(&patch)) {
    s.shown_index = static_cast<std::size_t>(show->row);
    if (s.notebook != nullptr) {
      GtkNotebook* notebook = GTK_NOTEBOOK(s.notebook);
      if (show->row < static_cast<std::uint64_t>(gtk_notebook_get_n_pages(notebook))) {
        const SuppressTabPicks quiet;
        gtk_notebook_set_current_page(notebook, static_cast<int>(show->row));
      }
    } else if (show->row < s.pages.size()) {
      // An index past the pages leaves the shown page as it is.
      show_only(s, s.shown_index);
    }
  } else if (const auto* order = std::get_if<P::Reorder>(&patch)) {
    reorder(s, order->order);
  } else if (const auto* list = std::get_if<P::ListColumn>(&patch)) {
    s.list_shown = list->shown;
    show_list_column(s);
    fit_columns(s);
  }
  // After a change of level or of presentation, the focus that was in the host (and may have gone
  // with a page now hidden or moved) lands on the level shown.
  const bool levels =
      !std::holds_alternative<P::SetTitle>(patch) && !std::holds_alternative<P::ListColumn>(patch);
  if (carry && std::holds_alternative<P::Present>(patch)) {
    land_focus_once_laid_out(host);
  } else if (carry && levels && s.presentation == kStack) {
    land_focus_later(host);
  }
  queue_allocate_landing(host);
}

void nav_placed(GtkWidget* host, double width) {
  NavState* s = nav_state(host);
  if (s == nullptr) return;
  // GTK's window content never starts above its top edge: the columns need no top inset.
  s->placed_width = width;
  fit_columns(*s);
  toolbar::sync_sidebar_toggle(host);
}

bool nav_toggle_sidebar(GtkWidget* host) {
  NavState* s = nav_state(host);
  if (s == nullptr || !navigation::toggles_sidebar(s->presentation)) return false;
  collapse_sidebar(*s, !s->sidebar_collapsed);
  fit_columns(*s);
  return true;
}

bool opens_level(GtkWidget* widget) {
  for (GtkWidget* up = widget; up != nullptr; up = gtk_widget_get_parent(up)) {
    const NavState* s = nav_state(up);
    if (s == nullptr) continue;
    if (s->presentation != kStack) return false;
    const auto within = [widget](GtkWidget* page) {
      return page != nullptr && (widget == page || gtk_widget_is_ancestor(widget, page));
    };
    return within(s->sidebar_page) || (s->content_level && within(s->list_page));
  }
  return false;
}

GtkWidget* first_nav_host(GtkWindow* window) {
  return first_host_in(window, [](const NavState&) { return true; });
}

void adopt_menu_for_tabs(GtkWidget* menu) {
  if (!sidebar::is_sidebar(menu)) return;
  const auto titles = first_menu_below(menu);
  if (!titles) return;
  for (GtkWidget* up = gtk_widget_get_parent(menu); up != nullptr; up = gtk_widget_get_parent(up)) {
    NavState* s = nav_state(up);
    if (s == nullptr) continue;
    retitle_level(*s);
    if (s->notebook != nullptr) {
      if (!s->tab_menu) s->tab_menu = titles->node;
      sync_tab_labels(*s, titles->titles, s->shown_index);
    }
    return;
  }
}

GtkWidget* list_split_view(GtkWindow* window) {
  return first_host_in(window, [](const NavState& s) { return s.inner != nullptr; });
}

}  // namespace vesk_toolkit_gtk::panes

namespace vesk_toolkit_gtk {

bool GtkToolkit::toggle_sidebar(const vesk_spec::View& view) {
  return panes::nav_toggle_sidebar(widget_from(view));
}

}  // namespace vesk_toolkit_gtk
