// The feed's document rules, its entries and limits, the localised text choice, the news window,
// the running application's entry, the change test and the built-in catalog.
#include <vesk_piece_hollin/feed.hpp>
#include <vesk_piece_hollin/feed_json.hpp>

#include <vesk_log/capture.hpp>

#include <nlohmann/json.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/core.h>

#include <map>

namespace vesk_piece_hollin::feed {
namespace {

using nlohmann::json;
using ::testing::ElementsAre;
using ::testing::Pair;
using ::testing::StartsWith;

// The smallest app these tests rely on: a token, one name and a page to go to. Tests take it as
// valid and spoil or add one member at a time.
json app_json(std::string token) {
  return {{"token", std::move(token)},
          {"name", {{"en", "An app"}}},
          {"page", "https://hollin.example/app"}};
}

std::expected<Feed, std::string> parse(const json& document) {
  // Goes through dump(), which throws on strings that are not valid UTF-8, so malformed text has
  // to be handed to Feed::parse directly.
  return Feed::parse(document.dump());
}

Feed parse_ok(const json& document) {
  auto feed = parse(document);
  // The message is evaluated only on failure, which matters because error() may not be called on a
  // result that holds a value. EXPECT is used since ASSERT needs a function returning void; after
  // a failure the caller goes on with an empty feed.
  EXPECT_TRUE(feed.has_value()) << feed.error();
  return feed.value_or(Feed{});
}

json with_apps(json apps) {
  // A braced list of app objects passed as the argument becomes a JSON array, because its elements
  // are not pairs starting with a string.
  return {{"schema", 1}, {"apps", std::move(apps)}};
}

TEST(FeedDocument, BrokenDocumentsGiveTheirMessage) {
  // "None" covers a schema that is missing or is not an unsigned integer, so 1.0, -1, "1" and null
  // all read the same. Any other unsigned number is echoed, up to the largest 64-bit value. The
  // row with an array as its root has neither member and gets the schema message, so the schema is
  // checked before the apps.
  const std::pair<std::string, std::string> cases[] = {
      {R"({"apps":[]})", "schema None, expected 1"},
      {R"({"schema":1.0,"apps":[]})", "schema None, expected 1"},
      {R"({"schema":-1,"apps":[]})", "schema None, expected 1"},
      {R"({"schema":"1","apps":[]})", "schema None, expected 1"},
      {R"({"schema":null,"apps":[]})", "schema None, expected 1"},
      {R"([{"schema":1}])", "schema None, expected 1"},
      {R"({"schema":2,"apps":[]})", "schema Some(2), expected 1"},
      {R"({"schema":0,"apps":[]})", "schema Some(0), expected 1"},
      {R"({"schema":18446744073709551615,"apps":[]})",
       "schema Some(18446744073709551615), expected 1"},
      {R"({"schema":1})", "no apps array"},
      {R"({"schema":1,"apps":{}})", "no apps array"},
      {R"({"schema":1,"apps":null})", "no apps array"},
  };
  for (const auto& [text, message] : cases) {
    auto feed = Feed::parse(text);
    // Stops the test here, since error() on a parsed feed would be undefined.
    ASSERT_FALSE(feed.has_value()) << text;
    EXPECT_EQ(feed.error(), message) << text;
  }
  // In turn: no text, an unfinished object, text after a complete document, a byte that is not
  // UTF-8, and a trailing comma.
  for (std::string_view text : {"", "{", "{\"schema\":1,\"apps\":[]} x", "\xff", "[1,]"}) {
    auto feed = Feed::parse(text);
    ASSERT_FALSE(feed.has_value()) << text;
    EXPECT_THAT(feed.error(), StartsWith("not JSON: ")) << text;
    // The prefix "not JSON: " is 10 characters long, so a greater size proves that some detail
    // follows it.
    EXPECT_GT(feed.error().size(), 10u);
  }
}

TEST(FeedDocument, EmptyListsAndIgnoredMembers) {
  Feed feed = parse_ok(json::parse(R"({"schema":1,"apps":[]})"));
  EXPECT_TRUE(feed.apps.empty());
  EXPECT_TRUE(feed.announcements.empty());
  // Announcements of the wrong type count as none and unknown members are passed over, whereas
  // apps of the wrong type fail the whole document.
  feed = parse_ok(json::parse(R"({"schema":1,"apps":[],"announcements":{},"more":[1,2]})"));
  EXPECT_TRUE(feed.announcements.empty());
}

TEST(FeedDocument, KeepsTheFirstEntriesThatParseUpToTheLimits) {
  json apps = json::array();
  // 250 valid apps against a limit of 200: a0 to a199 stay and the last 50 are dropped.
  for (int i = 0; i < 250; ++i) apps.push_back(app_json(fmt::format("a{}", i)));
  Feed feed = parse_ok(with_apps(apps));
  ASSERT_EQ(feed.apps.size(), 200u);
  EXPECT_EQ(feed.apps.front().token, "a0");
  EXPECT_EQ(feed.apps.back().token, "a199");

  apps = json::array();
  // These 150 entries have no name and do not parse. They use up none of the limit: if raw entries
  // were counted, only 50 of the good ones would fit, but all 200 are kept.
  for (int i = 0; i < 150; ++i) apps.push_back({{"token", fmt::format("bad{}", i)}});
  for (int i = 0; i < 200; ++i) apps.push_back(app_json(fmt::format("good{}", i)));
  feed = parse_ok(with_apps(apps));
  ASSERT_EQ(feed.apps.size(), 200u);
  EXPECT_EQ(feed.apps.front().token, "good0");
  EXPECT_EQ(feed.apps.back().token, "good199");

  json news = json::array();
  // Has no title, so it is skipped without taking a place; of the 12 valid ones that follow, n0 to
  // n9 fill the limit of 10.
  news.push_back({{"id", "broken"}});
  for (int i = 0; i < 12; ++i) {
    news.push_back({{"id", fmt::format("n{}", i)}, {"title", {{"en", "Hello"}}}});
  }
  json document = with_apps(json::array());
  document["announcements"] = news;
  feed = parse_ok(document);
  ASSERT_EQ(feed.announcements.size(), 10u);
  EXPECT_EQ(feed.announcements.front().id, "n0");
  EXPECT_EQ(feed.announcements.back().id, "n9");
}

TEST(FeedValues, ShortStringsAreTrimmedAndCutByCharacters) {
  const std::string long_ascii(300, 'x');
  std::string long_accented;
  // Each of these characters takes two bytes, so 240 of them are 480 bytes. A limit counted in
  // bytes would keep only 120.
  for (int i = 0; i < 300; ++i) long_accented += "\xc3\xa9";  // é
  std::string accented_240;
  for (int i = 0; i < 240; ++i) accented_240 += "\xc3\xa9";
  // Unicode white space is trimmed like ASCII white space, inner spaces stay, and a value that is
  // blank or not a string counts as missing. Leading spaces do not use up the 240 characters,
  // because trimming comes first.
  const std::pair<json, std::optional<std::string>> cases[] = {
      {"token", "token"},
      {"  tok en \t", "tok en"},
      {"\xe3\x80\x80tok\xc2\xa0", "tok"},  // ideographic and no-break spaces
      {"   ", std::nullopt},
      {"", std::nullopt},
      {"\xe2\x80\xa8", std::nullopt},  // line separator only
      {json(5), std::nullopt},
      {json(nullptr), std::nullopt},
      {long_ascii, std::string(240, 'x')},
      {"  " + long_ascii, std::string(240, 'x')},
      {long_accented, accented_240},
      // Cut after trimming: a space that falls at the 240th character stays.
      {std::string(239, 'y') + " tail", std::string(239, 'y') + " "},
      // Trailing white space beyond the limit is trimmed, not cut.
      {std::string(240, 'z') + "     ", std::string(240, 'z')},
  };
  for (const auto& [value, expected] : cases) {
    EXPECT_EQ(short_string(value), expected) << value.dump();
  }

  // The long token is cut rather than refused, while the blank one counts as missing and takes its
  // app with it, which leaves two of the three.
  Feed feed = parse_ok(with_apps({app_json(long_ascii), app_json("  spaced  "), app_json("  ")}));
  ASSERT_EQ(feed.apps.size(), 2u);
  EXPECT_EQ(feed.apps[0].token, std::string(240, 'x'));
  EXPECT_EQ(feed.apps[1].token, "spaced");
}

TEST(FeedValues, HttpsAddresses) {
  const std::pair<std::string, bool> cases[] = {
      {"https://hollin.example/app", true},
      {"https://hollin.example", true},
      {"https://h.example?x=1#y", true},
      {"https://h.example/caf\xc3\xa9", true},
      {"http://hollin.example/app", false},
      {"HTTPS://hollin.example/app", false},
      {"https://", false},
      {"https:///path", false},
      {"https://?q", false},
      {"https://user@hollin.example/", false},
      {"https://hollin.example/a@b", true},  // an "@" outside the authority is fine
      {"https://hollin.example/a b", false},
      {" https://hollin.example/", false},
      {"https://hollin.example/\t", false},
      {"https://hollin.example/\x7f", false},
      {"https://hollin.example/\xc2\x85", false},  // U+0085
      {"https://hollin.example/\xc2\xa0", false},  // no-break space
      {"https://hollin.example/\xe2\x80\x83", false},  // em space
      {"https://h.example/" + std::string(2048 - 18, 'p'), true},
      {"https://h.example/" + std::string(2049 - 18, 'p'), false},
  };
  for (const auto& [address, valid] : cases) {
    EXPECT_EQ(https(address).has_value(), valid) << address;
    if (valid) {
      // An accepted address comes back unchanged.
      EXPECT_EQ(https(address), address);
    }
  }
  EXPECT_FALSE(https(json(1)).has_value());

  // A page that is not a valid address is missing; without a listing the app goes.
  json broken = app_json("p");
  broken["page"] = "http://hollin.example/";
  json listed = broken;
  listed["token"] = "listed";
  listed["android"] = {{"store", "https://play.example/x"}, {"id", "org.hollin.listed"}};
  Feed feed = parse_ok(with_apps({broken, listed}));
  ASSERT_EQ(feed.apps.size(), 1u);
  EXPECT_EQ(feed.apps[0].token, "listed");
  EXPECT_FALSE(feed.apps[0].page.has_value());
  EXPECT_EQ(feed.apps[0].android, (Listing{"https://play.example/x", "org.hollin.listed"}));
}

TEST(FeedValues, TextMapsKeepTheSmallestKeysInByteOrder) {
  json names = json::object();
  // Keys are written from k69 down to k00, so the result cannot follow the order of insertion. Of
  // the 70 keys the smallest 64, k00 to k63, are kept.
  for (int i = 0; i < 70; ++i) names[fmt::format("k{:02}", 69 - i)] = fmt::format("text {}", i);
  Texts kept = texts(names);
  ASSERT_EQ(kept.size(), 64u);
  EXPECT_EQ(kept.front().first, "k00");
  EXPECT_EQ(kept.back().first, "k63");

  // Invalid members are skipped before the limit counts; keys stay as written.
  json mixed = {{" de ", " Hallo "}, {"B", 1}, {"a", "  "}, {"en", "Hi"}, {"Z", "Zed"}};
  // "B" is a number and "a" is blank, so both go. Values are trimmed but keys are not, hence " de
  // " with its spaces. In byte order a space comes before capitals and capitals before small
  // letters, which puts "Z" ahead of "en".
  EXPECT_THAT(texts(mixed), ElementsAre(Pair(" de ", "Hallo"), Pair("Z", "Zed"), Pair("en", "Hi")));
  EXPECT_TRUE(texts(json::array({"x"})).empty());
  EXPECT_TRUE(texts(json("x")).empty());

  json nameless = app_json("n");
  // The only text is blank, so no name is left and the app does not parse.
  nameless["name"] = {{"en", " "}};
  EXPECT_FALSE(parse_app(nameless).has_value());
}

TEST(FeedValues, AppsListingsAndAnnouncements) {
  // Has no page, so the iOS listing alone must carry the app. The two listings are broken in
  // different ways: a numeric id loses just the id, but a store address that is not https loses
  // the whole listing.
  json full = {{"token", "t"},
               {"name", {{"en", "Name"}}},
               {"locale", " de "},
               {"summary", {{"de", "Kurz"}}},
               {"icon", "https://cdn.example/t.png"},
               {"ios", {{"store", "https://apps.example/t"}, {"id", 12}}},
               {"android", {{"store", "http://play.example/t"}, {"id", "x"}}}};
  auto app = parse_app(full);
  ASSERT_TRUE(app.has_value());
  EXPECT_EQ(app->locale, "de");
  EXPECT_EQ(app->ios, (Listing{"https://apps.example/t", std::nullopt}));
  EXPECT_FALSE(app->android.has_value());
  EXPECT_FALSE(app->page.has_value());
  // An app that names no locale is taken to be in English.
  EXPECT_EQ(parse_app(app_json("d"))->locale, "en");
  EXPECT_FALSE(parse_app(json::array()).has_value());
  EXPECT_FALSE(parse_listing(json("https://apps.example/t")).has_value());

  json news = {{"id", "n"},
               {"title", {{"en", "T"}}},
               {"platforms", {"linux", 3, " ", " macos "}},
               {"url", "https://hollin.example/n"},
               {"from", nullptr}};
  auto announcement = parse_announcement(news);
  ASSERT_TRUE(announcement.has_value());
  // The number and the blank entry are dropped one by one, without harm to the rest of the list.
  EXPECT_THAT(announcement->platforms, ElementsAre("linux", "macos"));
  // A null date is the same as no date, unlike the number and the empty string in the table below,
  // which make the announcement fail.
  EXPECT_FALSE(announcement->from.has_value());

  // Only the shape is checked, after trimming: four digits, two digits and two digits, joined by
  // hyphens. So "2024-13-99" is kept although no calendar has it, while "2024-1-31" is refused for
  // its single digit.
  const std::pair<json, bool> dates[] = {
      {"2024-01-31", true},  {" 2024-01-31 ", true}, {"2024-1-31", false},
      {"2024-01-1", false},  {"2024/01/31", false},  {"2024-0a-31", false},
      {"2024-13-99", true},  {json(20240131), false}, {"", false},
  };
  for (const auto& [value, kept] : dates) {
    json entry = news;
    entry["from"] = value;
    EXPECT_EQ(parse_announcement(entry).has_value(), kept) << value.dump();
    // The start date is removed before the same value is tried as the end date, so each result
    // depends on one date only.
    entry.erase("from");
    entry["until"] = value;
    EXPECT_EQ(parse_announcement(entry).has_value(), kept) << value.dump();
  }
  json untitled = news;
  // An empty title map leaves nothing to show, so the announcement is refused, as it is without an
  // id.
  untitled["title"] = json::object();
  EXPECT_FALSE(parse_announcement(untitled).has_value());
  json anonymous = news;
  anonymous.erase("id");
  EXPECT_FALSE(parse_announcement(anonymous).has_value());
}

TEST(FeedNews, DateAndPlatformWindow) {
  // No platforms and no dates mean no restriction: it shows on any platform and any day.
  Announcement open{.id = "a", .title = {{"en", "A"}}};
  EXPECT_TRUE(open.shows("linux", "1970-01-01"));
  Announcement window = open;
  // Both ends belong to the window. 2024 is a leap year, so February 29 is the day just before it
  // opens.
  window.from = "2024-03-01";
  window.until = "2024-03-31";
  EXPECT_FALSE(window.shows("linux", "2024-02-29"));
  EXPECT_TRUE(window.shows("linux", "2024-03-01"));
  EXPECT_TRUE(window.shows("linux", "2024-03-31"));
  EXPECT_FALSE(window.shows("linux", "2024-04-01"));
  Announcement elsewhere = open;
  // Platform names match without regard to case, and one match in the list is enough.
  elsewhere.platforms = {"ios", "LINUX"};
  EXPECT_TRUE(elsewhere.shows("linux", "2024-01-01"));
  elsewhere.platforms = {"ios", "macos"};
  EXPECT_FALSE(elsewhere.shows("linux", "2024-01-01"));

  Catalog catalog;
  catalog.announcements = {open, window, elsewhere};
  auto news = catalog.news("2024-03-15");
  // The feed's order is kept, so the window entry is second. A month later it is over, and only
  // the open announcement remains.
  ASSERT_EQ(news.size(), 2u);
  EXPECT_EQ(news[1], window);
  EXPECT_EQ(catalog.news("2024-04-15").size(), 1u);
}

TEST(FeedPick, ChoosesByTagLanguageFallbackEnglishThenFirst) {
  const Texts three = {{"de", "Hallo"}, {"en", "Hello"}, {"pt-BR", "Olá"}};
  const Texts two = {{"de", "Hallo"}, {"fr", "Salut"}};
  struct Case {
    const Texts* texts;
    std::string_view locale;
    std::string_view fallback;
    std::optional<std::string> expected;
  };
  // Row by row: "pt-br" matches its tag whatever the case; "pt_PT" has no tag of its own and takes
  // another text in its language; "ja" goes to the fallback "de", and with the absent "fr" goes to
  // English. "EN" shows that the locale beats the fallback, and "de-AT" drops to "de". In the
  // second map neither "ja" nor "it" nor English exists, so the first text wins; an empty locale
  // leaves the choice to the fallback, again in any case.
  const Case cases[] = {
      {&three, "pt-br", "en", "Olá"},   {&three, "pt_PT", "en", "Olá"},
      {&three, "ja", "de", "Hallo"},     {&three, "ja", "fr", "Hello"},
      {&three, "EN", "de", "Hello"},     {&three, "de-AT", "en", "Hallo"},
      {&two, "ja", "it", "Hallo"},       {&two, "", "FR", "Salut"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pick(*c.texts, c.locale, c.fallback), c.expected) << c.locale << "/" << c.fallback;
  }
  // With no texts at all there is nothing to fall back on, which is why callers must handle
  // nullopt.
  EXPECT_EQ(pick({}, "en", "en"), std::nullopt);
}

TEST(FeedApps, TheRunningApplicationAndListingsByKind) {
  App mine{.token = "My-App", .name = {{"en", "Mine"}}, .page = "https://hollin.example/m"};
  // Case and the separators "-", "_" and "." do not count, so the token "My-App" matches both
  // "myapp" and "MY.app" at the end of the id.
  EXPECT_TRUE(mine.is("org.hollin.myapp"));
  EXPECT_TRUE(mine.is("ORG-Hollin_MY.app"));
  EXPECT_FALSE(mine.is("org.hollin.otherapp"));
  App store_id{.token = "x", .name = {{"en", "X"}}};
  // The listing's id differs from the running id below only in case.
  store_id.ios = Listing{"https://apps.example/x", "com.Example.X"};
  EXPECT_TRUE(store_id.is("com.example.x"));
  EXPECT_FALSE(store_id.is("org.hollin.y"));

  App android_only{.token = "a", .name = {{"en", "A"}}};
  android_only.android = Listing{"https://play.example/a", std::nullopt};
  Catalog catalog;
  catalog.apps = {mine, store_id, android_only};
  const auto tokens = [](const std::vector<App>& apps) {
    std::vector<std::string> out;
    for (const App& app : apps) out.push_back(app.token);
    return out;
  };
  // Other takes apps whatever their listings, so only the running app is left out. The next two
  // calls pass an id that fits no app, so the store kind alone filters, and the app that has just
  // a page is in neither list.
  EXPECT_THAT(tokens(catalog.listed(StoreKind::Other, "org.hollin.myapp")), ElementsAre("x", "a"));
  EXPECT_THAT(tokens(catalog.listed(StoreKind::Ios, "org.hollin.none")), ElementsAre("x"));
  EXPECT_THAT(tokens(catalog.listed(StoreKind::Android, "org.hollin.none")), ElementsAre("a"));
}

TEST(FeedCatalog, DiffersOnlyInWhatIsShown) {
  Catalog a;
  a.apps = {App{.token = "t", .name = {{"en", "T"}}, .page = "https://hollin.example/t"}};
  a.announcements = {Announcement{.id = "n", .title = {{"en", "N"}}}};
  a.icons["t"] = Icon{"https://cdn.example/t.png", std::make_shared<const Bytes>(Bytes{1, 2})};
  Catalog b = a;
  b.etag = "\"v2\"";
  b.last_modified = "Tue, 15 Dec 2026 10:00:00 GMT";
  // Replaces the pointer in the copy only, so the original icon still has its two bytes. Neither
  // new bytes nor new cache headers count as a difference.
  b.icons["t"].bytes = std::make_shared<const Bytes>(Bytes{9});
  EXPECT_FALSE(a.differs(b));
  EXPECT_EQ(a.icon("t")->size(), 2u);
  EXPECT_EQ(a.icon("missing"), nullptr);

  Catalog moved = a;
  // A changed icon address does count, even with the same bytes.
  moved.icons["t"].url = "https://cdn.example/t2.png";
  EXPECT_TRUE(a.differs(moved));
  Catalog extra = a;
  // An additional icon entry counts although it has neither an address nor bytes.
  extra.icons["u"] = Icon{"", nullptr};
  EXPECT_TRUE(a.differs(extra));
  Catalog summary = a;
  summary.apps[0].summary = {{"en", "new"}};
  EXPECT_TRUE(a.differs(summary));
  Catalog store = a;
  store.apps[0].ios = Listing{"https://apps.example/t", std::nullopt};
  EXPECT_TRUE(a.differs(store));
  Catalog until = a;
  until.announcements[0].until = "2030-01-01";
  EXPECT_TRUE(a.differs(until));
  Catalog fewer = a;
  fewer.announcements.clear();
  EXPECT_TRUE(a.differs(fewer));
}

TEST(FeedCatalog, BundledWithALoader) {
  // Must exist before the first load, because the messages are checked through it.
  vesk_log::Capture capture;
  // Stands in for the build's resources: the map moves into the returned function, and a name it
  // lacks gives nullopt, like a missing file.
  const auto loader_of = [](std::map<std::string, std::string> files) {
    return [files = std::move(files)](std::string_view name) -> std::optional<Bytes> {
      auto found = files.find(std::string(name));
      if (found == files.end()) return std::nullopt;
      return Bytes(found->second.begin(), found->second.end());
    };
  };

  // A build without a feed is an ordinary case: it gives an empty catalog and a debug message, not
  // a warning.
  Catalog empty = Catalog::bundled_with(loader_of({}));
  EXPECT_TRUE(empty.apps.empty() && empty.icons.empty() && !empty.etag);
  EXPECT_THAT(capture.messages(vesk_log::Level::Debug),
              ElementsAre("Hollin: no bundled feed in this build"));

  // Removes the debug record of the first load, so that front() below is the warning.
  capture.clear();
  // This is valid JSON, but its root is not an object, so the schema is what fails.
  Catalog broken = Catalog::bundled_with(loader_of({{"vesk-piece-hollin/apps.json", "[]"}}));
  EXPECT_TRUE(broken.apps.empty());
  EXPECT_THAT(capture.messages(vesk_log::Level::Warn),
              ElementsAre("Hollin: the bundled feed does not parse: schema None, expected 1"));
  EXPECT_EQ(capture.records().front().target, "vesk_piece_hollin::feed");

  json with_icon = app_json("with-icon");
  with_icon["icon"] = "https://cdn.example/w.png";
  // All five apps stay in the catalog, but only some get an icon. ".hidden" starts with a dot and
  // the long token is one character over 64, so neither may become a file name; "no-file" may, but
  // the loader has no such file.
  json document = with_apps({with_icon, app_json("plain"), app_json(".hidden"),
                             app_json(std::string(65, 'l')), app_json("no-file")});
  document["announcements"] = {{{"id", "n"}, {"title", {{"en", "News"}}}}};
  std::vector<std::string> asked;
  auto files = loader_of({{"vesk-piece-hollin/apps.json", document.dump()},
                          {"vesk-piece-hollin/icons/with-icon.png", "W"},
                          {"vesk-piece-hollin/icons/plain.png", "P"},
                          {"vesk-piece-hollin/icons/.hidden.png", "H"}});
  Catalog catalog = Catalog::bundled_with([&](std::string_view name) {
    // Notes each name before it is looked up, so requests for absent files are recorded as well.
    asked.emplace_back(name);
    return files(name);
  });
  EXPECT_EQ(catalog.apps.size(), 5u);
  EXPECT_EQ(catalog.announcements.size(), 1u);
  EXPECT_FALSE(catalog.etag || catalog.last_modified);
  ASSERT_EQ(catalog.icons.size(), 2u);
  EXPECT_EQ(catalog.icons.at("with-icon").url, "https://cdn.example/w.png");
  EXPECT_EQ(*catalog.icons.at("with-icon").bytes, Bytes{'W'});
  // The app gives no icon address, yet its bundled file is still used.
  EXPECT_EQ(catalog.icons.at("plain").url, "");
  // The feed is read first, then the icons in the order of the apps. The hidden file is in the
  // loader but is never asked for, so the name is refused before the lookup.
  EXPECT_THAT(asked, ElementsAre("vesk-piece-hollin/apps.json",
                                 "vesk-piece-hollin/icons/with-icon.png",
                                 "vesk-piece-hollin/icons/plain.png",
                                 "vesk-piece-hollin/icons/no-file.png"));
}

TEST(FeedCatalog, SafeFileNames) {
  // A name starts with an ASCII letter or digit and goes on with these or "-", "." and "_".
  for (std::string_view name : {"a", "A-b.c_d", "9lives", "Z"}) {
    EXPECT_TRUE(safe_file_name(name)) << name;
  }
  const std::string long_name(65, 'a');
  // A token becomes part of an icon path, so a slash or backslash could point to another
  // directory. The empty name is refused as well.
  for (std::string_view name : {"", "-a", ".a", "_a", "a/b", "a b", "a\\b", "é"}) {
    EXPECT_FALSE(safe_file_name(name)) << name;
  }
  // 64 characters is the longest name accepted; 65 is refused.
  EXPECT_TRUE(safe_file_name(std::string(64, 'a')));
  EXPECT_FALSE(safe_file_name(long_name));
}

}  // namespace
}  // namespace vesk_piece_hollin::feed
