// Relations between model tables: naming helpers shared by their declarations.
#pragma once

#include <string>
#include <string_view>

namespace vesk_persistence::relations {

// The singular of a plural table name, by English endings on the bytes of the name
// ("categories" → "category", "buses" → "bus", "dishes" → "dish", "tasks" → "task").
std::string singular(std::string_view name);

}  // namespace vesk_persistence::relations
