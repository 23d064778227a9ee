// Records of the sync engine: changes and errors, transactions and file names, canonical JSON,
// spaces and identities, envelopes, genesis records, checkpoint states and manifests.
#include <vesk_sync/envelope.hpp>
#include <vesk_sync/genesis.hpp>
#include <vesk_sync/identity.hpp>
#include <vesk_sync/membership.hpp>
#include <vesk_sync/record.hpp>
#include <vesk_sync/state.hpp>
#include <vesk_sync/wire.hpp>

#include <vesk_log/fatal.hpp>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

namespace vesk_sync::records_tests {
namespace {

using identity::Identity;
using identity::Space;
using state::Candidate;
using state::Head;
using state::Manifest;
using state::State;
using wire::Transaction;

Bytes bytes(std::string_view text) {
  return Bytes(text.begin(), text.end());
}

std::string text(const Bytes& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

template <typename T>
std::optional<ErrorKind> error_of(const Result<T>& result) {
  // Success maps to an empty optional, which equals no error kind. A comparison with an expected
  // kind therefore fails cleanly when the call unexpectedly succeeded, instead of reading an error
  // that is not there.
  if (result) return std::nullopt;
  return result.error().kind;
}

// The actor sorts before the other id as text ("6f" before "9f"). The expected JSON and the
// ascending lists below depend on that order.
constexpr std::string_view kSpaceId = "1b4e28ba-2fa1-41d2-883f-0016d3cca427";
constexpr std::string_view kActor = "6fa459ea-ee8a-3ca4-894e-db77e160355e";
constexpr std::string_view kOther = "9f2d1c5e-7b3a-4e8f-a1c2-3d4e5f607182";

std::string hash_of(int n) {
  // Zero padding to 64 lower-case hex digits makes a well-formed hash, and text order equals
  // number order: hash_of(1) sorts before hash_of(2). Small numbers also sort before both ids
  // above, which begin with 6 and 9.
  return fmt::format("{:064x}", n);
}

Space space() {
  return Space{5, "plain-json-v1", std::string(kSpaceId), "vesk-sync:bookmark:5"};
}

// Builds the smallest transaction that validates, so a test can break one rule at a time. A first
// transaction has neither a previous hash nor an entry for its own actor; from 2 on it needs both.
// Sequence 5, for example, gets its own entry with 4.
Transaction transaction(std::uint64_t sequence = 1) {
  Transaction tx;
  tx.space = kSpaceId;
  tx.actor = kActor;
  tx.sequence = sequence;
  tx.lamport = sequence;
  if (sequence > 1) {
    tx.previous = hash_of(7);
    tx.context[std::string(kActor)] = sequence - 1;
  }
  tx.changes.push_back(Change{std::string(kOther), BookmarkValue{"https://a.test/", "A"}});
  return tx;
}

// --- errors and records ------------------------------------------------------------------------

TEST(SyncError, KeysInOrderAndCausesNeverShown) {
  // The position in this list is cast to the error kind, so the keys must follow the order of the
  // enumerators, starting at zero. Inserting a kind in the middle shifts every later key.
  const std::vector<std::string_view> keys{"sync.database",
                                           "sync.store",
                                           "sync.busy",
                                           "sync.invalid_wire",
                                           "sync.integrity",
                                           "sync.fork",
                                           "sync.endpoint_changed",
                                           "sync.limit",
                                           "sync.remote_history_missing",
                                           "sync.remote_objects_rejected",
                                           "sync.wrong_space",
                                           "sync.unsupported_format",
                                           "sync.epoch_retired"};
  for (std::size_t i = 0; i < keys.size(); ++i) {
    EXPECT_EQ(Error::of(static_cast<ErrorKind>(i)).display(), keys[i]);
  }
  // The wrapped cause has its own kind and a system error code, yet the displayed text is the
  // plain key. Details of a cause cannot leak into what is shown.
  auto store = Error::store(store::StoreError::with_source(
      store::StoreErrorKind::not_found, std::make_error_code(std::errc::io_error)));
  EXPECT_EQ(store.display(), "sync.store");
  EXPECT_EQ(to_string(Error::database(vesk_persistence::DbError::driver("boom"))), "sync.database");
}

TEST(Records, ChangeAndValueJson) {
  Change deleted{std::string(kOther), std::nullopt};
  EXPECT_EQ(text(*deleted.to_json()), fmt::format(R"({{"id":"{}","value":null}})", kOther));
  // A change without a "value" member reads as a deletion, the same as an explicit null, while the
  // writer always spells out the null. A missing id is refused.
  EXPECT_EQ(*Change::from_json(bytes(fmt::format(R"({{"id":"{}"}})", kOther))), deleted);
  EXPECT_EQ(error_of(Change::from_json(bytes(R"({"value":null})"))), ErrorKind::invalid_wire);

  // The newline, quotation mark and backslash must each be escaped by the writer and come back as
  // single characters from the reader.
  Change full{"x", BookmarkValue{"u\n\"", "t\\"}};
  EXPECT_EQ(text(*full.to_json()), R"({"id":"x","value":{"url":"u\n\"","title":"t\\"}})");
  EXPECT_EQ(*Change::from_json(*full.to_json()), full);
  // Members in any order and the array form read too.
  EXPECT_EQ(*Change::from_json(bytes(R"({"value":["u\n\"","t\\"],"id":"x"})")), full);
  EXPECT_EQ(*BookmarkValue::from_json(bytes(R"(["a","b"])")), (BookmarkValue{"a", "b"}));

