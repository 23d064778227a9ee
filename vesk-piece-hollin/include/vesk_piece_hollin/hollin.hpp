// The publisher's settings group: the provider record that places it in every application's
// settings, the group with its fixed About and Support sections and its live News and Apps
// sections taken from the publisher feed, the launch moments the library notes in a small
// session record, and the publisher's mark. Main thread only.
#pragma once

#include <vesk_piece_settings/model.hpp>

#include <vesk_reactive/signal.hpp>

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace vesk_piece_hollin {

// The package identifier in log lines and requests.
inline constexpr std::string_view kPackage = "vesk-piece-hollin/0.1.2";
// The publisher's organisation site, its donation page, and its apps site (which also serves
// the feed).
inline constexpr std::string_view kOrganisationSite = "https://hollin.org/";
inline constexpr std::string_view kDonatePage = "https://hollin.org/donate/";
inline constexpr std::string_view kAppsSite = "https://apps.hollin.org/";

// The one provider record of the publisher's group (id "hollin", order 800, always available):
// it is in the program's link-time provider list, and an application may also pass this very
// record to `Preferences::provider`; the settings use it once.
extern const vesk_piece_settings::Provider PROVIDER;

// The publisher's group: "hollin", featured, the star symbol and, when the mark exists, the mark
// as its image; the About and Support sections, then the live sections.
vesk_piece_settings::Group group();
// The News section (when there is news today) and the Apps section, from the current catalog in
// the current locale; may start a feed refresh. Reactive readers run again when the catalog or
// the locale changes.
std::vector<vesk_piece_settings::Section> live_sections();
// Always true: the group is available everywhere.
bool always();

// Opens the donation page in the browser (needs an installed tree).
void donate();

// The publisher's mark ("vesk-piece-hollin/mark.png"), read once per thread; none when the
// application has no such resource.
std::shared_ptr<const std::vector<std::uint8_t>> mark();

// ---- Launch moments ----

enum class Moment : std::uint8_t { Launch, Foreground, Background };

// "Launch", "Foreground" or "Background".
std::string_view name_of(Moment moment);

// What the library heard since the program started.
struct Session {
  std::uint32_t foregrounds = 0;
  std::uint32_t backgrounds = 0;
  bool launched = false;

  friend bool operator==(const Session&, const Session&) = default;
};

// Registers the lifecycle handlers of a new registration, for the moments this back end
// delivers (DidLaunch, WillEnterForeground, DidEnterBackground); handlers of earlier
// registrations are ignored from then on. The settings run it before they build the group.
void startup();
// Records a moment heard by the handlers of `registration`; nothing unless that is the current
// one. A second Launch changes nothing.
void hear_from(std::uint64_t registration, Moment moment);
// The session (a tracked read) and its signal, made in the root scope on first use.
Session session();
vesk_reactive::Signal<Session> session_signal();
// Raises the registration number by one and answers it.
std::uint64_t next_registration();

}  // namespace vesk_piece_hollin
