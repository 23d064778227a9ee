// The planner's entry on the recording back end: its window options, where `open` keeps the
// planner, the storage-failed screen and its Retry over damaged files and a folder in the file's
// place, the menus' shortcuts and the background loop's synchronisation and date on the virtual
// clock.
#include "../database/database_support.hpp"
#include "../editor/editor_support.hpp"

#include <veskapp/res/root.hpp>
#include <veskapp/res/window_options.hpp>

#include <vesk_piece_settings/model.hpp>
#include <vesk_pieces/chrome/menus.hpp>
#include <vesk_pieces/chrome/search.hpp>
#include <vesk_pieces/leaves/label.hpp>

#include <vesk_core/lifecycle.hpp>
#include <vesk_core/menu.hpp>
#include <vesk_core/present.hpp>
#include <vesk_core/toolbar/toolbar.hpp>
#include <vesk_core/tree/access.hpp>
#include <vesk_log/capture.hpp>
#include <vesk_reactive/binding.hpp>
#include <vesk_reactive/effect.hpp>
#include <vesk_spec/lifecycle.hpp>
#include <vesk_spec/menu.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace veskapp {
namespace {

namespace fs = std::filesystem;
using database::testing::read_bytes;
using database::testing::TempDir;
using database::testing::write_bytes;
using vesk_core::tree::RNode;
using vesk_spec::MenuItem;

constexpr std::uint32_t kLoopWakeMs = 5000;

// A root screen over a private data folder, with doubles for synchronisation, the date and the
// main content.
class PlannerRoot : public editor::testing::ScreenFixture {
 protected:
  void SetUp() override {
    ScreenFixture::SetUp();
    folder_.emplace();
    ::setenv("VESK_DATA_DIR", (*folder_ / "data").c_str(), 1);
    ::unsetenv("TARNWICK_WALKTHROUGH");
    vesk_core::tree::EventRoutes routes;
    vesk_core::present::plug_into(routes);
    vesk_core::toolbar::plug_into(routes);
    vesk_core::tree::set_event_routes(std::move(routes));
  }
  void TearDown() override {
    // The loops never end on their own.
    std::vector<vesk_core::present::TaskId> running;
    vesk_core::present::TASKS.with_shared([&](const auto& tasks) {
      for (const auto& [id, slot] : tasks) running.push_back(id);
    });
    for (auto id : running) vesk_core::present::TaskHandle(id).abort();
    // The menus' actions hold the scene: drop them while the runtime is free.
    vesk_pieces::menus::app_menu(std::vector<vesk_pieces::menus::MenuEntry>{});
    vesk_core::menu::reset_menus();
    vesk_core::toolbar::reset_toolbars();
    ::unsetenv("VESK_DATA_DIR");
    ::unsetenv("TARNWICK_WALKTHROUGH");
    ScreenFixture::TearDown();
    folder_.reset();
  }

  fs::path database_path() const { return *folder_ / "data" / "tarnwick-v1.sqlite"; }

  RootServices services() {
    RootServices made;
    made.sync = [this](const scene::Scene& scene) {
      syncs_.push_back(queue_.now_ms() / kLoopWakeMs);
      scene.unsynced.set(false);
      opened_.emplace(scene);
    };
    made.today = [this] { return date_; };
    made.file_clock = [this] { return file_clock_now(); };
    made.content = [this](const scene::Scene& scene, const vesk_piece_settings::Prefs&) {
      opened_.emplace(scene);
      if (with_search_) {
        vesk_pieces::nav::install_page_search(
            vesk_pieces::nav::Search{vesk_reactive::AnyBinding<std::string>(scene.search)});
      }
      return vesk_core::build::AnyPiece::from(vesk_pieces::leaves::label("main content"));
    };
    return made;
  }

