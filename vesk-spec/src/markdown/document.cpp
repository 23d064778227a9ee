#include "vesk_spec/markdown/document.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <iterator>
#include <limits>

#include "../styled/utf8.hpp"

namespace vesk_spec::markdown {

namespace {

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

std::string_view trim_start(std::string_view text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  return text;
}

void trim_end(std::string& text) {
  while (!text.empty() && is_space(text.back())) text.pop_back();
}

bool is_blank(std::string_view text) {
  return trim(text).empty();
}

std::size_t leading_spaces(std::string_view text) {
  std::size_t n = 0;
  while (n < text.size() && text[n] == ' ') ++n;
  return n;
}

bool is_unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// The first word of a fence's info: up to the first white-space character.
std::string first_word(std::string_view info) {
  for (std::size_t i = 0; i < info.size();) {
    const utf8::Decoded d = utf8::decode(info, i);
    if (is_unicode_space(d.code)) return std::string(info.substr(0, i));
    i += d.length;
  }
  return std::string(info);
}

std::uint8_t cap_depth(std::size_t n) {
  return static_cast<std::uint8_t>(std::min<std::size_t>(n, 255));
}

// Gives back what a list holds room for beyond its elements and a sixteenth more (the room
// left for the blocks the next edits add).
template <typename T>
void trim_capacity(std::vector<T>& items) {
  const std::size_t room = items.size() + items.size() / 16 + 4;
  if (items.capacity() <= room + room / 8) return;
  std::vector<T> trimmed;
  trimmed.reserve(room);
  std::move(items.begin(), items.end(), std::back_inserter(trimmed));
  items = std::move(trimmed);
}

enum class ContainerKind : std::uint8_t { Quote, Bullet, Ordered, Consumed };

struct Container {
  ContainerKind kind = ContainerKind::Quote;
  std::uint32_t number = 0;
  std::size_t column = 0;  // where the item's content begins in a line; unused for quotes
};

struct BlockAttributes {
  ItemMarker marker;
  bool after_blank = false;
  std::uint8_t quote_depth = 0;
  std::uint8_t list_depth = 0;
};

enum class LeafKind : std::uint8_t { None, Paragraph, Code };

struct Leaf {
  LeafKind kind = LeafKind::None;
  std::string text;
  std::string language;
  std::size_t fence_length = 0;
  char fence_char = '`';
  bool has_line = false;
  BlockAttributes attributes;
};

class BlockParser {
 public:
  // `before`: the blocks of the document that precede those in `blocks` (kept elsewhere).
  BlockParser(std::vector<MarkdownBlock>& blocks, std::vector<Checkpoint>& checkpoints,
              bool after_blank, std::size_t before = 0)
      : blocks_(blocks), checkpoints_(checkpoints), blank_(after_blank), before_(before) {}

  void parse(std::string_view text, std::size_t from) {
    // A parse from the start makes room for about one block per 64 bytes, so that a long
    // document is not moved block by block as the list grows, and gives back what it did not
    // use at the end. (Later updates append a few blocks and let the vectors grow as usual.)
    const bool from_start = blocks_.empty() && checkpoints_.empty();
    if (from_start) {
      blocks_.reserve(text.size() / 64 + 4);
      checkpoints_.reserve(text.size() / 64 + 4);
    }
    std::size_t pos = from;
    while (pos < text.size()) {
      const std::size_t newline = text.find('\n', pos);
      const bool has_newline = newline != std::string_view::npos;
      const std::size_t end = has_newline ? newline : text.size();
      std::string_view line = text.substr(pos, end - pos);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      process(line);
      pos = has_newline ? newline + 1 : text.size();
      if (has_newline && containers_.empty() && leaf_.kind == LeafKind::None && counters_.empty()) {
        checkpoints_.push_back({pos, before_ + blocks_.size(), blank_});
      }
    }
    close_leaf();
    if (from_start) {
      trim_capacity(blocks_);
      trim_capacity(checkpoints_);
    }
  }

