// The asynchronously loaded image over the recording back end decoding with the drawing engine:
// the bitmap placed by each fit, the clip outlines, the placeholder alone while nothing is
// decoded, superseded and disposed decodes aborted, and undecodable bytes left unreported.
#include "support/main_queue.hpp"
#include "support/modifier_fixture.hpp"

#include <vesk_pieces/async_image/async_image.hpp>

#include <vesk_core/image/jobs.hpp>
#include <vesk_core/tree/events.hpp>
#include <vesk_log/capture.hpp>
#include <vesk_platform_drawing/engine.hpp>
#include <vesk_platform_drawing/engine_answers.hpp>
#include <vesk_reactive/scope.hpp>
#include <vesk_reactive/signal.hpp>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace {

using namespace vesk_pieces::async_image;
using vesk_geometry::Color;
using vesk_geometry::Rect;
using vesk_geometry::Size;
using vesk_reactive::Signal;
using vesk_spec::DrawOp;
using vesk_spec::Shape;

// Keeps decode requests until the test answers them (through the engine).
class DeferringToolkit final : public vesk_testing::RecordingToolkit {
 public:
  // Owns a copy of the bytes, because the span passed to decode_image need not outlive that call.
  struct Request {
    std::uint64_t request;
    vesk_spec::BitmapId bitmap;
    std::vector<std::uint8_t> bytes;
  };
  // With defer off, the request goes straight to the recording back end; with it on, nothing is
  // answered until the test calls answer.
  void decode_image(std::uint64_t request, vesk_spec::BitmapId bitmap,
                    std::span<const std::uint8_t> bytes) override {
    if (!defer) {
      RecordingToolkit::decode_image(request, bitmap, bytes);
      return;
    }
    waiting.push_back({request, bitmap, {bytes.begin(), bytes.end()}});
  }
  // The qualified call bypasses the override, so it decodes even while defer is set. The request
  // stays in the list, which keeps indices stable and lets tests compare bitmap ids after
  // answering. A bad index throws through at.
  void answer(std::size_t index) {
    const Request& asked = waiting.at(index);
    RecordingToolkit::decode_image(asked.request, asked.bitmap, asked.bytes);
  }
  bool defer = false;
  std::vector<Request> waiting;
};

// Encoded PNG bytes of an opaque bitmap of that many pixels.
SharedBytes png(std::uint32_t width, std::uint32_t height) {
  vesk_platform_drawing::Raster raster;
  raster.width = width;
  raster.height = height;
  raster.stride = width * 4;
  // Four bytes per pixel, all 0xFF, so every channel is full whatever the channel order. For 200
  // by 100 the stride is 800 and the buffer holds 80000 bytes.
  raster.data.assign(std::size_t{raster.stride} * height, 0xFF);
  auto encoded = vesk_platform_drawing::encode_png(raster);
  // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function that returns a
  // value; after a failed encoding the caller gets an empty buffer.
  EXPECT_TRUE(encoded.has_value());
  return std::make_shared<const std::vector<std::uint8_t>>(
      encoded.value_or(std::vector<std::uint8_t>{}));
}

// Builds the image piece over a toolkit whose decode answers can be held back. Tests change the
// bytes signal, choose when and in what order answers arrive, and read the result from the
// operations recorded on the canvas.
class AsyncImageTest : public vesk_pieces::modifier_testing::ModifierFixture {
 protected:
  std::unique_ptr<vesk_testing::RecordingToolkit> make_toolkit() override {
    auto made = std::make_unique<DeferringToolkit>();
    // A borrowed pointer: the returned unique_ptr owns the toolkit, and this one only reaches the
    // members that the base type lacks.
    deferring_ = made.get();
    made->answers().image_engine = vesk_platform_drawing::engine_answers({});
    return made;
  }
  void SetUp() override {
    ModifierFixture::SetUp();
    vesk_core::tree::EventRoutes routes;
    // Routes the back end's decode answers to the image jobs. It must be in place before a test
    // pumps events, or the answers would not reach the waiting tasks.
    vesk_core::image::plug_into(routes);
    vesk_core::tree::set_event_routes(std::move(routes));
  }
  // Delivers answers, resumes waiting tasks and runs the reactions that follow.
  void settle() {
    // Each step feeds the next: a delivered answer makes a task ready, the task changes state when
    // it runs, and the flush lets the canvas record that state. In another order an answer could
    // still be pending when the test looks.
    vesk_core::tree::pump_events();
    queue_.run_until_idle();
    vesk_reactive::flush_sync();
  }
  // The canvas inside the growth host the piece returns.
  RNode canvas_of(RNode outer) const {
    for (RNode child : children_of(outer)) {
      if (view_of(child).kind == "vesk.canvas") return child;
    }
    ADD_FAILURE() << "no canvas";
    return outer;
  }
  // The canvas is placed directly, not through its host, so the expected rectangles depend on the
  // given size alone. Decoding is finished on return unless defer is set.
  RNode show(Signal<std::optional<SharedBytes>> bytes, Size size, ImageFit fit = ImageFit::Fit,
             ImageClip clip = ImageClip::Rect{}) {
    const RNode outer = build(AsyncImage(bytes).fit(fit).clip(clip));
    const RNode canvas = canvas_of(outer);
    place(canvas, Rect{{0, 0}, size});
    settle();
    return canvas;
  }
  std::vector<DrawOp::Image> images(RNode canvas) const {
    // Copies the operations, so the result stays usable after the canvas records a new list.
    std::vector<DrawOp::Image> found;
    for (const DrawOp& op : view_of(canvas).looks().ops) {
      if (const auto* image = std::get_if<DrawOp::Image>(&op)) found.push_back(*image);
    }
    return found;
  }