  // In turn: an unknown member, a repeated one, a missing one, an array too short, an array too
  // long, a number in place of text, and text left over after the closing brace.
  for (std::string_view refused : {
           R"({"url":"a","title":"b","tags":[]})",
           R"({"url":"a","title":"b","url":"c"})",
           R"({"url":"a"})",
           R"(["a"])",
           R"(["a","b","c"])",
           R"({"url":1,"title":"b"})",
           R"({"url":"a","title":"b"} x)",
       }) {
    EXPECT_EQ(error_of(BookmarkValue::from_json(bytes(refused))), ErrorKind::invalid_wire)
        << refused;
  }
  // Text that is not UTF-8 cannot be written.
  EXPECT_EQ(error_of(Change{"\xff", std::nullopt}.to_json()), ErrorKind::invalid_wire);
}

TEST(Records, RecordKeyEncoded) {
  EXPECT_EQ(text(*record::RecordKey{"m", "k", "f"}.encoded()),
            R"({"model":"m","key":"k","field":"f"})");
  // Each of the three parts is left empty once; a key needs all of them before it can be encoded.
  for (const auto& key : {record::RecordKey{"", "k", "f"}, record::RecordKey{"m", "", "f"},
                          record::RecordKey{"m", "k", ""}}) {
    EXPECT_EQ(error_of(key.encoded()), ErrorKind::invalid_wire);
  }
}

// --- ids, hashes, digests, names ---------------------------------------------------------------

TEST(Wire, IdAndHashSyntax) {
  EXPECT_TRUE(wire::valid_id(kActor));
  // Only the lower-case, hyphenated 36-character form counts. The list covers the all-zero id,
  // other spellings of a valid id, lengths off by one, a letter beyond f, hyphens moved by one
  // place and a leading blank that keeps the length at 36.
  for (std::string_view bad :
       {"00000000-0000-0000-0000-000000000000", "6FA459EA-EE8A-3CA4-894E-DB77E160355E",
        "6fa459eaee8a3ca4894edb77e160355e", "{6fa459ea-ee8a-3ca4-894e-db77e160355e}",
        "urn:uuid:6fa459ea-ee8a-3ca4-894e-db77e160355e", "6fa459ea-ee8a-3ca4-894e-db77e160355", "",
        "6fa459ea-ee8a-3ca4-894e-db77e160355E", "6fa459ea-ee8a-3ca4-894e-db77e160355g",
        "6fa459e-aee8a-3ca4-894e-db77e160355e", "6fa459ea-ee8a-3ca4-894e-db77e16035-e",
        "6fa459ea+ee8a-3ca4-894e-db77e160355e", " 6fa459ea-ee8a-3ca4-894e-db77e160355"}) {
    EXPECT_FALSE(wire::valid_id(bad)) << bad;
  }
  // The explicit length of 37 keeps the trailing NUL inside the view. Without it the view would
  // end before the NUL and hold a valid id.
  EXPECT_FALSE(wire::valid_id(std::string_view("6fa459ea-ee8a-3ca4-894e-db77e160355e\0", 37)));
  // The version and variant digits are not examined: one above zero and all f are both accepted,
  // so only the all-zero value is singled out.
  EXPECT_TRUE(wire::valid_id("00000000-0000-0000-0000-000000000001"));
  EXPECT_TRUE(wire::valid_id("ffffffff-ffff-ffff-ffff-ffffffffffff"));
  EXPECT_TRUE(wire::valid_hash(hash_of(1)));
  EXPECT_FALSE(wire::valid_hash(std::string(64, 'A')));
  EXPECT_FALSE(wire::valid_hash(hash_of(1).substr(1)));
  // Objects may be named by a hash or by an id; both forms pass the same function.
  EXPECT_TRUE(wire::valid_object(hash_of(1)));
  EXPECT_TRUE(wire::valid_object(kActor));
  const auto fresh = wire::new_id();
  EXPECT_TRUE(wire::valid_id(fresh));
  // Eight digits, a hyphen, four digits and another hyphen come to 14 characters, so index 14 is
  // the version digit of a random UUID.
  EXPECT_EQ(fresh[14], '4');
  EXPECT_NE(fresh, wire::new_id());
}

TEST(Wire, Digests) {
  // The published SHA-256 result for "abc", in lower-case hex.
  EXPECT_EQ(wire::digest(bytes("abc")),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(wire::hex_digest(bytes("\x01\xab")), "01ab");
  EXPECT_EQ(wire::hex_digest({}), "");
}

TEST(Wire, FileNames) {
  const auto name = wire::record_name(kActor, 42, hash_of(9));
  // 3 for "tx-", 36 for the actor, a dot, 20 digits, a dot, 64 for the hash and 4 for ".vs5" make
  // 129. The sequence is padded to a fixed width, so the names of one actor sort in sequence
  // order.
  EXPECT_EQ(name.size(), 129u);
  EXPECT_EQ(name, fmt::format("tx-{}.00000000000000000042.{}.vs5", kActor, hash_of(9)));
  EXPECT_EQ(transaction().filename(hash_of(9)), wire::record_name(kActor, 1, hash_of(9)));
  auto parsed = wire::parse_filename(name);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(*parsed, (wire::ParsedName{std::string(kActor), 42, hash_of(9)}));
  EXPECT_TRUE(wire::parse_filename(wire::record_name(kActor, wire::kMaxCounter, hash_of(9))));

  const std::string upper_actor = "6FA459EA-EE8A-3CA4-894E-DB77E160355E";
  // Each name misses the form by one detail. The second keeps the width of 20 by putting a plus
  // sign before 19 digits, which a lenient number parser would accept. The third has the right
  // width but sequence zero, and the counter past the maximum also fits the 20 digits, so both are
  // refused for their value.
  for (const std::string& bad : {
           fmt::format("tx-{}.0000000000000000042.{}.vs5", kActor, hash_of(9)),
           fmt::format("tx-{}.+0000000000000000042.{}.vs5", kActor, hash_of(9)),
           fmt::format("tx-{}.00000000000000000000.{}.vs5", kActor, hash_of(9)),
           fmt::format("tx-{}.00000000000000000042.{}.vs5", kActor, std::string(64, 'A')),
           fmt::format("tx-{}.00000000000000000042.{}.vs5", upper_actor, hash_of(9)),
           fmt::format("tx-{}.00000000000000000042.{}.x.vs5", kActor, hash_of(9)),
           wire::record_name(kActor, wire::kMaxCounter + 1, hash_of(9)),
           fmt::format("tx-{}..{}.vs5", kActor, hash_of(9)),
           std::string("tx-.vs5"),
           std::string("tx.vs5"),
       }) {
    EXPECT_FALSE(wire::parse_filename(bad)) << bad;
  }
}

// --- transactions ------------------------------------------------------------------------------

TEST(Transaction, ValidationRules) {
  using Mutation = std::function<void(Transaction&)>;
  // The ids ascend because hash_of pads them, and all changes are deletions, so only their count
  // can matter.
  auto changes = [](int count) {
    std::vector<Change> list;
    for (int i = 0; i < count; ++i) list.push_back(Change{hash_of(i + 1), std::nullopt});
    return list;
  };
  // None of these ids is the transaction's own actor, so a first transaction may carry them, and
  // only the number of entries is put to the test.
  auto many_context = [](int count) {
    std::map<std::string, std::uint64_t> context;
    for (int i = 0; i < count; ++i) {
      context[fmt::format("00000000-0000-4000-8000-{:012x}", i + 1)] = 1;
    }
    return context;
  };
  // Every entry starts from a valid transaction and breaks one rule. Text is measured in bytes:
  // the long title has 8,191 letters and one two-byte letter, which makes 8,192 characters but
  // 8,193 bytes, and it is refused.
  const std::vector<std::pair<std::string, Mutation>> invalid{
      {"version 6", [](Transaction& t) { t.version = 6; }},
      {"requires 0", [](Transaction& t) { t.requires_revision = 0; }},
      {"requires above revision",
       [](Transaction& t) {
         // Both numbers are within range on their own; the refusal is for requiring a newer
         // revision than the transaction itself has.
         t.requires_revision = 3;
         t.revision = 2;
       }},
      {"revision 65536", [](Transaction& t) { t.revision = 65536; }},
      {"bad space", [](Transaction& t) { t.space = "x"; }},
      {"bad actor", [](Transaction& t) { t.actor = std::string(kSpaceId).replace(0, 1, "A"); }},
      {"sequence 0", [](Transaction& t) { t.sequence = 0; }},
      {"lamport 0", [](Transaction& t) { t.lamport = 0; }},
      {"lamport past 2^63-1", [](Transaction& t) { t.lamport = wire::kMaxCounter + 1; }},
      {"previous with sequence 1", [](Transaction& t) { t.previous = hash_of(1); }},
      {"own context entry with sequence 1",
       [](Transaction& t) { t.context[std::string(kActor)] = 0; }},
      {"no previous with sequence 2",
       [](Transaction& t) {
         // Both counters move to 2 and the actor's own entry is set to 1, which leaves the absent
         // previous hash as the one broken rule.
         t.sequence = t.lamport = 2;
         t.context[std::string(kActor)] = 1;
       }},
      {"upper-case previous",
       [](Transaction& t) {
         t.sequence = t.lamport = 2;
         t.context[std::string(kActor)] = 1;
         t.previous = std::string(64, 'A');
       }},
      {"own entry not sequence - 1",
       [](Transaction& t) {
         // A fifth transaction has to name 4 as the last one seen of its own actor; 3 would leave
         // a gap in the actor's chain.
         t.sequence = t.lamport = 5;
         t.previous = hash_of(1);
         t.context[std::string(kActor)] = 3;
       }},
      {"context value 0", [](Transaction& t) { t.context[std::string(kOther)] = 0; }},
      {"context key not an id", [](Transaction& t) { t.context["x"] = 1; }},
      {"33 context entries", [&](Transaction& t) { t.context = many_context(33); }},
      {"no changes", [](Transaction& t) { t.changes.clear(); }},
      {"129 changes", [&](Transaction& t) { t.changes = changes(129); }},
      {"equal ids",
       [&](Transaction& t) {
         t.changes = changes(2);
         // Neighbours with one id are refused, so the ids must rise strictly and an object can
         // appear once per transaction.
         t.changes[1].id = t.changes[0].id;
       }},
      {"descending ids",
       [&](Transaction& t) {
         t.changes = changes(2);
         std::swap(t.changes[0], t.changes[1]);
       }},
      {"bad object name", [](Transaction& t) { t.changes[0].id = hash_of(1).substr(1); }},
      {"8,193-byte url", [](Transaction& t) { t.changes[0].value->url = std::string(8193, 'u'); }},
      {"8,193-byte title",
       [](Transaction& t) { t.changes[0].value->title = std::string(8191, 'u') + "\xc3\xa9"; }},
  };
  for (const auto& [name, mutate] : invalid) {
    Transaction tx = transaction();
    mutate(tx);
    EXPECT_EQ(error_of(tx.encode()), ErrorKind::invalid_wire) << name;
  }
  // The other side of the limits above: the largest count, length and counter that still pass.
  // Moving a limit by one breaks either this list or the previous one.
  const std::vector<std::pair<std::string, Mutation>> valid{
      {"128 changes", [&](Transaction& t) { t.changes = changes(128); }},
      {"8,192-byte url", [](Transaction& t) { t.changes[0].value->url = std::string(8192, 'u'); }},
      {"sequence 5 with own entry 4",
       [](Transaction& t) {
         t.sequence = t.lamport = 5;
         t.previous = hash_of(1);
         t.context[std::string(kActor)] = 4;
       }},
      {"32 context entries", [&](Transaction& t) { t.context = many_context(32); }},
      {"largest counters",
       [](Transaction& t) {
         // The sequence stays at 1 while the Lamport value is at its maximum: the two need not be
         // equal.
         t.lamport = wire::kMaxCounter;
         t.revision = 65535;
       }},
  };
  for (const auto& [name, mutate] : valid) {
    Transaction tx = transaction();
    mutate(tx);
    EXPECT_TRUE(tx.encode()) << name;
  }
}

TEST(Transaction, JsonFormAndReader) {
  Transaction tx = transaction(2);
  tx.context[std::string(kOther)] = 3;
  // This id sorts before the one already present, so the list has to be sorted before encoding;
  // encode refuses unsorted changes rather than ordering them itself.
  tx.changes.push_back(Change{hash_of(5), std::nullopt});
  std::sort(tx.changes.begin(), tx.changes.end(),
            [](const Change& a, const Change& b) { return a.id < b.id; });
  auto json = tx.encode();
  ASSERT_TRUE(json);
  // Neither "requires" nor "revision" is written while both are 1, and the reader fills in 1 for
  // each. The context is written in ascending order of actor, and the deletion keeps its explicit
  // null.
  const auto expected = fmt::format(
      R"({{"version":5,"space":"{}","actor":"{}","sequence":2,"lamport":2,"previous":"{}",)"
      R"("context":{{"{}":1,"{}":3}},"changes":[{{"id":"{}","value":null}},)"
      R"({{"id":"{}","value":{{"url":"https://a.test/","title":"A"}}}}]}})",
      kSpaceId, kActor, hash_of(7), kActor, kOther, hash_of(5), kOther);
  EXPECT_EQ(text(*json), expected);
  auto read = Transaction::from_json(*json);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->requires_revision, 1u);
  EXPECT_EQ(read->revision, 1u);
  EXPECT_EQ(*read, tx);
  EXPECT_EQ(*read->encode(), *json);

  Transaction newer = transaction();
  // Values other than 1 do appear, directly after the version.
  newer.requires_revision = 2;
  newer.revision = 3;
  EXPECT_TRUE(text(*newer.encode()).starts_with(R"({"version":5,"requires":2,"revision":3,)"));
  EXPECT_EQ(*Transaction::from_json(*newer.encode()), newer);

  const auto base = text(*transaction().encode());
  // Changes the first occurrence only. The text looked for must be present, since replacing at
  // npos throws std::out_of_range.
  auto replace = [&](std::string_view from, std::string_view to) {
    auto copy = base;
    copy.replace(copy.find(from), from.size(), to);
    return copy;
  };
  // A null previous reads as absent, blanks are fine for this plain reader.
  EXPECT_EQ(*Transaction::from_json(bytes(replace("{\"version\"", "{ \"version\""))),
            transaction());
  // Members must be known, unique and present, and counters must be plain non-negative integers. A
  // fraction, an exponent, "-0" and a quoted number are refused even where the value itself would
  // fit. 18446744073709551616 is 2^64, one more than an unsigned 64-bit counter can hold. A
  // repeated key inside the context is refused as well.
  for (const std::string& refused : {
           replace("\"version\":5", "\"version\":5,\"extra\":1"),
           replace("\"lamport\":1", "\"lamport\":1,\"sequence\":1"),
           replace("\"version\":5,", ""),
           replace("\"version\":5", "\"version\":256"),
           replace("\"version\":5", "\"version\":5.0"),
           replace("\"lamport\":1", "\"lamport\":18446744073709551616"),
           replace("\"lamport\":1", "\"lamport\":-1"),
           replace("\"lamport\":1", "\"lamport\":-0"),
           replace("\"lamport\":1", "\"lamport\":1e0"),
           replace("\"lamport\":1", "\"lamport\":\"1\""),
           replace("\"previous\":null", "\"previous\":7"),
           replace("\"context\":{}", "\"context\":{\"a\":1,\"a\":2}"),
           replace("\"context\":{}", "\"context\":[]"),
           replace("\"changes\":[", "\"changes\":[[[]],"),
       }) {
    EXPECT_EQ(error_of(Transaction::from_json(bytes(refused))), ErrorKind::invalid_wire) << refused;
  }
}

TEST(Transaction, SizeLimitComesAfterValidation) {
  // Fill 128 changes until the JSON is exactly 262,144 bytes.
  Transaction tx = transaction();
  tx.changes.clear();
  // All changes start with empty texts, so the first encoding measures the bare structure and the
  // rest can be filled byte by byte.
  for (int i = 0; i < 128; ++i) tx.changes.push_back(Change{hash_of(i + 1), BookmarkValue{}});
  std::size_t size = tx.encode()->size();
  for (auto& change : tx.changes) {
    // Each "u" is written unescaped and costs exactly one byte, so the size can be tracked without
    // encoding again. At 2,000 bytes apiece the 128 changes have room for 256,000, and once the
    // limit is reached the remaining ones get nothing.
    const std::size_t add = std::min<std::size_t>(wire::kMaxTransactionBytes - size, 2000);
    change.value->url.append(add, 'u');
    size += add;
  }
  ASSERT_EQ(size, wire::kMaxTransactionBytes);
  auto exact = tx.encode();
  ASSERT_TRUE(exact);
  EXPECT_EQ(exact->size(), wire::kMaxTransactionBytes);
  // One more byte takes the JSON past the limit. With a wrong version on top the answer changes to
  // invalid_wire, which shows that the rules are checked before the size.
  tx.changes.back().value->title = "t";
  EXPECT_EQ(error_of(tx.encode()), ErrorKind::limit);
  tx.version = 6;
  EXPECT_EQ(error_of(tx.encode()), ErrorKind::invalid_wire);
}

// --- spaces and identities ---------------------------------------------------------------------

TEST(Space, CanonicalBytes) {
  auto fresh = Space::make(identity::kBookmarkProfile);
  ASSERT_TRUE(fresh);
  EXPECT_TRUE(wire::valid_id(fresh->id));
  // The reader accepts only the exact bytes the writer produces: this member order, no blanks, no
  // newline at the end.
  const auto expected = fmt::format(
      R"({{"version":5,"encoding":"plain-json-v1","id":"{}","profile":"vesk-sync:bookmark:5"}})",
      fresh->id);
  EXPECT_EQ(text(*fresh->to_bytes()), expected);
  EXPECT_EQ(*Space::from_bytes(bytes(expected)), *fresh);

  auto edit = [&](std::string_view from, std::string_view to) {
    auto copy = expected;
    copy.replace(copy.find(from), from.size(), to);
    return bytes(copy);
  };
  // Pairs each input with the kind it must give. A canonical text with version 6 is an unsupported
  // format, but the same version with an extra blank is invalid wire data, so the form is judged
  // before the version. The 2,049 braces are not JSON at all and still give limit, so the size is
  // judged before everything else.
  const std::vector<std::pair<Bytes, ErrorKind>> cases{
      {edit("\"version\":", "\"version\": "), ErrorKind::invalid_wire},
      {bytes(fmt::format(
           R"({{"id":"{}","encoding":"plain-json-v1","version":5,"profile":"vesk-sync:bookmark:5"}})",
           fresh->id)),
       ErrorKind::invalid_wire},
      {edit("\"version\":5", "\"version\":6"), ErrorKind::unsupported_format},
      {edit("{\"version\":5", "{ \"version\":6"), ErrorKind::invalid_wire},
      {edit("plain-json-v1", "plain-json-v2"), ErrorKind::unsupported_format},
      {edit("\"version\":5", "\"version\":05"), ErrorKind::invalid_wire},
      {edit("vesk-sync:bookmark:5", ""), ErrorKind::invalid_wire},
      {edit("vesk-sync:bookmark:5", std::string(257, 'p')), ErrorKind::invalid_wire},
      {edit(fresh->id, "00000000-0000-0000-0000-000000000000"), ErrorKind::invalid_wire},
      {edit(fresh->id, "6FA459EA-EE8A-3CA4-894E-DB77E160355E"), ErrorKind::invalid_wire},
      {edit(fresh->id, "6fa459eaee8a3ca4894edb77e160355e"), ErrorKind::invalid_wire},
      {edit(":bookmark:", "\\/bookmark:"), ErrorKind::invalid_wire},
      {bytes(expected + "\n"), ErrorKind::invalid_wire},
      {Bytes(2049, '{'), ErrorKind::limit},
  };
  for (const auto& [input, kind] : cases) {
    EXPECT_EQ(error_of(Space::from_bytes(input)), kind) << text(input);
  }
  // 256 bytes is the longest profile for reading and for making alike; an empty one is refused by
  // both.
  EXPECT_TRUE(Space::from_bytes(edit("vesk-sync:bookmark:5", std::string(256, 'p'))));

  EXPECT_TRUE(Space::make(std::string(256, 'p')));
  EXPECT_EQ(error_of(Space::make(std::string(257, 'p'))), ErrorKind::invalid_wire);
  EXPECT_EQ(error_of(Space::make("")), ErrorKind::invalid_wire);
}

TEST(Space, EscapesHaveOneForm) {
  Space line = space();
  // Only the newline and the control character need escapes. The DEL character, the slash and the
  // two-byte letter are written as they are.
  line.profile = "a\nb\x01\x7f/\xc3\xa9";
  const auto written = text(*line.to_bytes());
  EXPECT_NE(written.find(R"("profile":"a\nb\u0001)"
                         "\x7f/\xc3\xa9\"}"),
            std::string::npos)
      << written;
  EXPECT_EQ(*Space::from_bytes(bytes(written)), line);
  auto long_form = written;
  long_form.replace(long_form.find("\\n"), 2, "\\u000a");
  EXPECT_EQ(error_of(Space::from_bytes(bytes(long_form))), ErrorKind::invalid_wire);
  auto upper = written;
  upper.replace(upper.find("\\u0001"), 6, "\\u0001");
  EXPECT_TRUE(Space::from_bytes(bytes(upper)));
}

