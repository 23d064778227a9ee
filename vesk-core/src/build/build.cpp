// The build context's operations and the type-erased piece.
#include <vesk_core/build.hpp>
#include <vesk_core/tree/access.hpp>

#include <vesk_log/log.hpp>
#include <vesk_reactive/scope.hpp>
#include <vesk_spec/event.hpp>

#include <utility>

namespace vesk_core::build {

namespace {

RNode create_under(BuildCx& cx, std::string_view kind, const vesk_spec::AnyRecord& props,
                   std::shared_ptr<layout::Layout> layout, layout::LayoutFlex facts, bool native,
                   bool measure_boundary) {
  const vesk_reactive::Scope scope = vesk_reactive::Scope::current();
  const RNode node = tree::with_tree([&](tree::TreeOps& tree) {
    return tree.create_node(kind, props, std::move(layout), facts, native, measure_boundary, scope);
  });
  // Pending events were pumped between creation and attachment: a handler may have removed
  // the parent meanwhile. The new node then has nowhere to go and is released with its views.
  const bool attached = tree::with_tree([&](tree::TreeOps& tree) {
    if (!tree.node_exists(cx.parent)) {
      tree.remove_subtree(node);
      return false;
    }
    tree.attach(cx.parent, node);
    return true;
  });
  if (!attached) {
    vesk_log::debug("vesk_core::tree",
                    "the parent of a {} node was removed while it was being built; the node is "
                    "dropped",
                    kind);
  }
  return node;
}

}  // namespace

RNode BuildCx::native(std::string_view kind, const vesk_spec::AnyRecord& props,
                      std::shared_ptr<layout::Layout> layout, layout::LayoutFlex facts,
                      bool measure_boundary) {
  return create_under(*this, kind, props, std::move(layout), facts, true, measure_boundary);
}

RNode BuildCx::leaf(std::string_view kind, const vesk_spec::AnyRecord& props,
                    layout::LayoutFlex facts) {
  // A leaf layout keeps nothing of its own: every leaf shares one, so that a view of many labels
  // holds no layout object per label.
  static const std::shared_ptr<layout::Layout> kLeaf = std::make_shared<layout::LeafLayout>();
  return create_under(*this, kind, props, kLeaf, facts, true, false);
}

RNode BuildCx::layout_only(std::shared_ptr<layout::Layout> layout, layout::LayoutFlex facts,
                           bool measure_boundary) {
  static const vesk_spec::AnyRecord kEmptyRecord;
  return create_under(*this, "vesk.layout", kEmptyRecord, std::move(layout), facts, false,
                      measure_boundary);
}

std::shared_ptr<const std::function<void(const vesk_spec::Event&)>> scoped_handler(
    const vesk_reactive::Scope& scope, std::function<void(const vesk_spec::Event&)> handler) {
  return std::make_shared<const std::function<void(const vesk_spec::Event&)>>(
      [scope, handler = std::move(handler)](const vesk_spec::Event& event) {
        if (!scope.is_alive()) return;
        const vesk_spec::Event copy = event;
        scope.enter([&] { handler(copy); });
      });
}

void BuildCx::on(RNode node, std::function<void(const vesk_spec::Event&)> handler) {
  auto shared = scoped_handler(vesk_reactive::Scope::current(), std::move(handler));
  tree::with_tree([&](tree::TreeOps& tree) { tree.on_event(node, std::move(shared)); });
}

// ---- AnyPiece ----

void AnyPiece::take(AnyPiece& other) noexcept {
  vtable_ = std::exchange(other.vtable_, nullptr);
  void* state = std::exchange(other.state_, nullptr);
  if (state == other.inline_) {
    vtable_->relocate(other.inline_, inline_);
    state_ = inline_;
  } else {
    state_ = state;
  }
}

void AnyPiece::free_storage() noexcept {
  if (state_ != nullptr && state_ != inline_) {
    ::operator delete(state_, std::align_val_t(vtable_->align));
  }
  state_ = nullptr;
  vtable_ = nullptr;
}

void AnyPiece::reset() noexcept {
  if (vtable_ == nullptr) return;
  vtable_->destroy(state_);
  free_storage();
}

RNode AnyPiece::build(BuildCx& cx) && {
  struct Free {
    AnyPiece& piece;
    ~Free() {
      // The piece was consumed by the builder (moved from); drop what is left of it.
      piece.vtable_->destroy(piece.state_);
      piece.free_storage();
    }
  } free{*this};
  return vtable_->call_once(state_, cx);
}

void build_each(std::vector<AnyPiece> sequence, BuildCx& cx) {
  for (AnyPiece& piece : sequence) std::move(piece).build(cx);
}

}  // namespace vesk_core::build
