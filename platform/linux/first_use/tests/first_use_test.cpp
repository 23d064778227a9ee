// Libraries loaded at the first call of one of their functions: this binary does not link them,
// so every call of theirs in it goes through the stand-ins. Each case runs in a child process of
// its own, as a library is loaded once per process: nothing is mapped before the first call, the
// call's result is the library's, and the library is mapped after it.
#include "first_use.hpp"

#include <vesk_platform_loader/lazy_library.hpp>

#include <gtest/gtest.h>

#include <idn2.h>
#include <libpsl.h>
#include <unistd.h>
#include <uuid/uuid.h>
#include <wslay/wslay.h>
#include <yaml.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

using vesk_platform_first_use::use_library_file_for_tests;
using vesk_platform_loader::is_mapped;

// Hands the condition back so that callers can fold it with "ok &=". A failed check is printed and
// the later ones still run, so one child process can report several failures.
bool check(bool holds, const char* what) {
  if (!holds) std::fprintf(stderr, "failed: %s\n", what);
  return holds;
}

// _Exit skips static destructors and atexit handlers, so nothing after the checks can change the
// exit code the parent compares with 0.
[[noreturn]] void finish(bool ok) {
  std::fflush(stderr);
  std::_Exit(ok ? 0 : 1);
}

// The ASCII form of a host name through libidn2; empty when it refuses the name.
std::string ascii_host(const char* name) {
  uint8_t* out = nullptr;
  const int rc = idn2_lookup_u8(reinterpret_cast<const uint8_t*>(name), &out,
                                IDN2_NONTRANSITIONAL | IDN2_NFC_INPUT);
  // The text is copied before idn2_free releases the buffer. On a refused name out may still be
  // null, and the result is then empty.
  std::string text = rc == IDN2_OK && out != nullptr ? reinterpret_cast<char*>(out) : "";
  idn2_free(out);
  return text;
}

[[noreturn]] void domains() {
  // libunistring is checked as well because libidn2 depends on it: it would show up here if
  // something had pulled libidn2's dependencies in early.
  bool ok = check(!is_mapped("libidn2") && !is_mapped("libpsl") && !is_mapped("libunistring"),
                  "none loaded at start");
  // Freeing nothing needs no library.
  idn2_free(nullptr);
  ok &= check(!is_mapped("libidn2"), "not loaded by freeing nothing");
  // The octal escapes are the UTF-8 bytes of U+00FC. An octal escape ends after three digits, so
  // the "c" that follows stays a letter, whereas a hexadecimal escape would absorb it.
  ok &= check(ascii_host("b\303\274cher.example") == "xn--bcher-kva.example", "ASCII form");
  // The three escaped bytes are U+200F, the right-to-left mark, which is not allowed in a host
  // name.
  ok &= check(ascii_host("a\342\200\217b.example").empty(), "a refused name stays refused");
  ok &= check(is_mapped("libidn2") && !is_mapped("libpsl"), "libidn2 alone loaded at its use");
  // psl_latest may return null when it finds no list to load, and the list built into libpsl then
  // takes its place.
  const psl_ctx_t* latest = psl_latest(nullptr);
  const psl_ctx_t* context = latest != nullptr ? latest : psl_builtin();
  ok &= check(context != nullptr, "a public suffix list");
  ok &= check(psl_is_public_suffix(context, "co.uk") == 1, "co.uk is a public suffix");
  ok &= check(psl_is_public_suffix(context, "example.co.uk") == 0, "a registered name is not");
  ok &= check(is_mapped("libpsl"), "libpsl loaded at its use");
  // Both libraries are loaded by now, so the change of file has to be refused for each.
  ok &= check(!use_library_file_for_tests("libidn2", "other.so") &&
                  !use_library_file_for_tests("libpsl", "other.so"),
              "files fixed once loaded");
  finish(ok);
}

