// The gesture module's per-thread state that the event pump uses: the pointer-kind signal.
#pragma once

#include <vesk_core/root.hpp>

#include <vesk_reactive/signal.hpp>
#include <vesk_spec/pointer.hpp>

#include <optional>

namespace vesk_core::gesture {

struct TlsGroupSlots {
  PlainCell<std::optional<vesk_reactive::Signal<vesk_spec::PointerKind>>> pointer;
};

}  // namespace vesk_core::gesture

VESK_CORE_ROOT_GROUP(vesk_core::gesture::TlsGroupSlots)

namespace vesk_core::gesture {

// The pointer-kind signal, created on first use (plain cell; none before).
inline constexpr CellName<TlsGroupSlots, &TlsGroupSlots::pointer> POINTER{};

// The pointer-kind signal, created the first time with the tree's primary pointer (or with the
// mouse when no tree is installed). Main thread.
vesk_reactive::Signal<vesk_spec::PointerKind> pointer_signal();

}  // namespace vesk_core::gesture
