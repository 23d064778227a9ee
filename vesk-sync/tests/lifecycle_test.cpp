// Cutting a frozen journal, its change list and state hash, and the receipts of a cut.
#include "handoff_support.hpp"
#include "journal_support.hpp"

#include <vesk_sync/compaction.hpp>
#include <vesk_sync/lifecycle.hpp>

#include <functional>
#include <string>
#include <vector>

namespace {

using namespace journal_test;
using handoff_test::assemble;
using handoff_test::member_files;
using handoff_test::must;
using handoff_test::outcome;
namespace lc = vesk_sync::lifecycle;

// Reduces a cut to one comparable string, "ok" or the error's message, so that success and refusal
// fit the same expected column of a case table.
std::string key(const vp::DbResult<std::pair<lc::Cut, std::vector<vs::Change>>>& result) {
  return result ? std::string("ok") : result.error().message;
}

// Holds one replica database per test in its own directory. Tests bring it to a state that can be
// cut with settle_and_freeze(), then disturb single rows through sql() and ask cut() again.
class CutJournal : public ::testing::Test {
 public:
  void SetUp() override {
    // The replica is built here and not in the member initialiser, so a failed installation can be
    // reported by the assertion that follows before anything uses the database.
    db.emplace(dir / "cut.sqlite", fresh_identity());
    ASSERT_TRUE(db->installed) << db->installed.error().message;
    // A cut reads the profile from this row. Without it cut() answers sync.invalid_checkpoint,
    // which the "no profile" case relies on.
    sql("INSERT INTO _vesk_sync_profile VALUES(1,?)",
        {vp::Value::text(db->identity.space.profile)});
  }
  // The assertion ends only this helper when a statement fails. The test is marked as failed but
  // the calling code goes on, so later messages may be consequences of the first one.
  void sql(std::string_view text, const std::vector<vp::Value>& params = {}) {
    auto done = db->container->conn()->execute(text, params);
    ASSERT_TRUE(done) << text << ": " << done.error().message;
  }
  // Two local writes, published, then the fence.
  void settle_and_freeze() {
    // Both puts go into a single save and so into one transaction. That is why the frontier
    // expected later is 1 for this actor and not 2.
    db->put(object(1), "https://a.example", "a");
    db->put(object(2), "https://b.example", "b");
    ASSERT_TRUE(db->save());
    // Setting the flag by hand takes the place of an upload. A local transaction left at
    // published=0 makes the cut fail with sync.unsettled_cut.
    sql("UPDATE _vesk_sync_transactions SET published=1");
    // The fence comes last, after the writes it is meant to close off. Its id is fixed so that a
    // test can compare it with the one in the cut.
    sql("INSERT INTO _vesk_sync_fence VALUES(1,?)", {vp::Value::text(kFence)});
  }
  vp::DbResult<std::pair<lc::Cut, std::vector<vs::Change>>> cut() {
    return lc::cut(*db->container->conn());
  }
  // Pads the number to twelve digits, so object(3) ends in 000000000003 and ids sort as text in
  // the order of their numbers. The expected change lists depend on that order.
  static std::string object(int n) { return fmt::format("00000000-0000-4000-8000-{:012}", n); }

