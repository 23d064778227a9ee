// The label: its creation record, font scale, runs and their completion, Markdown, links on
// toolkits with and without native links, selections, and the bindings of colour and paragraph.
#include "support/modifier_fixture.hpp"

#include <vesk_pieces/leaves/label.hpp>

#include <vesk_core/nav/nav.hpp>
#include <vesk_log/capture.hpp>
#include <vesk_reactive/signal.hpp>
#include <vesk_spec/cap.hpp>
#include <vesk_spec/event.hpp>
#include <vesk_spec/props.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace {

using namespace vesk_pieces::leaves;
using vesk_pieces::modifier_testing::ModifierFixture;
using vesk_reactive::Signal;
using vesk_spec::TextDecoration;
using vesk_spec::TextRun;
using vesk_spec::ink::Ink;
using vesk_spec::props::LabelPatch;
using vesk_spec::props::LabelProps;

using Span = std::pair<std::size_t, std::size_t>;
// A pair lets one comparison check both ends and print both when it fails.
Span span_of(const TextRun& run) {
  return {run.start, run.end};
}

// The range is in bytes and leaves out its end, so run(0, 2) covers bytes 0 and 1. Everything else
// keeps its default, so the run carries no style until a test gives it one.
TextRun run(std::size_t start, std::size_t end) {
  TextRun made;
  made.start = start;
  made.end = end;
  return made;
}

// Tests drive a label from two sides: signal writes followed by flush(), whose effect is read from
// the patches the toolkit received, and events sent in through the toolkit, whose effect is read
// from routes, from opened() or from a handler's own list.
class LabelTest : public ModifierFixture {
 protected:
  // Signal writes reach the label's patches only when pending reactions run, so tests call this
  // between a write and a check. Two writes that should count separately need a flush each.
  void flush() { vesk_reactive::flush_sync(); }
  // The tests read this right after the build and look for later changes in the patches instead.
  const LabelProps& label_props(RNode node) const { return props_of<LabelProps>(node); }
  void emit(RNode node, const vesk_spec::Event& event) {
    // The event enters by node id through the toolkit, so it reaches the label by way of the
    // handlers registered for that node.
    toolkit_->emit(vesk_core::tree::to_node_id(node), event);
  }
  void tap(RNode node) { emit(node, vesk_spec::Event(vesk_spec::Event::Tap{{1, 1}})); }
  // Routes taken by a navigation controller, and links handed to the system.
  void watch_routes() {
    vesk_core::nav::NavController controller;
    // The callback holds a pointer to the fixture, so the registered controller may only be used
    // while the fixture is alive.
    controller.navigate_to = [this](std::string_view segment) {
      routes.emplace_back(segment);
      return true;
    };
    controller.back = [] { return false; };
    controller.key = [] { return std::string(); };
    controller.push = [](std::string_view) { return false; };
    controller.segments = [] { return std::vector<std::string>{}; };
    controller.layer = [] { return std::uint64_t{0}; };
    controller.is_active = [] { return true; };
    vesk_core::nav::register_nav(std::move(controller));
  }
  std::vector<std::string> opened() const { return log_of("open_url"); }

  std::vector<std::string> routes;
};

TEST_F(LabelTest, ANewLabelIsPlainBodyTextThatWrapsWithoutLimitAndListensToNothing) {
  const RNode node = build(Label("Hello"));
  EXPECT_EQ(data(node).kind, "vesk.label");
  const LabelProps& props = label_props(node);
  EXPECT_EQ(props.text, "Hello");
  EXPECT_EQ(props.font, vesk_spec::FontSpec{});
  EXPECT_EQ(props.font.font, vesk_spec::Font(vesk_spec::Font::Body));
  EXPECT_TRUE(props.runs.empty());
  EXPECT_FALSE(props.color.has_value());
  EXPECT_TRUE(props.wraps);
  // Zero stands for no limit on the number of lines.
  EXPECT_EQ(props.max_lines, 0u);
  EXPECT_EQ(props.truncation, vesk_spec::props::Truncation::End);
  EXPECT_FALSE(props.reports_selection);
  // A label with no link and no selection callback registers no handler, which the Markdown tests
  // further down rely on when they count handlers.
  EXPECT_TRUE(tree_->handlers_for(node).empty());
  EXPECT_FALSE(view_of(node).input().selectable);
}

