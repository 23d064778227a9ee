// The planner's main window as the launcher opens it: its sizes, title, version and the catalog
// installed before anything is built.
#pragma once

#include <vesk_spec/window.hpp>

#include <string_view>

namespace veskapp::res {

// The version the planner reports (window options, About page, clean-exit line).
inline constexpr std::string_view kVersion = "1.0.2";

// Minimum content size 320 × 400 points, initial content size 1220 × 800, the English catalog
// with "en" as base locale, the title from the catalog message "app_title" in the current locale,
// version kVersion; everything else as the defaults have it. Called once at start-up.
vesk_spec::WindowOptions window_options();

}  // namespace veskapp::res
