// One character typed into the title field of the planner's window, in process on the GTK back
// end: the window shows the shell (sidebar, the Inbox's item list, the editor) over a scene of
// 1,000 or 100,000 open Inbox tasks, held in a database file or in memory, with the renamed task
// selected. Each iteration inserts one character at the end of the native "item_title" field (as
// a keystroke does) and is timed until the scene holds the new title (its transaction committed)
// and the jobs the turn posted to the main loop have run (its patches applied): a marker posted
// at the default priority after the keystroke runs after them, and before GTK's next frame,
// whose drawing (at a lower priority) is left out of the time. The character is then removed
// again untimed. The same is timed for one character typed into a list's name on the organize
// page (twelve lists in three groups beside the tasks, in memory). After the run, stderr gets
// ours(100k) / ours(1k) per storage and for the organize page against the goal of 1.5.
// The window is also switched fifty times between one column (320 points) and columns (1220)
// over 2,000 tasks with one selected: each switch is timed from the new size until GTK has drawn
// a frame at it, the jobs posted meanwhile have run and the next frame is drawn; the first two
// switches (one there and back) and the last two are reported, against the goal of 1.5. Release
// build, on a display:
//   scripts/with-display build/release/bench/veskapp_keystroke_bench
#include <veskapp/database.hpp>
#include <veskapp/model/document.hpp>
#include <veskapp/navigation/shell.hpp>
#include <veskapp/res/catalog.hpp>
#include <veskapp/scene/scene.hpp>

#include <vesk/launch.hpp>
#include <vesk_core/tree/access.hpp>
#include <vesk_core/tree/tree.hpp>
#include <vesk_localization_ui/install.hpp>
#include <vesk_persistence/sqlite_driver.hpp>
#include <vesk_piece_settings/model.hpp>
#include <vesk_pieces/leaves/label.hpp>
#include <vesk_pieces/structure/keyed.hpp>
#include <vesk_reactive/flush.hpp>
#include <vesk_reactive/scope.hpp>
#include <vesk_reactive/signal.hpp>
#include <vesk_toolkit_gtk/gtk_toolkit.hpp>
#include <vesk_toolkit_gtk/testing.hpp>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace gtk_testing = vesk_toolkit_gtk::testing;
using veskapp::database::Database;
using veskapp::database::ImportItem;
using veskapp::model::Document;
using veskapp::model::Kind;
using veskapp::scene::Scene;

constexpr std::string_view kServer = "https://dav.example.com/planner/";
constexpr std::string_view kRemoteActor = "5e1f0c2d9a8b7c6d5e4f3a2b1c0d9e8f";

// One planner: its scene (left open at exit, like the window) and the item the field edits.
struct Planner {
  Scene* scene = nullptr;
  std::string task;
  std::string title;
};

// The folders the planners on file were made in, removed once the benchmarks have run.
std::vector<fs::path>& folders() {
  static std::vector<fs::path> made;
  return made;
}

