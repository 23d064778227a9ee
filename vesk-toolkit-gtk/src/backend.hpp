// The back end's private state (main thread only): native views, the container widget, windows
// and the frame clock's per-view ticks. Only the library's sources include this header.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "vesk_core/frames.hpp"
#include "vesk_geometry/geometry.hpp"
#include "vesk_geometry/transform.hpp"
#include "vesk_spec/event.hpp"
#include "vesk_spec/ink.hpp"
#include "vesk_spec/node_id.hpp"
#include "vesk_spec/paint.hpp"
#include "vesk_spec/platform.hpp"
#include "vesk_spec/props.hpp"
#include "vesk_spec/toolkit.hpp"
#include "vesk_spec/window.hpp"

extern "C" GType vesk_box_get_type(void);

namespace vesk_toolkit_gtk {

// One native view: a reference on one widget, sunk when the view is made.
class GtkView final : public vesk_spec::NativeView {
 public:
  GtkView(GtkWidget* widget, std::string kind, vesk_spec::NodeId node);
  ~GtkView() override;
  GtkView(const GtkView&) = delete;
  GtkView& operator=(const GtkView&) = delete;

  GtkWidget* widget() const { return widget_; }
  const std::string& kind() const { return kind_; }
  vesk_spec::NodeId node() const { return node_; }

 private:
  GtkWidget* widget_;
  std::string kind_;
  vesk_spec::NodeId node_;
};

GtkWidget* widget_from(const vesk_spec::View& view);

// ---- The container widget ("VeskBox") ----

// The surface a container draws: the container's props with the corner set as a mask.
struct SurfaceStyle {
  std::optional<vesk_spec::props::Shadow> shadow;
  std::optional<vesk_spec::props::Border> border;
  double corner_radius = 0;
  std::optional<vesk_spec::Paint> background;
  std::uint8_t corner_mask = 15;
  bool clip = false;
  bool section_card = false;
};

GtkWidget* vesk_box_new();
bool is_vesk_box(GtkWidget* widget);
void box_set_surface(GtkWidget* box, const vesk_spec::props::ContainerProps& props);
void box_set_background(GtkWidget* box, std::optional<vesk_spec::Paint> paint);
std::optional<SurfaceStyle> box_surface(GtkWidget* box);
// Moves every child of the box `dx` points sideways, over their frames (0: back in place).
void box_set_content_shift(GtkWidget* box, double dx);
// Called with the new size whenever the box is allocated a size other than the last one.
void box_on_resize(GtkWidget* box, std::function<void(int width, int height)> on_resize);
// Runs the job before the frame is painted when it comes while the framework lays out for a size
// reported in the frame's layout phase (what GTK made for that layout is filled in the same
// frame); else on a later turn of the main loop, as `post_job`.
void post_before_paint(std::function<void()> job);
// Asks GTK to allocate the widget again, and once GTK's allocation pass is over asks once more
// if GTK dropped the ask (made while it allocated an ancestor); for containers that call
// `count_allocation` at the start of each of their allocations.
void queue_allocate_landing(GtkWidget* widget);
void count_allocation(GtkWidget* widget);
// The child's frame and transform in its parent box (a child without a frame sits at the origin
// at its natural size).
void set_child_frame(GtkWidget* child, const vesk_geometry::Rect& frame);
std::optional<vesk_geometry::Rect> child_frame(GtkWidget* child);
void set_child_transform(GtkWidget* child, const vesk_geometry::Transform& transform,
                         double anchor_x, double anchor_y);
// The child's placement record, made on first use and kept for the widget's life: what places a
// child every frame keeps it rather than looking it up each time.
struct ChildGeometry;
ChildGeometry& child_geometry(GtkWidget* child);
// Frame and transform (when given) at once, as one change of the child's placement; `geometry`
// is the child's record.
void set_child_placement(GtkWidget* child, ChildGeometry& geometry,
                         const vesk_geometry::Rect& frame,
                         const vesk_geometry::Transform* transform, double anchor_x,
                         double anchor_y);
// Moves `child` (already a child of `box`) to the end of the box's children.
void box_move_to_end(GtkWidget* box, GtkWidget* child);
// The widget's hit area changed (its slop): the clipping of the boxes around it follows.
void box_extent_changed(GtkWidget* widget);

// ---- Events ----

// Hands the event to the installed sink inside the callback guard; dropped without a sink.
void emit(vesk_spec::NodeId node, const vesk_spec::Event& event);

// ---- Styles ----

// The style sheet for every widget of the default display, over the theme's (the application's
// priority); nothing without a display.
void add_display_css(const char* css);

// ---- Windows ----

struct WindowRecord {
  GtkWindow* window = nullptr;  // owned reference
  GtkWidget* header = nullptr;  // the header bar, when the window has one
  GtkWidget* menu_button = nullptr;  // the menu button in it (not in utility windows)
  // A standard window's title bar: a box holding the header bar, which full screen lends to a
  // revealer over the content (`full_screen_bar`) while GTK hides the title bar.
  GtkWidget* titlebar = nullptr;
  GtkWidget* full_screen_bar = nullptr;
  bool bar_opening = false;  // F10 showed the bar; its menu opens once the bar has slid in
  double pointer_y = 1e9;    // where the pointer was last seen over the window, from its top
  vesk_spec::View content;
  std::optional<vesk_spec::NodeId> root;  // none for the first window
  vesk_spec::WindowState last_state = vesk_spec::WindowState::Normal;
  bool utility = false;
  bool overlay = false;
  // The title-bar buttons the window allows.
  bool minimizable = true;
  bool maximizable = true;
  bool closable = true;
  bool was_active = false;
  // The content size asked for; the first allocation that misses it (GTK counts client-side
  // decorations into a window's size) corrects the window's size once.
  std::optional<vesk_geometry::Size> wanted;
  bool size_corrected = false;
  // A state to enter once the window is no longer minimized (the window manager must see the
  // window mapped again first).
  std::optional<vesk_spec::WindowState> after_unminimize;
  // Placement that needs the window's final size (centring), run once the content has it.
  std::function<void()> when_sized;
  gulong state_handler = 0;
  GdkSurface* state_surface = nullptr;
  // Held by the record alone: a size report posted before the record went away sees it gone.
  std::shared_ptr<int> alive = std::make_shared<int>(0);

