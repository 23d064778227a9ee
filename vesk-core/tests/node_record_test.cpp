// The compact parts of a node record: a frame that may be unset, and the layout caches that share
// one heap block.
#include <vesk_core/tree/tree.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

namespace vesk_core::tree {
namespace {

using vesk_geometry::Rect;

// Every frame a layout can place is kept and read back as set, NaN and infinite coordinates
// included; only a reset or a null assignment unsets it.
TEST(OptionalFrame, KeepsEveryPlacedFrameAndComparesLikeAnOptional) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<Rect> frames{
      Rect{{0, 0}, {0, 0}},     Rect{{-3.5, 2}, {10, 20}}, Rect{{nan, 1}, {2, 3}},
      Rect{{0.0 * inf, 0}, {1, 1}}, Rect{{inf, -inf}, {nan, 4}}, Rect{{-0.0, 0}, {1e300, 1}}};
  for (const Rect& rect : frames) {
    OptionalFrame frame;
    EXPECT_FALSE(frame.has_value());
    EXPECT_EQ(frame, std::nullopt);
    frame = rect;
    ASSERT_TRUE(frame.has_value());
    EXPECT_EQ(std::memcmp(&*frame, &rect, sizeof(Rect)), 0);
    const std::optional<Rect> copy = frame;
    ASSERT_TRUE(copy.has_value());
    if (!std::isnan(rect.origin.x) && !std::isnan(rect.size.width)) {
      EXPECT_EQ(frame, rect);
      EXPECT_EQ(frame, copy);
      EXPECT_NE(frame, OptionalFrame());
    }
    frame.reset();
    EXPECT_FALSE(frame.has_value());
    EXPECT_FALSE(static_cast<std::optional<Rect>>(frame).has_value());
    EXPECT_EQ(frame.value_or(Rect{{1, 2}, {3, 4}}), (Rect{{1, 2}, {3, 4}}));
    EXPECT_THROW((void)frame.value(), std::bad_optional_access);
  }
  // Set and unset frames compare as optionals do.
  EXPECT_EQ(OptionalFrame(), OptionalFrame(std::nullopt));
  EXPECT_EQ(OptionalFrame(std::optional<Rect>()), std::nullopt);
  EXPECT_NE(OptionalFrame(Rect{}), OptionalFrame());
  EXPECT_NE(OptionalFrame(Rect{{1, 0}, {0, 0}}), Rect{});
}

// Measurements grow past their room in order and keep the baseline; clearing drops the
// measurements only; copies are deep and a moved-from cache is empty.
TEST(MeasureCache, KeepsMeasurementsAndBaselineThroughGrowthClearsAndCopies) {
  MeasureCache cache;
  EXPECT_TRUE(cache.empty());
  EXPECT_EQ(cache.begin(), cache.end());
  EXPECT_EQ(cache.baseline(), nullptr);

  cache.set_baseline(BaselineEntry{7, 8, 12.5});
  for (std::uint64_t i = 0; i < 9; ++i) cache.push_back(MeasureEntry{i, i + 1, double(i), 2.0 * i});
  ASSERT_EQ(cache.size(), 9u);
  std::uint64_t expected = 0;
  for (const MeasureEntry& entry : cache) {
    EXPECT_EQ(entry.width_key, expected);
    EXPECT_EQ(entry.height, 2.0 * expected);
    ++expected;
  }
  ASSERT_NE(cache.baseline(), nullptr);
  EXPECT_EQ(cache.baseline()->width_key, 7u);
  EXPECT_EQ(cache.baseline()->baseline, 12.5);

  MeasureCache copy = cache;
  cache.clear();
  EXPECT_TRUE(cache.empty());
  ASSERT_NE(cache.baseline(), nullptr);  // the baseline outlives the measurements
  EXPECT_EQ(copy.size(), 9u);
  EXPECT_EQ(copy.begin()[8].width_key, 8u);
  cache.push_back(MeasureEntry{42, 43, 1, 1});
  EXPECT_EQ(cache.size(), 1u);
  EXPECT_EQ(copy.begin()->width_key, 0u);  // the copy has its own entries

  cache.set_baseline(BaselineEntry{1, 2, std::nullopt});
  EXPECT_EQ(cache.baseline()->baseline, std::nullopt);
  EXPECT_EQ(copy.baseline()->baseline, 12.5);

  MeasureCache moved = std::move(copy);
  EXPECT_TRUE(copy.empty());  // NOLINT: a moved-from cache is empty
  EXPECT_EQ(copy.baseline(), nullptr);
  EXPECT_EQ(moved.size(), 9u);
  moved = cache;
  EXPECT_EQ(moved.size(), 1u);
  EXPECT_EQ(moved.begin()->width_key, 42u);

  // A baseline alone, then measurements after it.
  MeasureCache baseline_first;
  baseline_first.set_baseline(BaselineEntry{3, 4, 5.0});
  EXPECT_TRUE(baseline_first.empty());
  baseline_first.push_back(MeasureEntry{1, 1, 1, 1});
  EXPECT_EQ(baseline_first.size(), 1u);
  EXPECT_EQ(baseline_first.baseline()->height_key, 4u);
}

}  // namespace
}  // namespace vesk_core::tree
