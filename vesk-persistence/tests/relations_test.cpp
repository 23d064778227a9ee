#include <vesk_persistence/relations.hpp>

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

TEST(Relations, SingularOfTableNames) {
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"categories", "category"},
      {"buses", "bus"},
      {"bus", "bu"},
      {"status", "statu"},
      {"series", "sery"},
      {"dishes", "dish"},
      {"data", "data"},
      {"s", ""},
      {"", ""},
      {"ab", "ab"},
      {"ies", "y"},
      {"xes", "x"},
      {"boxes", "box"},
      {"matches", "match"},
      {"tasks", "task"},
      {"Tasks", "Task"},
  };
  for (const auto& [plural, expected] : cases) {
    EXPECT_EQ(vesk_persistence::relations::singular(plural), expected) << plural;
  }
}

}  // namespace