  vesk_spec::NodeId target() const { return root.value_or(vesk_spec::NodeId::invalid()); }
};

struct State {
  GtkApplication* app = nullptr;
  std::string app_name;  // names the application in its menus
  std::unique_ptr<WindowRecord> first;
  std::vector<std::unique_ptr<WindowRecord>> secondary;
  std::optional<vesk_geometry::Point> cascade;
  std::vector<std::vector<vesk_spec::View>> tab_groups;
  bool keep_running = false;
  bool keep_running_held = false;
  bool app_active = false;
  bool remember_first = false;  // the first window's frame is kept under "vesk.main"
  vesk_spec::EventSink sink;
};

// The main thread's state.
State& state();

WindowRecord* record_of(const vesk_spec::View& content);
// The record of the GTK window (the first window's or a secondary one's); null for another one.
WindowRecord* record_for(GtkWindow* window);
WindowRecord* secondary_of(const vesk_spec::View& content);
// Drops the window whose content view `content` is (secondary windows only): closes it.
void forget_window(const vesk_spec::View& content);
// Closes and forgets every window, the first one too, with what was kept about them (the cascade,
// the tab groups, whether one was active): the end of a run leaves nothing for the next one.
void drop_windows();
// How the first window is to come up: the content size it asks for (the options' size, else the
// size remembered from the last run, fitted to the work area), the frame remembered, and the screen
// VESK_WINDOW_SCREEN asks for. Planned before the content is first laid out, which then happens at
// that size.
struct FirstWindowPlan {
  vesk_geometry::Size content;
  std::optional<vesk_core::frames::RememberedFrame> remembered;
  GdkMonitor* screen = nullptr;
};
FirstWindowPlan plan_first_window(const vesk_spec::WindowOptions& options);
// Shows the first window as planned: where it was (its whole frame inside the work area), else
// centred or placed as the options ask.
void present_first_window(const vesk_spec::WindowOptions& options, const FirstWindowPlan& plan);
// Plans and shows the first window.
void present_first_window(const vesk_spec::WindowOptions& options);
// Keeps the first window's frame for the next run (its origin, its content size and whether it is
// maximized), unless the launch is scripted, the window is not shown, or it is minimized or full
// screen (the frame kept earlier stays).
void remember_first_frame();

// Moves a mapped toplevel to a top-left point of the desktop (X11; nothing elsewhere).
void move_window(GtkWindow* window, vesk_geometry::Point origin);
// The height the header bar adds above the content of a standard window (0 for an overlay bar).
double titlebar_height(const WindowRecord& record);
// What a window's default size counts around its header bar and content: the window's own border
// and padding (the frame GTK draws around a decorated window), across and down.
struct FrameExtent {
  int across = 0;
  int down = 0;
};
FrameExtent window_frame_extent(GtkWindow* window);
// Whether the window keeps a size it was given rather than the one asked for: maximized, full
// screen or tiled by the window manager, or laid out at a size other than its default size (a
// window manager sized it as it appeared). The one correction of the window's size never comes
// for such a window.
bool sized_by_window_manager(GtkWindow* window);
// The toplevel's frame in desktop coordinates (X11), or its size at the origin.
std::optional<vesk_geometry::Rect> frame_of(GtkWindow* window);
// The work area of the monitor showing `window`, else of the first monitor.
std::optional<vesk_geometry::Rect> work_area_near(GtkWindow* window);

// ---- Appearance ----

// A role's colour when the theme names none (light or dark).
vesk_geometry::Color fallback_colour(vesk_spec::ink::SystemColor role, bool dark);
// Whether the dark variant of the theme is in use.
bool theme_is_dark();
// A role's colour: the theme's named colour, else the fallback of the current variant.
vesk_geometry::Color role_colour(vesk_spec::ink::SystemColor role);

// ---- Frame clock ----

vesk_spec::FrameCancel request_frame_for(const vesk_spec::View& view,
                                         vesk_spec::FrameCallback callback);

// ---- Main loop ----

// Posts to the default main context (any thread).
void post_job(vesk_spec::Platform::Job job);
void post_job_delayed(std::uint32_t delay_ms, vesk_spec::Platform::Job job);

}  // namespace vesk_toolkit_gtk
