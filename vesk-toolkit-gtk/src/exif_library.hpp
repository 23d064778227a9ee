// libexif loaded when an image's EXIF fields are first read instead of with the program: the
// registry calls it through this table of its functions.
#pragma once

#include <libexif/exif-data.h>

#include <string>

namespace vesk_toolkit_gtk {

// The libexif functions the registry calls.
struct ExifFunctions {
  ExifData* (*data_new_from_data)(const unsigned char*, unsigned int);
  ExifByteOrder (*data_get_byte_order)(ExifData*);
  const char* (*tag_get_name_in_ifd)(ExifTag, ExifIfd);
  ExifShort (*get_short)(const unsigned char*, ExifByteOrder);
  ExifLong (*get_long)(const unsigned char*, ExifByteOrder);
  const char* (*entry_get_value)(ExifEntry*, char*, unsigned int);
  void (*data_unref)(ExifData*);
};

// The functions, loading libexif if that was not tried yet; none when it cannot be loaded (logged
// once). Any thread may call it.
const ExifFunctions* exif_library();

// Tests only: the file name to load instead of "libexif.so.12". Takes effect only before the
// first load; false when the library was already loaded or tried.
bool use_exif_library_file_for_tests(std::string file);

}  // namespace vesk_toolkit_gtk
