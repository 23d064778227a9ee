// The Fluent message format (FTL): the tree of a parsed catalog text and the parser that makes
// it. Entries that do not parse become junk with one error each; the rest of the text is kept.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vesk_localization::fluent {

struct Expression;
using ExpressionBox = std::unique_ptr<Expression>;

// A run of text (escapes have no meaning here) or a placeable.
using PatternElement = std::variant<std::string, ExpressionBox>;

struct Pattern {
  std::vector<PatternElement> elements;
};

struct StringLiteral {
  std::string value;  // escapes already replaced by the characters they stand for
};

struct NumberLiteral {
  std::string raw;              // as written, such as "-1.50"
  double value = 0;             // its value
  std::uint32_t precision = 0;  // digits after the decimal point
};

using Literal = std::variant<StringLiteral, NumberLiteral>;

struct NamedArgument {
  std::string name;
  Literal value;
};

struct CallArguments {
  std::vector<Expression> positional;
  std::vector<NamedArgument> named;
};

struct VariableReference {
  std::string name;
};

struct MessageReference {
  std::string id;
  std::optional<std::string> attribute;
};

struct TermReference {
  std::string id;  // without the leading "-"
  std::optional<std::string> attribute;
  std::optional<CallArguments> arguments;
};

struct FunctionReference {
  std::string id;
  CallArguments arguments;
};

// A variant key is an identifier or a number.
using VariantKey = std::variant<std::string, NumberLiteral>;

struct Variant {
  VariantKey key;
  Pattern value;
  bool is_default = false;
};

struct SelectExpression {
  ExpressionBox selector;
  std::vector<Variant> variants;
};

// A placeable written inside a placeable: `{ { $x } }`.
struct NestedPlaceable {
  ExpressionBox expression;
};

struct Expression {
  std::variant<StringLiteral, NumberLiteral, VariableReference, MessageReference, TermReference,
               FunctionReference, SelectExpression, NestedPlaceable>
      kind;
};

struct Attribute {
  std::string id;
  Pattern value;
};

struct Message {
  std::string id;
  std::optional<Pattern> value;
  std::vector<Attribute> attributes;
};

struct Term {
  std::string id;  // without the leading "-"
  Pattern value;
  std::vector<Attribute> attributes;
};

struct Comment {
  int level = 0;  // 0 "#", 1 "##", 2 "###"
};

struct Junk {
  std::string content;
};

using Entry = std::variant<Message, Term, Comment, Junk>;

// One syntax error: the code of the published error list ("E0003", ...), a description, the
// byte offset where it was found and the start of the junk it produced.
struct ParseError {
  std::string code;
  std::string message;
  std::size_t offset = 0;
  std::size_t junk_start = 0;
};

struct Resource {
  std::vector<Entry> entries;
  std::vector<ParseError> errors;
};

// Parses an FTL text. Never fails: what does not parse becomes junk and one error. Placeables
// nested more than kMaxNesting deep are refused as a syntax error, so that no input can exhaust
// the stack.
Resource parse(std::string_view source);

inline constexpr int kMaxNesting = 64;

}  // namespace vesk_localization::fluent
