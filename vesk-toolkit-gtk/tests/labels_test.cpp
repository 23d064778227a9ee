// Labels: the paragraph, Pango attributes over byte ranges, fonts and their fallback, links,
// selections in UTF-8 bytes, colours that follow the theme; measurement of labels and controls;
// canvas text metrics.
#include <pango/pango.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <vesk_log/capture.hpp>

#include "vesk_testing/pictures.hpp"

#include "colours_internal.hpp"
#include "labels_internal.hpp"
#include "support.hpp"
#include "vesk_spec/props.hpp"
#include "vesk_spec/text_run.hpp"
#include "vesk_toolkit_gtk/desktop_settings.hpp"

namespace vesk_toolkit_gtk {
namespace {

using vesk_spec::FontSpec;
using vesk_spec::NodeId;
using vesk_spec::TextRun;
using vesk_spec::View;
namespace props = vesk_spec::props;

// One attribute of a label's list, copied out.
struct Attr {
  guint start = 0;
  guint end = 0;
  int value = 0;              // integer attributes
  std::string family;         // font descriptions
  int weight = 0;             // font descriptions
  int size = 0;               // font descriptions, Pango units
  guint16 red = 0, blue = 0;  // colours
};

std::vector<Attr> attrs_of(GtkWidget* label, PangoAttrType type) {
  std::vector<Attr> out;
  PangoAttrList* list = gtk_label_get_attributes(GTK_LABEL(label));
  if (list == nullptr) return out;
  GSList* all = pango_attr_list_get_attributes(list);
  for (GSList* item = all; item != nullptr; item = item->next) {
    auto* attribute = static_cast<PangoAttribute*>(item->data);
    if (attribute->klass->type == type) {
      Attr attr{attribute->start_index, attribute->end_index};
      if (auto* integer = pango_attribute_as_int(attribute)) attr.value = integer->value;
      if (auto* font = pango_attribute_as_font_desc(attribute)) {
        const char* family = pango_font_description_get_family(font->desc);
        attr.family = family != nullptr ? family : "";
        attr.weight = pango_font_description_get_weight(font->desc);
        attr.size = pango_font_description_get_size(font->desc);
      }
      if (auto* colour = pango_attribute_as_color(attribute)) {
        attr.red = colour->color.red;
        attr.blue = colour->color.blue;
      }
      out.push_back(attr);
    }
    pango_attribute_destroy(attribute);
  }
  g_slist_free(all);
  return out;
}

FontSpec system_font(double size) {
  FontSpec font;
  font.font = vesk_spec::Font::system(size);
  return font;
}

class LabelsTest : public ShownWindowTest {
 protected:
  // A label shown in the window at the given frame.
  View shown_label(const props::LabelProps& p, double width, NodeId node = NodeId(20)) {
    if (!content) content = open();
    View label = toolkit.realize("vesk.label", p, node);
    toolkit.insert(*content, label, 0);
    toolkit.set_frame(label, {{0, 0}, {width, 40}}, std::nullopt);
    EXPECT_TRUE(testing::pump_until([&] { return gtk_widget_get_width(widget(label)) > 0; }));
    return label;
  }

  std::optional<View> content;
};

TEST_F(LabelsTest, ASingleLineLabelCutsItsTextWhateverItsLineLimit) {
  props::LabelProps p;
  p.text = "A rather long line of text that cannot fit\nand a second paragraph";
  p.max_lines = 3;
  p.wraps = false;
  const View label = shown_label(p, 60);
  GtkLabel* gtk = GTK_LABEL(widget(label));
  EXPECT_FALSE(gtk_label_get_wrap(gtk));
  EXPECT_EQ(gtk_label_get_ellipsize(gtk), PANGO_ELLIPSIZE_END);
  PangoLayout* layout = gtk_label_get_layout(gtk);
  EXPECT_EQ(pango_layout_get_line_count(layout), 1);
  EXPECT_TRUE(pango_layout_is_ellipsized(layout));

  // Wrapping without a limit cuts nothing.
  p.wraps = true;
  p.max_lines = 0;
  const View wrapping = shown_label(p, 60, NodeId(21));
  EXPECT_TRUE(gtk_label_get_wrap(GTK_LABEL(widget(wrapping))));
  EXPECT_EQ(gtk_label_get_ellipsize(GTK_LABEL(widget(wrapping))), PANGO_ELLIPSIZE_NONE);
  EXPECT_GT(pango_layout_get_line_count(gtk_label_get_layout(GTK_LABEL(widget(wrapping)))), 2);
}

TEST_F(LabelsTest, LetterSpacingAndLineHeightScaleWithThePointSizeAndGoAwayWhenCleared) {
  props::LabelProps p;
  p.text = "Spaced";
  p.font = system_font(20);
  p.tracking = 0.05;
  p.line_height = 1.2;
  const View label = toolkit.realize("vesk.label", p, NodeId(1));
  const auto spacing = attrs_of(widget(label), PANGO_ATTR_LETTER_SPACING);
  ASSERT_EQ(spacing.size(), 1u);
  EXPECT_EQ(spacing[0].value, PANGO_SCALE);  // 1 pt
  const auto height = attrs_of(widget(label), PANGO_ATTR_ABSOLUTE_LINE_HEIGHT);
  ASSERT_EQ(height.size(), 1u);
  EXPECT_EQ(height[0].value, 24 * PANGO_SCALE);

  toolkit.update(label, "vesk.label",
                 props::LabelPatch(props::LabelPatch::Paragraph{{.tracking = 0, .line_height = 0}}),
                 std::nullopt);
  EXPECT_TRUE(attrs_of(widget(label), PANGO_ATTR_LETTER_SPACING).empty());
  EXPECT_TRUE(attrs_of(widget(label), PANGO_ATTR_ABSOLUTE_LINE_HEIGHT).empty());
  // A plain text change keeps the attributes of the whole text.
  toolkit.update(label, "vesk.label", props::LabelPatch(props::LabelPatch::Text{"Other"}),
                 std::nullopt);
  const auto fonts = attrs_of(widget(label), PANGO_ATTR_FONT_DESC);
  ASSERT_EQ(fonts.size(), 1u);
  EXPECT_EQ(fonts[0].size, 20 * PANGO_SCALE);
  EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(widget(label))), "Other");
}

