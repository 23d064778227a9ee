// Whatever the bytes: a transaction that reads and encodes reads back from its own JSON to the
// same record, and that JSON encodes to itself.
#include <vesk_sync/wire.hpp>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using vesk_sync::wire::Transaction;
  auto read = Transaction::from_json({data, size});
  if (!read) return 0;
  auto json = read->encode();
  if (!json) return 0;
  auto again = Transaction::from_json(*json);
  if (!again || *again != *read) std::abort();
  auto json_again = again->encode();
  if (!json_again || *json_again != *json) std::abort();
  if (json->size() > vesk_sync::wire::kMaxTransactionBytes) std::abort();
  return 0;
}
