// The JSON form of documents: a hand-written compact writer with a fixed member order and
// escapes, and an event-driven reader that fills the document while the text is parsed and
// stops at the first departure from the one accepted shape.
#include <veskapp/model/document.hpp>

#include "document_internal.hpp"

#include <nlohmann/json.hpp>

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace veskapp::model {

namespace {

// Appends the text as a JSON string: quotation mark and reverse solidus escaped, the five short
// escapes, other controls below U+0020 as \u00xx in lower case, everything else as itself.
void append_string(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  std::size_t run_start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(text.data() + run_start, i - run_start);
    run_start = i + 1;
    switch (c) {
      case '"':
        out.append("\\\"");
        break;
      case '\\':
        out.append("\\\\");
        break;
      case '\b':
        out.append("\\b");
        break;
      case '\f':
        out.append("\\f");
        break;
      case '\n':
        out.append("\\n");
        break;
      case '\r':
        out.append("\\r");
        break;
      case '\t':
        out.append("\\t");
        break;
      default: {
        const char escape[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
        out.append(escape, sizeof escape);
      }
    }
  }
  out.append(text.data() + run_start, text.size() - run_start);
  out.push_back('"');
}

void append_number(std::string& out, std::uint64_t value) {
  char digits[20];
  char* end = digits + sizeof digits;
  char* p = end;
  do {
    *--p = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  out.append(p, static_cast<std::size_t>(end - p));
}

std::size_t estimate_size(const Document& document) {
  std::size_t size = 64 + document.id.size();
  for (const auto& [name, reg] : document.fields) {
    size += name.size() + 24 + reg.seen.size() * 48;
    for (const auto& [actor, value] : reg.tips) size += actor.size() + value.size() + 6;
  }
  return size;
}

// Receives the parser's events and writes them into the document, refusing anything outside
// the document's shape, and any count or counter past the limits of a valid document, as soon as
// it appears.
class Reader {
 public:
  explicit Reader(Document& document) : document_(document) {}

  bool null() { return false; }
  bool boolean(bool) { return false; }
  bool number_integer(std::int64_t) { return false; }  // Written with a minus sign.
  bool number_float(double, const std::string&) { return false; }
  bool binary(nlohmann::json::binary_t&) { return false; }
  bool start_array(std::size_t) { return false; }
  bool end_array() { return false; }
  bool parse_error(std::size_t, const std::string&, const nlohmann::json::exception&) {
    return false;
  }

  bool number_unsigned(std::uint64_t value) {
    switch (state_) {
      case State::version:
        if (value > 0xFF) return false;
        document_.version = static_cast<std::uint8_t>(value);
        state_ = State::root;
        return true;
      case State::counter:
        if (value == 0 || value > kMaxCounter) return false;
        register_->seen.append_unordered(actor_, value);
        state_ = State::seen;
        return true;
      default:
        return false;
    }
  }

  bool string(std::string& value) {
    switch (state_) {
      case State::id:
        document_.id = std::move(value);
        state_ = State::root;
        return true;
      case State::kind: {
        const auto kind = kind_from_name(value);
        if (!kind) return false;
        document_.kind = *kind;
        state_ = State::root;
        return true;
      }
      case State::tip:
        register_->tips.append_unordered(actor_, std::move(value));
        state_ = State::tips;
        return true;
      default:
        return false;
    }
  }

  bool start_object(std::size_t) {
    switch (state_) {
      case State::start:
        state_ = State::root;
        return true;
      case State::fields_open:
        state_ = State::fields;
        return true;
      case State::register_open:
        register_members_ = 0;
        state_ = State::register_members;
        return true;
      case State::seen_open:
        state_ = State::seen;
        return true;
      case State::tips_open:
        state_ = State::tips;
        return true;
      default:
        return false;
    }
  }

  bool key(std::string& name) {
    switch (state_) {
      case State::root:
        return root_key(name);
      case State::fields:
        // A repeated field name keeps the later register (`settle` at the end of the fields).
        register_ = &document_.fields.append_unordered(std::move(name));
        state_ = State::register_open;
        return true;
      case State::register_members:
        if (name == "seen") return claim(register_members_, 1, State::seen_open);
        if (name == "tips") return claim(register_members_, 2, State::tips_open);
        return false;
      case State::seen:
        actor_ = std::move(name);
        state_ = State::counter;
        return true;
      case State::tips:
        actor_ = std::move(name);
        state_ = State::tip;
        return true;
      default:
        return false;
    }
  }

  bool end_object() {
    switch (state_) {
      case State::root:
        if (root_members_ != 0xF) return false;
        state_ = State::finished;
        return true;
      case State::fields:
        document_.fields.settle();
        state_ = State::root;
        return document_.fields.size() <= kMaxFields;
      case State::register_members:
        if (register_members_ != 3) return false;
        state_ = State::fields;
        return true;
      case State::seen:
        register_->seen.settle();
        state_ = State::register_members;
        return register_->seen.size() <= kMaxSeenEntries;
      case State::tips:
        register_->tips.settle();
        state_ = State::register_members;
        // Every tip needs an actor of its own in `seen`.
        return register_->tips.size() <= kMaxSeenEntries;
      default:
        return false;
    }
  }

  bool finished() const { return state_ == State::finished; }

 private:
  enum class State : std::uint8_t {
    start,
    root,
    version,
    id,
    kind,
    fields_open,
    fields,
    register_open,
    register_members,
    seen_open,
    seen,
    counter,
    tips_open,
    tips,
    tip,
    finished,
  };

  bool claim(std::uint8_t& members, std::uint8_t bit, State next) {
    if ((members & bit) != 0) return false;
    members |= bit;
    state_ = next;
    return true;
  }

  bool root_key(const std::string& name) {
    if (name == "version") return claim(root_members_, 1, State::version);
    if (name == "id") return claim(root_members_, 2, State::id);
    if (name == "kind") return claim(root_members_, 4, State::kind);
    if (name == "fields") return claim(root_members_, 8, State::fields_open);
    return false;
  }

  Document& document_;
  State state_ = State::start;
  std::uint8_t root_members_ = 0;
  std::uint8_t register_members_ = 0;
  Register* register_ = nullptr;
  std::string actor_;
};

// Reads the form the writer makes, and any text like it that needs no escapes, straight from the
// bytes: about ten times faster than the general reader, which copies every string a byte at a
// time. It answers false as soon as it meets anything it does not handle itself (an escape, a
// control character, bytes that are not UTF-8, an unknown member, a number with a sign, point or
// exponent, a limit passed, an empty root or register); the general reader then reads the text
// again and decides. So it gives a document only where the general reader gives the same one.
class PlainDocumentText {
 public:
  PlainDocumentText(std::string_view text, Document& document)
      : text_(text), document_(document) {}

  bool read() {
    if (!open_object() || at('}')) return false;
    std::uint8_t members = 0;
    for (;;) {
      std::string_view name;
      if (!string(name) || !colon()) return false;
      if (is(name, "version")) {
        std::uint64_t value = 0;
        if (!claim(members, 1) || !number(value) || value > 0xFF) return false;
        document_.version = static_cast<std::uint8_t>(value);
      } else if (is(name, "id")) {
        std::string_view id;
        if (!claim(members, 2) || !string(id)) return false;
        document_.id.assign(id);
      } else if (is(name, "kind")) {
        std::string_view kind_text;
        if (!claim(members, 4) || !string(kind_text)) return false;
        const auto kind = kind_from_name(kind_text);
        if (!kind) return false;
        document_.kind = *kind;
      } else if (is(name, "fields")) {
        if (!claim(members, 8) || !fields()) return false;
      } else {
        return false;
      }
      const int next = after_member();
      if (next < 0) return false;
      if (next == 0) break;
    }
    if (members != 0xF) return false;
    skip_space();
    return position_ == text_.size();
  }

 private:
  static bool claim(std::uint8_t& members, std::uint8_t bit) {
    if ((members & bit) != 0) return false;
    members |= bit;
    return true;
  }

  // True when the name is the member name `word` (compared inline: the words are short literals).
  template <std::size_t kSize>
  static bool is(std::string_view name, const char (&word)[kSize]) {
    return name.size() == kSize - 1 && std::memcmp(name.data(), word, kSize - 1) == 0;
  }

  void skip_space() {
    while (position_ < text_.size()) {
      const char c = text_[position_];
      if (c != ' ' && c != '\n' && c != '\r' && c != '\t') return;
      ++position_;
    }
  }

  // True when the next character (after white space) is `c`, which is then taken.
  bool at(char c) {
    skip_space();
    if (position_ < text_.size() && text_[position_] == c) {
      ++position_;
      return true;
    }
    return false;
  }

  bool open_object() { return at('{'); }
  bool colon() { return at(':'); }

  // After a member: 1 for a comma (another member follows), 0 for the end of the object, -1 for
  // anything else.
  int after_member() {
    if (at(',')) return 1;
    if (at('}')) return 0;
    return -1;
  }

  std::uint64_t word_at(std::size_t at) const {
    std::uint64_t word = 0;
    std::memcpy(&word, text_.data() + at, sizeof word);
    return word;
  }

  // Per byte of the eight, its high bit when the byte is a quotation mark, a reverse solidus, a
  // control character below 0x20 or a byte above 0x7F. Carries can set bits above a marked byte,
  // never below the first one, so the lowest bit set marks the first such byte.
  static std::uint64_t special_bytes(std::uint64_t word) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
    constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
    const auto zero_byte = [](std::uint64_t v) { return (v - kOnes) & ~v & kHigh; };
    const std::uint64_t below_space = (word - kOnes * 0x20) & ~word & kHigh;
    return (word & kHigh) | below_space | zero_byte(word ^ (kOnes * '"')) |
           zero_byte(word ^ (kOnes * '\\'));
  }

  // Moves to the first byte from the position on that is not plain ASCII text (or to the last
  // eight bytes of the text, where the caller goes on a byte at a time).
  void skip_plain() {
#if defined(__SSE2__)
    // Sixteen bytes at a time: a byte is plain when it is at least 0x20 (a signed compare, so
    // bytes from 0x80 count as below it too) and neither a quotation mark nor a reverse solidus.
    const __m128i space = _mm_set1_epi8(0x20);
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    while (position_ + 16 <= text_.size()) {
      const __m128i chunk =
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(text_.data() + position_));
      const __m128i special =
          _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(chunk, quote), _mm_cmpeq_epi8(chunk, backslash)),
                       _mm_cmpgt_epi8(space, chunk));
      const auto mask = static_cast<unsigned>(_mm_movemask_epi8(special));
      if (mask != 0) {
        position_ += static_cast<std::size_t>(std::countr_zero(mask));
        return;
      }
      position_ += 16;
    }
#endif
    if constexpr (std::endian::native == std::endian::little) {
      while (position_ + 8 <= text_.size()) {
        const std::uint64_t special = special_bytes(word_at(position_));
        if (special != 0) {
          position_ += static_cast<std::size_t>(std::countr_zero(special)) / 8;
          return;
        }
        position_ += 8;
      }
    }
  }

  // A string without escapes or control characters whose bytes are UTF-8.
  bool string(std::string_view& out) {
    if (!at('"')) return false;
    const std::size_t start = position_;
    bool wide = false;
    for (;;) {
      skip_plain();
      if (position_ >= text_.size()) return false;
      const auto c = static_cast<unsigned char>(text_[position_]);
      if (c == '"') {
        out = text_.substr(start, position_ - start);
        ++position_;
        return !wide || detail::valid_utf8(out);
      }
      if (c < 0x20 || c == '\\') return false;
      wide = wide || c >= 0x80;
      ++position_;
    }
  }

  // An unsigned integer of at most 19 digits without a leading zero; what follows it is checked
  // by the caller's next step (a point or exponent is neither a comma nor a closing brace).
  bool number(std::uint64_t& out) {
    skip_space();
    const std::size_t start = position_;
    std::uint64_t value = 0;
    while (position_ < text_.size() && text_[position_] >= '0' && text_[position_] <= '9') {
      value = value * 10 + static_cast<std::uint64_t>(text_[position_] - '0');
      ++position_;
    }
    const std::size_t digits = position_ - start;
    if (digits == 0 || digits > 19 || (digits > 1 && text_[start] == '0')) return false;
    out = value;
    return true;
  }

  // The registers are read into a list kept by the thread and moved into the document once
  // their number is known, so the document's fields take one allocation of the right size.
  static std::vector<std::pair<std::string_view, Register>>& read_fields() {
    thread_local std::vector<std::pair<std::string_view, Register>> held;
    return held;
  }

  bool fields() {
    if (!open_object()) return false;
    if (at('}')) return true;
    auto& read = read_fields();
    read.clear();
    for (;;) {
      std::string_view name;
      if (!string(name) || !colon()) return false;
      if (read.size() > kMaxFields) return false;
      Register& target =
          read.emplace_back(std::piecewise_construct, std::forward_as_tuple(name),
                            std::forward_as_tuple())
              .second;
      if (!register_of(target)) return false;
      const int next = after_member();
      if (next < 0) return false;
      if (next == 0) break;
    }
    document_.fields.reserve(read.size());
    for (auto& [name, reg] : read) document_.fields.append_unordered(name, std::move(reg));
    read.clear();
    // A repeated field name keeps the later register.
    document_.fields.settle();
    return document_.fields.size() <= kMaxFields;
  }

  // Takes `literal` when the text goes on with it (after white space).
  bool literal(std::string_view literal) {
    skip_space();
    if (text_.size() - position_ < literal.size() ||
        std::memcmp(text_.data() + position_, literal.data(), literal.size()) != 0) {
      return false;
    }
    position_ += literal.size();
    return true;
  }

  bool register_of(Register& target) {
    if (!open_object() || at('}')) return false;
    std::uint8_t members = 0;
    for (;;) {
      // The writer's order ("seen", then "tips") is compared in place; any other goes through
      // the general string reading.
      std::uint8_t member = 0;  // 1 for "seen", 2 for "tips"
      if (members == 0 && literal("\"seen\":")) {
        member = 1;
      } else if (members == 1 && literal("\"tips\":")) {
        member = 2;
      } else {
        std::string_view name;
        if (!string(name) || !colon()) return false;
        if (is(name, "seen")) {
          member = 1;
        } else if (is(name, "tips")) {
          member = 2;
        } else {
          return false;
        }
      }
      if (!claim(members, member) || !(member == 1 ? seen(target) : tips(target))) return false;
      const int next = after_member();
      if (next < 0) return false;
      if (next == 0) return members == 3;
    }
  }

  bool seen(Register& target) {
    if (!open_object()) return false;
    if (at('}')) return true;
    for (;;) {
      std::string_view actor;
      std::uint64_t counter = 0;
      if (!string(actor) || !colon() || !number(counter)) return false;
      if (counter == 0 || counter > kMaxCounter) return false;
      target.seen.append_unordered(actor, counter);
      const int next = after_member();
      if (next < 0) return false;
      if (next == 0) {
        target.seen.settle();
        return target.seen.size() <= kMaxSeenEntries;
      }
    }
  }

  bool tips(Register& target) {
    if (!open_object()) return false;
    if (at('}')) return true;
    for (;;) {
      std::string_view actor;
      std::string_view value;
      if (!string(actor) || !colon() || !string(value)) return false;
      target.tips.append_unordered(actor, value);
      const int next = after_member();
      if (next < 0) return false;
      if (next == 0) {
        target.tips.settle();
        return target.tips.size() <= kMaxSeenEntries;
      }
    }
  }

  std::string_view text_;
  Document& document_;
  std::size_t position_ = 0;
};

