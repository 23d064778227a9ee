/*
 * Runs to-one and join relations against a real SQLite connection, through a container that holds
 * some rows in memory and owes some changes to the file. The tests set up file contents with plain
 * SQL, make unsaved edits through the container or the relation handles, and check that relation
 * reads merge both before and after a save. They also follow change announcements, delete rules,
 * reloading and eviction. Automatic saving is switched off by the shared fixture, so edits stay
 * pending until a test saves them.
 */
#include <vesk_persistence/container.hpp>
#include <vesk_persistence/model.hpp>
#include <vesk_persistence/relations.hpp>

#include <vesk_model/change.hpp>
#include <vesk_model/observe.hpp>
#include <vesk_model/undo.hpp>
#include <vesk_reactive/effect.hpp>
#include <vesk_reactive/scope.hpp>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vp = vesk_persistence;
namespace rel = vesk_persistence::relations;
using vesk_model::AnyValue;
using vesk_model::Keyed;
using vp::Value;

namespace {

TEST(Relations, SingularOfTableNames) {
  // The rules work on endings alone, without a word list: "ies" becomes "y", "es" goes after s, x,
  // sh and ch, and otherwise a final "s" is dropped. This is why "bus" gives "bu" and "series"
  // gives "sery". The ending may be the whole word, so "s" gives an empty string.
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"categories", "category"},
      {"buses", "bus"},
      {"bus", "bu"},
      {"status", "statu"},
      {"series", "sery"},
      {"dishes", "dish"},
      {"data", "data"},
      {"s", ""},
      {"", ""},
      {"ab", "ab"},
      {"ies", "y"},
      {"xes", "x"},
      {"boxes", "box"},
      {"matches", "match"},
      {"tasks", "task"},
      {"Tasks", "Task"},
  };
  for (const auto& [plural, expected] : cases) {
    EXPECT_EQ(rel::singular(plural), expected) << plural;
  }
}

vesk_model::Key int_key(std::int64_t id) {
  // Keys are unsigned while row ids are signed; the cast back in the relation accessors restores
  // the same id.
  return vesk_model::Key::integer(static_cast<std::uint64_t>(id));
}

// A parent row (folders) and a tag row (tags): an integer key and a name.
template <int N>
struct Named {
  std::int64_t id = 0;
  std::string name;

  vesk_model::Key key() const { return int_key(id); }
  AnyValue read_field(std::string_view field) const {
    return field == "name" ? AnyValue::of(name) : AnyValue();
  }
  // A wrong field name or a value of another type is refused before anything is written.
  bool apply_field(std::string_view field, const AnyValue& value) {
    const auto* text = value.get<std::string>();
    if (field != "name" || !text) return false;
    name = *text;
    return true;
  }
  static vp::ModelSchema schema() {
    // The template argument only selects the table name, which gives two distinct model types with
    // the same layout.
    return {N == 0 ? "folders" : "tags", {{"id", "id", "INTEGER", true}, {"name", "name", "TEXT"}}};
  }
  std::vector<Value> to_row() const { return {Value(id), Value(name)}; }
  static vp::DbResult<Named> from_row(const vp::Row& row) {
    const Value id = row.get(0);
    const Value name = row.get(1);
    auto id_value = id.as_int();
    if (!id_value) return std::unexpected(id_value.error());
    auto text = name.as_text();
    // The id must be an integer or the row is rejected, whereas a name that cannot be read as text
    // becomes an empty string.
    return Named{*id_value, text ? std::string(*text) : std::string()};
  }
};
using Folder = Named<0>;
using Tag = Named<1>;

// A child row (notes): its folder and its rank among the folder's notes.
struct Note {
  std::int64_t id = 0;
  std::optional<std::int64_t> folder;
  std::optional<double> rank;

  vesk_model::Key key() const { return int_key(id); }
  AnyValue read_field(std::string_view field) const {
    // The optional itself is wrapped, not its content. apply_field asks for the same optional
    // type, so an empty folder travels as a value and can clear the field.
    if (field == "folder") return AnyValue::of(folder);
    if (field == "rank") return AnyValue::of(rank);
    return AnyValue();
  }
  bool apply_field(std::string_view field, const AnyValue& value) {
    if (const auto* f = value.get<std::optional<std::int64_t>>(); f && field == "folder") {
      folder = *f;
      return true;
    }
    if (const auto* r = value.get<std::optional<double>>(); r && field == "rank") {
      rank = *r;
      return true;
    }
    return false;
  }
  static vp::ModelSchema schema() {
    // The column folder_id is mapped to the field folder. to_row and from_row work by position, so
    // both must keep the order id, folder_id, rank given here.
    return {"notes",
            {{"id", "id", "INTEGER", true},
             {"folder_id", "folder", "INTEGER"},
             {"rank", "rank", "REAL"}}};
  }
  std::vector<Value> to_row() const {
    return {Value(id), folder ? Value(*folder) : Value(), rank ? Value(*rank) : Value()};
  }
  static vp::DbResult<Note> from_row(const vp::Row& row) {
    Note note;
    const Value id = row.get(0);
    const Value folder = row.get(1);
    const Value rank = row.get(2);
    auto id_value = id.as_int();
    if (!id_value) return std::unexpected(id_value.error());
    note.id = *id_value;
    if (const auto* f = folder.if_int()) note.folder = *f;
    if (const auto* r = rank.if_real()) note.rank = *r;
    // A rank that arrives as an integer is widened, so it is not lost merely because of how the
    // number was stored; null matches neither test and leaves the rank empty.
    if (const auto* r = rank.if_int()) note.rank = static_cast<double>(*r);
    return note;
  }
};

