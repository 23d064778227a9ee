/*
 * Puts application lists into a fixed order without duplicates, and checks the syntax of scheme,
 * MIME type and extension queries. ApplicationQuery::is_well_formed picks the check by the query's
 * alternative and looks at the text alone, not at what is installed.
 */
#include "vesk_spec/applications.hpp"

#include <algorithm>
#include <cctype>

namespace vesk_spec::applications {

namespace {

bool is_alpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}
char lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool less_ignoring_case(const std::string& a, const std::string& b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [](char x, char y) { return lower(x) < lower(y); });
}

// A letter must come first, and the colon is not part of the scheme: "web+x" passes, "1x" and
// "https:" fail.
bool valid_scheme(std::string_view text) {
  if (text.empty() || !is_alpha(text.front())) return false;
  return std::all_of(text.begin(), text.end(), [](char c) {
    return is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.';
  });
}

// A token of a MIME type part: visible ASCII without separators.
bool valid_mime_part(std::string_view part) {
  if (part.empty()) return false;
  return std::all_of(part.begin(), part.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte >= 0x7f) return false;
    return std::string_view("()<>@,;:\\\"/[]?=").find(c) == std::string_view::npos;
  });
}

// Splits at the first slash. A second one fails as a separator within the subtype, and so does the
// semicolon of a parameter: "a/b/c" and "text/html;q=1" are refused.
bool valid_mime(std::string_view text) {
  const auto slash = text.find('/');
  if (slash == std::string_view::npos) return false;
  return valid_mime_part(text.substr(0, slash)) && valid_mime_part(text.substr(slash + 1));
}

// Expects the extension without its dot: "txt" passes, ".txt" and "tar.gz" do not.
bool valid_extension(std::string_view text) {
  if (text.empty()) return false;
  return std::none_of(text.begin(), text.end(), [](char c) {
    return c == '.' || c == '/' || c == '\\' || std::isspace(static_cast<unsigned char>(c));
  });
}

}  // namespace

std::vector<Application> ApplicationHandlers::sorted(std::vector<Application> applications) {
  std::sort(applications.begin(), applications.end(),
            [](const Application& a, const Application& b) {
              if (less_ignoring_case(a.name, b.name)) return true;
              // Past this line the names are equal apart from case, so the URL decides.
              if (less_ignoring_case(b.name, a.name)) return false;
              return a.url < b.url;
            });
  // std::unique compares neighbours only, so the sort has to come first.
  applications.erase(std::unique(applications.begin(), applications.end()), applications.end());
  return applications;
}

bool ApplicationQuery::is_well_formed() const {
  return std::visit(
      [](const auto& query) {
        using T = std::decay_t<decltype(query)>;
        if constexpr (std::is_same_v<T, Scheme>) return valid_scheme(query.text);
        if constexpr (std::is_same_v<T, MimeType>) return valid_mime(query.text);
        if constexpr (std::is_same_v<T, Extension>) return valid_extension(query.text);
        // Reached by an alternative that has no syntax rule.
        return true;
      },
      static_cast<const variant&>(*this));
}

}  // namespace vesk_spec::applications
