// Compares the Fluent parser and resolver with the reference packages on Node.js: the core
// catalogs and a corpus of tricky FTL are resolved by both, and every message, attribute and
// argument set must give the same text; the parse must find the same entries and junk.
// Skipped when node or the peer's packages (npm ci in tests/peer) are missing.
#include <vesk_localization/bundles.hpp>
#include <vesk_localization/catalog.hpp>
#include <vesk_localization/fluent/bundle.hpp>
#include <vesk_localization/intl.hpp>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>
#include <vesk_testing/skips.hpp>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace vesk_localization {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// One catalog to resolve on both sides. An empty `peer_locale` lets the peer use `locale`; `args`
// holds one object per resolution, so an empty array compares only the junk count and the ids.
struct PeerCase {
  std::string name;
  std::string locale;
  std::string peer_locale;
  std::string ftl;
  json args = json::array();
};

// Binary mode keeps the bytes as they are on disk. A file that can't be opened gives an empty
// string, not an error.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Corpus files declare their locale and argument sets in leading comment lines:
// "# locale: ar", "# peer-locale: ar-u-nu-arab", "# args: [{...}, ...]".
PeerCase corpus_case(const fs::path& path) {
  // The header lines stay in `ftl`, where they are ordinary Fluent comments for both parsers.
  PeerCase c{path.stem().string(), "en", "", read_file(path)};
  std::istringstream lines(c.ftl);
  std::string line;
  // Reading stops at the first line that does not begin with "#", so a declaration further down
  // has no effect. The `substr` offsets are the prefix lengths, 10 for "# locale: ".
  while (std::getline(lines, line) && line.starts_with("#")) {
    if (line.starts_with("# locale: ")) c.locale = line.substr(10);
    if (line.starts_with("# peer-locale: ")) c.peer_locale = line.substr(15);
    if (line.starts_with("# args: ")) c.args = json::parse(line.substr(8));
  }
  return c;
}

// The "core_" prefix keeps catalog names apart from corpus file names, since the peer's results
// are looked up by name.
std::vector<PeerCase> all_cases() {
  std::vector<PeerCase> cases;
  for (const auto& entry : core_catalog()) {
    PeerCase c{"core_" + std::string(entry.tag), std::string(entry.tag), "",
               std::string(entry.ftl)};
    // Three argument sets: none, so that variables stay unresolved; the expected types; and
    // swapped types, with a numeric version, a textual build and a bidirectional control character
    // in the name.
    c.args = json::array({json::object(),
                          {{"app", "T"}, {"version", "1.2"}, {"build", 42}},
                          {{"app", "\u202EApp"}, {"version", 12.5}, {"build", "b"}}});
    // The peer is asked for Arabic-Indic digits explicitly, because this library writes them for
    // plain "ar".
    if (entry.tag == "ar") c.peer_locale = "ar-u-nu-arab";
    cases.push_back(std::move(c));
  }
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(fs::path(VESK_PEER_DIR) / "corpus")) {
    if (entry.path().extension() == ".ftl") files.push_back(entry.path());
  }
  // Directory iteration has no specified order; sorting keeps the order of cases the same between
  // runs.
  std::sort(files.begin(), files.end());
  for (const auto& file : files) cases.push_back(corpus_case(file));
  return cases;
}

