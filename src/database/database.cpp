// The planner's tables and their operations on the container's connection. Every value reaches
// SQLite as a statement parameter; every change runs in one immediate transaction.
#include <veskapp/database.hpp>

#include "transaction.hpp"

#include <vesk_log/utf8.hpp>
#include <vesk_persistence/sqlite_driver.hpp>

#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string_view>
#include <unordered_set>
#include <utility>

namespace veskapp::database {

namespace detail {

// This device's ids during a transaction: the one in use first, then those it wrote under
// before; and the id drawn inside the transaction, if any, which becomes the one in use once the
// transaction commits.
struct Identity {
  std::vector<std::string> own;
  std::optional<std::string> drawn;
  // The ids found shared with another device (a subset of `own`).
  std::vector<std::string> shared;
};

// What an open found to write, left for the first write to the file: the tables of the kept
// writes, where the file lives now (with the exchange epoch), and the former id when the file
// was copied or moved and the device took a new one.
struct Pending {
  bool tables = false;
  // The tables of what kept writes were made over and of the ids found shared are missing (a
  // file from before them): made with the first write, every former id counted as shared.
  bool replaced_table = false;
  // The table of the folder markers seen on each server is missing (a file from before it).
  bool folder_table = false;
  // The table of the write marks this device left on each server is missing (a file from
  // before it).
  bool mark_table = false;
  std::string machine;
  std::int64_t inode = 0;
  std::optional<std::string> former;
};

// Hashes a text the same whether held as a string or viewed.
struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const noexcept {
    return std::hash<std::string_view>{}(text);
  }
};

struct State {
  std::string actor;
  std::vector<std::string> former;
  // The former ids this device left because it found them shared with another device (not the
  // one a copied file left at its open).
  std::vector<std::string> shared;
  std::int64_t epoch = 0;
  std::optional<Pending> pending;
  // The database file, stamped with the epoch whenever it changes; empty without a file.
  std::string path;
  // The items with kept writes that no exchange has read yet, looked up by every exchange's
  // read of each item (hashed: an id is found with one comparison instead of one per level of a
  // tree).
  std::unordered_set<std::string, TextHash, std::equal_to<>> unread;
};

}  // namespace detail

