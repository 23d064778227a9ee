// The order the scene's index keeps its entries in from the start (importance: starred first,
// dated before undated by due date, then by name, then by id), on generated items whose texts
// share long beginnings, differ only past the packed part of the key, or tie altogether.
#include "../../scene/index.hpp"

#include <veskapp/model/document.hpp>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <random>
#include <string>
#include <tuple>
#include <vector>

namespace veskapp::scene::detail {
namespace {

constexpr std::string_view kOrderActor = "0123456789abcdef0123456789abcdef";

// The order as the whole tuple of an entry's parts compares.
auto order_parts(const Entry& entry) {
  return std::make_tuple(!entry.star, entry.due.empty(), entry.due, std::string_view(*entry.name),
                         entry.id);
}

TEST(PlannerIndexOrder, EntriesStartInImportanceOrderAsTheirWholeKeysCompare) {
  // Titles tying on the first 23 bytes and differing after them, differing inside them, one a
  // beginning of another (with a zero byte after the shorter one's end too), upper and lower case
  // (names are lower-cased), bytes above 0x7F, blank titles (no name yet) and duplicates.
  const std::string long_start = "a shared beginning of thirty bytes ";
  const std::vector<std::string> titles = {
      "Task number 1",
      "task number 10",
      "task number 1000",
      "task number 1001",
      long_start + "one",
      long_start + "two",
      long_start.substr(0, 22) + "x",
      long_start.substr(0, 22) + "y",
      long_start.substr(0, 23),
      long_start.substr(0, 24),
      "ab",
      std::string("ab\0c", 4),
      "AB",
      "\xC3\x89t\xC3\xA9",  // "Été"
      "zzz",
      "\xF0\x9F\x98\x80 smile",
      "",
      "   ",
  };
  const std::vector<std::string> dues = {"", "", "", "2026-03-10", "2026-03-09", "2025-12-31"};
  for (unsigned seed = 1; seed <= 6; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 random(seed);
    ItemMap items;
    for (std::size_t i = 0; i < 400; ++i) {
      const std::string id = fmt::format("{:032x}", (i * 2654435761u + seed) % 1000003);
      auto kind = random() % 4 == 0 ? model::Kind::note : model::Kind::task;
      if (random() % 10 == 0) kind = model::Kind::list;
      model::Document document = model::Document::make(id, kind);
      ASSERT_FALSE(document.set(kOrderActor, "title", titles[random() % titles.size()]));
      if (kind != model::Kind::list) {
        ASSERT_FALSE(document.set(kOrderActor, "star", random() % 3 == 0 ? "1" : "0"));
        ASSERT_FALSE(document.set(kOrderActor, "due", dues[random() % dues.size()]));
      }
      items.insert_or_assign(id, std::make_shared<const model::Document>(std::move(document)));
    }
    const Index index(items);
    const auto& entries = index.entries();
    ASSERT_EQ(entries.size(), items.size());
    for (std::size_t i = 1; i < entries.size(); ++i) {
      EXPECT_LT(order_parts(*entries[i - 1]), order_parts(*entries[i]))
          << "at " << i << ": " << entries[i - 1]->id << " before " << entries[i]->id;
    }
  }
}

}  // namespace
}  // namespace veskapp::scene::detail
