// The wire form of drawing lists for renderers other than the native back end: records of nine
// numbers (an opcode and eight operands), the texts some records carry, in order, and
// optionally a separate list of path and polygon coordinates.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "vesk_geometry/color.hpp"
#include "vesk_geometry/geometry.hpp"
#include "vesk_spec/draw_op.hpp"
#include "vesk_spec/path.hpp"
#include "vesk_spec/shape.hpp"

namespace vesk_spec {

inline constexpr std::size_t kWireRecordSize = 9;

struct EncodedOps {
  std::vector<double> numbers;
  std::vector<std::string> texts;
  bool operator==(const EncodedOps&) const = default;
};

struct EncodedOpsWithGeometry {
  std::vector<double> numbers;
  std::vector<std::string> texts;
  std::vector<double> geometry;
  bool operator==(const EncodedOpsWithGeometry&) const = default;
};

// The records and texts of a drawing list; paths and polygons are written as texts. Inks are
// resolved against the calling thread's current palette.
EncodedOps encode_ops(std::span<const DrawOp> ops);
// The same, but path and polygon coordinates go to the geometry list and their texts are empty.
EncodedOpsWithGeometry encode_ops_with_geometry(std::span<const DrawOp> ops);
// The common worker: appends to `numbers` and `texts`; a non-null `geometry` selects the
// geometry mode.
void encode_ops_into(std::span<const DrawOp> ops, std::vector<double>& numbers,
                     std::vector<std::string>& texts, std::vector<double>* geometry);

// "M x y L x y Q cx cy x y C c1x c1y c2x c2y x y Z", numbers as wire numbers.
std::string encode_path(const Path& path);
// "x,y x,y ...", numbers as wire numbers.
std::string encode_points(std::span<const Point> points);
// Appends per segment its code (0 to 4) and coordinates.
void path_numbers(const Path& path, std::vector<double>& out);
// Appends x and y of each point.
void point_numbers(std::span<const Point> points, std::vector<double>& out);
// Appends `x` rounded to six fractional digits, without exponent or trailing zeros ("0" for
// anything that rounds to zero); not-a-number and magnitudes from 9e12 on in decimal form.
void push_wire_num(std::string& out, double x);
// The FNV-1a key of a path's or polygon's geometry (low 53 bits, never 0); 0 for other shapes.
double geometry_key(const Shape& shape);
// A colour as opacity × 2^24 + red × 2^16 + green × 2^8 + blue, each component clamped to 0..1,
// times 255 and truncated.
std::uint32_t color_word(const Color& color);

}  // namespace vesk_spec
