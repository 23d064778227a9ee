// The selector's column binding when one title of a long sidebar changes: the flush that derives
// the rows again, compares them with the applied ones and sends the menu one patch naming the
// changed row, against copying and comparing the same ten columns held as plain vectors, in the
// same run. The counter `ratio` is the binding's time over the copy's; above 4, or when the menu
// gets anything but one patch naming the one row, the benchmark reports an error.
#include <vesk_pieces/nav/selector.hpp>

#include <vesk_core/build.hpp>
#include <vesk_core/tree/access.hpp>
#include <vesk_core/tree/events.hpp>
#include <vesk_core/tree/tree.hpp>

#include <vesk_reactive/flush.hpp>
#include <vesk_reactive/runtime.hpp>
#include <vesk_reactive/scope.hpp>
#include <vesk_reactive/signal.hpp>
#include <vesk_spec/cap.hpp>
#include <vesk_spec/event.hpp>
#include <vesk_spec/list_props.hpp>
#include <vesk_spec/window.hpp>
#include <vesk_testing/recording_toolkit.hpp>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using vesk_core::tree::RNode;
using vesk_spec::props::NavMenuPatch;
namespace nav = vesk_pieces::nav;

// The source data of one sidebar entry. Only the title changes during the run, so keys and
// sections stay fixed.
struct Row {
  std::string key;
  std::string title;
  std::optional<std::string> section;  // opens a section with this id and title
};

// The ten columns as plain vectors, the way a hand-written sidebar would keep them.
struct PlainColumns {
  std::vector<std::string> ids;
  std::vector<std::string> keys;
  std::vector<std::string> titles;
  std::vector<std::optional<std::string>> icons;
  std::vector<std::optional<std::string>> badges;
  std::vector<std::optional<std::string>> section_titles;
  std::vector<std::optional<vesk_spec::ink::Ink>> icon_tints;
  std::vector<std::vector<vesk_spec::MenuItem>> menus;
  std::vector<std::optional<std::string>> trailing_icons;
  std::vector<std::optional<vesk_spec::ink::Ink>> trailing_icon_tints;
  // The defaulted comparison takes the columns in declaration order and ends at the first
  // difference, so the order of the members affects how much a comparison reads.
  bool operator==(const PlainColumns&) const = default;
};

// Adds one entry to every column for each row, so the ten vectors keep equal lengths and index i
// means the same row in all of them.
PlainColumns plain_of(const std::vector<Row>& rows) {
  PlainColumns plain;
  for (const Row& row : rows) {
    plain.ids.push_back(row.key);
    plain.keys.push_back(row.key);
    plain.titles.push_back(row.title);
    // The same icon name as in item_of, so that both sides carry the same data.
    plain.icons.emplace_back("list.bullet");
    plain.badges.emplace_back(std::nullopt);
    // Holds a title only on a row that opens a section and nullopt on the rows that follow it.
    plain.section_titles.push_back(row.section);
    plain.icon_tints.emplace_back(std::nullopt);
    plain.menus.emplace_back();
    plain.trailing_icons.emplace_back(std::nullopt);
    plain.trailing_icon_tints.emplace_back(std::nullopt);
  }
  return plain;
}

// A sidebar item of a row, its fields set in place.
nav::NavItem<std::string> item_of(const Row& row) {
  nav::NavItem<std::string> item = nav::item(row.key, row.title);
  item.fields.icon = "list.bullet";
  // The section id is built from the key of the row that opens it: row 200 gives "group-list-200"
  // with the title "Group 2".
  if (row.section) {
    item.fields.section =
        nav::SectionHeader{"group-" + row.key, nav::TextSource::fixed(*row.section)};
  }
  return item;
}

