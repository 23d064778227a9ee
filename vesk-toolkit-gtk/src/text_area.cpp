// Text areas on GtkTextView. The font is the interface font at 13 points (a point is a logical
// pixel here); the text sits 6 points inside the view on every side. Spell checking, where it is
// on, underlines misspelled words and offers their corrections in the context menu.
//
// An area that grows to its text lies in a scroll view around it (a form, an editor) and has
// nothing to scroll itself: the wheel over it goes on to that scroll view, and the caret, where
// typing, the arrows, a paste or an undo put it, is kept in that scroll view's sight. An area
// shorter than its text (a maximum of lines, a fixed frame) scrolls itself as a text view does.
#include "text_area_internal.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "backend.hpp"
#include "checking/spelling_internal.hpp"
#include "labels_internal.hpp"
#include "scroll_internal.hpp"
#include "text_heights.hpp"
#include "vesk_process/ffi_guard.hpp"
#include "vesk_toolkit_gtk/rules.hpp"

namespace vesk_toolkit_gtk {

namespace props = vesk_spec::props;
using vesk_spec::NodeId;

namespace {

constexpr int kInset = 6;
constexpr double kFontSize = 13;

struct AreaState {
  GtkWidget* text_view = nullptr;    // owned by the scrolled window
  GtkWidget* placeholder = nullptr;  // owned by the text view
  // The text's height at the widths it was measured at, laid out again only where edited.
  std::unique_ptr<TextHeights> heights;
  NodeId node;
  bool submit_on_return = false;
  double line_height = kFontSize * 1.3;
  std::uint32_t min_lines = 1;
  std::uint32_t max_lines = 0;
  bool quiet = false;
  double reported = 0;  // the height last asked for while typing
  // The scrolled window's own wheel handling (held by it) and the phase it runs in, on only while
  // there is text out of its sight.
  std::vector<std::pair<GtkEventController*, GtkPropagationPhase>> own_wheel;
  // Work waiting for the frame's layout: the height to ask for once the area has a width (its text
  // changed before it was laid out), the caret to bring into sight once the area has the height
  // its text asked for.
  bool height_due = false;
  bool caret_due = false;
  GdkFrameClock* layout_clock = nullptr;  // a reference, while waiting
  gulong layout_handler = 0;
  gulong paint_handler = 0;  // asks for the next frame's layout, while one is awaited
  int frames_waited = 0;
  gint64 last_frame = -1;  // the frame whose layout was looked at last

