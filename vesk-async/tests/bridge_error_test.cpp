/*
 * Pins the number and display text of the bridge error's kinds, and how errors compare.
 */
#include <vesk_bridge/error.hpp>

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace {

using vesk_bridge::Error;

TEST(BridgeError, CasesKeepTheirOrderAndDisplay) {
  struct Case {
    Error error;
    Error::Kind kind;
    int ordinal;
    const char* text;
  };
  for (const Case& c : {
           Case{Error::unsupported(), Error::Kind::Unsupported, 0, "unsupported on this platform"},
           Case{Error::message("keychain said no"), Error::Kind::Message, 1, "keychain said no"},
           Case{Error::invalid_utf8(), Error::Kind::InvalidUtf8, 2,
                "invalid UTF-8 across the bridge"},
           Case{Error::unavailable(), Error::Kind::Unavailable, 3, "platform runtime unavailable"},
       }) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.error.kind(), c.kind);
    // Reordering the enumerators fails here: a new kind placed before Message would move it from 1
    // to 2.
    EXPECT_EQ(static_cast<int>(c.error.kind()), c.ordinal);
    EXPECT_EQ(fmt::format("{}", c.error), c.text);
  }
  EXPECT_EQ(Error::message("a"), Error::message("a"));
  // Errors of the same kind still differ when their texts do.
  EXPECT_NE(Error::message("a"), Error::message("b"));
}

}  // namespace
