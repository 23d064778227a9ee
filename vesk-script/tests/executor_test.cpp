// The step executor against a window over the recording back end: element lookups, the
// catalogue and mounted ids, waiting, memory steps, scrolling, and the evidence and animation
// flag every reply gets.
#include "support/window.hpp"

#include <vesk_script/executor.hpp>

#include <vesk_core/test_switches.hpp>
#include <vesk_script_protocol/message.hpp>
#include <vesk_spec/event.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace vesk_script {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::Window;
using vesk_geometry::Rect;
using vesk_script_protocol::Reply;
using vesk_script_protocol::Step;
using vesk_script_protocol::ids::EvidenceClass;
using vesk_script_protocol::ids::IdEvidence;

// Success on this id carries evidence, unlike success on plain ids such as "x", and the catalogue
// test expects it among the declared families.
constexpr std::string_view kDeclared = "script_probe::target";

// Steps run directly against the window here, with no connection in between. GoogleTest builds a
// new fixture for each test, so elements added in one test are gone in the next.
class Executor : public ::testing::Test {
 protected:
  // Keeps the reply as it came, for tests that look at a single field.
  Reply run(Step step) { return exec(step, 7); }
  // The reply without the flag every reply carries.
  Reply bare(Step step) {
    Reply reply = run(std::move(step));
    // The flag is checked before it is cleared, so a test that goes through this helper covers it
    // too. Once cleared, the reply can be compared whole with an expected one that never set the
    // flag.
    EXPECT_EQ(reply.fast_animations, vesk_core::testing::fast_animations());
    reply.fast_animations.reset();
    return reply;
  }
  static Reply success() {
    Reply reply;
    reply.ok = true;
    return reply;
  }
  // Expects exactly one evidence entry, under kDeclared, so it fits only steps aimed at that id.
  static Reply evidenced(EvidenceClass evidence_class) {
    Reply reply = success();
    reply.id_evidence = {IdEvidence{std::string(kDeclared), evidence_class}};
    return reply;
  }

  Window window_;
};

