// The settings pieces on the recording back end: a window tree with a main queue, a private
// in-memory preference store, a test scope, and helpers that find built nodes by element id.
#pragma once

#include "support/main_queue.hpp"
#include "support/tree_fixture.hpp"

#include <vesk_piece_settings/model.hpp>

#include <vesk_core/build.hpp>
#include <vesk_core/layout.hpp>
#include <vesk_core/present.hpp>
#include <vesk_core/presentations.hpp>
#include <vesk_core/tree/tree.hpp>
#include <vesk_core/windows/opening.hpp>
#include <vesk_part_preferences/typed/store.hpp>
#include <vesk_reactive/flush.hpp>
#include <vesk_reactive/scope.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vesk_piece_settings::testing {

using vesk_core::tree::RNode;

class SettingsFixture : public vesk_core::testing::TreeFixture {
 protected:
  // The toolkit key the recording back end reports.
  virtual std::string toolkit_key() const { return "mock"; }

  void SetUp() override {
    install(std::make_unique<vesk_testing::RecordingToolkit>(toolkit_key()));
    store_ = std::make_shared<vesk_part_preferences::typed::MemoryStore>();
    vesk_part_preferences::typed::install_store(store_);
    initial_scope_ =
        vesk_reactive::Scope::root().enter([] { return vesk_reactive::Scope::child(); });
    vesk_core::windows::adopt_initial_window(root(), initial_scope_);
    vesk_core::tree::EventRoutes routes;
    vesk_core::present::plug_into(routes);
    vesk_core::tree::set_event_routes(std::move(routes));
    vesk_core::present::init_presentation_mode(vesk_core::present::PresentationMode::Live);
    scope_ = vesk_reactive::Scope::create_child(vesk_reactive::Scope::root());
    toolkit_->clear_log();
  }
  void TearDown() override {
    scope_.dispose();
    set_installed(nullptr);
    TreeFixture::TearDown();
  }

  // Builds the piece under the window root inside the test's scope.
  RNode build(AnyPiece piece) {
    const RNode node = scope_.enter([&] {
      vesk_core::build::BuildCx cx{root()};
      return vesk_core::build::build_piece(std::move(piece), cx);
    });
    flush();
    return node;
  }
  void flush() {
    vesk_reactive::flush_sync();
    queue_.run_until_idle();
  }

  // Places the node at the rectangle with the tree lent out, as a layout pass does.
  void place(RNode node, vesk_geometry::Rect rect) {
    vesk_core::tree::with_tree([&](vesk_core::tree::TreeOps&) {
      vesk_core::layout::place_node(*tree_, node, rect, false);
    });
    flush();
  }
  vesk_geometry::Rect frame(RNode node) const {
    return tree_->node_frame(node).value_or(vesk_geometry::Rect{});
  }

  std::vector<RNode> children(RNode node) const {
    const auto* data = tree_->node_data(node);
    return data != nullptr ? data->children : std::vector<RNode>{};
  }
  // Every node of the subtree, depth first, the node first.
  std::vector<RNode> subtree(RNode node) const {
    std::vector<RNode> all{node};
    for (RNode child : children(node)) {
      for (RNode inner : subtree(child)) all.push_back(inner);
    }
    return all;
  }
  // The nodes of the subtree whose element id is `id`.
  std::vector<RNode> with_id(RNode node, std::string_view id) const {
    std::vector<RNode> found;
    for (RNode each : subtree(node)) {
      const auto* data = tree_->node_data(each);
      if (data != nullptr && data->element_id && *data->element_id == id) {
        found.push_back(each);
      }
    }
    return found;
  }
  // The nodes of the subtree of a kind.
  std::vector<RNode> of_kind(RNode node, std::string_view kind) const {
    std::vector<RNode> found;
    for (RNode each : subtree(node)) {
      const auto* data = tree_->node_data(each);
      if (data != nullptr && data->kind == kind) found.push_back(each);
    }
    return found;
  }
  // The element ids carried in the subtree.
  std::vector<std::string> ids_in(RNode node) const {
    std::vector<std::string> found;
    for (RNode each : subtree(node)) {
      const auto* data = tree_->node_data(each);
      if (data != nullptr && data->element_id) found.push_back(*data->element_id);
    }
    return found;
  }

  std::shared_ptr<vesk_part_preferences::typed::MemoryStore> store_;
  vesk_core::testing::MainQueue queue_;
  vesk_reactive::Scope initial_scope_;
  vesk_reactive::Scope scope_;
};

}  // namespace vesk_piece_settings::testing
