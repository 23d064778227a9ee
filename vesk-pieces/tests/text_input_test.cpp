// The text field and the text area on the recording back end, driven by injected edit, submit
// and focus events: writes through their bindings, echo handling, pending text, character
// limits, input traits, selection requests and forwarding through the modifier wrapper.
#include "support/control_fixture.hpp"
#include "support/main_queue.hpp"

#include <vesk_pieces/controls/text_area.hpp>
#include <vesk_pieces/controls/text_field.hpp>
#include <vesk_pieces/decorators/decorated.hpp>

#include <vesk_reactive/scope.hpp>
#include <vesk_reactive/signal.hpp>
#include <vesk_reactive/trigger.hpp>
#include <vesk_spec/builtin.hpp>
#include <vesk_spec/props.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using vesk_core::tree::RNode;
using vesk_pieces::control_testing::ControlFixture;
using vesk_pieces::control_testing::LoggedBinding;
using vesk_pieces::decorators::decorate;
using vesk_pieces::inputs::text_area;
using vesk_pieces::leaves::text_field;
using vesk_reactive::Signal;
using vesk_spec::Event;
using vesk_spec::props::TextAreaPatch;
using vesk_spec::props::TextAreaProps;
using vesk_spec::props::TextFieldPatch;
using vesk_spec::props::TextFieldProps;
using Strings = std::vector<std::string>;

// Drives text controls the way a native view would: an injected event goes through the toolkit's
// sink into the tree's queue, and the flush inside emit delivers it and runs the effects it
// causes. Results are read in two places, the binding (its value, or the log of write kinds) and
// the patches recorded on the view. A field answers its own edits with a patch marked as an echo,
// while an area sends none. Text typed into a field stays pending until a commit, an outside
// change or teardown settles it.
class TextFieldTest : public ControlFixture {};

TEST_F(TextFieldTest, TypingWritesEachEditAndTheEchoLeavesTheControlAlone) {
  Signal<std::string> text{std::string()};
  const RNode node = build(text_field(text));
  EXPECT_EQ(props_of<TextFieldProps>(node), (TextFieldProps{"", "", true}));
  EXPECT_TRUE(patches<TextFieldPatch>(node).empty());
  emit(node, Event::TextChanged{"a"});
  EXPECT_EQ(text.peek(), "a");
  // The second member of the patch is true when the text came from the control itself and false
  // when it must replace what the control shows.
  EXPECT_EQ(patches<TextFieldPatch>(node),
            (std::vector<TextFieldPatch>{TextFieldPatch::Text{"a", true}}));
  // No placeholder: nothing binds one, and no traits were sent for a plain field.
  EXPECT_TRUE(log_of("set_input_traits").empty());
}

TEST_F(TextFieldTest, ReturnCommitsThePendingTextOnceThenSubmits) {
  LoggedBinding<std::string> binding{Signal<std::string>(std::string())};
  // The binding is copied into the field, but its copies share one log, so the submit action and
  // the field's writes land in one list and their order can be compared.
  auto log = binding.log;
  const RNode node = build(text_field(binding).on_submit([log] { log->push_back("submit"); }));
  emit(node, Event::TextChanged{"ab"});
  emit(node, Event::Submitted{});
  // The commit comes before the action, so an action that reads the binding finds the final text
  // there.
  EXPECT_EQ(*log, (Strings{"write ab", "commit ab", "submit"}));
  // Nothing pending: the action still runs, and neither a second submit nor a lost focus
  // commits again.
  emit(node, Event::Submitted{});
  emit(node, Event::FocusChanged{false});
  EXPECT_EQ(*log, (Strings{"write ab", "commit ab", "submit", "submit"}));
}

TEST_F(TextFieldTest, LosingFocusCommitsOnceAndGainingItDoesNothing) {
  LoggedBinding<std::string> binding{Signal<std::string>(std::string())};
  const RNode node = build(text_field(binding));
  emit(node, Event::TextChanged{"x"});
  // Gaining focus must leave the pending text alone: the commit of "x" still has to follow when
  // focus is lost.
  emit(node, Event::FocusChanged{true});
  emit(node, Event::FocusChanged{false});
  // The first loss of focus used up the pending text, so this one has nothing to commit.
  emit(node, Event::FocusChanged{false});
  EXPECT_EQ(*binding.log, (Strings{"write x", "commit x"}));
}

