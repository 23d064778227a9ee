// Helpers of the journal tests: a private temporary folder, a replica (container, journal and
// identity on a WAL file), raw statements, and remote transactions of other actors.
#pragma once

#include <vesk_sync/bookmark.hpp>
#include <vesk_sync/envelope.hpp>
#include <vesk_sync/identity.hpp>
#include <vesk_sync/storage.hpp>
#include <vesk_sync/wire.hpp>

#include <vesk_persistence/container.hpp>
#include <vesk_persistence/model.hpp>
#include <vesk_persistence/sqlite_driver.hpp>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace journal_test {

namespace vp = vesk_persistence;
namespace vs = vesk_sync;
namespace st = vesk_sync::storage;

// Gives the journal tests both sides of a replication. Local edits go into a Replica's container
// and reach the journal at save(), while another actor's transactions are built by a Remote and
// enter through apply. A Remote carries its sequence, clock and last hash from call to call, so
// its transactions must be made in chain order. TestAdapter feeds settings into the journal's
// adapter hooks and logs what they were told. Tables are read back as text, so tests compare plain
// strings. A TempDir has to be declared before the replicas opened in it, because its destructor
// removes their files.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vesk-journal-XXXXXX").string();
    // mkdtemp writes the chosen name over the six X characters in place, so the pattern must be a
    // mutable string and is the folder's path only after this call.
    if (!mkdtemp(pattern.data())) std::abort();
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    // The overload with an error code reports a failed removal instead of throwing, which would
    // end the process from inside a destructor.
    std::filesystem::remove_all(path_, ignored);
  }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// Each call creates a space of its own, so two results are strangers to each other. Use member_of
// for a second actor in an existing space.
inline vs::identity::Identity fresh_identity() {
  auto made = vs::identity::Identity::create_space_for(vs::identity::kBookmarkProfile);
  if (!made) std::abort();
  return *made;
}

inline vs::identity::Identity member_of(const vs::identity::Space& space) {
  auto joined = vs::identity::Identity::join(space);
  if (!joined) std::abort();
  return *joined;
}

// The setup step brings in the bookmark model while the container opens, so the table
// sync_bookmarks is there before the journal is installed on it.
inline vp::Registrations bookmark_model() {
  vp::Registrations registrations;
  registrations.setup_steps.push_back(vp::register_model<vs::Bookmark>());
  return registrations;
}

// Every result row of a statement as texts ("NULL" for null, numbers in decimal, blobs as
// their bytes), columns joined with "|".
inline std::vector<std::string> select(vp::SqliteConnection& conn, std::string_view sql,
                                       const std::vector<vp::Value>& params = {}) {
  std::vector<std::string> out;
  auto done = conn.query(sql, params, [&](const vp::Row& row) {
    std::string line;
    for (std::size_t i = 0; i < row.len(); ++i) {
      if (i > 0) line += "|";
      // The type tests decide the text form. A value that is neither null, integer, text nor blob
      // adds nothing between its separators.
      const vp::Value value = row.get(i);
      if (value.is_null()) {
        line += "NULL";
      } else if (const auto* integer = value.if_int()) {
        line += std::to_string(*integer);
      } else if (const auto* text = value.if_text()) {
        line += *text;
      } else if (const auto* blob = value.if_blob()) {
        line += std::string(blob->begin(), blob->end());
      }
    }
    out.push_back(std::move(line));
  });
  // A failed query fails the test without stopping it, and the rows read up to then are still
  // returned.
  EXPECT_TRUE(done) << sql << ": " << (done ? "" : done.error().message);
  return out;
}

inline std::string one(vp::SqliteConnection& conn, std::string_view sql,
                       const std::vector<vp::Value>& params = {}) {
  const auto lines = select(conn, sql, params);
  return lines.empty() ? std::string("<none>") : lines.front();
}

