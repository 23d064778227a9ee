/*
 * Exercises RecordingToolkit, an in-memory back end: realize makes views, update sends them
 * patches, and the outcome is read from read_native, from the RecordedView behind a handle or from
 * the text log. Views are also found by node id, and that index and the child lists have to agree
 * through inserts, moves, releases and replacements. Events run the other way, from the toolkit to
 * a sink that must be set before they are emitted. The last tests cover a toolkit that drops its
 * history and the copying of a view's settings.
 */
#include "vesk_testing/recording_toolkit.hpp"

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vesk_log/capture.hpp>
#include <vesk_log/fatal.hpp>

#include "vesk_spec/builtin.hpp"
#include "vesk_spec/props.hpp"
#include "vesk_spec/sidetable.hpp"

namespace vesk_testing {
namespace {

using ::testing::ElementsAre;
using vesk_process::Support;
using vesk_spec::AnyRecord;
using vesk_spec::NodeId;
using vesk_spec::View;
namespace props = vesk_spec::props;

// Each test gets a fresh toolkit, so node ids can repeat between tests and the log starts empty.
// make accepts a record of any type, which lets a test pass one that does not belong to the kind.
class RecordingToolkitTest : public ::testing::Test {
 protected:
  View make(std::string_view kind, AnyRecord record, std::uint64_t node) {
    return toolkit.realize(kind, record, NodeId(node));
  }
  RecordedView& at(const View& view) { return RecordingToolkit::recorded(view); }

