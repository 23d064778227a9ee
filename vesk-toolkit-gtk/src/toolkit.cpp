// The toolkit's view operations: realizing views, the hierarchy, frames and the event channel.
// Operations that later parts of the back end fill in answer their neutral value here.
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <typeinfo>

#include <vesk_log/fatal.hpp>
#include <vesk_log/log.hpp>

#include "backend.hpp"
#include "buttons_internal.hpp"
#include "capabilities.hpp"
#include "chrome_internal.hpp"
#include "canvas_internal.hpp"
#include "controls_internal.hpp"
#include "dialogs_internal.hpp"
#include "extensions_internal.hpp"
#include "input_internal.hpp"
#include "labels_internal.hpp"
#include "list_internal.hpp"
#include "measure_internal.hpp"
#include "motion_internal.hpp"
#include "navigation_rules.hpp"
#include "panes_internal.hpp"
#include "placement_internal.hpp"
#include "scroll_internal.hpp"
#include "sidebar_internal.hpp"
#include "text_area_internal.hpp"
#include "toolbar_internal.hpp"
#include "vesk_process/ffi_guard.hpp"
#include "vesk_spec/applications.hpp"
#include "vesk_spec/builtin.hpp"
#include "vesk_spec/chrome_state.hpp"
#include "vesk_spec/font.hpp"
#include "vesk_spec/image_jobs.hpp"
#include "vesk_spec/key.hpp"
#include "vesk_spec/native_state.hpp"
#include "vesk_spec/pointer.hpp"
#include "vesk_spec/sidetable.hpp"
#include "vesk_spec/text_metrics.hpp"
#include "vesk_toolkit_gtk/gtk_toolkit.hpp"
#include "x11/x11_internal.hpp"

