// Presentations awaited by main-thread tasks, live (through the element tree and the event pump)
// and scripted (answered by automation). Each test runs on a thread of its own, so request ids
// start at 1 and the mode is not determined yet.
#include "support/main_queue.hpp"

#include <vesk_core/present.hpp>
#include <vesk_core/presentations.hpp>
#include <vesk_core/tree/access.hpp>
#include <vesk_core/tree/events.hpp>
#include <vesk_core/tree/tree.hpp>

#include <vesk_async/task.hpp>
#include <vesk_reactive/flush.hpp>
#include <vesk_reactive/testing/fresh_thread.hpp>
#include <vesk_spec/event.hpp>
#include <vesk_spec/window.hpp>
#include <vesk_testing/recording_toolkit.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

namespace {

namespace present = vesk_core::present;
namespace tree = vesk_core::tree;
using present::PresentationMode;
using ::testing::ElementsAre;
using vesk_async::Task;
using vesk_core::testing::MainQueue;
using vesk_reactive::testing::on_fresh_thread;
using vesk_spec::present::Alert;
using vesk_spec::present::Button;
using vesk_spec::present::PresentResult;
using vesk_spec::present::PresentSpec;

// A tree over the recording back end, with the pump's presentation route, for one test thread.
class Backend {
 public:
  // The recording toolkit is moved into the tree, so the window has to be opened and the raw
  // pointer taken before install_tree. That pointer owns nothing and is good only while this tree
  // stays installed.
  Backend() {
    auto owned = std::make_unique<vesk_testing::RecordingToolkit>();
    toolkit = owned.get();
    vesk_spec::View view = toolkit->open_first_window(vesk_spec::WindowOptions{});
    tree::install_tree(std::make_unique<tree::Tree>(std::move(owned), view, 480, 640));
    // Whatever the toolkit emits goes through the tree's event queue. That makes
    // answer_presentation in a test take the same path as a native answer: sink, queue, pump,
    // route.
    toolkit->set_event_sink([](vesk_spec::NodeId node, const vesk_spec::Event& event) {
      tree::enqueue_native_event(node, event);
    });
    // The pump knows nothing of presentations by itself. Without this route a PresentationAnswered
    // event would not reach the pending request.
    tree::EventRoutes routes;
    present::plug_into(routes);
    tree::set_event_routes(std::move(routes));
  }
  // The toolkit pointer must not be used from here on. The queue is a member, so it is destroyed
  // only after this body has taken the tree and routes down.
  ~Backend() {
    tree::uninstall_tree();
    tree::set_event_routes({});
    vesk_reactive::recover_from_panic();
  }
  std::vector<std::string> log_of(std::string_view op) const { return toolkit->log_of(op); }

