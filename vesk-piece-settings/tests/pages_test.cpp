// The About page, group pages, the stacked settings, opening the settings, the route controllers,
// the settings window's body and the installation, on the recording back end.
#include "settings_fixture.hpp"
#include "support/linked_provider.hpp"

#include <vesk_piece_settings/about.hpp>
#include <vesk_piece_settings/pages.hpp>
#include <vesk_piece_settings/panel.hpp>
#include <vesk_piece_settings/rows.hpp>

#include <vesk_core/layout.hpp>
#include <vesk_core/nav/nav.hpp>
#include <vesk_core/windows/registry.hpp>
#include <vesk_localization/localization.hpp>
#include <vesk_localization/tags.hpp>
#include <vesk_log/capture.hpp>
#include <vesk_spec/builtin.hpp>
#include <vesk_spec/event.hpp>
#include <vesk_spec/props.hpp>
#include <vesk_spec/renderer.hpp>
#include <vesk_spec/toolbar.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace vesk_piece_settings;
using vesk_core::tree::RNode;
using vesk_process::Support;
using vesk_reactive::Scope;
using vesk_reactive::Signal;
using vesk_spec::Cap;

// The text of the note shows up as a label, which is how the tests recognise whose page was built.
Row pages_note(std::string title) {
  return Row::make(std::move(title), RowKind::Note{});
}

// Order and repeats are kept, so the install tests can check sorting and duplicate handling in one
// comparison.
std::vector<std::string> pages_ids_of(const std::vector<Group>& groups) {
  std::vector<std::string> ids;
  for (const Group& group : groups) ids.push_back(group.id);
  return ids;
}

// Adds lookups over the built tree and the recorded native windows. The locale is fixed to English
// after the base set-up, because the tests compare labels literally.
class SettingsPages : public vesk_piece_settings::testing::SettingsFixture {
 protected:
  void SetUp() override {
    SettingsFixture::SetUp();
    vesk_localization::set_locale("en");
  }

  // The probe is dereferenced unchecked, so the node must still be in the tree.
  std::string text(RNode node) const { return tree_->node_probe(node)->text; }
  // The texts of the labels of the subtree, isolation marks removed.
  std::vector<std::string> texts(RNode node) const {
    std::vector<std::string> found;
    for (RNode label : of_kind(node, vesk_spec::kind::kLabel)) {
      found.push_back(vesk_localization::strip_isolates(text(label)));
    }
    return found;
  }
  // Compares whole labels: "row" is not found in a page that shows "a row".
  bool shows(RNode node, std::string_view wanted) const {
    const std::vector<std::string> all = texts(node);
    return std::find(all.begin(), all.end(), wanted) != all.end();
  }
  // The id includes its suffix, as in "prefs_group:new" or "about_link:0".
  std::size_t count_id(RNode node, std::string_view id) const { return with_id(node, id).size(); }
  // The root of the open window with the key.
  std::optional<RNode> window(std::string_view key) {
    // Window changes may still be queued; flushing first makes the answer reflect the calls made
    // so far.
    flush();
    return vesk_core::windows::window_root_by_key(key);
  }
  const vesk_spec::WindowOptions* native_options(std::string_view key) const {
    // Recorded windows are found by kind, not key: any key but "vesk.about" means Preferences.
    // Subpage windows have that kind too, so the result is clear only while one such window
    // exists.
    const vesk_spec::WindowKind kind = key == "vesk.about" ? vesk_spec::WindowKind::About
                                                           : vesk_spec::WindowKind::Preferences;
    for (const auto& window : toolkit_->windows()) {
      if (window.options.kind == kind) return &window.options;
    }
    return nullptr;
  }
  // Presses the toolbar item with the id in any window.
  bool press_toolbar(std::string_view id) {
    for (const auto& window : toolkit_->windows()) {
      for (const vesk_spec::ToolbarOp& op : window.toolbar_ops) {
        const auto* insert = std::get_if<vesk_spec::ToolbarOp::Insert>(&op);
        // Matches a part of the item's id, so an id with something added around it is still found.
        if (insert == nullptr || insert->item.id.find(id) == std::string::npos) continue;
        // Sends what a press on the native item would send. The action alone identifies the item,
        // so the event carries no valid node.
        toolkit_->emit(vesk_spec::NodeId::invalid(),
                       vesk_spec::Event::MenuAction{insert->item.action});
        flush();
        return true;
      }
    }
    return false;
  }
  // An installed record of plain groups, not stacked.
  InstalledRef record(std::vector<Group> groups, std::optional<About> about = std::nullopt,
                      bool stacked = false) {
    // Goes around Preferences::install(): no providers are asked and no duplicates are removed,
    // and the record holds exactly the given groups.
    InstalledRef made = Installed::create(std::move(groups), std::move(about), std::nullopt, stacked);
    set_installed(made);
    return made;
  }
  // Leaves out the provider linked into this binary and those registered at run time, so the group
  // lists below contain just what each test adds.
  Preferences only_app() { return Preferences().skip_registered_providers(); }
};

// ---- About ----

