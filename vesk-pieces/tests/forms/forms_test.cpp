// Forms, section cards and labelled rows on the recording back end: what a section builds, how
// its card measures and places, the shared label column of a form, side-by-side and stacked
// rows, baseline alignment, and naming the control after its label.
#include "../support/modifier_fixture.hpp"

#include <vesk_pieces/forms/forms.hpp>

#include <vesk_core/layout/wraps.hpp>
#include <vesk_core/system_signals.hpp>
#include <vesk_localization/localization.hpp>
#include <vesk_localization_ui/localized_text.hpp>
#include <vesk_reactive/scope.hpp>
#include <vesk_reactive/signal.hpp>
#include <vesk_spec/a11y.hpp>
#include <vesk_spec/builtin.hpp>
#include <vesk_spec/props.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace {

using namespace vesk_pieces::forms;
using vesk_core::layout::PaddingLayout;
using vesk_core::layout::SizeProposal;
using vesk_geometry::Insets;
using vesk_geometry::Rect;
using vesk_geometry::Size;
using vesk_pieces::modifier_testing::ModifierFixture;
using vesk_pieces::modifier_testing::ProbePiece;
using vesk_spec::props::ContainerProps;
using vesk_spec::props::LabelProps;

// A control of a natural size (or the offered width, when `shrinks` and the offer is smaller, or
// any offered width when it `grows`, as a text field does), with a baseline or none, and with the
// fill-the-offered-width grid fact when `fills`.
class ControlLayout final : public vesk_core::layout::Layout {
 public:
  ControlLayout(Size natural, bool shrinks, bool grows, std::optional<double> baseline)
      : natural_(natural), shrinks_(shrinks), grows_(grows), baseline_(baseline) {}
  Size measure(vesk_core::layout::LayoutOps&, std::span<const RNode>,
               const SizeProposal& proposal) override {
    Size size = natural_;
    if (shrinks_ && proposal.width) size.width = std::min(size.width, *proposal.width);
    if (grows_ && proposal.width) size.width = *proposal.width;
    return size;
  }
  void place(vesk_core::layout::LayoutOps&, std::span<const RNode>, const Rect&) override {}
  std::optional<double> baseline(vesk_core::layout::LayoutOps&, std::span<const RNode>,
                                 Size) override {
    return baseline_;
  }

 private:
  Size natural_;
  bool shrinks_;
  bool grows_;
  std::optional<double> baseline_;
};

struct Control {
  Size natural;
  std::optional<double> baseline;
  bool shrinks = false;
  bool fills = false;
  bool grows = false;
  std::shared_ptr<std::optional<RNode>> built = std::make_shared<std::optional<RNode>>();

  RNode build(vesk_core::build::BuildCx& cx) && {
    vesk_core::layout::LayoutFlex facts;
    if (fills) facts.grid_span = 1;
    facts.grow_x = grows;
    const RNode node = cx.layout_only(
        std::make_shared<ControlLayout>(natural, shrinks, grows, baseline), facts, false);
    *built = node;
    return node;
  }
};

// Asks a node's baseline at a size while it is measured, as a parent layout does.
class BaselineAsker final : public vesk_core::layout::Layout {
 public:
  BaselineAsker(RNode target, Size size) : target_(target), size_(size) {}
  Size measure(vesk_core::layout::LayoutOps& ops, std::span<const RNode>,
               const SizeProposal&) override {
    answer = ops.baseline_of(target_, size_);
    return {};
  }
  void place(vesk_core::layout::LayoutOps&, std::span<const RNode>, const Rect&) override {}
  std::optional<double> answer;

 private:
  RNode target_;
  Size size_;
};

class FormsTest : public ModifierFixture {
 protected:
  void SetUp() override {
    ModifierFixture::SetUp();
    scope_ = vesk_reactive::Scope::create_child(vesk_reactive::Scope::root());
  }
  void TearDown() override {
    scope_.dispose();
    ModifierFixture::TearDown();
  }

  template <vesk_core::build::Piece P>
  RNode build_in_scope(P piece) {
    return scope_.enter([&] { return build(std::move(piece)); });
  }

