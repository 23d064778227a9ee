// The publisher's group on the recording back end: its fixed and live sections from the
// catalog, the locale and the feed rules, rebuilding its page, the launch moments, its place
// among the installed groups, its catalog in 13 languages and the built-in resources beside
// this binary.
#include "settings_fixture.hpp"

#include <vesk_piece_hollin/feed.hpp>
#include <vesk_piece_hollin/feed_testing.hpp>
#include <vesk_piece_hollin/fetch.hpp>
#include <vesk_piece_hollin/hollin.hpp>
#include <vesk_piece_hollin/lib_testing.hpp>
#include <vesk_piece_hollin/res.hpp>

#include <vesk_piece_settings/general.hpp>
#include <vesk_piece_settings/pages.hpp>
#include <vesk_piece_settings/rows.hpp>

#include <vesk_core/lifecycle.hpp>
#include <vesk_localization/bundles.hpp>
#include <vesk_localization/localization.hpp>
#include <vesk_localization/tags.hpp>
#include <vesk_log/capture.hpp>
#include <vesk_part_http/session.hpp>
#include <vesk_part_http/simulation/simulation.hpp>
#include <vesk_process/storage.hpp>
#include <vesk_spec/builtin.hpp>
#include <vesk_spec/image.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace vesk_piece_hollin;
namespace hollin_testing = vesk_piece_hollin::testing;
using vesk_core::tree::RNode;
using vesk_piece_settings::Group;
using vesk_piece_settings::InstalledRef;
using vesk_piece_settings::Preferences;
using vesk_piece_settings::Row;
using vesk_piece_settings::RowKind;
using vesk_piece_settings::Section;
using vesk_spec::Lifecycle;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::Contains;
using namespace std::chrono_literals;

// Tests here mostly hand a catalog over directly; the address only has to be acceptable, so that a
// refresh which does start goes to the simulated network.
constexpr std::string_view kFeed = "https://feed.test/api/v1/apps.json";

// Shared so that a test can compare the buffer's address with the one in a row, which proves that
// the icon is passed on and not copied.
std::shared_ptr<const feed::Bytes> bytes_of(std::string_view text) {
  return std::make_shared<const feed::Bytes>(text.begin(), text.end());
}

// What a row shows, read off the model.
struct RowLook {
  std::string id;
  std::string title;
  std::string caption;
  std::optional<std::string> link;  // the address of a link row
  bool info = false;
  const void* image = nullptr;  // the shared buffer of an image from bytes
};

// Flattens a row into plain values that can be compared. Texts are resolved here, so the result
// keeps the words of this moment even if the locale changes later. Parts the row does not have
// stay empty.
RowLook look(const Row& row) {
  RowLook seen;
  if (row.element_id_) seen.id = std::string(row.element_id_->text());
  seen.title = vesk_piece_settings::resolve_text(row.title);
  if (row.caption_) seen.caption = vesk_piece_settings::resolve_text(*row.caption_);
  if (const auto* link = std::get_if<RowKind::Link>(&row.kind.value)) seen.link = link->url;
  seen.info = std::holds_alternative<RowKind::Info>(row.kind.value);
  if (row.image_) {
    // Only images made from bytes have a buffer to compare; another kind of source leaves the
    // pointer null, the same as no image. The pointer does not own the buffer, so the test has to
    // keep it alive.
    if (const auto* bytes = std::get_if<vesk_spec::ImageSource::Bytes>(&row.image_->value)) {
      seen.image = bytes->bytes.get();
    }
  }
  return seen;
}

std::vector<std::string> ids_of(const std::vector<Row>& rows) {
  std::vector<std::string> ids;
  // A row without an identifier adds an empty string, so the list keeps the number and the order
  // of the rows.
  for (const Row& row : rows) ids.push_back(look(row).id);
  return ids;
}