TEST_F(Executor, WaitForReportsAMissingElementThenAnUnsizedOneThenSucceeds) {
  EXPECT_EQ(bare(Step::WaitFor{"x"}), Reply::fail("no element \"x\"", true));
  // Added without a rectangle, so the element is found but has no frame yet.
  const RNode node = window_.add("x");
  EXPECT_EQ(bare(Step::WaitFor{"x"}), Reply::fail("\"x\" has no visible frame", true));
  // A width of 100 does not make up for a height of 0: the frame still counts as not visible, and
  // the failure stays retryable.
  vesk_core::layout::place_node(window_.tree(), node, Rect{{0, 0}, {100, 0}}, false);
  EXPECT_EQ(bare(Step::WaitFor{"x"}), Reply::fail("\"x\" has no visible frame", true));
  vesk_core::layout::place_node(window_.tree(), node, Rect{{0, 0}, {100, 40}}, false);
  EXPECT_EQ(bare(Step::WaitFor{"x"}), success());  // not declared: no evidence
  EXPECT_EQ(bare(Step::AssertVisible{"x"}), success());
  // Ids are quoted, with quotes and control characters escaped.
  EXPECT_EQ(bare(Step::WaitFor{"a\"b\n"}), Reply::fail(R"j(no element "a\"b\n")j", true));
}

TEST_F(Executor, SuccessfulStepsOnDeclaredIdsCarryTheirEvidence) {
  // The rectangle matters: without a visible frame the wait would fail, and failures carry no
  // evidence.
  window_.add(std::string(kDeclared), Rect{{0, 0}, {10, 10}});
  EXPECT_EQ(bare(Step::WaitFor{std::string(kDeclared)}), evidenced(EvidenceClass::Observed));
  EXPECT_EQ(bare(Step::AssertVisible{std::string(kDeclared)}), evidenced(EvidenceClass::Assertion));
  // A keyed id resolves to its family.
  window_.add("script_probe::row:7", Rect{{0, 0}, {10, 10}});
  // The key after the last colon is dropped while the double colon inside the name stays, so
  // "script_probe::row:7" gives "script_probe::row".
  Reply row = bare(Step::WaitFor{"script_probe::row:7"});
  EXPECT_THAT(row.id_evidence,
              ElementsAre(IdEvidence{"script_probe::row", EvidenceClass::Observed}));
  // Failures carry none.
  EXPECT_THAT(run(Step::WaitFor{"script_probe::row:8"}).id_evidence, IsEmpty());
  // A step of no evidence class carries none.
  EXPECT_THAT(run(Step::ScrollTo{std::string(kDeclared), "Top"}).id_evidence, IsEmpty());
}

TEST_F(Executor, TheCatalogueHoldsTheDeclaredFamiliesAndIsBuiltOnce) {
  const Reply first = bare(Step::IdCatalog{});
  ASSERT_TRUE(first.ok);
  EXPECT_EQ(bare(Step::IdCatalog{}), first);
  // Asking for the catalogue directly as well ties the step's data to the JSON of that same
  // object.
  const auto catalog = id_catalog();
  ASSERT_TRUE(catalog);
  EXPECT_EQ(catalog->schema_version, 1u);
  EXPECT_EQ(first.data, catalog->to_json());
  std::vector<std::string> families;
  for (const auto& declaration : catalog->declarations) families.push_back(declaration.family);
  // Contains, not an exact list, so declaring further families does not break the test.
  EXPECT_THAT(families, Contains(std::string(kDeclared)));
  EXPECT_THAT(families, Contains("script_probe::row"));
}

TEST_F(Executor, MountedFamiliesAreListedOnceInOrder) {
  // Two keys of one family must collapse into one entry, and "b_family", though added last, must
  // come first because the answer is sorted.
  window_.add("script_probe::row:1");
  window_.add("script_probe::row:2");
  window_.add("b_family");
  const Reply reply = bare(Step::IdMounted{});
  ASSERT_TRUE(reply.ok);
  EXPECT_EQ(reply.data->dump(), R"j(["b_family","script_probe::row"])j");
}

TEST_F(Executor, WaitIdleFollowsTheBackEnd) {
  EXPECT_EQ(bare(Step::WaitIdle{}), success());
  // Scripts the back end's answer. The failure is retryable, since transitions can settle by a
  // later attempt.
  window_.toolkit().answers().ui_idle = false;
  EXPECT_EQ(bare(Step::WaitIdle{}), Reply::fail("ui transitions still settling", true));
}

TEST_F(Executor, MemoryStepsAnswerWithASampleOrRefuseAWatch) {
  const Reply usage = bare(Step::MemoryUsage{});
  EXPECT_TRUE(usage.ok);
  ASSERT_TRUE(usage.memory_sample);
  EXPECT_EQ(usage.memory_sample->metric, "physical_footprint");
  EXPECT_TRUE(usage.data && usage.data->kind() == vesk_script_protocol::JsonValue::Kind::Object);
  // A limit of 1 is below what a running process uses, so this goes over it on any machine. Asking
  // again would not help, hence the reply is not retryable.
  const Reply over = bare(Step::MemoryUsage{vesk_script_protocol::memory::MemorySize{1}});
  EXPECT_FALSE(over.ok);
  EXPECT_FALSE(over.retryable);
  // Only the ending is compared, leaving the text before it free to vary. A missing error becomes
  // an empty string and fails the match.
  EXPECT_THAT(over.error.value_or(""), ::testing::EndsWith("; exceeds limit"));
  EXPECT_EQ(bare(Step::MemoryWatch{1000}),
            Reply::fail("memory_watch requires a transport connection", false));
}

TEST_F(Executor, PauseAndExpectExitSucceedAndOtherOperationsAreRefusedForGood) {
  EXPECT_EQ(bare(Step::Pause{}), success());
  EXPECT_EQ(bare(Step::ExpectExit{}), success());
  const Reply menu = bare(Step::Menu{});
  EXPECT_FALSE(menu.ok);
  EXPECT_FALSE(menu.retryable);
}

class Scrolling : public Executor {
 protected:
  void SetUp() override {
    // The content, 400 by 900, is larger than the 100 by 100 frame both ways, so the far edges
    // differ from the near ones.
    scroll_ = window_.add("scroller", Rect{{0, 0}, {100, 100}}, "vesk.scroll",
                          vesk_spec::props::ScrollProps{});
    window_.tree().node_data(scroll_)->content_size = vesk_geometry::Size{400, 900};
    // Drops whatever was logged during setup.
    window_.toolkit().clear_log();
  }
  std::vector<std::string> scrolls() { return window_.toolkit().log_of("scroll_to"); }
  // Builds the log line expected for one scroll call. It is compared as text, so it must match the
  // toolkit's log format exactly.
  std::string scrolled(RNode node, Rect rect) {
    return "scroll_to " + vesk_spec::to_string(vesk_core::tree::to_node_id(node)) + " " +
           vesk_geometry::to_string(rect);
  }

  RNode scroll_;
};

TEST_F(Scrolling, EdgesOffsetsAndTheirFailures) {
  // An empty scrolled_to means that no scroll call may reach the back end.
  struct Case {
    Step::ScrollTo step;
    Reply reply;
    std::optional<Rect> scrolled_to;
  };
  // An edge becomes a 1 by 1 rectangle at that end of the content: trailing is x = 400 - 1 = 399,
  // bottom is y = 900 - 1 = 899. An offset becomes a rectangle of the frame's size, with the
  // missing x taken as 0. Edge names are case-sensitive, and an empty one is refused, not treated
  // as absent.
  const Case cases[] = {
      {{"scroller", "top"}, success(), Rect{{0, 0}, {1, 1}}},
      {{"scroller", "trailing"}, success(), Rect{{399, 0}, {1, 1}}},
      // An edge wins over an offset.
      {{"scroller", "bottom", 50.0}, success(), Rect{{0, 899}, {1, 1}}},
      {{"scroller", std::nullopt, std::nullopt, 200.0}, success(), Rect{{0, 200}, {100, 100}}},
      {{"scroller", "Bottom"},
       Reply::fail("scroll_to: unknown edge \"Bottom\" (top|bottom|leading|trailing)", false),
       std::nullopt},
      {{"scroller", ""},
       Reply::fail("scroll_to: unknown edge \"\" (top|bottom|leading|trailing)", false),
       std::nullopt},
      {{"nowhere", "top"}, Reply::fail("no element \"nowhere\"", true), std::nullopt},
  };
  for (const Case& c : cases) {
    // Without this, calls from earlier cases would still be in the log and break the exact match
    // below.
    window_.toolkit().clear_log();
    EXPECT_EQ(bare(c.step), c.reply) << c.step.edge.value_or("-");
    if (c.scrolled_to) {
      EXPECT_THAT(scrolls(), ElementsAre(scrolled(scroll_, *c.scrolled_to)));
    } else {
      EXPECT_THAT(scrolls(), IsEmpty());
    }
  }
}

TEST_F(Scrolling, RevealNeedsAnEnclosingScrollAndTargetsNeedAScrollingElement) {
  // Placed inside the scroller at y = 500, well below its 100-high frame.
  window_.add("row", Rect{{0, 500}, {100, 20}}, "vesk.container",
              vesk_spec::props::ContainerProps{}, scroll_);
  window_.add("outside", Rect{{0, 0}, {10, 10}});
  // With neither edge nor offset, the call goes to the enclosing scroll and carries the row's own
  // frame.
  EXPECT_EQ(bare(Step::ScrollTo{"row"}), success());
  EXPECT_THAT(scrolls(), ElementsAre(scrolled(scroll_, Rect{{0, 500}, {100, 20}})));
  EXPECT_EQ(bare(Step::ScrollTo{"outside"}),
            Reply::fail("scroll_to: \"outside\" has no enclosing scroll", true));
  // Naming an edge addresses the element itself, so the error differs from the one above.
  EXPECT_EQ(bare(Step::ScrollTo{"outside", "top"}),
            Reply::fail("scroll_to: \"outside\" does not support this scroll target", true));
}

TEST_F(Executor, LookupsProbeAndPointAndEmitReachTheNode) {
  const RNode node = window_.add("x", Rect{{10, 20}, {100, 40}});
  EXPECT_EQ(find("x"), node);
  EXPECT_TRUE(probe("x").has_value());
  EXPECT_EQ(probe("y").error(), Reply::fail("no element \"y\"", true));
  // The centre is in the node's own coordinates: 100 / 2 = 50 and 40 / 2 = 20, without adding the
  // origin (10, 20).
  const auto centre = point_in(node, std::nullopt);
  EXPECT_EQ(centre.x, 50);
  EXPECT_EQ(centre.y, 20);
  const auto given = point_in(node, vesk_script_protocol::Point{3, 4});
  EXPECT_EQ(given.x, 3);
  EXPECT_EQ(given.y, 4);
  // Without a frame there is no size to halve, and the point falls back to 0.
  const RNode unplaced = window_.add("unplaced");
  EXPECT_EQ(point_in(unplaced, std::nullopt).x, 0);

  std::vector<vesk_spec::Event> seen;
  // The handler holds seen by reference, so it must not run after this test body ends.
  window_.tree().on_event(node,
                          std::make_shared<const std::function<void(const vesk_spec::Event&)>>(
                              [&](const vesk_spec::Event& event) { seen.push_back(event); }));
  // The event arrives before emit returns, so seen can be checked right away.
  EXPECT_TRUE(emit("x", vesk_spec::Event(vesk_spec::Event::Activated{})).has_value());
  EXPECT_THAT(seen, ElementsAre(vesk_spec::Event(vesk_spec::Event::Activated{})));
  EXPECT_EQ(emit("y", vesk_spec::Event(vesk_spec::Event::Activated{})).error(),
            Reply::fail("no element \"y\"", true));
}

}  // namespace
}  // namespace vesk_script

namespace vesk_script {
namespace {

TEST(FormatKey, CatalogMessagesWithTheirArguments) {
  ::unsetenv("VESK_LOCALE");
  // A new thread starts with fresh thread-local state, so nothing an earlier test left there can
  // affect the messages. The variable is unset before the thread starts, and join keeps the checks
  // within the test.
  std::thread([] {
    using vesk_script_protocol::ArgumentMap;
    using vesk_script_protocol::JsonValue;
    EXPECT_EQ(format_key("vesk_cancel", nullptr), "Cancel");
    const ArgumentMap text{{"app", JsonValue("Planner")}};
    // U+2068 and U+2069 are Unicode isolation marks around the argument, which keep its text
    // direction from affecting the rest of the message.
    EXPECT_EQ(format_key("vesk_about_app", &text), "About \u2068Planner\u2069");
    // Values other than numbers and strings go in as their JSON text.
    const ArgumentMap listed{{"app", JsonValue::array({JsonValue(1), JsonValue(true)})}};
    EXPECT_EQ(format_key("vesk_about_app", &listed), "About \u2068[1,true]\u2069");
  }).join();
}

}  // namespace
}  // namespace vesk_script
