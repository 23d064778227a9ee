#include "vesk_spec/builtin.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vesk_spec {
namespace {

TEST(BuiltinTest, EveryKindHasItsKeyAndNumber) {
  for (std::uint8_t number = 0; number < Builtin::kCount; ++number) {
    const auto kind = Builtin::from_number(number);
    ASSERT_TRUE(kind.has_value()) << int(number);
    EXPECT_EQ(Builtin::number(kind), number);
    EXPECT_EQ(Builtin::from_key(kind->key()), kind);
  }
  EXPECT_EQ(Builtin::from_key("vesk.container"), Builtin::Container);
  EXPECT_EQ(Builtin::from_key("vesk.text_field"), Builtin::TextField);
  EXPECT_EQ(Builtin::from_key("vesk.list_cell"), Builtin::ListCell);
  EXPECT_EQ(Builtin(Builtin::ListItem).key(), "vesk.list_item");
  EXPECT_EQ(Builtin::number(Builtin::ListItem), 24);
  EXPECT_EQ(Builtin::number(std::nullopt), 255);
  EXPECT_EQ(Builtin::from_number(25), std::nullopt);
  EXPECT_EQ(Builtin::from_number(255), std::nullopt);
}

TEST(BuiltinTest, KeysMatchExactly) {
  EXPECT_EQ(Builtin::from_key("vesk.list"), Builtin::List);
  EXPECT_EQ(Builtin::from_key("vesk.list_item"), Builtin::ListItem);
  EXPECT_EQ(Builtin::from_key("vesk.nav"), Builtin::Nav);
  for (const char* key : {"vesk.nav2", "vesk.nav.", "Vesk.label", "vesk.Label", "vesk.layout",
                          "vesk.piece.stepper", "", " vesk.label", "vesk.labe"}) {
    EXPECT_EQ(Builtin::from_key(key), std::nullopt) << key;
  }
}

TEST(BuiltinTest, BaselineKinds) {
  const std::pair<const char*, bool> cases[] = {
      {"vesk.label", true},     {"vesk.button", true},        {"vesk.text_field", true},
      {"vesk.text_area", true}, {"vesk.picker", true},        {"vesk.tree", true},
      {"vesk.list_item", true}, {"vesk.container", false},    {"vesk.toggle", false},
      {"vesk.list", false},     {"vesk.canvas", false},       {"vesk.divider", false},
      {"vesk.layout", true},    {"vesk.piece.stepper", true}, {"VESK.CONTAINER", true},
  };
  for (const auto& [key, expected] : cases) EXPECT_EQ(kind_has_baseline(key), expected) << key;
}

}  // namespace
}  // namespace vesk_spec