  ~AreaState() { stop_waiting(); }
  void stop_waiting() {
    if (layout_clock == nullptr) return;
    g_signal_handler_disconnect(layout_clock, layout_handler);
    if (paint_handler != 0) g_signal_handler_disconnect(layout_clock, paint_handler);
    g_object_unref(layout_clock);
    layout_clock = nullptr;
    layout_handler = 0;
    paint_handler = 0;
  }
};

GQuark area_quark() {
  static const GQuark quark = g_quark_from_static_string("vesk-text-area-state");
  return quark;
}

AreaState* area_state_of(GtkWidget* widget) {
  if (widget == nullptr) return nullptr;
  return static_cast<AreaState*>(g_object_get_qdata(G_OBJECT(widget), area_quark()));
}

std::string text_of(GtkWidget* text_view) {
  GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(text_view));
  GtkTextIter start, end;
  gtk_text_buffer_get_bounds(buffer, &start, &end);
  char* text = gtk_text_buffer_get_text(buffer, &start, &end, FALSE);
  std::string owned = text != nullptr ? text : "";
  g_free(text);
  return owned;
}

PangoFontDescription* area_font(GtkWidget* widget) {
  PangoFontDescription* font = pango_font_description_copy(
      pango_context_get_font_description(gtk_widget_get_pango_context(widget)));
  // At the desktop's text size, as the area's CSS font is.
  pango_font_description_set_absolute_size(font, kFontSize * desktop_text_scale() * PANGO_SCALE);
  return font;
}

void apply_font(GtkWidget* widget) {
  GtkCssProvider* provider = gtk_css_provider_new();
  // 13 points at the usual 96 dots per inch, in typographic points so that it follows the
  // desktop's text size.
  const char* css = "textview, label { font-size: 9.75pt; }";
  gtk_css_provider_load_from_data(provider, css, -1);
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  gtk_style_context_add_provider(gtk_widget_get_style_context(widget), GTK_STYLE_PROVIDER(provider),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  G_GNUC_END_IGNORE_DEPRECATIONS
  g_object_unref(provider);
}

// The height of the text laid out at `width`, in the area's font.
double text_height(GtkWidget* text_view, const std::string& text, double width) {
  PangoLayout* layout = gtk_widget_create_pango_layout(text_view, nullptr);
  PangoFontDescription* font = area_font(text_view);
  pango_layout_set_font_description(layout, font);
  pango_font_description_free(font);
  pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
  pango_layout_set_width(layout, static_cast<int>(std::max(width, 1.0) * PANGO_SCALE));
  pango_layout_set_text(layout, text.c_str(), static_cast<int>(text.size()));
  int height = 0;
  pango_layout_get_pixel_size(layout, nullptr, &height);
  g_object_unref(layout);
  return height;
}

void show_placeholder(const AreaState& s, bool empty) {
  gtk_widget_set_visible(s.placeholder, empty);
}

// The wheel goes to the scrolled window only while it has something to scroll; otherwise it goes
// on to the scroll view around the area, as over any other control.
void follow_scroll_range(AreaState& s, GtkAdjustment* vertical) {
  const bool scrolls =
      gtk_adjustment_get_upper(vertical) - gtk_adjustment_get_page_size(vertical) >= 1;
  for (const auto& [wheel, phase] : s.own_wheel) {
    gtk_event_controller_set_propagation_phase(wheel, scrolls ? phase : GTK_PHASE_NONE);
  }
}

// The caret's rectangle in the text view, with the text's inset around it.
graphene_rect_t caret_rectangle(GtkWidget* text_view) {
  GtkTextView* view = GTK_TEXT_VIEW(text_view);
  GtkTextBuffer* buffer = gtk_text_view_get_buffer(view);
  GtkTextIter caret;
  gtk_text_buffer_get_iter_at_mark(buffer, &caret, gtk_text_buffer_get_insert(buffer));
  GdkRectangle location;
  gtk_text_view_get_iter_location(view, &caret, &location);
  int x = 0, y = 0;
  gtk_text_view_buffer_to_window_coords(view, GTK_TEXT_WINDOW_WIDGET, location.x, location.y, &x,
                                        &y);
  return GRAPHENE_RECT_INIT(static_cast<float>(x - kInset), static_cast<float>(y - kInset),
                            static_cast<float>(std::max(location.width, 1) + 2 * kInset),
                            static_cast<float>(location.height + 2 * kInset));
}

// Brings the caret into sight in every scrolled window around the area, innermost first, with the
// least movement. (The text view keeps it in sight of the area's own.)
void reveal_caret(GtkWidget* area, const AreaState& s) {
  const graphene_rect_t caret = caret_rectangle(s.text_view);
  // What the scrolled windows inside the one at hand have moved, not yet laid out again.
  double moved_x = 0, moved_y = 0;
  for (GtkWidget* up = gtk_widget_get_parent(area); up != nullptr; up = gtk_widget_get_parent(up)) {
    if (!GTK_IS_SCROLLED_WINDOW(up)) continue;
    graphene_point_t corner;
    if (!gtk_widget_compute_point(s.text_view, up, &caret.origin, &corner)) return;
    const double m = scroll::magnification(up);
    const vesk_geometry::Rect sight = scroll::clip_bounds(up);
    // In the scrolled window's document: its visible origin plus the place in the window.
    const double x = sight.origin.x + (corner.x - moved_x) / m;
    const double y = sight.origin.y + (corner.y - moved_y) / m;
    const double to_x =
        scroll::reveal_origin(sight.origin.x, sight.size.width, x, caret.size.width / m);
    const double to_y =
        scroll::reveal_origin(sight.origin.y, sight.size.height, y, caret.size.height / m);
    if (to_x == sight.origin.x && to_y == sight.origin.y) continue;
    scroll::scroll_clip_to(up, false, {}, to_x, to_y);
    const vesk_geometry::Rect now = scroll::clip_bounds(up);
    moved_x += (now.origin.x - sight.origin.x) * m;
    moved_y += (now.origin.y - sight.origin.y) * m;
  }
}

void wait_for_layout(GtkWidget* area);

// At a layout of the frame, after GTK's: the height a text changed before the area had a width
// wants is asked for; once the area has the height its text asked for (or after a few layouts
// without it), the caret comes into sight.
void on_area_layout(GdkFrameClock* clock, gpointer data) {
  vesk_process::ffi_guard::contain([&] {
    auto* area = static_cast<GtkWidget*>(data);
    AreaState* s = area_state_of(area);
    if (s == nullptr) return;
    // Mapped again, it waits again.
    if (!gtk_widget_get_mapped(area)) {
      s->stop_waiting();
      return;
    }
    // Laid out at no width, it is measured again when the layout gives it one.
    if (s->height_due && gtk_widget_get_width(area) > 0) {
      s->height_due = false;
      ask_for_height(area);
    }
    if (s->caret_due) {
      const bool waiting =
          s->reported > 0 && std::abs(s->reported - gtk_widget_get_height(area)) >= 0.5;
      // The framework answers the height asked for on a later turn of the main loop, never within
      // this frame's layout: the area looks again at the next frame's, which the frame asks for
      // once painted. Asking this frame to lay out again would only repeat the layout until GDK
      // gives up on it (and paints widgets left without an allocation).
      const gint64 frame = gdk_frame_clock_get_frame_counter(clock);
      if (frame != s->last_frame) {
        s->last_frame = frame;
        ++s->frames_waited;
      }
      if (waiting && s->frames_waited < 8) {
        if (s->paint_handler == 0) {
          s->paint_handler = g_signal_connect_after(
              clock, "after-paint", G_CALLBACK(+[](GdkFrameClock* painted, gpointer data) {
                if (AreaState* state = area_state_of(static_cast<GtkWidget*>(data))) {
                  g_signal_handler_disconnect(painted, state->paint_handler);
                  state->paint_handler = 0;
                }
                gdk_frame_clock_request_phase(painted, GDK_FRAME_CLOCK_PHASE_LAYOUT);
              }),
              area);
        }
        return;
      }
      s->caret_due = false;
      reveal_caret(area, *s);
    }
    s->stop_waiting();
  });
}

// Has the work due done after GTK's own layout of the next frame, when the area's allocation is
// the new one.
void wait_for_layout(GtkWidget* area) {
  AreaState* s = area_state_of(area);
  if (s == nullptr || s->layout_clock != nullptr) return;
  GdkFrameClock* clock = gtk_widget_get_frame_clock(area);
  if (clock == nullptr || !gtk_widget_get_mapped(area)) return;
  s->layout_clock = GDK_FRAME_CLOCK(g_object_ref(clock));
  s->frames_waited = 0;
  s->last_frame = -1;
  s->layout_handler = g_signal_connect_after(clock, "layout", G_CALLBACK(on_area_layout), area);
  gdk_frame_clock_request_phase(clock, GDK_FRAME_CLOCK_PHASE_LAYOUT);
}

// The caret moved or the text changed under it while the person edits the area (not when the
// framework sets its text): it comes into sight when the frame is laid out, after the area took
// its new height.
void follow_caret(GtkWidget* area) {
  AreaState* s = area_state_of(area);
  if (s == nullptr || s->quiet || !gtk_widget_is_focus(s->text_view)) return;
  s->caret_due = true;
  wait_for_layout(area);
}

void set_selectable(GtkWidget* text_view, bool editable, bool selectable) {
  gtk_text_view_set_editable(GTK_TEXT_VIEW(text_view), editable);
  // Text that can be neither edited nor selected takes no focus and no pointer.
  const bool interactive = editable || selectable;
  gtk_widget_set_focusable(text_view, interactive);
  gtk_widget_set_can_target(text_view, interactive);
  gtk_text_view_set_cursor_visible(GTK_TEXT_VIEW(text_view), editable);
}

}  // namespace

// Typing changes no props, so nothing else tells the layout that the text now takes more (or
// fewer) lines: when the height the text wants at the area's width is not the height it has, the
// area reports that size to its node, which has it measured again.
void ask_for_height(GtkWidget* area) {
  AreaState* s = area_state_of(area);
  if (s == nullptr) return;
  const int width = gtk_widget_get_width(area);
  if (width <= 0) {
    s->height_due = true;
    wait_for_layout(area);
    return;
  }
  const double wanted = measure_text_area(area, static_cast<double>(width)).height;
  if (std::abs(wanted - gtk_widget_get_height(area)) < 0.5) {
    s->reported = 0;
    return;
  }
  if (std::abs(wanted - s->reported) < 0.5) return;
  s->reported = wanted;
  emit(s->node, vesk_spec::Event(vesk_spec::Event::Resized{{static_cast<double>(width), wanted}}));
}

GtkWidget* make_text_area(const props::TextAreaProps& p, NodeId node) {
  auto* s = new AreaState;
  s->node = node;
  s->submit_on_return = p.submit_on_return;
  s->min_lines = p.min_lines;
  s->max_lines = p.max_lines;

  GtkWidget* scrolled = gtk_scrolled_window_new();
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scrolled), GTK_POLICY_NEVER,
                                 GTK_POLICY_AUTOMATIC);
  gtk_scrolled_window_set_overlay_scrolling(GTK_SCROLLED_WINDOW(scrolled), TRUE);
  GListModel* controllers = gtk_widget_observe_controllers(scrolled);
  for (guint i = 0; i < g_list_model_get_n_items(controllers); ++i) {
    auto* controller = static_cast<GtkEventController*>(g_list_model_get_item(controllers, i));
    if (GTK_IS_EVENT_CONTROLLER_SCROLL(controller)) {
      s->own_wheel.emplace_back(controller, gtk_event_controller_get_propagation_phase(controller));
    }
    g_object_unref(controller);
  }
  g_object_unref(controllers);
  s->text_view = gtk_text_view_new();
  // Before any other handler of the buffer's changes: whoever measures on "changed" gets the
  // height of the text as it is then.
  s->heights = std::make_unique<TextHeights>(gtk_text_view_get_buffer(GTK_TEXT_VIEW(s->text_view)));
  apply_font(s->text_view);
  gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(s->text_view), GTK_WRAP_WORD_CHAR);
  gtk_text_view_set_left_margin(GTK_TEXT_VIEW(s->text_view), kInset);
  gtk_text_view_set_right_margin(GTK_TEXT_VIEW(s->text_view), kInset);
  gtk_text_view_set_top_margin(GTK_TEXT_VIEW(s->text_view), kInset);
  gtk_text_view_set_bottom_margin(GTK_TEXT_VIEW(s->text_view), kInset);
  set_selectable(s->text_view, p.editable, p.selectable);
  if (!p.text.empty()) {
    gtk_text_buffer_set_text(gtk_text_view_get_buffer(GTK_TEXT_VIEW(s->text_view)), p.text.c_str(),
                             static_cast<int>(p.text.size()));
  }
  // The distance from one line to the next.
  const double one_line =
      text_height(s->text_view, "X\nX", 1000) - text_height(s->text_view, "X", 1000);
  if (one_line > 0) s->line_height = one_line;

  s->placeholder = gtk_label_new(p.placeholder.c_str());
  apply_font(s->placeholder);
  gtk_widget_add_css_class(s->placeholder, "dim-label");
  gtk_widget_set_can_target(s->placeholder, FALSE);
  gtk_text_view_add_overlay(GTK_TEXT_VIEW(s->text_view), s->placeholder, kInset, kInset);
  show_placeholder(*s, p.text.empty());
  gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scrolled), s->text_view);
  spelling::set_checking(s->text_view, p.spell_check);

  g_object_set_qdata_full(G_OBJECT(scrolled), area_quark(), s,
                          [](gpointer data) { delete static_cast<AreaState*>(data); });
  GtkAdjustment* vertical = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(scrolled));
  follow_scroll_range(*s, vertical);
  g_signal_connect_object(vertical, "changed",
                          G_CALLBACK(+[](GtkAdjustment* adjustment, gpointer data) {
                            vesk_process::ffi_guard::contain([&] {
                              if (AreaState* state = area_state_of(static_cast<GtkWidget*>(data))) {
                                follow_scroll_range(*state, adjustment);
                              }
                            });
                          }),
                          scrolled, GConnectFlags{});
  g_signal_connect(scrolled, "map", G_CALLBACK(+[](GtkWidget* area, gpointer) {
                     vesk_process::ffi_guard::contain([&] {
                       const AreaState* state = area_state_of(area);
                       if (state != nullptr && (state->height_due || state->caret_due)) {
                         wait_for_layout(area);
                       }
                     });
                   }),
                   nullptr);
  g_signal_connect(scrolled, "unmap", G_CALLBACK(+[](GtkWidget* area, gpointer) {
                     if (AreaState* state = area_state_of(area)) state->stop_waiting();
                   }),
                   nullptr);
  g_signal_connect_object(
      gtk_text_view_get_buffer(GTK_TEXT_VIEW(s->text_view)), "mark-set",
      G_CALLBACK(+[](GtkTextBuffer* buffer, GtkTextIter*, GtkTextMark* mark, gpointer data) {
        if (mark != gtk_text_buffer_get_insert(buffer)) return;
        vesk_process::ffi_guard::contain([&] { follow_caret(static_cast<GtkWidget*>(data)); });
      }),
      scrolled, GConnectFlags{});
  g_signal_connect(gtk_text_view_get_buffer(GTK_TEXT_VIEW(s->text_view)), "changed",
                   G_CALLBACK(+[](GtkTextBuffer*, gpointer data) {
                     auto* area = static_cast<GtkWidget*>(data);
                     vesk_process::ffi_guard::contain([&] {
                       const AreaState* state = area_state_of(area);
                       if (state == nullptr) return;
                       std::string text = text_of(state->text_view);
                       show_placeholder(*state, text.empty());
                       if (state->quiet) return;
                       emit(state->node,
                            vesk_spec::Event(vesk_spec::Event::TextChanged{std::move(text)}));
                       ask_for_height(area);
                       follow_caret(area);
                     });
                   }),
                   scrolled);
  GtkEventController* keys = gtk_event_controller_key_new();
  gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
  g_signal_connect(keys, "key-pressed",
                   G_CALLBACK(+[](GtkEventControllerKey*, guint keyval, guint,
                                  GdkModifierType state, gpointer data) -> gboolean {
                     auto* area = static_cast<GtkWidget*>(data);
                     return vesk_process::ffi_guard::contain(false, [&] {
                       const AreaState* s = area_state_of(area);
                       if (s == nullptr || !s->submit_on_return) return false;
                       if (keyval != GDK_KEY_Return && keyval != GDK_KEY_KP_Enter) return false;
                       // Shift-Return breaks the line.
                       if (state & GDK_SHIFT_MASK) return false;
                       emit(s->node, vesk_spec::Event(vesk_spec::Event::Submitted{}));
                       return true;
                     });
                   }),
                   scrolled);
  gtk_widget_add_controller(s->text_view, keys);
  return scrolled;
}

