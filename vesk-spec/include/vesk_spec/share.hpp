// A share request: the item to share and the application's own actions offered beside the
// platform's.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "vesk_spec/symbol.hpp"

namespace vesk_spec::share {

// Choosing the action raises a menu action event with `action`.
struct ShareAction {
  std::string title;
  std::uint64_t action = 0;
  std::optional<Symbol> symbol;

  bool operator==(const ShareAction&) const = default;
};

struct ShareSpec {
  std::string item;     // the shared item; read as a URL by back ends that share links
  std::string subject;  // a second text carried with it
  std::vector<ShareAction> actions;

  bool operator==(const ShareSpec&) const = default;
};

}  // namespace vesk_spec::share
