/*
 * Follows element ids from a declaration to the registry. A Declaration, with an optional key,
 * becomes an ElementId whose text is the family plus the percent-encoded key, and family_of takes
 * that text apart again. On the other path to_registered turns declarations into records, and
 * normalize sorts and merges them or answers with a conflict. The last tests read the program-wide
 * DECLARATIONS list and the catalogue that registry builds from it, which all threads share.
 */
#include <vesk_core/element_id.hpp>

#include <vesk_log/fatal.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace vesk_core::element_id;
using ::testing::ElementsAre;

constexpr Declaration kRowDone{"row_done", "tarnwick", "1.0.2", "", 0, true};
constexpr Declaration kDocumentTab{"document_tab", "vesk-pieces", "0.7.15", "", 0, true};
constexpr Declaration kSearch{"vesk::search", "vesk-pieces", "0.7.15", "", 0, false};

// Letters, digits and "-", ".", "_", "~" pass unchanged and every other byte becomes "%" with two
// uppercase hex digits. In "a b/é" the space gives %20, the slash %2F and the two UTF-8 bytes of é
// give %C3%A9.
TEST(ElementId, KeyedIdsPercentEncodeTheKeyByteByByte) {
  struct Case {
    std::string key;
    std::string text;
  };
  // Encoding ":" and "%" inside a key keeps the separator after the family unambiguous. An empty
  // key still leaves the colon, and the key with a zero byte is built with an explicit length
  // because the literal would otherwise end there.
  const Case cases[] = {
      {"a b/é", "row_done:a%20b%2F%C3%A9"},
      {"A-z.0_~", "row_done:A-z.0_~"},
      {"a:b%c", "row_done:a%3Ab%25c"},
      {"", "row_done:"},
      {std::string("\x00\x7f\xff", 3), "row_done:%00%7F%FF"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ElementId::with_key(kRowDone, c.key).text(), c.text) << c.key;
  }
  EXPECT_EQ(ElementId::with_key(kDocumentTab, "Quarterly plan").text(),
            "document_tab:Quarterly%20plan");
  // Compares addresses: the id refers to the declaration it was given and does not hold a copy.
  EXPECT_EQ(&ElementId::with_key(kRowDone, "x").declaration(), &kRowDone);
}

