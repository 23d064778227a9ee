// The explicit animation context: the animation that changes made now are shown with.
#pragma once

#include <vesk_core/root.hpp>

#include <vesk_spec/anim.hpp>

#include <optional>

namespace vesk_core::anim {

struct TlsGroupSlots {
  PlainCell<std::optional<vesk_spec::AnimSpec>> current_anim;
};

}  // namespace vesk_core::anim

VESK_CORE_ROOT_GROUP(vesk_core::anim::TlsGroupSlots)

namespace vesk_core::anim {

// The explicit animation of the current change (a plain cell; none outside an animation).
inline constexpr CellName<TlsGroupSlots, &TlsGroupSlots::current_anim> CURRENT_ANIM{};

// The animation of the explicit animation context the running code is inside, if any.
inline std::optional<vesk_spec::AnimSpec> current_anim() {
  return CURRENT_ANIM.get();
}

}  // namespace vesk_core::anim
