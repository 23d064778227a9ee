// The platform's share sheet with the application's own actions beside the platform's: each
// sheet registers its actions as menu actions, and the next sheet forgets them again.
#pragma once

#include <vesk_process/support.hpp>
#include <vesk_spec/symbol.hpp>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vesk_core::tree {

// One of the application's own actions of a share sheet: its title, an optional symbol and what
// choosing it runs.
struct ShareActionSpec {
  std::string title;
  std::optional<vesk_spec::Symbol> symbol;
  std::function<void()> callback;
};

// Shows the share sheet for `item` (read as a URL by the desktop back end) with `subject` and
// the actions, anchored on the node with the element id when one is found. The actions of the
// previous sheet are forgotten first; the new ones stay registered (SHARE_ACTION_IDS) until the
// next sheet. False when the sheet could not be shown. Main thread; one tree access.
bool present_share(std::string item, std::string subject, std::vector<ShareActionSpec> actions,
                   std::optional<std::string> anchor_id);

// How far the back end supports the share sheet.
vesk_process::Support share_support();

}  // namespace vesk_core::tree
