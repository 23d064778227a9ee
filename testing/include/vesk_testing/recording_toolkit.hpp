// The recording back end's toolkit: an in-memory implementation of every toolkit operation for
// tests. It makes `RecordedView`s with their typed creation records, applies and keeps patches,
// records window, menu, toolbar, overlay and application calls, answers capability questions
// from a table a test may change (the desktop back end's answers by default), and lets a test
// raise native events through the installed event sink.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "vesk_spec/applications.hpp"
#include "vesk_spec/capture.hpp"
#include "vesk_spec/chrome_state.hpp"
#include "vesk_spec/event.hpp"
#include "vesk_spec/export.hpp"
#include "vesk_spec/font.hpp"
#include "vesk_spec/frame_stamp.hpp"
#include "vesk_spec/image_jobs.hpp"
#include "vesk_spec/key.hpp"
#include "vesk_spec/list_scroll.hpp"
#include "vesk_spec/menu.hpp"
#include "vesk_spec/present.hpp"
#include "vesk_spec/renderer.hpp"
#include "vesk_spec/share.hpp"
#include "vesk_spec/status_item.hpp"
#include "vesk_spec/text_metrics.hpp"
#include "vesk_spec/toolbar.hpp"
#include "vesk_spec/toolkit.hpp"
#include "vesk_spec/window.hpp"
#include "vesk_testing/recorded_view.hpp"

