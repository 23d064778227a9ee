// A list over a source with an edit feed, on the recording back end: the edits of one turn reach
// the native list as a splice of just those rows, and replaying every splice on what the native
// list showed gives the rows it would show after a full reload; the edits' own items reach the
// rows' slots; unknown edits, an empty list on either side and edits that do not fit fall back
// to reading the whole source.
#include "piece_fixture.hpp"
#include "support/main_queue.hpp"

#include <vesk_pieces/structure/list.hpp>

#include <vesk_reactive/effect.hpp>
#include <vesk_reactive/signal.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vesk_pieces::testing::list_edits {
namespace {

using structure::EditKind;
using structure::key_token;
using vesk_reactive::Signal;
namespace props = vesk_spec::props;

struct Entry {
  std::string key;
  std::string text;
};
using Edit = structure::ItemsEdit<Entry>;
using EntrySlot = structure::ItemSlot<Entry, std::string>;

// Items with a log of their edits: log_[i] made version base_ + i + 1. `forget` drops the log,
// as a source does when it computed its items afresh.
class LoggedItems {
 public:
  explicit LoggedItems(std::vector<Entry> items) : items_(std::move(items)) {}

  void apply(const Edit& edit) {
    const auto at = static_cast<std::ptrdiff_t>(edit.at);
    switch (edit.kind) {
      case EditKind::Insert: items_.insert(items_.begin() + at, *edit.item); break;
      case EditKind::Remove: items_.erase(items_.begin() + at); break;
      case EditKind::Move: {
        items_.erase(items_.begin() + at);
        items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(edit.to), *edit.item);
        break;
      }
      case EditKind::Replace: items_[edit.at] = *edit.item; break;
    }
    log_.push_back(edit);
    ++version_;
  }
  void replace_all(std::vector<Entry> items) {
    items_ = std::move(items);
    forget();
  }
  void forget() {
    ++version_;
    log_.clear();
    base_ = version_;
  }
  // Puts an edit into the log that the items never saw.
  void log_only(const Edit& edit) {
    log_.push_back(edit);
    ++version_;
  }

  const std::vector<Entry>& items() const { return items_; }
  std::uint64_t version() const { return version_; }
  std::optional<std::vector<Edit>> since(std::uint64_t mark) const {
    if (mark < base_ || mark > version_) return std::nullopt;
    return std::vector<Edit>(log_.begin() + static_cast<std::ptrdiff_t>(mark - base_), log_.end());
  }

 private:
  std::vector<Entry> items_;
  std::vector<Edit> log_;
  std::uint64_t base_ = 0;
  std::uint64_t version_ = 0;
};

std::vector<Entry> entries(std::initializer_list<const char*> keys) {
  std::vector<Entry> made;
  for (const char* key : keys) made.push_back(Entry{key, std::string(key) + "!"});
  return made;
}

Edit insert(std::size_t at, const char* key) {
  return Edit{EditKind::Insert, at, at, Entry{key, std::string(key) + "!"}};
}
Edit remove(std::size_t at) {
  return Edit{EditKind::Remove, at, at, std::nullopt};
}
Edit move(std::size_t from, std::size_t to, const char* key, const char* text) {
  return Edit{EditKind::Move, from, to, Entry{key, text}};
}
Edit replace(std::size_t at, const char* key, const char* text) {
  return Edit{EditKind::Replace, at, at, Entry{key, text}};
}

// A row: a label, and an effect noting "key=text" on every run.
struct NotingRow {
  EntrySlot slot;
  std::vector<std::string>* seen;

  RNode build(BuildCx& cx) && {
    props::LabelProps label;
    label.text = slot.item.get_untracked().text;
    const RNode node = cx.leaf(vesk_spec::kind::kLabel, label, {});
    vesk_reactive::Effect([slot = slot, seen = seen] {
      seen->push_back(slot.key.get() + "=" + slot.item.get().text);
    });
    return node;
  }
};

class ListEdits : public PieceFixture {
 protected:
  // Builds the list over the logged items; a header row when `header`, an empty row always.
  void make(std::vector<Entry> start, bool header, bool feed = true) {
    model_ = std::make_shared<LoggedItems>(std::move(start));
    tick_ = scope_.enter([] { return Signal<int>(0); });
    auto mark = std::make_shared<std::uint64_t>(0);
    auto source = [model = model_, tick = tick_, mark, this] {
      tick.get();
      ++sources_;
      *mark = model->version();
      return model->items();
    };
    auto key = [](const Entry& entry) { return entry.key; };
    auto row = [this](EntrySlot slot) { return NotingRow{std::move(slot), &seen_}; };
    auto list = [&] {
      if (!feed) return structure::list(structure::items(source, key), row);
      return structure::list(
          structure::items(source, key,
                           [model = model_, tick = tick_,
                            mark]() -> std::optional<std::vector<Edit>> {
                             tick.get();
                             std::optional<std::vector<Edit>> edits = model->since(*mark);
                             *mark = model->version();
                             return edits;
                           }),
          row);
    }();
    auto built = std::move(list).empty([] { return Label{"nothing"}; });
    if (header) {
      list_ = build(std::move(built).header([] { return Label{"top"}; }));
    } else {
      list_ = build(std::move(built));
    }
    flush();
    mirror_ = shown_tokens();
    patches_seen_ = patches().size();
    toolkit_->show_rows(*tree_->node_handle_any(list_), 0, shown_tokens().size());
    seen_.clear();
    sources_ = 0;
  }

