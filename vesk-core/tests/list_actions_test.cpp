// Scripted reorder, delete and swipe of driven lists through the driver's guards, the hook that
// takes over a node's reorders, and row events of native lists translated to source rows.
#include "support/list_fixture.hpp"

#include "../src/startup/startup_internal.hpp"

#include <vesk_core/list/actions.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vesk_core::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using vesk_spec::Event;
using vesk_spec::SwipeEdge;
namespace props = vesk_spec::props;

// Equips a driver with reorder, delete and swipe callbacks that write what they were asked to do
// into done_. The tests compare that journal, the returned value and the recording view's reload
// count. The rows themselves do not change, so an index means the same row throughout a test.
class ListActions : public ListFixture {
 protected:
  // Rows may move wherever `target_` sends them; moves and deletes are noted.
  list::ListDriver editable(list::ListDriver made) {
    // The first callback is the guard, which answers with the row to land on or with nothing to
    // refuse; the second carries out the move. The guard reads target_ when it is called, so a
    // test can replace the rule after the list is installed.
    made.reorder = list::ListReorderDriver{
        [this](std::uint64_t from, std::uint64_t to) { return target_(from, to); },
        [this](std::uint64_t from, std::uint64_t to) {
          done_.push_back("move " + std::to_string(from) + " " + std::to_string(to));
        }};
    // Row 1 is the only row the guard protects.
    made.delete_rows = list::ListDeleteDriver{
        [](std::uint64_t row) { return row != 1; },
        [this](std::uint64_t row) { done_.push_back("delete " + std::to_string(row)); }};
    // Every row offers a single action, so index 0 is the only valid one. The title depends on the
    // edge, which lets a test see that the edge is passed on.
    made.swipe = list::ListSwipeDriver{
        [](std::uint64_t, SwipeEdge edge) {
          std::vector<vesk_spec::ListSwipeAction> offer(1);
          offer[0].title = edge == SwipeEdge::Trailing ? "Delete" : "Pin";
          return offer;
        },
        [this](std::uint64_t row, SwipeEdge, std::uint64_t index) {
          // The edge is not noted, so presses on either side of a row leave the same entry.
          done_.push_back("press " + std::to_string(row) + " " + std::to_string(index));
        }};
    return made;
  }
  std::size_t reloads(RNode list) { return view_of(list).rows().reloads; }

  // By default a row lands exactly where it was asked to go.
  std::function<std::optional<std::uint64_t>(std::uint64_t, std::uint64_t)> target_ =
      [](std::uint64_t, std::uint64_t to) { return to; };
  std::vector<std::string> done_;
};

// The result is the row where the moved row ended up, and every accepted reorder reloads the list,
// even one that moves nothing.
TEST_F(ListActions, AReorderAsksTheGuardMovesTheModelAndReloads) {
  const RNode list = installed(editable(driver()));
  EXPECT_EQ(list::list_try_reorder(list, 2, 5), 5u);
  EXPECT_THAT(done_, ElementsAre("move 2 5"));
  EXPECT_EQ(reloads(list), 1u);

  // A row that stays reloads without a move.
  done_.clear();
  EXPECT_EQ(list::list_try_reorder(list, 2, 2), 2u);
  EXPECT_THAT(done_, IsEmpty());
  EXPECT_EQ(reloads(list), 2u);

  // An answer past the end lands on the last row.
  target_ = [](std::uint64_t, std::uint64_t) { return std::uint64_t{40}; };
  // The list has ten rows, so the guard's answer of 40 is cut down to 9. The move callback
  // receives the corrected row as well.
  EXPECT_EQ(list::list_try_reorder(list, 0, 3), 9u);
  EXPECT_THAT(done_, ElementsAre("move 0 9"));
}

// Every kind of refusal returns its own message and leaves neither a move nor a reload behind.
TEST_F(ListActions, ReorderRefusalsChangeNothing) {
  const RNode list = installed(editable(driver()));
  const RNode plain = installed(driver());
  const RNode bare = list_node();
  // This guard denies everything. The out-of-bounds messages below therefore also show that both
  // the source and the target row are checked before the guard is asked.
  target_ = [](std::uint64_t, std::uint64_t) { return std::nullopt; };
  struct Case {
    RNode list;
    std::uint64_t from, to;
    const char* expected;
  };
  const Case cases[] = {
      {bare, 0, 1, "no list at this node"},        {plain, 0, 1, "list is not reorderable"},
      {list, 10, 1, "row index out of bounds"},    {list, 1, 10, "row index out of bounds"},
      {list, 1, 2, "reorder denied by the guard"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.expected);
    EXPECT_EQ(list::list_try_reorder(test.list, test.from, test.to),
              std::unexpected(std::string(test.expected)));
  }
  EXPECT_THAT(done_, IsEmpty());
  EXPECT_EQ(reloads(list), 0u);
}

