// The launch moments the publisher library hears: one set of lifecycle handlers per settings
// install, of which only the latest records, into a session record held in a root-scope signal.
#include <vesk_piece_hollin/hollin.hpp>
#include <vesk_piece_hollin/lib_testing.hpp>

#include <vesk_core/lifecycle.hpp>
#include <vesk_log/log.hpp>
#include <vesk_reactive/scope.hpp>

#include <optional>

namespace vesk_piece_hollin {

namespace {

constexpr std::string_view kSessionLogTarget = "vesk_piece_hollin";

// Unset until session_signal() is first called on this thread.
thread_local std::optional<vesk_reactive::Signal<Session>> SESSION;
// Zero means that startup has not run on this thread; the first registration is 1.
thread_local std::uint64_t REGISTRATION = 0;

}  // namespace

std::string_view name_of(Moment moment) {
  switch (moment) {
    case Moment::Launch:
      return "Launch";
    case Moment::Foreground:
      return "Foreground";
    case Moment::Background:
      break;
  }
  return "Background";
}

vesk_reactive::Signal<Session> session_signal() {
  if (!SESSION) {
    // The root scope owns the signal, so it does not end with whichever scope happened to ask
    // first.
    SESSION = vesk_reactive::Signal<Session>::new_in(vesk_reactive::Scope::root(), Session{});
  }
  return *SESSION;
}

Session session() {
  return session_signal().get();
}

std::uint64_t next_registration() {
  return ++REGISTRATION;
}

void hear_from(std::uint64_t registration, Moment moment) {
  // Earlier handlers stay installed but fall silent here. After a second startup REGISTRATION is
  // 2, so handlers that captured 1 return, and one foreground is counted once, not twice.
  if (registration != REGISTRATION) return;
  const vesk_reactive::Signal<Session> signal = session_signal();
  // An untracked read, so recording a moment does not subscribe the caller to the signal it is
  // about to set.
  Session heard = signal.get_untracked();
  switch (moment) {
    case Moment::Launch:
      // A repeated launch returns before the set, so it neither notifies readers nor logs.
      if (heard.launched) return;
      heard.launched = true;
      break;
    case Moment::Foreground:
      ++heard.foregrounds;
      break;
    case Moment::Background:
      ++heard.backgrounds;
      break;
  }
  signal.set(heard);
  vesk_log::debug(kSessionLogTarget, "Hollin module heard {} ({})", name_of(moment), kPackage);
}

void startup() {
  const std::uint64_t registration = next_registration();
  static constexpr std::pair<vesk_spec::Lifecycle, Moment> kMoments[] = {
      {vesk_spec::Lifecycle::DidLaunch, Moment::Launch},
      {vesk_spec::Lifecycle::WillEnterForeground, Moment::Foreground},
      {vesk_spec::Lifecycle::DidEnterBackground, Moment::Background},
  };
  for (const auto& [kind, moment] : kMoments) {
    // A moment the platform does not report gets no handler, and its count stays at zero.
    if (!vesk_core::lifecycle::lifecycle_supported(kind)) continue;
    vesk_core::lifecycle::on_lifecycle(
        kind, [registration, moment = moment] { hear_from(registration, moment); });
  }
}

namespace testing {

void forget_session() {
  SESSION.reset();
}

std::uint64_t registration() {
  return REGISTRATION;
}

}  // namespace testing

}  // namespace vesk_piece_hollin
