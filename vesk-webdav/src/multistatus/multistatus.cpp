// The multistatus parser on expat: namespaces on, document type declarations refused, node,
// depth and response limits counted in the handlers while the document is read, a small tree of
// the document built on the way, then the tree walked into resources.
#include <vesk_log/utf8.hpp>
#include <vesk_webdav/multistatus.hpp>

#include <expat.h>

#include <limits>
#include <unordered_set>
#include <vector>

namespace vesk_webdav::multistatus {

namespace {

// Parses a WebDAV multistatus document into resources and answers questions about them. The body
// is checked for size and UTF-8, then expat's callbacks build a flat node list linked by indexes
// while enforcing the limits, and a read-only view over that list is walked into resources. Each
// href is resolved against the endpoint on the way, and one bad response fails the whole answer.
// Property XML is cut from the original bytes by recorded offsets, so the body must stay alive and
// unchanged until the walk ends. The lookups at the end work on the finished resources alone.
constexpr char kSeparator = '\x01';  // cannot appear in an XML 1.0 document
// Marks a missing link or a search without a result; it is not a valid node index.
constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();

// Nodes refer to each other by index because they live in a vector that moves them as it grows.
// Children form a chain: `first_child`, then `next` until kNone; `last_child` makes appending
// cheap.
struct Node {
  enum Kind : std::uint8_t { Element, Text, Other };
  Kind kind = Element;
  std::uint32_t first_child = kNone;
  std::uint32_t last_child = kNone;
  std::uint32_t next = kNone;
  PropertyName name;
  std::string text;
  // Byte offsets into the body, set for elements: where the start tag begins, how long it is, and
  // one past the end of the element.
  std::size_t start = 0;
  std::size_t start_length = 0;
  std::size_t end = 0;
};

bool is_dav(const Node& node, std::string_view local) {
  return node.kind == Node::Element && node.name.namespace_name == "DAV:" &&
         node.name.local == local;
}

bool is_ascii_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && is_ascii_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_ascii_space(text.back())) text.remove_suffix(1);
  return text;
}

// The document's tree, built by the expat handlers; node 0 is the document.
class Builder {
 public:
  Builder(XML_Parser parser, const Limits& limits) : parser_(parser), limits_(limits) {
    // The document itself takes index 0 and stays at the bottom of `open_`, so add() always finds
    // a parent.
    nodes_.push_back(Node{.kind = Node::Other});
    open_.push_back(0);
  }

  // Empties the builder's list, so it is to be called once, after parsing.
  std::vector<Node> take_nodes() { return std::move(nodes_); }
  const std::optional<Error>& failure() const { return failure_; }

  // Expat hands back the user data pointer, which read_tree sets to the builder. Attributes are
  // not kept in the tree.
  static void XMLCALL on_start(void* self, const XML_Char* name, const XML_Char** attributes) {
    static_cast<Builder*>(self)->start(name);
    (void)attributes;
  }
  static void XMLCALL on_end(void* self, const XML_Char*) { static_cast<Builder*>(self)->end(); }
  static void XMLCALL on_text(void* self, const XML_Char* text, int length) {
    static_cast<Builder*>(self)->text(std::string_view(text, static_cast<std::size_t>(length)));
  }
  static void XMLCALL on_other(void* self, const XML_Char*, const XML_Char*) {
    static_cast<Builder*>(self)->other();
  }
  static void XMLCALL on_comment(void* self, const XML_Char*) {
    static_cast<Builder*>(self)->other();
  }
  static void XMLCALL on_doctype(void* self, const XML_Char*, const XML_Char*, const XML_Char*,
                                 int) {
    static_cast<Builder*>(self)->fail(Error::Xml{});
  }
  static void XMLCALL on_entity(void* self, const XML_Char*, int, const XML_Char*, int,
                                const XML_Char*, const XML_Char*, const XML_Char*,
                                const XML_Char*) {
    static_cast<Builder*>(self)->fail(Error::Xml{});
  }

