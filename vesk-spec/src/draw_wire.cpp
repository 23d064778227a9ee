/*
 * Flattens drawing operations into fixed-size records of doubles, with a side list of texts and,
 * if asked for, a side list of geometry numbers. The first slot of a record is its code; records
 * that modify a shape or text, such as gradient, dash or font, are written before it. Records do
 * not point to their texts, so a reader has to take the texts in the order they were written.
 * Paths and polygons also carry a hash of their geometry as a key. Colours are resolved against
 * the palette that is current when encoding starts.
 */
#include "vesk_spec/draw_wire.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "vesk_geometry/decimal.hpp"

namespace vesk_spec {

namespace {

using Record = std::array<double, kWireRecordSize>;

// The word 0xFFFFFFFF, sent as the shape's colour when a gradient supplies the real ones.
constexpr double kOpaqueWhite = 4294967295.0;

// Calls `emit` with each geometry number of a path: per segment its code and coordinates.
template <typename Emit>
void for_each_path_number(const Path& path, Emit&& emit) {
  // Codes 0 and 1 are followed by two numbers, 2 by four, 3 by six and 4 by none, so the flat list
  // can be walked without separators. The same sequence feeds path_key, so changing it changes the
  // keys too.
  for (const auto& segment : path.segments) {
    std::visit(
        [&](const auto& seg) {
          using T = std::decay_t<decltype(seg)>;
          if constexpr (std::is_same_v<T, path_seg::MoveTo>) {
            emit(0), emit(seg.to.x), emit(seg.to.y);
          } else if constexpr (std::is_same_v<T, path_seg::LineTo>) {
            emit(1), emit(seg.to.x), emit(seg.to.y);
          } else if constexpr (std::is_same_v<T, path_seg::QuadTo>) {
            emit(2), emit(seg.control.x), emit(seg.control.y), emit(seg.to.x), emit(seg.to.y);
          } else if constexpr (std::is_same_v<T, path_seg::CubicTo>) {
            emit(3), emit(seg.control1.x), emit(seg.control1.y), emit(seg.control2.x),
                emit(seg.control2.y), emit(seg.to.x), emit(seg.to.y);
          } else {
            emit(4);
          }
        },
        static_cast<const PathSeg::variant&>(segment));
  }
}

// 64-bit FNV-1a over the little-endian bytes of doubles.
class Fnv1a {
 public:
  // Hashes the exact bits, so 0.0 and -0.0 count as different. Shifting the bytes out makes the
  // result independent of the machine's byte order.
  void add(double value) {
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    for (int i = 0; i < 8; ++i) {
      state_ ^= (bits >> (8 * i)) & 0xFF;
      state_ *= 0x100000001b3ULL;
    }
  }
  double key() const {
    // Keeps 53 bits, which a double holds exactly. A result of 0 becomes 1, because geometry_key
    // uses 0 for shapes without a key.
    const std::uint64_t low = state_ & ((std::uint64_t{1} << 53) - 1);
    return low == 0 ? 1.0 : static_cast<double>(low);
  }

 private:
  std::uint64_t state_ = 0xcbf29ce484222325ULL;
};

// The leading 15 separates paths from polygons, and the fill rule is hashed as well, so the same
// outline filled differently gets another key. Filling and stroking share one key.
double path_key(const Path& path) {
  Fnv1a hash;
  hash.add(15);
  hash.add(path.even_odd ? 1 : 0);
  for_each_path_number(path, [&](double v) { hash.add(v); });
  return hash.key();
}

double polygon_key(const std::vector<Point>& points) {
  Fnv1a hash;
  hash.add(11);
  for (const auto& p : points) {
    hash.add(p.x);
    hash.add(p.y);
  }
  return hash.key();
}

// Always eight digits, filled from the right: 255 gives "000000ff".
std::string hex_word(std::uint32_t word) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out(8, '0');
  for (int i = 7; i >= 0; --i, word >>= 4) out[i] = kDigits[word & 0xF];
  return out;
}

// Appends to lists owned by the caller, so it must not outlive them. The palette is read once, in
// the constructor, so one run resolves every ink against the same palette.
class Encoder {
 public:
  Encoder(std::vector<double>& numbers, std::vector<std::string>& texts,
          std::vector<double>* geometry)
      : numbers_(numbers), texts_(texts), geometry_(geometry), palette_(ink::Palette::current()) {}

