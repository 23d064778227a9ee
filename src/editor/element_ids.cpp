// The element ids of the item editor.
#include <veskapp/editor/element_ids.hpp>

namespace veskapp::editor::ids {

// Defines the constants the editor's header declares extern, pairing each with the text by which
// automation finds the control, so changing a text breaks lookups that use it.
VESK_DECLARE_ELEMENT_ID(ITEM_TITLE, "item_title");
VESK_DECLARE_ELEMENT_ID(ITEM_BODY, "item_body");
VESK_DECLARE_ELEMENT_ID(ITEM_DONE, "item_done");
VESK_DECLARE_ELEMENT_ID(ITEM_STAR, "item_star");
VESK_DECLARE_ELEMENT_ID(ITEM_TODAY, "item_today");
VESK_DECLARE_ELEMENT_ID(SCHEDULE, "schedule");
VESK_DECLARE_ELEMENT_ID(ITEM_DUE, "item_due");
VESK_DECLARE_ELEMENT_ID(PARENT_PICKER, "parent_picker");
VESK_DECLARE_ELEMENT_ID(ITEM_COLOR, "item_color");
VESK_DECLARE_ELEMENT_ID(STEP_INPUT, "step_input");
VESK_DECLARE_ELEMENT_ID(ADD_STEP, "add_step");
VESK_DECLARE_ELEMENT_ID(TAG_INPUT, "tag_input");
VESK_DECLARE_ELEMENT_ID(ADD_TAG, "add_tag");
VESK_DECLARE_ELEMENT_ID(ITEM_TRASH, "item_trash");
// Several versions can show at once, so the key tells them apart: "title.0" is the title field's
// version at position 0.
VESK_DECLARE_KEYED_ELEMENT_ID(VERSION_TEXT, "version_text");
VESK_DECLARE_KEYED_ELEMENT_ID(USE_VERSION, "use_version");
// Keyed by position, not by step id, so a key can pass to another step when the steps change.
VESK_DECLARE_KEYED_ELEMENT_ID(STEP_TITLE, "step_title");
VESK_DECLARE_KEYED_ELEMENT_ID(STEP_DONE, "step_done");

}  // namespace veskapp::editor::ids