TEST_F(TextFieldTest, AChangeFromElsewhereReplacesTheTextAndDropsWhatWasPending) {
  LoggedBinding<std::string> binding{Signal<std::string>(std::string("start"))};
  const RNode node = build(text_field(binding));
  emit(node, Event::TextChanged{"typed"});
  // Setting the signal directly goes round the binding's logging, so the log lists only what the
  // field itself wrote.
  binding.signal.set("elsewhere");
  flush();
  EXPECT_EQ(patches<TextFieldPatch>(node),
            (std::vector<TextFieldPatch>{TextFieldPatch::Text{"typed", true},
                                         TextFieldPatch::Text{"elsewhere", false}}));
  // If the pending text had survived the outside change, this submit would commit "typed" over
  // "elsewhere".
  emit(node, Event::Submitted{});
  EXPECT_EQ(*binding.log, Strings{"write typed"});
}

TEST_F(TextFieldTest, TheCharacterLimitCutsByCharactersAndResetsTheControlAtOnce) {
  struct Case {
    std::uint32_t limit;
    std::string typed;
    std::string kept;
  };
  // The limit counts characters, not bytes: the first text has five characters in six bytes and
  // keeps three characters in four bytes. When adding cases, do not put a hex digit (0-9, a-f)
  // straight after an escape such as \xA9, because the escape would absorb it.
  const std::vector<Case> cases{
      {3, "a\xC3\xA9xyz", "a\xC3\xA9x"},  // the second character takes two bytes: four kept
      {0, "abc", ""},
      {3, "a\xC3\xA9x", "a\xC3\xA9x"},               // exactly at the limit: untouched
      {1, "\xF0\x9F\x98\x80z", "\xF0\x9F\x98\x80"},  // a four-byte character counts once
  };
  for (const Case& c : cases) {
    Signal<std::string> text{std::string()};
    const RNode node = build(text_field(text).max_length(c.limit));
    emit(node, Event::TextChanged{c.typed});
    // The control is set to the cut text at once (before the echo of the write), and only when
    // the text was cut.
    const auto sent = patches<TextFieldPatch>(node);
    // A cut text must have produced at least one patch, or reading the first element below would
    // run past the end.
    ASSERT_FALSE(sent.empty() && c.kept != c.typed) << c.typed;
    if (c.kept != c.typed) {
      EXPECT_EQ(sent[0], TextFieldPatch(TextFieldPatch::Text{c.kept, false}));
    }
    // The number of echoes is left open. With a limit of 0 the kept text is empty, just as the
    // signal already was, so the write need not change anything or bring an echo.
    for (std::size_t i = c.kept != c.typed ? 1 : 0; i < sent.size(); ++i) {
      EXPECT_EQ(sent[i], TextFieldPatch(TextFieldPatch::Text{c.kept, true})) << c.typed;
    }
    EXPECT_EQ(text.peek(), c.kept) << c.typed;
    // The limit is also handed to the native view as an input trait, in addition to the cut made
    // when the edit arrives.
    EXPECT_EQ(view_of(node).input().input_traits.max_length, c.limit);
  }
}

TEST_F(TextFieldTest, PendingTextAtTeardownGoesToTheTeardownWrite) {
  LoggedBinding<std::string> binding{Signal<std::string>(std::string())};
  // A scope of its own lets the test end the field's life while the fixture's tree and toolkit are
  // still in place.
  const vesk_reactive::Scope scope = vesk_reactive::Scope::child();
  const RNode node = scope.enter([&] { return build(text_field(binding)); });
  emit(node, Event::TextChanged{"draft"});
  scope.dispose();
  // Disposal uses the separate teardown write and not a commit; this binding only logs it and
  // leaves the signal untouched.
  EXPECT_EQ(*binding.log, (Strings{"write draft", "teardown draft"}));
  // Events after the scope ended are ignored.
  emit(node, Event::TextChanged{"late"});
  // The value is still the one stored by the ordinary write, so the late edit did not reach the
  // binding.
  EXPECT_EQ(binding.signal.peek(), "draft");
}

