/*
 * Turns bitmap details and export errors into text: the former in a debug-style struct form, the
 * latter as a lower-case message chosen by testing the variant's alternatives in turn.
 */
#include "vesk_spec/export.hpp"

#include "vesk_geometry/decimal.hpp"

namespace vesk_spec {

std::string to_string(const BitmapInfo& info) {
  std::string text = "BitmapInfo { pixels: " + vesk_geometry::to_string(info.pixels) + ", scale: ";
  vesk_geometry::append_decimal(text, info.scale);
  text += ", format: ";
  text += info.format ? to_string(*info.format) : std::string_view("None");
  text += info.has_alpha ? ", has_alpha: true }" : ", has_alpha: false }";
  return text;
}

std::string to_string(const ExportError& error) {
  if (std::holds_alternative<ExportError::Unsupported>(error)) {
    return "this export is unavailable on this backend";
  }
  if (const auto* large = std::get_if<ExportError::TooLarge>(&error)) {
    return "a " + std::to_string(large->width) + " \u00d7 " + std::to_string(large->height) +
           " pixel bitmap is too large to render";
  }
  if (std::holds_alternative<ExportError::Empty>(error)) {
    return "the drawing has no size or the PDF has no pages";
  }
  // std::get throws for any alternative not handled above, so a newly added one needs its own
  // branch before this line.
  return "rendering failed: " + std::get<ExportError::Failed>(error).message;
}

}  // namespace vesk_spec
