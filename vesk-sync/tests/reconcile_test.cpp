// Reconciling one document against a scripted document store, at once and in two stages (a
// store whose tags settle a moment after a write).
#include <vesk_sync/documents.hpp>

#include "run_task.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <map>

namespace vesk_sync::documents {
namespace {

using store::StoreError;
using store::StoreErrorKind;
using store::StoreResult;
using testing::run;

Bytes bytes(std::string_view text) {
  return Bytes(text.begin(), text.end());
}

// One folder of documents with tags "\"1\"", "\"2\"" …; hooks change what the next calls see.
class ScriptedStore final : public DocumentStore {
 public:
  // Keyed by name alone: the folder argument is ignored by every method, so one name in two
  // folders would be one document here.
  std::map<std::string, Version> documents;
  // Counts calls of version() only. read_now() has its own counter, which lets a test tell a full
  // read from a quick one.
  int reads = 0;
  int writes = 0;
  // Takes one entry for each replace, refused and failed ones included. An empty entry means the
  // caller expected the document to be absent.
  std::vector<std::optional<std::string>> expected_seen;
  // Runs before a replace is decided (a concurrent writer).
  std::function<void()> before_replace;
  // Runs after a replace was applied (a concurrent writer before the read-back).
  std::function<void()> after_replace;
  // Every replace fails its precondition.
  bool refuse_all = false;
  // A replace is applied and then reported as this error (an answer that was lost).
  std::optional<StoreError> error_after_write;
  // A replace is not applied and reported as this error.
  std::optional<StoreError> error_instead;
  // Affects version() alone; read_now() and replace() still answer from the stored documents.
  std::optional<StoreError> read_error;
  // read_now finds the tag of every document still settling.
  bool settling = false;
  int quick_reads = 0;

  // Works as a write from elsewhere. It asks for no precondition, counts as neither read nor
  // write, and still takes a new tag, so a caller holding the older tag is refused afterwards. The
  // first set in a fresh store gives "\"1\"".
  void set(const std::string& name, std::string_view content) {
    documents[name] = Version{bytes(content), next_tag()};
  }

  std::string endpoint() const override { return "scripted"; }
  store::StoreFuture<void> ensure_directory(FolderPath) override { co_return StoreResult<void>(); }
  store::StoreFuture<std::vector<std::string>> list(FolderPath) override { co_return {}; }
  store::StoreFuture<std::optional<Bytes>> get(FolderPath, std::string) override {
    co_return std::nullopt;
  }
  store::StoreFuture<void> put(FolderPath, std::string, Bytes) override {
    co_return StoreResult<void>();
  }
  store::StoreFuture<bool> create(FolderPath, std::string, Bytes) override { co_return false; }
  store::StoreFuture<bool> delete_object(FolderPath, std::string) override { co_return false; }
  store::StoreFuture<std::vector<std::pair<std::string, std::optional<std::string>>>> index(
      FolderPath) override {
    co_return {};
  }
  store::StoreFuture<std::optional<Version>> version(FolderPath, std::string name) override {
    ++reads;
    if (read_error) co_return std::unexpected(*read_error);
    auto it = documents.find(name);
    if (it == documents.end()) co_return std::nullopt;
    co_return it->second;
  }
  // A settling document comes back with its bytes but no tag, along with the 1100 ms to wait.
  // Content can then be compared, but there is no tag to use as the precondition of a next write.
  store::StoreFuture<std::optional<Reading>> read_now(FolderPath, std::string name) override {
    ++quick_reads;
    auto it = documents.find(name);
    if (it == documents.end()) co_return std::nullopt;
    if (settling)
      co_return Reading{it->second.bytes, std::nullopt, std::chrono::milliseconds(1100)};
    co_return Reading{it->second.bytes, it->second.etag};
  }
  // The order of steps decides what each hook can simulate. The call is counted and recorded
  // first, so refused and failed writes show up too. Then the earlier writer runs, then an error
  // that stores nothing, then the precondition, then the write itself, and last the later writer
  // and the lost answer.
  store::StoreFuture<bool> replace(FolderPath, std::string name,
                                   std::optional<std::string> expected, Bytes content) override {
    ++writes;
    expected_seen.push_back(expected);
    if (before_replace) before_replace();
    if (error_instead) co_return std::unexpected(*error_instead);
    // The lookup has to follow before_replace: a document added by that hook must be seen here,
    // and an iterator taken before the hook ran could miss it.
    auto it = documents.find(name);
    // With an expected tag the document must exist and carry exactly that tag; without one it must
    // not exist. A create that meets an existing document is therefore refused, not turned into an
    // overwrite.
    const bool holds =
        expected ? (it != documents.end() && it->second.etag == *expected) : it == documents.end();
    if (refuse_all || !holds) co_return false;
    documents[name] = Version{std::move(content), next_tag()};
    if (after_replace) after_replace();
    if (error_after_write) co_return std::unexpected(*error_after_write);
    co_return true;
  }

