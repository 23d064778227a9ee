/*
 * Parses YAML text into an arena of typed nodes, turns that arena into JSON values, and writes
 * JSON values back out as YAML. On reading, libyaml events drive a builder that keeps open
 * containers on a stack and their finished children in one shared list, then moves those children
 * into the document's child pool when the container closes. Aliases are expanded into real copies,
 * so limits on node count and depth bound the result. Writing walks the JSON value recursively and
 * feeds events to a libyaml emitter. It reuses the reader's scalar typing to decide which strings
 * need quotes, so text such as "true" reads back as a string.
 */
#include "yaml_tree.hpp"

#include <yaml.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "../errors.hpp"

namespace vesk_script_protocol::format::yaml {

namespace {

// libyaml expands the !! shorthand before the builder sees it, so !!str arrives as this prefix
// followed by str.
constexpr std::string_view kCoreTagPrefix = "tag:yaml.org,2002:";

std::string at(const yaml_mark_t& mark) {
  return fmt::format("at line {} column {}", mark.line + 1, mark.column + 1);
}

// Empty text is rejected, so a bare "-" or "0x" with no digits after it does not pass as a number.
bool all_of(std::string_view text, bool (*accept)(char)) {
  if (text.empty()) return false;
  for (char c : text) {
    if (!accept(c)) return false;
  }
  return true;
}
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}
bool is_octal(char c) {
  return c >= '0' && c <= '7';
}
bool is_hex(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// [-+]?(\.[0-9]+|[0-9]+(\.[0-9]*)?)([eE][-+]?[0-9]+)?
bool is_core_float(std::string_view text) {
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
  // The digits on each side of the point are counted because one side may be empty but not both:
  // "1." and ".5" pass, "." does not.
  std::size_t whole = 0;
  while (i < text.size() && is_digit(text[i])) ++i, ++whole;
  std::size_t fraction = 0;
  bool point = false;
  if (i < text.size() && text[i] == '.') {
    point = true;
    ++i;
    while (i < text.size() && is_digit(text[i])) ++i, ++fraction;
  }
  if (whole == 0 && !(point && fraction > 0)) return false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
    std::size_t exponent = 0;
    while (i < text.size() && is_digit(text[i])) ++i, ++exponent;
    // An exponent mark needs at least one digit after it, so "1e" and "1e+" stay strings.
    if (exponent == 0) return false;
  }
  return i == text.size();
}

// Types a plain scalar by the core schema into `node`.
void type_plain(std::string_view text, Node& node) {
  // An empty plain scalar is a null, which is how a key with nothing after its colon gets its
  // value.
  if (text.empty() || text == "~" || text == "null" || text == "Null" || text == "NULL") {
    node.kind = Kind::Null;
    return;
  }
  if (text == "true" || text == "True" || text == "TRUE" || text == "false" || text == "False" ||
      text == "FALSE") {
    node.kind = Kind::Boolean;
    node.boolean = text[0] == 't' || text[0] == 'T';
    return;
  }
  // Integers are tried before floats because the float pattern also matches plain digits. The sign
  // is split off first, and leading zeros stay decimal, so "010" is 10.
  std::string_view digits = text;
  bool negative = false;
  if (!digits.empty() && (digits[0] == '-' || digits[0] == '+')) {
    negative = digits[0] == '-';
    digits.remove_prefix(1);
  }
  if (all_of(digits, is_digit)) {
    std::uint64_t value = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error == std::errc() && end == digits.data() + digits.size()) {
      // Non-negative integers are stored as Unsigned, and so is "-0". Signed therefore holds only
      // values below zero, and one integer never has two kinds.
      if (!negative || value == 0) {
        node.kind = Kind::Unsigned;
        node.unsigned_value = value;
        return;
      }
      // The magnitude may be one more than the largest signed value, since the smallest signed
      // value is -9223372036854775808. Anything further below falls through to the float branch.
      if (value <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1) {
        node.kind = Kind::Signed;
        // Negation is done in unsigned arithmetic, where wrapping is defined: for "-5" the value 0
        // - 5 wraps to 2^64 - 5, which converts to -5. Negating after the cast would overflow for
        // the smallest value.
        node.signed_value = static_cast<std::int64_t>(0 - value);
        return;
      }
    }
    // Too large for 64 bits: a float.
  }
  // Works on the whole text, not the sign-stripped digits, so "0x1F" is 31 and "0o17" is 15 while
  // "-0x1F" ends up a string. Digits too large for 64 bits also return false, and the text then
  // becomes a string because the float pattern has no radix form.
  auto radix = [&](std::string_view prefix, int base, bool (*accept)(char)) {
    // The prefix test must come first: substr(2) throws on text shorter than two characters.
    if (!text.starts_with(prefix) || !all_of(text.substr(2), accept)) return false;
    std::uint64_t value = 0;
    auto rest = text.substr(2);
    auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), value, base);
    if (error != std::errc() || end != rest.data() + rest.size()) return false;
    node.kind = Kind::Unsigned;
    node.unsigned_value = value;
    return true;
  };
  if (radix("0o", 8, is_octal) || radix("0x", 16, is_hex)) return;
  // The sign is removed again because std::from_chars does not accept a leading plus. It is put
  // back when the value is stored.
  std::string_view unsigned_text = text;
  bool minus = false;
  if (!unsigned_text.empty() && (unsigned_text[0] == '-' || unsigned_text[0] == '+')) {
    minus = unsigned_text[0] == '-';
    unsigned_text.remove_prefix(1);
  }
  if (unsigned_text == ".inf" || unsigned_text == ".Inf" || unsigned_text == ".INF") {
    node.kind = Kind::Float;
    node.float_value =
        minus ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    return;
  }
  // Compared with the signed text, unlike the infinities, so "-.nan" and "+.nan" are strings.
  if (text == ".nan" || text == ".NaN" || text == ".NAN") {
    node.kind = Kind::Float;
    node.float_value = std::numeric_limits<double>::quiet_NaN();
    return;
  }
  // The pattern check comes before the conversion because std::from_chars also accepts words such
  // as "inf" and "nan", which must stay strings here.
  if (is_core_float(text)) {
    double value = 0;
    auto [end, error] =
        std::from_chars(unsigned_text.data(), unsigned_text.data() + unsigned_text.size(), value);
    if (error == std::errc() || error == std::errc::result_out_of_range) {
      if (error == std::errc::result_out_of_range) {
        // Out of range: overflow to an infinity, underflow to zero, as strtod does.
        value = std::strtod(std::string(unsigned_text).c_str(), nullptr);
      }
      node.kind = Kind::Float;
      node.float_value = minus ? -value : value;
      return;
    }
  }
  node.kind = Kind::String;
  node.text = std::string(text);
}

