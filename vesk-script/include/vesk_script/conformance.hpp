// Conformance runs: the driver side of the framework's conformance cases. A case's drive
// operations become automation steps run through the step executor with the runner's retry rule
// (`step_for`, `run_step`, `Engine`); a run takes the cases a filter selects one after the other
// as a main-thread task, each under a time limit (`start`, `run_case`, `guarded`), and
// `run_tests` starts a run or hands out the report of a finished one. The report records and the
// case listing are JSON values. Main thread only.
#pragma once

#include <vesk_core/conformance/case.hpp>
#include <vesk_core/conformance/drive.hpp>
#include <vesk_core/conformance/drive_op.hpp>

#include <vesk_script_protocol/json_value.hpp>
#include <vesk_script_protocol/message.hpp>
#include <vesk_script_protocol/step.hpp>

#include <chrono>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vesk_script::conformance {

namespace core = vesk_core::conformance;
using vesk_script_protocol::JsonValue;
using vesk_script_protocol::Reply;
using vesk_script_protocol::ShotPolicy;
using vesk_script_protocol::Step;

// ---- Reports and listings ----

// The result of one case.
struct Outcome {
  std::string name;
  std::string kind;                    // "headless" or "gui"
  std::string verdict;                 // "pass", "fail" or "skip"
  std::optional<std::string> message;  // why it failed
  std::optional<std::string> reason;   // why it was skipped
  std::uint64_t ms = 0;                // 0 for a case that did not run
  std::vector<std::string> proves;
  std::vector<std::string> shots;          // names of the screenshots kept, in order
  std::vector<std::string> native_unread;  // "id property", consecutive repeats removed

  bool operator==(const Outcome&) const = default;
};

// One kept screenshot.
struct Shot {
  std::string test;
  std::string name;
  std::string png_base64;

  bool operator==(const Shot&) const = default;
};

// The report of a finished run.
struct RunReport {
  std::vector<Outcome> tests;
  std::vector<Shot> shots;
  std::map<std::string, std::string> caps;

  bool operator==(const RunReport&) const = default;
};

// JSON objects (keys in byte order; an outcome leaves out an absent message and reason and an
// empty `native_unread`).
JsonValue to_json(const Outcome& outcome);
JsonValue to_json(const Shot& shot);
JsonValue to_json(const RunReport& report);
// Read back; a value of another shape fails with "expected struct Outcome" (Shot, RunReport).
std::expected<Outcome, std::string> outcome_from_json(const JsonValue& value);
std::expected<Shot, std::string> shot_from_json(const JsonValue& value);
std::expected<RunReport, std::string> report_from_json(const JsonValue& value);

// The first state of a case's outcome: its name, kind and proves, verdict "pass", `ms` 0.
Outcome outcome_for(const core::Case& test);

// Every capability by name with the installed tree's support: "N" native, "E" emulated, "-"
// unsupported.
std::map<std::string, std::string> capability_map();

// The registered cases as a JSON array of {"kind", "name", "proves", "requires"}, or the
// registry's failure text.
std::expected<JsonValue, std::string> listing();

// Whether a filter of name patterns selects `name`: an empty filter selects every name; a
// pattern is the exact name, or a "*" stands for any run of characters.
bool matches(const std::vector<std::string>& filter, std::string_view name);

// ---- Step translation ----

// What a case's drive operations record: screenshots taken (name, PNG bytes) and native
// properties that an assertion could not read ("id property").
struct EngineLists {
  std::shared_ptr<std::vector<std::pair<std::string, std::vector<std::uint8_t>>>> shots =
      std::make_shared<std::vector<std::pair<std::string, std::vector<std::uint8_t>>>>();
  std::shared_ptr<std::vector<std::string>> unread = std::make_shared<std::vector<std::string>>();
};

// The automation step of a drive operation, or "{op name}: {decoder's message}".
std::expected<Step, std::string> step_for(const core::DriveOp& op);
// The short name failure messages of the operation begin with, such as "tap \"form::ok\"".
std::string op_name(const core::DriveOp& op);
// Runs the operation's step through the executor, retrying retryable failures with pauses of
// 100 ms (16 ms when the reply asks to poll fast) until 5 seconds have passed, and records shots
// and unread properties into `lists`. A failure reads "{op name}: {failure}".
core::DriveFuture run_step(core::DriveOp op, EngineLists lists);

// ---- The engine and runs ----

// The drive back end of one case.
class Engine : public core::DriveBackend {
 public:
  core::DriveFuture run(core::DriveOp op) override;

  const EngineLists& lists() const { return lists_; }

 private:
  EngineLists lists_;
};

// Whole milliseconds since the start, on the monotonic clock.
class Stopwatch {
 public:
  static Stopwatch start() { return Stopwatch(std::chrono::steady_clock::now()); }
  std::uint64_t elapsed_ms() const;

 private:
  explicit Stopwatch(std::chrono::steady_clock::time_point started) : started_(started) {}
  std::chrono::steady_clock::time_point started_;
};

// A case's future under an optional time limit: its result as it is, a thrown failure as
// "panicked: {message}", or "timed out after {limit} s" once the limit passed first (the case's
// future is then dropped). The case runs as a main-thread task of its own.
core::DriveFuture guarded(core::DriveFuture case_future, bool has_limit, double limit_secs);

// The shortest decimal text that reads back as `seconds` ("30", "2.5").
std::string seconds_text(double seconds);

// One case: a case with a page is made the active case of the test host, waited for until the
// interface is idle and photographed as it declares; then its body runs.
core::DriveFuture run_case(core::Case test, core::Drive drive);

// Begins a run of the cases the filter selects (replacing any run held) as a main-thread task.
void start(std::vector<std::string> filter, ShotPolicy shots,
           std::optional<double> case_timeout_secs);

// Starts a run ("tests running", retryable), reports that the run is still going, or hands out
// the finished run's report once (ok, the report as data). A finished run that was started with
// another filter, shot policy or case limit is dropped and a new run is started.
Reply run_tests(const std::vector<std::string>& filter, ShotPolicy shots,
                std::optional<double> case_timeout_secs);

}  // namespace vesk_script::conformance