 private:
  // One counter serves all documents and only rises, so writing equal bytes again still changes
  // the tag. After "d" took 1, a first write of "e" takes 2.
  std::string next_tag() { return "\"" + std::to_string(++tags_) + "\""; }
  int tags_ = 0;
};

// Appends "+me" to whatever is remote (or starts from "me").
Merge appending(std::vector<std::optional<Bytes>>* seen = nullptr) {
  // The merge is deliberately not idempotent: merging its own output again would give "me+me", so
  // a needless second round is visible in the final bytes. The pointer is captured as it is, so
  // the vector behind it must outlive the returned merge.
  return [seen](const std::optional<Bytes>& remote) -> StoreResult<Bytes> {
    if (seen) seen->push_back(remote);
    Bytes out = remote ? *remote : Bytes();
    const Bytes me = bytes(remote ? "+me" : "me");
    out.insert(out.end(), me.begin(), me.end());
    return out;
  };
}

TEST(Reconcile, AbsentDocumentIsCreatedAndAnEarlierCreatorIsMerged) {
  auto s = std::make_shared<ScriptedStore>();
  bool once = true;
  // The first attempt reads nothing, merges to "me" and expects absence. The hook then stores
  // "other" under tag 1, which refuses the create. The second attempt reads "other", expects tag 1
  // and stores "other+me" under tag 2.
  s->before_replace = [&] {
    // The exchange lets the hook act once. Acting on every replace, it would overtake each attempt
    // and the reconcile could not finish.
    if (std::exchange(once, false)) s->set("d", "other");
  };
  std::vector<std::optional<Bytes>> seen;
  auto result = run(reconcile(s, {"f"}, "d", appending(&seen)));
  ASSERT_TRUE(result);
  EXPECT_EQ(result->bytes, bytes("other+me"));
  EXPECT_EQ(result->etag, s->documents["d"].etag);
  EXPECT_EQ(seen, (std::vector<std::optional<Bytes>>{std::nullopt, bytes("other")}));
  EXPECT_EQ(s->expected_seen, (std::vector<std::optional<std::string>>{std::nullopt, "\"1\""}));
}

// When the merge yields the bytes already stored, the result carries the tag that was read, and no
// write takes place that would give other clients a new tag.
TEST(Reconcile, EqualRemoteCopyIsNotWritten) {
  auto s = std::make_shared<ScriptedStore>();
  s->set("d", "same");
  auto result = run(reconcile(
      s, {}, "d", [](const std::optional<Bytes>&) -> StoreResult<Bytes> { return bytes("same"); }));
  ASSERT_TRUE(result);
  EXPECT_EQ(*result, (Reconciled{bytes("same"), "\"1\""}));
  EXPECT_EQ(s->writes, 0);
}

TEST(Reconcile, EveryWriteRefusedEndsUnavailableAfterEightAttempts) {
  auto s = std::make_shared<ScriptedStore>();
  s->set("d", "x");
  s->refuse_all = true;
  auto result = run(reconcile(s, {}, "d", appending()));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, StoreErrorKind::unavailable);
  EXPECT_EQ(result.error().source, nullptr);
  EXPECT_FALSE(result.error().retry_after);
  // Eight reads for eight writes: each attempt reads afresh, and a refused write is not followed
  // by a read-back of its own.
  EXPECT_EQ(s->reads, 8);
  EXPECT_EQ(s->writes, 8);
}

TEST(Reconcile, LostAnswerOfAStoredWriteSucceedsOnReadBack) {
  auto s = std::make_shared<ScriptedStore>();
  // The write lands under tag 1 before the error is reported. Only the read-back can reveal that,
  // and finding the merged bytes there turns the error into success without a second write.
  s->error_after_write = StoreError::of(StoreErrorKind::unavailable);
  auto result = run(reconcile(s, {}, "d", appending()));
  ASSERT_TRUE(result);
  EXPECT_EQ(*result, (Reconciled{bytes("me"), "\"1\""}));
}

TEST(Reconcile, FailedWriteThatTheReadBackDoesNotShowIsItsError) {
  auto s = std::make_shared<ScriptedStore>();
  s->set("d", "x");
  s->error_instead = StoreError::of(StoreErrorKind::forbidden);
  auto result = run(reconcile(s, {}, "d", appending()));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, StoreErrorKind::forbidden);
  // One read before the merge and one after the failed write. The second still shows "x" rather
  // than "x+me", so the write's own error is returned and no further attempt is made.
  EXPECT_EQ(s->reads, 2);
}

