// Creation records and patch records of the built-in leaf and control kinds ("vesk.container",
// "vesk.label", "vesk.button" …), with the small values they share: text selections, button
// styles and contents, and the paragraph values of labels. The records of lists, outlines,
// navigation, covers, inspectors and splits are in list_props.hpp.
#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "vesk_geometry/color.hpp"
#include "vesk_geometry/geometry.hpp"
#include "vesk_geometry/layout_direction.hpp"
#include "vesk_spec/boxed.hpp"
#include "vesk_spec/draw_op.hpp"
#include "vesk_spec/edges.hpp"
#include "vesk_spec/font.hpp"
#include "vesk_spec/icon.hpp"
#include "vesk_spec/image.hpp"
#include "vesk_spec/ink.hpp"
#include "vesk_spec/paint.hpp"
#include "vesk_spec/resource.hpp"
#include "vesk_spec/symbol.hpp"

#include "vesk_spec/text_run.hpp"

namespace vesk_spec::props {

// Declares a tagged variant of member structs: equality of the whole value compares the member
// and its payload. It is defined once, in the library (src/variant_eq.cpp), so that including a
// header does not instantiate the variant's comparison in every file; the other tagged variants
// of this library declare theirs the same way.
#define VESK_SPEC_VARIANT_EQ(Name)                                                   \
  bool operator==(const Name& other) const;

// ---- Shared small values ----

// A text selection in characters (Unicode scalar values) of the text it refers to; `anchor` may
// lie after `focus`.
struct TextSelection {
  std::uint64_t anchor = 0;
  std::uint64_t focus = 0;

  // (start, end) in characters, both ends clamped to the text's character count and ordered.
  std::pair<std::uint64_t, std::uint64_t> clamped(std::string_view text) const;
  // The clamped ends as byte offsets into the UTF-8 text (the text's length for the end).
  std::pair<std::uint64_t, std::uint64_t> bytes(std::string_view text) const;
  // The clamped ends as UTF-16 code units before them (a character above U+FFFF counts two).
  std::pair<std::uint64_t, std::uint64_t> utf16(std::string_view text) const;

  bool operator==(const TextSelection&) const = default;
};

// Where a single-line label cuts its text, each with an ellipsis.
enum class Truncation : std::uint8_t { End = 0, Start = 1, Middle = 2 };

// One byte: 0 leading, 1 centre, 2 trailing, 3 justified.
enum class TextAlignment : std::uint8_t { Leading = 0, Center = 1, Trailing = 2, Justified = 3 };

// An alignment resolved against a writing direction.
enum class ResolvedAlignment : std::uint8_t { Left, Center, Right, Justified };

// Leading and trailing follow the direction (trailing is the right edge for left-to-right text,
// the left edge for right-to-left text); centre and justified stay.
ResolvedAlignment resolve_alignment(TextAlignment alignment,
                                    vesk_geometry::LayoutDirection direction);

// How a label lays out its lines.
struct LabelLines {
  bool single_line = true;      // one line without wrapping, cut as the truncation says
  std::uint32_t max_lines = 1;  // the limit when wrapping; 0 means no limit

  bool operator==(const LabelLines&) const = default;
};

// The paragraph values of a label, in this order.
struct LabelParagraph {
  std::uint32_t max_lines = 1;  // 1 a single line, 0 no limit
  Truncation truncation = Truncation::End;
  double tracking = 0;     // letter spacing in em (times the font's point size)
  double line_height = 0;  // a multiple of the font's point size

  // Only a label that wraps and whose limit is not 1 may take several lines.
  LabelLines lines(bool wraps) const;
  // The line height multiple when it fixes the line height: a positive finite value; none
  // leaves the line height to the font.
  std::optional<double> fixed_line_height() const;
  // Whether the label's text must be (re-)attributed: tracking is not 0, the line height is
  // fixed, the label shows styled runs, or it was attributed before (so that removing tracking or
  // line height also removes their attributes).
  bool needs_attributes(bool has_runs, bool attributed_before) const;

  bool operator==(const LabelParagraph&) const = default;
};

// The image a button shows with or instead of its title: a built-in symbol (its accessibility
// description becomes the button's title) or a vector drawing resolved by the back end.
struct ButtonContent : std::variant<Symbol, resource::VectorName> {
  using variant::variant;

  // The size the image is shown at: scaled so that its larger side is 20 points (a 40 × 10
  // image shows at 20 × 5). An image without extent keeps its size.
  static vesk_geometry::Size fitted(vesk_geometry::Size natural);

