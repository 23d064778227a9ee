// Capture, navigation, window, presentation, focus and size steps: in-process screenshots with
// their bookkeeping across steps, routes and links, closing windows, scripted answers to
// dialogs, the accessibility audit, keyboard focus and size-class overrides.
#include "operations.hpp"

#include "vesk_script/checks.hpp"
#include "vesk_script/conformance.hpp"
#include "vesk_script/executor.hpp"
#include "vesk_script/png.hpp"
#include "vesk_script/runner.hpp"
#include "vesk_script/size_classes.hpp"

#include <vesk_core/ambient/ambient.hpp>
#include <vesk_core/nav/nav.hpp>
#include <vesk_core/presentations.hpp>
#include <vesk_core/tree/access.hpp>
#include <vesk_core/tree/node_ids.hpp>
#include <vesk_core/urls.hpp>
#include <vesk_core/windows/registry.hpp>
#include <vesk_localization/tags.hpp>
#include <vesk_reactive/flush.hpp>
#include <vesk_spec/a11y.hpp>
#include <vesk_spec/capture.hpp>
#include <vesk_spec/links.hpp>
#include <vesk_spec/native_state.hpp>
#include <vesk_spec/present.hpp>

#include <fmt/core.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace vesk_script {

// Matches the exact lower-case names. "auto" is no class and gives nothing here, so size_class has
// to deal with it first.
std::optional<vesk_spec::WidthClass> parse_width_class(std::string_view text) {
  using vesk_spec::WidthClass;
  if (text == "compact") return WidthClass::Compact;
  if (text == "medium") return WidthClass::Medium;
  if (text == "expanded") return WidthClass::Expanded;
  if (text == "large") return WidthClass::Large;
  if (text == "extra-large") return WidthClass::ExtraLarge;
  return std::nullopt;
}

// Heights know three classes only; "large" and "extra-large" give nothing.
std::optional<vesk_spec::HeightClass> parse_height_class(std::string_view text) {
  using vesk_spec::HeightClass;
  if (text == "compact") return HeightClass::Compact;
  if (text == "medium") return HeightClass::Medium;
  if (text == "expanded") return HeightClass::Expanded;
  return std::nullopt;
}