  // Dates the log's last change at now on the virtual file clock (shifted by `offset`), as if
  // the write that just ran had run then: file times count on the virtual clock, however long
  // the test really takes.
  void date_log(const fs::path& log,
                std::chrono::milliseconds offset = std::chrono::milliseconds(0)) {
    fs::last_write_time(log, file_clock_now() + offset);
  }
  fs::file_time_type file_clock_now() const {
    return clock_origin_ + std::chrono::milliseconds(queue_.now_ms());
  }

  // The loop's sleep is always pending, so the queue never runs idle: only what is due runs.
  void flush() {
    vesk_reactive::flush_sync();
    queue_.run_ready();
    vesk_reactive::flush_sync();
  }
  void advance(std::uint64_t ms) {
    queue_.advance_ms(ms);
    flush();
  }
  void press(RNode node) {
    toolkit_->emit(vesk_core::tree::to_node_id(node),
                   vesk_spec::Event(vesk_spec::Event::Activated{}));
    flush();
  }
  RNode build_root() {
    const RNode node = scope_.enter([&] {
      StorageKey key(0u);
      vesk_core::build::BuildCx cx{root()};
      return vesk_core::build::build_piece(
          storage_switch(key, vesk_piece_settings::Prefs(nullptr), services()), cx);
    });
    flush();
    return node;
  }

  // The app menu's item whose shortcut is the key with primary and the shift state.
  std::uint64_t shortcut_action(const std::string& key, bool shift) {
    for (const MenuItem& menu : toolkit_->app_menu()) {
      const auto* submenu = std::get_if<MenuItem::Submenu>(&menu);
      if (submenu == nullptr) continue;
      for (const MenuItem& entry : submenu->items) {
        const auto* item = std::get_if<MenuItem::Item>(&entry);
        if (item != nullptr && item->shortcut && item->shortcut->key.str() == key &&
            item->shortcut->primary && item->shortcut->shift == shift) {
          return item->action;
        }
      }
    }
    ADD_FAILURE() << "no menu item with the shortcut " << key;
    return 0;
  }