TEST(LabelScale, TheFactorIsPositiveFiniteAndKeptUnderTheMaximum) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  // Each row holds the scale, the system's text scale, the optional maximum and the expected
  // factor. The maximum limits the text scale and not the factor: with 2, 2 and 1.5 the factor is
  // 2 * 1.5 / 2 = 1.5, so the text ends at 3 times its size. With 2, 1 and 1.5 the text scale is
  // already under the maximum and the factor stays 2. A scale that is zero, negative, infinite or
  // not a number counts as 1.
  const std::vector<std::tuple<double, double, std::optional<double>, double>> cases{
      {0, 1, std::nullopt, 1},     {-1, 1, std::nullopt, 1}, {kInf, 1, std::nullopt, 1},
      {std::nan(""), 1, 1.5, 1},   {2, 2, 1.5, 1.5},         {2, 1, 1.5, 2},
      {1.2, 3, std::nullopt, 1.2}, {1, 1.5, 1.5, 1},
  };
  for (const auto& [scale, text_scale, max_scale, factor] : cases) {
    EXPECT_DOUBLE_EQ(font_scale_factor(scale, text_scale, max_scale), factor)
        << scale << " at " << text_scale;
  }
}

TEST_F(LabelTest, ABadScaleBuildsAtOneAndAComputedScaleIsPatchedWithTheFont) {
  EXPECT_EQ(label_props(build(Label("a").scale(0.0))).font.scale, 1.0);
  // A computed scale can be invalid at the build too, and is then taken as 1, as a fixed one is.
  Signal<double> scale(std::nan(""));
  const RNode node = build(Label("a").scale(scale).underline());
  EXPECT_EQ(label_props(node).font.scale, 1.0);
  scale.set(2.0);
  flush();
  const auto patches = view_of(node).patches_of<LabelPatch>();
  ASSERT_EQ(patches.size(), 2u);
  // std::get throws when the patch is of another kind, so these two reads also fix the order: the
  // font first, then the runs.
  EXPECT_EQ(std::get<LabelPatch::Font>(patches[0]).font.scale, 2.0);
  // Filler runs carry the scaled font, so the runs are sent again.
  const auto& styled = std::get<LabelPatch::Styled>(patches[1]);
  ASSERT_EQ(styled.runs.size(), 1u);
  EXPECT_EQ(styled.runs[0].font.scale, 2.0);
  scale.set(-3.0);  // back to 1: one more font patch
  flush();
  scale.set(0.0);  // still 1: nothing
  flush();
  // The change to 2.0 accounts for two patches and the return to 1 for two more. The write of 0.0
  // also resolves to 1, the factor already in use, and adds none.
  EXPECT_EQ(view_of(node).patches_of<LabelPatch>().size(), 4u);
}

TEST_F(LabelTest, InvalidRunsAreLoggedAndTheTextShowsPlain) {
  // The capture has to exist before the builds, because the warnings are logged while the labels
  // are built.
  vesk_log::Capture capture;
  // The two runs share bytes 2 and 3. Both are dropped, not just the second, so one bad run costs
  // the label all its explicit styling.
  const RNode overlapping = build(Label("abcdef").runs({run(0, 4), run(2, 6)}));
  // The run ends at 9 but the text has only 3 bytes.
  const RNode outside = build(Label("abc").runs({run(1, 9)}));
  EXPECT_TRUE(label_props(overlapping).runs.empty());
  EXPECT_TRUE(label_props(outside).runs.empty());
  const auto warnings = capture.messages(vesk_log::Level::Warn);
  ASSERT_EQ(warnings.size(), 2u);
  // Only the start and the end of the message are fixed here; the reason between them may change
  // freely.
  EXPECT_THAT(warnings[0], ::testing::StartsWith("label runs ignored: "));
  EXPECT_THAT(warnings[0], ::testing::EndsWith("; the text renders unstyled"));
  EXPECT_EQ(capture.records()[0].target, "vesk_pieces::leaves");
}

