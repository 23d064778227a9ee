// Opened links and files: the launch-argument walk, the link and file queues with their drains,
// shared texts, web links inside texts and the application's own links.
#include "support/main_queue.hpp"

#include <vesk_core/documents.hpp>
#include <vesk_core/urls.hpp>

#include <vesk_log/capture.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace vesk_core::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Follows opened links, files and shared texts from request to handler. Requests fill separate
// queues, and a drain hands their contents to the handlers, so the tests request, drain and then
// compare what arrived in links_ and batches_. SetUp installs a link handler that takes every link
// and a files handler that records each batch; tests that need other behaviour clear or replace
// them first. The argument walk and the search for web links are checked from tables, without any
// queue.
class OpenedLinks : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the six X characters in place, so it needs a writable string, and dir_
    // may be set only after the call.
    std::string pattern = (std::filesystem::temp_directory_path() / "links-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    file_ = (dir_ / "notes.txt").string();
    // The file has to exist: the argument walk takes a plain word as a file only if it names one
    // on disk.
    std::ofstream(file_) << "x";
    urls::add_url_handler([this](const std::string& link) {
      links_.push_back(link);
      return true;
    });
    documents::set_open_files_handler(
        [this](const std::vector<std::string>& batch) { batches_.push_back(batch); });
  }
  void TearDown() override {
    // The handlers capture this fixture, so they must be gone before it is destroyed.
    urls::clear_handlers();
    documents::set_open_files_handler(nullptr);
    std::filesystem::remove_all(dir_);
  }
  void drain_all() {
    urls::drain();
    documents::drain_open_files();
  }

  std::filesystem::path dir_;
  std::string file_;
  std::vector<std::string> links_;
  std::vector<std::vector<std::string>> batches_;
};

TEST_F(OpenedLinks, TheLaunchArgumentWalk) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> found;
  };
  const std::string missing = (dir_ / "missing.txt").string();
  const Case cases[] = {
      {"url option alone", {"--vesk-open-url"}, {}},
      {"file option takes an option", {"--vesk-open-file", "-x"}, {"-x"}},
      {"file option takes a missing file", {"--vesk-open-file", missing}, {missing}},
      {"mixed",
       {"--unknown", file_, "app://x", "--vesk-open-files", "a", "-b"},
       {file_, "app://x", "a", "-b"}},
      {"plain words, folders and missing files", {"word", dir_.string(), missing}, {}},
      {"options match exactly", {"--vesk-open-url=x", "--VESK-OPEN-URL", "y"}, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(documents::launch_files_in(c.args), c.found) << c.name;
  }
  // The process's own arguments are read once.
  const std::vector<std::string> args = documents::process_arguments();
  ASSERT_FALSE(args.empty());
  // The first result depends on how the test program was started, so it is ignored; what counts is
  // that a second call finds nothing left.
  static_cast<void>(documents::take_launch_files());
  EXPECT_THAT(documents::take_launch_files(), IsEmpty());
}

TEST_F(OpenedLinks, FilesStayInTheBatchAndLinksGoToTheLinkQueue) {
  // The empty name is dropped. "C:x" stays a file despite its colon, as does the file: address,
  // while "mailto:" counts as a link without any slashes. The four names that stay keep their
  // order and form one batch.
  documents::request_open_files({"", "C:x", "file:///tmp/a", "/abs/path",
                                 "mailto:someone@example.com", "no-scheme-here", "app+x://open"});
  drain_all();
  EXPECT_THAT(batches_, ElementsAre(std::vector<std::string>{"C:x", "file:///tmp/a", "/abs/path",
                                                             "no-scheme-here"}));
  EXPECT_THAT(links_, ElementsAre("mailto:someone@example.com", "app+x://open"));

  // What the launch arguments name: a file as a batch of one, a link through the link queue, and
  // an open-url value that is no link among the files.
  batches_.clear();
  links_.clear();
  documents::request_open_files(
      documents::launch_files_in(std::vector<std::string>{file_, "fernquill://today"}));
  documents::request_open_files(
      documents::launch_files_in(std::vector<std::string>{"--vesk-open-url", "today"}));
  // An empty name leaves nothing to open, so no empty batch is queued and the count below stays at
  // two.
  documents::request_open_files({""});
  drain_all();
  EXPECT_THAT(batches_,
              ElementsAre(std::vector<std::string>{file_}, std::vector<std::string>{"today"}));
  EXPECT_THAT(links_, ElementsAre("fernquill://today"));

  // Forwarded arguments follow the same walk (there is no program path to skip); with no window
  // there is nothing to bring to the front.
  batches_.clear();
  // "/x" is taken without a check that it exists, because it follows the file option; "-v" is
  // skipped as an unknown option.
  documents::forward_launch_args(std::vector<std::string>{"--vesk-open-file", "/x", "-v"});
  documents::drain_open_files();
  EXPECT_THAT(batches_, ElementsAre(std::vector<std::string>{"/x"}));
}

