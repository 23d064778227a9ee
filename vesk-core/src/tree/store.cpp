// The node store and the structural operations of the element tree: creating, attaching,
// moving, re-ordering and removing nodes, keeping every native view at its native index in the
// view of its nearest native ancestor, and releasing removed subtrees.
#include "tree_internal.hpp"

#include <vesk_core/gesture.hpp>
#include <vesk_core/tree/tree.hpp>

#include <vesk_log/fatal.hpp>
#include <vesk_log/log.hpp>
#include <vesk_spec/keys.hpp>

#include <algorithm>
#include <limits>
#include <memory>
#include <new>
#include <stdexcept>
#include <utility>

namespace vesk_core::tree {

namespace detail {
void fail_stale_key() {
  vesk::fatal("vesk-core: stale node key");
}
void fail_no_window() {
  vesk::fatal("vesk-core: the element tree has no window entry (index out of range)");
}
}  // namespace detail

Tree::Tree(std::unique_ptr<vesk_spec::Toolkit> toolkit, vesk_spec::View content_view, double width,
           double height)
    : toolkit_(std::move(toolkit)) {
  NodeData root;
  root.kind = "vesk.container";
  root.layout = std::make_shared<layout::PassThrough>();
  root.scope = vesk_reactive::Scope::root();
  root.view = std::move(content_view);
  root.measure_boundary = true;
  const RNode root_key = insert_node(std::move(root));
  windows_.push_back(WindowEntry{root_key, std::nullopt, width, height});
}

Tree::~Tree() = default;

// ---- Node records ----

namespace {

// The position of `child` among `children` (their count when it is not there), looked for from
// both ends at once: a child near either end, such as one just appended, is found in as many
// steps as it lies from that end, as `native_index_of_child` sums the shorter side.
std::size_t position_of(const std::vector<RNode>& children, RNode child) {
  std::size_t front = 0;
  std::size_t back = children.size();
  while (front < back) {
    if (children[front] == child) return front;
    --back;
    if (children[back] == child) return back;
    ++front;
  }
  return children.size();
}

}  // namespace

const vesk_spec::A11yProps& NodeData::default_a11y() {
  static const vesk_spec::A11yProps none;
  return none;
}

// ---- Layout caches ----

MeasureCache::Block* MeasureCache::make_block(std::uint16_t capacity) {
  void* memory = ::operator new(sizeof(Block) + std::size_t{capacity} * sizeof(MeasureEntry));
  Block* block = new (memory) Block();
  block->capacity = capacity;
  return block;
}

void MeasureCache::release() {
  if (block_ == nullptr) return;
  block_->~Block();
  ::operator delete(block_);
  block_ = nullptr;
}

void MeasureCache::reserve(std::uint16_t capacity) {
  if (block_ != nullptr && block_->capacity >= capacity) return;
  Block* grown = make_block(capacity);
  if (block_ != nullptr) {
    grown->baseline = block_->baseline;
    grown->has_baseline = block_->has_baseline;
    grown->size = block_->size;
    std::uninitialized_copy_n(entries(block_), block_->size, entries(grown));
    release();
  }
  block_ = grown;
}

MeasureCache::MeasureCache(const MeasureCache& other) { *this = other; }

MeasureCache& MeasureCache::operator=(const MeasureCache& other) {
  if (this == &other) return *this;
  release();
  if (other.block_ == nullptr) return *this;
  reserve(std::max<std::uint16_t>(other.block_->size, 1));
  block_->baseline = other.block_->baseline;
  block_->has_baseline = other.block_->has_baseline;
  block_->size = other.block_->size;
  std::uninitialized_copy_n(entries(other.block_), other.block_->size, entries(block_));
  return *this;
}

MeasureCache& MeasureCache::operator=(MeasureCache&& other) noexcept {
  if (this != &other) {
    release();
    block_ = std::exchange(other.block_, nullptr);
  }
  return *this;
}

void MeasureCache::push_back(const MeasureEntry& entry) {
  const std::uint16_t size = block_ ? block_->size : 0;
  if (block_ == nullptr || size == block_->capacity) {
    if (size == std::numeric_limits<std::uint16_t>::max()) throw std::length_error("MeasureCache");
    reserve(size == 0 ? 1 : static_cast<std::uint16_t>(std::min(size * 2, 0xFFFF)));
  }
  new (entries(block_) + size) MeasureEntry(entry);
  block_->size = static_cast<std::uint16_t>(size + 1);
}

void MeasureCache::set_baseline(const BaselineEntry& entry) {
  if (block_ == nullptr) block_ = make_block(0);
  block_->baseline = entry;
  block_->has_baseline = true;
}

// ---- Store ----

RNode Tree::insert_node(NodeData data) {
  std::uint32_t index;
  if (!free_slots_.empty()) {
    index = free_slots_.back();
    free_slots_.pop_back();
  } else {
    index = static_cast<std::uint32_t>(slots_.size());
    slots_.emplace_back();
    if (placements_.size() == placements_.capacity()) {
      // By a quarter rather than doubling: the table of a large tree would otherwise keep up to
      // as many unused entries as used ones for as long as the tree lives.
      placements_.reserve(placements_.size() + placements_.size() / 4 + 64);
    }
    placements_.emplace_back();
  }
  Slot& slot = slots_[index];
  Placement& entry = placements_[index];
  entry.native_below = data.native_below;
  entry.parent = data.parent;
  entry.view = data.view;
  new (&slot.data) NodeData(std::move(data));
  slot.version += 1;  // odd: occupied, now that the record is in place
  entry.version = slot.version;
  ++live_count_;
  return RNode{index, slot.version};
}

// A slot holds a record exactly while its version is odd, so a key is checked against the version
// alone: the record's own engaged flag sits at its far end, a dozen cache lines away, and reading
// it would double the memory a walk over many nodes touches.
NodeData* Tree::node_data(RNode node) {
  if (node.index >= slots_.size() || (node.version & 1u) == 0) return nullptr;
  Slot& slot = slots_[node.index];
  if (slot.version != node.version) return nullptr;
  return &slot.data;
}

const NodeData* Tree::node_data(RNode node) const {
  return const_cast<Tree*>(this)->node_data(node);
}

NodeData& Tree::live(RNode node) {
  NodeData* data = node_data(node);
  if (data == nullptr) detail::fail_stale_key();
  return *data;
}

void Tree::set_view(RNode node, vesk_spec::View view) {
  live(node).view = view;
  placements_[node.index].view = std::move(view);
}

void Tree::set_parent(RNode node, RNode parent) {
  live(node).parent = parent;
  placements_[node.index].parent = parent;
}

void Tree::set_native_below(RNode node, std::uint32_t count) {
  live(node).native_below = count;
  placements_[node.index].native_below = count;
}

bool Tree::placements_agree() const {
  if (placements_.size() != slots_.size()) return false;
  for (std::size_t index = 0; index < slots_.size(); ++index) {
    const Slot& slot = slots_[index];
    const Placement& entry = placements_[index];
    if (entry.version != slot.version) return false;
    if ((slot.version & 1u) == 0) {
      // A free slot keeps no view alive and names no parent.
      if (entry.has_view() || !entry.parent.is_null() || entry.native_below != 0) return false;
      continue;
    }
    const NodeData& data = slot.data;
    if (entry.parent != data.parent || entry.native_below != data.native_below ||
        entry.view != data.view) {
      return false;
    }
  }
  return true;
}

RNode Tree::create_node(std::string_view kind, const vesk_spec::AnyRecord& props,
                        std::shared_ptr<layout::Layout> layout, layout::LayoutFlex facts,
                        bool native, bool measure_boundary, vesk_reactive::Scope scope) {
  NodeData data;
  data.kind = kind;
  data.layout = std::move(layout);
  data.facts = facts;
  data.scope = scope;
  data.measure_boundary = measure_boundary;
  {
    NodeProbe mirrored;
    detail::mirror_props(mirrored, props);
    data.set_probe(std::move(mirrored));
  }
  const RNode node = insert_node(std::move(data));
  if (native) set_view(node, toolkit_->realize(kind, props, to_node_id(node)));
  return node;
}

// ---- Native placement ----
//
// These read the placements wherever they can: the records are needed only for the children
// lists of view-less nodes and of the parents.

RNode Tree::native_ancestor(RNode node) const {
  RNode current = node;
  while (const Placement* entry = placement(current)) {
    if (entry->has_view()) return current;
    if (entry->parent.is_null() || entry->parent == current) break;
    current = entry->parent;
  }
  if (windows_.empty()) detail::fail_no_window();
  const RNode root = windows_.front().root;
  const NodeData* root_data = node_data(root);
  if (root_data == nullptr || !root_data->has_view()) vesk::fatal("native ancestor");
  return root;
}

void Tree::native_nodes(RNode node, std::vector<RNode>& out) const {
  // Most nodes have a view of their own: they are their own native node, with no walk.
  if (const Placement* entry = placement(node); entry != nullptr && entry->has_view()) {
    out.push_back(node);
    return;
  }
  std::vector<RNode> stack{node};
  while (!stack.empty()) {
    const RNode current = stack.back();
    stack.pop_back();
    const Placement* entry = placement(current);
    if (entry == nullptr) detail::fail_stale_key();
    if (entry->has_view()) {
      out.push_back(current);
      continue;
    }
    const NodeData* data = node_data(current);
    for (auto it = data->children.rbegin(); it != data->children.rend(); ++it) {
      stack.push_back(*it);
    }
  }
}

void Tree::add_native_below(RNode parent, std::int64_t delta) {
  if (delta == 0) return;
  RNode current = parent;
  while (const Placement* entry = placement(current)) {
    set_native_below(current, static_cast<std::uint32_t>(
                                  static_cast<std::int64_t>(entry->native_below) + delta));
    if (entry->has_view() || entry->parent.is_null() || entry->parent == current) break;
    current = entry->parent;
  }
}

// The native views that come before child `position` of `parent` within the parent's own
// count: the shorter side of the children list is summed.
std::size_t Tree::native_index_of_child(RNode parent, std::size_t position) const {
  const NodeData& data = *node_data(parent);
  const std::size_t count = data.children.size();
  if (position <= count / 2) {
    std::size_t before = 0;
    for (std::size_t i = 0; i < position; ++i) {
      const Placement* child = placement(data.children[i]);
      if (child != nullptr) before += contribution(*child);
    }
    return before;
  }
  std::size_t after = 0;
  for (std::size_t i = position; i < count; ++i) {
    const Placement* child = placement(data.children[i]);
    if (child != nullptr) after += contribution(*child);
  }
  return data.native_below >= after ? data.native_below - after : 0;
}

// The native views of `ancestor`'s subtree that come before `node`'s subtree, where `node` lies
// under `ancestor` through view-less nodes; none when `node` does not lie under it.
std::optional<std::size_t> Tree::native_offset(RNode node, RNode ancestor) const {
  std::size_t offset = 0;
  RNode current = node;
  while (current != ancestor) {
    const NodeData* data = node_data(current);
    if (data == nullptr || data->parent.is_null() || data->parent == current) return std::nullopt;
    const RNode parent = data->parent;
    const NodeData* parent_data_ptr = node_data(parent);
    if (parent_data_ptr == nullptr) detail::fail_stale_key();
    offset += native_index_of_child(parent, position_of(parent_data_ptr->children, current));
    current = parent;
  }
  return offset;
}

void Tree::invalidate_upward(RNode node) {
  bool clear_caches = true;
  RNode current = node;
  while (NodeData* data = node_data(current)) {
    data->needs_layout = true;
    if (clear_caches) {
      data->needs_measure = true;
      data->measure_cache.clear();
    }
    if (data->parent.is_null() || data->parent == current) break;
    if (data->measure_boundary) clear_caches = false;
    current = data->parent;
  }
}

// ---- Attaching ----

void Tree::attach(RNode parent, RNode child) {
  attach_impl(parent, child, std::nullopt);
}

void Tree::attach_at(RNode parent, RNode child, std::size_t index) {
  attach_impl(parent, child, index);
}

void Tree::attach_impl(RNode parent, RNode child, std::optional<std::size_t> index) {
  NodeData* parent_data = node_data(parent);
  if (parent_data == nullptr) vesk::fatal("attach to missing parent");
  const std::size_t position =
      std::min(index.value_or(parent_data->children.size()), parent_data->children.size());
  // The parent's native views before the insertion point, counted before the child joins.
  const std::size_t before = native_index_of_child(parent, position);
  parent_data->children.insert(
      parent_data->children.begin() + static_cast<std::ptrdiff_t>(position), child);
  if (placement(child) == nullptr) vesk::fatal("attach missing child");
  set_parent(child, parent);

  if (!disabled_subtrees_.empty() && subtree_disabled(child)) sync_enabled_controls(child);

  const RNode ancestor = native_ancestor(parent);
  // A child with a view of its own (the usual case) is its only native node: no list is made.
  std::vector<RNode> natives;
  const bool own_view = placements_[child.index].has_view();
  if (!own_view) native_nodes(child, natives);
  const std::optional<std::size_t> offset = native_offset(parent, ancestor);
  add_native_below(parent, contribution(placements_[child.index]));
  const std::size_t count = own_view ? 1 : natives.size();
  if (count > 0) {
    const vesk_spec::View parent_view = placements_[ancestor.index].view;
    for (std::size_t k = 0; k < count; ++k) {
      // A parent outside the ancestor's subtree puts every view after the ancestor's own.
      const std::size_t at =
          offset ? *offset + before + k : placements_[ancestor.index].native_below;
      toolkit_->insert(parent_view, placements_[(own_view ? child : natives[k]).index].view, at);
    }
  }
  invalidate_upward(parent);
  layout_dirty_ = true;
}

// ---- Moving and re-ordering ----

void Tree::detach_from_parent(RNode node, RNode parent) {
  NodeData* parent_data = node_data(parent);
  if (parent_data == nullptr) return;
  auto& children = parent_data->children;
  const auto removed = std::remove(children.begin(), children.end(), node);
  const auto occurrences = children.end() - removed;
  children.erase(removed, children.end());
  if (occurrences > 0) {
    if (const Placement* entry = placement(node)) {
      add_native_below(parent, -static_cast<std::int64_t>(contribution(*entry)) * occurrences);
    }
  }
}

bool Tree::reparent(RNode node, RNode new_parent) {
  NodeData* data = node_data(node);
  if (data == nullptr || node_data(new_parent) == nullptr) return false;
  if (data->parent == new_parent) return true;
  for (const WindowEntry& entry : windows_) {
    if (entry.root == node) return false;
  }
  for (RNode current = new_parent;;) {
    if (current == node) return false;
    const NodeData* up = node_data(current);
    if (up == nullptr || up->parent.is_null() || up->parent == current) break;
    current = up->parent;
  }
  const RNode old_parent = data->parent;
  const RNode ancestor = native_ancestor(old_parent);
  std::vector<RNode> natives;
  native_nodes(node, natives);
  const vesk_spec::View ancestor_view = placements_[ancestor.index].view;
  if (ancestor_view) {
    for (const RNode native : natives) {
      toolkit_->remove(ancestor_view, placements_[native.index].view);
    }
  }
  if (!old_parent.is_null()) {
    detach_from_parent(node, old_parent);
    invalidate_upward(old_parent);
  }
  set_parent(node, kNullNode);
  layout_dirty_ = true;
  attach_impl(new_parent, node, std::nullopt);
  return true;
}

void Tree::reorder_children(RNode parent, std::vector<RNode> children) {
  NodeData* data = node_data(parent);
  if (data == nullptr || data->children == children) return;
  if (data->has_view()) {
    // The parent is the native ancestor: one pass over the children counts their native views
    // and moves them, reading only their placements (a view-less child's record is read for its
    // children). The pass walks its own list, since the back end runs between the visits.
    data->children = children;
    const vesk_spec::View parent_view = data->view;
    std::uint32_t below = 0;
    std::size_t at = 0;
    // The placements of a shuffled list are visited out of order: ask for each one far enough
    // ahead that it has arrived when its turn comes.
    constexpr std::size_t kAhead = 64;
    const auto ask_for = [&](std::size_t i) {
      if (i < children.size() && children[i].index < placements_.size()) {
        __builtin_prefetch(&placements_[children[i].index]);
      }
    };
    for (std::size_t i = 0; i < kAhead; ++i) ask_for(i);
    for (std::size_t i = 0; i < children.size(); ++i) {
      ask_for(i + kAhead);
      const RNode child = children[i];
      const Placement* entry = placement(child);
      if (entry == nullptr) detail::fail_stale_key();
      below += contribution(*entry);
      if (entry->has_view()) {
        toolkit_->move_child(parent_view, entry->view, at++);
        continue;
      }
      std::vector<RNode> natives;
      native_nodes(child, natives);
      for (const RNode native : natives) {
        toolkit_->move_child(parent_view, placements_[native.index].view, at++);
      }
    }
    // Keep the native count right even when the list is not a permutation.
    set_native_below(parent, below);
    invalidate_upward(parent);
    layout_dirty_ = true;
    return;
  }
  data->children = std::move(children);
  // Keep the native count right even when the list is not a permutation.
  std::uint32_t below = 0;
  for (const RNode child : data->children) {
    if (const Placement* entry = placement(child)) below += contribution(*entry);
  }
  const std::int64_t delta = static_cast<std::int64_t>(below) - data->native_below;
  if (delta != 0) {
    const RNode grandparent = data->parent;
    set_native_below(parent, below);
    if (!grandparent.is_null()) add_native_below(grandparent, delta);
  }
  const RNode ancestor = native_ancestor(parent);
  std::vector<RNode> natives;
  for (const RNode child : live(ancestor).children) native_nodes(child, natives);
  const vesk_spec::View ancestor_view = placements_[ancestor.index].view;
  for (std::size_t i = 0; i < natives.size(); ++i) {
    toolkit_->move_child(ancestor_view, placements_[natives[i].index].view, i);
  }
  invalidate_upward(parent);
  layout_dirty_ = true;
}

// ---- Removing and releasing ----

void Tree::remove_subtree(RNode node) {
  const NodeData* data = node_data(node);
  const RNode parent = data != nullptr ? data->parent : kNullNode;
  if (!parent.is_null()) {
    std::vector<RNode> natives;
    native_nodes(node, natives);
    detach_from_parent(node, parent);
    const RNode ancestor = native_ancestor(parent);
    const vesk_spec::View ancestor_view = placements_[ancestor.index].view;
    if (ancestor_view) {
      for (const RNode native : natives) {
        toolkit_->remove(ancestor_view, placements_[native.index].view);
      }
    }
  }
  collect_and_release(node);
  if (!parent.is_null()) invalidate_upward(parent);
  layout_dirty_ = true;
}

void Tree::collect_and_release(RNode node) {
  std::vector<RNode> stack{node};
  while (!stack.empty()) {
    const RNode key = stack.back();
    stack.pop_back();

    if (auto popover = popovers_.find(key); popover != popovers_.end()) {
      const RNode content = popover->second;
      popovers_.erase(popover);
      std::erase_if(windows_, [&](const WindowEntry& entry) { return entry.root == content; });
      if (const NodeData* content_data = node_data(content);
          content_data && content_data->has_view()) {
        const vesk_spec::View view = content_data->view;
        toolkit_->close_popover(view);
      }
      stack.push_back(content);
    }
    // A popover's content removed while its popover is recorded (not through its own anchor)
    // takes the popover along, so that no window entry names a removed root.
    if (auto shown = std::find_if(windows_.begin(), windows_.end(),
                                  [&](const WindowEntry& entry) {
                                    return entry.root == key && entry.anchor.has_value();
                                  });
        shown != windows_.end()) {
      const RNode anchor = *shown->anchor;
      if (auto popover = popovers_.find(anchor);
          popover != popovers_.end() && popover->second == key) {
        popovers_.erase(popover);
      }
      std::erase_if(windows_, [&](const WindowEntry& entry) { return entry.root == key; });
      if (const NodeData* content_data = node_data(key); content_data && content_data->has_view()) {
        const vesk_spec::View view = content_data->view;
        toolkit_->close_popover(view);
      }
    }
    context_menus_.erase(key);
    button_menus_.erase(key);
    if (auto state = list_states_.find(key); state != list_states_.end()) {
      list::ListState taken = std::move(state->second);
      list_states_.erase(state);
      for (auto& [cell_key, cell] : taken.cells) {
        cell.scope.dispose();
        if (const NodeData* host = node_data(cell.host)) host->scope.dispose();
        stack.push_back(cell.host);
      }
    }
    if (auto state = tree_states_.find(key); state != tree_states_.end()) {
      tree_driver::TreeState taken = std::move(state->second);
      tree_states_.erase(state);
      for (auto& [cell_key, cell] : taken.cells) {
        cell.scope.dispose();
        if (const NodeData* host = node_data(cell.host)) host->scope.dispose();
        stack.push_back(cell.host);
      }
    }

    if (node_data(key) == nullptr) continue;
    Slot& slot = slots_[key.index];
    NodeData data = std::move(slot.data);
    slot.data.~NodeData();
    slot.version += 1;  // even: free; the key is stale from now on
    placements_[key.index] = Placement{slot.version};
    free_slots_.push_back(key.index);
    --live_count_;

    handlers_.erase(key);
    gestures_.erase(key);
    disabled_subtrees_.erase(key);
    hit_slops_.erase(key);
    drop_targets_.erase(key);
    element_outer_.erase(key);
    element_target_.erase(key);
    directions_.erase(key);
    told_directions_.erase(key);
    vesk_spec::keys::forget(to_node_id(key));
    gesture::forget(to_node_id(key));
    if (data.implicit_anim && implicit_anims_ > 0) --implicit_anims_;
    if (data.has_view() && data.kind != detail::kListCellKind) {
      pending_releases_.emplace_back(data.kind, std::move(data.view));
    }
    for (const RNode child : data.children) stack.push_back(child);
  }
}

// ---- Queries ----

std::size_t Tree::child_count(RNode node) const {
  const NodeData* data = node_data(node);
  return data != nullptr ? data->children.size() : 0;
}

std::optional<RNode> Tree::first_child(RNode node) const {
  const NodeData* data = node_data(node);
  if (data == nullptr || data->children.empty()) return std::nullopt;
  return data->children.front();
}

std::optional<RNode> Tree::parent_of(RNode node) const {
  const NodeData* data = node_data(node);
  if (data == nullptr || data->parent.is_null() || data->parent == node) return std::nullopt;
  return data->parent;
}

std::optional<std::string_view> Tree::node_kind(RNode node) const {
  const NodeData* data = node_data(node);
  if (data == nullptr) return std::nullopt;
  return data->kind;
}

RNode Tree::root_node() const {
  if (windows_.empty()) detail::fail_no_window();
  return windows_.front().root;
}

std::optional<vesk_spec::View> Tree::node_handle_any(RNode node) const {
  const NodeData* data = node_data(node);
  if (data == nullptr || !data->has_view()) return std::nullopt;
  return data->view;
}

// ---- Handlers and fixed answers ----

void Tree::on_event(RNode node, Handler handler) {
  handlers_[node].push_back(std::move(handler));
}

std::vector<Handler> Tree::handlers_for(RNode node) const {
  auto it = handlers_.find(node);
  return it != handlers_.end() ? it->second : std::vector<Handler>{};
}

vesk_spec::PointerKind Tree::primary_pointer() {
  return toolkit_->primary_pointer();
}

vesk_process::Support Tree::capability(vesk_spec::Cap cap) const {
  return toolkit_->capability(cap);
}

bool Tree::supports_lifecycle(vesk_spec::Lifecycle event) const {
  return toolkit_->supports_lifecycle(event);
}

}  // namespace vesk_core::tree
