// Reconciling one document: read, merge, conditional write, read-back, at most eight times.
#include <vesk_sync/documents.hpp>

namespace vesk_sync::documents {

namespace {
constexpr int kAttempts = 8;
}

vesk_async::Task<store::StoreResult<Reconciled>> reconcile(std::shared_ptr<DocumentStore> store,
                                                           FolderPath folder, std::string name,
                                                           Merge merge) {
  for (int attempt = 1; attempt <= kAttempts; ++attempt) {
    store::StoreResult<std::optional<Version>> remote = co_await store->version(folder, name);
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

    store::StoreResult<bool> written = co_await store->replace(folder, name, expected, *merged);
    if (written && !*written) continue;  // changed or created meanwhile: merge again

    store::StoreResult<std::optional<Version>> back = co_await store->version(folder, name);
    if (back && *back && (*back)->bytes == *merged) {
      co_return Reconciled{std::move((*back)->bytes), std::move((*back)->etag)};
    }
    // A write that failed and is not confirmed reports its own failure; an accepted write that
    // the read-back does not show was overtaken, so the next attempt merges again.
    if (!written) co_return std::unexpected(std::move(written.error()));
  }
  co_return std::unexpected(store::StoreError::of(store::StoreErrorKind::unavailable));
}

}  // namespace vesk_sync::documents
