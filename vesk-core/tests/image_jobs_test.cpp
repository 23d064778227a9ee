// Image jobs over the recording back end: request and bitmap ids, answers given during the call
// and later through the pump, admission of renders, who releases a bitmap and when, the reset
// when the tree goes, and requests that end with their scope or their future. Each test runs on
// a thread of its own, so its ids count from 1.
#include "../src/startup/startup_internal.hpp"
#include "support/main_queue.hpp"

#include <vesk_core/image.hpp>
#include <vesk_core/present.hpp>
#include <vesk_core/tree/access.hpp>
#include <vesk_core/tree/events.hpp>
#include <vesk_core/tree/tree.hpp>

#include <vesk_async/task.hpp>
#include <vesk_log/fatal.hpp>
#include <vesk_reactive/flush.hpp>
#include <vesk_reactive/scope.hpp>
#include <vesk_reactive/testing/fresh_thread.hpp>
#include <vesk_spec/event.hpp>
#include <vesk_spec/window.hpp>
#include <vesk_testing/recording_toolkit.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vesk_core::testing {
namespace {

namespace image = vesk_core::image;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::ThrowsMessage;
using vesk_process::Support;
using vesk_spec::BitmapInfo;
using vesk_spec::Cap;
using vesk_spec::ExportError;
using vesk_spec::ImageError;
using vesk_spec::ImageFormat;
using vesk_spec::NodeId;

// Decode and encode jobs fail with the first text, bitmap and PDF renders with the second. The
// same texts stand for a missing capability and for a job ended by a reset, so a test must set up
// the case it means.
constexpr std::string_view kImageUnavailable = "image support is unavailable on this backend";
constexpr std::string_view kExportUnavailable = "this export is unavailable on this backend";
// Bitmap and PDF admission share this text for a size that is zero, negative or not finite.
constexpr std::string_view kEmpty = "the drawing has no size or the PDF has no pages";

// The header of a 4 × 2 PNG with alpha: enough for the back end to sniff it and read its size.
image::SharedBytes png() {
  return std::make_shared<const image::Bytes>(
      image::Bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R', 0,
                   0,    0,   4,   0,   0,    0,    2,    8,    6, 0, 0, 0,  0,   0,   0,   0});
}

// What a 10 × 5 drawing at scale 2 comes to. Tests also pass it to bitmap_from for ids that no
// render produced.
const BitmapInfo kRendered{{20, 10}, 2, ImageFormat::Png, true};

// The two overloads let expectations compare either kind of error with plain text.
std::string text(const ExportError& error) {
  return vesk_spec::to_string(error);
}
std::string text(ImageError error) {
  return std::string(vesk_spec::to_string(error));
}

// A waker that counts its wakes.
struct CountingTarget final : vesk_async::WakeTarget {
  int wakes = 0;
  // The handle is ignored: a test that polls by hand has no coroutine to resume, so a wake is just
  // counted and the test polls again itself.
  std::uint64_t suspend_at(std::coroutine_handle<>) override { return 1; }
  void wake(std::uint64_t) override { ++wakes; }
};

// A tree over the recording back end installed on this thread, the image routes plugged into
// the pump, and a main queue for the executor's wakes.
class World {
 public:
  World() {
    auto owned = std::make_unique<vesk_testing::RecordingToolkit>();
    // The tree takes ownership of the toolkit below, so this plain pointer is meant for use while
    // the tree is installed. Tests that uninstall the tree do not touch it afterwards.
    toolkit = owned.get();
    const vesk_spec::View view = toolkit->open_first_window(vesk_spec::WindowOptions{});
    tree::install_tree(std::make_unique<tree::Tree>(std::move(owned), view, 480, 640));
    toolkit->set_event_sink(tree::enqueue_native_event);
    tree::EventRoutes routes;
    image::plug_into(routes);
    tree::set_event_routes(std::move(routes));
    // Clearing comes last, so that the log starts with the test's own calls and not with the
    // set-up.
    toolkit->clear_log();
  }
  ~World() {
    // Some tests uninstall the tree themselves, hence the check. The image routes are replaced
    // after the tree has gone, not before.
    if (tree::has_tree()) tree::uninstall_tree();
    tree::set_event_routes({});
    vesk_reactive::recover_from_panic();
  }

  std::vector<std::string> log_of(std::string_view op) const { return toolkit->log_of(op); }
  // The waker of a test that polls by hand.
  vesk_async::Waker waker() const { return vesk_async::Waker(target, 1); }
  // All wakers from waker() share one target, so this is the total over every future polled with
  // them.
  int wakes() const { return target->wakes; }

  // Spawned tasks that were woken resume when a test runs this queue, not inside the call that
  // woke them.
  MainQueue queue;
  vesk_testing::RecordingToolkit* toolkit = nullptr;
  std::shared_ptr<CountingTarget> target = std::make_shared<CountingTarget>();
};