namespace vesk_toolkit_gtk {

using vesk_spec::View;

bool is_main_thread() {
  return static_cast<pid_t>(::syscall(SYS_gettid)) == ::getpid();
}

Backend create() {
  if (!is_main_thread()) vesk::fatal(kMainThreadMessage);
  return Backend{std::make_unique<GtkToolkit>(), std::make_shared<GtkPlatform>()};
}

State& state() {
  static State the_state;
  return the_state;
}

WindowRecord* record_for(GtkWindow* window) {
  State& s = state();
  if (s.first && s.first->window == window) return s.first.get();
  for (const auto& record : s.secondary) {
    if (record->window == window) return record.get();
  }
  return nullptr;
}

// ---- Views ----

GtkView::GtkView(GtkWidget* widget, std::string kind, vesk_spec::NodeId node)
    : widget_(GTK_WIDGET(g_object_ref_sink(widget))), kind_(std::move(kind)), node_(node) {}

GtkView::~GtkView() {
  g_object_unref(widget_);
}

GtkWidget* widget_from(const View& view) {
  // Every view of this back end is exactly a GtkView: a type comparison is enough.
  const vesk_spec::NativeView* native = view.get();
  if (native == nullptr || typeid(*native) != typeid(GtkView)) return nullptr;
  return static_cast<const GtkView*>(native)->widget();
}

void* widget_of(const View& view) {
  return widget_from(view);
}

void emit(vesk_spec::NodeId node, const vesk_spec::Event& event) {
  // A second reference keeps the sink alive while it runs, so that it may replace itself.
  const vesk_spec::EventSink sink = state().sink;
  if (!sink) return;
  vesk_process::ffi_guard::contain([&] { sink(node, event); });
}

void add_display_css(const char* css) {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return;
  GtkCssProvider* provider = gtk_css_provider_new();
  gtk_css_provider_load_from_data(provider, css, -1);
  gtk_style_context_add_provider_for_display(display, GTK_STYLE_PROVIDER(provider),
                                             GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(provider);
}

GtkToolkit::GtkToolkit() {
  // The renderers are registered before anything is built: the producers of other libraries
  // announce themselves when they are called.
  extension_renderer(std::string_view());
}
GtkToolkit::~GtkToolkit() = default;

namespace {

// The parent's widget that takes children: the content of a scrolled window or viewport when it
// has one, else the parent itself.
GtkWidget* content_of(GtkWidget* parent) {
  if (GtkWidget* document = scroll::document_of(parent)) return document;
  if (GTK_IS_SCROLLED_WINDOW(parent)) {
    GtkWidget* child = gtk_scrolled_window_get_child(GTK_SCROLLED_WINDOW(parent));
    if (child != nullptr && GTK_IS_VIEWPORT(child)) {
      child = gtk_viewport_get_child(GTK_VIEWPORT(child));
    }
    if (child != nullptr) return child;
  }
  return parent;
}

}  // namespace

View GtkToolkit::realize(std::string_view kind, const vesk_spec::AnyRecord& props,
                         vesk_spec::NodeId node) {
  if (kind == "vesk.container") {
    GtkWidget* box = vesk_box_new();
    if (const auto* container = std::any_cast<vesk_spec::props::ContainerProps>(&props)) {
      if (container->has_surface()) box_set_surface(box, *container);
    }
    return View::make<GtkView>(box, std::string(kind), node);
  }
  if (kind == "vesk.cover") {
    if (const auto* cover = std::any_cast<vesk_spec::props::CoverProps>(&props)) {
      return View::make<GtkView>(realize_cover(*cover), std::string(kind), node);
    }
  }
  if (kind == "vesk.scroll") {
    return View::make<GtkView>(scroll::realize(node, props), std::string(kind), node);
  }
  if (auto collection = list::realize_collection(kind, props, node)) return std::move(*collection);
  if (kind == "vesk.nav_menu") {
    if (const auto* menu = std::any_cast<vesk_spec::props::NavMenuProps>(&props)) {
      return View::make<GtkView>(sidebar::realize(node, *menu), std::string(kind), node);
    }
  }
  if (auto container = panes::realize(kind, props, node)) return std::move(*container);
  if (const auto* renderer = extension_renderer(kind)) {
    return renderer->realize(*this, props, node);
  }
  View view = realize_leaf(kind, props, node);
  // An image view lets clicks through to what lies beneath until something wants its input.
  if (GtkWidget* widget = widget_from(view); widget != nullptr && GTK_IS_PICTURE(widget)) {
    gtk_widget_set_can_target(widget, FALSE);
  }
  return view;
}

void GtkToolkit::update(const View& view, std::string_view kind, const vesk_spec::AnyRecord& patch,
                        const std::optional<vesk_spec::AnimSpec>& anim) {
  GtkWidget* widget = widget_from(view);
  if (widget == nullptr) return;
  if (update_leaf(widget, kind, patch)) return;
  if (const auto* renderer = extension_renderer(kind)) {
    renderer->update(*this, view, patch);
    return;
  }
  if (kind == "vesk.scroll") {
    if (const auto* zoom = vesk_spec::patch_of<vesk_spec::props::ScrollPatch>(patch)) {
      const auto& request = std::get<vesk_spec::props::ScrollPatch::Zoom>(*zoom);
      scroll::zoom(widget, request.animated, request.zoom);
    }
    return;
  }
  if (list::update_collection(widget, kind, patch)) return;
  if (kind == "vesk.nav_menu") {
    if (const auto* menu = vesk_spec::patch_of<vesk_spec::props::NavMenuPatch>(patch)) {
      sidebar::apply_patch(widget, *menu);
    }
    return;
  }
  if (panes::update(widget, kind, patch)) return;
  if (kind == "vesk.cover") {
    if (const auto* cover = vesk_spec::patch_of<vesk_spec::props::CoverPatch>(patch)) {
      const auto* native = static_cast<const GtkView*>(view.get());
      update_cover(widget, native->node(), *cover);
    }
    return;
  }
  if (kind == "vesk.container") {
    if (const auto* container = vesk_spec::patch_of<vesk_spec::props::ContainerPatch>(patch)) {
      if (const auto* background =
              std::get_if<vesk_spec::props::ContainerPatch::Background>(container)) {
        motion::set_background(widget, background->paint, anim);
      } else if (const auto* surface =
                     std::get_if<vesk_spec::props::ContainerPatch::Surface>(container)) {
        box_set_surface(widget, surface->props);
      }
    }
  }
}

void GtkToolkit::insert(const View& parent, const View& child, std::size_t) {
  GtkWidget* parent_widget = widget_from(parent);
  GtkWidget* child_widget = widget_from(child);
  if (parent_widget == nullptr || child_widget == nullptr) return;
  if (panes::insert(parent_widget, child_widget)) return;
  GtkWidget* target = content_of(parent_widget);
  if (gtk_widget_get_parent(child_widget) == target) {
    box_move_to_end(target, child_widget);
    return;
  }
  if (gtk_widget_get_parent(child_widget) != nullptr) gtk_widget_unparent(child_widget);
  if (is_vesk_box(target)) {
    gtk_widget_set_parent(child_widget, target);
  } else if (GTK_IS_SCROLLED_WINDOW(target)) {
    gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(target), child_widget);
  } else if (GTK_IS_OVERLAY(target)) {
    gtk_overlay_add_overlay(GTK_OVERLAY(target), child_widget);
  } else {
    gtk_widget_set_parent(child_widget, target);
  }
  sidebar::items_changed(child_widget);
}

void GtkToolkit::remove(const View& host, const View& child) {
  GtkWidget* child_widget = widget_from(child);
  if (child_widget == nullptr) return;
  if (panes::remove(widget_from(host), child_widget)) return;
  GtkWidget* parent = gtk_widget_get_parent(child_widget);
  if (parent == nullptr) return;
  if (GTK_IS_SCROLLED_WINDOW(parent) || GTK_IS_VIEWPORT(parent)) {
    if (GTK_IS_SCROLLED_WINDOW(parent)) {
      gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(parent), nullptr);
    } else {
      gtk_viewport_set_child(GTK_VIEWPORT(parent), nullptr);
    }
    return;
  }
  gtk_widget_unparent(child_widget);
}

