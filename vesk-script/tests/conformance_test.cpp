// Conformance runs on a window over the recording back end with a main queue on a virtual clock:
// drive operations as automation steps, their retries and records, the run of selected cases
// with their verdicts, time limits and screenshots, the start-or-collect operation, the report
// and the listing. Each test runs on a thread of its own, so the cases it registers, its tasks
// and its run start fresh.
#include "support/main_queue.hpp"
#include "support/window.hpp"

#include <vesk_script/conformance.hpp>
#include <vesk_script/executor.hpp>
#include <vesk_script/png.hpp>

#include <vesk_core/conformance/registry.hpp>
#include <vesk_core/conformance/run_state.hpp>
#include <vesk_core/present.hpp>
#include <vesk_core/tree/links.hpp>
#include <vesk_reactive/testing/fresh_thread.hpp>
#include <vesk_spec/capture.hpp>
#include <vesk_spec/record.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace vesk_script::conformance {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using vesk_core::conformance::Drive;
using vesk_core::conformance::DriveFuture;
using vesk_core::conformance::TestFn;
using vesk_geometry::Rect;
using vesk_reactive::testing::on_fresh_thread;
using Case = vesk_core::conformance::Case;
namespace op = vesk_core::conformance::op;

// A window, its main queue, and the steps a driver sends.
struct Harness {
  // Members are constructed in this order and destroyed in reverse, so the queue exists before the
  // window and outlives it.
  vesk_core::testing::MainQueue queue;
  testing::Window window;

  // Each capture answers with these three bytes; their base64 form is "AQID", which the screenshot
  // tests look for in the report.
  Harness() { window.toolkit().answers().snapshot_png = {1, 2, 3}; }

  // Both cleared fields hold details of the executor that these tests do not compare. Without them
  // a reply can be checked whole with == against Reply::fail or a success.
  Reply step(Step step) {
    Reply reply = exec(step, 1);
    reply.fast_animations.reset();
    reply.id_evidence.clear();
    return reply;
  }
  // The same call both starts a run and collects it. Which one happens depends on the run that is
  // pending, so a caller has to repeat the same arguments to get the report.
  Reply run_tests(std::vector<std::string> filter, ShotPolicy shots = ShotPolicy::OnFailure,
                  std::optional<double> case_timeout = std::nullopt) {
    return step(Step::RunTests{
        .filter = std::move(filter), .shots = shots, .case_timeout_secs = case_timeout});
  }
  // Starts a run, lets it finish and collects its report.
  RunReport report(std::vector<std::string> filter, ShotPolicy shots = ShotPolicy::OnFailure,
                   std::optional<double> case_timeout = std::nullopt) {
    // Start, drain and collect have to come in this order. The second call repeats all three
    // arguments, because a run asked for with another filter is dropped and a new one started.
    const Reply started = run_tests(filter, shots, case_timeout);
    EXPECT_EQ(started, Reply::fail("tests running", true));
    queue.run_until_idle();
    const Reply collected = run_tests(filter, shots, case_timeout);
    EXPECT_TRUE(collected.ok) << collected.error.value_or("");
    // EXPECT_TRUE records a failure but does not stop the function, so this return keeps the code
    // below from reading data that is not there. The caller then gets an empty report.
    if (!collected.ok || !collected.data) return {};
    auto read = report_from_json(*collected.data);
    EXPECT_TRUE(read.has_value());
    return read.value_or(RunReport{});
  }
  // Runs one drive operation through a fresh engine to its end.
  core::Outcome drive(core::DriveOp drive_op, const std::shared_ptr<Engine>& engine) {
    // The task writes its outcome through a reference to this local, so the queue has to be
    // drained before the function returns. An empty value afterwards means that the operation did
    // not finish.
    std::optional<core::Outcome> result;
    // The lambda captures nothing and takes all it needs as parameters. Parameters are copied into
    // the coroutine frame, while captures would stay in the lambda object and could be gone when
    // the coroutine resumes.
    auto wait = [](std::shared_ptr<Engine> engine, core::DriveOp drive_op,
                   std::optional<core::Outcome>& out) -> vesk_async::Task<void> {
      out = co_await engine->run(std::move(drive_op));
    };
    vesk_core::present::task(wait(engine, std::move(drive_op), result));
    queue.run_until_idle();
    EXPECT_TRUE(result.has_value());
    return result.value_or(core::Outcome{});
  }
  // Gives write access to what the recording toolkit reports as the native view's state. It is
  // separate from the probe kept in the tree, so a test can make the two disagree.
  vesk_spec::NativeState& native_of(RNode node) {
    return vesk_testing::RecordingToolkit::recorded(window.tree().node_handle_any(node).value())
        .edit_native();
  }
};

