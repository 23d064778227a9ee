// Remembered window frames: the file "vesk-windows.txt" in the configuration folder, one line per
// frame name (name, x, y, width, height and the maximized flag, separated by tabs). Nothing is
// kept in memory: every load reads the file and every save rewrites it whole. Main thread.
#pragma once

#include <vesk_geometry/geometry.hpp>

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vesk_core::frames {

// A frame as remembered: the window's rectangle and whether it was maximized.
struct RememberedFrame {
  vesk_geometry::Rect rect;
  bool maximized = false;

  bool operator==(const RememberedFrame&) const = default;
};

// One record line: its key (a view into the line) and the frame.
struct ParsedLine {
  std::string_view key;
  RememberedFrame frame;
};

// The name of the file in the configuration folder.
inline constexpr std::string_view kFileName = "vesk-windows.txt";

// The file's lines (a carriage return ending a line is dropped); empty without a configuration
// folder or a readable file.
std::vector<std::string> read_all();
// The record a line holds, or none: six tab-separated fields (more are ignored), four finite
// numbers, a width and height above zero, maximized only for exactly "1".
std::optional<ParsedLine> parse(std::string_view line);
// The frame of the first record with the key, or none.
std::optional<RememberedFrame> load(std::string_view key);
// Replaces every record of the key with one new record as the file's last line, keeping every
// other line. Silently nothing without a configuration folder, for a key with a tab or line
// break, or for a frame with a number that is not finite; a failed write is logged at debug
// level.
void save(std::string_view key, const vesk_geometry::Rect& rect, bool maximized);
// The record line of a frame (without line feed).
std::string format_line(std::string_view key, const vesk_geometry::Rect& rect, bool maximized);
// The shortest decimal text that reads back as the same number, without exponent.
std::string format_number(double value);
// Whether the frame overlaps one monitor by at least 64 points across and 32 down (true for no
// monitors).
bool on_screen(const vesk_geometry::Rect& frame, std::span<const vesk_geometry::Rect> monitors);

}  // namespace vesk_core::frames
