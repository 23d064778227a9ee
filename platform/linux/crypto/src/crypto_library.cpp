// The libcrypto functions the program calls, defined here and forwarded to libcrypto once it is
// loaded (at the first call of any of them). A program that links these instead of libcrypto does
// not map libcrypto, nor relocate or construct it, until it first hashes, draws random bytes or
// checks a certificate; libcurl, loaded at the first request, then finds it already in the process.
//
// The definitions are hidden: only this program's own calls reach them, while libcrypto, libssl
// and libcurl keep their calls of libcrypto's functions inside those libraries.
//
// OpenSSL's start is asked for before any other call (OPENSSL_init_crypto). A request that only
// asks OpenSSL to leave its state to the end of the process (OPENSSL_INIT_NO_ATEXIT), made before
// the library is loaded, does not load it: it is kept and made as the library's first call once
// it is loaded, which is what OpenSSL requires of it. Any other request loads the library.
//
// A program linked with libcrypto could not start without it; here, when libcrypto cannot be
// loaded, the first call that needs it stops the program with the loader's reason.
#include "crypto_library.hpp"

#include <vesk_platform_loader/lazy_library.hpp>

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/rand.h>
#include <openssl/sha.h>
#include <openssl/stack.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#define VESK_CRYPTO_HIDDEN extern "C" __attribute__((visibility("hidden")))

