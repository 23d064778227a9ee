// A small model for the persistence tests: an integer key and one editable text field, "name".
// `Table` gives the schema (its table name and column flags); reading a row whose name is not
// text fails.
#pragma once

#include <vesk_persistence/model.hpp>

#include <vesk_model/change.hpp>

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace persistence_test {

template <typename Table>
struct NamedModel {
  std::int64_t id = 0;
  std::string name;

  vesk_model::Key key() const { return vesk_model::Key::integer(static_cast<std::uint64_t>(id)); }
  vesk_model::AnyValue read_field(std::string_view field) const {
    return field == "name" ? vesk_model::AnyValue::of(name) : vesk_model::AnyValue();
  }
  bool apply_field(std::string_view field, const vesk_model::AnyValue& value) {
    const auto* text = value.get<std::string>();
    if (field != "name" || !text) return false;
    name = *text;
    return true;
  }
  static vesk_persistence::ModelSchema schema() { return Table::schema(); }
  std::vector<vesk_persistence::Value> to_row() const {
    return {vesk_persistence::Value(id), vesk_persistence::Value(name)};
  }
  static vesk_persistence::DbResult<NamedModel> from_row(const vesk_persistence::Row& row) {
    auto id_value = row.get(0).as_int();
    if (!id_value) return std::unexpected(id_value.error());
    const vesk_persistence::Value cell = row.get(1);
    auto text = cell.as_text();
    if (!text) return std::unexpected(text.error());
    return NamedModel{*id_value, std::string(*text)};
  }
};

// The schema of a named model stored in `table`: "id" the integer primary key, "name" text.
inline vesk_persistence::ModelSchema named_schema(const char* table) {
  return {table, {{"id", "id", "INTEGER", true}, {"name", "name", "TEXT"}}};
}

}  // namespace persistence_test
