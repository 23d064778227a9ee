// The planner's root piece, the opening of its storage, the storage-failed screen, the menus and
// the background loop.
#include <veskapp/accounts/sync.hpp>
#include <veskapp/navigation/shell.hpp>
#include <veskapp/res/element_ids.hpp>
#include <veskapp/res/root.hpp>
#include <veskapp/res/str.hpp>

#include "heap_room.hpp"
#include "../database/read_ahead.hpp"

#include <vesk_piece_hollin/hollin.hpp>
#include <vesk_piece_settings/general.hpp>
#include <vesk_piece_settings/model.hpp>
#include <vesk_pieces/chrome/menus.hpp>
#include <vesk_pieces/containers/column.hpp>
#include <vesk_pieces/controls/button.hpp>
#include <vesk_pieces/decorators/decorated.hpp>
#include <vesk_pieces/leaves/label.hpp>
#include <vesk_pieces/structure/keyed.hpp>
#include <vesk_pieces/tokens.hpp>

#include <vesk_core/lifecycle.hpp>
#include <vesk_core/present.hpp>
#include <vesk_core/undo_bridge.hpp>
#include <vesk_localization_ui/localized_text.hpp>
#include <vesk_log/log.hpp>
#include <vesk_persistence/sqlite_driver.hpp>
#include <vesk_process/env.hpp>
#include <vesk_spec/key.hpp>
#include <vesk_spec/lifecycle.hpp>


#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace veskapp {

namespace {

using vesk_core::build::AnyPiece;
using vesk_persistence::sqlite_driver::Sqlite;
using vesk_pieces::menus::MenuEntry;
using vesk_pieces::menus::StandardItem;
namespace containers = vesk_pieces::containers;
namespace leaves = vesk_pieces::leaves;
namespace str = res::str;

constexpr std::string_view kPlannerDatabaseName = "tarnwick-v1.sqlite";
constexpr std::string_view kWalkthroughVariable = "TARNWICK_WALKTHROUGH";
constexpr std::string_view kPlannerLogTarget = "tarnwick";
// The web address of the planner's source repository, linked from the About page. The
// repository has no public address yet; a reserved name stands in so the link never leads to
// somebody else's site.
constexpr std::string_view kSourceRepository = "https://tarnwick.example/source";
constexpr std::uint32_t kWakeMs = 5000;
constexpr std::uint32_t kPeriodicWakes = 12;
// How often an empty or folded write-ahead log is looked at for a new write.
constexpr std::chrono::milliseconds kFoldLook{5000};

bool walkthrough_requested() {
  return vesk_process::env_text(kWalkthroughVariable) == std::optional<std::string>("1");
}

// Where `open` keeps the planner, for the log line of a failure.
std::string storage_place() {
  if (walkthrough_requested()) return "memory";
  auto folder = Sqlite::app_data_dir();
  if (!folder) return std::string(kPlannerDatabaseName) + " in the data folder";
  return (*folder / std::string(kPlannerDatabaseName)).string();
}

void log_storage_failure(const database::DbError& error) {
  vesk_log::error(kPlannerLogTarget, "Couldn't open the planner database ({}): {}: {}",
                  storage_place(), vesk_persistence::to_string(error.kind), error.message);
}

AnyPiece failure_screen(const StorageKey& key) {
  return AnyPiece::from(
      vesk_pieces::decorators::decorate(
          containers::column(
              AnyPiece::from(leaves::label(str::storage_failed())),
              AnyPiece::from(
                  vesk_pieces::decorators::decorate(leaves::button(str::retry()).action([key] {
                    retry_storage(key);
                  })).id(res::ids::RETRY_STORAGE)))
              // The button stands clear of the message above it.
              .spacing(vesk_pieces::tokens::Space::Medium))
          .padding(vesk_pieces::tokens::Space::XLarge));
}

// On a clean exit the planner file is left whole by itself: the log folded into it and every
// connection of the file closed (the reading's, should it be pending, first), which removes the
// log. Whoever holds the database afterwards finds it closed.
void close_at_exit(const std::shared_ptr<database::Database>& database) {
  vesk_core::lifecycle::on_lifecycle(
      vesk_spec::Lifecycle::DidExit, [held = std::weak_ptr<database::Database>(database)] {
        (void)detail::Reading::take(std::nullopt);
        const std::shared_ptr<database::Database> open = held.lock();
        if (!open) return;
        if (auto closed = open->container().close(); !closed) {
          vesk_log::warn(kPlannerLogTarget, "Couldn't close the planner database ({}): {}",
                         storage_place(), vesk_persistence::to_string(closed.error()));
        }
      });
}

}  // namespace

