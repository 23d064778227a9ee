// The publisher's provider record, placed in the program's link-time provider list.
#include <vesk_piece_hollin/hollin.hpp>

namespace vesk_piece_hollin {

constinit const vesk_piece_settings::Provider PROVIDER{.id = "hollin",
                                                       .available = &always,
                                                       .group = &group,
                                                       .startup = &startup,
                                                       .order = 800};

VESK_SETTINGS_PROVIDER(PROVIDER);

}  // namespace vesk_piece_hollin
