// Replaying drawing lists onto Cairo: shapes become paths, paints become sources (gradients as
// Cairo patterns, conic ones as mesh patterns), texts are laid out with Pango, images come from
// the store, and Save/Restore bracket the drawing state.
#include <vesk_platform_drawing/engine.hpp>

#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <numbers>
#include <optional>
#include <string>
#include <variant>

namespace vesk_platform_drawing {

namespace {

using vesk_geometry::Color;
using vesk_geometry::Point;
using vesk_geometry::Rect;
using vesk_spec::DrawOp;
using vesk_spec::Paint;
using vesk_spec::PathSeg;
using vesk_spec::Shape;

constexpr double kDegrees = std::numbers::pi / 180;

// The radius is limited to half the shorter side, so opposite corners never overlap: 100 x 40 with
// radius 30 gets 20. A zero, negative or NaN radius fails the `r > 0` test and gives a plain
// rectangle, as does a rectangle with no positive width and height.
void rounded_rect_path(cairo_t* cr, const Rect& rect, double radius) {
  const double x = rect.origin.x;
  const double y = rect.origin.y;
  const double w = rect.size.width;
  const double h = rect.size.height;
  const double r = std::clamp(radius, 0.0, std::max(std::min(w, h) / 2, 0.0));
  if (!(r > 0)) {
    cairo_rectangle(cr, x, y, w, h);
    return;
  }
  // Starts a fresh subpath, since cairo_arc would otherwise draw a line from the current point to
  // the arc's start. Between the four corners that same joining line is wanted: it makes the
  // straight sides.
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - r, y + r, r, -90 * kDegrees, 0);
  cairo_arc(cr, x + w - r, y + h - r, r, 0, 90 * kDegrees);
  cairo_arc(cr, x + r, y + h - r, r, 90 * kDegrees, 180 * kDegrees);
  cairo_arc(cr, x + r, y + r, r, 180 * kDegrees, 270 * kDegrees);
  cairo_close_path(cr);
}

// Draws a unit circle under a matrix stretched to the rectangle. The path survives cairo_restore,
// as Cairo does not save it with the state, while the stretch is gone by the time the outline is
// stroked, so the pen keeps an even width. An empty rectangle adds nothing.
void ellipse_path(cairo_t* cr, const Rect& rect) {
  if (!(rect.size.width > 0) || !(rect.size.height > 0)) return;
  cairo_save(cr);
  cairo_translate(cr, rect.origin.x + rect.size.width / 2, rect.origin.y + rect.size.height / 2);
  cairo_scale(cr, rect.size.width / 2, rect.size.height / 2);
  cairo_new_sub_path(cr);
  cairo_arc(cr, 0, 0, 1, 0, 2 * std::numbers::pi);
  cairo_close_path(cr);
  cairo_restore(cr);
}

// Appends the shape's outline to the current path; `closed_arc` closes an arc along its chord
// (for filling). False for a shape without an outline.
bool shape_path(cairo_t* cr, const Shape& shape, bool closed_arc) {
  // These two checks come before the visit because the lambda returns nothing and could not report
  // a missing outline to the caller.
  if (const auto* polygon = std::get_if<Shape::Polygon>(&shape); polygon != nullptr) {
    if (polygon->points.size() < 2) return false;
  }
  if (const auto* path = std::get_if<Shape::Path>(&shape); path != nullptr) {
    if (path->segments.empty()) return false;
  }
  std::visit(
      [&](const auto& figure) {
        using F = std::decay_t<decltype(figure)>;
        if constexpr (std::same_as<F, Shape::Rect>) {
          cairo_rectangle(cr, figure.rect.origin.x, figure.rect.origin.y, figure.rect.size.width,
                          figure.rect.size.height);
        } else if constexpr (std::same_as<F, Shape::RoundedRect>) {
          rounded_rect_path(cr, figure.rect, figure.radius);
        } else if constexpr (std::same_as<F, Shape::Ellipse>) {
          ellipse_path(cr, figure.rect);
        } else if constexpr (std::same_as<F, Shape::Arc>) {
          const Rect& r = figure.rect;
          const double radius = std::min(r.size.width, r.size.height) / 2;
          // Returning here leaves only the lambda: shape_path still reports true, and the caller
          // goes on with a path to which nothing was added.
          if (!(radius > 0) || !std::isfinite(figure.sweep)) return;
          const double cx = r.origin.x + r.size.width / 2;
          const double cy = r.origin.y + r.size.height / 2;
          const double from = figure.start * kDegrees;
          const double to = (figure.start + figure.sweep) * kDegrees;
          cairo_new_sub_path(cr);
          // The direction needs its own call, because cairo_arc always runs towards growing angles
          // and adds full turns to an end below the start. From 0 to -90 degrees it would draw 270
          // degrees the other way round.
          if (figure.sweep >= 0) {
            cairo_arc(cr, cx, cy, radius, from, to);
          } else {
            cairo_arc_negative(cr, cx, cy, radius, from, to);
          }
          if (closed_arc) cairo_close_path(cr);
        } else if constexpr (std::same_as<F, Shape::Line>) {
          cairo_move_to(cr, figure.from.x, figure.from.y);
          cairo_line_to(cr, figure.to.x, figure.to.y);
        } else if constexpr (std::same_as<F, Shape::Polygon>) {
          if (figure.points.size() < 2) return;
          cairo_move_to(cr, figure.points[0].x, figure.points[0].y);
          for (std::size_t i = 1; i < figure.points.size(); ++i) {
            cairo_line_to(cr, figure.points[i].x, figure.points[i].y);
          }
          // A polygon is closed for strokes too, whatever `closed_arc` says; a Path closes only
          // where its segments do.
          cairo_close_path(cr);
        } else {
          for (const PathSeg& segment : figure.segments) {
            std::visit(
                [&](const auto& seg) {
                  using S = std::decay_t<decltype(seg)>;
                  if constexpr (std::same_as<S, PathSeg::MoveTo>) {
                    cairo_move_to(cr, seg.to.x, seg.to.y);
                  } else if constexpr (std::same_as<S, PathSeg::LineTo>) {
                    cairo_line_to(cr, seg.to.x, seg.to.y);
                  } else if constexpr (std::same_as<S, PathSeg::QuadTo>) {
                    // Cairo has only cubic curves, so the quadratic is raised in degree: each
                    // cubic control lies two thirds of the way from an end point to the quadratic
                    // control. From (0,0) over (3,3) to (6,0) the controls become (2,2) and (4,2).
                    // Without a current point the curve starts at its own control point.
                    double x0 = seg.control.x;
                    double y0 = seg.control.y;
                    if (cairo_has_current_point(cr)) cairo_get_current_point(cr, &x0, &y0);
                    cairo_curve_to(cr, x0 + 2.0 / 3 * (seg.control.x - x0),
                                   y0 + 2.0 / 3 * (seg.control.y - y0),
                                   seg.to.x + 2.0 / 3 * (seg.control.x - seg.to.x),
                                   seg.to.y + 2.0 / 3 * (seg.control.y - seg.to.y), seg.to.x,
                                   seg.to.y);
                  } else if constexpr (std::same_as<S, PathSeg::CubicTo>) {
                    cairo_curve_to(cr, seg.control1.x, seg.control1.y, seg.control2.x,
                                   seg.control2.y, seg.to.x, seg.to.y);
                  } else {
                    cairo_close_path(cr);
                  }
                },
                static_cast<const PathSeg::variant&>(segment));
          }
        }
      },
      static_cast<const Shape::variant&>(shape));
  return true;
}

// Only a Path can ask for the even-odd rule; every other shape fills by winding.
cairo_fill_rule_t fill_rule(const Shape& shape) {
  const auto* path = std::get_if<Shape::Path>(&shape);
  return path != nullptr && path->even_odd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING;
}

void add_stops(cairo_pattern_t* pattern, const vesk_spec::GradientStops& stops,
               const vesk_spec::ink::Palette& palette) {
  for (const vesk_spec::GradientStop& stop : stops) {
    const Color c = stop.ink.resolve(palette);
    cairo_pattern_add_color_stop_rgba(pattern, stop.offset, c.r, c.g, c.b, c.a);
  }
}

// Packs a colour as one ARGB32 pixel: alpha in the top byte, then red, green and blue, each
// already multiplied by alpha as Cairo requires. Opaque red at alpha 0.5 becomes 0x80800000, since
// 127.5 rounds to 128. Components are limited to 0 to 1 first and non-finite ones count as 0, so
// no colour byte can exceed the alpha byte.
std::uint32_t premultiplied_word(const Color& c) {
  auto unit = [](double v) { return std::clamp(std::isfinite(v) ? v : 0.0, 0.0, 1.0); };
  const double a = unit(c.a);
  auto byte = [](double v) {
    return static_cast<std::uint32_t>(std::min(std::round(v * 255), 255.0));
  };
  return (byte(a) << 24) | (byte(unit(c.r) * a) << 16) | (byte(unit(c.g) * a) << 8) |
         byte(unit(c.b) * a);
}

// A conic gradient as a raster over the part of the current path that the clip leaves, each
// pixel coloured by its angle around the centre.
cairo_pattern_t* conic_pattern(cairo_t* cr, const vesk_spec::ConicGradient& gradient,
                               const Rect& bounds, bool stroking,
                               const vesk_spec::ink::Palette& palette) {
  if (gradient.stops.empty()) return nullptr;
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  // The extents come from the current path, and for a stroke also from the line width, joins and
  // caps. Callers must therefore have built the path and applied the style before they ask for the
  // paint.
  if (stroking) {
    cairo_stroke_extents(cr, &x0, &y0, &x1, &y1);
  } else {
    cairo_fill_extents(cr, &x0, &y0, &x1, &y1);
  }
  double cx0 = 0, cy0 = 0, cx1 = 0, cy1 = 0;
  cairo_clip_extents(cr, &cx0, &cy0, &cx1, &cy1);
  // Path and clip extents are both in user space, so they can be intersected directly. Pixels that
  // the clip would hide are never computed.
  x0 = std::max(x0, cx0);
  y0 = std::max(y0, cy0);
  x1 = std::min(x1, cx1);
  y1 = std::min(y1, cy1);
  const double bw = x1 - x0;
  const double bh = y1 - y0;
  // Written as `!(bw > 0)` so that NaN is refused along with empty and inverted boxes.
  if (!(bw > 0) || !(bh > 0) || !std::isfinite(bw) || !std::isfinite(bh)) return nullptr;
  cairo_matrix_t m;
  cairo_get_matrix(cr, &m);
  // The lengths of the transformed unit vectors tell how many device units one user unit covers
  // along each axis. The larger one is used, so an uneven scale stays sharp in its finer
  // direction.
  const ConicRaster raster =
      conic_raster(bw, bh, std::max(std::hypot(m.xx, m.yx), std::hypot(m.xy, m.yy)));
  if (raster.width == 0 || raster.height == 0) return nullptr;
  cairo_surface_t* surface = cairo_image_surface_create(
      CAIRO_FORMAT_ARGB32, static_cast<int>(raster.width), static_cast<int>(raster.height));
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return nullptr;
  }
  // The stops are resolved against the palette once, ahead of the pixel loops, and the copy is
  // what gets sampled.
  const vesk_spec::ConicGradient resolved{vesk_spec::resolve_stops(gradient.stops, palette),
                                          gradient.center, gradient.angle};
  // The centre is placed in the shape's full bounds and not in the clipped box, so clipping cuts
  // the gradient without moving it.
  const double cx = bounds.origin.x + gradient.center.x * bounds.size.width;
  const double cy = bounds.origin.y + gradient.center.y * bounds.size.height;
  const double q = raster.per_unit;
  // Direct pixel access needs this flush before the first write and cairo_surface_mark_dirty after
  // the last, or Cairo may work from what it had cached.
  cairo_surface_flush(surface);
  unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  for (std::uint32_t row = 0; row < raster.height; ++row) {
    auto* line = reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(row) * stride);
    // Samples at pixel centres, hence the half. With q = 2 and x0 = 10, column 0 is sampled at x =
    // 10.25.
    const double py = y0 + (row + 0.5) / q;
    for (std::uint32_t column = 0; column < raster.width; ++column) {
      const double px = x0 + (column + 0.5) / q;
      // Converts radians to degrees, from -180 to 180. With y pointing down, growing angles turn
      // clockwise.
      const double angle = std::atan2(py - cy, px - cx) * 57.29577951308232;
      line[column] = premultiplied_word(resolved.color_at(angle));
    }
  }
  cairo_surface_mark_dirty(surface);
  cairo_pattern_t* pattern = cairo_pattern_create_for_surface(surface);
  // The pattern holds its own reference to the surface, so this gives up only the local one.
  cairo_surface_destroy(surface);
  cairo_matrix_t to_raster;
  // A pattern matrix maps user space to pattern space, so it is the inverse of the sampling above:
  // with q = 2 and x0 = 10, x = 10.25 goes to 0.5, the centre of column 0.
  cairo_matrix_init(&to_raster, q, 0, 0, q, -x0 * q, -y0 * q);
  cairo_pattern_set_matrix(pattern, &to_raster);
  // Repeats the border pixels outwards, so that filtering at the raster's edge does not blend in
  // transparency.
  cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
  return pattern;
}

