// Spell and grammar checking of text areas in a shown window, with the American English dictionary
// and grammar that scripts/setup installs: a misspelled word is underlined in red pixels and its
// correction is offered in the context menu, a sentence the grammar rejects is underlined in green
// pixels, a word or sentence being typed is judged once the caret leaves it, and turning checking
// off takes the underlines away. Also which dictionary and grammar the user's languages choose, and
// what counts as a sentence.
#include <X11/keysym.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "checking/grammar_internal.hpp"
#include "checking/spelling_internal.hpp"
#include "snapshot_internal.hpp"
#include "support.hpp"
#include "text_area_internal.hpp"
#include "vesk_log/log.hpp"
#include "vesk_spec/props.hpp"
#include "vesk_testing/pictures.hpp"
#include "vesk_testing/skips.hpp"

namespace vesk_toolkit_gtk {
namespace {

namespace props = vesk_spec::props;
using testing::pump;
using testing::pump_until;
using vesk_spec::NodeId;
using vesk_spec::View;
using Words = std::vector<std::pair<int, int>>;

// Skips the test when `present` is false, or fails it under scripts/test (which installs every
// dictionary and grammar these tests need).
#define NEEDS_INSTALLED(present, what) VESK_NEEDS_INSTALLED(present) << (what) << " is missing"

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

// Which installed grammars are checked: a grammar is checked only when it takes ordinary sound
// sentences of its language, and then it rejects broken ones. Every other grammar link-grammar's
// packages install (link-grammar-dictionaries-all) is shown to mark sound text, or to be of a
// script without capitals, in which no sentence is found.
TEST(Grammar, OnlyAGrammarThatTakesOrdinarySentencesIsChecked) {
  const std::string folder = grammar::dictionary_folder();
  struct Checked {
    std::string language;
    std::vector<std::string> sound;
    std::vector<std::string> broken;
  };
  const Checked checked[] = {
      {"en",
       {"The dog sleeps.", "I have no time today.", "The children play in the garden.",
        "We will drive to Berlin tomorrow.", "The weather is nice.",
        "My brother works as a doctor.", "When will you come home?", "Please close the door.",
        "I do not know what to do.", "She writes a letter to her friend.",
        "The train arrives at eight o'clock.", "This is a very important question.",
        "Can you send me the report?", "I finished the first draft yesterday.",
        "What a lovely day!"},
       {"The cat sat the on mat.", "He go home.", "The children plays in the garden.",
        "She have no time today.", "We is happy.", "I has a dog.", "They was late."}},
  };
  // Sentences of the grammars that are not checked, with the verdict each grammar gives them
  // wrongly: it rejects an ordinary sound sentence, or (its dictionary knows too few words, and a
  // sentence with a word it lacks is let be) it takes a broken one.
  struct Unchecked {
    std::string language;
    std::string sentence;
    grammar::Verdict wrongly = grammar::Verdict::Rejected;
  };
  const Unchecked unchecked[] = {
      {"de", "Das Wetter ist sch\u00f6n."},
      {"de", "Die Kinder spielen im Garten."},
      {"ru",
       "\u041e\u043d\u0430 \u043f\u0438\u0448\u0435\u0442 \u043f\u0438\u0441\u044c\u043c\u043e "
       "\u0434\u0440\u0443\u0433\u0443."},
      {"ru", "\u042f \u0436\u0438\u0432\u0443 \u0432 \u041c\u043e\u0441\u043a\u0432\u0435."},
      {"tr", "Hava bug\u00fcn \u00e7ok g\u00fczel."},
      {"id", "Buku membaca saya suka.", grammar::Verdict::Sound},
      {"lt", "\u0160iandien gra\u017ei diena."},
      {"kz",
       "\u0411\u0430\u043b\u0430\u043b\u0430\u0440 \u0431\u0430\u049b\u0448\u0430\u0434\u0430 "
       "\u043e\u0439\u043d\u0430\u0439\u0434\u044b."},
      {"vn", "T\u00f4i \u0111i h\u1ecdc."},
  };
  const std::pair<std::string, std::string> uncapitalised[] = {
      {"ar",
       "\u0627\u0644\u0648\u0644\u062f \u064a\u0642\u0631\u0623 "
       "\u0627\u0644\u0643\u062a\u0627\u0628."},
      {"fa",
       "\u0647\u0648\u0627 \u0627\u0645\u0631\u0648\u0632 \u062e\u0648\u0628 \u0627\u0633\u062a."},
      {"he", "\u05d4\u05d9\u05dc\u05d3 \u05e7\u05d5\u05e8\u05d0 \u05e1\u05e4\u05e8."},
      {"th", "\u0e09\u0e31\u0e19\u0e44\u0e1b\u0e42\u0e23\u0e07\u0e40\u0e23\u0e35\u0e22\u0e19."},
  };
  const auto installed = [&](const std::string& language) {
    return std::filesystem::exists(std::filesystem::path(folder) / language / "4.0.dict");
  };
  NEEDS_INSTALLED(installed("en"), "the English grammar (link-grammar-dictionaries-en)");
  NEEDS_INSTALLED(installed("de") && installed("ru"),
                  "the other grammars (link-grammar-dictionaries-all)");
  EXPECT_EQ(grammar::installed_grammars(folder), (std::vector<std::string>{"en"}));

  for (const Checked& c : checked) {
    grammar::Grammar g(c.language, folder);
    ASSERT_TRUE(g.opened()) << c.language;
    for (const std::string& sentence : c.sound) {
      EXPECT_EQ(judged(sentence), (std::vector<std::string>{sentence}));
      EXPECT_EQ(g.verdict(sentence), grammar::Verdict::Sound) << c.language << ": " << sentence;
    }
    for (const std::string& sentence : c.broken) {
      EXPECT_EQ(judged(sentence), (std::vector<std::string>{sentence}));
      EXPECT_EQ(g.verdict(sentence), grammar::Verdict::Rejected) << c.language << ": " << sentence;
    }
  }
  std::set<std::string> examined{"en"};
  for (const Unchecked& u : unchecked) {
    examined.insert(u.language);
    if (!installed(u.language)) continue;
    grammar::Grammar g(u.language, folder);
    if (!g.opened()) continue;
    EXPECT_EQ(judged(u.sentence), (std::vector<std::string>{u.sentence})) << u.language;
    EXPECT_EQ(g.verdict(u.sentence), u.wrongly)
        << u.language << " judges \"" << u.sentence << "\" right now: should it be checked?";
  }
  for (const auto& [language, sentence] : uncapitalised) {
    examined.insert(language);
    EXPECT_TRUE(judged(sentence).empty()) << language;
  }
  // A grammar installed that none of these tables examined.
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    const std::string name = entry.path().filename().string();
    if (name.size() == 2 && installed(name)) {
      EXPECT_TRUE(examined.contains(name)) << "the grammar of \"" << name << "\" is not examined";
    }
  }
}

// Ends the process with status 3 when the grammar's thread logs once the process began to exit
// (the logger may be gone by then).
class LogAfterExit final : public vesk_log::Logger {
 public:
  static inline std::atomic<bool> exiting{false};
  bool enabled(const vesk_log::Metadata&) const override { return true; }
  void log(const vesk_log::Record& record) override {
    if (exiting.load() && record.target == "vesk_toolkit_gtk::grammar") ::_exit(3);
  }
  void flush() override {}
};

// A process that exits while the grammar's thread still opens its dictionary or parses ends as
// it asked to: the thread is stopped and joined before the libraries' own teardown, so it never
// runs on state the exit freed, and it logs nothing once told to stop. Each child exits at
// another moment of that work.
TEST(Grammar, AProcessExitingWhileSentencesAreParsedEndsCleanly) {
  ::setenv("LANGUAGE", "en_US", 1);
  NEEDS_INSTALLED(spelling::checks_grammar(), "the English grammar");
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const int delay_ms : {0, 150, 700}) {
    EXPECT_EXIT(
        {
          static LogAfterExit watch;
          vesk_log::set_logger(&watch);
          vesk_log::set_max_level(vesk_log::LevelFilter::Trace);
          // Runs before the grammar's own exit handler, registered when it started.
          std::atexit([] { LogAfterExit::exiting = true; });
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
    NEEDS_INSTALLED(spelling::dictionary(), "the English spelling dictionary");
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
  NEEDS_INSTALLED(spelling::checks_grammar(), "the English grammar");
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

// A note of more sentences than the verdicts remembered settles, also when its top is edited
// while the rest still waits for its verdicts (the lines between then wait with it): each
// sentence is parsed once, the underlines stand, and then the grammar's thread has nothing left
// to do.
TEST_F(SpellingTest, ANoteOfMoreSentencesThanAreRememberedSettles) {
  NEEDS_INSTALLED(spelling::checks_grammar(), "the English grammar");
  constexpr int kSentences = 25000;
  std::string text = "The cat sat the on mat.\n";
  for (int i = 1; i < kSentences - 1; ++i) text += "Room " + std::to_string(i) + " is empty.\n";
  const std::string last = "He go home.";
  text += last;
  const std::size_t parsed_before = grammar::parsed();
  GtkWidget* view = show(text);
  // The first verdict came: the parse of the rest goes on.
  ASSERT_TRUE(
      pump_until([&] { return !spelling::ungrammatical(view).empty(); }, std::chrono::minutes(2)));
  ASSERT_TRUE(grammar::waiting());
  const std::string added = "It rains. ";
  GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(view));
  GtkTextIter start;
  gtk_text_buffer_get_start_iter(buffer, &start);
  gtk_text_buffer_insert(buffer, &start, added.data(), static_cast<int>(added.size()));
  ASSERT_TRUE(pump_until([&] { return spelling::settled(view) && grammar::idle(); },
                         std::chrono::minutes(4)))
      << "the note never settled";
  const int shift = static_cast<int>(added.size());
  const int end = shift + static_cast<int>(g_utf8_strlen(text.data(), -1));
  EXPECT_EQ(spelling::ungrammatical(view),
            (Words{{shift, shift + 23}, {end - static_cast<int>(last.size()), end}}));
  // Each sentence was parsed once: the 25,000 and the one added.
  EXPECT_EQ(grammar::parsed() - parsed_before, std::size_t{kSentences + 1});
  // Nothing is asked again once it settled.
  for (int turn = 0; turn < 20; ++turn) pump();
  EXPECT_TRUE(spelling::settled(view));
  EXPECT_FALSE(grammar::waiting());
  EXPECT_TRUE(grammar::idle());
}

// The sentence being typed is judged once the caret leaves it; a caret put back into a marked
// sentence leaves its mark.
TEST_F(SpellingTest, ASentenceBeingTypedIsJudgedOnceTheCaretLeavesIt) {
  NEEDS_INSTALLED(spelling::checks_grammar(), "the English grammar");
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
