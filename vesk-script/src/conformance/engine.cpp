// Conformance runs: the engine that performs a case's drive operations, the time limit around a
// case, one case with its page, and the run of the selected cases as a main-thread task, started
// and collected by `run_tests`.
#include "vesk_script/conformance.hpp"

#include "vesk_script/png.hpp"

#include <vesk_core/conformance/registry.hpp>
#include <vesk_core/conformance/run_state.hpp>
#include <vesk_core/present.hpp>
#include <vesk_core/tree/access.hpp>
#include <vesk_log/log.hpp>
#include <vesk_reactive/flush.hpp>
#include <vesk_spec/record.hpp>

#include <vesk_async/task.hpp>
#include <vesk_async/waker.hpp>

#include <fmt/core.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <coroutine>
#include <exception>
#include <limits>
#include <type_traits>

namespace vesk_script::conformance {

namespace {

namespace present = vesk_core::present;
namespace op = core::op;

core::Outcome failure(std::string text) {
  return std::unexpected(core::Fail(std::move(text)));
}

// Seconds as whole milliseconds for a timer: fractions dropped, negative (or NaN) as 0, values
// beyond 32 bits as the largest.
std::uint32_t timer_ms(double seconds) {
  const double ms = seconds * 1000;
  if (!(ms > 0)) return 0;
  if (ms >= static_cast<double>(std::numeric_limits<std::uint32_t>::max()))
    return std::numeric_limits<std::uint32_t>::max();
  // The checks above keep the value in range for the cast: 0.0015 s becomes 1 ms, 0.0004 s becomes
  // 0.
  return static_cast<std::uint32_t>(ms);
}

core::DriveFuture pause_for(double seconds) {
  co_await present::sleep(timer_ms(seconds));
  co_return core::Outcome{};
}

// The operation a successful assertion of text, value or on state is checked with again on the
// native view.
std::optional<core::DriveOp> native_check(const core::DriveOp& drive_op) {
  core::NativeExpect expect;
  std::string id;
  if (const auto* text = std::get_if<op::AssertText>(&drive_op)) {
    id = text->id;
    expect.text = text->text;
  } else if (const auto* value = std::get_if<op::AssertValue>(&drive_op)) {
    id = value->id;
    expect.number = value->value;
  } else if (const auto* on = std::get_if<op::AssertOn>(&drive_op)) {
    id = on->id;
    expect.checked = on->on;
  } else {
    return std::nullopt;
  }
  return core::DriveOp(op::AssertNative{std::move(id), std::move(expect)});
}

// The second operation is built before the first runs, because the first is moved into its step. A
// failed assertion returns at once, so the native view is asked only after a success; operations
// with no native counterpart just give the first outcome.
core::DriveFuture run_with_native_check(core::DriveOp drive_op, EngineLists lists) {
  std::optional<core::DriveOp> second = native_check(drive_op);
  core::Outcome first = co_await run_step(std::move(drive_op), lists);
  if (!first || !second) co_return first;
  co_return co_await run_step(std::move(*second), lists);
}

// ---- The time limit ----

// Which of the case and its timer ended first, and the guard waiting for it.
struct Race {
  // Empty until one side finishes; its presence is what marks the race as decided.
  std::optional<core::Outcome> result;
  vesk_async::Waker waiting;

