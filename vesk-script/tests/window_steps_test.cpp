// Capture, navigation, window, presentation, focus and size steps on a window over the recording
// back end: in-process screenshots and their bookkeeping across steps, routes, scripted dialogs,
// the accessibility audit, focus waits and size classes.
#include "support/steps.hpp"

#include <vesk_script/executor.hpp>
#include <vesk_script/png.hpp>
#include <vesk_script/size_classes.hpp>

#include <vesk_core/ambient/ambient.hpp>
#include <vesk_core/nav/nav.hpp>
#include <vesk_core/presentations.hpp>
#include <vesk_script_protocol/message.hpp>
#include <vesk_spec/a11y.hpp>
#include <vesk_spec/capture.hpp>
#include <vesk_spec/present.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace vesk_script_protocol {
// Replies show as their wire form in failures.
inline void PrintTo(const Reply& reply, std::ostream* out) {
  *out << write_reply(reply) << (reply.poll_fast ? " (poll fast)" : "");
}
}  // namespace vesk_script_protocol

namespace vesk_script {
namespace {

using testing::ok;
using testing::Window;
using vesk_geometry::Rect;
using vesk_script_protocol::Reply;
using vesk_script_protocol::Step;
using vesk_spec::HeightClass;
using vesk_spec::SizeClass;
using vesk_spec::WidthClass;
namespace present = vesk_spec::present;

// Each test gets a fresh window, but the navigation registry and the size class override are
// reached through free functions and outlive it. TearDown therefore undoes both, while window_
// still exists.
class WindowSteps : public ::testing::Test {
 protected:
  void TearDown() override {
    vesk_core::ambient::restore_reported_size_class();
    for (const auto token : tokens_) vesk_core::nav::unregister_nav(token);
  }
  // The number identifies the step: calls with the same number are repeated attempts at one step,
  // and a new number begins another. The animation setting and the id evidence are dropped so that
  // a reply can be compared whole with ok() or Reply::fail(). The poll_fast flag is kept, so a
  // test has to expect it.
  Reply run(Step step, std::uint32_t number = 1) {
    Reply reply = exec(step, number);
    reply.fast_animations.reset();
    reply.id_evidence.clear();
    return reply;
  }
  vesk_testing::FixedAnswers& answers() { return window_.toolkit().answers(); }
  // Gives write access to what the recording back end holds for the node, so a test can make the
  // native side differ from what the tree declared. A node without a native handle makes value()
  // throw.
  vesk_spec::NativeState& native_of(RNode node) {
    return vesk_testing::RecordingToolkit::recorded(window_.tree().node_handle_any(node).value())
        .edit_native();
  }
  // A controller with one level of places; "/" followed by a place navigates to it.
  void add_places(std::vector<std::string> places) {
    // The closures share this list, which keeps it alive after add_places returns. It holds no
    // segment at the root and otherwise exactly one.
    auto shown = std::make_shared<std::vector<std::string>>();
    vesk_core::nav::NavController controller;
    // An empty segment returns to the root. A known place replaces the one shown instead of
    // stacking on it, and an unknown place returns false and leaves the list as it was.
    controller.navigate_to = [shown, places](std::string_view segment) {
      if (segment.empty()) {
        shown->clear();
        return true;
      }
      if (std::find(places.begin(), places.end(), segment) == places.end()) return false;
      shown->assign({std::string(segment)});
      return true;
    };
    // False at the root is what lets a NavBack step report that there is nothing to pop.
    controller.back = [shown] {
      if (shown->empty()) return false;
      shown->clear();
      return true;
    };
    controller.key = [shown] { return shown->empty() ? std::string() : shown->front(); };
    controller.push = [](std::string_view) { return false; };
    controller.segments = [shown] { return *shown; };
    controller.layer = [] { return std::uint64_t{0}; };
    controller.is_active = [] { return true; };
    tokens_.push_back(vesk_core::nav::register_nav(std::move(controller)));
  }

