// Whatever the bytes: the first byte picks a canonical reader (space, identity, envelope, genesis,
// state, manifest); input it accepts is exactly what the writer makes of the record it read.
#include <vesk_sync/envelope.hpp>
#include <vesk_sync/genesis.hpp>
#include <vesk_sync/identity.hpp>
#include <vesk_sync/state.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <span>

namespace {

using namespace vesk_sync;

void same(std::span<const std::uint8_t> input, const Result<Bytes>& written) {
  if (!written || !std::ranges::equal(*written, input)) std::abort();
}

identity::Space reader_space() {
  return identity::Space{5, "plain-json-v1", "1b4e28ba-2fa1-41d2-883f-0016d3cca427",
                         "vesk-sync:bookmark:5"};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::span<const std::uint8_t> input(data + 1, size - 1);
  switch (data[0] % 6) {
    case 0:
      if (auto space = identity::Space::from_bytes(input)) same(input, space->to_bytes());
      break;
    case 1:
      if (auto identity = identity::Identity::from_bytes(input)) same(input, identity->to_bytes());
      break;
    case 2:
      if (auto transaction = envelope::decode(reader_space(), input)) {
        same(input, envelope::encode(reader_space(), *transaction));
      }
      break;
    case 3:
      if (auto genesis = genesis::Genesis::decode(input)) {
        same(input, identity::encode(*genesis));
        auto state = genesis->state();
        if (!state || !state->validate()) std::abort();
        if (!state::Manifest::from_genesis(input)) std::abort();
      }
      break;
    case 4:
      if (auto state = state::State::decode(input)) {
        same(input, state->encode());
        auto joined = state->join(*state);
        if (!joined || *joined != *state) std::abort();
      }
      break;
    case 5: {
      // The manifest's own name is taken from its digest field, so any accepted input names itself.
      auto manifest = identity::decode<state::Manifest>(input, state::kMaxManifestBytes);
      if (!manifest) break;
      same(input, identity::encode(*manifest));
      if (auto checked = state::Manifest::decode(manifest->name(), input, manifest->space)) {
        if (*checked != *manifest) std::abort();
        for (const auto& name : checked->names()) {
          if (!state::object_name(name)) std::abort();
        }
      }
      break;
    }
  }
  return 0;
}
