// The exchange of the planner's folder with one remote document store: the shard listings are
// compared with this device's receipts for that store, and every item that differs is read,
// merged, written under a precondition and imported, in groups, into the database. Failures are
// reduced to a small class that selects the text shown to the user. Main thread only.
//
// A server whose tags settle a moment after a write gets the items written one after another
// and read back once their tags have settled, so that no item's wait holds up the next one; what
// a written item's server copy brought is committed (without a receipt) before its read-back. A
// server copy holding writes under this device's actor id that this device never made (a cloned
// planner file, or a backup restored with the file's attributes) makes the device take a new
// id; writes of its ids, current or former, that the two copies hold differently or that only
// one of them can keep are kept side by side as versions of their field, told apart by the
// writes the database keeps (model::settle). Each exchange marks its beginning and end in the
// database (see Database::begin_exchange), and the items it reads to send (Database::outgoing).
// A server that no longer lists an item it gave a receipt for, or whose shard folder is gone or
// lacks a marker this device saw there, lost what it held, and so did one whose shard folder's
// write mark lacks the line this device last added (a server put back to an earlier state): the
// device forgets what it held and continues under a new id (Database::server_lost).
#pragma once

#include <veskapp/database.hpp>
#include <veskapp/model/document.hpp>
#include <veskapp/scene/scene.hpp>

#include <vesk_async/task.hpp>
#include <vesk_sync/documents.hpp>
#include <vesk_sync/store.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string_view>

namespace veskapp::sync {

// The planner's folder directly under a server's collection; one shard folder per first
// hexadecimal digit of the item ids below it, and in each one "<id>.json" per item.
inline constexpr std::string_view kFolder = "tarnwick-v1";

// The start of the name of a shard folder's marker, followed by 32 random hexadecimal digits:
// written when the exchange makes the folder or finds it without one, and recorded by each
// device per server, so that a shard folder lost and filled again is told from the one it saw.
inline constexpr std::string_view kMarkerPrefix = "folder-";

// At most this many markers of one shard folder are recorded per server: a listing showing more
// (no planner writes more than one unless two make the folder at once) grows nothing further.
inline constexpr std::size_t kMarkersKept = 16;

// A shard folder's write mark: a text file of lines "<number> <token>", the newest first, each
// token 32 random hexadecimal digits. Every exchange that wrote an item into the folder then
// adds a line numbered one past the newest (a conditional write over the mark it read) and
// records its line; a server showing a mark without that line, while its newest number has not
// gone past the oldest line kept since, went back to an earlier state (a backup or snapshot put
// back), which the device handles as a server that lost what it held. Each line is one write's,
// so clones writing under one id never take each other's lines for their own. Not a ".json"
// name nor a marker's, so every planner passes over it as it lists the folder's items.
inline constexpr std::string_view kWriteMark = "mark";
inline constexpr std::size_t kWriteMarkLines = 64;

// Items imported from the server are committed in groups of at most this many items, or of what
// arrived within this time, so that every item is stored and shown within 250 ms of its
// reconcile, or of its download when it waits for its read-back, whatever network wait follows.
// An item whose merge took a value under a former id of this device, not found shared, as written
// over by the file this device's file came from is the exception: it is committed once the
// exchange has read every item, so that another item showing a second file writing under that id
// (model::shows_second_writer) still keeps the value.
inline constexpr std::size_t kGroupItems = 256;
inline constexpr std::chrono::milliseconds kGroupTime{200};

// A shard folder with at least this many items to send has two of them on their way at a time:
// one item's requests travel while the other's answer is merged and stored. With fewer, the
// items go one after another, each request run to its end on the exchange's own thread, which
// costs less than handing it to the transport's thread and back.
inline constexpr std::size_t kOverlapFrom = 16;

// The class of a failed synchronisation; it selects the text shown.
struct Failure {
  static constexpr std::uint8_t storage = 0;      // a local database step failed
  static constexpr std::uint8_t invalid = 1;      // a remote file or item failed verification
  static constexpr std::uint8_t access = 2;       // the store refused access
  static constexpr std::uint8_t network = 3;      // the server was unavailable
  static constexpr std::uint8_t quota = 4;        // the server ran out of storage
  static constexpr std::uint8_t server = 5;       // any other store failure, or a bad address
  static constexpr std::uint8_t credentials = 6;  // no usable app password
  static constexpr std::uint8_t sign_in = 7;      // the store asks for a sign-in not used here

  std::uint8_t value = server;

  // The class of a store error by its kind; its source and retry delay are dropped.
  static Failure from(const vesk_sync::store::StoreError& error);

  friend bool operator==(Failure, Failure) = default;
};

using Outcome = std::expected<void, Failure>;

// Called with every document an exchange stored, after its group was committed.
using Accept = std::function<void(model::Document)>;

// Runs `job` on the main thread once `delay` has passed (while the exchange waits on the
// network): the timer that commits a group on time, and the exchange's own waits.
using Later =
    std::function<void(std::chrono::milliseconds delay, std::move_only_function<void()> job)>;

// Called when the exchange leaves an item for the next sync.
using Again = std::function<void()>;

// Exchanges the planner's folder with the store. The server key is the store's endpoint text.
// Whatever the outcome, items already imported stay committed with their receipts; a remote item
// that fails verification (also one too large to read) is skipped and makes the outcome
// `invalid` once every other item was visited. An item that other devices kept changing while
// it was read (the store could give no version of it, vesk_sync_webdav::kept_changing) is left
// without a receipt for the next sync, and `again` is called; it is no failure. Without `later`,
// every item is committed on its own as soon as it is reconciled.
vesk_async::Task<Outcome> exchange(std::shared_ptr<vesk_sync::documents::DocumentStore> store,
                                   std::shared_ptr<database::Database> database, Accept accept,
                                   Later later = {}, Again again = {},
                                   std::size_t overlap_from = kOverlapFrom);

// The same, putting every stored document into the scene (`Scene::accept`), with the main
// loop's delayed jobs as its timer (when the application has started one); an item left for the
// next sync sets the scene's `unsynced`, so that the background loop syncs again at its next
// wake.
vesk_async::Task<Outcome> exchange(std::shared_ptr<vesk_sync::documents::DocumentStore> store,
                                   std::shared_ptr<database::Database> database,
                                   const scene::Scene& scene);

}  // namespace veskapp::sync