TEST_F(LabelTest, AnUnderlineFillsTheGapsAroundExplicitRuns) {
  // The run covers "cd" in "abcdef", which leaves a gap on both sides: bytes 0 to 2 and 4 to 6.
  TextRun bold = run(2, 4);
  bold.font.weight = vesk_spec::FontWeight::Bold;
  const RNode node =
      build(Label("abcdef").runs({bold}).underline().color(Ink(vesk_geometry::Color{1, 0, 0, 1})));
  const auto& runs = label_props(node).runs;
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(span_of(runs[0]), Span(0, 2));
  EXPECT_EQ(span_of(runs[1]), Span(2, 4));
  EXPECT_EQ(span_of(runs[2]), Span(4, 6));
  // The underline goes onto the explicit run as well as onto the fillers, so the line is unbroken
  // across the text.
  for (const TextRun& each : runs) EXPECT_EQ(each.underline, TextDecoration{});
  // Fillers carry the label's font and colour; the explicit run keeps its own (none).
  EXPECT_EQ(runs[0].font, label_props(node).font);
  EXPECT_TRUE(runs[0].color.has_value());
  EXPECT_FALSE(runs[1].color.has_value());
  EXPECT_EQ(runs[1].font.weight, vesk_spec::FontWeight::Bold);
}

TEST_F(LabelTest, ExplicitRunsApplyOnlyToTheFirstText) {
  Signal<std::string> text(std::string("abcdef"));
  // The byte range is written for "abcdef" and would cut a later text at an arbitrary place, so it
  // is dropped when the text changes.
  const RNode plain = build(Label(text).runs({run(0, 2)}));
  const RNode underlined = build(Label(text).runs({run(0, 2)}).underline());
  EXPECT_EQ(label_props(plain).runs.size(), 1u);
  text.set("xyz");
  flush();
  // The plain label needs no runs for its new text, so a single text patch is enough.
  EXPECT_EQ(view_of(plain).patches_of<LabelPatch>(),
            std::vector<LabelPatch>{LabelPatch(LabelPatch::Text{"xyz"})});
  const auto styled = view_of(underlined).patches_of<LabelPatch>();
  ASSERT_EQ(styled.size(), 1u);
  const auto& runs = std::get<LabelPatch::Styled>(styled[0]).runs;
  // Had the old run 0 to 2 been kept, the new text would be split into 0 to 2 and 2 to 3.
  ASSERT_EQ(runs.size(), 1u);  // one filler over the whole new text
  EXPECT_EQ(span_of(runs[0]), Span(0, 3));
}

TEST_F(LabelTest, SelectionsAreReportedOnlyWhenTheyCutTheShownTextCleanly) {
  std::vector<SelectedText> seen;
  // The accented letter takes two bytes, 1 and 2, so the text has 6 bytes and 2 is not a character
  // boundary.
  const RNode node =
      build(Label("h\xC3\xA9llo").on_select([&](const SelectedText& s) { seen.push_back(s); }));
  // The callback alone turns on both the reporting and the selectable input; no separate call is
  // needed.
  EXPECT_TRUE(label_props(node).reports_selection);
  EXPECT_TRUE(view_of(node).input().selectable);
  using Changed = vesk_spec::Event::TextSelectionChanged;
  // In order: a reversed range, a start inside the accented letter, an empty range, an end past
  // the text, and a clean cut.
  for (const Changed& change :
       {Changed{10, 3}, Changed{2, 4}, Changed{3, 3}, Changed{3, 99}, Changed{0, 3}}) {
    emit(node, vesk_spec::Event(change));
  }
  // Every event reaches the callback, even when it selects nothing usable: the first three arrive
  // as an empty selection at 0. The end of 99 is cut back to the length 6, which gives "llo" from
  // 3 to 6.
  EXPECT_EQ(seen, (std::vector<SelectedText>{
                      {"", 0, 0}, {"", 0, 0}, {"", 0, 0}, {"llo", 3, 6}, {"h\xC3\xA9", 0, 3}}));
}

// A changed text is what later work reads: a selection is cut from the text shown now, and a
// scale change shapes the current text again when its runs are completed.
TEST_F(LabelTest, SelectionsAndRescalingReadTheLatestText) {
  Signal<std::string> text(std::string("first"));
  std::vector<SelectedText> seen;
  const RNode selectable =
      build(Label(text).on_select([&](const SelectedText& s) { seen.push_back(s); }));
  Signal<double> scale(1.0);
  const RNode underlined = build(Label(text).scale(scale).underline());
  text.set(std::string("second"));
  flush();
  // The range 0 to 6 fits "second" exactly. Cut from the old text "first", it would have ended at
  // 5.
  emit(selectable, vesk_spec::Event(vesk_spec::Event::TextSelectionChanged{0, 6}));
  EXPECT_EQ(seen, (std::vector<SelectedText>{{"second", 0, 6}}));

  scale.set(2.0);
  flush();
  const auto patches = view_of(underlined).patches_of<LabelPatch>();
  ASSERT_FALSE(patches.empty());
  // The text change has already sent patches of its own, so only the last one belongs to the new
  // scale.
  const auto* styled = std::get_if<LabelPatch::Styled>(&patches.back());
  ASSERT_NE(styled, nullptr);
  EXPECT_EQ(styled->text, "second");
  ASSERT_EQ(styled->runs.size(), 1u);
  // Runs completed over the old text would end at 5 instead of 6.
  EXPECT_EQ(span_of(styled->runs[0]), Span(0, 6));
  EXPECT_EQ(styled->runs[0].font.scale, 2.0);
}

