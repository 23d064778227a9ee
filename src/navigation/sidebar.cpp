// The sidebar's counts, lists and tags, kept up to date change by change.
#include <veskapp/navigation/sidebar.hpp>

#include <veskapp/model/document.hpp>

#include <vesk_localization/decimal.hpp>
#include <vesk_localization/localization.hpp>
#include <vesk_reactive/effect.hpp>
#include <vesk_reactive/scope.hpp>

#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>

namespace veskapp::navigation {

namespace detail {

using model::Kind;
using scene::DocumentHandle;

// Bits of the smart views, in the order of kSmartKeys.
enum SidebarView : std::uint8_t {
  kInboxBit = 1U << 0U,
  kTodayBit = 1U << 1U,
  kPlannedBit = 1U << 2U,
  kStarredBit = 1U << 3U,
  kAllBit = 1U << 4U,
  kNotesBit = 1U << 5U,
  kCompletedBit = 1U << 6U,
  kTrashBit = 1U << 7U,
};

struct SidebarItem {
  DocumentHandle document;
  std::uint8_t views = 0;  // SidebarView bits
};

bool live_list_document(const model::Document& document) {
  return document.kind == Kind::list && !document.flag("trash");
}

// The counts and what they are kept with; plain data (see tally_sidebar).
struct SidebarTally {
  std::string today;
  // Keyed by a view of the held document's id (moved to the new document's when it changes).
  std::unordered_map<std::string_view, SidebarItem> items;
  // Parent id to the tasks and notes under it; items without a parent are not filed (only a
  // list's items are ever looked up, when the list goes in or out of the trash).
  std::unordered_map<std::string, std::unordered_set<std::string>> children;
  // Every list, in and out of the trash, by id.
  std::set<std::string, std::less<>> list_ids;
  std::map<std::string, std::uint64_t, std::less<>> tag_uses;
  std::array<std::uint64_t, kSmartKeys.size()> totals{};
  bool tags_changed = false;
  bool lists_changed = false;

  const model::Document* find(std::string_view id) const {
    const auto found = items.find(id);
    return found == items.end() || !found->second.document ? nullptr
                                                           : found->second.document.get();
  }

  bool live_list(std::string_view id) const {
    const model::Document* list = find(id);
    return list != nullptr && live_list_document(*list);
  }

  std::uint8_t views_of(const model::Document& d) const {
    if (d.kind >= Kind::list) return 0;
    // The fields read, in the fields' (byte) order: one pass over the document finds them all.
    static constexpr std::array<std::string_view, 6> kRead{"day",    "done", "due",
                                                           "parent", "star", "trash"};
    static_assert(std::ranges::is_sorted(kRead));
    enum : std::uint8_t { kDay, kDone, kDue, kParent, kStar, kTrash };
    std::array<std::string_view, kRead.size()> values;
    d.get_each(kRead, values);
    if (values[kTrash] == "1") return kTrashBit;
    if (values[kDone] == "1") return kCompletedBit;
    std::uint8_t views = kAllBit;
    const std::string_view due = values[kDue];
    if (!due.empty()) views |= kPlannedBit;
    if (values[kStar] == "1") views |= kStarredBit;
    // No item has an empty id: an item without a parent needs no lookup.
    if (values[kParent].empty() || !live_list(values[kParent])) views |= kInboxBit;
    if (values[kDay] == today || (!due.empty() && due <= today)) views |= kTodayBit;
    if (d.kind == Kind::note) views |= kNotesBit;
    return views;
  }

  void count(std::uint8_t views, bool add) {
    for (std::size_t i = 0; i < totals.size(); ++i) {
      if ((views & (1U << i)) == 0) continue;
      if (add) {
        ++totals[i];
      } else {
        --totals[i];
      }
    }
  }

  void recount(SidebarItem& item) {
    const std::uint8_t views = views_of(*item.document);
    if (views == item.views) return;
    count(item.views, false);
    item.views = views;
    count(views, true);
  }

  void tag(const model::Document& d, bool add) {
    std::vector<std::string> names = d.tags();
    // Most items carry no tag: the trash flag is read only for those that do.
    if (names.empty() || d.flag("trash")) return;
    for (std::string& name : names) {
      if (add) {
        if (++tag_uses[name] == 1) tags_changed = true;
      } else if (const auto found = tag_uses.find(name); found != tag_uses.end()) {
        if (--found->second == 0) {
          tag_uses.erase(found);
          tags_changed = true;
        }
      }
    }
  }

