// The test provider in the link-time list: its startups are counted.
#pragma once

namespace vesk_piece_settings::testing {

// How often the link-time test provider's startup ran in this process.
int linked_startups();

}  // namespace vesk_piece_settings::testing
