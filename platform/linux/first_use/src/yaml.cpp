// libyaml: the reading and writing of script files.
#include "first_use.hpp"

#include <yaml.h>

#include <cstddef>
#include <string>
#include <utility>

namespace vesk_platform_first_use {
namespace {

// The members from stream_start to mapping_end hold the yaml_*_event_initialize functions, with
// that suffix dropped. They build events for the emitter and are not callbacks for parsed ones.
struct YamlFunctions {
  int (*parser_initialize)(yaml_parser_t*);
  void (*parser_delete)(yaml_parser_t*);
  void (*parser_set_input_string)(yaml_parser_t*, const unsigned char*, size_t);
  int (*parser_parse)(yaml_parser_t*, yaml_event_t*);
  int (*emitter_initialize)(yaml_emitter_t*);
  void (*emitter_delete)(yaml_emitter_t*);
  void (*emitter_set_output)(yaml_emitter_t*, yaml_write_handler_t*, void*);
  void (*emitter_set_unicode)(yaml_emitter_t*, int);
  void (*emitter_set_indent)(yaml_emitter_t*, int);
  void (*emitter_set_width)(yaml_emitter_t*, int);
  int (*emitter_emit)(yaml_emitter_t*, yaml_event_t*);
  void (*event_delete)(yaml_event_t*);
  int (*stream_start)(yaml_event_t*, yaml_encoding_t);
  int (*stream_end)(yaml_event_t*);
  // The two tag directive pointers are the start and the end of one array; the last int is the
  // implicit flag.
  int (*document_start)(yaml_event_t*, yaml_version_directive_t*, yaml_tag_directive_t*,
                        yaml_tag_directive_t*, int);
  int (*document_end)(yaml_event_t*, int);
  // After anchor, tag and value, the three ints are the length, plain_implicit and
  // quoted_implicit. They share a type, so a swapped pair would still compile.
  int (*scalar)(yaml_event_t*, const yaml_char_t*, const yaml_char_t*, const yaml_char_t*, int, int,
                int, yaml_scalar_style_t);
  int (*sequence_start)(yaml_event_t*, const yaml_char_t*, const yaml_char_t*, int,
                        yaml_sequence_style_t);
  int (*sequence_end)(yaml_event_t*);
  int (*mapping_start)(yaml_event_t*, const yaml_char_t*, const yaml_char_t*, int,
                       yaml_mapping_style_t);
  int (*mapping_end)(yaml_event_t*);
};

// Each name has to stand beside its own member. Several members share a signature, such as
// sequence_end and mapping_end, so the compiler would accept a crossed pair and the wrong event
// would be built at run time.
bool resolve_yaml(vesk_platform_loader::Symbols& look_up, YamlFunctions& f) {
  return look_up("yaml_parser_initialize", f.parser_initialize) &&
         look_up("yaml_parser_delete", f.parser_delete) &&
         look_up("yaml_parser_set_input_string", f.parser_set_input_string) &&
         look_up("yaml_parser_parse", f.parser_parse) &&
         look_up("yaml_emitter_initialize", f.emitter_initialize) &&
         look_up("yaml_emitter_delete", f.emitter_delete) &&
         look_up("yaml_emitter_set_output", f.emitter_set_output) &&
         look_up("yaml_emitter_set_unicode", f.emitter_set_unicode) &&
         look_up("yaml_emitter_set_indent", f.emitter_set_indent) &&
         look_up("yaml_emitter_set_width", f.emitter_set_width) &&
         look_up("yaml_emitter_emit", f.emitter_emit) &&
         look_up("yaml_event_delete", f.event_delete) &&
         look_up("yaml_stream_start_event_initialize", f.stream_start) &&
         look_up("yaml_stream_end_event_initialize", f.stream_end) &&
         look_up("yaml_document_start_event_initialize", f.document_start) &&
         look_up("yaml_document_end_event_initialize", f.document_end) &&
         look_up("yaml_scalar_event_initialize", f.scalar) &&
         look_up("yaml_sequence_start_event_initialize", f.sequence_start) &&
         look_up("yaml_sequence_end_event_initialize", f.sequence_end) &&
         look_up("yaml_mapping_start_event_initialize", f.mapping_start) &&
         look_up("yaml_mapping_end_event_initialize", f.mapping_end);
}

// Created on the first call and kept, so both yaml() and use_yaml_file work on the same object and
// the loaded table stays valid for later callers.
vesk_platform_loader::LazyLibrary<YamlFunctions>& yaml_library() {
  // Lives to the end of the process.
  static auto* library = new vesk_platform_loader::LazyLibrary<YamlFunctions>(
      "libyaml", "libyaml-0.so.2", detail::kLogTarget, resolve_yaml);
  return *library;
}

// Returns only with a loaded table. The int results of the forwarders below are therefore
// libyaml's own, and a 0 from them does not mean that the library is missing.
const YamlFunctions& yaml() {
  return detail::loaded(yaml_library(), "libyaml");
}

}  // namespace

// Has to come before the first libyaml call of the process, since that call settles which file is
// loaded.
bool detail::use_yaml_file(std::string file) {
  return yaml_library().use_file_for_tests(std::move(file));
}

}  // namespace vesk_platform_first_use

using vesk_platform_first_use::yaml;

// The caller provides the memory of the parser; libyaml fills it in and returns 1, or 0 on
// failure. It comes before the other parser calls.
VESK_FIRST_USE_HIDDEN int(yaml_parser_initialize)(yaml_parser_t* parser) {
  return yaml().parser_initialize(parser);
}

