// Writes made under one actor id on two devices. A planner file copied to a second device, or
// restored from an older backup, leaves two devices writing under the same id, so that one
// counter of one actor can stand for two different writes. These functions find such writes in
// two copies of an item and give them ids of their own, so that the copies join and every value
// survives as a concurrent version of its field.
#pragma once

#include <veskapp/model/document.hpp>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace veskapp::model {

// One write of a copy moved to an id of its own: the field, the actor and counter it was made
// under, and its value.
struct Renamed {
  std::string field;
  std::string actor;
  std::uint64_t counter = 0;
  std::string value;
  bool operator==(const Renamed&) const = default;
};

// The id a moved write takes: the first 16 bytes of the SHA-256 digest of the actor, a NUL byte,
// the counter in decimal, a NUL byte and the value, as 32 lowercase hexadecimal digits. Every
// device that moves the same write names it alike, so their copies agree.
std::string renamed_actor(std::string_view actor, std::uint64_t counter, std::string_view value);

// True when `theirs` holds writes of `actor` that `mine` (none: this device holds no copy) does
// not: in some field `theirs` has seen a higher counter of the actor than `mine`, a field `mine`
// lacks, or the same counter with another value as the actor's tip. For this device's own actor
// that means another device writes under it too.
bool holds_foreign_writes(const Document* mine, const Document& theirs, std::string_view actor);

// Gets two copies of one item ready for `Document::join`, in each field both hold:
// - two different writes under one actor and counter, one in each copy: the greater value moves
//   to its own id (in the copy that holds it), the other stays, so that the join keeps both
//   (every device keeps the same one and moves the other alike);
// - unless `mine_agreed` (the server once held exactly `mine`, so whatever it holds now was
//   written over `mine`): a tip of `mine` under one of `own` (this device's actor ids, current
//   first) that `theirs` has overtaken under the same actor, at a higher counter, without
//   holding its value: writes of another device under that id that never saw it. It moves to
//   its own id, so that the join keeps it beside them instead of dropping it.
// A moved write keeps its counter; its old actor leaves the field's version vector in that copy
// (that copy has seen none of the other device's writes under it). Gives the writes moved in
// `mine`, in field order.
std::vector<Renamed> untangle(Document& mine, Document& theirs, std::span<const std::string> own,
                              bool mine_agreed);

// Moves in `document` the writes `untangle` moved in an earlier state of it, when `document` has
// since gained writes of this device on top: a moved write still there moves alike; a later tip
// under the same actor moves to its own id and keeps the moved write as seen (it was made over
// it); a later tip of another actor keeps it as seen too. Fields without the write's actor are
// left as they are.
void replay(Document& document, std::span<const Renamed> renamed);

}  // namespace veskapp::model
