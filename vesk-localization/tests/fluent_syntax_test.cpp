// The FTL parser: entries, patterns and their indentation, literals and escapes, and recovery
// from errors as junk.
#include <vesk_localization/fluent/syntax.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vesk_localization::fluent {
namespace {

// A readable form of a pattern: text as is, placeables as "{…}" with a short description.
std::string describe(const Pattern& pattern);

// Calls itself for nested expressions and the Pattern overload for variant values. The branches
// need if constexpr because each reads members the other alternatives lack. The last branch takes
// whatever alternative remains, so a new kind of expression needs its own branch before it.
std::string describe(const Expression& expression) {
  return std::visit(
      [](const auto& e) -> std::string {
        using T = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<T, StringLiteral>) {
          // The value is printed after unescaping and is not escaped again, so a quote inside it
          // appears bare in the expected texts.
          return "\"" + e.value + "\"";
        } else if constexpr (std::is_same_v<T, NumberLiteral>) {
          // The source spelling, not the parsed value, so 007 and -1.50 remain distinguishable
          // from 7 and -1.5.
          return e.raw;
        } else if constexpr (std::is_same_v<T, VariableReference>) {
          return "$" + e.name;
        } else if constexpr (std::is_same_v<T, MessageReference>) {
          return e.id + (e.attribute ? "." + *e.attribute : "");
        } else if constexpr (std::is_same_v<T, TermReference>) {
          // Term arguments show only as "()", whatever they contain; a test that cares about them
          // must look at the syntax tree.
          return "-" + e.id + (e.attribute ? "." + *e.attribute : "") + (e.arguments ? "()" : "");
        } else if constexpr (std::is_same_v<T, FunctionReference>) {
          std::string out = e.id + "(";
          for (const auto& p : e.arguments.positional) out += describe(p) + ",";
          // Only the names of named arguments are written, each followed by ":,". NUMBER($n,
          // style: "percent") becomes NUMBER($n,style:,).
          for (const auto& n : e.arguments.named) out += n.name + ":,";
          return out + ")";
        } else if constexpr (std::is_same_v<T, SelectExpression>) {
          std::string out = describe(*e.selector) + " ->";
          for (const auto& v : e.variants) {
            out += v.is_default ? " *[" : " [";
            out += std::holds_alternative<std::string>(v.key) ? std::get<std::string>(v.key)
                                                              : std::get<NumberLiteral>(v.key).raw;
            // Nothing is put between the key and the value, so whitespace the parser failed to
            // strip from a variant would show up in the comparison.
            out += "]" + describe(v.value);
          }
          return out;
        } else {
          // These braces come on top of the pair the Pattern overload adds. For { { { "deep" } } }
          // the outermost pair comes from there and the two inner ones from here.
          return "{" + describe(*e.expression) + "}";
        }
      },
      expression.kind);
}

// An element is either text or a boxed expression. Texts are joined without a separator, so two
// adjacent text elements look the same as one.
std::string describe(const Pattern& pattern) {
  std::string out;
  for (const auto& element : pattern.elements) {
    if (const auto* text = std::get_if<std::string>(&element)) {
      out += *text;
    } else {
      out += "{" + describe(*std::get<ExpressionBox>(element)) + "}";
    }
  }
  return out;
}

// Skips terms, comments and junk. The pointer refers into the resource, which must outlive it;
// null means no message has that id.
const Message* find_message(const Resource& resource, std::string_view id) {
  for (const auto& entry : resource.entries) {
    if (const auto* message = std::get_if<Message>(&entry); message && message->id == id) {
      return message;
    }
  }
  return nullptr;
}

// The two marker texts turn a missing message or value into a readable comparison failure instead
// of a null dereference.
std::string value_of(const Resource& resource, std::string_view id) {
  const Message* message = find_message(resource, id);
  if (!message) return "<missing>";
  if (!message->value) return "<no value>";
  return describe(*message->value);
}

std::vector<std::string> codes(const Resource& resource) {
  std::vector<std::string> out;
  for (const auto& error : resource.errors) out.push_back(error.code);
  return out;
}

