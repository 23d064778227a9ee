// Reading 10,000 mixed automation request lines, next to parsing the same lines into the JSON
// library's document model. The request reader should stay within twice the parse time.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "vesk_script_protocol/message.hpp"

namespace {

// The list is built once, on the first call, and both benchmarks get the same object, so they read
// identical bytes. Each calls this before its timing loop, which keeps the building out of the
// measured time. Line i uses template i % 10, so each of the ten forms occurs 1,000 times.
const std::vector<std::string>& request_lines() {
  static const std::vector<std::string> lines = [] {
    const std::vector<std::string> templates{
        R"({"token":"secret-token","step":{"op":"tap","id":"row:%N%","at":[12.5,8],"modifiers":["cmd"]}})",
        R"({"token":"secret-token","step":{"op":"assert_text","id":"title","text":"Item %N%","timeout_secs":2}})",
        R"({"token":"secret-token","step":{"op":"input","id":"field","key":"greeting","args":{"name":"Ann","count":%N%}}})",
        R"({"token":"secret-token","step":{"op":"wait_for","id":"list"}})",
        R"(["secret-token",["drag","canvas",[0,0],[%N%,40],8,[],[120.5,0]]])",
        R"({"step":{"id":"list","op":"select","index":%N%},"token":"secret-token","client":{"seq":%N%,"tags":["a","b"]}})",
        R"({"token":"secret-token","step":{"op":"assert_value","id":"slider","value":{"min":0,"max":100,"at":%N%}}})",
        R"({"token":"secret-token","step":{"op":"screenshot","name":"shot-%N%","window":null,"in_process":true}})",
        R"({"token":"secret-token","step":{"op":"memory_usage","fail_if_above":"512MiB"}})",
        R"({"token":"secret-token","step":{"op":"run_tests","filter":["lists*","sidebar*"],"shots":"on-failure"}})",
    };
    std::vector<std::string> result;
    for (int i = 0; i < 10000; ++i) {
      std::string line = templates[static_cast<std::size_t>(i) % templates.size()];
      for (auto at = line.find("%N%"); at != std::string::npos; at = line.find("%N%")) {
        line.replace(at, 3, std::to_string(i));
      }
      result.push_back(std::move(line));
    }
    return result;
  }();
  return lines;
}

void ReadRequests(benchmark::State& state) {
  const auto& lines = request_lines();
  for (auto _ : state) {
    for (const auto& line : lines) {
      auto request = vesk_script_protocol::read_request(line);
      // An error marks the whole benchmark as failed, but the inner loop still runs on to the last
      // line.
      if (!request) state.SkipWithError(request.error().message.c_str());
      benchmark::DoNotOptimize(request);
    }
  }
  // One item is one line, so the reported rate is lines per second and compares directly with
  // ParseDocuments.
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(lines.size()));
}
BENCHMARK(ReadRequests)->Unit(benchmark::kMillisecond);

void ParseDocuments(benchmark::State& state) {
  const auto& lines = request_lines();
  for (auto _ : state) {
    for (const auto& line : lines) {
      // With its default arguments parse throws on malformed text, so this loop relies on every
      // template being valid JSON.
      auto document = nlohmann::json::parse(line);
      benchmark::DoNotOptimize(document);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(lines.size()));
}
BENCHMARK(ParseDocuments)->Unit(benchmark::kMillisecond);

}  // namespace