  RecordingToolkit toolkit;
};

// A label is handed the record of a button. The mismatch does not stop realize: the caller still
// gets a usable view, marked as a placeholder and showing the kind's name.
TEST_F(RecordingToolkitTest, WrongCreationRecordGivesAPlaceholderReportedOncePerKind) {
  vesk_log::Capture capture;
  const AnyRecord button = props::ButtonProps{.title = "Save"};
  const View first = make("vesk.label", button, 1);
  const View second = make("vesk.label", button, 2);
  EXPECT_TRUE(at(first).placeholder);
  EXPECT_TRUE(at(second).placeholder);
  // U+2068 and U+2069 are the Unicode marks that isolate a run of text, so the kind's name keeps
  // its own direction inside any surrounding text.
  EXPECT_EQ(at(first).native().text, "\u2068vesk.label\u2069");
  // Two placeholders give one warning, so the report is tied to the kind and not to the view or
  // its node.
  EXPECT_THAT(capture.messages(vesk_log::Level::Warn),
              ElementsAre("no renderer for piece kind \"vesk.label\" on mock — is the piece's mock "
                          "feature enabled? (rendering a placeholder)"));
  EXPECT_EQ(capture.records()[0].target, "vesk_spec::placeholder");
  const auto seen = vesk_spec::placeholder::seen();
  // Membership is checked and not the whole list, since seen() takes no toolkit and may also name
  // kinds met elsewhere in the process.
  EXPECT_NE(std::find(seen.begin(), seen.end(), "vesk.label"), seen.end());
}

TEST_F(RecordingToolkitTest, WrongPatchIsIgnored) {
  const View toggle = make("vesk.toggle", props::ToggleProps{.on = true}, 3);
  // The patch has a value a slider would take, but its type does not belong to a toggle. It is
  // counted and otherwise dropped, as is the plain string after it, which gives 2 ignored patches,
  // an empty patch list and a toggle that is still on.
  toolkit.update(toggle, "vesk.toggle", props::SliderPatch(props::SliderPatch::Value{0.5}),
                 std::nullopt);
  toolkit.update(toggle, "vesk.toggle", std::string("not a patch"), std::nullopt);
  EXPECT_EQ(at(toggle).ignored_patches, 2u);
  EXPECT_TRUE(at(toggle).patches().empty());
  EXPECT_EQ(toolkit.read_native(toggle).on, true);
  toolkit.update(toggle, "vesk.toggle", props::TogglePatch(props::TogglePatch::On{false}),
                 std::nullopt);
  EXPECT_EQ(toolkit.read_native(toggle).on, false);
  // last_patch answers with a pointer, so a non-null result shows that the matching patch was kept
  // for tests to read.
  ASSERT_NE(at(toggle).last_patch<props::TogglePatch>(), nullptr);
}

TEST_F(RecordingToolkitTest, KindsWithDefaultsBuildWithoutAPlaceholder) {
  vesk_log::Capture capture;
  // The record is of the wrong type here too, but a split can be built from defaults. It gets the
  // fraction 0.5 where a label would have become a placeholder; the empty records below are
  // accepted in the same way.
  const View split = make("vesk.split", props::ToggleProps{}, 4);
  const View nav = make("vesk.nav", AnyRecord(), 5);
  const View canvas = make("vesk.canvas", AnyRecord(), 6);
  EXPECT_FALSE(at(split).placeholder);
  EXPECT_FALSE(at(nav).placeholder);
  EXPECT_FALSE(at(canvas).placeholder);
  EXPECT_EQ(toolkit.read_native(split).value, 0.5);  // the default fraction
  EXPECT_TRUE(capture.records().empty());
  // A split patch clamps its fraction.
  toolkit.update(split, "vesk.split", props::SplitPatch(props::SplitPatch::Fraction{1.7}),
                 std::nullopt);
  // 1.7 lies past the upper end of the range and is stored as 1.0; the patch is applied, not
  // ignored.
  EXPECT_EQ(toolkit.read_native(split).value, 1.0);
}

TEST_F(RecordingToolkitTest, KindsOutsideTheBuiltInsGoToRenderers) {
  int released = 0;
  vesk_spec::Renderer<RecordingToolkit> stepper;
  stepper.kind = "vesk.piece.stepper";
  // The renderer returns a bare view with neither kind nor node filled in. The checks on kind and
  // view_of below hold because the toolkit records both after this function returns.
  stepper.realize = [](RecordingToolkit&, const AnyRecord&, NodeId) {
    return View::make<RecordedView>();
  };
  stepper.update = [](RecordingToolkit&, const View& view, const AnyRecord& patch) {
    // any_cast by value throws unless the stored type is exactly double, so the patch sent below
    // has to be 3.0 and not 3.
    RecordingToolkit::recorded(view).edit_native().value = std::any_cast<double>(patch);
  };
  stepper.measure = [](RecordingToolkit&, const View&, const vesk_spec::SizeProposal&) {
    return vesk_geometry::Size{80, 22};
  };
  stepper.release = [&](RecordingToolkit&, const View&) { ++released; };
  // Registration has to come before the first realize of this kind; a kind with no renderer ends
  // as a placeholder, as the unknown one below does.
  toolkit.registry().register_renderer(stepper);

  const View view = make("vesk.piece.stepper", AnyRecord(), 7);
  EXPECT_FALSE(at(view).placeholder);
  EXPECT_EQ(at(view).kind, "vesk.piece.stepper");
  EXPECT_EQ(toolkit.view_of(NodeId(7)), &at(view));
  toolkit.update(view, "vesk.piece.stepper", 3.0, std::nullopt);
  EXPECT_EQ(toolkit.read_native(view).value, 3.0);
  EXPECT_EQ(toolkit.measure(view, "vesk.piece.stepper", {}), (vesk_geometry::Size{80, 22}));
  toolkit.release_piece("vesk.piece.stepper", view);
  // The renderer is looked up by the name passed in and not by the view's own kind, otherwise
  // released would reach 2.
  toolkit.release_piece("vesk.button", view);  // built-in kinds have no renderer
  EXPECT_EQ(released, 1);

  // A kind that is neither built in nor registered gives a placeholder, and patches sent to it
  // leave no trace in its patch list.
  const View unknown = make("vesk.piece.unknown-kind", AnyRecord(), 8);
  EXPECT_TRUE(at(unknown).placeholder);
  toolkit.update(unknown, "vesk.piece.unknown-kind", 1.0, std::nullopt);  // dropped
  EXPECT_TRUE(at(unknown).patches().empty());
  const auto seen = vesk_spec::placeholder::seen();
  EXPECT_NE(std::find(seen.begin(), seen.end(), "vesk.piece.unknown-kind"), seen.end());
}

TEST_F(RecordingToolkitTest, TheLogKeepsEveryLineInOrderAcrossReadsAndClears) {
  const View parent = make("vesk.container", props::ContainerProps{}, 10);
  const View child = make("vesk.container", props::ContainerProps{}, 11);
  // This read comes before more lines are recorded on purpose: the next read must return these two
  // again, followed by the new ones.
  EXPECT_THAT(toolkit.log(), ElementsAre("realize vesk.container NodeId(10)",
                                         "realize vesk.container NodeId(11)"));
  // Lines recorded after a read show in the next read, after the ones read before.
  toolkit.insert(parent, child, 0);
  toolkit.move_child(parent, child, 0);
  EXPECT_THAT(toolkit.log(), ElementsAre("realize vesk.container NodeId(10)",
                                         "realize vesk.container NodeId(11)",
                                         "insert NodeId(10) NodeId(11) 0",
                                         "move_child NodeId(10) NodeId(11) 0"));
  // A word is matched whole: "insert" is not a line of "ins".
  EXPECT_THAT(toolkit.log_of("realize"), ElementsAre("realize vesk.container NodeId(10)",
                                                     "realize vesk.container NodeId(11)"));
  EXPECT_TRUE(toolkit.log_of("ins").empty());
  toolkit.clear_log();
  EXPECT_TRUE(toolkit.log().empty());
  EXPECT_TRUE(toolkit.log_of("insert").empty());
  // The first line recorded after a clear has to show in the full log and in the filtered one,
  // with nothing from before the clear coming back in either.
  toolkit.remove(parent, child);
  EXPECT_THAT(toolkit.log(), ElementsAre("remove NodeId(10) NodeId(11)"));
  EXPECT_THAT(toolkit.log_of("remove"), ElementsAre("remove NodeId(10) NodeId(11)"));
}

TEST_F(RecordingToolkitTest, ReorderingFollowsTheOrderOfCalls) {
  const View parent = make("vesk.container", props::ContainerProps{}, 10);
  const View a = make("vesk.container", props::ContainerProps{}, 11);
  const View b = make("vesk.container", props::ContainerProps{}, 12);
  const View c = make("vesk.container", props::ContainerProps{}, 13);
  toolkit.insert(parent, a, 0);
  toolkit.insert(parent, b, 1);
  toolkit.insert(parent, c, 2);
  // Clearing drops the recorded lines but not the tree: the three children stay in place, and the
  // filtered log below then holds just the moves.
  toolkit.clear_log();
  // Each call passes index 0, yet the result is the order of the calls, as if each moved child
  // went last. From 11, 12, 13, moving 13 changes nothing, moving 11 gives 12, 13, 11, and moving
  // 12 gives 13, 11, 12.
  for (const View& child : {c, a, b}) toolkit.move_child(parent, child, 0);
  EXPECT_THAT(at(parent).child_nodes(), ElementsAre(NodeId(13), NodeId(11), NodeId(12)));
  EXPECT_THAT(toolkit.log_of("move_child"), ElementsAre("move_child NodeId(10) NodeId(13) 0",
                                                        "move_child NodeId(10) NodeId(11) 0",
                                                        "move_child NodeId(10) NodeId(12) 0"));
  toolkit.remove(parent, a);
  EXPECT_THAT(at(parent).child_nodes(), ElementsAre(NodeId(13), NodeId(12)));
  // The removed view can be inserted again. With two children left, index 99 is cut down to the
  // end, so 11 follows 13 and 12.
  toolkit.insert(parent, a, 99);  // past the end appends
  EXPECT_THAT(at(parent).child_nodes(), ElementsAre(NodeId(13), NodeId(12), NodeId(11)));
}

TEST_F(RecordingToolkitTest, ReleaseSweepsSideTablesAndDetaches) {
  // The toolkit is never handed this table, yet releasing the button clears its entry. A table
  // made by build() is therefore reached by the sweep on its own, with the node's number as the
  // key.
  auto images = vesk_spec::sidetable::SideTable<std::string>::build();
  const View parent = make("vesk.container", props::ContainerProps{}, 20);
  const View button = make("vesk.button", props::ButtonProps{.title = "Go"}, 21);
  toolkit.insert(parent, button, 0);
  images.insert(21, "icon");
  toolkit.release(button);
  EXPECT_FALSE(images.contains(21));
  // The handle still owns the recorded view, so its state can be read after the release.
  EXPECT_TRUE(at(button).released);
  // No remove call is needed first: releasing a child also takes it out of its parent's list.
  EXPECT_TRUE(at(parent).children.empty());
  EXPECT_EQ(toolkit.view_of(NodeId(21)), nullptr);
}

// The index of views by node follows realisations, replacements and releases however the ids
// fall: element-tree ids (a version over a slot index) and plain small numbers, many of them.
TEST_F(RecordingToolkitTest, ViewsAreFoundByNodeThroughReleasesAndReplacements) {
  std::map<std::uint64_t, View> live;
  for (std::uint64_t i = 0; i < 300; ++i) {
    // Even steps make a tree id with an odd version above a 32-bit slot, odd steps a small number.
    // For i = 2 this is (5 << 32) | 2 = 21474836482, for i = 3 it is 1003. The large ids start at
    // 2^32, so the two sorts cannot collide.
    const std::uint64_t node = i % 2 == 0 ? (std::uint64_t{2 * i + 1} << 32) | i : 1000 + i;
    live[node] = make("vesk.container", props::ContainerProps{}, node);
  }
  // Release every third view; a later view realised for a node replaces the earlier one.
  std::size_t index = 0;
  // The map is walked in ascending order of node, and positions 0, 3, 6 up to 297 are released,
  // 100 in all. The emptied handle marks those nodes for the final loop.
  for (auto& [node, view] : live) {
    if (index++ % 3 != 0) continue;
    toolkit.release(view);
    view = View();
  }
  // Position 1 was skipped by the releases, so this node is still live. The small ids sort first,
  // which makes it 1003.
  const std::uint64_t again = std::next(live.begin())->first;
  // A second handle keeps the replaced view alive, so that it can still be released after its node
  // has a newer view.
  const View older = live[again];
  live[again] = make("vesk.label", props::LabelProps{.text = "again"}, again);
  toolkit.release(older);  // releasing the replaced view leaves the node's latest view
  std::size_t found = 0;
  for (const auto& [node, view] : live) {
    if (view) {
      ASSERT_EQ(toolkit.view_of(NodeId(node)), &at(view)) << node;
      ++found;
    } else {
      EXPECT_EQ(toolkit.view_of(NodeId(node)), nullptr) << node;
    }
  }
  // 300 views less 100 released leaves 200. The replacement took over an existing node, so it does
  // not change the count.
  EXPECT_EQ(found, 200u);
  EXPECT_EQ(toolkit.view_of(NodeId(99999)), nullptr);
}

// A renderer may hand out one view again for another node: the view is then found under its new
// node only, and once released the back end keeps no hold on it.
TEST_F(RecordingToolkitTest, AViewHandedOutAgainIsFiledUnderItsNewNodeOnly) {
  View shared = View::make<RecordedView>();
  vesk_spec::Renderer<RecordingToolkit> reused;
  reused.kind = "vesk.piece.reused";
  // shared is captured by reference, so the renderer adds no owner of its own. That matters below,
  // where the view must die once the test lets go of it.
  reused.realize = [&](RecordingToolkit&, const AnyRecord&, NodeId) { return shared; };
  toolkit.registry().register_renderer(reused);

  // These forty views share the index with the reused one. They are looked up again at the end to
  // show that filing it anew and releasing it disturbed no neighbour.
  for (std::uint64_t node = 1; node <= 40; ++node)
    make("vesk.container", props::ContainerProps{}, node);
  make("vesk.piece.reused", AnyRecord(), 7000);
  // The second realize returns the same view for another node, so the entry for 7000 has to go
  // before 7001 can be its one place in the index.
  ASSERT_EQ(make("vesk.piece.reused", AnyRecord(), 7001), shared);
  EXPECT_EQ(toolkit.view_of(NodeId(7000)), nullptr);
  EXPECT_EQ(toolkit.view_of(NodeId(7001)), &at(shared));

  toolkit.release(shared);
  // A weak pointer watches the view without owning it. After the test's handle is emptied, it can
  // have expired just if the toolkit holds no owner either.
  const std::weak_ptr<vesk_spec::NativeView> gone = shared.shared();
  shared = View();
  EXPECT_TRUE(gone.expired());
  EXPECT_EQ(toolkit.view_of(NodeId(7001)), nullptr);
  for (std::uint64_t node = 1; node <= 40; ++node)
    EXPECT_NE(toolkit.view_of(NodeId(node)), nullptr);
}

// A view's kind is the process's one copy of the name: it stays when the name the view was
// realised with is gone, and views of one kind share it.
TEST_F(RecordingToolkitTest, AViewsKindOutlivesTheNameItWasRealisedWith) {
  // The name sits on the heap so that it can be changed and freed while the view lives. A kind
  // that still pointed into it would no longer read vesk.container.
  auto name = std::make_unique<std::string>("vesk.container");
  const View first = make(*name, props::ContainerProps{}, 1);
  name->assign(40, '-');
  name.reset();
  const View second = make("vesk.container", props::ContainerProps{}, 2);
  EXPECT_EQ(at(first).kind, "vesk.container");
  // Comparing the data pointers, and not the text, shows that both views refer to the same
  // characters.
  EXPECT_EQ(at(first).kind.data(), at(second).kind.data());
}

TEST_F(RecordingToolkitTest, CapabilityAnswersDefaultToTheDesktopTableAndCanChange) {
  using vesk_spec::Cap;
  // The expected answers cover the three levels of support: absent, emulated and native. They are
  // defaults of this toolkit object, and the setters below replace single answers in it.
  EXPECT_EQ(toolkit.capability(Cap::ListDelete), Support::Unsupported);
  EXPECT_EQ(toolkit.capability(Cap::Cover), Support::Emulated);
  EXPECT_EQ(toolkit.capability(Cap::Toolbar), Support::Native);
  EXPECT_EQ(toolkit.gesture_support(vesk_spec::GestureKind::Touches), Support::Unsupported);
  EXPECT_EQ(toolkit.gesture_support(vesk_spec::GestureKind::Pan), Support::Native);
  EXPECT_FALSE(toolkit.supports_lifecycle(vesk_spec::Lifecycle::DidEnterBackground));
  EXPECT_TRUE(toolkit.supports_lifecycle(vesk_spec::Lifecycle::WillTerminate));
  toolkit.set_capability(Cap::ListDelete, Support::Native);
  toolkit.set_lifecycle_support(vesk_spec::Lifecycle::DidEnterBackground, true);
  EXPECT_EQ(toolkit.capability(Cap::ListDelete), Support::Native);
  EXPECT_TRUE(toolkit.supports_lifecycle(vesk_spec::Lifecycle::DidEnterBackground));
  // This key is the name of the default toolkit and the one the placeholder warning gives after
  // "on".
  EXPECT_EQ(toolkit.toolkit_key(), "mock");
}

TEST_F(RecordingToolkitTest, PatchesSkipRedundantWrites) {
  const View slider = make("vesk.slider", props::SliderProps{.value = 0.5}, 30);
  // A step of 0.0005 is too small to count as a change, so the old value stays and native_writes
  // remains 0. The later step of 0.1 does go through.
  toolkit.update(slider, "vesk.slider", props::SliderPatch(props::SliderPatch::Value{0.5005}),
                 std::nullopt);
  EXPECT_EQ(toolkit.read_native(slider).value, 0.5);
  EXPECT_EQ(at(slider).native_writes, 0u);
  toolkit.update(slider, "vesk.slider", props::SliderPatch(props::SliderPatch::Value{0.6}),
                 std::nullopt);
  EXPECT_EQ(toolkit.read_native(slider).value, 0.6);

  const View field = make("vesk.text_field", props::TextFieldProps{.text = "a"}, 31);
  toolkit.update(field, "vesk.text_field",
                 props::TextFieldPatch(props::TextFieldPatch::Text{"b", true}), std::nullopt);
  EXPECT_EQ(toolkit.read_native(field).text, "a");  // suppressed
  toolkit.update(field, "vesk.text_field", props::TextFieldPatch(props::TextFieldPatch::Text{"b"}),
                 std::nullopt);
  EXPECT_EQ(toolkit.read_native(field).text, "b");

  const View picker =
      make("vesk.picker", props::PickerProps{.options = {"a", "b", "c"}, .selected = 2}, 32);
  // A picker shows the text of its selected option and reports the index as its value, so option 2
  // of a, b, c reads as "c" and 2.0.
  EXPECT_EQ(toolkit.read_native(picker).text, "c");
  toolkit.update(picker, "vesk.picker", props::PickerPatch(props::PickerPatch::Selected{7}),
                 std::nullopt);
  EXPECT_EQ(toolkit.read_native(picker).value, 2.0);  // past the end: ignored
  // The list shrinks from three options to two while index 2 is selected. The selection moves to 1
  // and the shown text follows it to "y".
  toolkit.update(picker, "vesk.picker", props::PickerPatch(props::PickerPatch::Options{{"x", "y"}}),
                 std::nullopt);
  EXPECT_EQ(toolkit.read_native(picker).value, 1.0);  // clamped to the last option
  EXPECT_EQ(toolkit.read_native(picker).text, "y");

  // A spinner has no value to show. The first value patch therefore has to switch off the
  // indeterminate state as well as set the number.
  const View progress =
      make("vesk.progress", props::ProgressProps(props::ProgressProps::Spinner{}), 33);
  EXPECT_TRUE(toolkit.read_native(progress).indeterminate);
  toolkit.update(progress, "vesk.progress", props::ProgressPatch(props::ProgressPatch::Value{0.3}),
                 std::nullopt);
  EXPECT_FALSE(toolkit.read_native(progress).indeterminate);
  EXPECT_EQ(toolkit.read_native(progress).value, 0.3);
  // The count is saved first because earlier patches have written already. A step of 0.00005 must
  // leave it where it is.
  const auto writes = at(progress).native_writes;
  toolkit.update(progress, "vesk.progress",
                 props::ProgressPatch(props::ProgressPatch::Value{0.30005}), std::nullopt);
  EXPECT_EQ(at(progress).native_writes, writes);
}

TEST_F(RecordingToolkitTest, EventsGoThroughTheSink) {
  // With no sink, emit returns false and the event is counted as dropped. It is not held back for
  // later: after a sink is set, the list below holds one event, the second.
  EXPECT_FALSE(toolkit.emit(NodeId(1), vesk_spec::Event::Activated{}));
  EXPECT_EQ(toolkit.dropped_events(), 1u);
  std::vector<std::pair<NodeId, vesk_spec::Event>> seen;
  toolkit.set_event_sink(
      [&](NodeId node, const vesk_spec::Event& event) { seen.emplace_back(node, event); });
  EXPECT_TRUE(toolkit.emit(NodeId(4), vesk_spec::Event::Toggled{true}));
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].first, NodeId(4));
  EXPECT_EQ(seen[0].second, vesk_spec::Event(vesk_spec::Event::Toggled{true}));
}

