// The icon of a menu item, toolbar item, status item or control: a built-in symbol or the name of
// an image.
#pragma once

#include <string>
#include <variant>

#include "vesk_spec/resource.hpp"
#include "vesk_spec/symbol.hpp"

namespace vesk_spec {

// Equal when both are the same symbol or both name the same image (exact bytes).
struct Icon : std::variant<Symbol, std::string> {
  using variant::variant;
  Icon(const char* name) : variant(std::string(name)) {}
  Icon(const resource::ImageName& name) : variant(name.str()) {}
  Icon(const resource::VectorName& name) : variant(name.str()) {}

  const Symbol* symbol() const { return std::get_if<Symbol>(this); }
  // The image name, or null for a symbol.
  const std::string* name() const { return std::get_if<std::string>(this); }

  bool operator==(const Icon& other) const;
};

}  // namespace vesk_spec
