// The native back end on GTK 4: `GtkToolkit` shows the element tree with GTK widgets and
// `GtkPlatform` runs the GLib main loop of a GtkApplication, posts work to it and reads the
// user's languages. Both are made together on the main thread by `create`; every toolkit call
// runs on the main thread. GTK headers stay inside the library's sources.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vesk_spec/platform.hpp"
#include "vesk_spec/toolkit.hpp"

namespace vesk_toolkit_gtk {

// The back end's name and toolkit key.
inline constexpr std::string_view kBackendName = "linux-gtk";
inline constexpr std::string_view kToolkitKey = "gtk";
// The fatal message of `create` off the main thread.
inline constexpr const char* kMainThreadMessage = "vesk-toolkit-gtk must start on the main thread";

class GtkToolkit;
class GtkPlatform;

struct Backend {
  std::unique_ptr<GtkToolkit> toolkit;
  std::shared_ptr<GtkPlatform> platform;
};

// Makes the toolkit and its platform. Fatal off the main thread (the process's first thread).
Backend create();

// True on the process's first thread.
bool is_main_thread();

// From now on SIGTERM, SIGINT and SIGHUP quit the application as its Quit command does (the
// same clean close: WillTerminate, then DidExit), dispatched on the main loop once it runs, never
// inside the signal handler. A signal the process was started with ignored stays ignored. Once
// the application begins to close (by a signal or any other way) the signals take their default
// action again, so a second one ends the process at once. For the program's entry only: a
// library or a test process that runs the application keeps the signals as they were. Main
// thread.
void quit_on_signals();

class GtkPlatform : public vesk_spec::Platform {
 public:
  GtkPlatform();
  ~GtkPlatform() override;

  // Starts a GtkApplication (unique on the session bus when there is one), makes the first
  // window, calls `start` before showing it and iterates the main loop until the application
  // quits. `toolkit` must be the `GtkToolkit` made with this platform.
  void run(std::unique_ptr<vesk_spec::Toolkit> toolkit, const vesk_spec::WindowOptions& options,
           Start start) override;
  // An idle source of the default main context per job: FIFO per posting thread. Any thread.
  void post(Job job) override;
  // A timeout source of the default main context. Any thread.
  void post_delayed(std::uint32_t delay_ms, Job job) override;
  // LANGUAGE, then the locale of LC_ALL, LC_MESSAGES or LANG, as language tags.
  std::vector<std::string> locale_hints() override;
};

class GtkToolkit : public vesk_spec::Toolkit {
 public:
  GtkToolkit();
  ~GtkToolkit() override;

  std::string_view backend_name() const override { return kBackendName; }
  std::string_view toolkit_key() const override { return kToolkitKey; }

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
  // False until the settle time after the last toolbar edit has passed.
  bool ui_idle() override;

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
  vesk_spec::Modifiers modifiers() override;
  vesk_spec::PointerKind primary_pointer() override;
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
  vesk_process::Support share_support() const override;
  vesk_process::Support window_image_support() const override;
  bool needs_touch_tooltip() const override { return false; }
  bool native_back() const override { return false; }
  bool native_window_tabs() const override { return false; }
  bool native_document_tabs() const override { return false; }
  // The desktop's text size (its font resolution over 96 dots per inch).
  double text_scale() const override;
  std::optional<vesk_geometry::Point> snapshot_origin() const override { return std::nullopt; }
  void set_system_back(bool) override {}
  void set_route(std::string_view) override {}
  void defer_system_gestures(const vesk_spec::Edges&) override {}
  void set_launcher_shortcuts(std::span<const vesk_spec::LauncherShortcut>) override {}
  void set_status_bar_hidden(bool) override {}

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
  bool toggle_sidebar(const vesk_spec::View& view) override;
  std::vector<vesk_spec::Monitor> monitors() override;

