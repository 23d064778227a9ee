// Rows, sections, group forms and entries of the composed settings pages on the recording back
// end: the controls each kind builds, the ids they carry, what presses and taps do, and the
// hugging scroll container's layout.
#include "settings_fixture.hpp"

#include <vesk_piece_settings/element_ids.hpp>
#include <vesk_piece_settings/rows.hpp>

#include <vesk_core/layout.hpp>
#include <vesk_part_clipboard/clipboard.hpp>
#include <vesk_spec/builtin.hpp>
#include <vesk_spec/event.hpp>
#include <vesk_spec/present.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

using namespace vesk_piece_settings;
using vesk_core::tree::RNode;
using vesk_reactive::Scope;
using vesk_reactive::Signal;
using vesk_spec::Event;
namespace kind = vesk_spec::kind;

// The default is "b", the second option in the choice test, so falling back to the preference's
// default and falling back to option 0 give different results.
std::string first_choice() {
  return "b";
}
constexpr vesk_part_preferences::typed::Pref<std::string> kChoicePref{"test.choice", &first_choice};

// The id text is "pref:" plus the key. Ids derived from it escape that colon, so "count" appears
// as "pref:count" on the row's label but as "pref_decrement:pref%3Acount" on its button.
ElementId row_id(std::string key) {
  return ElementId::with_key(ids::PREF, std::move(key));
}

class SettingsRows : public vesk_piece_settings::testing::SettingsFixture {
 protected:
  // Signals made here belong to the root scope rather than to a scope of the row under test.
  template <typename T>
  Signal<T> signal(T value) {
    return Signal<T>::new_in(Scope::root(), std::move(value));
  }
  // Flushes after the event so that the expectations that follow see the effects it triggered. A
  // signal that a test sets directly gets no such flush and needs its own.
  void emit(RNode node, const Event& event) {
    toolkit_->emit(vesk_core::tree::to_node_id(node), event);
    flush();
  }
  // Dereferences the lookup without a check, so the node must still exist in the tree.
  vesk_core::tree::NodeProbe probe(RNode node) const { return *tree_->node_probe(node); }
  // Expects exactly one node with the id. With no match the failure is recorded and the root is
  // returned, because front() on an empty vector would be undefined behaviour and the test goes on
  // running.
  RNode only(RNode root, std::string_view id) {
    const std::vector<RNode> found = with_id(root, id);
    EXPECT_EQ(found.size(), 1u) << id;
    return found.empty() ? root : found.front();
  }
  // The record is null by default, which suits rows that don't navigate. The navigate test passes
  // a real one because it checks the record's route stack.
  RNode body(const Row& row, InstalledRef record = nullptr) {
    return build(composed_row_body(record, row));
  }
};

TEST_F(SettingsRows, ChoiceRowsAndTheirPreferenceFollowEachOther) {
  // Stored before the row is made, so the row starts from a value that matches neither "a" nor
  // "b".
  store_->set("test.choice", "stale");
  // Made inside the fixture's scope, since the row's selection and the preference go on following
  // each other after this call returns.
  const Row row = scope_.enter([] {
    return rows::choice(kChoicePref, "Pick", rows::choice_text({{"a", "A"}, {"b", "B"}}));
  });
  const auto& choice = std::get<RowKind::Choice>(row.kind.value);
  EXPECT_EQ(row.element_id_->text(), "pref:test.choice");
  EXPECT_FALSE(choice.segmented);
  EXPECT_EQ(choice.selection.get_untracked(), 0u);  // a value in no option shows option 0
  const RNode node = body(row);
  EXPECT_EQ(store_->get("test.choice"), "stale");  // and writes nothing

  const RNode picker = only(node, "pref:test.choice");
  EXPECT_EQ(probe(picker).options, (std::vector<std::string>{"A", "B"}));
  // The selection already shows 0 as a fallback, so the index doesn't change here. Picking the
  // option must still replace "stale" with "a".
  emit(picker, Event(Event::Selected{0}));
  EXPECT_EQ(store_->get("test.choice"), "a");
  // Option 1 is "b", which equals the default. The signal reads "b" while the stored entry
  // disappears.
  emit(picker, Event(Event::Selected{1}));
  EXPECT_EQ(kChoicePref.signal().get_untracked(), "b");
  EXPECT_EQ(store_->get("test.choice"), std::nullopt);  // the default is not stored

  kChoicePref.set("a");
  flush();
  EXPECT_EQ(choice.selection.get_untracked(), 0u);
  kChoicePref.set("elsewhere");
  flush();
  EXPECT_EQ(choice.selection.get_untracked(), 0u);  // unchanged by a value in no option
  // Only indexes 0 and 1 exist, so 9 has no value to write back.
  choice.selection.set(9);
  flush();
  EXPECT_EQ(kChoicePref.signal().get_untracked(), "elsewhere");  // past the options: no write
}

