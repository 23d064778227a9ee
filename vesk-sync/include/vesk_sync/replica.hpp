// The replica of one space: its exchange of journal files with a remote store. A run publishes
// the replica's member file and its unpublished transactions, takes in the member files and
// transaction files of the other members, applies what is ready and prunes what is settled.
//
// Layout in the store: one folder per space, named by the space id, holding
//   "member-{actor}.json"  each member's identity (canonical bytes), and
//   "tx-{actor}.{sequence}.{hash}.vs5"  each transaction's envelope, the hash being the
//                                      digest of the file's bytes.
// The format trusts its writers: files are checked for their digest, space, actor and sequence
// and for membership, and a second transaction for one actor and sequence, or one that does not
// continue its actor's chain, is kept aside as a fork and quarantines the replica.
#pragma once

#include <vesk_sync/error.hpp>
#include <vesk_sync/identity.hpp>
#include <vesk_sync/storage.hpp>
#include <vesk_sync/store.hpp>

#include <vesk_async/task.hpp>

#include <atomic>
#include <memory>
#include <optional>

namespace vesk_persistence {
class ModelContainer;
}

namespace vesk_sync {

// Holds a replica's run flag set for as long as it lives.
class RunGuard {
 public:
  // Sets the flag and gives its guard; nothing when the flag was already set.
  static std::optional<RunGuard> acquire(std::shared_ptr<std::atomic<bool>> flag);

  RunGuard(RunGuard&& other) noexcept = default;
  RunGuard& operator=(RunGuard&&) = delete;
  RunGuard(const RunGuard&) = delete;
  // Clears the flag (release ordering).
  ~RunGuard();

 private:
  explicit RunGuard(std::shared_ptr<std::atomic<bool>> flag) : flag_(std::move(flag)) {}
  std::shared_ptr<std::atomic<bool>> flag_;
};

class Replica {
 public:
  // The folder of a space in the store: its id.
  static store::FolderPath folder(const identity::Space& space);

  // `container` holds the bookmark model and has `journal` as its participant; the journal is
  // installed for the journal's identity. The container must outlive the replica and its runs.
  Replica(const vesk_persistence::ModelContainer& container,
          std::shared_ptr<storage::Journal> journal);

  identity::Space space_descriptor() const { return *space_; }
  // True while a run is in progress.
  bool running() const { return running_->load(std::memory_order_acquire); }

  // One exchange with `store` (which must outlive the run), on the container's thread. Fails
  // with "sync.busy" while another run is in progress, "sync.endpoint_changed" for a store other
  // than the one of the first run, "sync.store" when the store fails (the next run resumes),
  // "sync.fork" when a fork was found or the replica is quarantined, "sync.epoch_retired" after a
  // hand-off, "sync.database" for another database failure, and "sync.remote_objects_rejected"
  // when everything else succeeded but some remote files were refused (they are never stored).
  vesk_async::Task<Result<void>> run(store::Store& store);

 private:
  const vesk_persistence::ModelContainer* container_;
  std::shared_ptr<storage::Journal> journal_;
  std::shared_ptr<const identity::Space> space_;
  std::shared_ptr<std::atomic<bool>> running_;
};

}  // namespace vesk_sync
