// The font files that ship with the application: the font folder next to the executable (or
// `VESK_FONT_ROOT`), the .ttf, .otf and .ttc files directly in it, and finding a file by name.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace vesk_fonts {

// The font folder: `VESK_FONT_ROOT` when it is valid UTF-8 and names an existing folder; else
// the first existing folder of "../Resources/fonts", "Resources/fonts" and "fonts" next to the
// running executable; else nothing.
std::optional<std::filesystem::path> font_dir();

// The regular files directly in the folder whose extension is ttf, otf or ttc in any ASCII
// case, sorted by path. Unreadable folders and entries are skipped silently.
std::vector<std::filesystem::path> font_files_in(const std::filesystem::path& folder);

// `font_files_in(font_dir())`, or the empty list without a font folder.
std::vector<std::filesystem::path> bundled_fonts();

// The first application font file whose family name, or else PostScript name, equals `name`
// without regard to ASCII case; nothing when none does. Reads the files afresh on every call.
std::optional<std::filesystem::path> resolve_font_file(std::string_view name);

}  // namespace vesk_fonts
