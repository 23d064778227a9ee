// Text sources: fixed and computed text, and the conversions chosen by mark, localised messages
// among them.
#include <vesk_pieces/sources/text_source.hpp>

#include <vesk_localization/localization.hpp>
#include <vesk_reactive/reactive.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

namespace vesk_pieces::sources {
namespace {

// Converts strings, closures, signals and localised messages into one text type and checks how
// each resolves. The conversion is picked at compile time from a mark on the argument's type, and
// a type without one, such as int, is rejected. A fixed source holds its text, while a computed
// one runs its closure whenever it is resolved, so an effect that resolves it follows its signals.
static_assert(std::is_same_v<text_mark_t<const char (&)[3]>, StaticMark>);
static_assert(std::is_same_v<text_mark_t<std::string>, StaticMark>);
static_assert(std::is_same_v<text_mark_t<vesk_localization_ui::LocalizedText>, LocalizedMark>);
static_assert(std::is_same_v<text_mark_t<vesk_reactive::Signal<std::string>>, SignalMark>);
static_assert(!IntoTextValue<int>);

TEST(TextSource, FixedAndComputedText) {
  std::thread([] {
    EXPECT_TRUE(into_text("Hello").is_fixed());
    EXPECT_EQ(into_text(std::string("Hi")).resolve(), "Hi");
    int calls = 0;
    const TextSource computed = into_text([&calls] { return "call " + std::to_string(++calls); });
    const TextSource copy = into_text(computed);
    EXPECT_FALSE(copy.is_fixed());
    // The count starts at 1 here, so neither copying the source nor asking whether it is fixed ran
    // the closure.
    EXPECT_EQ(computed.initial(), "call 1");
    EXPECT_EQ(copy.resolve(), "call 2");  // copies share one closure
  }).join();
}

TEST(TextSource, LocalizedMessagesFollowTheLocaleWithoutRebuilding) {
  ::unsetenv("VESK_LOCALE");
  std::thread([] {
    const TextSource cancel = into_text(vesk_localization_ui::tr("vesk_cancel"));
    vesk_reactive::Signal<std::string> name(std::string("Ana"));
    const TextSource named = into_text(name);
    std::vector<std::string> seen;
    auto scope = vesk_reactive::Scope::child();
    scope.enter([&] {
      // The effect outlives this local variable because the scope owns it, and it runs once at
      // creation, which gives the first entry.
      vesk_reactive::Effect effect(
          [&] { seen.push_back(cancel.resolve() + " " + named.resolve()); });
    });
    EXPECT_EQ(cancel.initial(), "Cancel");
    vesk_localization::set_locale("fr");
    vesk_reactive::flush_sync();
    name.set("Bo");
    vesk_reactive::flush_sync();
    EXPECT_THAT(seen, ::testing::ElementsAre("Cancel Ana", "Annuler Ana", "Annuler Bo"));
    scope.dispose();
  }).join();
}

}  // namespace
}  // namespace vesk_pieces::sources
