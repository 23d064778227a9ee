// Replaying drawing lists onto Cairo: shapes become paths, paints become sources (gradients as
// Cairo patterns, conic ones as mesh patterns), texts are laid out with Pango, images come from
// the store, and Save/Restore bracket the drawing state.
#include <vesk_platform_drawing/engine.hpp>

#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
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
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - r, y + r, r, -90 * kDegrees, 0);
  cairo_arc(cr, x + w - r, y + h - r, r, 0, 90 * kDegrees);
  cairo_arc(cr, x + r, y + h - r, r, 90 * kDegrees, 180 * kDegrees);
  cairo_arc(cr, x + r, y + r, r, 180 * kDegrees, 270 * kDegrees);
  cairo_close_path(cr);
}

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
// (for filling).
void shape_path(cairo_t* cr, const Shape& shape, bool closed_arc) {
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
          if (!(radius > 0) || !std::isfinite(figure.sweep)) return;
          const double cx = r.origin.x + r.size.width / 2;
          const double cy = r.origin.y + r.size.height / 2;
          const double from = figure.start * kDegrees;
          const double to = (figure.start + figure.sweep) * kDegrees;
          cairo_new_sub_path(cr);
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
}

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

// A conic gradient as a mesh of thin sectors around its centre, each coloured from the
// gradient at its two edges, reaching past the farthest corner of the bounds.
cairo_pattern_t* conic_pattern(const vesk_spec::ConicGradient& gradient, const Rect& bounds,
                               const vesk_spec::ink::Palette& palette) {
  const vesk_spec::ConicGradient resolved{vesk_spec::resolve_stops(gradient.stops, palette),
                                          gradient.center, gradient.angle};
  const double cx = bounds.origin.x + gradient.center.x * bounds.size.width;
  const double cy = bounds.origin.y + gradient.center.y * bounds.size.height;
  double reach = 1;
  for (const Point corner :
       {bounds.origin, Point{bounds.origin.x + bounds.size.width, bounds.origin.y},
        Point{bounds.origin.x, bounds.origin.y + bounds.size.height},
        Point{bounds.origin.x + bounds.size.width, bounds.origin.y + bounds.size.height}}) {
    reach = std::max(reach, std::hypot(corner.x - cx, corner.y - cy) * 1.5);
  }
  constexpr int kSectors = 90;
  cairo_pattern_t* mesh = cairo_pattern_create_mesh();
  for (int i = 0; i < kSectors; ++i) {
    const double a0 = 360.0 * i / kSectors;
    const double a1 = 360.0 * (i + 1) / kSectors;
    const Color c0 = resolved.color_at(a0);
    const Color c1 = resolved.color_at(a1);
    cairo_mesh_pattern_begin_patch(mesh);
    cairo_mesh_pattern_move_to(mesh, cx, cy);
    cairo_mesh_pattern_line_to(mesh, cx + reach * std::cos(a0 * kDegrees),
                               cy + reach * std::sin(a0 * kDegrees));
    cairo_mesh_pattern_line_to(mesh, cx + reach * std::cos(a1 * kDegrees),
                               cy + reach * std::sin(a1 * kDegrees));
    cairo_mesh_pattern_line_to(mesh, cx, cy);
    cairo_mesh_pattern_set_corner_color_rgba(mesh, 0, c0.r, c0.g, c0.b, c0.a);
    cairo_mesh_pattern_set_corner_color_rgba(mesh, 1, c0.r, c0.g, c0.b, c0.a);
    cairo_mesh_pattern_set_corner_color_rgba(mesh, 2, c1.r, c1.g, c1.b, c1.a);
    cairo_mesh_pattern_set_corner_color_rgba(mesh, 3, c1.r, c1.g, c1.b, c1.a);
    cairo_mesh_pattern_end_patch(mesh);
  }
  return mesh;
}

