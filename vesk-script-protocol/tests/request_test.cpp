#include <gtest/gtest.h>

#include <string>

#include "test_support.hpp"
#include "vesk_script_protocol/message.hpp"

namespace vesk_script_protocol {
namespace {

using testing::all_ops;
using testing::has_position;
using testing::without_position;

TEST(ReadRequest, ObjectAndArrayForms) {
  Request expected{"secret", Step::Tap{.id = "save"}};
  for (const char* line : {
           R"({"token":"secret","step":{"op":"tap","id":"save"}})",
           R"({"step":{"id":"save","op":"tap"},"token":"secret"})",
           R"( {"token":"secret","extra":[{"a":[1,2,{"b":null}]},-1.5e3],"step":["tap","save"]} )",
           R"(["secret",{"op":"tap","id":"save"}])",
           "\t[\"secret\",[\"tap\",\"save\"]]\r\n",
       }) {
    auto request = read_request(line);
    ASSERT_TRUE(request.has_value()) << line << ": " << request.error().message;
    EXPECT_EQ(*request, expected) << line;
  }
}

TEST(ReadRequest, Errors) {
  struct Case {
    std::string line;
    std::string message;
  } cases[] = {
      {"{}", "missing field `token` at line 1 column 2"},
      {"{\n}", "missing field `token` at line 2 column 1"},
      {R"({"token":"t"})", "missing field `step`"},
      {R"({"step":{"op":"undo"}})", "missing field `token`"},
      {R"({"token":5,"step":{"op":"undo"}})", "invalid type: integer `5`, expected a string"},
      {R"({"token":["t"],"step":{"op":"undo"}})", "invalid type: sequence, expected a string"},
      {R"({"token":"t","token":"u","step":{"op":"undo"}})", "duplicate field `token`"},
      {R"({"token":"t","step":{"op":"undo"},"step":5})", "duplicate field `step`"},
      {R"({"token":"t","step":"undo"})",
       R"(invalid type: string "undo", expected internally tagged enum Step)"},
      {R"({"token":"t","step":{"op":"Tap"}})", "unknown variant `Tap`, expected " + all_ops()},
      {R"({"token":"t","step":{"op":"tap"}})", "missing field `id`"},
      {R"(["t"])", "invalid length 1, expected struct Request with 2 elements at line 1 column 5"},
      {R"([])", "invalid length 0, expected struct Request with 2 elements"},
      {R"(["t",["undo"],3])", "trailing characters"},
      {R"({"token":"t","step":["undo"]} {"token":"t"})", "trailing characters"},
      {R"({"token":"t","step":["undo"]}x)", "trailing characters"},
      {R"("t")", R"(invalid type: string "t", expected struct Request)"},
      {R"(null)", "invalid type: null, expected struct Request"},
  };
  for (const auto& c : cases) {
    auto request = read_request(c.line);
    ASSERT_FALSE(request.has_value()) << c.line;
    const std::string& message = request.error().message;
    EXPECT_TRUE(has_position(message)) << message;
    if (has_position(c.message)) {
      EXPECT_EQ(message, c.message) << c.line;
    } else {
      EXPECT_EQ(without_position(message), c.message) << c.line;
    }
  }
}

TEST(ReadRequest, MalformedTextGivesOneLineWithPosition) {
  for (const char* line : {"", "   ", "{", R"({"token":"t",})", R"({"token":"t")", "[1,,2]",
                           "{\"token\":\"\xff\"}", "\"\x01\""}) {
    auto request = read_request(line);
    ASSERT_FALSE(request.has_value()) << line;
    EXPECT_TRUE(has_position(request.error().message)) << request.error().message;
    EXPECT_EQ(request.error().message.find('\n'), std::string::npos);
  }
}

TEST(ReadRequest, NestingLimitBindsSkippedValues) {
  // The request object and the step object are the first two levels; 125 more arrays reach the
  // 127th level, the deepest one accepted.
  auto line = [](std::size_t arrays, const char* where) {
    std::string nested = std::string(arrays, '[') + std::string(arrays, ']');
    return std::string(where) == "step"
               ? R"({"token":"t","step":{"op":"undo","x":)" + nested + "}}"
               : R"({"token":"t","skipped":[)" + nested + R"(],"step":["undo"]})";
  };
  EXPECT_TRUE(read_request(line(125, "step")).has_value());
  EXPECT_TRUE(read_request(line(124, "request")).has_value());
  for (const char* where : {"step", "request"}) {
    for (std::size_t arrays : {126u, 200u, 100000u}) {
      auto refused = read_request(line(arrays, where));
      ASSERT_FALSE(refused.has_value()) << where << arrays;
      EXPECT_EQ(without_position(refused.error().message), "recursion limit exceeded");
    }
  }
}

}  // namespace
}  // namespace vesk_script_protocol
