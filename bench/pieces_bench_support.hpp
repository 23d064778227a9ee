// What the benchmarks of the pieces' lists and outlines share: a timer for one part of an
// iteration, an element tree installed over a recording toolkit, and rows that show one text of
// their item in a label.
#pragma once

#include <vesk_core/build.hpp>
#include <vesk_core/tree/access.hpp>
#include <vesk_core/tree/tree.hpp>
#include <vesk_pieces/structure/row_conn.hpp>
#include <vesk_spec/builtin.hpp>
#include <vesk_spec/props.hpp>
#include <vesk_spec/window.hpp>
#include <vesk_testing/recording_toolkit.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <utility>

namespace pieces_bench {

// The wall-clock seconds `run` takes.
template <typename F>
double seconds_of(F&& run) {
  const auto start = std::chrono::steady_clock::now();
  run();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// An element tree of 800 × 600 over a recording toolkit, installed for the object's life.
// `prepare` sees the toolkit before its first window opens.
class RecordingTree {
 public:
  explicit RecordingTree(
      const std::function<void(vesk_testing::RecordingToolkit&)>& prepare = nullptr) {
    auto owned = std::make_unique<vesk_testing::RecordingToolkit>();
    toolkit_ = owned.get();
    if (prepare) prepare(*toolkit_);
    const vesk_spec::View root_view = toolkit_->open_first_window(vesk_spec::WindowOptions{});
    auto made = std::make_unique<vesk_core::tree::Tree>(std::move(owned), root_view, 800, 600);
    tree_ = made.get();
    vesk_core::tree::install_tree(std::move(made));
  }
  ~RecordingTree() { vesk_core::tree::uninstall_tree(); }
  RecordingTree(const RecordingTree&) = delete;
  RecordingTree& operator=(const RecordingTree&) = delete;

  vesk_testing::RecordingToolkit& toolkit() const { return *toolkit_; }
  vesk_core::tree::Tree& tree() const { return *tree_; }

 private:
  vesk_testing::RecordingToolkit* toolkit_ = nullptr;
  vesk_core::tree::Tree* tree_ = nullptr;
};

// A row: a label showing the item's `Text` member, read from the row's slot.
template <typename Item, std::string Item::*Text>
struct LabelRow {
  vesk_pieces::structure::ItemSlot<Item, std::string> slot;
  vesk_core::tree::RNode build(vesk_core::build::BuildCx& cx) && {
    vesk_spec::props::LabelProps label;
    label.text = slot.item.get_untracked().*Text;
    return cx.leaf(vesk_spec::kind::kLabel, label, {});
  }
};

}  // namespace pieces_bench