  void encode(const DrawOp& op) {
    std::visit([&](const auto& alternative) { encode_op(alternative); },
               static_cast<const DrawOp::variant&>(op));
  }

 private:
  void record(const Record& r) { numbers_.insert(numbers_.end(), r.begin(), r.end()); }
  void text(std::string t) { texts_.push_back(std::move(t)); }

  double word(const ink::Ink& ink) const { return color_word(ink.resolve(palette_)); }

  // Writes the gradient record of a paint, if any, and returns the colour word of the shape
  // record that follows.
  double paint_records(const Paint& paint) {
    return std::visit(
        [&](const auto& p) -> double {
          using T = std::decay_t<decltype(p)>;
          if constexpr (std::is_same_v<T, ink::Ink>) {
            return word(p);
          } else {
            if constexpr (std::is_same_v<T, LinearGradient>) {
              // Slot 5 holds the number of stops and slot 6 the kind of gradient: 0 linear, 1
              // radial, 2 by angle. The stops themselves vary in number and go out as text.
              record({14, p.start.x, p.start.y, p.end.x, p.end.y,
                      static_cast<double>(p.stops.size()), 0, 0, 0});
            } else if constexpr (std::is_same_v<T, RadialGradient>) {
              record({14, p.center.x, p.center.y, p.radius, 0, static_cast<double>(p.stops.size()),
                      1, 0, 0});
            } else {
              record({14, p.center.x, p.center.y, p.angle, 0, static_cast<double>(p.stops.size()),
                      2, 0, 0});
            }
            // Stops are separated by spaces, each an offset, a comma and an eight-digit colour
            // word with alpha first, as in "0.5,ff000000".
            std::string stops;
            for (const auto& stop : p.stops) {
              if (!stops.empty()) stops += ' ';
              vesk_geometry::append_decimal(stops, stop.offset);
              stops += ',';
              stops += hex_word(color_word(stop.ink.resolve(palette_)));
            }
            text(std::move(stops));
            return kOpaqueWhite;
          }
        },
        static_cast<const Paint::variant&>(paint));
  }

  void stroke_style_record(const StrokeStyle& style) {
    // A plain style needs no record, since the line width travels with the shape.
    if (style.is_plain()) return;
    // Slot 5 is the number of dashes. Their lengths follow as one text, which is written even when
    // there are none.
    record({18, static_cast<double>(style.cap), static_cast<double>(style.join), style.miter_limit,
            style.dash_phase, static_cast<double>(style.dash.size()), 0, 0, 0});
    std::string dashes;
    for (double length : style.dash) {
      if (!dashes.empty()) dashes += ' ';
      vesk_geometry::append_decimal(dashes, length);
    }
    text(std::move(dashes));
  }

  // What a record says about its geometry. Offset and count refer to the geometry list and stay 0
  // when the geometry goes out as text.
  struct Geometry {
    double key = 0;
    double offset = 0;
    double count = 0;
  };

  // Writes a path's or polygon's geometry to the geometry list or as the record's text.
  Geometry path_geometry(const Path& path) {
    Geometry g{path_key(path), 0, 0};
    if (geometry_) {
      // Counted in numbers, not in points: with 10 numbers already in the list, a triangle gets
      // offset 10 and count 6.
      g.offset = static_cast<double>(geometry_->size());
      path_numbers(path, *geometry_);
      g.count = static_cast<double>(geometry_->size()) - g.offset;
      // An empty text still takes the place, so the order of the texts is the same in both modes.
      text({});
    } else {
      text(encode_path(path));
    }
    return g;
  }
  Geometry polygon_geometry(const shape::Polygon& polygon) {
    Geometry g{polygon_key(polygon.points), 0, 0};
    if (geometry_) {
      g.offset = static_cast<double>(geometry_->size());
      point_numbers(polygon.points, *geometry_);
      g.count = static_cast<double>(geometry_->size()) - g.offset;
      text({});
    } else {
      text(encode_points(polygon.points));
    }
    return g;
  }

