// The interface through which the framework uses the thread's element tree. The carriers of
// access.hpp lend it for one callback at a time; every operation runs on the main thread and
// treats a stale node key as "nothing to do" (answering false, none or an empty list).
#pragma once

#include <vesk_core/layout.hpp>
#include <vesk_core/list/list_state.hpp>
#include <vesk_core/tree/grid_facts.hpp>
#include <vesk_core/tree/menus.hpp>
#include <vesk_core/tree/node.hpp>
#include <vesk_core/tree/window_roots.hpp>
#include <vesk_core/tree_driver/tree_state.hpp>

#include <vesk_geometry/geometry.hpp>
#include <vesk_geometry/layout_direction.hpp>
#include <vesk_geometry/transform.hpp>
#include <vesk_process/support.hpp>
#include <vesk_reactive/scope.hpp>
#include <vesk_reactive/tree_hook.hpp>
#include <vesk_spec/a11y.hpp>
#include <vesk_spec/anim.hpp>
#include <vesk_spec/applications.hpp>
#include <vesk_spec/cap.hpp>
#include <vesk_spec/cursor.hpp>
#include <vesk_spec/draw_op.hpp>
#include <vesk_spec/font.hpp>
#include <vesk_spec/frame_stamp.hpp>
#include <vesk_spec/input_traits.hpp>
#include <vesk_spec/lifecycle.hpp>
#include <vesk_spec/list_props.hpp>
#include <vesk_spec/native_state.hpp>
#include <vesk_spec/pointer.hpp>
#include <vesk_spec/record.hpp>
#include <vesk_spec/shared_fn.hpp>
#include <vesk_spec/text_metrics.hpp>
#include <vesk_spec/transfer.hpp>
#include <vesk_spec/view.hpp>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vesk_spec {
struct Event;
struct WindowOptions;
enum class ImageFormat : std::uint8_t;
struct BitmapInfo;
struct EncodeRequest;
struct ImageProperties;
struct PdfInfo;
struct PdfPage;
using BitmapId = std::uint64_t;
namespace capture {
enum class Readiness : std::uint8_t;
}
struct WindowRequest;
struct Monitor;
class Modifiers;
struct Edges;
enum class Appearance : std::uint8_t;
namespace ink {
enum class SystemColor : std::uint8_t;
}
namespace present {
struct PresentSpec;
}
namespace share {
struct ShareSpec;
}
}  // namespace vesk_spec
namespace vesk_geometry {
struct Color;
}
namespace vesk_spec {
struct ToolbarOp;
struct ToolbarPatch;
struct StatusItemSpec;
struct LauncherShortcut;
struct UndoState;
struct AppBadge;
struct EditState;
}  // namespace vesk_spec
namespace vesk_core::gesture {
enum class Axis : std::uint8_t;
}

namespace vesk_core::tree {

// An event handler registered on a node; shared so that delivery can run it outside the tree.
using Handler = std::shared_ptr<const std::function<void(const vesk_spec::Event&)>>;

// What a node's native views show now, combined from the node outward (see `read_displayed`).
struct DisplayedState {
  std::optional<vesk_geometry::Rect> frame;  // the node's own view's frame
  std::optional<double> opacity;             // product of the views' opacities
  std::optional<vesk_geometry::Point> translation;
  std::optional<vesk_geometry::Rect> clip;  // the innermost clip on the way out
  std::optional<vesk_geometry::Color> background;  // the node's own view's fill

  bool operator==(const DisplayedState&) const = default;
};

// One node as accessibility queries list it: its element id, kind, accessibility properties and
// what its native view shows.
struct A11yNode {
  std::string id;
  std::string_view kind;
  vesk_spec::A11yProps props;
  vesk_spec::NativeState native;
};

// Asked when a drag starts from a node's view, with the start point; none starts no drag.
using DragSourceFn =
    vesk_spec::SharedFn<std::optional<vesk_spec::transfer::Offer>(vesk_geometry::Point)>;

// Told whether opening a link with a chosen application succeeded.
using OpenCompletion =
    std::move_only_function<void(std::expected<void, vesk_spec::applications::ApplicationError>)>;

class TreeOps : public vesk_reactive::TreeAccess {
 public:
  ~TreeOps() override = default;

  // ---- Structure ----