fs::path fresh_folder() {
  std::string pattern = (fs::temp_directory_path() / "veskapp-keystroke-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) std::abort();
  folders().emplace_back(pattern);
  return pattern;
}

// The lists of a planner on the organize page: three groups of four.
constexpr std::size_t kGroups = 3;
constexpr std::size_t kLists = 12;

// `count` open Inbox tasks titled "Item 000000" onwards. Without `organize`, the eleventh task is
// selected in the Inbox; with it, the planner also holds `kLists` lists titled "List 00" onwards
// in `kGroups` groups, shows the organize page and edits the first list.
Planner make_planner(std::size_t count, bool on_file, bool organize = false) {
  vesk_persistence::Sqlite options;
  if (on_file) options.path = fresh_folder() / "tarnwick-v1.sqlite";
  auto opened = Database::open(std::move(options));
  if (!opened) std::abort();
  Planner planner;
  std::vector<ImportItem> items;
  std::size_t tag = 0;
  auto add = [&](Document document) {
    items.push_back(ImportItem{std::move(document), fmt::format("\"etag-{}\"", tag++)});
  };
  if (organize) {
    for (std::size_t i = 0; i < kGroups + kLists; ++i) {
      const std::string id = fmt::format("f{:031x}", i);
      const bool group = i < kGroups;
      Document document = Document::make(id, group ? Kind::group : Kind::list);
      const std::string title =
          group ? fmt::format("Group {}", i) : fmt::format("List {:02}", i - kGroups);
      if (document.set(kRemoteActor, "title", title)) std::abort();
      if (!group &&
          document.set(kRemoteActor, "parent", fmt::format("f{:031x}", (i - kGroups) % kGroups))) {
        std::abort();
      }
      if (i == kGroups) {
        planner.task = id;
        planner.title = title;
      }
      add(std::move(document));
    }
  }
  for (std::size_t i = 0; i < count; ++i) {
    const std::string id = fmt::format("{:032x}", i * 2654435761u + 1);
    Document document = Document::make(id, Kind::task);
    const std::string title = fmt::format("Item {:06}", i);
    if (document.set(kRemoteActor, "title", title)) std::abort();
    if (i == 10 && !organize) {
      planner.task = id;
      planner.title = title;
    }
    add(std::move(document));
    if (items.size() >= 10'000 || i + 1 == count) {
      if (!opened->import_group(kServer, items)) std::abort();
      items.clear();
    }
  }
  auto made = vesk_reactive::Scope::root().enter([&] { return Scene::open(std::move(*opened)); });
  if (!made) std::abort();
  planner.scene = new Scene(std::move(*made));
  planner.scene->view.set(std::string(organize ? "organize" : "inbox"));
  if (!organize) planner.scene->selected.set(planner.task);
  return planner;
}

// The planners by (count, on file); the window shows the one `shown` names (-1: none).
std::vector<Planner>& planners() {
  static std::vector<Planner> made;
  return made;
}
std::optional<vesk_reactive::Signal<int>>& shown() {
  static std::optional<vesk_reactive::Signal<int>> signal;
  return signal;
}

// The planner of `slot` (made on first use with make_planner's arguments), shown in the window.
const Planner& show_planner(std::size_t slot, std::size_t count, bool on_file, bool organize) {
  std::vector<Planner>& made = planners();
  if (made.size() < 7) made.resize(7);  // every slot at once: the planners never move
  if (made[slot].scene == nullptr) made[slot] = make_planner(count, on_file, organize);
  shown()->set(static_cast<int>(slot));
  vesk_reactive::flush_sync();
  return made[slot];
}

// The mean time of one keystroke per benchmark name, for the ratios printed at the end.
std::map<std::string, double>& means() {
  static std::map<std::string, double> measured;
  return measured;
}

// The native widget of the node with the element id, when it has one.
GtkWidget* widget_with_id(std::string_view id) {
  GtkWidget* found = nullptr;
  vesk_core::tree::with_tree([&](vesk_core::tree::TreeOps& ops) {
    auto* tree = dynamic_cast<vesk_core::tree::Tree*>(&ops);
    if (tree == nullptr) return;
    std::vector<vesk_core::tree::RNode> pending{tree->root_node()};
    while (!pending.empty() && found == nullptr) {
      const vesk_core::tree::RNode node = pending.back();
      pending.pop_back();
      const vesk_core::tree::NodeData* data = tree->node_data(node);
      if (data == nullptr) continue;
      if (data->element_id == id && data->has_view()) {
        found = static_cast<GtkWidget*>(vesk_toolkit_gtk::widget_of(data->view));
      }
      for (vesk_core::tree::RNode child : data->children) pending.push_back(child);
    }
  });
  return found;
}

// The mapped editable under the widget (popovers aside) that shows `text`.
GtkEditable* editable_showing(GtkWidget* widget, const std::string& text) {
  if (widget == nullptr || !gtk_widget_get_mapped(widget)) return nullptr;
  if (GTK_IS_EDITABLE(widget) && text == gtk_editable_get_text(GTK_EDITABLE(widget))) {
    return GTK_EDITABLE(widget);
  }
  for (GtkWidget* child = gtk_widget_get_first_child(widget); child != nullptr;
       child = gtk_widget_get_next_sibling(child)) {
    if (GtkEditable* inner = editable_showing(child, text)) return inner;
  }
  return nullptr;
}

// The editable inside the widget (the widget itself when it is one).
GtkEditable* editable_under(GtkWidget* widget) {
  if (widget == nullptr) return nullptr;
  if (GTK_IS_EDITABLE(widget)) return GTK_EDITABLE(widget);
  for (GtkWidget* child = gtk_widget_get_first_child(widget); child != nullptr;
       child = gtk_widget_get_next_sibling(child)) {
    if (GtkEditable* inner = editable_under(child)) return inner;
  }
  return nullptr;
}

std::string stored_title(const Planner& planner) {
  const veskapp::scene::DocumentHandle document =
      planner.scene->items.with_untracked([&](const veskapp::scene::ItemMap& map) {
        const auto found = map.find(planner.task);
        return found == map.end() ? nullptr : found->second;
      });
  return document ? std::string(document->get("title")) : std::string();
}

// Runs the main loop until the jobs posted to it so far have run: a marker posted at the default
// priority runs after them (and before GTK's next frame, at a lower priority).
void run_posted_jobs() {
  bool reached = false;
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        *static_cast<bool*>(data) = true;
        return G_SOURCE_REMOVE;
      },
      &reached, nullptr);
  while (!reached) g_main_context_iteration(nullptr, TRUE);
}

