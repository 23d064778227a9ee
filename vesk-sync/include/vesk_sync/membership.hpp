// Member records: a store keeps each member's identity in "member-<actor>.json".
#pragma once

#include <vesk_sync/error.hpp>

#include <string>
#include <string_view>

namespace vesk_sync::membership {

// The actor id of a member record name, or invalid_wire.
Result<std::string> member_name(std::string_view name);

}  // namespace vesk_sync::membership