TEST_F(SettingsPages, AboutFromTheManifestShowsNameAndVersionLineOnly) {
  const InstalledRef installed = record({}, About::from_manifest());
  const RNode page = build(about_page(installed, SettingsRoute::about()));
  // The order counts as well: the ids are compared as a sequence.
  EXPECT_EQ(ids_in(page), (std::vector<std::string>{"about_page", "about_name", "about_version"}));
  EXPECT_EQ(text(with_id(page, "about_name").front()), "Tarnwick");
  EXPECT_EQ(vesk_localization::strip_isolates(text(with_id(page, "about_version").front())),
            "Version 1.0.2 (63)");
  EXPECT_EQ(texts(page).size(), 2u);  // no link, subpage or copyright label
}

TEST_F(SettingsPages, AboutVersionLineVariants) {
  struct Case {
    std::optional<std::string> version;
    std::optional<std::string> build;
    std::optional<std::string> launch_version;
    std::optional<std::string> line;
  };
  // The version comes from the About data first and from the launch options second. A build number
  // never makes a line by itself, as the last case shows.
  const std::vector<Case> cases = {
      {"2.0", "", std::nullopt, "Version 2.0"},             // an empty build: no brackets
      {"2.0", std::nullopt, std::nullopt, "Version 2.0"},   // no build
      {std::nullopt, "7", "3.1", "Version 3.1 (7)"},        // the launch options' version
      {std::nullopt, "7", std::nullopt, std::nullopt},      // no version anywhere: no line
  };
  for (const Case& c : cases) {
    vesk_spec::WindowOptions launch;
    // Set anew for each case, so a launch version from one case does not leak into the next.
    launch.version = c.launch_version;
    vesk_core::windows::set_launch_options(launch);
    About about;
    about.version = c.version;
    about.build = c.build;
    const std::optional<std::string> line = about.version_line();
    EXPECT_EQ(line ? std::optional(vesk_localization::strip_isolates(*line)) : std::nullopt, c.line)
        << c.version.value_or("-") << " " << c.build.value_or("-");
  }
  // Without a version line the page has no version label.
  const RNode page = build(about_page(record({}, About()), SettingsRoute::about()));
  // Relies on the loop's last case, which left the launch options without a version; with "3.1"
  // still set there, the empty About data would get a version line.
  EXPECT_EQ(count_id(page, "about_version"), 0u);
  EXPECT_EQ(count_id(page, "about_name"), 1u);
}

TEST_F(SettingsPages, AboutLinksAndSubpagesAppearOnlyWhenGiven) {
  About privacy_only;
  privacy_only.privacy = "https://example.org/privacy";
  const RNode first = build(about_page(record({}, privacy_only), SettingsRoute::about()));
  EXPECT_EQ(count_id(first, "about_privacy"), 1u);
  EXPECT_EQ(text(with_id(first, "about_privacy").front()), "Privacy Policy");
  // Links are numbered from 0 in the order given, and the privacy link is not one of them.
  EXPECT_EQ(count_id(first, "about_link:0"), 0u);
  EXPECT_FALSE(shows(first, "Licenses"));

  About full;
  full.links.emplace_back(text_of("Website"), "https://example.org");
  full.links.emplace_back(text_of("Source"), "https://example.org/src");
  full.licenses = text_of("MIT");
  full.tagline = text_of("Plans, done.");
  full.copyright = text_of("© 2026");
  const InstalledRef installed = record({}, full);
  const RNode second = build(about_page(installed, SettingsRoute::about()));
  for (const char* id : {"about_link:0", "about_link:1", "about_tagline", "about_copyright"}) {
    EXPECT_EQ(count_id(second, id), 1u) << id;
  }
  EXPECT_TRUE(shows(second, "Licenses"));
  EXPECT_FALSE(shows(second, "Acknowledgements"));  // licences without credits: one row
}

TEST_F(SettingsPages, ACustomAboutPieceReplacesThePageUnlessItYieldsNothing) {
  // record() takes the About data by value, so changing the custom piece further down affects the
  // second record and not the first.
  About about = About::from_manifest();
  about.custom = std::make_shared<const std::function<std::optional<AnyPiece>()>>(
      []() -> std::optional<AnyPiece> { return text_label(text_of("custom about")); });
  const RNode custom = build(about_page(record({}, about), SettingsRoute::about()));
  EXPECT_EQ(texts(custom), (std::vector<std::string>{"custom about"}));
  // The custom piece has no element ids, so an empty list proves that nothing of the standard page
  // was built around it.
  EXPECT_TRUE(ids_in(custom).empty());

  about.custom = std::make_shared<const std::function<std::optional<AnyPiece>()>>(
      []() -> std::optional<AnyPiece> { return std::nullopt; });
  const RNode standard = build(about_page(record({}, about), SettingsRoute::about()));
  EXPECT_EQ(count_id(standard, "about_page"), 1u);
}