  // Creates a detached node; with `native` the back end realises its view from `props` (the
  // caller keeps the record). `kind` must be static text.
  virtual RNode create_node(std::string_view kind, const vesk_spec::AnyRecord& props,
                            std::shared_ptr<layout::Layout> layout, layout::LayoutFlex facts,
                            bool native, bool measure_boundary, vesk_reactive::Scope scope) = 0;
  // Appends the child; a stale parent stops with "attach to missing parent", a stale child with
  // "attach missing child".
  virtual void attach(RNode parent, RNode child) = 0;
  // Inserts the child at the index (past the end appends).
  virtual void attach_at(RNode parent, RNode child, std::size_t index) = 0;
  // Moves the node to the end of the new parent's children; false for stale keys, window roots
  // and cycles.
  virtual bool reparent(RNode node, RNode new_parent) = 0;
  // Replaces the parent's children by a re-ordering of them and re-orders the native views.
  virtual void reorder_children(RNode parent, std::vector<RNode> children) = 0;
  // Detaches the node and releases it and its subtree; native views are handed back to the
  // back end by the next layout pass.
  virtual void remove_subtree(RNode node) = 0;
  virtual bool node_exists(RNode node) const = 0;
  virtual std::size_t child_count(RNode node) const = 0;
  virtual std::optional<RNode> first_child(RNode node) const = 0;
  virtual std::optional<RNode> parent_of(RNode node) const = 0;
  virtual std::optional<std::string_view> node_kind(RNode node) const = 0;
  // The first window's root; fatal when there is no window entry.
  virtual RNode root_node() const = 0;
  // A new reference to the node's native view.
  virtual std::optional<vesk_spec::View> node_handle_any(RNode node) const = 0;

  // ---- Events ----

  virtual void on_event(RNode node, Handler handler) = 0;
  virtual std::vector<Handler> handlers_for(RNode node) const = 0;
  // Mirrors a focus change into the probes of the node, its wrappers and its view-less chain
  // below, and keeps the thread's focused node.
  virtual void set_probe_focused(RNode node, bool focused) = 0;
  // The view-less single-child nodes directly above the node, nearest first, at most 16.
  virtual std::vector<RNode> wrappers_above(RNode node) const = 0;
  // The node that stands for this one natively: itself with a view, else down its chain of only
  // children (at most 16 nodes looked at).
  virtual std::optional<RNode> native_view_of(RNode node) const = 0;
  // The node that handles a gesture of this kind arriving at the node, if any.
  virtual std::optional<RNode> gesture_target(RNode node, vesk_spec::GestureKind kind) const = 0;
  // Whether the node or an ancestor is a disabled subtree root.
  virtual bool subtree_disabled(RNode node) const = 0;
  virtual vesk_spec::PointerKind primary_pointer() = 0;
  virtual vesk_process::Support capability(vesk_spec::Cap cap) const = 0;
  // Whether the back end ever delivers this lifecycle event (a fixed answer of the toolkit).
  virtual bool supports_lifecycle(vesk_spec::Lifecycle event) const = 0;

  // ---- Patches and probe state ----

  // Mirrors the patch into the probe and hands it to the back end with the animation that
  // applies; with `remeasure` the node's measurements are invalidated.
  virtual void patch(RNode node, vesk_spec::AnyRecord patch, bool remeasure) = 0;
  virtual void replay(RNode node, std::vector<vesk_spec::DrawOp> ops) = 0;
  // A cancel callback that does nothing when the node has no view (the callback never runs).
  virtual vesk_spec::FrameCancel request_frame(RNode node, vesk_spec::FrameCallback callback) = 0;
  virtual void set_probe_value(RNode node, std::string text, double value) = 0;
  virtual void set_probe_selected(RNode node, std::optional<std::int64_t> index) = 0;
  virtual void note_node_tweaked(RNode node) = 0;
  // A copy; `enabled` reads false inside a disabled subtree.
  virtual std::optional<NodeProbe> node_probe(RNode node) const = 0;
  virtual std::optional<vesk_spec::NativeState> read_native(RNode node) = 0;
  virtual std::optional<DisplayedState> read_displayed(RNode node) = 0;
  // Applies text input traits; a secure field's probe keeps only a masked text.
  virtual void set_node_input_traits(RNode node, const vesk_spec::InputTraits& traits) = 0;
  // Whether the node is a secure text field (its probe holds a masked text only).
  virtual bool node_secure_text(RNode node) const = 0;
  virtual void set_route(std::string_view route) = 0;
  virtual bool native_back() = 0;
  virtual void set_system_back(bool wanted) = 0;
  virtual void set_status_bar_hidden(bool hidden) = 0;

