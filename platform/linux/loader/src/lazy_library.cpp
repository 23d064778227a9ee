/*
 * Opens a shared library by file name, fills a function table through the caller's resolver and
 * keeps the reason when either step fails. The loader's mutex guards its file name, tried flag and
 * error text, and is not held during dlopen or the symbol lookups.
 */
#include <vesk_platform_loader/lazy_library.hpp>

#include <vesk_log/log.hpp>

#include <dlfcn.h>
#include <link.h>
#include <fmt/core.h>

#include <utility>

namespace vesk_platform_loader {

bool is_mapped(std::string_view name_part) {
  struct Search {
    std::string_view part;
    bool found;
  } search{name_part, false};
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) {
        auto* wanted = static_cast<Search*>(data);
        if (info->dlpi_name != nullptr &&
            std::string_view(info->dlpi_name).find(wanted->part) != std::string_view::npos) {
          wanted->found = true;
        }
        // Zero keeps the walk going, so the remaining objects are visited even after a match.
        return 0;
      },
      &search);
  return search.found;
}

void* Symbols::find(const char* name) {
  // Clears any older error, so that the text read after dlsym belongs to this lookup.
  dlerror();
  void* found = dlsym(handle_, name);
  if (found == nullptr) {
    // A symbol whose value is null leaves no dlerror text, hence the fallback message.
    const char* reason = dlerror();
    error_ = reason ? reason : fmt::format("{} is missing", name);
  }
  return found;
}

namespace detail {

Loader::Loader(std::string what, std::string file, std::string log_target)
    : what_(std::move(what)), file_(std::move(file)), log_target_(std::move(log_target)) {}

bool Loader::open(bool (*resolve)(Symbols&, void*), void* table) {
  std::string file;
  {
    std::lock_guard lock(mutex_);
    // Set before the file is opened, so use_file is refused from here on, even if loading then
    // fails.
    tried_ = true;
    file = file_;
  }
  std::string error;
  // Never closed: what the library registers in the process and the threads that call it live
  // to the end of the process.
  void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* reason = dlerror();
    error = reason ? reason : fmt::format("{} could not be opened", file);
  } else {
    Symbols symbols(handle);
    // A resolver that fails midway can leave the table partly filled; LazyLibrary resets it after
    // a false return.
    if (resolve(symbols, table)) return true;
    error = symbols.error().empty() ? fmt::format("{} lacks a function", file) : symbols.error();
  }
  vesk_log::error(log_target_, "{} could not be loaded from {}: {}", what_, file, error);
  std::lock_guard lock(mutex_);
  error_ = std::move(error);
  return false;
}

std::string Loader::error() const {
  std::lock_guard lock(mutex_);
  return error_;
}

bool Loader::use_file(std::string file) {
  std::lock_guard lock(mutex_);
  if (tried_) return false;
  file_ = std::move(file);
  return true;
}

}  // namespace detail
}  // namespace vesk_platform_loader