 private:
  void process(std::string_view line) {
    const std::size_t length = line.size();
    const bool line_blank = is_blank(line);

    // 1. Match the open containers, outermost first.
    std::size_t p = 0;
    std::size_t matched = 0;
    if (line_blank) {
      // Quotes never match a blank line; list items always do.
      matched = first_quote_ == kNone ? containers_.size() : first_quote_;
    } else {
      std::size_t next_text = 0;  // first non-space at or after p, cached while p stays below
      bool next_known = false;
      for (; matched < containers_.size(); ++matched) {
        const Container& c = containers_[matched];
        if (c.kind == ContainerKind::Quote) {
          std::size_t q = p;
          while (q < length && line[q] == ' ' && q - p < 3) ++q;
          if (q >= length || line[q] != '>') break;
          p = q + 1;
          if (p < length && line[p] == ' ') ++p;
          next_known = false;
        } else {
          if (!next_known || next_text < p) {
            next_text = p;
            while (next_text < length && line[next_text] == ' ') ++next_text;
            next_known = true;
          }
          if (next_text < c.column) break;
          p = std::max(p, c.column);
        }
      }
    }
    const bool all_matched = matched == containers_.size();
    p = std::min(p, length);
    const std::string_view rest = line.substr(p);
    // A line that holds only the markers of open quotes counts as blank inside them.
    const bool rest_blank = is_blank(rest);

    // 2. Code blocks take their lines as they are.
    if (leaf_.kind == LeafKind::Code) {
      if (all_matched) {
        const std::string_view fence = trim(rest);
        if (leading_spaces(rest) <= 3 && fence.size() >= leaf_.fence_length &&
            std::all_of(fence.begin(), fence.end(),
                        [&](char c) { return c == leaf_.fence_char; })) {
          close_leaf();
        } else {
          if (leaf_.has_line) leaf_.text.push_back('\n');
          leaf_.text.append(rest);
          leaf_.has_line = true;
        }
        return;
      }
      close_leaf();
    }

    // 3. Containers that did not match: lazy continuation or closing.
    if (!all_matched) {
      if (leaf_.kind == LeafKind::Paragraph && !rest_blank) {
        if (is_lazy_continuation(rest)) {
          append_paragraph(trim(rest));
          return;
        }
        close_leaf();
        drop_containers(matched);
      } else if (leaf_.kind == LeafKind::Paragraph) {
        close_leaf();
        drop_containers(matched);
        blank_ = true;
        return;
      } else {
        close_leaf();
        drop_containers(matched);
      }
    }

    // 4. Blank lines.
    if (rest_blank) {
      close_leaf();
      blank_ = true;
      return;
    }

    // 5. Open new containers.
    bool opened_item = false;
    for (;;) {
      const std::string_view r = line.substr(p);
      const std::size_t spaces = leading_spaces(r);
      if (spaces > 3) break;
      const std::string_view after = r.substr(spaces);
      if (is_rule(after)) break;
      if (!after.empty() && after.front() == '>') {
        close_leaf();
        push_container({ContainerKind::Quote, 0, 0});
        p += spaces + 1;
        if (p < length && line[p] == ' ') ++p;
        continue;
      }
      if (const auto marker = list_marker(after)) {
        close_leaf();
        const bool ordered = marker->kind == ListMarkerMatch::Kind::Ordered;
        const std::uint32_t number =
            number_list_item(counters_, list_count_, ordered, marker->written);
        const std::size_t column = p + spaces + marker->content;
        push_container({ordered ? ContainerKind::Ordered : ContainerKind::Bullet, number, column});
        p = column;
        opened_item = true;
        continue;
      }
      break;
    }
    if (!opened_item && counters_.size() > list_count_) counters_.resize(list_count_);

    // 6. to 10. The leaf content of the line.
    const std::string_view r = line.substr(std::min(p, length));
    const std::string_view t = trim(r);
    if (t.empty()) return;
    if (is_rule(t)) {
      close_leaf();
      add_block({}, BlockKind::rule());
    } else if (const auto h = heading(t)) {
      close_leaf();
      add_block(std::string(h->text), BlockKind::heading(h->level));
    } else if (const auto fence = fence_open(t)) {
      close_leaf();
      leaf_ = Leaf{};
      leaf_.kind = LeafKind::Code;
      leaf_.language = first_word(fence->info);
      leaf_.fence_length = fence->length;
      leaf_.fence_char = fence->character;
      leaf_.attributes = capture();
    } else {
      append_paragraph(trim_start(r));
    }
  }

