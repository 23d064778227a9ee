// The planner's message catalog: every message in order with its English text in any locale,
// the plural of "item_count", and the accessors with their arguments.
#include <veskapp/res/catalog.hpp>
#include <veskapp/res/str.hpp>

#include <vesk_localization/localization.hpp>
#include <vesk_localization/tags.hpp>
#include <vesk_localization_ui/install.hpp>
#include <vesk_reactive/testing/fresh_thread.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <regex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace veskapp::res {
namespace {

using vesk_localization::strip_isolates;
using vesk_localization_ui::tr;
using vesk_reactive::testing::on_fresh_thread;

// Pairs a message key with its English text. Both fields view string literals in the table below,
// so nothing is allocated and the table can be constexpr. The order test reads only the keys, the
// locale test reads both fields.
struct Message {
  std::string_view key;
  // The text as the catalog writes it, so a message with arguments keeps its placeholder, as in
  // "Due { $date }". Formatted output equals this field only for messages that take no argument.
  std::string_view text;
};

// Every message but "item_count" (the last one, a plural selector), in catalog order.
constexpr Message kMessages[] = {
    {"app_title", "Tarnwick"},
    {"workspace", "Workspace"},
    {"inbox", "Inbox"},
    {"today", "My Day"},
    {"planned", "Scheduled"},
    {"starred", "Important"},
    {"all", "All open items"},
    {"notes", "Notes"},
    {"completed", "Completed"},
    {"trash", "Trash"},
    {"lists", "Lists"},
    {"groups", "Groups"},
    {"tags", "Tags"},
    {"organize", "Manage lists and groups"},
    {"servers", "Sync servers"},
    {"tools", "Tools"},
    {"untitled_note", "Untitled note"},
    {"untitled_task", "Untitled task"},
    {"untitled_group", "Untitled group"},
    {"untitled_list", "Untitled list"},
    {"untitled_step", "Untitled step"},
    {"new_task", "New task"},
    {"new_note", "New note"},
    {"new_list", "New list"},
    {"new_group", "New group"},
    {"add", "Add"},
    {"quick_capture", "Add a task…"},
    {"search", "Search this view"},
    {"choose_item", "Select a task or note"},
    {"details", "Details"},
    {"empty_inbox", "Your inbox is clear"},
    {"empty_today", "Nothing planned for today"},
    {"empty_list", "No items in this view"},
    {"empty_search", "No matching items"},
    {"empty_detail", "Choose an item to see its notes, dates, and steps."},
    {"empty_capture", "Capture a task above or start a note."},
    {"empty_day_hint", "Add a task here, or add an existing item to My Day."},
    {"task", "Task"},
    {"note", "Note"},
    {"title", "Title"},
    {"body", "Notes"},
    {"body_hint", "Write a note…"},
    {"done", "Complete"},
    {"reopen", "Reopen"},
    {"star", "Mark as important"},
    {"my_day", "Include in My Day"},
    {"schedule", "Set a due date"},
    {"due", "Due date"},
    {"due_on", "Due { $date }"},
    {"overdue", "Overdue · { $date }"},
    {"list", "List"},
    {"group", "Group"},
    {"no_group", "Ungrouped"},
    {"color", "Color"},
    {"iris", "Iris"},
    {"mint", "Mint"},
    {"rose", "Rose"},
    {"amber", "Amber"},
    {"blue", "Blue"},
    {"slate", "Slate"},
    {"move_trash", "Move to Trash"},
    {"restore", "Restore"},
    {"add_tag", "Add tag"},
    {"tag_hint", "Tag name"},
    {"remove_tag", "Remove #{ $tag }"},
    {"steps", "Steps"},
    {"add_step", "Add step"},
    {"step_hint", "Next step…"},
    {"remove_step", "Remove step"},
    {"edit_failed", "Couldn’t save this edit. Check its length and the storage available on this device."},
    {"storage_failed", "Couldn’t open or update the planner database."},
    {"browser_storage_unavailable", "Couldn’t access browser storage. Close other Tarnwick tabs and allow this site to use storage and service workers, then retry."},
    {"sort", "Sort by"},
    {"sort_focus", "Importance"},
    {"sort_title", "Title"},
    {"sort_due", "Due date"},
    {"organize_intro", "Group related lists together. Items from a removed list are available in Inbox."},
    {"list_name", "List name"},
    {"group_name", "Group name"},
    {"connect_server", "Connect a WebDAV server"},
    {"server_intro", "Enter the HTTPS address of a writable WebDAV collection. Each connected server receives your planner, including notes and items in Trash."},
    {"server_url", "Collection URL"},
    {"username", "Username"},
    {"password", "App password"},
    {"connect", "Connect and sync"},
    {"disconnect", "Disconnect"},
    {"disconnected", "Disconnected. Your planner is still on this device."},
    {"checking", "Checking server permissions…"},
    {"syncing", "Syncing…"},
    {"synced", "Up to date"},
    {"sync_now", "Sync now"},
    {"server_problem", "{ $server } — { $reason }"},
    {"sync_invalid", "A document could not be verified. Your local copy is safe."},
    {"sync_access", "The server refused access. Check the username, app password, and collection permissions."},
    {"sync_sign_in", "The server asks for a kind of sign-in the planner does not use. Let the collection accept Basic or Digest sign-in over HTTPS."},
    {"sync_network", "The server is unavailable. Local changes are saved and sync will retry."},
    {"sync_quota", "The server has run out of storage."},
    {"sync_server", "The server must support WebDAV, strong ETags, and conditional writes."},
    {"sync_credentials", "Enter a username and app password to connect this server."},
    {"url_hint", "Enter a valid HTTPS WebDAV collection URL."},
    {"credential_reason", "Read the app password for your planner server."},
    {"alternate_versions", "Versions from other devices"},
    {"use_version", "Keep this version"},
    {"menu_file", "File"},
    {"menu_edit", "Edit"},
    {"find", "Find"},
    {"retry", "Retry"},
    {"permission_biometrics", "Unlock protected WebDAV credentials on this device."},
};

// Hands the planner's catalogs to the localization layer. The tests that format a message call
// this first, inside the same callback that then sets the locale and reads the texts.
void install_planner_catalog() {
  std::vector<std::pair<std::string, std::string>> pairs;
  // Copies each tag and text into owned strings, because the install call below is given pairs of
  // std::string while the expected values here are views.
  for (const auto& [tag, text] : catalogs()) pairs.emplace_back(tag, text);
  vesk_localization_ui::install(kCatalogLocale, pairs);
}

// Shared start for the catalog tests. It holds no state of its own; each test that needs the
// catalog installs it itself.
class PlannerCatalog : public ::testing::Test {
 protected:
  // A VESK_LOCALE set in the shell that runs the tests would otherwise still be in the environment
  // while they run. The variable is not put back afterwards.
  void SetUp() override { ::unsetenv("VESK_LOCALE"); }
};

// Reads the keys back out of the catalog's source text and compares them with the table, so a
// message that is added, removed, renamed or moved on one side only fails here.
TEST_F(PlannerCatalog, HoldsTheMessagesInOrderAsOneEnglishCatalog) {
  // Asserted rather than expected, since the next lines index the first catalog.
  ASSERT_EQ(catalogs().size(), 1u);
  EXPECT_EQ(catalogs()[0].first, "en");
  // Ties the registered catalog to catalog_text(), so the keys parsed from that text below are
  // also those of the catalog that gets installed.
  EXPECT_EQ(catalogs()[0].second, catalog_text());
  std::vector<std::string> keys;
  // The text and the regex are named locals because the iterator keeps references into both for
  // the whole loop.
  const std::string text(catalog_text());
  // With multiline, ^ matches at each line start, so "inbox = Inbox" gives "inbox", while indented
  // lines, such as the variants of a plural, give nothing. A key with a digit, a capital or a
  // hyphen would not be picked up.
  const std::regex message("^([a-z_]+) =", std::regex::multiline);
  for (auto it = std::sregex_iterator(text.begin(), text.end(), message);
       it != std::sregex_iterator(); ++it) {
    keys.push_back((*it)[1]);
  }
  // The table leaves out "item_count", so it is appended here and has to stay the last message of
  // the catalog.
  std::vector<std::string> expected;
  for (const Message& m : kMessages) expected.emplace_back(m.key);
  expected.emplace_back("item_count");
  EXPECT_EQ(keys, expected);
  // The table's 108 entries plus "item_count". A message added to both the catalog and the table
  // still needs this number raised.
  EXPECT_EQ(keys.size(), 109u);
}

TEST_F(PlannerCatalog, EveryLocaleShowsTheEnglishTexts) {
  on_fresh_thread([] {
    install_planner_catalog();
    // Only "en" has a catalog, so "fr" and "ja" show that a locale without one falls back to
    // English, and "en-GB" that a regional tag does too.
    for (const std::string_view locale : {"en", "fr", "ja", "en-GB"}) {
      vesk_localization::set_locale(locale);
      for (const Message& m : kMessages) {
        // The table holds these four with their placeholders, which formatted text never equals.
        // Three are checked after the loop, "server_problem" in the tests further down.
        if (m.key == "remove_tag" || m.key == "server_problem" || m.key == "due_on" ||
            m.key == "overdue") {
          continue;  // take arguments; below
        }
        EXPECT_EQ(tr(m.key).format(), m.text) << m.key << " in " << locale;
      }
      // Formatting wraps an argument in invisible isolate marks, which strip_isolates takes out so
      // that the result compares with plain text.
      EXPECT_EQ(strip_isolates(tr("due_on").arg("date", "May 4").format()), "Due May 4");
      EXPECT_EQ(strip_isolates(tr("overdue").arg("date", "May 4").format()),
                "Overdue \u00B7 May 4");
      EXPECT_EQ(strip_isolates(str::remove_tag("work").format()), "Remove #work");
    }
  });
}

// Spells the characters as escapes, so a look-alike, such as three dots for the ellipsis, is
// caught here even if the table and the catalog both had it.
TEST_F(PlannerCatalog, TypographicCharactersAreSingleCodePoints) {
  on_fresh_thread([] {
    install_planner_catalog();
    // substr counts bytes: "Couldn" takes 6, U+2019 takes 3 in UTF-8 and "t" takes 1, which makes
    // 10.
    EXPECT_EQ(tr("edit_failed").format().substr(0, 10), "Couldn\u2019t");
    EXPECT_EQ(tr("storage_failed").format().substr(0, 10), "Couldn\u2019t");
    EXPECT_EQ(str::quick_capture().format(), "Add a task\u2026");
    EXPECT_EQ(str::body_hint().format(), "Write a note\u2026");
    EXPECT_EQ(str::step_hint().format(), "Next step\u2026");
    EXPECT_EQ(strip_isolates(tr("overdue").arg("date", "x").format()), "Overdue \u00B7 x");
    // The first argument is the reason and the second the server, yet the server is shown first:
    // "r", "s" gives "s — r".
    EXPECT_EQ(strip_isolates(str::server_problem("r", "s").format()), "s \u2014 r");
  });
}

// French plural rules put 0 in the same category as 1, so "0 items" under "fr" shows that the
// count is not sorted by the French rule.
TEST_F(PlannerCatalog, ItemCountIsOneItemOnlyForOneInEveryLocale) {
  on_fresh_thread([] {
    install_planner_catalog();
    for (const std::string_view locale : {"en", "fr"}) {
      vesk_localization::set_locale(locale);
      const std::pair<std::int64_t, std::string_view> cases[] = {
          {1, "One item"}, {0, "0 items"}, {2, "2 items"}, {5, "5 items"}};
      for (const auto& [count, text] : cases) {
        EXPECT_EQ(strip_isolates(tr("item_count").arg("count", count).format()), text)
            << count << " in " << locale;
      }
    }
  });
}

// Both parameters accept plain text, so swapping them would still compile. The test pins the order
// by argument name and by the sentence shown.
TEST_F(PlannerCatalog, ServerProblemTakesTheReasonThenTheServer) {
  on_fresh_thread([] {
    install_planner_catalog();
    vesk_localization::set_locale("fr");
    // The reason is itself a catalog message, formatted to a plain string before it goes into the
    // outer one.
    const std::string reason = str::sync_network().format();
    const auto problem = str::server_problem(reason, "https://dav.example.com/planner/");
    // A failed assert returns from this callback only, which is enough to keep the indexing below
    // within bounds.
    ASSERT_EQ(problem.args().size(), 2u);
    EXPECT_EQ(problem.args()[0].first, "reason");
    EXPECT_EQ(problem.args()[1].first, "server");
    const std::string shown = problem.format();
    EXPECT_EQ(strip_isolates(shown),
              "https://dav.example.com/planner/ \u2014 The server is unavailable. Local changes "
              "are saved and sync will retry.");
    // Searches the unstripped text: the address must stand between U+2068 and U+2069, which keep
    // its writing direction from affecting the words around it.
    EXPECT_NE(shown.find("\u2068https://dav.example.com/planner/\u2069"), std::string::npos);
  });
}

// Installs no catalog, because only keys and argument names are read and nothing is formatted.
TEST_F(PlannerCatalog, AccessorsNameTheirKeys) {
  const std::pair<vesk_localization_ui::LocalizedText, std::string_view> cases[] = {
      {str::disconnect(), "disconnect"}, {str::new_task(), "new_task"},
      {str::menu_file(), "menu_file"},   {str::sync_credentials(), "sync_credentials"},
      {str::retry(), "retry"},           {str::remove_tag("t"), "remove_tag"}};
  for (const auto& [text, key] : cases) EXPECT_EQ(text.key(), key);
  ASSERT_EQ(str::remove_tag("t").args().size(), 1u);
  EXPECT_EQ(str::remove_tag("t").args()[0].first, "tag");
}

}  // namespace
}  // namespace veskapp::res
