// Ambient window values: per-window size-class and safe-area signals, automation's override,
// keyboard overlap and the safe-area seed.
#include <vesk_core/ambient/ambient.hpp>
#include <vesk_core/system_signals.hpp>
#include <vesk_core/toolbar/building.hpp>
#include <vesk_core/tree/access.hpp>

#include <vesk_reactive/scope.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>

namespace vesk_core::ambient {

namespace {

using vesk_reactive::Scope;
using vesk_reactive::Signal;

// The tree may already be on loan when a size class changes, for example from code running inside
// a tree call, so this goes through the `try_` form instead of requiring the loan.
void layout_if_free() {
  tree::try_with_tree([](tree::TreeOps& tree) { tree.layout_if_needed(); });
}

// Makes `classes` the effective classes unless they already are; a change lays out.
void make_effective(const WindowAmbient& record, vesk_spec::SizeClass classes) {
  // The untracked read keeps the caller from subscribing to the signal it is about to write. An
  // empty value differs from any classes, so a window's first report always sets the signal and
  // lays out.
  if (record.size_class.get_untracked() == classes) return;
  record.size_class.set(classes);
  layout_if_free();
}

// The whole text must be one finite number: "24" gives 24, while "24px", " 24", "inf" and an empty
// text give none.
std::optional<double> parse_number(std::string_view text) {
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) {
    return std::nullopt;
  }
  return value;
}

}  // namespace

// Bounds are inclusive and tested from the largest down, so 840 is Expanded and 839.5 is Medium.
// Below 600 wide or 480 high the field keeps its default. For example, 1024 by 768 gives Expanded
// width and Medium height.
vesk_spec::SizeClass size_class_for(double width, double height) {
  using vesk_spec::HeightClass;
  using vesk_spec::WidthClass;
  vesk_spec::SizeClass classes;
  if (width >= 1600) {
    classes.width = WidthClass::ExtraLarge;
  } else if (width >= 1200) {
    classes.width = WidthClass::Large;
  } else if (width >= 840) {
    classes.width = WidthClass::Expanded;
  } else if (width >= 600) {
    classes.width = WidthClass::Medium;
  }
  if (height >= 900) {
    classes.height = HeightClass::Expanded;
  } else if (height >= 480) {
    classes.height = HeightClass::Medium;
  }
  return classes;
}

// Finds the window's record or makes it on first use, so even a plain read can add one. The
// signals belong to the root scope and therefore outlive whichever scope happened to ask first.
WindowAmbient ambient_of(RNode root) {
  auto found = AMBIENT.with_shared([&](const auto& records) -> std::optional<WindowAmbient> {
    for (const auto& [key, record] : records) {
      if (key == root) return record;
    }
    return std::nullopt;
  });
  if (found) return *found;
  // This may use up the one-time seed, so the first record made after seeding gets it.
  const vesk_geometry::Insets insets = initial_safe_area();
  const Scope owner = Scope::root();
  WindowAmbient made{
      Signal<std::optional<vesk_spec::SizeClass>>::new_in(owner, std::nullopt),
      Signal<std::optional<vesk_spec::SizeClass>>::new_in(owner, std::nullopt),
      Signal<bool>::new_in(owner, false),
      Signal<vesk_geometry::Insets>::new_in(owner, insets),
      Signal<std::optional<vesk_geometry::Size>>::new_in(owner, std::nullopt),
  };
  AMBIENT.with([&](auto& records) { records.emplace_back(root, made); });
  return made;
}

RNode primary_root() {
  return tree::with_tree([](tree::TreeOps& tree) { return tree.root_node(); });
}

// ---- Size classes ----

std::optional<vesk_spec::SizeClass> size_class() {
  if (!root_alive()) return std::nullopt;
  // A window under construction wins over the primary root, so content being built reads the
  // classes of its own window.
  std::optional<RNode> window = toolbar::building_window();
  if (!window)
    window = tree::with_tree_if_free([](tree::TreeOps& tree) { return tree.root_node(); });
  if (!window) return std::nullopt;
  return window_size_class(*window);
}

std::optional<vesk_spec::SizeClass> window_size_class(RNode root) {
  return ambient_of(root).size_class.get();
}

std::optional<vesk_spec::SizeClass> window_size_class_untracked(RNode root) {
  return ambient_of(root).size_class.get_untracked();
}

void set_window_size_class(RNode root, vesk_spec::SizeClass classes) {
  const WindowAmbient record = ambient_of(root);
  // Recorded even while an override is active, so that `restore_reported_size_class` can return to
  // the latest report.
  record.reported.set(classes);
  if (record.overridden.get_untracked()) return;
  make_effective(record, classes);
}

void set_size_class(vesk_spec::SizeClass classes) {
  set_window_size_class(primary_root(), classes);
}