// Turns the event stream of one document into a Document. Use an instance for a single run: the
// parser is consumed and the finished document is moved out.
class Builder {
 public:
  // The parser keeps a pointer into the text instead of copying it, so the text must stay alive
  // until run() has returned.
  explicit Builder(std::string_view text) {
    yaml_parser_initialize(&parser_);
    // libyaml refuses a null input pointer, which an empty view may carry.
    const char* data = text.data() != nullptr ? text.data() : "";
    yaml_parser_set_input_string(&parser_, reinterpret_cast<const unsigned char*>(data),
                                 text.size());
    // A starting guess of one node per four bytes, for example 1016 nodes for 4000 bytes. The cap
    // keeps a huge input from reserving more than the node limit.
    document_.nodes.reserve(std::min(text.size() / 4 + 16, kMaxNodes));
  }
  ~Builder() { yaml_parser_delete(&parser_); }
  // The parser owns heap buffers that the destructor frees, so a copy would free them twice.
  Builder(const Builder&) = delete;
  Builder& operator=(const Builder&) = delete;

  std::expected<Document, std::string> run() {
    int documents = 0;
    bool have_root = false;
    while (true) {
      yaml_event_t event;
      if (!yaml_parser_parse(&parser_, &event)) return std::unexpected(parser_message());
      // Frees the event on every way out of the loop body, including the early error returns.
      struct Release {
        yaml_event_t* event;
        ~Release() { yaml_event_delete(event); }
      } release{&event};
      switch (event.type) {
        case YAML_STREAM_END_EVENT:
          // Empty input and input with only comments produce no document start, so they end here
          // with an error and not as a null.
          if (documents == 0 || !have_root) return std::unexpected("EOF while parsing a value");
          return std::move(document_);
        case YAML_DOCUMENT_START_EVENT:
          // The second document is refused as soon as it starts, before any of its nodes can
          // replace the root.
          if (++documents > 1) {
            return std::unexpected(
                "deserializing from YAML containing more than one document is not supported");
          }
          break;
        case YAML_SCALAR_EVENT:
          if (auto ok = scalar(event); !ok) return std::unexpected(ok.error());
          break;
        case YAML_ALIAS_EVENT:
          if (auto ok = alias(event); !ok) return std::unexpected(ok.error());
          break;
        case YAML_SEQUENCE_START_EVENT:
        case YAML_MAPPING_START_EVENT:
          if (auto ok = start(event); !ok) return std::unexpected(ok.error());
          break;
        case YAML_SEQUENCE_END_EVENT:
        case YAML_MAPPING_END_EVENT:
          if (auto ok = end(event); !ok) return std::unexpected(ok.error());
          break;
        default:
          break;
      }
      if (open_.empty() && root_set_) have_root = true;
    }
  }

