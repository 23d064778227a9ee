// Endpoints, resource paths and href resolution.
#include <vesk_webdav/endpoint.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vesk_webdav::endpoint {
namespace {

// Builds an owned string from display(), so a refusal can be compared with a literal such as
// "dav.invalid_path". The fuller debug() text goes into failure messages and is not matched.
std::string code(const Error& error) {
  return std::string(error.display());
}

TEST(Endpoint, CanonicalForms) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"https://h/a%7eb", "https://h/a~b/"},
      {"https://h/a%7Eb/", "https://h/a~b/"},
      {"https://h/x%2ay%20z/", "https://h/x*y%20z/"},
      {"https://h/sp%2a%20ce", "https://h/sp*%20ce/"},
      {"https://H.Example:443", "https://h.example/"},
      {"https://h:8443/dav//x", "https://h:8443/dav//x/"},
      {"https://h/caf%C3%A9", "https://h/caf%C3%A9/"},
      {"https://h/café", "https://h/caf%C3%A9/"},
  };
  for (auto [input, expected] : cases) {
    auto endpoint = Endpoint::make(input);
    // The assertion ends the test before a refused endpoint could be dereferenced below.
    ASSERT_TRUE(endpoint) << input << " " << endpoint.error().debug();
    EXPECT_EQ(endpoint->text(), expected) << input;
  }
  // A lower-case escape is written in upper case.
  EXPECT_EQ(Endpoint::make("https://h/a%5eb")->text(), "https://h/a%5Eb/");
}

// The two codes split the refusals. A wrong scheme, user info, a query or fragment (even an empty
// one) and text that is no URL give dav.invalid_endpoint. Dot segments, backslashes, control
// characters, broken escapes, an escaped slash and bytes that are not UTF-8 give dav.unsafe_href,
// whether written raw or escaped.
TEST(Endpoint, RefusedTexts) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"http://127.0.0.1:8080/dav/", "dav.invalid_endpoint"},
      {"http://example.com/", "dav.invalid_endpoint"},
      {"ftp://h/", "dav.invalid_endpoint"},
      {"https://user@h/", "dav.invalid_endpoint"},
      {"https://user:pw@h/", "dav.invalid_endpoint"},
      {"https://h/?", "dav.invalid_endpoint"},
      {"https://h/?q=1", "dav.invalid_endpoint"},
      {"https://h/#", "dav.invalid_endpoint"},
      {"not a url", "dav.invalid_endpoint"},
      {"https://h/a\\b", "dav.unsafe_href"},
      {"https://h/a/%2e%2E/b", "dav.unsafe_href"},
      {"https://h/a/%2e/b", "dav.unsafe_href"},
      {"https://h/a/../b", "dav.unsafe_href"},
      {"https://h/a\tb", "dav.unsafe_href"},
      {"https://h/a%ff", "dav.unsafe_href"},
      {"https://h/a%2", "dav.unsafe_href"},
      {"https://h/a%00b", "dav.unsafe_href"},
      {"https://h/a%2fb", "dav.unsafe_href"},
      {"https:%2e%2e/b", "dav.unsafe_href"},
      {"https:%2e//b", "dav.unsafe_href"},
      {"https://h/\xc2\x85", "dav.unsafe_href"},
  };
  for (auto [input, expected] : cases) {
    auto endpoint = Endpoint::make(input);
    ASSERT_FALSE(endpoint) << input;
    EXPECT_EQ(code(endpoint.error()), expected) << input;
  }
}

TEST(Endpoint, LoopbackHttp) {
  EXPECT_EQ(Endpoint::loopback("http://127.0.0.1:8080/dav")->text(), "http://127.0.0.1:8080/dav/");
  EXPECT_EQ(Endpoint::loopback("http://[::1]:81/")->text(), "http://[::1]:81/");
  EXPECT_EQ(code(Endpoint::make("http://[::1]:81/").error()), "dav.invalid_endpoint");
  EXPECT_EQ(code(Endpoint::loopback("http://localhost:81/").error()), "dav.invalid_endpoint");
  EXPECT_EQ(code(Endpoint::loopback("http://127.0.0.2/").error()), "dav.invalid_endpoint");
  EXPECT_TRUE(Endpoint::loopback("https://localhost/"));
}

// Segments are raw names, not URL text, so a percent sign is data: "x%y" becomes "x%25y". The flag
// adds the closing slash of a collection, except that an empty list gives empty text and not "/".
TEST(ResourcePath, Segments) {
  EXPECT_EQ(ResourcePath::from_segments({"a"}, false)->text(), "a");
  EXPECT_EQ(ResourcePath::from_segments({"a"}, true)->text(), "a/");
  EXPECT_EQ(ResourcePath::from_segments({}, true)->text(), "");
  EXPECT_EQ(ResourcePath::from_segments({"a b", "é"}, false)->text(), "a%20b/%C3%A9");
  EXPECT_EQ(ResourcePath::from_segments({"x%y"}, false)->text(), "x%25y");
  EXPECT_EQ(ResourcePath::from_segments({"#a  b", "tarnwick-v1", "0", "0f.json~"}, true)->text(),
            "%23a%20%20b/tarnwick-v1/0/0f.json~/");
  // encode_segment escapes the 0x7F byte that from_segments refuses further down, so escaping a
  // name does not check it.
  EXPECT_EQ(encode_segment("\x7f\xe2\x82\xacz"), "%7F%E2%82%ACz");
  EXPECT_EQ(ResourcePath::from_segments({"q?#{}^`\"<>"}, false)->text(),
            "q%3F%23%7B%7D%5E%60%22%3C%3E");
  // "\xc2\x9f" is valid UTF-8 for a control character, whereas "\xff" is not UTF-8 at all. The
  // good first segment shows that later segments are checked too.
  for (std::string bad : {"", ".", "..", "a/b", "a\\b", "tab\t", "del\x7f", "\xc2\x9f", "\xff"}) {
    auto path = ResourcePath::from_segments({"ok", bad}, false);
    ASSERT_FALSE(path) << bad;
    EXPECT_EQ(code(path.error()), "dav.invalid_path");
  }
  // The endpoint ends in a slash and a path has no leading one, so the two join without a
  // separator. The default path is the endpoint itself.
  const auto endpoint = *Endpoint::make("https://h/dav/");
  EXPECT_EQ(endpoint.url(ResourcePath()), "https://h/dav/");
  EXPECT_EQ(endpoint.url(*ResourcePath::from_segments({"f", "x"}, false)), "https://h/dav/f/x");
}