void GtkToolkit::move_child(const View& parent, const View& child, std::size_t) {
  // The child moves to the end of the children of the widget `insert` chose, so a child of a
  // scroll view stays in its document view.
  GtkWidget* parent_widget = widget_from(parent);
  GtkWidget* child_widget = widget_from(child);
  if (parent_widget == nullptr || child_widget == nullptr) return;
  GtkWidget* holder = gtk_widget_get_parent(child_widget);
  if (holder == nullptr) {
    insert(parent, child, 0);
    return;
  }
  if (holder == content_of(parent_widget) || holder == parent_widget) {
    box_move_to_end(holder, child_widget);
  }
}

void GtkToolkit::release(const View& view) {
  if (WindowRecord* record = secondary_of(view)) toolbar::forget_window(record->window);
  forget_window(view);
  vesk_spec::sidetable::sweep(view.key());
  GtkWidget* widget = widget_from(view);
  if (widget == nullptr) return;
  input::forget(widget);
  chrome::set_drag_region(widget, false);
  motion::forget(widget);
  forget_cover(widget);
  list::forget_collection(widget);
  sidebar::forget(widget);
  panes::release(widget);
  if (GtkWidget* parent = gtk_widget_get_parent(widget)) {
    if (GTK_IS_SCROLLED_WINDOW(parent)) {
      gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(parent), nullptr);
    } else if (GTK_IS_VIEWPORT(parent)) {
      gtk_viewport_set_child(GTK_VIEWPORT(parent), nullptr);
    } else if (GTK_IS_OVERLAY(parent) && gtk_overlay_get_child(GTK_OVERLAY(parent)) == widget) {
      gtk_overlay_set_child(GTK_OVERLAY(parent), nullptr);
    } else {
      gtk_widget_unparent(widget);
    }
  }
}