  // In these records the stroke width is in slot 7 and the colour word in slot 8; filling passes a
  // width of 0. Most shapes have separate codes for fill and stroke.
  void shape_record(const Shape& shape, bool stroke, double width, double k) {
    std::visit(
        [&](const auto& s) {
          using T = std::decay_t<decltype(s)>;
          if constexpr (std::is_same_v<T, shape::Rect>) {
            const auto& r = s.rect;
            record({stroke ? 1.0 : 0.0, r.origin.x, r.origin.y, r.size.width, r.size.height, 0, 0,
                    width, k});
          } else if constexpr (std::is_same_v<T, shape::RoundedRect>) {
            const auto& r = s.rect;
            record({stroke ? 13.0 : 2.0, r.origin.x, r.origin.y, r.size.width, r.size.height,
                    s.radius, 0, width, k});
          } else if constexpr (std::is_same_v<T, shape::Ellipse>) {
            const auto& r = s.rect;
            record({stroke ? 4.0 : 3.0, r.origin.x, r.origin.y, r.size.width, r.size.height, 0, 0,
                    width, k});
          } else if constexpr (std::is_same_v<T, shape::Arc>) {
            const auto& r = s.rect;
            // Arcs, like lines below, have a single code, so `stroke` makes no difference to them.
            record({5, r.origin.x, r.origin.y, r.size.width, r.size.height, s.start, s.sweep, width,
                    k});
          } else if constexpr (std::is_same_v<T, shape::Line>) {
            record({6, s.from.x, s.from.y, s.to.x, s.to.y, 0, 0, width, k});
          } else if constexpr (std::is_same_v<T, shape::Polygon>) {
            const double code = stroke ? 12.0 : 11.0;
            // The text goes out first; the record holds the geometry written with it.
            const Geometry g = polygon_geometry(s);
            record({code, g.key, g.offset, g.count, 0, 0, 0, width, k});
          } else {
            const double code = stroke ? 16.0 : 15.0;
            const Geometry g = path_geometry(s);
            // Here slot 6 carries the fill rule.
            record({code, g.key, g.offset, g.count, 0, 0, s.even_odd ? 1.0 : 0.0, width, k});
          }
        },
        static_cast<const Shape::variant&>(shape));
  }

  void encode_op(const draw_op::Fill& op) {
    // Must run before shape_record, because the gradient record it may write has to precede the
    // shape.
    const double k = paint_records(op.paint);
    shape_record(op.shape, false, 0, k);
  }

  void encode_op(const draw_op::Stroke& op) {
    // The order is stroke style, gradient, shape.
    stroke_style_record(op.style);
    const double k = paint_records(op.paint);
    shape_record(op.shape, true, op.style.width, k);
  }

  void encode_op(const draw_op::Text& op) {
    const CanvasFont& font = op.font;
    // The font record is left out for an upright font without family or weight. When present, it
    // puts the family into the texts ahead of the drawn string.
    if (font.italic || font.family || font.weight) {
      record(
          {19, static_cast<double>(font.css_weight()), font.italic ? 1.0 : 0.0, 0, 0, 0, 0, 0, 0});
      std::string family = font.family.value_or(std::string());
      // Replaces the ASCII record and unit separators with spaces, so neither can occur in the
      // family text.
      std::replace_if(
          family.begin(), family.end(), [](char c) { return c == '\x1e' || c == '\x1f'; }, ' ');
      text(std::move(family));
    }
    record({7, op.origin.x, op.origin.y, 0, 0, op.size, static_cast<double>(op.anchor.pack()), 0,
            static_cast<double>(color_word(op.color))});
    text(op.text);
  }

  void encode_op(const draw_op::Instances& op) {
    const draw_op::InstancesData& data = *op;
    // Without offsets nothing is written, not even the gradient.
    if (data.offsets.empty()) return;
    const double k = paint_records(data.paint);
    record({20, static_cast<double>(data.offsets.size()), 0, 0, 0, 0, 0, 0, 0});
    // Packs four points into a record. Five offsets make two records, the second with one point
    // and zeros; the count in record 20 tells which slots are real. The shape to repeat comes
    // after them.
    for (std::size_t i = 0; i < data.offsets.size(); i += 4) {
      Record r{21, 0, 0, 0, 0, 0, 0, 0, 0};
      for (std::size_t j = 0; j < 4 && i + j < data.offsets.size(); ++j) {
        r[1 + 2 * j] = data.offsets[i + j].x;
        r[2 + 2 * j] = data.offsets[i + j].y;
      }
      record(r);
    }
    if (data.stroke) {
      stroke_style_record(*data.stroke);
      shape_record(data.shape, true, data.stroke->width, k);
    } else {
      shape_record(data.shape, false, 0, k);
    }
  }

