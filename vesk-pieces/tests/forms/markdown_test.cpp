// The Markdown block on the recording back end: the rows each kind of block builds, the gaps
// between blocks, list markers and indentation, quote bars, code cards, and what an edit of a
// computed text keeps, writes and rebuilds.
#include "../support/modifier_fixture.hpp"

#include <vesk_pieces/markdown/markdown.hpp>

#include <vesk_core/direction.hpp>
#include <vesk_core/layout/stack.hpp>
#include <vesk_core/layout/wraps.hpp>
#include <vesk_pieces/decorators/decorated.hpp>
#include <vesk_pieces/leaves/label.hpp>
#include <vesk_pieces/leaves/leaves.hpp>
#include <vesk_reactive/flush.hpp>
#include <vesk_reactive/scope.hpp>
#include <vesk_reactive/signal.hpp>
#include <vesk_spec/a11y.hpp>
#include <vesk_spec/builtin.hpp>
#include <vesk_spec/event.hpp>
#include <vesk_spec/props.hpp>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace vesk_pieces::markdown;
using vesk_core::layout::StackLayout;
using vesk_pieces::modifier_testing::ModifierFixture;
using vesk_reactive::Signal;
using vesk_spec::Font;
using vesk_spec::props::LabelPatch;
using vesk_spec::props::LabelProps;

constexpr double kW = 12;  // the default gap between blocks

const vesk_core::element_id::Declaration kBlockRow{
    "markdown_test_row", "vesk-pieces-tests", "0.1.0", "", 0, true};

class MarkdownTest : public ModifierFixture {
 protected:
  void SetUp() override {
    ModifierFixture::SetUp();
    scope_ = vesk_reactive::Scope::create_child(vesk_reactive::Scope::root());
  }
  void TearDown() override {
    scope_.dispose();
    ModifierFixture::TearDown();
  }

  RNode show(Markdown block) {
    column_ = scope_.enter([&] { return build(std::move(block)); });
    return column_;
  }
  RNode host() const { return children_of(column_).at(0); }
  std::vector<RNode> rows() const { return children_of(host()); }
  RNode row(std::size_t index) const { return rows().at(index); }
  // The row's content, its last child, and the part layout it is placed through (padding that
  // grows).
  RNode content(RNode line) const { return children_of(line).back(); }
  const RowPartLayout& content_padding(RNode line) const {
    const RowPartLayout* part = layout_of<PartsRowLayout>(line).part(children_of(line).size() - 1);
    EXPECT_NE(part, nullptr);
    return *part;
  }
  double spacing(RNode line) const { return content_padding(line).insets().top; }
  // The marker's part layout (padding and minimum width): the marker is the row's first child
  // after any quote bars.
  const RowPartLayout& marker_padding(RNode line, std::size_t quotes = 0) const {
    const RowPartLayout* part = layout_of<PartsRowLayout>(line).part(quotes);
    EXPECT_NE(part, nullptr);
    return *part;
  }
  std::string marker(RNode line, std::size_t quotes = 0) const {
    return props_of<LabelProps>(children_of(line).at(quotes)).text;
  }
  const LabelProps& text_of(RNode node) const { return props_of<LabelProps>(node); }
  std::vector<std::string> text_patches(RNode node) const {
    std::vector<std::string> found;
    for (const LabelPatch& patch : view_of(node).patches_of<LabelPatch>()) {
      if (const auto* text = std::get_if<LabelPatch::Text>(&patch)) found.push_back(text->text);
      if (const auto* styled = std::get_if<LabelPatch::Styled>(&patch)) {
        found.push_back(styled->text);
      }
    }
    return found;
  }

  vesk_reactive::Scope scope_;
  RNode column_;
};

