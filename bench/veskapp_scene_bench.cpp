// The planner scene on a planner file, in one run. BM_Keystroke adds a character to one title
// through a field binding while view "all" shows the item, with 1,000 and with 100,000 items:
// the larger figure should stay within 1.5 times the smaller. BM_Search sets the search text to
// a word that 1% of 100,000 items hold and reads the visible list; BM_SqlLike steps
// SELECT id FROM planner_document WHERE json LIKE '%word%' through sqlite3 on the same warm
// file: the search should take no longer than the scan.
#include <veskapp/database.hpp>
#include <veskapp/model/document.hpp>
#include <veskapp/res/catalog.hpp>
#include <veskapp/scene/scene.hpp>

#include <vesk_localization_ui/install.hpp>
#include <vesk_reactive/scope.hpp>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace vp = vesk_persistence;
using veskapp::database::Database;
using veskapp::database::ImportItem;
using veskapp::model::Document;
using veskapp::model::Kind;
using veskapp::scene::Scene;

constexpr std::string_view kServer = "https://dav.example.com/planner/";
constexpr std::string_view kRemoteActor = "5e1f0c2d9a8b7c6d5e4f3a2b1c0d9e8f";

// A planner file of `count` tasks (one in a hundred holding "word" in its title), a scene over
// it and a plain sqlite3 handle on the same file. Left open at exit: the scene's signals belong
// to the thread's reactive runtime, which is gone by the time statics go.
struct Fixture {
  std::filesystem::path dir;
  Scene* scene = nullptr;
  sqlite3* raw = nullptr;
  std::string first;

  explicit Fixture(std::size_t count) {
    static const bool installed = [] {
      std::vector<std::pair<std::string, std::string>> pairs;
      for (const auto& [tag, text] : veskapp::res::catalogs()) pairs.emplace_back(tag, text);
      vesk_localization_ui::install(veskapp::res::kCatalogLocale, pairs);
      return true;
    }();
    (void)installed;
    std::string pattern = (std::filesystem::temp_directory_path() / "veskapp-scene-XXXXXX");
    if (!mkdtemp(pattern.data())) std::abort();
    dir = pattern;
    vp::Sqlite options;
    options.path = dir / "tarnwick-v1.sqlite";
    auto opened = Database::open(std::move(options));
    if (!opened) std::abort();
    std::vector<ImportItem> items;
    for (std::size_t i = 0; i < count; ++i) {
      Document document = Document::make(fmt::format("{:032x}", i * 2654435761u + 1), Kind::task);
      const std::string title = i % 100 == 7 ? fmt::format("Find the word in task {}", i)
                                             : fmt::format("Task number {}", i);
      bool refused = document.set(kRemoteActor, "title", title);
      refused |= document.set(kRemoteActor, "body",
                              fmt::format("Notes for task {}: call, write, follow up.", i));
      refused |= document.set(kRemoteActor, "due", i % 5 == 0 ? "2026-12-24" : "");
      refused |= document.set(kRemoteActor, "star", i % 3 == 0 ? "1" : "0");
      refused |= document.set(kRemoteActor, "tag:home", "1");
      if (refused) std::abort();
      items.push_back(ImportItem{std::move(document), fmt::format("\"etag-{}\"", i)});
      if (items.size() == 10'000 || i + 1 == count) {
        auto imported = opened->import_group(kServer, items);
        if (!imported) std::abort();
        items.clear();
      }
    }
    auto made = vesk_reactive::Scope::root().enter([&] { return Scene::open(std::move(*opened)); });
    if (!made) std::abort();
    scene = new Scene(std::move(*made));
    first = scene->items.get_untracked().begin()->first;
    if (sqlite3_open_v2((dir / "tarnwick-v1.sqlite").c_str(), &raw, SQLITE_OPEN_READONLY,
                        nullptr) != SQLITE_OK) {
      std::abort();
    }
  }
  ~Fixture() {
    sqlite3_close(raw);
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }
};

Fixture& fixture_of(std::size_t count) {
  static std::map<std::size_t, std::unique_ptr<Fixture>> fixtures;
  auto& fixture = fixtures[count];
  if (!fixture) fixture = std::make_unique<Fixture>(count);
  return *fixture;
}

void BM_Keystroke(benchmark::State& state) {
  Fixture& f = fixture_of(static_cast<std::size_t>(state.range(0)));
  const Scene& scene = *f.scene;
  scene.view.set(std::optional<std::string>("all"));
  scene.search.set(std::string());
  benchmark::DoNotOptimize(scene.visible_count());
  const auto title = scene.field(f.first, "title");
  std::string text = "Typing";
  for (auto _ : state) {
    if (text.size() > 2000) text = "Typing";
    text.push_back('x');
    title.write(text);
  }
  if (!scene.status.get_untracked().empty()) std::abort();
  if (scene.visible().empty()) std::abort();
}

void BM_Search(benchmark::State& state) {
  Fixture& f = fixture_of(100'000);
  const Scene& scene = *f.scene;
  scene.view.set(std::optional<std::string>("all"));
  for (auto _ : state) {
    state.PauseTiming();
    scene.search.set(std::string());
    benchmark::DoNotOptimize(scene.visible_count());
    state.ResumeTiming();
    scene.search.set("word");
    if (scene.visible_count() != 1000) std::abort();
  }
}

void BM_SqlLike(benchmark::State& state) {
  Fixture& f = fixture_of(100'000);
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(f.raw, "SELECT id FROM planner_document WHERE json LIKE '%word%'", -1,
                         &statement, nullptr) != SQLITE_OK) {
    std::abort();
  }
  for (auto _ : state) {
    std::vector<std::string> ids;
    while (sqlite3_step(statement) == SQLITE_ROW) {
      ids.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
    }
    sqlite3_reset(statement);
    if (ids.size() != 1000) std::abort();
  }
  sqlite3_finalize(statement);
}

}  // namespace

BENCHMARK(BM_Keystroke)->Arg(1000)->Arg(100'000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Search)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqlLike)->Unit(benchmark::kMillisecond);