  void encode_op(const draw_op::Image& op) {
    // The optional source rectangle goes out first, as a record of its own.
    if (op.source) {
      const Rect& s = *op.source;
      record({23, s.origin.x, s.origin.y, s.size.width, s.size.height, 0, 0, 0, 0});
    }
    const Rect& d = op.dest;
    record({22, d.origin.x, d.origin.y, d.size.width, d.size.height, static_cast<double>(op.image),
            op.opacity, 0, 0});
  }

  void encode_op(const draw_op::Clip& op) {
    // Slot 6 tells the kind of clip: 0 rectangle, 1 rounded, 2 ellipse, 3 path, 4 polygon.
    std::visit(
        [&](const auto& s) {
          using T = std::decay_t<decltype(s)>;
          if constexpr (std::is_same_v<T, shape::Rect>) {
            const auto& r = s.rect;
            record({17, r.origin.x, r.origin.y, r.size.width, r.size.height, 0, 0, 0, 0});
          } else if constexpr (std::is_same_v<T, shape::RoundedRect>) {
            const auto& r = s.rect;
            record({17, r.origin.x, r.origin.y, r.size.width, r.size.height, s.radius, 1, 0, 0});
          } else if constexpr (std::is_same_v<T, shape::Ellipse>) {
            const auto& r = s.rect;
            record({17, r.origin.x, r.origin.y, r.size.width, r.size.height, 0, 2, 0, 0});
          } else if constexpr (std::is_same_v<T, shape::Polygon>) {
            const Geometry g = polygon_geometry(s);
            record({17, g.key, g.offset, g.count, 0, 0, 4, 0, 0});
          } else if constexpr (std::is_same_v<T, Path>) {
            const Geometry g = path_geometry(s);
            // The fill rule sits in slot 5 here, not in slot 6 as in shape_record, because slot 6
            // holds the kind.
            record({17, g.key, g.offset, g.count, 0, s.even_odd ? 1.0 : 0.0, 3, 0, 0});
          } else {
            // Arcs and lines clip to their bounding rectangle.
            const Rect r = op.shape.bounds();
            record({17, r.origin.x, r.origin.y, r.size.width, r.size.height, 0, 0, 0, 0});
          }
        },
        static_cast<const Shape::variant&>(op.shape));
  }

  void encode_op(const draw_op::Shadow& op) {
    if (!op.color) {
      record({24, 0, 0, 0, 0, 0, 0, 0, 0});
      return;
    }
    // std::max would return a NaN given as its first argument, so NaN is tested separately.
    // Negative blur counts as 0.
    const double blur = std::isnan(op.blur) ? 0 : std::max(op.blur, 0.0);
    record({24, op.dx, op.dy, blur, 0, 0, 0, 0, word(*op.color)});
  }

  void encode_op(const draw_op::Blend& op) {
    record({25, static_cast<double>(op.mode), 0, 0, 0, 0, 0, 0, 0});
  }
  void encode_op(const draw_op::Save&) { record({8, 0, 0, 0, 0, 0, 0, 0, 0}); }
  void encode_op(const draw_op::Restore&) { record({9, 0, 0, 0, 0, 0, 0, 0, 0}); }
  void encode_op(const draw_op::Concat& op) {
    record({10, op.a, op.b, op.c, op.d, op.tx, op.ty, 0, 0});
  }

  std::vector<double>& numbers_;
  std::vector<std::string>& texts_;
  // Null selects the text form of geometry.
  std::vector<double>* geometry_;
  ink::Palette palette_;
};

}  // namespace

// Appends and leaves earlier contents in place, so geometry offsets count from the start of the
// whole list, not of this call.
void encode_ops_into(std::span<const DrawOp> ops, std::vector<double>& numbers,
                     std::vector<std::string>& texts, std::vector<double>* geometry) {
  // An estimate of one record per operation; a gradient or dashes add more, and the vector then
  // grows as usual.
  numbers.reserve(numbers.size() + kWireRecordSize * ops.size());
  Encoder encoder(numbers, texts, geometry);
  for (const auto& op : ops) encoder.encode(op);
}

EncodedOps encode_ops(std::span<const DrawOp> ops) {
  EncodedOps out;
  encode_ops_into(ops, out.numbers, out.texts, nullptr);
  return out;
}

