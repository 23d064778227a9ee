// The Fluent resolver: isolation marks, references and their placeholders, terms and their
// arguments, selectors with plural categories, cycles and the cap on expansion.
#include <vesk_localization/fluent/bundle.hpp>

#include "test_support.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace vesk_localization::fluent {
namespace {

using testing::bundle_of;
using testing::format;
using testing::number;

// Raw string, so columns count: entries start at column one, attribute and variant lines are
// indented. Order does not: ref-attr uses attrs, which is defined after it, because references are
// looked up in the bundle by id. Rewording an entry changes the expected texts of the two tests
// that load it.
constexpr std::string_view kSample = R"(
-brand = Tarnwick
    .gender = feminine
-thing = { $case ->
   *[nominative] Ding
    [genitive] Dinges
}
-uses-var = term sees { $name }
-nested = { -uses-var } and { $name }
hello = Hello, { $name }!
only = { $name }
two = { $a }{ $b }
brand = { -brand } is here
brand-attr = { -brand.gender ->
    [feminine] She
   *[other] It
}
thing-gen = { -thing(case: "genitive") }
thing-default = { -thing }
term-scope = { -uses-var }
term-after-nested = { -nested } then { $name }
ref = See: { hello }
ref-attr = { attrs.title }
ref-missing-attr = { attrs.nope }
ref-no-value = { attrs }
attrs =
    .title = Title
unknown-msg = { nope }
unknown-term = { -nope }
unknown-fn = { NOPE() }
missing-var = Hi { $missing }
literal = { "text" } and { 42 } and { -0.50 }
cycle-a = { cycle-b }
cycle-b = { cycle-a }
self = Me { self }
)";

TEST(FluentResolver, PlaceablesReferencesAndPlaceholders) {
  auto bundle = bundle_of("en", kSample);
  FluentArgs args;
  args.set("name", std::string("Ana"));
  args.set("a", std::string("A"));
  args.set("b", number(2));
  const std::pair<const char*, const char*> cases[] = {
      {"hello", "Hello, \u2068Ana\u2069!"},
      {"only", "Ana"},  // a lone placeable is not isolated
      {"two", "\u2068A\u2069\u20682\u2069"},
      {"brand", "\u2068Tarnwick\u2069 is here"},
      {"brand-attr", "She"},
      {"thing-gen", "Dinges"},
      {"thing-default", "Ding"},
      // A term sees only its own arguments.
      {"term-scope", "term sees \u2068{$name}\u2069"},
      // After a term inside a term no local arguments remain, so the outer term's $name reads
      // the message arguments.
      {"term-after-nested",
       "\u2068\u2068term sees \u2068{$name}\u2069\u2069 and \u2068Ana\u2069\u2069 then "
       "\u2068Ana\u2069"},
      {"ref", "See: \u2068Hello, \u2068Ana\u2069!\u2069"},
      {"ref-attr", "Title"},
      {"ref-missing-attr", "{attrs.nope}"},
      {"ref-no-value", "{attrs}"},
      {"unknown-msg", "{nope}"},
      {"unknown-term", "{-nope}"},
      {"unknown-fn", "{NOPE()}"},
      {"missing-var", "Hi \u2068{$missing}\u2069"},
      {"literal", "\u2068text\u2069 and \u206842\u2069 and \u2068-0.50\u2069"},
      {"cycle-a", "{???}"},
      {"self", "Me \u2068{???}\u2069"},
  };
  for (const auto& [id, expected] : cases) EXPECT_EQ(format(*bundle, id, args), expected) << id;
}

// Calls format_pattern directly to pass in an error list, which the cases above do not look at.
// The text still carries the placeholder for the missing variable.
TEST(FluentResolver, ErrorsAreReportedWithoutStoppingTheText) {
  auto bundle = bundle_of("en", kSample);
  std::vector<std::string> errors;
  const FluentArgs args;
  // Both the pointer and the optional value are dereferenced unchecked below, so the sample must
  // keep this id, with a value.
  const auto* message = bundle->get_message("missing-var");
  EXPECT_EQ(bundle->format_pattern(*message->value, &args, &errors), "Hi \u2068{$missing}\u2069");
  EXPECT_THAT(errors, ::testing::ElementsAre("Unknown variable: $missing"));
}

TEST(FluentResolver, IsolationCanBeTurnedOff) {
  auto bundle = bundle_of("en", "m = Hello { $x }");
  bundle->set_use_isolating(false);
  FluentArgs args;
  args.set("x", std::string("you"));
  EXPECT_EQ(format(*bundle, "m", args), "Hello you");
}