// Makes the paint the source; gradients spread over the bounds.
void set_paint(cairo_t* cr, const Paint& paint, const Rect& bounds,
               const vesk_spec::ink::Palette& palette) {
  const double x = bounds.origin.x;
  const double y = bounds.origin.y;
  const double w = bounds.size.width;
  const double h = bounds.size.height;
  cairo_pattern_t* pattern = nullptr;
  if (const auto* ink = std::get_if<vesk_spec::ink::Ink>(&paint)) {
    const Color c = ink->resolve(palette);
    cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a);
    return;
  }
  if (const auto* linear = std::get_if<vesk_spec::LinearGradient>(&paint)) {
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
    pattern = conic_pattern(std::get<vesk_spec::ConicGradient>(paint), bounds, palette);
  }
  cairo_set_source(cr, pattern);
  cairo_pattern_destroy(pattern);
}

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
  return CAIRO_OPERATOR_OVER;
}

class Replayer {
 public:
  Replayer(cairo_t* cr, const BitmapStore& store, const vesk_spec::ink::Palette& palette)
      : cr_(cr), store_(store), palette_(palette) {}

  void run(std::span<const DrawOp> ops) {
    cairo_save(cr_);
    cairo_new_path(cr_);
    for (const DrawOp& op : ops) std::visit([&](const auto& step) { apply(step); }, op);
    for (; depth_ > 0; --depth_) cairo_restore(cr_);
    cairo_restore(cr_);
  }

 private:
  struct ShadowState {
    Color color;
    double dx = 0;
    double dy = 0;
  };

  // Paints the current shape twice when a shadow is set: offset in the shadow's colour first.
  template <typename Draw>
  void with_shadow(const Draw& draw) {
    if (shadow_) {
      cairo_save(cr_);
      cairo_translate(cr_, shadow_->dx, shadow_->dy);
      draw(true);
      cairo_restore(cr_);
    }
    draw(false);
  }

  void apply(const DrawOp::Fill& fill) {
    const Rect bounds = fill.shape.bounds();
    with_shadow([&](bool shadow) {
      cairo_new_path(cr_);
      shape_path(cr_, fill.shape, true);
      cairo_set_fill_rule(cr_, fill_rule(fill.shape));
      if (shadow) {
        cairo_set_source_rgba(cr_, shadow_->color.r, shadow_->color.g, shadow_->color.b,
                              shadow_->color.a);
      } else {
        set_paint(cr_, fill.paint, bounds, palette_);
      }
      cairo_fill(cr_);
    });
  }

  void apply(const DrawOp::Stroke& stroke) {
    const Rect bounds = stroke.shape.bounds();
    with_shadow([&](bool shadow) {
      cairo_new_path(cr_);
      shape_path(cr_, stroke.shape, false);
      apply_style(cr_, stroke.style);
      if (shadow) {
        cairo_set_source_rgba(cr_, shadow_->color.r, shadow_->color.g, shadow_->color.b,
                              shadow_->color.a);
      } else {
        set_paint(cr_, stroke.paint, bounds, palette_);
      }
      cairo_stroke(cr_);
    });
  }

  void apply(const DrawOp::Text& text) {
    PangoLayout* layout = pango_cairo_create_layout(cr_);
    PangoFontDescription* font = pango_font_description_new();
    pango_font_description_set_family(font, text.font.family ? text.font.family->c_str() : "Sans");
    if (text.font.weight) {
      pango_font_description_set_weight(font, static_cast<PangoWeight>(text.font.css_weight()));
    }
    if (text.font.italic) pango_font_description_set_style(font, PANGO_STYLE_ITALIC);
    pango_font_description_set_absolute_size(font, std::max(text.size, 0.0) * PANGO_SCALE);
    pango_layout_set_font_description(layout, font);
    pango_font_description_free(font);
    pango_layout_set_text(layout, text.text.data(), static_cast<int>(text.text.size()));
    PangoRectangle logical;
    pango_layout_get_extents(layout, nullptr, &logical);
    const double width = static_cast<double>(logical.width) / PANGO_SCALE;
    const double height = static_cast<double>(logical.height) / PANGO_SCALE;
    const double baseline = static_cast<double>(pango_layout_get_baseline(layout)) / PANGO_SCALE;
    double x = text.origin.x;
    double y = text.origin.y;
    using H = vesk_spec::TextAnchor::Horizontal;
    using V = vesk_spec::TextAnchor::Vertical;
    if (text.anchor.horizontal == H::Center) x -= width / 2;
    if (text.anchor.horizontal == H::Right) x -= width;
    if (text.anchor.vertical == V::Middle) y -= height / 2;
    if (text.anchor.vertical == V::Baseline) y -= baseline;
    if (text.anchor.vertical == V::Bottom) y -= height;
    cairo_new_path(cr_);
    cairo_move_to(cr_, x, y);
    cairo_set_source_rgba(cr_, text.color.r, text.color.g, text.color.b, text.color.a);
    pango_cairo_show_layout(cr_, layout);
    g_object_unref(layout);
  }

