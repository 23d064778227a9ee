/*
 * Defines Event's special members out of line and compares two events through their variant base,
 * so equality needs the same alternative holding equal contents.
 */
#include "vesk_spec/event.hpp"

namespace vesk_spec {

Event::Event(const Event& other) = default;
Event::Event(Event&& other) noexcept(std::is_nothrow_move_constructible_v<variant>) = default;
Event& Event::operator=(const Event& other) = default;
Event& Event::operator=(Event&& other) noexcept(std::is_nothrow_move_assignable_v<variant>) =
    default;
Event::~Event() = default;

bool Event::operator==(const Event& other) const {
  return static_cast<const variant&>(*this) == static_cast<const variant&>(other);
}

}  // namespace vesk_spec