class HollinGroup : public vesk_piece_settings::testing::SettingsFixture {
 protected:
  void SetUp() override {
    // The base fixture comes first because it sets up the recording toolkit and the tree that the
    // helpers below use. A set VESK_SCRIPT is removed after it, since it would mark the run as
    // driven and hold back refreshes.
    SettingsFixture::SetUp();
    ::unsetenv("VESK_SCRIPT");
    vesk_localization::set_locale("en");
    feed::testing::reset();
    // Without a cache folder no test depends on files left by another, and finishing a catalog
    // writes nothing to disk.
    feed::testing::set_cache_dir(std::nullopt);
    feed::testing::set_clock([this] { return now_; });
    ASSERT_TRUE(feed::testing::set_address(std::string(kFeed)));
    feed::testing::set_bundled(feed::Catalog{});
    hollin_testing::forget_session();
    // Some tests replace the mark or take it away, and it is shared by the process, so each test
    // starts by reading the real one again.
    hollin_testing::reread_mark();
    vesk_part_http::session::Session::global().set_simulation(simulation_);
  }
  void TearDown() override {
    // The lifecycle handlers outlive a test unless they are removed, and would go on recording
    // moments in the next one. The base fixture is taken down last, after what was placed on top
    // of it.
    vesk_core::lifecycle::reset_handlers();
    vesk_part_http::session::Session::global().set_simulation(std::nullopt);
    feed::testing::reset();
    feed::testing::set_address(std::nullopt);
    feed::testing::set_clock({});
    feed::testing::use_application_cache_dir();
    hollin_testing::forget_session();
    SettingsFixture::TearDown();
  }

  // Makes the catalog current as a finished refresh would; the next refresh is 900 s away.
  void show(feed::Catalog catalog) {
    // Takes the same way as a real refresh, so the check time is set as well. The flush then lets
    // pages that are already built follow the new catalog.
    feed::finish(std::move(catalog));
    flush();
  }
  // Lets a started refresh run to its end on the simulated network.
  void settle() {
    // Time on the network clock does not move; each round delivers what is due and flushes the
    // work that follows from it. The bound ends the loop if a refresh hangs, and the caller's own
    // check then fails.
    for (int i = 0; i < 1000 && feed::testing::busy(); ++i) {
      clock_->advance(0ms);
      flush();
    }
  }

  InstalledRef install_with_general() {
    // The link-time providers are skipped, so the group comes from the explicit provider call
    // alone. Installing also runs the provider's startup, which the registration test below
    // counts.
    return Preferences()
        .skip_registered_providers()
        .group(vesk_piece_settings::general_group({{"en", "English"}, {"de", "Deutsch"}}))
        .provider(PROVIDER)
        .install()
        .installed();
  }

  std::string text(RNode node) const { return tree_->node_probe(node)->text; }
  std::vector<std::string> texts(RNode node) const {
    std::vector<std::string> found;
    for (RNode label : of_kind(node, vesk_spec::kind::kLabel)) {
      // Formatted messages can hold invisible direction marks around inserted values; they are
      // removed so that labels compare equal to plain text.
      found.push_back(vesk_localization::strip_isolates(text(label)));
    }
    return found;
  }
  bool shows(RNode node, std::string_view wanted) const {
    const std::vector<std::string> all = texts(node);
    // Compares whole labels, so looking for "New" does not find "News". The language test depends
    // on that when it checks that the old text is gone.
    return std::find(all.begin(), all.end(), wanted) != all.end();
  }
  bool has_id(RNode node, std::string_view id) const { return !with_id(node, id).empty(); }
  bool has_id_starting(RNode node, std::string_view prefix) const {
    const std::vector<std::string> all = ids_in(node);
    return std::any_of(all.begin(), all.end(),
                       [&](const std::string& id) { return id.starts_with(prefix); });
  }

  // No test in this file moves this clock, so once a catalog has been shown, further refreshes are
  // not yet due.
  double now_ = 5000.0;
  // Declared before simulation_, which is initialised from it.
  std::shared_ptr<vesk_part_http::simulation::ManualClock> clock_ =
      std::make_shared<vesk_part_http::simulation::ManualClock>();
  vesk_part_http::simulation::Simulation simulation_{clock_};
};

// ---- The page ----

