// What the scene derives from its items: per item the lower-cased texts that search reads and
// the parts of its sort key, the children of each parent, and the list the current view shows,
// kept in display order item by item and recomputed only when the view, search, sort, today or
// the locale changes.
#pragma once

#include <veskapp/scene/scene.hpp>

#include <vesk_reactive/trigger.hpp>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace veskapp::scene::detail {

// Lower-cases the text with the root locale (full case mapping, as tag names are lower-cased).
std::string fold(std::string_view text);
// The text trimmed of white space at both ends, then lower-cased like `fold`.
std::string fold_query(std::string_view text);
// True when the text holds nothing but white space.
bool blank(std::string_view text);
// The localised "untitled" text of the kind.
std::string untitled(model::Kind kind);

// What the visible list was computed for.
struct Params {
  std::string view;
  std::string query;  // trimmed and lower-cased
  std::uint8_t sort = 0;
  std::string today;
  std::string locale;
  bool operator==(const Params&) const = default;
};

struct Entry {
  Entry() = default;
  Entry(const Entry&) = delete;
  Entry& operator=(const Entry&) = delete;

  DocumentHandle document;
  // Views of the held document's id and values: `derive` points them into each new document.
  std::string_view id;
  model::Kind kind = model::Kind::task;
  std::string_view parent;
  std::string_view due;
  std::string_view day;
  bool trash = false;
  bool done = false;
  bool star = false;
  bool untitled = false;
  std::string title;  // lower-cased
  // The body as stored (a view of the held document's value), and lower-cased once a search
  // first reads it (`folded_body`).
  std::string_view body_text;
  mutable std::optional<std::string> body;
  std::vector<std::string> tags;
  // The lower-cased body, made at the first search that reads it.
  const std::string& folded_body() const;
  // The lower-cased display name: the entry's own title, or its kind's untitled text in the
  // index (entries are never copied, so both stay where they are).
  const std::string* name = nullptr;
  bool shown = false;  // in the visible list
};

class Index {
 public:
  // Derives the entries of the items, kept in importance order (the first view's sort). Plain
  // data work that any thread may do: no reactive node is made and no localised text read; the
  // untitled texts are read when the visible list is first computed. `attach` must run before
  // the index is used.
  explicit Index(const ItemMap& items);

  // Makes the index's trigger in the current scope; main thread, once, before any other use.
  void attach();

  // Brings the visible list up to date with `params` (recomputing it when they changed).
  void ensure(const Params& params);
  // Takes the new document of an item into the indexes and the visible list; true when the
  // visible list changed.
  bool apply(const DocumentHandle& after);

  const std::vector<DocumentHandle>& shown() const { return shown_; }
  // Every entry; in importance order from construction until the first change.
  const std::vector<Entry*>& entries() const { return all_; }
  std::vector<DocumentHandle> children_of(std::string_view parent) const;
  // The lists or the groups; nothing for other kinds.
  std::vector<DocumentHandle> containers(model::Kind kind) const;
  // The version of the visible list: one more for every edit, and a new one when it is computed
  // afresh.
  std::uint64_t version() const { return version_; }
  // The edits from version `mark` to now; none when they are not kept (the list was computed
  // afresh since, or too many edits ago).
  std::optional<std::vector<VisibleEdit>> edits_since(std::uint64_t mark) const;
  vesk_reactive::Trigger& trigger() { return *trigger_; }

  // The change feed.
  struct Listener {
    std::function<void(const Change&)> call;
  };
  void add(std::shared_ptr<Listener> listener) { listeners_.push_back(std::move(listener)); }
  void remove(const Listener* listener);
  void announce(const Change& change);

  // The "created" time of the next step: now, or one above the last one given when that is
  // later.
  std::int64_t next_created(std::int64_t now);

 private:
  // An entry's place in importance order (the first view's sort) packed into integers, and its
  // place in `all_`.
  struct ImportanceKey {
    std::array<std::uint64_t, 3> words{};
    std::size_t at = 0;
  };
  static ImportanceKey importance_key(const Entry& entry, std::size_t at);

  void derive(Entry& entry, const DocumentHandle& document) const;
  bool ordered(const Entry* a, const Entry* b, std::uint8_t sort) const;
  void refresh_untitled();
  bool member(const Entry& entry) const;
  bool less(const Entry* a, const Entry* b) const;
  bool live_list(std::string_view id) const;
  void recompute();
  std::size_t position(const Entry* entry) const;
  void insert(Entry* entry);
  void erase_at(std::size_t at);
  void reposition(std::size_t at);
  void record(VisibleEdit edit);

  // A new entry, kept with the others (entries are never removed); a new block, when one is
  // needed, has room for `block` entries.
  Entry* make_entry(std::size_t block);
  // The entries the index is made with come in blocks well below the size the allocator maps
  // on its own (fresh mappings are paged in one page at a time); later ones, made one edit at a
  // time, in blocks of a few dozen.
  static constexpr std::size_t kFirstBlock = 256;
  static constexpr std::size_t kLaterBlock = 32;

  // The entries live in blocks, so that they take a few allocations rather than one each.
  std::vector<std::unique_ptr<Entry[]>> blocks_;
  std::size_t block_size_ = 0;  // entries in the last block
  std::size_t block_room_ = 0;  // of which not yet used
  std::vector<Entry*> all_;
  std::unordered_map<std::string_view, Entry*> by_id_;
  // The entries under each parent; entries without a parent are not filed here (`children_of`
  // finds them among all entries: nothing asks for them while the program runs).
  std::unordered_map<std::string, std::unordered_set<Entry*>> children_;
  // The lists (0) and the groups (1).
  std::array<std::unordered_set<Entry*>, 2> containers_;
  void file_container(Entry* entry);
  std::array<std::string, 5> untitled_;  // lower-cased, per kind

  Params params_;
  bool computed_ = false;
  std::vector<Entry*> order_;
  std::vector<DocumentHandle> shown_;
  // The latest edits of the visible list: log_[i] made version log_base_ + i + 1.
  std::vector<VisibleEdit> log_;
  std::uint64_t log_base_ = 0;
  std::uint64_t version_ = 0;

  std::unique_ptr<vesk_reactive::Trigger> trigger_;
  std::vector<std::shared_ptr<Listener>> listeners_;
  std::int64_t last_created_ = 0;
};

}  // namespace veskapp::scene::detail