TEST_F(SettingsPages, InstallRegistersTheAboutWindowOnlyWithAboutData) {
  // Without About data the install leaves no About window to open, so open_about() reports
  // failure.
  static_cast<void>(only_app().install());
  EXPECT_FALSE(vesk_core::windows::open_about());
  EXPECT_FALSE(window("vesk.about"));

  static_cast<void>(only_app().about(About::from_manifest()).install());
  // The key "about" goes to the About window instead of being looked up as a group.
  EXPECT_TRUE(open_at("about"));
  const std::optional<RNode> root = window("vesk.about");
  ASSERT_TRUE(root);
  EXPECT_EQ(count_id(*root, "about_page"), 1u);
  const vesk_spec::WindowOptions* options = native_options("vesk.about");
  ASSERT_NE(options, nullptr);
  // A window title is plain text, without the isolation marks around the name.
  EXPECT_EQ(options->title, "About Tarnwick");
  EXPECT_EQ(options->width, 320);
  EXPECT_EQ(options->height, 480);
  EXPECT_EQ(options->fit_content, 1);
}

// ---- Installation ----

TEST_F(SettingsPages, AnEmptyInstallHasNoGroupsAndAnEmptyWindowBody) {
  const Prefs prefs = only_app().install();
  // Compares the records themselves: the handle returned by install() refers to the one now
  // installed.
  EXPECT_EQ(installed(), prefs.installed());
  EXPECT_TRUE(prefs.installed()->groups.empty());
  EXPECT_FALSE(prefs.installed()->stacked);
  EXPECT_EQ(prefs.title(), "Settings");
  const RNode body = build(window_shell(prefs.installed()));
  EXPECT_TRUE(ids_in(body).empty());
  EXPECT_TRUE(of_kind(body, vesk_spec::kind::kLabel).empty());
}

TEST_F(SettingsPages, AProviderGivenTwiceIsUsedOnceWithOneStartupPerInstall) {
  const Provider* linked = linked_providers().front();
  // The counter runs for the whole process, so the checks use differences from this value.
  const int before = vesk_piece_settings::testing::linked_startups();
  // Here the linked provider comes in twice, from the link-time list and by hand, and still yields
  // one group and one start-up.
  const Prefs first = Preferences().provider(*linked).install();
  EXPECT_EQ(pages_ids_of(first.installed()->groups), (std::vector<std::string>{"linked"}));
  EXPECT_EQ(vesk_piece_settings::testing::linked_startups(), before + 1);
  static constexpr Provider runtime{.id = "runtime", .group = [] { return Group("r", "R"); }};
  register_provider(runtime);
  // Both providers are now registered and also given by hand. The linked one starts again because
  // start-ups are counted per install, not per process.
  const Prefs second = Preferences().provider(runtime).provider(*linked).install();
  // Sorted by order key: the run-time provider's 0 before the linked provider's 5.
  EXPECT_EQ(pages_ids_of(second.installed()->groups), (std::vector<std::string>{"r", "linked"}));
  EXPECT_EQ(vesk_piece_settings::testing::linked_startups(), before + 2);
  // Skipping the registered lists leaves only the given providers.
  const Prefs third = Preferences().skip_registered_providers().provider(runtime).install();
  EXPECT_EQ(pages_ids_of(third.installed()->groups), (std::vector<std::string>{"r"}));
}

// Kept outside the test because the lambda in the static constexpr provider cannot capture a local
// variable.
int excluded_asked = 0;
TEST_F(SettingsPages, AnExcludedProviderIsNeverAskedWhetherItIsAvailable) {
  // Would answer true if asked, so a wrongly asked provider shows up in the counter and a wrongly
  // kept one in the list of groups.
  static constexpr Provider excluded{.id = "gone",
                                     .available = [] { return ++excluded_asked > 0; },
                                     .group = [] { return Group("gone", "Gone"); }};
  static constexpr Provider unavailable{.id = "off",
                                        .available = [] { return false; },
                                        .group = [] { return Group("off", "Off"); }};
  const Prefs prefs = only_app()
                          .provider(excluded)
                          .provider(unavailable)
                          .without_provider("gone")
                          .group(Group("app", "App"))
                          .install();
  EXPECT_EQ(excluded_asked, 0);
  EXPECT_EQ(pages_ids_of(prefs.installed()->groups), (std::vector<std::string>{"app"}));
}

TEST_F(SettingsPages, DuplicateIdsKeepTheProviderGroupAndTheFirstAppGroup) {
  // The provider's 900 overrides the -50 its group sets, so the group sorts last although its own
  // key would put it first.
  static constexpr Provider one{.id = "one",
                                .group = [] { return Group("shared", "From one").order(-50); },
                                .order = 900};
  // Has the lower order key but comes second in the calls below. It loses, so the first provider
  // given wins, not the first in sorted order.
  static constexpr Provider two{.id = "two",
                                .group = [] { return Group("shared", "From two"); },
                                .order = 1};
  // Has to exist before install(), which logs the dropped groups.
  vesk_log::Capture capture;
  const Prefs prefs = only_app()
                          .provider(one)
                          .provider(two)
                          .group(Group("shared", "From the app"))  // sorts before the provider's
                          .group(Group("mine", "Mine"))
                          .group(Group("mine", "Mine again"))
                          .install();
  // Of five groups two remain: the provider's "shared" with key 900 and the first "mine", which
  // sorts before it.
  EXPECT_EQ(pages_ids_of(prefs.installed()->groups), (std::vector<std::string>{"mine", "shared"}));
  EXPECT_EQ(prefs.installed()->groups[1].title.initial(), "From one");
  EXPECT_EQ(prefs.installed()->groups[1].order_, 900);  // the provider's order, not the group's
  EXPECT_EQ(capture.messages(vesk_log::Level::Error),
            (std::vector<std::string>{
                "vesk-piece-settings: two providers contribute a group with the id \"shared\"; "
                "the second is left out",
                "vesk-piece-settings: the group id \"shared\" belongs to a provider's group; the "
                "app's group under that id is left out, give it another id",
                "vesk-piece-settings: two groups have the id \"mine\"; the second is left out"}));
  for (const auto& record : capture.records()) EXPECT_EQ(record.target, "vesk_piece_settings");
}

