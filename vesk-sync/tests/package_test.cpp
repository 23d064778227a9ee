// Hand-off packages: the byte format and its limits, verification against a pin, the
// destination and base, the baseline, recovery into a third space and stored backups.
#include "handoff_support.hpp"

#include <vesk_sync/lifecycle.hpp>

#include <sys/mman.h>

#include <cstring>

#include <functional>
#include <string>
#include <vector>

namespace {

using namespace handoff_test;

// Ids ascend and the middle entry is a deletion, so both kinds of change pass through every round
// trip. Tests edit the third entry's title through its value, so that entry must keep one.
const std::vector<vs::Change> kChanges = {
    {"00000000-0000-4000-8000-000000000001", vs::BookmarkValue{"https://a.example", "a"}},
    {"00000000-0000-4000-8000-000000000002", std::nullopt},
    {"00000000-0000-4000-8000-000000000003", vs::BookmarkValue{"https://c.example", "c"}},
};

// A hand-off of three members' epoch holding kChanges.
class Packages : public ::testing::Test {
 protected:
  // The cut's state hash is computed from the same kChanges that assemble() turns into the
  // destination's genesis. baseline() compares the two, so they must not drift apart.
  void SetUp() override {
    source = must(Space::make(vs::identity::kBookmarkProfile));
    for (int i = 0; i < 3; ++i) members.push_back(must(Identity::join(source)));
    const lc::Cut cut{source.id,
                      source.profile,
                      vs::wire::new_id(),
                      vs::wire::digest(must(vs::identity::encode(member_files(members)))),
                      {{members[0].actor, 3}},
                      must(lc::state_hash(kChanges)),
                      digest_text("candidates")};
    handoff = assemble(source, cut, kChanges, members);
  }

  Space source;
  std::vector<Identity> members;
  // Tests copy this and edit the copy. After changing the body they call seal(), after changing
  // the files list_files(), so that manifest and pin match again and the check aimed at is the one
  // that answers.
  Handoff handoff;
};

// Framing written by hand: a manifest and (name, data) pairs.
vs::Bytes frame(std::string_view magic, const vs::Bytes& manifest,
                const std::vector<std::pair<std::string, std::size_t>>& files) {
  // Layout: the magic, the manifest's length and bytes, the number of files, then for each file
  // its name's length, name, data length and data. No limit is applied here, which lets the tests
  // build packages that export_bytes() would refuse.
  vs::Bytes out(magic.begin(), magic.end());
  // Writes four bytes, highest first; the cast keeps the low eight bits of each shift. 4,194,305
  // becomes 00 40 00 01.
  const auto length = [&](std::size_t n) {
    for (int shift = 24; shift >= 0; shift -= 8)
      out.push_back(static_cast<std::uint8_t>(n >> shift));
  };
  length(manifest.size());
  out.insert(out.end(), manifest.begin(), manifest.end());
  length(files.size());
  for (const auto& [name, size] : files) {
    length(name.size());
    out.insert(out.end(), name.begin(), name.end());
    length(size);
    // The pairs carry a size and not data; the file is filled with the letter d, since the framing
    // cases never get as far as its content.
    out.resize(out.size() + size, 'd');
  }
  return out;
}

// Follows one intact package through export, reading and each query, so that the refusals in the
// later tests have a known good counterpart.
TEST_F(Packages, ExportedBytesReadBackWithTheirPin) {
  const auto bytes = must(handoff.package.export_bytes());
  EXPECT_TRUE(std::ranges::equal(std::span(bytes).first(8), std::string_view("VSKPKG05")));
  const auto read = must(lc::Package::from_bytes(bytes, handoff.pin));
  EXPECT_EQ(read, handoff.package);
  // The count is the manifest plus the data of the three files. Names and framing are not part of
  // it, so it is smaller than the exported size.
  EXPECT_EQ(read.byte_count(),
            handoff.package.manifest.size() + handoff.package.objects[0].bytes.size() +
                handoff.package.objects[1].bytes.size() + handoff.package.objects[2].bytes.size());
  EXPECT_EQ(lc::Package{}.byte_count(), 0u);

  EXPECT_EQ(must(read.pin()), handoff.pin);
  EXPECT_EQ(must(read.verify(handoff.pin)), lc::Manifest{handoff.body});
  EXPECT_EQ(must(read.destination(handoff.pin)), handoff.body.destination);
  // The base ties the destination to its origin by two names, one from the source space's id and
  // one from the pin's digest.
  EXPECT_EQ(must(read.base(handoff.pin)),
            (std::vector<std::string>{"vesk-handoff-v5-" + source.id, "cp-" + handoff.pin.digest}));
  // The baseline has a single head, the first member at sequence 1. Its three objects include the
  // deletion, which is kept as an object of the state.
  const auto state = must(read.baseline(handoff.pin, handoff.body.destination));
  EXPECT_EQ(state.heads.size(), 1u);
  EXPECT_EQ(state.sequence(handoff.first.actor), 1u);
  EXPECT_EQ(state.objects.size(), kChanges.size());
  EXPECT_EQ(must(lc::Package::verify_backup(bytes, handoff.pin)), handoff.pin.digest);
}

// A pin is what a package is checked against, so its own JSON is read as strictly as a manifest:
// one spelling, a full digest and a known version.
TEST_F(Packages, PinsTravelAsCanonicalJson) {
  const auto json = must(handoff.pin.to_json());
  const std::string text(json.begin(), json.end());
  EXPECT_TRUE(text.starts_with(R"({"space":{"version":5,)")) << text;
  EXPECT_EQ(must(lc::CheckpointPin::from_json(json)), handoff.pin);
  // Takes the text by value, so the bytes behind the span live until the call has returned.
  const auto read = [](std::string text) {
    return outcome(lc::CheckpointPin::from_json(
        std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())));
  };
  EXPECT_EQ(read(text + "\n"), "sync.invalid_wire");
  auto short_digest = text;
  // Removes the digest's first character, leaving 63 of 64. The JSON stays well formed, and the
  // length alone is refused.
  short_digest.erase(short_digest.find(handoff.pin.digest), 1);
  EXPECT_EQ(read(short_digest), "sync.invalid_wire");
  auto version = text;
  version.replace(version.find(R"("version":5)"), 11, R"("version":6)");
  EXPECT_EQ(read(version), "sync.unsupported_format");
  // Blanks would not parse either. The answer sync.limit shows that the size is checked before the
  // parser runs.
  EXPECT_EQ(read(std::string(4097, ' ')), "sync.limit");
}

