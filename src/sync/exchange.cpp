// The exchange of the planner's folder with one store.
#include <veskapp/sync/exchange.hpp>

#include <veskapp/model/shared_actor.hpp>

#include <vesk_async/branch.hpp>
#include <vesk_async/oneshot.hpp>
#include <vesk_log/log.hpp>
#include <vesk_reactive/posting.hpp>
#include <vesk_sync_webdav/webdav_store.hpp>

#include <algorithm>
#include <charconv>
#include <deque>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace veskapp::sync {

// A named namespace: the exchange's coroutine frames hold these types, which would otherwise be
// types of internal linkage inside functions of external linkage.
namespace exchange_detail {

using vesk_sync::documents::Merge;
using vesk_sync::documents::Pacing;
using vesk_sync::documents::Reconciled;
using vesk_sync::documents::Settling;
using vesk_sync::documents::Stage;
using vesk_sync::store::Bytes;
using vesk_sync::store::FolderPath;
using vesk_sync::store::StoreError;
using vesk_sync::store::StoreErrorKind;
using vesk_sync::store::StoreResult;
using Clock = std::chrono::steady_clock;

bool shard_name(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

// 16 random bytes in hexadecimal.
std::string random_hex() {
  std::random_device source;
  std::string out;
  constexpr std::string_view kDigits = "0123456789abcdef";
  for (int n = 0; n < 4; ++n) {
    std::uint32_t word = source();
    for (int digit = 0; digit < 8; ++digit, word >>= 4) out.push_back(kDigits[word & 15]);
  }
  return out;
}

// A fresh marker name: the prefix and 16 random bytes in hexadecimal.
std::string new_marker() {
  return std::string(kMarkerPrefix) + random_hex();
}

// The lines of a shard folder's write mark, the newest first; none when the text is not one
// (numbers falling by one from the first line, each with 32 hexadecimal digits).
using MarkLines = std::vector<std::pair<std::int64_t, std::string>>;
std::optional<MarkLines> parse_mark(std::span<const std::uint8_t> bytes) {
  MarkLines lines;
  std::string_view rest(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    if (end == std::string_view::npos) return std::nullopt;
    const std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end + 1);
    const std::size_t space = line.find(' ');
    if (space == std::string_view::npos || lines.size() >= kWriteMarkLines) return std::nullopt;
    std::int64_t number = 0;
    const auto [at, error] = std::from_chars(line.data(), line.data() + space, number);
    const std::string_view token = line.substr(space + 1);
    if (error != std::errc() || at != line.data() + space || number < 1 || token.size() != 32 ||
        !std::all_of(token.begin(), token.end(), [](char c) { return shard_name(c); }) ||
        (!lines.empty() && number != lines.back().first - 1)) {
      return std::nullopt;
    }
    lines.emplace_back(number, std::string(token));
  }
  if (lines.empty()) return std::nullopt;
  return lines;
}

// True when the server's write mark (none when absent) lacks the line this device last wrote
// there while it still keeps lines that old: the server went back to an earlier state.
bool went_back(const std::optional<MarkLines>& lines, const database::Database::WriteMark& mine) {
  if (!lines) return true;
  if (mine.number > lines->front().first) return true;
  if (mine.number < lines->back().first) return false;
  const auto& line = (*lines)[static_cast<std::size_t>(lines->front().first - mine.number)];
  return line.second != mine.token;
}

// A shard folder's marker: the prefix and 32 lowercase hexadecimal digits. Not a ".json" name,
// so every planner's exchange passes over it as it lists the folder's items.
bool is_marker(std::string_view name) {
  return name.size() == kMarkerPrefix.size() + 32 && name.starts_with(kMarkerPrefix) &&
         std::all_of(name.begin() + static_cast<std::ptrdiff_t>(kMarkerPrefix.size()), name.end(),
                     [](char c) { return shard_name(c); });
}

// What the items of one exchange share about this device's ids: the server, and whether a step
// of the merge that needs the database (a new id, the kept writes) failed.
struct Identity {
  std::shared_ptr<database::Database> database;
  std::string server;
  bool failed = false;
  // The shards an item was (or may have been) written into: their write marks follow at the end.
  std::set<char> wrote = {};
};

// Local copies of a shard's next items, read together (one statement for many items instead of
// one each); a copy is taken only while nothing has been committed to the database since the
// read, so that an edit made meanwhile is sent with its item. The exchange's own commits of
// earlier items keep them current (Group::flush).
struct ReadAhead {
  std::optional<std::uint64_t> version;
  model::TextMap<std::optional<database::StoredCopy>> copies;
};

// Server copies agreed on but not yet committed. A group is committed when it is full, when it
// is older than kGroupTime at the exchange's next step, or by the timer set when its first item
// arrived, whichever comes first; without a timer every item is committed at once. Copies left
// for the end wait until the exchange has read every item (`finish`).
class Group : public std::enable_shared_from_this<Group> {
 public:
  Group(std::shared_ptr<database::Database> database, std::string server, Accept accept,
        Later later, std::shared_ptr<ReadAhead> ahead)
      : database_(std::move(database)),
        server_(std::move(server)),
        accept_(std::move(accept)),
        later_(std::move(later)),
        ahead_(std::move(ahead)) {}

