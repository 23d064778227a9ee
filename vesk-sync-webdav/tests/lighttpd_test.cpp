// The WebDAV client and store against real servers on loopback: lighttpd with WebDAV and basic
// authentication, over http and over https with a throwaway certificate authority; and a
// server that ignores write preconditions, which the folder probe must refuse.
#include <vesk_sync_webdav/webdav_store.hpp>

#include <vesk_async/testing/test_executor.hpp>
#include <vesk_part_http/client/config.hpp>
#include <vesk_part_http/session.hpp>
#include <vesk_testing_lighttpd/lighttpd.hpp>

#include <gtest/gtest.h>
#include <vesk_testing/skips.hpp>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iostream>
#include <thread>

namespace vesk_sync_webdav {
namespace {

namespace lighttpd = vesk_testing::lighttpd;
using vesk_sync::store::FileCreation;
using vesk_sync::store::StoreErrorKind;
using vesk_webdav::client::Authentication;
using vesk_webdav::client::Client;
using vesk_webdav::endpoint::Endpoint;

// Drives one coroutine task to its end on a fresh executor and hands back its result, so the tests
// can call the asynchronous client and store like plain functions.
template <typename T>
T run(vesk_async::Task<T> task) {
  vesk_async::testing::TestExecutor executor;
  std::optional<T> out;
  // The wrapper captures nothing and takes the task and the slot as parameters, because a
  // coroutine keeps its parameters in its own frame while lambda captures would die with the
  // temporary lambda. The slot refers to the local above, which doubles as the finished flag for
  // run_until.
  executor.spawn([](vesk_async::Task<T> inner, std::optional<T>& slot) -> vesk_async::Task<void> {
    slot.emplace(co_await std::move(inner));
  }(std::move(task), out));
  executor.run_until([&] { return out.has_value(); }, std::chrono::seconds(60));
  if (!out) ADD_FAILURE() << "the task did not finish";
  return std::move(*out);
}

Bytes bytes(std::string_view text) {
  return Bytes(text.begin(), text.end());
}

// lighttpd serving "<root>/dav/" with WebDAV writes and basic authentication of one user.
class LighttpdDav : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    // Comes before anything is created, so that TearDown then finds an empty folder path and no
    // server and has nothing to undo.
    VESK_NEEDS_INSTALLED(lighttpd::available()) << "lighttpd or openssl is not installed";
    auto folder = lighttpd::make_folder();
    ASSERT_TRUE(folder.has_value()) << folder.error();
    folder_ = *folder;
    std::filesystem::create_directories(folder_ / "root" / "dav");
    // The users file lies beside "root", not inside it, so it is not part of the served tree. The
    // temporary stream closes at the end of the statement, which puts the line on disk before the
    // server starts.
    std::ofstream(folder_ / "users") << "ann:s3cret\n";
    lighttpd::Options options{
        .document_root = folder_ / "root",
        .modules = {"mod_auth", "mod_authn_file", "mod_webdav"},
        .config_lines = {
            "webdav.activate = \"enable\"",
            "webdav.is-readonly = \"disable\"",
            "auth.backend = \"plain\"",
            "auth.backend.plain.userfile = \"" + (folder_ / "users").string() + "\"",
            "auth.require = ( \"/\" => ( \"method\" => \"basic\", \"realm\" "
            "=> \"dav\", \"require\" => \"valid-user\" ) )",
        }};
    // The test parameter picks the scheme: true serves https with certificates made for this run,
    // false leaves plain http.
    if (GetParam()) {
      auto certificates = lighttpd::make_certificates(folder_);
      ASSERT_TRUE(certificates.has_value()) << certificates.error();
      options.tls = *certificates;
      const std::filesystem::path authority = certificates->ca_certificate;
      // The authority path is captured by value because the session may call the provider after
      // SetUp has returned.
      session_.set_provider([authority](const vesk_part_http::client::TransportConfig& config) {
        return vesk_part_http::client::platform_transport(
            config, vesk_part_http::client::PlatformOptions{authority});
      });
    }
    auto server = lighttpd::Server::start(options, folder_);
    ASSERT_TRUE(server.has_value()) << server.error();
    server_.emplace(std::move(*server));
  }

