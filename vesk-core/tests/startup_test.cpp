// Start-up over the recording back end. The posters and the back end's identity are set once per
// process and DidExit is delivered once, so every launch runs in a child process of its own; the
// child fails (exit status 1) when one of its expectations failed, and what it wrote to standard
// error comes back to the test. Work that a test does inside the run loop is posted to the
// recording platform before the launch, at virtual times after start-up.
#include "../src/lifecycle/lifecycle_internal.hpp"
#include "../src/startup/startup_internal.hpp"
#include "support/child_process.hpp"

#include <vesk_core/ambient/ambient.hpp>
#include <vesk_core/build.hpp>
#include <vesk_core/frame.hpp>
#include <vesk_core/lifecycle.hpp>
#include <vesk_core/nav/nav.hpp>
#include <vesk_core/present.hpp>
#include <vesk_core/startup.hpp>
#include <vesk_core/tree/access.hpp>
#include <vesk_core/tree/events.hpp>

#include <vesk_async/task.hpp>
#include <vesk_log/capture.hpp>
#include <vesk_log/fatal.hpp>
#include <vesk_process/ffi_guard.hpp>
#include <vesk_process/routes.hpp>
#include <vesk_reactive/effect.hpp>
#include <vesk_reactive/flush.hpp>
#include <vesk_reactive/posting.hpp>
#include <vesk_reactive/signal.hpp>
#include <vesk_reactive/tasks.hpp>
#include <vesk_spec/event.hpp>
#include <vesk_spec/platform.hpp>
#include <vesk_spec/props.hpp>
#include <vesk_testing/recording_platform.hpp>
#include <vesk_testing/recording_toolkit.hpp>

#include <fmt/core.h>
#include <fmt/ranges.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace vesk_core::testing {
namespace {

using namespace std::chrono_literals;
using build::BuildCx;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using tree::RNode;
using vesk_spec::Event;
using vesk_spec::Lifecycle;
using vesk_spec::NodeId;
using vesk_spec::SizeClass;
using vesk_spec::WindowOptions;
using vesk_testing::RecordingPlatform;
using vesk_testing::RecordingToolkit;
namespace props = vesk_spec::props;

// The whole text is compared, including the cause at its end: "boom" is what the failing job in
// the posted-jobs test throws. A change of wording in the warning has to be made here too.
constexpr std::string_view kContainedPost =
    "a posted main-thread task panicked and was contained — the app continues, but reactive/UI "
    "state may be inconsistent until the next interaction. Cause: boom";

// ---- A launch in a child process ----

using vesk_core::testing_support::ChildRun;
using vesk_core::testing_support::count_of;
using vesk_core::testing_support::in_child;

// What happened, in order (one child process at a time uses it).
std::vector<std::string> g_journal;

void note(std::string line) {
  g_journal.push_back(std::move(line));
}

// The back end of one launch; the toolkit belongs to the tree once the loop started.
struct Backend {
  // Members are initialised in the order they are declared, so `owned` exists before `toolkit`
  // takes its address. Declaring `toolkit` ahead of `owned` would read a pointer that is not built
  // yet.
  explicit Backend(std::string key = "mock")
      : owned(std::make_unique<RecordingToolkit>(std::move(key))), toolkit(owned.get()) {}

  // Runs `step` inside the run loop, `ms` milliseconds of virtual time after start-up.
  void at(std::uint64_t ms, std::function<void()> step) {
    // Posting works before the launch because the recording platform keeps the job until its loop
    // runs. A step usually captures the test's locals by reference, so those must stay alive until
    // `launch` returns.
    platform->post_delayed(static_cast<std::uint32_t>(ms), [step = std::move(step)] { step(); });
  }

  // Works once per Backend: `owned` is moved out, and a second call would pass a null toolkit,
  // which launch_with refuses. The platform is shared instead, so a test can still ask it for its
  // options, time and number of runs afterwards.
  void launch(WindowOptions options, RootBuilder root) {
    launch_with(std::move(owned), platform, std::move(options), std::move(root));
  }

