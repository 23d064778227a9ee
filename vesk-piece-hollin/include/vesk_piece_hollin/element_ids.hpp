// The element ids the publisher's group carries (package "vesk-piece-hollin" 0.1.2).
#pragma once

#include <vesk_core/element_id.hpp>

namespace vesk_piece_hollin::ids {

using vesk_core::element_id::Declaration;

extern const Declaration MISSION;   // "hollin_mission": the first note of the About section
extern const Declaration PROMISE;   // "hollin_promise": the second note of the About section
extern const Declaration WEBSITE;   // "hollin_website": the website link
extern const Declaration DONATE;    // "hollin_donate": the donation link
extern const Declaration ALL_APPS;  // "hollin_all_apps": the last row of the Apps section
extern const Declaration NEWS;      // "hollin_news": a news row, keyed by the announcement id
extern const Declaration APP;       // "hollin_app": an app row, keyed by the app's token

}  // namespace vesk_piece_hollin::ids