// A computed Markdown text that shows no link has no handler until a text shows one: then one
// handler, which opens what is activated as the handler of a label built with links does.
TEST_F(LabelTest, ComputedMarkdownGetsItsLinkHandlerWhenALinkFirstShows) {
  Signal<std::string> text(std::string("plain"));
  // The handler depends on what the text shows, so the two labels differ right after the build
  // although both are computed Markdown.
  const RNode later = build(Label(text).markdown());
  const RNode at_once =
      build(Label(Signal<std::string>(std::string("[a](https://a.example/)"))).markdown());
  EXPECT_TRUE(tree_->handlers_for(later).empty());
  EXPECT_EQ(tree_->handlers_for(at_once).size(), 1u);

  // Emphasis alone gives styled runs but no link, so there is still nothing to handle.
  text.set(std::string("still *plain*"));
  flush();
  EXPECT_TRUE(tree_->handlers_for(later).empty());
  text.set(std::string("see [b](https://b.example/)"));
  flush();
  text.set(std::string("see [c](https://c.example/) and [d](https://d.example/)"));
  flush();
  // Two texts with links have been shown by now, yet the handler was added only for the first of
  // them. A second handler would open the same link twice.
  EXPECT_EQ(tree_->handlers_for(later).size(), 1u);
  // The handler was attached while the text linked to b.example, but it opens the address carried
  // by the event, so links of later texts work too.
  emit(later, vesk_spec::Event(vesk_spec::Event::LinkActivated{"https://c.example/"}));
  emit(at_once, vesk_spec::Event(vesk_spec::Event::LinkActivated{"https://a.example/"}));
  EXPECT_EQ(opened(), (std::vector<std::string>{"open_url https://c.example/",
                                                "open_url https://a.example/"}));
}

// A fed label shows what its feed is handed at once, Markdown shaped and a first link given its
// handler as a computed label's is, with no reaction behind it; a feed not bound yet, or whose
// label is gone, changes nothing.
TEST_F(LabelTest, AFedLabelShowsEachTextItsFeedIsHandedUntilItsNodeIsGone) {
  using vesk_pieces::sources::TextFeed;
  using vesk_pieces::sources::TextSource;
  // The test and the label's source share the feed, so the test can keep handing it texts after
  // the build.
  auto feed = std::make_shared<TextFeed>();
  // No label is bound yet, so this text is lost: the build shows the source's first text, and no
  // patch follows.
  feed->show("before the build");
  const RNode node = build(Label(TextSource::fed("*one*", feed)).markdown());
  EXPECT_EQ(label_props(node).text, "one");
  EXPECT_TRUE(view_of(node).patches_of<LabelPatch>().empty());
  EXPECT_TRUE(tree_->handlers_for(node).empty());

  // There is no flush after this call. The feed patches the node directly, so the checks below
  // already see the new text.
  feed->show("see [two](https://two.example/)");
  std::vector<std::string> shown;
  for (const LabelPatch& patch : view_of(node).patches_of<LabelPatch>()) {
    // A text can arrive in a styled patch or in a plain one, so both kinds are collected; the test
    // fixes what is shown and how often, not the kind.
    if (const auto* styled = std::get_if<LabelPatch::Styled>(&patch)) shown.push_back(styled->text);
    if (const auto* text = std::get_if<LabelPatch::Text>(&patch)) shown.push_back(text->text);
  }
  EXPECT_EQ(shown, std::vector<std::string>{"see two"});
  ASSERT_EQ(tree_->handlers_for(node).size(), 1u);
  emit(node, vesk_spec::Event(vesk_spec::Event::LinkActivated{"https://two.example/"}));
  EXPECT_EQ(opened(), std::vector<std::string>{"open_url https://two.example/"});

  tree_->remove_subtree(node);
  feed->show("after the removal");  // no node to patch: nothing happens
  EXPECT_FALSE(tree_->node_exists(node));
}

