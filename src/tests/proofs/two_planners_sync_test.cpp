// Two tarnwick programs with data folders of their own synchronising through lighttpd's WebDAV
// over HTTPS with basic authentication (its throwaway authority trusted through
// TARNWICK_EXTRA_AUTHORITIES), on an X server the test starts, driven over their automation
// sockets: both connect on the servers page, a task made on one reaches the other, titles
// renamed apart on both become alternate versions until one is kept, a stopped server is a
// network problem whose edits travel once it is back, and the password stays out of both
// planner files and lighttpd's logs. And a planner's data folder copied to a second planner:
// both rename the one task apart and both end with the two titles as versions, up to date; and
// through Apache's mod_dav over HTTPS, with each planner on an X server of its own, the first
// types three characters into the copied task's title and synchronises first, the second types
// ten: both keep both titles.
#include "../program/tarnwick_driver.hpp"
#include "../program/tarnwick_window.hpp"
#include "../sync/stop_server.hpp"
#include "syncing_planner.hpp"

#include <vesk_script_testing/driver.hpp>
#include <vesk_script_testing/steps.hpp>
#include <vesk_testing_apache/apache.hpp>
#include <vesk_testing_lighttpd/lighttpd.hpp>

#include <X11/keysym.h>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>
#include <vesk_testing/skips.hpp>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace lighttpd = vesk_testing::lighttpd;
using tarnwick_testing::Fields;
using tarnwick_testing::TempFolder;
using tarnwick_testing::toolbar;
using tarnwick_testing::type_keys;
using vesk_script_testing::input;
using vesk_script_testing::navigate;
using vesk_script_testing::text_is;
using vesk_script_testing::waiting_for;
using vesk_script_testing::with_id;

// A password no other text of the run contains.
constexpr std::string_view kPassword = "Vt4-proof-Only-Secret-88q";

std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// While it lives, this process's standard output and error (and so the planners' own, which
// they inherit) go to a file; `release` puts them back and answers what was written, which it
// also passes on to standard error.
class CapturedOutput {
 public:
  explicit CapturedOutput(fs::path file) : file_(std::move(file)) {
    std::fflush(stdout);
    std::fflush(stderr);
    const int target = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (target < 0) return;
    saved_out_ = ::dup(1);
    saved_err_ = ::dup(2);
    ::dup2(target, 1);
    ::dup2(target, 2);
    ::close(target);
  }
  ~CapturedOutput() { static_cast<void>(release()); }
  CapturedOutput(const CapturedOutput&) = delete;
  CapturedOutput& operator=(const CapturedOutput&) = delete;

  std::string release() {
    if (saved_out_ < 0) return {};
    std::fflush(stdout);
    std::fflush(stderr);
    ::dup2(saved_out_, 1);
    ::dup2(saved_err_, 2);
    ::close(saved_out_);
    ::close(saved_err_);
    saved_out_ = saved_err_ = -1;
    std::string text = read_all(file_);
    std::cerr << text;
    return text;
  }

 private:
  fs::path file_;
  int saved_out_ = -1;
  int saved_err_ = -1;
};

// The rows of planner_document (id and JSON), in id order; empty when the file cannot be read.
std::vector<std::pair<std::string, std::string>> document_rows(const fs::path& database) {
  std::vector<std::pair<std::string, std::string>> rows;
  for (const auto& row :
       tarnwick_testing::text_rows(database, "SELECT id,json FROM planner_document ORDER BY id")) {
    rows.emplace_back(row[0], row[1]);
  }
  return rows;
}

// One planner under automation over a data folder of its own.
class Planner : public tarnwick_testing::SyncingPlanner {
 public:
  // Each planner runs under an application id of its own: GTK lets one process per id run on a
  // session bus, and a second launch would only reopen the first.
  Planner(const std::string& display, const fs::path& home, const fs::path& authority,
          const std::string& app_id)
      : SyncingPlanner(
            tarnwick_testing::tarnwick_launch(
                display, home,
                {"VESK_APP_ID=" + app_id, "TARNWICK_EXTRA_AUTHORITIES=" + authority.string()}),
            display, home),
        app_id_(app_id) {}

  void connect(const std::string& url) { SyncingPlanner::connect(url, std::string(kPassword)); }

  fs::path database() const { return folder() / "data" / app_id_ / "tarnwick-v1.sqlite"; }

 private:
  std::string app_id_;
};