rel::ToOne<Note> notes_relation(rel::DeleteRule rule, bool ordered) {
  rel::ToOne<Note> declaration{
      "notes",
      "folder",
      "folder_id",
      rule,
      [](const Note& note) {
        return note.folder ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(*note.folder))
                           : std::nullopt;
      },
      [](Note& note, std::optional<std::uint64_t> parent) {
        note.folder =
            parent ? std::optional<std::int64_t>(static_cast<std::int64_t>(*parent)) : std::nullopt;
      }};
  // The three order members are set together: the field name, the column and the accessor describe
  // the same rank. Left unset, the relation is unordered and its children go by key.
  if (ordered) {
    declaration.order_field = "rank";
    declaration.order_column = "rank";
    declaration.order = [](const Note& note) { return note.rank; };
  }
  return declaration;
}

struct Options {
  rel::DeleteRule note_rule = rel::DeleteRule::SetNull;
  bool ordered_notes = true;
  rel::DeleteRule left_rule = rel::DeleteRule::SetNull;
  rel::DeleteRule right_rule = rel::DeleteRule::SetNull;
  // The notes table declares its folder column as a foreign key with this action.
  std::optional<std::string> folder_fk = std::nullopt;
  bool ordered_tags = true;
};

// A container with folders, notes in folders (a to-one relation "notes" / "folder") and tags on
// notes (an ordered join relation "tags" / "notes" through "note_tags").
class RelationFixture : public ::testing::Test {
 protected:
  // May be called again within one test, as the loops over delete rules do; each call replaces the
  // container and both relation handles.
  void open(Options options = {}) {
    vp::Sqlite sqlite;
    // Installed before the connection is handed over, so the statements run while opening are
    // collected as well. Tests that count must compare with an earlier count or clear the list
    // first.
    sqlite.trace = [this](std::string_view sql) { statements_.emplace_back(sql); };
    vp::Registrations registrations;
    registrations.setup_steps.push_back(vp::register_model<Folder>());
    registrations.setup_steps.push_back(vp::register_model<Note>());
    registrations.setup_steps.push_back(vp::register_model<Tag>());
    // Runs after the models are registered, because a relation over unregistered models makes the
    // opening fail. The options are captured by value since the step is stored and called later.
    registrations.setup_steps.push_back(rel::declare([options](rel::Registrar& registrar) {
      registrar.to_one<Folder, Note>(notes_relation(options.note_rule, options.ordered_notes));
      registrar.join<Note, Tag>(rel::Join{"note_tags", "note_id", "tag_id", "tags", "notes",
                                          options.ordered_tags, options.left_rule,
                                          options.right_rule});
    }));
    vp::MigrationPlan plan;
    // Without this option the plan stays empty. With it, the stage creates folders and notes
    // itself so that the foreign key carries the chosen ON DELETE action; the key is deferred, so
    // it is checked at commit and not after each statement.
    if (options.folder_fk) {
      plan.stages.push_back(vp::Stage{
          [options](vp::SqliteConnection& conn) {
            return conn.execute_batch(
                "CREATE TABLE folders (id INTEGER PRIMARY KEY, name TEXT); CREATE TABLE notes (id "
                "INTEGER PRIMARY KEY, folder_id INTEGER REFERENCES folders(id) ON DELETE " +
                *options.folder_fk + " DEFERRABLE INITIALLY DEFERRED, rank REAL);");
          },
          0, 1});
    }
    auto container =
        vp::ModelContainer::open_with(std::move(sqlite), std::move(registrations), std::move(plan));
    // A failed assertion in a helper leaves only the helper, so the test body would go on after
    // it.
    ASSERT_TRUE(container) << container.error().message;
    container_.emplace(std::move(*container));
    container_->set_autosave(false);
    // Index 0 is enough because exactly one relation of each kind is declared above. The shared
    // handles can outlive the container, which some tests depend on.
    notes_ = container_->to_one_relations().at(0);
    tags_ = container_->join_relations().at(0);
  }

