// Window and view snapshots. The window-server path (x11/snapshot_x11.cpp) reads the window's
// pixels back from the X server, which shows exactly what is on screen, while the window is
// mapped and uncovered. Otherwise the view draws itself through its window's renderer over the
// theme's window background.
#include <algorithm>
#include <cstdint>
#include <optional>

#include "backend.hpp"
#include "colours_internal.hpp"
#include "snapshot_internal.hpp"
#include "vesk_spec/capture.hpp"
#include "vesk_spec/native_state.hpp"
#include "vesk_toolkit_gtk/gtk_toolkit.hpp"

namespace vesk_toolkit_gtk {

namespace {

SnapshotResult fail(std::string text) {
  return std::unexpected(std::move(text));
}

}  // namespace

GtkWindow* shown_sheet(GtkWindow* window) {
  GtkWindow* found = nullptr;
  GListModel* toplevels = gtk_window_get_toplevels();
  const guint count = g_list_model_get_n_items(toplevels);
  for (guint i = 0; i < count && found == nullptr; ++i) {
    auto* other = static_cast<GtkWindow*>(g_list_model_get_item(toplevels, i));
    if (other != window && gtk_window_get_transient_for(other) == window &&
        gtk_window_get_modal(other) && gtk_widget_get_visible(GTK_WIDGET(other)) &&
        gtk_window_get_child(other) != nullptr) {
      found = other;
    }
    g_object_unref(other);
  }
  return found;
}

SnapshotResult snapshot_view_cache(GtkWidget* view) {
  const int width = gtk_widget_get_width(view);
  const int height = gtk_widget_get_height(view);
  if (width <= 0 || height <= 0) return fail("no bitmap rep");
  GtkNative* native = gtk_widget_get_native(view);
  GskRenderer* renderer = native != nullptr ? gtk_native_get_renderer(native) : nullptr;
  if (renderer == nullptr) return fail("no graphics context");
  GdkSurface* surface = gtk_native_get_surface(native);
  const int scale = surface != nullptr ? std::max(gdk_surface_get_scale_factor(surface), 1) : 1;

  GtkSnapshot* snapshot = gtk_snapshot_new();
  gtk_snapshot_scale(snapshot, static_cast<float>(scale), static_cast<float>(scale));
  // Transparent parts show the window's background colour, not transparency.
  const GdkRGBA background = to_rgba(role_colour(vesk_spec::ink::SystemColor::Background));
  const graphene_rect_t area =
      GRAPHENE_RECT_INIT(0, 0, static_cast<float>(width), static_cast<float>(height));
  gtk_snapshot_append_color(snapshot, &background, &area);
  GdkPaintable* paintable = gtk_widget_paintable_new(view);
  gdk_paintable_snapshot(paintable, snapshot, width, height);
  g_object_unref(paintable);
  GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
  if (node == nullptr) return fail("no bitmap rep");
  const graphene_rect_t viewport = GRAPHENE_RECT_INIT(0, 0, static_cast<float>(width * scale),
                                                      static_cast<float>(height * scale));
  GdkTexture* texture = gsk_renderer_render_texture(renderer, node, &viewport);
  gsk_render_node_unref(node);
  if (texture == nullptr) return fail("no graphics context");
  SnapshotResult out = png_snapshot(texture, scale);
  g_object_unref(texture);
  return out;
}

SnapshotResult snapshot_view(GtkWidget* view, bool chrome) {
  GtkWidget* shown = view;
  if (GtkRoot* root = gtk_widget_get_root(view); root != nullptr && GTK_IS_WINDOW(root)) {
    if (GtkWindow* sheet = shown_sheet(GTK_WINDOW(root))) {
      shown = chrome ? GTK_WIDGET(sheet) : gtk_window_get_child(sheet);
    } else if (chrome) {
      shown = GTK_WIDGET(root);
    }
  }
  if (auto from_server = snapshot_via_window_server(shown, chrome)) return from_server;
  return snapshot_view_cache(shown);
}

SnapshotResult png_snapshot(GdkTexture* texture, double scale) {
  GBytes* png = gdk_texture_save_to_png_bytes(texture);
  if (png == nullptr) return fail("png encode failed");
  gsize size = 0;
  const auto* bytes = static_cast<const std::uint8_t*>(g_bytes_get_data(png, &size));
  vesk_spec::NativeSnapshot out;
  out.png.assign(bytes, bytes + size);
  g_bytes_unref(png);
  out.width = static_cast<std::uint32_t>(gdk_texture_get_width(texture));
  out.height = static_cast<std::uint32_t>(gdk_texture_get_height(texture));
  out.scale = scale;
  return out;
}

GtkWidget* shown_secondary_content() {
  GtkWidget* fallback = nullptr;
  for (const auto& record : state().secondary) {
    if (record->utility || !gtk_widget_get_visible(GTK_WIDGET(record->window))) continue;
    GtkWidget* content = widget_from(record->content);
    if (content == nullptr) continue;
    if (gtk_window_is_active(record->window)) return content;
    if (fallback == nullptr) fallback = content;
  }
  return fallback;
}

namespace {

// The content the application shows: the first window's, or a shown secondary window's while
// the first window is hidden.
GtkWidget* shown_content() {
  State& s = state();
  if (!s.first) return nullptr;
  GtkWidget* first = widget_from(s.first->content);
  if (first == nullptr) return nullptr;
  if (gtk_widget_get_visible(GTK_WIDGET(s.first->window))) return first;
  GtkWidget* secondary = shown_secondary_content();
  return secondary != nullptr ? secondary : first;
}

}  // namespace

namespace {

// What the window looked like when its frame clock last finished painting it.
struct PaintMark {
  GdkFrameClock* clock = nullptr;  // the clock watched (compared, never dereferenced)
  bool painted = false;
  int surface_width = 0;
  int surface_height = 0;
  int window_width = 0;
  int window_height = 0;
  gint64 since = 0;  // when it was first painted at these sizes (microseconds, monotonic)
  std::uint64_t paints = 0;  // frames painted since the window was first looked at
  // The capture step that last asked, and how many frames had been painted when it first did.
  std::optional<std::uint32_t> asked_step;
  std::uint64_t paints_when_asked = 0;
};

// How long a window may stay at a size other than the one it was asked for before that size is
// taken as the one it keeps (a window manager or a minimum size may overrule the request).
constexpr gint64 kSettleMicroseconds = 500'000;

constexpr char kPaintMarkKey[] = "vesk-snapshot-paint-mark";

void on_after_paint(GdkFrameClock* clock, gpointer data) {
  auto* window = static_cast<GtkWindow*>(data);
  auto* mark = static_cast<PaintMark*>(g_object_get_data(G_OBJECT(window), kPaintMarkKey));
  GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window));
  if (mark == nullptr || mark->clock != clock || surface == nullptr || !gtk_widget_get_mapped(GTK_WIDGET(window))) return;
  const PaintMark before = *mark;
  mark->painted = true;
  ++mark->paints;
  mark->surface_width = gdk_surface_get_width(surface);
  mark->surface_height = gdk_surface_get_height(surface);
  mark->window_width = gtk_widget_get_width(GTK_WIDGET(window));
  mark->window_height = gtk_widget_get_height(GTK_WIDGET(window));
  if (!before.painted || before.surface_width != mark->surface_width ||
      before.surface_height != mark->surface_height || before.window_width != mark->window_width ||
      before.window_height != mark->window_height) {
    mark->since = g_get_monotonic_time();
  }
}

