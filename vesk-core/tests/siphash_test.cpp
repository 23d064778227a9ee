// SipHash-1-3: the reference results for the keys 00..0f over the messages 00..(n-1), and the same
// result however the message is cut into writes.
#include <vesk_core/siphash.hpp>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <vector>

namespace {

using vesk_core::SipHasher13;

// The key bytes 00 to 07 read as a little-endian word, so byte 00 is the lowest; the second key
// holds 08 to 0f in the same way.
constexpr std::uint64_t kKey0 = 0x0706050403020100ULL;
constexpr std::uint64_t kKey1 = 0x0f0e0d0c0b0a0908ULL;

std::vector<std::uint8_t> counting_bytes(std::size_t length) {
  std::vector<std::uint8_t> bytes(length);
  for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<std::uint8_t>(i);
  return bytes;
}

// Cuts are offsets into the message, not piece lengths. They must ascend and stay within the
// message, or cut - from wraps around. Cuts {3, 3} over 5 bytes write 3, 0 and 2 bytes.
std::uint64_t hash_in_pieces(std::span<const std::uint8_t> message,
                             std::initializer_list<std::size_t> cuts) {
  SipHasher13 hasher(kKey0, kKey1);
  std::size_t from = 0;
  for (const std::size_t cut : cuts) {
    hasher.write(message.subspan(from, cut - from));
    from = cut;
  }
  hasher.write(message.subspan(from));
  return hasher.finish();
}

TEST(SipHasher13, MatchesTheReferenceResults) {
  // Lengths around the word size: none, a tail alone, whole words, words and a tail.
  const struct {
    std::size_t length;
    std::uint64_t expected;
  } cases[] = {
      {0, 0xabac0158050fc4dcULL},  {1, 0xc9f49bf37d57ca93ULL},  {7, 0xd3927d989bb11140ULL},
      {8, 0x369095118d299a8eULL},  {9, 0x25a48eb36c063de4ULL},  {15, 0xd320d86d2a519956ULL},
      {16, 0xcc4fdd1a7d908b66ULL}, {17, 0x9cf2689063dbd80cULL}, {63, 0x9d199062b7bbb3a8ULL},
      {64, 0xf17997ec4b4a6065ULL},
  };
  for (const auto& [length, expected] : cases) {
    const std::vector<std::uint8_t> message = counting_bytes(length);
    SipHasher13 hasher(kKey0, kKey1);
    hasher.write(message);
    EXPECT_EQ(hasher.finish(), expected) << "length " << length;
  }
}

TEST(SipHasher13, AnyCutOfTheMessageHashesAlike) {
  // Up to 40 bytes, five whole words, so cuts fall at every place within a word and on the borders
  // between words.
  for (std::size_t length = 0; length <= 40; ++length) {
    const std::vector<std::uint8_t> message = counting_bytes(length);
    const std::uint64_t whole = hash_in_pieces(message, {});
    // Both ends are included, so empty writes before and after the message are covered too.
    for (std::size_t first = 0; first <= length; ++first) {
      EXPECT_EQ(hash_in_pieces(message, {first}), whole) << length << " cut at " << first;
      for (std::size_t second = first; second <= length; ++second) {
        // Stops at the first mismatch, since one broken cut would otherwise repeat across
        // thousands of combinations.
        ASSERT_EQ(hash_in_pieces(message, {first, second}), whole)
            << length << " cut at " << first << " and " << second;
      }
    }
    // One byte at a time.
    SipHasher13 hasher(kKey0, kKey1);
    // The loop variable is a reference into the message, so each span views one real byte.
    for (const std::uint8_t byte : message) hasher.write(std::span<const std::uint8_t>(&byte, 1));
    EXPECT_EQ(hasher.finish(), whole) << length << " byte by byte";
  }
}

}  // namespace
