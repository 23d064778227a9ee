// Labels on GtkLabel. A label keeps what the framework gave it (text, runs, font, ink, paragraph)
// and rebuilds its Pango attributes from that state: attributes of the whole text run to the
// text's end, so a plain text change needs nothing but the new text. Runs keep the framework's
// UTF-8 byte offsets, which are Pango's indices as well; links are the only runs that need
// markup, because GtkLabel activates links only from `<a href>`.
#include "fonts_internal.hpp"
#include "labels_internal.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <unordered_set>
#include <utility>
#include <vector>

#include <cairo-ft.h>
#include <fmt/format.h>
#include <pango/pangocairo.h>
#include <vesk_core/system_signals.hpp>
#include <vesk_log/log.hpp>

#include "backend.hpp"
#include "colours_internal.hpp"
#include "vesk_process/ffi_guard.hpp"
#include "vesk_spec/event.hpp"
#include "vesk_spec/text_run.hpp"
#include "vesk_toolkit_gtk/gtk_toolkit.hpp"

namespace vesk_toolkit_gtk {

namespace props = vesk_spec::props;
using vesk_spec::FontSpec;
using vesk_spec::FontWeight;
using vesk_spec::NodeId;
using vesk_spec::TextRun;

namespace {

constexpr const char* kTarget = "vesk_toolkit_gtk";

// ---- Fonts ----

// The point sizes and weights of the eleven text styles.
struct TextStyle {
  double size;
  FontWeight weight;
};
constexpr TextStyle kTextStyles[] = {
    {26, FontWeight::Regular}, {22, FontWeight::Regular}, {17, FontWeight::Regular},
    {15, FontWeight::Regular}, {13, FontWeight::Bold},    {11, FontWeight::Regular},
    {13, FontWeight::Regular}, {12, FontWeight::Regular}, {10, FontWeight::Regular},
    {10, FontWeight::Regular}, {10, FontWeight::Regular},
};

std::string casefold(std::string_view text) {
  gchar* folded = g_utf8_casefold(text.data(), static_cast<gssize>(text.size()));
  std::string out = folded != nullptr ? folded : "";
  g_free(folded);
  return out;
}

PangoFontMap* font_map() {
  return pango_cairo_font_map_get_default();
}

// Whether fontconfig knows the family (names compare without case, as fontconfig matches them).
bool family_installed(std::string_view family) {
  static std::vector<std::string> known;
  static guint serial = 0;
  PangoFontMap* map = font_map();
  const guint now = pango_font_map_get_serial(map);
  if (known.empty() || now != serial) {
    known.clear();
    PangoFontFamily** families = nullptr;
    int count = 0;
    pango_font_map_list_families(map, &families, &count);
    for (int i = 0; i < count; ++i) {
      known.push_back(casefold(pango_font_family_get_name(families[i])));
    }
    g_free(families);
    std::sort(known.begin(), known.end());
    serial = now;
  }
  return std::binary_search(known.begin(), known.end(), casefold(family));
}

// A context for measuring outside widgets (one per thread).
PangoContext* measuring_context() {
  thread_local PangoContext* context = pango_font_map_create_context(font_map());
  return context;
}

double finite_size(double size) {
  return std::isfinite(size) && size > 0 ? size : 1;
}

}  // namespace

PangoFont::PangoFont(PangoFont&& other) noexcept
    : description(std::exchange(other.description, nullptr)), features(std::move(other.features)) {}

PangoFont& PangoFont::operator=(PangoFont&& other) noexcept {
  if (this != &other) {
    if (description != nullptr) pango_font_description_free(description);
    description = std::exchange(other.description, nullptr);
    features = std::move(other.features);
  }
  return *this;
}

PangoFont::~PangoFont() {
  if (description != nullptr) pango_font_description_free(description);
}

double PangoFont::size() const {
  return description != nullptr
             ? static_cast<double>(pango_font_description_get_size(description)) / PANGO_SCALE
             : 13;
}

namespace {

// The family Pango draws the interface font in: a generic name such as "Sans" gives the installed
// family fontconfig chooses for it. None when no font loads.
std::optional<std::string> drawn_family(const char* setting) {
  // A label's context has the font options and language of every label, so the font loaded here
  // is the one the labels of the interface font use as well.
  GtkWidget* probe = g_object_ref_sink(gtk_label_new(nullptr));
  PangoFontDescription* description = pango_font_description_from_string(setting);
  ::PangoFont* font = pango_context_load_font(gtk_widget_get_pango_context(probe), description);
  pango_font_description_free(description);
  std::optional<std::string> family;
  if (font != nullptr) {
    PangoFontDescription* shown = pango_font_describe(font);
    if (const char* name = pango_font_description_get_family(shown);
        name != nullptr && name[0] != '\0') {
      family = name;
    }
    pango_font_description_free(shown);
    g_object_unref(font);
  }
  g_object_unref(probe);
  return family;
}

}  // namespace

std::string ui_family() {
  std::string family = "Sans";
  GtkSettings* settings = gtk_settings_get_default();
  if (settings == nullptr) return family;
  gchar* name = nullptr;
  g_object_get(settings, "gtk-font-name", &name, nullptr);
  if (name == nullptr) return family;
  PangoFontDescription* description = pango_font_description_from_string(name);
  if (const char* found = pango_font_description_get_family(description);
      found != nullptr && found[0] != '\0') {
    family = found;
  }
  pango_font_description_free(description);
  if (!is_main_thread()) {
    g_free(name);
    return family;
  }
  // Labels name the installed family rather than a generic one: Pango measures a font's line
  // metrics with a layout of the family the font describes itself with, and a label given the
  // generic name made it match and sort the fonts of each size and weight twice. The answer is
  // kept while the setting and the installed fonts stay as they are.
  struct Resolved {
    std::string setting;
    guint serial = 0;
    std::string family;
  };
  static std::optional<Resolved> resolved;
  const guint serial = pango_font_map_get_serial(font_map());
  if (!resolved || resolved->setting != name || resolved->serial != serial) {
    Resolved fresh{name, serial, family};
    if (auto drawn = drawn_family(name)) fresh.family = std::move(*drawn);
    resolved = std::move(fresh);
  }
  g_free(name);
  return resolved->family;
}

namespace {

// The desktop's text size last read on the main thread (other threads measure with it too).
std::atomic<double>& text_scale_now() {
  static std::atomic<double> scale{0};
  return scale;
}

double read_desktop_text_scale() {
  GtkSettings* settings = gtk_settings_get_default();
  if (settings == nullptr) return 1;
  int dpi = 0;
  g_object_get(settings, "gtk-xft-dpi", &dpi, nullptr);
  // gtk-xft-dpi counts 1,024ths of a dot per inch; -1 (or nothing) is the default.
  if (dpi <= 0) return 1;
  return std::clamp(static_cast<double>(dpi) / (96.0 * 1024.0), 0.25, 8.0);
}

// The labels made by `make_label` that are alive (main thread only).
std::unordered_set<GtkWidget*>& live_labels() {
  static std::unordered_set<GtkWidget*> labels;
  return labels;
}

void reresolve_labels();

void measure_again_after_next_frame() {
  GListModel* toplevels = gtk_window_get_toplevels();
  for (guint i = 0; i < g_list_model_get_n_items(toplevels); ++i) {
    auto* window = static_cast<GtkWidget*>(g_list_model_get_item(toplevels, i));
    GdkFrameClock* clock = gtk_widget_get_mapped(window) ? gtk_widget_get_frame_clock(window)
                                                         : nullptr;
    g_object_unref(window);
    if (clock == nullptr) continue;
    // One handler per clock and change: it disconnects itself when it runs.
    auto* handler = new gulong(0);
    *handler = g_signal_connect_data(
        clock, "after-paint", G_CALLBACK(+[](GdkFrameClock* painted, gpointer data) {
          g_signal_handler_disconnect(painted, *static_cast<gulong*>(data));
          post_job([] { vesk_core::note_text_size_changed(); });
        }),
        handler, [](gpointer data, GClosure*) { delete static_cast<gulong*>(data); },
        static_cast<GConnectFlags>(0));
    gtk_widget_queue_draw(window);
  }
}

void on_text_size_changed(GObject*, GParamSpec*, gpointer) {
  vesk_process::ffi_guard::contain([] {
    const double scale = read_desktop_text_scale();
    if (scale == text_scale_now().exchange(scale)) return;
    reresolve_labels();
    // The framework measures everything again and lays it out, once GTK is done with this
    // change: columns and rows take the text's new room.
    post_job([] { vesk_core::note_text_size_changed(); });
    // GTK restyles its controls (their fonts follow the desktop's text size) only in the next
    // frame's layout: what was measured before then measured the old fonts, so everything is
    // measured once more when each window painted that frame.
    measure_again_after_next_frame();
  });
}

}  // namespace

double desktop_text_scale() {
  if (!is_main_thread()) {
    const double scale = text_scale_now().load();
    return scale > 0 ? scale : 1;
  }
  return read_desktop_text_scale();
}

double GtkToolkit::text_scale() const {
  return desktop_text_scale();
}

void follow_desktop_text_size() {
  static bool following = false;
  if (following || !is_main_thread()) return;
  GtkSettings* settings = gtk_settings_get_default();
  if (settings == nullptr) return;
  following = true;
  text_scale_now().store(read_desktop_text_scale());
  g_signal_connect(settings, "notify::gtk-xft-dpi", G_CALLBACK(on_text_size_changed), nullptr);
}

PangoFont resolve_font(const FontSpec& request) {
  const vesk_spec::Font& font = request.font;
  std::string family;
  double base = 0;
  std::optional<FontWeight> weight;
  bool system = true;
  if (font.is_text_style()) {
    const TextStyle& style = kTextStyles[font.kind];
    base = style.size;
    weight = request.weight.value_or(style.weight);
    family = ui_family();
  } else if (font.kind == vesk_spec::Font::System) {
    base = font.size;
    weight = request.weight.value_or(FontWeight::Regular);
    family = ui_family();
  } else {
    base = font.size;
    system = false;
    if (family_installed(font.family)) {
      family = font.family;
      // A named family turns bold from semibold up; lighter requests keep the family's face.
      if (request.weight && request.weight->value >= FontWeight::Semibold)
        weight = FontWeight::Bold;
    } else {
      vesk_log::warn(kTarget,
                     "unknown font family {:?} \u2014 falling back to the system font (is the "
                     "file in the project's fonts/ directory?)",
                     font.family);
      family = ui_family();
      weight = request.weight.value_or(FontWeight::Regular);
    }
  }
  std::vector<std::string> features;
  if (system) {
    if (request.tabular_figures) features.emplace_back("tnum=1");
    if (request.monospace) family = "Monospace";
  }
  if (request.small_caps) features.emplace_back("smcp=1");
  if (request.old_style_figures) features.emplace_back("onum=1");

  double size = finite_size(base);
  if (request.scale != 1 && std::isfinite(request.scale))
    size = std::max(request.scale * size, 1.0);
  size *= desktop_text_scale();

  PangoFont out;
  out.description = pango_font_description_new();
  pango_font_description_set_family(out.description, family.c_str());
  if (weight) {
    pango_font_description_set_weight(out.description, static_cast<PangoWeight>(weight->css()));
  }
  if (request.italic) pango_font_description_set_style(out.description, PANGO_STYLE_ITALIC);
  pango_font_description_set_absolute_size(out.description, std::min(size, 100000.0) * PANGO_SCALE);
  for (std::size_t i = 0; i < features.size(); ++i) {
    if (i > 0) out.features += ',';
    out.features += features[i];
  }
  return out;
}

namespace {

// Line heights by font, per thread as the measuring context is. Every label of a list row asks
// for its font's line height; laying out a line for each one cost as much as the label itself.
// Forgotten when the context's fonts change (its serial moves on) or when it holds many fonts.
class LineHeights {
 public:
  LineHeights() = default;
  LineHeights(const LineHeights&) = delete;
  LineHeights& operator=(const LineHeights&) = delete;
  ~LineHeights() { clear(); }

