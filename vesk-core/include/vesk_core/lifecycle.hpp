// Application lifecycle events: handlers registered per event kind, delivery inside one reactive
// batch with each handler's failure contained, the warning for kinds this back end never
// delivers, the launch record, and the single delivery of DidExit with its clean-exit line.
#pragma once

#include <vesk_core/root.hpp>

#include <vesk_spec/lifecycle.hpp>

#include <bitset>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vesk_core::lifecycle {

using Handler = std::shared_ptr<const std::function<void()>>;

// The kind's name as written in log lines ("WillLaunch" … "DidExit").
std::string_view name_of(vesk_spec::Lifecycle kind);

// Appends `handler` to the handlers of `kind` (they run in registration order). With a tree
// installed, warns once per kind when this back end never delivers it. Main thread.
void on_lifecycle(vesk_spec::Lifecycle kind, std::function<void()> handler);

// Delivers one event. WillTerminate stops the main-thread tasks before its handlers run (every
// time it is delivered). DidExit is delivered at most once per process, from any thread: it
// stops the tasks and runs its handlers while the thread's framework state is usable, then
// writes the clean-exit line when Info is enabled.
void dispatch_lifecycle(vesk_spec::Lifecycle kind);

// Delivery to the handlers only: the frame clock follows the activity change first; then every
// handler registered before the delivery began runs inside one reactive batch. A failing
// handler is contained (a warning, the observer is told) and the runtime recovers once after.
void dispatch_handlers(vesk_spec::Lifecycle kind);

// Whether this back end delivers the kind: the installed tree's answer, or, without a tree,
// everything but WillEnterForeground, DidEnterBackground and DidReceiveMemoryWarning.
bool lifecycle_supported(vesk_spec::Lifecycle kind);

// The unsupported-phase warning, at most once per kind per thread (reaches the tree through
// with_tree, so never call it while the tree is in use).
void warn_if_unsupported(vesk_spec::Lifecycle kind);
// The warning for every kind that has handlers (start-up calls it once the tree exists).
void warn_unsupported_registrations();

// Removes every handler of every kind and forgets the warnings given.
void reset_handlers();

// Starts the memory profile (when VESK_MEMORY_PROFILE asks for it), then records the launch for
// the clean-exit line: the name (possibly empty), the optional version and the time now; a later
// call replaces the record. Any thread.
void note_launch(std::string name, std::optional<std::string> version);

// The process's memory use in bytes: its proportional set size, or its resident size when that
// reads zero; nothing when the system cannot tell.
std::optional<std::uint64_t> resident_memory();

// Registers, once per process, a process-exit hook that delivers DidExit. A failure inside the
// hook ends the process at once.
void deliver_exit_at_process_exit();

// The lifecycle module's group of the per-thread root.
struct TlsGroupSlots {
  LoanedCell<std::unordered_map<vesk_spec::Lifecycle, std::vector<Handler>>> handlers;
  // Kinds already warned about, by number.
  PlainCell<std::bitset<9>> warned;
};

}  // namespace vesk_core::lifecycle

VESK_CORE_ROOT_GROUP(vesk_core::lifecycle::TlsGroupSlots)

namespace vesk_core::lifecycle {

inline constexpr CellName<TlsGroupSlots, &TlsGroupSlots::handlers> HANDLERS{};
inline constexpr CellName<TlsGroupSlots, &TlsGroupSlots::warned> WARNED{};

}  // namespace vesk_core::lifecycle
