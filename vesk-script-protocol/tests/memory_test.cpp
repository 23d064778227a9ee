#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "vesk_script_protocol/memory.hpp"

namespace vesk_script_protocol::memory {
namespace {

TEST(MemoryParse, Accepted) {
  struct Case {
    const char* text;
    std::uint64_t bytes;
  } cases[] = {
      {"500MB", 500000000},
      {"1G", 1000000000},
      {"512MiB", 536870912},
      {"1.5KB", 1500},
      {"1.5KiB", 1536},
      {"1.000B", 1},
      {"1gb", 1000000000},
      {"1Gb", 1000000000},
      {"1kib", 1024},
      {"2TiB", 2199023255552},
      {"3t", 3000000000000},
      {"  42  ", 42},
      {" 7 MB ", 7000000},
      {"0", 0},
      {"18446744073709551615", UINT64_MAX},
      {"18446744073709551615B", UINT64_MAX},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse(c.text), std::optional<std::uint64_t>(c.bytes)) << c.text;
  }
  EXPECT_EQ(parse("16777215TiB"), std::optional<std::uint64_t>(16777215ull * 1099511627776ull));
  // 38 fraction digits are the most; the arithmetic runs in 128 bits, and overflowing it refuses.
  std::string fraction(38, '0');
  EXPECT_EQ(parse("1." + fraction + "B"), std::optional<std::uint64_t>(1));
  EXPECT_EQ(parse("1." + fraction + "K"), std::nullopt);
  EXPECT_EQ(parse("1." + fraction + "0B"), std::nullopt);
}

TEST(MemoryParse, Refused) {
  for (const char* text : {"",
                           "   ",
                           "MB",
                           "0.5B",
                           "0.5",
                           "1.0001K",
                           "18446744073709551616",
                           "16777216TiB",
                           "-1",
                           "+1",
                           ".5K",
                           "5.K",
                           "1.2.3",
                           "1e3",
                           "1 M B",
                           "1Ki",
                           "1 bytes",
                           "1KB2",
                           "1.000000000000000000000000000000000000001K",
                           "340282366920938463463374607431768211456"}) {
    EXPECT_EQ(parse(text), std::nullopt) << text;
  }
}

}  // namespace
}  // namespace vesk_script_protocol::memory