  std::optional<TempDir> folder_;
  std::vector<std::uint64_t> syncs_;  // the wake at which each synchronisation started
  std::string date_ = "2026-03-10";
  std::optional<scene::Scene> opened_;
  bool with_search_ = false;
  const fs::file_time_type clock_origin_ = fs::file_time_type::clock::now();
};

TEST_F(PlannerRoot, WindowOptionsAreThePlannersSizesCatalogTitleAndVersion) {
  const vesk_spec::WindowOptions options = res::window_options();
  ASSERT_TRUE(options.min_size.has_value());
  EXPECT_EQ(*options.min_size, (vesk_geometry::Size{320, 400}));
  EXPECT_EQ(options.width, 1220);
  EXPECT_EQ(options.height, 800);
  EXPECT_EQ(options.catalog_locale, std::optional<std::string_view>("en"));
  ASSERT_EQ(options.catalogs.size(), 1u);
  EXPECT_EQ(options.catalogs[0].first, "en");
  EXPECT_NE(options.catalogs[0].second.find("app_title = Tarnwick"), std::string_view::npos);
  EXPECT_EQ(options.version, std::optional<std::string>("1.0.2"));
  EXPECT_EQ(options.title, vesk_spec::WindowOptions{}.title);
  ASSERT_NE(options.title_fn, nullptr);
  EXPECT_EQ(options.title_fn(), "Tarnwick");
}

TEST_F(PlannerRoot, OnlyTheExactWalkthroughValueOneOpensInMemory) {
  struct Case {
    std::optional<const char*> value;
    bool file;
  };
  const Case cases[] = {{"1", false}, {"true", true}, {"01", true},
                        {"1 ", true}, {"", true},     {std::nullopt, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value.value_or("(unset)"));
    std::error_code ignored;
    fs::remove_all(*folder_ / "data", ignored);
    if (c.value) {
      ::setenv("TARNWICK_WALKTHROUGH", *c.value, 1);
    } else {
      ::unsetenv("TARNWICK_WALKTHROUGH");
    }
    {
      vesk_reactive::Scope scope = vesk_reactive::Scope::create_child(vesk_reactive::Scope::root());
      auto opened = scope.enter([] { return open(); });
      ASSERT_TRUE(opened.has_value()) << opened.error().message;
      EXPECT_TRUE(opened->items.get_untracked().empty());
      opened.value().create(model::Kind::task, "kept", "");
      scope.dispose();
    }
    EXPECT_EQ(fs::exists(database_path()), c.file);
    if (!c.file) {
      EXPECT_FALSE(fs::exists(*folder_ / "data") && !fs::is_empty(*folder_ / "data"));
    }
  }
}

std::string storage_noise(std::size_t size) {
  std::mt19937 random(11);
  std::string bytes(size, '\0');
  for (char& byte : bytes) byte = static_cast<char>(random() & 0xFF);
  return bytes;
}

TEST_F(PlannerRoot, AStoreThatCannotOpenShowsRetryWhichLeavesTheFileAsItWas) {
  struct Damage {
    const char* name;
    void (*make)(const fs::path&);
    const char* logged;  // part of the logged error
  };
  const Damage damages[] = {
      {"random bytes", [](const fs::path& path) { write_bytes(path, storage_noise(16384)); },
       "file is not a database"},
      {"truncated database",
       [](const fs::path& path) {
         {
           auto database = database::Database::open(database::testing::file_options(path));
           ASSERT_TRUE(database.has_value());
           for (int i = 0; i < 40; ++i) {
             ASSERT_TRUE(database
                             ->create(model::Kind::task,
                                      {{"title", "Item"}, {"body", std::string(600, 'b')}})
                             .has_value());
           }
         }
         fs::resize_file(path, fs::file_size(path) / 2);
       },
       "malformed"},
  };
  for (const Damage& damage : damages) {
    SCOPED_TRACE(damage.name);
    fs::create_directories(database_path().parent_path());
    damage.make(database_path());
    const std::string before = read_bytes(database_path());
    vesk_log::Capture log;
    const RNode root = build_root();
    EXPECT_TRUE(shows(root, "Couldn’t open or update the planner database."));
    EXPECT_TRUE(shows(root, "Retry"));
    EXPECT_FALSE(shows(root, "main content"));
    const auto records = log.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].level, vesk_log::Level::Error);
    EXPECT_EQ(records[0].target, "tarnwick");
    EXPECT_NE(records[0].message.find(database_path().string()), std::string::npos)
        << records[0].message;
    EXPECT_NE(records[0].message.find(damage.logged), std::string::npos) << records[0].message;
    for (int attempt = 0; attempt < 2; ++attempt) {
      press(only(root, "retry_storage"));
      EXPECT_TRUE(shows(root, "Couldn’t open or update the planner database."));
      EXPECT_EQ(read_bytes(database_path()), before);
    }
    EXPECT_EQ(log.records().size(), 3u);
    EXPECT_TRUE(syncs_.empty());
    EXPECT_TRUE(toolkit_->app_menu().empty());
    std::error_code ignored;
    fs::remove_all(*folder_ / "data", ignored);
  }
}

