/*
 * Checks the transfer format, which packs an offer of items, each holding typed representations,
 * into bytes and back, along with MIME type validation and the reading of local paths from a URI
 * list. Encoding and decoding enforce the same limits, so the tests try values at a limit and one
 * past it on both sides. Malformed input is made by writing an encoding by hand or by altering
 * bytes of a valid one. Failure shows as an empty optional, never as a partial result.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "vesk_spec/transfer.hpp"

namespace vesk_spec::transfer {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes bytes_of(std::string_view text) {
  return Bytes(text.begin(), text.end());
}

Item item_of(std::vector<std::pair<std::string, std::string>> representations) {
  Item item;
  for (auto& [mime, data] : representations) item.representations.emplace_back(mime, data);
  return item;
}

// Writes the lowest byte first, so 257 becomes 1, 1, 0, 0. The tests that alter single bytes
// depend on this order.
void put_u32(Bytes& out, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8)
    out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// An encoded offer of one item with one representation, written by hand.
Bytes encoded_by_hand(std::uint32_t mime_length, std::string_view mime, std::uint32_t byte_count,
                      std::string_view data) {
  // The header takes bytes 0 to 7, the item count starts at 8, the representation count at 12, the
  // MIME length at 16, the byte count at 20 and the type itself at 24. The lengths are separate
  // parameters so that a test can state ones that do not match the data.
  Bytes out = bytes_of("VSKDND");
  out.push_back(0);
  out.push_back(1);
  put_u32(out, 1);
  put_u32(out, 1);
  put_u32(out, mime_length);
  put_u32(out, byte_count);
  out.insert(out.end(), mime.begin(), mime.end());
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

TEST(ValidMime, AcceptsPlainTypesOnly) {
  for (std::string_view good :
       {"text/uri-list", "application/x.y+z", "a/b", "A/Z", "x!#$&-^_/9.+"}) {
    EXPECT_TRUE(valid_mime(good)) << good;
  }
  // Two bytes plus 253 make 255, the longest type accepted.
  const std::string longest = "a/" + std::string(253, 'b');
  EXPECT_TRUE(valid_mime(longest));
  // The last entry gives its length explicitly; built from the literal alone, the view would stop
  // at the zero byte and repeat the "text/" case.
  for (std::string_view bad : std::initializer_list<std::string_view>{
           "text", "/plain", "text/", "a/b/c", "text/plain;charset=utf-8", "text/ plain",
           "text /plain", "", "/", "text/pla\xc3\xa9n", "text/pl*in",
           std::string_view("text/\0", 6)}) {
    EXPECT_FALSE(valid_mime(bad)) << bad;
  }
  EXPECT_FALSE(valid_mime(longest + "c"));  // 256 bytes
}

TEST(Offer, EncodesAndDecodesBackUnchanged) {
  // Zero bytes, a 255 and an empty representation show that data is carried by length and not
  // ended by some marker.
  Item binary;
  binary.representations.emplace_back("application/octet-stream", Bytes{0, 1, 255, 0, 7});
  binary.representations.emplace_back("text/plain", Bytes{});
  Offer many;
  // 256 items is the most an offer may hold; the widest item below does the same for 32
  // representations.
  for (int i = 0; i < 256; ++i) many.items.push_back(item_of({{"text/plain", std::to_string(i)}}));
  Item widest;
  // The number in the type keeps the 32 types distinct, since a repeated one within an item is
  // refused.
  for (int i = 0; i < 32; ++i) widest.representations.emplace_back("x/t" + std::to_string(i), "v");
  const std::vector<Offer> offers = {
      Offer{{item_of({{"text/plain", "hello"}})}},
      Offer{{item_of({{"text/uri-list", "file:///tmp/a\r\n"}, {"text/plain", "/tmp/a"}}), binary,
             item_of({{"text/plain", "again"}})}},
      many,
      Offer{{widest}},
  };
  for (const auto& offer : offers) {
    const auto encoded = offer.encode();
    ASSERT_TRUE(encoded);
    const auto decoded = Offer::decode(*encoded);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, offer);
  }
}

TEST(Offer, EncodesInTheDocumentedLayout) {
  const Offer offer{{item_of({{"text/plain", "hi"}})}};
  EXPECT_EQ(offer.encode(), encoded_by_hand(10, "text/plain", 2, "hi"));
}

TEST(Offer, RefusesToEncodeWhatTheFormatCannotHold) {
  Offer too_many;
  // One more than the 256 items that still encode in the round trip test.
  for (int i = 0; i < 257; ++i) too_many.items.push_back(item_of({{"text/plain", "x"}}));
  Item too_wide;
  for (int i = 0; i < 33; ++i)
    too_wide.representations.emplace_back("x/t" + std::to_string(i), "v");
  // Apart from the offer without items, each case breaks one rule in an otherwise ordinary offer.
  // The repeated type has another between its two uses, so comparing neighbours would not find it.
  const std::vector<std::pair<const char*, Offer>> cases = {
      {"no items", Offer{}},
      {"257 items", too_many},
      {"an empty item", Offer{{item_of({{"text/plain", "x"}}), Item{}}}},
      {"33 representations", Offer{{too_wide}}},
      {"a repeated type",
       Offer{{item_of({{"text/plain", "a"}, {"text/html", "b"}, {"text/plain", "c"}})}}},
      {"the offer's own type", Offer{{item_of({{"application/vnd.vesk.transfer", "x"}})}}},
      {"an invalid type", Offer{{item_of({{"text/plain; charset=utf-8", "x"}})}}},
  };
  for (const auto& [name, offer] : cases) EXPECT_EQ(offer.encode(), std::nullopt) << name;
  // The same type in two different items is fine.
  EXPECT_TRUE((Offer{{item_of({{"text/plain", "a"}}), item_of({{"text/plain", "b"}})}}.encode()));
}

TEST(Offer, EncodesUpToSixtyFourMebibytes) {
  // Header, item count, representation count, two lengths and "a/b": 31 bytes around the data.
  constexpr std::size_t kOverhead = 8 + 4 + 4 + 8 + 3;
  // The data is sized to leave room for exactly the surrounding bytes, which puts the whole
  // encoding right on the limit.
  Offer fits{{Item{{Representation("a/b", Bytes(kMaxEncodedLength - kOverhead, 'x'))}}}};
  const auto encoded = fits.encode();
  ASSERT_TRUE(encoded);
  EXPECT_EQ(encoded->size(), kMaxEncodedLength);
  EXPECT_EQ(Offer::decode(*encoded), fits);
  // One byte more (a longer type over the same shared bytes) no longer fits.
  const Representation& data = fits.items[0].representations[0];
  Offer over{{Item{{Representation("a/bc", std::vector<std::uint8_t>{})}}}};
  // Assigning the bytes member reuses the large buffer already held by the first offer; only the
  // type is a byte longer.
  over.items[0].representations[0].bytes = data.bytes;
  EXPECT_EQ(over.encode(), std::nullopt);
  Bytes too_long = *encoded;
  too_long.push_back(0);
  EXPECT_EQ(Offer::decode(too_long), std::nullopt);
}

TEST(Offer, DecodingRejectsMalformedBytes) {
  const Bytes good = encoded_by_hand(10, "text/plain", 2, "hi");
  // The hand-written offer must decode first, so that a rejection below can be put down to the one
  // thing changed.
  ASSERT_TRUE(Offer::decode(good));

  Bytes trailing = good;
  trailing.push_back(0);
  Bytes wrong_header = good;
  // Index 7 is the last byte of the header, after the six letters and a zero.
  wrong_header[7] = 2;
  Bytes no_items = good;
  // Index 8 is the low byte of the item count; the other three are already zero.
  no_items[8] = 0;
  Bytes too_many_items = good;
  // Low byte first, 1 + 1 * 256 makes 257 items, one over the limit.
  too_many_items[8] = 1, too_many_items[9] = 1;  // 257
  Bytes no_representations = good;
  no_representations[12] = 0;
  Bytes too_many_representations = good;
  too_many_representations[12] = 33;
  // Really 256 bytes long, so the stated length matches and only the limit on it is broken.
  const std::string long_mime = "a/" + std::string(254, 'b');

  // A byte count of 3 over the two bytes "hi" points one past the end, and 0xFFFFFFFF checks that
  // a huge count is refused as well. The wrongly typed entries state correct lengths, so the type
  // itself is what fails.
  const std::vector<std::pair<const char*, Bytes>> cases = {
      {"one trailing byte", trailing},
      {"a wrong header", wrong_header},
      {"no items", no_items},
      {"257 items", too_many_items},
      {"no representations", no_representations},
      {"33 representations", too_many_representations},
      {"a MIME length of 256", encoded_by_hand(256, long_mime, 2, "hi")},
      {"a byte count past the end", encoded_by_hand(10, "text/plain", 3, "hi")},
      {"a huge byte count", encoded_by_hand(10, "text/plain", 0xFFFFFFFF, "hi")},
      {"an invalid type", encoded_by_hand(10, "text plain", 2, "hi")},
      {"a type that is not UTF-8", encoded_by_hand(10,
                                                   "text/pl\xff"
                                                   "in",
                                                   2, "hi")},
      {"the offer's own type", encoded_by_hand(29, "application/vnd.vesk.transfer", 2, "hi")},
      {"empty", Bytes{}},
      {"the header only", bytes_of(std::string_view("VSKDND\0\1", 8))},
  };
  for (const auto& [name, bytes] : cases) EXPECT_EQ(Offer::decode(bytes), std::nullopt) << name;

  // Every cut of a valid offer is malformed.
  const auto full = Offer{{item_of({{"text/plain", "one"}, {"text/html", "<b>"}}),
                           item_of({{"text/plain", "two"}})}}
                        .encode();
  ASSERT_TRUE(full);
  // Stops short of the full size, where decoding would succeed. The cuts fall inside counts,
  // lengths, types and data alike.
  for (std::size_t length = 0; length < full->size(); ++length) {
    EXPECT_EQ(Offer::decode(std::span(full->data(), length)), std::nullopt) << length;
  }
}

TEST(Offer, DecodingRejectsARepeatedTypeWithinAnItem) {
  // encode() refuses a repeated type, so the offer is built with two types of equal length and the
  // second is overwritten in the encoded bytes. The stated lengths then stay correct.
  const Offer offer{{item_of({{"text/plain", "a"}, {"text/abcde", "b"}})}};
  auto encoded = *offer.encode();
  const std::string second = "text/abcde";
  const auto at = std::search(encoded.begin(), encoded.end(), second.begin(), second.end());
  // Without a match the writes below would go past the end of the buffer.
  ASSERT_NE(at, encoded.end());
  std::copy_n("text/plai", 9, at);
  *(at + 9) = 'n';
  EXPECT_EQ(Offer::decode(encoded), std::nullopt);
}

TEST(Offer, ListsTypesAndFindsRepresentations) {
  const Offer offer{{item_of({{"text/plain", "a"}, {"text/html", "<a>"}}),
                     item_of({{"image/png", "p"}, {"text/plain", "b"}})}};
  // Types come in order of first appearance, and the "text/plain" of the second item is not listed
  // again.
  EXPECT_THAT(offer.types(), ::testing::ElementsAre("text/plain", "text/html", "image/png"));
  const Item& item = offer.items[0];
  const auto html = item.get("text/html");
  ASSERT_TRUE(html);
  EXPECT_EQ(std::string(html->begin(), html->end()), "<a>");
  // The lookup compares case as well, so differently cased types are different types.
  EXPECT_EQ(item.get("TEXT/HTML"), std::nullopt);
  EXPECT_EQ(item.get("image/png"), std::nullopt);

  // Copies share the bytes.
  const Representation copy = item.representations[1];
  EXPECT_EQ(copy.bytes, item.representations[1].bytes);
}

TEST(FilePaths, DecodesLocalFileUrls) {
  // Lines may end in CRLF or LF, comment lines are skipped, and the host may be empty or
  // "localhost". "%20" decodes to a space.
  const auto paths =
      file_paths(std::string_view("file:///tmp/a%20b\r\n# a comment\nfile://localhost/etc/x"));
  ASSERT_TRUE(paths);
  EXPECT_THAT(*paths, ::testing::ElementsAre("/tmp/a b", "/etc/x"));

  // Blank lines and whitespace around a URL are ignored, and hex digits work in either case. An
  // escaped slash is decoded like other bytes, so "/%2f" becomes "//".
  const auto more = file_paths(std::string_view("\n  file:///caf%C3%a9  \n\n\tfile:///%2f\n"));
  ASSERT_TRUE(more);
  EXPECT_THAT(*more, ::testing::ElementsAre("/caf\xc3\xa9", "//"));

  // Escapes may produce bytes that are not UTF-8: paths are bytes.
  const auto raw = file_paths(std::string_view("file:///x%FF"));
  ASSERT_TRUE(raw);
  EXPECT_EQ((*raw)[0].native(), "/x\xff");
}

TEST(FilePaths, RejectsAnythingMalformed) {
  // Covers foreign hosts, queries and fragments, broken or zero escapes, lists without a URL,
  // missing paths, and schemes or hosts in the wrong case. One bad line rejects the whole list,
  // even after a good one.
  for (std::string_view bad :
       {"file://server/share/x", "file:///tmp/a?b", "file:///tmp/a#b", "file:///tmp/a%2",
        "file:///tmp/a%", "file:///tmp/a%zz", "file:///tmp/%00", "# only\n# comments\n", "",
        "\r\n\r\n", "file://", "file://localhost", "file:localhost/x", "http:///tmp/x",
        "FILE:///tmp/x", "file:///ok\nnot a url", "file://LOCALHOST/x", "file:///\xff"}) {
    EXPECT_EQ(file_paths(bad), std::nullopt) << bad;
  }
  // A raw zero byte is refused like an escaped one: the path would end early where it is used.
  EXPECT_EQ(file_paths(std::string_view("file:///etc/passwd\0.txt", 23)), std::nullopt);
  std::string list;
  // 256 paths are still accepted; one more refuses the list outright instead of cutting it short.
  for (int i = 0; i < 256; ++i) list += "file:///f" + std::to_string(i) + "\n";
  ASSERT_TRUE(file_paths(list));
  EXPECT_EQ(file_paths(list)->size(), 256u);
  list += "file:///one-more\n";
  EXPECT_EQ(file_paths(list), std::nullopt);
}

}  // namespace
}  // namespace vesk_spec::transfer