  VESK_SPEC_VARIANT_EQ(ButtonContent)
};

namespace button_style {
struct Standard {
  bool operator==(const Standard&) const = default;
};
struct Bordered {
  bool operator==(const Bordered&) const = default;
};
// The window's default button: it answers the Return key.
struct Default {
  bool operator==(const Default&) const = default;
};
// Bezel and background in the ink, title and image in `on_tint` of it.
struct Filled {
  ink::Ink ink;
  bool operator==(const Filled&) const = default;
};
struct Compact {
  bool operator==(const Compact&) const = default;
};
struct Borderless {
  bool operator==(const Borderless&) const = default;
};
}  // namespace button_style

// The look of a button, six members in this order.
struct ButtonStyleSpec
    : std::variant<button_style::Standard, button_style::Bordered, button_style::Default,
                   button_style::Filled, button_style::Compact, button_style::Borderless> {
  using Standard = button_style::Standard;
  using Bordered = button_style::Bordered;
  using Default = button_style::Default;
  using Filled = button_style::Filled;
  using Compact = button_style::Compact;
  using Borderless = button_style::Borderless;

  using variant::variant;

  // The colour of text drawn on a button filled with `tint`: opaque black when black contrasts
  // with the tint's relative luminance at least as much as white (ties go to black), else opaque
  // white. Components are clamped to 0..1; alpha is ignored.
  static vesk_geometry::Color on_tint(const vesk_geometry::Color& tint);

  VESK_SPEC_VARIANT_EQ(ButtonStyleSpec)
};

// ---- "vesk.container" ----

struct Border {
  ink::Ink ink;
  double width = 1;  // points
  bool operator==(const Border&) const = default;
};

struct Shadow {
  ink::Ink ink;
  double blur = 0;  // points
  double offset_x = 0;
  double offset_y = 0;
  bool operator==(const Shadow&) const = default;
};

// The first member makes the container a grouped-section card drawn with `corner_radius`.
enum class SurfaceRole : std::uint8_t { SectionCard = 0 };

// Most containers only group and place their children: the rarely set background, border and
// shadow are held on the heap, a pointer's size while unset.
struct ContainerProps {
  Boxed<Paint> background;
  Boxed<Border> border;
  Boxed<Shadow> shadow;
  double corner_radius = 0;  // points; 0 is square
  Edges corners;             // the rounded corners: all four by default
  std::optional<SurfaceRole> role;
  bool clip = false;

  // False for a container without a role and with none of background, border, shadow, a
  // positive radius or clipping: it gets no surface at all.
  bool has_surface() const;

  bool operator==(const ContainerProps&) const = default;
};

namespace container_patch {
// Applied with the current animation context, so a change can fade.
struct Background {
  std::optional<Paint> paint;
  bool operator==(const Background&) const = default;
};
// The surface or section card is rebuilt from the whole record.
struct Surface {
  ContainerProps props;
  bool operator==(const Surface&) const = default;
};
}  // namespace container_patch

struct ContainerPatch : std::variant<container_patch::Background, container_patch::Surface> {
  using Background = container_patch::Background;
  using Surface = container_patch::Surface;
  using variant::variant;
  VESK_SPEC_VARIANT_EQ(ContainerPatch)
};

// ---- "vesk.label" ----

struct LabelProps {
  std::string text;
  FontSpec font;
  Boxed<ink::Ink> color;  // none: the platform's label colour
  bool secondary = false;         // the secondary label colour when `color` is none
  std::vector<TextRun> runs;      // empty: `text` shown plainly
  double tracking = 0;
  double line_height = 0;
  std::uint32_t max_lines = 1;
  Truncation truncation = Truncation::End;
  TextAlignment alignment = TextAlignment::Leading;
  bool wraps = false;
  bool reports_selection = false;  // selection changes are reported as events

