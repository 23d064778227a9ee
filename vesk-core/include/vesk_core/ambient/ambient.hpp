// Ambient window values: each window root's size classes and safe-area insets as reactive
// signals that pieces read (and are re-run by when they change), automation's size-class
// override, and the keyboard overlap that lets a window shortened by a keyboard keep its height
// class. Main thread only.
#pragma once

#include <vesk_core/root.hpp>
#include <vesk_core/tree/node.hpp>

#include <vesk_geometry/geometry.hpp>
#include <vesk_reactive/signal.hpp>
#include <vesk_spec/window.hpp>

#include <optional>
#include <utility>
#include <vector>

namespace vesk_core::ambient {

using tree::RNode;

// The ambient signals of one window root. They are created with the root scope current and
// outlive the window.
struct WindowAmbient {
  // The effective classes that pieces read; none until the window reports.
  vesk_reactive::Signal<std::optional<vesk_spec::SizeClass>> size_class;
  // The last classes the window itself reported.
  vesk_reactive::Signal<std::optional<vesk_spec::SizeClass>> reported;
  // True while automation overrides the size class.
  vesk_reactive::Signal<bool> overridden;
  vesk_reactive::Signal<vesk_geometry::Insets> safe_area;
  // The content size in points the window last reported; none until it reports.
  vesk_reactive::Signal<std::optional<vesk_geometry::Size>> size;
};

// How much of a window of `size` an on-screen keyboard covers; `window` none is a value of its
// own (it stands for the primary window).
struct KeyboardOverlap {
  vesk_geometry::Size size;
  std::optional<RNode> window;
  double overlap = 0;
};

struct TlsGroupSlots {
  LoanedCell<std::vector<std::pair<RNode, WindowAmbient>>> ambient;
  LoanedCell<std::vector<KeyboardOverlap>> keyboard;
  // Insets the back end provides before a window's ambient record exists.
  PlainCell<std::optional<vesk_geometry::Insets>> seed;
};

}  // namespace vesk_core::ambient

VESK_CORE_ROOT_GROUP(vesk_core::ambient::TlsGroupSlots)

namespace vesk_core::ambient {

inline constexpr CellName<TlsGroupSlots, &TlsGroupSlots::ambient> AMBIENT{};
inline constexpr CellName<TlsGroupSlots, &TlsGroupSlots::keyboard> KEYBOARD{};
inline constexpr CellName<TlsGroupSlots, &TlsGroupSlots::seed> SEED{};

// ---- Size classes ----

// The classes of a window of that size in points: width 4 from 1600, 3 from 1200, 2 from 840,
// 1 from 600, else 0; height 2 from 900, 1 from 480, else 0. Not a number gives class 0.
vesk_spec::SizeClass size_class_for(double width, double height);

// Tracked read of the current window's classes; none without a framework root or a usable tree.
std::optional<vesk_spec::SizeClass> size_class();
// Tracked read of the window's classes.
std::optional<vesk_spec::SizeClass> window_size_class(RNode root);
std::optional<vesk_spec::SizeClass> window_size_class_untracked(RNode root);
// The window reports new classes: they become effective unless an override is in force or they
// are already effective; a real change runs the tree's layout when the tree is free.
void set_window_size_class(RNode root, vesk_spec::SizeClass classes);
// `set_window_size_class` for the primary window.
void set_size_class(vesk_spec::SizeClass classes);
// The classes of a window of that size, the height grown by the keyboard overlap noted for
// exactly that window and size.
vesk_spec::SizeClass resized_size_class(RNode root, double width, double height);
// Records the content size in points the window reports (beside its classes).
void note_window_size(RNode root, vesk_geometry::Size size);
// Tracked read of the window's classes as its text sees them: the width class of a window as
// much narrower as the desktop's text is larger than usual (at twice the usual size a window 1220
// points wide is in the class of one 610 wide), or wider as it is smaller; the height class as
// reported. The effective classes themselves while automation overrides them or before the
// window reported its size. Follows the desktop's text size (re-run when it changes).
std::optional<vesk_spec::SizeClass> text_size_class(RNode root);
// Automation: makes `classes` the primary window's effective classes until restored.
void override_size_class(vesk_spec::SizeClass classes);
// Automation: ends the override; the last reported classes (if any) become effective again.
void restore_reported_size_class();
// Records the keyboard overlap of a window of that size; zero or less clears the window's entry.
void note_keyboard_overlap(std::optional<RNode> window, vesk_geometry::Size size, double overlap);

// ---- Safe area ----

// The seed when one is stored (taking it), else a top inset from VESK_SAFE_AREA_TOP when it
// parses as a number, else zero insets.
vesk_geometry::Insets initial_safe_area();
// The next ambient record created starts with these insets.
void seed_safe_area(vesk_geometry::Insets insets);
void set_window_safe_area(RNode root, vesk_geometry::Insets insets);
// For the primary window (fatal without a tree or while it is in use).
void set_safe_area(vesk_geometry::Insets insets);
// Tracked reads.
vesk_geometry::Insets window_safe_area(RNode root);
// For the current window (fatal without a tree or while it is in use).
vesk_geometry::Insets safe_area();

// ---- Bookkeeping ----

// Removes the window's record and its keyboard entries (the record's signals stay alive).
void forget_window(RNode root);
// Empties the records and the keyboard entries (not the seed).
void reset_ambient();
// The tree's primary window root (fatal without a tree or while it is in use).
RNode primary_root();
// The window's ambient record, created on first use.
WindowAmbient ambient_of(RNode root);

}  // namespace vesk_core::ambient
