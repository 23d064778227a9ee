// The libcurl functions the transport calls, defined here and forwarded to libcurl once it is
// loaded (on the first call of any of them). libcurl brings some twenty libraries of its own (TLS,
// Kerberos, LDAP, SSH, compression, name rules); a program that makes no request at start no
// longer maps them, nor relocates, constructs or keeps their pages.
//
// The definitions are hidden: only this program's own calls reach them. A program that also links
// libcurl itself keeps libcurl's calls of its own functions inside libcurl. Their names are
// written in parentheses so that libcurl's type-checking macros of the same names (defined when
// another file of the same compilation unit included the header first) do not expand them.
//
// When libcurl cannot be loaded, every function answers as libcurl does for a failed set-up (no
// handle, CURLE_FAILED_INIT, CURLM_BAD_HANDLE), so that the transport reports its usual error for
// an exchange it could not start.
#include "curl_library.hpp"

#include <vesk_platform_loader/lazy_library.hpp>

#include <curl/curl.h>
#include <openssl/ssl.h>

#include <cstdarg>
#include <string>
#include <utility>

#define VESK_CURL_HIDDEN extern "C" __attribute__((visibility("hidden")))

namespace vesk_part_http::platform {
namespace {

constexpr const char* kCurlFile = "libcurl.so.4";
constexpr std::string_view kCurlLoaderLogTarget = "vesk_part_http::platform";

using CurlCallbackPointer = void (*)();

// libcurl's functions (and libssl's, as libcurl's own dependency resolves them) by address.
struct CurlFunctions {
  CURLcode (*global_init)(long);
  CURL* (*easy_init)();
  CURLcode (*easy_setopt)(CURL*, CURLoption, ...);
  CURLcode (*easy_getinfo)(CURL*, CURLINFO, ...);
  void (*easy_cleanup)(CURL*);
  CURLcode (*easy_pause)(CURL*, int);
  CURLcode (*easy_recv)(CURL*, void*, size_t, size_t*);
  CURLcode (*easy_send)(CURL*, const void*, size_t, size_t*);
  const char* (*easy_strerror)(CURLcode);
  void (*free)(void*);
  CURLM* (*multi_init)();
  CURLMcode (*multi_add_handle)(CURLM*, CURL*);
  CURLMcode (*multi_remove_handle)(CURLM*, CURL*);
  CURLMcode (*multi_cleanup)(CURLM*);
  CURLMsg* (*multi_info_read)(CURLM*, int*);
  CURLMcode (*multi_perform)(CURLM*, int*);
  CURLMcode (*multi_poll)(CURLM*, curl_waitfd*, unsigned int, int, int*);
  CURLMcode (*multi_setopt)(CURLM*, CURLMoption, ...);
  CURLMcode (*multi_wakeup)(CURLM*);
  curl_slist* (*slist_append)(curl_slist*, const char*);
  void (*slist_free_all)(curl_slist*);
  CURLU* (*url)();
  void (*url_cleanup)(CURLU*);
  CURLUcode (*url_get)(CURLU*, CURLUPart, char**, unsigned int);
  CURLUcode (*url_set)(CURLU*, CURLUPart, const char*, unsigned int);
  int (*ssl_version)(const SSL*);
  void (*ssl_ctx_set_cert_verify_callback)(SSL_CTX*, int (*)(X509_STORE_CTX*, void*), void*);
};

// Looks libcurl's functions up; false when one is missing.
bool resolve_curl(vesk_platform_loader::Symbols& look_up, CurlFunctions& f) {
  return look_up("curl_global_init", f.global_init) &&
         look_up("curl_easy_init", f.easy_init) &&
         look_up("curl_easy_setopt", f.easy_setopt) &&
         look_up("curl_easy_getinfo", f.easy_getinfo) &&
         look_up("curl_easy_cleanup", f.easy_cleanup) &&
         look_up("curl_easy_pause", f.easy_pause) &&
         look_up("curl_easy_recv", f.easy_recv) &&
         look_up("curl_easy_send", f.easy_send) &&
         look_up("curl_easy_strerror", f.easy_strerror) &&
         look_up("curl_free", f.free) &&
         look_up("curl_multi_init", f.multi_init) &&
         look_up("curl_multi_add_handle", f.multi_add_handle) &&
         look_up("curl_multi_remove_handle", f.multi_remove_handle) &&
         look_up("curl_multi_cleanup", f.multi_cleanup) &&
         look_up("curl_multi_info_read", f.multi_info_read) &&
         look_up("curl_multi_perform", f.multi_perform) &&
         look_up("curl_multi_poll", f.multi_poll) &&
         look_up("curl_multi_setopt", f.multi_setopt) &&
         look_up("curl_multi_wakeup", f.multi_wakeup) &&
         look_up("curl_slist_append", f.slist_append) &&
         look_up("curl_slist_free_all", f.slist_free_all) &&
         look_up("curl_url", f.url) &&
         look_up("curl_url_cleanup", f.url_cleanup) &&
         look_up("curl_url_get", f.url_get) &&
         look_up("curl_url_set", f.url_set) &&
         // The TLS library libcurl itself uses, whose connections the transport checks.
         look_up("SSL_version", f.ssl_version) &&
         look_up("SSL_CTX_set_cert_verify_callback", f.ssl_ctx_set_cert_verify_callback);
}

vesk_platform_loader::LazyLibrary<CurlFunctions>& curl_library() {
  static auto* library = new vesk_platform_loader::LazyLibrary<CurlFunctions>(
      "libcurl", kCurlFile, std::string(kCurlLoaderLogTarget),
      resolve_curl);  // lives to the end of the process
  return *library;
}

// The functions, or none when libcurl could not be loaded.
const CurlFunctions* loaded_curl() {
  return curl_library().functions();
}

// Reads the one argument after a setopt option by the option's type range, as libcurl does, and
// passes it on.
template <typename Handle, typename Option, typename Code>
Code forward_curl_option(Code (*setopt)(Handle*, Option, ...), Handle* handle, Option option,
                         va_list& arguments) {
  const int kind = static_cast<int>(option);
  if (kind < CURLOPTTYPE_OBJECTPOINT) return setopt(handle, option, va_arg(arguments, long));
  if (kind < CURLOPTTYPE_FUNCTIONPOINT) return setopt(handle, option, va_arg(arguments, void*));
  if (kind < CURLOPTTYPE_OFF_T) {
    return setopt(handle, option, va_arg(arguments, CurlCallbackPointer));
  }
  if (kind < CURLOPTTYPE_BLOB) return setopt(handle, option, va_arg(arguments, curl_off_t));
  return setopt(handle, option, va_arg(arguments, curl_blob*));
}

}  // namespace

bool curl_library_loaded() {
  return curl_library().functions() != nullptr;
}

std::string curl_library_error() {
  return curl_library().error();
}

CURLcode curl_info(CURL* easy, CURLINFO info, void* into) {
  const auto* f = loaded_curl();
  return f ? f->easy_getinfo(easy, info, into) : CURLE_FAILED_INIT;
}

CurlGetInfo curl_getinfo_function() {
  const auto* f = loaded_curl();
  return f ? f->easy_getinfo : nullptr;
}

bool use_curl_library_file_for_tests(std::string file) {
  return curl_library().use_file_for_tests(std::move(file));
}

}  // namespace vesk_part_http::platform

