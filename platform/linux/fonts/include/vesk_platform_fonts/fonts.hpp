// The system font manager's registration of font files for this process, on fontconfig: a
// registered file's families are found by text drawing like installed ones until the process
// ends.
#pragma once

#include <filesystem>
#include <vector>

namespace vesk_platform_fonts {

// Registers the font file for this process (fontconfig's application font set). False when the
// file is missing or is not a font that fontconfig can read. Any thread may call it.
bool register_for_process(const std::filesystem::path& file);

// The files of the process's application font set.
std::vector<std::filesystem::path> registered_files();

}  // namespace vesk_platform_fonts