// Types (or, with `text` empty, deletes) at the field's end and waits until the jobs posted so
// far have run and the scene holds `expected` as the edited item's title.
bool keystroke(GtkEditable* field, const Planner& planner, const char* text,
               const std::string& expected) {
  const int end = g_utf8_strlen(gtk_editable_get_text(field), -1);
  if (text[0] != '\0') {
    int position = end;
    gtk_editable_insert_text(field, text, -1, &position);
  } else {
    gtk_editable_delete_text(field, end - 1, end);
  }
  run_posted_jobs();
  return stored_title(planner) == expected ||
         gtk_testing::pump_until([&] { return stored_title(planner) == expected; },
                                 std::chrono::seconds(10));
}

// Times each iteration's "x" typed at the end of the field until the planner's item holds it,
// taking it out again untimed, and keeps the mean time under `key` in means(); `failed` is the
// error when the scene does not follow.
void time_keystrokes(benchmark::State& state, GtkEditable* field, const Planner& planner,
                     const char* failed, const std::string& key) {
  gtk_testing::pump();
  const std::string typed = planner.title + "x";
  double total = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const bool stored = keystroke(field, planner, "x", typed);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    state.SetIterationTime(took.count());
    total += took.count();
    state.PauseTiming();
    gtk_testing::pump();
    const bool restored = keystroke(field, planner, "", planner.title);
    gtk_testing::pump();
    state.ResumeTiming();
    if (!stored || !restored) {
      state.SkipWithError(failed);
      break;
    }
  }
  if (state.iterations() > 0) means()[key] = total / static_cast<double>(state.iterations());
}

void BM_Keystroke(benchmark::State& state) {
  const auto count = static_cast<std::size_t>(state.range(0));
  const bool on_file = state.range(1) != 0;
  const std::size_t slot = (count > 1000 ? 2 : 0) + (on_file ? 1 : 0);
  const Planner& planner = show_planner(slot, count, on_file, false);

  GtkEditable* field = nullptr;
  const bool ready = gtk_testing::pump_until(
      [&] {
        field = editable_under(widget_with_id("item_title"));
        return field != nullptr && gtk_widget_get_mapped(GTK_WIDGET(field)) &&
               planner.title == gtk_editable_get_text(field) &&
               widget_with_id("item_list") != nullptr;
      },
      std::chrono::seconds(60));
  if (!ready) {
    state.SkipWithError("the title field never showed the selected task");
    return;
  }
  time_keystrokes(state, field, planner, "the typed title never reached the scene",
                  fmt::format("{}/{}", on_file ? "file" : "memory", count));
}

