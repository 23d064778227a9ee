// Conformance cases: the link-time and run-time case lists, case building, the drive requests,
// the active case with its test host, and the recording of opened URLs and announcements. Tests
// that touch the run state run on a thread of their own, so its state starts empty.
#include "support/main_queue.hpp"
#include "support/tree_fixture.hpp"

#include <vesk_core/conformance/drive.hpp>
#include <vesk_core/conformance/registry.hpp>
#include <vesk_core/conformance/run_state.hpp>
#include <vesk_core/present.hpp>
#include <vesk_core/tree/announce.hpp>

#include <vesk_async/task.hpp>
#include <vesk_async/waker.hpp>
#include <vesk_log/fatal.hpp>
#include <vesk_reactive/testing/fresh_thread.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <coroutine>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace conformance = vesk_core::conformance;
using conformance::Case;
using conformance::Drive;
using conformance::DriveFuture;
using conformance::DriveOp;
using conformance::Fail;
using conformance::Outcome;
using conformance::TestFn;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using vesk_async::Task;
using vesk_reactive::testing::on_fresh_thread;

// Cases of the test binary itself, defined out of name order.
namespace vesk_core_conformance_test {

// Its name sorts last while its definition comes first, so the list test (definition order) and
// the name-order test (zz-defined-first at the end) cannot both pass with the same ordering.
// Adding a VESK_TEST to this binary changes the count of 5 and the name list expected below.
VESK_TEST(zz_defined_first) {
  return Case().headless();
}

// The shot name "main" is read back through case_named, which shows that a lookup returns the case
// built here and not just a matching name.
VESK_TEST(aa_defined_second) {
  return Case().proves_duty("listing").shot("main");
}

}  // namespace vesk_core_conformance_test

