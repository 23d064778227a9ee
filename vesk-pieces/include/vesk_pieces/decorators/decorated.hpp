// The modifier wrapper: a piece with the modifiers applied to it, each stored as a one-shot
// operation. Building it builds the piece once and threads that build through the wraps (the
// first applied innermost), runs node operations on the piece's own node and records the
// outermost node as standing for it. Every setter returns the same type, so chains of any length
// keep the type `Decorated<P>`.
#pragma once

#include <vesk_pieces/canvas/reactive.hpp>
#include <vesk_pieces/decorators/a11y.hpp>
#include <vesk_pieces/decorators/chrome_ops.hpp>
#include <vesk_pieces/decorators/identity.hpp>
#include <vesk_pieces/decorators/interaction.hpp>
#include <vesk_pieces/decorators/layout_ops.hpp>
#include <vesk_pieces/decorators/operations.hpp>
#include <vesk_pieces/decorators/surface.hpp>
#include <vesk_pieces/image/vector_builder.hpp>

#include <vesk_core/build.hpp>
#include <vesk_core/element_id.hpp>
#include <vesk_core/layout.hpp>
#include <vesk_core/tree/node.hpp>
#include <vesk_geometry/geometry.hpp>
#include <vesk_spec/paint.hpp>
#include <vesk_spec/symbol.hpp>

#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace vesk_pieces::decorators {

using canvas::IntoReactiveValue;
using vesk_core::build::AnyPiece;
using vesk_core::build::Piece;
using vesk_core::element_id::ElementId;
using vesk_core::layout::Dimension;

namespace detail {
// Records the outer node as standing for the inner one, through the thread's tree.
void record_outer(RNode inner, RNode outer);
}  // namespace detail

template <Piece P>
class Decorated {
 public:
  // The piece with no modifiers yet.
  explicit Decorated(P inner) : inner_(std::move(inner)) {}

  Decorated(Decorated&&) = default;
  Decorated& operator=(Decorated&&) = default;

  // ---- The wrapper itself ----

  // Appends a wrap (the last appended ends up outermost).
  Decorated push(Wrap wrap) && {
    wraps_.push_back(std::move(wrap));
    return std::move(*this);
  }
  // Appends an operation on the piece's own node, run right after the piece is built.
  Decorated push_node(NodeOp op) && {
    node_ops_.push_back(std::move(op));
    return std::move(*this);
  }
  // Appends an operation on the outermost node, run once every wrap has built.
  Decorated push_outer(NodeOp op) && {
    outer_ops_.push_back(std::move(op));
    return std::move(*this);
  }
  // The same operations around f(inner).
  template <typename F>
  requires Piece<std::invoke_result_t<F, P>>
  auto map_inner(F f) && {
    using Q = std::invoke_result_t<F, P>;
    Decorated<Q> mapped(std::invoke(std::move(f), std::move(inner_)));
    mapped.wraps_ = std::move(wraps_);
    mapped.node_ops_ = std::move(node_ops_);
    mapped.outer_ops_ = std::move(outer_ops_);
    return mapped;
  }
  // f(self) when the condition holds; otherwise self, and f is never called.
  template <typename F>
  requires std::same_as<std::invoke_result_t<F, Decorated>, Decorated> Decorated
  apply_if(bool condition, F f) && {
    if (condition) return std::invoke(std::move(f), std::move(*this));
    return std::move(*this);
  }
  // Erases the type: the returned piece builds this one.
  AnyPiece any() && { return AnyPiece::from(std::move(*this)); }

  // The wrapped piece, for forwarding its own setters.
  P& inner() { return inner_; }
  const P& inner() const { return inner_; }
  std::size_t wrap_count() const { return wraps_.size(); }
  std::size_t node_op_count() const { return node_ops_.size(); }

  RNode build(BuildCx& cx) &&;

  // ---- A wrapped navigation description's builder calls ----

  template <typename... A>
  requires requires(P piece, A&&... args) {
    { std::move(piece).items(std::forward<A>(args)...) } -> std::same_as<P>;
  }
  Decorated items(A&&... args) && {
    inner_ = std::move(inner_).items(std::forward<A>(args)...);
    return std::move(*this);
  }
  template <typename... A>
  requires requires(P piece, A&&... args) {
    { std::move(piece).item(std::forward<A>(args)...) } -> std::same_as<P>;
  }
  Decorated item(A&&... args) && {
    inner_ = std::move(inner_).item(std::forward<A>(args)...);
    return std::move(*this);
  }