TEST_F(RecordingToolkitTest, FrameRequestsRunOnceOrAreWithdrawn) {
  const View canvas = make("vesk.canvas", AnyRecord(), 40);
  std::vector<double> times;
  // The returned cancel function is ignored here, and the request still stands. A request is
  // withdrawn by calling that function, not by losing it.
  toolkit.request_frame(canvas,
                        [&](const vesk_spec::FrameStamp& stamp) { times.push_back(stamp.time); });
  auto cancel =
      toolkit.request_frame(canvas, [&](const vesk_spec::FrameStamp&) { times.push_back(-1); });
  cancel();
  EXPECT_EQ(toolkit.pending_frames(), 1u);
  // deliver_frame returns how many callbacks it ran. Requests last for one frame, so the delivery
  // at 2.0 finds none and times keeps the single entry 1.5.
  EXPECT_EQ(toolkit.deliver_frame({std::nullopt, 1.5}), 1u);
  EXPECT_EQ(toolkit.deliver_frame({std::nullopt, 2.0}), 0u);
  EXPECT_THAT(times, ElementsAre(1.5));
  cancel();  // after delivery: nothing happens
}

TEST_F(RecordingToolkitTest, SplicesThatDoNotFitReload) {
  const View list = make("vesk.list", props::ListProps{}, 50);
  std::uint64_t rows = 0;
  vesk_spec::ListSource source;
  // rows is captured by reference, so the test changes what the source reports by assigning to it,
  // and does so before sending the patch that is checked against it.
  source.row_count = [&] { return rows; };
  toolkit.attach_list(list, source);
  rows = 1;
  const props::ListPatch insert_first =
      props::ListPatch::Splice{{props::RowDelta(props::RowDelta::Insert{0})}};
  toolkit.update(list, "vesk.list", insert_first, std::nullopt);
  // Nothing was shown before, and 0 + 1 inserted row equals the 1 the source reports, so the
  // splice is applied as it stands.
  EXPECT_EQ(at(list).rows().reloads, 0u);
  EXPECT_EQ(at(list).rows().shown_rows, 1u);
  rows = 3;  // the source now reports two more rows than one insert explains
  // One shown row and one insert make 2, but the source says 3. The toolkit trusts the source over
  // the patch and reloads.
  toolkit.update(list, "vesk.list", insert_first, std::nullopt);
  EXPECT_EQ(at(list).rows().reloads, 1u);
  EXPECT_THAT(toolkit.log_of("splice-reload"), ElementsAre("splice-reload NodeId(50) 1 1"));
  // Row 100 does not exist. With three rows the scroll ends at the last one, index 2.
  toolkit.update(list, "vesk.list", props::ListPatch(props::ListPatch::ScrollTo{100}),
                 std::nullopt);
  EXPECT_EQ(at(list).rows().scrolled_to_row, 2u);
}