TEST(Identity, MakingJoiningAndBytes) {
  auto first = Identity::create_space();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->space.profile, identity::kBookmarkProfile);
  // Joining twice keeps the space and draws a new actor each time, so two devices do not write
  // under one id.
  auto a = Identity::join(first->space);
  auto b = Identity::join(first->space);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->space, b->space);
  EXPECT_NE(a->actor, b->actor);
  EXPECT_EQ(error_of(Identity::create_space_for("")), ErrorKind::invalid_wire);

  auto encoded = a->to_bytes();
  ASSERT_TRUE(encoded);
  EXPECT_EQ(text(*encoded),
            fmt::format(R"({{"space":{},"actor":"{}"}})", text(*a->space.to_bytes()), a->actor));
  EXPECT_EQ(*Identity::from_bytes(*encoded), *a);
  // Not refused for its size at 4096 bytes, but at 4097.
  Bytes padded = *encoded;
  // Blanks after the record make it non-canonical but do not exceed the limit, so 4,096 bytes give
  // invalid_wire. The next byte gives limit before the content matters.
  padded.resize(4096, ' ');
  EXPECT_EQ(error_of(Identity::from_bytes(padded)), ErrorKind::invalid_wire);
  padded.push_back(' ');
  EXPECT_EQ(error_of(Identity::from_bytes(padded)), ErrorKind::limit);
  Identity bad_actor = *a;
  bad_actor.actor = "x";
  EXPECT_EQ(error_of(bad_actor.to_bytes()), ErrorKind::invalid_wire);
  // Canonical comparison comes before validation.
  Identity old = *a;
  // identity::encode writes the record without checking its rules, unlike to_bytes. That gives
  // canonical bytes with an old version, which are unsupported; one blank after the opening brace
  // turns the same record into invalid wire data.
  old.space.version = 4;
  auto old_bytes = identity::encode(old);
  EXPECT_EQ(error_of(Identity::from_bytes(*old_bytes)), ErrorKind::unsupported_format);
  auto spaced = text(*old_bytes);
  spaced.insert(1, " ");
  EXPECT_EQ(error_of(Identity::from_bytes(bytes(spaced))), ErrorKind::invalid_wire);
}