void GtkToolkit::release_piece(std::string_view kind, const View& view) {
  if (const auto* renderer = extension_renderer(kind); renderer != nullptr && renderer->release) {
    renderer->release(*this, view);
  }
}

View GtkToolkit::adopt(void* native) {
  if (native == nullptr) vesk::fatal(vesk_spec::kAdoptNullMessage);
  return View::make<GtkView>(static_cast<GtkWidget*>(native), std::string(),
                             vesk_spec::NodeId::invalid());
}

void GtkToolkit::set_event_sink(vesk_spec::EventSink sink) {
  vesk_spec::EventSink previous = std::move(state().sink);
  state().sink = std::move(sink);
}

vesk_spec::FrameCancel GtkToolkit::request_frame(const View& view,
                                                 vesk_spec::FrameCallback callback) {
  return request_frame_for(view, std::move(callback));
}

// ---- Geometry ----

vesk_geometry::Size GtkToolkit::measure(const View& view, std::string_view kind,
                                        const vesk_spec::SizeProposal& proposal) {
  GtkWidget* widget = widget_from(view);
  if (widget == nullptr || kind == "vesk.container") {
    return {proposal.width.value_or(0), proposal.height.value_or(0)};
  }
  if (const auto* renderer = extension_renderer(kind); renderer != nullptr && renderer->measure) {
    return renderer->measure(*this, view, proposal);
  }
  if (kind == "vesk.nav_menu" && sidebar::is_sidebar(widget)) {
    return sidebar::measure(widget, proposal);
  }
  return measure_view(widget, kind, proposal);
}

std::optional<double> GtkToolkit::first_baseline(const View& view, std::string_view kind,
                                                 double width, double height) {
  GtkWidget* widget = widget_from(view);
  if (widget == nullptr) return std::nullopt;
  return baseline_of(widget, kind, width, height);
}

std::optional<vesk_spec::TextMetrics> GtkToolkit::measure_text(std::string_view text,
                                                               const vesk_spec::CanvasFont& font,
                                                               double size) {
  return canvas_text_metrics(text, font, size);
}

void GtkToolkit::set_frame(const View& view, const vesk_geometry::Rect& frame,
                           const std::optional<vesk_spec::AnimSpec>& anim) {
  GtkWidget* widget = widget_from(view);
  if (widget == nullptr) return;
  // A window's content view is sized by its window.
  if (record_of(view) != nullptr) return;
  if (panes::set_frame(widget, frame)) return;
  motion::set_frame(widget, frame, anim);
}

void GtkToolkit::set_transform(const View& view, const vesk_geometry::Transform& transform,
                               const std::optional<vesk_spec::AnimSpec>& anim, double anchor_x,
                               double anchor_y) {
  if (GtkWidget* widget = widget_from(view)) {
    motion::set_transform(widget, transform, anchor_x, anchor_y, anim);
  }
}

void GtkToolkit::set_opacity(const View& view, const std::optional<vesk_spec::AnimSpec>& anim,
                             double opacity) {
  if (GtkWidget* widget = widget_from(view)) motion::set_opacity(widget, anim, opacity);
}

