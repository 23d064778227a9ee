// Loads libexif with dlopen the first time an image's EXIF fields are read, and looks up the
// functions the registry calls. The library stays loaded to the end of the process.
#include "exif_library.hpp"

#include <vesk_platform_loader/lazy_library.hpp>

#include <utility>

namespace vesk_toolkit_gtk {
namespace {

bool resolve_exif(vesk_platform_loader::Symbols& look_up, ExifFunctions& f) {
  return look_up("exif_data_new_from_data", f.data_new_from_data) &&
         look_up("exif_data_get_byte_order", f.data_get_byte_order) &&
         look_up("exif_tag_get_name_in_ifd", f.tag_get_name_in_ifd) &&
         look_up("exif_get_short", f.get_short) &&
         look_up("exif_get_long", f.get_long) &&
         look_up("exif_entry_get_value", f.entry_get_value) &&
         look_up("exif_data_unref", f.data_unref);
}

vesk_platform_loader::LazyLibrary<ExifFunctions>& lazy_exif() {
  static auto* library = new vesk_platform_loader::LazyLibrary<ExifFunctions>(
      "libexif", "libexif.so.12", "vesk_toolkit_gtk",
      resolve_exif);  // lives to the end of the process
  return *library;
}

}  // namespace

const ExifFunctions* exif_library() {
  return lazy_exif().functions();
}

bool use_exif_library_file_for_tests(std::string file) {
  return lazy_exif().use_file_for_tests(std::move(file));
}

}  // namespace vesk_toolkit_gtk