// Pairs each limit with the value just inside it: 64 and 65 files, names of 256 and 257 bytes,
// files of 4,194,304 and 4,194,305 bytes. Damaged framing answers sync.invalid_wire, an excessive
// length sync.limit.
TEST_F(Packages, FramingLimitsAndDamage) {
  const vs::Bytes manifest = handoff.package.manifest;
  // A well-formed transaction name, so that a case meant to pass the framing is not stopped by its
  // file name.
  const std::string tx = vs::wire::record_name(members[0].actor, 1, std::string(64, 'a'));
  struct Case {
    const char* name;
    vs::Bytes bytes;
    std::string key;
  };
  // Framing that passes gets as far as the pin's digest: an integrity failure for this manifest
  // with a wrong pin.
  std::vector<Case> cases = {
      {"64 objects", frame("VSKPKG05", manifest, std::vector(64, std::pair(tx, std::size_t{1}))),
       "sync.integrity"},
      {"65 objects", frame("VSKPKG05", manifest, std::vector(65, std::pair(tx, std::size_t{1}))),
       "sync.limit"},
      {"256-byte name", frame("VSKPKG05", manifest, {{std::string(256, 'n'), 1}}),
       "sync.integrity"},
      {"257-byte name", frame("VSKPKG05", manifest, {{std::string(257, 'n'), 1}}), "sync.limit"},
      {"4,194,304-byte file", frame("VSKPKG05", manifest, {{tx, 4194304}}), "sync.integrity"},
      {"4,194,305-byte file", frame("VSKPKG05", manifest, {{tx, 4194305}}), "sync.limit"},
      {"name not UTF-8", frame("VSKPKG05", manifest, {{"tx-\xc3(", 1}}), "sync.invalid_wire"},
      {"overlong UTF-8 name", frame("VSKPKG05", manifest, {{"\xc0\xaf", 1}}), "sync.invalid_wire"},
      {"other magic", frame("VSKPKG06", manifest, {}), "sync.invalid_wire"},
      {"shorter than the magic", vs::Bytes{'V', 'S', 'K'}, "sync.invalid_wire"},
      {"empty", vs::Bytes{}, "sync.invalid_wire"},
  };
  vs::Bytes huge_manifest = frame("VSKPKG05", {}, {});
  // Bytes 8 to 11 hold the manifest's length, and byte 10 stays zero, giving 02 80 00 01. The
  // buffer has only 16 bytes, so sync.limit also shows that the limit is compared before the bytes
  // are looked for.
  huge_manifest[8] = 0x02;
  huge_manifest[9] = 0x80;
  huge_manifest[11] = 0x01;  // 41,943,041
  cases.push_back({"manifest length past the limit", huge_manifest, "sync.limit"});

  // Two files under one name pass the framing; duplicates are a matter for verification. This
  // buffer is the base of the two kinds of damage that follow.
  const vs::Bytes whole = frame("VSKPKG05", manifest, {{tx, 3}, {tx, 5}});
  cases.push_back({"whole (wrong pin)", whole, "sync.integrity"});
  vs::Bytes trailing = whole;
  // The last file must end exactly where the package ends, so a single extra byte is refused.
  trailing.push_back(0);
  cases.push_back({"a trailing byte", trailing, "sync.invalid_wire"});
  // Every shorter prefix ends inside a length, the manifest, a name or a file.
  for (std::size_t size = 0; size < whole.size(); ++size) {
    cases.push_back(
        {"truncated", vs::Bytes(whole.begin(), whole.begin() + size), "sync.invalid_wire"});
  }

  lc::CheckpointPin wrong = handoff.pin;
  wrong.digest = std::string(64, '0');
  for (const auto& c : cases) {
    // The truncated cases share one name, so the size in the trace is what tells them apart.
    SCOPED_TRACE(fmt::format("{} ({} bytes)", c.name, c.bytes.size()));
    EXPECT_EQ(outcome(lc::Package::from_bytes(c.bytes, wrong)), c.key);
  }
}

