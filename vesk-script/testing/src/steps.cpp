// Steps written as their JSON fields.
#include <vesk_script_testing/steps.hpp>

#include <utility>

namespace vesk_script_testing {

// Builds automation steps as JSON fields that a caller can wrap into one object. The builders
// stack: each step starts with its `op`, steps aimed at an element add `id`, and the others add
// their own arguments on top.
StepFields op(std::string name) {
  return StepFields{{"op", vesk_script_protocol::JsonValue(std::move(name))}};
}

StepFields with_id(std::string name, std::string id) {
  StepFields fields = op(std::move(name));
  fields.emplace("id", vesk_script_protocol::JsonValue(std::move(id)));
  return fields;
}

StepFields input(std::string id, std::string text) {
  StepFields fields = with_id("input", std::move(id));
  fields.emplace("text", vesk_script_protocol::JsonValue(std::move(text)));
  return fields;
}

StepFields text_is(std::string id, std::string text) {
  StepFields fields = with_id("assert_text", std::move(id));
  fields.emplace("text", vesk_script_protocol::JsonValue(std::move(text)));
  return fields;
}

StepFields waiting_for(std::string id, int timeout_secs) {
  StepFields fields = with_id("wait_for", std::move(id));
  // The timeout travels as a JSON number of whole seconds, not as text: 5 becomes
  // `"timeout_secs":5`.
  fields.emplace("timeout_secs", vesk_script_protocol::JsonValue(timeout_secs));
  return fields;
}

StepFields navigate(std::string route) {
  StepFields fields = op("navigate");
  fields.emplace("route", vesk_script_protocol::JsonValue(std::move(route)));
  return fields;
}

}  // namespace vesk_script_testing