// Adds the keyboard's overlap back to the height, so showing a keyboard does not change the class.
// A window 400 by 420 with an overlap of 336 is classed at height 756, which is Medium.
vesk_spec::SizeClass resized_size_class(RNode root, double width, double height) {
  const std::optional<RNode> primary =
      tree::with_tree_if_free([](tree::TreeOps& tree) { return tree.root_node(); });
  const double overlap = KEYBOARD.with_shared([&](const std::vector<KeyboardOverlap>& entries) {
    for (const KeyboardOverlap& entry : entries) {
      // An overlap counts only for the exact size it was noted with; at any other size the height
      // is taken as given.
      if (entry.size.width != width || entry.size.height != height) continue;
      // An entry without a window stands for the primary one. If the tree is on loan, `primary` is
      // empty and such an entry matches nothing.
      const bool matches = entry.window ? *entry.window == root : primary == root;
      if (matches) return entry.overlap;
    }
    return 0.0;
  });
  return size_class_for(width, height + overlap);
}

void note_window_size(RNode root, vesk_geometry::Size size) {
  const WindowAmbient record = ambient_of(root);
  if (record.size.get_untracked() != size) record.size.set(size);
}

// Classes the width in units of text size: 1000 wide at scale 1.25 counts as 800, so Medium
// instead of Expanded. The height class is unchanged, and overridden classes are returned
// unscaled.
std::optional<vesk_spec::SizeClass> text_size_class(RNode root) {
  const WindowAmbient record = ambient_of(root);
  std::optional<vesk_spec::SizeClass> classes = record.size_class.get();
  if (!classes || record.overridden.get()) return classes;
  const std::optional<vesk_geometry::Size> size = record.size.get();
  if (!size) return classes;
  const double scale = text_scale();
  // The negated comparison also catches a NaN scale.
  if (!(scale > 0) || !std::isfinite(scale) || scale == 1) return classes;
  classes->width = size_class_for(size->width / scale, 0).width;
  return classes;
}

void override_size_class(vesk_spec::SizeClass classes) {
  const WindowAmbient record = ambient_of(primary_root());
  // Set before the classes change, so the layout that follows already sees the override.
  record.overridden.set(true);
  make_effective(record, classes);
}

void restore_reported_size_class() {
  const WindowAmbient record = ambient_of(primary_root());
  record.overridden.set(false);
  const std::optional<vesk_spec::SizeClass> reported = record.reported.get_untracked();
  // With nothing reported yet, the overridden classes stay in effect until the first report.
  if (!reported) return;
  make_effective(record, *reported);
}

void note_keyboard_overlap(std::optional<RNode> window, vesk_geometry::Size size, double overlap) {
  KEYBOARD.with([&](std::vector<KeyboardOverlap>& entries) {
    // Dropping the old entry first keeps at most one per window; an overlap of zero then simply
    // leaves it removed.
    std::erase_if(entries, [&](const KeyboardOverlap& entry) { return entry.window == window; });
    if (overlap > 0) entries.push_back(KeyboardOverlap{size, window, overlap});
  });
}

// ---- Safe area ----

vesk_geometry::Insets initial_safe_area() {
  // Taking the seed also empties it, so later windows fall through to the environment variable or
  // the default insets.
  if (auto seed = SEED.replace(std::nullopt)) return *seed;
  if (const char* top = std::getenv("VESK_SAFE_AREA_TOP")) {
    if (auto value = parse_number(top)) return vesk_geometry::Insets{*value, 0, 0, 0};
  }
  return vesk_geometry::Insets{};
}

// Affects only a record made afterwards; windows that already have one keep their insets.
void seed_safe_area(vesk_geometry::Insets insets) {
  SEED.set(insets);
}

void set_window_safe_area(RNode root, vesk_geometry::Insets insets) {
  ambient_of(root).safe_area.set(insets);
}

void set_safe_area(vesk_geometry::Insets insets) {
  set_window_safe_area(primary_root(), insets);
}

vesk_geometry::Insets window_safe_area(RNode root) {
  return ambient_of(root).safe_area.get();
}

vesk_geometry::Insets safe_area() {
  return window_safe_area(toolbar::current_page_window());
}

// ---- Bookkeeping ----

void forget_window(RNode root) {
  // A later lookup of the same root makes a new record with new signals, so signals kept from the
  // old one get no further updates.
  AMBIENT.with([&](auto& records) {
    std::erase_if(records, [&](const auto& record) { return record.first == root; });
  });
  KEYBOARD.with([&](std::vector<KeyboardOverlap>& entries) {
    std::erase_if(entries, [&](const KeyboardOverlap& entry) { return entry.window == root; });
  });
}

// The seed is left in place, so one still waiting applies to the first record made after the
// reset.
void reset_ambient() {
  AMBIENT.with([](auto& records) { records.clear(); });
  KEYBOARD.with([](std::vector<KeyboardOverlap>& entries) { entries.clear(); });
}

}  // namespace vesk_core::ambient