TEST_F(LabelTest, AComputedColourIsSentOnceAfterTheBuildAndThenOnChanges) {
  const Ink red(vesk_geometry::Color{1, 0, 0, 1});
  const Ink blue(vesk_geometry::Color{0, 0, 1, 1});
  Signal<Ink> color(red);
  const RNode node = build(Label("a").color(color));
  EXPECT_EQ(label_props(node).color, red);
  // No flush is needed for this first patch. It repeats the colour already in the creation record.
  EXPECT_EQ(view_of(node).patches_of<LabelPatch>(),
            std::vector<LabelPatch>{LabelPatch(LabelPatch::Color{red})});
  color.set(red);
  flush();
  color.set(blue);
  flush();
  // One patch is the repeat from the build and one is blue. Writing red over red sends nothing.
  EXPECT_EQ(view_of(node).patches_of<LabelPatch>().size(), 2u);
  EXPECT_EQ(*view_of(node).last_patch<LabelPatch>(), LabelPatch(LabelPatch::Color{blue}));
}

TEST_F(LabelTest, ComputedParagraphValuesAreSentTogetherOnAChange) {
  Signal<std::uint32_t> lines(2);
  const RNode node = build(Label("a").lines(lines).kerning(0.1));
  EXPECT_EQ(label_props(node).max_lines, 2u);
  EXPECT_DOUBLE_EQ(label_props(node).tracking, 0.1);
  lines.set(2);
  flush();
  lines.set(1);
  flush();
  const auto patches = view_of(node).patches_of<LabelPatch>();
  // Unlike a computed colour, the first value is not sent again after the build, and writing 2
  // over 2 adds nothing, so only the change to 1 is left.
  ASSERT_EQ(patches.size(), 1u);
  const auto& paragraph = std::get<LabelPatch::Paragraph>(patches[0]).paragraph;
  EXPECT_EQ(paragraph.max_lines, 1u);
  // The kerning did not change but travels along, because a paragraph patch carries the whole
  // group of values.
  EXPECT_DOUBLE_EQ(paragraph.tracking, 0.1);
}

TEST_F(LabelTest, PresetsAddFlagsAndReplaceOnlyWhatTheyCarry) {
  LabelPreset heading;
  heading.font = vesk_spec::Font::Title;
  heading.weight = vesk_spec::FontWeight::Semibold;
  heading.single_line = true;
  heading.kerning = 0.2;
  // The preset comes last, so it would win wherever it has a value. It says nothing about italics
  // or the secondary colour, and those earlier settings stay.
  const RNode node = build(Label("a").italic().secondary().preset(heading));
  const LabelProps& props = label_props(node);
  EXPECT_EQ(props.font.font, vesk_spec::Font(vesk_spec::Font::Title));
  EXPECT_EQ(props.font.weight, vesk_spec::FontWeight::Semibold);
  EXPECT_TRUE(props.font.italic);  // flags are only ever added
  EXPECT_TRUE(props.secondary);
  // A single line in the preset is expressed as a label that does not wrap.
  EXPECT_FALSE(props.wraps);
  EXPECT_DOUBLE_EQ(props.tracking, 0.2);
}

TEST(TextBuilderTest, EachPieceAddsOneRunOverItsBytes) {
  const TextBuilder built = TextBuilder(vesk_spec::Font::Callout)
                                .text("a ")
                                .strong("bold")
                                .text(" ")
                                .link("here", "#inbox")
                                .sized("big", 1.5);
  EXPECT_EQ(built.built_text(), "a bold herebig");
  const auto& runs = built.built_runs();
  // The two text() pieces add bytes but no run. The offsets are "a " 0 to 2, "bold" 2 to 6, a
  // space 6 to 7, "here" 7 to 11 and "big" 11 to 14.
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(span_of(runs[0]), Span(2, 6));
  EXPECT_EQ(runs[0].font.weight, vesk_spec::FontWeight::Bold);
  EXPECT_EQ(runs[0].font.font, vesk_spec::Font(vesk_spec::Font::Callout));
  EXPECT_EQ(runs[1].link, "#inbox");
  // The weight of the strong piece stays with its own run and does not carry on into the link
  // after it.
  EXPECT_FALSE(runs[1].font.weight.has_value());
  EXPECT_EQ(runs[2].font.scale, 1.5);
  // The check returns a result object, and holding a value means that the runs are in order and
  // inside the text.
  EXPECT_TRUE(vesk_spec::runs_are_valid(built.built_text(), runs).has_value());
}

