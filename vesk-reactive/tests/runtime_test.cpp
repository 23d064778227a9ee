#include <vesk_reactive/reactive.hpp>

#include <gtest/gtest.h>

using namespace vesk_reactive;

TEST(Smoke, EffectRuns) {
  Signal<int> a{1};
  int seen = 0;
  Effect e([&] { seen = a.get(); });
  EXPECT_EQ(seen, 1);
  a.set(2);
  flush_sync();
  EXPECT_EQ(seen, 2);
}
