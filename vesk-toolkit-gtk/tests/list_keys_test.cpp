// The row the keyboard moves to in a list whose headers may not be chosen.
#include "list_keys_internal.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

namespace vesk_toolkit_gtk::list {
namespace {

// Rows from a picture: "H" a header (never chosen), any other letter a row that may be.
std::function<bool(std::uint64_t)> choosable_in(std::string_view picture) {
  return [picture](std::uint64_t row) { return row < picture.size() && picture[row] != 'H'; };
}

TEST(RowSteps, StepsPassOverHeadersAndStopAtTheEnds) {
  struct Case {
    const char* rows;
    std::optional<std::uint64_t> from;
    RowStep step;
    std::optional<std::uint64_t> to;
  };
  using R = RowStep;
  const Case cases[] = {
      // Down and up over a header; at an end a step stays.
      {"HaaHaa", 2, R::Next, 4},
      {"HaaHaa", 4, R::Previous, 2},
      {"HaaHaa", 5, R::Next, 5},
      {"HaaHaa", 1, R::Previous, 1},
      // Home and End find the first and last rows that may be chosen.
      {"HaaHaaH", 4, R::First, 1},
      {"HaaHaaH", 1, R::Last, 5},
      // A page of 3 rows, landing on a header, goes on past it in its direction.
      {"aaaHaaa", 0, R::PageDown, 4},
      {"aaaHaaa", 6, R::PageUp, 2},
      {"aaaaHHH", 1, R::PageDown, 3},
      // From no row: the first row that may be chosen, or the last one for End and Page Up.
      {"Haa", std::nullopt, R::Next, 1},
      {"Haa", std::nullopt, R::Previous, 1},
      {"aaH", std::nullopt, R::Last, 1},
      {"aaH", std::nullopt, R::PageUp, 1},
      // A row past the list counts as the last one.
      {"aa", 9, R::Previous, 0},
      // Nothing to choose, nowhere to go.
      {"HH", 0, R::Next, std::nullopt},
      {"", std::nullopt, R::First, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.rows << " from " << (c.from ? *c.from : 99) << " step "
                                      << static_cast<int>(c.step));
    const std::string_view rows = c.rows;
    EXPECT_EQ(step_row(c.from, c.step, rows.size(), 3, choosable_in(rows)), c.to);
  }
}

}  // namespace
}  // namespace vesk_toolkit_gtk::list
