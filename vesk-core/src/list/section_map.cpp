// Solving a list's display rows and the per-thread registry of section maps.
#include <vesk_core/list/section_map.hpp>

#include <algorithm>
#include <bit>
#include <iterator>
#include <optional>
#include <unordered_map>

namespace vesk_core::list {

namespace {

// Works out what each display row of a list shows and translates between display rows and source
// rows. DisplayLayout::solve arranges supplementary rows, section headers and items;
// DriverSectionMap keeps that result, or just a head, a row count and a tail for a list without
// sections. Its queries call ensure() first, which renews the arrangement when it is out of date.
// register_sections records a map weakly per list, and section_map finds it again, so whoever
// registered the map has to keep it alive.
constexpr std::uint64_t kHeaderMultiplier = 0x9E3779B97F4A7C15;
constexpr std::uint64_t kHeaderMask = 0xD1B54A32D192ED03;

// A map over a driver: the layout is solved again when marked stale or when the driver's row
// count no longer matches it. The driver's callbacks run before the map's lists are touched, so
// a callback that queries the map sees the previous arrangement. A list without sections is
// never solved: its rows are a few supplementary rows around the source rows, answered from the
// row count alone, so that no query walks the rows.
class DriverSectionMap final : public SectionMap {
 public:
  // The driver must not be null, and driver_ must stay declared before plain_, whose initializer
  // reads it.
  explicit DriverSectionMap(std::shared_ptr<const ListDriver> driver)
      : driver_(std::move(driver)), plain_(!driver_->sections) {}

  std::size_t len() override {
    ensure();
    if (plain_) return head_.size() + count_ + tail_.size();
    return layout_.rows.size();
  }
  // With a top inset and a header in front, source row 3 of a plain list stands at display row 5.
  std::optional<std::size_t> display_of(std::uint64_t source_row) override {
    ensure();
    if (plain_) {
      if (source_row >= count_) return std::nullopt;
      return head_.size() + static_cast<std::size_t>(source_row);
    }
    if (source_row >= layout_.row_display.size()) return std::nullopt;
    return layout_.row_display[source_row];
  }
  // The binary search relies on solve appending headers in rising display order. A plain list has
  // no headers, so it answers none.
  std::optional<std::uint64_t> header_token_at(std::size_t display_row) override {
    ensure();
    const auto& headers = layout_.headers;
    const auto at = std::lower_bound(headers.begin(), headers.end(), display_row,
                                     [](const std::pair<std::size_t, std::uint64_t>& header,
                                        std::size_t row) { return header.first < row; });
    if (at == headers.end() || at->first != display_row) return std::nullopt;
    return at->second;
  }
  std::optional<DisplayRow> row(std::size_t display_row) override {
    ensure();
    if (plain_) return plain_row(display_row);
    if (display_row >= layout_.rows.size()) return std::nullopt;
    return layout_.rows[display_row];
  }
  std::optional<std::size_t> supplement_row(CellKind kind) override {
    ensure();
    // Supplementary rows stand in the first three and the last two places only.
    const std::size_t count = len();
    auto is_wanted = [&](std::size_t index) {
      const std::optional<DisplayRow> row = at(index);
      return row && row->kind == DisplayRow::Kind::Supplement &&
             row->value == static_cast<std::uint8_t>(kind);
    };
    // Top inset, header and empty content can fill display rows 0 to 2. In a short list the two
    // loops look at some rows twice, which changes nothing.
    for (std::size_t index = 0; index < std::min<std::size_t>(count, 3); ++index) {
      if (is_wanted(index)) return index;
    }
    // Starting at 0 for fewer than two rows keeps count - 2 from wrapping around.
    for (std::size_t index = count >= 2 ? count - 2 : 0; index < count; ++index) {
      if (is_wanted(index)) return index;
    }
    return std::nullopt;
  }
  // The number of display rows before the first item, the first section header included: top
  // inset, section header, item gives 2. With no items it is the place of the footer or bottom
  // inset, so a header and empty content still count.
  std::size_t lead() override {
    ensure();
    if (plain_) return head_.size();
    if (!layout_.row_display.empty()) return layout_.row_display.front();
    for (std::size_t index = 0; index < layout_.rows.size(); ++index) {
      const DisplayRow& row = layout_.rows[index];
      if (row.kind == DisplayRow::Kind::Supplement &&
          (row.value == static_cast<std::uint8_t>(CellKind::Footer) ||
           row.value == static_cast<std::uint8_t>(CellKind::BottomInset))) {
        return index;
      }
    }
    return layout_.rows.size();
  }
  // Gives the first and last display rows of the item's section and the offset that turns them
  // into source rows. Rows that are not items have no span.
  std::optional<RowSpan> span(std::size_t display_row) override {
    ensure();
    if (plain_) {
      const std::optional<DisplayRow> row = plain_row(display_row);
      if (!row || row->kind != DisplayRow::Kind::Item) return std::nullopt;
      // An item row was found, so count_ is at least 1 and the subtraction cannot wrap.
      return RowSpan{head_.size(), head_.size() + count_ - 1, head_.size()};
    }
    if (display_row >= layout_.rows.size()) return std::nullopt;
    const DisplayRow& row = layout_.rows[display_row];
    if (row.kind != DisplayRow::Kind::Item || layout_.row_display.empty()) return std::nullopt;
    RowSpan found;
    // Items of one section stand together, so the offset holds for the whole span. With section
    // headers at display rows 0 and 4 and source rows 3 to 5 at display rows 5 to 7, row 6 shows
    // source row 4 and the offset is 2.
    found.offset = display_row - static_cast<std::size_t>(row.value);
    const auto& headers = layout_.headers;
    if (headers.empty()) {
      found.first = layout_.row_display.front();
      found.last = layout_.row_display.back();
      return found;
    }
    // The first header after the row; the row's own header stands just before it.
    const auto after = std::upper_bound(
        headers.begin(), headers.end(), display_row,
        [](std::size_t row_at, const std::pair<std::size_t, std::uint64_t>& header) {
          return row_at < header.first;
        });
    if (after == headers.begin()) return std::nullopt;
    found.first = std::prev(after)->first + 1;
    // A section ends just before the next header; the last one ends at the last item, which leaves
    // out the footer and bottom inset.
    found.last = after != headers.end() ? after->first - 1 : layout_.row_display.back();
    return found;
  }
  // Counts the source rows shown strictly above display_row, so passing the row after a range
  // gives the range's exclusive end.
  std::uint64_t source_rows_before(std::size_t display_row) override {
    ensure();
    if (plain_) {
      if (display_row <= head_.size()) return 0;
      // Rows in the tail or beyond it count as after the last source row.
      return std::min<std::uint64_t>(display_row - head_.size(), count_);
    }
    const auto& rows = layout_.row_display;
    return static_cast<std::uint64_t>(std::lower_bound(rows.begin(), rows.end(), display_row) -
                                      rows.begin());
  }
  // Needed when the arrangement changes but the row count does not, as after a reorder; ensure()
  // notices only a changed count by itself. The work waits for the next query.
  void mark_stale() override { stale_ = true; }

