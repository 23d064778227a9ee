// The edit script between two versions of a list's display-row tokens.
//
// The rows both versions share at the top and at the bottom are found by comparing the two lists
// side by side; only the rows between them (the middle) are diffed. There the two lists are
// walked in step, and where they part the nearest place where they run in step again (within a
// few rows) is taken: the rows skipped on either side are the only ones entered in an index, so a
// diff costs one pass over the rows plus a little per changed row. Middles that do not come back
// in step that way (a long block replaced, rows shuffled) are diffed with an index of the
// middle's new rows and a longest run of kept rows.
#include <vesk_core/list/sync.hpp>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <iterator>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace vesk_core::list {

namespace props = vesk_spec::props;

namespace {

using Splice = std::vector<props::RowDelta>;
using Tokens = std::span<const std::uint64_t>;

constexpr std::uint32_t kAbsent = UINT32_MAX;

// Token → position, open addressing with linear probing; sized once for its tokens. A probe
// reads one entry, key and position side by side. Small indexes are kept sparse, so that a
// token that is not there mostly lands on an empty slot at once.
class TokenIndex {
 public:
  explicit TokenIndex(std::size_t count) {
    const std::size_t spread = count <= 4096 ? 8 : 2;
    const std::size_t wanted = std::bit_ceil(std::max<std::size_t>(count * spread, 16));
    entries_.assign(wanted, Entry{0, kAbsent});
    mask_ = wanted - 1;
  }

  // Enters the token at `position`; false when the token is already there.
  bool insert(std::uint64_t token, std::uint32_t position) {
    for (std::size_t slot = hash(token);; slot = (slot + 1) & mask_) {
      Entry& entry = entries_[slot];
      if (entry.position == kAbsent) {
        entry = Entry{token, position};
        return true;
      }
      if (entry.key == token) return false;
    }
  }

  std::uint32_t find(std::uint64_t token) const {
    for (std::size_t slot = hash(token);; slot = (slot + 1) & mask_) {
      const Entry& entry = entries_[slot];
      if (entry.position == kAbsent) return kAbsent;
      if (entry.key == token) return entry.position;
    }
  }

 private:
  struct Entry {
    std::uint64_t key;
    std::uint32_t position;
  };

  std::size_t hash(std::uint64_t token) const {
    token ^= token >> 33;
    token *= 0xFF51AFD7ED558CCDu;
    token ^= token >> 33;
    return static_cast<std::size_t>(token) & mask_;
  }

  std::vector<Entry> entries_;
  std::size_t mask_ = 0;
};

// Prefix sums over slots that count elements up and down; the first `filled` slots start at 1.
class Counts {
 public:
  Counts(std::size_t slots, std::size_t filled) : tree_(slots + 1, 0) {
    // Each node covers the `lowbit` slots that end at it.
    for (std::size_t at = 1; at < tree_.size(); ++at) {
      const std::size_t first = at - (at & (~at + 1));  // slots first .. at - 1
      tree_[at] = static_cast<std::int32_t>(std::min(at, filled) - std::min(first, filled));
    }
  }
  void add(std::size_t slot, std::int32_t amount) {
    for (std::size_t at = slot + 1; at < tree_.size(); at += at & (~at + 1)) tree_[at] += amount;
  }
  // The sum over the slots below `slot`.
  std::int64_t before(std::size_t slot) const {
    std::int64_t sum = 0;
    for (std::size_t at = slot; at > 0; at -= at & (~at + 1)) sum += tree_[at];
    return sum;
  }