  // Notes 1 to 3 and tags 7 to 9, which join rows may name.
  void seed() {
    sql("INSERT INTO notes VALUES (1, NULL, NULL), (2, NULL, NULL), (3, NULL, NULL)");
    sql("INSERT INTO tags VALUES (7, 'seven'), (8, 'eight'), (9, 'nine')");
  }
  void sql(const std::string& statement) {
    // Goes straight to the connection, past the container's rows and pending changes. Tests use it
    // both to prepare the file and to change it behind the container's back.
    ASSERT_TRUE(container_->conn()->execute(statement)) << statement;
  }
  std::size_t count(const std::string& query) {
    std::size_t n = 0;
    EXPECT_TRUE(container_->conn()->query(query, {}, [&](const vp::Row& row) {
      const Value value = row.get(0);
      // Expects a single integer cell, as SELECT COUNT(*) yields.
      n = static_cast<std::size_t>(*value.if_int());
    }));
    return n;
  }
  std::size_t queries_run() {
    std::size_t n = 0;
    // Counts traced statements beginning with SELECT; comparing two counts shows whether a read
    // reached the file or was answered from memory.
    for (const auto& statement : statements_) n += statement.starts_with("SELECT") ? 1 : 0;
    return n;
  }
  // The announcements of a relation field among recorded changes, as (row, label).
  static std::vector<std::pair<std::uint64_t, std::string>> field_announcements(
      const std::vector<vesk_model::Change>& changes, std::uint64_t table, std::string_view name) {
    std::vector<std::pair<std::uint64_t, std::string>> out;
    for (const auto& change : changes) {
      // A field change has a path of three parts: store, row and field. Other path lengths are
      // skipped before their parts are indexed.
      if (change.components.size() == 3 && change.components[0] == table &&
          change.components[2] == vesk_model::field_key(name)) {
        out.emplace_back(change.components[1], std::string(change.label));
      }
    }
    return out;
  }
  void move_note(std::int64_t note, std::optional<std::uint64_t> folder) {
    notes_->set_fk(static_cast<std::uint64_t>(note), folder);
  }

  std::optional<vp::ModelContainer> container_;
  std::shared_ptr<rel::ToOneRel> notes_;
  std::shared_ptr<rel::JoinRel> tags_;
  std::vector<std::string> statements_;
  // Store ids are computed from the table names alone, so they are usable before and after a
  // container exists.
  const std::uint64_t folders_ = vp::model_store_id("folders");
  const std::uint64_t notes_table_ = vp::model_store_id("notes");
  const std::uint64_t tags_table_ = vp::model_store_id("tags");
};

using ToOne = RelationFixture;

TEST_F(ToOne, UnsavedChildrenAreListedAtTheirOrderPlace) {
  open();
  sql("INSERT INTO folders VALUES (10, 'a'), (11, 'b')");
  sql("INSERT INTO notes VALUES (1, 10, 1.0), (2, 10, 3.0), (5, 10, 4.0), (6, 11, 2.5)");
  // Loads the three rows into memory, so that the later edits meet both held rows and rows known
  // only to the file.
  ASSERT_TRUE(container_->fault_into(notes_table_, std::vector<std::uint64_t>{1, 2, 5}));
  // Unsaved: 3 at rank 2, 4 without a rank (last), 5 now deleted, 6 moved in from folder 11.
  vp::insert(*container_, Note{3, 10, 2.0});
  vp::insert(*container_, Note{4, 10, std::nullopt});
  ASSERT_TRUE(vp::delete_row<Note>(*container_, int_key(5)));
  ASSERT_TRUE(container_->fault_into(notes_table_, std::vector<std::uint64_t>{6}));
  move_note(6, 10);
  // Ranks give the order: 1 at 1.0, 3 at 2.0, 6 at 2.5, 2 at 3.0, then 4 without a rank. Note 5
  // would come at 4.0 but its deletion is pending. The file still has 6 in folder 11, so the
  // unsaved move must win on both sides.
  EXPECT_EQ(notes_->children_of(10), (rel::KeyList{1, 3, 6, 2, 4}));
  EXPECT_EQ(notes_->children_of(11), rel::KeyList{});
  EXPECT_EQ(notes_->parent_of(6), std::optional<std::uint64_t>(10));
  EXPECT_EQ(notes_->read_order(2), 3.0);
  // A child that does not exist has order 0.0 and raises no error.
  EXPECT_EQ(notes_->read_order(99), 0.0);

  // A parent whose deletion is pending lists nothing, and that answer is not memoized.
  ASSERT_TRUE(vp::delete_row<Folder>(*container_, int_key(11)));
  const std::size_t before = queries_run();
  EXPECT_EQ(notes_->children_of(11), rel::KeyList{});
  // The unchanged count shows that the pending deletion alone decides the answer, with no look at
  // the file.
  EXPECT_EQ(queries_run(), before);
}

