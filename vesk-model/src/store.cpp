// The non-generic parts of the keyed store.
#include <vesk_model/store.hpp>

#include <vesk_log/fatal.hpp>

namespace vesk_model::detail {

void fatal_store_poisoned() {
  vesk::fatal("store poisoned");
}

}  // namespace vesk_model::detail
