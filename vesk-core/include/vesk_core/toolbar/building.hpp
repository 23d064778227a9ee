// The window and the navigation pages whose content is being built: window-opening code builds a
// window's pieces inside `with_window`, page pieces build theirs inside `with_page_in`, and what
// pieces read about "their" window (ambient values, frame clock, toolbar contributions) follows
// `current_page_window`.
#pragma once

#include <vesk_core/toolbar/stores.hpp>

#include <optional>
#include <utility>

namespace vesk_core::toolbar {

// Runs `f` with `window` recorded as the window being built, restoring the previous record
// afterwards, also when `f` fails; answers what `f` answers.
template <typename F>
decltype(auto) with_window(RNode window, F&& f) {
  struct Restore {
    std::optional<RNode> previous;
    ~Restore() { BUILDING.set(previous); }
  } restore{BUILDING.replace(std::optional<RNode>(window))};
  return std::forward<F>(f)();
}

namespace detail {
void push_page(PageFrame frame);
void pop_page() noexcept;
}  // namespace detail

// Runs `f` with the page on top of the page stack (with its window, gate and column) and pops it
// afterwards, also when `f` fails; answers what `f` answers.
template <typename F>
decltype(auto) with_page_in(RNode page, RNode window, Gate gate, ToolbarColumn column, F&& f) {
  detail::push_page(PageFrame{page, window, std::move(gate), column});
  struct Pop {
    ~Pop() { detail::pop_page(); }
  } pop;
  return std::forward<F>(f)();
}

// The recorded window being built, if any; never touches the tree.
std::optional<RNode> building_window();
// The recorded window being built, else the primary window root (fatal without a tree or while
// the tree is in use).
RNode window_being_built();

// `with_page_in` in the window being built.
template <typename F>
decltype(auto) with_page_gated(RNode page, Gate gate, ToolbarColumn column, F&& f) {
  return with_page_in(page, window_being_built(), std::move(gate), column, std::forward<F>(f));
}
// `with_page_in` in the window being built, without a gate, over the detail column.
template <typename F>
decltype(auto) with_page(RNode page, F&& f) {
  return with_page_in(page, window_being_built(), nullptr, 3, std::forward<F>(f));
}

// The window of the innermost page being built, else `window_being_built()`.
RNode current_page_window();
// The column of the innermost page being built, else 0.
ToolbarColumn current_page_column();
// The gate of the innermost page being built; none without a page or gate.
Gate current_page_gate();
// The innermost page being built, else the window being built.
Chrome current_chrome();

}  // namespace vesk_core::toolbar