bool has_byte_order_mark(std::string_view bytes) {
  return bytes.starts_with("\xEF\xBB\xBF");
}

}  // namespace

std::optional<Document> Document::decode(std::string_view expected_id, std::string_view bytes) {
  if (bytes.size() > kMaxDocumentBytes) return std::nullopt;
  if (auto plain = detail::read_plain(bytes)) {
    if (!detail::validate(*plain, expected_id, true)) return std::nullopt;
    return plain;
  }
  return detail::decode_general(expected_id, bytes);
}

std::optional<Document> detail::read_plain(std::string_view bytes) {
  Document document;
  document.version = 0;
  if (!PlainDocumentText(bytes, document).read()) return std::nullopt;
  return document;
}

std::optional<Document> detail::decode_general(std::string_view expected_id,
                                               std::string_view bytes) {
  if (bytes.size() > kMaxDocumentBytes) return std::nullopt;
  // The parser would skip a byte order mark; the stored form never has one.
  if (has_byte_order_mark(bytes)) return std::nullopt;
  try {
    Document document;
    document.version = 0;
    Reader reader(document);
    const char* first = bytes.data();
    const char* last = first + bytes.size();
    if (!nlohmann::json::sax_parse(first, last, &reader, nlohmann::json::input_format_t::json, true,
                                   false)) {
      return std::nullopt;
    }
    if (!reader.finished()) return std::nullopt;
    if (!detail::validate(document, expected_id, true)) return std::nullopt;
    return document;
  } catch (...) {
    return std::nullopt;
  }
}