  vesk_core::testing::MainQueue queue_;
  DeferringToolkit* deferring_ = nullptr;
};

// The bitmap is 200 by 100 in a square of 100. Fit scales by min(0.5, 1), giving 100 by 50 and a
// top offset of (100 - 50) / 2 = 25. Fill scales by max(0.5, 1), giving 200 by 100 and a left
// offset of (100 - 200) / 2 = -50. Stretch ignores the proportions.
TEST_F(AsyncImageTest, EachFitPlacesTheDecodedBitmap) {
  struct Case {
    ImageFit fit;
    Rect dest;
  };
  const Case cases[] = {
      {ImageFit::Fit, {{0, 25}, {100, 50}}},
      {ImageFit::Fill, {{-50, 0}, {200, 100}}},
      {ImageFit::Stretch, {{0, 0}, {100, 100}}},
  };
  const SharedBytes bytes = png(200, 100);
  for (const Case& c : cases) {
    Signal<std::optional<SharedBytes>> source{std::optional<SharedBytes>(bytes)};
    const RNode canvas = show(source, {100, 100}, c.fit);
    const auto drawn = images(canvas);
    ASSERT_EQ(drawn.size(), 1u) << int(c.fit);
    EXPECT_EQ(drawn[0].dest, c.dest) << int(c.fit);
    EXPECT_EQ(drawn[0].opacity, 1);
  }
  // A zero or negative side has no usable scale, so there is no rectangle at all, even for
  // Stretch.
  EXPECT_EQ(fitted_rect({0, 10}, {100, 100}, ImageFit::Fit), std::nullopt);
  EXPECT_EQ(fitted_rect({10, -1}, {100, 100}, ImageFit::Stretch), std::nullopt);
}

TEST_F(AsyncImageTest, ClipOutlinesAndThePlaceholderComeFirst) {
  // The circle takes the shorter side as its diameter and is centred: 60 across in a width of 100
  // leaves (100 - 60) / 2 = 20 on the left.
  EXPECT_EQ(clip_outline(ImageClip::Circle{}, {100, 60}),
            Shape(Shape::Ellipse{{{20, 0}, {60, 60}}}));
  EXPECT_EQ(clip_outline(ImageClip::Rounded{8}, {30, 40}),
            Shape(Shape::RoundedRect{8, {{0, 0}, {30, 40}}}));
  EXPECT_EQ(clip_outline(ImageClip::Rect{}, {30, 40}), Shape(Shape::Rect{{{0, 0}, {30, 40}}}));

  Signal<std::optional<SharedBytes>> none(std::nullopt);
  const RNode canvas = show(none, {100, 60}, ImageFit::Fit, ImageClip::Circle{});
  const auto& ops = view_of(canvas).looks().ops;
  ASSERT_EQ(ops.size(), 4u);  // save, clip, placeholder, restore
  EXPECT_EQ(ops[1], DrawOp(DrawOp::Clip{Shape::Ellipse{{{20, 0}, {60, 60}}}}));
  EXPECT_TRUE(std::holds_alternative<DrawOp::Fill>(ops[2]));
  // Without bytes the back end is not even asked to decode.
  EXPECT_TRUE(log_of("decode_image").empty());
}