namespace {

// Making functions for run-time registrations.
Case make_plain() {
  // The making functions are told apart by address, since registration and merging compare
  // function pointers. They also build different cases, so a test can tell from the result which
  // one ran: make_other is headless and make_marked proves a duty.
  return Case();
}
Case make_other() {
  return Case().headless();
}
Case make_marked() {
  return Case().proves_duty("marked");
}

// Copies the paths into strings of their own, so the result does not depend on the list passed in,
// which is often a temporary.
std::vector<std::string> paths_of(const std::vector<TestFn>& tests) {
  std::vector<std::string> paths;
  for (const TestFn& test : tests) paths.emplace_back(test.path);
  return paths;
}

std::vector<std::string> names_of(const std::vector<Case>& cases) {
  std::vector<std::string> names;
  for (const Case& made : cases) names.push_back(made.name());
  return names;
}

// Answers the index, or -1 when the text is absent. Callers that compare neighbours must first
// check for -1: with a missing first entry and the second at index 0, "second == first + 1" would
// hold by accident.
std::ptrdiff_t position_of(const std::vector<std::string>& list, std::string_view wanted) {
  const auto found = std::find(list.begin(), list.end(), wanted);
  return found == list.end() ? -1 : found - list.begin();
}

// ---- Names ----

TEST(ConformanceNames, PathsDeriveTheirLastPieceTrimmedWithDashes) {
  struct Row {
    std::string_view path;
    std::string_view name;
  };
  // The rules, traced on the fourth row: outer white space goes first, then everything up to the
  // last "::", leaving "with__two_", and each underscore becomes one dash, giving "with--two-".
  // Runs of underscores are not collapsed. A path ending in "::" gives an empty name, and a single
  // colon does not separate pieces.
  const Row rows[] = {
      {"a::b::open_window", "open-window"},
      {"smoke_test", "smoke-test"},
      {"  a::b_c  ", "b-c"},
      {"\tdeep::path::with__two_\n", "with--two-"},
      {"a::", ""},
      {"", ""},
      {"single:colon_kept", "single:colon-kept"},
      {"{anonymous}::hidden_case", "hidden-case"},
      {"x::already-dashed", "already-dashed"},
  };
  for (const Row& row : rows) {
    // The free function and the TestFn method must agree, because validation, sorting and lookup
    // all work on derived names.
    EXPECT_EQ(conformance::derive_name(row.path), row.name) << row.path;
    EXPECT_EQ((TestFn{row.path, &make_plain}.name()), row.name) << row.path;
  }
}

TEST(ConformanceNames, MakingACaseNamesItAfterItsFunction) {
  // make_marked returns an unnamed case, so the name can come only from the path. The proven duty
  // must survive the naming.
  const Case made = TestFn{"app::cases::open_window", &make_marked}.make_case();
  EXPECT_EQ(made.name(), "open-window");
  EXPECT_THAT(made.proven(), ElementsAre("duty:marked"));
}

// ---- The link-time list ----

TEST(ConformanceRegistry, TheLinkTimeListHoldsTheBinarysAndTheLibrarysCasesInDefinitionOrder) {
  // No fresh thread is needed here, as this test reads the compiled list and registers nothing.
  const std::vector<std::string> paths = paths_of(conformance::registry::compiled_tests());

  const auto first = position_of(paths, "vesk_core_conformance_test::zz_defined_first");
  const auto second = position_of(paths, "vesk_core_conformance_test::aa_defined_second");
  // Rules out -1 before the neighbour check; the order within one source file is what is tested,
  // not where that file's cases stand in the whole list.
  ASSERT_GE(first, 0);
  EXPECT_EQ(second, first + 1);

  // A static library that nothing refers to keeps its cases.
  const auto zeta = position_of(paths, "vesk_core_test_cases::library::library_zeta_case");
  const auto alpha = position_of(paths, "vesk_core_test_cases::library::library_alpha_case");
  ASSERT_GE(zeta, 0);
  EXPECT_EQ(alpha, zeta + 1);
  // Matched by its ending because the spelling of an unnamed namespace inside a path depends on
  // the compiler.
  const auto anonymous = std::find_if(paths.begin(), paths.end(), [](const std::string& path) {
    return path.ends_with("::library_anonymous_case");
  });
  EXPECT_NE(anonymous, paths.end());
  // Two cases from this file plus three from the library. An exact count also catches a case that
  // is listed twice.
  EXPECT_EQ(paths.size(), 5u);

  EXPECT_TRUE(conformance::registry::validate_registry().has_value());
}

TEST(ConformanceRegistry, ValidationReportsTheFirstDerivedNameTwoCompiledTestsShare) {
  using conformance::registry::detail::validate;
  EXPECT_TRUE(validate({}).has_value());
  // Only derived names have to be unique: the same making function under two names passes
  // validation.
  EXPECT_TRUE(validate({{"a::one", &make_plain}, {"a::two", &make_plain}}).has_value());

  // Two names clash here. "a::open_window" and "b::open-window" both derive to open-window, though
  // their paths and functions differ, and the two "other" paths clash as well. A single error
  // comes back, and it names open-window, whose clash is complete one entry earlier.
  const auto clash = validate({{"a::open_window", &make_plain},
                               {"b::other", &make_other},
                               {"b::open-window", &make_other},
                               {"c::other", &make_plain}});
  ASSERT_FALSE(clash.has_value());
  EXPECT_EQ(clash.error(),
            "duplicate conformance test name open-window; rename one before running");
}

// ---- Run-time registration, merging, ordering ----

TEST(ConformanceRegistry, RegisteringKeepsOneEntryPerMakingFunctionAfterTheCompiledTests) {
  on_fresh_thread([] {
    // Taken before registering, so that the indexes below do not depend on how many cases are
    // linked in.
    const std::size_t compiled = conformance::registry::compiled_tests().size();
    conformance::register_test({"run::later_case", &make_plain});
    conformance::register_test({"run::again_case", &make_plain});  // same function: ignored
    conformance::register_test({"run::later_case", &make_other});  // same path, other function
    const TestFn compiled_first = conformance::registry::compiled_tests().front();
    conformance::register_test(compiled_first);  // already in the link-time list

    // Four registrations lead to two added entries. The second repeats make_plain and is ignored;
    // the fourth enters the run-time list but is left out of the merged one, because the compiled
    // list already holds its function. That gives compiled + 2 here and 3 in the run-time list.
    const std::vector<TestFn> all = conformance::tests();
    ASSERT_EQ(all.size(), compiled + 2);
    EXPECT_EQ(all[compiled].make, &make_plain);
    EXPECT_EQ(all[compiled + 1].make, &make_other);

    // Both functions named "later-case" stay; the name finds the first.
    const std::optional<Case> found = conformance::case_named("later-case");
    ASSERT_TRUE(found.has_value());
    // Two cases are now called "later-case". Not being headless identifies the one from
    // make_plain, which was registered first; make_other would have made a headless one.
    EXPECT_FALSE(found->is_headless());
    EXPECT_EQ(found->name(), "later-case");

    // The run-time list itself keeps the first registration of a function only.
    EXPECT_EQ(conformance::RUNTIME.with_shared([](const auto& list) { return list.size(); }), 3u);
  });
}

TEST(ConformanceRegistry, MergingIgnoresRegisteredFunctionsAlreadyListed) {
  using conformance::registry::detail::merge;
  // "r::again" is dropped although its path is new, because make_plain is already listed under
  // "c::first". Listed entries come first and keep their path.
  const std::vector<TestFn> merged =
      merge({{"c::first", &make_plain}}, {{"r::x", &make_other}, {"r::again", &make_plain}});
  EXPECT_THAT(paths_of(merged), ElementsAre("c::first", "r::x"));
  EXPECT_TRUE(merge({}, {}).empty());
}

TEST(ConformanceRegistry, CasesSortStablyByNameBytes) {
  using conformance::registry::detail::cases_of;
  EXPECT_TRUE(cases_of({}).empty());

  // Names compare by byte value: 'Z' (90) comes before 'a' (97), so "Zed" leads; '-' (45) comes
  // before 'b' (98), so "a-b" precedes "ab"; and "ab" precedes "abc" as its prefix. A locale-aware
  // or case-blind comparison would break this order.
  const std::vector<Case> sorted = cases_of({{"m::abc", &make_plain},
                                             {"m::b", &make_plain},
                                             {"m::ab", &make_marked},
                                             {"m::Zed", &make_plain},
                                             {"n::ab", &make_other},
                                             {"m::a_b", &make_plain}});
  EXPECT_THAT(names_of(sorted), ElementsAre("Zed", "a-b", "ab", "ab", "abc", "b"));
  // Equal names keep the order of the list.
  EXPECT_THAT(sorted[2].proven(), ElementsAre("duty:marked"));
  // The two "ab" cases come from make_marked and make_other in that order, so an unstable sort
  // could swap them and fail here.
  EXPECT_TRUE(sorted[3].is_headless());
}

TEST(ConformanceRegistry, TheProgramsCasesIncludeRegisteredOnesInNameOrder) {
  on_fresh_thread([] {
    // Registered under a name that falls in the middle of the compiled ones, so merely appending
    // run-time cases after a sorted compiled list would not pass.
    conformance::register_test({"run::middle_case", &make_other});
    const std::vector<std::string> names = names_of(conformance::cases());
    EXPECT_THAT(names,
                ElementsAre("aa-defined-second", "library-alpha-case", "library-anonymous-case",
                            "library-zeta-case", "middle-case", "zz-defined-first"));
    EXPECT_FALSE(conformance::case_named("no-such-case").has_value());
    EXPECT_FALSE(conformance::case_named("aa_defined_second").has_value());  // exact names only
    const std::optional<Case> found = conformance::case_named("aa-defined-second");
    ASSERT_TRUE(found.has_value());
    EXPECT_THAT(found->shots(), ElementsAre("main"));
  });
}

TEST(ConformanceRegistry, RegisteringWithoutAMakingFunctionIsAProgrammingError) {
  on_fresh_thread([] {
    // The null function is refused at registration, before anything tries to make a case from it.
    // The message is compared whole, so rewording it means changing this text too.
    EXPECT_THAT(
        [] {
          conformance::register_test({"x::y", nullptr});
        },
        ::testing::ThrowsMessage<vesk::FatalError>(
            "vesk-core: a conformance test needs a making function"));
  });
}

// ---- Building cases ----

TEST(ConformanceCase, SettersAppendTaggedEntriesAndKeepTheOrigin) {
  // The four proves setters feed one list in call order, each with its own prefix; plain proves
  // adds "kind:". Required capabilities go to a separate list and carry no prefix.
  const Case made = Case("built")
                        .proves_cap(vesk_spec::Cap::ImageDecode)
                        .proves_duty("layout")
                        .proves_modifier("padding")
                        .proves("vesk.button")
                        .requires_cap(vesk_spec::Cap::Toolbar)
                        .shot("first")
                        .shot("second")
                        .timeout(2.5)
                        .headless();
  EXPECT_EQ(made.name(), "built");
  EXPECT_TRUE(made.is_headless());
  EXPECT_THAT(made.proven(), ElementsAre("cap:ImageDecode", "duty:layout", "modifier:padding",
                                         "kind:vesk.button"));
  EXPECT_THAT(made.required_caps(), ElementsAre(vesk_spec::Cap(vesk_spec::Cap::Toolbar)));
  EXPECT_THAT(made.shots(), ElementsAre("first", "second"));
  EXPECT_EQ(made.time_limit(), 2.5);
  // An unset limit is nullopt and not zero, so a runner can tell "no limit given" from a limit of
  // 0 seconds.
  EXPECT_EQ(Case().time_limit(), std::nullopt);
  // The origin is the file where the case was constructed. It must still be this one after nine
  // setters have passed the case along.
  EXPECT_THAT(std::string(made.origin()), HasSubstr("conformance_test.cpp"));
  EXPECT_FALSE(made.has_page());
  EXPECT_FALSE(made.has_body());
}

TEST(ConformanceCase, MissingSupportAsksTheProbesInOrderAndStopsAtTheFirstUnsupported) {
  using vesk_process::Support;
  std::vector<std::string> asked;
  // The returned probe copies its name and answer but refers to the asked list, so that list has
  // to outlive every case built from these probes.
  auto probe = [&asked](std::string name, Support answer) {
    return [&asked, name, answer] {
      asked.push_back(name);
      return answer;
    };
  };
  // Emulated support counts as enough, so the search passes "native" and "emulated" and ends at
  // "missing". "later" is also unsupported but must not be asked, which the recorded order proves.
  const Case made = Case("probed")
                        .requires_cap(vesk_spec::Cap::Dialogs)  // not checked here
                        .requires_support("native", probe("native", Support::Native))
                        .requires_support("emulated", probe("emulated", Support::Emulated))
                        .requires_support("missing", probe("missing", Support::Unsupported))
                        .requires_support("later", probe("later", Support::Unsupported));
  EXPECT_EQ(made.missing_support(), "missing");
  EXPECT_THAT(asked, ElementsAre("native", "emulated", "missing"));

  asked.clear();
  const Case passing = Case("passing")
                           .requires_cap(vesk_spec::Cap::Dialogs)
                           .requires_support("emulated", probe("emulated", Support::Emulated));
  EXPECT_EQ(passing.missing_support(), std::nullopt);
  EXPECT_EQ(Case().missing_support(), std::nullopt);
}

TEST(ConformanceCase, CopiesShareThePageCallback) {
  // The pointer serves twice: its value counts page builds, and its use count shows how many
  // callbacks exist. A Case copy that duplicated its callback would raise the use count to 3.
  auto calls = std::make_shared<int>(0);
  const Case made = Case("paged").page([calls] {
    ++*calls;
    return vesk_core::build::AnyPiece(vesk_core::build::PieceFn{
        [](vesk_core::build::BuildCx& cx) { return cx.layout_only({}, {}, false); }});
  });
  const Case copy = made;
  EXPECT_EQ(calls.use_count(), 2);  // one callback, held by the test and the shared page
  EXPECT_TRUE(copy.build_page().has_value());
  EXPECT_TRUE(made.build_page().has_value());
  // One build through the copy and one through the original add up in the same counter. Asking a
  // case without a page builds nothing and answers nullopt.
  EXPECT_EQ(*calls, 2);
  EXPECT_FALSE(Case().build_page().has_value());
}

// ---- Drive ----

// Records every request and answers success, or the failure given for a request kind.
class RecordingBackend : public conformance::DriveBackend {
 public:
  // The request is noted as soon as run is called, before the answer is chosen, so failed requests
  // appear in ops too. Matching goes by variant index: every request of that kind fails, whatever
  // its fields hold.
  DriveFuture run(DriveOp op) override {
    ops.push_back(op);
    std::optional<Fail> failure;
    if (fail_index && *fail_index == op.index()) failure = Fail("the step failed");
    return answer(std::move(failure));
  }

