/*
 * Estimates text metrics from the character count and font size alone, without a font: three
 * characters at size 10 give width 18 and line height 12.
 */
#include "vesk_spec/text_metrics.hpp"

#include "text_trim.hpp"

namespace vesk_spec {

TextMetrics TextMetrics::approximate(std::string_view text, double size) {
  const double characters = static_cast<double>(detail::count_characters(text));
  const double width = 0.6 * size * characters;
  TextMetrics metrics;
  metrics.bounds = {{0, 0}, {width, 1.2 * size}};
  metrics.advance = width;
  metrics.line_height = 1.2 * size;
  metrics.ascent = 0.9 * size;
  metrics.cap_height = 0.7 * size;
  return metrics;
}

}  // namespace vesk_spec
