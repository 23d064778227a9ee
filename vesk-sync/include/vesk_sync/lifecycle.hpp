// The end of an epoch: the cut that sums up a frozen, settled journal, the receipts by which the
// members confirm it, and the hand-off packages that carry the epoch's data into the space that
// continues it, checked against a pin, with the baseline a new replica starts from.
#pragma once

#include <vesk_sync/identity.hpp>
#include <vesk_sync/records.hpp>
#include <vesk_sync/state.hpp>

#include <vesk_persistence/connection.hpp>
#include <vesk_persistence/value.hpp>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace vesk_sync::lifecycle {

inline constexpr std::uint8_t kVersion = 5;
inline constexpr std::size_t kMaxMembers = 32;
// The summary of a frozen epoch's settled state.
struct Cut {
  std::string space;
  std::string profile;
  std::string fence;
  std::string roster_hash;
  std::map<std::string, std::uint64_t> frontier;
  std::string state_hash;
  std::string candidates_hash;
  friend bool operator==(const Cut&, const Cut&) = default;
};

// One member's confirmation of a cut.
struct Receipt {
  std::string actor;
  Cut cut;
  friend bool operator==(const Receipt&, const Receipt&) = default;
};

// One file of a package: its name, digest and size.
struct Entry {
  std::string name;
  std::string hash;
  std::uint64_t bytes = 0;
  friend bool operator==(const Entry&, const Entry&) = default;
};

struct Body {
  std::uint8_t version = kVersion;
  identity::Space source;
  Cut cut;
  // Member files of the source space (canonical identities), in the roster's order.
  std::vector<Bytes> members;
  std::vector<Receipt> receipts;
  std::vector<std::string> retired;
  identity::Space destination;
  std::vector<Entry> objects;
  std::vector<std::string> obsolete;
  friend bool operator==(const Body&, const Body&) = default;
};

// The hand-off manifest; its canonical JSON is the manifest file.
struct Manifest {
  Body body;
  friend bool operator==(const Manifest&, const Manifest&) = default;
};

using vesk_persistence::DbError;
using vesk_persistence::DbResult;
using vesk_persistence::SqliteConnection;

// The cut of the frozen, settled epoch with the change list its state hash covers. Fails with
// "sync.freeze_required" without a fence, "sync.unsettled_cut" while a transaction is
// unapplied or unpublished or a genesis unpublished, "sync.checkpoint_requires_upgrade" while
// objects are held, and "sync.invalid_checkpoint" when the space descriptor or the profile row
// cannot be read. Reads only, through `conn`, opening no transaction.
DbResult<std::pair<Cut, std::vector<Change>>> cut(SqliteConnection& conn);
// Every object that has candidates or a bookmark row, in ascending id order; an object without
// a row is listed as deleted.
DbResult<std::vector<Change>> changes(SqliteConnection& conn);
// The digest of the list's canonical JSON ("[]" when empty).
Result<std::string> state_hash(const std::vector<Change>& changes);
// Checks that the receipts prove the body's cut for every member not retired.
Result<void> verify_receipts(const Body& body);
// The "sync.invalid_checkpoint" error.
DbError invalid();

}  // namespace vesk_sync::lifecycle
