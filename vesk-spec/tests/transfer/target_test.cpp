/*
 * Drives a drag target through proposal, deliver and leave, and checks the operation each call
 * answers, the inside flag and the callbacks that ran. A proposal that is accepted sets the flag
 * and runs on_enter if the drag was outside; a refused one, a leave or a delivery clears it and
 * runs on_leave if the drag was inside. Counted supplies a target whose callbacks write to shared
 * counters, and over and uri_items build the inputs. The later tests cover throwing callbacks,
 * copies, callbacks run through a guard, and the file paths read out of a drop.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include <vesk_log/capture.hpp>

#include "vesk_spec/transfer.hpp"

namespace vesk_spec::transfer {
namespace {

using ::testing::ElementsAre;

// Unless a test passes its own list, the source allows Copy alone. The point (3, 4) and the final
// true come back in the delivery test as the drop's at and internal.
Location over(std::vector<std::string> types, std::vector<Operation> allowed = {Operation::Copy}) {
  return Location{std::move(types), std::move(allowed), {3, 4}, true};
}

// A target that counts its callbacks.
struct Counted {
  Target target = Target::files();
  // The counters are shared pointers so that copies of the target, including a guarded one, keep
  // counting into the same numbers.
  std::shared_ptr<int> enters = std::make_shared<int>(0);
  std::shared_ptr<int> leaves = std::make_shared<int>(0);
  std::shared_ptr<std::vector<Drop>> drops = std::make_shared<std::vector<Drop>>();

  Counted() {
    // The capture copies the pointer rather than this, so the callback stays valid in a copy of
    // the target that outlives the Counted.
    target.on_enter = [enters = enters](const Location&) { ++*enters; };
    target.on_leave = [leaves = leaves] { ++*leaves; };
    target.on_drop = [drops = drops](Drop drop) {
      drops->push_back(std::move(drop));
      return true;
    };
  }
};

std::vector<Item> uri_items(std::string_view list) {
  Item item;
  item.representations.emplace_back("text/uri-list", list);
  return {item};
}

TEST(DropTarget, ANewTargetAcceptsItsTypesAndTakesNoDrop) {
  Target target({"text/plain", "image/png"});
  EXPECT_FALSE(target.is_inside());
  EXPECT_EQ(target.decided(over({"image/png"})), Operation::Copy);
  EXPECT_EQ(target.decided(over({"text/html"})), Operation::None);
  // Types compare by exact case, so a MIME type in capitals is refused although the lower-case one
  // is accepted.
  EXPECT_EQ(target.decided(over({"TEXT/PLAIN"})), Operation::None);
  // The type is accepted, but with no on_drop there is nobody to take the drop, so deliver answers
  // false.
  EXPECT_FALSE(target.deliver(over({"text/plain"}), {}));
  EXPECT_EQ(Target().decided(over({"text/plain"})), Operation::None);
  EXPECT_THAT(Target::files().accepts, ElementsAre("text/uri-list"));
}

TEST(DropTarget, EntersOnceAndLeavesOnce) {
  Counted counted;
  const Target& target = counted.target;
  // Three accepted proposals in a row are one visit: the first sets the flag, and the other two
  // find it set and leave on_enter alone.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(target.proposal(over({"text/uri-list"})), Operation::Copy);
  EXPECT_TRUE(target.is_inside());
  EXPECT_EQ(*counted.enters, 1);
  EXPECT_EQ(*counted.leaves, 0);
  // The first refusal ends the visit and runs on_leave; the second finds the target already
  // outside, so the count stays at 1.
  EXPECT_EQ(target.proposal(over({"text/plain"})), Operation::None);
  EXPECT_EQ(target.proposal(over({"text/plain"})), Operation::None);
  EXPECT_FALSE(target.is_inside());
  EXPECT_EQ(*counted.leaves, 1);
  // leave() outside a drag does nothing, which lets a caller send it without knowing whether a
  // refusal came first.
  target.leave();
  EXPECT_EQ(*counted.leaves, 1);
  // A source that does not allow copy is not accepted either.
  EXPECT_EQ(target.proposal(over({"text/uri-list"}, {Operation::Move})), Operation::None);
  EXPECT_EQ(*counted.enters, 1);
  // Back in, then out through leave().
  EXPECT_EQ(target.proposal(over({"text/uri-list"})), Operation::Copy);
  target.leave();
  EXPECT_EQ(*counted.enters, 2);
  EXPECT_EQ(*counted.leaves, 2);
}

TEST(DropTarget, DeliversAllowedDropsAndAlwaysEndsTheDrag) {
  Counted counted;
  const Target& target = counted.target;
  ASSERT_EQ(target.proposal(over({"text/uri-list"})), Operation::Copy);
  // deliver decides again from the location it is given, so the drop carries the operation of the
  // drop itself and not of the last proposal.
  EXPECT_TRUE(target.deliver(over({"text/uri-list"}), uri_items("file:///tmp/a")));
  ASSERT_EQ(counted.drops->size(), 1u);
  const Drop& drop = counted.drops->front();
  EXPECT_EQ(drop.operation, Operation::Copy);
  EXPECT_EQ(drop.at, (vesk_geometry::Point{3, 4}));
  EXPECT_TRUE(drop.internal);
  EXPECT_THAT(drop.file_paths(), ElementsAre("/tmp/a"));
  // A delivery ends the visit by itself: no leave() was called, yet the flag is clear and on_leave
  // ran once.
  EXPECT_FALSE(target.is_inside());
  EXPECT_EQ(*counted.leaves, 1);

  // Not allowed: false, the handler is not called, and the drag still ends.
  ASSERT_EQ(target.proposal(over({"text/uri-list"})), Operation::Copy);
  // The drag was accepted with Copy, but at the drop the source allows Move alone, so the decision
  // turns to None.
  EXPECT_FALSE(target.deliver(over({"text/uri-list"}, {Operation::Move}), uri_items("file:///b")));
  EXPECT_EQ(counted.drops->size(), 1u);
  EXPECT_EQ(*counted.leaves, 2);
  // A drop outside any drag leaves nothing to end.
  EXPECT_FALSE(target.deliver(over({"text/plain"}), {}));
  EXPECT_EQ(*counted.leaves, 2);
}

TEST(DropTarget, ADeciderReplacesTheTypeRule) {
  Counted counted;
  Target& target = counted.target;
  // The decider overrides the accepts list: text/plain is not in it, yet x = 20 gives Move, while
  // the x = 3 from over gives None.
  target.decide = [](const Location& location) {
    return location.at.x > 10 ? Operation::Move : Operation::None;
  };
  Location location = over({"text/plain"}, {Operation::Copy, Operation::Move});
  EXPECT_EQ(target.proposal(location), Operation::None);
  location.at.x = 20;
  EXPECT_EQ(target.proposal(location), Operation::Move);
  EXPECT_TRUE(target.deliver(location, {}));
  EXPECT_EQ(counted.drops->front().operation, Operation::Move);
}

TEST(DropTarget, FailingCallbacksAreContained) {
  vesk_log::Capture capture;
  Target target = Target::files();
  // A decider that throws counts as a refusal, for a proposal as well as for a delivery.
  target.decide = [](const Location&) -> Operation { throw std::runtime_error("decide failed"); };
  EXPECT_EQ(target.proposal(over({"text/uri-list"})), Operation::None);
  EXPECT_FALSE(target.deliver(over({"text/uri-list"}), {}));

  Target failing = Target::files();
  failing.on_enter = [](const Location&) { throw std::runtime_error("enter failed"); };
  failing.on_leave = [] { throw std::runtime_error("leave failed"); };
  failing.on_drop = [](Drop) -> bool { throw std::runtime_error("drop failed"); };
  // on_enter throws, but the drag was already decided, so the proposal still answers Copy and the
  // target counts as inside.
  EXPECT_EQ(failing.proposal(over({"text/uri-list"})), Operation::Copy);
  EXPECT_TRUE(failing.is_inside());
  // A throwing on_drop reads as a declined drop. The visit still ends, and on_leave is run even
  // after that failure.
  EXPECT_FALSE(failing.deliver(over({"text/uri-list"}), uri_items("file:///x")));
  EXPECT_FALSE(failing.is_inside());
  // "decide failed" is expected twice because proposal and deliver each asked the decider; the
  // other callbacks ran once each.
  for (const char* text : {"decide failed", "enter failed", "drop failed", "leave failed"}) {
    EXPECT_EQ(capture.count_containing(std::string("panic contained at an FFI boundary: ") + text),
              text == std::string("decide failed") ? 2u : 1u)
        << text;
  }
}

TEST(DropTarget, CopiesShareTheInsideFlag) {
  Counted counted;
  // The copy is made before the drag begins, so it can see the flag only if both targets refer to
  // the same one.
  const Target copy = counted.target;
  ASSERT_EQ(counted.target.proposal(over({"text/uri-list"})), Operation::Copy);
  EXPECT_TRUE(copy.is_inside());
  copy.leave();
  EXPECT_FALSE(counted.target.is_inside());
  EXPECT_EQ(*counted.leaves, 1);
}

TEST(DropTarget, GuardedCallbacksRunOnlyThroughTheRunner) {
  Counted counted;
  // text/plain is outside the accepts list, so this decider is what makes the guarded target
  // accept it.
  counted.target.decide = [](const Location&) { return Operation::Copy; };
  auto running = std::make_shared<bool>(true);
  auto calls = std::make_shared<int>(0);
  // The runner gets each callback as a closure and may drop it. It counts the request first, so
  // skipped calls show up in calls too.
  const Target guarded =
      counted.target.guarded([running, calls](const std::function<void()>& call) {
        ++*calls;
        if (*running) call();
      });

  EXPECT_EQ(guarded.proposal(over({"text/plain"})), Operation::Copy);
  EXPECT_EQ(*counted.enters, 1);
  EXPECT_TRUE(counted.target.is_inside());  // the guarded target shares the flag
  EXPECT_TRUE(guarded.deliver(over({"text/plain"}), {}));
  EXPECT_EQ(counted.drops->size(), 1u);
  EXPECT_EQ(*counted.leaves, 1);
  EXPECT_EQ(*calls, 5);  // decide, enter, decide, drop, leave

  *running = false;
  // With the runner declining, the decider is not run and the answer falls back to None instead of
  // to the type rule.
  EXPECT_EQ(guarded.proposal(over({"text/plain"})), Operation::None);
  std::vector<Item> items = uri_items("file:///x");
  // The weak pointer watches the item's bytes without keeping them alive, so it expires once the
  // last owner inside deliver has let go.
  std::weak_ptr<const std::vector<std::uint8_t>> bytes = items[0].representations[0].bytes;
  EXPECT_FALSE(guarded.deliver(over({"text/plain"}), std::move(items)));
  EXPECT_TRUE(bytes.expired());  // the declined drop let its items go
  EXPECT_EQ(counted.drops->size(), 1u);
  EXPECT_EQ(*counted.enters, 1);

  // Absent callbacks stay absent, so the type rule still decides.
  Target plain = Target::files().guarded([](const std::function<void()>&) {});
  // Wrapping an absent callback would make it look present, and a runner that runs nothing would
  // then turn the Copy below into None.
  EXPECT_FALSE(plain.decide);
  EXPECT_FALSE(plain.on_enter);
  EXPECT_EQ(plain.proposal(over({"text/uri-list"})), Operation::Copy);
  EXPECT_FALSE(plain.deliver(over({"text/uri-list"}), {}));
}

TEST(DropTarget, DropFilePathsConcatenateInItemOrder) {
  Item first;
  first.representations.emplace_back("text/plain", "not a list");
  first.representations.emplace_back("text/uri-list", "file:///a\nfile:///b");
  Item without;
  without.representations.emplace_back("text/plain", "file:///ignored");
  Item malformed;
  malformed.representations.emplace_back("text/uri-list", "file://host/c");
  Item last;
  last.representations.emplace_back("text/uri-list", "file://localhost/d%20e");
  // The plain-text representations are passed over, and a URI naming a foreign host adds nothing
  // without spoiling the rest. localhost counts as this machine, and %20 is decoded to a space.
  const Drop drop{{first, without, malformed, last}, {}, false, Operation::Copy};
  EXPECT_THAT(drop.file_paths(), ElementsAre("/a", "/b", "/d e"));
}

TEST(DragLocation, MatchesTypesExactly) {
  const Location location = over({"text/plain", "text/uri-list"});
  EXPECT_TRUE(location.has("text/uri-list"));
  EXPECT_FALSE(location.has("text/URI-list"));
  EXPECT_FALSE(location.has("text"));
  EXPECT_TRUE(location.allows(Operation::Copy));
  EXPECT_FALSE(location.allows(Operation::Link));
}

}  // namespace
}  // namespace vesk_spec::transfer
