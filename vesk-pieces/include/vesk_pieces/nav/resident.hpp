// Resident pages: the detail pages a sidebar selector keeps built while other items are shown,
// and the rules that split them by the selection, keep or evict them by the current items, and
// put them in item order.
#pragma once

#include <vesk_pieces/nav/host.hpp>

#include <vesk_reactive/keys.hpp>

#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace vesk_pieces::nav {

struct ResidentPage {
  std::string key;  // the route string of the item the page was built for
  vesk_reactive::ScopeKey scope;
  RNode page;  // its "vesk.nav_page"
};

using ResidentPages = std::vector<ResidentPage>;

// (pages of the selected key, all others), each in the pages' order; none selected matches none.
std::pair<ResidentPages, ResidentPages> split_by_selection(
    ResidentPages pages, const std::optional<std::string>& selected);
// (kept, evicted): a page is kept when its key is one of the item keys or the selected key.
std::pair<ResidentPages, ResidentPages> split_keep_evict(
    ResidentPages pages, std::span<const std::string> item_keys,
    const std::optional<std::string>& selected);
// The pages in item order: for each item key, the first page with that key; keys without a page
// and later pages of a key already taken are left out. Item keys may repeat: each page is taken
// once.
ResidentPages reorder_resident(ResidentPages pages, std::span<const std::string> item_keys);
// Tears a page down: disposes its scope, forgets its size in `page_sizes` and removes its node's
// subtree from the tree.
void evict_page(ResidentPage page, const PageSizes& page_sizes);

}  // namespace vesk_pieces::nav