  // Answered tasks resume only when a test calls run_until_idle on this queue, which lets tests
  // check the state between an answer and the resumption.
  MainQueue queue;
  vesk_testing::RecordingToolkit* toolkit = nullptr;
};

// Only the title varies, so comparing a whole spec is enough to tell which request a test is
// looking at.
PresentSpec alert(std::string title) {
  return Alert{std::move(title), std::nullopt, {{"OK"}, {"Cancel"}}, 0};
}

// The spec is taken by value and lives in the coroutine, but the answer is a reference, so the
// caller's optional must outlive the task. It stays empty until co_await returns, which is how
// tests see whether the task has resumed.
Task<void> ask(PresentSpec spec, std::optional<PresentResult>& answer) {
  answer = co_await present::present(std::move(spec));
}

TEST(Presentations, LiveRequestsAreShownAndAnsweredThroughThePump) {
  on_fresh_thread([] {
    Backend backend;
    present::init_presentation_mode(PresentationMode::Live);
    std::optional<PresentResult> answer;
    // The task runs up to its co_await inside this call: the dialog is already logged below,
    // before any turn of the main queue.
    const present::TaskHandle handle = present::task(ask(alert("Delete?"), answer));
    EXPECT_THAT(backend.log_of("present"), ElementsAre("present 1"));
    EXPECT_EQ(backend.toolkit->presentations().at(1), alert("Delete?"));
    EXPECT_EQ(present::pending_presentation()->first, 1u);

    // The answer is emitted, pumped and matched to request 1 before this returns, so the request
    // is no longer pending on the next line. Only the resumption of the task waits for the queue.
    ASSERT_TRUE(backend.toolkit->answer_presentation(1, Button{0}));
    EXPECT_FALSE(present::pending_presentation());
    EXPECT_FALSE(answer) << "the task resumes on a later main-queue turn";
    backend.queue.run_until_idle();
    EXPECT_EQ(answer, PresentResult(Button{0}));
    EXPECT_TRUE(handle.is_finished());
  });
}

TEST(Presentations, RespondingToALiveRequestTakesTheNativeDialogDown) {
  on_fresh_thread([] {
    Backend backend;
    present::init_presentation_mode(PresentationMode::Live);
    std::optional<PresentResult> answer;
    present::task(ask(alert("Save?"), answer));
    // Here the answer does not come from the back end, so the dialog is still up and has to be
    // dismissed by id. The result is true only if the id was pending: the second answer to 1 and
    // the answer to 7 both give false and change nothing.
    EXPECT_TRUE(present::respond_presentation(1, Button{1}));
    EXPECT_THAT(backend.log_of("dismiss"), ElementsAre("dismiss 1"));
    EXPECT_FALSE(present::respond_presentation(1, Button{0})) << "already answered";
    EXPECT_FALSE(present::respond_presentation(7, Button{0})) << "never requested";
    backend.queue.run_until_idle();
    EXPECT_EQ(answer, PresentResult(Button{1}));
    // A late answer from the back end for the same id is dropped.
    backend.toolkit->emit(vesk_spec::NodeId::invalid(),
                          vesk_spec::Event::PresentationAnswered{1, Button{0}});
    // Runs the queue again so that a wrongly accepted late answer would have had its chance to
    // overwrite Button{1}.
    backend.queue.run_until_idle();
    EXPECT_EQ(answer, PresentResult(Button{1}));
  });
}

TEST(Presentations, ScriptedRequestsWaitForAutomationAndShowNothing) {
  on_fresh_thread([] {
    Backend backend;
    // Needs no tree access or prior init: with nothing pending, the mode can be set directly and
    // the call reports success.
    ASSERT_TRUE(present::set_presentation_mode(PresentationMode::Scripted));
    std::optional<PresentResult> first;
    std::optional<PresentResult> second;
    present::task(ask(alert("First"), first));
    present::task(ask(alert("Second"), second));
    EXPECT_THAT(backend.log_of("present"), ::testing::IsEmpty());
    // The newest request is the one automation sees.
    const auto pending = present::pending_presentation();
    ASSERT_TRUE(pending);
    EXPECT_EQ(pending->first, 2u);
    EXPECT_EQ(pending->second, alert("Second"));

    // An alert is answered with text here, and the task receives it as given: the kind of answer
    // is not checked against the spec. In scripted mode nothing was shown, so nothing is dismissed
    // either.
    EXPECT_TRUE(present::respond_presentation(2, vesk_spec::present::Text{"typed"}));
    EXPECT_THAT(backend.log_of("dismiss"), ::testing::IsEmpty());
    // Requests can be answered out of order. With 2 gone, the older request 1 becomes the newest
    // one pending, and only the second task resumes below.
    EXPECT_EQ(present::pending_presentation()->first, 1u);
    backend.queue.run_until_idle();
    EXPECT_EQ(second, PresentResult(vesk_spec::present::Text{"typed"}));
    EXPECT_FALSE(first);
  });
}

TEST(Presentations, AFutureNeverPolledShowsNothingButUsesItsId) {
  on_fresh_thread([] {
    Backend backend;
    present::init_presentation_mode(PresentationMode::Live);
    {
      // The id is handed out when the future is created, while the request is registered and shown
      // only once the future is awaited. The inner block drops the future before that happens.
      present::PresentFuture unused = present::present(alert("Never"));
      EXPECT_EQ(unused.id(), 1u);
    }
    EXPECT_FALSE(present::pending_presentation());
    // Id 1 is spent although its request never existed for the user, so the next future gets 2.
    EXPECT_EQ(present::present(alert("Next")).id(), 2u);
    EXPECT_THAT(backend.log_of("present"), ::testing::IsEmpty());
  });
}

TEST(Presentations, AFutureDroppedBeforeItsAnswerLeavesTheRequestPending) {
  on_fresh_thread([] {
    Backend backend;
    present::init_presentation_mode(PresentationMode::Live);
    std::optional<PresentResult> answer;
    const present::TaskHandle handle = present::task(ask(alert("Quit?"), answer));
    // Aborting ends the waiting task, not the request: the dialog stays up and still has to be
    // answered before it stops being pending.
    handle.abort();
    EXPECT_EQ(present::pending_presentation()->first, 1u);
    EXPECT_EQ(backend.toolkit->presentations().count(1), 1u) << "the dialog stays up";
    // The answer is accepted and clears the request, but there is no task left to resume, so the
    // optional stays empty.
    EXPECT_TRUE(backend.toolkit->answer_presentation(1, Button{0}));
    backend.queue.run_until_idle();
    EXPECT_FALSE(answer);
    EXPECT_FALSE(present::pending_presentation());
  });
}

TEST(Presentations, TheModeCannotChangeWhileADialogIsPending) {
  on_fresh_thread([] {
    Backend backend;
    present::init_presentation_mode(PresentationMode::Live);
    std::optional<PresentResult> answer;
    present::task(ask(alert("Pending"), answer));

    // A refusal leaves the old mode in force and carries its reason in error().
    const auto refused = present::set_presentation_mode(PresentationMode::Scripted);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "answer pending dialogs with respond before changing dialog_mode");
    EXPECT_EQ(present::presentation_mode(), PresentationMode::Live);
    // Setting the mode it already has always succeeds.
    EXPECT_TRUE(present::set_presentation_mode(PresentationMode::Live));

    // Answering is enough to unblock the mode change; the task itself has not resumed yet, as the
    // queue is run only at the end.
    ASSERT_TRUE(present::respond_presentation(1, Button{0}));
    EXPECT_TRUE(present::set_presentation_mode(PresentationMode::Scripted));
    EXPECT_EQ(present::presentation_mode(), PresentationMode::Scripted);
    // Lets the answered task finish while its optional is still in scope.
    backend.queue.run_until_idle();
  });
}