 private:
  std::vector<std::int32_t> tree_;
};

// The survivors (in old order) that keep their place: a longest increasing run of their new
// positions, marked by new position.
std::vector<bool> kept_in_place(const std::vector<std::uint32_t>& survivors, std::size_t length) {
  std::vector<std::uint32_t> tails;  // index into survivors of the last member of each run length
  std::vector<std::uint32_t> previous(survivors.size(), kAbsent);
  for (std::uint32_t i = 0; i < survivors.size(); ++i) {
    const std::uint32_t value = survivors[i];
    // Most rows extend the longest run: no search for them.
    if (tails.empty() || survivors[tails.back()] < value) {
      if (!tails.empty()) previous[i] = tails.back();
      tails.push_back(i);
      continue;
    }
    const auto place = std::lower_bound(
        tails.begin(), tails.end(), value,
        [&](std::uint32_t tail, std::uint32_t wanted) { return survivors[tail] < wanted; });
    if (place != tails.begin()) previous[i] = *std::prev(place);
    *place = i;
  }
  std::vector<bool> kept(length, false);
  for (std::uint32_t at = tails.empty() ? kAbsent : tails.back(); at != kAbsent;
       at = previous[at]) {
    kept[survivors[at]] = true;
  }
  return kept;
}

// Adds the moves and inserts that take the survivors (new positions, in old order, after the
// deletes) to the new order of `length` rows, of which those marked `kept` stay. False when the
// rows cannot be placed.
//
// The arrangement starts as the survivors in old order, one slot each; slot `survivors.size()`
// stands for the end. Rows are placed from the last new position down, each just before the row
// after it, so the rows placed before a kept row (or the end) form an ascending run there that
// the next placed row heads. A row's index is the number of rows in lower slots, plus the run
// before it for a row still in its own slot.
bool place_rows(const std::vector<std::uint32_t>& survivors, const std::vector<bool>& kept,
                std::size_t length, Splice& splice) {
  const std::size_t slots = survivors.size();
  std::vector<std::uint32_t> slot_of(length, kAbsent);
  for (std::uint32_t slot = 0; slot < slots; ++slot) slot_of[survivors[slot]] = slot;
  Counts counts(slots + 1, slots);
  std::vector<std::uint32_t> run_length(slots + 1, 0);
  std::vector<std::uint32_t> anchor(length, kAbsent);  // the slot of a placed row's run
  auto index_before_slot_row = [&](std::size_t slot) {
    return static_cast<std::uint64_t>(counts.before(slot)) + run_length[slot];
  };

  for (std::size_t p = length; p-- > 0;) {
    if (kept[p]) continue;
    // Where the row after p stands: a kept row's slot, the run of a placed row, or the end.
    std::size_t target_slot = slots;
    if (p + 1 < length) {
      target_slot = kept[p + 1] ? slot_of[p + 1] : anchor[p + 1];
      if (target_slot == kAbsent) return false;
    }
    const bool moved = slot_of[p] != kAbsent;
    std::uint64_t from = 0;
    if (moved) {
      const std::size_t slot = slot_of[p];
      from = index_before_slot_row(slot);
      counts.add(slot, -1);
    }
    // Just before the row after p: p + 1 heads its run, or is the kept row itself.
    const std::uint64_t to = static_cast<std::uint64_t>(counts.before(target_slot));
    counts.add(target_slot, 1);
    ++run_length[target_slot];
    anchor[p] = static_cast<std::uint32_t>(target_slot);
    if (moved) {
      if (from != to) splice.emplace_back(props::RowDelta::Move{from, to});
    } else {
      splice.emplace_back(props::RowDelta::Insert{to});
    }
  }
  return true;
}

// What diffing a middle found: a splice (in the middle's rows), a reload, or that the rows it
// left out of its index still have to be checked by the caller.
enum class Outcome : std::uint8_t { Splice, Reload, Undecided };

// The tokens a diff of the middle found changed: each token of the new middle outside the rows
// kept in step with its new position, and each deleted token with kAbsent - 1. A token of the
// rows kept outside the middle found here is held twice.
constexpr std::uint32_t kDeletedMark = kAbsent - 1;

// The middle diffed through an index of all its new rows and a longest run of kept rows.
// `outside` are the rows kept outside the middle: none may hold a token of the middle.
Outcome diff_indexed(Tokens before, Tokens after, std::span<const Tokens> outside, Splice& splice) {
  const bool others_kept = std::ranges::any_of(outside, [](Tokens rows) { return !rows.empty(); });
  TokenIndex index(after.size());
  for (std::uint32_t at = 0; at < after.size(); ++at) {
    if (!index.insert(after[at], at)) return Outcome::Reload;
  }

  // Deletes from the highest old row down; the survivors' new positions in old order.
  std::vector<std::uint32_t> survivors;
  survivors.reserve(std::min(before.size(), after.size()));
  std::vector<bool> claimed(after.size(), false);
  TokenIndex deleted(kMaxSpliceEdits + 1);
  std::size_t deletes = 0;
  for (std::size_t at = before.size(); at-- > 0;) {
    const std::uint64_t token = before[at];
    const std::uint32_t position = index.find(token);
    if (position == kAbsent) {
      if (!deleted.insert(token, kDeletedMark)) return Outcome::Reload;
      // Every delete is an edit: past the limit the list reloads anyway.
      if (++deletes > kMaxSpliceEdits) return Outcome::Reload;
      splice.emplace_back(props::RowDelta::Remove{at});
    } else {
      if (claimed[position]) return Outcome::Reload;
      claimed[position] = true;
      survivors.push_back(position);
    }
  }
  std::ranges::reverse(survivors);
  if (survivors.empty() && !others_kept) return Outcome::Reload;

  const std::vector<bool> kept = kept_in_place(survivors, after.size());
  const std::size_t kept_count =
      static_cast<std::size_t>(std::count(kept.begin(), kept.end(), true));
  if (after.size() + deletes - kept_count > kMaxSpliceEdits) return Outcome::Reload;
  if (!place_rows(survivors, kept, after.size(), splice)) return Outcome::Reload;

  for (const Tokens rows : outside) {
    for (const std::uint64_t token : rows) {
      if (index.find(token) != kAbsent || deleted.find(token) != kAbsent) return Outcome::Reload;
    }
  }
  return Outcome::Splice;
}

// How far apart the two lists may part and still be brought back in step by the walk, in rows
// skipped on both sides together, and how many rows must agree to count as back in step.
constexpr std::size_t kWindow = 24;
constexpr std::size_t kInStep = 4;
// The most rows the walk lets part, on both sides together. Where edits lie close together the
// walk may part rows that a longest run keeps after all, so this is well above twice the edits
// a splice may hold.
constexpr std::size_t kMostParted = 4 * kMaxSpliceEdits;

bool in_step(Tokens before, std::size_t x, Tokens after, std::size_t y) {
  const std::size_t length = std::min({kInStep, before.size() - x, after.size() - y});
  if (length == 0) return x == before.size() && y == after.size();
  for (std::size_t k = 0; k < length; ++k) {
    if (before[x + k] != after[y + k]) return false;
  }
  return true;
}

// The middle diffed by walking both lists in step: only the rows where the lists part are
// entered in an index (`changed`: new rows with their new position, deleted ones with
// kDeletedMark), which pairs the rows that moved. The rows that stay are then a longest run of
// kept rows, as in the indexed diff. Undecided when the walk cannot bring the lists back in step
// or parts on too many rows (the indexed diff takes over); Reload when a token is held twice
// among the rows that parted, or the change needs a reload.
Outcome diff_in_step(Tokens before, Tokens after, bool others_kept, Splice& splice,
                     std::optional<TokenIndex>& changed_index) {
  const std::size_t n = before.size();
  const std::size_t m = after.size();
  std::vector<std::uint32_t> new_of_old(n, kAbsent);  // the new position of each kept row
  std::vector<std::uint32_t> removed;                 // old positions that parted
  std::vector<std::uint32_t> added;                   // new positions that parted
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < n || j < m) {
    if (i < n && j < m && before[i] == after[j]) {
      new_of_old[i++] = static_cast<std::uint32_t>(j++);
      continue;
    }
    // The nearest place where the lists run in step again: s rows skipped in all, the old
    // list's first.
    bool found = false;
    std::size_t skip_old = 0;
    std::size_t skip_new = 0;
    if (i == n || j == m) {
      skip_old = n - i;
      skip_new = m - j;
      found = true;
    } else {
      for (std::size_t s = 1; s <= kWindow && !found; ++s) {
        for (std::size_t old_rows = s + 1; old_rows-- > 0;) {
          const std::size_t new_rows = s - old_rows;
          if (i + old_rows > n || j + new_rows > m) continue;
          if (in_step(before, i + old_rows, after, j + new_rows)) {
            skip_old = old_rows;
            skip_new = new_rows;
            found = true;
            break;
          }
        }
      }
    }
    if (!found) return Outcome::Undecided;
    if (removed.size() + skip_old + added.size() + skip_new > kMostParted) {
      return Outcome::Undecided;
    }
    for (std::size_t k = 0; k < skip_old; ++k) removed.push_back(static_cast<std::uint32_t>(i++));
    for (std::size_t k = 0; k < skip_new; ++k) added.push_back(static_cast<std::uint32_t>(j++));
  }

