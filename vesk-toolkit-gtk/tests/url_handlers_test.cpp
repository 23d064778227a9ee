// Application handlers from .desktop files in the test's private data folder: malformed queries
// give empty answers, the default handler is listed once, the list is ordered by name then id,
// and opening with an application runs it with the URL (never through a shell).
#include <gio/gio.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "support.hpp"
#include "url_handlers_internal.hpp"
#include "vesk_spec/applications.hpp"

namespace vesk_toolkit_gtk {
namespace {

using vesk_spec::applications::Application;
using vesk_spec::applications::ApplicationError;
using vesk_spec::applications::ApplicationHandlers;
using vesk_spec::applications::ApplicationQuery;
namespace fs = std::filesystem;

// Builds a small set of desktop entries on disk, then asks the toolkit about them through the real
// GIO lookup. SetUp fills the applications folder, collects each entry's types in the handlers
// map, and writes that map out as GIO's cache before it hands over to the base class. The tests
// compare answers by id: url_of turns an id into the file URL the toolkit uses, and ours turns the
// answer's URLs back into ids. The last test also runs a recording script, whose output file shows
// the arguments it was given.
class HandlersTest : public ShownWindowTest {
 protected:
  void SetUp() override {
    // Written before GTK starts: GIO reads the application folders once, when first asked.
    char folder_template[] = "/tmp/vesk-handlers-XXXXXX";
    // mkdtemp replaces the X characters in place, so the template has to be a writable array and
    // is read only afterwards.
    ASSERT_NE(mkdtemp(folder_template), nullptr);
    folder = folder_template;
    applications = fs::path(g_get_user_data_dir()) / "applications";
    fs::create_directories(applications);
    fs::create_directories(g_get_user_config_dir());
    desktop("zeta-browser", "zeta Browser", "x-scheme-handler/https;x-scheme-handler/http;");
    desktop("alpha-browser", "Alpha Browser", "x-scheme-handler/https;");
    desktop("beta-browser", "alpha browser", "x-scheme-handler/https;");
    desktop("plus", "Plus", "x-scheme-handler/a+b;");
    desktop("notes", "Notes", "text/plain;");
    const fs::path script = folder / "record.sh";
    // The script writes to out.tmp and renames it to out, so once out exists its text is complete.
    // It prints one argument per line, which would show a URL that had been split.
    std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << (folder / "out.tmp").string()
                          << "'\nmv '" << (folder / "out.tmp").string() << "' '"
                          << (folder / "out").string() << "'\n";
    ::chmod(script.c_str(), 0700);
    desktop("recorder", "Recorder", "x-scheme-handler/vesk-test;", script.string() + " %u");
    // The default is the browser that sorts last by name, so being the default can't be mistaken
    // for being first in the list.
    std::ofstream(fs::path(g_get_user_config_dir()) / "mimeapps.list")
        << "[Default Applications]\nx-scheme-handler/https=zeta-browser.desktop\n";
    // GIO finds handlers of a type through the folder's cache, as the desktop's database tool
    // writes it.
    std::ofstream cache(applications / "mimeinfo.cache");
    cache << "[MIME Cache]\n";
    // After the calls above, the https line reads zeta, alpha, beta: the order of the calls, not
    // the order the answer must have.
    for (const auto& [type, ids] : handlers) cache << type << "=" << ids << "\n";
    cache.close();
    ShownWindowTest::SetUp();
  }

  void TearDown() override { fs::remove_all(folder); }

  // Writes one entry and notes its types for the cache, so it must run after applications is set
  // and before the cache is written. The default command does nothing, for entries that are only
  // looked up.
  void desktop(const std::string& id, const std::string& name, const std::string& types,
               const std::string& exec = "/bin/true %u") {
    std::ofstream(applications / (id + ".desktop"))
        << "[Desktop Entry]\nType=Application\nName=" << name << "\nExec=" << exec
        << "\nMimeType=" << types << "\n";
    std::stringstream list(types);
    std::string type;
    while (std::getline(list, type, ';')) {
      if (!type.empty()) handlers[type] += id + ".desktop;";
    }
  }

  // Doesn't check that the file exists, so an unknown id gives a well-formed URL that leads
  // nowhere.
  std::string url_of(const std::string& id) const {
    gchar* uri = g_filename_to_uri((applications / (id + ".desktop")).c_str(), nullptr, nullptr);
    std::string text(uri);
    g_free(uri);
    return text;
  }

  // The ids among the answer's applications that are this test's own, in order.
  std::vector<std::string> ours(const ApplicationHandlers& handlers) const {
    std::vector<std::string> found;
    const std::string prefix = url_of("");
    // An empty id gives a URL ending in "/.desktop"; cutting off those 8 characters of suffix
    // leaves the folder's URL with its final slash.
    const std::string base = prefix.substr(0, prefix.size() - std::string(".desktop").size());
    for (const Application& application : handlers.all) {
      // Matches only at position 0, a prefix test. Applications installed on the machine may be in
      // the answer too and are skipped here.
      if (application.url.rfind(base, 0) == 0) {
        std::string id = application.url.substr(base.size());
        found.push_back(id.substr(0, id.size() - std::string(".desktop").size()));
      }
    }
    return found;
  }