[[noreturn]] void uuids() {
  bool ok = check(!is_mapped("libuuid"), "not loaded at start");
  std::string texts[2];
  for (std::string& text : texts) {
    uuid_t value;
    uuid_generate_random(value);
    // 36 characters of text and the terminating zero.
    char rendered[37];
    uuid_unparse_lower(value, rendered);
    text = rendered;
  }
  for (const std::string& text : texts) {
    // The groups have 8, 4, 4, 4 and 12 digits, which puts hyphens at 8, 13, 18 and 23 and makes
    // 32 + 4 = 36 characters.
    ok &= check(text.size() == 36 && text[8] == '-' && text[13] == '-' && text[18] == '-' &&
                    text[23] == '-',
                "the five groups");
    ok &= check(text.find_first_not_of("0123456789abcdef-") == std::string::npos,
                "lower-case hexadecimal");
    // Index 14 opens the third group and holds the version. Index 19 opens the fourth, where the
    // variant fixes the top two bits to 10, leaving 8, 9, a or b.
    ok &= check(text[14] == '4' && std::string_view("89ab").find(text[19]) != std::string::npos,
                "a random (version 4) id");
  }
  ok &= check(texts[0] != texts[1], "two ids differ");
  ok &= check(is_mapped("libuuid"), "loaded at its use");
  finish(ok);
}

// A client's frames, written to `sent`; the mask is always 1, 2, 3, 4.
struct Frames {
  // Grows with every send, so it has to be compared before the close frame is sent too.
  std::vector<std::uint8_t> sent;
};

[[noreturn]] void websocket_frames() {
  bool ok = check(!is_mapped("libwslay"), "not loaded at start");
  wslay_event_context_free(nullptr);
  ok &= check(!is_mapped("libwslay"), "not loaded by freeing no context");
  // The callbacks not set below stay null. That suffices here because this case never calls
  // wslay_event_recv.
  wslay_event_callbacks callbacks{};
  // A lambda without captures converts to the plain function pointer wslay expects, so the Frames
  // object arrives through the user pointer.
  callbacks.send_callback = [](wslay_event_context_ptr, const uint8_t* data, size_t length, int,
                               void* user) -> ssize_t {
    auto* frames = static_cast<Frames*>(user);
    frames->sent.insert(frames->sent.end(), data, data + length);
    // Reporting the full length tells wslay that no part of the data is left to send again.
    return static_cast<ssize_t>(length);
  };
  callbacks.genmask_callback = [](wslay_event_context_ptr, uint8_t* buffer, size_t length,
                                  void*) -> int {
    for (size_t i = 0; i < length; ++i) buffer[i] = static_cast<uint8_t>(1 + i % 4);
    return 0;
  };
  Frames frames;
  wslay_event_context_ptr context = nullptr;
  ok &= check(
      wslay_event_context_client_init(&context, &callbacks, &frames) == 0 && context != nullptr,
      "client context");
  wslay_event_config_set_max_recv_msg_length(context, 1024);
  ok &= check(wslay_event_want_read(context) == 1 && wslay_event_want_write(context) == 0,
              "nothing to write yet");
  const std::string_view text = "hi";
  const wslay_event_msg message{WSLAY_TEXT_FRAME, reinterpret_cast<const uint8_t*>(text.data()),
                                text.size()};
  ok &= check(wslay_event_queue_msg(context, &message) == 0 && wslay_event_want_write(context) == 1,
              "message queued");
  ok &= check(wslay_event_send(context) == 0, "sent");
  // A final text frame, masked, of two bytes: the mask, then the text XORed with it.
  const std::vector<std::uint8_t> expected{0x81, 0x82, 1, 2, 3, 4, 'h' ^ 1, 'i' ^ 2};
  ok &= check(frames.sent == expected, "the frame's bytes");
  ok &= check(
      wslay_event_get_close_sent(context) == 0 && wslay_event_get_close_received(context) == 0,
      "not closed");
  // Status 1000 is a normal closure. The order matters: get_close_sent turns to 1 only after the
  // send that follows the queuing.
  ok &= check(wslay_event_queue_close(context, 1000, nullptr, 0) == 0 &&
                  wslay_event_send(context) == 0 && wslay_event_get_close_sent(context) == 1,
              "closed");
  wslay_event_set_error(context, 0);
  wslay_event_context_free(context);
  ok &= check(is_mapped("libwslay"), "loaded at its use");
  finish(ok);
}

