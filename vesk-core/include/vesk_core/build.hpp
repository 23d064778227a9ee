// The piece protocol: a piece is a value that builds itself, once, into element-tree nodes under
// a build context's parent and answers its outermost node. Pieces compose at compile time;
// `AnyPiece` erases a piece's type where it must be stored, `PieceFn` makes a piece of a
// callback, an optional piece still takes one child position, and sequences build in order.
#pragma once

#include <vesk_core/layout.hpp>
#include <vesk_core/tree/node.hpp>

#include <vesk_spec/record.hpp>

#include <concepts>
#include <cstddef>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace vesk_spec {
struct Event;
}
namespace vesk_reactive {
class Scope;
}

namespace vesk_core::build {

using tree::RNode;

// The context pieces build into: every node created through it is attached under `parent`.
// Each operation takes the tree for its own step and then catches up on queued work, so event
// handlers may run between the creation of a node and its attachment.
struct BuildCx {
  RNode parent;

  // A node with a native view of `kind`, realised from `props` (the caller keeps the record).
  RNode native(std::string_view kind, const vesk_spec::AnyRecord& props,
               std::shared_ptr<layout::Layout> layout, layout::LayoutFlex facts,
               bool measure_boundary);
  // A native leaf measured by the back end (a LeafLayout, shared by all leaves), not a measure
  // boundary.
  RNode leaf(std::string_view kind, const vesk_spec::AnyRecord& props, layout::LayoutFlex facts);
  // A view-less node of kind "vesk.layout".
  RNode layout_only(std::shared_ptr<layout::Layout> layout, layout::LayoutFlex facts,
                    bool measure_boundary);
  // Registers a handler on `node`. It runs inside the scope current now, with a copy of the
  // event, and stops running once that scope is disposed.
  void on(RNode node, std::function<void(const vesk_spec::Event&)> handler);
};

// The handler `BuildCx::on` registers: `handler` run inside `scope` with a copy of the event, and
// nothing once the scope is disposed. For a handler a piece adds to its node after the build.
std::shared_ptr<const std::function<void(const vesk_spec::Event&)>> scoped_handler(
    const vesk_reactive::Scope& scope, std::function<void(const vesk_spec::Event&)> handler);

namespace detail {
template <typename T>
struct is_optional : std::false_type {};
template <typename T>
struct is_optional<std::optional<T>> : std::true_type {};
}  // namespace detail

// A value with `RNode build(BuildCx&) &&`.
template <typename P>
concept BuildsItself = requires(P piece, BuildCx& cx) {
  { std::move(piece).build(cx) } -> std::same_as<RNode>;
};

// A piece: one that builds itself, or an optional of one.
template <typename P>
concept Piece = BuildsItself<P> ||
    (detail::is_optional<P>::value&& BuildsItself<typename P::value_type>);

// Builds a piece under the context's parent and answers its outermost node. An absent optional
// piece still produces one view-less "vesk.layout" node (PassThrough, the facts of an absent
// piece), so it takes one child position.
template <Piece P>
RNode build_piece(P&& piece, BuildCx& cx) {
  using Value = std::remove_cvref_t<P>;
  if constexpr (detail::is_optional<Value>::value) {
    if (piece) return std::move(*piece).build(cx);
    return cx.layout_only(std::make_shared<layout::PassThrough>(),
                          layout::LayoutFlex::absent_piece(), false);
  } else {
    return std::move(piece).build(cx);
  }
}

// A piece made from a builder callback taking the context and answering the node.
template <typename F>
struct PieceFn {
  F builder;
  RNode build(BuildCx& cx) && { return std::invoke(std::move(builder), cx); }
};
template <typename F>
PieceFn(F) -> PieceFn<F>;

// A type-erased piece: one one-shot builder, stored without a heap block when its state is
// empty and in one heap block otherwise, freed once it has built or when it is destroyed unbuilt.
class AnyPiece {
 public:
  // Boxes any piece; boxing an AnyPiece boxes it again (its builder builds the inner one).
  template <Piece P>
  static AnyPiece from(P piece) {
    AnyPiece boxed;
    boxed.vtable_ = &kTable<P>;
    if constexpr (kInline<P>) {
      ::new (static_cast<void*>(boxed.inline_)) P(std::move(piece));
      boxed.state_ = boxed.inline_;
    } else {
      void* block = ::operator new(sizeof(P), std::align_val_t(alignof(P)));
      ::new (block) P(std::move(piece));
      boxed.state_ = block;
    }
    return boxed;
  }

  template <Piece P>
  requires(!std::same_as<std::remove_cvref_t<P>, AnyPiece>)
      AnyPiece(P piece)  // NOLINT(google-explicit-constructor): pieces convert where erased
      : AnyPiece(from(std::move(piece))) {}

  AnyPiece(AnyPiece&& other) noexcept { take(other); }
  AnyPiece& operator=(AnyPiece&& other) noexcept {
    if (this != &other) {
      reset();
      take(other);
    }
    return *this;
  }
  ~AnyPiece() { reset(); }

  // Runs the builder once and frees its storage (also when the builder fails).
  RNode build(BuildCx& cx) &&;

  // The size and alignment of the captured state.
  std::size_t state_size() const { return vtable_ ? vtable_->size : 0; }
  std::size_t state_align() const { return vtable_ ? vtable_->align : 0; }
  // Whether the captured state lives in a heap block.
  bool allocated() const { return state_ != nullptr && state_ != inline_; }

 private:
  struct VTable {
    void (*destroy)(void* state);  // drops the captured piece
    std::size_t size;
    std::size_t align;
    RNode (*call_once)(void* state, BuildCx& cx);     // builds, consuming the piece
    void (*relocate)(void* from, void* to) noexcept;  // moves an inline state
  };

  template <typename P>
  static constexpr bool kInline = std::is_empty_v<P> &&
                                  alignof(P) <= 16 && std::is_nothrow_move_constructible_v<P>;

  template <typename P>
  static constexpr VTable kTable{
      [](void* state) { static_cast<P*>(state)->~P(); },
      std::is_empty_v<P> ? 0 : sizeof(P),
      alignof(P),
      [](void* state, BuildCx& cx) { return build_piece(std::move(*static_cast<P*>(state)), cx); },
      [](void* from, void* to) noexcept {
        if constexpr (kInline<P>) {
          ::new (to) P(std::move(*static_cast<P*>(from)));
          static_cast<P*>(from)->~P();
        }
      },
  };

  AnyPiece() = default;
  void take(AnyPiece& other) noexcept;
  void reset() noexcept;
  void free_storage() noexcept;

  const VTable* vtable_ = nullptr;
  void* state_ = nullptr;
  alignas(16) unsigned char inline_[16];
};

// ---- Sequences ----

// Builds every member of a sequence into the same context, in order; the nodes are discarded.
// A tuple of 1 to 7 pieces or a list of AnyPiece. When a member fails, the members not yet
// built are destroyed unbuilt; nodes already attached stay.
template <Piece... P>
requires(sizeof...(P) >= 1 && sizeof...(P) <= 7) void build_each(std::tuple<P...> sequence,
                                                                 BuildCx& cx) {
  std::apply([&](auto&... member) { (static_cast<void>(build_piece(std::move(member), cx)), ...); },
             sequence);
}

void build_each(std::vector<AnyPiece> sequence, BuildCx& cx);

template <typename S>
concept PieceSeq = requires(S sequence, BuildCx& cx) {
  build_each(std::move(sequence), cx);
};

}  // namespace vesk_core::build
