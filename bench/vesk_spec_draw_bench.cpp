// Costs of the per-frame and per-record work of the drawing vocabulary: sampling an animation
// (every animated property on every frame), parsing colours, and encoding a drawing list.
#include <benchmark/benchmark.h>

#include <vector>

#include "vesk_geometry/color.hpp"
#include "vesk_spec/anim.hpp"
#include "vesk_spec/draw_wire.hpp"

namespace {

using vesk_geometry::Color;
using namespace vesk_spec;

// Samples a default-constructed spec at times that advance by 1/120 and return to 0 once past 1,
// so the result is an average over the whole stretch and not the cost of one instant.
void BM_SampleSpring(benchmark::State& state) {
  const AnimSpec spec;
  double t = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(spec.sample(t));
    t += 1.0 / 120;
    if (t > 1) t = 0;
  }
}
BENCHMARK(BM_SampleSpring);

void BM_ParseColour(benchmark::State& state) {
  // Long hex, four components, short hex with spaces around it, and three components take turns,
  // so the reported time is the mean over these four spellings.
  const char* texts[] = {"#0a66ff", "1 0.5 0 1", " #f008 ", "0.25 0.5 0.75"};
  std::size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(Color::parse(texts[i++ % 4]));
}
BENCHMARK(BM_ParseColour);

// Cycles through four kinds of operation, so a count of 1,000 gives 250 of each. Most coordinates
// follow the index, which keeps the encoded numbers from being all alike.
DrawOps sample_drawing(int count) {
  DrawOps ops;
  // One segment of each of four kinds, the same path for every stroke.
  const Path path{{PathSeg::MoveTo{{0, 0}}, PathSeg::CubicTo{{1, 2}, {3, 4}, {5, 6}},
                   PathSeg::LineTo{{10, 0.5}}, PathSeg::Close{}},
                  false};
  for (int i = 0; i < count; ++i) {
    const double x = i;
    switch (i % 4) {
      case 0:
        ops.push_back(DrawOp::Fill{shape::Rect{{{x, x}, {10, 10}}}, Color{1, 0, 0, 1}});
        break;
      case 1:
        ops.push_back(DrawOp::Stroke{path, StrokeStyle::dashed({4, 2}, 1.5),
                                     ink::Ink(ink::System{ink::SystemColor::Label, {}})});
        break;
      case 2:
        ops.push_back(DrawOp::Text{"Label", {}, {x, 4}, 13, Color{0, 0, 0, 1}, {}});
        break;
      default:
        ops.push_back(
            DrawOp::Fill{shape::Polygon{{{0, 0}, {x, 1}, {2, x}}},
                         LinearGradient::horizontal(Color{1, 1, 1, 1}, Color{0, 0, 0, 1})});
        break;
    }
  }
  return ops;
}

// The drawing is built before the loop, so only the encoding is timed; the item rate is operations
// per second.
void BM_EncodeOps(benchmark::State& state) {
  const DrawOps ops = sample_drawing(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(encode_ops(ops));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_EncodeOps)->Arg(1000);

// Encodes the same list as BM_EncodeOps, so the difference between the two results comes from the
// encoder called.
void BM_EncodeOpsWithGeometry(benchmark::State& state) {
  const DrawOps ops = sample_drawing(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(encode_ops_with_geometry(ops));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_EncodeOpsWithGeometry)->Arg(1000);

}  // namespace
