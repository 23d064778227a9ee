// Parsing multistatus answers: structure, limits, refusals and the queries on a resource.
#include <vesk_webdav/multistatus.hpp>

#include <gtest/gtest.h>

namespace vesk_webdav::multistatus {
namespace {

// The result of make is dereferenced without a check while the globals are initialised, so this
// URL has to stay one that make accepts.
const endpoint::Endpoint kEndpoint = *endpoint::Endpoint::make("https://h/dav/");
constexpr std::string_view kRequest = "https://h/dav/f/";

// The span views the caller's characters as bytes without copying them, so invalid UTF-8 such as
// "\xff" reaches the parser unchanged.
std::expected<MultiStatus, Error> parse(std::string_view xml, const Limits& limits = {}) {
  return MultiStatus::parse(
      std::span(reinterpret_cast<const std::uint8_t*>(xml.data()), xml.size()), kEndpoint, kRequest,
      limits);
}

// Folding success into "ok" lets one string comparison cover both outcomes. The comparison is on
// the whole text, so display() has to yield the bare error code.
std::string code(const std::expected<MultiStatus, Error>& result) {
  return result ? "ok" : std::string(result.error().display());
}

// Both arguments go in without escaping, which lets callers pass markup as well as text.
std::string response(std::string_view href, std::string_view inner) {
  return "<d:response><d:href>" + std::string(href) + "</d:href>" + std::string(inner) +
         "</d:response>";
}

// The XML declaration is exactly 38 characters long, and the encoding check in Refusals cuts it
// off with substr(38); a change to its wording has to change that number too.
std::string document(std::string_view body) {
  return R"(<?xml version="1.0" encoding="utf-8"?><d:multistatus xmlns:d="DAV:">)" +
         std::string(body) + "</d:multistatus>";
}

TEST(MultiStatus, ParsesResourcesPropertiesAndQueries) {
  const std::string xml = document(
      response("/dav/f/",
               "<d:propstat><d:prop><d:resourcetype><d:collection/></d:resourcetype>"
               "<x:color xmlns:x=\"urn:x\">re<b>d</b><!--c-->!</x:color></d:prop>"
               "<d:status>HTTP/1.1 200 OK</d:status></d:propstat>") +
      response("x.json",
               "<d:propstat><d:prop><d:getetag>\n \"abc\" </d:getetag>"
               "<d:getcontentlength> +42 </d:getcontentlength></d:prop>"
               "<d:status>HTTP/1.1 200 OK</d:status></d:propstat>"
               "<d:propstat><d:prop><d:resourcetype><d:collection/></d:resourcetype>"
               "<d:displayname/></d:prop>"
               "<d:status>HTTP/1.1 404 Not Found</d:status></d:propstat>") +
      response("gone", "<d:status>HTTP/2 404</d:status>") + "<d:sync-token> tok </d:sync-token>");
  auto parsed = parse(xml);
  ASSERT_TRUE(parsed) << parsed.error().debug();
  // Fatal on mismatch, because the lines below index resources 0 to 2.
  ASSERT_EQ(parsed->resources.size(), 3u);
  const Resource& folder = parsed->resources[0];
  EXPECT_EQ(folder.href, "https://h/dav/f/");
  EXPECT_TRUE(folder.is_collection());
  // The 200 here belongs to a propstat group; a resource has its own status only when the status
  // sits directly in the response, as for "gone".
  EXPECT_FALSE(folder.status);
  const Property* color = folder.property("urn:x", "color");
  ASSERT_NE(color, nullptr);
  // Text is gathered through nested elements and skips comments: "re" + "d" + "!".
  EXPECT_EQ(color->text, "red!");
  // The child b has no namespace, since xmlns:x binds only the prefix x and no default is
  // declared. The comment does not count as a child.
  EXPECT_EQ(color->children, (std::vector<PropertyName>{{"", "b"}}));
  EXPECT_EQ(color->xml, "<x:color xmlns:x=\"urn:x\">re<b>d</b><!--c-->!</x:color>");
  // The slice is the source markup as written: the d prefix is declared on the root and is not
  // added here.
  EXPECT_EQ(folder.properties[0].properties[0].xml,
            "<d:resourcetype><d:collection/></d:resourcetype>");

  const Resource& file = parsed->resources[1];
  EXPECT_EQ(file.href, "https://h/dav/f/x.json");
  EXPECT_FALSE(file.is_collection());  // only in the 404 group
  // Surrounding whitespace is dropped but the quotes stay, as they are part of the etag.
  EXPECT_EQ(file.etag(), "\"abc\"");
  // The padding and the plus sign in " +42 " are both accepted.
  EXPECT_EQ(file.content_length(), 42u);
  // The lookup passes over the 404 group, yet the raw list still holds the property, as the next
  // check shows.
  EXPECT_EQ(file.property("DAV:", "displayname"), nullptr);
  EXPECT_EQ(file.properties[1].properties[1].xml, "<d:displayname/>");
  EXPECT_EQ(parsed->resources[2].status, 404);
  EXPECT_TRUE(parsed->has_failures());
  // Unlike the etag, the sync token keeps its surrounding spaces.
  EXPECT_EQ(parsed->sync_token, " tok ");
}

TEST(MultiStatus, Refusals) {
  const std::string ok_props =
      "<d:propstat><d:prop/><d:status>HTTP/1.1 200 OK</d:status></d:propstat>";
  const std::pair<std::string, std::string_view> cases[] = {
      {"<multistatus/>", "dav.invalid_xml"},
      {"<m:multistatus xmlns:m=\"urn:other\"/>", "dav.invalid_xml"},
      {"<!DOCTYPE d:multistatus><d:multistatus xmlns:d=\"DAV:\"/>", "dav.invalid_xml"},
      {"<!DOCTYPE x [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><x>&e;</x>", "dav.invalid_xml"},
      {document("<d:response>"), "dav.invalid_xml"},
      {document(response("a", "<d:status>HTTP/1.1 200 OK</d:status>" + ok_props)),
       "dav.invalid_xml"},
      {document(response("a", "")), "dav.invalid_xml"},
      {document("<d:response>" + ok_props + "</d:response>"), "dav.invalid_xml"},
      {document("<d:response><d:href>a</d:href><d:href>b</d:href>" + ok_props + "</d:response>"),
       "dav.invalid_xml"},
      {document("<d:response><d:href><!--x-->a</d:href>" + ok_props + "</d:response>"),
       "dav.invalid_xml"},
      {document(response("a%7e", ok_props) + response("a~", ok_props)), "dav.invalid_xml"},
      {document(response("a", "<d:status>HTTP/1.1 20 OK</d:status>")), "dav.invalid_xml"},
      {document(response("a", "<d:status>HTTP/1.1 600 OK</d:status>")), "dav.invalid_xml"},
      {document(response("a", "<d:status>HTTP/3 200 OK</d:status>")), "dav.invalid_xml"},
      {document(response("a", "<d:propstat><d:prop/></d:propstat>")), "dav.invalid_xml"},
      {document(response("a", "<d:propstat><d:status>HTTP/1.1 200 OK</d:status></d:propstat>")),
       "dav.invalid_xml"},
      {document(response("/elsewhere/", ok_props)), "dav.unsafe_href"},
      {document(response("https://evil/dav/f/", ok_props)), "dav.unsafe_href"},
      {document(response("..", ok_props)), "dav.unsafe_href"},
      {document("<d:response><d:href>a</d:href>" + ok_props + "</d:response>") + "\xff",
       "dav.invalid_xml"},
      {"<x:y xmlns:d=\"DAV:\"><undeclared:z/></x:y>", "dav.invalid_xml"},
  };
  for (const auto& [xml, expected] : cases) EXPECT_EQ(code(parse(xml)), expected) << xml;
  // The document's own encoding declaration does not change how it is read.
  EXPECT_EQ(code(parse("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>" +
                       document(response("caf\xc3\xa9", ok_props)).substr(38))),
            "ok");
}

TEST(MultiStatus, StatusLines) {
  EXPECT_EQ(parse_status("HTTP/1.1 404 Not Found"), 404);
  EXPECT_EQ(parse_status("  HTTP/2.0\t207  "), 207);
  EXPECT_EQ(parse_status("HTTP/1.0 100"), 100);
  // Codes need exactly three digits from 100 to 599: "099" has the length but falls below the
  // range, and "600" is just above it.
  for (std::string_view bad : {"HTTP/1.1", "HTTP/1.1 20", "HTTP/1.1 2000", "HTTP/1.1 600",
                               "HTTP/1.1 099", "http/1.1 200", "HTTP/3 200", "HTTP/1.1 2x0"}) {
    EXPECT_FALSE(parse_status(bad)) << bad;
  }
}

TEST(MultiStatus, ResponseCountNodeCountDepthAndSize) {
  const std::string props =
      "<d:propstat><d:prop/><d:status>HTTP/1.1 200 OK</d:status></d:propstat>";
  std::string many;
  // Each href is distinct because a repeated one would fail as dav.invalid_xml before the count
  // could be tested.
  for (int i = 0; i < 10000; ++i) many += response("r" + std::to_string(i), props);
  auto exact = parse(document(many));
  ASSERT_TRUE(exact) << exact.error().debug();
  EXPECT_EQ(exact->resources.size(), 10000u);
  EXPECT_EQ(code(parse(document(many + response("one-more", props)))), "dav.limit");

  // 64 ancestors at most: the document, the root and 62 nested elements hold a text node.
  auto nested = [](int levels) {
    std::string open, close;
    for (int i = 0; i < levels; ++i) {
      open += "<e>";
      close = "</e>" + close;
    }
    return document(open + "t" + close);
  };
  EXPECT_EQ(code(parse(nested(62))), "ok");
  EXPECT_EQ(code(parse(nested(63))), "dav.limit");

  Limits few;
  // The document and the root count as nodes too, so eight children reach 10 and a ninth makes 11.
  few.max_nodes = 10;
  EXPECT_EQ(code(parse(document("<a/><b/><c/><d/><e/><f/><g/><h/>"), few)), "ok");
  EXPECT_EQ(code(parse(document("<a/><b/><c/><d/><e/><f/><g/><h/><i/>"), few)), "dav.limit");

  // Exactly the largest body parses; one byte more is refused before parsing.
  std::string body = document(response("x", props) + "<!--");
  const std::string tail = "-->" + std::string("</d:multistatus>");
  // Removes the closing tag that document() placed after the open comment, so that the padding can
  // follow "<!--" directly.
  body = body.substr(0, body.size() - std::string_view("</d:multistatus>").size());
  // Padding inside a comment grows the size without adding nodes. The subtraction is unsigned, so
  // body and tail together must stay below 8388608 bytes (8 MiB).
  body += std::string(8388608 - body.size() - tail.size(), 'p');
  body += tail;
  ASSERT_EQ(body.size(), 8388608u);
  EXPECT_EQ(code(parse(body)), "ok");
  EXPECT_EQ(code(parse(body + " ")), "dav.limit");
  // Dropping one byte and adding two gives 8388609. The input is also malformed and not UTF-8, so
  // dav.limit shows that the size is checked first.
  EXPECT_EQ(code(parse(body.substr(1) + std::string("\xff\xff"))), "dav.limit");
}

TEST(MultiStatus, DebugFormsNameTheirFields) {
  auto parsed = parse(document(response("a", "<d:status>HTTP/1.1 200 OK</d:status>")));
  ASSERT_TRUE(parsed);
  // The literal pins field names, order and the Some/None notation, so a new or renamed field has
  // to be reflected here.
  EXPECT_EQ(debug(*parsed),
            "MultiStatus { resources: [Resource { href: \"https://h/dav/f/a\", properties: [], "
            "status: Some(200) }], sync_token: None }");
}

}  // namespace
}  // namespace vesk_webdav::multistatus
