// Buttons, toggles, sliders, pickers, combo boxes and date pickers on the recording back end,
// driven by injected activation, toggle, value, selection, edit and custom events; and the
// capability queries of the extension controls.
#include "support/control_fixture.hpp"

#include <vesk_pieces/controls/button.hpp>
#include <vesk_pieces/controls/combobox.hpp>
#include <vesk_pieces/controls/date_picker.hpp>
#include <vesk_pieces/controls/picker.hpp>
#include <vesk_pieces/controls/toggle.hpp>
#include <vesk_pieces/decorators/decorated.hpp>

#include <vesk_reactive/signal.hpp>
#include <vesk_spec/builtin.hpp>
#include <vesk_spec/cap.hpp>
#include <vesk_spec/controls/combobox.hpp>
#include <vesk_spec/controls/datetime.hpp>
#include <vesk_spec/props.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using vesk_core::tree::RNode;
using vesk_pieces::control_testing::ControlFixture;
using vesk_pieces::control_testing::LoggedBinding;
using vesk_pieces::decorators::decorate;
using vesk_reactive::Signal;
using vesk_spec::Event;
using vesk_spec::props::ButtonPatch;
using vesk_spec::props::ButtonProps;
using vesk_spec::props::ButtonStyleSpec;
using vesk_spec::props::PickerPatch;
using vesk_spec::props::PickerProps;
using vesk_spec::props::PickerStyle;
using vesk_spec::props::SliderPatch;
using vesk_spec::props::SliderProps;
using vesk_spec::props::TogglePatch;
using vesk_spec::props::ToggleProps;
using Strings = std::vector<std::string>;

// ---- Button ----

class ButtonTest : public ControlFixture {};

// The closure holds a copy of the signal, yet a set on the local one reaches it, so copies of a
// signal share one value. The test leans on that throughout, and the flush after the set lets the
// new value reach the control before the next activation.
TEST_F(ButtonTest, AClickRunsTheActionOnlyWhileTheEnabledClosureSaysSo) {
  Signal<bool> enabled(false);
  // The two actions add different amounts so that the total tells them apart: 1 means the later
  // action ran alone, 100 the earlier one alone, and 101 both. Setting an action replaces the one
  // before it.
  int runs = 0;
  const RNode node = build(vesk_pieces::leaves::button("Go")
                               .enabled([enabled] { return enabled.get(); })
                               .action([&] { runs += 100; })
                               .action([&] { ++runs; }));
  EXPECT_FALSE(props_of<ButtonProps>(node).enabled);
  // A value that comes from a closure is in the build's props and is sent once more as a patch.
  // Tests that count the patches of such a property have to allow for this first one.
  EXPECT_EQ(patches<ButtonPatch>(node), std::vector<ButtonPatch>{ButtonPatch::Enabled{false}});
  // The activation is injected although the control was built disabled, so the button itself has
  // to hold the action back and cannot count on the back end to keep such events away.
  emit(node, Event::Activated{});
  EXPECT_EQ(runs, 0);
  enabled.set(true);
  flush();
  emit(node, Event::Activated{});
  EXPECT_EQ(runs, 1);  // only the second action
  // Other events do nothing.
  emit(node, Event::Toggled{true});
  emit(node, Event::TextChanged{"x"});
  EXPECT_EQ(runs, 1);
}

// compact() looks at the style already set: Borderless survives it, while Filled gives way to
// Compact. It therefore has to come after style() in the chain to have this effect.
TEST_F(ButtonTest, CompactKeepsAPlainButtonPlainAndIsForwardedThroughTheWrapper) {
  using vesk_pieces::leaves::button;
  EXPECT_EQ(button("a").style(ButtonStyleSpec::Borderless{}).compact().current_style(),
            ButtonStyleSpec(ButtonStyleSpec::Borderless{}));
  EXPECT_EQ(button("a")
                .style(ButtonStyleSpec::Filled{vesk_geometry::Color{1, 0, 0, 1}})
                .compact()
                .current_style(),
            ButtonStyleSpec(ButtonStyleSpec::Compact{}));
  int runs = 0;
  // padding() adds a wrap, whereas compact() and action() are passed on to the button inside and
  // still return the wrapper. That is why the wrap count stays at 1 and the inner button carries
  // the Compact style.
  auto wrapped = decorate(button("a")).padding(2.0).compact().action([&] { ++runs; });
  EXPECT_EQ(wrapped.inner().current_style(), ButtonStyleSpec(ButtonStyleSpec::Compact{}));
  EXPECT_EQ(wrapped.wrap_count(), 1u);
  const RNode host = build(std::move(wrapped));
  // The build returns the host made by the padding, not the button. The button is that host's
  // first child, and the event has to go there for the action to run.
  emit(children_of(host).at(0), Event::Activated{});
  EXPECT_EQ(runs, 1);
}

