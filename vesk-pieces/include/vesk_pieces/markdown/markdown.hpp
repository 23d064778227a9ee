// The Markdown block: a document shown as a vertical run of rows (paragraphs and headings as
// labels with inline styling, fenced code as a card, thematic breaks as dividers, list markers
// with indentation, one bar per quote level). A computed text is followed by re-parsing
// incrementally: rows before the first changed block stay, rows of an unchanged shape only take
// their new block, and the rest are built again.
#pragma once

#include <vesk_pieces/canvas/reactive.hpp>
#include <vesk_pieces/decorators/decorated.hpp>
#include <vesk_pieces/sources/text_source.hpp>

#include <vesk_core/build.hpp>
#include <vesk_core/element_id.hpp>
#include <vesk_core/layout.hpp>
#include <vesk_core/layout/stack.hpp>

#include <vesk_reactive/signal.hpp>
#include <vesk_spec/font.hpp>
#include <vesk_spec/ink.hpp>
#include <vesk_spec/markdown/document.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

namespace vesk_pieces::markdown {

using vesk_core::build::AnyPiece;
using vesk_core::build::BuildCx;
using vesk_core::build::RNode;
using vesk_spec::markdown::MarkdownBlock;

// What a code block's accessory sees of its block; reads are tracked.
class MarkdownCode {
 public:
  explicit MarkdownCode(vesk_reactive::Signal<MarkdownBlock> block) : block_(std::move(block)) {}

  // The code text.
  std::string text() const;
  // The language, or empty when the block has none or is no code block.
  std::string language() const;

 private:
  vesk_reactive::Signal<MarkdownBlock> block_;
};

// The shape of a row: when the shape of a block's row stays, the row is kept.
struct RowKey {
  enum Kind : std::uint8_t { Paragraph = 0, Heading = 1, Code = 2, Rule = 3 };

  std::uint32_t marker = 0;         // 0 none, 1 bullet, 2 ordered
  std::uint32_t marker_number = 0;  // ordered only
  double spacing = 0;               // the gap above the row
  std::uint8_t kind = Paragraph;
  std::uint8_t detail = 0;  // heading: the level; code: 1 with a header
  std::uint8_t quote = 0;
  std::uint8_t list = 0;

  friend bool operator==(const RowKey& a, const RowKey& b);
};

// The gap above block `index` for a base spacing of `spacing`.
double block_spacing(std::span<const MarkdownBlock> blocks, std::size_t index, double spacing);
// The row key of block `index`; `accessory` tells whether code blocks get an accessory.
RowKey row_key(std::span<const MarkdownBlock> blocks, std::size_t index, double spacing,
               bool accessory);

// The host of a row's marker or content: padding around its one child, which is at least
// `min_width` wide when one is given, the host filling the width it is offered when it grows. It
// places its child exactly as those wrappers nested would (grow outermost, then padding, then the
// minimum width), in one node where they take two or three: a long document has a row per block.
class RowPartLayout final : public vesk_core::layout::Layout {
 public:
  RowPartLayout(vesk_geometry::Insets insets, std::optional<double> min_width, bool grows)
      : insets_(insets), min_width_(min_width), grows_(grows) {}
  const vesk_geometry::Insets& insets() const { return insets_; }
  std::optional<double> min_width() const { return min_width_; }
  bool grows() const { return grows_; }

  vesk_geometry::Size measure(vesk_core::layout::LayoutOps& ops, std::span<const RNode> children,
                              const vesk_core::layout::SizeProposal& proposal) override;
  void place(vesk_core::layout::LayoutOps& ops, std::span<const RNode> children,
             const vesk_geometry::Rect& bounds) override;
  std::optional<double> baseline(vesk_core::layout::LayoutOps& ops, std::span<const RNode> children,
                                 vesk_geometry::Size size) override;

 private:
  // The child with its minimum width, as a minimum-width wrapper measures it.
  vesk_geometry::Size measure_inner(vesk_core::layout::LayoutOps& ops, RNode child,
                                    const vesk_core::layout::SizeProposal& proposal) const;
  // The padded child, without growing.
  vesk_geometry::Size measure_padded(vesk_core::layout::LayoutOps& ops, RNode child,
                                     const vesk_core::layout::SizeProposal& proposal) const;

  vesk_geometry::Insets insets_;
  std::optional<double> min_width_;
  bool grows_;
};

// The row part layouts of one Markdown block, one for each set of settings: a layout keeps no
// state of its own, so all the row parts of the same settings share it.
class RowPartLayouts {
 public:
  std::shared_ptr<RowPartLayout> get(vesk_geometry::Insets insets, std::optional<double> min_width,
                                     bool grows);

 private:
  using Settings = std::tuple<double, double, double, double, bool, double, bool>;
  std::map<Settings, std::shared_ptr<RowPartLayout>> made_;
};

// A row of a Markdown block: its children side by side exactly as a row stack of the spacing and
// alignment would place them, with the marker and the content each laid out as if in a host node
// of its `RowPartLayout` (quote bars stand as they are). The row holds its parts directly, two
// nodes fewer per list item and one per paragraph, and has no view of its own: a long document
// has a row per block.
class PartsRowLayout final : public vesk_core::layout::Layout {
 public:
  // One child of the row: the layout of the host it stands in, with that host's facts; a child
  // without a layout stands for itself.
  struct Part {
    std::shared_ptr<RowPartLayout> layout;
    vesk_core::layout::LayoutFlex facts;
  };

