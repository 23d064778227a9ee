// Teardown of the tree module's cells when the thread ends.
#include <vesk_core/tree/cells.hpp>

#include <utility>

namespace vesk_core::tree {

TlsGroupSlots::~TlsGroupSlots() {
  { auto queue = std::move(events.unguarded()); }
  { auto callbacks = std::move(deferred.unguarded()); }
  { auto observer = std::move(event_observer.unguarded()); }
  { auto ids = std::move(share_action_ids.unguarded()); }
  // The thread is ending: the installed tree (and the back end it owns) is left alone.
  static_cast<void>(tree.unguarded().release());
}

}  // namespace vesk_core::tree
