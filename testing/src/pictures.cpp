/*
 * Saves PNG pictures that tests make in the folder named by VESK_TEST_PICTURES; while that
 * variable is unset or empty nothing is written and the caller gets nullopt.
 */
#include "vesk_testing/pictures.hpp"

#include <cstdlib>
#include <fstream>
#include <string>

namespace vesk_testing {

std::optional<std::filesystem::path> pictures_folder() {
  const char* folder = std::getenv("VESK_TEST_PICTURES");
  if (folder == nullptr || *folder == '\0') return std::nullopt;
  return std::filesystem::path(folder);
}

std::optional<std::filesystem::path> keep_picture(std::string_view name,
                                                  std::span<const std::uint8_t> png) {
  const std::optional<std::filesystem::path> folder = pictures_folder();
  if (!folder) return std::nullopt;
  std::filesystem::path file = *folder / (std::string(name) + ".png");
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
  // Closing flushes the buffered bytes, so the check below also sees a failed open or flush.
  out.close();
  if (!out) return std::nullopt;
  return file;
}

}  // namespace vesk_testing
