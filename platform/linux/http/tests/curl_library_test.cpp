// libcurl loaded at the first request: this binary does not link libcurl, so every libcurl call in
// it (the transport's and the test's own) goes through the loader. A library that cannot be
// loaded fails each exchange with the transport's error instead of stopping the program.
#include "curl_library.hpp"

#include <vesk_part_http/client/client.hpp>
#include <vesk_part_http/client/config.hpp>
#include <vesk_part_http/request.hpp>
#include <vesk_part_http/testing/server.hpp>

#include <vesk_platform_loader/lazy_library.hpp>

#include <gtest/gtest.h>

#include <curl/curl.h>
#include <fmt/core.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace vesk_part_http::platform {
namespace {

using namespace client;

// What a fetch and a WebSocket opening through the platform transport give without libcurl; the
// process exits 0 when both fail as the transport fails an exchange it cannot start.
[[noreturn]] void fetch_without_libcurl() {
  bool ok = use_curl_library_file_for_tests("libvesk-no-such-curl.so.4");
  auto server = testing::Server::start();
  ok = ok && server.has_value();
  if (ok) {
    const Client client = ClientBuilder().transport(platform_transport(TransportConfig{})).build();
    auto fetched = client.fetch_future(Request(Method::GET, server->url("/bytes/5"))).wait();
    ok = !fetched && fetched.error().kind() == HttpError::Kind::Io &&
         fetched.error().text().starts_with("libcurl could not be loaded: ") &&
         fetched.error().text().find("libvesk-no-such-curl.so.4") != std::string::npos;
    if (!ok) {
      std::fprintf(stderr, "fetch: %s\n", fetched ? "succeeded" : fetched.error().debug().c_str());
    }
    auto opened = client.websocket_future(Request(Method::GET, server->ws_url("/echo"))).wait();
    const bool socket_failed = !opened && opened.error().kind() == HttpError::Kind::Io &&
                               opened.error().text().starts_with("libcurl could not be loaded: ");
    if (!socket_failed) {
      std::fprintf(stderr, "websocket: %s\n", opened ? "opened" : opened.error().debug().c_str());
    }
    ok = ok && socket_failed && !curl_library_loaded() && !curl_library_error().empty() &&
         !vesk_platform_loader::is_mapped("libcurl");
  }
  std::fflush(stderr);
  std::_Exit(ok ? 0 : 1);
}

TEST(CurlLibrary, WithoutTheLibraryExchangesFailWithTheTransportsError) {
  // A fresh process, so that the library is not loaded yet when the test chooses its file.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(fetch_without_libcurl(), ::testing::ExitedWithCode(0), "");
}

std::size_t collect(char* data, std::size_t size, std::size_t count, void* into) {
  static_cast<std::string*>(into)->append(data, size * count);
  return size * count;
}

// Runs one easy handle to its end on a multi handle; its result code.
CURLcode run(CURL* easy) {
  CURLM* multi = curl_multi_init();
  EXPECT_NE(multi, nullptr);
  EXPECT_EQ(curl_multi_setopt(multi, CURLMOPT_MAX_HOST_CONNECTIONS, 1L), CURLM_OK);
  EXPECT_EQ(curl_multi_add_handle(multi, easy), CURLM_OK);
  CURLcode result = CURLE_FAILED_INIT;
  for (int running = 1; running > 0;) {
    if (curl_multi_perform(multi, &running) != CURLM_OK) break;
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
      if (message->msg == CURLMSG_DONE) result = message->data.result;
    }
    if (running > 0) curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
  }
  curl_multi_remove_handle(multi, easy);
  curl_multi_cleanup(multi);
  return result;
}

TEST(CurlLibrary, PassesOptionsOfEveryKindToTheLoadedLibrary) {
  auto server = testing::Server::start();
  ASSERT_TRUE(server.has_value());
  ASSERT_EQ(curl_global_init(CURL_GLOBAL_DEFAULT), CURLE_OK);
  ASSERT_TRUE(curl_library_loaded()) << curl_library_error();
  EXPECT_TRUE(curl_library_error().empty());
  EXPECT_TRUE(vesk_platform_loader::is_mapped("libcurl"));

  struct Case {
    std::string path;
    curl_off_t size_limit;  // an option read as curl_off_t
    CURLcode result;
    long status;
    std::string_view in_body;
  };
  const Case cases[] = {
      {"/headers", 1000, CURLE_OK, 200, "X-Loader: yes\n"},
      {"/status/404", 1000, CURLE_OK, 404, "status 404"},
      {"/bytes/5000", 100, CURLE_FILESIZE_EXCEEDED, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    CURL* easy = curl_easy_init();
    ASSERT_NE(easy, nullptr);
    std::string body;
    const std::string url = server->url(c.path);
    curl_slist* headers = curl_slist_append(nullptr, "X-Loader: yes");
    ASSERT_NE(headers, nullptr);
    // An object pointer, a list, a function pointer, longs, a curl_off_t and a blob.
    EXPECT_EQ(curl_easy_setopt(easy, CURLOPT_URL, url.c_str()), CURLE_OK);
    EXPECT_EQ(curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers), CURLE_OK);
    EXPECT_EQ(curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &collect), CURLE_OK);
    EXPECT_EQ(curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body), CURLE_OK);
    EXPECT_EQ(curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L), CURLE_OK);
    EXPECT_EQ(curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, 20'000L), CURLE_OK);
    EXPECT_EQ(curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, c.size_limit), CURLE_OK);
    std::string authority = "not a certificate";
    curl_blob blob{authority.data(), authority.size(), CURL_BLOB_COPY};
    EXPECT_EQ(curl_easy_setopt(easy, CURLOPT_CAINFO_BLOB, &blob), CURLE_OK);
    // An unknown option is refused by libcurl, not by the loader.
    EXPECT_EQ(curl_easy_setopt(easy, static_cast<CURLoption>(CURLOPTTYPE_LONG + 9999), 1L),
              CURLE_UNKNOWN_OPTION);

    const CURLcode result = run(easy);
    EXPECT_EQ(result, c.result) << curl_easy_strerror(result);
    long status = -1;
    EXPECT_EQ(curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status), CURLE_OK);
    curl_off_t downloaded = -1;
    EXPECT_EQ(curl_easy_getinfo(easy, CURLINFO_SIZE_DOWNLOAD_T, &downloaded), CURLE_OK);
    if (c.result == CURLE_OK) {
      EXPECT_EQ(status, c.status);
      EXPECT_EQ(downloaded, static_cast<curl_off_t>(body.size()));
      EXPECT_NE(body.find(c.in_body), std::string::npos) << body;
    } else {
      EXPECT_TRUE(body.empty());
    }
    curl_slist_free_all(headers);
    curl_easy_cleanup(easy);
  }
  EXPECT_EQ(server->hits("/headers"), 1u);
  EXPECT_STREQ(curl_easy_strerror(CURLE_FILESIZE_EXCEEDED), "Maximum file size exceeded");
  // Choosing another file once the library is loaded changes nothing.
  EXPECT_FALSE(use_curl_library_file_for_tests("libvesk-no-such-curl.so.4"));
}

}  // namespace
}  // namespace vesk_part_http::platform
