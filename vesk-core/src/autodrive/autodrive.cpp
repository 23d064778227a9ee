// Start-up automation steps: splitting the script, writing snapshots safely, and the events each
// element action queues.
#include <vesk_core/autodrive.hpp>
#include <vesk_core/automation_input.hpp>
#include <vesk_core/tree/access.hpp>
#include <vesk_core/tree/events.hpp>

#include <vesk_log/log.hpp>
#include <vesk_spec/event.hpp>
#include <vesk_spec/native_state.hpp>
#include <vesk_spec/renderer.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <system_error>

namespace vesk_core {

namespace {

using tree::RNode;
using vesk_geometry::Point;
using vesk_spec::Event;
using vesk_spec::GesturePhase;

constexpr std::string_view kTarget = "vesk_core";

// One step split at ":" into at most three fields; the argument keeps any further ":".
struct Step {
  std::string_view head;
  std::optional<std::string_view> action;
  std::optional<std::string_view> argument;
};

Step split_step(std::string_view text) {
  Step step;
  const std::size_t first = text.find(':');
  step.head = text.substr(0, first);
  if (first == std::string_view::npos) return step;
  const std::string_view rest = text.substr(first + 1);
  const std::size_t second = rest.find(':');
  step.action = rest.substr(0, second);
  if (second != std::string_view::npos) step.argument = rest.substr(second + 1);
  return step;
}

// A 64-bit float: an optional sign, digits with an optional fraction and exponent, or the words
// for infinity and not-a-number; nothing else, no blanks.
std::optional<double> parse_f64(std::string_view text) {
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (!text.empty() && text.front() == '-') return std::nullopt;
  }
  if (text.empty() || text.find('(') != std::string_view::npos) return std::nullopt;
  double value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value, std::chars_format::general);
  if (error != std::errc{} || stop != end) return std::nullopt;
  return value;
}

// A decimal integer with an optional leading "+" or "-"; none on anything else or overflow.
std::optional<std::int64_t> parse_i64(std::string_view text) {
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (!text.empty() && text.front() == '-') return std::nullopt;
  }
  if (text.empty()) return std::nullopt;
  std::int64_t value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value, 10);
  if (error != std::errc{} || stop != end) return std::nullopt;
  return value;
}

void warn_refused(const std::string& path) {
  vesk_log::warn(kTarget, "vesk autodrive: refusing to write a snapshot to {}: not a regular file",
                 vesk_spec::debug_quoted(path));
}

// Whether the path names something other than a regular file; the link itself is looked at, so
// a symbolic link is refused whatever it points to. A path that does not exist is a new file.
bool names_other_than_regular_file(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return false;
  return !S_ISREG(info.st_mode);
}

// Creates or replaces the regular file at `path` with the bytes. The final component is never
// followed as a link and a file that turned out not to be regular is left untouched, so a link
// or device put in place after the check is refused too. Write errors are ignored.
void write_regular_file(const std::string& path, std::span<const std::uint8_t> bytes) {
  const int fd =
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd < 0) {
    if (errno == ELOOP) warn_refused(path);
    return;
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    warn_refused(path);
    ::close(fd);
    return;
  }
  if (::ftruncate(fd, 0) == 0) {
    std::size_t written = 0;
    while (written < bytes.size()) {
      const ssize_t now = ::write(fd, bytes.data() + written, bytes.size() - written);
      if (now < 0 && errno == EINTR) continue;
      if (now <= 0) break;
      written += static_cast<std::size_t>(now);
    }
  }
  ::close(fd);
}

void shot(std::string path) {
  if (names_other_than_regular_file(path)) {
    warn_refused(path);
    return;
  }
  auto snapshot = tree::with_tree([](tree::TreeOps& tree) { return tree.snapshot(); });
  if (!snapshot) {
    vesk_log::warn(kTarget, "vesk autodrive: snapshot failed: {}", snapshot.error());
    return;
  }
  write_regular_file(path, snapshot->png);
}

std::optional<vesk_geometry::Rect> frame_of(RNode node) {
  return tree::with_tree([&](tree::TreeOps& tree) { return tree.node_frame(node); });
}

Point centre_of(const vesk_geometry::Rect& frame) {
  return Point{frame.size.width / 2, frame.size.height / 2};
}

void queue(RNode node, Event event) {
  tree::enqueue_event(tree::to_node_id(node), event);
}

void drag(RNode node, std::optional<std::string_view> argument) {
  const std::optional<vesk_geometry::Rect> frame = frame_of(node);
  if (!frame) return;
  double dx = 0;
  double dy = 0;
  if (argument) {
    if (const std::size_t colon = argument->find(':'); colon != std::string_view::npos) {
      const std::optional<double> x = parse_f64(argument->substr(0, colon));
      const std::optional<double> y = parse_f64(argument->substr(colon + 1));
      if (x && y) {
        dx = *x;
        dy = *y;
      }
    }
  }
  const Point centre = centre_of(*frame);
  const Point moved{centre.x + dx, centre.y + dy};
  const Point translation{dx, dy};
  queue(node, Event(Event::Pan{Point{0, 0}, centre, GesturePhase::Began}));
  queue(node, Event(Event::Pan{translation, moved, GesturePhase::Changed}));
  queue(node, Event(Event::Pan{translation, moved, GesturePhase::Ended}));
}

void element_step(const Step& step) {
  const std::optional<RNode> found =
      tree::with_tree([&](tree::TreeOps& tree) { return tree.find_by_id(step.head); });
  if (!found) {
    vesk_log::warn(kTarget, "vesk autodrive: id {} not found", vesk_spec::debug_quoted(step.head));
    return;
  }
  if (!step.action) return;
  const RNode node = *found;
  const std::string_view action = *step.action;
  const std::optional<std::string_view> argument = step.argument;
  if (action == "drag") {
    drag(node, argument);
  } else if (action == "text") {
    if (argument) synthesize_text(node, std::string(*argument));
  } else if (action == "tap") {
    if (const std::optional<vesk_geometry::Rect> frame = frame_of(node)) {
      queue(node, Event(Event::Tap{centre_of(*frame)}));
    }
  } else if (action == "press") {
    queue(node, Event(Event::Activated{}));
  } else if (action == "value") {
    if (argument) queue(node, Event(Event::ValueChanged{parse_f64(*argument).value_or(0.0)}));
  } else if (action == "toggle") {
    if (argument) queue(node, Event(Event::Toggled{*argument == "true"}));
  } else if (action == "select") {
    // The selection event carries the signed index in its 64 bits; -1 (no usable number) keeps
    // its two's-complement form.
    if (argument) {
      const std::int64_t row = parse_i64(*argument).value_or(-1);
      queue(node, Event(Event::Selected{static_cast<std::uint64_t>(row)}));
    }
  }
}

}  // namespace

void autodrive(std::string_view script) {
  while (true) {
    const std::size_t end = script.find(';');
    const std::string_view text = script.substr(0, end);
    if (!text.empty()) {
      const Step step = split_step(text);
      if (step.head == "shot") {
        // Everything after the first ":" is the path, colons included.
        const std::size_t colon = text.find(':');
        shot(colon == std::string_view::npos ? std::string() : std::string(text.substr(colon + 1)));
      } else {
        element_step(step);
      }
    }
    if (end == std::string_view::npos) break;
    script.remove_prefix(end + 1);
  }
}

}  // namespace vesk_core
