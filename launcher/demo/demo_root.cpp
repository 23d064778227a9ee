/*
 * Supplies the two things the demo hands to its launch: window options left at their defaults, and
 * a root builder whose piece is one childless container leaf painted with kSurface.
 */
#include "demo_root.hpp"

#include <vesk_core/build.hpp>
#include <vesk_spec/props.hpp>

namespace vesk::demo {

vesk_spec::WindowOptions options() {
  return vesk_spec::WindowOptions{};
}

vesk_core::RootBuilder root() {
  return [] {
    return vesk_core::build::AnyPiece(vesk_core::build::PieceFn{[](vesk_core::build::BuildCx& cx) {
      vesk_spec::props::ContainerProps surface;
      surface.background = vesk_spec::Paint(vesk_spec::ink::Ink(kSurface));
      return cx.leaf("vesk.container", surface, {});
    }});
  };
}

}  // namespace vesk::demo