TEST_F(TextFieldTest, ASelectionRequestIsClampedToTheTextAndSentOnTheMainQueue) {
  // The queue has to exist before the trigger fires, since the request is posted to it and not
  // carried out during the flush.
  vesk_core::testing::MainQueue queue;
  Signal<std::string> text(std::string("abc"));
  vesk_reactive::Trigger trigger;
  const RNode node = build(text_field(text).select_on(trigger, [] {
    return vesk_spec::props::TextSelection{10, 2};
  }));
  trigger.notify();
  flush();
  EXPECT_TRUE(patches<TextFieldPatch>(node).empty());
  queue.run_until_idle();
  // The text has three characters, so the request {10, 2} is first limited to {3, 2} and then put
  // in ascending order as {2, 3}.
  EXPECT_EQ(patches<TextFieldPatch>(node),
            (std::vector<TextFieldPatch>{TextFieldPatch::Selection{{2, 3}}}));
}

TEST_F(TextFieldTest, ComputedFlagsPatchAfterTheBuildAndTraitsFollowTheirClosures) {
  Signal<bool> enabled(true);
  Signal<bool> secure(false);
  Signal<std::string> text{std::string()};
  const RNode node = build(text_field(text)
                               .enabled([enabled] { return enabled.get(); })
                               .secure([secure] { return secure.get(); })
                               .placeholder("Name"));
  EXPECT_EQ(props_of<TextFieldProps>(node).placeholder, "Name");
  // A computed flag is sent once after the build even when it matches the default, so one patch is
  // expected before anything has changed.
  EXPECT_EQ(patches<TextFieldPatch>(node),
            std::vector<TextFieldPatch>{TextFieldPatch::Enabled{true}});
  // The secure closure starts out false, which is what a plain field has, so no traits are sent
  // until it turns true.
  EXPECT_TRUE(log_of("set_input_traits").empty());
  secure.set(true);
  flush();
  EXPECT_TRUE(view_of(node).input().input_traits.secure);
  // An equal value must not send the traits again; the count of one below covers both sets.
  secure.set(true);
  flush();
  EXPECT_EQ(log_of("set_input_traits").size(), 1u);
}

TEST_F(TextFieldTest, ASecureFieldsProbeNeverShowsWhatWasTyped) {
  Signal<std::string> text{std::string()};
  const RNode node = build(text_field(text).secure(true));
  emit(node, Event::TextChanged{"hunter2"});
  // The typed text and the text set from outside reach the probe by different routes, so both are
  // tried.
  text.set("s3cret");
  flush();
  EXPECT_EQ(text.peek(), "s3cret");
  EXPECT_EQ(probe_text(node).find("hunter2"), std::string::npos);
  EXPECT_EQ(probe_text(node).find("s3cret"), std::string::npos);
  // Without this check a probe that recorded nothing at all would pass the two searches above.
  EXPECT_FALSE(probe_text(node).empty());
}

TEST_F(TextFieldTest, TheSubmitActionIsForwardedThroughTheWrapper) {
  Signal<std::string> text{std::string()};
  int submitted = 0;
  const RNode node = build(decorate(text_field(text)).padding(4.0).on_submit([&] { ++submitted; }));
  // The padding makes a wrapper node, and build returns that one. The native event must go to the
  // field, which is the wrapper's first child.
  const RNode field = children_of(node).at(0);
  emit(field, Event::Submitted{});
  EXPECT_EQ(submitted, 1);
}

class TextAreaTest : public ControlFixture {};

TEST_F(TextAreaTest, LineLimitsAreStoredAndResolvedIntoTheProps) {
  Signal<std::string> text{std::string()};
  auto wrapped = decorate(text_area(text)).min_lines(0).max_lines(0);
  // A minimum of 0 is raised to 1, while a maximum of 0 is kept as it is. Both calls go to the
  // text area inside, so no wrapper is added.
  EXPECT_EQ(wrapped.inner().stored_min_lines(), 1u);
  EXPECT_EQ(wrapped.inner().stored_max_lines(), 0u);
  EXPECT_EQ(wrapped.wrap_count(), 0u);

  struct Case {
    std::uint32_t min;
    std::uint32_t max;
    std::uint32_t props_max;
  };
  // A maximum below the minimum is raised to it, so 4 and 2 give 4. Zero is exempt: 1 and 0 stay 0
  // although 0 is less than 1.
  for (const Case& c : std::vector<Case>{{4, 2, 4}, {1, 0, 0}, {2, 5, 5}}) {
    const RNode node = build(text_area(text).min_lines(c.min).max_lines(c.max));
    EXPECT_EQ(props_of<TextAreaProps>(node).min_lines, c.min);
    EXPECT_EQ(props_of<TextAreaProps>(node).max_lines, c.props_max) << c.min << " " << c.max;
  }
}