// Makes the paint the source; gradients spread over the bounds. A conic gradient is rastered over
// the current path (its stroke when `stroking`); false when there is nothing to draw.
bool set_paint(cairo_t* cr, const Paint& paint, const Rect& bounds,
               const vesk_spec::ink::Palette& palette, bool stroking = false) {
  const double x = bounds.origin.x;
  const double y = bounds.origin.y;
  const double w = bounds.size.width;
  const double h = bounds.size.height;
  cairo_pattern_t* pattern = nullptr;
  // A plain ink sets the source directly and returns, so the shared ending below handles only
  // gradient patterns.
  if (const auto* ink = std::get_if<vesk_spec::ink::Ink>(&paint)) {
    const Color c = ink->resolve(palette);
    cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a);
    return true;
  }
  if (const auto* linear = std::get_if<vesk_spec::LinearGradient>(&paint)) {
    // Gradient points are fractions of the bounds: a start of 0.5 over bounds at x = 10 with width
    // 200 lies at x = 110.
    pattern = cairo_pattern_create_linear(x + linear->start.x * w, y + linear->start.y * h,
                                          x + linear->end.x * w, y + linear->end.y * h);
    add_stops(pattern, linear->stops, palette);
  } else if (const auto* radial = std::get_if<vesk_spec::RadialGradient>(&paint)) {
    // The radius is in points.
    const double cx = x + radial->center.x * w;
    const double cy = y + radial->center.y * h;
    pattern = cairo_pattern_create_radial(cx, cy, 0, cx, cy, std::max(radial->radius, 0.0));
    add_stops(pattern, radial->stops, palette);
  } else {
    pattern =
        conic_pattern(cr, std::get<vesk_spec::ConicGradient>(paint), bounds, stroking, palette);
    if (pattern == nullptr) return false;
  }
  cairo_set_source(cr, pattern);
  // The context took its own reference in cairo_set_source; this drops the one from creating the
  // pattern.
  cairo_pattern_destroy(pattern);
  return true;
}

