// The retained element tree of the application's windows: a store of node records keyed by
// `RNode`, the window entries, the side tables of per-node settings, and the native view
// hierarchy the back end keeps in step with the node hierarchy. Used through `TreeOps`.
#pragma once

#include <vesk_spec/boxed.hpp>
#include <vesk_core/tree/tree_ops.hpp>

#include <vesk_spec/a11y.hpp>
#include <vesk_spec/anim.hpp>
#include <vesk_spec/menu.hpp>
#include <vesk_spec/toolkit.hpp>
#include <vesk_spec/transfer.hpp>

#include <bit>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace vesk_core::tree {

using vesk_spec::Boxed;

// One cached measurement: the proposal's keys and the measured size.
struct MeasureEntry {
  std::uint64_t width_key = 0;
  std::uint64_t height_key = 0;
  double width = 0;
  double height = 0;
};

struct BaselineEntry {
  std::uint64_t width_key = 0;
  std::uint64_t height_key = 0;
  std::optional<double> baseline;
};

// A node's layout caches: its last measurements, in the order they were made, and its last
// baseline (kept only where a parent aligns by baselines). Both live in one heap block made on
// first use, so that a node never measured holds a pointer's size for them. Reads like a vector
// of measurements; `clear` forgets the measurements and keeps the room and the baseline.
class MeasureCache {
 public:
  MeasureCache() = default;
  MeasureCache(const MeasureCache& other);
  MeasureCache(MeasureCache&& other) noexcept : block_(std::exchange(other.block_, nullptr)) {}
  MeasureCache& operator=(const MeasureCache& other);
  MeasureCache& operator=(MeasureCache&& other) noexcept;
  ~MeasureCache() { release(); }

  bool empty() const { return size() == 0; }
  std::size_t size() const { return block_ ? block_->size : 0; }
  const MeasureEntry* begin() const { return block_ ? entries(block_) : nullptr; }
  const MeasureEntry* end() const { return begin() + size(); }
  void clear() {
    if (block_) block_->size = 0;
  }
  void push_back(const MeasureEntry& entry);

  // The last baseline, or null while none was kept.
  const BaselineEntry* baseline() const {
    return block_ && block_->has_baseline ? &block_->baseline : nullptr;
  }
  void set_baseline(const BaselineEntry& entry);

 private:
  struct Block {
    BaselineEntry baseline;
    std::uint16_t size = 0;
    std::uint16_t capacity = 0;
    bool has_baseline = false;
  };
  static_assert(std::is_trivially_copyable_v<MeasureEntry> &&
                std::is_trivially_copyable_v<BaselineEntry> &&
                alignof(Block) >= alignof(MeasureEntry) && sizeof(Block) % alignof(MeasureEntry) == 0);
  static MeasureEntry* entries(Block* block) { return reinterpret_cast<MeasureEntry*>(block + 1); }
  static Block* make_block(std::uint16_t capacity);
  // Makes room for at least `capacity` measurements, keeping what is there.
  void reserve(std::uint16_t capacity);
  void release();

  Block* block_ = nullptr;
};

// A frame that may be unset, the size of the rectangle alone: an unset frame is told by a
// signalling NaN of its own payload in the x coordinate, which no arithmetic produces (an
// operation on a signalling NaN gives a quiet one). Reads like `std::optional<Rect>`.
class OptionalFrame {
 public:
  OptionalFrame() = default;
  OptionalFrame(std::nullopt_t) {}                       // NOLINT: as std::optional
  OptionalFrame(const vesk_geometry::Rect& rect) : rect_(rect) {}  // NOLINT
  OptionalFrame(const std::optional<vesk_geometry::Rect>& rect)    // NOLINT
      : rect_(rect ? *rect : unset()) {}

  OptionalFrame& operator=(std::nullopt_t) {
    rect_ = unset();
    return *this;
  }
  OptionalFrame& operator=(const vesk_geometry::Rect& rect) {
    rect_ = rect;
    return *this;
  }
  OptionalFrame& operator=(const std::optional<vesk_geometry::Rect>& rect) {
    rect_ = rect ? *rect : unset();
    return *this;
  }
  vesk_geometry::Rect& emplace(const vesk_geometry::Rect& rect) {
    rect_ = rect;
    return rect_;
  }
  void reset() { rect_ = unset(); }