void GtkToolkit::set_layout_direction(const View& view, std::string_view kind,
                                      vesk_geometry::LayoutDirection direction) {
  // Only controls and text take a direction; containers are laid out by the framework.
  static constexpr std::string_view kTaking[] = {
      "vesk.label",  "vesk.button",   "vesk.toggle",     "vesk.slider",
      "vesk.picker", "vesk.progress", "vesk.text_field", "vesk.text_area"};
  if (std::find(std::begin(kTaking), std::end(kTaking), kind) == std::end(kTaking)) return;
  if (GtkWidget* widget = widget_from(view)) {
    const GtkTextDirection gtk_direction = direction == vesk_geometry::LayoutDirection::RightToLeft
                                               ? GTK_TEXT_DIR_RTL
                                               : GTK_TEXT_DIR_LTR;
    gtk_widget_set_direction(widget, gtk_direction);
    if (kind == "vesk.text_area") set_text_area_direction(widget, gtk_direction);
  }
}
void GtkToolkit::set_scroll_content(const View& view, double width, double height) {
  scroll::set_content(widget_from(view), width, height);
}
vesk_geometry::Point GtkToolkit::scroll_offset(const View& view) {
  return scroll::offset(widget_from(view));
}
void GtkToolkit::scroll_to(const View& view, const vesk_geometry::Rect& target, bool animated) {
  scroll::scroll_to(widget_from(view), target, animated);
}
bool GtkToolkit::list_scroll(const View& view, const vesk_spec::ListScrollRequest& request) {
  GtkWidget* widget = widget_from(view);
  return widget != nullptr && list::list_scroll(widget, request);
}
void GtkToolkit::set_hit_slop(const View& view, const vesk_geometry::Insets& slop) {
  if (GtkWidget* widget = widget_from(view)) input::set_hit_slop(widget, slop);
}

vesk_spec::Displayed GtkToolkit::read_displayed(const View& view) {
  GtkWidget* widget = widget_from(view);
  return widget != nullptr ? motion::displayed(widget) : vesk_spec::Displayed{};
}

// ---- Input ----

void GtkToolkit::set_tooltip(const View& view, std::string_view text) {
  if (GtkWidget* widget = widget_from(view)) {
    const std::string owned(text);
    input::set_tooltip_text(widget, owned.empty() ? nullptr : owned.c_str());
    if (GTK_IS_PICTURE(widget)) gtk_widget_set_can_target(widget, input::takes_pointer(widget));
  }
}
void GtkToolkit::set_cursor(const View& view, const vesk_spec::Cursor& cursor) {
  if (GtkWidget* widget = widget_from(view)) apply_cursor(widget, cursor);
}
void GtkToolkit::set_focusable(const View& view, vesk_spec::NodeId node, bool focusable) {
  if (GtkWidget* widget = widget_from(view)) input::set_focusable(widget, node, focusable);
}
void GtkToolkit::focus(const View& view, vesk_spec::NodeId, bool focused) {
  GtkWidget* widget = widget_from(view);
  if (widget == nullptr) return;
  // A sidebar takes the focus on its chosen row, where its keys act, at once.
  if (focused && sidebar::is_sidebar(widget) && sidebar::focus_chosen_row(widget)) return;
  if (list::focus_collection(widget, focused)) return;
  // A text area takes the focus in its text view; its scrolled window takes none.
  if (GtkWidget* text = text_area_view(widget)) widget = text;
  input::focus(widget, focused);
}
std::optional<View> GtkToolkit::set_selectable(const View& view, bool selectable) {
  if (GtkWidget* widget = widget_from(view)) set_label_selectable(widget, selectable);
  return std::nullopt;
}
std::optional<View> GtkToolkit::set_input_traits(const View& view,
                                                 const vesk_spec::InputTraits& traits) {
  // Secure entry is a property of GtkEntry: the field is never replaced.
  if (GtkWidget* widget = widget_from(view)) apply_input_traits(widget, traits);
  return std::nullopt;
}
void GtkToolkit::enable_gesture(const View& view, vesk_spec::NodeId node,
                                vesk_spec::GestureKind kind) {
  if (GtkWidget* widget = widget_from(view)) {
    input::enable_gesture(widget, node, kind);
    // A canvas reports its own scrolling and rotation.
    canvas_enable_gesture(widget, node, kind);
  }
}
void GtkToolkit::set_drag_region(const View& view, bool drags_window) {
  chrome::set_drag_region(widget_from(view), drags_window);
}
void GtkToolkit::set_subtree_enabled(const View& view, bool enabled) {
  if (GtkWidget* widget = widget_from(view)) input::set_subtree_enabled(widget, enabled);
}
vesk_spec::Modifiers GtkToolkit::modifiers() {
  return input::held_modifiers();
}
vesk_spec::PointerKind GtkToolkit::primary_pointer() {
  return input::pointer_kind();
}
void GtkToolkit::set_drag_source(const View& view, vesk_spec::DragSource source) {
  if (GtkWidget* widget = widget_from(view)) input::set_drag_source(widget, std::move(source));
}
void GtkToolkit::set_drop_target(const View& view, const vesk_spec::transfer::Target& target) {
  if (GtkWidget* widget = widget_from(view)) input::set_drop_target(widget, target);
}
void GtkToolkit::set_context_menu(const View& view, vesk_spec::NodeId,
                                  std::span<const vesk_spec::MenuItem> items) {
  if (GtkWidget* widget = widget_from(view)) input::set_context_menu(widget, items);
}
void GtkToolkit::set_context_menu_fn(const View& view, vesk_spec::NodeId,
                                     vesk_spec::MenuProvider provider) {
  if (GtkWidget* widget = widget_from(view))
    input::set_context_menu_fn(widget, std::move(provider));
}
void GtkToolkit::set_button_menu(const View& view, vesk_spec::NodeId,
                                 vesk_spec::MenuProvider provider) {
  vesk_toolkit_gtk::set_button_menu(widget_from(view), std::move(provider));
}
void GtkToolkit::attach_refresh(const View& view, vesk_spec::NodeId node) {
  vesk_toolkit_gtk::attach_refresh(widget_from(view), node);
}