// One host stands for the padding, minimum-width and grow wrappers nested (grow outermost): the
// same facts for the row, the same size reported, and its child at the same place and size,
// under open, roomy and cramped offers and bounds, for a child of fixed size, one that shrinks to
// a smaller offer and one that fills whatever it is offered.
TEST_F(MarkdownTest, ARowPartMeasuresAndPlacesAsTheNestedWrappersWould) {
  using vesk_core::build::AnyPiece;
  using vesk_core::layout::Dimension;
  using vesk_geometry::Insets;
  using vesk_geometry::Rect;
  using vesk_geometry::Size;
  using vesk_pieces::modifier_testing::ProbePiece;
  struct Shape {
    Insets insets;
    std::optional<double> min_width;
    bool grows;
  };
  const Shape shapes[] = {
      {{.top = 12, .leading = 30, .bottom = 0, .trailing = 0}, std::nullopt, true},  // content
      {{.top = 4, .leading = 30, .bottom = 0, .trailing = 0}, 22.0, false},          // marker
      {{.top = 3, .leading = 5, .bottom = 2, .trailing = 7}, 40.0, true},
      {{.top = 3, .leading = 5, .bottom = 2, .trailing = 7}, std::nullopt, false},
  };
  struct Offer {
    std::optional<double> width;
    std::optional<double> height;
  };
  const Offer offers[] = {{200.0, 100.0},        {10.0, 100.0},       {std::nullopt, std::nullopt},
                          {200.0, std::nullopt}, {std::nullopt, 5.0}, {3.0, 2.0}};
  const Rect bounds[] = {Rect{{0, 0}, {250, 90}}, Rect{{0, 0}, {12, 8}}, Rect{{0, 0}, {0, 0}}};
  struct Child {
    Size natural;
    bool shrinks;
  };
  const Child children[] = {{{30, 20}, false}, {{30, 20}, true}, {{1000, 1000}, true}};
  for (const Shape& shape : shapes) {
    for (const Child& kind : children) {
      const bool shrinks = kind.shrinks;
      ProbePiece nested_child{kind.natural};
      nested_child.shrinks = shrinks;
      const auto nested_inner = nested_child.built;
      AnyPiece nested = AnyPiece::from(std::move(nested_child));
      if (shape.min_width) {
        nested =
            vesk_pieces::decorators::decorate(std::move(nested)).min_width(*shape.min_width).any();
      }
      nested = vesk_pieces::decorators::decorate(std::move(nested)).padding(shape.insets).any();
      if (shape.grows) {
        nested = vesk_pieces::decorators::decorate(std::move(nested)).grow(Dimension::Width).any();
      }
      const RNode nested_host = build(std::move(nested));

      ProbePiece part_child{kind.natural};
      part_child.shrinks = shrinks;
      const auto part_inner = part_child.built;
      const RNode part_host = build(vesk_core::build::PieceFn{
          [&shape, child = std::move(part_child)](vesk_core::build::BuildCx& cx) mutable {
            const RNode host = cx.layout_only(
                std::make_shared<RowPartLayout>(shape.insets, shape.min_width, shape.grows),
                shape.grows ? vesk_core::layout::grow_flex(Dimension::Width)
                            : vesk_core::layout::LayoutFlex{},
                false);
            vesk_core::build::BuildCx inner{host};
            std::move(child).build(inner);
            return host;
          }});
      ASSERT_EQ(children_of(part_host).size(), 1U);
      const std::string label =
          fmt::format("min {} grows {} child {} shrinks {}", shape.min_width.value_or(-1),
                      shape.grows, kind.natural.width, shrinks);
      EXPECT_EQ(data(part_host).facts, data(nested_host).facts) << label;
      for (const Offer& offer : offers) {
        EXPECT_EQ(measure(part_host, offer.width, offer.height),
                  measure(nested_host, offer.width, offer.height))
            << label << " offer " << offer.width.value_or(-1) << " × " << offer.height.value_or(-1);
      }
      for (const Rect& rect : bounds) {
        place(nested_host, rect);
        place(part_host, rect);
        // Both hosts sit at the root's origin: frames in the window's space compare directly.
        EXPECT_EQ(frame(**part_inner), frame(**nested_inner))
            << label << " bounds " << rect.size.width << " × " << rect.size.height;
      }
    }
  }
}