  bool has_value() const { return std::bit_cast<std::uint64_t>(rect_.origin.x) != kUnsetBits; }
  explicit operator bool() const { return has_value(); }
  const vesk_geometry::Rect& operator*() const { return rect_; }
  vesk_geometry::Rect& operator*() { return rect_; }
  const vesk_geometry::Rect* operator->() const { return &rect_; }
  vesk_geometry::Rect* operator->() { return &rect_; }
  const vesk_geometry::Rect& value() const {
    if (!has_value()) throw std::bad_optional_access();
    return rect_;
  }
  vesk_geometry::Rect value_or(const vesk_geometry::Rect& other) const {
    return has_value() ? rect_ : other;
  }
  operator std::optional<vesk_geometry::Rect>() const {  // NOLINT: as a copy of the optional
    return has_value() ? std::optional<vesk_geometry::Rect>(rect_) : std::nullopt;
  }

  friend bool operator==(const OptionalFrame& a, const OptionalFrame& b) {
    if (a.has_value() != b.has_value()) return false;
    return !a.has_value() || a.rect_ == b.rect_;
  }
  friend bool operator==(const OptionalFrame& a, const vesk_geometry::Rect& b) {
    return a.has_value() && a.rect_ == b;
  }
  friend bool operator==(const OptionalFrame& a, const std::optional<vesk_geometry::Rect>& b) {
    return a == OptionalFrame(b);
  }
  friend bool operator==(const OptionalFrame& a, std::nullopt_t) { return !a.has_value(); }

 private:
  static constexpr std::uint64_t kUnsetBits = 0x7FF0'0000'0F4A'3E01ull;  // signalling NaN
  static vesk_geometry::Rect unset() {
    return vesk_geometry::Rect{{std::bit_cast<double>(kUnsetBits), 0}, {0, 0}};
  }

  vesk_geometry::Rect rect_ = unset();
};

// The record of one node.
struct NodeData {
  // The fields that attaching, moving and counting native views touch come first, so that they
  // share the slot's first cache line however large the rest of the record is. The tree keeps a
  // copy of `parent`, `native_below` and `view` in its placement table and changes them only
  // together with it (see `Tree::set_view`).
  RNode parent = kNullNode;
  // Number of native views this node's children stand for in the native view of their nearest
  // native ancestor (each child counts 1 with a view, else its own count).
  std::uint32_t native_below = 0;
  bool tooltip_set = false;
  bool needs_measure = true;
  bool needs_layout = true;
  bool measure_boundary = false;
  bool tweaked = false;
  // The node is a secure text field: its probe keeps a masked text only.
  bool secure_text = false;
  vesk_spec::View view;  // empty for view-less nodes
  std::vector<RNode> children;
  OptionalFrame frame;         // last placed frame
  OptionalFrame pushed_frame;  // last frame handed to the view
  Boxed<vesk_geometry::Size> content_size;  // scroll content recorded by layout
  Boxed<vesk_spec::AnimSpec> implicit_anim;
  MeasureCache measure_cache;  // with the baseline, where a parent aligns by baselines
  Boxed<std::string> element_id;
  Boxed<std::string> saved_element_id;
  layout::LayoutFlex facts;
  std::string_view kind;
  std::shared_ptr<layout::Layout> layout;
  vesk_reactive::Scope scope;

  bool has_view() const { return static_cast<bool>(view); }

  // A copy of the automation mirror of the node's state (a default one while nothing was
  // mirrored), and two of its fields read without a copy.
  NodeProbe probe() const { return probe_.read(); }
  bool probe_enabled() const { return probe_.enabled(); }
  bool probe_focused() const { return probe_.focused(); }
  // The mirror to change, made on first use.
  NodeProbe& edit_probe() { return probe_.edit(); }
  // Replaces the mirror; a default one is dropped, so that the record holds nothing for it.
  void set_probe(NodeProbe probe) { probe_.assign(std::move(probe)); }
  // The accessibility settings merged onto the node (empty while none were set).
  const vesk_spec::A11yProps& a11y() const { return a11y_ ? *a11y_ : default_a11y(); }
  vesk_spec::A11yProps& edit_a11y() { return a11y_ ? *a11y_ : a11y_.emplace(); }

 private:
  static const vesk_spec::A11yProps& default_a11y();

