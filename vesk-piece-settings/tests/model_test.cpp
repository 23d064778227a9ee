// The settings model: how groups collect rows into sections, what the installed record shows
// under capability predicates, settings routes, providers (link-time and run-time) and subpages.
#include "settings_fixture.hpp"

#include <vesk_piece_settings/model.hpp>

#include <vesk_core/element_id.hpp>
#include <vesk_core/windows/registry.hpp>
#include <vesk_reactive/signal.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace vesk_piece_settings;
using vesk_process::Support;
using vesk_spec::Cap;

// A note carries no signal or callback, so the grouping tests can tell rows apart by title alone.
Row note(std::string title) {
  return Row::make(std::move(title), RowKind::Note{});
}

// Keeps order and repeated ids, so comparing the result checks both.
std::vector<std::string> ids_of(const std::vector<Group>& groups) {
  std::vector<std::string> ids;
  for (const Group& group : groups) ids.push_back(group.id);
  return ids;
}

TEST(SettingsGroups, RowsShareAnUntitledSectionUntilATitledOneIsAdded) {
  Group group = Group("g", "G").row(note("a")).row(note("b"));
  ASSERT_EQ(group.sections.size(), 1u);
  EXPECT_EQ(group.sections[0].rows.size(), 2u);

  // The builder call consumes the group and hands it back, hence the assignment. "c" arrives in a
  // section of its own and "d" opens another: 1 + 1 + 1 = 3.
  group = std::move(group).section(Section().title("Titled").row(note("c"))).row(note("d"));
  ASSERT_EQ(group.sections.size(), 3u);
  EXPECT_EQ(group.sections[1].rows.size(), 1u);  // the titled section is never extended
  EXPECT_EQ(group.sections[2].rows[0].title.initial(), "d");

  // A footer alone also closes a section.
  group = std::move(group).section(Section().footer("Only a footer")).row(note("e"));
  // Three sections before, one with just the footer, and a new one for "e". Index 3 is the
  // footer's, still without rows.
  EXPECT_EQ(group.sections.size(), 5u);
  EXPECT_TRUE(group.sections[3].rows.empty());
}

TEST(SettingsGroups, ResolvedAppendsTheLiveSectionsOfNow) {
  auto count = std::make_shared<int>(1);
  // The callback runs when resolved() is called, not here. It reads the counter through the
  // pointer, so raising it to 2 afterwards gives 1 fixed + 2 live = 3 sections.
  const Group group = Group("live", "Live").row(note("fixed")).live_sections([count] {
    std::vector<Section> made;
    for (int i = 0; i < *count; ++i) made.push_back(Section().row(note("live")));
    return made;
  });
  *count = 2;
  const Group resolved = group.resolved();
  EXPECT_EQ(resolved.sections.size(), 3u);
  // The resolved copy drops the callback, so its live sections are not added a second time by
  // whoever reads it.
  EXPECT_FALSE(resolved.live_sections_);
  EXPECT_EQ(group.sections.size(), 1u);  // the original keeps its fixed sections only
  EXPECT_TRUE(group.live_sections_);
}

TEST(SettingsRoutes, KeysParseAndTitleAsTheirTarget) {
  struct Case {
    std::string key;
    bool about;
  };
  // The match is exact and minds the case: "About" is an ordinary group key, and "page:x" is kept
  // whole as a group route's key.
  for (const Case& c : {Case{"", false}, Case{"about", true}, Case{"general", false},
                        Case{"page:x", false}, Case{"About", false}}) {
    const SettingsRoute route = SettingsRoute::from_key(c.key);
    EXPECT_EQ(route.is_about(), c.about) << c.key;
    EXPECT_EQ(route.key(), c.key);
  }
  EXPECT_EQ(SettingsRoute::from_key(""), SettingsRoute::group(""));
  EXPECT_EQ(SettingsRoute::from_key("about"), SettingsRoute::about());
  EXPECT_NE(SettingsRoute::group("a"), SettingsRoute::group("b"));
  EXPECT_EQ(SettingsRoute::about().title(), "About");
  // For the title the "page:" prefix is cut off, which leaves an empty title when nothing follows
  // it.
  EXPECT_EQ(SettingsRoute::from_key("page:x").title(), "x");
  EXPECT_EQ(SettingsRoute::from_key("page:").title(), "");
  // Nothing installed: a group route is titled with its key.
  EXPECT_EQ(SettingsRoute::group("general").title(), "general");
}