// Sets every stroke parameter, the dash included, because these stay in the Cairo state and would
// otherwise carry over from an earlier stroke.
void apply_style(cairo_t* cr, const vesk_spec::StrokeStyle& style) {
  cairo_set_line_width(cr, std::max(style.width, 0.0));
  cairo_set_miter_limit(cr, style.miter_limit);
  cairo_set_line_cap(cr, style.cap == vesk_spec::LineCap::Round    ? CAIRO_LINE_CAP_ROUND
                         : style.cap == vesk_spec::LineCap::Square ? CAIRO_LINE_CAP_SQUARE
                                                                   : CAIRO_LINE_CAP_BUTT);
  cairo_set_line_join(cr, style.join == vesk_spec::LineJoin::Round   ? CAIRO_LINE_JOIN_ROUND
                          : style.join == vesk_spec::LineJoin::Bevel ? CAIRO_LINE_JOIN_BEVEL
                                                                     : CAIRO_LINE_JOIN_MITER);
  // Cairo refuses negative lengths and all-zero patterns (and would stop drawing): such a
  // pattern draws a solid line.
  double total = 0;
  bool valid = std::isfinite(style.dash_phase);
  for (const double length : style.dash) {
    // NaN fails `length >= 0` and infinity fails the finite test, so one bad length discards the
    // whole pattern. A single zero is allowed: {0, 4} has a total of 4 and stays dashed, while {0,
    // 0} is drawn solid.
    valid = valid && length >= 0 && std::isfinite(length);
    total += length;
  }
  if (style.dash.empty() || !valid || !(total > 0)) {
    cairo_set_dash(cr, nullptr, 0, 0);
  } else {
    cairo_set_dash(cr, style.dash.data(), static_cast<int>(style.dash.size()), style.dash_phase);
  }
}

