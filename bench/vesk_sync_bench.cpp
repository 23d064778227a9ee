// Applying remote transactions to the journal against SQLite and SHA-256 driven by hand.
//
// BM_ApplyRemote makes 100,000 transactions of 4 remote actors (one change each over 10,000
// bookmarks, envelopes of about 700 bytes, each transaction having seen the latest of every
// actor), 1,000 at a time, and hands each batch to both sides in turn. It times, on fresh WAL
// files:
// - journal: each envelope hashed and decoded, its transaction stored, tested and merged with
//   projection, in replication writes of 1,000; every 16,384 transactions the applied ones pruned;
//   at the end the state captured, encoded as a checkpoint body with its manifest, and a last
//   prune;
// - peer: the same envelopes hashed with SHA-256 and inserted through one prepared statement
//   on a like WAL file (synchronous FULL, commits of 1,000), and deleted at the same points
//   through one prepared statement.
// The counter "ratio" is journal time over peer time; the goal is at most 4. scripts/bench also
// reports the process's peak resident memory.
#include <vesk_sync/bookmark.hpp>
#include <vesk_sync/compaction.hpp>
#include <vesk_sync/envelope.hpp>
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
#include <optional>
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

// The transactions, made a replication write's worth at a time just before they are applied, so
// that the process never holds more than one batch of them (held all at once, the 100,000
// envelopes, hashes and contexts were most of the process's peak memory).
class Workload {
 public:
  Workload() : local_(*vs::identity::Identity::create_space_for(vs::identity::kBookmarkProfile)) {
    for (int i = 0; i < kActors; ++i)
      actors_.push_back(*vs::identity::Identity::join(local_.space));
    for (int i = 0; i < kBookmarks; ++i) ids_.push_back(vs::wire::new_id());
  }

  const vs::identity::Identity& local() const { return local_; }

  // The next kPerWrite transactions (the batch is replaced).
  void next(std::vector<Prepared>& batch) {
    batch.clear();
    for (int k = 0; k < kPerWrite; ++k, ++made_) {
      const int i = made_;
      const auto& writer = actors_[static_cast<std::size_t>(i % kActors)];
      vs::wire::Transaction tx;
      tx.space = local_.space.id;
      tx.actor = writer.actor;
      tx.sequence = seen_[writer.actor] + 1;
      tx.lamport = ++clock_;
      if (const auto found = previous_.find(writer.actor); found != previous_.end()) {
        tx.previous = found->second;
      }
      for (const auto& [actor, sequence] : seen_) {
        if (sequence > 0) tx.context[actor] = sequence;
      }
      tx.changes.push_back(
          vs::Change{ids_[static_cast<std::size_t>(i % kBookmarks)],
                     vs::BookmarkValue{fmt::format("https://example.org/{:0>120}", i),
                                       fmt::format("Title {}", i)}});
      auto bytes = writer.encode_record(tx);
      if (!bytes) std::abort();
      std::string hash = vs::wire::digest(*bytes);
      seen_[writer.actor] = tx.sequence;
      previous_[writer.actor] = hash;
      batch.push_back(Prepared{std::move(tx), std::move(*bytes), std::move(hash)});
    }
  }

 private:
  vs::identity::Identity local_;
  std::vector<vs::identity::Identity> actors_;
  std::vector<std::string> ids_;
  std::map<std::string, std::uint64_t> seen_;
  std::map<std::string, std::string> previous_;
  std::uint64_t clock_ = 0;
  int made_ = 0;
};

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

// The journal side: each batch of transactions stored, tested and merged in one replication
// write; only the writes (and the final capture and prune) are timed.
class JournalSide {
 public:
  JournalSide(const vs::identity::Identity& local, const std::filesystem::path& path)
      : space_(local.space) {
    vp::Registrations registrations;
    registrations.setup_steps.push_back(vp::register_model<vs::Bookmark>());
    vp::Sqlite options;
    options.path = path;
    auto container = vp::ModelContainer::open_with(std::move(options), std::move(registrations));
    check(container.has_value(), "open");
    container_.emplace(std::move(*container));
    container_->set_autosave(false);
    check(st::install(*container_->conn(), local).has_value(), "install");
    journal_ = std::make_shared<st::Journal>(std::make_shared<vs::identity::Identity>(local));
    container_->set_participant(journal_);
  }

  // Applies the batch whose first transaction is number `start`.
  double apply(const std::vector<Prepared>& batch, int start) {
    return seconds([&] {
      auto written = st::replication_write(
          *container_, *journal_, [&](vp::SqliteConnection& conn) -> vp::DbResult<void> {
            for (std::size_t k = 0; k < batch.size(); ++k) {
              const Prepared& one = batch[k];
              // What arrives is the envelope's bytes under its hash, as the peer's input.
              const std::string hash = vs::wire::digest(one.bytes);
              check(hash == one.hash, "hash");
              auto transaction = vs::envelope::decode(space_, one.bytes);
              check(transaction.has_value(), "decode");
              if (auto stored = st::reserve(conn, *transaction, hash, one.bytes, false); !stored) {
                return stored;
              }
              auto ready = st::ready(conn, *transaction, space_);
              if (!ready) return std::unexpected(ready.error());
              check(*ready, "ready");
              if (auto merged = st::merge(conn, *transaction, true, nullptr); !merged) {
                return merged;
              }
              if ((start + static_cast<int>(k) + 1) % kPruneEvery == 0) {
                if (auto pruned = vs::compaction::prune(conn, heads_of(conn), true); !pruned) {
                  return pruned;
                }
              }
            }
            return {};
          });
      if (!written) fmt::print(stderr, "{}\n", written.error().message);
      check(written.has_value(), "replication write");
    });
  }

