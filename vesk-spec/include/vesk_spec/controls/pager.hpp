// What a pager keeps between its native view's reports, and the check that decides whether a
// settle report still applies to the pages on offer.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

namespace vesk_spec::controls::pager {

struct PagerState {
  std::vector<std::uint64_t> pages;  // the page numbers currently offered
  std::uint64_t generation = 0;      // the number of the current set of pages

  // True exactly when `generation` is the current one and `page` is offered; a report from an
  // earlier generation is stale even for a page that is still listed.
  bool accepts(std::uint64_t report_generation, std::uint64_t page) const {
    return report_generation == generation &&
           std::find(pages.begin(), pages.end(), page) != pages.end();
  }

  friend bool operator==(const PagerState&, const PagerState&) = default;
};

}  // namespace vesk_spec::controls::pager