TEST_F(ToOne, UnorderedChildrenGoByKey) {
  open({.ordered_notes = false});
  sql("INSERT INTO notes VALUES (2, 10, 9.0), (8, 10, 1.0)");
  vp::insert(*container_, Note{5, 10, 0.5});
  // The ranks 9.0, 0.5 and 1.0 would give 5, 8, 2; with ordering off they are ignored and the
  // unsaved note 5 is merged in by its key.
  EXPECT_EQ(notes_->children_of(10), (rel::KeyList{2, 5, 8}));
}

TEST_F(ToOne, RepeatedReadsAreMemoizedUntilForgotten) {
  open();
  sql("INSERT INTO notes VALUES (1, 10, 1.0), (2, 10, 2.0)");
  const std::size_t first = queries_run();
  EXPECT_EQ(notes_->children_of(10), (rel::KeyList{1, 2}));
  const std::size_t second = queries_run();
  EXPECT_GT(second, first);
  EXPECT_EQ(notes_->children_of(10), (rel::KeyList{1, 2}));
  // The second read adds no SELECT, so it came from the memo. Forgetting parent 10 makes the next
  // read go to the file again.
  EXPECT_EQ(queries_run(), second);
  notes_->forget(10);
  EXPECT_EQ(notes_->children_of(10), (rel::KeyList{1, 2}));
  EXPECT_GT(queries_run(), second);
}

TEST_F(ToOne, MovingChildrenAnnouncesTheParentsInOrder) {
  open();
  sql("INSERT INTO notes VALUES (1, 10, 1.0), (2, NULL, 1.0)");
  EXPECT_EQ(notes_->children_of(10), rel::KeyList{1});
  auto moved = vesk_model::record_changes([&] { move_note(1, 20); });
  // The parent that loses the child is announced first, then the one that gains it. Both are
  // announced under the parent's field name, notes, and not under the child's field.
  EXPECT_EQ(field_announcements(moved, folders_, "notes"),
            (std::vector<std::pair<std::uint64_t, std::string>>{{10, "notes"}, {20, "notes"}}));
  // Folder 10 was read before the move, so this also shows that the move does not leave its
  // memoized list stale.
  EXPECT_EQ(notes_->children_of(10), rel::KeyList{});
  EXPECT_EQ(notes_->children_of(20), rel::KeyList{1});

  auto same = vesk_model::record_changes([&] { move_note(1, 20); });
  // Setting the parent it already has still announces that parent, but once and not as both old
  // and new.
  EXPECT_EQ(field_announcements(same, folders_, "notes"),
            (std::vector<std::pair<std::uint64_t, std::string>>{{20, "notes"}}));

  auto adopted = vesk_model::record_changes([&] { move_note(2, 30); });
  // Note 2 had no folder, so there is no old parent to announce.
  EXPECT_EQ(field_announcements(adopted, folders_, "notes"),
            (std::vector<std::pair<std::uint64_t, std::string>>{{30, "notes"}}));

  // The moves are saved like any field edit.
  ASSERT_TRUE(container_->save());
  EXPECT_EQ(count("SELECT COUNT(*) FROM notes WHERE folder_id = 20"), 1u);
  EXPECT_EQ(count("SELECT COUNT(*) FROM notes WHERE folder_id = 30"), 1u);
}

TEST_F(ToOne, DeleteRulesOfAParent) {
  for (const auto rule : {rel::DeleteRule::SetNull, rel::DeleteRule::Cascade}) {
    statements_.clear();
    open({.note_rule = rule});
    sql("INSERT INTO folders VALUES (10, 'a'), (11, 'b')");
    sql("INSERT INTO notes VALUES (1, 10, 1.0), (2, 10, 2.0), (3, 11, 1.0)");
    ASSERT_TRUE(vp::delete_row<Folder>(*container_, int_key(10)));
    ASSERT_TRUE(container_->save());
    EXPECT_EQ(count("SELECT COUNT(*) FROM notes WHERE folder_id = 10"), 0u);
    EXPECT_EQ(count("SELECT COUNT(*) FROM notes WHERE folder_id = 11"), 1u);
    // Setting to null keeps all three notes. Cascade removes notes 1 and 2 and leaves note 3,
    // which belongs to folder 11.
    EXPECT_EQ(count("SELECT COUNT(*) FROM notes"), rule == rel::DeleteRule::SetNull ? 3u : 1u);
  }
}