  std::optional<double> find(const PangoFontDescription* description, guint serial) {
    if (serial != serial_) {
      clear();
      serial_ = serial;
    }
    for (const auto& [font, height] : heights_) {
      if (pango_font_description_equal(font, description)) return height;
    }
    return std::nullopt;
  }

  void keep(const PangoFontDescription* description, double height) {
    if (heights_.size() >= kMostFonts) clear();
    heights_.emplace_back(pango_font_description_copy(description), height);
  }

 private:
  static constexpr std::size_t kMostFonts = 64;

  void clear() {
    for (auto& [font, height] : heights_) pango_font_description_free(font);
    heights_.clear();
  }

  guint serial_ = 0;
  std::vector<std::pair<PangoFontDescription*, double>> heights_;
};

}  // namespace

namespace {

// The context line heights are measured in (one per thread). It renders as the widgets do, so it
// asks fontconfig for the very fonts the labels hold instead of loading a second set of each, but
// keeps metrics hinting on, as a context of Pango's defaults does: its lines are whole pixels
// high, and no other font option changes a line's height.
PangoContext* line_height_context(GtkWidget* widget) {
  thread_local PangoContext* context = nullptr;
  if (context != nullptr) return context;
  context = pango_font_map_create_context(font_map());
  if (widget == nullptr) return context;
  const cairo_font_options_t* shown =
      pango_cairo_context_get_font_options(gtk_widget_get_pango_context(widget));
  if (shown != nullptr) {
    cairo_font_options_t* options = cairo_font_options_copy(shown);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_ON);
    pango_cairo_context_set_font_options(context, options);
    cairo_font_options_destroy(options);
  }
  return context;
}

}  // namespace

