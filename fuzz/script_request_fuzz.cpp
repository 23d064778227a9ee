// Request lines of the automation connection: reading never fails unsafely, every error is one
// line, and a step that reads re-encodes to a value that decodes (from the value and from its
// text) to the same step.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "vesk_script_protocol/message.hpp"

using namespace vesk_script_protocol;

namespace {
void require(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "script_request_fuzz: %s\n", what);
    std::abort();
  }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto request = read_request(text);
  if (!request) {
    std::string reply = write_reply(Reply::fail("bad request: " + request.error().message, false));
    require(reply.find('\n') == std::string::npos, "reply holds a line feed");
    return 0;
  }
  JsonValue encoded = encode_step(request->step);
  auto from_value = decode_step_value(encoded);
  require(from_value.has_value(), "encoded step does not decode");
  require(*from_value == request->step, "step changed through its JSON value");
  auto from_text = decode_step_text(encoded.dump());
  require(from_text.has_value(), "encoded step text does not decode");
  require(*from_text == request->step, "step changed through its JSON text");
  require(from_value->op() == request->step.op(), "op changed");
  (void)request->step.element_references();
  return 0;
}
