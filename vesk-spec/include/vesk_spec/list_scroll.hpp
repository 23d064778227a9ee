// A request to scroll a native list, which a back end may perform itself.
#pragma once

#include <cstdint>

namespace vesk_spec {

struct ListScrollRequest {
  enum class Target : std::uint8_t { End = 0, Row = 1 };
  enum class Position : std::uint8_t { Nearest = 0, Top = 1, Center = 2, Bottom = 3 };

  Target target = Target::End;
  std::uint64_t row = 0;  // for Row; clamped to the last row
  bool animated = false;
  Position position = Position::Nearest;  // nearest scrolls as little as needed

  bool operator==(const ListScrollRequest&) const = default;
};

}  // namespace vesk_spec
