/*
 * Turns the difference between two key lists into steps: removals, then at most one move, then
 * insertions. The held list is replaced first and the steps are worked out from its old copy. When
 * the keys common to both lists need more than one move, the answer is a reset instead of steps.
 */
#include <vesk_persistence/adoption.hpp>

#include <algorithm>
#include <unordered_set>
#include <utility>

namespace vesk_persistence {

Adoption adopt_keys(std::vector<std::uint64_t>& held, std::vector<std::uint64_t> fresh) {
  if (fresh == held) return AdoptUnchanged{};
  std::vector<std::uint64_t> old = std::exchange(held, fresh);
  const std::unordered_set<std::uint64_t> in_new(fresh.begin(), fresh.end());
  const std::unordered_set<std::uint64_t> in_old(old.begin(), old.end());
  std::vector<Delta> steps;
  // Walks backwards so that each index still holds after the removals before it: going from
  // [1,2,3] to [2] gives remove 2, then remove 0.
  for (std::size_t i = old.size(); i-- > 0;) {
    if (!in_new.contains(old[i])) steps.emplace_back(DeltaRemove{i, old[i]});
  }
  std::vector<std::uint64_t> kept_old;
  std::vector<std::uint64_t> kept_new;
  for (const auto key : old) {
    if (in_new.contains(key)) kept_old.push_back(key);
  }
  for (const auto key : fresh) {
    if (in_old.contains(key)) kept_new.push_back(key);
  }
  std::vector<std::uint64_t> working = kept_old;
  if (kept_old != kept_new) {
    std::size_t k = 0;
    while (k < kept_old.size() && kept_old[k] == kept_new[k]) ++k;
    const std::uint64_t v = kept_old[k];
    const std::uint64_t r = kept_new[k];
    const auto position_in = [](const std::vector<std::uint64_t>& list, std::uint64_t key) {
      return static_cast<std::size_t>(std::find(list.begin(), list.end(), key) - list.begin());
    };
    // First tries to push the displaced key forward: [1,2,3] to [2,3,1] is one move of key 1 from
    // 0 to 2.
    std::vector<std::uint64_t> attempt = kept_old;
    attempt.erase(attempt.begin() + static_cast<std::ptrdiff_t>(k));
    const std::size_t v_to = position_in(kept_new, v);
    attempt.insert(attempt.begin() + static_cast<std::ptrdiff_t>(std::min(v_to, attempt.size())),
                   v);
    if (attempt == kept_new) {
      steps.emplace_back(DeltaMove{k, v_to, v});
    } else {
      // Otherwise tries to pull the wanted key back: [1,2,3] to [3,1,2] is one move of key 3 from
      // 2 to 0.
      attempt = kept_old;
      const std::size_t r_from = position_in(kept_old, r);
      attempt.erase(attempt.begin() + static_cast<std::ptrdiff_t>(r_from));
      attempt.insert(attempt.begin() + static_cast<std::ptrdiff_t>(k), r);
      if (attempt != kept_new) return AdoptReset{};
      steps.emplace_back(DeltaMove{r_from, k, r});
    }
    working = kept_new;
  }
  // Ascending order makes each index final, since everything before it is already in place.
  for (std::size_t i = 0; i < fresh.size(); ++i) {
    if (in_old.contains(fresh[i])) continue;
    if (i > working.size()) return AdoptReset{};
    steps.emplace_back(DeltaInsert{i, fresh[i]});
    working.insert(working.begin() + static_cast<std::ptrdiff_t>(i), fresh[i]);
  }
  if (working != fresh) return AdoptReset{};
  return steps;
}

}  // namespace vesk_persistence