namespace {

using detail::Identity;

using model::Document;
using vesk_persistence::ModelContainer;
using vesk_persistence::Row;
using vesk_persistence::SqliteConnection;
using vesk_persistence::Value;
using vesk_persistence::ValuesRow;

constexpr std::string_view kSchema =
    "CREATE TABLE IF NOT EXISTS planner_document(\n"
    "  id TEXT PRIMARY KEY NOT NULL, json TEXT NOT NULL);\n"
    "CREATE TABLE IF NOT EXISTS planner_device(\n"
    "  slot INTEGER PRIMARY KEY CHECK(slot=1), actor TEXT NOT NULL);\n"
    "INSERT OR IGNORE INTO planner_device VALUES(1,lower(hex(randomblob(16))));\n"
    "CREATE TABLE IF NOT EXISTS planner_receipt(\n"
    "  id TEXT NOT NULL, server TEXT NOT NULL, validator TEXT NOT NULL, PRIMARY KEY(id,server));\n"
    "CREATE TABLE IF NOT EXISTS planner_server(\n"
    "  url TEXT PRIMARY KEY NOT NULL, username TEXT NOT NULL);\n";
// What tells this device's writes from another device's under the same id: its former ids,
// the writes it keeps (numbered in the order made within their item, never again below a number
// a server's mark names; `epoch` is negative until an exchange has read the item since the
// write, 1 once every configured server held it, and otherwise any other number, which files
// from before these marks hold too; `made` tells an edit's write from a value an import
// replaced), what each server was known to hold of them, what the writes were made over of other
// devices' ids, and where the file lives with the exchange epoch. Made by the first write to the
// file (opening writes nothing to a file that exists, so that one that fails to load stays as it
// was).
constexpr std::string_view kKeptSchema =
    "CREATE TABLE IF NOT EXISTS planner_actor(\n"
    "  actor TEXT PRIMARY KEY NOT NULL);\n"
    "CREATE TABLE IF NOT EXISTS planner_write(\n"
    "  id TEXT NOT NULL, seq INTEGER NOT NULL, field TEXT NOT NULL, renamed TEXT NOT NULL,\n"
    "  epoch INTEGER NOT NULL, made INTEGER NOT NULL, PRIMARY KEY(id,seq)) WITHOUT ROWID;\n"
    "CREATE TABLE IF NOT EXISTS planner_held(\n"
    "  id TEXT NOT NULL, server TEXT NOT NULL, seq INTEGER NOT NULL, PRIMARY KEY(id,server));\n"
    "CREATE TABLE IF NOT EXISTS planner_file(\n"
    "  slot INTEGER PRIMARY KEY CHECK(slot=1), machine TEXT NOT NULL, inode INTEGER NOT NULL,\n"
    "  epoch INTEGER NOT NULL);\n"
    "CREATE TABLE IF NOT EXISTS planner_replaced(\n"
    "  id TEXT NOT NULL, seq INTEGER NOT NULL, field TEXT NOT NULL, actor TEXT NOT NULL,\n"
    "  counter INTEGER NOT NULL, renamed TEXT NOT NULL,\n"
    "  PRIMARY KEY(id,seq,field,actor,counter)) WITHOUT ROWID;\n"
    "CREATE TABLE IF NOT EXISTS planner_shared(\n"
    "  actor TEXT PRIMARY KEY NOT NULL);\n"
    "CREATE TABLE IF NOT EXISTS planner_folder(\n"
    "  server TEXT NOT NULL, shard TEXT NOT NULL, marker TEXT NOT NULL,\n"
    "  PRIMARY KEY(server,shard,marker)) WITHOUT ROWID;\n"
    "CREATE TABLE IF NOT EXISTS planner_mark(\n"
    "  server TEXT NOT NULL, shard TEXT NOT NULL, number INTEGER NOT NULL, token TEXT NOT NULL,\n"
    "  tag TEXT, PRIMARY KEY(server,shard)) WITHOUT ROWID;\n";
// Whether the file has the named table: an older file lacks those added since.
constexpr std::string_view kHasTable =
    "SELECT name FROM sqlite_master WHERE type='table' AND name=?";
// A file from before the ids found shared were told apart: every former id counts as shared.
constexpr std::string_view kAllShared =
    "INSERT OR IGNORE INTO planner_shared SELECT actor FROM planner_actor";
constexpr std::string_view kSelectShared = "SELECT actor FROM planner_shared";
// The markers of the server's shard folders this device has seen there.
constexpr std::string_view kSelectMarkers =
    "SELECT shard,marker FROM planner_folder WHERE server=? ORDER BY shard,marker";
constexpr std::string_view kInsertMarker = "INSERT OR IGNORE INTO planner_folder VALUES(?,?,?)";
constexpr std::string_view kDeleteServerMarkers = "DELETE FROM planner_folder WHERE server=?";
// The write mark this device last left in each of the server's shard folders.
constexpr std::string_view kSelectMarks =
    "SELECT shard,number,token,tag FROM planner_mark WHERE server=?";
constexpr std::string_view kStoreMark = "INSERT OR REPLACE INTO planner_mark VALUES(?,?,?,?,?)";
constexpr std::string_view kDeleteServerMarks = "DELETE FROM planner_mark WHERE server=?";
constexpr std::string_view kInsertShared = "INSERT OR IGNORE INTO planner_shared VALUES(?)";
constexpr std::string_view kSelectActor = "SELECT actor FROM planner_device WHERE slot=1";
constexpr std::string_view kDrawActor =
    "UPDATE planner_device SET actor=lower(hex(randomblob(16))) WHERE slot=1";
constexpr std::string_view kSelectDocument = "SELECT json FROM planner_document WHERE id=?";
// The stored text of each id of a JSON array of ids, NULL for an id without a row.
constexpr std::string_view kSelectEachDocument =
    "SELECT j.value,d.json FROM json_each(?1) j LEFT JOIN planner_document d ON d.id=j.value";
constexpr std::string_view kSelectDocuments = "SELECT id,json FROM planner_document";
constexpr std::string_view kDeleteItemReceipts = "DELETE FROM planner_receipt WHERE id=?";
constexpr std::string_view kUpsertDocument =
    "INSERT INTO planner_document(id,json) VALUES(?,?)\n"
    "  ON CONFLICT(id) DO UPDATE SET json=excluded.json";
constexpr std::string_view kDrawId = "SELECT lower(hex(randomblob(16)))";
constexpr std::string_view kIndex =
    "SELECT d.id,r.validator FROM planner_document d\n"
    "  LEFT JOIN planner_receipt r ON r.id=d.id AND r.server=?";
constexpr std::string_view kWriteReceipt = "INSERT OR REPLACE INTO planner_receipt VALUES(?,?,?)";
constexpr std::string_view kSavepointImport = "SAVEPOINT planner_import";
constexpr std::string_view kReleaseImport = "RELEASE planner_import";
constexpr std::string_view kRollbackToImport = "ROLLBACK TO planner_import";
constexpr std::string_view kSelectServers = "SELECT url,username FROM planner_server ORDER BY url";
constexpr std::string_view kDeleteServerReceipts = "DELETE FROM planner_receipt WHERE server=?";
constexpr std::string_view kDeleteServer = "DELETE FROM planner_server WHERE url=?";
constexpr std::string_view kUpsertServer =
    "INSERT INTO planner_server VALUES(?,?)\n"
    "  ON CONFLICT(url) DO UPDATE SET username=excluded.username";
constexpr std::string_view kSelectFormer = "SELECT actor FROM planner_actor ORDER BY rowid DESC";
constexpr std::string_view kInsertFormer = "INSERT OR IGNORE INTO planner_actor VALUES(?)";
constexpr std::string_view kSelectFile =
    "SELECT machine,inode,epoch FROM planner_file WHERE slot=1";
constexpr std::string_view kStoreFile = "INSERT OR REPLACE INTO planner_file VALUES(1,?,?,?)";
constexpr std::string_view kStoreActor = "UPDATE planner_device SET actor=? WHERE slot=1";
constexpr std::string_view kNextEpoch = "UPDATE planner_file SET epoch=epoch+1 WHERE slot=1";
constexpr std::string_view kSelectEpoch = "SELECT epoch FROM planner_file WHERE slot=1";
// Each kept write, marked held when every configured server held it (the last of each field
// once they all held the item), or the server exchanged with and every configured one are known
// to have held it.
constexpr std::string_view kSelectWrites =
    "SELECT w.field,w.renamed,w.made,w.epoch=1 OR EXISTS(\n"
    "  SELECT 1 FROM planner_held h WHERE h.id=w.id AND h.server=?1 AND h.seq>=w.seq)\n"
    "  AND NOT EXISTS(SELECT 1 FROM planner_server s WHERE NOT EXISTS(\n"
    "    SELECT 1 FROM planner_held h WHERE h.id=w.id AND h.server=s.url AND h.seq>=w.seq))\n"
    "  FROM planner_write w WHERE w.id=?2 ORDER BY w.seq";
// A new write is numbered past every write kept of the item, every server's mark and every
// value a write was made over that is still remembered.
constexpr std::string_view kInsertWrite =
    "INSERT INTO planner_write SELECT ?1,max(\n"
    "  coalesce((SELECT max(seq) FROM planner_write WHERE id=?1),0),\n"
    "  coalesce((SELECT max(seq) FROM planner_held WHERE id=?1),0),\n"
    "  coalesce((SELECT max(seq) FROM planner_replaced WHERE id=?1),0))+1,?2,?3,?4,?5";
// A write is its field's and renamed id's: two fields can name one write alike (each counts its
// own writes). One no exchange has read since it was made cannot be on a server.
constexpr std::string_view kForgetUnread =
    "DELETE FROM planner_write WHERE id=? AND field=? AND renamed=? AND epoch<0 RETURNING seq";
constexpr std::string_view kLastSeq = "SELECT max(seq) FROM planner_write WHERE id=?";
// What a write was made over, of other devices' ids; it passes to the write that forgets an
// unread one (which was made over the same). When the write's row goes, the last value of each
// other id the field's history was made over stays (its highest counter under that id): a
// value under that id and counter other than the one it names is another device's, made under
// a shared id, whichever of this device's writes are still kept. Rows of one item, field and
// other id at a lower counter, or the same value again, go.
constexpr std::string_view kInsertReplaced =
    "INSERT OR IGNORE INTO planner_replaced VALUES(?,?,?,?,?,?)";
constexpr std::string_view kPassReplaced =
    "UPDATE OR IGNORE planner_replaced SET seq=?3 WHERE id=?1 AND seq=?2";
constexpr std::string_view kSelectReplaced =
    "SELECT field,actor,counter,renamed FROM planner_replaced WHERE id=? ORDER BY seq";
constexpr std::string_view kDropReplaced =
    "DELETE FROM planner_replaced WHERE id=?1 AND NOT EXISTS(\n"
    "  SELECT 1 FROM planner_write w WHERE w.id=?1 AND w.seq=planner_replaced.seq)\n"
    "  AND EXISTS(SELECT 1 FROM planner_replaced r WHERE r.id=?1\n"
    "    AND r.field=planner_replaced.field AND r.actor=planner_replaced.actor\n"
    "    AND (r.counter>planner_replaced.counter OR (r.counter=planner_replaced.counter\n"
    "      AND r.renamed=planner_replaced.renamed AND r.seq>planner_replaced.seq)))";
constexpr std::string_view kDropAllReplaced =
    "DELETE FROM planner_replaced WHERE NOT EXISTS(\n"
    "  SELECT 1 FROM planner_write w\n"
    "    WHERE w.id=planner_replaced.id AND w.seq=planner_replaced.seq)\n"
    "  AND EXISTS(SELECT 1 FROM planner_replaced r WHERE r.id=planner_replaced.id\n"
    "    AND r.field=planner_replaced.field AND r.actor=planner_replaced.actor\n"
    "    AND (r.counter>planner_replaced.counter OR (r.counter=planner_replaced.counter\n"
    "      AND r.renamed=planner_replaced.renamed AND r.seq>planner_replaced.seq)))";
constexpr std::string_view kKeepOnce =
    "INSERT INTO planner_write SELECT ?1,max(\n"
    "  coalesce((SELECT max(seq) FROM planner_write WHERE id=?1),0),\n"
    "  coalesce((SELECT max(seq) FROM planner_held WHERE id=?1),0),\n"
    "  coalesce((SELECT max(seq) FROM planner_replaced WHERE id=?1),0))+1,?2,?3,0,0\n"
    "  WHERE NOT EXISTS(SELECT 1 FROM planner_write WHERE id=?1 AND field=?2 AND renamed=?3)";
// Once every configured server (and the one just agreed with) holds the stored copy, no server
// shows an older write of the item again: of its kept writes only each field's last stays (the
// last an edit here made, or without one the last kept), by which a write of another device
// under one of this device's ids is still told from its own, also once a server that lost what
// it held shows one.
constexpr std::string_view kPruneWrites =
    "DELETE FROM planner_write WHERE id=?1 AND NOT EXISTS(\n"
    "  SELECT 1 FROM planner_server s WHERE s.url<>?2 AND NOT EXISTS(\n"
    "    SELECT 1 FROM planner_receipt r WHERE r.id=?1 AND r.server=s.url))\n"
    "  AND seq<>coalesce(\n"
    "    (SELECT max(l.seq) FROM planner_write l\n"
    "      WHERE l.id=?1 AND l.field=planner_write.field AND l.made=1),\n"
    "    (SELECT max(l.seq) FROM planner_write l WHERE l.id=?1 AND l.field=planner_write.field))";
// The same for every item the remaining servers all hold, once a server is removed: those
// writes are held by every server, and what each was known to hold goes.
constexpr std::string_view kHeldEverywhereAll =
    "UPDATE planner_write SET epoch=1 WHERE NOT EXISTS(\n"
    "  SELECT 1 FROM planner_server s WHERE NOT EXISTS(\n"
    "    SELECT 1 FROM planner_receipt r WHERE r.id=planner_write.id AND r.server=s.url))";
constexpr std::string_view kDropHeldEverywhere =
    "DELETE FROM planner_held WHERE NOT EXISTS(\n"
    "  SELECT 1 FROM planner_server s WHERE NOT EXISTS(\n"
    "    SELECT 1 FROM planner_receipt r WHERE r.id=planner_held.id AND r.server=s.url))";
constexpr std::string_view kPruneAll =
    "DELETE FROM planner_write WHERE NOT EXISTS(\n"
    "  SELECT 1 FROM planner_server s WHERE NOT EXISTS(\n"
    "    SELECT 1 FROM planner_receipt r WHERE r.id=planner_write.id AND r.server=s.url))\n"
    "  AND seq<>coalesce(\n"
    "    (SELECT max(l.seq) FROM planner_write l\n"
    "      WHERE l.id=planner_write.id AND l.field=planner_write.field AND l.made=1),\n"
    "    (SELECT max(l.seq) FROM planner_write l\n"
    "      WHERE l.id=planner_write.id AND l.field=planner_write.field))";
// Every configured server (and the one just agreed with) holds the stored copy: the item's kept
// writes are marked held by all of them (`epoch` 1), and what each server was known to hold
// goes. Gives how many writes were marked (none when some server holds it not).
constexpr std::string_view kHeldEverywhere =
    "UPDATE planner_write SET epoch=1 WHERE id=?1 AND NOT EXISTS(\n"
    "  SELECT 1 FROM planner_server s WHERE s.url<>?2 AND NOT EXISTS(\n"
    "    SELECT 1 FROM planner_receipt r WHERE r.id=?1 AND r.server=s.url))";
constexpr std::string_view kDropHeld = "DELETE FROM planner_held WHERE id=?";
// Whether any item has a server's mark of what it held (none while one server is configured).
constexpr std::string_view kAnyHeld = "SELECT 1 FROM planner_held LIMIT 1";
// A server added, registered again, or found to have lost what it held: no write is known to be
// held by every server any more.
constexpr std::string_view kHeldNowhere = "UPDATE planner_write SET epoch=0 WHERE epoch=1";
constexpr std::string_view kHoldWrites =
    "INSERT INTO planner_held SELECT ?1,?2,max(seq) FROM planner_write WHERE id=?1\n"
    "  GROUP BY id ON CONFLICT(id,server) DO UPDATE SET seq=excluded.seq";
constexpr std::string_view kDeleteServerHeld = "DELETE FROM planner_held WHERE server=?";
// What this device records of one server beside the server itself, forgotten with it.
constexpr std::array<std::string_view, 4> kForgetServer = {
    kDeleteServerReceipts, kDeleteServerHeld, kDeleteServerMarkers, kDeleteServerMarks};
// Writes an exchange read: from now on a server may show them. No row can break a constraint
// (the key stays, the value is a number), so OR IGNORE changes nothing of what is written; it
// spares the statement journal SQLite keeps for a statement over several rows that could stop
// halfway, which a failure here has no use for: it ends the whole transaction.
constexpr std::string_view kMarkRead =
    "UPDATE OR IGNORE planner_write SET epoch=0 WHERE id=? AND epoch<0";
constexpr std::string_view kSelectUnread = "SELECT DISTINCT id FROM planner_write WHERE epoch<0";
// While a server stays unreachable the item is never held everywhere: of each field's writes an
// exchange read, the last kKeepRead stay, with what each server was last known to hold (also the
// write every server held). An older one that a server still shows is taken for another
// device's and kept as a version.
constexpr std::string_view kCapRead =
    "DELETE FROM planner_write WHERE id=?1 AND epoch<>1 AND seq IN(\n"
    "  SELECT seq FROM(SELECT seq,row_number() OVER(PARTITION BY field ORDER BY seq DESC) AS n\n"
    "    FROM planner_write WHERE id=?1 AND epoch>=0) WHERE n>?2)\n"
    "  AND NOT EXISTS(SELECT 1 FROM planner_held h WHERE h.id=?1 AND planner_write.seq=(\n"
    "    SELECT max(w.seq) FROM planner_write w\n"
    "      WHERE w.id=?1 AND w.field=planner_write.field AND w.seq<=h.seq))";
constexpr std::int64_t kKeepRead = 8;
// How many of the item's writes an exchange read are kept: a field can have more than kKeepRead
// of them only when the item has, so at most kKeepRead leaves kCapRead nothing to do.
constexpr std::string_view kCountRead =
    "SELECT count(*) FROM planner_write WHERE id=? AND epoch>=0";
// The item's stored text (a row marked 0) and the fields of its kept writes (rows marked 1), in
// one statement, for an import that finds the text unchanged. The fields tell whether two kept
// writes are of one field: without such, kPruneWrites has nothing to take (a field's only write
// is its last). One look-up of the item, where a join of its writes with themselves takes one
// for each write.
constexpr std::string_view kSelectStoredAndFields =
    "SELECT 0,json FROM planner_document WHERE id=?1\n"
    "  UNION ALL SELECT 1,field FROM planner_write WHERE id=?1";

std::unexpected<DbError> planner_error(std::string_view message) {
  return std::unexpected(DbError::driver(message));
}

// A document that does not encode, decode, accept a value or join.
std::unexpected<DbError> bad() {
  return planner_error(kInvalidDocument);
}

Value value(std::string_view text) {
  return Value::text(text);
}

// The texts as a JSON array of strings, for statements that take a list of ids in one parameter
// (through json_each).
template <typename Texts>
std::string json_array(const Texts& texts) {
  std::string out = "[";
  for (const auto& each : texts) {
    const std::string_view text(each);
    if (out.size() > 1) out.push_back(',');
    out.push_back('"');
    for (const char c : text) {
      if (c == '"' || c == '\\') {
        out.push_back('\\');
        out.push_back(c);
      } else if (static_cast<unsigned char>(c) < 0x20) {
        constexpr std::string_view kDigits = "0123456789abcdef";
        out += "\\u00";
        out.push_back(kDigits[(static_cast<unsigned char>(c) >> 4) & 15]);
        out.push_back(kDigits[static_cast<unsigned char>(c) & 15]);
      } else {
        out.push_back(c);
      }
    }
    out.push_back('"');
  }
  out.push_back(']');
  return out;
}

// Where the database file lives: the machine's id (empty when it has none) and the file's inode.
// And the exchange epoch stamped on the file (an extended attribute, which a copy made over the
// file leaves as it was), when it has one.
struct Place {
  std::string machine;
  std::int64_t inode = 0;
  std::string path;
  std::optional<std::int64_t> stamp;
};

constexpr const char* kStampAttribute = "user.tarnwick.epoch";

std::optional<std::int64_t> stamp_of(const std::string& path) {
  char text[32] = {};
  const ssize_t size = ::getxattr(path.c_str(), kStampAttribute, text, sizeof(text) - 1);
  if (size <= 0) return std::nullopt;
  char* end = nullptr;
  const long long epoch = std::strtoll(text, &end, 10);
  if (end != text + size) return std::nullopt;
  return epoch;
}

// Stamps the epoch on the file; where the file system keeps no such attribute, nothing happens.
void stamp(const std::string& path, std::int64_t epoch) {
  if (path.empty()) return;
  const std::string text = std::to_string(epoch);
  (void)::setxattr(path.c_str(), kStampAttribute, text.data(), text.size(), 0);
}

// The machine's id as the system keeps it, or the empty text.
std::string machine_id() {
  for (const char* file : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
    std::ifstream in(file);
    std::string line;
    if (in && std::getline(in, line)) {
      while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) {
        line.pop_back();
      }
      if (!line.empty()) return line;
    }
  }
  return {};
}