TEST_F(RecordingToolkitTest, ShownRowsKeepTheirCellsThroughScrollsAndSplices) {
  const View list = make("vesk.list", props::ListProps{}, 51);
  std::uint64_t rows = 5;
  std::vector<std::string> calls;
  std::map<void*, char> names;
  // Cells get letters in the order they are first seen: A, then B. emplace leaves a known cell's
  // entry alone, so a letter stays with its cell and the call list shows which cell was reused.
  auto name = [&](void* cell) {
    return std::string(1, names.emplace(cell, static_cast<char>('A' + names.size())).first->second);
  };
  vesk_spec::ListSource source;
  source.row_count = [&] { return rows; };
  source.row_key = [](std::uint64_t row) { return row; };
  source.bind = [&](std::uint64_t row, void* cell) {
    calls.push_back("bind " + std::to_string(row) + " " + name(cell));
  };
  // Both ways of binding log the same line, so the expectations do not depend on which of them the
  // toolkit picks.
  source.bind_marked = source.bind;
  source.recycle = [&](void* cell) { calls.push_back("recycle " + name(cell)); };
  source.release = [&](void* cell) { calls.push_back("release " + name(cell)); };
  source.layout = [](void*, double) {};
  source.height = [](void*) { return 0.0; };
  toolkit.attach_list(list, source);

  toolkit.show_rows(list, 0, 2);
  // Row 1 is in both ranges and keeps B without any call. A is recycled before it is bound to row
  // 2, and no third cell is made.
  toolkit.show_rows(list, 1, 2);  // row 0 leaves, row 2 comes
  EXPECT_THAT(calls, ElementsAre("bind 0 A", "bind 1 B", "recycle A", "bind 2 A"));

  // Removing row 1 and inserting one at 0: B waits to be recycled, A moves to row 2.
  calls.clear();
  rows = 5;
  // A shows row 2: removing row 1 shifts it to 1, and inserting at 0 brings it back to 2. B showed
  // the removed row and has none left. The count stays 5 - 1 + 1 = 5, which agrees with the
  // source.
  toolkit.update(list, "vesk.list",
                 props::ListPatch(props::ListPatch::Splice{
                     {props::RowDelta::Remove{1}, props::RowDelta::Insert{0}}}),
                 std::nullopt);
  EXPECT_THAT(calls, ::testing::IsEmpty());  // nothing is called back during the patch
  // Row 1 is new and takes the waiting cell B, which is recycled at this point and not during the
  // patch. Row 2 already has A, so it needs no call.
  EXPECT_EQ(toolkit.show_rows(list, 1, 2).size(), 2u);
  EXPECT_THAT(calls, ElementsAre("recycle B", "bind 1 B"));
  EXPECT_EQ(at(list).rows().row_cells.at(2), toolkit.show_rows(list, 1, 2).back());

  calls.clear();
  // A reload does not take the cells away: the shown rows are bound again in the cells they have,
  // with no recycle between.
  toolkit.update(list, "vesk.list", props::ListPatch(props::ListPatch::Reload{}), std::nullopt);
  toolkit.show_rows(list, 1, 2);
  EXPECT_THAT(calls, ElementsAre("bind 1 B", "bind 2 A"));
  calls.clear();
  rows = 0;
  // The asked range of 0 to 10 is cut down to the rows that exist, here none, so both cells are
  // recycled and become spare.
  EXPECT_TRUE(toolkit.show_rows(list, 0, 10).empty());
  // Spare cells are given up here and counted. Each cell is recycled before it is released, so a
  // source can rely on that order.
  EXPECT_EQ(toolkit.discard_spare_cells(list), 2u);
  EXPECT_THAT(calls, ElementsAre("recycle B", "recycle A", "release B", "release A"));
}

