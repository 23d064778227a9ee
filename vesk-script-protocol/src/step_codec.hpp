// Private entry points of the step codec shared by the JSON text reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "held.hpp"
#include "json_access.hpp"
#include "vesk_script_protocol/step.hpp"

namespace vesk_script_protocol::codec {

// The declaration index of an op name (exact comparison), or none.
std::optional<std::size_t> find_op(std::string_view name);
// "unknown variant `{}`, expected one of `id_catalog`, ...".
std::string unknown_op(std::string_view name);

// Decodes the fields of the operation `op_index` from a held step: an object node whose children
// are its members other than "op", or an array node whose children are the elements after the
// op name. On failure sets `error` and returns none.
std::optional<Step> decode_held(const HeldArena& arena, std::uint32_t node, std::size_t op_index,
                                std::string& error);

// The step decoder for a JSON library value; errors carry no position.
std::optional<Step> decode_json(const Json& value, std::string& error);
// The step's JSON object.
Json encode_json(const Step& step);
// Whether the step's JSON object has the key (without building the object).
bool encodes_key(const Step& step, std::string_view key);

}  // namespace vesk_script_protocol::codec