  // Most nodes (layout wrappers, containers) mirror nothing and carry no accessibility settings:
  // both are held on the heap, a pointer's size while unset.
  StoredProbe probe_;
  Boxed<vesk_spec::A11yProps> a11y_;
};

class Tree final : public TreeOps {
 public:
  // The tree of the first window: a root node of kind "vesk.container" with the content view,
  // the root reactive scope and a PassThrough layout, one window entry of the given size.
  Tree(std::unique_ptr<vesk_spec::Toolkit> toolkit, vesk_spec::View content_view, double width,
       double height);
  ~Tree() override;

  // ---- TreeOps ----
  RNode create_node(std::string_view kind, const vesk_spec::AnyRecord& props,
                    std::shared_ptr<layout::Layout> layout, layout::LayoutFlex facts, bool native,
                    bool measure_boundary, vesk_reactive::Scope scope) override;
  void attach(RNode parent, RNode child) override;
  void attach_at(RNode parent, RNode child, std::size_t index) override;
  bool reparent(RNode node, RNode new_parent) override;
  void reorder_children(RNode parent, std::vector<RNode> children) override;
  void remove_subtree(RNode node) override;
  bool node_exists(RNode node) const override { return node_data(node) != nullptr; }
  std::size_t child_count(RNode node) const override;
  std::optional<RNode> first_child(RNode node) const override;
  std::optional<RNode> parent_of(RNode node) const override;
  std::optional<std::string_view> node_kind(RNode node) const override;
  RNode root_node() const override;
  std::optional<vesk_spec::View> node_handle_any(RNode node) const override;

  void on_event(RNode node, Handler handler) override;
  std::vector<Handler> handlers_for(RNode node) const override;
  void set_probe_focused(RNode node, bool focused) override;
  std::vector<RNode> wrappers_above(RNode node) const override;
  std::optional<RNode> native_view_of(RNode node) const override;
  std::optional<RNode> gesture_target(RNode node, vesk_spec::GestureKind kind) const override;
  bool subtree_disabled(RNode node) const override;
  vesk_spec::PointerKind primary_pointer() override;
  vesk_process::Support capability(vesk_spec::Cap cap) const override;
  bool supports_lifecycle(vesk_spec::Lifecycle event) const override;

  void patch(RNode node, vesk_spec::AnyRecord patch, bool remeasure) override;
  void replay(RNode node, std::vector<vesk_spec::DrawOp> ops) override;
  vesk_spec::FrameCancel request_frame(RNode node, vesk_spec::FrameCallback callback) override;
  void set_probe_value(RNode node, std::string text, double value) override;
  void set_probe_selected(RNode node, std::optional<std::int64_t> index) override;
  void note_node_tweaked(RNode node) override;
  std::optional<NodeProbe> node_probe(RNode node) const override;
  bool node_secure_text(RNode node) const override;
  std::optional<vesk_spec::NativeState> read_native(RNode node) override;
  std::optional<DisplayedState> read_displayed(RNode node) override;
  void set_node_input_traits(RNode node, const vesk_spec::InputTraits& traits) override;
  void set_route(std::string_view route) override { toolkit_->set_route(route); }
  bool native_back() override { return false; }
  void set_system_back(bool wanted) override { toolkit_->set_system_back(wanted); }
  void set_status_bar_hidden(bool hidden) override { toolkit_->set_status_bar_hidden(hidden); }

  std::optional<RNode> find_by_id(std::string_view id) const override;
  vesk_geometry::LayoutDirection node_direction(RNode node) const override {
    return direction_of(node);
  }
  void set_id(RNode node, std::string id) override;
  std::optional<std::string> node_id(RNode node) const override;
  std::vector<std::string> mounted_id_families() const override;
  void set_element_outer(RNode node, RNode outer) override;
  void set_element_target(RNode outer, RNode target) override;
  RNode element_target(RNode node) const override;
  std::optional<vesk_spec::A11yProps> node_a11y(RNode node) const override;
  std::vector<A11yNode> a11y_nodes() override;

  void focus_node(RNode node, bool focused) override;
  void set_focusable(RNode node, bool focusable) override;
  void set_tooltip(RNode node, std::string_view text) override;
  bool needs_touch_tooltip() const override { return toolkit_->needs_touch_tooltip(); }
  void set_a11y(RNode node, const vesk_spec::A11yProps& props) override;
  void announce(std::string_view text, bool urgent) override { toolkit_->announce(text, urgent); }

