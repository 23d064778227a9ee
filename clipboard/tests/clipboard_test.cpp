/*
 * Exercises the MIME rule, the validation order, the identifier table and both clipboard layers
 * against the general pasteboard. The pasteboard tests share that one object, so their fixture
 * resets it before and after each of them. They often write through one layer and look through the
 * other or at the pasteboard itself, which checks the native identifiers as well as the returned
 * values. Tasks are unwrapped with now, except in the test that runs a coroutine on an executor.
 */
#include <vesk_part_clipboard/clipboard.hpp>
#include <vesk_part_clipboard/content.hpp>
#include <vesk_platform_pasteboard/pasteboard.hpp>

#include <vesk_async/task.hpp>
#include <vesk_async/testing/completed.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <thread>

namespace {

namespace content = vesk_part_clipboard::content;
using content::Content;
using content::Error;
using content::Representation;
using ::testing::ElementsAre;
using vesk_async::testing::now;
using vesk_platform_pasteboard::Pasteboard;

std::vector<std::uint8_t> bytes_of(std::string_view text) {
  return {text.begin(), text.end()};
}

// Every test starts from an empty pasteboard that accepts everything.
class Clipboard : public ::testing::Test {
 protected:
  void SetUp() override { reset(); }
  void TearDown() override { reset(); }
  // Resetting the acceptance callback matters as much as clearing: a test that installs a refusing
  // one would otherwise make later writes fail.
  static void reset() {
    Pasteboard::general().set_acceptance(nullptr);
    Pasteboard::general().clear_contents();
  }
};

TEST(ValidMime, FollowsTheMimeRule) {
  const struct {
    std::string mime;
    bool valid;
  } cases[] = {
      {"image/svg+xml", true},
      {"text/plain", true},
      {"application/vnd.vesk.transfer", true},
      {"a/b", true},
      {"x!#$&+-.^_/y!#$&+-.^_", true},
      {"text/", false},
      {"/plain", false},
      {"textplain", false},
      {"text/plain/x", false},
      {"text/pla in", false},
      {"text/plain;charset=utf-8", false},
      {"text/pl\xc3\xa4in", false},
      {"", false},
      {"a/" + std::string(253, 'b'), true},   // 255 bytes
      {"a/" + std::string(254, 'b'), false},  // 256 bytes
  };
  // The MIME text is streamed into the message so that a failure names the table row.
  for (const auto& c : cases) EXPECT_EQ(content::valid_mime(c.mime), c.valid) << c.mime;
}

TEST(Validate, CountsDuplicatesAndSizesInOrder) {
  const Representation text("text/plain", bytes_of("a"));
  EXPECT_EQ(Content{}.validate(), std::unexpected(Error::InvalidData));
  EXPECT_EQ((Content{{text, text}}).validate(), std::unexpected(Error::InvalidData));
  // The empty bytes are not the problem here; "bad" fails because it has no slash.
  EXPECT_EQ((Content{{Representation("bad", bytes_of(""))}}).validate(),
            std::unexpected(Error::InvalidData));

  std::vector<Representation> many;
  // The types "x/t0" to "x/t32" are all valid and distinct, so only the count of 33 can cause the
  // error. Removing one leaves exactly the permitted 32.
  for (int i = 0; i < 33; ++i) many.emplace_back("x/t" + std::to_string(i), bytes_of("."));
  EXPECT_EQ((Content{many}).validate(), std::unexpected(Error::InvalidData));
  many.pop_back();
  EXPECT_TRUE((Content{many}).validate().has_value());

  // 64 MiB in total is accepted, one byte more is too large; both reuse one shared buffer.
  auto half = std::make_shared<const std::vector<std::uint8_t>>(content::kMaxWriteBytes / 2);
  // Each half is 33554432 bytes, so two make 67108864. That equals the limit, and validate rejects
  // only a larger total.
  EXPECT_TRUE((Content{{Representation("a/a", half), Representation("a/b", half)}}).validate());
  EXPECT_EQ((Content{{Representation("a/a", half), Representation("a/b", half),
                      Representation("a/c", bytes_of("x"))}})
                .validate(),
            std::unexpected(Error::TooLarge));
  // The first problem decides: the size passes the limit before the duplicate comes.
  EXPECT_EQ((Content{{Representation("a/a", half), Representation("a/b", half),
                      Representation("a/c", bytes_of("x")), Representation("a/a", half)}})
                .validate(),
            std::unexpected(Error::TooLarge));
}

TEST(Errors, DebugAndDisplayForms) {
  EXPECT_EQ(content::name(Error::TooLarge), "TooLarge");
  EXPECT_EQ(content::to_string(Error::TooLarge), "clipboard: TooLarge");
  EXPECT_EQ(fmt::format("{}", Error::Unavailable), "clipboard: Unavailable");
  // These comparisons pin the declaration order of the enumerators, which reordering them would
  // change without a compile error.
  EXPECT_LT(Error::Unsupported, Error::Unavailable);
  EXPECT_LT(Error::InvalidData, Error::TooLarge);
}

TEST(NativeType, TranslatesTheTableAndPassesOthersThrough) {
  EXPECT_EQ(content::imp::native_type("text/plain"), "public.utf8-plain-text");
  EXPECT_EQ(content::imp::native_type("image/svg+xml"), "public.svg-image");
  EXPECT_EQ(content::imp::native_type("image/webp"), "org.webmproject.webp");
  EXPECT_EQ(content::imp::native_type("Text/Plain"), "Text/Plain");  // exact comparison
  EXPECT_EQ(content::imp::native_type("application/x.my-app"), "application/x.my-app");
}

TEST_F(Clipboard, TextLayerRoundTrips) {
  EXPECT_FALSE(vesk_part_clipboard::has_text());
  EXPECT_EQ(vesk_part_clipboard::get_text(), std::nullopt);
  // The image is there to be removed: if set_text only added its string, "public.png" would still
  // show up in the list of types below.
  Pasteboard::general().set_data(
      "public.png", std::make_shared<const std::vector<std::uint8_t>>(bytes_of("png")));
  EXPECT_TRUE(vesk_part_clipboard::set_text("héllo"));
  EXPECT_EQ(vesk_part_clipboard::get_text(), "héllo");
  EXPECT_THAT(Pasteboard::general().types(), ElementsAre("public.utf8-plain-text"));

  EXPECT_TRUE(vesk_part_clipboard::set_text(""));  // clears, then puts the empty string
  EXPECT_TRUE(vesk_part_clipboard::has_text());
  EXPECT_EQ(vesk_part_clipboard::get_text(), "");
}

TEST_F(Clipboard, WriteThenReadByPreference) {
  auto written = now(content::write(Content{{Representation("image/png", bytes_of("PNG")),
                                             Representation("text/plain", bytes_of("alt"))}}));
  ASSERT_TRUE(written.has_value());
  EXPECT_THAT(*written, ElementsAre("image/png", "text/plain"));
  EXPECT_THAT(Pasteboard::general().types(), ElementsAre("public.png", "public.utf8-plain-text"));

  // The GIF type is absent and gets skipped, then PNG wins over the text that is also present,
  // because the order of the request decides.
  auto read = now(content::read({"image/gif", "image/png", "text/plain"}));
  ASSERT_TRUE(read.has_value() && read->has_value());
  EXPECT_EQ(**read, Representation("image/png", bytes_of("PNG")));
  // The text layer finds the string that the typed layer stored under "public.utf8-plain-text", so
  // both layers meet at the same native type.
  EXPECT_EQ(vesk_part_clipboard::get_text(), "alt");
}

TEST_F(Clipboard, ReadFallsThroughToPlainText) {
  vesk_part_clipboard::set_text("only text");
  auto read = now(content::read({"image/png", "text/plain"}));
  ASSERT_TRUE(read.has_value() && read->has_value());
  EXPECT_EQ((*read)->mime(), "text/plain");
  // "only text" is 4 + 1 + 4 = 9 bytes, so no terminator is included.
  EXPECT_EQ((*read)->bytes().size(), 9u);

  auto none = now(content::read({"image/png"}));
  ASSERT_TRUE(none.has_value());
  EXPECT_FALSE(none->has_value());
  // An empty request is not an error; it simply finds nothing.
  EXPECT_FALSE(now(content::read({}))->has_value());
}

TEST_F(Clipboard, InvalidReadTypesLeaveThePasteboardAlone) {
  vesk_part_clipboard::set_text("x");
  const auto changes = Pasteboard::general().change_count();
  // The first type is valid and present, so a read that stopped at its first match would return
  // "x". The error shows that the whole list is checked before any lookup.
  EXPECT_EQ(now(content::read({"text/plain", "text/plain; charset=utf-8"})),
            std::unexpected(Error::InvalidData));
  EXPECT_EQ(Pasteboard::general().change_count(), changes);
}

TEST_F(Clipboard, InvalidContentIsNotWritten) {
  vesk_part_clipboard::set_text("kept");
  // Validation fails before the clear, which is why the earlier text survives.
  EXPECT_EQ(now(content::write(Content{})), std::unexpected(Error::InvalidData));
  EXPECT_EQ(vesk_part_clipboard::get_text(), "kept");
}

TEST_F(Clipboard, PrivateTypesUseTheIdenticalIdentifier) {
  ASSERT_TRUE(now(
      content::write(Content{{Representation("application/x.com.example.card", bytes_of("{}"))}})));
  // This type has no table entry, so it reaches the pasteboard unchanged, and the read below looks
  // it up under the same text.
  EXPECT_THAT(Pasteboard::general().types(), ElementsAre("application/x.com.example.card"));
  auto read = now(content::read({"application/x.com.example.card"}));
  ASSERT_TRUE(read && *read);
  EXPECT_EQ((*read)->mime(), "application/x.com.example.card");
}

TEST_F(Clipboard, RefusedRepresentationsAreLeftOutOrUnavailable) {
  vesk_part_clipboard::set_text("old");
  // The callback compares native identifiers, not MIME types, because write translates each type
  // before it calls set_data.
  Pasteboard::general().set_acceptance([](std::string_view type) { return type != "public.png"; });
  auto partly = now(content::write(Content{
      {Representation("image/png", bytes_of("P")), Representation("text/plain", bytes_of("t"))}}));
  // A partial success still yields a value. The list holds the MIME type of what was accepted, so
  // the missing "image/png" is how a caller learns of the refusal.
  EXPECT_THAT(partly.value(), ElementsAre("text/plain"));

  Pasteboard::general().set_acceptance([](std::string_view) { return false; });
  // The text accepted by the previous write is gone afterwards too, since the clear comes before
  // the first refusal.
  EXPECT_EQ(now(content::write(Content{{Representation("image/png", bytes_of("P"))}})),
            std::unexpected(Error::Unavailable));
  EXPECT_TRUE(Pasteboard::general().types().empty());  // stays cleared
  EXPECT_FALSE(vesk_part_clipboard::has_text());
}

TEST_F(Clipboard, ReadRefusesDataAboveTheLimit) {
  // The data goes straight onto the pasteboard, because write would reject this size during
  // validation and the limit of read would never be reached.
  Pasteboard::general().set_data(
      "public.png", std::make_shared<const std::vector<std::uint8_t>>(content::kMaxReadBytes + 1));
  EXPECT_EQ(now(content::read({"image/png"})), std::unexpected(Error::TooLarge));
  // No clear comes between the two calls, so the test relies on this one replacing the oversized
  // data stored under the same type.
  Pasteboard::general().set_data(
      "public.png", std::make_shared<const std::vector<std::uint8_t>>(content::kMaxReadBytes));
  auto read = now(content::read({"image/png"}));
  ASSERT_TRUE(read && *read);
  EXPECT_EQ((*read)->bytes().size(), content::kMaxReadBytes);
}

// The task keeps a reference to out, so the caller's vector must outlive it.
vesk_async::Task<void> write_then_read(std::vector<std::string>& out) {
  Content text;
  text.representations.emplace_back("text/plain", bytes_of("c"));
  auto written = co_await content::write(std::move(text));
  out = written.value();
  const std::vector<std::string> wanted(1, "text/plain");
  auto read = co_await content::read(wanted);
  // Appending the bytes read after the accepted types lets the caller check both steps in one
  // list: "text/plain" from the write, then "c" from the read.
  out.push_back(std::string((*read)->bytes().begin(), (*read)->bytes().end()));
}

TEST_F(Clipboard, FuturesCompleteWithoutSuspending) {
  // Declared before the executor, so it is destroyed after it and outlives the task that refers to
  // it.
  std::vector<std::string> seen;
  vesk_async::testing::TestExecutor executor;
  executor.spawn(write_then_read(seen));
  // Both futures were complete when returned: the task ended within spawn, nothing was queued.
  EXPECT_EQ(executor.tasks(), 0u);
  EXPECT_EQ(executor.queued(), 0u);
  EXPECT_THAT(seen, ElementsAre("text/plain", "c"));
}

TEST_F(Clipboard, ConcurrentWritersNeverInterleave) {
  // Each writer puts two representations that belong together; a reader must never see a mix.
  std::vector<std::thread> writers;
  // Four threads with the tags "a" to "d" make 200 writes each, 800 in total, all under the same
  // two types.
  for (int w = 0; w < 4; ++w) {
    writers.emplace_back([w] {
      const std::string tag(1, static_cast<char>('a' + w));
      for (int i = 0; i < 200; ++i) {
        (void)now(content::write(Content{{Representation("text/plain", bytes_of(tag)),
                                          Representation("image/png", bytes_of(tag))}}));
      }
    });
  }
  // Joining comes first because the two reads below take the lock separately; a writer still
  // running could change the content between them. Destroying a joinable thread would also end the
  // program.
  for (auto& writer : writers) writer.join();
  auto text = now(content::read({"text/plain"}));
  auto png = now(content::read({"image/png"}));
  ASSERT_TRUE(text && *text && png && *png);
  // Text "a" beside image "b" would mean that one writer's clear or store fell inside another's
  // write. Which tag is left does not matter, only that both representations carry the same one.
  EXPECT_TRUE(std::equal((*text)->bytes().begin(), (*text)->bytes().end(), (*png)->bytes().begin(),
                         (*png)->bytes().end()));
  // Each write clears first, so 800 writes leave just the two types of the last one.
  EXPECT_EQ(Pasteboard::general().types().size(), 2u);
}

}  // namespace