// A member's path is the path of its folder's segments followed by its name, with the same
// refusals whether the bad segment is the folder's or the name; with a first segment, the path of
// that segment, the folder's and the name.
TEST(ResourcePath, Member) {
  // The empty folder covers a name directly under the root, and the last one needs escaping in
  // both of its segments.
  const std::vector<std::vector<std::string>> folders = {
      {}, {"a"}, {"#a  b", "tarnwick-v1", "0"}, {"é", "x%y"}};
  for (const auto& folder : folders) {
    // "\xc2\xa0" is U+00A0, the first code point past the control range, so it must pass while
    // "\xc2\x80" below must not.
    for (std::string name : {"0f.json~", "q?#{}^`\"<>", "\xe2\x82\xacz", "a b", "\xc2\xa0"}) {
      std::vector<std::string> segments = folder;
      segments.push_back(name);
      auto member = ResourcePath::member(folder, name);
      ASSERT_TRUE(member) << name;
      EXPECT_EQ(*member, *ResourcePath::from_segments(segments, false)) << name;
      // The same list with the extra segment in front becomes the reference for the overload that
      // takes a first segment.
      segments.insert(segments.begin(), "pri vate");
      auto led = ResourcePath::member("pri vate", folder, name);
      ASSERT_TRUE(led) << name;
      EXPECT_EQ(*led, *ResourcePath::from_segments(segments, false)) << name;
    }
    // "\xc2" and "\xe2\x82" are UTF-8 sequences cut short, which must be refused even though they
    // start correctly.
    for (std::string bad : {"", ".", "..", "a/b", "a\\b", "tab\t", "del\x7f", "\xc2\x80", "\xc2",
                            "\xe2\x82", "\xff"}) {
      auto path = ResourcePath::member(folder, bad);
      ASSERT_FALSE(path) << bad;
      EXPECT_EQ(code(path.error()), "dav.invalid_path");
      // The bad segment is tried in each position in turn, as folder segment, name and first
      // segment, with good values around it so that the refusal can come from nowhere else.
      std::vector<std::string> refused = folder;
      refused.push_back(bad);
      EXPECT_FALSE(ResourcePath::member(refused, "x")) << bad;
      EXPECT_FALSE(ResourcePath::member("p", folder, bad)) << bad;
      EXPECT_FALSE(ResourcePath::member("p", refused, "x")) << bad;
      EXPECT_FALSE(ResourcePath::member(bad, folder, "x")) << bad;
    }
  }
  // A literal result, because the comparisons above would still hold if member() and
  // from_segments() went wrong in the same way.
  EXPECT_EQ(ResourcePath::member(folders[2], "é")->text(), "%23a%20%20b/tarnwick-v1/0/%C3%A9");
}

TEST(Endpoint, ResolveHref) {
  const auto endpoint = *Endpoint::make("https://h:8443/dav/");
  const std::string base = "https://h:8443/dav/folder/";
  // Accepted hrefs come back absolute and canonical. "/dav" without its slash counts as the
  // endpoint's own folder and keeps its spelling.
  const std::pair<std::string_view, std::string_view> accepted[] = {
      {"x", "https://h:8443/dav/folder/x"},
      {"/dav/folder/a%7eb", "https://h:8443/dav/folder/a~b"},
      {"https://h:8443/dav/", "https://h:8443/dav/"},
      {"/dav", "https://h:8443/dav"},
      {"/dav/folder/%20x", "https://h:8443/dav/folder/%20x"},
  };
  for (auto [href, expected] : accepted) {
    auto resolved = endpoint.resolve_href(base, href);
    ASSERT_TRUE(resolved) << href;
    EXPECT_EQ(*resolved, expected) << href;
  }
  // Host, port and scheme must all match the endpoint. "/davx" shares the text "/dav" but not the
  // segment, so a plain prefix comparison would not do. ".." is refused although from this base it
  // would land on /dav/, which is inside the endpoint.
  for (std::string_view href :
       {"/", "/other/", "https://other:8443/dav/x", "https://h:9443/dav/x", "http://h:8443/dav/x",
        "/dav/x?q", "/dav/x#f", "https://u@h:8443/dav/x", "/dav/%2e%2e/x", "/dav/..", "/dav/a\\b",
        "/davx", "..", "/dav/a%2fb%2f..", "/dav/%zz"}) {
    auto resolved = endpoint.resolve_href(base, href);
    ASSERT_FALSE(resolved) << href;
    EXPECT_EQ(code(resolved.error()), "dav.unsafe_href") << href;
  }
}

}  // namespace
}  // namespace vesk_webdav::endpoint
