// Positions, sizes, rectangles and edge insets in points: the plain values that the element
// tree, the layout engine, the drawing model and the back end pass around.
#pragma once

#include <string>

namespace vesk_geometry {

struct Point {
  double x = 0;
  double y = 0;

  bool operator==(const Point&) const = default;
};

struct Size {
  double width = 0;
  double height = 0;

  bool operator==(const Size&) const = default;
};

// `origin` is the top-left corner (the corner with the smallest coordinates while the size is
// not negative). A negative width or height is representable.
struct Rect {
  Point origin;
  Size size;

  bool operator==(const Rect&) const = default;
};

// Distances from the four edges of a rectangle. `leading` is the edge where lines of text start
// (left under left-to-right layout), `trailing` the opposite one. Positive values move an edge
// inwards, or outwards where an area is grown by insets; all zero means no insets.
struct Insets {
  double top = 0;
  double leading = 0;
  double bottom = 0;
  double trailing = 0;

  bool operator==(const Insets&) const = default;
};

// Debug forms, such as "Size { width: 3, height: 4.5 }", numbers in their decimal form.
std::string to_string(const Point& point);
std::string to_string(const Size& size);
std::string to_string(const Rect& rect);
std::string to_string(const Insets& insets);

}  // namespace vesk_geometry
