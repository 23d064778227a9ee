// The pointer shape over a view: none (the view stops overriding the pointer), a standard shape,
// or a platform cursor named by a string. A shape a platform does not offer falls back to the
// arrow.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

namespace vesk_spec {

enum class CursorShape : std::uint8_t {
  Arrow,
  PointingHand,
  IBeam,
  VerticalIBeam,
  Crosshair,
  OpenHand,
  ClosedHand,
  NotAllowed,
  ContextualMenu,
  Copy,
  Link,
  ZoomIn,
  ZoomOut,
  ColumnResize,
  RowResize,
  LeftRightResize,
  UpDownResize,
  ResizeNorth,
  ResizeSouth,
  ResizeEast,
  ResizeWest,
  ResizeNorthEast,
  ResizeNorthWest,
  ResizeSouthEast,
  ResizeSouthWest,
};

namespace cursor {
// The view stops overriding the pointer; a pointer the back end had hidden shows again.
struct None {
  bool operator==(const None&) const = default;
};
struct Named {
  std::string name;
  bool operator==(const Named&) const = default;
};
}  // namespace cursor

struct Cursor : std::variant<cursor::None, CursorShape, cursor::Named> {
  using None = cursor::None;
  using Named = cursor::Named;
  using variant::variant;
  Cursor() : variant(cursor::None{}) {}

  bool operator==(const Cursor& other) const;
};

}  // namespace vesk_spec