namespace {

// The line height of the font the measuring context would choose for "X", read from the font
// `widget` already renders with: none when the widget's context may choose another font.
//
// With metrics hinting on, a line of one font is as high as the font's hinted ascent and descent,
// which cairo takes from FreeType's size metrics, and Pango rounds up to whole pixels. FreeType
// computes those for a size whatever the hinting, so the font the widget holds (metrics hinting
// off) gives them too, and the measuring needs no fonts of its own: loading a second set of each
// font (its fontconfig substitution, sorting and metrics) cost more than the labels' layout.
std::optional<double> hinted_line_height(GtkWidget* widget, PangoContext* measuring,
                                         const PangoFontDescription* description) {
  if (widget == nullptr) return std::nullopt;
  PangoContext* shown = gtk_widget_get_pango_context(widget);
  if (shown == nullptr) return std::nullopt;
  PangoFontMap* map = pango_context_get_font_map(shown);
  // A context without a resolution of its own takes its font map's.
  const auto resolution = [&](PangoContext* context) {
    const double own = pango_cairo_context_get_resolution(context);
    return own > 0 || !PANGO_IS_CAIRO_FONT_MAP(map)
               ? own
               : pango_cairo_font_map_get_resolution(PANGO_CAIRO_FONT_MAP(map));
  };
  if (map != pango_context_get_font_map(measuring) || pango_context_get_matrix(shown) != nullptr ||
      pango_context_get_matrix(measuring) != nullptr ||
      pango_context_get_gravity(shown) != pango_context_get_gravity(measuring) ||
      resolution(shown) != resolution(measuring)) {
    return std::nullopt;
  }
  // The description as a layout of the measuring context completes it.
  PangoFontDescription* full =
      pango_font_description_copy(pango_context_get_font_description(measuring));
  if (description != nullptr) pango_font_description_merge(full, description, TRUE);
  PangoFontset* fontset =
      pango_context_load_fontset(shown, full, pango_context_get_language(measuring));
  pango_font_description_free(full);
  if (fontset == nullptr) return std::nullopt;
  ::PangoFont* font = pango_fontset_get_font(fontset, 'X');
  g_object_unref(fontset);
  if (font == nullptr) return std::nullopt;
  std::optional<double> height;
  cairo_scaled_font_t* scaled = PANGO_IS_CAIRO_FONT(font)
                                    ? pango_cairo_font_get_scaled_font(PANGO_CAIRO_FONT(font))
                                    : nullptr;
  if (scaled != nullptr && cairo_scaled_font_get_type(scaled) == CAIRO_FONT_TYPE_FT) {
    // Locking sets the face to the font's size.
    FT_Face face = cairo_ft_scaled_font_lock_face(scaled);
    if (face != nullptr && face->size != nullptr && FT_IS_SCALABLE(face)) {
      const FT_Size_Metrics& metrics = face->size->metrics;
      const double pixels = static_cast<double>(metrics.ascender - metrics.descender) / 64.0;
      height = static_cast<double>(PANGO_UNITS_CEIL(pango_units_from_double(pixels))) / PANGO_SCALE;
    }
    if (face != nullptr) cairo_ft_scaled_font_unlock_face(scaled);
  }
  g_object_unref(font);
  return height;
}

}  // namespace

double natural_line_height(GtkWidget* widget, const PangoFontDescription* description) {
  thread_local LineHeights known;
  PangoContext* context = line_height_context(widget);
  const guint serial = pango_context_get_serial(context);
  if (description != nullptr) {
    if (const auto height = known.find(description, serial)) return *height;
  }
  if (const auto height = hinted_line_height(widget, context, description)) {
    if (description != nullptr) known.keep(description, *height);
    return *height;
  }
  PangoLayout* layout = pango_layout_new(context);
  pango_layout_set_font_description(layout, description);
  pango_layout_set_text(layout, "X", 1);
  PangoRectangle logical{};
  pango_layout_get_extents(layout, nullptr, &logical);
  g_object_unref(layout);
  const double height = static_cast<double>(logical.height) / PANGO_SCALE;
  if (description != nullptr) known.keep(description, height);
  return height;
}

namespace {

// ---- Label state ----

// A stretch of the text under one underline or strikethrough: the last run over a byte that has
// such a line decides its style and colour there. Pango draws the single lines; the double,
// dotted and dash-dot-dot ones are drawn over the text by the label itself.
struct LineSpan {
  guint start = 0;
  guint end = 0;
  bool strike = false;
  vesk_spec::DecorationStyle style = vesk_spec::DecorationStyle::Single;
  std::optional<vesk_spec::ink::Ink> own;   // the line's colour
  std::optional<vesk_spec::ink::Ink> text;  // the run's text colour there

