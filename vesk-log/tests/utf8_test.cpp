#include <vesk_log/utf8.hpp>

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Utf8, WellFormedTextPassesAndEveryKindOfIllFormedSequenceFails) {
  struct Case {
    std::string bytes;
    bool valid;
  };
  const Case cases[] = {
      {"", true},
      {"plain ascii", true},
      {"\xC3\xA9", true},               // é
      {"\xE2\x82\xAC", true},           // €
      {"\xF0\x9F\x98\x80", true},       // an emoji
      {"\xF4\x8F\xBF\xBF", true},       // U+10FFFF
      {std::string("a\0b", 3), true},   // NUL is text
      {"\x80", false},                  // stray continuation byte
      {"\xC3", false},                  // truncated at the end
      {"\xC3(", false},                 // bad continuation
      {"\xC0\xAF", false},              // overlong slash
      {"\xE0\x80\xAF", false},          // overlong three-byte form
      {"\xF0\x80\x80\xAF", false},      // overlong four-byte form
      {"\xED\xA0\x80", false},          // a surrogate half
      {"\xF4\x90\x80\x80", false},      // past U+10FFFF
      {"\xF5\x80\x80\x80", false},      // lead byte out of range
      {"\xE2\x82", false},              // truncated three-byte form
      {"ok\xE2\x82\xACok\xFF", false},  // a bad byte after good text
  };
  for (const Case& c : cases) {
    EXPECT_EQ(vesk_log::is_valid_utf8(c.bytes), c.valid) << testing::PrintToString(c.bytes);
  }
}

TEST(Utf8, LossyRepairReplacesEachIllFormedPrefixOnce) {
  struct Case {
    std::string bytes;
    std::string repaired;
  };
  const std::string r = "\xEF\xBF\xBD";  // U+FFFD
  const Case cases[] = {
      {"plain \xC3\xA9", "plain \xC3\xA9"},
      {"\x80", r},
      {"a\xE2\x82", "a" + r},       // a truncated three-byte form is one prefix
      {"\xE2\x82(", r + "("},       // the byte that broke it is read again
      {"\xF0\x9F\x98", r},          // a truncated four-byte form
      {"\xC0\xAF", r + r},          // overlong: neither byte could begin a character
      {"\xED\xA0\x80", r + r + r},  // a surrogate half
      {"\xFF\xFE", r + r},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(vesk_log::utf8_lossy(c.bytes), c.repaired) << testing::PrintToString(c.bytes);
    EXPECT_TRUE(vesk_log::is_valid_utf8(vesk_log::utf8_lossy(c.bytes)));
  }
}

}  // namespace