  Window window_;
  std::vector<vesk_core::nav::NavToken> tokens_;
};

TEST_F(WindowSteps, InProcessCaptureFailuresEndInAnUnsupportedAnswer) {
  // The capture bookkeeping lives for the whole process, so its whole story is told here.
  const std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G'};
  answers().snapshot_error = "no content yet";
  const Step shot = Step::Screenshot{.name = "s"};
  // Thirty attempts at step 10 fail and may be retried; the 31st is answered as unsupported.
  // ASSERT stops at the first surprise, since the later counts would mean nothing after it.
  for (int attempt = 1; attempt <= 30; ++attempt) {
    ASSERT_EQ(run(shot, 10), Reply::fail("the window has nothing to capture yet", true)) << attempt;
  }
  // Giving up is not a failure: the reply is ok and carries the unsupported flag, so the caller
  // has no reason to retry.
  Reply unsupported = ok();
  unsupported.screenshot_unsupported = true;
  EXPECT_EQ(run(shot, 10), unsupported);
  // Reported before any capture succeeded: the next failing step is answered at once.
  EXPECT_EQ(run(shot, 11), unsupported);

  answers().snapshot_error.reset();
  answers().snapshot_png = png;
  Reply captured = ok();
  captured.png_base64 = b64encode(png);
  // The revision is the number of the step that made the capture, here 12.
  captured.capture_revision = 12;
  EXPECT_EQ(run(shot, 12), captured);
  // After a success, 31 failures in a row are needed again.
  answers().snapshot_error = "no content yet";
  for (int attempt = 1; attempt <= 30; ++attempt) {
    ASSERT_EQ(run(shot, 13), Reply::fail("the window has nothing to capture yet", true)) << attempt;
  }
  EXPECT_EQ(run(shot, 13), unsupported);
  // Giving up on step 13 does not carry over to step 14, unlike steps 10 and 11 above, because a
  // capture has succeeded in between.
  EXPECT_EQ(run(shot, 14), Reply::fail("the window has nothing to capture yet", true));
}

TEST_F(WindowSteps, ScreenshotReadinessAndRevisions) {
  // With in_process false the reply carries no picture. The step only checks whether the window is
  // ready and, where the back end has checkpoints, names the revision.
  const Step outside = Step::Screenshot{.name = "s", .in_process = false};
  EXPECT_EQ(run(outside, 5), ok());  // no render checkpoints: no revision
  answers().snapshot_readiness = vesk_spec::capture::Readiness::Ready;
  Reply revised = ok();
  revised.capture_revision = 5;
  EXPECT_EQ(run(outside, 5), revised);
  EXPECT_EQ(run(outside, 5), revised);  // every attempt of one step
  revised.capture_revision = 6;
  EXPECT_EQ(run(outside, 6), revised);

  answers().snapshot_readiness = vesk_spec::capture::Readiness::NotReady;
  Reply waiting = Reply::fail("waiting for screenshot render checkpoint", true);
  waiting.poll_fast = true;
  EXPECT_EQ(run(outside, 7), waiting);
  // An error from the readiness query ends the step for good, whereas NotReady above only asks for
  // another attempt.
  answers().snapshot_readiness = std::unexpected(std::string("window is gone"));
  EXPECT_EQ(run(outside, 8), Reply::fail("screenshot readiness: window is gone", false));
  // Step 5 appears three times because the first run, made before any readiness was scripted,
  // asked the back end as well.
  EXPECT_THAT(window_.toolkit().snapshot_steps(), ::testing::ElementsAre(5, 5, 5, 6, 7, 8));

  EXPECT_EQ(run(Step::Screenshot{.name = "s", .window = "prefs"}),
            Reply::fail("no window \"prefs\"", true));
  answers().ui_idle = false;
  // The readiness still scripted is the "window is gone" error, so this reply shows that unsettled
  // transitions are checked before readiness.
  EXPECT_EQ(run(outside), Reply::fail("ui transitions still settling", true));
}

// A window that paints no frame (covered on Wayland, minimized) keeps the step waiting only for
// its own time: then the step answers with its own error, which is not retried.
TEST_F(WindowSteps, AScreenshotWithoutAFrameEndsWithItsOwnErrorAtItsTimeLimit) {
  answers().snapshot_readiness = vesk_spec::capture::Readiness::NotReady;
  // The limit is measured in real time here, so the test really waits about 0.4 seconds.
  const Step shot = Step::Screenshot{.name = "s", .timeout_secs = 0.4};
  const auto start = std::chrono::steady_clock::now();
  Reply reply = run(shot, 21);
  EXPECT_TRUE(reply.retryable) << reply.error.value_or("");
  // A generous bound, so that a step which never gives up fails the expectations below instead of
  // hanging the test.
  const auto until = start + std::chrono::seconds(20);
  while (reply.retryable && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(16));
    // The number has to stay 21: another number would count as a new step and start the waiting
    // time again.
    reply = run(shot, 21);
  }
  const std::chrono::duration<double> waited = std::chrono::steady_clock::now() - start;
  EXPECT_FALSE(reply.ok);
  EXPECT_FALSE(reply.retryable);
  EXPECT_EQ(reply.error.value_or(""),
            "screenshot: the window painted no frame within 0.4s (is it covered, minimized or "
            "on another workspace?)");
  // Half the limit is enough to show that the step waited, without depending on exact timing.
  EXPECT_GE(waited.count(), 0.2);
  // The next step waits afresh.
  EXPECT_TRUE(run(shot, 22).retryable);
}

TEST_F(WindowSteps, CloseWindowWithAnUnknownKeyClosesNothing) {
  EXPECT_EQ(run(Step::CloseWindow{.window = "nope"}), ok());
  // An ok reply alone would not show that nothing was closed; the empty log shows that the toolkit
  // was never asked to close a window.
  EXPECT_TRUE(window_.toolkit().log_of("close_window").empty());
}

TEST_F(WindowSteps, RoutesNavigateGoBackAndAreAsserted) {
  // No controller is registered yet, so there is no current route at all and every route is
  // unknown.
  EXPECT_EQ(run(Step::AssertRoute{.route = "/inbox"}),
            Reply::fail("expected route \"/inbox\", current None", true));
  EXPECT_EQ(run(Step::Navigate{.route = "/inbox"}), Reply::fail("no route \"/inbox\"", true));
  add_places({"inbox", "today"});
  EXPECT_EQ(run(Step::Navigate{.route = "/inbox"}), ok());
  // The leading slash belongs to the navigation request and not to the current route. The
  // comparison is exact, so "inbox" matches and "/inbox" does not.
  EXPECT_EQ(run(Step::AssertRoute{.route = "inbox"}), ok());
  EXPECT_EQ(run(Step::AssertRoute{.route = "/inbox"}),
            Reply::fail("expected route \"/inbox\", current Some(\"inbox\")", true));
  EXPECT_EQ(run(Step::Navigate{.route = "/later"}), Reply::fail("no route \"/later\"", true));

  // This pop succeeds although the window is compact, so the refused "/later" must have left
  // "inbox" in place.
  EXPECT_EQ(run(Step::NavBack{}), ok());
  // Nothing left to pop: a failure only while the window is compact.
  EXPECT_EQ(run(Step::NavBack{}), Reply::fail("nothing to pop", true));
  EXPECT_EQ(run(Step::SizeClass{.width = "compact"}), ok());
  EXPECT_EQ(run(Step::NavBack{}), Reply::fail("nothing to pop", true));
  EXPECT_EQ(run(Step::SizeClass{.width = "medium"}), ok());
  EXPECT_EQ(run(Step::NavBack{}), ok());
  // The toolkit's own back (this tree has none to offer).
  EXPECT_EQ(run(Step::SizeClass{.width = "compact"}), ok());
  EXPECT_EQ(run(Step::NavBack{.native = true}), Reply::fail("nothing to pop", true));
  // With transitions running, the same step reports that instead of the empty stack, so settling
  // is checked first.
  answers().ui_idle = false;
  EXPECT_EQ(run(Step::NavBack{.native = true}), Reply::fail("ui transitions still settling", true));
}

TEST_F(WindowSteps, DeepLinksBecomeRoutes) {
  add_places({"today"});
  // The three slashes leave the host empty, so the path "/today" becomes the route and the scheme
  // plays no part in it. A failure quotes the whole link.
  EXPECT_EQ(run(Step::DeepLink{.url = "tasks:///today"}), ok());
  EXPECT_EQ(run(Step::AssertRoute{.route = "today"}), ok());
  EXPECT_EQ(run(Step::DeepLink{.url = "tasks:///nowhere"}),
            Reply::fail("no route for \"tasks:///nowhere\"", true));
}

TEST_F(WindowSteps, ScriptedDialogsAreAssertedAndAnswered) {
  EXPECT_EQ(run(Step::DialogMode{.mode = vesk_script_protocol::DialogMode::Scripted}), ok());
  EXPECT_EQ(run(Step::AssertNotPresented{}), ok());
  EXPECT_EQ(run(Step::AssertPresented{}), Reply::fail("no modal presented", true));
  EXPECT_EQ(run(Step::Respond{}), Reply::fail("no modal to respond to", true));

  // Presents an alert and polls it once, which must find it still pending: in scripted mode only a
  // Respond step completes it. The title carries the invisible direction marks U+2068 and U+2069
  // around "Delete".
  const auto ask = [] {
    present::Alert alert;
    alert.title = "\u2068Delete\u2069 list?";
    auto future = vesk_core::present::present(present::PresentSpec(std::move(alert)));
    EXPECT_EQ(future.poll(vesk_async::Waker()), std::nullopt);
    return future;
  };
  // Polls once without waiting. If the step had not answered, this would be nullopt and the
  // comparison with a result would fail.
  const auto answered = [](vesk_core::present::PresentFuture& future) {
    return future.poll(vesk_async::Waker());
  };

  auto first = ask();
  EXPECT_EQ(run(Step::AssertNotPresented{}),
            Reply::fail("unanswered presentation: \"\u2068Delete\u2069 list?\"", true));
  // The direction marks are ignored when titles are compared, and the mismatch message below shows
  // the title without them. The message about an unanswered presentation above keeps them.
  EXPECT_EQ(run(Step::AssertPresented{.title = "Delete list?"}), ok());
  EXPECT_EQ(run(Step::AssertPresented{.title = "Rename"}),
            Reply::fail("modal title \"Delete list?\" != expected \"Rename\"", true));
  // Changing the mode is refused while a dialog is open, and retrying cannot help because the
  // dialog has to be answered first.
  EXPECT_EQ(run(Step::DialogMode{.mode = vesk_script_protocol::DialogMode::Native}),
            Reply::fail("answer pending dialogs with respond before changing dialog_mode", false));
  // A text wins over a button.
  EXPECT_EQ(run(Step::Respond{.button = 1, .text = "Groceries"}), ok());
  EXPECT_EQ(answered(first), present::PresentResult(present::Text{"Groceries"}));

  auto second = ask();
  EXPECT_EQ(run(Step::Respond{.button = 1}), ok());
  EXPECT_EQ(answered(second), present::PresentResult(present::Button{1}));
  auto third = ask();
  // With no button, text or path, the answer counts as a cancellation.
  EXPECT_EQ(run(Step::Respond{}), ok());
  EXPECT_EQ(answered(third), present::PresentResult(present::Cancelled{}));

  const std::filesystem::path temp = ::testing::TempDir();
  // A relative path in a Respond step is resolved against this directory, so "export.csv" becomes
  // a file in the test's temporary directory. The absolute path further down is passed on
  // unchanged.
  present::set_app_temp_dir_override(temp);
  auto fourth = ask();
  EXPECT_EQ(run(Step::Respond{.path = "export.csv"}), ok());
  EXPECT_EQ(answered(fourth),
            present::PresentResult(present::Paths{{(temp / "export.csv").string()}}));
  auto fifth = ask();
  // Dismissing wins over the path given beside it.
  EXPECT_EQ(run(Step::Respond{.path = "/srv/in.csv", .dismiss = true}), ok());
  EXPECT_EQ(answered(fifth), present::PresentResult(present::Cancelled{}));
  auto sixth = ask();
  EXPECT_EQ(run(Step::Respond{.path = "/srv/in.csv"}), ok());
  EXPECT_EQ(answered(sixth), present::PresentResult(present::Paths{{"/srv/in.csv"}}));
  // The override is set through a free function and would outlast the window, so it is cleared
  // here. The native mode is restored next, which works only because all six dialogs have been
  // answered.
  present::set_app_temp_dir_override(std::nullopt);
  EXPECT_EQ(run(Step::DialogMode{.mode = vesk_script_protocol::DialogMode::Native}), ok());
}

TEST_F(WindowSteps, TheAuditComparesDeclaredAndNativeAccessibility) {
  const RNode name = window_.add("name", Rect{{0, 0}, {10, 10}});
  const RNode hidden = window_.add("hidden", Rect{{0, 0}, {10, 10}});
  vesk_spec::A11yProps props;
  props.label = "Name";
  props.value = "Ada";
  // The first audit passes without the native state of "name" being touched, so set_a11y has
  // already carried the declared texts over to the back end.
  window_.tree().set_a11y(name, props);
  window_.tree().set_a11y(hidden, props);
  // This wrong label would fail the audit if the node were visible.
  native_of(hidden).a11y_label = "Other";
  native_of(hidden).visible = false;  // not checked
  EXPECT_EQ(run(Step::A11yAudit{}), ok());
  EXPECT_EQ(run(Step::A11yAudit{.id = "nope"}),
            Reply::fail("a11y_audit: no element \"nope\"", true));

  native_of(name).a11y_label = "Nom";
  native_of(name).a11y_value.reset();
  native_of(name).a11y_identifier = "other";
  // One reply gathers all the differences of the node, in the order identifier, label, value and
  // separated by semicolons. It is final, not retryable.
  EXPECT_EQ(run(Step::A11yAudit{.id = "name"}),
            Reply::fail("a11y_audit: \"name\": native identifier Some(\"other\") \u2260 \"name\"; "
                        "\"name\": label Some(\"Nom\") \u2260 expected \"Name\"; \"name\": value "
                        "None \u2260 expected \"Ada\"",
                        false));
}

TEST_F(WindowSteps, TheAuditNeverShowsASecureFieldsLabelOrValue) {
  const RNode field = window_.add("pw", Rect{{0, 0}, {10, 10}});
  vesk_spec::A11yProps props;
  props.value = "s3cret";
  window_.tree().set_a11y(field, props);
  native_of(field).secure = true;
  // One character short of the declared value. Each character is masked by one bullet, so the
  // message shows five against six and the difference stays visible without the text.
  native_of(field).a11y_value = "s3cre";
  const Reply reply = run(Step::A11yAudit{});
  ASSERT_FALSE(reply.ok);
  EXPECT_EQ(reply.error,
            "a11y_audit: \"pw\": value Some(\"\u2022\u2022\u2022\u2022\u2022\") "
            "\u2260 expected \"\u2022\u2022\u2022\u2022\u2022\u2022\"");
  native_of(field).a11y_value = "s3cret";
  EXPECT_EQ(run(Step::A11yAudit{}), ok());
}

TEST_F(WindowSteps, FocusWaitsForTheToolkitWithinOneStepOnly) {
  const RNode node = window_.add("f", Rect{{0, 0}, {10, 10}});
  const std::string waiting = "\"f\": waiting for the toolkit to report focused=true";
  // An earlier step leaves unconfirmed attempts behind…
  for (int attempt = 1; attempt <= 5; ++attempt) {
    // Five attempts stay below the limit of ten, so step 20 ends without an answer and its count
    // is left over.
    ASSERT_EQ(run(Step::Focus{.id = "f"}, 20), Reply::fail(waiting, true));
  }
  // …which a later step does not inherit: it waits out its own ten attempts.
  for (int attempt = 1; attempt <= 10; ++attempt) {
    ASSERT_EQ(run(Step::Focus{.id = "f"}, 21), Reply::fail(waiting, true)) << attempt;
  }
  EXPECT_EQ(run(Step::Focus{.id = "f"}, 21), ok());  // the 11th: never confirmed
  // Having given up on confirmation in step 21 is not remembered either: step 22 waits from the
  // beginning.
  EXPECT_EQ(run(Step::Focus{.id = "f"}, 22), Reply::fail(waiting, true));

  // Sets the focus as if the toolkit had reported it, so the next step succeeds at its first
  // attempt.
  window_.tree().node_data(node)->edit_probe().focused = true;
  EXPECT_EQ(run(Step::Focus{.id = "f"}, 23), ok());
  EXPECT_EQ(run(Step::AssertFocused{.id = "f"}), ok());
  EXPECT_EQ(run(Step::AssertFocused{.id = "f", .focused = false}),
            Reply::fail("\"f\": expected focused=false, found focused=true", true));
  EXPECT_EQ(run(Step::Focus{.id = "gone"}), Reply::fail("no element \"gone\"", true));
}

TEST_F(WindowSteps, SizeClassesAreOverriddenAndChecked) {
  // Only the width is named here, and the height class reads Expanded.
  EXPECT_EQ(run(Step::SizeClass{.width = "large"}), ok());
  EXPECT_EQ(vesk_core::ambient::size_class(),
            (SizeClass{WidthClass::Large, HeightClass::Expanded}));
  EXPECT_EQ(run(Step::SizeClass{.width = "compact", .height = "medium"}), ok());
  EXPECT_EQ(vesk_core::ambient::size_class(),
            (SizeClass{WidthClass::Compact, HeightClass::Medium}));
  EXPECT_EQ(run(Step::SizeClass{.width = "wide"}),
            Reply::fail("size_class: unknown width \"wide\" "
                        "(auto|compact|medium|expanded|large|extra-large)",
                        false));
  // The step is refused as a whole: its valid width "large" is not applied, and the class read
  // below is still Compact.
  EXPECT_EQ(run(Step::SizeClass{.width = "large", .height = "tall"}),
            Reply::fail("size_class: unknown height \"tall\" (compact|medium|expanded)", false));

  // The window reports its own classes again after "auto" and after a resize check.
  vesk_core::ambient::set_size_class(SizeClass{WidthClass::Medium, HeightClass::Medium});
  // While an override stands, the window's own report is kept but not shown. Medium by Medium
  // appears only once "auto" lifts the override.
  EXPECT_EQ(vesk_core::ambient::size_class(),
            (SizeClass{WidthClass::Compact, HeightClass::Medium}));
  EXPECT_EQ(run(Step::SizeClass{.width = "auto"}), ok());
  EXPECT_EQ(vesk_core::ambient::size_class(), (SizeClass{WidthClass::Medium, HeightClass::Medium}));

  EXPECT_EQ(run(Step::SizeClass{.width = "large"}), ok());
  // 839.5 lies just below the 840 points where "expanded" begins, so it counts as medium. Had the
  // "large" override still applied, the classes would differ and the step would fail.
  EXPECT_EQ(run(Step::Resize{.width = 839.5, .height = 700}), ok());  // medium, override gone
  // Without a width or height there is nothing to compare, so the step succeeds.
  EXPECT_EQ(run(Step::Resize{}), ok());
  // The failure says in words what it compared, and that the step resizes nothing.
  EXPECT_EQ(run(Step::Resize{.width = 840, .height = 700}),
            Reply::fail("resize to 840x700: a width of 840 points is width class \"expanded\" "
                        "(840 to 1199 points), but the window reports width class \"medium\" "
                        "(height class \"medium\"). resize only checks the window's size class "
                        "after the window was resized; it does not change the window's size (a "
                        "width within a few points of a class limit can land on the other side "
                        "of it once the window's frame is taken off \u2014 aim for the middle of "
                        "a class)",
                        true));
  // The widest class has no upper limit, so its range is worded as "and more" instead of as two
  // bounds.
  EXPECT_THAT(run(Step::Resize{.width = 1700, .height = 900}).error,
              ::testing::Optional(::testing::HasSubstr(
                  "1700 points is width class \"extra-large\" (1600 points and more)")));
}

// Names are case-sensitive. "auto" is no class, so the parser refuses it although the SizeClass
// step accepts it as a width, and "large" exists for widths but not for heights.
TEST(SizeClassNames, OnlyTheExactNames) {
  EXPECT_EQ(parse_width_class("extra-large"), WidthClass::ExtraLarge);
  EXPECT_EQ(parse_width_class("Large"), std::nullopt);
  EXPECT_EQ(parse_width_class("auto"), std::nullopt);
  EXPECT_EQ(parse_height_class("expanded"), HeightClass::Expanded);
  EXPECT_EQ(parse_height_class("large"), std::nullopt);
}

}  // namespace
}  // namespace vesk_script