  // A static coroutine that takes the failure by value, so its frame owns what it needs and does
  // not refer to the backend.
  static DriveFuture answer(std::optional<Fail> failure) {
    if (failure) co_return std::unexpected(*failure);
    co_return Outcome{};
  }

  std::vector<DriveOp> ops;
  // Empty means that every request succeeds.
  std::optional<std::size_t> fail_index;
};

// Runs `future` as a main-thread task; answers its outcome when it finished at once.
std::optional<Outcome> run_now(DriveFuture future) {
  // Shared with the task, because the task may still be waiting when this function returns. In
  // that case the caller gets nullopt, and a later write still lands in live memory.
  auto result = std::make_shared<std::optional<Outcome>>();
  // The future and the result slot are passed as parameters, not captured. A coroutine copies its
  // parameters into its frame, while captures stay in the lambda object, which is a temporary here
  // and is gone after this statement; captured values would dangle once the task resumed.
  vesk_core::present::task(
      [](DriveFuture inner, std::shared_ptr<std::optional<Outcome>> out) -> Task<void> {
        *out = co_await std::move(inner);
      }(std::move(future), result));
  return *result;
}

TEST(ConformanceDrive, EveryOperationSendsItsRequestWithOwnedTexts) {
  on_fresh_thread([] {
    namespace op = conformance::op;
    using conformance::Point;
    auto backend = std::make_shared<RecordingBackend>();
    const Drive drive(backend);

    conformance::NativeExpect native;
    native.text = "Ready";
    native.checked = true;
    conformance::FrameExpect frame;
    frame.x = 4;
    frame.relative_to = "list";
    conformance::DisplayedExpect displayed;
    displayed.opacity = 0.5;
    displayed.translation = conformance::Translation{3, -2};
    displayed.background = "#ff0000";
    // assert_enabled has no request kind of its own: it sends AssertNative with only this field
    // set. Any other field filled in by the call would make the comparison fail.
    conformance::NativeExpect enabled_only;
    enabled_only.enabled = false;
    // Likewise, assert_size sends AssertFrame with just the width and height, leaving position and
    // reference unset.
    conformance::FrameExpect size_only;
    size_only.width = 120;
    size_only.height = 44;

    // The call is stored as a function so that nothing is sent while the table is built; each
    // request is made inside the loop, after the record has been cleared.
    struct Row {
      std::function<DriveFuture()> call;
      DriveOp expected;
    };
    std::string id = "form::name";  // changed after every call: requests own their texts
    // Several methods share a request kind and differ in its fields: entering, leaving and
    // dropping text are all DragEvent with a different phase word, and reveal is ScrollTo with an
    // empty target. A new Drive method needs a row here.
    const std::vector<Row> rows = {
        {[&] { return drive.tap(id); }, op::Tap{"form::name"}},
        {[&] { return drive.input(id, "Ann"); }, op::Input{"form::name", "Ann"}},
        {[&] { return drive.toggle(id, true); }, op::Toggle{"form::name", true}},
        {[&] { return drive.set_value(id, 0.25); }, op::SetValue{"form::name", 0.25}},
        {[&] { return drive.select(id, 3); }, op::Select{"form::name", 3}},
        {[&] { return drive.focus(id); }, op::Focus{"form::name"}},
        {[&] { return drive.submit(id); }, op::Submit{"form::name"}},
        {[&] { return drive.navigate("/inbox"); }, op::Navigate{"/inbox"}},
        {[&] { return drive.wait_idle(); }, op::WaitIdle{}},
        {[&] { return drive.pause(1.5); }, op::Pause{1.5}},
        {[&] { return drive.shot("home"); }, op::Shot{"home"}},
        {[&] { return drive.assert_text(id, "Ann"); }, op::AssertText{"form::name", "Ann"}},
        {[&] { return drive.assert_visible(id); }, op::AssertVisible{"form::name"}},
        {[&] { return drive.assert_missing(id); }, op::AssertMissing{"form::name"}},
        {[&] { return drive.assert_hidden(id); }, op::AssertHidden{"form::name"}},
        {[&] {
           // Hovering with a point and without one use the same request; the missing point must
           // arrive as nullopt, not as the origin.
           return drive.hover(id, Point{1, 2});
         },
         op::Hover{"form::name", Point{1, 2}}},
        {[&] { return drive.hover(id); }, op::Hover{"form::name", std::nullopt}},
        {[&] { return drive.hover_leave(id); }, op::HoverLeave{"form::name"}},
        {[&] { return drive.pan(id, 5, -6); }, op::Pan{"form::name", 5, -6}},
        {[&] { return drive.pinch(id, 2); }, op::Pinch{"form::name", 2}},
        {[&] { return drive.rotate(id, 0.5); }, op::Rotate{"form::name", 0.5}},
        {[&] {
           return drive.drag(id, {1, 2}, {3, 4});
         },
         op::Drag{"form::name", {1, 2}, {3, 4}}},
        {[&] { return drive.tap_at(id, 7, 8); }, op::TapAt{"form::name", 7, 8}},
        {[&] { return drive.key(std::nullopt, "Enter"); }, op::Key{std::nullopt, "Enter"}},
        {[&] { return drive.key(std::string_view(id), "a"); }, op::Key{"form::name", "a"}},
        {[&] { return drive.key_phase(id, "Shift", conformance::KeyPhase::Repeat); },
         op::KeyPhase{"form::name", "Shift", "repeat"}},
        {[&] { return drive.press(id, true); }, op::Press{"form::name", true}},
        {[&] { return drive.long_press(id); }, op::LongPress{"form::name"}},
        {[&] { return drive.double_tap(id); }, op::DoubleTap{"form::name"}},
        {[&] {
           // Enum arguments are sent as lower-case words, so the expected side holds "cancelled"
           // here, and "repeat" and "stylus" in other rows.
           return drive.touches(id, {{1, 1}, {2, 2}}, conformance::TouchPhase::Cancelled);
         },
         op::Touches{"form::name", {{1, 1}, {2, 2}}, "cancelled"}},
        {[&] {
           // The last two arguments, 0 and 800, are sent as one pair.
           return drive.fling(id, {0, 0}, {0, 9}, 0, 800);
         },
         op::Fling{"form::name", {0, 0}, {0, 9}, {0, 800}}},
        {[&] { return drive.pointer(conformance::PointerKind::Stylus); }, op::Pointer{"stylus"}},
        {[&] { return drive.drag_enter(id, "note"); },
         op::DragEvent{"form::name", "note", "enter"}},
        {[&] { return drive.drag_leave(id); }, op::DragEvent{"form::name", "", "leave"}},
        {[&] { return drive.drop_text(id, "note"); }, op::DragEvent{"form::name", "note", "drop"}},
        {[&] {
           return drive.drop_files(id, {"/tmp/a.txt", "/tmp/b.txt"});
         },
         op::DropFiles{"form::name", {"/tmp/a.txt", "/tmp/b.txt"}}},
        {[&] { return drive.assert_announced("Saved"); }, op::AssertAnnounced{"Saved"}},
        {[&] { return drive.assert_value(id, 4); }, op::AssertValue{"form::name", 4}},
        {[&] { return drive.assert_on(id, false); }, op::AssertOn{"form::name", false}},
        {[&] { return drive.assert_focused(id, true); }, op::AssertFocused{"form::name", true}},
        {[&] { return drive.assert_route("/inbox"); }, op::AssertRoute{"/inbox"}},
        {[&] { return drive.a11y_audit(); }, op::A11yAudit{std::nullopt}},
        {[&] { return drive.a11y_audit(std::string_view(id)); }, op::A11yAudit{"form::name"}},
        {[&] { return drive.assert_native(id, native); }, op::AssertNative{"form::name", native}},
        {[&] { return drive.assert_enabled(id, false); },
         op::AssertNative{"form::name", enabled_only}},
        {[&] { return drive.assert_frame(id, frame); }, op::AssertFrame{"form::name", frame}},
        {[&] { return drive.assert_size(id, 120, 44); }, op::AssertFrame{"form::name", size_only}},
        {[&] { return drive.assert_displayed(id, displayed); },
         op::AssertDisplayed{"form::name", displayed}},
        {[&] { return drive.sample_pixel(id, 1, 2, "#00ff00"); },
         op::SamplePixel{"form::name", 1, 2, "#00ff00"}},
        {[&] { return drive.assert_opened_url("https://example.org/"); },
         op::AssertOpenedUrl{"https://example.org/"}},
        {[&] { return drive.activate(id, 2); }, op::Activate{"form::name", 2}},
        {[&] { return drive.reorder(id, 0, 4); }, op::Reorder{"form::name", 0, 4}},
        {[&] { return drive.delete_row(id, 6); }, op::DeleteRow{"form::name", 6}},
        {[&] { return drive.swipe_row(id, 1, true, 0); }, op::SwipeRow{"form::name", 1, true, 0}},
        {[&] { return drive.scroll_to(id, "bottom"); }, op::ScrollTo{"form::name", "bottom"}},
        {[&] { return drive.reveal(id); }, op::ScrollTo{"form::name", ""}},
        {[&] { return drive.expand(id, "r1", true); }, op::Expand{"form::name", "r1", true}},
        {[&] { return drive.nav_back(); }, op::NavBack{}},
        {[&] { return drive.tree_move(id, "r1", "r0", 2); },
         op::TreeMove{"form::name", "r1", "r0", 2}},
        {[&] { return drive.tree_move(id, "r1", std::nullopt, 0); },
         op::TreeMove{"form::name", "r1", std::nullopt, 0}},
        {[&] { return drive.tree_move(id, "r1", std::nullopt); },
         op::TreeMove{"form::name", "r1", std::nullopt, std::nullopt}},
        {[&] { return drive.context_menu(id, "delete"); }, op::ContextMenu{"form::name", "delete"}},
        {[&] { return drive.menu("file::new"); }, op::Menu{"file::new"}},
        {[&] { return drive.toolbar_press("add"); }, op::ToolbarPress{"add"}},
        {[&] { return drive.toolbar_toggle("sidebar", true); }, op::ToolbarToggle{"sidebar", true}},
        {[&] { return drive.dialogs_scripted(true); }, op::DialogsScripted{true}},
        {[&] { return drive.assert_presented("Delete?"); }, op::AssertPresented{"Delete?"}},
        {[&] { return drive.assert_presented(); }, op::AssertPresented{std::nullopt}},
        {[&] { return drive.respond(1); }, op::Respond{1}},
        {[&] { return drive.respond(); }, op::Respond{std::nullopt}},
        {[&] { return drive.respond_text("yes"); }, op::RespondText{"yes"}},
    };
    for (std::size_t i = 0; i < rows.size(); ++i) {
      backend->ops.clear();
      // Restored on every round, since the previous one left "changed!" behind.
      id = "form::name";
      DriveFuture future = rows[i].call();
      // The new text (8 characters) is shorter than "form::name" (10), so it overwrites the same
      // storage. A request that held only a view of the id would now read different text and fail
      // the comparison below. This must happen before the future is run.
      id.assign("changed!");
      EXPECT_EQ(run_now(std::move(future)), Outcome{}) << "row " << i;
      // Has to stop the test on a mismatch, because front() on an empty list is undefined. It also
      // catches a method that sends two requests.
      ASSERT_EQ(backend->ops.size(), 1u) << "row " << i;
      EXPECT_TRUE(backend->ops.front() == rows[i].expected)
          << "row " << i << ": kind " << backend->ops.front().index() << ", expected kind "
          << rows[i].expected.index();
    }
  });
}

TEST(ConformanceDrive, RequestKindsKeepTheirDeclarationOrder) {
  namespace op = conformance::op;
  // Spot checks along the variant: inserting, removing or moving a kind shifts the indexes after
  // it, and the size check catches additions at the end. With 59 kinds, the last index is 58.
  EXPECT_EQ(DriveOp(op::Tap{}).index(), 0u);
  EXPECT_EQ(DriveOp(op::Shot{}).index(), 10u);
  EXPECT_EQ(DriveOp(op::DragEvent{}).index(), 30u);
  EXPECT_EQ(DriveOp(op::AssertDisplayed{}).index(), 40u);
  EXPECT_EQ(DriveOp(op::TreeMove{}).index(), 50u);
  EXPECT_EQ(DriveOp(op::RespondText{}).index(), 58u);
  EXPECT_EQ(std::variant_size_v<DriveOp>, 59u);
}

TEST(ConformanceDrive, FailuresPassThroughAndCheckSendsNothing) {
  on_fresh_thread([] {
    auto backend = std::make_shared<RecordingBackend>();
    // The index is taken from a default-made request, so the test does not depend on where the
    // kind stands in the variant.
    backend->fail_index = DriveOp(conformance::op::AssertText{}).index();
    const Drive drive(backend);

    EXPECT_EQ(run_now(drive.assert_text("x", "y")),
              Outcome(std::unexpected(Fail("the step failed"))));
    EXPECT_EQ(run_now(drive.tap("x")), Outcome{});

    backend->ops.clear();
    // check answers an Outcome directly, with nothing to await. The backend's record was cleared
    // just before, so the empty record below covers both calls.
    EXPECT_EQ(drive.check(true, "never copied"), Outcome{});
    const Outcome failed = drive.check(false, std::string("count was 3"));
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().text(), "count was 3");
    EXPECT_EQ(to_string(failed.error()), "count was 3");
    EXPECT_TRUE(backend->ops.empty());

    // A null backend is refused when the handle is made, not at the first request.
    EXPECT_THAT([] { Drive none(nullptr); },
                ::testing::ThrowsMessage<vesk::FatalError>("vesk-core: a drive needs a backend"));
  });
}

