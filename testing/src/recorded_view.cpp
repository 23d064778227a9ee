#include "vesk_testing/recorded_view.hpp"

namespace vesk_testing {

const vesk_spec::NativeState RecordedView::kUnwritten{.reported = true};
const RecordedView::Looks RecordedView::kNoLooks{};
const RecordedView::Input RecordedView::kNoInput{};
const RecordedView::Rows RecordedView::kNoRows{};

std::vector<vesk_spec::NodeId> RecordedView::child_nodes() const {
  std::vector<vesk_spec::NodeId> nodes;
  for (const auto& child : children) {
    if (const auto* recorded = child.as<RecordedView>()) nodes.push_back(recorded->node);
  }
  return nodes;
}

}  // namespace vesk_testing
