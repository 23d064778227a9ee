#include <gtest/gtest.h>

#include <chrono>

#include "vesk_spec/applications.hpp"
#include "vesk_spec/chrome_state.hpp"
#include "vesk_spec/platform.hpp"
#include "vesk_spec/view.hpp"

namespace vesk_spec {
namespace {

TEST(AppBadgeTest, Labels) {
  EXPECT_EQ(AppBadge().label(), "");
  EXPECT_EQ(AppBadge(AppBadge::Count{0}).label(), "");
  EXPECT_EQ(AppBadge(AppBadge::Count{12}).label(), "12");
  EXPECT_EQ(AppBadge(AppBadge::Dot{}).label(), "\u2022");
  EXPECT_EQ(AppBadge(AppBadge::Text{""}).label(), "");
  EXPECT_EQ(AppBadge(AppBadge::Text{"new"}).label(), "new");
}

TEST(PostDelayTest, ConvertsExactly) {
  EXPECT_EQ(post_delay(1500), std::chrono::nanoseconds(1'500'000'000));
  EXPECT_EQ(post_delay(0), std::chrono::nanoseconds(0));
  EXPECT_EQ(post_delay(4'294'967'295u), std::chrono::nanoseconds(4'294'967'295'000'000LL));
}

TEST(ApplicationsTest, HandlersSortIgnoringCaseWithoutDuplicates) {
  using applications::Application;
  using applications::ApplicationHandlers;
  const auto sorted = ApplicationHandlers::sorted({{"file:///b", "beta"},
                                                   {"file:///a2", "Alpha"},
                                                   {"file:///a1", "alpha"},
                                                   {"file:///b", "beta"}});
  ASSERT_EQ(sorted.size(), 3u);
  EXPECT_EQ(sorted[0].url, "file:///a1");
  EXPECT_EQ(sorted[1].url, "file:///a2");
  EXPECT_EQ(sorted[2].name, "beta");
}

TEST(ApplicationsTest, QueriesHaveTheirValidForms) {
  using Q = applications::ApplicationQuery;
  EXPECT_TRUE(Q(Q::Scheme{"x-vesk+1.0"}).is_well_formed());
  EXPECT_FALSE(Q(Q::Scheme{"1vesk"}).is_well_formed());
  EXPECT_FALSE(Q(Q::Scheme{"ves k"}).is_well_formed());
  EXPECT_TRUE(Q(Q::MimeType{"text/plain"}).is_well_formed());
  EXPECT_FALSE(Q(Q::MimeType{"text"}).is_well_formed());
  EXPECT_FALSE(Q(Q::MimeType{"text/plain/x"}).is_well_formed());
  EXPECT_FALSE(Q(Q::MimeType{"/plain"}).is_well_formed());
  EXPECT_TRUE(Q(Q::Extension{"md"}).is_well_formed());
  EXPECT_FALSE(Q(Q::Extension{".md"}).is_well_formed());
  EXPECT_FALSE(Q(Q::Extension{"a b"}).is_well_formed());
  EXPECT_TRUE(Q(Q::Url{"not checked here"}).is_well_formed());
}

struct TestView : NativeView {
  int id = 0;
};

TEST(ViewTest, ComparedByIdentity) {
  const View a = View::make<TestView>();
  const View copy = a;
  const View b = View::make<TestView>();
  EXPECT_EQ(a, copy);
  EXPECT_NE(a, b);
  EXPECT_NE(a.as<TestView>(), nullptr);
  EXPECT_EQ(a.key(), copy.key());
  EXPECT_FALSE(View());
}

}  // namespace
}  // namespace vesk_spec

#include "vesk_spec/fill_measure.hpp"
#include "vesk_spec/size_proposal.hpp"

namespace vesk_spec {
namespace {

TEST(SizeProposalTest, FillMeasureTakesWhatIsOffered) {
  int backend = 0;
  const View view;
  EXPECT_EQ(render::fill_measure(backend, view, SizeProposal{std::nullopt, 120}),
            (vesk_geometry::Size{0, 120}));
  EXPECT_EQ(render::fill_measure(backend, view, SizeProposal{30, 40}),
            (vesk_geometry::Size{30, 40}));
}

}  // namespace
}  // namespace vesk_spec