// The keys are -1, 10, 10, 10, 10 and 20. The four tens keep a fixed order: the app's "a" and "b"
// as added, then "p2" before "p1" because that is how the providers were given.
TEST_F(SettingsPages, EqualOrderKeysKeepAppGroupsFirstThenProvidersInOrder) {
  static constexpr Provider p1{.id = "p1", .group = [] { return Group("p1", "P1"); }, .order = 10};
  static constexpr Provider p2{.id = "p2", .group = [] { return Group("p2", "P2"); }, .order = 10};
  const Prefs prefs = only_app()
                          .provider(p2)
                          .provider(p1)
                          .group(Group("late", "Late").order(20))
                          .group(Group("a", "A").order(10))
                          .group(Group("b", "B").order(10))
                          .group(Group("early", "Early").order(-1))
                          .install();
  EXPECT_EQ(pages_ids_of(prefs.installed()->groups),
            (std::vector<std::string>{"early", "a", "b", "p2", "p1", "late"}));
}

TEST_F(SettingsPages, ASecondInstallReplacesTheFirstForLookupsAndPages) {
  const Prefs first = only_app().group(Group("old", "Old").row(pages_note("old row"))).install();
  const Prefs second = only_app().group(Group("new", "New").row(pages_note("new row"))).install();
  EXPECT_EQ(installed(), second.installed());
  // Lookups go to the newest record only, so a group of the first install is no longer a route.
  EXPECT_FALSE(open_at("old"));
  EXPECT_TRUE(ids_in(build(group_page_of("old"))).empty());
  EXPECT_EQ(count_id(build(group_page_of("new")), "prefs_group:new"), 1u);
  EXPECT_TRUE(open_at("new"));
  EXPECT_EQ(second.installed()->selected.get_untracked(), "new");
  // Every record has its own selection; opening "new" changed the second record's and left the
  // first one's empty.
  EXPECT_EQ(first.installed()->selected.get_untracked(), "");
}

// ---- The settings window ----

TEST_F(SettingsPages, OneVisibleGroupShowsItsPageAloneAndSeveralAComposedSidebar) {
  // A hidden group does not count towards the choice between a lone page and a sidebar: two groups
  // are installed here, but one is visible.
  const Prefs one = only_app()
                        .group(Group("only", "Only").row(pages_note("row")))
                        .group(Group("hidden", "Hidden").requires_fn([] { return false; }))
                        .install();
  const RNode single = build(window_shell(one.installed()));
  EXPECT_EQ(count_id(single, "prefs_group:only"), 1u);
  EXPECT_EQ(count_id(single, "prefs_nav"), 0u);

  const Prefs several =
      only_app().group(Group("a", "A").row(pages_note("a row"))).group(Group("b", "B")).install();
  const RNode sidebar = build(window_shell(several.installed()));
  EXPECT_EQ(count_id(sidebar, "prefs_nav"), 1u);
  // Building the shell writes the selection when it is empty, so code that reads it afterwards
  // always finds a visible group here.
  EXPECT_EQ(several.installed()->selected.get_untracked(), "a");  // first group when none
  EXPECT_EQ(count_id(sidebar, "prefs_group:a"), 1u);

  const Prefs kept = only_app().group(Group("a", "A")).group(Group("b", "B")).install();
  // Chosen before the shell is built, to show that the build replaces a selection only when it
  // cannot be shown.
  kept.installed()->selected.set("b");
  const RNode again = build(window_shell(kept.installed()));
  EXPECT_EQ(kept.installed()->selected.get_untracked(), "b");  // a visible choice stays
  EXPECT_EQ(count_id(again, "prefs_group:b"), 1u);
}