TEST_F(SettingsRows, StepperValueTextsTruncateAndSaturate) {
  struct Case {
    double value;
    std::string text;
  };
  // Fractions are dropped towards zero, so -2.7 gives "-2" and -0.4 gives "0" without a sign. NaN
  // gives "0". 9223372036854775808.0 is 2^63, one more than the largest signed 64-bit integer, so
  // it must saturate, as converting it directly would be undefined. -2^63 is the smallest such
  // integer and comes out exactly.
  const Case cases[] = {{2.7, "2"},
                        {-2.7, "-2"},
                        {0.0, "0"},
                        {-0.4, "0"},
                        {std::nan(""), "0"},
                        {1e300, "9223372036854775807"},
                        {-1e300, "-9223372036854775808"},
                        {std::numeric_limits<double>::infinity(), "9223372036854775807"},
                        {9223372036854775808.0, "9223372036854775807"},
                        {-9223372036854775808.0, "-9223372036854775808"}};
  for (const Case& c : cases) EXPECT_EQ(stepper_text(c.value), c.text) << c.value;
}

TEST_F(SettingsRows, StepperButtonsStayWithinTheRange) {
  const Signal<double> value = signal(0.0);
  // Step 2 in the range 0 to 5. The step doesn't divide the range, so the last press upwards has
  // to be cut short.
  const Row row = Row::make("Count", RowKind::Stepper{value, 2, 0, 5}).id(row_id("count"));
  const RNode node = body(row);
  const RNode minus = only(node, "pref_decrement:pref%3Acount");
  const RNode plus = only(node, "pref_increment:pref%3Acount");
  const RNode label = only(node, "pref:count");
  EXPECT_FALSE(probe(minus).enabled);
  EXPECT_TRUE(probe(plus).enabled);
  EXPECT_EQ(probe(label).text, "0");
  // Three presses go 0, 2, 4 and then 5, because 6 is past the maximum. The press down then steps
  // from 5 to 3, not back to 4.
  emit(plus, Event(Event::Activated{}));
  emit(plus, Event(Event::Activated{}));
  emit(plus, Event(Event::Activated{}));
  EXPECT_EQ(value.get_untracked(), 5);
  EXPECT_FALSE(probe(plus).enabled);
  EXPECT_TRUE(probe(minus).enabled);
  emit(minus, Event(Event::Activated{}));
  EXPECT_EQ(value.get_untracked(), 3);
  EXPECT_EQ(probe(label).text, "3");

  // A value above the range comes back to the nearer bound with the first press.
  value.set(40);
  // Lets the row take in 40 before the press. Stepping down gives 38, still above the range, so
  // the result is the maximum, 5.
  flush();
  emit(minus, Event(Event::Activated{}));
  EXPECT_EQ(value.get_untracked(), 5);

  // min = max: both disabled.
  const RNode fixed = body(Row::make("Fixed", RowKind::Stepper{signal(1.0), 1, 1, 1}));
  // This row has no id, so its buttons are found by kind and told apart by order, decrement first.
  // The decrement text is the minus sign U+2212, not an ASCII hyphen.
  const std::vector<RNode> buttons = of_kind(fixed, kind::kButton);
  ASSERT_EQ(buttons.size(), 2u);
  EXPECT_EQ(probe(buttons[0]).text, "\u2212");
  EXPECT_FALSE(probe(buttons[0]).enabled);
  EXPECT_FALSE(probe(buttons[1]).enabled);
}