  // The first outcome stands and later calls are ignored. The result is stored before the wake
  // because the woken guard reads it. Swapping in an empty waker means a registered guard is woken
  // once; if nobody waits yet, the guard finds the result in `await_ready` instead.
  void finish(core::Outcome outcome) {
    if (result) return;
    result = std::move(outcome);
    std::exchange(waiting, vesk_async::Waker()).wake();
  }
};

// Turns an exception from the case into a failure outcome, so the race is finished on that path
// too. Without this the guard would sit until the timer fired, or forever when there is no limit.
// Sharing ownership of the race keeps it alive whichever task ends last.
vesk_async::Task<void> run_contender(core::DriveFuture case_future, std::shared_ptr<Race> race) {
  core::Outcome outcome;
  try {
    outcome = co_await std::move(case_future);
  } catch (...) {
    outcome = failure("panicked: " + core::panic_message(std::current_exception()));
  }
  race->finish(std::move(outcome));
}

vesk_async::Task<void> run_timer(double limit_secs, std::shared_ptr<Race> race) {
  co_await present::sleep(timer_ms(limit_secs));
  // Has no effect when the case finished first, since `finish` keeps the earlier outcome.
  race->finish(failure(fmt::format("timed out after {} s", seconds_text(limit_secs))));
}

// Suspends the guard until the race is decided. A result that is already there skips the
// suspension, which covers a case that ended while its task was being started. The raw pointer is
// valid because the guard holds its own share of the race across the wait.
struct RaceEnd {
  Race* race;
  bool await_ready() const noexcept { return race->result.has_value(); }
  void await_suspend(std::coroutine_handle<> handle) {
    race->waiting = vesk_async::current_waker(handle);
  }
  void await_resume() const noexcept {}
};

// Ends both tasks of a race when the guard ends, however it ends.
struct RaceTasks {
  present::TaskHandle contender;
  present::TaskHandle timer;
  RaceTasks() = default;
  // A copy would abort both tasks when it was destroyed, while the original still needed them.
  RaceTasks(const RaceTasks&) = delete;
  RaceTasks& operator=(const RaceTasks&) = delete;
  ~RaceTasks() {
    contender.abort();
    timer.abort();
  }
};

// ---- Runs ----

struct Run {
  std::vector<Outcome> tests;
  std::vector<Shot> shots;
  std::map<std::string, std::string> caps;
  // Set as the last step of `run_cases`; `run_tests` moves the lists out only once it is true.
  bool done = false;
  // What the run was started with; a finished run asked for with other ones is not handed out.
  std::vector<std::string> filter;
  ShotPolicy policy = ShotPolicy::OnFailure;
  std::optional<double> case_timeout_secs;
};

// The current run of this (the main) thread.
thread_local std::shared_ptr<Run> RUN;

bool started_with(const Run& run, const std::vector<std::string>& filter, ShotPolicy policy,
                  const std::optional<double>& case_timeout_secs) {
  // The filter is compared entry by entry, so the same patterns in another order count as a
  // different run.
  return run.filter == filter && run.policy == policy && run.case_timeout_secs == case_timeout_secs;
}

std::optional<std::string> unsupported_cap(const core::Case& test) {
  for (const vesk_spec::Cap cap : test.required_caps()) {
    if (vesk_core::tree::capability(cap) == vesk_process::Support::Unsupported)
      return fmt::format("Cap::{} is Unsupported on this toolkit", cap.name());
  }
  return std::nullopt;
}

std::optional<std::string> placeholder_kind(const core::Case& test) {
  const std::vector<std::string> seen = vesk_spec::placeholder::seen();
  for (const std::string& proved : test.proven()) {
    if (!proved.starts_with("kind:")) continue;
    // Drops the five characters of "kind:", so "kind:slider" is looked up as "slider".
    const std::string_view kind = std::string_view(proved).substr(5);
    if (std::find(seen.begin(), seen.end(), kind) != seen.end()) return std::string(kind);
  }
  return std::nullopt;
}

// Removes only neighbouring repeats and keeps the order: a, a, b, a becomes a, b, a.
std::vector<std::string> without_repeats(std::vector<std::string> entries) {
  entries.erase(std::unique(entries.begin(), entries.end()), entries.end());
  return entries;
}

// Runs the selected cases one after another. Each path through the loop calls `end_case` exactly
// once, so the run gets one outcome per selected case, in order. The task owns a share of the run
// and can go on after `RUN` has been pointed elsewhere.
vesk_async::Task<void> run_cases(std::shared_ptr<Run> run) {
  std::vector<core::Case> selected;
  for (core::Case& test : core::cases()) {
    if (matches(run->filter, test.name())) selected.push_back(std::move(test));
  }
  bool shown_page = false;
  const std::size_t count = selected.size();
  for (std::size_t i = 0; i < count; ++i) {
    const core::Case& test = selected[i];
    Outcome outcome = outcome_for(test);
    std::vector<Shot> kept;
    // Moves `outcome` and `kept` away through references, so it has to be the last thing done for
    // a case.
    const auto end_case = [&] {
      run->tests.push_back(std::move(outcome));
      for (Shot& shot : kept) run->shots.push_back(std::move(shot));
    };

    // Looks only at earlier selected cases: with names a, b, a the first a runs normally and the
    // third entry fails without running.
    const bool repeated = std::any_of(selected.begin(), selected.begin() + i,
                                      [&](const core::Case& c) { return c.name() == test.name(); });
    if (repeated) {
      outcome.verdict = "fail";
      outcome.message =
          fmt::format("two #[vesk::test] functions are named {}; rename one", test.name());
      end_case();
      continue;
    }
    if (!test.is_headless()) shown_page = true;
    vesk_log::info("vesk_script::conformance", "conformance: {} ({}/{})", test.name(), i + 1,
                   count);
    // Links and announcements are recorded for each case on its own.
    core::set_intercepting_urls(true);
    const Stopwatch watch = Stopwatch::start();

    std::optional<std::string> skipped = unsupported_cap(test);
    // The second check is made only when no required capability is unsupported, so the first
    // reason found is the one reported.
    if (!skipped) {
      if (auto missing = test.missing_support())
        skipped = fmt::format("{} is Unsupported on this toolkit", *missing);
    }
    if (skipped) {
      outcome.verdict = "skip";
      outcome.reason = std::move(skipped);
      end_case();
      continue;
    }

    // A new engine for each case keeps its shots and unread notes apart from those of the case
    // before. They are read back through `lists` after the case ends.
    auto engine = std::make_shared<Engine>();
    const EngineLists lists = engine->lists();
    const core::Drive drive(engine);
    bool has_limit = true;
    double limit = 30;
    // A run timeout of zero, below zero or NaN switches the limit off, even for a case with its
    // own. Otherwise the case's limit comes first, then the run's, then 30 s. With a run timeout
    // of 60 and a case limit of 5 the limit is 5; with a run timeout of 0 there is none.
    if (run->case_timeout_secs && !(*run->case_timeout_secs > 0)) {
      has_limit = false;
    } else if (test.time_limit()) {
      limit = *test.time_limit();
    } else if (run->case_timeout_secs) {
      limit = *run->case_timeout_secs;
    }
    core::Outcome result = co_await guarded(run_case(test, drive), has_limit, limit);

    // Asked after the case has run but before its result is looked at, so a case proving a
    // placeholder kind is a skip even when it failed, and its shots are not kept.
    if (auto kind = placeholder_kind(test)) {
      outcome.verdict = "skip";
      outcome.reason = fmt::format("no {} renderer on this toolkit", *kind);
      outcome.ms = watch.elapsed_ms();
      end_case();
      continue;
    }
    const bool failed = !result.has_value();
    if (failed) {
      outcome.verdict = "fail";
      outcome.message = result.error().text();
      // Taken before the next case can replace the page. Its own outcome is dropped, so a shot
      // that fails does not hide the case's error.
      if (run->policy != ShotPolicy::Never) (void)co_await drive.shot("failed");
    }
    outcome.ms = watch.elapsed_ms();
    outcome.native_unread = without_repeats(std::exchange(*lists.unread, {}));
    // Under `OnFailure`, shots from a passing case are left behind with its engine. Kept ones are
    // split: the name goes into the outcome, the encoded image into the run's list, tied together
    // by test name.
    if (run->policy == ShotPolicy::Always || (run->policy == ShotPolicy::OnFailure && failed)) {
      for (auto& [name, png] : std::exchange(*lists.shots, {})) {
        outcome.shots.push_back(name);
        kept.push_back(Shot{test.name(), name, b64encode(png)});
      }
    }
    end_case();
  }
  if (shown_page) core::clear_active();
  core::set_intercepting_urls(false);
  run->done = true;
}

}  // namespace

// Pauses are served by a timer here; other operations go on to the step runner. Both coroutines
// take their arguments by value, because `drive_op` is gone once this function returns, possibly
// before they resume.
core::DriveFuture Engine::run(core::DriveOp drive_op) {
  if (const auto* pause = std::get_if<op::Pause>(&drive_op)) return pause_for(pause->secs);
  return run_with_native_check(std::move(drive_op), lists_);
}

std::uint64_t Stopwatch::elapsed_ms() const {
  const auto elapsed = std::chrono::steady_clock::now() - started_;
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
  // Guards the conversion to unsigned, where a negative count would turn into a huge one.
  return ms > 0 ? static_cast<std::uint64_t>(ms) : 0;
}

// Writes the shortest exact decimal without an exponent: 30 gives "30", 0.5 gives "0.5". The
// largest finite double has 309 digits before the point, so the buffer has room for it.
std::string seconds_text(double seconds) {
  std::array<char, 400> text{};
  const auto written =
      std::to_chars(text.data(), text.data() + text.size(), seconds, std::chars_format::fixed);
  if (written.ec != std::errc()) return fmt::format("{}", seconds);
  return std::string(text.data(), written.ptr);
}

// Starts the case first, and the timer only if the case has not already finished. Leaving the
// coroutine destroys `tasks`, which aborts the loser; that also happens if the guard itself is
// destroyed while waiting.
core::DriveFuture guarded(core::DriveFuture case_future, bool has_limit, double limit_secs) {
  auto race = std::make_shared<Race>();
  RaceTasks tasks;
  tasks.contender = present::task(run_contender(std::move(case_future), race));
  if (has_limit && !race->result) tasks.timer = present::task(run_timer(limit_secs, race));
  // A named awaiter: g++ 12 can destroy a temporary of a co_await expression twice.
  RaceEnd end{race.get()};
  co_await end;
  // The optional still counts as filled after its content is moved out, so a late `finish` remains
  // without effect.
  core::Outcome result = std::move(*race->result);
  co_return result;
}

// A headless case goes straight to its body. Others first show their page, settle it, report a
// page panic and take the declared shots; the first failure ends the case before the body runs.
// `test` and `drive` are taken by value so that they live in the coroutine frame across each wait.
core::DriveFuture run_case(core::Case test, core::Drive drive) {
  if (!test.is_headless()) {
    if (!core::set_active(test)) {
      co_return failure(
          "the app shows no test host: root its test build in `vesk::test_host(..)` "
          "(docs/testing.md)");
    }
    vesk_reactive::flush_sync();
    if (core::Outcome idle = co_await drive.wait_idle(); !idle) co_return idle;
    // Checked before shots and body, so the panic itself is reported and not some later error it
    // led to.
    if (auto panic = core::take_page_panic()) co_return failure("the page panicked: " + *panic);
    for (const std::string& name : test.shots()) {
      if (core::Outcome shot = co_await drive.shot(name); !shot) co_return shot;
    }
  }
  co_return co_await test.run_body(drive);
}

void start(std::vector<std::string> filter, ShotPolicy shots,
           std::optional<double> case_timeout_secs) {
  auto run = std::make_shared<Run>();
  run->caps = capability_map();
  run->filter = std::move(filter);
  run->policy = shots;
  run->case_timeout_secs = case_timeout_secs;
  // `RUN` already names the new run when the old one is released. An old task still going keeps
  // its own share and adds to that run, not to this one.
  std::shared_ptr<Run> replaced = std::exchange(RUN, run);
  replaced.reset();
  core::set_intercepting_urls(true);
  present::task(run_cases(std::move(run)));
}

// Meant to be called repeatedly with the same arguments. The first call starts a run and answers
// "tests running", as do calls made before it ends, whatever their arguments. The call after the
// end takes the report and clears `RUN`, so the next one starts afresh.
Reply run_tests(const std::vector<std::string>& filter, ShotPolicy shots,
                std::optional<double> case_timeout_secs) {
  if (auto valid = core::registry::validate_registry(); !valid)
    return Reply::fail(std::move(valid.error()), false);
  std::shared_ptr<Run> held = RUN;
  // A finished run with other settings is dropped, and the block below starts a new one in the
  // same call.
  if (held && held->done && !started_with(*held, filter, shots, case_timeout_secs)) {
    RUN.reset();
    held.reset();
  }
  if (!held) {
    start(filter, shots, case_timeout_secs);
    return Reply::fail("tests running", true);
  }
  if (!held->done) return Reply::fail("tests running", true);
  // `held` keeps the run alive while its lists are moved out.
  RUN.reset();
  RunReport report{std::move(held->tests), std::move(held->shots), std::move(held->caps)};
  Reply reply;
  reply.ok = true;
  reply.data = to_json(report);
  return reply;
}

}  // namespace vesk_script::conformance
