// Model keys: handles of small and wide keys, the process-wide table under concurrent use,
// display texts and field keys.
#include "model_test_support.hpp"

#include <algorithm>
#include <atomic>
#include <set>
#include <thread>
#include <vector>

using namespace vesk_model;
using ::testing::ThrowsMessage;

// Checks that keys and 64-bit handles map to each other one to one. Integers below kWideBit are
// their own handle, while all other keys get kWideBit plus their index in a table shared by the
// process. Because other tests may already have filled that table, counts are compared with a
// starting value and fresh keys are built from it. The hash of field names is pinned at compile
// time here and again at run time.
static_assert(field_key("position") == 0xad36d326fca1d74aull);

TEST(Key, SmallIntegersAreTheirOwnHandles) {
  const std::size_t before = interned_keys();
  // kWideBit - 1 is the largest integer that is still its own handle.
  for (const std::uint64_t n : {std::uint64_t{0}, std::uint64_t{5}, kWideBit - 1}) {
    EXPECT_EQ(Key::integer(n).handle(), n);
    EXPECT_EQ(Key::of_handle(n), Key::integer(n));
  }
  EXPECT_EQ(interned_keys(), before) << "small integers never touch the table";
}

TEST(Key, WideKeysAreInternedOnceInOrder) {
  const std::size_t before = interned_keys();
  const std::string alpha = "alpha-" + std::to_string(before);  // new to the table on every run
  const std::uint64_t first = Key::text(alpha).handle();
  const std::uint64_t second = Key::pair(before, 4).handle();
  // Indices follow the order of first use: with 3 keys in the table, the text gets kWideBit + 3
  // and the pair kWideBit + 4.
  EXPECT_EQ(first, kWideBit + before);
  EXPECT_EQ(second, kWideBit + before + 1);
  if (before == 0) {
    EXPECT_EQ(first, std::uint64_t{1} << 63) << "the process's first wide key";
  }
  EXPECT_EQ(Key::text(std::string("alpha-") + std::to_string(before)).handle(), first)
      << "equal text, new string";
  EXPECT_EQ(Key::pair(before, 4).handle(), second);
  // The order inside a pair matters. This check and the next one intern further keys, so the count
  // has to be read again below.
  EXPECT_NE(Key::pair(4, before).handle(), second);
  EXPECT_NE(Key::uuid({0, 1}).handle(), Key::pair(0, 1).handle()) << "kinds never mix";

  EXPECT_EQ(Key::of_handle(first), Key::text(alpha));
  EXPECT_EQ(Key::of_handle(second), Key::pair(before, 4));
  // One past the last index: no key has this handle yet, so the lookup gives nothing instead of
  // failing.
  EXPECT_EQ(Key::of_handle(kWideBit + interned_keys()), std::nullopt);
  EXPECT_EQ(Key::of_handle(kWideBit + interned_keys() + 1000), std::nullopt);
}

// Integers of 2^63 and above would otherwise read back as wide-key indices and name another
// key's row; they are interned like wide keys and keep their identity.
TEST(Key, LargeIntegersNeverAliasWideKeys) {
  const std::uint64_t text_handle = Key::text("aliased?").handle();
  // Were it its own handle, this integer would read back as the text key.
  const Key large = Key::integer(text_handle);  // the very number that names the text key
  const std::uint64_t large_handle = large.handle();
  EXPECT_NE(large_handle, text_handle);
  EXPECT_NE(large_handle & kWideBit, 0u);
  EXPECT_EQ(Key::of_handle(large_handle), large);
  EXPECT_EQ(Key::of_handle(text_handle), Key::text("aliased?"));

  // In an empty table "aliased?" takes kWideBit and large, the integer kWideBit, takes kWideBit +
  // 1. The loop then finds that key again for its first value and interns the other two, so no
  // integer meets its own number.
  for (const std::uint64_t n : {kWideBit, kWideBit + 1, kStructureKey}) {
    const std::uint64_t h = Key::integer(n).handle();
    EXPECT_NE(h, n) << n;
    EXPECT_NE(h, kStructureKey) << "no key's handle is the structure key";
    EXPECT_EQ(Key::integer(n).handle(), h) << "interned once";
    EXPECT_EQ(Key::of_handle(h), Key::integer(n));
  }
}