  void set_app_menu(std::span<const vesk_spec::MenuItem> items) override;
  void set_dock_menu(std::span<const vesk_spec::MenuItem> items) override;
  void set_context_menu(const vesk_spec::View& view, vesk_spec::NodeId node,
                        std::span<const vesk_spec::MenuItem> items) override;
  void set_context_menu_fn(const vesk_spec::View& view, vesk_spec::NodeId node,
                           vesk_spec::MenuProvider provider) override;
  void set_button_menu(const vesk_spec::View& view, vesk_spec::NodeId node,
                       vesk_spec::MenuProvider provider) override;

  // The items of the window's bar stand in its header bar; false for a view in no window.
  bool edit_toolbar(const vesk_spec::View& root, std::span<const vesk_spec::ToolbarOp> ops) override;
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

  bool dark_mode() override;
  vesk_geometry::Color system_color(vesk_spec::ink::SystemColor color) override;
  void set_appearance(vesk_spec::Appearance appearance) override;
  bool reduce_motion() override;

  // Decoding and encoding answer on the spot, bitmaps are painted on the painting threads and
  // delivered on a later turn, PDF documents are painted on the spot.
  void decode_image(std::uint64_t request, vesk_spec::BitmapId bitmap,
                    std::span<const std::uint8_t> bytes) override;
  std::optional<vesk_spec::BitmapInfo> image_info(vesk_spec::BitmapId) override;
  std::optional<vesk_spec::ImageProperties> image_properties(vesk_spec::BitmapId) override;
  void encode_image(std::uint64_t request, vesk_spec::BitmapId bitmap,
                    const vesk_spec::EncodeRequest& encode) override;
  std::vector<vesk_spec::ImageFormat> encode_formats() override;
  void release_image(vesk_spec::BitmapId bitmap) override;
  void render_bitmap(std::uint64_t request, vesk_spec::BitmapId bitmap,
                     std::span<const vesk_spec::DrawOp> ops, vesk_geometry::Size size,
                     double scale) override;
  void render_pdf(std::uint64_t request, std::span<const vesk_spec::PdfPage> pages,
                  const vesk_spec::PdfInfo& info) override;
  std::expected<vesk_spec::NativeSnapshot, std::string> snapshot_window() override;
  std::expected<vesk_spec::NativeSnapshot, std::string> snapshot_window_of(
      const vesk_spec::View& root) override;
  std::expected<vesk_spec::NativeSnapshot, std::string> snapshot_window_chrome() override;
  // The first window's text: its labels and fields' texts with their controls (label_inks.cpp).
  std::vector<vesk_spec::LabelInk> label_inks() override;
  // Ready once the window is on screen and has drawn a frame at its present size; not ready
  // before (a capture then would show something other than the window).
  std::expected<vesk_spec::capture::Readiness, std::string> prepare_snapshot(
      const std::optional<vesk_spec::View>& root, std::uint32_t step) override;
  std::vector<vesk_spec::FontFamilyInfo> font_families() override;

  void set_app_badge(const vesk_spec::AppBadge& badge) override;
  void set_app_progress(std::optional<double> fraction) override;
  void set_dock_visible(bool) override {}
  void set_keep_running(bool keep_running) override;
  void set_status_items(std::span<const vesk_spec::StatusItemSpec> specs) override;
  void set_undo_state(const vesk_spec::UndoState& state) override;
  void set_edit_state(vesk_spec::EditState state) override;
  void quit_app() override;

  // ---- The back end's own ----

  // Makes a window from the options (the first window when `root` is none) and answers its
  // content view; the window is neither placed nor shown. Main thread, after GTK started.
  vesk_spec::View make_window(const vesk_spec::WindowOptions& options, bool utility,
                              std::optional<vesk_spec::NodeId> root);
  // The content view of the first window, once `run` made it (or a test set it).
  vesk_spec::View first_content() const;
  // Makes `content` (a view from `make_window` without root) the first window.
  void adopt_first_window(const vesk_spec::View& content);
};

// The GTK widget of a view of this back end (a `GtkWidget*`), or null for another view.
void* widget_of(const vesk_spec::View& view);
// The GTK window (a `GtkWindow*`) whose content view `content` is, or null.
void* window_of(const vesk_spec::View& content);
// The first window (a `GtkWindow*`) once `run` made it, or null.
void* first_window();

}  // namespace vesk_toolkit_gtk
