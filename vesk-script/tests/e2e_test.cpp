// End to end on the GTK back end: the test starts a private X server, runs the automation test
// application on it with a fresh random token and drives it over the loopback script server
// like an outside driver would: waiting, typing, tapping, checking text, an in-process
// screenshot whose pixel (decoded with libpng) is the one the sample step reads, the id
// catalogue, the case listing and a conformance run. The session is recorded to a script, which
// is then played back step by step against a fresh instance of the application.
#include <vesk_script_protocol/format.hpp>
#include <vesk_script_protocol/json_value.hpp>
#include <vesk_script_protocol/step.hpp>
#include <vesk_script_testing/driver.hpp>
#include <vesk_script_testing/reply.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using vesk_script_protocol::JsonValue;
using vesk_script_protocol::Step;
using vesk_script_testing::decode_png;
using vesk_script_testing::from_base64;
using vesk_script_testing::member;
using vesk_script_testing::member_text;
using vesk_script_testing::ok;
using vesk_script_testing::XServer;

// The automation test application on the display, recording to `record` when given.
vesk_script_testing::Launch e2e_launch(const std::string& display,
                                       const std::optional<std::filesystem::path>& record) {
  vesk_script_testing::Launch launch{.argv = {VESK_SCRIPT_E2E_APP},
                                     .set = vesk_script_testing::gtk_on_display(display)};
  if (record) launch.set.push_back("VESK_RECORD=" + record->string());
  return launch;
}

// The application under automation and the driver's connection to it.
class App {
 public:
  App(const std::string& display, std::optional<std::filesystem::path> record)
      : program_(e2e_launch(display, record)) {}

  bool connected() const { return program_.connected(); }
  void stop() { program_.stop(); }
  // Sends one step and answers the reply's JSON object.
  JsonValue send(const Step& step) {
    return program_.send(vesk_script_protocol::encode_step(step));
  }

 private:
  vesk_script_testing::AutomatedProgram program_;
};

