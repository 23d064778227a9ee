// Generated edit histories of several devices: every copy's registers match a model of which
// writes each copy knows, copies survive their JSON form byte for byte, and the merge is
// commutative, associative and idempotent. Each run prints its seed; VESKAPP_MODEL_SEED replays
// one.
#include <veskapp/model/document.hpp>

#include "model_fixtures.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace veskapp::model {
namespace {

// Random writes and merges run on several Document copies while a plain set model follows along: a
// write is an index into History::writes_, and a copy knows a set of such indexes per field. Each
// step changes one copy, rebuilds its expected registers from those sets and compares. The first
// test then puts the final copies through JSON and the join laws; the second uses the same kind of
// histories to compare bulk reads with single reads. All choices come from one generator, so the
// seed fixes the whole run.
struct Write {
  std::string actor;
  std::string value;
  std::uint64_t counter = 0;
  std::set<std::size_t> replaced;  // The writes of the field its copy knew when it was made.
};

// One device: its copy, and per field the writes that copy knows.
struct Replica {
  std::string actor;
  Document document;
  // Holds indexes into History::writes_. A field has an entry only once a write of it is known,
  // which lets check compare the number of entries with the number of fields.
  std::map<std::string, std::set<std::size_t>> known;
};

struct Field {
  std::string name;
  std::vector<std::string> values;
};

const std::vector<Field> kFields = {
    {"title", {"", "plan", "plan", "tab\there", "caf\xC3\xA9 / \"q\"", "\x01"}},
    {"done", {"0", "1"}},
    {"star", {"0", "1"}},
    {"due", {"", "2025-01-31", "2024-02-29"}},
    {"tag:home", {"0", "1"}},
};

std::uint64_t seed_for_run() {
  if (const char* fixed = std::getenv("VESKAPP_MODEL_SEED"))
    return std::strtoull(fixed, nullptr, 10);
  return (static_cast<std::uint64_t>(std::random_device{}()) << 32) | std::random_device{}();
}

class History {
 public:
  // The generator is held by reference and must outlive the history. Successive histories draw on
  // from where the last one stopped, so replaying a late run means replaying the earlier ones.
  History(std::mt19937_64& random, std::size_t actors) : random_(random) {
    Document base = Document::make(testing::kId, Kind::task);
    for (std::size_t i = 0; i < actors; ++i) {
      char actor[40];
      // 31 hex digits and one closing character make a 32-character actor id: i = 1 gives 27
      // zeros, "1111" and "a". The factor i keeps the ids distinct.
      std::snprintf(actor, sizeof actor, "%031zx%c", i * 0x1111, "0a5f"[i % 4]);
      replicas_.push_back(Replica{actor, {}, {}});
    }
    EXPECT_FALSE(base.set(replicas_[0].actor, "title", "start"));
    // Write 0 is the start that all copies share. Its counter 1 is the model's own statement about
    // a first write, and check holds the copies to it.
    writes_.push_back(Write{replicas_[0].actor, "start", 1, {}});
    for (auto& replica : replicas_) {
      replica.document = base;
      replica.known["title"] = {0};
    }
  }

  void step() {
    const std::size_t r = pick(replicas_.size());
    if (pick(10) < 6) {
      const Field& field = kFields[pick(kFields.size())];
      write(replicas_[r], field.name, field.values[pick(field.values.size())]);
    } else {
      absorb(replicas_[r], replicas_[pick(replicas_.size())]);
    }
    check(replicas_[r]);
  }

  const std::vector<Replica>& replicas() const { return replicas_; }

 private:
  std::size_t pick(std::size_t bound) {
    // Both ends are inclusive, so bound must be at least 1; 0 would wrap to the largest size_t.
    return std::uniform_int_distribution<std::size_t>(0, bound - 1)(random_);
  }

  // Starts from all known writes and erases those that another known write replaced. If writes 1
  // and 2 were each made knowing only 0, then {0, 1, 2} leaves {1, 2}, two concurrent values; a
  // later write 3 that knew all three leaves {3}.
  std::set<std::size_t> expected_tips(const std::set<std::size_t>& known) const {
    std::set<std::size_t> tips = known;
    for (const std::size_t w : known) {
      for (const std::size_t replaced : writes_[w].replaced) tips.erase(replaced);
    }
    return tips;
  }

  void write(Replica& replica, const std::string& name, const std::string& value) {
    std::set<std::size_t>& known = replica.known[name];
    const auto tips = expected_tips(known);
    const Document before = replica.document;
    ASSERT_FALSE(replica.document.set(replica.actor, name, value)) << name << "=" << value;
    // A lone tip with the same value makes the write a no-op, so the model records nothing. With
    // two concurrent tips even an equal value counts as a new write, since it replaces both.
    if (tips.size() == 1 && writes_[*tips.begin()].value == value) {
      EXPECT_EQ(replica.document, before) << "rewriting the current value changed the copy";
      return;
    }
    const std::uint64_t counter = replica.document.fields.at(name).seen.at(replica.actor);
    // known is copied before the new index joins it. The other way round the write would list
    // itself as replaced and expected_tips would drop it.
    writes_.push_back(Write{replica.actor, value, counter, known});
    known.insert(writes_.size() - 1);
  }