  static bool is_lazy_continuation(std::string_view rest) {
    const std::size_t spaces = leading_spaces(rest);
    if (spaces >= 4) return true;
    const std::string_view after = rest.substr(spaces);
    return !(after.starts_with('>') || is_rule(after) || heading(after) || fence_open(after) ||
             list_marker(after));
  }

  void append_paragraph(std::string_view text) {
    if (leaf_.kind != LeafKind::Paragraph) {
      leaf_ = Leaf{};
      leaf_.kind = LeafKind::Paragraph;
      leaf_.attributes = capture();
    }
    std::string& joined = leaf_.text;
    if (!joined.empty()) {
      if (joined.back() == '\\') {
        joined.pop_back();
        joined.push_back('\n');
      } else if (joined.ends_with("  ")) {
        trim_end(joined);
        joined.push_back('\n');
      } else {
        trim_end(joined);
        joined.push_back(' ');
      }
    }
    joined.append(text);
  }

  // The attributes of a block created now: its depths, the marker of the innermost list item
  // (which it takes, so that later blocks of the item get none) and the blank-line flag.
  BlockAttributes capture() {
    BlockAttributes a;
    a.quote_depth = cap_depth(containers_.size() - list_count_);
    a.list_depth = cap_depth(list_count_);
    for (std::size_t i = containers_.size(); i-- > 0;) {
      Container& c = containers_[i];
      if (c.kind == ContainerKind::Quote) continue;
      if (c.kind == ContainerKind::Bullet) a.marker = ItemMarker::bullet();
      if (c.kind == ContainerKind::Ordered) a.marker = ItemMarker::ordered(c.number);
      c.kind = ContainerKind::Consumed;
      break;
    }
    a.after_blank = blank_;
    blank_ = false;
    return a;
  }

  void add_block(std::string text, BlockKind kind) {
    emit(std::move(text), std::move(kind), capture());
  }

  void emit(std::string text, BlockKind kind, const BlockAttributes& a) {
    blocks_.push_back(
        {std::move(text), std::move(kind), a.marker, a.after_blank, a.quote_depth, a.list_depth});
  }

  void close_leaf() {
    switch (leaf_.kind) {
      case LeafKind::None:
        return;
      case LeafKind::Paragraph:
        trim_end(leaf_.text);
        emit(std::move(leaf_.text), BlockKind::paragraph(), leaf_.attributes);
        break;
      case LeafKind::Code:
        emit(std::move(leaf_.text), BlockKind::code(std::move(leaf_.language)), leaf_.attributes);
        break;
    }
    leaf_ = Leaf{};
  }

  void push_container(const Container& c) {
    if (c.kind == ContainerKind::Quote) {
      if (first_quote_ == kNone) first_quote_ = containers_.size();
    } else {
      ++list_count_;
    }
    containers_.push_back(c);
  }

  void drop_containers(std::size_t keep) {
    while (containers_.size() > keep) {
      if (containers_.back().kind != ContainerKind::Quote) --list_count_;
      containers_.pop_back();
    }
    if (first_quote_ != kNone && first_quote_ >= keep) first_quote_ = kNone;
  }

  static constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();

  std::vector<MarkdownBlock>& blocks_;
  std::vector<Checkpoint>& checkpoints_;
  std::vector<Container> containers_;
  std::size_t list_count_ = 0;       // list entries among the containers
  std::size_t first_quote_ = kNone;  // index of the outermost quote among the containers
  std::vector<std::uint32_t> counters_;
  Leaf leaf_;
  bool blank_;
  std::size_t before_ = 0;  // blocks of the document before blocks_[0]
};

// The length of the longest common prefix, compared a block at a time.
std::size_t common_prefix(std::string_view a, std::string_view b) {
  constexpr std::size_t kBlock = 512;
  const std::size_t shorter = std::min(a.size(), b.size());
  std::size_t k = 0;
  while (k + kBlock <= shorter && std::memcmp(a.data() + k, b.data() + k, kBlock) == 0) k += kBlock;
  while (k < shorter && a[k] == b[k]) ++k;
  return k;
}

}  // namespace

std::optional<Heading> heading(std::string_view line) {
  std::size_t n = 0;
  while (n < line.size() && line[n] == '#') ++n;
  if (n < 1 || n > 6) return std::nullopt;
  if (n < line.size() && line[n] != ' ') return std::nullopt;
  std::string_view text = trim(line.substr(n));
  std::size_t hashes = 0;
  while (hashes < text.size() && text[text.size() - 1 - hashes] == '#') ++hashes;
  if (hashes > 0 && hashes < text.size() && text[text.size() - 1 - hashes] == ' ') {
    text = trim(text.substr(0, text.size() - hashes));
  }
  if (!text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c == '#'; })) {
    text = {};
  }
  return Heading{static_cast<std::uint8_t>(n), text};
}

