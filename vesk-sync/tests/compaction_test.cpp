// Conflict candidates read back, compaction of the journal, and the bookmark model with staged
// changes.
#include "journal_support.hpp"

#include <vesk_sync/candidates.hpp>
#include <vesk_sync/compaction.hpp>

#include <string>
#include <vector>

namespace {

using namespace journal_test;

std::string compaction_outcome(const vp::DbResult<void>& result) {
  return result ? std::string("ok") : result.error().message;
}

// Makes a BLOB, not TEXT: a candidate's value is read as a BLOB, and the same JSON stored as text
// is refused with "expected BLOB".
vp::Value bytes(std::string_view text) {
  return vp::Value(std::vector<std::uint8_t>(text.begin(), text.end()));
}

// Inserts a candidate row: object, actor, sequence, value, lamport, requires, revision.
void candidate(vp::SqliteConnection& conn, std::string_view object, std::string_view actor,
               std::int64_t sequence, vp::Value value, std::int64_t lamport = 1,
               std::int64_t requires_revision = 1, std::int64_t revision = 1) {
  // The insert names no columns, so the order of the values has to follow the order of the table's
  // columns.
  auto done = conn.execute(
      "INSERT INTO _vesk_sync_candidates VALUES(?,?,?,?,?,?,?)",
      {vp::Value::text(object), vp::Value::text(actor), vp::Value(sequence), std::move(value),
       vp::Value(lamport), vp::Value(requires_revision), vp::Value(revision)});
  ASSERT_TRUE(done) << done.error().message;
}

// Gives each test its own folder and a freshly installed replica. The suites below are aliases of
// this one class and differ only in name.
class Journal : public ::testing::Test {
 protected:
  // The replica is built here and not in a constructor, so a failed installation can stop the test
  // through a fatal assertion.
  void SetUp() override {
    replica.emplace(dir / "j.sqlite", fresh_identity());
    ASSERT_EQ(compaction_outcome(replica->installed), "ok");
  }
  vp::ConnLease conn() { return replica->container->conn(); }

