// Requests, responses, errors, validators, HTTP dates and the encoders.
#include <vesk_part_http/http_date.hpp>
#include <vesk_part_http/request.hpp>
#include <vesk_part_http/validators.hpp>

#include <gtest/gtest.h>

namespace vesk_part_http {
namespace {

using validators::CacheValidators;

TEST(Method, ParsesWireTextsIgnoringCase) {
  EXPECT_EQ(Method::parse("Get"), Method(Method::GET));
  EXPECT_EQ(Method::parse("propfind"), Method(Method::PROPFIND));
  EXPECT_EQ(Method::parse("REPORT"), Method(Method::REPORT));
  EXPECT_FALSE(Method::parse("GETS"));
  EXPECT_FALSE(Method::parse(""));
  EXPECT_FALSE(Method::parse("GE"));
  EXPECT_EQ(Method(Method::UNLOCK).code(), 13);
  EXPECT_EQ(Method(Method::PROPPATCH).text(), "PROPPATCH");
}

// Every pair of bytes, at a place read in a block of eight and at one read alone: equal exactly
// when they are equal after A–Z are made lower case (so "@" and "`", "[" and "{", or bytes from
// 0x80 up that differ only by 0x20 are not equal).
TEST(EqualsIgnoreCase, AgreesWithAsciiFoldingForEveryPairOfBytes) {
  const auto fold = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; };
  for (int x = 0; x < 256; ++x) {
    for (int y = 0; y < 256; ++y) {
      const bool expected = fold(x) == fold(y);
      for (std::size_t place : {std::size_t{3}, std::size_t{9}}) {
        std::string a(11, 'Q');
        std::string b(11, 'q');
        a[place] = static_cast<char>(x);
        b[place] = static_cast<char>(y);
        ASSERT_EQ(equals_ignore_case(a, b), expected) << x << " " << y << " at " << place;
      }
    }
  }
  EXPECT_TRUE(equals_ignore_case("Content-Length", "content-LENGTH"));
  EXPECT_FALSE(equals_ignore_case("Content-Length", "Content-Lengths"));
  EXPECT_TRUE(equals_ignore_case("", ""));
}

TEST(HttpError, DisplayAndDebugTexts) {
  struct Case {
    HttpError error;
    std::string display;
    std::string debug;
  };
  const Case cases[] = {
      {HttpError::bad_url(" x "), "bad url:  x ", "BadUrl(\" x \")"},
      {HttpError::timeout(), "request timed out", "Timeout"},
      {HttpError::dns(), "host name resolution failed", "Dns"},
      {HttpError::connect(), "connection failed", "Connect"},
      {HttpError::network_restricted(NetworkRestriction::Cellular), "network restricted (Cellular)",
       "NetworkRestricted(Cellular)"},
      {HttpError::tls("bad cert"), "TLS failure: bad cert", "Tls(\"bad cert\")"},
      {HttpError::io("aborted"), "aborted", "Io(\"aborted\")"},
      {HttpError::cancelled(), "request cancelled", "Cancelled"},
      {HttpError::unsupported(), "not supported on this platform", "Unsupported"},
      {HttpError::too_many_redirects(), "too many redirects", "TooManyRedirects"},
      {HttpError::status(503), "unexpected status 503", "Status(503)"},
      {HttpError::body_too_large(1048576), "response exceeds 1048576 bytes",
       "BodyTooLarge { limit: 1048576 }"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.message(), c.display);
    EXPECT_EQ(c.error.debug(), c.debug);
  }
  EXPECT_EQ(HttpError::body_too_large(7).limit(), 7u);
  EXPECT_EQ(HttpError::status(404).status_code(), 404);
}

TEST(Request, StepsKeepOrderAndDefaults) {
  Request request = Request(Method::GET, "https://example.com")
                        .header("Authorization", "manual")
                        .header("Accept", "a")
                        .header("Accept", "b")
                        .basic_auth("Aladdin", "open sesame");
  EXPECT_EQ(request.url(), "https://example.com");
  ASSERT_EQ(request.headers().size(), 4u);
  EXPECT_EQ(request.headers()[1], (std::pair<std::string, std::string>{"Accept", "a"}));
  EXPECT_EQ(request.headers()[2], (std::pair<std::string, std::string>{"Accept", "b"}));
  EXPECT_EQ(request.headers()[3].second, "Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==");
  EXPECT_TRUE(request.allow_expensive());
  EXPECT_TRUE(request.allow_constrained());
  EXPECT_EQ(request.cache_policy(), 0);
  EXPECT_FALSE(request.timeout());
  EXPECT_TRUE(std::holds_alternative<std::monostate>(request.body()));

  EXPECT_EQ(*Request(Method::GET, "u").priority(-0.5f).priority(), 0.0f);
  EXPECT_EQ(*Request(Method::GET, "u").priority(7.0f).priority(), 1.0f);
  EXPECT_EQ(*Request(Method::GET, "u").priority(0.25f).priority(), 0.25f);
  EXPECT_EQ(Request(Method::GET, "u").bearer("t0k").headers()[0].second, "Bearer t0k");
}

TEST(Request, ClonesShareBytesAndCopyTheRest) {
  Request original = Request(Method::PUT, "u").body(Bytes{1, 2, 3});
  Request clone = original;
  const auto& a = std::get<std::shared_ptr<const Bytes>>(original.body());
  const auto& b = std::get<std::shared_ptr<const Bytes>>(clone.body());
  EXPECT_EQ(a.get(), b.get());
  clone = std::move(clone).header("X", "y");
  EXPECT_TRUE(original.headers().empty());
}

TEST(Response, HeaderLookupAndLossyText) {
  Response response;
  response.headers = {{"Content-Type", "text/plain"}, {"content-type", "second"}};
  EXPECT_EQ(response.header("content-type"), "text/plain");
  EXPECT_FALSE(response.header("etag"));
  response.body = {0x66, 0xFF, 0x6F};
  EXPECT_EQ(response.text(), "f\xEF\xBF\xBDo");
  response.body = {0xE2, 0x82, 0x41, 0xC3, 0xA9};  // a cut sequence, then "A", then "é"
  EXPECT_EQ(response.text(),
            "\xEF\xBF\xBD"
            "A\xC3\xA9");
}

TEST(Encoders, Base64HexAndSha256) {
  auto bytes = [](std::string_view s) {
    return std::span(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
  };
  EXPECT_EQ(base64_encode(bytes("")), "");
  EXPECT_EQ(base64_encode(bytes("f")), "Zg==");
  EXPECT_EQ(base64_encode(bytes("fo")), "Zm8=");
  EXPECT_EQ(base64_encode(bytes("foo")), "Zm9v");
  EXPECT_EQ(base64_encode(bytes("\xff\xfe")), "//4=");
  EXPECT_EQ(hex(bytes("\x01\xab")), "01ab");
  EXPECT_EQ(hex(sha256(bytes("abc"))),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(Validators, ValidTrimsAndBoundsLength) {
  EXPECT_EQ(validators::valid("  \"abc\" "), "\"abc\"");
  EXPECT_TRUE(validators::valid(std::string(8192, 'a')));
  EXPECT_FALSE(validators::valid(std::string(8193, 'a')));
  EXPECT_EQ(validators::valid(" " + std::string(8192, 'a') + "\xE3\x80\x80"),
            std::string(8192, 'a'));
  EXPECT_FALSE(validators::valid(""));
  EXPECT_FALSE(validators::valid("    "));
  EXPECT_FALSE(validators::valid("a\tb"));
  EXPECT_FALSE(validators::valid("a\x7f"));
  EXPECT_TRUE((CacheValidators{std::nullopt, std::string(" ")}.is_empty()));
  EXPECT_FALSE((CacheValidators{"x", std::nullopt}.is_empty()));
}

TEST(Validators, UpdatedByStatus) {
  const CacheValidators kept{"\"old\"", "Mon, 01 Jan 2024 00:00:00 GMT"};
  Response response;
  response.status = 200;
  EXPECT_EQ(kept.updated(response), (CacheValidators{}));
  response.status = 304;
  EXPECT_EQ(kept.updated(response), kept);
  response.headers = {{"Last-Modified", " Tue, 02 Jan 2024 00:00:00 GMT "}};
  EXPECT_EQ(kept.updated(response), (CacheValidators{"\"old\"", "Tue, 02 Jan 2024 00:00:00 GMT"}));
  response.status = 500;
  response.headers = {{"ETag", "\"new\""}};
  EXPECT_EQ(kept.updated(response), kept);
  response.status = 201;
  EXPECT_EQ(kept.updated(response), (CacheValidators{"\"new\"", std::nullopt}));
}

TEST(Validators, ConditionalOnlyForGetAndHead) {
  const CacheValidators tags{" \"t\" ", "Mon, 01 Jan 2024 00:00:00 GMT"};
  Request put = Request(Method::PUT, "u").header("If-None-Match", "x").conditional(tags);
  ASSERT_EQ(put.headers().size(), 1u);
  EXPECT_EQ(put.headers()[0].second, "x");

  Request get = Request(Method::GET, "u")
                    .header("if-none-match", "old")
                    .header("Accept", "a")
                    .conditional(tags);
  ASSERT_EQ(get.headers().size(), 3u);
  EXPECT_EQ(get.headers()[0].first, "Accept");
  EXPECT_EQ(get.headers()[1], (std::pair<std::string, std::string>{"If-None-Match", "\"t\""}));
  EXPECT_EQ(get.headers()[2].first, "If-Modified-Since");

  Request unusable = Request(Method::HEAD, "u")
                         .header("If-None-Match", "old")
                         .conditional(CacheValidators{"a\tb", std::nullopt});
  EXPECT_TRUE(unusable.headers().empty());
}

TEST(HttpDate, ThreeFormsAndRefusals) {
  const auto expected = parse_http_date("Sun, 06 Nov 1994 08:49:37 GMT");
  ASSERT_TRUE(expected);
  EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(expected->time_since_epoch()).count(),
            784111777);
  EXPECT_EQ(parse_http_date("Sunday, 06-Nov-94 08:49:37 GMT"), expected);
  EXPECT_EQ(parse_http_date("Sun Nov  6 08:49:37 1994"), expected);
  EXPECT_TRUE(parse_http_date("Thursday, 01-Jan-37 00:00:00 GMT"));
  for (const char* bad : {"", "Sun, 06 Nov 1994 08:49:37 UTC", "Sun, 31 Feb 1994 08:49:37 GMT",
                          "Sun, 06 Nov 1994 24:00:00 GMT", "Xyz, 06 Nov 1994 08:49:37 GMT",
                          "Sun, 06 Nov 1969 08:49:37 GMT", "Sun, 06 Nov 1994 08:49:37 GMT ",
                          "Sun, 6 Nov 1994 08:49:37 GMT"}) {
    EXPECT_FALSE(parse_http_date(bad)) << bad;
  }
}

}  // namespace
}  // namespace vesk_part_http