  bool same_line(const LineSpan& other) const {
    return strike == other.strike && style == other.style && own == other.own && text == other.text;
  }
};

struct LabelState {
  GtkWidget* widget = nullptr;  // the label it belongs to
  NodeId node;
  std::string text;  // kept while runs refer to it
  std::vector<TextRun> runs;
  FontSpec font;
  PangoFont resolved;
  std::optional<vesk_spec::ink::Ink> ink;
  bool secondary = false;
  props::LabelParagraph paragraph;
  bool wraps = false;
  props::TextAlignment alignment = props::TextAlignment::Leading;
  bool reports_selection = false;
  bool selectable = false;
  bool has_links = false;
  bool shows_markup = false;
  bool selection_reported = false;
  std::uint64_t selection_start = 0;
  std::uint64_t selection_end = 0;
  bool quiet = false;          // the back end is changing the label
  bool check_pending = false;  // a selection check is posted
  std::vector<LineSpan> drawn_lines;  // the lines Pango does not draw
};

GQuark label_quark() {
  static const GQuark quark = g_quark_from_static_string("vesk-label-state");
  return quark;
}

LabelState* state_of(GtkWidget* widget) {
  return widget != nullptr
             ? static_cast<LabelState*>(g_object_get_qdata(G_OBJECT(widget), label_quark()))
             : nullptr;
}

struct Quiet {
  LabelState& state;
  bool previous;
  explicit Quiet(LabelState& s) : state(s), previous(s.quiet) { s.quiet = true; }
  ~Quiet() { state.quiet = previous; }
};

bool run_fits(std::string_view text, const TextRun& run) {
  return run.start <= run.end && run.end <= text.size() &&
         vesk_spec::is_char_boundary(text, run.start) && vesk_spec::is_char_boundary(text, run.end);
}

bool ink_follows_theme(const std::optional<vesk_spec::ink::Ink>& ink) {
  return ink.has_value() && !ink->is_fixed();
}

bool follows_theme(const LabelState& state) {
  if (ink_follows_theme(state.ink)) return true;
  return std::any_of(state.runs.begin(), state.runs.end(), [](const TextRun& run) {
    return ink_follows_theme(run.color) || ink_follows_theme(run.background) ||
           (run.underline && ink_follows_theme(run.underline->color)) ||
           (run.strikethrough && ink_follows_theme(run.strikethrough->color));
  });
}

guint16 channel(double value) {
  return static_cast<guint16>(std::lround(std::clamp(value, 0.0, 1.0) * 65535));
}

using AttrSink = void (*)(PangoAttrList*, PangoAttribute*);

void put(PangoAttrList* list, PangoAttribute* attribute, guint start, guint end, bool replace) {
  attribute->start_index = start;
  attribute->end_index = end;
  if (replace) {
    pango_attr_list_change(list, attribute);
  } else {
    pango_attr_list_insert(list, attribute);
  }
}

void put_colour(PangoAttrList* list, const vesk_spec::ink::Ink& ink, bool background, guint start,
                guint end, bool replace) {
  const GdkRGBA rgba = to_rgba(ink_colour(ink));
  if (background) {
    put(list, pango_attr_background_new(channel(rgba.red), channel(rgba.green), channel(rgba.blue)),
        start, end, replace);
    put(list, pango_attr_background_alpha_new(std::max<guint16>(channel(rgba.alpha), 1)), start,
        end, replace);
  } else {
    put(list, pango_attr_foreground_new(channel(rgba.red), channel(rgba.green), channel(rgba.blue)),
        start, end, replace);
    put(list, pango_attr_foreground_alpha_new(std::max<guint16>(channel(rgba.alpha), 1)), start,
        end, replace);
  }
}

// ---- Underlines and strikethroughs ----

std::vector<LineSpan> line_spans(std::string_view text, const std::vector<TextRun>& runs) {
  std::vector<std::size_t> cuts;
  for (const TextRun& run : runs) {
    if (!run_fits(text, run) || run.start == run.end) continue;
    // A line without a colour of its own takes the text's, which may change within it.
    if (!run.underline && !run.strikethrough && !run.color) continue;
    cuts.push_back(run.start);
    cuts.push_back(run.end);
  }
  std::sort(cuts.begin(), cuts.end());
  cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
  std::vector<LineSpan> spans;
  for (const bool strike : {false, true}) {
    for (std::size_t i = 0; i + 1 < cuts.size(); ++i) {
      const std::size_t a = cuts[i], b = cuts[i + 1];
      const vesk_spec::TextDecoration* line = nullptr;
      const vesk_spec::ink::Ink* colour = nullptr;
      for (const TextRun& run : runs) {
        if (!run_fits(text, run) || run.start > a || run.end < b) continue;
        const auto& decoration = strike ? run.strikethrough : run.underline;
        if (decoration) line = &*decoration;
        if (run.color) colour = &*run.color;
      }
      if (line == nullptr) continue;
      LineSpan span{static_cast<guint>(a),
                    static_cast<guint>(b),
                    strike,
                    line->style,
                    line->color,
                    colour != nullptr ? std::optional(*colour) : std::nullopt};
      if (!spans.empty() && spans.back().end == span.start && spans.back().same_line(span)) {
        spans.back().end = span.end;
      } else {
        spans.push_back(std::move(span));
      }
    }
  }
  return spans;
}

// Whether Pango draws the line itself.
bool pango_draws(const LineSpan& span) {
  return span.style == vesk_spec::DecorationStyle::Single;
}

// The attributes of the whole text, then of each run that fits the text (later runs replace
// earlier ones where they overlap).
void apply_attributes(GtkWidget* widget, LabelState& state) {
  PangoAttrList* list = pango_attr_list_new();
  constexpr guint kEnd = PANGO_ATTR_INDEX_TO_TEXT_END;
  put(list, pango_attr_font_desc_new(state.resolved.description), 0, kEnd, false);
  if (!state.resolved.features.empty()) {
    put(list, pango_attr_font_features_new(state.resolved.features.c_str()), 0, kEnd, false);
  }
  if (state.ink) put_colour(list, *state.ink, false, 0, kEnd, false);
  const double point_size = state.resolved.size();
  if (state.paragraph.tracking != 0 && std::isfinite(state.paragraph.tracking)) {
    put(list,
        pango_attr_letter_spacing_new(
            static_cast<int>(std::lround(state.paragraph.tracking * point_size * PANGO_SCALE))),
        0, kEnd, false);
  }
  if (const auto height = state.paragraph.fixed_line_height()) {
    put(list,
        pango_attr_line_height_new_absolute(
            static_cast<int>(std::lround(std::min(*height * point_size, 100000.0) * PANGO_SCALE))),
        0, kEnd, false);
  }
  for (const TextRun& run : state.runs) {
    if (!run_fits(state.text, run)) continue;
    const auto start = static_cast<guint>(run.start);
    const auto end = static_cast<guint>(run.end);
    if (start == end) continue;
    const PangoFont font = resolve_font(run.font);
    put(list, pango_attr_font_desc_new(font.description), start, end, true);
    if (!font.features.empty() || !state.resolved.features.empty()) {
      put(list, pango_attr_font_features_new(font.features.c_str()), start, end, true);
    }
    if (run.color) put_colour(list, *run.color, false, start, end, true);
    if (run.background) put_colour(list, *run.background, true, start, end, true);
  }
  state.drawn_lines.clear();
  for (LineSpan& span : line_spans(state.text, state.runs)) {
    if (!pango_draws(span)) {
      state.drawn_lines.push_back(std::move(span));
      continue;
    }
    if (span.strike) {
      put(list, pango_attr_strikethrough_new(TRUE), span.start, span.end, false);
    } else {
      put(list, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE), span.start, span.end, false);
    }
    if (span.own) {
      const GdkRGBA rgba = to_rgba(ink_colour(*span.own));
      PangoAttribute* colour =
          span.strike ? pango_attr_strikethrough_color_new(channel(rgba.red), channel(rgba.green),
                                                           channel(rgba.blue))
                      : pango_attr_underline_color_new(channel(rgba.red), channel(rgba.green),
                                                       channel(rgba.blue));
      put(list, colour, span.start, span.end, false);
    }
  }
  gtk_label_set_attributes(GTK_LABEL(widget), list);
  pango_attr_list_unref(list);
  // The lines the label draws take their colours when it draws.
  gtk_widget_queue_draw(widget);
}

