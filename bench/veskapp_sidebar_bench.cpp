// The planner sidebar's share of one edit, over an in-memory database. BM_CompleteTask toggles
// "done" of one Inbox task through the scene and flushes, with 1,000 and with 100,000 items, once
// without and once with the sidebar following the scene: the sidebar's share (the difference)
// should not grow with the number of items. BM_Follow is the one pass over the map that starts
// the sidebar.
#include <veskapp/database.hpp>
#include <veskapp/model/document.hpp>
#include <veskapp/navigation/sidebar.hpp>
#include <veskapp/res/catalog.hpp>
#include <veskapp/scene/scene.hpp>

#include <vesk_localization_ui/install.hpp>
#include <vesk_persistence/sqlite_driver.hpp>
#include <vesk_reactive/flush.hpp>
#include <vesk_reactive/scope.hpp>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using veskapp::database::Database;
using veskapp::database::ImportItem;
using veskapp::model::Document;
using veskapp::model::Kind;
using veskapp::navigation::Sidebar;
using veskapp::scene::Scene;

constexpr std::string_view kServer = "https://dav.example.com/planner/";
constexpr std::string_view kRemoteActor = "5e1f0c2d9a8b7c6d5e4f3a2b1c0d9e8f";

// `count` items: one list in a hundred, a group per ten lists, tasks and notes under the lists
// or in the inbox, some due, starred or tagged. Left open at exit: the scene's signals belong to
// the thread's reactive runtime, which is gone by the time statics go.
struct SidebarFixture {
  Scene* scene = nullptr;
  std::string task;

  explicit SidebarFixture(std::size_t count) {
    static const bool installed = [] {
      std::vector<std::pair<std::string, std::string>> pairs;
      for (const auto& [tag, text] : veskapp::res::catalogs()) pairs.emplace_back(tag, text);
      vesk_localization_ui::install(veskapp::res::kCatalogLocale, pairs);
      return true;
    }();
    (void)installed;
    auto opened = Database::open(vesk_persistence::Sqlite{});
    if (!opened) std::abort();
    std::vector<ImportItem> items;
    std::string group;
    std::string list;
    for (std::size_t i = 0; i < count; ++i) {
      const std::string id = fmt::format("{:032x}", i * 2654435761u + 1);
      const Kind kind = i % 1000 == 0 ? Kind::group
                        : i % 100 == 0 ? Kind::list
                        : i % 4 == 0   ? Kind::note
                                       : Kind::task;
      Document document = Document::make(id, kind);
      bool refused = document.set(kRemoteActor, "title", fmt::format("Item {}", i));
      if (kind == Kind::group) group = id;
      if (kind == Kind::list) {
        refused |= document.set(kRemoteActor, "parent", group);
        list = id;
      }
      if (kind < Kind::list) {
        refused |= document.set(kRemoteActor, "parent", i % 3 == 0 ? list : std::string());
        refused |= document.set(kRemoteActor, "due", i % 5 == 0 ? "2026-12-24" : "");
        refused |= document.set(kRemoteActor, "star", i % 7 == 0 ? "1" : "0");
        refused |= document.set(kRemoteActor, fmt::format("tag:t{}", i % 50), "1");
      }
      if (refused) std::abort();
      if (kind == Kind::task && i % 3 != 0 && task.empty()) task = id;
      items.push_back(ImportItem{std::move(document), fmt::format("\"etag-{}\"", i)});
      if (items.size() == 10'000 || i + 1 == count) {
        if (!opened->import_group(kServer, items)) std::abort();
        items.clear();
      }
    }
    auto made = vesk_reactive::Scope::root().enter([&] { return Scene::open(std::move(*opened)); });
    if (!made) std::abort();
    scene = new Scene(std::move(*made));
  }
};

SidebarFixture& sidebar_fixture(std::size_t count) {
  static std::map<std::size_t, std::unique_ptr<SidebarFixture>> fixtures;
  auto& fixture = fixtures[count];
  if (!fixture) fixture = std::make_unique<SidebarFixture>(count);
  return *fixture;
}

void BM_CompleteTask(benchmark::State& state) {
  SidebarFixture& f = sidebar_fixture(static_cast<std::size_t>(state.range(0)));
  const Scene& scene = *f.scene;
  const vesk_reactive::Scope scope = vesk_reactive::Scope::create_child(vesk_reactive::Scope::root());
  std::optional<Sidebar> sidebar;
  if (state.range(1) != 0) sidebar = scope.enter([&] { return Sidebar::follow(scene); });
  vesk_reactive::flush_sync();
  bool done = false;
  for (auto _ : state) {
    done = !done;
    scene.edit(f.task, "done", done ? "1" : "0");
    vesk_reactive::flush_sync();
  }
  if (!scene.status.get_untracked().empty()) std::abort();
  if (sidebar) benchmark::DoNotOptimize(sidebar->counts[0].get_untracked());
  scope.dispose();
}

void BM_Follow(benchmark::State& state) {
  SidebarFixture& f = sidebar_fixture(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    const vesk_reactive::Scope scope =
        vesk_reactive::Scope::create_child(vesk_reactive::Scope::root());
    const Sidebar sidebar = scope.enter([&] { return Sidebar::follow(*f.scene); });
    benchmark::DoNotOptimize(sidebar.counts[4].get_untracked());
    scope.dispose();
  }
}

}  // namespace

BENCHMARK(BM_CompleteTask)
    ->Args({1000, 0})
    ->Args({1000, 1})
    ->Args({100'000, 0})
    ->Args({100'000, 1})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Follow)->Arg(100'000)->Unit(benchmark::kMillisecond);
