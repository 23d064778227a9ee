/*
 * Gives a badge its text: a zero count becomes empty, and a dot becomes a bullet character.
 */
#include "vesk_spec/chrome_state.hpp"

namespace vesk_spec {

std::string AppBadge::label() const {
  if (const auto* count = std::get_if<Count>(this)) {
    return count->count == 0 ? std::string() : std::to_string(count->count);
  }
  if (std::holds_alternative<Dot>(*this)) return "\u2022";
  if (const auto* text = std::get_if<Text>(this)) return text->text;
  return {};
}

}  // namespace vesk_spec
