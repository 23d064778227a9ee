/*
 * Builds replies that report the app's resident memory and, when a limit is given, judge it. The
 * sampling entry points take the figure from footprint, while sample_of works only on the values
 * passed to it, so a verdict can be formed for a figure without measuring. A figure that could not
 * be measured travels as an empty optional all the way into the reply.
 */
#include "vesk_script/memory.hpp"

#include <vesk_core/lifecycle.hpp>
#include <vesk_log/log.hpp>

#include <fmt/core.h>

#include <map>
#include <string>

namespace vesk_script::memory {

namespace protocol = vesk_script_protocol;

std::optional<std::uint64_t> footprint() {
  return vesk_core::lifecycle::resident_memory();
}

namespace {

std::string megabytes(std::uint64_t bytes) {
  // Divides by a decimal million, so 1500000 bytes reads "1.50 MB (1500000 bytes)".
  return fmt::format("{:.2f} MB ({} bytes)", static_cast<double>(bytes) / 1e6, bytes);
}

protocol::JsonValue optional_number(std::optional<std::uint64_t> value) {
  return value ? protocol::JsonValue(*value) : protocol::JsonValue(nullptr);
}

}  // namespace

protocol::Reply sample_of(std::optional<std::uint64_t> footprint_bytes,
                          std::optional<std::uint64_t> limit) {
  std::string message =
      fmt::format("Memory usage: {} [{}]",
                  footprint_bytes ? megabytes(*footprint_bytes) : "unavailable", kMetric);
  if (limit) message += fmt::format("; limit {}", megabytes(*limit));

  protocol::Reply reply;
  // A missing figure fails even when no limit was set. A figure equal to the limit passes, as only
  // a larger one sets the error.
  if (!footprint_bytes) {
    reply.error = message + "; cannot measure current app memory";
  } else if (limit && *footprint_bytes > *limit) {
    reply.error = message + "; exceeds limit";
  }
  reply.ok = !reply.error;
  reply.retryable = false;
  reply.data = protocol::JsonValue::object(std::map<std::string, protocol::JsonValue>{
      {"bytes", optional_number(footprint_bytes)},
      {"limit_bytes", optional_number(limit)},
      {"message", protocol::JsonValue(message)},
      {"metric", protocol::JsonValue(kMetric)},
  });
  reply.memory_sample = protocol::MemorySample{footprint_bytes, std::string(kMetric)};
  vesk_log::info("vesk_script::memory", "{}", message);
  return reply;
}

protocol::Reply sample(std::optional<std::uint64_t> limit) {
  return sample_of(footprint(), limit);
}

protocol::MemorySample reading() {
  return protocol::MemorySample{footprint(), std::string(kMetric)};
}

}  // namespace vesk_script::memory