  // One turn: the edits, then the reactions.
  void turn(const std::vector<Edit>& edits) {
    for (const Edit& edit : edits) model_->apply(edit);
    tick_.set(tick_.get_untracked() + 1);
    flush();
    follow_patches();
  }

  // What the native list reads now, row by row (a full reload).
  std::vector<std::uint64_t> shown_tokens() {
    const vesk_spec::ListSource& source = *view_of(list_).rows().list_source;
    std::vector<std::uint64_t> tokens;
    for (std::uint64_t row = 0; row < source.row_count(); ++row) tokens.push_back(source.row_key(row));
    // The keys read at once (a list without a display-row map) are the keys read row by row.
    if (source.row_keys) EXPECT_EQ(source.row_keys(), tokens);
    return tokens;
  }
  std::vector<props::ListPatch> patches() {
    return view_of(list_).patches_of<props::ListPatch>();
  }
  // Replays the list's new patches on the mirror: splices row by row, a reload by reading all.
  void follow_patches() {
    const std::vector<props::ListPatch> all = patches();
    for (std::size_t i = patches_seen_; i < all.size(); ++i) {
      if (std::holds_alternative<props::ListPatch::Reload>(all[i])) {
        mirror_ = shown_tokens();
        ++reloads_;
      } else if (const auto* splice = std::get_if<props::ListPatch::Splice>(&all[i])) {
        last_splice_ = splice->deltas;
        for (const props::RowDelta& delta : splice->deltas) {
          if (const auto* in = std::get_if<props::RowDelta::Insert>(&delta)) {
            ASSERT_LE(in->row, mirror_.size());
            mirror_.insert(mirror_.begin() + static_cast<std::ptrdiff_t>(in->row), 0);
          } else if (const auto* out = std::get_if<props::RowDelta::Remove>(&delta)) {
            ASSERT_LT(out->row, mirror_.size());
            mirror_.erase(mirror_.begin() + static_cast<std::ptrdiff_t>(out->row));
          } else if (const auto* moved = std::get_if<props::RowDelta::Move>(&delta)) {
            ASSERT_LT(moved->from, mirror_.size());
            ASSERT_LT(moved->to, mirror_.size());
            const std::uint64_t token = mirror_[moved->from];
            mirror_.erase(mirror_.begin() + static_cast<std::ptrdiff_t>(moved->from));
            mirror_.insert(mirror_.begin() + static_cast<std::ptrdiff_t>(moved->to), token);
          }
        }
        // A native list reads the rows it was told were inserted.
        for (std::size_t row = 0; row < mirror_.size(); ++row) {
          if (mirror_[row] == 0) mirror_[row] = view_of(list_).rows().list_source->row_key(row);
        }
      }
    }
    patches_seen_ = all.size();
  }
  std::vector<std::uint64_t> item_tokens() {
    std::vector<std::uint64_t> tokens;
    for (const Entry& entry : model_->items()) tokens.push_back(key_token(entry.key));
    return tokens;
  }

  vesk_core::testing::MainQueue queue_;
  std::shared_ptr<LoggedItems> model_;
  Signal<int> tick_{0};
  RNode list_;
  std::vector<std::uint64_t> mirror_;
  std::size_t patches_seen_ = 0;
  std::size_t reloads_ = 0;
  std::size_t sources_ = 0;
  std::vector<props::RowDelta> last_splice_;
  std::vector<std::string> seen_;
};

struct Script {
  const char* name;
  std::vector<std::vector<Edit>> turns;
  std::vector<const char*> final_keys;
  bool reloads;  // the last turn reloads instead of splicing
};

