// The pager: the composed form presents only the current page, the progress binding follows the
// current page, the renderer's messages and selections report choices, the page layout takes the
// offered size, and the native form keeps one node patched with the state.
#include "../piece_fixture.hpp"

#include <vesk_pieces/pager/pager.hpp>

#include <vesk_core/tree/events.hpp>

#include <vesk_reactive/binding.hpp>
#include <vesk_reactive/signal.hpp>
#include <vesk_spec/event.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace vesk_pieces::testing {
namespace {

using pager::Pager;
using pager::PagerState;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using vesk_process::Support;
using vesk_reactive::AnyBinding;
using vesk_reactive::Signal;
using vesk_spec::Event;
using vesk_spec::controls::pager::PagerPatch;
using vesk_spec::controls::pager::PagerProps;

// Keeps the signals that a pager reads and writes outside the pager, so a test can drive it from
// either end: by setting the state, or by emitting renderer events and then looking at the signals
// and changes_.
class PagerTest : public PieceFixture {
 protected:
  // The base SetUp comes first because scope_ belongs to the fixture. The signals are created
  // inside that scope, which is why the members are optionals filled here rather than at
  // construction.
  void SetUp() override {
    PieceFixture::SetUp();
    scope_.enter([&] {
      state_.emplace(PagerState{});
      swiping_.emplace(false);
      // Page positions start at 0, so -1 shows whether the pager has written to the binding yet.
      progress_.emplace(-1.0);
    });
  }

  // A pager of `count` labelled pages over the test's state, reporting into `changes_`.
  RNode build_pager(std::size_t count, bool with_progress = false) {
    std::vector<AnyPiece> pages;
    for (std::size_t index = 0; index < count; ++index) {
      pages.emplace_back(Label{"page " + std::to_string(index)});
    }
    // The change callback captures this and appends to changes_, so the pager must not report
    // after the test object is gone.
    return scope_.enter([&] {
      Pager pager(std::move(pages), *state_, *swiping_,
                  [this](std::uint64_t value) { changes_.push_back(value); });
      if (with_progress) pager = std::move(pager).progress(AnyBinding<double>(*progress_));
      BuildCx cx{root()};
      return vesk_core::build::build_piece(std::move(pager), cx);
    });
  }
  void set_state(std::vector<std::uint64_t> pages, std::uint64_t current,
                 std::uint64_t serial = 0) {
    // Mind the order: PagerState takes the serial before the current page, while this helper takes
    // the current page first so that the serial can be left out. The flush runs the pending
    // reactions before the test looks at the tree.
    state_->set(PagerState{std::move(pages), serial, current});
    flush();
  }
  // The native view that stands for page i: the column inside the page's grow wrapper.
  bool shown(RNode pager, std::size_t index) {
    return view_of(children(children(pager)[index])[0]).presented;
  }
  std::vector<bool> shown_pages(RNode pager) {
    std::vector<bool> out;
    for (std::size_t index = 0; index < child_count(pager); ++index) {
      out.push_back(shown(pager, index));
    }
    return out;
  }
  void emit(RNode node, Event event) {
    toolkit_->emit(vesk_core::tree::to_node_id(node), event);
    flush();
  }
  void say(RNode node, std::string text) {
    emit(node, Event{Event::Custom{std::move(text), "pager:message", 0}});
  }
  // The index is signed so that a test can pass -1; the cast turns it into the largest 64-bit
  // value, far past the end of any page list.
  void select(RNode node, std::int64_t index) {
    emit(node, Event{Event::Selected{static_cast<std::uint64_t>(index)}});
  }