 private:
  void fail(Error error) {
    // The first failure wins, so a limit that was hit is not replaced by a later error.
    if (!failure_) failure_.emplace(std::move(error));
    // XML_FALSE makes the stop final. Expat may still deliver a few callbacks after it, which is
    // why the handlers test `failure_`.
    XML_StopParser(parser_, XML_FALSE);
  }

  // Adds a node under the innermost open element; false (and the parse stopped) past a limit.
  bool add(Node node) {
    if (failure_) return false;
    // The document node counts too: with max_nodes at 3, two more nodes fit.
    if (nodes_.size() >= limits_.max_nodes) {
      fail(Error::Limit{});
      return false;
    }
    // A node's ancestors are the open elements and the document.
    if (open_.size() > limits_.max_depth) {
      // With max_depth at 2, a child of the root is accepted, but anything inside that child is
      // not, text and comments included.
      fail(Error::Limit{});
      return false;
    }
    const auto index = static_cast<std::uint32_t>(nodes_.size());
    // The links are set before push_back, because growing the vector would leave `parent`
    // dangling.
    Node& parent = nodes_[open_.back()];
    if (parent.last_child == kNone) {
      parent.first_child = index;
    } else {
      nodes_[parent.last_child].next = index;
    }
    parent.last_child = index;
    nodes_.push_back(std::move(node));
    return true;
  }

  void start(const XML_Char* qualified) {
    text_open_ = false;
    Node node;
    const std::string_view full(qualified);
    // Expat joins namespace and local name with the separator, so "DAV:\x01href" splits into
    // "DAV:" and "href". A name without a namespace arrives without a separator.
    if (const auto at = full.find(kSeparator); at != std::string_view::npos) {
      node.name.namespace_name = std::string(full.substr(0, at));
      node.name.local = std::string(full.substr(at + 1));
    } else {
      node.name.local = std::string(full);
    }
    // These refer to the event being handled, so they have to be read inside the callback.
    node.start = static_cast<std::size_t>(XML_GetCurrentByteIndex(parser_));
    node.start_length = static_cast<std::size_t>(XML_GetCurrentByteCount(parser_));
    // Responses are counted as they open, so that a huge answer stops early.
    if (open_.size() == 2 && is_dav(nodes_[open_[1]], "multistatus") &&
        node.name.namespace_name == "DAV:" && node.name.local == "response") {
      if (responses_ >= limits_.max_responses) {
        fail(Error::Limit{});
        return;
      }
      ++responses_;
    }
    if (!add(std::move(node))) return;
    open_.push_back(static_cast<std::uint32_t>(nodes_.size() - 1));
  }

  void end() {
    text_open_ = false;
    // After a failure the matching start may not have been pushed, so popping would close the
    // wrong element.
    if (failure_ || open_.size() <= 1) return;
    Node& node = nodes_[open_.back()];
    // For <a>x</a> at offset 10 the end tag is at 14 with 4 bytes, so `end` is 18. For <a/> the
    // count is 0, and `end` is 10 + 4 = 14.
    const auto count = static_cast<std::size_t>(XML_GetCurrentByteCount(parser_));
    // An empty-element tag ends where it starts.
    node.end = count == 0 ? node.start + node.start_length
                          : static_cast<std::size_t>(XML_GetCurrentByteIndex(parser_)) + count;
    open_.pop_back();
  }

  void text(std::string_view piece) {
    if (failure_) return;
    if (text_open_) {
      // Expat may deliver one run of text in several calls. The last node is still that run, since
      // every start, end, comment or instruction clears `text_open_`.
      nodes_[nodes_.size() - 1].text.append(piece);
      return;
    }
    Node node{.kind = Node::Text};
    node.text = std::string(piece);
    if (add(std::move(node))) text_open_ = true;
  }

  // A comment or processing instruction splits the text around it into two nodes, and counts
  // towards the node limit itself.
  void other() {
    text_open_ = false;
    add(Node{.kind = Node::Other});
  }

  XML_Parser parser_;
  const Limits& limits_;
  std::vector<Node> nodes_;
  std::vector<std::uint32_t> open_;
  std::uint32_t responses_ = 0;
  bool text_open_ = false;
  std::optional<Error> failure_;
};

