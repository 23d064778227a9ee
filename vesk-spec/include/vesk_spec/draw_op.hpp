// Drawing lists: the operations a canvas records and a back end replays in order against a
// drawing state of clip, transform, shadow and blend mode. A list is a plain value that can be
// compared, copied and sent to a painter thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "vesk_geometry/color.hpp"
#include "vesk_geometry/geometry.hpp"
#include "vesk_spec/font.hpp"
#include "vesk_spec/ink.hpp"
#include "vesk_spec/paint.hpp"
#include "vesk_spec/shape.hpp"
#include "vesk_spec/stroke_style.hpp"

namespace vesk_spec {

// Which point of a text's box lies at the text operation's origin.
struct TextAnchor {
  enum class Horizontal : std::uint8_t { Left, Center, Right };
  enum class Vertical : std::uint8_t { Top, Middle, Baseline, Bottom };

  Horizontal horizontal = Horizontal::Left;
  Vertical vertical = Vertical::Top;

  // 4 × horizontal + vertical, 0 to 11.
  constexpr std::uint8_t pack() const {
    return static_cast<std::uint8_t>(4 * static_cast<int>(horizontal) + static_cast<int>(vertical));
  }
  // Rounds to the nearest whole number (halves away from zero), clamps to 0..11 (not-a-number
  // gives 0) and splits into horizontal (number / 4) and vertical (number % 4).
  static TextAnchor unpack(double number);

  bool operator==(const TextAnchor&) const = default;
};

// The compositing mode of the operations that follow a Blend.
enum class BlendMode : std::uint8_t {
  Normal,
  Multiply,
  Screen,
  Overlay,
  Darken,
  Lighten,
  PlusLighter,
  DestinationOut,
};

// The wire opcodes that open each record of an encoded drawing list.
struct OpCode {
  enum Value : std::uint8_t {
    FillRect,
    StrokeRect,
    FillRoundedRect,
    FillEllipse,
    StrokeEllipse,
    DrawArc,
    DrawLine,
    DrawText,
    Save,
    Restore,
    Concat,
    FillPolygon,
    StrokePolygon,
    StrokeRoundedRect,
    SetGradient,
    FillPath,
    StrokePath,
    Clip,
    SetStrokeStyle,
    SetFont,
    BeginInstances,
    InstanceOffsets,
    DrawImage,
    SetImageSource,
    SetShadow,
    SetBlend,
  };

  Value value = FillRect;

  constexpr OpCode() = default;
  constexpr OpCode(Value v) : value(v) {}

  // The opcode whose code equals `number` exactly; nothing for any other number (25.5, -0.5).
  static std::optional<OpCode> from_wire(double number);
  constexpr double wire() const { return value; }

  constexpr bool operator==(const OpCode&) const = default;
};

// The alternatives of a drawing operation.
namespace draw_op {

// Fills a shape; a gradient spreads over the shape's bounding rectangle, clipped to the shape.
struct Fill {
  Shape shape;
  Paint paint;
  bool operator==(const Fill&) const = default;
};

// Strokes a shape's outline; a gradient spreads over the shape's bounding rectangle.
struct Stroke {
  Shape shape;
  StrokeStyle style;
  Paint paint;
  bool operator==(const Stroke&) const = default;
};

// Draws UTF-8 text at `origin`, `size` points, in a colour that recorders resolved already.
struct Text {
  std::string text;
  CanvasFont font;
  Point origin;
  double size = 0;
  Color color;
  TextAnchor anchor;
  bool operator==(const Text&) const = default;
};

// The fields of an Instances operation, kept in one record of their own.
struct InstancesData {
  Shape shape;
  std::vector<Point> offsets;         // the shape moved by each, as one combined outline
  std::optional<StrokeStyle> stroke;  // stroked when present, else filled
  Paint paint;
  bool operator==(const InstancesData&) const = default;
};

// The same shape at each of a list of offsets. Owns its separately allocated data; copies copy
// it. Reached through `->` and `*`.
class Instances {
 public:
  Instances() : data_(std::make_unique<InstancesData>()) {}
  Instances(Shape shape, std::vector<Point> offsets, std::optional<StrokeStyle> stroke, Paint paint)
      : data_(std::make_unique<InstancesData>(InstancesData{
            std::move(shape), std::move(offsets), std::move(stroke), std::move(paint)})) {}
  explicit Instances(InstancesData data)
      : data_(std::make_unique<InstancesData>(std::move(data))) {}
  Instances(const Instances& other) : data_(std::make_unique<InstancesData>(*other)) {}
  Instances(Instances&& other) noexcept = default;
  Instances& operator=(const Instances& other) {
    if (this != &other) data_ = std::make_unique<InstancesData>(*other);
    return *this;
  }
  Instances& operator=(Instances&& other) noexcept = default;

  // A moved-from value reads as empty data.
  const InstancesData& operator*() const { return data_ ? *data_ : empty(); }
  const InstancesData* operator->() const { return &**this; }
  InstancesData& operator*() {
    if (!data_) data_ = std::make_unique<InstancesData>();
    return *data_;
  }
  InstancesData* operator->() { return &**this; }

  bool operator==(const Instances& other) const { return **this == *other; }

 private:
  static const InstancesData& empty();
  std::unique_ptr<InstancesData> data_;
};

// Draws part (`source`, in the bitmap's units; all of it when absent) of the registered bitmap
// `image`, scaled into `dest`.
struct Image {
  std::optional<Rect> source;
  std::uint64_t image = 0;
  Rect dest;
  double opacity = 1;
  bool operator==(const Image&) const = default;
};

// Intersects the current clip with a shape.
struct Clip {
  Shape shape;
  bool operator==(const Clip&) const = default;
};

// Sets the shadow of the operations that follow; no colour clears it. A negative blur counts
// as 0 when drawn.
struct Shadow {
  std::optional<ink::Ink> color;
  double blur = 0;
  double dx = 0;
  double dy = 0;
  bool operator==(const Shadow&) const = default;
};

struct Blend {
  BlendMode mode = BlendMode::Normal;
  bool operator==(const Blend&) const = default;
};

// Pushes the drawing state (clip, transform, shadow, blend mode).
struct Save {
  bool operator==(const Save&) const = default;
};

// Pops the state of the matching Save; without one it has no effect.
struct Restore {
  bool operator==(const Restore&) const = default;
};

// Multiplies the current transform by the matrix mapping (x, y) to
// (a·x + c·y + tx, b·x + d·y + ty).
struct Concat {
  double a = 1;
  double b = 0;
  double c = 0;
  double d = 1;
  double tx = 0;
  double ty = 0;
  bool operator==(const Concat&) const = default;
};

}  // namespace draw_op

// One operation of a drawing list; eleven alternatives in this order.
struct DrawOp : std::variant<draw_op::Fill, draw_op::Stroke, draw_op::Text, draw_op::Instances,
                             draw_op::Image, draw_op::Clip, draw_op::Shadow, draw_op::Blend,
                             draw_op::Save, draw_op::Restore, draw_op::Concat> {
  using Fill = draw_op::Fill;
  using Stroke = draw_op::Stroke;
  using Text = draw_op::Text;
  using Instances = draw_op::Instances;
  using Image = draw_op::Image;
  using Clip = draw_op::Clip;
  using Shadow = draw_op::Shadow;
  using Blend = draw_op::Blend;
  using Save = draw_op::Save;
  using Restore = draw_op::Restore;
  using Concat = draw_op::Concat;

  using variant::variant;

  bool operator==(const DrawOp& other) const;
};

using DrawOps = std::vector<DrawOp>;

}  // namespace vesk_spec