 private:
  // A container whose end event has not arrived yet. Its node already exists in the arena, but
  // child range, size and height are filled in only by end().
  struct Open {
    std::uint32_t node;
    // Kept here until the container is finished, because an anchor is registered only when its
    // node is attached. An alias inside the container cannot reach the container itself, so
    // copying cannot run in circles.
    std::string anchor;
    std::string tag;  // non-core tag to wrap the finished container in
    yaml_mark_t mark;
    // Holds one mark per key of a mapping, in order, so the key at child position 4 has its mark
    // at index 2. Stays empty for sequences.
    std::vector<yaml_mark_t> key_marks;
    std::size_t pending_start = 0;  // this container's children in pending_
  };

  std::string parser_message() const {
    std::string message = parser_.problem ? parser_.problem : "invalid YAML";
    // Reader errors concern undecodable bytes, for which libyaml records a byte offset. Other
    // errors carry a line and column mark.
    if (parser_.problem_value != -1 && parser_.error == YAML_READER_ERROR) {
      message += fmt::format(" (byte {})", parser_.problem_offset);
    } else {
      message += " " + at(parser_.problem_mark);
    }
    if (parser_.context)
      message += fmt::format(", {} {}", parser_.context, at(parser_.context_mark));
    return message;
  }

  // Returns an index and not a reference, because adding later nodes can reallocate the arena.
  std::expected<std::uint32_t, std::string> add(Node node) {
    if (document_.nodes.size() + 1 > kMaxNodes) return std::unexpected(too_many());
    document_.nodes.push_back(std::move(node));
    return static_cast<std::uint32_t>(document_.nodes.size() - 1);
  }
  static std::string too_many() {
    return fmt::format("YAML document expands to more than {} nodes", kMaxNodes);
  }
  static std::string too_deep() { return too_deep_message(); }

  static std::string tag_of(const yaml_char_t* tag) {
    return tag ? std::string(reinterpret_cast<const char*>(tag)) : std::string();
  }
  // A tag that stays on the value (neither absent, non-specific nor one of the core schema's).
  static bool kept_tag(std::string_view tag) {
    // A bare "!" and the core schema tags only steer how a scalar is typed. Keeping them would
    // wrap ordinary values.
    return !tag.empty() && tag != "!" && !tag.starts_with(kCoreTagPrefix);
  }
  static std::string tag_name(std::string_view tag) {
    // One leading "!" is dropped and convert() puts it back: "!point" is stored as "point" and
    // becomes the JSON key "!point".
    if (tag.starts_with("!")) tag.remove_prefix(1);
    return std::string(tag);
  }

  // Wraps `node` in a tagged value when the tag is kept.
  std::expected<std::uint32_t, std::string> wrap(std::uint32_t node, const std::string& tag) {
    if (!kept_tag(tag)) return node;
    Node tagged;
    tagged.kind = Kind::Tagged;
    tagged.text = tag_name(tag);
    // The wrapper's child list is a single pool entry pointing at the wrapped node.
    tagged.first_child = static_cast<std::uint32_t>(document_.pool.size());
    tagged.child_count = 1;
    document_.pool.push_back(node);
    tagged.size = document_.nodes[node].size + 1;
    tagged.height = static_cast<std::uint16_t>(document_.nodes[node].height + 1);
    // A kept tag adds a level that the stack of open containers does not count, so the limit is
    // tested here as well as in start().
    if (tagged.height > kMaxDepth) return std::unexpected(too_deep());
    return add(std::move(tagged));
  }