TEST_F(HollinGroup, AnEmptyCatalogAndAFailedRefreshShowAboutSupportAndOnlyAllApps) {
  vesk_part_http::simulation::SimConditions offline;
  offline.offline = true;
  // Has to be set before the page is built, because building the page is what starts the refresh.
  simulation_.set_conditions(offline);
  vesk_log::Capture capture;
  const InstalledRef installed = install_with_general();
  const RNode page = build(vesk_piece_settings::Prefs(installed).group_page("hollin"));
  EXPECT_TRUE(feed::testing::busy()) << "showing the group starts a refresh";
  settle();
  EXPECT_FALSE(feed::testing::busy());
  EXPECT_EQ(feed::testing::last_check(), std::nullopt);
  // One line for the one attempt: the failure is neither repeated nor tried again by the page.
  EXPECT_EQ(capture.count_containing("Hollin: the feed did not load: "), 1u);

  for (std::string_view id : {"hollin_mission", "hollin_promise", "hollin_website", "hollin_donate",
                              "hollin_all_apps"}) {
    EXPECT_TRUE(has_id(page, id)) << id;
  }
  // The News section disappears as a whole when it has no rows, while the apps section stays for
  // the sake of its last row, the link to all apps.
  EXPECT_FALSE(has_id_starting(page, "hollin_news"));
  EXPECT_FALSE(has_id_starting(page, "hollin_app:"));
  for (std::string_view shown :
       {"About the Hollin", "Hollin website", "Support the Hollin", "Donate",
        "Opens hollin.org in your browser.", "More Hollin apps", "All Hollin apps",
        "Each app opens on apps.hollin.org."}) {
    EXPECT_TRUE(shows(page, shown)) << shown;
  }
  // The longer texts are compared with their own resources, so rewording them does not break this
  // test. That they are not empty is checked in the catalog tests.
  EXPECT_TRUE(shows(page, res::str::about_mission().format()));
  EXPECT_TRUE(shows(page, res::str::about_promise().format()));
  EXPECT_TRUE(shows(page, res::str::support_footer().format()));
  EXPECT_FALSE(shows(page, "News"));
}

TEST_F(HollinGroup, TheFixedSectionsLinkTheOrganisationSiteAndItsDonationPage) {
  const Group made = group();
  EXPECT_EQ(made.id, "hollin");
  EXPECT_TRUE(made.featured_);
  // The group itself has order 0; its place in the list comes from the provider record, and the
  // installation test finds 800 there.
  EXPECT_EQ(made.order_, 0);
  // Both parts are checked before the next line follows them, since an icon need not be a symbol.
  ASSERT_TRUE(made.icon_ && made.icon_->symbol());
  EXPECT_EQ(*made.icon_->symbol(), vesk_spec::Symbol::Star);
  EXPECT_EQ(vesk_piece_settings::resolve_text(made.title), "Hollin");
  EXPECT_EQ(vesk_piece_settings::resolve_text(*made.subtitle_), "About, more apps, donate");
  // Only the fixed sections are part of the group itself. News and apps come from the live
  // function checked at the end, so they can change without making the group again.
  ASSERT_EQ(made.sections.size(), 2u);
  EXPECT_THAT(ids_of(made.sections[0].rows),
              ElementsAre("hollin_mission", "hollin_promise", "hollin_website"));
  EXPECT_TRUE(std::holds_alternative<RowKind::Note>(made.sections[0].rows[0].kind.value));
  EXPECT_EQ(look(made.sections[0].rows[2]).link, "https://hollin.org/");
  const RowLook donation = look(made.sections[1].rows.at(0));
  EXPECT_EQ(donation.id, "hollin_donate");
  EXPECT_EQ(donation.link, "https://hollin.org/donate/");
  EXPECT_EQ(donation.caption, "Opens hollin.org in your browser.");
  EXPECT_TRUE(made.live_sections_);
}