// The window's paint mark, watched from now on (the first look asks for a frame, since one may
// have been painted before anybody watched).
PaintMark* paint_mark(GtkWindow* window) {
  GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window));
  GdkFrameClock* clock = surface != nullptr ? gdk_surface_get_frame_clock(surface) : nullptr;
  if (clock == nullptr) return nullptr;  // not realized yet: looked at again on the next ask
  auto* mark = static_cast<PaintMark*>(g_object_get_data(G_OBJECT(window), kPaintMarkKey));
  if (mark != nullptr && mark->clock == clock) return mark;
  // First look, or the window was realized again with another clock.
  mark = new PaintMark();
  mark->clock = clock;
  g_object_set_data_full(G_OBJECT(window), kPaintMarkKey, mark,
                         [](gpointer data) { delete static_cast<PaintMark*>(data); });
  g_signal_connect_object(clock, "after-paint", G_CALLBACK(on_after_paint), window,
                          static_cast<GConnectFlags>(0));
  gtk_widget_queue_draw(GTK_WIDGET(window));
  return mark;
}

// Whether the window painted a frame since capture step `step` first asked: that frame shows
// every change made before the step. The step's first attempt asks for a frame (an unchanged
// window paints one too), so a capture never shows a picture older than its step.
bool painted_since_asked(GtkWindow* window, std::uint32_t step) {
  PaintMark* mark = paint_mark(window);
  if (mark == nullptr) return false;
  if (mark->asked_step != step) {
    mark->asked_step = step;
    mark->paints_when_asked = mark->paints;
    gtk_widget_queue_draw(GTK_WIDGET(window));
    return false;
  }
  return mark->paints > mark->paints_when_asked;
}

}  // namespace