// Doing nothing here leaves `text_open_` as it is, so CDATA content joins the text around it:
// a<![CDATA[b]]>c becomes one node "abc".
void XMLCALL on_cdata_edge(void*) {}

std::expected<std::vector<Node>, Error> read_tree(std::span<const std::uint8_t> body,
                                                  const Limits& limits) {
  // Naming the encoding overrides one declared in the document, which fits the UTF-8 check made by
  // the caller.
  XML_Parser parser = XML_ParserCreateNS("UTF-8", kSeparator);
  if (!parser) return std::unexpected(Error(Error::Xml{}));
  Builder builder(parser, limits);
  XML_SetUserData(parser, &builder);
  XML_SetElementHandler(parser, &Builder::on_start, &Builder::on_end);
  XML_SetCharacterDataHandler(parser, &Builder::on_text);
  XML_SetProcessingInstructionHandler(parser, &Builder::on_other);
  XML_SetCommentHandler(parser, &Builder::on_comment);
  XML_SetCdataSectionHandler(parser, &on_cdata_edge, &on_cdata_edge);
  XML_SetStartDoctypeDeclHandler(parser, &Builder::on_doctype);
  XML_SetEntityDeclHandler(parser, &Builder::on_entity);
  XML_SetParamEntityParsing(parser, XML_PARAM_ENTITY_PARSING_NEVER);
  const XML_Status status = XML_Parse(parser, reinterpret_cast<const char*>(body.data()),
                                      static_cast<int>(body.size()), XML_TRUE);
  // The builder's failure goes first: stopping the parser also makes XML_Parse report an error,
  // and a limit would otherwise come out as an Xml error.
  std::optional<Error> failure = builder.failure();
  if (!failure && status != XML_STATUS_OK) failure.emplace(Error::Xml{});
  std::vector<Node> nodes = builder.take_nodes();
  XML_ParserFree(parser);
  if (failure) return std::unexpected(std::move(*failure));
  return nodes;
}

// Holds references to the nodes and the body without owning them, so both must outlive it.
class Tree {
 public:
  Tree(const std::vector<Node>& nodes, std::span<const std::uint8_t> body)
      : nodes_(nodes), body_(body) {}

  const Node& at(std::uint32_t index) const { return nodes_[index]; }

  // Visits the children in document order and cannot be stopped early; callers that want to stop
  // test a flag in their callback.
  template <typename F>
  void each_child(std::uint32_t index, F&& f) const {
    for (std::uint32_t child = nodes_[index].first_child; child != kNone;
         child = nodes_[child].next) {
      f(child);
    }
  }

  // The single {DAV:}local child element.
  std::expected<std::uint32_t, Error> one(std::uint32_t element, std::string_view local) const {
    std::uint32_t found = kNone;
    int count = 0;
    each_child(element, [&](std::uint32_t child) {
      if (is_dav(nodes_[child], local)) {
        if (count++ == 0) found = child;
      }
    });
    // A missing child and a repeated one are the same error.
    if (count != 1) return std::unexpected(Error(Error::Xml{}));
    return found;
  }

  // The text of the element's first child when that child is text.
  std::optional<std::string> first_text(std::uint32_t element) const {
    // An empty element gives nullopt, and so does one that opens with a comment or a child
    // element.
    const std::uint32_t child = nodes_[element].first_child;
    if (child == kNone || nodes_[child].kind != Node::Text) return std::nullopt;
    return nodes_[child].text;
  }

  // Collects text at every level in document order. The recursion is bounded by the depth limit
  // enforced while building.
  void all_text(std::uint32_t element, std::string& out) const {
    each_child(element, [&](std::uint32_t child) {
      if (nodes_[child].kind == Node::Text) {
        out += nodes_[child].text;
      } else if (nodes_[child].kind == Node::Element) {
        all_text(child, out);
      }
    });
  }

  Property property(std::uint32_t element) const {
    const Node& node = nodes_[element];
    Property property;
    property.name = node.name;
    all_text(element, property.text);
    each_child(element, [&](std::uint32_t child) {
      if (nodes_[child].kind == Node::Element) property.children.push_back(nodes_[child].name);
    });
    // Guards the subtraction and the slice. The slice is the source as written, so a namespace
    // prefix declared on an outer element is not declared again in it.
    if (node.end >= node.start && node.end <= body_.size()) {
      property.xml.assign(reinterpret_cast<const char*>(body_.data()) + node.start,
                          node.end - node.start);
    }
    return property;
  }