cairo_operator_t operator_of(vesk_spec::BlendMode mode) {
  switch (mode) {
    case vesk_spec::BlendMode::Normal:
      return CAIRO_OPERATOR_OVER;
    case vesk_spec::BlendMode::Multiply:
      return CAIRO_OPERATOR_MULTIPLY;
    case vesk_spec::BlendMode::Screen:
      return CAIRO_OPERATOR_SCREEN;
    case vesk_spec::BlendMode::Overlay:
      return CAIRO_OPERATOR_OVERLAY;
    case vesk_spec::BlendMode::Darken:
      return CAIRO_OPERATOR_DARKEN;
    case vesk_spec::BlendMode::Lighten:
      return CAIRO_OPERATOR_LIGHTEN;
    case vesk_spec::BlendMode::PlusLighter:
      return CAIRO_OPERATOR_ADD;
    case vesk_spec::BlendMode::DestinationOut:
      return CAIRO_OPERATOR_DEST_OUT;
  }
  // Reached only by a value that matches no enumerator, which then draws as Normal.
  return CAIRO_OPERATOR_OVER;
}

// Three box blurs of the alpha plane approximate a Gaussian of deviation `sigma` pixels.
void blur_alpha(unsigned char* data, int width, int height, int stride, double sigma) {
  // Three boxes of width w have a combined variance of (w * w - 1) / 4; solving for sigma gives w
  // = sqrt(4 * sigma * sigma + 1). The window must be odd to have a centre, so an even width drops
  // to the odd one below: sigma 4 gives 8, then radius 3 and span 7. The radius is at least 1, so
  // even a tiny sigma blurs a little.
  const int box = std::max(1, static_cast<int>(std::lround(std::sqrt(4 * sigma * sigma + 1))));
  const int radius = std::max(1, (box - 1) / 2);
  const int span = 2 * radius + 1;
  std::vector<int> line(static_cast<std::size_t>(std::max(width, height)));
  // Blurs `count` lines of `length` pixels with a running sum, so the cost per pixel does not grow
  // with the radius. `at` hides whether a line is a row or a column.
  auto pass = [&](int count, int length, auto&& at) {
    for (int i = 0; i < count; ++i) {
      // Works from a copy of the line, because the results overwrite pixels that the window still
      // has to subtract later.
      for (int j = 0; j < length; ++j) line[j] = at(i, j);
      int sum = 0;
      // Fills the window around pixel 0. Positions outside the line add nothing, so they count as
      // transparent and coverage fades towards the borders.
      for (int k = -radius; k <= radius; ++k) {
        if (k >= 0 && k < length) sum += line[k];
      }
      for (int j = 0; j < length; ++j) {
        // Adding half the span rounds to nearest. The sum is at most 255 times the span, so the
        // result fits in a byte.
        at(i, j) = static_cast<unsigned char>((sum + span / 2) / span);
        // Moves the window one step for the next pixel: the leftmost value leaves, the one past
        // the right end enters.
        const int out = j - radius;
        const int in = j + radius + 1;
        if (out >= 0) sum -= line[out];
        if (in < length) sum += line[in];
      }
    }
  };
  for (int round = 0; round < 3; ++round) {
    pass(height, width, [&](int y, int x) -> unsigned char& {
      return data[static_cast<std::ptrdiff_t>(y) * stride + x];
    });
    pass(width, height, [&](int x, int y) -> unsigned char& {
      return data[static_cast<std::ptrdiff_t>(y) * stride + x];
    });
  }
}