TEST(Identity, RecordsOfTheIdentity) {
  Identity me{space(), std::string(kActor)};
  auto envelope = me.encode_record(transaction());
  ASSERT_TRUE(envelope);
  EXPECT_EQ(*me.decode_record(*envelope), transaction());
  // An identity writes records under its own actor only, so it cannot put a transaction into
  // another actor's chain.
  Transaction other_actor = transaction();
  other_actor.actor = kOther;
  EXPECT_EQ(error_of(me.encode_record(other_actor)), ErrorKind::invalid_wire);
  // Reading does not compare actors.
  Identity someone{space(), std::string(kOther)};
  EXPECT_TRUE(someone.decode_record(*envelope));
}

TEST(CanonicalJson, ListsOfBytesAndChanges) {
  // Bytes are written as arrays of numbers from 0 to 255, and an empty list stays an empty array.
  EXPECT_EQ(text(*identity::encode(std::vector<Bytes>{{0, 255}, {}})), "[[0,255],[]]");
  EXPECT_EQ(text(*identity::encode(std::vector<Change>{{"a", std::nullopt}})),
            R"([{"id":"a","value":null}])");
  EXPECT_EQ(text(*identity::encode(BookmarkValue{"u", "t"})), R"({"url":"u","title":"t"})");
  // BookmarkValue::from_json accepts this array form, but decode also demands the writer's
  // spelling, which is the object. The second input is canonical with 23 bytes, so the limit of 10
  // is its only fault.
  EXPECT_EQ(error_of(identity::decode<BookmarkValue>(bytes(R"(["u","t"])"), 100)),
            ErrorKind::invalid_wire);
  EXPECT_EQ(error_of(identity::decode<BookmarkValue>(bytes(R"({"url":"u","title":"t"})"), 10)),
            ErrorKind::limit);
}

TEST(CanonicalJson, TextEscapesAndUtf8) {
  // Each text as the writer puts it between the quotation marks; nothing means it is refused.
  struct Case {
    std::string_view text;
    std::optional<std::string_view> written;
  };
  // Accepted multi-byte texts include the first and last valid sequences of two, three and four
  // bytes, and refused ones lie just outside, so a boundary off by one is noticed. The text with a
  // NUL needs its explicit length. In the entry split over two literals the split matters: joined,
  // the letter A would be read as a further hex digit of the escape.
  const Case cases[] = {
      {"plain / text", "plain / text"},
      {"\"\\", R"(\"\\)"},
      {"\b\t\n\f\r", R"(\b\t\n\f\r)"},
      {std::string_view("\0\x01\x1f", 3), R"(\u0000\u0001\u001f)"},
      {"a\x7f", "a\x7f"},
      {"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"},
      {"\xc2\x80\xdf\xbf\xe0\xa0\x80\xed\x9f\xbf\xee\x80\x80\xef\xbf\xbf",
       "\xc2\x80\xdf\xbf\xe0\xa0\x80\xed\x9f\xbf\xee\x80\x80\xef\xbf\xbf"},
      {"\xf0\x90\x80\x80\xf4\x8f\xbf\xbf", "\xf0\x90\x80\x80\xf4\x8f\xbf\xbf"},
      {"x\"\xc3\xa9\n", "x\\\"\xc3\xa9\\n"},
      // Overlong forms, surrogates, beyond U+10FFFF, stray and missing continuation bytes.
      {"\xc0\x80", std::nullopt},
      {"\xc1\xbf", std::nullopt},
      {"\xe0\x9f\xbf", std::nullopt},
      {"\xed\xa0\x80", std::nullopt},
      {"\xf0\x8f\xbf\xbf", std::nullopt},
      {"\xf4\x90\x80\x80", std::nullopt},
      {"\xf5\x80\x80\x80", std::nullopt},
      {"\xff", std::nullopt},
      {"a\x80", std::nullopt},
      {"\xc3", std::nullopt},
      {"\xe2\x82", std::nullopt},
      {"\xc3"
       "A",
       std::nullopt},
      {"\xf0\x9f\x98", std::nullopt},
  };
  for (const Case& one : cases) {
    const BookmarkValue value{std::string(one.text), "t"};
    auto json = identity::encode(value);
    // Refusal comes from the writer, so malformed text cannot get into a record in the first
    // place.
    if (!one.written) {
      EXPECT_EQ(error_of(json), ErrorKind::invalid_wire) << one.text;
      continue;
    }
    ASSERT_TRUE(json) << one.text;
    EXPECT_EQ(text(*json), fmt::format(R"({{"url":"{}","title":"t"}})", *one.written));
    // Reading back must return the original characters, with the escapes undone.
    EXPECT_EQ(*identity::decode<BookmarkValue>(*json, 1000), value) << one.text;
  }
}

// --- envelopes and genesis ---------------------------------------------------------------------

