// Conformance reports and listings: the outcome, shot and report records with their JSON form,
// the capability map of a run, the listing of registered cases and the case filter.
#include "vesk_script/conformance.hpp"

#include <vesk_core/conformance/registry.hpp>
#include <vesk_core/tree/access.hpp>
#include <vesk_spec/cap.hpp>

#include <cstddef>
#include <utility>

namespace vesk_script::conformance {

namespace {

using Kind = JsonValue::Kind;

JsonValue text_array(const std::vector<std::string>& texts) {
  return JsonValue::array(std::vector<JsonValue>(texts.begin(), texts.end()));
}

// Makes a map for lookup by key. If a key occurs twice, `emplace` keeps the first value.
std::map<std::string, JsonValue> members_of(const JsonValue& value) {
  std::map<std::string, JsonValue> members;
  for (auto& [key, member] : value.members()) members.emplace(std::move(key), std::move(member));
  return members;
}

// Reads the member `key` into `out`; false when it is absent (and required) or has another type.
bool read_text(const std::map<std::string, JsonValue>& members, const char* key, std::string& out) {
  const auto found = members.find(key);
  if (found == members.end() || found->second.kind() != Kind::String) return false;
  out = std::string(found->second.as_string());
  return true;
}

// Absent and null both count as success and leave `out` as it was; only a value of another type is
// refused.
bool read_optional_text(const std::map<std::string, JsonValue>& members, const char* key,
                        std::optional<std::string>& out) {
  const auto found = members.find(key);
  if (found == members.end() || found->second.is_null()) return true;
  if (found->second.kind() != Kind::String) return false;
  out = std::string(found->second.as_string());
  return true;
}

// Unlike the optional text, a null is refused here even when the member is not required. A wrong
// element stops the reading with earlier ones already in `out`, so callers must discard the record
// on false.
bool read_texts(const std::map<std::string, JsonValue>& members, const char* key,
                std::vector<std::string>& out, bool required) {
  const auto found = members.find(key);
  if (found == members.end()) return !required;
  if (found->second.kind() != Kind::Array) return false;
  for (const JsonValue& element : found->second.elements()) {
    if (element.kind() != Kind::String) return false;
    out.emplace_back(element.as_string());
  }
  return true;
}

}  // namespace

// Six members are written every time, even as empty arrays, because `outcome_from_json` refuses a
// record without them. Message, reason and unread notes are left out when there is nothing to say,
// which the reader accepts.
JsonValue to_json(const Outcome& outcome) {
  std::map<std::string, JsonValue> members{
      {"kind", JsonValue(outcome.kind)},    {"ms", JsonValue(outcome.ms)},
      {"name", JsonValue(outcome.name)},    {"proves", text_array(outcome.proves)},
      {"shots", text_array(outcome.shots)}, {"verdict", JsonValue(outcome.verdict)},
  };
  if (outcome.message) members.emplace("message", JsonValue(*outcome.message));
  if (outcome.reason) members.emplace("reason", JsonValue(*outcome.reason));
  if (!outcome.native_unread.empty())
    members.emplace("native_unread", text_array(outcome.native_unread));
  return JsonValue::object(std::move(members));
}

JsonValue to_json(const Shot& shot) {
  return JsonValue::object({{"name", JsonValue(shot.name)},
                            {"png_base64", JsonValue(shot.png_base64)},
                            {"test", JsonValue(shot.test)}});
}

JsonValue to_json(const RunReport& report) {
  std::map<std::string, JsonValue> caps;
  for (const auto& [name, level] : report.caps) caps.emplace(name, JsonValue(level));
  // Tests and shots keep the order of the run.
  std::vector<JsonValue> tests;
  tests.reserve(report.tests.size());
  for (const Outcome& outcome : report.tests) tests.push_back(to_json(outcome));
  std::vector<JsonValue> shots;
  shots.reserve(report.shots.size());
  for (const Shot& shot : report.shots) shots.push_back(to_json(shot));
  return JsonValue::object({{"caps", JsonValue::object(std::move(caps))},
                            {"shots", JsonValue::array(std::move(shots))},
                            {"tests", JsonValue::array(std::move(tests))}});
}

// Members with unknown names are ignored. Whatever is missing or has the wrong type, the error
// text is the same, so it does not tell which member was at fault.
std::expected<Outcome, std::string> outcome_from_json(const JsonValue& value) {
  const auto refused = [] { return std::unexpected(std::string("expected struct Outcome")); };
  if (value.kind() != Kind::Object) return refused();
  const auto members = members_of(value);
  Outcome outcome;
  const auto ms = members.find("ms");
  // Only an unsigned number passes; a member of another JSON kind, such as text, is refused.
  if (ms == members.end() || ms->second.kind() != Kind::Unsigned) return refused();
  outcome.ms = ms->second.as_unsigned();
  if (!read_text(members, "name", outcome.name) || !read_text(members, "kind", outcome.kind) ||
      !read_text(members, "verdict", outcome.verdict) ||
      !read_optional_text(members, "message", outcome.message) ||
      !read_optional_text(members, "reason", outcome.reason) ||
      !read_texts(members, "proves", outcome.proves, true) ||
      !read_texts(members, "shots", outcome.shots, true) ||
      !read_texts(members, "native_unread", outcome.native_unread, false)) {
    return refused();
  }
  return outcome;
}

std::expected<Shot, std::string> shot_from_json(const JsonValue& value) {
  Shot shot;
  if (value.kind() != Kind::Object) return std::unexpected(std::string("expected struct Shot"));
  const auto members = members_of(value);
  if (!read_text(members, "test", shot.test) || !read_text(members, "name", shot.name) ||
      !read_text(members, "png_base64", shot.png_base64)) {
    return std::unexpected(std::string("expected struct Shot"));
  }
  return shot;
}

// Checks that all three sections are present with the right type before reading any of them. The
// first bad element refuses the whole report, and its own message is passed on: a broken shot
// gives "expected struct Shot", not the report's text.
std::expected<RunReport, std::string> report_from_json(const JsonValue& value) {
  const auto refused = [] { return std::unexpected(std::string("expected struct RunReport")); };
  if (value.kind() != Kind::Object) return refused();
  const auto members = members_of(value);
  const auto caps = members.find("caps");
  const auto tests = members.find("tests");
  const auto shots = members.find("shots");
  if (caps == members.end() || caps->second.kind() != Kind::Object || tests == members.end() ||
      tests->second.kind() != Kind::Array || shots == members.end() ||
      shots->second.kind() != Kind::Array) {
    return refused();
  }
  RunReport report;
  for (const auto& [name, level] : caps->second.members()) {
    // Any text is accepted as a level; it is not compared with the letters `capability_map`
    // writes.
    if (level.kind() != Kind::String) return refused();
    report.caps.emplace(name, std::string(level.as_string()));
  }
  for (const JsonValue& element : tests->second.elements()) {
    auto outcome = outcome_from_json(element);
    if (!outcome) return std::unexpected(outcome.error());
    report.tests.push_back(std::move(*outcome));
  }
  for (const JsonValue& element : shots->second.elements()) {
    auto shot = shot_from_json(element);
    if (!shot) return std::unexpected(shot.error());
    report.shots.push_back(std::move(*shot));
  }
  return report;
}

// The verdict begins as "pass" and `run_cases` overwrites it for a failure or a skip, so a path
// that sets nothing reports success.
Outcome outcome_for(const core::Case& test) {
  Outcome outcome;
  outcome.name = test.name();
  outcome.kind = test.is_headless() ? "headless" : "gui";
  outcome.verdict = "pass";
  outcome.proves = test.proven();
  return outcome;
}

// Walks the capabilities by position from 0 to `kCount` - 1, so each gets an entry, unsupported
// ones included.
std::map<std::string, std::string> capability_map() {
  std::map<std::string, std::string> caps;
  for (std::size_t position = 0; position < vesk_spec::Cap::kCount; ++position) {
    const vesk_spec::Cap cap = vesk_spec::Cap::at(position);
    // Also the answer for a support value that none of the cases below names.
    const char* level = "-";
    switch (vesk_core::tree::capability(cap)) {
      case vesk_process::Support::Native:
        level = "N";
        break;
      case vesk_process::Support::Emulated:
        level = "E";
        break;
      case vesk_process::Support::Unsupported:
        level = "-";
        break;
    }
    caps.emplace(std::string(cap.name()), level);
  }
  return caps;
}

// The registry is validated first, so a bad registration gives its error in place of a list. No
// filter is applied: every registered case is listed.
std::expected<JsonValue, std::string> listing() {
  if (auto valid = core::registry::validate_registry(); !valid)
    return std::unexpected(std::move(valid.error()));
  std::vector<JsonValue> entries;
  for (const core::Case& test : core::cases()) {
    std::vector<JsonValue> required;
    for (const vesk_spec::Cap cap : test.required_caps()) required.emplace_back(cap.name());
    entries.push_back(JsonValue::object({
        {"kind", JsonValue(test.is_headless() ? "headless" : "gui")},
        {"name", JsonValue(test.name())},
        {"proves", text_array(test.proven())},
        {"requires", JsonValue::array(std::move(required))},
    }));
  }
  return JsonValue::array(std::move(entries));
}

namespace {

// Matches a name against a pattern in which `*` stands for any run of characters, even none. Text
// before the first star must open the name, middle pieces must follow in order, and the last piece
// must close the name unless the pattern ends in a star. For "a*b*c" and "aXbYc": "a" is the
// prefix, "b" is found in "XbYc", and the remaining "Yc" ends with "c", so it matches.
bool pattern_matches(std::string_view pattern, std::string_view name) {
  const std::size_t star = pattern.find('*');
  if (star == std::string_view::npos) return pattern == name;
  const std::string_view prefix = pattern.substr(0, star);
  if (!name.starts_with(prefix)) return false;
  // Continuing after the prefix keeps pieces from sharing characters: "ab*ba" does not match
  // "aba", because only "a" is left to end with "ba".
  std::string_view rest = name.substr(prefix.size());
  std::string_view pieces = pattern.substr(star + 1);
  const bool open_end = pattern.ends_with('*');
  while (!pieces.empty()) {
    const std::size_t next = pieces.find('*');
    const std::string_view piece = pieces.substr(0, next);
    pieces = next == std::string_view::npos ? std::string_view() : pieces.substr(next + 1);
    // Neighbouring stars leave an empty piece between them, so "a**b" behaves like "a*b".
    if (piece.empty()) continue;
    const bool last = pieces.find_first_not_of('*') == std::string_view::npos;
    // The last piece is tested at the end and not searched for, since its first occurrence may lie
    // too early: "*b" has to match "abab".
    if (last && !open_end) return rest.ends_with(piece);
    // Taking the first occurrence leaves the longest rest for later pieces, so no other position
    // needs trying.
    const std::size_t at = rest.find(piece);
    if (at == std::string_view::npos) return false;
    rest = rest.substr(at + piece.size());
  }
  // Reached only when the pattern ends in a star, so whatever is left of the name is accepted; "*"
  // alone matches every name, the empty one too.
  return true;
}

}  // namespace

// An empty filter selects everything; otherwise one matching pattern is enough.
bool matches(const std::vector<std::string>& filter, std::string_view name) {
  if (filter.empty()) return true;
  for (const std::string& pattern : filter) {
    if (pattern_matches(pattern, name)) return true;
  }
  return false;
}

}  // namespace vesk_script::conformance
