// The row the keyboard moves to in a list whose headers may not be chosen.
#include "list_keys_internal.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// Typing into an outline: each key of a sequence selects a row (or leaves the selection), which the
// next key starts from.
TEST(TypeSelect, SelectsTheNextRowBeginningWithWhatWasTypedUntilAPause) {
  const std::vector<std::string> rows{"Apple",
                                      "avocado",
                                      "",
                                      "Banana",
                                      "blueberry",
                                      "\xc3\x89"
                                      "clair",
                                      "Party gifts, bananas"};
  const auto text_of = [&](std::uint64_t row) { return rows.at(row); };
  struct Key {
    const char* typed;
    std::uint32_t time;
    std::optional<std::uint64_t> selected;  // after the key
  };
  struct Case {
    const char* what;
    std::optional<std::uint64_t> from;
    std::vector<Key> keys;
  };
  constexpr std::uint32_t kLater = TypeSelect::kPauseMs + 1;
  const Case cases[] = {
      {"a first letter from no row", std::nullopt, {{"b", 10, 3}}},
      {"case is ignored", std::nullopt, {{"A", 10, 0}, {"V", 20, 1}}},
      {"a new search starts after the selected row", 3, {{"b", 10, 4}}},
      {"and wraps around", 4, {{"b", 10, 3}}},
      {"a search that goes on keeps a row that still matches", 0, {{"b", 10, 3}, {"a", 20, 3}}},
      {"and moves on to one that matches the longer text", 0, {{"b", 10, 3}, {"l", 20, 4}}},
      {"a letter typed again steps to the next row with it",
       0,
       {{"b", 10, 3}, {"b", 20, 4}, {"b", 30, 3}}},
      {"nothing matches: the selection stays", 1, {{"b", 10, 3}, {"x", 20, std::nullopt}}},
      {"after a pause the typing begins afresh",
       0,
       {{"b", 10, 3}, {"a", 10 + kLater, 0}, {"v", 20 + kLater, 1}}},
      {"within the pause it goes on", 0, {{"b", 10, 3}, {"l", 10 + TypeSelect::kPauseMs, 4}}},
      {"key times that wrap around count the time between",
       0,
       {{"b", 0xFFFFFF00u, 3}, {"l", 0x100, 4}}},
      {"letters beyond ASCII fold too", std::nullopt, {{"\xc3\xa9", 10, 5}}},
      {"accents are ignored however much is typed",
       std::nullopt,
       {{"e", 10, 5}, {"c", 20, 5}, {"L", 30, 5}}},
      {"an accented letter typed finds the plain one", std::nullopt, {{"\xc3\x81", 10, 0}}},
      {"a later word when no text begins with what was typed",
       std::nullopt,
       {{"g", 10, 6}, {"I", 20, 6}}},
      {"but a text that begins with it comes first, wherever it is",
       4,
       {{"b", 10, 3}, {"a", 20, 3}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TypeSelect typing;
    std::optional<std::uint64_t> current = c.from;
    for (const Key& key : c.keys) {
      const auto row = typing.type(key.typed, key.time, rows.size(), current, text_of);
      EXPECT_EQ(row, key.selected) << "after typing " << key.typed;
      if (row) current = row;
    }
  }
  // Rows without text are never chosen, and no rows give nothing.
  TypeSelect typing;
  EXPECT_EQ(typing.type("a", 10, 3, std::nullopt, [](std::uint64_t) { return std::string(); }),
            std::nullopt);
  EXPECT_EQ(typing.type("a", 20, 0, std::nullopt, text_of), std::nullopt);
  EXPECT_TRUE(typing.typing(20));
  EXPECT_FALSE(typing.typing(20 + kLater));
}

}  // namespace
}  // namespace vesk_toolkit_gtk::list
