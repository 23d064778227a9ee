/*
 * Checks UTF-8 encoding and trimming at the edges of Unicode and on ill-formed input, and pins the
 * numeric values, order and size of Support.
 */
#include <vesk_process/support.hpp>
#include <vesk_process/utf8.hpp>

#include <gtest/gtest.h>

namespace {

namespace utf8 = vesk_process::utf8;

TEST(Utf8, AppendEncodesAndReplacesWhatCannotBeEncoded) {
  std::string out;
  // The first four take one to four bytes; a surrogate and a value above 0x10FFFF have no
  // encoding, so each adds one U+FFFD.
  for (char32_t c :
       {U'A', U'\u00e9', U'\u20ac', U'\U0001F600', char32_t{0xD800}, char32_t{0x110000}}) {
    utf8::append(out, c);
  }
  EXPECT_EQ(out, "A\u00e9\u20ac\U0001F600\uFFFD\uFFFD");
}

TEST(Utf8, TrimRemovesUnicodeWhiteSpaceOnly) {
  EXPECT_EQ(utf8::trim_white_space(" \t\u00a0x y\u2029\u3000 "), "x y");
  EXPECT_EQ(utf8::trim_white_space("\u200bx"), "\u200bx");  // zero width space is not white space
  EXPECT_EQ(utf8::trim_white_space("   "), "");
  // U+00A0 is the pair C2 A0; A0 alone must not match it.
  EXPECT_EQ(utf8::trim_white_space("x\xa0"), "x\xa0");        // a stray continuation byte stays
  EXPECT_EQ(utf8::trim_white_space("\xe3\x80"), "\xe3\x80");  // a cut-off space stays
}

TEST(Support, KeepsItsOrderAndOrdinals) {
  using vesk_process::Support;
  static_assert(static_cast<int>(Support::Native) == 0);
  static_assert(static_cast<int>(Support::Emulated) == 1);
  static_assert(static_cast<int>(Support::Unsupported) == 2);
  static_assert(sizeof(Support) == 1);
  EXPECT_LT(Support::Native, Support::Emulated);
  EXPECT_LT(Support::Emulated, Support::Unsupported);
}

}  // namespace
