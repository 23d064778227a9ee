// The label: read-only text (plain, styled runs, Markdown or a link) in one "vesk.label" leaf
// whose text, font scale, paragraph settings and colour follow their sources; links it shows are
// opened (or handed to its link handler), and its text selection is reported. Also the builder
// that composes styled runs in code, typographic presets, and opening a link target.
#pragma once

#include <vesk_pieces/canvas/reactive.hpp>
#include <vesk_pieces/decorators/decorated.hpp>
#include <vesk_pieces/sources/text_source.hpp>

#include <vesk_core/build.hpp>
#include <vesk_spec/font.hpp>
#include <vesk_spec/ink.hpp>
#include <vesk_spec/props.hpp>
#include <vesk_spec/text_decoration.hpp>
#include <vesk_spec/text_run.hpp>

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vesk_pieces::canvas {
// Any integer is a line count; negative counts are 0.
template <typename X>
requires(std::integral<X> && !std::same_as<X, bool> &&
         !std::same_as<X, std::uint32_t>) struct ValueInto<X, std::uint32_t> {
  static std::uint32_t convert(X value) {
    if (value < 0) return 0;
    return static_cast<std::uint32_t>(value);
  }
};
}  // namespace vesk_pieces::canvas

namespace vesk_pieces::leaves {

using canvas::Reactive;
using vesk_core::build::BuildCx;
using vesk_core::tree::RNode;
using vesk_spec::props::Truncation;

// What the user selected of a label's shown text: the text and its byte range.
struct SelectedText {
  std::string text;
  std::size_t start = 0;
  std::size_t end = 0;
  bool operator==(const SelectedText&) const = default;
};

// A ready-made typographic style (see Label::preset).
struct LabelPreset {
  std::optional<double> kerning;
  std::optional<double> line_height;
  std::optional<double> max_scale;
  vesk_spec::Font font;
  std::optional<vesk_spec::ink::Ink> color;
  double scale = 1.0;
  bool italic = false;
  bool tabular_numbers = false;
  bool monospaced = false;
  bool secondary = false;
  bool single_line = false;
  bool small_caps = false;
  std::optional<vesk_spec::FontWeight> weight;
};

// Composes a text and its styled runs; each operation appends text and (except `text`) one run
// over exactly the appended bytes, in the base font at scale 1 with only what it names set.
class TextBuilder {
 public:
  explicit TextBuilder(vesk_spec::Font base = vesk_spec::Font::Body) : base_(std::move(base)) {}

  TextBuilder text(std::string_view s) &&;
  TextBuilder strong(std::string_view s) &&;
  TextBuilder emphasis(std::string_view s) &&;
  TextBuilder code(std::string_view s) &&;
  TextBuilder small_caps(std::string_view s) &&;
  TextBuilder sized(std::string_view s, double factor) &&;
  TextBuilder link(std::string_view s, std::string target) &&;
  TextBuilder underline(std::string_view s) &&;
  TextBuilder strikethrough(std::string_view s) &&;

  const std::string& built_text() const { return text_; }
  const std::vector<vesk_spec::TextRun>& built_runs() const { return runs_; }

 private:
  TextBuilder append(std::string_view s, vesk_spec::TextRun run) &&;

  vesk_spec::Font base_;
  std::string text_;
  std::vector<vesk_spec::TextRun> runs_;
};

// The factor a label's font is scaled by: `scale` unless it is not finite and positive (then
// 1.0); with `max_scale` below the platform's text scale for the font, reduced so that the two
// together do not exceed `max_scale`.
double font_scale_factor(double scale, double text_scale, std::optional<double> max_scale);
// The same reading `scale` and the tree's text scale for `font` tracked, or untracked.
double label_font_scale(const Reactive<double>& scale, const vesk_spec::Font& font,
                        std::optional<double> max_scale);
double label_font_scale_untracked(const Reactive<double>& scale, const vesk_spec::Font& font,
                                  std::optional<double> max_scale);

// Opens a link target: "#route" navigates to the route; anything else goes to the system's link
// handler, which opens only schemes on the allow-list.
void open_link(std::string_view target);

class Label : public decorators::Decorate<Label> {
 public:
  using LinkHandler = std::shared_ptr<const std::function<void(std::string_view)>>;
  using SelectHandler = std::shared_ptr<const std::function<void(const SelectedText&)>>;

  template <sources::IntoTextValue T>
  explicit Label(T&& text) : text_(sources::into_text(std::forward<T>(text))) {}