TEST_F(OpenedLinks, BatchesWaitForTheirHandlerAndLinksFallBackToRoutes) {
  documents::set_open_files_handler(nullptr);
  documents::request_open_files({"/a"});
  // Without a handler the drain leaves the batch in the queue instead of dropping it.
  documents::drain_open_files();
  EXPECT_EQ(documents::pending_batches(), 1u);
  documents::set_open_files_handler(
      [this](const std::vector<std::string>& batch) { batches_.push_back(batch); });
  documents::drain_open_files();
  EXPECT_THAT(batches_, ElementsAre(std::vector<std::string>{"/a"}));

  // Handlers are asked in order until one takes the link; without one the route is requested.
  urls::clear_handlers();
  std::vector<std::string> asked;
  urls::add_url_handler([&asked](const std::string& link) {
    asked.push_back("first " + link);
    return link == "x://taken";
  });
  urls::add_url_handler([&asked](const std::string& link) {
    asked.push_back("second " + link);
    return false;
  });
  vesk_log::Capture logs;
  urls::request_open_url("x://taken");
  urls::request_open_url("");
  urls::request_open_url("x://left");
  // Three requests but two links: the empty one is never queued.
  EXPECT_EQ(urls::pending_links(), 2u);
  urls::drain();
  EXPECT_THAT(asked, ElementsAre("first x://taken", "first x://left", "second x://left"));
  EXPECT_EQ(urls::pending_links(), 0u);
}

TEST_F(OpenedLinks, SharedTextsPreferAWebLinkAndKeepTheirBlanks) {
  urls::request_shared_text("   ", std::string("see https://example.com/a."));
  urls::request_shared_text("  hello  ", std::nullopt);
  urls::request_shared_text(" \u3000", std::string("\t"));
  // Only "  hello  " waits here. The first request holds a web link, which goes to the link queue
  // without its final full stop. The third is blank in both parts, since the wide space U+3000 and
  // the tab count as blanks, and is dropped.
  EXPECT_EQ(urls::pending_texts(), 1u);
  std::vector<std::string> texts;
  urls::drain_shared();  // no handler yet: the text waits
  EXPECT_EQ(urls::pending_texts(), 1u);
  urls::add_shared_text_handler([&texts](const std::string& text) { texts.push_back(text); });
  urls::drain_shared();
  urls::drain();
  EXPECT_THAT(texts, ElementsAre("  hello  "));
  EXPECT_THAT(links_, ElementsAre("https://example.com/a"));
}

TEST_F(OpenedLinks, WebLinksInTexts) {
  struct Case {
    const char* text;
    std::optional<std::string_view> link;
  };
  const Case cases[] = {
      {"see (https://en.example.org/wiki/Thing_(x)), then",
       "https://en.example.org/wiki/Thing_(x)"},
      {"xhttp://glued.example", std::nullopt},
      {"just http:// and more", std::nullopt},
      {"http:///third-slash", std::nullopt},
      {"LOUD HTTPS://EXAMPLE.COM/PATH.", "HTTPS://EXAMPLE.COM/PATH"},
      {"[http://a.example/b]", "http://a.example/b"},
      {"\"http://q.example\"", "http://q.example"},
      {"first http:///x then https://ok.example?!", "https://ok.example"},
      {"http://a.example\u00a0next", "http://a.example"},
      {"no links here", std::nullopt},
      {"httphttp://x.example", std::nullopt},
      {"(http://x.example/a))):;", "http://x.example/a"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(urls::web_link_in(c.text), c.link) << c.text;
  }
}

TEST_F(OpenedLinks, TheApplicationsOwnLinksUseItsScheme) {
  ::unsetenv("VESK_APP_SCHEME");
  EXPECT_EQ(urls::launch_link("tasks/1"), "fernquill://tasks/1");
  ::setenv("VESK_APP_SCHEME", "", 1);
  // An empty variable counts as unset, so the default scheme applies again.
  EXPECT_EQ(urls::launch_link("tasks/1"), "fernquill://tasks/1");
  ::setenv("VESK_APP_SCHEME", "planner", 1);
  EXPECT_EQ(urls::launch_link("today"), "planner://today");
  ::unsetenv("VESK_APP_SCHEME");
}

// Requests from several threads while the main thread drains: every link and every batch is
// delivered once.
TEST_F(OpenedLinks, RequestsFromAnyThreadAreDeliveredOnceEach) {
  MainQueue queue;
  constexpr int kThreads = 4;
  constexpr int kEach = 200;
  std::vector<std::thread> producers;
  for (int t = 0; t < kThreads; ++t) {
    // Copies t, because the loop goes on changing it while the thread runs.
    producers.emplace_back([t] {
      for (int i = 0; i < kEach; ++i) {
        urls::request_open_url("x://" + std::to_string(t) + "/" + std::to_string(i));
        documents::request_open_files({"/f" + std::to_string(t) + "-" + std::to_string(i)});
      }
    });
  }
  // Waits for 2 * 4 * 200 = 1600 deliveries, half links and half batches. The producers only queue
  // requests; the handlers run on this thread, so links_ and batches_ need no lock.
  while (links_.size() + batches_.size() < 2u * kThreads * kEach) {
    queue.run_ready();
    drain_all();
    std::this_thread::yield();
  }
  for (std::thread& producer : producers) producer.join();
  // Runs whatever is still queued after the producers have ended, so that a second delivery would
  // show in the counts.
  queue.run_until_idle();
  EXPECT_EQ(links_.size(), static_cast<std::size_t>(kThreads * kEach));
  // Each request arrives as its own batch; waiting requests are not merged.
  EXPECT_EQ(batches_.size(), static_cast<std::size_t>(kThreads * kEach));
  // std::unique finds only neighbouring duplicates, hence the sort. It returns the end if there
  // were none, and with the count of 800 that means each link came exactly once.
  std::sort(links_.begin(), links_.end());
  EXPECT_EQ(std::unique(links_.begin(), links_.end()), links_.end());
}

}  // namespace
}  // namespace vesk_core::testing
