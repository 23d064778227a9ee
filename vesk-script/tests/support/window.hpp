// A window's element tree over the recording back end for the executor's tests, installed on the
// calling thread, with helpers to add nodes that carry element ids.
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

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vesk_script::testing {

using vesk_core::tree::RNode;

class Window {
 public:
  Window() {
    auto owned = std::make_unique<vesk_testing::RecordingToolkit>();
    toolkit_ = owned.get();
    vesk_spec::View root_view = toolkit_->open_first_window(vesk_spec::WindowOptions{});
    auto made = std::make_unique<vesk_core::tree::Tree>(std::move(owned), root_view, 480, 640);
    tree_ = made.get();
    vesk_core::tree::install_tree(std::move(made));
    toolkit_->set_event_sink([](vesk_spec::NodeId node, const vesk_spec::Event& event) {
      vesk_core::tree::enqueue_native_event(node, event);
    });
    toolkit_->clear_log();
  }
  ~Window() {
    vesk_core::tree::uninstall_tree();
    vesk_core::tree::set_event_routes({});
    vesk_reactive::recover_from_panic();
  }
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  // A native node of `kind` under `parent` (the root by default) with the element id, placed at
  // `frame` when one is given.
  RNode add(std::string id, std::optional<vesk_geometry::Rect> frame = std::nullopt,
            std::string_view kind = "vesk.container",
            const vesk_spec::AnyRecord& props = vesk_spec::props::ContainerProps{},
            std::optional<RNode> parent = std::nullopt) {
    const RNode node =
        tree_->create_node(kind, props, std::make_shared<vesk_core::layout::PassThrough>(), {},
                           true, false, vesk_reactive::Scope::current());
    tree_->attach(parent.value_or(tree_->root_node()), node);
    tree_->set_id(node, std::move(id));
    if (frame) vesk_core::layout::place_node(*tree_, node, *frame, false);
    return node;
  }

  vesk_testing::RecordingToolkit& toolkit() { return *toolkit_; }
  vesk_core::tree::Tree& tree() { return *tree_; }

 private:
  vesk_testing::RecordingToolkit* toolkit_ = nullptr;
  vesk_core::tree::Tree* tree_ = nullptr;
};

}  // namespace vesk_script::testing