TEST_F(LabelsTest, RunsOutsideTheTextOrInsideACharacterAreSkipped) {
  props::LabelProps p;
  p.text = "ab\u00e9cd";  // é takes bytes 2 and 3
  p.font = system_font(13);
  auto bold = [](std::size_t start, std::size_t end) {
    TextRun run;
    run.font = system_font(13);
    run.font.weight = vesk_spec::FontWeight::Bold;
    run.start = start;
    run.end = end;
    return run;
  };
  p.runs = {bold(2, 1), bold(0, 3), bold(1, 9), bold(4, 6)};
  const View label = toolkit.realize("vesk.label", p, NodeId(1));
  const auto fonts = attrs_of(widget(label), PANGO_ATTR_FONT_DESC);
  std::vector<std::pair<guint, guint>> bold_ranges;
  for (const Attr& font : fonts) {
    if (font.weight == PANGO_WEIGHT_BOLD) bold_ranges.emplace_back(font.start, font.end);
  }
  EXPECT_EQ(bold_ranges, (std::vector<std::pair<guint, guint>>{{4, 6}}));
}

TEST_F(LabelsTest, AnUnknownFamilyFallsBackToTheInterfaceFontWithAWarningPerRequest) {
  vesk_log::Capture capture;
  props::LabelProps p;
  p.text = "Fallback";
  p.font.font = vesk_spec::Font::named(14, "NoSuchFamily");
  p.font.weight = vesk_spec::FontWeight::Bold;
  const View label = toolkit.realize("vesk.label", p, NodeId(1));
  const auto fonts = attrs_of(widget(label), PANGO_ATTR_FONT_DESC);
  ASSERT_EQ(fonts.size(), 1u);
  EXPECT_EQ(fonts[0].family, ui_family());
  EXPECT_EQ(fonts[0].weight, PANGO_WEIGHT_BOLD);
  EXPECT_EQ(fonts[0].size, 14 * PANGO_SCALE);
  EXPECT_EQ(capture.messages(vesk_log::Level::Warn),
            (std::vector<std::string>{
                "unknown font family \"NoSuchFamily\" \u2014 falling back to the system font (is "
                "the file in the project's fonts/ directory?)"}));
  toolkit.update(label, "vesk.label", props::LabelPatch(props::LabelPatch::Font{p.font}),
                 std::nullopt);
  EXPECT_EQ(capture.messages(vesk_log::Level::Warn).size(), 2u);

  // Text styles take their point sizes in the interface font; the scale never goes below 1 pt.
  FontSpec title;
  title.font = vesk_spec::Font::LargeTitle;
  title.scale = 1.5;
  EXPECT_DOUBLE_EQ(resolve_font(title).size(), 39);
  title.scale = 0.01;
  EXPECT_DOUBLE_EQ(resolve_font(title).size(), 1);
  FontSpec features = system_font(12);
  features.small_caps = true;
  features.old_style_figures = true;
  EXPECT_EQ(resolve_font(features).features, "smcp=1,onum=1");
}

// The family a font description is drawn in, as Pango describes the font it loads for it.
std::string drawn_family_of(GtkWidget* widget, const char* description_text) {
  PangoFontDescription* description = pango_font_description_from_string(description_text);
  ::PangoFont* font = pango_context_load_font(gtk_widget_get_pango_context(widget), description);
  pango_font_description_free(description);
  if (font == nullptr) return "";
  PangoFontDescription* shown = pango_font_describe(font);
  std::string family = pango_font_description_get_family(shown);
  pango_font_description_free(shown);
  g_object_unref(font);
  return family;
}

