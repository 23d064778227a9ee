// What a pager keeps between its native view's reports, and the check that decides whether a
// settle report still applies to the pages on offer; the creation and change records of a native
// pager view.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

namespace vesk_spec::controls::pager {

struct PagerState {
  std::vector<std::uint64_t> pages;  // the page numbers currently offered, in display order
  std::uint64_t generation = 0;      // the number of the current set of pages
  std::uint64_t current = 0;         // the page number shown now

  // True exactly when `generation` is the current one and `page` is offered; a report from an
  // earlier generation is stale even for a page that is still listed.
  bool accepts(std::uint64_t report_generation, std::uint64_t page) const {
    return report_generation == generation &&
           std::find(pages.begin(), pages.end(), page) != pages.end();
  }

  friend bool operator==(const PagerState&, const PagerState&) = default;
};

// Creation record of a "vesk.piece.pager" view.
struct PagerProps {
  std::uint64_t page_count = 0;
  bool reports_progress = false;  // the view sends "progress" messages

  friend bool operator==(const PagerProps&, const PagerProps&) = default;
};

// Change record of a "vesk.piece.pager" view: a copy of the state.
struct PagerPatch {
  std::vector<std::uint64_t> pages;
  std::uint64_t generation = 0;
  std::uint64_t current = 0;

  friend bool operator==(const PagerPatch&, const PagerPatch&) = default;
};

}  // namespace vesk_spec::controls::pager