  // ---- Ids and directions ----

  // The node whose element id is the text: the lowest slot under the focused window's root (the
  // first window's root when none is focused), else the first match in slot order, wherever it is.
  virtual std::optional<RNode> find_by_id(std::string_view id) const = 0;
  virtual vesk_geometry::LayoutDirection node_direction(RNode node) const = 0;
  // Gives the node the element id (its family is remembered, and it becomes the accessibility
  // identifier of the node and its view); a stale node drops it.
  virtual void set_id(RNode node, std::string id) = 0;
  virtual std::optional<std::string> node_id(RNode node) const = 0;
  // Every element-id family this tree has shown, in ascending byte order; it only grows.
  virtual std::vector<std::string> mounted_id_families() const = 0;
  // Records the outermost node of the node's element (nothing when the keys are equal).
  virtual void set_element_outer(RNode node, RNode outer) = 0;
  // Records the target node of the element whose outermost node is `outer`, and the way back.
  virtual void set_element_target(RNode outer, RNode target) = 0;
  // The recorded target of the node while it is live, otherwise the node itself.
  virtual RNode element_target(RNode node) const = 0;
  virtual std::optional<vesk_spec::A11yProps> node_a11y(RNode node) const = 0;
  // Every live node with both an element id and a native view, in slot order.
  virtual std::vector<A11yNode> a11y_nodes() = 0;

  // ---- Focus, accessibility and announcements ----

  // Makes the node's native host the first responder of its window (or resigns it); the
  // toolkit is told the node's own id. Nothing without a native host.
  virtual void focus_node(RNode node, bool focused) = 0;
  // Lets the node's native host join the keyboard focus order, or leave it; warns without one.
  virtual void set_focusable(RNode node, bool focusable) = 0;
  // Gives the native host the tooltip (an empty text clears it) and mirrors it into the host's
  // probe.
  virtual void set_tooltip(RNode node, std::string_view text) = 0;
  virtual bool needs_touch_tooltip() const = 0;
  // Merges the properties into the node's and hands the result to its own native view.
  virtual void set_a11y(RNode node, const vesk_spec::A11yProps& props) = 0;
  virtual void announce(std::string_view text, bool urgent) = 0;

  // ---- Gestures, hit testing, drag and drop ----

  // Records the kind for the node, tells the gesture module, and installs a native recognizer
  // on the node's native host (a `Touches` gesture as `Drag`); warns without a host.
  virtual void enable_gesture(RNode node, vesk_spec::GestureKind kind) = 0;
  // The nearest proper ancestor that competes for the input of a gesture of this kind.
  virtual std::optional<RNode> gesture_ancestor(RNode node, vesk_spec::GestureKind kind) const = 0;
  virtual vesk_process::Support gesture_support(vesk_spec::GestureKind kind) const = 0;
  virtual void set_hit_slop(RNode node, const vesk_geometry::Insets& insets) = 0;
  // The recorded insets, or all four zero.
  virtual vesk_geometry::Insets hit_slop(RNode node) const = 0;
  virtual void set_drag_axis(RNode node, gesture::Axis axis) = 0;
  // The node's position in the coordinates of one of its proper ancestors; none when either has
  // no frame or the ancestor is not above the node.
  virtual std::optional<vesk_geometry::Point> offset_in(RNode node, RNode ancestor) const = 0;
  // Hands the source to the node's own native view; without one it is dropped.
  virtual void set_drag_source(RNode node, DragSourceFn source) = 0;
  // Records a copy of the target for the node and hands it to the node's own native view.
  virtual void set_drop_target(RNode node, const vesk_spec::transfer::Target& target) = 0;
  virtual std::optional<vesk_spec::transfer::Target> drop_target(RNode node) const = 0;
  virtual void set_node_drag_region(RNode node, bool enabled) = 0;
  virtual void set_node_cursor(RNode node, const vesk_spec::Cursor& cursor) = 0;
  virtual void defer_system_gestures(const vesk_spec::Edges& edges) = 0;

  // ---- Window roots and native windows ----
  // The operations that reach a window use the root's own native view and do nothing (or answer
  // their empty value) for a stale root or one without a view; the window-list operations act on
  // the list by the key alone.

