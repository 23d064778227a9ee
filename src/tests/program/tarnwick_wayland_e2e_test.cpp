// The tarnwick program under a Wayland compositor that the test starts: weston's headless back
// end, on an output of 1024 × 700 points. Wayland tells an application nothing of the part of
// the monitor that panels leave free: the first window comes up with room for a panel at the top
// and at the bottom (weston's own panel takes 43 points at one edge) rather than as large as the
// whole monitor. Skipped where weston is not installed.
#include "tarnwick_driver.hpp"

#include <vesk_script_testing/driver.hpp>
#include <vesk_script_testing/reply.hpp>
#include <vesk_script_testing/steps.hpp>

#include <gtest/gtest.h>
#include <vesk_testing/skips.hpp>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr int kOutputWidth = 1024;
constexpr int kOutputHeight = 700;
// What weston's panel takes at its edge.
constexpr int kPanel = 43;

std::optional<std::filesystem::path> find_weston() {
  const char* path = std::getenv("PATH");
  std::string rest = path != nullptr ? path : "/usr/bin:/bin";
  for (std::size_t start = 0; start <= rest.size();) {
    const std::size_t end = std::min(rest.find(':', start), rest.size());
    const std::filesystem::path candidate =
        std::filesystem::path(rest.substr(start, end - start)) / "weston";
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return std::nullopt;
}

// weston's headless back end in a runtime folder of its own; stopped in the destructor.
class Weston {
 public:
  Weston(const std::filesystem::path& program, const std::filesystem::path& runtime)
      : socket_(runtime / "wayland-test") {
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace);
    pid_ = fork();
    if (pid_ == 0) {
      setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
      unsetenv("DISPLAY");
      unsetenv("WAYLAND_DISPLAY");
      const std::string width = "--width=" + std::to_string(kOutputWidth);
      const std::string height = "--height=" + std::to_string(kOutputHeight);
      execl(program.c_str(), "weston", "--backend=headless-backend.so", "--socket=wayland-test",
            width.c_str(), height.c_str(), "--idle-time=0", static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  ~Weston() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
  Weston(const Weston&) = delete;
  Weston& operator=(const Weston&) = delete;

  // Whether the compositor listens on its socket (waiting for it a while).
  bool listening() const {
    return pid_ > 0 &&
           tarnwick_testing::poll_until([&] { return std::filesystem::exists(socket_); });
  }

 private:
  std::filesystem::path socket_;
  pid_t pid_ = -1;
};

TEST(TarnwickWayland, TheFirstWindowLeavesRoomForPanelsWhereTheirPlaceIsUnknown) {
  const auto weston = find_weston();
  VESK_NEEDS_INSTALLED(weston) << "weston is not installed (scripts/setup installs it)";
  tarnwick_testing::TempFolder home("tarnwick-wayland");
  tarnwick_testing::TempFolder runtime("tarnwick-wayland-runtime");
  ASSERT_FALSE(home.path().empty());
  ASSERT_FALSE(runtime.path().empty());
  Weston compositor(*weston, runtime.path());
  ASSERT_TRUE(compositor.listening()) << "weston did not start";

  vesk_script_testing::Launch launch = tarnwick_testing::tarnwick_launch("", home.path());
  std::erase_if(launch.set, [](const std::string& entry) {
    return entry.starts_with("DISPLAY=") || entry.starts_with("GDK_BACKEND=");
  });
  launch.set.insert(launch.set.end(), {"GDK_BACKEND=wayland", "WAYLAND_DISPLAY=wayland-test",
                                       "XDG_RUNTIME_DIR=" + runtime.path().string()});
  launch.unset.emplace_back("DISPLAY");
  tarnwick_testing::Tarnwick app(launch);
  ASSERT_TRUE(app.connected()) << "tarnwick never answered on its automation socket";
  app.ok(vesk_script_testing::waiting_for("quick_capture"));
  // The content's picture, below the header bar (at least 30 points high): the whole window
  // leaves a panel's height free above and below it.
  const vesk_script_testing::Picture shot = app.picture("wayland-first-window");
  EXPECT_GT(shot.height, 300u);
  EXPECT_LE(static_cast<int>(shot.height) + 30, kOutputHeight - 2 * kPanel) << shot.height;
  EXPECT_LE(static_cast<int>(shot.width), kOutputWidth - 2 * kPanel) << shot.width;
}

}  // namespace
