// Installing the thread's element tree and reaching it: `with_tree` lends the tree to one
// callback and then catches up on work queued meanwhile (a pending pump, then deferred
// closures); `try_with_tree` and `with_tree_if_free` never fail on a tree that is in use.
#pragma once

#include <vesk_core/tree/cells.hpp>
#include <vesk_core/tree/tree_ops.hpp>

#include <vesk_process/support.hpp>
#include <vesk_spec/cap.hpp>

#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace vesk_core::tree {

namespace access_detail {
[[noreturn]] void fail_no_tree();
// After a completed access: a pending pump runs, then the deferred queue.
void catch_up();
}  // namespace access_detail

// Makes the tree the thread's tree (destroying an earlier one) and installs the reactive
// runtime's tree hook, then refreshes the appearance signals from it. Runs no pump and no
// deferred work.
void install_tree(std::unique_ptr<TreeOps> tree);
// Removes the thread's tree and what belongs to it: the event queue, the pending pump and the
// event observer.
void uninstall_tree();
// Whether a tree is installed (true while it is lent out; false once the thread is ending).
bool has_tree();
// True when no tree is installed and the tree is not lent out for writing.
bool tree_absent();
// Whether a tree is installed, read under a shared loan (fatal while the tree is in use).
bool is_mounted();
// Marks a pump pending, so that the next end of a tree access pumps the event queue.
void request_pump();

// Runs `f(TreeOps&)` with the thread's tree and answers its result; stops with "vesk: no tree
// installed on this thread" without a tree and with the cell's loan failure when the tree is
// already in use. A failure of `f` ends the loan and skips the catch-up.
template <typename F>
decltype(auto) with_tree(F&& f) {
  using R = std::invoke_result_t<F, TreeOps&>;
  auto run = [&](std::unique_ptr<TreeOps>& slot) -> R {
    if (!slot) access_detail::fail_no_tree();
    return std::forward<F>(f)(*slot);
  };
  if constexpr (std::is_void_v<R>) {
    TREE.with(run);
    access_detail::catch_up();
  } else {
    R result = TREE.with(run);
    access_detail::catch_up();
    return result;
  }
}

// As with_tree, but answers none without running `f` when the tree is in use or absent.
template <typename F>
auto try_with_tree(F&& f) {
  using R = std::invoke_result_t<F, TreeOps&>;
  using Answer = std::conditional_t<std::is_void_v<R>, bool, std::optional<R>>;
  if (TREE.is_lent() || !has_tree()) return Answer{};
  if constexpr (std::is_void_v<R>) {
    with_tree(std::forward<F>(f));
    return Answer{true};
  } else {
    return Answer{with_tree(std::forward<F>(f))};
  }
}

// Runs `f` when the tree is installed and free, without any catch-up; none otherwise.
template <typename F>
auto with_tree_if_free(F&& f) {
  using R = std::invoke_result_t<F, TreeOps&>;
  using Answer = std::conditional_t<std::is_void_v<R>, bool, std::optional<R>>;
  if (TREE.is_lent()) return Answer{};
  return TREE.with([&](std::unique_ptr<TreeOps>& slot) -> Answer {
    if (!slot) return Answer{};
    if constexpr (std::is_void_v<R>) {
      std::forward<F>(f)(*slot);
      return Answer{true};
    } else {
      return Answer{std::forward<F>(f)(*slot)};
    }
  });
}

// The installed tree's answer for a capability (through with_tree).
vesk_process::Support capability(vesk_spec::Cap cap);

// Scrolls a scroll container or list to the target, animated, through with_tree.
void scroll_to(RNode node, ScrollTarget target);

}  // namespace vesk_core::tree