TEST_F(RecordingToolkitTest, WindowsCascadeFitAndClose) {
  vesk_spec::WindowOptions options;
  options.width = 300;
  options.height = 200;
  const View first = toolkit.open_window(NodeId(60), options, false).root;
  const View second = toolkit.open_window(NodeId(61), options, false).root;
  const View panel = toolkit.open_window(NodeId(62), options, true).root;
  // Each further window is set off from the one before, here by 22 across, so that it does not
  // hide it.
  EXPECT_EQ(toolkit.window_frame(second)->origin.x, toolkit.window_frame(first)->origin.x + 22);
  // A window opened with true as the last argument is centred and not cascaded: (1440 - 300) / 2
  // puts its left edge at 570.
  EXPECT_EQ(toolkit.window_frame(panel)->origin.x, (1440 - 300) / 2.0);
  // Fitting does two things: it sets the size, and it stops the window from being resized
  // afterwards.
  toolkit.fit_window(first, 500, 400);
  EXPECT_FALSE(toolkit.window_of(first)->resizable);
  EXPECT_EQ(toolkit.window_frame(first)->size, (vesk_geometry::Size{500, 400}));
  // The tab order is the order of this list, not the order in which the windows were opened.
  toolkit.group_windows(std::vector<View>{second, first});
  EXPECT_EQ(toolkit.window_tab_order(first), (std::vector<View>{second, first}));
  toolkit.close_window(first);
  EXPECT_EQ(toolkit.window_frame(first), std::nullopt);
  toolkit.set_window_title(first, "ignored");  // names no open window: nothing happens
  // Closing a window also takes it out of its tab group, so the remaining window is alone in its
  // order.
  EXPECT_EQ(toolkit.window_tab_order(second), (std::vector<View>{second}));
  toolkit.close_window(second);
  toolkit.close_window(panel);
  // With the last window closed there is nothing to draw, and the snapshot answers with an error
  // text instead of a picture.
  EXPECT_EQ(toolkit.snapshot_window(), std::unexpected(std::string("no window content")));
}