  void enable_gesture(RNode node, vesk_spec::GestureKind kind) override;
  std::optional<RNode> gesture_ancestor(RNode node, vesk_spec::GestureKind kind) const override;
  vesk_process::Support gesture_support(vesk_spec::GestureKind kind) const override {
    return toolkit_->gesture_support(kind);
  }
  void set_hit_slop(RNode node, const vesk_geometry::Insets& insets) override;
  vesk_geometry::Insets hit_slop(RNode node) const override;
  void set_drag_axis(RNode node, gesture::Axis axis) override;
  std::optional<vesk_geometry::Point> offset_in(RNode node, RNode ancestor) const override;
  void set_drag_source(RNode node, DragSourceFn source) override;
  void set_drop_target(RNode node, const vesk_spec::transfer::Target& target) override;
  std::optional<vesk_spec::transfer::Target> drop_target(RNode node) const override;
  void set_node_drag_region(RNode node, bool enabled) override;
  void set_node_cursor(RNode node, const vesk_spec::Cursor& cursor) override;
  void defer_system_gestures(const vesk_spec::Edges& edges) override {
    toolkit_->defer_system_gestures(edges);
  }

  WindowRootReply open_window_root(const vesk_spec::WindowOptions& options,
                                   bool auxiliary) override;
  bool adopt_window_root(RNode root, void* native_window, vesk_geometry::Size size) override;
  void remove_window_root(RNode root) override;
  void add_extra_layout_root(RNode root, vesk_geometry::Size size) override;
  void drop_extra_layout_root(RNode root) override;
  void set_root_size(RNode root, vesk_geometry::Size size) override;
  void fit_window(RNode root, vesk_geometry::Size size) override;
  void set_window_size(vesk_geometry::Size size) override;
  void close_native_window(RNode root) override;
  void focus_native_window(RNode root) override;
  void set_native_window_title(RNode root, std::string_view title) override;
  void apply_window(RNode root, const vesk_spec::WindowRequest& request) override;
  std::optional<vesk_geometry::Rect> native_window_frame(RNode root) override;
  bool toggle_sidebar(RNode root) override;
  std::vector<vesk_spec::NodeId> window_tab_order(RNode root) override;
  void group_windows(std::span<const RNode> roots) override;
  bool native_window_tabs() const override;
  bool native_document_tabs() const override;
  std::vector<vesk_spec::Monitor> monitors() override;
  void quit_app() override;

  bool dark_mode() override;
  vesk_geometry::Color system_color(vesk_spec::ink::SystemColor color) override;
  bool reduce_motion() override;
  void set_appearance(vesk_spec::Appearance appearance) override;
  vesk_spec::Modifiers modifiers() override;

  std::expected<vesk_spec::capture::Readiness, std::string> prepare_snapshot(
      std::optional<RNode> node, std::uint32_t step) override;
  std::expected<vesk_spec::NativeSnapshot, std::string> snapshot_of(RNode node) override;
  std::expected<vesk_spec::NativeSnapshot, std::string> snapshot() override;
  std::expected<vesk_spec::NativeSnapshot, std::string> snapshot_chrome() override;
  std::optional<vesk_geometry::Point> snapshot_origin() const override;
  std::vector<vesk_spec::LabelInk> label_inks() override;
  vesk_process::Support window_image_support() const override;
  void decode_image(std::uint64_t request, vesk_spec::BitmapId bitmap,
                    std::span<const std::uint8_t> bytes) override;
  void encode_image(std::uint64_t request, vesk_spec::BitmapId bitmap,
                    const vesk_spec::EncodeRequest& encode) override;
  std::optional<vesk_spec::BitmapInfo> image_info(vesk_spec::BitmapId bitmap) override;
  std::optional<vesk_spec::ImageProperties> image_properties(vesk_spec::BitmapId bitmap) override;
  std::vector<vesk_spec::ImageFormat> image_encode_formats() override;
  void release_image(vesk_spec::BitmapId bitmap) override;
  void render_bitmap(std::uint64_t request, vesk_spec::BitmapId bitmap,
                     std::span<const vesk_spec::DrawOp> ops, vesk_geometry::Size size,
                     double scale) override;
  void render_pdf(std::uint64_t request, std::span<const vesk_spec::PdfPage> pages,
                  const vesk_spec::PdfInfo& info) override;
  bool ui_idle() override;

