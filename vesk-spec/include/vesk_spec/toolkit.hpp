// The interface a back end implements so that the framework can show an element tree with native
// views: nodes and their structure, geometry and measuring, input and focus, accessibility and
// automation reads, list and outline data sources, capability answers, windows, menus, toolbars,
// overlays and presentations, appearance, images, fonts, snapshots and the application.
// Every operation is called on the main thread. Vocabulary that only some callers need is
// declared here and defined in its own header.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vesk_geometry/color.hpp"
#include "vesk_geometry/geometry.hpp"
#include "vesk_geometry/layout_direction.hpp"
#include "vesk_geometry/transform.hpp"
#include "vesk_process/support.hpp"
#include "vesk_spec/anim.hpp"
#include "vesk_spec/cap.hpp"
#include "vesk_spec/edit_op.hpp"
#include "vesk_spec/frame_stamp.hpp"
#include "vesk_spec/lifecycle.hpp"
#include "vesk_spec/native_state.hpp"
#include "vesk_spec/node_id.hpp"
#include "vesk_spec/record.hpp"
#include "vesk_spec/shared_fn.hpp"
#include "vesk_spec/size_proposal.hpp"
#include "vesk_spec/view.hpp"

namespace vesk_spec {

// Defined in event.hpp.
struct Event;
// Defined in pointer.hpp and key.hpp.
enum class GestureKind : std::uint8_t;
struct PointerKind;
class Modifiers;
// Defined in the headers of the same names.
struct A11yProps;
struct Cursor;
struct InputTraits;
struct Displayed;
struct NativeState;
struct NativeSnapshot;
namespace capture {
enum class Readiness : std::uint8_t;
}
struct ListScrollRequest;
struct TextMetrics;
struct CanvasFont;
struct FontFamilyInfo;
struct Edges;
struct DrawOp;
// list_props.hpp
struct ListSource;
struct TreeSource;
// menu.hpp, toolbar.hpp, status_item.hpp, window.hpp
struct MenuItem;
struct ToolbarOp;
struct ToolbarPatch;
struct StatusItemSpec;
struct LauncherShortcut;
struct WindowOptions;
// chrome_state.hpp
struct OpenedWindow;
struct WindowRequest;
struct Monitor;
struct UndoState;
struct AppBadge;
enum class Appearance : std::uint8_t;
// image.hpp, export.hpp, image_jobs.hpp
enum class ImageFormat : std::uint8_t;
struct BitmapInfo;
struct EncodeRequest;
struct ImageProperties;
struct PdfInfo;
struct PdfPage;
// Names a bitmap that a back end keeps for the framework; the framework chooses it.
using BitmapId = std::uint64_t;
namespace ink {
enum class SystemColor : std::uint8_t;
}
namespace present {
struct PresentSpec;
}
namespace share {
struct ShareSpec;
}
namespace applications {
struct ApplicationQuery;
struct ApplicationHandlers;
struct ApplicationError;
}  // namespace applications
namespace transfer {
struct Offer;
struct Target;
}  // namespace transfer

using vesk_process::Support;

// Receives every (node, event) the back end raises, on the main thread.
using EventSink = std::function<void(NodeId, const Event&)>;
// Asked at the moment a menu opens, with the point where it opens.
using MenuProvider = SharedFn<std::vector<MenuItem>(vesk_geometry::Point)>;
// Asked when a drag starts from a view, with the start point; none starts no drag.
using DragSource = SharedFn<std::optional<transfer::Offer>(vesk_geometry::Point)>;
// Told whether opening with an application succeeded.
using ApplicationCompletion =
    std::move_only_function<void(std::expected<void, applications::ApplicationError>)>;

class Toolkit {
 public:
  virtual ~Toolkit() = default;

  // ---- Identity ----

  // The back end's name and its toolkit key ("macos-appkit" and "appkit" for the AppKit back
  // end); the key is the reason given with placeholder reports.
  virtual std::string_view backend_name() const = 0;
  virtual std::string_view toolkit_key() const = 0;

  // ---- Nodes and structure ----