// A Blend that sets Normal does not count, so a list that only resets the mode is still drawn
// without a group.
bool normal_only(std::span<const DrawOp> ops) {
  return std::none_of(ops.begin(), ops.end(), [](const DrawOp& op) {
    const auto* blend = std::get_if<DrawOp::Blend>(&op);
    return blend != nullptr && blend->mode != vesk_spec::BlendMode::Normal;
  });
}

// Walks one list over a context it does not own, with the store and palette held by reference, so
// all three must outlive it. Shadow and saved shadows are not cleared after a run, which is why
// replay builds a new object for each list.
class Replayer {
 public:
  Replayer(cairo_t* cr, const BitmapStore& store, const vesk_spec::ink::Palette& palette)
      : cr_(cr), store_(store), palette_(palette) {}

  ReplayReport run(std::span<const DrawOp> ops) {
    ReplayReport report;
    // This outer pair of save and restore returns the caller's matrix, clip and source untouched,
    // whatever the list does. It is not counted in `depth_`, so the list's own Restore operations
    // cannot undo it.
    cairo_save(cr_);
    cairo_new_path(cr_);
    // Taken before any operation runs: shadows are offset and scaled in this starting space,
    // whatever Concat does later.
    cairo_get_matrix(cr_, &base_);
    report.group = !normal_only(ops);
    // Blend modes then act only on what this list has drawn, not on what the context held before.
    // DestinationOut, for instance, erases the list's own drawing and leaves the page beneath
    // alone.
    if (report.group) cairo_push_group(cr_);
    for (const DrawOp& op : ops) std::visit([&](const auto& step) { apply(step); }, op);
    report.closed_saves = depth_;
    // Saves that the list left open are closed before the group is popped, since Cairo reports an
    // error when a group and the saves inside it are not nested properly.
    for (; depth_ > 0; --depth_) cairo_restore(cr_);
    if (report.group) {
      cairo_pop_group_to_source(cr_);
      cairo_paint(cr_);
    }
    cairo_restore(cr_);
    return report;
  }

 private:
  struct ShadowState {
    Color color;
    double dx = 0;
    double dy = 0;
    double blur = 0;
  };

  // Draws the shadow of what `figure` draws (only its coverage counts), offset and blurred in
  // the starting user space, then the figure itself.
  template <typename Figure>
  void with_shadow(const Figure& figure) {
    // `figure` may run twice, so it has to build its own path each time. On the shadow pass it
    // must leave the source alone, as the opaque black set here is what records coverage.
    if (shadow_) {
      cairo_save(cr_);
      cairo_matrix_t current;
      cairo_get_matrix(cr_, &current);
      cairo_matrix_t inverse = base_;
      cairo_matrix_t shifted = current;
      // The product reads left to right: current space to device, back to starting space, shift,
      // then to device again. With a starting scale of 2, a dx of 3 moves the shadow 6 device
      // units to the right even if the figure is rotated. If the starting matrix has no inverse,
      // the shadow stays unshifted.
      if (cairo_matrix_invert(&inverse) == CAIRO_STATUS_SUCCESS) {
        cairo_matrix_t offset;
        cairo_matrix_init_translate(&offset, shadow_->dx, shadow_->dy);
        cairo_matrix_multiply(&shifted, &current, &inverse);
        cairo_matrix_multiply(&shifted, &shifted, &offset);
        cairo_matrix_multiply(&shifted, &shifted, &base_);
      }
      cairo_set_matrix(cr_, &shifted);
      cairo_push_group_with_content(cr_, CAIRO_CONTENT_ALPHA);
      cairo_set_source_rgba(cr_, 0, 0, 0, 1);
      figure(true);
      cairo_pattern_t* mask = cairo_pop_group(cr_);
      const double scale = std::max(std::hypot(base_.xx, base_.yx), std::hypot(base_.xy, base_.yy));
      // The blur is given in starting units and used in pixels; its deviation is half of it. A
      // blur of 8 at scale 2 is 16 pixels, hence sigma 8.
      const double blur = std::max(shadow_->blur, 0.0) * scale;
      cairo_surface_t* surface = nullptr;
      // Only an 8-bit alpha image can be blurred in place. With any other kind of group surface
      // the mask is used as it is, with unblurred edges. The surface still belongs to the pattern
      // and is not destroyed here.
      if (blur > 0 && cairo_pattern_get_surface(mask, &surface) == CAIRO_STATUS_SUCCESS &&
          cairo_surface_get_type(surface) == CAIRO_SURFACE_TYPE_IMAGE &&
          cairo_image_surface_get_format(surface) == CAIRO_FORMAT_A8) {
        cairo_surface_flush(surface);
        blur_alpha(cairo_image_surface_get_data(surface), cairo_image_surface_get_width(surface),
                   cairo_image_surface_get_height(surface), cairo_image_surface_get_stride(surface),
                   blur / 2);
        cairo_surface_mark_dirty(surface);
      }
      cairo_set_source_rgba(cr_, shadow_->color.r, shadow_->color.g, shadow_->color.b,
                            shadow_->color.a);
      // Must come before the restore: the mask was popped under the shifted matrix and lines up
      // only while that matrix is set.
      cairo_mask(cr_, mask);
      cairo_pattern_destroy(mask);
      cairo_restore(cr_);
    }
    figure(false);
  }