TEST(FluentSyntax, MessagesTermsAttributesAndComments) {
  const Resource r = parse(
      "### Resource comment\n"
      "## Group\n"
      "# Comment\n"
      "hello = Hello, { $name }!\n"
      "-brand = Tarnwick\n"
      "    .gender = feminine\n"
      "about = About { -brand }\n"
      "    .title = { -brand.gender ->\n *[feminine] Her\n [other] Its\n} title\n"
      "only-attrs =\n"
      "    .label = Label\n"
      "call = { NUMBER($n, minimumFractionDigits: 2, style: \"percent\") } { -brand(case: \"x\") "
      "}\n");
  EXPECT_TRUE(r.errors.empty());
  EXPECT_EQ(value_of(r, "hello"), "Hello, {$name}!");
  EXPECT_EQ(value_of(r, "about"), "About {-brand}");
  // Attributes alone are enough for a valid message, which then has no value.
  EXPECT_EQ(value_of(r, "only-attrs"), "<no value>");
  EXPECT_EQ(value_of(r, "call"), "{NUMBER($n,minimumFractionDigits:,style:,)} {-brand()}");
  ASSERT_NE(find_message(r, "about"), nullptr);
  EXPECT_EQ(find_message(r, "about")->attributes.at(0).id, "title");
  EXPECT_EQ(describe(find_message(r, "about")->attributes.at(0).value),
            "{-brand.gender -> *[feminine]Her [other]Its} title");
  // Index 4, because the three comments are entries of their own, even the one directly above
  // hello: three comments, then hello, then the term.
  const auto* term = std::get_if<Term>(&r.entries.at(4));
  ASSERT_NE(term, nullptr);
  EXPECT_EQ(term->id, "brand");
  EXPECT_EQ(term->attributes.at(0).id, "gender");
}

// The smallest indentation of the continuation lines is removed from each of them. In block the
// indents are 4, 6 and 4, so two spaces remain on the second line; the blank line does not lower
// the minimum. Text on the line of the id takes no part, as inline shows. CRLF becomes a plain
// line feed, but a lone carriage return stays in the text.
TEST(FluentSyntax, MultilinePatternsAreDedentedAndTrimmed) {
  const Resource r = parse(
      "block =\n"
      "    First line\n"
      "      indented more\n"
      "\n"
      "    after a blank line\n"
      "inline = Starts here\n"
      "    and continues\n"
      "placeable-line =\n"
      "{ $x } at column one\n"
      "trailing = text   \n"
      "crlf = one\r\n"
      "  two\r\n"
      "text-with-cr = a\rb\n"
      "select = { $n ->\n"
      "    [one] One\n"
      "   *[other]\n"
      "        Many\n"
      "        lines\n"
      "}\n");
  // The streamed part is evaluated only when the check fails, which means errors has a first
  // element for front() to return.
  EXPECT_TRUE(r.errors.empty()) << r.errors.front().code;
  EXPECT_EQ(value_of(r, "block"), "First line\n  indented more\n\nafter a blank line");
  EXPECT_EQ(value_of(r, "inline"), "Starts here\nand continues");
  EXPECT_EQ(value_of(r, "placeable-line"), "{$x} at column one");
  EXPECT_EQ(value_of(r, "trailing"), "text");
  EXPECT_EQ(value_of(r, "crlf"), "one\ntwo");
  EXPECT_EQ(value_of(r, "text-with-cr"), "a\rb");
  EXPECT_EQ(value_of(r, "select"), "{$n -> [one]One *[other]Many\nlines}");
}

TEST(FluentSyntax, LiteralsAndEscapes) {
  const Resource r = parse(
      "strings = { \"a\\\"b\\\\c\" }{ \"\\u0041\\U01F602\" }{ \"\\uD800\" }{ \"\\U110000\" }\n"
      "numbers = { -1.50 }{ 007 }\n"
      "nested = { { { \"deep\" } } }\n"
      "braces = {\"{\"}literal{\"}\"}\n");
  EXPECT_TRUE(r.errors.empty());
  // A lone surrogate and a code point above U+10FFFF are well-formed escapes, so they produce
  // U+FFFD and no syntax error.
  EXPECT_EQ(value_of(r, "strings"), "{\"a\"b\\c\"}{\"A\U0001F602\"}{\"\uFFFD\"}{\"\uFFFD\"}");
  EXPECT_EQ(value_of(r, "numbers"), "{-1.50}{007}");
  EXPECT_EQ(value_of(r, "nested"), "{{{\"deep\"}}}");
  EXPECT_EQ(value_of(r, "braces"), "{\"{\"}literal{\"}\"}");
  const auto& number = std::get<NumberLiteral>(
      std::get<ExpressionBox>(find_message(r, "numbers")->value->elements[0])->kind);
  EXPECT_EQ(number.value, -1.5);
  // Precision counts the fraction digits as written: -1.50 has two, although its value equals
  // -1.5.
  EXPECT_EQ(number.precision, 2u);
}

struct JunkCase {
  const char* source;
  std::vector<std::string> codes;
  std::vector<std::string> messages;  // ids that did parse
};