// A named namespace: the background loop's coroutine frame holds these types.
namespace detail {

// The write-ahead log beside the database's file; none for a store without a file.
std::optional<std::filesystem::path> log_of(const database::Database& database) {
  if (database.path().empty()) return std::nullopt;
  return std::filesystem::path(database.path() + "-wal");
}

// Folds the write-ahead log into the planner file once ten seconds pass without a write to it,
// so that the file by itself holds the planner (for a copy or a backup made while the program
// runs) and the log does not keep what the file should. The log's own time of last change says
// when it was written; a time ahead of the clock counts from when the log was first seen so.
class QuietFold {
 public:
  QuietFold(std::optional<std::filesystem::path> log, FileClock now)
      : log_(std::move(log)), now_(std::move(now)) {}

  // Folds the log when it has stood unwritten for kQuietBeforeFold, and answers how long to wait
  // before looking again; none when there is no log to watch (a store without a file).
  std::optional<std::chrono::milliseconds> check(const database::Database& database) {
    if (!log_) return std::nullopt;
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(*log_, error);
    if (error || size == 0) return kFoldLook;
    const auto written = std::filesystem::last_write_time(*log_, error);
    if (error) return kFoldLook;
    const auto now = now_();
    const Mark mark{size, written};
    if (!seen_ || *seen_ != mark) {
      seen_ = mark;
      seen_at_ = now;
    }
    // A clock set back delays a fold by ten seconds at most.
    seen_at_ = std::min(seen_at_, now);
    tried_at_ = std::min(tried_at_, now);
    // A fold that left the log behind (a reader held it) is tried again after as long.
    const auto quiet_since = std::max(std::min(written, seen_at_), tried_at_);
    const auto quiet = now - quiet_since;
    if (quiet < kQuietBeforeFold) {
      return std::chrono::ceil<std::chrono::milliseconds>(kQuietBeforeFold - quiet);
    }
    tried_at_ = now;
    auto folded = database.container().checkpoint();
    if (!folded) {
      vesk_log::warn(kPlannerLogTarget,
                     "Couldn't fold the write-ahead log into the planner file: {}",
                     vesk_persistence::to_string(folded.error()));
    }
    return kFoldLook;
  }

 private:
  struct Mark {
    std::uintmax_t size = 0;
    std::filesystem::file_time_type written;
    friend bool operator==(const Mark&, const Mark&) = default;
  };
  std::optional<std::filesystem::path> log_;
  FileClock now_;
  std::optional<Mark> seen_;
  std::filesystem::file_time_type seen_at_;
  std::filesystem::file_time_type tried_at_ = std::filesystem::file_time_type::min();
};

}  // namespace detail

void read_ahead() {
  // The window's start grows the main thread's heap by some 6.7 MB (on a planner of 10,000 tasks,
  // about 1,700 pages touched one at a time before the first frame); most of it is made ahead in
  // huge pages, off this thread. The room stays for the program's life: the start uses it all. It
  // serves small requests only: the reactive runtime's tables are large, mapped on their own and
  // touched only where used, and in the room they would make all of it resident for nothing.
  static const detail::HeapRoom main_thread_room(std::size_t{7} << 20,
                                                 detail::HeapRoom::Serves::small);
  if (walkthrough_requested()) return;
  auto folder = Sqlite::app_data_dir();
  if (!folder) return;
  detail::Reading::start(*folder / std::string(kPlannerDatabaseName), scene::today());
}

database::DbResult<scene::Scene> open() {
  std::optional<Sqlite> options;
  if (walkthrough_requested()) {
    options.emplace();
    options->busy_timeout_ms = 5000;
  } else {
    auto in_folder = Sqlite::app_data(kPlannerDatabaseName);
    if (!in_folder) {
      detail::Reading::take(std::nullopt);
      return std::unexpected(std::move(in_folder.error()));
    }
    options = std::move(*in_folder);
  }
  // The database opens while a reading started for its file may still run: the reading only
  // reads, and a write of the open's that it might miss shows in `still_current`.
  const std::optional<std::filesystem::path> path = options->path;
  auto opened = database::Database::open(std::move(*options));
  std::optional<detail::Reading> reading = detail::Reading::take(path);
  if (!opened) return std::unexpected(std::move(opened.error()));
  std::optional<scene::Preload> preload;
  if (reading) preload = std::move(*reading).still_current();
  reading.reset();
  return scene::Scene::open(std::move(*opened), std::move(preload));
}

