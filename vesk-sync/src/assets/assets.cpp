// Asset references, portable file-name components, asset folders and the upload journal.
#include <vesk_sync/assets.hpp>

#include <vesk_sync/wire.hpp>

#include <vesk_log/utf8.hpp>

#include <sqlite3.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <fmt/format.h>

#include <array>
#include <utility>

namespace vesk_sync::assets {

namespace {

// The code points of `text`; nothing when it is not well-formed UTF-8.
std::optional<std::u32string> code_points(std::string_view text) {
  // The check has to come first: U8_NEXT_UNSAFE believes each lead byte and tests no bounds, so a
  // sequence cut short at the end would be read past the view.
  if (!vesk_log::is_valid_utf8(text)) return std::nullopt;
  std::u32string out;
  out.reserve(text.size());
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  for (std::int32_t i = 0; i < length;) {
    UChar32 point = 0;
    U8_NEXT_UNSAFE(bytes, i, point);
    out.push_back(static_cast<char32_t>(point));
  }
  return out;
}

// Control characters (C0, DEL and C1) and the punctuation Windows refuses in file names. Both
// slashes are among them, so an accepted component can't add a path level.
bool forbidden(char32_t c) {
  if (c < 0x20 || (c >= 0x7f && c <= 0x9f)) return true;
  switch (c) {
    case U'"':
    case U'*':
    case U'/':
    case U':':
    case U'<':
    case U'>':
    case U'?':
    case U'\\':
    case U'|':
      return true;
    default:
      return false;
  }
}

// Whether Windows keeps this base name for a device, in any ASCII case. The copy is trimmed and
// uppercased first, so "con " is compared as "CON".
bool reserved_device(std::u32string base) {
  while (!base.empty() && u_isUWhiteSpace(static_cast<UChar32>(base.back()))) base.pop_back();
  for (char32_t& c : base) {
    if (c >= U'a' && c <= U'z') c = c - U'a' + U'A';
  }
  if (base.empty()) return false;
  for (std::u32string_view name : {U"CON", U"PRN", U"AUX", U"NUL", U"CONIN$", U"CONOUT$"}) {
    if (base == name) return true;
  }
  // COM and LPT need exactly one more character: 1 to 9 or a superscript one, two or three (0xb9,
  // 0xb2, 0xb3). "COM1" is reserved; "COM0" and "COM10" are not.
  if (base.size() == 4 && (base.starts_with(U"COM") || base.starts_with(U"LPT"))) {
    const char32_t last = base[3];
    return (last >= U'1' && last <= U'9') || last == 0xb9 || last == 0xb2 || last == 0xb3;
  }
  return false;
}

}  // namespace

bool valid_file_component(std::string_view text) {
  // The limit counts UTF-8 bytes, not characters.
  if (text.empty() || text.size() > kMaxFileComponentBytes) return false;
  const auto points = code_points(text);
  if (!points || points->empty()) return false;
  // A space or dot at either end is refused, which also rules out "." and "..".
  const auto edge = [](char32_t c) { return c == U' ' || c == U'.'; };
  if (edge(points->front()) || edge(points->back())) return false;
  for (const char32_t c : *points) {
    if (forbidden(c)) return false;
  }
  // Only the text before the first dot can name a device, so "nul.tar.gz" is refused through
  // "nul". Without a dot, stop is npos and the whole name is tested.
  const auto stop = points->find(U'.');
  return !reserved_device(points->substr(0, stop));
}

bool AssetFile::valid() const {
  return valid_file_component(folder) && valid_file_component(file_name);
}

Result<void> AssetRef::validate() const {
  if (!wire::valid_hash(content_hash)) return fail(ErrorKind::invalid_wire);
  if (size > kMaxAssetBytes) return fail(ErrorKind::invalid_wire);
  // A reference with a file has no manifest at any size, so it returns before the size rule below.
  if (file) {
    if (!file->valid() || manifest_hash) return fail(ErrorKind::invalid_wire);
    return {};
  }
  // Without a file, the manifest is present exactly when the size exceeds kSingleObjectBytes; a
  // size equal to the limit must have none.
  if (manifest_hash.has_value() != (size > kSingleObjectBytes)) {
    return fail(ErrorKind::invalid_wire);
  }
  if (manifest_hash && !wire::valid_hash(*manifest_hash)) return fail(ErrorKind::invalid_wire);
  return {};
}

Result<std::vector<std::string>> directory(std::string_view space_id, std::string_view kind,
                                           std::string_view content_hash) {
  if (!wire::valid_id(space_id) || !wire::valid_hash(content_hash)) {
    return fail(ErrorKind::invalid_wire);
  }
  // The last level is the first two hash digits, so a hash starting "3f" goes under "3f" and one
  // kind spreads over at most 256 folders.
  return std::vector<std::string>{"vesk-assets-v1-" + std::string(space_id), std::string(kind),
                                  std::string(content_hash.substr(0, 2))};
}

std::string to_string(const SqliteError& error) {
  return fmt::format("sqlite error {}: {}", error.code, error.message);
}

std::unexpected<store::StoreError> file_error(std::error_code error) {
  return std::unexpected(store::StoreError::local_io(error));
}

std::unexpected<store::StoreError> journal_error(SqliteError error) {
  return std::unexpected(
      store::StoreError::with_source(store::StoreErrorKind::other, std::move(error)));
}

std::string file_uri(const std::filesystem::path& path) {
  const std::string& text = path.native();
  std::string out = text.starts_with('/') ? "file://" : "file:";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    const bool plain = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                       (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' ||
                       byte == '~' || byte == '/';
    if (plain) {
      out.push_back(c);
    } else {
      out += fmt::format("%{:02X}", byte);
    }
  }
  return out;
}

store::StoreResult<UploadJournal> UploadJournal::open(const std::filesystem::path& path) {
  // SQLite ignores the rest of a URI path after %00, so such a path would open a different file.
  if (path.native().find('\0') != std::string::npos) {
    return journal_error(SqliteError{SQLITE_MISUSE, "the path holds a NUL byte"});
  }
  sqlite3* db = nullptr;
  const std::string uri = file_uri(path);
  const int opened = sqlite3_open_v2(
      uri.c_str(), &db,
      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr);
  // SQLite can hand back a handle even when opening fails, so each failure closes it. The message
  // belongs to the handle and is read before the close; db is null only if no handle could be
  // allocated.
  const auto failure = [&](int code) {
    SqliteError error{code, db ? sqlite3_errmsg(db) : sqlite3_errstr(code)};
    sqlite3_close_v2(db);
    return journal_error(std::move(error));
  };
  if (opened != SQLITE_OK) return failure(opened);
  sqlite3_extended_result_codes(db, 1);
  // A lock held by another connection is waited on for up to five seconds before SQLITE_BUSY is
  // returned.
  if (const int set = sqlite3_busy_timeout(db, 5000); set != SQLITE_OK) return failure(set);
  const int created = sqlite3_exec(db,
                                   "CREATE TABLE IF NOT EXISTS receipts(endpoint TEXT,space TEXT,"
                                   "kind TEXT,hash TEXT,etag TEXT NOT NULL, "
                                   "PRIMARY KEY(endpoint,space,kind,hash)) WITHOUT ROWID",
                                   nullptr, nullptr, nullptr);
  if (created != SQLITE_OK) return failure(created);
  return UploadJournal(db);
}

UploadJournal::UploadJournal(UploadJournal&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)) {}

UploadJournal& UploadJournal::operator=(UploadJournal&& other) noexcept {
  // Without this test, self-assignment would close the handle and then keep it.
  if (this != &other) {
    sqlite3_close_v2(db_);
    db_ = std::exchange(other.db_, nullptr);
  }
  return *this;
}

UploadJournal::~UploadJournal() {
  sqlite3_close_v2(db_);
}

}  // namespace vesk_sync::assets
