// Which views show an item.
#include <veskapp/model/views.hpp>

#include "model_fixtures.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace veskapp::model {
namespace {

using testing::kA;
using testing::reg;

// Passed to in_scope as today. The cases use 2025-06-14, this day and 2025-06-16, so changing it
// alone turns "yesterday" and "tomorrow" into something else.
const std::string kToday = "2025-06-15";
// Each id has 32 characters, 31 equal digits and an "a", and each uses its own digit, so no two of
// the documents share a key in the item map.
const std::string kList = std::string(31, '1') + "a";
const std::string kTrashedList = std::string(31, '2') + "a";
const std::string kGroup = std::string(31, '3') + "a";
const std::string kItem = std::string(31, '4') + "a";

// Sets the title first, then the pairs in the order given, all written as kA, so a name listed
// twice ends with its later value: trash "1" then "0" reads "0". A refused write fails the test
// and names the field.
Document item(Kind kind, std::initializer_list<std::pair<std::string, std::string>> values,
              const std::string& id = kItem) {
  Document d = Document::make(id, kind);
  EXPECT_FALSE(d.set(kA, "title", "item"));
  for (const auto& [name, value] : values) EXPECT_FALSE(d.set(kA, name, value)) << name;
  return d;
}

// The views asked for every case. A view that a case names but this list lacks is dropped from its
// expectation without a failure, so add a new view here as well.
const std::vector<std::string> kViews = {"inbox",    "today", "planned",   "starred",
                                         "notes",    "all",   "completed", "trash",
                                         "tag:work", kList,   kGroup,      ""};

TEST(DocumentViews, MembershipOfEachView) {
  // Holds only the possible parents; the document under test is passed to in_scope by itself. The
  // id made of nines must stay out of it, as that case needs a parent that can't be found.
  ItemMap items;
  items.emplace(kList, item(Kind::list, {}, kList));
  items.emplace(kTrashedList, item(Kind::list, {{"trash", "1"}}, kTrashedList));
  items.emplace(kGroup, item(Kind::group, {}, kGroup));

  struct Case {
    const char* what;
    Document document;
    std::vector<std::string> views;
  };
  const std::vector<Case> cases = {
      {"plain task", item(Kind::task, {}), {"inbox", "all", ""}},
      {"task in a list", item(Kind::task, {{"parent", kList}}), {"all", kList}},
      {"task of a trashed list", item(Kind::task, {{"parent", kTrashedList}}), {"inbox", "all"}},
      {"task whose parent is a group",
       item(Kind::task, {{"parent", kGroup}}),
       {"inbox", "all", kGroup}},
      {"task whose list is unknown",
       item(Kind::task, {{"parent", std::string(32, '9')}}),
       {"inbox", "all"}},
      {"done task",
       item(Kind::task, {{"done", "1"}, {"star", "1"}, {"due", kToday}}),
       {"completed"}},
      {"trashed done task", item(Kind::task, {{"done", "1"}, {"trash", "1"}}), {"trash"}},
      {"trash reset to 0",
       item(Kind::task, {{"trash", "1"}, {"trash", "0"}}),
       {"inbox", "all", ""}},
      {"due yesterday, no day",
       item(Kind::task, {{"due", "2025-06-14"}, {"parent", kList}}),
       {"today", "planned", "all", kList}},
      {"due tomorrow",
       item(Kind::task, {{"due", "2025-06-16"}, {"parent", kList}}),
       {"planned", "all", kList}},
      {"on my day today",
       item(Kind::task, {{"day", kToday}, {"parent", kList}}),
       {"today", "all", kList}},
      {"on my day yesterday",
       item(Kind::task, {{"day", "2025-06-14"}, {"parent", kList}}),
       {"all", kList}},
      {"starred", item(Kind::task, {{"star", "1"}, {"parent", kList}}), {"starred", "all", kList}},
      {"tagged",
       item(Kind::task, {{"tag:work", "1"}, {"parent", kList}}),
       {"tag:work", "all", kList}},
      {"tag removed", item(Kind::task, {{"tag:work", "0"}, {"parent", kList}}), {"all", kList}},
      {"note", item(Kind::note, {{"parent", kList}}), {"notes", "all", kList}},
      {"step", item(Kind::step, {{"done", "1"}, {"trash", "1"}}), {}},
      {"list", item(Kind::list, {{"trash", "1"}}), {}},
      {"group", item(Kind::group, {}), {}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> shown;
    for (const auto& view : kViews) {
      if (in_scope(c.document, view, items, kToday)) shown.push_back(view);
    }
    std::vector<std::string> expected;
    // Rebuilds the expectation in the order of kViews, so that a case may list its views in any
    // order and still compare equal to what was shown.
    for (const auto& view : kViews) {
      if (std::find(c.views.begin(), c.views.end(), view) != c.views.end()) {
        expected.push_back(view);
      }
    }
    EXPECT_EQ(shown, expected) << c.what;
  }
}

TEST(DocumentViews, ConcurrentDoneWinsForViews) {
  // One device completed the task while another wrote "0": the "1" counts.
  Document d = item(Kind::task, {});
  // Puts both tips into the field directly, because item() writes as kA alone and its later write
  // would replace the earlier. The 5 beside kB does not let its "0" hide the "1" of kA.
  d.fields.emplace("done", reg({{kA, 1}, {testing::kB, 5}}, {{kA, "1"}, {testing::kB, "0"}}));
  EXPECT_TRUE(in_scope(d, "completed", {}, kToday));
  EXPECT_FALSE(in_scope(d, "all", {}, kToday));
}

}  // namespace
}  // namespace veskapp::model