 private:
  const std::vector<Node>& nodes_;
  std::span<const std::uint8_t> body_;
};

std::expected<std::uint16_t, Error> status_of(const Tree& tree, std::uint32_t element) {
  auto text = tree.first_text(element);
  if (!text) return std::unexpected(Error(Error::Xml{}));
  return parse_status(*text);
}

bool is_success(std::uint16_t status) {
  return status >= 200 && status <= 299;
}

}  // namespace

// Reads a status line such as "HTTP/1.1 207 Multi-Status" and returns 207. What follows the code
// is ignored and may be absent. A vertical tab does not separate words here, although trim()
// strips it.
std::expected<std::uint16_t, Error> parse_status(std::string_view text) {
  std::vector<std::string_view> pieces;
  std::size_t i = 0;
  while (i < text.size() && pieces.size() < 2) {
    while (i < text.size() && is_ascii_space(text[i]) && text[i] != '\v') ++i;
    const std::size_t start = i;
    while (i < text.size() && !(is_ascii_space(text[i]) && text[i] != '\v')) ++i;
    if (i > start) pieces.push_back(text.substr(start, i - start));
  }
  const std::unexpected<Error> bad(Error(Error::Xml{}));
  if (pieces.size() < 2) return bad;
  const std::string_view version = pieces[0];
  if (version != "HTTP/1.0" && version != "HTTP/1.1" && version != "HTTP/2" &&
      version != "HTTP/2.0") {
    return bad;
  }
  const std::string_view code = pieces[1];
  // Exactly three digits, which also keeps `value` far from overflow: 2, 20, 207.
  if (code.size() != 3) return bad;
  int value = 0;
  for (char c : code) {
    if (c < '0' || c > '9') return bad;
    value = value * 10 + (c - '0');
  }
  if (value < 100 || value > 599) return bad;
  return static_cast<std::uint16_t>(value);
}