TEST(Reconcile, ConcurrentChangeBeforeTheReadBackIsMergedNext) {
  auto s = std::make_shared<ScriptedStore>();
  s->set("d", "x");
  bool once = true;
  // "x" has tag 1 and "x+me" is accepted as tag 2, then the hook puts "theirs" in its place as tag
  // 3. The read-back finds foreign bytes and they become the input of the next merge, giving
  // "theirs+me". An accepted write alone is thus not the end.
  s->after_replace = [&] {
    if (std::exchange(once, false)) s->set("d", "theirs");
  };
  std::vector<std::optional<Bytes>> seen;
  auto result = run(reconcile(s, {}, "d", appending(&seen)));
  ASSERT_TRUE(result);
  EXPECT_EQ(result->bytes, bytes("theirs+me"));
  EXPECT_EQ(seen.size(), 2u);
}

TEST(Reconcile, ReadAndMergeFailuresEndAtOnce) {
  auto s = std::make_shared<ScriptedStore>();
  s->set("d", "garbage");
  // The merge refuses what it is given, and its error comes back unchanged with nothing written,
  // so a document that cannot be merged stays as it was.
  auto refused = run(reconcile(s, {}, "d", [](const std::optional<Bytes>&) -> StoreResult<Bytes> {
    return std::unexpected(StoreError::of(StoreErrorKind::invalid));
  }));
  EXPECT_EQ(refused.error().kind, StoreErrorKind::invalid);
  EXPECT_EQ(s->writes, 0);

  s->read_error = StoreError::of(StoreErrorKind::unauthorized);
  EXPECT_EQ(run(reconcile(s, {}, "d", appending())).error().kind, StoreErrorKind::unauthorized);
}