// Text in the interface font names the family the desktop's font is drawn in, not the generic
// name the settings give, and follows the setting when it changes.
TEST_F(LabelsTest, TheInterfaceFontIsNamedByTheFamilyItIsDrawnIn) {
  GtkSettings* settings = gtk_settings_get_default();
  props::LabelProps p;
  p.text = "Inbox";
  p.font = system_font(13);
  for (const char* setting : {"Sans 10", "Serif 11", "Sans 10"}) {
    SCOPED_TRACE(setting);
    g_object_set(settings, "gtk-font-name", setting, nullptr);
    const View label = shown_label(p, 120);
    const std::string generic = std::string(setting).substr(0, std::string(setting).find(' '));
    const std::string drawn = drawn_family_of(widget(label), setting);
    ASSERT_FALSE(drawn.empty());
    EXPECT_NE(drawn, generic);
    EXPECT_EQ(ui_family(), drawn);
    const auto fonts = attrs_of(widget(label), PANGO_ATTR_FONT_DESC);
    ASSERT_EQ(fonts.size(), 1u);
    EXPECT_EQ(fonts[0].family, drawn);
    // The label is drawn in the very font the generic name gives.
    EXPECT_EQ(drawn_family_of(widget(label), (generic + " 13px").c_str()),
              drawn_family_of(widget(label), (drawn + " 13px").c_str()));
    toolkit.remove(*content, label);
  }
  gtk_settings_reset_property(settings, "gtk-font-name");
}

TEST_F(LabelsTest, LinksShowThePlainTextAndReportTheirTarget) {
  props::LabelProps p;
  p.text = "See <the> docs";
  TextRun link;
  link.link = "https://example.org/?a=1&b=2";
  link.start = 10;
  link.end = 14;
  p.runs = {link};
  const View label = toolkit.realize("vesk.label", p, NodeId(30));
  GtkLabel* gtk = GTK_LABEL(widget(label));
  EXPECT_STREQ(gtk_label_get_text(gtk), "See <the> docs");
  EXPECT_TRUE(gtk_label_get_selectable(gtk)) << "a label with links stays selectable";
  toolkit.set_selectable(label, false);
  EXPECT_TRUE(gtk_label_get_selectable(gtk));

  gboolean handled = FALSE;
  g_signal_emit_by_name(gtk, "activate-link", "https://example.org/?a=1&b=2", &handled);
  EXPECT_TRUE(handled);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0], std::make_pair(NodeId(30), vesk_spec::Event(vesk_spec::Event::LinkActivated{
                                                      "https://example.org/?a=1&b=2"})));

  // Plain text drops the links.
  toolkit.update(label, "vesk.label", props::LabelPatch(props::LabelPatch::Text{"plain <b>"}),
                 std::nullopt);
  EXPECT_STREQ(gtk_label_get_text(gtk), "plain <b>");
  EXPECT_FALSE(gtk_label_get_selectable(gtk));
}

TEST_F(LabelsTest, SelectionsAreReportedInUtf8BytesAndACollapseOnlyOnce) {
  props::LabelProps p;
  p.text = "a\u00e9\U0001F600";  // 1 + 2 + 4 bytes, 3 characters
  p.reports_selection = true;
  const View label = shown_label(p, 100, NodeId(40));
  toolkit.set_selectable(label, true);
  GtkLabel* gtk = GTK_LABEL(widget(label));
  events.clear();  // the window's own
  // What the user's input does, and the check that follows it.
  auto select = [&](int start, int end) {
    gtk_label_select_region(gtk, start, end);
    label_selection_changed(GTK_WIDGET(gtk));
  };
  select(0, -1);
  select(3, 3);
  select(1, 1);
  using Sel = vesk_spec::Event::TextSelectionChanged;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> reported;
  for (const auto& [node, event] : events) {
    ASSERT_EQ(node, NodeId(40));
    const auto* selection = std::get_if<Sel>(&event);
    ASSERT_NE(selection, nullptr);
    reported.emplace_back(selection->start, selection->end);
  }
  EXPECT_EQ(reported, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{0, 7}, {7, 7}}));

  // A new text clears a reported selection, clamped to the new text.
  events.clear();
  select(1, 3);
  toolkit.update(label, "vesk.label", props::LabelPatch(props::LabelPatch::Text{"ab"}),
                 std::nullopt);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].second, vesk_spec::Event(Sel{1, 7}));
  EXPECT_EQ(events[1].second, vesk_spec::Event(Sel{2, 2}));
}