  // A new native view for the node, built from the creation record; never fails: a record of
  // the wrong type or an unknown kind gives a placeholder view.
  virtual View realize(std::string_view kind, const AnyRecord& props, NodeId node) = 0;
  // Applies a patch by kind, animated when `anim` is given; a patch of the wrong type is ignored.
  virtual void update(const View& view, std::string_view kind, const AnyRecord& patch,
                      const std::optional<AnimSpec>& anim) = 0;
  // The child becomes a subview of the parent at the index (of a scroll view's document view
  // when the parent is a scroll view; a navigation page is placed by its pane instead).
  virtual void insert(const View& parent, const View& child, std::size_t index) = 0;
  // Detaches the child and drops any pane bookkeeping for it.
  virtual void remove(const View& parent, const View& child) = 0;
  // Re-appends the child as the parent's last subview; called once per child in the new order.
  virtual void move_child(const View& parent, const View& child, std::size_t index) = 0;
  // Drops every piece of state kept for the view (its side-table entries through `sweep`).
  virtual void release(const View& view) = 0;
  // For a kind served by a renderer, runs the renderer's release; otherwise nothing.
  virtual void release_piece(std::string_view kind, const View& view) = 0;
  // The handle of a cell pointer that a data-source callback handed out. Null is fatal with
  // "adopt: null list cell handle".
  virtual View adopt(void* native) = 0;
  // The canvas view keeps the drawing list and redraws with it at the size.
  virtual void replay(const View& view, std::span<const DrawOp> ops, double width,
                      double height) = 0;
  // From now on every native event goes to the sink; before a sink is installed raised events
  // are dropped.
  virtual void set_event_sink(EventSink sink) = 0;
  // Runs the callback at the next display frame of the view's window; the answer withdraws it.
  virtual FrameCancel request_frame(const View& view, FrameCallback callback) = 0;

  // ---- Geometry and layout ----

  virtual vesk_geometry::Size measure(const View& view, std::string_view kind,
                                      const SizeProposal& proposal) = 0;
  // None for kinds without a baseline (`kind_has_baseline`).
  virtual std::optional<double> first_baseline(const View& view, std::string_view kind,
                                               double width, double height) = 0;
  // The metrics of a run of text in the font at the size; none when it cannot be measured.
  virtual std::optional<TextMetrics> measure_text(std::string_view text, const CanvasFont& font,
                                                  double size) = 0;
  // Places the view at the frame (in the parent's coordinates).
  virtual void set_frame(const View& view, const vesk_geometry::Rect& frame,
                         const std::optional<AnimSpec>& anim) = 0;
  virtual void set_transform(const View& view, const vesk_geometry::Transform& transform,
                             const std::optional<AnimSpec>& anim, double anchor_x,
                             double anchor_y) = 0;
  virtual void set_opacity(const View& view, const std::optional<AnimSpec>& anim,
                           double opacity) = 0;
  virtual void set_layout_direction(const View& view, std::string_view kind,
                                    vesk_geometry::LayoutDirection direction) = 0;
  virtual void set_scroll_content(const View& view, double width, double height) = 0;
  virtual vesk_geometry::Point scroll_offset(const View& view) = 0;
  // Scrolls the rectangle (in the content's coordinates) into view.
  virtual void scroll_to(const View& view, const vesk_geometry::Rect& target, bool animated) = 0;
  // True when the list handles the scroll itself (on a later main-queue turn); otherwise the
  // tree falls back to a `ListPatch`.
  virtual bool list_scroll(const View& view, const ListScrollRequest& request) = 0;
  // All-zero insets remove the enlargement.
  virtual void set_hit_slop(const View& view, const vesk_geometry::Insets& slop) = 0;
  virtual Displayed read_displayed(const View& view) = 0;
  // True when no window-chrome animation is still settling.
  virtual bool ui_idle() = 0;

  // ---- Input, focus and interaction ----