std::expected<MultiStatus, Error> MultiStatus::parse(std::span<const std::uint8_t> body,
                                                     const endpoint::Endpoint& endpoint,
                                                     std::string_view request_url,
                                                     const Limits& limits) {
  // Checked first, so an oversized body costs neither a UTF-8 scan nor a parse.
  if (body.size() > limits.max_bytes) return std::unexpected(Error(Error::Limit{}));
  const std::string_view text(reinterpret_cast<const char*>(body.data()), body.size());
  if (!vesk_log::is_valid_utf8(text)) return std::unexpected(Error(Error::Xml{}));
  auto nodes = read_tree(body, limits);
  if (!nodes) return std::unexpected(std::move(nodes.error()));
  const Tree tree(*nodes, body);

  std::uint32_t root = kNone;
  tree.each_child(0, [&](std::uint32_t child) {
    // Comments and instructions before the root element are skipped.
    if (root == kNone && tree.at(child).kind == Node::Element) root = child;
  });
  if (root == kNone || !is_dav(tree.at(root), "multistatus")) {
    return std::unexpected(Error(Error::Xml{}));
  }

  MultiStatus answer;
  // Holds resolved hrefs, so two spellings of one URL such as "a%62" and "ab" count as a
  // duplicate, which is an error.
  std::unordered_set<std::string> seen;
  std::optional<Error> failure;
  tree.each_child(root, [&](std::uint32_t response) {
    if (failure || !is_dav(tree.at(response), "response")) return;
    auto fail = [&](Error error) { failure.emplace(std::move(error)); };
    if (answer.resources.size() >= limits.max_responses) return fail(Error::Limit{});
    auto href_element = tree.one(response, "href");
    if (!href_element) return fail(href_element.error());
    auto href_text = tree.first_text(*href_element);
    if (!href_text) return fail(Error::Xml{});
    // An href may be relative, so it is joined to the request's URL; one that leads outside the
    // endpoint fails the whole answer.
    auto href = endpoint.resolve_href(request_url, trim(*href_text));
    if (!href) return fail(href.error());
    if (!seen.insert(*href).second) return fail(Error::Xml{});

    Resource resource;
    resource.href = std::move(*href);
    // Counted by hand because the status may be absent here, which one() would treat as an error.
    int statuses = 0;
    std::uint32_t status_element = kNone;
    tree.each_child(response, [&](std::uint32_t child) {
      if (is_dav(tree.at(child), "status") && statuses++ == 0) status_element = child;
    });
    if (statuses > 1) return fail(Error::Xml{});
    if (statuses == 1) {
      auto status = status_of(tree, status_element);
      if (!status) return fail(status.error());
      resource.status = *status;
    }
    tree.each_child(response, [&](std::uint32_t propstat) {
      if (failure || !is_dav(tree.at(propstat), "propstat")) return;
      auto status_node = tree.one(propstat, "status");
      if (!status_node) return fail(status_node.error());
      auto status = status_of(tree, *status_node);
      if (!status) return fail(status.error());
      auto prop = tree.one(propstat, "prop");
      if (!prop) return fail(prop.error());
      PropertyStatus group;
      group.status = *status;
      tree.each_child(*prop, [&](std::uint32_t child) {
        if (tree.at(child).kind == Node::Element) group.properties.push_back(tree.property(child));
      });
      resource.properties.push_back(std::move(group));
    });
    if (failure) return;
    // Both sides are equal when a response has both a status and property groups, or neither.
    // Exactly one of the two is required.
    if (resource.status.has_value() == !resource.properties.empty()) return fail(Error::Xml{});
    answer.resources.push_back(std::move(resource));
  });
  if (failure) return std::unexpected(std::move(*failure));

  std::uint32_t token = kNone;
  tree.each_child(root, [&](std::uint32_t child) {
    if (token == kNone && is_dav(tree.at(child), "sync-token")) token = child;
  });
  // The first sync-token is taken untrimmed; an empty element leaves the token absent.
  if (token != kNone) answer.sync_token = tree.first_text(token);
  return answer;
}

// A failed property group counts as well, so a resource that merely lacks one requested property,
// reported with 404, makes this true.
bool MultiStatus::has_failures() const {
  for (const Resource& resource : resources) {
    if (resource.status && !is_success(*resource.status)) return true;
    for (const PropertyStatus& group : resource.properties) {
      if (!is_success(group.status)) return true;
    }
  }
  return false;
}

// Groups with a status outside 200 to 299 are skipped, so a property reported as 404 is not found.
// The pointer refers into this resource and is valid only while its lists stay unchanged.
const Property* Resource::property(std::string_view namespace_name, std::string_view local) const {
  for (const PropertyStatus& group : properties) {
    if (!is_success(group.status)) continue;
    for (const Property& property : group.properties) {
      if (property.name.namespace_name == namespace_name && property.name.local == local) {
        return &property;
      }
    }
  }
  return nullptr;
}

bool Resource::is_collection() const {
  const Property* type = property("DAV:", "resourcetype");
  if (!type) return false;
  for (const PropertyName& child : type->children) {
    if (child.namespace_name == "DAV:" && child.local == "collection") return true;
  }
  return false;
}

// Only outer whitespace is removed; quotes and a "W/" prefix stay. An empty property gives an
// empty string, not nullopt.
std::optional<std::string> Resource::etag() const {
  const Property* tag = property("DAV:", "getetag");
  if (!tag) return std::nullopt;
  return std::string(trim(tag->text));
}

// A missing property and one that is not a valid number both give nullopt.
std::optional<std::uint64_t> Resource::content_length() const {
  const Property* length = property("DAV:", "getcontentlength");
  if (!length) return std::nullopt;
  return parse_content_length(trim(length->text));
}

std::optional<std::uint64_t> parse_content_length(std::string_view text) {
  // One leading plus is accepted, so "+12" is 12, but "+" alone is refused by the next test.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, as the product would wrap around. At 1844674407370955161 a
    // further 5 still fits and gives the largest 64-bit value, while a 6 is refused.
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

}  // namespace vesk_webdav::multistatus