  std::optional<Signal<PagerState>> state_;
  std::optional<Signal<bool>> swiping_;
  std::optional<Signal<double>> progress_;
  std::vector<std::uint64_t> changes_;
};

TEST_F(PagerTest, TheComposedFormPresentsOnlyTheCurrentListedPage) {
  // Set before building, so the first presentation is already right without a flush. The current
  // page is named by its value, not its index; in this list the two happen to agree.
  state_->set(PagerState{{0, 1, 2}, 0, 1});
  const RNode pager = build_pager(3);
  EXPECT_EQ(*tree_->node_kind(pager), "vesk.container");
  EXPECT_TRUE(tree_->node_data(pager)->measure_boundary);
  EXPECT_TRUE(tree_->node_data(pager)->facts.grow_x);
  EXPECT_TRUE(tree_->node_data(pager)->facts.grow_y);
  ASSERT_EQ(child_count(pager), 3u);
  EXPECT_THAT(shown_pages(pager), ElementsAre(false, true, false));

  set_state({0, 1, 2}, 2);
  EXPECT_THAT(shown_pages(pager), ElementsAre(false, false, true));
  // A current value that is not in the list hides all pages instead of leaving the previous one
  // up.
  set_state({0, 1, 2}, 7);
  EXPECT_THAT(shown_pages(pager), ElementsAre(false, false, false));
  // Page 1 exists but its value is not offered.
  set_state({0, 2}, 1);
  EXPECT_THAT(shown_pages(pager), ElementsAre(false, false, false));
  // Changes made through the state are not reported back; the callback is for choices coming from
  // the renderer.
  EXPECT_THAT(changes_, IsEmpty());
}

TEST_F(PagerTest, ProgressFollowsTheCurrentPagesPosition) {
  state_->set(PagerState{{10, 20, 30}, 0, 20});
  build_pager(3, true);
  flush();
  // Progress is the index of the current value in the list: 20 sits at index 1, 30 at index 2. The
  // unlisted 99 further down has no index, so the last position stays.
  EXPECT_EQ(progress_->get_untracked(), 1.0);
  set_state({10, 20, 30}, 30);
  EXPECT_EQ(progress_->get_untracked(), 2.0);
  set_state({10, 20, 30}, 99);
  EXPECT_EQ(progress_->get_untracked(), 2.0);
}

TEST_F(PagerTest, RendererMessagesOfTheCurrentSerialReportAndMarkSwiping) {
  state_->set(PagerState{{10, 20, 30}, 5, 10});
  const RNode pager = build_pager(3, true);
  flush();

  // A message is a verb, the serial it refers to and, for some verbs, an argument. This one
  // matches the state's serial 5, so it starts a swipe.
  say(pager, "begin 5");
  EXPECT_TRUE(swiping_->get_untracked());
  say(pager, "settle 4 20");  // another serial: nothing at all
  EXPECT_TRUE(swiping_->get_untracked());
  EXPECT_THAT(changes_, IsEmpty());
  // With the right serial, settle ends the swipe and reports 20, which is a page value and not an
  // index.
  say(pager, "settle 5 20");
  EXPECT_FALSE(swiping_->get_untracked());
  EXPECT_THAT(changes_, ElementsAre(20u));

  // A page that is not offered, an unreadable page or none only end the swipe.
  for (const char* text : {"settle 5 25", "settle 5 2x", "settle 5"}) {
    // Raised again on each round, since the settle before it has already cleared the flag.
    swiping_->set(true);
    say(pager, text);
    EXPECT_FALSE(swiping_->get_untracked()) << text;
  }
  EXPECT_THAT(changes_, ElementsAre(20u));

  // Progress may lie between pages: 1.5 is halfway from the second to the third.
  say(pager, "progress 5 1.5");
  EXPECT_EQ(progress_->get_untracked(), 1.5);
  for (const char* text : {"progress 5 inf", "progress 5 NaN", "progress 5 -infinity", "progress 5",
                           "progress 5 x", "progress 4 2.5"}) {
    // Infinities and NaN are refused even where a number parser would accept them, as are a
    // missing or unreadable number and a foreign serial. The binding keeps its 1.5 throughout.
    say(pager, text);
    EXPECT_EQ(progress_->get_untracked(), 1.5) << text;
  }
  // Words may be separated by tabs or runs of spaces, and the serial may carry a plus sign.
  say(pager, "progress\t+5   0.25");
  EXPECT_EQ(progress_->get_untracked(), 0.25);

  // Malformed messages are ignored: nothing starts a swipe.
  for (const char* text :
       {"begin 5x", "begin", "", "begin +", "begin -5", "hop 5", "begin 18446744073709551621"}) {
    // The longest serial in the list is 2^64 + 5. Arithmetic that wrapped would read it as 5, the
    // current serial, and start a swipe, so overflow has to count as unreadable.
    say(pager, text);
    EXPECT_FALSE(swiping_->get_untracked()) << text;
  }
  say(pager, "begin +5");
  EXPECT_TRUE(swiping_->get_untracked());
}

TEST_F(PagerTest, SelectionsReportTheValueAtTheIndexUnlessSwiping) {
  state_->set(PagerState{{10, 20, 30}, 0, 10});
  const RNode pager = build_pager(3);
  // Index 2 maps to the value 30. Index 3 is one past the end and -1 becomes a huge index, so
  // neither reports anything.
  select(pager, 2);
  select(pager, 3);
  select(pager, -1);
  EXPECT_THAT(changes_, ElementsAre(30u));
  // During a swipe even the valid index 0 is dropped, and changes_ still holds just the 30.
  swiping_->set(true);
  select(pager, 0);
  EXPECT_THAT(changes_, ElementsAre(30u));
}

TEST_F(PagerTest, UnsignedWordsTakeAPlusSignAndDigitsOnly) {
  const struct {
    const char* word;
    std::optional<std::uint64_t> value;
  } cases[] = {
      {"5", 5},
      {"+5", 5},
      {"007", 7},
      {"", {}},
      {"+", {}},
      {"-", {}},
      {"-5", {}},
      {"++5", {}},
      {"5x", {}},
      {" 5", {}},
      {"18446744073709551615", std::numeric_limits<std::uint64_t>::max()},
      {"18446744073709551616", {}},
  };
  // Digits are read as decimal, so 007 is 7. The largest 64-bit value is the last one accepted;
  // one more yields no value instead of wrapping to 0. A leading space is refused, so words must
  // be split before they get here.
  for (const auto& c : cases) EXPECT_EQ(pager::parse_unsigned(c.word), c.value) << c.word;
}

TEST_F(PagerTest, ThePagerTakesTheOfferedSizeAndLaysEveryPageOverIt) {
  state_->set(PagerState{{0, 1}, 0, 0});
  const RNode pager = build_pager(2);
  // The labels play no part in the size: an offered side is taken whole, and a side left open
  // becomes 0.
  EXPECT_EQ(measure(pager, 300, 200), vesk_geometry::Size(300, 200));
  EXPECT_EQ(measure(pager, std::nullopt, std::nullopt), vesk_geometry::Size(0, 0));
  place(pager, {{10, 20}, {300, 200}});
  for (const RNode page : children(pager)) {
    // Page frames are relative to the pager, so they start at 0, 0 although the pager itself sits
    // at 10, 20.
    EXPECT_EQ(frame(page), vesk_geometry::Rect({0, 0}, {300, 200}));
  }
}

TEST_F(PagerTest, TheNativeFormPatchesItsOneNodeWithEveryState) {
  // The capability and the renderer are in place before build_pager, whose node then has the
  // native kind instead of the composed form's container.
  toolkit_->set_capability(vesk_spec::Cap::Pager, Support::Native);
  toolkit_->registry().register_renderer(vesk_spec::Renderer<vesk_testing::RecordingToolkit>{
      .kind = pager::kPagerKind,
      .realize =
          [](vesk_testing::RecordingToolkit&, const vesk_spec::AnyRecord& props,
             vesk_spec::NodeId) {
            vesk_spec::View view = vesk_spec::View::make<vesk_testing::RecordedView>();
            // Keeps the props on the recorded view so that the test can read them back from it.
            vesk_testing::RecordingToolkit::recorded(view).edit_props() = props;
            return view;
          },
      .update = [](vesk_testing::RecordingToolkit&, const vesk_spec::View&,
                   const vesk_spec::AnyRecord&) {},
  });
  state_->set(PagerState{{10, 20, 30}, 5, 20});
  const RNode pager = build_pager(3, true);
  flush();
  EXPECT_EQ(*tree_->node_kind(pager), pager::kPagerKind);
  // The props carry the page count and whether a progress binding was given, but not the state,
  // which arrives by patch.
  EXPECT_EQ(std::any_cast<const PagerProps&>(view_of(pager).props()), (PagerProps{3, true}));
  EXPECT_EQ(child_count(pager), 3u);
  // The native form does not present or hide the pages itself, unlike the composed one.
  EXPECT_THAT(log_of("set_presented"), IsEmpty());

  // The last two arguments are the current page and the serial, so these calls move to page 30
  // under serial 6, then to page 10 under serial 7 with 20 taken off the list.
  set_state({10, 20, 30}, 30, 6);
  set_state({10, 30}, 10, 7);
  std::vector<PagerPatch> patches;
  for (const auto& patch : view_of(pager).patches()) {
    patches.push_back(std::any_cast<const PagerPatch&>(patch));
  }
  // The state at build time comes as the first patch, and each patch holds the full list, serial
  // and current page rather than a difference.
  EXPECT_THAT(patches, ElementsAre(PagerPatch{{10, 20, 30}, 5, 20}, PagerPatch{{10, 20, 30}, 6, 30},
                                   PagerPatch{{10, 30}, 7, 10}));
  // Messages are read against the current serial.
  say(pager, "settle 7 30");
  // Serial 7 came with the last state, and 30 is still in its list, so the settle is reported.
  EXPECT_THAT(changes_, ElementsAre(30u));
}

}  // namespace
}  // namespace vesk_pieces::testing