  void absorb(Replica& into, const Replica& from) {
    auto merged = into.document.join(from.document);
    ASSERT_TRUE(merged) << "copies of one history failed to merge";
    into.document = std::move(*merged);
    for (const auto& [name, writes] : from.known)
      into.known[name].insert(writes.begin(), writes.end());
  }

  // The copy's registers hold exactly the known writes that no known write replaced, and the
  // highest known counter of each actor.
  void check(const Replica& replica) const {
    // Equal counts, together with at() for each known name, rule out both a missing and an extra
    // field.
    ASSERT_EQ(replica.document.fields.size(), replica.known.size());
    for (const auto& [name, known] : replica.known) {
      const Register& actual = replica.document.fields.at(name);
      Register expected;
      for (const std::size_t w : known) {
        auto& counter = expected.seen[writes_[w].actor];
        counter = std::max(counter, writes_[w].counter);
      }
      for (const std::size_t w : expected_tips(known)) {
        // An actor writes only on its own copy, which knows all its earlier writes, so at most one
        // of its writes is still a tip and no entry overwrites another.
        expected.tips.insert_or_assign(writes_[w].actor, writes_[w].value);
      }
      ASSERT_EQ(actual, expected) << "field " << name;
    }
  }

  std::mt19937_64& random_;
  std::vector<Replica> replicas_;
  std::vector<Write> writes_;
};

void expect_round_trip(const Document& document) {
  const auto text = document.encode();
  ASSERT_TRUE(text);
  const auto back = Document::decode(document.id, *text);
  ASSERT_TRUE(back) << *text;
  EXPECT_EQ(*back, document);
  EXPECT_EQ(back->encode(), text);
}

void expect_join_laws(const Document& a, const Document& b, const Document& c) {
  const auto ab = a.join(b);
  ASSERT_TRUE(ab);
  EXPECT_EQ(b.join(a), ab) << "commutative";
  EXPECT_EQ(a.join(a), a) << "idempotent";
  EXPECT_EQ(ab->join(b), ab) << "absorbing a copy twice";
  const auto bc = b.join(c);
  ASSERT_TRUE(bc);
  EXPECT_EQ(ab->join(c), a.join(*bc)) << "associative";
}

TEST(DocumentHistories, CopiesFollowTheModelSurviveJsonAndMergeLawfully) {
  const std::uint64_t seed = seed_for_run();
  std::cout << "document history seed: " << seed << std::endl;
  SCOPED_TRACE("VESKAPP_MODEL_SEED=" + std::to_string(seed));
  std::mt19937_64 random(seed);
  for (int run = 0; run < 150; ++run) {
    SCOPED_TRACE("history " + std::to_string(run));
    // Three to five copies; with at least three, the copies i, i + 1 and i + 2 below are all
    // different.
    const std::size_t actors = 3 + random() % 3;
    History history(random, actors);
    for (int step = 0; step < 60; ++step) {
      history.step();
      // A failed ASSERT inside a helper leaves only that helper, so the loop has to ask.
      if (::testing::Test::HasFatalFailure()) return;
    }
    const auto& replicas = history.replicas();
    for (const auto& replica : replicas) expect_round_trip(replica.document);
    for (std::size_t i = 0; i < replicas.size(); ++i) {
      expect_join_laws(replicas[i].document, replicas[(i + 1) % replicas.size()].document,
                       replicas[(i + 2) % replicas.size()].document);
    }
    if (::testing::Test::HasFailure()) return;
  }
}

// Reading many fields in one pass gives what reading them one by one gives, on copies whose
// registers hold concurrent writes (a "1" of "done" winning among them), for names present and
// absent, before, between and after the fields.
TEST(DocumentHistories, OnePassReadsAndTagsGiveWhatGetGives) {
  const std::uint64_t seed = seed_for_run();
  SCOPED_TRACE("VESKAPP_MODEL_SEED=" + std::to_string(seed));
  std::mt19937_64 random(seed);
  const std::vector<std::vector<std::string_view>> name_sets = {
      {"body", "day", "done", "due", "parent", "star", "tag:home", "tag:zz", "title", "trash"},
      {"due", "title"},
      {"a", "zz"},
      {},
  };
  std::size_t several_tips = 0;
  for (int run = 0; run < 40; ++run) {
    History history(random, 3 + random() % 3);
    for (int step = 0; step < 40; ++step) history.step();
    for (const auto& replica : history.replicas()) {
      const Document& document = replica.document;
      for (const auto& [name, reg] : document.fields) several_tips += reg.tips.size() > 1;
      for (const auto& names : name_sets) {
        // No write uses "unset", so a slot that get_each leaves untouched cannot match get.
        std::vector<std::string_view> values(names.size(), "unset");
        document.get_each(names, values);
        for (std::size_t i = 0; i < names.size(); ++i) {
          ASSERT_EQ(values[i], document.get(names[i])) << names[i];
        }
      }
      std::vector<std::string> tags;
      for (const auto& [name, reg] : document.fields) {
        if (name.starts_with(kTagPrefix) && document.get(name) == "1") {
          tags.push_back(name.substr(kTagPrefix.size()));
        }
      }
      ASSERT_EQ(document.tags(), tags);
    }
  }
  EXPECT_GT(several_tips, 0u);  // the histories did make concurrent values
}

}  // namespace
}  // namespace veskapp::model
