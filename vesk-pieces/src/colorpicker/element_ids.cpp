// Declares the colour picker's element ids for the program's id catalogue.
#include "element_ids.hpp"

namespace vesk_pieces::colorpicker::ids {

VESK_DECLARE_ELEMENT_ID(kPresets, "color_picker_presets");
VESK_DECLARE_ELEMENT_ID(kShade, "color_picker_shade");
VESK_DECLARE_ELEMENT_ID(kHue, "color_picker_hue");
VESK_DECLARE_ELEMENT_ID(kPicker, "color_picker");
VESK_DECLARE_ELEMENT_ID(kOpacity, "color_picker_opacity");
VESK_DECLARE_ELEMENT_ID(kValue, "color_picker_value");
VESK_DECLARE_ELEMENT_ID(kPanel, "color_picker_panel");
VESK_DECLARE_ELEMENT_ID(kDone, "color_picker_done");
VESK_DECLARE_ELEMENT_ID(kCancel, "color_picker_cancel");

}  // namespace vesk_pieces::colorpicker::ids