  const std::string kFence = "5b0cbd2e-5d1c-4c47-9a62-0d3f1b1e7a10";
  // Declared before db and therefore destroyed after it: the replica is gone before its directory
  // object is.
  TempDir dir;
  std::optional<Replica> db;
};

// Starts from a journal that can be cut and applies one disturbance per case, so the error belongs
// to that disturbance alone. The last case is the counterpart of "unpublished genesis": the same
// row with 1 in its last column does not block the cut.
TEST_F(CutJournal, RefusedUntilFrozenAndSettled) {
  const auto other = member_of(db->identity.space);
  Remote remote(other);
  // Built once by a second member of the same space. The case below captures it by reference, so
  // it has to outlive the table.
  const auto received = remote.next({value_change(object(9), "u", "t")});
  struct Case {
    const char* name;
    std::function<void(CutJournal&)> setup;
    std::string key;
  };
  const std::vector<Case> cases = {
      {"no fence although settled", [](CutJournal& t) { t.sql("DELETE FROM _vesk_sync_fence"); },
       "sync.freeze_required"},
      {"local transaction not published",
       [](CutJournal& t) { t.sql("UPDATE _vesk_sync_transactions SET published=0"); },
       "sync.unsettled_cut"},
      {"received transaction not applied",
       [&](CutJournal& t) {
         // Records the received transaction without applying it. The assertion returns from the
         // lambda only, and the loop still compares the cut's answer afterwards.
         ASSERT_TRUE(st::reserve(*t.db->container->conn(), received.transaction, received.hash,
                                 received.bytes, false));
       },
       "sync.unsettled_cut"},
      {"unpublished genesis",
       [](CutJournal& t) { t.sql("INSERT INTO _vesk_sync_genesis VALUES(1,'m',x'00',0)"); },
       "sync.unsettled_cut"},
      {"held object", [](CutJournal& t) { t.sql("INSERT INTO _vesk_sync_held VALUES('x',2)"); },
       "sync.checkpoint_requires_upgrade"},
      {"unreadable descriptor",
       [](CutJournal& t) { t.sql("UPDATE _vesk_sync_space SET descriptor=x'7b7d'"); },
       "sync.invalid_checkpoint"},
      {"no descriptor", [](CutJournal& t) { t.sql("DELETE FROM _vesk_sync_space"); },
       "sync.invalid_checkpoint"},
      {"no profile", [](CutJournal& t) { t.sql("DELETE FROM _vesk_sync_profile"); },
       "sync.invalid_checkpoint"},
      {"poisoned replica", [](CutJournal& t) { t.sql("UPDATE _vesk_sync_config SET poisoned=1"); },
       "sync.fork_quarantined"},
      {"published genesis is settled",
       [](CutJournal& t) { t.sql("INSERT INTO _vesk_sync_genesis VALUES(1,'m',x'00',1)"); }, "ok"},
  };
  settle_and_freeze();
  // Without this first success, a refusal in the table could come from the common setup and not
  // from the case.
  ASSERT_EQ(key(cut()), "ok");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case runs inside a savepoint, so deleted rows and changed flags do not leak into the
    // next one.
    sql("SAVEPOINT probe");
    c.setup(*this);
    EXPECT_EQ(key(cut()), c.key);
    // ROLLBACK TO undoes the changes but leaves the savepoint open. The RELEASE after it closes
    // it; otherwise the savepoints would nest one deeper with each case.
    sql("ROLLBACK TO probe");
    sql("RELEASE probe");
  }
  // Confirms that the rollbacks really restored the journal and that the refused cuts left nothing
  // behind.
  EXPECT_EQ(key(cut()), "ok");
}

// Checks each member of a cut against a value computed independently, then cuts again to show that
// cutting does not change what is cut.
TEST_F(CutJournal, SummarisesTheEpochAndRepeatsItself) {
  settle_and_freeze();
  // An object known only by its candidates, and a row without candidates.
  sql("INSERT INTO _vesk_sync_candidates VALUES(?,?,1,NULL,1,1,1)",
      {vp::Value::text(object(0)), vp::Value::text(db->identity.actor)});
  // Guard mode 2 surrounds the direct write to sync_bookmarks and is put back to 0 right after it.
  // The row thus exists without candidates, and the frontier expected below stays at 1.
  sql("UPDATE _vesk_sync_guard SET mode=2");
  sql("INSERT INTO sync_bookmarks(id,url,title) VALUES(?,'https://c.example','c')",
      {vp::Value::text(object(3))});
  sql("UPDATE _vesk_sync_guard SET mode=0");

  auto listed = lc::changes(*db->container->conn());
  ASSERT_TRUE(listed) << listed.error().message;
  // Ordered by object id and drawn from both sources: object 0 has candidates but no row and
  // counts as a deletion, object 3 has a row but no candidates and counts as a value.
  const std::vector<vs::Change> expected = {
      deletion(object(0)),
      value_change(object(1), "https://a.example", "a"),
      value_change(object(2), "https://b.example", "b"),
      value_change(object(3), "https://c.example", "c"),
  };
  EXPECT_EQ(*listed, expected);

  auto first = cut();
  ASSERT_EQ(key(first), "ok");
  const lc::Cut& made = first->first;
  EXPECT_EQ(first->second, expected);
  EXPECT_EQ(made.space, db->identity.space.id);
  EXPECT_EQ(made.profile, db->identity.space.profile);
  EXPECT_EQ(made.fence, kFence);
  // The roster hash covers the encoded list of member files, here a list of one.
  EXPECT_EQ(made.roster_hash,
            vs::wire::digest(must(vs::identity::encode(member_files({db->identity})))));
  EXPECT_EQ(made.frontier, (std::map<std::string, std::uint64_t>{{db->identity.actor, 1}}));
  // The state hash follows from the change list alone, so it can be recomputed without the
  // database.
  EXPECT_EQ(made.state_hash, must(lc::state_hash(expected)));
  // The candidates hash covers the captured compaction state, which holds more than the visible
  // values. It is compared separately from the state hash for that reason.
  auto state = vs::compaction::capture(*db->container->conn(), db->identity.space);
  ASSERT_TRUE(state);
  EXPECT_EQ(made.candidates_hash, vs::wire::digest(must(vs::identity::encode(*state))));

  auto second = cut();
  ASSERT_EQ(key(second), "ok");
  // Equality here covers the whole cut, so nothing in it may depend on the time or on a random
  // value.
  EXPECT_EQ(second->first, made);
  EXPECT_EQ(second->second, expected);

  // A NULL title ends the list with the database's error.
  sql("UPDATE _vesk_sync_guard SET mode=2");
  sql("UPDATE sync_bookmarks SET title=NULL WHERE id=?", {vp::Value::text(object(3))});
  sql("UPDATE _vesk_sync_guard SET mode=0");
  EXPECT_FALSE(lc::changes(*db->container->conn()));
}

