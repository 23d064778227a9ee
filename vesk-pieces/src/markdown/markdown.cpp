// The Markdown block's rows: their keys and spacing, the pieces of each kind of row, and the
// synchronisation of the built rows with a re-parsed document.
#include <vesk_pieces/markdown/markdown.hpp>

#include <vesk_pieces/containers/column.hpp>
#include <vesk_pieces/containers/row.hpp>
#include <vesk_pieces/leaves/label.hpp>
#include <vesk_pieces/leaves/leaves.hpp>

#include <vesk_core/layout.hpp>
#include <vesk_core/layout/wraps.hpp>
#include <vesk_core/tree/access.hpp>
#include <vesk_core/tree/tree_ops.hpp>

#include <vesk_reactive/effect.hpp>
#include <vesk_reactive/runtime.hpp>
#include <vesk_reactive/scope.hpp>
#include <vesk_spec/a11y.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vesk_pieces::markdown {

using vesk_reactive::Scope;
using vesk_reactive::Signal;
using vesk_spec::markdown::BlockKind;
using vesk_spec::markdown::ItemMarker;
using vesk_spec::markdown::MarkdownDocument;
namespace tree = vesk_core::tree;

// ---- Code handle ----

std::string MarkdownCode::text() const {
  return block_.with([](const MarkdownBlock& block) { return block.text; });
}

std::string MarkdownCode::language() const {
  return block_.with([](const MarkdownBlock& block) {
    return block.kind.kind == BlockKind::Kind::Code ? block.kind.language : std::string();
  });
}

// ---- Keys ----

bool operator==(const RowKey& a, const RowKey& b) {
  if (a.quote != b.quote || a.list != b.list || a.spacing != b.spacing || a.kind != b.kind) {
    return false;
  }
  if ((a.kind == RowKey::Heading || a.kind == RowKey::Code) && a.detail != b.detail) return false;
  if (a.marker != b.marker) return false;
  return a.marker != 2 || a.marker_number == b.marker_number;
}

double block_spacing(std::span<const MarkdownBlock> blocks, std::size_t index, double spacing) {
  if (index == 0 || index >= blocks.size()) return 0;
  const MarkdownBlock& block = blocks[index];
  const MarkdownBlock& previous = blocks[index - 1];
  const bool tight = !block.after_blank && block.list_depth > 0 && previous.list_depth > 0;
  if (block.kind.kind == BlockKind::Kind::Heading) {
    if (!tight) return block.kind.level <= 2 ? spacing * 1.5 : spacing;
    return spacing / 3;
  }
  return tight ? spacing / 3 : spacing;
}

RowKey row_key(std::span<const MarkdownBlock> blocks, std::size_t index, double spacing,
               bool accessory) {
  const MarkdownBlock& block = blocks[index];
  RowKey key;
  switch (block.marker.kind) {
    case ItemMarker::Kind::None:
      break;
    case ItemMarker::Kind::Bullet:
      key.marker = 1;
      break;
    case ItemMarker::Kind::Ordered:
      key.marker = 2;
      key.marker_number = block.marker.number;
      break;
  }
  key.spacing = block_spacing(blocks, index, spacing);
  switch (block.kind.kind) {
    case BlockKind::Kind::Paragraph:
      key.kind = RowKey::Paragraph;
      break;
    case BlockKind::Kind::Heading:
      key.kind = RowKey::Heading;
      key.detail = block.kind.level;
      break;
    case BlockKind::Kind::Code:
      key.kind = RowKey::Code;
      key.detail = accessory || !block.kind.language.empty() ? 1 : 0;
      break;
    case BlockKind::Kind::Rule:
      key.kind = RowKey::Rule;
      break;
  }
  key.quote = block.quote_depth;
  key.list = block.list_depth;
  return key;
}

// ---- Row parts ----

namespace {

using vesk_core::layout::LayoutOps;
using vesk_core::layout::SizeProposal;
using vesk_geometry::Rect;
using vesk_geometry::Size;

std::optional<double> part_less(std::optional<double> value, double amount) {
  if (!value) return std::nullopt;
  return std::max(*value - amount, 0.0);
}

Size part_measure_at(LayoutOps& ops, RNode child, Size size) {
  return ops.measure_child(child, SizeProposal{size.width, size.height});
}

}  // namespace

