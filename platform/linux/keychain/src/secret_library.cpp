// Loads libsecret with dlopen at the keychain's first use and looks up the functions the store
// calls. The library stays loaded to the end of the process (it registers GObject types).
#include "secret_library.hpp"

#include <vesk_platform_loader/lazy_library.hpp>

#include <utility>

namespace vesk_platform_keychain {
namespace {

bool resolve_secret(vesk_platform_loader::Symbols& look_up, SecretFunctions& f) {
  return look_up("secret_service_get_sync", f.service_get_sync) &&
         look_up("secret_service_search_sync", f.service_search_sync) &&
         look_up("secret_service_store_sync", f.service_store_sync) &&
         look_up("secret_item_get_attributes", f.item_get_attributes) &&
         look_up("secret_item_get_modified", f.item_get_modified) &&
         look_up("secret_item_get_locked", f.item_get_locked) &&
         look_up("secret_item_delete_sync", f.item_delete_sync) &&
         look_up("secret_item_load_secret_sync", f.item_load_secret_sync) &&
         look_up("secret_item_get_secret", f.item_get_secret) &&
         look_up("secret_value_new", f.value_new) &&
         look_up("secret_value_get", f.value_get) &&
         look_up("secret_value_unref", f.value_unref) &&
         look_up("secret_error_get_quark", f.error_get_quark);
}

vesk_platform_loader::LazyLibrary<SecretFunctions>& lazy_secret() {
  static auto* library = new vesk_platform_loader::LazyLibrary<SecretFunctions>(
      "libsecret", "libsecret-1.so.0", "vesk_platform_keychain",
      resolve_secret);  // lives to the end of the process
  return *library;
}

}  // namespace

const SecretFunctions* secret_library() {
  return lazy_secret().functions();
}

std::string secret_library_error() {
  return lazy_secret().error();
}

bool use_secret_library_file_for_tests(std::string file) {
  return lazy_secret().use_file_for_tests(std::move(file));
}

}  // namespace vesk_platform_keychain