TEST_F(RecordingToolkitTest, SecureEntryRebuildsTheField) {
  const View parent = make("vesk.container", props::ContainerProps{}, 70);
  const View field = make("vesk.text_field", props::TextFieldProps{.text = "hunter2"}, 71);
  toolkit.insert(parent, field, 0);
  // An empty result means the field was changed in place and the caller's handle stays good.
  // Naming a content type without secure entry needs no new view.
  EXPECT_EQ(toolkit.set_input_traits(field, {vesk_spec::ContentType::Username}), std::nullopt);
  const auto replacement =
      toolkit.set_input_traits(field, {vesk_spec::ContentType::Password, true});
  ASSERT_TRUE(replacement.has_value());
  EXPECT_NE(*replacement, field);
  EXPECT_EQ(toolkit.read_native(*replacement).text, "hunter2");
  EXPECT_TRUE(toolkit.read_native(*replacement).secure);
  EXPECT_EQ(at(parent).children, (std::vector<View>{*replacement}));
  EXPECT_EQ(toolkit.view_of(NodeId(71)), &at(*replacement));
}

TEST_F(RecordingToolkitTest, CellsAreAdoptedAndNullIsFatal) {
  void* cell = toolkit.make_cell();
  const View adopted = toolkit.adopt(cell);
  // adopt wraps the very object behind the handle and makes no copy, so changes through the view
  // reach the cell itself.
  EXPECT_EQ(adopted.get(), cell);
  // The call sits in a lambda because the matcher needs something it can run to catch the error.
  EXPECT_THAT([&] { toolkit.adopt(nullptr); },
              ::testing::ThrowsMessage<vesk::FatalError>("adopt: null list cell handle"));
}

TEST_F(RecordingToolkitTest, DecodedImagesAreKeptAndAnswered) {
  std::vector<vesk_spec::Event> events;
  toolkit.set_event_sink([&](NodeId node, const vesk_spec::Event& event) {
    // An image result belongs to no view, so it arrives under the invalid node.
    EXPECT_EQ(node, NodeId::invalid());
    events.push_back(event);
  });
  // A PNG signature and IHDR of 3 × 2 pixels, colour type 6 (with alpha).
  std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a, 0, 0,
                                   0,    13,  'I', 'H', 'D',  'R',  0,    0,    0, 3,
                                   0,    0,   0,   2,   8,    6,    0,    0,    0};
  // The data ends after the header fields, with no pixels behind them, so the size and the alpha
  // flag come from the header alone. 77 is the key that image_info and release_image use
  // afterwards.
  toolkit.decode_image(1, 77, png);
  // A failed decode is answered too. The caller gets one event per request and finds either the
  // image's facts or an error in it.
  toolkit.decode_image(2, 78, std::vector<std::uint8_t>{1, 2, 3});
  ASSERT_EQ(events.size(), 2u);
  const auto& decoded = std::get<vesk_spec::Event::ImageDecoded>(events[0]);
  ASSERT_TRUE(decoded.result.has_value());
  EXPECT_EQ(decoded.result->pixels, (vesk_geometry::Size{3, 2}));
  EXPECT_TRUE(decoded.result->has_alpha);
  EXPECT_EQ(std::get<vesk_spec::Event::ImageDecoded>(events[1]).result,
            std::unexpected(vesk_spec::ImageError::Undecodable));
  EXPECT_TRUE(toolkit.image_info(77).has_value());
  toolkit.release_image(77);
  toolkit.release_image(12345);  // unknown: ignored
  EXPECT_EQ(toolkit.image_info(77), std::nullopt);
  EXPECT_THAT(toolkit.encode_formats(),
              ElementsAre(vesk_spec::ImageFormat::Png, vesk_spec::ImageFormat::Jpeg,
                          vesk_spec::ImageFormat::Tiff, vesk_spec::ImageFormat::Bmp,
                          vesk_spec::ImageFormat::Gif));
}

TEST_F(RecordingToolkitTest, PresentationsPopoversAndApplicationValues) {
  std::vector<vesk_spec::Event> events;
  toolkit.set_event_sink([&](NodeId, const vesk_spec::Event& event) { events.push_back(event); });
  toolkit.present(9, vesk_spec::present::Alert{.title = "Delete?"});
  toolkit.dismiss(10);  // not presented: nothing happens
  EXPECT_EQ(toolkit.presentations().size(), 1u);
  // The first answer takes the presentation away and sends its event. The second finds nothing
  // under 9, returns false and sends none, which is why one event is expected after both.
  EXPECT_TRUE(toolkit.answer_presentation(9, vesk_spec::present::PresentResult{}));
  EXPECT_FALSE(toolkit.answer_presentation(9, vesk_spec::present::PresentResult{}));
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(std::get<vesk_spec::Event::PresentationAnswered>(events[0]).request, 9u);

  const View anchor = make("vesk.button", props::ButtonProps{}, 80);
  const View content = make("vesk.container", props::ContainerProps{}, 81);
  EXPECT_TRUE(toolkit.open_popover(anchor, content, NodeId(81), 200, 100));
  // The popover is named by its content view, not by its anchor, and closing it this way tells the
  // sink.
  EXPECT_TRUE(toolkit.dismiss_popover(content));
  EXPECT_EQ(events.back(), vesk_spec::Event(vesk_spec::Event::PopoverDismissed{}));
  // answers() holds replies a test can set in advance. This one makes the next open_popover fail,
  // so callers can be tested against a refusal.
  toolkit.answers().popovers_open = false;
  EXPECT_FALSE(toolkit.open_popover(anchor, content, NodeId(81), 200, 100));

  toolkit.set_app_badge(vesk_spec::AppBadge::Dot{});
  EXPECT_EQ(toolkit.badge().label(), "\u2022");
  toolkit.set_appearance(vesk_spec::Appearance::Dark);
  EXPECT_TRUE(toolkit.dark_mode());
  // Going back to the system's appearance must undo the forced dark mode, and here the system
  // counts as light.
  toolkit.set_appearance(vesk_spec::Appearance::System);
  EXPECT_FALSE(toolkit.dark_mode());
  // Text that is not a URL is dropped without an error, so the list of opened addresses holds just
  // the second call.
  toolkit.open_url("not a url");
  toolkit.open_url("https://example.com/x");
  EXPECT_THAT(toolkit.opened_urls(), ElementsAre("https://example.com/x"));
  toolkit.show_toast(anchor, "Saved");
  EXPECT_THAT(toolkit.announcements(), ElementsAre(std::make_pair(std::string("Saved"), false)));
}

}  // namespace
}  // namespace vesk_testing

