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
// Limits of a package and of its manifest's content.
inline constexpr std::size_t kMaxPackageBytes = 119537664;
inline constexpr std::size_t kMaxContentBytes = 117440512;
inline constexpr std::size_t kMaxManifestBytes = 41943040;
inline constexpr std::size_t kMaxObjects = 64;
inline constexpr std::size_t kMaxNameBytes = 256;
inline constexpr std::size_t kMaxObjectBytes = 4194304;
inline constexpr std::size_t kMaxObsolete = 139264;
// The eight bytes a package begins with.
inline constexpr std::string_view kMagic = "VSKPKG05";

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

// The trusted reference to one hand-off: the source space, the manifest's digest and the
// record profile. A pin proves a package only when it reached the receiver over a trusted path
// (from the source's own members, not from the package or the store that holds it): every
// check below is against the pin, so a pin read out of the package it is meant to check
// (`Package::pin`) proves nothing.
struct CheckpointPin {
  identity::Space space;
  std::string digest;
  std::string profile;

  // {"space":…,"digest":…,"profile":…} in canonical JSON.
  Result<Bytes> to_json() const;
  // Only the canonical form is read (invalid_wire otherwise, limit past 4,096 bytes); the space
  // must be valid and the digest a hash (invalid_wire).
  static Result<CheckpointPin> from_json(std::span<const std::uint8_t> bytes);

  friend bool operator==(const CheckpointPin&, const CheckpointPin&) = default;
};

// The material to start a third space from a package's data.
struct Recovery {
  std::string base;
  std::vector<Change> changes;
  std::shared_ptr<const identity::Identity> identity;
};

// A hand-off package: the manifest file and the files it lists, in the same order. Every
// operation that reads the content verifies the package against the caller's pin first; none
// touches a database or a store.
struct Package {
  Bytes manifest;
  std::vector<Object> objects;

  // The package's bytes ("export"); limit when a size or count exceeds the format.
  Result<Bytes> export_bytes() const;
  // Reads and verifies a package.
  static Result<Package> from_bytes(std::span<const std::uint8_t> bytes, const CheckpointPin& pin);
  // The manifest's length plus the sizes of the files.
  std::uint64_t byte_count() const;
  // The pin the manifest names; checks nothing but the manifest's form. See CheckpointPin.
  Result<CheckpointPin> pin() const;
  Result<Manifest> verify(const CheckpointPin& pin) const;
  Result<identity::Space> destination(const CheckpointPin& pin) const;
  // "vesk-handoff-v5-<source id>" and "cp-<manifest digest>".
  Result<std::vector<std::string>> base(const CheckpointPin& pin) const;
  // The state a replica of `space`, the destination, starts from.
  Result<state::State> baseline(const CheckpointPin& pin, const identity::Space& space) const;
  Result<Recovery> recover_to(const CheckpointPin& pin,
                              std::shared_ptr<const identity::Identity> identity) const;
  // recover_to with a fresh space of the destination's profile and a fresh identity in it.
  Result<Recovery> recover(const CheckpointPin& pin) const;
  // The pin's digest when the stored bytes are a complete, consistent package.
  static Result<std::string> verify_backup(std::span<const std::uint8_t> bytes,
                                           const CheckpointPin& pin);

  friend bool operator==(const Package&, const Package&) = default;
};

}  // namespace vesk_sync::lifecycle
