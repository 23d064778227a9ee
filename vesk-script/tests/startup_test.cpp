// Start-up of the script server from the environment: port texts, the token's length, values
// that are not UTF-8, and the token taken out of the environment.
#include <vesk_script/server.hpp>

#include <vesk_log/capture.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>

namespace vesk_script {
namespace {

// One leading plus and leading zeros are accepted, so "00080" gives 80, while a space at either
// end, a second sign or a hex prefix makes the whole text fail.
TEST(Startup, PortTexts) {
  struct Case {
    std::string_view text;
    std::optional<std::uint16_t> port;
  };
  // The limits sit at the edge of 16 bits: 65535 parses and 65536 does not. The twenty-digit text
  // is too large even for a 64-bit integer, so an overflow has to be refused instead of wrapping
  // to some port.
  const Case cases[] = {{"8123", 8123},
                        {"+8123", 8123},
                        {"0", 0},
                        {"65535", 65535},
                        {"00080", 80},
                        {"-1", std::nullopt},
                        {"65536", std::nullopt},
                        {"+", std::nullopt},
                        {"", std::nullopt},
                        {"8123 ", std::nullopt},
                        {" 8123", std::nullopt},
                        {"++1", std::nullopt},
                        {"0x10", std::nullopt},
                        {"99999999999999999999", std::nullopt}};
  for (const Case& c : cases) EXPECT_EQ(parse_port(c.text), c.port) << c.text;
}

// The lookup is passed in as a function, so each case brings its own map and the process
// environment plays no part.
TEST(Startup, SettingsNeedBothVariablesAParsingPortAndALongToken) {
  const std::string token = "0123456789abcdef";  // 16 bytes
  using Env = std::map<std::string, std::string>;
  struct Case {
    Env env;
    std::optional<ServerSettings> settings;
  };
  // The token ending in \xff is 17 bytes long, so its length is sufficient and only the invalid
  // UTF-8 can be what refuses it.
  const Case cases[] = {
      {{{"VESKSCRIPT_PORT", "+8123"}, {"VESKSCRIPT_TOKEN", token}}, ServerSettings{8123, token}},
      {{{"VESKSCRIPT_PORT", "0"}, {"VESKSCRIPT_TOKEN", token}}, ServerSettings{0, token}},
      {{{"VESKSCRIPT_PORT", "8123"}}, std::nullopt},
      {{{"VESKSCRIPT_TOKEN", token}}, std::nullopt},
      {{{"VESKSCRIPT_PORT", "8123 "}, {"VESKSCRIPT_TOKEN", token}}, std::nullopt},
      {{{"VESKSCRIPT_PORT", "8123"}, {"VESKSCRIPT_TOKEN", token + "\xff"}}, std::nullopt},
      {{{"VESKSCRIPT_PORT", "8123"}, {"VESKSCRIPT_TOKEN", ""}}, std::nullopt},
  };
  for (const Case& c : cases) {
    // A missing variable comes back as nullopt and an empty one as an empty string. The cases
    // cover both for the token.
    const auto settings = server_settings([&](const char* name) -> std::optional<std::string> {
      const auto found = c.env.find(name);
      if (found == c.env.end()) return std::nullopt;
      return found->second;
    });
    EXPECT_EQ(settings, c.settings);
  }
}

TEST(Startup, AShortTokenStartsNothingAndIsNeverLogged) {
  // The capture has to exist before the call, or the error would be logged unseen.
  vesk_log::Capture capture;
  const auto settings = server_settings([](const char* name) -> std::optional<std::string> {
    if (std::string_view(name) == "VESKSCRIPT_PORT") return "8123";
    // One byte under the limit; the 16-byte token of the settings test is accepted.
    return "fifteen-bytes!!";  // 15 bytes
  });
  EXPECT_EQ(settings, std::nullopt);
  const auto errors = capture.messages(vesk_log::Level::Error);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_THAT(errors[0], ::testing::HasSubstr("VESKSCRIPT_TOKEN is shorter than 16 bytes"));
  EXPECT_EQ(capture.count_containing("fifteen-bytes!!"), 0u);
}

// This works on the real process environment. The port is removed first because one inherited from
// the shell would let init() start a server.
TEST(Startup, InitTakesTheTokenOutOfTheEnvironment) {
  // Without a port no server starts; the token still leaves the environment.
  ::unsetenv("VESKSCRIPT_PORT");
  ::setenv("VESKSCRIPT_TOKEN", "0123456789abcdef0123", 1);
  init();
  EXPECT_EQ(std::getenv("VESKSCRIPT_TOKEN"), nullptr);
}

TEST(Startup, TokensCompareWholly) {
  EXPECT_TRUE(tokens_equal("abc", "abc"));
  EXPECT_TRUE(tokens_equal("", ""));
  EXPECT_FALSE(tokens_equal("abc", "abd"));
  EXPECT_FALSE(tokens_equal("abc", "abcd"));
  EXPECT_FALSE(tokens_equal("abcd", "abc"));
  // The explicit length of 2 keeps the NUL in the view. Built from the bare literal, the view
  // would stop at the NUL and equal "a".
  EXPECT_FALSE(tokens_equal(std::string_view("a\0", 2), "a"));
}

}  // namespace
}  // namespace vesk_script