namespace vesk_platform_crypto {
namespace {

constexpr const char* kCryptoFile = "libcrypto.so.3";
constexpr const char* kCryptoLogTarget = "vesk_platform_crypto";

// libcrypto's functions by address.
struct CryptoFunctions {
  int (*init_crypto)(uint64_t, const OPENSSL_INIT_SETTINGS*);
  void (*crypto_free)(void*, const char*, int);
  void (*err_clear_error)();
  int (*evp_digest)(const void*, size_t, unsigned char*, unsigned int*, const EVP_MD*, ENGINE*);
  int (*evp_digest_init_ex)(EVP_MD_CTX*, const EVP_MD*, ENGINE*);
  int (*evp_digest_update)(EVP_MD_CTX*, const void*, size_t);
  int (*evp_digest_final_ex)(EVP_MD_CTX*, unsigned char*, unsigned int*);
  EVP_MD_CTX* (*evp_md_ctx_new)();
  void (*evp_md_ctx_free)(EVP_MD_CTX*);
  void (*evp_pkey_free)(EVP_PKEY*);
  const EVP_MD* (*evp_md5)();
  const EVP_MD* (*evp_sha256)();
  int (*sk_num)(const OPENSSL_STACK*);
  void (*sk_pop_free)(OPENSSL_STACK*, void (*)(void*));
  void* (*sk_value)(const OPENSSL_STACK*, int);
  X509* (*pem_read_x509)(FILE*, X509**, pem_password_cb*, void*);
  void (*pkcs12_free)(PKCS12*);
  int (*pkcs12_parse)(PKCS12*, const char*, EVP_PKEY**, X509**, STACK_OF(X509)**);
  PKCS12* (*d2i_pkcs12)(PKCS12**, const unsigned char**, long);
  int (*rand_bytes)(unsigned char*, int);
  unsigned char* (*sha1)(const unsigned char*, size_t, unsigned char*);
  unsigned char* (*sha256)(const unsigned char*, size_t, unsigned char*);
  X509* (*store_ctx_get0_cert)(const X509_STORE_CTX*);
  STACK_OF(X509) * (*store_ctx_get0_chain)(const X509_STORE_CTX*);
  X509_VERIFY_PARAM* (*store_ctx_get0_param)(const X509_STORE_CTX*);
  X509_STORE* (*store_ctx_get0_store)(const X509_STORE_CTX*);
  STACK_OF(X509) * (*store_ctx_get0_untrusted)(const X509_STORE_CTX*);
  int (*store_ctx_get_error)(const X509_STORE_CTX*);
  void (*store_ctx_set_error)(X509_STORE_CTX*, int);
  int (*store_add_cert)(X509_STORE*, X509*);
  int (*verify_param_set1_host)(X509_VERIFY_PARAM*, const char*, size_t);
  int (*verify_param_set1_ip_asc)(X509_VERIFY_PARAM*, const char*);
  void (*x509_free)(X509*);
  int (*x509_verify_cert)(X509_STORE_CTX*);
  const char* (*x509_verify_cert_error_string)(long);
  int (*i2d_x509)(const X509*, unsigned char**);
};

// The start options asked for before the library was loaded (OPENSSL_INIT_NO_ATEXIT or none).
std::atomic<uint64_t> requested_before_load{0};
std::atomic<bool> loaded{false};

// Looks libcrypto's functions up, then makes the start asked for before the load; false when a
// function is missing or OpenSSL refuses to start.
bool resolve_crypto(vesk_platform_loader::Symbols& look_up, CryptoFunctions& f) {
  const bool found =
      look_up("OPENSSL_init_crypto", f.init_crypto) && look_up("CRYPTO_free", f.crypto_free) &&
      look_up("ERR_clear_error", f.err_clear_error) && look_up("EVP_Digest", f.evp_digest) &&
      look_up("EVP_DigestInit_ex", f.evp_digest_init_ex) &&
      look_up("EVP_DigestUpdate", f.evp_digest_update) &&
      look_up("EVP_DigestFinal_ex", f.evp_digest_final_ex) &&
      look_up("EVP_MD_CTX_new", f.evp_md_ctx_new) &&
      look_up("EVP_MD_CTX_free", f.evp_md_ctx_free) &&
      look_up("EVP_PKEY_free", f.evp_pkey_free) && look_up("EVP_md5", f.evp_md5) &&
      look_up("EVP_sha256", f.evp_sha256) && look_up("OPENSSL_sk_num", f.sk_num) &&
      look_up("OPENSSL_sk_pop_free", f.sk_pop_free) &&
      look_up("OPENSSL_sk_value", f.sk_value) && look_up("PEM_read_X509", f.pem_read_x509) &&
      look_up("PKCS12_free", f.pkcs12_free) && look_up("PKCS12_parse", f.pkcs12_parse) &&
      look_up("d2i_PKCS12", f.d2i_pkcs12) && look_up("RAND_bytes", f.rand_bytes) &&
      look_up("SHA1", f.sha1) && look_up("SHA256", f.sha256) &&
      look_up("X509_STORE_CTX_get0_cert", f.store_ctx_get0_cert) &&
      look_up("X509_STORE_CTX_get0_chain", f.store_ctx_get0_chain) &&
      look_up("X509_STORE_CTX_get0_param", f.store_ctx_get0_param) &&
      look_up("X509_STORE_CTX_get0_store", f.store_ctx_get0_store) &&
      look_up("X509_STORE_CTX_get0_untrusted", f.store_ctx_get0_untrusted) &&
      look_up("X509_STORE_CTX_get_error", f.store_ctx_get_error) &&
      look_up("X509_STORE_CTX_set_error", f.store_ctx_set_error) &&
      look_up("X509_STORE_add_cert", f.store_add_cert) &&
      look_up("X509_VERIFY_PARAM_set1_host", f.verify_param_set1_host) &&
      look_up("X509_VERIFY_PARAM_set1_ip_asc", f.verify_param_set1_ip_asc) &&
      look_up("X509_free", f.x509_free) && look_up("X509_verify_cert", f.x509_verify_cert) &&
      look_up("X509_verify_cert_error_string", f.x509_verify_cert_error_string) &&
      look_up("i2d_X509", f.i2d_x509);
  if (!found) return false;
  const uint64_t requested = requested_before_load.load(std::memory_order_acquire);
  if (requested != 0 && f.init_crypto(requested, nullptr) != 1) return false;
  loaded.store(true, std::memory_order_release);
  return true;
}

vesk_platform_loader::LazyLibrary<CryptoFunctions>& crypto_library() {
  static auto* library = new vesk_platform_loader::LazyLibrary<CryptoFunctions>(
      "libcrypto", kCryptoFile, kCryptoLogTarget, resolve_crypto);  // lives to the end of the process
  return *library;
}

// The functions, loading the library at the first call; stops the program when it cannot be
// loaded (the reason is logged by the loader and printed).
const CryptoFunctions& crypto() {
  if (const CryptoFunctions* functions = crypto_library().functions()) return *functions;
  std::fprintf(stderr, "libcrypto could not be loaded: %s\n", crypto_library().error().c_str());
  std::fflush(stderr);
  std::abort();
}

// Asks for a start that only says how OpenSSL stops; answers whether it is kept for the load
// (false once the library is loaded: the request is then made directly).
bool request_before_load(uint64_t options) {
  if (options != OPENSSL_INIT_NO_ATEXIT || loaded.load(std::memory_order_acquire)) return false;
  requested_before_load.fetch_or(options, std::memory_order_acq_rel);
  return true;
}

}  // namespace

bool crypto_library_loaded() {
  return loaded.load(std::memory_order_acquire);
}

bool use_crypto_library_file_for_tests(std::string file) {
  return crypto_library().use_file_for_tests(std::move(file));
}

}  // namespace vesk_platform_crypto