  // The four paragraph values gathered.
  LabelParagraph paragraph() const { return {max_lines, truncation, tracking, line_height}; }
  bool operator==(const LabelProps&) const = default;
};

namespace label_patch {
// Clears the label's selection and its links.
struct Text {
  std::string text;
  bool operator==(const Text&) const = default;
};
// Kept by the label so that appearance changes can re-resolve it.
struct Color {
  std::optional<ink::Ink> color;
  bool operator==(const Color&) const = default;
};
struct Font {
  FontSpec font;
  bool operator==(const Font&) const = default;
};
// Recomputes whether the label has links.
struct Styled {
  std::string text;
  std::vector<TextRun> runs;
  bool operator==(const Styled&) const = default;
};
struct Paragraph {
  LabelParagraph paragraph;
  bool operator==(const Paragraph&) const = default;
};
}  // namespace label_patch

struct LabelPatch : std::variant<label_patch::Text, label_patch::Color, label_patch::Font,
                                 label_patch::Styled, label_patch::Paragraph> {
  using Text = label_patch::Text;
  using Color = label_patch::Color;
  using Font = label_patch::Font;
  using Styled = label_patch::Styled;
  using Paragraph = label_patch::Paragraph;
  using variant::variant;

  // A template, so that it is compiled only where text runs are complete.
  template <std::same_as<LabelPatch> Other>
  bool operator==(const Other& other) const {
    return static_cast<const variant&>(*this) == static_cast<const variant&>(other);
  }
};

// ---- "vesk.button" ----

struct ButtonProps {
  std::string title;
  std::optional<ButtonContent> content;
  bool icon_only = false;  // with content: the image alone; clear: the image before the title
  ButtonStyleSpec style;
  bool enabled = true;
  bool selected = false;  // an on/off button shown in its "on" state

