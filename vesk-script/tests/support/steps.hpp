// The step tests' common ground: the plain success reply, and a fixture that runs steps on a
// window and keeps the events that the handlers of the nodes it listens to receive.
#pragma once

#include "support/window.hpp"

#include <vesk_script/executor.hpp>

#include <vesk_script_protocol/message.hpp>
#include <vesk_spec/event.hpp>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace vesk_script::testing {

inline vesk_script_protocol::Reply ok() {
  vesk_script_protocol::Reply reply;
  reply.ok = true;
  return reply;
}

class StepsOnWindow : public ::testing::Test {
 protected:
  // Keeps every event the node's handlers receive in `seen_`.
  void listen(RNode node) {
    window_.tree().on_event(node,
                            std::make_shared<const std::function<void(const vesk_spec::Event&)>>(
                                [this](const vesk_spec::Event& event) { seen_.push_back(event); }));
  }
  // The reply to the step run as step 1, without the fast-animation setting every reply carries.
  vesk_script_protocol::Reply run(vesk_script_protocol::Step step) {
    vesk_script_protocol::Reply reply = exec(step, 1);
    reply.fast_animations.reset();
    return reply;
  }

  Window window_;
  std::vector<vesk_spec::Event> seen_;
};

}  // namespace vesk_script::testing
