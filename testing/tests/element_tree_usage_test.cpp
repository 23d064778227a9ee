// Drives the recording back end the way the element tree does: nodes are realised under the
// window root, events come back through the sink to the node's handler, the handler's change is
// sent as a patch, and released nodes lose their side-table state.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <unordered_map>

#include "vesk_spec/event.hpp"
#include "vesk_spec/props.hpp"
#include "vesk_spec/sidetable.hpp"
#include "vesk_testing/recording_platform.hpp"
#include "vesk_testing/recording_toolkit.hpp"

namespace vesk_testing {
namespace {

using ::testing::ElementsAre;
using vesk_spec::Event;
using vesk_spec::NodeId;
using vesk_spec::View;
namespace props = vesk_spec::props;

// The least of a tree: node ids, views, handlers, and the calls in the order the tree makes them.
class MiniTree {
 public:
  // The sink captures `this`, so the tree must stay at one address for as long as the toolkit can
  // deliver events; the test holds it through a unique_ptr.
  MiniTree(std::unique_ptr<vesk_spec::Toolkit> toolkit, View root)
      : toolkit_(std::move(toolkit)), root_(std::move(root)) {
    toolkit_->set_event_sink([this](NodeId node, const Event& event) {
      // An event for a node that has no handler, or that was already removed, is dropped here.
      if (auto it = handlers_.find(node.value); it != handlers_.end()) it->second(event);
    });
  }

  // Ids start at 1 and child indexes at 0, so the first node is NodeId 1 at index 0. The handler
  // is stored last, so an event emitted during realize or insert would not reach it.
  NodeId create(std::string_view kind, const vesk_spec::AnyRecord& record,
                std::function<void(const Event&)> handler = nullptr) {
    const NodeId node(next_++);
    View view = toolkit_->realize(kind, record, node);
    toolkit_->insert(root_, view, children_++);
    views_[node.value] = view;
    if (handler) handlers_[node.value] = std::move(handler);
    return node;
  }
  // `at` throws std::out_of_range for a node that was never created or is already removed.
  void patch(NodeId node, std::string_view kind, const vesk_spec::AnyRecord& patch) {
    toolkit_->update(views_.at(node.value), kind, patch, std::nullopt);
  }
  void remove(NodeId node, std::string_view kind) {
    // A copy, so the handle outlives the erase below.
    View view = views_.at(node.value);
    toolkit_->remove(root_, view);
    toolkit_->release_piece(kind, view);
    toolkit_->release(view);
    views_.erase(node.value);
    handlers_.erase(node.value);
  }

 private:
  std::unique_ptr<vesk_spec::Toolkit> toolkit_;
  View root_;
  std::unordered_map<std::uint64_t, View> views_;
  std::unordered_map<std::uint64_t, std::function<void(const Event&)>> handlers_;
  std::uint64_t next_ = 1;
  std::size_t children_ = 0;
};

TEST(ElementTreeUsageTest, NodeIsCreatedPatchedFromItsEventAndReleased) {
  RecordingPlatform platform;
  auto owned = std::make_unique<RecordingToolkit>();
  // Taken before `owned` is moved from. Moving the unique_ptr leaves the object in place, and
  // `tree` outlives the run, so the checks at the end can still read it.
  RecordingToolkit& toolkit = *owned;
  auto hover_areas = vesk_spec::sidetable::SideTable<int>::build();
  std::unique_ptr<MiniTree> tree;
  // Declared outside the callback because the handler captures it by reference and reads it only
  // when an event arrives, after create has returned the id.
  NodeId toggle;

  platform.run(
      std::move(owned), vesk_spec::WindowOptions{},
      [&](std::unique_ptr<vesk_spec::Toolkit> backend, View root, vesk_geometry::Size) {
        tree = std::make_unique<MiniTree>(std::move(backend), root);
        toggle =
            tree->create("vesk.toggle", props::ToggleProps{.on = false}, [&](const Event& event) {
              const bool on = std::get<Event::Toggled>(event).on;
              tree->patch(toggle, "vesk.toggle", props::TogglePatch(props::TogglePatch::On{on}));
            });
        // MiniTree never touches this table, so the entry can only go through the toolkit's
        // release calls.
        hover_areas.insert(toggle.value, 1);
        // The user flips the switch a little later.
        platform.post_delayed(50, [&] { toolkit.emit(toggle, Event::Toggled{true}); });
        // Both delays count from the same callback, so removal at 100 ms follows the toggle at 50
        // ms and the patch still finds its view.
        platform.post_delayed(100, [&] { tree->remove(toggle, "vesk.toggle"); });
      });

  EXPECT_THAT(toolkit.log(),
              ElementsAre("open_window view#1", "set_event_sink", "realize vesk.toggle NodeId(1)",
                          "insert view#1 NodeId(1) 0", "update NodeId(1) vesk.toggle",
                          "remove view#1 NodeId(1)", "release_piece vesk.toggle NodeId(1)",
                          "release NodeId(1)"));
  // Index 0 is the window root, so the toggle is at 1.
  const RecordedView& view = RecordingToolkit::recorded(toolkit.views()[1]);
  ASSERT_NE(view.props_as<props::ToggleProps>(), nullptr);
  // The recorded props keep the value given at creation; the change to true shows in the patch
  // list and the native state.
  EXPECT_FALSE(view.props_as<props::ToggleProps>()->on);
  EXPECT_THAT(view.patches_of<props::TogglePatch>(),
              ElementsAre(props::TogglePatch(props::TogglePatch::On{true})));
  EXPECT_EQ(view.native().on, true);
  EXPECT_TRUE(view.released);
  EXPECT_FALSE(hover_areas.contains(toggle.value));
  EXPECT_EQ(platform.now(), std::chrono::milliseconds(100));
}

}  // namespace
}  // namespace vesk_testing
