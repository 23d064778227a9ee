// Generated scripts over all operations, with extra keys on steps and at the top level, read back
// equal after writing; and a text read, written and read again gives the same script.
#include <gtest/gtest.h>

#include <string>

#include "random_steps.hpp"
#include "vesk_script_protocol/format.hpp"

namespace vesk_script_protocol::format {
namespace {

using testing::Generator;
using testing::random_step;

JsonValue finite_any(Generator& random) {
  // The generator's numbers are finite; texts may hold anything.
  return random.any();
}

TEST(ScriptProperty, WriteThenReadGivesTheScriptBack) {
  Generator random(30);
  for (int round = 0; round < 40; ++round) {
    Script script;
    if (random.below(2) == 1) script.on_failure = FailurePolicy::Stop;
    for (std::size_t n = random.below(3); n > 0; --n) {
      std::string key = "k" + random.text();
      if (key != "flow" && key != "on_failure") script.extra[key] = finite_any(random);
    }
    for (std::size_t index = 0; index < Step::kOperationCount; ++index) {
      if (Step::op_name(index) == "expect_exit") continue;
      ScriptStep entry(random_step(random, Step::op_name(index)));
      if (auto* pause = std::get_if<Step::Pause>(&entry.step.value)) {
        pause->secs = std::min(std::abs(pause->secs), 1e6);  // the reader refuses some
      }
      if (random.below(3) == 0) entry.extra["skip_on"] = JsonValue::array({JsonValue("ci")});
      if (random.below(3) == 0) entry.extra["animation"] = JsonValue(random.below(2) == 1);
      if (random.below(3) == 0) entry.extra["zz_" + random.text()] = finite_any(random);
      // Only keys the step's encoder does not write can stay in `extra` after reading.
      auto fields = protocol_fields(entry.step).members();
      for (const auto& [key, unused] : fields) entry.extra.erase(key);
      if (std::holds_alternative<Step::NavBack>(entry.step.value)) entry.extra.erase("native");
      script.flow.push_back(std::move(entry));
    }
    script.flow.push_back(ScriptStep(Step::ExpectExit{.within = 2.5}));
    std::string text = script.to_yaml();
    auto back = Script::from_yaml(text);
    ASSERT_TRUE(back.has_value()) << back.error().message << "\n" << text;
    ASSERT_EQ(back->flow.size(), script.flow.size());
    for (std::size_t i = 0; i < script.flow.size(); ++i) {
      EXPECT_EQ(back->flow[i].step, script.flow[i].step) << i << "\n" << text;
      EXPECT_EQ(back->flow[i].extra, script.flow[i].extra) << i << "\n" << text;
    }
    EXPECT_EQ(back->on_failure, script.on_failure);
    EXPECT_EQ(back->extra, script.extra) << text;
    EXPECT_EQ(back->to_yaml(), text);
  }
}

}  // namespace
}  // namespace vesk_script_protocol::format
