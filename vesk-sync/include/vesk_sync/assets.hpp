// Assets: contents that records refer to by hash and size, the portable file-name rule for
// asset files, the folder of a space's assets on a store, and the upload journal, a SQLite file
// of its own holding upload receipts.
#pragma once

#include <vesk_sync/error.hpp>
#include <vesk_sync/store.hpp>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

struct sqlite3;

namespace vesk_sync::assets {

inline constexpr std::uint64_t kMaxAssetBytes = 274877906944ULL;
// Contents above this size need a manifest hash.
inline constexpr std::uint64_t kSingleObjectBytes = 4194304;
inline constexpr std::size_t kMaxFileComponentBytes = 240;

struct AssetFile {
  std::string folder;
  std::string file_name;
  // Both components are valid file-name components.
  bool valid() const;
  friend bool operator==(const AssetFile&, const AssetFile&) = default;
};

struct AssetRef {
  std::string content_hash;
  std::uint64_t size = 0;
  std::optional<std::string> manifest_hash;
  std::optional<AssetFile> file;
  // invalid_wire for a bad hash, a size over 256 GiB, a manifest hash against the size rule or
  // beside a file reference, or an invalid file reference.
  Result<void> validate() const;
  friend bool operator==(const AssetRef&, const AssetRef&) = default;
};

// A name every common file system takes: 1 to 240 bytes of UTF-8, no control characters or
// characters that file systems reserve, no leading or trailing space or full stop, and no
// reserved device name ("CON", "LPT1" …) before the first full stop.
bool valid_file_component(std::string_view text);

// The folder of a space's assets of one kind holding the hash's contents:
// {"vesk-assets-v1-" + space id, kind, first two characters of the hash}. invalid_wire for a
// space id that is not an id or a hash that is not 64 lowercase hexadecimal characters. The kind
// is taken as given: callers check it with valid_file_component.
Result<std::vector<std::string>> directory(std::string_view space_id, std::string_view kind,
                                           std::string_view content_hash);

// An error of the SQLite library: its result code and message.
struct SqliteError {
  int code = 0;
  std::string message;
};
std::string to_string(const SqliteError& error);

// The failed result of a local file operation (insufficient_storage for a full disk or quota).
std::unexpected<store::StoreError> file_error(std::error_code error);
// The failed result of the upload journal's database: kind other, the error kept as its source.
std::unexpected<store::StoreError> journal_error(SqliteError error);

// The upload journal: one receipts table, one row per endpoint, space, kind and content hash.
class UploadJournal {
 public:
  // Opens or creates the database file at `path` and makes sure the receipts table exists. The
  // path is handed to SQLite as a file: URI of our own making, so no part of it is read as a
  // URI parameter or a scheme.
  static store::StoreResult<UploadJournal> open(const std::filesystem::path& path);

  UploadJournal(UploadJournal&& other) noexcept;
  UploadJournal& operator=(UploadJournal&& other) noexcept;
  UploadJournal(const UploadJournal&) = delete;
  ~UploadJournal();

  sqlite3* connection() const { return db_; }

 private:
  explicit UploadJournal(sqlite3* db) : db_(db) {}
  sqlite3* db_ = nullptr;
};

// "file:" followed by the path with every byte outside letters, digits and "-._~/" written as
// %XX.
std::string file_uri(const std::filesystem::path& path);

}  // namespace vesk_sync::assets