  // The state captured and encoded as a checkpoint body with its manifest, and a last prune.
  double finish() {
    return seconds([&] {
      auto conn = container_->conn();
      auto state = vs::compaction::capture(*conn, space_);
      check(state.has_value(), "capture");
      auto body = vs::state::Manifest::encode_state(*state);
      check(body.has_value(), "encode state");
      benchmark::DoNotOptimize(body->first.data());
      check(vs::compaction::prune(*conn, heads_of(*conn), true).has_value(), "prune");
    });
  }

 private:
  vs::identity::Space space_;
  std::optional<vp::ModelContainer> container_;
  std::shared_ptr<st::Journal> journal_;
};

void exec(sqlite3* db, const char* sql) {
  check(sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK, sql);
}

// The peer: the same envelopes hashed with SHA-256 and inserted through one prepared statement,
// a commit per batch, and deleted at the same points.
class PeerSide {
 public:
  explicit PeerSide(const std::filesystem::path& path) {
    check(sqlite3_open(path.c_str(), &db_) == SQLITE_OK, "open peer");
    exec(db_, "PRAGMA journal_mode=WAL");
    exec(db_, "PRAGMA synchronous=FULL");
    exec(db_,
         "CREATE TABLE t(actor TEXT NOT NULL, sequence INTEGER NOT NULL, hash TEXT NOT NULL "
         "UNIQUE, bytes BLOB NOT NULL, PRIMARY KEY(actor,sequence))");
    check(sqlite3_prepare_v2(db_, "INSERT INTO t VALUES(?,?,?,?)", -1, &insert_, nullptr) ==
              SQLITE_OK,
          "prepare insert");
    check(sqlite3_prepare_v2(db_, "DELETE FROM t WHERE actor=? AND sequence<=?", -1, &erase_,
                             nullptr) == SQLITE_OK,
          "prepare delete");
  }
  ~PeerSide() {
    sqlite3_finalize(insert_);
    sqlite3_finalize(erase_);
    sqlite3_close(db_);
  }
  PeerSide(const PeerSide&) = delete;
  PeerSide& operator=(const PeerSide&) = delete;

  double apply(const std::vector<Prepared>& batch, int start) {
    return seconds([&] {
      unsigned char digest[EVP_MAX_MD_SIZE];
      unsigned int digest_length = 0;
      char hex[2 * EVP_MAX_MD_SIZE + 1];
      exec(db_, "BEGIN");
      for (std::size_t k = 0; k < batch.size(); ++k) {
        const Prepared& one = batch[k];
        check(EVP_Digest(one.bytes.data(), one.bytes.size(), digest, &digest_length, EVP_sha256(),
                         nullptr) == 1,
              "digest");
        for (unsigned int d = 0; d < digest_length; ++d) {
          static constexpr char kHex[] = "0123456789abcdef";
          hex[2 * d] = kHex[digest[d] >> 4];
          hex[2 * d + 1] = kHex[digest[d] & 15];
        }
        const auto& tx = one.transaction;
        sqlite3_bind_text(insert_, 1, tx.actor.data(), static_cast<int>(tx.actor.size()),
                          SQLITE_STATIC);
        sqlite3_bind_int64(insert_, 2, static_cast<sqlite3_int64>(tx.sequence));
        sqlite3_bind_text(insert_, 3, hex, static_cast<int>(2 * digest_length), SQLITE_STATIC);
        sqlite3_bind_blob(insert_, 4, one.bytes.data(), static_cast<int>(one.bytes.size()),
                          SQLITE_STATIC);
        check(sqlite3_step(insert_) == SQLITE_DONE, "insert");
        sqlite3_reset(insert_);
        latest_[tx.actor] = tx.sequence;
        if ((start + static_cast<int>(k) + 1) % kPruneEvery == 0) erase_to_latest();
      }
      exec(db_, "COMMIT");
    });
  }

  double finish() {
    return seconds([&] {
      exec(db_, "BEGIN");
      erase_to_latest();
      exec(db_, "COMMIT");
    });
  }

 private:
  void erase_to_latest() {
    for (const auto& [actor, sequence] : latest_) {
      sqlite3_bind_text(erase_, 1, actor.data(), static_cast<int>(actor.size()), SQLITE_STATIC);
      sqlite3_bind_int64(erase_, 2, static_cast<sqlite3_int64>(sequence));
      check(sqlite3_step(erase_) == SQLITE_DONE, "delete");
      sqlite3_reset(erase_);
    }
  }

  sqlite3* db_ = nullptr;
  sqlite3_stmt* insert_ = nullptr;
  sqlite3_stmt* erase_ = nullptr;
  std::map<std::string, std::uint64_t> latest_;
};

void BM_ApplyRemote(benchmark::State& state) {
  double journal_total = 0;
  double peer_total = 0;
  for (auto _ : state) {
    Folder folder;
    Workload work;
    JournalSide journal(work.local(), folder / "journal.sqlite");
    PeerSide peer(folder / "peer.sqlite");
    std::vector<Prepared> batch;
    double journal_time = 0;
    double peer_time = 0;
    // The two sides take turns, a batch each.
    for (int start = 0; start < kTransactions; start += kPerWrite) {
      work.next(batch);
      journal_time += journal.apply(batch, start);
      peer_time += peer.apply(batch, start);
    }
    journal_time += journal.finish();
    peer_time += peer.finish();
    journal_total += journal_time;
    peer_total += peer_time;
    state.SetIterationTime(journal_time);
  }
  state.counters["journal_s"] = journal_total / static_cast<double>(state.iterations());
  state.counters["peer_s"] = peer_total / static_cast<double>(state.iterations());
  state.counters["ratio"] = journal_total / peer_total;
}

BENCHMARK(BM_ApplyRemote)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