// With the task open on both, A renames it "Buy oat milk" and B "Buy goat milk"; once A, B and A
// again have synchronised, both show the two titles as alternate versions, in byte order.
void rename_apart(Planner& a, Planner& b) {
  a.ok(input("item_title", "Buy oat milk"));
  b.ok(input("item_title", "Buy goat milk"));
  a.sync_now();
  b.sync_now();
  a.sync_now();
  for (Planner* planner : {&a, &b}) {
    planner->open_first_in_inbox();
    EXPECT_TRUE(planner->eventually(text_is("version_text:title.0", "Buy goat milk")));
    EXPECT_TRUE(planner->eventually(text_is("version_text:title.1", "Buy oat milk")));
  }
}

// Planner A (over `home_a`, on the display) makes the task "Buy milk", synchronises it with the
// server and stops; its data folder is then copied to B's (over `home_b`), as a person copies a
// data folder to a second machine: the same items, receipts, server and actor id.
void make_task_and_copy(const std::string& display, const fs::path& home_a, const fs::path& home_b,
                        const fs::path& authority, const std::string& url) {
  fs::path file_a;
  {
    Planner a(display, home_a, authority, "app.tarnwick.ProofA");
    ASSERT_TRUE(a.connected()) << "planner A never answered on its automation socket";
    a.connect(url);
    a.new_task("Buy milk");
    a.sync_now();
    file_a = a.database();
    a.stop();
  }
  const fs::path copy = home_b / "data" / "app.tarnwick.ProofB" / "tarnwick-v1.sqlite";
  fs::create_directories(copy.parent_path());
  for (const char* suffix : {"", "-wal"}) {
    if (fs::exists(file_a.string() + suffix)) {
      fs::copy_file(file_a.string() + suffix, copy.string() + suffix);
    }
  }
}

// Both planners connect (the app password is typed again: each keeps it in a keyring item of
// its own) and open the task.
void open_task_on_both(Planner& a, Planner& b, const std::string& url) {
  ASSERT_TRUE(a.connected());
  ASSERT_TRUE(b.connected());
  a.connect(url);
  b.connect(url);
  for (Planner* planner : {&a, &b}) {
    planner->open_first_in_inbox();
    EXPECT_TRUE(planner->eventually(text_is("item_title", "Buy milk")));
  }
}

class TwoPlanners : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr)
        << "run through scripts/with-keyring";
    VESK_NEEDS_INSTALLED(lighttpd::available()) << "lighttpd or openssl is not installed";
    ASSERT_FALSE(x_.display().empty()) << "Xvfb did not start";
    auto folder = lighttpd::make_folder();
    ASSERT_TRUE(folder.has_value()) << folder.error();
    folder_ = *folder;
    fs::create_directories(folder_ / "root" / "dav");
    std::ofstream(folder_ / "users") << "ann:" << kPassword << "\n";
    auto certificates = lighttpd::make_certificates(folder_);
    ASSERT_TRUE(certificates.has_value()) << certificates.error();
    authority_ = certificates->ca_certificate;
    options_ = lighttpd::Options{
        .document_root = folder_ / "root",
        .tls = *certificates,
        .modules = {"mod_auth", "mod_authn_file", "mod_webdav", "mod_accesslog"},
        .config_lines = {
            "webdav.activate = \"enable\"",
            "webdav.is-readonly = \"disable\"",
            "accesslog.filename = \"" + (folder_ / "access.log").string() + "\"",
            "auth.backend = \"plain\"",
            "auth.backend.plain.userfile = \"" + (folder_ / "users").string() + "\"",
            "auth.require = ( \"/\" => ( \"method\" => \"basic\", \"realm\" "
            "=> \"dav\", \"require\" => \"valid-user\" ) )",
        }};
    auto server = lighttpd::Server::start(options_, folder_);
    ASSERT_TRUE(server.has_value()) << server.error();
    server_.emplace(std::move(*server));
  }

  void TearDown() override { veskapp::sync::testing::stop_server(server_, folder_); }

  vesk_script_testing::XServer x_{"1280x900x24"};
  fs::path folder_;
  fs::path authority_;
  lighttpd::Options options_;
  std::optional<lighttpd::Server> server_;
  std::string earlier_logs_;  // lighttpd's error log before it was stopped
};