// A view-less child of a natural size (or the offer, when smaller and `shrinks`) whose first
// baseline sits `baseline` below its top.
class BaselineProbe final : public vesk_core::layout::Layout {
 public:
  BaselineProbe(vesk_geometry::Size natural, bool shrinks, double baseline)
      : natural_(natural), shrinks_(shrinks), baseline_(baseline) {}
  vesk_geometry::Size measure(vesk_core::layout::LayoutOps&, std::span<const RNode>,
                              const vesk_core::layout::SizeProposal& proposal) override {
    vesk_geometry::Size size = natural_;
    if (shrinks_ && proposal.width) size.width = std::min(size.width, *proposal.width);
    if (shrinks_ && proposal.height) size.height = std::min(size.height, *proposal.height);
    return size;
  }
  void place(vesk_core::layout::LayoutOps&, std::span<const RNode>,
             const vesk_geometry::Rect&) override {}
  std::optional<double> baseline(vesk_core::layout::LayoutOps&, std::span<const RNode>,
                                 vesk_geometry::Size) override {
    return baseline_;
  }

 private:
  vesk_geometry::Size natural_;
  bool shrinks_;
  double baseline_;
};

// A row holding its parts directly, without a view, lays them out as the row stack of part hosts
// would: the same size, and every child (quote bars, marker, content) at the same place and size,
// with and without quote bars and a marker, aligned at the top or by first baselines, under open,
// roomy and cramped offers and bounds, left to right and right to left.
TEST_F(MarkdownTest, ARowOfPartsMeasuresAndPlacesAsTheRowOfPartHostsWould) {
  using vesk_core::build::AnyPiece;
  using vesk_core::build::BuildCx;
  using vesk_geometry::Insets;
  using vesk_geometry::Rect;
  using vesk_geometry::Size;
  struct Shape {
    std::uint8_t quotes;
    bool marked;
    std::uint8_t alignment;
  };
  const Shape shapes[] = {{0, false, 0},
                          {0, true, StackLayout::kFirstBaseline},
                          {2, false, 0},
                          {1, true, StackLayout::kFirstBaseline},
                          {1, true, 0}};
  struct Child {
    Size natural;
    bool shrinks;
    double baseline;
  };
  const Child contents[] = {{{30, 20}, false, 15}, {{300, 40}, true, 12}, {{2000, 900}, true, 30}};
  const Child mark{{8, 14}, false, 11};
  const std::optional<double> offers[] = {200.0, 10.0, std::nullopt, 0.0};
  const Rect bounds[] = {Rect{{0, 0}, {250, 90}}, Rect{{0, 0}, {12, 8}}, Rect{{0, 0}, {0, 0}},
                         Rect{{7, 40}, {250, 90}}};
  using vesk_geometry::LayoutDirection;
  const LayoutDirection directions[] = {LayoutDirection::LeftToRight, LayoutDirection::RightToLeft};
  // The thread's direction goes back to what it was when the test ends.
  struct Restore {
    LayoutDirection direction = vesk_core::layout_direction();
    ~Restore() { vesk_core::set_layout_direction(direction); }
  } restore;
  RowPartLayouts made;
  const auto marker_layout =
      made.get(Insets{.top = 4, .leading = 30, .bottom = 0, .trailing = 0}, 22.0, false);

  for (const Shape& shape : shapes) {
    const auto content_layout = made.get(
        Insets{.top = 12, .leading = shape.marked ? 0.0 : 60.0, .bottom = 0, .trailing = 0},
        std::nullopt, true);
    for (const Child& content : contents) {
      // The children of one row, each built under `parent`; answers them in order.
      const auto build_children = [&](RNode parent, bool in_hosts) {
        std::vector<RNode> built;
        BuildCx cx{parent};
        const auto probe = [&](const Child& child, const std::shared_ptr<RowPartLayout>& host,
                               vesk_core::layout::LayoutFlex facts) {
          BuildCx at = cx;
          if (in_hosts) at = BuildCx{cx.layout_only(host, facts, false)};
          built.push_back(at.layout_only(
              std::make_shared<BaselineProbe>(child.natural, child.shrinks, child.baseline), {},
              false));
        };
        for (std::uint8_t bar = 0; bar < shape.quotes; ++bar) {
          built.push_back(
              vesk_core::build::build_piece(vesk_pieces::leaves::vertical_divider(), cx));
        }
        if (shape.marked) probe(mark, marker_layout, {});
        probe(content, content_layout,
              vesk_core::layout::grow_flex(vesk_core::layout::Dimension::Width));
        return built;
      };
      std::vector<RNode> in_hosts;
      const RNode hosts_row = build(vesk_core::build::PieceFn{[&](BuildCx& cx) {
        const RNode row = cx.native(vesk_spec::kind::kContainer, vesk_spec::props::ContainerProps{},
                                    std::make_shared<StackLayout>(RowStyle::kGap, shape.alignment,
                                                                  StackLayout::kHorizontal),
                                    {}, false);
        in_hosts = build_children(row, true);
        return row;
      }});
      std::vector<PartsRowLayout::Part> parts(shape.quotes);
      if (shape.marked) parts.push_back({marker_layout, {}});
      parts.push_back(
          {content_layout, vesk_core::layout::grow_flex(vesk_core::layout::Dimension::Width)});
      std::vector<RNode> direct;
      // As the block builds it: without a view of its own.
      const RNode parts_row = build(vesk_core::build::PieceFn{[&](BuildCx& cx) {
        const RNode row = cx.layout_only(
            std::make_shared<PartsRowLayout>(RowStyle::kGap, shape.alignment, std::move(parts)), {},
            false);
        direct = build_children(row, false);
        return row;
      }});
      ASSERT_EQ(direct.size(), in_hosts.size());
      ASSERT_EQ(children_of(parts_row), direct);

      const std::string label =
          fmt::format("quotes {} marked {} alignment {} content {}", shape.quotes, shape.marked,
                      shape.alignment, content.natural.width);
      for (const std::optional<double>& width : offers) {
        EXPECT_EQ(measure(parts_row, width, std::nullopt), measure(hosts_row, width, std::nullopt))
            << label << " offer " << width.value_or(-1);
      }
      for (const LayoutDirection direction : directions) {
        vesk_core::set_layout_direction(direction);
        for (const Rect& rect : bounds) {
          place(hosts_row, rect);
          place(parts_row, rect);
          // The row of hosts has a view: its children's frames are in its own space. The row of
          // parts has none: its children's frames are in the space of the root's view.
          for (std::size_t i = 0; i < direct.size(); ++i) {
            Rect expected = frame(in_hosts[i]);
            expected.origin.x += rect.origin.x;
            expected.origin.y += rect.origin.y;
            EXPECT_EQ(frame(direct[i]), expected)
                << label << " child " << i << " bounds " << rect.size.width << " right to left "
                << (direction == LayoutDirection::RightToLeft);
          }
        }
      }
    }
  }
}

