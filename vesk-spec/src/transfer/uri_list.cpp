#include "../text_trim.hpp"
#include "../utf8.hpp"
#include "vesk_spec/transfer.hpp"

namespace vesk_spec::transfer {

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The path of one "file://" URL line; none when the line is not a local file URL.
std::optional<std::string> path_of(std::string_view line) {
  constexpr std::string_view kScheme = "file://";
  constexpr std::string_view kLocalhost = "localhost/";
  if (line.size() <= kScheme.size() || !line.starts_with(kScheme)) return std::nullopt;
  std::string_view path = line.substr(kScheme.size());
  if (path.starts_with(kLocalhost)) {
    path.remove_prefix(kLocalhost.size() - 1);
  } else if (!path.starts_with('/')) {
    return std::nullopt;
  }
  if (path.find_first_of("#?") != std::string_view::npos) return std::nullopt;
  // A zero byte would cut the path short wherever it is used, written raw or escaped.
  if (path.find('\0') != std::string_view::npos) return std::nullopt;
  std::string decoded;
  decoded.reserve(path.size());
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (path[i] != '%') {
      decoded.push_back(path[i]);
      continue;
    }
    if (i + 2 >= path.size()) return std::nullopt;
    const int high = hex_value(path[i + 1]);
    const int low = hex_value(path[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    const char byte = static_cast<char>(high * 16 + low);
    if (byte == '\0') return std::nullopt;
    decoded.push_back(byte);
    i += 2;
  }
  return decoded;
}

}  // namespace

std::optional<std::vector<std::filesystem::path>> file_paths(std::string_view text) {
  if (!detail::is_valid_utf8(text)) return std::nullopt;
  std::vector<std::filesystem::path> paths;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    // Trimming also drops the carriage return of a CR LF line end.
    const std::string_view line = detail::trim_whitespace(text.substr(start, end - start));
    start = end + 1;
    if (line.empty() || line.starts_with('#')) continue;
    auto path = path_of(line);
    if (!path || paths.size() == kMaxPaths) return std::nullopt;
    paths.emplace_back(std::move(*path));
  }
  if (paths.empty()) return std::nullopt;
  return paths;
}

std::optional<std::vector<std::filesystem::path>> file_paths(std::span<const std::uint8_t> bytes) {
  return file_paths(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::vector<std::filesystem::path> Drop::file_paths() const {
  std::vector<std::filesystem::path> all;
  for (const auto& item : items) {
    const auto list = item.get(kUriListMime);
    if (!list) continue;
    if (auto paths = transfer::file_paths(*list)) {
      all.insert(all.end(), std::make_move_iterator(paths->begin()),
                 std::make_move_iterator(paths->end()));
    }
  }
  return all;
}

}  // namespace vesk_spec::transfer
