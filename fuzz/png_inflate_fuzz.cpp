// Arbitrary bytes as a raw deflate stream: a limited inflate gives a prefix of the whole output
// and fails only where the whole read fails too.
#include <vesk_script/png.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::size_t limit = data[0] * 64u + data[1];
  const std::span<const std::uint8_t> stream(data + 2, size - 2);
  const auto limited = vesk_script::png::inflate_up_to(stream, limit);
  const auto whole = vesk_script::png::inflate(stream);
  if (limited && whole) {
    if (limited->size() > whole->size()) std::abort();
    if (!std::equal(limited->begin(), limited->end(), whole->begin())) std::abort();
    if (limited->size() < limit && limited->size() != whole->size()) std::abort();
  }
  // A limited read sees only a prefix of what a whole read got through.
  if (!limited && whole) std::abort();
  return 0;
}