Size RowPartLayout::measure_inner(LayoutOps& ops, RNode child, const SizeProposal& proposal) const {
  if (!min_width_) return ops.measure_child(child, proposal);
  std::optional<double> offer;
  if (proposal.width) offer = std::max(*proposal.width, *min_width_);
  const Size size = ops.measure_child(child, SizeProposal{offer, proposal.height});
  return Size{std::max(size.width, *min_width_), size.height};
}

Size RowPartLayout::measure_padded(LayoutOps& ops, RNode child,
                                   const SizeProposal& proposal) const {
  const double horizontal = insets_.leading + insets_.trailing;
  const double vertical = insets_.top + insets_.bottom;
  const Size size = measure_inner(
      ops, child,
      SizeProposal{part_less(proposal.width, horizontal), part_less(proposal.height, vertical)});
  return Size{size.width + horizontal, size.height + vertical};
}

Size RowPartLayout::measure(LayoutOps& ops, std::span<const RNode> children,
                            const SizeProposal& proposal) {
  if (children.empty()) return Size{};
  Size size = measure_padded(ops, children.front(), proposal);
  if (grows_ && proposal.width) size.width = std::max(*proposal.width, size.width);
  return size;
}

void RowPartLayout::place(LayoutOps& ops, std::span<const RNode> children, const Rect& bounds) {
  if (children.empty()) return;
  const RNode child = children.front();
  // A growing host lends its padding its whole width and the padded child's height.
  Size padded = bounds.size;
  if (grows_) {
    padded.height =
        measure_padded(ops, child, SizeProposal{bounds.size.width, bounds.size.height}).height;
  }
  const Size inner{std::max(padded.width - insets_.leading - insets_.trailing, 0.0),
                   std::max(padded.height - insets_.top - insets_.bottom, 0.0)};
  const Size size = measure_inner(ops, child, SizeProposal{inner.width, inner.height});
  const vesk_geometry::Point origin{insets_.leading, insets_.top};
  if (!min_width_) {
    ops.place_child(child, Rect{origin, size});
    return;
  }
  // The minimum-width host fills its width and gives the child that width.
  const double width = std::max(size.width, *min_width_);
  const Size child_size = part_measure_at(ops, child, Size{width, size.height});
  ops.place_child(child, Rect{origin, {width, child_size.height}});
}

std::optional<double> RowPartLayout::baseline(LayoutOps& ops, std::span<const RNode> children,
                                              Size size) {
  if (children.empty()) return std::nullopt;
  const RNode child = children.front();
  Size padded = size;
  if (grows_) {
    padded.height = measure_padded(ops, child, SizeProposal{size.width, size.height}).height;
  }
  const Size inner{std::max(padded.width - insets_.leading - insets_.trailing, 0.0),
                   std::max(padded.height - insets_.top - insets_.bottom, 0.0)};
  const std::optional<double> found =
      min_width_ ? ops.baseline_of(child, part_measure_at(ops, child, inner))
                 : ops.baseline_of(child, inner);
  if (!found) return std::nullopt;
  return *found + insets_.top;
}

// ---- Rows of parts ----

namespace {

// The engine's answers passed on as they are; a subclass changes what it needs.
class ForwardingOps : public LayoutOps {
 public:
  explicit ForwardingOps(LayoutOps& ops) : ops_(ops) {}

  Size measure_child(RNode child, const SizeProposal& proposal) override {
    return ops_.measure_child(child, proposal);
  }
  void place_child(RNode child, const Rect& rect) override { ops_.place_child(child, rect); }
  void place_child_native(RNode child, const Rect& rect) override {
    ops_.place_child_native(child, rect);
  }
  vesk_core::layout::LayoutFlex flex_of(RNode child) override { return ops_.flex_of(child); }
  std::vector<RNode> children_of(RNode node) override { return ops_.children_of(node); }
  Size measure_leaf(const SizeProposal& proposal) override { return ops_.measure_leaf(proposal); }
  std::optional<double> baseline_of(RNode child, Size size) override {
    return ops_.baseline_of(child, size);
  }
  void set_scroll_content(Size size) override { ops_.set_scroll_content(size); }
  double scroll_bar_inset(bool vertical) override { return ops_.scroll_bar_inset(vertical); }
  void report_overflow(double content, double available) override {
    ops_.report_overflow(content, available);
  }