TEST_F(HollinGroup, NewsAndAppsFollowTheFeedRules) {
  // Three bytes are no image, which does not matter here: the test compares only which buffer a
  // row refers to.
  hollin_testing::set_mark(std::vector<std::uint8_t>{1, 2, 3});
  // Given to the app "own" as its store identifier, so that the list has to leave that entry out.
  const std::string own_id = vesk_process::storage::app_id();
  feed::Catalog catalog;
  // Three cases of news: one with a title in German only and an address, one without an address,
  // and one whose date is so far ahead that it cannot be reached.
  catalog.announcements = {
      {.id = "german", .title = {{"de", "Nur Deutsch"}}, .body = {{"de", "Text"}},
       .url = "https://hollin.org/news/1"},
      {.id = "plain", .title = {{"en", "Plain"}}},
      {.id = "later", .title = {{"en", "Later"}}, .from = "9999-01-01"},
  };
  // Pond has a page and a store, two names and its own language; droid has only an Android store
  // and no icon. Together they exercise the choice of address, of text and of image.
  catalog.apps = {
      {.token = "own", .name = {{"en", "Own"}}, .page = "https://apps.hollin.org/own/",
       .ios = feed::Listing{"https://apps.hollin.org/own/ios/", own_id}},
      {.token = "pond", .name = {{"en", "Pond"}, {"ja", "Ike"}}, .locale = "ja",
       .summary = {{"en", "A pond"}, {"ja", "Ike summary"}},
       .page = "https://apps.hollin.org/pond/",
       .ios = feed::Listing{"https://apps.hollin.org/pond/ios/", std::nullopt}},
      {.token = "droid", .name = {{"en", "Droid"}},
       .android = feed::Listing{"https://apps.hollin.org/droid/android/", std::nullopt}},
  };
  const auto pond_icon = bytes_of("pond icon");
  // Icons are keyed by the app's token. Droid gets none, so its row has to use the mark.
  catalog.icons.emplace("pond", feed::Icon{"https://apps.hollin.org/pond.png", pond_icon});
  show(catalog);

  std::vector<Section> sections = live_sections();
  ASSERT_EQ(sections.size(), 2u);
  EXPECT_EQ(vesk_piece_settings::resolve_text(*sections[0].title_), "News");
  ASSERT_EQ(sections[0].rows.size(), 2u) << "a news item before its date is not shown";
  const RowLook german = look(sections[0].rows[0]);
  EXPECT_EQ(german.id, "hollin_news:german");
  EXPECT_EQ(german.title, "Nur Deutsch") << "the only title is shown in its own language";
  EXPECT_EQ(german.caption, "Text");
  EXPECT_EQ(german.link, "https://hollin.org/news/1");
  const RowLook plain = look(sections[0].rows[1]);
  // Without an address there is nothing to open, so the row must not look like a link. The missing
  // body leaves its caption empty.
  EXPECT_TRUE(plain.info) << "news without an address is an info row";
  EXPECT_EQ(plain.caption, "");

  EXPECT_EQ(vesk_piece_settings::resolve_text(*sections[1].title_), "More Hollin apps");
  EXPECT_EQ(vesk_piece_settings::resolve_text(*sections[1].footer_),
            "Each app opens on apps.hollin.org.");
  EXPECT_THAT(ids_of(sections[1].rows),
              ElementsAre("hollin_app:pond", "hollin_app:droid", "hollin_all_apps"))
      << "the running application is not listed";
  const RowLook pond = look(sections[1].rows[0]);
  EXPECT_EQ(pond.link, "https://apps.hollin.org/pond/") << "the page before the store";
  EXPECT_EQ(pond.image, pond_icon.get());
  const RowLook droid = look(sections[1].rows[1]);
  // With no page, the store address is the next choice, even though this store is not the one of
  // the device the test runs on.
  EXPECT_EQ(droid.link, "https://apps.hollin.org/droid/android/");
  EXPECT_EQ(droid.image, mark().get()) << "without an icon the mark stands in";
  EXPECT_EQ(look(sections[1].rows[2]).link, "https://apps.hollin.org/");

  // A French user: no French name, so the app's own language wins over English.
  vesk_localization::set_locale("fr");
  // The sections are made again so that the feed's texts are chosen for the new locale; the looks
  // taken before keep their English words.
  sections = live_sections();
  const RowLook pond_fr = look(sections[1].rows[0]);
  EXPECT_EQ(pond_fr.title, "Ike");
  EXPECT_EQ(pond_fr.caption, "Ike summary");
  // News has no language of its own to fall back on, so the single German title is shown to a
  // French reader too.
  EXPECT_EQ(look(sections[0].rows[0]).title, "Nur Deutsch");
  EXPECT_EQ(vesk_piece_settings::resolve_text(*sections[1].title_), "Autres apps de Hollin");

  // No mark either: no image at all.
  hollin_testing::set_mark(std::nullopt);
  sections = live_sections();
  // Row 1 is droid, the one without an icon. The missing mark leaves a row without an image, not a
  // missing row.
  EXPECT_EQ(look(sections[1].rows[1]).image, nullptr);
}