  // The log is printed first, while the server object can still name it and the folder still
  // exists; then the server goes, and the folder last.
  void TearDown() override {
    if (HasFailure() && server_) {
      std::ifstream log(server_->error_log());
      std::cerr << std::string(std::istreambuf_iterator<char>(log), {}) << "\n";
    }
    server_.reset();
    if (!folder_.empty()) std::filesystem::remove_all(folder_);
  }

  // Builds a new client per call over the shared session, so tests can vary the folder or the
  // password while https clients still use the provider set in SetUp.
  Client client(std::string_view path = "dav/", std::string password = "s3cret") const {
    auto endpoint = Endpoint::loopback(server_->url(path));
    EXPECT_TRUE(endpoint.has_value());
    return Client::builder(*endpoint)
        .session(session_)
        .authentication(Authentication::basic("ann", std::move(password)))
        .build();
  }

  // Looks at the server's folder directly, so expectations don't depend on the client under test.
  // The iterator throws when the folder is missing, so an empty result also proves that the folder
  // exists.
  std::vector<std::string> on_disk(const std::filesystem::path& relative) const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder_ / "root" / relative)) {
      names.push_back(entry.path().filename().string());
    }
    // Directory iteration has no defined order; sorting makes the result comparable with a literal
    // list.
    std::sort(names.begin(), names.end());
    return names;
  }

  std::filesystem::path folder_;
  vesk_part_http::session::Session session_;
  std::optional<lighttpd::Server> server_;
};

TEST_P(LighttpdDav, ProbePassesAndRemovesItsCollection) {
  auto probed = run(client().probe_folder(false, true));
  ASSERT_TRUE(probed) << int(probed.error().stage) << " " << probed.error().error.debug();
  EXPECT_TRUE(on_disk("dav").empty());

  auto missing = run(client("dav/missing/").probe_folder(false, true));
  ASSERT_FALSE(missing);
  // With the first argument false the probe doesn't make the folder, so it ends at stage 1 with
  // the server's 404.
  EXPECT_EQ(missing.error().stage, 1);
  EXPECT_EQ(missing.error().error.status(), 404);

  // Asked to, the probe makes the missing folder first.
  EXPECT_TRUE(run(client("dav/made/").probe_folder(true, true)));
  // A single entry shows two things: the refused probe left no "missing" folder behind, and the
  // successful one removed what it had made.
  EXPECT_EQ(on_disk("dav"), std::vector<std::string>{"made"});
}