  // ---- Layout ----

  // Growth along the axis (weight 1).
  Decorated grow(Dimension dimension) && {
    return std::move(*this).push(
        op_grow(1.0, dimension != Dimension::Height, dimension != Dimension::Width));
  }
  // Insets: an Insets value, a number or a spacing token for every edge, a signal of one of
  // those, or a closure computing Insets.
  template <IntoReactiveValue<vesk_geometry::Insets> S>
  Decorated padding(S&& insets) && {
    return std::move(*this).push(
        op_padding(canvas::into_reactive<vesk_geometry::Insets>(std::forward<S>(insets))));
  }
  // A fixed width and height (each constant or computed).
  template <IntoReactiveValue<double> W, IntoReactiveValue<double> H>
  Decorated frame(W&& width, H&& height) && {
    return std::move(*this).push(op_frame(canvas::into_reactive<double>(std::forward<W>(width)),
                                          canvas::into_reactive<double>(std::forward<H>(height))));
  }
  // A fixed width; the content decides the height.
  template <IntoReactiveValue<double> W>
  Decorated width(W&& width) && {
    return std::move(*this).push(
        op_frame(canvas::into_reactive<double>(std::forward<W>(width)), std::nullopt));
  }
  template <IntoReactiveValue<double> W>
  Decorated min_width(W&& minimum) && {
    return std::move(*this).push(
        op_min_width(canvas::into_reactive<double>(std::forward<W>(minimum))));
  }
  template <IntoReactiveValue<double> W>
  Decorated max_width(W&& maximum) && {
    return std::move(*this).push(
        op_max_width(canvas::into_reactive<double>(std::forward<W>(maximum))));
  }
  // The content at its own size at one of nine positions (0 top-left, 4 centre, 8 bottom-right).
  Decorated aligned(std::uint8_t position) && {
    return std::move(*this).push(op_aligned(position));
  }
  // A second piece over the content, at one of nine positions; the content decides the size.
  Decorated overlay_aligned(AnyPiece overlay, std::uint8_t position) && {
    return std::move(*this).push(op_overlay_aligned(std::move(overlay), position));
  }

  // ---- Appearance ----

  // A background paint: a colour, ink, system colour, gradient or paint, a signal of one, or a
  // closure computing one.
  template <IntoReactiveValue<vesk_spec::Paint> S>
  Decorated background(S&& paint) && {
    return std::move(*this).push(
        op_background(canvas::into_reactive<vesk_spec::Paint>(std::forward<S>(paint))));
  }
  // Rounds all four corners by the radius in points and clips the content to them.
  template <IntoReactiveValue<double> S>
  Decorated corner_radius(S&& radius) && {
    const Reactive<double> points = canvas::into_reactive<double>(std::forward<S>(radius));
    Reactive<Surface> surface = Surface{};
    if (const double* fixed = points.constant_value()) {
      surface = rounded_surface(*fixed);
    } else {
      surface = Reactive<Surface>::computed([points] { return rounded_surface(points.get()); });
    }
    return std::move(*this).push(op_styled_surface(std::move(surface), true));
  }
  template <IntoReactiveValue<double> S>
  Decorated opacity(S&& opacity) && {
    return std::move(*this).push(
        op_opacity(canvas::into_reactive<double>(std::forward<S>(opacity))));
  }
  // Padding of 12 points inside a clipped section card of radius 10.
  Decorated card() && {
    return std::move(*this)
        .push(op_padding(vesk_geometry::Insets{12, 12, 12, 12}))
        .push(op_surface(10, 0));
  }

  // ---- Identity and node access ----

  Decorated id(ElementId id) && { return std::move(*this).push_node(op_id(std::move(id))); }
  template <typename F>
  requires std::convertible_to<std::invoke_result_t<F&>, ElementId> Decorated id_of(F compute) && {
    return std::move(*this).push_node(op_id_of(std::move(compute)));
  }
  // Enables or disables the subtree: a flag, a signal of one or a closure computing one.
  template <IntoReactiveValue<bool> S>
  Decorated enabled(S&& flag) && {
    return std::move(*this).push(op_enabled(canvas::into_reactive<bool>(std::forward<S>(flag))));
  }
  // ---- Interaction and accessibility ----