  // Creates a fresh "vesk.container" root and asks the toolkit for a native window for it (the
  // flag is passed on unchanged). Opened: the content view becomes the root's view and an entry
  // of the options' size is appended. Deferred: the root stays without view and entry.
  // Unsupported: the root is removed again.
  virtual WindowRootReply open_window_root(const vesk_spec::WindowOptions& options,
                                           bool auxiliary) = 0;
  // The toolkit adopts the native handle as the root's view (the old view is released), the
  // root is flagged for measurement and an entry is appended (even when one exists); false for a
  // stale root.
  virtual bool adopt_window_root(RNode root, void* native_window, vesk_geometry::Size size) = 0;
  // Removes every entry of the root (unless the list holds only one entry, which stays), then
  // the root's subtree with its native views.
  virtual void remove_window_root(RNode root) = 0;
  // Appends an entry for the root unless it already has one.
  virtual void add_extra_layout_root(RNode root, vesk_geometry::Size size) = 0;
  // Removes every entry of the root; the layout-dirty flag is left alone.
  virtual void drop_extra_layout_root(RNode root) = 0;
  // The root's first entry takes the size; only a real change marks the root for measurement.
  virtual void set_root_size(RNode root, vesk_geometry::Size size) = 0;
  // The toolkit fits the root's window to the size, then `set_root_size`.
  virtual void fit_window(RNode root, vesk_geometry::Size size) = 0;
  // `set_root_size` for the first entry (the application window).
  virtual void set_window_size(vesk_geometry::Size size) = 0;
  virtual void close_native_window(RNode root) = 0;
  virtual void focus_native_window(RNode root) = 0;
  virtual void set_native_window_title(RNode root, std::string_view title) = 0;
  virtual void apply_window(RNode root, const vesk_spec::WindowRequest& request) = 0;
  virtual std::optional<vesk_geometry::Rect> native_window_frame(RNode root) = 0;
  virtual bool toggle_sidebar(RNode root) = 0;
  // The node ids of the roots of the window's tab group, in tab order.
  virtual std::vector<vesk_spec::NodeId> window_tab_order(RNode root) = 0;
  // Hands the views of the live roots with a view, in the given order, to the toolkit.
  virtual void group_windows(std::span<const RNode> roots) = 0;
  virtual bool native_window_tabs() const = 0;
  virtual bool native_document_tabs() const = 0;
  virtual std::vector<vesk_spec::Monitor> monitors() = 0;
  virtual void quit_app() = 0;

  // ---- System appearance and input ----

  virtual bool dark_mode() = 0;
  virtual vesk_geometry::Color system_color(vesk_spec::ink::SystemColor color) = 0;
  virtual bool reduce_motion() = 0;
  virtual void set_appearance(vesk_spec::Appearance appearance) = 0;
  virtual vesk_spec::Modifiers modifiers() = 0;

  // ---- Snapshots, images and system queries ----
  // Snapshots are the toolkit's PNG with its pixel size; errors of the toolkit pass through
  // unchanged. The image and rendering jobs answer later (or before they return) through events
  // addressed to no node, carrying the request id.

  // Whether a snapshot can be taken now: the readiness of a window that exists for no node, the
  // application window's root or a live node with its own view, as the back end answers it;
  // "window is gone" otherwise. `step` names the automation step (one for all its attempts).
  virtual std::expected<vesk_spec::capture::Readiness, std::string> prepare_snapshot(
      std::optional<RNode> node, std::uint32_t step) = 0;
  // The application window's shown content for its root; the view drawn into a PNG for any other
  // live node with its own view; "window is gone" otherwise.
  virtual std::expected<vesk_spec::NativeSnapshot, std::string> snapshot_of(RNode node) = 0;
  // The application window's shown content.
  virtual std::expected<vesk_spec::NativeSnapshot, std::string> snapshot() = 0;
  // The application window with its title bar and toolbar.
  virtual std::expected<vesk_spec::NativeSnapshot, std::string> snapshot_chrome() = 0;
  // Where snapshots of the application window start in window coordinates, when not at 0, 0.
  virtual std::optional<vesk_geometry::Point> snapshot_origin() const = 0;
  // Every piece of text the application window shows, with its control, as the toolkit tells.
  virtual std::vector<vesk_spec::LabelInk> label_inks() { return {}; }
  virtual vesk_process::Support window_image_support() const = 0;
  virtual void decode_image(std::uint64_t request, vesk_spec::BitmapId bitmap,
                            std::span<const std::uint8_t> bytes) = 0;
  virtual void encode_image(std::uint64_t request, vesk_spec::BitmapId bitmap,
                            const vesk_spec::EncodeRequest& encode) = 0;
  virtual std::optional<vesk_spec::BitmapInfo> image_info(vesk_spec::BitmapId bitmap) = 0;
  virtual std::optional<vesk_spec::ImageProperties> image_properties(
      vesk_spec::BitmapId bitmap) = 0;
  // The formats the back end can encode to.
  virtual std::vector<vesk_spec::ImageFormat> image_encode_formats() = 0;
  virtual void release_image(vesk_spec::BitmapId bitmap) = 0;
  virtual void render_bitmap(std::uint64_t request, vesk_spec::BitmapId bitmap,
                             std::span<const vesk_spec::DrawOp> ops, vesk_geometry::Size size,
                             double scale) = 0;
  virtual void render_pdf(std::uint64_t request, std::span<const vesk_spec::PdfPage> pages,
                          const vesk_spec::PdfInfo& info) = 0;
  // True once the window chrome has settled.
  virtual bool ui_idle() = 0;

