// The flat maps of registers against std::map with string keys, which they replace: the same
// entries in the same order after any mix of operations, for keys inside and past the in-place
// size of an actor key, with bytes above 0x7F and keys that are prefixes of others.
#include <veskapp/model/document.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace veskapp::model {
namespace {

// Keys that order differently as signed and unsigned bytes, prefixes of each other, the empty
// key, and keys of 32 and 33 bytes (the last kept in place and the first kept on the heap).
std::vector<std::string> key_pool() {
  return {"",
          "a",
          "ab",
          "abc",
          "b",
          "\x7f",
          "\x80",
          "\xC3\xA9",
          "tag:z",
          "tag:\xC3\xA9",
          std::string(31, 'a'),
          std::string(32, 'a'),
          std::string(33, 'a'),
          std::string(32, 'a') + "\x80",
          std::string(40, 'b'),
          std::string(32, 'f')};
}

// The value a step writes: the number itself, or a text long enough to live on the heap, so
// that moving entries around in a map's storage is checked with values that own memory.
template <typename Value>
Value value_of(std::uint64_t step) {
  if constexpr (std::is_same_v<Value, std::string>) {
    return std::string(24, 'v') + std::to_string(step);
  } else {
    return step;
  }
}

template <typename Map>
void expect_same(const Map& flat,
                 const std::map<std::string, typename Map::mapped_type, std::less<>>& reference) {
  ASSERT_EQ(flat.size(), reference.size());
  auto it = reference.begin();
  for (const auto& [key, value] : flat) {
    EXPECT_EQ(std::string_view(key), it->first);
    EXPECT_EQ(value, it->second);
    ++it;
  }
  for (const std::string& key : key_pool()) {
    const auto found = flat.find(key);
    EXPECT_EQ(found != flat.end(), reference.contains(key)) << key;
    if (found != flat.end()) {
      EXPECT_EQ(found->second, reference.at(key));
    }
  }
}

template <typename Map>
void run_against_std_map(std::uint32_t seed) {
  using Value = typename Map::mapped_type;
  SCOPED_TRACE(seed);
  const auto pool = key_pool();
  std::mt19937 random(seed);
  Map flat;
  std::map<std::string, Value, std::less<>> reference;
  for (std::uint64_t step = 1; step <= 400; ++step) {
    const std::string& key = pool[random() % pool.size()];
    const Value value = value_of<Value>(step);
    switch (random() % 8) {
      case 0:
        flat.insert_or_assign(key, value);
        reference.insert_or_assign(key, value);
        break;
      case 1:
        EXPECT_EQ(flat.emplace(key, value).second, reference.emplace(key, value).second);
        break;
      case 2:
        EXPECT_EQ(flat.erase(key), reference.erase(key));
        break;
      case 3:
        flat[key] += value;
        reference[key] += value;
        break;
      case 4:
        flat.insert_or_assign(flat.end(), key, value);
        reference.insert_or_assign(reference.end(), key, value);
        break;
      case 5: {
        // Copies and moves keep every key, in place or on the heap.
        Map copy = flat;
        Map moved = std::move(copy);
        flat = moved;
        EXPECT_EQ(flat, moved);
        const Map& same = flat;
        flat = same;
        break;
      }
      case 6:
        // Emptied now and then, so that small maps (kept in place) come up often.
        if (random() % 4 == 0) {
          flat.clear();
          reference.clear();
        }
        break;
      default: {
        const auto at = flat.lower_bound(key);
        const auto expected = reference.lower_bound(key);
        EXPECT_EQ(at == flat.end(), expected == reference.end());
        if (at != flat.end() && expected != reference.end()) {
          EXPECT_EQ(std::string_view(at->first), expected->first);
        }
      }
    }
    expect_same(flat, reference);
    if (::testing::Test::HasFailure()) return;
  }
}

TEST(FlatMap, BehavesAsAStdMapOfStrings) {
  for (std::uint32_t seed = 1; seed <= 20; ++seed) {
    run_against_std_map<FlatMap<ActorKey, std::uint64_t>>(seed);
    run_against_std_map<FlatMap<std::string, std::uint64_t>>(seed);
    // Kept in place up to one or two entries, as registers keep theirs.
    run_against_std_map<FlatMap<ActorKey, std::uint64_t, 1>>(seed);
    run_against_std_map<FlatMap<ActorKey, std::string, 1>>(seed);
    run_against_std_map<FlatMap<std::string, std::string, 2>>(seed);
  }
}

// Entries appended in any order, repeated keys among them, settle to the order and values the
// std::map's insert_or_assign gives when fed the same entries one by one.
TEST(FlatMap, SettlingKeepsTheLastOfEachKey) {
  const auto pool = key_pool();
  std::mt19937 random(7);
  for (int round = 0; round < 50; ++round) {
    FlatMap<ActorKey, std::uint64_t, 1> flat;
    std::map<std::string, std::uint64_t, std::less<>> reference;
    const std::size_t count = random() % 40;
    for (std::uint64_t i = 0; i < count; ++i) {
      const std::string& key = pool[random() % pool.size()];
      flat.append_unordered(key, i);
      reference.insert_or_assign(key, i);
    }
    flat.settle();
    expect_same(flat, reference);
  }
}

// A register's maps compare and order actor keys by their bytes, whatever they were made from.
TEST(FlatMap, ActorKeysCompareAsTheirText) {
  const std::string long_key(33, 'c');
  const ActorKey in_place(std::string(32, 'a'));
  const ActorKey on_heap(long_key);
  EXPECT_EQ(on_heap, long_key);
  EXPECT_EQ(on_heap, std::string_view(long_key));
  EXPECT_EQ(in_place, std::string(32, 'a'));
  EXPECT_LT(in_place, on_heap);
  EXPECT_LT(ActorKey("\x7f"), ActorKey("\x80"));
  EXPECT_LT(ActorKey("ab"), ActorKey("abc"));
  ActorKey assigned = in_place;
  assigned = on_heap;
  EXPECT_EQ(assigned.str(), long_key);
  ActorKey taken = std::move(assigned);
  EXPECT_EQ(taken.view(), long_key);
  assigned = ActorKey("x");
  EXPECT_EQ(assigned, "x");
}

}  // namespace
}  // namespace veskapp::model
