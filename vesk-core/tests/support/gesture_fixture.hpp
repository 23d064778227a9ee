// The element tree over the recording back end with the gesture module plugged into the event
// pump, and helpers to give nodes handlers, gestures and frames. Gesture state is thread-wide,
// so it is emptied again after each test.
#pragma once

#include "tree_fixture.hpp"

#include <vesk_core/gesture.hpp>
#include <vesk_core/tree/events.hpp>

#include <vesk_spec/event.hpp>

#include <memory>
#include <string>
#include <vector>

namespace vesk_core::testing {

class GestureFixture : public TreeFixture {
 protected:
  void SetUp() override {
    TreeFixture::SetUp();
    tree::EventRoutes routes;
    gesture::plug_into(routes);
    tree::set_event_routes(std::move(routes));
  }
  void TearDown() override {
    tree::set_event_routes({});
    gesture::NODES.with([](auto& nodes) { nodes.clear(); });
    TreeFixture::TearDown();
  }

  RNode under(RNode parent, RNode child) {
    tree_->attach(parent, child);
    return child;
  }
  // Places the node at a frame without running layout.
  void frame(RNode node, double x, double y, double width = 100, double height = 100) {
    tree_->node_data(node)->frame = vesk_geometry::Rect{{x, y}, {width, height}};
  }
  // Records every event delivered to the node's handlers.
  std::shared_ptr<std::vector<vesk_spec::Event>> record(RNode node) {
    auto seen = std::make_shared<std::vector<vesk_spec::Event>>();
    tree_->on_event(node, std::make_shared<const std::function<void(const vesk_spec::Event&)>>(
                              [seen](const vesk_spec::Event& event) { seen->push_back(event); }));
    return seen;
  }
  void emit(RNode node, vesk_spec::Event event) { toolkit_->emit(tree::to_node_id(node), event); }
};

}  // namespace vesk_core::testing
