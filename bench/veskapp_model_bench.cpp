// Reading stored planner documents against a general JSON parser.
//
// The corpus is 10,000 document texts as the planner stores them: tasks of 3 to 8 fields (a
// title, one tag and up to six of body, done, star, due, day and parent), written by two actors,
// some fields holding both actors' concurrent values. Each iteration times two passes over all
// texts, in alternating order:
// - decode: `Document::decode` of every text (parsing, shape checks and validation);
// - parse: `nlohmann::json::parse` of the same texts into its document tree.
// The counter "ratio" is decode time over parse time; the goal is at most 1.3.
#include <veskapp/model/document.hpp>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

using veskapp::model::Document;
using veskapp::model::Kind;

// The id travels beside the text because `Document::decode` takes both.
struct Stored {
  std::string id;
  std::string text;
};

// Joins the two halves as 32 lower-case hex digits, zeros kept: hex_id(0x5eed5eed5eed5eed, 1)
// gives "5eed5eed5eed5eed0000000000000001". With the closing null that is 33 bytes, so the 40-byte
// buffer is not overrun.
std::string hex_id(std::uint64_t high, std::uint64_t low) {
  char id[40];
  std::snprintf(id, sizeof id, "%016llx%016llx", static_cast<unsigned long long>(high),
                static_cast<unsigned long long>(low));
  return id;
}