// The limits of a section apply twice: to the requested target before the guard sees it, and to
// the guard's answer afterwards.
TEST_F(ListActions, ASectionedReorderStaysInTheRowsSection) {
  // header, 0, 1, header, 2, 3, ... : sections of two rows.
  const RNode list = installed(editable(sectioned()));
  std::vector<std::pair<std::uint64_t, std::uint64_t>> asked;
  // Notes the rows the guard is asked about, to prove that it is given the corrected target 1 and
  // not the 5 that was requested.
  target_ = [&](std::uint64_t from, std::uint64_t to) {
    asked.emplace_back(from, to);
    return std::optional<std::uint64_t>(to);
  };
  // Row 0 towards row 5: pulled to row 1, the end of its section.
  EXPECT_EQ(list::list_try_reorder(list, 0, 5), 1u);
  EXPECT_THAT(asked, ElementsAre(std::make_pair(0u, 1u)));
  EXPECT_THAT(done_, ElementsAre("move 0 1"));

  // The guard insists on a row of the next section.
  done_.clear();
  target_ = [](std::uint64_t, std::uint64_t) { return std::optional<std::uint64_t>(2); };
  // Row 2 opens the second section. A request that is too far is pulled back, but an answer from
  // the guard that crosses the border is refused outright, and nothing moves.
  EXPECT_EQ(list::list_try_reorder(list, 0, 1),
            std::unexpected(std::string("reorder would leave the row's section")));
  EXPECT_THAT(done_, IsEmpty());
}

// The hook replaces the driver for its node. Its answer is returned as it is, without being
// limited to existing rows (2 becomes 102 on a node without any), and its error text is passed on
// unchanged.
TEST_F(ListActions, AHookAnswersForItsNodeEvenWithoutADriver) {
  const RNode bare = list_node();
  list::set_scripted_reorder(
      bare, [](std::uint64_t from, std::uint64_t to) -> std::expected<std::uint64_t, std::string> {
        if (from == to) return std::unexpected(std::string("already there"));
        return to + 100;
      });
  EXPECT_EQ(list::list_try_reorder(bare, 1, 2), 102u);
  EXPECT_EQ(list::list_try_reorder(bare, 2, 2), std::unexpected(std::string("already there")));
}

// Scripted deletes use source rows and do not need the native delete, so they work with sections
// too. Deleting row 3 notes 3, although a header stands before each pair of rows. The four
// refusals that follow leave the journal as it was.
TEST_F(ListActions, DeletesGoThroughTheGuardAlsoInSectionedLists) {
  const RNode list = installed(editable(sectioned()));
  EXPECT_FALSE(source(list).delete_rows);  // no native delete with sections
  EXPECT_TRUE(list::list_try_delete(list, 3).has_value());
  EXPECT_THAT(done_, ElementsAre("delete 3"));
  EXPECT_EQ(reloads(list), 1u);
  EXPECT_EQ(list::list_try_delete(list, 1),
            std::unexpected(std::string("delete denied by the guard")));
  EXPECT_EQ(list::list_try_delete(list, 10),
            std::unexpected(std::string("row index out of bounds")));
  EXPECT_EQ(list::list_try_delete(installed(driver()), 0),
            std::unexpected(std::string("list is not deletable")));
  EXPECT_EQ(list::list_try_delete(list_node(), 0),
            std::unexpected(std::string("no list at this node")));
  EXPECT_THAT(done_, ElementsAre("delete 3"));
}