TEST_F(LabelsTest, ColoursFollowTheThemeVariant) {
  GtkSettings* settings = gtk_settings_get_default();
  g_object_set(settings, "gtk-application-prefer-dark-theme", FALSE, nullptr);
  props::LabelProps p;
  p.text = "Ink";
  p.color = vesk_spec::ink::Ink(vesk_spec::ink::LightDark{{1, 0, 0, 1}, {0, 0, 1, 1}});
  const View label = toolkit.realize("vesk.label", p, NodeId(1));
  auto foreground = [&] {
    const auto colours = attrs_of(widget(label), PANGO_ATTR_FOREGROUND);
    return colours.empty() ? std::pair<int, int>{-1, -1}
                           : std::pair<int, int>{colours[0].red, colours[0].blue};
  };
  EXPECT_EQ(foreground(), (std::pair<int, int>{65535, 0}));
  g_object_set(settings, "gtk-application-prefer-dark-theme", TRUE, nullptr);
  testing::pump();
  EXPECT_EQ(foreground(), (std::pair<int, int>{0, 65535}));
  g_object_set(settings, "gtk-application-prefer-dark-theme", FALSE, nullptr);
  testing::pump();
  EXPECT_EQ(foreground(), (std::pair<int, int>{65535, 0}));

  // A fixed colour does not register; a freed label leaves the list.
  const std::size_t before = appearance_followers();
  {
    props::LabelProps fixed;
    fixed.color = vesk_spec::ink::Ink(vesk_geometry::Color{0, 1, 0, 1});
    const View plain = toolkit.realize("vesk.label", fixed, NodeId(2));
    EXPECT_EQ(appearance_followers(), before);
    const View followed = toolkit.realize("vesk.label", p, NodeId(3));
    EXPECT_EQ(appearance_followers(), before + 1);
  }
  EXPECT_EQ(appearance_followers(), before);
  // Secondary text without an ink takes the theme's dimmed style.
  props::LabelProps secondary;
  secondary.secondary = true;
  const View dim = toolkit.realize("vesk.label", secondary, NodeId(4));
  EXPECT_TRUE(gtk_widget_has_css_class(widget(dim), "dim-label"));
}

TEST_F(LabelsTest, MeasurementKeepsEachKindsFloorsAndASingleLineToItsLineHeight) {
  const View slider = toolkit.realize("vesk.slider", props::SliderProps{}, NodeId(1));
  EXPECT_EQ(toolkit.measure(slider, "vesk.slider", {}).width, 180);
  const auto narrow = toolkit.measure(slider, "vesk.slider", {.width = 90});
  EXPECT_EQ(narrow.width, 90);
  EXPECT_GE(narrow.height, 21);

  const View field = toolkit.realize("vesk.text_field", props::TextFieldProps{}, NodeId(2));
  gtk_editable_set_width_chars(GTK_EDITABLE(widget(field)), 1);
  gtk_editable_set_max_width_chars(GTK_EDITABLE(widget(field)), 1);
  const auto fitted = toolkit.measure(field, "vesk.text_field", {});
  EXPECT_EQ(fitted.width, 160);
  EXPECT_GE(fitted.height, 22);
  EXPECT_EQ(toolkit.measure(field, "vesk.text_field", {.width = 120}).width, 120);

  const View divider = toolkit.realize("vesk.divider", std::any(), NodeId(3));
  EXPECT_EQ(toolkit.measure(divider, "vesk.divider", {.width = 50}), (vesk_geometry::Size{50, 5}));

  props::LabelProps p;
  p.text = "Inbox";
  p.font = system_font(13);
  p.line_height = 1.5;
  const View label = toolkit.realize("vesk.label", p, NodeId(4));
  const auto one_line = toolkit.measure(label, "vesk.label", {});
  EXPECT_GT(one_line.height, 0);
  EXPECT_LE(one_line.height, 20);
  // Several lines are not capped.
  p.text = "one two three four five six seven eight nine ten";
  p.wraps = true;
  p.max_lines = 0;
  const View lines = toolkit.realize("vesk.label", p, NodeId(5));
  const auto wrapped = toolkit.measure(lines, "vesk.label", {.width = 60});
  EXPECT_LE(wrapped.width, 60);
  EXPECT_GT(wrapped.height, 40);

  // A baseline at or below the bottom of the height is none.
  EXPECT_TRUE(toolkit.first_baseline(label, "vesk.label", one_line.width, one_line.height));
  EXPECT_FALSE(toolkit.first_baseline(label, "vesk.label", one_line.width, 2));
}

