// The remembered frames file: reading, parsing, formatting and rewriting it whole through a
// temporary file that is synced and renamed over the old one.
#include <vesk_core/frames.hpp>

#include <vesk_log/log.hpp>
#include <vesk_process/storage.hpp>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

namespace vesk_core::frames {

namespace {

std::optional<std::filesystem::path> file_path() {
  auto folder = vesk_process::storage::config_dir();
  if (!folder) return std::nullopt;
  return *folder / kFileName;
}

// A decimal number: an optional sign, then digits with an optional fraction and exponent. The
// words for infinity and not-a-number, and numbers too large to be finite, are refused: a
// window frame must be finite.
std::optional<double> parse_number(std::string_view text) {
  std::string_view rest = text;
  bool negative = false;
  if (!rest.empty() && (rest.front() == '+' || rest.front() == '-')) {
    negative = rest.front() == '-';
    rest.remove_prefix(1);
  }
  if (rest.empty()) return std::nullopt;
  const unsigned char first = static_cast<unsigned char>(rest.front());
  if (!std::isdigit(first) && first != '.') return std::nullopt;
  double value = 0;
  const char* end = rest.data() + rest.size();
  const auto [stop, error] = std::from_chars(rest.data(), end, value, std::chars_format::general);
  if (error != std::errc{} || stop != end || !std::isfinite(value)) return std::nullopt;
  return negative ? -value : value;
}

bool is_finite(const vesk_geometry::Rect& rect) {
  return std::isfinite(rect.origin.x) && std::isfinite(rect.origin.y) &&
         std::isfinite(rect.size.width) && std::isfinite(rect.size.height);
}

// Writes `text` as the whole content of `path`: into a fresh temporary file beside it, synced,
// then renamed over it. The error text on failure.
std::optional<std::string> replace_file(const std::filesystem::path& path, std::string_view text) {
  std::string temp_name = path.string() + ".XXXXXX";
  const int fd = ::mkostemp(temp_name.data(), O_CLOEXEC);
  if (fd < 0) return std::strerror(errno);
  auto fail = [&](int code) -> std::optional<std::string> {
    ::unlink(temp_name.c_str());
    return std::strerror(code);
  };
  std::size_t written = 0;
  while (written < text.size()) {
    const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int code = errno;
      ::close(fd);
      return fail(code);
    }
    written += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0) {
    const int code = errno;
    ::close(fd);
    return fail(code);
  }
  if (::close(fd) != 0) return fail(errno);
  if (::rename(temp_name.c_str(), path.c_str()) != 0) return fail(errno);
  // Make the rename itself durable.
  const int folder = ::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) {
    ::fsync(folder);
    ::close(folder);
  }
  return std::nullopt;
}

}  // namespace

std::vector<std::string> read_all() {
  std::vector<std::string> lines;
  const auto path = file_path();
  if (!path) return lines;
  std::ifstream in(*path, std::ios::binary);
  if (!in) return lines;
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return {};
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.emplace_back(line);
    start = end + 1;
  }
  return lines;
}

std::optional<ParsedLine> parse(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  const std::size_t key_end = line.find('\t');
  if (key_end == std::string_view::npos) return std::nullopt;
  ParsedLine parsed;
  parsed.key = line.substr(0, key_end);
  std::string_view rest = line.substr(key_end + 1);
  double numbers[4] = {};
  for (double& number : numbers) {
    const std::size_t tab = rest.find('\t');
    // Each number needs a field after it: the maximized field must be present.
    if (tab == std::string_view::npos) return std::nullopt;
    const std::optional<double> value = parse_number(rest.substr(0, tab));
    if (!value) return std::nullopt;
    number = *value;
    rest.remove_prefix(tab + 1);
  }
  const std::string_view flag = rest.substr(0, rest.find('\t'));
  if (!(numbers[2] > 0) || !(numbers[3] > 0)) return std::nullopt;
  parsed.frame.rect = {{numbers[0], numbers[1]}, {numbers[2], numbers[3]}};
  parsed.frame.maximized = flag == "1";
  return parsed;
}

std::optional<RememberedFrame> load(std::string_view key) {
  for (const std::string& line : read_all()) {
    if (auto parsed = parse(line); parsed && parsed->key == key) return parsed->frame;
  }
  return std::nullopt;
}

std::string format_number(double value) {
  char buffer[512];
  const auto [end, error] =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  if (error != std::errc{}) return "0";
  return std::string(buffer, end);
}

std::string format_line(std::string_view key, const vesk_geometry::Rect& rect, bool maximized) {
  std::string line(key);
  for (const double number : {rect.origin.x, rect.origin.y, rect.size.width, rect.size.height}) {
    line += '\t';
    line += format_number(number);
  }
  line += maximized ? "\t1" : "\t0";
  return line;
}

void save(std::string_view key, const vesk_geometry::Rect& rect, bool maximized) {
  // Such a key would split its line and a number that is not finite would make a line that no
  // later load reads; neither is written.
  if (key.find_first_of("\t\r\n") != std::string_view::npos || !is_finite(rect)) return;
  const auto path = file_path();
  if (!path) return;
  std::vector<std::string> lines = read_all();
  std::erase_if(lines, [&](const std::string& line) {
    const auto parsed = parse(line);
    return parsed && parsed->key == key;
  });
  lines.push_back(format_line(key, rect, maximized));
  if (vesk_process::storage::create_folder(path->parent_path())) return;
  std::string text;
  for (const std::string& line : lines) {
    text += line;
    text += '\n';
  }
  if (auto error = replace_file(*path, text)) {
    vesk_log::debug("vesk_core::frames", "remembered window frame not saved: {}", *error);
  }
}

bool on_screen(const vesk_geometry::Rect& frame, std::span<const vesk_geometry::Rect> monitors) {
  if (monitors.empty()) return true;
  for (const vesk_geometry::Rect& monitor : monitors) {
    // fmin and fmax take the other operand when one is not a number.
    const double across =
        std::fmin(frame.origin.x + frame.size.width, monitor.origin.x + monitor.size.width) -
        std::fmax(frame.origin.x, monitor.origin.x);
    const double down =
        std::fmin(frame.origin.y + frame.size.height, monitor.origin.y + monitor.size.height) -
        std::fmax(frame.origin.y, monitor.origin.y);
    if (across >= 64 && down >= 32) return true;
  }
  return false;
}

}  // namespace vesk_core::frames