// A tint wins over a style set earlier in the chain: Borderless followed by a red tint ends as
// Filled with red. A fixed tint is settled in the props and sends no patch, while a computed one
// is sent at the build and after each real change.
TEST_F(ButtonTest, ATintOverridesTheStyleAndAComputedTintPatchesEachChange) {
  const vesk_spec::ink::Ink red(vesk_geometry::Color{1, 0, 0, 1});
  const vesk_spec::ink::Ink blue(vesk_geometry::Color{0, 0, 1, 1});
  const RNode fixed =
      build(vesk_pieces::leaves::button("a").style(ButtonStyleSpec::Borderless{}).tint(red));
  EXPECT_EQ(props_of<ButtonProps>(fixed).style, ButtonStyleSpec(ButtonStyleSpec::Filled{red}));
  EXPECT_TRUE(patches<ButtonPatch>(fixed).empty());

  Signal<bool> use_red(true);
  const RNode computed =
      build(vesk_pieces::leaves::button("b").tint([=] { return use_red.get() ? red : blue; }));
  use_red.set(false);
  flush();
  // This set repeats the value already stored. It must not lead to a third patch: the expected
  // list is red from the build, then blue once.
  use_red.set(false);
  flush();
  EXPECT_EQ(patches<ButtonPatch>(computed),
            (std::vector<ButtonPatch>{ButtonPatch::Style{ButtonStyleSpec::Filled{red}},
                                      ButtonPatch::Style{ButtonStyleSpec::Filled{blue}}}));
}

// The kind of patch depends on whether the button has an icon. Without one the new title travels
// alone; with one the title, the icon and the icon-only flag go together in a single Content
// patch, although just the title changed.
TEST_F(ButtonTest, AComputedTitleSendsTitleAloneAndContentWithAnIcon) {
  Signal<std::string> title(std::string("One"));
  const RNode plain = build(vesk_pieces::leaves::button(title));
  const RNode with_icon = build(vesk_pieces::leaves::button(title).image("star").icon_only());
  EXPECT_EQ(
      props_of<ButtonProps>(with_icon).content,
      std::optional(vesk_spec::props::ButtonContent(vesk_spec::resource::VectorName("star"))));
  // Settling clears the need for measuring left by the build, so the checks at the end can be put
  // down to the title change. Without it they would pass even if a new title asked for no layout.
  settle(plain);
  settle(with_icon);
  title.set("Two");
  flush();
  // Setting the same title again must add nothing, which is why each list below holds one patch
  // and not two.
  title.set("Two");
  flush();
  EXPECT_EQ(patches<ButtonPatch>(plain), std::vector<ButtonPatch>{ButtonPatch::Title{"Two"}});
  EXPECT_EQ(
      patches<ButtonPatch>(with_icon),
      (std::vector<ButtonPatch>{ButtonPatch::Content{
          "Two", vesk_spec::props::ButtonContent(vesk_spec::resource::VectorName("star")), true}}));
  // A new title can change the button's size, so both buttons ask to be measured again, even the
  // one that shows its icon alone.
  EXPECT_TRUE(needs_measure(plain));
  EXPECT_TRUE(needs_measure(with_icon));
}

// Plain values go into the props once and leave nothing behind that could run later. The flush
// comes before the check so that a patch put off until the next turn would show up too.
TEST_F(ButtonTest, AFixedButtonSendsNothingAfterItsBuild) {
  const RNode node = build(
      vesk_pieces::leaves::button("a").icon(vesk_spec::Symbol::Add).selected(true).enabled(false));
  flush();
  EXPECT_TRUE(view_of(node).patches().empty());
  const ButtonProps& props = props_of<ButtonProps>(node);
  EXPECT_EQ(props.content, std::optional(vesk_spec::props::ButtonContent(vesk_spec::Symbol::Add)));
  EXPECT_TRUE(props.selected);
  EXPECT_FALSE(props.enabled);
}

