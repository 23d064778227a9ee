// Writes made under one actor id on two devices. A planner file copied to a second device, or
// restored from an older backup, leaves two devices writing under the same id, so that one
// counter of one actor can stand for two different writes, and a version vector's entry for the
// id for writes of either. These functions tell the writes of this device from the others' with
// what the device keeps of its own writes, and give writes ids of their own where two copies
// would otherwise drop one, so that the copies join with every value kept.
#pragma once

#include <veskapp/model/document.hpp>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace veskapp::model {

// The id a moved write takes: the first 16 bytes of the SHA-256 digest of the actor, a NUL byte,
// the counter in decimal, a NUL byte and the value, as 32 lowercase hexadecimal digits. Every
// device that moves the same write names it alike, so their copies agree. It also stands for the
// write in what a device keeps of its own writes.
std::string renamed_actor(std::string_view actor, std::uint64_t counter, std::string_view value);

// Whether any field of the document has seen a write under one of the ids.
bool names_any(const Document& document, std::span<const std::string> ids);

// One write under one of this device's ids, as it keeps it: the field and the write's renamed
// id (`renamed_actor` of its actor, counter and value). `held`: the server whose copy is compared
// and every configured server are known to have held a copy with this write. `made`: an edit on
// this device made it (others are values of its ids it held and an import replaced); kept writes
// come in the order kept.
struct OwnWrite {
  std::string field;
  std::string renamed;
  bool held = false;
  bool made = true;
  bool operator==(const OwnWrite&) const = default;
};

// A value of another device's id that a write this device keeps was made over (the field showed
// it just then): the field, the write's id and counter, and `renamed_actor` of them and its
// value. Another write under that id and counter is then another device's, made under the same
// id, which this device never saw.
struct ReplacedWrite {
  std::string field;
  std::string actor;
  std::uint64_t counter = 0;
  std::string renamed;
  bool operator==(const ReplacedWrite&) const = default;
};

// What a device knows of its own writes to one item: its ids (the one in use first, then those
// it wrote under before) and the writes it keeps. A field with kept writes has the last one this
// device made and those a server may still show as a value (all of them from the oldest, but
// for a few dropped while a server never answers); a field without any was never written here
// since the device kept its writes.
struct OwnWrites {
  std::span<const std::string> ids;
  std::span<const OwnWrite> writes;
  // What the kept writes were made over, of other devices' ids.
  std::span<const ReplacedWrite> replaced{};
  // The former ids this device left because it found them shared with another device.
  std::span<const std::string> shared{};

  bool owns(std::string_view actor) const;
  // True when the field has kept writes.
  bool pending(std::string_view field) const;
  // The kept write of the field with this renamed id, or none.
  const OwnWrite* find(std::string_view field, std::string_view renamed) const;
  // True when a kept write of the field was made over a value under the actor and counter other
  // than the one `renamed` names (and over none that it names).
  bool replaced_another(std::string_view field, std::string_view actor, std::uint64_t counter,
                        std::string_view renamed) const;
  // True when an edit on this device wrote the field of `write` (one of `writes`) after it.
  bool written_after(const OwnWrite& write) const;
};

// True when `theirs` holds writes of `actor` that `mine` (none: this device holds no copy) does
// not: in some field `theirs` has seen a higher counter of the actor than `mine`, or a field
// `mine` lacks; or holds a value of the actor, at the counter `mine` holds or below, that is
// neither `mine`'s value there nor, while the field has kept writes, one of them; or holds,
// new to `mine`, a write of the actor that a device moved to its own id (`renamed_actor`) and
// that is none of the kept writes. For this device's id in use that means another device writes
// under it too.
bool holds_foreign_writes(const Document* mine, const Document& theirs, std::string_view actor,
                          std::span<const OwnWrite> writes = {});

// True when `theirs` shows, under `actor`, a former id of this device not yet found shared, a
// second file writing under it beside the one this device's file came from (the original of a
// copy, or the file a backup was made of): in some field, another value of the id at the very
// counter at which `mine` holds one of its values (two writes of one counter); or a write of the
// id, new to `mine`, that a device moved to its own id (`renamed_actor`) and that is none of the
// kept writes. A higher counter of the id alone shows nothing: that file goes on writing under it.
bool shows_second_writer(const Document* mine, const Document& theirs, std::string_view actor,
                         std::span<const OwnWrite> writes = {});

// Gets two copies of one item ready for `Document::join`, `mine` this device's and `theirs` a
// server's, in every field both hold:
// - two different writes under one actor and counter, one in each copy: both move to their own
//   ids, so that the join keeps both and no copy that saw one of them under the actor and
//   counter takes it for the other (every device moves them alike);
// - a value of `theirs` under one of this device's ids that `mine` has gone past (or reached
//   without holding that value), while the field has kept writes none of which it is: another
//   device's write under the id, which moves to its own id so that the join keeps it;
// - a value of `mine` under one of its ids, still kept, that `theirs` has gone past under that
//   id, or seen at its own counter, without holding the value (or holding it, past its counter
//   under the id in use or one found shared, or under any id where not every configured server
//   is known to have held it): it moves to its own id, unless every configured
//   server is known to have held it, the id is not one this device found shared, and either
//   `theirs` saw it at its own counter (a write made over it replaced it) or the id is one a
//   copied file left (the original, writing past it, had it). Past its counter under the id in
//   use, the other writes under the id never saw it (a device that sees another's write under
//   its id takes a new id before it writes again), so the same value there is another write,
//   which a device may type over without ever seeing this one;
// - a value of `theirs` under another device's id, at a counter a kept write of this device was
//   made over while showing another value under that id and counter: a write of a device that
//   shares the id, which this device never saw, so it moves to its own id;
// - a write of `mine` (whoever made it) that `theirs` holds moved to its own id is moved alike in
//   `mine`; a write made on this device that `theirs` holds moved and `mine` holds no more, when
//   a later edit on this device wrote the field again, is marked seen there, so that the join
//   drops it.
// Gives how many writes moved.
std::size_t settle(Document& mine, Document& theirs, const OwnWrites& own);

}  // namespace veskapp::model
