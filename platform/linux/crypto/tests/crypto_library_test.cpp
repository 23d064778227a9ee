// libcrypto loaded at the first call of one of its functions: this binary does not link libcrypto,
// so every libcrypto call in it goes through the stand-ins. Each test runs in a fresh process, as
// the library is loaded once per process.
#include "crypto_library.hpp"

#include <vesk_platform_loader/lazy_library.hpp>

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>
#include <openssl/x509.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unistd.h>

namespace {

using namespace vesk_platform_crypto;

bool check(bool holds, const char* what) {
  if (!holds) std::fprintf(stderr, "failed: %s\n", what);
  return holds;
}

std::string hex(const unsigned char* bytes, std::size_t count) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (std::size_t i = 0; i < count; ++i) {
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 15];
  }
  return text;
}

const auto* bytes_of(std::string_view text) {
  return reinterpret_cast<const unsigned char*>(text.data());
}

// Through each way the program hashes: the digests of known texts.
bool digests_are_right() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  bool ok = check(hex(SHA256(bytes_of("abc"), 3, digest), SHA256_DIGEST_LENGTH) ==
                      "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad",
                  "SHA256");
  ok &= check(hex(SHA1(bytes_of("abc"), 3, digest), SHA_DIGEST_LENGTH) ==
                  "a9993e364706816aba3e25717850c26c9cd0d89d",
              "SHA1");
  ok &= check(EVP_Digest("abc", 3, digest, &size, EVP_md5(), nullptr) == 1 &&
                  hex(digest, size) == "900150983cd24fb0d6963f7d28e17f72",
              "EVP_Digest md5");
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  ok &= check(context != nullptr && EVP_DigestInit_ex(context, EVP_sha256(), nullptr) == 1 &&
                  EVP_DigestUpdate(context, "a", 1) == 1 &&
                  EVP_DigestUpdate(context, "bc", 2) == 1 &&
                  EVP_DigestFinal_ex(context, digest, &size) == 1 &&
                  hex(digest, size) ==
                      "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad",
              "EVP sha256 in parts");
  EVP_MD_CTX_free(context);
  return ok;
}

[[noreturn]] void first_call_loads_libcrypto() {
  bool ok = check(!vesk_platform_loader::is_mapped("libcrypto") && !crypto_library_loaded(),
                  "not loaded at start");
  // Freeing nothing and asking OpenSSL to keep its state to exit need no library.
  X509_free(nullptr);
  EVP_MD_CTX_free(nullptr);
  OPENSSL_free(nullptr);
  ok &= check(OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr) == 1, "exit request answered");
  ok &= check(!vesk_platform_loader::is_mapped("libcrypto"), "not loaded by frees or the request");
  ok &= digests_are_right();
  std::array<unsigned char, 32> random{};
  ok &= check(RAND_bytes(random.data(), static_cast<int>(random.size())) == 1, "RAND_bytes");
  ok &= check(vesk_platform_loader::is_mapped("libcrypto") && crypto_library_loaded(),
              "loaded at first use");
  ok &= check(!use_crypto_library_file_for_tests("other.so"), "file fixed once loaded");
  std::fflush(stderr);
  std::_Exit(ok ? 0 : 1);
}

TEST(CryptoLibrary, TheFirstCallLoadsTheLibraryAndForwardsToIt) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(first_call_loads_libcrypto(), ::testing::ExitedWithCode(0), "");
}

// OpenSSL's clean-up at exit, seen through a handler registered with the loaded library that
// exits with 3 when it runs.
constexpr int kCleanedUpAtExit = 3;

[[noreturn]] void exit_after_loading(bool keep_state_to_exit) {
  if (keep_state_to_exit && OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr) != 1) _exit(1);
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(bytes_of("abc"), 3, digest);
  void* library = dlopen("libcrypto.so.3", RTLD_NOW | RTLD_NOLOAD);
  auto* at_exit = library ? reinterpret_cast<int (*)(void (*)())>(
                                reinterpret_cast<std::uintptr_t>(dlsym(library, "OPENSSL_atexit")))
                          : nullptr;
  if (at_exit == nullptr || at_exit([] { _exit(kCleanedUpAtExit); }) != 1) _exit(1);
  std::exit(0);
}

TEST(CryptoLibrary, AnExitRequestMadeBeforeTheLoadIsOpenSslsFirstStart) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(exit_after_loading(true), ::testing::ExitedWithCode(0), "");
  // Without the request OpenSSL cleans up at exit: the handler is seen.
  EXPECT_EXIT(exit_after_loading(false), ::testing::ExitedWithCode(kCleanedUpAtExit), "");
}

[[noreturn]] void hash_without_libcrypto() {
  if (!use_crypto_library_file_for_tests("libvesk-no-such-crypto.so.3")) _exit(1);
  if (OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr) != 1) _exit(1);
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(bytes_of("abc"), 3, digest);
  _exit(0);
}

TEST(CryptoLibrary, WithoutTheLibraryTheFirstCallThatNeedsItStopsTheProgram) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(hash_without_libcrypto(),
               "libcrypto could not be loaded: .*libvesk-no-such-crypto\\.so\\.3");
}

}  // namespace
