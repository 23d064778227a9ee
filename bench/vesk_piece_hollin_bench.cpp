// Parsing the publisher feed at its limits against reading the same bytes as JSON.
//
// The feed is 524,288 bytes, the most a refresh accepts: 10 announcements and 200 apps (after
// a few broken ones that are dropped), every app with a page, an icon, both store listings, a
// name map of as many locales as fit (up to 64, some texts with white space to trim and
// accented letters) and summaries longer than the 240 characters that are kept; an ignored
// member pads the document to the exact size.
// - BM_FeedParse: Feed::parse of the bytes.
// - BM_JsonParse: nlohmann::json::parse of the same bytes.
// - BM_FeedOverJson: both in turn in each iteration; the counter "ratio" is the feed's time
//   over the JSON reader's. The goal is at most 1.5.
#include <vesk_piece_hollin/feed.hpp>

#include <benchmark/benchmark.h>
#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <string>

namespace {

namespace feed = vesk_piece_hollin::feed;
using nlohmann::json;

constexpr std::size_t kSize = 524288;

json texts(std::size_t count, std::size_t length, std::string_view stem) {
  json map = json::object();
  for (std::size_t i = 0; i < count; ++i) {
    std::string text = fmt::format("{} {} caf\u00e9 ", stem, i);
    while (text.size() < length) text += "lorem ipsum ";
    text.resize(length);
    if (i % 7 == 0) text = "  " + text + " \u00a0";
    map[fmt::format("l{:02}-X{}", i, i % 3)] = text;
  }
  return map;
}

std::string document(std::size_t names) {
  json apps = json::array();
  for (int i = 0; i < 4; ++i) apps.push_back({{"token", "  "}, {"name", {{"en", "broken"}}}});
  for (int i = 0; i < 200; ++i) {
    const std::string token = fmt::format("app-{:03}", i);
    apps.push_back({{"token", token},
                    {"name", texts(names, 14, "Name")},
                    {"locale", "de"},
                    {"summary", texts(2, 260, "Summary")},
                    {"icon", "https://cdn.hollin.example/icons/" + token + ".png"},
                    {"page", "https://apps.hollin.example/" + token},
                    {"ios", {{"store", "https://apps.example/app/id" + std::to_string(i)},
                             {"id", "org.hollin." + token}}},
                    {"android", {{"store", "https://play.example/store/apps?id=" + token},
                                 {"id", "org.hollin." + token}}}});
  }
  json news = json::array();
  for (int i = 0; i < 10; ++i) {
    news.push_back({{"id", fmt::format("news-{}", i)},
                    {"title", texts(16, 40, "Title")},
                    {"body", texts(16, 120, "Body")},
                    {"url", "https://hollin.example/news/" + std::to_string(i)},
                    {"platforms", {"linux", "macos", "ios"}},
                    {"from", "2026-01-01"},
                    {"until", "2026-12-31"}});
  }
  return json{{"schema", 1}, {"apps", apps}, {"announcements", news}, {"padding", ""}}.dump();
}

// The largest feed of this shape within the limit, padded to exactly kSize bytes.
const std::string& feed_bytes() {
  static const std::string bytes = [] {
    for (std::size_t names = 64; names > 0; --names) {
      std::string text = document(names);
      if (text.size() > kSize) continue;
      const std::size_t pad = kSize - text.size();
      const std::size_t at = text.find("\"padding\":\"") + 11;
      text.insert(at, std::string(pad, 'p'));
      return text;
    }
    std::abort();
  }();
  return bytes;
}

void BM_FeedParse(benchmark::State& state) {
  const std::string& bytes = feed_bytes();
  for (auto _ : state) {
    auto parsed = feed::Feed::parse(bytes);
    if (!parsed || parsed->apps.size() != 200) state.SkipWithError("the feed does not parse");
    benchmark::DoNotOptimize(parsed);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_FeedParse)->Unit(benchmark::kMillisecond);

void BM_JsonParse(benchmark::State& state) {
  const std::string& bytes = feed_bytes();
  for (auto _ : state) {
    json parsed = json::parse(bytes);
    benchmark::DoNotOptimize(parsed);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_JsonParse)->Unit(benchmark::kMillisecond);

void BM_FeedOverJson(benchmark::State& state) {
  const std::string& bytes = feed_bytes();
  using Clock = std::chrono::steady_clock;
  Clock::duration feed_time{}, json_time{};
  for (auto _ : state) {
    const auto start = Clock::now();
    {
      auto parsed = feed::Feed::parse(bytes);
      benchmark::DoNotOptimize(parsed);
    }
    const auto middle = Clock::now();
    {
      json parsed = json::parse(bytes);
      benchmark::DoNotOptimize(parsed);
    }
    const auto end = Clock::now();
    feed_time += middle - start;
    json_time += end - middle;
  }
  state.counters["ratio"] = std::chrono::duration<double>(feed_time).count() /
                            std::chrono::duration<double>(json_time).count();
  state.counters["bytes"] = static_cast<double>(bytes.size());
}
BENCHMARK(BM_FeedOverJson)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