// Where the connection's main database file lives; none for a store without a file or a
// connection other than the driver's own.
std::optional<Place> place_of(SqliteConnection& connection) {
  auto* driver = dynamic_cast<vesk_persistence::SqliteConn*>(&connection);
  if (driver == nullptr || driver->handle() == nullptr) return std::nullopt;
  const char* name = sqlite3_db_filename(driver->handle(), "main");
  if (name == nullptr || *name == '\0') return std::nullopt;
  struct stat status {};
  if (::stat(name, &status) != 0) return std::nullopt;
  return Place{machine_id(), static_cast<std::int64_t>(status.st_ino), name, stamp_of(name)};
}

// The row of planner_file: where the file lived when last opened, and the exchange epoch.
struct FileRow {
  Place place;
  std::int64_t epoch = 0;
};

// True when the file is not where it lived (another file, a copy; another machine), or when its
// content is older than the file (an older copy put back in its place: the file's stamp shows an
// exchange the content never saw). A machine id or a stamp missing does not count.
bool moved(const FileRow& row, const Place& here) {
  if (row.place.inode != here.inode) return true;
  if (here.stamp && *here.stamp != row.epoch) return true;
  return !row.place.machine.empty() && !here.machine.empty() && row.place.machine != here.machine;
}

// One column of a result row, read in place when the row holds its values (the SQLite driver's
// rows do) and copied otherwise.
class Column {
 public:
  Column(const Row& row, std::size_t index) {
    if (const auto* values = dynamic_cast<const ValuesRow*>(&row)) {
      const auto held = values->values();
      if (index < held.size()) {
        value_ = &held[index];
        return;
      }
    }
    copy_ = row.get(index);
    value_ = &copy_;
  }
  Column(const Column&) = delete;
  Column& operator=(const Column&) = delete;

  const Value& operator*() const { return *value_; }
  const Value* operator->() const { return value_; }

 private:
  Value copy_;
  const Value* value_ = nullptr;
};

template <typename T>
std::unexpected<DbError> pass(DbResult<T>& failed) {
  return std::unexpected(std::move(failed.error()));
}

// The first column of the result row as text (the last row when there are several), or none.
DbResult<std::optional<std::string>> scalar(SqliteConnection& connection, std::string_view sql,
                                            const std::vector<Value>& parameters) {
  DbResult<std::optional<std::string>> result{std::nullopt};
  auto done = connection.query(sql, parameters, [&](const Row& row) {
    const Column column(row, 0);
    auto text = column->as_text();
    if (text) {
      result = std::optional<std::string>(std::string(*text));
    } else {
      result = std::unexpected(std::move(text.error()));
    }
  });
  if (!done) return pass(done);
  return result;
}

// The stored document of the id, decoded against that id; none without a row.
DbResult<std::optional<Document>> read(SqliteConnection& connection, std::string_view id) {
  auto text = scalar(connection, kSelectDocument, {value(id)});
  if (!text) return pass(text);
  if (!*text) return std::optional<Document>();
  auto document = Document::decode(id, **text);
  if (!document) return bad();
  return document;
}

std::string_view column_text(sqlite3_stmt* statement, int column) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
  return text ? std::string_view(text,
                                 static_cast<std::size_t>(sqlite3_column_bytes(statement, column)))
              : std::string_view();
}

// What the driver's connection holds under an id, read in place.
enum class Stored : std::uint8_t {
  missing,
  // UTF-8 text, handed to the caller during the read.
  text,
  // Anything else (not text, or text that is not UTF-8): read through the general path, which
  // gives the column's error or repairs the text as before.
  other,
};

DbResult<Stored> stored_text(vesk_persistence::SqliteConn& driver, std::string_view id,
                             const std::function<void(std::string_view)>& with) {
  Stored found = Stored::missing;
  const std::string_view parameters[] = {id};
  auto done = driver.run_texts(kSelectDocument, parameters, [&](sqlite3_stmt* statement) {
    if (sqlite3_column_type(statement, 0) != SQLITE_TEXT) {
      found = Stored::other;
      return;
    }
    const std::string_view text = column_text(statement, 0);
    if (!vesk_log::is_valid_utf8(text)) {
      found = Stored::other;
      return;
    }
    found = Stored::text;
    with(text);
  });
  if (!done) return pass(done);
  return found;
}

// As `read`, for the reads of every item a sync exchanges: on the driver's own connection the
// stored text is decoded where the row holds it, with no value or copy of the text.
DbResult<std::optional<Document>> read_stored(SqliteConnection& connection, std::string_view id) {
  auto* driver = dynamic_cast<vesk_persistence::SqliteConn*>(&connection);
  if (driver == nullptr) return read(connection, id);
  std::optional<Document> document;
  auto found = stored_text(*driver, id,
                           [&](std::string_view text) { document = Document::decode(id, text); });
  if (!found) return pass(found);
  switch (*found) {
    case Stored::missing:
      return std::optional<Document>();
    case Stored::text:
      if (!document) return bad();
      return document;
    case Stored::other:
      break;
  }
  return read(connection, id);
}