TEST(EndToEnd, DrivesTheGtkApplicationOverTheSocketAndPlaysItsRecordingBack) {
  XServer x;
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start (scripts/setup installs it)";
  std::string folder_template =
      (std::filesystem::temp_directory_path() / "vesk-e2e-XXXXXX").string();
  ASSERT_NE(mkdtemp(folder_template.data()), nullptr);
  const std::filesystem::path folder = folder_template;
  const std::filesystem::path recording = folder / "session.yaml";

  {
    App app(x.display(), recording);
    ASSERT_TRUE(app.connected()) << "the script server never answered";

    EXPECT_TRUE(ok(app.send(Step::WaitFor{.id = "e2e::greeting", .timeout_secs = 30})));
    EXPECT_TRUE(ok(app.send(Step::Input{.id = "e2e::name", .text = "Ada"})));
    EXPECT_TRUE(ok(app.send(Step::Tap{.id = "e2e::go"})));
    const JsonValue greeted =
        app.send(Step::AssertText{.id = "e2e::greeting", .text = "Hello, Ada"});
    EXPECT_TRUE(ok(greeted)) << greeted.dump();

    // The native views agree with the tree and report what they show.
    const JsonValue native =
        app.send(Step::AssertNative{.id = "e2e::greeting", .text = "Hello, Ada", .visible = true});
    EXPECT_TRUE(ok(native)) << native.dump();
    EXPECT_EQ(member(native, "data"), std::nullopt) << "nothing left unread";
    const JsonValue framed =
        app.send(Step::AssertFrame{.id = "e2e::swatch", .width = 120, .height = 60});
    EXPECT_TRUE(ok(framed)) << framed.dump();
    EXPECT_EQ(member(framed, "data"), std::nullopt) << "nothing left unread";

    // The in-process screenshot: the swatch is the only area of its colour; the pixel at its
    // centre is what the sample step reads there.
    const JsonValue shot = app.send(Step::Screenshot{.name = "main", .timeout_secs = 30});
    ASSERT_TRUE(ok(shot)) << shot.dump();
    const auto picture = decode_png(from_base64(member_text(shot, "png_base64")));
    ASSERT_TRUE(picture.has_value()) << shot.dump().substr(0, 200);
    const std::array<unsigned char, 3> swatch{204, 51, 102};
    std::uint32_t left = picture->width, top = picture->height, right = 0, bottom = 0;
    for (std::uint32_t y = 0; y < picture->height; ++y) {
      for (std::uint32_t x_at = 0; x_at < picture->width; ++x_at) {
        if (picture->at(x_at, y) != swatch) continue;
        left = std::min(left, x_at);
        top = std::min(top, y);
        right = std::max(right, x_at);
        bottom = std::max(bottom, y);
      }
    }
    ASSERT_LE(left, right) << "no swatch in the screenshot";
    EXPECT_EQ(right - left + 1, 120u);
    EXPECT_EQ(bottom - top + 1, 60u);
    const auto centre = picture->at((left + right + 1) / 2, (top + bottom + 1) / 2);
    char colour[8];
    std::snprintf(colour, sizeof(colour), "#%02x%02x%02x", centre[0], centre[1], centre[2]);
    const JsonValue sampled = app.send(Step::SamplePixel{
        .id = "e2e::swatch", .x = 0.5, .y = 0.5, .color = colour, .tolerance = 0});
    EXPECT_TRUE(ok(sampled)) << sampled.dump();
    EXPECT_EQ(member(sampled, "data"), std::nullopt) << "the pixel was read, not left unread";

    const JsonValue catalog = app.send(Step::IdCatalog{});
    ASSERT_TRUE(ok(catalog));
    const std::string declared = member(catalog, "data")->dump();
    for (const char* family : {"e2e::greeting", "e2e::name", "e2e::go", "e2e::swatch"})
      EXPECT_NE(declared.find(std::string("\"") + family + "\""), std::string::npos) << family;

    const JsonValue listed = app.send(Step::Tests{});
    ASSERT_TRUE(ok(listed));
    EXPECT_EQ(member(listed, "data")->dump(),
              R"([{"kind":"headless","name":"e2e-headless","proves":["duty:arithmetic"],)"
              R"("requires":[]},{"kind":"gui","name":"e2e-page","proves":["kind:vesk.label"],)"
              R"("requires":[]}])");

    // One step long enough for the whole run: the runner asks again until the report is there.
    const JsonValue run = app.send(Step::RunTests{.filter = {"e2e-*"},
                                                  .shots = vesk_script_protocol::ShotPolicy::Always,
                                                  .timeout_secs = 60});
    ASSERT_TRUE(ok(run)) << run.dump();
    const JsonValue report = *member(run, "data");
    const auto tests = member(report, "tests")->elements();
    ASSERT_EQ(tests.size(), 2u) << report.dump().substr(0, 400);
    for (const JsonValue& outcome : tests)
      EXPECT_EQ(member_text(outcome, "verdict"), "pass") << outcome.dump();
    EXPECT_EQ(member_text(tests[1], "kind"), "gui");
    EXPECT_EQ(member(tests[1], "native_unread"), std::nullopt) << "the page's label was read";
    const auto shots = member(report, "shots")->elements();
    ASSERT_EQ(shots.size(), 1u);
    EXPECT_EQ(member_text(shots[0], "test"), "e2e-page");
    EXPECT_EQ(member_text(shots[0], "name"), "page");
    EXPECT_TRUE(decode_png(from_base64(member_text(shots[0], "png_base64"))).has_value());
    EXPECT_EQ(member(report, "caps")->members().size(), 104u);
    app.stop();
  }

  // The recording holds what the driver did; played back step by step on a fresh application it
  // brings it to the same state.
  std::ifstream file(recording);
  std::stringstream text;
  text << file.rdbuf();
  const auto steps = vesk_script_protocol::format::steps_from_yaml(text.str());
  ASSERT_TRUE(steps.has_value()) << text.str();
  std::vector<std::string> ops;
  for (const Step& step : *steps) ops.emplace_back(step.op());
  EXPECT_NE(std::find(ops.begin(), ops.end(), "input"), ops.end()) << text.str();
  EXPECT_NE(std::find(ops.begin(), ops.end(), "tap"), ops.end()) << text.str();

  App replay(x.display(), std::nullopt);
  ASSERT_TRUE(replay.connected());
  EXPECT_TRUE(ok(replay.send(Step::WaitFor{.id = "e2e::greeting", .timeout_secs = 30})));
  EXPECT_TRUE(ok(replay.send(Step::AssertText{.id = "e2e::greeting", .text = "Hello"})));
  for (const Step& step : *steps) {
    const JsonValue reply = replay.send(step);
    EXPECT_TRUE(ok(reply)) << step.op() << ": " << reply.dump();
  }
  const JsonValue replayed =
      replay.send(Step::AssertText{.id = "e2e::greeting", .text = "Hello, Ada"});
  EXPECT_TRUE(ok(replayed)) << replayed.dump();
  replay.stop();
  std::filesystem::remove_all(folder);
}

}  // namespace