EncodedOpsWithGeometry encode_ops_with_geometry(std::span<const DrawOp> ops) {
  EncodedOpsWithGeometry out;
  encode_ops_into(ops, out.numbers, out.texts, &out.geometry);
  return out;
}

// Writes at most six decimals and no trailing zeros, by way of a whole number of millionths. For
// -0.05 that number is -50000: the sign and "0" go out first, then 50000 shrinks to 5 with two
// digits, and one zero of padding gives "-0.05".
void push_wire_num(std::string& out, double x) {
  const double r = std::round(x * 1'000'000.0);
  // Beyond this limit the cast to a 64-bit integer could overflow. NaN and infinities take this
  // way out as well.
  if (std::isnan(r) || std::fabs(r) >= 9'000'000'000'000'000'000.0) {
    vesk_geometry::append_decimal(out, x);
    return;
  }
  long long n = static_cast<long long>(r);
  // Tested after rounding, so a tiny negative value prints as "0" without a sign.
  if (n < 0) {
    out += '-';
    n = -n;
  }
  out += std::to_string(n / 1'000'000);
  long long fraction = n % 1'000'000;
  if (fraction == 0) return;
  int digits = 6;
  while (fraction % 10 == 0) {
    fraction /= 10;
    --digits;
  }
  std::string fractional = std::to_string(fraction);
  out += '.';
  out.append(static_cast<std::size_t>(digits) - fractional.size(), '0');
  out += fractional;
}

// A letter per segment and its numbers, all separated by spaces, as in "M 0 0 L 10 5 Z". An empty
// path gives an empty string.
std::string encode_path(const Path& path) {
  std::string out;
  for (const auto& segment : path.segments) {
    if (!out.empty()) out += ' ';
    auto num = [&](double v) {
      out += ' ';
      push_wire_num(out, v);
    };
    std::visit(
        [&](const auto& seg) {
          using T = std::decay_t<decltype(seg)>;
          if constexpr (std::is_same_v<T, path_seg::MoveTo>) {
            out += 'M', num(seg.to.x), num(seg.to.y);
          } else if constexpr (std::is_same_v<T, path_seg::LineTo>) {
            out += 'L', num(seg.to.x), num(seg.to.y);
          } else if constexpr (std::is_same_v<T, path_seg::QuadTo>) {
            out += 'Q', num(seg.control.x), num(seg.control.y), num(seg.to.x), num(seg.to.y);
          } else if constexpr (std::is_same_v<T, path_seg::CubicTo>) {
            out += 'C', num(seg.control1.x), num(seg.control1.y), num(seg.control2.x),
                num(seg.control2.y), num(seg.to.x), num(seg.to.y);
          } else {
            out += 'Z';
          }
        },
        static_cast<const PathSeg::variant&>(segment));
  }
  return out;
}

// Commas within a point and spaces between points: "0,0 10,5".
std::string encode_points(std::span<const Point> points) {
  std::string out;
  for (const auto& p : points) {
    if (!out.empty()) out += ' ';
    push_wire_num(out, p.x);
    out += ',';
    push_wire_num(out, p.y);
  }
  return out;
}

void path_numbers(const Path& path, std::vector<double>& out) {
  for_each_path_number(path, [&](double v) { out.push_back(v); });
}

void point_numbers(std::span<const Point> points, std::vector<double>& out) {
  out.reserve(out.size() + 2 * points.size());
  for (const auto& p : points) {
    out.push_back(p.x);
    out.push_back(p.y);
  }
}

double geometry_key(const Shape& shape) {
  if (const auto* path = std::get_if<Path>(&shape)) return path_key(*path);
  if (const auto* polygon = std::get_if<shape::Polygon>(&shape))
    return polygon_key(polygon->points);
  // No path or polygon has key 0, so 0 clearly means that there is no geometry to identify.
  return 0;
}

std::uint32_t color_word(const Color& color) {
  auto byte = [](double v) -> std::uint32_t {
    if (std::isnan(v)) return 0;
    // Truncates instead of rounding: 0.5 gives 127, and only a full 1.0 reaches 255.
    return static_cast<std::uint32_t>(std::clamp(v, 0.0, 1.0) * 255.0);
  };
  // Alpha is in the top byte, then red, green and blue: opaque red is ffff0000.
  return byte(color.a) << 24 | byte(color.r) << 16 | byte(color.g) << 8 | byte(color.b);
}

}  // namespace vesk_spec
