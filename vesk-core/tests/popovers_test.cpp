// Popovers, toasts, presented pages, the share sheet and links opened outside the application,
// over the recording back end.
#include "support/tree_fixture.hpp"

#include <vesk_core/conformance/run_state.hpp>
#include <vesk_core/menu.hpp>
#include <vesk_core/tree/cells.hpp>
#include <vesk_core/tree/links.hpp>
#include <vesk_core/tree/share.hpp>

#include <vesk_log/capture.hpp>
#include <vesk_spec/applications.hpp>
#include <vesk_spec/event.hpp>
#include <vesk_spec/share.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace vesk_core::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using vesk_geometry::Rect;
using vesk_geometry::Size;
namespace applications = vesk_spec::applications;

// A fixed measured size.
class Fixed final : public layout::Layout {
 public:
  // Stands in for real content: the tests choose what a popover's content asks for, and the
  // clamping they see is then the tree's own.
  explicit Fixed(Size size) : size(size) {}
  // Ignores the proposal and the children, so it can ask for more than the tree offers.
  Size measure(layout::LayoutOps&, std::span<const RNode>, const layout::SizeProposal&) override {
    return size;
  }
  void place(layout::LayoutOps&, std::span<const RNode>, const Rect&) override {}
  Size size;
};

// Contents made here stay detached, since open_popover gives them a window entry of their own,
// while anchors are attached so that they have a hosting window.
class Popovers : public TreeFixture {
 protected:
  // A native content root (detached) that measures `size`.
  RNode content_of(Size size) {
    return tree_->create_node("vesk.container", vesk_spec::props::ContainerProps{},
                              std::make_shared<Fixed>(size), {}, true, false,
                              vesk_reactive::Scope::current());
  }
  // A native anchor attached under `parent` (the window root by default).
  RNode anchor_under(std::optional<RNode> parent = std::nullopt) {
    const RNode anchor = native();
    tree_->attach(parent.value_or(root()), anchor);
    return anchor;
  }
};

TEST_F(Popovers, ContentIsSizedWithinTheHostingWindow) {
  struct Case {
    Size window;
    Size content;
    Size expected;
  };
  // In the first case the width limit is the smaller of 320 and 400 - 24 = 376, so 500 becomes
  // 320; the height limit is 300 - 24 = 276, so 50 stays. In the last case 10 - 24 is negative and
  // the lower bound of 1 decides.
  const Case cases[] = {
      {{400, 300}, {500, 50}, {320, 50}},  // at most 320 wide
      {{100, 30}, {500, 50}, {76, 6}},     // 24 less than the window on each axis
      {{480, 640}, {0, 0}, {1, 1}},        // at least 1 by 1
      {{10, 10}, {50, 50}, {1, 1}},        // a window smaller than the margin still gives 1
  };
  for (const Case& c : cases) {
    // The window size has to be set before the popover opens, as the content is measured during
    // open_popover.
    tree_->set_window_size(c.window);
    const RNode anchor = anchor_under();
    const RNode content = content_of(c.content);
    ASSERT_TRUE(tree_->open_popover(anchor, content));
    ASSERT_FALSE(toolkit_->popovers().empty());
    // The same size must show in three places: what the back end was given, the tree's window
    // entry and the content's frame.
    EXPECT_EQ(toolkit_->popovers().back().size, c.expected) << c.window.width;
    EXPECT_EQ(tree_->windows().back(),
              (tree::WindowEntry{content, anchor, c.expected.width, c.expected.height}));
    // The content's frame starts at the origin because it is the root of its own window, wherever
    // the anchor lies.
    EXPECT_EQ(tree_->node_frame(content), (Rect{{0, 0}, c.expected}));
    // Closing also removes the content and its window entry, so each case starts with the main
    // window alone.
    tree_->close_popover(anchor, content);
  }
}