  // Declared before the replica and therefore destroyed after it, so the database is closed before
  // its folder object goes away.
  TempDir dir;
  std::optional<Replica> replica;
};

using Candidates = Journal;

// The rows go in out of order, and one requires a newer revision. The listing must sort them by
// actor and then sequence, and leave out what the given revision cannot read.
TEST_F(Candidates, ListedByActorAndSequenceWithinTheRevision) {
  auto lease = conn();
  auto none = vs::object_candidates(*lease, "x", 1);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  candidate(*lease, "x", "b", 2, bytes(R"({"url":"u","title":"b2"})"));
  // A NULL value is a deletion. It is listed as a candidate without a value and not skipped.
  candidate(*lease, "x", "b", 1, vp::Value());
  // A value may also be an array, read by position: "a" becomes the url and "b" the title.
  candidate(*lease, "x", "a", 7, bytes(R"(["a","b"])"));
  candidate(*lease, "x", "c", 1, bytes(R"({"url":"u","title":"new"})"), 1, 2, 2);
  candidate(*lease, "y", "a", 1, bytes(R"({"url":"u","title":"y"})"));
  auto listed = vs::object_candidates(*lease, "x", 1);
  ASSERT_TRUE(listed);
  // The row of c requires revision 2 and is missing at revision 1, and the row of object y never
  // belongs to x.
  EXPECT_EQ(*listed, (std::vector<vs::Candidate>{
                         {"x", "a", vs::BookmarkValue{"a", "b"}, 7},
                         {"x", "b", std::nullopt, 1},
                         {"x", "b", vs::BookmarkValue{"u", "b2"}, 2},
                     }));
  // At revision 2 the row of c is readable too, which makes four.
  listed = vs::object_candidates(*lease, "x", 2);
  ASSERT_TRUE(listed);
  EXPECT_EQ(listed->size(), 4u);
}

TEST_F(Candidates, BadRowsAreRefused) {
  struct Case {
    const char* name;
    std::vector<vp::Value> row;
    std::string message;
  };
  // The rows have only the four columns that decoding reads: object, actor, sequence and value.
  // Each case breaks one of them.
  const std::vector<Case> cases = {
      {"empty array", {"x", "a", std::int64_t{1}, bytes("[]")}, "sync.invalid_candidate"},
      {"not JSON", {"x", "a", std::int64_t{1}, bytes("{")}, "sync.invalid_candidate"},
      {"negative sequence", {"x", "a", std::int64_t{-1}, vp::Value()}, "sync.invalid_counter"},
      {"value as text", {"x", "a", std::int64_t{1}, vp::Value::text("{}")}, "expected BLOB"},
      {"object not text", {std::int64_t{1}, "a", std::int64_t{1}, vp::Value()}, "expected TEXT"},
  };
  for (const Case& c : cases) {
    auto decoded = vs::decode_candidate(c.row);
    ASSERT_FALSE(decoded) << c.name;
    // Compares only the start of the message, because type errors go on to name the type that was
    // found.
    EXPECT_TRUE(decoded.error().message.starts_with(c.message))
        << c.name << ": " << decoded.error().message;
  }
  // The query stops at the first row that does not decode.
  auto lease = conn();
  candidate(*lease, "x", "a", 1, bytes("[]"));
  // One bad row makes the whole listing fail; a shortened list would look like a complete one.
  auto listed = vs::object_candidates(*lease, "x", 1);
  ASSERT_FALSE(listed);
  EXPECT_EQ(listed.error().message, "sync.invalid_candidate");
}

using Compaction = Journal;

// The two obstacles are added one after the other without removing the first, which also shows
// which of them is reported when both hold.
TEST_F(Compaction, AllowedOnlyOnAHealthyUnfrozenJournal) {
  auto lease = conn();
  EXPECT_EQ(compaction_outcome(vs::compaction::allowed(*lease)), "ok");
  ASSERT_TRUE(lease->execute("INSERT INTO _vesk_sync_fence VALUES(1,'t')"));
  EXPECT_EQ(compaction_outcome(vs::compaction::allowed(*lease)), "sync.epoch_frozen");
  ASSERT_TRUE(lease->execute("UPDATE _vesk_sync_config SET poisoned=1"));
  // The fence is still in place here, so the quarantine takes precedence over the freeze.
  EXPECT_EQ(compaction_outcome(vs::compaction::allowed(*lease)), "sync.fork_quarantined");
}

// capture() turns the frontier and candidate tables into one State. As with the listing, a row
// that cannot be read makes the capture fail, so no partial state reaches compaction.
TEST_F(Compaction, CaptureReadsFrontiersAndCandidatesInOrder) {
  const auto& space = replica->identity.space;
  auto lease = conn();
  auto empty = vs::compaction::capture(*lease, space);
  ASSERT_TRUE(empty);
  // An empty journal is a valid state with no heads and no objects, not an error.
  EXPECT_EQ(*empty, (vs::state::State{space, {}, {}}));
  ASSERT_TRUE(lease->execute("INSERT INTO _vesk_sync_frontiers VALUES('b',2,'h2',5)"));
  candidate(*lease, "x", "b", 2, bytes(R"({"url":"u","title":"t"})"), 5, 1, 2);
  // Inserted after b on purpose: the captured list must have a first, so the order comes from the
  // actor and not from the insertion.
  candidate(*lease, "x", "a", 9, vp::Value(), 4);
  auto captured = vs::compaction::capture(*lease, space);
  ASSERT_TRUE(captured);
  EXPECT_EQ(captured->heads, (vs::state::Heads{{"b", {2, "h2", 5}}}));
  // The fields are actor, sequence, Lamport value, required revision, revision and value. The
  // deletion by a appears with no value.
  EXPECT_EQ(captured->objects.at("x"),
            (std::vector<vs::state::Candidate>{{"a", 9, 4, 1, 1, std::nullopt},
                                               {"b", 2, 5, 1, 2, vs::BookmarkValue{"u", "t"}}}));

  candidate(*lease, "y", "a", 1, bytes("[1]"));
  auto refused = vs::compaction::capture(*lease, space);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "sync.invalid_candidate");
  // Takes the first bad row away, so the next failure can come only from the negative Lamport
  // value.
  ASSERT_TRUE(lease->execute("DELETE FROM _vesk_sync_candidates WHERE object='y'"));
  candidate(*lease, "y", "a", 1, vp::Value(), -1);
  refused = vs::compaction::capture(*lease, space);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "sync.invalid_counter");
}

