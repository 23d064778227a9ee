#include "vesk_testing/recorded_view.hpp"

namespace vesk_testing {

std::vector<vesk_spec::NodeId> RecordedView::child_nodes() const {
  std::vector<vesk_spec::NodeId> nodes;
  for (const auto& child : children) {
    if (const auto* recorded = child.as<RecordedView>()) nodes.push_back(recorded->node);
  }
  return nodes;
}

}  // namespace vesk_testing