TEST_F(SettingsPages, OpeningTheSettingsWindow) {
  {
    // The block ends the capture before the real install. Two calls fail inside it, yet a single
    // warning is expected.
    vesk_log::Capture capture;
    EXPECT_FALSE(open());
    EXPECT_FALSE(open_at("general"));
    EXPECT_EQ(capture.messages(vesk_log::Level::Warn),
              (std::vector<std::string>{
                  "vesk-piece-settings: open() before Preferences::install()"}));
  }
  const Prefs prefs = only_app()
                          .group(Group("general", "General").row(pages_note("row")))
                          .group(Group("other", "Other"))
                          .group(Group("hidden", "Hidden").requires_fn([] { return false; }))
                          .install();
  // A hidden group is refused just like an unknown id, and neither call leaves a window behind.
  EXPECT_FALSE(open_at("hidden"));
  EXPECT_FALSE(open_at("nope"));
  EXPECT_FALSE(window("vesk.preferences"));
  // The first segment picks the group; the further segment "appearance" does not stop the route
  // from opening.
  EXPECT_TRUE(open_at("general/appearance"));
  EXPECT_EQ(prefs.installed()->selected.get_untracked(), "general");
  const std::optional<RNode> root = window("vesk.preferences");
  ASSERT_TRUE(root);
  EXPECT_EQ(count_id(*root, "prefs_group:general"), 1u);
  const vesk_spec::WindowOptions* options = native_options("vesk.preferences");
  ASSERT_NE(options, nullptr);
  EXPECT_EQ(options->title, "Settings");
  EXPECT_EQ(options->width, 560);
  EXPECT_EQ(options->height, 640);
  EXPECT_EQ(options->fit_content, 1);
  // The route controllers take the segments.
  EXPECT_TRUE(vesk_core::nav::navigate("other"));
  EXPECT_EQ(prefs.installed()->selected.get_untracked(), "other");
  EXPECT_FALSE(vesk_core::nav::navigate("hidden"));
}

// ---- Pages ----

TEST_F(SettingsPages, RoutePagesAndGroupPages) {
  const InstalledRef installed = record({Group("g", "G").row(pages_note("fixed"))});
  // An unregistered subpage: an empty page titled with its id.
  const SettingsRoute missing = SettingsRoute::from_key("page:nope");
  EXPECT_EQ(missing.title(), "nope");
  const RNode empty = build(destination(installed, missing));
  // No label means that neither a placeholder text nor an error is put on the page.
  EXPECT_TRUE(of_kind(empty, vesk_spec::kind::kLabel).empty());
  EXPECT_TRUE(ids_in(build(destination(installed, SettingsRoute::from_key("")))).empty());
  EXPECT_EQ(count_id(build(destination(installed, SettingsRoute::group("g"))), "prefs_group:g"), 1u);
  // A registered subpage builds its builder's piece.
  push_subpage(*installed, "extra", [] { return text_label(text_of("extra page")); });
  // The push registered the builder even though this record is not stacked, so the "page:" route
  // finds it by the id after the prefix.
  EXPECT_TRUE(shows(build(destination(installed, SettingsRoute::group("page:extra"))), "extra page"));
}

TEST_F(SettingsPages, ALivePageRebuildsWhenWhatItsSectionsReadChanges) {
  const Signal<int> count = Signal<int>::new_in(Scope::root(), 1);
  // The sections read the signal with get(), which tracks it. The loop condition reads it at least
  // once even at 0, so the page would still follow a later increase.
  const Group group = Group("live", "Live").row(pages_note("fixed")).live_sections([count] {
    std::vector<Section> made;
    for (int i = 0; i < count.get(); ++i) made.push_back(Section().row(pages_note("live")));
    return made;
  });
  const InstalledRef installed = record({group});
  const RNode page = build(group_page(installed, group, true));
  // Reads the labels again on each call, from the same page node, so a changed count proves that
  // the page updated in place.
  const auto lives = [&] {
    const std::vector<std::string> all = texts(page);
    return std::count(all.begin(), all.end(), "live");
  };
  EXPECT_EQ(lives(), 1);
  count.set(3);
  // The rebuild is run by the flush; counting before it could still see the old sections.
  flush();
  EXPECT_EQ(lives(), 3);
  EXPECT_TRUE(shows(page, "fixed"));
  // The body follows too.
  const RNode body = build(Prefs(installed).group_body("live"));
  const std::vector<std::string> body_texts = texts(body);
  EXPECT_EQ(std::count(body_texts.begin(), body_texts.end(), "live"), 3);
}

// ---- The stacked settings ----

class StackedSettings : public SettingsPages {
 protected:
  void SetUp() override {
    SettingsPages::SetUp();
    // Must come before install(), which decides from the capabilities whether the settings are
    // stacked. The plain suite leaves both alone and gets a settings window.
    toolkit_->set_capability(Cap::AppMenu, Support::Unsupported);
    toolkit_->set_capability(Cap::MultiWindow, Support::Unsupported);
  }
};

TEST_F(StackedSettings, TheRootListsAboutFeaturedAndListedGroups) {
  const Prefs prefs = only_app()
                          .about(About::from_manifest())
                          .group(Group("one", "One").row(pages_note("inline row")))
                          .group(Group("news", "News").featured())
                          .install();
  // Stops here otherwise, as the page built below is the stack itself.
  ASSERT_TRUE(prefs.installed()->stacked);
  EXPECT_TRUE(prefs.in_nav());
  const RNode stack = build(prefs.page());
  EXPECT_EQ(count_id(stack, "settings_stack"), 1u);
  EXPECT_EQ(count_id(stack, "settings_root"), 1u);
  EXPECT_EQ(count_id(stack, "settings_about"), 1u);
  EXPECT_EQ(count_id(stack, "prefs_group:news"), 1u);  // the featured entry, once
  // One listed group without live sections: its rows inline, no entry.
  EXPECT_EQ(count_id(stack, "prefs_group:one"), 0u);
  EXPECT_TRUE(shows(stack, "inline row"));
  EXPECT_TRUE(shows(stack, "Tarnwick"));

  // Two listed groups: entries instead.
  const Prefs two = only_app().group(Group("one", "One").row(pages_note("inline row")))
                        .group(Group("two", "Two"))
                        .install();
  // A second listed group alone changes the form: both become entries, and the first one's rows
  // leave the root.
  const RNode entries = build(two.page());
  EXPECT_EQ(count_id(entries, "prefs_group:one"), 1u);
  EXPECT_EQ(count_id(entries, "prefs_group:two"), 1u);
  EXPECT_FALSE(shows(entries, "inline row"));
}

