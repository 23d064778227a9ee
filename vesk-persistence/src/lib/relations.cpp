/*
 * Turns a plural name into its singular by English spelling rules alone, with no list of
 * exceptions.
 */
#include <vesk_persistence/relations.hpp>

namespace vesk_persistence::relations {

namespace {

std::string drop_trailing_s(std::string_view name) {
  if (name.ends_with('s')) name.remove_suffix(1);
  return std::string(name);
}

}  // namespace

std::string singular(std::string_view name) {
  if (name.size() <= 2) return drop_trailing_s(name);
  if (name.ends_with("ies")) return std::string(name.substr(0, name.size() - 3)) + "y";
  // Has to come before the plain rule, which would turn `boxes` into `boxe`; here two letters go
  // and `box` is left.
  if (name.ends_with("ses") || name.ends_with("xes") || name.ends_with("zes")) {
    return std::string(name.substr(0, name.size() - 2));
  }
  if (name.size() == 3) return drop_trailing_s(name);
  if (name.ends_with("ches") || name.ends_with("shes")) {
    return std::string(name.substr(0, name.size() - 2));
  }
  return drop_trailing_s(name);
}

}  // namespace vesk_persistence::relations