  std::expected<void, std::string> attach(std::uint32_t node, const yaml_mark_t& mark,
                                          const std::string& anchor) {
    // The anchor names the wrapped node, so an alias also copies the tag. A repeated anchor name
    // replaces the earlier one for the aliases that follow.
    if (!anchor.empty()) anchors_[anchor] = node;
    if (open_.empty()) {
      document_.root = node;
      root_set_ = true;
      return {};
    }
    Open& parent = open_.back();
    std::size_t count = pending_.size() - parent.pending_start;
    // Children of a mapping alternate key and value, so an even count before this one is added
    // means that it is a key. The count has to be taken before the push below.
    if (document_.nodes[parent.node].kind == Kind::Mapping && count % 2 == 0) {
      parent.key_marks.push_back(mark);
    }
    pending_.push_back(node);
    return {};
  }

  std::expected<void, std::string> scalar(const yaml_event_t& event) {
    const auto& data = event.data.scalar;
    std::string_view text(reinterpret_cast<const char*>(data.value), data.length);
    std::string tag = tag_of(data.tag);
    Node node;
    // Only untagged plain scalars and those with a core tag other than str are typed by their
    // text. Thus 12 is an integer, while "12" in quotes and !!str 12 are strings, and !foo 12 is a
    // tagged string.
    if (data.style == YAML_PLAIN_SCALAR_STYLE && (tag.empty() || tag.starts_with(kCoreTagPrefix)) &&
        tag != std::string(kCoreTagPrefix) + "str") {
      type_plain(text, node);
    } else {
      node.kind = Kind::String;
      node.text = std::string(text);
    }
    auto index = add(std::move(node));
    if (!index) return std::unexpected(index.error());
    auto wrapped = wrap(*index, tag);
    if (!wrapped) return std::unexpected(wrapped.error());
    return attach(*wrapped, event.start_mark, tag_of(data.anchor));
  }

  std::expected<void, std::string> start(const yaml_event_t& event) {
    // Refusing the container before it is opened bounds the stack, and with it the depth of later
    // recursive walks over nested containers.
    if (open_.size() + 1 > kMaxDepth) return std::unexpected(too_deep());
    bool mapping = event.type == YAML_MAPPING_START_EVENT;
    Node node;
    node.kind = mapping ? Kind::Mapping : Kind::Sequence;
    // The node takes its arena slot before its children are read, so a container has a lower index
    // than the children it will hold.
    auto index = add(std::move(node));
    if (!index) return std::unexpected(index.error());
    const yaml_char_t* anchor =
        mapping ? event.data.mapping_start.anchor : event.data.sequence_start.anchor;
    const yaml_char_t* tag = mapping ? event.data.mapping_start.tag : event.data.sequence_start.tag;
    open_.push_back(
        Open{*index, tag_of(anchor), tag_of(tag), event.start_mark, {}, pending_.size()});
    return {};
  }

  std::expected<void, std::string> end(const yaml_event_t&) {
    // The entry is popped before attach() runs, so attach() sees the enclosing container as the
    // parent, or an empty stack when this is the root.
    Open open = std::move(open_.back());
    open_.pop_back();
    Node& node = document_.nodes[open.node];
    node.first_child = static_cast<std::uint32_t>(document_.pool.size());
    node.child_count = static_cast<std::uint32_t>(pending_.size() - open.pending_start);
    // The children are copied in one block because a node describes them only by first index and
    // count. Nested containers have already moved theirs out, so the tail of the list holds direct
    // children only.
    document_.pool.insert(document_.pool.end(), pending_.begin() + open.pending_start,
                          pending_.end());
    pending_.resize(open.pending_start);
    std::uint32_t size = 1;
    std::uint16_t height = 0;
    for (auto child : document_.children(node)) {
      size += document_.nodes[child].size;
      height = std::max(height, document_.nodes[child].height);
    }
    node.size = size;
    // An empty container has height 1, and each enclosing container adds one to its tallest child.
    node.height = static_cast<std::uint16_t>(height + 1);
    if (node.kind == Kind::Mapping) {
      auto children = document_.children(node);
      if (auto duplicate = find_duplicate_key(children)) {
        return std::unexpected(fmt::format("duplicate key {} in a mapping {}",
                                           display(children[*duplicate]),
                                           at(open.key_marks[*duplicate / 2])));
      }
    }
    // The node reference taken above must not be used after this call, since adding the wrapper
    // may move the arena.
    auto wrapped = wrap(open.node, open.tag);
    if (!wrapped) return std::unexpected(wrapped.error());
    return attach(*wrapped, open.mark, open.anchor);
  }