void update_text_area(GtkWidget* area, const props::TextAreaPatch& patch) {
  AreaState* s = area_state_of(area);
  if (s == nullptr) return;
  if (const auto* text = std::get_if<props::TextAreaPatch::Text>(&patch)) {
    const std::string before = text_of(s->text_view);
    if (text->text == before) return;
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(s->text_view));
    // GTK leaves the caret at the end of text set anew; while the area is being edited it stays
    // where it was in the text around the change, as in a text field.
    std::optional<std::size_t> caret;
    if (gtk_widget_has_focus(s->text_view)) {
      GtkTextIter at;
      gtk_text_buffer_get_iter_at_mark(buffer, &at, gtk_text_buffer_get_insert(buffer));
      const gint offset = gtk_text_iter_get_offset(&at);
      caret = static_cast<std::size_t>(g_utf8_offset_to_pointer(before.c_str(), offset) -
                                       before.c_str());
    }
    s->quiet = true;
    gtk_text_buffer_set_text(buffer, text->text.c_str(), static_cast<int>(text->text.size()));
    if (caret) {
      const std::size_t bytes = caret_after_replacing(before, text->text, *caret);
      GtkTextIter at;
      gtk_text_buffer_get_iter_at_offset(buffer, &at,
                                         static_cast<gint>(g_utf8_pointer_to_offset(
                                             text->text.c_str(), text->text.c_str() + bytes)));
      gtk_text_buffer_place_cursor(buffer, &at);
    }
    s->quiet = false;
    show_placeholder(*s, text->text.empty());
    // Text set from outside (another device's edit, a script) may take more or fewer lines too.
    ask_for_height(area);
  } else if (const auto* editable = std::get_if<props::TextAreaPatch::Editable>(&patch)) {
    set_selectable(s->text_view, editable->editable,
                   gtk_widget_get_focusable(s->text_view) != FALSE);
  } else if (const auto* selectable = std::get_if<props::TextAreaPatch::Selectable>(&patch)) {
    set_selectable(s->text_view, gtk_text_view_get_editable(GTK_TEXT_VIEW(s->text_view)),
                   selectable->selectable);
  } else if (const auto* spelling = std::get_if<props::TextAreaPatch::SpellCheck>(&patch)) {
    spelling::set_checking(s->text_view, spelling->spell_check);
  }
}

