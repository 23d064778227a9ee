// Reading and writing script documents on top of the YAML tree and the step codec.
#include <cmath>
#include <string>
#include <variant>

#include <fmt/format.h>

#include "../json_access.hpp"
#include "../step_codec.hpp"
#include "vesk_log/fatal.hpp"
#include "vesk_script_protocol/format.hpp"
#include "yaml_tree.hpp"

namespace vesk_script_protocol::format {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Takes the entry by value so that a parameter mapping is moved, not copied.
std::expected<Json, std::string> normalize(Json entry) {
  // Turns a script entry, one op name mapped to its parameters, into the flat object the step
  // codec reads: {"tap": {"id": "a"}} becomes {"id": "a", "op": "tap"}. The op name itself is not
  // checked here; an unknown one is left for the decoder.
  if (!entry.is_object()) return std::unexpected("step must be a mapping");
  if (entry.size() != 1) return std::unexpected("step must be a single-key mapping");
  const std::string name = entry.begin().key();
  Json& value = entry.begin().value();
  Json params;
  // An entry without parameters, such as "undo:", parses as null and counts as an empty mapping.
  if (value.is_null()) {
    params = Json::object();
  } else if (value.is_object()) {
    // A scalar is accepted only in the three short forms that follow: pause: 2 becomes {"secs":
    // 2}, resize: auto becomes {"restore": true}, and screenshot: home becomes {"name": "home"}.
    params = std::move(value);
  } else if (value.is_number() && name == "pause") {
    params = Json::object({{"secs", value}});
  } else if (value.is_string() && name == "resize" &&
             value.get_ref<const std::string&>() == "auto") {
    params = Json::object({{"restore", true}});
  } else if (value.is_string() && name == "screenshot") {
    params = Json::object({{"name", value}});
  } else {
    return std::unexpected(
        fmt::format("step {}: unsupported params {}", name, dump_compact(value)));
  }
  // This has to come before the assignment below, which would silently replace an "op" written
  // among the parameters.
  if (params.contains("op")) {
    return std::unexpected(fmt::format("step {}: params cannot override `op`", name));
  }
  params["op"] = name;
  return params;
}

// An empty array passes.
bool is_text_list(const Json& value) {
  if (!value.is_array()) return false;
  for (const auto& element : value) {
    if (!element.is_string()) return false;
  }
  return true;
}

// Zero or more (negative zero included), finite and below 2^64 seconds.
bool representable_duration(double seconds) {
  return std::isfinite(seconds) && seconds >= 0 && seconds < 18446744073709551616.0;
}

// Reads a step object (one with "op").
std::expected<ScriptStep, std::string> read_step_object(const Json& object) {
  std::string error;
  auto step = codec::decode_json(object, error);
  if (!step) return std::unexpected(error);
  // The decoder yields a plain double, so the range of a duration is checked here, once the step's
  // type is known.
  if (const auto* pause = std::get_if<Step::Pause>(&step->value)) {
    if (!representable_duration(pause->secs)) {
      return std::unexpected("pause: duration must be finite, non-negative and representable");
    }
  }
  if (const auto* exit = std::get_if<Step::ExpectExit>(&step->value)) {
    if (exit->within && !representable_duration(*exit->within)) {
      return std::unexpected(
          "expect_exit: duration must be finite, non-negative and representable");
    }
  }
  // These keys belong to no step's own fields. Only their shape is checked here; the loop at the
  // end carries them into `extra`.
  for (const char* key : {"skip_on", "only_on"}) {
    auto it = object.find(key);
    if (it != object.end() && !is_text_list(*it)) {
      return std::unexpected(fmt::format("{} must be a sequence of strings", key));
    }
  }
  if (auto it = object.find("animation"); it != object.end() && !it->is_boolean()) {
    return std::unexpected("animation must be a boolean");
  }
  ScriptStep result(std::move(*step));
  // Whatever the codec would not write back for this step goes into `extra`, so that unknown keys
  // survive reading and writing.
  for (auto it = object.begin(); it != object.end(); ++it) {
    if (codec::encodes_key(result.step, it.key())) continue;
    // A false `native` is left out of the step's JSON form, yet it is still a field of the step
    // and must not be stored a second time as an extra.
    if (it.key() == "native" && std::holds_alternative<Step::NavBack>(result.step.value)) continue;
    result.extra.emplace(it.key(), JsonAccess::wrap(it.value()));
  }
  return result;
}

// Accepts both forms of a step: an object with "op" is decoded as it stands, and anything else
// must be a single-key entry. Script::from_yaml does not come through here, so its flow takes only
// the entry form.
std::expected<ScriptStep, std::string> read_step(const Json& value) {
  if (value.is_object() && value.contains("op")) return read_step_object(value);
  auto normalized = normalize(value);
  if (!normalized) return std::unexpected(normalized.error());
  return read_step_object(*normalized);
}

// Script::to_yaml returns a plain string and has no way to report an error, so a document that
// cannot be written ends the program.
[[noreturn]] void fail_writing(const std::string& problem) {
  vesk::fatal("JSON veskscript document serializes as YAML: " + problem);
}

// Stops the program, as a failure of the writer, when `value` sitting `above` levels down would
// make the document deeper than the reader takes; checked before anything copies or walks the
// value recursively.
void check_nesting(const JsonValue& value, std::size_t above) {
  // A value passes while its own depth is at most kMaxDepth minus `above`; inside a step's
  // parameters, with 4 levels above, that leaves kMaxDepth - 4.
  if (yaml::nesting_depth(JsonAccess::native(value), yaml::kMaxDepth) + above > yaml::kMaxDepth) {
    fail_writing(yaml::too_deep_message());
  }
}

// Extras go in first and the step's fields after them, so on a shared key the field wins.
Json step_object(const ScriptStep& script_step) {
  Json object = Json::object();
  for (const auto& [key, value] : script_step.extra) object[key] = JsonAccess::native(value);
  // The codec omits a false `native`, so an extra of that name would not be overwritten below and
  // would read back as the step's field.
  if (std::holds_alternative<Step::NavBack>(script_step.step.value)) object.erase("native");
  Json fields = codec::encode_json(script_step.step);
  for (auto it = fields.begin(); it != fields.end(); ++it) object[it.key()] = it.value();
  return object;
}

}  // namespace