  // ---- Layout and scrolling ----

  virtual void mark_needs_measure(RNode node) = 0;
  virtual void mark_layout_dirty() = 0;
  virtual void invalidate_all_measurements() = 0;
  // Runs the layout pass when the tree is marked dirty, then releases pending views.
  virtual void layout_if_needed() = 0;
  virtual bool scroll_to_target(RNode node, const ScrollTarget& target, bool animated) = 0;
  virtual bool scroll_reveal(RNode node, bool animated) = 0;
  virtual std::optional<vesk_geometry::Rect> node_frame(RNode node) const = 0;
  virtual double text_scale(const vesk_spec::Font& font) const = 0;
  virtual std::optional<vesk_spec::TextMetrics> measure_text(std::string_view text,
                                                             const vesk_spec::CanvasFont& font,
                                                             double size) = 0;
  virtual void attach_refresh(RNode node, std::uint64_t value) = 0;

  // ---- Fonts ----

  // The back end's installed font families with their faces, as the back end answers.
  virtual std::vector<vesk_spec::FontFamilyInfo> font_families() = 0;

  // ---- Native lists ----
  // A native list's cells are keyed by the back end's handle of the cell view; each bound cell's
  // content lives under a detached "vesk.list_cell" host node. Operations on a node without list
  // state, or on a key without a bound cell, do nothing and answer nothing, 0 or an empty list.

  // Installs (or replaces, discarding the earlier state's cells) the list state of a live node
  // and hands the back end the list's data source when the node has a native view.
  virtual void install_list(RNode list, list::ListDriver driver) = 0;
  virtual std::shared_ptr<const list::ListDriver> list_driver(RNode list) const = 0;
  // The host for binding `native` to a row of `kind` showing `token`: the bound cell's own host,
  // with its rebind callback, when it holds content of the same kind class; otherwise a fresh
  // host (content of another kind class is discarded first).
  virtual list::CellStep list_prepare_cell(RNode list, list::CellKey cell, void* native,
                                           list::CellKind kind, std::uint64_t token) = 0;
  // Records the content built under a fresh host as the cell's binding.
  virtual void list_store_cell(RNode list, list::CellKey cell, RNode host, list::BuiltRow row,
                               list::CellKind kind, std::uint64_t token) = 0;
  // Lays a bound cell out at its known width.
  virtual void list_layout_cell(RNode list, list::CellKey cell) = 0;
  // Records the width the back end gives the cell and lays it out at that width.
  virtual void list_layout_cell_width(RNode list, list::CellKey cell, double width) = 0;
  // The height of the cell's last layout; 0 when it is not bound or has none.
  virtual double list_cell_height(RNode list, list::CellKey cell) const = 0;
  virtual std::vector<list::CellKey> list_cell_keys(RNode list) const = 0;
  // The cells that are bound now (not recycled).
  virtual std::vector<list::LiveCell> list_live_cells(RNode list) const = 0;
  // The cell waits for reuse: not bound, height forgotten, element ids withdrawn.
  virtual void list_recycle_cell(RNode list, list::CellKey cell) = 0;
  // Discards the cell's binding, content and host.
  virtual void list_release_cell(RNode list, list::CellKey cell) = 0;
  // Withdraws the element ids of the cell's content for good.
  virtual void list_pin_cell(RNode list, list::CellKey cell) = 0;
  virtual void list_reload(RNode list) = 0;
  // A splice in source rows: shifted past the leading display rows, or a reload for lists with
  // sections or an empty row.
  virtual void list_splice(RNode list, std::vector<vesk_spec::props::RowDelta> deltas) = 0;
  // A splice in display rows.
  virtual void list_splice_rows(RNode list, std::vector<vesk_spec::props::RowDelta> deltas) = 0;
  // Scrolls a native list to a source row (clamped to the last row) or to its end.
  virtual void list_scroll(RNode list, bool to_row, std::size_t row, std::uint8_t position,
                           bool animated) = 0;
  // Selects source rows (their display rows; rows not displayed are left out).
  virtual void list_set_selected(RNode list, std::vector<std::size_t> rows) = 0;
  virtual void list_set_editing(RNode list, bool editing) = 0;