TEST_F(SettingsRows, RowsWithoutAnIdCarryNoIds) {
  const auto format = std::make_shared<const std::function<std::string(double)>>(
      [](double v) { return std::to_string(static_cast<int>(v)) + " pt"; });
  // Several entries switch on optional parts, such as the segmented choice, the slider's format
  // and the copyable info, so that the extra controls those parts add are checked for ids too.
  const std::vector<Row> unnamed = {
      Row::make("Toggle", RowKind::Toggle{signal(true)}),
      Row::make("Choice", RowKind::Choice{{text_of("One")}, signal<std::size_t>(0), true}),
      Row::make("Slider", RowKind::Slider{1.0, {0, 10}, signal(3.0), format}),
      Row::make("Stepper", RowKind::Stepper{signal(1.0), 1, 0, 3}),
      Row::make("Field", RowKind::TextField{text_of("hint"), signal(std::string()), true}),
      Row::make("Action", RowKind::Action{{}, {}, {}, nullptr}),
      Row::make("Link", RowKind::Link{"https://example.org"}),
      Row::make("Info", RowKind::Info{text_of("v"), true}),
      Row::make("Note", RowKind::Note{}),
  };
  for (const Row& row : unnamed) {
    // The row's title is printed on failure, since the loop would not otherwise show which row
    // carried an id.
    EXPECT_TRUE(ids_in(body(row)).empty()) << row.title.initial();
  }

  // A slider without a format has no value label; with one and an id, the label is keyed.
  const RNode plain =
      body(Row::make("S", RowKind::Slider{{}, {0, 1}, signal(0.5), nullptr}).id(row_id("plain")));
  EXPECT_TRUE(with_id(plain, "pref_value:pref%3Aplain").empty());
  const RNode formatted =
      body(Row::make("S", RowKind::Slider{{}, {0, 10}, signal(3.0), format}).id(row_id("size")));
  EXPECT_EQ(probe(only(formatted, "pref_value:pref%3Asize")).text, "3 pt");
  EXPECT_EQ(of_kind(only(formatted, "pref:size"), kind::kSlider).size(), 1u);
}

TEST_F(SettingsRows, LinksWithAnImageAreTappableRowsThatHonourEnabled) {
  // Starts disabled, and the row's enabled function reads this signal, so one built row can be
  // tapped in both states.
  const Signal<bool> on = signal(false);
  const Row row = rows::link("Site", "https://example.org/a")
                      .image(vesk_spec::ImageSource(vesk_spec::ImageSource::Named{"logo"}))
                      .enabled([on] { return on.get(); });
  // Builds the whole row rather than its body, because the tap is sent to the row itself.
  const RNode node = build(row_piece(nullptr, row));
  const std::vector<RNode> labels = of_kind(node, kind::kLabel);
  ASSERT_FALSE(labels.empty());
  // The last label is the arrow U+2197, which follows the row's other texts.
  EXPECT_EQ(probe(labels.back()).text, "\u2197");
  emit(node, Event(Event::Tap{{1, 1}}));
  EXPECT_TRUE(toolkit_->log_of("open_url").empty());
  on.set(true);
  // No flush comes between the change and this tap, so the tap must already see the new value. The
  // log then holds one entry, which shows that the earlier tap wasn't kept and opened later.
  emit(node, Event(Event::Tap{{1, 1}}));
  EXPECT_EQ(toolkit_->log_of("open_url"),
            (std::vector<std::string>{"open_url https://example.org/a"}));

  // Without an image and caption the row is the link text alone.
  const RNode alone = body(rows::link("Docs", "https://example.org/docs"));
  // The body's root is itself the label, with no layout wrapped around it.
  EXPECT_EQ(tree_->node_data(alone)->kind, kind::kLabel);
  EXPECT_EQ(probe(alone).text, "Docs");
}