  // Files a document without counting it: its parent, tags and, for a list, its id.
  void file(const std::string& id, const DocumentHandle& document) {
    if (document->kind < Kind::list) {
      if (const std::string_view parent = document->get("parent"); !parent.empty()) {
        children[std::string(parent)].insert(id);
      }
    }
    if (document->kind == Kind::list) list_ids.insert(id);
    if (document->kind == Kind::list || document->kind == Kind::group) lists_changed = true;
    tag(*document, true);
  }
  void unfile(const std::string& id, const DocumentHandle& document) {
    if (document->kind < Kind::list) {
      const auto siblings = children.find(std::string(document->get("parent")));
      if (siblings != children.end()) {
        siblings->second.erase(id);
        if (siblings->second.empty()) children.erase(siblings);
      }
    }
    if (document->kind == Kind::list || document->kind == Kind::group) lists_changed = true;
    tag(*document, false);
  }

  void load(const scene::ItemMap& map) {
    items.reserve(map.size());
    for (const auto& [id, document] : map) {
      if (!document) continue;
      items.emplace(std::string_view(document->id), SidebarItem{document});
      file(id, document);
    }
    // Views need every list filed first.
    for (auto& [id, item] : items) {
      item.views = views_of(*item.document);
      count(item.views, true);
    }
  }

  void apply(const scene::Change& change) {
    const DocumentHandle& after = change.after;
    auto found = items.find(change.id);
    DocumentHandle before = found == items.end() ? DocumentHandle() : found->second.document;
    const bool was_live = before && live_list_document(*before);
    if (before) {
      unfile(change.id, before);
      count(found->second.views, false);
      found->second.views = 0;
    }
    if (!after) {
      if (found != items.end()) items.erase(found);
    } else {
      if (found == items.end()) {
        found = items.emplace(std::string_view(after->id), SidebarItem{after}).first;
      } else {
        auto node = items.extract(found);
        node.mapped().document = after;
        node.key() = node.mapped().document->id;
        found = items.insert(std::move(node)).position;
      }
      SidebarItem& item = found->second;
      file(change.id, after);
      item.views = views_of(*after);
      count(item.views, true);
    }
    const bool now_live = after && live_list_document(*after);
    if (was_live != now_live) {
      // The items of this list move in or out of the inbox.
      if (const auto kids = children.find(change.id); kids != children.end()) {
        for (const std::string& child : kids->second) {
          if (const auto entry = items.find(child); entry != items.end()) recount(entry->second);
        }
      }
    }
  }

  void set_today(const std::string& now) {
    if (now == today) return;
    today = now;
    for (auto& [id, item] : items) recount(item);
  }

  std::vector<std::string> tag_names() const {
    std::vector<std::string> names;
    names.reserve(tag_uses.size());
    for (const auto& [name, uses] : tag_uses) names.push_back(name);
    return names;
  }
};

struct SidebarState : SidebarTally {
  vesk_reactive::Signal<std::string> today_signal;
  std::array<std::uint64_t, kSmartKeys.size()> published{};
  std::optional<Sidebar> signals;  // set once the signals exist

  // Continues from `tally`, made for the day `today_text` shows now.
  SidebarState(vesk_reactive::Signal<std::string> today_text, SidebarTally&& tally)
      : SidebarTally(std::move(tally)), today_signal(today_text) {}

  std::vector<ListEntry> list_entries() const {
    std::vector<ListEntry> entries;
    for (const std::string& id : list_ids) {
      const model::Document* list = find(id);
      if (list == nullptr || list->flag("trash")) continue;
      ListEntry entry;
      const model::Document* group = find(list->get("parent"));
      if (group != nullptr && group->kind == Kind::group && !group->flag("trash")) {
        entry.group_name = scene::name(*group);
        entry.group_id = group->id;
      }
      entry.name = scene::name(*list);
      entry.id = id;
      entry.color = std::string(list->get("color"));
      entries.push_back(std::move(entry));
    }
    return entries;
  }