TEST_F(MarkdownTest, AnEmptyTextGivesTheColumnAndItsHostWithoutRows) {
  show(Markdown(""));
  EXPECT_EQ(data(column_).kind, vesk_spec::kind::kContainer);
  ASSERT_EQ(children_of(column_).size(), 1U);
  EXPECT_TRUE(data(host()).facts.transparent);
  EXPECT_TRUE(rows().empty());
}

TEST_F(MarkdownTest, HeadingsAreTitledLabelsAnnouncedWithTheirLevelAndSpacedByLevel) {
  show(Markdown("# Top\nFirst\n\n## Second\n\n### Third\n\nText\n\n##### Five\n\n###### Six"));
  ASSERT_EQ(rows().size(), 7U);
  const RNode top = content(row(0));
  EXPECT_EQ(text_of(top).text, "Top");
  EXPECT_EQ(text_of(top).font.font, Font(Font::Title));
  EXPECT_EQ(tree_->node_a11y(top)->role, vesk_spec::Role::heading(1));
  EXPECT_EQ(layout_of<PartsRowLayout>(row(0)).stack().alignment(), 0);

  struct Case {
    std::size_t row;
    std::string text;
    Font font;
    double spacing;
    bool bold;
  };
  const Case cases[] = {
      {0, "Top", Font::Title, 0, false},
      {1, "First", Font::Body, kW, false},           // a paragraph after a heading
      {2, "Second", Font::Title2, kW * 1.5, false},  // a level-2 heading after a paragraph
      {3, "Third", Font::Title3, kW, false},
      {4, "Text", Font::Body, kW, false},
      {5, "Five", Font::Subheadline, kW, true},
      {6, "Six", Font::Footnote, kW, true},
  };
  for (const Case& c : cases) {
    const LabelProps& label = text_of(content(row(c.row)));
    EXPECT_EQ(label.text, c.text);
    EXPECT_EQ(label.font.font, c.font) << c.text;
    EXPECT_EQ(spacing(row(c.row)), c.spacing) << c.text;
    EXPECT_EQ(label.font.weight == vesk_spec::FontWeight::Bold, c.bold) << c.text;
  }
}

