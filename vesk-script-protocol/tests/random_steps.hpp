// Random steps of every operation for property tests: each field is given random values of the
// kinds its decoder takes.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "vesk_script_protocol/step.hpp"

namespace vesk_script_protocol::testing {

class Generator {
 public:
  explicit Generator(unsigned seed) : random_(seed) {}

  std::size_t below(std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(random_);
  }

  std::string text() {
    static const std::vector<std::string> pieces{"a", "id", "Z",  " ",   "\"", "\\", "\n", "\x01",
                                                 "é", "→",  "::", "%2F", "0",  "-",  "{"};
    std::string out;
    for (std::size_t n = below(6); n > 0; --n) out += pieces[below(pieces.size())];
    return out;
  }
  double number() {
    switch (below(4)) {
      case 0:
        return static_cast<double>(static_cast<int>(below(2001)) - 1000);
      case 1:
        return std::uniform_real_distribution<double>(-1e6, 1e6)(random_);
      case 2:
        return std::ldexp(std::uniform_real_distribution<double>(0.5, 1)(random_),
                          static_cast<int>(below(200)) - 100);
      default:
        return 0.1 * static_cast<double>(below(100));
    }
  }
  JsonValue point() { return JsonValue::array({number(), number()}); }
  JsonValue any(int depth = 0) {
    switch (below(depth > 2 ? 6 : 8)) {
      case 0:
        return JsonValue();
      case 1:
        return JsonValue(below(2) == 1);
      case 2:
        return JsonValue(static_cast<std::uint64_t>(random_()) << below(33));
      case 3:
        return JsonValue(-static_cast<std::int64_t>(below(1u << 20)) - 1);
      case 4:
        return JsonValue(number());
      case 5:
        return JsonValue(text());
      case 6: {
        std::vector<JsonValue> elements;
        for (std::size_t n = below(4); n > 0; --n) elements.push_back(any(depth + 1));
        return JsonValue::array(std::move(elements));
      }
      default: {
        std::map<std::string, JsonValue> members;
        for (std::size_t n = below(4); n > 0; --n) members[text()] = any(depth + 1);
        return JsonValue::object(std::move(members));
      }
    }
  }
  // A value of some field type, or any JSON.
  JsonValue candidate() {
    switch (below(12)) {
      case 0:
        return JsonValue(text());
      case 1:
        return JsonValue(below(2) == 1);
      case 2:
        return JsonValue(static_cast<std::uint64_t>(below(300)));
      case 3:
        return JsonValue(static_cast<std::uint64_t>(random_()) << 20);
      case 4:
        return JsonValue(number());
      case 5:
        return point();
      case 6: {
        std::vector<JsonValue> texts;
        for (std::size_t n = below(4); n > 0; --n) texts.push_back(JsonValue(text()));
        return JsonValue::array(std::move(texts));
      }
      case 7: {
        std::vector<JsonValue> points;
        for (std::size_t n = below(4); n > 0; --n) points.push_back(point());
        return JsonValue::array(std::move(points));
      }
      case 8: {
        static const char* names[] = {"native", "scripted", "never", "on-failure", "always"};
        return JsonValue(names[below(5)]);
      }
      case 9: {
        static const char* sizes[] = {"1KiB", "500MB", "7", " 2 g "};
        return JsonValue(sizes[below(4)]);
      }
      case 10:
        return JsonValue();
      default:
        return any();
    }
  }

 private:
  std::mt19937_64 random_;
};

inline std::map<std::string, JsonValue> members_of(const JsonValue& value) {
  std::map<std::string, JsonValue> members;
  for (auto& [key, member] : value.members()) members.emplace(key, member);
  return members;
}

// Fills the required fields of `op` until the step decodes, then gives each field random values
// that the decoder takes.
inline Step random_step(Generator& random, std::string_view op) {
  std::map<std::string, JsonValue> members{{"op", JsonValue(op)}};
  std::string last_key;
  for (int attempt = 0; attempt < 2000; ++attempt) {
    auto step = decode_step_value(JsonValue::object(members));
    if (step) break;
    const std::string& message = step.error().message;
    if (message.starts_with("missing field `")) {
      last_key = message.substr(15, message.size() - 16);
    }
    EXPECT_FALSE(last_key.empty()) << op << ": " << message;
    if (last_key.empty()) return Step();
    members[last_key] = random.candidate();
  }
  auto base = decode_step_value(JsonValue::object(members));
  EXPECT_TRUE(base.has_value()) << op;
  if (!base) return Step();
  auto keys = members_of(encode_step(*base));
  for (const char* omitted : {"timeout_secs", "if_present", "native"})
    keys.emplace(omitted, JsonValue());
  for (const auto& [key, unused] : keys) {
    if (key == "op") continue;
    for (int attempt = 0; attempt < 8; ++attempt) {
      auto tried = members;
      tried[key] = random.candidate();
      if (decode_step_value(JsonValue::object(tried))) {
        members = std::move(tried);
        break;
      }
    }
  }
  return decode_step_value(JsonValue::object(members)).value_or(Step());
}

}  // namespace vesk_script_protocol::testing