// The harness is built inside the new thread, so the thread-local state of the libraries and of
// this test starts empty. The body is a plain function pointer, which means that tests can pass
// only lambdas without captures.
void fresh(void (*body)(Harness&)) {
  on_fresh_thread([body] {
    Harness harness;
    body(harness);
  });
}

// Keeps the order of the report and any duplicates, so tests can check the run order and the clash
// of two equal names.
std::vector<std::string> names_of(const RunReport& report) {
  std::vector<std::string> names;
  for (const Outcome& outcome : report.tests) names.push_back(outcome.name);
  return names;
}

// ---- Translation ----

TEST(StepTranslation, DriveOperationsBecomeTheStepsADriverWouldSend) {
  core::DisplayedExpect displayed;
  // Channels outside 0 to 1 are clamped and the rest scaled to a byte: 1.2 becomes ff, 0.5 becomes
  // 80 and -1 becomes 00, which gives the "#ff8000" expected in the table below.
  displayed.background = vesk_core::conformance::background_text(1.2, 0.5, -1);
  displayed.translation = core::Translation{2, 3};
  // Each row pairs an operation with the JSON of its step. Optional parts that are not set are
  // left out: an empty edge disappears from scroll_to, and a Respond without a button turns into a
  // dismiss.
  const struct {
    core::DriveOp drive_op;
    const char* json;
  } cases[] = {
      {op::TapAt{"a", 3, 4}, R"({"op":"tap","id":"a","at":[3,4]})"},
      {op::Tap{"a"}, R"({"op":"tap","id":"a"})"},
      {op::ScrollTo{"a", ""}, R"({"op":"scroll_to","id":"a"})"},
      {op::ScrollTo{"a", "bottom"}, R"({"op":"scroll_to","id":"a","edge":"bottom"})"},
      {op::Respond{2}, R"({"op":"respond","button":2})"},
      {op::Respond{}, R"({"op":"respond","dismiss":true})"},
      {op::RespondText{"hi"}, R"({"op":"respond","text":"hi"})"},
      {op::AssertOn{"a", true}, R"({"op":"assert_value","id":"a","value":true})"},
      {op::AssertValue{"a", 2}, R"({"op":"assert_value","id":"a","value":2})"},
      {op::AssertDisplayed{"a", displayed},
       R"({"op":"assert_displayed","id":"a","tx":2,"ty":3,"background":"#ff8000"})"},
      {op::Key{"a", "Enter"}, R"({"op":"key","key":"Enter","id":"a"})"},
      {op::KeyPhase{std::nullopt, "x", "up"}, R"({"op":"key","key":"x","phase":"up"})"},
      {op::TreeMove{"t", "r1", std::nullopt, std::nullopt},
       R"({"op":"tree_move","id":"t","row":"r1"})"},
      {op::TreeMove{"t", "r1", "r0", 2},
       R"({"op":"tree_move","id":"t","row":"r1","parent":"r0","index":2})"},
      {op::SwipeRow{"l", 1, true, 0},
       R"({"op":"swipe_row","id":"l","row":1,"action":0,"edge":"leading"})"},
      {op::DragEvent{"d", "", "leave"}, R"({"op":"drop","id":"d","text":"","phase":"leave"})"},
      {op::Fling{"d", {1, 2}, {3, 4}, {5, 6}},
       R"({"op":"drag","id":"d","from":[1,2],"to":[3,4],"velocity":[5,6]})"},
      {op::HoverLeave{"h"}, R"({"op":"hover","id":"h","leave":true})"},
      {op::Shot{"main"}, R"({"op":"screenshot","name":"main","in_process":true})"},
      {op::DialogsScripted{true}, R"({"op":"dialog_mode","mode":"scripted"})"},
      {op::Menu{"file::new"}, R"({"op":"menu","id":"file::new"})"},
      {op::ToolbarToggle{"side", true}, R"({"op":"toolbar","item":"side","on":true})"},
      {op::AssertNative{"n", {.enabled = false}},
       R"({"op":"assert_native","id":"n","enabled":false})"},
      {op::AssertFrame{"f", {.width = 10, .height = 20}},
       R"({"op":"assert_frame","id":"f","width":10,"height":20})"},
  };
  // The JSON is decoded and compared as a step, not as text, so the order of its keys does not
  // matter. The assertion on has_value has to come first, since the next line dereferences the
  // result.
  for (const auto& c : cases) {
    const auto step = step_for(c.drive_op);
    ASSERT_TRUE(step.has_value()) << c.json << ": " << step.error();
    EXPECT_EQ(*step, vesk_script_protocol::decode_step_text(c.json).value()) << c.json;
  }
  // A value the step form cannot hold is refused before anything runs.
  EXPECT_EQ(step_for(op::Select{"s", std::numeric_limits<std::size_t>::max()})
                .error()
                .rfind("select \"s\": ", 0),
            0u);
}

// The name is the word of the step plus the quoted id, with the row added for expand. Coordinates,
// edges and texts are left out, and an operation without an id, such as a text response, has the
// bare word.
TEST(StepTranslation, OperationNamesHeadTheirFailures) {
  EXPECT_EQ(op_name(op::TapAt{"a", 1, 2}), "tap \"a\"");
  EXPECT_EQ(op_name(op::Expand{"o", "r2", true}), "expand \"o\" \"r2\"");
  EXPECT_EQ(op_name(op::ScrollTo{"s", ""}), "scroll_to \"s\"");
  EXPECT_EQ(op_name(op::AssertOn{"t", true}), "assert_value \"t\"");
  EXPECT_EQ(op_name(op::RespondText{"x"}), "respond");
  EXPECT_EQ(op_name(op::Key{std::nullopt, "Esc"}), "key \"Esc\"");
}

TEST(EngineSteps, RetryableFailuresAreRetriedForFiveSecondsWithTheirPauses) {
  fresh([](Harness& h) {
    // One engine serves the whole test, so the step numbers and waiting times below come from
    // operations that run one after another on it.
    auto engine = std::make_shared<Engine>();
    EXPECT_EQ(h.drive(op::Tap{"missing"}, engine),
              std::unexpected(core::Fail("tap \"missing\": no element \"missing\"")));
    EXPECT_EQ(h.queue.now_ms(), 5000u);  // 50 pauses of 100 ms

    // A capture that waits for its checkpoint asks for fast polls; every attempt keeps the step
    // number.
    h.window.toolkit().answers().snapshot_readiness = vesk_spec::capture::Readiness::NotReady;
    // The virtual clock already stands at 5000 ms from the first operation, so the second one is
    // measured as a difference.
    const std::uint64_t before = h.queue.now_ms();
    EXPECT_EQ(h.drive(op::Shot{"s"}, engine),
              std::unexpected(core::Fail("shot \"s\": waiting for screenshot render checkpoint")));
    // The time limit is looked at between pauses: after 312 pauses 4992 ms have passed, which is
    // still under 5000, so one more pause of 16 ms is taken and the total is 5008.
    EXPECT_EQ(h.queue.now_ms() - before, 5008u);  // 313 pauses of 16 ms
    const auto& steps = h.window.toolkit().snapshot_steps();
    // One attempt comes before the first pause and one after each of the 313 pauses, which makes
    // 314.
    EXPECT_EQ(steps.size(), 314u);
    EXPECT_EQ(std::count(steps.begin(), steps.end(), steps.front()), 314);

    // A final failure is answered at once.
    h.window.add("x", Rect{{0, 0}, {10, 10}});
    // A malformed colour cannot become valid by waiting, so the failure is not retryable and the
    // virtual clock must not move. The message carries two prefixes, the name of the operation and
    // the step's own.
    const std::uint64_t at = h.queue.now_ms();
    EXPECT_EQ(h.drive(op::AssertDisplayed{"x", {.background = "red"}}, engine),
              std::unexpected(
                  core::Fail("assert_displayed \"x\": assert_displayed: \"red\" is not #rrggbb")));
    EXPECT_EQ(h.queue.now_ms(), at);
  });
}

TEST(EngineSteps, ShotsAndUnreadPropertiesAreRecordedAndAssertionsCheckTheNativeView) {
  fresh([](Harness& h) {
    auto engine = std::make_shared<Engine>();
    EXPECT_TRUE(h.drive(op::Shot{"one"}, engine).has_value());
    // ASSERT ends the test here if the list is empty, because front() on an empty vector is
    // undefined.
    ASSERT_EQ(engine->lists().shots->size(), 1u);
    EXPECT_EQ(engine->lists().shots->front().first, "one");
    EXPECT_THAT(engine->lists().shots->front().second, ElementsAre(1, 2, 3));

    // A capture the toolkit cannot take succeeds without a picture and records nothing.
    h.window.toolkit().answers().snapshot_error = "nothing drawn";
    h.window.toolkit().answers().window_image_support = vesk_process::Support::Unsupported;
    // A new engine has lists of its own. The first one still holds the shot "one", so an empty
    // list could not be checked there.
    auto other = std::make_shared<Engine>();
    EXPECT_TRUE(h.drive(op::Shot{"two"}, other).has_value());
    EXPECT_THAT(*other->lists().shots, IsEmpty());

    const RNode node = h.window.add("v", Rect{{0, 0}, {10, 10}});
    // The text is set twice, once in the tree's probe and once in the native state, because a text
    // assertion reads both and passes only if they agree.
    h.window.tree().node_data(node)->edit_probe().text = "Ada";
    h.native_of(node).text = "Ada";
    EXPECT_TRUE(h.drive(op::AssertText{"v", "Ada"}, engine).has_value());
    // The tree agrees, the native view does not.
    h.native_of(node).text = "Bob";
    // The failure begins with assert_native although the operation was a text assertion: the check
    // against the tree has passed and the one against the native view that follows it has failed.
    EXPECT_EQ(h.drive(op::AssertText{"v", "Ada"}, engine),
              std::unexpected(core::Fail(
                  "assert_native \"v\": \"v\": native text \"Bob\" \u2260 expected \"Ada\"")));
    // Nothing reported: the native check passes and notes what it could not read.
    h.native_of(node).reported = false;
    EXPECT_TRUE(h.drive(op::AssertText{"v", "Ada"}, engine).has_value());
    EXPECT_TRUE(h.drive(op::AssertNative{"v", {.enabled = true}}, engine).has_value());
    // The notes of both operations collect in the lists of the one engine, in the order they ran,
    // each as the id followed by the property. The earlier checks read the native text and so left
    // no note.
    EXPECT_THAT(*engine->lists().unread, ElementsAre("v text", "v enabled"));
  });
}

// ---- Filters ----

TEST(CaseFilter, PrefixesSuffixesInnerPartsAndExactNames) {
  // The part before the first star has to be a prefix, the part after the last a suffix, and inner
  // parts have to follow in order. Prefix and suffix may not overlap, so "a*a" refuses "a". A dot
  // is an ordinary character.
  const struct {
    const char* pattern;
    const char* name;
    bool selected;
  } cases[] = {
      {"a*", "a", true},        {"a*", "abc", true},      {"a*", "ba", false},
      {"*b", "ab", true},       {"*b", "b", true},        {"*b", "ba", false},
      {"a*b*c", "abc", true},   {"a*b*c", "axbyc", true}, {"a*b*c", "acb", false},
      {"a*b*c", "abcx", false}, {"a*b*c", "xabc", false}, {"*", "", true},
      {"*", "anything", true},  {"abc", "abc", true},     {"abc", "abcd", false},
      {"a*a", "a", false},      {"a**b", "ab", true},     {"*b*", "abc", true},
      {"a.c", "abc", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(matches({c.pattern}, c.name), c.selected) << c.pattern << " / " << c.name;
  }
  // An empty list of patterns selects every case; otherwise one matching pattern is enough.
  EXPECT_TRUE(matches({}, "any"));
  EXPECT_TRUE(matches({"x", "a*"}, "ab"));
  EXPECT_FALSE(matches({"x", "y"}, "ab"));
}

// ---- Runs ----

// The cases the run tests register; what they do is set by the test through these.
thread_local int g_paged_fails = 0;

// Has no body and still counts as a pass. The duty it names appears in the report as
// "duty:passing".
Case passing() {
  return Case().headless().proves_duty("passing");
}
// Registered as a::twin, while the next one is registered as b::twin. The case name comes from the
// last part of the path, so both are called "twin" and the second to run is failed.
Case twin_a() {
  return Case().headless();
}
Case twin_b() {
  return Case().headless();
}
// A capability that the toolkit reports as Unsupported turns this case into a skip that takes 0
// ms.
Case needs_drag() {
  return Case().headless().requires_cap(vesk_spec::Cap::DragDrop);
}
// The label is used word for word in the reason for the skip, and the function supplies the level
// of support in place of a toolkit capability.
Case needs_support() {
  return Case().headless().requires_support("Pencil pressure",
                                            [] { return vesk_process::Support::Unsupported; });
}
// Pauses 10 s under a limit of its own of 2.5 s, so it times out unless the run lifts all limits.
// A longer limit given for the run does not extend it.
Case slow() {
  return Case().headless().timeout(2.5).body(
      [](Drive drive) -> DriveFuture { co_return co_await drive.pause(10); });
}
// Sets no limit, so the one of the run applies: the pause of 40 s exceeds both the default of 30 s
// and a given 5 s, and passes under a limit of 0.
Case slower() {
  return Case().headless().body(
      [](Drive drive) -> DriveFuture { co_return co_await drive.pause(40); });
}
Case panics() {
  return Case().headless().body([](Drive) -> DriveFuture {
    throw std::runtime_error("boom");
    // This statement is not reached, but it makes the lambda a coroutine, so that the exception is
    // thrown inside the coroutine and reported as the case's failure.
    co_return core::Outcome{};
  });
}
// The check is bound to fail, yet the case ends as a skip without a message once a placeholder has
// been reported for the kind it proves. This shows that the skip wins over the failure.
Case placeholder_kind() {
  return Case().headless().proves("vesk.conformance-probe").body([](Drive drive) -> DriveFuture {
    co_await drive.pause(1);
    co_return drive.check(false, "never reported");
  });
}
// Not headless, so its kind is "gui" and it fails when no test host is set. The shot declared on
// the case is taken before the body takes "second", and the report lists them in that order.
Case paged() {
  return Case().shot("first").body([](Drive drive) -> DriveFuture {
    if (auto shot = co_await drive.shot("second"); !shot) co_return shot;
    // The flag is read when the case runs, so a test can switch between pass and failure from one
    // run to the next without registering the case again.
    co_return drive.check(g_paged_fails == 0, "broken");
  });
}
Case opens_link() {
  return Case().headless().body([](Drive drive) -> DriveFuture {
    vesk_core::tree::open_url("https://a.example/");
    co_return co_await drive.assert_opened_url("https://a.example/");
  });
}
// Its name sorts after "opens-link", so it runs later in the same run and would see that case's
// link if the record were not emptied between cases.
Case sees_no_link() {
  return Case().headless().body([](Drive drive) -> DriveFuture {
    co_return drive.check(vesk_core::conformance::opened_urls().empty(), "a link from before");
  });
}
Case checks_native() {
  return Case().headless().body([](Drive drive) -> DriveFuture {
    // (Named locals only: temporaries inside a co_await expression are not safe with g++ 12.)
    core::NativeExpect expect;
    expect.text = "x";
    // The repeats are there for the notes about unread properties: a note equal to the one just
    // before it is dropped, so these four checks leave "n text", "m text" and "n text".
    const std::vector<std::string> ids{"n", "n", "m", "n"};
    for (const std::string& id : ids) {
      core::Outcome checked = co_await drive.assert_native(id, expect);
      if (!checked) co_return checked;
    }
    co_return core::Outcome{};
  });
}

// The reported name is the last part of the path with underscores turned into hyphens, for example
// "t::needs_drag" becomes "needs-drag".
void add(std::string_view path, vesk_core::conformance::MakeCase make) {
  vesk_core::conformance::register_test(TestFn{path, make});
}

TEST(ConformanceRun, TheFirstCallStartsTheNextCollectsAndTheOneAfterStartsAnew) {
  fresh([](Harness& h) {
    // These two levels differ from native support, so the test can see them in the capability
    // table below: Unsupported is written as "-" and Emulated as "E".
    h.window.toolkit().set_capability(vesk_spec::Cap::DragDrop, vesk_process::Support::Unsupported);
    h.window.toolkit().set_capability(vesk_spec::Cap::Lottie, vesk_process::Support::Emulated);
    EXPECT_EQ(h.run_tests({"none*"}), Reply::fail("tests running", true));
    // The queue is not drained in between: no case is selected, so the run is complete by the time
    // of the second call.
    const Reply collected = h.run_tests({"none*"});
    ASSERT_TRUE(collected.ok);
    const auto members = collected.data->members();
    // ASSERT protects the indexed reads below. The members come in alphabetical order, which later
    // code relies on when it takes index 2 for the tests.
    ASSERT_EQ(members.size(), 3u);
    EXPECT_EQ(members[0].first, "caps");
    EXPECT_EQ(members[1].first, "shots");
    EXPECT_EQ(members[2].first, "tests");
    EXPECT_EQ(members[1].second.dump(), "[]");
    EXPECT_EQ(members[2].second.dump(), "[]");
    const auto caps = report_from_json(*collected.data).value().caps;
    EXPECT_EQ(caps.size(), 104u);
    EXPECT_EQ(caps.at("DragDrop"), "-");
    EXPECT_EQ(caps.at("Lottie"), "E");
    for (const auto& [name, level] : caps) {
      EXPECT_TRUE(level == "N" || level == "E" || level == "-") << name;
    }

    add("t::passing", passing);
    // The earlier report has been collected, so the same filter no longer finds a run and starts
    // one instead of answering with the old result.
    EXPECT_EQ(h.run_tests({"none*"}), Reply::fail("tests running", true)) << "a new run";
    h.queue.run_until_idle();
    // The same run asked for with another filter is dropped and a new one started.
    EXPECT_EQ(h.run_tests({"pass*"}), Reply::fail("tests running", true));
    // The selected case has no body and waits for nothing, so its result can be collected without
    // draining the queue.
    EXPECT_EQ(h.run_tests({"pass*"}).data->members()[2].second.elements().size(), 1u);
    EXPECT_THAT(names_of(h.report({})), ElementsAre("passing"));
  });
}

TEST(ConformanceRun, VerdictsOfSkippedFailedTimedOutAndPanickingCases) {
  fresh([](Harness& h) {
    h.window.toolkit().set_capability(vesk_spec::Cap::DragDrop, vesk_process::Support::Unsupported);
    // Reported before the run, so that the case proving this kind is skipped for lack of a
    // renderer.
    vesk_spec::placeholder::report("vesk.conformance-probe", "mock");
    // The cases are registered in a different order from the expected one: the report is sorted by
    // name, and the indexes used below depend on that.
    add("t::passing", passing);
    add("a::twin", twin_a);
    add("b::twin", twin_b);
    add("t::needs_drag", needs_drag);
    add("t::needs_support", needs_support);
    add("t::slow", slow);
    add("t::slower", slower);
    add("t::panics", panics);
    add("t::placeholder_kind", placeholder_kind);
    add("t::paged", paged);

    const RunReport report = h.report({});
    EXPECT_THAT(names_of(report),
                ElementsAre("needs-drag", "needs-support", "paged", "panics", "passing",
                            "placeholder-kind", "slow", "slower", "twin", "twin"));
    const auto& tests = report.tests;
    EXPECT_EQ(tests[0].verdict, "skip");
    EXPECT_EQ(tests[0].reason, "Cap::DragDrop is Unsupported on this toolkit");
    EXPECT_EQ(tests[0].ms, 0u);
    EXPECT_EQ(tests[1].reason, "Pencil pressure is Unsupported on this toolkit");
    // No host is set in this test, so the gui case fails with a hint before its shots matter.
    EXPECT_EQ(tests[2].message,
              "the app shows no test host: root its test build in `vesk::test_host(..)` "
              "(docs/testing.md)");
    EXPECT_EQ(tests[2].kind, "gui");
    EXPECT_EQ(tests[3].message, "panicked: boom");
    EXPECT_EQ(tests[4].verdict, "pass");
    EXPECT_EQ(tests[4].message, std::nullopt);
    EXPECT_THAT(tests[4].proves, ElementsAre("duty:passing"));
    EXPECT_EQ(tests[5].verdict, "skip");
    EXPECT_EQ(tests[5].reason, "no vesk.conformance-probe renderer on this toolkit");
    EXPECT_EQ(tests[5].message, std::nullopt);
    // Both time limits pass on the virtual clock, so the test does not wait 2.5 s or 30 s in real
    // time.
    EXPECT_EQ(tests[6].message, "timed out after 2.5 s");
    EXPECT_EQ(tests[7].message, "timed out after 30 s");
    EXPECT_EQ(tests[8].verdict, "pass");
    // Of the two cases called "twin" the first one runs and passes, and the second is failed
    // without being run, which is why its time is 0.
    EXPECT_EQ(tests[9].verdict, "fail");
    EXPECT_EQ(tests[9].message, "two #[vesk::test] functions are named twin; rename one");
    EXPECT_EQ(tests[9].ms, 0u);

    // The JSON of a pass leaves out message, reason and an empty unread list.
    EXPECT_EQ(to_json(tests[4]).dump(),
              R"({"kind":"headless","ms":)" + std::to_string(tests[4].ms) +
                  R"(,"name":"passing","proves":["duty:passing"],"shots":[],"verdict":"pass"})");

    // A run limit of 0 lifts every limit, a case's own too; a given one replaces 30 s.
    const RunReport unlimited = h.report({"slow*"}, ShotPolicy::OnFailure, 0);
    // The pattern selects "slow" and "slower" in that order. Without limits their pauses of 10 s
    // and 40 s run to the end.
    EXPECT_EQ(unlimited.tests[0].verdict, "pass");
    EXPECT_EQ(unlimited.tests[1].verdict, "pass");
    // The limit of the run is just a default for cases without their own: "slow" still stops at
    // 2.5 s, while "slower" now stops at 5 s instead of 30.
    const RunReport limited = h.report({"slow*"}, ShotPolicy::OnFailure, 5);
    EXPECT_EQ(limited.tests[0].message, "timed out after 2.5 s");
    EXPECT_EQ(limited.tests[1].message, "timed out after 5 s");
  });
}

TEST(ConformanceRun, ScreenshotsAreKeptByThePolicy) {
  fresh([](Harness& h) {
    int shown = 0;
    // The host captures a local by reference, so it has to be removed again before this function
    // returns, which the last line does.
    vesk_core::conformance::set_host([&shown] { ++shown; });
    add("t::paged", paged);
    g_paged_fails = 1;  // the case fails

    const RunReport failing = h.report({}, ShotPolicy::OnFailure);
    // The run itself adds the shot "failed" after a failing case, behind the two that the case
    // took.
    EXPECT_THAT(failing.tests[0].shots, ElementsAre("first", "second", "failed"));
    ASSERT_EQ(failing.shots.size(), 3u);
    EXPECT_EQ(failing.shots[2], (Shot{"paged", "failed", "AQID"}));
    EXPECT_EQ(failing.tests[0].message, "broken");
    EXPECT_EQ(shown, 2) << "shown for the case, then cleared after the run";
    EXPECT_FALSE(vesk_core::conformance::active().has_value());

    // Counts the captures so far, to tell a shot that was not taken from one that was taken and
    // not kept. Under Never the case still takes its own two, and none of them reaches the report.
    const std::size_t captures = h.window.toolkit().snapshot_steps().size();
    const RunReport never = h.report({}, ShotPolicy::Never);
    EXPECT_THAT(never.tests[0].shots, IsEmpty());
    EXPECT_THAT(never.shots, IsEmpty());
    EXPECT_EQ(h.window.toolkit().snapshot_steps().size(), captures + 2) << "no \"failed\" shot";

    g_paged_fails = 0;  // the case passes
    // A passing case keeps nothing under OnFailure, and under Always it keeps its own two shots
    // without a "failed" one.
    EXPECT_THAT(h.report({}, ShotPolicy::OnFailure).shots, IsEmpty());
    EXPECT_THAT(h.report({}, ShotPolicy::Always).tests[0].shots, ElementsAre("first", "second"));
    vesk_core::conformance::set_host({});
  });
}

TEST(ConformanceRun, LinksAreRecordedPerCaseAndUnreadPropertiesKeepTheirOrder) {
  fresh([](Harness& h) {
    h.window.add("n", Rect{{0, 0}, {10, 10}});
    h.window.add("m", Rect{{0, 20}, {10, 10}});
    // With nothing reported by the native views, the native checks pass and leave a note instead,
    // which is what this test is about.
    for (const char* id : {"n", "m"}) {
      const RNode node = h.window.tree().find_by_id(id).value();
      h.native_of(node).reported = false;
    }
    add("t::opens_link", opens_link);
    add("t::sees_no_link", sees_no_link);
    add("t::checks_native", checks_native);
    // Sorted by name, index 0 is "checks-native", 1 is "opens-link" and 2 is "sees-no-link".
    const RunReport report = h.report({});
    EXPECT_EQ(report.tests[1].verdict, "pass") << report.tests[1].message.value_or("");
    EXPECT_EQ(report.tests[2].verdict, "pass") << report.tests[2].message.value_or("");
    EXPECT_THAT(report.tests[0].native_unread, ElementsAre("n text", "m text", "n text"));
    EXPECT_THAT(vesk_core::conformance::opened_urls(), IsEmpty()) << "recording ends with the run";
  });
}

TEST(ConformanceListing, CasesWithKindNameProvesAndRequires) {
  fresh([](Harness& h) {
    // The function and the step have to give the same answer. With no case registered that is an
    // empty array, not an error.
    EXPECT_EQ(listing().value().dump(), "[]");
    EXPECT_EQ(h.step(Step::Tests{}).data->dump(), "[]");
    add("t::needs_drag", needs_drag);
    add("t::paged", paged);
    add("t::passing", passing);
    // The listing is sorted by name and describes the cases without running them, so needs-drag
    // appears with its requirement whether or not the toolkit supports it.
    EXPECT_EQ(h.step(Step::Tests{}).data->dump(),
              R"([{"kind":"headless","name":"needs-drag","proves":[],"requires":["DragDrop"]},)"
              R"({"kind":"gui","name":"paged","proves":[],"requires":[]},)"
              R"({"kind":"headless","name":"passing","proves":["duty:passing"],"requires":[]}])");
  });
}

TEST(ConformanceReport, RecordsReadBackAndOtherShapesAreRefused) {
  RunReport report;
  report.caps = {{"DragDrop", "N"}};
  // Sets a reason but no message, so the round trip covers an optional field that is present and
  // one that is absent.
  Outcome outcome;
  outcome.name = "x";
  outcome.kind = "gui";
  outcome.verdict = "skip";
  outcome.reason = "why";
  outcome.ms = 12;
  outcome.native_unread = {"a text"};
  report.tests = {outcome};
  report.shots = {Shot{"x", "main", "AQID"}};
  EXPECT_EQ(report_from_json(to_json(report)), report);
  EXPECT_EQ(to_json(report.shots[0]).dump(), R"({"name":"main","png_base64":"AQID","test":"x"})");
  // The readers refuse a number, an object without the required members and an array alike, and
  // the error names the struct that was expected.
  EXPECT_EQ(outcome_from_json(JsonValue(3)).error(), "expected struct Outcome");
  EXPECT_EQ(shot_from_json(JsonValue::object({})).error(), "expected struct Shot");
  EXPECT_EQ(report_from_json(JsonValue::array({})).error(), "expected struct RunReport");
}

TEST(Timing, StopwatchAndLimitTexts) {
  // Whole numbers are written without a decimal point, fractions in their short form, and large
  // values with all digits instead of an exponent.
  EXPECT_EQ(seconds_text(30), "30");
  EXPECT_EQ(seconds_text(2.5), "2.5");
  EXPECT_EQ(seconds_text(0.1), "0.1");
  EXPECT_EQ(seconds_text(1e21), "1000000000000000000000");
  // The measured time varies from run to run, so only a generous upper bound is checked.
  EXPECT_LT(Stopwatch::start().elapsed_ms(), 1000u);
}

}  // namespace
}  // namespace vesk_script::conformance
