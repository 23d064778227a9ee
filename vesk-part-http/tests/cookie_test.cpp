// Set-Cookie reading, the jar's matching and ordering, and its file.
#include <vesk_part_http/client/cookie.hpp>
#include <vesk_part_http/url.hpp>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace vesk_part_http::client {
namespace {

using std::chrono::seconds;

// Callers pass only text that parses, since the result is dereferenced. The expectation prints the
// text that did not.
url::Url U(std::string_view text) {
  auto url = url::Url::parse(text);
  EXPECT_TRUE(url) << text;
  return *url;
}

// A fixed reading time, so a relative age gives an exact expiry: Max-Age=60 must come out as kNow
// plus 60 seconds. The jar tests below pass no time, so they do not depend on it.
const WallTime kNow =
    WallTime(std::chrono::duration_cast<std::chrono::microseconds>(seconds(1'700'000'000)));

std::optional<Cookie> parse(std::string_view url, std::string_view value) {
  return parse_set_cookie(U(url), value, kNow);
}

TEST(SetCookie, NameValueAndRefusals) {
  // Spaces around the name and the value are trimmed, but the quotes stay part of the value, as
  // does the space inside them.
  auto cookie = parse("https://a.example.com/x", " sid = \"v 1\" ; Secure");
  ASSERT_TRUE(cookie);
  EXPECT_EQ(cookie->name, "sid");
  EXPECT_EQ(cookie->value, "\"v 1\"");
  EXPECT_EQ(cookie->domain, "a.example.com");
  EXPECT_TRUE(cookie->host_only);
  EXPECT_TRUE(cookie->secure);
  EXPECT_FALSE(cookie->expires);
  // The first piece must hold the name and value. The a=b after the semicolon is read as an
  // attribute and cannot stand in for it.
  EXPECT_FALSE(parse("https://a.example.com/", "novalue; a=b"));
  EXPECT_FALSE(parse("https://a.example.com/", " =v"));
  // U accepts this URL, so the refusal comes from parse_set_cookie: a mailto address has no host
  // to tie a cookie to.
  EXPECT_FALSE(parse("mailto:x@y", "a=b"));
}

TEST(SetCookie, DefaultAndExplicitPaths) {
  // The default path is the request path cut before its last slash: /a/b/c gives /a/b. For /a
  // nothing is left, so it becomes a single slash.
  EXPECT_EQ(parse("https://h.test/a/b/c", "a=b")->path, "/a/b");
  EXPECT_EQ(parse("https://h.test/a", "a=b")->path, "/");
  EXPECT_EQ(parse("https://h.test", "a=b")->path, "/");
  // A Path without a leading slash is ignored and the default path applies.
  EXPECT_EQ(parse("https://h.test/a/b/c", "a=b; Path=docs")->path, "/a/b");
  EXPECT_EQ(parse("https://h.test/a/b/c", "a=b; Path=/docs")->path, "/docs");
}

TEST(SetCookie, DomainAttributeRules) {
  struct Case {
    std::string url;
    std::string attribute;
    bool accepted;
    std::string domain;
    bool host_only;
  };
  const Case cases[] = {
      {"https://a.example.com/", "Domain=..EXAMPLE.com", true, "example.com", false},
      {"https://a.example.com/", "Domain=example.com", true, "example.com", false},
      {"https://a.example.com/", "Domain=a.example.com", true, "a.example.com", false},
      {"https://a.example.com/", "Domain=b.example.com", false, "", false},
      {"https://a.example.com/", "Domain=com", false, "", false},
      {"https://a.example.co.uk/", "Domain=co.uk", false, "", false},
      {"https://a.example.com/", "Domain=", true, "a.example.com", true},
      // A host that is itself a public suffix keeps its cookie to itself.
      {"https://com/", "Domain=com", true, "com", true},
      {"https://co.uk/", "Domain=co.uk", true, "co.uk", true},
      {"http://192.168.0.1/", "Domain=168.0.1", false, "", false},
      {"http://192.168.0.1/", "Domain=192.168.0.1", true, "192.168.0.1", false},
  };
  for (const auto& c : cases) {
    auto cookie = parse(c.url, "a=b; " + c.attribute);
    ASSERT_EQ(cookie.has_value(), c.accepted) << c.url << " " << c.attribute;
    // A refused cookie has no fields to compare, so the row ends here.
    if (!cookie) continue;
    EXPECT_EQ(cookie->domain, c.domain) << c.attribute;
    EXPECT_EQ(cookie->host_only, c.host_only) << c.url << " " << c.attribute;
  }
}

TEST(SetCookie, ExpiryFromMaxAgeOrExpires) {
  const auto at = [](std::int64_t s) {
    return WallTime(std::chrono::duration_cast<std::chrono::microseconds>(seconds(s)));
  };
  const std::string expires = "Expires=Wed, 21 Oct 2015 07:28:00 GMT";
  EXPECT_EQ(parse("https://h.test/", "a=b; " + expires)->expires, at(1445412480));
  EXPECT_EQ(parse("https://h.test/", "a=b; Expires=Wed, 21-Oct-2015 07:28:00 GMT")->expires,
            at(1445412480));
  // Max-Age wins over Expires in either order; the next check swaps the two.
  EXPECT_EQ(parse("https://h.test/", "a=b; Max-Age=60; " + expires)->expires, kNow + seconds(60));
  EXPECT_EQ(parse("https://h.test/", "a=b; " + expires + "; Max-Age=60")->expires,
            kNow + seconds(60));
  // Zero and negative ages both become the zero time, which marks the cookie as already expired,
  // rather than kNow plus the age.
  EXPECT_EQ(parse("https://h.test/", "a=b; Max-Age=0")->expires, WallTime{});
  EXPECT_EQ(parse("https://h.test/", "a=b; Max-Age=-5")->expires, WallTime{});
  // The last Max-Age counts even when it cannot be read: x cancels the earlier 60, and Expires
  // decides again.
  EXPECT_EQ(parse("https://h.test/", "a=b; Max-Age=60; Max-Age=x; " + expires)->expires,
            at(1445412480));
  // An age too large for the number type leaves no expiry, so the cookie lasts for the session.
  EXPECT_FALSE(parse("https://h.test/", "a=b; Max-Age=99999999999999999999")->expires);
  // The later Expires replaces the earlier one here too, so garbage wipes out a good date.
  EXPECT_FALSE(parse("https://h.test/", "a=b; " + expires + "; Expires=garbage")->expires);
}

TEST(SetCookie, SecureAndHttpOnlyFlags) {
  // Plain http may not set a Secure cookie, and the whole cookie is refused, not just the flag. A
  // wss URL counts as secure.
  EXPECT_FALSE(parse("http://h.test/", "a=b; Secure"));
  EXPECT_TRUE(parse("wss://h.test/", "a=b; Secure"));
  // Attribute names match in any letter case, and a value given to HttpOnly is ignored. An https
  // URL alone does not set the secure flag.
  auto cookie = parse("https://h.test/", "a=b; hTtPoNlY=ignored; SameSite=Strict");
  ASSERT_TRUE(cookie);
  EXPECT_TRUE(cookie->http_only);
  EXPECT_FALSE(cookie->secure);
}

TEST(CookieJar, MatchingAndOrdering) {
  CookieJar jar;
  jar.store_all(U("https://www.example.com/docs/page"),
                {"root=1; Path=/", "docs=2; Path=/docs", "wide=3; Domain=example.com; Path=/",
                 "sec=4; Secure; Path=/"});
  // Longer paths come first, then the order of storing: docs was stored second but leads with
  // /docs, and the three cookies on the root path follow in turn.
  EXPECT_EQ(jar.header("https://www.example.com/docs/x"), "docs=2; root=1; wide=3; sec=4");
  EXPECT_EQ(jar.header("https://www.example.com/docs"), "docs=2; root=1; wide=3; sec=4");
  // A path prefix must end at a slash boundary, so /docsx does not match /docs.
  EXPECT_EQ(jar.header("https://www.example.com/docsx"), "root=1; wide=3; sec=4");
  EXPECT_EQ(jar.header("http://www.example.com/"), "root=1; wide=3");
  EXPECT_EQ(jar.header("wss://www.example.com/"), "root=1; wide=3; sec=4");
  // Just the cookie with a Domain attribute reaches a sibling host; the others are host-only.
  EXPECT_EQ(jar.header("https://a.example.com/"), "wide=3");
  // The domain match needs a dot in front: aexample.com merely ends with the same letters. No
  // match gives nullopt, not an empty string.
  EXPECT_EQ(jar.header("https://aexample.com/"), std::nullopt);
  EXPECT_EQ(jar.header("not a url"), std::nullopt);
}

TEST(CookieJar, TrailingSlashPathAndIpHosts) {
  CookieJar jar;
  jar.store_all(U("https://h.test/"), {"a=1; Path=/docs/"});
  EXPECT_EQ(jar.header("https://h.test/docs/x"), "a=1");
  // The cookie path keeps its trailing slash, so /docs is too short to match /docs/.
  EXPECT_EQ(jar.header("https://h.test/docs"), std::nullopt);
  jar.store_all(U("http://10.0.0.1/"), {"ip=1; Domain=10.0.0.1"});
  EXPECT_EQ(jar.header("http://10.0.0.1/"), "ip=1");
  EXPECT_EQ(jar.header("http://1.10.0.0.1/"), std::nullopt);
}

TEST(CookieJar, ReplacementKeepsSequenceAndExpiryDeletes) {
  CookieJar jar;
  jar.store_all(U("https://h.test/"), {"old=1", "new=2"});
  jar.store_all(U("https://h.test/"), {"old=3"});
  auto entries = jar.entries();
  ASSERT_EQ(entries.size(), 2u);
  // Replacing moves the entry to the back of the list but keeps its sequence number 0. The header
  // sorts by that number, so old still comes before new.
  EXPECT_EQ(entries[0].first.name, "new");
  EXPECT_EQ(entries[1].first.value, "3");
  EXPECT_EQ(entries[1].second, 0u);
  EXPECT_EQ(jar.header("https://h.test/"), "old=3; new=2");
  // An expired cookie deletes the stored one of the same identity, and one that was never stored
  // adds nothing.
  jar.store_all(U("https://h.test/"), {"old=x; Max-Age=0", "gone=y; Max-Age=0"});
  EXPECT_EQ(jar.header("https://h.test/"), "new=2");
  EXPECT_EQ(jar.cookies().size(), 1u);
}

TEST(CookieLines, EncodeAndDecode) {
  Cookie cookie{"n",  "v",   "example.com", "/", WallTime(std::chrono::microseconds(1'500'000)),
                true, false, true};
  // The expiry is cut to whole seconds, so 1,500,000 microseconds is written as 1. The last field
  // has one letter per set flag: s for secure, h for HTTP-only, o for host-only.
  EXPECT_EQ(encode_cookie_line(cookie), "n\tv\texample.com\t/\t1\tso");
  Cookie session = cookie;
  session.expires.reset();
  // Refused lines: a session cookie has no expiry to write, a tab in a value would split the
  // field, and a time before zero has no form here.
  EXPECT_FALSE(encode_cookie_line(session));
  Cookie tabbed = cookie;
  tabbed.value = "a\tb";
  EXPECT_FALSE(encode_cookie_line(tabbed));
  Cookie early = cookie;
  early.expires = WallTime(std::chrono::microseconds(-1'000'000));
  EXPECT_FALSE(encode_cookie_line(early));

  // The flags field may be missing, which leaves all three off, and the time may carry a plus
  // sign.
  auto five = decode_cookie_line("n\tv\td\t/p\t+10");
  ASSERT_TRUE(five);
  EXPECT_FALSE(five->secure || five->http_only || five->host_only);
  EXPECT_EQ(five->expires, WallTime(std::chrono::microseconds(10'000'000)));
  // Flag letters come in any order, unknown ones such as x are skipped, and a seventh field is
  // ignored.
  auto flags = decode_cookie_line("n\tv\td\t/p\t10\tohx\textra");
  ASSERT_TRUE(flags);
  EXPECT_TRUE(flags->host_only && flags->http_only && !flags->secure);
  // In turn: no time field, a negative time, trailing junk, an empty time and one that overflows.
  for (const char* bad : {"n\tv\td\t/p", "n\tv\td\t/p\t-10", "n\tv\td\t/p\t1x", "n\tv\td\t/p\t",
                          "n\tv\td\t/p\t99999999999999999999"}) {
    EXPECT_FALSE(decode_cookie_line(bad)) << bad;
  }
}

class CookieFile : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string folder = (std::filesystem::temp_directory_path() / "vesk-jar-XXXXXX").string();
    // mkdtemp writes the chosen name over the X characters in place, so it needs a mutable string,
    // and folder_ is set afterwards.
    ASSERT_NE(::mkdtemp(folder.data()), nullptr);
    folder_ = folder;
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }
  std::string read(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  std::filesystem::path folder_;
};

TEST_F(CookieFile, SavesPersistentCookiesPrivately) {
  const auto file = folder_ / "deep" / "er" / "cookies.txt";
  CookieJar jar(file);
  // Storing also saves the file, creating the missing folders on the way.
  jar.store_all(U("https://h.test/"), {"session=1", "kept=2; Max-Age=3600; HttpOnly"});
  const std::string text = read(file);
  EXPECT_EQ(text.find("session"), std::string::npos);
  // A search from position 0 tests the start of the text. The expiry after it depends on the
  // clock, so it is left unchecked.
  EXPECT_EQ(text.rfind("kept\t2\th.test\t/\t", 0), 0u) << text;
  EXPECT_TRUE(text.ends_with("\tho\n")) << text;
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600);
  ASSERT_EQ(::stat(file.parent_path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700);
  EXPECT_FALSE(std::filesystem::exists(folder_ / "deep" / "er" / "cookies.partial"));
  // A decoded line reads back as the cookie that was written.
  auto decoded = decode_cookie_line(text.substr(0, text.size() - 1));
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->name, "kept");
  EXPECT_TRUE(decoded->http_only);

  jar.clear();
  // A missing file would also read as empty text, so its existence is checked separately: clear
  // empties the file but keeps it.
  EXPECT_TRUE(std::filesystem::exists(file));
  EXPECT_EQ(read(file), "");
}

// A jar reads its file back: kept cookies in the file's order, lines that do not read and
// expired cookies left out, a later line of the same name, domain and path replacing an earlier.
TEST_F(CookieFile, LoadsWhatASaveWrote) {
  const auto file = folder_ / "cookies.txt";
  {
    CookieJar writer(file);
    writer.store_all(U("https://h.test/"), {"a=1; Max-Age=3600", "b=2; Max-Age=3600; Secure"});
  }
  // An unreadable line, a cookie that expired at second 1000, and a newer value for a that ends in
  // a carriage return, which the reader must strip.
  std::ofstream(file, std::ios::app) << "not a cookie line\n"
                                     << "old\t1\th.test\t/\t1000\to\n"
                                     << "a\t3\th.test\t/\t99999999999\to\r\n";
  CookieJar reader(file);
  reader.load();
  const auto cookies = reader.cookies();
  ASSERT_EQ(cookies.size(), 2u);
  EXPECT_EQ(cookies[0].name, "b");
  EXPECT_TRUE(cookies[0].secure);
  EXPECT_EQ(cookies[1].name, "a");
  EXPECT_EQ(cookies[1].value, "3");
  // On loading, the later line for a also takes a later place in the header, whereas a replacement
  // through store_all keeps the old place.
  EXPECT_EQ(reader.header_for(U("https://h.test/x")), "b=2; a=3");
  // A missing file, and a memory jar, leave the list as it was.
  CookieJar missing(folder_ / "none.txt");
  missing.load();
  EXPECT_TRUE(missing.cookies().empty());
  CookieJar memory;
  memory.load();
  EXPECT_TRUE(memory.cookies().empty());
}

TEST_F(CookieFile, ConcurrentSavesLeaveACompleteFile) {
  const auto file = folder_ / "jar";
  CookieJar jar(file);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 25; ++i) {
        jar.store_all(U("https://h.test/"),
                      {"c" + std::to_string(t) + "_" + std::to_string(i) + "=v; Max-Age=100"});
      }
    });
  }
  for (auto& thread : threads) thread.join();
  // Read after the joins: the last save to land must contain the cookies of all four threads, not
  // an older state of the jar.
  const std::string text = read(file);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 100);
  EXPECT_FALSE(std::filesystem::exists(folder_ / "jar.partial"));
}

}  // namespace
}  // namespace vesk_part_http::client
