// System settings as per-thread signals: appearance and palette, reduced motion, text scale.
#include <vesk_core/motion.hpp>
#include <vesk_core/system_signals.hpp>
#include <vesk_core/test_switches.hpp>
#include <vesk_core/tree/access.hpp>

#include <vesk_reactive/scope.hpp>

#include <cstddef>
#include <utility>

namespace vesk_core {

namespace {

using vesk_reactive::Scope;
using vesk_reactive::Signal;
using vesk_spec::ink::Palette;

// The signal kept in the cell `name`, created on first use from `make()` in a new detached
// scope. When computing the first value already created the signal, that one is kept.
template <typename T, typename Name, typename Make>
Signal<T> signal_of(Name name, Make&& make) {
  if (auto existing = name.get()) return *existing;
  T initial = std::forward<Make>(make)();
  if (auto existing = name.get()) return *existing;
  Signal<T> made = Signal<T>::new_in(Scope::detached(), std::move(initial));
  name.set(made);
  return made;
}

bool forced_or(bool reading) {
  return testing::forced_reduce_motion() || reading;
}

Signal<bool> dark_signal() {
  return signal_of<bool>(system_signals::DARK_SIGNAL, [] {
    return tree::with_tree([](tree::TreeOps& tree) { return tree.dark_mode(); });
  });
}

Signal<std::uint64_t> text_scale_epoch() {
  return signal_of<std::uint64_t>(system_signals::TEXT_SCALE_EPOCH,
                                  [] { return std::uint64_t{0}; });
}

}  // namespace

Palette read_system_palette() {
  const std::optional<Palette> reported = tree::with_tree_if_free([](tree::TreeOps& tree) {
    Palette palette;
    palette.dark = tree.dark_mode();
    for (std::size_t i = 0; i < vesk_spec::ink::kSystemColorCount; ++i) {
      palette.colors[i] = tree.system_color(static_cast<vesk_spec::ink::SystemColor>(i));
    }
    return palette;
  });
  const Palette palette = reported ? *reported : Palette::current();
  Palette::set_current(palette);
  return palette;
}

Palette palette() {
  return signal_of<Palette>(system_signals::PALETTE_SIGNAL, [] { return read_system_palette(); })
      .get();
}

bool dark_mode() {
  return dark_signal().get();
}

bool reduce_motion() {
  return signal_of<bool>(system_signals::REDUCE_MOTION_SIGNAL,
                         [] { return forced_or(REDUCE_MOTION.get()); })
      .get();
}

double text_scale_of(const vesk_spec::Font& font) {
  if (!root_alive() || tree::tree_absent()) return 1.0;
  text_scale_epoch().track();
  const std::optional<double> scale =
      tree::with_tree_if_free([&](tree::TreeOps& tree) { return tree.text_scale(font); });
  return scale.value_or(1.0);
}

double text_scale() {
  return text_scale_of(vesk_spec::Font{});
}

std::uint64_t text_size_generation() {
  if (!root_alive()) return 0;
  return text_scale_epoch().get_untracked();
}

void note_appearance_changed() {
  const std::optional<bool> dark =
      tree::with_tree_if_free([](tree::TreeOps& tree) { return tree.dark_mode(); });
  if (!dark) return;
  if (auto signal = system_signals::DARK_SIGNAL.get()) {
    signal->set(*dark);
  } else {
    system_signals::DARK_SIGNAL.set(Signal<bool>::new_in(Scope::detached(), *dark));
  }
  const Palette palette = read_system_palette();
  if (auto signal = system_signals::PALETTE_SIGNAL.get()) signal->set(palette);
}

void note_motion_changed() {
  const std::optional<bool> reading =
      tree::with_tree_if_free([](tree::TreeOps& tree) { return tree.reduce_motion(); });
  if (!reading) return;
  REDUCE_MOTION.set(*reading);
  if (auto signal = system_signals::REDUCE_MOTION_SIGNAL.get()) signal->set(forced_or(*reading));
}

void note_text_size_changed() {
  if (auto epoch = system_signals::TEXT_SCALE_EPOCH.get()) epoch->set(epoch->get_untracked() + 1);
  tree::try_with_tree([](tree::TreeOps& tree) {
    tree.invalidate_all_measurements();
    tree.layout_if_needed();
  });
}

void set_appearance(vesk_spec::Appearance appearance) {
  tree::with_tree([&](tree::TreeOps& tree) { tree.set_appearance(appearance); });
  note_appearance_changed();
}

}  // namespace vesk_core
