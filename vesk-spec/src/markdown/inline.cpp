#include "vesk_spec/markdown/inline.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "../styled/utf8.hpp"

namespace vesk_spec::markdown {

namespace {

// Nested contexts (emphasis inside a link inside strong emphasis …) deeper than this are not
// opened: their markers are literal.
constexpr std::size_t kMaxDepth = 32;
// Characters that nested contexts may scan, per byte of input, before no further context is
// opened. Text whose markers close is scanned about once; only markers that never close make
// the parser scan again, and this bounds how often.
constexpr std::size_t kBudgetPerByte = 16;
constexpr std::size_t kBudgetBase = 1024;

// The texts that close a context; a context refers to its closer by index.
enum Closer : std::uint8_t {
  kNoCloser,
  kStrongStar,
  kStrongUnderscore,
  kStar,
  kUnderscore,
  kBacktick,
  kTildes,
  kBracket,
  kCloserCount
};
constexpr std::string_view kCloserText[kCloserCount] = {"", "**", "__", "*", "_", "`", "~~", "]"};

bool is_ascii_punct(char c) {
  return (c >= 33 && c <= 47) || (c >= 58 && c <= 64) || (c >= 91 && c <= 96) ||
         (c >= 123 && c <= 126);
}

// Bytes at which the parser may do something other than copy the character.
bool is_marker_byte(char c) {
  return c == '\\' || c == '*' || c == '_' || c == '`' || c == '~' || c == '[';
}

bool inline_is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::string_view inline_trim(std::string_view text) {
  while (!text.empty() && inline_is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && inline_is_space(text.back())) text.remove_suffix(1);
  return text;
}

// Removes the backslash of every escaped ASCII punctuation character.
std::string unescape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size() && is_ascii_punct(text[i + 1])) ++i;
    out.push_back(text[i]);
  }
  return out;
}

std::array<std::size_t, kCloserCount> filled(std::size_t value) {
  std::array<std::size_t, kCloserCount> out;
  out.fill(value);
  return out;
}

class InlineParser {
 public:
  InlineParser(std::string_view input, const Font& base_font)
      : in_(utf8::repaired(input, repaired_)),
        base_font_(base_font),
        budget_(in_.size() * kBudgetPerByte + kBudgetBase) {
    out_.reserve(in_.size());
  }

  InlineText run() {
    Context top;
    run_context(top);
    std::vector<TextRun> runs;
    runs.reserve(spans_.size());
    const ink::Ink link_ink(ink::System{ink::SystemColor::Link, std::nullopt});
    for (const Span& span : spans_) {
      TextRun run;
      run.font.font = base_font_;
      run.font.italic = span.emphasis;
      run.font.monospace = span.code;
      if (span.strong) run.font.weight = FontWeight::Bold;
      if (span.link != nullptr) {
        run.link = *span.link;
        run.color = link_ink;
        run.underline = TextDecoration{};
      }
      if (span.strike) run.strikethrough = TextDecoration{};
      run.start = span.start;
      run.end = span.end;
      runs.push_back(std::move(run));
    }
    return {std::move(out_), std::move(runs)};
  }

 private:
  struct Context {
    bool strong = false;
    bool emphasis = false;
    bool code = false;
    bool strike = false;
    const std::string* link = nullptr;
    Closer closer = kNoCloser;
    std::size_t pending = 0;  // start of the display text not yet given a run
  };

  // A run while parsing; made into a TextRun at the end, so that runs of contexts that fail
  // cost little to drop.
  struct Span {
    std::size_t start = 0;
    std::size_t end = 0;
    const std::string* link = nullptr;
    bool strong = false;
    bool emphasis = false;
    bool code = false;
    bool strike = false;
  };

