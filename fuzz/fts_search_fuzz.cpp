// Any search text, turned into a full-text query by `FtsRef::search`, is a query the full-text
// engine accepts: MATCH never fails with a syntax error, whatever the user typed.
#include <vesk_persistence/queries/fetch.hpp>
#include <vesk_persistence/sqlite_driver.hpp>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace vp = vesk_persistence;
namespace q = vesk_persistence::queries;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static auto conn = [] {
    auto opened = vp::Sqlite{}.open();
    if (!opened) std::abort();
    if (!opened->execute_batch("CREATE VIRTUAL TABLE notes_fts USING fts5(id UNINDEXED, title, "
                               "body); INSERT INTO notes_fts VALUES (1, 'alpha beta', 'gamma');")) {
      std::abort();
    }
    return opened;
  }();
  // SQLite's text binding stops at nothing, but the tokenizer treats a NUL as an ordinary
  // character; the input is taken as it is.
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const q::FtsRef ref{{"title", "body"}};
  const q::Pred pred = ref.search(text);
  const auto* matches = std::get_if<q::Matches>(&pred.node);
  if (!matches) {
    // Only a text without words matches everything.
    if (!std::holds_alternative<q::All>(pred.node)) std::abort();
    return 0;
  }
  if (matches->columns != ref.columns) std::abort();
  const auto done = conn->query("SELECT id FROM notes_fts WHERE notes_fts MATCH ?",
                                {vp::Value(matches->query)}, [](const vp::Row&) {});
  if (!done) std::abort();
  return 0;
}
