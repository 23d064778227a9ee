#include "vesk_spec/a11y.hpp"

#include <gtest/gtest.h>

using namespace vesk_spec;

namespace {

TEST(RoleTest, KindsImplyRoles) {
  const std::pair<std::string_view, Role> cases[] = {
      {"vesk.button", Role::Button},
      {"vesk.toggle", Role::Toggle},
      {"vesk.slider", Role::Slider},
      {"vesk.text_field", Role::TextInput},
      {"vesk.image", Role::Image},
      {"vesk.progress", Role::Meter},
      {"vesk.tree", Role::Tree},
      {"vesk.label", Role::None},
      {"vesk.Button", Role::None},
      {"vesk.button2", Role::None},
      {"", Role::None},
  };
  for (const auto& [kind, role] : cases) EXPECT_EQ(Role::for_kind(kind), role) << kind;
}

TEST(RoleTest, HeadingLevelsAndDebugText) {
  EXPECT_EQ(Role::heading(2), Role::heading(2));
  EXPECT_NE(Role::heading(2), Role::heading(3));
  EXPECT_EQ(to_string(Role::heading(2)), "Heading(2)");
  EXPECT_EQ(to_string(Role(Role::TabList)), "TabList");
  EXPECT_EQ(to_string(Role()), "None");
  // The level is not read for other roles.
  Role button(Role::Button);
  button.level = 4;
  EXPECT_EQ(button, Role(Role::Button));
}

TEST(A11yPropsTest, ResolvedRolePrefersTheExplicitRole) {
  A11yProps props;
  EXPECT_EQ(props.resolved_role("vesk.progress"), Role(Role::Meter));
  EXPECT_EQ(props.resolved_role("vesk.label"), Role(Role::None));
  props.role = Role::Group;
  EXPECT_EQ(props.resolved_role("vesk.progress"), Role(Role::Group));
}

TEST(A11yPropsTest, MergeReplacesWhatIsSetAndNeverClears) {
  A11yProps base;
  base.label = "Title";
  base.hint = "hint";
  base.role = Role::heading(2);
  base.selected = true;

  A11yProps empty;
  A11yProps merged = base;
  merged.merge(empty);
  EXPECT_EQ(merged, base);  // an absent label keeps the label; a None role keeps Heading(2)

  A11yProps other;
  other.label = "";
  other.value = "3 of 5";
  other.identifier = "row.3";
  other.selected = false;
  other.role = Role::Button;
  merged.merge(other);
  EXPECT_EQ(merged.label, "");  // an empty label still replaces
  EXPECT_EQ(merged.hint, "hint");
  EXPECT_EQ(merged.value, "3 of 5");
  EXPECT_EQ(merged.identifier, "row.3");
  EXPECT_EQ(merged.selected, false);
  EXPECT_EQ(merged.role, Role(Role::Button));

  const bool flags[][3] = {
      // ours, theirs, result
      {false, false, false},
      {false, true, true},
      {true, false, true},
      {true, true, true},
  };
  for (const auto& [ours, theirs, result] : flags) {
    A11yProps a;
    a.hidden = ours;
    a.flagged = ours;
    A11yProps b;
    b.hidden = theirs;
    b.flagged = theirs;
    a.merge(b);
    EXPECT_EQ(a.hidden, result);
    EXPECT_EQ(a.flagged, result);
  }
}

}  // namespace
