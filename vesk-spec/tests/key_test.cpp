/*
 * Pins down input handling: how key names and typed text become Key values, how KeyEvent and
 * Shortcut build on them, and how pointers, touches, node ids, events and export records compare
 * and print. Names go through Key::from_name; an event then carries the key, optional text and
 * masked modifiers, and shortcuts are matched against such events. The key marks are state kept
 * per thread, so the tests that set a mark forget it again before they end. The event tests also
 * fix the case numbers of the variant, which depend on declaration order.
 */
#include "vesk_spec/key.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "vesk_spec/event.hpp"
#include "vesk_spec/keys.hpp"
#include "vesk_spec/node_id.hpp"
#include "vesk_spec/pointer.hpp"

using namespace vesk_spec;

namespace {

TEST(KeyTest, FromNameFollowsTheNamingRules) {
  struct Case {
    std::string_view name;
    Key expected;
  };
  // Names are matched with case, a name that is exactly one UTF-8 character becomes that
  // character, and the rest are Unidentified. Function names are "F" plus a number from 1 to 12,
  // where a plus sign and leading zeros are accepted: "F+5" is 5 and "F012" is 12. "F" alone is
  // the letter. "\xff" is not valid UTF-8 and "\xc3" is a two-byte sequence cut short, so neither
  // counts as a character.
  const Case cases[] = {
      {"", Key::Unidentified},
      {"Tab", Key::Tab},
      {"End", Key::End},
      {"Home", Key::Home},
      {"Enter", Key::Enter},
      {"Escape", Key::Escape},
      {"Delete", Key::Delete},
      {"PageUp", Key::PageUp},
      {"PageDown", Key::PageDown},
      {"Insert", Key::Insert},
      {"ArrowUp", Key::ArrowUp},
      {"ArrowDown", Key::ArrowDown},
      {"ArrowLeft", Key::ArrowLeft},
      {"ArrowRight", Key::ArrowRight},
      {"Backspace", Key::Backspace},
      {"escape", Key::Unidentified},
      {"Return", Key::Unidentified},
      {"Space", Key::character(U' ')},
      {"F1", Key::function(1)},
      {"F12", Key::function(12)},
      {"F012", Key::function(12)},
      {"F+5", Key::function(5)},
      {"F00000000000000001", Key::function(1)},
      {"F13", Key::Unidentified},
      {"F0", Key::Unidentified},
      {"F-1", Key::Unidentified},
      {"F1x", Key::Unidentified},
      {"F+", Key::Unidentified},
      {"F256", Key::Unidentified},
      {"f1", Key::Unidentified},
      {"F", Key::character(U'F')},
      {"a", Key::character(U'a')},
      {"\xc3\xa9", Key::character(U'\u00e9')},
      {"\xf0\x9f\x98\x80", Key::character(U'\U0001F600')},
      {"ab", Key::Unidentified},
      {"\xff", Key::Unidentified},
      {"\xc3", Key::Unidentified},
  };
  for (const Case& c : cases) {
    // Names the table entry in a failure message, since all cases share the one expectation below.
    SCOPED_TRACE(std::string(c.name));
    EXPECT_EQ(Key::from_name(c.name), c.expected);
  }
  // The string conversions go through from_name.
  EXPECT_EQ(Key("Escape"), Key(Key::Escape));
  EXPECT_EQ(Key(std::string("F5")), Key::function(5));
  EXPECT_EQ(Key(std::string_view("x")), Key::character(U'x'));
  // A null pointer counts as a key without a name. The check matters because a std::string_view
  // must not be built from a null pointer.
  EXPECT_EQ(Key(static_cast<const char*>(nullptr)), Key(Key::Unidentified));
}

TEST(KeyTest, NamesAndShortcutNames) {
  // name() gives the character itself, so "Space" does not come back as the word it was read from.
  EXPECT_EQ(Key::from_name("Space").name(), " ");
  EXPECT_EQ(Key(Key::Unidentified).name(), "");
  EXPECT_EQ(Key::function(7).name(), "F7");
  EXPECT_EQ(Key::character(U'\u00e9').name(), "\xc3\xa9");
  EXPECT_EQ(to_string(Key(Key::PageDown)), "PageDown");
  const std::pair<Key::Kind, std::string_view> shortcut_names[] = {
      {Key::ArrowLeft, "Left"}, {Key::ArrowRight, "Right"}, {Key::ArrowUp, "Up"},
      {Key::ArrowDown, "Down"}, {Key::Enter, "Return"},     {Key::Escape, "Escape"},
      {Key::Insert, "Insert"},
  };
  // Shortcut names drop the "Arrow" prefix and call Enter "Return". They are not input names:
  // from_name("Return") is Unidentified in the table above.
  for (const auto& [kind, name] : shortcut_names) EXPECT_EQ(Key(kind).shortcut_name(), name);
  EXPECT_EQ(Key::function(5).shortcut_name(), "F5");
  // Every named key reads back from its name.
  for (int kind = Key::ArrowLeft; kind <= Key::Insert; ++kind) {
    // The loop relies on the named kinds being declared without gaps from ArrowLeft to Insert; a
    // kind added after Insert would not be visited.
    const Key key(static_cast<Key::Kind>(kind));
    EXPECT_EQ(Key::from_name(key.name()), key);
  }
  // Both sides have the same kind here, so equality must also compare the character or number that
  // the key holds.
  EXPECT_NE(Key::character(U'a'), Key::character(U'b'));
  EXPECT_NE(Key::function(1), Key::function(2));
  EXPECT_EQ(Key::character(U'a').as_char(), U'a');
  EXPECT_EQ(Key::function(3).function_number(), 3);
  EXPECT_EQ(Key(Key::Tab).as_char(), std::nullopt);
}

TEST(KeyEventTest, ConstructorsMaskModifiersAndDecideKeys) {
  const KeyEvent named = KeyEvent::named("Escape", 0x1F);
  // Modifiers keep the low four bits: 0x1F becomes 0x0F. In the same way 0xF2 below becomes 2, the
  // primary bit.
  EXPECT_EQ(named.modifiers.bits(), 0x0F);
  EXPECT_EQ(named.key, Key(Key::Escape));
  EXPECT_EQ(named.text, std::nullopt);
  EXPECT_EQ(named.phase, KeyPhase::Down);
  EXPECT_EQ(Modifiers(0xF2), Modifiers(Modifiers::kPrimary));

  const KeyEvent two = KeyEvent::typed_text("ab", 0);
  // Two characters name no single key, so the key is Unidentified while the text is kept whole.
  EXPECT_EQ(two.key, Key(Key::Unidentified));
  EXPECT_EQ(two.text, "ab");
  EXPECT_EQ(KeyEvent::typed_text("\xc3\xa9", 0).key, Key::character(U'\u00e9'));
  EXPECT_EQ(KeyEvent::typed_text("", 0).key, Key(Key::Unidentified));
  EXPECT_EQ(KeyEvent::typed_text("\xc3\xa9", 0xF1).modifiers.bits(), 1);

  // typed_by() takes the key name and the text separately, for keys such as Enter whose name is
  // not what they type.
  const KeyEvent by = KeyEvent::typed_by("Enter", "\n", Modifiers::kShift);
  EXPECT_EQ(by.key, Key(Key::Enter));
  EXPECT_EQ(by.text, "\n");
  EXPECT_TRUE(by.modifiers.shift());
  EXPECT_FALSE(by.modifiers.primary());
}

TEST(KeyEventTest, ReleaseDropsTheTextAndRepeatKeepsIt) {
  const KeyEvent down = KeyEvent::typed_text("x", 0);
  // A release types nothing, so moving to Up clears the text. The key stays, which lets a release
  // still be matched with its press.
  const KeyEvent up = down.with_phase(KeyPhase::Up);
  EXPECT_EQ(up.phase, KeyPhase::Up);
  EXPECT_EQ(up.text, std::nullopt);
  EXPECT_EQ(up.key, down.key);
  const KeyEvent repeat = KeyEvent(down).with_phase(KeyPhase::Repeat);
  EXPECT_EQ(repeat.text, "x");
  EXPECT_EQ(down.text, "x");  // the original is unchanged
  // Equality looks at text presence too.
  EXPECT_NE(KeyEvent::named("x", 0), KeyEvent::typed_by("x", "x", 0));
  // An empty text is still a text and differs from having none.
  EXPECT_NE(KeyEvent::typed_by("x", "", 0), KeyEvent::named("x", 0));
  EXPECT_EQ(KeyEvent::typed_text("x", 0), KeyEvent::typed_by("x", "x", 0));
}

TEST(KeyEventTest, DigitNames) {
  // Names cover ASCII 0 to 9. Digits of other scripts have none, although Unicode counts them as
  // decimal digits.
  EXPECT_EQ(KeyEvent::digit_name(U'0'), "0");
  EXPECT_EQ(KeyEvent::digit_name(U'9'), "9");
  EXPECT_EQ(KeyEvent::digit_name(U'a'), std::nullopt);
  EXPECT_EQ(KeyEvent::digit_name(U'\u0660'), std::nullopt);  // Arabic-Indic zero
}

TEST(ShortcutTest, MatchingNeedsExactModifiersAndFoldsAsciiCase) {
  const Shortcut save = Shortcut::primary_of('s');
  EXPECT_EQ(save.key.str(), "s");
  EXPECT_TRUE(save.primary);
  EXPECT_FALSE(save.shift || save.alt || save.control);
  // The letter's case is folded but Shift is not implied by it: "S" with primary alone matches,
  // while "s" with primary and shift does not.
  EXPECT_TRUE(save.matches(KeyEvent::typed_text("S", Modifiers::kPrimary)));
  // The phase plays no part in matching. The release has lost its text, so the match has to come
  // from the key.
  EXPECT_TRUE(
      save.matches(KeyEvent::typed_text("s", Modifiers::kPrimary).with_phase(KeyPhase::Up)));
  EXPECT_FALSE(save.matches(KeyEvent::typed_text("s", Modifiers::kPrimary | Modifiers::kShift)));
  EXPECT_FALSE(save.matches(KeyEvent::typed_text("s", 0)));
  EXPECT_FALSE(save.matches(KeyEvent::typed_text("d", Modifiers::kPrimary)));

  Shortcut ret;
  ret.key = "return";
  // Enter's shortcut name is "Return", which equals the stored "return" once ASCII case is folded.
  EXPECT_TRUE(ret.matches(KeyEvent::named("Enter", 0)));
  EXPECT_FALSE(ret.matches(KeyEvent::named("Enter", Modifiers::kControl)));
  // The shortcut stores "Left" while the event holds ArrowLeft, so the two meet at the shortcut
  // name. The 2 is the primary bit.
  EXPECT_TRUE(Shortcut::primary_of(Key::ArrowLeft).matches(KeyEvent::named("ArrowLeft", 2)));
  EXPECT_EQ(Shortcut::primary_of(Key::ArrowLeft).key.str(), "Left");
  // Non-ASCII letters compare exactly.
  const Shortcut accent = Shortcut::primary_of(U'\u00e9');
  EXPECT_EQ(accent.key.str(), "\xc3\xa9");
  EXPECT_FALSE(accent.matches(KeyEvent::typed_text("\xc3\x89", 2)));  // É
  EXPECT_TRUE(accent.matches(KeyEvent::typed_text("\xc3\xa9", 2)));

  Shortcut all = Shortcut::primary_of("k");
  all.shift = all.alt = all.control = true;
  EXPECT_EQ(all.modifiers().bits(), 0x0F);
  // The event masks 0xFF down to 0x0F, which is exactly the four modifiers set above.
  EXPECT_TRUE(all.matches(KeyEvent::named("K", 0xFF)));
  // Equality does not fold case although matching does, so these two are different values that
  // answer to the same key presses. A search for duplicate shortcuts by equality would miss such a
  // pair.
  EXPECT_NE(Shortcut::primary_of("k"), Shortcut::primary_of("K"));
}

TEST(PointerTest, KindsTouchesAndGestures) {
  EXPECT_EQ(PointerKind::from_name("mouse"), PointerKind(PointerKind::Mouse));
  EXPECT_EQ(PointerKind::from_name("stylus"), PointerKind(PointerKind::Stylus));
  EXPECT_EQ(PointerKind::from_name("touch"), PointerKind(PointerKind::Touch));
  EXPECT_EQ(PointerKind::from_name("Mouse"), std::nullopt);
  EXPECT_EQ(PointerKind::from_name("pen"), std::nullopt);

  const Touch touch{{1, 2}, 7, 0.5, 1, PointerKind::Stylus};
  // Pressure is clamped to 0..1 on a copy of the touch, whose other fields, such as the id 7,
  // carry over.
  EXPECT_EQ(touch.with_pressure(-0.5).pressure, 0);
  EXPECT_EQ(touch.with_pressure(1.5).pressure, 1);
  EXPECT_EQ(touch.with_pressure(0.25).pressure, 0.25);
  EXPECT_EQ(touch.with_pressure(0.25).id, 7u);
  // Phases 1 and 2 share one name, so the name cannot be turned back into the number. A phase
  // without a name, such as 5, gives an empty string.
  EXPECT_EQ(Touch::phase_name(1), "moved");
  EXPECT_EQ(Touch::phase_name(2), "moved");
  EXPECT_EQ(Touch::phase_name(4), "cancelled");
  EXPECT_EQ(Touch::phase_name(5), "");

  EXPECT_EQ(to_string(GestureKind::LongPress), "LongPress");
  EXPECT_EQ(to_string(GestureKind::Pan), "Pan");
  // Pins the number itself, so a kind inserted before Pan fails here.
  EXPECT_EQ(static_cast<int>(GestureKind::Pan), 9);
}

TEST(KeyMarksTest, SetsAnswerPerNodeAndPerThread) {
  const NodeId node(41);
  EXPECT_FALSE(keys::handled(node));
  // The two marks are held apart: text() needs both, and the text mark set first is still there
  // when mark() follows.
  keys::mark_text(node);
  EXPECT_FALSE(keys::text(node));  // text alone is not enough
  keys::mark(node);
  EXPECT_TRUE(keys::handled(node));
  EXPECT_TRUE(keys::text(node));
  EXPECT_FALSE(keys::handled(NodeId(42)));
  bool seen_elsewhere = true;
  // The new thread starts with no marks of its own. `seen_elsewhere` begins as true so that the
  // check fails if the lambda never stores its answer, and join() ensures the write is finished
  // before it is read.
  std::thread([&] { seen_elsewhere = keys::handled(node); }).join();
  EXPECT_FALSE(seen_elsewhere);
  // One forget() drops both marks, which also leaves this thread clean for later tests.
  keys::forget(node);
  EXPECT_FALSE(keys::handled(node));
  EXPECT_FALSE(keys::text(node));
}

TEST(KeyMarksTest, FieldClaimsOnlyUnmodifiedNavigationKeysOfHandledNodes) {
  const NodeId node(7);
  EXPECT_FALSE(keys::field_claims(node, "Escape", 0));
  keys::mark(node);
  // Escape, ArrowUp and ArrowDown are claimed, ArrowLeft is not, and the name is compared with
  // case. Without the mark above, even Escape is left alone.
  EXPECT_TRUE(keys::field_claims(node, "Escape", 0));
  EXPECT_TRUE(keys::field_claims(node, "ArrowUp", 0));
  EXPECT_TRUE(keys::field_claims(node, "ArrowDown", 0));
  EXPECT_FALSE(keys::field_claims(node, "ArrowLeft", 0));
  EXPECT_FALSE(keys::field_claims(node, "escape", 0));
  // Each of the four modifier bits is enough on its own to give up the claim.
  for (std::uint8_t bit : {1, 2, 4, 8}) EXPECT_FALSE(keys::field_claims(node, "Escape", bit));
  keys::forget(node);
  EXPECT_FALSE(keys::field_claims(node, "Escape", 0));
}

TEST(NodeIdTest, DebugFormHashAndInvalid) {
  EXPECT_EQ(to_string(NodeId(42)), "NodeId(42)");
  // The invalid id is the largest 64-bit value, so 0 is not a marker for "no node".
  EXPECT_EQ(NodeId::invalid().value, ~std::uint64_t{0});
  EXPECT_EQ(std::hash<NodeId>()(NodeId(5)), std::hash<std::uint64_t>()(5));
}

TEST(EventTest, CaseNumbersFollowTheDeclarationOrder) {
  // An event's number is its position in the variant, so adding or removing a case shifts the
  // numbers of those after it. The checks are spread over the list to catch such a shift, and the
  // Reserved cases hold their places so that later ones keep their numbers.
  EXPECT_EQ(std::variant_size_v<Event::variant>, kEventCaseCount);
  EXPECT_EQ(Event(Event::Activated{}).index(), 0u);
  EXPECT_EQ(Event(Event::Tap{}).index(), 12u);
  EXPECT_EQ(Event(Event::MenuRequested{}).index(), 21u);
  EXPECT_EQ(Event(Event::ListViewport{}).index(), 30u);
  EXPECT_EQ(Event(Event::Key{}).index(), 35u);
  EXPECT_EQ(Event(Event::Custom{}).index(), 43u);
  EXPECT_EQ(Event(Event::Reserved48{}).index(), 48u);
  EXPECT_EQ(Event(Event::LifecycleChanged{}).index(), 50u);
  EXPECT_EQ(Event(Event::Reserved61{}).index(), 61u);
  EXPECT_EQ(Event(Event::TreeSelectionChanged{}).index(), 64u);
}

TEST(EventTest, EqualityComparesPayloadsAsValues) {
  const double nan = std::nan("");
  // Payloads compare member by member and NaN differs from itself, so an event carrying one is
  // unequal even to its twin.
  EXPECT_NE(Event(Event::Tap{{nan, 0}}), Event(Event::Tap{{nan, 0}}));
  EXPECT_EQ(Event(Event::Tap{{1, 2}}), Event(Event::Tap{{1, 2}}));
  // The same payload under another case is another event.
  EXPECT_NE(Event(Event::Tap{{1, 2}}), Event(Event::LongPress{{1, 2}}));
  EXPECT_NE(Event(Event::ValueChanged{1}), Event(Event::ValueCommitted{1}));
  EXPECT_EQ(Event(Event::SelectionChanged{{1, 2}}), Event(Event::SelectionChanged{{1, 2}}));
  EXPECT_NE(Event(Event::SelectionChanged{{1, 2}}), Event(Event::SelectionChanged{{2, 1}}));

  // The static kind of a custom event compares by content.
  const std::string kind = "stepper:value";
  // `kind` holds its own characters at another address, so a comparison of pointers would fail
  // here.
  EXPECT_EQ(Event(Event::Custom{"", "stepper:value", 2}), Event(Event::Custom{"", kind, 2}));

  const Touch touch{{0, 0}, 1, 0.5, 0, PointerKind::Touch};
  Touch other = touch;
  other.phase = 2;
  EXPECT_NE(Event(Event::Touches{{touch}}), Event(Event::Touches{{other}}));
  EXPECT_NE(Event(Event::Touches{{touch}}), Event(Event::Touches{{touch, touch}}));

  const Event key = Event::Key{KeyEvent::typed_text("a", 0)};
  EXPECT_EQ(key, Event(Event::Key{KeyEvent::typed_text("a", 0)}));
  // The released event differs twice over: in its phase and in having lost its text.
  EXPECT_NE(key, Event(Event::Key{KeyEvent::typed_text("a", 0).with_phase(KeyPhase::Up)}));

  // Results compare by their own equality; a copy owns its bytes.
  const Event encoded = Event::ImageEncoded{3, std::vector<std::uint8_t>{1, 2, 3}};
  Event copy = encoded;
  std::get<Event::ImageEncoded>(copy).result->push_back(4);
  EXPECT_NE(copy, encoded);
  EXPECT_EQ(std::get<Event::ImageEncoded>(encoded).result->size(), 3u);
  // The error is wrapped in an ExportError here and given bare in the next check; both end up as
  // the same stored error.
  const Event failed = Event::BitmapRendered{3, std::unexpected(ExportError(ExportError::Empty{}))};
  EXPECT_EQ(failed, Event(Event::BitmapRendered{3, std::unexpected(ExportError::Empty{})}));
  EXPECT_NE(failed, Event(Event::BitmapRendered{3, BitmapInfo{}}));
  EXPECT_NE(Event(Event::ImageDecoded{1, std::unexpected(ImageError::Undecodable)}),
            Event(Event::ImageDecoded{1, std::unexpected(ImageError::Released)}));
  EXPECT_EQ(Event(Event::PresentationAnswered{9, present::Text{"x"}}),
            Event(Event::PresentationAnswered{9, present::Text{"x"}}));
  EXPECT_NE(Event(Event::ToolbarChanged{1, ToolbarValue::Text{"a"}}),
            Event(Event::ToolbarChanged{1, ToolbarValue::Submitted{"a"}}));
  // An absent value is not the same as index 0.
  EXPECT_NE(Event(Event::TreeMoved{1, std::nullopt, 2}), Event(Event::TreeMoved{1, 0, 2}));
}

TEST(ExportRecordsTest, DisplayTextsAndDebugForm) {
  EXPECT_EQ(to_string(ExportError(ExportError::Unsupported{})),
            "this export is unavailable on this backend");
  EXPECT_EQ(to_string(ExportError(ExportError::TooLarge{20000, 10})),
            "a 20000 \u00d7 10 pixel bitmap is too large to render");
  EXPECT_EQ(to_string(ExportError(ExportError::Empty{})),
            "the drawing has no size or the PDF has no pages");
  EXPECT_EQ(to_string(ExportError(ExportError::Failed{"boom"})), "rendering failed: boom");
  // Whole numbers print without a decimal point, so a scale of 2 is "2" and 1.5 is "1.5". A
  // missing format prints as None.
  EXPECT_EQ(to_string(BitmapInfo{{4, 2}, 2, ImageFormat::Png, true}),
            "BitmapInfo { pixels: Size { width: 4, height: 2 }, scale: 2, format: Png, "
            "has_alpha: true }");
  EXPECT_EQ(to_string(BitmapInfo{{1, 1}, 1.5, std::nullopt, false}),
            "BitmapInfo { pixels: Size { width: 1, height: 1 }, scale: 1.5, format: None, "
            "has_alpha: false }");
}

}  // namespace