// Fixes the exact bytes that are hashed. Members that hash the same list must agree, so a change
// in key order or spacing would break the comparison of cuts.
TEST(StateHash, DigestOfTheCanonicalList) {
  EXPECT_EQ(must(lc::state_hash({})),
            "4f53cda18c2baa0c0354bb5f9a3ecbe5ed12ab4d8e11ba873c2f11161202b945");
  // A deletion stays in the list with a null value; it is not dropped, so deleting an object and
  // never having known it hash differently.
  const std::vector<vs::Change> one = {value_change("a", "u", "t"), deletion("b")};
  EXPECT_EQ(must(lc::state_hash(one)),
            handoff_test::digest_text(
                (R"([{"id":"a","value":{"url":"u","title":"t"}},{"id":"b","value":null}])")));
  // The byte ff cannot occur in UTF-8. The text cannot be encoded, and state_hash() passes that
  // error on instead of hashing something.
  EXPECT_EQ(outcome(lc::state_hash({value_change("a", "u", "\xff")})), "sync.invalid_wire");
  EXPECT_EQ(lc::invalid().message, "sync.invalid_checkpoint");
}

const std::string kObject = "00000000-0000-4000-8000-000000000007";

// A body whose receipts cover three members of a source space, and the changes applied to it.
class Receipts : public ::testing::Test {
 protected:
  // The order matters: members join the source, the cut hashes their files, and the body is
  // assembled from both.
  void SetUp() override {
    source = must(vs::identity::Space::make(vs::identity::kBookmarkProfile));
    for (int i = 0; i < 3; ++i) members.push_back(must(vs::identity::Identity::join(source)));
    // The frontier names two of the three members. The third still owes a receipt, because the
    // proof goes by the member files and not by the frontier.
    cut = lc::Cut{source.id,
                  source.profile,
                  vs::wire::new_id(),
                  vs::wire::digest(must(vs::identity::encode(member_files(members)))),
                  {{members[0].actor, 4}, {members[1].actor, 2}},
                  must(lc::state_hash({value_change(kObject, "u", "t")})),
                  handoff_test::digest_text(("state"))};
    body = assemble(source, cut, {value_change(kObject, "u", "t")}, members).body;
  }
  // The roster hash of the members and every receipt's cut made to agree with the body's cut.
  static void agree(lc::Body& b) {
    // The roster hash is renewed first and the cut copied second, so the receipts carry the new
    // hash. Cases that edit members or the cut call this so that the refusal comes from their edit
    // and not from a stale hash or a receipt that differs.
    b.cut.roster_hash = vs::wire::digest(must(vs::identity::encode(b.members)));
    for (auto& receipt : b.receipts) receipt.cut = b.cut;
  }
  static std::string actor_of(const vs::Bytes& bytes) {
    return must(vs::identity::Identity::from_bytes(bytes)).actor;
  }

  vs::identity::Space source;
  std::vector<vs::identity::Identity> members;
  lc::Cut cut;
  lc::Body body;
};