TEST(Envelope, SpaceBindingAndBytes) {
  auto bytes_of = envelope::encode(space(), transaction());
  ASSERT_TRUE(bytes_of);
  // The envelope is the canonical space followed by the canonical transaction, each exactly as it
  // is written on its own.
  EXPECT_EQ(text(*bytes_of), fmt::format(R"({{"space":{},"transaction":{}}})",
                                         text(*space().to_bytes()), text(*transaction().encode())));
  auto read = envelope::decode(space(), *bytes_of);
  ASSERT_TRUE(read);
  EXPECT_EQ(*envelope::encode(space(), *read), *bytes_of);
  EXPECT_EQ(wire::digest(*envelope::encode(space(), *read)), wire::digest(*bytes_of));

  // The same mismatch has two kinds. On encoding it is the caller's bad record, so invalid_wire;
  // on decoding it means that the bytes belong elsewhere, so wrong_space.
  Transaction elsewhere = transaction();
  elsewhere.space = kOther;
  EXPECT_EQ(error_of(envelope::encode(space(), elsewhere)), ErrorKind::invalid_wire);
  Space other_space = space();
  other_space.id = kOther;
  EXPECT_EQ(error_of(envelope::decode(other_space, *bytes_of)), ErrorKind::wrong_space);
  // The whole descriptor is compared and not just the id: the same id with another profile is
  // still another space.
  Space other_profile = space();
  other_profile.profile = "other:1";
  EXPECT_EQ(error_of(envelope::decode(other_profile, *bytes_of)), ErrorKind::wrong_space);
  Space newer = space();
  newer.version = 6;
  EXPECT_EQ(error_of(envelope::decode(newer, *bytes_of)), ErrorKind::unsupported_format);
  EXPECT_EQ(error_of(envelope::encode(newer, transaction())), ErrorKind::unsupported_format);
  // An envelope whose transaction is of another space than its descriptor.
  auto mismatched = text(*bytes_of);
  // The id occurs first in the descriptor, so the search starts at the transaction member to
  // change the second occurrence. The replacement has the same length and leaves the JSON
  // canonical.
  const auto at = mismatched.find(kSpaceId, mismatched.find("transaction"));
  mismatched.replace(at, kSpaceId.size(), kOther);
  EXPECT_EQ(error_of(envelope::decode(space(), bytes(mismatched))), ErrorKind::wrong_space);
  // A transaction that fails validation inside a canonical envelope.
  auto invalid = text(*bytes_of);
  // The digit is exchanged in place, so the envelope keeps its canonical form and the refusal
  // comes from the rule that a Lamport value is at least 1.
  invalid.replace(invalid.find("\"lamport\":1"), 11, "\"lamport\":0");
  EXPECT_EQ(error_of(envelope::decode(space(), bytes(invalid))), ErrorKind::invalid_wire);
  // Blanks are never an envelope. One byte past the limit they are refused for their size, and at
  // the limit for their content.
  EXPECT_EQ(error_of(envelope::decode(space(), Bytes(264193, ' '))), ErrorKind::limit);
  EXPECT_EQ(error_of(envelope::decode(space(), Bytes(264192, ' '))), ErrorKind::invalid_wire);
}

TEST(Envelope, DecodingAgainAnswersFromTheBytesAndSpaceGiven) {
  auto first = envelope::encode(space(), transaction());
  ASSERT_TRUE(first);
  ASSERT_TRUE(envelope::decode(space(), *first));
  // Read again: the same transaction, and still only for its own space.
  EXPECT_EQ(*envelope::decode(space(), *first), transaction());
  Space other_space = space();
  other_space.id = kOther;
  EXPECT_EQ(error_of(envelope::decode(other_space, *first)), ErrorKind::wrong_space);
  // One byte changed in place: what the bytes now say, or their refusal.
  auto retitled = text(*first);
  // The edited envelope has the same length as the one just decoded, so neither its size nor its
  // place in a sequence of calls may stand in for its content.
  retitled.replace(retitled.find("\"title\":\"A\""), 11, "\"title\":\"B\"");
  ASSERT_EQ(retitled.size(), first->size());
  auto read = envelope::decode(space(), bytes(retitled));
  ASSERT_TRUE(read);
  EXPECT_EQ(read->changes.front().value->title, "B");
  auto broken = text(*first);
  broken.back() = ']';
  EXPECT_EQ(error_of(envelope::decode(space(), bytes(broken))), ErrorKind::invalid_wire);
  // Many envelopes read twice over, each as its own transaction.
  std::vector<Bytes> many;
  for (std::uint64_t sequence = 1; sequence <= 200; ++sequence) {
    // All 200 come from one actor and differ in sequence, context and Lamport value. The second
    // pass repeats them in the same order, and index i must still give sequence i + 1.
    many.push_back(*envelope::encode(space(), transaction(sequence)));
  }
  for (int pass = 0; pass < 2; ++pass) {
    for (std::size_t i = 0; i < many.size(); ++i) {
      auto again = envelope::decode(space(), many[i]);
      ASSERT_TRUE(again);
      EXPECT_EQ(again->sequence, i + 1);
    }
  }
}

genesis::Genesis a_genesis() {
  // Each change is paired with the revision it requires, here 1 and 3 under a genesis of revision
  // 3, which covers both ends of the permitted range. The ids ascend, and the second change is a
  // deletion.
  genesis::Genesis g{std::string(genesis::kKind), space(), std::string(kActor), 3, {}};
  g.changes.push_back({Change{hash_of(1), BookmarkValue{"u", "t"}}, 1});
  g.changes.push_back({Change{std::string(kOther), std::nullopt}, 3});
  return g;
}

TEST(Genesis, DecodeRules) {
  // identity::encode also writes records that break the rules. Each mutation therefore reaches
  // decode as canonical bytes, and the refusal is for the rule, not for the form.
  auto good = identity::encode(a_genesis());
  ASSERT_TRUE(good);
  EXPECT_EQ(*genesis::Genesis::decode(*good), a_genesis());
  using Mutation = std::function<void(genesis::Genesis&)>;
  const std::vector<std::tuple<std::string, Mutation, ErrorKind>> cases{
      {"revision 0", [](auto& g) { g.revision = 0; }, ErrorKind::invalid_wire},
      {"revision 65536", [](auto& g) { g.revision = 65536; }, ErrorKind::invalid_wire},
      {"requirement 0", [](auto& g) { g.changes[0].second = 0; }, ErrorKind::invalid_wire},
      {"requirement above", [](auto& g) { g.changes[1].second = 4; }, ErrorKind::invalid_wire},
      {"equal ids", [](auto& g) { g.changes[1].first.id = hash_of(1); }, ErrorKind::invalid_wire},
      {"descending ids", [](auto& g) { std::swap(g.changes[0], g.changes[1]); },
       ErrorKind::invalid_wire},
      {"63-character id", [](auto& g) { g.changes[0].first.id = hash_of(1).substr(1); },
       ErrorKind::invalid_wire},
      {"upper-case id", [](auto& g) { g.changes[0].first.id = std::string(64, 'A'); },
       ErrorKind::invalid_wire},
      {"kind", [](auto& g) { g.kind = "vesk-sync-v5-genesiS"; }, ErrorKind::invalid_wire},
      {"actor", [](auto& g) { g.actor = "x"; }, ErrorKind::invalid_wire},
      {"space id", [](auto& g) { g.space.id = "x"; }, ErrorKind::invalid_wire},
      {"space version 6", [](auto& g) { g.space.version = 6; }, ErrorKind::unsupported_format},
      {"title of 8,193 bytes",
       [](auto& g) { g.changes[0].first.value->title = std::string(8193, 't'); },
       ErrorKind::invalid_wire},
  };
  for (const auto& [name, mutate, kind] : cases) {
    auto g = a_genesis();
    mutate(g);
    EXPECT_EQ(error_of(genesis::Genesis::decode(*identity::encode(g))), kind) << name;
  }
  auto g = a_genesis();
  // One byte less than the refused title above: 8,192 is the longest that passes.
  g.changes[0].first.value->title = std::string(8192, 't');
  EXPECT_TRUE(genesis::Genesis::decode(*identity::encode(g)));
}

TEST(Genesis, State) {
  genesis::Genesis empty{std::string(genesis::kKind), space(), std::string(kActor), 1, {}};
  auto bytes_of = identity::encode(empty);
  auto state = genesis::Genesis::decode(*bytes_of)->state();
  ASSERT_TRUE(state);
  ASSERT_EQ(state->heads.size(), 1u);
  // A genesis counts as its actor's first transaction: sequence 1, Lamport value 1, and the digest
  // of its canonical bytes as the hash.
  EXPECT_EQ(state->heads.at(std::string(kActor)), (Head{1, wire::digest(*bytes_of), 1}));
  EXPECT_TRUE(state->objects.empty());

  auto full = a_genesis().state();
  ASSERT_TRUE(full);
  EXPECT_TRUE(full->validate());
  // Each change becomes a single candidate at sequence 1 of the genesis actor. The deletion stays
  // as a candidate without a value; it does not vanish from the objects.
  EXPECT_EQ(full->objects.at(std::string(kOther)),
            (std::vector<Candidate>{{std::string(kActor), 1, 1, 3, 3, std::nullopt}}));
}

