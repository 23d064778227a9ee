// Files handed to the application: the launch arguments (read once per process), batches the
// operating system opens with it, a process-wide queue any thread may fill and the main thread
// empties into the application's open-files handler. Link-like entries go to the link queue.
#pragma once

#include <vesk_core/root.hpp>

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vesk_core::documents {

using FilesHandler = std::shared_ptr<const std::function<void(const std::vector<std::string>&)>>;

// Any thread. Drops empty entries, sends link-like ones that are neither "file:" links nor
// absolute paths to the link queue, and queues the rest as one batch.
void request_open_files(std::vector<std::string> paths);
// Main thread. Hands queued batches to the handler; they wait while there is none.
void drain_open_files();

// The files and links the process arguments name; empty on every call after the first.
std::vector<std::string> take_launch_files();
// The walk over arguments (without the program path): "--vesk-open-files" takes every later
// argument, "--vesk-open-url" and "--vesk-open-file" the next one, other options are skipped,
// arguments with "://" and paths of existing regular files are kept.
std::vector<std::string> launch_files_in(std::span<const std::string> args);
// Queues what the arguments name and brings the focused (else the initial) window to the front.
void forward_launch_args(std::span<const std::string> args);
// Whether the entry looks like a link: a ':' after at least two letters, digits, '+', '-' or '.'.
bool link_like(std::string_view entry);

// The process's arguments, program path first (from /proc/self/cmdline).
std::vector<std::string> process_arguments();

// Main thread. Sets the open-files handler (replacing it; an empty function removes it).
void set_open_files_handler(std::function<void(const std::vector<std::string>&)> handler);

std::size_t pending_batches();

struct TlsGroupSlots {
  PlainCell<FilesHandler> handler;
};

}  // namespace vesk_core::documents

VESK_CORE_ROOT_GROUP(vesk_core::documents::TlsGroupSlots)

namespace vesk_core::documents {

inline constexpr CellName<TlsGroupSlots, &TlsGroupSlots::handler> HANDLER{};

}  // namespace vesk_core::documents
