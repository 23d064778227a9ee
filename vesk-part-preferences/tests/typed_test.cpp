// Typed preferences: initial values, write-back, overrides, the registry and refused writes.
#include <vesk_part_preferences/preferences.hpp>
#include <vesk_part_preferences/typed/pref.hpp>
#include <vesk_part_preferences/typed/store.hpp>
#include <vesk_reactive/testing/fresh_thread.hpp>

#include "env_fixture.hpp"

#include <vesk_reactive/reactive.hpp>

#include <vesk_log/capture.hpp>
#include <vesk_log/fatal.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <exception>
#include <thread>

namespace {

using namespace vesk_part_preferences::typed;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::ThrowsMessage;
using vesk_reactive::flush_sync;

// A three-valued setting with its own text form, as the settings window's appearance has.
enum class Shade { Light, Dark, System };

}  // namespace

// An explicit specialization must stand in a namespace that encloses the template, which is why
// the unnamed namespace closes above and reopens below. It also has to come before kShade, the
// first use of it.
template <>
struct vesk_part_preferences::typed::PrefValue<Shade> {
  static std::string encode(Shade shade) {
    return shade == Shade::Light ? "light" : shade == Shade::Dark ? "dark" : "system";
  }
  // The match is exact and case-sensitive: "dark" gives Shade::Dark, while "Dark" gives nullopt. A
  // new Shade value needs a branch here and in encode, which turns whatever is neither Light nor
  // Dark into "system".
  static std::optional<Shade> decode(std::string_view text) {
    if (text == "light") return Shade::Light;
    if (text == "dark") return Shade::Dark;
    if (text == "system") return Shade::System;
    return std::nullopt;
  }
};

namespace {

using ::vesk_reactive::testing::on_fresh_thread;

// A memory store that counts what reaches it and can refuse writes and removals.
class CountingStore final : public Store {
 public:
  std::optional<std::string> get(std::string_view key) override {
    ++gets;
    return memory.get(key);
  }
  bool set(std::string_view key, std::string_view value) override {
    // The attempt is recorded before `refuse` is looked at, so refused writes show up in the list
    // too. A write reads "key=value" and a removal "-key", which keeps both kinds in one ordered
    // list.
    writes.emplace_back(std::string(key) + "=" + std::string(value));
    return !refuse && memory.set(key, value);
  }
  bool remove(std::string_view key) override {
    writes.emplace_back("-" + std::string(key));
    return !refuse && memory.remove(key);
  }