// ---- Toggle and slider ----

class ToggleSliderTest : public ControlFixture {};

// A toggle compares the reported state with the stored one before it writes. With true stored,
// Toggled{true} leaves the log empty; Toggled{false} writes once, and the binding's change then
// comes back to the control as one On patch.
TEST_F(ToggleSliderTest, AToggleWritesOnlyAChangedStateAndFollowsItsBinding) {
  LoggedBinding<bool> binding{Signal<bool>(true)};
  const RNode node = build(vesk_pieces::leaves::toggle(binding));
  EXPECT_EQ(props_of<ToggleProps>(node), (ToggleProps{true, true}));
  emit(node, Event::Toggled{true});
  EXPECT_TRUE(binding.log->empty());
  emit(node, Event::Toggled{false});
  EXPECT_EQ(*binding.log, Strings{"write false"});
  EXPECT_EQ(patches<TogglePatch>(node), std::vector<TogglePatch>{TogglePatch::On{false}});
  // The signal already holds false from the event above, so this set changes nothing and the patch
  // count stays at 1.
  binding.signal.set(false);
  flush();
  EXPECT_EQ(patches<TogglePatch>(node).size(), 1u);
}

// Unlike the button, a toggle does not filter events by its enabled state: Toggled{true} is stored
// although the closure says false. The patch order shows the two sources, Enabled{false} from the
// build and then On{true} from the write.
TEST_F(ToggleSliderTest, ADisabledToggleStillWritesAndItsEnabledClosurePatchesAfterTheBuild) {
  Signal<bool> value(false);
  Signal<bool> enabled(false);
  const RNode node =
      build(vesk_pieces::leaves::toggle(value).enabled([enabled] { return enabled.get(); }));
  emit(node, Event::Toggled{true});
  EXPECT_TRUE(value.peek());
  EXPECT_EQ(patches<TogglePatch>(node),
            (std::vector<TogglePatch>{TogglePatch::Enabled{false}, TogglePatch::On{true}}));
}

// With a positive step the value goes to the nearest multiple, halves upwards, and is then held in
// the range. For 3.7 and step 2.5 the quotient is 1.48, so 1 step gives 2.5; for 3.75 it is
// exactly 1.5, so 2 steps give 5. An absent, zero or negative step returns the value as moved,
// even outside the range: 12.3 stays 12.3 with a maximum of 10.
TEST(SliderSnapping, MovementsSnapToTheStepAndStayInRangeOnlyWithAPositiveStep) {
  struct Case {
    double moved;
    std::optional<double> step;
    double written;
  };
  const std::vector<Case> cases{
      {3.7, 2.5, 2.5},  {3.75, 2.5, 5.0}, {11, 2.5, 10},     {-1, 2.5, 0},   {1.25, 2.5, 2.5},
      {12.3, {}, 12.3}, {-4, {}, -4},     {12.3, 0.0, 12.3}, {3.7, -1, 3.7},
  };
  for (const Case& c : cases) {
    // The expected numbers are exact in binary floating point, so plain equality is enough. In the
    // failure text -99 stands for an absent step, as no row uses it as a real one.
    EXPECT_EQ(vesk_pieces::leaves::Slider::snapped(c.moved, 0, 10, c.step), c.written)
        << c.moved << " step " << c.step.value_or(-99);
  }
  // A range given the wrong way round or a step that is not a number gives no undefined result.
  EXPECT_TRUE(std::isfinite(vesk_pieces::leaves::Slider::snapped(5, 10, 0, 2.5)));
  // Every ordered comparison with NaN is false, so a NaN step does not count as positive and the
  // value comes back unsnapped.
  EXPECT_EQ(vesk_pieces::leaves::Slider::snapped(5, 0, 10, std::nan("")), 5);
}

