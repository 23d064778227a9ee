/*
 * Checks how type-erased records are matched to the type a renderer expects, and how renderers are
 * registered by piece kind. A record of the wrong type gives a null pointer and a warning about a
 * placeholder, and the reported kinds are kept in a list shared by all threads. Registering a kind
 * again replaces its renderer and logs a warning. Log output is captured in a local object so each
 * test can compare messages word for word.
 */
#include "vesk_spec/record.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vesk_log/capture.hpp>

#include "vesk_spec/props.hpp"
#include "vesk_spec/renderer.hpp"

namespace vesk_spec {
namespace {

using ::testing::ElementsAre;

TEST(RecordTest, WrongCreationRecordIsReportedOncePerKind) {
  vesk_log::Capture capture;
  const AnyRecord wrong = props::ButtonProps{.title = "Save"};
  // All three calls fail the same way, yet a single warning may result, because a kind that has
  // been reported is remembered.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(props_of<props::ToggleProps>("vesk.toggle", "appkit", wrong), nullptr);
  }
  EXPECT_THAT(capture.messages(vesk_log::Level::Warn),
              ElementsAre("no renderer for piece kind \"vesk.toggle\" on appkit — is the piece's "
                          "appkit feature enabled? (rendering a placeholder)"));
  ASSERT_EQ(capture.records().size(), 1u);
  EXPECT_EQ(capture.records()[0].target, "vesk_spec::placeholder");
  const auto seen = placeholder::seen();
  EXPECT_NE(std::find(seen.begin(), seen.end(), "vesk.toggle"), seen.end());
}

TEST(RecordTest, MatchingRecordIsReturnedWithoutReport) {
  vesk_log::Capture capture;
  const AnyRecord record = props::SliderProps{.value = 0.25, .min = 0, .max = 2};
  const auto* slider = props_of<props::SliderProps>("vesk.slider", "test", record);
  ASSERT_NE(slider, nullptr);
  EXPECT_EQ(slider->value, 0.25);
  EXPECT_EQ(slider->max, 2);
  EXPECT_TRUE(capture.records().empty());
  // A patch of another control's type is refused with a null pointer, just like a creation record.
  EXPECT_EQ(patch_of<props::TogglePatch>(AnyRecord(props::SliderPatch{})), nullptr);
}

TEST(RecordTest, SeenIsSortedAndSharedAcrossThreads) {
  // The join completes this report before the list is read below. The unusual names keep the
  // counts independent of kinds reported by other tests.
  std::thread([] { placeholder::report("zz.record-test.b", "t"); }).join();
  placeholder::report("zz.record-test.a", "t");
  placeholder::report("zz.record-test.a", "t");
  const auto seen = placeholder::seen();
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  EXPECT_EQ(std::count(seen.begin(), seen.end(), "zz.record-test.a"), 1);
  EXPECT_EQ(std::count(seen.begin(), seen.end(), "zz.record-test.b"), 1);
}

struct FakeBackend {};

// The closure keeps the caller's pointer, so marker must outlive every call of realize. The
// written value tells which registration ran.
Renderer<FakeBackend> renderer_named(std::string_view kind, int* marker, int value) {
  Renderer<FakeBackend> renderer;
  renderer.kind = kind;
  renderer.realize = [marker, value](FakeBackend&, const AnyRecord&, NodeId) {
    *marker = value;
    return View();
  };
  return renderer;
}

TEST(RendererTest, LaterRegistrationWinsWithAWarning) {
  vesk_log::Capture capture;
  int marker = 0;
  Registry<FakeBackend> registry;
  registry.register_renderer(renderer_named("vesk.piece.stepper", &marker, 1));
  EXPECT_TRUE(capture.records().empty());
  registry.register_renderer(renderer_named("vesk.piece.stepper", &marker, 2));
  // The second registration replaces the first instead of standing beside it.
  EXPECT_EQ(registry.size(), 1u);
  FakeBackend backend;
  registry.find("vesk.piece.stepper")->realize(backend, AnyRecord(), NodeId(1));
  // A marker of 2 proves that lookup returns the later renderer; the size alone could not show
  // which one was kept.
  EXPECT_EQ(marker, 2);
  EXPECT_EQ(registry.find("vesk.piece.other"), nullptr);
  ASSERT_EQ(capture.records().size(), 1u);
  EXPECT_EQ(capture.records()[0].target, "vesk_spec");
  EXPECT_EQ(capture.records()[0].message,
            "duplicate renderer for piece kind \"vesk.piece.stepper\" — later registration wins");
}

TEST(RendererTest, DebugQuotedEscapes) {
  EXPECT_EQ(debug_quoted("vesk.x"), "\"vesk.x\"");
  // Quotes, backslashes, newlines and tabs get short escapes, while a control character without
  // one is written as its hexadecimal code point in braces.
  EXPECT_EQ(debug_quoted("a\"b\\c\nd\te\x1b"), "\"a\\\"b\\\\c\\nd\\te\\u{1b}\"");
  // The length is given because a NUL would otherwise end the literal and leave an empty view.
  EXPECT_EQ(debug_quoted(std::string_view("\0", 1)), "\"\\0\"");
  // Printable characters outside ASCII are kept as their UTF-8 bytes, not escaped.
  EXPECT_EQ(debug_quoted("caf\xc3\xa9"), "\"caf\xc3\xa9\"");
}

}  // namespace
}  // namespace vesk_spec