  std::expected<void, std::string> alias(const yaml_event_t& event) {
    std::string name = tag_of(event.data.alias.anchor);
    auto found = anchors_.find(name);
    if (found == anchors_.end()) {
      return std::unexpected(fmt::format("unknown anchor {} {}", name, at(event.start_mark)));
    }
    const Node& source = document_.nodes[found->second];
    // The whole cost of the copy is checked up front from the stored size, because copy_subtree()
    // appends nodes without a check of its own. This stops small inputs with nested aliases from
    // growing exponentially.
    if (document_.nodes.size() + source.size > kMaxNodes) return std::unexpected(too_many());
    // The copy lands inside the containers now open, so their number plus its own height must fit
    // the limit.
    if (open_.size() + source.height > kMaxDepth) return std::unexpected(too_deep());
    std::uint32_t copy = copy_subtree(found->second);
    return attach(copy, event.start_mark, {});
  }

  // Copies a finished subtree (its height is bounded, so is the recursion).
  std::uint32_t copy_subtree(std::uint32_t index) {
    // Node and child list are taken by value because the recursive calls grow both the arena and
    // the pool, which would invalidate references into them.
    Node copy = document_.nodes[index];
    std::vector<std::uint32_t> children(document_.children(copy).begin(),
                                        document_.children(copy).end());
    for (auto& child : children) child = copy_subtree(child);
    // Read only after all the children are copied, since those calls append their own entries. The
    // new child range must be contiguous.
    copy.first_child = static_cast<std::uint32_t>(document_.pool.size());
    document_.pool.insert(document_.pool.end(), children.begin(), children.end());
    document_.nodes.push_back(std::move(copy));
    return static_cast<std::uint32_t>(document_.nodes.size() - 1);
  }

  // The position (in `children`) of the first key equal to an earlier one, or none. Small
  // mappings compare keys pairwise; larger ones go through a set of canonical texts.
  std::optional<std::size_t> find_duplicate_key(std::span<const std::uint32_t> children) const {
    std::size_t count = children.size() / 2;
    // With 16 pairs this costs at most 120 comparisons and builds no strings.
    if (count <= 16) {
      for (std::size_t i = 1; i < count; ++i) {
        for (std::size_t j = 0; j < i; ++j) {
          if (equal(children[2 * i], children[2 * j])) return 2 * i;
        }
      }
      return std::nullopt;
    }
    // Hashing one text per key avoids a quadratic number of comparisons on large mappings.
    std::unordered_set<std::string> keys;
    for (std::size_t i = 0; i < children.size(); i += 2) {
      std::string key;
      canonical(children[i], key);
      if (!keys.insert(std::move(key)).second) return i;
    }
    return std::nullopt;
  }

  bool equal(std::uint32_t a, std::uint32_t b) const {
    const Node& x = document_.nodes[a];
    const Node& y = document_.nodes[b];
    bool x_integer = x.kind == Kind::Unsigned || x.kind == Kind::Signed;
    bool y_integer = y.kind == Kind::Unsigned || y.kind == Kind::Signed;
    // Kinds must match for integers too. That loses no duplicates, because Signed is used only for
    // negative numbers.
    if (x_integer || y_integer) return x.kind == y.kind && x.unsigned_value == y.unsigned_value;
    if (x.kind != y.kind) return false;
    switch (x.kind) {
      case Kind::Null:
        return true;
      case Kind::Boolean:
        return x.boolean == y.boolean;
      case Kind::Float:
        return x.float_value == y.float_value;
      case Kind::String:
        return x.text == y.text;
      default: {
        // Containers and tagged values are compared child by child. Tagged values must also carry
        // the same tag.
        if (x.kind == Kind::Tagged && x.text != y.text) return false;
        auto xs = document_.children(x);
        auto ys = document_.children(y);
        if (xs.size() != ys.size()) return false;
        for (std::size_t i = 0; i < xs.size(); ++i) {
          if (!equal(xs[i], ys[i])) return false;
        }
        return true;
      }
    }
  }