TEST_F(MarkdownTest, ListItemsCarryMarkersIndentedByDepthAndTightItemsSitCloser) {
  show(Markdown("- one\n- two\n\n- three\n  - deep\n\n1. first\n2. second"));
  ASSERT_EQ(rows().size(), 6U);
  // A row is a view-less node holding its marker and content labels themselves.
  EXPECT_FALSE(data(row(0)).has_view());
  EXPECT_EQ(children_of(row(0)).size(), 2U);
  EXPECT_EQ(marker(row(0)), "\u2022");
  EXPECT_EQ(spacing(row(1)), kW / 3);  // tight
  EXPECT_EQ(spacing(row(2)), kW);      // after a blank line
  EXPECT_EQ(layout_of<PartsRowLayout>(row(0)).stack().alignment(), StackLayout::kFirstBaseline);
  EXPECT_EQ(marker_padding(row(0)).insets().leading, 0);
  EXPECT_EQ(content_padding(row(0)).insets().leading, 0);
  EXPECT_EQ(marker_padding(row(3)).insets().leading, 30);
  EXPECT_EQ(marker_padding(row(1)).insets().top, kW / 3);
  EXPECT_EQ(marker(row(4)), "1.");
  EXPECT_EQ(marker(row(5)), "2.");
  // The marker is at least 22 wide: its label is placed through a minimum-width part.
  EXPECT_EQ(marker_padding(row(0)).min_width(), 22);
}

TEST_F(MarkdownTest, QuotesGetOneBarPerLevelAndCodeCardsAHeaderOnlyWhenTheyNeedOne) {
  show(Markdown("> > quoted\n\n```\nplain\n```\n\n```cpp\nint x;\n```")
           .code_accessory([](MarkdownCode code) -> AnyPiece {
             return vesk_pieces::leaves::label(code.language() + " copy");
           }));
  ASSERT_EQ(rows().size(), 3U);
  const std::vector<RNode> quote_parts = children_of(row(0));
  ASSERT_EQ(quote_parts.size(), 3U);
  for (int bar = 0; bar < 2; ++bar) {
    EXPECT_TRUE(props_of<vesk_spec::props::DividerProps>(quote_parts[bar]).vertical);
  }
  EXPECT_EQ(text_of(content(row(0))).text, "quoted");

  // With an accessory every code block has a header: language, spacer, accessory.
  const RNode card = content(row(2));
  EXPECT_EQ(props_of<vesk_spec::props::ContainerProps>(card).corner_radius, 10);
  const RNode column = children_of(children_of(card).at(0)).at(0);
  const std::vector<RNode> header = children_of(children_of(column).at(0));
  ASSERT_EQ(header.size(), 3U);
  EXPECT_EQ(text_of(header[0]).text, "cpp");
  EXPECT_EQ(text_of(header[0]).font.font, Font(Font::Caption));
  EXPECT_TRUE(text_of(header[0]).secondary);
  EXPECT_EQ(text_of(header[2]).text, "cpp copy");
  EXPECT_EQ(text_of(children_of(column).at(1)).text, "int x;");
  EXPECT_TRUE(text_of(children_of(column).at(1)).font.monospace);
}