  void apply(const DrawOp::Instances& instances) {
    const vesk_spec::draw_op::InstancesData& data = *instances;
    if (data.offsets.empty()) return;
    cairo_new_path(cr_);
    Rect bounds{};
    bool first = true;
    for (const Point offset : data.offsets) {
      const Shape moved = data.shape.translated(offset.x, offset.y);
      shape_path(cr_, moved, !data.stroke);
      const Rect b = moved.bounds();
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
    set_paint(cr_, data.paint, bounds, palette_);
    if (data.stroke) {
      apply_style(cr_, *data.stroke);
      cairo_stroke(cr_);
    } else {
      cairo_set_fill_rule(cr_, fill_rule(data.shape));
      cairo_fill(cr_);
    }
  }

  void apply(const DrawOp::Image& image) {
    const std::shared_ptr<const Raster> raster = store_.get(image.image);
    if (!raster || raster->width == 0 || raster->height == 0) return;
    const Rect source = image.source.value_or(
        Rect{{0, 0}, {static_cast<double>(raster->width), static_cast<double>(raster->height)}});
    if (!(source.size.width > 0) || !(source.size.height > 0)) return;
    cairo_surface_t* surface = cairo_image_surface_create_for_data(
        const_cast<unsigned char*>(raster->data.data()), CAIRO_FORMAT_ARGB32,
        static_cast<int>(raster->width), static_cast<int>(raster->height),
        static_cast<int>(raster->stride));
    cairo_save(cr_);
    cairo_new_path(cr_);
    cairo_rectangle(cr_, image.dest.origin.x, image.dest.origin.y, image.dest.size.width,
                    image.dest.size.height);
    cairo_clip(cr_);
    cairo_translate(cr_, image.dest.origin.x, image.dest.origin.y);
    cairo_scale(cr_, image.dest.size.width / source.size.width,
                image.dest.size.height / source.size.height);
    cairo_set_source_surface(cr_, surface, -source.origin.x, -source.origin.y);
    cairo_paint_with_alpha(cr_, std::clamp(image.opacity, 0.0, 1.0));
    cairo_restore(cr_);
    cairo_surface_destroy(surface);
  }

  void apply(const DrawOp::Clip& clip) {
    cairo_new_path(cr_);
    shape_path(cr_, clip.shape, true);
    cairo_set_fill_rule(cr_, fill_rule(clip.shape));
    cairo_clip(cr_);
  }

  void apply(const DrawOp::Shadow& shadow) {
    if (!shadow.color) {
      shadow_.reset();
      return;
    }
    shadow_ = ShadowState{shadow.color->resolve(palette_), shadow.dx, shadow.dy};
  }

  void apply(const DrawOp::Blend& blend) { cairo_set_operator(cr_, operator_of(blend.mode)); }

  void apply(const DrawOp::Save&) {
    cairo_save(cr_);
    saved_shadows_.push_back(shadow_);
    ++depth_;
  }

  void apply(const DrawOp::Restore&) {
    if (depth_ == 0) return;
    cairo_restore(cr_);
    shadow_ = saved_shadows_.back();
    saved_shadows_.pop_back();
    --depth_;
  }

  void apply(const DrawOp::Concat& m) {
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
  std::optional<ShadowState> shadow_;
  std::vector<std::optional<ShadowState>> saved_shadows_;
  std::size_t depth_ = 0;
};

}  // namespace

void replay(cairo_t* context, std::span<const DrawOp> ops, const BitmapStore& store,
            const vesk_spec::ink::Palette& palette) {
  Replayer(context, store, palette).run(ops);
}

}  // namespace vesk_platform_drawing