TEST_F(SettingsRows, ABusyActionShowsASpinnerAndDisablesItsButton) {
  const Signal<bool> busy = signal(true);
  int runs = 0;
  // The two empty members are the confirmation message and its label. Leaving out the message is
  // what makes the action run without an alert.
  const Row row = Row::make(
      "Sync", RowKind::Action{[busy] { return busy.get(); },
                              {},
                              {},
                              std::make_shared<const std::function<void()>>([&runs] { ++runs; })});
  const RNode node = body(row);
  // This handle is used again after busy changes, so the spinner has to come and go without the
  // button being rebuilt.
  const RNode button = of_kind(node, kind::kButton).at(0);
  EXPECT_EQ(of_kind(node, kind::kProgress).size(), 1u);
  EXPECT_FALSE(probe(button).enabled);
  busy.set(false);
  flush();
  EXPECT_TRUE(of_kind(node, kind::kProgress).empty());
  EXPECT_TRUE(probe(button).enabled);
  emit(button, Event(Event::Activated{}));
  EXPECT_EQ(runs, 1);  // no confirmation: runs at once
  EXPECT_TRUE(toolkit_->presentations().empty());
}

TEST_F(SettingsRows, AConfirmedActionRunsOnlyAfterTheConfirmingButton) {
  int runs = 0;
  const auto run = std::make_shared<const std::function<void()>>([&runs] { ++runs; });
  struct Case {
    std::optional<std::string> label;
    std::string shown;
    std::uint64_t answer;
    int runs;
  };
  // The answer is an index into the alert's buttons: 0 is Cancel and must leave the count at 0, 1
  // confirms and must raise it to 1. The first case also covers the label "OK" used when none is
  // given.
  const Case cases[] = {{std::nullopt, "OK", 0, 0}, {"Erase", "Erase", 1, 1}};
  for (const Case& c : cases) {
    runs = 0;
    RowKind::Action action{{}, text_of("It cannot be undone"), {}, run};
    if (c.label) action.confirm_label = text_of(*c.label);
    const RNode button = of_kind(body(Row::make("Erase all", action)), kind::kButton).at(0);
    // Compared with the count before the press, so the check doesn't depend on whether the
    // previous case's alert is still listed.
    const std::size_t before = toolkit_->presentations().size();
    emit(button, Event(Event::Activated{}));
    ASSERT_EQ(toolkit_->presentations().size(), before + 1);
    // Takes the last entry of the presentations, which is the alert this press has just added.
    const auto& [id, spec] = *toolkit_->presentations().rbegin();
    const auto& alert = std::get<vesk_spec::present::Alert>(spec.value);
    EXPECT_EQ(alert.title, "Erase all");
    EXPECT_EQ(alert.message, "It cannot be undone");
    ASSERT_EQ(alert.buttons.size(), 2u);
    EXPECT_EQ(alert.buttons[0], (vesk_spec::present::PresentButton{
                                    "Cancel", vesk_spec::present::ButtonRole::Cancel}));
    EXPECT_EQ(alert.buttons[1], (vesk_spec::present::PresentButton{
                                    c.shown, vesk_spec::present::ButtonRole::Destructive}));
    // Showing the alert must not run the action; only the answer below may.
    EXPECT_EQ(runs, 0);
    ASSERT_TRUE(toolkit_->answer_presentation(id, vesk_spec::present::Button{c.answer}));
    flush();
    EXPECT_EQ(runs, c.runs) << c.shown;
  }
}

TEST_F(SettingsRows, NavigateRowsPushTheirPageEvenWhenDisabled) {
  const auto record = Installed::create({}, std::nullopt, std::nullopt, true);
  int builds = 0;
  // The builder counts its calls, so the test can tell when the page is really made.
  const Row row = rows::navigate("Licenses", [&builds]() -> AnyPiece {
                    ++builds;
                    return text_label(text_of("text"));
                  }).enabled([] { return false; });
  const RNode node = body(row, record);
  emit(node, Event(Event::Tap{{2, 2}}));
  // The route's key is "page:" followed by the row's title. The tap pushes it although enabled
  // returns false.
  EXPECT_EQ(record->stack.get_untracked(),
            (std::vector<SettingsRoute>{SettingsRoute::group("page:Licenses")}));
  ASSERT_TRUE(subpage("Licenses"));
  (void)(*subpage("Licenses"))();
  // The only build is the direct call above. Making the row, building its body and tapping it must
  // not build the page, or the count would be higher.
  EXPECT_EQ(builds, 1);
}

