// Hooks for tests of the publisher's group, per thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace vesk_piece_hollin::testing {

// Forgets the session signal (a test whose runtime was reset starts a fresh one).
void forget_session();
// The current registration number.
std::uint64_t registration();
// Uses `bytes` as the mark instead of the resource (nothing: no mark); `reread_mark` goes back
// to reading the resource once.
void set_mark(std::optional<std::vector<std::uint8_t>> bytes);
void reread_mark();

}  // namespace vesk_piece_hollin::testing