TEST_P(LighttpdDav, DocumentsObjectsAndConditionalWrites) {
  WebDavStore store(client());
  // The served folder starts empty, so this has to make the parent "tarnwick-v1" as well as "a".
  ASSERT_TRUE(run(store.ensure_directory({"tarnwick-v1", "a"})));
  ASSERT_TRUE(run(store.ensure_directory({"tarnwick-v1", "a"})));  // existing: 405, confirmed
  // The value tells whether the name was already taken: false for the first write, true for the
  // second, whose content "2" is dropped, as the read below shows.
  EXPECT_FALSE(run(store.create({"tarnwick-v1", "a"}, "x.json", bytes("1"))).value());
  EXPECT_TRUE(run(store.create({"tarnwick-v1", "a"}, "x.json", bytes("2"))).value());
  auto version = run(store.version({"tarnwick-v1", "a"}, "x.json"));
  ASSERT_TRUE(version && *version) << version.error().display();
  EXPECT_EQ((*version)->bytes, bytes("1"));
  // Copied now so that it still names the content "1" after the next write has changed the file.
  const std::string stale = (*version)->etag;
  // The tag still matches, so "1" becomes "3" and the value is true. The same tag then no longer
  // matches, so "4" is turned down with false rather than an error, and so is "5", which comes
  // with no tag while the file exists.
  EXPECT_TRUE(run(store.replace({"tarnwick-v1", "a"}, "x.json", stale, bytes("3"))).value());
  EXPECT_FALSE(run(store.replace({"tarnwick-v1", "a"}, "x.json", stale, bytes("4"))).value());
  EXPECT_FALSE(
      run(store.replace({"tarnwick-v1", "a"}, "x.json", std::nullopt, bytes("5"))).value());
  EXPECT_EQ(run(store.get({"tarnwick-v1", "a"}, "x.json")).value(), bytes("3"));

  auto members = run(store.index({"tarnwick-v1", "a"}));
  ASSERT_TRUE(members) << members.error().display();
  ASSERT_EQ(members->size(), 1u);
  EXPECT_EQ(members->front().first, "x.json");
  // The tag from the listing has to equal the one from a single read, or a caller comparing the
  // two would see changes that never happened.
  EXPECT_EQ(members->front().second,
            run(store.version({"tarnwick-v1", "a"}, "x.json")).value()->etag);
  // Folders are listed with a trailing slash, which tells them from files.
  EXPECT_EQ(run(store.list({"tarnwick-v1"})).value(), std::vector<std::string>{"a/"});

  // There is no y.json yet, so the callback gets an empty optional and its "new" becomes the
  // stored content.
  auto reconciled = run(vesk_sync::documents::reconcile(
      std::make_shared<WebDavStore>(client()), {"tarnwick-v1", "a"}, "y.json",
      [](const std::optional<Bytes>& remote) -> vesk_sync::store::StoreResult<Bytes> {
        return remote ? *remote : bytes("new");
      }));
  ASSERT_TRUE(reconciled) << reconciled.error().display();
  EXPECT_EQ(reconciled->bytes, bytes("new"));
  EXPECT_TRUE(run(store.delete_object({"tarnwick-v1", "a"}, "y.json")).value());
  // Deleting a name that is already gone is a normal result, false, and not an error.
  EXPECT_FALSE(run(store.delete_object({"tarnwick-v1", "a"}, "y.json")).value());
  EXPECT_EQ(run(store.put({"nowhere"}, "z", bytes("z"))).error().kind, StoreErrorKind::protocol);
}

TEST_P(LighttpdDav, FilesAreUploadedThroughTheTransfersFolder) {
  WebDavStore store(client());
  ASSERT_TRUE(run(store.ensure_directory({"files"})));
  const std::filesystem::path file = folder_ / "local.bin";
  std::string content(100000, '\0');
  // The bytes run 0, 7, 14 and so on, wrapping at 256: index 37 gives 259, stored as 3. As 7 is
  // odd, all 256 byte values occur, including zeros and line ends, so any text handling on the way
  // would show.
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7);
  std::ofstream(file, std::ios::binary) << content;
  std::vector<std::uint64_t> reports;
  auto created = run(store.create_file_with_progress(
      {"files"}, "f.bin", file, 1 << 20, [&](std::uint64_t sent) { reports.push_back(sent); }));
  ASSERT_TRUE(created) << created.error().display();
  // The expected size and hash come from the content in memory, not from what the server stored.
  EXPECT_EQ(*created, (FileCreation{FileCreation::Created{
                          content.size(), vesk_sync::store::sha256(bytes(content))}}));
  EXPECT_EQ(reports.front(), 0u);
  EXPECT_EQ(reports.back(), content.size());
  EXPECT_TRUE(std::is_sorted(reports.begin(), reports.end()));
  EXPECT_EQ(lighttpd::read_file(folder_ / "root" / "dav" / "files" / "f.bin").value(),
            bytes(content));
  // A second upload to a taken name reports Exists as a result, not as an error.
  EXPECT_EQ(run(store.create_file({"files"}, "f.bin", file, 1 << 20)).value(),
            FileCreation{FileCreation::Exists{}});
  // Neither the finished upload nor the refused one may leave a file in the transfers folder,
  // which itself stays.
  EXPECT_TRUE(on_disk("dav/vesk-transfers-v1").empty());
}