BENCHMARK(BM_Keystroke)
    ->ArgNames({"items", "file"})
    ->ArgsProduct({{1000, 100'000}, {0, 1}})
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

// One character typed into a list's name field on the organize page, over 1,000 or 100,000 tasks
// in memory: the page's blocks and pickers follow the lists and groups alone.
void BM_OrganizeKeystroke(benchmark::State& state) {
  const auto count = static_cast<std::size_t>(state.range(0));
  const std::size_t slot = count > 1000 ? 5 : 4;
  const Planner& planner = show_planner(slot, count, false, true);

  GtkEditable* field = nullptr;
  const bool ready = gtk_testing::pump_until(
      [&] {
        field = editable_showing(widget_with_id("nav"), planner.title);
        return field != nullptr && widget_with_id("list_name") != nullptr;
      },
      std::chrono::seconds(60));
  if (!ready) {
    state.SkipWithError("the organize page never showed the list's name");
    return;
  }
  time_keystrokes(state, field, planner, "the typed name never reached the scene",
                  fmt::format("organize/{}", count));
}

BENCHMARK(BM_OrganizeKeystroke)
    ->ArgName("items")
    ->Arg(1000)
    ->Arg(100'000)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

// Runs the main loop until GTK has drawn a frame of the window at a width the test accepts
// (bounded by a minute); false when none came.
bool frame_drawn(GtkWindow* window, const std::function<bool(int)>& width_ok) {
  GdkFrameClock* clock = gtk_widget_get_frame_clock(GTK_WIDGET(window));
  if (clock == nullptr) return false;
  struct Watch {
    GtkWindow* window;
    const std::function<bool(int)>* width_ok;
    bool drawn = false;
  } watch{window, &width_ok};
  const gulong handler =
      g_signal_connect(clock, "after-paint", G_CALLBACK(+[](GdkFrameClock*, gpointer data) {
                         auto* seen = static_cast<Watch*>(data);
                         if ((*seen->width_ok)(gtk_widget_get_width(GTK_WIDGET(seen->window))))
                           seen->drawn = true;
                       }),
                       &watch);
  gtk_widget_queue_draw(GTK_WIDGET(window));
  const bool drawn = gtk_testing::pump_until([&] { return watch.drawn; }, std::chrono::seconds(60));
  g_signal_handler_disconnect(clock, handler);
  return drawn;
}

// The time of one switch to `width` points: until a frame is drawn at that width, the jobs posted
// meanwhile (the list's rows bound again) have run and the frame showing them is drawn.
std::optional<double> switch_to(GtkWindow* window, int width) {
  const bool narrow = width < 600;
  const auto start = std::chrono::steady_clock::now();
  gtk_window_set_default_size(window, width, 800);
  // A window showing columns may hold itself a few points wider than asked at first.
  const auto reached = [narrow, width](int now) {
    return narrow ? now <= width + 20 : now >= width - 20;
  };
  if (!frame_drawn(window, reached)) return std::nullopt;
  run_posted_jobs();
  if (!frame_drawn(window, reached)) return std::nullopt;
  const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
  return took.count();
}

// Fifty switches between one column and columns over 2,000 open tasks, one of them selected.
void BM_WidthSwitch(benchmark::State& state) {
  show_planner(6, 2000, false, false);
  auto* window = static_cast<GtkWindow*>(vesk_toolkit_gtk::first_window());
  const bool ready = window != nullptr && gtk_testing::pump_until(
                                              [&] {
                                                return widget_with_id("item_title") != nullptr &&
                                                       widget_with_id("item_list") != nullptr;
                                              },
                                              std::chrono::seconds(60));
  if (!ready) {
    state.SkipWithError("the window never showed the planner");
    return;
  }
  for (auto _ : state) {
    std::vector<double> times;
    for (int i = 0; i < 50; ++i) {
      const std::optional<double> took = switch_to(window, i % 2 == 0 ? 320 : 1220);
      if (!took) {
        state.SkipWithError("a switch never drew the window at its new width");
        return;
      }
      times.push_back(*took);
    }
    state.SetIterationTime((times[0] + times[1] + times[48] + times[49]) / 1e3);
    state.counters["first_ms"] = times[0] + times[1];
    state.counters["last_ms"] = times[48] + times[49];
    means()["switch/first"] = times[0] + times[1];
    means()["switch/last"] = times[48] + times[49];
  }
  gtk_window_set_default_size(window, 1220, 800);
  gtk_testing::pump();
}

BENCHMARK(BM_WidthSwitch)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

gboolean run_all(gpointer) {
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (const auto first = means().find("switch/first"), last = means().find("switch/last");
      first != means().end() && last != means().end() && first->second > 0) {
    std::fprintf(stderr, "width switch: the last two / the first two = %.2f (goal 1.5)\n",
                 last->second / first->second);
  }
  for (const char* storage : {"memory", "file", "organize"}) {
    const auto small = means().find(fmt::format("{}/1000", storage));
    const auto large = means().find(fmt::format("{}/100000", storage));
    if (small == means().end() || large == means().end() || small->second <= 0) continue;
    std::fprintf(stderr, "keystroke %s: 100,000 items / 1,000 items = %.2f (goal 1.5)\n", storage,
                 large->second / small->second);
  }
  // The databases stay open with their scenes until the process ends; their files can go now.
  for (const fs::path& folder : folders()) {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  }
  shown()->set(-1);
  if (auto* window = static_cast<GtkWindow*>(vesk_toolkit_gtk::first_window())) {
    gtk_window_close(window);
  }
  return G_SOURCE_REMOVE;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  ::setenv("VESK_APP_ID", "dev.vesk.KeystrokeBench", 1);
  ::unsetenv("VESK_LOCALE");
  if (!gtk_testing::start_gtk()) {
    std::fprintf(stderr, "no display: run through scripts/with-display\n");
    return 1;
  }
  vesk_spec::WindowOptions options;
  options.title = "Keystroke benchmark";
  options.width = 1220;
  options.height = 800;
  g_timeout_add(100, run_all, nullptr);
  vesk::main(options, []() -> vesk_core::build::AnyPiece {
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const auto& [tag, text] : veskapp::res::catalogs()) pairs.emplace_back(tag, text);
    vesk_localization_ui::install(veskapp::res::kCatalogLocale, pairs);
    shown().emplace(-1);
    const vesk_piece_settings::Prefs settings(
        vesk_piece_settings::Installed::create({}, std::nullopt, std::nullopt, false));
    return vesk_core::build::AnyPiece::from(vesk_pieces::structure::switch_(
        [] { return shown()->get(); },
        [settings](const int& slot) -> vesk_core::build::AnyPiece {
          if (slot < 0 || static_cast<std::size_t>(slot) >= planners().size()) {
            return vesk_core::build::AnyPiece::from(vesk_pieces::leaves::label(std::string()));
          }
          return veskapp::navigation::shell(*planners()[static_cast<std::size_t>(slot)].scene,
                                            settings);
        }));
  });
  return 0;
}
