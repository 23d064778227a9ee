// Steps written as their JSON fields, for end-to-end tests that send them with
// AutomatedProgram::send(JsonValue::object(fields)) and add fields of their own.
#pragma once

#include <vesk_script_protocol/json_value.hpp>

#include <map>
#include <string>

namespace vesk_script_testing {

using StepFields = std::map<std::string, vesk_script_protocol::JsonValue>;

// {"op": name}.
StepFields op(std::string name);
// {"op": name, "id": id}.
StepFields with_id(std::string name, std::string id);
// Types `text` into the element.
StepFields input(std::string id, std::string text);
// Checks that the element shows exactly `text`.
StepFields text_is(std::string id, std::string text);
// Waits up to `timeout_secs` for the element to appear.
StepFields waiting_for(std::string id, int timeout_secs = 20);
// Goes to the route (a sidebar row's view key).
StepFields navigate(std::string route);

}  // namespace vesk_script_testing
