// The planner's root piece: it installs the settings, opens the planner's storage (or shows why
// it could not, with a Retry button that opens it again), installs the File and Edit menus,
// starts the background loop that keeps today's date current and starts synchronisation, and
// shows the main window's content. Main thread only.
#pragma once

#include <veskapp/database.hpp>
#include <veskapp/scene/scene.hpp>

#include <vesk_async/task.hpp>
#include <vesk_core/build.hpp>
#include <vesk_reactive/signal.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace vesk_piece_settings {
class Prefs;
}  // namespace vesk_piece_settings

namespace veskapp {

// The key of the root switch: each new value opens the storage again.
using StorageKey = vesk_reactive::Signal<std::uint32_t>;

// The root piece: settings model (About data with the website link, the General group, the
// publisher's provider) installed once, then a switch over a new storage key (0) that shows the
// main content or the storage-failed screen. Runs once, when the first window is built.
vesk_core::build::AnyPiece root();

// Opens the planner database and the scene over it in the current scope: in memory when
// TARNWICK_WALKTHROUGH is exactly "1", else the file "tarnwick-v1.sqlite" in the application's
// data folder. Gives the first error of the driver options, the database or the scene. The
// first open after `read_ahead` takes the documents read ahead when the file has not changed
// since; otherwise (and on every later open) it loads them itself.
database::DbResult<scene::Scene> open();

// Starts reading and decoding the planner file's documents on a worker thread, through a
// connection of its own that writes nothing, so that they are ready for the first `open()`. The
// program calls it first thing, before its window starts. Not for the in-memory walkthrough.
// It also makes room ahead, in huge pages, in the calling thread's heap for the window's start.
// Main thread.
void read_ahead();

// How long the database file's write-ahead log stands unwritten before it is folded into the file.
inline constexpr std::chrono::seconds kQuietBeforeFold{10};

// The clock that file times are read on.
using FileClock = std::function<std::filesystem::file_time_type()>;

// Adds 1 to the key (wrapping).
void retry_storage(const StorageKey& key);

// What the root switch calls beyond the database; the root gives the planner's own, tests their
// doubles.
struct RootServices {
  // Starts one synchronisation (or does nothing when one runs or no server is configured).
  std::function<void(const scene::Scene&)> sync;
  // Today's local date, YYYY-MM-DD.
  std::function<std::string()> today;
  // Now, on the clock of file times (to tell how long ago the write-ahead log was written).
  FileClock file_clock;
  // The main window's content over the open scene.
  std::function<vesk_core::build::AnyPiece(const scene::Scene&, const vesk_piece_settings::Prefs&)>
      content;
};

// The services `root` uses: the accounts' synchronisation, the local date and the navigation
// shell.
RootServices planner_services();

// The root switch over the key: for every key value `open()`, then either the main branch (the
// database closed on a clean exit, leaving its file whole by itself; menus installed, one
// background loop and the log's fold started, the content) or, after logging the error, a column
// with the "storage_failed" text and the "retry_storage" button.
vesk_core::build::AnyPiece storage_switch(StorageKey key, const vesk_piece_settings::Prefs& prefs,
                                          RootServices services);

// The main branch's File and Edit menus, installed as the application menus (replacing those
// installed before): New task (Command-N), New note (Shift-Command-N), Close; Find (Command-F),
// Cut, Copy, Paste, Select All.
void install_menus(const scene::Scene& scene);

// The background loop: `sync` at once, then every 5000 ms a wake that stores `today()` in the
// scene's `today` (only when it changed) and calls `sync` when `unsynced` is set or at every
// twelfth wake. Never ends on its own; run it as a main-thread task.
vesk_async::Task<void> background(scene::Scene scene, std::function<void(const scene::Scene&)> sync,
                                  std::function<std::string()> today);

// Folds the database file's write-ahead log into the file once kQuietBeforeFold passes without a
// write to the log (by the log's time of last change on `now`), looking at an empty or folded log
// every five seconds. Ends at once for a store without a file; otherwise never ends on its own.
// Run it as a main-thread task.
vesk_async::Task<void> fold_when_quiet(std::shared_ptr<database::Database> database,
                                       FileClock now);

}  // namespace veskapp
