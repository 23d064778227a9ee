// The element ids of the item editor, by which automation finds its controls; keyed ids add the
// field name and position of a version ("title.0") or the position of a step among the item's
// steps.
#pragma once

#include <vesk_core/element_id.hpp>

namespace veskapp::editor::ids {

using vesk_core::element_id::Declaration;

extern const Declaration ITEM_TITLE;     // "item_title": the title field
extern const Declaration ITEM_BODY;      // "item_body": the notes area
extern const Declaration ITEM_DONE;      // "item_done": the completion switch of a task
extern const Declaration ITEM_STAR;      // "item_star": the importance switch
extern const Declaration ITEM_TODAY;     // "item_today": the "My Day" switch
extern const Declaration SCHEDULE;       // "schedule": the due-date switch
extern const Declaration ITEM_DUE;       // "item_due": the due-date picker
extern const Declaration PARENT_PICKER;  // "parent_picker": the list or group picker
extern const Declaration ITEM_COLOR;     // "item_color": the colour picker
extern const Declaration STEP_INPUT;     // "step_input": the new step's text
extern const Declaration ADD_STEP;       // "add_step": the button adding a step
extern const Declaration TAG_INPUT;      // "tag_input": the new tag's text
extern const Declaration ADD_TAG;        // "add_tag": the button adding a tag
extern const Declaration ITEM_TRASH;     // "item_trash": move to the trash, or restore
extern const Declaration VERSION_TEXT;   // "version_text": a version's value, keyed field.position
extern const Declaration USE_VERSION;    // "use_version": keep that version, keyed field.position
extern const Declaration STEP_TITLE;     // "step_title": a step's title, keyed by position
extern const Declaration STEP_DONE;      // "step_done": a step's switch, keyed by position

}  // namespace veskapp::editor::ids
