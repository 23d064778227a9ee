// The drawing engine behind the recording back end's image jobs, so tests see real pixels, PDF
// documents and PNG bytes.
#pragma once

#include <vesk_platform_drawing/engine.hpp>
#include <vesk_testing/recording_toolkit.hpp>

#include <memory>

namespace vesk_platform_drawing {

// Renders with the engine into a store of its own; inks resolve against `palette`.
std::shared_ptr<vesk_testing::ImageEngine> engine_answers(
    vesk_spec::ink::Palette palette = vesk_spec::ink::Palette{});

}  // namespace vesk_platform_drawing
