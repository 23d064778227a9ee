// The Markdown block's rows: their keys and spacing, the pieces of each kind of row, and the
// synchronisation of the built rows with a re-parsed document.
#include <vesk_pieces/markdown/markdown.hpp>

#include <vesk_pieces/containers/column.hpp>
#include <vesk_pieces/containers/row.hpp>
#include <vesk_pieces/leaves/label.hpp>
#include <vesk_pieces/leaves/leaves.hpp>

#include <vesk_core/layout.hpp>
#include <vesk_core/tree/access.hpp>
#include <vesk_core/tree/tree_ops.hpp>

#include <vesk_reactive/effect.hpp>
#include <vesk_reactive/runtime.hpp>
#include <vesk_reactive/scope.hpp>
#include <vesk_spec/a11y.hpp>

#include <fmt/format.h>

#include <string>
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

AnyPiece RowStyle::text(Signal<MarkdownBlock> block, std::size_t index,
                        const TextOptions& options) const {
  leaves::Label label = leaves::Label(sources::TextSource::dynamic([block] {
                          return block.with([](const MarkdownBlock& b) { return b.text; });
                        }))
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

AnyPiece RowStyle::build(const RowKey& key, Signal<MarkdownBlock> block, std::size_t index) const {
  AnyPiece content = [&]() -> AnyPiece {
    switch (key.kind) {
      case RowKey::Heading: {
        const std::uint8_t level = key.detail;
        return decorators::decorate(
                   text(block, index, TextOptions{heading_font(level), true, level > 4, false}))
            .a11y([level](decorators::A11yBuilder builder) {
              return std::move(builder).role(vesk_spec::Role::heading(level));
            })
            .any();
      }
      case RowKey::Code: {
        std::vector<AnyPiece> card;
        if (key.detail == 1) {
          std::vector<AnyPiece> header;
          header.push_back(leaves::Label(sources::TextSource::dynamic(
                                             [block] { return MarkdownCode(block).language(); }))
                               .font(vesk_spec::Font::Caption)
                               .secondary()
                               .any());
          header.push_back(leaves::spacer());
          if (code_accessory) header.push_back((*code_accessory)(MarkdownCode(block)));
          card.push_back(containers::row(std::move(header)).spacing(0.0).alignment(1));
        }
        card.push_back(text(block, index, TextOptions{font, false, false, true}));
        return decorators::decorate(containers::column(std::move(card)).spacing(4.0).alignment(0))
            .padding(12.0)
            .push(decorators::op_surface(10, 0))
            .any();
      }
      case RowKey::Rule:
        return leaves::divider().any();
      default:
        return text(block, index, TextOptions{font, true, false, false});
    }
  }();

  std::vector<AnyPiece> parts;
  for (std::uint8_t level = 0; level < key.quote; ++level) {
    parts.push_back(leaves::vertical_divider().any());
  }
  const bool marked = key.marker != 0;
  if (marked) {
    std::string mark =
        key.marker == 1 ? std::string("\u2022") : fmt::format("{}.", key.marker_number);
    const double indent = key.list > 0 ? (key.list - 1) * kIndent : 0;
    parts.push_back(leaves::Label(std::move(mark))
                        .font(font)
                        .secondary()
                        .decorated()
                        .min_width(kMarkerWidth)
                        .padding(vesk_geometry::Insets{
                            .top = key.spacing, .leading = indent, .bottom = 0, .trailing = 0})
                        .any());
  }
  parts.push_back(decorators::decorate(std::move(content))
                      .padding(vesk_geometry::Insets{.top = key.spacing,
                                                     .leading = marked ? 0 : key.list * kIndent,
                                                     .bottom = 0,
                                                     .trailing = 0})
                      .grow(vesk_core::layout::Dimension::Width)
                      .any());
  return containers::row(std::move(parts)).spacing(kGap).alignment(marked ? 3 : 0);
}

// ---- The block ----

namespace {

struct BlockRow {
  RowKey key;
  Signal<MarkdownBlock> block;
  RNode node;
  Scope scope;
};

struct BlockState {
  std::shared_ptr<const RowStyle> style;
  RNode host;
  Scope build_scope;
  MarkdownDocument document;
  std::vector<BlockRow> rows;
};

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
  const std::size_t first = state.document.update(text);
  const std::vector<MarkdownBlock>& blocks = state.document.blocks;
  const RowStyle& style = *state.style;
  const bool accessory = style.code_accessory != nullptr;
  // The first build makes a row for every block: room for exactly those, rather than up to twice
  // as many by doubling (later growth doubles as usual).
  if (state.rows.empty()) state.rows.reserve(blocks.size());
  for (std::size_t i = first; i < blocks.size(); ++i) {
    const RowKey key = row_key(blocks, i, style.block_spacing, accessory);
    if (i < state.rows.size() && state.rows[i].key == key) {
      const BlockRow& row = state.rows[i];
      const bool same =
          row.block.with_untracked([&](const MarkdownBlock& shown) { return shown == blocks[i]; });
      if (!same) row.block.set(blocks[i]);
      continue;
    }
    dispose_rows(state, i);
    const Scope scope = Scope::create_child(state.build_scope);
    try {
      scope.enter([&] {
        const Signal<MarkdownBlock> block(blocks[i]);
        AnyPiece piece = style.build(key, block, i);
        BuildCx cx{state.host};
        const RNode node = std::move(piece).build(cx);
        state.rows.push_back(BlockRow{key, block, node, scope});
      });
    } catch (...) {
      scope.dispose();
      throw;
    }
  }
  dispose_rows(state, blocks.size());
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
      vesk_reactive::watch(
          [source] { return source.resolve(); },
          [state](const std::string& next, const std::string&) { synchronise(*state, next); });
    }
    return host;
  }};
  std::vector<AnyPiece> children;
  children.push_back(AnyPiece::from(std::move(rows)));
  return containers::column(std::move(children)).spacing(0.0).alignment(0).build(cx);
}

}  // namespace vesk_pieces::markdown
