// Reading and writing route strings, and the query parameters of the last navigation.
#include <vesk_core/nav/nav.hpp>
#include <vesk_core/nav/route.hpp>

#include <vesk_log/utf8.hpp>

#include <cstddef>

namespace vesk_core::nav {

namespace {

// Converts between route strings such as "a/b?k=v" and their decoded segments and parameters.
// Parsing splits on the raw separators first and decodes each piece afterwards, while encoding
// escapes those separators inside each piece, so an escaped slash stays part of its segment. The
// parameter lookups read PARAMS, which navigate replaces as a whole.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Calls `piece` for every non-empty piece of `text` between separators.
template <typename F>
void split_pieces(std::string_view text, char separator, F&& piece) {
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find(separator, start);
    if (end == std::string_view::npos) end = text.size();
    // Empty pieces are skipped, so "/a//b/" yields just "a" and "b".
    if (end > start) piece(text.substr(start, end - start));
    start = end + 1;
  }
}

}  // namespace

std::string percent_encode(std::string_view text) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    // The percent sign is escaped too, so text that already looks like an escape survives
    // decoding. A slash, 0x2F, becomes "%2F" from its digits 2 and 15; other characters, including
    // spaces and non-ASCII bytes, pass unchanged.
    if (c == '%' || c == '&' || c == '/' || c == '=' || c == '?') {
      const auto value = static_cast<unsigned char>(c);
      out.push_back('%');
      out.push_back(kDigits[value >> 4]);
      out.push_back(kDigits[value & 15]);
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::string percent_decode(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    // Malformed or cut-off escapes such as "%zz" or "%4" are kept literally, and the percent sign
    // alone is consumed.
    if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
        hex_value(text[i + 2]) >= 0) {
      bytes.push_back(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
      i += 3;
    } else {
      bytes.push_back(text[i]);
      i += 1;
    }
  }
  // Converted only once all bytes are collected, because one character may span several escapes,
  // as in "%C3%A9".
  return vesk_log::utf8_lossy(bytes);
}

Route parse_route(std::string_view route) {
  Route parsed;
  std::string_view path = route;
  std::string_view query;
  // Only the first question mark separates path and query; a later one belongs to the query text.
  if (const std::size_t mark = route.find('?'); mark != std::string_view::npos) {
    path = route.substr(0, mark);
    query = route.substr(mark + 1);
  }
  split_pieces(path, '/',
               [&](std::string_view piece) { parsed.segments.push_back(percent_decode(piece)); });
  split_pieces(query, '&', [&](std::string_view piece) {
    // Splits at the first equals sign: "a=b=c" gives key "a" with value "b=c", and "a" alone gives
    // an empty value.
    const std::size_t equals = piece.find('=');
    if (equals == std::string_view::npos) {
      parsed.params.emplace_back(percent_decode(piece), std::string());
    } else {
      parsed.params.emplace_back(percent_decode(piece.substr(0, equals)),
                                 percent_decode(piece.substr(equals + 1)));
    }
  });
  return parsed;
}

std::string encode_route(std::span<const std::string> segments, std::span<const Param> params) {
  std::string out;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    if (i > 0) out.push_back('/');
    out += percent_encode(segments[i]);
  }
  if (!params.empty()) {
    out.push_back('?');
    for (std::size_t i = 0; i < params.size(); ++i) {
      if (i > 0) out.push_back('&');
      out += percent_encode(params[i].first);
      out.push_back('=');
      out += percent_encode(params[i].second);
    }
  }
  return out;
}

// A caller keeps the set it got even after a later navigation, which stores a new object instead
// of changing this one.
SharedParams route_params() {
  return PARAMS.get();
}

std::optional<std::string> route_param(std::string_view key) {
  const SharedParams params = PARAMS.get();
  for (const Param& param : *params) {
    // When a key occurs more than once, its first value in the route wins.
    if (param.first == key) return param.second;
  }
  return std::nullopt;
}

}  // namespace vesk_core::nav