// Stores the document under its id and drops every receipt of the id.
DbResult<void> put(SqliteConnection& connection, const Document& document) {
  auto text = document.encode();
  if (!text) return bad();
  if (!vesk_log::is_valid_utf8(*text)) return planner_error(kEncoding);
  if (auto done = connection.execute(kDeleteItemReceipts, {value(document.id)}); !done) {
    return pass(done);
  }
  if (auto done = connection.execute(kUpsertDocument, {value(document.id), value(*text)}); !done) {
    return pass(done);
  }
  return {};
}

// The first column of every result row as text.
DbResult<std::vector<std::string>> texts(SqliteConnection& connection, std::string_view sql) {
  std::vector<std::string> out;
  std::optional<DbError> failure;
  auto done = connection.query(sql, {}, [&](const Row& row) {
    if (failure) return;
    const Column column(row, 0);
    auto text = column->as_text();
    if (!text) {
      failure = std::move(text.error());
      return;
    }
    out.emplace_back(*text);
  });
  if (!done) return pass(done);
  if (failure) return std::unexpected(std::move(*failure));
  return out;
}

DbResult<std::optional<FileRow>> file_row(SqliteConnection& connection) {
  std::optional<FileRow> row;
  std::optional<DbError> failure;
  auto done = connection.query(kSelectFile, {}, [&](const Row& found) {
    const Column machine(found, 0);
    const Column inode(found, 1);
    const Column epoch(found, 2);
    auto machine_text = machine->as_text();
    auto inode_value = inode->as_int();
    auto epoch_value = epoch->as_int();
    if (!machine_text || !inode_value || !epoch_value) {
      failure = DbError::driver(kIdentity);
      return;
    }
    row = FileRow{Place{std::string(*machine_text), *inode_value}, *epoch_value};
  });
  if (!done) return pass(done);
  if (failure) return std::unexpected(std::move(*failure));
  return row;
}

// Moves the exchange epoch on and gives the new one.
DbResult<std::int64_t> next_epoch(SqliteConnection& connection) {
  if (auto done = connection.execute(kNextEpoch, {}); !done) return pass(done);
  std::optional<std::int64_t> epoch;
  auto done = connection.query(kSelectEpoch, {}, [&](const Row& row) {
    const Column column(row, 0);
    if (auto read = column->as_int()) epoch = *read;
  });
  if (!done) return pass(done);
  if (!epoch) return planner_error(kIdentity);
  return *epoch;
}

// Stores a freshly drawn actor id in place of the device's id (which joins its former ids) and
// gives it; the identity takes it as the one in use.
DbResult<std::string> draw_actor(SqliteConnection& connection, Identity& identity) {
  if (auto kept = connection.execute(kInsertFormer, {value(identity.own.front())}); !kept) {
    return pass(kept);
  }
  if (auto kept = connection.execute(kInsertShared, {value(identity.own.front())}); !kept) {
    return pass(kept);
  }
  identity.shared.push_back(identity.own.front());
  if (auto done = connection.execute(kDrawActor, {}); !done) return pass(done);
  auto stored = scalar(connection, kSelectActor, {});
  if (!stored) return pass(stored);
  if (!*stored || !model::valid_id(**stored)) return planner_error(kIdentity);
  identity.own.insert(identity.own.begin(), **stored);
  identity.drawn = **stored;
  return std::move(**stored);
}

// What the device keeps of its writes to the item, each marked held when `server` and every
// configured server are known to have held a copy with it.
DbResult<std::vector<model::OwnWrite>> kept_writes(SqliteConnection& connection,
                                                   std::string_view id, std::string_view server) {
  std::vector<model::OwnWrite> kept;
  std::optional<DbError> failure;
  auto done = connection.query(kSelectWrites, {value(server), value(id)}, [&](const Row& row) {
    if (failure) return;
    const Column field(row, 0);
    const Column renamed(row, 1);
    const Column made(row, 2);
    const Column held(row, 3);
    auto field_text = field->as_text();
    auto renamed_text = renamed->as_text();
    auto made_value = made->as_int();
    auto held_value = held->as_int();
    if (!field_text || !renamed_text || !made_value || !held_value) {
      failure = DbError::driver(kInvalidDocument);
      return;
    }
    kept.push_back(model::OwnWrite{std::string(*field_text), std::string(*renamed_text),
                                   *held_value != 0, *made_value != 0});
  });
  if (!done) return pass(done);
  if (failure) return std::unexpected(std::move(*failure));
  return kept;
}

// What the device's kept writes of the item were made over, of other devices' ids.
DbResult<std::vector<model::ReplacedWrite>> replaced_writes(SqliteConnection& connection,
                                                            std::string_view id) {
  std::vector<model::ReplacedWrite> out;
  std::optional<DbError> failure;
  auto done = connection.query(kSelectReplaced, {value(id)}, [&](const Row& row) {
    if (failure) return;
    auto field = Column(row, 0)->as_text();
    auto actor = Column(row, 1)->as_text();
    auto counter = Column(row, 2)->as_int();
    auto renamed = Column(row, 3)->as_text();
    if (!field || !actor || !counter || !renamed || *counter < 0) {
      failure = DbError::driver(kInvalidDocument);
      return;
    }
    out.push_back(model::ReplacedWrite{std::string(*field), std::string(*actor),
                                       static_cast<std::uint64_t>(*counter),
                                       std::string(*renamed)});
  });
  if (!done) return pass(done);
  if (failure) return std::unexpected(std::move(*failure));
  return out;
}

// Keeps the write of `field` that this device made in `after` over `before` (each the field's
// register, `before` none for a new field), and the own values `before` held that the new write
// replaced: one no exchange has read since it was made is forgotten (no server can hold it); one
// no longer kept is kept again, as a server may still show it until it holds the new one.
DbResult<void> keep_write(SqliteConnection& connection, std::string_view id, std::string_view field,
                          const model::Register* before, const model::Register& after,
                          const Identity& identity) {
  const std::string& actor = identity.own.front();
  const auto tip = after.tips.find(actor);
  if (tip == after.tips.end()) return {};
  const std::string renamed =
      model::renamed_actor(actor, after.seen.find(actor)->second, tip->second);
  std::vector<std::int64_t> forgotten;
  if (before != nullptr) {
    for (const auto& [was, old] : before->tips) {
      if (std::find(identity.own.begin(), identity.own.end(), was) == identity.own.end()) {
        continue;
      }
      const std::string name = model::renamed_actor(was, before->seen.find(was)->second, old);
      if (name == renamed) continue;
      const std::size_t known = forgotten.size();
      auto forgot = connection.query(kForgetUnread, {value(id), value(field), value(name)},
                                     [&](const Row& row) {
                                       if (auto seq = Column(row, 0)->as_int())
                                         forgotten.push_back(*seq);
                                     });
      if (!forgot) return pass(forgot);
      if (forgotten.size() != known) continue;
      if (auto done = connection.execute(kKeepOnce, {value(id), value(field), value(name)});
          !done) {
        return pass(done);
      }
    }
  }
  if (auto done =
          connection.execute(kInsertWrite, {value(id), value(field), value(renamed),
                                            Value(std::int64_t{-1}), Value(std::int64_t{1})});
      !done) {
    return pass(done);
  }
  // What the field showed of other devices' ids, which this write was made over (and what the
  // unread writes it forgot were made over).
  bool foreign = !forgotten.empty();
  if (before != nullptr) {
    for (const auto& [was, old] : before->tips) {
      foreign =
          foreign || std::find(identity.own.begin(), identity.own.end(), was) == identity.own.end();
    }
  }
  if (!foreign) return {};
  std::optional<std::int64_t> seq;
  auto last = connection.query(kLastSeq, {value(id)}, [&](const Row& row) {
    if (auto read = Column(row, 0)->as_int()) seq = *read;
  });
  if (!last) return pass(last);
  if (!seq) return planner_error(kInvalidDocument);
  for (const std::int64_t earlier : forgotten) {
    if (auto done = connection.execute(kPassReplaced, {value(id), Value(earlier), Value(*seq)});
        !done) {
      return pass(done);
    }
  }
  if (!forgotten.empty()) {
    if (auto done = connection.execute(kDropReplaced, {value(id)}); !done) return pass(done);
  }
  if (before != nullptr) {
    for (const auto& [was, old] : before->tips) {
      if (std::find(identity.own.begin(), identity.own.end(), was) != identity.own.end()) {
        continue;
      }
      const std::uint64_t counter = before->seen.find(was)->second;
      if (auto done = connection.execute(kInsertReplaced,
                                         {value(id), Value(*seq), value(field), value(was.view()),
                                          Value(static_cast<std::int64_t>(counter)),
                                          value(model::renamed_actor(was, counter, old))});
          !done) {
        return pass(done);
      }
    }
  }
  return {};
}

// The device's own values in `before` that `after` no longer holds under the same write (an
// import replaced or moved them) are kept, so that a server still showing one is known to show
// this device's write.
DbResult<void> keep_replaced(SqliteConnection& connection, const Document& before,
                             const Document& after, const Identity& identity,
                             std::vector<model::OwnWrite>& kept) {
  for (const auto& [field, reg] : before.fields) {
    const auto now = after.fields.find(field);
    for (const auto& [actor, old] : reg.tips) {
      if (std::find(identity.own.begin(), identity.own.end(), actor) == identity.own.end()) {
        continue;
      }
      const std::uint64_t counter = reg.seen.find(actor)->second;
      if (now != after.fields.end()) {
        const auto tip = now->second.tips.find(actor);
        const auto seen = now->second.seen.find(actor);
        if (tip != now->second.tips.end() && tip->second == old && seen->second == counter) {
          continue;
        }
      }
      const std::string name = model::renamed_actor(actor, counter, old);
      if (std::any_of(kept.begin(), kept.end(), [&](const model::OwnWrite& each) {
            return each.field == field && each.renamed == name;
          })) {
        continue;
      }
      if (auto done =
              connection.execute(kInsertWrite, {value(before.id), value(field), value(name),
                                                Value(std::int64_t{0}), Value(std::int64_t{0})});
          !done) {
        return pass(done);
      }
      kept.push_back(model::OwnWrite{field, name, false, false});
    }
  }
  return {};
}

