// The typed layer's access to the thread's store: the slot is held for the whole operation.
#pragma once

#include <vesk_part_preferences/typed/store.hpp>

#include <functional>

namespace vesk_part_preferences::typed::detail {

// Runs `use` with the current store while the slot is taken; fatal when it is already taken.
void with_store(const std::function<void(Store&)>& use);

}  // namespace vesk_part_preferences::typed::detail