  void apply(const DrawOp::Fill& fill) {
    const Rect bounds = fill.shape.bounds();
    with_shadow([&](bool shadow) {
      cairo_new_path(cr_);
      if (!shape_path(cr_, fill.shape, true)) return;
      cairo_set_fill_rule(cr_, fill_rule(fill.shape));
      // The shadow pass skips the paint, so a translucent or gradient fill casts the shadow of its
      // full outline. When there is nothing to paint, the path is dropped so that it does not leak
      // into later drawing.
      if (!shadow && !set_paint(cr_, fill.paint, bounds, palette_)) {
        cairo_new_path(cr_);
        return;
      }
      cairo_fill(cr_);
    });
  }

  void apply(const DrawOp::Stroke& stroke) {
    const Rect bounds = stroke.shape.bounds();
    with_shadow([&](bool shadow) {
      cairo_new_path(cr_);
      if (!shape_path(cr_, stroke.shape, false)) return;
      // Has to precede set_paint: a conic gradient measures the stroke's extents, which depend on
      // the width and joins set here.
      apply_style(cr_, stroke.style);
      if (!shadow && !set_paint(cr_, stroke.paint, bounds, palette_, true)) {
        cairo_new_path(cr_);
        return;
      }
      cairo_stroke(cr_);
    });
  }

  void apply(const DrawOp::Text& text) {
    PangoLayout* layout = pango_cairo_create_layout(cr_);
    PangoFontDescription* font = pango_font_description_new();
    const CanvasFace face = canvas_face(text.font);
    pango_font_description_set_family(font, face.family.c_str());
    pango_font_description_set_weight(font, static_cast<PangoWeight>(face.css_weight));
    if (face.italic) pango_font_description_set_style(font, PANGO_STYLE_ITALIC);
    // An absolute size is taken in device units, so Pango does not apply the font resolution to
    // it. NaN, infinite and negative sizes become 0 and large ones stop at 100000, which keeps the
    // value times PANGO_SCALE (1024) within an int.
    pango_font_description_set_absolute_size(
        font, std::min(std::isfinite(text.size) ? std::max(text.size, 0.0) : 0.0, 100000.0) *
                  PANGO_SCALE);
    pango_layout_set_font_description(layout, font);
    // The layout keeps its own copy of the description.
    pango_font_description_free(font);
    pango_layout_set_text(layout, text.text.data(), static_cast<int>(text.text.size()));
    PangoRectangle logical;
    pango_layout_get_extents(layout, nullptr, &logical);
    const double width = static_cast<double>(logical.width) / PANGO_SCALE;
    const double height = static_cast<double>(logical.height) / PANGO_SCALE;
    // The first line's baseline: the font's ascent above it.
    const double ascent = static_cast<double>(pango_layout_get_baseline(layout)) / PANGO_SCALE;
    double x = text.origin.x;
    double y = text.origin.y;
    using H = vesk_spec::TextAnchor::Horizontal;
    using V = vesk_spec::TextAnchor::Vertical;
    // Pango draws with the current point at the layout's top left corner, so Left and Top need no
    // change. With an origin y of 100, a height of 20 and an ascent of 15, Middle starts at 90,
    // Baseline at 85 and Bottom at 80.
    if (text.anchor.horizontal == H::Center) x -= width / 2;
    if (text.anchor.horizontal == H::Right) x -= width;
    if (text.anchor.vertical == V::Middle) y -= height / 2;
    if (text.anchor.vertical == V::Baseline) y -= ascent;
    if (text.anchor.vertical == V::Bottom) y -= height;
    with_shadow([&](bool shadow) {
      cairo_new_path(cr_);
      cairo_move_to(cr_, x, y);
      if (!shadow) {
        cairo_set_source_rgba(cr_, text.color.r, text.color.g, text.color.b, text.color.a);
      }
      pango_cairo_show_layout(cr_, layout);
    });
    g_object_unref(layout);
  }