 protected:
  LayoutOps& ops_;
};

// What the row's stack sees of the row: each child with a part layout as the host node of that
// layout would be, measured, placed and read for its baseline through the layout; everything
// else as it is.
class PartOps final : public ForwardingOps {
 public:
  PartOps(LayoutOps& ops, std::span<const RNode> children,
          std::span<const PartsRowLayout::Part> parts)
      : ForwardingOps(ops), children_(children), parts_(parts) {}

  Size measure_child(RNode child, const SizeProposal& proposal) override {
    if (const PartsRowLayout::Part* part = part_of(child)) {
      return part->layout->measure(ops_, std::span<const RNode>(&child, 1), proposal);
    }
    return ops_.measure_child(child, proposal);
  }
  void place_child(RNode child, const Rect& rect) override {
    if (const PartsRowLayout::Part* part = part_of(child)) {
      // The host's frame is the child's space: what the layout places there moves with it.
      Shifted shifted(ops_, rect.origin);
      part->layout->place(shifted, std::span<const RNode>(&child, 1), Rect{{0, 0}, rect.size});
      return;
    }
    ops_.place_child(child, rect);
  }
  void place_child_native(RNode child, const Rect& rect) override {
    if (const PartsRowLayout::Part* part = part_of(child)) {
      Shifted shifted(ops_, rect.origin, true);
      part->layout->place(shifted, std::span<const RNode>(&child, 1), Rect{{0, 0}, rect.size});
      return;
    }
    ops_.place_child_native(child, rect);
  }
  vesk_core::layout::LayoutFlex flex_of(RNode child) override {
    if (const PartsRowLayout::Part* part = part_of(child)) return part->facts;
    return ops_.flex_of(child);
  }
  std::optional<double> baseline_of(RNode child, Size size) override {
    if (const PartsRowLayout::Part* part = part_of(child)) {
      return part->layout->baseline(ops_, std::span<const RNode>(&child, 1), size);
    }
    return ops_.baseline_of(child, size);
  }

 private:
  // The row's space seen from a host at `origin` in it. A host placed natively places its child
  // natively too (the row's stack places every child with `place_child`).
  class Shifted final : public ForwardingOps {
   public:
    Shifted(LayoutOps& ops, vesk_geometry::Point origin, bool native = false)
        : ForwardingOps(ops), origin_(origin), native_(native) {}
    void place_child(RNode child, const Rect& rect) override {
      const Rect moved{{origin_.x + rect.origin.x, origin_.y + rect.origin.y}, rect.size};
      if (native_) {
        ops_.place_child_native(child, moved);
      } else {
        ops_.place_child(child, moved);
      }
    }
    void place_child_native(RNode child, const Rect& rect) override {
      ops_.place_child_native(
          child, Rect{{origin_.x + rect.origin.x, origin_.y + rect.origin.y}, rect.size});
    }

   private:
    vesk_geometry::Point origin_;
    bool native_;
  };

  const PartsRowLayout::Part* part_of(RNode child) const {
    const std::size_t count = std::min(children_.size(), parts_.size());
    for (std::size_t i = 0; i < count; ++i) {
      if (children_[i] == child) return parts_[i].layout ? &parts_[i] : nullptr;
    }
    return nullptr;
  }

  std::span<const RNode> children_;
  std::span<const PartsRowLayout::Part> parts_;
};

}  // namespace

PartsRowLayout::PartsRowLayout(double spacing, std::uint8_t alignment, std::vector<Part> parts)
    : stack_(spacing, alignment, vesk_core::layout::StackLayout::kHorizontal),
      parts_(std::move(parts)) {}

Size PartsRowLayout::measure(LayoutOps& ops, std::span<const RNode> children,
                             const SizeProposal& proposal) {
  PartOps parts(ops, children, parts_);
  return stack_.measure(parts, children, proposal);
}

void PartsRowLayout::place(LayoutOps& ops, std::span<const RNode> children, const Rect& bounds) {
  PartOps parts(ops, children, parts_);
  stack_.place(parts, children, bounds);
}

std::optional<double> PartsRowLayout::baseline(LayoutOps& ops, std::span<const RNode> children,
                                               Size size) {
  PartOps parts(ops, children, parts_);
  return stack_.baseline(parts, children, size);
}