std::optional<Document> Document::decode(std::string_view expected_id,
                                         std::span<const std::uint8_t> bytes) {
  return decode(expected_id,
                std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::optional<std::string> Document::encode() const {
  if (!validate(id)) return std::nullopt;
  std::string out;
  out.reserve(estimate_size(*this));
  out.append("{\"version\":");
  append_number(out, version);
  out.append(",\"id\":");
  append_string(out, id);
  out.append(",\"kind\":\"");
  out.append(kind_name(kind));
  out.append("\",\"fields\":{");
  bool first_field = true;
  for (const auto& [name, reg] : fields) {
    if (!first_field) out.push_back(',');
    first_field = false;
    append_string(out, name);
    out.append(":{\"seen\":{");
    bool first = true;
    for (const auto& [actor, counter] : reg.seen) {
      if (!first) out.push_back(',');
      first = false;
      append_string(out, actor);
      out.push_back(':');
      append_number(out, counter);
    }
    out.append("},\"tips\":{");
    first = true;
    for (const auto& [actor, value] : reg.tips) {
      if (!first) out.push_back(',');
      first = false;
      append_string(out, actor);
      out.push_back(':');
      append_string(out, value);
    }
    out.append("}}");
  }
  out.append("}}");
  if (out.size() > kMaxDocumentBytes) return std::nullopt;
  return out;
}

}  // namespace veskapp::model
