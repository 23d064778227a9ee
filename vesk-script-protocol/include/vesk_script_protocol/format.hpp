// Automation script documents in YAML: a "flow" sequence of one-key entries (the op name and its
// parameters), an optional "on_failure" policy and any other top-level keys, which are carried
// through. Reading checks the whole document; writing gives a text that reads back the same.
#pragma once

#include <expected>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "vesk_script_protocol/json_value.hpp"
#include "vesk_script_protocol/step.hpp"

namespace vesk_script_protocol::format {

// A JSON object: keys in ascending byte order, each once.
using JsonObject = std::map<std::string, JsonValue>;

enum class FailurePolicy { Continue, Stop };

struct FormatError {
  std::string message;
  const std::string& to_string() const noexcept { return message; }
  bool operator==(const FormatError&) const = default;
};

struct ScriptStep {
  Step step;
  // Keys of the entry that the step's encoder does not write: "skip_on", "only_on",
  // "animation", keys the decoder passes over and fields given at a value the encoder leaves out.
  JsonObject extra;

  ScriptStep() = default;
  ScriptStep(Step step) : step(std::move(step)) {}
  ScriptStep(Step step, JsonObject extra) : step(std::move(step)), extra(std::move(extra)) {}

  // Reads one step from a step object (an object with "op") or from a flow entry.
  static std::expected<ScriptStep, std::string> from_value(const JsonValue& value);
  // The step object: `extra` overlaid with the step's protocol fields.
  JsonValue to_value() const;

  bool operator==(const ScriptStep&) const = default;
};

struct Script {
  std::vector<ScriptStep> flow;
  FailurePolicy on_failure = FailurePolicy::Continue;
  JsonObject extra;  // top-level keys other than "flow" and "on_failure"

  static std::expected<Script, FormatError> from_yaml(std::string_view text);
  std::string to_yaml() const;

  bool operator==(const Script&) const = default;
};

// The steps of a document, without policy and extra keys; the error is the reading message.
std::expected<std::vector<Step>, std::string> steps_from_yaml(std::string_view text);
// A document whose only key is "flow", holding these steps.
std::string steps_to_yaml(const std::vector<Step>& steps);

// A flow entry (a one-key mapping of op name to parameters) as a step object.
std::expected<JsonValue, std::string> normalize_entry(const JsonValue& entry);
// The object the step's encoder writes, "op" included.
JsonValue protocol_fields(const Step& step);

}  // namespace vesk_script_protocol::format