// The rule under test: each member has either one receipt of exactly the body's cut or one entry
// among the retired, never both, and at least one receipt exists. With three members, two receipts
// and one retired pass; three retired and no receipt do not.
TEST_F(Receipts, ProveTheCutForEveryMemberNotRetired) {
  using Edit = std::function<void(lc::Body&)>;
  const auto other_space = must(vs::identity::Space::make(vs::identity::kBookmarkProfile));
  struct Case {
    const char* name;
    Edit edit;
    std::string key;
  };
  std::vector<Case> cases = {
      {"all receipted", [](lc::Body&) {}, "ok"},
      {"one receipt missing", [](lc::Body& b) { b.receipts.pop_back(); }, "sync.integrity"},
      {"one missing and retired",
       [](lc::Body& b) {
         // The actor is read before pop_back() removes the receipt that names it.
         b.retired.push_back(b.receipts.back().actor);
         b.receipts.pop_back();
       },
       "ok"},
      {"no receipt, all retired",
       [](lc::Body& b) {
         for (const auto& r : b.receipts) b.retired.push_back(r.actor);
         b.receipts.clear();
       },
       "sync.integrity"},
      {"retired member with a receipt",
       [](lc::Body& b) { b.retired.push_back(b.receipts.front().actor); }, "sync.integrity"},
      {"two receipts by one actor", [](lc::Body& b) { b.receipts.push_back(b.receipts.front()); },
       "sync.integrity"},
      {"receipt by a stranger",
       [](lc::Body& b) {
         // The stranger's receipt carries the right cut, so only its actor can be the reason for
         // the refusal.
         b.receipts.push_back(lc::Receipt{vs::wire::new_id(), b.cut});
       },
       "sync.integrity"},
      {"retired stranger", [](lc::Body& b) { b.retired.push_back(vs::wire::new_id()); },
       "sync.integrity"},
      {"retired twice",
       [](lc::Body& b) {
         b.retired = {b.receipts.back().actor, b.receipts.back().actor};
         b.receipts.pop_back();
       },
       "sync.integrity"},
      {"33 member files",
       [&](lc::Body& b) {
         while (b.members.size() < 33) {
           b.members.push_back(handoff_test::encoded(must(vs::identity::Identity::join(b.source))));
         }
       },
       "sync.integrity"},
      {"32 members, all receipted",
       [&](lc::Body& b) {
         // Grows three members to 32 with a receipt for each new one. agree() has to run after the
         // loop, since the roster hash covers the complete list.
         while (b.members.size() < 32) {
           b.members.push_back(handoff_test::encoded(must(vs::identity::Identity::join(b.source))));
           b.receipts.push_back(lc::Receipt{actor_of(b.members.back()), b.cut});
         }
         agree(b);
       },
       "ok"},
      {"members not those of the roster hash",
       [](lc::Body& b) { std::swap(b.members[0], b.members[1]); }, "sync.integrity"},
      {"member of another space",
       [&](lc::Body& b) {
         // Keeps the actor and changes only the space, so the receipt still matches a member by
         // name.
         b.members[0] =
             handoff_test::encoded(vs::identity::Identity{other_space, actor_of(b.members[0])});
         agree(b);
       },
       "sync.integrity"},
      {"member file that does not parse",
       [](lc::Body& b) {
         // The hash is renewed over the file with its trailing blank, so the roster check is met
         // and the error is that of reading the file: sync.invalid_wire, not sync.integrity.
         b.members[0].push_back(' ');
         agree(b);
       },
       "sync.invalid_wire"},
      {"member listed twice",
       [](lc::Body& b) {
         b.members.push_back(b.members.front());
         agree(b);
       },
       "sync.integrity"},
      {"destination is the source", [](lc::Body& b) { b.destination.id = b.source.id; },
       "sync.integrity"},
      {"destination of another profile", [](lc::Body& b) { b.destination.profile = "other:1"; },
       "sync.integrity"},
      {"destination of another encoding", [](lc::Body& b) { b.destination.encoding = "x"; },
       "sync.unsupported_format"},
      {"destination id not an id", [](lc::Body& b) { b.destination.id = "d"; },
       "sync.invalid_wire"},
      {"source of version 6", [](lc::Body& b) { b.source.version = 6; }, "sync.unsupported_format"},
      {"source profile of 257 bytes", [](lc::Body& b) { b.source.profile.assign(257, 'p'); },
       "sync.invalid_wire"},
      {"source id in upper case",
       [](lc::Body& b) {
         for (auto& c : b.source.id) c = static_cast<char>(std::toupper(c));
       },
       "sync.invalid_wire"},
      {"fence not an id",
       [](lc::Body& b) {
         // The bad fence is copied into the receipts as well. They agree with the body, and the
         // fence is refused for its own form.
         b.cut.fence = "frozen";
         agree(b);
       },
       "sync.integrity"},
      {"cut of another space",
       [](lc::Body& b) {
         b.cut.space = vs::wire::new_id();
         agree(b);
       },
       "sync.integrity"},
      {"cut of another profile",
       [](lc::Body& b) {
         b.cut.profile = "other:1";
         agree(b);
       },
       "sync.integrity"},
      {"version 4", [](lc::Body& b) { b.version = 4; }, "sync.integrity"},
  };
  // A receipt of a cut that differs in any one of its seven members.
  const std::vector<std::pair<const char*, Edit>> cut_edits = {
      {"space", [](lc::Body& b) { b.receipts[1].cut.space = vs::wire::new_id(); }},
      {"profile", [](lc::Body& b) { b.receipts[1].cut.profile += "x"; }},
      {"fence", [](lc::Body& b) { b.receipts[1].cut.fence = vs::wire::new_id(); }},
      {"roster", [](lc::Body& b) { b.receipts[1].cut.roster_hash[0] ^= 1; }},
      {"frontier", [](lc::Body& b) { b.receipts[1].cut.frontier.begin()->second += 1; }},
      {"state", [](lc::Body& b) { b.receipts[1].cut.state_hash[0] ^= 1; }},
      {"candidates", [](lc::Body& b) { b.receipts[1].cut.candidates_hash[0] ^= 1; }},
  };
  // Each of these edits touches the second receipt only and leaves the body's cut alone, so one
  // deviating member is enough to refuse the whole body.
  for (const auto& [name, edit] : cut_edits) cases.push_back({name, edit, "sync.integrity"});

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Edits work on a copy, as many of them remove or reorder elements that later cases need.
    lc::Body changed = body;
    c.edit(changed);
    EXPECT_EQ(outcome(lc::verify_receipts(changed)), c.key);
  }
}

