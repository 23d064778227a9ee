// Versioned documents guarded by entity tags: the document interface that extends Store, and
// reconcile, which brings one remote document into agreement with the caller's copy through
// read, merge, conditional write and read-back.
#pragma once

#include <vesk_sync/store.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vesk_sync::documents {

using store::Bytes;
using store::FolderPath;
using store::StoreFuture;

// A remote document as read: its bytes and its strong entity tag, quotes included.
struct Version {
  Bytes bytes;
  std::string etag;
  friend bool operator==(const Version&, const Version&) = default;
};

class DocumentStore : public store::Store {
 public:
  // The folder's members with their strong entity tags where known.
  virtual StoreFuture<std::vector<std::pair<std::string, std::optional<std::string>>>> index(
      FolderPath path) = 0;
  // The document's content and tag; none when it does not exist.
  virtual StoreFuture<std::optional<Version>> version(FolderPath path, std::string name) = 0;
  // Writes only if the document's tag equals `expected` or, without one, if no document exists:
  // true when written, false when the condition did not hold.
  virtual StoreFuture<bool> replace(FolderPath path, std::string name,
                                    std::optional<std::string> expected, Bytes bytes) = 0;
};

// Turns the remote bytes (none when the document is absent) into the bytes to store, or fails
// with kind invalid. Called once per attempt; it may keep state between attempts.
using Merge = std::function<store::StoreResult<Bytes>(const std::optional<Bytes>& remote)>;

// What the store holds for the document after reconciling.
struct Reconciled {
  Bytes bytes;
  std::string etag;
  friend bool operator==(const Reconciled&, const Reconciled&) = default;
};

// Up to 8 attempts of read, merge, conditional write and read-back; then unavailable. The tag
// returned is always one the store reported for exactly the returned bytes.
vesk_async::Task<store::StoreResult<Reconciled>> reconcile(std::shared_ptr<DocumentStore> store,
                                                           FolderPath folder, std::string name,
                                                           Merge merge);

}  // namespace vesk_sync::documents