// An awaitable that waits until the test wakes the waker it took.
struct Gate {
  // Held through a shared pointer so that copies of a gate are the same gate: the backend's
  // coroutine stores its waker through one copy, and the test wakes it through another.
  std::shared_ptr<vesk_async::Waker> waker = std::make_shared<vesk_async::Waker>();
  auto wait() const {
    struct Awaiter {
      std::shared_ptr<vesk_async::Waker> waker;
      // Always suspends, even if the gate was opened earlier, so open() has to come after the wait
      // has begun. The slot holds one waker, and a second waiter would replace the first.
      bool await_ready() const { return false; }
      void await_suspend(std::coroutine_handle<> handle) {
        *waker = vesk_async::current_waker(handle);
      }
      void await_resume() const {}
    };
    return Awaiter{waker};
  }
  void open() const { waker->wake(); }
};

// Answers every request once the gate opens.
class GatedBackend : public conformance::DriveBackend {
 public:
  explicit GatedBackend(Gate gate) : gate_(std::move(gate)) {}
  DriveFuture run(DriveOp) override { return wait(gate_); }

 private:
  // Static, with its own copy of the gate, so the waiting frame does not keep the backend alive.
  // Whatever keeps it alive in the test below must therefore come from the request that Drive
  // returned.
  static DriveFuture wait(Gate gate) {
    co_await gate.wait();
    co_return Outcome{};
  }
  Gate gate_;
};