namespace vesk_testing {
namespace {

TEST(RecordingToolkitDragTest, DragSourcesAndDropTargetsAreKeptForTheTestToDrive) {
  RecordingToolkit toolkit;
  const View view = toolkit.realize("vesk.container", props::ContainerProps{}, NodeId(90));
  std::vector<std::filesystem::path> dropped;
  auto target = vesk_spec::transfer::Target::files();
  // The handler copies the paths out of the drop, since the test looks at them after deliver has
  // returned. Its result becomes the result of deliver.
  target.on_drop = [&](vesk_spec::transfer::Drop drop) {
    dropped = drop.file_paths();
    return true;
  };
  toolkit.set_drop_target(view, target);
  // A source may decline: this one returns no offer whatever the point, and the last check shows
  // that answer reaching the caller unchanged.
  toolkit.set_drag_source(
      view, [](vesk_geometry::Point) { return std::optional<vesk_spec::transfer::Offer>(); });
  auto& recorded = RecordingToolkit::recorded(view);
  ASSERT_TRUE(recorded.input().drop_target.has_value());
  vesk_spec::transfer::Location location;
  location.types = {"text/uri-list"};
  location.allowed = {vesk_spec::transfer::Operation::Copy};
  vesk_spec::transfer::Item item;
  // Lines of text/uri-list end in CR LF. Reading the drop as file paths has to strip that ending
  // and the file scheme, which leaves /tmp/a.
  item.representations.emplace_back("text/uri-list", std::string_view("file:///tmp/a\r\n"));
  EXPECT_TRUE(recorded.input().drop_target->deliver(location, {item}));
  EXPECT_THAT(dropped, ElementsAre(std::filesystem::path("/tmp/a")));
  ASSERT_TRUE(static_cast<bool>(recorded.input().drag_source));
  EXPECT_EQ(recorded.input().drag_source(vesk_geometry::Point{1, 2}), std::nullopt);
}

}  // namespace
}  // namespace vesk_testing

namespace vesk_testing {
namespace {

TEST(RecordingToolkitLabelTest, LabelsShowTheirTextAndFollowTextPatches) {
  RecordingToolkit toolkit;
  props::LabelProps label;
  label.text = "Inbox";
  label.max_lines = 3;
  const View view = toolkit.realize("vesk.label", label, NodeId(95));
  EXPECT_FALSE(RecordingToolkit::recorded(view).placeholder);
  EXPECT_EQ(toolkit.read_native(view).text, "Inbox");
  // The line limit is read from the creation record, which keeps its type and its values next to
  // the shown text.
  EXPECT_EQ(RecordingToolkit::recorded(view).props_as<props::LabelProps>()->paragraph().max_lines,
            3u);
  toolkit.update(view, "vesk.label", props::LabelPatch(props::LabelPatch::Text{"Today"}),
                 std::nullopt);
  EXPECT_EQ(toolkit.read_native(view).text, "Today");
  EXPECT_EQ(*RecordingToolkit::recorded(view).last_patch<props::LabelPatch>(),
            props::LabelPatch(props::LabelPatch::Text{"Today"}));
}

// Without its history the back end keeps what its live views show and where they sit, and none
// of the records tests read: no log, no list of views, no creation records or patches.
TEST(RecordingToolkitLabelTest, WithoutHistoryViewsKeepOnlyTheirCurrentState) {
  // The log, the list of views, the creation records and the patches stay empty in this mode,
  // while the tree and the index go on working because later calls depend on them.
  RecordingToolkit toolkit("mock", RecordingToolkit::History::Dropped);
  props::LabelProps label;
  label.text = "Inbox";
  const View parent = toolkit.realize("vesk.container", props::ContainerProps{}, NodeId(96));
  const View view = toolkit.realize("vesk.label", label, NodeId(97));
  const View split = toolkit.realize("vesk.split", props::SplitProps{.fraction = 0.25}, NodeId(98));
  toolkit.insert(parent, view, 0);
  toolkit.update(view, "vesk.label", props::LabelPatch(props::LabelPatch::Text{"Today"}),
                 std::nullopt);
  // The reference stays good to the end of the test because view still owns the recorded view,
  // even after the release.
  const RecordedView& shown = RecordingToolkit::recorded(view);
  EXPECT_EQ(toolkit.read_native(view).text, "Today");
  EXPECT_EQ(toolkit.read_native(split).value, 0.25);  // read from the record as it arrived
  EXPECT_THAT(RecordingToolkit::recorded(parent).child_nodes(), ElementsAre(NodeId(97)));
  EXPECT_EQ(toolkit.view_of(NodeId(97)), &shown);
  EXPECT_FALSE(shown.props().has_value());
  EXPECT_TRUE(shown.patches().empty());
  EXPECT_TRUE(toolkit.log().empty());
  EXPECT_TRUE(toolkit.views().empty());
  toolkit.release(view);
  EXPECT_EQ(toolkit.view_of(NodeId(97)), nullptr);
  // Detaching from the parent is part of the current state and not of the history, so it happens
  // in this mode as well.
  EXPECT_TRUE(RecordingToolkit::recorded(parent).children.empty());
}

}  // namespace
}  // namespace vesk_testing