using vesk_platform_crypto::crypto;
using vesk_platform_crypto::request_before_load;

VESK_CRYPTO_HIDDEN int(OPENSSL_init_crypto)(uint64_t options,
                                            const OPENSSL_INIT_SETTINGS* settings) {
  if (settings == nullptr && request_before_load(options)) return 1;
  return crypto().init_crypto(options, settings);
}

VESK_CRYPTO_HIDDEN void(CRYPTO_free)(void* pointer, const char* file, int line) {
  if (pointer != nullptr) crypto().crypto_free(pointer, file, line);
}

VESK_CRYPTO_HIDDEN void(ERR_clear_error)() {
  crypto().err_clear_error();
}

VESK_CRYPTO_HIDDEN int(EVP_Digest)(const void* data, size_t count, unsigned char* digest,
                                   unsigned int* size, const EVP_MD* type, ENGINE* engine) {
  return crypto().evp_digest(data, count, digest, size, type, engine);
}

VESK_CRYPTO_HIDDEN int(EVP_DigestInit_ex)(EVP_MD_CTX* context, const EVP_MD* type,
                                          ENGINE* engine) {
  return crypto().evp_digest_init_ex(context, type, engine);
}

VESK_CRYPTO_HIDDEN int(EVP_DigestUpdate)(EVP_MD_CTX* context, const void* data, size_t count) {
  return crypto().evp_digest_update(context, data, count);
}

VESK_CRYPTO_HIDDEN int(EVP_DigestFinal_ex)(EVP_MD_CTX* context, unsigned char* digest,
                                           unsigned int* size) {
  return crypto().evp_digest_final_ex(context, digest, size);
}

VESK_CRYPTO_HIDDEN EVP_MD_CTX*(EVP_MD_CTX_new)() {
  return crypto().evp_md_ctx_new();
}

VESK_CRYPTO_HIDDEN void(EVP_MD_CTX_free)(EVP_MD_CTX* context) {
  if (context != nullptr) crypto().evp_md_ctx_free(context);
}

VESK_CRYPTO_HIDDEN void(EVP_PKEY_free)(EVP_PKEY* key) {
  if (key != nullptr) crypto().evp_pkey_free(key);
}

VESK_CRYPTO_HIDDEN const EVP_MD*(EVP_md5)() {
  return crypto().evp_md5();
}

VESK_CRYPTO_HIDDEN const EVP_MD*(EVP_sha256)() {
  return crypto().evp_sha256();
}

VESK_CRYPTO_HIDDEN int(OPENSSL_sk_num)(const OPENSSL_STACK* stack) {
  return crypto().sk_num(stack);
}

VESK_CRYPTO_HIDDEN void(OPENSSL_sk_pop_free)(OPENSSL_STACK* stack, void (*free_item)(void*)) {
  crypto().sk_pop_free(stack, free_item);
}

VESK_CRYPTO_HIDDEN void*(OPENSSL_sk_value)(const OPENSSL_STACK* stack, int index) {
  return crypto().sk_value(stack, index);
}

VESK_CRYPTO_HIDDEN X509*(PEM_read_X509)(FILE* file, X509** into, pem_password_cb* password,
                                        void* argument) {
  return crypto().pem_read_x509(file, into, password, argument);
}

