/*
 * Decodes JSON steps with both the text decoder and the value decoder and requires the same step,
 * or the same message, from the two. One helper runs the pair, another insists on success and
 * agreement, and a parameterized suite runs a table of refused inputs. Errors from text also carry
 * a position, which is checked and then stripped before messages are compared. Tests on
 * duplicates, cut-off text and nesting use the text decoder alone, because a parsed value no
 * longer shows such faults. The final test looks at the operation name and the element references
 * of finished steps.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.hpp"
#include "vesk_script_protocol/step.hpp"

namespace vesk_script_protocol {
namespace {

using testing::all_ops;
using testing::has_position;
using testing::without_position;

// Decodes through both readers; they must agree (the text decoder adds a position).
struct Decoded {
  std::expected<Step, DecodeError> from_text;
  std::expected<Step, DecodeError> from_value;
};

// The text must be valid JSON, or the value side would go on with null and report something
// unrelated. Tests of broken text therefore call decode_step_text directly.
Decoded decode_both(std::string_view text) {
  auto value = JsonValue::parse(text);
  EXPECT_TRUE(value.has_value()) << text;
  return {decode_step_text(text), decode_step_value(value.value_or(JsonValue()))};
}

// Since agreement of the two readers is checked here, callers compare a single result and still
// cover both. After a failure they get a default Step, and the failed expectation has already
// marked the test.
Step decode_ok(std::string_view text) {
  auto decoded = decode_both(text);
  EXPECT_TRUE(decoded.from_text.has_value()) << text << ": " << decoded.from_text.error().message;
  EXPECT_TRUE(decoded.from_value.has_value()) << text << ": " << decoded.from_value.error().message;
  // Dereferencing an expected that holds an error is undefined, so the steps are compared only
  // when both decoded.
  if (decoded.from_text && decoded.from_value) {
    EXPECT_EQ(*decoded.from_text, *decoded.from_value) << text;
  }
  return decoded.from_text.value_or(Step());
}

// `json` goes unchanged to both readers. `message` is the full text without a position; it is a
// std::string so that rows can append the list from all_ops().
struct ErrorCase {
  const char* json;
  std::string message;
};

// Holds no state; it exists so that TEST_P can bind one ErrorCase to each run.
class StepErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(StepErrors, BothReadersGiveTheMessage) {
  const auto& c = GetParam();
  auto decoded = decode_both(c.json);
  // These must stop the test, because error() on a result that holds a step is undefined.
  ASSERT_FALSE(decoded.from_text.has_value()) << c.json;
  ASSERT_FALSE(decoded.from_value.has_value()) << c.json;
  // Checked before the position is stripped; otherwise a text error that lost its position would
  // still compare equal on the next line.
  EXPECT_TRUE(has_position(decoded.from_text.error().message)) << decoded.from_text.error().message;
  EXPECT_EQ(without_position(decoded.from_text.error().message), c.message) << c.json;
  // Compared as it stands, so a position added to a value error would fail here.
  EXPECT_EQ(decoded.from_value.error().message, c.message) << c.json;
}

// The array form lists the op and then the fields in declaration order, and the op is not counted
// in lengths. Too few values name the variant and its full size, too many give the maximum:
// `["pause"]` is length 0 for 1 element, `["pause",1,2]` is length 2. Fields with defaults may be
// left off the end, so `["select","list"]` fails for want of `index`, not for being shorter than
// 3. Integer fields refuse floats, even 2.0 and -0.0, and whole numbers out of range get "invalid
// value" instead of "invalid type".
INSTANTIATE_TEST_SUITE_P(
    Common, StepErrors,
    ::testing::Values(
        // The step itself and its tag.
        ErrorCase{R"("undo")",
                  R"(invalid type: string "undo", expected internally tagged enum Step)"},
        ErrorCase{R"(5)", "invalid type: integer `5`, expected internally tagged enum Step"},
        ErrorCase{R"({"id":"a"})", "missing field `op`"}, ErrorCase{R"([])", "missing field `op`"},
        ErrorCase{R"({"op":5})", "invalid type: integer `5`, expected variant identifier"},
        ErrorCase{R"({"op":null})", "invalid type: null, expected variant identifier"},
        ErrorCase{R"([["tap"]])", "invalid type: sequence, expected variant identifier"},
        ErrorCase{R"({"op":"Tap"})", "unknown variant `Tap`, expected " + all_ops()},
        ErrorCase{R"({"op":" tap"})", "unknown variant ` tap`, expected " + all_ops()},
        // Array forms: too short, too long, unit variants.
        ErrorCase{R"(["undo",1])", "invalid length 1, expected 0 elements in sequence"},
        ErrorCase{R"(["assert_not_presented",{}])",
                  "invalid length 1, expected 0 elements in sequence"},
        ErrorCase{R"(["wait_for"])",
                  "invalid length 0, expected struct variant Step::WaitFor with 2 elements"},
        ErrorCase{R"(["pause"])",
                  "invalid length 0, expected struct variant Step::Pause with 1 element"},
        ErrorCase{R"(["pause",1,2])", "invalid length 2, expected 1 element in sequence"},
        ErrorCase{R"(["nav_back",true,1])", "invalid length 2, expected 1 element in sequence"},
        ErrorCase{R"(["touches","x"])",
                  "invalid length 1, expected struct variant Step::Touches with 3 elements"},
        ErrorCase{R"(["drag","canvas",[0,0]])",
                  "invalid length 2, expected struct variant Step::Drag with 6 elements"},
        ErrorCase{R"(["drag","c",[0,0],[1,1],null,[],null,7])",
                  "invalid length 7, expected 6 elements in sequence"},
        ErrorCase{R"(["select","list"])",
                  "invalid length 1, expected struct variant Step::Select with 3 elements"},
        ErrorCase{R"(["delete_row","list",0,1])",
                  "invalid length 3, expected 2 elements in sequence"},
        ErrorCase{R"(["menu",null,null,null,null,null])",
                  "invalid length 5, expected 4 elements in sequence"},
        ErrorCase{R"(["toolbar"])",
                  "invalid length 0, expected struct variant Step::Toolbar with 7 elements"},
        ErrorCase{R"(["sample_pixel","a",0.5,0.5])",
                  "invalid length 3, expected struct variant Step::SamplePixel with 5 elements"},
        ErrorCase{R"(["assert_value","a"])",
                  "invalid length 1, expected struct variant Step::AssertValue with 2 elements"},
        ErrorCase{R"(["memory_watch"])",
                  "invalid length 0, expected struct variant Step::MemoryWatch with 1 element"},
        ErrorCase{R"(["tap","a",null])", "invalid type: null, expected a boolean"},
        // Missing fields, in declaration order.
        ErrorCase{R"({"op":"drag","id":"c"})", "missing field `from`"},
        ErrorCase{R"({"op":"drag","from":[0,0]})", "missing field `id`"},
        ErrorCase{R"({"op":"sample_pixel","id":"a","x":1,"y":1})", "missing field `color`"},
        ErrorCase{R"({"op":"sample_pixel","id":"a","y":1})", "missing field `x`"},
        ErrorCase{R"({"op":"assert_value"})", "missing field `id`"},
        ErrorCase{R"({"op":"assert_value","id":"a"})", "missing field `value`"},
        ErrorCase{R"({"op":"assert_missing","ID":"a"})", "missing field `id`"},
        ErrorCase{R"({"op":"key","id":"a"})", "missing field `key`"},
        ErrorCase{R"({"op":"touches"})", "missing field `id`"},
        ErrorCase{R"({"op":"toolbar","text":"x"})", "missing field `item`"},
        ErrorCase{R"({"op":"memory_watch"})", "missing field `interval_ms`"},
        ErrorCase{R"({"op":"size_class","width":null})", "invalid type: null, expected a string"},
        // Type and number errors of the field types.
        ErrorCase{R"({"op":"tap","id":"a","repeat":2.0})",
                  "invalid type: floating point `2.0`, expected u32"},
        ErrorCase{R"({"op":"tap","id":"a","repeat":2.5})",
                  "invalid type: floating point `2.5`, expected u32"},
        ErrorCase{R"({"op":"tap","id":"a","repeat":-1})",
                  "invalid value: integer `-1`, expected u32"},
        ErrorCase{R"({"op":"tap","id":"a","repeat":1e20})",
                  "invalid type: floating point `100000000000000000000.0`, expected u32"},
        ErrorCase{R"({"op":"tap","id":"a","repeat":18446744073709551616})",
                  "invalid type: floating point `18446744073709552000.0`, expected u32"},
        ErrorCase{R"({"op":"tap","id":"a","repeat":-1.5e-6})",
                  "invalid type: floating point `-0.0000015`, expected u32"},
        ErrorCase{R"({"op":"tap","id":"a","repeat":-0.0})",
                  "invalid type: floating point `-0.0`, expected u32"},

        ErrorCase{R"({"op":"tap","id":"a","repeat":4294967296})",
                  "invalid value: integer `4294967296`, expected u32"},
        ErrorCase{R"({"op":"tap","id":"a","if_present":"true"})",
                  R"(invalid type: string "true", expected a boolean)"},
        ErrorCase{R"({"op":"tap","id":"a","modifiers":null})",
                  "invalid type: null, expected a sequence"},
        ErrorCase{R"({"op":"tap","id":"a","modifiers":["shift",1]})",
                  "invalid type: integer `1`, expected a string"},
        ErrorCase{R"({"op":"memory_watch","interval_ms":-1})",
                  "invalid value: integer `-1`, expected u64"},
        ErrorCase{R"({"op":"memory_watch","interval_ms":1e3})",
                  "invalid type: floating point `1000.0`, expected u64"},
        ErrorCase{R"({"op":"tap","id":"a","at":[1]})",
                  "invalid length 1, expected an array of length 2"},
        ErrorCase{R"({"op":"tap","id":"a","at":[]})",
                  "invalid length 0, expected an array of length 2"},
        ErrorCase{R"({"op":"tap","id":"a","at":[1,2,3]})",
                  "invalid length 3, expected 2 elements in sequence"},
        ErrorCase{R"({"op":"tap","id":"a","at":{"x":1,"y":2}})",
                  "invalid type: map, expected an array of length 2"},
        ErrorCase{R"({"op":"drag","id":"a","from":"1,2","to":[1,1]})",
                  R"(invalid type: string "1,2", expected an array of length 2)"},
        ErrorCase{R"({"op":"touches","id":"a","points":[[1,2],[3]]})",
                  "invalid length 1, expected an array of length 2"},
        ErrorCase{R"({"op":"sample_pixel","id":"a","x":1,"y":1,"color":"#fff","tolerance":256})",
                  "invalid value: integer `256`, expected u8"},
        ErrorCase{R"({"op":"sample_pixel","id":"a","x":1,"y":1,"color":"#fff","tolerance":12.5})",
                  "invalid type: floating point `12.5`, expected u8"},
        ErrorCase{R"({"op":"sample_pixel","id":"a","x":"0.5","y":1,"color":"#fff"})",
                  R"(invalid type: string "0.5", expected f64)"},
        ErrorCase{R"({"op":"activate","id":"a","index":-1})",
                  "invalid value: integer `-1`, expected usize"},
        ErrorCase{R"({"op":"activate","id":"a","index":1.0})",
                  "invalid type: floating point `1.0`, expected usize"},
        ErrorCase{R"({"op":"select","id":"a","index":9223372036854775808})",
                  "invalid value: integer `9223372036854775808`, expected i64"},
        ErrorCase{R"({"op":"select","id":"a","index":0,"if_present":null})",
                  "invalid type: null, expected a boolean"},
        ErrorCase{R"({"op":"respond","button":1.5})",
                  "invalid type: floating point `1.5`, expected i64"},
        ErrorCase{R"({"op":"pause","secs":null})", "invalid type: null, expected f64"},
        ErrorCase{R"({"op":"set_value","id":"a","value":true})",
                  "invalid type: boolean `true`, expected f64"},
        ErrorCase{R"({"op":"pinch","id":"a","scale":"a\"b\\"})",
                  R"(invalid type: string "a\"b\\", expected f64)"},
        ErrorCase{R"({"op":"expand","id":"a","row":3})",
                  "invalid type: integer `3`, expected a string"},
        ErrorCase{R"({"op":"toolbar","item":"a","args":[]})",
                  "invalid type: sequence, expected a map"},
        ErrorCase{R"({"op":"context_menu","id":"a","path":"File"})",
                  R"(invalid type: string "File", expected a sequence)"},
        ErrorCase{R"({"op":"assert_no_placeholders","allow":null})",
                  "invalid type: null, expected a sequence"},
        ErrorCase{R"({"op":"run_tests","filter":null})", "invalid type: null, expected a sequence"},
        // Enumerations.
        ErrorCase{R"({"op":"dialog_mode","mode":"Native"})",
                  "unknown variant `Native`, expected `native` or `scripted`"},
        ErrorCase{R"({"op":"dialog_mode","mode":{}})",
                  "invalid value: map, expected map with a single key"},
        ErrorCase{R"({"op":"dialog_mode","mode":{"native":null,"scripted":null}})",
                  "invalid value: map, expected map with a single key"},
        ErrorCase{R"({"op":"dialog_mode","mode":{"scripted":1}})",
                  "invalid type: integer `1`, expected unit"},
        ErrorCase{R"({"op":"dialog_mode","mode":{"Scripted":null}})",
                  "unknown variant `Scripted`, expected `native` or `scripted`"},
        ErrorCase{R"({"op":"run_tests","shots":null})",
                  "invalid type: null, expected string or map"},
        ErrorCase{R"({"op":"run_tests","shots":1})",
                  "invalid type: integer `1`, expected string or map"},
        ErrorCase{R"({"op":"run_tests","shots":"On-Failure"})",
                  "unknown variant `On-Failure`, expected one of `never`, `on-failure`, `always`"},
        // Memory sizes.
        ErrorCase{R"({"op":"memory_usage","fail_if_above":"0.5B"})",
                  "memory size must be a non-negative whole byte count within u64, e.g. 500MB, 1G, "
                  "or 512MiB"},
        ErrorCase{R"({"op":"memory_usage","fail_if_above":500.0})",
                  "data did not match any variant of untagged enum Input"},
        ErrorCase{R"({"op":"memory_usage","fail_if_above":-1})",
                  "data did not match any variant of untagged enum Input"},
        ErrorCase{R"({"op":"memory_usage","fail_if_above":true})",
                  "data did not match any variant of untagged enum Input"}));

TEST(StepDecode, OpMayStandAnywhereAndUnknownKeysAreIgnored) {
  Step expected = Step::Tap{.id = "a"};
  EXPECT_EQ(decode_ok(R"({"op":"tap","id":"a"})"), expected);
  // With `op` last, the decoder must hold on to `id` until it knows which operation the field
  // belongs to.
  EXPECT_EQ(decode_ok(R"({"id":"a","op":"tap"})"), expected);
  // `item_id` is a field of other operations but not of tap, so its number is skipped without a
  // type check, as is the nested `zz`.
  EXPECT_EQ(decode_ok(R"({"id":"a","zz":[[{"deep":[1,2.5,null]}]],"item_id":5,"op":"tap"})"),
            expected);
  EXPECT_EQ(decode_ok(R"({"op":"undo","x":1})"), Step(Step::Undo{}));
  // An operation without fields is an array of the op alone; one more value is refused in the
  // table above.
  EXPECT_EQ(decode_ok(R"(["undo"])"), Step(Step::Undo{}));
  // `if_present` belongs to tap but not to menu, so here it is ignored like an unknown key and the
  // step equals a default Menu.
  EXPECT_EQ(decode_ok(R"({"op":"menu","if_present":true})"), Step(Step::Menu{}));
}

TEST(StepDecode, DefaultsOfAbsentFields) {
  // `in_process` is spelled out here and left to the struct's own initializer in the next check.
  // Together they show that the decoder's default and the struct's default are both true; changing
  // one alone breaks a test.
  EXPECT_EQ(decode_ok(R"({"op":"screenshot","name":"s"})"),
            Step(Step::Screenshot{.name = "s", .in_process = true}));
  EXPECT_EQ(decode_ok(R"(["screenshot","s"])"), Step(Step::Screenshot{.name = "s"}));
  EXPECT_EQ(decode_ok(R"({"op":"run_tests"})"),
            Step(Step::RunTests{.shots = ShotPolicy::OnFailure}));
  // Absent `expanded` means true, so the false in the array form below proves that a given value
  // replaces the default.
  EXPECT_EQ(decode_ok(R"({"op":"expand","id":"o","row":"r"})"),
            Step(Step::Expand{.id = "o", .row = "r", .expanded = true}));
  EXPECT_EQ(decode_ok(R"(["expand","o","r",false])"),
            Step(Step::Expand{.id = "o", .row = "r", .expanded = false}));
  // The trailing fields of the array are left out and take their defaults, just as absent keys do
  // in an object.
  EXPECT_EQ(decode_ok(R"(["swipe_row","l",2])"), Step(Step::SwipeRow{.id = "l", .row = 2}));
  EXPECT_EQ(decode_ok(R"(["wait_for","login"])"), Step(Step::WaitFor{.id = "login"}));
  EXPECT_EQ(decode_ok(R"(["menu","open"])"), Step(Step::Menu{.id = "open"}));
  // Null fills the place of `id` so that the next value lands on `item`. It works because `id` is
  // optional in menu; a null for a field such as `repeat_present` flags of type boolean is
  // refused.
  EXPECT_EQ(decode_ok(R"(["menu",null,"Open"])"), Step(Step::Menu{.item = "Open"}));
  // Operations whose fields all have defaults decode from the bare op in both forms alike.
  for (const char* op :
       {"memory_usage", "close_window", "nav_back", "respond", "run_tests", "expect_exit", "resize",
        "assert_presented", "a11y_audit", "assert_no_placeholders", "menu"}) {
    std::string name(op);
    // decode_ok already compares the two readers, so this ties four results together: array and
    // object form, each from text and from value.
    EXPECT_EQ(decode_ok("[\"" + name + "\"]"), decode_ok("{\"op\":\"" + name + "\"}")) << op;
  }
}

TEST(StepDecode, FieldValues) {
  // 4294967295 is 2^32 - 1, the largest u32; the table refuses the next number. The whole number 1
  // in `at` is accepted as 1.0, and the modifier keeps its capital letter because decoding does
  // not normalize it.
  EXPECT_EQ(
      decode_ok(R"({"op":"tap","id":"a","at":[1,2.5],"repeat":4294967295,"modifiers":["Shift"]})"),
      Step(Step::Tap{
          .id = "a", .repeat = 4294967295u, .at = Point{1.0, 2.5}, .modifiers = {"Shift"}}));
  EXPECT_EQ(decode_ok(R"({"op":"select","id":"p","index":-1})"),
            Step(Step::Select{.id = "p", .index = -1}));
  // A whole number is accepted where a float is expected, while the reverse, 2.0 for an integer
  // field, is refused.
  EXPECT_EQ(decode_ok(R"({"op":"pinch","id":"p","scale":2})"),
            Step(Step::Pinch{.id = "p", .scale = 2.0}));
  // 255 is the largest u8, the counterpart of the refused 256.
  EXPECT_EQ(
      decode_ok(R"({"op":"sample_pixel","id":"a","x":1,"y":0,"color":"red","tolerance":255})"),
      Step(Step::SamplePixel{.id = "a", .x = 1, .y = 0, .color = "red", .tolerance = 255}));
  // Button numbers are signed, unlike the `index` of activate, where -1 is refused.
  EXPECT_EQ(decode_ok(R"({"op":"respond","button":-3})"), Step(Step::Respond{.button = -3}));
  // An enumeration may also be written as a map with one key, whose content must be empty: null
  // here, or an empty map as in the next check. A 1 in that place is refused in the table.
  EXPECT_EQ(decode_ok(R"({"op":"dialog_mode","mode":{"scripted":null}})"),
            Step(Step::DialogMode{.mode = DialogMode::Scripted}));
  EXPECT_EQ(decode_ok(R"({"op":"dialog_mode","mode":{"native":{}}})"),
            Step(Step::DialogMode{.mode = DialogMode::Native}));
  EXPECT_EQ(decode_ok(R"({"op":"run_tests","shots":{"on-failure":null},"filter":["a*"]})"),
            Step(Step::RunTests{.filter = {"a*"}, .shots = ShotPolicy::OnFailure}));
  // Null is a real value to assert and differs from an absent field: without `value` the same step
  // gives "missing field `value`".
  EXPECT_EQ(decode_ok(R"({"op":"assert_value","id":"a","value":null})"),
            Step(Step::AssertValue{.id = "a", .value = JsonValue()}));
  // The suffix MiB is binary: 512 * 1024 * 1024 = 536870912 bytes.
  EXPECT_EQ(decode_ok(R"({"op":"memory_usage","fail_if_above":"512MiB"})"),
            Step(Step::MemoryUsage{.fail_if_above = memory::MemorySize{536870912}}));
  // Null means no limit, the same as leaving the key out. Zero, in the next check, is a limit of
  // its own and must not be taken for an absent one.
  EXPECT_EQ(decode_ok(R"({"op":"memory_usage","fail_if_above":null})"), Step(Step::MemoryUsage{}));
  EXPECT_EQ(decode_ok(R"({"op":"memory_usage","fail_if_above":0})"),
            Step(Step::MemoryUsage{.fail_if_above = memory::MemorySize{0}}));
  EXPECT_EQ(decode_ok(R"(["assert_frame","a",100,40])"),
            Step(Step::AssertFrame{.id = "a", .width = 100.0, .height = 40.0}));
  // An empty list is accepted and equals the default, but the field still has to be present in
  // array form, where `touches` with one value and a wrong count is refused.
  EXPECT_EQ(decode_ok(R"({"op":"touches","id":"a","points":[]})"), Step(Step::Touches{.id = "a"}));
  // A repeated argument name keeps its last value, in text and in value alike.
  auto input = decode_ok(R"({"op":"input","id":"f","key":"k","args":{"b":1,"a":"x","b":2}})");
  const auto& args = *std::get<Step::Input>(input.value).args;
  // Three members are written and two remain, so the later `b` replaced the earlier one. Repeats
  // are tolerated only inside `args`; repeated fields of the step itself are refused in the next
  // test.
  ASSERT_EQ(args.size(), 2u);
  EXPECT_EQ(args.at("a"), JsonValue("x"));
  EXPECT_EQ(args.at("b"), JsonValue(2));
}

// A repeat is refused even when both values are equal, as with the two `op` keys, or when the
// first is null, as with `opacity`. In the second row `repeat` is already invalid, yet the
// repeated `op` is reported, so the tag is settled over the whole object before field values are
// judged.
TEST(StepDecode, DuplicatesInTextAreRefused) {
  struct Case {
    const char* json;
    const char* message;
  } cases[] = {
      {R"({"op":"tap","op":"tap","id":"a"})", "duplicate field `op`"},
      {R"({"op":"tap","id":"a","repeat":-5,"op":"undo"})", "duplicate field `op`"},
      {R"({"op":"tap","id":"a","id":"b"})", "duplicate field `id`"},
      {R"({"op":"assert_displayed","id":"a","opacity":null,"opacity":0.5})",
       "duplicate field `opacity`"},
      // Members are taken in text order: the earlier bad value is reported first.
      {R"({"op":"press","id":"a","at":"x","at":[1,2]})",
       R"(invalid type: string "x", expected an array of length 2)"},
  };
  for (const auto& c : cases) {
    // The value decoder is left out because parsing keeps just the last of several equal keys, so
    // it has no duplicate to see.
    auto step = decode_step_text(c.json);
    ASSERT_FALSE(step.has_value()) << c.json;
    EXPECT_EQ(without_position(step.error().message), c.message) << c.json;
  }
}

TEST(StepDecode, TextFaultsAndNesting) {
  // A fault of the text itself is reported even when a field before it is wrong.
  auto broken = decode_step_text(R"({"op":"tap","repeat":-1,"id":)");
  ASSERT_FALSE(broken.has_value());
  EXPECT_EQ(broken.error().message.find("invalid value"), std::string::npos);
  // The tag is checked as soon as it is read, before later faults of the text.
  auto early = decode_step_text(R"({"op":"nope","id":)");
  ASSERT_FALSE(early.has_value());
  EXPECT_EQ(without_position(early.error().message),
            "unknown variant `nope`, expected " + all_ops());
  // Unknown members are bounded by the nesting limit like every other value.
  std::string deep = R"({"op":"undo","x":)" + std::string(200, '[') + std::string(200, ']') + "}";
  auto refused = decode_step_text(deep);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(without_position(refused.error().message), "recursion limit exceeded");
  // The first object is a complete step, so the error shows that the decoder insists on reaching
  // the end of the text.
  auto trailing = decode_step_text(R"({"op":"undo"} {})");
  ASSERT_FALSE(trailing.has_value());
  EXPECT_EQ(without_position(trailing.error().message), "trailing characters");
}

TEST(StepQueries, OpAndElementReferences) {
  // Tries each operation name with no fields. Operations with required fields fail to decode and
  // are passed over; for the others op() must return the name that was put in, which keeps the
  // name table and the variant's order in step.
  for (std::size_t i = 0; i < Step::kOperationCount; ++i) {
    std::string name(Step::op_name(i));
    auto value = JsonValue::object({{"op", JsonValue(name)}});
    auto step = decode_step_value(value);
    if (step) {
      EXPECT_EQ(step->op(), name);
    }
  }
  using Refs = std::vector<std::string>;
  // References are listed as they occur and are not made unique: the same element in `id` and
  // `relative_to` appears twice.
  EXPECT_EQ(Step(Step::AssertFrame{.id = "a", .relative_to = "a"}).element_references(),
            (Refs{"a", "a"}));
  // A menu's `item` is a title and not an element, so it gives no reference; its `id` in the next
  // check does.
  EXPECT_EQ(Step(Step::Menu{.item = "Open"}).element_references(), Refs{});
  EXPECT_EQ(Step(Step::Menu{.id = "m"}).element_references(), Refs{"m"});
  EXPECT_EQ(Step(Step::ContextMenu{.id = "c"}).element_references(), Refs{"c"});
  // `item_id` counts as a reference too, and it follows `id` in the result.
  EXPECT_EQ(Step(Step::ContextMenu{.id = "c", .item_id = "i"}).element_references(),
            (Refs{"c", "i"}));
  // For a toolbar step `item` does name an element, unlike the field of the same name in menu.
  EXPECT_EQ(Step(Step::Toolbar{.item = "t"}).element_references(), Refs{"t"});
  EXPECT_EQ(Step(Step::Key{.key = "a"}).element_references(), Refs{});
  EXPECT_EQ(Step(Step::Pointer{.kind = "mouse"}).element_references(), Refs{});
  // An asserted value is plain data, so a key called "id" inside it is not searched and just the
  // step's own `id` is returned.
  EXPECT_EQ(Step(Step::AssertValue{.id = "v", .value = JsonValue::object({{"id", "x"}})})
                .element_references(),
            Refs{"v"});
  // Operations without fields must give an empty list, not a list with an empty text.
  for (Step unit : {Step(Step::IdCatalog{}), Step(Step::Undo{}), Step(Step::Tests{}),
                    Step(Step::AssertNotPresented{})}) {
    EXPECT_EQ(unit.element_references(), Refs{});
  }
}

}  // namespace
}  // namespace vesk_script_protocol