  fs::path folder;
  fs::path applications;
  std::map<std::string, std::string> handlers;  // type → "a.desktop;b.desktop;"
};

TEST_F(HandlersTest, MalformedQueriesGiveEmptyAnswersAndWellFormedOnesFindTheirApplications) {
  struct Case {
    ApplicationQuery query;
    std::vector<std::string> expected;
  };
  // A plus sign is allowed in a scheme, but a leading digit is not. The notes entry declares only
  // text/plain, so "txt" finds it only by way of that type. The last case holds a no-break space,
  // which must be refused like a plain one.
  const Case cases[] = {
      {ApplicationQuery::Scheme{"a+b"}, {"plus"}},
      {ApplicationQuery::Scheme{"1a"}, {}},
      {ApplicationQuery::Scheme{"a b"}, {}},
      {ApplicationQuery::Scheme{""}, {}},
      {ApplicationQuery::MimeType{"text/plain"}, {"notes"}},
      {ApplicationQuery::MimeType{"/plain"}, {}},
      {ApplicationQuery::MimeType{"a/b/c"}, {}},
      {ApplicationQuery::MimeType{"text plain"}, {}},
      {ApplicationQuery::MimeType{"text/"}, {}},
      {ApplicationQuery::Extension{"txt"}, {"notes"}},
      {ApplicationQuery::Extension{".md"}, {}},
      {ApplicationQuery::Extension{"a/b"}, {}},
      {ApplicationQuery::Extension{"a b"}, {}},
      {ApplicationQuery::Extension{"a\u00A0b"}, {}},
  };
  for (const Case& c : cases) {
    const auto answer = toolkit.application_handlers(c.query);
    ASSERT_TRUE(answer) << c.query.index();
    EXPECT_EQ(ours(*answer), c.expected) << c.query.index();
    // Here the whole answer must be empty, not just this test's share: a machine's own
    // applications would otherwise go unnoticed, as ours filters them out.
    if (c.expected.empty()) {
      EXPECT_TRUE(answer->all.empty());
      EXPECT_FALSE(answer->default_handler);
    }
  }
  // A malformed URL is the exception: it gives an error instead of an empty answer.
  EXPECT_EQ(toolkit.application_handlers(ApplicationQuery::Url{"not a url"}).error().kind,
            ApplicationError::Kind::InvalidUrl);
}

TEST_F(HandlersTest, TheDefaultBrowserIsListedOnceByNameThenId) {
  const auto answer = toolkit.application_handlers(ApplicationQuery::Url{"https://example.org/"});
  ASSERT_TRUE(answer);
  ASSERT_TRUE(answer->default_handler);
  EXPECT_EQ(answer->default_handler->url, url_of("zeta-browser"));
  EXPECT_EQ(answer->default_handler->name, "zeta Browser");
  // "Alpha Browser" and "alpha browser" are equal when case is ignored, so the id decides:
  // alpha-browser before beta-browser. The default keeps its place by name and isn't moved to the
  // front.
  EXPECT_EQ(ours(*answer),
            (std::vector<std::string>{"alpha-browser", "beta-browser", "zeta-browser"}));
  // The same through the scheme.
  const auto scheme = toolkit.application_handlers(ApplicationQuery::Scheme{"https"});
  ASSERT_TRUE(scheme);
  EXPECT_EQ(ours(*scheme), ours(*answer));

  // The default is already in the list, so three entries come out, not four. A comparison that
  // minded case would put "Same" before "same", and so b before a.
  const std::vector<Application> sorted =
      sort_applications({{"file:///b", "Same"}, {"file:///a", "same"}, {"file:///c", "Other.app"}},
                        Application{"file:///a", "same"});
  EXPECT_EQ(sorted, (std::vector<Application>{
                        {"file:///c", "Other.app"}, {"file:///a", "same"}, {"file:///b", "Same"}}));
}

TEST_F(HandlersTest, OpeningWithAnApplicationRunsItWithTheUrl) {
  std::vector<std::expected<void, ApplicationError>> outcomes;
  const auto record = [&](std::expected<void, ApplicationError> outcome) {
    outcomes.push_back(outcome);
  };
  // The three failures in turn: an application that isn't a file URL, a file URL with no file
  // behind it, and a target that isn't a URL.
  toolkit.open_url_with_application("vesk-test://x/y", "https://example.org/app", record);
  toolkit.open_url_with_application("vesk-test://x/y", url_of("missing"), record);
  toolkit.open_url_with_application("not a url", url_of("recorder"), record);
  // Nothing has run the main loop since the calls, so these failures must be reported before each
  // call returns.
  ASSERT_EQ(outcomes.size(), 3u);
  EXPECT_EQ(outcomes[0].error().kind, ApplicationError::Kind::InvalidUrl);
  EXPECT_EQ(outcomes[1].error().kind, ApplicationError::Kind::NotFound);
  EXPECT_EQ(outcomes[2].error().kind, ApplicationError::Kind::InvalidUrl);

  // An argument a shell would expand reaches the application as it is.
  const std::string link = "vesk-test://x/y?a=$(touch%20oops);b";
  toolkit.open_url_with_application(link, url_of("recorder"), record);
  // A file appearing on disk is no event for the main loop; the timer wakes it every 20 ms so that
  // the condition is checked again. It never ends by itself, and is removed before the assertion
  // that could leave the test early.
  const guint wake = g_timeout_add(
      20, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  const bool ran =
      testing::pump_until([&] { return fs::exists(folder / "out") && outcomes.size() == 4; });
  g_source_remove(wake);
  ASSERT_TRUE(ran);
  ASSERT_EQ(outcomes.size(), 4u);
  EXPECT_TRUE(outcomes[3].has_value());
  std::stringstream text;
  text << std::ifstream(folder / "out").rdbuf();
  // A single line equal to the link means one argument, with neither the $(...) expanded nor the
  // text cut at the semicolon.
  EXPECT_EQ(text.str(), link + "\n");
}

}  // namespace
}  // namespace vesk_toolkit_gtk
