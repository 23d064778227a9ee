// The FTL parser. It follows the published grammar and the recovery rules of the reference
// parser: an entry that fails becomes junk up to the next line that starts like an entry, and a
// "\r\n" pair counts as one line end wherever a line end is looked for.
#include <vesk_localization/fluent/syntax.hpp>

#include <fmt/core.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <limits>
#include <utility>

namespace vesk_localization::fluent {
namespace {

// Lies outside 0 to 255, the range raw_at returns for real bytes, so the end of input cannot be
// confused with a character.
constexpr int kEof = -1;
constexpr int kEol = '\n';

// Thrown by fail() at any depth and caught in entry_or_junk, which turns it into a ParseError. The
// code is a bare pointer, so it has to refer to a string literal.
struct SyntaxFailure {
  const char* code;
  std::string message;
};

[[noreturn]] void fail(const char* code, std::string message) {
  throw SyntaxFailure{code, std::move(message)};
}

// These tests take an int, so kEof can be passed and simply fails them, and they accept ASCII
// only, whatever the locale.
bool is_id_start(int c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_id_char(int c) {
  return is_id_start(c) || (c >= '0' && c <= '9') || c == '_' || c == '-';
}
bool is_digit(int c) {
  return c >= '0' && c <= '9';
}
bool is_hex(int c) {
  return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Expects a valid code point; get_string replaces surrogates and too large values beforehand.
// U+20AC takes the three-byte branch and becomes E2 82 AC.
void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// The value of a number literal; one too large for a double is infinite, one too small zero.
double parse_number_text(std::string_view raw) {
  double value = 0;
  const auto [end, error] = std::from_chars(raw.data(), raw.data() + raw.size(), value);
  (void)end;
  // from_chars leaves the value untouched when it is out of range and does not tell in which
  // direction, so the digits decide.
  if (error == std::errc::result_out_of_range) {
    const bool negative = !raw.empty() && raw[0] == '-';
    // The first non-zero digit settles it: before the point, or with no point at all, the number
    // is too large; behind the point, as in "0.000…1", it is too small.
    const auto first = raw.find_first_not_of("-0.");
    const auto point = raw.find('.');
    const bool large =
        first != std::string_view::npos && (point == std::string_view::npos || first < point);
    value = large ? std::numeric_limits<double>::infinity() : 0.0;
    if (negative) value = -value;
  }
  return value;
}

// Text elements and indents before dedenting.
struct RawText {
  std::string text;
  // Marks text made of line breaks followed by the next line's leading spaces. dedent shortens
  // only this kind and leaves ordinary text alone.
  bool indent = false;
};
using RawElement = std::variant<RawText, ExpressionBox>;

// A recursive descent parser with two cursors: index_ is what has been consumed, and peek_ is a
// lookahead distance counted from it. The peek functions move only the lookahead; skip_to_peek
// accepts it and reset_peek drops it. Failures are exceptions that end the current entry, not the
// parse.
class Parser {
 public:
  explicit Parser(std::string_view source) : s_(source) {}

  // Ends because each round consumes input: blank lines are gone by then, and a failing entry
  // becomes junk of at least one character. Leading spaces on a line with text are not skipped, so
  // an indented entry turns into junk.
  Resource run() {
    Resource resource;
    skip_blank_block();
    while (current() != kEof) {
      resource.entries.push_back(entry_or_junk(resource.errors));
      skip_blank_block();
    }
    return resource;
  }

 private:
  // --- the character stream ---
  int raw_at(std::size_t offset) const {
    return offset < s_.size() ? static_cast<unsigned char>(s_[offset]) : kEof;
  }
  // A "\r\n" pair reads as one kEol, while a lone "\r" stays an ordinary character.
  int char_at(std::size_t offset) const {
    if (offset + 1 < s_.size() && s_[offset] == '\r' && s_[offset + 1] == '\n') return kEol;
    return raw_at(offset);
  }
  int current() const { return char_at(index_); }
  int current_peek() const { return char_at(index_ + peek_); }
  // Drops any lookahead and steps over a "\r\n" pair as one unit. At the end of input it stays
  // where it is and returns kEof.
  int next() {
    peek_ = 0;
    if (raw_at(index_) == '\r' && raw_at(index_ + 1) == '\n') ++index_;
    if (index_ < s_.size()) ++index_;
    return raw_at(index_);
  }
  int peek() {
    if (raw_at(index_ + peek_) == '\r' && raw_at(index_ + peek_ + 1) == '\n') ++peek_;
    if (index_ + peek_ < s_.size()) ++peek_;
    return raw_at(index_ + peek_);
  }
  // The offset is relative to index_, so a saved peek_ can be restored only while index_ has not
  // moved.
  void reset_peek(std::size_t offset = 0) { peek_ = offset; }
  void skip_to_peek() {
    index_ += peek_;
    peek_ = 0;
  }

  std::string peek_blank_inline() {
    const std::size_t start = index_ + peek_;
    while (current_peek() == ' ') peek();
    return std::string(s_.substr(start, index_ + peek_ - start));
  }
  std::string skip_blank_inline() {
    std::string blank = peek_blank_inline();
    skip_to_peek();
    return blank;
  }
  // Looks over lines that are empty or hold only spaces and returns one "\n" for each, without the
  // spaces and whatever the line end was. The lookahead then stands at the start of the first line
  // with content, before its indent, so callers can still measure that indent.
  std::string peek_blank_block() {
    std::string blank;
    for (;;) {
      const std::size_t line_start = peek_;
      peek_blank_inline();
      if (current_peek() == kEol) {
        blank += '\n';
        peek();
        continue;
      }
      // At the end of input, trailing spaces stay inside the lookahead, so accepting it consumes
      // them too.
      if (current_peek() == kEof) return blank;
      reset_peek(line_start);
      return blank;
    }
  }
  std::string skip_blank_block() {
    std::string blank = peek_blank_block();
    skip_to_peek();
    return blank;
  }
  void peek_blank() {
    while (current_peek() == ' ' || current_peek() == kEol) peek();
  }
  void skip_blank() {
    peek_blank();
    skip_to_peek();
  }
  void expect_char(char c) {
    if (current() == static_cast<unsigned char>(c)) {
      next();
      return;
    }
    fail("E0003", fmt::format("Expected token: \"{}\"", c));
  }
  void expect_line_end() {
    if (current() == kEof) return;
    if (current() == kEol) {
      next();
      return;
    }
    fail("E0003", "Expected token: \"\u2424\"");
  }
  // Looks past a "-" because it starts both a number such as -1 and a term reference such as
  // -brand. Any earlier lookahead is lost.
  bool is_number_start() {
    const int c = current() == '-' ? peek() : current();
    reset_peek();
    return is_digit(c);
  }
  // At the start of an indented line these characters end the pattern: "}" closes a placeable, "."
  // starts an attribute, and "[" or "*" starts a variant.
  static bool is_pattern_continuation_char(int c) {
    return c != kEof && c != '}' && c != '.' && c != '[' && c != '*';
  }
  bool is_value_start() const {
    const int c = current_peek();
    return c != kEol && c != kEof;
  }
  // Decides whether the line under the lookahead carries the pattern on. When it does, the
  // lookahead goes back to the line's start so the indent can be read; when it does not, the
  // lookahead stays ahead and the callers reset it.
  bool is_value_continuation() {
    const std::size_t column1 = peek_;
    peek_blank_inline();
    // A placeable may continue a pattern from the first column; other text needs at least one
    // space before it.
    if (current_peek() == '{') {
      reset_peek(column1);
      return true;
    }
    if (peek_ == column1) return false;
    if (is_pattern_continuation_char(current_peek())) {
      reset_peek(column1);
      return true;
    }
    return false;
  }
  bool is_variant_start() {
    const std::size_t saved = peek_;
    if (current_peek() == '*') peek();
    const bool result = current_peek() == '[';
    reset_peek(saved);
    return result;
  }

  void skip_to_next_entry_start(std::size_t junk_start) {
    // Rewind to the last line end at or before the error when it lies inside the junk, so that
    // an entry starting on the failing line is not swallowed.
    const std::size_t probe = std::min(index_, s_.empty() ? 0 : s_.size() - 1);
    const std::size_t last_newline = s_.empty() ? std::string_view::npos : s_.rfind('\n', probe);
    // Rewinding only to a line end after the start of the junk guarantees progress; going further
    // back would parse the same text again.
    if (last_newline != std::string_view::npos && junk_start < last_newline) index_ = last_newline;
    peek_ = 0;
    while (current() != kEof) {
      if (current() != kEol) {
        next();
        continue;
      }
      // An entry start counts only in the first column, directly after a line end. The loop stops
      // on that character, so the next entry begins with it.
      const int first = next();
      if (is_id_start(first) || first == '-' || first == '#') break;
    }
  }

  // --- entries ---
  Entry entry_or_junk(std::vector<ParseError>& errors) {
    const std::size_t start = index_;
    // A DepthGuard whose constructor throws does not run its destructor, so a nesting failure
    // leaves the count one too high. Starting each entry at zero keeps that from spreading.
    depth_ = 0;
    try {
      Entry entry = get_entry();
      // Text left over on the line makes the whole entry junk, even though the entry itself
      // parsed.
      expect_line_end();
      return entry;
    } catch (SyntaxFailure& failure) {
      std::size_t error_index = index_;
      skip_to_next_entry_start(start);
      // The rewind may end before the place of the failure; the smaller index keeps the reported
      // position from lying beyond the junk.
      error_index = std::min(error_index, index_);
      errors.push_back(ParseError{failure.code, std::move(failure.message), error_index, start});
      return Junk{std::string(s_.substr(start, index_ - start))};
    }
  }

  Entry get_entry() {
    if (current() == '#') return get_comment();
    if (current() == '-') return get_term();
    if (is_id_start(current())) return get_message();
    fail("E0002", "Expected an entry start");
  }

  Comment get_comment() {
    // Each comment line: one to three "#", then a line end or a space and any text.
    int level = -1;
    for (;;) {
      int i = -1;
      // The level is the number of "#" minus one. The first line may have up to three, and later
      // lines are read only up to that same count.
      while (current() == '#' && i < (level == -1 ? 2 : level)) {
        next();
        ++i;
      }
      if (level == -1) level = i;
      if (current() != kEol) {
        expect_char(' ');
        while (current() != kEol && current() != kEof) next();
      }
      // Following lines with the same number of "#" join this comment; a different count starts a
      // new entry. Only the level is kept, not the text.
      if (is_next_line_comment(level)) {
        next();
      } else {
        break;
      }
    }
    return Comment{level};
  }

  bool is_next_line_comment(int level) {
    if (current() != kEol) return false;
    for (int i = 0; i <= level; ++i) {
      if (peek() != '#') {
        reset_peek();
        return false;
      }
    }
    const int c = peek();
    reset_peek();
    return c == ' ' || c == '\n';
  }

  Message get_message() {
    Message message;
    message.id = get_identifier();
    skip_blank_inline();
    expect_char('=');
    message.value = maybe_pattern();
    message.attributes = get_attributes();
    // A message may consist of attributes alone, whereas get_term insists on a value.
    if (!message.value && message.attributes.empty()) {
      fail("E0005",
           fmt::format("Expected message \"{}\" to have a value or attributes", message.id));
    }
    return message;
  }

  Term get_term() {
    expect_char('-');
    Term term;
    term.id = get_identifier();
    skip_blank_inline();
    expect_char('=');
    auto value = maybe_pattern();
    if (!value) fail("E0006", fmt::format("Expected term \"-{}\" to have a value", term.id));
    term.value = std::move(*value);
    term.attributes = get_attributes();
    return term;
  }

  std::vector<Attribute> get_attributes() {
    std::vector<Attribute> attributes;
    // Only looks ahead, because without a "." the line end must remain for expect_line_end in
    // entry_or_junk.
    peek_blank();
    while (current_peek() == '.') {
      skip_to_peek();
      expect_char('.');
      Attribute attribute;
      attribute.id = get_identifier();
      skip_blank_inline();
      expect_char('=');
      auto value = maybe_pattern();
      if (!value) fail("E0012", "Expected value");
      attribute.value = std::move(*value);
      attributes.push_back(std::move(attribute));
      peek_blank();
    }
    return attributes;
  }

  std::string get_identifier() {
    if (!is_id_start(current())) fail("E0004", "Expected a character from range: \"a-zA-Z\"");
    std::string name(1, static_cast<char>(current()));
    next();
    while (is_id_char(current())) {
      name += static_cast<char>(current());
      next();
    }
    return name;
  }

  // --- patterns ---
  std::optional<Pattern> maybe_pattern() {
    // Tries a value on the same line first, then one that starts on an indented line below. With
    // neither, nothing is consumed, so attributes can still follow.
    peek_blank_inline();
    if (is_value_start()) {
      skip_to_peek();
      return get_pattern(false);
    }
    peek_blank_block();
    if (is_value_continuation()) {
      skip_to_peek();
      return get_pattern(true);
    }
    reset_peek();
    return std::nullopt;
  }

  Pattern get_pattern(bool block) {
    std::vector<RawElement> elements;
    // The largest value means that no indent has been seen. A first line standing right after "="
    // has no indent to compare, so only the lines below it count.
    std::size_t common_indent = std::numeric_limits<std::size_t>::max();
    if (block) {
      std::string first_indent = skip_blank_inline();
      common_indent = first_indent.size();
      elements.emplace_back(RawText{std::move(first_indent), true});
    }
    for (;;) {
      const int c = current();
      if (c == kEof) break;
      if (c == kEol) {
        // Blank lines belong to the pattern only if a continuation line follows. Otherwise the
        // lookahead is dropped, and the line end is left to the caller.
        std::string blank_lines = peek_blank_block();
        if (is_value_continuation()) {
          skip_to_peek();
          std::string indent = skip_blank_inline();
          common_indent = std::min(common_indent, indent.size());
          elements.emplace_back(RawText{blank_lines + indent, true});
          continue;
        }
        reset_peek();
        break;
      }
      if (c == '{') {
        elements.emplace_back(get_placeable());
        continue;
      }
      if (c == '}') fail("E0027", "Unbalanced closing brace in TextElement.");
      elements.emplace_back(RawText{get_text(), false});
    }
    return dedent(std::move(elements), common_indent);
  }

  // Removes the indent shared by all continuation lines and joins neighbouring texts. With indents
  // of 4 and 6 spaces the common part is 4: the first indent vanishes and the second keeps its
  // line break and two spaces, giving "a", a line break and "  b".
  static Pattern dedent(std::vector<RawElement> elements, std::size_t common_indent) {
    Pattern pattern;
    for (auto& element : elements) {
      if (auto* placeable = std::get_if<ExpressionBox>(&element)) {
        pattern.elements.emplace_back(std::move(*placeable));
        continue;
      }
      auto& text = std::get<RawText>(element);
      if (text.indent) {
        // The spaces stand behind the line breaks, so cutting from the back removes indent and
        // keeps the breaks.
        text.text.resize(text.text.size() - std::min(common_indent, text.text.size()));
        if (text.text.empty()) continue;
      }
      if (!pattern.elements.empty()) {
        // Joining matters beyond tidiness: the resolver adds isolation marks depending on the
        // number of elements.
        if (auto* previous = std::get_if<std::string>(&pattern.elements.back())) {
          *previous += text.text;
          continue;
        }
      }
      pattern.elements.emplace_back(std::move(text.text));
    }
    if (!pattern.elements.empty()) {
      if (auto* last = std::get_if<std::string>(&pattern.elements.back())) {
        // Trailing blanks are cut only from literal text, so a final {" "} placeable is a way to
        // keep a space.
        const auto end = last->find_last_not_of(" \n\r");
        last->resize(end == std::string::npos ? 0 : end + 1);
        if (last->empty()) pattern.elements.pop_back();
      }
    }
    return pattern;
  }

  std::string get_text() {
    const std::size_t start = index_;
    for (;;) {
      const int c = current();
      if (c == '{' || c == '}' || c == kEol || c == kEof) break;
      next();
    }
    return std::string(s_.substr(start, index_ - start));
  }

  // --- expressions ---
  struct DepthGuard {
    int& depth;
    // Bounds the recursion for nested placeables and call arguments, the two constructs that can
    // contain further expressions.
    explicit DepthGuard(int& d) : depth(d) {
      if (++depth > kMaxNesting) fail("E0099", "Placeables are nested too deep");
    }
    ~DepthGuard() { --depth; }
  };

  ExpressionBox get_placeable() {
    DepthGuard guard(depth_);
    expect_char('{');
    skip_blank();
    ExpressionBox expression = get_expression();
    expect_char('}');
    return expression;
  }

  // Parses the first expression and then looks for "->" to tell a select expression from a plain
  // placeable. What is allowed depends on that: a term attribute is valid only as a selector,
  // while messages and plain terms are valid only outside that role.
  ExpressionBox get_expression() {
    Expression selector = get_inline_expression();
    skip_blank();
    if (current() == '-') {
      if (peek() != '>') {
        reset_peek();
        return std::make_unique<Expression>(std::move(selector));
      }
      reset_peek();
      if (auto* message = std::get_if<MessageReference>(&selector.kind)) {
        if (!message->attribute) fail("E0016", "Message references cannot be used as selectors.");
        fail("E0018", "Attributes of messages cannot be used as selectors.");
      }
      if (auto* term = std::get_if<TermReference>(&selector.kind); term && !term->attribute) {
        fail("E0017", "Terms cannot be used as selectors.");
      }
      if (std::holds_alternative<NestedPlaceable>(selector.kind)) {
        fail("E0029", "Placeables cannot be used as selectors.");
      }
      // Two steps, one for each character of "->"; the lookahead that found them was reset above.
      next();
      next();
      skip_blank_inline();
      // The variants have to start on a new line after the arrow.
      expect_line_end();
      SelectExpression select;
      select.selector = std::make_unique<Expression>(std::move(selector));
      select.variants = get_variants();
      return std::make_unique<Expression>(Expression{std::move(select)});
    }
    if (auto* term = std::get_if<TermReference>(&selector.kind); term && term->attribute) {
      fail("E0019", "Attributes of terms cannot be used as placeables.");
    }
    return std::make_unique<Expression>(std::move(selector));
  }

  std::vector<Variant> get_variants() {
    std::vector<Variant> variants;
    bool has_default = false;
    skip_blank();
    while (is_variant_start()) {
      Variant variant;
      if (current() == '*') {
        if (has_default) fail("E0015", "Only one variant can be marked as default (*)");
        next();
        variant.is_default = true;
        has_default = true;
      }
      expect_char('[');
      skip_blank();
      if (current() == kEof) fail("E0013", "Expected variant key");
      // Numeric and named keys stay different types, because the resolver compares the first by
      // value and the second by text or plural category.
      if (is_digit(current()) || current() == '-') {
        variant.key = get_number();
      } else {
        variant.key = get_identifier();
      }
      skip_blank();
      expect_char(']');
      auto value = maybe_pattern();
      if (!value) fail("E0012", "Expected value");
      variant.value = std::move(*value);
      variants.push_back(std::move(variant));
      // Each variant has to end its line, so the closing "}" of the select expression stands on a
      // later line.
      expect_line_end();
      skip_blank();
    }
    if (variants.empty()) fail("E0011", "Expected at least one variant after \"->\"");
    if (!has_default) fail("E0010", "Expected one of the variants to be marked as default (*)");
    return variants;
  }

  std::string get_digits() {
    std::string digits;
    while (is_digit(current())) {
      digits += static_cast<char>(current());
      next();
    }
    if (digits.empty()) fail("E0004", "Expected a character from range: \"0-9\"");
    return digits;
  }

  // Keeps the spelling as well as the value: "1.50" gives the value 1.5 and precision 2. A point
  // must have digits on both sides.
  NumberLiteral get_number() {
    NumberLiteral number;
    if (current() == '-') {
      next();
      number.raw = "-" + get_digits();
    } else {
      number.raw = get_digits();
    }
    if (current() == '.') {
      next();
      const std::string fraction = get_digits();
      number.precision = static_cast<std::uint32_t>(std::min<std::size_t>(fraction.size(), 1000));
      number.raw += "." + fraction;
    }
    number.value = parse_number_text(number.raw);
    return number;
  }

  Expression get_inline_expression() {
    if (current() == '{') {
      return Expression{NestedPlaceable{get_placeable()}};
    }
    // Has to come before the test for "-", which otherwise would take -1 for a term reference.
    if (is_number_start()) return Expression{get_number()};
    if (current() == '"') return Expression{get_string()};
    if (current() == '$') {
      next();
      return Expression{VariableReference{get_identifier()}};
    }
    if (current() == '-') {
      next();
      TermReference term;
      term.id = get_identifier();
      if (current() == '.') {
        next();
        term.attribute = get_identifier();
      }
      // Blanks, even line ends, may stand before "(". Without one they are given back, as they may
      // matter to the caller.
      peek_blank();
      if (current_peek() == '(') {
        skip_to_peek();
        term.arguments = get_call_arguments();
      } else {
        reset_peek();
      }
      return Expression{std::move(term)};
    }
    if (is_id_start(current())) {
      std::string id = get_identifier();
      peek_blank();
      if (current_peek() == '(') {
        const bool upper = is_upper_id(id);
        if (!upper) fail("E0008", "The callee has to be an upper-case identifier or a term");
        skip_to_peek();
        return Expression{FunctionReference{std::move(id), get_call_arguments()}};
      }
      reset_peek();
      MessageReference message{std::move(id), std::nullopt};
      if (current() == '.') {
        next();
        message.attribute = get_identifier();
      }
      return Expression{std::move(message)};
    }
    fail("E0028", "Expected an inline expression");
  }

  static bool is_upper_id(std::string_view id) {
    if (id.empty() || id[0] < 'A' || id[0] > 'Z') return false;
    return std::all_of(id.begin() + 1, id.end(), [](char c) {
      return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    });
  }

  // Positional arguments come first, then named ones with unique names. A trailing comma is
  // accepted, because the loop checks for ")" before each argument.
  CallArguments get_call_arguments() {
    DepthGuard guard(depth_);
    CallArguments arguments;
    expect_char('(');
    skip_blank();
    for (;;) {
      if (current() == ')') break;
      Expression expression = get_inline_expression();
      skip_blank();
      if (current() == ':') {
        // A name is first read as an ordinary expression, since only the ":" behind it shows its
        // role. A simple identifier arrives here as a message reference without an attribute.
        auto* reference = std::get_if<MessageReference>(&expression.kind);
        if (!reference || reference->attribute) {
          fail("E0009", "The argument name has to be a simple identifier");
        }
        next();
        skip_blank();
        NamedArgument named{std::move(reference->id), get_literal()};
        for (const auto& existing : arguments.named) {
          if (existing.name == named.name) fail("E0022", "Named arguments must be unique.");
        }
        arguments.named.push_back(std::move(named));
      } else if (!arguments.named.empty()) {
        fail("E0021", "Positional arguments must not follow named arguments");
      } else {
        arguments.positional.push_back(std::move(expression));
      }
      skip_blank();
      if (current() == ',') {
        next();
        skip_blank();
        continue;
      }
      break;
    }
    expect_char(')');
    return arguments;
  }

  Literal get_literal() {
    if (is_number_start()) return get_number();
    if (current() == '"') return get_string();
    fail("E0014", "Expected literal");
  }

  // Copies bytes one at a time, so UTF-8 text passes through unchanged, and braces have no special
  // meaning inside the quotes.
  StringLiteral get_string() {
    expect_char('"');
    std::string value;
    for (;;) {
      const int c = current();
      if (c == kEof || c == kEol || c == '"') break;
      next();
      if (c != '\\') {
        value += static_cast<char>(c);
        continue;
      }
      const int escaped = current();
      if (escaped == '\\' || escaped == '"') {
        value += static_cast<char>(escaped);
        next();
      } else if (escaped == 'u' || escaped == 'U') {
        next();
        const int digits = escaped == 'u' ? 4 : 6;
        std::uint32_t cp = 0;
        for (int i = 0; i < digits; ++i) {
          const int h = current();
          if (!is_hex(h)) fail("E0026", "Invalid Unicode escape sequence");
          // Setting bit 0x20 turns an upper-case letter into lower case, so "F" and "f" both give
          // 15.
          cp = cp * 16 + static_cast<std::uint32_t>(is_digit(h) ? h - '0' : (h | 0x20) - 'a' + 10);
          next();
        }
        // Lone surrogates and values past the last code point stand for U+FFFD.
        if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) cp = 0xFFFD;
        append_utf8(value, cp);
      } else {
        fail("E0025", "Unknown escape sequence");
      }
    }
    // A string may not span lines. At the end of input the missing quote is reported by
    // expect_char instead.
    if (current() == kEol) fail("E0020", "Unterminated string expression");
    expect_char('"');
    return StringLiteral{std::move(value)};
  }

  // Only a view, so the source must outlive the parser. The texts placed in the result are copies
  // and do not depend on it.
  std::string_view s_;
  std::size_t index_ = 0;
  std::size_t peek_ = 0;
  int depth_ = 0;
};

}  // namespace

// Syntax errors do not reach the caller as exceptions: each one leaves a Junk entry and a
// ParseError in the resource, next to the entries that parsed.
Resource parse(std::string_view source) {
  return Parser(source).run();
}

}  // namespace vesk_localization::fluent