// --- states ------------------------------------------------------------------------------------

std::string actor_id(int n) {
  // Ids made from small numbers sort in number order and before both fixed actors, so they can be
  // mixed with them without a clash.
  return fmt::format("00000000-0000-4000-8000-{:012x}", n);
}

State a_state() {
  State s{space(), {}, {}};
  // The heads bound all candidates below: the actor's fourth transaction with Lamport 10, the
  // other actor's first with Lamport 2.
  s.heads[std::string(kActor)] = Head{4, hash_of(4), 10};
  s.heads[std::string(kOther)] = Head{1, hash_of(1), 2};
  // One actor may have two candidates for an object as long as their sequences rise. The second is
  // at the head's sequence 4, so its Lamport value must be the head's 10.
  s.objects[hash_of(1)] = {Candidate{std::string(kActor), 2, 7, 1, 1, BookmarkValue{"u", "t"}},
                           Candidate{std::string(kActor), 4, 10, 1, 2, std::nullopt}};
  // Sequence 2 of the actor appears in this object as well, because one transaction can change
  // several objects. Its Lamport value and revisions must repeat those above; the empty url and
  // title are valid and are not a deletion.
  s.objects[hash_of(2)] = {Candidate{std::string(kActor), 2, 7, 1, 1, std::nullopt},
                           Candidate{std::string(kOther), 1, 2, 1, 1, BookmarkValue{"", ""}}};
  return s;
}

TEST(State, ValidationRules) {
  EXPECT_TRUE(a_state().validate());
  using Mutation = std::function<void(State&)>;
  // Each mutation breaks one rule of the state above. An unsupported encoding and too many heads
  // have kinds of their own; the remaining cases are invalid wire data.
  const std::vector<std::tuple<std::string, Mutation, ErrorKind>> cases{
      {"33 heads",
       [](State& s) {
         // 31 more heads on top of the two present make 33, one too many.
         for (int i = 0; i < 31; ++i) s.heads[actor_id(i + 1)] = Head{1, hash_of(1), 1};
       },
       ErrorKind::limit},
      {"encoding", [](State& s) { s.space.encoding = "other"; }, ErrorKind::unsupported_format},
      {"head lamport below sequence", [](State& s) { s.heads[std::string(kOther)].lamport = 0; },
       ErrorKind::invalid_wire},
      {"head hash", [](State& s) { s.heads[std::string(kOther)].hash = "x"; },
       ErrorKind::invalid_wire},
      {"candidate without head", [](State& s) { s.heads.erase(std::string(kOther)); },
       ErrorKind::invalid_wire},
      {"empty candidates", [](State& s) { s.objects[hash_of(3)] = {}; }, ErrorKind::invalid_wire},
      {"bad object name", [](State& s) { s.objects["x"] = s.objects[hash_of(1)]; },
       ErrorKind::invalid_wire},
      {"revision 65536", [](State& s) { s.objects[hash_of(1)][0].revision = 65536; },
       ErrorKind::invalid_wire},
      {"requires 0", [](State& s) { s.objects[hash_of(1)][0].requires_revision = 0; },
       ErrorKind::invalid_wire},
      {"sequence past head", [](State& s) { s.objects[hash_of(1)][1].sequence = 5; },
       ErrorKind::invalid_wire},
      {"at head with another lamport", [](State& s) { s.objects[hash_of(1)][1].lamport = 9; },
       ErrorKind::invalid_wire},
      {"not ascending",
       [](State& s) { std::swap(s.objects[hash_of(1)][0], s.objects[hash_of(1)][1]); },
       ErrorKind::invalid_wire},
      {"one pair, two lamports", [](State& s) { s.objects[hash_of(2)][0].lamport = 8; },
       ErrorKind::invalid_wire},
      {"one pair, two revisions", [](State& s) { s.objects[hash_of(2)][0].revision = 2; },
       ErrorKind::invalid_wire},
      {"lamport falls with sequence across objects",
       [](State& s) {
         // Each object is in order by itself and both candidates lie below the head at 4 and 10.
         // Only across objects does it show that sequence 3 has Lamport 6 after sequence 2 had 7,
         // so the check has to gather the candidates of an actor from all objects.
         s.objects[hash_of(1)] = {Candidate{std::string(kActor), 2, 7, 1, 1, std::nullopt}};
         s.objects[hash_of(2)] = {Candidate{std::string(kActor), 3, 6, 1, 1, std::nullopt}};
       },
       ErrorKind::invalid_wire},
      {"url of 8,193 bytes",
       [](State& s) { s.objects[hash_of(1)][0].value->url = std::string(8193, 'u'); },
       ErrorKind::invalid_wire},
  };
  for (const auto& [name, mutate, kind] : cases) {
    State s = a_state();
    mutate(s);
    EXPECT_EQ(error_of(s.validate()), kind) << name;
    // Encoding applies the same rules with the same kinds, so an invalid state is not written.
    EXPECT_EQ(error_of(s.encode()), kind) << name;
  }
  State thirty_two = a_state();
  // With the two heads already there this makes 32, the largest number allowed.
  for (int i = 0; i < 30; ++i) thirty_two.heads[actor_id(i + 1)] = Head{1, hash_of(1), 1};
  EXPECT_TRUE(thirty_two.validate());
  EXPECT_EQ(a_state().sequence(kActor), 4u);
  // An unknown actor counts as sequence 0, which no real transaction has, since sequences start at
  // 1.
  EXPECT_EQ(a_state().sequence(actor_id(99)), 0u);
}

TEST(State, BytesRoundTrip) {
  auto body = a_state().encode();
  ASSERT_TRUE(body);
  EXPECT_EQ(*State::decode(*body), a_state());
  auto missing_value = text(*body);
  // In a state the null has to be written out. This differs from reading a Change, where a missing
  // value counts as a deletion.
  missing_value.replace(missing_value.find(",\"value\":null"), 13, "");
  EXPECT_EQ(error_of(State::decode(bytes(missing_value))), ErrorKind::invalid_wire);
  auto nested = text(*body);
  nested.replace(nested.find("\"value\":null"), 12, "\"value\":[[[[[]]]]]");
  EXPECT_EQ(error_of(State::decode(bytes(nested))), ErrorKind::invalid_wire);
  // Nesting beyond the record's shape stops the parser at once, however deep the input goes.
  EXPECT_EQ(error_of(State::decode(Bytes(state::kMaxBodyBytes, '['))), ErrorKind::invalid_wire);
  EXPECT_EQ(error_of(Change::from_json(Bytes(1 << 20, '['))), ErrorKind::invalid_wire);
}

TEST(State, Covers) {
  const State s = a_state();
  EXPECT_TRUE(s.covers({}));
  EXPECT_TRUE(s.covers(s.heads));
  // An older head is covered when both its numbers are lower: 3 and 9 against 4 and 10.
  EXPECT_TRUE(s.covers({{std::string(kActor), Head{3, hash_of(3), 9}}}));
  // Lamport values rise with every transaction of an actor, so sequence 3 cannot already have had
  // the 10 of sequence 4. Such a head belongs to another history and is not covered.
  EXPECT_FALSE(s.covers({{std::string(kActor), Head{3, hash_of(3), 10}}}));
  // At equal sequence the hashes must match, or the two sides hold different fourth transactions.
  EXPECT_FALSE(s.covers({{std::string(kActor), Head{4, hash_of(5), 10}}}));
  EXPECT_FALSE(s.covers({{actor_id(5), Head{1, hash_of(1), 1}}}));
}