namespace vesk_testing {
namespace {

// The settings a view keeps on the heap read and copy like optionals: a copy holds its own value,
// and a later setting replaces the value without touching the copy.
TEST(RecordedViewSettings, KeepTheirOwnValueAcrossCopiesAndResets) {
  vesk_spec::A11yProps first;
  first.label = "first";
  vesk_spec::A11yProps second;
  second.label = "second";

  RecordedView view;
  EXPECT_FALSE(view.input().a11y.has_value());
  EXPECT_TRUE(view.input().a11y == std::nullopt);
  view.edit_input().a11y = first;
  // The copy is taken between the two settings and must go on reading "first". If both views
  // shared one heap value, the next line would change it too.
  RecordedView copy = view;
  view.edit_input().a11y = second;
  ASSERT_TRUE(copy.input().a11y);
  EXPECT_EQ(copy.input().a11y->label, "first");
  // A setting can be compared with a plain value, with a std::optional and with another setting,
  // and each form compares the values held and not where they are stored.
  EXPECT_TRUE(view.input().a11y == second);
  EXPECT_TRUE(view.input().a11y == std::optional<vesk_spec::A11yProps>(second));
  EXPECT_FALSE(view.input().a11y == copy.input().a11y);

  // Assigning an empty optional clears the setting. Reading it through value() then throws, as
  // std::optional does.
  view.edit_input().a11y = std::optional<vesk_spec::A11yProps>();
  EXPECT_FALSE(view.input().a11y);
  EXPECT_THROW((void)view.input().a11y.value(), std::bad_optional_access);
  // emplace fills the emptied setting again and returns a reference to the new value.
  EXPECT_EQ(view.edit_input().a11y.emplace(first).label, "first");
  // The setting converts to a real std::optional with a value of its own, so code written for
  // optionals can take it.
  const std::optional<vesk_spec::A11yProps> read = view.input().a11y;
  EXPECT_EQ(read, first);
  view.edit_input().a11y.reset();
  EXPECT_TRUE(view.input().a11y == std::nullopt);
  EXPECT_EQ(copy.input().a11y->label, "first");
}

// A label keeps its text alone until something else is written: reads, copies, other settings
// and later texts all see the text it shows, an empty one included.
TEST(RecordedViewSettings, AShownTextSurvivesCopiesAndOtherSettings) {
  RecordingToolkit toolkit;
  // The three texts cover an empty one, a short one and one of 300 characters, too long to be
  // stored inside a string object in common libraries.
  for (const std::string& text : {std::string(), std::string("Inbox"), std::string(300, 'x')}) {
    const View view = toolkit.realize("vesk.label", props::LabelProps{.text = text}, NodeId(7));
    RecordedView& shown = RecordingToolkit::recorded(view);
    EXPECT_EQ(toolkit.read_native(view).text, text);
    EXPECT_TRUE(toolkit.read_native(view).reported);
    // This copies the recorded view itself, not the handle, so the copy is a snapshot that later
    // updates to the live view must not reach.
    const RecordedView copy = shown;
    EXPECT_EQ(copy.native().text, text);

    vesk_spec::A11yProps a11y;
    a11y.label = "Mailbox";
    // Writing a different field ends the state in which the text is stored alone, and the text has
    // to be carried over into the fuller record.
    toolkit.set_a11y(view, a11y);
    EXPECT_EQ(shown.native().text, text);
    EXPECT_EQ(shown.native().a11y_label, "Mailbox");
    toolkit.update(view, "vesk.label", props::LabelPatch(props::LabelPatch::Text{"Today"}),
                   std::nullopt);
    EXPECT_EQ(shown.native().text, "Today");
    EXPECT_EQ(shown.native().a11y_label, "Mailbox");
    // The live view has had a new label and a new text since the copy was made; the copy shows
    // neither.
    EXPECT_EQ(copy.native().text, text);
    EXPECT_FALSE(copy.native().a11y_label.has_value());

    RecordedView assigned;
    // Assignment onto an existing view is tested apart from copy construction, and the edit that
    // follows must keep the text it brought along.
    assigned = copy;
    EXPECT_EQ(assigned.native().text, text);
    assigned.edit_native().enabled = false;
    EXPECT_EQ(assigned.native().text, text);
    EXPECT_FALSE(assigned.native().enabled);
    // Each turn uses node 7 again, so the view is released before the next one is made for it.
    toolkit.release(view);
  }
  // A view that was never written reports nothing shown.
  const View empty = toolkit.realize("vesk.container", props::ContainerProps{}, NodeId(8));
  // No text at all differs from the empty text in the loop above: this view holds no value, while
  // the empty label holds an empty string.
  EXPECT_FALSE(toolkit.read_native(empty).text.has_value());
  EXPECT_TRUE(toolkit.read_native(empty).reported);
}

// The groups of rarely set fields are made by the first setting: an untouched view reads their
// defaults, and a copy of a view (a rebuilt native view starts as one) holds groups of its own.
TEST(RecordedViewSettings, GroupsReadDefaultsUntilSetAndCopyWithTheView) {
  RecordedView view;
  // This flag defaults to true, so an untouched view must not read as zeroed memory; the scale of
  // 1 below is the same case.
  EXPECT_TRUE(view.input().subtree_enabled);
  EXPECT_FALSE(view.input().focusable);
  EXPECT_EQ(view.rows().reloads, 0U);
  EXPECT_DOUBLE_EQ(view.looks().transform.scale_x, 1.0);
  EXPECT_FALSE(view.looks().background.has_value());

  // One field of each group is set before the copy, so all three groups exist and each has to be
  // duplicated.
  view.edit_input().tooltip = "kept";
  ++view.edit_rows().reloads;
  view.edit_looks().hit_slop.top = 4;
  RecordedView copy = view;
  view.edit_input().tooltip = "changed";
  ++view.edit_rows().reloads;
  view.edit_looks().hit_slop.top = 8;
  EXPECT_EQ(copy.input().tooltip, "kept");
  // The counter went from 0 to 1 before the copy and to 2 after it. A shared group would show 2 in
  // both views.
  EXPECT_EQ(copy.rows().reloads, 1U);
  EXPECT_DOUBLE_EQ(copy.looks().hit_slop.top, 4.0);
  EXPECT_EQ(view.input().tooltip, "changed");
  EXPECT_EQ(view.rows().reloads, 2U);
  EXPECT_DOUBLE_EQ(view.looks().hit_slop.top, 8.0);
}

}  // namespace
}  // namespace vesk_testing