// The bytes are not zero-terminated, hence the explicit size. Returning 1 reports success to the
// emitter; 0 would make the emit fail.
int write_into(void* data, unsigned char* bytes, size_t size) {
  static_cast<std::string*>(data)->append(reinterpret_cast<const char*>(bytes), size);
  return 1;
}

const yaml_char_t* yaml_text(const char* text) {
  return reinterpret_cast<const yaml_char_t*>(text);
}

[[noreturn]] void yaml_documents() {
  bool ok = check(!is_mapped("libyaml"), "not loaded at start");
  // Read: the events of a small document, scalars by their values.
  yaml_parser_t parser;
  ok &= check(yaml_parser_initialize(&parser) == 1, "parser");
  const std::string_view input = "a: [1, two]\n";
  yaml_parser_set_input_string(&parser, reinterpret_cast<const unsigned char*>(input.data()),
                               input.size());
  std::string read;
  for (;;) {
    yaml_event_t event;
    // A failed parse leaves no event to delete. The added word makes the comparison below fail,
    // and the loop still ends at yaml_parser_delete.
    if (yaml_parser_parse(&parser, &event) != 1) {
      read += "error";
      break;
    }
    // Saved first because yaml_event_delete clears the event, and the loop condition needs the
    // type afterwards.
    const yaml_event_type_t type = event.type;
    if (type == YAML_SCALAR_EVENT) {
      read += reinterpret_cast<const char*>(event.data.scalar.value);
    } else if (type == YAML_SEQUENCE_START_EVENT || type == YAML_MAPPING_START_EVENT) {
      read += type == YAML_SEQUENCE_START_EVENT ? "[" : "{";
    } else if (type == YAML_SEQUENCE_END_EVENT || type == YAML_MAPPING_END_EVENT) {
      read += type == YAML_SEQUENCE_END_EVENT ? "]" : "}";
    }
    yaml_event_delete(&event);
    if (type == YAML_STREAM_END_EVENT) break;
  }
  yaml_parser_delete(&parser);
  // The mapping gives "{", its key "a", the sequence "[", "1", "two" and "]", and the mapping's
  // end "}". Stream and document events add nothing.
  ok &= check(read == "{a[1two]}", "the events read");
  // Write: a mapping holding a sequence, in block style.
  yaml_emitter_t emitter;
  std::string written;
  ok &= check(yaml_emitter_initialize(&emitter) == 1, "emitter");
  yaml_emitter_set_output(&emitter, write_into, &written);
  yaml_emitter_set_unicode(&emitter, 1);
  yaml_emitter_set_indent(&emitter, 2);
  yaml_emitter_set_width(&emitter, 80);
  yaml_event_t event;
  // Each step runs only if the earlier ones succeeded. One event variable serves them all without
  // yaml_event_delete, since emitting it hands its contents to the emitter.
  bool emitted = yaml_stream_start_event_initialize(&event, YAML_UTF8_ENCODING) == 1 &&
                 yaml_emitter_emit(&emitter, &event) == 1;
  emitted = emitted && yaml_document_start_event_initialize(&event, nullptr, nullptr, nullptr, 1) &&
            yaml_emitter_emit(&emitter, &event);
  emitted =
      emitted &&
      yaml_mapping_start_event_initialize(&event, nullptr, nullptr, 1, YAML_BLOCK_MAPPING_STYLE) &&
      yaml_emitter_emit(&emitter, &event);
  emitted = emitted &&
            yaml_scalar_event_initialize(&event, nullptr, nullptr, yaml_text("a"), 1, 1, 1,
                                         YAML_PLAIN_SCALAR_STYLE) &&
            yaml_emitter_emit(&emitter, &event);
  emitted = emitted &&
            yaml_sequence_start_event_initialize(&event, nullptr, nullptr, 1,
                                                 YAML_BLOCK_SEQUENCE_STYLE) &&
            yaml_emitter_emit(&emitter, &event);
  emitted = emitted &&
            yaml_scalar_event_initialize(&event, nullptr, nullptr, yaml_text("b"), 1, 1, 1,
                                         YAML_PLAIN_SCALAR_STYLE) &&
            yaml_emitter_emit(&emitter, &event);
  emitted =
      emitted && yaml_sequence_end_event_initialize(&event) && yaml_emitter_emit(&emitter, &event);
  emitted =
      emitted && yaml_mapping_end_event_initialize(&event) && yaml_emitter_emit(&emitter, &event);
  emitted = emitted && yaml_document_end_event_initialize(&event, 1) &&
            yaml_emitter_emit(&emitter, &event);
  emitted =
      emitted && yaml_stream_end_event_initialize(&event) && yaml_emitter_emit(&emitter, &event);
  yaml_emitter_delete(&emitter);
  ok &= check(emitted, "every event emitted");
  // The stream end event has flushed the buffer by now. Implicit document markers leave out "---"
  // and "...", and libyaml does not indent a block sequence directly under a mapping key.
  ok &= check(written == "a:\n- b\n", "the text written");
  if (written != "a:\n- b\n") std::fprintf(stderr, "written: [%s]\n", written.c_str());
  ok &= check(is_mapped("libyaml"), "loaded at its use");
  finish(ok);
}

