// Reading a script of 5,000 steps, next to libyaml's bare event loop over the same text. The
// reader (tree, checks, conversion and step decoding) should stay within three times the loop.
#include <benchmark/benchmark.h>

#include <yaml.h>

#include <string>

#include "vesk_script_protocol/format.hpp"

namespace {

// Built once and shared by both benchmarks before their timing starts. The five step forms take
// turns, 1,000 of each, and mix block mappings with flow ones, so both YAML styles are parsed.
const std::string& script_text() {
  static const std::string text = [] {
    std::string out = "on_failure: stop\ntitle: bench\nflow:\n";
    for (int i = 0; i < 5000; ++i) {
      switch (i % 5) {
        case 0:
          out += "- tap:\n    id: row:" + std::to_string(i) + "\n    at: [12.5, 8]\n";
          break;
        case 1:
          out += "- assert_text:\n    id: title\n    text: Item " + std::to_string(i) +
                 "\n    timeout_secs: 2\n";
          break;
        case 2:
          // The key has no value here, which YAML reads as null: a step without arguments.
          out += "- wait_idle:\n";
          break;
        case 3:
          out +=
              "- input: {id: field, key: greeting, args: {name: Ann, count: " + std::to_string(i) +
              "}, skip_on: [ci]}\n";
          break;
        default:
          out += "- drag:\n    id: canvas\n    from: [0, 0]\n    to: [" + std::to_string(i) +
                 ", 40]\n    modifiers:\n    - shift\n";
      }
    }
    return out;
  }();
  return text;
}

void ReadScript(benchmark::State& state) {
  const auto& text = script_text();
  for (auto _ : state) {
    auto script = vesk_script_protocol::format::Script::from_yaml(text);
    if (!script) state.SkipWithError(script.error().message.c_str());
    benchmark::DoNotOptimize(script);
  }
}
BENCHMARK(ReadScript)->Unit(benchmark::kMillisecond);

void LibyamlEvents(benchmark::State& state) {
  const auto& text = script_text();
  for (auto _ : state) {
    // A parser is used up by one stream, so each iteration makes and deletes its own, and that
    // cost is part of the measured time.
    yaml_parser_t parser;
    yaml_parser_initialize(&parser);
    // libyaml keeps a pointer to this text instead of copying it; the static string outlives the
    // parser.
    yaml_parser_set_input_string(&parser, reinterpret_cast<const unsigned char*>(text.data()),
                                 text.size());
    std::size_t events = 0;
    while (true) {
      yaml_event_t event;
      if (!yaml_parser_parse(&parser, &event)) break;
      // The type must be read before the event is deleted, since yaml_event_delete clears the
      // whole structure.
      bool done = event.type == YAML_STREAM_END_EVENT;
      yaml_event_delete(&event);
      // The stream end is counted too. The count gives the loop a result that the compiler has to
      // keep.
      ++events;
      if (done) break;
    }
    yaml_parser_delete(&parser);
    benchmark::DoNotOptimize(events);
  }
}
BENCHMARK(LibyamlEvents)->Unit(benchmark::kMillisecond);

}  // namespace