  // Gives a row's label (its host's first child) a measured size and, when given, a baseline.
  RNode size_label(RNode row, Size size, std::optional<double> baseline = std::nullopt) {
    const RNode label = children_of(row).at(0);
    toolkit_->answers().node_sizes[vesk_core::tree::to_node_id(label).value] = size;
    if (baseline) {
      toolkit_->answers().node_baselines[vesk_core::tree::to_node_id(label).value] = *baseline;
    }
    return label;
  }
  // Measures and places the node at the width, at the height it measures.
  Size lay_out(RNode node, double width) {
    const Size size = measure(node, width, std::nullopt);
    place(node, Rect{{0, 0}, size});
    return size;
  }
  std::optional<double> baseline(RNode node, Size size) {
    auto asker = std::make_shared<BaselineAsker>(node, size);
    vesk_core::layout::measure_node(
        *tree_, tree_->create_node("vesk.layout", {}, asker, {}, false, false, scope_),
        SizeProposal{});
    return asker->answer;
  }
  std::optional<vesk_spec::A11yProps> a11y(RNode node) const { return tree_->node_a11y(node); }

  vesk_reactive::Scope scope_;
};

// ---- Sections ----

TEST_F(FormsTest, ASectionAloneIsItsCardAndTitlesAndFootersGoAroundIt) {
  const RNode card = build_in_scope(section(ProbePiece{{10, 10}}));
  EXPECT_EQ(data(card).kind, vesk_spec::kind::kContainer);
  const ContainerProps& props = props_of<ContainerProps>(card);
  EXPECT_EQ(props.role, vesk_spec::props::SurfaceRole::SectionCard);
  EXPECT_EQ(props.corner_radius, 10);
  EXPECT_EQ(props.corners, vesk_spec::Edges::all());
  EXPECT_TRUE(props.clip);
  EXPECT_FALSE(props.background || props.border || props.shadow);
  EXPECT_TRUE(data(card).facts.grow_x);
  ASSERT_EQ(children_of(card).size(), 1U);
  const RNode padding = children_of(card)[0];
  EXPECT_EQ(layout_of<PaddingLayout>(padding).insets(), (Insets{14, 14, 14, 14}));

  // Title and footer: a column of title, card and footer; the second title wins; only the
  // footer is secondary and inset 12 on both sides.
  const RNode titled =
      build_in_scope(section(ProbePiece{{10, 10}}).title("First").title("Second").footer("Below"));
  const std::vector<RNode> parts = children_of(titled);
  ASSERT_EQ(parts.size(), 3U);
  const LabelProps& title = props_of<LabelProps>(parts[0]);
  EXPECT_EQ(title.text, "Second");
  EXPECT_EQ(title.font.font, vesk_spec::Font(vesk_spec::Font::Footnote));
  EXPECT_FALSE(title.secondary);
  EXPECT_EQ(props_of<ContainerProps>(parts[1]).role, vesk_spec::props::SurfaceRole::SectionCard);
  EXPECT_EQ(layout_of<PaddingLayout>(parts[2]).insets(), (Insets{0, 12, 0, 12}));
  const LabelProps& footer = props_of<LabelProps>(children_of(parts[2]).at(0));
  EXPECT_EQ(footer.text, "Below");
  EXPECT_TRUE(footer.secondary);

  const RNode footer_only = build_in_scope(section().footer("Only"));
  EXPECT_EQ(children_of(footer_only).size(), 2U);
}

TEST_F(FormsTest, ACardIsAsWideAsItsProposalOrItsPaddedContent) {
  const RNode empty = build_in_scope(section());
  EXPECT_EQ(measure(empty, 28, std::nullopt), (Size{28, 28}));
  EXPECT_EQ(measure(empty, 120, std::nullopt), (Size{120, 28}));

  // Content 222 wide is 250 wide padded; 322 is 350.
  const RNode narrow = build_in_scope(section(ProbePiece{{222, 20}}));
  EXPECT_EQ(measure(narrow, 300, std::nullopt), (Size{300, 48}));
  EXPECT_EQ(measure(narrow, std::nullopt, std::nullopt), (Size{250, 48}));
  const RNode wide = build_in_scope(section(ProbePiece{{322, 20}}));
  EXPECT_EQ(measure(wide, 300, std::nullopt), (Size{350, 48}));

  place(narrow, Rect{{0, 0}, {400, 48}});
  EXPECT_EQ(frame(children_of(narrow)[0]), (Rect{{0, 0}, {400, 48}}));
}