void reapply_label(GtkWidget* widget) {
  if (LabelState* state = state_of(widget)) {
    const Quiet quiet(*state);
    apply_attributes(widget, *state);
  }
}

// Every label takes its fonts at the desktop's text size again.
void reresolve_labels() {
  const std::vector<GtkWidget*> labels(live_labels().begin(), live_labels().end());
  for (GtkWidget* widget : labels) {
    if (LabelState* state = state_of(widget)) {
      const Quiet quiet(*state);
      state->resolved = resolve_font(state->font);
      apply_attributes(widget, *state);
    }
  }
}

void update_dimming(GtkWidget* widget, const LabelState& state) {
  // The theme's secondary text colour, which follows the variant by itself.
  if (state.secondary && !state.ink) {
    gtk_widget_add_css_class(widget, "dim-label");
  } else {
    gtk_widget_remove_css_class(widget, "dim-label");
  }
}

// The links of the text as markup: the link of each byte (later runs win), then one `<a>` per
// stretch of bytes sharing a link.
std::string link_markup(const LabelState& state) {
  const std::string& text = state.text;
  std::vector<const std::string*> link_at(text.size(), nullptr);
  for (const TextRun& run : state.runs) {
    if (!run.link || !run_fits(text, run)) continue;
    std::fill(link_at.begin() + static_cast<std::ptrdiff_t>(run.start),
              link_at.begin() + static_cast<std::ptrdiff_t>(run.end), &*run.link);
  }
  auto escaped = [](std::string_view part) {
    gchar* out = g_markup_escape_text(part.data(), static_cast<gssize>(part.size()));
    std::string copy = out;
    g_free(out);
    return copy;
  };
  std::string markup;
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t j = i + 1;
    while (j < text.size() && link_at[j] == link_at[i]) ++j;
    const std::string_view part(text.data() + i, j - i);
    if (link_at[i] != nullptr) {
      markup += "<a href=\"" + escaped(*link_at[i]) + "\">" + escaped(part) + "</a>";
    } else {
      markup += escaped(part);
    }
    i = j;
  }
  return markup;
}

void apply_selectable(GtkWidget* widget, const LabelState& state) {
  const gboolean selectable = state.has_links || state.selectable;
  if (gtk_label_get_selectable(GTK_LABEL(widget)) != selectable) {
    gtk_label_set_selectable(GTK_LABEL(widget), selectable);
  }
}

// Shows the state's text, with links as markup when a run carries one, and its attributes.
void show_content(GtkWidget* widget, LabelState& state) {
  state.has_links = std::any_of(state.runs.begin(), state.runs.end(), [&](const TextRun& run) {
    return run.link.has_value() && run.start < run.end && run_fits(state.text, run);
  });
  if (state.has_links) {
    gtk_label_set_markup(GTK_LABEL(widget), link_markup(state).c_str());
  } else {
    gtk_label_set_text(GTK_LABEL(widget), state.text.c_str());
  }
  state.shows_markup = state.has_links;
  apply_attributes(widget, state);
  apply_selectable(widget, state);
  if (follows_theme(state)) follow_appearance(widget, reapply_label);
}

void apply_paragraph(GtkWidget* widget, const LabelState& state) {
  GtkLabel* label = GTK_LABEL(widget);
  const props::LabelLines lines = state.paragraph.lines(state.wraps);
  if (lines.single_line) {
    gtk_label_set_wrap(label, FALSE);
    gtk_label_set_single_line_mode(label, TRUE);
    gtk_label_set_lines(label, -1);
    switch (state.paragraph.truncation) {
      case props::Truncation::Start:
        gtk_label_set_ellipsize(label, PANGO_ELLIPSIZE_START);
        break;
      case props::Truncation::Middle:
        gtk_label_set_ellipsize(label, PANGO_ELLIPSIZE_MIDDLE);
        break;
      case props::Truncation::End:
        gtk_label_set_ellipsize(label, PANGO_ELLIPSIZE_END);
        break;
    }
  } else {
    gtk_label_set_single_line_mode(label, FALSE);
    gtk_label_set_wrap(label, TRUE);
    gtk_label_set_wrap_mode(label, PANGO_WRAP_WORD_CHAR);
    // A limited label cuts its last line; GtkLabel counts lines only while it ellipsizes.
    const bool limited = lines.max_lines != 0;
    gtk_label_set_lines(
        label, limited ? static_cast<int>(std::min<std::uint32_t>(lines.max_lines, 100000)) : -1);
    gtk_label_set_ellipsize(label, limited ? PANGO_ELLIPSIZE_END : PANGO_ELLIPSIZE_NONE);
  }
  // GtkLabel mirrors left and right itself in a right-to-left widget.
  switch (state.alignment) {
    case props::TextAlignment::Leading:
      gtk_label_set_xalign(label, 0);
      gtk_label_set_justify(label, GTK_JUSTIFY_LEFT);
      break;
    case props::TextAlignment::Center:
      gtk_label_set_xalign(label, 0.5);
      gtk_label_set_justify(label, GTK_JUSTIFY_CENTER);
      break;
    case props::TextAlignment::Trailing:
      gtk_label_set_xalign(label, 1);
      gtk_label_set_justify(label, GTK_JUSTIFY_RIGHT);
      break;
    case props::TextAlignment::Justified:
      gtk_label_set_xalign(label, 0);
      gtk_label_set_justify(label, GTK_JUSTIFY_FILL);
      break;
  }
}

// ---- Selection and links ----

std::uint64_t byte_of(const char* text, int offset) {
  return static_cast<std::uint64_t>(g_utf8_offset_to_pointer(text, offset) - text);
}