// Junk runs on to the next line that starts like an entry, so one mistake yields one error even
// when its entry spans several lines. An error in an attribute discards the whole message: in the
// last case ok has a good value but only next survives. A tab does not count as indentation, which
// leaves tab with the same code as empty.
TEST(FluentSyntax, ErrorsBecomeJunkAndParsingGoesOn) {
  const JunkCase cases[] = {
      {"bad\nok = fine\n", {"E0003"}, {"ok"}},
      {"= nothing\nok = fine\n", {"E0002"}, {"ok"}},
      {"empty =\nok = fine\n", {"E0005"}, {"ok"}},
      {"-term =\n", {"E0006"}, {}},
      {"#bad comment\nok = x\n", {"E0003"}, {"ok"}},
      {"####\nok = x\n", {"E0003"}, {"ok"}},
      {"#", {"E0003"}, {}},
      {"unclosed = { $x\nnext = y\n", {"E0003"}, {"next"}},
      // The failing line itself starts like an entry: it is parsed again as one.
      {"key = {\nfoo = bar\n", {"E0003"}, {"foo"}},
      {"stray = a } b\nok = x\n", {"E0027"}, {"ok"}},
      {"lower = { foo() }\n", {"E0008"}, {}},
      {"sel = { msg -> *[a] A\n}\n", {"E0016"}, {}},
      {"sel = { msg.attr ->\n *[a] A\n}\n", {"E0018"}, {}},
      {"sel = { -term ->\n *[a] A\n}\n", {"E0017"}, {}},
      {"sel = { { $x } ->\n *[a] A\n}\n", {"E0029"}, {}},
      {"attr = { -term.attr }\n", {"E0019"}, {}},
      {"nodefault = { $n ->\n [a] A\n}\n", {"E0010"}, {}},
      {"twodefaults = { $n ->\n *[a] A\n *[b] B\n}\n", {"E0015"}, {}},
      {"novariants = { $n ->\n}\n", {"E0011"}, {}},
      {"badescape = { \"\\q\" }\n", {"E0025"}, {}},
      {"badunicode = { \"\\u00G1\" }\n", {"E0026"}, {}},
      {"unterminated = { \"abc\n}\n", {"E0020"}, {}},
      {"positional = { FOO(a: 1, $b) }\n", {"E0021"}, {}},
      {"duplicate = { FOO(a: 1, a: 2) }\n", {"E0022"}, {}},
      {"namedvar = { FOO(a: $b) }\n", {"E0014"}, {}},
      {"badname = { FOO(a.b: 1) }\n", {"E0009"}, {}},
      {"tab =\n\tindented\n", {"E0005"}, {}},
      {"ok = a\n  .attr =\nnext = b\n", {"E0012"}, {"next"}},
  };
  for (const auto& c : cases) {
    const Resource r = parse(c.source);
    // The full list is compared, so a second error raised while recovering would fail the case.
    EXPECT_EQ(codes(r), c.codes) << c.source;
    std::vector<std::string> ids;
    for (const auto& entry : r.entries) {
      if (const auto* m = std::get_if<Message>(&entry)) ids.push_back(m->id);
    }
    EXPECT_EQ(ids, c.messages) << c.source;
  }
}

TEST(FluentSyntax, JunkKeepsTheTextItCovers) {
  const Resource r = parse("good = 1\nbad = { \n  still bad\nnext = 2\n");
  ASSERT_EQ(r.entries.size(), 3u);
  EXPECT_EQ(std::get<Junk>(r.entries[1]).content, "bad = { \n  still bad\n");
  // "good = 1" and its line feed take 9 bytes, so the junk begins at offset 9. It ends just before
  // next, line feed included.
  EXPECT_EQ(r.errors.at(0).junk_start, 9u);
}

TEST(FluentSyntax, DeepNestingIsRefusedWithoutExhaustingTheStack) {
  // Three ways to nest: inline placeables, function arguments and term arguments. A limit that
  // missed one of them would let the parser recurse 100000 levels deep.
  for (const std::string open : {"{", "{ FOO(", "{ -t("}) {
    std::string source = "deep = ";
    for (int i = 0; i < 100000; ++i) source += open;
    source += "\nok = fine\n";
    const Resource r = parse(source);
    EXPECT_FALSE(r.errors.empty());
    // The run of openings is never closed, so it is an error at any depth. What counts is that
    // parse returns and still reads the entry on the following line.
    EXPECT_EQ(value_of(r, "ok"), "fine");
  }
  std::string fine = "nested = ";
  // One level less than the constant, with each brace closed again, must still parse without an
  // error.
  for (int i = 0; i < kMaxNesting - 1; ++i) fine += "{ ";
  fine += "$x";
  for (int i = 0; i < kMaxNesting - 1; ++i) fine += " }";
  EXPECT_TRUE(parse(fine).errors.empty());
}

}  // namespace
}  // namespace vesk_localization::fluent
