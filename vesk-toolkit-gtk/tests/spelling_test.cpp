// Spell and grammar checking of text areas in a shown window, with the American English dictionary
// and grammar that scripts/setup installs: a misspelled word is underlined in red pixels and its
// correction is offered in the context menu, a sentence the grammar rejects is underlined in green
// pixels, a word or sentence being typed is judged once the caret leaves it, and turning checking
// off takes the underlines away. Also which dictionary and grammar the user's languages choose, and
// what counts as a sentence.
#include <X11/keysym.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "grammar_internal.hpp"
#include "snapshot_internal.hpp"
#include "spelling_internal.hpp"
#include "support.hpp"
#include "text_area_internal.hpp"
#include "vesk_spec/props.hpp"
#include "vesk_testing/pictures.hpp"

namespace vesk_toolkit_gtk {
namespace {

namespace props = vesk_spec::props;
using testing::pump;
using testing::pump_until;
using vesk_spec::NodeId;
using vesk_spec::View;
using Words = std::vector<std::pair<int, int>>;

TEST(Spelling, TheUsersLanguagesChooseTheDictionary) {
  const std::vector<std::string> installed{"de",    "de_AT", "de_CH", "en_AU", "en_GB",
                                           "en_US", "fr_BE", "fr_FR", "pt_BR"};
  struct Case {
    std::vector<std::string> languages;
    std::optional<std::string> chosen;
  };
  const Case cases[] = {
      {{"de-AT"}, "de_AT"},          // its own region
      {{"de-LU"}, "de"},             // else the language's own dictionary
      {{"fr-CA"}, "fr_FR"},          // else the language's home region
      {{"en"}, "en_US"},             // English's is American
      {{"pt-PT"}, "pt_BR"},          // else any of the language
      {{"ja", "en-GB"}, "en_GB"},    // a language without one passes to the next
      {{"ja", "ko"}, std::nullopt},  // none at all
      {{"de_CH.UTF-8"}, "de_CH"},    // locale names as the environment writes them
      {{"EN-us"}, "en_US"},          // case does not matter
  };
  for (const Case& c : cases) {
    EXPECT_EQ(spelling::dictionary_for(c.languages, installed), c.chosen) << c.languages.front();
  }
}

// The sentences of a paragraph that are judged, as their texts.
std::vector<std::string> judged(const std::string& paragraph) {
  std::vector<std::string> texts;
  for (const grammar::Sentence& s : grammar::sentences(paragraph)) {
    texts.push_back(paragraph.substr(s.start, s.end - s.start));
  }
  return texts;
}

TEST(Grammar, OnlyWhatIsShapedAsASentenceIsJudged) {
  using Texts = std::vector<std::string>;
  struct Case {
    std::string paragraph;
    Texts sentences;
  };
  const Case cases[] = {
      {"The cat sat on the mat.", {"The cat sat on the mat."}},
      {"  Two of them. And more!  Really?", {"Two of them.", "And more!", "Really?"}},
      // Fragments: no capital, no end, or no end yet.
      {"buy milk", {}},
      {"buy milk.", {}},
      {"Buy milk", {}},
      {"Buy milk. then eggs", {}},
      {"Done. And the rest is being typed", {"Done."}},
      // An ellipsis ends no sentence that is judged; it still ends one.
      {"Well... Then we go.", {"Then we go."}},
      // Quotes and brackets around it belong to it.
      {"\u201cHello there,\u201d she said. (See below.)",
       {"\u201cHello there,\u201d she said.", "(See below.)"}},
      // A period that may be an abbreviation's does not end one.
      {"Call Dr. Smith tomorrow. Ask J. Doe too.", {"Call Dr. Smith tomorrow.", "Ask J. Doe too."}},
      // Before a word in lower case it is not read through: not judged.
      {"Use e.g. a hammer. Then stop.", {"Then stop."}},
      {"The U.S. economy grew.", {}},
      // Numbers and other letters than capitals begin no sentence.
      {"3 eggs are left. \u00c9t\u00e9 est fini.", {"\u00c9t\u00e9 est fini."}},
      {"Version 3.5 is out.", {"Version 3.5 is out."}},
      {"", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(judged(c.paragraph), c.sentences) << c.paragraph;
  }
  // Not UTF-8: nothing.
  EXPECT_TRUE(grammar::sentences(std::string("Bad \xff text.")).empty());
}

TEST(Grammar, TheUsersLanguagesChooseTheGrammar) {
  const std::vector<std::string> spelling{"de_DE", "en_US", "fr_FR"};
  const std::vector<std::string> grammars{"en", "ru"};
  struct Case {
    std::vector<std::string> languages;
    std::optional<std::string> chosen;
  };
  const Case cases[] = {
      {{"en-GB"}, "en"},
      {{"EN_us.UTF-8"}, "en"},
      {{}, "en"},                       // no language: American English, as for spelling
      {{"ja", "en-US"}, "en"},          // a language with neither passes to the next
      {{"de-AT", "en"}, std::nullopt},  // German text is not checked in English grammar
      {{"ru", "de"}, "ru"},
      {{"ja", "ko"}, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(grammar::language_for(c.languages, spelling, grammars), c.chosen)
        << (c.languages.empty() ? "(none)" : c.languages.front());
  }
}

// A process that exits while the grammar's thread still opens its dictionary or parses ends as
// it asked to: the thread is stopped and joined before the libraries' own teardown, so it never
// runs on state the exit freed. Each child exits at another moment of that work.
TEST(Grammar, AProcessExitingWhileSentencesAreParsedEndsCleanly) {
  ::setenv("LANGUAGE", "en_US", 1);
  if (!spelling::checks_grammar()) GTEST_SKIP() << "no English grammar (run scripts/setup)";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const int delay_ms : {0, 150, 700}) {
    EXPECT_EXIT(
        {
          for (int i = 0; i < 6; ++i) {
            grammar::judge("The cat number " + std::to_string(i) +
                           " sat the on mat while the dogs of the house ran after the birds "
                           "that the children of the street had fed the day before.");
          }
          std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
          std::exit(0);
        },
        ::testing::ExitedWithCode(0), "")
        << "exit " << delay_ms << " ms after the sentences were asked for";
  }
}

class SpellingTest : public ShownWindowTest {
 protected:
  // The words below are English: the dictionary is chosen for English whatever the user's
  // languages (the process chooses it once, at the first check).
  static void SetUpTestSuite() { ::setenv("LANGUAGE", "en_US", 1); }

  void SetUp() override {
    ShownWindowTest::SetUp();
    if (!spelling::dictionary()) GTEST_SKIP() << "no English dictionary (run scripts/setup)";
  }

  // A text area of 360 by 100 points in a shown window, checking its spelling.
  GtkWidget* show(const std::string& text, bool spell_check = true) {
    content = open();
    props::TextAreaProps p;
    p.text = text;
    p.spell_check = spell_check;
    area = toolkit.realize("vesk.text_area", p, NodeId(90));
    toolkit.insert(*content, *area, 0);
    toolkit.set_frame(*area, {{0, 0}, {360, 100}}, std::nullopt);
    GtkWidget* view = text_area_view(widget(*area));
    EXPECT_TRUE(pump_until([&] { return gtk_widget_get_mapped(view); }));
    return view;
  }

  // The rectangle of the characters from `start` to `end` in the text view's coordinates.
  static GdkRectangle word_rect(GtkWidget* view, int start, int end) {
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(view));
    GtkTextIter a, b;
    gtk_text_buffer_get_iter_at_offset(buffer, &a, start);
    gtk_text_buffer_get_iter_at_offset(buffer, &b, end);
    GdkRectangle first, last;
    gtk_text_view_get_iter_location(GTK_TEXT_VIEW(view), &a, &first);
    gtk_text_view_get_iter_location(GTK_TEXT_VIEW(view), &b, &last);
    int x = 0, y = 0;
    gtk_text_view_buffer_to_window_coords(GTK_TEXT_VIEW(view), GTK_TEXT_WINDOW_WIDGET, first.x,
                                          first.y, &x, &y);
    return {x, y, last.x - first.x, first.height};
  }

  // The reddish pixels of the underline below the rectangle's text (from its middle to 4 pixels
  // below it): the wave is thin and drawn smooth, so its pixels are red mixed with the ground.
  static int red_below(const testing::Image& image, const GdkRectangle& rect) {
    int count = 0;
    for (int y = rect.y + rect.height / 2; y < rect.y + rect.height + 4 && y < image.height; ++y) {
      for (int x = std::max(rect.x, 0); x < rect.x + rect.width && x < image.width; ++x) {
        const std::uint32_t pixel = image.at(x, y);
        const int r = (pixel >> 24) & 0xff, g = (pixel >> 16) & 0xff, b = (pixel >> 8) & 0xff;
        if (r > g + 50 && r > b + 50) ++count;
      }
    }
    return count;
  }

  // The greenish pixels of the grammar's underline below the rectangle's text.
  static int green_below(const testing::Image& image, const GdkRectangle& rect) {
    int count = 0;
    for (int y = rect.y + rect.height / 2; y < rect.y + rect.height + 4 && y < image.height; ++y) {
      for (int x = std::max(rect.x, 0); x < rect.x + rect.width && x < image.width; ++x) {
        const std::uint32_t pixel = image.at(x, y);
        const int r = (pixel >> 24) & 0xff, g = (pixel >> 16) & 0xff, b = (pixel >> 8) & 0xff;
        if (g > r + 40 && g > b + 20) ++count;
      }
    }
    return count;
  }

  std::string text_of(GtkWidget* view) {
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(view));
    GtkTextIter start, end;
    gtk_text_buffer_get_bounds(buffer, &start, &end);
    char* text = gtk_text_buffer_get_text(buffer, &start, &end, FALSE);
    std::string out = text;
    g_free(text);
    return out;
  }

