// The list of tests that only run inside their parent test, and the switch that turns a missing
// installed dependency from a skip into a failure (see vesk_testing/skips.hpp).
#include "vesk_testing/skips.hpp"

#include <cstdlib>
#include <string_view>

namespace vesk_testing {
namespace {

struct ChildTest {
  std::string_view name;    // suite.test
  std::string_view reason;  // why it only runs inside its parent
};

// Each of these is started by the named parent test in a process of its own, with the state
// only that process can have; ctest runs it on its own too, where it skips.
constexpr ChildTest kChildTests[] = {
    {"FullDiskChild.TheSyncResumesWithinSecondsOfRoomComingBack",
     "run by FullDisk.ASyncThatFillsTheDiskResumesOnceThereIsRoom inside a user and mount "
     "namespace, where it mounts a small file system to fill"},
    {"PlannerImportChild.DownloadsIntoTheFileUntilKilled",
     "run by the killed-import test (PlannerImport), which kills the process in the middle of an "
     "import"},
    {"PlatformCookieFile.ChildAfterRestart",
     "run by PlatformCookieFile.KeptAcrossARestartWithoutSessionOrExpiredCookies as the "
     "restarted process that reads the cookie file back"},
    {"SettingsGtk.SecondProcessStartsDark",
     "run by SettingsGtk.ClickingDarkStoresItDarkensTheWindowAndLastsIntoTheNextProcess as the "
     "next process, which starts with the preferences the first one stored"},
    {"ImagesTest.VectorImageAtScaleTwoChild",
     "run by its parent test on a screen of scale 2, which GDK reads only when it starts"},
};

bool switched_on(const char* variable) {
  const char* value = std::getenv(variable);
  return value != nullptr && std::string_view(value) == "1";
}

std::string running_test() {
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  if (info == nullptr) return {};
  return std::string(info->test_suite_name()) + "." + info->name();
}

}  // namespace

bool installed_required() {
  return switched_on("VESK_REQUIRE_INSTALLED") || switched_on("VESK_REQUIRE_DICTIONARIES");
}

std::string child_test_reason() {
  const std::string name = running_test();
  for (const ChildTest& child : kChildTests) {
    if (child.name == name) return std::string(child.reason);
  }
  return {};
}

const char* installed_message() {
  return installed_required()
             ? "Missing, though scripts/setup installs it and this run requires it:"
             : "Missing (scripts/setup installs it):";
}

std::string child_test_message() {
  const std::string reason = child_test_reason();
  if (!reason.empty()) return reason;
  return running_test() +
         " runs only inside a parent test but is not in the list of such tests "
         "(kChildTests in testing/main/skips.cpp)";
}

}  // namespace vesk_testing
