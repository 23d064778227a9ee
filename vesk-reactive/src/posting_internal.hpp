// Private to the library and its tests: clearing the process-wide poster slots, so that each
// test can start as a process that has not installed them yet.
#pragma once

namespace vesk_reactive::detail {

// Empties both poster slots. Only for tests, with no other thread posting at the same time; the
// closures taken out are kept alive (a copy may still be running elsewhere).
void reset_posters_for_testing();

}  // namespace vesk_reactive::detail