// store_state() gets the new state and the one it should replace, and touches only the objects
// that differ between them.
TEST_F(Compaction, StoreStateWritesOnlyWhatDiffers) {
  const auto& space = replica->identity.space;
  const std::string x = vs::wire::new_id();
  const std::string y = vs::wire::new_id();
  const auto value = [](const char* title) { return vs::BookmarkValue{"u", title}; };
  // `current` is only passed as the state to compare with and is never written to the database. x
  // can therefore appear in the tables only if store_state writes an object it should skip.
  vs::state::State current{space, {{"a", {1, "h1", 3}}}, {{x, {{"a", 1, 3, 1, 1, value("x")}}}}};
  vs::state::State next = current;
  next.heads["a"] = {2, "h2", 7};
  next.objects[y] = {{"a", 2, 7, 1, 1, value("y")}};
  auto lease = conn();
  // Surrounds the call as a replication write would: the guard is at 2 while rows change and back
  // at 0 before the commit, and the dirty marks are cleared. The outcome is returned only after
  // that, so a failed store does not leave the guard set.
  const auto store = [&](const vs::state::State& to, const vs::state::State& from) {
    EXPECT_TRUE(lease->execute("BEGIN"));
    EXPECT_TRUE(lease->execute("UPDATE _vesk_sync_guard SET mode=2"));
    auto stored = vs::compaction::store_state(*lease, to, from, nullptr);
    EXPECT_TRUE(lease->execute("UPDATE _vesk_sync_guard SET mode=0"));
    EXPECT_TRUE(lease->execute("DELETE FROM _vesk_sync_dirty"));
    EXPECT_TRUE(lease->execute("COMMIT"));
    return compaction_outcome(stored);
  };
  // x is equal in both states: it is neither rewritten nor projected (its row stays absent).
  ASSERT_EQ(store(next, current), "ok");
  EXPECT_EQ(select(*lease, "SELECT object FROM _vesk_sync_candidates"),
            (std::vector<std::string>{y}));
  EXPECT_EQ(select(*lease, "SELECT id,title FROM sync_bookmarks"),
            (std::vector<std::string>{y + "|y"}));
  // The head of a differs between the two states, so its frontier is written with sequence, hash
  // and Lamport value together.
  EXPECT_EQ(one(*lease, "SELECT sequence,hash,lamport FROM _vesk_sync_frontiers"), "2|h2|7");
  // The clock follows the highest Lamport value among the new heads, here 7.
  EXPECT_EQ(one(*lease, "SELECT clock FROM _vesk_sync_config"), "7");
  // y absent from the new state: its candidates and row go. No heads: the clock stays.
  vs::state::State without_y{space, {}, {}};
  ASSERT_EQ(store(without_y, next), "ok");
  EXPECT_EQ(one(*lease, "SELECT count(*) FROM _vesk_sync_candidates"), "0");
  EXPECT_EQ(one(*lease, "SELECT count(*) FROM sync_bookmarks"), "0");
  EXPECT_EQ(one(*lease, "SELECT clock FROM _vesk_sync_config"), "7");
  // A head missing from the new state does not remove its frontier, unlike an object, whose
  // candidates and row are deleted.
  EXPECT_EQ(one(*lease, "SELECT count(*) FROM _vesk_sync_frontiers"), "1");
}