TEST(ConformanceDrive, ARequestKeepsItsBackendAliveAfterTheHandleIsGone) {
  on_fresh_thread([] {
    vesk_core::testing::MainQueue queue;
    Gate gate;
    auto backend = std::make_shared<GatedBackend>(gate);
    const std::weak_ptr<GatedBackend> watch = backend;
    auto outcome = std::make_shared<std::optional<Outcome>>();
    {
      // The backend pointer is moved into a temporary Drive that ends with this statement. From
      // here on, the test has only the weak pointer, and the future must be the owner.
      DriveFuture future = Drive(std::move(backend)).tap("x");
      vesk_core::present::task(
          [](DriveFuture inner, std::shared_ptr<std::optional<Outcome>> out) -> Task<void> {
            *out = co_await std::move(inner);
          }(std::move(future), outcome));
    }
    // The task is suspended at the gate here. An expired pointer would mean that the backend died
    // in the middle of a request.
    EXPECT_FALSE(watch.expired());
    gate.open();
    // Runs the woken task to its end. Only then is the outcome filled in, and the finished request
    // must have let go of its backend, as the last check shows.
    queue.run_until_idle();
    EXPECT_EQ(*outcome, Outcome{});
    EXPECT_TRUE(watch.expired());
  });
}

// ---- Case bodies ----

TEST(ConformanceCase, ABodylessCaseSucceedsAtOnceAndDropsTheDrive) {
  on_fresh_thread([] {
    auto backend = std::make_shared<RecordingBackend>();
    DriveFuture future = Case("empty").run_body(Drive(backend));
    // Checked before the future is run: only the test's own pointer is left, so the body-less
    // future does not hold on to the drive it was given.
    EXPECT_EQ(backend.use_count(), 1);
    EXPECT_EQ(run_now(std::move(future)), Outcome{});
    EXPECT_TRUE(backend->ops.empty());
  });
}

TEST(ConformanceCase, TheBodyDrivesStepsAndItsFirstFailureEndsIt) {
  on_fresh_thread([] {
    auto backend = std::make_shared<RecordingBackend>();
    backend->fail_index = DriveOp(conformance::op::AssertText{}).index();
    // The usual shape of a body: await a step, and hand its failure on at once. The backend fails
    // assert_text, so the record ends with two requests, the tap on "save" and the assertion; a
    // third would mean that the body went on after a failure.
    const Case made = Case("steps").body([](Drive drive) -> DriveFuture {
      if (auto step = co_await drive.tap("save"); !step) co_return step;
      if (auto step = co_await drive.assert_text("status", "Saved"); !step) co_return step;
      co_return co_await drive.tap("never");
    });
    const std::optional<Outcome> outcome = run_now(made.run_body(Drive(backend)));
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(*outcome, Outcome(std::unexpected(Fail("the step failed"))));
    EXPECT_EQ(backend->ops.size(), 2u);
  });
}