// When the file carries out the rule itself, only children that were never saved are handled
// in memory; the saved ones are left to the file and reread after the commit.
TEST_F(ToOne, FileCarriesOutItsOwnRuleForSavedChildren) {
  for (const auto& [rule, action] : {std::pair{rel::DeleteRule::Cascade, "CASCADE"},
                                     std::pair{rel::DeleteRule::SetNull, "SET NULL"}}) {
    // The rule in the declaration and the action in the file agree in both rounds.
    open({.note_rule = rule, .folder_fk = action});
    sql("INSERT INTO folders VALUES (10, 'a')");
    sql("INSERT INTO notes VALUES (1, 10, 1.0)");
    ASSERT_TRUE(container_->fault_into(notes_table_, std::vector<std::uint64_t>{1}));
    // This note exists only in memory, so no action of the file can reach it and the container has
    // to apply the rule itself.
    vp::insert(*container_, Note{3, 10, 2.0});
    statements_.clear();
    ASSERT_TRUE(vp::delete_row<Folder>(*container_, int_key(10)));
    // No UPDATE or DELETE of note 1 is owed: the file does it.
    EXPECT_FALSE(container_->dirty_state_of(notes_table_, 1).has_value()) << action;
    ASSERT_TRUE(container_->save());
    const bool cascade = rule == rel::DeleteRule::Cascade;
    // With cascade the saved note goes with its folder and the unsaved one is never written. With
    // SET NULL both remain, and note 3 is inserted with an empty folder.
    EXPECT_EQ(count("SELECT COUNT(*) FROM notes"), cascade ? 0u : 2u) << action;
    EXPECT_EQ(count("SELECT COUNT(*) FROM notes WHERE folder_id IS NOT NULL"), 0u) << action;
    // Looks at the rows in memory: note 1 was changed by the file during the save, so the cache is
    // right only if it was reread.
    const auto held = vp::cache<Note>(*container_).with_untracked([](const Keyed<Note>& rows) {
      return rows.rows;
    });
    if (cascade) {
      EXPECT_TRUE(held.empty());
    } else {
      ASSERT_EQ(held.size(), 2u);
      EXPECT_FALSE(held[0].folder.has_value());
      EXPECT_FALSE(held[1].folder.has_value());
    }
  }
}

TEST_F(ToOne, DenyRefusesTheDeleteAndReportsOtherRemovals) {
  open({.note_rule = rel::DeleteRule::Deny});
  sql("INSERT INTO folders VALUES (10, 'a'), (11, 'b')");
  sql("INSERT INTO notes VALUES (1, 10, 1.0)");
  vp::insert(*container_, Note{2, 10, 2.0});
  auto refused = vp::delete_row<Folder>(*container_, int_key(10));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, vp::DbErrorKind::Deny);
  // The count of 2 joins note 1, known only to the file, with the unsaved note 2.
  EXPECT_EQ(refused.error().message,
            "`folders` row still referenced by 2 `notes` row(s) through `notes` \u2014 delete or "
            "reparent them first");
  const auto state = container_->dirty_state_of(folders_, 10);
  // A refused delete must leave no trace, or the next save would carry it out.
  EXPECT_FALSE(state && std::holds_alternative<vp::DirtyDeleted>(*state));

  // After the children moved away the delete goes through.
  move_note(1, 11);
  move_note(2, 11);
  // The moves are still unsaved, so the check goes by the pending parents and not by what the file
  // holds.
  EXPECT_TRUE(vp::delete_row<Folder>(*container_, int_key(10)));

  // Removing a parent past the check keeps its children and says so.
  ASSERT_TRUE(container_->fault_into(folders_, std::vector<std::uint64_t>{11}));
  // Edits the cached rows directly and so skips the check in delete_row. The removal cannot be
  // refused any more, and the conflict is reported through last_error.
  vp::cache<Folder>(*container_)
      .restructure(11, "delete", vesk_model::Op::Delete,
                   [](Keyed<Folder>& rows) { rows.remove(11); });
  EXPECT_EQ(container_->last_error().get_untracked(),
            std::optional<std::string>(
                "deny: `notes` was deleted while `folder` rows still reference it \u2014 use "
                "ModelContainer::delete for deny relations"));
  // The raw listing still names the children although their parent is gone.
  EXPECT_EQ(notes_->children_of_raw(11), (rel::KeyList{1, 2}));
}

TEST_F(ToOne, DroppedContainerAnswersFromMemoryOnly) {
  open();
  sql("INSERT INTO notes VALUES (1, 10, 1.0)");
  container_.reset();
  // The relation handle is still held by the fixture, but with its container gone it answers with
  // an empty list, order 0.0 and no parent instead of failing.
  EXPECT_EQ(notes_->children_of(10), rel::KeyList{});
  EXPECT_EQ(notes_->read_order(1), 0.0);
  EXPECT_EQ(notes_->parent_of(1), std::nullopt);
}

