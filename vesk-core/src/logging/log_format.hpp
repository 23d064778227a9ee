// Pieces of the logger that depend on nothing process-wide: the level names of VESK_LOG, the line
// format, the coloured form for standard error and the colour decision for a terminal.
#pragma once

#include <vesk_log/log.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace vesk_core::logging_detail {

// The filter named by a VESK_LOG value (ASCII case ignored, no trimming), or nothing.
std::optional<vesk_log::LevelFilter> parse_log_filter(std::string_view value);

// "LEVEL target: message" with the level name left-aligned in five columns.
std::string format_log_line(vesk_log::Level level, std::string_view target,
                            std::string_view message);

// What goes to standard error for one line: with `colour`, the first five characters wrapped in
// the level's ANSI foreground colour and a reset; always followed by a line end.
std::string stderr_text(vesk_log::Level level, std::string_view line, bool colour);

// The colour-related environment of standard error.
struct ColourEnvironment {
  std::optional<std::string> no_color;        // NO_COLOR
  std::optional<std::string> clicolor_force;  // CLICOLOR_FORCE
  std::optional<std::string> clicolor;        // CLICOLOR
  std::optional<std::string> term;            // TERM
  bool is_terminal = false;                   // isatty(stderr)
};

// NO_COLOR (non-empty) forbids colour; else CLICOLOR_FORCE (non-empty, not "0") forces it; else
// CLICOLOR "0" forbids it; else colour needs a terminal whose TERM is set and not "dumb".
bool accepts_colour(const ColourEnvironment& environment);

ColourEnvironment read_colour_environment();

}  // namespace vesk_core::logging_detail
