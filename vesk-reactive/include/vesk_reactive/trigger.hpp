// Trigger: a change notification without a value. Reactions that track it re-run after each
// notification; it is a counter signal whose value nobody reads.
#pragma once

#include <vesk_reactive/keys.hpp>

#include <source_location>

namespace vesk_reactive {

class Trigger {
 public:
  // Creates a trigger owned by the current scope.
  Trigger(std::source_location location = std::source_location::current());  // NOLINT

  // Subscribes the running reaction; nothing for a disposed trigger.
  void track() const;
  // Re-runs every reaction that tracked the trigger in its last run (in the next flush). On a
  // disposed trigger it only records its own call site among the stale writes.
  void notify() const;

  NodeKey key() const { return key_; }
  const std::source_location& location() const { return location_; }

 private:
  NodeKey key_;
  std::source_location location_;
};

}  // namespace vesk_reactive
