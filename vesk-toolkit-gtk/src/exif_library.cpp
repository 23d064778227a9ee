// Loads libexif with dlopen the first time an image's EXIF fields are read, and looks up the
// functions the registry calls. The library stays loaded to the end of the process.
#include "exif_library.hpp"

#include <vesk_log/log.hpp>

#include <dlfcn.h>

#include <cstdint>
#include <mutex>
#include <utility>

namespace vesk_toolkit_gtk {
namespace {

struct ExifLoaderState {
  std::mutex mutex;
  std::string file = "libexif.so.12";
  bool tried = false;
};

ExifLoaderState& exif_loader_state() {
  static ExifLoaderState* state = new ExifLoaderState();  // lives to the end of the process
  return *state;
}

template <typename Function>
bool exif_look_up(void* handle, const char* name, Function& into) {
  void* found = dlsym(handle, name);
  if (found == nullptr) return false;
  into = reinterpret_cast<Function>(reinterpret_cast<std::uintptr_t>(found));
  return true;
}

// The functions, or none when the library or one of them is missing.
const ExifFunctions* load_exif() {
  std::string file;
  {
    ExifLoaderState& state = exif_loader_state();
    std::lock_guard lock(state.mutex);
    state.tried = true;
    file = state.file;
  }
  void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* reason = dlerror();
    vesk_log::error("vesk_toolkit_gtk", "libexif could not be loaded from {}: {}", file,
                    reason ? reason : "unknown reason");
    return nullptr;
  }
  auto* f = new ExifFunctions{};  // lives to the end of the process
  const bool found = exif_look_up(handle, "exif_data_new_from_data", f->data_new_from_data) &&
                     exif_look_up(handle, "exif_data_get_byte_order", f->data_get_byte_order) &&
                     exif_look_up(handle, "exif_tag_get_name_in_ifd", f->tag_get_name_in_ifd) &&
                     exif_look_up(handle, "exif_get_short", f->get_short) &&
                     exif_look_up(handle, "exif_get_long", f->get_long) &&
                     exif_look_up(handle, "exif_entry_get_value", f->entry_get_value) &&
                     exif_look_up(handle, "exif_data_unref", f->data_unref);
  if (!found) {
    vesk_log::error("vesk_toolkit_gtk", "libexif from {} lacks a function the registry calls",
                    file);
    delete f;
    return nullptr;
  }
  return f;
}

}  // namespace

const ExifFunctions* exif_library() {
  static const ExifFunctions* loaded = load_exif();
  return loaded;
}

bool use_exif_library_file_for_tests(std::string file) {
  ExifLoaderState& state = exif_loader_state();
  std::lock_guard lock(state.mutex);
  if (state.tried) return false;
  state.file = std::move(file);
  return true;
}

}  // namespace vesk_toolkit_gtk