TEST_F(HollinGroup, ChoosingGermanInTheGeneralGroupRebuildsTheLiveSectionsInGerman) {
  feed::Catalog catalog;
  // Both titles exist, so the page has to choose between them twice, once for each locale.
  catalog.announcements = {{.id = "n1", .title = {{"de", "Neu"}, {"en", "New"}}}};
  catalog.apps = {{.token = "pond", .name = {{"en", "Pond"}},
                   .summary = {{"de", "Ein Teich"}, {"en", "A pond"}},
                   .page = "https://apps.hollin.org/pond/"}};
  show(catalog);
  const InstalledRef installed = install_with_general();
  const RNode page = build(vesk_piece_settings::Prefs(installed).group_page("hollin"));
  EXPECT_TRUE(shows(page, "New"));
  EXPECT_TRUE(shows(page, "A pond"));
  EXPECT_TRUE(shows(page, "More Hollin apps"));

  // The test does not build the page again. Setting the preference and flushing has to change the
  // locale and rebuild the sections on the page that is already there.
  vesk_piece_settings::LANGUAGE.signal().set("de");
  flush();
  EXPECT_EQ(vesk_localization::locale().get_untracked(), "de");
  // The words come from both sources: "Neu" and "Ein Teich" from the feed, the others from the
  // module's own catalog. "Über Hollin" belongs to a fixed section, so that part has to follow the
  // locale as well.
  for (std::string_view shown : {"Neuigkeiten", "Neu", "Ein Teich", "Weitere Apps von Hollin",
                                 "Alle Apps von Hollin", "Über Hollin"}) {
    EXPECT_TRUE(shows(page, shown)) << shown;
  }
  // The old labels have to be gone, not left beside the German ones.
  EXPECT_FALSE(shows(page, "New"));
  EXPECT_FALSE(shows(page, "A pond"));
}

TEST_F(HollinGroup, ANewCatalogRebuildsThePageOnceAndAnEqualOneNotAtAll) {
  feed::Catalog first;
  first.apps = {{.token = "one", .name = {{"en", "One"}}, .page = "https://apps.hollin.org/1/"}};
  // Shown before the page exists, which also records a check, so that building the page starts no
  // refresh that could add to the count.
  show(first);
  int evaluations = 0;
  Group counted = group();
  // Copied out before the group is moved from; the wrapper counts a call and passes it on, so the
  // page gets the same sections as without it.
  const auto inner = counted.live_sections_;
  counted = std::move(counted).live_sections([&evaluations, inner] {
    ++evaluations;
    return (*inner)();
  });
  const InstalledRef installed =
      vesk_piece_settings::Installed::create({counted}, std::nullopt, std::nullopt, false);
  vesk_piece_settings::set_installed(installed);
  const RNode page = build(vesk_piece_settings::group_page(installed, counted, true));
  // How often building evaluates the sections is left open, so the later checks are relative to
  // this count.
  const int built = evaluations;
  EXPECT_GE(built, 1);
  EXPECT_TRUE(has_id(page, "hollin_app:one"));

  feed::Catalog equal = first;
  // Only the validators differ, so the catalog counts as equal to what is shown and the page is
  // left alone.
  equal.etag = "\"new validators\"";
  show(equal);
  EXPECT_EQ(evaluations, built) << "validators are not shown";

  feed::Catalog second = first;
  second.apps.push_back({.token = "two", .name = {{"en", "Two"}}, .page = "https://apps.hollin.org/2/"});
  show(second);
  // Exactly one more evaluation: a single change must not rebuild the page twice.
  EXPECT_EQ(evaluations, built + 1);
  EXPECT_TRUE(has_id(page, "hollin_app:two"));
  EXPECT_FALSE(feed::testing::busy()) << "the last refresh is recent: none starts";
}

// ---- Launch moments ----

