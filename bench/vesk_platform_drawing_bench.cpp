// Costs of drawing lists: replaying a recorded 10,000-operation drawing onto Cairo against the
// same drawing made with direct Cairo calls (the replay should stay within 1.2 times), and
// recording that drawing again and comparing it with the last list, as a canvas does when
// nothing changed (within 0.1 times the replay). Each benchmark reports its ratio.
#include <vesk_pieces/canvas/draw.hpp>
#include <vesk_platform_drawing/engine.hpp>

#include <benchmark/benchmark.h>
#include <cairo.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

namespace {

using vesk_geometry::Color;
using vesk_geometry::Rect;
using vesk_geometry::Size;
using vesk_spec::Shape;

constexpr int kOps = 10000;
constexpr int kSide = 512;

// Each channel stays below 1 and alpha is opaque. The periods 7, 11 and 13 give a color that
// repeats only after 1,001 operations; i = 8 gives 1/7, 8/11, 8/13.
Color color_of(int i) {
  return Color{(i % 7) / 7.0, (i % 11) / 11.0, (i % 13) / 13.0, 1};
}
// Origins lie in 0 to 511, widths in 8 to 24 and heights in 6 to 18, so shapes near the right or
// bottom edge are clipped. For i = 20 the origin is (228, 284) and the size 11 by 13.
Rect rect_of(int i) {
  return Rect{{static_cast<double>((i * 37) % kSide), static_cast<double>((i * 91) % kSide)},
              {8 + i % 17, 6 + i % 13}};
}

// Rectangles, ellipses and lines in turn.
void draw_scene(vesk_pieces::canvas::Draw& draw, Size) {
  for (int i = 0; i < kOps; ++i) {
    const Rect rect = rect_of(i);
    // Of the 10,000 operations 3,334 are rectangles, 3,333 ellipses and 3,333 lines. direct_scene
    // uses the same split.
    switch (i % 3) {
      case 0:
        draw.fill(Shape::Rect{rect}, color_of(i));
        break;
      case 1:
        draw.fill(Shape::Ellipse{rect}, color_of(i));
        break;
      default:
        draw.stroke(
            Shape::Line{rect.origin,
                        {rect.origin.x + rect.size.width, rect.origin.y + rect.size.height}},
            color_of(i), 1.5);
        break;
    }
  }
}

// Must stay in step with draw_scene in order, geometry, colors and line width, or the ratio would
// compare two different drawings.
void direct_scene(cairo_t* cr) {
  for (int i = 0; i < kOps; ++i) {
    const Rect r = rect_of(i);
    const Color c = color_of(i);
    cairo_new_path(cr);
    switch (i % 3) {
      case 0:
        cairo_rectangle(cr, r.origin.x, r.origin.y, r.size.width, r.size.height);
        cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a);
        cairo_fill(cr);
        break;
      case 1:
        // Draws a unit circle under a translation to the center and a scale by the half sizes,
        // which makes it the ellipse inside the rectangle. Sizes are at least 6, so the scale is
        // never zero.
        cairo_save(cr);
        cairo_translate(cr, r.origin.x + r.size.width / 2, r.origin.y + r.size.height / 2);
        cairo_scale(cr, r.size.width / 2, r.size.height / 2);
        cairo_new_sub_path(cr);
        cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
        cairo_close_path(cr);
        // Cairo transforms path points as they are added, so restoring the matrix before the fill
        // leaves the ellipse as it is.
        cairo_restore(cr);
        cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a);
        cairo_fill(cr);
        break;
      default:
        cairo_move_to(cr, r.origin.x, r.origin.y);
        cairo_line_to(cr, r.origin.x + r.size.width, r.origin.y + r.size.height);
        cairo_set_line_width(cr, 1.5);
        cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a);
        cairo_stroke(cr);
        break;
    }
  }
}

template <typename F>
double seconds(F&& f) {
  const auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Owns the image and its context. `cr` is initialized from `surface`, so the declaration order
// matters, and the destructor releases them in reverse.
struct Surface {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kSide, kSide);
  cairo_t* cr = cairo_create(surface);
  ~Surface() {
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
  }
};

void BM_ReplayOverDirect(benchmark::State& state) {
  // Recorded once, outside the timing, so only the replay of the finished list is measured.
  const std::vector<vesk_spec::DrawOp> ops =
      vesk_pieces::canvas::record(draw_scene, {kSide, kSide});
  const vesk_platform_drawing::BitmapStore store;
  const vesk_spec::ink::Palette palette{};
  Surface target;
  // A huge start value lets the first run replace it. The two minima may come from different
  // iterations.
  double replay = 1e300;
  double direct = 1e300;
  for (auto _ : state) {
    // Both scenes go to the same surface in turn, so they meet the same target and similar machine
    // load.
    direct = std::min(direct, seconds([&] { direct_scene(target.cr); }));
    replay = std::min(
        replay, seconds([&] { vesk_platform_drawing::replay(target.cr, ops, store, palette); }));
  }
  state.counters["ratio"] = replay / direct;
}
BENCHMARK(BM_ReplayOverDirect)->Iterations(10)->Unit(benchmark::kMillisecond);

void BM_UnchangedRecordingOverReplay(benchmark::State& state) {
  const std::vector<vesk_spec::DrawOp> last =
      vesk_pieces::canvas::record(draw_scene, {kSide, kSide});
  const vesk_platform_drawing::BitmapStore store;
  const vesk_spec::ink::Palette palette{};
  Surface target;
  double replay = 1e300;
  double unchanged = 1e300;
  for (auto _ : state) {
    replay = std::min(
        replay, seconds([&] { vesk_platform_drawing::replay(target.cr, last, store, palette); }));
    // The timed part covers recording, comparing and freeing the new list. draw_scene depends only
    // on the operation index, so the lists match and the comparison has to go through all of it.
    unchanged =
        std::min(unchanged, seconds([&] {
                   const auto again = vesk_pieces::canvas::record(draw_scene, {kSide, kSide});
                   benchmark::DoNotOptimize(again == last);
                 }));
  }
  // Here the replay is the divisor, whereas in the benchmark above it is the dividend.
  state.counters["ratio"] = unchanged / replay;
}
BENCHMARK(BM_UnchangedRecordingOverReplay)->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace
