/*
 * Turns element events and route changes into a list of script steps, held per thread, and writes
 * it as YAML to a signal, a file or both. Observers installed by starting or by log_actions call
 * on_event and on_nav, which build a step, echo it to stdout and, while recording, merge it into
 * the recorder and flush the whole script. The state is reached through with_state, which must not
 * nest, so the recording flag and version signals are updated after the loan ends. Stopping leaves
 * the steps in place, so they can still be read or saved until a clear or a fresh start.
 */
#include "vesk_script/record.hpp"

#include "text_escape.hpp"

#include <vesk_core/nav/nav.hpp>
#include <vesk_core/tree/events.hpp>
#include <vesk_core/tree/node_ids.hpp>
#include <vesk_log/fatal.hpp>
#include <vesk_reactive/scope.hpp>
#include <vesk_script_protocol/format.hpp>

#include <fmt/core.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>
#include <variant>

namespace vesk_script::record {

namespace {

using vesk_core::tree::from_node_id;

// Recording and action logging are independent switches; the observers stay installed while either
// is on. The in_use flag belongs to with_state and marks a loan in progress.
struct State {
  bool recording = false;
  bool log_actions = false;
  Recorder recorder;
  bool in_use = false;
};

// Being thread-local, it needs no lock, but a recording started on one thread is not seen by
// is_recording() or steps() on another.
thread_local State REC;

// Lends the thread's recorder state to `f`; a second loan while one is out is a programming
// error.
template <typename F>
decltype(auto) with_state(F&& f) {
  if (REC.in_use) vesk::fatal("vesk-script: the recorder is already in use on this thread");
  REC.in_use = true;
  // Clears the flag on scope exit, so an exception thrown by the callback also ends the loan. The
  // callback's result is built before this destructor runs, so steps() copies the list while the
  // state is still held.
  struct Release {
    ~Release() { REC.in_use = false; }
  } release;
  return std::forward<F>(f)(REC);
}

vesk_reactive::Signal<bool>& flag_signal() {
  // Made in the root scope, so its lifetime does not depend on whichever scope happens to be
  // current at the first call.
  thread_local vesk_reactive::Signal<bool> flag =
      vesk_reactive::Signal<bool>::new_in(vesk_reactive::Scope::root(), false);
  return flag;
}

vesk_reactive::Signal<std::uint64_t>& version_signal() {
  thread_local vesk_reactive::Signal<std::uint64_t> counter =
      vesk_reactive::Signal<std::uint64_t>::new_in(vesk_reactive::Scope::root(), 0);
  return counter;
}

void bump_version() {
  version_signal().update([](std::uint64_t& value) { ++value; });
}

void install_observers() {
  vesk_core::tree::set_event_observer(
      std::make_shared<const std::function<void(vesk_spec::NodeId, const vesk_spec::Event&)>>(
          &on_event));
  vesk_core::nav::set_nav_observer(
      std::make_shared<
          const std::function<void(std::string_view, std::optional<std::string_view>)>>(&on_nav));
}

void remove_observers() {
  vesk_core::tree::set_event_observer(nullptr);
  vesk_core::nav::set_nav_observer(nullptr);
}

// The shortest decimal text that reads back as the number, never in exponent form.
std::string plain_number(double value) {
  // Fixed notation can be long: the largest double has 309 integer digits, and tiny ones need over
  // 320 characters after the point. 400 bytes holds any of them with a sign, and 1e21 comes out as
  // a 1 followed by 21 zeros.
  char buffer[400];
  const auto [end, error] =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  if (error != std::errc()) return fmt::format("{}", value);
  return std::string(buffer, end);
}

// The step an event makes on a node with an element id, or none.
std::optional<Step> step_of(const std::string& id, vesk_spec::NodeId node,
                            const vesk_spec::Event& event) {
  using vesk_spec::Event;
  // Both events become the same Tap step; on_event drops the Tap that follows an Activated on the
  // same id, so one press is not recorded twice.
  if (std::holds_alternative<Event::Activated>(event) ||
      std::holds_alternative<Event::Tap>(event)) {
    return Step(Step::Tap{.id = id});
  }
  if (const auto* changed = std::get_if<Event::TextChanged>(&event)) {
    // A secure field's text never leaves the field in the clear.
    std::string text = vesk_core::tree::is_secure_text(from_node_id(node))
                           ? vesk_core::tree::masked_text(changed->text)
                           : changed->text;
    return Step(Step::Input{.id = id, .text = std::move(text)});
  }
  if (const auto* settled = std::get_if<Event::ValueCommitted>(&event)) {
    return Step(Step::SetValue{.id = id, .value = settled->value});
  }
  if (const auto* selected = std::get_if<Event::Selected>(&event)) {
    return Step(Step::Select{.id = id, .index = static_cast<std::int64_t>(selected->row)});
  }
  if (const auto* activated = std::get_if<Event::RowActivated>(&event)) {
    return Step(Step::Activate{.id = id, .index = activated->row});
  }
  if (const auto* toggled = std::get_if<Event::Toggled>(&event)) {
    return Step(Step::Toggle{.id = id, .value = toggled->on});
  }
  return std::nullopt;
}

template <typename T>
bool is(const Step& step) {
  return std::holds_alternative<T>(step.value);
}

// The element id of an edit that replaces an earlier one of its kind.
template <typename T>
bool same_edit(const Step& last, const Step& next) {
  // If either step is of another kind its pointer is null and the answer is false, so an Input
  // never replaces a Select on the same element.
  const auto* a = std::get_if<T>(&last.value);
  const auto* b = std::get_if<T>(&next.value);
  return a != nullptr && b != nullptr && a->id == b->id;
}

}  // namespace

// Appends a step, or overwrites the last one when it is superseded: a Navigate after a Navigate,
// or a Select or Input on the same id. Typing "a", "ab", "abc" into one field leaves a single
// Input with "abc". Two Taps on one id both stay. Steps and labels change together, because
// annotate_yaml pairs them by index.
void Recorder::push(Step step, std::optional<std::string> label) {
  if (!steps.empty()) {
    const Step& last = steps.back();
    if ((is<Step::Navigate>(last) && is<Step::Navigate>(step)) ||
        same_edit<Step::Select>(last, step) || same_edit<Step::Input>(last, step)) {
      steps.back() = std::move(step);
      labels.back() = std::move(label);
      return;
    }
  }
  steps.push_back(std::move(step));
  labels.push_back(std::move(label));
}

// Rewrites the complete script each time, since push may have changed the last step rather than
// added one. A failed file write is ignored and recording carries on; the next flush writes the
// full text again.
void Recorder::flush() const {
  const std::string text = annotate_yaml(steps, labels);
  if (into) into->set(text);
  if (path) (void)replace_file(*path, text);
}

void start_common(std::optional<vesk_reactive::Signal<std::string>> into,
                  std::optional<std::filesystem::path> path) {
  with_state([&](State& state) {
    Recorder& recorder = state.recorder;
    // Only a fresh start empties the recorder. Starting again during a recording keeps the steps
    // and adds or swaps a target, so start_into followed by start_to_file feeds both.
    if (!state.recording) {
      recorder.steps.clear();
      recorder.labels.clear();
      recorder.input_gen.reset();
      recorder.into.reset();
      recorder.path.reset();
      state.recording = true;
    }
    if (into) recorder.into = std::move(into);
    if (path) recorder.path = std::move(path);
    // Brings the target up to date at once: a new recording writes its empty script, and a target
    // added midway receives the steps so far.
    recorder.flush();
  });
  // These run after the loan has ended, so code reacting to the signals can call is_recording() or
  // steps() without hitting the fatal check.
  install_observers();
  flag_signal().set(true);
  bump_version();
}

void start() {
  start_common(std::nullopt, std::nullopt);
}

void start_into(vesk_reactive::Signal<std::string> into) {
  start_common(std::move(into), std::nullopt);
}

void start_to_file(std::filesystem::path path) {
  start_common(std::nullopt, std::move(path));
}

void stop() {
  const bool keep_observers = with_state([](State& state) {
    state.recording = false;
    return state.log_actions;
  });
  // Action logging needs the same observers, so they are removed only when it is off too.
  if (!keep_observers) remove_observers();
  flag_signal().set(false);
}

void clear() {
  with_state([](State& state) {
    state.recorder.steps.clear();
    state.recorder.labels.clear();
    state.recorder.input_gen.reset();
    // The targets remain set after a stop, so clearing then also writes the empty script to them.
    state.recorder.flush();
  });
  bump_version();
}

std::expected<void, std::error_code> save(const std::filesystem::path& path) {
  return replace_file(path, script());
}

std::vector<Step> steps() {
  return with_state([](State& state) { return state.recorder.steps; });
}

std::string script() {
  return vesk_script_protocol::format::steps_to_yaml(steps());
}

vesk_reactive::Signal<std::uint64_t> version() {
  return version_signal();
}

vesk_reactive::Signal<bool> recording_signal() {
  return flag_signal();
}

bool is_recording() {
  return with_state([](State& state) { return state.recording; });
}

bool is_logging_actions() {
  return with_state([](State& state) { return state.log_actions; });
}

bool is_observing() {
  return with_state([](State& state) { return state.recording || state.log_actions; });
}

void log_actions(bool on) {
  const bool recording = with_state([&](State& state) {
    state.log_actions = on;
    return state.recording;
  });
  if (on) {
    install_observers();
  } else if (!recording) {
    remove_observers();
  }
}

void exclude_prefix(std::string prefix) {
  with_state([&](State& state) { state.recorder.exclude = std::move(prefix); });
}

bool is_excluded(std::string_view id, std::string_view prefix) {
  // The empty check matters because every string starts with an empty prefix; without it, having
  // no exclusion would exclude every element.
  return !prefix.empty() && id.starts_with(prefix);
}

void on_event(vesk_spec::NodeId node, const vesk_spec::Event& event) {
  if (!is_observing()) return;
  if (node == vesk_spec::NodeId::invalid()) return;
  const std::optional<std::string> id = vesk_core::tree::id_of(from_node_id(node));
  // A step names its target by element id, so an event on a node without one cannot be recorded.
  if (!id) return;
  std::optional<Step> step = step_of(*id, node, event);
  if (!step) return;
  std::optional<std::string> label = vesk_core::tree::label_of(from_node_id(node));
  with_state([&](State& state) {
    Recorder& recorder = state.recorder;
    if (is_excluded(*id, recorder.exclude)) return;
    const bool tap_event = std::holds_alternative<vesk_spec::Event::Tap>(event);
    // An Activated on an id followed by a Tap on it yields one step: the first sets last_tap and
    // the second is dropped here. Taps with no Activated before them find last_tap empty and are
    // kept.
    if (tap_event && is<Step::Tap>(*step) && recorder.last_tap == *id) return;
    if (std::holds_alternative<vesk_spec::Event::Activated>(event)) {
      recorder.last_tap = *id;
    } else {
      recorder.last_tap.reset();
    }
    echo_action(*step, label, state.recording);
    if (!state.recording) return;
    // Read before the step is moved into push, after which its contents can no longer be relied
    // on.
    const bool marks_input = is<Step::Tap>(*step) || is<Step::Select>(*step);
    recorder.push(std::move(*step), std::move(label));
    if (marks_input) {
      // Remembers when the tap or select happened, so on_nav can tell whether a route change
      // follows from it. Any other step clears the mark.
      recorder.input_gen = vesk_core::tree::pump_generation();
    } else {
      recorder.input_gen.reset();
    }
    recorder.flush();
  });
  bump_version();
}

void on_nav(std::string_view route, std::optional<std::string_view> label_view) {
  if (!is_observing()) return;
  Step step(Step::Navigate{.route = std::string(route)});
  std::optional<std::string> label;
  if (label_view) label = std::string(*label_view);
  with_state([&](State& state) {
    Recorder& recorder = state.recorder;
    if (!state.recording) {
      echo_action(step, label, false);
      return;
    }
    // A route change right after a tap or select takes that step's place, since it is treated as
    // its result. With the input marked at generation 7, a change at 7 or 8 replaces it, while one
    // at 9 is pushed as a separate step.
    bool replaces = false;
    if (recorder.input_gen && !recorder.steps.empty() &&
        (is<Step::Tap>(recorder.steps.back()) || is<Step::Select>(recorder.steps.back()))) {
      const std::uint64_t now = vesk_core::tree::pump_generation();
      // Unsigned subtraction would wrap to a huge number if the counter were behind the mark, so
      // that case counts as zero.
      const std::uint64_t since = now < *recorder.input_gen ? 0 : now - *recorder.input_gen;
      replaces = since <= 1;
    }
    echo_action(step, label, true);
    if (replaces) {
      // Assigned directly, past the merging in push: Navigate /a, Tap x, then route /b leaves /a
      // and /b as two steps.
      recorder.steps.back() = std::move(step);
      recorder.labels.back() = std::move(label);
    } else {
      recorder.push(std::move(step), std::move(label));
    }
    // One input accounts for at most one replacement; a further route change goes through push,
    // which merges it with the Navigate before it.
    recorder.input_gen.reset();
    recorder.flush();
  });
  bump_version();
}

// Builds the one-line echo of a step, with a prefix that tells recording from plain logging.
// Missing values get a default: no text prints as an empty quoted string, no toggle value as false
// and an empty route as "/". Kinds without a branch print just their op name.
std::string echo_line(const Step& step, const std::optional<std::string>& label, bool recording) {
  std::string line = recording ? "vesk record \u25b8 " : "veskscript \u25b8 ";
  std::visit(
      [&](const auto& op) {
        using T = std::decay_t<decltype(op)>;
        if constexpr (std::is_same_v<T, Step::Tap>) {
          line += "tap " + escape_controls(op.id);
        } else if constexpr (std::is_same_v<T, Step::Input>) {
          line += "input " + escape_controls(op.id) + " = " + debug_quoted(op.text.value_or(""));
        } else if constexpr (std::is_same_v<T, Step::SetValue>) {
          line += "set_value " + escape_controls(op.id) + " = " + plain_number(op.value);
        } else if constexpr (std::is_same_v<T, Step::Activate>) {
          line += "activate " + escape_controls(op.id) + " = " + std::to_string(op.index);
        } else if constexpr (std::is_same_v<T, Step::Select>) {
          line += "select " + escape_controls(op.id) + " = " + std::to_string(op.index);
        } else if constexpr (std::is_same_v<T, Step::Toggle>) {
          line += "toggle " + escape_controls(op.id) + " = " +
                  (op.value.value_or(false) ? "true" : "false");
        } else if constexpr (std::is_same_v<T, Step::Navigate>) {
          line += "navigate \u2192 " +
                  (op.route.empty() ? std::string("/") : escape_controls(op.route));
        } else {
          line += std::string(step.op());
        }
      },
      step.value);
  if (label) line += "  \"" + escape_controls(label_words(*label)) + "\"";
  line += '\n';
  return line;
}

void echo_action(const Step& step, const std::optional<std::string>& label, bool recording) {
  const std::string line = echo_line(step, label, recording);
  (void)std::fwrite(line.data(), 1, line.size(), stdout);
  (void)std::fflush(stdout);
}

// Adds labels to the YAML as trailing comments, so a line "id: save" whose label reads Save
// becomes: id: save # "Save". Lines are matched to steps by counting those that begin with "- " in
// the first column, which relies on the formatter starting each step that way and indenting
// everything below it.
std::string annotate_yaml(const std::vector<Step>& steps,
                          const std::vector<std::optional<std::string>>& labels) {
  const std::string text = vesk_script_protocol::format::steps_to_yaml(steps);
  std::string out;
  out.reserve(text.size() + 64);
  std::ptrdiff_t current = -1;
  bool annotated = false;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + start, end - start);
    // Drops the carriage return of a CRLF ending, since a bare newline is added back below.
    if (line.ends_with('\r') && end < text.size()) line.remove_suffix(1);
    start = end + 1;

