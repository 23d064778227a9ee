// The visual transform of an element-tree node, applied by the back end on top of the node's
// frame: translation, scale and rotation about an anchor given as fractions of the node's size.
#pragma once

#include <string>

namespace vesk_geometry {

// Seven numbers in this order; the default value is the identity (0, 0, 1, 1, 0, 0.5, 0.5). A
// node without a transform behaves as if it had the identity.
struct Transform {
  double translate_x = 0;
  double translate_y = 0;
  double scale_x = 1;
  double scale_y = 1;
  double rotation = 0;    // degrees
  double anchor_x = 0.5;  // fraction of the node's width from the frame's origin
  double anchor_y = 0.5;  // fraction of the node's height

  static constexpr Transform identity() { return {}; }

  bool operator==(const Transform&) const = default;
};

// Debug form: "Transform { translate_x: 0, translate_y: 0, scale_x: 1, ... }".
std::string to_string(const Transform& transform);

}  // namespace vesk_geometry