  // `bytes`: what the server holds, which decode to the copy; an empty validator: a copy sent to
  // the server and not read back yet, committed without a receipt. `last`: committed only once
  // the exchange has read every item.
  void add(model::Document copy, std::string validator, Bytes bytes, bool last = false) {
    if (last) {
      last_.push_back(
          database::ImportItem{std::move(copy), std::move(validator), std::move(bytes)});
      return;
    }
    const bool first = items_.empty();
    if (first) started_ = Clock::now();
    items_.push_back(database::ImportItem{std::move(copy), std::move(validator), std::move(bytes)});
    if (!later_) {
      flush();
      return;
    }
    if (first) {
      later_(kGroupTime, [weak = weak_from_this(), generation = generation_] {
        auto group = weak.lock();
        if (group && group->generation_ == generation) group->flush();
      });
    }
  }
  bool due() const {
    return items_.size() >= kGroupItems ||
           (!items_.empty() && Clock::now() - started_ >= kGroupTime);
  }
  // A commit failed (also one the timer made): the exchange ends with a storage failure.
  bool failed() const { return failed_; }

  // Commits the group and then the copies left for the end, the exchange having read every item.
  void finish() {
    flush();
    if (last_.empty()) return;
    items_ = std::move(last_);
    last_.clear();
    flush();
  }

  // Commits the group, then hands every stored document on.
  void flush() {
    if (items_.empty()) return;
    ++generation_;
    std::vector<database::ImportItem> items = std::move(items_);
    items_.clear();
    // The copies read ahead are of later items, which the commit leaves as they are: when
    // nothing else was committed since they were read, they stay current after it.
    const bool current =
        ahead_ && ahead_->version && database_->version() == ahead_->version;
    if (current) {
      for (const database::ImportItem& item : items) ahead_->copies.erase(item.copy.id);
    }
    // The copies go on to the results: the group is done with them.
    auto results = database_->import_group(server_, std::move(items));
    if (current) {
      ahead_->version = database_->version();
      if (!ahead_->version) ahead_->copies.clear();
    }
    // The next group reuses the room of this one.
    const auto reuse = [&] {
      items.clear();
      if (items_.empty()) items_.swap(items);
    };
    if (!results) {
      failed_ = true;
      reuse();
      return;
    }
    for (auto& result : *results) {
      if (!result) {
        failed_ = true;
        continue;
      }
      if (accept_) accept_(std::move(*result));
    }
    reuse();
  }

