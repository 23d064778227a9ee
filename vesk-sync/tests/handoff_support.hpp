// A driver of hand-offs for tests: from a cut and its change list it assembles the body (member
// files, receipts, retired members, destination), the destination's genesis checkpoint for its
// first member, and the package with the pin a trusted party would hand over.
#pragma once

#include <vesk_sync/genesis.hpp>
#include <vesk_sync/identity.hpp>
#include <vesk_sync/lifecycle.hpp>
#include <vesk_sync/state.hpp>
#include <vesk_sync/wire.hpp>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace handoff_test {

namespace vs = vesk_sync;
namespace lc = vesk_sync::lifecycle;
using vs::Bytes;
using vs::identity::Identity;
using vs::identity::Space;

template <typename T>
T must(vs::Result<T> result) {
  if (!result) {
    ADD_FAILURE() << "unexpected " << result.error().display();
    std::abort();
  }
  return std::move(*result);
}

template <typename T>
std::string outcome(const vs::Result<T>& result) {
  return result ? std::string("ok") : result.error().display();
}

inline std::string digest_text(std::string_view text) {
  return vs::wire::digest(
      std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

inline Bytes encoded(const Identity& identity) {
  return must(vs::identity::encode(identity));
}

// Member files in actor order, as the journal lists them.
inline std::vector<Bytes> member_files(std::vector<Identity> members) {
  std::sort(members.begin(), members.end(),
            [](const Identity& a, const Identity& b) { return a.actor < b.actor; });
  std::vector<Bytes> out;
  for (const auto& member : members) out.push_back(encoded(member));
  return out;
}

// The files a replica of the destination starts from: its member file, the genesis manifest of
// the given changes written by that member, and the genesis parts.
inline std::vector<vs::Object> genesis_files(const Identity& first,
                                             const std::vector<vs::Change>& changes) {
  vs::genesis::Genesis genesis{std::string(vs::genesis::kKind), first.space, first.actor, 1, {}};
  for (const auto& change : changes) genesis.changes.emplace_back(change, 1);
  const Bytes body = must(vs::identity::encode(genesis));
  const auto manifest = must(vs::state::Manifest::from_genesis(body));
  std::vector<vs::Object> out;
  out.push_back(vs::Object{fmt::format("member-{}.json", first.actor), encoded(first)});
  out.push_back(vs::Object{manifest.name(), must(vs::identity::encode(manifest))});
  for (std::size_t i = 0; i < manifest.parts.size(); ++i) {
    const std::size_t offset = i * vs::state::kPartBytes;
    const std::size_t size = std::min(vs::state::kPartBytes, body.size() - offset);
    out.push_back(vs::Object{manifest.part_name(i),
                             Bytes(body.begin() + static_cast<std::ptrdiff_t>(offset),
                                   body.begin() + static_cast<std::ptrdiff_t>(offset + size))});
  }
  return out;
}

inline std::vector<lc::Entry> entries(const std::vector<vs::Object>& files) {
  std::vector<lc::Entry> out;
  for (const auto& file : files) {
    out.push_back(lc::Entry{file.name, vs::wire::digest(file.bytes), file.bytes.size()});
  }
  return out;
}

// A whole hand-off: body, package and pin.
struct Handoff {
  lc::Body body;
  lc::Package package;
  lc::CheckpointPin pin;
  Identity first;  // the destination's first member

  // Writes the body into the package's manifest again and renews the pin (after an edit).
  void seal() {
    package.manifest = must(vs::identity::encode(lc::Manifest{body}));
    pin = lc::CheckpointPin{body.source, vs::wire::digest(package.manifest), body.cut.profile};
  }
  // Entries of the body from the package's files, then sealed.
  void list_files() {
    body.objects = entries(package.objects);
    seal();
  }
};

// Every member of `members` confirms the cut except those in `retired`; the destination is a
// fresh space of the source's profile whose first member writes the genesis of `changes`.
inline Handoff assemble(const Space& source, const lc::Cut& cut,
                        const std::vector<vs::Change>& changes,
                        const std::vector<Identity>& members,
                        const std::vector<std::string>& retired = {}) {
  Handoff out;
  out.body.source = source;
  out.body.cut = cut;
  out.body.members = member_files(members);
  for (const auto& bytes : out.body.members) {
    const auto member = must(Identity::from_bytes(bytes));
    if (std::ranges::find(retired, member.actor) == retired.end()) {
      out.body.receipts.push_back(lc::Receipt{member.actor, cut});
    }
  }
  out.body.retired = retired;
  out.body.destination = must(Space::make(source.profile));
  out.first = must(Identity::join(out.body.destination));
  out.package.objects = genesis_files(out.first, changes);
  out.list_files();
  return out;
}

}  // namespace handoff_test
