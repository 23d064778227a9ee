// Snapshots, image and rendering jobs and system queries of the element tree over the recording
// back end: which window or view a snapshot shows, "window is gone", and what reaches the
// toolkit unchanged.
#include "support/tree_fixture.hpp"

#include <vesk_spec/capture.hpp>
#include <vesk_spec/event.hpp>
#include <vesk_spec/export.hpp>
#include <vesk_spec/image_jobs.hpp>
#include <vesk_spec/native_state.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace vesk_core::testing {
namespace {

using ::testing::ElementsAre;
using vesk_spec::NativeSnapshot;
using vesk_spec::capture::Readiness;

const std::string kWindowIsGone = "window is gone";

// The header of a 4 × 2 PNG with alpha: enough for the back end to sniff it and read its size.
std::vector<std::uint8_t> png_header() {
  return {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R', 0,
          0,    0,   4,   0,   0,    0,    2,    8,    6, 0, 0, 0,  0,   0,   0,   0};
}

class Snapshots : public TreeFixture {
 protected:
  void TearDown() override {
    tree::set_event_routes({});  // the routes a test installs capture its locals
    TreeFixture::TearDown();
  }

  // A native container attached under the root and laid out at its size.
  RNode attached_view(double width, double height) {
    const RNode node = native();
    tree_->attach(root(), node);
    toolkit_->set_frame(tree_->node_handle_any(node).value(), {{0, 0}, {width, height}},
                        std::nullopt);
    toolkit_->clear_log();
    return node;
  }
};

TEST_F(Snapshots, TheApplicationWindowsRootIsSnappedAsTheWindowAndOtherViewsAlone) {
  const auto window = toolkit_->snapshot_window();
  ASSERT_TRUE(window.has_value());
  const RNode view = attached_view(120, 30);
  toolkit_->clear_log();

  // Named by its root node, the application window answers its shown content.
  EXPECT_EQ(tree_->snapshot_of(root()), window);
  EXPECT_THAT(toolkit_->log(), ElementsAre("snapshot_window"));

  // Any other live node with its own view is drawn alone.
  toolkit_->clear_log();
  const auto alone = tree_->snapshot_of(view);
  ASSERT_TRUE(alone.has_value());
  EXPECT_EQ(alone->width, 120u);
  EXPECT_EQ(alone->height, 30u);
  EXPECT_THAT(toolkit_->log(), ElementsAre("snapshot_window_of " + name(view)));

  // So is the root of a further window, through its own content view.
  const auto opened = tree_->open_window_root(vesk_spec::WindowOptions{}, false);
  const RNode second = std::get<tree::WindowRootReply::Opened>(opened).root;
  toolkit_->clear_log();
  const auto second_shot = tree_->snapshot_of(second);
  ASSERT_TRUE(second_shot.has_value());
  EXPECT_EQ(second_shot->width, 480u);
  EXPECT_THAT(toolkit_->log(), ElementsAre("snapshot_window_of " + name(second)));
}

TEST_F(Snapshots, NodesThatAreGoneOrHaveNoViewOfTheirOwnAnswerWindowIsGone) {
  const RNode removed = attached_view(10, 10);
  tree_->remove_subtree(removed);
  // A view-less wrapper is not its child's window, even with a native child below it.
  const RNode wrapper = layout_only();
  tree_->attach(root(), wrapper);
  tree_->attach(wrapper, native());
  toolkit_->clear_log();

  for (const RNode node : {removed, wrapper}) {
    EXPECT_EQ(tree_->snapshot_of(node), std::unexpected(kWindowIsGone));
    EXPECT_EQ(tree_->prepare_snapshot(node, 1), std::unexpected(kWindowIsGone));
  }
  EXPECT_THAT(toolkit_->log(), ::testing::IsEmpty());
}

TEST_F(Snapshots, PrepareAnswersTheReadinessForNoNodeTheWindowAndLiveViews) {
  const RNode view = attached_view(10, 10);
  EXPECT_EQ(tree_->prepare_snapshot(std::nullopt, 1), Readiness::NoCheckpoints);
  EXPECT_EQ(tree_->prepare_snapshot(root(), 1), Readiness::NoCheckpoints);
  EXPECT_EQ(tree_->prepare_snapshot(view, 1), Readiness::NoCheckpoints);
}

TEST_F(Snapshots, WindowSnapshotsAndTheirErrorsPassThroughUnchanged) {
  ASSERT_TRUE(tree_->snapshot().has_value());
  ASSERT_TRUE(tree_->snapshot_chrome().has_value());
  EXPECT_THAT(toolkit_->log(), ElementsAre("snapshot_window", "snapshot_window_chrome"));

  // With the application window closed the back end has nothing to show; its text comes back.
  toolkit_->close_window(tree_->node_handle_any(root()).value());
  const auto none = std::unexpected(std::string(vesk_spec::kNoWindowContent));
  EXPECT_EQ(tree_->snapshot(), none);
  EXPECT_EQ(tree_->snapshot_chrome(), none);
  EXPECT_EQ(tree_->snapshot_of(root()), none);
}

TEST_F(Snapshots, FixedAnswersComeFromTheToolkit) {
  EXPECT_EQ(tree_->snapshot_origin(), std::nullopt);
  EXPECT_EQ(tree_->window_image_support(), vesk_process::Support::Native);
  EXPECT_TRUE(tree_->ui_idle());

  toolkit_->answers().snapshot_origin = vesk_geometry::Point{0, 28};
  toolkit_->answers().window_image_support = vesk_process::Support::Unsupported;
  toolkit_->answers().ui_idle = false;
  toolkit_->set_capability(vesk_spec::Cap::CanvasPdf, vesk_process::Support::Emulated);
  EXPECT_EQ(tree_->snapshot_origin(), (vesk_geometry::Point{0, 28}));
  EXPECT_EQ(tree_->window_image_support(), vesk_process::Support::Unsupported);
  EXPECT_FALSE(tree_->ui_idle());
  EXPECT_EQ(tree_->capability(vesk_spec::Cap::CanvasPdf), vesk_process::Support::Emulated);
}

TEST_F(Snapshots, ImageJobsReachTheToolkitAndAnAnswerGivenDuringTheCallIsPumpedBeforeTheReturn) {
  std::vector<vesk_spec::Event> answers;
  tree::EventRoutes routes;
  routes.image = [&](const vesk_spec::Event& event) { answers.push_back(event); };
  tree::set_event_routes(std::move(routes));

  const std::vector<std::uint8_t> bytes = png_header();
  tree::with_tree([&](tree::TreeOps& tree) { tree.decode_image(7, 70, bytes); });
  // The back end answered inside the call; the access's catch-up delivered the answer.
  ASSERT_EQ(answers.size(), 1u);
  const auto* decoded = std::get_if<vesk_spec::Event::ImageDecoded>(&answers[0]);
  ASSERT_NE(decoded, nullptr);
  EXPECT_EQ(decoded->request, 7u);
  ASSERT_TRUE(decoded->result.has_value());
  EXPECT_EQ(decoded->result->pixels, (vesk_geometry::Size{4, 2}));

  EXPECT_EQ(tree_->image_info(70), decoded->result.value());
  EXPECT_EQ(tree_->image_properties(70),
            vesk_spec::ImageProperties{vesk_spec::to_string(decoded->result.value())});
  EXPECT_EQ(tree_->image_info(71), std::nullopt);
  EXPECT_EQ(tree_->image_properties(71), std::nullopt);

  toolkit_->answers().encode_formats = {vesk_spec::ImageFormat::Png, vesk_spec::ImageFormat::Heif};
  EXPECT_THAT(tree_->image_encode_formats(),
              ElementsAre(vesk_spec::ImageFormat::Png, vesk_spec::ImageFormat::Heif));

  toolkit_->clear_log();
  tree_->encode_image(8, 70, vesk_spec::EncodeRequest{vesk_spec::ImageFormat::Jpeg, 0.5, 64});
  const std::vector<vesk_spec::DrawOp> ops(3);
  tree_->render_bitmap(9, 90, ops, {10, 20}, 2);
  const std::vector<vesk_spec::PdfPage> pages(2);
  tree_->render_pdf(10, pages, vesk_spec::PdfInfo{"Title", std::nullopt});
  tree_->release_image(70);
  tree_->release_image(12345);  // not held: the back end ignores it
  EXPECT_THAT(toolkit_->log(),
              ElementsAre("encode_image 8 70 Jpeg", "render_bitmap 9 90 3 10 20 2",
                          "render_pdf 10 2", "release_image 70", "release_image 12345"));
  EXPECT_EQ(tree_->image_info(70), std::nullopt);
}

TEST_F(Snapshots, UndecodableBytesAnswerTheBackEndsError) {
  std::vector<vesk_spec::Event> answers;
  tree::EventRoutes routes;
  routes.image = [&](const vesk_spec::Event& event) { answers.push_back(event); };
  tree::set_event_routes(std::move(routes));

  const std::vector<std::uint8_t> bytes = {'n', 'o', 't', ' ', 'a', 'n',
                                           ' ', 'i', 'm', 'a', 'g', 'e'};
  tree::with_tree([&](tree::TreeOps& tree) { tree.decode_image(3, 30, bytes); });
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0], vesk_spec::Event(vesk_spec::Event::ImageDecoded{
                            3, std::unexpected(vesk_spec::ImageError::Undecodable)}));
  EXPECT_EQ(tree_->image_info(30), std::nullopt);
}

}  // namespace
}  // namespace vesk_core::testing