  // Parses until the context's closer (true) or the end of the input (false).
  bool run_context(Context& ctx) {
    const std::size_t n = in_.size();
    const std::string_view closer = kCloserText[ctx.closer];
    const char closer_first = closer.empty() ? '\\' : closer[0];
    while (pos_ < n) {
      // Plain text up to the next byte that may matter here is taken in one step. Markers,
      // escapes and closers are ASCII, so multi-byte characters are never split.
      std::size_t plain = pos_;
      if (ctx.code) {
        while (plain < n && in_[plain] != '\\' && in_[plain] != closer_first) ++plain;
      } else {
        while (plain < n && !is_marker_byte(in_[plain]) && in_[plain] != closer_first) ++plain;
      }
      if (plain > pos_) {
        if (depth_ > 0) budget_ -= std::min(budget_, plain - pos_);
        out_.append(in_.substr(pos_, plain - pos_));
        pos_ = plain;
        continue;
      }
      if (depth_ > 0 && budget_ > 0) --budget_;
      if (!closer.empty() && in_[pos_] == closer_first &&
          (closer.size() == 1 || in_.compare(pos_, closer.size(), closer) == 0)) {
        pos_ += closer.size();
        flush_range(ctx, ctx.pending, out_.size(), /*append=*/true);
        return true;
      }
      const char c = in_[pos_];
      if (c == '\\' && pos_ + 1 < n && is_ascii_punct(in_[pos_ + 1])) {
        out_.push_back(in_[pos_ + 1]);
        pos_ += 2;
        continue;
      }
      if (ctx.code) {
        append_char();
        continue;
      }
      const bool doubled = pos_ + 1 < n && in_[pos_ + 1] == c;
      switch (c) {
        case '*':
        case '_': {
          Context inner = ctx;
          if (doubled) {
            inner.strong = true;
            inner.closer = c == '*' ? kStrongStar : kStrongUnderscore;
            nested(ctx, inner, 2);
          } else {
            inner.emphasis = true;
            inner.closer = c == '*' ? kStar : kUnderscore;
            nested(ctx, inner, 1);
          }
          break;
        }
        case '`': {
          Context inner = ctx;
          inner.code = true;
          inner.closer = kBacktick;
          nested(ctx, inner, 1);
          break;
        }
        case '~':
          if (doubled) {
            Context inner = ctx;
            inner.strike = true;
            inner.closer = kTildes;
            nested(ctx, inner, 2);
          } else {
            append_char();
          }
          break;
        case '[':
          link(ctx);
          break;
        default:
          append_char();
      }
    }
    return false;
  }

  void append_char() {
    const std::size_t length = utf8::char_length(in_, pos_);
    out_.append(in_.substr(pos_, length));
    pos_ += length;
  }

  void literal_marker() {
    out_.push_back(in_[pos_]);
    ++pos_;
  }

  bool may_open() const { return depth_ < kMaxDepth && budget_ > 0; }

  // Whether the closer occurs at or after `from`; a context whose closer does not can never
  // close.
  bool closer_ahead(Closer closer, std::size_t from) {
    std::size_t& last = last_closer_[closer];
    if (last == kUnknown) last = in_.rfind(kCloserText[closer]);
    return last != std::string_view::npos && last >= from;
  }

  // Tries the nested context `inner` after a marker of `marker_length` bytes at pos_. When it
  // does not close, what it produced is dropped and the marker's first character is literal.
  void nested(Context& outer, Context inner, std::size_t marker_length) {
    const std::size_t marker = pos_;
    if (!may_open() || !closer_ahead(inner.closer, marker + marker_length)) {
      literal_marker();
      return;
    }
    const std::size_t out_length = out_.size();
    const std::size_t run_count = spans_.size();
    pos_ += marker_length;
    inner.pending = out_length;
    ++depth_;
    const bool closed = run_context(inner);
    --depth_;
    if (closed) {
      flush_range(outer, outer.pending, out_length, /*append=*/false);
      outer.pending = out_.size();
      return;
    }
    out_.resize(out_length);
    spans_.resize(run_count);
    pos_ = marker;
    literal_marker();
  }

