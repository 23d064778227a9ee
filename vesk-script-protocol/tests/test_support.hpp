// Helpers shared by the protocol's tests.
#pragma once

#include <regex>
#include <string>
#include <string_view>

#include "vesk_script_protocol/step.hpp"

namespace vesk_script_protocol::testing {

// The message of an error read from JSON text, without its " at line {} column {}" suffix.
inline std::string without_position(const std::string& message) {
  static const std::regex suffix(" at line [0-9]+ column [0-9]+$");
  return std::regex_replace(message, suffix, "");
}

inline bool has_position(const std::string& message) {
  static const std::regex suffix(".* at line [0-9]+ column [0-9]+$");
  return std::regex_match(message, suffix);
}

// "one of `id_catalog`, ..., `resize`" built from the op table.
inline std::string all_ops() {
  std::string text = "one of ";
  for (std::size_t i = 0; i < Step::kOperationCount; ++i) {
    if (i > 0) text += ", ";
    text += "`" + std::string(Step::op_name(i)) + "`";
  }
  return text;
}

}  // namespace vesk_script_protocol::testing