TEST(SettingsProviders, RegisteringTwiceKeepsOneAndLinkedProvidersComeFirst) {
  const std::vector<const Provider*> linked = linked_providers();
  ASSERT_FALSE(linked.empty()) << "the link-time provider list lost the test provider";
  EXPECT_EQ(linked.front()->id, "linked");
  EXPECT_EQ(linked.front()->group().id, "linked");

  // The list holds the provider's address, as the comparison with &runtime below shows, so the
  // provider needs static storage.
  static constexpr Provider runtime{.id = "runtime", .group = [] { return Group("r", "R"); }};
  register_provider(runtime);
  register_provider(runtime);
  register_provider(*linked.front());  // already in the link-time list
  const std::vector<const Provider*> all = all_providers();
  // Three registrations add one entry: the repeated one and the one already linked in are dropped.
  ASSERT_EQ(all.size(), linked.size() + 1);
  EXPECT_EQ(all.back(), &runtime);
}

TEST(SettingsElementIds, AreDeclaredUnderTheLibrarysPackage) {
  const auto registry = vesk_core::element_id::registry();
  ASSERT_TRUE(registry) << registry.error();
  // Compared as an ordered list below, so a new id family of the library has to be added there in
  // its alphabetical place.
  std::vector<std::string> families;
  for (const auto& entry : *registry) {
    if (entry.package != "vesk-piece-settings") continue;
    // Tied to the library's version and to be changed along with it.
    EXPECT_EQ(entry.version, "0.7.15");
    families.push_back(entry.family);
  }
  // The group form's and the group entry's declarations of "prefs_group" merge into one.
  EXPECT_EQ(families,
            (std::vector<std::string>{"about_copyright", "about_link", "about_name", "about_page",
                                      "about_privacy", "about_tagline", "about_version",
                                      "language_picker", "pref", "pref_decrement", "pref_increment",
                                      "pref_value", "prefs_group", "prefs_nav", "settings_about",
                                      "settings_root", "settings_stack", "theme_picker"}));
}

// Gives the suite its own name and the fixture's recording toolkit, whose capabilities the tests
// switch.
class InstalledSettings : public vesk_piece_settings::testing::SettingsFixture {};

TEST_F(InstalledSettings, AGroupRequiringAnUnsupportedCapabilityIsNowhere) {
  toolkit_->set_capability(Cap::Appearance, Support::Unsupported);
  // create() keeps both groups with the id "looks"; leaving out duplicates is not its job. Which
  // one a lookup finds depends on what is visible.
  const auto record = Installed::create(
      {Group("looks", "Looks").requires_capability(Cap::Appearance), Group("plain", "Plain"),
       Group("news", "News").featured(), Group("looks", "Second looks")},
      std::nullopt, std::nullopt, false);
  EXPECT_EQ(ids_of(record->visible_groups()), (std::vector<std::string>{"plain", "news", "looks"}));
  // A featured group is visible but not listed, so "news" drops out here.
  EXPECT_EQ(ids_of(record->listed_groups()), (std::vector<std::string>{"plain", "looks"}));
  // The lookup skips the invisible first group and finds the later one with the id.
  ASSERT_TRUE(record->group("looks"));
  EXPECT_EQ(record->group("looks")->title.initial(), "Second looks");
  EXPECT_FALSE(record->group("missing"));

  // The record is not created again: visibility is worked out on each query, so the first "looks"
  // appears and takes over the lookup.
  toolkit_->set_capability(Cap::Appearance, Support::Native);
  EXPECT_EQ(ids_of(record->visible_groups()),
            (std::vector<std::string>{"looks", "plain", "news", "looks"}));
  EXPECT_EQ(record->group("looks")->title.initial(), "Looks");
}