void report_selection(GtkWidget* widget) {
  LabelState* state = state_of(widget);
  if (state == nullptr || !state->reports_selection || state->quiet) return;
  int first = 0, last = 0;
  gtk_label_get_selection_bounds(GTK_LABEL(widget), &first, &last);
  const char* text = gtk_label_get_text(GTK_LABEL(widget));
  const int count = static_cast<int>(g_utf8_strlen(text, -1));
  first = std::clamp(first, 0, count);
  last = std::clamp(last, 0, count);
  const std::uint64_t start = byte_of(text, std::min(first, last));
  const std::uint64_t end = byte_of(text, std::max(first, last));
  if (start < end) {
    if (state->selection_reported && state->selection_start == start &&
        state->selection_end == end) {
      return;
    }
    state->selection_reported = true;
    state->selection_start = start;
    state->selection_end = end;
    emit(state->node, vesk_spec::Event(vesk_spec::Event::TextSelectionChanged{start, end}));
  } else {
    if (!state->selection_reported) return;
    state->selection_reported = false;
    state->selection_start = start;
    state->selection_end = end;
    emit(state->node, vesk_spec::Event(vesk_spec::Event::TextSelectionChanged{start, start}));
  }
}

// Forgets a reported selection; the framework hears of it as an empty selection at its end.
void clear_selection(GtkWidget* widget, LabelState& state) {
  const bool was_reported = std::exchange(state.selection_reported, false);
  if (!was_reported || !state.reports_selection) return;
  const std::uint64_t length = std::strlen(gtk_label_get_text(GTK_LABEL(widget)));
  const std::uint64_t end = std::min(state.selection_end, length);
  emit(state.node, vesk_spec::Event(vesk_spec::Event::TextSelectionChanged{end, end}));
}

// GtkLabel announces no selection change: the selection is read again after every pointer or
// key event that reached the label, once GTK handled it. The posted check holds the label weakly.
void schedule_selection_check(GtkWidget* widget, LabelState& state) {
  if (state.check_pending) return;
  state.check_pending = true;
  auto* ref = new GWeakRef;
  g_weak_ref_init(ref, widget);
  g_idle_add_full(
      G_PRIORITY_HIGH_IDLE,
      [](gpointer data) -> gboolean {
        auto* weak = static_cast<GWeakRef*>(data);
        if (auto* label = static_cast<GtkWidget*>(g_weak_ref_get(weak))) {
          vesk_process::ffi_guard::contain([&] {
            if (LabelState* found = state_of(label)) found->check_pending = false;
            report_selection(label);
          });
          g_object_unref(label);
        }
        return G_SOURCE_REMOVE;
      },
      ref,
      [](gpointer data) {
        auto* weak = static_cast<GWeakRef*>(data);
        g_weak_ref_clear(weak);
        delete weak;
      });
}

gboolean on_label_event(GtkEventControllerLegacy* controller, GdkEvent* event, gpointer) {
  vesk_process::ffi_guard::contain([&] {
    switch (gdk_event_get_event_type(event)) {
      case GDK_BUTTON_PRESS:
      case GDK_BUTTON_RELEASE:
      case GDK_MOTION_NOTIFY:
      case GDK_KEY_PRESS:
      case GDK_KEY_RELEASE: {
        GtkWidget* widget = gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(controller));
        if (LabelState* state = state_of(widget)) schedule_selection_check(widget, *state);
        break;
      }
      default:
        break;
    }
  });
  return FALSE;
}

gboolean on_activate_link(GtkLabel* label, const char* uri, gpointer) {
  vesk_process::ffi_guard::contain([&] {
    if (LabelState* state = state_of(GTK_WIDGET(label)); state != nullptr && uri != nullptr) {
      emit(state->node, vesk_spec::Event(vesk_spec::Event::LinkActivated{uri}));
    }
  });
  // The framework decides what a link does.
  return TRUE;
}

void on_focus_leave(GtkEventControllerFocus* controller, gpointer) {
  vesk_process::ffi_guard::contain([&] {
    GtkWidget* widget = gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(controller));
    if (LabelState* state = state_of(widget)) clear_selection(widget, *state);
  });
}

// ---- Drawing the lines Pango does not draw ----

// The on and off lengths of a line's pattern, in multiples of its thickness, from the label's
// left edge (so the pattern goes on across runs and lines); empty for a solid line.
std::span<const double> line_pattern(vesk_spec::DecorationStyle style) {
  static constexpr double kDots[] = {1, 1};
  static constexpr double kDashDotDot[] = {3, 1, 1, 1, 1, 1};
  switch (style) {
    case vesk_spec::DecorationStyle::Dotted:
      return kDots;
    case vesk_spec::DecorationStyle::Wavy:  // the dash-dot-dot pattern
      return kDashDotDot;
    case vesk_spec::DecorationStyle::Single:
    case vesk_spec::DecorationStyle::Double:
      break;
  }
  return {};
}

// One line from x0 to x1 (label pixels) whose top is at `top`, `thickness` high, in its pattern.
void append_line(GtkSnapshot* snapshot, const GdkRGBA& colour, double x0, double x1, double top,
                 double thickness, std::span<const double> pattern) {
  if (x1 <= x0) return;
  if (pattern.empty()) {
    const graphene_rect_t rect =
        GRAPHENE_RECT_INIT(static_cast<float>(x0), static_cast<float>(top),
                           static_cast<float>(x1 - x0), static_cast<float>(thickness));
    gtk_snapshot_append_color(snapshot, &colour, &rect);
    return;
  }
  double period = 0;
  for (const double length : pattern) period += length * thickness;
  double at = std::floor(x0 / period) * period;
  while (at < x1) {
    for (std::size_t i = 0; i < pattern.size() && at < x1; ++i) {
      const double length = pattern[i] * thickness;
      if (i % 2 == 0) {
        const double from = std::max(at, x0), to = std::min(at + length, x1);
        if (to > from) {
          const graphene_rect_t rect =
              GRAPHENE_RECT_INIT(static_cast<float>(from), static_cast<float>(top),
                                 static_cast<float>(to - from), static_cast<float>(thickness));
          gtk_snapshot_append_color(snapshot, &colour, &rect);
        }
      }
      at += length;
    }
  }
}

// The x extent (Pango units from the layout's left edge) of the bytes [start, end) of the run,
// which lie inside it: whole runs by their extents, parts by their glyphs, so either direction.
std::pair<int, int> part_extent(const PangoLayoutRun* run, const char* text,
                                const PangoRectangle& logical, int start, int end) {
  PangoItem* item = run->item;
  if (start <= item->offset && end >= item->offset + item->length) {
    return {logical.x, logical.x + logical.width};
  }
  char* item_text = const_cast<char*>(text) + item->offset;
  const int last = static_cast<int>(g_utf8_prev_char(text + end) - text);
  int a = 0, b = 0;
  pango_glyph_string_index_to_x(run->glyphs, item_text, item->length, &item->analysis,
                                start - item->offset, FALSE, &a);
  pango_glyph_string_index_to_x(run->glyphs, item_text, item->length, &item->analysis,
                                last - item->offset, TRUE, &b);
  return {logical.x + std::min(a, b), logical.x + std::max(a, b)};
}