TEST_F(Popovers, APopoverInsideAPopoverIsSizedByTheOuterAnchorsWindow) {
  tree_->set_window_size({400, 300});
  const RNode outer_anchor = anchor_under();
  const RNode outer = content_of({200, 50});
  ASSERT_TRUE(tree_->open_popover(outer_anchor, outer));
  // This anchor lies inside the outer popover's content, so the nearest window around it is the
  // popover and not the main one.
  const RNode inner_anchor = anchor_under(outer);
  const RNode inner = content_of({500, 500});
  ASSERT_TRUE(tree_->open_popover(inner_anchor, inner));
  // Not 176 × 26 (the outer popover's size less the margins).
  EXPECT_EQ(toolkit_->popovers().back().size, (Size{320, 276}));
  // Measuring an open popover again gives the size it was opened with: 320 from the width cap and
  // 300 - 24 = 276 from the main window's height.
  EXPECT_EQ(tree_->measure_popover(inner_anchor, inner), (Size{320, 276}));
}

TEST_F(Popovers, AnchorViewIsTheNativeHostAndTheContentsIdTravels) {
  const RNode wrapper = layout_only();
  tree_->attach(root(), wrapper);
  const RNode button = native();
  tree_->attach(wrapper, button);
  const RNode content = content_of({100, 40});
  // The wrapper has no view of its own; its one child, the button, stands in for it at the back
  // end.
  ASSERT_TRUE(tree_->open_popover(wrapper, content));
  EXPECT_THAT(log_of("open_popover"),
              ElementsAre("open_popover " + name(button) + " " + name(content)));
  EXPECT_EQ(toolkit_->popovers().back().node, tree::to_node_id(content));
  // The record is kept under the anchor that was passed in, not under the native host found for
  // it, so closing has to name the wrapper too.
  EXPECT_EQ(tree_->popovers().at(wrapper), content);
  // Opening a popover asks for another layout pass.
  EXPECT_TRUE(tree_->layout_dirty());
}

TEST_F(Popovers, RefusalsRecordNothing) {
  const RNode anchor = anchor_under();
  const RNode first = content_of({100, 40});
  ASSERT_TRUE(tree_->open_popover(anchor, first));
  const auto windows_before = tree_->windows();
  // Drops the entry of the successful opening, so that the counts below cover just the refused
  // attempts.
  toolkit_->clear_log();

  // A second popover on the same anchor.
  EXPECT_FALSE(tree_->open_popover(anchor, content_of({10, 10})));
  // A content without a native view, or a stale one.
  EXPECT_FALSE(tree_->open_popover(anchor_under(), layout_only()));
  const RNode gone = content_of({10, 10});
  tree_->remove_subtree(gone);
  EXPECT_FALSE(tree_->open_popover(anchor_under(), gone));
  // An anchor without a native host (a view-less node with two children).
  const RNode split = layout_only();
  tree_->attach(root(), split);
  tree_->attach(split, native());
  tree_->attach(split, native());
  EXPECT_FALSE(tree_->open_popover(split, content_of({10, 10})));
  // The refusals so far are decided in the tree, before the back end is asked.
  EXPECT_THAT(log_of("open_popover"), IsEmpty());
  // The back end refuses.
  toolkit_->answers().popovers_open = false;
  const RNode refused_anchor = anchor_under();
  EXPECT_FALSE(tree_->open_popover(refused_anchor, content_of({10, 10})));
  // This request did reach the back end, which turned it down, so the tree has to leave its own
  // records as they were.
  EXPECT_THAT(log_of("open_popover"), ::testing::SizeIs(1));

  // Compared with the snapshot as a whole: neither a new entry nor a change to the first popover's
  // entry may remain.
  EXPECT_EQ(tree_->windows(), windows_before);
  EXPECT_EQ(tree_->popovers().size(), 1u);
  EXPECT_FALSE(tree_->popovers().contains(refused_anchor));
}