// A code row kept through an edit shows its new code, and its accessory reads the new block:
// the header follows the block as it changes, not as it was when the row was built.
TEST_F(MarkdownTest, AnEditedCodeRowShowsItsNewCodeToItsLabelAndItsAccessory) {
  Signal<std::string> text(std::string("intro\n\n```cpp\nint x;\n```"));
  show(Markdown(text).code_accessory([](MarkdownCode code) -> AnyPiece {
    return vesk_pieces::leaves::Label([code] { return code.text() + " copied"; }).any();
  }));
  ASSERT_EQ(rows().size(), 2U);
  const RNode card = content(row(1));
  const RNode column = children_of(children_of(card).at(0)).at(0);
  const RNode accessory = children_of(children_of(column).at(0)).at(2);
  const RNode code = children_of(column).at(1);
  EXPECT_EQ(text_of(accessory).text, "int x; copied");

  text.set("intro\n\n```cpp\nint y;\n```");
  vesk_reactive::flush_sync();
  EXPECT_EQ(content(row(1)), card);
  EXPECT_EQ(text_patches(code), std::vector<std::string>{"int y;"});
  EXPECT_EQ(text_patches(accessory), std::vector<std::string>{"int y; copied"});
  EXPECT_TRUE(text_patches(content(row(0))).empty());
}

TEST_F(MarkdownTest, ACodeBlockWithoutLanguageOrAccessoryHasNoHeader) {
  show(Markdown("```\nplain\n```\n\n```rust\nfn x\n```"));
  ASSERT_EQ(rows().size(), 2U);
  const auto card_column = [&](std::size_t index) {
    return children_of(children_of(content(row(index))).at(0)).at(0);
  };
  ASSERT_EQ(children_of(card_column(0)).size(), 1U);
  EXPECT_EQ(text_of(children_of(card_column(0)).at(0)).text, "plain");
  const std::vector<RNode> with_language = children_of(card_column(1));
  ASSERT_EQ(with_language.size(), 2U);
  EXPECT_EQ(text_of(children_of(with_language[0]).at(0)).text, "rust");
}

TEST_F(MarkdownTest, AnEditKeepsRowsBeforeItAndWritesOnlyTheBlockOfARowOfTheSameShape) {
  Signal<std::string> text(std::string("one\n\ntwo\n\nthree\n\nfour"));
  show(Markdown(text));
  const std::vector<RNode> before = rows();
  ASSERT_EQ(before.size(), 4U);
  const RNode third = content(before[2]);

  text.set("one\n\ntwo\n\nthree edited\n\nfour");
  vesk_reactive::flush_sync();
  EXPECT_EQ(rows(), before);
  EXPECT_EQ(content(rows()[2]), third);
  EXPECT_EQ(text_patches(third), std::vector<std::string>{"three edited"});
  EXPECT_TRUE(text_patches(content(before[3])).empty());
  EXPECT_TRUE(text_patches(content(before[1])).empty());

  // A changed shape rebuilds that row and every one after it; removed blocks lose their rows.
  text.set("one\n\ntwo\n\n# three\n\nfour");
  vesk_reactive::flush_sync();
  const std::vector<RNode> reshaped = rows();
  ASSERT_EQ(reshaped.size(), 4U);
  EXPECT_EQ(reshaped[0], before[0]);
  EXPECT_EQ(reshaped[1], before[1]);
  EXPECT_NE(reshaped[2], before[2]);
  EXPECT_NE(reshaped[3], before[3]);
  EXPECT_FALSE(tree_->node_exists(before[3]));
  text.set("one");
  vesk_reactive::flush_sync();
  EXPECT_EQ(rows(), std::vector<RNode>{before[0]});
}

