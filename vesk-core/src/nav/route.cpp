// Reading and writing route strings, and the query parameters of the last navigation.
#include <vesk_core/nav/nav.hpp>
#include <vesk_core/nav/route.hpp>

#include <vesk_process/utf8.hpp>

#include <cstddef>

namespace vesk_core::nav {

namespace {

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
    if (end > start) piece(text.substr(start, end - start));
    start = end + 1;
  }
}

// The length of the well-formed UTF-8 character at `at`, or 0 with `bad` set to the length of
// the longest prefix that could have begun one (each such prefix is replaced by one U+FFFD).
std::size_t utf8_length(std::string_view bytes, std::size_t at, std::size_t& bad) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  const unsigned char lead = byte(at);
  bad = 1;
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  for (std::size_t i = 1; i < length; ++i) {
    if (at + i >= bytes.size()) return 0;
    const unsigned char next = byte(at + i);
    const unsigned char lo = i == 1 ? low : 0x80;
    const unsigned char hi = i == 1 ? high : 0xBF;
    if (next < lo || next > hi) return 0;
    bad = i + 1;
  }
  return length;
}

std::string valid_utf8_or_replaced(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t at = 0;
  while (at < bytes.size()) {
    std::size_t bad = 1;
    const std::size_t length = utf8_length(bytes, at, bad);
    if (length > 0) {
      out.append(bytes.substr(at, length));
      at += length;
    } else {
      vesk_process::utf8::append(out, 0xFFFD);
      at += bad;
    }
  }
  return out;
}

}  // namespace

std::string percent_encode(std::string_view text) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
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
    if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
        hex_value(text[i + 2]) >= 0) {
      bytes.push_back(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
      i += 3;
    } else {
      bytes.push_back(text[i]);
      i += 1;
    }
  }
  return valid_utf8_or_replaced(bytes);
}

Route parse_route(std::string_view route) {
  Route parsed;
  std::string_view path = route;
  std::string_view query;
  if (const std::size_t mark = route.find('?'); mark != std::string_view::npos) {
    path = route.substr(0, mark);
    query = route.substr(mark + 1);
  }
  split_pieces(path, '/',
               [&](std::string_view piece) { parsed.segments.push_back(percent_decode(piece)); });
  split_pieces(query, '&', [&](std::string_view piece) {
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

SharedParams route_params() {
  return PARAMS.get();
}

std::optional<std::string> route_param(std::string_view key) {
  const SharedParams params = PARAMS.get();
  for (const Param& param : *params) {
    if (param.first == key) return param.second;
  }
  return std::nullopt;
}

}  // namespace vesk_core::nav
