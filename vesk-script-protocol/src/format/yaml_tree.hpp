// YAML documents read through libyaml's event parser into a tree of our own: exactly one
// document, aliases expanded (within a bound on nodes and nesting), repeated mapping keys
// refused, tags kept, plain scalars typed by the YAML 1.2 core schema. Also the writer of JSON
// values as block-style YAML through libyaml's emitter.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "../json_access.hpp"

namespace vesk_script_protocol::format::yaml {

enum class Kind : std::uint8_t {
  Null,
  Boolean,
  Unsigned,
  Signed,
  Float,
  String,
  Sequence,
  Mapping,
  Tagged
};

struct Node {
  Kind kind = Kind::Null;
  bool boolean = false;
  std::uint16_t height = 1;  // levels of this subtree
  std::uint32_t size = 1;    // nodes of this subtree
  union {
    std::uint64_t unsigned_value;
    std::int64_t signed_value;
    double float_value = 0;
  };
  std::string text;  // string value, or tag name of a tagged value
  // Children in Document::pool: elements; key, value pairs; the tagged value.
  std::uint32_t first_child = 0;
  std::uint32_t child_count = 0;
};

struct Document {
  std::vector<Node> nodes;
  std::vector<std::uint32_t> pool;  // children of every node, each node's contiguous
  std::uint32_t root = 0;

  std::span<const std::uint32_t> children(const Node& node) const {
    return {pool.data() + node.first_child, node.child_count};
  }
};

inline constexpr std::size_t kMaxNodes = 1000000;
inline constexpr std::size_t kMaxDepth = 128;

// Reads exactly one document. Errors: "EOF while parsing a value", the more-than-one-document
// message, libyaml's syntax messages and the duplicate-key message (with line and column), and
// the bounds on expanded nodes and nesting.
std::expected<Document, std::string> read(std::string_view text);

// True when no float anywhere in the document is a NaN or an infinity.
bool finite_numbers(const Document& document);

// The JSON value of the document, or "key must be a string".
std::expected<Json, std::string> to_json(const Document& document);

// The message of a document nested more than kMaxDepth levels deep.
std::string too_deep_message();

// The levels of sequences and mappings of a value (a scalar has none), counted without recursion
// and only up to `stop` (a deeper value answers stop + 1).
std::size_t nesting_depth(const Json& value, std::size_t stop);

// Block-style YAML of a JSON value; keys in byte order, sequences in mappings not indented, texts
// quoted whenever `read` would type them as something else. Returns the emitter's problem on
// failure, and the nesting message for a value nested more than kMaxDepth levels deep (the
// deepest document `read` takes).
std::expected<std::string, std::string> write(const Json& value);

}  // namespace vesk_script_protocol::format::yaml