// Hands all cases to one Node.js process through a JSON file and reads its standard output. A
// missing folder, a failed start or a non-zero exit gives nothing; output that is not JSON throws
// from `json::parse`.
std::optional<json> run_peer(const std::vector<PeerCase>& cases) {
  json job;
  job["cases"] = json::array();
  for (const auto& c : cases) {
    json item{{"name", c.name}, {"locale", c.locale}, {"ftl", c.ftl}, {"args", c.args}};
    if (!c.peer_locale.empty()) item["peer_locale"] = c.peer_locale;
    job["cases"].push_back(std::move(item));
  }
  std::string folder = (fs::temp_directory_path() / "vesk-peer-XXXXXX").string();
  // `mkdtemp` replaces the X's in place, which is why `folder` is a mutable string and not a path.
  if (::mkdtemp(folder.data()) == nullptr) return std::nullopt;
  const fs::path job_path = fs::path(folder) / "job.json";
  // The temporary stream is closed at the end of this statement, so the job is fully written
  // before the command starts.
  std::ofstream(job_path) << job.dump();
  const std::string command = std::string("\"") + VESK_NODE_EXECUTABLE + "\" \"" + VESK_PEER_DIR +
                              "/harness.mjs\" \"" + job_path.string() + "\"";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) {
    fs::remove_all(folder);
    return std::nullopt;
  }
  std::string output;
  char buffer[4096];
  // The output is drained before `pclose`, which waits for the child; a child blocked on a full
  // pipe would never exit.
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
    output.append(buffer, n);
  const int status = ::pclose(pipe);
  // Removed before the status is looked at, so a failed run leaves no folder behind either.
  fs::remove_all(folder);
  if (status != 0) return std::nullopt;
  return json::parse(output);
}

// Numbers become Fluent numbers with default options. Anything else must be a string, since `get`
// throws for other JSON types.
fluent::FluentArgs to_args(const json& object) {
  fluent::FluentArgs args;
  for (const auto& [name, value] : object.items()) {
    if (value.is_number()) {
      args.set(name, fluent::FluentNumber{value.get<double>(), {}});
    } else {
      args.set(name, value.get<std::string>());
    }
  }
  return args;
}

class FluentPeer : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string node = VESK_NODE_EXECUTABLE;
    // CMake stores a value ending in NOTFOUND when it can't find a program, so a non-empty path
    // alone proves nothing.
    VESK_NEEDS_INSTALLED(!node.empty() && !node.ends_with("NOTFOUND") && fs::exists(node))
        << "node is not installed";
    VESK_NEEDS_INSTALLED(
        fs::exists(fs::path(VESK_PEER_DIR) / "node_modules/@fluent/bundle/package.json") &&
        fs::exists(fs::path(VESK_PEER_DIR) / "node_modules/@fluent/syntax/package.json"))
        << "the peer packages are not installed (scripts/setup runs npm ci)";
  }
};

TEST_F(FluentPeer, CatalogsAndCorpusResolveAsTheReferenceDoes) {
  const auto cases = all_cases();
  // Seven core catalogs and at least ten corpus files, so a shrunken corpus can't pass unnoticed.
  ASSERT_GE(cases.size(), 7u + 10u);
  const auto peer = run_peer(cases);
  ASSERT_TRUE(peer.has_value()) << "the peer harness failed";
  std::size_t compared = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const json& expected = peer->at(c.name);
    fluent::Resource resource = fluent::parse(c.ftl);
    std::size_t junk = 0;
    std::vector<std::string> ids;
    for (const auto& entry : resource.entries) {
      if (std::holds_alternative<fluent::Junk>(entry)) ++junk;
      if (const auto* message = std::get_if<fluent::Message>(&entry)) {
        // A message's own id comes before its attributes, and only if it has a value. The lists
        // are compared in order, so the peer must report ids in the same sequence.
        if (message->value) ids.push_back(message->id);
        for (const auto& attribute : message->attributes)
          ids.push_back(message->id + "." + attribute.id);
      }
    }
    EXPECT_EQ(junk, expected.at("junk").get<std::size_t>());
    EXPECT_EQ(ids, expected.at("ids").get<std::vector<std::string>>());

    const CatalogEntry entry{c.locale, c.ftl};
    // The map holds this one catalog, so no other locale can supply a text and hide a missing one.
    const BundleMap map = build_bundles(Catalog(&entry, 1));
    for (const auto& id : ids) {
      const auto& texts = expected.at("results").at(id);
      for (std::size_t i = 0; i < c.args.size(); ++i) {
        const auto ours = message_from(map, c.locale, id, to_args(c.args[i]));
        EXPECT_EQ(ours.value_or("<missing>"), texts.at(i).get<std::string>())
            << id << " with " << c.args[i].dump();
        ++compared;
      }
    }
  }
  // Guards against a run that passes because its loops had little to compare.
  EXPECT_GT(compared, 500u);
}

}  // namespace
}  // namespace vesk_localization