void retry_storage(const StorageKey& key) {
  key.set(key.get_untracked() + 1u);
}

void install_menus(const scene::Scene& scene) {
  MenuEntry file = vesk_pieces::menus::sub_menu(
      str::menu_file(),
      {MenuEntry::make(str::new_task())
           .shortcut(vesk_spec::Shortcut{.key = "n", .primary = true})
           .action([scene] { scene.new_item(model::Kind::task, std::string()); }),
       MenuEntry::make(str::new_note())
           .shortcut(vesk_spec::Shortcut{.key = "n", .primary = true, .shift = true})
           .action([scene] { scene.new_item(model::Kind::note, std::string()); }),
       MenuEntry::standard(StandardItem::Close)});
  MenuEntry edit = vesk_pieces::menus::sub_menu(
      str::menu_edit(),
      {MenuEntry::make(str::find())
           .shortcut(vesk_spec::Shortcut{.key = "f", .primary = true})
           .action([] { vesk_core::focus_search(); }),
       MenuEntry::standard(StandardItem::Cut), MenuEntry::standard(StandardItem::Copy),
       MenuEntry::standard(StandardItem::Paste), MenuEntry::standard(StandardItem::SelectAll)});
  std::vector<MenuEntry> menus;
  menus.push_back(std::move(file));
  menus.push_back(std::move(edit));
  vesk_pieces::menus::app_menu(std::move(menus));
}

vesk_async::Task<void> background(scene::Scene scene, std::function<void(const scene::Scene&)> sync,
                                  std::function<std::string()> today) {
  sync(scene);
  std::uint32_t wakes = 0;
  for (;;) {
    co_await vesk_core::present::sleep(kWakeMs);
    wakes += 1u;
    scene.today.set_if_changed(today());
    const bool periodic = wakes == kPeriodicWakes;
    if (scene.unsynced.get_untracked() || periodic) sync(scene);
    if (periodic) wakes = 0;
  }
}

vesk_async::Task<void> fold_when_quiet(std::shared_ptr<database::Database> database,
                                       FileClock now) {
  detail::QuietFold fold(detail::log_of(*database), std::move(now));
  for (;;) {
    const std::optional<std::chrono::milliseconds> wait = fold.check(*database);
    if (!wait) co_return;
    co_await vesk_core::present::sleep(static_cast<std::uint32_t>(wait->count()));
  }
}

RootServices planner_services() {
  RootServices services;
  services.sync = [](const scene::Scene& scene) { accounts::sync(scene); };
  services.today = [] { return scene::today(); };
  services.file_clock = [] { return std::filesystem::file_time_type::clock::now(); };
  services.content = [](const scene::Scene& scene, const vesk_piece_settings::Prefs& settings) {
    return navigation::shell(scene, settings);
  };
  return services;
}

AnyPiece storage_switch(StorageKey key, const vesk_piece_settings::Prefs& prefs,
                        RootServices services) {
  return AnyPiece::from(vesk_pieces::structure::switch_(
      [key] { return key.get(); },
      [key, prefs, services = std::move(services)](const std::uint32_t&) -> AnyPiece {
        auto opened = open();
        if (!opened) {
          log_storage_failure(opened.error());
          return failure_screen(key);
        }
        const scene::Scene& scene = *opened;
        close_at_exit(scene.database);
        install_menus(scene);
        vesk_core::present::task(background(scene, services.sync, services.today));
        vesk_core::present::task(fold_when_quiet(scene.database, services.file_clock));
        return services.content(scene, prefs);
      }));
}

AnyPiece root() {
  vesk_piece_settings::About about = vesk_piece_settings::About::from_manifest();
  about.links.emplace_back(
      vesk_piece_settings::text_of(vesk_localization_ui::tr("vesk_about_website")),
      std::string(kSourceRepository));
  vesk_piece_settings::Prefs prefs =
      vesk_piece_settings::Preferences()
          .about(std::move(about))
          .group(vesk_piece_settings::general_group({{"en", "English"}}))
          .provider(vesk_piece_hollin::PROVIDER)
          .install();
  StorageKey key(0u);
  return storage_switch(std::move(key), prefs, planner_services());
}

}  // namespace veskapp