  void mark_needs_measure(RNode node) override;
  // Asks for a pass that places every node again (for layouts whose placement follows state
  // outside the tree); marking a node asks only for the nodes on its way to the root.
  void mark_layout_dirty() override {
    layout_dirty_ = true;
    place_everything_ = true;
  }
  // True while a layout pass may leave a subtree unplaced that nothing marked since it was last
  // placed, when it is placed again at the same frame.
  bool skips_clean_subtrees() const { return skip_clean_subtrees_; }
  void invalidate_all_measurements() override;
  void layout_if_needed() override;
  bool scroll_to_target(RNode node, const ScrollTarget& target, bool animated) override;
  bool scroll_reveal(RNode node, bool animated) override;
  std::optional<vesk_geometry::Rect> node_frame(RNode node) const override;
  // The system's text scale as the back end reports it (1.0 where text does not follow one).
  double text_scale(const vesk_spec::Font&) const override { return toolkit_->text_scale(); }
  std::optional<vesk_spec::TextMetrics> measure_text(std::string_view text,
                                                     const vesk_spec::CanvasFont& font,
                                                     double size) override;
  void attach_refresh(RNode node, std::uint64_t value) override;

  std::vector<vesk_spec::FontFamilyInfo> font_families() override {
    return toolkit_->font_families();
  }

  void install_list(RNode list, list::ListDriver driver) override;
  std::shared_ptr<const list::ListDriver> list_driver(RNode list) const override;
  list::CellStep list_prepare_cell(RNode list, list::CellKey cell, void* native,
                                   list::CellKind kind, std::uint64_t token) override;
  void list_store_cell(RNode list, list::CellKey cell, RNode host, list::BuiltRow row,
                       list::CellKind kind, std::uint64_t token) override;
  void list_layout_cell(RNode list, list::CellKey cell) override;
  void list_layout_cell_width(RNode list, list::CellKey cell, double width) override;
  double list_cell_height(RNode list, list::CellKey cell) const override;
  std::vector<list::CellKey> list_cell_keys(RNode list) const override;
  std::vector<list::LiveCell> list_live_cells(RNode list) const override;
  void list_recycle_cell(RNode list, list::CellKey cell) override;
  void list_release_cell(RNode list, list::CellKey cell) override;
  void list_pin_cell(RNode list, list::CellKey cell) override;
  void list_reload(RNode list) override;
  void list_splice(RNode list, std::vector<vesk_spec::props::RowDelta> deltas) override;
  void list_splice_rows(RNode list, std::vector<vesk_spec::props::RowDelta> deltas) override;
  void list_scroll(RNode list, bool to_row, std::size_t row, std::uint8_t position,
                   bool animated) override;
  void list_set_selected(RNode list, std::vector<std::size_t> rows) override;
  void list_set_editing(RNode list, bool editing) override;

  void install_tree(RNode outline, tree_driver::TreeDriver driver) override;
  std::shared_ptr<const tree_driver::TreeDriver> tree_driver(RNode outline) const override;
  tree_driver::TreeCellStep tree_prepare_cell(RNode outline, list::CellKey cell,
                                              void* native) override;
  void tree_store_cell(RNode outline, list::CellKey cell, RNode host, list::BuiltRow row) override;
  void tree_layout_cell(RNode outline, list::CellKey cell) override;
  void tree_layout_cell_width(RNode outline, list::CellKey cell, double width) override;
  void tree_layout_cell_size(RNode outline, list::CellKey cell, double width,
                             double height) override;
  double tree_cell_height(RNode outline, list::CellKey cell) const override;
  void tree_recycle_cell(RNode outline, list::CellKey cell) override;
  void tree_reload(RNode outline) override;
  void tree_set_expanded(RNode outline, std::uint64_t item, bool expanded) override;
  void tree_reveal(RNode outline, std::uint64_t item) override;
  void tree_set_selected(RNode outline, std::vector<std::uint64_t> items) override;

