// The address of one field of one record.
#pragma once

#include <vesk_sync/records.hpp>

#include <string>

namespace vesk_sync::record {

struct RecordKey {
  std::string model;
  std::string key;
  std::string field;

  // {"model":…,"key":…,"field":…}; invalid_wire when a text is empty or not UTF-8.
  Result<Bytes> encoded() const;

  friend bool operator==(const RecordKey&, const RecordKey&) = default;
};

}  // namespace vesk_sync::record
