// The entry point of every test binary. CTest runs each test alone in a process of its own, many
// at once; before any test runs, this gives the process a private folder and points the home
// folder, the XDG base folders, the temporary folder and the session bus into it, so code that
// falls back on the user's folders or on fixed names in /tmp neither reaches the real ones nor
// meets a test running beside it. The folder is removed when the tests end.
#include <execinfo.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstring>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

namespace {

namespace fs = std::filesystem;

// Set in the environment of the process that made the folder, so that the processes it starts
// (death tests, or a copy of the binary a test runs) share the folder instead of making another.
constexpr const char* kSandboxVariable = "VESK_TEST_SANDBOX";

bool is_own_private_folder(const fs::path& folder) {
  struct stat info {};
  return ::lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
         info.st_uid == ::geteuid() && (info.st_mode & 077) == 0;
}

class Sandbox {
 public:
  // Returns false when no private folder could be made; the tests must not run then.
  bool enter() {
    if (const char* inherited = std::getenv(kSandboxVariable)) {
      if (is_own_private_folder(inherited)) return true;  // a child: the parent owns the folder
    }
    const char* tmpdir = std::getenv("TMPDIR");
    const fs::path base = tmpdir != nullptr && tmpdir[0] == '/' ? fs::path(tmpdir) : "/tmp";
    std::string pattern = (base / "vesk-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      std::perror(("vesk tests: cannot make a private folder in " + base.string()).c_str());
      return false;
    }
    root_ = pattern;
    owner_ = ::getpid();

    const fs::path home = *root_ / "home";
    const struct {
      const char* variable;
      fs::path folder;
    } folders[] = {
        {"HOME", home},
        {"XDG_CONFIG_HOME", home / ".config"},
        {"XDG_DATA_HOME", home / ".local/share"},
        {"XDG_STATE_HOME", home / ".local/state"},
        {"XDG_CACHE_HOME", home / ".cache"},
        {"XDG_RUNTIME_DIR", *root_ / "run"},
        {"TMPDIR", *root_ / "tmp"},
    };
    for (const auto& [variable, folder] : folders) {
      std::error_code error;
      fs::create_directories(folder, error);
      fs::permissions(folder, fs::perms::owner_all, error);
      if (error) {
        std::fprintf(stderr, "vesk tests: cannot make %s: %s\n", folder.c_str(),
                     error.message().c_str());
        return false;
      }
      ::setenv(variable, folder.c_str(), 1);
    }
    // Nothing listens there: libraries that would talk to the desktop's session bus (the secret
    // store, settings) fail fast instead of touching the user's keyring. Tests that need a bus
    // start a private one (scripts/with-keyring).
    ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (*root_ / "run/no-bus").string()).c_str(),
             1);
    // The application's own overrides of its data folders would lead writes out of the sandbox.
    ::unsetenv("VESK_DATA_DIR");
    ::unsetenv("VESK_CACHE_DIR");
    ::setenv(kSandboxVariable, root_->c_str(), 1);
    return true;
  }

  // Removes the folder, in the process that made it only (a forked child leaves it alone).
  void leave() {
    if (!root_ || ::getpid() != owner_) return;
    std::error_code error;
    // Tests may leave folders without permissions behind; give them back before removing.
    for (auto it = fs::recursive_directory_iterator(
             *root_, fs::directory_options::skip_permission_denied, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
      if (it->is_directory(error) && !it->is_symlink(error)) {
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, error);
        error.clear();
      }
    }
    fs::remove_all(*root_, error);
  }

 private:
  std::optional<fs::path> root_;
  pid_t owner_ = 0;
};

// A crash (also one after the last test, while the process exits) says in which thread it
// happened and where, before the process dies of the same signal. Only what is safe in a signal
// handler runs here; the sanitizers report crashes themselves.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
void tell_crash(int signal) {
  char name[32] = "?";
  pthread_getname_np(pthread_self(), name, sizeof name);
  const char* what = sigabbrev_np(signal);
  const auto put = [](const char* text) {
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, text, std::strlen(text));
  };
  put("\n*** fatal signal SIG");
  put(what != nullptr ? what : "?");
  put(" in thread \"");
  put(name);
  put("\"; its stack (addr2line -f -e <binary> <offset> names the functions):\n");
  void* frames[64];
  ::backtrace_symbols_fd(frames, ::backtrace(frames, 64), STDERR_FILENO);
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

void tell_crashes() {
  // backtrace() loads its unwinder on first use, which is not safe inside the handler.
  void* warm[1];
  ::backtrace(warm, 1);
  for (const int signal : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT}) {
    struct sigaction action {};
    action.sa_handler = tell_crash;
    action.sa_flags = SA_RESETHAND | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
  }
}
#else
void tell_crashes() {}
#endif

}  // namespace

int main(int argc, char** argv) {
  tell_crashes();
  Sandbox sandbox;
  if (!sandbox.enter()) return 1;
  ::testing::InitGoogleMock(&argc, argv);
  const int result = RUN_ALL_TESTS();
  sandbox.leave();
  return result;
}