  template <sources::IntoTextValue T>
  Label text(T&& text) && {
    text_ = sources::into_text(std::forward<T>(text));
    return std::move(*this);
  }
  Label runs(std::vector<vesk_spec::TextRun> runs) && {
    runs_ = std::move(runs);
    return std::move(*this);
  }
  // The builder's text (fixed) and runs.
  Label runs_from(const TextBuilder& builder) && {
    text_ = sources::TextSource::fixed(builder.built_text());
    runs_ = builder.built_runs();
    return std::move(*this);
  }
  Label preset(const LabelPreset& preset) &&;
  Label font(vesk_spec::Font font) && {
    font_ = std::move(font);
    return std::move(*this);
  }
  Label italic(bool on = true) && { return std::move(*this).flag(&Label::italic_, on); }
  Label tabular_numbers(bool on = true) && {
    return std::move(*this).flag(&Label::tabular_numbers_, on);
  }
  Label monospaced(bool on = true) && { return std::move(*this).flag(&Label::monospaced_, on); }
  Label small_caps(bool on = true) && { return std::move(*this).flag(&Label::small_caps_, on); }
  Label oldstyle_numerals(bool on = true) && {
    return std::move(*this).flag(&Label::oldstyle_numerals_, on);
  }
  Label weight(std::optional<vesk_spec::FontWeight> weight) && {
    weight_ = weight;
    return std::move(*this);
  }
  template <canvas::IntoReactiveValue<double> S>
  Label scale(S&& scale) && {
    scale_ = canvas::into_reactive<double>(std::forward<S>(scale));
    return std::move(*this);
  }
  Label max_scale(std::optional<double> max_scale) && {
    max_scale_ = max_scale;
    return std::move(*this);
  }
  // A colour, ink, system colour, a signal of one or a closure computing one.
  template <canvas::IntoReactiveValue<vesk_spec::ink::Ink> S>
  Label color(S&& color) && {
    color_ = canvas::into_reactive<vesk_spec::ink::Ink>(std::forward<S>(color));
    return std::move(*this);
  }
  Label underline(std::optional<vesk_spec::TextDecoration> line = vesk_spec::TextDecoration{}) && {
    underline_ = std::move(line);
    return std::move(*this);
  }
  Label strikethrough(
      std::optional<vesk_spec::TextDecoration> line = vesk_spec::TextDecoration{}) && {
    strikethrough_ = std::move(line);
    return std::move(*this);
  }
  Label link(std::optional<std::string> target) && {
    link_ = std::move(target);
    return std::move(*this);
  }
  // Lines at most (0: no limit).
  template <canvas::IntoReactiveValue<std::uint32_t> S>
  Label lines(S&& lines) && {
    lines_ = canvas::into_reactive<std::uint32_t>(std::forward<S>(lines));
    return std::move(*this);
  }
  template <canvas::IntoReactiveValue<Truncation> S>
  Label truncation(S&& truncation) && {
    truncation_ = canvas::into_reactive<Truncation>(std::forward<S>(truncation));
    return std::move(*this);
  }
  // Letter spacing in ems.
  template <canvas::IntoReactiveValue<double> S>
  Label kerning(S&& kerning) && {
    kerning_ = canvas::into_reactive<double>(std::forward<S>(kerning));
    return std::move(*this);
  }
  // A fixed line height as a multiple of the font size (0: the font's own).
  template <canvas::IntoReactiveValue<double> S>
  Label line_height(S&& line_height) && {
    line_height_ = canvas::into_reactive<double>(std::forward<S>(line_height));
    return std::move(*this);
  }
  Label alignment(vesk_spec::props::TextAlignment alignment) && {
    alignment_ = alignment;
    return std::move(*this);
  }
  Label wraps(bool wraps) && { return std::move(*this).flag(&Label::wraps_, wraps); }
  Label secondary(bool on = true) && { return std::move(*this).flag(&Label::secondary_, on); }
  Label markdown(bool on = true) && { return std::move(*this).flag(&Label::markdown_, on); }
  // Called with the target of an activated link instead of opening it.
  Label on_link(std::function<void(std::string_view)> handler) && {
    on_link_ = std::make_shared<const std::function<void(std::string_view)>>(std::move(handler));
    return std::move(*this);
  }
  // Called with what the user selects; makes the text selectable.
  Label on_select(std::function<void(const SelectedText&)> handler) && {
    on_select_ =
        std::make_shared<const std::function<void(const SelectedText&)>>(std::move(handler));
    return std::move(*this);
  }

  // Read access, for pieces built from labels and for tests.
  const std::optional<std::string>& link_target() const { return link_; }
  const vesk_spec::Font& font_value() const { return font_; }
  const std::vector<vesk_spec::TextRun>& run_list() const { return runs_; }

  RNode build(BuildCx& cx) &&;

 private:
  Label flag(bool Label::*field, bool on) && {
    this->*field = on;
    return std::move(*this);
  }
  RNode build_composed_link(BuildCx& cx) &&;

  sources::TextSource text_;
  std::vector<vesk_spec::TextRun> runs_;
  vesk_spec::Font font_ = vesk_spec::Font::Body;
  bool italic_ = false;
  bool tabular_numbers_ = false;
  bool monospaced_ = false;
  bool small_caps_ = false;
  bool oldstyle_numerals_ = false;
  std::optional<vesk_spec::FontWeight> weight_;
  Reactive<double> scale_ = 1.0;
  std::optional<double> max_scale_;
  std::optional<Reactive<vesk_spec::ink::Ink>> color_;
  std::optional<vesk_spec::TextDecoration> underline_;
  std::optional<vesk_spec::TextDecoration> strikethrough_;
  std::optional<std::string> link_;
  Reactive<std::uint32_t> lines_ = std::uint32_t{0};
  Reactive<Truncation> truncation_ = Truncation::End;
  Reactive<double> kerning_ = 0.0;
  Reactive<double> line_height_ = 0.0;
  vesk_spec::props::TextAlignment alignment_ = vesk_spec::props::TextAlignment::Leading;
  bool wraps_ = true;
  bool secondary_ = false;
  bool markdown_ = false;
  LinkHandler on_link_;
  SelectHandler on_select_;
};

// A label showing the text.
template <sources::IntoTextValue T>
Label label(T&& text) {
  return Label(std::forward<T>(text));
}

// A label that opens `target` when activated (or hands it to its `on_link` handler).
template <sources::IntoTextValue T>
Label link(T&& text, std::string target) {
  return Label(std::forward<T>(text)).link(std::move(target));
}

}  // namespace vesk_pieces::leaves
