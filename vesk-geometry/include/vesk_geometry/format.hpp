// fmt formatters for the geometry values, writing their debug forms and a colour's text form,
// so that log lines can hold them directly: vesk_log::info(target, "frame {}", rect).
#pragma once

#include <fmt/core.h>

#include <string>

#include "vesk_geometry/color.hpp"
#include "vesk_geometry/geometry.hpp"
#include "vesk_geometry/layout_direction.hpp"
#include "vesk_geometry/transform.hpp"

namespace vesk_geometry::detail {

// Parsing comes from the string_view formatter, so fill, alignment and width apply to the finished
// text as a whole: "{:>12}" puts three blanks before "1 0.5 0 1". The type T selects the to_string
// overload, and `text` keeps its result alive while the base writes it out.
template <typename T>
struct ToStringFormatter : fmt::formatter<std::string_view> {
  auto format(const T& value, fmt::format_context& ctx) const {
    const auto text = to_string(value);
    return fmt::formatter<std::string_view>::format(std::string_view(text), ctx);
  }
};

}  // namespace vesk_geometry::detail

template <>
struct fmt::formatter<vesk_geometry::Point>
    : vesk_geometry::detail::ToStringFormatter<vesk_geometry::Point> {};
template <>
struct fmt::formatter<vesk_geometry::Size>
    : vesk_geometry::detail::ToStringFormatter<vesk_geometry::Size> {};
template <>
struct fmt::formatter<vesk_geometry::Rect>
    : vesk_geometry::detail::ToStringFormatter<vesk_geometry::Rect> {};
template <>
struct fmt::formatter<vesk_geometry::Insets>
    : vesk_geometry::detail::ToStringFormatter<vesk_geometry::Insets> {};
template <>
struct fmt::formatter<vesk_geometry::Transform>
    : vesk_geometry::detail::ToStringFormatter<vesk_geometry::Transform> {};
template <>
struct fmt::formatter<vesk_geometry::Color>
    : vesk_geometry::detail::ToStringFormatter<vesk_geometry::Color> {};
// For this type to_string returns a view of a literal, not a std::string; the `auto` in the shared
// base accepts either, so no separate formatter body is needed.
template <>
struct fmt::formatter<vesk_geometry::LayoutDirection>
    : vesk_geometry::detail::ToStringFormatter<vesk_geometry::LayoutDirection> {};