TEST(Key, DisplayTexts) {
  EXPECT_EQ(to_string(Key::integer(42)), "42");
  EXPECT_EQ(to_string(Key::pair(3, 4)), "3:4");
  EXPECT_EQ(to_string(Key::text("Groceries")), "Groceries");
  const std::string uuid = to_string(Key::uuid({0x0123456789ABCDEFull, 0xFEDCBA9876543210ull}));
  EXPECT_EQ(uuid, "01234567-89ab-cdef-fedc-ba9876543210");
  EXPECT_EQ(uuid.size(), 36u);
  // Each group keeps its leading zeros, so the text is 36 characters long for small values as
  // well.
  EXPECT_EQ(to_string(Key::uuid({0, 1})), "00000000-0000-0000-0000-000000000001");
  EXPECT_EQ(fmt::format("[{}]", Key::pair(1, 2)), "[1:2]");
  // An interned integer shows its number, not its handle.
  EXPECT_EQ(to_string(Key::integer(kStructureKey)), "18446744073709551615");
}

TEST(Key, TextConversionsShareOrCopy) {
  auto shared = std::make_shared<const std::string>("shared");
  const Key a = Key::text(shared);
  const Key b = a;
  // Compares the pointers, not the characters, which is what proves that the text is shared.
  EXPECT_EQ(a.shared_text(), b.shared_text()) << "cloning a Text key shares the text";
  const Key c = as_key(std::string("shared"));
  EXPECT_NE(c.shared_text(), shared) << "as_key of a string makes a new shared copy";
  // Equality goes by content, so a separate copy is still the same key.
  EXPECT_EQ(c, a);
  EXPECT_EQ(as_key(a), a);
  // An id built from text ends up at the same table entry as the key.
  EXPECT_EQ(ModelId<vesk_model::testing::Bookmark>("shared").handle, a.handle());
}

TEST(Key, FieldKeysFollowTheFixedHash) {
  EXPECT_EQ(field_key("position"), 0xad36d326fca1d74aull);
  EXPECT_EQ(field_key(""), 0xcbf29ce484222325ull);
  std::uint64_t expected = 0xcbf29ce484222325ull;
  for (const char c : std::string_view("title")) {
    // Each byte is mixed in before the multiplication, which wraps at 64 bits. The cast keeps a
    // byte above 127 from being sign-extended.
    expected = (expected ^ static_cast<unsigned char>(c)) * 0x1000000001b3ull;
  }
  EXPECT_EQ(field_key("title"), expected);
  EXPECT_NE(field_key("title"), field_key("url"));
}

// Threads intern overlapping keys in different orders: every key gets one handle, all threads
// agree on it, and reads run alongside the writes.
TEST(Key, ConcurrentInterningGivesEachKeyOneHandle) {
  constexpr int kThreads = 8;
  constexpr int kShared = 400;
  const std::size_t before = interned_keys();
  const std::string prefix = "concurrent-" + std::to_string(before) + "-";
  std::vector<std::vector<std::uint64_t>> seen(kThreads, std::vector<std::uint64_t>(kShared));
  std::vector<std::uint64_t> own(kThreads);
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // Each thread waits until all eight have arrived, so that their first insertions collide as
      // much as possible.
      ready.fetch_add(1);
      while (ready.load() < kThreads) std::this_thread::yield();
      for (int i = 0; i < kShared; ++i) {
        // Even threads count up from 0 and odd ones down from 399, so the same key is reached at
        // different times and either side may be first.
        const int n = (t % 2 == 0) ? i : kShared - 1 - i;
        // Every third number becomes a pair, giving 134 pairs and 266 texts. Both forms include
        // the starting count, so they are new to the table.
        const Key key = (n % 3 == 0) ? Key::pair(0xC0C0000000 + before, n)
                                     : Key::text(prefix + std::to_string(n));
        const std::uint64_t h = key.handle();
        // No lock is needed: each thread writes only to its own row, which was sized beforehand.
        seen[t][n] = h;
        EXPECT_EQ(Key::of_handle(h), key);
      }
      // One key per thread that no other thread uses, mixed in with the shared ones.
      own[t] = Key::uuid({before, static_cast<std::uint64_t>(t)}).handle();
    });
  }
  for (auto& thread : threads) thread.join();
  for (int t = 1; t < kThreads; ++t) EXPECT_EQ(seen[t], seen[0]) << "thread " << t;
  std::set<std::uint64_t> distinct(seen[0].begin(), seen[0].end());
  distinct.insert(own.begin(), own.end());
  // 400 shared keys and 8 own ones make 408 handles. Fewer would mean that two keys share a
  // handle.
  EXPECT_EQ(distinct.size(), std::size_t{kShared + kThreads});
  // The table may grow by 408 only. A key interned twice in a race would show up here as an extra
  // entry.
  EXPECT_EQ(interned_keys(), before + kShared + kThreads);
}