  void set_implicit_anim(RNode node, std::optional<vesk_spec::AnimSpec> anim) override;
  void set_node_opacity(RNode node, double opacity) override;
  void set_node_transform(RNode node, const vesk_geometry::Transform& transform) override;
  void set_node_selectable(RNode node, bool selectable) override;
  void set_node_direction(RNode node,
                          std::optional<vesk_geometry::LayoutDirection> direction) override;
  void set_subtree_enabled(RNode node, bool enabled) override;
  void set_grid_facts(RNode node, const GridFacts& facts) override;
  void forward_whole_row(RNode node, RNode source) override;

  void set_app_menu(std::span<const vesk_spec::MenuItem> items) override;
  void set_context_menu(RNode node, std::vector<vesk_spec::MenuItem> items) override;
  void set_context_menu_fn(RNode node, MenuFn menu) override;
  void set_button_menu(RNode node, MenuFn menu) override;
  std::optional<MenuFn> context_menu_of(RNode node) const override;
  bool edit_window_toolbar(RNode root, std::span<const vesk_spec::ToolbarOp> ops) override;
  bool patch_window_toolbar(RNode root, const vesk_spec::ToolbarPatch& patch) override;
  void set_dock_menu(std::span<const vesk_spec::MenuItem> items) override;
  void set_status_items(std::span<const vesk_spec::StatusItemSpec> items) override;
  void set_app_badge(const vesk_spec::AppBadge& badge) override;
  void set_app_progress(std::optional<double> fraction) override;
  void set_dock_visible(bool visible) override;
  void set_keep_running(bool keep_running) override;
  void set_launcher_shortcuts(std::span<const vesk_spec::LauncherShortcut> shortcuts) override;
  void set_undo_state(const vesk_spec::UndoState& state) override;
  void set_edit_state(vesk_spec::EditState state) override;
  bool open_popover(RNode anchor, RNode content) override;
  void close_popover(RNode anchor, RNode content) override;
  void show_toast(RNode node, std::string_view text) override;
  void present(std::uint64_t request, const vesk_spec::present::PresentSpec& spec) override;
  void dismiss(std::uint64_t request) override;
  void set_presented(RNode node, bool presented) override;
  vesk_process::Support share_support() const override;
  bool share(const vesk_spec::share::ShareSpec& spec, std::optional<RNode> anchor) override;
  void open_url(std::string_view url) override;
  std::expected<vesk_spec::applications::ApplicationHandlers,
                vesk_spec::applications::ApplicationError>
  application_handlers(const vesk_spec::applications::ApplicationQuery& query) override;
  void open_url_with_application(std::string_view url, std::string_view application,
                                 OpenCompletion completion) override;

  // ---- The tree's own methods ----

  vesk_spec::Toolkit& toolkit() { return *toolkit_; }
  // The record of a live node, or null for a stale key.
  NodeData* node_data(RNode node);
  const NodeData* node_data(RNode node) const;
  // The record of a node that must exist; a stale key is the store's fatal error.
  NodeData& live(RNode node);
  // The number of live nodes.
  std::size_t node_count() const { return live_count_; }
  // Gives the node a new native view (or none), in its record and its placement. The old view is
  // dropped, not released: a caller that lets it go through the back end queues it first.
  void set_view(RNode node, vesk_spec::View view);
  // True when every slot's placement holds what its record holds (a check for tests).
  bool placements_agree() const;

  std::vector<WindowEntry>& windows() { return windows_; }
  const std::vector<WindowEntry>& windows() const { return windows_; }
  bool layout_dirty() const { return layout_dirty_; }
  // Views of removed nodes waiting for the next layout pass, in release order.
  const std::vector<std::pair<std::string_view, vesk_spec::View>>& pending_releases() const {
    return pending_releases_;
  }

