// Small leaves: a progress bar or spinner, a divider line, and a flexible spacer for stacks.
// Each builds one node.
#pragma once

#include <vesk_pieces/canvas/reactive.hpp>
#include <vesk_pieces/decorators/decorated.hpp>
#include <vesk_pieces/sources/fraction_source.hpp>

#include <vesk_core/build.hpp>
#include <vesk_core/layout.hpp>

#include <optional>
#include <span>
#include <utility>

namespace vesk_pieces::leaves {

using vesk_core::build::BuildCx;
using vesk_core::tree::RNode;

// A determinate bar over a fraction (stretching across its container), or without one an
// indeterminate spinner of its own size.
class Progress : public decorators::Decorate<Progress> {
 public:
  // A turning spinner of regular size.
  Progress() = default;

  // A bar showing the fraction: a number, a closure or a number signal, kept in 0..1.
  template <sources::IntoFractionValue F>
  Progress value(F&& fraction) && {
    value_ = sources::into_fraction(std::forward<F>(fraction));
    return std::move(*this);
  }
  // Whether the spinner turns (not used by a bar): a flag, a signal or a closure.
  template <canvas::IntoReactiveValue<bool> S>
  Progress animating(S&& flag) && {
    animating_ = canvas::into_reactive<bool>(std::forward<S>(flag));
    return std::move(*this);
  }
  Progress large(bool large = true) && {
    large_ = large;
    return std::move(*this);
  }

  RNode build(BuildCx& cx) &&;

 private:
  std::optional<sources::FractionSource> value_;
  canvas::Reactive<bool> animating_ = true;
  bool large_ = false;
};

// A turning spinner of regular size.
inline Progress spinner() {
  return Progress();
}
// A bar showing the fraction.
template <sources::IntoFractionValue F>
Progress progress(F&& fraction) {
  return Progress().value(std::forward<F>(fraction));
}

// A thin separating line: horizontal (stretching across) or vertical (stretching down).
class Divider : public decorators::Decorate<Divider> {
 public:
  explicit Divider(bool vertical = false) : vertical_(vertical) {}
  RNode build(BuildCx& cx) &&;

 private:
  bool vertical_;
};

inline Divider divider() {
  return Divider(false);
}
inline Divider vertical_divider() {
  return Divider(true);
}

// The layout of a vertical divider: measured as a horizontal one with width and height
// exchanged.
class VerticalLeaf final : public vesk_core::layout::Layout {
 public:
  vesk_geometry::Size measure(vesk_core::layout::LayoutOps& ops, std::span<const RNode> children,
                              const vesk_core::layout::SizeProposal& proposal) override;
  void place(vesk_core::layout::LayoutOps&, std::span<const RNode>,
             const vesk_geometry::Rect&) override {}
};

// Invisible flexible space: inside a stack with a known length it shares the spare length along
// the stack's axis with the other spacers; anywhere else it is 0 × 0.
class Spacer {
 public:
  RNode build(BuildCx& cx) &&;
};

inline Spacer spacer() {
  return Spacer();
}

}  // namespace vesk_pieces::leaves
