// The hand-off of a route request that may arrive before the main loop runs or on another
// thread (an opened link, a deep link): one pending route, process-wide, and a notifier that
// tells the navigation core to come and take it.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vesk_process::routes {

// Records a route request from any thread. An empty route is ignored. Otherwise it replaces any
// pending route (the older request is lost) and then, outside the lock, the notifier is called
// on this thread when one is installed.
void request(std::string_view route);

// A copy of the pending route, or nothing; the route stays pending.
std::optional<std::string> requested();

// The pending route, or nothing, leaving none pending.
std::optional<std::string> take();

// Installs the notifier. Only the first call in a process has an effect.
void set_notifier(std::function<void()> notifier);

}  // namespace vesk_process::routes
