// Reconciling one document: read, merge, conditional write, read-back, at most eight times; and
// the same in two stages, for stores whose tags settle a moment after a write.
#include <vesk_sync/documents.hpp>

namespace vesk_sync::documents {

namespace {

constexpr int kAttempts = 8;

using StageResult = store::StoreResult<Stage>;

// Attempts `first` to 8. Without pacing every accepted write is read back at once with
// `version`; with it, as reconcile_start describes.
vesk_async::Task<StageResult> attempts(std::shared_ptr<DocumentStore> store, FolderPath folder,
                                       std::string name, Merge merge, int first,
                                       std::shared_ptr<Pacing> pacing) {
  for (int attempt = first; attempt <= kAttempts; ++attempt) {
    store::StoreResult<std::optional<Version>> remote = co_await store->version_at(folder, name);
    if (!remote) co_return std::unexpected(std::move(remote.error()));

    std::optional<Bytes> remote_bytes;
    std::optional<std::string> expected;
    if (*remote) {
      remote_bytes = std::move((*remote)->bytes);
      expected = std::move((*remote)->etag);
    }
    remote->reset();
    store::StoreResult<Bytes> merged = merge(remote_bytes);
    if (!merged) co_return std::unexpected(std::move(merged.error()));

    if (remote_bytes && *remote_bytes == *merged) {
      co_return Reconciled{std::move(*merged), std::move(*expected)};
    }
    remote_bytes.reset();

    // What is written, shared with the write rather than copied into it.
    const auto sent = std::make_shared<const Bytes>(std::move(*merged));
    // Made apart from its awaiting, whose statement's temporaries the frame would keep.
    auto write = store->replace_at(folder, name, std::move(expected), sent);
    store::StoreResult<bool> written = co_await std::move(write);
    if (written && !*written) continue;  // changed or created meanwhile: merge again

    if (written && pacing && pacing->settle) {
      // The store's tags settle after a write: read back later, with the other documents'.
      co_return Settling{*sent, std::chrono::steady_clock::now() + *pacing->settle, attempt};
    }
    if (written && pacing && !pacing->learned) {
      // The first read-back tells whether the store's tags settle after a write.
      store::StoreResult<std::optional<Reading>> back = co_await store->read_now_at(folder, name);
      if (back && *back && (*back)->bytes == *sent) {
        pacing->learned = true;
        if ((*back)->etag) {
          co_return Reconciled{std::move((*back)->bytes), std::move(*(*back)->etag)};
        }
        const std::chrono::milliseconds settle = (*back)->settle;
        if (settle > std::chrono::milliseconds::zero()) pacing->settle = settle;
        co_return Settling{*sent, std::chrono::steady_clock::now() + settle, attempt};
      }
      continue;  // overtaken (or not readable): merge again
    }

    // The read-back reuses the first read's place in the frame.
    remote = co_await store->version_at(folder, name);
    if (remote && *remote && (*remote)->bytes == *sent) {
      co_return Reconciled{std::move((*remote)->bytes), std::move((*remote)->etag)};
    }
    // A write that failed and is not confirmed reports its own failure; an accepted write that
    // the read-back does not show was overtaken, so the next attempt merges again.
    if (!written) co_return std::unexpected(std::move(written.error()));
  }
  co_return std::unexpected(store::StoreError::of(store::StoreErrorKind::unavailable));
}

}  // namespace

StoreFuture<std::optional<Reading>> DocumentStore::read_now(FolderPath path, std::string name) {
  store::StoreResult<std::optional<Version>> read =
      co_await version(std::move(path), std::move(name));
  if (!read) co_return std::unexpected(std::move(read.error()));
  if (!*read) co_return std::optional<Reading>();
  co_return Reading{std::move((*read)->bytes), std::move((*read)->etag)};
}

StoreFuture<std::optional<Version>> DocumentStore::version_at(const FolderPath& path,
                                                              std::string_view name) {
  return version(path, std::string(name));
}

StoreFuture<bool> DocumentStore::replace_at(const FolderPath& path, std::string_view name,
                                            std::optional<std::string> expected,
                                            std::shared_ptr<const Bytes> bytes) {
  return replace(path, std::string(name), std::move(expected), bytes ? *bytes : Bytes());
}

StoreFuture<std::optional<Reading>> DocumentStore::read_now_at(const FolderPath& path,
                                                               std::string_view name) {
  return read_now(path, std::string(name));
}

vesk_async::Task<store::StoreResult<Reconciled>> reconcile(std::shared_ptr<DocumentStore> store,
                                                           FolderPath folder, std::string name,
                                                           Merge merge) {
  StageResult done = co_await attempts(std::move(store), std::move(folder), std::move(name),
                                       std::move(merge), 1, nullptr);
  if (!done) co_return std::unexpected(std::move(done.error()));
  // Without pacing every write is read back at once.
  co_return std::move(std::get<Reconciled>(*done));
}

vesk_async::Task<StageResult> reconcile_start(std::shared_ptr<DocumentStore> store,
                                              FolderPath folder, std::string name, Merge merge,
                                              std::shared_ptr<Pacing> pacing) {
  if (!pacing) pacing = std::make_shared<Pacing>();
  return attempts(std::move(store), std::move(folder), std::move(name), std::move(merge), 1,
                  std::move(pacing));
}

vesk_async::Task<StageResult> reconcile_resume(std::shared_ptr<DocumentStore> store,
                                               FolderPath folder, std::string name, Merge merge,
                                               Settling settling, std::shared_ptr<Pacing> pacing) {
  if (!pacing) pacing = std::make_shared<Pacing>();
  store::StoreResult<std::optional<Version>> back = co_await store->version_at(folder, name);
  if (back && *back && (*back)->bytes == settling.merged) {
    co_return Reconciled{std::move((*back)->bytes), std::move((*back)->etag)};
  }
  // Overtaken since the write, or not readable: the next attempt merges again.
  co_return co_await attempts(std::move(store), std::move(folder), std::move(name),
                              std::move(merge), settling.attempt + 1, std::move(pacing));
}

}  // namespace vesk_sync::documents