  PartsRowLayout(double spacing, std::uint8_t alignment, std::vector<Part> parts);
  const vesk_core::layout::StackLayout& stack() const { return stack_; }
  // The host layout of child `index`, or null when the child stands for itself.
  const RowPartLayout* part(std::size_t index) const {
    return index < parts_.size() ? parts_[index].layout.get() : nullptr;
  }

  vesk_geometry::Size measure(vesk_core::layout::LayoutOps& ops, std::span<const RNode> children,
                              const vesk_core::layout::SizeProposal& proposal) override;
  void place(vesk_core::layout::LayoutOps& ops, std::span<const RNode> children,
             const vesk_geometry::Rect& bounds) override;
  std::optional<double> baseline(vesk_core::layout::LayoutOps& ops, std::span<const RNode> children,
                                 vesk_geometry::Size size) override;

 private:
  vesk_core::layout::StackLayout stack_;
  std::vector<Part> parts_;
};

// The look of every row of one block.
struct RowStyle {
  using LinkFn = std::shared_ptr<const std::function<void(std::string_view)>>;
  using AccessoryFn = std::shared_ptr<const std::function<AnyPiece(MarkdownCode)>>;
  using RowIdFn =
      std::shared_ptr<const std::function<vesk_core::element_id::ElementId(std::size_t)>>;

  // The options of one text label.
  struct TextOptions {
    vesk_spec::Font font;
    bool markdown = true;
    bool bold = false;
    bool monospaced = false;
  };

  static constexpr double kIndent = 30;
  static constexpr double kMarkerWidth = 22;
  static constexpr double kGap = 8;

  vesk_spec::Font font = vesk_spec::Font::Body;
  std::optional<canvas::Reactive<vesk_spec::ink::Ink>> color;
  double block_spacing = 12;
  LinkFn on_link;
  AccessoryFn code_accessory;
  RowIdFn row_id;
  bool selectable = false;

  // The row part layouts made so far for the rows of this style's block (see `RowPartLayouts`),
  // and the row layouts made of them, by quote depth, marker layout and content layout.
  mutable RowPartLayouts part_layouts;
  mutable std::map<std::tuple<std::uint8_t, const RowPartLayout*, const RowPartLayout*>,
                   std::shared_ptr<PartsRowLayout>>
      row_layouts;

  // The row of block `index` of the key's shape, showing `block`; its text label (every kind of
  // row but a rule has one) shows the texts handed to `feed` after that. A code row's header
  // reads the block from `code` as it changes (from a signal of its own when none is given).
  AnyPiece build(const RowKey& key, const MarkdownBlock& block, std::size_t index,
                 const std::shared_ptr<sources::TextFeed>& feed,
                 std::optional<vesk_reactive::Signal<MarkdownBlock>> code) const;
  // A label showing `text`, then the texts handed to `feed`.
  AnyPiece text(std::string text, std::size_t index, const TextOptions& options,
                std::shared_ptr<sources::TextFeed> feed) const;
};

class Markdown : public decorators::Decorate<Markdown> {
 public:
  template <sources::IntoTextValue T>
  explicit Markdown(T&& source) : source_(sources::into_text(std::forward<T>(source))) {}

  // The font of paragraphs, code and list markers (Body by default).
  Markdown font(vesk_spec::Font font) && {
    style_.font = std::move(font);
    return std::move(*this);
  }
  // The text colour of paragraphs, headings and code: an ink, colour, signal or closure.
  template <canvas::IntoReactiveValue<vesk_spec::ink::Ink> S>
  Markdown color(S&& color) && {
    style_.color = canvas::into_reactive<vesk_spec::ink::Ink>(std::forward<S>(color));
    return std::move(*this);
  }
  // The base gap between blocks, in points (12 by default).
  Markdown block_spacing(double points) && {
    style_.block_spacing = points;
    return std::move(*this);
  }
  // Receives activated links instead of their being opened.
  Markdown on_link(std::function<void(std::string_view)> handler) && {
    style_.on_link =
        std::make_shared<const std::function<void(std::string_view)>>(std::move(handler));
    return std::move(*this);
  }
  // Builds an extra piece for the header of every code block.
  Markdown code_accessory(std::function<AnyPiece(MarkdownCode)> accessory) && {
    style_.code_accessory =
        std::make_shared<const std::function<AnyPiece(MarkdownCode)>>(std::move(accessory));
    return std::move(*this);
  }
  // Gives every text label an element id made from its block's index.
  Markdown row_id(std::function<vesk_core::element_id::ElementId(std::size_t)> id) && {
    style_.row_id =
        std::make_shared<const std::function<vesk_core::element_id::ElementId(std::size_t)>>(
            std::move(id));
    return std::move(*this);
  }
  Markdown selectable(bool on = true) && {
    style_.selectable = on;
    return std::move(*this);
  }

  // A column holding the rows host; answers the column node.
  RNode build(BuildCx& cx) &&;

 private:
  sources::TextSource source_;
  RowStyle style_;
};

// A Markdown block of the text (anything IntoText converts).
template <sources::IntoTextValue T>
Markdown markdown(T&& source) {
  return Markdown(std::forward<T>(source));
}

}  // namespace vesk_pieces::markdown