namespace vesk_testing {

// One window the back end keeps, named by its root view.
struct RecordedWindow {
  vesk_spec::View root;
  vesk_spec::WindowOptions options;
  std::string title;
  bool auxiliary = false;
  bool open = true;
  bool focused = false;
  bool resizable = true;
  // The content size limits the last limits change left (none: (0, 0) and no maximum).
  std::optional<vesk_geometry::Size> min_size;
  std::optional<vesk_geometry::Size> max_size;
  vesk_spec::WindowState state = vesk_spec::WindowState::Normal;
  vesk_geometry::Rect frame;                       // desktop coordinates
  std::vector<vesk_spec::WindowRequest> requests;  // every `apply_window`, in order
  std::vector<vesk_spec::ToolbarOp> toolbar_ops;   // every toolbar edit, in order
  std::vector<vesk_spec::ToolbarPatch> toolbar_patches;
  std::vector<vesk_spec::View> tab_group;  // the roots of its tab group in tab order (itself alone)
  bool sidebar_shown = true;
};

struct RecordedPopover {
  vesk_spec::View anchor;
  vesk_spec::View content;
  vesk_spec::NodeId node;
  vesk_geometry::Size size;
};

// The answers a test may change. Defaults follow the desktop back end.
// Real image work for the recording back end (for instance the Cairo drawing engine): renders
// and encodes are answered with what it makes. Calls come on the main thread.
class ImageEngine {
 public:
  virtual ~ImageEngine() = default;
  // Renders the drawing and keeps the bitmap under `bitmap`.
  virtual std::expected<vesk_spec::BitmapInfo, vesk_spec::ExportError> render_bitmap(
      vesk_spec::BitmapId bitmap, std::span<const vesk_spec::DrawOp> ops, vesk_geometry::Size size,
      double scale) = 0;
  virtual std::expected<std::vector<std::uint8_t>, vesk_spec::ExportError> render_pdf(
      std::span<const vesk_spec::PdfPage> pages, const vesk_spec::PdfInfo& info) = 0;
  virtual std::expected<std::vector<std::uint8_t>, vesk_spec::ImageError> encode(
      vesk_spec::BitmapId bitmap, const vesk_spec::EncodeRequest& request) = 0;
  // Decodes the bytes and keeps the bitmap under `bitmap`.
  virtual std::expected<vesk_spec::BitmapInfo, vesk_spec::ImageError> decode(
      vesk_spec::BitmapId bitmap, std::span<const std::uint8_t> bytes) = 0;
  virtual void release(vesk_spec::BitmapId bitmap) = 0;
};

struct FixedAnswers {
  vesk_process::Support share_support = vesk_process::Support::Native;
  vesk_process::Support window_image_support = vesk_process::Support::Native;
  bool needs_touch_tooltip = false;
  bool native_back = false;
  bool native_window_tabs = true;
  bool native_document_tabs = false;
  double text_scale = 1.0;
  std::optional<vesk_geometry::Point> snapshot_origin;
  std::vector<std::uint8_t> snapshot_png;  // the bytes every snapshot carries
  // When set, every window snapshot fails with this text.
  std::optional<std::string> snapshot_error;
  // What `prepare_snapshot` answers.
  std::expected<vesk_spec::capture::Readiness, std::string> snapshot_readiness =
      vesk_spec::capture::Readiness::NoCheckpoints;
  bool ui_idle = true;
  bool dark_mode = false;
  bool reduce_motion = false;
  bool system_dark = false;  // the system appearance `set_appearance(System)` follows
  vesk_spec::Modifiers modifiers;
  vesk_spec::PointerKind primary_pointer = vesk_spec::PointerKind::Mouse;
  bool popovers_open = true;            // `open_popover`
  bool share_opens = true;              // `share`
  bool lists_scroll_themselves = true;  // `list_scroll`
  bool toolbars_edit = true;            // `edit_toolbar`
  // `set_selectable` rebuilds a label as another native class when its selectability changes
  // (answering the replacement, as `set_input_traits` does for secure entry).
  bool selectable_rebuilds = false;
  // How `open_window` answers: a window with its content view, one that comes later, or none.
  vesk_spec::OpenedWindow::Kind open_window = vesk_spec::OpenedWindow::Kind::Ready;
  std::vector<vesk_spec::Monitor> monitors;
  std::vector<vesk_spec::FontFamilyInfo> font_families;
  // `measure_text` answers the estimate of `TextMetrics::approximate` when true, none when false.
  bool measures_text = true;
  std::vector<vesk_spec::ImageFormat> encode_formats = {
      vesk_spec::ImageFormat::Png, vesk_spec::ImageFormat::Jpeg, vesk_spec::ImageFormat::Tiff,
      vesk_spec::ImageFormat::Bmp, vesk_spec::ImageFormat::Gif};
  // `encode_image` and `render_pdf` answer before they return, as the desktop back end does
  // (otherwise they only record the call).
  bool answers_image_jobs = false;
  // When set, bitmap and PDF renders, encodes and decodes are answered at once with the engine's work
  // (whatever `answers_image_jobs` says).
  std::shared_ptr<ImageEngine> image_engine;
  std::expected<vesk_spec::applications::ApplicationHandlers,
                vesk_spec::applications::ApplicationError>
      application_handlers;
  // The outcome `open_url_with_application` reports.
  std::expected<void, vesk_spec::applications::ApplicationError> open_with_outcome;
  // Measured sizes and baselines by kind; absent kinds measure as the proposal (0 when open)
  // and have their baseline at 0.8 × the height for baseline kinds.
  std::map<std::string, vesk_geometry::Size, std::less<>> measured;
  std::map<std::string, double, std::less<>> baselines;
  // Measured sizes and baselines of single views by node id, ahead of the tables by kind (a
  // node's baseline answers whatever its kind).
  std::map<std::uint64_t, vesk_geometry::Size> node_sizes;
  std::map<std::uint64_t, double> node_baselines;
  // Measures of single views by node id that follow the proposal (a label that wraps), ahead of
  // `node_sizes`.
  std::map<std::uint64_t, std::function<vesk_geometry::Size(const vesk_spec::SizeProposal&)>>
      node_measures;
};

class RecordingToolkit : public vesk_spec::Toolkit {
 public:
  // What the back end keeps beyond what its live views show now.
  enum class History : std::uint8_t {
    // The call log, every view made (released ones too), and each view's creation record and
    // patches: what tests read.
    Kept,
    // None of it: `log()`, `views()`, a view's `props` and `patches` stay empty. For benchmarks
    // that measure the memory a tree of pieces keeps, not the memory of this stand-in's records.
    Dropped,
  };

  // `toolkit_key` is the reason given with placeholder reports.
  explicit RecordingToolkit(std::string toolkit_key = "mock", History history = History::Kept);
  ~RecordingToolkit() override;

  // ---- What a test drives ----