  void apply(const DrawOp::Instances& instances) {
    const vesk_spec::draw_op::InstancesData& data = *instances;
    if (data.offsets.empty()) return;
    // The gradient spans the union of the copies.
    Rect bounds{};
    bool first = true;
    for (const Point offset : data.offsets) {
      const Rect b = data.shape.translated(offset.x, offset.y).bounds();
      if (first) {
        bounds = b;
        first = false;
      } else {
        const double x0 = std::min(bounds.origin.x, b.origin.x);
        const double y0 = std::min(bounds.origin.y, b.origin.y);
        const double x1 = std::max(bounds.origin.x + bounds.size.width, b.origin.x + b.size.width);
        const double y1 =
            std::max(bounds.origin.y + bounds.size.height, b.origin.y + b.size.height);
        bounds = Rect{{x0, y0}, {x1 - x0, y1 - y0}};
      }
    }
    // All copies go into one path that is painted once. Under the winding rule a translucent paint
    // therefore does not get darker where copies overlap, and one shadow serves the whole set.
    with_shadow([&](bool shadow) {
      cairo_new_path(cr_);
      bool any = false;
      for (const Point offset : data.offsets) {
        // shape_path stands first on purpose: with `any` in front, the short circuit would skip
        // every copy after the first one added.
        any = shape_path(cr_, data.shape.translated(offset.x, offset.y), !data.stroke) || any;
      }
      if (!any) return;
      if (data.stroke) apply_style(cr_, *data.stroke);
      if (!shadow && !set_paint(cr_, data.paint, bounds, palette_, data.stroke.has_value())) {
        cairo_new_path(cr_);
        return;
      }
      if (data.stroke) {
        cairo_stroke(cr_);
      } else {
        cairo_set_fill_rule(cr_, fill_rule(data.shape));
        cairo_fill(cr_);
      }
    });
  }

  void apply(const DrawOp::Image& image) {
    // The shared pointer keeps the pixels alive until the function ends, as the surface made below
    // borrows them. An unknown image draws nothing.
    const std::shared_ptr<const Raster> raster = store_.get(image.image);
    if (!raster || raster->width == 0 || raster->height == 0) return;
    const double full_w = raster->width;
    const double full_h = raster->height;
    // The part of the bitmap to draw (inside the bitmap) and where it lands.
    double x0 = 0, y0 = 0, x1 = full_w, y1 = full_h;
    Rect to = image.dest;
    if (image.source) {
      const Rect& s = *image.source;
      if (!(s.size.width > 0) || !(s.size.height > 0)) return;
      // The source is cut to the bitmap and the destination shrinks in proportion. For a bitmap
      // 100 wide, a source at x = -20 with width 60, and a destination at 0 with width 120, kx is
      // 2: columns 0 to 40 are drawn at x = 40 with width 80.
      x0 = std::max(s.origin.x, 0.0);
      y0 = std::max(s.origin.y, 0.0);
      x1 = std::min(s.origin.x + s.size.width, full_w);
      y1 = std::min(s.origin.y + s.size.height, full_h);
      if (!(x0 < x1) || !(y0 < y1)) return;
      const double kx = image.dest.size.width / s.size.width;
      const double ky = image.dest.size.height / s.size.height;
      to = Rect{{image.dest.origin.x + (x0 - s.origin.x) * kx,
                 image.dest.origin.y + (y0 - s.origin.y) * ky},
                {(x1 - x0) * kx, (y1 - y0) * ky}};
    }
    if (!(to.size.width > 0) || !(to.size.height > 0)) return;
    cairo_surface_t* whole = cairo_image_surface_create_for_data(
        const_cast<unsigned char*>(raster->data.data()), CAIRO_FORMAT_ARGB32,
        static_cast<int>(raster->width), static_cast<int>(raster->height),
        static_cast<int>(raster->stride));
    // A crop on whole pixels keeps the neighbouring pixels out of the filtering at its edges.
    const bool whole_pixels = x0 == std::floor(x0) && y0 == std::floor(y0) &&
                              x1 == std::floor(x1) && y1 == std::floor(y1);
    // Both branches yield a reference that is released at the end, so the cleanup is the same. On
    // fractional edges the whole bitmap is used and shifted by -x0 and -y0, with the clip doing
    // the cropping.
    cairo_surface_t* part =
        whole_pixels ? cairo_surface_create_for_rectangle(whole, x0, y0, x1 - x0, y1 - y0)
                     : cairo_surface_reference(whole);
    const double ox = whole_pixels ? 0 : -x0;
    const double oy = whole_pixels ? 0 : -y0;
    const double alpha = std::clamp(image.opacity, 0.0, 1.0);
    // The pass makes no difference here: the alpha-only group keeps just the image's coverage.
    // Transparent pixels thus cast no shadow, and the opacity thins the shadow too.
    with_shadow([&](bool) {
      cairo_save(cr_);
      cairo_new_path(cr_);
      cairo_rectangle(cr_, to.origin.x, to.origin.y, to.size.width, to.size.height);
      cairo_clip(cr_);
      cairo_translate(cr_, to.origin.x, to.origin.y);
      // One unit now equals one bitmap pixel, so the source can be placed at its natural size. The
      // clip was set before this, in the destination's own units.
      cairo_scale(cr_, to.size.width / (x1 - x0), to.size.height / (y1 - y0));
      cairo_set_source_surface(cr_, part, ox, oy);
      // The extend mode belongs to the source pattern and so has to be set after each new source.
      // It stops edge pixels from fading into transparency when the image is scaled.
      cairo_pattern_set_extend(cairo_get_source(cr_), CAIRO_EXTEND_PAD);
      cairo_paint_with_alpha(cr_, alpha);
      cairo_restore(cr_);
    });
    cairo_surface_destroy(part);
    cairo_surface_destroy(whole);
  }

  void apply(const DrawOp::Clip& clip) {
    cairo_new_path(cr_);
    if (!shape_path(cr_, clip.shape, true)) return;
    cairo_set_fill_rule(cr_, fill_rule(clip.shape));
    cairo_clip(cr_);
  }

