// Natural sizes and first baselines of the leaf views, by kind.
#pragma once

#include <gtk/gtk.h>

#include <optional>
#include <string_view>

#include "vesk_geometry/geometry.hpp"
#include "vesk_spec/size_proposal.hpp"

namespace vesk_toolkit_gtk {

vesk_geometry::Size measure_view(GtkWidget* widget, std::string_view kind,
                                 const vesk_spec::SizeProposal& proposal);
// From the view's top to its first baseline when it is given `width` × `height`; none for kinds
// without a baseline and for a baseline outside the height.
std::optional<double> baseline_of(GtkWidget* widget, std::string_view kind, double width,
                                  double height);

}  // namespace vesk_toolkit_gtk