  // Raises a native event through the installed sink; false (and dropped) without a sink.
  bool emit(vesk_spec::NodeId node, const vesk_spec::Event& event);
  // Delivers one display frame to every pending frame request and clears them; answers how many
  // callbacks ran.
  std::size_t deliver_frame(const vesk_spec::FrameStamp& stamp);
  // Answers a presentation and forgets it; false when it is not presented.
  bool answer_presentation(std::uint64_t id, const vesk_spec::present::PresentResult& result);
  // Closes the popover that shows `content` as if the user dismissed it, and tells its node with
  // `PopoverDismissed`; false when no such popover is open.
  bool dismiss_popover(const vesk_spec::View& content);
  // Makes a cell view for a list or outline and hands out its native pointer, as a native list
  // does before a data-source callback; `adopt` turns the pointer back into the view.
  void* make_cell(std::string_view kind = "vesk.list_cell");
  // Shows rows [first, first + count) of a list (clamped to its source's row count) as a native
  // list does when it scrolls, through its attached source: cells of removed rows and of rows
  // that left the range are recycled and kept for reuse; rows without a cell are bound to a kept
  // cell or a new one; after a reload every shown row is bound again. Row changes patched in
  // since the last call move the shown rows' cells with their rows. Answers the shown rows'
  // cells in row order; nothing for a view without a list source.
  std::vector<void*> show_rows(const vesk_spec::View& list, std::uint64_t first,
                               std::uint64_t count);
  // Discards the cells a list keeps for reuse through its source's `release`; answers how many.
  std::size_t discard_spare_cells(const vesk_spec::View& list);
  // Keeps a bitmap as if a render had produced it.
  void add_bitmap(vesk_spec::BitmapId id, const vesk_spec::BitmapInfo& info);
  // Answers a bitmap render that was asked and not answered yet, as the painting thread would:
  // a success keeps the bitmap under the id the render was given. False when no such render
  // is waiting.
  bool finish_render(std::uint64_t request,
                     std::expected<vesk_spec::BitmapInfo, vesk_spec::ExportError> result);
  // Renderers for kinds that are not built in.
  vesk_spec::Registry<RecordingToolkit>& registry() { return registry_; }
  // Called by `quit_app` (the recording platform ends its loop through it).
  void set_on_quit(std::function<void()> on_quit) { on_quit_ = std::move(on_quit); }

  // ---- Answers ----

  void set_capability(vesk_spec::Cap cap, vesk_process::Support support);
  void set_gesture_support(vesk_spec::GestureKind kind, vesk_process::Support support);
  void set_lifecycle_support(vesk_spec::Lifecycle event, bool supported);
  FixedAnswers& answers() { return answers_; }

  // ---- What a test reads ----

  // One line per operation, in call order, naming views by their node ("NodeId(3)") or, for
  // views without one, "view#<serial>": "realize vesk.button NodeId(3)", "insert NodeId(1)
  // NodeId(3) 0", "update NodeId(3) vesk.toggle", "release NodeId(3)" …
  const std::vector<std::string>& log() const;
  // The step numbers `prepare_snapshot` was asked with, in call order.
  const std::vector<std::uint32_t>& snapshot_steps() const { return snapshot_steps_; }
  // The lines whose first word is `op`.
  std::vector<std::string> log_of(std::string_view op) const;
  void clear_log();

  // The view realised for a node (the latest), or null.
  RecordedView* view_of(vesk_spec::NodeId node) const;
  static RecordedView& recorded(const vesk_spec::View& view);
  // Every view made, in order.
  const std::vector<vesk_spec::View>& views() const { return views_; }

  // The window whose root is `root`, or null.
  RecordedWindow* window_of(const vesk_spec::View& root);
  const std::vector<RecordedWindow>& windows() const { return windows_; }
  // Opens a window without a root node, as a platform does for the first window.
  vesk_spec::View open_first_window(const vesk_spec::WindowOptions& options);