std::optional<Fence> fence_open(std::string_view line) {
  if (line.empty() || (line[0] != '`' && line[0] != '~')) return std::nullopt;
  const char c = line[0];
  std::size_t n = 0;
  while (n < line.size() && line[n] == c) ++n;
  if (n < 3) return std::nullopt;
  const std::string_view info = trim(line.substr(n));
  if (c == '`' && info.find('`') != std::string_view::npos) return std::nullopt;
  return Fence{n, c, info};
}

std::optional<ListMarkerMatch> list_marker(std::string_view line) {
  if (line.empty()) return std::nullopt;
  const char c = line[0];
  if (c == '*' || c == '+' || c == '-') {
    if (line.size() == 1) return ListMarkerMatch{ListMarkerMatch::Kind::Bullet, 0, 1};
    if (line[1] == ' ') return ListMarkerMatch{ListMarkerMatch::Kind::Bullet, 0, 2};
    return std::nullopt;
  }
  std::size_t digits = 0;
  std::uint32_t value = 0;
  while (digits < line.size() && line[digits] >= '0' && line[digits] <= '9') {
    if (digits == 9) return std::nullopt;
    value = value * 10 + static_cast<std::uint32_t>(line[digits] - '0');
    ++digits;
  }
  if (digits == 0 || digits >= line.size()) return std::nullopt;
  if (line[digits] != '.' && line[digits] != ')') return std::nullopt;
  const std::size_t after = digits + 1;
  if (after == line.size()) return ListMarkerMatch{ListMarkerMatch::Kind::Ordered, value, after};
  if (line[after] == ' ') return ListMarkerMatch{ListMarkerMatch::Kind::Ordered, value, after + 1};
  return std::nullopt;
}

bool is_rule(std::string_view line) {
  char mark = 0;
  std::size_t count = 0;
  for (char c : line) {
    if (c == ' ' || c == '\t') continue;
    if (c != '*' && c != '-' && c != '_') return false;
    if (mark == 0) mark = c;
    if (c != mark) return false;
    ++count;
  }
  return count >= 3;
}

std::uint32_t number_list_item(std::vector<std::uint32_t>& counters, std::size_t depth,
                               bool ordered, std::uint32_t written) {
  if (!ordered) {
    counters.resize(depth);
    counters.push_back(0);
    return 0;
  }
  if (counters.size() <= depth) {
    counters.resize(depth, 0);
    counters.push_back(written);
    return written;
  }
  counters.resize(depth + 1);
  std::uint32_t& counter = counters[depth];
  if (counter < std::numeric_limits<std::uint32_t>::max()) ++counter;
  return counter;
}

MarkdownDocument MarkdownDocument::parse(std::string_view text) {
  MarkdownDocument document;
  document.update(text);
  return document;
}

namespace {

// Copies `new_text` into `text`, keeping its room near the text's size.
void keep_text(std::string& text, std::string_view new_text) {
  // The text is copied whole on every update, so room made ahead saves no copying: a sixteenth
  // more spares a new block for most characters typed, where doubling would keep up to twice
  // the text. A text that shrank to under half its room gets a block of its own size too.
  const std::size_t room = new_text.size() + new_text.size() / 16;
  if (new_text.size() > text.capacity() || new_text.size() < text.capacity() / 2) {
    std::string kept;
    kept.reserve(room);
    kept.assign(new_text);
    text = std::move(kept);
  } else {
    text.assign(new_text);
  }
}

}  // namespace

