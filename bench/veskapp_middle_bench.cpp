// The item list's share of one edit, over an in-memory database and the recording back end.
// BM_Rename renames one shown Inbox task through the scene and flushes, with 1,000 and with
// 100,000 items sorted by title, once without and once with the content column built (its first
// 20 rows shown):
// the column's share is the difference. The third argument is 0 for a rename that keeps the
// row's place (the row is patched) and 1 for one that moves it to the end of the list and back.
#include <veskapp/database.hpp>
#include <veskapp/model/document.hpp>
#include <veskapp/navigation/middle.hpp>
#include <veskapp/res/catalog.hpp>
#include <veskapp/scene/scene.hpp>

#include <vesk_core/build.hpp>
#include <vesk_core/tree/tree.hpp>
#include <vesk_localization_ui/install.hpp>
#include <vesk_persistence/sqlite_driver.hpp>
#include <vesk_reactive/flush.hpp>
#include <vesk_reactive/scope.hpp>
#include <vesk_testing/recording_toolkit.hpp>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "pieces_bench_support.hpp"
#include "support/main_queue.hpp"

#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using veskapp::database::Database;
using veskapp::database::ImportItem;
using veskapp::model::Document;
using veskapp::model::Kind;
using veskapp::scene::Scene;

constexpr std::string_view kServer = "https://dav.example.com/planner/";
constexpr std::string_view kRemoteActor = "5e1f0c2d9a8b7c6d5e4f3a2b1c0d9e8f";

// `count` open Inbox tasks titled "Item 000000" onwards. Left open at exit: the scene's signals
// belong to the thread's reactive runtime, which is gone by the time statics go.
struct ListFixture {
  Scene* scene = nullptr;
  std::string task;  // the eleventh task, in a row the list shows

  explicit ListFixture(std::size_t count) {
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
    for (std::size_t i = 0; i < count; ++i) {
      const std::string id = fmt::format("{:032x}", i * 2654435761u + 1);
      Document document = Document::make(id, Kind::task);
      if (document.set(kRemoteActor, "title", fmt::format("Item {:06}", i))) std::abort();
      if (i == 10) task = id;
      items.push_back(ImportItem{std::move(document), fmt::format("\"etag-{}\"", i)});
      if (items.size() == 10'000 || i + 1 == count) {
        if (!opened->import_group(kServer, items)) std::abort();
        items.clear();
      }
    }
    auto made = vesk_reactive::Scope::root().enter([&] { return Scene::open(std::move(*opened)); });
    if (!made) std::abort();
    scene = new Scene(std::move(*made));
    scene->view.set(std::string("inbox"));
    scene->sort.set(std::uint8_t{1});
    vesk_reactive::flush_sync();
  }
};

ListFixture& list_fixture(std::size_t count) {
  static std::map<std::size_t, std::unique_ptr<ListFixture>> fixtures;
  auto& fixture = fixtures[count];
  if (!fixture) fixture = std::make_unique<ListFixture>(count);
  return *fixture;
}

void BM_Rename(benchmark::State& state) {
  const auto count = static_cast<std::size_t>(state.range(0));
  ListFixture& f = list_fixture(count);
  const Scene& scene = *f.scene;
  const std::string original = fmt::format("Item {:06}", 10);
  const std::string other = state.range(2) != 0 ? "Zz moved" : original + "b";
  {
    vesk_core::testing::MainQueue queue;
    const pieces_bench::RecordingTree installed;
    auto settle = [&queue] {
      vesk_reactive::flush_sync();
      queue.run_until_idle();
    };
    const vesk_reactive::Scope scope =
        vesk_reactive::Scope::create_child(vesk_reactive::Scope::root());
    std::optional<vesk_core::tree::RNode> column;
    if (state.range(1) != 0) {
      column = scope.enter([&] {
        vesk_core::build::BuildCx cx{installed.tree().root_node()};
        return vesk_core::build::build_piece(veskapp::navigation::middle(scene), cx);
      });
      settle();
      for (const auto& [node, list] : installed.tree().list_states()) {
        (void)list;
        installed.toolkit().show_rows(*installed.tree().node_handle_any(node), 0, 20);
      }
    }
    settle();
    bool renamed = false;
    for (auto _ : state) {
      renamed = !renamed;
      scene.edit(f.task, "title", renamed ? other : original);
      settle();
    }
    if (renamed) scene.edit(f.task, "title", original);
    settle();
    if (!scene.status.get_untracked().empty()) std::abort();
    // The column goes first, so that its rows' scopes end while the tree still exists.
    if (column) installed.tree().remove_subtree(*column);
    scope.dispose();
    settle();
  }
}

}  // namespace

BENCHMARK(BM_Rename)->ArgsProduct({{1000, 100'000}, {0, 1}, {0, 1}})->Unit(benchmark::kMicrosecond);
