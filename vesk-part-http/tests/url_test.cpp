// The URL reader's accessors: hosts, ports, paths and origins (the normalised texts themselves
// are compared with a reference implementation in the peer test).
#include <vesk_part_http/url.hpp>

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace vesk_part_http::url
