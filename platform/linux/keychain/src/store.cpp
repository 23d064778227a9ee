/*
 * Turns result codes and guards into fixed text, reads guards back from that text, and settles
 * whether the user must confirm presence for an item. The functions keep no state, and the views
 * they return point at string literals, so they stay valid for the whole run.
 */
#include <vesk_platform_keychain/store.hpp>

namespace vesk_platform_keychain {

std::string_view code_name(Code code) {
  switch (code) {
    case Code::Success:
      return "Success";
    case Code::ItemNotFound:
      return "ItemNotFound";
    case Code::DuplicateItem:
      return "DuplicateItem";
    case Code::InteractionNotAllowed:
      return "InteractionNotAllowed";
    case Code::AuthFailed:
      return "AuthFailed";
    case Code::NotAvailable:
      return "NotAvailable";
    case Code::UserCanceled:
      return "UserCanceled";
    case Code::DataTooLarge:
      return "DataTooLarge";
    case Code::MissingEntitlement:
      return "MissingEntitlement";
    case Code::PresenceUnavailable:
      return "PresenceUnavailable";
    case Code::Unreadable:
      return "Unreadable";
    case Code::Other:
      return "Other";
  }
  return "Other";
}

// The order matters: other guards pass without a look at the options or the prompter, and
// forbidden interaction is reported before a missing prompter. The prompter therefore runs only
// for UserPresence with interaction allowed.
Status check_presence(Guard guard, const ReadOptions& options, const PresencePrompter& prompter) {
  if (guard != Guard::UserPresence) return {};
  if (!options.allow_interaction) return {Code::InteractionNotAllowed, {}};
  if (!prompter) return {Code::PresenceUnavailable, {}};
  switch (prompter(options.reason)) {
    case Verdict::Present:
      return {};
    case Verdict::Dismissed:
      return {Code::UserCanceled, {}};
    case Verdict::Failed:
      return {Code::AuthFailed, {}};
    case Verdict::Unavailable:
      return {Code::PresenceUnavailable, {}};
  }
  // A verdict outside the enumerators counts as a failed check, never as presence.
  return {Code::AuthFailed, {}};
}

std::string_view guard_text(Guard guard) {
  switch (guard) {
    case Guard::Unspecified:
      return "";
    case Guard::WhenUnlocked:
      return "when-unlocked";
    case Guard::AfterFirstUnlock:
      return "after-first-unlock";
    case Guard::UserPresence:
      return "user-presence";
  }
  return "";
}

// Matches the whole text, case included; "" and unknown text both give Unspecified, so callers
// cannot tell them apart.
Guard guard_from_text(std::string_view text) {
  if (text == "when-unlocked") return Guard::WhenUnlocked;
  if (text == "after-first-unlock") return Guard::AfterFirstUnlock;
  if (text == "user-presence") return Guard::UserPresence;
  return Guard::Unspecified;
}

}  // namespace vesk_platform_keychain
