// The element ids of the publisher's group.
#include <vesk_piece_hollin/element_ids.hpp>

namespace vesk_piece_hollin::ids {

VESK_DECLARE_ELEMENT_ID(MISSION, "hollin_mission");
VESK_DECLARE_ELEMENT_ID(PROMISE, "hollin_promise");
VESK_DECLARE_ELEMENT_ID(WEBSITE, "hollin_website");
VESK_DECLARE_ELEMENT_ID(DONATE, "hollin_donate");
VESK_DECLARE_ELEMENT_ID(ALL_APPS, "hollin_all_apps");
// A keyed id is completed for each row with the announcement's id or the app's token, so many rows
// can share this one name.
VESK_DECLARE_KEYED_ELEMENT_ID(NEWS, "hollin_news");
VESK_DECLARE_KEYED_ELEMENT_ID(APP, "hollin_app");

}  // namespace vesk_piece_hollin::ids
