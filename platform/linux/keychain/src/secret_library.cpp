// Loads libsecret with dlopen at the keychain's first use and looks up the functions the store
// calls. The library stays loaded to the end of the process (it registers GObject types).
#include "secret_library.hpp"

#include <vesk_log/log.hpp>

#include <dlfcn.h>
#include <fmt/core.h>

#include <cstdint>
#include <mutex>
#include <utility>

namespace vesk_platform_keychain {
namespace {

constexpr const char* kSecretFile = "libsecret-1.so.0";

struct SecretLibrary {
  SecretFunctions functions{};
  bool loaded = false;
  std::string error;
};

struct SecretLoaderState {
  std::mutex mutex;
  std::string file = kSecretFile;
  bool tried = false;
};

SecretLoaderState& secret_loader_state() {
  static SecretLoaderState* state = new SecretLoaderState();  // lives to the end of the process
  return *state;
}

template <typename Function>
bool secret_look_up(void* handle, const char* name, Function& into, std::string& error) {
  dlerror();
  void* found = dlsym(handle, name);
  if (found == nullptr) {
    const char* reason = dlerror();
    error = reason ? reason : fmt::format("{} is missing", name);
    return false;
  }
  into = reinterpret_cast<Function>(reinterpret_cast<std::uintptr_t>(found));
  return true;
}

SecretLibrary load_secret() {
  std::string file;
  {
    SecretLoaderState& state = secret_loader_state();
    std::lock_guard lock(state.mutex);
    state.tried = true;
    file = state.file;
  }
  SecretLibrary library;
  void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* reason = dlerror();
    library.error = reason ? reason : fmt::format("{} could not be loaded", file);
  } else {
    SecretFunctions& f = library.functions;
    std::string& e = library.error;
    library.loaded =
        secret_look_up(handle, "secret_service_get_sync", f.service_get_sync, e) &&
        secret_look_up(handle, "secret_service_search_sync", f.service_search_sync, e) &&
        secret_look_up(handle, "secret_service_store_sync", f.service_store_sync, e) &&
        secret_look_up(handle, "secret_item_get_attributes", f.item_get_attributes, e) &&
        secret_look_up(handle, "secret_item_get_modified", f.item_get_modified, e) &&
        secret_look_up(handle, "secret_item_get_locked", f.item_get_locked, e) &&
        secret_look_up(handle, "secret_item_delete_sync", f.item_delete_sync, e) &&
        secret_look_up(handle, "secret_item_load_secret_sync", f.item_load_secret_sync, e) &&
        secret_look_up(handle, "secret_item_get_secret", f.item_get_secret, e) &&
        secret_look_up(handle, "secret_value_new", f.value_new, e) &&
        secret_look_up(handle, "secret_value_get", f.value_get, e) &&
        secret_look_up(handle, "secret_value_unref", f.value_unref, e) &&
        secret_look_up(handle, "secret_error_get_quark", f.error_get_quark, e);
    if (!library.loaded) library.functions = SecretFunctions{};
  }
  if (!library.loaded) {
    vesk_log::error("vesk_platform_keychain", "libsecret could not be loaded from {}: {}", file,
                    library.error);
  }
  return library;
}

const SecretLibrary& loaded_secret_library() {
  static const SecretLibrary* loaded = new SecretLibrary(load_secret());  // to the process's end
  return *loaded;
}

}  // namespace

const SecretFunctions* secret_library() {
  const SecretLibrary& library = loaded_secret_library();
  return library.loaded ? &library.functions : nullptr;
}

std::string secret_library_error() {
  SecretLoaderState& state = secret_loader_state();
  {
    std::lock_guard lock(state.mutex);
    if (!state.tried) return {};
  }
  return loaded_secret_library().error;
}

bool use_secret_library_file_for_tests(std::string file) {
  SecretLoaderState& state = secret_loader_state();
  std::lock_guard lock(state.mutex);
  if (state.tried) return false;
  state.file = std::move(file);
  return true;
}

}  // namespace vesk_platform_keychain