std::optional<gint64> drawn_since(GtkWindow* window) {
  if (!gtk_widget_get_mapped(GTK_WIDGET(window))) return std::nullopt;
  GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window));
  if (surface == nullptr) return std::nullopt;
  const PaintMark* mark = paint_mark(window);
  if (mark == nullptr || !mark->painted) return std::nullopt;
  const int width = gtk_widget_get_width(GTK_WIDGET(window));
  const int height = gtk_widget_get_height(GTK_WIDGET(window));
  if (width <= 0 || height <= 0 || mark->window_width != width || mark->window_height != height ||
      mark->surface_width != gdk_surface_get_width(surface) ||
      mark->surface_height != gdk_surface_get_height(surface)) {
    return std::nullopt;
  }
  return mark->since;
}

namespace {

const WindowRecord* record_of_window(GtkWindow* window) {
  State& s = state();
  if (s.first && s.first->window == window) return s.first.get();
  for (const auto& record : s.secondary) {
    if (record->window == window) return record.get();
  }
  return nullptr;
}

// Whether the window's content has the size the window was given. The first frame of a window
// can come at a passing size, before the one correction of its size (client-side decorations
// count into a GTK window's size); a size kept for a while after that is the window's own (the
// user or a window manager may have chosen it), and so is the size a window manager gave it.
bool at_given_size(GtkWindow* window, gint64 drawn_at) {
  const WindowRecord* record = record_of_window(window);
  if (record == nullptr || !record->wanted) return true;
  GtkWidget* content = widget_from(record->content);
  if (content == nullptr) return true;
  if (gtk_widget_get_width(content) == static_cast<int>(record->wanted->width) &&
      gtk_widget_get_height(content) == static_cast<int>(record->wanted->height)) {
    return true;
  }
  // A window manager that gave the window its size (maximized it as it appeared) keeps it: the
  // correction, which waits for a layout at the default size, never comes then.
  return (record->size_corrected || sized_by_window_manager(window)) &&
         g_get_monotonic_time() - drawn_at >= kSettleMicroseconds;
}

}  // namespace

std::expected<vesk_spec::capture::Readiness, std::string> GtkToolkit::prepare_snapshot(
    const std::optional<vesk_spec::View>& root, std::uint32_t step) {
  using vesk_spec::capture::Readiness;
  GtkWidget* content = root ? widget_from(*root) : shown_content();
  // Without content the capture itself answers that there is nothing to take.
  if (content == nullptr) return Readiness::NoCheckpoints;
  GtkRoot* top = gtk_widget_get_root(content);
  if (top == nullptr || !GTK_IS_WINDOW(top)) return Readiness::NotReady;
  GtkWindow* window = GTK_WINDOW(top);
  if (!gtk_widget_get_visible(GTK_WIDGET(window))) return Readiness::NoCheckpoints;
  // Both asked on every attempt, so that the window and a sheet over it each start their frame
  // at the step's first attempt.
  const bool window_painted = painted_since_asked(window, step);
  GtkWindow* sheet = shown_sheet(window);
  const bool sheet_painted = sheet == nullptr || painted_since_asked(sheet, step);
  const auto drawn = drawn_since(window);
  if (!drawn || !at_given_size(window, *drawn) || !window_painted) return Readiness::NotReady;
  // A sheet shown over the window is what the capture takes: it must be drawn as well.
  if (sheet != nullptr && (!drawn_since(sheet) || !sheet_painted)) return Readiness::NotReady;
  return Readiness::Ready;
}

SnapshotResult GtkToolkit::snapshot_window() {
  GtkWidget* content = shown_content();
  if (content == nullptr) return fail(vesk_spec::kNoWindowContent);
  return snapshot_view(content, false);
}

SnapshotResult GtkToolkit::snapshot_window_chrome() {
  GtkWidget* content = shown_content();
  if (content == nullptr) return fail(vesk_spec::kNoWindowContent);
  return snapshot_view(content, true);
}

SnapshotResult GtkToolkit::snapshot_window_of(const vesk_spec::View& root) {
  GtkWidget* content = widget_from(root);
  if (content == nullptr) return fail(vesk_spec::kNoWindowContent);
  return snapshot_view(content, false);
}

}  // namespace vesk_toolkit_gtk
