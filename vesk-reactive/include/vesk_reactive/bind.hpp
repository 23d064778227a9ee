// Bound properties: reactions that keep a property of an element-tree node equal to a computed
// value, applying it through the tree only when it differs from the last applied value. They
// run before watches and plain effects in every wave.
#pragma once

#include <vesk_reactive/effect.hpp>
#include <vesk_reactive/keys.hpp>
#include <vesk_reactive/runtime.hpp>
#include <vesk_reactive/tree_hook.hpp>

#include <concepts>
#include <optional>
#include <source_location>
#include <type_traits>
#include <utility>

namespace vesk_reactive {

namespace detail {

template <typename M>
struct first_parameter;
template <typename C, typename R, typename A, typename... Rest>
struct first_parameter<R (C::*)(A, Rest...) const> {
  using type = A;
};
template <typename C, typename R, typename A, typename... Rest>
struct first_parameter<R (C::*)(A, Rest...)> {
  using type = A;
};

// Calls `apply(tree, node, value)`, handing the tree over as the type the closure asks for: the
// opaque TreeAccess, or the tree library's interface derived from it.
template <typename Apply, typename T>
void apply_to_tree(Apply& apply, TreeAccess& tree, TreeNode node, const T& value) {
  if constexpr (std::invocable<Apply&, TreeAccess&, TreeNode, const T&>) {
    apply(tree, node, value);
  } else {
    using TreeRef = typename first_parameter<decltype(&Apply::operator())>::type;
    using Tree = std::remove_cvref_t<TreeRef>;
    static_assert(std::derived_from<Tree, TreeAccess>,
                  "the apply closure takes the tree, the node and the value");
    apply(static_cast<Tree&>(tree), node, value);
  }
}

template <typename T, typename Compute, typename Apply>
NodeKey bind_with_last(std::optional<T> last, Compute compute, Apply apply, TreeNode node,
                       std::source_location location) {
  return create_reaction(
      [compute = std::move(compute), apply = std::move(apply), node,
       last = std::move(last)]() mutable {
        T next = compute();
        if (last && *last == next) return;
        untrack(
            [&] { with_tree([&](TreeAccess& tree) { apply_to_tree(apply, tree, node, next); }); });
        last.emplace(std::move(next));  // not reached when the apply step failed
      },
      kBindPriority, location);
}

}  // namespace detail

// Keeps `node`'s property equal to `compute()`: applies at creation, then whenever the computed
// value differs (by ==) from the last applied one. `apply(tree, node, value)` runs untracked
// inside the tree access.
template <typename Compute, typename Apply>
NodeKey bind(Compute compute, Apply apply, TreeNode node,
             std::source_location location = std::source_location::current()) {
  using T = std::decay_t<std::invoke_result_t<Compute&>>;
  return detail::bind_with_last<T>(std::nullopt, std::move(compute), std::move(apply), node,
                                   location);
}

// As bind, but the node already shows `seed`: nothing is applied while the computed value
// equals it.
template <typename Seed, typename Compute, typename Apply>
NodeKey bind_seeded(Seed seed, Compute compute, Apply apply, TreeNode node,
                    std::source_location location = std::source_location::current()) {
  using T = std::decay_t<std::invoke_result_t<Compute&>>;
  return detail::bind_with_last<T>(std::optional<T>(std::in_place, std::move(seed)),
                                   std::move(compute), std::move(apply), node, location);
}

// As bind_seeded, for a value whose reads change only when the value does (a signal written
// only with a value that differs from the one it holds): the node already shows the first
// computed value, and every later run applies what it computes. No copy of the last value is
// kept, which for a long text is the binding's largest part.
template <typename Compute, typename Apply>
NodeKey bind_changes(Compute compute, Apply apply, TreeNode node,
                     std::source_location location = std::source_location::current()) {
  return create_reaction(
      [compute = std::move(compute), apply = std::move(apply), node, first = true]() mutable {
        if (first) {
          (void)compute();  // tracks the reads; the node shows this value already
          first = false;
          return;
        }
        const auto next = compute();
        untrack(
            [&] { with_tree([&](TreeAccess& tree) { detail::apply_to_tree(apply, tree, node, next); }); });
      },
      kBindPriority, location);
}

}  // namespace vesk_reactive