TEST_F(InstalledSettings, RouteTitlesFollowTheInstalledGroups) {
  auto title = vesk_reactive::Signal<std::string>::new_in(vesk_reactive::Scope::root(), "Alpha");
  // The group holds the signal rather than a copy of its text, so the route's title follows the
  // later set().
  set_installed(Installed::create({Group("a", title)}, std::nullopt, std::nullopt, false));
  EXPECT_EQ(SettingsRoute::group("a").title(), "Alpha");
  title.set("Beta");
  EXPECT_EQ(SettingsRoute::group("a").title(), "Beta");
  EXPECT_EQ(SettingsRoute::group("b").title(), "b");
  // The default title on a toolkit that is neither "gtk" nor "qt".
  EXPECT_EQ(installed()->title.initial(), "Settings");
}

TEST_F(InstalledSettings, SubpagesOpenOneWindowPerIdWithTheLastBuilder) {
  const auto record = Installed::create({}, std::nullopt, std::nullopt, false);
  int first = 0;
  int second = 0;
  // Makes a page builder that counts its calls, which shows which of two builders registered under
  // one id was run.
  const auto builder = [](int& count) {
    return [&count]() -> AnyPiece {
      ++count;
      return vesk_core::build::PieceFn{[](vesk_core::build::BuildCx& cx) {
        return cx.layout_only(std::make_shared<vesk_core::layout::PassThrough>(), {}, false);
      }};
    };
  };
  // Compared as a difference, so windows that are already open do not matter.
  const std::size_t before = vesk_core::windows::open_window_count();
  push_subpage(*record, "x", builder(first));
  // The second push replaces the registered builder but opens no second window, so the new builder
  // has not run yet. Calling subpage("x") by hand below is what raises its count to 1.
  push_subpage(*record, "x", builder(second));
  flush();
  EXPECT_EQ(vesk_core::windows::open_window_count(), before + 1);
  ASSERT_TRUE(vesk_core::windows::window_by_key("vesk.settings.x"));
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 0);  // the open window was brought to the front
  ASSERT_TRUE(subpage("x"));
  (void)(*subpage("x"))();
  EXPECT_EQ(second, 1);
  EXPECT_FALSE(subpage("y"));
  // A record that is not stacked shows subpages in windows and leaves its stack alone.
  EXPECT_TRUE(record->stack.get_untracked().empty());

  ASSERT_FALSE(toolkit_->windows().empty());
  const vesk_spec::WindowOptions& options = toolkit_->windows().back().options;
  EXPECT_EQ(options.title, "x");
  EXPECT_EQ(options.width, 480);
  EXPECT_EQ(options.height, 560);
  EXPECT_EQ(options.fit_content, 1);
  EXPECT_EQ(options.kind, vesk_spec::WindowKind::Preferences);
}

TEST_F(InstalledSettings, StackedSubpagesArePushedAsPageRoutes) {
  // The last argument makes the record stacked. The same push then adds the route "page:" plus the
  // id to the stack and opens no window.
  const auto record = Installed::create({}, std::nullopt, std::nullopt, true);
  push_subpage(*record, "licenses", [] {
    return AnyPiece(vesk_core::build::PieceFn{
        [](vesk_core::build::BuildCx& cx) { return cx.layout_only(nullptr, {}, false); }});
  });
  EXPECT_EQ(record->stack.get_untracked(),
            (std::vector<SettingsRoute>{SettingsRoute::group("page:licenses")}));
  EXPECT_FALSE(vesk_core::windows::window_by_key("vesk.settings.licenses"));
}

}  // namespace
