/*
 * Exercises the pasteboard alone and joined to a desktop clipboard. Locally built boards cover
 * entry order, refusals and the UTF-8 rule without touching the desktop. For the rest, a fixture
 * installs an in-memory clipboard that records the general pasteboard's offers and plays the part
 * of another program's contents. The general pasteboard and the installed clipboard are shared by
 * the whole process, so the fixture resets both around its tests.
 */
#include <vesk_platform_pasteboard/pasteboard.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using ::testing::ElementsAre;
using vesk_platform_pasteboard::DesktopClipboard;
using vesk_platform_pasteboard::kStringType;
using vesk_platform_pasteboard::Pasteboard;

// The length comes from the string_view, so the terminating NUL of a literal is not part of the
// bytes.
Pasteboard::Bytes bytes_of(std::string_view text) {
  return std::make_shared<const std::vector<std::uint8_t>>(text.begin(), text.end());
}

// Runs without a desktop, so the answers come from the board's own entries.
TEST(Pasteboard, KeepsEntriesInOrderUntilCleared) {
  Pasteboard board;
  EXPECT_TRUE(board.set_data("public.png", bytes_of("png")));
  EXPECT_TRUE(board.set_string("hello"));
  EXPECT_TRUE(board.set_data("public.png", bytes_of("png2")));  // replaces, keeps its place
  EXPECT_THAT(board.types(), ElementsAre("public.png", std::string(kStringType)));
  EXPECT_EQ(*board.data("public.png"), std::vector<std::uint8_t>({'p', 'n', 'g', '2'}));
  EXPECT_EQ(board.string(), "hello");
  EXPECT_EQ(board.data("public.tiff"), nullptr);

  // Compared relative to the count just before, so the test does not depend on the number a new
  // board starts with.
  const auto before = board.change_count();
  EXPECT_EQ(board.clear_contents(), before + 1);
  EXPECT_TRUE(board.types().empty());
  EXPECT_EQ(board.string(), std::nullopt);
}

// The first two refusals happen before a callback is set, which shows that they come from the
// built-in checks; the third comes from the callback.
TEST(Pasteboard, RefusesEmptyTypesMissingBytesAndRejectedTypes) {
  Pasteboard board;
  EXPECT_FALSE(board.set_data("", bytes_of("x")));
  EXPECT_FALSE(board.set_data("public.png", nullptr));
  board.set_acceptance([](std::string_view type) { return type != "public.png"; });
  EXPECT_FALSE(board.set_data("public.png", bytes_of("x")));
  EXPECT_TRUE(board.set_data("public.tiff", bytes_of("x")));
  EXPECT_THAT(board.types(), ElementsAre("public.tiff"));
}

TEST(Pasteboard, AStringMustBeValidUtf8) {
  Pasteboard board;
  // set_data stores these bytes unchecked; string() is what turns them down, because 0xFF cannot
  // start a UTF-8 sequence.
  board.set_data(kStringType, bytes_of("\xff\xfe"));
  EXPECT_EQ(board.string(), std::nullopt);
  // An empty text is a non-null pointer to zero bytes, so it counts as present and differs from
  // having no string.
  board.set_string("");
  EXPECT_EQ(board.string(), "");
}

TEST(DesktopMimes, IdentifiersTravelAsTheirMimeTypesAndBack) {
  using vesk_platform_pasteboard::desktop_mimes;
  using vesk_platform_pasteboard::type_of_mime;
  EXPECT_THAT(desktop_mimes(kStringType), ElementsAre("text/plain;charset=utf-8", "text/plain"));
  // Written out here instead of taken from the implementation, so a changed mapping there fails
  // the test.
  const std::pair<const char*, const char*> images[] = {
      {"public.png", "image/png"},
      {"public.jpeg", "image/jpeg"},
      {"public.tiff", "image/tiff"},
      {"com.compuserve.gif", "image/gif"},
      {"com.microsoft.bmp", "image/bmp"},
      {"public.svg-image", "image/svg+xml"},
      {"org.webmproject.webp", "image/webp"},
  };
  for (const auto& [type, mime] : images) {
    EXPECT_THAT(desktop_mimes(type), ElementsAre(mime));
    EXPECT_EQ(type_of_mime(mime), type);
  }
  // Both text types lead back to the string type, although it expands to two MIME types on the way
  // out.
  EXPECT_EQ(type_of_mime("text/plain"), kStringType);
  EXPECT_EQ(type_of_mime("text/plain;charset=utf-8"), kStringType);
  // Other kinds are their own MIME types both ways.
  EXPECT_THAT(desktop_mimes("application/vnd.vesk.transfer"),
              ElementsAre("application/vnd.vesk.transfer"));
  EXPECT_EQ(type_of_mime("text/uri-list"), "text/uri-list");
}

// A desktop clipboard in memory: what this program offered last, and what another program copied
// (which it holds while `ours` is false).
class FakeDesktop final : public DesktopClipboard {
 public:
  bool offer(std::vector<std::pair<std::string, Pasteboard::Bytes>> entries) override {
    offers.push_back(std::move(entries));
    // Set even when `accepts` is false, so after a refused offer the pasteboard still answers from
    // its own entries.
    ours = true;
    return accepts;
  }
  bool holds_offer() override { return ours; }
  std::vector<std::string> mime_types() override {
    std::vector<std::string> mimes;
    for (const auto& [mime, bytes] : theirs) mimes.push_back(mime);
    return mimes;
  }
  // The requested order decides, not the order in `theirs`, so the caller's preference among MIME
  // types can be observed.
  Pasteboard::Bytes read(std::span<const std::string> mimes, std::size_t limit) override {
    // Copied because the span refers to a vector that is local to the caller and gone by the time
    // a test looks.
    asked.assign(mimes.begin(), mimes.end());
    last_limit = limit;
    for (const std::string& mime : mimes) {
      for (const auto& [offered, bytes] : theirs) {
        if (offered == mime) return bytes;
      }
    }
    return nullptr;
  }