// The slider writes on the movement and again on the commit, even when both carry the same value;
// it has no check for an unchanged value as the toggle has. The control is brought up to date once
// per flush, so the two writes cost one patch.
TEST_F(ToggleSliderTest, ADragThatSettlesWritesTwiceAndPatchesAtMostOnce) {
  LoggedBinding<double> binding{Signal<double>(1.0)};
  const RNode node = build(vesk_pieces::leaves::slider(binding, 0, 10).step(2.0));
  EXPECT_EQ(props_of<SliderProps>(node).step, std::optional<double>(2.0));
  EXPECT_EQ(props_of<SliderProps>(node).value, 1.0);
  // Both events go straight to the toolkit instead of through the fixture's emit, after which the
  // other tests see patches without a flush of their own. This keeps the two events in one turn,
  // ahead of the single flush.
  toolkit_->emit(vesk_core::tree::to_node_id(node), Event::ValueChanged{4});
  toolkit_->emit(vesk_core::tree::to_node_id(node), Event::ValueCommitted{4});
  flush();
  EXPECT_EQ(*binding.log, (Strings{"write 4", "write 4"}));
  EXPECT_EQ(patches<SliderPatch>(node), std::vector<SliderPatch>{SliderPatch::Value{4}});
  // Set from elsewhere: one patch.
  binding.signal.set(8.0);
  flush();
  // The count covers the whole test: one patch for the drag to 4 and one for the 8 set from
  // outside.
  EXPECT_EQ(patches<SliderPatch>(node).size(), 2u);
}

// Native and Emulated are handed on unchanged for each control. They differ when the toolkit has
// no such control: the stepper and the date picker then report Emulated, while the combo box
// reports Unsupported.
TEST_F(ToggleSliderTest, SupportQueriesMapTheToolkitsAnswerAsEachControlSays) {
  using vesk_process::Support;
  struct Case {
    vesk_spec::Cap cap;
    // A plain function pointer is enough, since each query is a free function without arguments.
    // It takes the toolkit's answer from shared state, which the fixture sets up.
    Support (*query)();
    Support unsupported_as;
  };
  const std::vector<Case> cases{
      {vesk_spec::Cap::Stepper, vesk_pieces::stepper::support, Support::Emulated},
      {vesk_spec::Cap::DateTimePicker, vesk_pieces::datetime::support, Support::Emulated},
      {vesk_spec::Cap::ComboBox, vesk_pieces::combobox::support, Support::Unsupported},
  };
  for (const Case& c : cases) {
    for (Support answer : {Support::Native, Support::Emulated}) {
      // The answer for one capability changes several times within a case, so a query that kept
      // its first result would fail here.
      toolkit_->set_capability(c.cap, answer);
      EXPECT_EQ(c.query(), answer);
    }
    toolkit_->set_capability(c.cap, Support::Unsupported);
    EXPECT_EQ(c.query(), c.unsupported_as);
  }
}

// ---- Picker ----

class PickerTest : public ControlFixture {};

using Options = std::vector<std::pair<std::string, std::string>>;

// The picker looks up the chosen value among the options and sends its position: "b" is at 1, "c"
// at 2. The index is already right in the props, so the build sends no patch, in contrast to the
// enabled closures of the button and the toggle.
TEST_F(PickerTest, TheSelectedValueGivesTheIndexAndFollowsItsSignal) {
  Signal<std::string> chosen(std::string("b"));
  const RNode node =
      build(vesk_pieces::inputs::picker(chosen, Options{{"a", "A"}, {"b", "B"}, {"c", "C"}}));
  EXPECT_EQ(props_of<PickerProps>(node),
            (PickerProps{{}, {"A", "B", "C"}, 1, PickerStyle::Menu, true}));
  EXPECT_TRUE(patches<PickerPatch>(node).empty());
  chosen.set("c");
  flush();
  chosen.set("zzz");  // not an option: nothing is shown for it
  flush();
  EXPECT_EQ(patches<PickerPatch>(node), std::vector<PickerPatch>{PickerPatch::Selected{2}});
}

// The event names a row, but the binding stores a value, and the shown index is found again from
// that value. Row 3 holds "a", which first occurs at row 1, so the control is moved from 3 to 1.
TEST_F(PickerTest, PickingAnEqualValueSelectsItsFirstIndexAndBadIndicesChangeNothing) {
  LoggedBinding<std::string> binding{Signal<std::string>(std::string("b"))};
  const RNode node = build(vesk_pieces::inputs::picker<std::string>(
      binding, Options{{"x", "X"}, {"a", "A1"}, {"b", "B"}, {"a", "A2"}}));
  emit(node, Event::Selected{3});
  EXPECT_EQ(*binding.log, Strings{"write a"});
  EXPECT_EQ(patches<PickerPatch>(node), std::vector<PickerPatch>{PickerPatch::Selected{1}});
  // With four options, 4 is the first row past the end. The largest 64-bit number catches a check
  // that narrows the index or adds to it before comparing, as it would turn into -1 or wrap to 0.
  for (std::uint64_t row : {std::numeric_limits<std::uint64_t>::max(), std::uint64_t{4}}) {
    emit(node, Event::Selected{row});
  }
  EXPECT_EQ(*binding.log, Strings{"write a"});
}