// A model container with the bookmark model and the journal, on a WAL file.
struct Replica {
  Replica(const std::filesystem::path& path, vs::identity::Identity who,
          std::shared_ptr<st::RecordAdapter> adapter = nullptr, st::FaultHook hook = {})
      : identity(std::move(who)) {
    vp::Sqlite options;
    options.path = path;
    auto opened = vp::ModelContainer::open_with(std::move(options), bookmark_model());
    if (!opened) {
      ADD_FAILURE() << opened.error().message;
      std::abort();
    }
    container.emplace(std::move(*opened));
    // Without autosave an edit waits in memory until save(), so a test decides which edits share
    // one write.
    container->set_autosave(false);
    // The result is kept, not asserted, so a test has to check `installed` itself before it relies
    // on the journal. Installing comes before the journal is attached as participant.
    installed = st::install(*container->conn(), identity);
    // The journal gets its own copy of the identity; changing the replica's `identity` field later
    // does not reach it.
    journal = std::make_shared<st::Journal>(std::make_shared<vs::identity::Identity>(identity),
                                            std::move(adapter), std::move(hook));
    container->set_participant(journal);
  }

  // Changes only the container's memory; rows and journal records appear at the next save(). Tests
  // also call it with an id already in use, to edit that bookmark.
  void put(std::string id, std::string url, std::string title) {
    vp::insert<vs::Bookmark>(*container,
                             vs::Bookmark{std::move(id), std::move(url), std::move(title)});
  }
  vp::DbResult<void> save() { return container->save(); }
  std::vector<std::string> sql(std::string_view text, const std::vector<vp::Value>& params = {}) {
    return select(*container->conn(), text, params);
  }
  std::string first(std::string_view text, const std::vector<vp::Value>& params = {}) {
    return one(*container->conn(), text, params);
  }
  // The decoded transaction stored for this replica's actor at `sequence`.
  vs::wire::Transaction transaction(std::uint64_t sequence) {
    // Stays empty when no row matches or decoding fails. The test then fails below and gets a
    // default transaction, so later comparisons still run.
    std::optional<vs::wire::Transaction> out;
    auto conn = container->conn();
    EXPECT_TRUE(conn->query(
        "SELECT bytes FROM _vesk_sync_transactions WHERE actor=? AND sequence=?",
        {vp::Value::text(identity.actor), vp::Value(static_cast<std::int64_t>(sequence))},
        [&](const vp::Row& row) {
          const vp::Value bytes = row.get(0);
          auto decoded = identity.decode_record(*bytes.as_blob());
          EXPECT_TRUE(decoded);
          if (decoded) out = *decoded;
        }));
    EXPECT_TRUE(out) << "no transaction " << sequence;
    return out.value_or(vs::wire::Transaction{});
  }
  // Reads the container's cache, not the database, so a row that is stored but not loaded is
  // absent. Sorting makes the result independent of the cache's order.
  std::vector<std::string> bookmarks_in_memory() {
    return vp::cache<vs::Bookmark>(*container).with_untracked([](const auto& rows) {
      std::vector<std::string> out;
      for (const auto& row : rows.rows) out.push_back(row.id + "=" + row.title);
      std::sort(out.begin(), out.end());
      return out;
    });
  }

  vs::identity::Identity identity;
  std::optional<vp::ModelContainer> container;
  // A test that swaps this pointer also calls set_participant again, so that the container works
  // with the new journal.
  std::shared_ptr<st::Journal> journal;
  vp::DbResult<void> installed;
};

// A writer of transactions of another actor in the same space: each call gives the next one
// in its chain, with the envelope bytes and their hash.
struct Remote {
  explicit Remote(vs::identity::Identity who) : identity(std::move(who)) {}

  struct Made {
    vs::wire::Transaction transaction;
    vs::Bytes bytes;
    std::string hash;
  };

  // Only the chain is kept up here. The context is taken as given, so from the second call on the
  // caller names this actor's previous sequence itself, for example {actor: 1} for sequence 2.
  Made next(std::vector<vs::Change> changes, std::map<std::string, std::uint64_t> context = {},
            std::optional<std::uint64_t> lamport = std::nullopt,
            std::uint32_t requires_revision = 1, std::uint32_t revision = 1) {
    vs::wire::Transaction tx;
    tx.requires_revision = requires_revision;
    tx.revision = revision;
    tx.space = identity.space.id;
    tx.actor = identity.actor;
    tx.sequence = ++sequence;
    // A given lamport moves the clock too: after a call with 10, the next call without one gets
    // 11. With no argument at all the first transaction gets 1.
    tx.lamport = lamport.value_or(clock + 1);
    clock = tx.lamport;
    tx.previous = previous;
    tx.context = std::move(context);
    tx.changes = std::move(changes);
    auto bytes = identity.encode_record(tx);
    EXPECT_TRUE(bytes);
    Made made{tx, bytes.value_or(vs::Bytes{}), ""};
    // The hash covers the encoded envelope, not the struct, and becomes `previous` of the next
    // transaction. The first one has no previous hash.
    made.hash = vs::wire::digest(made.bytes);
    previous = made.hash;
    return made;
  }