TEST(ReconcileInStages, AWriteWhoseTagSettlesWaitsAndLaterWritesAreNotReadBackAtOnce) {
  auto s = std::make_shared<ScriptedStore>();
  s->settling = true;
  auto pacing = std::make_shared<Pacing>();
  const auto before = std::chrono::steady_clock::now();
  // The document is absent, so "me" is written, and the quick read returns the bytes without a
  // tag. The first stage then ends in Settling, and the wait it was told is stored in the shared
  // pacing object.
  auto first = run(reconcile_start(s, {}, "d", appending(), pacing));
  ASSERT_TRUE(first);
  auto* settling = std::get_if<Settling>(&*first);
  ASSERT_NE(settling, nullptr);
  EXPECT_EQ(settling->merged, bytes("me"));
  EXPECT_EQ(settling->attempt, 1);
  // The store asked for 1100 ms, and the clock was read before the call, so the ready time cannot
  // lie earlier than that moment plus the wait.
  EXPECT_GE(settling->ready, before + std::chrono::milliseconds(1100));
  EXPECT_EQ(pacing->settle, std::chrono::milliseconds(1100));
  EXPECT_EQ(s->quick_reads, 1);

  // The next document is written and left for later without a read.
  auto second = run(reconcile_start(s, {}, "e", appending(), pacing));
  ASSERT_TRUE(second);
  ASSERT_TRUE(std::holds_alternative<Settling>(*second));
  EXPECT_EQ(s->quick_reads, 1);
  // One version() read for each of the two documents. The second start finds the wait already
  // noted in the pacing object and skips the quick read, which is why that counter stays at one.
  EXPECT_EQ(s->reads, 2);
  EXPECT_EQ(s->writes, 2);

  // Read back once settled: the tag of the bytes written.
  auto done = run(reconcile_resume(s, {}, "d", appending(), *settling, pacing));
  ASSERT_TRUE(done);
  EXPECT_EQ(std::get<Reconciled>(*done), (Reconciled{bytes("me"), s->documents["d"].etag}));

  // A store with strong tags at once agrees in the first stage.
  auto strong = std::make_shared<ScriptedStore>();
  // A fresh pacing object carries no remembered wait, so the write is checked at once, and the
  // quick read returns both bytes and tag.
  auto agreed = run(reconcile_start(strong, {}, "d", appending(), std::make_shared<Pacing>()));
  ASSERT_TRUE(agreed);
  EXPECT_EQ(std::get<Reconciled>(*agreed), (Reconciled{bytes("me"), "\"1\""}));
}

TEST(ReconcileInStages, AWriteOvertakenBeforeItsReadBackIsMergedAgain) {
  auto s = std::make_shared<ScriptedStore>();
  s->settling = true;
  auto pacing = std::make_shared<Pacing>();
  std::vector<std::optional<Bytes>> seen;
  auto parked = run(reconcile_start(s, {}, "d", appending(&seen), pacing));
  ASSERT_TRUE(parked && std::holds_alternative<Settling>(*parked));
  // Another writer replaces the parked bytes, so the read-back no longer shows "me". The resume
  // merges what it found and writes again, now expecting the newer tag.
  s->set("d", "theirs");
  s->settling = false;
  // With a wait still noted, the second write would be parked again instead of being confirmed
  // within this call.
  pacing->settle.reset();
  auto done =
      run(reconcile_resume(s, {}, "d", appending(&seen), std::get<Settling>(*parked), pacing));
  ASSERT_TRUE(done);
  EXPECT_EQ(std::get<Reconciled>(*done).bytes, bytes("theirs+me"));
  EXPECT_EQ(seen, (std::vector<std::optional<Bytes>>{std::nullopt, bytes("theirs")}));

  // The attempts count on: a write refused from then on ends unavailable after the eighth.
  s->refuse_all = true;
  // Seven attempts are already spent and "never" does not match the stored bytes, so the resume
  // has to write again. That is the eighth attempt; it is refused, and the count of writes rises
  // by exactly one.
  Settling late{bytes("never"), std::chrono::steady_clock::now(), 7};
  const int writes = s->writes;
  auto refused = run(reconcile_resume(s, {}, "d", appending(), late, pacing));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, StoreErrorKind::unavailable);
  EXPECT_EQ(s->writes - writes, 1);
}

}  // namespace
}  // namespace vesk_sync::documents
