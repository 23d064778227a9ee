// What the end-to-end tests of the tarnwick program share: a fresh folder for a run's home and
// data, the program's launch on an X server over such a folder with its automation server on,
// and the driver that sends it steps and takes its pictures. The test binary defines
// TARNWICK_PROGRAM, the path of the built program.
#pragma once

#include <vesk_script_protocol/json_value.hpp>
#include <vesk_script_testing/driver.hpp>
#include <vesk_script_testing/reply.hpp>
#include <vesk_script_testing/steps.hpp>
#include <vesk_testing/pictures.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace tarnwick_testing {

using Fields = vesk_script_testing::StepFields;

// A fresh folder under the temporary folder, named `prefix` and six random characters, removed
// with everything in it afterwards; its path is empty when it could not be made.
class TempFolder {
 public:
  explicit TempFolder(std::string_view prefix) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The program on the display over a data folder in `home`, with the automation server on, none
// of the variables that would give it other folders, another id, a walkthrough, a locale or a
// theme, and besides those the variables of `set` ("NAME=value") and without those of `unset`.
inline vesk_script_testing::Launch tarnwick_launch(const std::string& display,
                                                   const std::filesystem::path& home,
                                                   const std::vector<std::string>& set = {},
                                                   const std::vector<std::string>& unset = {}) {
  vesk_script_testing::Launch launch{
      .argv = {TARNWICK_PROGRAM},
      .set = vesk_script_testing::gtk_on_display(display),
      .unset = {"VESK_DATA_DIR", "VESK_CACHE_DIR", "VESK_APP_ID", "TARNWICK_WALKTHROUGH",
                "VESK_LOCALE", "VESK_THEME"}};
  launch.set.insert(launch.set.end(),
                    {"HOME=" + home.string(), "XDG_DATA_HOME=" + (home / "data").string(),
                     "XDG_CONFIG_HOME=" + (home / "config").string(),
                     "XDG_CACHE_HOME=" + (home / "cache").string(), "VESK_SCRIPT=1"});
  launch.set.insert(launch.set.end(), set.begin(), set.end());
  launch.unset.insert(launch.unset.end(), unset.begin(), unset.end());
  return launch;
}

// Asks `holds` until it answers true, for at most `limit`, with a short breath between asks: how
// these tests wait for what they check, however loaded the machine. Answers the last answer.
template <typename Holds>
bool poll_until(Holds&& holds, std::chrono::seconds limit = std::chrono::seconds(30)) {
  const auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (holds()) return true;
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

// {"op": "toolbar", "item": item}: the toolbar's item, as a click on it.
inline Fields toolbar(std::string item) {
  Fields fields = vesk_script_testing::op("toolbar");
  fields.emplace("item", vesk_script_protocol::JsonValue(std::move(item)));
  return fields;
}

// Chooses the row `index` (from 0) of the list or picker.
inline Fields select(std::string id, int index) {
  Fields fields = vesk_script_testing::with_id("select", std::move(id));
  fields.emplace("index", vesk_script_protocol::JsonValue(index));
  return fields;
}

// The window's screenshot named `name`, waiting up to 30 seconds for it.
inline Fields screenshot(std::string name) {
  Fields fields = vesk_script_testing::op("screenshot");
  fields.emplace("name", vesk_script_protocol::JsonValue(std::move(name)));
  fields.emplace("timeout_secs", vesk_script_protocol::JsonValue(30));
  return fields;
}

// The middle of the element lies inside the window's picture (whatever its colour).
inline Fields in_window(std::string id) {
  Fields fields = vesk_script_testing::with_id("sample_pixel", std::move(id));
  fields.emplace("x", vesk_script_protocol::JsonValue(0.5));
  fields.emplace("y", vesk_script_protocol::JsonValue(0.5));
  fields.emplace("color", vesk_script_protocol::JsonValue("#808080"));
  fields.emplace("tolerance", vesk_script_protocol::JsonValue(255));
  return fields;
}

// The program under automation and the driver's connection to it; the program is stopped when
// this goes out of scope.
class Tarnwick {
 public:
  explicit Tarnwick(const vesk_script_testing::Launch& launch) : program_(launch) {}
  // The program as tarnwick_launch starts it, with nothing more.
  Tarnwick(const std::string& display, const std::filesystem::path& home)
      : program_(tarnwick_launch(display, home)) {}

  bool connected() const { return program_.connected(); }
  bool running() { return program_.running(); }
  // How it ended, once `running` found it ended (see vesk_script_testing::Child::ended_with).
  std::optional<int> ended_with() const { return program_.ended_with(); }
  bool signal(int number) { return program_.signal(number); }
  void stop() { program_.stop(); }

  // Sends one step and answers the reply's JSON object (null when the connection failed).
  vesk_script_protocol::JsonValue send(const Fields& step) {
    return program_.send(vesk_script_protocol::JsonValue::object(step));
  }

  // Sends the step and fails the test (with the program's words) unless it succeeded.
  vesk_script_protocol::JsonValue ok(const Fields& step) {
    vesk_script_protocol::JsonValue reply = send(step);
    EXPECT_TRUE(vesk_script_testing::ok(reply))
        << vesk_script_protocol::JsonValue::object(step).dump() << " answered "
        << reply.dump().substr(0, 600);
    return reply;
  }

  // Makes a task in the inbox and gives it the title; its editor stays open.
  void new_task(const std::string& title) {
    ok(vesk_script_testing::navigate("inbox"));
    ok(vesk_script_testing::waiting_for("item_list"));
    ok(toolbar("new_task"));
    ok(vesk_script_testing::waiting_for("item_title"));
    ok(vesk_script_testing::input("item_title", title));
  }

  // Sends the step until it succeeds (30 seconds at most); when it never did, fails the test
  // with the last reply and answers false.
  bool eventually(const Fields& step) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    vesk_script_protocol::JsonValue reply;
    while (std::chrono::steady_clock::now() < until) {
      reply = send(step);
      if (vesk_script_testing::ok(reply)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ADD_FAILURE() << vesk_script_protocol::JsonValue::object(step).dump()
                  << " never held: " << reply.dump().substr(0, 600);
    return false;
  }

  // The window's picture, kept as `name`.png in the folder VESK_TEST_PICTURES names; an empty
  // picture (and a failure of the test) when the screenshot is no PNG.
  vesk_script_testing::Picture picture(const std::string& name) {
    const vesk_script_protocol::JsonValue reply = ok(screenshot(name));
    const std::vector<std::uint8_t> png =
        vesk_script_testing::from_base64(vesk_script_testing::member_text(reply, "png_base64"));
    vesk_testing::keep_picture(name, png);
    auto decoded = vesk_script_testing::decode_png(png);
    if (!decoded) {
      ADD_FAILURE() << name << ": " << decoded.error();
      return {};
    }
    return std::move(*decoded);
  }

 private:
  vesk_script_testing::AutomatedProgram program_;
};

}  // namespace tarnwick_testing
