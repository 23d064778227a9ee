// Layout direction of locale tags and of the thread.
#include <vesk_core/direction.hpp>

#include <gtest/gtest.h>

#include <thread>

namespace vesk_core {
namespace {

using vesk_geometry::LayoutDirection;

TEST(Direction, OfLocaleTags) {
  for (const char* tag : {"ar", "ar-EG", "AR_sa", "he", "iw", "fa-IR", "ur", "ps", "sd", "ug", "yi",
                          "dv", "ku", "Ku-Arab"}) {
    EXPECT_EQ(direction_of_locale(tag), LayoutDirection::RightToLeft) << tag;
  }
  for (const char* tag : {"", "en", "arn", "a", "de-AR", "fr_CA", "-ar", "zh-Hant"}) {
    EXPECT_EQ(direction_of_locale(tag), LayoutDirection::LeftToRight) << tag;
  }
}

TEST(Direction, IsKeptPerThread) {
  EXPECT_EQ(layout_direction(), LayoutDirection::LeftToRight);
  set_layout_direction(LayoutDirection::RightToLeft);
  EXPECT_EQ(layout_direction(), LayoutDirection::RightToLeft);
  std::thread([] { EXPECT_EQ(layout_direction(), LayoutDirection::LeftToRight); }).join();
  set_layout_direction(LayoutDirection::LeftToRight);
  EXPECT_EQ(layout_direction(), LayoutDirection::LeftToRight);
}

}  // namespace
}  // namespace vesk_core