// The caller names an action by index and may add the label it expects. A wrong label stops the
// press, and the error quotes both labels; without an expected label the index alone decides.
TEST_F(ListActions, ASwipePressesTheOfferedActionWhenItsLabelIsTheExpectedOne) {
  const RNode list = installed(editable(driver()));
  EXPECT_EQ(list::list_try_swipe(list, 4, SwipeEdge::Trailing, 0, "Delete"), "Delete");
  EXPECT_EQ(list::list_try_swipe(list, 4, SwipeEdge::Leading, 0, std::nullopt), "Pin");
  // One entry comes from each edge. The two are equal because the edge is not part of the note.
  EXPECT_THAT(done_, ElementsAre("press 4 0", "press 4 0"));
  // Unlike a reorder or a delete, a pressed swipe action does not reload the list by itself.
  EXPECT_EQ(reloads(list), 0u);

  done_.clear();
  EXPECT_EQ(list::list_try_swipe(list, 4, SwipeEdge::Trailing, 0, "Archive"),
            std::unexpected(std::string(
                "the offer holds \"Delete\", expected \"Archive\" \xE2\x80\x94 not pressed")));
  // Quotation marks inside the expected label are escaped in the message, so the end of the label
  // stays recognisable.
  EXPECT_EQ(
      list::list_try_swipe(list, 4, SwipeEdge::Trailing, 0, "say \"hi\""),
      std::unexpected(std::string(
          "the offer holds \"Delete\", expected \"say \\\"hi\\\"\" \xE2\x80\x94 not pressed")));
  // The offer holds one action, so index 1 is already past its end.
  EXPECT_EQ(list::list_try_swipe(list, 4, SwipeEdge::Trailing, 1, std::nullopt),
            std::unexpected(std::string("no such action in this row's offer")));
  EXPECT_EQ(list::list_try_swipe(list, 10, SwipeEdge::Trailing, 0, std::nullopt),
            std::unexpected(std::string("row index out of bounds")));
  EXPECT_EQ(list::list_try_swipe(installed(driver()), 0, SwipeEdge::Trailing, 0, std::nullopt),
            std::unexpected(std::string("list has no swipe actions")));
  EXPECT_EQ(list::list_try_swipe(list_node(), 0, SwipeEdge::Trailing, 0, std::nullopt),
            std::unexpected(std::string("no list at this node")));
  EXPECT_THAT(done_, IsEmpty());
}

// The back end counts display rows, headers included, while listeners expect source rows. Events
// are raised at the toolkit and compared with what arrives after translation.
TEST_F(ListActions, NativeRowEventsReachTheListInSourceRows) {
  tree::EventRoutes routes;
  list::plug_into(routes);
  tree::set_event_routes(std::move(routes));
  // Four rows in sections of two make six display rows, numbered 0 to 5. The rows are cut before
  // the lists are installed, so both lists start with four.
  tokens_.resize(4);
  const RNode sectioned_list = installed(sectioned());  // header, 0, 1, header, 2, 3
  const RNode plain = installed(driver());
  // Clears the received events first, so each call returns only what its own event caused. An
  // empty result means that the event was dropped.
  auto raise = [&](RNode list, const Event& event) {
    events_.clear();
    toolkit_->emit(tree::to_node_id(list), event);
    return events_;
  };
  using Events = std::vector<Event>;
  EXPECT_EQ(raise(sectioned_list, Event::Selected{4}), (Events{Event::Selected{2}}));
  EXPECT_EQ(raise(sectioned_list, Event::Selected{3}), Events{});  // a header
  EXPECT_EQ(raise(sectioned_list, Event::Selected{9}), Events{});  // past the rows
  EXPECT_EQ(raise(sectioned_list, Event::RowActivated{2}), (Events{Event::RowActivated{1}}));
  EXPECT_EQ(raise(sectioned_list, Event::RowActivated{0}), Events{});
  // Display row 0 is a header and falls out, 1 becomes source row 0, and 5 becomes source row 3.
  EXPECT_EQ(raise(sectioned_list, Event::SelectionChanged{{0, 1, 5}}),
            (Events{Event::SelectionChanged{{0, 3}}}));
  // A selection made up of headers alone still arrives, as an empty selection. That differs from
  // Selected, which is dropped when it hits a header.
  EXPECT_EQ(raise(sectioned_list, Event::SelectionChanged{{3}}),
            (Events{Event::SelectionChanged{{}}}));
  // An event that carries no row passes through unchanged.
  EXPECT_EQ(raise(sectioned_list, Event::Toggled{true}), (Events{Event::Toggled{true}}));
  EXPECT_EQ(raise(plain, Event::Selected{3}), (Events{Event::Selected{3}}));

  // Start-up routes translate too.
  EXPECT_TRUE(startup::detail::event_routes().translate_native_event);
}

}  // namespace
}  // namespace vesk_core::testing