// A menu asks for a new measurement when the selection changes. The segmented and radio styles
// keep their size and must not cause a layout.
TEST_F(PickerTest, OnlyTheMenuStyleRemeasuresForASelection) {
  for (PickerStyle style : {PickerStyle::Menu, PickerStyle::Segmented, PickerStyle::Radio}) {
    Signal<std::string> chosen(std::string("a"));
    const RNode node =
        build(vesk_pieces::inputs::picker(chosen, Options{{"a", "A"}, {"b", "B"}}).style(style));
    settle(node);
    chosen.set("b");
    flush();
    // Makes sure the selection really reached the control in each style. Otherwise a missing
    // measure request could simply mean that nothing had happened.
    ASSERT_EQ(patches<PickerPatch>(node).size(), 1u);
    EXPECT_EQ(needs_measure(node), style == PickerStyle::Menu) << static_cast<int>(style);
  }
}

// The list closure gives both titles and values, but just the titles go to the control. A change
// of values under equal titles is therefore silent, yet it must still replace the values used for
// writing.
TEST_F(PickerTest, ADerivedListSendsNewTitlesThenTheIndexAndWritesByPosition) {
  Signal<std::string> chosen(std::string("b"));
  Signal<int> version(1);
  const RNode node = build(vesk_pieces::inputs::picker(chosen, [version] {
    if (version.get() == 1) return Options{{"a", "A"}, {"b", "B"}};
    if (version.get() == 2) return Options{{"c", "A"}, {"d", "B"}};  // same titles
    return Options{{"z", "Z"}, {"b", "B"}, {"a", "A"}};
  }));
  version.set(2);
  flush();
  EXPECT_TRUE(patches<PickerPatch>(node).empty());
  // Row 0 now stands for "c", not "a". A picker that kept the first list because no patch was
  // needed would write the wrong value here.
  emit(node, Event::Selected{0});
  EXPECT_EQ(chosen.peek(), "c");
  // "b" is not in the second list, so it has no index for now. It gets one again in the third
  // list, where it sits at 1.
  chosen.set("b");
  flush();
  // Counting from here keeps the checks below independent of what the earlier pick sent.
  const auto before = patches<PickerPatch>(node).size();
  version.set(3);
  flush();
  const auto sent = patches<PickerPatch>(node);
  ASSERT_EQ(sent.size(), before + 2);
  // The titles have to go first, because the index that follows counts in the new list. In the
  // other order the control would apply 1 to the old titles.
  EXPECT_EQ(sent[before], PickerPatch(PickerPatch::Options{{"Z", "B", "A"}}));
  EXPECT_EQ(sent[before + 1], PickerPatch(PickerPatch::Selected{1}));
}

// With no options the picker is disabled whatever its closure says, and the index falls back to 0.
// The closure's change from true to false leaves the combined state at disabled, so no patch
// follows.
TEST_F(PickerTest, AnEmptyListDisablesTheControl) {
  Signal<std::size_t> chosen(std::size_t{0});
  Signal<bool> enabled(true);
  const RNode node = build(vesk_pieces::inputs::picker(chosen, [] {
                             return std::vector<std::pair<std::size_t, std::string>>{};
                           }).enabled([enabled] { return enabled.get(); }));
  EXPECT_FALSE(props_of<PickerProps>(node).enabled);
  EXPECT_EQ(props_of<PickerProps>(node).selected, 0u);
  enabled.set(false);
  flush();
  EXPECT_TRUE(patches<PickerPatch>(node).empty());
}

// ---- Combo box ----

class ComboBoxTest : public ControlFixture {};

using vesk_spec::controls::combobox::ComboPatch;
using vesk_spec::controls::combobox::ComboProps;