std::size_t MarkdownDocument::update(std::string_view new_text) {
  return update_blocks(new_text).changed;
}

DocumentUpdate MarkdownDocument::update_blocks(std::string_view new_text) {
  const std::size_t k = common_prefix(text, new_text);
  if (k == text.size() && k == new_text.size()) return {blocks.size(), blocks.size()};

  // The last restart point at or before the first changed byte.
  const auto after =
      std::upper_bound(checkpoints.begin(), checkpoints.end(), k,
                       [](std::size_t offset, const Checkpoint& c) { return offset < c.offset; });
  std::size_t keep = 0;
  std::size_t from = 0;
  bool after_blank = false;
  if (after != checkpoints.begin()) {
    const Checkpoint& restart = *std::prev(after);
    keep = static_cast<std::size_t>(restart.blocks);
    from = static_cast<std::size_t>(restart.offset);
    after_blank = restart.after_blank;
  }
  checkpoints.erase(after, checkpoints.end());
  std::vector<MarkdownBlock> old_tail(
      std::make_move_iterator(blocks.begin() + static_cast<std::ptrdiff_t>(keep)),
      std::make_move_iterator(blocks.end()));
  blocks.resize(keep);

  BlockParser(blocks, checkpoints, after_blank).parse(new_text, from);
  keep_text(text, new_text);

  std::size_t equal = 0;
  while (keep + equal < blocks.size() && equal < old_tail.size() &&
         blocks[keep + equal] == old_tail[equal]) {
    ++equal;
  }
  return {keep, keep + equal};
}

namespace {

// A 64-bit fingerprint of a stretch of text: four lanes of eight-byte words mixed by multiplies
// and rotations, then the rest of the words and the last bytes, and a final avalanche. Two
// stretches of the same size that differ anywhere are told apart unless their fingerprints
// collide (a chance of about one in 2^64).
constexpr std::uint64_t kPrime1 = 0x9E3779B185EBCA87ull;
constexpr std::uint64_t kPrime2 = 0xC2B2AE3D27D4EB4Full;
constexpr std::uint64_t kPrime3 = 0x165667B19E3779F9ull;

std::uint64_t word_at(const char* bytes) {
  std::uint64_t word = 0;
  std::memcpy(&word, bytes, sizeof word);
  return word;
}

std::uint64_t mix_word(std::uint64_t lane, std::uint64_t word) {
  return std::rotl(lane + word * kPrime2, 31) * kPrime1;
}

std::uint64_t fingerprint(std::string_view stretch) {
  const char* at = stretch.data();
  std::size_t left = stretch.size();
  std::uint64_t lanes[4] = {kPrime1 + kPrime2, kPrime2, 0, 0 - kPrime1};
  while (left >= 32) {
    for (std::size_t lane = 0; lane < 4; ++lane) {
      lanes[lane] = mix_word(lanes[lane], word_at(at + 8 * lane));
    }
    at += 32;
    left -= 32;
  }
  std::uint64_t hash = std::rotl(lanes[0], 1) + std::rotl(lanes[1], 7) + std::rotl(lanes[2], 12) +
                       std::rotl(lanes[3], 18);
  hash ^= static_cast<std::uint64_t>(stretch.size()) * kPrime3;
  while (left >= 8) {
    hash = std::rotl(hash ^ mix_word(0, word_at(at)), 27) * kPrime1 + kPrime3;
    at += 8;
    left -= 8;
  }
  if (left > 0) {
    // The last eight bytes of the stretch, overlapping those mixed already (the size is mixed
    // in), or the few bytes of a stretch shorter than a word.
    std::uint64_t last = 0;
    if (stretch.size() >= 8) {
      last = word_at(stretch.data() + stretch.size() - 8);
    } else {
      std::memcpy(&last, at, left);
    }
    hash = std::rotl(hash ^ mix_word(0, last), 27) * kPrime1 + kPrime3;
  }
  hash ^= hash >> 33;
  hash *= kPrime2;
  hash ^= hash >> 29;
  hash *= kPrime3;
  hash ^= hash >> 32;
  return hash;
}

// Stretches are fingerprinted in runs of this many: one fingerprint's fixed cost is spread over
// several stretches, and an update parses again from the start of the run where the new text
// first differs (a few short blocks more than from the stretch itself).
constexpr std::size_t kStretchesPerRun = 8;

// The bytes of run `run` of a text of `text_size` bytes with `checkpoints`. Stretch 0 runs from
// the text's start to checkpoint 0, stretch i > 0 from checkpoint i - 1 to checkpoint i (the last
// one to the text's end); run r holds stretches [r * kStretchesPerRun, (r + 1) * kStretchesPerRun).
struct RunBounds {
  std::size_t start = 0;
  std::size_t end = 0;
};
RunBounds run_bounds(const std::vector<Checkpoint>& checkpoints, std::size_t run,
                     std::size_t text_size) {
  const std::size_t first = run * kStretchesPerRun;
  const std::size_t past = first + kStretchesPerRun;  // the stretch after the run's last
  RunBounds bounds;
  bounds.start = first == 0 ? 0 : static_cast<std::size_t>(checkpoints[first - 1].offset);
  bounds.end = past - 1 < checkpoints.size()
                   ? static_cast<std::size_t>(checkpoints[past - 1].offset)
                   : text_size;
  return bounds;
}

// The number of runs of a text with `checkpoints` (its stretches are one more than those).
std::size_t run_count(const std::vector<Checkpoint>& checkpoints) {
  return (checkpoints.size() + kStretchesPerRun) / kStretchesPerRun;
}

}  // namespace

