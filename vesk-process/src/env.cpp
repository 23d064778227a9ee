/*
 * Reads environment variables as owned strings, either as raw bytes or only when the whole value
 * decodes as well-formed UTF-8.
 */
#include <vesk_process/env.hpp>
#include <vesk_process/utf8.hpp>

#include <cstdlib>

namespace vesk_process {

std::optional<std::string> env_bytes(std::string_view name) {
  // `getenv` needs a null-terminated name, which a string view does not promise, so the name is
  // copied.
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::optional<std::string> env_text(std::string_view name) {
  std::optional<std::string> value = env_bytes(name);
  if (!value || !is_valid_utf8(*value)) return std::nullopt;
  return value;
}

bool is_valid_utf8(std::string_view bytes) {
  for (std::size_t at = 0; at < bytes.size();) {
    const utf8::Decoded decoded = utf8::decode(bytes, at);
    if (!decoded.valid) return false;
    at += decoded.length;
  }
  return true;
}

}  // namespace vesk_process