  // A text that is equal for equal YAML values.
  void canonical(std::uint32_t index, std::string& out) const {
    const Node& node = document_.nodes[index];
    switch (node.kind) {
      case Kind::Null:
        out += "n;";
        break;
      case Kind::Boolean:
        out += node.boolean ? "t;" : "f;";
        break;
      case Kind::Unsigned:
        out += fmt::format("i{};", node.unsigned_value);
        break;
      case Kind::Signed:
        out += fmt::format("i{};", node.signed_value);
        break;
      case Kind::Float:
        // The letter keeps kinds apart, so the float 1.0 and the integer 1 give different texts.
        out += fmt::format("d{};", node.float_value);
        break;
      case Kind::String:
        // The length prefix keeps neighbouring strings from running together: the sequence [a, b]
        // gives "[s1:as1:b]", which no other split of the letters can produce.
        out += fmt::format("s{}:", node.text.size());
        out += node.text;
        break;
      case Kind::Sequence:
      case Kind::Mapping:
        out += node.kind == Kind::Sequence ? "[" : "{";
        for (auto child : document_.children(node)) canonical(child, out);
        out += node.kind == Kind::Sequence ? "]" : "}";
        break;
      case Kind::Tagged:
        out += fmt::format("!{}:", node.text.size());
        out += node.text;
        canonical(document_.children(node)[0], out);
        break;
    }
  }

  std::string display(std::uint32_t index) const {
    const Node& node = document_.nodes[index];
    switch (node.kind) {
      case Kind::String:
        return errors::quoted(node.text);
      case Kind::Null:
        return "null";
      case Kind::Boolean:
        return node.boolean ? "true" : "false";
      case Kind::Unsigned:
        return fmt::format("{}", node.unsigned_value);
      case Kind::Signed:
        return fmt::format("{}", node.signed_value);
      case Kind::Float:
        return errors::float_text(node.float_value);
      default:
        // Worded to follow "duplicate key" in the message that end() builds.
        return "of a complex value";
    }
  }

  yaml_parser_t parser_;
  Document document_;
  std::vector<Open> open_;
  // Maps an anchor name to the arena index of its finished node.
  std::unordered_map<std::string, std::uint32_t> anchors_;
  // For {a: [x, y]} the list grows to a, x, y. The sequence end takes x and y off and pushes the
  // sequence, and the mapping end then takes a and the sequence.
  std::vector<std::uint32_t> pending_;  // children of the open containers, innermost last
  bool root_set_ = false;
};

// Gives the JSON object key for a scalar node. Success is reported through the flag because an
// empty string is a valid key. Nulls, containers and tagged values have no key text.
std::string key_text(const Node& node, bool& ok) {
  ok = true;
  switch (node.kind) {
    case Kind::String:
      return node.text;
    case Kind::Boolean:
      return node.boolean ? "true" : "false";
    case Kind::Unsigned:
      return fmt::format("{}", node.unsigned_value);
    case Kind::Signed:
      return fmt::format("{}", node.signed_value);
    case Kind::Float:
      return errors::float_text(node.float_value);
    default:
      ok = false;
      return {};
  }
}

// Recurses through the arena by index, and the first failure in a child ends the whole conversion.
std::expected<Json, std::string> convert(const Document& document, std::uint32_t index) {
  const Node& node = document.nodes[index];
  switch (node.kind) {
    case Kind::Null:
      return Json(nullptr);
    case Kind::Boolean:
      return Json(node.boolean);
    case Kind::Unsigned:
      return Json(node.unsigned_value);
    case Kind::Signed:
      return Json(node.signed_value);
    case Kind::Float:
      return Json(node.float_value);
    case Kind::String:
      return Json(node.text);
    case Kind::Sequence: {
      Json result = Json::array();
      for (auto child : document.children(node)) {
        auto value = convert(document, child);
        if (!value) return value;
        result.push_back(std::move(*value));
      }
      return result;
    }
    case Kind::Mapping: {
      Json result = Json::object();
      auto children = document.children(node);
      for (std::size_t i = 0; i + 1 < children.size(); i += 2) {
        bool ok = false;
        std::string key = key_text(document.nodes[children[i]], ok);
        if (!ok) return std::unexpected("key must be a string");
        auto value = convert(document, children[i + 1]);
        if (!value) return value;
        // Keys can differ in YAML yet share a text: 1 and "1" pass the duplicate check but both
        // become "1" here.
        result[key] = std::move(*value);  // a later equal key wins
      }
      return result;
    }
    case Kind::Tagged: {
      auto value = convert(document, document.children(node)[0]);
      if (!value) return value;
      Json result = Json::object();
      // JSON has no tags, so a tagged value becomes an object with one member: !point 5 gives
      // {"!point": "5"}.
      result["!" + node.text] = std::move(*value);
      return result;
    }
  }
  return Json(nullptr);
}

