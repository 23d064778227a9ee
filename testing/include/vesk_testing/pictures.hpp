// Pictures a test takes for a person to look at (a window, a menu, the whole program): kept as
// PNG files in the folder that VESK_TEST_PICTURES names, and nowhere when it names none.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>

namespace vesk_testing {

// The folder VESK_TEST_PICTURES names; none when the variable is unset or empty.
std::optional<std::filesystem::path> pictures_folder();

// Writes `png` as `name` followed by ".png" into that folder. Answers the file written; none
// when no folder is named or the file could not be written.
std::optional<std::filesystem::path> keep_picture(std::string_view name,
                                                  std::span<const std::uint8_t> png);

}  // namespace vesk_testing
