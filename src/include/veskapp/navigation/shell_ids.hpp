// The element ids of the navigation shell, by which automation finds the main window's host and
// the line that says an edit failed.
#pragma once

#include <vesk_core/element_id.hpp>

namespace veskapp::navigation::ids {

extern const vesk_core::element_id::Declaration NAV;          // "nav": the navigation host
extern const vesk_core::element_id::Declaration EDIT_STATUS;  // "edit_status": a failed edit's text

}  // namespace veskapp::navigation::ids