  // Runs the action for every tap on the node while the build's scope lives.
  Decorated on_tap(std::function<void()> action) && {
    return std::move(*this).push(op_on_tap(std::move(action)));
  }
  // The same with the tap's location.
  Decorated on_tap_at(std::function<void(vesk_geometry::Point)> action) && {
    return std::move(*this).push(op_on_tap_at(std::move(action)));
  }
  Decorated selectable() && { return std::move(*this).push(op_selectable()); }
  // The pointer cursor over the node: a cursor, a shape, a signal or a closure computing one.
  template <IntoReactiveValue<vesk_spec::Cursor> S>
  Decorated cursor(S&& cursor) && {
    return std::move(*this).push(
        op_cursor(canvas::into_reactive<vesk_spec::Cursor>(std::forward<S>(cursor))));
  }
  // Runs the action for every step of a drag on the node (only along `axis` when given).
  Decorated on_drag(std::function<void(const shapes::Drag&)> action,
                    std::optional<vesk_core::gesture::Axis> axis = std::nullopt) && {
    return std::move(*this).push(op_on_drag(std::move(action), axis));
  }
  // A context menu computed whenever it is asked for: a closure of the point where it is asked
  // for, or of nothing, returning the entries.
  template <IntoContextMenu C>
  Decorated context_menu(C&& content) && {
    return std::move(*this).push(op_context_menu_fn(into_context_menu(std::forward<C>(content))));
  }

  // ---- Window chrome ----

  // Toolbar entries (one, a list, a closure returning a list, or a source) for the page or
  // window the piece is built in, for as long as the piece lives.
  template <::vesk_pieces::toolbar::IntoToolbarSource T>
  Decorated toolbar(T&& entries) && {
    return std::move(*this).push(
        op_toolbar(::vesk_pieces::toolbar::into_source(std::forward<T>(entries))));
  }
  // Installs the page search once the piece is built.
  Decorated searchable(nav::Search search) && {
    return std::move(*this).push(op_searchable(std::move(search)));
  }

  // Describes the node to assistive technologies; `configure` fills the builder once.
  template <typename F>
  requires std::convertible_to<std::invoke_result_t<F, A11yBuilder>, A11yBuilder> Decorated
  a11y(F configure) && {
    return std::move(*this).push(op_a11y(std::move(configure)));
  }

  // ---- Setters forwarded to the wrapped piece ----

  // Marks a wrapped vector as decorative; the modifiers stay as they are.
  Decorated decorative() && requires image::VectorBuilder<P> {
    inner_ = std::move(inner_).decorative();
    return std::move(*this);
  }

  // Hands the node built inside to `f` once, for adjustments no modifier offers.
  template <typename F>
  requires std::invocable<F&, RNode> Decorated tweak(F f) && {
    return std::move(*this).push(op_tweak(std::move(f)));
  }

  // ---- Settings of a wrapped list, forwarded to it; the modifiers stay as they are ----

  template <typename F>
  requires requires(P piece, F f) {
    { std::move(piece).on_selection(std::move(f)) } -> std::same_as<P>;
  }
  Decorated on_selection(F f) && {
    inner_ = std::move(inner_).on_selection(std::move(f));
    return std::move(*this);
  }
  template <typename F>
  requires requires(P piece, F f) {
    { std::move(piece).selected_rows(std::move(f)) } -> std::same_as<P>;
  }
  Decorated selected_rows(F f) && {
    inner_ = std::move(inner_).selected_rows(std::move(f));
    return std::move(*this);
  }
  template <typename B>
  requires requires(P piece, B target) {
    { std::move(piece).scroll_to_row(std::move(target)) } -> std::same_as<P>;
  }
  Decorated scroll_to_row(B target) && {
    inner_ = std::move(inner_).scroll_to_row(std::move(target));
    return std::move(*this);
  }
  template <typename Q = P>
  requires requires(Q piece) {
    { std::move(piece).multi_select() } -> std::same_as<Q>;
  }
  Decorated multi_select() && {
    inner_ = std::move(inner_).multi_select();
    return std::move(*this);
  }

  // ---- Settings of a wrapped list item, forwarded to it ----