using vesk_part_http::platform::loaded_curl;

VESK_CURL_HIDDEN CURLcode(curl_global_init)(long flags) {
  const auto* f = loaded_curl();
  return f ? f->global_init(flags) : CURLE_FAILED_INIT;
}

VESK_CURL_HIDDEN CURL*(curl_easy_init)() {
  const auto* f = loaded_curl();
  return f ? f->easy_init() : nullptr;
}

VESK_CURL_HIDDEN CURLcode(curl_easy_setopt)(CURL* easy, CURLoption option, ...) {
  const auto* f = loaded_curl();
  if (!f) return CURLE_FAILED_INIT;
  va_list arguments;
  va_start(arguments, option);
  const CURLcode code =
      vesk_part_http::platform::forward_curl_option(f->easy_setopt, easy, option, arguments);
  va_end(arguments);
  return code;
}

VESK_CURL_HIDDEN CURLcode(curl_easy_getinfo)(CURL* easy, CURLINFO info, ...) {
  const auto* f = loaded_curl();
  if (!f) return CURLE_FAILED_INIT;
  // Every kind of information is written through one pointer.
  va_list arguments;
  va_start(arguments, info);
  void* into = va_arg(arguments, void*);
  va_end(arguments);
  return f->easy_getinfo(easy, info, into);
}

VESK_CURL_HIDDEN void(curl_easy_cleanup)(CURL* easy) {
  if (const auto* f = loaded_curl()) f->easy_cleanup(easy);
}

VESK_CURL_HIDDEN CURLcode(curl_easy_pause)(CURL* easy, int mask) {
  const auto* f = loaded_curl();
  return f ? f->easy_pause(easy, mask) : CURLE_FAILED_INIT;
}

VESK_CURL_HIDDEN CURLcode(curl_easy_recv)(CURL* easy, void* buffer, size_t length, size_t* got) {
  const auto* f = loaded_curl();
  return f ? f->easy_recv(easy, buffer, length, got) : CURLE_FAILED_INIT;
}

VESK_CURL_HIDDEN CURLcode(curl_easy_send)(CURL* easy, const void* buffer, size_t length,
                                          size_t* sent) {
  const auto* f = loaded_curl();
  return f ? f->easy_send(easy, buffer, length, sent) : CURLE_FAILED_INIT;
}

