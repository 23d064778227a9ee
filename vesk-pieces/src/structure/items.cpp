#include <vesk_pieces/structure/items.hpp>
#include <vesk_pieces/structure/key_token.hpp>

#include <vesk_log/fatal.hpp>

#include <fmt/core.h>

namespace vesk_pieces::structure {

namespace detail {

void fail_borrowed(const char* what) {
  vesk::fatal(fmt::format(
      "vesk-pieces: the {} of a keyed source is already borrowed (a key function refreshed "
      "the source it belongs to)",
      what));
}

}  // namespace detail

namespace {

std::uint64_t rotl(std::uint64_t x, int b) {
  return (x << b) | (x >> (64 - b));
}

struct SipState {
  std::uint64_t v0 = 0x736f6d6570736575ULL;
  std::uint64_t v1 = 0x646f72616e646f6dULL;
  std::uint64_t v2 = 0x6c7967656e657261ULL;
  std::uint64_t v3 = 0x7465646279746573ULL;

  void round() {
    v0 += v1;
    v1 = rotl(v1, 13);
    v1 ^= v0;
    v0 = rotl(v0, 32);
    v2 += v3;
    v3 = rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = rotl(v1, 17);
    v1 ^= v2;
    v2 = rotl(v2, 32);
  }

  void compress(std::uint64_t word) {
    v3 ^= word;
    round();
    v0 ^= word;
  }
};

// Streams bytes through SipHash-1-3 without copying the message.
class Hasher {
 public:
  void write(std::span<const std::uint8_t> bytes) {
    for (std::uint8_t byte : bytes) {
      tail_ |= static_cast<std::uint64_t>(byte) << (8 * filled_);
      ++length_;
      if (++filled_ == 8) {
        state_.compress(tail_);
        tail_ = 0;
        filled_ = 0;
      }
    }
  }

  std::uint64_t finish() {
    state_.compress(tail_ | (static_cast<std::uint64_t>(length_ & 0xFF) << 56));
    state_.v2 ^= 0xFF;
    state_.round();
    state_.round();
    state_.round();
    return state_.v0 ^ state_.v1 ^ state_.v2 ^ state_.v3;
  }

 private:
  SipState state_;  // both keys are 0, so the constants stay as they are
  std::uint64_t tail_ = 0;
  unsigned filled_ = 0;
  std::uint64_t length_ = 0;
};

}  // namespace

std::uint64_t siphash13(std::span<const std::uint8_t> message) {
  Hasher hasher;
  hasher.write(message);
  return hasher.finish();
}

std::uint64_t key_token(std::string_view key) {
  static constexpr std::uint8_t kEnd[1] = {0xFF};
  Hasher hasher;
  hasher.write({reinterpret_cast<const std::uint8_t*>(key.data()), key.size()});
  hasher.write(kEnd);
  return hasher.finish();
}

std::uint64_t key_token(std::uint64_t key) {
  std::uint8_t bytes[8];
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<std::uint8_t>(key >> (8 * i));
  return siphash13(bytes);
}

}  // namespace vesk_pieces::structure
