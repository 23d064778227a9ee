// The element ids of the colour picker's controls, declared in element_ids.cpp.
#pragma once

#include <vesk_core/element_id.hpp>

namespace vesk_pieces::colorpicker::ids {

extern const vesk_core::element_id::Declaration kPresets;
extern const vesk_core::element_id::Declaration kShade;
extern const vesk_core::element_id::Declaration kHue;
extern const vesk_core::element_id::Declaration kPicker;
extern const vesk_core::element_id::Declaration kOpacity;
extern const vesk_core::element_id::Declaration kValue;
extern const vesk_core::element_id::Declaration kPanel;
extern const vesk_core::element_id::Declaration kDone;
extern const vesk_core::element_id::Declaration kCancel;

}  // namespace vesk_pieces::colorpicker::ids
