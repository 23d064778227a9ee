// Window roots of the element tree: opening, adopting, sizing and removing the roots of windows
// and extra layout roots, and forwarding window requests to the native windows behind them.
#include "../tree/tree_internal.hpp"

#include <vesk_core/tree/access.hpp>
#include <vesk_core/tree/tree.hpp>
#include <vesk_core/tree/window_roots.hpp>

#include <vesk_spec/builtin.hpp>
#include <vesk_spec/chrome_state.hpp>
#include <vesk_spec/window.hpp>

#include <algorithm>
#include <utility>

namespace vesk_core::tree {

// Maintains windows_, the list of layout roots with their sizes, alongside the tree's nodes and
// the toolkit's native windows. Opening inserts a node first and passes its id to the toolkit,
// whose reply decides whether the node gets its view at once, waits for adopt_window_root or is
// released. Requests for one window look up its view through window_view, which answers none for a
// missing node or one without a view, so such calls do nothing. Views that are replaced go to
// pending_releases_ instead of being released on the spot.
std::optional<vesk_spec::View> Tree::window_view(RNode root) const {
  const NodeData* data = node_data(root);
  if (data == nullptr || !data->has_view()) return std::nullopt;
  return data->view;
}

void Tree::resize_entry(WindowEntry& entry, vesk_geometry::Size size) {
  // An unchanged size must not cost a new measure, since the same size can be set repeatedly.
  if (entry.width == size.width && entry.height == size.height) return;
  entry.width = size.width;
  entry.height = size.height;
  mark_needs_measure(entry.root);
}

WindowRootReply Tree::open_window_root(const vesk_spec::WindowOptions& options, bool auxiliary) {
  NodeData data;
  data.kind = vesk_spec::kind::kContainer;
  data.layout = std::make_shared<layout::PassThrough>();
  data.scope = vesk_reactive::Scope::root();
  data.measure_boundary = true;
  const RNode node = insert_node(std::move(data));

  // The node has to exist by now because the toolkit receives its id. The call may change the
  // tree, so the node is looked up again afterwards.
  vesk_spec::OpenedWindow opened = toolkit_->open_window(to_node_id(node), options, auxiliary);
  switch (opened.kind) {
    case vesk_spec::OpenedWindow::Kind::Ready: {
      // The toolkit must not remove the node it is opening: a stale key here is fatal.
      NodeData& root = live(node);
      // The node was inserted without a view, so one found here was set during the call above. It
      // is queued for release before set_view replaces it.
      if (root.has_view()) pending_releases_.emplace_back(root.kind, root.view);
      set_view(node, std::move(opened.root));
      windows_.push_back(WindowEntry{node, std::nullopt, options.width, options.height});
      layout_dirty_ = true;
      return WindowRootReply::Opened{node};
    }
    case vesk_spec::OpenedWindow::Kind::Later:
      // The node stays in the tree with no view and no entry in windows_, so it takes no part in
      // layout until adopt_window_root completes it.
      return WindowRootReply::Deferred{node};
    case vesk_spec::OpenedWindow::Kind::NoWindows:
      break;
  }
  // No window came of it, so the node inserted above is taken out again.
  collect_and_release(node);
  return WindowRootReply::Unsupported{};
}

bool Tree::adopt_window_root(RNode root, void* native_window, vesk_geometry::Size size) {
  // A deferred root may have been removed before its native window arrives. The toolkit is then
  // not asked to adopt it, and the caller learns so from the answer.
  if (node_data(root) == nullptr) return false;
  vesk_spec::View view = toolkit_->adopt(native_window);
  NodeData& data = live(root);
  // Adopting the view the node already holds must not queue it, or the view still in use would be
  // released.
  if (data.has_view() && data.view != view) pending_releases_.emplace_back(data.kind, data.view);
  set_view(root, std::move(view));
  data.needs_measure = true;
  windows_.push_back(WindowEntry{root, std::nullopt, size.width, size.height});
  layout_dirty_ = true;
  return true;
}

void Tree::remove_window_root(RNode root) {
  // A list with a single entry is left alone even if that entry names this root, so
  // set_window_size still finds a front entry. Removing B from A, B leaves A; removing A from A
  // leaves A.
  if (windows_.size() >= 2) {
    // Copied, because the erase below may destroy the element a reference would point to.
    const WindowEntry first = windows_.front();
    std::erase_if(windows_, [&](const WindowEntry& entry) { return entry.root == root; });
    // The list is never emptied: when every entry named this root, the first one stays.
    if (windows_.empty()) windows_.push_back(first);
  }
  remove_subtree(root);
  layout_dirty_ = true;
}

void Tree::add_extra_layout_root(RNode root, vesk_geometry::Size size) {
  const bool present = std::any_of(windows_.begin(), windows_.end(),
                                   [&](const WindowEntry& entry) { return entry.root == root; });
  // A root already listed keeps its entry and its size; the size passed here is ignored.
  // set_root_size is the way to change it.
  if (present) return;
  windows_.push_back(WindowEntry{root, std::nullopt, size.width, size.height});
  layout_dirty_ = true;
}

// Takes the root out of layout only. Its node and subtree stay, unlike in remove_window_root, and
// the list may become empty.
void Tree::drop_extra_layout_root(RNode root) {
  std::erase_if(windows_, [&](const WindowEntry& entry) { return entry.root == root; });
}

void Tree::set_root_size(RNode root, vesk_geometry::Size size) {
  for (WindowEntry& entry : windows_) {
    if (entry.root == root) {
      resize_entry(entry, size);
      return;
    }
  }
}

void Tree::fit_window(RNode root, vesk_geometry::Size size) {
  if (auto view = window_view(root)) toolkit_->fit_window(*view, size.width, size.height);
  // The entry takes the new size at once, with or without a native view, so layout need not wait
  // for the window to report it.
  set_root_size(root, size);
}

void Tree::set_window_size(vesk_geometry::Size size) {
  // The size belongs to the first entry, and front() on an empty list would be undefined.
  if (windows_.empty()) detail::fail_no_window();
  resize_entry(windows_.front(), size);
}

void Tree::close_native_window(RNode root) {
  if (auto view = window_view(root)) toolkit_->close_window(*view);
}

void Tree::focus_native_window(RNode root) {
  if (auto view = window_view(root)) toolkit_->focus_window(*view);
}

void Tree::set_native_window_title(RNode root, std::string_view title) {
  if (auto view = window_view(root)) toolkit_->set_window_title(*view, title);
}

void Tree::apply_window(RNode root, const vesk_spec::WindowRequest& request) {
  if (auto view = window_view(root)) toolkit_->apply_window(*view, request);
}

std::optional<vesk_geometry::Rect> Tree::native_window_frame(RNode root) {
  if (auto view = window_view(root)) return toolkit_->window_frame(*view);
  return std::nullopt;
}

bool Tree::toggle_sidebar(RNode root) {
  // False can mean either that the root has no view or that the toolkit answered so.
  if (auto view = window_view(root)) return toolkit_->toggle_sidebar(*view);
  return false;
}

std::vector<vesk_spec::NodeId> Tree::window_tab_order(RNode root) {
  const auto view = window_view(root);
  if (!view) return {};
  std::vector<vesk_spec::NodeId> order;
  // The result keeps the toolkit's order. A member that matches no listed root is left out, so the
  // answer can be shorter than the tab group.
  for (const vesk_spec::View& member : toolkit_->window_tab_order(*view)) {
    // The toolkit names windows by their content views; the roots of the window list own them.
    for (const WindowEntry& entry : windows_) {
      if (window_view(entry.root) == std::optional<vesk_spec::View>(member)) {
        order.push_back(to_node_id(entry.root));
        break;
      }
    }
  }
  return order;
}

void Tree::group_windows(std::span<const RNode> roots) {
  std::vector<vesk_spec::View> views;
  views.reserve(roots.size());
  // Roots without a view are skipped: three roots with one still deferred give two views. The
  // toolkit is called even if none remain.
  for (const RNode root : roots) {
    if (auto view = window_view(root)) views.push_back(std::move(*view));
  }
  toolkit_->group_windows(views);
}

bool Tree::native_window_tabs() const {
  return toolkit_->native_window_tabs();
}

bool Tree::native_document_tabs() const {
  return toolkit_->native_document_tabs();
}

std::vector<vesk_spec::Monitor> Tree::monitors() {
  return toolkit_->monitors();
}

void Tree::quit_app() {
  toolkit_->quit_app();
}

// Only marks the node and the layout, both within one loan of the tree; no layout pass is
// requested here.
void invalidate_size(RNode node) {
  with_tree([&](TreeOps& tree) {
    tree.mark_needs_measure(node);
    tree.mark_layout_dirty();
  });
}

}  // namespace vesk_core::tree
