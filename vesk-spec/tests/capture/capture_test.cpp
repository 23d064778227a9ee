/*
 * Checks the pieces that decide when a frame may be captured and how large it comes out. Fences
 * and registered holds answer whether rendering has settled; the scale, pixel and admission
 * functions turn text and view sizes into a bitmap size or an error. The last two tests cover the
 * measuring of views that fill their proposal and the frame clock. The holds, the clock's origin
 * and the environment are shared by the whole process, so those tests depend on what ran before
 * them, while the others build their own state.
 */
#include "vesk_spec/capture.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <optional>
#include <thread>
#include <tuple>

#include "../scratch_support.hpp"
#include "vesk_spec/export.hpp"
#include "vesk_spec/fill_measure.hpp"
#include "vesk_spec/frame_timestamp.hpp"

namespace vesk_spec {
namespace {

using capture::Fence;

TEST(Fence, FollowsTheLatestBegunCheckpoint) {
  Fence fence;
  EXPECT_EQ(fence.poll(), true);  // a new fence has nothing pending
  EXPECT_EQ(fence.pending(), std::nullopt);

  EXPECT_TRUE(fence.begin(5));
  EXPECT_FALSE(fence.begin(5));
  EXPECT_EQ(fence.poll(), false);
  // Revision 4 is older than the pending 5, so its completion must not settle the fence.
  fence.complete(4, {});
  EXPECT_EQ(fence.poll(), false);
  fence.complete(5, {});
  EXPECT_EQ(fence.poll(), true);
  // Revision 5 has already succeeded, and a second result for it must not turn that success into
  // an error.
  fence.complete(5, std::unexpected(std::string("late")));
  EXPECT_EQ(fence.poll(), true);
  // The same revision again changes nothing, even once it has settled.
  EXPECT_FALSE(fence.begin(5));
  EXPECT_EQ(fence.poll(), true);

  EXPECT_TRUE(fence.begin(6));
  fence.complete(6, std::unexpected(std::string("device lost")));
  // Polling does not use up the error: it is reported again until a newer revision begins.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(fence.poll(), std::unexpected(std::string("device lost")));
  }
  // Beginning revision 7 drops the error of revision 6 and makes the fence pending again.
  EXPECT_TRUE(fence.begin(7));
  EXPECT_EQ(fence.poll(), false);
  EXPECT_EQ(fence.pending(), 7u);
}

TEST(Fence, CopiesShareOneState) {
  Fence fence;
  Fence other = fence;
  EXPECT_TRUE(fence.begin(1));
  // The copy refuses revision 1 because the original has already begun it, and the failure given
  // to the copy shows up in the original.
  EXPECT_FALSE(other.begin(1));
  other.complete(1, std::unexpected(std::string("gone")));
  EXPECT_EQ(fence.poll(), std::unexpected(std::string("gone")));
}

// The holds list is process-wide and only grows, so the whole story is one test.
std::atomic<bool> g_second_settled{false};
// Counts the calls, so the test can tell whether the hold was asked at all and not just what the
// answer was.
std::atomic<int> g_third_calls{0};
std::atomic<int> g_registering_calls{0};
bool settled_hold() {
  return true;
}
bool second_hold() {
  return g_second_settled.load();
}
bool third_hold() {
  ++g_third_calls;
  return true;
}
bool registering_hold() {
  // A hold may register a hold: the list's lock is not held while holds run.
  if (g_registering_calls++ == 0) capture::register_hold(settled_hold);
  return true;
}

TEST(CaptureHolds, AnswerFalseAtTheFirstPendingHold) {
  // An empty list counts as settled. This holds only while nothing else in the process has
  // registered a pending hold before this test.
  EXPECT_TRUE(capture::holds_settled());
  capture::register_hold(settled_hold);
  capture::register_hold(second_hold);
  capture::register_hold(third_hold);
  EXPECT_FALSE(capture::holds_settled());
  // The second hold is pending, so the search stops there and the third one is not asked.
  EXPECT_EQ(g_third_calls.load(), 0);

  g_second_settled = true;
  EXPECT_TRUE(capture::holds_settled());
  EXPECT_EQ(g_third_calls.load(), 1);

  capture::register_hold(registering_hold);
  EXPECT_TRUE(capture::holds_settled());
  EXPECT_TRUE(capture::holds_settled());
  // One call for each of the two questions above. The first call also appended a settled hold
  // while the list was being walked.
  EXPECT_EQ(g_registering_calls.load(), 2);

  // Registering and asking from several threads at once.
  std::vector<std::thread> threads;
  // Four threads add 50 holds each while others walk the list. Each answer must be true, because
  // g_second_settled stays set and the added holds are settled.
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([] {
      for (int j = 0; j < 50; ++j) {
        capture::register_hold(settled_hold);
        EXPECT_TRUE(capture::holds_settled());
      }
    });
  }
  for (auto& thread : threads) thread.join();
}

