// Installs the core's undo bridge for an undo stack.
#include "vesk/undo.hpp"

#include <vesk_core/undo_bridge.hpp>

namespace vesk {

void install_undo(const vesk_model::UndoStack& stack) {
  vesk_core::install_undo_bridge(
      [stack = vesk_model::UndoStack(stack)](bool redo) mutable {
        if (redo) {
          stack.redo();
        } else {
          stack.undo();
        }
      },
      stack.can_undo(), stack.can_redo(), stack.undo_label(), stack.redo_label());
}

}  // namespace vesk
