// The window and the navigation pages whose content is being built.
#include <vesk_core/ambient/ambient.hpp>
#include <vesk_core/toolbar/building.hpp>

namespace vesk_core::toolbar {

namespace detail {

void push_page(PageFrame frame) {
  PAGE_STACK.with([&](std::vector<PageFrame>& stack) { stack.push_back(std::move(frame)); });
}

void pop_page() noexcept {
  // The gate is dropped once the stack is free again.
  Gate dropped;
  PAGE_STACK.with([&](std::vector<PageFrame>& stack) {
    if (stack.empty()) return;
    dropped = std::move(stack.back().gate);
    stack.pop_back();
  });
}

}  // namespace detail

namespace {

std::optional<PageFrame> top_page() {
  return PAGE_STACK.with_shared(
      [](const std::vector<PageFrame>& stack) -> std::optional<PageFrame> {
        if (stack.empty()) return std::nullopt;
        return stack.back();
      });
}

}  // namespace

std::optional<RNode> building_window() {
  return BUILDING.get();
}

RNode window_being_built() {
  if (auto window = BUILDING.get()) return *window;
  return ambient::primary_root();
}

RNode current_page_window() {
  if (auto page = top_page()) return page->window;
  return window_being_built();
}

ToolbarColumn current_page_column() {
  if (auto page = top_page()) return page->column;
  return 0;
}

Gate current_page_gate() {
  if (auto page = top_page()) return page->gate;
  return nullptr;
}

Chrome current_chrome() {
  if (auto page = top_page()) return Chrome::page(page->page);
  return Chrome::window(window_being_built());
}

}  // namespace vesk_core::toolbar
