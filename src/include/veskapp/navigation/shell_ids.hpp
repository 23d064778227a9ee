// The element ids of the navigation shell, by which automation finds the main window's host.
#pragma once

#include <vesk_core/element_id.hpp>

namespace veskapp::navigation::ids {

extern const vesk_core::element_id::Declaration NAV;  // "nav": the navigation host

}  // namespace veskapp::navigation::ids
