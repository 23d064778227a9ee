// Teardown of the tree module's cells when the thread ends.
#include <vesk_core/tree/cells.hpp>

#include <utility>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace vesk_core::tree {

TlsGroupSlots::~TlsGroupSlots() {
  { auto queue = std::move(events.unguarded()); }
  { auto callbacks = std::move(deferred.unguarded()); }
  { auto observer = std::move(event_observer.unguarded()); }
  { auto ids = std::move(share_action_ids.unguarded()); }
  // The thread is ending: the installed tree (and the back end it owns) is left alone. The leak
  // checker is told so, or it reports the tree and everything it holds as lost at exit.
  TreeOps* const left = tree.unguarded().release();
#if defined(__SANITIZE_ADDRESS__)
  if (left != nullptr) __lsan_ignore_object(dynamic_cast<const void*>(left));
#else
  static_cast<void>(left);
#endif
}

}  // namespace vesk_core::tree