// A line's height is measured with the widgets' font options, so the measuring loads no second
// copy of the labels' fonts, yet it must stay what a context of Pango's defaults measures: whole
// pixels, as metrics hinting gives (GTK itself renders with metrics hinting off).
TEST_F(LabelsTest, LineHeightsAreTheWholePixelsOfPangosDefaults) {
  props::LabelProps p;
  p.text = "Inbox";
  p.font = system_font(13);
  const View label = shown_label(p, 120);
  PangoContext* defaults = pango_font_map_create_context(pango_cairo_font_map_get_default());
  const auto height_by_defaults = [&](const PangoFontDescription* description) {
    PangoLayout* layout = pango_layout_new(defaults);
    pango_layout_set_font_description(layout, description);
    pango_layout_set_text(layout, "X", 1);
    PangoRectangle logical{};
    pango_layout_get_extents(layout, nullptr, &logical);
    g_object_unref(layout);
    return static_cast<double>(logical.height) / PANGO_SCALE;
  };
  for (const char* family : {"Sans", "Serif", "Monospace"}) {
    for (const double pixels : {10.0, 11.0, 11.333, 12.0, 13.0, 13.333, 14.667, 15.0, 17.0, 17.5,
                                22.0, 26.0, 34.75}) {
      for (const PangoWeight weight : {PANGO_WEIGHT_NORMAL, PANGO_WEIGHT_MEDIUM, PANGO_WEIGHT_BOLD}) {
        PangoFontDescription* description = pango_font_description_new();
        pango_font_description_set_family(description, family);
        pango_font_description_set_absolute_size(description, pixels * PANGO_SCALE);
        pango_font_description_set_weight(description, weight);
        const double expected = height_by_defaults(description);
        EXPECT_EQ(natural_line_height(widget(label), description), expected)
            << family << " " << pixels << " px, weight " << weight;
        EXPECT_EQ(expected, std::round(expected)) << family << " " << pixels << " px";
        pango_font_description_free(description);
      }
    }
  }
  g_object_unref(defaults);
}

TEST_F(LabelsTest, CanvasTextMetrics) {
  const auto empty = toolkit.measure_text("", vesk_spec::CanvasFont{}, 20);
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(empty->advance, 0);
  EXPECT_GT(empty->ascent, 10);
  EXPECT_GT(empty->cap_height, 8);
  EXPECT_LT(empty->cap_height, empty->ascent);

  const auto text = toolkit.measure_text("Hxg", vesk_spec::CanvasFont{}, 20);
  ASSERT_TRUE(text.has_value());
  EXPECT_GT(text->advance, 20);
  EXPECT_GT(text->line_height, 20);
  // The ink starts below the ascender line at about the cap height's top, and reaches below
  // the baseline (the descender of g).
  EXPECT_NEAR(text->bounds.origin.y, text->ascent - text->cap_height, 2);
  EXPECT_GT(text->bounds.origin.y + text->bounds.size.height, text->ascent);

  vesk_log::Capture capture;
  // A family first named in this run: the warning is once per family and process.
  static int runs = 0;
  const std::string family = "NoSuchFamily" + std::to_string(++runs);
  toolkit.measure_text("x", vesk_spec::CanvasFont{.family = family}, 12);
  EXPECT_EQ(capture.messages(vesk_log::Level::Warn),
            (std::vector<std::string>{"unknown font family \"" + family +
                                      "\" \u2014 drawing canvas text in the system font"}));
}

// The desktop's text size (its font resolution, which a settings daemon publishes) sizes every
// label the framework draws: at 192 dots per inch twice as large as at 96, the toolkit's text
// scale says 2, and a label already shown follows a change at once, back and forth.
TEST_F(LabelsTest, LabelsFollowTheDesktopsTextSize) {
  testing::DesktopSettings desktop(96);
  ASSERT_TRUE(desktop.serving());
  ASSERT_TRUE(testing::pump_until([&] { return toolkit.text_scale() == 1; }));
  props::LabelProps p;
  p.text = "Manage lists and groups";
  p.font = system_font(13);
  const View label = shown_label(p, 600);
  const auto natural = [&] { return toolkit.measure(label, "vesk.label", {}).width; };
  const double usual = natural();
  ASSERT_GT(usual, 50);

  desktop.set_dpi(192);
  EXPECT_TRUE(testing::pump_until([&] { return toolkit.text_scale() == 2; }));
  EXPECT_TRUE(testing::pump_until([&] { return std::abs(natural() - 2 * usual) < 0.1 * usual; }))
      << natural() << " at twice the text size, " << usual << " at the usual one";
  const std::vector<Attr> fonts = attrs_of(widget(label), PANGO_ATTR_FONT_DESC);
  ASSERT_FALSE(fonts.empty());
  EXPECT_EQ(fonts.front().size, 26 * PANGO_SCALE);

  desktop.set_dpi(96);
  EXPECT_TRUE(testing::pump_until([&] { return toolkit.text_scale() == 1; }));
  EXPECT_TRUE(testing::pump_until([&] { return std::abs(natural() - usual) < 1; }));
}

// ---- Underline and strikethrough styles ----

// A colour of whole bytes, so that a line drawn in it shows it exactly.
vesk_geometry::Color byte_colour(int r, int g, int b) {
  return {r / 255.0, g / 255.0, b / 255.0, 1};
}

