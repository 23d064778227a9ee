// The example session of this library's README, run against the demo program on the display the
// test runs on (scripts/with-display): every request line of the page is sent with a fresh
// random token in place of the page's example token, and every reply must be the one the page
// shows ("…" standing for any text). The screenshot the session takes first, before the window
// has been drawn, must be the whole window as drawn.
#include <vesk_script_protocol/json_value.hpp>
#include <vesk_script_testing/driver.hpp>
#include <vesk_script_testing/reply.hpp>

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using vesk_script_protocol::JsonValue;

constexpr std::string_view kPageToken = "k3Jx9Qe2Lm7Vt4Rw8Yp1Zs6Nb5Hc0Df";
constexpr std::string_view kSent = "\u2192 ";
constexpr std::string_view kAnswered = "\u2190 ";
constexpr std::string_view kAnyText = "\u2026";

struct Exchange {
  std::string request;
  std::string reply;
};

// The page's session: each line that begins with the send mark, paired with the reply line
// after it.
std::vector<Exchange> page_session(const std::string& page) {
  std::vector<Exchange> session;
  std::istringstream lines(page);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.starts_with(kSent)) {
      session.push_back({line.substr(kSent.size()), {}});
    } else if (line.starts_with(kAnswered) && !session.empty() && session.back().reply.empty()) {
      session.back().reply = line.substr(kAnswered.size());
    }
  }
  return session;
}

std::string replaced(std::string text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// Whether `text` is `pattern` with each "…" standing for any run of characters.
bool matches(std::string_view pattern, std::string_view text) {
  std::vector<std::string_view> parts;
  for (std::size_t at = pattern.find(kAnyText); at != std::string_view::npos;
       at = pattern.find(kAnyText)) {
    parts.push_back(pattern.substr(0, at));
    pattern.remove_prefix(at + kAnyText.size());
  }
  parts.push_back(pattern);
  if (parts.size() == 1) return text == parts[0];
  if (!text.starts_with(parts.front())) return false;
  text.remove_prefix(parts.front().size());
  for (std::size_t i = 1; i + 1 < parts.size(); ++i) {
    const std::size_t at = text.find(parts[i]);
    if (at == std::string_view::npos) return false;
    text.remove_prefix(at + parts[i].size());
  }
  return text.size() >= parts.back().size() && text.ends_with(parts.back());
}

TEST(ReadmeSession, TheDocumentedSessionRunsAgainstTheDemoAsShown) {
  std::ifstream file(VESK_SCRIPT_README);
  std::stringstream text;
  text << file.rdbuf();
  const std::string page = text.str();
  const std::vector<Exchange> session = page_session(page);
  ASSERT_GE(session.size(), 5u) << "the page's session was not found";

  // The demo with automation on, on the display this test runs on.
  vesk_script_testing::AutomatedProgram demo({.argv = {VESK_DEMO_PROGRAM}});
  ASSERT_TRUE(demo.started()) << "the demo did not start";
  ASSERT_TRUE(demo.connected()) << "the demo's script server never answered";

  bool screenshot_checked = false;
  for (const Exchange& step : session) {
    SCOPED_TRACE(step.request);
    const auto exchanged = demo.exchange(replaced(step.request, kPageToken, demo.token()));
    const std::string reply = exchanged ? *exchanged : "<" + exchanged.error() + ">";
    EXPECT_TRUE(matches(step.reply, reply))
        << "the page shows\n  " << step.reply << "\nthe demo answered\n  " << reply;
    if (step.request.find(R"("op":"screenshot")") == std::string::npos || screenshot_checked) {
      continue;
    }
    // The first screenshot, taken before the window was drawn: the whole window as drawn.
    screenshot_checked = true;
    const auto parsed = JsonValue::parse(reply);
    ASSERT_TRUE(parsed.has_value()) << reply.substr(0, 200);
    const auto image = vesk_script_testing::decode_png(
        vesk_script_testing::from_base64(vesk_script_testing::member_text(*parsed, "png_base64")));
    ASSERT_TRUE(image.has_value()) << image.error();
    EXPECT_EQ(image->width, 480u);
    EXPECT_EQ(image->height, 640u);
    const std::array<std::uint8_t, 3> surface{0x33, 0x66, 0xcc};
    for (const auto& [x, y] :
         {std::pair<std::size_t, std::size_t>{0, 0}, {240, 320}, {479, 0}, {0, 639}, {479, 639}}) {
      if (x < image->width && y < image->height) {
        EXPECT_EQ(image->at(x, y), surface) << x << "," << y;
      }
    }
  }
  EXPECT_TRUE(screenshot_checked);
}

TEST(ReadmeSession, WildcardsStandForAnyText) {
  EXPECT_TRUE(matches("abc", "abc"));
  EXPECT_FALSE(matches("abc", "abcd"));
  EXPECT_TRUE(matches("a\u2026d", "abcd"));
  EXPECT_TRUE(matches("a\u2026c\u2026e", "abcde"));
  EXPECT_FALSE(matches("a\u2026c\u2026e", "abde"));
  EXPECT_FALSE(matches("ab\u2026bc", "abc"));
}

}  // namespace