// The program reads its file ahead on a worker: the screen, the log line and the file come out
// as when the open reads the file itself, and the scene holds what the file holds.
TEST_F(PlannerRoot, AFileReadAheadOpensAsItWouldAlone) {
  struct Case {
    const char* name;
    void (*make)(const fs::path&);
    bool opens;
  };
  const auto planner_file = [](const fs::path& path, const char* altered_json) {
    // As the program keeps it: with a write-ahead log.
    const auto options = [&] {
      auto made = database::testing::file_options(path);
      made.wal = true;
      return made;
    };
    auto database = database::Database::open(options());
    ASSERT_TRUE(database.has_value());
    for (int i = 0; i < 12; ++i) {
      ASSERT_TRUE(database->create(model::Kind::task, {{"title", "Item " + std::to_string(i)}}));
    }
    if (altered_json != nullptr) {
      auto connection = options().open();
      ASSERT_TRUE(connection.has_value());
      ASSERT_TRUE(connection
                      ->execute_batch(std::string("UPDATE planner_document SET json='") +
                                      altered_json + "' WHERE rowid=3;")
                      .has_value());
    }
  };
  static const auto good = planner_file;
  const Case cases[] = {
      {"a planner file", [](const fs::path& path) { good(path, nullptr); }, true},
      {"no file yet", [](const fs::path&) {}, true},
      {"random bytes", [](const fs::path& path) { write_bytes(path, storage_noise(16384)); },
       false},
      {"a row that does not decode",
       [](const fs::path& path) { good(path, "{\"version\":1}"); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path made = *folder_ / "made.sqlite";
    fs::remove(made);
    c.make(made);
    std::vector<std::string> messages;
    std::vector<std::map<std::string, model::Document>> shown;
    for (const bool ahead : {false, true}) {
      std::error_code ignored;
      fs::remove_all(*folder_ / "data", ignored);
      fs::create_directories(database_path().parent_path());
      if (fs::exists(made)) fs::copy_file(made, database_path());
      const bool existed = fs::exists(database_path());
      const std::string before = existed ? read_bytes(database_path()) : std::string();
      vesk_log::Capture log;
      opened_.reset();
      if (ahead) read_ahead();
      const RNode root = build_root();
      EXPECT_EQ(shows(root, "main content"), c.opens);
      EXPECT_EQ(shows(root, "Couldn’t open or update the planner database."), !c.opens);
      for (const auto& record : log.records()) messages.push_back(record.message);
      if (!c.opens) {
        EXPECT_EQ(read_bytes(database_path()), before);
        press(only(root, "retry_storage"));
        EXPECT_TRUE(shows(root, "Couldn’t open or update the planner database."));
        EXPECT_EQ(read_bytes(database_path()), before);
        continue;
      }
      ASSERT_TRUE(opened_.has_value());
      std::map<std::string, model::Document> documents;
      for (const auto& [id, document] : opened_->items.get_untracked()) {
        documents.emplace(id, *document);
      }
      shown.push_back(std::move(documents));
      vesk_pieces::menus::app_menu(std::vector<vesk_pieces::menus::MenuEntry>{});
    }
    if (c.opens) {
      ASSERT_EQ(shown.size(), 2u);
      EXPECT_EQ(shown[0], shown[1]);
      EXPECT_TRUE(messages.empty());
    } else {
      // Each open logs one line (the first and the Retry), the same with the reading ahead.
      ASSERT_EQ(messages.size(), 2u);
      EXPECT_EQ(messages[0], messages[1]);
    }
  }
}

TEST_F(PlannerRoot, RetryOpensTheStoreOnceTheFolderInItsPlaceIsGoneAndStartsOneLoop) {
  fs::create_directories(database_path() / "inner");
  vesk_log::Capture log;
  const RNode root = build_root();
  EXPECT_TRUE(shows(root, "Couldn’t open or update the planner database."));
  ASSERT_EQ(log.records().size(), 1u);
  // The button stands clear of the message above it.
  tree_->layout_if_needed();
  const auto* message =
      tree_->node_data(showing(root, "Couldn’t open or update the planner database."));
  const auto* button = tree_->node_data(only(root, "retry_storage"));
  ASSERT_TRUE(message != nullptr && message->frame && button != nullptr && button->frame);
  EXPECT_GE(button->frame->origin.y,
            message->frame->origin.y + message->frame->size.height + 12.0 - 1e-9);
  press(only(root, "retry_storage"));
  EXPECT_TRUE(shows(root, "Couldn’t open or update the planner database."));
  EXPECT_TRUE(fs::is_directory(database_path() / "inner"));

  fs::remove_all(database_path());
  press(only(root, "retry_storage"));
  EXPECT_TRUE(shows(root, "main content"));
  EXPECT_FALSE(has(root, "retry_storage"));
  EXPECT_TRUE(fs::is_regular_file(database_path()));
  EXPECT_EQ(syncs_, std::vector<std::uint64_t>{0});
  // One loop: a single periodic synchronisation at the twelfth wake.
  advance(12 * kLoopWakeMs);
  EXPECT_EQ(syncs_, (std::vector<std::uint64_t>{0, 12}));
  EXPECT_EQ(toolkit_->app_menu().size(), 2u);
}

TEST_F(PlannerRoot, SynchronisesAtOnceAtEveryTwelfthWakeAndAtTheWakeAfterALocalChange) {
  build_root();
  ASSERT_TRUE(opened_.has_value());
  EXPECT_EQ(syncs_, std::vector<std::uint64_t>{0});  // before the first sleep
  advance(4 * kLoopWakeMs);
  opened_->unsynced.set(true);
  advance(kLoopWakeMs);
  EXPECT_EQ(syncs_, (std::vector<std::uint64_t>{0, 5}));
  advance(19 * kLoopWakeMs);
  EXPECT_EQ(syncs_, (std::vector<std::uint64_t>{0, 5, 12, 24}));
}

// The titles of the items that the planner file alone holds, copied into a folder of its own
// (as a backup or a move to another machine takes it).
std::vector<std::string> titles_in_file_alone(const fs::path& file, const fs::path& elsewhere) {
  std::error_code ignored;
  fs::remove_all(elsewhere, ignored);
  fs::create_directories(elsewhere);
  fs::copy_file(file, elsewhere / "tarnwick-v1.sqlite");
  auto copy =
      database::Database::open(database::testing::file_options(elsewhere / "tarnwick-v1.sqlite"));
  EXPECT_TRUE(copy.has_value());
  std::vector<std::string> titles;
  if (!copy) return titles;
  auto loaded = copy->load();
  EXPECT_TRUE(loaded.has_value());
  if (loaded) {
    for (const auto& [id, document] : *loaded) titles.emplace_back(document.get("title"));
  }
  std::sort(titles.begin(), titles.end());
  return titles;
}

TEST_F(PlannerRoot, TheLogIsFoldedTenSecondsAfterItsLastWriteAndAtACleanExitTheFileIsLeftWhole) {
  build_root();
  ASSERT_TRUE(opened_.has_value());
  const scene::Scene scene = *opened_;
  const fs::path log = database_path().string() + "-wal";
  const fs::path elsewhere = *folder_ / "elsewhere";
  ASSERT_TRUE(scene.create(model::Kind::task, "first", {}).has_value());
  ASSERT_TRUE(scene.create(model::Kind::task, "second", {}).has_value());
  flush();
  date_log(log);
  ASSERT_GT(fs::file_size(log), 0u);
  EXPECT_TRUE(titles_in_file_alone(database_path(), elsewhere).empty()) << "all in the log";

  // Ten seconds after the last write, not a moment before, the log is folded into the file.
  advance(9'999);
  EXPECT_GT(fs::file_size(log), 0u);
  advance(1);
  EXPECT_EQ(fs::file_size(log), 0u);
  EXPECT_EQ(titles_in_file_alone(database_path(), elsewhere),
            (std::vector<std::string>{"first", "second"}));

  // A write restarts the ten seconds.
  advance(3'000);
  ASSERT_TRUE(scene.create(model::Kind::task, "third", {}).has_value());
  flush();
  date_log(log);
  advance(7'000);
  ASSERT_TRUE(scene.create(model::Kind::task, "fourth", {}).has_value());
  flush();
  date_log(log);
  advance(9'999);
  EXPECT_GT(fs::file_size(log), 0u);
  advance(1);
  EXPECT_EQ(fs::file_size(log), 0u);

  // A log whose time of change lies ahead of the clock (the clock was set back) is folded ten
  // seconds after it was first seen, at the next look at most five seconds after the write.
  advance(1'000);
  ASSERT_TRUE(scene.create(model::Kind::task, "fifth", {}).has_value());
  flush();
  date_log(log, std::chrono::hours(1));
  advance(4'000);  // the look five seconds after the fold
  advance(9'999);
  EXPECT_GT(fs::file_size(log), 0u);
  advance(1);
  EXPECT_EQ(fs::file_size(log), 0u);

  // A clean exit folds the rest in and closes the file: no log is left beside it, and what is
  // done afterwards fails quietly instead of writing.
  ASSERT_TRUE(scene.create(model::Kind::task, "sixth", {}).has_value());
  flush();
  EXPECT_GT(fs::file_size(log), 0u);
  vesk_core::lifecycle::dispatch_handlers(vesk_spec::Lifecycle::DidExit);
  EXPECT_FALSE(fs::exists(log));
  EXPECT_EQ(titles_in_file_alone(database_path(), elsewhere),
            (std::vector<std::string>{"fifth", "first", "fourth", "second", "sixth", "third"}));
  EXPECT_FALSE(scene.create(model::Kind::task, "seventh", {}).has_value());
  advance(3 * kLoopWakeMs);
  EXPECT_FALSE(fs::exists(log));
}

TEST_F(PlannerRoot, TodayChangesAtTheFirstWakeAfterMidnightAndIsNotRewrittenOtherwise) {
  date_ = "2026-03-10";
  build_root();
  ASSERT_TRUE(opened_.has_value());
  const scene::Scene scene = *opened_;
  scene.today.set(std::string("2026-03-10"));
  flush();
  int notified = 0;
  vesk_reactive::Scope watcher = vesk_reactive::Scope::create_child(vesk_reactive::Scope::root());
  watcher.enter([&] {
    vesk_reactive::watch([scene] { return scene.today.get(); },
                         [&](const std::string&, const std::string&) { ++notified; });
  });
  advance(3 * kLoopWakeMs);
  EXPECT_EQ(notified, 0);
  advance(kLoopWakeMs - 1);
  date_ = "2026-03-11";  // midnight, just before the fourth wake
  flush();
  EXPECT_EQ(scene.today.get_untracked(), "2026-03-10");
  advance(1);
  EXPECT_EQ(scene.today.get_untracked(), "2026-03-11");
  EXPECT_EQ(notified, 1);
  advance(5 * kLoopWakeMs);
  EXPECT_EQ(notified, 1);
  watcher.dispose();
}

TEST_F(PlannerRoot, CommandNMakesATaskShiftCommandNANoteAndCommandFFocusesTheSearch) {
  with_search_ = true;
  build_root();
  ASSERT_TRUE(opened_.has_value());
  const scene::Scene scene = *opened_;
  ASSERT_EQ(toolkit_->app_menu().size(), 2u);
  const auto& file = std::get<MenuItem::Submenu>(toolkit_->app_menu()[0]);
  const auto& edit = std::get<MenuItem::Submenu>(toolkit_->app_menu()[1]);
  EXPECT_EQ(file.title, "File");
  EXPECT_EQ(edit.title, "Edit");
  EXPECT_EQ(file.items.size(), 3u);
  EXPECT_EQ(edit.items.size(), 5u);

  vesk_core::menu::dispatch_menu_action(shortcut_action("n", false));
  flush();
  vesk_core::menu::dispatch_menu_action(shortcut_action("n", true));
  flush();
  std::vector<model::Kind> kinds;
  for (const auto& [id, document] : scene.items.get_untracked()) {
    kinds.push_back(document->kind);
    EXPECT_EQ(document->get("title"), "");
  }
  std::sort(kinds.begin(), kinds.end());
  std::vector<model::Kind> expected{model::Kind::task, model::Kind::note};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(kinds, expected);

  const auto window = *tree_->node_handle_any(root());
  toolkit_->window_of(window)->toolbar_patches.clear();
  vesk_core::menu::dispatch_menu_action(shortcut_action("f", false));
  flush();
  EXPECT_EQ(toolkit_->window_of(window)->toolbar_patches,
            (std::vector<vesk_spec::ToolbarPatch>{{"vesk::search", vesk_spec::toolbar::Probe{}}}));
}

}  // namespace
}  // namespace veskapp
