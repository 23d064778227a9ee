/*
 * Keeps the bytes of a secret in one owned heap block and wipes that block before freeing it. Text
 * and copies come in through from_bytes, moves hand the block over and leave the source empty, and
 * move assignment and the destructor both end in release. Printing gives the byte count in place
 * of the content.
 */
#include <vesk_part_keychain/secret.hpp>

#include <vesk_process/env.hpp>

#include <fmt/format.h>

#include <string.h>
#include <cstring>
#include <ostream>
#include <utility>

namespace vesk_part_keychain {

Secret Secret::from(std::string_view text) {
  return from_bytes({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

Secret Secret::from_bytes(std::span<const std::uint8_t> bytes) {
  Secret secret;
  if (!bytes.empty()) {
    secret.data_ = std::make_unique_for_overwrite<std::uint8_t[]>(bytes.size());
    std::memcpy(secret.data_.get(), bytes.data(), bytes.size());
  }
  secret.size_ = bytes.size();
  secret.capacity_ = bytes.size();
  return secret;
}

Secret::Secret(const Secret& other) : Secret(from_bytes(other.bytes())) {}

Secret& Secret::operator=(const Secret& other) {
  // The copy is complete before the move assignment releases the old block, so an allocation that
  // throws leaves this secret as it was.
  if (this != &other) *this = from_bytes(other.bytes());
  return *this;
}

Secret::Secret(Secret&& other) noexcept
    : data_(std::move(other.data_)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)) {}

Secret& Secret::operator=(Secret&& other) noexcept {
  if (this != &other) {
    release();
    data_ = std::move(other.data_);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
  }
  return *this;
}

Secret::~Secret() {
  release();
}

void Secret::release() noexcept {
  // The wipe must come before reset, while the block is still owned. Unlike a plain memset before
  // a free, explicit_bzero is not optimized away.
  if (data_) ::explicit_bzero(data_.get(), capacity_);
  data_.reset();
  size_ = 0;
  capacity_ = 0;
}

std::optional<std::string_view> Secret::as_str() const {
  const std::string_view text(reinterpret_cast<const char*>(data_.get()), size_);
  if (!vesk_process::is_valid_utf8(text)) return std::nullopt;
  return text;
}

bool operator==(const Secret& a, const Secret& b) {
  if (a.size_ != b.size_) return false;
  unsigned char difference = 0;
  // Differences are collected over the full length without an early exit, so the loop count does
  // not tell where two secrets differ.
  for (std::size_t i = 0; i < a.size_; ++i) difference |= a.data_[i] ^ b.data_[i];
  return difference == 0;
}

std::string to_string(const Secret& secret) {
  return fmt::format("Secret({} bytes)", secret.size());
}

std::ostream& operator<<(std::ostream& out, const Secret& secret) {
  return out << to_string(secret);
}

}  // namespace vesk_part_keychain