  // Public so that tests can seed and inspect the contents directly, without disturbing `gets` or
  // `writes`.
  MemoryStore memory;
  int gets = 0;
  std::vector<std::string> writes;
  bool refuse = false;
};

std::shared_ptr<CountingStore> install_counting(
    std::initializer_list<std::pair<const char*, const char*>> stored = {}) {
  auto store = std::make_shared<CountingStore>();
  // Seeding bypasses the counting methods, so a test starts with `gets` at 0 and `writes` empty.
  // The returned pointer shares the installed store, which lets a test flip `refuse` or read the
  // counters later.
  for (const auto& [key, value] : stored) store->memory.set(key, value);
  install_store(store);
  return store;
}

// The default 7 matches none of the decodable texts stored in these tests, so reading 7 back means
// that the stored text was not used.
constexpr Pref<std::int32_t> kCount{"test.count", [] { return std::int32_t{7}; }};
constexpr Pref<std::int64_t> kBig{"test.big", [] { return std::int64_t{0}; }};
constexpr Pref<Shade> kShade{"vesk.appearance", [] { return Shade::System; }};
constexpr Pref<std::string> kLocale{"vesk.locale", [] { return std::string("en"); },
                                    "VESK_TEST_LOCALE"};

TEST(TypedPref, IntegersStartFromTheStoredTextOnlyWhenItDecodes) {
  const struct {
    const char* stored;
    // A leading plus sign is accepted, but a leading space, a fraction or an empty text rejects
    // the whole value and gives the default.
    std::int32_t expected;
  } cases[] = {{"+42", 42}, {"42", 42}, {" 42", 7}, {"42.0", 7}, {"", 7}, {"-3", -3}};
  for (const auto& c : cases) {
    // A signal is made once per key and thread, so on a shared thread the second case would still
    // see the first one's 42.
    on_fresh_thread([&] {
      install_counting({{"test.count", c.stored}});
      EXPECT_EQ(kCount.signal().get_untracked(), c.expected) << '"' << c.stored << '"';
    });
  }
  on_fresh_thread([] {
    // The largest 64-bit signed value is still accepted. The next block stores one more than that,
    // which overflows and gives the default 0 instead of a clamped number.
    install_counting({{"test.big", "9223372036854775807"}});
    EXPECT_EQ(kBig.signal().get_untracked(), 9223372036854775807);
  });
  on_fresh_thread([] {
    install_counting({{"test.big", "9223372036854775808"}});
    EXPECT_EQ(kBig.signal().get_untracked(), 0);
  });
}

TEST(TypedPref, AnUndecodableTextStaysUntouchedUntilTheValueChanges) {
  on_fresh_thread([] {
    auto store = install_counting({{"vesk.appearance", "Dark"}});
    EXPECT_EQ(kShade.signal().get_untracked(), Shade::System);
    // Falling back to the default is not a change: even after a flush nothing is written or
    // removed, and "Dark" stays as it was. Only the set below replaces it, with the encoded form
    // "dark".
    flush_sync();
    EXPECT_THAT(store->writes, IsEmpty());
    EXPECT_EQ(store->memory.get("vesk.appearance"), "Dark");
    kShade.set(Shade::Dark);
    flush_sync();
    EXPECT_EQ(store->memory.get("vesk.appearance"), "dark");
  });
  on_fresh_thread([] {
    install_counting({{"vesk.appearance", "dark"}});
    EXPECT_EQ(kShade.signal().get_untracked(), Shade::Dark);
  });
}

TEST(TypedPref, ChangesAreWrittenBackAtTheFlushAndTheDefaultRemovesTheKey) {
  on_fresh_thread([] {
    auto store = install_counting();
    auto count = kCount.signal();
    count.set(1);
    count.set(2);
    EXPECT_THAT(store->writes, IsEmpty());  // nothing before the flush
    flush_sync();
    EXPECT_THAT(store->writes, ElementsAre("test.count=2"));  // one write-back per turn
    count.set(2);  // the same value in a later turn is written again
    flush_sync();
    count.set(7);  // the default: removed, not written
    flush_sync();
    count.set(7);
    flush_sync();
    EXPECT_THAT(store->writes,
                ElementsAre("test.count=2", "test.count=2", "-test.count", "-test.count"));
    EXPECT_FALSE(store->memory.get("test.count").has_value());
    // The second removal of an already absent key still reaches the store, yet it does not count
    // as a failure.
    EXPECT_THAT(persistence_failures().get_untracked(), IsEmpty());
  });
}

TEST(TypedPref, TheSignalIsMadeOncePerKeyAndThread) {
  on_fresh_thread([] {
    auto store = install_counting({{"test.count", "3"}});
    auto first = kCount.signal();
    auto second = kCount.signal();
    EXPECT_EQ(first.key(), second.key());
    // The second signal() call finds the entry made by the first and does not read the store
    // again.
    EXPECT_EQ(store->gets, 1);
    // Another value type under the same key counts as absent and takes the entry over.
    constexpr Pref<std::string> as_text{"test.count", [] { return std::string("none"); }};
    EXPECT_EQ(as_text.signal().get_untracked(), "3");
    EXPECT_EQ(store->gets, 2);
  });
}

TEST(TypedPref, ASetOverrideVariableIgnoresTheStoredTextButChangesAreStillWritten) {
  // The environment belongs to the whole process, not to the fresh thread, so each block unsets
  // the variable at its end. EXPECT checks do not return early, so a failed one still reaches that
  // line.
  on_fresh_thread([] {
    ::setenv("VESK_TEST_LOCALE", "fr", 1);
    auto store = install_counting({{"vesk.locale", "de"}});
    // Neither "fr" from the variable nor "de" from the store appears: the signal starts from the
    // default, and the store is not even read.
    EXPECT_EQ(kLocale.signal().get_untracked(), "en");
    EXPECT_EQ(store->gets, 0);
    kLocale.set("it");
    flush_sync();
    EXPECT_EQ(store->memory.get("vesk.locale"), "it");
    ::unsetenv("VESK_TEST_LOCALE");
  });
  on_fresh_thread([] {
    ::setenv("VESK_TEST_LOCALE", "", 1);  // set but empty: no override
    install_counting({{"vesk.locale", "de"}});
    EXPECT_EQ(kLocale.signal().get_untracked(), "de");
    ::unsetenv("VESK_TEST_LOCALE");
  });
}

TEST(TypedPref, ARefusedWriteLogsOnceListsTheKeyOnceAndAnAcceptedWriteClearsIt) {
  on_fresh_thread([] {
    vesk_log::Capture capture;
    auto store = install_counting();
    store->refuse = true;
    kCount.set(1);
    flush_sync();
    const std::string line =
        "vesk-part-preferences: the store refused to write `test.count`; the value will not "
        "survive a relaunch";
    EXPECT_THAT(capture.messages(vesk_log::Level::Warn), ElementsAre(line));
    EXPECT_EQ(capture.records().front().target, "vesk_part_preferences::typed");
    EXPECT_EQ(kCount.signal().get_untracked(), 1);  // the value stays for this run

    kCount.set(2);
    flush_sync();
    // Each refused write logs its own warning, so two refusals give two lines, while the failure
    // list below holds the key just once.
    EXPECT_THAT(capture.messages(vesk_log::Level::Warn), ElementsAre(line, line));
    EXPECT_THAT(persistence_failures().get_untracked(), ElementsAre("test.count"));

    store->refuse = false;
    kCount.set(3);
    flush_sync();
    EXPECT_THAT(persistence_failures().get_untracked(), IsEmpty());
    EXPECT_EQ(capture.messages(vesk_log::Level::Warn).size(), 2u);
  });
}

TEST(TypedPref, ARemovalIsCheckedByReadingTheKeyBack) {
  // A store that forgets nothing: removals appear to work but the value stays.
  class Sticky final : public Store {
   public:
    std::optional<std::string> get(std::string_view) override { return "5"; }
    bool set(std::string_view, std::string_view) override { return true; }
    bool remove(std::string_view) override { return true; }
  };
  on_fresh_thread([] {
    vesk_log::Capture capture;
    install_store(std::make_shared<Sticky>());
    // Setting the default takes the removal path. The store answers true, but get still returns
    // "5", so the key is listed as failed.
    kCount.set(7);
    flush_sync();
    EXPECT_THAT(persistence_failures().get_untracked(), ElementsAre("test.count"));
    EXPECT_EQ(capture.count_containing("refused to write `test.count`"), 1u);
  });
}

TEST(TypedPref, WatchSeesEveryValueAfterTheFirst) {
  on_fresh_thread([] {
    install_counting();
    std::vector<std::int32_t> seen;
    kCount.watch([&](std::int32_t value) { seen.push_back(value); });
    // The starting value 7 is not reported to the watcher. The flush after each set gives 10 and
    // 11 a turn of their own.
    kCount.set(10);
    flush_sync();
    kCount.set(11);
    flush_sync();
    EXPECT_THAT(seen, ElementsAre(10, 11));
  });
}

TEST(TypedPref, TheFailureListSurvivesTheDisposalOfEveryScope) {
  on_fresh_thread([] {
    const auto child = vesk_reactive::Scope::child();
    // The list is first asked for inside the child scope. If it belonged to that scope, the handle
    // would not see "k" noted after the disposal.
    const auto failures = child.enter([] { return persistence_failures(); });
    child.dispose();
    note_persistence("k", false);
    EXPECT_THAT(failures.get_untracked(), ElementsAre("k"));
  });
}

TEST(TypedPref, AStoreThatReachesTheStoreSlotIsFatal) {
  class Reentrant final : public Store {
   public:
    std::optional<std::string> get(std::string_view) override {
      // Runs while kCount.signal() is reading its starting text, so the store slot is still in use
      // when the install asks for it.
      install_store(nullptr);
      return std::nullopt;
    }
    bool set(std::string_view, std::string_view) override { return true; }
    bool remove(std::string_view) override { return true; }
  };
  on_fresh_thread([] {
    install_store(std::make_shared<Reentrant>());
    EXPECT_THAT([] { kCount.signal(); },
                ThrowsMessage<vesk::FatalError>(HasSubstr("store slot is already in use")));
  });
}

using NativeTyped = vesk_part_preferences::testing::PrivateConfig;

TEST_F(NativeTyped, WithoutAnInstalledStoreValuesGoToThePlainPreferences) {
  ASSERT_TRUE(vesk_part_preferences::set("test.count", "+12"));
  // No store is installed on this thread, so "+12" is read from the plain preferences as 12, and
  // the later 13 is written there in its plain form.
  on_fresh_thread([] {
    EXPECT_EQ(kCount.signal().get_untracked(), 12);
    kCount.set(13);
    flush_sync();
  });
  EXPECT_EQ(vesk_part_preferences::get("test.count"), "13");
  // A new thread has no signal for the key yet, so it starts from the saved "13". Setting the
  // default 7 then removes the key from the preferences.
  on_fresh_thread([] {
    kCount.set(7);
    flush_sync();
  });
  EXPECT_FALSE(vesk_part_preferences::contains("test.count"));
}

}  // namespace
