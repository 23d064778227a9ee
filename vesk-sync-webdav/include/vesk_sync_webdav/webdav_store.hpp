// A WebDAV server as a store and a document store: folder paths become resource paths below the
// client's endpoint, listings come from PROPFIND answers, local files are uploaded to a
// temporary name, verified by reading them back and moved into place, and every WebDAV error
// becomes a store error through convert.
#pragma once

#include <vesk_sync/documents.hpp>
#include <vesk_sync/store.hpp>
#include <vesk_webdav/client.hpp>
#include <vesk_webdav/error.hpp>

#include <chrono>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace vesk_sync_webdav {

using vesk_sync::store::Bytes;
using vesk_sync::store::FolderPath;
using vesk_sync::store::StoreError;
using vesk_sync::store::StoreFuture;

// The store error of a WebDAV error, which it keeps as its source; a Status error's retry delay
// becomes the store error's.
StoreError convert(const vesk_webdav::Error& error);

// What was wrong with the server's answer, for a store error that says ("the server sent a weak
// entity tag, and getetag is weak"); none for other errors. Shown beside the error's key, it
// tells a server setting from a broken answer.
std::optional<std::string> cause(const StoreError& error);

// True for the failure of a read of a document that kept changing while it was read: the server
// gives strong tags, but another writer changed the document again before each read could be given
// one. Reading it again later, once the writes stop, succeeds; the server lacks nothing.
bool kept_changing(const StoreError& error);

// How long after a read that found a weak tag of a document changed within the last second the
// tag is strong.
inline constexpr std::chrono::milliseconds kSettle{1100};

// Where local files go on their way to their place.
inline constexpr std::string_view kTransfersFolder = "vesk-transfers-v1";

class WebDavStore final : public vesk_sync::documents::DocumentStore {
 public:
  // Private and shared folder names: paths not under the shared folder go under the private one.
  struct Placement {
    std::string private_name;
    std::string shared_name;
  };

  explicit WebDavStore(vesk_webdav::client::Client client);

  // Both names must be valid folder names that differ beyond ASCII case (else invalid).
  std::expected<WebDavStore, StoreError> with_private_directory(std::string private_name,
                                                                std::string shared_name) &&;
  vesk_webdav::client::Client into_client() && { return std::move(client_); }
  const vesk_webdav::client::Client& client() const { return client_; }

  // The client's endpoint URL text.
  std::string endpoint() const override;
  StoreFuture<void> ensure_directory(FolderPath path) override;
  StoreFuture<std::vector<std::string>> list(FolderPath path) override;
  StoreFuture<std::optional<Bytes>> get(FolderPath path, std::string name) override;
  StoreFuture<vesk_sync::store::ObjectRead> read_object(
      FolderPath path, std::string name, std::optional<std::string> known_etag) override;
  StoreFuture<void> put(FolderPath path, std::string name, Bytes bytes) override;
  StoreFuture<bool> create(FolderPath path, std::string name, Bytes bytes) override;
  StoreFuture<vesk_sync::store::FileCreation> create_file(FolderPath path, std::string name,
                                                          std::filesystem::path file,
                                                          std::uint64_t maximum) override;
  StoreFuture<vesk_sync::store::FileCreation> create_file_with_progress(
      FolderPath path, std::string name, std::filesystem::path file, std::uint64_t maximum,
      vesk_sync::store::Progress progress) override;
  StoreFuture<bool> read_file(FolderPath path, std::string name, vesk_sync::store::ByteSink& sink,
                              std::uint64_t maximum) override;
  StoreFuture<bool> delete_object(FolderPath path, std::string name) override;
  StoreFuture<std::vector<std::pair<std::string, std::optional<std::string>>>> index(
      FolderPath path) override;
  StoreFuture<std::optional<vesk_sync::documents::Version>> version(FolderPath path,
                                                                    std::string name) override;
  StoreFuture<bool> replace(FolderPath path, std::string name, std::optional<std::string> expected,
                            Bytes bytes) override;
  // One GET: its strong tag when it has one; when the tag is weak and the answer's dates say the
  // document changed within the last second (a server that weakens the tags of files changed
  // that recently, as Apache does), the bytes without a tag, settling in kSettle; otherwise as
  // `version`.
  StoreFuture<std::optional<vesk_sync::documents::Reading>> read_now(FolderPath path,
                                                                     std::string name) override;
  // The three above without copies of the folder and name: the document's path is made at once.
  StoreFuture<std::optional<vesk_sync::documents::Version>> version_at(
      const FolderPath& path, std::string_view name) override;
  StoreFuture<bool> replace_at(const FolderPath& path, std::string_view name,
                               std::optional<std::string> expected,
                               std::shared_ptr<const Bytes> bytes) override;
  StoreFuture<std::optional<vesk_sync::documents::Reading>> read_now_at(
      const FolderPath& path, std::string_view name) override;

  // The path as the store addresses it, after placement.
  FolderPath placed(FolderPath path) const;

 private:
  // The path of the object `name` in the folder `path`, after placement.
  std::expected<vesk_webdav::endpoint::ResourcePath, StoreError> placed_object(
      const FolderPath& path, std::string_view name) const;

  // The document paths placed_object made last, and what they were made of.
  struct LastPath;

  vesk_webdav::client::Client client_;
  std::optional<Placement> placement_;
  // Shared by copies of the store, which place paths alike; a store given other placement gets
  // one of its own.
  std::shared_ptr<LastPath> last_;
};

}  // namespace vesk_sync_webdav