 private:
  std::shared_ptr<database::Database> database_;
  std::string server_;
  Accept accept_;
  Later later_;
  std::shared_ptr<ReadAhead> ahead_;
  std::vector<database::ImportItem> items_;
  std::vector<database::ImportItem> last_;
  Clock::time_point started_{};
  std::uint64_t generation_ = 0;
  bool failed_ = false;
};

// The copy a merge callback holds across the attempts of one item, the bytes it last gave,
// whether a server copy brought it anything (changes to commit before the read-back), and
// whether its merge took a value of a former id not found shared as written over (`undecided`).
// `recheck`: the copy was read while another item was on its way (see kOverlapFrom); it is read
// again at the first merge when anything was committed since (`read_at`, the database's version
// then), so that an edit made meanwhile goes out with its item.
// `stored`: the text the copy was read from (none when read without it), which the first merge
// sends when no server copy changes the copy; encoding the copy would give it again.
// The item's id and what the exchange's items share sit beside them, for the merge callback.
struct Held {
  std::optional<model::Document> document;
  Bytes encoded;
  Bytes stored;
  bool downloaded = false;
  bool undecided = false;
  bool recheck = false;
  std::optional<std::uint64_t> read_at;
  std::string id;
  std::shared_ptr<Identity> identity;
};

// True when `joined` lacks a value that `before` holds under one of this device's former ids
// (`own` after its first) not found shared: the file this device's file came from typed over
// it, unless a second file writes under that id, which another item may show.
bool drops_unshared_value(const model::Document& before, const model::Document& joined,
                          std::span<const std::string> own, std::span<const std::string> shared) {
  if (own.size() < 2) return false;
  for (const auto& [name, reg] : before.fields) {
    const auto now = joined.fields.find(name);
    for (const auto& [actor, value] : reg.tips) {
      if (std::find(own.begin() + 1, own.end(), actor.view()) == own.end() ||
          std::find(shared.begin(), shared.end(), actor.view()) != shared.end()) {
        continue;
      }
      if (now == joined.fields.end() ||
          std::none_of(now->second.tips.begin(), now->second.tips.end(),
                       [&](const auto& tip) { return tip.second == value; })) {
        return true;
      }
    }
  }
  return false;
}

// The merge callback of one item: decodes the server's copy, takes a new id when it holds writes
// of this device's id that the device never made, and joins it into the held copy with this
// device's writes told from the others' (model::settle).
Merge merge_for(Held& item) {
  // The held copy lives across attempts: a later attempt merges the newer remote copy into the
  // result of the earlier ones. The callback names it by address alone, so that the copies the
  // store makes of it take no allocation (the function keeps so small a callable in place): the
  // item's start and its read-back, which run it, hold the copy meanwhile.
  return [held = &item](const std::optional<Bytes>& remote) -> StoreResult<Bytes> {
    const std::string& id = held->id;
    const std::shared_ptr<Identity>& identity = held->identity;
    const auto refused = std::unexpected(StoreError::of(StoreErrorKind::invalid));
    Bytes stored = std::exchange(held->stored, Bytes());
    if (held->recheck) {
      held->recheck = false;
      database::Database& database = *identity->database;
      if (!database.container().save()) {
        identity->failed = true;
        return refused;
      }
      const std::optional<std::uint64_t> now = database.version();
      if (!now || now != held->read_at) {
        const std::string ids[] = {id};
        if (!database.outgoing(ids)) {
          identity->failed = true;
          return refused;
        }
        auto again = database.get(id);
        if (!again) {
          identity->failed = true;
          return refused;
        }
        held->document = std::move(*again);
        stored.clear();
      }
    }
    if (remote) {
      auto decoded = model::Document::decode(id, std::span<const std::uint8_t>(*remote));
      if (!decoded) return refused;
      database::Database& database = *identity->database;
      std::vector<std::string> own = database.own_ids();
      std::vector<model::OwnWrite> writes;
      std::vector<model::ReplacedWrite> replaced;
      if (model::names_any(*decoded, own) ||
          (held->document && model::names_any(*held->document, own))) {
        auto kept = database.own_writes(id, identity->server);
        auto over = database.replaced_writes(id);
        if (!kept || !over) {
          identity->failed = true;
          return refused;
        }
        writes = std::move(*kept);
        replaced = std::move(*over);
      }
      // Writes under this device's id that it never made: another device writes under it too.
      const model::Document* mine = held->document ? &*held->document : nullptr;
      if (model::holds_foreign_writes(mine, *decoded, database.actor(), writes)) {
        auto former = database.renew_actor();
        if (!former) {
          identity->failed = true;
          return refused;
        }
        vesk_log::info("veskapp::sync",
                       "another device writes under this device's id; "
                       "continuing under a new one");
        own = database.own_ids();
      }
      // A second file writing under a former id, beside the one this device's file came from:
      // from now on no server's holding of a write under that id tells that a later write under
      // it was made over it.
      std::vector<std::string> shared = database.shared_ids();
      for (std::size_t n = 1; n < own.size(); ++n) {
        if (std::find(shared.begin(), shared.end(), own[n]) != shared.end()) continue;
        if (!model::shows_second_writer(mine, *decoded, own[n], writes)) continue;
        if (!database.mark_shared(own[n])) {
          identity->failed = true;
          return refused;
        }
        vesk_log::info("veskapp::sync", "another device writes under a former id of this device");
        shared = database.shared_ids();
      }
      if (!held->document) {
        // The server's own copy: whatever it holds later was written over it.
        held->document = std::move(*decoded);
        held->downloaded = true;
      } else {
        model::settle(*held->document, *decoded,
                      model::OwnWrites{own, writes, replaced, shared});
        auto joined = held->document->join(*decoded);
        if (!joined) return refused;
        // The import of such a merge waits until the exchange has read every item, so that what
        // any of them shows of a second file under the id counts for it (see Group::finish).
        held->undecided =
            held->undecided || drops_unshared_value(*held->document, *joined, own, shared);
        if (*joined != *held->document) held->downloaded = true;
        held->document = std::move(*joined);
      }
    }
    if (!held->document) return refused;
    if (!remote && !stored.empty()) {
      // The copy as it was read: the text it was stored with is what goes out, and encoding the
      // copy would only make it again.
      held->encoded = std::move(stored);
    } else {
      auto encoded = held->document->encode();
      if (!encoded) return refused;
      held->encoded.assign(encoded->begin(), encoded->end());
    }
    if (!remote || *remote != held->encoded) identity->wrote.insert(id.front());
    return held->encoded;
  };
}

// `deferred`: left for the next sync, as another device kept changing the item while it was read.
enum class ItemEnd : std::uint8_t { done, skipped, settling, deferred };

// When a parked item may be read back: set by the exchange's timer (whose clock may not be the
// steady clock, as in tests), which also wakes an exchange waiting for it.
struct Readiness {
  bool ready = false;
  std::optional<vesk_async::Oneshot<void>> arrival;
};

// An item written and waiting for its read-back.
struct Parked {
  FolderPath shard;
  // With the item's id.
  std::shared_ptr<Held> held;
  Merge merge;
  Settling settling;
  std::shared_ptr<Readiness> readiness;
};

// How many of a shard's next items are read together.
constexpr std::size_t kReadAhead = 16;

// What the items of one exchange share.
struct Run {
  std::shared_ptr<vesk_sync::documents::DocumentStore> store;
  std::shared_ptr<database::Database> database;
  std::string server;
  std::shared_ptr<Group> group;
  std::shared_ptr<Identity> identity;
  std::shared_ptr<Pacing> pacing;
  Later later;
  // In the order they were written, so also (nearly) in the order they are ready.
  std::deque<Parked> parked;
  Again again;
  std::shared_ptr<ReadAhead> ahead = std::make_shared<ReadAhead>();
  // A shard with at least this many items to send has two of them on their way at a time.
  std::size_t overlap_from = kOverlapFrom;
  // The write marks this device left on the server, by shard.
  std::map<std::string, database::Database::WriteMark> marks;
};

// While it lives, the requests a WebDAV store makes are handed to the HTTP transport's own
// thread instead of being driven on the exchange's (see vesk_webdav::client::Client::set_hand_off).
class SideBySide {
 public:
  SideBySide(const Run& run, bool on)
      : store_(on ? dynamic_cast<const vesk_sync_webdav::WebDavStore*>(run.store.get()) : nullptr) {
    if (store_) store_->client().set_hand_off(true);
  }
  ~SideBySide() {
    if (store_) store_->client().set_hand_off(false);
  }
  SideBySide(const SideBySide&) = delete;
  SideBySide& operator=(const SideBySide&) = delete;

