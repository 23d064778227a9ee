// The application lifecycle events, in the order an application passes through them.
#pragma once

#include <cstdint>
#include <string_view>

namespace vesk_spec {

// One byte; usable as a hash key.
enum class Lifecycle : std::uint8_t {
  WillLaunch,
  DidLaunch,
  DidBecomeActive,
  WillResignActive,
  WillEnterForeground,
  DidEnterBackground,
  DidReceiveMemoryWarning,
  WillTerminate,
  DidExit,
};

}  // namespace vesk_spec