TEST_F(StackedSettings, OpenAtReplacesTheStackAndOpensOnlyOutsideTheSettingsRoute) {
  const Prefs prefs =
      only_app().group(Group("general", "General")).group(Group("other", "Other")).install();
  // A controller standing for the application's navigation at "settings/general".
  auto at = std::make_shared<std::vector<std::string>>(std::vector<std::string>{"settings", "general"});
  // Refuses every navigation and merely reports a position, so what happens next is the work of
  // the settings' own code.
  vesk_core::nav::NavController app;
  app.navigate_to = [](std::string_view) { return false; };
  app.back = [] { return false; };
  // The position is shared through a pointer, because the controller is moved into the registry
  // and the test changes the route afterwards.
  app.key = [at] { return at->empty() ? std::string() : at->front(); };
  app.push = [](std::string_view) { return false; };
  app.segments = [at] { return *at; };
  app.layer = [] { return std::uint64_t{0}; };
  app.is_active = [] { return true; };
  static_cast<void>(vesk_core::nav::register_nav(std::move(app)));
  // Confirms that the segments are joined with a slash and that this controller is the one being
  // asked.
  ASSERT_EQ(vesk_core::nav::current_route(), std::optional<std::string>("settings/general"));

  EXPECT_TRUE(open_at("other"));
  // The stack is replaced, not extended: it holds "other" alone, without a trace of the route
  // shown before.
  EXPECT_EQ(prefs.installed()->stack.get_untracked(),
            (std::vector<SettingsRoute>{SettingsRoute::group("other")}));
  EXPECT_FALSE(window("vesk.preferences"));  // open() was not called

  *at = {"inbox"};
  // Now the app is outside "settings", so besides setting the stack the call also has to bring the
  // settings up.
  EXPECT_TRUE(open_at("general"));
  // open() navigated to "settings": the fallback controller opened the stacked settings.
  EXPECT_TRUE(window("vesk.preferences"));
  EXPECT_EQ(prefs.installed()->stack.get_untracked(),
            (std::vector<SettingsRoute>{SettingsRoute::group("general")}));
}

TEST_F(StackedSettings, DoneClosesTheSettingsAndTheFallbackRetiresOnceInTheAppsNavigation) {
  const Prefs prefs = only_app().group(Group("general", "General")).install();
  EXPECT_TRUE(open());
  ASSERT_TRUE(window("vesk.preferences"));
  EXPECT_TRUE(vesk_core::windows::window_by_key("vesk.preferences"));
  // Presses the button through its recorded toolbar item, so this also checks that the item was
  // put into the window.
  ASSERT_TRUE(press_toolbar("settings_done"));
  EXPECT_FALSE(vesk_core::windows::window_by_key("vesk.preferences"));

  // Routes reach the fallback controller until the settings join the app's navigation.
  EXPECT_TRUE(vesk_core::nav::navigate("general"));
  EXPECT_EQ(prefs.installed()->stack.get_untracked(),
            (std::vector<SettingsRoute>{SettingsRoute::group("general")}));
  // Closed again so that the last check cannot be misled by a window left over from the route
  // above.
  if (auto window = vesk_core::windows::window_by_key("vesk.preferences")) window->close();
  flush();
  // Making the item is what takes the fallback out of service: the same navigate() call that
  // worked above is refused below.
  const auto item = prefs.nav_item("settings");
  ASSERT_TRUE(item);
  EXPECT_EQ(item->fields.key, "settings");
  EXPECT_EQ(item->fields.title.initial(), "Settings");
  EXPECT_FALSE(vesk_core::nav::navigate("general"));
  EXPECT_FALSE(vesk_core::windows::window_by_key("vesk.preferences"));
}

TEST_F(SettingsPages, NavItemNeedsTheStackedSettingsWithoutAnAppMenu) {
  const Prefs prefs = only_app().group(Group("general", "General")).install();
  EXPECT_FALSE(prefs.in_nav());
  EXPECT_FALSE(prefs.nav_item("settings"));
  // A refused nav_item() must not mark the record as part of the app's navigation.
  EXPECT_FALSE(prefs.installed()->in_app);
}

// ---- The panel (toolkit key "gtk") ----