 private:
  const vesk_sync_webdav::WebDavStore* store_;
};

// Parks a written item until its read-back can find a strong tag: on the exchange's timer, or
// (without one) by the steady clock.
void park(Run& run, Parked item) {
  item.readiness = std::make_shared<Readiness>();
  const auto left =
      std::chrono::ceil<std::chrono::milliseconds>(item.settling.ready - Clock::now());
  if (!run.later) {
    // Judged by the steady clock.
  } else if (left <= std::chrono::milliseconds::zero()) {
    item.readiness->ready = true;
  } else {
    auto channel = vesk_async::oneshot<void>();
    item.readiness->arrival.emplace(std::move(channel.second));
    run.later(left, [readiness = std::weak_ptr<Readiness>(item.readiness),
                     deliver = std::move(channel.first)]() mutable {
      if (auto held = readiness.lock()) held->ready = true;
      std::move(deliver).send();
    });
  }
  run.parked.push_back(std::move(item));
}

bool ready(const Run& run, const Parked& item) {
  return run.later ? item.readiness->ready : item.settling.ready <= Clock::now();
}

// Takes the outcome of an item's reconcile: an agreed copy is queued for import, a written one
// waits for its read-back.
std::expected<ItemEnd, Failure> conclude(Run& run, const FolderPath& shard,
                                         const std::shared_ptr<Held>& held, Merge merge,
                                         StoreResult<Stage> stage) {
  const std::string& id = held->id;
  if (run.identity->failed) return std::unexpected(Failure{Failure::storage});
  if (!stage) {
    // A file over the client's size limit cannot be a planner document (they stop well below
    // it): it is skipped like any other file that fails verification.
    if (stage.error().kind == StoreErrorKind::invalid ||
        stage.error().kind == StoreErrorKind::limit) {
      return ItemEnd::skipped;
    }
    // Other devices kept writing the item while it was read (a server whose tags settle a
    // moment after a change gives none while they do): nothing is wrong with the server, and the
    // next sync takes the item up again. What its server copies brought is kept meanwhile.
    if (vesk_sync_webdav::kept_changing(stage.error())) {
      if (held->downloaded && held->document) {
        held->downloaded = false;
        run.group->add(*held->document, std::string(), held->encoded, held->undecided);
      }
      vesk_log::info("veskapp::sync", "{} kept changing while it was read; left for the next sync",
                     id);
      if (run.again) run.again();
      return ItemEnd::deferred;
    }
    return std::unexpected(Failure::from(stage.error()));
  }
  if (auto* settling = std::get_if<Settling>(&*stage)) {
    if (held->downloaded && held->document) {
      // What the server's copy brought is committed now, without a receipt: the read-back waits
      // for the server's tag to settle.
      held->downloaded = false;
      run.group->add(*held->document, std::string(), held->encoded, held->undecided);
    }
    park(run, Parked{shard, held, std::move(merge), std::move(*settling), nullptr});
    return ItemEnd::settling;
  }
  Reconciled& reconciled = std::get<Reconciled>(*stage);
  // The server holds what the merge gave last (the usual case): that is the held copy, which
  // decoding those bytes would only make again. Other bytes are decoded.
  std::optional<model::Document> copy;
  if (held->document && !held->encoded.empty() && reconciled.bytes == held->encoded) {
    copy = std::move(held->document);
  } else {
    copy = model::Document::decode(id, std::span<const std::uint8_t>(reconciled.bytes));
  }
  if (!copy) return std::unexpected(Failure{Failure::invalid});
  run.group->add(std::move(*copy), std::move(reconciled.etag), std::move(reconciled.bytes),
                 held->undecided);
  return ItemEnd::done;
}

// The stored copy of one item read on its own, without its text.
database::DbResult<std::optional<database::StoredCopy>> read_alone(Run& run,
                                                                   const std::string& id) {
  auto read = run.database->get(id);
  if (!read) return std::unexpected(std::move(read.error()));
  if (!*read) return std::optional<database::StoredCopy>();
  return std::optional<database::StoredCopy>(database::StoredCopy{std::move(**read), {}});
}

// The stored copy of the first of a shard's next items (none when it has no row), from the
// copies read ahead while they are current, and otherwise read now with the items after it.
database::DbResult<std::optional<database::StoredCopy>> local_copy(
    Run& run, std::span<const std::string> upcoming) {
  const std::string& id = upcoming.front();
  ReadAhead& ahead = *run.ahead;
  auto found = ahead.copies.find(id);
  if (found == ahead.copies.end() || !ahead.version || run.database->version() != ahead.version) {
    ahead.copies.clear();
    ahead.version.reset();
    // As for the item itself: the copies read now are what this exchange may send.
    const auto next = upcoming.first(std::min(upcoming.size(), kReadAhead));
    if (auto marked = run.database->outgoing(next); !marked) {
      return std::unexpected(std::move(marked.error()));
    }
    auto read = run.database->get_many(next);
    if (!read) return std::unexpected(std::move(read.error()));
    ahead.version = run.database->version();
    if (!ahead.version) return read_alone(run, id);
    ahead.copies = std::move(*read);
    found = ahead.copies.find(id);
    // A row that does not read as a document: its own read tells why.
    if (found == ahead.copies.end()) return read_alone(run, id);
  }
  std::optional<database::StoredCopy> copy = std::move(found->second);
  ahead.copies.erase(found);
  return copy;
}

// Reconciles one item, the first of a shard's next items, as far as the store lets it go without
// waiting for a tag.
// The shard's path and the upcoming ids outlive the item's task (the exchange awaits every item
// it started before it moves on to the next shard).
vesk_async::Task<std::expected<ItemEnd, Failure>> start_item(
    Run& run, const FolderPath& shard, std::span<const std::string> upcoming,
    bool beside = false) {
  const std::string& id = upcoming.front();
  if (!run.database->container().save()) co_return std::unexpected(Failure{Failure::storage});
  // The copy read now is what this exchange may send: its writes may be on the server from now on.
  if (!run.database->outgoing(upcoming.first(1))) {
    co_return std::unexpected(Failure{Failure::storage});
  }
  auto local = local_copy(run, upcoming);
  if (!local) co_return std::unexpected(Failure{Failure::storage});
  auto held = std::make_shared<Held>();
  if (*local) {
    held->document = std::move((*local)->document);
    held->stored = std::move((*local)->encoded);
  }
  held->id = id;
  held->identity = run.identity;
  if (beside) {
    held->recheck = true;
    held->read_at = run.database->version();
  }
  Merge merge = merge_for(*held);
  auto stage = co_await vesk_sync::documents::reconcile_start(run.store, shard, id + ".json", merge,
                                                              run.pacing);
  co_return conclude(run, shard, held, std::move(merge), std::move(stage));
}

// Reads back the first parked item, once it is ready.
vesk_async::Task<std::expected<ItemEnd, Failure>> resume_first(Run& run) {
  Parked item = std::move(run.parked.front());
  run.parked.pop_front();
  // Without a timer the store's read waits for the tag itself.
  if (!item.readiness->ready && item.readiness->arrival) (void)co_await *item.readiness->arrival;
  auto stage = co_await vesk_sync::documents::reconcile_resume(
      run.store, item.shard, item.held->id + ".json", item.merge, std::move(item.settling),
      run.pacing);
  co_return conclude(run, item.shard, item.held, std::move(item.merge), std::move(stage));
}

// After every item's step: a skipped item marks the exchange invalid, a due group is committed;
// gives the failure that ends the exchange, if any (also a failed commit).
std::optional<Failure> step_done(Run& run, bool& invalid,
                                 const std::expected<ItemEnd, Failure>& end) {
  if (!end) return end.error();
  if (*end == ItemEnd::skipped) invalid = true;
  if (run.group->due()) run.group->flush();
  if (run.group->failed()) return Failure{Failure::storage};
  return std::nullopt;
}

// What an item started beside the exchange ended with; one whose task was dropped unrun or
// aborted (its executor shut down) fails as storage does.
std::expected<ItemEnd, Failure> ended(
    vesk_async::Branch<std::expected<ItemEnd, Failure>>::Result result) {
  if (!result) return std::unexpected(Failure{Failure::storage});
  return *result;
}

// Once per exchange, when it finds that the server lost what it held: forgets the server's
// receipts and markers and continues under a new id. False when the database step failed.
bool lose_once(Run& run, bool& lost, model::TextMap<std::optional<std::string>>& index,
               std::map<std::string, std::vector<std::string>>& markers) {
  if (lost) return true;
  lost = true;
  vesk_log::info("veskapp::sync", "the server lost items it held; continuing under a new id");
  for (auto& [id, validator] : index) validator.reset();
  markers.clear();
  run.marks.clear();
  return run.database->server_lost(run.server).has_value();
}

// Adds this exchange's line to the shard folder's write mark, over the mark it reads (a
// conditional write, again while other devices write it meanwhile), and records it.
vesk_async::Task<std::optional<Failure>> write_mark(Run& run, char shard) {
  const FolderPath path{std::string(kFolder), std::string(1, shard)};
  for (int attempt = 0; attempt < 8; ++attempt) {
    auto current = co_await run.store->version(path, std::string(kWriteMark));
    if (!current) co_return Failure::from(current.error());
    MarkLines lines;
    if (*current) {
      if (auto read = parse_mark((*current)->bytes)) lines = std::move(*read);
    }
    const std::int64_t number = lines.empty() ? 1 : lines.front().first + 1;
    if (lines.size() >= kWriteMarkLines) lines.resize(kWriteMarkLines - 1);
    lines.insert(lines.begin(), {number, random_hex()});
    std::string text;
    for (const auto& [line_number, token] : lines) {
      text += std::to_string(line_number) + " " + token + "\n";
    }
    std::optional<std::string> expected;
    if (*current) expected = (*current)->etag;
    auto written = co_await run.store->replace(path, std::string(kWriteMark), expected,
                                               Bytes(text.begin(), text.end()));
    if (!written) co_return Failure::from(written.error());
    if (!*written) continue;
    database::Database::WriteMark mine{number, lines.front().second, std::nullopt};
    // Its tag, read now while it is known to hold this line, so that the next exchange, finding
    // the same tag listed, reads nothing. A tag that has not settled yet is left for it.
    auto again = co_await run.store->read_now(path, std::string(kWriteMark));
    if (!again) co_return Failure::from(again.error());
    if (*again && (*again)->etag &&
        !went_back(parse_mark((*again)->bytes), mine)) {
      mine.tag = (*again)->etag;
    }
    if (!run.database->write_mark(run.server, std::string(1, shard), mine)) {
      co_return Failure{Failure::storage};
    }
    run.marks[std::string(1, shard)] = std::move(mine);
    co_return std::nullopt;
  }
  // Others kept writing the mark: the line this device left last stays its record.
  vesk_log::info("veskapp::sync", "the write mark of shard {} kept changing; left as it was",
                 shard);
  co_return std::nullopt;
}

// What a shard folder's listing lacks of what this device knows the server held there: an item
// it gave a receipt for (which sets `item`), or a marker or this device's write mark.
bool lacks(const Run& run, char shard,
           const std::vector<std::pair<std::string, std::optional<std::string>>>& entries,
           const std::set<std::string>& pending,
           const model::TextMap<std::optional<std::string>>& index,
           const std::map<std::string, std::vector<std::string>>& markers, bool& item) {
  std::set<std::string_view> listed_here;
  for (const auto& [name, tag] : entries) listed_here.insert(name);
  for (const std::string& id : pending) {
    const auto known = index.find(id);
    item = item || (known != index.end() && known->second && !listed_here.contains(id + ".json"));
  }
  bool missing = false;
  if (const auto seen = markers.find(std::string(1, shard)); seen != markers.end()) {
    for (const std::string& marker : seen->second) {
      missing = missing || !listed_here.contains(marker);
    }
  }
  missing = missing ||
            (run.marks.contains(std::string(1, shard)) && !listed_here.contains(kWriteMark));
  return item || missing;
}

vesk_async::Task<Outcome> exchange_all(Run& run) {
  const FolderPath folder{std::string(kFolder)};
  // Listing first: a folder that exists (the usual case) costs one request.
  auto listed = co_await run.store->list(folder);
  if (!listed && listed.error().kind == StoreErrorKind::not_found) {
    auto made = co_await run.store->ensure_directory(folder);
    if (!made) co_return std::unexpected(Failure::from(made.error()));
    listed = co_await run.store->list(folder);
  }
  if (!listed) co_return std::unexpected(Failure::from(listed.error()));

  auto index = run.database->index(run.server);
  if (!index) co_return std::unexpected(Failure{Failure::storage});

  std::map<char, std::set<std::string>> shards;
  for (const auto& [id, validator] : *index) {
    if (!id.empty()) shards[id.front()].insert(id);
  }
  std::set<char> remote;
  for (std::string name : *listed) {
    while (!name.empty() && name.back() == '/') name.pop_back();
    if (name.size() == 1 && shard_name(name.front())) {
      remote.insert(name.front());
      shards[name.front()];
    }
  }

  // The planner never removes an item file nor a shard folder's marker: an item the server gave a
  // receipt for that it no longer lists (its shard folder or the planner folder gone with it), or
  // a shard folder gone or without a marker seen there, means the server lost what it held, also
  // when another device has filled it again since (then every item is listed, and an item edited
  // here since its last receipt has none to miss). Once, before any item of such a shard is
  // merged with what the server holds now.
  auto markers = run.database->markers(run.server);
  if (!markers) co_return std::unexpected(Failure{Failure::storage});
  auto marks = run.database->write_marks(run.server);
  if (!marks) co_return std::unexpected(Failure{Failure::storage});
  run.marks = std::move(*marks);
  bool lost = false;
  bool gone = false;
  for (const auto& [id, validator] : *index) {
    gone = gone || (validator && !id.empty() && !remote.contains(id.front()));
  }
  for (const auto& [shard, seen] : *markers) {
    gone = gone || shard.size() != 1 || !remote.contains(shard.front());
  }
  for (const auto& [shard, mine] : run.marks) {
    gone = gone || shard.size() != 1 || !remote.contains(shard.front());
  }
  if (gone && !lose_once(run, lost, *index, *markers)) {
    co_return std::unexpected(Failure{Failure::storage});
  }

  bool invalid = false;
  for (auto& [shard, pending] : shards) {
    const FolderPath path{std::string(kFolder), std::string(1, shard)};
    if (!remote.contains(shard)) {
      auto made = co_await run.store->ensure_directory(path);
      if (!made) co_return std::unexpected(Failure::from(made.error()));
    }
    auto entries = co_await run.store->index(path);
    if (!entries) co_return std::unexpected(Failure::from(entries.error()));
    if (!lost) {
      // What the listing lacks of what this device knows the server held: an item it gave a
      // receipt for, or a marker or this device's write mark.
      bool item = false;
      bool missing = lacks(run, shard, *entries, pending, *index, *markers, item);
      if (missing && !item) {
        // Only a marker or mark is missing: a server whose listing lags its writes (a store that
        // is only eventually consistent) may show it at a second look.
        entries = co_await run.store->index(path);
        if (!entries) co_return std::unexpected(Failure::from(entries.error()));
        missing = lacks(run, shard, *entries, pending, *index, *markers, item);
      }
      // This device's last line in the folder's write mark, read again once the mark changed.
      const auto mine = run.marks.find(std::string(1, shard));
      if (!missing && mine != run.marks.end()) {
        std::optional<std::string> listed_tag;
        for (const auto& [name, tag] : *entries) {
          if (name == kWriteMark) listed_tag = tag;
        }
        if (!listed_tag || listed_tag != mine->second.tag) {
          auto current = co_await run.store->version(path, std::string(kWriteMark));
          if (!current) co_return std::unexpected(Failure::from(current.error()));
          std::optional<MarkLines> lines;
          if (*current) lines = parse_mark((*current)->bytes);
          missing = went_back(lines, mine->second);
          if (missing) {
            vesk_log::info("veskapp::sync", "shard {} of the server went back to an earlier state",
                           shard);
          } else if (*current) {
            mine->second.tag = (*current)->etag;
            if (!run.database->write_mark(run.server, mine->first, mine->second)) {
              co_return std::unexpected(Failure{Failure::storage});
            }
          }
        }
      }
      if (missing && !lose_once(run, lost, *index, *markers)) {
        co_return std::unexpected(Failure{Failure::storage});
      }
    }
    std::vector<std::string> listed_markers;
    for (const auto& [name, tag] : *entries) {
      if (is_marker(name)) listed_markers.push_back(name);
    }
    // A shard folder without a marker (just made, or made by a planner that wrote none) gets one.
    if (listed_markers.empty()) {
      std::string marker = new_marker();
      const std::string text = marker + "\n";
      auto written = co_await run.store->replace(path, marker, std::nullopt,
                                                 vesk_sync::store::Bytes(text.begin(), text.end()));
      if (!written) co_return std::unexpected(Failure::from(written.error()));
      if (*written) listed_markers.push_back(std::move(marker));
    }
    // The markers listed that are not recorded yet, as far as the cap leaves room.
    std::vector<std::string>& seen = (*markers)[std::string(1, shard)];
    std::sort(listed_markers.begin(), listed_markers.end());
    std::vector<std::string> added;
    for (const std::string& marker : listed_markers) {
      if (seen.size() + added.size() >= kMarkersKept) break;
      if (std::find(seen.begin(), seen.end(), marker) == seen.end()) added.push_back(marker);
    }
    if (!added.empty()) {
      if (!run.database->mark(run.server, std::string(1, shard), added)) {
        co_return std::unexpected(Failure{Failure::storage});
      }
      seen.insert(seen.end(), added.begin(), added.end());
    }
    for (const auto& [name, tag] : *entries) {
      if (name.size() <= 4 || !name.ends_with(".json")) continue;
      const std::string stem = name.substr(0, name.size() - 5);
      if (!model::valid_id(stem) || stem.front() != shard) {
        invalid = true;
        continue;
      }
      const auto known = index->find(stem);
      if (tag && known != index->end() && known->second && *known->second == *tag) {
        pending.erase(stem);
      } else {
        pending.insert(stem);
      }
    }
    // The shard's ids move to the list of items to send (the set is not read again).
    std::vector<std::string> outgoing;
    outgoing.reserve(pending.size());
    while (!pending.empty()) {
      outgoing.push_back(std::move(pending.extract(pending.begin()).value()));
    }
    if (!run.database->outgoing(outgoing)) co_return std::unexpected(Failure{Failure::storage});
    // Many items to send: each starts beside the exchange, the next one as soon as the one before
    // the last has ended, so that one item's requests are on their way while the other's answer
    // is merged and stored. Every item started is awaited before the shard's turn ends, also
    // when one fails.
    const bool overlap = outgoing.size() >= std::max<std::size_t>(run.overlap_from, 2);
    // Side by side, neither item's requests are driven to their end on this thread, which would
    // hold up the other item until they are done: the server's client hands them off until every
    // item started here has ended.
    const SideBySide side_by_side(run, overlap);
    std::deque<vesk_async::Branch<std::expected<ItemEnd, Failure>>> started;
    std::optional<Failure> failed;
    for (std::size_t at = 0; at < outgoing.size() && !failed; ++at) {
      // Items written earlier whose tags have settled are read back first.
      while (!run.parked.empty() && ready(run, run.parked.front()) && !failed) {
        auto end = co_await resume_first(run);
        failed = step_done(run, invalid, end);
      }
      if (failed) break;
      const std::span<const std::string> upcoming = std::span(outgoing).subspan(at);
      if (!overlap) {
        auto end = co_await start_item(run, path, upcoming);
        failed = step_done(run, invalid, end);
        continue;
      }
      started.push_back(vesk_async::branch(start_item(run, path, upcoming, true)));
      if (started.size() < 2) continue;
      auto end = co_await started.front();
      started.pop_front();
      failed = step_done(run, invalid, ended(std::move(end)));
    }
    while (!started.empty()) {
      auto end = co_await started.front();
      started.pop_front();
      const auto failure = step_done(run, invalid, ended(std::move(end)));
      if (!failed) failed = failure;
    }
    if (failed) co_return std::unexpected(*failed);
    *run.ahead = ReadAhead{};
  }
  while (!run.parked.empty()) {
    auto end = co_await resume_first(run);
    if (auto failure = step_done(run, invalid, end)) co_return std::unexpected(*failure);
  }
  if (invalid) co_return std::unexpected(Failure{Failure::invalid});
  co_return Outcome{};
}

}  // namespace exchange_detail