void GtkToolkit::set_a11y(const View& view, const vesk_spec::A11yProps& props) {
  if (GtkWidget* widget = widget_from(view)) apply_a11y(widget, props);
}
vesk_spec::NativeState GtkToolkit::read_native(const View& view) {
  GtkWidget* widget = widget_from(view);
  if (widget == nullptr) return vesk_spec::NativeState{};
  vesk_spec::NativeState state = read_state(widget);
  read_placement(widget, state);
  return state;
}

void GtkToolkit::attach_list(const View& view, const vesk_spec::ListSource& source) {
  if (GtkWidget* widget = widget_from(view)) list::attach_list(widget, source);
}
void GtkToolkit::attach_tree(const View& view, const vesk_spec::TreeSource& source) {
  if (GtkWidget* widget = widget_from(view)) list::attach_tree(widget, source);
}

vesk_process::Support GtkToolkit::capability(vesk_spec::Cap cap) const {
  return capability_of(cap, on_x11());
}
vesk_process::Support GtkToolkit::gesture_support(vesk_spec::GestureKind kind) const {
  return gesture_support_of(kind);
}
bool GtkToolkit::supports_lifecycle(vesk_spec::Lifecycle event) const {
  using L = vesk_spec::Lifecycle;
  return event != L::WillEnterForeground && event != L::DidEnterBackground &&
         event != L::DidReceiveMemoryWarning;
}
vesk_process::Support GtkToolkit::share_support() const {
  return vesk_process::Support::Emulated;
}
vesk_process::Support GtkToolkit::window_image_support() const {
  return vesk_process::Support::Native;
}

void GtkToolkit::set_presented(const View& view, bool presented) {
  if (GtkWidget* widget = widget_from(view)) gtk_widget_set_visible(widget, presented);
}

void GtkToolkit::set_keep_running(bool keep_running) {
  State& s = state();
  s.keep_running = keep_running;
  // While the switch is on the application lives on without windows.
  if (s.app != nullptr && keep_running != s.keep_running_held) {
    if (keep_running) {
      g_application_hold(G_APPLICATION(s.app));
    } else {
      g_application_release(G_APPLICATION(s.app));
    }
    s.keep_running_held = keep_running;
  }
}

void GtkToolkit::quit_app() {
  if (state().app != nullptr) g_application_quit(G_APPLICATION(state().app));
}

}  // namespace vesk_toolkit_gtk
