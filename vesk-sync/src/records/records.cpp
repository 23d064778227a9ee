// Plain JSON forms of bookmark values and changes, and record keys.
#include <vesk_sync/record.hpp>
#include <vesk_sync/records.hpp>

#include "json_codec.hpp"

namespace vesk_sync {

Result<Bytes> BookmarkValue::to_json() const {
  return json::to_bytes(*this);
}

// Parsing fills a default-constructed value, returned only if the whole parse succeeds; input need
// not be canonical, so re-encoding may give different bytes.
Result<BookmarkValue> BookmarkValue::from_json(std::span<const std::uint8_t> bytes) {
  return json::from_bytes<BookmarkValue>(bytes);
}

Result<Bytes> Change::to_json() const {
  return json::to_bytes(*this);
}

Result<Change> Change::from_json(std::span<const std::uint8_t> bytes) {
  return json::from_bytes<Change>(bytes);
}

namespace record {

Result<Bytes> RecordKey::encoded() const {
  if (model.empty() || key.empty() || field.empty()) return fail(ErrorKind::invalid_wire);
  try {
    json::Writer out;
    // The call order fixes the member order, and close() must come last since nothing else writes
    // the final brace: a, b, c give {"model":"a","key":"b","field":"c"}.
    json::Fields{out}.text("model", model).text("key", key).text("field", field).close();
    return out.take();
  } catch (const json::WriteFailure&) {
    return fail(ErrorKind::invalid_wire);
  }
}

}  // namespace record
}  // namespace vesk_sync