// The World is built and destroyed on the new thread, because the tree, the routes and the id
// counters belong to the thread. A test that calls this in a loop therefore starts each case with
// fresh ids.
template <typename Body>
void in_world(Body body) {
  vesk_reactive::testing::on_fresh_thread([&] {
    World world;
    body(world);
  });
}

// Unanswered requests of all four kinds. Releases that wait and cancelled renders are kept
// elsewhere and are not counted, so tests check DEFERRED_RELEASE and CANCELLED on their own.
std::size_t pending_count() {
  const auto count = [](const auto& map) { return map.size(); };
  return image::PENDING_DECODE.with_shared(count) + image::PENDING_ENCODE.with_shared(count) +
         image::PENDING_BITMAP.with_shared(count) + image::PENDING_PDF.with_shared(count);
}

// Returns a copy, so that the expectation is evaluated after the shared access has ended.
std::vector<vesk_spec::BitmapId> deferred() {
  return image::DEFERRED_RELEASE.with_shared([](const auto& ids) { return ids; });
}

// Awaits `future` in a main-thread task and keeps its output.
template <typename Future>
auto spawn_awaiting(Future future) {
  using Output = typename Future::Output;
  // The test and the task share the slot: the task fills it when the job ends, and a test that
  // resets it drops the output, and with it perhaps the last copy of a bitmap.
  auto output = std::make_shared<std::optional<Output>>();
  // The coroutine gets everything as parameters, which are moved into its frame. Captures would
  // live in the lambda object, which is gone by the time the task resumes.
  auto body = [](Future awaited,
                 std::shared_ptr<std::optional<Output>> out) -> vesk_async::Task<void> {
    out->emplace(co_await awaited);
  };
  // The task runs up to its first suspension at once: callers see the request in the log before
  // they run the queue.
  present::task(body(std::move(future), output));
  return output;
}

TEST(ImageJobs, RequestIdsCountFromOneAndOnlyDecodesAndRendersTakeBitmapIds) {
  struct Case {
    const char* first_job;
    std::string expected_decode;
  };
  // Both first jobs take request 1, so the decode is request 2 each time. The encode works on an
  // existing bitmap and leaves bitmap id 1 for the decode; the render reserves id 1 for its
  // result, so the decode gets 2.
  for (const Case& c : {Case{"encode", "decode_image 2 1"}, Case{"render", "decode_image 2 2"}}) {
    in_world([&](World& world) {
      std::optional<image::EncodeFuture> encode;
      std::optional<image::RenderBitmap> render;
      if (std::string_view(c.first_job) == "encode") {
        encode.emplace(image::bitmap_from(77, kRendered).encode({}));
        // The recording back end leaves encodes and renders unanswered unless a test asks for
        // answers, but it answers a decode during the call.
        EXPECT_FALSE(encode->poll(world.waker()));
        EXPECT_THAT(world.log_of("encode_image"), ElementsAre("encode_image 1 77 Png"));
      } else {
        render.emplace(image::render_bitmap({}, {10, 5}, 2));
        EXPECT_FALSE(render->poll(world.waker()));
        EXPECT_THAT(world.log_of("render_bitmap"), ElementsAre("render_bitmap 1 1 0 10 5 2"));
      }
      image::DecodeFuture decode = image::decode(png());
      static_cast<void>(decode.poll(world.waker()));
      EXPECT_THAT(world.log_of("decode_image"), ElementsAre(c.expected_decode)) << c.first_job;
    });
  }
}

TEST(ImageJobs, AnAnswerGivenDuringTheCallMakesTheFirstPollReadyWithoutAWaker) {
  in_world([](World& world) {
    image::DecodeFuture future = image::decode(png());
    // The back end's answer arrives before poll returns, so poll finds it and hands it over at
    // once. No waker is needed, and the wake count below stays 0.
    auto output = future.poll(world.waker());
    ASSERT_TRUE(output.has_value());
    ASSERT_TRUE(output->has_value());
    // This second copy is what keeps the bitmap alive when the output is reset further down.
    const image::Bitmap bitmap = **output;
    EXPECT_EQ(bitmap.id(), 1u);
    EXPECT_EQ(bitmap.info().pixels, (vesk_geometry::Size{4, 2}));
    EXPECT_TRUE(bitmap.info().has_alpha);
    EXPECT_EQ(world.wakes(), 0);
    EXPECT_EQ(pending_count(), 0u);
    EXPECT_EQ(image::to_string(bitmap),
              "Bitmap { id: 1, info: " + vesk_spec::to_string(bitmap.info()) + " }");
    ASSERT_TRUE(bitmap.properties().has_value());

    // Copies share the bitmap; the last one to go releases it.
    output.reset();
    EXPECT_THAT(world.log_of("release_image"), IsEmpty());
  });
  in_world([](World& world) {
    {
      // The future is a temporary and ends with this statement. The output is then the only owner,
      // so the release comes at the closing brace, and at once because the tree is free.
      auto output = image::decode(png()).poll(world.waker());
      ASSERT_TRUE(output && output->has_value());
    }
    EXPECT_THAT(world.log_of("release_image"), ElementsAre("release_image 1"));
    EXPECT_TRUE(world.toolkit->bitmaps().empty());
  });
}