vesk_geometry::Size measure_text_area(GtkWidget* area, std::optional<double> proposed) {
  const double width = proposed && std::isfinite(*proposed) ? std::max(*proposed, 120.0) : 300.0;
  const AreaState* s = area_state_of(area);
  if (s == nullptr) return {width, 44};
  const double minimum = s->line_height * s->min_lines + 2 * kInset;
  // A maximum below the minimum is raised to it.
  const std::optional<double> maximum =
      s->max_lines == 0
          ? std::nullopt
          : std::optional(std::max(s->line_height * s->max_lines + 2 * kInset, minimum));
  PangoFontDescription* font = area_font(s->text_view);
  double height = s->heights->height(s->text_view, font, width - 2 * kInset) + 2 * kInset;
  pango_font_description_free(font);
  height = std::max(height, minimum);
  if (maximum) height = std::min(height, *maximum);
  return {width, std::ceil(height)};
}

bool set_text_area_direction(GtkWidget* area, GtkTextDirection direction) {
  const AreaState* s = area_state_of(area);
  if (s == nullptr) return false;
  gtk_widget_set_direction(s->text_view, direction);
  gtk_widget_set_direction(s->placeholder, direction);
  return true;
}

GtkWidget* text_area_view(GtkWidget* area) {
  const AreaState* s = area_state_of(area);
  return s == nullptr ? nullptr : s->text_view;
}

GtkWidget* text_area_placeholder(GtkWidget* area) {
  const AreaState* s = area_state_of(area);
  return s == nullptr ? nullptr : s->placeholder;
}

double text_area_line_height(GtkWidget* area) {
  const AreaState* s = area_state_of(area);
  return s == nullptr ? 0 : s->line_height;
}

double text_area_height_at_once(GtkWidget* area, double width) {
  const AreaState* s = area_state_of(area);
  if (s == nullptr) return 0;
  return text_height(s->text_view, text_of(s->text_view), width - 2 * kInset) + 2 * kInset;
}

std::size_t text_area_lines_laid_out(GtkWidget* area) {
  const AreaState* s = area_state_of(area);
  return s == nullptr ? 0 : s->heights->lines_laid_out();
}

}  // namespace vesk_toolkit_gtk