TEST_F(TwoPlanners, TasksAndTheirAlternateVersionsTravelBothWaysAndThePasswordStaysInTheKeyring) {
  TempFolder home_a("tarnwick-proof");
  TempFolder home_b("tarnwick-proof");
  ASSERT_FALSE(home_a.path().empty());
  ASSERT_FALSE(home_b.path().empty());
  const std::string url = server_->url("dav/");
  fs::path database_a;
  fs::path database_b;
  CapturedOutput output(home_a.path() / "output.txt");
  {
    Planner a(x_.display(), home_a.path(), authority_, "app.tarnwick.ProofA");
    Planner b(x_.display(), home_b.path(), authority_, "app.tarnwick.ProofB");
    ASSERT_TRUE(a.connected()) << "planner A never answered on its automation socket";
    ASSERT_TRUE(b.connected()) << "planner B never answered on its automation socket";
    database_a = a.database();
    database_b = b.database();
    a.connect(url);
    b.connect(url);

    // A task made on A reaches B after A, then B, synchronise.
    a.new_task("Buy milk");
    a.ok(text_is("view_count", "One item"));
    b.ok(navigate("inbox"));
    b.ok(waiting_for("item_list"));
    b.ok(text_is("view_count", "0 items"));
    a.sync_now();
    b.sync_now();
    b.ok(navigate("inbox"));
    b.ok(waiting_for("item_list"));
    EXPECT_TRUE(b.eventually(text_is("view_count", "One item")));

    // Renamed apart on both, then synchronised A, B, A: both show the two titles as alternate
    // versions in byte order; B keeps one, and after B, then A, synchronise one title remains.
    for (Planner* planner : {&a, &b}) {
      planner->open_first_in_inbox();
      planner->ok(waiting_for("item_title"));
    }
    rename_apart(a, b);
    b.ok(with_id("tap", "use_version:title.1"));
    b.sync_now();
    a.sync_now();
    for (Planner* planner : {&a, &b}) {
      planner->open_first_in_inbox();
      EXPECT_TRUE(planner->eventually(text_is("item_title", "Buy oat milk")));
      EXPECT_TRUE(planner->eventually(with_id("assert_missing", "version_text:title.0")));
    }

    // With lighttpd stopped, A's synchronisation ends in a network problem; an edit made
    // meanwhile reaches B once lighttpd is back on its port and both synchronise.
    options_.port = server_->port();
    earlier_logs_ = read_all(server_->error_log());
    server_.reset();
    a.ok(input("item_title", "Buy oat milk today"));
    a.ok(navigate("servers"));
    a.ok(waiting_for("sync_now"));
    a.ok(with_id("tap", "sync_now"));
    EXPECT_TRUE(a.eventually(text_is(
        "sync_status",
        url + " — The server is unavailable. Local changes are saved and sync will retry.")));
    auto again = lighttpd::Server::start(options_, folder_);
    ASSERT_TRUE(again.has_value()) << again.error();
    server_.emplace(std::move(*again));
    a.sync_now();
    b.sync_now();
    b.open_first_in_inbox();
    EXPECT_TRUE(b.eventually(text_is("item_title", "Buy oat milk today")));
    a.stop();
    b.stop();
  }

  // The password is in neither planner's file nor in lighttpd's logs.
  // Nothing either planner wrote shows the password.
  EXPECT_EQ(output.release().find(kPassword), std::string::npos);

  // Both stopped, their documents are the same, holding the last title either side saved.
  const auto rows_a = document_rows(database_a);
  EXPECT_FALSE(rows_a.empty());
  EXPECT_EQ(rows_a, document_rows(database_b));
  bool titled = false;
  for (const auto& [id, json] : rows_a) {
    titled = titled || json.find("Buy oat milk today") != std::string::npos;
  }
  EXPECT_TRUE(titled);
  EXPECT_FALSE(fs::is_empty(folder_ / "root" / "dav"));
  for (const fs::path& database : {database_a, database_b}) {
    EXPECT_TRUE(fs::is_regular_file(database)) << database;
    for (const char* suffix : {"", "-wal"}) {
      const fs::path file = database.string() + suffix;
      if (!fs::exists(file)) continue;
      EXPECT_EQ(read_all(file).find(kPassword), std::string::npos) << file;
    }
  }
  for (const fs::path& log : {folder_ / "access.log", server_->error_log()}) {
    EXPECT_EQ(read_all(log).find(kPassword), std::string::npos) << log;
  }
  EXPECT_EQ(earlier_logs_.find(kPassword), std::string::npos);
}

