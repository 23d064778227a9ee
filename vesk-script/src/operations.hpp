// The executor's operation arms beyond the core ones, grouped by module; each answers the reply
// of a step it handles and none for a step of another module. Main thread only.
#pragma once

#include <vesk_script_protocol/message.hpp>
#include <vesk_script_protocol/step.hpp>

#include <cstdint>
#include <optional>

namespace vesk_script::detail {

vesk_script_protocol::Reply success();

// tap, key, press, long_press, double_tap, touches, pointer, drop, drag, hover, pan, pinch,
// rotate.
std::optional<vesk_script_protocol::Reply> run_input_step(const vesk_script_protocol::Step& step);
// submit, input, set_value, toggle, activate, select, reorder, undo, redo, expand, tree_move,
// delete_row, swipe_row, web_eval, context_menu.
std::optional<vesk_script_protocol::Reply> run_control_step(const vesk_script_protocol::Step& step);
// menu, toolbar, assert_missing, assert_hidden, assert_text, assert_value, assert_frame,
// assert_displayed, sample_pixel, assert_opened_url, assert_announced, assert_native,
// assert_no_placeholders.
std::optional<vesk_script_protocol::Reply> run_check_step(const vesk_script_protocol::Step& step,
                                                          std::uint32_t step_number);
// close_window, screenshot, deep_link, open_url, navigate, nav_back, assert_route, dialog_mode,
// assert_not_presented, assert_presented, respond, a11y_audit, tests, run_tests, focus,
// assert_focused, size_class, resize, label_inks.
std::optional<vesk_script_protocol::Reply> run_window_step(const vesk_script_protocol::Step& step,
                                                           std::uint32_t step_number);

}  // namespace vesk_script::detail