TEST(CaptureScale, AcceptsTrimmedFiniteValuesFromHalfToFour) {
  // Both ends of the range count: 0.5 and 4 pass, 0.49 and 4.01 do not. Infinity, NaN, hexadecimal
  // and trailing text are refused, although common number parsers accept some of them.
  const std::vector<std::pair<std::string, std::optional<double>>> cases = {
      {" 2 ", 2.0},          {"\t2\n", 2.0},         {"0.5", 0.5},           {"4", 4.0},
      {"+1.5", 1.5},         {"3e0", 3.0},           {"0.49", std::nullopt}, {"4.01", std::nullopt},
      {"inf", std::nullopt}, {"-inf", std::nullopt}, {"NaN", std::nullopt},  {"two", std::nullopt},
      {"", std::nullopt},    {"2 x", std::nullopt},  {"-2", std::nullopt},   {"0x2", std::nullopt}};
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(parse_capture_scale(text), expected) << '"' << text << '"';
  }
}

TEST(CaptureScale, ReadsTheEnvironmentAfreshEachTime) {
  vesk_spec_testing::ScopedEnv env{{"VESK_CAPTURE_SCALE", " 2 "}};
  EXPECT_EQ(capture_scale(), 2.0);
  env.set("VESK_CAPTURE_SCALE", "4.01");
  EXPECT_EQ(capture_scale(), std::nullopt);
  // The literal is split because a hexadecimal escape takes in all the hex digits that follow, so
  // the 2 would become part of it. The byte 0xff cannot occur in UTF-8 text.
  env.set("VESK_CAPTURE_SCALE",
          "\xff"
          "2");
  EXPECT_EQ(capture_scale(), std::nullopt);
  env.set("VESK_CAPTURE_SCALE", std::nullopt);
  EXPECT_EQ(capture_scale(), std::nullopt);
}

