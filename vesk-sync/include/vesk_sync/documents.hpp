// Versioned documents guarded by entity tags: the document interface that extends Store, and
// reconcile, which brings one remote document into agreement with the caller's copy through
// read, merge, conditional write and read-back; also in two stages, so that a store whose tags
// settle a moment after a change lets many documents be written before any is read back.
#pragma once

#include <vesk_sync/store.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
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

// A document read without waiting for its tag: the bytes with their strong tag, or, when the
// store's tag of a document changed a moment ago is not strong yet (it settles shortly), the
// bytes without a tag and how long after the read `version` will give one.
struct Reading {
  Bytes bytes;
  std::optional<std::string> etag;
  std::chrono::milliseconds settle{0};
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
  // The document as it is now, without waiting for a tag to settle; none when it does not
  // exist. The provided form reads through `version`.
  virtual StoreFuture<std::optional<Reading>> read_now(FolderPath path, std::string name);

  // The same three for a caller that keeps the folder and name itself (reconcile reads, writes
  // and reads again the one document): the future depends on neither once made, and a store that
  // addresses documents by a path of its own makes that path at once instead of copying them. The
  // provided forms copy them into the calls above.
  virtual StoreFuture<std::optional<Version>> version_at(const FolderPath& path,
                                                         std::string_view name);
  // The bytes (null for none) are shared with the caller, who may compare them with a read-back.
  virtual StoreFuture<bool> replace_at(const FolderPath& path, std::string_view name,
                                       std::optional<std::string> expected,
                                       std::shared_ptr<const Bytes> bytes);
  virtual StoreFuture<std::optional<Reading>> read_now_at(const FolderPath& path,
                                                          std::string_view name);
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

// A document written and not read back yet, because the store's tag for it settles a moment
// after the write: `merged` is what was written, by attempt `attempt`; from `ready` on the
// read-back will find a strong tag.
struct Settling {
  Bytes merged;
  std::chrono::steady_clock::time_point ready;
  int attempt = 1;
};

// How far reconciling a document has come: agreed, or written and waiting to be read back.
using Stage = std::variant<Reconciled, Settling>;

// What the reconciles of one run (the documents of one exchange with one store) learn of the
// store from the first read-back right after a write: whether its tags settle a moment after a
// write. If so (`settle` is set), later writes are not read back at once but after `settle`, when
// the read-back finds a strong tag; if not (`learned` without `settle`), writes are read back at
// once with `version`, as reconcile does.
struct Pacing {
  bool learned = false;
  std::optional<std::chrono::milliseconds> settle;
};

// As reconcile, but a write whose read-back cannot have a strong tag yet (the store's tags
// settle after a change) ends in Settling instead of waiting: the caller goes on with other
// documents and calls reconcile_resume once `ready` has passed. The first read-back right after a
// write is made with `read_now`, which tells whether the tags settle (see Pacing). Every other
// outcome is reconcile's.
vesk_async::Task<store::StoreResult<Stage>> reconcile_start(std::shared_ptr<DocumentStore> store,
                                                            FolderPath folder, std::string name,
                                                            Merge merge,
                                                            std::shared_ptr<Pacing> pacing);

// Reads back a Settling document (with `version`, which waits for the tag if it has not settled
// yet): the bytes written give Reconciled with the tag read; otherwise (absent, other bytes, a
// failed read) the attempts go on as in reconcile, starting with the next one, and may end
// Settling again.
vesk_async::Task<store::StoreResult<Stage>> reconcile_resume(std::shared_ptr<DocumentStore> store,
                                                             FolderPath folder, std::string name,
                                                             Merge merge, Settling settling,
                                                             std::shared_ptr<Pacing> pacing);

}  // namespace vesk_sync::documents