TEST_F(Popovers, CloseForgetsOnlyTheRecordedContentButAlwaysRemovesTheGivenOne) {
  const RNode anchor = anchor_under();
  const RNode content = content_of({100, 40});
  const RNode inside = native();
  tree_->attach(content, inside);
  ASSERT_TRUE(tree_->open_popover(anchor, content));
  toolkit_->clear_log();

  // This content was never opened, so no record ties it to the anchor.
  const RNode stranger = content_of({10, 10});
  tree_->close_popover(anchor, stranger);
  EXPECT_FALSE(tree_->node_exists(stranger));
  // The stranger's node is removed without a word to the back end, as it has no popover there to
  // close.
  EXPECT_THAT(log_of("close_popover"), IsEmpty());
  EXPECT_EQ(tree_->popovers().at(anchor), content);
  // One entry for the main window and one for the popover that is still open.
  EXPECT_EQ(tree_->windows().size(), 2u);

  // Now the content matches the record: the back end closes the popover, the record and the window
  // entry go, and the whole content subtree is removed, including the node inside it.
  tree_->close_popover(anchor, content);
  EXPECT_THAT(log_of("close_popover"), ElementsAre("close_popover " + name(content)));
  EXPECT_TRUE(tree_->popovers().empty());
  EXPECT_EQ(tree_->windows().size(), 1u);
  EXPECT_FALSE(tree_->node_exists(content));
  EXPECT_FALSE(tree_->node_exists(inside));
  // The anchor may show a new popover now.
  EXPECT_TRUE(tree_->open_popover(anchor, content_of({10, 10})));
}

// A popover's content removed other than by closing it with its own anchor (here by closing it
// under another anchor) takes its popover along: no window entry is left naming a removed root.
TEST_F(Popovers, RemovingAPopoversContentClosesThatPopover) {
  const RNode anchor = anchor_under();
  const RNode content = content_of({100, 40});
  ASSERT_TRUE(tree_->open_popover(anchor, content));
  toolkit_->clear_log();

  // The second anchor has no popover on record, so the matching popover has to be found by its
  // content while the content is being removed.
  tree_->close_popover(anchor_under(), content);
  EXPECT_FALSE(tree_->node_exists(content));
  EXPECT_THAT(log_of("close_popover"), ElementsAre("close_popover " + name(content)));
  EXPECT_TRUE(tree_->popovers().empty());
  EXPECT_EQ(tree_->windows().size(), 1u);
  // A layout pass right after the removal must not trip over the root that is gone.
  EXPECT_NO_THROW(tree_->layout_if_needed());

  const RNode second = content_of({100, 40});
  ASSERT_TRUE(tree_->open_popover(anchor, second));
  // The same cleanup has to happen when the subtree is removed directly, with no close_popover
  // call at all. That this second popover opened on the same anchor shows that the first record
  // was cleared.
  tree_->remove_subtree(second);
  EXPECT_TRUE(tree_->popovers().empty());
  EXPECT_EQ(tree_->windows().size(), 1u);
  EXPECT_NO_THROW(tree_->layout_if_needed());
}

TEST_F(Popovers, ToastsGoToTheNativeHost) {
  const RNode wrapper = layout_only();
  tree_->attach(root(), wrapper);
  const RNode label = native();
  tree_->attach(wrapper, label);
  // As with popovers, a node without a view passes the request on to its one native child.
  tree_->show_toast(wrapper, "Saved");
  const RNode gone = native();
  tree_->remove_subtree(gone);
  // A removed node has no host, so this toast is dropped silently; neither the log nor the toast
  // list below holds it.
  tree_->show_toast(gone, "Lost");
  EXPECT_THAT(log_of("show_toast"), ElementsAre("show_toast " + name(label)));
  EXPECT_THAT(toolkit_->toasts(), ElementsAre("Saved"));
}

TEST_F(Popovers, SetPresentedTellsTheViewsAtTheTopOfTheSubtree) {
  const RNode page = layout_only();
  tree_->attach(root(), page);
  const RNode left = native();
  const RNode right = native();
  tree_->attach(page, left);
  tree_->attach(page, right);
  tree_->attach(left, native());  // below a view: not told
  tree_->set_presented(page, true);
  // The order between siblings is left open; what counts is that both views are told and that the
  // child of left is not.
  EXPECT_THAT(log_of("set_presented"),
              ::testing::UnorderedElementsAre("set_presented " + name(left) + " true",
                                              "set_presented " + name(right) + " true"));
  toolkit_->clear_log();
  // A node with a view of its own is itself the top of its subtree, so nothing else is told.
  tree_->set_presented(left, false);
  EXPECT_THAT(log_of("set_presented"), ElementsAre("set_presented " + name(left) + " false"));
}