using JoinRelation = RelationFixture;

TEST_F(JoinRelation, LinksAreSeenFromBothSidesBeforeAndAfterSaving) {
  open();
  seed();
  sql("INSERT INTO note_tags VALUES (1, 7, 2.0), (1, 8, 1.0), (2, 7, 0.0)");
  // link reports whether a new pair was made. Here the pair is in the file, though not in memory,
  // so the answer is false and position 5.0 is ignored, as the 2.0 read below shows.
  EXPECT_FALSE(tags_->link(1, 7, 5.0));  // only in the file
  EXPECT_TRUE(tags_->link(1, 9, 1.5));
  EXPECT_FALSE(tags_->link(1, 9, 3.0));  // pending
  EXPECT_TRUE(tags_->is_member(1, 9));
  // The flag picks the side the key belongs to: true for a note, false for a tag. The positions
  // 1.0, 1.5 and 2.0 give 8, 9, 7, with the unsaved tag 9 between two rows of the file.
  EXPECT_EQ(tags_->members_of(1, true), (rel::KeyList{8, 9, 7}));
  EXPECT_EQ(tags_->members_of(9, false), rel::KeyList{1});
  EXPECT_EQ(tags_->position_of(1, 7), 2.0);

  // Unlinking a pair held only by the file is a pending delete of that join row.
  EXPECT_TRUE(tags_->unlink(2, 7));
  // The first unlink is still unsaved, but the pair already counts as gone.
  EXPECT_FALSE(tags_->unlink(2, 7));
  EXPECT_EQ(tags_->members_of(7, false), rel::KeyList{1});
  EXPECT_EQ(tags_->members_of(2, true), rel::KeyList{});

  // A member whose row is pending deletion is left out.
  ASSERT_TRUE(vp::delete_row<Tag>(*container_, int_key(8)));
  EXPECT_EQ(tags_->members_of(1, true), (rel::KeyList{9, 7}));

  ASSERT_TRUE(container_->save());
  EXPECT_EQ(count("SELECT COUNT(*) FROM note_tags WHERE note_id = 1 AND tag_id = 9 AND "
                  "position = 1.5"),
            1u);
  EXPECT_EQ(count("SELECT COUNT(*) FROM note_tags WHERE note_id = 2"), 0u);
  // Drops the remembered lists, so the answers below have to be worked out anew from the saved
  // state.
  container_->invalidate_relation_memos();
  EXPECT_EQ(tags_->members_of(1, true), (rel::KeyList{9, 7}));
  EXPECT_EQ(tags_->members_of(7, false), rel::KeyList{1});
}

TEST_F(JoinRelation, APositionChangeAnnouncesBothSides) {
  open();
  seed();
  ASSERT_TRUE(tags_->link(1, 7, 1.0));
  auto changes = vesk_model::record_changes([&] {
    vp::relations::JoinStore store = tags_->store();
    // Join rows are keyed by the pair of left and right key, here note 1 and tag 7.
    store.write_field(vesk_model::Key::pair(1, 7).handle(), "position",
                      [](rel::JoinRow& row) { row.position = 4.0; });
  });
  // One edit of the join row is announced on the note's tags and on the tag's notes, since readers
  // of either list may depend on it.
  EXPECT_EQ(field_announcements(changes, notes_table_, "tags").size(), 1u);
  EXPECT_EQ(field_announcements(changes, tags_table_, "notes").size(), 1u);
  ASSERT_TRUE(container_->save());
  EXPECT_EQ(count("SELECT COUNT(*) FROM note_tags WHERE position = 4.0"), 1u);
}

// Deleting a note with cascade deletes the tags that no other note holds, through the file's
// own cascade and, while values are wanted (an undo stack), in memory.
TEST_F(JoinRelation, CascadeDeletesOnlyPartnersWithoutAnotherPartner) {
  for (const bool with_undo : {false, true}) {
    open({.left_rule = rel::DeleteRule::Cascade});
    seed();
    sql("INSERT INTO note_tags VALUES (1, 7, 0), (1, 8, 0), (2, 7, 0), (2, 9, 0)");
    std::optional<vesk_model::UndoStack> undo;
    // The stack has to exist before the delete, as it is what makes the values wanted; without it
    // the deletion can be left to the file.
    if (with_undo) undo.emplace(container_->undo(10));
    ASSERT_TRUE(vp::delete_row<Note>(*container_, int_key(1)));
    ASSERT_TRUE(container_->save());
    // Tag 8 was held by note 1 alone and goes. Tag 7 is still held by note 2, and tag 9 was never
    // linked to note 1. The join rows left are (2, 7) and (2, 9).
    EXPECT_EQ(count("SELECT COUNT(*) FROM tags WHERE id = 8"), 0u) << with_undo;
    EXPECT_EQ(count("SELECT COUNT(*) FROM tags"), 2u) << with_undo;  // 7 and 9
    EXPECT_EQ(count("SELECT COUNT(*) FROM note_tags"), 2u) << with_undo;
    EXPECT_EQ(tags_->members_of(7, false), rel::KeyList{2});
  }
}

