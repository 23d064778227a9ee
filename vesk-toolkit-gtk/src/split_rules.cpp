/*
 * Turns a stored fraction into a divider position and a dragged position back into a fraction. The
 * first resize with a positive length only places the divider; later ones can report a new share.
 */
#include "split_rules.hpp"

#include <algorithm>
#include <cmath>

namespace vesk_toolkit_gtk::split {

double clamp_fraction(double fraction) {
  if (std::isnan(fraction)) return 0.5;
  return std::clamp(fraction, 0.0, 1.0);
}

double usable_length(double length, double handle) {
  return std::max(length - handle, 0.0);
}

double constrain_divider(double proposed, double min_size, double usable) {
  // The upper limit wins in a tight split: usable 100 and minimum 80 turn 50 into 20.
  return std::min(std::max(proposed, min_size), std::max(usable - min_size, 0.0));
}

SplitTrack::Resize SplitTrack::resized(double usable, double first_length, bool placing) {
  Resize out;
  if (!(usable > 0)) return out;
  if (!placed) {
    placed = true;
    out.place_at = usable * fraction;
    return out;
  }
  if (placing) return out;
  const double share = clamp_fraction(first_length / usable);
  if (std::abs(share - fraction) > 0.0001) {
    fraction = share;
    out.report = share;
  }
  return out;
}

std::optional<double> SplitTrack::set_fraction(double value, double usable) {
  fraction = clamp_fraction(value);
  if (!placed || !(usable > 0)) return std::nullopt;
  return usable * fraction;
}

}  // namespace vesk_toolkit_gtk::split
