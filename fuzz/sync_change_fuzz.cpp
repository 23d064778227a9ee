// Whatever the bytes: a change or bookmark value that reads writes JSON that reads back to it.
#include <vesk_sync/records.hpp>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (auto change = vesk_sync::Change::from_json({data, size})) {
    auto json = change->to_json();
    if (!json) std::abort();
    auto again = vesk_sync::Change::from_json(*json);
    if (!again || *again != *change) std::abort();
  }
  if (auto value = vesk_sync::BookmarkValue::from_json({data, size})) {
    auto json = value->to_json();
    if (!json) std::abort();
    auto again = vesk_sync::BookmarkValue::from_json(*json);
    if (!again || *again != *value) std::abort();
  }
  return 0;
}