  void ensure() override {
    const std::uint64_t count = driver_->row_count();
    if (plain_) {
      if (!stale_ && count == count_) return;
      const SupplementConditions supplements = supplement_conditions(*driver_);
      head_.clear();
      tail_.clear();
      auto supplement = [](CellKind kind) {
        return DisplayRow{DisplayRow::Kind::Supplement, static_cast<std::uint8_t>(kind)};
      };
      if (supplements[0]) head_.push_back(supplement(CellKind::TopInset));
      if (supplements[1]) head_.push_back(supplement(CellKind::Header));
      // Unlike the other rows, the empty content depends on the count, so the head has to be built
      // again when the list empties or fills.
      if (supplements[2] && count == 0) head_.push_back(supplement(CellKind::Empty));
      if (supplements[3]) tail_.push_back(supplement(CellKind::Footer));
      if (supplements[4]) tail_.push_back(supplement(CellKind::BottomInset));
      count_ = static_cast<std::size_t>(count);
      stale_ = false;
      return;
    }
    if (!stale_ && count == layout_.row_display.size()) return;
    const std::function<std::uint64_t(std::uint64_t)> no_sections;
    DisplayLayout solved =
        DisplayLayout::solve(count, driver_->sections ? driver_->sections->section_of : no_sections,
                             supplement_conditions(*driver_));
    // Replaced only once solve has returned: if section_of throws, the old layout and the stale
    // flag stay as they were.
    layout_ = std::move(solved);
    stale_ = false;
  }

 private:
  // The display row at `index` as last ensured.
  std::optional<DisplayRow> at(std::size_t index) const {
    if (plain_) return plain_row(index);
    if (index >= layout_.rows.size()) return std::nullopt;
    return layout_.rows[index];
  }
  // Takes the head and the source rows off the index in turn. With one head row, 10 source rows
  // and one tail row, index 5 is source row 4, index 11 is the tail row and index 12 is none.
  std::optional<DisplayRow> plain_row(std::size_t index) const {
    if (index < head_.size()) return head_[index];
    index -= head_.size();
    if (index < count_) return DisplayRow{DisplayRow::Kind::Item, index};
    index -= count_;
    if (index < tail_.size()) return tail_[index];
    return std::nullopt;
  }