TEST_F(LabelTest, NativeLinksCoverTheTextAndAreOpenedOrHandedToTheHandler) {
  watch_routes();
  const RNode route = build(vesk_pieces::leaves::link("Inbox", "#today"));
  const RNode web = build(vesk_pieces::leaves::link("Site", "https://example.org/"));
  std::vector<std::string> handled;
  const RNode handled_node =
      build(vesk_pieces::leaves::link("Mine", "#inbox").on_link([&](std::string_view target) {
        handled.emplace_back(target);
      }));
  // The link stays in the label: its runs carry it over every byte.
  const auto& runs = label_props(route).runs;
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].link, "#today");
  EXPECT_EQ(runs[0].end, 5u);
  // With native links the label keeps its own accessibility; the button role is set only for
  // composed links.
  EXPECT_FALSE(view_of(route).input().a11y.has_value());

  // A tap names no target, yet it follows the link, since the link covers the whole label. The web
  // link is activated by an event that carries its address.
  tap(route);
  emit(web, vesk_spec::Event(vesk_spec::Event::LinkActivated{"https://example.org/"}));
  tap(handled_node);
  // The controller receives the segment without the leading "#", while the handler's own list
  // below shows the target as written. "inbox" is missing here because a label with a handler
  // leaves the opening to it.
  EXPECT_EQ(routes, std::vector<std::string>{"today"});
  EXPECT_EQ(opened(), std::vector<std::string>{"open_url https://example.org/"});
  EXPECT_EQ(handled, std::vector<std::string>{"#inbox"});
}

TEST_F(LabelTest, ComposedLinksAreOneTapTargetAnnouncedAsAButton) {
  // The capability is set before the builds, since a label settles while it is built whether its
  // link is native or composed.
  toolkit_->set_capability(vesk_spec::Cap::TextLinks, vesk_process::Support::Emulated);
  watch_routes();
  const RNode node = build(vesk_pieces::leaves::link("Inbox", "#inbox"));
  const RNode coloured = build(vesk_pieces::leaves::link("Site", "https://example.org/")
                                   .color(Ink(vesk_geometry::Color{1, 0, 0, 1})));
  std::vector<std::string> handled;
  const RNode handled_node =
      build(vesk_pieces::leaves::link("Mine", "https://example.org/")
                .on_link([&](std::string_view target) { handled.emplace_back(target); }));

  const LabelProps& props = label_props(node);
  EXPECT_TRUE(props.runs.empty());  // the label itself has no link any more
  // The system's link colour is only a default: the label with its own colour keeps it.
  EXPECT_EQ(props.color,
            Ink(vesk_spec::ink::System{vesk_spec::ink::SystemColor::Link, std::nullopt}));
  EXPECT_EQ(label_props(coloured).color, Ink(vesk_geometry::Color{1, 0, 0, 1}));
  EXPECT_EQ(view_of(node).input().a11y->role, vesk_spec::Role(vesk_spec::Role::Button));
  EXPECT_EQ(view_of(node).input().gestures.count(vesk_spec::GestureKind::Tap), 1u);
  // The tap has a single handler, so one tap follows the link once.
  EXPECT_EQ(tree_->handlers_for(node).size(), 1u);

  tap(node);
  // The tap event carries no address, so the composed label must remember its own target.
  tap(coloured);
  tap(handled_node);
  EXPECT_EQ(routes, std::vector<std::string>{"inbox"});
  EXPECT_EQ(opened(), std::vector<std::string>{"open_url https://example.org/"});
  EXPECT_EQ(handled, std::vector<std::string>{"https://example.org/"});
}

TEST_F(LabelTest, MarkdownLinksToLocalFilesAreNotOpened) {
  vesk_log::Capture capture;
  const RNode node =
      build(Label("see [notes](file:///etc/passwd) or [site](https://a.example/)").markdown());
  // The link texts stay readable for both links; the addresses appear only in the events.
  EXPECT_EQ(label_props(node).text, "see notes or site");
  emit(node, vesk_spec::Event(vesk_spec::Event::LinkActivated{"file:///etc/passwd"}));
  emit(node, vesk_spec::Event(vesk_spec::Event::LinkActivated{"https://a.example/"}));
  // The file target is refused when it is activated, and the web link in the same label still
  // opens afterwards.
  EXPECT_EQ(opened(), std::vector<std::string>{"open_url https://a.example/"});
}

}  // namespace
