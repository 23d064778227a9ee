// SipHash-1-3 over a stream of bytes, with a 128-bit key given as two words. One compression
// round per 8-byte word and three finishing rounds; the last word carries the low byte of the
// message length in its top byte.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

namespace vesk_core {

class SipHasher13 {
 public:
  explicit SipHasher13(std::uint64_t k0 = 0, std::uint64_t k1 = 0)
      : v0_(k0 ^ 0x736f6d6570736575ULL),
        v1_(k1 ^ 0x646f72616e646f6dULL),
        v2_(k0 ^ 0x6c7967656e657261ULL),
        v3_(k1 ^ 0x7465646279746573ULL) {}

  void write(std::span<const std::uint8_t> bytes) {
    const std::uint8_t* at = bytes.data();
    std::size_t left = bytes.size();
    length_ += left;
    // Top up a word begun by an earlier write, then take whole words straight from the input.
    while (filled_ != 0 && left != 0) {
      tail_ |= std::uint64_t{*at++} << (8 * filled_);
      --left;
      if (++filled_ == 8) {
        compress(tail_);
        tail_ = 0;
        filled_ = 0;
      }
    }
    if (left == 0) return;
    for (; left >= 8; at += 8, left -= 8) compress(load_word(at));
    for (std::size_t i = 0; i < left; ++i) tail_ |= std::uint64_t{at[i]} << (8 * i);
    filled_ = static_cast<unsigned>(left);
  }
  void write(std::string_view text) {
    write({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
  }

  std::uint64_t finish() {
    compress(tail_ | (std::uint64_t{length_ & 0xFF} << 56));
    v2_ ^= 0xFF;
    round();
    round();
    round();
    return v0_ ^ v1_ ^ v2_ ^ v3_;
  }

 private:
  // The little-endian word of the eight bytes at `at`.
  static std::uint64_t load_word(const std::uint8_t* at) {
    std::uint64_t word;
    std::memcpy(&word, at, sizeof word);
    if constexpr (std::endian::native == std::endian::big) word = std::byteswap(word);
    return word;
  }
  static constexpr std::uint64_t rotate(std::uint64_t x, int bits) {
    return (x << bits) | (x >> (64 - bits));
  }
  void round() {
    v0_ += v1_;
    v1_ = rotate(v1_, 13);
    v1_ ^= v0_;
    v0_ = rotate(v0_, 32);
    v2_ += v3_;
    v3_ = rotate(v3_, 16);
    v3_ ^= v2_;
    v0_ += v3_;
    v3_ = rotate(v3_, 21);
    v3_ ^= v0_;
    v2_ += v1_;
    v1_ = rotate(v1_, 17);
    v1_ ^= v2_;
    v2_ = rotate(v2_, 32);
  }
  void compress(std::uint64_t word) {
    v3_ ^= word;
    round();
    v0_ ^= word;
  }

  std::uint64_t v0_, v1_, v2_, v3_;
  std::uint64_t tail_ = 0;
  unsigned filled_ = 0;
  std::uint64_t length_ = 0;
};

}  // namespace vesk_core