// Builds the texts through the model's own `set`, `join` and `encode`. The seed is fixed, so both
// benchmarks in a run measure the same corpus.
std::vector<Stored> make_corpus() {
  std::mt19937_64 random(84);
  const std::string actors[2] = {hex_id(0x5eed5eed5eed5eedULL, 1),
                                 hex_id(0xa11ce0a11ce0a11cULL, 2)};
  const char* words[] = {"call", "plan", "buy", "write", "fix", "read", "book", "send"};
  const char* tags[] = {"home", "work", "errands", "garden", "caf\xC3\xA9"};
  std::vector<Stored> corpus;
  corpus.reserve(10'000);
  for (std::uint64_t i = 0; i < 10'000; ++i) {
    // The index fills the low half, so ids stay distinct whatever the generator returns.
    const std::string id = hex_id(random(), i);
    Document d = Document::make(id, Kind::task);
    const auto& first = actors[i % 2];
    const auto& second = actors[1 - i % 2];
    // `set` answers something truthy when it refuses a value; the run then stops rather than
    // measure a corpus with missing fields.
    auto set = [&](const std::string& actor, const std::string& name, std::string value) {
      if (d.set(actor, name, std::move(value))) std::abort();
    };
    set(first, "title",
        std::string(words[random() % 8]) + " " + words[random() % 8] + " #" + std::to_string(i));
    set(first, std::string("tag:") + tags[random() % 5], "1");
    const int extra = 1 + static_cast<int>(random() % 6);
    const char* optional[] = {"body", "done", "star", "due", "day", "parent"};
    for (int k = 0; k < extra; ++k) {
      // Consecutive places in a ring of six, at most six of them, so no name comes up twice in one
      // document: i = 4 with extra = 3 gives day, parent, body.
      const std::string name = optional[(i + k) % 6];
      const std::string& actor = random() % 2 ? first : second;
      std::string value;
      if (name == "body") {
        // The line break, quotes and tab must be escaped in JSON, so both readers have escapes to
        // undo. The tail of 0 to 199 letters varies the length.
        value = "Remember:\n- " + std::string(words[random() % 8]) + " the \"things\"\t" +
                std::string(random() % 200, 'x');
      } else if (name == "done" || name == "star") {
        value = random() % 2 ? "1" : "0";
      } else if (name == "due" || name == "day") {
        // Months run from 10 to 12 and days from 10 to 27, so both have two digits without padding
        // and each date exists.
        value =
            "2025-" + std::to_string(10 + random() % 3) + "-" + std::to_string(10 + random() % 18);
      } else {
        value = hex_id(random(), random());
      }
      set(actor, name, value);
    }
    // Two copies that changed the title independently, merged.
    if (i % 3 == 0) {
      // The copy is taken before either title changes, so neither actor's write has seen the
      // other's when `join` merges them. This happens for 3,334 of the 10,000 documents.
      Document other = d;
      if (other.set(second, "title", "renamed elsewhere")) std::abort();
      if (d.set(first, "title", "renamed here")) std::abort();
      auto merged = d.join(other);
      if (!merged) std::abort();
      d = std::move(*merged);
    }
    auto text = d.encode();
    if (!text) std::abort();
    corpus.push_back(Stored{id, std::move(*text)});
  }
  return corpus;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Each document is destroyed inside the loop, so the time covers freeing it as well as building
// it; `parse_pass` counts its trees the same way.
double decode_pass(const std::vector<Stored>& corpus) {
  const auto start = std::chrono::steady_clock::now();
  for (const auto& stored : corpus) {
    auto document = Document::decode(stored.id, stored.text);
    if (!document) std::abort();
    benchmark::DoNotOptimize(document);
  }
  return seconds_since(start);
}

// No result check is needed here: `parse` throws on malformed text.
double parse_pass(const std::vector<Stored>& corpus) {
  const auto start = std::chrono::steady_clock::now();
  for (const auto& stored : corpus) {
    auto tree = nlohmann::json::parse(stored.text);
    benchmark::DoNotOptimize(tree);
  }
  return seconds_since(start);
}

void BM_DecodeStoredDocuments(benchmark::State& state) {
  const auto corpus = make_corpus();
  std::size_t bytes = 0;
  for (const auto& stored : corpus) bytes += stored.text.size();
  // One untimed pass of each, so first-use costs such as cold caches and heap growth stay out of
  // the totals.
  decode_pass(corpus);
  parse_pass(corpus);
  double decode_total = 0;
  double parse_total = 0;
  // Swapping the order each iteration keeps one pass from being the only one to run on the caches
  // and heap the other left behind.
  bool decode_first = true;
  for (auto _ : state) {
    double decode = 0;
    if (decode_first) {
      decode = decode_pass(corpus);
      parse_total += parse_pass(corpus);
    } else {
      parse_total += parse_pass(corpus);
      decode = decode_pass(corpus);
    }
    decode_first = !decode_first;
    decode_total += decode;
    // Only the decode time is handed over, so the reported time and the bytes per second leave
    // parsing out; parsing shows in the counters alone.
    state.SetIterationTime(decode);
  }
  const auto iterations = static_cast<double>(state.iterations());
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes * state.iterations()));
  state.counters["documents"] = static_cast<double>(corpus.size());
  // Mean milliseconds for one pass over the whole corpus, not for one document. With totals of 2.4
  // s and 2.0 s over 40 iterations, the counters read 60, 50 and a ratio of 1.2.
  state.counters["decode_ms"] = 1e3 * decode_total / iterations;
  state.counters["parse_ms"] = 1e3 * parse_total / iterations;
  state.counters["ratio"] = decode_total / parse_total;
}
// `UseManualTime` makes the library count what `SetIterationTime` gives it, so the two-second
// minimum is decode time and the run itself lasts longer.
BENCHMARK(BM_DecodeStoredDocuments)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Decoding happens once, before the timed loop, so the loop measures encoding alone, from
// documents in the state a stored text yields.
void BM_EncodeStoredDocuments(benchmark::State& state) {
  const auto corpus = make_corpus();
  std::vector<Document> documents;
  for (const auto& stored : corpus) documents.push_back(*Document::decode(stored.id, stored.text));
  for (auto _ : state) {
    for (const auto& document : documents) {
      auto text = document.encode();
      benchmark::DoNotOptimize(text);
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(documents.size() * state.iterations()));
}
BENCHMARK(BM_EncodeStoredDocuments)->Unit(benchmark::kMillisecond);

}  // namespace