  bool has_event_sink() const { return static_cast<bool>(sink_); }
  std::size_t dropped_events() const { return dropped_events_; }
  std::size_t pending_frames() const { return frames_->size(); }
  const std::map<std::uint64_t, vesk_spec::present::PresentSpec>& presentations() const {
    return presentations_;
  }
  const std::vector<RecordedPopover>& popovers() const { return popovers_; }
  const std::vector<std::string>& toasts() const { return toasts_; }
  const std::vector<std::pair<std::string, bool>>& announcements() const { return announcements_; }
  const std::vector<std::string>& opened_urls() const { return opened_urls_; }
  const std::vector<vesk_spec::MenuItem>& app_menu() const { return app_menu_; }
  const std::vector<vesk_spec::MenuItem>& dock_menu() const { return dock_menu_; }
  const std::vector<vesk_spec::StatusItemSpec>& status_items() const { return status_items_; }
  const std::vector<vesk_spec::LauncherShortcut>& launcher_shortcuts() const {
    return launcher_shortcuts_;
  }
  const vesk_spec::AppBadge& badge() const { return badge_; }
  std::optional<double> app_progress() const { return app_progress_; }
  bool dock_visible() const { return dock_visible_; }
  bool keep_running() const { return keep_running_; }
  const vesk_spec::UndoState& undo_state() const { return undo_state_; }
  vesk_spec::EditState edit_state() const { return edit_state_; }
  std::optional<vesk_spec::Appearance> appearance() const { return appearance_; }
  std::size_t quit_requests() const { return quit_requests_; }
  const std::map<vesk_spec::BitmapId, vesk_spec::BitmapInfo>& bitmaps() const { return bitmaps_; }
  std::optional<std::string> route() const { return route_; }
  // Every share request, in order.
  const std::vector<vesk_spec::share::ShareSpec>& shares() const { return shares_; }

  // ---- The toolkit ----

  std::string_view backend_name() const override { return "vesk-recording"; }
  std::string_view toolkit_key() const override { return toolkit_key_; }

  vesk_spec::View realize(std::string_view kind, const vesk_spec::AnyRecord& props,
                          vesk_spec::NodeId node) override;
  void update(const vesk_spec::View& view, std::string_view kind, const vesk_spec::AnyRecord& patch,
              const std::optional<vesk_spec::AnimSpec>& anim) override;
  void insert(const vesk_spec::View& parent, const vesk_spec::View& child,
              std::size_t index) override;
  void remove(const vesk_spec::View& parent, const vesk_spec::View& child) override;
  void move_child(const vesk_spec::View& parent, const vesk_spec::View& child,
                  std::size_t index) override;
  void release(const vesk_spec::View& view) override;
  void release_piece(std::string_view kind, const vesk_spec::View& view) override;
  vesk_spec::View adopt(void* native) override;
  void replay(const vesk_spec::View& view, std::span<const vesk_spec::DrawOp> ops, double width,
              double height) override;
  void set_event_sink(vesk_spec::EventSink sink) override;
  vesk_spec::FrameCancel request_frame(const vesk_spec::View& view,
                                       vesk_spec::FrameCallback callback) override;

  vesk_geometry::Size measure(const vesk_spec::View& view, std::string_view kind,
                              const vesk_spec::SizeProposal& proposal) override;
  std::optional<double> first_baseline(const vesk_spec::View& view, std::string_view kind,
                                       double width, double height) override;
  std::optional<vesk_spec::TextMetrics> measure_text(std::string_view text,
                                                     const vesk_spec::CanvasFont& font,
                                                     double size) override;
  void set_frame(const vesk_spec::View& view, const vesk_geometry::Rect& frame,
                 const std::optional<vesk_spec::AnimSpec>& anim) override;
  void set_transform(const vesk_spec::View& view, const vesk_geometry::Transform& transform,
                     const std::optional<vesk_spec::AnimSpec>& anim, double anchor_x,
                     double anchor_y) override;
  void set_opacity(const vesk_spec::View& view, const std::optional<vesk_spec::AnimSpec>& anim,
                   double opacity) override;
  void set_layout_direction(const vesk_spec::View& view, std::string_view kind,
                            vesk_geometry::LayoutDirection direction) override;
  void set_scroll_content(const vesk_spec::View& view, double width, double height) override;
  vesk_geometry::Point scroll_offset(const vesk_spec::View& view) override;
  void scroll_to(const vesk_spec::View& view, const vesk_geometry::Rect& target,
                 bool animated) override;
  bool list_scroll(const vesk_spec::View& view,
                   const vesk_spec::ListScrollRequest& request) override;
  void set_hit_slop(const vesk_spec::View& view, const vesk_geometry::Insets& slop) override;
  vesk_spec::Displayed read_displayed(const vesk_spec::View& view) override;
  bool ui_idle() override { return answers_.ui_idle; }

