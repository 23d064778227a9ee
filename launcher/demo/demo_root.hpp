// The demo program's window: the default options ("Vesk", 480 × 640) and a root that fills the
// window with one coloured surface.
#pragma once

#include <vesk_core/startup.hpp>
#include <vesk_geometry/color.hpp>
#include <vesk_spec/window.hpp>

namespace vesk::demo {

// The colour the demo's surface shows.
inline constexpr vesk_geometry::Color kSurface{0.2, 0.4, 0.8, 1};

vesk_spec::WindowOptions options();
vesk_core::RootBuilder root();

}  // namespace vesk::demo