GdkRGBA line_colour(GtkWidget* widget, const LabelState& state, const LineSpan& span) {
  if (span.own) return to_rgba(ink_colour(*span.own));
  if (span.text) return to_rgba(ink_colour(*span.text));
  if (state.ink) return to_rgba(ink_colour(*state.ink));
  GdkRGBA colour{0, 0, 0, 1};
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  gtk_style_context_get_color(gtk_widget_get_style_context(widget), &colour);
  G_GNUC_END_IGNORE_DEPRECATIONS
  return colour;
}

// Draws the double, dotted and dash-dot-dot lines over the laid-out text, run by run of every
// line: at the position and in the thickness the run's font gives its single line.
void draw_own_lines(GtkWidget* widget, GtkSnapshot* snapshot, const LabelState& state) {
  if (state.drawn_lines.empty()) return;
  PangoLayout* layout = gtk_label_get_layout(GTK_LABEL(widget));
  if (layout == nullptr) return;
  const char* text = pango_layout_get_text(layout);
  const auto length = static_cast<guint>(std::strlen(text));
  int offset_x = 0, offset_y = 0;
  gtk_label_get_layout_offsets(GTK_LABEL(widget), &offset_x, &offset_y);
  std::vector<GdkRGBA> colours;
  colours.reserve(state.drawn_lines.size());
  for (const LineSpan& span : state.drawn_lines)
    colours.push_back(line_colour(widget, state, span));
  constexpr double kUnit = PANGO_SCALE;
  PangoLayoutIter* iter = pango_layout_get_iter(layout);
  do {
    const PangoLayoutRun* run = pango_layout_iter_get_run_readonly(iter);
    if (run == nullptr) continue;  // the end of a line
    const PangoItem* item = run->item;
    PangoRectangle logical;
    pango_layout_iter_get_run_extents(iter, nullptr, &logical);
    const int baseline = pango_layout_iter_get_baseline(iter);
    PangoFontMetrics* metrics = nullptr;
    for (std::size_t i = 0; i < state.drawn_lines.size(); ++i) {
      const LineSpan& span = state.drawn_lines[i];
      const int start = std::max<int>(static_cast<int>(std::min(span.start, length)), item->offset);
      const int end =
          std::min<int>(static_cast<int>(std::min(span.end, length)), item->offset + item->length);
      if (start >= end) continue;
      if (metrics == nullptr) {
        metrics = pango_font_get_metrics(item->analysis.font, item->analysis.language);
      }
      const auto [x0, x1] = part_extent(run, text, logical, start, end);
      const int position = span.strike ? pango_font_metrics_get_strikethrough_position(metrics)
                                       : pango_font_metrics_get_underline_position(metrics);
      const int thick = span.strike ? pango_font_metrics_get_strikethrough_thickness(metrics)
                                    : pango_font_metrics_get_underline_thickness(metrics);
      // Whole pixels, so that dots and gaps stay sharp.
      const double thickness = std::max(1.0, std::round(thick / kUnit));
      const double top = offset_y + std::round((baseline - position) / kUnit);
      const double left = offset_x + std::round(x0 / kUnit);
      const double right = offset_x + std::round(x1 / kUnit);
      if (span.style == vesk_spec::DecorationStyle::Double) {
        // Two lines with a line's gap between: below the single one's top for an underline,
        // around the single one for a strikethrough.
        const double first = span.strike ? top - thickness : top;
        append_line(snapshot, colours[i], left, right, first, thickness, {});
        append_line(snapshot, colours[i], left, right, first + 2 * thickness, thickness, {});
      } else {
        append_line(snapshot, colours[i], left, right, top, thickness, line_pattern(span.style));
      }
    }
    if (metrics != nullptr) pango_font_metrics_unref(metrics);
  } while (pango_layout_iter_next_run(iter));
  pango_layout_iter_free(iter);
}

// The attributes of a placeholder (a label without state) with one attribute over its text.
void change_plain(GtkWidget* widget, PangoAttribute* attribute) {
  PangoAttrList* current = gtk_label_get_attributes(GTK_LABEL(widget));
  PangoAttrList* list = current != nullptr ? pango_attr_list_copy(current) : pango_attr_list_new();
  put(list, attribute, 0, PANGO_ATTR_INDEX_TO_TEXT_END, true);
  gtk_label_set_attributes(GTK_LABEL(widget), list);
  pango_attr_list_unref(list);
}

}  // namespace

namespace {

// Labels are a GtkLabel of our own class, whose snapshot adds the lines Pango does not draw.
// GtkLabel's class structure is private: the class takes its parent's sizes.
void (*label_parent_snapshot)(GtkWidget*, GtkSnapshot*) = nullptr;

void snapshot_vesk_label(GtkWidget* widget, GtkSnapshot* snapshot) {
  label_parent_snapshot(widget, snapshot);
  vesk_process::ffi_guard::contain([&] {
    if (const LabelState* state = state_of(widget)) draw_own_lines(widget, snapshot, *state);
  });
}

GType vesk_label_type() {
  static const GType type = [] {
    GTypeQuery parent;
    g_type_query(GTK_TYPE_LABEL, &parent);
    return g_type_register_static_simple(
        GTK_TYPE_LABEL, "VeskLabel", parent.class_size,
        [](gpointer klass, gpointer) {
          auto* widget_class = GTK_WIDGET_CLASS(klass);
          label_parent_snapshot = GTK_WIDGET_CLASS(g_type_class_peek_parent(klass))->snapshot;
          widget_class->snapshot = snapshot_vesk_label;
        },
        parent.instance_size, nullptr, static_cast<GTypeFlags>(0));
  }();
  return type;
}

}  // namespace

