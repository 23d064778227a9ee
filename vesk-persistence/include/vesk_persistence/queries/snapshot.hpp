// The names compilation needs, copied from a container's registrations at one moment, so that
// compiling a query borrows nothing of the container.
#pragma once

#include <vesk_persistence/container.hpp>
#include <vesk_persistence/queries/fetch.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

namespace vesk_persistence {

// The names of a to-one relation as the query layer sees them.
struct RelInfo {
  std::string_view owner;
  std::string_view name;
  std::string_view owner_col;
  std::string_view target;
  std::string_view target_key;
  std::string_view inverse;
  std::string_view target_col;
};

// The names of a join relation as the query layer sees them.
struct JoinInfo {
  std::string_view join_model;
  std::string_view owner;
  std::string_view name;
  std::string_view owner_key;
  std::string_view target;
  std::string_view target_key;
  std::string_view join_owner_col;
  std::string_view join_target_col;
  std::optional<std::string_view> inverse;
};

struct TableInfo {
  std::string model;
  std::string table_sql;
  std::string key;
  // The full-text table's SQL name and its quoted bare name.
  std::optional<std::pair<std::string, std::string>> fts;
  // Latitude column, longitude column, the spatial table's SQL name.
  std::optional<std::tuple<std::string, std::string, std::string>> geo;
  std::string fts_key;
};

class SqlSnapshot final : public queries::SqlIndex {
 public:
  std::vector<TableInfo> tables;
  std::vector<RelInfo> rels;
  std::vector<JoinInfo> joins;
  std::vector<FkSpec> fks;
  bool has_fold = true;

  std::optional<queries::RelSql> relation(std::string_view model,
                                          std::string_view name) const override;
  std::optional<std::string> key_of(std::string_view model) const override;
  std::string table_sql(std::string_view model) const override;
  std::optional<std::pair<std::string, std::string>> fts_of(std::string_view model) const override;
  std::string fts_key_of(std::string_view model) const override;
  std::optional<std::string> geo_of(std::string_view model, std::string_view lat,
                                    std::string_view lon) const override;
  bool unicode_fold() const override { return has_fold; }

 private:
  const TableInfo* find(std::string_view model) const;
};

}  // namespace vesk_persistence