  std::shared_ptr<RecordingPlatform> platform = std::make_shared<RecordingPlatform>();
  std::unique_ptr<RecordingToolkit> owned;
  // Stays usable after `launch` has moved `owned` away, but only as long as the tree that took the
  // toolkit exists. Tests read it before they call uninstall_tree.
  RecordingToolkit* toolkit;
};

// The node is returned by value, so a caller can compare it or turn it into an id after the tree
// access has ended.
RNode tree_root() {
  return tree::with_tree([](tree::TreeOps& tree) { return tree.root_node(); });
}

// A label whose text follows a signal; the node and the signal are kept for the test.
struct Following {
  RNode node;
  // Empty until the root builder has run, since the signal is created there. Steps posted with
  // `at` come after that and may dereference it.
  std::optional<vesk_reactive::Signal<std::string>> text;
  vesk_reactive::Scope scope;
};
// Filled by the builder from following_label. Nothing resets it, which is enough because each
// launch has a child process of its own.
Following g_label;

// The returned builder creates the signal, the leaf and an effect that copies the signal into the
// leaf. The effect runs once during the build, so "effect first" follows "root builder" in every
// journal that uses this root.
RootBuilder following_label() {
  return [] {
    note("root builder");
    return build::AnyPiece(build::PieceFn{[](BuildCx& cx) {
      // Taken while the piece is being built, so it is the scope the root piece belongs to; the
      // first launch test checks that this is not the root scope.
      g_label.scope = vesk_reactive::Scope::current();
      vesk_reactive::Signal<std::string> text("first");
      g_label.text = text;
      const RNode node = cx.leaf("vesk.label", props::LabelProps{.text = "first"}, {});
      g_label.node = node;
      // The local handle ends with the builder, yet the effect goes on following the signal: later
      // tests expect "effect second" long after the build.
      vesk_reactive::Effect follow([text, node] {
        // This read is what subscribes the effect to the signal. The text is noted before it is
        // moved into the patch.
        std::string now = text.get();
        note("effect " + now);
        // The effect can also run while the tree is in use or after it was uninstalled. The `try_`
        // form lets the turn end without an exception in both cases, which one of the tests relies
        // on.
        tree::try_with_tree([&](tree::TreeOps& tree) {
          tree.patch(node, props::LabelPatch{props::LabelPatch::Text{std::move(now)}}, true);
        });
      });
      return node;
    }});
  };
}

// Gives nullopt when the toolkit has no view for the node, so a comparison with an expected frame
// fails instead of dereferencing null. The frame is copied, which lets a test keep it while later
// turns change the view.
std::optional<vesk_geometry::Rect> frame_of(RecordingToolkit* toolkit, RNode node) {
  const vesk_testing::RecordedView* view = toolkit->view_of(tree::to_node_id(node));
  if (view == nullptr) return std::nullopt;
  return view->frame;
}

// Call it before the launch; a handler registered later would miss WillLaunch. Each kind gets its
// own handler, which notes the name of the event.
void note_lifecycle(std::initializer_list<Lifecycle> kinds) {
  for (const Lifecycle kind : kinds) {
    lifecycle::on_lifecycle(kind, [kind] { note(std::string(lifecycle::name_of(kind))); });
  }
}

// Services that note each call; the navigation answers come from the arguments.
startup::LaunchServices noting_services(std::optional<std::string> deep_link = std::nullopt,
                                        bool routes_match = true) {
  // Every service is filled in here. Those that return something give fixed answers, so the
  // journal shows both that a service was called and what start-up did with its answer.
  startup::LaunchServices services;
  services.decorate_window_title = [](std::string_view title) {
    note(fmt::format("decorate {}", title));
    return "[dev] " + std::string(title);
  };
  services.set_launch_options = [](const WindowOptions& options) {
    note(fmt::format("set_launch_options {} {}x{}", options.title, options.width, options.height));
  };
  // Checks its arguments and not just the call: the node must be the tree's root, and the scope
  // must be alive and not the root scope. A wrong window gives a different journal line, which
  // fails the exact comparison of the journal.
  services.adopt_initial_window = [](RNode root, vesk_reactive::Scope scope) {
    note(root == tree_root() && scope.is_alive() && scope != vesk_reactive::Scope::root()
             ? "adopt_initial_window"
             : "adopt_initial_window with the wrong window");
  };
  services.install_dock_menu = [] { note("install_dock_menu"); };
  services.boot_sync = [] { note("boot_sync"); };
  services.dispatch_undo_invoke = [](bool redo) { note(redo ? "redo" : "undo"); };
  services.dispatch_edit_invoke = [](vesk_spec::EditOp op) {
    note(fmt::format("edit {}", static_cast<int>(op)));
  };
  // Returns one file, so that the journal can show it being handed on to request_open_files.
  services.take_launch_files = [] {
    note("take_launch_files");
    return std::vector<std::string>{"/tmp/a.txt"};
  };
  services.request_open_files = [](std::vector<std::string> files) {
    note(fmt::format("request_open_files {}", fmt::join(files, ",")));
  };
  services.drain_open_files = [] { note("drain_open_files"); };
  services.request_open_url = [](std::string url) { note("request_open_url " + url); };
  services.drain_urls = [] { note("drain_urls"); };
  services.install_route_notifier = [] { note("install_route_notifier"); };
  services.launch_deeplink = [deep_link] {
    note("launch_deeplink");
    return deep_link;
  };
  // With `routes_match` false the route counts as unknown, which is how a test gets the warning
  // about a deep link that matches nothing.
  services.navigate = [routes_match](std::string_view route) {
    note(fmt::format("navigate {}", route));
    return routes_match;
  };
  // There is a pending request on every call, so a journal with this line but without "navigate
  // pending" shows that the request was taken and dropped.
  services.take_requested_route = [] {
    note("take_requested_route");
    return std::optional<std::string>("pending");
  };
  // Notes nothing, unlike its neighbours, so calls to it do not appear in the expected journals.
  services.current_route = [] { return std::optional<std::string>("today"); };
  services.handle_route_request = [](std::string_view route) {
    note(fmt::format("handle_route_request {}", route));
  };
  // The quotes make an empty script visible: it is noted as "autodrive ''".
  services.autodrive = [](std::string_view script) { note(fmt::format("autodrive '{}'", script)); };
  return services;
}

// ---- Rules applied before the run loop ----

TEST(WindowSizeRule, ReadsTwoPositiveNumbersAroundTheFirstLowerCaseX) {
  struct Case {
    std::string_view value;
    std::optional<vesk_geometry::Size> size;
  };
  // The text is split at the first lower-case x. "10x20x30" leaves "20x30" as the height, which is
  // no number; "0x500" is a width of zero, not a hexadecimal number; "+-5x5" has one sign too
  // many. Blanks around either number are accepted, a tab included.
  const Case cases[] = {
      {"1024x768", vesk_geometry::Size{1024, 768}},
      {" 1024 x\t768 ", vesk_geometry::Size{1024, 768}},
      {"1e3x500", vesk_geometry::Size{1000, 500}},
      {"+12.5x.5", vesk_geometry::Size{12.5, 0.5}},
      {"1024X768", std::nullopt},
      {"1024", std::nullopt},
      {"1024x", std::nullopt},
      {"0x500", std::nullopt},
      {"-5x500", std::nullopt},
      {"nanx600", std::nullopt},
      {"a1024xb768", std::nullopt},
      {"10x20x30", std::nullopt},
      {"+-5x5", std::nullopt},
      {"nan(1)x5", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(startup::detail::window_size_from(c.value), c.size) << c.value;
  }
  // The words for infinity are numbers greater than zero.
  EXPECT_TRUE(startup::detail::window_size_from("infx5"));
}

// No launch happens here, so the test stays in its own process. That is why it has to undo what it
// changes, the services and VESK_WINDOW, before it ends.
TEST(LaunchOptions, TakeTheNameFromTheUndecoratedTitleAndTheSizeFromTheEnvironment) {
  startup::LaunchServices services;
  services.decorate_window_title = [](std::string_view title) {
    return "[dev] " + std::string(title);
  };
  startup::set_launch_services(std::move(services));
  struct Case {
    std::string title;
    std::optional<std::string> name;
    // Null means that the variable is not set at all, which differs from a value that cannot be
    // read as a size.
    const char* window;
    std::optional<std::string> settled_name;
    std::string settled_title;
    double width;
    double height;
  };
  // An explicit name wins over the title: "Planner" stays although the title is "Tarnwick".
  // Without one the name is "Tarnwick", not "[dev] Tarnwick", so it is taken before the
  // decoration. An empty title gives no name but is still decorated. "900X600" has no lower-case
  // x, so the default of 480 by 640 remains.
  const Case cases[] = {
      {"Tarnwick", std::nullopt, nullptr, "Tarnwick", "[dev] Tarnwick", 480, 640},
      {"", std::nullopt, nullptr, std::nullopt, "[dev] ", 480, 640},
      {"Tarnwick", "Planner", "900x600", "Planner", "[dev] Tarnwick", 900, 600},
      {"Tarnwick", std::nullopt, "900X600", "Tarnwick", "[dev] Tarnwick", 480, 640},
  };
  for (const Case& c : cases) {
    if (c.window != nullptr) {
      ::setenv("VESK_WINDOW", c.window, 1);
    } else {
      ::unsetenv("VESK_WINDOW");
    }
    WindowOptions options;
    options.title = c.title;
    options.app_name = c.name;
    startup::detail::settle_launch_options(options);
    EXPECT_EQ(options.app_name, c.settled_name) << c.title;
    EXPECT_EQ(options.title, c.settled_title);
    EXPECT_EQ(options.width, c.width);
    EXPECT_EQ(options.height, c.height);
  }
  ::unsetenv("VESK_WINDOW");
  // Puts back empty services for the tests that follow, and at the same time prepares the last
  // check: without a decorating service the title stays as it was.
  startup::set_launch_services({});
  WindowOptions plain;
  plain.title = "Tarnwick";
  startup::detail::settle_launch_options(plain);
  EXPECT_EQ(plain.title, "Tarnwick");
}

// Asks event_routes directly, without a launch, so a route that is left out shows up here rather
// than as a handler that is silently never called.
TEST(EventRoutes, StartUpRoutesLifecycleEventsAndGestures) {
  const tree::EventRoutes routes = startup::detail::event_routes();
  EXPECT_TRUE(routes.lifecycle);
  EXPECT_TRUE(routes.gestures);
  EXPECT_TRUE(routes.gesture_report);
}

TEST(BackendIdentity, KeepsTheFirstTextStored) {
  // A local object, so the identity of the process is left alone. `set` tells whether it stored
  // the text: the second call returns false and the first text stays.
  SetOnceText text;
  EXPECT_EQ(text.get(), std::nullopt);
  EXPECT_TRUE(text.set("macos-appkit"));
  EXPECT_FALSE(text.set("other"));
  EXPECT_EQ(text.get(), "macos-appkit");
}

// Each call leaves out one of the three arguments and expects the same message. The exception
// reaches the caller, so no child process is needed.
TEST(LaunchWith, NeedsAToolkitAPlatformAndARootBuilder) {
  constexpr std::string_view kMessage =
      "vesk-core: launch_with needs a toolkit, a platform and a root builder";
  EXPECT_THAT(
      [] { launch_with(nullptr, std::make_shared<RecordingPlatform>(), {}, following_label()); },
      ::testing::ThrowsMessage<vesk::FatalError>(::testing::StrEq(kMessage)));
  EXPECT_THAT(
      [] { launch_with(std::make_unique<RecordingToolkit>(), nullptr, {}, following_label()); },
      ::testing::ThrowsMessage<vesk::FatalError>(::testing::StrEq(kMessage)));
  EXPECT_THAT(
      [] {
        launch_with(std::make_unique<RecordingToolkit>(), std::make_shared<RecordingPlatform>(), {},
                    nullptr);
      },
      ::testing::ThrowsMessage<vesk::FatalError>(::testing::StrEq(kMessage)));
}

// ---- The main path ----

TEST(Startup, BuildsTheRootPieceInTheFirstWindowAndLaysItOutAfterEveryTurn) {
  const ChildRun run = in_child([] {
    Backend backend;
    note_lifecycle({Lifecycle::WillLaunch, Lifecycle::DidLaunch, Lifecycle::DidExit});
    // Both frames are copied inside the loop and compared after it. They are declared ahead of the
    // steps that write them through references.
    std::optional<vesk_geometry::Rect> first_frame;
    backend.at(10, [&] {
      first_frame = frame_of(backend.toolkit, g_label.node);
      // A later turn: the label measures smaller and its text changes; the write asks the
      // scheduler for a flush instead of running the effect now.
      backend.toolkit->answers().measured["vesk.label"] = vesk_geometry::Size{120, 30};
      // "written" comes before "effect second" in the journal below, which shows that the write
      // only schedules the effect. An effect run by the write itself would swap the two lines.
      g_label.text->set("second");
      note("written");
    });
    std::optional<vesk_geometry::Rect> second_frame;
    // Ten milliseconds of virtual time later the turn started by the write has ended, so this
    // reads the frame laid out from the new measurement.
    backend.at(20, [&] { second_frame = frame_of(backend.toolkit, g_label.node); });
    backend.launch(WindowOptions{}, following_label());

    EXPECT_THAT(g_journal, ElementsAre("WillLaunch", "root builder", "effect first", "DidLaunch",
                                       "written", "effect second", "DidExit"));
    const RNode root = tree_root();
    EXPECT_EQ(tree::with_tree([&](tree::TreeOps& tree) { return tree.parent_of(g_label.node); }),
              root);
    // Before a measured size is set the label fills the window's default 480 by 640. Once the
    // toolkit answers 120 by 30, the next layout gives it that size at the same origin.
    EXPECT_EQ(first_frame, (vesk_geometry::Rect{{0, 0}, {480, 640}}));
    EXPECT_EQ(second_frame, (vesk_geometry::Rect{{0, 0}, {120, 30}}));
    EXPECT_EQ(
        tree::with_tree([](tree::TreeOps& tree) { return tree.node_probe(g_label.node); })->text,
        "second");
    // One patch comes from the effect's first run during the build and one from "second". A third
    // would mean that the effect ran more often than the signal changed.
    EXPECT_EQ(backend.toolkit->view_of(tree::to_node_id(g_label.node))->patches().size(), 2u);
    // The event sink was installed before anything was realised.
    const auto& log = backend.toolkit->log();
    ASSERT_FALSE(log.empty());
    // If the sink had never been installed, `sink` would be the end of the log and the comparison
    // below would fail.
    const auto sink = std::find(log.begin(), log.end(), "set_event_sink");
    const auto realize = std::find_if(log.begin(), log.end(), [](const std::string& line) {
      return line.starts_with("realize vesk.label");
    });
    EXPECT_LT(sink, realize);
    // The root piece belongs to the window scope, a child of the root scope.
    EXPECT_TRUE(g_label.scope.is_alive());
    EXPECT_NE(g_label.scope, vesk_reactive::Scope::root());
    // A width of 480 lies below the 600 where Medium begins, and a height of 640 lies above the
    // 480 where Medium begins. The size-class test further down checks both limits.
    EXPECT_EQ(ambient::window_size_class_untracked(root),
              (SizeClass{vesk_spec::WidthClass::Compact, vesk_spec::HeightClass::Medium}));
    EXPECT_EQ(backend_name(), "vesk-recording");
    EXPECT_EQ(toolkit_key(), "mock");
    EXPECT_EQ(backend.platform->runs(), 1u);
    EXPECT_TRUE(vesk_process::ffi_guard::has_recovery());
  });
  // The expectations inside the lambda fail in the child, so this process learns of them only
  // through the exit status. The child's standard error is attached because it holds the actual
  // failure messages.
  EXPECT_TRUE(run.passed()) << run.stderr_text;
}

TEST(Startup, ATurnThatEndsWhileTheTreeIsInUseOrGoneLeavesTheLayoutForLater) {
  const ChildRun run = in_child([] {
    Backend backend;
    // The loop has already returned here, but the tree and its toolkit are still installed. The
    // test can therefore end turns itself with flush_sync.
    backend.launch(WindowOptions{}, following_label());
    backend.toolkit->answers().measured["vesk.label"] = vesk_geometry::Size{50, 10};
    g_label.text->set("inside");
    // The turn ends inside a tree access: no layout now, and no failure.
    EXPECT_NO_THROW(tree::with_tree([](tree::TreeOps&) { vesk_reactive::flush_sync(); }));
    // The toolkit already measures 50 by 10, so the old frame proves that no layout ran during the
    // access.
    EXPECT_EQ(frame_of(backend.toolkit, g_label.node), (vesk_geometry::Rect{{0, 0}, {480, 640}}));
    // The next turn lays out.
    g_label.text->set("later");
    vesk_reactive::flush_sync();
    // Read before the tree is uninstalled, since the toolkit goes with it. Nothing below uses
    // `backend.toolkit`.
    EXPECT_EQ(frame_of(backend.toolkit, g_label.node), (vesk_geometry::Rect{{0, 0}, {50, 10}}));
    // Without a tree a turn still ends.
    tree::uninstall_tree();
    g_label.text->set("gone");
    EXPECT_NO_THROW(vesk_reactive::flush_sync());
  });
  EXPECT_TRUE(run.passed()) << run.stderr_text;
}

TEST(Startup, PostedJobsEnterTheTreeAndTheirFailuresAreContained) {
  const ChildRun run = in_child([] {
    // Created before the launch, so that warnings from the whole start-up are included in the
    // exact comparison at the end.
    vesk_log::Capture capture;
    Backend backend;
    // The jobs are posted from DidLaunch, when the posters are in place. The first one throws; the
    // second shows that the queue goes on after a contained failure.
    lifecycle::on_lifecycle(Lifecycle::DidLaunch, [&] {
      vesk_reactive::on_main([] { throw std::runtime_error("boom"); });
      vesk_reactive::on_main([] { note("after the failure"); });
      // DidLaunch happens at virtual time zero, so a delay of 50 is expected to end at exactly 50
      // ms. The clock is virtual, which makes an exact comparison possible.
      vesk_reactive::on_main_delayed(50, [&] {
        note(fmt::format("delayed at {}ms", std::chrono::duration_cast<std::chrono::milliseconds>(
                                                backend.platform->now())
                                                .count()));
      });
    });
    // A job posted while the tree is in use waits for the end of that access.
    backend.at(10, [&] {
      vesk_reactive::on_main([] { note("posted during the access"); });
      // run_ready brings the posted job up while the access is still open. Jobs enter the tree, so
      // running it at once would be a nested access; the journal shows it only after "access
      // ends".
      tree::with_tree([&](tree::TreeOps&) {
        backend.platform->run_ready();
        note("access ends");
      });
    });
    backend.launch(WindowOptions{}, following_label());

    EXPECT_THAT(g_journal,
                ElementsAre("root builder", "effect first", "after the failure", "access ends",
                            "posted during the access", "delayed at 50ms"));
    EXPECT_THAT(capture.messages(vesk_log::Level::Warn), ElementsAre(std::string(kContainedPost)));
  });
  EXPECT_TRUE(run.passed()) << run.stderr_text;
}

// The name is taken by value because a coroutine keeps its parameters in its own frame. A
// reference to the caller's temporary would dangle once the task resumes after the sleep.
vesk_async::Task<void> sleeper(std::string name, std::uint32_t ms) {
  note(name + " started");
  co_await present::sleep(ms);
  note(name + " resumed");
}

TEST(Startup, TasksRunThroughTheSpawnerAndFramesThroughTheTree) {
  const ChildRun run = in_child([] {
    Backend backend;
    std::optional<frame::FrameHandle> frame_handle;
    lifecycle::on_lifecycle(Lifecycle::DidLaunch, [&] {
      // Dropping the returned handle does not stop the task: "kept resumed" is still expected. The
      // task runs up to its first sleep inside spawn_local, hence "kept started" before "spawned".
      static_cast<void>(vesk_reactive::spawn_local(sleeper("kept", 30)));
      note("spawned");
      // The task has already started when it is aborted, so "aborted started" is in the journal
      // while its resumption at 20 ms never appears.
      vesk_reactive::AbortTask abort = vesk_reactive::spawn_local(sleeper("aborted", 20));
      abort();
      // The handle is stored outside the handler and so lives on after DidLaunch, until the test
      // ends.
      frame_handle = frame::request([](const frame::Frame&) { note("frame"); });
    });
    std::size_t pending_frames = 0;
    // At 5 ms both sleeps are still pending, so "frame" comes ahead of "kept resumed" at 30 ms.
    // The count is read first because delivering the frame uses up the request.
    backend.at(5, [&] {
      pending_frames = backend.toolkit->pending_frames();
      backend.toolkit->deliver_frame(vesk_spec::FrameStamp{std::nullopt, 1.5});
    });
    backend.launch(WindowOptions{}, following_label());

    EXPECT_THAT(g_journal, ElementsAre("root builder", "effect first", "kept started", "spawned",
                                       "aborted started", "frame", "kept resumed"));
    EXPECT_EQ(pending_frames, 1u);
  });
  EXPECT_TRUE(run.passed()) << run.stderr_text;
}

// ---- Services around DidLaunch ----

TEST(Startup, CallsTheServicesInOrderAndQueuesLaunchDocumentsPastDidLaunch) {
  const ChildRun run = in_child([] {
    vesk_log::Capture capture;
    ::setenv("VESK_OPEN_URL", "tarnwick://today", 1);
    ::setenv("VESK_AUTODRIVE", "", 1);
    // "nowhere" together with `false` is a launch link that no route takes, which leads to the
    // warning checked below.
    startup::set_launch_services(noting_services("nowhere", false));
    Backend backend;
    note_lifecycle({Lifecycle::WillLaunch, Lifecycle::DidLaunch, Lifecycle::DidExit});
    std::chrono::nanoseconds autodrive_time{};
    // Works on a copy of the installed services and stores it again. The old function is copied
    // into `noted` before the new one is assigned, so the wrapper records the time and then still
    // writes the usual journal line.
    startup::LaunchServices services = *startup::launch_services();
    services.autodrive = [&, noted = services.autodrive](std::string_view script) {
      autodrive_time = backend.platform->now();
      noted(script);
    };
    startup::set_launch_services(std::move(services));
    WindowOptions options;
    options.title = "Tarnwick";
    backend.launch(std::move(options), following_label());

    // Files and links are requested before DidLaunch and drained after it. "take_requested_route"
    // without a following "navigate pending" shows that a launch link replaces the pending request
    // even when it matches no route. The empty VESK_AUTODRIVE still runs a script, because the
    // variable is set.
    EXPECT_THAT(
        g_journal,
        ElementsAre("decorate Tarnwick", "set_launch_options [dev] Tarnwick 480x640", "WillLaunch",
                    "adopt_initial_window", "root builder", "effect first", "install_dock_menu",
                    "boot_sync", "take_launch_files", "request_open_files /tmp/a.txt",
                    "request_open_url tarnwick://today", "install_route_notifier", "DidLaunch",
                    "drain_open_files", "drain_urls", "launch_deeplink", "navigate nowhere",
                    "take_requested_route", "autodrive ''", "DidExit"));
    // The automation waits 800 ms of virtual time after start-up; the next but one test checks the
    // same limit from below.
    EXPECT_EQ(autodrive_time, 800ms);
    EXPECT_THAT(capture.messages(vesk_log::Level::Warn),
                ElementsAre("launch deep link \"nowhere\" did not match a route"));
    // The window of the run loop has the decorated title; the launch is recorded with the name.
    EXPECT_EQ(backend.platform->launch_options()->title, "[dev] Tarnwick");
    // The macro is a string literal that the preprocessor pastes into the text. The name is the
    // undecorated "Tarnwick", whereas the window's title has the prefix.
    EXPECT_THAT(capture.messages(vesk_log::Level::Info),
                Contains(HasSubstr("Clean exit for Tarnwick (" VESK_CORE_BUILD_KIND ")")));
  });
  EXPECT_TRUE(run.passed()) << run.stderr_text;
}

TEST(Startup, WithoutItsVariablesOpensNoLinkAndRunsNoAutomation) {
  const ChildRun run = in_child([] {
    vesk_log::Capture capture;
    // The deep link comes from the service here and matches, so the test expects the navigation
    // but no warning.
    startup::set_launch_services(noting_services("today", true));
    Backend backend;
    backend.launch(WindowOptions{.title = ""}, following_label());

    // Searches for parts of lines, so a call with any argument at all would fail. The test sets
    // neither variable itself and expects an environment without them; other tests set them only
    // in their child processes.
    EXPECT_THAT(g_journal, Not(Contains(HasSubstr("request_open_url"))));
    EXPECT_THAT(g_journal, Not(Contains(HasSubstr("autodrive"))));
    EXPECT_THAT(g_journal, Contains("navigate today"));
    EXPECT_THAT(capture.messages(vesk_log::Level::Warn), ElementsAre());
    // An empty title gives no application name; the launch is recorded with the empty name.
    EXPECT_EQ(backend.platform->launch_options()->app_name, std::nullopt);
    EXPECT_THAT(capture.messages(vesk_log::Level::Info),
                Contains(HasSubstr("Clean exit for the app (" VESK_CORE_BUILD_KIND ")")));
  });
  EXPECT_TRUE(run.passed()) << run.stderr_text;
}

TEST(Startup, RunsTheAutomationScriptThroughTheBuiltInStepsUnlessReplaced) {
  const ChildRun run = in_child([] {
    vesk_log::Capture capture;
    ::setenv("VESK_AUTODRIVE", "greeting:tap;ghost:press;greeting:press", 1);
    Backend backend;
    // The id and the handler can be attached only once the tree exists, and they must be there
    // before the script starts at 800 ms. A step at 10 ms meets both conditions.
    backend.at(10, [] {
      tree::with_tree([](tree::TreeOps& tree) {
        tree.set_id(g_label.node, "greeting");
        tree.on_event(
            g_label.node,
            std::make_shared<const std::function<void(const Event&)>>([](const Event& event) {
              if (const auto* tap = std::get_if<Event::Tap>(&event)) {
                note(fmt::format("tap {} {}", tap->point.x, tap->point.y));
              } else if (std::holds_alternative<Event::Activated>(event)) {
                note("press");
              }
            }));
      });
    });
    // Sits one millisecond before the script is due. If the automation started early, "tap" would
    // come before this line.
    backend.at(799, [] { note("799 ms"); });
    backend.launch(WindowOptions{}, following_label());

    // The tap lands in the middle of the label, which fills the window: half of 480 by 640 is 240,
    // 320. The unknown id "ghost" costs one warning, and the step after it still runs.
    EXPECT_THAT(g_journal,
                ElementsAre("root builder", "effect first", "799 ms", "tap 240 320", "press"));
    EXPECT_THAT(capture.messages(vesk_log::Level::Warn),
                ElementsAre("vesk autodrive: id \"ghost\" not found"));
  });
  EXPECT_TRUE(run.passed()) << run.stderr_text;
}

// The navigation the services are connected to by default: a sidebar that takes "today" and
// "inbox" and notes what it is asked; what it shows is a signal, as in a real sidebar.
RootBuilder sidebar_root() {
  return [] {
    return build::AnyPiece(build::PieceFn{[](BuildCx& cx) {
      // Starts empty, which `segments` reports as no segments at all rather than as one empty
      // segment.
      vesk_reactive::Signal<std::string> shown{std::string()};
      nav::NavController sidebar;
      sidebar.navigate_to = [shown](std::string_view segment) {
        note(fmt::format("navigate_to {}", segment));
        // Returning false reports the route as not matched and leaves the shown segment alone. The
        // note above is written in either case, so the journal also contains refused routes.
        if (segment != "today" && segment != "inbox") return false;
        shown.set(std::string(segment));
        return true;
      };
      sidebar.back = [] { return false; };
      // Reads without tracking, so whoever asks for the key does not come to depend on the signal.
      sidebar.key = [shown] { return shown.get_untracked(); };
      sidebar.push = [](std::string_view) { return false; };
      sidebar.segments = [shown] {
        std::string now = shown.get_untracked();
        return now.empty() ? std::vector<std::string>{} : std::vector<std::string>{now};
      };
      sidebar.layer = [] { return std::uint64_t{0}; };
      sidebar.is_active = [] { return true; };
      // Registered while the root piece is built, so the sidebar is already there when start-up
      // applies the launch route.
      nav::register_nav(std::move(sidebar));
      return cx.leaf("vesk.label", props::LabelProps{.text = "sidebar"}, {});
    }});
  };
}

TEST(Startup, TheEnvironmentDeepLinkWinsAndAPendingRequestIsDroppedUnapplied) {
  const ChildRun run = in_child([] {
    vesk_log::Capture capture;
    ::setenv("VESK_DEEPLINK", "today", 1);
    // Stored before the launch, so it is pending when start-up looks. The test expects it to be
    // gone afterwards although "inbox" was never navigated to.
    vesk_process::routes::request("inbox");
    Backend backend;
    std::vector<std::string> routes;
    // The toolkit's log is copied from inside the loop, after start-up has navigated.
    backend.at(10, [&] { routes = backend.toolkit->log_of("set_route"); });
    backend.launch(WindowOptions{}, sidebar_root());

    EXPECT_THAT(g_journal, ElementsAre("navigate_to today"));
    EXPECT_EQ(vesk_process::routes::requested(), std::nullopt);
    EXPECT_THAT(routes, ElementsAre("set_route today"));
    EXPECT_THAT(capture.messages(vesk_log::Level::Warn), ElementsAre());
  });
  EXPECT_TRUE(run.passed()) << run.stderr_text;
}

TEST(Startup, APendingRequestOpensOnceAndLaterRequestsArriveFromAnyThread) {
  const ChildRun run = in_child([] {
    vesk_log::Capture capture;
    ::unsetenv("VESK_DEEPLINK");
    vesk_process::routes::request("inbox");
    Backend backend;
    std::vector<std::string> routes;
    // Joining the thread makes sure that the request has been made before the step ends. The two
    // requests are 10 ms apart, which fixes their order in the journal.
    backend.at(10, [] { std::thread([] { nav::request_route("today"); }).join(); });
    backend.at(20, [] { std::thread([] { nav::request_route("nowhere"); }).join(); });
    backend.at(30, [&] { routes = backend.toolkit->log_of("set_route"); });
    backend.launch(WindowOptions{}, sidebar_root());

    EXPECT_THAT(g_journal,
                ElementsAre("navigate_to inbox", "navigate_to today", "navigate_to nowhere"));
    // "nowhere" reached the sidebar but was refused, so the toolkit is told of two routes and not
    // three; the third leaves only a warning.
    EXPECT_THAT(routes, ElementsAre("set_route inbox", "set_route today"));
    EXPECT_THAT(capture.messages(vesk_log::Level::Warn),
                ElementsAre("requested route \"nowhere\" did not match"));
  });
  EXPECT_TRUE(run.passed()) << run.stderr_text;
}

TEST(Startup, TheWindowRootTakesUndoEditResizeAndRouteRequests) {
  const ChildRun run = in_child([] {
    startup::set_launch_services(noting_services());
    Backend backend;
    note_lifecycle({Lifecycle::DidBecomeActive});
    std::optional<SizeClass> classes;
    std::optional<vesk_geometry::Rect> frame;
    backend.at(10, [&] {
      const NodeId root = tree::to_node_id(tree_root());
      // Drops the lines of start-up itself, so the journal compared below holds only what the
      // emitted events caused.
      g_journal.clear();
      // Undo, edit and lifecycle events belong to no node and are emitted with the invalid id,
      // whereas resizing and route requests are addressed to the window's root.
      backend.toolkit->emit(NodeId::invalid(), Event{Event::UndoRedo{.redo = true}});
      backend.toolkit->emit(NodeId::invalid(), Event{Event::Edit{vesk_spec::EditOp::Paste}});
      backend.toolkit->emit(root, Event{Event::WindowResized{{1300, 950}}});
      backend.toolkit->emit(root, Event{Event::RouteRequested{"today/task"}});
      // The root does nothing with this event, and the expected journal has no line for it.
      backend.toolkit->emit(root, Event{Event::Activated{}});
      // Lifecycle events of the back end reach the lifecycle handlers.
      backend.toolkit->emit(NodeId::invalid(),
                            Event{Event::LifecycleChanged{Lifecycle::DidBecomeActive}});
      // Read in the same step as the resize, so both the size classes and the layout have to be up
      // to date by the time `emit` returns.
      classes = ambient::window_size_class_untracked(tree_root());
      frame = frame_of(backend.toolkit, g_label.node);
    });
    backend.launch(WindowOptions{}, following_label());

    EXPECT_THAT(g_journal, ElementsAre("redo", "edit 2", "handle_route_request today/task",
                                       "DidBecomeActive"));
    // 1300 lies between the 1024 that is Expanded and the 1600 that is ExtraLarge in the next
    // test, and a height of 950 is above the 900 that is Expanded there.
    EXPECT_EQ(classes, (SizeClass{vesk_spec::WidthClass::Large, vesk_spec::HeightClass::Expanded}));
    EXPECT_EQ(frame, (vesk_geometry::Rect{{0, 0}, {1300, 950}}));
  });
  EXPECT_TRUE(run.passed()) << run.stderr_text;
}

TEST(Startup, SizeClassesOfTheFirstWindowFollowItsContentSize) {
  struct Case {
    const char* window;
    SizeClass classes;
  };
  using vesk_spec::HeightClass;
  using vesk_spec::WidthClass;
  // The first two rows sit on either side of a limit: 599.9 by 479.9 is Compact both ways, 600 by
  // 480 is Medium both ways. The third row has blanks around its numbers, so it also shows that
  // they are ignored in a real launch.
  const Case cases[] = {
      {"599.9x479.9", {WidthClass::Compact, HeightClass::Compact}},
      {"600x480", {WidthClass::Medium, HeightClass::Medium}},
      {" 1024 x 768 ", {WidthClass::Expanded, HeightClass::Medium}},
      {"1600x900", {WidthClass::ExtraLarge, HeightClass::Expanded}},
  };
  for (const Case& c : cases) {
    // One child per row, because a process can launch only once. Setting the variable inside the
    // child also keeps it out of the other rows.
    const ChildRun run = in_child([&] {
      ::setenv("VESK_WINDOW", c.window, 1);
      Backend backend;
      backend.launch(WindowOptions{}, following_label());
      EXPECT_EQ(ambient::window_size_class_untracked(tree_root()), c.classes);
      const auto& options = backend.platform->launch_options();
      EXPECT_EQ((vesk_geometry::Size{options->width, options->height}),
                *startup::detail::window_size_from(c.window));
    });
    EXPECT_TRUE(run.passed()) << c.window << "\n" << run.stderr_text;
  }
}

// ---- Exit ----

TEST(Startup, OnlyAToolkitKeyOtherThanMockGetsTheProcessExitHook) {
  struct Case {
    std::string toolkit_key;
    std::optional<std::string> stored_key;  // recorded before the launch
    std::size_t exit_lines;
  };
  // The last row shows which key decides: the first one stored is kept, so with "mock" recorded
  // beforehand the toolkit's own "appkit" no longer matters and no exit line is written.
  const Case cases[] = {
      {"mock", std::nullopt, 0},
      {"appkit", std::nullopt, 1},
      {"appkit", "mock", 0},
  };
  for (const Case& c : cases) {
    // The loop never returns: the process ends from inside it.
    const ChildRun run = in_child([&] {
      if (c.stored_key) TOOLKIT_KEY.set(*c.stored_key);
      Backend backend(c.toolkit_key);
      backend.at(10, [] {
        // Takes the tree down before std::exit runs the exit handlers. Since the loop never
        // returns, the exit line can come only from the hook at process end.
        tree::uninstall_tree();
        std::exit(0);
      });
      backend.launch(WindowOptions{.title = "Tarnwick"}, following_label());
    });
    EXPECT_TRUE(run.passed()) << run.stderr_text;
    // Counted in this process, because the line is written while the child is already ending and
    // no expectation inside it could see it.
    EXPECT_EQ(count_of(run.stderr_text, "Clean exit for Tarnwick"), c.exit_lines)
        << c.toolkit_key << "\n"
        << run.stderr_text;
  }
}

TEST(Startup, DeliversDidExitOnceWhenTheLoopReturnsBeforeTheProcessEnds) {
  const ChildRun run = in_child([] {
    Backend backend("appkit");
    backend.launch(WindowOptions{.title = "Tarnwick"}, following_label());
    EXPECT_EQ(toolkit_key(), "appkit");
  });
  EXPECT_TRUE(run.passed()) << run.stderr_text;
  // Both the return of the loop and the hook at process end could report the exit under this key.
  // Exactly one line shows that the second of them stays silent.
  EXPECT_EQ(count_of(run.stderr_text, "Clean exit for Tarnwick"), 1u) << run.stderr_text;
}

// A platform that calls the start function twice.
class StartsTwice : public vesk_spec::Platform {
 public:
  void run(std::unique_ptr<vesk_spec::Toolkit> toolkit, const WindowOptions& options,
           Start start) override {
    // The cast holds because the test passes a RecordingToolkit. The window has to be opened
    // before the toolkit is moved into `start`, which leaves the pointer here empty.
    auto* recording = static_cast<RecordingToolkit*>(toolkit.get());
    const vesk_spec::View root = recording->open_first_window(options);
    start(std::move(toolkit), root, vesk_geometry::Size{options.width, options.height});
    // The first call consumed the toolkit, so the second gets a new one. It is then refused for
    // being a second call and not for a missing toolkit.
    start(std::make_unique<RecordingToolkit>(), root,
          vesk_geometry::Size{options.width, options.height});
  }
  // Jobs are dropped without being run. The journal below therefore holds only what the build
  // itself does.
  void post(Job) override {}
  void post_delayed(std::uint32_t, Job) override {}
  std::vector<std::string> locale_hints() override { return {}; }
};

TEST(Startup, TheStartFunctionRunsOnce) {
  const ChildRun run = in_child([] {
    // The exception from the second start passes through `run` and launch_with to the caller. The
    // journal then shows that the root was built once, by the first start.
    EXPECT_THAT(
        [] {
          launch_with(std::make_unique<RecordingToolkit>(), std::make_shared<StartsTwice>(), {},
                      following_label());
        },
        ::testing::ThrowsMessage<vesk::FatalError>(
            ::testing::StrEq("vesk-core: the start function was called a second time")));
    EXPECT_THAT(g_journal, ElementsAre("root builder", "effect first"));
  });
  EXPECT_TRUE(run.passed()) << run.stderr_text;
}

}  // namespace
}  // namespace vesk_core::testing
