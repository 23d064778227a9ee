// The visible list kept item by item against the membership and order rules evaluated from
// scratch, a copy kept from the visible list's edits against the list, the children and the
// lists and groups the scene keeps against the map, and the change feed
// against the item map's actual changes, over random creations, edits and imports mixed with
// changes of view, search, sort and today. The seed is printed; VESKAPP_SCENE_SEED repeats a
// run.
#include "scene_support.hpp"

#include <veskapp/model/views.hpp>
#include <veskapp/scene/scene.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <random>
#include <string>
#include <tuple>
#include <vector>

namespace veskapp::scene {
namespace {

using model::Kind;

// Only the bytes A to Z change, and other bytes pass through as they are, so the texts used below
// have to stay ASCII for this to stand in for the scene's own folding.
std::string ascii_lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// Strips spaces only. A query of nothing but spaces becomes empty and then filters nothing.
std::string trim(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return std::string(text);
}

// The visible list by the rules, from the map alone (ASCII texts only).
std::vector<std::string> expected_ids(const Scene& scene) {
  // in_scope takes documents by value in a map, so the scene's handles are followed into a plain
  // copy first.
  model::ItemMap plain;
  for (const auto& [id, document] : scene.items.get_untracked()) plain.emplace(id, *document);
  const std::string view = scene.view.get_untracked().value_or(std::string());
  const std::string query = ascii_lower(trim(scene.search.get_untracked()));
  const std::string today = scene.today.get_untracked();
  const std::uint8_t sort = scene.sort.get_untracked();
  using Key = std::tuple<bool, bool, std::string, std::string, std::string>;
  // Tuples compare left to right and false sorts before true, hence the negated star and the
  // due.empty() in front of the date. With sort 0 a starred item without a date gives (false,
  // true, "") and comes before an unstarred one due 2026-03-09, which gives (true, false,
  // "2026-03-09").
  std::vector<Key> keys;
  for (const auto& [id, document] : plain) {
    if (!model::in_scope(document, view, plain, today)) continue;
    if (!query.empty()) {
      bool found = ascii_lower(std::string(document.get("title"))).find(query) != std::string::npos ||
                   ascii_lower(std::string(document.get("body"))).find(query) != std::string::npos;
      // Tags are matched as stored while the query is lowered, so the tags this test writes must
      // be lower case to be found.
      for (const std::string& tag : document.tags()) found = found || tag.find(query) != std::string::npos;
      if (!found) continue;
    }
    const std::string due(document.get("due"));
    const std::string lowered = ascii_lower(name(document));
    if (sort == 0) {
      keys.emplace_back(!document.flag("star"), due.empty(), due, lowered, id);
    } else if (sort == 1) {
      // The first three parts are constant here, so the name alone decides, then the id.
      keys.emplace_back(false, false, "", lowered, id);
    } else {
      // Every sort value from 2 up lands here. The steps below also set 3, which must order like
      // 2.
      keys.emplace_back(false, due.empty(), due, lowered, id);
    }
  }
  // The id ends each key, so no two keys are equal and the unstable sort still gives one order,
  // even for "beta" beside "BETA".
  std::sort(keys.begin(), keys.end());
  std::vector<std::string> ids;
  for (const Key& key : keys) ids.push_back(std::get<4>(key));
  return ids;
}

TEST(PlannerSceneProperty, TheKeptListAndTheFeedMatchTheRulesAfterEveryStep) {
  unsigned seed = std::random_device{}();
  if (const char* fixed = std::getenv("VESKAPP_SCENE_SEED")) seed = static_cast<unsigned>(std::strtoul(fixed, nullptr, 10));
  std::printf("scene property seed: %u (VESKAPP_SCENE_SEED)\n", seed);
  SCOPED_TRACE(::testing::Message() << "seed " << seed);
  testing::with_scene([&](const Scene& scene) {
    std::mt19937 random(seed);
    // Gives 0 to n - 1. n must not be 0, as n - 1 would wrap round, so callers test a list for
    // emptiness before picking from it.
    const auto pick = [&](std::size_t n) {
      return static_cast<std::size_t>(std::uniform_int_distribution<std::size_t>(0, n - 1)(random));
    };
    const std::vector<std::string> words = {"Alpha", "beta", "", "  ", "Gamma ray", "delta", "BETA"};
    const std::vector<std::string> dates = {"", "2026-03-09", "2026-03-10", "2026-03-11", "2026-04-01"};
    const std::vector<std::string> tags = {"tag:home", "tag:work", "tag:beta"};
    const std::string remote(32, 'e');
    std::vector<std::string> ids;
    std::vector<std::string> lists;

    // Taken before the feed is subscribed to, with no change in between, so the feed alone has to
    // account for every later difference.
    ItemMap mirror = scene.items.get_untracked();
    // A reader of the visible list's edits, as the item list is.
    std::uint64_t mark = scene.visible_version();
    std::vector<DocumentHandle> replica = scene.visible();
    int incremental = 0;
    // Brings the replica up to date. Without edits to follow it copies the whole list; an empty
    // set of edits still counts as followed. The test never moves mark itself and relies on
    // visible_edits to do so. An ASSERT in here leaves only this lambda.
    const auto follow = [&] {
      std::optional<std::vector<VisibleEdit>> edits = scene.visible_edits(mark);
      if (!edits) {
        replica = scene.visible();
        return;
      }
      ++incremental;
      for (const VisibleEdit& edit : *edits) {
        // Each position refers to the list as the edits before it left it, so they must be applied
        // in order.
        const auto at = replica.begin() + static_cast<std::ptrdiff_t>(edit.at);
        switch (edit.kind) {
          case VisibleEdit::Kind::insert:
            // An insert may stand at the very end, where the other kinds need an existing element.
            ASSERT_LE(edit.at, replica.size());
            replica.insert(at, edit.document);
            break;
          case VisibleEdit::Kind::erase:
            ASSERT_LT(edit.at, replica.size());
            replica.erase(at);
            break;
          case VisibleEdit::Kind::move:
            ASSERT_LT(edit.at, replica.size());
            ASSERT_LT(edit.to, replica.size());
            replica.erase(at);
            // `to` counts in the list after the removal: moving 0 to 2 in [a, b, c] leaves [b, c],
            // then gives [b, c, a]. begin() is read again because the erase invalidated earlier
            // iterators.
            replica.insert(replica.begin() + static_cast<std::ptrdiff_t>(edit.to), edit.document);
            break;
          case VisibleEdit::Kind::replace:
            ASSERT_LT(edit.at, replica.size());
            *at = edit.document;
            break;
        }
      }
    };
    bool feed_ok = true;
    scene.on_change([&](const Change& change) {
      const auto found = mirror.find(change.id);
      const DocumentHandle before = found == mirror.end() ? nullptr : found->second;
      // The map must already hold the new document when the feed runs, and a change that leaves
      // the contents equal is an error. One bad change keeps the flag false until the step's
      // check.
      feed_ok = feed_ok && before == change.before && change.after &&
                change.after == scene.items.get_untracked().at(change.id) &&
                (!before || *before != *change.after);
      mirror.insert_or_assign(change.id, change.after);
    });

    for (int step = 0; step < 600; ++step) {
      const std::size_t action = pick(12);
      // Creates until three items other than lists exist, so the pools picked from below are never
      // empty.
      if (action == 0 || ids.size() < 3) {
        const Kind kind = pick(5) == 0 ? Kind::list : static_cast<Kind>(pick(2));
        const std::string parent = !lists.empty() && pick(2) == 0 ? lists[pick(lists.size())] : "";
        if (auto id = scene.create(kind, words[pick(words.size())], parent)) {
          (kind == Kind::list ? lists : ids).push_back(*id);
        }
      } else if (action <= 5) {
        // Trashed items stay in the pools, so later steps can bring them back.
        std::vector<std::string>& pool = !lists.empty() && pick(4) == 0 ? lists : ids;
        const std::string& id = pool[pick(pool.size())];
        switch (pick(8)) {
          case 0: scene.edit(id, "title", words[pick(words.size())]); break;
          case 1: scene.edit(id, "trash", pick(2) ? "1" : "0"); break;
          case 2: scene.edit(id, "done", pick(2) ? "1" : "0"); break;
          case 3: scene.edit(id, "due", dates[pick(dates.size())]); break;
          case 4: scene.edit(id, "day", dates[pick(dates.size())]); break;
          case 5: scene.edit(id, "star", pick(2) ? "1" : "0"); break;
          case 6: scene.edit(id, tags[pick(tags.size())], pick(2) ? "1" : "0"); break;
          default:
            // When a list is being edited, the parent picked may be that list itself.
            scene.edit(id, "parent", lists.empty() || pick(3) == 0 ? "" : lists[pick(lists.size())]);
            break;
        }
      } else if (action <= 7) {
        // An import: a copy written by another device.
        std::vector<std::string>& pool = !lists.empty() && pick(3) == 0 ? lists : ids;
        // Works on a copy, so the document the scene holds is untouched until accept. set gives a
        // true result on failure, and nothing is imported then.
        model::Document copy = *scene.items.get_untracked().at(pool[pick(pool.size())]);
        const std::string fields[] = {"trash", "done", "star", "body", "title"};
        const std::string& field = fields[pick(5)];
        const std::string value = field == "body" || field == "title" ? words[pick(words.size())]
                                                                       : (pick(2) ? "1" : "0");
        if (!copy.set(remote, field, value)) scene.accept(std::move(copy));
      } else if (action == 8) {
        std::vector<std::string> views = {"inbox", "today", "planned", "starred", "all", "notes",
                                          "completed", "trash", "tag:home", "tag:beta", ""};
        for (const std::string& list : lists) views.push_back(list);
        const std::string& key = views[pick(views.size())];
        // The empty key stands for no view at all, which expected_ids reads as an empty view name.
        scene.view.set(key.empty() ? std::nullopt : std::optional<std::string>(key));
      } else if (action == 9) {
        const std::vector<std::string> queries = {"", " BETA ", "a", "ray", "home", "zzz"};
        scene.search.set(queries[pick(queries.size())]);
      } else if (action == 10) {
        scene.sort.set(static_cast<std::uint8_t>(pick(4)));
      } else {
        // Skips the empty first date, so these steps always set today to a real day.
        scene.today.set(dates[1 + pick(dates.size() - 1)]);
      }

      // Now and then a group, later trashed: groups show in no view.
      if (step % 50 == 25) static_cast<void>(scene.create(Kind::group, "Group", ""));
      if (step % 50 == 40) {
        for (const DocumentHandle& group : scene.containers(Kind::group)) {
          // Groups stay among the containers once trashed, so those from earlier rounds are passed
          // over.
          if (!group->flag("trash")) scene.edit(group->id, "trash", "1");
        }
      }

      // Read the list on most steps only, so that changes also pile up between reads.
      if (pick(4) != 0) {
        follow();
        // Compares the replica with the list, then the list with the rules, then each entry with
        // the map, where a stale document under the right id would show.
        ASSERT_EQ(replica, scene.visible()) << "step " << step;
        std::vector<std::string> shown;
        for (const DocumentHandle& document : scene.visible()) shown.push_back(document->id);
        ASSERT_EQ(shown, expected_ids(scene)) << "step " << step;
        for (const DocumentHandle& document : scene.visible()) {
          ASSERT_EQ(document, scene.items.get_untracked().at(document->id)) << "step " << step;
        }
      }
      // The children of a parent and the lists and groups, against the map.
      {
        // Sorting drops the order the scene returns, which is not checked here; the expected ids
        // are gathered in the map's own order.
        const auto sorted_ids = [](const std::vector<DocumentHandle>& documents) {
          std::vector<std::string> found;
          for (const DocumentHandle& document : documents) found.push_back(document->id);
          std::sort(found.begin(), found.end());
          return found;
        };
        std::vector<std::string> parents = lists;
        parents.push_back("");
        const std::string& parent = parents[pick(parents.size())];
        std::vector<std::string> children;
        std::vector<std::string> all_lists;
        std::vector<std::string> groups;
        for (const auto& [id, document] : scene.items.get_untracked()) {
          // Trash plays no part in this membership: trashed children, lists and groups are
          // expected too.
          if (document->get("parent") == parent) children.push_back(id);
          if (document->kind == Kind::list) all_lists.push_back(id);
          if (document->kind == Kind::group) groups.push_back(id);
        }
        ASSERT_EQ(sorted_ids(scene.children(parent)), children) << "step " << step;
        ASSERT_EQ(sorted_ids(scene.containers(Kind::list)), all_lists) << "step " << step;
        ASSERT_EQ(sorted_ids(scene.containers(Kind::group)), groups) << "step " << step;
        ASSERT_TRUE(scene.containers(Kind::task).empty());
      }
      ASSERT_TRUE(feed_ok) << "step " << step;
      // A change the feed left out shows here, as the mirror is written only by the feed.
      ASSERT_EQ(mirror, scene.items.get_untracked()) << "step " << step;
    }
    // If visible_edits kept giving nothing, the replica would be a fresh copy each time and its
    // check would prove nothing. About three quarters of the 600 steps read the list, so 100
    // leaves ample room.
    EXPECT_GT(incremental, 100) << "the edits were seldom followed";
  });
}

}  // namespace
}  // namespace veskapp::scene