// Sending typed text back would disturb the user's editing, so the combo box remembers what the
// control reported and skips a value equal to it. Text from any other source differs from that and
// is sent.
TEST_F(ComboBoxTest, TheControlsOwnTextIsNotSentBackButOtherTextIs) {
  Signal<std::vector<std::string>> items(Strings{"red", "green"});
  // The braces matter: with round ones the compiler would read this line as the declaration of a
  // function.
  Signal<std::string> text{std::string()};
  const RNode node = build(vesk_pieces::combobox::combo_box(items, text).placeholder("Colour"));
  EXPECT_EQ(props_of<ComboProps>(node), (ComboProps{{"red", "green"}, "", "Colour"}));
  emit(node, Event::TextChanged{"ab"});
  EXPECT_EQ(text.peek(), "ab");
  EXPECT_TRUE(patches<ComboPatch>(node).empty());
  // Two edits in one turn: one run, which finds the later one as the echo.
  toolkit_->emit(vesk_core::tree::to_node_id(node), Event::TextChanged{"a"});
  // The one run that follows sees "abc". Had the combo box kept "a" as the text to skip, "abc"
  // would look foreign and be sent back to the control.
  toolkit_->emit(vesk_core::tree::to_node_id(node), Event::TextChanged{"abc"});
  flush();
  EXPECT_TRUE(patches<ComboPatch>(node).empty());
  text.set("x");
  flush();
  EXPECT_EQ(patches<ComboPatch>(node), std::vector<ComboPatch>{ComboPatch::Text{"x"}});
}

// A picked item differs from typed text: the event carries a row and no text, so the item's text
// is written and also sent to the control. Rows outside the list, here 2 and the largest number,
// change nothing.
TEST_F(ComboBoxTest, PickingAnItemWritesItAndSendsItsText) {
  Signal<std::vector<std::string>> items(Strings{"red", "green"});
  Signal<std::string> text{std::string()};
  const RNode node = build(vesk_pieces::combobox::combo_box(items, text));
  emit(node, Event::Selected{1});
  EXPECT_EQ(text.peek(), "green");
  emit(node, Event::Selected{2});
  emit(node, Event::Selected{std::numeric_limits<std::uint64_t>::max()});
  EXPECT_EQ(text.peek(), "green");
  EXPECT_EQ(patches<ComboPatch>(node), std::vector<ComboPatch>{ComboPatch::Text{"green"}});
  // An equal list is not sent again. Together with the one after it, which drops "green", it adds
  // a single Items patch; the text gets no patch although it no longer matches an item.
  items.set(Strings{"red", "green"});
  flush();
  items.set(Strings{"blue"});
  flush();
  EXPECT_EQ(patches<ComboPatch>(node).back(), ComboPatch(ComboPatch::Items{{"blue"}}));
  EXPECT_EQ(patches<ComboPatch>(node).size(), 2u);
}

// ---- Date picker ----

using vesk_spec::controls::datetime::VeskDate;

class DatePickerTest : public ControlFixture {
 protected:
  // The result of make is dereferenced without a check, so callers must pass dates that exist in
  // the calendar.
  static VeskDate date(std::int32_t year, std::uint32_t month, std::uint32_t day) {
    return *VeskDate::make(year, month, day);
  }
};

using vesk_spec::controls::datetime::DatePatch;
using vesk_spec::controls::datetime::DateProps;

// The build holds the stored date in the range and writes it back if that changed it: 2024-01-05
// becomes the minimum, 2024-01-10. The props already carry the corrected date, so the write does
// not come back as a patch. A date inside the range causes no write.
TEST_F(DatePickerTest, AStoredDateOutsideTheRangeIsWrittenBackClampedAtBuild) {
  LoggedBinding<VeskDate> early{Signal<VeskDate>(date(2024, 1, 5))};
  const RNode node = build(vesk_pieces::datetime::date_picker(early)
                               .min(date(2024, 1, 10))
                               .max(date(2024, 1, 20))
                               .style(vesk_pieces::datetime::kStyleCalendar));
  EXPECT_EQ(*early.log, Strings{"write 2024-01-10"});
  EXPECT_EQ(props_of<DateProps>(node),
            (DateProps{date(2024, 1, 10), date(2024, 1, 20), date(2024, 1, 10), 2}));
  flush();
  EXPECT_TRUE(patches<DatePatch>(node).empty());

  LoggedBinding<VeskDate> inside{Signal<VeskDate>(date(2024, 1, 15))};
  build(vesk_pieces::datetime::date_picker(inside).min(date(2024, 1, 10)).max(date(2024, 1, 20)));
  EXPECT_TRUE(inside.log->empty());

  // A date stored later by other code is shown as it is.
  early.signal.set(date(2025, 6, 1));
  flush();
  // 2025-06-01 lies beyond the maximum of 2024-01-20 and is still sent unchanged. The range
  // applies at the build and to entered dates, not to later changes of the signal.
  EXPECT_EQ(patches<DatePatch>(node), std::vector<DatePatch>{DatePatch{date(2025, 6, 1)}});
}