// A package's whole size is checked before any byte is read: the span is mapped but untouched.
TEST_F(Packages, WholeSizeCheckedFirst) {
  // The largest size accepted for a whole package. The mapping is one byte longer, so both sides
  // of the limit are tested on the same memory.
  constexpr std::size_t kLimit = 119537664;
  // An anonymous mapping reads as zeros and gets memory only for pages that are touched, so the
  // test can offer more than a hundred megabytes without filling them.
  void* mapped =
      mmap(nullptr, kLimit + 1, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  ASSERT_NE(mapped, MAP_FAILED);
  const std::span<const std::uint8_t> zeros(static_cast<const std::uint8_t*>(mapped), kLimit + 1);
  // At the limit exactly the size passes, and the zeros then fail as a magic. One byte more
  // changes the answer to sync.limit.
  EXPECT_EQ(outcome(lc::Package::from_bytes(zeros.first(kLimit), handoff.pin)),
            "sync.invalid_wire");
  EXPECT_EQ(outcome(lc::Package::from_bytes(zeros, handoff.pin)), "sync.limit");
  EXPECT_EQ(outcome(lc::Package::verify_backup(zeros, handoff.pin)), "sync.limit");
  // The checks above are EXPECT and not ASSERT, so a failed one still reaches this release of the
  // mapping.
  munmap(mapped, kLimit + 1);
}

// The manifest and the files share one budget: with the largest manifest, 18 full files use it
// up and one byte more is over. The mapping's data pages are never touched.
TEST_F(Packages, ManifestAndFilesShareOneBudget) {
  // The largest manifest and 18 full files make 41,943,040 + 18 * 4,194,304 = 117,440,512 bytes.
  // The nineteenth file adds one. The whole package still lies below 119,537,664, so the check of
  // the total size cannot be what refuses it.
  constexpr std::size_t kManifest = 41943040;
  constexpr std::size_t kFile = 4194304;
  const std::string name = "member-" + members[0].actor + ".json";
  // In order: the magic, the manifest's length, the manifest, the file count, 19 entries of two
  // four-byte lengths and a name, 18 full files and the last single byte.
  const std::size_t size = 8 + 4 + kManifest + 4 + 19 * (8 + name.size()) + 18 * kFile + 1;
  void* mapped = mmap(nullptr, size, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  ASSERT_NE(mapped, MAP_FAILED);
  auto* bytes = static_cast<std::uint8_t*>(mapped);
  std::size_t at = 0;
  const auto put = [&](std::string_view text) {
    std::memcpy(bytes + at, text.data(), text.size());
    at += text.size();
  };
  const auto length = [&](std::size_t n) {
    for (int shift = 24; shift >= 0; shift -= 8)
      bytes[at++] = static_cast<std::uint8_t>(n >> shift);
  };
  put("VSKPKG05");
  length(kManifest);
  // Skips the manifest without writing it. Its content does not matter, because the budget runs
  // out before the digest is compared.
  at += kManifest;
  length(19);
  // Every file has the same name, which the framing allows. Only the lengths and names are
  // written; the cursor steps over the data.
  for (int i = 0; i < 19; ++i) {
    length(name.size());
    put(name);
    length(i < 18 ? kFile : 1);
    at += i < 18 ? kFile : 1;
  }
  // The cursor must end on the size computed beforehand. Otherwise the package would be refused as
  // truncated or overlong, and the budget would go untested.
  ASSERT_EQ(at, size);
  EXPECT_EQ(
      outcome(lc::Package::from_bytes(std::span<const std::uint8_t>(bytes, size), handoff.pin)),
      "sync.limit");
  munmap(mapped, size);
}

// Export applies the same limits as reading, so it cannot produce a package that from_bytes()
// would refuse for its size. It does not check the content: 64 copies of one file export without
// an error.
TEST_F(Packages, ExportRefusesWhatTheFormatCannotHold) {
  const auto with = [&](std::function<void(lc::Package&)> edit) {
    // Each edit gets a fresh copy, so the limits are crossed one at a time.
    lc::Package package = handoff.package;
    edit(package);
    return outcome(package.export_bytes());
  };
  EXPECT_EQ(with([](lc::Package& p) { p.objects.resize(65, p.objects[0]); }), "sync.limit");
  EXPECT_EQ(with([](lc::Package& p) { p.objects.resize(64, p.objects[0]); }), "ok");
  EXPECT_EQ(with([](lc::Package& p) { p.objects[1].name.assign(257, 'n'); }), "sync.limit");
  EXPECT_EQ(with([](lc::Package& p) { p.objects[1].bytes.resize(4194305); }), "sync.limit");
  EXPECT_EQ(with([](lc::Package& p) { p.objects[1].bytes.resize(4194304); }), "ok");
  EXPECT_EQ(with([](lc::Package& p) {
              // With the files gone, the manifest at one byte over 41,943,040 is the only thing
              // left that can exceed a limit.
              p.objects.clear();
              p.manifest.resize(41943041);
            }),
            "sync.limit");
}

// Goes through verify() from the outside in: the pin, the manifest's form, the receipts, the
// listing against the files, and the names. Each case leaves the outer layers consistent so that
// the inner one is reached.
TEST_F(Packages, VerificationAgainstThePin) {
  using Edit = std::function<void(Handoff&)>;
  // Not a real transaction. Verification compares a transaction file's digest with the one in its
  // name and does not read the content, so any text will do.
  const std::string tx_body = "transaction";
  struct Case {
    const char* name;
    Edit edit;
    std::string key;
  };
  const std::vector<Case> cases = {
      {"as made", [](Handoff&) {}, "ok"},
      {"pin with another digest", [](Handoff& h) { h.pin.digest[5] ^= 1; }, "sync.integrity"},
      {"pin of another source",
       [](Handoff& h) { h.pin.space = must(Space::make(h.pin.space.profile)); }, "sync.integrity"},
      {"pin of another profile", [](Handoff& h) { h.pin.profile = "other:1"; }, "sync.integrity"},
      {"a blank in the manifest",
       [](Handoff& h) {
         // The JSON still means the same, but it is no longer the canonical spelling. The pin is
         // renewed in the next line, as the digest would otherwise fail first with sync.integrity.
         h.package.manifest.insert(h.package.manifest.begin() + 1, ' ');
         h.pin.digest = vs::wire::digest(h.package.manifest);
       },
       "sync.invalid_wire"},
      {"manifest that is not JSON",
       [](Handoff& h) {
         h.package.manifest = vs::Bytes{'{'};
         h.pin.digest = vs::wire::digest(h.package.manifest);
       },
       "sync.invalid_wire"},
      {"receipts that do not prove the cut",
       [](Handoff& h) {
         // Sealing makes the manifest and pin agree with the shortened list, which leaves the
         // missing receipt as the reason.
         h.body.receipts.pop_back();
         h.seal();
       },
       "sync.integrity"},
      {"files in another order",
       [](Handoff& h) { std::swap(h.package.objects[0], h.package.objects[1]); }, "sync.integrity"},
      {"entry listed twice",
       [](Handoff& h) {
         // The copy is in the package and in the listing, so both agree in number and digest; the
         // repeated entry itself is refused.
         h.package.objects.push_back(h.package.objects[0]);
         h.list_files();
       },
       "sync.integrity"},
      {"file one byte longer", [](Handoff& h) { h.package.objects[0].bytes.push_back(' '); },
       "sync.integrity"},
      {"file with other bytes", [](Handoff& h) { h.package.objects[2].bytes[0] ^= 1; },
       "sync.integrity"},
      {"one entry more than files",
       [](Handoff& h) {
         // Only the body grows: four entries stand against three files. The differing number
         // answers sync.limit, unlike a differing file, which answers sync.integrity.
         h.body.objects.push_back(h.body.objects[0]);
         h.seal();
       },
       "sync.limit"},
      {"transaction file named by its own digest",
       [&](Handoff& h) {
         const vs::Bytes bytes(tx_body.begin(), tx_body.end());
         h.package.objects.push_back(
             vs::Object{vs::wire::record_name(h.first.actor, 1, vs::wire::digest(bytes)), bytes});
         h.list_files();
       },
       "ok"},
      {"transaction file named by another hash",
       [&](Handoff& h) {
         const vs::Bytes bytes(tx_body.begin(), tx_body.end());
         // The listing has the file's true digest, so this fails only because the name claims
         // another one.
         h.package.objects.push_back(
             vs::Object{vs::wire::record_name(h.first.actor, 1, std::string(64, 'a')), bytes});
         h.list_files();
       },
       "sync.integrity"},
      {"transaction name that does not parse",
       [](Handoff& h) {
         // The file is listed correctly and even empty; the prefix marks it as a transaction, and
         // the rest of the name cannot be read as one.
         h.package.objects.push_back(vs::Object{"tx-x.vs5", {}});
         h.list_files();
       },
       "sync.invalid_wire"},
      {"file name of no kind",
       [](Handoff& h) {
         h.package.objects.push_back(vs::Object{"notes.txt", {}});
         h.list_files();
       },
       "sync.invalid_wire"},
      {"obsolete checkpoint and transaction names",
       [](Handoff& h) {
         // Obsolete names refer to files that are not in the package, so only their form can be
         // checked. Checkpoint and transaction names are accepted, while member names are not, as
         // a later case shows.
         h.body.obsolete = {"snap-" + std::string(64, 'b') + ".vs5",
                            vs::wire::record_name(h.first.actor, 4, std::string(64, 'c'))};
         h.seal();
       },
       "ok"},
      {"obsolete name listed twice",
       [](Handoff& h) {
         h.body.obsolete = {"snap-" + std::string(64, 'b') + ".vs5",
                            "snap-" + std::string(64, 'b') + ".vs5"};
         h.seal();
       },
       "sync.invalid_wire"},
      {"obsolete name of no kind",
       [](Handoff& h) {
         h.body.obsolete = {"member-x.json"};
         h.seal();
       },
       "sync.invalid_wire"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A copy per case keeps the pin, body and package of the fixture in step with each other.
    Handoff changed = handoff;
    c.edit(changed);
    EXPECT_EQ(outcome(changed.package.verify(changed.pin)), c.key);
    // Reading the exported bytes gives the same answer.
    auto bytes = changed.package.export_bytes();
    // Export succeeds even for packages that fail verification, because these cases stay within
    // the limits of the format.
    ASSERT_TRUE(bytes);
    EXPECT_EQ(outcome(lc::Package::from_bytes(*bytes, changed.pin)), c.key);
  }
}

TEST_F(Packages, ObsoleteNamesUpToTheLimit) {
  // The last accepted count and the first refused one. At 76 bytes per quoted name and comma the
  // list takes about 10.6 million bytes, so the manifest's own limit of 41,943,040 is not what
  // answers.
  for (const std::size_t count : {std::size_t{139264}, std::size_t{139265}}) {
    Handoff changed = handoff;
    changed.body.obsolete.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
      // Numbers padded to 64 hex digits give names that are well formed, distinct and ascending;
      // 255 becomes 62 zeros and ff.
      changed.body.obsolete.push_back(fmt::format("snap-{:064x}.vs5", i));
    }
    changed.seal();
    EXPECT_EQ(outcome(changed.package.verify(changed.pin)), count == 139264 ? "ok" : "sync.limit");
  }
}

// verify() shows that a package is intact; baseline() further demands one member file of the
// destination and one complete genesis by that member whose state has the cut's hash. The cases
// call list_files() after their edits, so verification passes and the baseline check decides.
TEST_F(Packages, BaselineIsTheDestinationsGenesisOfTheCut) {
  using Edit = std::function<void(Handoff&)>;
  const auto other = must(Space::make(source.profile));
  struct Case {
    const char* name;
    Edit edit;
    std::string key;
  };
  const std::vector<Case> cases = {
      {"as made", [](Handoff&) {}, "ok"},
      {"two member files",
       [](Handoff& h) {
         const Identity second = must(Identity::join(h.body.destination));
         h.package.objects.push_back(
             vs::Object{fmt::format("member-{}.json", second.actor), encoded(second)});
         h.list_files();
       },
       "sync.invalid_wire"},
      {"no member file",
       [](Handoff& h) {
         // The first object is the destination's member file; the genesis files come after it.
         h.package.objects.erase(h.package.objects.begin());
         h.list_files();
       },
       "sync.invalid_wire"},
      {"member file of another space",
       [&](Handoff& h) {
         // Same actor, other space: the file's name still fits, and only the space inside it is
         // wrong.
         const Identity stranger{other, h.first.actor};
         h.package.objects[0].bytes = encoded(stranger);
         h.list_files();
       },
       "sync.wrong_space"},
      {"one transaction file more",
       [](Handoff& h) {
         const vs::Bytes bytes{'t'};
         h.package.objects.push_back(
             vs::Object{vs::wire::record_name(h.first.actor, 2, vs::wire::digest(bytes)), bytes});
         h.list_files();
       },
       "sync.invalid_wire"},
      {"a snapshot in place of the genesis",
       [](Handoff& h) {
         // The state is taken from the genesis before resize(1) drops it. The snapshot holds the
         // same state, so it is refused for its kind and not for its values.
         const auto genesis_state =
             must(must(vs::genesis::Genesis::decode(h.package.objects[2].bytes)).state());
         auto [body, manifest] = must(vs::state::Manifest::encode_state(genesis_state));
         h.package.objects.resize(1);
         h.package.objects.push_back(
             vs::Object{manifest.name(), must(vs::identity::encode(manifest))});
         h.package.objects.push_back(vs::Object{manifest.part_name(0), body});
         h.list_files();
       },
       "sync.invalid_wire"},
      {"a genesis one value off the cut",
       [](Handoff& h) {
         auto changes = kChanges;
         // The new genesis is valid in itself, but its state no longer has the hash that the
         // receipts vouch for.
         changes[2].value->title = "changed";
         h.package.objects = genesis_files(h.first, changes);
         h.list_files();
       },
       "sync.integrity"},
      {"a genesis one object short",
       [](Handoff& h) {
         auto changes = kChanges;
         changes.pop_back();
         h.package.objects = genesis_files(h.first, changes);
         h.list_files();
       },
       "sync.integrity"},
      {"a genesis by an actor other than the member",
       [](Handoff& h) {
         const Identity writer = must(Identity::join(h.body.destination));
         auto files = genesis_files(writer, kChanges);
         // Puts the first member's file back in front of the other writer's genesis. Both belong
         // to the destination, yet the genesis was written by an actor whose member file is not
         // there.
         files[0] = h.package.objects[0];
         h.package.objects = files;
         h.list_files();
       },
       "sync.invalid_wire"},
      {"a part missing",
       [](Handoff& h) {
         // Gives the file a transaction name with its true digest. Verification accepts that, but
         // the genesis no longer finds the file under the name it expects.
         h.package.objects[2].name =
             vs::wire::record_name(h.first.actor, 1, vs::wire::digest(h.package.objects[2].bytes));
         h.list_files();
       },
       "sync.invalid_wire"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Handoff changed = handoff;
    c.edit(changed);
    EXPECT_EQ(outcome(changed.package.baseline(changed.pin, changed.body.destination)), c.key);
  }
  // The caller's destination must be the one in the manifest. Another space of the same profile is
  // refused, and so is the source.
  EXPECT_EQ(outcome(handoff.package.baseline(handoff.pin, other)), "sync.wrong_space");
  EXPECT_EQ(outcome(handoff.package.baseline(handoff.pin, source)), "sync.wrong_space");
}

// Recovery reads the values out of a package and into a new space. The target must share the
// profile and be neither the source nor the destination.
TEST_F(Packages, RecoveryIntoAThirdSpace) {
  const Space& destination = handoff.body.destination;
  const auto identity_in = [](Space space) {
    return std::make_shared<const Identity>(must(Identity::join(std::move(space))));
  };
  const auto recovered = must(
      handoff.package.recover_to(handoff.pin, identity_in(must(Space::make(destination.profile)))));
  // The result names the pin's digest as its base and returns the changes in full, with the
  // deletion still among them.
  EXPECT_EQ(recovered.base, handoff.pin.digest);
  EXPECT_EQ(recovered.changes, kChanges);

  EXPECT_EQ(outcome(handoff.package.recover_to(handoff.pin, identity_in(source))),
            "sync.wrong_space");
  EXPECT_EQ(outcome(handoff.package.recover_to(handoff.pin, identity_in(destination))),
            "sync.wrong_space");
  EXPECT_EQ(
      outcome(handoff.package.recover_to(handoff.pin, identity_in(must(Space::make("other:1"))))),
      "sync.wrong_space");
  Identity bad_actor = must(Identity::join(must(Space::make(destination.profile))));
  bad_actor.actor = "actor";
  EXPECT_EQ(
      outcome(handoff.package.recover_to(handoff.pin, std::make_shared<const Identity>(bad_actor))),
      "sync.invalid_wire");
  // Copied from the identity with the bad actor, so it has two defects. The answer
  // sync.unsupported_format shows that the version is checked before the actor.
  Identity old_format = bad_actor;
  old_format.space.version = 4;
  EXPECT_EQ(outcome(handoff.package.recover_to(handoff.pin,
                                               std::make_shared<const Identity>(old_format))),
            "sync.unsupported_format");
  EXPECT_EQ(outcome(handoff.package.recover_to(handoff.pin, nullptr)), "sync.invalid_wire");

  // Without a given identity, recover() makes one in a space of its own. A second call makes
  // another space, so two recoveries of one package never share an id.
  const auto fresh = must(handoff.package.recover(handoff.pin));
  ASSERT_TRUE(fresh.identity);
  EXPECT_EQ(fresh.identity->space.profile, destination.profile);
  EXPECT_NE(fresh.identity->space.id, destination.id);
  EXPECT_NE(fresh.identity->space.id, source.id);
  EXPECT_TRUE(fresh.identity->validate());
  EXPECT_EQ(fresh.changes, kChanges);
  EXPECT_NE(must(handoff.package.recover(handoff.pin)).identity->space.id,
            fresh.identity->space.id);
}

// Covers each position of the export in turn: magic, lengths, manifest, names and data. The intact
// bytes are verified first, so that the failures can be put down to the flipped bit.
TEST_F(Packages, BackupFailsForAnyFlippedByte) {
  const auto bytes = must(handoff.package.export_bytes());
  EXPECT_EQ(must(lc::Package::verify_backup(bytes, handoff.pin)), handoff.pin.digest);
  std::size_t passed = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // A new copy each time keeps it at one flipped bit. The cost grows with the square of the
    // package's size, which is bearable only because this package is small.
    auto flipped = bytes;
    flipped[i] ^= 0x01;
    // Counts the copies that pass, so the test ends in one comparison with zero and not in a check
    // per byte.
    if (lc::Package::verify_backup(flipped, handoff.pin)) ++passed;
  }
  EXPECT_EQ(passed, 0u);
}

}  // namespace