  bool operator==(const ButtonProps&) const = default;
};

namespace button_patch {
// Drawn with the button's current style.
struct Title {
  std::string title;
  bool operator==(const Title&) const = default;
};
struct Content {
  std::string title;
  std::optional<ButtonContent> content;
  bool icon_only = false;
  bool operator==(const Content&) const = default;
};
struct Enabled {
  bool enabled = true;
  bool operator==(const Enabled&) const = default;
};
struct Selected {
  bool selected = false;
  bool operator==(const Selected&) const = default;
};
struct Style {
  ButtonStyleSpec style;
  bool operator==(const Style&) const = default;
};
}  // namespace button_patch

struct ButtonPatch : std::variant<button_patch::Title, button_patch::Content, button_patch::Enabled,
                                  button_patch::Selected, button_patch::Style> {
  using Title = button_patch::Title;
  using Content = button_patch::Content;
  using Enabled = button_patch::Enabled;
  using Selected = button_patch::Selected;
  using Style = button_patch::Style;
  using variant::variant;
  VESK_SPEC_VARIANT_EQ(ButtonPatch)
};

// ---- "vesk.toggle" ----

struct ToggleProps {
  bool on = false;
  bool enabled = true;
  bool operator==(const ToggleProps&) const = default;
};

namespace toggle_patch {
// Changes the switch only when its state differs.
struct On {
  bool on = false;
  bool operator==(const On&) const = default;
};
struct Enabled {
  bool enabled = true;
  bool operator==(const Enabled&) const = default;
};
}  // namespace toggle_patch

struct TogglePatch : std::variant<toggle_patch::On, toggle_patch::Enabled> {
  using On = toggle_patch::On;
  using Enabled = toggle_patch::Enabled;
  using variant::variant;
  VESK_SPEC_VARIANT_EQ(TogglePatch)
};

// ---- "vesk.slider" ----

// The slider reports every movement (continuous).
struct SliderProps {
  double value = 0;
  double min = 0;
  double max = 1;
  bool enabled = true;
  std::optional<double> step;  // the snapping step the slider writes with, when it has one
  bool operator==(const SliderProps&) const = default;
};

// A slider value patch moves the shown value only when it differs by more than this.
inline constexpr double kSliderEpsilon = 0.001;

namespace slider_patch {
struct Value {
  double value = 0;
  bool operator==(const Value&) const = default;
};
struct Enabled {
  bool enabled = true;
  bool operator==(const Enabled&) const = default;
};
}  // namespace slider_patch

struct SliderPatch : std::variant<slider_patch::Value, slider_patch::Enabled> {
  using Value = slider_patch::Value;
  using Enabled = slider_patch::Enabled;
  using variant::variant;
  VESK_SPEC_VARIANT_EQ(SliderPatch)
};

// ---- "vesk.text_field" ----

// Secure entry, content type and keyboard traits go through `Toolkit::set_input_traits`.
struct TextFieldProps {
  std::string text;
  std::string placeholder;  // shown while the field is empty
  bool enabled = true;
  bool operator==(const TextFieldProps&) const = default;
};

namespace text_field_patch {
// Applied only when the field's text differs byte for byte; with `suppress` set the field is
// left untouched.
struct Text {
  std::string text;
  bool suppress = false;
  bool operator==(const Text&) const = default;
};
struct Placeholder {
  std::string placeholder;
  bool operator==(const Placeholder&) const = default;
};
struct Enabled {
  bool enabled = true;
  bool operator==(const Enabled&) const = default;
};
// Applied to the field's active editor only, converted with `TextSelection::utf16`.
struct Selection {
  TextSelection selection;
  bool operator==(const Selection&) const = default;
};
}  // namespace text_field_patch

struct TextFieldPatch : std::variant<text_field_patch::Text, text_field_patch::Placeholder,
                                     text_field_patch::Enabled, text_field_patch::Selection> {
  using Text = text_field_patch::Text;
  using Placeholder = text_field_patch::Placeholder;
  using Enabled = text_field_patch::Enabled;
  using Selection = text_field_patch::Selection;
  using variant::variant;
  VESK_SPEC_VARIANT_EQ(TextFieldPatch)
};

// ---- "vesk.text_area" ----

// Plain text in the 13-point system font, with a vertical scroller only.
struct TextAreaProps {
  std::string text;  // empty: the area is empty and shows the placeholder
  std::string placeholder;
  bool editable = true;
  bool selectable = true;
  bool spell_check = false;       // continuous spell checking, correction and grammar together
  bool submit_on_return = false;  // handed to the area's native delegate
  std::uint32_t min_lines = 1;    // the least number of visible lines
  std::uint32_t max_lines = 0;    // the most visible lines; 0 for no limit
  bool operator==(const TextAreaProps&) const = default;
};

namespace text_area_patch {
// Applied only when it differs byte for byte from the area's current text.
struct Text {
  std::string text;
  bool operator==(const Text&) const = default;
};
struct Editable {
  bool editable = true;
  bool operator==(const Editable&) const = default;
};
struct Selectable {
  bool selectable = true;
  bool operator==(const Selectable&) const = default;
};
struct SpellCheck {
  bool spell_check = false;
  bool operator==(const SpellCheck&) const = default;
};
}  // namespace text_area_patch

struct TextAreaPatch : std::variant<text_area_patch::Text, text_area_patch::Editable,
                                    text_area_patch::Selectable, text_area_patch::SpellCheck> {
  using Text = text_area_patch::Text;
  using Editable = text_area_patch::Editable;
  using Selectable = text_area_patch::Selectable;
  using SpellCheck = text_area_patch::SpellCheck;
  using variant::variant;
  VESK_SPEC_VARIANT_EQ(TextAreaPatch)
};

// ---- "vesk.picker" ----

// One byte: 0 a pop-up menu, 1 a segmented control, 2 a vertical group of radio buttons.
enum class PickerStyle : std::uint8_t { Menu = 0, Segmented = 1, Radio = 2 };

struct PickerProps {
  std::vector<std::uint64_t> separators;  // a separator before each listed option but the first
  std::vector<std::string> options;
  std::uint64_t selected = 0;  // out of range selects nothing
  PickerStyle style = PickerStyle::Menu;
  bool enabled = true;  // the back end takes the enabled state from `PickerPatch::Enabled`
  bool operator==(const PickerProps&) const = default;
};

namespace picker_patch {
// Selects the option when it exists; an index past the end is ignored.
struct Selected {
  std::uint64_t index = 0;
  bool operator==(const Selected&) const = default;
};
// Refills the control, keeping the creation separators and the selection clamped to the last
// option.
struct Options {
  std::vector<std::string> options;
  bool operator==(const Options&) const = default;
};
struct Enabled {
  bool enabled = true;
  bool operator==(const Enabled&) const = default;
};
}  // namespace picker_patch

struct PickerPatch
    : std::variant<picker_patch::Selected, picker_patch::Options, picker_patch::Enabled> {
  using Selected = picker_patch::Selected;
  using Options = picker_patch::Options;
  using Enabled = picker_patch::Enabled;
  using variant::variant;
  VESK_SPEC_VARIANT_EQ(PickerPatch)
};

// ---- "vesk.divider", "vesk.canvas" ----

// A native separator line, horizontal unless `vertical`.
struct DividerProps {
  bool vertical = false;
  bool operator==(const DividerProps&) const = default;
};

// The node's drawing list; not read at creation: the list arrives through `Toolkit::replay`.
struct CanvasProps {
  std::vector<DrawOp> ops;
  bool operator==(const CanvasProps&) const = default;
};

// ---- "vesk.scroll" ----

namespace scroll_snap {
struct Paging {
  bool operator==(const Paging&) const = default;
};
struct Interval {
  double interval = 0;  // points
  bool operator==(const Interval&) const = default;
};
}  // namespace scroll_snap

// Where scrolling comes to rest.
struct ScrollSnap : std::variant<scroll_snap::Paging, scroll_snap::Interval> {
  using Paging = scroll_snap::Paging;
  using Interval = scroll_snap::Interval;
  using variant::variant;
  VESK_SPEC_VARIANT_EQ(ScrollSnap)
};

// The scroll view never draws a background.
struct ScrollProps {
  std::uint8_t axis = 0;  // 0 vertical, 1 horizontal
  bool hide_scrollers = false;
  // The elasticity of the scrolling axis: 0 none, 1 always, 2 automatic; the other axis gets
  // none for 0 and automatic otherwise.
  std::uint8_t bounce = 2;
  std::optional<std::pair<double, double>> zoom;  // minimum and maximum magnification
  bool report_phases = false;                     // `ScrollPhaseChanged` events
  std::optional<ScrollSnap> snap;
  bool report_offset = false;     // `ScrollOffset` events
  bool dismiss_keyboard = false;  // scrolling dismisses the keyboard where a platform has one
  bool operator==(const ScrollProps&) const = default;
};

namespace scroll_patch {
struct Zoom {
  double zoom = 1;
  bool animated = false;
  bool operator==(const Zoom&) const = default;
};
}  // namespace scroll_patch

struct ScrollPatch : std::variant<scroll_patch::Zoom> {
  using Zoom = scroll_patch::Zoom;
  using variant::variant;
  VESK_SPEC_VARIANT_EQ(ScrollPatch)
};

// ---- "vesk.image" ----

// One byte: 0 scale proportionally to fit, 1 fill (scale to cover and crop), 2 stretch.
enum class ImageFit : std::uint8_t { Fit = 0, Fill = 1, Stretch = 2 };

struct ImageProps {
  std::optional<double> aspect_ratio;  // width ÷ height kept in layout, when present
  ImageSource source = ImageSource::Named{};
  std::optional<ink::Ink> tint;  // a tint forces template rendering
  bool decorative = false;       // carries no meaning of its own (hidden from accessibility)
  bool template_image = false;   // rendered as a template
  ImageFit fit = ImageFit::Fit;