  void set_tooltip(const vesk_spec::View& view, std::string_view text) override;
  void set_cursor(const vesk_spec::View& view, const vesk_spec::Cursor& cursor) override;
  void set_focusable(const vesk_spec::View& view, vesk_spec::NodeId node, bool focusable) override;
  void focus(const vesk_spec::View& view, vesk_spec::NodeId node, bool focused) override;
  std::optional<vesk_spec::View> set_selectable(const vesk_spec::View& view,
                                                bool selectable) override;
  std::optional<vesk_spec::View> set_input_traits(const vesk_spec::View& view,
                                                  const vesk_spec::InputTraits& traits) override;
  void enable_gesture(const vesk_spec::View& view, vesk_spec::NodeId node,
                      vesk_spec::GestureKind kind) override;
  void set_drag_region(const vesk_spec::View& view, bool drags_window) override;
  void set_subtree_enabled(const vesk_spec::View& view, bool enabled) override;
  vesk_spec::Modifiers modifiers() override { return answers_.modifiers; }
  vesk_spec::PointerKind primary_pointer() override { return answers_.primary_pointer; }
  void set_drag_source(const vesk_spec::View& view, vesk_spec::DragSource source) override;
  void set_drop_target(const vesk_spec::View& view,
                       const vesk_spec::transfer::Target& target) override;
  void attach_refresh(const vesk_spec::View& view, vesk_spec::NodeId node) override;

  void set_a11y(const vesk_spec::View& view, const vesk_spec::A11yProps& props) override;
  void announce(std::string_view text, bool assertive) override;
  vesk_spec::NativeState read_native(const vesk_spec::View& view) override;

  void attach_list(const vesk_spec::View& view, const vesk_spec::ListSource& source) override;
  void attach_tree(const vesk_spec::View& view, const vesk_spec::TreeSource& source) override;

  vesk_process::Support capability(vesk_spec::Cap cap) const override;
  vesk_process::Support gesture_support(vesk_spec::GestureKind kind) const override;
  bool supports_lifecycle(vesk_spec::Lifecycle event) const override;
  vesk_process::Support share_support() const override { return answers_.share_support; }
  vesk_process::Support window_image_support() const override {
    return answers_.window_image_support;
  }
  bool needs_touch_tooltip() const override { return answers_.needs_touch_tooltip; }
  bool native_back() const override { return answers_.native_back; }
  bool native_window_tabs() const override { return answers_.native_window_tabs; }
  bool native_document_tabs() const override { return answers_.native_document_tabs; }
  double text_scale() const override { return answers_.text_scale; }
  std::optional<vesk_geometry::Point> snapshot_origin() const override {
    return answers_.snapshot_origin;
  }
  void set_system_back(bool enabled) override;
  void set_route(std::string_view route) override;
  void defer_system_gestures(const vesk_spec::Edges& edges) override;
  void set_launcher_shortcuts(std::span<const vesk_spec::LauncherShortcut> shortcuts) override;
  void set_status_bar_hidden(bool hidden) override;

  vesk_spec::OpenedWindow open_window(vesk_spec::NodeId root,
                                      const vesk_spec::WindowOptions& options,
                                      bool auxiliary) override;
  void apply_window(const vesk_spec::View& root, const vesk_spec::WindowRequest& request) override;
  void close_window(const vesk_spec::View& root) override;
  void focus_window(const vesk_spec::View& root) override;
  void fit_window(const vesk_spec::View& root, double width, double height) override;
  std::optional<vesk_geometry::Rect> window_frame(const vesk_spec::View& root) override;
  void set_window_title(const vesk_spec::View& root, std::string_view title) override;
  void group_windows(std::span<const vesk_spec::View> roots) override;
  std::vector<vesk_spec::View> window_tab_order(const vesk_spec::View& root) override;
  bool toggle_sidebar(const vesk_spec::View& root) override;
  std::vector<vesk_spec::Monitor> monitors() override { return answers_.monitors; }

