// The text the key window shows, for automation that checks large text still fits: every mapped
// label (titles of buttons, placeholders, row and header texts) and every field's own text, each
// with the rectangle its glyphs cover (from its Pango layout), the control that carries it and
// the part of the window where it can be seen, in the content's points from its top left.
#include <gtk/gtk.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backend.hpp"
#include "snapshot_internal.hpp"
#include "vesk_spec/native_state.hpp"
#include "vesk_toolkit_gtk/gtk_toolkit.hpp"

namespace vesk_toolkit_gtk {

namespace {

using vesk_geometry::Rect;

Rect rect_of(const graphene_rect_t& bounds) {
  return Rect{{bounds.origin.x, bounds.origin.y}, {bounds.size.width, bounds.size.height}};
}

Rect intersection(const Rect& a, const Rect& b) {
  const double left = std::max(a.origin.x, b.origin.x);
  const double top = std::max(a.origin.y, b.origin.y);
  const double right = std::min(a.origin.x + a.size.width, b.origin.x + b.size.width);
  const double bottom = std::min(a.origin.y + a.size.height, b.origin.y + b.size.height);
  return Rect{{left, top}, {std::max(0.0, right - left), std::max(0.0, bottom - top)}};
}

std::optional<Rect> bounds_in(GtkWidget* widget, GtkWidget* content) {
  graphene_rect_t bounds;
  if (!gtk_widget_compute_bounds(widget, content, &bounds)) return std::nullopt;
  return rect_of(bounds);
}

// The rectangle of the widget's own coordinates (x, y, width, height) in the content's.
std::optional<Rect> area_in(GtkWidget* widget, GtkWidget* content, const Rect& area) {
  double left = 0;
  double top = 0;
  double right = 0;
  double bottom = 0;
  if (!gtk_widget_translate_coordinates(widget, content, area.origin.x, area.origin.y, &left,
                                        &top) ||
      !gtk_widget_translate_coordinates(widget, content, area.origin.x + area.size.width,
                                        area.origin.y + area.size.height, &right, &bottom)) {
    return std::nullopt;
  }
  return Rect{{std::min(left, right), std::min(top, bottom)},
              {std::abs(right - left), std::abs(bottom - top)}};
}

bool is_field(GtkWidget* widget) {
  return GTK_IS_ENTRY(widget) || GTK_IS_SEARCH_ENTRY(widget) || GTK_IS_PASSWORD_ENTRY(widget) ||
         GTK_IS_SPIN_BUTTON(widget) || GTK_IS_TEXT(widget);
}

bool is_button(GtkWidget* widget) {
  return GTK_IS_BUTTON(widget) || GTK_IS_MENU_BUTTON(widget) || GTK_IS_DROP_DOWN(widget) ||
         GTK_IS_CHECK_BUTTON(widget);
}

bool is_row(GtkWidget* widget) {
  if (GTK_IS_LIST_BOX_ROW(widget) || GTK_IS_FLOW_BOX_CHILD(widget)) return true;
  const char* css = gtk_widget_get_css_name(widget);
  return css != nullptr && std::string_view(css) == "row";
}

// The control that carries the widget's text and its kind: the nearest button, field or row
// around it (a field's inner text widget counts as its entry), else the content itself.
std::pair<GtkWidget*, const char*> control_of(GtkWidget* widget, GtkWidget* content) {
  for (GtkWidget* at = widget; at != nullptr && at != content; at = gtk_widget_get_parent(at)) {
    if (is_field(at)) {
      GtkWidget* parent = gtk_widget_get_parent(at);
      if (GTK_IS_TEXT(at) && parent != nullptr && is_field(parent)) return {parent, "field"};
      return {at, "field"};
    }
    if (is_button(at)) return {at, "button"};
    if (is_row(at)) return {at, "row"};
  }
  return {content, "window"};
}

// The element id nearest around the widget: the name the framework gave a widget, not GTK's own.
std::string id_of(GtkWidget* widget, GtkWidget* content) {
  for (GtkWidget* at = widget; at != nullptr; at = gtk_widget_get_parent(at)) {
    const char* name = gtk_widget_get_name(at);
    if (name != nullptr && name[0] != '\0' && std::string_view(name) != G_OBJECT_TYPE_NAME(at)) {
      return name;
    }
    if (at == content) break;
  }
  return {};
}

// Whether the widget hides what lies outside its bounds: scrolling areas and clipping boxes.
bool clips(GtkWidget* widget) {
  return GTK_IS_SCROLLED_WINDOW(widget) || GTK_IS_VIEWPORT(widget) ||
         gtk_widget_get_overflow(widget) == GTK_OVERFLOW_HIDDEN;
}

// Whether the label's text starts in a transparent colour: a label kept only to measure with,
// which shows nothing.
bool transparent(GtkLabel* label) {
  PangoAttrList* attributes = gtk_label_get_attributes(label);
  if (attributes == nullptr) return false;
  PangoAttrIterator* at = pango_attr_list_get_iterator(attributes);
  const PangoAttribute* alpha = pango_attr_iterator_get(at, PANGO_ATTR_FOREGROUND_ALPHA);
  const bool clear = alpha != nullptr && reinterpret_cast<const PangoAttrInt*>(alpha)->value < 256;
  pango_attr_iterator_destroy(at);
  return clear;
}

struct Walk {
  GtkWidget* content = nullptr;
  vesk_geometry::Size window;
  std::vector<vesk_spec::LabelInk> inks;