TEST(State, Join) {
  const State s = a_state();
  EXPECT_EQ(*s.join(s), s);

  State elsewhere = s;
  elsewhere.space.id = kOther;
  EXPECT_EQ(error_of(s.join(elsewhere)), ErrorKind::wrong_space);

  // The heads are equal, so both sides have seen the same transactions and must hold the same
  // objects. A difference is damage, not something to merge.
  State differing = s;
  differing.objects.erase(hash_of(2));
  EXPECT_EQ(error_of(s.join(differing)), ErrorKind::integrity);

  const std::string x(kActor);
  // Three ways in which one actor's heads contradict each other: the later sequence has the same
  // Lamport value, then a lower one (5 after 6), and last one sequence has two hashes. Each is a
  // fork, because a single chain cannot produce it.
  State three{space(), {{x, Head{3, hash_of(3), 5}}}, {}};
  State two{space(), {{x, Head{2, hash_of(2), 5}}}, {}};
  EXPECT_EQ(error_of(three.join(two)), ErrorKind::fork);
  two.heads[x].lamport = 6;
  EXPECT_EQ(error_of(three.join(two)), ErrorKind::fork);
  State same_sequence{space(), {{x, Head{3, hash_of(4), 5}}}, {}};
  EXPECT_EQ(error_of(three.join(same_sequence)), ErrorKind::fork);

  // Survive and drop: the join equals the later state.
  State before{space(), {{x, Head{2, hash_of(2), 2}}}, {}};
  before.objects[hash_of(9)] = {Candidate{x, 2, 2, 1, 1, BookmarkValue{"old", ""}}};
  State after{space(), {{x, Head{3, hash_of(3), 3}}}, {}};
  after.objects[hash_of(9)] = {Candidate{x, 3, 3, 1, 1, BookmarkValue{"new", ""}}};
  EXPECT_EQ(*before.join(after), after);
  EXPECT_EQ(*after.join(before), after);

  // A candidate the other side has not seen survives beside the other's.
  const std::string y(kOther);
  State mine{space(), {{x, Head{2, hash_of(2), 2}}}, {}};
  mine.objects[hash_of(9)] = {Candidate{x, 2, 2, 1, 1, BookmarkValue{"mine", ""}}};
  // This side knows the first actor only up to sequence 1 and so has not seen "mine" at 2, while
  // the other side has no head for the second actor at all. Neither has superseded the other, so
  // both candidates stay, in actor order, and the higher head wins.
  State theirs{space(), {{x, Head{1, hash_of(1), 1}}, {y, Head{1, hash_of(5), 3}}}, {}};
  theirs.objects[hash_of(9)] = {Candidate{y, 1, 3, 1, 1, BookmarkValue{"theirs", ""}}};
  auto merged = mine.join(theirs);
  ASSERT_TRUE(merged);
  EXPECT_EQ(merged->objects.at(hash_of(9)),
            (std::vector<Candidate>{mine.objects[hash_of(9)][0], theirs.objects[hash_of(9)][0]}));
  EXPECT_EQ(merged->heads.at(x), mine.heads.at(x));
  EXPECT_EQ(*theirs.join(mine), *merged);

  // Each side has seen and superseded the other's candidate: nothing survives.
  State left{space(), {{x, Head{2, hash_of(2), 2}}, {y, Head{2, hash_of(6), 4}}}, {}};
  left.objects[hash_of(9)] = {Candidate{x, 2, 2, 1, 1, std::nullopt}};
  State right{space(), {{x, Head{2, hash_of(2), 2}}, {y, Head{2, hash_of(6), 4}}}, {}};
  right.objects[hash_of(9)] = {Candidate{y, 2, 4, 1, 1, std::nullopt}};
  EXPECT_EQ(error_of(left.join(right)), ErrorKind::integrity);

  // One transaction with two different values.
  State a{space(), {{x, Head{2, hash_of(2), 2}}}, {}};
  a.objects[hash_of(9)] = {Candidate{x, 2, 2, 1, 1, BookmarkValue{"a", ""}}};
  State b = a;
  b.objects[hash_of(9)][0].value->url = "b";
  // The extra head makes the two sets of heads differ. With equal heads the differing objects
  // would be refused as integrity, as above, and the clash of two values within one transaction
  // would not be reached.
  b.heads[y] = Head{1, hash_of(1), 1};
  EXPECT_EQ(error_of(a.join(b)), ErrorKind::fork);
}

// --- manifests and names -----------------------------------------------------------------------

TEST(Manifest, PartsAndNames) {
  const State s = a_state();
  // The body need not be a real state here: it is only cut into parts and hashed. Exactly one
  // part's worth gives one part, and one byte more starts a second part of length 1.
  Bytes body(state::kPartBytes, 'x');
  auto one = Manifest::for_state_body(s, body);
  EXPECT_EQ(one.parts.size(), 1u);
  body.push_back('y');
  auto two = Manifest::for_state_body(s, body);
  ASSERT_EQ(two.parts.size(), 2u);
  EXPECT_EQ(two.parts[0].bytes, state::kPartBytes);
  EXPECT_EQ(two.parts[1], (state::Part{wire::digest(bytes("y")), 1}));
  EXPECT_TRUE(Manifest::for_state_body(s, {}).parts.empty());

  // The manifest is named by the digest of the whole body; a part adds its index and its own
  // digest. names() lists the manifest first and then the parts in order.
  EXPECT_EQ(two.name(), fmt::format("snap-{}.vs5", two.state));
  EXPECT_EQ(two.part_name(1), fmt::format("snap-{}.part-1.{}.vs5", two.state, two.parts[1].hash));
  EXPECT_EQ(two.names(),
            (std::vector<std::string>{two.name(), two.part_name(0), two.part_name(1)}));
  EXPECT_THROW(two.part_name(2), vesk::FatalError);
  for (const auto& name : two.names()) EXPECT_TRUE(state::object_name(name)) << name;
  EXPECT_TRUE(state::is_manifest(two.name()));
  EXPECT_FALSE(state::is_manifest(two.part_name(0)));

  // A manifest made from genesis bytes differs in kind, and the kind becomes the prefix of its
  // name.
  auto from_genesis = Manifest::from_genesis(*identity::encode(a_genesis()));
  ASSERT_TRUE(from_genesis);
  EXPECT_EQ(from_genesis->kind, "genesis");
  EXPECT_TRUE(from_genesis->name().starts_with("genesis-"));
}

TEST(Manifest, NameSyntax) {
  const auto h = hash_of(3);
  // Part numbers run from 0 to 15 in plain decimal.
  for (const std::string& good :
       {"snap-" + h + ".vs5", "genesis-" + h + ".vs5", "snap-" + h + ".part-0." + h + ".vs5",
        "genesis-" + h + ".part-15." + h + ".vs5"}) {
    EXPECT_TRUE(state::object_name(good)) << good;
  }
  // A number has one spelling: 16 is out of range, and a leading zero, a sign, a blank or nothing
  // at all is refused. Prefix and suffix are compared with their case.
  for (const std::string& bad :
       {"snap-" + h + ".VS5", "snap-" + h.substr(1) + ".vs5", "snap-" + h + "0.vs5",
        "snap-" + h + ".part-16." + h + ".vs5", "snap-" + h + ".part-01." + h + ".vs5",
        "snap-" + h + ".part-+1." + h + ".vs5", "snap-" + h + ".part- 1." + h + ".vs5",
        "snap-" + h + ".part-." + h + ".vs5", "snap-" + h + ".part-1." + h + ".x.vs5",
        "snapshot-" + h + ".vs5", "snap-" + std::string(64, 'A') + ".vs5"}) {
    EXPECT_FALSE(state::object_name(bad)) << bad;
  }
  EXPECT_FALSE(state::is_manifest("snap-" + h + ".VS5"));
  EXPECT_EQ(*membership::member_name(fmt::format("member-{}.json", kActor)), kActor);
  for (std::string_view bad : {"member-.json", "member-x.json", "member.json", ""}) {
    EXPECT_EQ(error_of(membership::member_name(bad)), ErrorKind::invalid_wire) << bad;
  }
}

