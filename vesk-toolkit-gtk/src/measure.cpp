// Natural sizes by kind: the fitting size GTK reports, with the floors and fixed extents each kind
// keeps whatever its theme says, and baselines of text centred in the height the view is given.
#include "measure_internal.hpp"

#include <algorithm>
#include <climits>
#include <cmath>

#include "controls_internal.hpp"
#include "labels_internal.hpp"
#include "text_area_internal.hpp"
#include "vesk_spec/builtin.hpp"

namespace vesk_toolkit_gtk {

namespace {

// A proposal side as a GTK size: a whole, non-negative number of pixels, or -1 for none.
int for_size(std::optional<double> side) {
  if (!side || !std::isfinite(*side) || *side < 0) return -1;
  return static_cast<int>(std::min(std::ceil(*side), static_cast<double>(INT_MAX / 2)));
}

struct Fitting {
  double width = 0;
  double height = 0;
};

// The natural width, and the natural height for that width.
Fitting fitting(GtkWidget* widget) {
  int minimum = 0, natural_width = 0, natural_height = 0;
  gtk_widget_measure(widget, GTK_ORIENTATION_HORIZONTAL, -1, &minimum, &natural_width, nullptr,
                     nullptr);
  gtk_widget_measure(widget, GTK_ORIENTATION_VERTICAL, natural_width, &minimum, &natural_height,
                     nullptr, nullptr);
  return {static_cast<double>(natural_width), static_cast<double>(natural_height)};
}

double usable(std::optional<double> side, double otherwise) {
  return side && std::isfinite(*side) ? std::max(*side, 0.0) : otherwise;
}

vesk_geometry::Size measure_label(GtkWidget* widget, const vesk_spec::SizeProposal& proposal) {
  if (!GTK_IS_LABEL(widget)) return {0, 0};
  const double limit = usable(proposal.width, 1'000'000);
  int minimum = 0, natural = 0;
  int natural_height = 0;
  // A label that does not wrap is as high at every width. GTK lays a label's text out again
  // whenever the width it measures at changes, and its width measure ends on the unlimited
  // width while its height measure takes the least (an ellipsized label's): measured for its
  // height first, the label lays its text out once fewer.
  const bool wraps = gtk_label_get_wrap(GTK_LABEL(widget));
  if (!wraps) {
    gtk_widget_measure(widget, GTK_ORIENTATION_VERTICAL, -1, &minimum, &natural_height, nullptr,
                       nullptr);
  }
  gtk_widget_measure(widget, GTK_ORIENTATION_HORIZONTAL, -1, &minimum, &natural, nullptr, nullptr);
  const double width = std::min(std::ceil(static_cast<double>(natural)), limit);
  if (wraps) {
    gtk_widget_measure(widget, GTK_ORIENTATION_VERTICAL,
                       static_cast<int>(std::min(width, static_cast<double>(INT_MAX / 2))),
                       &minimum, &natural_height, nullptr, nullptr);
  }
  double height = std::ceil(static_cast<double>(natural_height));
  // One line never takes more than its line height, whatever the theme pads.
  if (const auto line = single_line_height(widget)) height = std::min(height, std::ceil(*line));
  return {width, height};
}

}  // namespace

vesk_geometry::Size measure_view(GtkWidget* widget, std::string_view kind,
                                 const vesk_spec::SizeProposal& proposal) {
  if (kind == "vesk.label") return measure_label(widget, proposal);
  if (kind == "vesk.button") {
    // No wider than the room proposed: a title too long for it (large text in a narrow column)
    // is shortened with an ellipsis inside the button rather than running past the column.
    const Fitting fit = fitting(widget);
    return {std::min(std::ceil(fit.width), std::ceil(usable(proposal.width, 1'000'000))),
            std::ceil(fit.height)};
  }
  if (kind == "vesk.toggle") {
    const Fitting fit = fitting(widget);
    return {std::ceil(fit.width), std::ceil(fit.height)};
  }
  if (kind == "vesk.slider") {
    const Fitting fit = fitting(widget);
    return {usable(proposal.width, 180), std::ceil(std::max(fit.height, 21.0))};
  }
  if (kind == "vesk.picker") {
    const Fitting fit = fitting(widget);
    return {std::max(std::ceil(fit.width), 60.0), std::max(std::ceil(fit.height), 22.0)};
  }
  if (kind == "vesk.text_field") {
    const Fitting fit = fitting(widget);
    return {usable(proposal.width, std::max(fit.width, 160.0)),
            std::ceil(std::max(fit.height, 22.0))};
  }
  if (kind == "vesk.list_item") {
    const Fitting fit = fitting(widget);
    return {usable(proposal.width, std::ceil(fit.width)), std::max(std::ceil(fit.height), 28.0)};
  }
  if (kind == "vesk.list" || kind == "vesk.tree") {
    return {usable(proposal.width, 0), usable(proposal.height, 0)};
  }
  if (kind == "vesk.divider") return {usable(proposal.width, 0), 5};
  if (kind == "vesk.progress") {
    if (progress_spins(widget)) return {20, 20};
    return {usable(proposal.width, 180), 20};
  }
  if (kind == "vesk.text_area") return measure_text_area(widget, proposal.width);
  if (proposal.width && proposal.height) {
    return {usable(proposal.width, 0), usable(proposal.height, 0)};
  }
  const Fitting fit = fitting(widget);
  return {usable(proposal.width, fit.width), usable(proposal.height, fit.height)};
}

std::optional<double> baseline_of(GtkWidget* widget, std::string_view kind, double width,
                                  double height) {
  if (!vesk_spec::kind_has_baseline(kind)) return std::nullopt;
  int minimum = 0, natural = 0, minimum_baseline = -1, natural_baseline = -1;
  gtk_widget_measure(widget, GTK_ORIENTATION_VERTICAL, for_size(width), &minimum, &natural,
                     &minimum_baseline, &natural_baseline);
  if (natural_baseline < 0) return std::nullopt;
  // The text line sits centred in the height the view is given, never above its top.
  double y = natural_baseline;
  if (std::isfinite(height)) y += std::max((height - natural) * 0.5, 0.0);
  if (!(y > 0 && y < height)) return std::nullopt;
  return y;
}

}  // namespace vesk_toolkit_gtk
