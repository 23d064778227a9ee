/*
 * Checks the flat form in which a drawing crosses to a renderer. encode_ops turns a DrawOps list
 * into fixed-size records of nine numbers, plus a list of texts for whatever does not fit in
 * numbers. Slot 0 holds the operation code and, for shapes, the last two slots hold the stroke
 * width and the colour word. Gradients, stroke styles, fonts and instance offsets travel in
 * records of their own ahead of the record they apply to, so order matters.
 * encode_ops_with_geometry moves path and polygon data from the texts into a third list of
 * numbers.
 */
#include "vesk_spec/draw_wire.hpp"

#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <thread>
#include <vector>

namespace vesk_spec {
namespace {

using Record = std::array<double, kWireRecordSize>;

std::vector<Record> records(const std::vector<double>& numbers) {
  EXPECT_EQ(numbers.size() % kWireRecordSize, 0u);
  std::vector<Record> out(numbers.size() / kWireRecordSize);
  // Number 10 goes to record 1, slot 1. The literal 9 has to match kWireRecordSize.
  for (std::size_t i = 0; i < numbers.size(); ++i) out[i / 9][i % 9] = numbers[i];
  return out;
}

const Color kRed{1, 0, 0, 1};
// Colour words are alpha, red, green and blue bytes from the top: opaque red is 0xFFFF0000. They
// fit in 32 bits, so a double holds them exactly.
constexpr double kRedWord = 4294901760.0;
constexpr double kWhiteWord = 4294967295.0;

std::string wire_num(double x) {
  std::string out;
  push_wire_num(out, x);
  return out;
}

TEST(WireNumberTest, SixFractionalDigitsAtMost) {
  struct Case {
    double value;
    const char* text;
  };
  // Values are rounded to six decimals, then trailing zeros and a bare point are dropped. Anything
  // that rounds to zero loses its sign. Scaled by a million, 9e12 still fits in a signed 64-bit
  // integer but 1e20 does not, so the large cases guard against overflow on such a route.
  const Case cases[] = {
      {1.5, "1.5"},
      {3, "3"},
      {0.05, "0.05"},
      {-0.125, "-0.125"},
      {1e-7, "0"},
      {-1e-7, "0"},
      {-0.0, "0"},
      {1e10, "10000000000"},
      {0.1234565, "0.123457"},
      {-2.0000004, "-2"},
      {1.000001, "1.000001"},
      {4503599627.25, "4503599627.25"},
      {9e12, "9000000000000"},
      {1e20, "100000000000000000000"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN"},
      {std::numeric_limits<double>::infinity(), "inf"},
      {-std::numeric_limits<double>::infinity(), "-inf"},
  };
  for (const auto& c : cases) EXPECT_EQ(wire_num(c.value), c.text) << c.text;
}

TEST(WireGeometryTest, PathAndPointTexts) {
  const Path path{{PathSeg::MoveTo{{0, 0}}, PathSeg::LineTo{{10, 0.5}}, PathSeg::Close{}}, false};
  EXPECT_EQ(encode_path(path), "M 0 0 L 10 0.5 Z");
  std::vector<double> numbers;
  path_numbers(path, numbers);
  // Each segment is a code followed by its coordinates: 0 move, 1 line, 2 quadratic, 3 cubic, 4
  // close. The codes tell a reader how many numbers follow: two, two, four, six or none.
  EXPECT_EQ(numbers, (std::vector<double>{0, 0, 0, 1, 10, 0.5, 4}));

  const Path curves{{PathSeg::QuadTo{{1, 2}, {3, 4}}, PathSeg::CubicTo{{5, 6}, {7, 8}, {9, -1}}},
                    true};
  // The path is even-odd, yet its text does not say so; the fill rule travels in the record that
  // uses the path.
  EXPECT_EQ(encode_path(curves), "Q 1 2 3 4 C 5 6 7 8 9 -1");
  numbers.clear();
  path_numbers(curves, numbers);
  EXPECT_EQ(numbers, (std::vector<double>{2, 1, 2, 3, 4, 3, 5, 6, 7, 8, 9, -1}));
  EXPECT_EQ(encode_path(Path{}), "");

  const std::vector<Point> points{{1, 2}, {3.25, 4}};
  EXPECT_EQ(encode_points(points), "1,2 3.25,4");
  numbers.clear();
  point_numbers(points, numbers);
  EXPECT_EQ(numbers, (std::vector<double>{1, 2, 3.25, 4}));
}

TEST(WireGeometryTest, GeometryKeys) {
  // Pins the key's exact value, so a change in how it is computed is noticed. An empty polygon
  // still has a nonzero key, while shapes whose numbers fit in a record have key 0.
  EXPECT_EQ(geometry_key(shape::Polygon{}), 5678093460545939.0);
  EXPECT_EQ(geometry_key(shape::Rect{}), 0);
  EXPECT_EQ(geometry_key(shape::Line{}), 0);
  const Path path{{PathSeg::MoveTo{{0, 0}}, PathSeg::LineTo{{1, 1}}}, false};
  Path even_odd = path;
  even_odd.even_odd = true;
  // The key comes from the contents, so a separate copy has the same one.
  EXPECT_EQ(geometry_key(path), geometry_key(Path(path)));
  // The fill rule and the kind of shape are part of the key: equal points alone do not make equal
  // keys.
  EXPECT_NE(geometry_key(path), geometry_key(even_odd));
  EXPECT_NE(geometry_key(path), geometry_key(shape::Polygon{{{0, 0}, {1, 1}}}));
  EXPECT_NE(geometry_key(shape::Polygon{{{0, 0}}}), geometry_key(shape::Polygon{{{0, 1}}}));
  const double key = geometry_key(path);
  EXPECT_GT(key, 0);
  // Below this bound a double represents whole numbers exactly, so the key survives being stored
  // in a record.
  EXPECT_LT(key, 9007199254740992.0);  // 2^53
}

TEST(WireGeometryTest, ColourWordsTruncate) {
  EXPECT_EQ(color_word(kRed), 4294901760u);
  // 0.5 × 255 = 127.5 is cut to 127, which is 0x7F; rounding would give 0x80.
  EXPECT_EQ(color_word(Color{0.5, 0.5, 0.5, 0.5}), 0x7F7F7F7Fu);
  // NaN and negative channels become 0, and channels above 1 become 255.
  EXPECT_EQ(color_word(Color{std::numeric_limits<double>::quiet_NaN(), 2, -1, 1}), 0xFF00FF00u);
}

TEST(EncodeOpsTest, FillOfARectIsOneRecord) {
  const DrawOps ops{DrawOp::Fill{shape::Rect{{{1, 2}, {30, 40}}}, kRed}};
  const EncodedOps encoded = encode_ops(ops);
  // After the code come origin and size, two slots for shape parameters, the stroke width (0 for a
  // fill) and the colour.
  EXPECT_EQ(records(encoded.numbers), (std::vector<Record>{{0, 1, 2, 30, 40, 0, 0, 0, kRedWord}}));
  EXPECT_TRUE(encoded.texts.empty());
}

TEST(EncodeOpsTest, ShapeRecordsInFillAndStrokeMode) {
  const Rect r{{1, 2}, {3, 4}};
  const Paint red = kRed;
  const StrokeStyle style{.width = 2};
  const DrawOps ops{
      DrawOp::Stroke{shape::Rect{r}, style, red},
      DrawOp::Fill{shape::RoundedRect{5, r}, red},
      DrawOp::Stroke{shape::RoundedRect{5, r}, style, red},
      DrawOp::Fill{shape::Ellipse{r}, red},
      DrawOp::Stroke{shape::Ellipse{r}, style, red},
      DrawOp::Fill{shape::Arc{10, 20, r}, red},
      DrawOp::Stroke{shape::Arc{10, 20, r}, style, red},
      DrawOp::Stroke{shape::Line{{1, 2}, {3, 4}}, style, red},
  };
  const EncodedOps encoded = encode_ops(ops);
  // Most shapes have separate codes for fill and stroke. An arc uses 5 for both, so its two
  // records differ only in the width slot. The corner radius and the arc's two angles go into
  // slots 5 and 6, and a line stores its two end points where other shapes have origin and size.
  EXPECT_EQ(records(encoded.numbers), (std::vector<Record>{
                                          {1, 1, 2, 3, 4, 0, 0, 2, kRedWord},
                                          {2, 1, 2, 3, 4, 5, 0, 0, kRedWord},
                                          {13, 1, 2, 3, 4, 5, 0, 2, kRedWord},
                                          {3, 1, 2, 3, 4, 0, 0, 0, kRedWord},
                                          {4, 1, 2, 3, 4, 0, 0, 2, kRedWord},
                                          {5, 1, 2, 3, 4, 10, 20, 0, kRedWord},
                                          {5, 1, 2, 3, 4, 10, 20, 2, kRedWord},
                                          {6, 1, 2, 3, 4, 0, 0, 2, kRedWord},
                                      }));
  EXPECT_TRUE(encoded.texts.empty());
}

TEST(EncodeOpsTest, StrokeStyleRecordOnlyForNonDefaultStyles) {
  const Shape line = shape::Line{{0, 0}, {1, 0}};
  // A dash phase means nothing without a dash list, so this style still counts as the default and
  // gets no record of its own.
  StrokeStyle style{.width = 2, .dash_phase = 3};
  EXPECT_EQ(records(encode_ops(DrawOps{DrawOp::Stroke{line, style, kRed}}).numbers).size(), 1u);

  style.miter_limit = 4;
  auto encoded = encode_ops(DrawOps{DrawOp::Stroke{line, style, kRed}});
  // Once the miter limit differs, the whole style is written, including the phase of 3. The slots
  // are cap, join, miter limit, phase and dash count.
  EXPECT_EQ(records(encoded.numbers), (std::vector<Record>{{18, 0, 0, 4, 3, 0, 0, 0, 0},
                                                           {6, 0, 0, 1, 0, 0, 0, 2, kRedWord}}));
  // The empty dash list still takes its place in the texts, so a reader can take one text for each
  // style record.
  EXPECT_EQ(encoded.texts, (std::vector<std::string>{""}));

  StrokeStyle dashed = StrokeStyle::dashed({4, 2.5}, 1);
  dashed.cap = LineCap::Round;
  dashed.join = LineJoin::Bevel;
  encoded = encode_ops(DrawOps{DrawOp::Stroke{line, dashed, kRed}});
  // Round cap is 1, bevel join is 2, the miter limit keeps its default of 10, and the two dash
  // lengths are in the text.
  EXPECT_EQ(records(encoded.numbers)[0], (Record{18, 1, 2, 10, 0, 2, 0, 0, 0}));
  EXPECT_EQ(encoded.texts, (std::vector<std::string>{"4 2.5"}));
}

TEST(EncodeOpsTest, GradientsWriteTheirRecordBeforeTheShape) {
  const LinearGradient linear{
      ink_stops({{0.5, kRed}, {1, Color{0, 0, 1, 0.5}}}), {0, 0.5}, {1, 0.5}};
  const Rect r{{0, 0}, {10, 10}};
  const DrawOps ops{
      DrawOp::Fill{shape::Rect{r}, linear},
      DrawOp::Fill{shape::Rect{r}, RadialGradient{ink_stops({{0, kRed}}), {0.5, 0.25}, 3}},
      DrawOp::Stroke{shape::Rect{r}, StrokeStyle{.width = 1}, ConicGradient{{}, {0.5, 0.5}, 45}},
  };
  const EncodedOps encoded = encode_ops(ops);
  // Slot 5 of a gradient record is the number of stops and slot 6 the kind: 0 linear, 1 radial, 2
  // conic. The slots before them hold two points, a centre and radius, or a centre and angle. The
  // shape that follows carries white in place of a colour of its own.
  EXPECT_EQ(records(encoded.numbers), (std::vector<Record>{
                                          {14, 0, 0.5, 1, 0.5, 2, 0, 0, 0},
                                          {0, 0, 0, 10, 10, 0, 0, 0, kWhiteWord},
                                          {14, 0.5, 0.25, 3, 0, 1, 1, 0, 0},
                                          {0, 0, 0, 10, 10, 0, 0, 0, kWhiteWord},
                                          {14, 0.5, 0.5, 45, 0, 0, 2, 0, 0},
                                          {1, 0, 0, 10, 10, 0, 0, 1, kWhiteWord},
                                      }));
  // Each stop is an offset and a colour in hexadecimal; blue at half opacity is 7f0000ff. A
  // gradient without stops leaves an empty text.
  EXPECT_EQ(encoded.texts, (std::vector<std::string>{"0.5,ffff0000 1,7f0000ff", "0,ffff0000", ""}));
}

TEST(EncodeOpsTest, InksResolveAgainstTheEncodingThreadsPalette) {
  // The palette is set on a thread of its own, so the change does not reach tests that encode on
  // the main thread.
  std::thread([] {
    ink::Palette palette = ink::Palette::fallback(true);
    palette.colors[static_cast<int>(ink::SystemColor::Accent)] = Color{0, 1, 0, 1};
    ink::Palette::set_current(palette);
    const DrawOps ops{
        DrawOp::Fill{shape::Rect{}, ink::Ink(ink::System{ink::SystemColor::Accent, 0.5})},
        DrawOp::Fill{shape::Rect{},
                     LinearGradient::horizontal(ink::LightDark{kRed, Color{}},
                                                ink::System{ink::SystemColor::Accent, {}})},
        DrawOp::Shadow{ink::Ink(ink::LightDark{kRed, Color{0, 0, 1, 1}}), 2, 3, 4},
    };
    const EncodedOps encoded = encode_ops(ops);
    const auto r = records(encoded.numbers);
    ASSERT_EQ(r.size(), 4u);
    // The accent colour is opaque green, and the opacity of 0.5 brings its alpha down to 0x7F.
    EXPECT_EQ(r[0][8], 0x7F00FF00);
    // With this palette, LightDark yields its second colour: black for the first stop here, and
    // blue for the shadow below. The accent without an opacity stays fully opaque.
    EXPECT_EQ(encoded.texts, (std::vector<std::string>{"0,ff000000 1,ff00ff00"}));
    // The blur comes first in the operation but goes after the two offsets in the record.
    EXPECT_EQ(r[3], (Record{24, 3, 4, 2, 0, 0, 0, 0, 0xFF0000FF}));
  }).join();
}

TEST(EncodeOpsTest, Text) {
  const DrawOp plain = DrawOp::Text{
      "Hi", {}, {5, 6}, 14, kRed, {TextAnchor::Horizontal::Right, TextAnchor::Vertical::Baseline}};
  auto encoded = encode_ops(DrawOps{plain});
  // Slot 5 is the font size and slot 6 the packed anchor: Right and Baseline give 2 × 4 + 2 = 10.
  // With no font set, no font record is written.
  EXPECT_EQ(records(encoded.numbers), (std::vector<Record>{{7, 5, 6, 0, 0, 14, 10, 0, kRedWord}}));
  EXPECT_EQ(encoded.texts, (std::vector<std::string>{"Hi"}));

  // The literal is split after \x1e because the F and a that follow are hex digits and would be
  // read as part of the escape. The encoder replaces both control characters with spaces.
  const DrawOp styled = DrawOp::Text{"",
                                     CanvasFont{"Odd\x1e"
                                                "Fa\x1fmily",
                                                true, FontWeight::Bold},
                                     {0, 0},
                                     10,
                                     Color{0, 0, 0, 1},
                                     {}};
  encoded = encode_ops(DrawOps{styled});
  // The font record comes before the text it applies to and holds the weight and the italic flag.
  EXPECT_EQ(records(encoded.numbers),
            (std::vector<Record>{{19, 700, 1, 0, 0, 0, 0, 0, 0},
                                 {7, 0, 0, 0, 0, 10, 0, 0, 4278190080.0}}));
  // The family is followed by the drawn text, which keeps its entry even when it is empty.
  EXPECT_EQ(encoded.texts, (std::vector<std::string>{"Odd Fa mily", ""}));

  const DrawOp italic_only = DrawOp::Text{"x", CanvasFont{{}, true, {}}, {}, 10, kRed, {}};
  encoded = encode_ops(DrawOps{italic_only});
  // Italic alone is enough to call for a font record; the missing weight is written as 0 and the
  // missing family as an empty text.
  EXPECT_EQ(records(encoded.numbers)[0], (Record{19, 0, 1, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(encoded.texts, (std::vector<std::string>{"", "x"}));
}

TEST(EncodeOpsTest, Instances) {
  // Without offsets nothing would be drawn, so not even the shape is written.
  EXPECT_TRUE(encode_ops(DrawOps{DrawOp::Instances(shape::Rect{}, {}, std::nullopt, kRed)})
                  .numbers.empty());

  const Shape dot = shape::Ellipse{{{0, 0}, {2, 2}}};
  const std::vector<Point> offsets{{1, 2}, {3, 4}, {5, 6}, {7, 8}, {9, 10}};
  auto encoded = encode_ops(DrawOps{DrawOp::Instances(dot, offsets, std::nullopt, kRed)});
  // The header gives the number of offsets, and each record after it holds up to four points. Five
  // points fill one record and start a second, whose padding zeros would look like points at the
  // origin if the count were not known. The shape itself follows once, at the end.
  EXPECT_EQ(records(encoded.numbers), (std::vector<Record>{
                                          {20, 5, 0, 0, 0, 0, 0, 0, 0},
                                          {21, 1, 2, 3, 4, 5, 6, 7, 8},
                                          {21, 9, 10, 0, 0, 0, 0, 0, 0},
                                          {3, 0, 0, 2, 2, 0, 0, 0, kRedWord},
                                      }));

  StrokeStyle style{.width = 3, .cap = LineCap::Square};
  encoded = encode_ops(
      DrawOps{DrawOp::Instances(dot, {{1, 1}}, style, LinearGradient::vertical(kRed, kRed))});
  // All the extra records at once, in their fixed order: gradient, instance header, offsets,
  // stroke style, shape. The texts follow the same order, with the gradient stops before the empty
  // dash list.
  EXPECT_EQ(records(encoded.numbers), (std::vector<Record>{
                                          {14, 0.5, 0, 0.5, 1, 2, 0, 0, 0},
                                          {20, 1, 0, 0, 0, 0, 0, 0, 0},
                                          {21, 1, 1, 0, 0, 0, 0, 0, 0},
                                          {18, 2, 0, 10, 0, 0, 0, 0, 0},
                                          {4, 0, 0, 2, 2, 0, 0, 3, kWhiteWord},
                                      }));
  EXPECT_EQ(encoded.texts, (std::vector<std::string>{"0,ffff0000 1,ffff0000", ""}));
}

TEST(EncodeOpsTest, ImagesClipsAndStateOperations) {
  const Path path{{PathSeg::MoveTo{{0, 0}}, PathSeg::LineTo{{2, 0}}, PathSeg::Close{}}, true};
  const shape::Polygon polygon{{{0, 0}, {1, 0}, {1, 1}}};
  const DrawOps ops{
      DrawOp::Image{Rect{{1, 2}, {3, 4}}, 42, Rect{{5, 6}, {7, 8}}, 0.5},
      DrawOp::Image{std::nullopt, 7, Rect{{0, 0}, {1, 1}}, 1},
      DrawOp::Clip{shape::Rect{{{1, 2}, {3, 4}}}},
      DrawOp::Clip{shape::RoundedRect{2, {{1, 2}, {3, 4}}}},
      DrawOp::Clip{shape::Ellipse{{{1, 2}, {3, 4}}}},
      DrawOp::Clip{shape::Line{{4, 0}, {0, 3}}},
      DrawOp::Clip{shape::Arc{0, 90, {{1, 1}, {2, 2}}}},
      DrawOp::Clip{path},
      DrawOp::Clip{polygon},
      DrawOp::Shadow{},
      DrawOp::Shadow{kRed, std::numeric_limits<double>::quiet_NaN(), 1, 2},
      DrawOp::Shadow{kRed, -4, 1, 2},
      DrawOp::Blend{BlendMode::DestinationOut},
      DrawOp::Save{},
      DrawOp::Restore{},
      DrawOp::Concat{1, 2, 3, 4, 5, 6},
  };
  const EncodedOps encoded = encode_ops(ops);
  // A source rectangle gets a record of its own before the image; without one, just the image
  // record is written. Slot 6 of a clip tells its kind: 0 rectangle, 1 rounded, 2 ellipse, 3 path,
  // 4 polygon. A line or an arc clips to a plain rectangle: the line from (4, 0) to (0, 3) becomes
  // origin (0, 0) and size 4 by 3. A missing shadow is all zeros, and a NaN or negative blur is
  // written as 0.
  EXPECT_EQ(records(encoded.numbers), (std::vector<Record>{
                                          {23, 1, 2, 3, 4, 0, 0, 0, 0},
                                          {22, 5, 6, 7, 8, 42, 0.5, 0, 0},
                                          {22, 0, 0, 1, 1, 7, 1, 0, 0},
                                          {17, 1, 2, 3, 4, 0, 0, 0, 0},
                                          {17, 1, 2, 3, 4, 2, 1, 0, 0},
                                          {17, 1, 2, 3, 4, 0, 2, 0, 0},
                                          {17, 0, 0, 4, 3, 0, 0, 0, 0},
                                          {17, 1, 1, 2, 2, 0, 0, 0, 0},
                                          {17, geometry_key(path), 0, 0, 0, 1, 3, 0, 0},
                                          {17, geometry_key(polygon), 0, 0, 0, 0, 4, 0, 0},
                                          {24, 0, 0, 0, 0, 0, 0, 0, 0},
                                          {24, 1, 2, 0, 0, 0, 0, 0, kRedWord},
                                          {24, 1, 2, 0, 0, 0, 0, 0, kRedWord},
                                          {25, 7, 0, 0, 0, 0, 0, 0, 0},
                                          {8, 0, 0, 0, 0, 0, 0, 0, 0},
                                          {9, 0, 0, 0, 0, 0, 0, 0, 0},
                                          {10, 1, 2, 3, 4, 5, 6, 0, 0},
                                      }));
  // Only the path and polygon clips need a text; the other operations here fit entirely in their
  // records.
  EXPECT_EQ(encoded.texts, (std::vector<std::string>{"M 0 0 L 2 0 Z", "0,0 1,0 1,1"}));
}

TEST(EncodeOpsTest, PathsAndPolygonsAsTextOrGeometry) {
  const Path first{{PathSeg::MoveTo{{0, 0}}, PathSeg::LineTo{{1, 1}}}, false};
  const Path second{{PathSeg::MoveTo{{5, 5}}, PathSeg::Close{}}, true};
  const shape::Polygon triangle{{{0, 0}, {4, 0}, {0, 3}}};
  const DrawOps ops{
      DrawOp::Fill{first, kRed},
      DrawOp::Stroke{second, StrokeStyle{.width = 2}, kRed},
      DrawOp::Fill{triangle, kRed},
      DrawOp::Stroke{triangle, StrokeStyle{.width = 1}, kRed},
  };
  const double k1 = geometry_key(first), k2 = geometry_key(second), k3 = geometry_key(triangle);

  const EncodedOps as_text = encode_ops(ops);
  // Paths have their fill rule in slot 6, where 1 means even-odd, whereas a clip record has it in
  // slot 5. Both triangle records carry the same key.
  EXPECT_EQ(records(as_text.numbers), (std::vector<Record>{
                                          {15, k1, 0, 0, 0, 0, 0, 0, kRedWord},
                                          {16, k2, 0, 0, 0, 0, 1, 2, kRedWord},
                                          {11, k3, 0, 0, 0, 0, 0, 0, kRedWord},
                                          {12, k3, 0, 0, 0, 0, 0, 1, kRedWord},
                                      }));
  // The triangle is written twice: texts belong to operations in order and are not shared between
  // equal shapes.
  EXPECT_EQ(as_text.texts,
            (std::vector<std::string>{"M 0 0 L 1 1", "M 5 5 Z", "0,0 4,0 0,3", "0,0 4,0 0,3"}));

  const EncodedOpsWithGeometry with_geometry = encode_ops_with_geometry(ops);
  // Slots 2 and 3 now give the start and length of the shape's numbers in the geometry list. The
  // first path takes 3 + 3 = 6 numbers from 0, the second 3 + 1 = 4 from 6, and the triangles six
  // each from 10 and 16.
  EXPECT_EQ(records(with_geometry.numbers), (std::vector<Record>{
                                                {15, k1, 0, 6, 0, 0, 0, 0, kRedWord},
                                                {16, k2, 6, 4, 0, 0, 1, 2, kRedWord},
                                                {11, k3, 10, 6, 0, 0, 0, 0, kRedWord},
                                                {12, k3, 16, 6, 0, 0, 0, 1, kRedWord},
                                            }));
  // The four texts are still there but empty, so a text index means the same operation in both
  // forms.
  EXPECT_EQ(with_geometry.texts, (std::vector<std::string>(4)));
  EXPECT_EQ(with_geometry.geometry, (std::vector<double>{0, 0, 0, 1, 1, 1, 0, 5, 5, 4, 0,
                                                         0, 4, 0, 0, 3, 0, 0, 4, 0, 0, 3}));
}

}  // namespace
}  // namespace vesk_spec