// ---- Labelled rows ----

TEST_F(FormsTest, RowsOfOneFormShareTheirWidestLabelColumn) {
  Control a{{100, 20}, std::nullopt, true};
  Control b{{100, 20}, std::nullopt, true};
  Control c{{100, 20}, std::nullopt, true};
  auto built_a = a.built;
  auto built_b = b.built;
  auto built_c = c.built;
  // Two sections of one form: the 40 and 90 rows in the first, the 60 row in the second.
  const RNode made =
      build_in_scope(form(section(labeled("A", std::move(a)), labeled("B", std::move(b))),
                          section(labeled("C", std::move(c)))));
  const RNode row_a = parent_of(**built_a);
  const RNode row_b = parent_of(**built_b);
  const RNode row_c = parent_of(**built_c);
  const RNode label_a = size_label(row_a, {40, 16});
  const RNode label_b = size_label(row_b, {90, 16});
  const RNode label_c = size_label(row_c, {60, 16});
  lay_out(made, 400);
  for (const auto& [label, control, width] :
       {std::tuple{label_a, **built_a, 40.0}, std::tuple{label_b, **built_b, 90.0},
        std::tuple{label_c, **built_c, 60.0}}) {
    EXPECT_EQ(frame(control).origin.x, 102) << width;
    EXPECT_EQ(frame(label).origin.x + frame(label).size.width, 90) << width;
    EXPECT_EQ(frame(label).origin.x, 90 - width);
  }
  const auto& column_a = layout_of<LabeledLayout>(row_a).column();
  ASSERT_TRUE(column_a.has_value());
  EXPECT_TRUE(column_a->same_as(*layout_of<LabeledLayout>(row_c).column()));
  EXPECT_EQ(column_a->width(), 90);

  // A second form keeps its own column; a row outside any form has none and uses its label.
  Control d{{100, 20}, std::nullopt, true};
  auto built_d = d.built;
  const RNode other = build_in_scope(form(section(labeled("D", std::move(d)))));
  const RNode row_d = parent_of(**built_d);
  size_label(row_d, {40, 16});
  lay_out(other, 400);
  EXPECT_EQ(frame(**built_d).origin.x, 52);
  EXPECT_FALSE(layout_of<LabeledLayout>(row_d).column()->same_as(*column_a));

  Control e{{100, 20}, std::nullopt, true};
  auto built_e = e.built;
  const RNode alone = build_in_scope(labeled("E", std::move(e)));
  EXPECT_FALSE(layout_of<LabeledLayout>(alone).column().has_value());
  size_label(alone, {70, 16});
  lay_out(alone, 400);
  EXPECT_EQ(frame(**built_e).origin.x, 82);

  // Shortening a label later never narrows the column.
  size_label(row_b, {10, 16});
  tree_->mark_needs_measure(row_b);
  lay_out(made, 400);
  EXPECT_EQ(frame(**built_b).origin.x, 102);

  // At another desktop text size the labels are measured afresh, and the column with them.
  size_label(row_a, {20, 16});
  size_label(row_c, {30, 16});
  vesk_core::note_text_size_changed();
  lay_out(made, 400);
  EXPECT_EQ(column_a->width(), 30);
  EXPECT_EQ(frame(**built_a).origin.x, 42);
  EXPECT_EQ(frame(**built_c).origin.x, 42);
}

