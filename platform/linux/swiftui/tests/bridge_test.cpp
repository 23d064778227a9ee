#include <vesk_platform_swiftui/bridge.h>
#include <vesk_platform_swiftui/provider.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using namespace vesk_platform_swiftui;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Shows its properties as text, and counts how many providers were made.
class ChartProvider : public Provider {
 public:
  static inline int made = 0;
  ChartProvider() { ++made; }
  AnyView body(const std::optional<std::string>& props) override {
    return AnyView{TextView{props.value_or("<none>"), "primary", 0}};
  }
};

class FailingProvider : public Provider {
 public:
  AnyView body(const std::optional<std::string>& props) override {
    if (props == "fail") throw std::runtime_error("bad props");
    return AnyView{TextView{props.value_or(""), "primary", 0}};
  }
};

const ProviderRegistration kChart("VeskView_chart_line",
                                  [] { return std::make_shared<ChartProvider>(); });
const ProviderRegistration kBase("VeskView_plain", [] { return std::make_shared<Provider>(); });
const ProviderRegistration kFailing("VeskView_failing",
                                    [] { return std::make_shared<FailingProvider>(); });

HostingView* hosting(void* view) {
  return dynamic_cast<HostingView*>(static_cast<View*>(view));
}

const TextView* text_of(void* view) {
  return std::any_cast<TextView>(&hosting(view)->root_view().content);
}

TEST(Bridge, ProviderClassNamesReplaceDots) {
  EXPECT_EQ(provider_class_name("chart.bar"), "VeskView_chart_bar");
  EXPECT_EQ(provider_class_name("a.b.c"), "VeskView_a_b_c");
  EXPECT_FALSE(
      register_provider_class("VeskView_chart_line", [] { return std::make_shared<Provider>(); }));
}

TEST(Bridge, AMissingProviderShowsTheErrorViewAndLogsOnce) {
  ::testing::internal::CaptureStderr();
  void* view = vesk_swiftui_make("chart.bar", nullptr, nullptr);
  const std::string log = ::testing::internal::GetCapturedStderr();
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(*text_of(view), (TextView{"\u27e8chart.bar?\u27e9", "red", 4.0}));
  EXPECT_THAT(log, StartsWith("vesk-piece-swiftui: no "));
  EXPECT_THAT(log, HasSubstr("VeskView_chart_bar"));
  EXPECT_THAT(log, HasSubstr("chart.bar"));
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1);
  // Updating it keeps showing the error view.
  vesk_swiftui_update(view, "{}");
  EXPECT_EQ(text_of(view)->text, "\u27e8chart.bar?\u27e9");
  static_cast<View*>(view)->release();
}

TEST(Bridge, RegisteredProvidersShowAndUpdateTheirProperties) {
  void* view = vesk_swiftui_make("chart.line", "{\"points\":3}", nullptr);
  EXPECT_EQ(text_of(view)->text, "{\"points\":3}");
  vesk_swiftui_update(view, nullptr);
  EXPECT_EQ(text_of(view)->text, "<none>");
  vesk_swiftui_update(view, "{\"points\":4}");
  EXPECT_EQ(text_of(view)->text, "{\"points\":4}");
  static_cast<View*>(view)->release();

  void* plain = vesk_swiftui_make("plain", nullptr, nullptr);
  EXPECT_TRUE(std::any_cast<EmptyView>(&hosting(plain)->root_view().content) != nullptr);
  static_cast<View*>(plain)->release();
}

TEST(Bridge, UnkeyedViewsAreNewEachTimeAndNotRetained) {
  void* first = vesk_swiftui_make("chart.line", "a", nullptr);
  void* second = vesk_swiftui_make("chart.line", "a", nullptr);
  EXPECT_NE(first, second);
  EXPECT_EQ(static_cast<View*>(first)->retain_count(), 1);  // only the caller's
  static_cast<View*>(first)->release();
  static_cast<View*>(second)->release();
}

TEST(Bridge, KeyedViewsAreReusedAndTakenOutOfTheirSuperview) {
  const int made_before = ChartProvider::made;
  void* view = vesk_swiftui_make("chart.line", "first", "sidebar-chart");
  auto* parent = new HostingView(AnyView{});
  parent->add_subview(static_cast<View*>(view));
  static_cast<View*>(view)->release();  // the caller lets go; table and parent still hold it

  void* again = vesk_swiftui_make("chart.line", "second", "sidebar-chart");
  EXPECT_EQ(again, view);
  EXPECT_EQ(static_cast<View*>(again)->superview(), nullptr);
  EXPECT_TRUE(parent->subviews().empty());
  EXPECT_EQ(text_of(again)->text, "second");
  EXPECT_EQ(ChartProvider::made, made_before + 1);          // the provider was made once
  EXPECT_EQ(static_cast<View*>(again)->retain_count(), 2);  // the table's and the caller's
  static_cast<View*>(again)->release();
  parent->release();
}

TEST(Bridge, UpdatingAViewNotMadeHereDoesNothing) {
  auto* plain = new HostingView(AnyView{TextView{"own", "blue", 1}});
  vesk_swiftui_update(plain, "{}");
  EXPECT_EQ(std::any_cast<TextView>(plain->root_view().content).text, "own");
  plain->release();
  vesk_swiftui_update(nullptr, "{}");
}

TEST(Bridge, AFailingBodyStaysOnThisSideOfTheCCall) {
  ::testing::internal::CaptureStderr();
  void* view = vesk_swiftui_make("failing", "fail", nullptr);
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(text_of(view)->text, "\u27e8failing?\u27e9");
  vesk_swiftui_update(view, "ok");
  EXPECT_EQ(text_of(view)->text, "ok");
  vesk_swiftui_update(view, "fail");
  EXPECT_EQ(text_of(view)->text, "ok");  // the last good body stays
  EXPECT_THAT(::testing::internal::GetCapturedStderr(), HasSubstr("bad props"));
  static_cast<View*>(view)->release();
}

TEST(Views, SuperviewsHoldTheirSubviews) {
  auto* parent = new HostingView(AnyView{});
  auto* child = new HostingView(AnyView{});
  parent->add_subview(child);
  EXPECT_EQ(child->retain_count(), 2);
  child->release();
  EXPECT_EQ(child->superview(), parent);
  auto* other = new HostingView(AnyView{});
  other->add_subview(child);  // moves
  EXPECT_TRUE(parent->subviews().empty());
  EXPECT_EQ(child->superview(), other);
  EXPECT_EQ(child->retain_count(), 1);
  parent->release();
  other->release();  // releases the child with it
}

}  // namespace
