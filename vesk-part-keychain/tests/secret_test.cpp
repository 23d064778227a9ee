// Secrets and the keychain's error texts.
#include <vesk_part_keychain/error.hpp>
#include <vesk_part_keychain/secret.hpp>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <sstream>

namespace {

using vesk_part_keychain::KeychainError;
using vesk_part_keychain::Secret;

// The length is shown through each output route: to_string, fmt, a stream and GoogleTest's
// printer. The last one matters because a failed EXPECT_EQ on two secrets prints its operands.
TEST(Secret, ShowsOnlyItsLength) {
  const Secret secret = Secret::from("hunter");
  const Secret five = Secret::from("s3cr3");
  EXPECT_EQ(to_string(five), "Secret(5 bytes)");
  EXPECT_EQ(fmt::format("{}", five), "Secret(5 bytes)");
  std::ostringstream out;
  out << secret;
  EXPECT_EQ(out.str(), "Secret(6 bytes)");
  EXPECT_EQ(::testing::PrintToString(five), "Secret(5 bytes)");
}

TEST(Secret, CopiesAreIndependentAndMovesEmptyTheSource) {
  Secret original = Secret::from("abc");
  Secret copy = original;
  EXPECT_EQ(copy, original);
  // Equal content at different addresses: the copy has its own block, so wiping one secret leaves
  // the other intact.
  EXPECT_NE(copy.bytes().data(), original.bytes().data());
  Secret moved = std::move(original);
  EXPECT_EQ(moved.as_str(), "abc");
  EXPECT_TRUE(original.empty());  // NOLINT: the moved-from state is defined
  // Assigning over a filled secret releases its old block; the comparison at the end also shows
  // that moved is untouched by it.
  copy = Secret::from("other");
  EXPECT_EQ(copy.as_str(), "other");
  EXPECT_NE(copy, moved);
}

TEST(Secret, ViewsValidUtf8AsText) {
  EXPECT_EQ(Secret::from("grüße").as_str(), "grüße");
  // A default secret owns no block, yet as_str gives an empty text and not nullopt, which is kept
  // for invalid UTF-8.
  EXPECT_EQ(Secret().as_str(), "");
  // 0xC3 opens a two-byte sequence, but 0x28 is not a continuation byte. The bytes are still
  // stored whole; just the text view is refused.
  const std::uint8_t invalid[] = {0x61, 0xC3, 0x28};
  EXPECT_FALSE(Secret::from_bytes(invalid).as_str().has_value());
  EXPECT_EQ(Secret::from_bytes(invalid).size(), 3u);
}

TEST(KeychainError, DisplayTextsOfEveryKind) {
  const struct {
    KeychainError error;
    const char* text;
  } cases[] = {
      {KeychainError::BadKey, "the key is empty, too long or has control characters"},
      {KeychainError::EmptyReason, "the reason text is empty"},
      {KeychainError::TooLarge, "the secret is larger than 65536 bytes"},
      {KeychainError::NotFound, "no item with this key"},
      {KeychainError::NeedsPresence, "the item needs the person present; read it with get_async"},
      {KeychainError::Dismissed, "the verification was dismissed"},
      {KeychainError::VerificationFailed, "the verification did not pass"},
      {KeychainError::BiometryLockout, "biometrics are locked after too many attempts"},
      {KeychainError::NoPasscode, "the device has no passcode, PIN or password"},
      {KeychainError::Unreadable, "the item exists but cannot be read"},
      {KeychainError::Locked, "the store is locked"},
      {KeychainError::Unreachable, "the store is not reachable"},
      {KeychainError::Unsupported, "not supported on this platform"},
      {KeychainError::platform("OSStatus -1"), "platform error: OSStatus -1"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(to_string(c.error), c.text);
    EXPECT_EQ(fmt::format("{}", c.error), c.text);
  }
  // Platform is the last of the fourteen kinds in the table. A kind inserted before it would move
  // this number, and the failure is a reminder to add its text above.
  EXPECT_EQ(static_cast<int>(KeychainError::Platform), 13);
}

}  // namespace