TEST_F(FormsTest, ARowStaysBesideItsLabelWhileTheControlFitsAndStacksOtherwise) {
  struct Case {
    Control control;
    bool stacked;
    double width;  // as measured at 300
  };
  // W 300 with a 90-wide label leaves 198 for the control.
  Case cases[] = {
      {Control{{500, 20}, std::nullopt, true}, false, 300},  // takes any width
      {Control{{198.5, 20}, std::nullopt}, false, 300.5},    // just within the tolerance
      {Control{{250, 30}, std::nullopt}, true, 300},         // too wide
  };
  for (Case& c : cases) {
    auto built = c.control.built;
    const double natural = c.control.natural.width;
    const RNode row = build_in_scope(labeled("Name", std::move(c.control)));
    const RNode label = size_label(row, {90, 16});
    const Size size = measure(row, 300, std::nullopt);
    place(row, Rect{{0, 0}, {300, size.height}});
    if (c.stacked) {
      EXPECT_EQ(size, (Size{300, 16 + 6 + 30}));
      EXPECT_EQ(frame(label), (Rect{{0, 0}, {90, 16}}));
      EXPECT_EQ(frame(**built), (Rect{{0, 22}, {250, 30}}));
    } else {
      // Measured as wide as its parts (300.5 for the control within the tolerance), placed
      // within the row.
      EXPECT_EQ(size.width, c.width) << natural;
      EXPECT_EQ(frame(**built).origin.x, 102) << natural;
      EXPECT_EQ(frame(**built).size.width, std::min(natural, 198.0)) << natural;
    }
  }

  // A control with the fill fact takes the whole offer, beside or below the label.
  Control fills{{100, 20}, std::nullopt, false, true};
  auto built = fills.built;
  const RNode row = build_in_scope(labeled("Name", std::move(fills)));
  size_label(row, {90, 16});
  lay_out(row, 300);
  EXPECT_EQ(frame(**built).size.width, 198);
  Control wide_fills{{250, 20}, std::nullopt, false, true};
  auto built_wide = wide_fills.built;
  const RNode stacked = build_in_scope(labeled("Name", std::move(wide_fills)));
  size_label(stacked, {90, 16});
  lay_out(stacked, 300);
  EXPECT_EQ(frame(**built_wide).size.width, 300);

  // Without a proposed width a row is never stacked.
  EXPECT_EQ(measure(stacked, std::nullopt, std::nullopt), (Size{90 + 12 + 250, 20}));
}

// A stacked row whose label is wider than the row wraps the label to the row's width, and the
// control goes below all of its lines, never over them.
TEST_F(FormsTest, AStackedRowPutsItsControlBelowEveryLineOfAWrappedLabel) {
  for (const double width : {400.0, 150.0, 70.0}) {
    SCOPED_TRACE(width);
    Control toggle{{50, 30}, 20.0};
    auto built = toggle.built;
    const RNode row = build_in_scope(labeled("Include in My Day", std::move(toggle)));
    // A label 300 wide on one line of 20; narrower, as many lines as it needs.
    const RNode label = children_of(row).at(0);
    toolkit_->answers().node_measures[vesk_core::tree::to_node_id(label).value] =
        [](const SizeProposal& proposal) {
          const double wide = proposal.width ? std::min(*proposal.width, 300.0) : 300.0;
          return Size{wide, 20 * std::ceil(300 / std::max(wide, 1.0))};
        };
    const Size size = lay_out(row, width);
    const Rect placed = frame(label);
    const Rect control = frame(**built);
    if (width >= 300 + 12 + 50) {
      EXPECT_EQ(placed.size, (Size{300, 20}));
      EXPECT_EQ(control.origin.x, 312);
    } else {
      const double lines = std::ceil(300 / width);
      EXPECT_EQ(placed, (Rect{{0, 0}, {width, 20 * lines}}));
      EXPECT_EQ(control, (Rect{{0, 20 * lines + 6}, {50, 30}}));
      EXPECT_EQ(size, (Size{width, 20 * lines + 6 + 30}));
    }
  }
}

// A field that takes any width stays beside the form's label column while it gets its natural
// width there, and goes below its label otherwise, from the first layout on, though the widest
// label belongs to a row laid out after it; rows of fixed controls that fit stay beside.
TEST_F(FormsTest, AFieldThatWouldBeSqueezedBesideTheLabelColumnGoesBelowItsLabel) {
  for (const double width : {300.0, 220.0, 190.0}) {
    SCOPED_TRACE(width);
    Control field{{160, 20}, std::nullopt, false, false, true};
    Control toggle{{50, 20}, std::nullopt};
    auto built_field = field.built;
    auto built_toggle = toggle.built;
    const RNode made = build_in_scope(form(section(labeled("Title", std::move(field))),
                                           section(labeled("Include", std::move(toggle)))));
    const RNode title = size_label(parent_of(**built_field), {30, 16});
    size_label(parent_of(**built_toggle), {120, 16});
    lay_out(made, width + 28);  // the card's padding
    // Beside the 120 column the field has width − 132.
    if (width - 132 >= 160) {
      EXPECT_EQ(frame(**built_field), (Rect{{132, 0}, {width - 132, 20}}));
      EXPECT_EQ(frame(title).origin.x, 90);
    } else {
      EXPECT_EQ(frame(title), (Rect{{0, 0}, {30, 16}}));
      EXPECT_EQ(frame(**built_field), (Rect{{0, 22}, {width, 20}}));
    }
    EXPECT_EQ(frame(**built_toggle).origin.x, 132);
  }
}

