// The scroll container: one content piece inside a native scroll view, with an axis, hidden
// indicators, content insets, bounce, magnification within a range, snapping, scrolling on
// request, and the offset, phase and magnification reported into bindings.
#pragma once

#include <vesk_pieces/tokens.hpp>

#include <vesk_core/build.hpp>
#include <vesk_core/tree/node.hpp>

#include <vesk_geometry/geometry.hpp>
#include <vesk_reactive/binding.hpp>
#include <vesk_spec/event.hpp>
#include <vesk_spec/props.hpp>

#include <cstdint>
#include <optional>
#include <utility>

namespace vesk_pieces::containers {

// The scroll phases the container and the back end agree on.
inline constexpr vesk_spec::ScrollPhase kPhaseIdle{0};
inline constexpr vesk_spec::ScrollPhase kPhaseInteracting{1};
inline constexpr vesk_spec::ScrollPhase kPhaseMomentum{2};

// How long after the last offset an emulated scroll turns idle again.
inline constexpr std::uint32_t kQuietMs = 150;

// Everything a scroll container is set up with besides its content.
struct ScrollSettings {
  std::uint8_t axis = 0;  // 0 vertical, 1 horizontal
  bool hide_indicators = false;
  std::uint8_t bounce = 2;  // 0 never, 1 always, 2 automatic
  bool dismiss_keyboard = false;
  vesk_geometry::Insets content_insets;
  std::optional<std::pair<double, double>> zoom_range;  // minimum, maximum
  std::optional<vesk_spec::props::ScrollSnap> snap;
  std::optional<vesk_reactive::AnyBinding<std::optional<vesk_core::tree::ScrollTarget>>> scroll_to;
  std::optional<vesk_reactive::AnyBinding<vesk_geometry::Point>> offset;
  std::optional<vesk_reactive::AnyBinding<vesk_spec::ScrollPhase>> phase;
  std::optional<vesk_reactive::AnyBinding<double>> zoom;
};

// The creation record of a horizontal scroll view with every other setting at its default, as
// rows that scroll use it.
vesk_spec::props::ScrollProps row_scroll_props();

namespace detail {

// Fatal unless the range is ordered and free of NaN.
void check_zoom_range(double minimum, double maximum);

// The scroll node under the context's parent, for the settings as the back end answers them.
class ScrollBuild {
 public:
  // Asks the back end's capabilities and creates the node.
  ScrollBuild(vesk_core::build::BuildCx& cx, const ScrollSettings& settings);
  vesk_core::build::RNode node() const { return node_; }
  // Starts the watches and registers the handlers the settings ask for, in the current scope.
  void attach(vesk_core::build::BuildCx& cx, ScrollSettings settings) const;

 private:
  vesk_core::build::RNode node_;
  bool phases_wanted_ = false;
  bool native_phases_ = false;
  bool dismiss_here_ = false;
};

}  // namespace detail

template <vesk_core::build::Piece C>
class Scroll {
 public:
  explicit Scroll(C content) : content_(std::move(content)) {}

  Scroll axis(std::uint8_t axis) && {
    settings_.axis = axis;
    return std::move(*this);
  }
  Scroll hide_indicators(bool hide) && {
    settings_.hide_indicators = hide;
    return std::move(*this);
  }
  Scroll bounce(std::uint8_t bounce) && {
    settings_.bounce = bounce;
    return std::move(*this);
  }
  Scroll dismiss_keyboard(bool dismiss) && {
    settings_.dismiss_keyboard = dismiss;
    return std::move(*this);
  }
  Scroll content_insets(vesk_geometry::Insets insets) && {
    settings_.content_insets = insets;
    return std::move(*this);
  }
  // Stops the program unless minimum ≤ maximum and neither is NaN.
  Scroll zoom_range(std::optional<std::pair<double, double>> range) && {
    if (range) detail::check_zoom_range(range->first, range->second);
    settings_.zoom_range = range;
    return std::move(*this);
  }
  Scroll snap(std::optional<vesk_spec::props::ScrollSnap> snap) && {
    settings_.snap = std::move(snap);
    return std::move(*this);
  }
  // Writing a target into the binding scrolls to it once; the container clears it again.
  Scroll scroll_to(
      vesk_reactive::AnyBinding<std::optional<vesk_core::tree::ScrollTarget>> binding) && {
    settings_.scroll_to = std::move(binding);
    return std::move(*this);
  }
  // Receives the offsets the view reports.
  Scroll offset(vesk_reactive::AnyBinding<vesk_geometry::Point> binding) && {
    settings_.offset = std::move(binding);
    return std::move(*this);
  }
  // Receives the scroll phase.
  Scroll phase(vesk_reactive::AnyBinding<vesk_spec::ScrollPhase> binding) && {
    settings_.phase = std::move(binding);
    return std::move(*this);
  }
  // The magnification, both ways.
  Scroll zoom(vesk_reactive::AnyBinding<double> binding) && {
    settings_.zoom = std::move(binding);
    return std::move(*this);
  }

  const ScrollSettings& settings() const { return settings_; }

  // Creates the "vesk.scroll" node under the context's parent, builds the content as its only
  // child and connects the bindings. Answers the scroll node.
  vesk_core::build::RNode build(vesk_core::build::BuildCx& cx) && {
    const detail::ScrollBuild made(cx, settings_);
    vesk_core::build::BuildCx inner{made.node()};
    vesk_core::build::build_piece(std::move(content_), inner);
    made.attach(cx, std::move(settings_));
    return made.node();
  }

 private:
  C content_;
  ScrollSettings settings_;
};

}  // namespace vesk_pieces::containers