TEST(Manifest, DecodeAndVerify) {
  auto encoded = Manifest::encode_state(a_state());
  ASSERT_TRUE(encoded);
  // Body and manifest come from one encoding, so the digests in the manifest describe exactly
  // these bytes.
  const auto& [body, manifest] = *encoded;
  EXPECT_EQ(*Manifest::from_body(body), manifest);
  auto manifest_bytes = identity::encode(manifest);
  ASSERT_TRUE(manifest_bytes);
  // Decoding takes the name along with the bytes and the expected space, and checks the manifest
  // against both.
  auto read = Manifest::decode(manifest.name(), *manifest_bytes, space());
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, manifest);
  // Verification goes from the raw body to the finished state: it checks the bytes against the
  // manifest and then decodes them.
  EXPECT_EQ(*read->verify(body), a_state());
  EXPECT_TRUE(manifest.covers(manifest));

  std::string upper = manifest.name();
  for (auto& c : upper) {
    if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
  }
  EXPECT_EQ(error_of(Manifest::decode(upper, *manifest_bytes, space())), ErrorKind::invalid_wire);
  // The size is judged first: 65,537 blanks give limit, although they are no manifest either.
  EXPECT_EQ(error_of(Manifest::decode(manifest.name(), Bytes(65537, ' '), space())),
            ErrorKind::limit);
  Space other = space();
  other.id = kOther;
  EXPECT_EQ(error_of(Manifest::decode(manifest.name(), *manifest_bytes, other)),
            ErrorKind::wrong_space);
  using Mutation = std::function<void(Manifest&)>;
  const std::vector<std::pair<std::string, Mutation>> invalid{
      {"kind", [](Manifest& m) { m.kind = "other"; }},
      {"no bytes",
       [](Manifest& m) {
         m.bytes = 0;
         m.parts.clear();
       }},
      {"part count", [](Manifest& m) { m.parts.push_back(m.parts[0]); }},
      {"part size", [](Manifest& m) { m.parts[0].bytes -= 1; }},
      {"part hash", [](Manifest& m) { m.parts[0].hash = "x"; }},
      {"head", [](Manifest& m) { m.heads.begin()->second.lamport = 0; }},
  };
  for (const auto& [name, mutate] : invalid) {
    Manifest m = manifest;
    mutate(m);
    // The name is taken from the changed manifest and not from the good one, so that it follows
    // the mutation.
    EXPECT_EQ(error_of(Manifest::decode(m.name(), *identity::encode(m), space())),
              ErrorKind::invalid_wire)
        << name;
  }

  // A body one byte short no longer has the recorded length.
  EXPECT_EQ(error_of(manifest.verify(std::span(body).first(body.size() - 1))),
            ErrorKind::integrity);
  Bytes altered = body;
  // The length stays right and only the opening brace changes, so the digest has to catch it.
  altered[0] = ' ';
  EXPECT_EQ(error_of(manifest.verify(altered)), ErrorKind::integrity);
  Manifest wrong_heads = manifest;
  // The body is untouched and its digests still match. The heads in the manifest must also equal
  // those in the decoded state, since they can be consulted without fetching the body.
  wrong_heads.heads.begin()->second.lamport += 1;
  EXPECT_EQ(error_of(wrong_heads.verify(body)), ErrorKind::integrity);
  Manifest wrong_part = manifest;
  // A well-formed hash, so the manifest has nothing wrong in its syntax; it just does not belong
  // to these bytes.
  wrong_part.parts[0].hash = hash_of(1);
  EXPECT_EQ(error_of(wrong_part.verify(body)), ErrorKind::integrity);

  auto genesis_bytes = *identity::encode(a_genesis());
  auto genesis_manifest = Manifest::from_genesis(genesis_bytes);
  // For the genesis kind the body is a genesis record, and verification returns the state derived
  // from it.
  auto genesis_read =
      Manifest::decode(genesis_manifest->name(), *identity::encode(*genesis_manifest), space());
  ASSERT_TRUE(genesis_read);
  EXPECT_EQ(*genesis_read->verify(genesis_bytes), *a_genesis().state());
}

// --- properties on generated records -----------------------------------------------------------

class Generator {
 public:
  // A fixed seed makes the generator repeat the same records on every run with the same library,
  // so a failing index can be looked at again.
  explicit Generator(unsigned seed) : random_(seed) {}
  // Gives 0 to n - 1. n must be at least 1, because the distribution needs a range that is not
  // empty.
  int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }
  std::string text() {
    static const std::vector<std::string> pieces{"a",       "Z",    " ",        "\"",
                                                 "\\",      "\n",   "\x01",     "\x1f",
                                                 "/",       "\x7f", "\xc3\xa9", "\xf0\x9f\x98\x80",
                                                 "\\u0041", "{",    "]"};
    std::string out;
    for (int n = below(6); n > 0; --n) out += pieces[below(static_cast<int>(pieces.size()))];
    return out;
  }
  std::optional<BookmarkValue> value() {
    // About one value in three is a deletion.
    if (below(3) == 0) return std::nullopt;
    return BookmarkValue{text(), text()};
  }
  Transaction transaction() {
    Transaction tx;
    tx.requires_revision = 1 + below(3);
    // The revision equals the requirement or is one higher, so it never falls below it.
    tx.revision = tx.requires_revision + below(2);
    tx.space = actor_id(1000 + below(3));
    tx.actor = actor_id(1 + below(5));
    tx.sequence = 1 + below(4);
    // The Lamport value starts from the sequence, so it is never below it.
    tx.lamport = tx.sequence + below(3);
    if (tx.sequence > 1) {
      tx.previous = hash_of(below(1000));
      tx.context[tx.actor] = tx.sequence - 1;
    }
    // These ids carry numbers 10 to 29 and the actors 1 to 5, so a random entry cannot overwrite
    // the actor's own one.
    for (int n = below(3); n > 0; --n) tx.context[actor_id(10 + below(20))] = 1 + below(9);
    // Gathering the changes in a map sorts them by id and removes repeats, which gives the
    // strictly ascending list that encode demands. At least one draw is made, so the list is never
    // empty.
    std::map<std::string, std::optional<BookmarkValue>> changes;
    for (int n = 1 + below(4); n > 0; --n) {
      changes[below(2) ? hash_of(below(50)) : actor_id(100 + below(50))] = value();
    }
    for (auto& [id, v] : changes) tx.changes.push_back(Change{id, v});
    return tx;
  }
  State state() {
    State s{space(), {}, {}};
    // Each actor's transactions 1..head, with rising Lamport values.
    std::map<std::string, std::vector<std::uint64_t>> lamports;
    for (int a = 1 + below(3); a > 0; --a) {
      const auto actor = actor_id(1 + below(6));
      // The same actor can be drawn twice. Its list is then started afresh and its head replaced
      // below, so the two always agree.
      auto& list = lamports[actor];
      list.clear();
      std::uint64_t lamport = 0;
      // Every step adds 1 to 3. Steps of 2, 1 and 3 give Lamport values 2, 3 and 6, and the head
      // becomes sequence 3 with Lamport 6.
      for (int sq = 1 + below(4); sq > 0; --sq) list.push_back(lamport += 1 + below(3));
      s.heads[actor] = Head{list.size(), hash_of(below(100)), list.back()};
    }
    for (int o = below(4); o > 0; --o) {
      std::vector<Candidate> candidates;
      // Walking the map visits the actors in ascending order, and each adds at most one candidate,
      // so the list is sorted without further work.
      for (const auto& [actor, list] : lamports) {
        if (below(2)) continue;
        const std::uint64_t sequence = 1 + below(static_cast<int>(list.size()));
        // The Lamport value is looked up from the actor's list and not drawn anew, so one
        // transaction has the same value in every object it appears in. Sequences start at 1 and
        // the list at 0, hence the minus one.
        candidates.push_back(Candidate{actor, sequence, list[sequence - 1], 1, 1, value()});
      }
      // An object without candidates is invalid, so it is left out.
      if (candidates.empty()) continue;
      s.objects[hash_of(below(50))] = candidates;
    }
    return s;
  }

 private:
  std::mt19937 random_;
};

TEST(Properties, TransactionsRoundTrip) {
  Generator gen(47);
  for (int i = 0; i < 300; ++i) {
    const Transaction tx = gen.transaction();
    auto json = tx.encode();
    ASSERT_TRUE(json) << i;
    auto read = Transaction::from_json(*json);
    ASSERT_TRUE(read) << text(*json);
    EXPECT_EQ(*read, tx);
    EXPECT_EQ(*read->encode(), *json);
    // The generated space id varies, and an envelope accepts only a transaction of its own space,
    // so the descriptor is adjusted to match.
    Space s = space();
    s.id = tx.space;
    auto envelope = envelope::encode(s, tx);
    ASSERT_TRUE(envelope);
    EXPECT_EQ(*envelope::decode(s, *envelope), tx);
    for (const auto& change : tx.changes) {
      EXPECT_EQ(*Change::from_json(*change.to_json()), change);
    }
  }
}

TEST(Properties, StatesRoundTripAndJoinIsIdempotent) {
  Generator gen(4747);
  for (int i = 0; i < 300; ++i) {
    const State s = gen.state();
    ASSERT_TRUE(s.validate()) << text(*identity::encode(s));
    auto body = s.encode();
    ASSERT_TRUE(body);
    auto read = State::decode(*body);
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, s);
    EXPECT_EQ(*read->encode(), *body);
    EXPECT_EQ(*s.join(s), s);
    const State other = gen.state();
    // The two states reuse the same few actors with unrelated hashes, so a join may be refused as
    // contradictory. Only the joins that succeed are examined further.
    if (auto joined = s.join(other)) {
      EXPECT_EQ(*joined->join(*joined), *joined);
      EXPECT_TRUE(joined->covers(s.heads) || !joined->validate());
    }
    // The manifest of a generated state must survive encoding and decoding under its own name.
    auto [manifest_body, manifest] = *Manifest::encode_state(s);
    EXPECT_EQ(*Manifest::decode(manifest.name(), *identity::encode(manifest), space()), manifest);
  }
}

}  // namespace
}  // namespace vesk_sync::records_tests