// Applies the changes to the document under the device's id, keeping each write it makes.
DbResult<void> apply(SqliteConnection& connection, Document& document, const Changes& changes,
                     const Identity& identity) {
  for (const auto& [name, text] : changes) {
    std::optional<model::Register> before;
    if (const auto found = document.fields.find(name); found != document.fields.end()) {
      before = found->second;
    }
    if (document.set(identity.own.front(), name, text)) return bad();
    const model::Register& after = document.fields.find(name)->second;
    if (before && *before == after) continue;
    if (auto done =
            keep_write(connection, document.id, name, before ? &*before : nullptr, after, identity);
        !done) {
      return done;
    }
  }
  return {};
}

// After a receipt for the server: the server held the stored copy with every write kept so far;
// once every configured server holds it, only each field's last write needs keeping.
DbResult<void> note_held(SqliteConnection& connection, std::string_view id,
                         std::string_view server) {
  auto everywhere = connection.execute(kHeldEverywhere, {value(id), value(server)});
  if (!everywhere) return pass(everywhere);
  if (*everywhere == 0) {
    if (auto done = connection.execute(kHoldWrites, {value(id), value(server)}); !done) {
      return pass(done);
    }
    return {};
  }
  auto pruned = connection.execute(kPruneWrites, {value(id), value(server)});
  if (!pruned) return pass(pruned);
  if (auto done = connection.execute(kDropHeld, {value(id)}); !done) return pass(done);
  if (*pruned > 0) {
    if (auto done = connection.execute(kDropReplaced, {value(id)}); !done) return pass(done);
  }
  return {};
}

// The former ids not found shared (yet): another file may write under one of them beside the
// one this device's file came from.
std::vector<std::string> unshared_former(const Identity& identity) {
  std::vector<std::string> out;
  for (std::size_t n = 1; n < identity.own.size(); ++n) {
    const std::string& id = identity.own[n];
    if (std::find(identity.shared.begin(), identity.shared.end(), id) == identity.shared.end()) {
      out.push_back(id);
    }
  }
  return out;
}

// Marks each former id not found shared yet that the server copy shows a second file writing
// under (model::shows_second_writer) as found shared; the device keeps the id it uses.
DbResult<void> check_former(SqliteConnection& connection, const Document* local,
                            const Document& copy, Identity& identity,
                            const std::vector<model::OwnWrite>& kept) {
  for (const std::string& former : unshared_former(identity)) {
    if (!model::shows_second_writer(local, copy, former, kept)) continue;
    if (auto done = connection.execute(kInsertShared, {value(former)}); !done) return pass(done);
    identity.shared.push_back(former);
  }
  return {};
}

// Makes the device continue under a new id when the server copy holds writes of its id that it
// never made (another device writes under the same id), and marks the former ids it shows a
// second file writing under as found shared.
DbResult<void> check_identity(SqliteConnection& connection, const Document* local,
                              const Document& copy, Identity& identity,
                              const std::vector<model::OwnWrite>& kept) {
  if (model::holds_foreign_writes(local, copy, identity.own.front(), kept)) {
    auto drawn = draw_actor(connection, identity);
    if (!drawn) return pass(drawn);
  }
  return check_former(connection, local, copy, identity, kept);
}

// Gathers, before any item of a group is merged, what the server copies show of second files
// writing under former ids, so that every item of the group is merged knowing it, also one that
// comes before the item that shows it. An item whose copy cannot be read or marked here is left
// to its own import, which reads it again and reports what fails.
void check_former_in_group(SqliteConnection& connection, std::span<const ImportItem> items,
                           std::string_view server, Identity& identity) {
  for (const ImportItem& item : items) {
    const std::vector<std::string> unshared = unshared_former(identity);
    if (unshared.empty()) return;
    if (!model::names_any(item.copy, unshared)) continue;
    auto local = read_stored(connection, item.copy.id);
    if (!local || (*local && **local == item.copy)) continue;
    auto kept = kept_writes(connection, item.copy.id, server);
    if (!kept) continue;
    (void)check_former(connection, *local ? &**local : nullptr, item.copy, identity, *kept);
  }
}

// The receipt rule, inside the caller's transaction or savepoint, with this device's writes
// told from others' under its ids (model::settle). No receipt without a validator.
DbResult<Document> import_copy(SqliteConnection& connection, const Document& copy,
                               std::string_view server, std::string_view validator,
                               Identity& identity) {
  auto local = read_stored(connection, copy.id);
  if (!local) return pass(local);
  Document merged;
  if (*local && **local == copy) {
    // The usual case after an upload: the server holds what is stored, and a join of a copy with
    // itself is that copy.
    merged = copy;
  } else {
    std::vector<model::OwnWrite> kept;
    std::vector<model::ReplacedWrite> replaced;
    if (model::names_any(copy, identity.own) ||
        (*local && model::names_any(**local, identity.own))) {
      auto read = kept_writes(connection, copy.id, server);
      if (!read) return pass(read);
      kept = std::move(*read);
      auto over = replaced_writes(connection, copy.id);
      if (!over) return pass(over);
      replaced = std::move(*over);
    }
    if (auto checked =
            check_identity(connection, *local ? &**local : nullptr, copy, identity, kept);
        !checked) {
      return pass(checked);
    }
    if (!*local) {
      merged = copy;
      if (auto stored = put(connection, merged); !stored) return pass(stored);
    } else {
      Document mine = **local;
      Document theirs = copy;
      model::settle(mine, theirs,
                    model::OwnWrites{identity.own, kept, replaced, identity.shared});
      auto joined = mine.join(theirs);
      if (!joined) return bad();
      merged = std::move(*joined);
      if (merged != **local) {
        if (auto done = keep_replaced(connection, **local, merged, identity, kept); !done) {
          return pass(done);
        }
        if (auto stored = put(connection, merged); !stored) return pass(stored);
      }
    }
  }
  if (merged == copy && !validator.empty()) {
    auto written =
        connection.execute(kWriteReceipt, {value(merged.id), value(server), value(validator)});
    if (!written) return pass(written);
    if (auto held = note_held(connection, merged.id, server); !held) return pass(held);
  }
  return merged;
}

// What an import of a group knows of the servers' marks of what they held: whether any may
// exist, read once, when the group's first item needs it.
struct HeldMarks {
  bool known = false;
  bool any = false;
};

// The values of a column met so far, compared as SQL compares them in a column of the default
// collation: of one storage class and with the same bytes (NULL equals nothing). The first few are
// kept in place.
class SeenFields {
 public:
  // Whether the current row's column equals one met before; it is met from now on.
  bool again(sqlite3_stmt* statement, int column = 0) {
    const int type = sqlite3_column_type(statement, column);
    if (type == SQLITE_NULL) return false;
    const auto* bytes = static_cast<const char*>(sqlite3_column_blob(statement, column));
    const auto size = static_cast<std::size_t>(sqlite3_column_bytes(statement, column));
    const std::string_view value(bytes != nullptr ? bytes : "", bytes != nullptr ? size : 0);
    const auto same = [&](const std::pair<int, std::string>& each) {
      return each.first == type && each.second == value;
    };
    const auto first = std::span(first_).first(count_);
    if (std::any_of(first.begin(), first.end(), same) ||
        std::any_of(more_.begin(), more_.end(), same)) {
      return true;
    }
    if (count_ < first_.size()) {
      first_[count_].first = type;
      first_[count_].second.assign(value);
      ++count_;
    } else {
      more_.emplace_back(type, std::string(value));
    }
    return false;
  }

 private:
  std::array<std::pair<int, std::string>, 4> first_{};
  std::size_t count_ = 0;
  std::vector<std::pair<int, std::string>> more_;
};

// The usual item after an upload: the stored text is the server's bytes of the copy, so the
// stored document is the copy and only its receipt is written (true). False, with nothing
// written, when the stored text is anything else.
DbResult<bool> import_unchanged(vesk_persistence::SqliteConn& driver, const ImportItem& item,
                                std::string_view server, HeldMarks& marks) {
  // The stored text and the fields of the item's kept writes, read together: the receipt and the
  // held-everywhere mark below change neither.
  bool same = false;
  bool twice = false;
  SeenFields seen;
  const std::string_view held[] = {item.copy.id, server};
  auto found = driver.run_texts(kSelectStoredAndFields, std::span(held, 1),
                                [&](sqlite3_stmt* statement) {
                                  if (sqlite3_column_int(statement, 0) != 0) {
                                    if (!twice) twice = seen.again(statement, 1);
                                    return;
                                  }
                                  if (sqlite3_column_type(statement, 1) != SQLITE_TEXT) return;
                                  const std::string_view text = column_text(statement, 1);
                                  same = text.size() == item.encoded.size() &&
                                         (text.empty() || std::memcmp(text.data(),
                                                                      item.encoded.data(),
                                                                      text.size()) == 0) &&
                                         vesk_log::is_valid_utf8(text);
                                });
  if (!found) return pass(found);
  if (!same) return false;
  if (item.validator.empty()) return true;
  const std::string_view receipt[] = {item.copy.id, server, item.validator};
  if (auto written = driver.run_texts(kWriteReceipt, receipt); !written) return pass(written);
  auto everywhere = driver.run_texts(kHeldEverywhere, held);
  if (!everywhere) return pass(everywhere);
  if (*everywhere == 0) {
    if (auto done = driver.run_texts(kHoldWrites, held); !done) return pass(done);
    marks.known = marks.any = true;
    return true;
  }
  std::uint64_t pruned = 0;
  if (*everywhere > 1 && twice) {
    auto done = driver.run_texts(kPruneWrites, held);
    if (!done) return pass(done);
    pruned = *done;
  }
  if (!marks.known) {
    marks.any = false;
    auto read = driver.run_texts(kAnyHeld, {}, [&](sqlite3_stmt*) { marks.any = true; });
    if (!read) return pass(read);
    marks.known = true;
  }
  if (marks.any) {
    if (auto done = driver.run_texts(kDropHeld, std::span(held, 1)); !done) return pass(done);
  }
  if (pruned > 0) {
    if (auto done = driver.run_texts(kDropReplaced, std::span(held, 1)); !done) return pass(done);
  }
  return true;
}

