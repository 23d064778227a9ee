// The window whose content is being built.
#include <vesk_core/ambient/ambient.hpp>
#include <vesk_core/toolbar/building.hpp>

namespace vesk_core::toolbar {

std::optional<tree::RNode> building_window() {
  return BUILDING.get();
}

tree::RNode window_being_built() {
  if (auto window = BUILDING.get()) return *window;
  return ambient::primary_root();
}

tree::RNode current_page_window() {
  return window_being_built();
}

}  // namespace vesk_core::toolbar