TEST(FluentResolver, ExponentialExpansionIsCutOff) {
  std::string ftl = "l0 = lol\n";
  // Each level refers ten times to the one below, so l12 would expand to 10^12 copies of "lol" if
  // nothing stopped it.
  for (int i = 1; i <= 12; ++i) {
    ftl += "l" + std::to_string(i) + " = ";
    for (int j = 0; j < 10; ++j) ftl += "{ l" + std::to_string(i - 1) + " }";
    ftl += "\n";
  }
  auto bundle = bundle_of("en", ftl);
  std::vector<std::string> errors;
  const FluentArgs args;
  // The whole result collapses to one placeholder; text expanded before the cut-off is not kept.
  EXPECT_EQ(bundle->format_pattern(*bundle->get_message("l12")->value, &args, &errors), "{???}");
  EXPECT_THAT(errors, ::testing::Contains(::testing::HasSubstr("Too many placeables")));
  // 10 + 100 placeables: the second level already passes the cap.
  EXPECT_EQ(format(*bundle, "l2"), "{???}");
  // Ten placeables stay under the cap. Each is "lol", 3 bytes, between two marks of 3 UTF-8 bytes
  // each: 90 bytes in all.
  EXPECT_EQ(format(*bundle, "l1").size(), 10 * (3 + 6));
}

// The second resource repeats a and -t, which gives two errors, yet its new message b is still
// added. Formatting b then finds the first -t, so a rejected duplicate does not cost the rest of
// its resource.
TEST(FluentResolver, FirstDefinitionWins) {
  auto bundle = std::make_unique<FluentBundle>("en");
  EXPECT_TRUE(bundle->add_resource(parse("a = first\n-t = one\n")).empty());
  const auto errors = bundle->add_resource(parse("a = second\n-t = two\nb = { -t }\n"));
  EXPECT_EQ(errors.size(), 2u);
  EXPECT_EQ(format(*bundle, "a"), "first");
  EXPECT_EQ(format(*bundle, "b"), "one");
  // The left call runs first, and the right one runs only if it returned true, so the name is
  // registered again only after a successful registration.
  EXPECT_FALSE(bundle->add_function("F", {}) && bundle->add_function("F", {}));
}

struct PluralCase {
  const char* locale;
  double value;
  const char* expected;
};

// Arabic 0 belongs to the plural category zero but gives "none", as the exact key [0] stands
// before [zero]. Japanese has only the category other, so 1 does not reach [one]. The invalid
// locale still selects [one] for 1.
TEST(FluentResolver, SelectorsUsePluralRulesExactNumbersAndTexts) {
  constexpr std::string_view kFtl = R"(
items = { $n ->
    [0] none
    [zero] zero
    [one] one
    [two] two
    [few] few
    [many] many
   *[other] other
}
fraction = { NUMBER($n, minimumFractionDigits: 1) ->
    [one] one
   *[other] other
}
text = { $s ->
    [one] matched one
    [masculine] him
   *[other] other
}
)";
  const PluralCase cases[] = {
      {"en", 0, "none"},          {"en", 1, "one"},     {"en", 2, "other"}, {"en", 1.5, "other"},
      {"ru", 1, "one"},           {"ru", 3, "few"},     {"ru", 5, "many"},  {"ru", 21, "one"},
      {"ru", 1.5, "other"},       {"ar", 0, "none"},    {"ar", 2, "two"},   {"ar", 3, "few"},
      {"ar", 11, "many"},         {"ar", 100, "other"}, {"ja", 1, "other"}, {"ja", 0, "none"},
      {"not a locale", 1, "one"},
  };
  for (const auto& c : cases) {
    auto bundle = bundle_of(c.locale, kFtl);
    FluentArgs args;
    args.set("n", number(c.value));
    EXPECT_EQ(format(*bundle, "items", args), c.expected) << c.locale << " " << c.value;
  }
  auto en = bundle_of("en", kFtl);
  FluentArgs args;
  args.set("n", number(1));
  EXPECT_EQ(format(*en, "fraction", args), "other");  // "1.0" is not "one" in English
  args.set("s", std::string("masculine"));
  EXPECT_EQ(format(*en, "text", args), "him");
  // A text is compared with the variant keys as text: "one" matches the key [one] without any
  // plural rule. Setting s again replaces "masculine".
  args.set("s", std::string("one"));
  EXPECT_EQ(format(*en, "text", args), "matched one");
  // A missing selector takes the default variant.
  EXPECT_EQ(format(*en, "text"), "other");
}

}  // namespace
}  // namespace vesk_localization::fluent
