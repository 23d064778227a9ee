// The edit script between two versions of a list's display-row tokens.
#include <vesk_core/list/sync.hpp>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <iterator>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vesk_core::list {

namespace props = vesk_spec::props;

namespace {

constexpr std::uint32_t kAbsent = UINT32_MAX;

// Token → position, open addressing with linear probing; sized once for its tokens. A probe
// reads one entry, key and position side by side.
class TokenIndex {
 public:
  explicit TokenIndex(std::size_t count) {
    const std::size_t wanted = std::bit_ceil(std::max<std::size_t>(count * 2, 16));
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
    const auto place = std::lower_bound(
        tails.begin(), tails.end(), value,
        [&](std::uint32_t tail, std::uint32_t wanted) { return survivors[tail] < wanted; });
    if (place != tails.begin()) previous[i] = *std::prev(place);
    if (place == tails.end()) {
      tails.push_back(i);
    } else {
      *place = i;
    }
  }
  std::vector<bool> kept(length, false);
  for (std::uint32_t at = tails.empty() ? kAbsent : tails.back(); at != kAbsent;
       at = previous[at]) {
    kept[survivors[at]] = true;
  }
  return kept;
}

}  // namespace

std::optional<std::vector<props::RowDelta>> diff_rows(std::span<const std::uint64_t> before,
                                                      std::span<const std::uint64_t> after) {
  using Splice = std::vector<props::RowDelta>;
  if (std::ranges::equal(before, after)) return Splice{};
  if (before.empty() || after.empty()) return std::nullopt;
  if (before.size() >= kAbsent || after.size() >= kAbsent) return std::nullopt;

  // Rows appended at the end: no index of the old rows is needed.
  if (after.size() > before.size() && std::equal(before.begin(), before.end(), after.begin())) {
    const std::size_t added = after.size() - before.size();
    if (added > kMaxSpliceEdits) return std::nullopt;
    TokenIndex seen(after.size());
    for (std::uint32_t at = 0; at < after.size(); ++at) {
      if (!seen.insert(after[at], at)) return std::nullopt;
    }
    return Splice(added, props::RowDelta::Insert{before.size()});
  }

  TokenIndex index(after.size());
  for (std::uint32_t at = 0; at < after.size(); ++at) {
    if (!index.insert(after[at], at)) return std::nullopt;
  }

  // Deletes from the highest old row down; the survivors' new positions in old order.
  Splice splice;
  std::vector<std::uint32_t> survivors;
  survivors.reserve(std::min(before.size(), after.size()));
  std::vector<bool> claimed(after.size(), false);
  std::unordered_map<std::uint64_t, bool> deleted;
  for (std::size_t at = before.size(); at-- > 0;) {
    const std::uint64_t token = before[at];
    const std::uint32_t position = index.find(token);
    if (position == kAbsent) {
      if (!deleted.emplace(token, true).second) return std::nullopt;
      // Every delete is an edit: past the limit the list reloads anyway.
      if (deleted.size() > kMaxSpliceEdits) return std::nullopt;
      splice.emplace_back(props::RowDelta::Remove{at});
    } else {
      if (claimed[position]) return std::nullopt;
      claimed[position] = true;
      survivors.push_back(position);
    }
  }
  std::ranges::reverse(survivors);
  if (survivors.empty()) return std::nullopt;

  const std::vector<bool> kept = kept_in_place(survivors, after.size());
  const std::size_t kept_count =
      static_cast<std::size_t>(std::count(kept.begin(), kept.end(), true));
  if (after.size() + splice.size() - kept_count > kMaxSpliceEdits) return std::nullopt;

  // The arrangement starts as the survivors in old order, one slot each; slot `survivors.size()`
  // stands for the end. Rows are placed from the last new position down, each just before the
  // row after it, so the rows placed before a kept row (or the end) form an ascending run there
  // that the next placed row heads. A row's index is the number of rows in lower slots, plus the
  // run before it for a row still in its own slot.
  const std::size_t slots = survivors.size();
  std::vector<std::uint32_t> slot_of(after.size(), kAbsent);
  for (std::uint32_t slot = 0; slot < slots; ++slot) slot_of[survivors[slot]] = slot;
  Counts counts(slots + 1, slots);
  std::vector<std::uint32_t> run_length(slots + 1, 0);
  std::vector<std::uint32_t> anchor(after.size(), kAbsent);  // the slot of a placed row's run
  auto index_before_slot_row = [&](std::size_t slot) {
    return static_cast<std::uint64_t>(counts.before(slot)) + run_length[slot];
  };

  for (std::size_t p = after.size(); p-- > 0;) {
    if (kept[p]) continue;
    // Where the row after p stands: a kept row's slot, the run of a placed row, or the end.
    std::size_t target_slot = slots;
    if (p + 1 < after.size()) {
      target_slot = kept[p + 1] ? slot_of[p + 1] : anchor[p + 1];
      if (target_slot == kAbsent) return std::nullopt;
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
  return splice;
}

}  // namespace vesk_core::list
