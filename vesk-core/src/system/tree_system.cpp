// The element tree's questions and requests about the system appearance and the keyboard
// modifiers, answered by the toolkit.
#include <vesk_core/tree/tree.hpp>

#include <vesk_spec/chrome_state.hpp>
#include <vesk_spec/ink.hpp>
#include <vesk_spec/key.hpp>

namespace vesk_core::tree {

bool Tree::dark_mode() {
  return toolkit_->dark_mode();
}

vesk_geometry::Color Tree::system_color(vesk_spec::ink::SystemColor color) {
  return toolkit_->system_color(color);
}

bool Tree::reduce_motion() {
  return toolkit_->reduce_motion();
}

void Tree::set_appearance(vesk_spec::Appearance appearance) {
  toolkit_->set_appearance(appearance);
}

vesk_spec::Modifiers Tree::modifiers() {
  return toolkit_->modifiers();
}

}  // namespace vesk_core::tree