class PanelSettings : public SettingsPages {
 protected:
  // Selects the behaviour tied to this toolkit, including the default title "Preferences" in place
  // of "Settings".
  std::string toolkit_key() const override { return "gtk"; }
  void SetUp() override {
    SettingsPages::SetUp();
    // Replaces the native panel with a recording one: realize stores the properties in the view
    // and update appends every patch, so the tests can read back what the library sent.
    vesk_spec::Renderer<vesk_testing::RecordingToolkit> renderer;
    renderer.kind = kPanelKind;
    renderer.realize = [](vesk_testing::RecordingToolkit&, const vesk_spec::AnyRecord& props,
                          vesk_spec::NodeId) {
      vesk_spec::View view = vesk_spec::View::make<vesk_testing::RecordedView>();
      vesk_testing::RecordingToolkit::recorded(view).edit_props() = props;
      return view;
    };
    renderer.update = [](vesk_testing::RecordingToolkit&, const vesk_spec::View& view,
                         const vesk_spec::AnyRecord& patch) {
      vesk_testing::RecordingToolkit::recorded(view).edit_patches().push_back(patch);
    };
    toolkit_->registry().register_renderer(renderer);
    // Registering the renderer is not enough; without this flag panel_shell() yields nothing and
    // the composed sidebar is used.
    set_panel_rendered(true);
  }
  // Returns the root after a failed count of zero, so the test reports the failure instead of
  // reading the front of an empty list.
  RNode panel_in(RNode root) {
    const std::vector<RNode> found = of_kind(root, kPanelKind);
    EXPECT_EQ(found.size(), 1u);
    return found.empty() ? root : found.front();
  }
  vesk_testing::RecordedView& view(RNode node) {
    return *toolkit_->view_of(vesk_core::tree::to_node_id(node));
  }
  std::vector<PanelPatch> patches(RNode node) {
    std::vector<PanelPatch> found;
    for (const vesk_spec::AnyRecord& patch : view(node).patches()) {
      // Patches are type-erased, and those of another type are skipped rather than treated as an
      // error.
      if (const auto* typed = std::any_cast<PanelPatch>(&patch)) found.push_back(*typed);
    }
    return found;
  }
  // Plays the part of a click in the native panel, which reports the picked id as a custom event.
  // The flush lets the selection and the page settle.
  void select(RNode node, std::string id) {
    toolkit_->emit(vesk_core::tree::to_node_id(node),
                   vesk_spec::Event(vesk_spec::event::Custom{std::move(id), kPanelSelect, 0}));
    flush();
  }
  // Counts entries in the realize log, which keeps growing, so a panel that was built again would
  // raise the number.
  std::size_t realized_panels() const {
    std::size_t count = 0;
    for (const std::string& line : toolkit_->log_of("realize")) {
      if (line.find(kPanelKind) != std::string::npos) ++count;
    }
    return count;
  }
};

TEST_F(PanelSettings, OneVisibleGroupGetsNoPanelAndAStaleSelectionBecomesTheFirstGroup) {
  // Without a renderer of the panel the composed sidebar stays.
  set_panel_rendered(false);
  const Prefs without = only_app().group(Group("a", "A")).group(Group("b", "B")).install();
  // Two visible groups would be enough for a panel, so the empty result comes from the flag alone.
  EXPECT_FALSE(panel_shell(without.installed()));
  set_panel_rendered(true);

  const Prefs one = only_app().group(Group("a", "A")).install();
  EXPECT_FALSE(panel_shell(one.installed()));
  EXPECT_EQ(one.title(), "Preferences");

  const Prefs two = only_app()
                        .group(Group("a", "A").icon(vesk_spec::Symbol::Settings))
                        .group(Group("b", "B"))
                        .install();
  // No group has this id, so building the shell has to replace it before the panel's properties
  // are made.
  two.installed()->selected.set("stale");
  const RNode root = build(window_shell(two.installed()));
  EXPECT_EQ(two.installed()->selected.get_untracked(), "a");
  const RNode panel = panel_in(root);
  const auto* props = std::any_cast<PanelProps>(&view(panel).props());
  ASSERT_NE(props, nullptr);
  ASSERT_EQ(props->items.size(), 2u);
  EXPECT_EQ(props->items[0].id, "a");
  EXPECT_TRUE(props->items[0].icon && props->items[0].icon->symbol());
  EXPECT_EQ(props->items[1].title, "B");
  EXPECT_FALSE(props->items[1].icon);
  EXPECT_EQ(props->selected, "a");
  EXPECT_EQ(count_id(root, "prefs_group:a"), 1u);
  EXPECT_EQ(count_id(root, "prefs_group:b"), 0u);
  // The panel takes over the navigation, so the composed list must not appear beside it.
  EXPECT_EQ(count_id(root, "prefs_nav"), 0u);
}