  // Marks the measurement of the node and of its descendants stale (needs-layout flags and the
  // layout-dirty flag are left alone).
  void invalidate_subtree(RNode node);
  // The size a popover's content gets under its anchor's window.
  vesk_geometry::Size measure_popover(RNode anchor, RNode content) override;
  // The list or outline node whose bound cell is hosted by the node.
  std::optional<RNode> cell_host(RNode node) const;
  // The node's layout direction: its own, else inherited, else the thread's.
  vesk_geometry::LayoutDirection direction_of(RNode node) const;
  // The animation that applies to a change of the node now, if any.
  std::optional<vesk_spec::AnimSpec> resolve_anim(RNode node) const;
  void list_scroll_display(RNode list, std::uint64_t target, std::size_t row, std::uint8_t position,
                           bool animated);
  void layout_list_cell_at(RNode list, list::CellKey cell, double width);
  void layout_tree_cell_at(RNode outline, list::CellKey cell, double width);
  // Sets the element ids of the subtree aside (into each node's saved element id), so that
  // lookups no longer find them; stale keys are skipped with their subtrees.
  void clear_subtree_ids(RNode root);
  // Brings set-aside ids back; a node that got an id in the meantime keeps that one.
  void restore_subtree_ids(RNode root);
  // Brings the native controls of the subtree into their effective enabled state.
  void sync_enabled_controls(RNode node);

  // Side tables other modules fill.
  std::unordered_map<RNode, RNode>& popovers() { return popovers_; }
  std::unordered_map<RNode, std::vector<vesk_spec::GestureKind>>& gestures() { return gestures_; }
  std::unordered_set<RNode>& disabled_subtrees() { return disabled_subtrees_; }
  std::unordered_map<RNode, vesk_geometry::Insets>& hit_slops() { return hit_slops_; }
  std::unordered_map<RNode, vesk_spec::transfer::Target>& drop_targets() { return drop_targets_; }
  std::unordered_map<RNode, RNode>& element_outer() { return element_outer_; }
  std::unordered_map<RNode, RNode>& element_targets() { return element_target_; }
  std::unordered_map<RNode, ContextMenuModel>& context_menus() { return context_menus_; }
  std::unordered_map<RNode, vesk_spec::MenuProvider>& button_menus() { return button_menus_; }
  std::unordered_map<RNode, vesk_geometry::LayoutDirection>& directions() { return directions_; }
  std::unordered_map<RNode, vesk_geometry::LayoutDirection>& told_directions() {
    return told_directions_;
  }
  std::unordered_map<RNode, list::ListState>& list_states() { return list_states_; }
  std::unordered_map<RNode, tree_driver::TreeState>& tree_states() { return tree_states_; }
  // The element-id families this tree has seen (ids of nodes, menu items and toolbar items).
  std::set<std::string>& id_families() { return mounted_families_; }
  // Adds the family of the element id to the families the tree has seen.
  void note_id_family(std::string_view id);
  std::uint32_t implicit_anim_count() const { return implicit_anims_; }
  void set_implicit_anim_count(std::uint32_t count) { implicit_anims_ = count; }

  // The native host of the node (see `native_view_of`) with its view.
  std::optional<std::pair<vesk_spec::View, RNode>> native_under(RNode node) const;
  // Tells the node's native view the direction, unless it was told that one last (a node never
  // told counts as told the thread's direction).
  void tell_direction(RNode node, vesk_geometry::LayoutDirection direction);
  // The thread's direction when no node has an explicit or a told direction; otherwise tells the
  // node its direction and answers it. The layout pass calls it for every node it places.
  vesk_geometry::LayoutDirection sync_direction(RNode node);

 private:
  // Aligned to a cache line, so that the version and the record's first fields share one. The
  // version tells whether the slot holds a record (no flag of its own: four lines per slot).
  struct alignas(64) Slot {
    Slot() {}
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;
    ~Slot() {
      if (holds()) data.~NodeData();
    }
    bool holds() const { return (version & 1u) != 0; }

    std::uint32_t version = 0;  // odd while the slot holds a node
    union {
      NodeData data;
    };
  };
  static_assert(sizeof(Slot) == 256);

  // The slots by index, held in fixed-size chunks that never move: the store grows a chunk at a
  // time, so it holds at most one partly used chunk beyond its live and freed slots (a doubling
  // array of records this size would keep up to as many unused slots as used ones, and move every
  // record each time it grows).
  class SlotStore {
   public:
    std::size_t size() const { return size_; }
    Slot& operator[](std::size_t index) { return chunks_[index / kChunk][index % kChunk]; }
    const Slot& operator[](std::size_t index) const {
      return chunks_[index / kChunk][index % kChunk];
    }
    void emplace_back() {
      if (size_ == chunks_.size() * kChunk) chunks_.push_back(std::make_unique<Slot[]>(kChunk));
      ++size_;
    }