TEST(Presentations, TheModeComesFromTheEnvironmentOnceUnlessSetFirst) {
  struct Case {
    const char* value;  // null: unset
    PresentationMode expected;
  };
  // Only the exact text selects scripted mode. Different case, a trailing space, a byte that is
  // not valid UTF-8 and an unset variable all fall back to live.
  const Case cases[] = {{"scripted", PresentationMode::Scripted},
                        {"Scripted", PresentationMode::Live},
                        {"scripted ", PresentationMode::Live},
                        {"\xff", PresentationMode::Live},
                        {nullptr, PresentationMode::Live}};
  for (const Case& c : cases) {
    // The mode is fixed per thread, so each case needs a new one; the environment is shared by the
    // whole process, so each case sets or clears the variable itself.
    on_fresh_thread([&] {
      if (c.value) {
        ::setenv("VESK_TEST_DIALOGS", c.value, 1);
      } else {
        ::unsetenv("VESK_TEST_DIALOGS");
      }
      EXPECT_EQ(present::presentation_mode(), c.expected) << (c.value ? c.value : "(unset)");
      // Read once: neither the variable nor a later init changes it.
      ::setenv("VESK_TEST_DIALOGS", "scripted", 1);
      // In the first case the mode has been read as Scripted, and this Live is ignored. In the
      // others the variable now says scripted, and the mode still stays Live.
      present::init_presentation_mode(PresentationMode::Live);
      EXPECT_EQ(present::presentation_mode(), c.expected);
    });
  }
  // The opposite order: init comes before the first read, so the variable is not consulted even
  // though it asks for scripted mode.
  on_fresh_thread([] {
    ::setenv("VESK_TEST_DIALOGS", "scripted", 1);
    present::init_presentation_mode(PresentationMode::Live);
    EXPECT_EQ(present::presentation_mode(), PresentationMode::Live);
  });
  ::unsetenv("VESK_TEST_DIALOGS");
}

}  // namespace