TEST_F(PanelSettings, PickingSwitchesThePageAndRoutesMoveTheSelection) {
  const Prefs prefs = only_app().group(Group("a", "A")).group(Group("b", "B")).install();
  const RNode root = build(window_shell(prefs.installed()));
  const RNode panel = panel_in(root);
  select(panel, "b");
  EXPECT_EQ(prefs.installed()->selected.get_untracked(), "b");
  EXPECT_EQ(count_id(root, "prefs_group:a"), 0u);
  EXPECT_EQ(count_id(root, "prefs_group:b"), 1u);
  const std::vector<PanelPatch> picked = patches(panel);
  ASSERT_FALSE(picked.empty());
  // The last patch is the one that counts: it tells the panel which item to mark after the pick.
  const auto* selected = std::get_if<PanelPatch::Selected>(&picked.back().value);
  ASSERT_NE(selected, nullptr);
  EXPECT_EQ(selected->id, "b");
  // Picking the selected group again changes nothing.
  const std::size_t before = patches(panel).size();
  select(panel, "b");
  EXPECT_EQ(patches(panel).size(), before);
  // A route opening a group switches the page and the chrome's selected item.
  EXPECT_TRUE(open_at("a"));
  flush();
  EXPECT_EQ(count_id(root, "prefs_group:a"), 1u);
  EXPECT_EQ(count_id(root, "prefs_group:b"), 0u);
  // Makes sure a new patch arrived, as the last one would otherwise still be that of the earlier
  // pick.
  ASSERT_GT(patches(panel).size(), before);
  EXPECT_EQ(std::get<PanelPatch::Selected>(patches(panel).back().value).id, "a");
}

TEST_F(PanelSettings, TitleChangesRelabelTheItemsAndTheWindowWithoutRebuilding) {
  const Signal<std::string> title = Signal<std::string>::new_in(Scope::root(), "Alpha");
  const Prefs prefs = only_app().group(Group("a", title)).group(Group("b", "B")).install();
  EXPECT_TRUE(open());
  const std::optional<RNode> root = window("vesk.preferences");
  ASSERT_TRUE(root);
  const RNode panel = panel_in(*root);
  const auto native_title = [&]() -> std::string {
    for (const auto& window : toolkit_->windows()) {
      // Reads the window's current title, not the one in its options, since the test follows a
      // change made after opening.
      if (window.options.kind == vesk_spec::WindowKind::Preferences) return window.title;
    }
    return "";
  };
  // On this toolkit the window carries the selected group's title, and "a" is selected as the
  // first group.
  EXPECT_EQ(native_title(), "Alpha");
  title.set("Beta");
  flush();
  const std::vector<PanelPatch> retitled = patches(panel);
  ASSERT_FALSE(retitled.empty());
  const auto* titles = std::get_if<PanelPatch::Titles>(&retitled.back().value);
  ASSERT_NE(titles, nullptr);
  // The patch lists the title of every item, including "B", which did not change.
  EXPECT_EQ(titles->titles, (std::vector<std::pair<std::string, std::string>>{{"a", "Beta"},
                                                                               {"b", "B"}}));
  EXPECT_EQ(native_title(), "Beta");
  // One realized panel before and after means that the new title arrived by patches alone.
  EXPECT_EQ(realized_panels(), 1u);
  EXPECT_EQ(count_id(*root, "prefs_group:a"), 1u);
}

TEST_F(PanelSettings, TheLayoutKeepsThePageBetweenItsFloorAndTheScreensLimit) {
  // One state serves all the cases, so the height wanted by one case is what the next is compared
  // with, and the order of the cases matters.
  auto shared = std::make_shared<PanelShared>();
  int fits = 0;
  shared->on_fit = [&] { ++fits; };
  struct Case {
    double child;
    double max;
    double height;
    int fits;
  };
  // The number of fits is a running total. 50 gives 120 and the first fit; 300.2 gives 301 and the
  // second; 300.6 also gives 301, so the total stays 2; 900 is cut to 400 and makes it 3. A limit
  // of 0 means none.
  const std::vector<Case> cases = {
      {50.0, 0, 120.0, 1},     // short pages stand 120 points tall
      {300.2, 0, 301.0, 2},    // rounded up to a whole point
      {300.6, 0, 301.0, 2},    // moved less than half a point: no new fit
      {900.0, 400, 400.0, 3},  // capped at the screen's limit
  };
  for (const Case& c : cases) {
    shared->max_height = c.max;
    // Builds the panel node by hand with the real layout, so that the child's height is the one
    // input that varies.
    const RNode node = build(vesk_core::build::PieceFn{[&](vesk_core::build::BuildCx& cx) {
      const RNode made = cx.native(kPanelKind, vesk_spec::AnyRecord(PanelProps{{}, "", shared}),
                                   std::make_shared<PanelLayout>(shared), {}, true);
      // A context rooted at the panel node makes the label its child, which is what the layout
      // measures.
      vesk_core::build::BuildCx inner{made};
      const RNode child = inner.leaf(vesk_spec::kind::kLabel, vesk_spec::props::LabelProps{}, {});
      // Has to be set before the measurement, as this answer is the label's size: always 200 wide,
      // with the height of the case.
      toolkit_->answers().node_sizes[vesk_core::tree::to_node_id(child).value] = {200, c.child};
      return made;
    }});
    const vesk_geometry::Size size = vesk_core::tree::with_tree([&](vesk_core::tree::TreeOps&) {
      return vesk_core::layout::measure_node(*tree_, node, {320.0, std::nullopt});
    });
    // The offered width is taken in full although the child is only 200 wide; the open height is
    // left to the layout.
    EXPECT_EQ(size.width, 320.0) << c.child;
    EXPECT_EQ(size.height, c.height) << c.child;
    EXPECT_EQ(shared->wanted_height, c.height) << c.child;
    EXPECT_EQ(fits, c.fits) << c.child;
  }
}

}  // namespace