  // A link "[label](target)" at pos_; the label is parsed as a nested context.
  void link(Context& ctx) {
    const std::size_t open = pos_;
    if (!may_open()) {
      literal_marker();
      return;
    }
    const std::size_t close = next_unescaped(closing_brackets_, open + 1);
    if (close == std::string_view::npos || close + 2 >= in_.size() || in_[close + 1] != '(') {
      literal_marker();
      return;
    }
    const std::size_t paren = next_unescaped(closing_parens_, close + 2);
    if (paren == std::string_view::npos) {
      literal_marker();
      return;
    }
    const std::string* target = ctx.link;
    if (target == nullptr) target = target_at(close, paren);
    Context label = ctx;
    label.link = target;
    label.closer = kBracket;
    const std::size_t out_length = out_.size();
    const std::size_t run_count = spans_.size();
    label.pending = out_length;
    pos_ = open + 1;
    ++depth_;
    const bool closed = run_context(label);
    --depth_;
    // The label must end at the bracket that the target follows.
    if (closed && pos_ == close + 1) {
      flush_range(ctx, ctx.pending, out_length, /*append=*/false);
      ctx.pending = out_.size();
      pos_ = paren + 1;
      return;
    }
    out_.resize(out_length);
    spans_.resize(run_count);
    pos_ = open;
    literal_marker();
  }

  // The target between "(" after the bracket at `close` and the parenthesis at `paren`, escapes
  // removed and trimmed; made once per bracket.
  const std::string* target_at(std::size_t close, std::size_t paren) {
    auto [it, inserted] = targets_.try_emplace(close);
    if (inserted) {
      const std::string unescaped = unescape(in_.substr(close + 2, paren - close - 2));
      it->second = std::string(inline_trim(unescaped));
    }
    return &it->second;
  }

  // The first position at or after `from` of a "]" or ")" (per `positions`) that is not
  // escaped by a backslash.
  std::size_t next_unescaped(std::vector<std::size_t>& positions, std::size_t from) {
    if (!escapes_indexed_) index_escapes();
    const auto it = std::lower_bound(positions.begin(), positions.end(), from);
    return it == positions.end() ? std::string_view::npos : *it;
  }

  void index_escapes() {
    escapes_indexed_ = true;
    for (std::size_t i = 0; i < in_.size(); ++i) {
      const char c = in_[i];
      if (c == '\\' && i + 1 < in_.size() && is_ascii_punct(in_[i + 1])) {
        ++i;
      } else if (c == ']') {
        closing_brackets_.push_back(i);
      } else if (c == ')') {
        closing_parens_.push_back(i);
      }
    }
  }

  // Gives the display text [a, b) a run with the context's style when the context has a flag
  // or a link: appended, or inserted before the first run that starts at or after b.
  void flush_range(const Context& ctx, std::size_t a, std::size_t b, bool append) {
    if (a >= b) return;
    if (!ctx.strong && !ctx.emphasis && !ctx.code && !ctx.strike && ctx.link == nullptr) return;
    const Span span{a, b, ctx.link, ctx.strong, ctx.emphasis, ctx.code, ctx.strike};
    std::size_t at = spans_.size();
    if (!append) {
      while (at > 0 && spans_[at - 1].start >= b) --at;
    }
    spans_.insert(spans_.begin() + static_cast<std::ptrdiff_t>(at), span);
  }

  std::string repaired_;
  std::string_view in_;
  Font base_font_;
  std::size_t pos_ = 0;
  std::size_t depth_ = 0;
  std::size_t budget_;
  std::string out_;
  std::vector<Span> spans_;
  std::unordered_map<std::size_t, std::string> targets_;  // node-based: pointers stay valid
  static constexpr std::size_t kUnknown = std::string_view::npos - 1;
  std::array<std::size_t, kCloserCount> last_closer_ = filled(kUnknown);
  bool escapes_indexed_ = false;
  std::vector<std::size_t> closing_brackets_;
  std::vector<std::size_t> closing_parens_;
};

}  // namespace

InlineText parse(std::string_view text, const Font& base_font) {
  return InlineParser(text, base_font).run();
}

}  // namespace vesk_spec::markdown