  void set_app_menu(std::span<const vesk_spec::MenuItem> items) override;
  void set_dock_menu(std::span<const vesk_spec::MenuItem> items) override;
  void set_context_menu(const vesk_spec::View& view, vesk_spec::NodeId node,
                        std::span<const vesk_spec::MenuItem> items) override;
  void set_context_menu_fn(const vesk_spec::View& view, vesk_spec::NodeId node,
                           vesk_spec::MenuProvider provider) override;
  void set_button_menu(const vesk_spec::View& view, vesk_spec::NodeId node,
                       vesk_spec::MenuProvider provider) override;

  bool edit_toolbar(const vesk_spec::View& root,
                    std::span<const vesk_spec::ToolbarOp> ops) override;
  void update_toolbar(const vesk_spec::View& root, const vesk_spec::ToolbarPatch& patch) override;

  bool open_popover(const vesk_spec::View& anchor, const vesk_spec::View& content,
                    vesk_spec::NodeId node, double width, double height) override;
  void resize_popover(const vesk_spec::View& content, double width, double height) override;
  void close_popover(const vesk_spec::View& content) override;
  void show_toast(const vesk_spec::View& anchor, std::string_view text) override;
  void present(std::uint64_t id, const vesk_spec::present::PresentSpec& spec) override;
  void dismiss(std::uint64_t id) override;
  void set_presented(const vesk_spec::View& view, bool presented) override;
  bool share(const vesk_spec::share::ShareSpec& spec, const vesk_spec::View& anchor) override;
  void open_url(std::string_view url) override;
  void open_url_with_application(std::string_view url, std::string_view application,
                                 vesk_spec::ApplicationCompletion completion) override;
  std::expected<vesk_spec::applications::ApplicationHandlers,
                vesk_spec::applications::ApplicationError>
  application_handlers(const vesk_spec::applications::ApplicationQuery& query) override;

  bool dark_mode() override { return answers_.dark_mode; }
  vesk_geometry::Color system_color(vesk_spec::ink::SystemColor color) override;
  void set_appearance(vesk_spec::Appearance appearance) override;
  bool reduce_motion() override { return answers_.reduce_motion; }

  void decode_image(std::uint64_t request, vesk_spec::BitmapId bitmap,
                    std::span<const std::uint8_t> bytes) override;
  std::optional<vesk_spec::BitmapInfo> image_info(vesk_spec::BitmapId bitmap) override;
  std::optional<vesk_spec::ImageProperties> image_properties(vesk_spec::BitmapId bitmap) override;
  void encode_image(std::uint64_t request, vesk_spec::BitmapId bitmap,
                    const vesk_spec::EncodeRequest& encode) override;
  std::vector<vesk_spec::ImageFormat> encode_formats() override { return answers_.encode_formats; }
  void release_image(vesk_spec::BitmapId bitmap) override;
  void render_bitmap(std::uint64_t request, vesk_spec::BitmapId bitmap,
                     std::span<const vesk_spec::DrawOp> ops, vesk_geometry::Size size,
                     double scale) override;
  void render_pdf(std::uint64_t request, std::span<const vesk_spec::PdfPage> pages,
                  const vesk_spec::PdfInfo& info) override;
  // Snapshots carry no pixels, only the size: a window's frame size, or for a view that is no
  // window's content, its own frame size.
  std::expected<vesk_spec::NativeSnapshot, std::string> snapshot_window() override;
  std::expected<vesk_spec::NativeSnapshot, std::string> snapshot_window_of(
      const vesk_spec::View& root) override;
  std::expected<vesk_spec::NativeSnapshot, std::string> snapshot_window_chrome() override;
  // Answers `answers().snapshot_readiness` and notes the step number (see `snapshot_steps`).
  std::expected<vesk_spec::capture::Readiness, std::string> prepare_snapshot(
      const std::optional<vesk_spec::View>& root, std::uint32_t step) override;
  std::vector<vesk_spec::FontFamilyInfo> font_families() override {
    record("font_families");
    return answers_.font_families;
  }

  void set_app_badge(const vesk_spec::AppBadge& badge) override;
  void set_app_progress(std::optional<double> fraction) override;
  void set_dock_visible(bool visible) override;
  void set_keep_running(bool keep_running) override;
  void set_status_items(std::span<const vesk_spec::StatusItemSpec> items) override;
  void set_undo_state(const vesk_spec::UndoState& state) override;
  void set_edit_state(vesk_spec::EditState state) override;
  void quit_app() override;