   private:
    static constexpr std::size_t kChunk = 64;
    std::vector<std::unique_ptr<Slot[]>> chunks_;
    std::size_t size_ = 0;
  };

  // What attaching, moving and counting native views read of a node, beside its record, which
  // stays the source of truth. A pass over thousands of children reads 32 bytes of each instead
  // of the first line of its much larger record, so that the pass stays within the cache.
  struct Placement {
    std::uint32_t version = 0;  // the slot's version
    std::uint32_t native_below = 0;
    RNode parent = kNullNode;
    vesk_spec::View view;

    bool has_view() const { return static_cast<bool>(view); }
  };

  // The placement of a live node, or null for a stale key.
  const Placement* placement(RNode node) const {
    if (node.index >= placements_.size() || (node.version & 1u) == 0) return nullptr;
    const Placement& entry = placements_[node.index];
    return entry.version == node.version ? &entry : nullptr;
  }
  void set_parent(RNode node, RNode parent);
  void set_native_below(RNode node, std::uint32_t count);

  // The root's own native view when the root is live and has one.
  std::optional<vesk_spec::View> window_view(RNode root) const;
  // Stores the size in the entry when it differs and marks the entry's root for measurement.
  void resize_entry(WindowEntry& entry, vesk_geometry::Size size);

  RNode insert_node(NodeData data);
  void attach_impl(RNode parent, RNode child, std::optional<std::size_t> index);
  RNode native_ancestor(RNode node) const;
  void native_nodes(RNode node, std::vector<RNode>& out) const;
  static std::uint32_t contribution(const Placement& entry) {
    return entry.has_view() ? 1u : entry.native_below;
  }
  void add_native_below(RNode parent, std::int64_t delta);
  std::optional<std::size_t> native_offset(RNode node, RNode ancestor) const;
  std::size_t native_index_of_child(RNode parent, std::size_t position) const;
  void invalidate_upward(RNode node);
  void detach_from_parent(RNode node, RNode parent);
  void collect_and_release(RNode node);
  void release_pending();
  // A detached host node of kind "vesk.list_cell" for the adopted cell view, in a new child
  // scope of the current scope.
  RNode make_cell_host(void* native, std::shared_ptr<layout::Layout> layout);
  // Disposes a cell's content scope, then removes its host with the host's own scope.
  void discard_cell(RNode host, vesk_reactive::Scope content);
  // Sends a list patch to the list node's native view, if it has one.
  void send_list_patch(RNode list, vesk_spec::props::ListPatch patch);
  void send_tree_patch(RNode outline, vesk_spec::props::TreePatch patch);
  // The empty-row check after a reload or splice (see list_reload).
  void check_list_empty(RNode list);

  std::unique_ptr<vesk_spec::Toolkit> toolkit_;
  SlotStore slots_;
  std::vector<Placement> placements_;  // by slot index
  std::vector<std::uint32_t> free_slots_;
  std::size_t live_count_ = 0;
  std::vector<WindowEntry> windows_;
  std::vector<std::pair<std::string_view, vesk_spec::View>> pending_releases_;
  std::unordered_map<RNode, RNode> popovers_;
  std::unordered_map<RNode, std::vector<Handler>> handlers_;
  std::unordered_map<RNode, std::vector<vesk_spec::GestureKind>> gestures_;
  std::unordered_set<RNode> disabled_subtrees_;
  std::unordered_map<RNode, vesk_geometry::Insets> hit_slops_;
  std::unordered_map<RNode, vesk_spec::transfer::Target> drop_targets_;
  std::unordered_map<RNode, RNode> element_outer_;
  std::unordered_map<RNode, RNode> element_target_;
  std::unordered_map<RNode, list::ListState> list_states_;
  std::unordered_map<RNode, tree_driver::TreeState> tree_states_;
  std::unordered_map<RNode, ContextMenuModel> context_menus_;
  std::unordered_map<RNode, vesk_spec::MenuProvider> button_menus_;
  std::unordered_map<RNode, vesk_geometry::LayoutDirection> directions_;
  std::unordered_map<RNode, vesk_geometry::LayoutDirection> told_directions_;
  std::set<std::string> mounted_families_;
  std::uint32_t implicit_anims_ = 0;
  bool layout_dirty_ = true;
  bool place_everything_ = true;
  bool skip_clean_subtrees_ = false;
};

}  // namespace vesk_core::tree
