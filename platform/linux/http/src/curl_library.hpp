// libcurl loaded when the transport first needs it instead of with the program: curl_library.cpp
// defines the libcurl functions the transport calls (and the two of OpenSSL's TLS library it
// calls on libcurl's connections), and the first call loads "libcurl.so.4" and looks them up.
// Until then neither libcurl nor the twenty-odd libraries it needs are in the process.
#pragma once

#include <curl/curl.h>

#include <string>

namespace vesk_part_http::platform {

// Loads libcurl if that was not tried yet; true when it is loaded. Any thread may call it.
bool curl_library_loaded();

// Why libcurl could not be loaded (the loader's message); empty while it is loaded or untried.
std::string curl_library_error();

// curl_easy_getinfo without the variable arguments, for the figures the transport reads after
// every exchange: each kind of information is written through the one pointer. Answers
// CURLE_FAILED_INIT when libcurl could not be loaded.
CURLcode curl_info(CURL* easy, CURLINFO info, void* into);

// libcurl's own curl_easy_getinfo, for a run of look-ups that would each find it again through
// `curl_info`; none when libcurl could not be loaded.
using CurlGetInfo = CURLcode (*)(CURL*, CURLINFO, ...);
CurlGetInfo curl_getinfo_function();

// Tests only: the file name to load instead of "libcurl.so.4". Takes effect only before the
// first load; false when the library was already loaded or tried.
bool use_curl_library_file_for_tests(std::string file);

}  // namespace vesk_part_http::platform