// Writes the container's pending model changes, as every operation does first.
DbResult<void> save(const ModelContainer& container) {
  return container.save();
}

}  // namespace

DbResult<Database> Database::open_on(ModelContainer container) {
  if (auto saved = save(container); !saved) return pass(saved);
  DbResult<detail::State> state = [&] {
    auto lease = container.conn();
    const std::optional<Place> place = place_of(*lease);
    return detail::transaction(
        *lease, [&](SqliteConnection& connection) -> DbResult<detail::State> {
          if (auto done = connection.execute_batch(kSchema); !done) return pass(done);
          auto stored = scalar(connection, kSelectActor, {});
          if (!stored) return pass(stored);
          if (!*stored || !model::valid_id(**stored)) return planner_error(kIdentity);
          detail::State state;
          state.actor = std::move(**stored);
          state.epoch = 2;
          state.path = place ? place->path : "";
          auto kept = scalar(connection, kHasTable, {value("planner_file")});
          if (!kept) return pass(kept);
          std::optional<FileRow> file;
          if (*kept) {
            auto former = texts(connection, kSelectFormer);
            if (!former) return pass(former);
            state.former = std::move(*former);
            auto shared_table = scalar(connection, kHasTable, {value("planner_shared")});
            if (!shared_table) return pass(shared_table);
            if (*shared_table) {
              auto shared = texts(connection, kSelectShared);
              if (!shared) return pass(shared);
              state.shared = std::move(*shared);
            } else {
              state.shared = state.former;
            }
            auto unread = texts(connection, kSelectUnread);
            if (!unread) return pass(unread);
            state.unread.insert(unread->begin(), unread->end());
            auto row = file_row(connection);
            if (!row) return pass(row);
            file = std::move(*row);
          }
          auto replaced = scalar(connection, kHasTable, {value("planner_shared")});
          if (!replaced) return pass(replaced);
          auto folder = scalar(connection, kHasTable, {value("planner_folder")});
          if (!folder) return pass(folder);
          auto marks = scalar(connection, kHasTable, {value("planner_mark")});
          if (!marks) return pass(marks);
          const Place here = place.value_or(Place{});
          detail::Pending pending{!*kept,       *kept && !*replaced, *kept && !*folder,
                                  *kept && !*marks, here.machine,    here.inode,
                                  std::nullopt};
          // A file without its stamp gets one with the first write.
          bool write = !*kept || !*replaced || !*folder || !*marks || !file ||
                       (place && !place->stamp);
          if (file) {
            state.epoch = file->epoch;
            // An exchange that never ended (the program stopped during it) ends now.
            if (state.epoch % 2 != 0) {
              ++state.epoch;
              write = true;
            }
            if (place && moved(*file, here)) {
              // A copy of the file, or the file on another machine: another device may go on
              // writing under the id in the original, so this one continues under a new one.
              auto drawn = scalar(connection, kDrawId, {});
              if (!drawn) return pass(drawn);
              if (!*drawn || !model::valid_id(**drawn)) return planner_error(kIdentity);
              pending.former = state.actor;
              state.former.insert(state.former.begin(), state.actor);
              state.actor = std::move(**drawn);
              write = true;
            }
          }
          if (write) state.pending = std::move(pending);
          return state;
        });
  }();
  if (!state) return pass(state);
  return Database(std::make_shared<detail::State>(std::move(*state)), std::move(container));
}

namespace {

// The writes an open left for the first write to the file.
DbResult<void> apply_pending(SqliteConnection& connection, const detail::State& state) {
  if (!state.pending) return {};
  const detail::Pending& pending = *state.pending;
  if (pending.tables || pending.replaced_table || pending.folder_table || pending.mark_table) {
    if (auto done = connection.execute_batch(kKeptSchema); !done) return pass(done);
  }
  if (pending.replaced_table) {
    if (auto done = connection.execute(kAllShared, {}); !done) return pass(done);
  }
  if (auto done = connection.execute(
          kStoreFile, {value(pending.machine), Value(pending.inode), Value(state.epoch)});
      !done) {
    return pass(done);
  }
  if (pending.former) {
    if (auto kept = connection.execute(kInsertFormer, {value(*pending.former)}); !kept) {
      return pass(kept);
    }
    if (auto done = connection.execute(kStoreActor, {value(state.actor)}); !done) {
      return pass(done);
    }
  }
  return {};
}

// Runs the body (which gives a DbResult) in one immediate transaction, after the writes the open
// left for the first one.
template <typename Body>
auto write(SqliteConnection& connection, detail::State& state, Body&& body)
    -> std::invoke_result_t<Body&, SqliteConnection&> {
  using Result = std::invoke_result_t<Body&, SqliteConnection&>;
  auto result = detail::transaction(connection, [&](SqliteConnection& inside) -> Result {
    if (auto done = apply_pending(inside, state); !done) {
      return std::unexpected(std::move(done.error()));
    }
    return body(inside);
  });
  if (result) {
    if (state.pending) stamp(state.path, state.epoch);
    state.pending.reset();
  }
  return result;
}

}  // namespace

DbResult<std::string> Database::renew_actor() {
  if (auto saved = save(container_); !saved) return pass(saved);
  auto lease = container_.conn();
  Identity identity = this->identity();
  auto drawn = write(*lease, *state_, [&](SqliteConnection& connection) {
    return draw_actor(connection, identity);
  });
  if (!drawn) return pass(drawn);
  std::string old = state_->actor;
  adopt(identity);
  return old;
}

DbResult<void> Database::mark_shared(std::string_view former) {
  if (std::find(state_->former.begin(), state_->former.end(), former) == state_->former.end() ||
      std::find(state_->shared.begin(), state_->shared.end(), former) != state_->shared.end()) {
    return {};
  }
  if (auto saved = save(container_); !saved) return pass(saved);
  auto lease = container_.conn();
  auto marked = write(*lease, *state_, [&](SqliteConnection& connection) -> DbResult<void> {
    if (auto done = connection.execute(kInsertShared, {value(former)}); !done) return pass(done);
    return {};
  });
  if (!marked) return marked;
  state_->shared.emplace_back(former);
  return {};
}

const std::string& Database::actor() const {
  return state_->actor;
}

std::vector<std::string> Database::own_ids() const {
  std::vector<std::string> ids{state_->actor};
  ids.insert(ids.end(), state_->former.begin(), state_->former.end());
  return ids;
}

std::vector<std::string> Database::shared_ids() const {
  return state_->shared;
}

DbResult<std::vector<model::OwnWrite>> Database::own_writes(std::string_view id,
                                                            std::string_view server) const {
  if (auto saved = save(container_); !saved) return pass(saved);
  // No write since the open made the tables: none is kept.
  if (state_->pending && state_->pending->tables) return std::vector<model::OwnWrite>();
  auto lease = container_.conn();
  return kept_writes(*lease, id, server);
}

DbResult<std::vector<model::ReplacedWrite>> Database::replaced_writes(std::string_view id) const {
  if (auto saved = save(container_); !saved) return pass(saved);
  if (state_->pending && (state_->pending->tables || state_->pending->replaced_table)) {
    return std::vector<model::ReplacedWrite>();
  }
  auto lease = container_.conn();
  return database::replaced_writes(*lease, id);
}

DbResult<std::map<std::string, std::vector<std::string>>> Database::markers(
    std::string_view server) const {
  if (auto saved = save(container_); !saved) return pass(saved);
  std::map<std::string, std::vector<std::string>> out;
  if (state_->pending && (state_->pending->tables || state_->pending->folder_table)) return out;
  auto lease = container_.conn();
  std::optional<DbError> failure;
  auto done = lease->query(kSelectMarkers, {value(server)}, [&](const Row& row) {
    if (failure) return;
    auto shard = Column(row, 0)->as_text();
    auto marker = Column(row, 1)->as_text();
    if (!shard || !marker) {
      failure = DbError::driver(kInvalidDocument);
      return;
    }
    out[std::string(*shard)].emplace_back(*marker);
  });
  if (!done) return pass(done);
  if (failure) return std::unexpected(std::move(*failure));
  return out;
}

DbResult<void> Database::mark(std::string_view server, std::string_view shard,
                              std::span<const std::string> markers) {
  if (markers.empty()) return {};
  if (auto saved = save(container_); !saved) return pass(saved);
  auto lease = container_.conn();
  return write(*lease, *state_, [&](SqliteConnection& connection) -> DbResult<void> {
    for (const std::string& marker : markers) {
      if (auto done = connection.execute(kInsertMarker, {value(server), value(shard), value(marker)});
          !done) {
        return pass(done);
      }
    }
    return {};
  });
}