// The recording back end is told to deliver the foreground and background switches too.
class HollinMoments : public HollinGroup {
 protected:
  void SetUp() override {
    // The support flags have to be set before startup, because handlers are registered only for
    // the moments the back end delivers.
    HollinGroup::SetUp();
    toolkit_->set_lifecycle_support(Lifecycle::WillEnterForeground, true);
    toolkit_->set_lifecycle_support(Lifecycle::DidEnterBackground, true);
  }
  std::size_t heard(const vesk_log::Capture& capture, std::string_view moment) const {
    // The whole log line is matched, module name and version included, so a changed version has to
    // be changed here as well.
    return capture.count_containing(fmt::format("Hollin module heard {} (vesk-piece-hollin/0.1.2)",
                                                moment));
  }
};

TEST_F(HollinMoments, ASecondLaunchChangesNothingWhileSwitchesCountEachTime) {
  vesk_log::Capture capture;
  startup();
  vesk_core::lifecycle::dispatch_handlers(Lifecycle::DidLaunch);
  // The fields are the foreground count, the background count and whether the launch was heard, so
  // this reads as launched with no switches yet.
  EXPECT_EQ(session(), (Session{0, 0, true}));
  EXPECT_EQ(heard(capture, "Launch"), 1u);
  // The launch line is the only record, so startup itself logs nothing.
  ASSERT_EQ(capture.records().size(), 1u);
  EXPECT_EQ(capture.records()[0].target, "vesk_piece_hollin");
  EXPECT_EQ(capture.records()[0].level, vesk_log::Level::Debug);

  int writes = 0;
  // The watch needs a scope to belong to. A child of the root can be disposed at the end of the
  // test, before the counter it writes to goes away.
  auto watcher = vesk_reactive::Scope::root().enter([&] {
    return vesk_reactive::Scope::child();
  });
  watcher.enter([&] {
    vesk_reactive::watch([] { return session_signal().get(); },
                         [&writes](const Session&, const Session&) { ++writes; });
  });
  // Lets the watch take the present value first; the 0 below also shows that this first value is
  // not reported as a change.
  flush();
  vesk_core::lifecycle::dispatch_handlers(Lifecycle::DidLaunch);
  flush();
  EXPECT_EQ(writes, 0) << "a second Launch writes nothing";
  EXPECT_EQ(heard(capture, "Launch"), 1u);

  vesk_core::lifecycle::dispatch_handlers(Lifecycle::WillEnterForeground);
  vesk_core::lifecycle::dispatch_handlers(Lifecycle::DidEnterBackground);
  vesk_core::lifecycle::dispatch_handlers(Lifecycle::WillEnterForeground);
  flush();
  // Foreground, background and foreground again give 2 and 1, while the launch flag stays as it
  // was.
  EXPECT_EQ(session(), (Session{2, 1, true}));
  EXPECT_EQ(heard(capture, "Foreground"), 2u);
  EXPECT_EQ(heard(capture, "Background"), 1u);
  // Several writes before one flush may reach the watch as one change, so only a lower bound holds
  // for the number of calls.
  EXPECT_GE(writes, 1);
  watcher.dispose();
}

TEST_F(HollinMoments, AfterTwoInstallsOnlyTheSecondStartupsHandlersRecord) {
  show(feed::Catalog{});
  install_with_general();
  // Each startup takes the next number and its handlers carry it. Installing twice leaves the
  // first number outdated.
  const std::uint64_t first = hollin_testing::registration();
  install_with_general();
  EXPECT_EQ(hollin_testing::registration(), first + 1);
  vesk_log::Capture capture;
  vesk_core::lifecycle::dispatch_handlers(Lifecycle::DidEnterBackground);
  vesk_core::lifecycle::dispatch_handlers(Lifecycle::WillEnterForeground);
  // Handlers of both installs would give 2 and 2 if the older ones still counted. The launch flag
  // is false because no launch was sent in this test.
  EXPECT_EQ(session(), (Session{1, 1, false}));
  EXPECT_EQ(heard(capture, "Background"), 1u);
  // Calls in with the outdated number directly, with a moment that would otherwise set the flag.
  hear_from(first, Moment::Launch);
  EXPECT_FALSE(session().launched) << "an old registration is ignored";
}

