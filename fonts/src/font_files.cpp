/*
 * Finds the font folder, lists the font files in it and matches a name against the names stored
 * inside each file. resolve_font_file gets its list from bundled_fonts, which chains font_dir and
 * font_files_in, then reads one file after another and hands the bytes to parse_font_names. A file
 * that cannot be opened or parsed is passed over, so it does not end the search.
 */
#include <vesk_fonts/font_files.hpp>
#include <vesk_fonts/font_names.hpp>
#include <vesk_process/env.hpp>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <system_error>

namespace vesk_fonts {
namespace fs = std::filesystem;
namespace {

// The error_code overload reports failure without throwing, so a missing path is simply false.
bool is_folder(const fs::path& path) {
  std::error_code error;
  return fs::is_directory(path, error);
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  // 32 is the distance from 'A' (65) to 'a' (97). Bytes outside A to Z, UTF-8 ones included, must
  // match exactly.
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
  // The sizes are compared first because this form of std::equal would otherwise read past a
  // shorter `b`.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [&](char x, char y) { return lower(x) == lower(y); });
}

bool is_font_extension(const fs::path& file) {
  // The extension includes its dot, so "A.TTF" matches while a file named just "ttf" has no
  // extension and does not.
  const std::string extension = file.extension().string();
  return equals_ignoring_ascii_case(extension, ".ttf") ||
         equals_ignoring_ascii_case(extension, ".otf") ||
         equals_ignoring_ascii_case(extension, ".ttc");
}

std::optional<std::vector<std::uint8_t>> read_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return bytes;
}

}  // namespace

std::optional<fs::path> font_dir() {
  if (std::optional<std::string> root = vesk_process::env_text("VESK_FONT_ROOT")) {
    if (!root->empty() && is_folder(*root)) return fs::path(*root);
  }
  std::error_code error;
  const fs::path executable = fs::read_symlink("/proc/self/exe", error);
  if (error || executable.empty()) return std::nullopt;
  const fs::path folder = executable.parent_path();
  for (const char* candidate : {"../Resources/fonts", "Resources/fonts", "fonts"}) {
    // The parts are joined without normalizing, so a result can keep its "..", as in
    // "/app/bin/../Resources/fonts".
    if (is_folder(folder / candidate)) return folder / candidate;
  }
  return std::nullopt;
}

std::vector<fs::path> font_files_in(const fs::path& folder) {
  std::vector<fs::path> files;
  std::error_code error;
  fs::directory_iterator entries(folder, error);
  if (error) return files;
  // A failed increment ends the walk, and the files found up to then are still returned.
  for (auto it = entries; it != fs::directory_iterator(); it.increment(error)) {
    if (error) break;
    std::error_code entry_error;
    if (it->is_regular_file(entry_error) && is_font_extension(it->path())) {
      files.push_back(it->path());
    }
  }
  // Directory order is unspecified; sorting makes the first match in resolve_font_file the same on
  // every run.
  std::sort(files.begin(), files.end());
  return files;
}

std::vector<fs::path> bundled_fonts() {
  std::optional<fs::path> folder = font_dir();
  if (!folder) return {};
  return font_files_in(*folder);
}

std::optional<fs::path> resolve_font_file(std::string_view name) {
  for (const fs::path& file : bundled_fonts()) {
    std::optional<std::vector<std::uint8_t>> bytes = read_file(file);
    if (!bytes) continue;
    std::optional<FontNames> names = parse_font_names(*bytes);
    if (!names) continue;
    if (equals_ignoring_ascii_case(names->family, name) ||
        (names->postscript && equals_ignoring_ascii_case(*names->postscript, name))) {
      return file;
    }
  }
  return std::nullopt;
}

}  // namespace vesk_fonts
