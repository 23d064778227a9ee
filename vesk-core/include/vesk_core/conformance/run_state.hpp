// The state of a conformance run on the main thread: the active case that the application's test
// host shows, why its page failed to build, and the recording of opened URLs and accessibility
// announcements that replaces opening and announcing while a driver runs cases.
#pragma once

#include <vesk_core/conformance/case.hpp>
#include <vesk_core/conformance/registry.hpp>
#include <vesk_core/root.hpp>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vesk_core::conformance {

using HostFn = std::function<void()>;

// --- Active case and test host (main thread only) ---

// Makes `active_case` the active case, clears the page failure, then calls the host's refresh;
// answers whether a host was set (the case is active either way).
bool set_active(Case active_case);
// No active case any more, then the host's refresh.
void clear_active();
// A copy of the active case.
std::optional<Case> active();
// Replaces the host's refresh callback; an empty function removes it.
void set_host(HostFn host);
// Calls the host's refresh, if one is set. The callback runs outside the module's cells, so it
// may read the active case or replace itself.
void notify_host();

// Records why the active case's page failed to build.
void note_page_panic(std::string text);
// Takes the recorded page failure out.
std::optional<std::string> take_page_panic();
// The text of a failure payload: what() of an exception, a thrown text itself, otherwise
// "a panic with no message".
std::string panic_message(std::exception_ptr payload);

// --- Recording (main thread only) ---

// On: opened URLs and announcements are recorded, both lists starting empty (also when it was on
// already). Off: both lists are removed and nothing is recorded.
void set_intercepting_urls(bool on);
// While recording, appends `url` and answers true: the caller must not open it. Otherwise
// answers false and records nothing.
bool intercept_open_url(std::string_view url);
// The recorded URLs; empty while recording is off.
std::vector<std::string> opened_urls();
// Appends `text` while recording is on.
void note_announcement(std::string_view text);
// The recorded announcements; empty while recording is off.
std::vector<std::string> announcements();

// The conformance module's group of the per-thread root.
struct TlsGroupSlots {
  // Tests registered at run time, in registration order.
  LoanedCell<std::vector<TestFn>> runtime;
  LoanedCell<std::optional<std::string>> page_panic;
  // Present while URL interception is on.
  LoanedCell<std::optional<std::vector<std::string>>> opened;
  // Present while announcements are recorded.
  LoanedCell<std::optional<std::vector<std::string>>> announced;
  LoanedCell<std::optional<Case>> active;
  LoanedCell<std::shared_ptr<const HostFn>> host;
};

}  // namespace vesk_core::conformance

VESK_CORE_ROOT_GROUP(vesk_core::conformance::TlsGroupSlots)

namespace vesk_core::conformance {

inline constexpr CellName<TlsGroupSlots, &TlsGroupSlots::runtime> RUNTIME{};
inline constexpr CellName<TlsGroupSlots, &TlsGroupSlots::page_panic> PAGE_PANIC{};
inline constexpr CellName<TlsGroupSlots, &TlsGroupSlots::opened> OPENED{};
inline constexpr CellName<TlsGroupSlots, &TlsGroupSlots::announced> ANNOUNCED{};
inline constexpr CellName<TlsGroupSlots, &TlsGroupSlots::active> ACTIVE{};
inline constexpr CellName<TlsGroupSlots, &TlsGroupSlots::host> HOST{};

}  // namespace vesk_core::conformance