TEST(ImageJobs, UndecodableBytesEndWithTheBackEndsErrorAndLeaveNothingPending) {
  in_world([](World& world) {
    auto bytes = std::make_shared<const image::Bytes>(image::Bytes{1, 2, 3});
    // Decoding is supported here, so the request does reach the back end. The error is its answer,
    // not a refusal before the call.
    auto output = image::decode(bytes).poll(world.waker());
    ASSERT_TRUE(output.has_value());
    EXPECT_EQ(text(output->error()), "the bytes are not a decodable image");
    EXPECT_EQ(pending_count(), 0u);
  });
}

TEST(ImageJobs, WithoutDecodeOrEncodeSupportNoRequestIsMade) {
  in_world([](World& world) {
    // The capabilities are changed after the tree was installed and still count: decode and encode
    // look them up when they are polled, unlike canvas_exports, which keeps its first answer.
    world.toolkit->set_capability(Cap::ImageDecode, Support::Unsupported);
    world.toolkit->set_capability(Cap::ImageEncode, Support::Unsupported);
    auto decoded = image::decode(png()).poll(world.waker());
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(text(decoded->error()), kImageUnavailable);
    auto encoded = image::bitmap_from(5, kRendered).encode({}).poll(world.waker());
    ASSERT_TRUE(encoded.has_value());
    EXPECT_EQ(text(encoded->error()), kImageUnavailable);
    EXPECT_THAT(world.log_of("decode_image"), IsEmpty());
    EXPECT_THAT(world.log_of("encode_image"), IsEmpty());
    // The refusal comes before a request id is taken, so the next job would still be number 1.
    EXPECT_EQ(image::NEXT_REQ.get(), 1u);
  });
}

TEST(ImageJobs, ARenderAnsweredLaterWakesItsTaskWithTheBitmap) {
  in_world([](World& world) {
    auto output = spawn_awaiting(image::render_bitmap({}, {10, 5}, 2));
    EXPECT_FALSE(output->has_value());
    EXPECT_THAT(world.log_of("render_bitmap"), ElementsAre("render_bitmap 1 1 0 10 5 2"));

    // The back end registers the bitmap and emits its answer here. The pump stores it and wakes
    // the task, which is queued rather than resumed inside this call.
    ASSERT_TRUE(world.toolkit->finish_render(1, kRendered));
    EXPECT_FALSE(output->has_value()) << "the task resumes on a later main-queue turn";
    world.queue.run_until_idle();
    ASSERT_TRUE(output->has_value());
    ASSERT_TRUE((*output)->has_value());
    EXPECT_EQ((**output)->id(), 1u);
    EXPECT_EQ((**output)->info(), kRendered);
    EXPECT_EQ(pending_count(), 0u);

    // The slot held the only copy, so emptying it releases the bitmap.
    output->reset();
    EXPECT_THAT(world.log_of("release_image"), ElementsAre("release_image 1"));
  });
}

TEST(ImageJobs, TheBackEndsRenderFailureReachesTheFuture) {
  in_world([](World& world) {
    image::RenderBitmap future = image::render_bitmap({}, {10, 5}, 1);
    // The first poll makes the request and leaves the waker; without it there would be no request
    // 1 to fail on the next line.
    EXPECT_FALSE(future.poll(world.waker()));
    world.toolkit->finish_render(1, std::unexpected(ExportError::Failed{"out of memory"}));
    EXPECT_EQ(world.wakes(), 1);
    // The failure was kept for the future, and this second poll takes it.
    auto output = future.poll(world.waker());
    ASSERT_TRUE(output.has_value());
    EXPECT_EQ(text(output->error()), "rendering failed: out of memory");
  });
}