TEST_F(SettingsRows, OnlyCopyableInfoRowsCopyTheirValue) {
  const RNode plain = body(rows::info("Version", "1.0.2"));
  EXPECT_TRUE(of_kind(plain, kind::kButton).empty());
  const Signal<std::string> value = signal(std::string("abc"));
  const RNode copyable = body(Row::make("Token", RowKind::Info{text_of(value), true}));
  const std::vector<RNode> buttons = of_kind(copyable, kind::kButton);
  ASSERT_EQ(buttons.size(), 1u);
  // Changed after the row was built, so the button must copy the current value, "def", and not the
  // "abc" it was built with.
  value.set("def");
  flush();
  emit(buttons[0], Event(Event::Activated{}));
  EXPECT_EQ(vesk_part_clipboard::get_text(), "def");
}

TEST_F(SettingsRows, SectionsWithoutShownRowsLeaveTheFormWithTheirTitles) {
  // A plain bool, not a signal, so changing it notifies nothing. The new value is seen only when
  // section_piece is called again at the end.
  bool shown = false;
  const Group group =
      Group("g", "G")
          .section(
              Section()
                  .title("Hidden title")
                  .footer("Hidden footer")
                  .row(Row::make("gone", RowKind::Note{}).requires_fn([&shown] { return shown; })))
          .section(Section().title("Kept").row(Row::make("kept", RowKind::Note{})))
          .trailing([] { return text_label(text_of("trailing")); });
  EXPECT_FALSE(section_piece(nullptr, group.sections[0]));
  const RNode form = build(composed_group_form(nullptr, group));
  EXPECT_EQ(tree_->node_data(form)->element_id, "prefs_group:g");
  // Comparing the whole list in tree order shows that the hidden section's title, footer and row
  // are all absent, and that the trailing piece comes after the sections.
  std::vector<std::string> texts;
  for (RNode label : of_kind(form, kind::kLabel)) texts.push_back(probe(label).text);
  EXPECT_EQ(texts, (std::vector<std::string>{"Kept", "kept", "trailing"}));
  shown = true;
  EXPECT_TRUE(section_piece(nullptr, group.sections[0]));
}

TEST_F(SettingsRows, GroupEntriesLeadWithAnAlignedVisualAndPushTheirRoute) {
  const auto record = Installed::create({}, std::nullopt, std::nullopt, true);
  struct Case {
    Group group;
    std::string_view leading_kind;
    double side;
  };
  std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G'};
  // An image wins over an icon and gets a 40 point square; everything else gets 24. The Book
  // symbol and a group without an icon contain no image node, yet still take up the 24 square,
  // which keeps the titles of such entries aligned.
  Case cases[] = {
      {Group("img", "Image").image(png).icon(vesk_spec::Symbol::Settings), kind::kImage, 40},
      {Group("sym", "Symbol").icon(vesk_spec::Symbol::Settings), kind::kImage, 24},
      {Group("vec", "Vector").icon(GroupIcon::from("brand")), kind::kImage, 24},
      {Group("none", "None"), kind::kLayout, 24},
      {Group("book", "Book").icon(vesk_spec::Symbol::Book), kind::kLayout, 24},
  };
  for (Case& c : cases) {
    const RNode built = build(composed_group_entry(record, c.group));
    // Frames are read below, so the entry has to be laid out first.
    place(built, vesk_geometry::Rect{{0, 0}, {400, 60}});
    const RNode entry = only(built, "prefs_group:" + c.group.id);
    // The leading visual is the entry's first child.
    const RNode leading = children(entry).at(0);
    EXPECT_EQ(frame(leading).size, (vesk_geometry::Size{c.side, c.side})) << c.group.id;
    const std::vector<RNode> images = of_kind(leading, kind::kImage);
    // The two layout cases must hold no image anywhere below the leading visual, not merely have a
    // different root.
    EXPECT_EQ(!images.empty(), c.leading_kind == kind::kImage) << c.group.id;
  }
  const RNode entry =
      only(build(composed_group_entry(record, Group("general", "General"))), "prefs_group:general");
  emit(entry, Event(Event::Tap{{5, 5}}));
  EXPECT_EQ(record->stack.get_untracked(),
            (std::vector<SettingsRoute>{SettingsRoute::group("general")}));
}

