// Telling this device's writes from those another device made under the same actor id, and
// moving writes to ids of their own.
#include <veskapp/model/shared_actor.hpp>

#include <vesk_sync/store.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <utility>

namespace veskapp::model {

namespace {

// Moves the register's tip of `actor` (which it holds) to the write's own id, at its counter.
// The actor's counter stays seen: the writes under it up to there stay replaced.
void move_tip(Register& reg, std::string_view actor) {
  const auto tip = reg.tips.find(actor);
  const std::uint64_t counter = reg.seen.find(actor)->second;
  std::string value = tip->second;
  const std::string id = renamed_actor(actor, counter, value);
  reg.tips.erase(tip);
  auto [kept, inserted] = reg.seen.try_emplace(id, counter);
  if (!inserted) kept->second = std::max(kept->second, counter);
  reg.tips.insert_or_assign(id, std::move(value));
}

bool holds_value(const Register& reg, std::string_view value) {
  return std::any_of(reg.tips.begin(), reg.tips.end(),
                     [&](const auto& tip) { return tip.second == value; });
}

std::uint64_t counter_of(const Register& reg, std::string_view actor) {
  const auto found = reg.seen.find(actor);
  return found == reg.seen.end() ? 0 : found->second;
}

// A tip of `theirs`, under one of this device's ids, at a counter `mine` has reached: another
// device's write when the field has kept writes and none of them is it.
bool foreign_below(const Register& mine, const OwnWrites& own, std::string_view field,
                   std::string_view actor, std::uint64_t counter, std::string_view value) {
  if (counter > counter_of(mine, actor)) return false;
  if (const auto tip = mine.tips.find(actor); tip != mine.tips.end() && tip->second == value) {
    return false;
  }
  if (!own.pending(field)) return false;
  return own.find(field, renamed_actor(actor, counter, value)) == nullptr;
}

// The collisions of one field: one actor and counter, two values. Both move, so that no copy
// that saw either one under the actor and counter can take it for the other.
std::size_t move_collisions(Register& reg, Register& their_reg) {
  std::vector<std::string> mine_to_move;
  std::vector<std::string> theirs_to_move;
  for (const auto& [actor, value] : reg.tips) {
    const auto their_tip = their_reg.tips.find(actor);
    if (their_tip == their_reg.tips.end() || their_tip->second == value) continue;
    const auto my_counter = reg.seen.find(actor);
    const auto their_counter = their_reg.seen.find(actor);
    if (my_counter == reg.seen.end() || their_counter == their_reg.seen.end() ||
        my_counter->second != their_counter->second) {
      continue;
    }
    mine_to_move.push_back(actor.str());
    theirs_to_move.push_back(actor.str());
  }
  for (const std::string& actor : mine_to_move) move_tip(reg, actor);
  for (const std::string& actor : theirs_to_move) move_tip(their_reg, actor);
  return mine_to_move.size() + theirs_to_move.size();
}

// A write of the actor, new to `mine` (none: this device holds no copy), that a device moved to
// its own id (a collision it met) and that is none of this device's kept writes: another file
// writes under the id.
bool holds_moved_write(const Document* mine, const Document& theirs, std::string_view actor,
                       const OwnWrites& own) {
  for (const auto& [name, reg] : theirs.fields) {
    if (reg.seen.find(actor) == reg.seen.end()) continue;
    const Register* field = nullptr;
    if (mine != nullptr) {
      if (const auto found = mine->fields.find(name); found != mine->fields.end()) {
        field = &found->second;
      }
    }
    for (const auto& [moved, value] : reg.tips) {
      if (moved == actor) continue;
      const std::uint64_t counter = reg.seen.find(moved)->second;
      if (field != nullptr && counter_of(*field, moved) >= counter) continue;
      if (renamed_actor(actor, counter, value) != moved.view()) continue;
      if (own.find(name, moved.view()) == nullptr) return true;
    }
  }
  return false;
}

}  // namespace

std::string renamed_actor(std::string_view actor, std::uint64_t counter, std::string_view value) {
  std::string input;
  input.reserve(actor.size() + value.size() + 22);
  input.append(actor);
  input.push_back('\0');
  input.append(fmt::format("{}", counter));
  input.push_back('\0');
  input.append(value);
  const auto digest = vesk_sync::store::sha256(std::span<const std::uint8_t>(
      reinterpret_cast<const std::uint8_t*>(input.data()), input.size()));
  std::string id;
  id.reserve(32);
  for (std::size_t i = 0; i < 16; ++i) fmt::format_to(std::back_inserter(id), "{:02x}", digest[i]);
  return id;
}

bool names_any(const Document& document, std::span<const std::string> ids) {
  for (const auto& [name, reg] : document.fields) {
    for (const std::string& id : ids) {
      if (reg.seen.find(id) != reg.seen.end()) return true;
    }
  }
  return false;
}

bool OwnWrites::owns(std::string_view actor) const {
  return std::find(ids.begin(), ids.end(), actor) != ids.end();
}

bool OwnWrites::pending(std::string_view field) const {
  return std::any_of(writes.begin(), writes.end(),
                     [&](const OwnWrite& write) { return write.field == field; });
}

bool OwnWrites::written_after(const OwnWrite& write) const {
  const auto at = std::find_if(writes.begin(), writes.end(),
                               [&](const OwnWrite& each) { return &each == &write; });
  return std::any_of(at == writes.end() ? at : at + 1, writes.end(),
                     [&](const OwnWrite& each) { return each.made && each.field == write.field; });
}

bool OwnWrites::replaced_another(std::string_view field, std::string_view actor,
                                 std::uint64_t counter, std::string_view renamed) const {
  bool another = false;
  for (const ReplacedWrite& each : replaced) {
    if (each.field != field || each.actor != actor || each.counter != counter) continue;
    if (each.renamed == renamed) return false;
    another = true;
  }
  return another;
}

const OwnWrite* OwnWrites::find(std::string_view field, std::string_view renamed) const {
  const auto found = std::find_if(writes.begin(), writes.end(), [&](const OwnWrite& write) {
    return write.field == field && write.renamed == renamed;
  });
  return found == writes.end() ? nullptr : &*found;
}

bool holds_foreign_writes(const Document* mine, const Document& theirs, std::string_view actor,
                          std::span<const OwnWrite> writes) {
  const std::string id(actor);
  const OwnWrites own{std::span<const std::string>(&id, 1), writes};
  for (const auto& [name, reg] : theirs.fields) {
    const auto counter = reg.seen.find(actor);
    if (counter == reg.seen.end()) continue;
    if (mine == nullptr) return true;
    const auto field = mine->fields.find(name);
    if (field == mine->fields.end()) return true;
    const std::uint64_t known = counter_of(field->second, actor);
    if (counter->second > known) return true;
    const auto their_tip = reg.tips.find(actor);
    if (their_tip == reg.tips.end()) continue;
    const auto my_tip = field->second.tips.find(actor);
    if (counter->second == known && my_tip != field->second.tips.end() &&
        my_tip->second != their_tip->second) {
      return true;
    }
    if (foreign_below(field->second, own, name, actor, counter->second, their_tip->second)) {
      return true;
    }
  }
  return holds_moved_write(mine, theirs, actor, own);
}

bool shows_second_writer(const Document* mine, const Document& theirs, std::string_view actor,
                         std::span<const OwnWrite> writes) {
  const std::string id(actor);
  const OwnWrites own{std::span<const std::string>(&id, 1), writes};
  if (mine != nullptr) {
    for (const auto& [name, reg] : theirs.fields) {
      const auto their_tip = reg.tips.find(actor);
      if (their_tip == reg.tips.end()) continue;
      const auto field = mine->fields.find(name);
      if (field == mine->fields.end()) continue;
      const auto my_tip = field->second.tips.find(actor);
      if (my_tip == field->second.tips.end() || my_tip->second == their_tip->second) continue;
      if (counter_of(field->second, actor) == counter_of(reg, actor)) return true;
    }
  }
  return holds_moved_write(mine, theirs, actor, own);
}

std::size_t settle(Document& mine, Document& theirs, const OwnWrites& own) {
  std::size_t moved = 0;
  for (auto& [name, reg] : mine.fields) {
    const auto other = theirs.fields.find(name);
    if (other == theirs.fields.end()) continue;
    Register& their_reg = other->second;
    moved += move_collisions(reg, their_reg);
    if (own.ids.empty()) continue;

    // Another device's writes under this device's ids, below what this copy has seen of them.
    std::vector<std::string> theirs_to_move;
    for (const auto& [actor, value] : their_reg.tips) {
      if (!own.owns(actor)) continue;
      if (foreign_below(reg, own, name, actor, counter_of(their_reg, actor), value)) {
        theirs_to_move.push_back(actor.str());
      }
    }
    // Another device's value under an id and counter whose write this device typed over while
    // it showed another value: two devices write under that id.
    for (const auto& [actor, value] : their_reg.tips) {
      if (own.owns(actor) || own.replaced.empty()) continue;
      const std::uint64_t counter = counter_of(their_reg, actor);
      if (counter_of(reg, actor) < counter) continue;
      if (const auto tip = reg.tips.find(actor); tip != reg.tips.end() && tip->second == value) {
        continue;
      }
      if (own.replaced_another(name, actor, counter, renamed_actor(actor, counter, value))) {
        theirs_to_move.push_back(actor.str());
      }
    }
    for (const std::string& actor : theirs_to_move) {
      if (their_reg.tips.find(actor) != their_reg.tips.end()) move_tip(their_reg, actor);
    }
    moved += theirs_to_move.size();

    // Writes the other copy holds moved to their own ids (whoever made them): moved alike.
    std::vector<std::string> mine_to_move;
    const bool unknown_ids = std::any_of(
        their_reg.seen.begin(), their_reg.seen.end(),
        [&](const auto& entry) { return reg.seen.find(entry.first) == reg.seen.end(); });
    if (unknown_ids) {
      for (const auto& [actor, value] : reg.tips) {
        const std::string renamed = renamed_actor(actor, counter_of(reg, actor), value);
        if (their_reg.seen.find(renamed) != their_reg.seen.end()) {
          mine_to_move.push_back(actor.str());
        }
      }
    }
    // This device's values under its ids that the other writes under them went past unseen.
    for (const auto& [actor, value] : reg.tips) {
      if (!own.owns(actor)) continue;
      if (std::find(mine_to_move.begin(), mine_to_move.end(), actor) != mine_to_move.end()) {
        continue;
      }
      const std::uint64_t counter = counter_of(reg, actor);
      const std::string renamed = renamed_actor(actor, counter, value);
      const std::uint64_t theirs_seen = counter_of(their_reg, actor);
      if (theirs_seen < counter) continue;
      if (const auto tip = their_reg.tips.find(actor);
          theirs_seen == counter && tip != their_reg.tips.end() && tip->second == value) {
        continue;
      }
      const bool shared =
          std::find(own.shared.begin(), own.shared.end(), actor) != own.shared.end();
      const OwnWrite* kept = own.find(name, renamed);
      // The other copy holding the value stands for this write where whoever wrote it there may
      // have seen this one. Not past its counter under the id in use or one found shared: the
      // writes there were made without it, so a device typing over that value, having seen only
      // that copy, would type over this write unseen; a kept write then moves like any other.
      // Nor past it under an id a copied file left while not every server held this write: the
      // original (or a clone under that id) had it only from a server that held it.
      const bool past_unseen = theirs_seen > counter && (shared || actor == own.ids.front() ||
                                                         (kept != nullptr && !kept->held));
      if (holds_value(their_reg, value) && !(kept != nullptr && past_unseen)) continue;
      // Nothing of it kept: every server held it, so any device writing under the id past it
      // had it from a server, and kept it itself if it was not its own. Unless the id is one
      // found shared and the field has kept writes, none of which it is: then another device
      // wrote it under the id (after what this device keeps of the field), and a write under the
      // id past it may have been made without it.
      if (kept == nullptr && !(shared && own.pending(name))) continue;
      if (kept == nullptr) {
        mine_to_move.push_back(actor.str());
        continue;
      }
      // Seen at its own counter: by a write made over it, when every configured server held it
      // (one server alone may have met that counter from another server, carried there by a
      // device that saw another device's write under the id) and the id is not one found
      // shared (another device under it, or a server that lost what it held, may have passed
      // that counter unseen). Past its counter under the id in use: by writes of another device
      // under the id, which take a new id as soon as they see a write of this device, so they
      // never saw it. Past it under the id a copied file left: by the original, which had what
      // every server held. Values that not every server held come back in either case.
      if (kept->held && !shared && (theirs_seen == counter || actor != own.ids.front())) {
        continue;
      }
      mine_to_move.push_back(actor.str());
    }
    for (const std::string& actor : mine_to_move) move_tip(reg, actor);
    moved += mine_to_move.size();

    // Writes made on this device that the other copy holds under their own ids and this copy
    // holds no more, which a later edit here wrote over: it has seen them.
    for (const auto& [actor, counter] : their_reg.seen) {
      if (reg.seen.find(actor) != reg.seen.end()) continue;
      const OwnWrite* made = own.find(name, actor);
      if (made == nullptr || !made->made || !own.written_after(*made)) continue;
      reg.seen.insert_or_assign(actor, counter);
    }
  }
  return moved;
}

}  // namespace veskapp::model
