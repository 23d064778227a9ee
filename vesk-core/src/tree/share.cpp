// The share sheet with the application's own actions: the actions of the last sheet live as menu
// actions until the next sheet replaces them.
#include <vesk_core/menu.hpp>
#include <vesk_core/tree/access.hpp>
#include <vesk_core/tree/cells.hpp>
#include <vesk_core/tree/share.hpp>

#include <vesk_spec/share.hpp>

#include <utility>

namespace vesk_core::tree {

bool present_share(std::string item, std::string subject, std::vector<ShareActionSpec> actions,
                   std::optional<std::string> anchor_id) {
  const std::vector<std::uint64_t> previous =
      SHARE_ACTION_IDS.with([](auto& ids) { return std::exchange(ids, {}); });
  for (const std::uint64_t id : previous) menu::forget_action(id);

  vesk_spec::share::ShareSpec spec{std::move(item), std::move(subject), {}};
  spec.actions.reserve(actions.size());
  for (ShareActionSpec& action : actions) {
    const std::uint64_t id = menu::register_menu_action(std::move(action.callback));
    SHARE_ACTION_IDS.with([&](auto& ids) { ids.push_back(id); });
    spec.actions.push_back(
        vesk_spec::share::ShareAction{std::move(action.title), id, action.symbol});
  }

  return with_tree([&](TreeOps& tree) {
    std::optional<RNode> anchor;
    if (anchor_id) anchor = tree.find_by_id(*anchor_id);
    return tree.share(spec, anchor);
  });
}

vesk_process::Support share_support() {
  return with_tree([](TreeOps& tree) { return tree.share_support(); });
}

}  // namespace vesk_core::tree