  // An empty text removes the tooltip.
  virtual void set_tooltip(const View& view, std::string_view text) = 0;
  virtual void set_cursor(const View& view, const Cursor& cursor) = 0;
  virtual void set_focusable(const View& view, NodeId node, bool focusable) = 0;
  virtual void focus(const View& view, NodeId node, bool focused) = 0;
  // A replacement view when the back end had to rebuild the view as another native class.
  virtual std::optional<View> set_selectable(const View& view, bool selectable) = 0;
  virtual std::optional<View> set_input_traits(const View& view, const InputTraits& traits) = 0;
  virtual void enable_gesture(const View& view, NodeId node, GestureKind kind) = 0;
  virtual void set_drag_region(const View& view, bool drags_window) = 0;
  virtual void set_subtree_enabled(const View& view, bool enabled) = 0;
  // Shift, primary and alternate held now (control is not reported).
  virtual Modifiers modifiers() = 0;
  virtual PointerKind primary_pointer() = 0;
  virtual void set_drag_source(const View& view, DragSource source) = 0;
  virtual void set_drop_target(const View& view, const transfer::Target& target) = 0;
  // Pulling a scroll view past its top reports the refresh event for the node; other views are
  // left alone.
  virtual void attach_refresh(const View& view, NodeId node) = 0;

  // ---- Accessibility and automation reads ----

  virtual void set_a11y(const View& view, const A11yProps& props) = 0;
  // High priority when assertive, medium otherwise.
  virtual void announce(std::string_view text, bool assertive) = 0;
  virtual NativeState read_native(const View& view) = 0;

  // ---- Lists and outlines ----

  virtual void attach_list(const View& view, const ListSource& source) = 0;
  virtual void attach_tree(const View& view, const TreeSource& source) = 0;

  // ---- Capability answers, fixed per back end ----

  virtual Support capability(Cap cap) const = 0;
  virtual Support gesture_support(GestureKind kind) const = 0;
  virtual bool supports_lifecycle(Lifecycle event) const = 0;
  virtual Support share_support() const = 0;
  virtual Support window_image_support() const = 0;
  virtual bool needs_touch_tooltip() const = 0;
  virtual bool native_back() const = 0;
  virtual bool native_window_tabs() const = 0;
  virtual bool native_document_tabs() const = 0;
  virtual double text_scale() const = 0;
  // Where window snapshots start in window coordinates, when not at the origin.
  virtual std::optional<vesk_geometry::Point> snapshot_origin() const = 0;
  virtual void set_system_back(bool enabled) = 0;
  virtual void set_route(std::string_view route) = 0;
  virtual void defer_system_gestures(const Edges& edges) = 0;
  virtual void set_launcher_shortcuts(std::span<const LauncherShortcut> shortcuts) = 0;
  virtual void set_status_bar_hidden(bool hidden) = 0;

  // ---- Windows ----
  // A window is named by its root view; a view that names no open window makes these do
  // nothing (queries answer none).

  // An auxiliary window is centred on the main window's screen and left out of the Windows
  // menu; any other window cascades from the last one.
  virtual OpenedWindow open_window(NodeId root, const WindowOptions& options, bool auxiliary) = 0;
  virtual void apply_window(const View& root, const WindowRequest& request) = 0;
  virtual void close_window(const View& root) = 0;
  virtual void focus_window(const View& root) = 0;
  // The content gets exactly this size, stops being resizable and is centred.
  virtual void fit_window(const View& root, double width, double height) = 0;
  virtual std::optional<vesk_geometry::Rect> window_frame(const View& root) = 0;
  virtual void set_window_title(const View& root, std::string_view title) = 0;
  // The windows become tabs of one group, in this order.
  virtual void group_windows(std::span<const View> roots) = 0;
  virtual std::vector<View> window_tab_order(const View& root) = 0;
  // False when there is no sidebar to toggle.
  virtual bool toggle_sidebar(const View& root) = 0;
  virtual std::vector<Monitor> monitors() = 0;

  // ---- Menus ----

  virtual void set_app_menu(std::span<const MenuItem> items) = 0;
  // An empty list removes the Dock menu.
  virtual void set_dock_menu(std::span<const MenuItem> items) = 0;
  // An empty list removes the context menu.
  virtual void set_context_menu(const View& view, NodeId node, std::span<const MenuItem> items) = 0;
  virtual void set_context_menu_fn(const View& view, NodeId node, MenuProvider provider) = 0;
  // A view that is not a button is left alone.
  virtual void set_button_menu(const View& view, NodeId node, MenuProvider provider) = 0;

  // ---- Toolbars ----

  virtual bool edit_toolbar(const View& root, std::span<const ToolbarOp> ops) = 0;
  virtual void update_toolbar(const View& root, const ToolbarPatch& patch) = 0;

