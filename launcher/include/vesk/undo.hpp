// The application's undo stack behind the system's Undo and Redo commands: one call installs the
// undo bridge of the core library for a stack. Main thread.
#pragma once

#include <vesk_model/undo.hpp>

namespace vesk {

// Installs the undo bridge for `stack` in the current reactive scope: the Undo command undoes
// and the Redo command redoes on the stack, and the back end shows the stack's can-undo,
// can-redo and label signals. The handler keeps a handle on the stack; installing again replaces
// it.
void install_undo(const vesk_model::UndoStack& stack);

}  // namespace vesk
