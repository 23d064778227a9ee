// Size-class names as automation steps write them.
#pragma once

#include <vesk_spec/window.hpp>

#include <optional>
#include <string_view>

namespace vesk_script {

// Exactly "compact", "medium", "expanded", "large" or "extra-large"; none otherwise.
std::optional<vesk_spec::WidthClass> parse_width_class(std::string_view text);
// Exactly "compact", "medium" or "expanded"; none otherwise.
std::optional<vesk_spec::HeightClass> parse_height_class(std::string_view text);

}  // namespace vesk_script