  // An old row that parted and is also among the new rows that parted has moved.
  TokenIndex& changed = changed_index.emplace(added.size() + removed.size());
  for (const std::uint32_t at : added) {
    if (!changed.insert(after[at], at)) return Outcome::Reload;
  }
  std::size_t deletes = 0;
  TokenIndex removed_tokens(removed.size());
  for (const std::uint32_t at : removed) {
    if (!removed_tokens.insert(before[at], at)) return Outcome::Reload;
    const std::uint32_t position = changed.find(before[at]);
    if (position == kAbsent) {
      ++deletes;
    } else {
      new_of_old[at] = position;
    }
  }
  if (deletes > kMaxSpliceEdits) return Outcome::Reload;
  for (const std::uint32_t at : removed) {
    if (new_of_old[at] == kAbsent) changed.insert(before[at], kDeletedMark);
  }

  std::vector<std::uint32_t> survivors;
  survivors.reserve(n - deletes);
  for (std::size_t at = 0; at < n; ++at) {
    if (new_of_old[at] != kAbsent) survivors.push_back(new_of_old[at]);
  }
  if (survivors.empty() && !others_kept) return Outcome::Reload;
  const std::vector<bool> kept = kept_in_place(survivors, m);
  const std::size_t kept_count =
      static_cast<std::size_t>(std::count(kept.begin(), kept.end(), true));
  if (m + deletes - kept_count > kMaxSpliceEdits) return Outcome::Reload;