  void add(GtkWidget* widget, std::string text, const Rect& ink, bool ellipsized,
           const Rect& visible) {
    const auto [control, kind] = control_of(widget, content);
    const auto frame = bounds_in(control, content);
    if (!frame) return;
    inks.push_back(vesk_spec::LabelInk{.text = std::move(text),
                                       .id = id_of(widget, content),
                                       .control = kind,
                                       .ink = ink,
                                       .control_frame = *frame,
                                       .visible = visible,
                                       .window = window,
                                       .ellipsized = ellipsized});
  }

  void label(GtkWidget* widget, const Rect& visible) {
    const char* text = gtk_label_get_text(GTK_LABEL(widget));
    if (text == nullptr || text[0] == '\0' || transparent(GTK_LABEL(widget))) return;
    PangoLayout* layout = gtk_label_get_layout(GTK_LABEL(widget));
    if (layout == nullptr) return;
    int x = 0;
    int y = 0;
    gtk_label_get_layout_offsets(GTK_LABEL(widget), &x, &y);
    PangoRectangle ink;
    pango_layout_get_pixel_extents(layout, &ink, nullptr);
    if (ink.width <= 0 || ink.height <= 0) return;
    const auto placed =
        area_in(widget, content,
                Rect{{static_cast<double>(x + ink.x), static_cast<double>(y + ink.y)},
                     {static_cast<double>(ink.width), static_cast<double>(ink.height)}});
    if (!placed) return;
    add(widget, text, *placed, pango_layout_is_ellipsized(layout) != FALSE, visible);
  }

  // A field's own text scrolls sideways within the field, so only its height is its own: the
  // ink is the text's height, centred in the text widget as GTK draws it, across the part of
  // the widget the text covers.
  void field_text(GtkWidget* widget, const Rect& visible) {
    if (!gtk_text_get_visibility(GTK_TEXT(widget))) return;
    const char* text = gtk_editable_get_text(GTK_EDITABLE(widget));
    if (text == nullptr || text[0] == '\0') return;
    PangoLayout* layout = gtk_widget_create_pango_layout(widget, text);
    PangoRectangle ink;
    PangoRectangle logical;
    pango_layout_get_pixel_extents(layout, &ink, &logical);
    g_object_unref(layout);
    const double width = gtk_widget_get_width(widget);
    const double height = gtk_widget_get_height(widget);
    if (ink.width <= 0 || ink.height <= 0 || width <= 0) return;
    const double top = (height - logical.height) / 2 + ink.y;
    const auto placed = area_in(
        widget, content,
        Rect{{0, top},
             {std::min(width, static_cast<double>(ink.width)), static_cast<double>(ink.height)}});
    if (!placed) return;
    add(widget, text, *placed, false, visible);
  }

  void visit(GtkWidget* widget, Rect visible) {
    if (!gtk_widget_get_mapped(widget) || !gtk_widget_get_child_visible(widget) ||
        gtk_widget_get_opacity(widget) <= 0) {
      return;
    }
    if (widget != content && clips(widget)) {
      if (const auto bounds = bounds_in(widget, content)) visible = intersection(visible, *bounds);
    }
    if (GTK_IS_LABEL(widget)) {
      label(widget, visible);
    } else if (GTK_IS_TEXT(widget)) {
      field_text(widget, visible);
    }
    for (GtkWidget* child = gtk_widget_get_first_child(widget); child != nullptr;
         child = gtk_widget_get_next_sibling(child)) {
      visit(child, visible);
    }
  }
};

// The content of the window automation looks at: the first window while it shows, else the
// active window among the others, else the first of them that shows.
GtkWidget* key_content() {
  State& s = state();
  if (s.first && gtk_widget_get_visible(GTK_WIDGET(s.first->window))) {
    return widget_from(s.first->content);
  }
  return shown_secondary_content();
}

}  // namespace

std::vector<vesk_spec::LabelInk> GtkToolkit::label_inks() {
  GtkWidget* content = key_content();
  if (content == nullptr || !gtk_widget_get_mapped(content)) return {};
  Walk walk;
  walk.content = content;
  walk.window = {static_cast<double>(gtk_widget_get_width(content)),
                 static_cast<double>(gtk_widget_get_height(content))};
  walk.visit(content, Rect{{0, 0}, walk.window});
  return std::move(walk.inks);
}

}  // namespace vesk_toolkit_gtk