GtkWidget* make_label(const props::LabelProps& p, NodeId node) {
  follow_desktop_text_size();
  GtkWidget* widget = GTK_WIDGET(g_object_new(vesk_label_type(), nullptr));
  auto* state = new LabelState;
  state->widget = widget;
  state->node = node;
  state->text = p.text;
  state->runs = p.runs;
  state->font = p.font;
  state->resolved = resolve_font(p.font);
  state->ink = p.color;
  state->secondary = p.secondary;
  state->paragraph = p.paragraph();
  state->wraps = p.wraps;
  state->alignment = p.alignment;
  state->reports_selection = p.reports_selection;
  g_object_set_qdata_full(G_OBJECT(widget), label_quark(), state, [](gpointer data) {
    auto* gone = static_cast<LabelState*>(data);
    live_labels().erase(gone->widget);
    delete gone;
  });
  live_labels().insert(widget);
  {
    const Quiet quiet(*state);
    show_content(widget, *state);
    apply_paragraph(widget, *state);
    update_dimming(widget, *state);
  }
  g_signal_connect(widget, "activate-link", G_CALLBACK(on_activate_link), nullptr);
  if (p.reports_selection) {
    GtkEventController* events = gtk_event_controller_legacy_new();
    gtk_event_controller_set_propagation_phase(events, GTK_PHASE_CAPTURE);
    g_signal_connect(events, "event", G_CALLBACK(on_label_event), nullptr);
    gtk_widget_add_controller(widget, events);
  }
  GtkEventController* focus = gtk_event_controller_focus_new();
  g_signal_connect(focus, "leave", G_CALLBACK(on_focus_leave), nullptr);
  gtk_widget_add_controller(widget, focus);
  return widget;
}

void label_selection_changed(GtkWidget* widget) {
  vesk_process::ffi_guard::contain([&] { report_selection(widget); });
}

bool is_vesk_label(GtkWidget* widget) {
  return state_of(widget) != nullptr;
}

void update_label(GtkWidget* widget, const props::LabelPatch& patch) {
  LabelState* state = state_of(widget);
  if (state == nullptr) {
    // A placeholder takes text, colour and font.
    if (const auto* text = std::get_if<props::LabelPatch::Text>(&patch)) {
      gtk_label_set_text(GTK_LABEL(widget), text->text.c_str());
    } else if (const auto* styled = std::get_if<props::LabelPatch::Styled>(&patch)) {
      gtk_label_set_text(GTK_LABEL(widget), styled->text.c_str());
    } else if (const auto* colour = std::get_if<props::LabelPatch::Color>(&patch)) {
      if (colour->color) {
        const GdkRGBA rgba = to_rgba(ink_colour(*colour->color));
        change_plain(widget, pango_attr_foreground_new(channel(rgba.red), channel(rgba.green),
                                                       channel(rgba.blue)));
      }
    } else if (const auto* font = std::get_if<props::LabelPatch::Font>(&patch)) {
      const PangoFont resolved = resolve_font(font->font);
      change_plain(widget, pango_attr_font_desc_new(resolved.description));
    }
    return;
  }
  const Quiet quiet(*state);
  if (const auto* text = std::get_if<props::LabelPatch::Text>(&patch)) {
    if (!state->runs.empty() || state->shows_markup) {
      state->text = text->text;
      state->runs.clear();
      show_content(widget, *state);
    } else {
      // The attributes span the whole text whatever it is: only the text changes (the state
      // keeps no copy: without runs nothing reads it).
      state->text.clear();
      gtk_label_set_text(GTK_LABEL(widget), text->text.c_str());
    }
    clear_selection(widget, *state);
  } else if (const auto* colour = std::get_if<props::LabelPatch::Color>(&patch)) {
    state->ink = colour->color;
    apply_attributes(widget, *state);
    update_dimming(widget, *state);
    if (follows_theme(*state)) follow_appearance(widget, reapply_label);
  } else if (const auto* font = std::get_if<props::LabelPatch::Font>(&patch)) {
    state->font = font->font;
    state->resolved = resolve_font(font->font);
    apply_attributes(widget, *state);
  } else if (const auto* styled = std::get_if<props::LabelPatch::Styled>(&patch)) {
    state->text = styled->text;
    state->runs = styled->runs;
    show_content(widget, *state);
    clear_selection(widget, *state);
  } else if (const auto* paragraph = std::get_if<props::LabelPatch::Paragraph>(&patch)) {
    state->paragraph = paragraph->paragraph;
    apply_paragraph(widget, *state);
    apply_attributes(widget, *state);
  }
}

void set_label_selectable(GtkWidget* widget, bool selectable) {
  if (LabelState* state = state_of(widget)) {
    state->selectable = selectable;
    apply_selectable(widget, *state);
  } else if (GTK_IS_LABEL(widget)) {
    gtk_label_set_selectable(GTK_LABEL(widget), selectable);
  }
}

std::optional<double> single_line_height(GtkWidget* widget) {
  const LabelState* state = state_of(widget);
  if (state == nullptr || !state->paragraph.lines(state->wraps).single_line) return std::nullopt;
  if (const auto height = state->paragraph.fixed_line_height()) {
    return *height * state->resolved.size();
  }
  return natural_line_height(widget, state->resolved.description);
}

vesk_spec::TextMetrics canvas_text_metrics(std::string_view text, const vesk_spec::CanvasFont& font,
                                           double size) {
  install_canvas_fonts();
  const vesk_platform_drawing::CanvasFace face = resolve_canvas_face(font);
  PangoFontDescription* description = pango_font_description_new();
  pango_font_description_set_family(description, face.family.c_str());
  if (face.italic) pango_font_description_set_style(description, PANGO_STYLE_ITALIC);
  pango_font_description_set_weight(description, static_cast<PangoWeight>(face.css_weight));
  pango_font_description_set_absolute_size(description,
                                           std::min(finite_size(size), 100000.0) * PANGO_SCALE);

  PangoLayout* layout = pango_layout_new(measuring_context());
  pango_layout_set_font_description(layout, description);
  pango_layout_set_text(layout, text.data(), static_cast<int>(text.size()));
  PangoRectangle ink{}, logical{};
  pango_layout_get_extents(layout, &ink, &logical);
  const double baseline = static_cast<double>(pango_layout_get_baseline(layout)) / PANGO_SCALE;

  PangoFontMetrics* metrics = pango_context_get_metrics(measuring_context(), description, nullptr);
  const double ascent = static_cast<double>(pango_font_metrics_get_ascent(metrics)) / PANGO_SCALE;
  pango_font_metrics_unref(metrics);

  // The cap height: the ink height of a capital letter.
  PangoRectangle cap{};
  pango_layout_set_text(layout, "H", 1);
  pango_layout_get_extents(layout, &cap, nullptr);
  g_object_unref(layout);
  pango_font_description_free(description);

  const double scale = PANGO_SCALE;
  vesk_spec::TextMetrics out;
  out.bounds = {{ink.x / scale, ink.y / scale - (baseline - ascent)},
                {ink.width / scale, ink.height / scale}};
  out.advance = logical.width / scale;
  out.line_height = logical.height / scale;
  out.ascent = ascent;
  out.cap_height = cap.height / scale;
  return out;
}

}  // namespace vesk_toolkit_gtk
