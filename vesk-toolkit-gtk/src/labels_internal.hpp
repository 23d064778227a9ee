// Text labels on GtkLabel: fonts from the framework's font requests, styled runs as Pango
// attributes over the framework's UTF-8 byte offsets, links through markup, the paragraph
// (lines, ellipsizing, alignment, letter spacing, line height), colours that follow the theme,
// link and selection events. Also the fonts of canvas text and its metrics.
#pragma once

#include <gtk/gtk.h>

#include <optional>
#include <string>
#include <string_view>

#include "vesk_spec/font.hpp"
#include "vesk_spec/node_id.hpp"
#include "vesk_spec/props.hpp"
#include "vesk_spec/text_metrics.hpp"

namespace vesk_toolkit_gtk {

// A font request resolved for Pango: the description (absolute size: a point is a logical pixel)
// and the OpenType features it asks for ("" for none).
struct PangoFont {
  PangoFontDescription* description = nullptr;  // owned
  std::string features;

  PangoFont() = default;
  PangoFont(const PangoFont&) = delete;
  PangoFont& operator=(const PangoFont&) = delete;
  PangoFont(PangoFont&& other) noexcept;
  PangoFont& operator=(PangoFont&& other) noexcept;
  ~PangoFont();

  double size() const;  // points
};

// The family of the desktop's interface font: on the main thread, the installed family fontconfig
// draws it in where the settings give a generic name such as "Sans"; elsewhere the name as given.
std::string ui_family();
// The desktop's text size as a factor of the usual one: its font resolution (gtk-xft-dpi) over
// 96 dots per inch; 1 when it sets none. Every font the framework asks for is that much larger.
double desktop_text_scale();
// Follows the desktop's text size from now on (once per process, on the main thread): when it
// changes, every label takes its fonts at the new size, and the framework measures and lays out
// all it shows again.
void follow_desktop_text_size();
// The font of a request, at the desktop's text size. A named family that is not installed gives
// the interface font of the same size and weight, with a warning.
PangoFont resolve_font(const vesk_spec::FontSpec& request);
// The height of one line of the font as Pango lays it out with metrics hinting on (whole pixels),
// measured with the font options `widget` renders with (any widget; none: Pango's defaults).
double natural_line_height(GtkWidget* widget, const PangoFontDescription* description);

// Makes a label of the props for the node.
GtkWidget* make_label(const vesk_spec::props::LabelProps& props, vesk_spec::NodeId node);
// True for labels made by `make_label`.
bool is_vesk_label(GtkWidget* widget);
// Applies a label patch to a label of `make_label`, or the text, colour and font to any other
// GtkLabel (a placeholder).
void update_label(GtkWidget* label, const vesk_spec::props::LabelPatch& patch);
// Reads the label's selection again and reports a change (done after the user's input reached
// the label; GtkLabel announces no selection change of its own).
void label_selection_changed(GtkWidget* label);
// Selection asked for by the framework; a label with links stays selectable.
void set_label_selectable(GtkWidget* label, bool selectable);
// The height one line of a single-line label takes: the fixed line height, else the font's;
// none for labels that may take several lines.
std::optional<double> single_line_height(GtkWidget* label);

// The metrics of canvas text.
vesk_spec::TextMetrics canvas_text_metrics(std::string_view text, const vesk_spec::CanvasFont& font,
                                           double size);

}  // namespace vesk_toolkit_gtk
