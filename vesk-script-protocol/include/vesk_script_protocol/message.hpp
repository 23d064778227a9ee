// The messages of the automation connection: a request line (access token and one step) read
// from JSON text, and the reply line written for it as one compact JSON object.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vesk_script_protocol/ids.hpp"
#include "vesk_script_protocol/json_value.hpp"
#include "vesk_script_protocol/step.hpp"

namespace vesk_script_protocol {

struct Request {
  std::string token;
  Step step;
  bool operator==(const Request&) const = default;
};

// Reads a request from one JSON text: an object with "token" and "step" (other members are
// skipped) or the array [token, step]. Errors end with " at line {} column {}".
std::expected<Request, DecodeError> read_request(std::string_view json_text);

struct MemorySample {
  std::optional<std::uint64_t> bytes;  // none when the measurement failed
  std::string metric;
  bool operator==(const MemorySample&) const = default;
};

struct Reply {
  std::vector<ids::IdEvidence> id_evidence;
  bool ok = false;
  std::optional<std::string> error;
  bool retryable = false;
  std::optional<std::string> png_base64;
  bool screenshot_unsupported = false;
  std::optional<std::uint32_t> capture_revision;
  std::optional<bool> fast_animations;
  std::optional<JsonValue> data;
  std::optional<MemorySample> memory_sample;
  bool main_thread_stalled = false;
  // Never written: asks the runner to retry a waiting step sooner.
  bool poll_fast = false;

  // A failed reply carrying `message`, with every other field empty.
  static Reply fail(std::string message, bool retryable);

  bool operator==(const Reply&) const = default;
};

// The reply as one compact JSON object in field order, leaving out empty optional fields, an
// empty evidence list and a false `main_thread_stalled`. Never holds a line feed; cannot fail.
std::string write_reply(const Reply& reply);

}  // namespace vesk_script_protocol