TEST(ConformanceCase, ARunningBodyKeepsItsCapturesWhenTheCaseIsDropped) {
  on_fresh_thread([] {
    vesk_core::testing::MainQueue queue;
    Gate gate;
    auto label = std::make_shared<std::string>("captured");
    const std::weak_ptr<std::string> watch = label;
    auto seen = std::make_shared<std::string>();
    // Kept in an optional so that the test can destroy the case while its body is still waiting.
    std::optional<Case> made = Case("capturing").body([label, seen](Drive drive) -> DriveFuture {
      auto step = co_await drive.tap(*label);
      *seen = *label;  // the capture lives in the callback, not in this frame
      co_return step;
    });
    // Leaves the callback's capture as the only owner of the text, so the weak pointer now tells
    // whether the callback is alive.
    label.reset();
    auto outcome = std::make_shared<std::optional<Outcome>>();
    vesk_core::present::task(
        [](DriveFuture inner, std::shared_ptr<std::optional<Outcome>> out) -> Task<void> {
          *out = co_await std::move(inner);
        }(made->run_body(Drive(std::make_shared<GatedBackend>(gate))), outcome));
    // The body is suspended in its tap and will read label and seen through the callback object
    // when it resumes. The running body must therefore share ownership of the callback; otherwise
    // that read would touch freed memory.
    made.reset();
    EXPECT_FALSE(watch.expired());
    gate.open();
    queue.run_until_idle();
    EXPECT_EQ(*outcome, Outcome{});
    EXPECT_EQ(*seen, "captured");
    // The ownership has to end with the body: a finished run that still held the callback would
    // keep the text alive.
    EXPECT_TRUE(watch.expired());
  });
}

// ---- Active case and test host ----

TEST(ConformanceRunState, SetActiveWithoutAHostAnswersFalseButMakesTheCaseActive) {
  on_fresh_thread([] {
    EXPECT_FALSE(conformance::active().has_value());
    // Noted before activation, so that the nullopt below shows that a new case does not inherit
    // the failure of an earlier page.
    conformance::note_page_panic("old failure");
    // The result says whether a host was told, not whether the case was stored, so false is not a
    // failure to activate.
    EXPECT_FALSE(conformance::set_active(Case("shown")));
    ASSERT_TRUE(conformance::active().has_value());
    EXPECT_EQ(conformance::active()->name(), "shown");
    EXPECT_EQ(conformance::take_page_panic(), std::nullopt);  // cleared by set_active
    conformance::notify_host();                               // no host: nothing happens
    conformance::clear_active();
    EXPECT_FALSE(conformance::active().has_value());
  });
}

TEST(ConformanceRunState, TheHostIsToldOfEveryChangeAndMayReadTheCaseOrReplaceItself) {
  on_fresh_thread([] {
    std::vector<std::string> shown;
    // The host reads the active case from inside the notification. That works only if the new case
    // is stored before the host is called and the state is not held during the call. Clearing
    // notifies as well, and the host then sees no case.
    conformance::set_host([&shown] {
      const std::optional<Case> now = conformance::active();
      shown.push_back(now ? now->name() : "<none>");
    });
    EXPECT_TRUE(conformance::set_active(Case("one")));
    EXPECT_TRUE(conformance::set_active(Case("two")));
    conformance::clear_active();
    EXPECT_THAT(shown, ElementsAre("one", "two", "<none>"));

    // A host that replaces itself while it runs.
    int replaced_calls = 0;
    // The outer host installs the inner one while it is itself running, so the running callback
    // has to outlive its own replacement. The change that triggered the swap is not reported to
    // the new host: the count stays 0 until the next notification makes it 1.
    conformance::set_host(
        [&replaced_calls] { conformance::set_host([&replaced_calls] { ++replaced_calls; }); });
    EXPECT_TRUE(conformance::set_active(Case("three")));
    EXPECT_EQ(replaced_calls, 0);
    conformance::notify_host();
    EXPECT_EQ(replaced_calls, 1);

    // An empty function removes the host. set_active then answers false again, and the count stays
    // at 1 because the earlier host is no longer called.
    conformance::set_host({});
    EXPECT_FALSE(conformance::set_active(Case("four")));
    EXPECT_EQ(replaced_calls, 1);
  });
}

// Reads the active case when destroyed, as a page's state may do while it is torn down.
struct ReadsActiveWhenDropped {
  // Shared by all copies, so the count can still be read after the copies inside the case are
  // gone.
  std::shared_ptr<int> reads = std::make_shared<int>(0);
  bool armed = false;
  ReadsActiveWhenDropped() = default;
  // Only copies are armed, so the test's own probe does not count when it goes. Declaring this
  // constructor also suppresses the implicit move, so moving a callback that holds a probe makes
  // another armed copy.
  ReadsActiveWhenDropped(const ReadsActiveWhenDropped& other) : reads(other.reads), armed(true) {}
  ~ReadsActiveWhenDropped() {
    if (armed) {
      (void)conformance::active();
      // Counted after the read has returned, so an increase shows that active() could be called
      // from the destructor.
      ++*reads;
    }
  }
};

