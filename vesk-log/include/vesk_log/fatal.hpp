// Fatal programming errors: misuse of a library stops the program with a message that begins
// with the library's name. They are thrown as FatalError so that the containment boundaries of
// the framework (posted closures, node handlers, native callbacks) can catch, log and continue;
// one that reaches the process entry is printed and aborts.
#pragma once

#include <stdexcept>
#include <string>

namespace vesk {

class FatalError : public std::logic_error {
 public:
  explicit FatalError(const std::string& message) : std::logic_error(message) {}
};

// Throws FatalError with exactly `message`.
[[noreturn]] void fatal(const std::string& message);

}  // namespace vesk
