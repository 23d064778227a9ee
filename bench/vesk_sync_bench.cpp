// Applying remote transactions to the journal against SQLite and SHA-256 driven by hand.
//
// BM_ApplyRemote prepares 100,000 transactions of 4 remote actors (one change each over 10,000
// bookmarks, envelopes of about 700 bytes, each transaction having seen the latest of every
// actor). It then times, on a fresh WAL file with the journal installed:
// - journal: the transactions stored, tested and merged with projection in replication writes
//   of 1,000; every 16,384 transactions the applied ones pruned; at the end the state captured,
//   encoded as a checkpoint body with its manifest, and a last prune;
// - peer: the same envelopes hashed with SHA-256 and inserted through one prepared statement
//   on a like WAL file (synchronous FULL, commits of 1,000), and deleted at the same points
//   through one prepared statement.
// The counter "ratio" is journal time over peer time; the goal is at most 6.
#include <vesk_sync/bookmark.hpp>
#include <vesk_sync/compaction.hpp>
#include <vesk_sync/identity.hpp>
#include <vesk_sync/state.hpp>
#include <vesk_sync/storage.hpp>
#include <vesk_sync/wire.hpp>

#include <vesk_persistence/container.hpp>
#include <vesk_persistence/model.hpp>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <openssl/evp.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

namespace vp = vesk_persistence;
namespace vs = vesk_sync;
namespace st = vesk_sync::storage;

constexpr int kTransactions = 100000;
constexpr int kActors = 4;
constexpr int kBookmarks = 10000;
constexpr int kPerWrite = 1000;
constexpr int kPruneEvery = 16384;