  // The popover GTK shows as the text view's context menu, when shown.
  static GtkWidget* shown_menu(GtkWidget* view) {
    for (GtkWidget* child = gtk_widget_get_first_child(view); child != nullptr;
         child = gtk_widget_get_next_sibling(child)) {
      if (GTK_IS_POPOVER(child) && gtk_widget_get_mapped(child)) return child;
    }
    return nullptr;
  }

  static GtkWidget* menu_button_titled(GtkWidget* widget, const std::string& title) {
    if (g_strcmp0(G_OBJECT_TYPE_NAME(widget), "GtkModelButton") == 0) {
      gchar* text = nullptr;
      g_object_get(widget, "text", &text, nullptr);
      const bool same = text != nullptr && title == text;
      g_free(text);
      if (same) return widget;
    }
    for (GtkWidget* child = gtk_widget_get_first_child(widget); child != nullptr;
         child = gtk_widget_get_next_sibling(child)) {
      if (GtkWidget* found = menu_button_titled(child, title)) return found;
    }
    return nullptr;
  }

  std::optional<View> content;
  std::optional<View> area;
};

TEST_F(SpellingTest, AMisspelledWordIsUnderlinedAndItsCorrectionOffered) {
  GtkWidget* view = show("Hello wrold today");
  ASSERT_TRUE(pump_until([&] { return spelling::settled(view); }));
  EXPECT_EQ(spelling::misspelled(view), (Words{{6, 11}}));

  // Red pixels under the misspelled word, none under the others.
  ASSERT_TRUE(painted(view));
  const auto image = testing::render(view);
  ASSERT_TRUE(image);
  const GdkRectangle wrong = word_rect(view, 6, 11);
  EXPECT_GT(red_below(*image, wrong), 4) << "no underline under \"wrold\"";
  EXPECT_EQ(red_below(*image, word_rect(view, 0, 5)), 0);
  EXPECT_EQ(red_below(*image, word_rect(view, 12, 17)), 0);
  if (const auto shot = snapshot_view(view, false)) {
    vesk_testing::keep_picture("spelling-underline", shot->png);
  }

  // A secondary click on it offers the correction first; choosing it edits the text as typing
  // does.
  const auto at = testing::root_point(view, wrong.x + wrong.width / 2.0, wrong.y + 4);
  ASSERT_TRUE(at);
  testing::click_at(at->first, at->second, 3);
  GtkWidget* menu = nullptr;
  ASSERT_TRUE(pump_until([&] { return (menu = shown_menu(view)) != nullptr; }));
  GtkWidget* fix = nullptr;
  ASSERT_TRUE(pump_until([&] { return (fix = menu_button_titled(menu, "world")) != nullptr; }))
      << "\"world\" is not offered";
  EXPECT_NE(menu_button_titled(menu, "Ignore Spelling"), nullptr);
  EXPECT_NE(menu_button_titled(menu, "Learn Spelling"), nullptr);
  painted(menu);
  if (const auto shot = snapshot_view(menu, false)) {
    vesk_testing::keep_picture("spelling-menu", shot->png);
  }
  ASSERT_TRUE(pump_until([&] { return gtk_widget_get_width(fix) > 0; }));
  const auto on_fix =
      testing::root_point(fix, gtk_widget_get_width(fix) / 2.0, gtk_widget_get_height(fix) / 2.0);
  ASSERT_TRUE(on_fix);
  events.clear();
  testing::click_at(on_fix->first, on_fix->second);
  ASSERT_TRUE(pump_until([&] { return text_of(view) == "Hello world today"; }));
  EXPECT_TRUE(pump_until([&] {
    for (const auto& [node, event] : events) {
      const auto* changed = std::get_if<vesk_spec::Event::TextChanged>(&event);
      if (node == NodeId(90) && changed && changed->text == "Hello world today") return true;
    }
    return false;
  })) << "the correction was not reported as an edit";
  ASSERT_TRUE(pump_until([&] { return spelling::settled(view); }));
  EXPECT_TRUE(spelling::misspelled(view).empty());
}

TEST_F(SpellingTest, AWordBeingTypedIsJudgedOnceTheCaretLeavesIt) {
  GtkWidget* view = show("");
  const auto at = testing::root_point(view, 20, 20);
  ASSERT_TRUE(at);
  // Keys go to the window under the pointer when no window manager sets the focus.
  testing::move_pointer(at->first, at->second);
  gtk_widget_grab_focus(view);
  ASSERT_TRUE(pump_until([&] { return gtk_root_get_focus(gtk_widget_get_root(view)) == view; }));
  const auto type = [](unsigned keysym) {
    testing::key(keysym, true);
    testing::key(keysym, false);
  };
  for (const unsigned keysym : {XK_h, XK_e, XK_l, XK_o}) type(keysym);
  ASSERT_TRUE(pump_until([&] { return text_of(view) == "helo" && spelling::settled(view); }));
  EXPECT_TRUE(spelling::misspelled(view).empty()) << "flagged while being typed";
  type(XK_space);
  ASSERT_TRUE(pump_until([&] { return text_of(view) == "helo " && spelling::settled(view); }));
  EXPECT_EQ(spelling::misspelled(view), (Words{{0, 4}}));
  // Back in the word, the menu key opens the menu with its corrections.
  type(XK_Left);
  type(XK_Left);
  type(XK_Menu);
  GtkWidget* menu = nullptr;
  ASSERT_TRUE(pump_until([&] { return (menu = shown_menu(view)) != nullptr; }));
  EXPECT_TRUE(pump_until([&] { return menu_button_titled(menu, "hello") != nullptr; }))
      << "the menu key offered no correction";
  EXPECT_EQ(spelling::misspelled(view), (Words{{0, 4}}));
}

TEST_F(SpellingTest, CheckingTurnedOffTakesTheUnderlinesAwayAndOnBringsThemBack) {
  GtkWidget* view = show("teh cat", false);
  pump();
  EXPECT_FALSE(spelling::checking(view));
  EXPECT_TRUE(spelling::misspelled(view).empty());
  const auto set = [&](bool on) {
    toolkit.update(*area, "vesk.text_area",
                   props::TextAreaPatch(props::TextAreaPatch::SpellCheck{on}), std::nullopt);
  };
  set(true);
  ASSERT_TRUE(pump_until([&] { return spelling::settled(view); }));
  EXPECT_EQ(spelling::misspelled(view), (Words{{0, 3}}));
  // Text set by the program is checked as well.
  toolkit.update(*area, "vesk.text_area",
                 props::TextAreaPatch(props::TextAreaPatch::Text{"the cta sat"}), std::nullopt);
  ASSERT_TRUE(pump_until([&] { return spelling::settled(view); }));
  EXPECT_EQ(spelling::misspelled(view), (Words{{4, 7}}));
  set(false);
  EXPECT_TRUE(spelling::misspelled(view).empty());
  EXPECT_FALSE(spelling::checking(view));
}

// "The cat sat the on mat." is a sentence the grammar rejects: it is underlined in the grammar's
// colour, while a sentence it accepts and a fragment are not. Both are judged off the main thread.
TEST_F(SpellingTest, ASentenceTheGrammarRejectsIsUnderlinedButNoSoundSentenceOrFragment) {
  if (!spelling::checks_grammar()) GTEST_SKIP() << "no English grammar (run scripts/setup)";
  const std::string text = "The cat sat the on mat. The cat sat on the mat.\nbuy milk";
  GtkWidget* view = show(text);
  ASSERT_TRUE(pump_until([&] { return spelling::settled(view); }));
  EXPECT_EQ(spelling::ungrammatical(view), (Words{{0, 23}}));
  EXPECT_TRUE(spelling::misspelled(view).empty());

  ASSERT_TRUE(painted(view));
  const auto image = testing::render(view);
  ASSERT_TRUE(image);
  EXPECT_GT(green_below(*image, word_rect(view, 0, 23)), 20) << "no underline under it";
  EXPECT_EQ(green_below(*image, word_rect(view, 24, 47)), 0) << "the sound sentence is marked";
  EXPECT_EQ(green_below(*image, word_rect(view, 48, 56)), 0) << "the fragment is marked";
  if (const auto shot = snapshot_view(view, false)) {
    vesk_testing::keep_picture("grammar-underline", shot->png);
  }

  // Mended, the mark goes.
  toolkit.update(*area, "vesk.text_area",
                 props::TextAreaPatch(props::TextAreaPatch::Text{"The cat sat on the mat."}),
                 std::nullopt);
  ASSERT_TRUE(pump_until([&] { return spelling::settled(view); }));
  EXPECT_TRUE(spelling::ungrammatical(view).empty());
}

// The sentence being typed is judged once the caret leaves it; a caret put back into a marked
// sentence leaves its mark.
TEST_F(SpellingTest, ASentenceBeingTypedIsJudgedOnceTheCaretLeavesIt) {
  if (!spelling::checks_grammar()) GTEST_SKIP() << "no English grammar (run scripts/setup)";
  GtkWidget* view = show("He go home");
  const auto at = testing::root_point(view, 20, 20);
  ASSERT_TRUE(at);
  testing::move_pointer(at->first, at->second);
  gtk_widget_grab_focus(view);
  ASSERT_TRUE(pump_until([&] { return gtk_root_get_focus(gtk_widget_get_root(view)) == view; }));
  GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(view));
  GtkTextIter end;
  gtk_text_buffer_get_end_iter(buffer, &end);
  gtk_text_buffer_place_cursor(buffer, &end);
  const auto type = [](unsigned keysym) {
    testing::key(keysym, true);
    testing::key(keysym, false);
  };
  type(XK_period);
  ASSERT_TRUE(
      pump_until([&] { return text_of(view) == "He go home." && spelling::settled(view); }));
  EXPECT_TRUE(spelling::ungrammatical(view).empty()) << "marked while being typed";
  type(XK_space);
  ASSERT_TRUE(
      pump_until([&] { return text_of(view) == "He go home. " && spelling::settled(view); }));
  EXPECT_EQ(spelling::ungrammatical(view), (Words{{0, 11}}));
  type(XK_Left);
  type(XK_Left);
  ASSERT_TRUE(pump_until([&] {
    GtkTextIter caret;
    gtk_text_buffer_get_iter_at_mark(buffer, &caret, gtk_text_buffer_get_insert(buffer));
    return gtk_text_iter_get_offset(&caret) == 10 && spelling::settled(view);
  }));
  EXPECT_EQ(spelling::ungrammatical(view), (Words{{0, 11}}));
}

}  // namespace
}  // namespace vesk_toolkit_gtk
