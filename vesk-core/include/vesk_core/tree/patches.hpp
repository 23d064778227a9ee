// The enabled-state patches of the controls that have one, used to keep controls inside
// disabled subtrees disabled.
#pragma once

#include <vesk_spec/record.hpp>

#include <optional>
#include <string_view>

namespace vesk_core::tree {

// The patch that sets the enabled state of a control of this kind ("vesk.text_field",
// "vesk.button", "vesk.toggle", "vesk.slider", "vesk.picker"); none for other kinds.
std::optional<vesk_spec::AnyRecord> enabled_patch(std::string_view kind, bool enabled);

// True for the enabled variant with the value true of a button, toggle, slider, picker or text
// field patch.
bool is_enable_patch(const vesk_spec::AnyRecord& patch);

}  // namespace vesk_core::tree
