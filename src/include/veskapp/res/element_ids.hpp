// The element ids of the planner's root screens, by which automation finds their controls.
#pragma once

#include <vesk_core/element_id.hpp>

namespace veskapp::res::ids {

using vesk_core::element_id::Declaration;

extern const Declaration RETRY_STORAGE;  // "retry_storage": Retry on the storage-failed screen

}  // namespace veskapp::res::ids