template <typename F>
double seconds_of(F&& run) {
  // A steady clock cannot jump when the system time is adjusted, so the difference is never
  // negative.
  const auto start = std::chrono::steady_clock::now();
  run();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_ColumnBindingOverPlainColumns(benchmark::State& state) {
  const auto count = static_cast<std::size_t>(state.range(0));
  // Ownership moves from here into the tree, and the tree then moves into install_tree. The raw
  // pointers `toolkit` and `tree` are taken before each move and are used only until
  // uninstall_tree.
  auto owned = std::make_unique<vesk_testing::RecordingToolkit>();
  vesk_testing::RecordingToolkit* toolkit = owned.get();
  // The navigation capabilities are set before the tree and the selector are built, so the build
  // already finds them native.
  for (const vesk_spec::Cap cap : {vesk_spec::Cap::NavSplit, vesk_spec::Cap::NavTabs,
                                   vesk_spec::Cap::NavRepresent, vesk_spec::Cap::NavContentList}) {
    toolkit->set_capability(cap, vesk_process::Support::Native);
  }
  const vesk_spec::View root_view = toolkit->open_first_window(vesk_spec::WindowOptions{});
  auto made = std::make_unique<vesk_core::tree::Tree>(std::move(owned), root_view, 800, 600);
  vesk_core::tree::Tree* tree = made.get();
  vesk_core::tree::install_tree(std::move(made));
  toolkit->set_event_sink([](vesk_spec::NodeId node, const vesk_spec::Event& event) {
    vesk_core::tree::enqueue_native_event(node, event);
  });
  {
    const vesk_reactive::Scope scope =
        vesk_reactive::Scope::create_child(vesk_reactive::Scope::root());
    std::vector<Row> rows;
    rows.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
      Row row{"list-" + std::to_string(i), "List " + std::to_string(i), std::nullopt};
      // Rows 0, 100, 200 and so on open a section, so 1,000 rows make 10 groups and 10,000 rows
      // make 100.
      if (i % 100 == 0) row.section = "Group " + std::to_string(i / 100);
      rows.push_back(std::move(row));
    }
    const auto lists = scope.enter([&] { return vesk_reactive::Signal<std::vector<Row>>(rows); });
    // Starts on the key of the first row. Title edits leave the keys alone, so the selection keeps
    // naming an existing row.
    const auto selection =
        scope.enter([] { return vesk_reactive::Signal<std::string>(std::string("list-0")); });
    scope.enter([&] {
      // The items function reads the signal itself, which is what lets a later update of `lists`
      // bring the binding to run in the next flush.
      auto description = nav::Nav<vesk_reactive::Signal<std::string>, std::string>(selection).items(
          nav::nav_items([lists] { return lists.get(); }, item_of));
      vesk_core::build::BuildCx cx{tree->root_node()};
      return vesk_core::build::build_piece(std::move(description), cx);
    });
    // Settles the work left by the build before the menu is looked up, so it does not fall into a
    // measured round.
    vesk_reactive::flush_sync();
    const RNode menu = *tree->find_by_id("nav_menu");
    vesk_testing::RecordedView* menu_view = toolkit->view_of(vesk_core::tree::to_node_id(menu));

    // `previous` stands for the columns applied last and `held` for the current ones. They differ
    // in one title when a comparison starts.
    PlainColumns previous = plain_of(rows);
    PlainColumns held = previous;
    double binding = 0;
    double plain = 0;
    std::size_t next = 0;
    bool one_patch_one_row = true;
    // A few rounds first, so that the timed ones find the allocator and caches warm.
    for (std::size_t round = 0; round < 5; ++round) {
      // The star stays on rows 0 to 4 after these rounds, so the list needs at least five rows.
      // The first timed round then turns "List 0*" back into "List 0".
      rows[round].title += "*";
      lists.update([&](std::vector<Row>& now) { now[round].title = rows[round].title; });
      vesk_reactive::flush_sync();
      held.titles[round] = rows[round].title;
      PlainColumns copy = held;
      benchmark::DoNotOptimize(copy == previous);
      previous = std::move(copy);
    }
    for (auto _ : state) {
      const std::size_t row = next;
      // 7919 shares no factor with 1,000 or 10,000, so the 100 iterations change 100 different
      // rows, spread over the list: with 1,000 rows they start 0, 919, 838.
      next = (next + 7919) % count;
      std::string& title = rows[row].title;
      // Adds the star or takes it away, so the title differs from the applied one in every round
      // and titles do not grow over the run.
      title = title.ends_with('*') ? title.substr(0, title.size() - 1) : title + "*";
      held.titles[row] = title;
      // Empties the patch record outside the timing, so the check below sees only what this round
      // sent.
      menu_view->edit_patches().clear();
      binding += seconds_of([&] {
        lists.update([&](std::vector<Row>& now) { now[row].title = title; });
        vesk_reactive::flush_sync();
      });
      // The plain side pays for copying ten columns, comparing them, and releasing the old ones
      // when the copy is moved into `previous`.
      plain += seconds_of([&] {
        PlainColumns copy = held;
        benchmark::DoNotOptimize(copy == previous);
        previous = std::move(copy);
      });
      // With no patch, several patches or a patch of another type, `sent` is null, and the null
      // carries through to the check instead of throwing.
      const auto* sent = menu_view->patches().size() == 1
                             ? std::any_cast<NavMenuPatch>(&menu_view->patches().front())
                             : nullptr;
      const auto* columns = sent != nullptr ? std::get_if<NavMenuPatch::Columns>(sent) : nullptr;
      // Once false, the flag stays false, so a single wrong round fails the whole run.
      // changed_rows must hold exactly the index edited in this round.
      one_patch_one_row = one_patch_one_row && columns != nullptr &&
                          columns->changed_rows == std::vector<std::uint64_t>{row};
    }
    const double ratio = plain > 0 ? binding / plain : 0;
    state.counters["ratio"] = ratio;
    // A wrong patch is reported ahead of a high ratio, since the timing means little if the menu
    // was not sent the expected change.
    if (!one_patch_one_row) {
      state.SkipWithError("the menu got other than one patch naming the changed row");
    } else if (ratio > 4) {
      // Static storage keeps the text behind c_str() alive after this function returns.
      static std::string message;
      message = fmt::format("the column binding costs {:.1f} plain copies and comparisons (goal 4)",
                            ratio);
      state.SkipWithError(message.c_str());
    }
    // The scope is disposed while the tree is still installed; uninstall_tree comes after it.
    scope.dispose();
  }
  vesk_core::tree::uninstall_tree();
}
// A fixed count of 100 keeps the rows visited distinct and the same from run to run.
BENCHMARK(BM_ColumnBindingOverPlainColumns)
    ->Arg(1000)
    ->Arg(10000)
    ->Iterations(100)
    ->Unit(benchmark::kMillisecond);

}  // namespace
