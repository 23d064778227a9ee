// Bound text and fraction sources on real nodes, and the small leaves: progress bars and
// spinners, dividers and spacers in stacks.
#include "support/modifier_fixture.hpp"

#include <vesk_pieces/containers/row.hpp>
#include <vesk_pieces/leaves/label.hpp>
#include <vesk_pieces/leaves/leaves.hpp>
#include <vesk_pieces/sources/fraction_source.hpp>

#include <vesk_localization/localization.hpp>
#include <vesk_reactive/scope.hpp>
#include <vesk_reactive/signal.hpp>
#include <vesk_spec/builtin.hpp>
#include <vesk_spec/props.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

namespace {

using namespace vesk_pieces::leaves;
using vesk_pieces::modifier_testing::ModifierFixture;
using vesk_pieces::sources::FractionSource;
using vesk_pieces::sources::TextSource;
using vesk_reactive::Signal;
using vesk_spec::props::LabelPatch;
using vesk_spec::props::ProgressPatch;
using vesk_spec::props::ProgressProps;

class LeavesTest : public ModifierFixture {
 protected:
  void flush() { vesk_reactive::flush_sync(); }
  // Collects the text of every label patch recorded since the build, oldest first. The record is
  // not emptied by a flush, so tests compare against the whole history. std::get throws on another
  // kind of patch, so an unexpected one fails the test instead of being skipped.
  std::vector<std::string> texts(RNode node) const {
    std::vector<std::string> found;
    for (const LabelPatch& patch : view_of(node).patches_of<LabelPatch>()) {
      found.push_back(std::get<LabelPatch::Text>(patch).text);
    }
    return found;
  }
  std::vector<double> fractions(RNode node) const {
    std::vector<double> found;
    for (const ProgressPatch& patch : view_of(node).patches_of<ProgressPatch>()) {
      found.push_back(std::get<ProgressPatch::Value>(patch).value);
    }
    return found;
  }
};

TEST(FractionSource, ClampsEveryRead) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  const std::vector<std::pair<double, double>> cases{{0.25, 0.25}, {1.5, 1}, {kInf, 1}, {-kInf, 0},
                                                     {-0.5, 0},    {0, 0},   {1, 1}};
  for (const auto& [in, out] : cases) {
    EXPECT_EQ(vesk_pieces::sources::into_fraction(in).initial(), out) << in;
  }
  // NaN passes through unclamped, and isnan is needed because NaN never equals itself. Likewise
  // signbit below, since -0.0 == 0.0 would hide a lost sign.
  EXPECT_TRUE(std::isnan(FractionSource::fixed(std::nan("")).initial()));
  EXPECT_TRUE(std::signbit(FractionSource::fixed(-0.0).initial()));
}

TEST_F(LeavesTest, AStringSignalPatchesOncePerTurnWithTheLastTextAndNotForAnEqualOne) {
  Signal<std::string> text(std::string("a"));
  const RNode node = build(Label(text));
  // The first text travels in the props, not as a patch, so the patch lists below hold later
  // changes only.
  EXPECT_EQ(props_of<vesk_spec::props::LabelProps>(node).text, "a");
  text.set("b");
  // Both writes fall before one flush, so "b" is never sent.
  text.set("c");
  flush();
  EXPECT_EQ(texts(node), std::vector<std::string>{"c"});
  text.set("c");
  flush();
  text.set(std::string("c"));
  flush();
  EXPECT_EQ(texts(node), std::vector<std::string>{"c"});
}

TEST_F(LeavesTest, ALocalisedTextPatchesOnlyWhenItsWordingChanges) {
  ::unsetenv("VESK_LOCALE");
  const RNode cancel = build(Label(vesk_localization_ui::tr("vesk_cancel")));
  // The same wording in every locale: a closure that ignores the locale but reads it.
  const RNode fixed = build(Label([] {
    (void)vesk_localization_ui::tr("vesk_cancel").format();
    return std::string("OK");
  }));
  EXPECT_EQ(props_of<vesk_spec::props::LabelProps>(cancel).text, "Cancel");
  vesk_localization::set_locale("fr");
  flush();
  EXPECT_EQ(texts(cancel), std::vector<std::string>{"Annuler"});
  // The rerun gave equal text, so nothing is sent: the comparison is on the wording, not on
  // whether the source ran.
  EXPECT_TRUE(texts(fixed).empty());
  // The locale is not part of the fixture, so it is put back for the tests that follow.
  vesk_localization::set_locale("en");
  flush();
}

TEST_F(LeavesTest, AFractionIsClampedAndPatchedOnlyWhenTheClampedValueChanges) {
  Signal<double> value(0.25);
  const RNode node = build(progress(value));
  EXPECT_EQ(props_of<ProgressProps>(node).value(), 0.25);
  // Each value gets its own flush, or only the last would be seen. Starting from 0.25, 1.5 clamps
  // to 1 and is sent, infinity and 2.0 clamp to the same 1 and are not, and -0.5 is sent as 0.
  for (double next : {1.5, std::numeric_limits<double>::infinity(), 2.0, -0.5}) {
    value.set(next);
    flush();
  }
  EXPECT_EQ(fractions(node), (std::vector<double>{1, 0}));
}

