/*
 * Manages pages that stay built while they are not selected. The split functions divide a list by
 * selection or by the current items, reorder_resident puts the kept pages in item order, and
 * evict_page frees a page that is no longer wanted. The lists are taken by value and their pages
 * moved, so a caller must go on with the returned lists.
 */
#include <vesk_pieces/nav/resident.hpp>

#include <vesk_core/tree/access.hpp>
#include <vesk_core/tree/tree_ops.hpp>

#include <vesk_reactive/scope.hpp>

#include <algorithm>
#include <unordered_set>

namespace vesk_pieces::nav {

namespace {

// Pages that pass the test go first in the pair, and both lists keep the incoming order.
template <typename Test>
std::pair<ResidentPages, ResidentPages> split(ResidentPages pages, Test test) {
  std::pair<ResidentPages, ResidentPages> lists;
  for (ResidentPage& page : pages) {
    (test(page) ? lists.first : lists.second).push_back(std::move(page));
  }
  return lists;
}

}  // namespace

std::pair<ResidentPages, ResidentPages> split_by_selection(
    ResidentPages pages, const std::optional<std::string>& selected) {
  // With no selection every page lands in the second list.
  return split(std::move(pages),
               [&](const ResidentPage& page) { return selected && page.key == *selected; });
}

std::pair<ResidentPages, ResidentPages> split_keep_evict(
    ResidentPages pages, std::span<const std::string> item_keys,
    const std::optional<std::string>& selected) {
  return split(std::move(pages), [&](const ResidentPage& page) {
    // The selected page is kept even when its key is no longer among the items.
    if (selected && page.key == *selected) return true;
    return std::find(item_keys.begin(), item_keys.end(), page.key) != item_keys.end();
  });
}

// Pages a, b, c with keys c, a, c give c, a. Page b is left out without its scope being disposed
// or its node removed, so pages to be freed must be split off and evicted beforehand.
ResidentPages reorder_resident(ResidentPages pages, std::span<const std::string> item_keys) {
  // A key met again among the items would name the same page a second time; it is skipped.
  std::vector<std::size_t> positions;
  std::unordered_set<std::size_t> taken;
  for (const std::string& key : item_keys) {
    auto found = std::find_if(pages.begin(), pages.end(),
                              [&](const ResidentPage& page) { return page.key == key; });
    if (found == pages.end()) continue;
    const auto position = static_cast<std::size_t>(found - pages.begin());
    if (taken.insert(position).second) positions.push_back(position);
  }
  ResidentPages ordered;
  ordered.reserve(positions.size());
  // Moved only after all lookups are done, since a moved page no longer has a dependable key to
  // compare.
  for (const std::size_t position : positions) ordered.push_back(std::move(pages[position]));
  return ordered;
}

void evict_page(ResidentPage page, const PageSizes& page_sizes) {
  // The scope goes first, so the page's reactions have ended before its nodes disappear.
  vesk_reactive::Scope(page.scope).dispose();
  if (page_sizes) page_sizes->erase(page.page);
  vesk_core::tree::with_tree(
      [&](vesk_core::tree::TreeOps& tree) { tree.remove_subtree(page.page); });
}

}  // namespace vesk_pieces::nav
