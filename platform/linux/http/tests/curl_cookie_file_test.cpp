// The platform's cookies outlive the process: cookies a server sets (Apache, with mod_headers)
// are written to the data folder's cookie file (owner-only, session cookies left out), a new
// process reads it at its first use and sends what is kept and unexpired, and clear_cookies
// leaves the file empty.
#include <vesk_part_http/client/client.hpp>
#include <vesk_part_http/client/config.hpp>
#include <vesk_part_http/request.hpp>
#include <vesk_part_http/testing/server.hpp>
#include <vesk_process/storage.hpp>
#include <vesk_testing_apache/apache.hpp>

#include <gtest/gtest.h>
#include <vesk_testing/skips.hpp>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

extern char** environ;

namespace vesk_part_http::platform {
namespace {

using namespace client;
namespace apache = vesk_testing::apache;
namespace fs = std::filesystem;

constexpr const char* kChildUrl = "VESK_COOKIE_CHILD_URL";

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream out;
  out << in.rdbuf();
  return out.str();
}

fs::path cookie_file() {
  auto folder = vesk_process::storage::data_dir();
  EXPECT_TRUE(folder.has_value());
  return folder.value_or(fs::path()) / "vesk-http-cookies.txt";
}

std::expected<Response, HttpError> get(const std::string& url) {
  // Platform cookies (the default), no cache.
  return ClientBuilder().cache(Cache::off()).build().fetch_future(Request(Method::GET, url)).wait();
}

// Runs this test program again with only the child test, the server's address in its
// environment; its output and whether it passed.
std::pair<bool, std::string> run_child(const std::string& url) {
  const fs::path output = fs::path(std::getenv("HOME")) / "child-output.txt";
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) environment.emplace_back(*entry);
  environment.push_back(std::string(kChildUrl) + "=" + url);
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::string self = fs::read_symlink("/proc/self/exe");
  std::string filter = "--gtest_filter=PlatformCookieFile.ChildAfterRestart";
  char* argv[] = {self.data(), filter.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, self.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return {false, "could not start the child"};
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  const std::string text = read_text(output);
  return {WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
              text.find("[  PASSED  ] 1 test") != std::string::npos,
          text};
}

TEST(PlatformCookieFile, KeptAcrossARestartWithoutSessionOrExpiredCookies) {
  VESK_NEEDS_INSTALLED(apache::available()) << "apache2 is not installed";
  auto echo = testing::Server::start();
  ASSERT_TRUE(echo.has_value());
  auto folder = apache::make_folder();
  ASSERT_TRUE(folder.has_value());
  fs::create_directories(*folder / "root");
  std::ofstream(*folder / "root" / "set.txt") << "set";
  auto started = apache::Server::start(
      {.document_root = *folder / "root",
       .webdav = false,
       .modules = {"headers"},
       .config_lines = {"<Files \"set.txt\">",
                        "Header add Set-Cookie \"kept=1; Max-Age=3600; Path=/\"",
                        "Header add Set-Cookie \"session=1; Path=/\"", "</Files>"}},
      *folder);
  ASSERT_TRUE(started.has_value()) << started.error();
  std::optional<apache::Server> apache_server(std::move(*started));

  // Cookies are host-wide, not port-wide: those Apache sets go to the echo server as well.
  ASSERT_TRUE(get(apache_server->url("/set.txt")).has_value());
  auto sent = get(echo->url("/cookies"));
  ASSERT_TRUE(sent.has_value());
  EXPECT_EQ(sent->text(), "kept=1; session=1");
  // Every transport of the process shares them.
  EXPECT_EQ(platform_transport(TransportConfig{})->cookies().size(), 2u);

  const fs::path file = cookie_file();
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0) << file;
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  const std::string written = read_text(file);
  EXPECT_TRUE(written.starts_with("kept\t1\t127.0.0.1\t/\t")) << written;
  EXPECT_EQ(written.find("session"), std::string::npos) << written;
  // A cookie that has expired since it was written is not sent.
  std::ofstream(file, std::ios::app) << "old\t1\t127.0.0.1\t/\t1000\to\n";

  const auto [passed, output] = run_child(echo->url("/cookies"));
  EXPECT_TRUE(passed) << output;
  EXPECT_TRUE(fs::exists(file));
  EXPECT_EQ(read_text(file), "") << "clear_cookies leaves none on disk";
  apache_server.reset();
  fs::remove_all(*folder);
}

// Run by the test above in a process of its own.
TEST(PlatformCookieFile, ChildAfterRestart) {
  const char* url = std::getenv(kChildUrl);
  VESK_CHILD_TEST(url != nullptr);
  auto sent = get(url);
  ASSERT_TRUE(sent.has_value()) << sent.error().debug();
  EXPECT_EQ(sent->text(), "kept=1");
  Client client = ClientBuilder().cache(Cache::off()).build();
  ASSERT_EQ(client.cookies().size(), 1u);
  client.clear_cookies();
  EXPECT_TRUE(client.cookies().empty());
}

}  // namespace
}  // namespace vesk_part_http::platform