TEST(ExportPixels, RoundsUpAndSaturates) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  constexpr double kInf = std::numeric_limits<double>::infinity();
  // Each side is multiplied by the scale and rounded up: 100.2 × 2 = 200.4 gives 201. Negative
  // products and NaN give 0, and 3,000,000,000 × 2 stops at the largest 32-bit value instead of
  // wrapping.
  const std::vector<std::tuple<double, double, double, PixelSize>> cases = {
      {100.2, 50, 2, {201, 100}}, {-5, 10, 1, {0, 10}},
      {-0.2, 0.2, 1, {0, 1}},     {3'000'000'000.0, 1, 2, {4'294'967'295u, 2}},
      {kNaN, 3, 1, {0, 3}},       {kInf, 3, 1, {4'294'967'295u, 3}},
      {-kInf, 3, 1, {0, 3}},      {0, 3, kInf, {0, 4'294'967'295u}},  // 0 × ∞ is not a number
      {10, 10, 1.5, {15, 15}},    {4'294'967'295.0, 1, 1, {4'294'967'295u, 1}},
  };
  for (const auto& [width, height, scale, expected] : cases) {
    EXPECT_EQ(export_pixels(width, height, scale), expected)
        << width << " " << height << " " << scale;
  }
}

TEST(ExportAdmission, ChecksSupportThenSizeThenLimits) {
  using vesk_process::Support;
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  constexpr double kInf = std::numeric_limits<double>::infinity();
  // The zero sizes would also fail as Empty, so this result shows that support is checked first.
  EXPECT_EQ(admit_bitmap_export(Support::Unsupported, 0, 0, 0),
            std::unexpected(ExportError(ExportError::Unsupported{})));
  for (const auto& [w, h, s] : std::vector<std::tuple<double, double, double>>{
           {0, 10, 1}, {10, -1, 1}, {10, 10, 0}, {kNaN, 10, 1}, {10, kInf, 1}, {10, 10, kNaN}}) {
    EXPECT_EQ(admit_bitmap_export(Support::Native, w, h, s),
              std::unexpected(ExportError(ExportError::Empty{})));
  }
  EXPECT_EQ(admit_bitmap_export(Support::Emulated, 100.2, 50, 2), (PixelSize{201, 100}));
  // Exactly at both limits: a side of 16384, and 16384 × 4096 = 67,108,864 pixels in all.
  EXPECT_EQ(admit_bitmap_export(Support::Native, 8192, 2048, 2), (PixelSize{16384, 4096}));
  // One pixel over the side limit, although the area is tiny.
  EXPECT_EQ(admit_bitmap_export(Support::Native, 16385, 1, 1),
            std::unexpected(ExportError(ExportError::TooLarge{16385, 1})));
  // Both sides are within the side limit here; one more row takes the area over its own limit.
  EXPECT_EQ(admit_bitmap_export(Support::Native, 16384, 4097, 1),
            std::unexpected(ExportError(ExportError::TooLarge{16384, 4097})));
  // Sides that would overflow 32 bits when multiplied are counted in 64.
  EXPECT_EQ(admit_bitmap_export(Support::Native, 3e9, 3e9, 2),
            std::unexpected(ExportError(ExportError::TooLarge{4'294'967'295u, 4'294'967'295u})));
  const auto large = admit_bitmap_export(Support::Native, 20000, 100, 1);
  ASSERT_FALSE(large);
  EXPECT_EQ(to_string(large.error()), "a 20000 \u00d7 100 pixel bitmap is too large to render");
}

TEST(FillMeasure, AnswersTheProposalWithZeroForOpenDirections) {
  // A local type is enough: fill_measure takes an object with optional width and height members as
  // well as a pair of optionals.
  struct Proposal {
    std::optional<double> width;
    std::optional<double> height;
  };
  struct Backend {};
  Backend backend;
  const int view = 0;
  EXPECT_EQ(render::fill_measure(backend, view, Proposal{std::nullopt, 120}),
            (vesk_geometry::Size{0, 120}));
  EXPECT_EQ(render::fill_measure(backend, view, Proposal{80, std::nullopt}),
            (vesk_geometry::Size{80, 0}));
  const std::pair<std::optional<double>, std::optional<double>> pair{30, 40};
  EXPECT_EQ(render::fill_measure(backend, view, pair), (vesk_geometry::Size{30, 40}));
}

TEST(FrameTimestamp, CountsSecondsFromTheFirstCall) {
  const double first = frame_timestamp();
  EXPECT_GE(first, 0.0);
  EXPECT_LT(first, 0.5);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const double later = frame_timestamp();
  EXPECT_GE(later - first, 0.02);
  double elsewhere = 0;
  // Another thread must see the same origin; an origin kept per thread would restart near zero and
  // fall below later. The join comes before elsewhere is read.
  std::thread([&elsewhere] { elsewhere = frame_timestamp(); }).join();
  EXPECT_GE(elsewhere, later);
  EXPECT_LT(elsewhere, later + 5);
}

}  // namespace
}  // namespace vesk_spec