TEST(ConformanceRunState, AReplacedCaseIsDroppedOutsideTheModulesCells) {
  on_fresh_thread([] {
    ReadsActiveWhenDropped probe;
    const std::shared_ptr<int> reads = probe.reads;
    {
      Case paged = Case("paged").page([probe] {
        return vesk_core::build::AnyPiece(vesk_core::build::PieceFn{
            [](vesk_core::build::BuildCx& cx) { return cx.layout_only({}, {}, false); }});
      });
      conformance::set_active(std::move(paged));
    }
    // Building and moving the case has already destroyed some armed copies, and their number
    // depends on how often the callback was moved. Hence the test compares with a snapshot instead
    // of a fixed count.
    const int before = *reads;
    conformance::set_active(Case("next"));  // drops the paged case's last copy
    // Exactly one more read: the stored page held the last copy. If the old case were destroyed
    // while the state was being changed, its destructor would enter that same state again through
    // active().
    EXPECT_EQ(*reads, before + 1);
    ASSERT_TRUE(conformance::active().has_value());
    EXPECT_EQ(conformance::active()->name(), "next");
  });
}

TEST(ConformanceRunState, PagePanicsAreTakenOnce) {
  on_fresh_thread([] {
    EXPECT_EQ(conformance::take_page_panic(), std::nullopt);
    conformance::note_page_panic("index out of range");
    // Taking empties the slot, so one failure cannot be reported for two cases.
    EXPECT_EQ(conformance::take_page_panic(), "index out of range");
    EXPECT_EQ(conformance::take_page_panic(), std::nullopt);
  });
}

TEST(ConformanceRunState, PanicMessagesAreThePayloadsText) {
  // Throws and catches the value to get a real exception pointer, which keeps the thrown object
  // alive after the catch block. Since the parameter is taken by value, a string literal arrives
  // as const char*, which covers that kind of payload separately from std::string.
  auto payload = [](auto thrown) {
    try {
      throw thrown;
    } catch (...) {
      return std::current_exception();
    }
  };
  EXPECT_EQ(conformance::panic_message(payload(std::runtime_error("page broke"))), "page broke");
  EXPECT_EQ(conformance::panic_message(payload(vesk::FatalError("vesk-core: misuse"))),
            "vesk-core: misuse");
  EXPECT_EQ(conformance::panic_message(payload(std::string("as text"))), "as text");
  EXPECT_EQ(conformance::panic_message(payload("as literal")), "as literal");
  // A payload that carries no text, like a null pointer, gets the fixed message instead of being
  // thrown on or yielding an empty string.
  EXPECT_EQ(conformance::panic_message(payload(42)), "a panic with no message");
  EXPECT_EQ(conformance::panic_message(nullptr), "a panic with no message");
}

// ---- Recording ----

TEST(ConformanceRecording, URLsAndAnnouncementsAreRecordedOnlyWhileOn) {
  on_fresh_thread([] {
    // The result tells the caller whether the URL was taken over. While recording is off it is
    // false and nothing is stored.
    EXPECT_FALSE(conformance::intercept_open_url("https://example.org/off"));
    conformance::note_announcement("ignored");
    EXPECT_TRUE(conformance::opened_urls().empty());
    EXPECT_TRUE(conformance::announcements().empty());

    conformance::set_intercepting_urls(true);
    EXPECT_TRUE(conformance::opened_urls().empty());
    EXPECT_TRUE(conformance::intercept_open_url("https://example.org/a"));
    EXPECT_TRUE(conformance::intercept_open_url("mailto:someone@example.org"));
    conformance::note_announcement("Saved");
    EXPECT_THAT(conformance::opened_urls(),
                ElementsAre("https://example.org/a", "mailto:someone@example.org"));
    EXPECT_THAT(conformance::announcements(), ElementsAre("Saved"));

    // Turning it on again starts both lists afresh.
    conformance::set_intercepting_urls(true);
    EXPECT_TRUE(conformance::opened_urls().empty());
    EXPECT_TRUE(conformance::announcements().empty());
    // Puts an entry in each list before recording is switched off, so the empty lists that follow
    // show that switching off clears them too.
    EXPECT_TRUE(conformance::intercept_open_url("https://example.org/b"));
    conformance::note_announcement("Deleted");

    conformance::set_intercepting_urls(false);
    EXPECT_TRUE(conformance::opened_urls().empty());
    EXPECT_TRUE(conformance::announcements().empty());
    EXPECT_FALSE(conformance::intercept_open_url("https://example.org/c"));
    // Must leave no trace, even though recording was on earlier in this thread.
    conformance::note_announcement("Dropped");
    EXPECT_TRUE(conformance::opened_urls().empty());
    EXPECT_TRUE(conformance::announcements().empty());
  });
}

class ConformanceAnnouncements : public vesk_core::testing::TreeFixture {
 protected:
  void TearDown() override {
    // The test here runs without a thread of its own, so recording would stay on for later tests
    // on the same thread. It is switched off before the base fixture takes its own state down.
    conformance::set_intercepting_urls(false);
    TreeFixture::TearDown();
  }
};

TEST_F(ConformanceAnnouncements, AnnouncingNotesTheTextAndStillAnnounces) {
  // Sent while recording is off: it must be missing from the recorded list yet still reach the
  // toolkit, as the final check shows.
  vesk_core::tree::announce("before");
  EXPECT_TRUE(conformance::announcements().empty());

  conformance::set_intercepting_urls(true);
  vesk_core::tree::announce("Saved");
  vesk_core::tree::announce_urgent("Connection lost");
  // The recorded list holds the text alone, for normal and urgent announcements alike, in the
  // order they were made. Urgency is visible only on the toolkit side, as the true in the last
  // pair.
  EXPECT_THAT(conformance::announcements(), ElementsAre("Saved", "Connection lost"));

  using Announced = std::pair<std::string, bool>;
  EXPECT_THAT(toolkit_->announcements(),
              ElementsAre(Announced{"before", false}, Announced{"Saved", false},
                          Announced{"Connection lost", true}));
}

}  // namespace