// Hashes are taken over encoded bytes, so a record may have one spelling only. The test fixes the
// order of the leading keys and shows that other spellings are refused on reading.
TEST_F(Receipts, RecordsReadOnlyTheirCanonicalForm) {
  const lc::Receipt receipt{members[0].actor, cut};
  const auto bytes = must(vs::identity::encode(receipt));
  const std::string text(bytes.begin(), bytes.end());
  EXPECT_TRUE(text.starts_with(R"({"actor":")")) << text;
  EXPECT_NE(text.find(R"(,"cut":{"space":")"), std::string::npos) << text;
  EXPECT_EQ(must(vs::identity::decode<lc::Receipt>(bytes, 1 << 20)), receipt);

  const lc::Manifest manifest{body};
  const auto written = must(vs::identity::encode(manifest));
  EXPECT_EQ(must(vs::identity::decode<lc::Manifest>(written, 1 << 20)), manifest);
  const std::string manifest_text(written.begin(), written.end());
  EXPECT_TRUE(manifest_text.starts_with(R"({"body":{"version":5,"source":{)")) << manifest_text;
  // Member files are embedded as arrays of byte values. 123 is the opening brace of the first
  // file's JSON.
  EXPECT_NE(manifest_text.find(R"("members":[[123,)"), std::string::npos);

  const auto reread = [](std::string_view json) {
    return outcome(vs::identity::decode<lc::Cut>(
        std::span(reinterpret_cast<const std::uint8_t*>(json.data()), json.size()), 4096));
  };
  const std::string canonical = [&] {
    const auto b = must(vs::identity::encode(cut));
    return std::string(b.begin(), b.end());
  }();
  EXPECT_EQ(reread(canonical), "ok");
  EXPECT_EQ(reread(canonical + " "), "sync.invalid_wire");
  std::string missing = canonical;
  // Both spellings are seven characters long with their quotes, so only the key's case changes:
  // the required key is absent and an unknown one takes its place.
  missing.replace(missing.find(R"("fence")"), 7, R"("fencE")");
  EXPECT_EQ(reread(missing), "sync.invalid_wire");
  EXPECT_EQ(reread(R"({"space":"s","space":"s"})"), "sync.invalid_wire");
}

}  // namespace