TEST(FirstUseLibraries, TheFirstCallLoadsTheLibraryAndForwardsToIt) {
  // The threadsafe style starts the test binary anew for each death test, so every child begins
  // with none of these libraries loaded by an earlier case.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(domains(), ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(uuids(), ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(websocket_frames(), ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(yaml_documents(), ::testing::ExitedWithCode(0), "");
}

// A first call of each library whose file is missing.
struct Missing {
  // Used both to select the library whose file is replaced and as the start of the expected
  // message.
  const char* library;
  void (*first_call)();
};

// Results are ignored because none of these calls should return. The arguments are valid, so the
// missing file is the only expected reason to stop.
const Missing kMissing[] = {
    {"libidn2", [] { ascii_host("b\303\274cher.example"); }},
    {"libpsl", [] { psl_builtin(); }},
    {"libuuid",
     [] {
       uuid_t value;
       uuid_generate_random(value);
     }},
    {"libwslay",
     [] {
       wslay_event_context_ptr context = nullptr;
       const wslay_event_callbacks callbacks{};
       wslay_event_context_client_init(&context, &callbacks, nullptr);
     }},
    {"libyaml",
     [] {
       yaml_parser_t parser;
       yaml_parser_initialize(&parser);
     }},
};

// Neither exit here can satisfy EXPECT_DEATH: 1 comes without the expected message, and 0, reached
// if the call returns, is not a death.
[[noreturn]] void call_without(const Missing& missing) {
  if (!use_library_file_for_tests(missing.library,
                                  std::string("libvesk-no-such-") + missing.library + ".so")) {
    _exit(1);
  }
  missing.first_call();
  _exit(0);
}

TEST(FirstUseLibraries, WithoutTheLibraryTheFirstCallThatNeedsItStopsTheProgram) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const Missing& missing : kMissing) {
    // For libuuid the pattern is "libuuid could not be loaded: .*libvesk-no-such-libuuid\.so", so
    // the message has to name both the library and the file tried.
    EXPECT_DEATH(call_without(missing), std::string(missing.library) +
                                            " could not be loaded: .*libvesk-no-such-" +
                                            missing.library + "\\.so")
        << missing.library;
  }
  // A name that belongs to no known library is refused.
  EXPECT_FALSE(use_library_file_for_tests("libnone", "libnone.so"));
}

}  // namespace
