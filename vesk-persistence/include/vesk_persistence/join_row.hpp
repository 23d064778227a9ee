// One pair of a join relation as held in memory: the left and right rows' key handles and the
// pair's position among the left row's members. Join rows live in a keyed model store of their
// own, which the container saves like any model table.
#pragma once

#include <vesk_model/key.hpp>
#include <vesk_model/store.hpp>
#include <vesk_model/value.hpp>

#include <cstdint>
#include <string_view>

namespace vesk_persistence::relations {

struct JoinRow {
  std::uint64_t left = 0;
  std::uint64_t right = 0;
  // 0.0 when the relation is not ordered.
  double position = 0.0;

  vesk_model::Key key() const { return vesk_model::Key::pair(left, right); }
  // The one field is "position", a double.
  vesk_model::AnyValue read_field(std::string_view name) const {
    return name == "position" ? vesk_model::AnyValue::of(position) : vesk_model::AnyValue();
  }
  bool apply_field(std::string_view name, const vesk_model::AnyValue& value) {
    const double* number = value.get<double>();
    if (name != "position" || !number) return false;
    position = *number;
    return true;
  }
  friend bool operator==(const JoinRow&, const JoinRow&) = default;
};

using JoinStore = vesk_model::Store<vesk_model::Keyed<JoinRow>>;

}  // namespace vesk_persistence::relations