TEST_F(HollinMoments, OnlyTheMomentsTheBackEndDeliversGetHandlers) {
  // Takes back what this fixture's SetUp allowed, and has to do so before startup chooses its
  // handlers.
  toolkit_->set_lifecycle_support(Lifecycle::WillEnterForeground, false);
  toolkit_->set_lifecycle_support(Lifecycle::DidEnterBackground, false);
  vesk_log::Capture capture;
  startup();
  EXPECT_EQ(capture.count_containing("will not run"), 0u) << "no handler for a missing phase";
  vesk_core::lifecycle::dispatch_handlers(Lifecycle::WillEnterForeground);
  vesk_core::lifecycle::dispatch_handlers(Lifecycle::DidEnterBackground);
  vesk_core::lifecycle::dispatch_handlers(Lifecycle::DidLaunch);
  // The two switches are sent but nobody listens, so both counts stay 0; the launch is still
  // heard.
  EXPECT_EQ(session(), (Session{0, 0, true}));
}

// ---- Installation ----

TEST_F(HollinGroup, InstalledWithGeneralTheGroupsAreGeneralThenTheFeaturedHollin) {
  show(feed::Catalog{});
  vesk_log::Capture capture;
  const InstalledRef installed = install_with_general();
  ASSERT_EQ(installed->groups.size(), 2u);
  EXPECT_EQ(installed->groups[0].id, "general");
  EXPECT_EQ(installed->groups[0].order_, 0);
  const Group& hollin = installed->groups[1];
  EXPECT_EQ(hollin.id, "hollin");
  // The provider's order has replaced the group's own 0, which puts it after the general group.
  EXPECT_EQ(hollin.order_, 800);
  EXPECT_TRUE(hollin.featured_);
  ASSERT_TRUE(hollin.image_);
  const auto* image = std::get_if<vesk_spec::ImageSource::Bytes>(&hollin.image_->value);
  // Stops the test before the pointer is followed, both here and for the mark, which would be null
  // if its file were not found.
  ASSERT_NE(image, nullptr);
  ASSERT_NE(mark(), nullptr) << "the mark is beside this binary";
  // The same buffer, not merely equal bytes: the group shares the loaded mark instead of holding a
  // second copy.
  EXPECT_EQ(image->bytes.get(), mark().get());
  EXPECT_EQ(vesk_spec::sniff_image_format(*mark()), vesk_spec::ImageFormat::Png);

  // The record is in the link-time list, and giving it again changes nothing.
  const auto linked = vesk_piece_settings::linked_providers();
  // Compared by address, so it is this very record that is in the list once, not another with the
  // same name.
  EXPECT_EQ(std::count(linked.begin(), linked.end(), &PROVIDER), 1);
  // This time the link-time providers are not skipped, so the record arrives twice, from the list
  // and from the explicit call. It still has to give one group and no logged error.
  const InstalledRef both = Preferences()
                                .group(vesk_piece_settings::general_group({{"en", "English"}}))
                                .provider(PROVIDER)
                                .install()
                                .installed();
  std::vector<std::string> ids;
  for (const Group& each : both->groups) ids.push_back(each.id);
  EXPECT_EQ(std::count(ids.begin(), ids.end(), "hollin"), 1);
  EXPECT_THAT(capture.messages(vesk_log::Level::Error), IsEmpty());
  EXPECT_TRUE(always());
  EXPECT_EQ(PROVIDER.id, "hollin");
  EXPECT_EQ(PROVIDER.order, 800);
}