// Text is parsed strictly as a date with padded fields. If the text is empty, the number counts
// days from 1970-01-01 and its fraction is cut towards zero: 19723.9 gives day 19723, 2024-01-01,
// and -0.5 gives day 0, not the day before.
TEST_F(DatePickerTest, EnteredDatesAreParsedOrCountedInDaysAndBadOnesIgnored) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  struct Case {
    Event event;
    std::optional<std::string> written;
  };
  auto custom = [](std::string text, double number) {
    return Event(Event::Custom{std::move(text), "datepicker:value", number});
  };
  // The first row has text that is no real date beside the number 0. It must be ignored and not
  // fall back to the number, which would give 1970-01-01. The huge and infinite numbers have to be
  // refused before they become integers, since that conversion is undefined when the value does
  // not fit.
  const std::vector<Case> cases{
      {custom("2024-02-30", 0), std::nullopt},
      {custom("2024-02-29", 0), "2024-02-29"},
      {custom("", 19723.9), "2024-01-01"},
      {custom("", -0.5), "1970-01-01"},
      {custom("", -1), "1969-12-31"},
      {custom("", std::nan("")), std::nullopt},
      {custom("", kInf), std::nullopt},
      {custom("", -kInf), std::nullopt},
      {custom("", 1e300), std::nullopt},
      {custom("", -1e300), std::nullopt},
      {Event::TextChanged{"2023-12-31"}, "2023-12-31"},
      {Event::TextChanged{"2023-1-31"}, std::nullopt},
      {Event::Toggled{true}, std::nullopt},
  };
  for (const Case& c : cases) {
    // Each row gets its own binding and node, so no write carries over. The start date matches
    // none of the expected ones.
    LoggedBinding<VeskDate> binding{Signal<VeskDate>(date(2000, 1, 1))};
    const RNode node = build(vesk_pieces::datetime::date_picker(binding));
    emit(node, c.event);
    const Strings expected = c.written ? Strings{"write " + *c.written} : Strings{};
    // The index tells which kind of event failed, not which row of the table.
    EXPECT_EQ(*binding.log, expected) << c.event.index();
  }
}

// With the bounds crossed, the minimum is applied first and the maximum last. 2020-03-03 is raised
// to 2024-01-01 and then lowered to 2023-01-01. std::clamp could not be used for this, as it is
// undefined when the lower bound is above the upper one.
TEST_F(DatePickerTest, EnteredDatesAreClampedAndEveryDateIsTheMaximumWhenMinIsLater) {
  LoggedBinding<VeskDate> binding{Signal<VeskDate>(date(2024, 6, 1))};
  const RNode node = build(
      vesk_pieces::datetime::date_picker(binding).min(date(2024, 1, 1)).max(date(2023, 1, 1)));
  EXPECT_EQ(*binding.log, Strings{"write 2023-01-01"});
  emit(node, Event::TextChanged{"2024-03-03"});
  emit(node, Event::TextChanged{"2020-03-03"});
  // Both entries are written although the date is already stored: like the slider, the date picker
  // does not skip an equal value.
  EXPECT_EQ(*binding.log, (Strings{"write 2023-01-01", "write 2023-01-01", "write 2023-01-01"}));

  // Each bound also works alone. The start date is after the minimum, so the build writes nothing
  // and the log holds just the entered date, moved up.
  LoggedBinding<VeskDate> ranged{Signal<VeskDate>(date(2024, 6, 1))};
  const RNode lower = build(vesk_pieces::datetime::date_picker(ranged).min(date(2024, 1, 1)));
  emit(lower, Event::TextChanged{"2023-12-31"});
  EXPECT_EQ(*ranged.log, Strings{"write 2024-01-01"});
}

}  // namespace
