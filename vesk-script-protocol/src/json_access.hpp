// Private bridge between JsonValue and the JSON library value it stores.
#pragma once

#include <nlohmann/json.hpp>

#include "vesk_script_protocol/json_value.hpp"

namespace vesk_script_protocol {

using Json = nlohmann::json;

struct JsonAccess {
  static Json& native(JsonValue& value) noexcept {
    return *std::launder(reinterpret_cast<Json*>(value.storage_));
  }
  static const Json& native(const JsonValue& value) noexcept {
    return *std::launder(reinterpret_cast<const Json*>(value.storage_));
  }
  static JsonValue wrap(Json value) {
    JsonValue result;
    native(result) = std::move(value);
    return result;
  }
};

// Compact text of a JSON library value: keys in byte order, NaN as null, bad UTF-8 replaced.
std::string dump_compact(const Json& value);

}  // namespace vesk_script_protocol