using namespace exchange_detail;

Failure Failure::from(const vesk_sync::store::StoreError& error) {
  switch (error.kind) {
    case StoreErrorKind::unauthorized: {
      // A server that asks only for a kind of sign-in this client does not use never saw the
      // password: saying it was refused would send the person after the wrong setting.
      const auto* webdav = error.source_as<vesk_webdav::Error>();
      const auto* refused = webdav ? webdav->as<vesk_webdav::Error::Status>() : nullptr;
      if (refused && refused->foreign_sign_in) return Failure{sign_in};
      return Failure{access};
    }
    case StoreErrorKind::forbidden:
      return Failure{access};
    case StoreErrorKind::insufficient_storage:
      return Failure{quota};
    case StoreErrorKind::unavailable:
      return Failure{network};
    case StoreErrorKind::invalid:
      return Failure{invalid};
    case StoreErrorKind::limit:
    case StoreErrorKind::incomplete_listing:
    case StoreErrorKind::not_found:
    case StoreErrorKind::protocol:
    case StoreErrorKind::other:
      break;
  }
  return Failure{server};
}

vesk_async::Task<Outcome> exchange(std::shared_ptr<vesk_sync::documents::DocumentStore> store,
                                   std::shared_ptr<database::Database> database, Accept accept,
                                   Later later, Again again, std::size_t overlap_from) {
  Run run;
  run.overlap_from = overlap_from;
  run.again = std::move(again);
  run.database = std::move(database);
  run.server = store->endpoint();
  run.identity = std::make_shared<Identity>(Identity{run.database, run.server, false});
  run.store = std::move(store);
  run.group =
      std::make_shared<Group>(run.database, run.server, std::move(accept), later, run.ahead);
  run.pacing = std::make_shared<Pacing>();
  run.later = std::move(later);
  if (!run.database->begin_exchange()) co_return std::unexpected(Failure{Failure::storage});
  Outcome outcome = co_await exchange_all(run);
  // The write marks of the shards written into follow their items, so that a copy of the server
  // made in between shows an older mark; also after a failure, which may follow such writes,
  // unless the server could not be reached (the mark's read would only wait for it again).
  const bool unreachable = !outcome && outcome.error() == Failure{Failure::network};
  for (const char shard : unreachable ? std::set<char>() : run.identity->wrote) {
    if (auto failure = co_await write_mark(run, shard)) {
      if (outcome) outcome = std::unexpected(*failure);
      break;
    }
  }
  // What was agreed on is committed whatever the outcome; a failed import outweighs it.
  run.group->finish();
  const bool ended = run.database->end_exchange().has_value();
  if (run.group->failed() || !ended) co_return std::unexpected(Failure{Failure::storage});
  co_return outcome;
}

vesk_async::Task<Outcome> exchange(std::shared_ptr<vesk_sync::documents::DocumentStore> store,
                                   std::shared_ptr<database::Database> database,
                                   const scene::Scene& scene) {
  Later later;
  if (vesk_reactive::has_delayed_poster()) {
    later = [](std::chrono::milliseconds delay, std::move_only_function<void()> job) {
      const auto ms = static_cast<std::uint32_t>(std::max<std::int64_t>(delay.count(), 0));
      vesk_reactive::on_main_delayed(ms, std::move(job));
    };
  }
  return exchange(
      std::move(store), std::move(database),
      [scene](model::Document document) { scene.accept(std::move(document)); }, std::move(later),
      // An item left for later makes the background loop sync again at its next wake.
      [scene] { scene.unsynced.set(true); });
}

}  // namespace veskapp::sync
