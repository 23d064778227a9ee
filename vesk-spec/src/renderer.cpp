/*
 * Quotes text through vesk_log's own helper, and words the warning logged for a duplicate renderer
 * with the piece kind quoted the same way.
 */
#include "vesk_spec/renderer.hpp"

#include <vesk_log/debug_text.hpp>

#include <fmt/core.h>

#include <vesk_log/log.hpp>

namespace vesk_spec {

std::string debug_quoted(std::string_view text) {
  return vesk_log::debug_quoted(text);
}

namespace detail {

void warn_duplicate_renderer(std::string_view kind) {
  vesk_log::warn("vesk_spec", "duplicate renderer for piece kind {} — later registration wins",
                 debug_quoted(kind));
}

}  // namespace detail

}  // namespace vesk_spec
