/*
 * Checks the small computations attached to control properties: text selection offsets, readable
 * text on a tint, label line rules, alignment, icon size and surface detection. Selections are
 * given in characters and converted to byte or UTF-16 offsets after being clamped and ordered. The
 * remaining cases pin down defaults, odd numeric input and the identity of variant records.
 */
#include "vesk_spec/props.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vesk_spec::props {
namespace {

using vesk_geometry::Color;
using vesk_geometry::LayoutDirection;
using vesk_geometry::Size;
using Ends = std::pair<std::uint64_t, std::uint64_t>;

// The text literal is split before \"cde\" because c, d and e are hex digits and would otherwise
// join the escape in front of them.
TEST(TextSelectionTest, ConversionsClampAndOrder) {
  // Five characters; the second takes two bytes.
  const std::string text =
      "a\xc3\xa9"
      "cde";
  // The ends are reversed and one is too large: 10 is clamped to 5, and the pair is then ordered
  // as 2 to 5.
  const TextSelection selection{10, 2};
  EXPECT_EQ(selection.clamped(text), (Ends{2, 5}));
  // \"a\" takes one byte and the second character two, so character 2 starts at byte 3 and the
  // text ends at byte 6.
  EXPECT_EQ(selection.bytes(text), (Ends{3, 6}));
  EXPECT_EQ(selection.utf16(text), (Ends{2, 5}));
}

TEST(TextSelectionTest, CharacterAboveBmpShiftsUtf16ByTwo) {
  // U+1F600 (four bytes, two UTF-16 units) before the selection.
  const std::string text = "\xf0\x9f\x98\x80xyz";
  const TextSelection selection{1, 3};
  EXPECT_EQ(selection.clamped(text), (Ends{1, 3}));
  // The four-byte character in front moves character 1 to byte 4, and its surrogate pair moves it
  // to UTF-16 unit 2.
  EXPECT_EQ(selection.bytes(text), (Ends{4, 6}));
  EXPECT_EQ(selection.utf16(text), (Ends{2, 4}));
  EXPECT_EQ((TextSelection{0, 0}).utf16(""), (Ends{0, 0}));
}

TEST(OnTintTest, PicksTheContrastingTextColour) {
  const Color black{0, 0, 0, 1};
  const Color white{1, 1, 1, 1};
  EXPECT_EQ(ButtonStyleSpec::on_tint({1, 1, 0, 1}), black);        // yellow
  EXPECT_EQ(ButtonStyleSpec::on_tint({0, 0, 1, 1}), white);        // blue
  // Mid grey already takes black text, so the change to white lies at a darker grey than 0.5.
  EXPECT_EQ(ButtonStyleSpec::on_tint({0.5, 0.5, 0.5, 1}), black);  // mid grey
  EXPECT_EQ(ButtonStyleSpec::on_tint({0, 0, 0, 1}), white);
  EXPECT_EQ(ButtonStyleSpec::on_tint({1, 1, 1, 0}), black);  // alpha ignored
  // Out-of-range components clamp: this is white, not something brighter.
  EXPECT_EQ(ButtonStyleSpec::on_tint({4, 4, 4, 1}), black);
  EXPECT_EQ(ButtonStyleSpec::on_tint({-1, -1, -1, 1}), white);
}

TEST(LabelParagraphTest, LinesFollowWrapsAndLimit) {
  const LabelParagraph three{3, Truncation::Middle, 0, 0};
  // Without wrapping the limit of 3 has no effect and the label is a single line.
  EXPECT_EQ(three.lines(false), (LabelLines{true, 1}));
  EXPECT_EQ(three.lines(true), (LabelLines{false, 3}));
  const LabelParagraph unlimited{0, Truncation::End, 0, 0};
  // A limit of 0 means no limit and is passed on as 0 when the text wraps.
  EXPECT_EQ(unlimited.lines(true), (LabelLines{false, 0}));
  const LabelParagraph one{1, Truncation::Start, 0, 0};
  // Wrapping with a limit of one line gives the same result as not wrapping at all.
  EXPECT_EQ(one.lines(true), (LabelLines{true, 1}));
}

TEST(LabelParagraphTest, OnlyPositiveFiniteLineHeightsFixTheHeight) {
  // Zero, negative, infinite and NaN heights all mean that no fixed height is set. The value is
  // streamed on failure to show which one broke the rule.
  for (double value : {0.0, -1.0, std::numeric_limits<double>::infinity(),
                       std::numeric_limits<double>::quiet_NaN()}) {
    EXPECT_EQ((LabelParagraph{1, Truncation::End, 0, value}).fixed_line_height(), std::nullopt)
        << value;
  }
  EXPECT_EQ((LabelParagraph{1, Truncation::End, 0, 1.4}).fixed_line_height(), 1.4);
}

TEST(LabelParagraphTest, AttributesStayOnceApplied) {
  LabelParagraph paragraph;
  // A paragraph with default values and both flags off needs no attributes; the first flag alone
  // is enough to ask for them.
  EXPECT_FALSE(paragraph.needs_attributes(false, false));
  EXPECT_TRUE(paragraph.needs_attributes(true, false));
  paragraph.tracking = 0.1;
  EXPECT_TRUE(paragraph.needs_attributes(false, false));
  // Setting tracking back to 0 must still re-attribute, so that the kern is removed.
  paragraph.tracking = 0;
  EXPECT_TRUE(paragraph.needs_attributes(false, true));
}

TEST(AlignmentTest, LeadingAndTrailingFollowTheDirection) {
  // Leading and trailing swap sides with the writing direction, while centred and justified text
  // ignores it.
  EXPECT_EQ(resolve_alignment(TextAlignment::Leading, LayoutDirection::LeftToRight),
            ResolvedAlignment::Left);
  EXPECT_EQ(resolve_alignment(TextAlignment::Trailing, LayoutDirection::LeftToRight),
            ResolvedAlignment::Right);
  EXPECT_EQ(resolve_alignment(TextAlignment::Leading, LayoutDirection::RightToLeft),
            ResolvedAlignment::Right);
  EXPECT_EQ(resolve_alignment(TextAlignment::Trailing, LayoutDirection::RightToLeft),
            ResolvedAlignment::Left);
  EXPECT_EQ(resolve_alignment(TextAlignment::Center, LayoutDirection::RightToLeft),
            ResolvedAlignment::Center);
  EXPECT_EQ(resolve_alignment(TextAlignment::Justified, LayoutDirection::RightToLeft),
            ResolvedAlignment::Justified);
}

TEST(ButtonContentTest, LargerSideBecomesTwentyPoints) {
  // The longer side sets the scale for both: 20 / 40 = 0.5 gives 20 by 5. Small icons grow as
  // well, so 5 by 10 doubles to 10 by 20.
  EXPECT_EQ(ButtonContent::fitted({40, 10}), (Size{20, 5}));
  EXPECT_EQ(ButtonContent::fitted({5, 10}), (Size{10, 20}));
  // An empty size has no longer side to divide by and stays empty.
  EXPECT_EQ(ButtonContent::fitted({0, 0}), (Size{0, 0}));
  EXPECT_EQ(ButtonContent(Symbol::Add), ButtonContent(Symbol::Add));
  // A symbol and a vector of the same name are different kinds of content and never compare equal.
  EXPECT_NE(ButtonContent(Symbol::Add), ButtonContent(resource::VectorName("Add")));
}

TEST(ContainerPropsTest, SurfaceOnlyWhenSomethingIsDrawn) {
  EXPECT_FALSE(ContainerProps{}.has_surface());
  ContainerProps props;
  // A negative radius rounds nothing, so it does not ask for a surface; a positive one does.
  props.corner_radius = -3;
  EXPECT_FALSE(props.has_surface());
  props.corner_radius = 4;
  EXPECT_TRUE(props.has_surface());
  // Each of these sets a single field, which shows that clipping, a role or a background is enough
  // without the others.
  EXPECT_TRUE((ContainerProps{.clip = true}).has_surface());
  EXPECT_TRUE((ContainerProps{.role = SurfaceRole::SectionCard}).has_surface());
  EXPECT_TRUE((ContainerProps{.background = Paint(Color{1, 0, 0, 1})}).has_surface());
  EXPECT_EQ(ContainerProps{}.corners, Edges::all());
}

TEST(RecordsTest, PatchesCompareByMemberAndPayload) {
  EXPECT_EQ(TogglePatch(TogglePatch::On{true}), TogglePatch(TogglePatch::On{true}));
  // Both patches hold true, so the alternative has to take part in the comparison; otherwise
  // switching on and enabling would look the same.
  EXPECT_NE(TogglePatch(TogglePatch::On{true}), TogglePatch(TogglePatch::Enabled{true}));
  EXPECT_EQ(ProgressProps(ProgressProps::Bar{0.4}).value(), 0.4);
  EXPECT_EQ(ProgressProps(ProgressProps::Spinner{true, false}).value(), std::nullopt);
  const ButtonStyleSpec filled = ButtonStyleSpec::Filled{ink::Ink(Color{0, 0, 1, 1})};
  // These numbers fix the positions of the alternatives, so inserting or reordering styles shows
  // up here.
  EXPECT_EQ(filled.index(), 3u);
  EXPECT_EQ(ButtonStyleSpec(ButtonStyleSpec::Default{}).index(), 2u);
  EXPECT_EQ(ButtonStyleSpec(ButtonStyleSpec::Borderless{}).index(), 5u);
  // Setting a tint at all selects template rendering, even a default-constructed ink.
  EXPECT_TRUE((ImageProps{.tint = ink::Ink()}).renders_as_template());
  EXPECT_FALSE(ImageProps{}.renders_as_template());
}

}  // namespace
}  // namespace vesk_spec::props