VESK_CURL_HIDDEN const char*(curl_easy_strerror)(CURLcode code) {
  const auto* f = loaded_curl();
  return f ? f->easy_strerror(code) : "libcurl could not be loaded";
}

VESK_CURL_HIDDEN void(curl_free)(void* pointer) {
  if (const auto* f = loaded_curl()) f->free(pointer);
}

VESK_CURL_HIDDEN CURLM*(curl_multi_init)() {
  const auto* f = loaded_curl();
  return f ? f->multi_init() : nullptr;
}

VESK_CURL_HIDDEN CURLMcode(curl_multi_add_handle)(CURLM* multi, CURL* easy) {
  const auto* f = loaded_curl();
  return f ? f->multi_add_handle(multi, easy) : CURLM_BAD_HANDLE;
}

VESK_CURL_HIDDEN CURLMcode(curl_multi_remove_handle)(CURLM* multi, CURL* easy) {
  const auto* f = loaded_curl();
  return f ? f->multi_remove_handle(multi, easy) : CURLM_BAD_HANDLE;
}

VESK_CURL_HIDDEN CURLMcode(curl_multi_cleanup)(CURLM* multi) {
  const auto* f = loaded_curl();
  return f ? f->multi_cleanup(multi) : CURLM_BAD_HANDLE;
}

VESK_CURL_HIDDEN CURLMsg*(curl_multi_info_read)(CURLM* multi, int* queued) {
  if (const auto* f = loaded_curl()) return f->multi_info_read(multi, queued);
  if (queued) *queued = 0;
  return nullptr;
}

VESK_CURL_HIDDEN CURLMcode(curl_multi_perform)(CURLM* multi, int* running) {
  const auto* f = loaded_curl();
  return f ? f->multi_perform(multi, running) : CURLM_BAD_HANDLE;
}

VESK_CURL_HIDDEN CURLMcode(curl_multi_poll)(CURLM* multi, curl_waitfd extra[], unsigned int count,
                                            int timeout_ms, int* ready) {
  const auto* f = loaded_curl();
  return f ? f->multi_poll(multi, extra, count, timeout_ms, ready) : CURLM_BAD_HANDLE;
}

VESK_CURL_HIDDEN CURLMcode(curl_multi_setopt)(CURLM* multi, CURLMoption option, ...) {
  const auto* f = loaded_curl();
  if (!f) return CURLM_BAD_HANDLE;
  va_list arguments;
  va_start(arguments, option);
  const CURLMcode code =
      vesk_part_http::platform::forward_curl_option(f->multi_setopt, multi, option, arguments);
  va_end(arguments);
  return code;
}

VESK_CURL_HIDDEN CURLMcode(curl_multi_wakeup)(CURLM* multi) {
  const auto* f = loaded_curl();
  return f ? f->multi_wakeup(multi) : CURLM_BAD_HANDLE;
}

VESK_CURL_HIDDEN curl_slist*(curl_slist_append)(curl_slist* list, const char* text) {
  const auto* f = loaded_curl();
  return f ? f->slist_append(list, text) : nullptr;
}

VESK_CURL_HIDDEN void(curl_slist_free_all)(curl_slist* list) {
  if (const auto* f = loaded_curl()) f->slist_free_all(list);
}

VESK_CURL_HIDDEN CURLU*(curl_url)() {
  const auto* f = loaded_curl();
  return f ? f->url() : nullptr;
}

VESK_CURL_HIDDEN void(curl_url_cleanup)(CURLU* url) {
  if (const auto* f = loaded_curl()) f->url_cleanup(url);
}

VESK_CURL_HIDDEN CURLUcode(curl_url_get)(CURLU* url, CURLUPart part, char** into,
                                         unsigned int flags) {
  const auto* f = loaded_curl();
  return f ? f->url_get(url, part, into, flags) : CURLUE_BAD_HANDLE;
}

VESK_CURL_HIDDEN CURLUcode(curl_url_set)(CURLU* url, CURLUPart part, const char* text,
                                         unsigned int flags) {
  const auto* f = loaded_curl();
  return f ? f->url_set(url, part, text, flags) : CURLUE_BAD_HANDLE;
}

VESK_CURL_HIDDEN int(SSL_version)(const SSL* connection) {
  const auto* f = loaded_curl();
  return f ? f->ssl_version(connection) : 0;
}

VESK_CURL_HIDDEN void(SSL_CTX_set_cert_verify_callback)(SSL_CTX* context,
                                                        int (*check)(X509_STORE_CTX*, void*),
                                                        void* argument) {
  if (const auto* f = loaded_curl()) f->ssl_ctx_set_cert_verify_callback(context, check, argument);
}