TEST_P(LighttpdDav, WrongPasswordIsUnauthorized) {
  WebDavStore store(client("dav/", "wrong"));
  // Building the client sends no password check; the refusal appears with the first request.
  auto listed = run(store.list({}));
  ASSERT_FALSE(listed);
  EXPECT_EQ(listed.error().display(), "store.unauthorized");
}

INSTANTIATE_TEST_SUITE_P(Schemes, LighttpdDav, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "https" : "http"; });

// rclone's WebDAV server on a port it picks, stopped by its process id.
class RcloneDav : public ::testing::Test {
 protected:
  void SetUp() override {
    auto folder = lighttpd::make_folder();
    ASSERT_TRUE(folder.has_value()) << folder.error();
    folder_ = *folder;
    std::filesystem::create_directories(folder_ / "root");
    int pipe_fds[2];
    // Close-on-exec keeps the original pipe ends out of rclone. The copy that dup2 puts on
    // descriptor 2 doesn't inherit the flag, so the server's log still reaches the pipe.
    ASSERT_EQ(::pipe2(pipe_fds, O_CLOEXEC), 0);
    const std::string root = (folder_ / "root").string();
    const std::string config = (folder_ / "rclone.conf").string();
    pid_ = ::fork();
    // The child sends its error output into the pipe and becomes rclone, with port 0 letting the
    // system choose a free port. If exec fails, _exit ends the child at once, without running the
    // test program's exit handlers in it.
    if (pid_ == 0) {
      ::dup2(pipe_fds[1], 2);
      ::execlp("rclone", "rclone", "serve", "webdav", root.c_str(), "--addr", "127.0.0.1:0",
               "--config", config.c_str(), "-v", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(pipe_fds[1]);
    output_ = ::fdopen(pipe_fds[0], "r");
    // The server names its address once it listens.
    char line[4096];
    while (std::fgets(line, sizeof line, output_)) {
      const std::string_view text(line);
      const auto at = text.find("started on http://");
      if (at == std::string_view::npos) continue;
      std::string url(text.substr(at + std::string_view("started on ").size()));
      while (!url.empty() && (url.back() == '\n' || url.back() == ']')) url.pop_back();
      url_ = url;
      break;
    }
    VESK_NEEDS_INSTALLED(!url_.empty()) << "rclone is not installed or did not start";
    // Keep reading its log so that it never blocks on a full pipe.
    drain_ = std::thread([file = output_] {
      char buffer[4096];
      while (std::fread(buffer, 1, sizeof buffer, file) > 0) {
      }
    });
  }
  void TearDown() override {
    // The check matters because kill with -1, the initial value and also what a failed fork
    // returns, would signal every process the user may signal.
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
    // The order is fixed: the server's exit closes the pipe, which lets the thread finish, and the
    // stream it reads may be closed after that.
    if (drain_.joinable()) drain_.join();
    if (output_) std::fclose(output_);
    if (!folder_.empty()) std::filesystem::remove_all(folder_);
  }

  std::filesystem::path folder_;
  pid_t pid_ = -1;
  std::FILE* output_ = nullptr;
  std::thread drain_;
  std::string url_;
  vesk_part_http::session::Session session_;
};

TEST_F(RcloneDav, ProbeRefusesAServerIgnoringPreconditions) {
  auto endpoint = Endpoint::loopback(url_);
  ASSERT_TRUE(endpoint) << url_;
  auto client = Client::builder(*endpoint).session(session_).build();
  auto probed = run(client.probe_folder(false, true));
  ASSERT_FALSE(probed);
  // Stage 4 shows that the probe got past the folder check that fails at stage 1, and the Protocol
  // kind that the server's behaviour was refused, not the connection.
  EXPECT_EQ(probed.error().stage, 4);
  EXPECT_TRUE(probed.error().error.is<vesk_webdav::Error::Protocol>())
      << probed.error().error.debug();
}

}  // namespace
}  // namespace vesk_sync_webdav
