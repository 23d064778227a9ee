// Helpers shared by the element tree's source files.
#pragma once

#include <vesk_core/tree/node.hpp>

#include <vesk_spec/record.hpp>

#include <string>
#include <string_view>

namespace vesk_core::tree::detail {

inline constexpr std::string_view kTarget = "vesk_core::tree";
inline constexpr std::string_view kListCellKind = "vesk.list_cell";

// The probe as the creation record of a node describes it (other records leave the defaults).
void mirror_props(NodeProbe& probe, const vesk_spec::AnyRecord& props);
// Mirrors a patch into the probe (other patch types change nothing).
void mirror_patch(NodeProbe& probe, const vesk_spec::AnyRecord& patch);
// One bullet per character: what a secure text field shows instead of its text.
std::string masked(std::string_view text);

[[noreturn]] void fail_stale_key();
[[noreturn]] void fail_no_window();

}  // namespace vesk_core::tree::detail
