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

}  // namespace