  // ---- Native outlines ----
  // As for lists, without kinds, tokens, supplementary rows or release of single cells.

  // Installs (or replaces, discarding the earlier state's cells) the outline state of a live
  // node and hands the back end the outline's data source when the node has a native view.
  virtual void install_tree(RNode outline, tree_driver::TreeDriver driver) = 0;
  virtual std::shared_ptr<const tree_driver::TreeDriver> tree_driver(RNode outline) const = 0;
  // The bound cell's host and rebind callback (its element ids restored), or a fresh host.
  virtual tree_driver::TreeCellStep tree_prepare_cell(RNode outline, list::CellKey cell,
                                                      void* native) = 0;
  virtual void tree_store_cell(RNode outline, list::CellKey cell, RNode host,
                               list::BuiltRow row) = 0;
  virtual void tree_layout_cell(RNode outline, list::CellKey cell) = 0;
  virtual void tree_layout_cell_width(RNode outline, list::CellKey cell, double width) = 0;
  // The back end imposes the cell's row size: the height is kept and never measured.
  virtual void tree_layout_cell_size(RNode outline, list::CellKey cell, double width,
                                     double height) = 0;
  virtual double tree_cell_height(RNode outline, list::CellKey cell) const = 0;
  // Withdraws the element ids of the cell's content until it is prepared again.
  virtual void tree_recycle_cell(RNode outline, list::CellKey cell) = 0;
  virtual void tree_reload(RNode outline) = 0;
  virtual void tree_set_expanded(RNode outline, std::uint64_t item, bool expanded) = 0;
  virtual void tree_reveal(RNode outline, std::uint64_t item) = 0;
  virtual void tree_set_selected(RNode outline, std::vector<std::uint64_t> items) = 0;

  // ---- Node appearance and state ----
  // Opacity, transform, selectability and input traits reach only a live node's own native
  // view; stale nodes are left alone.

  // Sets or clears the animation that changes of the node and its descendants use when no
  // explicit animation context is active (reduce motion wins over both).
  virtual void set_implicit_anim(RNode node, std::optional<vesk_spec::AnimSpec> anim) = 0;
  virtual void set_node_opacity(RNode node, double opacity) = 0;
  // The transform is applied about the node's frame size (0 × 0 before its first layout).
  virtual void set_node_transform(RNode node, const vesk_geometry::Transform& transform) = 0;
  // Lets a label's text be selected; when the back end rebuilds the widget as another native
  // class the replacement becomes the node's view (its tooltip carried over).
  virtual void set_node_selectable(RNode node, bool selectable) = 0;
  // Gives the node an explicit layout direction (none: inherit) and tells the native views of
  // its subtree, list and outline cells included, their direction.
  virtual void set_node_direction(RNode node,
                                  std::optional<vesk_geometry::LayoutDirection> direction) = 0;
  // Disables (or enables again) the subtree: the native views at its top are told, and every
  // native control below gets its effective enabled state (its own flag, and no disabled
  // subtree root above it). Disabled roots nest: enabling an outer root keeps an inner disabled
  // one disabled. Presses held inside a newly disabled subtree are cancelled after the current
  // tree access.
  virtual void set_subtree_enabled(RNode node, bool enabled) = 0;
  // Merges the given grid facts into the node's layout facts (see `GridFacts`).
  virtual void set_grid_facts(RNode node, const GridFacts& facts) = 0;
  // The node's whole-row flag becomes the source's (false for a stale source).
  virtual void forward_whole_row(RNode node, RNode source) = 0;