// ---- Sharing ----

TEST_F(Popovers, ShareAnchorsOnlyOnTheAnchorsOwnView) {
  const RNode button = native();
  tree_->attach(root(), button);
  const RNode wrapper = layout_only();
  tree_->attach(root(), wrapper);
  // Gives the wrapper a native child that a popover or a toast would have used; sharing must not
  // pick it.
  tree_->attach(wrapper, native());
  const vesk_spec::share::ShareSpec spec{"https://example.org/", "", {}};
  EXPECT_TRUE(tree_->share(spec, button));
  // Still succeeds: a missing anchor view does not stop the share, the sheet is just opened
  // without an anchor.
  EXPECT_TRUE(tree_->share(spec, wrapper));  // no descendant is searched
  EXPECT_TRUE(tree_->share(spec, std::nullopt));
  toolkit_->answers().share_opens = false;
  EXPECT_FALSE(tree_->share(spec, button));
  // The refused share is logged as well, so the false answer came from the back end. The two
  // middle entries are the wrapper and the call without an anchor, which look alike to the back
  // end.
  EXPECT_THAT(
      log_of("share"),
      ElementsAre("share https://example.org/ " + name(button), "share https://example.org/ none",
                  "share https://example.org/ none", "share https://example.org/ " + name(button)));
}

TEST_F(Popovers, EachShareSheetReplacesTheActionsOfThePreviousOne) {
  const RNode button = native();
  tree_->attach(root(), button);
  // present_share takes its anchor as this string id rather than as a node.
  tree_->set_id(button, "share_button");
  std::vector<std::string> ran;
  auto action = [&](std::string title) {
    // The closure copies its title but refers to ran, so ran has to outlive every sheet whose
    // actions may still run.
    return tree::ShareActionSpec{title, vesk_spec::Symbol::Star,
                                 [&ran, title] { ran.push_back(title); }};
  };

  ASSERT_TRUE(tree::present_share("https://a.example/", "A", {action("copy"), action("pin")},
                                  "share_button"));
  // The ids are copied out under the shared access, so they stay usable after a later sheet has
  // replaced the list.
  const std::vector<std::uint64_t> first =
      tree::SHARE_ACTION_IDS.with_shared([](const auto& ids) { return ids; });
  ASSERT_EQ(first.size(), 2u);
  ASSERT_EQ(toolkit_->shares().size(), 1u);
  // The spec sent to the back end carries the ids from SHARE_ACTION_IDS in the order of the
  // actions; the titles and symbols pass through unchanged.
  EXPECT_EQ(toolkit_->shares()[0],
            (vesk_spec::share::ShareSpec{"https://a.example/",
                                         "A",
                                         {{"copy", first[0], vesk_spec::Symbol::Star},
                                          {"pin", first[1], vesk_spec::Symbol::Star}}}));
  EXPECT_THAT(log_of("share"), ElementsAre("share https://a.example/ " + name(button)));

  // An id that names no node shares without an anchor.
  ASSERT_TRUE(tree::present_share("https://b.example/", "", {action("mail")}, "no_such_id"));
  const std::vector<std::uint64_t> second =
      tree::SHARE_ACTION_IDS.with_shared([](const auto& ids) { return ids; });
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(log_of("share").back(), "share https://b.example/ none");

  vesk_log::Capture capture;
  // A chosen share action comes back as a MenuAction event with its id. Ids must not be reused
  // between sheets: if second[0] equalled first[0], this event would run "mail".
  toolkit_->emit(tree::to_node_id(root()), vesk_spec::Event::MenuAction{first[0]});
  EXPECT_THAT(ran, IsEmpty()) << "the first sheet's actions were forgotten";
  EXPECT_EQ(capture.count_containing(fmt::format("menu action {} has no handler", first[0])), 1u);
  toolkit_->emit(tree::to_node_id(root()), vesk_spec::Event::MenuAction{second[0]});
  EXPECT_THAT(ran, ElementsAre("mail"));

  // A refused sheet still answers false and keeps its actions until the next sheet.
  toolkit_->answers().share_opens = false;
  EXPECT_FALSE(tree::present_share("https://c.example/", "", {action("x")}, std::nullopt));
  // Support is a property of the platform and is still reported as Native while the back end
  // refuses to open sheets.
  EXPECT_EQ(tree::share_support(), vesk_process::Support::Native);
  // The result is ignored because the back end still refuses. What matters is that a sheet without
  // actions clears the list, which also lets go of the action "x".
  tree::present_share("https://d.example/", "", {}, std::nullopt);
  EXPECT_TRUE(tree::SHARE_ACTION_IDS.with_shared([](const auto& ids) { return ids.empty(); }));
}