TEST_F(JoinRelation, DenyRefusesWhileMembershipsRemain) {
  // The rule sits on the right side of the join, so it guards the deletion of tags and not of
  // notes.
  open({.right_rule = rel::DeleteRule::Deny});
  seed();
  sql("INSERT INTO note_tags VALUES (1, 7, 0), (2, 7, 0)");
  auto refused = vp::delete_row<Tag>(*container_, int_key(7));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, vp::DbErrorKind::Deny);
  EXPECT_EQ(refused.error().message,
            "`tags` row still holds 2 membership(s) through `notes` \u2014 unlink them first");
  EXPECT_TRUE(tags_->unlink(1, 7));
  EXPECT_TRUE(tags_->unlink(2, 7));
  // Pending unlinks are enough to lift the refusal; nothing was saved in between.
  EXPECT_TRUE(vp::delete_row<Tag>(*container_, int_key(7)));
}

TEST_F(JoinRelation, ReloadBringsHeldRowsInLineUnsaved) {
  open();
  seed();
  ASSERT_TRUE(tags_->link(1, 7, 1.0));
  ASSERT_TRUE(tags_->link(1, 8, 2.0));
  ASSERT_TRUE(container_->save());
  // Both statements change the file without the container knowing, so the rows it holds for tags 7
  // and 8 are now out of date.
  sql("DELETE FROM note_tags WHERE tag_id = 7");
  sql("UPDATE note_tags SET position = 5 WHERE tag_id = 8");
  auto changes = vesk_model::record_changes([&] {
    auto reread = container_->refresh_resident_in(std::vector<std::string>{"note_tags"});
    ASSERT_TRUE(reread);
    // The result tells whether anything held in memory differed from the file.
    EXPECT_TRUE(*reread);
  });
  const std::uint64_t store = tags_->store_id();
  std::vector<std::tuple<std::string, vesk_model::Op, std::string>> seen;
  for (const auto& change : changes) {
    // Changes to the structure of the store are skipped, which leaves those that concern single
    // rows.
    if (change.components[0] != store || change.components[1] == vesk_model::kStructureKey) {
      continue;
    }
    seen.emplace_back(std::string(change.label), change.op, std::string(*change.author));
  }
  // The changed position is announced before the vanished row, and both carry the author
  // "database", which sets them apart from local edits.
  EXPECT_EQ(seen, (std::vector<std::tuple<std::string, vesk_model::Op, std::string>>{
                      {"position", vesk_model::Op::Set, "database"},
                      {"external", vesk_model::Op::Delete, "database"}}));
  // Values taken over from the file must not count as edits, or the next save would write them
  // back.
  EXPECT_FALSE(container_->has_pending_changes());
  EXPECT_EQ(
      tags_->store().with_untracked([](const Keyed<rel::JoinRow>& rows) { return rows.rows; }),
      (std::vector<rel::JoinRow>{{1, 8, 5.0}}));
  // Nothing differs now: a second reload changes nothing.
  auto again = container_->refresh_resident_in(std::vector<std::string>{"note_tags"});
  ASSERT_TRUE(again);
  EXPECT_FALSE(*again);
}

TEST_F(JoinRelation, UnorderedJoinsKeepNoPositions) {
  open({.ordered_tags = false});
  seed();
  sql("INSERT INTO note_tags VALUES (1, 9), (1, 7)");
  // Without ordering the join table has just two columns, so a stored pair has position 0.0.
  EXPECT_EQ(tags_->position_of(1, 9), 0.0);
  EXPECT_TRUE(tags_->link(1, 8, 4.0));
  // Members go by key, and the position 4.0 given to link has no influence.
  EXPECT_EQ(tags_->members_of(1, true), (rel::KeyList{7, 8, 9}));
  ASSERT_TRUE(container_->save());
  EXPECT_EQ(count("SELECT COUNT(*) FROM note_tags"), 3u);
  auto reread = container_->refresh_resident_in(std::vector<std::string>{"note_tags"});
  ASSERT_TRUE(reread);
  EXPECT_FALSE(*reread);  // the held position is not the file's business
}