bool near_colour(std::uint32_t pixel, const vesk_geometry::Color& colour) {
  const int channels[3] = {static_cast<int>((pixel >> 24) & 0xff),
                           static_cast<int>((pixel >> 16) & 0xff),
                           static_cast<int>((pixel >> 8) & 0xff)};
  const double wanted[3] = {colour.r, colour.g, colour.b};
  for (int i = 0; i < 3; ++i) {
    if (std::abs(channels[i] - static_cast<int>(std::lround(wanted[i] * 255))) > 2) return false;
  }
  return true;
}

// The stretches [from, to) of a row drawn in the colour, left to right.
std::vector<std::pair<int, int>> pieces_in_row(const testing::Image& image,
                                               const vesk_geometry::Color& colour, int y) {
  std::vector<std::pair<int, int>> pieces;
  for (int x = 0; x < image.width; ++x) {
    if (!near_colour(image.at(x, y), colour)) continue;
    if (!pieces.empty() && pieces.back().second == x) {
      pieces.back().second = x + 1;
    } else {
      pieces.emplace_back(x, x + 1);
    }
  }
  return pieces;
}

// What the picture shows of one line style within a band of rows: the rows holding the colour
// and the stretches of the fullest of them.
struct DrawnLine {
  std::vector<int> rows;
  std::vector<std::pair<int, int>> pieces;
};

DrawnLine drawn_line(const testing::Image& image, const vesk_geometry::Color& colour, int top,
                     int bottom) {
  DrawnLine line;
  std::size_t fullest = 0;
  for (int y = std::max(top, 0); y < std::min(bottom, image.height); ++y) {
    auto pieces = pieces_in_row(image, colour, y);
    int count = 0;
    for (const auto& [from, to] : pieces) count += to - from;
    if (count < 3) continue;
    line.rows.push_back(y);
    if (static_cast<std::size_t>(count) > fullest) {
      fullest = static_cast<std::size_t>(count);
      line.pieces = std::move(pieces);
    }
  }
  return line;
}

// The pattern the stretches of a line follow, inner ones only (the ends are cut by the text):
// the lengths of its dashes and of its gaps.
struct Pattern {
  std::vector<int> dashes;
  std::vector<int> gaps;
};

Pattern pattern_of(const std::vector<std::pair<int, int>>& pieces) {
  Pattern pattern;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (i > 0) pattern.gaps.push_back(pieces[i].first - pieces[i - 1].second);
    if (i > 0 && i + 1 < pieces.size())
      pattern.dashes.push_back(pieces[i].second - pieces[i].first);
  }
  return pattern;
}

// The x extent, in the label's pixels, of the characters of [start, end) on a line of the
// layout, as Pango places each of them (either direction).
std::pair<int, int> characters_extent(PangoLayout* layout, const char* text, int start, int end,
                                      int offset_x) {
  int low = INT_MAX, high = INT_MIN;
  for (const char* at = text + start; at < text + end; at = g_utf8_next_char(at)) {
    PangoRectangle position;
    pango_layout_index_to_pos(layout, static_cast<int>(at - text), &position);
    const int a = position.x, b = position.x + position.width;
    low = std::min({low, a, b});
    high = std::max({high, a, b});
  }
  return {offset_x + low / PANGO_SCALE, offset_x + high / PANGO_SCALE};
}