  // ---- Overlays, presentations and sharing ----

  // False when the popover could not be shown; the node is told when it is dismissed.
  virtual bool open_popover(const View& anchor, const View& content, NodeId node, double width,
                            double height) = 0;
  virtual void resize_popover(const View& content, double width, double height) = 0;
  virtual void close_popover(const View& content) = 0;
  // Also announced to accessibility at medium priority.
  virtual void show_toast(const View& anchor, std::string_view text) = 0;
  // The answer arrives later as an event carrying the identifier.
  virtual void present(std::uint64_t id, const present::PresentSpec& spec) = 0;
  // Unknown identifiers are ignored.
  virtual void dismiss(std::uint64_t id) = 0;
  virtual void set_presented(const View& view, bool presented) = 0;
  // `anchor` may be empty; false when the picker could not open.
  virtual bool share(const share::ShareSpec& spec, const View& anchor) = 0;
  // A text that is not a URL is ignored.
  virtual void open_url(std::string_view url) = 0;
  virtual void open_url_with_application(std::string_view url, std::string_view application,
                                         ApplicationCompletion completion) = 0;
  virtual std::expected<applications::ApplicationHandlers, applications::ApplicationError>
  application_handlers(const applications::ApplicationQuery& query) = 0;

  // ---- Appearance and system values ----

  virtual bool dark_mode() = 0;
  virtual vesk_geometry::Color system_color(ink::SystemColor color) = 0;
  virtual void set_appearance(Appearance appearance) = 0;
  virtual bool reduce_motion() = 0;

  // ---- Images, fonts and snapshots ----
  // Results come back as events addressed to no node, carrying the request identifier.

  virtual void decode_image(std::uint64_t request, BitmapId bitmap,
                            std::span<const std::uint8_t> bytes) = 0;
  virtual std::optional<BitmapInfo> image_info(BitmapId bitmap) = 0;
  virtual std::optional<ImageProperties> image_properties(BitmapId bitmap) = 0;
  virtual void encode_image(std::uint64_t request, BitmapId bitmap,
                            const EncodeRequest& encode) = 0;
  virtual std::vector<ImageFormat> encode_formats() = 0;
  // Unknown identifiers are ignored.
  virtual void release_image(BitmapId bitmap) = 0;
  // Paints on an offscreen painting thread and answers on the main thread.
  virtual void render_bitmap(std::uint64_t request, BitmapId bitmap, std::span<const DrawOp> ops,
                             vesk_geometry::Size size, double scale) = 0;
  virtual void render_pdf(std::uint64_t request, std::span<const PdfPage> pages,
                          const PdfInfo& info) = 0;
  // The error text "no window content" when there is no window.
  virtual std::expected<NativeSnapshot, std::string> snapshot_window() = 0;
  virtual std::expected<NativeSnapshot, std::string> snapshot_window_of(const View& root) = 0;
  virtual std::expected<NativeSnapshot, std::string> snapshot_window_chrome() = 0;
  // Every piece of text the key window shows now, where a back end can tell (none otherwise).
  virtual std::vector<LabelInk> label_inks() { return {}; }
  // Whether a snapshot of the window (the key window without `root`) taken now shows its latest
  // render; `step` is the same for every attempt of one automation step. A back end without
  // render checkpoints keeps this answer.
  virtual std::expected<capture::Readiness, std::string> prepare_snapshot(
      const std::optional<View>& root, std::uint32_t step);
  virtual std::vector<FontFamilyInfo> font_families() = 0;

  // ---- Application ----

  virtual void set_app_badge(const AppBadge& badge) = 0;
  // None hides the progress indication.
  virtual void set_app_progress(std::optional<double> fraction) = 0;
  virtual void set_dock_visible(bool visible) = 0;
  virtual void set_keep_running(bool keep_running) = 0;
  virtual void set_status_items(std::span<const StatusItemSpec> items) = 0;
  virtual void set_undo_state(const UndoState& state) = 0;
  virtual void set_edit_state(EditState state) = 0;
  // Terminates through the platform; lifecycle events follow.
  virtual void quit_app() = 0;
};

// The fatal message of `adopt` with a null pointer.
inline constexpr const char* kAdoptNullMessage = "adopt: null list cell handle";

}  // namespace vesk_spec