  // Whether the image renders as a template: created as one, or tinted.
  bool renders_as_template() const { return template_image || tint.has_value(); }

  bool operator==(const ImageProps&) const = default;
};

namespace image_patch {
// A tint re-renders the current image as a template; none clears it.
struct Tint {
  std::optional<ink::Ink> tint;
  bool operator==(const Tint&) const = default;
};
// Loads the new image, as a template when the node has a tint or was created as a template.
struct Source {
  ImageSource source = ImageSource::Named{};
  bool operator==(const Source&) const = default;
};
}  // namespace image_patch

struct ImagePatch : std::variant<image_patch::Tint, image_patch::Source> {
  using Tint = image_patch::Tint;
  using Source = image_patch::Source;
  using variant::variant;
  VESK_SPEC_VARIANT_EQ(ImagePatch)
};

// ---- "vesk.progress" ----

namespace progress_props {
// A circular activity indicator, shown also while stopped.
struct Spinner {
  bool spinning = false;
  bool large = false;
  bool operator==(const Spinner&) const = default;
};
// A bar over the range 0 to 1.
struct Bar {
  double value = 0;
  bool operator==(const Bar&) const = default;
};
}  // namespace progress_props

struct ProgressProps : std::variant<progress_props::Spinner, progress_props::Bar> {
  using Spinner = progress_props::Spinner;
  using Bar = progress_props::Bar;
  using variant::variant;

  // The bar's fraction; none for a spinner (indeterminate).
  std::optional<double> value() const;

  VESK_SPEC_VARIANT_EQ(ProgressProps)
};

// A progress value patch moves the shown value only when it differs by more than this.
inline constexpr double kProgressEpsilon = 0.0001;

namespace progress_patch {
// The indicator becomes a spinning, indeterminate one.
struct Indeterminate {
  bool operator==(const Indeterminate&) const = default;
};
// An indeterminate indicator is first stopped and made a bar over 0 to 1.
struct Value {
  double value = 0;
  bool operator==(const Value&) const = default;
};
// Starts or stops a spinner; ignored by a view that is not a progress indicator.
struct Spinning {
  bool spinning = false;
  bool operator==(const Spinning&) const = default;
};
}  // namespace progress_patch

struct ProgressPatch
    : std::variant<progress_patch::Indeterminate, progress_patch::Value, progress_patch::Spinning> {
  using Indeterminate = progress_patch::Indeterminate;
  using Value = progress_patch::Value;
  using Spinning = progress_patch::Spinning;
  using variant::variant;
  VESK_SPEC_VARIANT_EQ(ProgressPatch)
};

}  // namespace vesk_spec::props