  // ---- Menus, toolbars and application chrome ----

  // Installs the application's main menu; the families of the items' element ids are recorded.
  virtual void set_app_menu(std::span<const vesk_spec::MenuItem> items) = 0;
  // Makes the items the context menu of the node and of its native host (the node's own view,
  // else its first native descendant); without a host the menu is dropped with a warning.
  virtual void set_context_menu(RNode node, std::vector<vesk_spec::MenuItem> items) = 0;
  // The same with a function that builds the items when the menu opens.
  virtual void set_context_menu_fn(RNode node, MenuFn menu) = 0;
  // Records the button menu of the node and hands it to the node's own native view, if any.
  virtual void set_button_menu(RNode node, MenuFn menu) = 0;
  // The menu of the node or its nearest ancestor that has one: a button menu wins over a
  // context menu at the same node; a fixed list is answered as a function of it.
  virtual std::optional<MenuFn> context_menu_of(RNode node) const = 0;
  // Edits the toolbar of the window whose root this is; false (and dropped) when the root is
  // stale or has no view, else the back end's answer. Item ids join the tree's id families.
  virtual bool edit_window_toolbar(RNode root, std::span<const vesk_spec::ToolbarOp> ops) = 0;
  // Updates a toolbar item in place; false when the root is stale or has no view.
  virtual bool patch_window_toolbar(RNode root, const vesk_spec::ToolbarPatch& patch) = 0;
  virtual void set_dock_menu(std::span<const vesk_spec::MenuItem> items) = 0;
  virtual void set_status_items(std::span<const vesk_spec::StatusItemSpec> items) = 0;
  virtual void set_app_badge(const vesk_spec::AppBadge& badge) = 0;
  virtual void set_app_progress(std::optional<double> fraction) = 0;
  virtual void set_dock_visible(bool visible) = 0;
  virtual void set_keep_running(bool keep_running) = 0;
  virtual void set_launcher_shortcuts(std::span<const vesk_spec::LauncherShortcut> shortcuts) = 0;
  virtual void set_undo_state(const vesk_spec::UndoState& state) = 0;
  virtual void set_edit_state(vesk_spec::EditState state) = 0;
  // ---- Popovers, toasts, presentations, sharing and external links ----

  // Shows `content` (live, with its own view) in a popover under the anchor's native host, sized
  // by `measure_popover`; records it in the popover table and the window list. False, with
  // nothing recorded, without a host, for a content without a view, when the anchor already
  // shows a popover, or when the back end refuses.
  virtual bool open_popover(RNode anchor, RNode content) = 0;
  // Forgets and closes the popover when the anchor shows this very content; in every case the
  // content's subtree is removed.
  virtual void close_popover(RNode anchor, RNode content) = 0;
  // The content's size under the window that hosts the anchor: at most 320 wide and 24 less than
  // the window on each axis, at least 1 by 1.
  virtual vesk_geometry::Size measure_popover(RNode anchor, RNode content) = 0;
  // A short message over the window of the node's native host; nothing without a host.
  virtual void show_toast(RNode node, std::string_view text) = 0;
  // Hands a presentation request to the back end, unchanged.
  virtual void present(std::uint64_t request, const vesk_spec::present::PresentSpec& spec) = 0;
  virtual void dismiss(std::uint64_t request) = 0;
  // Tells every native view at the top of the node's subtree whether its page is presented.
  virtual void set_presented(RNode node, bool presented) = 0;
  virtual vesk_process::Support share_support() const = 0;
  // The share sheet, anchored on the anchor's own view when it has one; false when it could not
  // be shown.
  virtual bool share(const vesk_spec::share::ShareSpec& spec, std::optional<RNode> anchor) = 0;
  // Opens the link with the system's default handler when its scheme is allowed (see
  // links.hpp); a refused link is logged and not opened.
  virtual void open_url(std::string_view url) = 0;
  virtual std::expected<vesk_spec::applications::ApplicationHandlers,
                        vesk_spec::applications::ApplicationError>
  application_handlers(const vesk_spec::applications::ApplicationQuery& query) = 0;
  // Opens the link with the application at `application` (a file URL) when its scheme is
  // allowed; a refused link is logged and reported to `completion` as an error.
  virtual void open_url_with_application(std::string_view url, std::string_view application,
                                         OpenCompletion completion) = 0;
};

}  // namespace vesk_core::tree
