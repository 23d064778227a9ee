/*
 * Hands a share request to the tree layer, reading titles once and moving the rest out, so a Share
 * is used up by presenting it.
 */
#include <vesk_pieces/chrome/share.hpp>

#include <vesk_core/tree/share.hpp>

namespace vesk_pieces::menus {

bool Share::present() && {
  std::vector<vesk_core::tree::ShareActionSpec> lowered;
  lowered.reserve(actions_.size());
  for (ShareAction& one : actions_) {
    std::function<void()> callback;
    // An entry without an action passes on an empty std::function.
    if (one.action) callback = [action = one.action] { (*action)(); };
    lowered.push_back({one.title.initial(), std::move(one.icon), std::move(callback)});
  }
  return vesk_core::tree::present_share(std::move(item_), std::move(subject_), std::move(lowered),
                                        std::move(anchor_));
}

vesk_process::Support share_support() {
  return vesk_core::tree::share_support();
}

}  // namespace vesk_pieces::menus