// ---- Catalog and resources ----

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A locale file that cannot be opened reads as empty text, which then differs from the compiled
  // text and fails the comparison.
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(HollinCatalog, EveryLocaleDefinesTheSixteenKeysAndNothingElse) {
  const vesk_localization::Catalog catalog = res::locales::SCOPE.catalog;
  // The loop below uses one index for both lists, so their lengths have to agree before it starts.
  ASSERT_EQ(catalog.size(), res::locales::kTags.size());
  // Comparing sets finds a missing key as well as a surplus one, and the order within a file does
  // not matter.
  const std::set<std::string> wanted(res::locales::kKeys.begin(), res::locales::kKeys.end());
  const vesk_localization::BundleMap bundles = vesk_localization::build_bundles(catalog);
  // A message starts in the first column, so "donate = Donate" gives the key donate, while
  // comments and indented continuation lines do not match.
  const std::regex message("^([a-z][a-z0-9_]*) =");
  for (std::size_t i = 0; i < catalog.size(); ++i) {
    const std::string tag(catalog[i].tag);
    EXPECT_EQ(tag, res::locales::kTags[i]);
    EXPECT_EQ(std::string(catalog[i].ftl),
              read_file(std::string(VESK_PIECE_HOLLIN_LOCALES) + "/" + tag + ".ftl"))
        << "the compiled text is the file's";
    std::set<std::string> defined;
    std::istringstream lines{std::string(catalog[i].ftl)};
    for (std::string line; std::getline(lines, line);) {
      std::smatch found;
      if (std::regex_search(line, found, message)) defined.insert(found[1]);
    }
    EXPECT_EQ(defined, wanted) << tag;
    for (std::string_view key : res::locales::kKeys) {
      // A key can be present in the file and still have no usable text, so each one is also
      // formatted in its own language.
      const auto text = vesk_localization::message_from(bundles, tag, key, {});
      EXPECT_TRUE(text && !text->empty()) << tag << " " << key;
    }
  }
}

TEST(HollinCatalog, TheEnglishTextsAndTheAccessors) {
  vesk_localization::set_locale("en");
  res::locales::register_catalog();
  // Registering a second time has to do no harm; the texts below are read after both calls.
  res::locales::register_catalog();
  EXPECT_EQ(res::str::title().format(), "Hollin");
  EXPECT_EQ(res::str::subtitle().format(), "About, more apps, donate");
  EXPECT_EQ(res::str::about_header().format(), "About the Hollin");
  EXPECT_EQ(res::str::website().format(), "Hollin website");
  EXPECT_EQ(res::str::support_header().format(), "Support the Hollin");
  EXPECT_EQ(res::str::donate().format(), "Donate");
  EXPECT_EQ(res::str::news_header().format(), "News");
  EXPECT_EQ(res::str::apps_header().format(), "More Hollin apps");
  EXPECT_EQ(res::str::apps_footer_ios().format(), "Each app opens in the App Store.");
  EXPECT_EQ(res::str::apps_footer_android().format(), "Each app opens in Google Play.");
  EXPECT_EQ(res::str::all_apps().format(), "All Hollin apps");
  // For the longer texts only their presence is checked, which leaves their wording free to
  // change.
  for (auto accessor : {res::str::about_mission, res::str::about_promise, res::str::donate_caption,
                        res::str::support_footer, res::str::apps_footer_other}) {
    EXPECT_FALSE(accessor().format().empty());
  }
  vesk_localization::set_locale("ja");
  EXPECT_EQ(res::str::donate().format(), "寄付する");
  // Tags with a region have to reach their own texts, so one Portuguese and one Chinese message
  // stand for them.
  vesk_localization::set_locale("pt-BR");
  EXPECT_EQ(res::str::donate().format(), "Doar");
  vesk_localization::set_locale("zh-CN");
  EXPECT_EQ(res::str::news_header().format(), "新闻");
  // The locale is shared by the process, so English is put back for the tests that follow.
  vesk_localization::set_locale("en");
}

TEST(HollinResources, TheBuiltInFeedItsIconsAndTheMarkAreBesideThisBinary) {
  const feed::Catalog bundled = feed::Catalog::bundled();
  std::vector<std::string> tokens;
  for (const feed::App& app : bundled.apps) tokens.push_back(app.token);
  // The order is part of the check, because the list of apps keeps the order of the feed, as the
  // last lines of this test show.
  EXPECT_THAT(tokens, ElementsAre("tarnwick", "brackenfold", "saltmere"));
  for (const std::string& token : tokens) {
    const auto icon = bundled.icon(token);
    // Stops at a missing icon before its bytes are read. The format is then judged from the bytes
    // themselves, not from a file name.
    ASSERT_NE(icon, nullptr) << token;
    EXPECT_EQ(vesk_spec::sniff_image_format(*icon), vesk_spec::ImageFormat::Png) << token;
  }
  // The planner finds itself in the built-in feed and is left out.
  const auto listed = bundled.listed(feed::StoreKind::Other, "app.tarnwick.Tarnwick");
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].token, "brackenfold");
  EXPECT_EQ(listed[1].token, "saltmere");
}

}  // namespace
