/*
 * Feeds literal YAML to Script::from_yaml and pins either the exact error text or the parsed
 * steps, extra keys and failure policy. Two helpers split the work: one expects a refusal and
 * hands back its message, the other expects success and hands back the script. The tests go from
 * document faults, through positions and size bounds, to accepted entry forms and scalar typing.
 * They share no state, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <string>

#include "vesk_script_protocol/format.hpp"

namespace vesk_script_protocol::format {
namespace {

// When the text is unexpectedly accepted this returns an empty string, so the caller's comparison
// fails too instead of reading an error that does not exist. EXPECT is needed here because ASSERT
// uses a plain return, which does not compile in a function with a result.
std::string read_error(std::string_view text) {
  auto script = Script::from_yaml(text);
  EXPECT_FALSE(script.has_value()) << text;
  return script ? std::string() : script.error().message;
}

// The streamed error() is evaluated only when the expectation fails, which is just when an error
// exists. The caller then goes on with a default Script.
Script read_ok(std::string_view text) {
  auto script = Script::from_yaml(text);
  EXPECT_TRUE(script.has_value()) << text << ": " << script.error().message;
  return script.value_or(Script());
}

// Errors about one entry name its place counted from 1; document errors and the rule that
// expect_exit comes last name none. Some rows also fix which fault wins: `on_failure: later`
// without a flow reports the policy, so that check precedes the one for `flow`, and a bad pause in
// step 2 is reported before a bad tap in step 3.
TEST(ScriptRead, DocumentErrors) {
  struct Case {
    std::string text;
    std::string message;
  } cases[] = {
      {"", "EOF while parsing a value"},
      {"\xEF\xBB\xBF\xEF\xBB\xBF", "EOF while parsing a value"},
      {"flow: []\n---\nflow: []\n",
       "deserializing from YAML containing more than one document is not supported"},
      {"---\n", "script must be a mapping"},
      {"- a\n- b\n", "script must be a mapping"},
      {"x: .nan\nflow: []\n", "script contains a non-finite number"},
      {"flow:\n- assert_value: {id: a, value: [-.inf]}\n", "script contains a non-finite number"},
      {"? [a]\n: 1\nflow: []\n", "key must be a string"},
      {"on_failure:\nflow: []\n", "on_failure must be stop or continue"},
      {"on_failure: Stop\nflow: []\n", "on_failure must be stop or continue"},
      {"on_failure: {stop: 1}\nflow: []\n", "on_failure must be stop or continue"},
      {"on_failure: later\n", "on_failure must be stop or continue"},
      {"on_failure: stop\n", "script has no `flow:` sequence"},
      {"flow:\n", "script has no `flow:` sequence"},
      {"flow: {tap: a}\n", "script has no `flow:` sequence"},
      {"flow:\n- wait_idle\n", "flow step 1: entries must be single-key mappings"},
      {"flow:\n- wait_idle:\n- {tap: {id: a}, undo: }\n",
       "flow step 2: entries must be single-key mappings"},
      {"flow:\n- pause: -1\n",
       "flow step 1: pause: duration must be finite, non-negative and representable"},
      {"flow:\n- pause: 18446744073709551616.0\n",
       "flow step 1: pause: duration must be finite, non-negative and representable"},
      {"flow:\n- expect_exit: {within: -0.5}\n",
       "flow step 1: expect_exit: duration must be finite, non-negative and representable"},
      {"flow:\n- tap: true\n", "flow step 1: step tap: unsupported params true"},
      {"flow:\n- resize: big\n", "flow step 1: step resize: unsupported params \"big\""},
      {"flow:\n- pause: '2'\n", "flow step 1: step pause: unsupported params \"2\""},
      {"flow:\n- tap: {op: undo, id: a}\n", "flow step 1: step tap: params cannot override `op`"},
      {"flow:\n- tap: {}\n", "flow step 1: missing field `id`"},
      {"flow:\n- Tap: {id: a}\n", "flow step 1: unknown variant `Tap`, expected one of "},
      {"flow:\n- !custom {id: a}\n", "flow step 1: unknown variant `!custom`, expected one of "},
      {"flow:\n- tap: {id: a, skip_on: x}\n", "flow step 1: skip_on must be a sequence of strings"},
      {"flow:\n- tap: {id: a, only_on: [1]}\n",
       "flow step 1: only_on must be a sequence of strings"},
      {"flow:\n- tap: {id: a, animation: 'yes'}\n", "flow step 1: animation must be a boolean"},
      {"flow:\n- wait_idle:\n- pause: -1\n- tap: true\n",
       "flow step 2: pause: duration must be finite, non-negative and representable"},
      {"flow:\n- expect_exit:\n- wait_idle:\n", "expect_exit must be the last step"},
      {"flow:\n- expect_exit:\n- expect_exit:\n", "expect_exit must be the last step"},
  };
  for (const auto& c : cases) {
    std::string message = read_error(c.text);
    // Rows for unknown operations stop before the list of valid names, so their start alone is
    // compared and a new operation does not change the table.
    if (c.message.ends_with("expected one of ")) {
      EXPECT_TRUE(message.starts_with(c.message)) << c.text << " → " << message;
    } else {
      EXPECT_EQ(message, c.message) << c.text;
    }
  }
}

// A default view has a null data pointer as well as length 0, unlike the empty string in the table
// above, and must give the same end-of-input error.
TEST(ScriptRead, EmptyViewWithoutData) {
  auto script = Script::from_yaml(std::string_view());
  ASSERT_FALSE(script.has_value());
  EXPECT_EQ(script.error().message, "EOF while parsing a value");
}

TEST(ScriptRead, ReaderMessagesCarryPositions) {
  std::string duplicate = read_error("flow: []\nx: 1\nx: 2\n");
  EXPECT_NE(duplicate.find("duplicate key \"x\""), std::string::npos) << duplicate;
  EXPECT_NE(duplicate.find("line 3 column 1"), std::string::npos) << duplicate;
  std::string syntax = read_error("flow: [\n");
  EXPECT_NE(syntax.find(" at line "), std::string::npos) << syntax;
  // Equal keys are refused as values, not as spellings.
  EXPECT_NE(read_error("flow: []\n1: a\n0x1: b\n").find("duplicate key 1"), std::string::npos);
}

TEST(ScriptRead, AliasesAreExpandedWithinBounds) {
  Script script = read_ok(
      "base: &b {id: a, modifiers: [shift]}\n"
      "flow:\n- tap: *b\n- tap: *b\n");
  // Stops the test before flow[1] is indexed if the entries were not read.
  ASSERT_EQ(script.flow.size(), 2u);
  EXPECT_EQ(script.flow[1].step, Step(Step::Tap{.id = "a", .modifiers = {"shift"}}));

  // Each level doubles the previous one: 2^30 nodes would follow without a bound.
  std::string bomb = "a0: &a0 [x, x]\n";
  // a0 has 2 leaves, a1 has 4, and a19 alone would have 2^20 = 1048576, so the bound is passed
  // well before a30 is expanded.
  for (int i = 1; i <= 30; ++i) {
    bomb += "a" + std::to_string(i) + ": &a" + std::to_string(i) + " [*a" + std::to_string(i - 1) +
            ", *a" + std::to_string(i - 1) + "]\n";
  }
  bomb += "flow: []\n";
  EXPECT_EQ(read_error(bomb), "YAML document expands to more than 1000000 nodes");

  // `flow` is valid here, so the refusal shows that the depth limit also covers extra keys the
  // script does not interpret.
  std::string deep = "flow: []\nx: " + std::string(200, '[') + std::string(200, ']') + "\n";
  EXPECT_EQ(read_error(deep), "YAML document is nested more than 128 levels deep");
  // Position 0 means the message starts with this text; what follows it is left open.
  EXPECT_EQ(read_error("flow: [*nothing]\n").find("unknown anchor nothing"), 0u);
}

TEST(ScriptRead, EntryForms) {
  Script script = read_ok(
      "\xEF\xBB\xBF\xEF\xBB\xBF"
      "on_failure: stop\n"
      "title: smoke\n"
      "flow:\n"
      "- wait_idle:\n"
      "- undo: null\n"
      "- redo: {}\n"
      "- pause: 2\n"
      "- resize: auto\n"
      "- screenshot: home\n"
      "- toolbar: {item: bold, on: true}\n"
      "- select: {id: list, index: -1, if_present: false, skip_on: [], note: null}\n"
      "- nav_back: {native: false}\n"
      "- tap: {id: 'yes', animation: false, native: true}\n"
      "- expect_exit: {within: 1.5}\n");
  EXPECT_EQ(script.on_failure, FailurePolicy::Stop);
  EXPECT_EQ(script.extra, (JsonObject{{"title", JsonValue("smoke")}}));
  ASSERT_EQ(script.flow.size(), 11u);
  EXPECT_EQ(script.flow[0].step, Step(Step::WaitIdle{}));
  EXPECT_EQ(script.flow[1].step, Step(Step::Undo{}));
  EXPECT_EQ(script.flow[2].step, Step(Step::Redo{}));
  EXPECT_EQ(script.flow[3].step, Step(Step::Pause{.secs = 2}));
  // The text `auto` sets the restore flag, whereas another text such as `big` is refused in
  // DocumentErrors.
  EXPECT_EQ(script.flow[4].step, Step(Step::Resize{.restore = true}));
  EXPECT_EQ(script.flow[5].step, Step(Step::Screenshot{.name = "home"}));
  EXPECT_EQ(script.flow[6].step, Step(Step::Toolbar{.item = "bold", .on = true}));
  EXPECT_EQ(script.flow[7].step, Step(Step::Select{.id = "list", .index = -1}));
  // Select has no `if_present` field, so the key is kept as an extra. Null and empty extras are
  // kept as well, not treated as absent.
  EXPECT_EQ(script.flow[7].extra, (JsonObject{{"if_present", JsonValue(false)},
                                              {"note", JsonValue()},
                                              {"skip_on", JsonValue::array({})}}));
  // `native` is a field of nav_back, so it goes into the step and leaves no extra behind. On the
  // tap below the same key is not a field and stays in `extra`.
  EXPECT_EQ(script.flow[8].step, Step(Step::NavBack{}));
  EXPECT_TRUE(script.flow[8].extra.empty());
  EXPECT_EQ(script.flow[9].step, Step(Step::Tap{.id = "yes"}));
  EXPECT_EQ(script.flow[9].extra,
            (JsonObject{{"animation", JsonValue(false)}, {"native", JsonValue(true)}}));
  EXPECT_EQ(script.flow[10].step, Step(Step::ExpectExit{.within = 1.5}));

  auto steps = steps_from_yaml("flow: []\n");
  ASSERT_TRUE(steps.has_value());
  EXPECT_TRUE(steps->empty());
  // The error here is the message itself, not a struct that holds one.
  EXPECT_EQ(steps_from_yaml("flow:\n- tap: true\n").error(),
            "flow step 1: step tap: unsupported params true");
}

TEST(ScriptRead, ScalarsFollowTheCoreSchema) {
  Script script = read_ok(
      "flow:\n"
      "- assert_value: {id: a, value: [yes, no, on, off, ~, null, 0x1F, 0o17, -5, 1e3, '12', "
      "\"true\", 1_000, .5, !!str 7, 18446744073709551616]}\n"
      "- assert_value: {id: b, value: !point {x: 1}}\n");
  // Plain yes, no, on and off stay texts, 0x1F is 31 and 0o17 is 15. Quotes or !!str force a text,
  // 1_000 is no number, and 2^64 does not fit 64 bits and becomes a float.
  auto value = std::get<Step::AssertValue>(script.flow[0].step.value).value;
  EXPECT_EQ(value.dump(),
            R"(["yes","no","on","off",null,null,31,15,-5,1000.0,"12","true","1_000",0.5,"7",)"
            R"(1.8446744073709552e+19])");
  // A custom tag is kept as a single-key mapping named after the tag, with its exclamation mark.
  EXPECT_EQ(std::get<Step::AssertValue>(script.flow[1].step.value).value.dump(),
            R"({"!point":{"x":1}})");
  // Boolean and number keys become texts; a later equal text wins.
  Script keys = read_ok("flow: []\ntrue: 1\n2: a\n'2': b\n");
  EXPECT_EQ(keys.extra.at("true"), JsonValue(1));
  // The number 2 and the text '2' differ as values, so they are no duplicate, but both become the
  // key "2".
  EXPECT_EQ(keys.extra.at("2"), JsonValue("b"));
  // ScriptStep::from_value takes a step object or an entry.
  auto object = ScriptStep::from_value(*JsonValue::parse(R"({"op":"tap","id":"a","x":1})"));
  ASSERT_TRUE(object.has_value());
  EXPECT_EQ(object->extra, (JsonObject{{"x", JsonValue(1)}}));
  EXPECT_EQ(ScriptStep::from_value(JsonValue("tap")).error(), "step must be a mapping");
  EXPECT_EQ(ScriptStep::from_value(*JsonValue::parse(R"({"a":1,"b":2})")).error(),
            "step must be a single-key mapping");
  // The bare scalar is moved into the field it stands for, next to `op`.
  EXPECT_EQ(normalize_entry(*JsonValue::parse(R"({"pause":1.5})"))->dump(),
            R"({"op":"pause","secs":1.5})");
}

}  // namespace
}  // namespace vesk_script_protocol::format
