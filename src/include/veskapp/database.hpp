// The planner's local store: item documents as JSON text, the device's actor id, the configured
// sync servers and, per item and server, the receipt of the server copy known to equal the local
// copy, in four SQLite tables reached through the model container's raw connection; and beside
// them what tells this device's writes from those of another device under the same id (a copied
// or restored file): the ids it wrote under before its current one, the writes it made that not
// every server holds yet, and where the file lives. Every change runs in one "BEGIN IMMEDIATE"
// transaction; a file that fails to open or load is left as it was.
#pragma once

#include <veskapp/model/document.hpp>
#include <veskapp/model/shared_actor.hpp>

#include <vesk_persistence/container.hpp>
#include <vesk_persistence/value.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace veskapp::database {

using vesk_persistence::DbError;
using vesk_persistence::DbResult;

// The planner's own error messages (DbError of kind Driver).
inline constexpr std::string_view kItemMissing = "planner.item_missing";
inline constexpr std::string_view kInvalidDocument = "planner.invalid_document";
inline constexpr std::string_view kEncoding = "planner.encoding";
inline constexpr std::string_view kIdentity = "planner.identity";
inline constexpr std::string_view kCollision = "planner.collision";

// Field writes of an edit or the initial fields of a new item, applied in list order: (field
// name, value).
using Changes = std::vector<std::pair<std::string, std::string>>;

// A configured sync server: its collection URL and the user name.
struct Server {
  std::string url;
  std::string username;
  friend bool operator==(const Server&, const Server&) = default;
};

// One server copy of a grouped import, with the entity tag of that copy and, when the caller
// has them, the bytes the server holds for it (which decode to `copy`): a stored text equal to
// those bytes is that same copy, so the import neither reads it as a document nor stores it.
// An empty validator imports the copy without a receipt (what was sent to the server and not
// yet read back from it).
struct ImportItem {
  model::Document copy;
  std::string validator;
  std::vector<std::uint8_t> encoded{};
};

// A stored document with the text it was read from, which decodes to it.
struct StoredCopy {
  model::Document document;
  std::vector<std::uint8_t> encoded;

  bool operator==(const StoredCopy&) const = default;
};

namespace detail {
struct Identity;
struct State;
}  // namespace detail

class Database {
 public:
  // Opens a container on the driver (no model types, no migration stages), then as open_on.
  template <vesk_persistence::SqliteDriver D>
  static DbResult<Database> open(D driver) {
    auto container = vesk_persistence::ModelContainer::open_with(std::move(driver));
    if (!container) return std::unexpected(std::move(container.error()));
    return open_on(std::move(*container));
  }

  // Sets the planner's tables up in a container already open and reads the device's actor id,
  // in one transaction. A missing or invalid actor is "planner.identity"; on failure the
  // container is released and nothing the transaction wrote is kept.
  static DbResult<Database> open_on(vesk_persistence::ModelContainer container);

  // This device's actor id (32 lowercase hexadecimal digits), written into every local write.
  // It changes only when this device finds its id shared with another device: at open, when the
  // file is not where it was last opened (a copy, or another machine), and when a server copy
  // holds writes of the id this device never made (`renew_actor`, or an import that finds them);
  // copies of this Database follow the change.
  const std::string& actor() const;

  // This device's ids: the one in use first, then those it wrote under before, latest first.
  // Writes under any of them are its own unless what it keeps of its writes tells otherwise.
  std::vector<std::string> own_ids() const;

  // The former ids this device left because it found them shared with another device (a write
  // of one it did not make, or a server that lost what it held), as opposed to the id a copied
  // file left when it opened: no server's holding of a write under them tells that a later
  // write was made over it.
  std::vector<std::string> shared_ids() const;

  // Draws a new actor id for this device and stores it in place of the old one (in
  // `planner_device`, as any id is kept), which joins the former ids (`planner_actor`): every
  // later write uses the new one. Used when another device writes under this device's id (a
  // copied or restored planner file). Gives the old id; on failure the id stays as it was.
  DbResult<std::string> renew_actor();

  // Marks a former id of this device as found shared, as an import does when a server copy shows
  // a second file writing under it (model::shows_second_writer); the id in use stays. An id
  // that is not a former one, or that is marked already, changes nothing.
  DbResult<void> mark_shared(std::string_view former);

  // The writes this device keeps of the item (every one it made under its ids that an exchange
  // read since every configured server last held the item, at most a few per field while a
  // server never answers, the last one of each field it wrote, and its values that an import
  // replaced or moved), each marked held when the server and every configured server are known
  // to have held a copy with it.
  DbResult<std::vector<model::OwnWrite>> own_writes(std::string_view id,
                                                    std::string_view server) const;

  // What the kept writes of the item were made over, of other devices' ids (each write's field
  // showed those values when it was made).
  DbResult<std::vector<model::ReplacedWrite>> replaced_writes(std::string_view id) const;

  // An exchange is about to read the items to send their stored copies: from now on a server
  // may hold the writes they hold. A write typed over before any exchange read its item never
  // left the device, so nothing of it needs keeping.
  DbResult<void> outgoing(std::span<const std::string> ids);

  // The server no longer holds what it held (a shard folder it saw there is gone or carries
  // other markers, its listing lacks items it gave receipts for, or its planner folder is gone):
  // its receipts, its folder markers and what it was known to hold are forgotten, and this
  // device continues under a new id, since what the server held may have met other devices that
  // took another device's writes under the old id for this device's.
  DbResult<void> server_lost(std::string_view url);