// ---- writing ----

class Emitter {
 public:
  Emitter() {
    yaml_emitter_initialize(&emitter_);
    // The emitter keeps the address of out_, so this object must stay where it is. The deleted
    // copy operations ensure that.
    yaml_emitter_set_output(&emitter_, &Emitter::collect, &out_);
    yaml_emitter_set_unicode(&emitter_, 1);
    // A negative width turns off line folding, so long strings are not broken across lines.
    yaml_emitter_set_width(&emitter_, -1);
    yaml_emitter_set_indent(&emitter_, 2);
  }
  ~Emitter() { yaml_emitter_delete(&emitter_); }
  Emitter(const Emitter&) = delete;
  Emitter& operator=(const Emitter&) = delete;

  // Sends the events in the order libyaml requires: stream, document, content, then both ends. The
  // output is buffered, so text() is complete only after this returns true. The implicit flags
  // leave out the document markers.
  bool document(const Json& value) {
    yaml_event_t event;
    yaml_stream_start_event_initialize(&event, YAML_UTF8_ENCODING);
    if (!emit(event)) return false;
    yaml_document_start_event_initialize(&event, nullptr, nullptr, nullptr, 1);
    if (!emit(event)) return false;
    if (!node(value, 0)) return false;
    yaml_document_end_event_initialize(&event, 1);
    if (!emit(event)) return false;
    yaml_stream_end_event_initialize(&event);
    return emit(event);
  }

  std::string problem() const {
    // The depth error is raised before libyaml is involved, so it has to be looked up first. The
    // last fallback covers failures for which libyaml sets no message, such as text that is not
    // valid UTF-8.
    if (!own_problem_.empty()) return own_problem_;
    return emitter_.problem ? emitter_.problem : "emitter failed";
  }
  std::string& text() { return out_; }

 private:
  static int collect(void* data, unsigned char* buffer, size_t size) {
    static_cast<std::string*>(data)->append(reinterpret_cast<const char*>(buffer), size);
    return 1;
  }

  // libyaml takes over the event and frees it even on failure, so callers neither delete it nor
  // need a fresh variable for the next one.
  bool emit(yaml_event_t& event) { return yaml_emitter_emit(&emitter_, &event) != 0; }

  bool scalar(std::string_view text, yaml_scalar_style_t style) {
    yaml_event_t event;
    if (!yaml_scalar_event_initialize(
            &event, nullptr, nullptr,
            reinterpret_cast<yaml_char_t*>(const_cast<char*>(text.data())),
            static_cast<int>(text.size()), 1, 1, style)) {
      return false;
    }
    return emit(event);
  }

  // Quotes a string that would be read back as something else, such as "true", "12", "~" or an
  // empty one. Sharing type_plain() with the reader keeps both sides in agreement.
  bool text_scalar(const std::string& text) {
    Node typed;
    type_plain(text, typed);
    bool quote = typed.kind != Kind::String;
    // The bytes are read as unsigned so that UTF-8 bytes from 0x80 up do not count as negative and
    // pass for control characters.
    for (unsigned char c : text) {
      if (c < 0x20 || c == 0x7f) quote = true;
    }
    // Double quotes write control characters, newlines included, as escapes. Otherwise libyaml
    // picks the style and quotes by itself where plain text would be ambiguous, as in "a: b".
    return scalar(text, quote ? YAML_DOUBLE_QUOTED_SCALAR_STYLE : YAML_ANY_SCALAR_STYLE);
  }

