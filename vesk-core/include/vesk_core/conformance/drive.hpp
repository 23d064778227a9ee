// The drive interface: a conformance case's body operates the running application through a
// `Drive` handle, which turns each operation into one request for the driver's `DriveBackend`.
// The framework never runs a case itself; the driver decides timing, waiting and retries.
#pragma once

#include <vesk_core/conformance/drive_op.hpp>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vesk_core::conformance {

// What a driver implements. `run` answers a future that performs the request against the running
// application and yields success or the step's failure text.
class DriveBackend {
 public:
  virtual ~DriveBackend() = default;
  virtual DriveFuture run(DriveOp op) = 0;
};

// A shared handle to one backend; the case body receives it by value. Every operation except
// `check` builds one request and answers the backend's future for it; the future keeps the
// backend alive until it is done, even when the handle is gone. Main thread only.
class Drive {
 public:
  // Stops with "vesk-core: a drive needs a backend" when `backend` is null.
  explicit Drive(std::shared_ptr<DriveBackend> backend);

  const std::shared_ptr<DriveBackend>& backend() const { return backend_; }

  DriveFuture tap(std::string_view id) const;
  DriveFuture input(std::string_view id, std::string_view text) const;
  DriveFuture toggle(std::string_view id, bool value) const;
  DriveFuture set_value(std::string_view id, double value) const;
  DriveFuture select(std::string_view id, std::size_t index) const;
  DriveFuture focus(std::string_view id) const;
  DriveFuture submit(std::string_view id) const;
  DriveFuture navigate(std::string_view route) const;
  DriveFuture wait_idle() const;
  DriveFuture pause(double seconds) const;
  DriveFuture shot(std::string_view name) const;
  DriveFuture assert_text(std::string_view id, std::string_view text) const;
  DriveFuture assert_visible(std::string_view id) const;
  DriveFuture assert_missing(std::string_view id) const;
  DriveFuture assert_hidden(std::string_view id) const;
  DriveFuture hover(std::string_view id, std::optional<Point> at = std::nullopt) const;
  DriveFuture hover_leave(std::string_view id) const;
  DriveFuture pan(std::string_view id, double dx, double dy) const;
  DriveFuture pinch(std::string_view id, double scale) const;
  DriveFuture rotate(std::string_view id, double rotation) const;
  DriveFuture drag(std::string_view id, Point from, Point to) const;
  DriveFuture tap_at(std::string_view id, double x, double y) const;
  DriveFuture key(std::optional<std::string_view> id, std::string_view key) const;
  DriveFuture key_phase(std::optional<std::string_view> id, std::string_view key,
                        KeyPhase phase) const;
  DriveFuture press(std::string_view id, bool release) const;
  DriveFuture long_press(std::string_view id) const;
  DriveFuture double_tap(std::string_view id) const;
  DriveFuture touches(std::string_view id, std::vector<Point> points, TouchPhase phase) const;
  DriveFuture fling(std::string_view id, Point from, Point to, double velocity_x,
                    double velocity_y) const;
  DriveFuture pointer(PointerKind kind) const;
  DriveFuture drag_enter(std::string_view id, std::string_view text) const;
  DriveFuture drag_leave(std::string_view id) const;
  DriveFuture drop_text(std::string_view id, std::string_view text) const;
  DriveFuture drop_files(std::string_view id, const std::vector<std::string>& paths) const;
  DriveFuture assert_announced(std::string_view text) const;
  DriveFuture assert_value(std::string_view id, double value) const;
  DriveFuture assert_on(std::string_view id, bool on) const;
  DriveFuture assert_focused(std::string_view id, bool focused) const;
  DriveFuture assert_route(std::string_view route) const;
  DriveFuture a11y_audit(std::optional<std::string_view> id = std::nullopt) const;
  DriveFuture assert_native(std::string_view id, const NativeExpect& expect) const;
  // assert_native with only `enabled` set.
  DriveFuture assert_enabled(std::string_view id, bool enabled) const;
  DriveFuture assert_frame(std::string_view id, const FrameExpect& expect) const;
  // assert_frame with only the width and height set.
  DriveFuture assert_size(std::string_view id, double width, double height) const;
  DriveFuture assert_displayed(std::string_view id, const DisplayedExpect& expect) const;
  DriveFuture sample_pixel(std::string_view id, double x, double y, std::string_view color) const;
  DriveFuture assert_opened_url(std::string_view url) const;
  DriveFuture activate(std::string_view id, std::size_t index) const;
  DriveFuture reorder(std::string_view id, std::size_t from, std::size_t to) const;
  DriveFuture delete_row(std::string_view id, std::size_t row) const;
  DriveFuture swipe_row(std::string_view id, std::size_t row, bool leading,
                        std::size_t action) const;
  DriveFuture scroll_to(std::string_view id, std::string_view edge) const;
  // scroll_to without an edge (an empty edge).
  DriveFuture reveal(std::string_view id) const;
  DriveFuture expand(std::string_view id, std::string_view row, bool expanded) const;
  DriveFuture nav_back() const;
  // Without an index the row goes where the outline puts a moved row by default.
  DriveFuture tree_move(std::string_view id, std::string_view row,
                        std::optional<std::string_view> parent,
                        std::optional<std::size_t> index = std::nullopt) const;
  DriveFuture context_menu(std::string_view id, std::string_view item) const;
  DriveFuture menu(std::string_view item) const;
  DriveFuture toolbar_press(std::string_view item) const;
  DriveFuture toolbar_toggle(std::string_view item, bool on) const;
  DriveFuture dialogs_scripted(bool scripted) const;
  DriveFuture assert_presented(std::optional<std::string_view> title = std::nullopt) const;
  DriveFuture respond(std::optional<std::size_t> button = std::nullopt) const;
  DriveFuture respond_text(std::string_view text) const;

  // Sends nothing: success when `condition` holds, otherwise a Fail with a copy of `message`.
  Outcome check(bool condition, std::string_view message) const;

 private:
  DriveFuture send(DriveOp op) const;

  std::shared_ptr<DriveBackend> backend_;
};

}  // namespace vesk_core::conformance
