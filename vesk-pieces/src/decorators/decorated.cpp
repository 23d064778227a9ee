// The one tree access of the wrapper's own: recording the outermost node of an element.
#include <vesk_pieces/decorators/decorated.hpp>

#include <vesk_core/tree/access.hpp>

namespace vesk_pieces::decorators::detail {

void record_outer(RNode inner, RNode outer) {
  vesk_core::tree::with_tree(
      [&](vesk_core::tree::TreeOps& tree) { tree.set_element_outer(inner, outer); });
}

}  // namespace vesk_pieces::decorators::detail
