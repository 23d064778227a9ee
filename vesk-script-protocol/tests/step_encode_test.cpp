#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "vesk_script_protocol/step.hpp"

namespace vesk_script_protocol {
namespace {

std::string encoded(const Step& step) {
  return encode_step(step).dump();
}

TEST(StepEncode, KeysInByteOrderWithDefaultsWritten) {
  struct Case {
    Step step;
    const char* json;
  } cases[] = {
      {Step::Tap{.id = "a"},
       R"({"at":null,"id":"a","if_present":false,"modifiers":[],"op":"tap","repeat":null})"},
      {Step::Undo{}, R"({"op":"undo"})"},
      {Step::Select{.id = "p", .index = -1}, R"({"id":"p","index":-1,"op":"select"})"},
      {Step::Select{.id = "p", .index = 2, .if_present = true},
       R"({"id":"p","if_present":true,"index":2,"op":"select"})"},
      {Step::NavBack{}, R"({"op":"nav_back"})"},
      {Step::NavBack{.native = true}, R"({"native":true,"op":"nav_back"})"},
      {Step::Screenshot{.name = "s"},
       R"({"in_process":true,"name":"s","op":"screenshot","window":null})"},
      {Step::Screenshot{.name = "s", .timeout_secs = 2.5},
       R"({"in_process":true,"name":"s","op":"screenshot","timeout_secs":2.5,"window":null})"},
      {Step::WaitFor{.id = "w"}, R"({"id":"w","op":"wait_for","timeout_secs":null})"},
      {Step::RunTests{},
       R"({"case_timeout_secs":null,"filter":[],"op":"run_tests","shots":"on-failure","timeout_secs":null})"},
      {Step::DialogMode{.mode = DialogMode::Scripted}, R"({"mode":"scripted","op":"dialog_mode"})"},
      {Step::MemoryUsage{.fail_if_above = memory::MemorySize{536870912}},
       R"({"fail_if_above":536870912,"op":"memory_usage"})"},
      {Step::Drag{.id = "c", .from = {0, 0}, .to = {10, -2.5}},
       R"({"from":[0.0,0.0],"id":"c","modifiers":[],"op":"drag","steps":null,"to":[10.0,-2.5],"velocity":null})"},
      {Step::Input{.id = "f", .key = "k", .args = ArgumentMap{{"b", 1}, {"a", "x"}}},
       R"({"args":{"a":"x","b":1},"id":"f","key":"k","op":"input","text":null})"},
      {Step::Expand{.id = "o", .row = "r"},
       R"({"expanded":true,"id":"o","op":"expand","row":"r"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(encoded(c.step), c.json);
}

TEST(StepEncode, NonFiniteNumbersAreWrittenAsNull) {
  double nan = std::numeric_limits<double>::quiet_NaN();
  JsonValue pause = encode_step(Step::Pause{.secs = nan});
  EXPECT_EQ(pause.dump(), R"({"op":"pause","secs":null})");
  auto decoded = decode_step_value(pause);
  ASSERT_FALSE(decoded.has_value());
  EXPECT_EQ(decoded.error().message, "invalid type: null, expected f64");

  JsonValue frame =
      encode_step(Step::AssertFrame{.id = "a", .width = std::numeric_limits<double>::infinity()});
  auto optional = decode_step_value(frame);
  ASSERT_TRUE(optional.has_value());
  EXPECT_EQ(*optional, Step(Step::AssertFrame{.id = "a"}));
}

TEST(StepEncode, ExtraKeysAreNotKept) {
  auto step = decode_step_text(R"({"op":"drop","id":"d","extra":{"x":1}})");
  ASSERT_TRUE(step.has_value());
  EXPECT_EQ(encoded(*step),
            R"({"at":null,"files":[],"id":"d","op":"drop","phase":null,"text":null})");
}

}  // namespace
}  // namespace vesk_script_protocol

namespace vesk_script_protocol {
namespace {

TEST(JsonValueModel, NumbersAreClassifiedAsWhenRead) {
  EXPECT_EQ(JsonValue(5).kind(), JsonValue::Kind::Unsigned);
  EXPECT_EQ(JsonValue(-5).kind(), JsonValue::Kind::Signed);
  EXPECT_EQ(JsonValue(5.0).kind(), JsonValue::Kind::Float);
  EXPECT_EQ(JsonValue::parse("5")->kind(), JsonValue::Kind::Unsigned);
  EXPECT_EQ(JsonValue::parse("-5")->kind(), JsonValue::Kind::Signed);
  EXPECT_EQ(JsonValue::parse("5.0")->kind(), JsonValue::Kind::Float);
  EXPECT_EQ(JsonValue::parse("1e3")->kind(), JsonValue::Kind::Float);
  EXPECT_EQ(JsonValue::parse("18446744073709551616")->kind(), JsonValue::Kind::Float);
  // Keys in byte order, a repeated key keeping its last value.
  EXPECT_EQ(JsonValue::parse(R"({"b":1,"B":2,"a":3,"b":4,"\u00e9":5})")->dump(),
            R"({"B":2,"a":3,"b":4,"é":5})");
  EXPECT_FALSE(JsonValue::parse("{} {}").has_value());
}

}  // namespace
}  // namespace vesk_script_protocol
