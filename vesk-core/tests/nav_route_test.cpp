// Route strings: reading, writing and percent coding, and the parameters of the last navigation.
#include <vesk_core/nav/nav.hpp>
#include <vesk_core/nav/route.hpp>

#include <vesk_reactive/testing/fresh_thread.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

namespace nav = vesk_core::nav;
using nav::Params;
using nav::Route;
using vesk_reactive::testing::on_fresh_thread;

using Segments = std::vector<std::string>;

TEST(RouteStrings, ParseSplitsPathAndQueryAndDropsEmptyPieces) {
  struct Case {
    std::string text;
    Route route;
  };
  // Splitting comes before decoding, so "a%2Fb" stays one segment. Just the first '?' starts the
  // query and the first '=' in a piece ends its key: "z=a=b" gives the value "a=b". A piece
  // without '=' gets an empty value, and an empty key is kept, but an empty piece is dropped.
  const Case cases[] = {
      {"", {}},
      {"/", {}},
      {"?", {}},
      {"?&&", {}},
      {"/a//b/", {{"a", "b"}, {}}},
      {"a?x=1&y&=2&&z=a=b", {{"a"}, {{"x", "1"}, {"y", ""}, {"", "2"}, {"z", "a=b"}}}},
      {"a?b?c", {{"a"}, {{"b?c", ""}}}},
      {"a%2Fb/c", {{"a/b", "c"}, {}}},
      {"lists/groceries?sort=due", {{"lists", "groceries"}, {{"sort", "due"}}}},
      {"a+b/%3f%3D?k%26=v%25", {{"a+b", "?="}, {{"k&", "v%"}}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(nav::parse_route(c.text), c.route) << c.text;
  }
}

TEST(RouteStrings, DecodeKeepsStrayPercentSignsAndReplacesInvalidUtf8) {
  struct Case {
    std::string text;
    std::string decoded;
  };
  // A '%' counts as an escape when two hex digits of either case follow: "%41" and "%4a" become
  // 'A' and 'J', while "%zz" and a cut-off "%4" stay as written. '+' is not turned into a space.
  const Case cases[] = {
      {"A%41%4a%zz%4", "AAJ%zz%4"},
      {"100%", "100%"},
      {"%", "%"},
      {"%4", "%4"},
      {"%C3%A9", "\xC3\xA9"},
      {"%FF", "\xEF\xBF\xBD"},
      {"a+b", "a+b"},
      // A truncated sequence becomes one replacement character, then scanning goes on.
      {"%E2%82x", "\xEF\xBF\xBDx"},
      {"%C3", "\xEF\xBF\xBD"},
      // Encoded surrogates and overlong forms are not valid UTF-8.
      {"%ED%A0%80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"%C0%AF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      // Raw invalid bytes are replaced too.
      {std::string("a\xFF"), "a\xEF\xBF\xBD"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(nav::percent_decode(c.text), c.decoded) << c.text;
  }
}

TEST(RouteStrings, EncodeEscapesOnlyTheFiveDelimiters) {
  // '%' itself has to be escaped, or the literal text "%2F" would come back as a slash.
  EXPECT_EQ(nav::percent_encode("%&/=? +#é"), "%25%26%2F%3D%3F +#é");
  struct Case {
    Segments segments;
    Params params;
    std::string text;
  };
  const Case cases[] = {
      {{"a b", "c/d"}, {{"q", "x&y"}}, "a b/c%2Fd?q=x%26y"},
      {{}, {}, ""},
      {{}, {{"k", "v"}}, "?k=v"},
      {{"x"}, {{"", ""}}, "x?="},
      {{"a", "", "b"}, {}, "a//b"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(nav::encode_route(c.segments, c.params), c.text);
  }
  // The one thing that does not survive the round trip: an empty segment is written as a double
  // slash, which reading drops.
  EXPECT_EQ(nav::parse_route("a//b").segments, (Segments{"a", "b"}));
}

TEST(RouteStrings, ParsingAnEncodingGivesBackNonEmptySegmentsAndAnyParams) {
  EXPECT_EQ(nav::encode_route(Segments{"café"}, {}), "café");
  EXPECT_EQ(nav::parse_route("café").segments, Segments{"café"});

  // Mixes all the delimiters with multi-byte characters and the literal text "%2F", which would
  // expose a second round of decoding.
  const std::vector<std::string> alphabet = {"a", "Z", "0", "%", "&",  "/",    "=",   "?", " ",
                                             "+", "#", "é", "ß", "日", "🙂", "%2F", "\t"};
  // The fixed seed makes a failing round come up again on the next run.
  std::mt19937 random(20240611);
  // The length counts entries of the alphabet, not bytes. Segments ask for at least 1, since empty
  // ones are lost on reading; keys and values may be empty.
  const auto text = [&](std::size_t min_length) {
    std::uniform_int_distribution<std::size_t> length(min_length, 6);
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
    std::string out;
    for (std::size_t n = length(random); n > 0; --n) out += alphabet[pick(random)];
    return out;
  };
  for (int round = 0; round < 500; ++round) {
    Route route;
    std::uniform_int_distribution<int> count(0, 4);
    for (int n = count(random); n > 0; --n) route.segments.push_back(text(1));
    for (int n = count(random); n > 0; --n) route.params.emplace_back(text(0), text(0));
    const std::string encoded = nav::encode_route(route.segments, route.params);
    EXPECT_EQ(nav::parse_route(encoded), route) << encoded;
  }
}

TEST(RouteStrings, NavigationReplacesTheParametersWhetherOrNotItMatched) {
  // A fresh thread starts with no navigation behind it and no controllers, so the first list is
  // empty but never null.
  on_fresh_thread([] {
    const nav::SharedParams initial = nav::route_params();
    ASSERT_NE(initial, nullptr);
    EXPECT_TRUE(initial->empty());

    // Nothing takes the route, yet its parameters are stored. Looking up a repeated key gives the
    // first value, and keys are case-sensitive.
    EXPECT_FALSE(nav::navigate("x?k=1&k=2"));
    EXPECT_EQ(nav::route_param("k"), "1");
    EXPECT_EQ(nav::route_param("K"), std::nullopt);
    const nav::SharedParams held = nav::route_params();
    EXPECT_EQ(*held, (Params{{"k", "1"}, {"k", "2"}}));
    EXPECT_EQ(nav::route_params(), held);  // the same list until the next navigation

    EXPECT_FALSE(nav::navigate("y"));
    EXPECT_TRUE(nav::route_params()->empty());
    EXPECT_EQ(*held, (Params{{"k", "1"}, {"k", "2"}}));  // an earlier holder keeps its list

    nav::navigate("z?a=b");
    // Clearing the controllers drops the parameters of the last navigation too.
    nav::clear_controllers();
    EXPECT_TRUE(nav::route_params()->empty());
  });
}

}  // namespace