// A label of four runs, one of each line style, each underlined and struck through in colours
// of their own, wrapped over two lines with the dotted run going on from the first to the second:
// every line of every style shows under (or through) its own characters, where Pango places them,
// in its own form: the single one solid, the double one as two rows with a gap, the dotted one as
// dots and gaps of the line's thickness, the dash-dot-dot one as dashes three times as long as its
// dots. The same from right to left in Hebrew.
TEST_F(LabelsTest, EveryLineStyleIsDrawnUnderItsOwnTextAcrossLinesInBothDirections) {
  using vesk_spec::DecorationStyle;
  struct Case {
    const char* name;
    std::vector<std::string> parts;  // the text of each run, style by style
    bool right_to_left;
  };
  const Case cases[] = {
      {"left to right",
       {"Plain words, ", "dotted words that go over the end of a line, ", "dash dot dot, ",
        "double."},
       false},
      {"right to left",
       {"\u05de\u05d9\u05dc\u05d9\u05dd \u05e4\u05e9\u05d5\u05d8\u05d5\u05ea, ",
        "\u05de\u05d9\u05dc\u05d9\u05dd \u05de\u05e0\u05d5\u05e7\u05d3\u05d5\u05ea "
        "\u05e9\u05e2\u05d5\u05d1\u05e8\u05d5\u05ea \u05d0\u05ea \u05e1\u05d5\u05e3 "
        "\u05d4\u05e9\u05d5\u05e8\u05d4, ",
        "\u05e7\u05d5 \u05e0\u05e7\u05d5\u05d3\u05d4 \u05e0\u05e7\u05d5\u05d3\u05d4, ",
        "\u05db\u05e4\u05d5\u05dc."},
       true},
  };
  // Style 3 is the dash-dot-dot line.
  const DecorationStyle styles[] = {DecorationStyle::Single, DecorationStyle::Dotted,
                                    DecorationStyle::Wavy, DecorationStyle::Double};
  const vesk_geometry::Color under[] = {byte_colour(255, 0, 0), byte_colour(0, 160, 0),
                                        byte_colour(0, 0, 255), byte_colour(255, 0, 255)};
  const vesk_geometry::Color through[] = {byte_colour(0, 160, 160), byte_colour(255, 128, 0),
                                          byte_colour(128, 0, 255), byte_colour(160, 120, 0)};
  NodeId next_node(40);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!content) content = open();
    props::LabelProps p;
    p.font = system_font(15);
    p.wraps = true;
    p.max_lines = 0;
    for (std::size_t i = 0; i < 4; ++i) {
      TextRun run;
      run.font = system_font(15);
      run.start = p.text.size();
      p.text += c.parts[i];
      run.end = p.text.size();
      run.underline = vesk_spec::TextDecoration{styles[i], vesk_spec::ink::Ink(under[i])};
      run.strikethrough = vesk_spec::TextDecoration{styles[i], vesk_spec::ink::Ink(through[i])};
      p.runs.push_back(std::move(run));
    }
    next_node = NodeId(next_node.value + 1);
    const View view = toolkit.realize("vesk.label", p, next_node);
    if (c.right_to_left) {
      toolkit.set_layout_direction(view, "vesk.label", vesk_geometry::LayoutDirection::RightToLeft);
    }
    toolkit.insert(*content, view, 0);
    toolkit.set_frame(view, {{0, 0}, {330, 80}}, std::nullopt);
    GtkWidget* label = widget(view);
    ASSERT_TRUE(testing::pump_until([&] { return gtk_widget_get_width(label) > 0; }));
    ASSERT_TRUE(painted(label));
    const auto image = testing::render(label);
    ASSERT_TRUE(image);
    if (vesk_testing::pictures_folder()) {
      if (const auto large = testing::render(label, 3)) {
        vesk_testing::keep_picture(std::string("label-lines-") + (c.right_to_left ? "rtl" : "ltr"),
                                   testing::png_of_rgba(large->width, large->height, large->rgba));
      }
    }

    PangoLayout* layout = gtk_label_get_layout(GTK_LABEL(label));
    const char* text = pango_layout_get_text(layout);
    int offset_x = 0, offset_y = 0;
    gtk_label_get_layout_offsets(GTK_LABEL(label), &offset_x, &offset_y);
    ASSERT_EQ(pango_layout_get_line_count(layout), 2) << "the label is to take two lines";
    const int wrap = pango_layout_get_line_readonly(layout, 1)->start_index;
    ASSERT_GT(wrap, static_cast<int>(p.runs[1].start));
    ASSERT_LT(wrap, static_cast<int>(p.runs[1].end)) << "the dotted run is to go over the end";

    PangoLayoutIter* iter = pango_layout_get_iter(layout);
    for (int line_index = 0; line_index < 2; ++line_index, pango_layout_iter_next_line(iter)) {
      const PangoLayoutLine* line = pango_layout_iter_get_line_readonly(iter);
      PangoRectangle extent;
      pango_layout_iter_get_line_extents(iter, nullptr, &extent);
      const int top = offset_y + extent.y / PANGO_SCALE;
      const int bottom = offset_y + (extent.y + extent.height) / PANGO_SCALE;
      const int baseline = offset_y + pango_layout_iter_get_baseline(iter) / PANGO_SCALE;
      for (std::size_t i = 0; i < 4; ++i) {
        for (const bool strike : {false, true}) {
          SCOPED_TRACE(::testing::Message() << "line " << line_index << ", style " << i
                                            << (strike ? ", strikethrough" : ", underline"));
          const vesk_geometry::Color& colour = strike ? through[i] : under[i];
          const DrawnLine drawn = drawn_line(*image, colour, top, bottom + 4);
          const int start = std::max<int>(static_cast<int>(p.runs[i].start), line->start_index);
          const int end =
              std::min<int>(static_cast<int>(p.runs[i].end), line->start_index + line->length);
          if (start >= end) {
            EXPECT_TRUE(drawn.rows.empty()) << "a line where the run is not";
            continue;
          }
          ASSERT_FALSE(drawn.rows.empty()) << "no line drawn";
          for (const int row : drawn.rows) {
            if (strike) {
              EXPECT_LT(row, baseline) << "a strikethrough runs through the text";
            } else {
              EXPECT_GE(row, baseline) << "an underline runs below the text";
            }
          }
          const auto [low, high] = characters_extent(layout, text, start, end, offset_x);
          const Pattern pattern = pattern_of(drawn.pieces);
          if (styles[i] == DecorationStyle::Single) {
            // Pango's own line, which the glyphs drawn after it cross (letters hide much of a
            // strikethrough): a good part of the run's width.
            int covered = 0;
            for (const auto& [from, to] : drawn.pieces) covered += to - from;
            EXPECT_GT(covered, (high - low) / 4);
            continue;
          }
          // Under its own characters (to a dot's length, where the pattern ends in a gap).
          EXPECT_NEAR(drawn.pieces.front().first, low, 4);
          EXPECT_NEAR(drawn.pieces.back().second, high, 4);
          switch (styles[i]) {
            case DecorationStyle::Single:
              break;
            case DecorationStyle::Double: {
              EXPECT_EQ(drawn.pieces.size(), 1u) << "each line of a double one is solid";
              ASSERT_GE(drawn.rows.size(), 2u);
              const bool gap =
                  std::adjacent_find(drawn.rows.begin(), drawn.rows.end(),
                                     [](int a, int b) { return b - a > 1; }) != drawn.rows.end();
              EXPECT_TRUE(gap) << "two rows with a gap between";
              break;
            }
            case DecorationStyle::Dotted: {
              ASSERT_GE(pattern.dashes.size(), 4u) << "dots";
              const int dot = pattern.dashes.front();
              for (const int length : pattern.dashes) EXPECT_EQ(length, dot);
              for (const int length : pattern.gaps) EXPECT_EQ(length, dot);
              break;
            }
            case DecorationStyle::Wavy: {
              ASSERT_GE(pattern.dashes.size(), 4u) << "dashes and dots";
              const int dot = *std::min_element(pattern.dashes.begin(), pattern.dashes.end());
              int dashes = 0, dots = 0;
              for (const int length : pattern.dashes) {
                EXPECT_TRUE(length == dot || length == 3 * dot) << length;
                (length == dot ? dots : dashes) += 1;
              }
              EXPECT_GE(dashes, 1);
              EXPECT_GE(dots, 2 * dashes - 2) << "two dots after every dash";
              for (const int length : pattern.gaps) EXPECT_EQ(length, dot);
              break;
            }
          }
        }
      }
    }
    pango_layout_iter_free(iter);
    toolkit.remove(*content, view);
    toolkit.release(view);
  }
}


