// The incremental Markdown block parser: a document parsed into a flat list of paragraphs,
// headings, fenced code blocks and rules, each tagged with its nesting in quotes and list items.
// `update` re-parses only from the last restart point before the first changed byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vesk_spec::markdown {

// Paragraph, Heading (with `level`, 1 to 6), Code (with `language`, possibly empty) or Rule.
struct BlockKind {
  enum class Kind : std::uint8_t { Paragraph, Heading, Code, Rule };

  Kind kind = Kind::Paragraph;
  std::uint8_t level = 0;  // Heading only
  std::string language;    // Code only

  static BlockKind paragraph() { return {}; }
  static BlockKind heading(std::uint8_t level) { return {Kind::Heading, level, {}}; }
  static BlockKind code(std::string language) { return {Kind::Code, 0, std::move(language)}; }
  static BlockKind rule() { return {Kind::Rule, 0, {}}; }

  friend bool operator==(const BlockKind& a, const BlockKind& b) {
    if (a.kind != b.kind) return false;
    if (a.kind == Kind::Heading) return a.level == b.level;
    if (a.kind == Kind::Code) return a.language == b.language;
    return true;
  }
};

// The marker of the first block of a list item: None, Bullet, or Ordered with its number.
struct ItemMarker {
  enum class Kind : std::uint8_t { None, Bullet, Ordered };

  Kind kind = Kind::None;
  std::uint32_t number = 0;  // Ordered only

  static ItemMarker none() { return {}; }
  static ItemMarker bullet() { return {Kind::Bullet, 0}; }
  static ItemMarker ordered(std::uint32_t n) { return {Kind::Ordered, n}; }

  friend bool operator==(const ItemMarker& a, const ItemMarker& b) {
    return a.kind == b.kind && (a.kind != Kind::Ordered || a.number == b.number);
  }
};

// One block. `text` is the joined lines of a paragraph (inline markup left in place), the text
// of a heading, the lines of code joined with "\n", or empty for a rule.
struct MarkdownBlock {
  std::string text;
  BlockKind kind;
  ItemMarker marker;
  bool after_blank = false;      // blank line(s) separate this block from the one before
  std::uint8_t quote_depth = 0;  // enclosing block quotes, at most 255
  std::uint8_t list_depth = 0;   // enclosing list items, at most 255

  bool operator==(const MarkdownBlock&) const = default;
};

// A line start at which the parser had nothing open: parsing can restart there.
struct Checkpoint {
  std::uint64_t offset = 0;  // byte offset of the line start in the document's text
  std::uint64_t blocks = 0;  // blocks completed before it
  bool after_blank = false;  // the blank-line flag there

  bool operator==(const Checkpoint&) const = default;
};

// Where an update parsed again and where its blocks start to change.
struct DocumentUpdate {
  std::size_t reparsed = 0;  // the first block parsed again: every block from it on is new
  std::size_t changed = 0;   // the lowest index whose block is not the one held there before

  bool operator==(const DocumentUpdate&) const = default;
};

// The blocks an update parsed again, for a caller that keeps the blocks itself.
struct BlockTail {
  std::size_t first = 0;              // the index of the first block parsed again
  std::vector<MarkdownBlock> blocks;  // the blocks from `first` on, the last one the document's
};

// A document kept up to date with its text. A plain value; all parser state lives for one call.
struct MarkdownDocument {
  std::string text;  // empty in a document updated with `update_tail`
  std::vector<MarkdownBlock> blocks;
  std::vector<Checkpoint> checkpoints;  // ascending by offset
  // What a document updated with `update_tail` keeps of its text instead of a copy: its size,
  // and a fingerprint of each run of a few stretches between checkpoints (the first stretch from
  // the text's start to the first checkpoint, the last from the last checkpoint to the end). The
  // first run whose fingerprint a new text does not match holds where the new text first
  // differs, and parsing restarts at that run's start.
  std::uint64_t text_size = 0;
  std::vector<std::uint64_t> fingerprints;

  // A new document updated with `text`.
  static MarkdownDocument parse(std::string_view text);

  // Re-parses for `new_text` and answers where the blocks start to change: the lowest index
  // whose block is not the one held there before (the block count if all are the same).
  // Everything below that index is left as it was.
  std::size_t update(std::string_view new_text);
  // As `update`, telling also the first block that was parsed again (the restart point's): the
  // blocks below it were kept as they were, so a caller that keeps what it shows of each block
  // elsewhere need only look at the blocks from there on. Both indexes are the block count when
  // the text is unchanged.
  DocumentUpdate update_blocks(std::string_view new_text);
  // As `update_blocks` for a caller that keeps the blocks: the document keeps only its
  // checkpoints and the fingerprints of its text (`text` and `blocks` stay empty) and hands over
  // the blocks from the first one parsed again on. Nothing when the text is unchanged. A
  // document is updated either this way or the others, never both.
  std::optional<BlockTail> update_tail(std::string_view new_text);

  bool operator==(const MarkdownDocument&) const = default;
};

// The blocks of a fresh parse of `text`.
std::vector<MarkdownBlock> parse_blocks(std::string_view text);

// The 64-bit fingerprint a document keeps of each run of its text, for a caller that tells
// changed texts apart the same way: two texts that differ anywhere (in size or in any byte) get
// different fingerprints unless they collide, a chance of about one in 2^64.
std::uint64_t text_fingerprint(std::string_view text);

// The level and text of an ATX heading line ("#" to "######" then a space or the line end),
// with a closing run of "#" after a space removed.
struct Heading {
  std::uint8_t level = 0;
  std::string_view text;
  bool operator==(const Heading&) const = default;
};
std::optional<Heading> heading(std::string_view line);

// An opening code fence: three or more backticks or tildes, then the info text (trimmed). A
// backtick fence whose info holds a backtick is no fence.
struct Fence {
  std::size_t length = 0;
  char character = '`';
  std::string_view info;
  bool operator==(const Fence&) const = default;
};
std::optional<Fence> fence_open(std::string_view line);

// A list item marker at the start of a line: "*", "+" or "-", or one to nine digits and "." or
// ")", followed by a space or the line end. `content` is the offset of the item's content.
struct ListMarkerMatch {
  enum class Kind : std::uint8_t { Bullet, Ordered };
  Kind kind = Kind::Bullet;
  std::uint32_t written = 0;  // the written number of an ordered marker
  std::size_t content = 0;
  bool operator==(const ListMarkerMatch&) const = default;
};
std::optional<ListMarkerMatch> list_marker(std::string_view line);

// Whether a line is a thematic break: after optional spaces and tabs, three or more of one of
// "*", "-" and "_", with only spaces and tabs between and after them.
bool is_rule(std::string_view line);

// Numbers a list item at `depth` (the number of list items open around it) the way the block
// parser does and returns its number (0 for a bullet): the first ordered item of a run takes
// its written number, the next ones count on; a bullet restarts the count of its depth.
// `counters` holds one counter per depth and is updated.
std::uint32_t number_list_item(std::vector<std::uint32_t>& counters, std::size_t depth,
                               bool ordered, std::uint32_t written);

}  // namespace vesk_spec::markdown
