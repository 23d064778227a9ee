// What the start-up sources and tests share: the VESK_WINDOW rule, the settling of the launch
// options before the run loop, and the event routes start-up installs.
#pragma once

#include <vesk_core/tree/events.hpp>

#include <vesk_geometry/geometry.hpp>
#include <vesk_spec/window.hpp>

#include <optional>
#include <string_view>

namespace vesk_core::startup::detail {

// The content size a VESK_WINDOW value asks for: the value split at its first "x" (lower case
// only), both parts trimmed of white space and read as decimal numbers (exponent, sign and the
// words for infinity allowed), both greater than zero. None in every other case.
std::optional<vesk_geometry::Size> window_size_from(std::string_view value);

// Settles the options before the run loop: without an application name and with a non-empty
// title, the name becomes a copy of the title; the title is decorated; VESK_WINDOW (when set to
// valid text that `window_size_from` accepts) replaces the content width and height.
void settle_launch_options(vesk_spec::WindowOptions& options);

// The routes of the event pump as start-up installs them.
tree::EventRoutes event_routes();

}  // namespace vesk_core::startup::detail