// Only reshapes the entry; the result has not been decoded, so its fields may still be rejected
// later.
std::expected<JsonValue, std::string> normalize_entry(const JsonValue& entry) {
  auto normalized = normalize(JsonAccess::native(entry));
  if (!normalized) return std::unexpected(normalized.error());
  return JsonAccess::wrap(std::move(*normalized));
}

// Gives the step's own fields only; extras such as "skip_on" are held by ScriptStep and do not
// appear.
JsonValue protocol_fields(const Step& step) {
  return encode_step(step);
}

std::expected<ScriptStep, std::string> ScriptStep::from_value(const JsonValue& value) {
  return read_step(JsonAccess::native(value));
}

// Keeps null fields as the codec writes them, unlike Script::to_yaml, which drops those it can.
JsonValue ScriptStep::to_value() const {
  return JsonAccess::wrap(step_object(*this));
}

// Takes the document apart in order: "on_failure" and "flow" are read and removed from the top
// mapping, and what remains becomes `extra`. The first problem ends the reading, and no partial
// script is returned.
std::expected<Script, FormatError> Script::from_yaml(std::string_view text) {
  auto fail = [](std::string message) { return std::unexpected(FormatError{std::move(message)}); };
  while (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  auto document = yaml::read(text);
  if (!document) return fail(document.error());
  // Checked on the YAML tree before conversion, as JSON has no number for NaN or infinity.
  if (!yaml::finite_numbers(*document)) return fail("script contains a non-finite number");
  auto converted = yaml::to_json(*document);
  if (!converted) return fail(converted.error());
  Json& top = *converted;
  if (!top.is_object()) return fail("script must be a mapping");

  Script script;
  if (auto it = top.find("on_failure"); it != top.end()) {
    const Json& policy = *it;
    // Stays empty when the policy has neither accepted form, a string or a single key with a null
    // value ({stop: null}), and so ends in the error below.
    std::string name;
    if (policy.is_string()) {
      name = policy.get<std::string>();
    } else if (policy.is_object() && policy.size() == 1 && policy.begin().value().is_null()) {
      name = policy.begin().key();
    }
    if (name == "continue") {
      script.on_failure = FailurePolicy::Continue;
    } else if (name == "stop") {
      script.on_failure = FailurePolicy::Stop;
    } else {
      return fail("on_failure must be stop or continue");
    }
    top.erase(it);
  }
  auto flow = top.find("flow");
  if (flow == top.end() || !flow->is_array()) return fail("script has no `flow:` sequence");
  // Counts from 1, for the error messages.
  std::size_t position = 0;
  script.flow.reserve(flow->size());
  for (auto& entry : *flow) {
    ++position;
    if (!entry.is_object() || entry.size() != 1) {
      return fail(fmt::format("flow step {}: entries must be single-key mappings", position));
    }
    auto normalized = normalize(std::move(entry));
    if (!normalized) return fail(fmt::format("flow step {}: {}", position, normalized.error()));
    auto step = read_step_object(*normalized);
    if (!step) return fail(fmt::format("flow step {}: {}", position, step.error()));
    script.flow.push_back(std::move(*step));
  }
  // The entries were moved from, so the sequence must go before the remaining keys are collected
  // as extras.
  top.erase(flow);
  // Writing the bound as i + 1 keeps an empty flow from wrapping around; with three steps, only
  // the first two are checked.
  for (std::size_t i = 0; i + 1 < script.flow.size(); ++i) {
    if (std::holds_alternative<Step::ExpectExit>(script.flow[i].step.value)) {
      return fail("expect_exit must be the last step");
    }
  }
  for (auto it = top.begin(); it != top.end(); ++it) {
    script.extra.emplace(it.key(), JsonAccess::wrap(std::move(it.value())));
  }
  return script;
}

std::string Script::to_yaml() const {
  // Values built in code can be nested without bound: the document (one level), the flow, an
  // entry and its parameters (four) hold them.
  for (const auto& [key, value] : extra) check_nesting(value, 1);
  for (const auto& script_step : flow) {
    for (const auto& [key, value] : script_step.extra) check_nesting(value, 4);
    if (const auto* assert = std::get_if<Step::AssertValue>(&script_step.step.value)) {
      check_nesting(assert->value, 4);
    }
  }
  Json top = Json::object();
  for (const auto& [key, value] : extra) top[key] = JsonAccess::native(value);
  // An extra named "on_failure" would be read back as the policy, so it is removed. Only Stop is
  // written; Continue shows as the absence of the key.
  top.erase("on_failure");
  if (on_failure == FailurePolicy::Stop) top["on_failure"] = "stop";
  Json entries = Json::array();
  for (const auto& script_step : flow) {
    Json params = step_object(script_step);
    // Kept whole, with "op" and the nulls, in case dropping the nulls turns out to change the
    // step.
    Json complete = params;
    params.erase("op");
    for (auto it = params.begin(); it != params.end();) {
      // A null among the extras was put there as data and stays; other nulls are first taken for
      // unset optional fields.
      if (it->is_null() && !script_step.extra.contains(it.key())) {
        it = params.erase(it);
      } else {
        ++it;
      }
    }
    // A null that is the value of a field, not its absence (the checked value of
    // "assert_value"), must stay, or the entry would no longer read back.
    if (params.size() + 1 != complete.size()) {
      Json check = params;
      check["op"] = std::string(script_step.step.op());
      std::string error;
      auto reread = codec::decode_json(check, error);
      // If the shortened form fails to decode or gives a different step, all the nulls are put
      // back.
      if (!reread || *reread != script_step.step) {
        params = std::move(complete);
        params.erase("op");
      }
    }
    Json entry = Json::object();
    // Empty parameters are written as null, which normalize turns back into an empty mapping.
    entry[std::string(script_step.step.op())] = params.empty() ? Json(nullptr) : std::move(params);
    entries.push_back(std::move(entry));
  }
  // Replaces any extra that happens to be named "flow".
  top["flow"] = std::move(entries);
  auto text = yaml::write(top);
  if (!text) fail_writing(text.error());
  return std::move(*text);
}

// Returns the bare steps: the failure policy and all extras, including "skip_on" and "only_on",
// are checked while reading and then dropped.
std::expected<std::vector<Step>, std::string> steps_from_yaml(std::string_view text) {
  auto script = Script::from_yaml(text);
  if (!script) return std::unexpected(script.error().message);
  std::vector<Step> steps;
  steps.reserve(script->flow.size());
  for (auto& script_step : script->flow) steps.push_back(std::move(script_step.step));
  return steps;
}

// Each step is wrapped in a ScriptStep without extras, and the script keeps its default failure
// policy.
std::string steps_to_yaml(const std::vector<Step>& steps) {
  Script script;
  script.flow.assign(steps.begin(), steps.end());
  return script.to_yaml();
}

}  // namespace vesk_script_protocol::format