// ---- Links ----

class Links : public TreeFixture {
 protected:
  // The allowed schemes outlive the fixture, so a test that replaces them would otherwise change
  // which links the next test can open.
  void TearDown() override {
    tree::reset_allowed_url_schemes();
    TreeFixture::TearDown();
  }
};

TEST_F(Links, OnlyLinksOfAllowedSchemesAreOpened) {
  struct Case {
    std::string url;
    bool opened;
    std::string warning;  // a part of the warning of a refused link
  };
  // A warning names the scheme in lower case, as "SMB" shows. The address with a leading space is
  // refused because the space is not trimmed away and no valid scheme can start with it.
  const Case cases[] = {
      {"https://example.org/a", true, ""},
      {"HTTP://example.org/", true, ""},  // schemes compare without case
      {"mailto:someone@example.org", true, ""},
      {"fernquill://tasks/1", true, ""},  // the application's own scheme
      {"javascript:alert(1)", false, "scheme \"javascript\""},
      {"file:///etc/passwd", false, "scheme \"file\""},
      {"SMB://host/share", false, "scheme \"smb\""},
      {" https://example.org/", false, "without a scheme"},
      {"example.org/path", false, "without a scheme"},
      {"", false, "without a scheme"},
  };
  for (const Case& c : cases) {
    toolkit_->clear_log();
    // A new capture for each link, so that the records below belong to this link alone.
    vesk_log::Capture capture;
    tree::open_url(c.url);
    EXPECT_EQ(log_of("open_url").size(), c.opened ? 1u : 0u) << c.url;
    const auto records = capture.records();
    if (c.opened) {
      EXPECT_THAT(records, IsEmpty()) << c.url;
    } else {
      // An assertion that stops the test, because the lines below index the first record.
      ASSERT_EQ(records.size(), 1u) << c.url;
      EXPECT_EQ(records[0].level, vesk_log::Level::Warn);
      EXPECT_EQ(records[0].target, "vesk_core::tree");
      EXPECT_THAT(records[0].message, HasSubstr(c.warning)) << c.url;
    }
  }
}

TEST_F(Links, WhileAConformanceRunRecordsLinksNothingIsOpened) {
  conformance::set_intercepting_urls(true);
  tree::open_url("https://example.org/a");
  tree::open_url("javascript:alert(1)");
  EXPECT_THAT(log_of("open_url"), IsEmpty());
  // The javascript link is recorded too, although the scheme check would refuse it: recording
  // comes before the check.
  EXPECT_THAT(conformance::opened_urls(),
              ElementsAre("https://example.org/a", "javascript:alert(1)"));
  // Turned off by hand, as the fixture does not do it; links in later code would otherwise be
  // recorded instead of opened.
  conformance::set_intercepting_urls(false);
  tree::open_url("https://example.org/b");
  EXPECT_THAT(log_of("open_url"), ElementsAre("open_url https://example.org/b"));
}