std::shared_ptr<RowPartLayout> RowPartLayouts::get(vesk_geometry::Insets insets,
                                                   std::optional<double> min_width, bool grows) {
  const Settings settings{insets.top,
                          insets.leading,
                          insets.bottom,
                          insets.trailing,
                          min_width.has_value(),
                          min_width.value_or(0),
                          grows};
  const auto number = [](double value) { return !std::isnan(value); };
  if (!number(insets.top) || !number(insets.leading) || !number(insets.bottom) ||
      !number(insets.trailing) || !number(min_width.value_or(0))) {
    return std::make_shared<RowPartLayout>(insets, min_width, grows);  // no order among them
  }
  std::shared_ptr<RowPartLayout>& layout = made_[settings];
  if (!layout) layout = std::make_shared<RowPartLayout>(insets, min_width, grows);
  return layout;
}

// ---- Rows ----

namespace {

vesk_spec::Font heading_font(std::uint8_t level) {
  switch (level) {
    case 1:
      return vesk_spec::Font::Title;
    case 2:
      return vesk_spec::Font::Title2;
    case 3:
      return vesk_spec::Font::Title3;
    case 4:
      return vesk_spec::Font::Headline;
    case 5:
      return vesk_spec::Font::Subheadline;
    default:
      return vesk_spec::Font::Footnote;
  }
}

}  // namespace

AnyPiece RowStyle::text(std::string text, std::size_t index, const TextOptions& options,
                        std::shared_ptr<sources::TextFeed> feed) const {
  // The block hands the label each new text of its row through the feed (synchronise compares
  // the blocks first): no reaction per row, and no copy of the last text.
  leaves::Label label = leaves::Label(sources::TextSource::fed(std::move(text), std::move(feed)))
                            .font(options.font)
                            .markdown(options.markdown)
                            .monospaced(options.monospaced);
  if (options.bold) label = std::move(label).weight(vesk_spec::FontWeight::Bold);
  if (color) label = std::move(label).color(*color);
  if (on_link) {
    label = std::move(label).on_link(
        [handler = on_link](std::string_view target) { (*handler)(target); });
  }
  if (!selectable && !row_id) return std::move(label).any();
  auto decorated = std::move(label).decorated();
  if (selectable) decorated = std::move(decorated).selectable();
  if (row_id) decorated = std::move(decorated).id((*row_id)(index));
  return std::move(decorated).any();
}

AnyPiece RowStyle::build(const RowKey& key, const MarkdownBlock& block, std::size_t index,
                         const std::shared_ptr<sources::TextFeed>& feed,
                         std::optional<Signal<MarkdownBlock>> code) const {
  AnyPiece content = [&]() -> AnyPiece {
    switch (key.kind) {
      case RowKey::Heading: {
        const std::uint8_t level = key.detail;
        return decorators::decorate(
                   text(block.text, index, TextOptions{heading_font(level), true, level > 4, false}, feed))
            .a11y([level](decorators::A11yBuilder builder) {
              return std::move(builder).role(vesk_spec::Role::heading(level));
            })
            .any();
      }
      case RowKey::Code: {
        std::vector<AnyPiece> card;
        if (key.detail == 1) {
          const Signal<MarkdownBlock> shown = code ? *code : Signal<MarkdownBlock>(block);
          std::vector<AnyPiece> header;
          header.push_back(leaves::Label(sources::TextSource::dynamic(
                                             [shown] { return MarkdownCode(shown).language(); }))
                               .font(vesk_spec::Font::Caption)
                               .secondary()
                               .any());
          header.push_back(leaves::spacer());
          if (code_accessory) header.push_back((*code_accessory)(MarkdownCode(shown)));
          card.push_back(containers::row(std::move(header)).spacing(0.0).alignment(1));
        }
        card.push_back(text(block.text, index, TextOptions{font, false, false, true}, feed));
        return decorators::decorate(containers::column(std::move(card)).spacing(4.0).alignment(0))
            .padding(12.0)
            .push(decorators::op_surface(10, 0))
            .any();
      }
      case RowKey::Rule:
        return leaves::divider().any();
      default:
        return text(block.text, index, TextOptions{font, true, false, false}, feed);
    }
  }();

  std::vector<AnyPiece> pieces;
  std::vector<PartsRowLayout::Part> parts;
  for (std::uint8_t level = 0; level < key.quote; ++level) {
    pieces.push_back(leaves::vertical_divider().any());
    parts.emplace_back();
  }
  const bool marked = key.marker != 0;
  if (marked) {
    std::string mark =
        key.marker == 1 ? std::string("\u2022") : fmt::format("{}.", key.marker_number);
    const double indent = key.list > 0 ? (key.list - 1) * kIndent : 0;
    pieces.push_back(leaves::Label(std::move(mark)).font(font).secondary().any());
    parts.push_back(PartsRowLayout::Part{
        part_layouts.get(
            vesk_geometry::Insets{
                .top = key.spacing, .leading = indent, .bottom = 0, .trailing = 0},
            kMarkerWidth, false),
        vesk_core::layout::LayoutFlex{}});
  }
  pieces.push_back(std::move(content));
  parts.push_back(PartsRowLayout::Part{
      part_layouts.get(vesk_geometry::Insets{.top = key.spacing,
                                             .leading = marked ? 0 : key.list * kIndent,
                                             .bottom = 0,
                                             .trailing = 0},
                       std::nullopt, true),
      vesk_core::layout::grow_flex(vesk_core::layout::Dimension::Width)});
  // Rows of the same settings share their layout.
  std::shared_ptr<PartsRowLayout>& layout = row_layouts[{
      key.quote, marked ? parts[key.quote].layout.get() : nullptr, parts.back().layout.get()}];
  if (!layout) {
    layout = std::make_shared<PartsRowLayout>(
        kGap, marked ? vesk_core::layout::StackLayout::kFirstBaseline : 0, std::move(parts));
  }
  return AnyPiece::from(
      vesk_core::build::PieceFn{[pieces = std::move(pieces), layout](BuildCx& cx) mutable -> RNode {
        // A row draws nothing of its own: it has no view, and its parts' views sit in the
        // block's column view at the places the row gives them.
        const RNode row = cx.layout_only(layout, vesk_core::layout::LayoutFlex{}, false);
        BuildCx inner{row};
        for (AnyPiece& piece : pieces) std::move(piece).build(inner);
        return row;
      }});
}