VESK_CRYPTO_HIDDEN void(PKCS12_free)(PKCS12* bundle) {
  if (bundle != nullptr) crypto().pkcs12_free(bundle);
}

VESK_CRYPTO_HIDDEN int(PKCS12_parse)(PKCS12* bundle, const char* password, EVP_PKEY** key,
                                     X509** certificate, STACK_OF(X509) * *authorities) {
  return crypto().pkcs12_parse(bundle, password, key, certificate, authorities);
}

VESK_CRYPTO_HIDDEN PKCS12*(d2i_PKCS12)(PKCS12** into, const unsigned char** bytes, long length) {
  return crypto().d2i_pkcs12(into, bytes, length);
}

VESK_CRYPTO_HIDDEN int(RAND_bytes)(unsigned char* into, int count) {
  return crypto().rand_bytes(into, count);
}

VESK_CRYPTO_HIDDEN unsigned char*(SHA1)(const unsigned char* data, size_t count,
                                        unsigned char* digest) {
  return crypto().sha1(data, count, digest);
}

VESK_CRYPTO_HIDDEN unsigned char*(SHA256)(const unsigned char* data, size_t count,
                                          unsigned char* digest) {
  return crypto().sha256(data, count, digest);
}

VESK_CRYPTO_HIDDEN X509*(X509_STORE_CTX_get0_cert)(const X509_STORE_CTX* context) {
  return crypto().store_ctx_get0_cert(context);
}

VESK_CRYPTO_HIDDEN STACK_OF(X509) * (X509_STORE_CTX_get0_chain)(const X509_STORE_CTX* context) {
  return crypto().store_ctx_get0_chain(context);
}

VESK_CRYPTO_HIDDEN X509_VERIFY_PARAM*(X509_STORE_CTX_get0_param)(const X509_STORE_CTX* context) {
  return crypto().store_ctx_get0_param(context);
}

VESK_CRYPTO_HIDDEN X509_STORE*(X509_STORE_CTX_get0_store)(const X509_STORE_CTX* context) {
  return crypto().store_ctx_get0_store(context);
}

VESK_CRYPTO_HIDDEN STACK_OF(X509) *
    (X509_STORE_CTX_get0_untrusted)(const X509_STORE_CTX* context) {
  return crypto().store_ctx_get0_untrusted(context);
}

VESK_CRYPTO_HIDDEN int(X509_STORE_CTX_get_error)(const X509_STORE_CTX* context) {
  return crypto().store_ctx_get_error(context);
}

VESK_CRYPTO_HIDDEN void(X509_STORE_CTX_set_error)(X509_STORE_CTX* context, int error) {
  crypto().store_ctx_set_error(context, error);
}

VESK_CRYPTO_HIDDEN int(X509_STORE_add_cert)(X509_STORE* store, X509* certificate) {
  return crypto().store_add_cert(store, certificate);
}

VESK_CRYPTO_HIDDEN int(X509_VERIFY_PARAM_set1_host)(X509_VERIFY_PARAM* parameters,
                                                    const char* name, size_t length) {
  return crypto().verify_param_set1_host(parameters, name, length);
}

VESK_CRYPTO_HIDDEN int(X509_VERIFY_PARAM_set1_ip_asc)(X509_VERIFY_PARAM* parameters,
                                                      const char* address) {
  return crypto().verify_param_set1_ip_asc(parameters, address);
}

VESK_CRYPTO_HIDDEN void(X509_free)(X509* certificate) {
  if (certificate != nullptr) crypto().x509_free(certificate);
}

VESK_CRYPTO_HIDDEN int(X509_verify_cert)(X509_STORE_CTX* context) {
  return crypto().x509_verify_cert(context);
}

VESK_CRYPTO_HIDDEN const char*(X509_verify_cert_error_string)(long error) {
  return crypto().x509_verify_cert_error_string(error);
}

VESK_CRYPTO_HIDDEN int(i2d_X509)(const X509* certificate, unsigned char** into) {
  return crypto().i2d_x509(certificate, into);
}