TEST_F(TwoPlanners, APlannerFolderCopiedToASecondPlannerKeepsBothTitlesAndBothEndUpToDate) {
  TempFolder home_a("tarnwick-proof");
  TempFolder home_b("tarnwick-proof");
  ASSERT_FALSE(home_a.path().empty());
  ASSERT_FALSE(home_b.path().empty());
  const std::string url = server_->url("dav/");
  // B starts from a copy of A's data folder: the same items, receipts, server and actor id.
  make_task_and_copy(x_.display(), home_a.path(), home_b.path(), authority_, url);
  Planner a(x_.display(), home_a.path(), authority_, "app.tarnwick.ProofA");
  Planner b(x_.display(), home_b.path(), authority_, "app.tarnwick.ProofB");
  open_task_on_both(a, b, url);
  rename_apart(a, b);
  a.stop();
  b.stop();
  const auto rows_a = document_rows(a.database());
  EXPECT_EQ(rows_a.size(), 1u);
  EXPECT_EQ(rows_a, document_rows(b.database()));
}

// Apache's mod_dav as Debian installs it (the tag of a file changed within the last second is
// weak) over HTTPS with the throwaway authority's server certificate, and an X server for each
// of two planners, so that each takes the keys typed into its own window.
class PlannersThroughApache : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr)
        << "run through scripts/with-keyring";
    VESK_NEEDS_INSTALLED(vesk_testing::apache::available() && lighttpd::available())
        << "apache2, its WebDAV modules or openssl is not installed";
    ASSERT_FALSE(x_a_.display().empty()) << "Xvfb did not start";
    ASSERT_FALSE(x_b_.display().empty()) << "Xvfb did not start";
    auto folder = vesk_testing::apache::make_folder();
    ASSERT_TRUE(folder.has_value()) << folder.error();
    folder_ = *folder;
    fs::create_directories(folder_ / "root" / "dav");
    auto certificates = lighttpd::make_certificates(folder_);
    ASSERT_TRUE(certificates.has_value()) << certificates.error();
    authority_ = certificates->ca_certificate;
    auto started = vesk_testing::apache::Server::start(
        {.document_root = folder_ / "root",
         .modules = {"ssl", "socache_shmcb"},
         .config_lines = {"SSLEngine on",
                          "SSLCertificateFile \"" + certificates->server_certificate.string() +
                              "\"",
                          "SSLCertificateKeyFile \"" + certificates->server_key.string() + "\""}},
        folder_);
    ASSERT_TRUE(started.has_value()) << started.error();
    server_.emplace(std::move(*started));
    url_ = "https://127.0.0.1:" + std::to_string(server_->port()) + "/dav/";
  }

  void TearDown() override { veskapp::sync::testing::stop_server(server_, folder_); }

  vesk_script_testing::XServer x_a_{"1280x900x24"};
  vesk_script_testing::XServer x_b_{"1280x900x24"};
  fs::path folder_;
  fs::path authority_;
  std::optional<vesk_testing::apache::Server> server_;
  std::string url_;
};

TEST_F(PlannersThroughApache, ACopiedPlannerKeepsTheThreeAndTheTenCharactersTypedIntoOneTitle) {
  TempFolder home_a("tarnwick-proof");
  TempFolder home_b("tarnwick-proof");
  ASSERT_FALSE(home_a.path().empty());
  ASSERT_FALSE(home_b.path().empty());
  make_task_and_copy(x_a_.display(), home_a.path(), home_b.path(), authority_, url_);
  Planner a(x_a_.display(), home_a.path(), authority_, "app.tarnwick.ProofA");
  Planner b(x_b_.display(), home_b.path(), authority_, "app.tarnwick.ProofB");
  open_task_on_both(a, b, url_);
  // A types three characters, one write each, and synchronises first; B, which has not seen
  // them, types ten.
  a.type_at_end_of_title({XK_a, XK_b, XK_c});
  EXPECT_TRUE(a.eventually(text_is("item_title", "Buy milkabc")));
  a.sync_now();
  b.type_at_end_of_title({XK_0, XK_1, XK_2, XK_3, XK_4, XK_5, XK_6, XK_7, XK_8, XK_9});
  EXPECT_TRUE(b.eventually(text_is("item_title", "Buy milk0123456789")));
  b.sync_now();
  a.sync_now();
  b.sync_now();
  for (Planner* planner : {&a, &b}) {
    planner->open_first_in_inbox();
    EXPECT_TRUE(planner->eventually(text_is("version_text:title.0", "Buy milk0123456789")));
    EXPECT_TRUE(planner->eventually(text_is("version_text:title.1", "Buy milkabc")));
  }
  a.picture("apache-copy-typed-a");
  b.picture("apache-copy-typed-b");
  a.stop();
  b.stop();
  const auto rows_a = document_rows(a.database());
  EXPECT_EQ(rows_a.size(), 1u);
  EXPECT_EQ(rows_a, document_rows(b.database()));
}

}  // namespace
