/*
 * Builds the debug texts of the geometry values and of the transform through one small builder.
 * Each to_string names the type, chains its fields in declaration order and ends with finish;
 * numbers go through append_decimal, and a rectangle nests the finished texts of its parts.
 */
#include "vesk_geometry/geometry.hpp"

#include "vesk_geometry/decimal.hpp"
#include "vesk_geometry/transform.hpp"

namespace vesk_geometry {

namespace {

// Appends "name: value" pairs in the debug form "Type { a: 1, b: 2 }".
class DebugForm {
 public:
  explicit DebugForm(std::string_view type) : out_(type) { out_ += " { "; }

  DebugForm& field(std::string_view name, double value) {
    separate(name);
    append_decimal(out_, value);
    return *this;
  }
  // Takes text that is already formatted and inserts it unquoted, which is how nested values are
  // written.
  DebugForm& field(std::string_view name, const std::string& text) {
    separate(name);
    out_ += text;
    return *this;
  }
  // Moves the buffer out, so it has to be the last call on a form.
  std::string finish() { return std::move(out_) + " }"; }

 private:
  // The comma goes before every field but the first, so finish has no trailing one to remove.
  void separate(std::string_view name) {
    if (!first_) out_ += ", ";
    first_ = false;
    out_ += name;
    out_ += ": ";
  }

  std::string out_;
  bool first_ = true;
};

}  // namespace

std::string to_string(const Point& point) {
  return DebugForm("Point").field("x", point.x).field("y", point.y).finish();
}

std::string to_string(const Size& size) {
  return DebugForm("Size").field("width", size.width).field("height", size.height).finish();
}

// Gives "Rect { origin: Point { x: 1, y: 2 }, size: Size { width: 3, height: 4.5 } }".
std::string to_string(const Rect& rect) {
  return DebugForm("Rect")
      .field("origin", to_string(rect.origin))
      .field("size", to_string(rect.size))
      .finish();
}

std::string to_string(const Insets& insets) {
  return DebugForm("Insets")
      .field("top", insets.top)
      .field("leading", insets.leading)
      .field("bottom", insets.bottom)
      .field("trailing", insets.trailing)
      .finish();
}

std::string to_string(const Transform& transform) {
  return DebugForm("Transform")
      .field("translate_x", transform.translate_x)
      .field("translate_y", transform.translate_y)
      .field("scale_x", transform.scale_x)
      .field("scale_y", transform.scale_y)
      .field("rotation", transform.rotation)
      .field("anchor_x", transform.anchor_x)
      .field("anchor_y", transform.anchor_y)
      .finish();
}

}  // namespace vesk_geometry