// Frees what the parser holds, not the yaml_parser_t itself, which may be on the caller's stack.
VESK_FIRST_USE_HIDDEN void(yaml_parser_delete)(yaml_parser_t* parser) {
  yaml().parser_delete(parser);
}

// libyaml keeps the pointer and does not copy the bytes, so the input has to outlive the parsing.
// The size is explicit and no terminating zero is needed.
VESK_FIRST_USE_HIDDEN void(yaml_parser_set_input_string)(yaml_parser_t* parser,
                                                         const unsigned char* input, size_t size) {
  yaml().parser_set_input_string(parser, input, size);
}

// On success the event owns its strings, and the caller releases them with yaml_event_delete
// before reusing the variable for the next event.
VESK_FIRST_USE_HIDDEN int(yaml_parser_parse)(yaml_parser_t* parser, yaml_event_t* event) {
  return yaml().parser_parse(parser, event);
}

VESK_FIRST_USE_HIDDEN int(yaml_emitter_initialize)(yaml_emitter_t* emitter) {
  return yaml().emitter_initialize(emitter);
}

VESK_FIRST_USE_HIDDEN void(yaml_emitter_delete)(yaml_emitter_t* emitter) {
  yaml().emitter_delete(emitter);
}

// The emitter calls the handler with data as its first argument whenever it flushes its buffer, so
// data has to live until the last flush.
VESK_FIRST_USE_HIDDEN void(yaml_emitter_set_output)(yaml_emitter_t* emitter,
                                                    yaml_write_handler_t* handler, void* data) {
  yaml().emitter_set_output(emitter, handler, data);
}

// A nonzero value lets characters outside ASCII be written as they are; otherwise they are
// escaped.
VESK_FIRST_USE_HIDDEN void(yaml_emitter_set_unicode)(yaml_emitter_t* emitter, int unicode) {
  yaml().emitter_set_unicode(emitter, unicode);
}

// libyaml accepts indents from 2 to 9 and falls back to 2 for others, so 1 and 10 both give 2.
VESK_FIRST_USE_HIDDEN void(yaml_emitter_set_indent)(yaml_emitter_t* emitter, int indent) {
  yaml().emitter_set_indent(emitter, indent);
}

// A negative width means no limit on the line length.
VESK_FIRST_USE_HIDDEN void(yaml_emitter_set_width)(yaml_emitter_t* emitter, int width) {
  yaml().emitter_set_width(emitter, width);
}

// The emitter takes over the contents of the event, even when it returns 0. A caller must not
// delete an event that it has passed here.
VESK_FIRST_USE_HIDDEN int(yaml_emitter_emit)(yaml_emitter_t* emitter, yaml_event_t* event) {
  return yaml().emitter_emit(emitter, event);
}

VESK_FIRST_USE_HIDDEN void(yaml_event_delete)(yaml_event_t* event) {
  yaml().event_delete(event);
}

VESK_FIRST_USE_HIDDEN int(yaml_stream_start_event_initialize)(yaml_event_t* event,
                                                              yaml_encoding_t encoding) {
  return yaml().stream_start(event, encoding);
}

VESK_FIRST_USE_HIDDEN int(yaml_stream_end_event_initialize)(yaml_event_t* event) {
  return yaml().stream_end(event);
}

// Null for version, tags_start and tags_end means a document without directives. With implicit set
// to 1, the "---" marker is left out where the emitter can do so.
VESK_FIRST_USE_HIDDEN int(yaml_document_start_event_initialize)(yaml_event_t* event,
                                                                yaml_version_directive_t* version,
                                                                yaml_tag_directive_t* tags_start,
                                                                yaml_tag_directive_t* tags_end,
                                                                int implicit) {
  return yaml().document_start(event, version, tags_start, tags_end, implicit);
}

VESK_FIRST_USE_HIDDEN int(yaml_document_end_event_initialize)(yaml_event_t* event, int implicit) {
  return yaml().document_end(event, implicit);
}

// The value is copied into the event, so the caller's buffer may go afterwards. A negative length
// makes libyaml measure a zero-terminated value itself. The two flags say whether the tag may be
// omitted for the plain style and for the other styles.
VESK_FIRST_USE_HIDDEN int(yaml_scalar_event_initialize)(yaml_event_t* event,
                                                        const yaml_char_t* anchor,
                                                        const yaml_char_t* tag,
                                                        const yaml_char_t* value, int length,
                                                        int plain_implicit, int quoted_implicit,
                                                        yaml_scalar_style_t style) {
  return yaml().scalar(event, anchor, tag, value, length, plain_implicit, quoted_implicit, style);
}

VESK_FIRST_USE_HIDDEN int(yaml_sequence_start_event_initialize)(yaml_event_t* event,
                                                                const yaml_char_t* anchor,
                                                                const yaml_char_t* tag,
                                                                int implicit,
                                                                yaml_sequence_style_t style) {
  return yaml().sequence_start(event, anchor, tag, implicit, style);
}

VESK_FIRST_USE_HIDDEN int(yaml_sequence_end_event_initialize)(yaml_event_t* event) {
  return yaml().sequence_end(event);
}

// Opens a mapping whose keys and values follow as alternating events, until the matching mapping
// end event.
VESK_FIRST_USE_HIDDEN int(yaml_mapping_start_event_initialize)(yaml_event_t* event,
                                                               const yaml_char_t* anchor,
                                                               const yaml_char_t* tag, int implicit,
                                                               yaml_mapping_style_t style) {
  return yaml().mapping_start(event, anchor, tag, implicit, style);
}

VESK_FIRST_USE_HIDDEN int(yaml_mapping_end_event_initialize)(yaml_event_t* event) {
  return yaml().mapping_end(event);
}