  // Deletes from the highest old row down.
  for (auto at = removed.rbegin(); at != removed.rend(); ++at) {
    if (new_of_old[*at] == kAbsent) splice.emplace_back(props::RowDelta::Remove{*at});
  }
  if (!place_rows(survivors, kept, m, splice)) return Outcome::Reload;
  return Outcome::Splice;
}

}  // namespace

std::optional<Splice> diff_rows(Tokens before, Tokens after) {
  if (std::ranges::equal(before, after)) return Splice{};
  if (before.empty() || after.empty()) return std::nullopt;
  if (before.size() >= kAbsent || after.size() >= kAbsent) return std::nullopt;

  // The rows both share at the top and at the bottom stay.
  const std::size_t shorter = std::min(before.size(), after.size());
  const std::size_t top = static_cast<std::size_t>(
      std::mismatch(before.begin(), before.begin() + static_cast<std::ptrdiff_t>(shorter),
                    after.begin())
          .first -
      before.begin());
  std::size_t bottom = 0;
  while (bottom < shorter - top &&
         before[before.size() - 1 - bottom] == after[after.size() - 1 - bottom]) {
    ++bottom;
  }
  const Tokens old_middle = before.subspan(top, before.size() - top - bottom);
  const Tokens new_middle = after.subspan(top, after.size() - top - bottom);

  Splice splice;
  std::optional<TokenIndex> changed;
  if (old_middle.empty() || new_middle.empty()) {
    // Rows only inserted, or only removed, in one block.
    const Tokens block = old_middle.empty() ? new_middle : old_middle;
    if (block.size() > kMaxSpliceEdits) return std::nullopt;
    changed.emplace(block.size());
    for (std::uint32_t at = 0; at < block.size(); ++at) {
      if (!changed->insert(block[at], at)) return std::nullopt;
    }
    if (old_middle.empty()) {
      splice.assign(block.size(), props::RowDelta::Insert{0});
    } else {
      for (std::size_t at = block.size(); at-- > 0;) {
        splice.emplace_back(props::RowDelta::Remove{at});
      }
    }
  } else {
    Outcome outcome = diff_in_step(old_middle, new_middle, top + bottom > 0, splice, changed);
    if (outcome == Outcome::Undecided) {
      splice.clear();
      const Tokens outside[] = {after.first(top), after.last(bottom)};
      outcome = diff_indexed(old_middle, new_middle, outside, splice);
      if (outcome == Outcome::Reload) return std::nullopt;
      if (top > 0) {
        for (props::RowDelta& delta : splice) delta = delta.offset(top);
      }
      return splice;
    }
    if (outcome == Outcome::Reload) return std::nullopt;
  }

  // A changed token must not stand among the rows kept: then the list holds it twice.
  for (std::size_t at = 0; at < after.size(); ++at) {
    const std::uint32_t position = changed->find(after[at]);
    if (position == kAbsent) continue;
    if (at < top || at >= after.size() - bottom || position != at - top) return std::nullopt;
  }
  if (top > 0) {
    for (props::RowDelta& delta : splice) delta = delta.offset(top);
  }
  return splice;
}

}  // namespace vesk_core::list