  void apply(const DrawOp::Shadow& shadow) {
    if (!shadow.color) {
      shadow_.reset();
      return;
    }
    const Color color = shadow.color->resolve(palette_);
    // A shadow nobody can see is no shadow.
    if (!(color.a > 0)) {
      shadow_.reset();
      return;
    }
    shadow_ = ShadowState{color, shadow.dx, shadow.dy, shadow.blur};
  }

  void apply(const DrawOp::Blend& blend) { cairo_set_operator(cr_, operator_of(blend.mode)); }

  void apply(const DrawOp::Save&) {
    cairo_save(cr_);
    // Cairo knows nothing of the shadow, so it is kept on a stack beside Cairo's own. Its size and
    // `depth_` move together.
    saved_shadows_.push_back(shadow_);
    ++depth_;
  }

  void apply(const DrawOp::Restore&) {
    // A Restore without a matching Save is ignored. Passing it on would pop the state that run
    // saved for the caller.
    if (depth_ == 0) return;
    cairo_restore(cr_);
    shadow_ = saved_shadows_.back();
    saved_shadows_.pop_back();
    --depth_;
  }

  void apply(const DrawOp::Concat& m) {
    // Zero means the matrix flattens the plane: a = 2, b = 4, c = 1, d = 2 gives 2 * 2 - 4 * 1 =
    // 0. Cairo needs an invertible matrix and would put the context into a lasting error.
    const double determinant = m.a * m.d - m.b * m.c;
    const bool finite = std::isfinite(m.a) && std::isfinite(m.b) && std::isfinite(m.c) &&
                        std::isfinite(m.d) && std::isfinite(m.tx) && std::isfinite(m.ty);
    if (!finite || !std::isfinite(determinant) || determinant == 0) {
      // Everything drawn through a collapsed transform is invisible: an empty clip until the
      // state is restored (Cairo itself would stop drawing altogether).
      cairo_new_path(cr_);
      cairo_rectangle(cr_, 0, 0, 0, 0);
      cairo_clip(cr_);
      return;
    }
    cairo_matrix_t matrix;
    cairo_matrix_init(&matrix, m.a, m.b, m.c, m.d, m.tx, m.ty);
    cairo_transform(cr_, &matrix);
  }

  cairo_t* cr_;
  const BitmapStore& store_;
  const vesk_spec::ink::Palette& palette_;
  cairo_matrix_t base_{};
  std::optional<ShadowState> shadow_;
  std::vector<std::optional<ShadowState>> saved_shadows_;
  std::size_t depth_ = 0;
};

// Shared by the whole process and atomic, so it can be replaced while another thread lays out
// text.
std::atomic<FaceResolver> face_resolver{nullptr};

}  // namespace

ReplayReport replay(cairo_t* context, std::span<const DrawOp> ops, const BitmapStore& store,
                    const vesk_spec::ink::Palette& palette) {
  return Replayer(context, store, palette).run(ops);
}

// Adds to the path already there without clearing it, and leaves arcs open. False means the shape
// had no outline and nothing was added.
bool add_shape_path(cairo_t* context, const Shape& shape) {
  return shape_path(context, shape, false);
}

// Chooses the resolution of a conic gradient's raster. An empty or non-finite box returns the
// default ConicRaster, and conic_pattern takes a zero width or height as nothing to draw.
ConicRaster conic_raster(double width, double height, double device_scale) {
  ConicRaster raster;
  if (!(width > 0) || !(height > 0) || !std::isfinite(width) || !std::isfinite(height)) {
    return raster;
  }
  // At least 2 and at most 16 pixels per unit; a non-finite scale counts as 2.
  const double scale = std::clamp(std::isfinite(device_scale) ? device_scale : 2.0, 2.0, 16.0);
  // Large areas give up sharpness to stay near four million pixels. A 100 x 50 box at scale 1 gets
  // 2 per unit, so 200 x 100; a 4000 x 4000 box gets sqrt(4 / 16) = 0.5, so 2000 x 2000.
  raster.per_unit = std::min(scale, std::sqrt(4'000'000.0 / (width * height)));
  // Rounding up covers the last partial pixel, and the minimum of 1 keeps a very thin box
  // drawable.
  raster.width = static_cast<std::uint32_t>(std::max(std::ceil(width * raster.per_unit), 1.0));
  raster.height = static_cast<std::uint32_t>(std::max(std::ceil(height * raster.per_unit), 1.0));
  return raster;
}

void set_face_resolver(FaceResolver resolver) {
  face_resolver.store(resolver);
}

CanvasFace canvas_face(const vesk_spec::CanvasFont& font) {
  // Loaded once into a local, so that a change on another thread cannot fall between the test and
  // the call. Without a resolver the font's own values are used, with Sans and weight 400 where it
  // names none.
  if (const FaceResolver resolver = face_resolver.load()) return resolver(font);
  return CanvasFace{font.family.value_or("Sans"), font.italic,
                    font.weight ? font.css_weight() : 400u};
}

}  // namespace vesk_platform_drawing