  // `depth`: the sequences and mappings the value sits in.
  bool node(const Json& value, std::size_t depth) {
    yaml_event_t event;
    // The root sits at depth 0, so exactly kMaxDepth nested containers are accepted. Scalars add
    // no level.
    if (value.is_structured() && depth + 1 > kMaxDepth) {
      own_problem_ = too_deep_message();
      return false;
    }
    switch (value.type()) {
      case Json::value_t::null:
        return scalar("null", YAML_PLAIN_SCALAR_STYLE);
      case Json::value_t::boolean:
        return scalar(value.get<bool>() ? "true" : "false", YAML_PLAIN_SCALAR_STYLE);
      case Json::value_t::number_unsigned:
        return scalar(fmt::format("{}", value.get<std::uint64_t>()), YAML_PLAIN_SCALAR_STYLE);
      case Json::value_t::number_integer:
        return scalar(fmt::format("{}", value.get<std::int64_t>()), YAML_PLAIN_SCALAR_STYLE);
      case Json::value_t::number_float: {
        double number = value.get<double>();
        std::string text;
        // fmt would print "nan" and "inf", which the reader takes for strings, so the YAML
        // spellings are written instead.
        if (std::isnan(number)) {
          text = ".nan";
        } else if (std::isinf(number)) {
          text = number < 0 ? "-.inf" : ".inf";
        } else {
          text = fmt::format("{}", number);
          // Without a point or exponent the number would come back as an integer, so 3.0 is
          // written as "3.0" and not "3".
          if (text.find_first_of(".e") == std::string::npos) text += ".0";
        }
        return scalar(text, YAML_PLAIN_SCALAR_STYLE);
      }
      case Json::value_t::string:
        return text_scalar(value.get_ref<const std::string&>());
      case Json::value_t::array:
        yaml_sequence_start_event_initialize(&event, nullptr, nullptr, 1,
                                             YAML_BLOCK_SEQUENCE_STYLE);
        if (!emit(event)) return false;
        for (const auto& element : value) {
          if (!node(element, depth + 1)) return false;
        }
        yaml_sequence_end_event_initialize(&event);
        return emit(event);
      case Json::value_t::object:
        yaml_mapping_start_event_initialize(&event, nullptr, nullptr, 1, YAML_BLOCK_MAPPING_STYLE);
        if (!emit(event)) return false;
        for (auto it = value.begin(); it != value.end(); ++it) {
          // Keys take the same route as string values, so a key "1" is quoted and stays a string.
          if (!text_scalar(it.key()) || !node(it.value(), depth + 1)) return false;
        }
        yaml_mapping_end_event_initialize(&event);
        return emit(event);
      default:
        return false;
    }
  }

  yaml_emitter_t emitter_;
  std::string out_;
  std::string own_problem_;
};

}  // namespace

std::expected<Document, std::string> read(std::string_view text) {
  return Builder(text).run();
}

bool finite_numbers(const Document& document) {
  // Every node of the arena belongs to the document, so a flat scan sees them all.
  for (const auto& node : document.nodes) {
    // An overflowing number such as 1e999 was already stored as infinity, so it fails here just
    // like a written .inf or .nan.
    if (node.kind == Kind::Float && !std::isfinite(node.float_value)) return false;
  }
  return true;
}

std::expected<Json, std::string> to_json(const Document& document) {
  return convert(document, document.root);
}

std::string too_deep_message() {
  return fmt::format("YAML document is nested more than {} levels deep", kMaxDepth);
}

// Counts nested containers: 0 for a scalar, 1 for [], 2 for [[1]]. It uses its own stack in place
// of recursion, so a very deep value cannot exhaust the call stack. A result of stop + 1 means
// only that the depth is greater than stop.
std::size_t nesting_depth(const Json& value, std::size_t stop) {
  std::size_t deepest = 0;
  std::vector<std::pair<const Json*, std::size_t>> open{{&value, 0}};
  while (!open.empty()) {
    // The entry is copied, not referenced, because it is popped on the next line.
    const auto [at, above] = open.back();
    open.pop_back();
    if (!at->is_structured()) continue;
    const std::size_t depth = above + 1;
    // Leaves at the first container beyond the limit, without visiting the rest of the value.
    if (depth > stop) return stop + 1;
    deepest = std::max(deepest, depth);
    for (const Json& child : *at) open.emplace_back(&child, depth);
  }
  return deepest;
}

std::expected<std::string, std::string> write(const Json& value) {
  Emitter emitter;
  if (!emitter.document(value)) return std::unexpected(emitter.problem());
  // The text is moved out because the emitter that owns it is destroyed on return.
  return std::move(emitter.text());
}

}  // namespace vesk_script_protocol::format::yaml
