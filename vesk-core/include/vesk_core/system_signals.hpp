// System settings as per-thread reactive values: the appearance and its palette, reduced
// motion and the text size, refreshed when the back end reports a change; plus the modifier
// override and text typing that automation uses. Each signal is created on first use in a
// detached scope and lives for the rest of the thread. Main thread only.
#pragma once

#include <vesk_core/root.hpp>
#include <vesk_core/tree/node.hpp>

#include <vesk_geometry/layout_direction.hpp>
#include <vesk_reactive/signal.hpp>
#include <vesk_spec/chrome_state.hpp>
#include <vesk_spec/font.hpp>
#include <vesk_spec/ink.hpp>
#include <vesk_spec/key.hpp>

#include <cstdint>
#include <optional>
#include <string_view>

namespace vesk_core::system_signals {

struct TlsGroupSlots {
  PlainCell<std::optional<vesk_reactive::Signal<vesk_spec::ink::Palette>>> palette_signal;
  PlainCell<std::optional<vesk_reactive::Signal<bool>>> dark_signal;
  PlainCell<std::optional<vesk_reactive::Signal<bool>>> reduce_motion_signal;
  // Its value means nothing; a change means that the system text size changed.
  PlainCell<std::optional<vesk_reactive::Signal<std::uint64_t>>> text_scale_epoch;
  // The user-interface layout direction; none until decided.
  PlainCell<std::optional<vesk_geometry::LayoutDirection>> direction;
  PlainCell<std::optional<vesk_spec::Modifiers>> modifier_override;
};

}  // namespace vesk_core::system_signals

VESK_CORE_ROOT_GROUP(vesk_core::system_signals::TlsGroupSlots)

namespace vesk_core {

namespace system_signals {
inline constexpr CellName<TlsGroupSlots, &TlsGroupSlots::palette_signal> PALETTE_SIGNAL{};
inline constexpr CellName<TlsGroupSlots, &TlsGroupSlots::dark_signal> DARK_SIGNAL{};
inline constexpr CellName<TlsGroupSlots, &TlsGroupSlots::reduce_motion_signal>
    REDUCE_MOTION_SIGNAL{};
inline constexpr CellName<TlsGroupSlots, &TlsGroupSlots::text_scale_epoch> TEXT_SCALE_EPOCH{};
inline constexpr CellName<TlsGroupSlots, &TlsGroupSlots::direction> DIRECTION{};
inline constexpr CellName<TlsGroupSlots, &TlsGroupSlots::modifier_override> MODIFIER_OVERRIDE{};
}  // namespace system_signals

// ---- Reads (tracked reads subscribe the running effect or memo) ----

// A copy of the palette signal's value (created from `read_system_palette` on first use).
vesk_spec::ink::Palette palette();
// Whether the effective appearance is dark. Creating the signal asks the tree (fatal without a
// tree or while it is in use).
bool dark_mode();
// Whether motion is to be reduced: forced by the test switch, else the toolkit's setting.
bool reduce_motion();
// The text scale factor for the font: 1 without a framework root or usable tree; re-runs the
// reader after `note_text_size_changed`.
double text_scale_of(const vesk_spec::Font& font);
// `text_scale_of` for the default font value.
double text_scale();
// How many times the system text size changed since it was first asked (untracked; it needs no
// tree): what measures are kept against, so that they are taken anew at another text size.
std::uint64_t text_size_generation();

// ---- Notifications from the back end and start-up (never fail) ----

// Re-reads dark mode and the palette from the tree; nothing when the tree is absent or in use.
void note_appearance_changed();
// Re-reads the toolkit's reduce-motion setting; nothing when the tree is absent or in use.
void note_motion_changed();
// Moves the text-scale epoch on and re-measures every node when the tree is free.
void note_text_size_changed();

// ---- Commands ----

// Forces light, dark or the system's appearance through the tree (fatal without a tree or
// while it is in use), then `note_appearance_changed`.
void set_appearance(vesk_spec::Appearance appearance);

// ---- Helpers ----

// The palette the toolkit reports now when the tree is installed and free, else the thread's
// current palette; either way it becomes the thread's current palette.
vesk_spec::ink::Palette read_system_palette();

}  // namespace vesk_core
