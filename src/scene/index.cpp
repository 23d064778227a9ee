// The scene's derived indexes and its visible list.
#include "index.hpp"

#include <veskapp/model/views.hpp>

#include <vesk_reactive/runtime.hpp>

#include <algorithm>
#include <cstring>

namespace veskapp::scene::detail {

Index::Index(const ItemMap& items) {
  all_.reserve(items.size());
  by_id_.reserve(items.size());
  for (const auto& [id, document] : items) {
    Entry* entry = make_entry(kFirstBlock);
    derive(*entry, document);
    if (!entry->parent.empty()) children_[std::string(entry->parent)].insert(entry);
    by_id_.emplace(entry->id, entry);
    file_container(entry);
  }
  // The first visible list is computed in this order: it is then filtered without being sorted
  // again. An untitled entry has no name yet and may be out of place; the list is sorted then.
  // Each entry's packed key is made once; entries whose keys are equal are compared in full.
  std::vector<ImportanceKey> keys;
  keys.reserve(all_.size());
  for (std::size_t i = 0; i < all_.size(); ++i) keys.push_back(importance_key(*all_[i], i));
  std::sort(keys.begin(), keys.end(), [this](const ImportanceKey& a, const ImportanceKey& b) {
    for (std::size_t w = 0; w < a.words.size(); ++w) {
      if (a.words[w] != b.words[w]) return a.words[w] < b.words[w];
    }
    return ordered(all_[a.at], all_[b.at], 0);
  });
  std::vector<Entry*> sorted;
  sorted.reserve(all_.size());
  for (const ImportanceKey& key : keys) sorted.push_back(all_[key.at]);
  all_ = std::move(sorted);
}

Entry* Index::make_entry(std::size_t block) {
  if (block_room_ == 0) {
    blocks_.push_back(std::make_unique<Entry[]>(block));
    block_size_ = block;
    block_room_ = block;
  }
  Entry* entry = blocks_.back().get() + (block_size_ - block_room_);
  --block_room_;
  all_.push_back(entry);
  return entry;
}

Index::ImportanceKey Index::importance_key(const Entry& entry, std::size_t at) {
  // Starred first, then dated before undated; the rest of the key is the start of the text
  // compared next (the due date, or the name of an undated entry), big-endian and padded with
  // zero bytes, so a smaller key always means an earlier place (equal keys decide nothing).
  const bool undated = entry.due.empty();
  const std::string_view text = undated ? std::string_view(*entry.name) : entry.due;
  std::array<unsigned char, 23> bytes{};
  std::memcpy(bytes.data(), text.data(), std::min(text.size(), bytes.size()));
  ImportanceKey key;
  key.at = at;
  std::uint64_t word = (entry.star ? 0U : 2U) | (undated ? 1U : 0U);
  for (std::size_t i = 0; i < 7; ++i) word = (word << 8) | bytes[i];
  key.words[0] = word;
  for (std::size_t w = 0; w < 2; ++w) {
    word = 0;
    for (std::size_t i = 0; i < 8; ++i) word = (word << 8) | bytes[7 + 8 * w + i];
    key.words[w + 1] = word;
  }
  return key;
}

void Index::attach() { trigger_ = std::make_unique<vesk_reactive::Trigger>(); }

void Index::file_container(Entry* entry) {
  containers_[0].erase(entry);
  containers_[1].erase(entry);
  if (entry->kind == model::Kind::list) containers_[0].insert(entry);
  if (entry->kind == model::Kind::group) containers_[1].insert(entry);
}

std::vector<DocumentHandle> Index::children_of(std::string_view parent) const {
  std::vector<DocumentHandle> found;
  if (parent.empty()) {
    for (const Entry* entry : all_) {
      if (entry->parent.empty()) found.push_back(entry->document);
    }
    return found;
  }
  const auto kids = children_.find(std::string(parent));
  if (kids == children_.end()) return found;
  found.reserve(kids->second.size());
  for (const Entry* entry : kids->second) found.push_back(entry->document);
  return found;
}

std::vector<DocumentHandle> Index::containers(model::Kind kind) const {
  std::vector<DocumentHandle> found;
  if (kind != model::Kind::list && kind != model::Kind::group) return found;
  const auto& held = containers_[kind == model::Kind::list ? 0 : 1];
  found.reserve(held.size());
  for (const Entry* entry : held) found.push_back(entry->document);
  return found;
}

void Index::refresh_untitled() {
  for (const model::Kind kind : {model::Kind::task, model::Kind::note, model::Kind::list,
                                 model::Kind::group, model::Kind::step}) {
    untitled_[static_cast<std::size_t>(kind)] = fold(untitled(kind));
  }
}

void Index::derive(Entry& entry, const DocumentHandle& document) const {
  const model::Document& d = *document;
  entry.document = document;
  entry.id = d.id;
  entry.kind = d.kind;
  // The fields read, in the fields' (byte) order, so one pass over the document finds them all.
  static constexpr std::array<std::string_view, 8> kRead{"body",   "day",  "done",  "due",
                                                         "parent", "star", "title", "trash"};
  static_assert(std::ranges::is_sorted(kRead));
  enum : std::uint8_t { kBody, kDay, kDone, kDue, kParent, kStar, kTitle, kTrash };
  std::array<std::string_view, kRead.size()> values;
  d.get_each(kRead, values);
  entry.parent = values[kParent];
  entry.due = values[kDue];
  entry.day = values[kDay];
  entry.trash = values[kTrash] == "1";
  entry.done = values[kDone] == "1";
  entry.star = values[kStar] == "1";
  const std::string_view title = values[kTitle];
  entry.title = fold(title);
  // Only a search reads the body: it is lower-cased then (see `folded_body`).
  entry.body_text = values[kBody];
  entry.body.reset();
  entry.tags = d.tags();
  for (std::string& tag : entry.tags) tag = model::tag_name(tag);
  entry.untitled = blank(title);
  const auto kind = static_cast<std::size_t>(d.kind);
  static const std::string kNoName;
  entry.name = entry.untitled ? (kind < untitled_.size() ? &untitled_[kind] : &kNoName)
                              : &entry.title;
}

const std::string& Entry::folded_body() const {
  if (!body) body.emplace(fold(body_text));
  return *body;
}

bool Index::live_list(std::string_view id) const {
  const auto found = by_id_.find(id);
  return found != by_id_.end() && found->second->kind == model::Kind::list &&
         !found->second->trash;
}

bool Index::member(const Entry& e) const {
  if (e.kind >= model::Kind::list) return false;
  const std::string_view view = params_.view;
  bool in = false;
  if (view == "trash") {
    in = e.trash;
  } else if (e.trash) {
    in = false;
  } else if (view == "completed") {
    in = e.done;
  } else if (e.done) {
    in = false;
  } else if (view == "planned") {
    in = !e.due.empty();
  } else if (view == "starred") {
    in = e.star;
  } else if (view == "inbox") {
    // No item has an empty id: an entry without a parent needs no lookup.
    in = e.parent.empty() || !live_list(e.parent);
  } else if (view == "today") {
    in = e.day == params_.today || (!e.due.empty() && e.due <= params_.today);
  } else if (view == "notes") {
    in = e.kind == model::Kind::note;
  } else if (view == "all") {
    in = true;
  } else if (view.starts_with(model::kTagPrefix)) {
    in = e.document->flag(view);
  } else {
    in = e.parent == view;
  }
  if (!in || params_.query.empty()) return in;
  const std::string_view q = params_.query;
  if (e.title.find(q) != std::string::npos || e.folded_body().find(q) != std::string::npos) {
    return true;
  }
  return std::any_of(e.tags.begin(), e.tags.end(),
                     [&](const std::string& tag) { return tag.find(q) != std::string::npos; });
}

bool Index::less(const Entry* a, const Entry* b) const { return ordered(a, b, params_.sort); }

// The sort key's components compared one by one, each only as far as it decides: the same order
// as comparing (not starred, no due date, due date, name, id) as tuples, without a tuple's two
// comparisons of every text.
bool Index::ordered(const Entry* a, const Entry* b, std::uint8_t sort) const {
  if (sort == 0 && a->star != b->star) return a->star;
  if (sort != 1) {
    const bool a_undated = a->due.empty();
    const bool b_undated = b->due.empty();
    if (a_undated != b_undated) return b_undated;
    if (!a_undated) {
      if (const int order = a->due.compare(b->due); order != 0) return order < 0;
    }
  }
  if (const int order = a->name->compare(*b->name); order != 0) return order < 0;
  return a->id < b->id;
}

namespace {
// The most edits the log keeps; a reader further behind reads the whole list again.
constexpr std::size_t kLoggedEdits = 1024;
}  // namespace

void Index::record(VisibleEdit edit) {
  if (log_.size() >= kLoggedEdits) {
    const std::size_t dropped = log_.size() / 2;
    log_.erase(log_.begin(), log_.begin() + static_cast<std::ptrdiff_t>(dropped));
    log_base_ += dropped;
  }
  log_.push_back(std::move(edit));
  ++version_;
}

std::optional<std::vector<VisibleEdit>> Index::edits_since(std::uint64_t mark) const {
  if (mark < log_base_ || mark > version_) return std::nullopt;
  const auto first = log_.begin() + static_cast<std::ptrdiff_t>(mark - log_base_);
  return std::vector<VisibleEdit>(first, log_.end());
}

void Index::recompute() {
  // Readers of edits start again from this version.
  ++version_;
  log_.clear();
  log_base_ = version_;
  order_.clear();
  for (const auto& entry : all_) {
    entry->shown = member(*entry);
    if (entry->shown) order_.push_back(entry);
  }
  // Entries kept in this order already (see the constructor) need no sort.
  const auto cmp = [this](const Entry* a, const Entry* b) { return less(a, b); };
  if (!std::is_sorted(order_.begin(), order_.end(), cmp)) {
    std::sort(order_.begin(), order_.end(), cmp);
  }
  shown_.clear();
  shown_.reserve(order_.size());
  for (const Entry* entry : order_) shown_.push_back(entry->document);
}

void Index::ensure(const Params& params) {
  if (computed_ && params == params_) return;
  const bool relabel = !computed_ || params.locale != params_.locale;
  params_ = params;
  if (relabel) {
    refresh_untitled();
    for (const auto& entry : all_) {
      if (entry->untitled) derive(*entry, entry->document);
    }
  }
  computed_ = true;
  recompute();
}

std::size_t Index::position(const Entry* entry) const {
  const auto at = std::lower_bound(order_.begin(), order_.end(), entry,
                                   [this](const Entry* a, const Entry* b) { return less(a, b); });
  return static_cast<std::size_t>(at - order_.begin());
}

void Index::insert(Entry* entry) {
  const std::size_t at = position(entry);
  order_.insert(order_.begin() + static_cast<std::ptrdiff_t>(at), entry);
  shown_.insert(shown_.begin() + static_cast<std::ptrdiff_t>(at), entry->document);
  entry->shown = true;
  record(VisibleEdit{VisibleEdit::Kind::insert, at, at, entry->document});
}

void Index::erase_at(std::size_t at) {
  order_[at]->shown = false;
  order_.erase(order_.begin() + static_cast<std::ptrdiff_t>(at));
  shown_.erase(shown_.begin() + static_cast<std::ptrdiff_t>(at));
  record(VisibleEdit{VisibleEdit::Kind::erase, at, at, nullptr});
}

// The entry at `at` has a new key: moves it to its place, shifting only the entries between.
void Index::reposition(std::size_t at) {
  Entry* entry = order_[at];
  auto o = order_.begin();
  auto s = shown_.begin();
  const auto cmp = [this](const Entry* a, const Entry* b) { return less(a, b); };
  const auto i = static_cast<std::ptrdiff_t>(at);
  if (at > 0 && less(entry, order_[at - 1])) {
    const auto j = std::lower_bound(o, o + i, entry, cmp) - o;
    std::rotate(o + j, o + i, o + i + 1);
    std::rotate(s + j, s + i, s + i + 1);
    shown_[static_cast<std::size_t>(j)] = entry->document;
    record(VisibleEdit{VisibleEdit::Kind::move, at, static_cast<std::size_t>(j), entry->document});
  } else if (at + 1 < order_.size() && less(order_[at + 1], entry)) {
    const auto end = static_cast<std::ptrdiff_t>(order_.size());
    const auto j = std::lower_bound(o + i + 1, o + end, entry, cmp) - o;
    std::rotate(o + i, o + i + 1, o + j);
    std::rotate(s + i, s + i + 1, s + j);
    shown_[static_cast<std::size_t>(j - 1)] = entry->document;
    record(
        VisibleEdit{VisibleEdit::Kind::move, at, static_cast<std::size_t>(j - 1), entry->document});
  } else {
    shown_[at] = entry->document;
    record(VisibleEdit{VisibleEdit::Kind::replace, at, at, entry->document});
  }
}

bool Index::apply(const DocumentHandle& after) {
  Entry* entry = nullptr;
  bool was_live = false;
  std::optional<std::size_t> old_at;
  // The key views the id of the entry's document, which `derive` replaces.
  decltype(by_id_)::node_type key;
  if (const auto found = by_id_.find(after->id); found != by_id_.end()) {
    entry = found->second;
    was_live = entry->kind == model::Kind::list && !entry->trash;
    if (computed_ && entry->shown) old_at = position(entry);
    if (const auto siblings = children_.find(std::string(entry->parent));
        siblings != children_.end()) {
      siblings->second.erase(entry);
      if (siblings->second.empty()) children_.erase(siblings);
    }
    key = by_id_.extract(found);
  } else {
    entry = make_entry(kLaterBlock);
  }
  derive(*entry, after);
  if (key) {
    key.key() = entry->id;
    by_id_.insert(std::move(key));
  } else {
    by_id_.emplace(entry->id, entry);
  }
  if (!entry->parent.empty()) children_[std::string(entry->parent)].insert(entry);
  file_container(entry);
  if (!computed_) return false;

  bool changed = false;
  const bool now_shown = member(*entry);
  if (old_at && now_shown) {
    reposition(*old_at);
    changed = true;
  } else if (old_at) {
    erase_at(*old_at);
    changed = true;
  } else if (now_shown) {
    insert(entry);
    changed = true;
  }

  // Whether the children of a list show in the inbox depends on the list being there, a list
  // and out of the trash.
  const bool is_live = entry->kind == model::Kind::list && !entry->trash;
  if (is_live != was_live && params_.view == "inbox") {
    if (const auto kids = children_.find(std::string(entry->id)); kids != children_.end()) {
      for (Entry* child : kids->second) {
        const bool show = member(*child);
        if (show == child->shown) continue;
        if (show) {
          insert(child);
        } else {
          erase_at(position(child));
        }
        changed = true;
      }
    }
  }
  return changed;
}

void Index::remove(const Listener* listener) {
  std::erase_if(listeners_, [&](const auto& held) { return held.get() == listener; });
}

void Index::announce(const Change& change) {
  // A copy: listeners may add or remove listeners, or make further changes.
  const auto listeners = listeners_;
  for (const auto& listener : listeners) {
    if (std::any_of(listeners_.begin(), listeners_.end(),
                    [&](const auto& held) { return held == listener; })) {
      listener->call(change);
    }
  }
}

std::int64_t Index::next_created(std::int64_t now) {
  last_created_ = std::max(now, last_created_ + 1);
  return last_created_;
}

}  // namespace veskapp::scene::detail
