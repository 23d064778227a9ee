// Running a test body in a forked child whose standard error is captured.
#pragma once

#include <vesk_core/tree/access.hpp>

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>

namespace vesk_core::testing_support {

struct ChildRun {
  int status = -1;
  std::string stderr_text;

  bool passed() const { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }
};

// Runs `body` in a child process with plain logging and none of the framework's environment
// switches set. Unless the body ends the child itself, the child exits 0, or 1 when a test
// assertion failed in it.
inline ChildRun in_child(const std::function<void()>& body) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return {};
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    close(pipe_fds[0]);
    dup2(pipe_fds[1], STDERR_FILENO);
    close(pipe_fds[1]);
    ::setenv("NO_COLOR", "1", 1);
    for (const char* name : {"VESK_LOG", "VESK_WINDOW", "VESK_OPEN_URL", "VESK_AUTODRIVE",
                             "VESK_APP_VERSION", "VESK_MEMORY_PROFILE"}) {
      ::unsetenv(name);
    }
    body();
    // The thread's root leaves an installed tree alive when the thread ends; the leak checker
    // of sanitized builds wants it gone.
    if (tree::has_tree()) tree::uninstall_tree();
    std::fflush(nullptr);
    std::exit(::testing::Test::HasFailure() ? 1 : 0);
  }
  close(pipe_fds[1]);
  ChildRun run;
  char buffer[4096];
  ssize_t got = 0;
  while ((got = read(pipe_fds[0], buffer, sizeof buffer)) > 0) {
    run.stderr_text.append(buffer, static_cast<std::size_t>(got));
  }
  close(pipe_fds[0]);
  waitpid(pid, &run.status, 0);
  return run;
}

// How often `part` stands in `text`.
inline std::size_t count_of(const std::string& text, std::string_view part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

}  // namespace vesk_core::testing_support