  // The markers this device has seen in the server's shard folders, by shard name. A shard folder
  // gets a marker with a random name when it is made (or first found without one), and the
  // planner never removes one: a shard whose markers are not all listed any more, or that is
  // gone, was lost by the server, also when another device has filled it again since.
  DbResult<std::map<std::string, std::vector<std::string>>> markers(std::string_view server) const;

  // Records markers seen in (or written to) the server's shard folder.
  DbResult<void> mark(std::string_view server, std::string_view shard,
                      std::span<const std::string> markers);

  // The write mark this device last left in one of a server's shard folders (see
  // sync::kWriteMark): its number, its random token, and the tag under which a later listing
  // showed it unchanged (none until one did).
  struct WriteMark {
    std::int64_t number = 0;
    std::string token;
    std::optional<std::string> tag;
  };
  // The write marks this device left on the server, by shard name; forgotten with the server's
  // markers (server_lost, server).
  DbResult<std::map<std::string, WriteMark>> write_marks(std::string_view server) const;
  DbResult<void> write_mark(std::string_view server, std::string_view shard,
                            const WriteMark& mark);

  // The database file; empty for a store without a file.
  const std::string& path() const;

  // An exchange with a server begins or ends (the file's stamp follows them).
  DbResult<void> begin_exchange() const;
  DbResult<void> end_exchange() const;

  const vesk_persistence::ModelContainer& container() const { return container_; }

  // Every stored item by id. The first row that is not text or does not decode with its own id
  // fails the whole load ("planner.invalid_document" or the column's error).
  DbResult<model::TextMap<model::Document>> load() const;

  // The stored document of the id; none when there is no row.
  DbResult<std::optional<model::Document>> get(std::string_view id) const;

  // The stored documents of the ids, read together (none for an id without a row): what `get`
  // gives for each, with its stored text, but for an id whose row does not read as a document,
  // which is left out (its own `get` gives the error). Empty on a connection other than the
  // SQLite driver's own.
  DbResult<model::TextMap<std::optional<StoredCopy>>> get_many(
      std::span<const std::string> ids) const;

  // A number that changes with every commit to the database, through this database or another
  // connection to its file (one noticed once this connection next reads it): while it stays the
  // same, a document read before is what is stored. None on a connection that cannot tell.
  std::optional<std::uint64_t> version() const;

  // Applies the changes under this device's actor and stores the document (also when nothing
  // changed, which still drops its receipts). An unknown id is "planner.item_missing"; a refused
  // change "planner.invalid_document", and then nothing is stored.
  DbResult<model::Document> edit(std::string_view id, const Changes& changes) const;

  // Stores a new item of the kind under a freshly drawn id with the fields written by this
  // device's actor in list order (the list must hold "title"). A drawn id that already has a
  // row is "planner.collision".
  DbResult<model::Document> create(model::Kind kind, const Changes& fields) const;

  // Every stored item id with the validator of its receipt for the server, or none.
  DbResult<model::TextMap<std::optional<std::string>>> index(std::string_view server) const;

  // Merges a server copy into the local copy (or takes it when there is none), stores the
  // result when it differs from the local copy, and records the receipt (server, validator)
  // when the result equals the server copy and the validator is not empty. Gives the document
  // now stored. A receipt also notes that the server held every write kept of the item, and
  // once every configured server holds the stored copy, the item's writes are no longer kept.
  // A server copy holding writes under this device's id that it never made (another device
  // writes under the same id) makes this device take a new id first (as `renew_actor`, in the
  // same transaction), and one showing a second file writing under a former id marks that id
  // shared (as `mark_shared`); writes of one id that only one of the copies can hold are moved to
  // ids of their own (model::settle), so that the merge keeps every value.
  DbResult<model::Document> import(const model::Document& copy, std::string_view server,
                                   std::string_view validator) const;

  // Imports several server copies in one transaction, each in a savepoint of its own: an item
  // that fails is rolled back alone and the others are kept. What any of the copies shows of a
  // second file writing under a former id is found before the first of them is merged. Gives one
  // result per item, in order, each what `import` would have given; the whole call fails (and keeps
  // nothing) only when the transaction cannot begin or commit.
  DbResult<std::vector<DbResult<model::Document>>> import_group(
      std::string_view server, std::span<const ImportItem> items) const;
  // The same for a caller done with the items: a result that is an item's own copy is moved out
  // of the item instead of copied (the items are left with what a move leaves).
  DbResult<std::vector<DbResult<model::Document>>> import_group(
      std::string_view server, std::vector<ImportItem>&& items) const;

  // The configured servers ordered by URL.
  DbResult<std::vector<Server>> servers() const;

  // Adds the server or replaces its user name; with no user name removes it, and every item the
  // remaining servers all hold keeps only the last of its kept writes of each field. Either way
  // its receipts, and what it was known to hold, are forgotten.
  DbResult<void> server(std::string_view url, std::optional<std::string_view> username) const;

 private:
  Database(std::shared_ptr<detail::State> state, vesk_persistence::ModelContainer container)
      : state_(std::move(state)), container_(std::move(container)) {}

  detail::Identity identity() const;
  // Takes the id a transaction drew, once it committed.
  void adopt(const detail::Identity& identity) const;
  DbResult<void> step_epoch() const;
  // import_group's work; `take` moves an item's copy into its result instead of copying it.
  DbResult<std::vector<DbResult<model::Document>>> import_items(std::string_view server,
                                                                std::span<ImportItem> items,
                                                                bool take) const;

  // The device's ids, the exchange epoch and what the open left to write, shared by copies, so
  // that every holder writes under the id in use.
  std::shared_ptr<detail::State> state_;
  vesk_persistence::ModelContainer container_;
};

}  // namespace veskapp::database