 private:
  vesk_spec::View make_view(std::string_view kind, vesk_spec::NodeId node);
  vesk_spec::View placeholder_view(std::string_view kind, vesk_spec::NodeId node);
  std::string name_of(const vesk_spec::View& view) const;
  std::string name_of(const RecordedView& view) const;
  void record(std::string line);
  void apply_builtin_patch(RecordedView& view, const vesk_spec::AnyRecord& patch);
  void apply_list_patch(RecordedView& view, const vesk_spec::props::ListPatch& patch);
  void move_row_cells(RecordedView& view, std::span<const vesk_spec::props::RowDelta> deltas);
  void detach(const vesk_spec::View& child);
  std::expected<vesk_spec::NativeSnapshot, std::string> snapshot_of(const RecordedWindow* window);

  std::string toolkit_key_;
  History history_ = History::Kept;
  // The log packed: the lines' text end to end, in blocks that never move nor leave half a
  // doubled buffer unused, and where each line ends (a view built natively for every row of a long
  // document leaves hundreds of thousands of lines); and the lines as `log()` hands them out,
  // filled from the packed text when it is called.
  std::deque<char> log_text_;
  std::vector<std::size_t> log_ends_;
  mutable std::vector<std::string> log_lines_;
  std::vector<std::uint32_t> snapshot_steps_;
  std::vector<vesk_spec::View> views_;
  // The latest view realised for each node: an open-addressed table of views, in one block (a
  // node-based map spends a block of its own on every entry). An entry is the view alone: its
  // key is the recorded view's `node`, which stays what it was when the entry was set.
  class ByNode {
   public:
    const vesk_spec::View* find(std::uint64_t node) const;
    // `view` is a recorded view of node `node`.
    void set(std::uint64_t node, const vesk_spec::View& view);
    // Forgets the node's entry when it names `view`.
    void erase(std::uint64_t node, const vesk_spec::View& view);

   private:
    static std::uint64_t key(const vesk_spec::View& view);
    std::size_t home(std::uint64_t node) const;
    void grow();

    std::vector<vesk_spec::View> entries_;  // a power of two in size, or empty; empty when free
    std::size_t used_ = 0;
  };
  ByNode by_node_;
  std::unordered_map<void*, vesk_spec::View> cells_;
  std::vector<RecordedWindow> windows_;
  vesk_spec::EventSink sink_;
  std::size_t dropped_events_ = 0;
  // Pending frame requests by number; a cancel closure holds the map weakly.
  std::shared_ptr<std::map<std::uint64_t, vesk_spec::FrameCallback>> frames_;
  std::uint64_t next_frame_ = 1;
  vesk_spec::Registry<RecordingToolkit> registry_;
  std::map<std::uint8_t, vesk_process::Support> capabilities_;
  std::map<vesk_spec::GestureKind, vesk_process::Support> gestures_;
  std::map<vesk_spec::Lifecycle, bool> lifecycle_;
  FixedAnswers answers_;
  std::map<std::uint64_t, vesk_spec::present::PresentSpec> presentations_;
  std::vector<RecordedPopover> popovers_;
  std::vector<std::string> toasts_;
  std::vector<vesk_spec::share::ShareSpec> shares_;
  std::vector<std::pair<std::string, bool>> announcements_;
  std::vector<std::string> opened_urls_;
  std::vector<vesk_spec::MenuItem> app_menu_;
  std::vector<vesk_spec::MenuItem> dock_menu_;
  std::vector<vesk_spec::StatusItemSpec> status_items_;
  std::vector<vesk_spec::LauncherShortcut> launcher_shortcuts_;
  vesk_spec::AppBadge badge_;
  std::optional<double> app_progress_;
  bool dock_visible_ = true;
  bool keep_running_ = false;
  vesk_spec::UndoState undo_state_;
  vesk_spec::EditState edit_state_;
  std::optional<vesk_spec::Appearance> appearance_;
  std::optional<std::string> route_;
  std::size_t quit_requests_ = 0;
  std::function<void()> on_quit_;
  std::map<vesk_spec::BitmapId, vesk_spec::BitmapInfo> bitmaps_;
  std::map<std::uint64_t, vesk_spec::BitmapId> unanswered_renders_;  // request → bitmap id
  std::uint64_t next_serial_ = 1;
};

}  // namespace vesk_testing