    if (line.starts_with("- ")) {
      ++current;
      annotated = false;
    }
    out += line;
    // The test for current >= 0 must come before the casts, because -1 would turn into a huge
    // index. The annotated flag limits a step to one comment.
    if (!annotated && current >= 0 && static_cast<std::size_t>(current) < steps.size() &&
        static_cast<std::size_t>(current) < labels.size() && labels[current]) {
      const Step& step = steps[current];
      std::string_view body = line;
      while (!body.empty() && (body.front() == ' ' || body.front() == '\t')) body.remove_prefix(1);
      const bool names_element =
          (is<Step::WaitFor>(step) || is<Step::Tap>(step) || is<Step::Input>(step) ||
           is<Step::Activate>(step) || is<Step::Select>(step) || is<Step::Toggle>(step)) &&
          body.starts_with("id:");
      const bool names_route = is<Step::Navigate>(step) && body.starts_with("route:");
      if (names_element || names_route) {
        std::string words = label_words(*labels[current]);
        // The words are wrapped in double quotes, so quotes inside them are removed.
        std::erase(words, '"');
        out += " # \"" + escape_controls(words) + "\"";
        annotated = true;
      }
    }
    out += '\n';
  }
  return out;
}

// Writes to a temporary file and renames it over the target, so a reader sees the old content or
// the new, never half of it. For "out.yaml" the temporary is "./.out.yaml." plus six generated
// characters. It sits in the same folder because rename cannot cross file systems. The target
// takes on the temporary's mode.
std::expected<void, std::error_code> replace_file(const std::filesystem::path& path,
                                                  std::string_view text) {
  const auto fail = [] { return std::unexpected(std::error_code(errno, std::system_category())); };
  std::filesystem::path folder = path.parent_path();
  if (folder.empty()) folder = ".";
  std::string temporary = (folder / ("." + path.filename().string() + ".XXXXXX")).string();
  // The call fills in the trailing X characters in place, so the string must be writable and
  // afterwards holds the real name used for unlink and rename.
  const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);  // made with mode 0600
  if (fd < 0) return fail();
  std::size_t written = 0;
  // A write may accept fewer bytes than asked, so the loop resumes from the count so far, and an
  // interrupted call is retried. A result of zero is reported as EIO, as it sets no errno and
  // could otherwise loop forever.
  while (written < text.size()) {
    const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int error = n < 0 ? errno : EIO;
      ::close(fd);
      ::unlink(temporary.c_str());
      return std::unexpected(std::error_code(error, std::system_category()));
    }
    written += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) {
    // Saved first, because unlink may overwrite errno before the error is returned.
    const int error = errno;
    ::unlink(temporary.c_str());
    return std::unexpected(std::error_code(error, std::system_category()));
  }
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    const int error = errno;
    ::unlink(temporary.c_str());
    return std::unexpected(std::error_code(error, std::system_category()));
  }
  return {};
}

}  // namespace vesk_script::record
