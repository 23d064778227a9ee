// The exchange of the planner's folder with one store.
#include <veskapp/sync/exchange.hpp>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace veskapp::sync {

// A named namespace: the exchange's coroutine frame holds a Group, which would otherwise be a
// type of internal linkage inside a function of external linkage.
namespace exchange_detail {

using vesk_sync::store::Bytes;
using vesk_sync::store::FolderPath;
using vesk_sync::store::StoreError;
using vesk_sync::store::StoreErrorKind;
using vesk_sync::store::StoreResult;

bool shard_name(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

// Server copies agreed on but not yet committed, with the time the first one arrived.
class Group {
 public:
  Group(std::shared_ptr<database::Database> database, std::string server, Accept accept)
      : database_(std::move(database)), server_(std::move(server)), accept_(std::move(accept)) {}

  // `bytes`: what the server holds, which decode to the copy.
  void add(model::Document copy, std::string validator, Bytes bytes) {
    if (items_.empty()) started_ = std::chrono::steady_clock::now();
    items_.push_back(
        database::ImportItem{std::move(copy), std::move(validator), std::move(bytes)});
  }
  bool due() const {
    return items_.size() >= kGroupItems ||
           (!items_.empty() && std::chrono::steady_clock::now() - started_ >= kGroupTime);
  }

  // Commits the group, then hands every stored document on; false when any import failed.
  bool flush() {
    if (items_.empty()) return true;
    std::vector<database::ImportItem> items = std::move(items_);
    items_.clear();
    auto results = database_->import_group(server_, items);
    if (!results) return false;
    bool ok = true;
    for (auto& result : *results) {
      if (!result) {
        ok = false;
        continue;
      }
      if (accept_) accept_(std::move(*result));
    }
    return ok;
  }

 private:
  std::shared_ptr<database::Database> database_;
  std::string server_;
  Accept accept_;
  std::vector<database::ImportItem> items_;
  std::chrono::steady_clock::time_point started_{};
};

// The copy a merge callback holds across the attempts of one item, and the bytes it last gave.
struct Held {
  std::optional<model::Document> document;
  Bytes encoded;
};

vesk_sync::documents::Merge merge_for(std::string id, std::shared_ptr<Held> held) {
  // The held copy lives across attempts: a later attempt merges the newer remote copy into the
  // result of the earlier ones.
  return [id = std::move(id), held](const std::optional<Bytes>& remote) -> StoreResult<Bytes> {
    const auto refused = std::unexpected(StoreError::of(StoreErrorKind::invalid));
    if (remote) {
      auto decoded = model::Document::decode(id, std::span<const std::uint8_t>(*remote));
      if (!decoded) return refused;
      if (!held->document) {
        held->document = std::move(*decoded);
      } else {
        auto joined = held->document->join(*decoded);
        if (!joined) return refused;
        held->document = std::move(*joined);
      }
    }
    if (!held->document) return refused;
    auto encoded = held->document->encode();
    if (!encoded) return refused;
    held->encoded.assign(encoded->begin(), encoded->end());
    return held->encoded;
  };
}

enum class ItemEnd : std::uint8_t { done, skipped };

// Reconciles one item and queues the agreed copy for import.
vesk_async::Task<std::expected<ItemEnd, Failure>> reconcile_item(
    std::shared_ptr<vesk_sync::documents::DocumentStore> store,
    std::shared_ptr<database::Database> database, FolderPath shard, std::string id,
    Group& group) {
  if (!database->container().save()) co_return std::unexpected(Failure{Failure::storage});
  auto local = database->get(id);
  if (!local) co_return std::unexpected(Failure{Failure::storage});
  auto held = std::make_shared<Held>(Held{std::move(*local), {}});
  auto reconciled =
      co_await vesk_sync::documents::reconcile(store, shard, id + ".json", merge_for(id, held));
  if (!reconciled) {
    // A file over the client's size limit cannot be a planner document (they stop well below
    // it): it is skipped like any other file that fails verification.
    if (reconciled.error().kind == StoreErrorKind::invalid ||
        reconciled.error().kind == StoreErrorKind::limit) {
      co_return ItemEnd::skipped;
    }
    co_return std::unexpected(Failure::from(reconciled.error()));
  }
  // The server holds what the merge gave last (the usual case): that is the held copy, which
  // decoding those bytes would only make again. Other bytes are decoded.
  std::optional<model::Document> copy;
  if (held->document && !held->encoded.empty() && reconciled->bytes == held->encoded) {
    copy = std::move(held->document);
  } else {
    copy = model::Document::decode(id, std::span<const std::uint8_t>(reconciled->bytes));
  }
  if (!copy) co_return std::unexpected(Failure{Failure::invalid});
  group.add(std::move(*copy), std::move(reconciled->etag), std::move(reconciled->bytes));
  co_return ItemEnd::done;
}

vesk_async::Task<Outcome> run(std::shared_ptr<vesk_sync::documents::DocumentStore> store,
                              std::shared_ptr<database::Database> database, Group& group,
                              const std::string& server) {
  const FolderPath folder{std::string(kFolder)};
  // Listing first: a folder that exists (the usual case) costs one request.
  auto listed = co_await store->list(folder);
  if (!listed && listed.error().kind == StoreErrorKind::not_found) {
    auto made = co_await store->ensure_directory(folder);
    if (!made) co_return std::unexpected(Failure::from(made.error()));
    listed = co_await store->list(folder);
  }
  if (!listed) co_return std::unexpected(Failure::from(listed.error()));

  auto index = database->index(server);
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

  bool invalid = false;
  for (auto& [shard, pending] : shards) {
    const FolderPath path{std::string(kFolder), std::string(1, shard)};
    if (!remote.contains(shard)) {
      auto made = co_await store->ensure_directory(path);
      if (!made) co_return std::unexpected(Failure::from(made.error()));
    }
    auto entries = co_await store->index(path);
    if (!entries) co_return std::unexpected(Failure::from(entries.error()));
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
    for (const std::string& id : pending) {
      auto end = co_await reconcile_item(store, database, path, id, group);
      if (!end) co_return std::unexpected(end.error());
      if (*end == ItemEnd::skipped) invalid = true;
      if (group.due() && !group.flush()) co_return std::unexpected(Failure{Failure::storage});
    }
  }
  if (invalid) co_return std::unexpected(Failure{Failure::invalid});
  co_return Outcome{};
}

}  // namespace exchange_detail

using namespace exchange_detail;

Failure Failure::from(const vesk_sync::store::StoreError& error) {
  switch (error.kind) {
    case StoreErrorKind::unauthorized:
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
                                   std::shared_ptr<database::Database> database, Accept accept) {
  const std::string server = store->endpoint();
  Group group(database, server, std::move(accept));
  Outcome outcome = co_await run(store, database, group, server);
  // What was agreed on is committed whatever the outcome; a failed import outweighs it.
  if (!group.flush()) co_return std::unexpected(Failure{Failure::storage});
  co_return outcome;
}

vesk_async::Task<Outcome> exchange(std::shared_ptr<vesk_sync::documents::DocumentStore> store,
                                   std::shared_ptr<database::Database> database,
                                   const scene::Scene& scene) {
  return exchange(std::move(store), std::move(database),
                  [scene](model::Document document) { scene.accept(std::move(document)); });
}

}  // namespace veskapp::sync