// ---- The block ----

namespace {

// What a row keeps of the block it shows: every field but the text, which its label shows, and
// the text's fingerprint, which tells a changed block from the same one as the document tells a
// changed run of its text (a long document has a row per block, and its text once in them).
struct ShownBlock {
  std::uint64_t text = 0;  // the text's fingerprint
  BlockKind kind;
  ItemMarker marker;
  bool after_blank = false;
  std::uint8_t quote_depth = 0;
  std::uint8_t list_depth = 0;

  explicit ShownBlock(const MarkdownBlock& block)
      : text(vesk_spec::markdown::text_fingerprint(block.text)),
        kind(block.kind),
        marker(block.marker),
        after_blank(block.after_blank),
        quote_depth(block.quote_depth),
        list_depth(block.list_depth) {}

  // Whether the row shows `block` as it is.
  bool shows(const MarkdownBlock& block) const {
    return after_blank == block.after_blank && quote_depth == block.quote_depth &&
           list_depth == block.list_depth && marker == block.marker && kind == block.kind &&
           text == vesk_spec::markdown::text_fingerprint(block.text);
  }
};

struct BlockRow {
  RowKey key;
  ShownBlock block;
  // A code row's block, for its header and accessory, which read it as it changes; the other
  // rows read theirs only when they are built (a long document has a row per block).
  std::optional<Signal<MarkdownBlock>> code;
  RNode node;
  Scope scope;
  // Where the row's text label takes a new text of the block (rules show none).
  std::shared_ptr<sources::TextFeed> feed;
};

struct BlockState {
  std::shared_ptr<const RowStyle> style;
  RNode host;
  Scope build_scope;
  // The document keeps only its checkpoints and the fingerprints of its text: each update hands
  // the blocks parsed again to the rows, whose labels show every text once.
  MarkdownDocument document;
  std::vector<BlockRow> rows;
};

// The row key of `tail[j]`, block `first + j` of the document: the block before the first one
// parsed again is the one its row shows.
RowKey tail_key(const BlockState& state, std::vector<MarkdownBlock>& tail, std::size_t first,
                std::size_t j) {
  const RowStyle& style = *state.style;
  const bool accessory = style.code_accessory != nullptr;
  if (j > 0 || first == 0) return row_key(tail, j, style.block_spacing, accessory);
  std::array<MarkdownBlock, 2> pair;
  const ShownBlock& shown = state.rows[first - 1].block;
  pair[0].kind = shown.kind;
  pair[0].marker = shown.marker;
  pair[0].after_blank = shown.after_blank;
  pair[0].quote_depth = shown.quote_depth;
  pair[0].list_depth = shown.list_depth;
  pair[1] = std::move(tail[0]);
  const RowKey key = row_key(pair, 1, style.block_spacing, accessory);
  tail[0] = std::move(pair[1]);
  return key;
}

// Disposes the rows from `from` on (scope, then nodes) and drops them from the list.
void dispose_rows(BlockState& state, std::size_t from) {
  for (std::size_t i = from; i < state.rows.size(); ++i) {
    const BlockRow& row = state.rows[i];
    row.scope.dispose();
    tree::with_tree([&](tree::TreeOps& ops) {
      if (ops.node_exists(row.node)) ops.remove_subtree(row.node);
    });
  }
  if (from < state.rows.size()) {
    state.rows.erase(state.rows.begin() + static_cast<std::ptrdiff_t>(from), state.rows.end());
  }
}

void synchronise(BlockState& state, std::string_view text) {
  if (!tree::with_tree([&](tree::TreeOps& ops) { return ops.node_exists(state.host); })) return;
  // The rows below the first block parsed again show blocks kept as they were: compare from
  // there, each row holding what it shows.
  std::optional<vesk_spec::markdown::BlockTail> tail = state.document.update_tail(text);
  if (!tail) return;
  const std::size_t first = tail->first;
  std::vector<MarkdownBlock>& blocks = tail->blocks;
  const RowStyle& style = *state.style;
  // The first build makes a row for every block: room for exactly those, rather than up to twice
  // as many by doubling (later growth doubles as usual).
  if (state.rows.empty()) state.rows.reserve(blocks.size());
  for (std::size_t j = 0; j < blocks.size(); ++j) {
    const std::size_t i = first + j;
    const RowKey key = tail_key(state, blocks, first, j);
    if (i < state.rows.size() && state.rows[i].key == key) {
      BlockRow& row = state.rows[i];
      if (!row.block.shows(blocks[j])) {
        if (key.kind != RowKey::Rule) row.feed->show(blocks[j].text);
        row.block = ShownBlock(blocks[j]);  // its depths stay for the next key
        if (row.code) row.code->set(std::move(blocks[j]));
      }
      continue;
    }
    dispose_rows(state, i);
    const Scope scope = Scope::create_child(state.build_scope);
    try {
      scope.enter([&] {
        std::optional<Signal<MarkdownBlock>> code;
        if (key.kind == RowKey::Code && key.detail == 1) code.emplace(blocks[j]);
        std::shared_ptr<sources::TextFeed> feed;
        if (key.kind != RowKey::Rule) feed = std::make_shared<sources::TextFeed>();
        AnyPiece piece = style.build(key, blocks[j], i, feed, code);
        BuildCx cx{state.host};
        const RNode node = std::move(piece).build(cx);
        state.rows.push_back(BlockRow{key, ShownBlock(blocks[j]), code, node, scope, std::move(feed)});
      });
    } catch (...) {
      scope.dispose();
      // Block i went with the failed row: the next synchronisation parses the text afresh and
      // compares every row.
      state.document = MarkdownDocument{};
      throw;
    }
  }
  dispose_rows(state, first + blocks.size());
}

}  // namespace

