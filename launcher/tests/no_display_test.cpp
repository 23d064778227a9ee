// The demo started where no display can be opened: it says which display failed and how to get
// one, starts nothing (no automation server, no clean-exit line) and ends with status 1.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace vesk {
namespace {

struct Ended {
  int status = -1;  // the exit status, -1 when it did not exit normally
  std::string output;  // standard output and standard error together
};

// Runs the demo with this process's environment minus the display variables, plus `extra`.
Ended run_demo(const std::vector<std::string>& extra) {
  std::vector<std::string> env;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string var(*entry);
    const std::string name = var.substr(0, var.find('='));
    if (name == "DISPLAY" || name == "WAYLAND_DISPLAY" || name == "GDK_BACKEND" ||
        name.starts_with("VESKSCRIPT_")) {
      continue;
    }
    env.push_back(var);
  }
  env.insert(env.end(), extra.begin(), extra.end());
  std::vector<char*> vars;
  for (auto& var : env) vars.push_back(var.data());
  vars.push_back(nullptr);

  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
  std::string program = VESK_DEMO_PROGRAM;
  char* argv[] = {program.data(), nullptr};
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv, vars.data());
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  Ended ended;
  if (spawned != 0) {
    close(fds[0]);
    return ended;
  }
  // A minute is far more than a failed start needs; a demo that runs on is stopped.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        give_up - std::chrono::steady_clock::now());
    pollfd wait{fds[0], POLLIN, 0};
    if (left.count() <= 0 || poll(&wait, 1, static_cast<int>(left.count())) != 1) {
      kill(pid, SIGKILL);
      break;
    }
    char chunk[4096];
    const ssize_t got = read(fds[0], chunk, sizeof chunk);
    if (got <= 0) break;
    ended.output.append(chunk, static_cast<std::size_t>(got));
  }
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status)) ended.status = WEXITSTATUS(status);
  return ended;
}

TEST(DemoWithoutDisplay, SaysHowToGetOneAndEndsWithStatusOneWithoutAStartedRun) {
  struct Case {
    std::vector<std::string> env;
    std::string names;  // how the message names the display
  };
  const Case cases[] = {
      {{}, "(neither DISPLAY nor WAYLAND_DISPLAY is set)"},
      {{"DISPLAY=:"}, "\":\""},
      // Automation asked for: still nothing starts.
      {{"VESKSCRIPT_PORT=0", "VESKSCRIPT_TOKEN=0123456789abcdef0123"}, "(neither"},
  };
  for (const Case& c : cases) {
    const Ended ended = run_demo(c.env);
    SCOPED_TRACE(ended.output);
    EXPECT_EQ(ended.status, 1);
    EXPECT_NE(ended.output.find("vesk: cannot open display " + c.names), std::string::npos);
    EXPECT_NE(ended.output.find("scripts/with-display"), std::string::npos);
    EXPECT_EQ(ended.output.find("Clean exit"), std::string::npos);
    EXPECT_EQ(ended.output.find("vesk-script"), std::string::npos);
  }
}

}  // namespace
}  // namespace vesk