namespace detail {

namespace {

namespace protocol = vesk_script_protocol;
using protocol::Reply;
using protocol::Step;
using vesk_core::tree::TreeOps;

// ---- Capture bookkeeping, kept for the whole process ----

// An in-process capture has succeeded at least once.
bool g_captured = false;
// Capture was answered unsupported before any capture succeeded.
bool g_unsupported_reported = false;
// Failed in-process captures since the last success or unsupported answer.
std::atomic<std::uint32_t> g_capture_fails{0};
// The step whose unconfirmed focus attempts are counted (high half) and their count (low half):
// a new step starts again from 0.
std::atomic<std::uint64_t> g_focus_waits{0};

bool ui_idle() {
  return vesk_core::tree::with_tree([](TreeOps& tree) { return tree.ui_idle(); });
}

// Retryable, so a step that meets a running transition is tried again until its time limit.
Reply settling() {
  return Reply::fail("ui transitions still settling", true);
}

// Keeps a missing text apart from an empty one in error messages: the first reads None, the second
// is wrapped in Some(...).
std::string optional_quoted(const std::optional<std::string>& text) {
  return text ? fmt::format("Some({})", quoted_text(*text)) : std::string("None");
}

// ---- Windows and capture ----

Reply close_window(const Step::CloseWindow& op) {
  // A step without a window key means the initial window.
  const std::optional<vesk_core::windows::WindowHandle> window =
      op.window ? vesk_core::windows::window_by_key(*op.window)
                : vesk_core::windows::initial_window();
  // A window that is not found counts as closed already, so the step succeeds either way.
  if (window) window->close();
  vesk_reactive::flush_sync();
  return success();
}

// Answers with success and a marker instead of an error, so a script can go on where capture does
// not work. The flag is set only if no capture has ever succeeded; from then on screenshot gives
// this answer at the first failure. After an earlier success the failures have to add up again
// each time.
Reply capture_unsupported() {
  g_capture_fails.store(0);
  if (!g_captured) g_unsupported_reported = true;
  Reply reply = success();
  reply.screenshot_unsupported = true;
  return reply;
}

// When the screenshot step last attempted first ran.
struct ShotAttempts {
  // 0 matches no real step, as step numbers start at 1, so the first screenshot always records its
  // start time.
  std::uint32_t step = 0;
  std::chrono::steady_clock::time_point since;
};
ShotAttempts g_shot_attempts;

// How long before its time limit the step answers for itself: the runner answers with the last
// attempt's reply once the limit passed, so the step's own error must come a little earlier.
constexpr double kOwnAnswerAhead = 0.15;

// Retries carry the same step number and leave the start time alone; a new number restarts the
// clock.
void note_shot_attempt(std::uint32_t step_number) {
  if (g_shot_attempts.step != step_number) {
    g_shot_attempts = {step_number, std::chrono::steady_clock::now()};
  }
}

// The wait of step `step_number` for a frame, as a reply: retried while the step has time left;
// at the end of the step's own time limit without a frame (a window that is covered on Wayland or
// minimized gets none), the step's error, which is not retried.
Reply waiting_for_frame(const Step::Screenshot& op, std::uint32_t step_number) {
  note_shot_attempt(step_number);
  // The same function the runner uses for its deadline, so both work from one limit.
  const double limit = step_timeout_seconds(Step(op));
  const std::chrono::duration<double> waited =
      std::chrono::steady_clock::now() - g_shot_attempts.since;
  // With the default limit of 5 seconds the step gives its own error from 4.85 seconds on. A limit
  // of 0.1 would give -0.05, which max lifts to 0, so the first attempt without a frame already
  // fails.
  if (waited.count() >= std::max(limit - kOwnAnswerAhead, 0.0)) {
    return Reply::fail(
        fmt::format("screenshot: the window painted no frame within {:g}s (is it covered, "
                    "minimized or on another workspace?)",
                    limit),
        false);
  }
  Reply reply = Reply::fail("waiting for screenshot render checkpoint", true);
  // Shortens the runner's pause from 100 to 16 milliseconds. Several attempts then fit into the
  // last 0.15 seconds, where the step has to answer for itself.
  reply.poll_fast = true;
  return reply;
}

Reply screenshot(const Step::Screenshot& op, std::uint32_t step_number) {
  // Comes before any early return, so time spent on transitions or hosts that have not settled
  // counts towards the wait for a frame.
  note_shot_attempt(step_number);
  vesk_reactive::flush_sync();
  if (!ui_idle()) return settling();
  // Holds a reply while there is still something to wait for, and is empty once the hosts have
  // settled.
  if (auto waiting = hosts_settled()) return std::move(*waiting);
  // Reads op.window without a test, so it may be called only where a window was named.
  const auto no_window = [&] {
    return Reply::fail(fmt::format("no window {}", quoted_text(*op.window)), true);
  };
  std::optional<RNode> root;
  if (op.window) {
    root = vesk_core::windows::window_root_by_key(*op.window);
    // Retried, because the window may still be about to open.
    if (!root) return no_window();
  }
  // An empty root stands for a step that named no window. The step number goes along on every
  // attempt, so the retries ask about the same checkpoint.
  const auto readiness = vesk_core::tree::with_tree(
      [&](TreeOps& tree) { return tree.prepare_snapshot(root, step_number); });
  if (!readiness) {
    // A readiness error is final, unlike NotReady, which leads to another attempt.
    return Reply::fail(fmt::format("screenshot readiness: {}", readiness.error()), false);
  }
  std::optional<std::uint32_t> revision;
  if (*readiness == vesk_spec::capture::Readiness::NotReady) {
    return waiting_for_frame(op, step_number);
  }
  // Any readiness other than Ready and NotReady also goes on to the capture, but leaves the
  // revision empty.
  if (*readiness == vesk_spec::capture::Readiness::Ready) revision = step_number;
  // Without in-process capture the reply carries the revision and no image.
  if (!op.in_process) {
    Reply reply = success();
    reply.capture_revision = revision;
    return reply;
  }

  // Starts out as an error only because it needs some value before one of the branches assigns the
  // real one.
  std::expected<vesk_spec::NativeSnapshot, std::string> shot = std::unexpected(std::string());
  if (op.window) {
    // Looked up again rather than taken from above, so the snapshot is made of the window
    // registered under the key now.
    root = vesk_core::windows::window_root_by_key(*op.window);
    if (!root) return no_window();
    shot = vesk_core::tree::with_tree([&](TreeOps& tree) { return tree.snapshot_of(*root); });
  } else {
    shot = vesk_core::tree::with_tree([](TreeOps& tree) { return tree.snapshot(); });
  }
  if (shot) {
    g_captured = true;
    // A success wipes earlier failures, so the count below covers an unbroken run of them,
    // possibly across several steps.
    g_capture_fails.store(0);
    Reply reply = success();
    reply.png_base64 = b64encode(shot->png);
    reply.capture_revision = step_number;
    return reply;
  }
  // Capture has never worked and was already reported as unsupported: answer at once instead of
  // going through the retries again.
  if (!g_captured && g_unsupported_reported) return capture_unsupported();
  // fetch_add returns the count before this failure, so 30 failures are retried and the 31st is
  // answered as unsupported. At 100 milliseconds a pause that takes about 3 seconds, which fits
  // into the default limit of 5.
  if (g_capture_fails.fetch_add(1) >= 30) return capture_unsupported();
  return Reply::fail("the window has nothing to capture yet", true);
}

// ---- Routes and links ----

Reply deep_link(const Step::DeepLink& op) {
  // Pending reactive work is flushed before the route is looked up, and again after navigating, so
  // the reply follows the update it caused.
  vesk_reactive::flush_sync();
  if (vesk_core::nav::navigate(vesk_spec::route_of_url(op.url))) {
    vesk_reactive::flush_sync();
    return success();
  }
  // Retryable, because a route unknown now may be registered while the app is still building its
  // screens.
  return Reply::fail(fmt::format("no route for {}", quoted_text(op.url)), true);
}

// Works like deep_link, except that the route is taken as written instead of being derived from a
// URL.
Reply navigate(const Step::Navigate& op) {
  vesk_reactive::flush_sync();
  if (vesk_core::nav::navigate(op.route)) {
    vesk_reactive::flush_sync();
    return success();
  }
  return Reply::fail(fmt::format("no route {}", quoted_text(op.route)), true);
}

Reply nav_back(const Step::NavBack& op) {
  if (op.native) {
    // Only the native way waits for transitions to end; the other way pops the route directly.
    if (!ui_idle()) return settling();
    if (vesk_core::tree::with_tree([](TreeOps& tree) { return tree.native_back(); })) {
      return success();
    }
  } else if (vesk_core::nav::nav_back()) {
    vesk_reactive::flush_sync();
    return success();
  }
  // Columns side by side have nothing to pop.
  const auto size_class = vesk_core::ambient::size_class();
  // Reached when neither way went back. In a width class above Compact the step still succeeds;
  // with Compact, or with no size class known yet, it is retried and finally fails.
  if (size_class && size_class->width != vesk_spec::WidthClass::Compact) return success();
  return Reply::fail("nothing to pop", true);
}

Reply assert_route(const Step::AssertRoute& op) {
  const std::optional<std::string> current = vesk_core::nav::current_route();
  // With no current route the optional is empty and equals no expected text, not even an empty
  // one.
  if (current == op.route) return success();
  return Reply::fail(
      fmt::format("expected route {}, current {}", quoted_text(op.route), optional_quoted(current)),
      true);
}

// ---- Presentations ----

std::string title_of(const vesk_spec::present::PresentSpec& presentation) {
  // Alerts and prompts are known by their title, the other kinds by their message. A new kind that
  // has no message member will not compile here, which forces a choice.
  return std::visit(
      [](const auto& request) -> std::string {
        using T = std::decay_t<decltype(request)>;
        if constexpr (std::is_same_v<T, vesk_spec::present::Alert> ||
                      std::is_same_v<T, vesk_spec::present::Prompt>) {
          return request.title;
        } else {
          return request.message;
        }
      },
      presentation.value);
}

Reply dialog_mode(const Step::DialogMode& op) {
  // Anything other than Scripted selects Live.
  const auto mode = op.mode == protocol::DialogMode::Scripted
                        ? vesk_core::present::PresentationMode::Scripted
                        : vesk_core::present::PresentationMode::Live;
  if (auto set = vesk_core::present::set_presentation_mode(mode); !set) {
    // A refused mode change is final and passes on the reason given.
    return Reply::fail(set.error(), false);
  }
  return success();
}

Reply assert_not_presented() {
  const auto pending = vesk_core::present::pending_presentation();
  if (!pending) return success();
  // Retryable, so a dialog that is just being answered has time to go; the message names the one
  // still open.
  return Reply::fail(
      fmt::format("unanswered presentation: {}", quoted_text(title_of(pending->second))), true);
}

Reply assert_presented(const Step::AssertPresented& op) {
  const auto pending = vesk_core::present::pending_presentation();
  // Retryable as well, since the dialog may appear a moment after the step that triggers it.
  if (!pending) return Reply::fail("no modal presented", true);
  // Without a title any open presentation satisfies the step.
  if (op.title) {
    // Isolates are invisible direction marks that localized text may carry around inserted values.
    // They are removed on both sides so that a script can state the title as it reads.
    const std::string shown = vesk_localization::strip_isolates(title_of(pending->second));
    const std::string expected = vesk_localization::strip_isolates(*op.title);
    if (shown != expected) {
      return Reply::fail(
          fmt::format("modal title {} != expected {}", quoted_text(shown), quoted_text(expected)),
          true);
    }
  }
  return success();
}

Reply respond(const Step::Respond& op) {
  const auto pending = vesk_core::present::pending_presentation();
  if (!pending) return Reply::fail("no modal to respond to", true);
  vesk_spec::present::PresentResult answer;  // dismissed
  // The first match wins, in the order dismiss, text, path, button: a step with both dismiss and
  // text dismisses. If none of them is given, the answer also stays dismissed.
  if (op.dismiss) {
    // dismissed
  } else if (op.text) {
    answer = vesk_spec::present::Text{*op.text};
  } else if (op.path) {
    std::filesystem::path path(*op.path);
    // A relative path is placed in the app's temporary folder, so "out.txt" does not depend on the
    // working directory.
    if (!path.is_absolute()) path = vesk_spec::present::app_temp_dir() / path;
    answer = vesk_spec::present::Paths{{path.string()}};
  } else if (op.button && *op.button >= 0) {
    // A negative index names no button: the answer stays dismissed.
    answer = vesk_spec::present::Button{static_cast<std::size_t>(*op.button)};
  }
  // The answer goes to the presentation read above, named by its own key.
  vesk_core::present::respond_presentation(pending->first, std::move(answer));
  vesk_reactive::flush_sync();
  return success();
}

// ---- Text and its controls ----

// A rectangle as `[x, y, width, height]` in points.
protocol::JsonValue rect_json(const vesk_geometry::Rect& rect) {
  return protocol::JsonValue::array(
      {protocol::JsonValue(rect.origin.x), protocol::JsonValue(rect.origin.y),
       protocol::JsonValue(rect.size.width), protocol::JsonValue(rect.size.height)});
}

// One object per piece of text the window shows: its text, the id around it, what carries it,
// its ink, the carrier's frame, the visible part of the window and the window's size.
Reply label_inks() {
  // Flushes first, so the list reflects changes made by the preceding steps.
  vesk_reactive::flush_sync();
  const std::vector<vesk_spec::LabelInk> inks =
      vesk_core::tree::with_tree([](TreeOps& tree) { return tree.label_inks(); });
  std::vector<protocol::JsonValue> entries;
  entries.reserve(inks.size());
  for (const vesk_spec::LabelInk& ink : inks) {
    entries.push_back(protocol::JsonValue::object({
        {"text", protocol::JsonValue(ink.text)},
        {"id", protocol::JsonValue(ink.id)},
        {"control", protocol::JsonValue(ink.control)},
        {"ink", rect_json(ink.ink)},
        {"control_frame", rect_json(ink.control_frame)},
        {"visible", rect_json(ink.visible)},
        {"window", protocol::JsonValue::array({protocol::JsonValue(ink.window.width),
                                               protocol::JsonValue(ink.window.height)})},
        {"ellipsized", protocol::JsonValue(ink.ellipsized)},
    }));
  }
  Reply reply = success();
  // A window without text gives an empty array and still counts as success.
  reply.data = protocol::JsonValue::array(std::move(entries));
  return reply;
}

// ---- Accessibility ----

Reply a11y_audit(const Step::A11yAudit& op) {
  // Compares what each element declares with what the platform's accessibility layer reports. All
  // differences are gathered before answering, so one run shows every mismatch.
  std::vector<vesk_core::tree::A11yNode> nodes =
      vesk_core::tree::with_tree([](TreeOps& tree) { return tree.a11y_nodes(); });
  if (op.id) {
    std::erase_if(nodes, [&](const auto& node) { return node.id != *op.id; });
    if (nodes.empty()) {
      // A missing element is retried because it may still appear, whereas mismatches further down
      // fail at once.
      return Reply::fail(fmt::format("a11y_audit: no element {}", quoted_text(*op.id)), true);
    }
  }
  std::vector<std::string> findings;
  for (const auto& node : nodes) {
    const vesk_spec::NativeState& native = node.native;
    // Elements that are not reported natively or not visible are skipped; if that leaves none, the
    // audit succeeds.
    if (!native.reported || native.visible == false) continue;
    const std::string id = quoted_text(node.id);
    // A secure field's label and value are compared as they are but never shown.
    const auto shown = [&](const std::string& text) {
      return native.secure ? vesk_core::tree::masked_text(text) : text;
    };
    // Masks only a text that is there, so None still shows that the platform reported nothing.
    const auto shown_optional = [&](const std::optional<std::string>& text) {
      return optional_quoted(text ? std::optional(shown(*text)) : std::nullopt);
    };
    // Checked for each remaining element, unlike role, label and value, which count only where the
    // element declares them.
    if (native.a11y_identifier != node.id) {
      findings.push_back(fmt::format("{}: native identifier {} \u2260 {}", id,
                                     optional_quoted(native.a11y_identifier), id));
    }
    const vesk_spec::Role declared = node.props.resolved_role(node.kind);
    // Skipped when the element resolves to the default role or the platform reports none, as there
    // is nothing to compare in either case.
    if (declared != vesk_spec::Role() && native.a11y_role &&
        *native.a11y_role != vesk_spec::to_string(declared)) {
      findings.push_back(fmt::format("{}: role {} \u2260 expected {}", id, *native.a11y_role,
                                     vesk_spec::to_string(declared)));
    }
    // A declared label that the platform does not report is a mismatch too, and the finding then
    // reads None.
    if (node.props.label && native.a11y_label != node.props.label) {
      findings.push_back(fmt::format("{}: label {} \u2260 expected {}", id,
                                     shown_optional(native.a11y_label),
                                     quoted_text(shown(*node.props.label))));
    }
    if (node.props.value && native.a11y_value != node.props.value) {
      findings.push_back(fmt::format("{}: value {} \u2260 expected {}", id,
                                     shown_optional(native.a11y_value),
                                     quoted_text(shown(*node.props.value))));
    }
  }
  if (findings.empty()) return success();
  std::string joined;
  for (std::size_t i = 0; i < findings.size(); ++i) {
    if (i > 0) joined += "; ";
    joined += findings[i];
  }
  return Reply::fail(fmt::format("a11y_audit: {}", joined), false);
}

// ---- Focus ----

Reply focus(const Step::Focus& op, std::uint32_t step_number) {
  // A step that leaves out the flag asks for focus; false takes it away.
  const bool wanted = op.focused.value_or(true);
  const auto node = find(op.id);
  if (!node) return node.error();
  // Runs on every attempt, so each retry asks the toolkit again as well as checking the result.
  vesk_core::tree::with_tree([&](TreeOps& tree) { tree.focus_node(*node, wanted); });
  vesk_reactive::flush_sync();
  // Read afresh after the flush, because the answer must come from the element's present state and
  // not from the request.
  const auto record = probe(op.id);
  if (!record) return record.error();
  // Puts the step number into the upper 32 bits. In step 7, after three unconfirmed attempts, the
  // value is (7 << 32) | 3.
  const std::uint64_t step = std::uint64_t{step_number} << 32;
  if (record->focused == wanted) {
    g_focus_waits.store(0);
    return success();
  }
  // Only this step's attempts count: a wait left over from an earlier step starts again at 0.
  if ((g_focus_waits.load() >> 32) != step_number) g_focus_waits.store(step);
  // The mask leaves the count before this attempt: 0 on the first, 10 on the eleventh.
  const std::uint64_t before = g_focus_waits.fetch_add(1) & 0xffffffff;
  // Ten attempts are retried and the eleventh is taken as success. With pauses of 100 milliseconds
  // that is about one second, well within the default limit.
  if (before >= 10) {
    g_focus_waits.store(0);
    return success();  // the toolkit never confirmed
  }
  return Reply::fail(
      fmt::format("{}: waiting for the toolkit to report focused={}", quoted_text(op.id), wanted),
      true);
}

Reply assert_focused(const Step::AssertFocused& op) {
  // Has the same default as focus, but never gives in: a state that stays different is retried
  // until the step's limit and then fails.
  const bool wanted = op.focused.value_or(true);
  const auto record = probe(op.id);
  if (!record) return record.error();
  if (record->focused == wanted) return success();
  return Reply::fail(fmt::format("{}: expected focused={}, found focused={}", quoted_text(op.id),
                                 wanted, record->focused),
                     true);
}

// ---- Size classes ----

Reply size_class(const Step::SizeClass& op) {
  // Drops the override and returns to the class the window reports; a height given along with
  // "auto" is ignored.
  if (op.width == "auto") {
    vesk_core::ambient::restore_reported_size_class();
    vesk_reactive::flush_sync();
    return success();
  }
  const auto width = parse_width_class(op.width);
  if (!width) {
    // Not retried, since a misspelt name stays wrong however often it is read.
    return Reply::fail(
        fmt::format("size_class: unknown width {} (auto|compact|medium|expanded|large|extra-large)",
                    quoted_text(op.width)),
        false);
  }
  // The height used when the step names a width alone.
  vesk_spec::HeightClass height = vesk_spec::HeightClass::Expanded;
  if (op.height) {
    const auto parsed = parse_height_class(*op.height);
    if (!parsed) {
      return Reply::fail(fmt::format("size_class: unknown height {} (compact|medium|expanded)",
                                     quoted_text(*op.height)),
                         false);
    }
    height = *parsed;
  }
  vesk_core::ambient::override_size_class(vesk_spec::SizeClass{*width, height});
  vesk_reactive::flush_sync();
  return success();
}

// Tests the limits from the top down, so the first match is the widest class that fits: 840 is
// Expanded, while 839.5 fails that test and is Medium. Limits changed here have to be changed in
// widths_of too.
vesk_spec::WidthClass width_class_of(double width) {
  using vesk_spec::WidthClass;
  if (width >= 1600) return WidthClass::ExtraLarge;
  if (width >= 1200) return WidthClass::Large;
  if (width >= 840) return WidthClass::Expanded;
  if (width >= 600) return WidthClass::Medium;
  return WidthClass::Compact;
}

// Class names as steps write them, and the widths each width class covers.
std::string_view step_name(vesk_spec::WidthClass width) {
  static constexpr std::string_view kNames[] = {"compact", "medium", "expanded", "large",
                                                "extra-large"};
  // The enum value serves as the index, so the names must stand in the order of the enumerators,
  // counted from 0. A new class needs its entry here, or the read goes past the end.
  return kNames[static_cast<std::size_t>(width)];
}

std::string_view step_name(vesk_spec::HeightClass height) {
  static constexpr std::string_view kNames[] = {"compact", "medium", "expanded"};
  // Depends on the order of the height classes in the same way.
  return kNames[static_cast<std::size_t>(height)];
}

std::string_view widths_of(vesk_spec::WidthClass width) {
  static constexpr std::string_view kWidths[] = {"below 600 points", "600 to 839 points",
                                                 "840 to 1199 points", "1200 to 1599 points",
                                                 "1600 points and more"};
  // Indexed like the width names; the texts repeat the limits of width_class_of in words.
  return kWidths[static_cast<std::size_t>(width)];
}

Reply resize(const Step::Resize& op) {
  if (!ui_idle()) return settling();
  // Removes any override left by a size_class step. Otherwise the check below would compare with
  // the forced class instead of the one the window reports.
  vesk_core::ambient::restore_reported_size_class();
  vesk_reactive::flush_sync();
  // With either dimension missing there is nothing to compare, and dropping the override was the
  // whole step.
  if (!op.width || !op.height) return success();
  const vesk_spec::WidthClass expected = width_class_of(*op.width);
  const auto reported = vesk_core::ambient::size_class();
  // Only the width decides. A width of 700 expects Medium and passes at any height; the height
  // class appears just in the message.
  if (reported && reported->width == expected) return success();
  // Said in words: what was compared, and that this step does not resize anything itself.
  const std::string window =
      reported ? fmt::format("width class \"{}\" (height class \"{}\")",
                             step_name(reported->width), step_name(reported->height))
               : std::string("no size class yet");
  // Retryable, because the window may report its new class some time after it was resized.
  return Reply::fail(
      fmt::format("resize to {}x{}: a width of {} points is width class \"{}\" ({}), but the "
                  "window reports {}. resize only checks the window's size class after the window "
                  "was resized; it does not change the window's size (a width within a few points "
                  "of a class limit can land on the other side of it once the window's frame is "
                  "taken off \u2014 aim for the middle of a class)",
                  *op.width, *op.height, *op.width, step_name(expected), widths_of(expected),
                  window),
      true);
}

}  // namespace

// Picks the handler by the type of the step. An empty result means that the step belongs to none
// of these handlers, which a caller can tell apart from a failed reply. A step type added without
// a branch here compiles and ends up in that empty result.
std::optional<Reply> run_window_step(const Step& step, std::uint32_t step_number) {
  return std::visit(
      [&](const auto& op) -> std::optional<Reply> {
        using T = std::decay_t<decltype(op)>;
        if constexpr (std::is_same_v<T, Step::CloseWindow>) {
          return close_window(op);
        } else if constexpr (std::is_same_v<T, Step::Screenshot>) {
          return screenshot(op, step_number);
        } else if constexpr (std::is_same_v<T, Step::DeepLink>) {
          return deep_link(op);
        } else if constexpr (std::is_same_v<T, Step::OpenUrl>) {
          // Only hands the request on; the step succeeds whether or not anything opens the URL.
          vesk_core::urls::request_open_url(op.url);
          return success();
        } else if constexpr (std::is_same_v<T, Step::Navigate>) {
          return navigate(op);
        } else if constexpr (std::is_same_v<T, Step::NavBack>) {
          return nav_back(op);
        } else if constexpr (std::is_same_v<T, Step::AssertRoute>) {
          return assert_route(op);
        } else if constexpr (std::is_same_v<T, Step::DialogMode>) {
          return dialog_mode(op);
        } else if constexpr (std::is_same_v<T, Step::AssertNotPresented>) {
          return assert_not_presented();
        } else if constexpr (std::is_same_v<T, Step::AssertPresented>) {
          return assert_presented(op);
        } else if constexpr (std::is_same_v<T, Step::Respond>) {
          return respond(op);
        } else if constexpr (std::is_same_v<T, Step::A11yAudit>) {
          return a11y_audit(op);
        } else if constexpr (std::is_same_v<T, Step::Tests>) {
          auto cases = conformance::listing();
          // A listing that cannot be made is final, and its error text becomes the reply.
          if (!cases) return Reply::fail(std::move(cases.error()), false);
          Reply reply = success();
          reply.data = std::move(*cases);
          return reply;
        } else if constexpr (std::is_same_v<T, Step::RunTests>) {
          return conformance::run_tests(op.filter, op.shots, op.case_timeout_secs);
        } else if constexpr (std::is_same_v<T, Step::Focus>) {
          return focus(op, step_number);
        } else if constexpr (std::is_same_v<T, Step::AssertFocused>) {
          return assert_focused(op);
        } else if constexpr (std::is_same_v<T, Step::SizeClass>) {
          return size_class(op);
        } else if constexpr (std::is_same_v<T, Step::Resize>) {
          return resize(op);
        } else if constexpr (std::is_same_v<T, Step::LabelInks>) {
          return label_inks();
        } else {
          return std::nullopt;
        }
      },
      step.value);
}

}  // namespace detail

}  // namespace vesk_script
