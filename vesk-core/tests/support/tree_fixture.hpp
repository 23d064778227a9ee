// A window's element tree over the recording back end, installed as the thread's tree, with
// small helpers to build nodes directly through the tree.
#pragma once

#include <vesk_core/layout.hpp>
#include <vesk_core/tree/access.hpp>
#include <vesk_core/tree/events.hpp>
#include <vesk_core/tree/tree.hpp>

#include <vesk_reactive/flush.hpp>
#include <vesk_reactive/scope.hpp>
#include <vesk_spec/props.hpp>
#include <vesk_spec/window.hpp>
#include <vesk_testing/recording_toolkit.hpp>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace vesk_core::testing {

using tree::RNode;

class TreeFixture : public ::testing::Test {
 protected:
  void SetUp() override { install(std::make_unique<vesk_testing::RecordingToolkit>()); }

  void install(std::unique_ptr<vesk_testing::RecordingToolkit> owned) {
    toolkit_ = owned.get();
    vesk_spec::View root_view = toolkit_->open_first_window(vesk_spec::WindowOptions{});
    auto made = std::make_unique<tree::Tree>(std::move(owned), root_view, 480, 640);
    tree_ = made.get();
    tree::install_tree(std::move(made));
    toolkit_->set_event_sink([](vesk_spec::NodeId node, const vesk_spec::Event& event) {
      tree::enqueue_native_event(node, event);
    });
    toolkit_->clear_log();
  }

  void TearDown() override {
    // Whatever a test did, the tree's placements still hold what its records hold.
    tree::with_tree_if_free([](tree::TreeOps& ops) {
      if (const auto* tree = dynamic_cast<const tree::Tree*>(&ops)) {
        EXPECT_TRUE(tree->placements_agree());
      }
    });
    tree::uninstall_tree();
    tree::set_event_routes({});  // routes a test installs may capture its locals
    vesk_reactive::recover_from_panic();
  }

  // A native node of `kind` (a container unless said otherwise), not attached.
  RNode native(std::string_view kind = "vesk.container",
               const vesk_spec::AnyRecord& props = vesk_spec::props::ContainerProps{}) {
    return tree_->create_node(kind, props, std::make_shared<layout::PassThrough>(), {}, true, false,
                              vesk_reactive::Scope::current());
  }
  // A view-less "vesk.layout" node, not attached.
  RNode layout_only() {
    return tree_->create_node("vesk.layout", vesk_spec::AnyRecord{},
                              std::make_shared<layout::PassThrough>(), {}, false, false,
                              vesk_reactive::Scope::current());
  }
  RNode root() const { return tree_->root_node(); }
  std::string name(RNode node) const { return vesk_spec::to_string(tree::to_node_id(node)); }
  vesk_testing::RecordedView& view_of(RNode node) const {
    return *toolkit_->view_of(tree::to_node_id(node));
  }
  std::vector<std::string> log_of(std::string_view op) const { return toolkit_->log_of(op); }

  vesk_testing::RecordingToolkit* toolkit_ = nullptr;
  tree::Tree* tree_ = nullptr;
};

}  // namespace vesk_core::testing
