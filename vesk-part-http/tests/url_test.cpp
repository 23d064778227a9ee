// The URL reader's accessors: hosts, ports, paths and origins (the normalised texts themselves
// are compared with a reference implementation in the peer test).
#include <vesk_part_http/url.hpp>

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace vesk_part_http::url {
namespace {

TEST(Url, HostsOfEachKind) {
  auto v4 = Url::parse("http://0x7f.1:8080/x?q#f");
  ASSERT_TRUE(v4);
  EXPECT_EQ(v4->host_kind(), HostKind::Ipv4);
  EXPECT_EQ(v4->ipv4(), 0x7f000001u);
  EXPECT_EQ(v4->port(), 8080);
  EXPECT_EQ(v4->path(), "/x");
  EXPECT_EQ(v4->query(), "q");
  EXPECT_EQ(v4->fragment(), "f");
  EXPECT_TRUE(v4->host_is_ip());

  auto v6 = Url::parse("https://[::1]/");
  ASSERT_TRUE(v6);
  EXPECT_EQ(v6->host(), "[::1]");
  EXPECT_EQ(v6->host_name(), "::1");
  EXPECT_EQ(v6->ipv6(), (std::array<std::uint16_t, 8>{0, 0, 0, 0, 0, 0, 0, 1}));
  EXPECT_EQ(v6->port_or_known_default(), 443);

  auto idn = Url::parse("https://Bücher.example/");
  ASSERT_TRUE(idn);
  EXPECT_EQ(idn->host(), "xn--bcher-kva.example");
  EXPECT_EQ(idn->host_kind(), HostKind::Domain);
  EXPECT_FALSE(idn->host_is_ip());

  auto mail = Url::parse("mailto:a@b");
  ASSERT_TRUE(mail);
  EXPECT_FALSE(mail->host());
  EXPECT_TRUE(mail->has_opaque_path());
}

TEST(Url, OriginsAndJoins) {
  auto a = *Url::parse("https://example.com/a");
  auto b = *Url::parse("https://example.com:443/b");
  auto c = *Url::parse("https://example.com:8443/b");
  auto d = *Url::parse("data:text/plain,x");
  EXPECT_EQ(a.origin(), "https://example.com");
  EXPECT_TRUE(a.same_origin(b));
  EXPECT_FALSE(a.same_origin(c));
  EXPECT_FALSE(d.same_origin(d));
  EXPECT_EQ(c.origin(), "https://example.com:8443");
  auto joined = a.join("../x/./y?z");
  ASSERT_TRUE(joined);
  EXPECT_EQ(joined->href(), "https://example.com/x/y?z");
  EXPECT_FALSE(Url::parse("relative/only"));
}

// What the reader gives, field by field, with a join that shows the path's segments.
std::string facts(const std::optional<Url>& url) {
  if (!url) return "none";
  auto kind = url->host_kind();
  auto joined = url->join("j/../k");
  auto port = url->port();
  return url->href() + " | " + url->scheme() + " | " + url->username() + ":" + url->password() +
         " | " + url->host().value_or("-") + " " + (kind ? std::to_string(int(*kind)) : "-") +
         " | " + (port ? std::to_string(*port) : "-") + " | " + url->path() + " | " +
         url->query().value_or("-") + " | " + url->fragment().value_or("-") + " | " +
         url->origin().value_or("-") + " | " + (joined ? joined->href() : "-") + " | " +
         std::to_string(url->ipv4().value_or(0));
}

// Plain absolute URLs are read without the state machine; a leading space (which the reader
// drops) sends the same text through the full reader, and both must give the same URL.
TEST(Url, PlainUrlsReadAsTheFullReaderReadsThem) {
  const std::vector<std::string> table = {
      "https://127.0.0.1:8443/dav/run-1/tarnwick-v1/0a/0a1b.json",
      "https://127.0.0.1:443/dav/",
      "http://127.0.0.1:80/",
      "http://127.0.0.1:443/",
      "https://127.0.0.1:80/",
      "https://example.com/",
      "https://dav.example.com:1/a/b/",
      "https://dav.example.com:65535/a//b",
      "https://dav.example.com:65536/a",
      "https://dav.example.com:0443/a",
      "https://dav.example.com:0/a",
      "https://dav.example.com:/a",
      "https://dav.example.com:8x/a",
      "https://dav.example.com",
      "https://Dav.Example.com/a",
      "HTTPS://dav.example.com/a",
      "https://xn--bcher-kva.example/a",
      "https://xn--zz.example/a",
      "https://a..b/x",
      "https://a.b./x",
      "https://.a/x",
      "https://example.1/x",
      "https://example.0x1f/x",
      "https://1.2.3/x",
      "https://1.2.3.4.5/x",
      "https://01.2.3.4/x",
      "https://0.0.0.0/x",
      "https://1.2.3.256/x",
      "https://255.255.255.255/x",
      "https://0x7f.0.0.1/x",
      "https://1.2.3.4a/x",
      "https://a-b.c-d/x",
      "https://-a.b/x",
      "https://user:pass@example.com/x",
      "https://example.com/a/./b",
      "https://example.com/a/../b",
      "https://example.com/a/.../b",
      "https://example.com/a/..",
      "https://example.com/.",
      "https://example.com/a/%2e/b",
      "https://example.com/a/%41b",
      "https://example.com/a b",
      "https://example.com/a?b",
      "https://example.com/a#b",
      "https://example.com/a\\b",
      "https://example.com/~x_y-z.json",
      "https://example.com/\xc3\xa9",
      "https://[::1]:8443/x",
      "ftp://example.com/x",
      "http:/example.com/x",
  };
  for (const std::string& text : table) {
    EXPECT_EQ(facts(Url::parse(text)), facts(Url::parse(" " + text))) << text;
  }
  const std::vector<std::pair<std::string, std::uint32_t>> addresses = {
      {"http://1.2.3.4/", 0x01020304u},   {"https://255.0.10.200:8443/x", 0xff000ac8u},
      {"http://0.0.0.0/", 0u},            {"http://0x7f.1/", 0x7f000001u},
      {"http://10.1/", 0x0a000001u},      {"http://4294967295/", 0xffffffffu}};
  for (const auto& [text, address] : addresses) {
    EXPECT_EQ(Url::parse(text)->ipv4(), address) << text;
  }
  const std::vector<std::pair<std::string, std::string>> written = {
      {"https://127.0.0.1:8443/a/b", "https://127.0.0.1:8443/a/b"},
      {"https://h:65535/x", "https://h:65535/x"},
      {"https://h:1", "https://h:1/"},
      {"HTTPS://u:p@Example.com:443/a/../b?q#f", "https://u:p@example.com/b?q#f"},
      {"http://u@h:8080", "http://u@h:8080/"},
      {"mailto:a@b", "mailto:a@b"},
      {"web+x:/.//p", "web+x:/.//p"}};
  for (const auto& [text, href] : written) {
    EXPECT_EQ(Url::parse(text)->href(), href) << text;
  }

  // Random URLs of the plain shape (dotted numbers or labels, a port, short segments that may be
  // "." or ".."), half of them with one character replaced by one that may end the plain form.
  std::mt19937 random(91);
  auto pick = [&](std::string_view from) { return from[random() % from.size()]; };
  const std::vector<std::string> ports = {"",       ":",      ":0",     ":80",   ":443",
                                          ":8443",  ":65535", ":65536", ":0443", ":1"};
  for (int n = 0; n < 20000; ++n) {
    std::string text = n % 2 ? "https://" : "http://";
    const int labels = 1 + static_cast<int>(random() % 5);
    for (int i = 0; i < labels; ++i) {
      if (i > 0) text += '.';
      if (n % 3 == 0) {
        if (random() % 4 == 0) text += '0';
        text += std::to_string(random() % 300);
      } else {
        const int length = random() % 8 == 0 ? 0 : 1 + static_cast<int>(random() % 3);
        for (int j = 0; j < length; ++j) text += pick("abx09-");
      }
    }
    text += ports[random() % ports.size()];
    const int segments = static_cast<int>(random() % 5);
    text += '/';
    for (int i = 0; i < segments; ++i) {
      if (i > 0) text += '/';
      const int length = static_cast<int>(random() % 4);
      for (int j = 0; j < length; ++j) text += pick("..az09-_~");
    }
    if (random() % 2) text[7 + random() % (text.size() - 7)] = pick("AZ%2eE.:@?#[] \\/x");
    EXPECT_EQ(facts(Url::parse(text)), facts(Url::parse(" " + text))) << text;
  }
}

}  // namespace
}  // namespace vesk_part_http::url