class Folder {
 public:
  Folder() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "vesk-sync-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    path_ = pattern;
  }
  ~Folder() { std::filesystem::remove_all(path_); }
  std::filesystem::path operator/(const char* name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

struct Prepared {
  vs::wire::Transaction transaction;
  vs::Bytes bytes;
  std::string hash;
};

struct Workload {
  vs::identity::Identity local;
  std::vector<Prepared> transactions;
};

Workload prepare() {
  Workload out;
  out.local = *vs::identity::Identity::create_space_for(vs::identity::kBookmarkProfile);
  std::vector<vs::identity::Identity> actors;
  for (int i = 0; i < kActors; ++i)
    actors.push_back(*vs::identity::Identity::join(out.local.space));
  std::vector<std::string> ids;
  for (int i = 0; i < kBookmarks; ++i) ids.push_back(vs::wire::new_id());
  std::map<std::string, std::uint64_t> seen;
  std::map<std::string, std::string> previous;
  std::uint64_t clock = 0;
  out.transactions.reserve(kTransactions);
  for (int i = 0; i < kTransactions; ++i) {
    const auto& writer = actors[i % kActors];
    vs::wire::Transaction tx;
    tx.space = out.local.space.id;
    tx.actor = writer.actor;
    tx.sequence = seen[writer.actor] + 1;
    tx.lamport = ++clock;
    if (const auto found = previous.find(writer.actor); found != previous.end()) {
      tx.previous = found->second;
    }
    for (const auto& [actor, sequence] : seen) {
      if (sequence > 0) tx.context[actor] = sequence;
    }
    tx.changes.push_back(vs::Change{
        ids[i % kBookmarks], vs::BookmarkValue{fmt::format("https://example.org/{:0>120}", i),
                                               fmt::format("Title {}", i)}});
    auto bytes = writer.encode_record(tx);
    if (!bytes) std::abort();
    std::string hash = vs::wire::digest(*bytes);
    seen[writer.actor] = tx.sequence;
    previous[writer.actor] = hash;
    out.transactions.push_back(Prepared{std::move(tx), std::move(*bytes), std::move(hash)});
  }
  return out;
}

template <typename F>
double seconds(F&& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void check(bool ok, const char* what) {
  if (!ok) {
    fmt::print(stderr, "failed: {}\n", what);
    std::abort();
  }
}

vs::state::Heads heads_of(vp::SqliteConnection& conn) {
  auto frontier = st::frontier(conn);
  check(frontier.has_value(), "frontier");
  vs::state::Heads heads;
  for (const auto& [actor, sequence] : *frontier) heads[actor] = vs::state::Head{sequence, "", 0};
  return heads;
}

double run_journal(const Workload& work, const std::filesystem::path& path) {
  vp::Registrations registrations;
  registrations.setup_steps.push_back(vp::register_model<vs::Bookmark>());
  vp::Sqlite options;
  options.path = path;
  auto container = vp::ModelContainer::open_with(std::move(options), std::move(registrations));
  check(container.has_value(), "open");
  container->set_autosave(false);
  check(st::install(*container->conn(), work.local).has_value(), "install");
  auto journal =
      std::make_shared<st::Journal>(std::make_shared<vs::identity::Identity>(work.local));
  container->set_participant(journal);
  const auto& space = work.local.space;
  return seconds([&] {
    for (int start = 0; start < kTransactions; start += kPerWrite) {
      auto written = st::replication_write(
          *container, *journal, [&](vp::SqliteConnection& conn) -> vp::DbResult<void> {
            for (int i = start; i < start + kPerWrite; ++i) {
              const Prepared& one = work.transactions[i];
              if (auto stored = st::reserve(conn, one.transaction, one.hash, one.bytes, false);
                  !stored) {
                return stored;
              }
              auto ready = st::ready(conn, one.transaction, space);
              if (!ready) return std::unexpected(ready.error());
              check(*ready, "ready");
              if (auto merged = st::merge(conn, one.transaction, true, nullptr); !merged) {
                return merged;
              }
              if ((i + 1) % kPruneEvery == 0) {
                if (auto pruned = vs::compaction::prune(conn, heads_of(conn), true); !pruned) {
                  return pruned;
                }
              }
            }
            return {};
          });
      if (!written) fmt::print(stderr, "{}\n", written.error().message);
      check(written.has_value(), "replication write");
    }
    auto conn = container->conn();
    auto state = vs::compaction::capture(*conn, space);
    check(state.has_value(), "capture");
    auto body = vs::state::Manifest::encode_state(*state);
    check(body.has_value(), "encode state");
    benchmark::DoNotOptimize(body->first.data());
    check(vs::compaction::prune(*conn, heads_of(*conn), true).has_value(), "prune");
  });
}

void exec(sqlite3* db, const char* sql) {
  check(sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK, sql);
}

double run_peer(const Workload& work, const std::filesystem::path& path) {
  sqlite3* db = nullptr;
  check(sqlite3_open(path.c_str(), &db) == SQLITE_OK, "open peer");
  exec(db, "PRAGMA journal_mode=WAL");
  exec(db, "PRAGMA synchronous=FULL");
  exec(db,
       "CREATE TABLE t(actor TEXT NOT NULL, sequence INTEGER NOT NULL, hash TEXT NOT NULL UNIQUE, "
       "bytes BLOB NOT NULL, PRIMARY KEY(actor,sequence))");
  sqlite3_stmt* insert = nullptr;
  sqlite3_stmt* erase = nullptr;
  check(sqlite3_prepare_v2(db, "INSERT INTO t VALUES(?,?,?,?)", -1, &insert, nullptr) == SQLITE_OK,
        "prepare insert");
  check(sqlite3_prepare_v2(db, "DELETE FROM t WHERE actor=? AND sequence<=?", -1, &erase,
                           nullptr) == SQLITE_OK,
        "prepare delete");
  std::map<std::string, std::uint64_t> latest;
  const auto erase_to_latest = [&] {
    for (const auto& [actor, sequence] : latest) {
      sqlite3_bind_text(erase, 1, actor.data(), static_cast<int>(actor.size()), SQLITE_STATIC);
      sqlite3_bind_int64(erase, 2, static_cast<sqlite3_int64>(sequence));
      check(sqlite3_step(erase) == SQLITE_DONE, "delete");
      sqlite3_reset(erase);
    }
  };
  const double elapsed = seconds([&] {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digest_length = 0;
    char hex[2 * EVP_MAX_MD_SIZE + 1];
    for (int start = 0; start < kTransactions; start += kPerWrite) {
      exec(db, "BEGIN");
      for (int i = start; i < start + kPerWrite; ++i) {
        const Prepared& one = work.transactions[i];
        check(EVP_Digest(one.bytes.data(), one.bytes.size(), digest, &digest_length, EVP_sha256(),
                         nullptr) == 1,
              "digest");
        for (unsigned int k = 0; k < digest_length; ++k) {
          static constexpr char kHex[] = "0123456789abcdef";
          hex[2 * k] = kHex[digest[k] >> 4];
          hex[2 * k + 1] = kHex[digest[k] & 15];
        }
        const auto& tx = one.transaction;
        sqlite3_bind_text(insert, 1, tx.actor.data(), static_cast<int>(tx.actor.size()),
                          SQLITE_STATIC);
        sqlite3_bind_int64(insert, 2, static_cast<sqlite3_int64>(tx.sequence));
        sqlite3_bind_text(insert, 3, hex, static_cast<int>(2 * digest_length), SQLITE_STATIC);
        sqlite3_bind_blob(insert, 4, one.bytes.data(), static_cast<int>(one.bytes.size()),
                          SQLITE_STATIC);
        check(sqlite3_step(insert) == SQLITE_DONE, "insert");
        sqlite3_reset(insert);
        latest[tx.actor] = tx.sequence;
        if ((i + 1) % kPruneEvery == 0) erase_to_latest();
      }
      exec(db, "COMMIT");
    }
    exec(db, "BEGIN");
    erase_to_latest();
    exec(db, "COMMIT");
  });
  sqlite3_finalize(insert);
  sqlite3_finalize(erase);
  sqlite3_close(db);
  return elapsed;
}

void BM_ApplyRemote(benchmark::State& state) {
  static const Workload work = prepare();
  double journal_total = 0;
  double peer_total = 0;
  for (auto _ : state) {
    Folder folder;
    const double journal = run_journal(work, folder / "journal.sqlite");
    const double peer = run_peer(work, folder / "peer.sqlite");
    journal_total += journal;
    peer_total += peer;
    state.SetIterationTime(journal);
  }
  state.counters["journal_s"] = journal_total / static_cast<double>(state.iterations());
  state.counters["peer_s"] = peer_total / static_cast<double>(state.iterations());
  state.counters["ratio"] = journal_total / peer_total;
}

BENCHMARK(BM_ApplyRemote)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