// Layout operations over one child of a given height that narrows by nothing.
class ScrollOps final : public vesk_core::layout::LayoutOps {
 public:
  ScrollOps(double content_height, double inset) : height_(content_height), inset_(inset) {}
  // Records each proposal in order, so tests can check both how often the child was measured and
  // with what. A missing width is answered with 300.
  vesk_geometry::Size measure_child(RNode, const vesk_core::layout::SizeProposal& p) override {
    proposals.push_back(p);
    return {p.width.value_or(300), height_};
  }
  void place_child(RNode, const vesk_geometry::Rect& rect) override { placed = rect; }
  void place_child_native(RNode, const vesk_geometry::Rect& rect) override { placed = rect; }
  vesk_core::layout::LayoutFlex flex_of(RNode) override { return {}; }
  std::vector<RNode> children_of(RNode) override { return {}; }
  vesk_geometry::Size measure_leaf(const vesk_core::layout::SizeProposal&) override { return {}; }
  std::optional<double> baseline_of(RNode, vesk_geometry::Size) override { return {}; }
  void set_scroll_content(vesk_geometry::Size size) override { content = size; }
  // The width the scroll bar takes from the content. 0 stands for a bar that takes no room.
  double scroll_bar_inset(bool) override { return inset_; }
  void report_overflow(double, double) override {}

  std::vector<vesk_core::layout::SizeProposal> proposals;
  // Stays empty until a child is placed, which is how the childless case below shows that nothing
  // was.
  std::optional<vesk_geometry::Rect> placed;
  std::optional<vesk_geometry::Size> content;

 private:
  double height_;
  double inset_;
};

TEST(HuggingScroll, ShortContentHugsAndLongContentMakesRoomForTheScrollBar) {
  HuggingScrollLayout layout;
  const RNode child{};
  const RNode kids[] = {child};
  {
    ScrollOps ops(100, 15);
    // The content is 100 high, less than the 600 offered, so the result hugs it.
    EXPECT_EQ(layout.measure(ops, kids, {400.0, 600.0}), (vesk_geometry::Size{400, 100}));
    // With no width offered the child's own 300 is used, and its height of 100 is capped at the 50
    // offered.
    EXPECT_EQ(layout.measure(ops, kids, {std::nullopt, 50.0}), (vesk_geometry::Size{300, 50}));
    // The height limit is not passed on to the child: it is measured with an empty proposal and so
    // reports its full height.
    EXPECT_EQ(ops.proposals.back(), (vesk_core::layout::SizeProposal{}));
    layout.place(ops, kids, {{0, 0}, {400, 600}});
    EXPECT_EQ(ops.placed, (vesk_geometry::Rect{{0, 0}, {400, 600}}));  // at the frame's height
    EXPECT_EQ(ops.content, (vesk_geometry::Size{400, 600}));
  }
  {
    ScrollOps ops(900, 15);
    // Content of 900 overflows the 600 frame, so the bar's 15 comes off the width: 400 - 15 = 385.
    // The child is measured again at 385, since a narrower width can change its height.
    layout.place(ops, kids, {{0, 0}, {400, 600}});
    EXPECT_EQ(ops.placed, (vesk_geometry::Rect{{0, 0}, {385, 900}}));
    EXPECT_EQ(ops.proposals.back().width, 385);
  }
  {
    ScrollOps ops(900, 0);
    layout.place(ops, kids, {{0, 0}, {400, 600}});
    EXPECT_EQ(ops.placed, (vesk_geometry::Rect{{0, 0}, {400, 900}}));
    // With no room to give up the width stays 400, so the first measurement still holds and a
    // second is not made.
    EXPECT_EQ(ops.proposals.size(), 1u);
  }
  {
    ScrollOps ops(900, 50);
    // The bar is wider than the frame: 30 - 50 would be -20, so the width stops at 0.
    layout.place(ops, kids, {{0, 0}, {30, 600}});
    EXPECT_EQ(ops.placed->size.width, 0);  // never negative
  }
  // Without children the offered width is kept, the height is 0 and placing does nothing.
  ScrollOps none(10, 0);
  EXPECT_EQ(layout.measure(none, {}, {200.0, std::nullopt}), (vesk_geometry::Size{200, 0}));
  layout.place(none, {}, {{0, 0}, {200, 100}});
  EXPECT_FALSE(none.placed);
}

}  // namespace