DbResult<std::map<std::string, Database::WriteMark>> Database::write_marks(std::string_view server) const {
  if (auto saved = save(container_); !saved) return pass(saved);
  std::map<std::string, WriteMark> out;
  if (state_->pending && (state_->pending->tables || state_->pending->mark_table)) return out;
  auto lease = container_.conn();
  std::optional<DbError> failure;
  auto done = lease->query(kSelectMarks, {value(server)}, [&](const Row& row) {
    if (failure) return;
    auto shard = Column(row, 0)->as_text();
    auto number = Column(row, 1)->as_int();
    auto token = Column(row, 2)->as_text();
    if (!shard || !number || !token) {
      failure = DbError::driver(kInvalidDocument);
      return;
    }
    WriteMark mark{*number, std::string(*token), std::nullopt};
    if (auto tag = Column(row, 3)->as_text()) mark.tag = std::string(*tag);
    out.emplace(std::string(*shard), std::move(mark));
  });
  if (!done) return pass(done);
  if (failure) return std::unexpected(std::move(*failure));
  return out;
}

DbResult<void> Database::write_mark(std::string_view server, std::string_view shard,
                                    const WriteMark& mark) {
  if (auto saved = save(container_); !saved) return pass(saved);
  auto lease = container_.conn();
  return write(*lease, *state_, [&](SqliteConnection& connection) -> DbResult<void> {
    auto done = connection.execute(
        kStoreMark, {value(server), value(shard), Value(mark.number), value(mark.token),
                     mark.tag ? value(*mark.tag) : Value()});
    if (!done) return pass(done);
    return {};
  });
}

const std::string& Database::path() const {
  return state_->path;
}

DbResult<void> Database::outgoing(std::span<const std::string> ids) {
  std::vector<std::string> unread;
  for (const std::string& id : ids) {
    if (state_->unread.contains(id)) unread.push_back(id);
  }
  if (unread.empty()) return {};
  if (auto saved = save(container_); !saved) return pass(saved);
  auto lease = container_.conn();
  auto marked = write(*lease, *state_, [&](SqliteConnection& connection) -> DbResult<void> {
    // On the driver's own connection the two statements each id needs bind the id in place.
    auto* driver = dynamic_cast<vesk_persistence::SqliteConn*>(&connection);
    if (driver != nullptr && driver->handle() == nullptr) driver = nullptr;
    for (const std::string& id : unread) {
      std::optional<std::int64_t> count;
      if (driver != nullptr) {
        const std::string_view parameters[] = {id};
        auto read = driver->run_texts(kMarkRead, parameters);
        if (!read) return pass(read);
        if (*read == 0) continue;
        auto counted = driver->run_texts(kCountRead, parameters, [&](sqlite3_stmt* statement) {
          if (sqlite3_column_type(statement, 0) == SQLITE_INTEGER) {
            count = sqlite3_column_int64(statement, 0);
          }
        });
        if (!counted) return pass(counted);
      } else {
        auto read = connection.execute(kMarkRead, {value(id)});
        if (!read) return pass(read);
        if (*read == 0) continue;
        auto counted = connection.query(kCountRead, {value(id)}, [&](const Row& row) {
          if (auto read_count = Column(row, 0)->as_int()) count = *read_count;
        });
        if (!counted) return pass(counted);
      }
      if (count && *count <= kKeepRead) continue;
      auto capped = connection.execute(kCapRead, {value(id), Value(kKeepRead)});
      if (!capped) return pass(capped);
      if (*capped > 0) {
        if (auto done = connection.execute(kDropReplaced, {value(id)}); !done) return pass(done);
      }
    }
    return {};
  });
  if (!marked) return marked;
  for (const std::string& id : unread) state_->unread.erase(id);
  return {};
}

DbResult<void> Database::server_lost(std::string_view url) {
  if (auto saved = save(container_); !saved) return pass(saved);
  auto lease = container_.conn();
  Identity identity = this->identity();
  auto done = write(*lease, *state_, [&](SqliteConnection& connection) -> DbResult<void> {
    for (const std::string_view forget : kForgetServer) {
      if (auto forgot = connection.execute(forget, {value(url)}); !forgot) return pass(forgot);
    }
    if (auto forgot = connection.execute(kHeldNowhere, {}); !forgot) return pass(forgot);
    auto drawn = draw_actor(connection, identity);
    if (!drawn) return pass(drawn);
    return {};
  });
  if (!done) return done;
  adopt(identity);
  return {};
}

DbResult<void> Database::begin_exchange() const {
  return step_epoch();
}

DbResult<void> Database::end_exchange() const {
  return step_epoch();
}

DbResult<void> Database::step_epoch() const {
  if (auto saved = save(container_); !saved) return pass(saved);
  auto lease = container_.conn();
  auto next =
      write(*lease, *state_, [](SqliteConnection& connection) { return next_epoch(connection); });
  if (!next) return pass(next);
  state_->epoch = *next;
  stamp(state_->path, state_->epoch);
  return {};
}

Identity Database::identity() const {
  return Identity{own_ids(), std::nullopt, state_->shared};
}

void Database::adopt(const Identity& identity) const {
  // Former ids found shared without a new id drawn count as well.
  state_->shared = identity.shared;
  if (!identity.drawn) return;
  state_->actor = *identity.drawn;
  state_->former.assign(identity.own.begin() + 1, identity.own.end());
}

DbResult<model::TextMap<Document>> Database::load() const {
  if (auto saved = save(container_); !saved) return pass(saved);
  auto lease = container_.conn();
  model::TextMap<Document> documents;
  std::optional<DbError> failure;
  auto done = lease->query(kSelectDocuments, {}, [&](const Row& row) {
    if (failure) return;
    const Column id(row, 0);
    auto id_text = id->as_text();
    if (!id_text) {
      failure = std::move(id_text.error());
      return;
    }
    const Column json(row, 1);
    auto json_text = json->as_text();
    if (!json_text) {
      failure = std::move(json_text.error());
      return;
    }
    auto document = Document::decode(*id_text, *json_text);
    if (!document) {
      failure = bad().error();
      return;
    }
    documents.insert_or_assign(std::string(*id_text), std::move(*document));
  });
  if (!done) return pass(done);
  if (failure) return std::unexpected(std::move(*failure));
  return documents;
}

DbResult<std::optional<Document>> Database::get(std::string_view id) const {
  if (auto saved = save(container_); !saved) return pass(saved);
  auto lease = container_.conn();
  return read_stored(*lease, id);
}

DbResult<model::TextMap<std::optional<StoredCopy>>> Database::get_many(
    std::span<const std::string> ids) const {
  if (auto saved = save(container_); !saved) return pass(saved);
  model::TextMap<std::optional<StoredCopy>> out;
  if (ids.empty()) return out;
  auto lease = container_.conn();
  auto* driver = dynamic_cast<vesk_persistence::SqliteConn*>(&*lease);
  if (driver == nullptr || driver->handle() == nullptr) return out;
  const std::string list = json_array(ids);
  const std::string_view parameters[] = {list};
  auto done = driver->run_texts(kSelectEachDocument, parameters, [&](sqlite3_stmt* statement) {
    if (sqlite3_column_type(statement, 0) != SQLITE_TEXT) return;
    const std::string_view id = column_text(statement, 0);
    switch (sqlite3_column_type(statement, 1)) {
      case SQLITE_NULL:
        out.emplace(id, std::nullopt);
        return;
      case SQLITE_TEXT:
        break;
      default:
        return;
    }
    const std::string_view text = column_text(statement, 1);
    if (!vesk_log::is_valid_utf8(text)) return;
    if (auto document = Document::decode(id, text)) {
      out.emplace(id, StoredCopy{std::move(*document),
                                 std::vector<std::uint8_t>(text.begin(), text.end())});
    }
  });
  if (!done) return pass(done);
  return out;
}

std::optional<std::uint64_t> Database::version() const {
  auto lease = container_.conn();
  auto* driver = dynamic_cast<vesk_persistence::SqliteConn*>(&*lease);
  if (driver == nullptr || driver->handle() == nullptr) return std::nullopt;
  unsigned int version = 0;
  if (sqlite3_file_control(driver->handle(), "main", SQLITE_FCNTL_DATA_VERSION, &version) !=
      SQLITE_OK) {
    return std::nullopt;
  }
  return version;
}

DbResult<Document> Database::edit(std::string_view id, const Changes& changes) const {
  if (auto saved = save(container_); !saved) return pass(saved);
  auto lease = container_.conn();
  const Identity identity = this->identity();
  auto edited = write(*lease, *state_, [&](SqliteConnection& connection) -> DbResult<Document> {
    auto stored = read(connection, id);
    if (!stored) return pass(stored);
    if (!*stored) return planner_error(kItemMissing);
    Document document = std::move(**stored);
    if (auto applied = apply(connection, document, changes, identity); !applied) {
      return pass(applied);
    }
    if (auto written = put(connection, document); !written) return pass(written);
    return document;
  });
  if (edited) state_->unread.emplace(id);
  return edited;
}

DbResult<Document> Database::create(model::Kind kind, const Changes& fields) const {
  if (auto saved = save(container_); !saved) return pass(saved);
  auto lease = container_.conn();
  const Identity identity = this->identity();
  auto made = write(*lease, *state_, [&](SqliteConnection& connection) -> DbResult<Document> {
    auto drawn = scalar(connection, kDrawId, {});
    if (!drawn) return pass(drawn);
    if (!*drawn) return planner_error(kIdentity);
    auto existing = read(connection, **drawn);
    if (!existing) return pass(existing);
    if (*existing) return planner_error(kCollision);
    Document document = Document::make(std::move(**drawn), kind);
    if (auto applied = apply(connection, document, fields, identity); !applied) {
      return pass(applied);
    }
    if (auto written = put(connection, document); !written) return pass(written);
    return document;
  });
  if (made) state_->unread.emplace(made->id);
  return made;
}