std::uint64_t text_fingerprint(std::string_view text) {
  return fingerprint(text);
}

std::optional<BlockTail> MarkdownDocument::update_tail(std::string_view new_text) {
  // The first run that differs: one whose end lies past the new text, or whose bytes do not
  // match its fingerprint. When every run matches, the texts differ only when the new one is
  // longer, and the last run is parsed again. A document never updated holds the empty text.
  std::size_t differs = 0;
  if (!fingerprints.empty()) {
    const std::size_t runs = fingerprints.size();
    while (differs < runs) {
      const RunBounds bounds = run_bounds(checkpoints, differs, text_size);
      if (bounds.end > new_text.size() ||
          fingerprint(new_text.substr(bounds.start, bounds.end - bounds.start)) !=
              fingerprints[differs]) {
        break;
      }
      ++differs;
    }
    if (differs == runs) {
      if (new_text.size() == text_size) return std::nullopt;
      differs = runs - 1;
    }
  } else if (new_text.empty()) {
    return std::nullopt;
  }

  // Parsing restarts at the checkpoint that starts the run (the text's start for the first): the
  // bytes before it are the same, so the first changed byte lies at or after it.
  const std::size_t first_stretch = differs * kStretchesPerRun;
  BlockTail tail;
  std::size_t from = 0;
  bool after_blank = false;
  if (first_stretch > 0) {
    const Checkpoint& restart = checkpoints[first_stretch - 1];
    tail.first = static_cast<std::size_t>(restart.blocks);
    from = static_cast<std::size_t>(restart.offset);
    after_blank = restart.after_blank;
  }
  checkpoints.erase(checkpoints.begin() + static_cast<std::ptrdiff_t>(first_stretch),
                    checkpoints.end());
  BlockParser(tail.blocks, checkpoints, after_blank, tail.first).parse(new_text, from);

  // The runs before the restart kept their bytes; those from it on are the new text's.
  fingerprints.resize(differs);
  const std::size_t runs = run_count(checkpoints);
  if (differs == 0) fingerprints.reserve(runs);  // a whole parse: exact room
  for (std::size_t run = differs; run < runs; ++run) {
    const RunBounds bounds = run_bounds(checkpoints, run, new_text.size());
    fingerprints.push_back(fingerprint(new_text.substr(bounds.start, bounds.end - bounds.start)));
  }
  text_size = new_text.size();
  return tail;
}

std::vector<MarkdownBlock> parse_blocks(std::string_view text) {
  std::vector<MarkdownBlock> blocks;
  std::vector<Checkpoint> checkpoints;
  BlockParser(blocks, checkpoints, false).parse(text, 0);
  return blocks;
}

}  // namespace vesk_spec::markdown