TEST_F(Links, TheApplicationReplacesTheAllowedSchemes) {
  EXPECT_EQ(tree::allowed_url_schemes(),
            (std::vector<std::string>{"http", "https", "mailto", "fernquill"}));
  // Replaces the whole list, including the application's own scheme, and stores the names in lower
  // case: "File" is kept as "file". That is why the file link opens below and the mailto link does
  // not.
  tree::set_allowed_url_schemes({"File", "https"});
  EXPECT_EQ(tree::allowed_url_schemes(), (std::vector<std::string>{"file", "https"}));
  tree::open_url("file:///tmp/notes.txt");
  tree::open_url("mailto:someone@example.org");
  EXPECT_THAT(log_of("open_url"), ElementsAre("open_url file:///tmp/notes.txt"));

  // An empty list allows no scheme. The log still holds the one earlier file link, so a size of 1
  // means that nothing was added.
  tree::set_allowed_url_schemes({});
  tree::open_url("https://example.org/");
  EXPECT_THAT(log_of("open_url"), ::testing::SizeIs(1));

  tree::reset_allowed_url_schemes();
  ::setenv("VESK_APP_SCHEME", "Tarnwick", 1);
  // The variable is read on each call rather than once per process, so a change takes effect at
  // once. Its value is lowered to match how schemes are compared.
  EXPECT_EQ(tree::default_url_schemes().back(), "tarnwick");
  ::setenv("VESK_APP_SCHEME", "", 1);
  EXPECT_EQ(tree::default_url_schemes().back(), "fernquill");
  ::unsetenv("VESK_APP_SCHEME");
}

TEST_F(Links, OpeningWithAnApplicationChecksTheSchemeToo) {
  std::vector<std::string> outcomes;
  auto record = [&](std::expected<void, applications::ApplicationError> outcome) {
    outcomes.push_back(outcome ? "ok" : outcome.error().message);
  };
  vesk_log::Capture capture;
  // The completion is held back until with_tree returns, even though the refusal is known at once;
  // run inside, it would find the tree access still open.
  tree::with_tree([&](tree::TreeOps& tree) {
    tree.open_url_with_application("ssh://host", "file:///Applications/Term.app", record);
    EXPECT_THAT(outcomes, IsEmpty()) << "the completion is told after the tree access";
  });
  // A refusal reaches the caller as an error as well as the log as a warning, so the caller is not
  // left waiting for an outcome.
  EXPECT_THAT(outcomes, ElementsAre(HasSubstr("\"ssh\"")));
  EXPECT_EQ(capture.count_containing("scheme \"ssh\""), 1u);
  EXPECT_THAT(log_of("open_url_with_application"), IsEmpty());

  tree::with_tree([&](tree::TreeOps& tree) {
    tree.open_url_with_application("https://example.org/", "file:///Applications/Web.app", record);
  });
  // The outcomes add up over both calls: the refusal first, then the success.
  EXPECT_THAT(outcomes, ElementsAre(HasSubstr("\"ssh\""), "ok"));
  // The scheme check covers the link and not the application's own address: that is a file address
  // here, and file is not among the default schemes.
  EXPECT_THAT(log_of("open_url_with_application"),
              ElementsAre("open_url_with_application https://example.org/ "
                          "file:///Applications/Web.app"));
}

TEST_F(Links, DefaultBrowserIsTheDefaultHandlerOfHttps) {
  const applications::Application browser{"file:///Applications/Web.app", "Web"};
  // The first member is the default handler and the second lists all the handlers, with the
  // default among them.
  toolkit_->answers().application_handlers =
      applications::ApplicationHandlers{browser, {browser, {"file:///b.app", "B"}}};
  const auto found = tree::default_browser();
  ASSERT_TRUE(found);
  // The result has two layers: the outer one tells whether the lookup worked, the inner one
  // whether there is a default browser.
  EXPECT_EQ(*found, std::optional(browser));
  EXPECT_EQ(tree::application_handlers(
                applications::ApplicationQuery{applications::query::Scheme{"https"}})
                ->all.size(),
            2u);
  const applications::ApplicationError error{applications::ApplicationError::Kind::NotFound,
                                             "nothing"};
  // A failed lookup is passed on with its error unchanged, not turned into "no browser".
  toolkit_->answers().application_handlers = std::unexpected(error);
  const auto failed = tree::default_browser();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), error);
}

}  // namespace
}  // namespace vesk_core::testing
