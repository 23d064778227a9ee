// Finding writes that two devices made under one actor id, and moving them to ids of their own.
#include <veskapp/model/shared_actor.hpp>

#include <vesk_sync/store.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <utility>

namespace veskapp::model {

namespace {

// Moves the register's tip of `actor` (which it holds) to the write's own id, at its counter.
void move_tip(Register& reg, std::string_view actor) {
  const auto tip = reg.tips.find(actor);
  const auto seen = reg.seen.find(actor);
  const std::uint64_t counter = seen->second;
  std::string value = tip->second;
  const std::string id = renamed_actor(actor, counter, value);
  reg.tips.erase(tip);
  reg.seen.erase(seen);
  auto [kept, inserted] = reg.seen.try_emplace(id, counter);
  if (!inserted) kept->second = std::max(kept->second, counter);
  reg.tips.insert_or_assign(id, std::move(value));
}

bool holds_value(const Register& reg, std::string_view value) {
  return std::any_of(reg.tips.begin(), reg.tips.end(),
                     [&](const auto& tip) { return tip.second == value; });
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

bool holds_foreign_writes(const Document* mine, const Document& theirs, std::string_view actor) {
  for (const auto& [name, reg] : theirs.fields) {
    const auto counter = reg.seen.find(actor);
    if (counter == reg.seen.end()) continue;
    if (mine == nullptr) return true;
    const auto field = mine->fields.find(name);
    if (field == mine->fields.end()) return true;
    const auto own = field->second.seen.find(actor);
    const std::uint64_t known = own == field->second.seen.end() ? 0 : own->second;
    if (counter->second > known) return true;
    if (counter->second < known) continue;
    const auto their_tip = reg.tips.find(actor);
    const auto my_tip = field->second.tips.find(actor);
    if (their_tip != reg.tips.end() && my_tip != field->second.tips.end() &&
        their_tip->second != my_tip->second) {
      return true;
    }
  }
  return false;
}

std::vector<Renamed> untangle(Document& mine, Document& theirs, std::span<const std::string> own,
                              bool mine_agreed) {
  std::vector<Renamed> moved;
  for (auto& [name, reg] : mine.fields) {
    const auto other = theirs.fields.find(name);
    if (other == theirs.fields.end()) continue;
    Register& their_reg = other->second;

    // One actor and counter, two values: the greater moves, wherever it is.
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
      (value > their_tip->second ? mine_to_move : theirs_to_move).push_back(actor.str());
    }
    for (const std::string& actor : theirs_to_move) move_tip(their_reg, actor);

    // This device's own writes that another device under the same id went past without seeing.
    if (!mine_agreed) {
      for (const std::string& actor : own) {
        if (std::find(mine_to_move.begin(), mine_to_move.end(), actor) != mine_to_move.end()) {
          continue;
        }
        const auto tip = reg.tips.find(actor);
        if (tip == reg.tips.end()) continue;
        const auto their_counter = their_reg.seen.find(actor);
        if (their_counter == their_reg.seen.end() ||
            their_counter->second <= reg.seen.find(actor)->second ||
            holds_value(their_reg, tip->second)) {
          continue;
        }
        mine_to_move.push_back(actor);
      }
    }
    std::sort(mine_to_move.begin(), mine_to_move.end());
    for (const std::string& actor : mine_to_move) {
      const auto counter = reg.seen.find(actor)->second;
      moved.push_back(Renamed{name, actor, counter, reg.tips.find(actor)->second});
      move_tip(reg, actor);
    }
  }
  return moved;
}

void replay(Document& document, std::span<const Renamed> renamed) {
  for (const Renamed& write : renamed) {
    const auto field = document.fields.find(write.field);
    if (field == document.fields.end()) continue;
    Register& reg = field->second;
    const auto seen = reg.seen.find(write.actor);
    if (seen == reg.seen.end() || seen->second < write.counter) continue;
    const auto tip = reg.tips.find(write.actor);
    if (tip != reg.tips.end() && seen->second == write.counter && tip->second == write.value) {
      move_tip(reg, write.actor);
      continue;
    }
    // Later writes of this device: a tip under the same actor moves to an id of its own, and
    // every later write keeps the moved one as seen.
    if (tip != reg.tips.end()) move_tip(reg, write.actor);
    reg.seen.erase(write.actor);
    const std::string id = renamed_actor(write.actor, write.counter, write.value);
    auto [kept, inserted] = reg.seen.try_emplace(id, write.counter);
    if (!inserted) kept->second = std::max(kept->second, write.counter);
  }
}

}  // namespace veskapp::model