TEST_F(ListEdits, EveryEditScriptSplicesTheNativeListToTheRowsAFullReloadShows) {
  using props::RowDelta;
  const std::vector<Script> scripts = {
      {"one row renamed in place", {{replace(2, "c", "renamed")}}, {"a", "b", "c", "d", "e"}, false},
      {"an insert in the middle", {{insert(2, "x")}}, {"a", "b", "x", "c", "d", "e"}, false},
      {"an insert at the end", {{insert(5, "x")}}, {"a", "b", "c", "d", "e", "x"}, false},
      {"the first row removed", {{remove(0)}}, {"b", "c", "d", "e"}, false},
      {"a row moved down", {{move(1, 3, "b", "moved")}}, {"a", "c", "d", "b", "e"}, false},
      {"a row moved up", {{move(4, 0, "e", "moved")}}, {"e", "a", "b", "c", "d"}, false},
      {"several edits in one turn",
       {{insert(5, "x"), remove(0), move(0, 2, "b", "b2"), replace(4, "x", "x2")}},
       {"c", "d", "b", "e", "x"},
       false},
      {"edits over several turns",
       {{remove(4)}, {insert(0, "y")}, {move(0, 4, "y", "y2")}},
       {"a", "b", "c", "d", "y"},
       false},
      {"every row removed", {{remove(0), remove(0), remove(0), remove(0), remove(0)}}, {}, true},
  };
  for (const bool header : {false, true}) {
    for (const Script& script : scripts) {
      SCOPED_TRACE(std::string(script.name) + (header ? " (with a header row)" : ""));
      scope_.dispose();
      scope_ = vesk_reactive::Scope::create_child(vesk_reactive::Scope::root());
      make(entries({"a", "b", "c", "d", "e"}), header);
      reloads_ = 0;
      for (const std::vector<Edit>& edits : script.turns) turn(edits);
      std::vector<std::uint64_t> expected;
      for (const char* key : script.final_keys) expected.push_back(key_token(key));
      EXPECT_EQ(item_tokens(), expected);
      EXPECT_EQ(mirror_, shown_tokens());
      EXPECT_EQ(reloads_, script.reloads ? 1u : 0u);
      EXPECT_EQ(sources_, 0u) << "the whole source was read again";
    }
  }
}

TEST_F(ListEdits, TheRowsGetTheItemsTheEditsCarryAndOnlyTheEditedRowsAreKeyed) {
  make(entries({"a", "b", "c"}), true);
  turn({replace(1, "b", "new text")});
  EXPECT_THAT(seen_, ::testing::Contains("b=new text"));
  EXPECT_TRUE(last_splice_.empty());
  EXPECT_EQ(reloads_, 0u);
  seen_.clear();
  turn({move(1, 2, "b", "moved text")});
  EXPECT_THAT(seen_, ::testing::Contains("b=moved text"));
  // Display rows follow the header row.
  EXPECT_EQ(last_splice_, (std::vector<props::RowDelta>{props::RowDelta::Move{2, 3}}));
  turn({insert(0, "z")});
  EXPECT_EQ(last_splice_, (std::vector<props::RowDelta>{props::RowDelta::Insert{1}}));
  EXPECT_EQ(mirror_, shown_tokens());
}

TEST_F(ListEdits, UnknownOrUnfitEditsAndAnEmptyListReadTheWholeSource) {
  make(entries({"a", "b", "c"}), false);
  // The source computed its items afresh: the feed answers none.
  model_->replace_all(entries({"c", "a", "q"}));
  turn({});
  EXPECT_EQ(sources_, 1u);
  EXPECT_EQ(mirror_, shown_tokens());
  EXPECT_EQ(mirror_, item_tokens());

  // An edit past the items: nothing of it is taken, the source is read whole.
  sources_ = 0;
  model_->log_only(remove(7));
  turn({});
  EXPECT_EQ(sources_, 1u);
  EXPECT_EQ(mirror_, item_tokens());

  // From an empty list the next rows are read whole, and the empty row goes by a reload.
  turn({remove(0), remove(0), remove(0)});
  EXPECT_THAT(item_tokens(), ::testing::IsEmpty());
  EXPECT_EQ(mirror_, shown_tokens());
  sources_ = 0;
  const std::size_t reloads = reloads_;
  turn({insert(0, "n")});
  EXPECT_EQ(sources_, 1u);
  EXPECT_EQ(reloads_, reloads + 1);
  EXPECT_EQ(mirror_, item_tokens());
  // Then edits again.
  sources_ = 0;
  turn({insert(1, "m")});
  EXPECT_EQ(sources_, 0u);
  EXPECT_EQ(mirror_, shown_tokens());
}

TEST_F(ListEdits, AListWithoutAFeedGivesTheSameRowsByReadingItsSource) {
  make(entries({"a", "b", "c", "d"}), true, false);
  turn({move(0, 3, "a", "a2"), insert(1, "x"), remove(2)});
  EXPECT_EQ(sources_, 1u);
  EXPECT_EQ(mirror_, shown_tokens());
  const std::vector<std::uint64_t> shown = shown_tokens();
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(std::vector<std::uint64_t>(shown.begin() + 1, shown.end()), item_tokens());
}

}  // namespace
}  // namespace vesk_pieces::testing::list_edits