// Rows of blocks that an edit parses again (from the last point where nothing was open) but
// leaves as they were get no patch; the edited ones show their new text, an emptied heading and
// a text taken back included.
TEST_F(MarkdownTest, EveryEditedRowShowsItsNewTextAndNoOtherRowIsPatched) {
  using Patches = std::vector<std::string>;
  struct Case {
    std::vector<std::string> texts;  // the first is shown, the others set one after another
    std::vector<Patches> patches;    // the text patches each row gets
  };
  const Case cases[] = {
      {{"# Title\n\nnext", "#\n\nnext"}, {{""}, {}}},
      {{"- a\n- b\n- c", "- a\n- b\n- C"}, {{}, {}, {"C"}}},
      {{"> a\n> b\n>\n> c", "> a\n> b\n>\n> c!"}, {{}, {"c!"}}},
      {{"a\n\nb\n\nc", "a\n\nB\n\nc", "a\n\nb\n\nc"}, {{}, {"B", "b"}, {}}},
      {{"```\nx\n```\n\n- a\n- b", "```\ny\n```\n\n- a\n- b"}, {{"y"}, {}, {}}},
  };
  for (const Case& c : cases) {
    Signal<std::string> text(c.texts.front());
    show(Markdown(text));
    const std::vector<RNode> before = rows();
    ASSERT_EQ(before.size(), c.patches.size()) << c.texts.front();
    std::vector<RNode> labels;
    for (const RNode line : before) {
      RNode label = content(line);
      // A code card's label is the last child of the column inside its padding.
      while (!children_of(label).empty()) label = children_of(label).back();
      labels.push_back(label);
    }
    for (std::size_t i = 1; i < c.texts.size(); ++i) {
      text.set(c.texts[i]);
      vesk_reactive::flush_sync();
    }
    EXPECT_EQ(rows(), before) << c.texts.back();
    for (std::size_t i = 0; i < labels.size(); ++i) {
      EXPECT_EQ(text_patches(labels[i]), c.patches[i]) << c.texts.back() << " row " << i;
    }
  }
}

TEST_F(MarkdownTest, RenumberingAnItemRebuildsItAndEveryRowAfterIt) {
  Signal<std::string> text(std::string("intro\n\n1. a\n2. b"));
  show(Markdown(text));
  const std::vector<RNode> before = rows();
  ASSERT_EQ(before.size(), 3U);
  text.set("intro\n\n3. a\n2. b");
  vesk_reactive::flush_sync();
  const std::vector<RNode> after = rows();
  ASSERT_EQ(after.size(), 3U);
  EXPECT_EQ(after[0], before[0]);
  EXPECT_NE(after[1], before[1]);
  EXPECT_NE(after[2], before[2]);
  EXPECT_EQ(marker(after[1]), "3.");
  EXPECT_EQ(marker(after[2]), "4.");
}

TEST_F(MarkdownTest, StyleReachesEveryTextLabel) {
  std::vector<std::string> links;
  show(Markdown("Go [there](https://example.org)\n\n## Head")
           .selectable()
           .row_id([](std::size_t index) {
             return vesk_core::element_id::ElementId::with_key(kBlockRow,
                                                               static_cast<std::uint64_t>(index));
           })
           .on_link([&](std::string_view target) { links.emplace_back(target); }));
  ASSERT_EQ(rows().size(), 2U);
  EXPECT_EQ(data(content(row(0))).element_id, "markdown_test_row:0");
  EXPECT_EQ(data(content(row(1))).element_id, "markdown_test_row:1");
  EXPECT_EQ(text_of(content(row(0))).text, "Go there");
  toolkit_->emit(vesk_core::tree::to_node_id(content(row(0))),
                 vesk_spec::Event(vesk_spec::Event::LinkActivated{"https://example.org"}));
  EXPECT_EQ(links, std::vector<std::string>{"https://example.org"});
  EXPECT_TRUE(log_of("open_url").empty());
}

}  // namespace
