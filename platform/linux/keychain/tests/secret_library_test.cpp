// libsecret loaded at the Secret Service store's first use: not in the process before it, and a
// library that cannot be loaded makes the store unavailable instead of stopping the program.
#include "secret_library.hpp"

#include <vesk_platform_keychain/secret_service_store.hpp>

#include <vesk_platform_loader/lazy_library.hpp>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

using namespace vesk_platform_keychain;

std::span<const std::uint8_t> secret_bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

bool check(bool holds, const char* what) {
  if (!holds) std::fprintf(stderr, "failed: %s\n", what);
  return holds;
}

// Each store operation without libsecret; the process exits 0 when every one reports the store
// not available with the loader's reason.
[[noreturn]] void use_store_without_libsecret() {
  bool ok = check(use_secret_library_file_for_tests("libvesk-no-such-secret.so.0"), "file chosen");
  SecretServiceStore store;
  const ItemQuery item{"svc", "acct", true};
  const auto unavailable = [](const Status& status) {
    return status.code == Code::NotAvailable &&
           status.message.starts_with("libsecret could not be loaded: ") &&
           status.message.find("libvesk-no-such-secret.so.0") != std::string::npos;
  };
  ok &= check(unavailable(store.put(item, secret_bytes("s"), "l", Guard::AfterFirstUnlock)), "put");
  ok &= check(unavailable(store.read(item, {}, [](std::span<const std::uint8_t>) {})), "read");
  ok &= check(unavailable(store.attributes(item).error()), "attributes");
  ok &= check(unavailable(store.list(item).error()), "list");
  ok &= check(unavailable(store.remove(item)), "remove");
  ok &= check(secret_library() == nullptr && !secret_library_error().empty(), "error kept");
  ok &= check(!vesk_platform_loader::is_mapped("libsecret"), "not mapped");
  std::fflush(stderr);
  std::_Exit(ok ? 0 : 1);
}

TEST(SecretLibrary, WithoutTheLibraryTheStoreIsNotAvailable) {
  // A fresh process, so that the library is not loaded yet when the test chooses its file.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(use_store_without_libsecret(), ::testing::ExitedWithCode(0), "");
}

// The library comes in with the store's first use, whether or not a Secret Service answers.
[[noreturn]] void first_use_loads_libsecret() {
  bool ok = check(!vesk_platform_loader::is_mapped("libsecret") && secret_library_error().empty(), "not loaded at start");
  ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/vesk-test-bus", 1);
  SecretServiceStore store;
  ok &= check(store.list(ItemQuery{"svc", {}, true}).error().code == Code::NotAvailable, "list");
  ok &= check(secret_library() != nullptr && vesk_platform_loader::is_mapped("libsecret"), "loaded at first use");
  ok &= check(!use_secret_library_file_for_tests("other.so"), "file fixed once loaded");
  std::fflush(stderr);
  std::_Exit(ok ? 0 : 1);
}

TEST(SecretLibrary, TheFirstUseOfTheStoreLoadsTheLibrary) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(first_use_loads_libsecret(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
