/*
 * Pins the exact YAML that steps_to_yaml and Script::to_yaml produce and, where the reader accepts
 * it, reads it back to show that nothing is lost. Small helpers pick out entry lines, build deeply
 * nested values and turn the writer's fatal error into a text that can be compared. The last test
 * works at the edge of the depth limit that writer and reader share.
 */
#include <vesk_log/fatal.hpp>

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "vesk_script_protocol/format.hpp"

namespace vesk_script_protocol::format {
namespace {

// Relies on the writer putting flow entries at column 0 and indenting what is nested in them.
// Items of another top-level sequence also start at column 0, so this count fits scripts without
// such extra keys.
std::vector<std::string> entry_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("- ")) lines.push_back(line);
  }
  return lines;
}

TEST(ScriptWrite, Layout) {
  EXPECT_EQ(steps_to_yaml({}), "flow: []\n");
  // nav_back with its default `native` is written as null, like an operation without fields; the
  // case with `native` set below gets a mapping.
  EXPECT_EQ(steps_to_yaml({Step::WaitIdle{}, Step::NavBack{}}),
            "flow:\n- wait_idle: null\n- nav_back: null\n");
  // False and the empty list are written out, while the unset `repeat` and `at` leave no line.
  EXPECT_EQ(steps_to_yaml({Step::Tap{.id = "save"}}),
            "flow:\n- tap:\n    id: save\n    if_present: false\n    modifiers: []\n");
  EXPECT_EQ(steps_to_yaml({Step::Pause{.secs = 1.5}, Step::NavBack{.native = true}}),
            "flow:\n- pause:\n    secs: 1.5\n- nav_back:\n    native: true\n");
  // Texts that would read back as another kind are quoted; floats keep a point.
  EXPECT_EQ(steps_to_yaml(
                {Step::AssertValue{.id = "true",
                                   .value = JsonValue::array({JsonValue("1.5"), JsonValue(2.0),
                                                              JsonValue("null"), JsonValue("")})}}),
            "flow:\n- assert_value:\n    id: \"true\"\n    value:\n    - \"1.5\"\n    - 2.0\n"
            "    - \"null\"\n    - \"\"\n");
}

TEST(ScriptWrite, PolicyAndExtraKeysInSortedPlace) {
  Script script;
  script.on_failure = FailurePolicy::Stop;
  // `on_failure` and `flow` clash with the script's own members on purpose: the members must win,
  // and neither key may appear twice.
  script.extra = {{"zeta", JsonValue(1)},
                  {"alpha", JsonValue::array({JsonValue("x")})},
                  {"on_failure", JsonValue("continue")},
                  {"flow", JsonValue(5)}};
  script.flow.push_back(ScriptStep(Step::Select{.id = "l", .index = 2},
                                   JsonObject{{"if_present", JsonValue(false)},
                                              {"skip_on", JsonValue::array({JsonValue("ci")})},
                                              {"note", JsonValue()}}));
  std::string text = script.to_yaml();
  EXPECT_EQ(text,
            "alpha:\n- x\nflow:\n- select:\n    id: l\n    if_present: false\n    index: 2\n"
            "    note: null\n    skip_on:\n    - ci\non_failure: stop\nzeta: 1\n");
  auto back = Script::from_yaml(text);
  ASSERT_TRUE(back.has_value()) << back.error().message;
  // The two clashing extras were never written, so they cannot come back; without erasing them the
  // comparison would fail.
  script.extra.erase("on_failure");
  script.extra.erase("flow");
  EXPECT_EQ(*back, script);

  // Continue is the default policy, so even when it was read explicitly it is not written again.
  Script continuing = *Script::from_yaml("on_failure: continue\nflow: []\n");
  EXPECT_EQ(continuing.to_yaml(), "flow: []\n");
}