// prune() drops transactions that the heads already cover. With false it spares local ones not yet
// published, and with true it spares those not yet applied, so each call removes what the other
// would keep.
TEST_F(Compaction, PruneKeepsWhatItsFlagProtects) {
  Remote a(member_of(replica->identity.space));
  const auto a1 = a.next({value_change(vs::wire::new_id(), "u", "1")});
  auto lease = conn();
  // A local unpublished transaction and a remote unapplied one, both at the frontier.
  ASSERT_TRUE(
      lease->execute("INSERT INTO _vesk_sync_transactions VALUES('l',1,'hl',x'00',1,1,1,0),"
                     "('r',1,'hr',x'00',1,0,0,0)"));
  ASSERT_TRUE(lease->execute(
      "INSERT INTO _vesk_sync_loaded(name,hash,applied) VALUES('n1','hr',0),('n2','gone',0),"
      "('n3','gone2',1)"));
  // Both transactions are at the sequence and hash of their heads, so the heads cover both and
  // only the flag decides which one survives.
  const vs::state::Heads heads{{"l", {1, "hl", 1}}, {"r", {1, "hr", 1}}};
  ASSERT_EQ(compaction_outcome(vs::compaction::prune(*lease, heads, false)), "ok");
  EXPECT_EQ(select(*lease, "SELECT actor FROM _vesk_sync_transactions"),
            (std::vector<std::string>{"l"}));
  // n1 loses its transaction in this call and n2 never had one, so both unapplied marks go. n3 is
  // applied and stays, because it can still vouch for a transaction whose row is gone.
  EXPECT_EQ(select(*lease, "SELECT name FROM _vesk_sync_loaded ORDER BY name"),
            (std::vector<std::string>{"n3"}));
  ASSERT_TRUE(
      lease->execute("INSERT INTO _vesk_sync_transactions VALUES('r',1,'hr',x'00',1,0,0,0)"));
  ASSERT_EQ(compaction_outcome(vs::compaction::prune(*lease, heads, true)), "ok");
  // The flag now protects the unapplied r, while l, still unpublished, is removed.
  EXPECT_EQ(select(*lease, "SELECT actor FROM _vesk_sync_transactions"),
            (std::vector<std::string>{"r"}));
  // An empty map still clears unmatched unapplied marks.
  ASSERT_TRUE(lease->execute("INSERT INTO _vesk_sync_loaded(name,hash) VALUES('n4','x')"));
  // With no heads there is no transaction to remove, but the loaded marks are still cleaned up.
  ASSERT_EQ(compaction_outcome(vs::compaction::prune(*lease, {}, true)), "ok");
  EXPECT_EQ(one(*lease, "SELECT count(*) FROM _vesk_sync_loaded WHERE name='n4'"), "0");
}

// Checks how a bookmark is read from and written to rows and fields. The three columns are id, url
// and title, in that order.
TEST(BookmarkModel, RowsAndFields) {
  const std::vector<vp::Value> nulls = {vp::Value::text("i"), vp::Value::text("u"), vp::Value()};
  auto read = vs::Bookmark::from_row(vp::ValuesRow(nulls));
  ASSERT_TRUE(read);
  // A NULL title is read as an empty string, so a missing title does not make the row unreadable.
  EXPECT_EQ(*read, (vs::Bookmark{"i", "u", ""}));
  const std::vector<vp::Value> integer = {vp::Value::text("i"), vp::Value(std::int64_t{3}),
                                          vp::Value::text("t")};
  auto refused = vs::Bookmark::from_row(vp::ValuesRow(integer));
  ASSERT_FALSE(refused);
  // An integer is not converted to text: a wrong type is a decoding error, unlike NULL in the
  // title.
  EXPECT_EQ(refused.error().kind, vp::DbErrorKind::Decode);
  EXPECT_TRUE(refused.error().message.starts_with("expected TEXT, found "))
      << refused.error().message;
  EXPECT_EQ(
      vs::Bookmark::default_row(),
      (std::vector<vp::Value>{vp::Value::text(""), vp::Value::text(""), vp::Value::text("")}));

  vs::Bookmark bookmark{"i", "u", "t"};
  EXPECT_EQ(bookmark.to_row(), (std::vector<vp::Value>{vp::Value::text("i"), vp::Value::text("u"),
                                                       vp::Value::text("t")}));
  // Field names are case-sensitive, and a value of the wrong type is refused. Neither attempt
  // changes the bookmark, as the comparison after the valid change shows.
  EXPECT_FALSE(bookmark.apply_field("Title", vesk_model::AnyValue::of(std::string("x"))));
  EXPECT_FALSE(bookmark.apply_field("url", vesk_model::AnyValue::of(std::int64_t{1})));
  EXPECT_TRUE(bookmark.apply_field("title", vesk_model::AnyValue::of(std::string("x"))));
  EXPECT_EQ(bookmark, (vs::Bookmark{"i", "u", "x"}));
  EXPECT_EQ(*bookmark.read_field("url").get<std::string>(), "u");
  // An unknown field gives a value that holds no string, so the typed access returns null instead
  // of failing.
  EXPECT_EQ(bookmark.read_field("other").get<std::string>(), nullptr);
  // The handle comes from the id alone, so changing the url or title does not change which object
  // it is.
  EXPECT_EQ(bookmark.handle(), vesk_model::Key::text("i").handle());
}