TEST(ImageJobs, BitmapAdmissionChecksSupportSizeAndPixelCountIn64Bits) {
  struct Case {
    double width, height, scale;
    std::optional<std::string> error;  // none: admitted
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // Two limits are at work. 16385 × 10 has few pixels, so a side can be too long by itself. 8192 ×
  // 8192 = 67,108,864 pixels are admitted and one column more is not. The scale counts: 4096 at
  // scale 2 is again 8192 a side. A fractional size such as 100.2 × 2 = 200.4 is no error.
  const std::vector<Case> cases = {
      {0, 10, 1, std::string(kEmpty)},
      {10, 10, nan, std::string(kEmpty)},
      {10, -1, 1, std::string(kEmpty)},
      {inf, 10, 1, std::string(kEmpty)},
      {16385, 10, 1, "a 16385 × 10 pixel bitmap is too large to render"},
      {8192, 8192, 1, std::nullopt},
      {4096, 4096, 2, std::nullopt},
      {8193, 8192, 1, "a 8193 × 8192 pixel bitmap is too large to render"},
      // 65,536 × 65,536 pixels wrap to 0 in 32 bits.
      {65536, 65536, 1, "a 65536 × 65536 pixel bitmap is too large to render"},
      {16384, 16384, 1, "a 16384 × 16384 pixel bitmap is too large to render"},
      {100.2, 50, 2, std::nullopt},
  };
  in_world([&](World& world) {
    for (const Case& c : cases) {
      const auto admitted = image::admit_bitmap(c.width, c.height, c.scale);
      // The future applies the same admission as admit_bitmap, so a refused render is ready on its
      // first poll with the same text, while an admitted one waits for the back end.
      auto output = image::render_bitmap({}, {c.width, c.height}, c.scale).poll(world.waker());
      if (c.error) {
        ASSERT_FALSE(admitted.has_value()) << c.width << " " << c.height << " " << c.scale;
        EXPECT_EQ(text(admitted.error()), *c.error);
        ASSERT_TRUE(output.has_value());
        EXPECT_EQ(text(output->error()), *c.error);
      } else {
        EXPECT_TRUE(admitted.has_value()) << c.width << " " << c.height << " " << c.scale;
        EXPECT_FALSE(output.has_value());
      }
    }
    // Only the admitted renders reached the back end.
    EXPECT_EQ(world.log_of("render_bitmap").size(), 3u);
    world.toolkit->set_capability(Cap::CanvasBitmap, Support::Unsupported);
    // Support is checked before the size: an empty drawing on a back end without bitmaps reports
    // the missing support.
    EXPECT_EQ(text(image::admit_bitmap(0, 0, 0).error()), kExportUnavailable);
  });
}

TEST(ImageJobs, PdfAdmissionNeedsSupportAndPagesWithASize) {
  using vesk_spec::PdfPage;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  in_world([&](World& world) {
    const vesk_spec::PdfInfo info;
    // No pages at all, or a single page without a proper size, refuses the whole document, even
    // when the page before it is fine.
    const std::vector<std::vector<PdfPage>> empty = {
        {},
        {PdfPage{{}, {0, 100}}},
        {PdfPage{{}, {100, 100}}, PdfPage{{}, {100, -5}}},
        {PdfPage{{}, {nan, 100}}},
        {PdfPage{{}, {std::numeric_limits<double>::infinity(), 100}}},
    };
    for (const auto& pages : empty) {
      EXPECT_EQ(text(image::admit_pdf(pages, info).error()), kEmpty) << pages.size();
      auto output = image::render_pdf(pages, info).poll(world.waker());
      ASSERT_TRUE(output.has_value());
      EXPECT_EQ(text(output->error()), kEmpty);
    }
    // Refused documents never become requests.
    EXPECT_THAT(world.log_of("render_pdf"), IsEmpty());
    EXPECT_TRUE(image::admit_pdf(std::vector<PdfPage>{PdfPage{{}, {612, 792}}}, info));
    world.toolkit->set_capability(Cap::CanvasPdf, Support::Unsupported);
    // As with bitmaps, missing support outranks the empty page list.
    EXPECT_EQ(text(image::admit_pdf({}, info).error()), kExportUnavailable);
  });
}

TEST(ImageJobs, EncodeAndPdfAnswersGivenDuringTheCall) {
  in_world([](World& world) {
    // From here the back end answers encodes and PDFs during the call, so each poll below is ready
    // at once and no waker is used.
    world.toolkit->answers().answers_image_jobs = true;
    // bitmap_from makes just the handle. The back end must know id 3 as well, or the encode would
    // fail like the one for id 99 below.
    world.toolkit->add_bitmap(3, kRendered);
    const image::Bitmap bitmap = image::bitmap_from(3, kRendered);
    const auto as_text = [](const image::Bytes& bytes) {
      return std::string(bytes.begin(), bytes.end());
    };

    auto encoded = bitmap.encode({ImageFormat::Jpeg, 0.8, std::nullopt}).poll(world.waker());
    ASSERT_TRUE(encoded && encoded->has_value());
    EXPECT_EQ(as_text(**encoded), "Jpeg 20x10");
    auto unwritable = bitmap.encode({ImageFormat::Webp, {}, {}}).poll(world.waker());
    ASSERT_TRUE(unwritable.has_value());
    EXPECT_EQ(text(unwritable->error()), "this backend cannot encode that format");
    // Id 99 was never added. The back end reports an id it does not hold as released.
    auto released = image::bitmap_from(99, kRendered).encode({}).poll(world.waker());
    ASSERT_TRUE(released.has_value());
    EXPECT_EQ(text(released->error()), "the image was released");

    auto pdf = image::render_pdf({vesk_spec::PdfPage{{}, {612, 792}}}, {"Plan", std::nullopt})
                   .poll(world.waker());
    ASSERT_TRUE(pdf && pdf->has_value());
    EXPECT_EQ(as_text(**pdf), "%PDF-1.4 pages 1");
    EXPECT_EQ(pending_count(), 0u);
    EXPECT_EQ(world.wakes(), 0);
  });
}

TEST(ImageJobs, AnEncodeKeepsItsBitmapUntilItEnds) {
  in_world([](World& world) {
    world.toolkit->add_bitmap(3, kRendered);
    std::optional<image::Bitmap> bitmap = image::bitmap_from(3, kRendered);
    // The future takes its own copy of the bitmap, so dropping the caller's copy on the next line
    // cannot release the pixels before the request is made or while it runs.
    std::optional<image::EncodeFuture> future = bitmap->encode({});
    bitmap.reset();
    EXPECT_FALSE(future->poll(world.waker()));
    EXPECT_THAT(world.log_of("release_image"), IsEmpty());

    // Dropped before its answer: the request stays pending and its late answer is discarded.
    future.reset();
    EXPECT_THAT(world.log_of("release_image"), ElementsAre("release_image 3"));
    // A dropped encode, unlike a dropped render or decode, is not withdrawn. It reserved no bitmap
    // id, so its entry can wait for the answer, which removes it.
    EXPECT_EQ(image::PENDING_ENCODE.with_shared([](const auto& map) { return map.size(); }), 1u);
    world.toolkit->emit(NodeId::invalid(), vesk_spec::Event::ImageEncoded{1, image::Bytes{1}});
    EXPECT_EQ(pending_count(), 0u);
  });
}

TEST(ImageJobs, ADroppedFutureReleasesAnAnswerItNeverTook) {
  // Tree free: at once. Tree in use: in the pump pass that ends the access.
  for (const bool busy : {false, true}) {
    in_world([&](World& world) {
      std::optional<image::RenderBitmap> future = image::render_bitmap({}, {10, 5}, 2);
      EXPECT_FALSE(future->poll(world.waker()));
      // The answer is now stored for the future, and the back end holds bitmap 1. As the future
      // never takes it, dropping the future has to release it, or the bitmap would stay
      // registered.
      world.toolkit->finish_render(1, kRendered);
      ASSERT_EQ(world.toolkit->bitmaps().count(1), 1u);
      if (busy) {
        // The back end is reached through the tree, which is lent out inside this callback. The id
        // is therefore put on the deferred list, and it is released when the access ends.
        tree::with_tree([&](tree::TreeOps&) {
          future.reset();
          EXPECT_THAT(deferred(), ElementsAre(1u));
          EXPECT_THAT(world.log_of("release_image"), IsEmpty());
        });
      } else {
        future.reset();
      }
      EXPECT_THAT(world.log_of("release_image"), ElementsAre("release_image 1")) << busy;
      EXPECT_THAT(deferred(), IsEmpty());
      EXPECT_TRUE(world.toolkit->bitmaps().empty());
    });
  }
}

TEST(ImageJobs, ADroppedRenderEndsItsRequestAndReleasesALateBitmap) {
  // The request is withdrawn and its bitmap id released at once, so a back end that never
  // answers leaves nothing behind; a late success is released too, a late error releases
  // nothing more.
  for (const bool succeeds : {true, false}) {
    in_world([&](World& world) {
      std::optional<image::RenderBitmap> future = image::render_bitmap({}, {10, 5}, 2);
      EXPECT_FALSE(future->poll(world.waker()));
      future.reset();
      EXPECT_EQ(pending_count(), 0u);
      // The render had already reserved id 1 and may never be answered, so the id is released
      // without waiting.
      EXPECT_THAT(world.log_of("release_image"), ElementsAre("release_image 1"));
      world.toolkit->clear_log();

      if (succeeds) {
        // The back end registers the bitmap under id 1 now, after the first release. It needs a
        // second one, or nobody would own it.
        world.toolkit->finish_render(1, kRendered);
        EXPECT_THAT(world.log_of("release_image"), ElementsAre("release_image 1"));
      } else {
        world.toolkit->finish_render(1, std::unexpected(ExportError::Failed{"no"}));
        EXPECT_THAT(world.log_of("release_image"), IsEmpty());
      }
      EXPECT_TRUE(world.toolkit->bitmaps().empty());
      // CANCELLED tells a late answer to a withdrawn render from an answer to an unknown request.
      // Either kind of answer must take its entry out, so that the map does not grow.
      EXPECT_TRUE(image::CANCELLED.with_shared([](const auto& map) { return map.empty(); }));
    });
  }
}

TEST(ImageJobs, ADroppedDecodeWithdrawsItsPendingRequest) {
  in_world([](World& world) {
    // The back end still decodes and registers the bitmap, but its answer has nowhere to go, so
    // the request stays pending.
    world.toolkit->set_event_sink(nullptr);  // the back end's answer never arrives
    std::optional<image::DecodeFuture> future = image::decode(png());
    EXPECT_FALSE(future->poll(world.waker()));
    EXPECT_EQ(pending_count(), 1u);
    future.reset();
    EXPECT_EQ(pending_count(), 0u);
    // The future never learnt of the bitmap, yet the id it reserved is released, which also frees
    // what the back end registered under it.
    EXPECT_THAT(world.log_of("release_image"), ElementsAre("release_image 1"));
    EXPECT_TRUE(world.toolkit->bitmaps().empty());
  });
}

TEST(ImageJobs, AJobEndsWhenTheScopeThatAskedForItIsDisposed) {
  in_world([](World& world) {
    const vesk_reactive::Scope owner = vesk_reactive::Scope::child();
    // A job belongs to the scope in which its future is made, not to the one in which it is
    // polled: both polls below happen outside the owner.
    std::optional<image::RenderBitmap> render = owner.enter([] {
      return std::optional(image::render_bitmap({}, {10, 5}, 2));
    });
    std::optional<image::RenderPdf> pdf = owner.enter([] {
      return std::optional(image::render_pdf({vesk_spec::PdfPage{{}, {10, 10}}}, {}));
    });
    EXPECT_FALSE(render->poll(world.waker()));
    EXPECT_FALSE(pdf->poll(world.waker()));
    EXPECT_EQ(pending_count(), 2u);

    // Disposal ends both requests, stores an error for each future and wakes each once. Just the
    // render has a bitmap id to release; a PDF reserves none.
    owner.dispose();
    EXPECT_EQ(pending_count(), 0u);
    EXPECT_THAT(world.log_of("release_image"), ElementsAre("release_image 1"));
    EXPECT_EQ(world.wakes(), 2);
    EXPECT_EQ(text(render->poll(world.waker())->error()), kExportUnavailable);
    EXPECT_EQ(text(pdf->poll(world.waker())->error()), kExportUnavailable);

    // The bitmap the back end registers after all is released when its answer comes.
    world.toolkit->clear_log();
    // Id 1 was already released at disposal, but the bitmap is registered by this late answer, so
    // it is released again, as after a dropped render.
    world.toolkit->finish_render(1, kRendered);
    EXPECT_THAT(world.log_of("release_image"), ElementsAre("release_image 1"));
    EXPECT_TRUE(world.toolkit->bitmaps().empty());
  });
}

TEST(ImageJobs, AJobThatEndsNormallyLeavesNoGuardInItsScope) {
  in_world([](World& world) {
    const vesk_reactive::Scope owner = vesk_reactive::Scope::child();
    // The job starts in the owner's scope but is answered during this poll, so it is over before
    // the scope is disposed. The bitmap belongs to the output, which outlives the disposal.
    auto output = owner.enter([] { return image::decode(png()); }).poll(world.waker());
    ASSERT_TRUE(output && output->has_value());
    owner.dispose();  // nothing to end: no error, no release of the bitmap the output owns
    EXPECT_THAT(world.log_of("release_image"), IsEmpty());
    EXPECT_EQ(world.wakes(), 0);
  });
}

TEST(ImageJobs, ResetFailsPendingJobsAndReleasesTheBitmapIdsTheyReserved) {
  in_world([](World& world) {
    world.toolkit->add_bitmap(50, kRendered);
    image::DecodeFuture decode = image::decode(png());
    image::EncodeFuture encode = image::bitmap_from(50, kRendered).encode({});
    image::RenderBitmap render = image::render_bitmap({}, {10, 5}, 2);
    image::RenderPdf pdf = image::render_pdf({vesk_spec::PdfPage{{}, {10, 10}}}, {});
    std::optional<image::BitmapResult> called;
    // Without a sink even the decode stays unanswered, so all the jobs are pending when the reset
    // comes. It must be set before the first poll.
    world.toolkit->set_event_sink(nullptr);  // no answer arrives
    EXPECT_FALSE(decode.poll(world.waker()));
    EXPECT_FALSE(encode.poll(world.waker()));
    EXPECT_FALSE(render.poll(world.waker()));
    EXPECT_FALSE(pdf.poll(world.waker()));
    // The callback form of a render, to show that a reset reaches jobs without a future too. It
    // takes request 5 and bitmap id 3.
    image::start_bitmap({}, {1, 1}, 1, nullptr,
                        [&](image::BitmapResult result) { called = std::move(result); });
    image::DEFERRED_RELEASE.with([](auto& ids) { ids.push_back(40); });
    // Besides the check, this makes sure that there is a kept answer for the reset to forget.
    EXPECT_EQ(image::canvas_exports(), (image::CanvasExports{true, true, true}));
    world.toolkit->clear_log();

    image::reset();
    EXPECT_EQ(pending_count(), 0u);
    // One wake for each of the four futures; the callback job has no waker and gets its error by
    // being called.
    EXPECT_EQ(world.wakes(), 4);
    EXPECT_EQ(text(decode.poll(world.waker())->error()), kImageUnavailable);
    EXPECT_EQ(text(encode.poll(world.waker())->error()), kImageUnavailable);
    EXPECT_EQ(text(render.poll(world.waker())->error()), kExportUnavailable);
    EXPECT_EQ(text(pdf.poll(world.waker())->error()), kExportUnavailable);
    ASSERT_TRUE(called.has_value());
    EXPECT_EQ(text(called->error()), kExportUnavailable);
    // The deferred release list is emptied without the back end; the ids of the decode (1) and
    // of the renders (2, 3) are released.
    EXPECT_THAT(deferred(), IsEmpty());
    auto released = world.log_of("release_image");
    // The ids are sorted because the order in which the kinds of jobs are ended is not part of
    // what is tested.
    std::sort(released.begin(), released.end());
    EXPECT_THAT(released, ElementsAre("release_image 1", "release_image 2", "release_image 3"));
    EXPECT_EQ(image::EXPORTS.get(), std::nullopt);
    // The counters keep counting.
    EXPECT_EQ(image::NEXT_REQ.get(), 6u);
    EXPECT_EQ(image::NEXT_BITMAP.get(), 4u);
  });
}

TEST(ImageJobs, UninstallingTheTreeFailsThePendingJobs) {
  in_world([](World& world) {
    auto output = spawn_awaiting(image::render_bitmap({}, {10, 5}, 2));
    EXPECT_FALSE(output->has_value());
    // No explicit reset is needed: taking the tree down ends the pending job. The awaiting task
    // still resumes through the queue, which works without a tree.
    tree::uninstall_tree();
    world.queue.run_until_idle();
    ASSERT_TRUE(output->has_value());
    EXPECT_EQ(text((*output)->error()), kExportUnavailable);
  });
}

TEST(ImageJobs, ReleasesWaitForAFreeTreeAndAnInstalledOne) {
  in_world([](World& world) {
    world.toolkit->add_bitmap(8, kRendered);
    std::optional<image::Bitmap> bitmap = image::bitmap_from(8, kRendered);
    tree::with_tree([&](tree::TreeOps&) {
      bitmap.reset();
      // Asking for a flush by hand during an access does nothing. The one that counts runs when
      // the access ends, as the empty list below shows.
      image::flush_deferred_releases();  // the tree is in use: kept
      EXPECT_THAT(deferred(), ElementsAre(8u));
    });
    EXPECT_THAT(deferred(), IsEmpty());
    EXPECT_THAT(world.log_of("release_image"), ElementsAre("release_image 8"));

    tree::uninstall_tree();
    image::DEFERRED_RELEASE.with([](auto& ids) { ids.push_back(9); });
    // Without a tree there is no back end to release on, so the list is left as it is. A reset, in
    // contrast, empties it.
    image::flush_deferred_releases();
    EXPECT_THAT(deferred(), ElementsAre(9u));
    image::release(10);  // no tree: nothing
    EXPECT_THAT(deferred(), ElementsAre(9u));
  });
}

TEST(ImageJobs, CanvasExportsAreAskedOnceAndNotWhileTheTreeIsBusy) {
  in_world([](World& world) {
    // Asked when the tree was installed.
    EXPECT_EQ(image::EXPORTS.get(), (image::CanvasExports{true, true, true}));
    // The answer was kept at installation, so this later change is not seen until a reset forgets
    // it.
    world.toolkit->set_capability(Cap::CanvasPdf, Support::Unsupported);
    EXPECT_EQ(image::canvas_exports(), (image::CanvasExports{true, true, true}));

    image::reset();
    // The capabilities cannot be asked while the tree is lent out, so the default value is
    // returned. It must not be kept, or it would hide the real answer afterwards; hence the check
    // that EXPORTS is still empty.
    tree::with_tree(
        [](tree::TreeOps&) { EXPECT_EQ(image::canvas_exports(), image::CanvasExports{}); });
    EXPECT_EQ(image::EXPORTS.get(), std::nullopt);
    world.toolkit->answers().encode_formats = {ImageFormat::Jpeg};
    // The PDF flag is off since the change above, and the third flag is off because PNG is not
    // among the formats that can be written.
    EXPECT_EQ(image::canvas_exports(), (image::CanvasExports{true, false, false}));

    image::reset();
    world.toolkit->set_capability(Cap::CanvasBitmap, Support::Emulated);
    world.toolkit->answers().encode_formats = {ImageFormat::Png};
    // Emulated support counts as support. With PNG back, the third flag is on again.
    EXPECT_EQ(image::canvas_exports(), (image::CanvasExports{true, false, true}));
    image::reset();
    world.toolkit->set_capability(Cap::CanvasBitmap, Support::Unsupported);
    // PNG can still be written here, but the third flag needs bitmap support as well, so it goes
    // off with the first.
    EXPECT_EQ(image::canvas_exports(), (image::CanvasExports{false, false, false}));
  });
}

TEST(ImageJobs, CallbacksReceiveTheirResultOnceAndUnknownAnswersAreDiscarded) {
  in_world([](World& world) {
    std::vector<image::DecodeResult> decoded;
    // The decode is answered during the call, so the callback has already run when the request id
    // is returned.
    const std::uint64_t request = image::start_decode(
        png(), nullptr, [&](image::DecodeResult result) { decoded.push_back(std::move(result)); });
    EXPECT_EQ(request, 1u);
    ASSERT_EQ(decoded.size(), 1u);
    EXPECT_EQ(decoded[0]->id, 1u);
    EXPECT_EQ(decoded[0]->info.pixels, (vesk_geometry::Size{4, 2}));

    // Answers for requests that are not pending change nothing.
    world.toolkit->emit(NodeId::invalid(), vesk_spec::Event::ImageDecoded{1, kRendered});
    world.toolkit->emit(NodeId::invalid(), vesk_spec::Event::PdfRendered{42, image::Bytes{}});
    // A bitmap for a request that was never made is ignored, not released. Just the late bitmap of
    // a request known to be cancelled is released.
    world.toolkit->emit(NodeId::invalid(), vesk_spec::Event::BitmapRendered{43, kRendered});
    EXPECT_EQ(decoded.size(), 1u);
    EXPECT_THAT(world.log_of("release_image"), IsEmpty());
  });
}

TEST(ImageJobs, BitmapSourceNamesTheBitmapAndLetsItsCopyGo) {
  in_world([](World& world) {
    std::optional<image::Bitmap> bitmap = image::bitmap_from(12, kRendered);
    // The source holds its own copy, so the bitmap outlives the handle dropped on the next line.
    image::BitmapSource source = *bitmap;
    bitmap.reset();
    EXPECT_TRUE(source.holds());
    EXPECT_THAT(world.log_of("release_image"), IsEmpty());
    // Calling the source gives the bitmap's id and lets the held copy go. It was the last one and
    // the tree is free, so the release happens at once; during a tree access it would be deferred.
    const vesk_spec::ImageSource named = source();
    EXPECT_EQ(named, vesk_spec::ImageSource(vesk_spec::ImageSource::Decoded{12}));
    EXPECT_FALSE(source.holds());
    EXPECT_THAT(world.log_of("release_image"), ElementsAre("release_image 12"));
  });
}

TEST(ImageJobs, MisuseIsFatal) {
  in_world([](World& world) {
    // Polling inside a tree access: the tree cell is already lent out.
    tree::with_tree([&](tree::TreeOps&) {
      image::DecodeFuture future = image::decode(png());
      // Making the future is harmless; it is the poll that needs the tree. It fails before a
      // request is recorded, so nothing stays pending.
      EXPECT_THROW(future.poll(world.waker()), vesk::FatalError);
    });
    EXPECT_EQ(pending_count(), 0u);

    tree::uninstall_tree();
    const auto no_tree =
        ThrowsMessage<vesk::FatalError>(::testing::StrEq("vesk: no tree installed on this thread"));
    // The error comes from the poll here too. For the render it also shows that admission itself
    // needs the tree, to ask about support.
    EXPECT_THAT([&] { image::decode(png()).poll(world.waker()); }, no_tree);
    EXPECT_THAT([&] { image::render_bitmap({}, {1, 1}, 1).poll(world.waker()); }, no_tree);
    EXPECT_THAT([] { image::support(Cap::ImageDecode); }, no_tree);
    EXPECT_THAT([] { image::image_encode_formats(); }, no_tree);
    // The temporary bitmap is destroyed while the error is on its way out. That works because a
    // release without a tree does nothing instead of failing.
    EXPECT_THAT([] { image::bitmap_from(1, kRendered).properties(); }, no_tree);
    // A starter that cannot reach the tree leaves no request behind.
    EXPECT_THAT([] { image::start_pdf({}, {}, nullptr); }, no_tree);
    EXPECT_EQ(pending_count(), 0u);
  });
}

TEST(ImageJobs, StartUpPlugsTheImageJobsIntoThePump) {
  // World plugs the image routes in by itself, so the tests above would still pass if start-up
  // left them out. This one looks at the table that start-up builds, and needs no tree for it.
  const tree::EventRoutes routes = startup::detail::event_routes();
  EXPECT_TRUE(routes.image);
  EXPECT_TRUE(routes.flush_deferred_image_releases);
}

}  // namespace
}  // namespace vesk_core::testing