TEST_F(FormsTest, LabelAndControlShareABaselineWhenBothHaveOne) {
  // Label 16 high with its baseline at 12; control 30 high with its baseline at 20: the row is
  // 20 above the baseline and max(4, 10) below.
  Control control{{100, 30}, 20.0};
  auto built = control.built;
  const RNode row = build_in_scope(labeled("Name", std::move(control)));
  const RNode label = size_label(row, {50, 16}, 12.0);
  EXPECT_EQ(measure(row, 300, std::nullopt), (Size{300, 30}));
  place(row, Rect{{0, 0}, {300, 40}});  // 10 taller than the content: 5 of it above
  EXPECT_EQ(frame(label).origin.y, 20 - 12 + 5);
  EXPECT_EQ(frame(**built).origin.y, 5);
  EXPECT_EQ(baseline(row, {300, 40}), 20);

  // A deeper label descent makes the row taller than either part.
  Control shallow{{100, 22}, 20.0};
  const RNode deep = build_in_scope(labeled("Name", std::move(shallow)));
  size_label(deep, {50, 16}, 4.0);
  EXPECT_EQ(measure(deep, 300, std::nullopt), (Size{300, 32}));

  // Without a control baseline both are centred and the row has none.
  Control plain{{100, 30}, std::nullopt};
  auto built_plain = plain.built;
  const RNode centred = build_in_scope(labeled("Name", std::move(plain)));
  const RNode centred_label = size_label(centred, {50, 16}, 12.0);
  EXPECT_EQ(measure(centred, 300, std::nullopt), (Size{300, 30}));
  place(centred, Rect{{0, 0}, {300, 30}});
  EXPECT_EQ(frame(centred_label).origin.y, 7);
  EXPECT_EQ(frame(**built_plain).origin.y, 0);
  EXPECT_EQ(baseline(centred, {300, 30}), std::nullopt);

  // A stacked row reports its label's baseline.
  Control wide{{250, 30}, 20.0};
  const RNode stacked = build_in_scope(labeled("Name", std::move(wide)));
  size_label(stacked, {90, 16}, 12.0);
  EXPECT_EQ(baseline(stacked, {300, 52}), 12);
}

TEST_F(FormsTest, TheControlIsNamedAfterTheLabelUnlessItHasALabelOfItsOwn) {
  ::unsetenv("VESK_LOCALE");
  using vesk_pieces::decorators::A11yBuilder;
  using vesk_pieces::decorators::decorate;
  Control own;
  auto built_own = own.built;
  build_in_scope(labeled("Row", decorate(std::move(own)).a11y([](A11yBuilder b) {
    return std::move(b).label("Own");
  })));
  EXPECT_EQ(a11y(**built_own)->label, "Own");

  Control plain;
  auto built_plain = plain.built;
  build_in_scope(labeled("Row", std::move(plain)));
  EXPECT_EQ(a11y(**built_plain)->label, "Row");

  vesk_reactive::Signal<std::string> text(std::string("First"));
  Control followed;
  auto built_followed = followed.built;
  build_in_scope(labeled(text, std::move(followed)));
  Control localised;
  auto built_localised = localised.built;
  build_in_scope(labeled(vesk_localization_ui::tr("vesk_cancel"), std::move(localised)));
  EXPECT_EQ(a11y(**built_followed)->label, "First");
  EXPECT_EQ(a11y(**built_localised)->label, "Cancel");
  text.set("Second");
  vesk_localization::set_locale("fr");
  vesk_reactive::flush_sync();
  EXPECT_EQ(a11y(**built_followed)->label, "Second");
  EXPECT_EQ(a11y(**built_localised)->label, "Annuler");
  vesk_localization::set_locale("en");
  vesk_reactive::flush_sync();
}

}  // namespace