// A staged change must reach the journal even when it leaves the row as it was, since a comparison
// of rows would not notice it.
TEST(StagedChanges, AnUnchangedValueIsStillRecordedAndSurvivesAReopen) {
  TempDir dir;
  const auto path = dir / "s.sqlite";
  const auto identity = fresh_identity();
  const std::string x = vs::wire::new_id();
  {
    // The inner block closes the replica before the same file is opened again with the same
    // identity.
    Replica replica(path, identity);
    ASSERT_EQ(compaction_outcome(replica.installed), "ok");
    ASSERT_EQ(compaction_outcome(vs::stage_change(*replica.container, value_change(x, "u", "t"))),
              "ok");
    // The same value again: the row does not change, but the change is recorded.
    ASSERT_EQ(compaction_outcome(vs::stage_change(*replica.container, value_change(x, "u", "t"))),
              "ok");
    // Both calls left a transaction, although the second wrote the value that was already there.
    EXPECT_EQ(replica.first("SELECT count(*) FROM _vesk_sync_transactions"), "2");
    EXPECT_EQ(replica.transaction(2).changes, (std::vector<vs::Change>{value_change(x, "u", "t")}));
    // The marks of staged changes are used up by the save that records them, so none is left to be
    // recorded twice.
    EXPECT_EQ(replica.first("SELECT count(*) FROM _vesk_sync_dirty"), "0");
  }
  // Nothing is left half-recorded: the replica opens again.
  Replica reopened(path, identity);
  ASSERT_EQ(compaction_outcome(reopened.installed), "ok");
  ASSERT_EQ(compaction_outcome(vs::stage_change(*reopened.container, deletion(x))), "ok");
  // The numbering continues after the reopen: the two earlier transactions are in the file, so the
  // deletion becomes the third.
  EXPECT_EQ(reopened.transaction(3).changes, (std::vector<vs::Change>{deletion(x)}));
  EXPECT_EQ(reopened.first("SELECT count(*) FROM sync_bookmarks"), "0");
}

// A change can be refused for its content or because the journal is frozen. In both cases the
// database, the container and the pending changes must look as if it had never been staged.
TEST(StagedChanges, AFailedSaveLeavesNoMark) {
  TempDir dir;
  const auto path = dir / "f.sqlite";
  const auto identity = fresh_identity();
  {
    Replica replica(path, identity);
    ASSERT_EQ(compaction_outcome(replica.installed), "ok");
    const std::string x = vs::wire::new_id();
    // The url of 8193 bytes is too long for a transaction, so the save fails after the change has
    // been staged.
    EXPECT_EQ(compaction_outcome(vs::stage_change(*replica.container,
                                                  value_change(x, std::string(8193, 'u'), "t"))),
              "sync.invalid_or_oversized_transaction");
    ASSERT_TRUE(replica.container->conn()->execute("INSERT INTO _vesk_sync_fence VALUES(1,'t')"));
    EXPECT_EQ(compaction_outcome(vs::stage_change(*replica.container, value_change(x, "u", "t"))),
              "sync.epoch_frozen");
    EXPECT_EQ(replica.first("SELECT count(*) FROM _vesk_sync_dirty"), "0");
    EXPECT_EQ(replica.first("SELECT count(*) FROM sync_bookmarks"), "0");
    // The container is checked as well as the tables: a change left pending would be written by
    // the next, unrelated save.
    EXPECT_FALSE(replica.container->has_pending_changes());
    EXPECT_EQ(replica.bookmarks_in_memory(), (std::vector<std::string>{}));
    // The fence is lifted before the replica closes, so the reopen below meets only what the
    // failed saves could have left.
    ASSERT_TRUE(replica.container->conn()->execute("DELETE FROM _vesk_sync_fence"));
  }
  Replica reopened(path, identity);
  EXPECT_EQ(compaction_outcome(reopened.installed), "ok");
}

}  // namespace
