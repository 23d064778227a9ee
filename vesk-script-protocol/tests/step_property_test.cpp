// Random steps of every operation: encoding and decoding give the step back, and the text and
// value decoders agree on valid and invalid input alike.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "random_steps.hpp"
#include "test_support.hpp"
#include "vesk_script_protocol/step.hpp"

namespace vesk_script_protocol {
namespace {

using testing::Generator;
using testing::members_of;
using testing::random_step;
using testing::without_position;

TEST(StepProperty, EncodeThenDecodeGivesTheStepBack) {
  Generator random(20261213);
  for (std::size_t index = 0; index < Step::kOperationCount; ++index) {
    std::string_view op = Step::op_name(index);
    for (int round = 0; round < 25; ++round) {
      Step step = random_step(random, op);
      ASSERT_EQ(step.op(), op);
      ASSERT_EQ(step.value.index(), index);
      JsonValue value = encode_step(step);
      auto from_value = decode_step_value(value);
      ASSERT_TRUE(from_value.has_value()) << value.dump() << ": " << from_value.error().message;
      EXPECT_EQ(*from_value, step) << value.dump();
      auto from_text = decode_step_text(value.dump());
      ASSERT_TRUE(from_text.has_value()) << value.dump() << ": " << from_text.error().message;
      EXPECT_EQ(*from_text, step) << value.dump();
    }
  }
}

TEST(StepProperty, TextAndValueDecodersAgree) {
  Generator random(7);
  for (std::size_t index = 0; index < Step::kOperationCount; ++index) {
    std::string_view op = Step::op_name(index);
    for (int round = 0; round < 25; ++round) {
      auto members = members_of(encode_step(random_step(random, op)));
      // Change, add or drop a few members; the result may or may not decode.
      for (std::size_t n = 1 + random.below(2); n > 0; --n) {
        auto it = members.begin();
        std::advance(it, random.below(members.size()));
        switch (random.below(3)) {
          case 0:
            it->second = random.candidate();
            break;
          case 1:
            if (it->first != "op" || random.below(4) == 0) members.erase(it);
            break;
          default:
            members[random.text()] = random.candidate();
        }
        if (members.empty()) members["op"] = JsonValue(op);
      }
      JsonValue value = JsonValue::object(members);
      auto from_value = decode_step_value(value);
      auto from_text = decode_step_text(value.dump());
      ASSERT_EQ(from_value.has_value(), from_text.has_value()) << value.dump();
      if (from_value) {
        EXPECT_EQ(*from_value, *from_text) << value.dump();
        EXPECT_EQ(decode_step_value(encode_step(*from_value)), from_value) << value.dump();
      } else {
        EXPECT_EQ(from_value.error().message, without_position(from_text.error().message))
            << value.dump();
      }
    }
  }
}

}  // namespace
}  // namespace vesk_script_protocol