TEST(ElementId, KeysOfEveryTextAndIntegerKind) {
  const std::string owned = "own ed";
  std::string movable = "moved";
  EXPECT_EQ(ElementId::with_key(kRowDone, std::string_view("v")).text(), "row_done:v");
  EXPECT_EQ(ElementId::with_key(kRowDone, owned).text(), "row_done:own%20ed");
  EXPECT_EQ(ElementId::with_key(kRowDone, std::move(movable)).text(), "row_done:moved");

  // An 8-bit integer is a character type, so it must be widened before printing; 255 has to come
  // out as digits and not as one byte.
  EXPECT_EQ(into_element_key(std::uint8_t{255}), "255");
  EXPECT_EQ(into_element_key(std::uint64_t{42}), "42");
  EXPECT_EQ(into_element_key(std::size_t{0}), "0");
  EXPECT_EQ(into_element_key(std::int8_t{-5}), "-5");
  EXPECT_EQ(into_element_key(std::int16_t{-5}), "-5");
  EXPECT_EQ(into_element_key(-5), "-5");
  EXPECT_EQ(into_element_key(std::int64_t{-5}), "-5");
  EXPECT_EQ(into_element_key(std::ptrdiff_t{-5}), "-5");
  EXPECT_EQ(into_element_key(Int128{-5}), "-5");
  EXPECT_EQ(into_element_key(0), "0");
  // The smallest value of a signed type has no positive counterpart in that type: int8 holds -128
  // but not 128. A conversion that simply negated its input would overflow here.
  EXPECT_EQ(into_element_key(std::numeric_limits<std::int8_t>::min()), "-128");
  EXPECT_EQ(into_element_key(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808");
  EXPECT_EQ(into_element_key(std::numeric_limits<std::uint64_t>::max()), "18446744073709551615");
  // Reaches -2^127 without passing through +2^127, which does not fit: 2^126 is negated first and
  // then doubled.
  const Int128 int128_min = -(Int128{1} << 126) * 2;
  EXPECT_EQ(into_element_key(int128_min), "-170141183460469231731687303715884105728");
  // All 128 bits set, which is 2^128 - 1.
  EXPECT_EQ(into_element_key(~UInt128{0}), "340282366920938463463374607431768211455");
  // The minus sign is among the characters that are not encoded, so negative keys stay readable.
  EXPECT_EQ(ElementId::with_key(kRowDone, -42).text(), "row_done:-42");
}

TEST(ElementId, UnkeyedIdsBorrowTheFamilyAndEqualityIgnoresTheDeclaration) {
  const ElementId search(kSearch);
  EXPECT_EQ(search.text(), "vesk::search");
  // The text shares the family's characters, so whatever holds them must live at least as long as
  // an id without a key.
  EXPECT_EQ(search.text().data(), kSearch.family.data()) << "borrowed, not copied";

  constexpr Declaration other_site{"row_done", "elsewhere", "9", "", 0, false};
  // Equality looks at the text alone: the number 7 and the string "7" give the same text, and the
  // differing package and version do not count.
  EXPECT_EQ(ElementId::with_key(kRowDone, 7), ElementId::with_key(other_site, "7"));
  EXPECT_NE(ElementId::with_key(kRowDone, 7), ElementId::with_key(kRowDone, 8));
  // An empty key is not the same as no key: "row_done:" against "row_done".
  EXPECT_NE(ElementId(kRowDone), ElementId::with_key(kRowDone, ""));

  ElementId copy = ElementId::with_key(kRowDone, "a b");
  // A keyed text is built at run time, so the move must leave the new id with a valid text of its
  // own.
  const ElementId moved = std::move(copy);
  EXPECT_EQ(moved.text(), "row_done:a%20b");
}

TEST(ElementId, ValidateNameAnswersTheFirstBrokenRule) {
  // An empty error means that the name is expected to be valid, and this selects the branch in the
  // loop below.
  struct Case {
    std::string name;
    std::string error;  // empty: valid
  };
  const std::string reserved = "element ID must not be a reserved keyword";
  // Names are split at "::" and the rules apply to each segment, so "vesk::_x" and "vesk::match"
  // fail on their second part. A keyword has to match a whole segment, which leaves "types" valid.
  // A lone colon is a bad separator, while ":::" and "a:::b" count as having an empty segment.
  const Case cases[] = {
      {"", "element ID must not be empty"},
      {"Row", "element IDs use lowercase ASCII snake_case, not raw identifiers"},
      {"row-done", "element IDs use lowercase ASCII snake_case, not raw identifiers"},
      {"row_é", "element IDs use lowercase ASCII snake_case, not raw identifiers"},
      {"row__done", "double underscore in element ID"},
      {"_row", "element ID must start with a lowercase ASCII letter"},
      {"1row", "element ID must start with a lowercase ASCII letter"},
      {"vesk::_x", "element ID must start with a lowercase ASCII letter"},
      {"row_", "element ID must not end with underscore"},
      {"a:b", "invalid namespace separator"},
      {"a:", "invalid namespace separator"},
      {"a::", "empty element ID namespace segment"},
      {"::a", "empty element ID namespace segment"},
      {":::", "empty element ID namespace segment"},
      {"a:::b", "empty element ID namespace segment"},
      {"type", reserved},
      {"vesk::match", reserved},
      {"macro_rules", reserved},
      {"vesk::sidebar_toggle", ""},
      {"item2_title", ""},
      {"types", ""},
      {"a::b::c", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(name_error(c.name), c.error) << c.name;
    // The two functions must agree: where name_error has no complaint validate_name returns the
    // name, otherwise it throws with the very same message.
    if (c.error.empty()) {
      EXPECT_EQ(validate_name(c.name), c.name);
    } else {
      EXPECT_THAT([&] { validate_name(c.name); },
                  ::testing::ThrowsMessage<vesk::FatalError>(::testing::StrEq(c.error)))
          << c.name;
    }
  }
  // Evaluated by the compiler, so name_error has to remain usable in constant expressions.
  static_assert(name_error("row_done").empty());
  static_assert(name_error("row_") == "element ID must not end with underscore");
}

// Colons are consumed in pairs from the left, and the first one without a partner ends the family.
// In "vesk::search:abc" the pair is skipped and the later single colon cuts. Colons inside a key
// are encoded as %3A and cannot be taken for separators.
TEST(ElementId, FamilyOfStopsAtTheFirstSingleColon) {
  EXPECT_EQ(family_of("row_done:42"), "row_done");
  EXPECT_EQ(family_of("vesk::search"), "vesk::search");
  EXPECT_EQ(family_of("vesk::search:abc"), "vesk::search");
  EXPECT_EQ(family_of("vesk::search:a%3A%3Ab"), "vesk::search");
  // The first pair is a separator; the third ":" is single and ends the family.
  EXPECT_EQ(family_of("a:::b"), "a::");
  EXPECT_EQ(family_of("plain"), "plain");
  EXPECT_EQ(family_of("x:"), "x");
  EXPECT_EQ(family_of(""), "");
  // A named string, because the returned view would dangle after the statement if it pointed into
  // a temporary.
  const std::string text = "row_done:1";
  EXPECT_EQ(family_of(text).data(), text.data()) << "a view into the given text";
}

// Builds an expected record. Here keyed comes before the optional locations, whereas in
// RegisteredId it is the last member, so the order is swapped on purpose in the initialiser.
RegisteredId entry(std::string family, std::string package, std::string version, bool keyed,
                   std::vector<std::string> locations = {}) {
  return RegisteredId{std::move(family), std::move(package), std::move(version),
                      std::move(locations), keyed};
}

TEST(ElementIdRegistry, NormalizeMergesSameFamilyAndOrdersByBytes) {
  // Six records with two for prefs_group, one located at b.cpp:9 and the other at a.cpp:3 and
  // b.cpp:9. The merged record lists each location once, in sorted order.
  auto merged = normalize({
      entry("vesk_menu_item", "vesk-pieces", "0.7.15", true),
      entry("prefs_group", "vesk-piece-settings", "0.7.15", true, {"b.cpp:9"}),
      entry("vesk::search", "vesk-pieces", "0.7.15", false),
      entry("add_step", "tarnwick", "1.0.2", false),
      entry("prefs_group", "vesk-piece-settings", "0.7.15", true, {"a.cpp:3", "b.cpp:9"}),
      entry("about_done", "vesk-piece-settings", "0.7.15", false),
  });
  ASSERT_TRUE(merged.has_value()) << merged.error();
  std::vector<std::string> families;
  for (const RegisteredId& id : *merged) families.push_back(id.family);
  EXPECT_THAT(families, ElementsAre("about_done", "add_step", "prefs_group", "vesk::search",
                                    "vesk_menu_item"));
  EXPECT_EQ((*merged)[2],
            entry("prefs_group", "vesk-piece-settings", "0.7.15", true, {"a.cpp:3", "b.cpp:9"}));
  // No declarations at all is a success with an empty list, not an error.
  EXPECT_TRUE(normalize({})->empty());
}

// Records of one family must agree on package, version and keyedness; the three cases break one of
// these each.
TEST(ElementIdRegistry, NormalizeRejectsDisagreeingDeclarationsDescribingTheEarlierFirst) {
  struct Case {
    std::vector<RegisteredId> entries;
    std::string error;
  };
  // The message names the first location of each side, src/a.cpp:4 and not src/b.cpp:1, and leaves
  // out "at" where there is none. In the last case an unrelated family stands between the two, so
  // conflicts are found beyond direct neighbours.
  const Case cases[] = {
      {{entry("prefs_group", "vesk-piece-settings", "0.7.15", true),
        entry("prefs_group", "tarnwick", "1.0.2", true)},
       "conflicting element ID declaration: prefs_group (keyed in vesk-piece-settings 0.7.15; "
       "keyed in tarnwick 1.0.2)"},
      {{entry("sort", "tarnwick", "1.0.2", false, {"src/a.cpp:4", "src/b.cpp:1"}),
        entry("sort", "tarnwick", "1.0.2", true, {"src/c.cpp:7"})},
       "conflicting element ID declaration: sort (static in tarnwick 1.0.2 at src/a.cpp:4; keyed "
       "in tarnwick 1.0.2 at src/c.cpp:7)"},
      {{entry("nav", "tarnwick", "1.0.2", false), entry("other", "x", "1", false),
        entry("nav", "tarnwick", "1.0.3", false)},
       "conflicting element ID declaration: nav (static in tarnwick 1.0.2; static in tarnwick "
       "1.0.3)"},
  };
  for (const Case& c : cases) {
    auto outcome = normalize(c.entries);
    ASSERT_FALSE(outcome.has_value());
    EXPECT_EQ(outcome.error(), c.error);
  }
}

// With a file name the location is written as file and line joined by a colon; with an empty one
// the list stays empty instead of holding ":0".
TEST(ElementIdRegistry, ToRegisteredRecordsTheLocationOnlyWhenAFileIsNamed) {
  EXPECT_EQ(to_registered(kRowDone), entry("row_done", "tarnwick", "1.0.2", true));
  constexpr Declaration located{"nav", "tarnwick", "1.0.2", "src/app.cpp", 12, false};
  EXPECT_EQ(to_registered(located), entry("nav", "tarnwick", "1.0.2", false, {"src/app.cpp:12"}));
}

// The declaration list of the planner and its libraries: 89 records, 85 families.
struct Family {
  const char* name;
  bool keyed = false;
  // The number of times the family is declared. Four families have 2, which accounts for the
  // difference between 89 declarations and 85 families.
  int sites = 1;
};

std::vector<Declaration> system_declarations() {
  struct Package {
    const char* name;
    const char* version;
    std::vector<Family> families;
  };
  static const Package packages[] = {
      {"tarnwick",
       "1.0.2",
       {{"nav"},           {"item_list"},       {"new_task"},      {"new_note"},
        {"sort"},          {"row_done", true},  {"quick_capture"}, {"capture"},
        {"tag_input"},     {"add_tag"},         {"step_input"},    {"add_step"},
        {"parent_picker"}, {"item_color"},      {"item_title"},    {"item_star"},
        {"item_today"},    {"schedule"},        {"item_trash"},    {"item_body"},
        {"server_url"},    {"server_password"}, {"connect"},       {"sync_now"},
        {"server_user"},   {"item_done"},       {"item_due"},      {"group_name"},
        {"new_group"},     {"new_list"},        {"list_name"},     {"retry_storage"}}},
      {"vesk-piece-hollin",
       "0.1.2",
       {{"hollin_news", true},
        {"hollin_all_apps"},
        {"hollin_mission"},
        {"hollin_website"},
        {"hollin_donate"},
        {"hollin_promise"},
        {"hollin_app", true}}},
      {"vesk-piece-settings", "0.7.15", {{"about_name"},
                                         {"about_tagline"},
                                         {"about_privacy"},
                                         {"about_copyright"},
                                         {"about_page"},
                                         {"about_version"},
                                         {"settings_about"},
                                         {"language_picker"},
                                         {"theme_picker"},
                                         {"pref_decrement", true},
                                         {"pref_increment", true},
                                         {"settings_done"},
                                         {"settings_stack"},
                                         {"pref_value", true},
                                         {"settings_root"},
                                         {"prefs_group", true, 2},
                                         {"prefs_nav"},
                                         {"about_done"},
                                         {"about_link", true},
                                         {"pref", true}}},
      {"vesk-pieces",
       "0.7.15",
       {{"vesk_menu_item", true},
        {"vesk_inspector_done"},
        {"vesk::sidebar_toggle"},
        {"document_tab", true},
        {"document_close", true},
        {"document_new", true},
        {"document_strip", true},
        {"vesk_split_divider"},
        {"color_picker_presets"},
        {"color_picker_shade"},
        {"color_picker"},
        {"color_picker_opacity"},
        {"color_picker_cancel"},
        {"color_picker_panel"},
        {"color_picker_done"},
        {"color_picker_value"},
        {"color_picker_hue"},
        {"sidebar", true, 2},
        {"nav_reorder_list", false, 2},
        {"nav_menu"},
        {"nav_sections"},
        {"vesk::search", false, 2},
        {"number_field"},
        {"stepper_decrement", true},
        {"stepper_increment", true},
        {"stepper"}}},
  };
  std::vector<Declaration> declarations;
  for (const Package& package : packages) {
    for (const Family& family : package.families) {
      // Repeated sites are identical records, so normalize has to merge them and must not report a
      // conflict.
      for (int site = 0; site < family.sites; ++site) {
        declarations.push_back(
            Declaration{family.name, package.name, package.version, "", 0, family.keyed});
      }
    }
  }
  return declarations;
}

TEST(ElementIdRegistry, TheSystemsEightyNineDeclarationsMergeIntoEightyFiveFamilies) {
  const std::vector<Declaration> declarations = system_declarations();
  // Guards the table above: a row added or lost there shows up here before the merge is judged.
  ASSERT_EQ(declarations.size(), 89u);
  std::vector<RegisteredId> entries;
  for (const Declaration& declaration : declarations) {
    // Every family in the table must also be a valid name, as a real declaration would have to be.
    EXPECT_EQ(name_error(declaration.family), "") << declaration.family;
    entries.push_back(to_registered(declaration));
  }
  auto merged = normalize(std::move(entries));
  ASSERT_TRUE(merged.has_value()) << merged.error();
  ASSERT_EQ(merged->size(), 85u);
  EXPECT_TRUE(std::is_sorted(
      merged->begin(), merged->end(),
      [](const RegisteredId& a, const RegisteredId& b) { return a.family < b.family; }));
  EXPECT_EQ(merged->front().family, "about_copyright");
  EXPECT_EQ(merged->back().family, "vesk_split_divider");
  // Gives the index of a family in the merged list. For a family that is absent it gives the size
  // of the list, which must not be used as an index.
  const auto position = [&](std::string_view family) {
    return std::find_if(merged->begin(), merged->end(),
                        [&](const RegisteredId& id) { return id.family == family; }) -
           merged->begin();
  };
  EXPECT_LT(position("about_done"), position("add_step"));
  EXPECT_LT(position("vesk::search"), position("vesk_menu_item")) << "':' sorts before '_'";
  // Declared at two sites without a location, so one record remains and its location list is
  // empty.
  EXPECT_EQ((*merged)[position("sidebar")], entry("sidebar", "vesk-pieces", "0.7.15", true));
  // One keyed family in the first package, two in the second, six in the third and eight in the
  // fourth make 17; merging counts prefs_group and sidebar once.
  EXPECT_EQ(std::count_if(merged->begin(), merged->end(),
                          [](const RegisteredId& id) { return id.keyed; }),
            17);
}

// The test binary links a support library whose declaring sources nothing refers to; the
// registry must still hold them, with the two sites of one family merged.
TEST(ElementIdRegistry, DeclarationsOfAnUnreferencedLibrarySurviveTheLink) {
  // Stops early if the list is empty, before the more specific counts below.
  ASSERT_FALSE(DECLARATIONS.empty());
  std::size_t probe_sites = 0;
  for (const Declaration* declaration : DECLARATIONS) {
    if (declaration->package == "vesk-core-tests") ++probe_sites;
  }
  // Counts declarations before merging: three sites, which the catalogue below reduces to two
  // families.
  EXPECT_EQ(probe_sites, 3u);

  auto catalogue = registry();
  ASSERT_TRUE(catalogue.has_value()) << catalogue.error();
  std::vector<RegisteredId> probes;
  // The catalogue covers everything linked into the binary, so it is filtered by package to keep
  // other declarations from affecting the result.
  for (const RegisteredId& id : *catalogue) {
    if (id.package == "vesk-core-tests") probes.push_back(id);
  }
  EXPECT_THAT(probes, ElementsAre(entry("vesk_core_probe::done", "vesk-core-tests", "0.1.0", false),
                                  entry("vesk_core_probe::row", "vesk-core-tests", "0.1.0", true)));
}

// Equal data() addresses show that every caller sees the same list and not an equal copy.
TEST(ElementIdRegistry, IsBuiltOnceAndSharedByConcurrentFirstCalls) {
  // Sized in advance, so each thread writes its own slot and the vector never reallocates while
  // they run. No lock is needed.
  std::vector<const RegisteredId*> seen(8);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < seen.size(); ++i) {
    threads.emplace_back([&seen, i] { seen[i] = registry()->data(); });
  }
  // All threads must have finished before seen is read; the joins also make their writes visible
  // here.
  for (std::thread& thread : threads) thread.join();
  EXPECT_NE(seen[0], nullptr);
  EXPECT_THAT(seen, ::testing::Each(seen[0]));
  EXPECT_EQ(registry()->data(), seen[0]);
}

}  // namespace
