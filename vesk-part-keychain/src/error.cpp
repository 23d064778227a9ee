/*
 * Turns an error kind into its short name and its display sentence, and streams the two together.
 * The switches list the kinds separately, so a new kind needs a case in both. Only the Platform
 * sentence uses the text an error carries; the others depend on the kind alone.
 */
#include <vesk_part_keychain/error.hpp>

#include <fmt/format.h>

#include <ostream>

namespace vesk_part_keychain {

std::string_view kind_name(KeychainError::Kind kind) {
  switch (kind) {
    case KeychainError::BadKey:
      return "BadKey";
    case KeychainError::EmptyReason:
      return "EmptyReason";
    case KeychainError::TooLarge:
      return "TooLarge";
    case KeychainError::NotFound:
      return "NotFound";
    case KeychainError::NeedsPresence:
      return "NeedsPresence";
    case KeychainError::Dismissed:
      return "Dismissed";
    case KeychainError::VerificationFailed:
      return "VerificationFailed";
    case KeychainError::BiometryLockout:
      return "BiometryLockout";
    case KeychainError::NoPasscode:
      return "NoPasscode";
    case KeychainError::Unreadable:
      return "Unreadable";
    case KeychainError::Locked:
      return "Locked";
    case KeychainError::Unreachable:
      return "Unreachable";
    case KeychainError::Unsupported:
      return "Unsupported";
    case KeychainError::Platform:
      return "Platform";
  }
  // Reached only by a value outside the enumerators: Kind is a plain enum over uint8_t, so a cast
  // can hold, say, 14.
  return "Platform";
}

std::string to_string(const KeychainError& error) {
  switch (error.kind) {
    case KeychainError::BadKey:
      return "the key is empty, too long or has control characters";
    case KeychainError::EmptyReason:
      return "the reason text is empty";
    case KeychainError::TooLarge:
      // Formatted from the constant that Keychain::set compares with, so the limit and its message
      // change together.
      return fmt::format("the secret is larger than {} bytes", kMaxSecretBytes);
    case KeychainError::NotFound:
      return "no item with this key";
    case KeychainError::NeedsPresence:
      return "the item needs the person present; read it with get_async";
    case KeychainError::Dismissed:
      return "the verification was dismissed";
    case KeychainError::VerificationFailed:
      return "the verification did not pass";
    case KeychainError::BiometryLockout:
      return "biometrics are locked after too many attempts";
    case KeychainError::NoPasscode:
      return "the device has no passcode, PIN or password";
    case KeychainError::Unreadable:
      return "the item exists but cannot be read";
    case KeychainError::Locked:
      return "the store is locked";
    case KeychainError::Unreachable:
      return "the store is not reachable";
    case KeychainError::Unsupported:
      return "not supported on this platform";
    case KeychainError::Platform:
      return fmt::format("platform error: {}", error.text);
  }
  return fmt::format("platform error: {}", error.text);
}

// Puts the name before the sentence, as in "NotFound: no item with this key"; a Platform error
// with text "x" gives "Platform: platform error: x". The fmt formatter prints the sentence alone.
std::ostream& operator<<(std::ostream& out, const KeychainError& error) {
  return out << kind_name(error.kind) << ": " << to_string(error);
}

}  // namespace vesk_part_keychain
