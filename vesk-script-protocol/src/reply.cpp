// Writing replies: one compact JSON object, fields in their fixed order, empty optional fields
// left out. Texts go through the JSON library's string writer, which escapes control characters
// and replaces bytes that are not UTF-8, so a reply always stays on one line.
#include <string>

#include <fmt/format.h>

#include "json_access.hpp"
#include "vesk_script_protocol/message.hpp"

namespace vesk_script_protocol {

namespace {

// The surrounding quotes are part of the dumped text, so callers must not add their own.
void write_text(std::string& out, std::string_view text) {
  out += dump_compact(Json(std::string(text)));
}

// Places the comma before each member but the first, so optional members can be skipped without
// leaving a stray comma. The key is copied unescaped and has to be a plain name, as the literals
// in write_reply are.
void write_key(std::string& out, std::string_view key, bool& first) {
  if (!first) out.push_back(',');
  first = false;
  out.push_back('"');
  out += key;
  out += "\":";
}

}  // namespace

Reply Reply::fail(std::string message, bool retryable) {
  Reply reply;
  reply.ok = false;
  reply.error = std::move(message);
  reply.retryable = retryable;
  return reply;
}

// ok, retryable and screenshot_unsupported are written even when false; the others depend on their
// value. With ok true and nothing else set, the text is
// {"ok":true,"retryable":false,"screenshot_unsupported":false}.
std::string write_reply(const Reply& reply) {
  std::string out = "{";
  bool first = true;
  if (!reply.id_evidence.empty()) {
    write_key(out, "id_evidence", first);
    out.push_back('[');
    for (std::size_t i = 0; i < reply.id_evidence.size(); ++i) {
      if (i > 0) out.push_back(',');
      out += "{\"family\":";
      write_text(out, reply.id_evidence[i].family);
      out += ",\"class\":\"";
      // Goes between plain quotes without escaping, since the class names are fixed lower-case
      // words.
      out += ids::evidence_class_name(reply.id_evidence[i].evidence_class);
      out += "\"}";
    }
    out.push_back(']');
  }
  write_key(out, "ok", first);
  out += reply.ok ? "true" : "false";
  if (reply.error) {
    write_key(out, "error", first);
    write_text(out, *reply.error);
  }
  write_key(out, "retryable", first);
  out += reply.retryable ? "true" : "false";
  if (reply.png_base64) {
    write_key(out, "png_base64", first);
    write_text(out, *reply.png_base64);
  }
  write_key(out, "screenshot_unsupported", first);
  out += reply.screenshot_unsupported ? "true" : "false";
  if (reply.capture_revision) {
    write_key(out, "capture_revision", first);
    out += fmt::format("{}", *reply.capture_revision);
  }
  if (reply.fast_animations) {
    write_key(out, "fast_animations", first);
    // A present false is still written, so a reader can tell it from a missing value.
    out += *reply.fast_animations ? "true" : "false";
  }
  if (reply.data) {
    write_key(out, "data", first);
    out += reply.data->dump();
  }
  if (reply.memory_sample) {
    write_key(out, "memory_sample", first);
    out += "{\"bytes\":";
    // A sample without a byte count keeps the member and writes null.
    out += reply.memory_sample->bytes ? fmt::format("{}", *reply.memory_sample->bytes) : "null";
    out += ",\"metric\":";
    write_text(out, reply.memory_sample->metric);
    out.push_back('}');
  }
  // Written only when true, so a reader has to take its absence as false.
  if (reply.main_thread_stalled) {
    write_key(out, "main_thread_stalled", first);
    out += "true";
  }
  out.push_back('}');
  return out;
}

}  // namespace vesk_script_protocol
