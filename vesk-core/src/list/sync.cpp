// Row diffs of driven lists and their synchronisation with the native list.
#include <vesk_core/list/section_map.hpp>
#include <vesk_core/list/sync.hpp>
#include <vesk_core/tree/access.hpp>

#include <vesk_reactive/flush.hpp>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <functional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vesk_core::list {

namespace props = vesk_spec::props;

namespace {

constexpr std::uint32_t kAbsent = UINT32_MAX;

// Token → position, open addressing with linear probing; sized once for its tokens.
class TokenIndex {
 public:
  explicit TokenIndex(std::size_t count) {
    const std::size_t wanted = std::bit_ceil(std::max<std::size_t>(count * 2, 16));
    keys_.resize(wanted);
    positions_.assign(wanted, kAbsent);
    mask_ = wanted - 1;
  }

  // Enters the token at `position`; false when the token is already there.
  bool insert(std::uint64_t token, std::uint32_t position) {
    for (std::size_t slot = hash(token);; slot = (slot + 1) & mask_) {
      if (positions_[slot] == kAbsent) {
        keys_[slot] = token;
        positions_[slot] = position;
        return true;
      }
      if (keys_[slot] == token) return false;
    }
  }

  std::uint32_t find(std::uint64_t token) const {
    for (std::size_t slot = hash(token);; slot = (slot + 1) & mask_) {
      if (positions_[slot] == kAbsent) return kAbsent;
      if (keys_[slot] == token) return positions_[slot];
    }
  }

 private:
  std::size_t hash(std::uint64_t token) const {
    token ^= token >> 33;
    token *= 0xFF51AFD7ED558CCDu;
    token ^= token >> 33;
    return static_cast<std::size_t>(token) & mask_;
  }

  std::vector<std::uint64_t> keys_;
  std::vector<std::uint32_t> positions_;
  std::size_t mask_ = 0;
};

// Prefix sums over slots that count elements up and down.
class Counts {
 public:
  explicit Counts(std::size_t slots) : tree_(slots + 1, 0) {}
  void add(std::size_t slot, std::int64_t amount) {
    for (std::size_t at = slot + 1; at < tree_.size(); at += at & (~at + 1)) tree_[at] += amount;
  }
  // The sum over the slots below `slot`.
  std::int64_t before(std::size_t slot) const {
    std::int64_t sum = 0;
    for (std::size_t at = slot; at > 0; at -= at & (~at + 1)) sum += tree_[at];
    return sum;
  }

 private:
  std::vector<std::int64_t> tree_;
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
  Counts counts(slots + 1);
  for (std::size_t slot = 0; slot < slots; ++slot) counts.add(slot, 1);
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

std::vector<std::uint64_t> display_tokens(const ListDriver& driver, const ListTokens& tokens) {
  const std::span<const std::uint64_t> rows = tokens.rows;
  std::function<std::uint64_t(std::uint64_t)> section_of;
  if (tokens.sections) {
    const std::span<const std::uint64_t> sections = *tokens.sections;
    section_of = [sections](std::uint64_t row) {
      return row < sections.size() ? sections[static_cast<std::size_t>(row)] : 0;
    };
  }
  const DisplayLayout layout =
      DisplayLayout::solve(rows.size(), section_of, supplement_conditions(driver));
  std::vector<std::uint64_t> shown;
  shown.reserve(layout.rows.size());
  std::size_t next_header = 0;
  for (std::size_t at = 0; at < layout.rows.size(); ++at) {
    const DisplayRow& row = layout.rows[at];
    switch (row.kind) {
      case DisplayRow::Kind::Item:
        shown.push_back(row.value < rows.size() ? rows[static_cast<std::size_t>(row.value)] : 0);
        break;
      case DisplayRow::Kind::SectionHeader:
        shown.push_back(layout.headers[next_header++].second);
        break;
      case DisplayRow::Kind::Supplement:
        shown.push_back(supplement_token(static_cast<CellKind>(row.value)));
        break;
    }
  }
  return shown;
}

SyncResult list_sync(RNode list, const ListTokens& before, const ListTokens& after) {
  const std::shared_ptr<const ListDriver> driver =
      tree::with_tree([&](tree::TreeOps& tree) { return tree.list_driver(list); });
  if (!driver) return SyncResult::Nothing;
  const std::vector<std::uint64_t> old_rows = display_tokens(*driver, before);
  const std::vector<std::uint64_t> new_rows = display_tokens(*driver, after);
  std::optional<std::vector<props::RowDelta>> splice = diff_rows(old_rows, new_rows);
  if (!splice) {
    tree::with_tree([&](tree::TreeOps& tree) { tree.list_reload(list); });
    return SyncResult::Reloaded;
  }
  if (splice->empty()) {
    list_refresh_rows(list);
    return SyncResult::Nothing;
  }
  tree::with_tree([&](tree::TreeOps& tree) { tree.list_splice_rows(list, std::move(*splice)); });
  list_refresh_rows(list);
  return SyncResult::Edited;
}

void list_refresh_rows(RNode list) {
  std::shared_ptr<const ListDriver> driver;
  std::vector<LiveCell> live;
  tree::with_tree([&](tree::TreeOps& tree) {
    driver = tree.list_driver(list);
    if (driver) live = tree.list_live_cells(list);
  });
  if (!driver || live.empty()) return;

  std::unordered_multimap<std::uint64_t, std::size_t> by_token;
  by_token.reserve(live.size());
  for (std::size_t at = 0; at < live.size(); ++at) by_token.emplace(live[at].token, at);
  std::vector<std::optional<std::uint64_t>> found(live.size());
  std::size_t missing = live.size();
  auto mark = [&](std::uint64_t token, std::uint64_t value) {
    const auto [first, last] = by_token.equal_range(token);
    for (auto it = first; it != last; ++it) {
      if (found[it->second]) continue;
      found[it->second] = value;
      --missing;
    }
  };

  // Walks the rows until every live cell has been seen; a token shown twice is found at its
  // first row.
  if (const std::shared_ptr<SectionMap> sections = section_map(list)) {
    sections->ensure();
    const std::size_t length = sections->len();
    for (std::size_t at = 0; at < length && missing > 0; ++at) {
      const std::optional<DisplayRow> row = sections->row(at);
      if (!row) break;
      switch (row->kind) {
        case DisplayRow::Kind::Item:
          mark(driver->token_at(row->value), row->value);
          break;
        case DisplayRow::Kind::SectionHeader:
          mark(sections->header_token_at(at).value_or(0), row->value);
          break;
        case DisplayRow::Kind::Supplement:
          mark(supplement_token(static_cast<CellKind>(row->value)), 0);
          break;
      }
    }
  } else {
    const std::uint64_t count = driver->row_count();
    for (std::uint64_t row = 0; row < count && missing > 0; ++row) {
      mark(driver->token_at(row), row);
    }
  }

  std::vector<CellKey> refreshed;
  for (std::size_t at = 0; at < live.size(); ++at) {
    if (!found[at]) continue;
    const LiveCell& cell = live[at];
    const bool rebinds = cell.kind == CellKind::Item || cell.kind == CellKind::SectionHeader;
    if (rebinds && cell.rebind && *cell.rebind) (*cell.rebind)(*found[at]);
    refreshed.push_back(cell.key);
  }
  vesk_reactive::flush_sync();
  if (refreshed.empty()) return;
  tree::with_tree([&](tree::TreeOps& tree) {
    for (const CellKey key : refreshed) tree.list_layout_cell(list, key);
  });
}

}  // namespace vesk_core::list
