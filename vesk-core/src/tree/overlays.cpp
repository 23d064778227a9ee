// The element tree's transient surfaces: popovers anchored on a node, toasts, the hand-off of
// presentations and of the share sheet to the back end, presented pages, and links opened
// outside the application.
#include "tree_internal.hpp"

#include <vesk_core/layout.hpp>
#include <vesk_core/tree/events.hpp>
#include <vesk_core/tree/links.hpp>
#include <vesk_core/tree/tree.hpp>

#include <vesk_spec/present.hpp>
#include <vesk_spec/share.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <utility>

namespace vesk_core::tree {

// Refuses without side effects when the anchor yields no native view, when the content has no view
// of its own, or when the anchor already has a popover. A node anchors at most one popover at a
// time, and after a refusal the content still belongs to the caller.
bool Tree::open_popover(RNode anchor, RNode content) {
  const std::optional<RNode> host = native_view_of(anchor);
  if (!host) return false;
  const NodeData* content_data = node_data(content);
  if (content_data == nullptr || !content_data->has_view()) return false;
  if (popovers_.contains(anchor)) return false;

  const vesk_geometry::Size size = measure_popover(anchor, content);
  // Copies of the two views, so the toolkit call doesn't lean on a pointer into the node store.
  // The anchor view is that of the host found above, which need not be the anchor node itself.
  const vesk_spec::View anchor_view = live(*host).view;
  const vesk_spec::View content_view = live(content).view;
  if (!toolkit_->open_popover(anchor_view, content_view, to_node_id(content), size.width,
                              size.height)) {
    return false;
  }
  // Recorded only once the back end has accepted. The two records go together: closing or removing
  // either node looks for both, and the window entry's anchor is what marks it as a popover rather
  // than the main window.
  popovers_.emplace(anchor, content);
  windows_.push_back(WindowEntry{content, anchor, size.width, size.height});
  layout_dirty_ = true;
  // Laid out at once, as the layout pass lays out a window root.
  layout::measure_node(*this, content, layout::SizeProposal{size.width, size.height});
  layout::place_node(*this, content, vesk_geometry::Rect{{0, 0}, size}, true);
  return true;
}

// The native popover closes only if exactly this pair is recorded, but the content subtree is
// removed whenever it is still alive. A second call with the same pair finds neither record nor
// node and does nothing.
void Tree::close_popover(RNode anchor, RNode content) {
  if (auto found = popovers_.find(anchor); found != popovers_.end() && found->second == content) {
    // Both records go before `remove_subtree` runs, since the release walk closes popovers it
    // still finds recorded and would close this one twice.
    popovers_.erase(found);
    std::erase_if(windows_, [&](const WindowEntry& entry) { return entry.root == content; });
    if (const NodeData* data = node_data(content); data != nullptr && data->has_view()) {
      const vesk_spec::View view = data->view;
      toolkit_->close_popover(view);
    }
  }
  if (node_data(content) != nullptr) remove_subtree(content);
}

// The toast is dropped without notice when no native view can be found for the node.
void Tree::show_toast(RNode node, std::string_view text) {
  const std::optional<RNode> host = native_view_of(node);
  if (!host) return;
  const vesk_spec::View view = live(*host).view;
  toolkit_->show_toast(view, text);
}

void Tree::present(std::uint64_t request, const vesk_spec::present::PresentSpec& spec) {
  toolkit_->present(request, spec);
}

void Tree::dismiss(std::uint64_t request) {
  toolkit_->dismiss(request);
}

void Tree::set_presented(RNode node, bool presented) {
  // The views at the top of the subtree: a node with a view stands for everything below it.
  std::vector<RNode> work{node};
  while (!work.empty()) {
    const RNode current = work.back();
    work.pop_back();
    const NodeData* data = node_data(current);
    if (data == nullptr) continue;
    if (data->has_view()) {
      const vesk_spec::View view = data->view;
      toolkit_->set_presented(view, presented);
    } else {
      // For a view-less node with children A (has a view) and B (view-less, holding C with a
      // view), the toolkit is told about C and A, and nothing beneath them.
      work.insert(work.end(), data->children.begin(), data->children.end());
    }
  }
}

vesk_process::Support Tree::share_support() const {
  return toolkit_->share_support();
}

// An anchor that is gone or has no view of its own doesn't stop the sheet: the toolkit then gets
// an empty view. No ancestor is searched for one.
bool Tree::share(const vesk_spec::share::ShareSpec& spec, std::optional<RNode> anchor) {
  vesk_spec::View view;
  if (anchor) {
    if (const NodeData* data = node_data(*anchor); data != nullptr && data->has_view()) {
      view = data->view;
    }
  }
  return toolkit_->share(spec, view);
}

void Tree::open_url(std::string_view url) {
  if (!check_url_scheme(url)) return;
  toolkit_->open_url(url);
}

std::expected<vesk_spec::applications::ApplicationHandlers,
              vesk_spec::applications::ApplicationError>
Tree::application_handlers(const vesk_spec::applications::ApplicationQuery& query) {
  return toolkit_->application_handlers(query);
}

void Tree::open_url_with_application(std::string_view url, std::string_view application,
                                     OpenCompletion completion) {
  if (!check_url_scheme(url)) {
    // Without a completion there is nobody to tell, so the refused link is simply dropped.
    if (!completion) return;
    const std::optional<std::string_view> scheme = url_scheme(url);
    vesk_spec::applications::ApplicationError error{
        vesk_spec::applications::ApplicationError::Kind::OpenFailed,
        scheme ? fmt::format("links of scheme \"{}\" may not be opened", *scheme)
               : std::string("the link has no scheme that may be opened")};
    // Told after this tree access, so that the completion may use the tree.
    run_posted_or_defer([completion = std::move(completion), error = std::move(error)]() mutable {
      completion(std::unexpected(std::move(error)));
    });
    return;
  }
  toolkit_->open_url_with_application(url, application, std::move(completion));
}

}  // namespace vesk_core::tree