TEST_F(TextAreaTest, TypingSendsNoPatchAndRecordsTheProbeValue) {
  LoggedBinding<std::string> binding{Signal<std::string>(std::string())};
  const RNode node = build(text_area(binding).placeholder([] { return std::string("Notes"); }));
  EXPECT_EQ(props_of<TextAreaProps>(node).placeholder, "Notes");
  EXPECT_FALSE(props_of<TextAreaProps>(node).submit_on_return);
  emit(node, Event::TextChanged{"line"});
  EXPECT_EQ(*binding.log, Strings{"write line"});
  EXPECT_TRUE(patches<TextAreaPatch>(node).empty());
  // The probe value is updated by the edit itself, since no patch is sent that could carry it.
  EXPECT_EQ(probe_text(node), "line");
  // Without an action a submit does nothing.
  emit(node, Event::Submitted{});
  EXPECT_EQ(*binding.log, Strings{"write line"});
}

TEST_F(TextAreaTest, AChangeFromElsewhereReplacesTheTextAndRemeasures) {
  Signal<std::string> text(std::string("a"));
  const RNode node = build(text_area(text));
  // A freshly built node may still be waiting to be measured, so that is cleared first; otherwise
  // the last check could pass without the patch.
  settle(node);
  text.set("b\nc");
  flush();
  EXPECT_EQ(patches<TextAreaPatch>(node), std::vector<TextAreaPatch>{TextAreaPatch::Text{"b\nc"}});
  EXPECT_TRUE(needs_measure(node));
}

TEST_F(TextAreaTest, TheViewsReportOfANewHeightLaysItOutAgainWithoutAPatch) {
  // Typing sends no patch; the view reports when its lines want another height, and the layout
  // follows at once.
  Signal<std::string> text(std::string("a"));
  const RNode node = build(text_area(text));
  // This table holds the size that the recording back end answers for a node when the layout
  // measures it.
  auto& sizes = toolkit_->answers().node_sizes;
  const std::uint64_t id = vesk_core::tree::to_node_id(node).value;
  sizes[id] = {300, 28};
  tree_->mark_needs_measure(node);
  tree_->layout_if_needed();
  ASSERT_EQ(tree_->node_frame(node)->size.height, 28);
  // The view's answer changes before the edit, yet the frame stays at 28 after typing: only the
  // resize event makes the layout ask again.
  sizes[id] = {300, 62};
  emit(node, Event::TextChanged{"a\nb\nc"});
  EXPECT_EQ(tree_->node_frame(node)->size.height, 28);
  emit(node, Event::Resized{{300, 62}});
  EXPECT_EQ(tree_->node_frame(node)->size.height, 62);
  EXPECT_TRUE(patches<TextAreaPatch>(node).empty());
}

TEST_F(TextAreaTest, SubmitRunsTheActionAndFlagClosuresPatchOnceAfterTheBuild) {
  Signal<std::string> text{std::string()};
  Signal<bool> editable(false);
  int submitted = 0;
  const RNode node =
      build(text_area(text).editable([editable] { return editable.get(); }).on_submit([&] {
        ++submitted;
      }));
  EXPECT_TRUE(props_of<TextAreaProps>(node).submit_on_return);
  // The record already holds the closure's first value, and the patch after the build repeats it;
  // this is why the list below starts with false.
  EXPECT_FALSE(props_of<TextAreaProps>(node).editable);
  emit(node, Event::Submitted{});
  EXPECT_EQ(submitted, 1);
  // Submitting only runs the action and puts no line break into the text.
  EXPECT_EQ(text.peek(), "");
  editable.set(true);
  flush();
  EXPECT_EQ(
      patches<TextAreaPatch>(node),
      (std::vector<TextAreaPatch>{TextAreaPatch::Editable{false}, TextAreaPatch::Editable{true}}));
}

TEST_F(TextAreaTest, TheSearchFieldQueryPassesTheToolkitsAnswer) {
  for (auto answer : {vesk_process::Support::Native, vesk_process::Support::Emulated,
                      vesk_process::Support::Unsupported}) {
    // The answer is changed on each round, so a result remembered from the first query would fail
    // the later ones.
    toolkit_->set_capability(vesk_spec::Cap::SearchField, answer);
    EXPECT_EQ(vesk_pieces::searchfield::support(), answer);
  }
}

}  // namespace