  // Writes the values that changed since the last call.
  void publish() {
    if (!signals) return;
    for (std::size_t i = 0; i < totals.size(); ++i) {
      if (totals[i] == published[i]) continue;
      published[i] = totals[i];
      signals->counts[i].set(totals[i]);
    }
    if (tags_changed) {
      tags_changed = false;
      signals->tags.set_if_changed(tag_names());
    }
    if (lists_changed) {
      lists_changed = false;
      signals->lists.set_if_changed(list_entries());
    }
  }
};

namespace {

template <std::size_t... I>
std::array<vesk_reactive::Signal<std::uint64_t>, sizeof...(I)> sidebar_counts(
    const std::array<std::uint64_t, sizeof...(I)>& totals, std::index_sequence<I...>) {
  return {vesk_reactive::Signal<std::uint64_t>(totals[I])...};
}

}  // namespace

std::shared_ptr<SidebarTally> tally_sidebar(const scene::ItemMap& items, std::string today) {
  auto tally = std::make_shared<SidebarTally>();
  tally->today = std::move(today);
  tally->load(items);
  return tally;
}

}  // namespace detail

std::vector<ListRow> list_rows(std::vector<ListEntry> entries, std::string_view lists_text) {
  for (ListEntry& entry : entries) {
    if (entry.group_id.empty()) entry.group_name = std::string(lists_text);
  }
  std::sort(entries.begin(), entries.end());
  std::vector<ListRow> rows;
  rows.reserve(entries.size());
  const std::string* previous = nullptr;
  for (ListEntry& entry : entries) {
    ListRow row{std::move(entry.name), std::move(entry.id), std::move(entry.color), std::nullopt};
    if (previous == nullptr || *previous != entry.group_id) {
      row.header.emplace(entry.group_id, entry.group_name);
    }
    previous = &entry.group_id;
    rows.push_back(std::move(row));
  }
  return rows;
}

std::string badge_text(std::uint64_t count) {
  if (count == 0) return {};
  return vesk_localization::decimal::format_decimal(0, static_cast<double>(count));
}

Sidebar::Sidebar(std::array<vesk_reactive::Signal<std::uint64_t>, kSmartKeys.size()> counts,
                 vesk_reactive::Signal<std::vector<ListEntry>> lists,
                 vesk_reactive::Signal<std::vector<std::string>> tags,
                 std::shared_ptr<detail::SidebarState> state)
    : counts(counts), lists(lists), tags(tags), state_(std::move(state)) {}

Sidebar Sidebar::follow(const scene::Scene& scene) {
  // The counts made with the preloaded items hold when they were made for the day the scene
  // shows; otherwise, and without them, the map is counted here.
  const std::string today = scene.today.get_untracked();
  std::shared_ptr<detail::SidebarTally> tally = scene.take_preloaded_sidebar();
  if (!tally || tally->today != today) {
    tally = scene.items.with_untracked(
        [&](const scene::ItemMap& map) { return detail::tally_sidebar(map, today); });
  }
  auto state = std::make_shared<detail::SidebarState>(scene.today, std::move(*tally));
  tally.reset();
  state->tags_changed = false;
  state->lists_changed = false;
  state->published = state->totals;
  Sidebar made(
      detail::sidebar_counts(state->totals, std::make_index_sequence<kSmartKeys.size()>()),
      vesk_reactive::Signal<std::vector<ListEntry>>(state->list_entries()),
      vesk_reactive::Signal<std::vector<std::string>>(state->tag_names()), state);
  // The state refers to the signals, not to itself.
  state->signals.emplace(Sidebar(made.counts, made.lists, made.tags, nullptr));

  scene.on_change([state](const scene::Change& change) {
    state->set_today(state->today_signal.get_untracked());
    state->apply(change);
    state->publish();
  });
  const std::weak_ptr<detail::SidebarState> weak = state;
  vesk_reactive::watch([today = scene.today] { return today.get(); },
                       [weak](const std::string& now, const std::string&) {
                         if (const auto held = weak.lock()) {
                           held->set_today(now);
                           held->publish();
                         }
                       });
  // Untitled lists and groups are named in the current language.
  vesk_reactive::watch([] { return vesk_localization::locale().get(); },
                       [weak](const std::string&, const std::string&) {
                         if (const auto held = weak.lock()) {
                           held->lists_changed = true;
                           held->publish();
                         }
                       });
  return made;
}

std::optional<vesk_reactive::Signal<std::uint64_t>> Sidebar::count(std::string_view key) const {
  for (std::size_t i = 0; i < kSmartKeys.size(); ++i) {
    if (kSmartKeys[i] == key) return counts[i];
  }
  return std::nullopt;
}

}  // namespace veskapp::navigation
