#pragma once
// The arithmetic of a two-pane split: the stored fraction, the usable length, the first
// placement and the user's drags.

#include <optional>

namespace vesk_toolkit_gtk::split {

// Keeps a fraction within 0 … 1 (a NaN becomes the even split).
double clamp_fraction(double fraction);

// The length the panes share: the split's length along its axis less the handle, at least 0.
double usable_length(double length, double handle);

// Where the user may put the divider: at least `min_size`, at most usable − `min_size` (never
// below 0).
double constrain_divider(double proposed, double min_size, double usable);

// One split's tracking of its divider.
struct SplitTrack {
  double fraction = 0.5;
  double min_size = 80;
  bool placed = false;

  // What a resize of the panes asks for.
  struct Resize {
    std::optional<double> place_at;  // the back end moves the divider here (first placement)
    std::optional<double> report;    // the user moved it: the new fraction to report
  };

  // The panes were laid out with the first pane `first_length` long out of `usable`.
  // `placing` is true while the back end itself moves the divider.
  Resize resized(double usable, double first_length, bool placing);

  // A patched fraction: stored clamped; the divider position to apply at once once placed.
  std::optional<double> set_fraction(double value, double usable);
};

}  // namespace vesk_toolkit_gtk::split