// Three buffers are decoding at once, and only the newest may end up on the canvas, whatever the
// order of the answers.
TEST_F(AsyncImageTest, NewBytesAbortTheRunningDecodeAndOnlyTheLastShows) {
  deferring_->defer = true;
  Signal<std::optional<SharedBytes>> bytes{std::optional<SharedBytes>(png(4, 2))};
  const RNode canvas = show(bytes, {40, 40});
  ASSERT_EQ(deferring_->waiting.size(), 1u);  // decoding starts at build
  EXPECT_TRUE(images(canvas).empty());

  bytes.set(png(8, 8));
  // Flushing between the two changes lets each buffer start its own decode, which is why three
  // requests are waiting below.
  vesk_reactive::flush_sync();
  bytes.set(png(6, 3));
  vesk_reactive::flush_sync();
  ASSERT_EQ(deferring_->waiting.size(), 3u);
  // Answers of the superseded decodes arrive late, in any order: their bitmaps are released.
  deferring_->answer(2);
  // The newest was answered first, so these two check that an older result does not replace a
  // newer one.
  deferring_->answer(0);
  deferring_->answer(1);
  settle();
  const auto drawn = images(canvas);
  ASSERT_EQ(drawn.size(), 1u);
  EXPECT_EQ(drawn[0].image, deferring_->waiting[2].bitmap);
  // 6 by 3 fitted into 40 by 40 becomes 40 by 20, centred vertically at (40 - 20) / 2 = 10.
  EXPECT_EQ(drawn[0].dest, (Rect{{0, 10}, {40, 20}}));
  // Only the shown bitmap is kept; the late ones went back to the back end.
  ASSERT_EQ(toolkit_->bitmaps().size(), 1u);
  EXPECT_EQ(toolkit_->bitmaps().begin()->first, deferring_->waiting[2].bitmap);

  // No bytes: the picture goes at once.
  bytes.set(std::nullopt);
  vesk_reactive::flush_sync();
  EXPECT_TRUE(images(canvas).empty());
  // Clearing the bytes starts no decode, and the bitmap that was shown is released.
  EXPECT_EQ(deferring_->waiting.size(), 3u);
  EXPECT_TRUE(toolkit_->bitmaps().empty());
}

// Setting the signal to the same shared buffer still counts as a change. The old picture goes as
// soon as the second decode starts, not when its answer arrives.
TEST_F(AsyncImageTest, TheSameBufferAgainDecodesAgain) {
  const SharedBytes same = png(2, 2);
  Signal<std::optional<SharedBytes>> bytes{std::optional<SharedBytes>(same)};
  const RNode canvas = show(bytes, {10, 10});
  ASSERT_EQ(images(canvas).size(), 1u);
  // Turned on only after the first decode was answered, so the list holds just the second request.
  deferring_->defer = true;
  bytes.set(same);
  vesk_reactive::flush_sync();
  EXPECT_TRUE(images(canvas).empty());
  ASSERT_EQ(deferring_->waiting.size(), 1u);
  deferring_->answer(0);
  settle();
  EXPECT_EQ(images(canvas).size(), 1u);
}

TEST_F(AsyncImageTest, UndecodableBytesLeaveThePlaceholderAndLogNothing) {
  const vesk_log::Capture capture;
  // A valid PNG signature followed by three stray bytes: it passes for a PNG at the start but has
  // no complete chunk to decode.
  const auto junk = std::make_shared<const std::vector<std::uint8_t>>(
      std::vector<std::uint8_t>{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 1, 2, 3});
  Signal<std::optional<SharedBytes>> bytes{std::optional<SharedBytes>(junk)};
  const RNode canvas = show(bytes, {20, 20});
  // One request, so a failed decode is not tried again.
  EXPECT_EQ(log_of("decode_image").size(), 1u);
  EXPECT_TRUE(images(canvas).empty());
  // The same count of operations as with no bytes at all: save, clip, placeholder and restore.
  EXPECT_EQ(view_of(canvas).looks().ops.size(), 4u);
  EXPECT_TRUE(capture.records().empty());
}

TEST_F(AsyncImageTest, DisposalWhileDecodingAbortsTheTask) {
  deferring_->defer = true;
  Signal<std::optional<SharedBytes>> bytes{std::optional<SharedBytes>(png(4, 4))};
  const vesk_reactive::Scope scope = vesk_reactive::Scope::child();
  // Building inside the scope ties the decode task to it, so disposing the scope ends the task
  // while its request is still unanswered.
  scope.enter([&] { return build(AsyncImage(bytes)); });
  ASSERT_EQ(deferring_->waiting.size(), 1u);
  scope.dispose();
  deferring_->answer(0);
  settle();
  // The late bitmap went straight back to the back end.
  EXPECT_EQ(log_of("release_image").back(), "release_image 1");
  EXPECT_TRUE(toolkit_->bitmaps().empty());
}

}  // namespace