  vs::identity::Identity identity;
  std::uint64_t sequence = 0;
  std::uint64_t clock = 0;
  std::optional<std::string> previous;
};

inline vs::Change value_change(std::string id, std::string url, std::string title) {
  return vs::Change{std::move(id), vs::BookmarkValue{std::move(url), std::move(title)}};
}
// A change without a value is a deletion; the id alone says which bookmark goes.
inline vs::Change deletion(std::string id) {
  return vs::Change{std::move(id), std::nullopt};
}

// Stores, tests and merges one remote transaction inside the caller's replication write.
inline vp::DbResult<bool> apply(vp::SqliteConnection& conn, const Remote::Made& made,
                                const vs::identity::Space& space,
                                st::RecordAdapter* adapter = nullptr) {
  // The transaction is stored before it is tested, so one that is not ready yet remains in the
  // table although it is not merged.
  if (auto stored = st::reserve(conn, made.transaction, made.hash, made.bytes, false); !stored) {
    return std::unexpected(stored.error());
  }
  auto ready = st::ready(conn, made.transaction, space);
  // Covers two outcomes: an error is passed on, and a plain false tells the caller that the
  // transaction was stored but not merged. Only a finished merge returns true.
  if (!ready || !*ready) return ready;
  if (auto merged = st::merge(conn, made.transaction, true, adapter); !merged) {
    return std::unexpected(merged.error());
  }
  return true;
}

// A record adapter with a settable revision and per-object requirements that stages nothing,
// picks the first candidate and counts its hooks.
struct TestAdapter final : st::RecordAdapter {
  vp::DbResult<void> begin_replication(vp::SqliteConnection&) override { return {}; }
  vp::DbResult<std::vector<vs::Change>> stage(vp::SqliteConnection&,
                                              const std::vector<vp::RowChange>& changes) override {
    row_changes += changes.size();
    // Emptied while it is handed over, so the next save does not record the same staged changes
    // again.
    return std::exchange(staged, {});
  }
  std::optional<std::vector<std::string>> refresh_targets() override {
    return std::vector<std::string>{"sync_bookmarks"};
  }
  vp::DbResult<void> check(const vs::Change&) override { return {}; }
  std::uint32_t revision() override { return reads; }
  std::uint32_t requires_revision(const vs::Change& change) override {
    const auto found = needs.find(change.id);
    // An object without an entry in `needs` requires revision 1, the lowest used in these tests.
    return found == needs.end() ? 1 : found->second;
  }
  vp::DbResult<std::size_t> resolve(const std::vector<std::optional<vs::BookmarkValue>>&) override {
    return pick;
  }
  vp::DbResult<void> on_held(vp::SqliteConnection&, std::string_view object, bool is_held,
                             std::uint32_t highest) override {
    // Logged as "<object> held 2" or "<object> free 2", the number being the highest revision
    // passed in.
    held_calls.push_back(std::string(object) + (is_held ? " held " : " free ") +
                         std::to_string(highest));
    return {};
  }
  vp::DbResult<void> on_projected(vp::SqliteConnection&, std::string_view object,
                                  const std::optional<vs::BookmarkValue>& value) override {
    projected.push_back(std::string(object) + "=" + (value ? value->title : "<none>"));
    return {};
  }

  // The revision this adapter claims. A change that needs more is refused when it is saved: with 2
  // here, a need of 3 fails the write.
  std::uint32_t reads = 1;
  std::size_t pick = 0;
  std::map<std::string, std::uint32_t> needs;
  std::vector<std::string> held_calls;
  std::vector<std::string> projected;
  // Returned by the next `stage`, which also counts the row changes it was handed.
  std::vector<vs::Change> staged;
  std::size_t row_changes = 0;
};

}  // namespace journal_test