  // One element per call, including the empty offer that a clear makes.
  std::vector<std::vector<std::pair<std::string, Pasteboard::Bytes>>> offers;
  std::vector<std::pair<std::string, Pasteboard::Bytes>> theirs;
  // The MIME types of the latest read; empty as long as no read has reached the desktop.
  std::vector<std::string> asked;
  std::size_t last_limit = 0;
  bool ours = false;
  bool accepts = true;
};

// The MIME types of an offer, with the text of each.
std::vector<std::string> described(
    const std::vector<std::pair<std::string, Pasteboard::Bytes>>& offer) {
  // Reads through each pointer without a check, which holds because set_data refuses null bytes.
  std::vector<std::string> out;
  for (const auto& [mime, bytes] : offer) {
    out.push_back(mime + "=" + std::string(bytes->begin(), bytes->end()));
  }
  return out;
}

class DesktopPasteboard : public ::testing::Test {
 protected:
  void SetUp() override {
    // Cleared before the fake is installed and, in TearDown, after it is removed, so neither clear
    // shows up in `offers` and a test starts with an empty record.
    Pasteboard::general().clear_contents();
    vesk_platform_pasteboard::install_desktop_clipboard(desktop);
  }
  void TearDown() override {
    vesk_platform_pasteboard::install_desktop_clipboard(nullptr);
    Pasteboard::general().clear_contents();
  }
  // The fixture's own reference keeps the fake alive after it is uninstalled, so its records can
  // still be inspected.
  std::shared_ptr<FakeDesktop> desktop = std::make_shared<FakeDesktop>();
};

TEST_F(DesktopPasteboard, WhatIsPutOnTheGeneralPasteboardIsOfferedToTheDesktopWhole) {
  Pasteboard& board = Pasteboard::general();
  board.clear_contents();
  EXPECT_TRUE(board.set_string("hi"));
  EXPECT_TRUE(board.set_data("public.png", bytes_of("png")));
  // One offer each for the clear, the string and the image. The last repeats the string next to
  // the image, since an offer carries all the entries.
  ASSERT_EQ(desktop->offers.size(), 3u);
  EXPECT_TRUE(desktop->offers[0].empty());  // cleared first
  EXPECT_THAT(described(desktop->offers[2]),
              ElementsAre("text/plain;charset=utf-8=hi", "text/plain=hi", "image/png=png"));
  // While the desktop holds the offer, the pasteboard answers from its own entries.
  EXPECT_EQ(board.string(), "hi");
  EXPECT_THAT(board.types(), ElementsAre(std::string(kStringType), "public.png"));
  // No read reached the fake, which proves that the string above came from the board's entries.
  EXPECT_TRUE(desktop->asked.empty());
  // The desktop's refusal is the pasteboard's.
  desktop->accepts = false;
  EXPECT_FALSE(board.set_data("public.tiff", bytes_of("tiff")));
}

TEST_F(DesktopPasteboard, WhatAnotherProgramCopiedIsReadFromTheDesktop) {
  Pasteboard& board = Pasteboard::general();
  desktop->ours = false;
  desktop->theirs = {{"text/plain;charset=utf-8", bytes_of("theirs")},
                     {"text/plain", bytes_of("theirs too")},
                     {"image/png", bytes_of("png")},
                     {"application/x-kind", bytes_of("kind")}};
  // Both text types are on offer; the charset one wins because it is asked for first.
  EXPECT_EQ(board.string(), "theirs");
  EXPECT_THAT(desktop->asked, ElementsAre("text/plain;charset=utf-8", "text/plain"));
  EXPECT_EQ(desktop->last_limit, vesk_platform_pasteboard::kDesktopReadLimit);
  EXPECT_EQ(*board.data("public.png"), std::vector<std::uint8_t>({'p', 'n', 'g'}));
  EXPECT_EQ(board.data("public.tiff"), nullptr);
  // Four MIME types become three identifiers: the two text types merge, and the unlisted kind
  // passes through unchanged.
  EXPECT_THAT(board.types(),
              ElementsAre(std::string(kStringType), "public.png", "application/x-kind"));
  // Text that is not UTF-8 is no string.
  desktop->theirs = {{"text/plain", bytes_of("\xff")}};
  EXPECT_EQ(board.string(), std::nullopt);
}

TEST_F(DesktopPasteboard, OnlyTheGeneralPasteboardIsTheDesktopsAndOnlyWhileInstalled) {
  Pasteboard own;
  own.set_string("mine");
  // A board made directly is not the general one, so its string stays inside it even though a
  // desktop is installed.
  EXPECT_TRUE(desktop->offers.empty());
  vesk_platform_pasteboard::install_desktop_clipboard(nullptr);
  EXPECT_FALSE(vesk_platform_pasteboard::has_desktop_clipboard());
  Pasteboard::general().set_string("inside");
  EXPECT_TRUE(desktop->offers.empty());
  // With no desktop installed, the general pasteboard still stores and returns its own entries.
  EXPECT_EQ(Pasteboard::general().string(), "inside");
}

}  // namespace
