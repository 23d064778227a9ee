// Ambient window values: size classes with their thresholds, the automation override, keyboard
// overlap, safe areas and environment values.
#include "support/tree_fixture.hpp"

#include <vesk_core/ambient/ambient.hpp>
#include <vesk_core/ambient/environment.hpp>
#include <vesk_core/system_signals.hpp>
#include <vesk_core/toolbar/building.hpp>

#include <vesk_log/fatal.hpp>
#include <vesk_reactive/effect.hpp>
#include <vesk_reactive/testing/fresh_thread.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

namespace vesk_core::testing {
namespace {

using ambient::size_class_for;
using vesk_geometry::Insets;
using vesk_reactive::testing::on_fresh_thread;
using vesk_spec::HeightClass;
using vesk_spec::SizeClass;
using vesk_spec::WidthClass;

SizeClass classes(int width, int height) {
  return SizeClass{static_cast<WidthClass>(width), static_cast<HeightClass>(height)};
}

TEST(SizeClassThresholds, FollowTheWidthAndHeightSteps) {
  struct Case {
    double width;
    double height;
    SizeClass expected;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {
      {599.9, 479.9, classes(0, 0)}, {600, 480, classes(1, 1)},     {839.9, 899.9, classes(1, 1)},
      {840, 900, classes(2, 2)},     {1199.9, 2000, classes(2, 2)}, {1200, 0, classes(3, 0)},
      {1599.9, 480, classes(3, 1)},  {1600, 900, classes(4, 2)},    {1e9, 1e9, classes(4, 2)},
      {-5, -5, classes(0, 0)},       {nan, nan, classes(0, 0)},     {nan, 900, classes(0, 2)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(size_class_for(c.width, c.height), c.expected) << c.width << " x " << c.height;
  }
}

class Ambient : public TreeFixture {
 protected:
  void SetUp() override {
    TreeFixture::SetUp();
    scope_ = vesk_reactive::Scope::child();
  }
  void TearDown() override {
    scope_.dispose();
    ambient::reset_ambient();
    TreeFixture::TearDown();
  }
  // What the window-root handler does with a window resize.
  void resize(double width, double height) {
    tree_->set_window_size({width, height});
    ambient::set_window_size_class(root(), ambient::resized_size_class(root(), width, height));
  }
  // An effect owned by the test that counts its runs (its first run included).
  template <typename Read>
  void count_runs(int& runs, Read read) {
    scope_.enter([&] {
      vesk_reactive::Effect effect([&runs, read] {
        read();
        ++runs;
      });
    });
  }
  vesk_reactive::Scope scope_;
};

TEST_F(Ambient, AResizeAcrossAThresholdWritesTheSizeClassOnceAndLaysOut) {
  resize(800, 600);
  EXPECT_EQ(ambient::window_size_class_untracked(root()), classes(1, 1));
  tree_->layout_if_needed();

  const ambient::WindowAmbient record = ambient::ambient_of(root());
  int effective = 0;
  int reported = 0;
  count_runs(effective, [record] { record.size_class.get(); });
  count_runs(reported, [record] { record.reported.get(); });

  resize(900, 600);
  EXPECT_FALSE(tree_->layout_dirty());  // the change ran the layout pass
  vesk_reactive::flush_sync();
  EXPECT_EQ(effective, 2);
  EXPECT_EQ(reported, 2);
  EXPECT_EQ(ambient::window_size_class_untracked(root()), classes(2, 1));

  resize(901, 600);
  EXPECT_TRUE(tree_->layout_dirty());  // only the window size marked it; no pass yet
  vesk_reactive::flush_sync();
  EXPECT_EQ(effective, 2);
  EXPECT_EQ(reported, 3);
}

TEST_F(Ambient, AnOverrideHoldsUntilRestored) {
  resize(1300, 950);
  ambient::override_size_class(classes(0, 0));
  EXPECT_EQ(ambient::window_size_class_untracked(root()), classes(0, 0));
  EXPECT_TRUE(ambient::ambient_of(root()).overridden.get_untracked());

  resize(900, 500);
  EXPECT_EQ(ambient::window_size_class_untracked(root()), classes(0, 0));
  EXPECT_EQ(ambient::ambient_of(root()).reported.get_untracked(), classes(2, 1));

  ambient::restore_reported_size_class();
  EXPECT_FALSE(ambient::ambient_of(root()).overridden.get_untracked());
  EXPECT_EQ(ambient::window_size_class_untracked(root()), classes(2, 1));
}

// Large text wants the room of a wider window: the classes as the text sees them are those of a
// window as much narrower as the text is larger, and follow both the size and the text size.
TEST_F(Ambient, TheTextSizeClassIsThatOfAWindowAsMuchNarrowerAsTheTextIsLarger) {
  EXPECT_EQ(ambient::text_size_class(root()), std::nullopt) << "no report yet";
  // As the window-root handler reports a resize.
  const auto report = [&](double width, double height) {
    ambient::note_window_size(root(), {width, height});
    resize(width, height);
  };
  report(1220, 800);
  struct Case {
    double scale;
    SizeClass expected;
  };
  for (const Case& c : {Case{1, classes(3, 1)}, Case{1.5, classes(1, 1)}, Case{2, classes(1, 1)},
                        Case{3, classes(0, 1)}, Case{0.75, classes(4, 1)}}) {
    toolkit_->answers().text_scale = c.scale;
    EXPECT_EQ(ambient::text_size_class(root()), c.expected) << c.scale;
  }
  // A reader follows the window's size and the desktop's text size.
  toolkit_->answers().text_scale = 2;
  std::optional<SizeClass> seen;
  int runs = 0;
  count_runs(runs, [&seen, window = root()] { seen = ambient::text_size_class(window); });
  EXPECT_EQ(seen, classes(1, 1));
  report(1100, 800);
  vesk_reactive::flush_sync();
  EXPECT_EQ(seen, classes(0, 1));
  toolkit_->answers().text_scale = 1;
  note_text_size_changed();
  vesk_reactive::flush_sync();
  EXPECT_EQ(seen, classes(2, 1));
  EXPECT_GE(runs, 3);
  // An override holds whatever the text size.
  toolkit_->answers().text_scale = 3;
  ambient::override_size_class(classes(2, 2));
  EXPECT_EQ(ambient::text_size_class(root()), classes(2, 2));
}

TEST_F(Ambient, RestoringWithoutAReportOnlyClearsTheOverride) {
  ambient::override_size_class(classes(1, 0));
  ambient::restore_reported_size_class();
  EXPECT_FALSE(ambient::ambient_of(root()).overridden.get_untracked());
  EXPECT_EQ(ambient::window_size_class_untracked(root()), classes(1, 0));
  EXPECT_EQ(ambient::ambient_of(root()).reported.get_untracked(), std::nullopt);
}

TEST_F(Ambient, KeyboardOverlapKeepsTheHeightClassOfTheFullHeight) {
  ambient::note_keyboard_overlap(root(), {1024, 500}, 400);
  EXPECT_EQ(ambient::resized_size_class(root(), 1024, 500), classes(2, 2));
  EXPECT_EQ(ambient::resized_size_class(root(), 1024, 501), classes(2, 1));

  // An entry without a window stands for the primary window only.
  const RNode other = native();
  ambient::note_keyboard_overlap(std::nullopt, {700, 300}, 200);
  EXPECT_EQ(ambient::resized_size_class(root(), 700, 300), classes(1, 1));
  EXPECT_EQ(ambient::resized_size_class(other, 700, 300), classes(1, 0));

  // A new note replaces the window's entry; zero clears it.
  ambient::note_keyboard_overlap(root(), {1024, 500}, 10);
  EXPECT_EQ(ambient::resized_size_class(root(), 1024, 500), classes(2, 1));
  ambient::note_keyboard_overlap(root(), {1024, 500}, 400);
  ambient::note_keyboard_overlap(root(), {1, 1}, 0);
  EXPECT_EQ(ambient::resized_size_class(root(), 1024, 500), classes(2, 1));
  EXPECT_EQ(ambient::resized_size_class(root(), 700, 300), classes(1, 1));

  // Forgetting a window drops its entries and keeps those without a window.
  ambient::note_keyboard_overlap(other, {800, 100}, 500);
  ambient::forget_window(other);
  EXPECT_EQ(ambient::resized_size_class(other, 800, 100), classes(1, 0));
  EXPECT_EQ(ambient::resized_size_class(root(), 700, 300), classes(1, 1));
}

TEST_F(Ambient, TheCurrentWindowIsTheOneBeingBuiltElseThePrimary) {
  const RNode other = native();
  ambient::set_window_size_class(other, classes(4, 2));
  ambient::set_size_class(classes(1, 0));
  EXPECT_EQ(ambient::size_class(), classes(1, 0));
  toolbar::with_window(other, [] { EXPECT_EQ(ambient::size_class(), classes(4, 2)); });
  EXPECT_EQ(ambient::size_class(), classes(1, 0));
  EXPECT_EQ(ambient::primary_root(), root());

  ambient::set_window_safe_area(other, Insets{5, 0, 0, 0});
  toolbar::with_window(other, [] { EXPECT_EQ(ambient::safe_area(), (Insets{5, 0, 0, 0})); });

  // An effect that reads the size class runs again when it changes.
  int runs = 0;
  count_runs(runs, [] { ambient::size_class(); });
  ambient::set_size_class(classes(2, 1));
  vesk_reactive::flush_sync();
  EXPECT_EQ(runs, 2);
}

TEST_F(Ambient, ARecordReadAfterForgettingStartsAfresh) {
  ambient::set_size_class(classes(3, 1));
  ambient::set_safe_area(Insets{1, 2, 3, 4});
  ambient::forget_window(root());
  EXPECT_EQ(ambient::window_size_class_untracked(root()), std::nullopt);
  EXPECT_EQ(ambient::window_safe_area(root()), Insets{});
}

TEST_F(Ambient, SafeAreasStartFromTheSeedOrTheEnvironment) {
  ::setenv("VESK_SAFE_AREA_TOP", "28", 1);
  const RNode a = native();
  const RNode b = native();
  const RNode c = native();
  ambient::seed_safe_area(Insets{10, 1, 2, 3});
  EXPECT_EQ(ambient::window_safe_area(a), (Insets{10, 1, 2, 3}));
  EXPECT_EQ(ambient::window_safe_area(b), (Insets{28, 0, 0, 0}));

  ::setenv("VESK_SAFE_AREA_TOP", "twenty", 1);
  EXPECT_EQ(ambient::window_safe_area(c), Insets{});
  ::setenv("VESK_SAFE_AREA_TOP", "nan", 1);
  EXPECT_EQ(ambient::initial_safe_area(), Insets{});
  ::unsetenv("VESK_SAFE_AREA_TOP");
  EXPECT_EQ(ambient::initial_safe_area(), Insets{});

  // The safe area is a signal: a reader runs again when it is set.
  int runs = 0;
  count_runs(runs, [] { ambient::safe_area(); });
  ambient::set_safe_area(Insets{20, 0, 0, 0});
  vesk_reactive::flush_sync();
  EXPECT_EQ(runs, 2);
  EXPECT_EQ(ambient::window_safe_area(root()), (Insets{20, 0, 0, 0}));
}

TEST_F(Ambient, SignalsOutliveTheWindowsScope) {
  const vesk_reactive::Scope window_scope = vesk_reactive::Scope::child();
  window_scope.enter([&] { ambient::set_size_class(classes(2, 2)); });
  window_scope.dispose();
  EXPECT_EQ(ambient::window_size_class_untracked(root()), classes(2, 2));
}

TEST(AmbientWithoutATree, ReadsAnswerNothingAndPrimaryWindowOperationsAreFatal) {
  on_fresh_thread([] {
    EXPECT_EQ(ambient::size_class(), std::nullopt);  // no framework root yet
    EXPECT_FALSE(tree::has_tree());                  // creates the root
    EXPECT_EQ(ambient::size_class(), std::nullopt);  // a root, but no tree
    EXPECT_THAT([] { ambient::set_safe_area({}); }, ::testing::ThrowsMessage<vesk::FatalError>(
                                                        "vesk: no tree installed on this thread"));
    EXPECT_THAT(
        [] { ambient::override_size_class({}); },
        ::testing::ThrowsMessage<vesk::FatalError>("vesk: no tree installed on this thread"));
    // Writing to a window by its key needs no tree.
    ambient::set_window_size_class(tree::RNode{7, 1}, classes(1, 1));
    EXPECT_EQ(ambient::window_size_class_untracked(tree::RNode{7, 1}), classes(1, 1));
  });
}

struct Theme {
  std::string name;
};

TEST(EnvironmentValues, AreFoundInsideTheSubtreeAndNotOutside) {
  on_fresh_thread([] {
    vesk_reactive::Scope::root().enter([] {
      EXPECT_FALSE(ambient::environment<Theme>().has_value());
      const int built = ambient::with_environment(Theme{"dark"}, [] {
        EXPECT_EQ(ambient::environment<Theme>()->name, "dark");
        ambient::with_environment(Theme{"high contrast"}, [] {
          EXPECT_EQ(ambient::environment<Theme>()->name, "high contrast");
          EXPECT_FALSE(ambient::environment<int>().has_value());
        });
        EXPECT_EQ(ambient::environment<Theme>()->name, "dark");
        return 42;
      });
      EXPECT_EQ(built, 42);
      EXPECT_FALSE(ambient::environment<Theme>().has_value());

      // The subtree's scope is a child of the scope it was built in.
      const vesk_reactive::Scope outer = vesk_reactive::Scope::child();
      vesk_reactive::Scope inner;
      outer.enter([&] {
        ambient::with_environment(Theme{"x"}, [&] { inner = vesk_reactive::Scope::current(); });
      });
      EXPECT_TRUE(inner.is_alive());
      outer.dispose();
      EXPECT_FALSE(inner.is_alive());
    });
  });
}

}  // namespace
}  // namespace vesk_core::testing