RNode Markdown::build(BuildCx& cx) && {
  auto style = std::make_shared<const RowStyle>(std::move(style_));
  vesk_core::build::PieceFn rows{[style, source = std::move(source_)](BuildCx& column) -> RNode {
    vesk_core::layout::LayoutFlex facts;
    facts.transparent = true;
    const RNode host =
        column.layout_only(std::make_shared<vesk_core::layout::PassThrough>(), facts, false);
    auto state = std::make_shared<BlockState>();
    state->style = style;
    state->host = host;
    state->build_scope = Scope::current();
    synchronise(*state, source.initial());
    if (!source.is_fixed()) {
      // Like a watch, but without keeping the previous text: the document already holds what
      // it needs of it, and a long text would be kept twice.
      vesk_reactive::create_reaction(
          [source, state, first = true]() mutable {
            const std::string next = source.resolve();
            if (first) {
              first = false;
              return;
            }
            vesk_reactive::untrack([&] { synchronise(*state, next); });
          },
          vesk_reactive::kEffectPriority);
    }
    return host;
  }};
  std::vector<AnyPiece> children;
  children.push_back(AnyPiece::from(std::move(rows)));
  return containers::column(std::move(children)).spacing(0.0).alignment(0).build(cx);
}

}  // namespace vesk_pieces::markdown