namespace {

// A column's value as the driver would give it, for an error that names it.
Value column_value(sqlite3_stmt* statement, int column) {
  switch (sqlite3_column_type(statement, column)) {
    case SQLITE_INTEGER:
      return Value(static_cast<std::int64_t>(sqlite3_column_int64(statement, column)));
    case SQLITE_FLOAT:
      return Value(sqlite3_column_double(statement, column));
    case SQLITE_TEXT:
      return Value(column_text(statement, column));
    case SQLITE_BLOB: {
      const auto* bytes = static_cast<const std::uint8_t*>(sqlite3_column_blob(statement, column));
      return Value::blob(std::span<const std::uint8_t>(
          bytes, static_cast<std::size_t>(sqlite3_column_bytes(statement, column))));
    }
    default:
      return Value();
  }
}

// The index read straight from the SQLite handle of the driver's connection: each id and receipt
// goes from SQLite's row into the map once, with no row of values in between (the map's two
// allocations a row, against the driver's copies before them). Connections other than the
// driver's own (doubles in tests) take the general path.
DbResult<model::TextMap<std::optional<std::string>>> index_on_handle(sqlite3* db,
                                                                     std::string_view server) {
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db, kIndex.data(), static_cast<int>(kIndex.size()), &raw, nullptr) !=
      SQLITE_OK) {
    return std::unexpected(DbError::driver(sqlite3_errmsg(db)));
  }
  const std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> statement(raw, sqlite3_finalize);
  if (sqlite3_bind_text(raw, 1, server.data(), static_cast<int>(server.size()), SQLITE_STATIC) !=
      SQLITE_OK) {
    return std::unexpected(DbError::driver(sqlite3_errmsg(db)));
  }
  model::TextMap<std::optional<std::string>> receipts;
  for (;;) {
    const int rc = sqlite3_step(raw);
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_ROW) return std::unexpected(DbError::driver(sqlite3_errmsg(db)));
    if (sqlite3_column_type(raw, 0) != SQLITE_TEXT) {
      return std::unexpected(vesk_persistence::decode_error("TEXT", column_value(raw, 0)));
    }
    const int validator_type = sqlite3_column_type(raw, 1);
    if (validator_type != SQLITE_NULL && validator_type != SQLITE_TEXT) {
      return std::unexpected(vesk_persistence::decode_error("TEXT", column_value(raw, 1)));
    }
    auto placed =
        receipts.emplace_hint(receipts.end(), std::piecewise_construct,
                              std::forward_as_tuple(column_text(raw, 0)), std::forward_as_tuple());
    if (validator_type == SQLITE_TEXT) placed->second.emplace(column_text(raw, 1));
  }
  return receipts;
}

}  // namespace

DbResult<model::TextMap<std::optional<std::string>>> Database::index(
    std::string_view server) const {
  if (auto saved = save(container_); !saved) return pass(saved);
  auto lease = container_.conn();
  if (auto* driver = dynamic_cast<vesk_persistence::SqliteConn*>(&*lease);
      driver != nullptr && driver->handle() != nullptr) {
    return index_on_handle(driver->handle(), server);
  }
  model::TextMap<std::optional<std::string>> receipts;
  std::optional<DbError> failure;
  auto done = lease->query(kIndex, {value(server)}, [&](const Row& row) {
    if (failure) return;
    const Column id(row, 0);
    auto id_text = id->as_text();
    if (!id_text) {
      failure = std::move(id_text.error());
      return;
    }
    const Column validator(row, 1);
    std::optional<std::string> receipt;
    if (!validator->is_null()) {
      auto validator_text = validator->as_text();
      if (!validator_text) {
        failure = std::move(validator_text.error());
        return;
      }
      receipt.emplace(*validator_text);
    }
    receipts.insert_or_assign(receipts.end(), std::string(*id_text), std::move(receipt));
  });
  if (!done) return pass(done);
  if (failure) return std::unexpected(std::move(*failure));
  return receipts;
}

DbResult<Document> Database::import(const Document& copy, std::string_view server,
                                    std::string_view validator) const {
  if (auto saved = save(container_); !saved) return pass(saved);
  auto lease = container_.conn();
  Identity identity = this->identity();
  auto imported = write(*lease, *state_, [&](SqliteConnection& connection) {
    return import_copy(connection, copy, server, validator, identity);
  });
  if (imported) adopt(identity);
  return imported;
}

DbResult<std::vector<DbResult<Document>>> Database::import_group(
    std::string_view server, std::span<const ImportItem> items) const {
  // Nothing is moved out of the items: they are only read.
  return import_items(server,
                      std::span(const_cast<ImportItem*>(items.data()), items.size()), false);
}

DbResult<std::vector<DbResult<Document>>> Database::import_group(
    std::string_view server, std::vector<ImportItem>&& items) const {
  return import_items(server, items, true);
}

DbResult<std::vector<DbResult<Document>>> Database::import_items(std::string_view server,
                                                                 std::span<ImportItem> items,
                                                                 bool take) const {
  if (auto saved = save(container_); !saved) return pass(saved);
  auto lease = container_.conn();
  // Made when an item first needs it: an item that finds its stored text unchanged reads no id,
  // and an identity nothing changed leaves nothing to adopt.
  std::optional<Identity> identity;
  const auto ids = [&]() -> Identity& {
    if (!identity) identity = this->identity();
    return *identity;
  };
  auto imported = write(
      *lease, *state_,
      [&](SqliteConnection& connection) -> DbResult<std::vector<DbResult<Document>>> {
        std::vector<DbResult<Document>> results;
        results.reserve(items.size());
        // One statement each, so that the connection's statement cache keeps them prepared.
        const auto undo = [&connection]() -> DbResult<void> {
          if (auto back = connection.execute(kRollbackToImport); !back) return pass(back);
          if (auto kept = connection.execute(kReleaseImport); !kept) return pass(kept);
          return {};
        };
        auto* driver = dynamic_cast<vesk_persistence::SqliteConn*>(&connection);
        if (driver != nullptr && driver->handle() == nullptr) driver = nullptr;
        // Without former ids none can be found shared.
        if (!state_->former.empty()) check_former_in_group(connection, items, server, ids());
        HeldMarks marks;
        for (ImportItem& item : items) {
          if (driver != nullptr && !item.encoded.empty()) {
            // An item whose only writes are its receipt and what is kept of its writes needs no
            // savepoint: a statement that fails is undone alone by SQLite, unless the failure
            // ended the whole transaction.
            auto unchanged = import_unchanged(*driver, item, server, marks);
            if (!unchanged) {
              if (sqlite3_get_autocommit(driver->handle()) != 0) return pass(unchanged);
              results.push_back(std::unexpected(std::move(unchanged.error())));
              continue;
            }
            if (*unchanged) {
              if (take) {
                results.push_back(std::move(item.copy));
              } else {
                results.push_back(item.copy);
              }
              continue;
            }
          }
          // The general import may mark what the server held, or undo such marks with its
          // savepoint: they are read again when next needed.
          marks.known = false;
          if (auto begun = connection.execute(kSavepointImport); !begun) return pass(begun);
          Identity& identity = ids();
          const Identity before = identity;
          auto imported = import_copy(connection, item.copy, server, item.validator, identity);
          if (imported) {
            if (auto kept = connection.execute(kReleaseImport); !kept) return pass(kept);
          } else {
            // An id drawn for this item goes back with its savepoint.
            identity = before;
            if (auto undone = undo(); !undone) {
              // The savepoint is gone with the whole transaction: nothing of the group is kept.
              return pass(imported);
            }
          }
          results.push_back(std::move(imported));
        }
        return results;
      });
  if (imported && identity) adopt(*identity);
  return imported;
}

DbResult<std::vector<Server>> Database::servers() const {
  if (auto saved = save(container_); !saved) return pass(saved);
  auto lease = container_.conn();
  std::vector<Server> servers;
  std::optional<DbError> failure;
  auto done = lease->query(kSelectServers, {}, [&](const Row& row) {
    if (failure) return;
    const Column url(row, 0);
    const Column username(row, 1);
    auto url_text = url->as_text();
    if (!url_text) {
      failure = std::move(url_text.error());
      return;
    }
    auto username_text = username->as_text();
    if (!username_text) {
      failure = std::move(username_text.error());
      return;
    }
    servers.push_back(Server{std::string(*url_text), std::string(*username_text)});
  });
  if (!done) return pass(done);
  if (failure) return std::unexpected(std::move(*failure));
  return servers;
}

DbResult<void> Database::server(std::string_view url,
                                std::optional<std::string_view> username) const {
  if (auto saved = save(container_); !saved) return pass(saved);
  auto lease = container_.conn();
  return write(*lease, *state_, [&](SqliteConnection& connection) -> DbResult<void> {
    for (const std::string_view forget : kForgetServer) {
      if (auto done = connection.execute(forget, {value(url)}); !done) return pass(done);
    }
    if (!username) {
      if (auto done = connection.execute(kDeleteServer, {value(url)}); !done) return pass(done);
      // Every item the remaining servers all hold keeps only each field's last write.
      if (auto done = connection.execute(kPruneAll, {}); !done) return pass(done);
      if (auto done = connection.execute(kDropAllReplaced, {}); !done) return pass(done);
      if (auto done = connection.execute(kHeldEverywhereAll, {}); !done) return pass(done);
      if (auto done = connection.execute(kDropHeldEverywhere, {}); !done) return pass(done);
      return {};
    }
    if (auto done = connection.execute(kHeldNowhere, {}); !done) return pass(done);
    if (auto done = connection.execute(kUpsertServer, {value(url), value(*username)}); !done) {
      return pass(done);
    }
    return {};
  });
}

}  // namespace veskapp::database