  std::shared_ptr<const ListDriver> driver_;
  bool plain_ = false;
  DisplayLayout layout_;
  // Without sections: the rows before and after the source rows, and their count.
  std::vector<DisplayRow> head_;
  std::vector<DisplayRow> tail_;
  std::size_t count_ = 0;
  // Starts true so that the first query builds the arrangement even when the driver has 0 rows,
  // which would match the initial count.
  bool stale_ = true;
};

}  // namespace

// `earlier` counts the previous runs of the same section, so a section that appears twice gets two
// different tokens. For the first run the product is 0 and the token depends on the section alone.
std::uint64_t header_token(std::uint64_t section, std::uint64_t earlier) {
  return std::rotl(section ^ (earlier * kHeaderMultiplier), 29) ^ kHeaderMask;
}

// The order is top inset, header, empty content, footer, bottom inset; solve and ensure read the
// flags by position. The third flag only says that empty content exists, and the check for 0 rows
// is made there.
SupplementConditions supplement_conditions(const ListDriver& driver) {
  const ListSupplements& supplements = driver.supplements;
  return {supplements.insets.top > 0, static_cast<bool>(supplements.header),
          static_cast<bool>(supplements.empty), static_cast<bool>(supplements.footer),
          supplements.insets.bottom > 0};
}

// Asks section_of once per source row, in order, and starts a header wherever the answer changes.
// Sections 7, 7, 9, 7 without supplementary rows give headers at display rows 0, 3 and 5 and items
// at 1, 2, 4 and 6; the header at 5 is the second for section 7, so its token uses earlier = 1.
DisplayLayout DisplayLayout::solve(std::uint64_t count,
                                   const std::function<std::uint64_t(std::uint64_t)>& section_of,
                                   const SupplementConditions& supplements) {
  DisplayLayout layout;
  const std::size_t rows = static_cast<std::size_t>(count);
  // The 5 covers the supplementary rows and the quarter is room for headers; more headers than
  // that only make the vector grow.
  layout.rows.reserve(rows + rows / 4 + 5);
  layout.row_display.reserve(rows);
  auto supplement = [&](CellKind kind) {
    layout.rows.push_back(
        DisplayRow{DisplayRow::Kind::Supplement, static_cast<std::uint8_t>(kind)});
  };
  if (supplements[0]) supplement(CellKind::TopInset);
  if (supplements[1]) supplement(CellKind::Header);
  if (supplements[2] && count == 0) supplement(CellKind::Empty);

  std::unordered_map<std::uint64_t, std::uint64_t> headers_made;
  std::uint64_t previous_section = 0;
  for (std::uint64_t source = 0; source < count; ++source) {
    if (section_of) {
      const std::uint64_t section = section_of(source);
      // The test for source 0 gives the first row a header even when its section is 0, the
      // starting value of previous_section.
      if (source == 0 || section != previous_section) {
        std::uint64_t& made = headers_made[section];
        // Must come before the header is pushed, while rows.size() is still the header's own
        // display row.
        layout.headers.emplace_back(layout.rows.size(), header_token(section, made));
        ++made;
        layout.rows.push_back(DisplayRow{DisplayRow::Kind::SectionHeader, source});
      }
      previous_section = section;
    }
    layout.row_display.push_back(layout.rows.size());
    layout.rows.push_back(DisplayRow{DisplayRow::Kind::Item, source});
  }

  if (supplements[3]) supplement(CellKind::Footer);
  if (supplements[4]) supplement(CellKind::BottomInset);
  return layout;
}

// Replaces an earlier map of the same list and drops entries whose maps have died. The registry
// does not own the map, so the returned pointer has to be kept.
std::shared_ptr<SectionMap> register_sections(RNode list,
                                              std::shared_ptr<const ListDriver> driver) {
  std::shared_ptr<SectionMap> map = std::make_shared<DriverSectionMap>(std::move(driver));
  SECTION_MAPS.with([&](std::unordered_map<RNode, std::weak_ptr<SectionMap>>& maps) {
    std::erase_if(maps, [](const auto& entry) { return entry.second.expired(); });
    maps[list] = map;
  });
  return map;
}

// Null when the list has no entry or its map is no longer held by anyone.
std::shared_ptr<SectionMap> section_map(RNode list) {
  return SECTION_MAPS.with_shared(
      [&](const std::unordered_map<RNode, std::weak_ptr<SectionMap>>& maps) {
        auto it = maps.find(list);
        return it != maps.end() ? it->second.lock() : nullptr;
      });
}

}  // namespace vesk_core::list