TEST_F(JoinRelation, ObservedJoinRowsAreNotEvicted) {
  open();
  seed();
  for (const std::uint64_t tag : {7, 8, 9}) ASSERT_TRUE(tags_->link(1, tag, 0.0));
  ASSERT_TRUE(container_->save());
  const auto held = [&] {
    return tags_->store().with_untracked(
        [](const Keyed<rel::JoinRow>& rows) { return rows.len(); });
  };
  const auto scope = vesk_reactive::Scope::detached();
  scope.enter([&] {
    // Tracking inside an effect subscribes it to the join rows of tags 7 and 8; the row of tag 9
    // is left unobserved.
    vesk_reactive::Effect reader([&] {
      for (const std::uint64_t tag : {7, 8}) {
        vesk_model::track(
            vesk_model::Path{tags_->store().node(), vesk_model::Key::pair(1, tag).handle()});
      }
    });
  });
  container_->set_cache_limit(1);
  // The limit is 1, yet two rows stay because both are observed. Only the row of tag 9 can be
  // dropped.
  EXPECT_EQ(held(), 2u);
  scope.dispose();
  // With the effect disposed the rows are no longer observed, and applying the limit again brings
  // the store down to one row.
  container_->set_cache_limit(1);
  EXPECT_EQ(held(), 1u);
}

using Registry = RelationFixture;

TEST_F(Registry, LookupsFindContainersAndRelations) {
  open();
  EXPECT_EQ(rel::container_for_store(notes_table_), container_);
  // The join table has a store id of its own, which leads to the same container as the model
  // tables.
  EXPECT_EQ(rel::container_for_store(tags_->store_id()), container_);
  EXPECT_EQ(rel::container_for_store(12345), std::nullopt);

  const auto to_one = rel::find_relation(folders_, "notes");
  ASSERT_TRUE(to_one && std::holds_alternative<rel::WiredToOne>(*to_one));
  EXPECT_EQ(std::get<rel::WiredToOne>(*to_one).relation, notes_);
  const auto right = rel::find_relation(tags_table_, "notes");
  ASSERT_TRUE(right && std::holds_alternative<rel::WiredJoin>(*right));
  // Both sides find the same kind of relation; the left flag tells from which end it was looked
  // up, false from tags and true from notes.
  EXPECT_FALSE(std::get<rel::WiredJoin>(*right).left);
  const auto left = rel::find_relation(notes_table_, "tags");
  ASSERT_TRUE(left && std::holds_alternative<rel::WiredJoin>(*left));
  EXPECT_TRUE(std::get<rel::WiredJoin>(*left).left);
  // The child-side field holds the parent key itself and is not a relation lookup.
  EXPECT_EQ(rel::find_relation(notes_table_, "folder"), std::nullopt);

  // The snapshot of the query layer carries both relations.
  const auto snapshot = container_->sql_snapshot();
  ASSERT_EQ(snapshot.rels.size(), 1u);
  EXPECT_EQ(snapshot.rels[0].target_col, "folder_id");
  ASSERT_EQ(snapshot.joins.size(), 1u);
  EXPECT_EQ(snapshot.joins[0].join_target_col, "tag_id");

  // A dropped container leaves the registry at the next registration.
  container_.reset();
  notes_.reset();
  tags_.reset();
  // The lookup already finds nothing here, before another container is registered.
  EXPECT_EQ(rel::container_for_store(notes_table_), std::nullopt);
  auto other = vp::ModelContainer::open_with(vp::Sqlite{});
  ASSERT_TRUE(other);
  // Only the new container is counted, so opening it has cleared out the dropped one.
  EXPECT_EQ(rel::registered_containers(), 1u);
}

TEST(RegistrarFailures, FirstFailureIsKeptAsSchema) {
  auto container = vp::ModelContainer::open_with(vp::Sqlite{});
  ASSERT_TRUE(container);
  rel::Registrar registrar(*container);
  registrar.fail("first");
  registrar.fail("second");
  ASSERT_TRUE(registrar.failure());
  // A failure given as plain text is stored under the kind Schema, and the second message does not
  // replace the first.
  EXPECT_EQ(registrar.failure()->kind, vp::DbErrorKind::Schema);
  EXPECT_EQ(registrar.failure()->message, "first");

  // Declaring over models that are not registered fails the opening.
  vp::Registrations registrations;
  registrations.setup_steps.push_back(rel::declare([](rel::Registrar& r) {
    // No register_model step comes before this one, so neither folders nor notes is known when the
    // relation is declared.
    r.to_one<Folder, Note>(notes_relation(rel::DeleteRule::SetNull, false));
  }));
  auto refused = vp::ModelContainer::open_with(vp::Sqlite{}, std::move(registrations));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, vp::DbErrorKind::Schema);
}

}  // namespace