TEST(ScriptWrite, EntryLinesAreExactlyTheSteps) {
  // Several texts hold "- " at their start or right after a line break. If one reached column 0
  // unindented or unquoted, entry_lines would find more than the six real entries.
  std::vector<Step> steps{
      Step::Input{.id = "notes", .text = "first line\n- not an entry\nthird"},
      Step::Drop{.id = "d", .files = {"/tmp/a", "- b"}},
      Step::RunTests{.filter = {"a*", "- b"}},
      Step::Touches{.id = "t", .points = {{1, 2}, {3, 4}}},
      Step::AssertValue{.id = "v", .value = *JsonValue::parse(R"({"k":["- x",{"y":"\n- z"}]})")},
      Step::WaitIdle{},
  };
  std::string text = steps_to_yaml(steps);
  auto lines = entry_lines(text);
  ASSERT_EQ(lines.size(), steps.size()) << text;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    EXPECT_TRUE(lines[i].starts_with("- " + std::string(steps[i].op()) + ":")) << lines[i];
  }
  auto back = steps_from_yaml(text);
  ASSERT_TRUE(back.has_value()) << back.error() << "\n" << text;
  EXPECT_EQ(*back, steps);
}

TEST(ScriptWrite, ANullCheckedValueIsKept) {
  // Dropping absent fields must not drop a null that is the value asserted.
  std::vector<Step> steps{Step::AssertValue{.id = "v", .value = JsonValue()}};
  std::string text = steps_to_yaml(steps);
  EXPECT_EQ(text, "flow:\n- assert_value:\n    id: v\n    value: null\n");
  // Were the null dropped, reading would fail, because assert_value requires its `value` field.
  EXPECT_EQ(steps_from_yaml(text), steps);
}

TEST(ScriptWrite, ValuesTheReaderWouldRefuseAreStillWritten) {
  // Two faults for the reader: expect_exit is not last, and the pause is negative. The writer
  // checks neither.
  std::string text = steps_to_yaml({Step::ExpectExit{}, Step::Pause{.secs = -1}});
  EXPECT_EQ(text, "flow:\n- expect_exit: null\n- pause:\n    secs: -1.0\n");
  EXPECT_FALSE(Script::from_yaml(text).has_value());
}


// `levels` counts the bracket pairs, the innermost being an empty array. The nesting test asks for
// 100000, so parse must accept depths far beyond the writer's limit.
JsonValue nested_arrays(std::size_t levels) {
  return *JsonValue::parse(std::string(levels, '[') + std::string(levels, ']'));
}

// Depends on the fatal failure being thrown as vesk::FatalError. A script that is written without
// failure gives "written", which matches no expected message.
std::string writer_failure(const Script& script) {
  try {
    (void)script.to_yaml();
  } catch (const vesk::FatalError& error) {
    return error.what();
  }
  return "written";
}

// Values nested in code are written down to the reader's depth limit; deeper ones stop the
// program with the writer's failure instead of running the stack out.
TEST(ScriptWrite, NestingIsBoundAtTheReadersDepthLimit) {
  const std::string too_deep =
      "JSON veskscript document serializes as YAML: YAML document is nested more than 128 levels "
      "deep";
  // With the top-level mapping, 127 nested sequences make 128 levels.
  Script script;
  script.extra.emplace("deep", nested_arrays(127));
  auto back = Script::from_yaml(script.to_yaml());
  ASSERT_TRUE(back.has_value()) << back.error().message;
  EXPECT_EQ(back->extra, script.extra);
  // 128 arrays plus the top-level mapping make 129 levels, the first depth refused; 100000 shows
  // that the limit is applied before the stack runs out.
  for (std::size_t levels : {128, 100000}) {
    Script deeper;
    deeper.extra.emplace("deep", nested_arrays(levels));
    EXPECT_EQ(writer_failure(deeper), too_deep) << levels;
  }

  // A step's extra values sit below the document, the flow, the entry and its parameters.
  for (auto [levels, fits] : {std::pair{std::size_t{124}, true}, {std::size_t{125}, false}}) {
    // Four levels lie above the value, so 124 arrays give exactly 128 and fit, while 125 give 129
    // and fail.
    Script steps;
    JsonObject extra;
    extra.emplace("deep", nested_arrays(levels));
    steps.flow.push_back(ScriptStep(Step::Tap{.id = "t"}, std::move(extra)));
    if (fits) {
      auto reread = Script::from_yaml(steps.to_yaml());
      ASSERT_TRUE(reread.has_value()) << reread.error().message;
      EXPECT_EQ(*reread, steps);
    } else {
      EXPECT_EQ(writer_failure(steps), too_deep);
    }
  }
  // So does a value of a step's own field.
  EXPECT_EQ(writer_failure(Script{.flow = {ScriptStep(Step::AssertValue{
                                               .id = "v", .value = nested_arrays(200)})}}),
            too_deep);
}

}  // namespace
}  // namespace vesk_script_protocol::format