// A line without a colour of its own is drawn in the colour of the text above it, piece by
// piece where runs colour the text differently.
TEST_F(LabelsTest, ALineWithoutItsOwnColourTakesTheColourOfTheTextAboveIt) {
  props::LabelProps p;
  p.text = "redblue";
  p.font = system_font(15);
  TextRun dotted;
  dotted.font = system_font(15);
  dotted.start = 0;
  dotted.end = 7;
  dotted.underline = vesk_spec::TextDecoration{vesk_spec::DecorationStyle::Dotted, std::nullopt};
  const vesk_geometry::Color red = byte_colour(255, 0, 0), blue = byte_colour(0, 0, 255);
  TextRun first, second;
  first.font = second.font = system_font(15);
  first.end = second.start = 3;
  second.end = 7;
  first.color = vesk_spec::ink::Ink(red);
  second.color = vesk_spec::ink::Ink(blue);
  p.runs = {dotted, first, second};
  const View view = shown_label(p, 200);
  GtkWidget* label = widget(view);
  ASSERT_TRUE(painted(label));
  const auto image = testing::render(label);
  ASSERT_TRUE(image);
  PangoLayout* layout = gtk_label_get_layout(GTK_LABEL(label));
  int offset_x = 0, offset_y = 0;
  gtk_label_get_layout_offsets(GTK_LABEL(label), &offset_x, &offset_y);
  // Below the baseline: only the underline (the text has no descenders).
  const int baseline = offset_y + pango_layout_get_baseline(layout) / PANGO_SCALE;
  const DrawnLine reds = drawn_line(*image, red, baseline + 1, baseline + 6);
  const DrawnLine blues = drawn_line(*image, blue, baseline + 1, baseline + 6);
  ASSERT_FALSE(reds.pieces.empty()) << "no red line under the red text";
  ASSERT_FALSE(blues.pieces.empty()) << "no blue line under the blue text";
  EXPECT_GE(pattern_of(reds.pieces).dashes.size(), 2u)
      << "dots: " << ::testing::PrintToString(reds.pieces) << " rows "
      << ::testing::PrintToString(reds.rows) << " baseline " << baseline;
  EXPECT_GE(pattern_of(blues.pieces).dashes.size(), 2u) << "dots";
  EXPECT_LE(reds.pieces.back().second, blues.pieces.front().first);
  const auto [low, high] = characters_extent(layout, p.text.c_str(), 0, 7, offset_x);
  EXPECT_NEAR(reds.pieces.front().first, low, 4);
  EXPECT_NEAR(blues.pieces.back().second, high, 4);
}

}  // namespace
}  // namespace vesk_toolkit_gtk
