// The URL reader: a state machine over the input's bytes in the manner of browsers' URL
// parsing, with host reading (IDN through libidn2, IPv4 in all its historic number forms,
// IPv6 with compression) and percent-encoding per component.
#include <vesk_part_http/url.hpp>

#include <idn2.h>

#include <fmt/core.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdlib>

namespace vesk_part_http::url {
namespace {

// Stands for the end of input. It lies outside 0 to 255, so no input byte can equal it as long as
// bytes are converted through unsigned char first.
constexpr int kEof = -1;

bool is_alpha(int c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_digit(int c) {
  return c >= '0' && c <= '9';
}
bool is_hex(int c) {
  return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
// Expects a character that is_hex has accepted; anything else falls through to the upper-case
// branch and gives a meaningless number.
int hex_value(int c) {
  if (is_digit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}
char lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
std::string lowered(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = lower(c);
  return out;
}

// Names which characters a URL component must have percent-encoded; in_set holds the actual sets.
enum class EncodeSet { C0, Fragment, Query, SpecialQuery, Path, Userinfo };

// The sets grow step by step, so the order of the early returns matters. Control characters, DEL
// and non-ASCII bytes belong to all of them. Fragment branches off with "`" but without "#",
// SpecialQuery adds "'" to Query, and Userinfo extends Path. "%" is in none, so escapes already
// present in the input are not encoded a second time.
constexpr bool in_set(unsigned char c, EncodeSet set) {
  if (c < 0x20 || c >= 0x7F) return true;
  if (set == EncodeSet::C0) return false;
  if (c == ' ' || c == '"' || c == '<' || c == '>') return true;
  if (set == EncodeSet::Fragment) return c == '`';
  if (c == '#') return true;
  if (set == EncodeSet::Query) return false;
  if (set == EncodeSet::SpecialQuery) return c == '\'';
  if (c == '?' || c == '`' || c == '{' || c == '}') return true;
  if (set == EncodeSet::Path) return false;
  return c == '/' || c == ':' || c == ';' || c == '=' || c == '@' || c == '[' || c == '\\' ||
         c == ']' || c == '^' || c == '|';
}

// Characters that go into a path segment as they are: not in the path encode set and ending no
// segment ("/", "?", "#", and "\\" in special schemes, which is left out here for all).
constexpr std::array<bool, 256> kPlainPath = [] {
  std::array<bool, 256> table{};
  for (int c = 0; c < 256; ++c) {
    table[c] = !in_set(static_cast<unsigned char>(c), EncodeSet::Path) && c != '/' && c != '?' &&
               c != '#' && c != '\\';
  }
  return table;
}();
bool plain_path_character(unsigned char c) {
  return kPlainPath[c];
}

// Works on bytes, not code points: the two UTF-8 bytes of "é" become "%C3%A9". Hex digits are
// written in upper case.
void encode_into(std::string& out, unsigned char c, EncodeSet set) {
  if (in_set(c, set)) {
    out += fmt::format("%{:02X}", c);
  } else {
    out += static_cast<char>(c);
  }
}

std::string encode_all(std::string_view text, EncodeSet set) {
  std::string out;
  for (char c : text) encode_into(out, static_cast<unsigned char>(c), set);
  return out;
}

// Decodes valid escapes and keeps a malformed one as literal text: "%41" becomes "A", while "%4G"
// and a "%" at the end stay as they are. The result may hold arbitrary bytes, so parse_host checks
// characters after this step.
std::string percent_decode(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && is_hex(text[i + 1]) && is_hex(text[i + 2])) {
      out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Characters no host may contain, opaque hosts included. "%" is absent because an opaque host
// keeps its escapes; forbidden_domain adds it for domains, where decoding has already taken place.
bool forbidden_host(unsigned char c) {
  switch (c) {
    case 0:
    case '\t':
    case '\n':
    case '\r':
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
      return true;
    default:
      return false;
  }
}

bool forbidden_domain(unsigned char c) {
  return forbidden_host(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

// Gives the lower-case ASCII form of a domain. Plain ASCII names are just lowered here; a name
// with non-ASCII bytes or an "xn--" label goes through libidn2, which converts or validates it.
// None means the name was refused or came out empty.
std::optional<std::string> domain_to_ascii(const std::string& domain) {
  bool ascii = std::all_of(domain.begin(), domain.end(),
                           [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  bool punycode = false;
  if (ascii) {
    std::string low = lowered(domain);
    std::size_t start = 0;
    // Looks at the start of every label. The "<=" lets start equal the size after a trailing dot,
    // a position that compare still accepts.
    while (start <= low.size()) {
      if (low.compare(start, 4, "xn--") == 0) punycode = true;
      std::size_t dot = low.find('.', start);
      if (dot == std::string::npos) break;
      start = dot + 1;
    }
    if (!punycode) {
      if (low.empty()) return std::nullopt;
      return low;
    }
  }
  char* out = nullptr;
  int rc = idn2_lookup_u8(reinterpret_cast<const uint8_t*>(domain.c_str()),
                          reinterpret_cast<uint8_t**>(&out), IDN2_NONTRANSITIONAL | IDN2_NFC_INPUT);
  if (rc != IDN2_OK || out == nullptr) {
    if (out) idn2_free(out);
    return std::nullopt;
  }
  // The library allocated the text, so it is copied and then released with the library's own
  // function.
  std::string result(out);
  idn2_free(out);
  if (result.empty()) return std::nullopt;
  return lowered(result);
}

// One number of an IPv4 address in decimal, octal ("0…") or hexadecimal ("0x…"); none when it
// is not a number. Values beyond 2^32 are capped, which every caller refuses anyway.
std::optional<std::uint64_t> ipv4_number(std::string_view part) {
  if (part.empty()) return std::nullopt;
  int radix = 10;
  // The prefix chooses the radix: "0x1F" is 31, "017" is 15, and a lone "0" is too short for the
  // octal branch and stays decimal.
  if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
    radix = 16;
    part.remove_prefix(2);
  } else if (part.size() >= 2 && part[0] == '0') {
    radix = 8;
    part.remove_prefix(1);
  }
  // Nothing left after the prefix counts as zero, so "0x" is a number.
  if (part.empty()) return 0;
  std::uint64_t value = 0;
  for (char c : part) {
    int digit;
    if (radix == 16) {
      if (!is_hex(c)) return std::nullopt;
      digit = hex_value(c);
    } else {
      if (!is_digit(c) || (radix == 8 && c > '7')) return std::nullopt;
      digit = c - '0';
    }
    value = value * radix + digit;
    // The cap keeps the multiplication from overflowing however many digits follow, and 2^33 is
    // still above the largest limit parse_ipv4 allows, 2^32.
    if (value > (std::uint64_t{1} << 33)) value = std::uint64_t{1} << 33;
  }
  return value;
}

// Decides whether parse_host must treat a domain as an IPv4 address. After a yes there is no way
// back to a domain: parse_ipv4 has to succeed or the host is refused.
bool ends_in_number(std::string_view domain) {
  // The last label, or the one before it when the domain ends with a dot.
  if (domain.empty()) return false;
  if (domain.back() == '.') {
    if (domain.size() == 1) return false;
    domain.remove_suffix(1);
  }
  const std::size_t dot = domain.rfind('.');
  const std::string_view last = dot == std::string_view::npos ? domain : domain.substr(dot + 1);
  if (!last.empty() && std::all_of(last.begin(), last.end(), [](char c) { return is_digit(c); }))
    return true;
  return ipv4_number(last).has_value();
}

std::optional<std::uint32_t> parse_ipv4(std::string_view input) {
  // The dot-separated parts; an empty last part (a trailing dot) does not count. More than four
  // parts is no address, so at most five are kept while splitting.
  std::array<std::string_view, 5> parts;
  std::size_t count = 0;
  for (std::size_t start = 0;;) {
    if (count == parts.size()) return std::nullopt;
    const std::size_t dot = input.find('.', start);
    if (dot == std::string_view::npos) {
      parts[count++] = input.substr(start);
      break;
    }
    parts[count++] = input.substr(start, dot - start);
    start = dot + 1;
  }
  // This is why five slots exist: "1.2.3.4." splits into five parts, and dropping the empty one
  // leaves four. A single empty part is kept and then refused by ipv4_number.
  if (parts[count - 1].empty() && count > 1) --count;
  if (count > 4) return std::nullopt;
  std::array<std::uint64_t, 4> numbers{};
  for (std::size_t i = 0; i < count; ++i) {
    auto n = ipv4_number(parts[i]);
    if (!n) return std::nullopt;
    numbers[i] = *n;
  }
  for (std::size_t i = 0; i + 1 < count; ++i) {
    if (numbers[i] > 255) return std::nullopt;
  }
  // The last number has 5 - count bytes to fill: with four parts it must be below 2^8, with two
  // below 2^24, and alone below 2^32.
  const std::uint64_t limit = std::uint64_t{1} << (8 * (5 - count));
  if (numbers[count - 1] >= limit) return std::nullopt;
  std::uint64_t address = numbers[count - 1];
  for (std::size_t i = 0; i + 1 < count; ++i) {
    address += numbers[i] << (8 * (3 - i));
  }
  return static_cast<std::uint32_t>(address);
}

// Reads the text between the brackets. Pieces are stored from the left as they come, and if "::"
// was seen, those after it are moved to the right end afterwards. Without "::" exactly eight
// pieces are required.
std::optional<std::array<std::uint16_t, 8>> parse_ipv6(std::string_view input) {
  std::array<std::uint16_t, 8> address{};
  int piece = 0;
  // Index of the first piece after "::", or -1 while none has been seen; a second "::" is refused.
  int compress = -1;
  std::size_t p = 0;
  auto at = [&](std::size_t i) -> int {
    return i < input.size() ? static_cast<unsigned char>(input[i]) : kEof;
  };
  // A leading colon must be the first half of "::". Stepping piece past one slot leaves that slot
  // zero, so "::" stands for at least one zero piece.
  if (at(p) == ':') {
    if (at(p + 1) != ':') return std::nullopt;
    p += 2;
    ++piece;
    compress = piece;
  }
  while (at(p) != kEof) {
    if (piece == 8) return std::nullopt;
    // The colon that ended the previous piece is already consumed, so a colon here is the second
    // half of "::".
    if (at(p) == ':') {
      if (compress != -1) return std::nullopt;
      ++p;
      ++piece;
      compress = piece;
      continue;
    }
    int value = 0;
    int length = 0;
    while (length < 4 && is_hex(at(p))) {
      value = value * 16 + hex_value(at(p));
      ++p;
      ++length;
    }
    if (at(p) == '.') {
      if (length == 0) return std::nullopt;
      // The digits just read as hexadecimal were the first decimal number of an embedded IPv4
      // address, so the position goes back to read them again.
      p -= length;
      // The IPv4 tail fills two pieces, so it can start at piece 6 at the latest.
      if (piece > 6) return std::nullopt;
      int numbers_seen = 0;
      while (at(p) != kEof) {
        int ipv4_piece = -1;
        if (numbers_seen > 0) {
          if (at(p) == '.' && numbers_seen < 4) {
            ++p;
          } else {
            return std::nullopt;
          }
        }
        if (!is_digit(at(p))) return std::nullopt;
        while (is_digit(at(p))) {
          int number = at(p) - '0';
          if (ipv4_piece == -1) {
            ipv4_piece = number;
          } else if (ipv4_piece == 0) {
            // A digit after a leading zero is refused: "0" is allowed here, "01" is not.
            return std::nullopt;
          } else {
            ipv4_piece = ipv4_piece * 10 + number;
          }
          if (ipv4_piece > 255) return std::nullopt;
          ++p;
        }
        // Two numbers share one piece: 1 and then 2 give 0x0102. The index therefore moves on
        // after the second and the fourth number.
        address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
      }
      if (numbers_seen != 4) return std::nullopt;
      // The inner loop ran to the end of the input, so nothing can follow the IPv4 tail.
      break;
    } else if (at(p) == ':') {
      ++p;
      // A single colon at the very end has no piece after it and is refused.
      if (at(p) == kEof) return std::nullopt;
    } else if (at(p) != kEof) {
      return std::nullopt;
    }
    address[piece] = static_cast<std::uint16_t>(value);
    ++piece;
  }
  if (compress != -1) {
    // Number of pieces after the gap, swapped from last to first with the zeros at the end. For
    // "::1" compress is 1 and piece is 2, so one swap moves the 1 from slot 1 to slot 7.
    int swaps = piece - compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[piece], address[compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return std::nullopt;
  }
  return address;
}

std::string serialize_ipv4(std::uint32_t address) {
  return fmt::format("{}.{}.{}.{}", address >> 24, (address >> 16) & 0xFF, (address >> 8) & 0xFF,
                     address & 0xFF);
}

// Writes the address in brackets, in lower-case hexadecimal without leading zeros, with the
// longest run of zero pieces shortened to "::".
std::string serialize_ipv6(const std::array<std::uint16_t, 8>& address) {
  int best_start = -1;
  // Starting at 1 means a single zero piece is written as "0" and not compressed. The strict
  // comparison below lets the first of several equally long runs win.
  int best_length = 1;
  for (int i = 0; i < 8;) {
    if (address[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && address[j] == 0) ++j;
    if (j - i > best_length) {
      best_start = i;
      best_length = j - i;
    }
    i = j;
  }
  std::string out = "[";
  bool ignore0 = false;
  for (int i = 0; i < 8; ++i) {
    if (ignore0 && address[i] == 0) continue;
    ignore0 = false;
    if (best_start == i) {
      // Any earlier piece has already written its own colon, so one more completes "::"; at the
      // start of the address both are needed.
      out += i == 0 ? "::" : ":";
      ignore0 = true;
      continue;
    }
    out += fmt::format("{:x}", address[i]);
    if (i != 7) out += ':';
  }
  out += ']';
  return out;
}

// A host in its written-back form, with the kind that tells later readers how to interpret the
// text. IPv6 text includes its brackets.
struct ParsedHost {
  std::string text;
  HostKind kind;
};

std::optional<ParsedHost> parse_host(std::string_view input, bool opaque) {
  if (!input.empty() && input.front() == '[') {
    if (input.back() != ']' || input.size() < 2) return std::nullopt;
    auto address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) return std::nullopt;
    return ParsedHost{serialize_ipv6(*address), HostKind::Ipv6};
  }
  if (opaque) {
    for (char c : input) {
      if (c != '%' && forbidden_host(static_cast<unsigned char>(c))) return std::nullopt;
    }
    return ParsedHost{encode_all(input, EncodeSet::C0), HostKind::Opaque};
  }
  // Decoding comes first, so the checks below see what an escape stands for: "ex%41mple" becomes
  // "example", and "a%2Fb" is refused for its "/".
  std::string domain = percent_decode(input);
  auto ascii = domain_to_ascii(domain);
  if (!ascii) return std::nullopt;
  // Runs on the converted name, since decoding and the IDN mapping can both produce characters
  // that were not in the input.
  for (char c : *ascii) {
    if (forbidden_domain(static_cast<unsigned char>(c))) return std::nullopt;
  }
  if (ends_in_number(*ascii)) {
    auto address = parse_ipv4(*ascii);
    if (!address) return std::nullopt;
    return ParsedHost{serialize_ipv4(*address), HostKind::Ipv4};
  }
  return ParsedHost{*ascii, HostKind::Domain};
}

// Special schemes need a host (except "file"), treat "\\" like "/" and give their URLs a path of
// at least "/". Schemes must already be in lower case.
bool special_scheme(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" ||
         scheme == "ftp" || scheme == "file";
}

// Accepts "C:" and the older spelling "C|"; the Path state rewrites the latter, so a stored path
// is tested with normalized_drive_letter.
bool windows_drive_letter(std::string_view text) {
  return text.size() == 2 && is_alpha(text[0]) && (text[1] == ':' || text[1] == '|');
}
bool normalized_drive_letter(std::string_view text) {
  return text.size() == 2 && is_alpha(text[0]) && text[1] == ':';
}
// The drive letter must be a whole segment: "C:/x" and "C|" qualify, "C:x" does not.
bool starts_with_drive_letter(std::string_view rest) {
  if (rest.size() < 2 || !windows_drive_letter(rest.substr(0, 2))) return false;
  if (rest.size() == 2) return true;
  char c = rest[2];
  return c == '/' || c == '\\' || c == '?' || c == '#';
}

// "." or "%2e" at the front of the text, in any letter case: the length it takes, or 0.
std::size_t dot_at(std::string_view s) {
  if (!s.empty() && s[0] == '.') return 1;
  if (s.size() >= 3 && s[0] == '%' && s[1] == '2' && lower(s[2]) == 'e') return 3;
  return 0;
}
bool single_dot(std::string_view s) {
  const std::size_t first = dot_at(s);
  return first != 0 && first == s.size();
}
// Each dot may be written either way: in ".%2E" the first takes one character and the second
// three, which is the whole length of four.
bool double_dot(std::string_view s) {
  const std::size_t first = dot_at(s);
  if (first == 0) return false;
  const std::size_t second = dot_at(s.substr(first));
  return second != 0 && first + second == s.size();
}

bool is_c0_or_space(char c) {
  return static_cast<unsigned char>(c) <= 0x20;
}

}  // namespace

// Two readers that fill in the same Url. The short one may accept a text only if the state machine
// would give an equal result, so a rule changed in one has to be checked against the other.
class Parser {
 public:
  static std::optional<Url> run(std::string_view raw, const Url* base);
  // The plain absolute form the HTTP client writes itself, read without the state machine;
  // none for any other text, which the full reader then reads.
  static std::optional<Url> plain(std::string_view input);
};

namespace {

// A character of a path segment that every reading keeps as it is: letters, digits and "-._~".
constexpr std::array<bool, 256> kUnreserved = [] {
  std::array<bool, 256> table{};
  for (int c = 0; c < 256; ++c) {
    table[c] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '-' || c == '.' || c == '_' || c == '~';
  }
  return table;
}();

// A dotted-decimal IPv4 address as it is written back: four numbers up to 255 without leading
// zeros. Its value; none for any other text.
std::optional<std::uint32_t> plain_ipv4(std::string_view host) {
  std::uint32_t address = 0;
  int parts = 0;
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = host.find('.', start);
    const std::string_view part =
        host.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (part.empty() || part.size() > 3 || (part.size() > 1 && part[0] == '0')) return std::nullopt;
    std::uint32_t value = 0;
    for (char c : part) {
      if (!is_digit(c)) return std::nullopt;
      value = value * 10 + static_cast<std::uint32_t>(c - '0');
    }
    if (value > 255 || ++parts > 4) return std::nullopt;
    // Numbers come in from the left, so each one pushes the earlier ones up a byte.
    address = (address << 8) | value;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  if (parts != 4) return std::nullopt;
  return address;
}

// A lower-case ASCII domain that is its own ASCII form: labels of letters, digits and "-", none
// empty, none punycode ("xn--"), the last one starting with a letter (so it is no number).
bool plain_domain(std::string_view host) {
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = host.find('.', start);
    const std::string_view label =
        host.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (label.empty() || label.starts_with("xn--")) return false;
    for (char c : label) {
      if (!((c >= 'a' && c <= 'z') || is_digit(c) || c == '-')) return false;
    }
    // All forms that ipv4_number accepts start with a digit, so a letter here rules out an
    // address. A trailing dot never gets this far, because it leaves an empty label.
    if (dot == std::string_view::npos) return label[0] >= 'a' && label[0] <= 'z';
    start = dot + 1;
  }
}

}  // namespace

std::optional<Url> Parser::plain(std::string_view input) {
  Url url;
  // Set in both branches that go on; it hides the function of the same name inside this method.
  std::uint16_t default_port;
  if (input.starts_with("https://")) {
    url.scheme_ = "https";
    default_port = 443;
    input.remove_prefix(8);
  } else if (input.starts_with("http://")) {
    url.scheme_ = "http";
    default_port = 80;
    input.remove_prefix(7);
  } else {
    return std::nullopt;
  }
  const std::size_t slash = input.find('/');
  // Without a "/" after the host the text is left to the full reader, which adds the root path.
  if (slash == std::string_view::npos) return std::nullopt;
  std::string_view host = input.substr(0, slash);
  std::string_view path = input.substr(slash);
  if (const std::size_t colon = host.find(':'); colon != std::string_view::npos) {
    // One to five digits without a leading zero, at most 65535.
    const std::string_view digits = host.substr(colon + 1);
    if (digits.empty() || digits.size() > 5 || digits[0] == '0') return std::nullopt;
    std::uint32_t port = 0;
    for (char c : digits) {
      if (!is_digit(c)) return std::nullopt;
      port = port * 10 + static_cast<std::uint32_t>(c - '0');
    }
    if (port > 65535) return std::nullopt;
    if (port != default_port) url.port_ = static_cast<std::uint16_t>(port);
    host = host.substr(0, colon);
  }
  if (host.empty()) return std::nullopt;
  // A final digit may mean an address, so it must be a plain one. A name such as "host1" fails
  // here and goes to the full reader, which accepts it as a domain.
  if (is_digit(host.back())) {
    if (!plain_ipv4(host).has_value()) return std::nullopt;
    url.host_kind_ = HostKind::Ipv4;
  } else {
    if (!plain_domain(host)) return std::nullopt;
    url.host_kind_ = HostKind::Domain;
  }
  url.host_.emplace(host);
  // The segments after the first "/": unreserved characters only, and no "." or ".." segment
  // (which the full reader resolves).
  std::size_t start = 1;
  // One segment per slash, counted while the characters are checked, so the vector is allocated
  // once. "/a/b" has two segments, and "/" has a single empty one.
  std::size_t segments = 1;
  for (std::size_t i = 1; i < path.size(); ++i) {
    if (path[i] == '/') {
      ++segments;
    } else if (!kUnreserved[static_cast<unsigned char>(path[i])]) {
      return std::nullopt;
    }
  }
  url.path_.reserve(segments);
  for (;;) {
    const std::size_t end = path.find('/', start);
    const std::string_view segment =
        path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (segment == "." || segment == "..") return std::nullopt;
    url.path_.emplace_back(segment);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return url;
}

namespace {
// States of the loop in Parser::run. A state looks at one character and either consumes it or
// steps back, which hands the same character to the state that follows.
enum class State {
  SchemeStart,
  Scheme,
  NoScheme,
  SpecialRelativeOrAuthority,
  PathOrAuthority,
  Relative,
  RelativeSlash,
  SpecialAuthoritySlashes,
  SpecialAuthorityIgnoreSlashes,
  Authority,
  Host,
  Port,
  File,
  FileSlash,
  FileHost,
  PathStart,
  Path,
  OpaquePath,
  Query,
  Fragment
};
}  // namespace

// Reads one character per turn and switches state as the parts of the URL become clear. None means
// the text is no URL, or is relative with no usable base. The base must outlive the call, but
// parts of it are copied into the result.
std::optional<Url> Parser::run(std::string_view raw, const Url* base) {
  // Leading and trailing C0 controls and spaces go, and so do tabs and line breaks anywhere.
  while (!raw.empty() && is_c0_or_space(raw.front())) raw.remove_prefix(1);
  while (!raw.empty() && is_c0_or_space(raw.back())) raw.remove_suffix(1);
  std::string in;
  if (std::none_of(raw.begin(), raw.end(),
                   [](char c) { return c == '\t' || c == '\n' || c == '\r'; })) {
    in.assign(raw);
  } else {
    in.reserve(raw.size());
    for (char c : raw) {
      if (c != '\t' && c != '\n' && c != '\r') in += c;
    }
  }

  Url url;
  State state = State::SchemeStart;
  // Collects the part being read. A state that finishes a part empties it, since the following
  // state expects to start with nothing; the drive letter case in FileHost is the exception.
  std::string buffer;
  bool at_sign_seen = false;
  bool inside_brackets = false;
  bool password_token_seen = false;
  const auto size = static_cast<std::ptrdiff_t>(in.size());

  // Whether the scheme is special, kept with every change of the scheme: it is asked for every
  // character of a path.
  bool special_flag = false;
  auto special = [&] { return special_flag; };
  auto shorten = [&] {
    if (url.scheme_ == "file" && url.path_.size() == 1 && normalized_drive_letter(url.path_[0]))
      return;
    if (!url.path_.empty()) url.path_.pop_back();
  };
  // Path and query are not part of this, as the states that call it treat those differently.
  auto copy_authority = [&](const Url& from) {
    url.username_ = from.username_;
    url.password_ = from.password_;
    url.host_ = from.host_;
    url.host_kind_ = from.host_kind_;
    url.port_ = from.port_;
  };
  auto empty_host = [&] {
    url.host_ = "";
    url.host_kind_ = HostKind::Empty;
  };
  // The buffer read as the host; false when it is not one.
  auto read_host = [&] {
    auto host = parse_host(buffer, !special());
    if (!host) return false;
    url.host_ = host->text;
    url.host_kind_ = host->kind;
    return true;
  };
  // What ends a host, a port or a path segment.
  auto component_end = [&](int c) {
    return c == kEof || c == '/' || c == '?' || c == '#' || (special() && c == '\\');
  };
  // Each starts empty.
  auto start_query = [&] {
    url.query_ = "";
    state = State::Query;
  };
  auto start_fragment = [&] {
    url.fragment_ = "";
    state = State::Fragment;
  };

  // The position is signed because a state may step back to -1 before the increment. The end of
  // input is handled like a character, at p equal to size.
  for (std::ptrdiff_t p = 0;; ++p) {
    const int c = p < size ? static_cast<unsigned char>(in[p]) : kEof;
    auto remaining = [&]() -> std::string_view {
      return p + 1 < size ? std::string_view(in).substr(p + 1) : std::string_view();
    };
    switch (state) {
      case State::SchemeStart:
        if (is_alpha(c)) {
          buffer += lower(static_cast<char>(c));
          state = State::Scheme;
        } else {
          state = State::NoScheme;
          // Steps back so that NoScheme sees this same character after the loop's increment.
          --p;
        }
        break;
      case State::Scheme:
        if (c != kEof && (is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.')) {
          buffer += lower(static_cast<char>(c));
        } else if (c == ':') {
          url.scheme_ = buffer;
          special_flag = special_scheme(url.scheme_);
          buffer.clear();
          // Tested first because "file" is special too but has states of its own.
          if (url.scheme_ == "file") {
            state = State::File;
          } else if (special() && base && base->scheme_ == url.scheme_) {
            state = State::SpecialRelativeOrAuthority;
          } else if (special()) {
            state = State::SpecialAuthoritySlashes;
          } else if (remaining().starts_with('/')) {
            state = State::PathOrAuthority;
            // Skips the slash just looked at, so PathOrAuthority decides on the character after
            // it: a second slash starts an authority, anything else a path.
            ++p;
          } else {
            url.opaque_path_ = "";
            state = State::OpaquePath;
          }
        } else {
          buffer.clear();
          state = State::NoScheme;
          // What looked like a scheme had no colon, as in "a/b". The increment makes this 0, and
          // the whole text is read again as a relative reference.
          p = -1;
        }
        break;
      case State::NoScheme:
        // Without a base a relative reference cannot be resolved, and an opaque path has no
        // segments to resolve against, so there only a fragment may be replaced.
        if (!base || (base->opaque_path_ && c != '#')) return std::nullopt;
        if (base->opaque_path_ && c == '#') {
          url.scheme_ = base->scheme_;
          special_flag = special_scheme(url.scheme_);
          url.opaque_path_ = base->opaque_path_;
          url.query_ = base->query_;
          start_fragment();
        } else if (base->scheme_ != "file") {
          state = State::Relative;
          --p;
        } else {
          state = State::File;
          --p;
        }
        break;
      case State::SpecialRelativeOrAuthority:
        if (c == '/' && remaining().starts_with('/')) {
          state = State::SpecialAuthorityIgnoreSlashes;
          ++p;
        } else {
          state = State::Relative;
          --p;
        }
        break;
      case State::PathOrAuthority:
        if (c == '/') {
          state = State::Authority;
        } else {
          state = State::Path;
          --p;
        }
        break;
      case State::Relative:
        url.scheme_ = base->scheme_;
        special_flag = special_scheme(url.scheme_);
        if (c == '/') {
          state = State::RelativeSlash;
        } else if (special() && c == '\\') {
          state = State::RelativeSlash;
        } else {
          // Starts as a copy of the base without its fragment, which is what an empty reference
          // yields. "?" then replaces the query, while "#" keeps it.
          copy_authority(*base);
          url.path_ = base->path_;
          url.query_ = base->query_;
          if (c == '?') {
            start_query();
          } else if (c == '#') {
            start_fragment();
          } else if (c != kEof) {
            // A new path drops the base's query and last segment: "c" against "/a/b?x" leaves "a"
            // and then adds "c", giving "/a/c".
            url.query_.reset();
            shorten();
            state = State::Path;
            --p;
          }
        }
        break;
      case State::RelativeSlash:
        if (special() && (c == '/' || c == '\\')) {
          state = State::SpecialAuthorityIgnoreSlashes;
        } else if (c == '/') {
          state = State::Authority;
        } else {
          // The reference starts with a single slash, so the authority comes from the base and the
          // path starts empty.
          copy_authority(*base);
          state = State::Path;
          --p;
        }
        break;
      case State::SpecialAuthoritySlashes:
        if (c == '/' && remaining().starts_with('/')) {
          state = State::SpecialAuthorityIgnoreSlashes;
          ++p;
        } else {
          state = State::SpecialAuthorityIgnoreSlashes;
          --p;
        }
        break;
      case State::SpecialAuthorityIgnoreSlashes:
        if (c != '/' && c != '\\') {
          state = State::Authority;
          --p;
        }
        break;
      // Reads ahead for "@". What stands before it is credentials; if the authority ends first,
      // the buffered text was the host and is read again.
      case State::Authority:
        if (c == '@') {
          // An earlier "@" turns out to belong to the credentials, so it is put back encoded:
          // "a@b@h" has the user name "a%40b" and the host "h".
          if (at_sign_seen) buffer.insert(0, "%40");
          at_sign_seen = true;
          for (char b : buffer) {
            // Only the first colon separates name and password; a later one is encoded, so
            // "u:p:q@" gives the password "p%3Aq".
            if (b == ':' && !password_token_seen) {
              password_token_seen = true;
              continue;
            }
            encode_into(password_token_seen ? url.password_ : url.username_,
                        static_cast<unsigned char>(b), EncodeSet::Userinfo);
          }
          buffer.clear();
        } else if (component_end(c)) {
          if (at_sign_seen && buffer.empty()) return std::nullopt;
          // Goes back to just before the buffered text; with the increment, Host starts at its
          // first character.
          p -= static_cast<std::ptrdiff_t>(buffer.size()) + 1;
          buffer.clear();
          state = State::Host;
        } else {
          buffer += static_cast<char>(c);
        }
        break;
      case State::Host:
        // Colons inside brackets belong to an IPv6 address, so "[::1]:80" reaches Port at the last
        // colon.
        if (c == ':' && !inside_brackets) {
          if (buffer.empty() || !read_host()) return std::nullopt;
          buffer.clear();
          state = State::Port;
        } else if (component_end(c)) {
          // PathStart needs to see the character that ended the host.
          --p;
          if (special() && buffer.empty()) return std::nullopt;
          if (buffer.empty()) {
            empty_host();
          } else if (!read_host()) {
            return std::nullopt;
          }
          buffer.clear();
          state = State::PathStart;
        } else {
          if (c == '[') inside_brackets = true;
          if (c == ']') inside_brackets = false;
          buffer += static_cast<char>(c);
        }
        break;
      case State::Port:
        if (is_digit(c)) {
          buffer += static_cast<char>(c);
          if (buffer.size() > 12) {
            // Leading zeros aside, no valid port is this long; keep the number small.
            std::size_t first = buffer.find_first_not_of('0');
            if (first == std::string::npos) first = buffer.size();
            if (buffer.size() - first > 5) return std::nullopt;
            buffer.erase(0, first);
          }
        } else if (component_end(c)) {
          if (!buffer.empty()) {
            // The buffer holds at most 12 digits here. Should that exceed an unsigned long,
            // strtoul returns the maximum, which the next check refuses.
            unsigned long value = std::strtoul(buffer.c_str(), nullptr, 10);
            if (value > 65535) return std::nullopt;
            auto def = default_port(url.scheme_);
            if (def && *def == value) {
              url.port_.reset();
            } else {
              url.port_ = static_cast<std::uint16_t>(value);
            }
            buffer.clear();
          }
          state = State::PathStart;
          --p;
        } else {
          return std::nullopt;
        }
        break;
      case State::File:
        url.scheme_ = "file";
        special_flag = special_scheme(url.scheme_);
        // A file URL has an empty host until FileHost or a file base supplies another.
        empty_host();
        if (c == '/' || c == '\\') {
          state = State::FileSlash;
        } else if (base && base->scheme_ == "file") {
          url.host_ = base->host_;
          url.host_kind_ = base->host_kind_;
          url.path_ = base->path_;
          url.query_ = base->query_;
          if (c == '?') {
            start_query();
          } else if (c == '#') {
            start_fragment();
          } else if (c != kEof) {
            url.query_.reset();
            // A drive letter starts a path of its own, so "D:/x" replaces the base's path entirely
            // instead of joining its directory.
            if (!starts_with_drive_letter(std::string_view(in).substr(p))) {
              shorten();
            } else {
              url.path_.clear();
            }
            state = State::Path;
            --p;
          }
        } else {
          state = State::Path;
          --p;
        }
        break;
      case State::FileSlash:
        if (c == '/' || c == '\\') {
          state = State::FileHost;
        } else {
          if (base && base->scheme_ == "file") {
            url.host_ = base->host_;
            url.host_kind_ = base->host_kind_;
            if (!starts_with_drive_letter(p < size ? std::string_view(in).substr(p) : "") &&
                !base->path_.empty() && normalized_drive_letter(base->path_[0])) {
              url.path_.push_back(base->path_[0]);
            }
          }
          state = State::Path;
          --p;
        }
        break;
      case State::FileHost:
        if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
          --p;
          if (windows_drive_letter(buffer)) {
            state = State::Path;
          } else if (buffer.empty()) {
            empty_host();
            state = State::PathStart;
          } else {
            auto host = parse_host(buffer, false);
            if (!host) return std::nullopt;
            // "localhost" and no host mean the same for files, so both are stored as an empty
            // host.
            url.host_ = host->text == "localhost" ? "" : host->text;
            url.host_kind_ = url.host_->empty() ? HostKind::Empty : host->kind;
            buffer.clear();
            state = State::PathStart;
          }
        } else {
          buffer += static_cast<char>(c);
        }
        break;
      case State::PathStart:
        if (special()) {
          state = State::Path;
          if (c != '/' && c != '\\') --p;
        } else if (c == '?') {
          start_query();
        } else if (c == '#') {
          start_fragment();
        } else if (c != kEof) {
          state = State::Path;
          if (c != '/') --p;
        }
        break;
      case State::Path:
        if (component_end(c)) {
          bool slash = c == '/' || (special() && c == '\\');
          if (double_dot(buffer)) {
            shorten();
            // With no slash after it, ".." names a directory, and the empty segment keeps its
            // final slash: "/a/b/.." becomes "/a/". A final "." is treated alike; a "." before a
            // slash adds nothing.
            if (!slash) url.path_.emplace_back();
          } else if (single_dot(buffer) && !slash) {
            url.path_.emplace_back();
          } else if (!single_dot(buffer)) {
            if (url.scheme_ == "file" && url.path_.empty() && windows_drive_letter(buffer)) {
              // Writes "C|" as "C:", the form that shorten and normalized_drive_letter recognize.
              buffer[1] = ':';
            }
            url.path_.push_back(buffer);
          }
          buffer.clear();
          if (c == '?') {
            start_query();
          } else if (c == '#') {
            start_fragment();
          }
        } else {
          // The run of characters that neither end the segment nor need encoding goes in at once.
          std::ptrdiff_t end = p;
          while (end < size && plain_path_character(static_cast<unsigned char>(in[end]))) ++end;
          if (end > p) {
            buffer.append(in, static_cast<std::size_t>(p), static_cast<std::size_t>(end - p));
            // The loop's increment then lands on the first character after the run.
            p = end - 1;
          } else {
            // Also takes a "\\" of a non-special scheme, which the table leaves out but the Path
            // set does not contain, so it goes in unchanged.
            encode_into(buffer, static_cast<unsigned char>(c), EncodeSet::Path);
          }
        }
        break;
      case State::OpaquePath:
        if (c == '?') {
          start_query();
        } else if (c == '#') {
          start_fragment();
        } else if (c != kEof) {
          // Text of an opaque path is kept nearly as written: spaces and quotes stay, and just
          // controls and non-ASCII bytes are encoded.
          encode_into(*url.opaque_path_, static_cast<unsigned char>(c), EncodeSet::C0);
        }
        break;
      case State::Query:
        // The query is buffered raw and encoded once at its end, with "'" encoded for special
        // schemes alone.
        if (c == '#' || c == kEof) {
          *url.query_ += encode_all(buffer, special() ? EncodeSet::SpecialQuery : EncodeSet::Query);
          buffer.clear();
          if (c == '#') start_fragment();
        } else {
          buffer += static_cast<char>(c);
        }
        break;
      case State::Fragment:
        if (c != kEof)
          encode_into(*url.fragment_, static_cast<unsigned char>(c), EncodeSet::Fragment);
        break;
    }
    // The end of input was handled and no state stepped back to pass it on. A state that did step
    // back has p below size and gets another turn.
    if (p >= size) break;
  }
  return url;
}

std::optional<Url> Url::parse(std::string_view input, const Url* base) {
  // An absolute URL ignores its base only where the full reader says so; the plain form is
  // taken without one.
  if (!base) {
    // None from the plain reader is no verdict on the text; the state machine still decides.
    if (auto plain = Parser::plain(input)) return plain;
  }
  return Parser::run(input, base);
}

bool Url::is_special() const {
  return special_scheme(scheme_);
}

// Schemes missing here, "file" among them, have no default, so a port given with them is stored as
// written.
std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

std::optional<std::string> Url::host() const {
  return host_;
}

// The host without the brackets of an IPv6 address: "[::1]" gives "::1", the form address
// functions take.
std::optional<std::string> Url::host_name() const {
  if (!host_) return std::nullopt;
  if (host_kind_ == HostKind::Ipv6) return host_->substr(1, host_->size() - 2);
  return host_;
}

std::optional<std::uint32_t> Url::ipv4() const {
  if (!host_ || host_kind_ != HostKind::Ipv4) return std::nullopt;
  // The host is kept in the written-back form, which the plain reading takes.
  if (auto plain = plain_ipv4(*host_)) return plain;
  return parse_ipv4(*host_);
}

// The stored text came from serialize_ipv6, so the brackets are there to cut off.
std::optional<std::array<std::uint16_t, 8>> Url::ipv6() const {
  if (!host_ || host_kind_ != HostKind::Ipv6) return std::nullopt;
  return parse_ipv6(host_->substr(1, host_->size() - 2));
}

// A default port was dropped while parsing, so an unset port means the scheme's own, if it has
// one.
std::optional<std::uint16_t> Url::port_or_known_default() const {
  if (port_) return port_;
  return default_port(scheme_);
}

// Each segment is written with a slash before it: "a" followed by an empty segment gives "/a/",
// and no segments give an empty text.
std::string Url::path() const {
  if (opaque_path_) return *opaque_path_;
  std::string out;
  for (const auto& segment : path_) {
    out += '/';
    out += segment;
  }
  return out;
}

std::string Url::href() const {
  // Room for the whole text up front: the separators, a port of up to five digits, the parts.
  std::size_t size = scheme_.size() + username_.size() + password_.size() + 12;
  if (host_) size += host_->size();
  if (opaque_path_) size += opaque_path_->size();
  for (const auto& segment : path_) size += segment.size() + 1;
  if (query_) size += query_->size() + 1;
  if (fragment_) size += fragment_->size() + 1;
  std::string out;
  out.reserve(size);
  out += scheme_;
  out += ':';
  if (host_) {
    out += "//";
    // A password without a user name is still written, as ":pw@".
    if (!username_.empty() || !password_.empty()) {
      out += username_;
      if (!password_.empty()) {
        out += ':';
        out += password_;
      }
      out += '@';
    }
    out += *host_;
    if (port_) {
      // A 16-bit port has at most five digits, so to_chars has enough room.
      char digits[8];
      char* end = std::to_chars(digits, digits + sizeof digits, *port_).ptr;
      out += ':';
      out.append(digits, end);
    }
  } else if (!opaque_path_ && path_.size() > 1 && path_[0].empty()) {
    // Without a host, a path starting with an empty segment would follow the colon as "//x" and be
    // read back as an authority. "foo:/.//x" keeps the meaning, because the reader drops the "."
    // segment.
    out += "/.";
  }
  if (opaque_path_) {
    out += *opaque_path_;
  } else {
    for (const auto& segment : path_) {
      out += '/';
      out += segment;
    }
  }
  if (query_) {
    out += '?';
    out += *query_;
  }
  if (fragment_) {
    out += '#';
    out += *fragment_;
  }
  return out;
}

std::string Url::href_without_credentials() const {
  // Works on a copy, so the URL itself keeps its credentials.
  Url copy = *this;
  copy.username_.clear();
  copy.password_.clear();
  return copy.href();
}

// Scheme, host and any port that is not the default. File URLs, non-special schemes and URLs
// without a host have no origin.
std::optional<std::string> Url::origin() const {
  if (scheme_ == "blob") {
    if (!opaque_path_ && path_.empty()) return std::nullopt;
    auto inner = parse(path());
    if (inner && (inner->scheme_ == "http" || inner->scheme_ == "https")) return inner->origin();
    return std::nullopt;
  }
  if (!is_special() || scheme_ == "file" || !host_) return std::nullopt;
  std::string out = scheme_ + "://" + *host_;
  if (port_) out += fmt::format(":{}", *port_);
  return out;
}

bool Url::same_origin(const Url& other) const {
  auto a = origin();
  auto b = other.origin();
  // Two URLs without an origin are not of the same origin, even when they are identical.
  return a && b && *a == *b;
}

}  // namespace vesk_part_http::url
