/*
 * Adds font files to fontconfig's application set and lists that set again, with one process-wide
 * mutex held across the fontconfig calls of both.
 */
#include <vesk_platform_fonts/fonts.hpp>

#include <fontconfig/fontconfig.h>

#include <mutex>

namespace vesk_platform_fonts {
namespace {

// Never deleted, so a call during static destruction still finds a live mutex.
std::mutex& config_lock() {
  static std::mutex* lock = new std::mutex();
  return *lock;
}

}  // namespace

bool register_for_process(const std::filesystem::path& file) {
  std::lock_guard lock(config_lock());
  if (!FcInit()) return false;
  FcConfig* config = FcConfigGetCurrent();
  return FcConfigAppFontAddFile(config, reinterpret_cast<const FcChar8*>(file.c_str())) == FcTrue;
}

std::vector<std::filesystem::path> registered_files() {
  std::lock_guard lock(config_lock());
  std::vector<std::filesystem::path> files;
  if (!FcInit()) return files;
  FcFontSet* set = FcConfigGetFonts(FcConfigGetCurrent(), FcSetApplication);
  if (set == nullptr) return files;
  for (int i = 0; i < set->nfont; ++i) {
    FcChar8* path = nullptr;
    if (FcPatternGetString(set->fonts[i], FC_FILE, 0, &path) == FcResultMatch) {
      std::filesystem::path file(reinterpret_cast<const char*>(path));
      // Drops adjacent repeats only, as a file with several faces has one pattern for each: A, A,
      // B gives A, B.
      if (files.empty() || files.back() != file) files.push_back(std::move(file));
    }
  }
  return files;
}

}  // namespace vesk_platform_fonts