TEST_F(LeavesTest, NaNIsSentOnEveryRun) {
  Signal<double> value(0.5);
  Signal<int> tick(0);
  // The tick lets the closure run again without a change to the value. NaN differs from itself, so
  // the check for an equal value never holds back the second one.
  const RNode node = build(progress([value, tick] {
    tick.get();
    return value.get();
  }));
  value.set(std::nan(""));
  flush();
  tick.set(1);
  flush();
  const std::vector<double> sent = fractions(node);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_TRUE(std::isnan(sent[0]) && std::isnan(sent[1]));
}

TEST_F(LeavesTest, DisposingTheScopeStopsEveryPatch) {
  Signal<std::string> text(std::string("a"));
  Signal<double> value(0.1);
  auto scope = vesk_reactive::Scope::child();
  // The bindings are made inside the child scope and end with it. The signals are created outside,
  // so they can still be set after the disposal.
  const auto [label, bar] = scope.enter([&] {
    return std::pair{build(Label(text)), build(progress(value))};
  });
  scope.dispose();
  text.set("b");
  value.set(0.9);
  flush();
  EXPECT_TRUE(view_of(label).patches().empty());
  EXPECT_TRUE(view_of(bar).patches().empty());
}

TEST_F(LeavesTest, AFixedFractionIsABarThatIsNeverPatched) {
  const RNode node = build(progress(1.7));
  // The fixed 1.7 is clamped once at build, to a bar at 1.0. With no signal behind it, the flush
  // below has nothing to run.
  EXPECT_EQ(props_of<ProgressProps>(node), ProgressProps(ProgressProps::Bar{1.0}));
  EXPECT_TRUE(data(node).facts.grow_x);
  flush();
  EXPECT_TRUE(view_of(node).patches().empty());
}

TEST_F(LeavesTest, AFractionSignalSendsOnePatchForRealChanges) {
  Signal<double> value(0.1);
  const RNode node = build(progress(value));
  // The repeated 0.2 is set and flushed on its own, so it is dropped for being equal and not
  // merged into a neighbouring turn.
  for (double next : {0.2, 0.2, 0.5}) {
    value.set(next);
    flush();
  }
  EXPECT_EQ(fractions(node), (std::vector<double>{0.2, 0.5}));
}

TEST_F(LeavesTest, SpinnersTurnWithTheirFlagAndBarsIgnoreIt) {
  Signal<bool> turning(true);
  const RNode spin = build(spinner().animating(turning));
  const RNode bar = build(progress(0.5).animating(turning));
  // The first flag is turning, the second large. A spinner without animating() turns as well, as
  // the large one below shows.
  EXPECT_EQ(props_of<ProgressProps>(spin), ProgressProps(ProgressProps::Spinner{true, false}));
  EXPECT_FALSE(data(spin).facts.grow_x || data(spin).facts.grow_y);
  EXPECT_EQ(props_of<ProgressProps>(build(spinner().large())),
            ProgressProps(ProgressProps::Spinner{true, true}));
  turning.set(false);
  flush();
  // Comparing the whole list also proves that the flag's change was sent exactly once.
  EXPECT_EQ(view_of(spin).patches_of<ProgressPatch>(),
            std::vector<ProgressPatch>{ProgressPatch(ProgressPatch::Spinning{false})});
  EXPECT_TRUE(view_of(bar).patches().empty());
}

TEST_F(LeavesTest, AVerticalDividerIsAsWideAsAHorizontalOneIsHigh) {
  // The recording toolkit answers 200 by 1 for a divider. The sides differ, so a vertical divider
  // that kept the horizontal axes would be caught.
  toolkit_->answers().measured["vesk.divider"] = vesk_geometry::Size{200, 1};
  const RNode across = build(divider());
  const RNode down = build(vertical_divider());
  EXPECT_EQ(props_of<vesk_spec::props::DividerProps>(down).vertical, true);
  EXPECT_TRUE(data(across).facts.grow_x);
  EXPECT_TRUE(data(down).facts.grow_y);
  const vesk_geometry::Size horizontal = measure(across, 300, std::nullopt);
  // The proposal is turned round too, with 300 along the line and the thickness left open, so the
  // two sizes should mirror each other.
  const vesk_geometry::Size vertical = measure(down, std::nullopt, 300);
  EXPECT_EQ(vertical.width, horizontal.height);
  EXPECT_EQ(vertical.height, horizontal.width);
}

TEST_F(LeavesTest, SpacersShareTheSpareWidthOfARowAndAreEmptyElsewhere) {
  using vesk_pieces::modifier_testing::ProbePiece;
  ProbePiece middle{{40, 10}};
  auto built = middle.built;
  const RNode line = build(vesk_pieces::containers::row(spacer(), std::move(middle), spacer()));
  measure(line, 200, 10);
  place(line, vesk_geometry::Rect{{0, 0}, {200, 10}});
  const vesk_geometry::Rect box = frame(**built);
  // The middle takes 40 of 200, and the spacers split the remaining 160 evenly, which puts it at
  // 80.
  EXPECT_DOUBLE_EQ(box.origin.x, 80);
  EXPECT_DOUBLE_EQ(box.size.width, 40);

  const RNode alone = build(spacer());
  // Outside a stack there is no spare width to share, so the spacer reports 0 by 0 even when
  // offered 300 by 300.
  EXPECT_EQ(measure(alone, 300, 300), (vesk_geometry::Size{0, 0}));
}

}  // namespace