  template <typename S = P>
  requires requires(S piece, vesk_spec::Symbol symbol) {
    { std::move(piece).symbol(symbol) } -> std::same_as<S>;
  }
  Decorated symbol(vesk_spec::Symbol symbol) && {
    inner_ = std::move(inner_).symbol(symbol);
    return std::move(*this);
  }

  // ---- Setters of the wrapped control, forwarded (the operations stay as they are) ----

  // A button's action, or a text field's or text area's submit action.
  template <typename F>
  requires requires(P piece, F f) { std::move(piece).action(std::move(f)); }
  Decorated action(F f) && {
    inner_ = std::move(inner_).action(std::move(f));
    return std::move(*this);
  }
  template <typename F>
  requires requires(P piece, F f) { std::move(piece).on_submit(std::move(f)); }
  Decorated on_submit(F f) && {
    inner_ = std::move(inner_).on_submit(std::move(f));
    return std::move(*this);
  }
  template <typename S = P>
  requires requires(S piece) { std::move(piece).compact(); }
  Decorated compact() && {
    inner_ = std::move(inner_).compact();
    return std::move(*this);
  }
  template <typename S = P>
  requires requires(S piece) { std::move(piece).min_lines(std::uint32_t{1}); }
  Decorated min_lines(std::uint32_t lines) && {
    inner_ = std::move(inner_).min_lines(lines);
    return std::move(*this);
  }
  template <typename S = P>
  requires requires(S piece) { std::move(piece).max_lines(std::uint32_t{1}); }
  Decorated max_lines(std::uint32_t lines) && {
    inner_ = std::move(inner_).max_lines(lines);
    return std::move(*this);
  }

 private:
  template <Piece Q>
  friend class Decorated;

  static Surface rounded_surface(double points) {
    Surface surface;
    surface.radius = SurfaceRadius::fixed(points);
    return surface;
  }

  P inner_;
  std::vector<Wrap> wraps_;
  std::vector<NodeOp> node_ops_;
  std::vector<NodeOp> outer_ops_;
};

template <Piece P>
RNode Decorated<P>::build(BuildCx& cx) && {
  // The slot the inner step fills with the piece's node; shared so that a step a wrap keeps
  // beyond its call never writes into a finished build.
  auto slot = std::make_shared<std::optional<RNode>>();
  const bool wrapped = !wraps_.empty();
  BuildStep step = [inner = std::move(inner_), ops = std::move(node_ops_),
                    holder = slot](BuildCx& inner_cx) mutable -> RNode {
    const RNode node = vesk_core::build::build_piece(std::move(inner), inner_cx);
    for (NodeOp& op : ops) {
      NodeOp taken = std::move(op);
      taken(node);
    }
    ops.clear();
    *holder = node;
    holder.reset();
    return node;
  };
  for (Wrap& wrap : wraps_) {
    Wrap taken = std::move(wrap);
    step = taken(std::move(step));
  }
  wraps_.clear();
  const RNode outer = run_step(step, cx);
  if (wrapped && slot->has_value()) detail::record_outer(**slot, outer);
  for (NodeOp& op : outer_ops_) {
    NodeOp taken = std::move(op);
    taken(outer);
  }
  outer_ops_.clear();
  return outer;
}

// Starts a chain of modifiers around a piece.
template <Piece P>
Decorated<std::decay_t<P>> decorate(P&& piece) {
  return Decorated<std::decay_t<P>>(std::forward<P>(piece));
}

// The modifier entry points of a plain piece type `Self` (derive from Decorate<Self>). The
// members are templates so that nothing names `Decorated<Self>` while `Self` is still incomplete.
template <typename Self>
class Decorate {
 public:
  // The piece with no modifiers yet, to chain any modifier on.
  template <typename S = Self>
  Decorated<S> decorated() && {
    return Decorated<S>(std::move(self()));
  }
  template <typename S = Self>
  Decorated<S> id(ElementId id) && {
    return std::move(*this).template decorated<S>().id(std::move(id));
  }
  template <typename S = Self>
  Decorated<S> grow(Dimension dimension) && {
    return std::move(*this).template decorated<S>().grow(dimension);
  }
  template <typename S = Self>
  Decorated<S> card() && {
    return std::move(*this).template decorated<S>().card();
  }
  // The piece itself erased, without a wrapper.
  AnyPiece any() && { return AnyPiece::from(std::move(self())); }

 private:
  Self& self() { return static_cast<Self&>(*this); }
};

}  // namespace vesk_pieces::decorators
