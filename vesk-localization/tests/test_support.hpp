// Helpers shared by the localisation tests: a fresh thread (and so a fresh localisation state
// and reactive runtime) per scenario, environment overrides, and one-bundle resolution.
#pragma once

#include <vesk_localization/fluent/bundle.hpp>
#include <vesk_localization/intl.hpp>
#include <vesk_reactive/testing/fresh_thread.hpp>

#include <cstdlib>
#include <exception>
#include <optional>
#include <string>
#include <thread>
#include <utility>

namespace vesk_localization::testing {

using ::vesk_reactive::testing::on_fresh_thread;

// Sets (or unsets, for nothing) an environment variable for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) previous_ = old;
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (previous_) {
      ::setenv(name_, previous_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> previous_;
};

// A bundle of `locale` holding `ftl`, with NUMBER, DATETIME and the number formatter.
inline std::unique_ptr<fluent::FluentBundle> bundle_of(const std::string& locale,
                                                       std::string_view ftl) {
  auto bundle = std::make_unique<fluent::FluentBundle>(locale);
  intl::register_intl(*bundle);
  bundle->add_resource(fluent::parse(ftl));
  return bundle;
}

// The value of message `id` in `bundle` (empty when it has none).
inline std::string format(const fluent::FluentBundle& bundle, std::string_view id,
                          const fluent::FluentArgs& args = {}) {
  const fluent::Message* message = bundle.get_message(id);
  if (!message || !message->value) return "<no message>";
  return bundle.format_pattern(*message->value, &args);
}

inline fluent::FluentValue number(double value) {
  return fluent::FluentNumber{value, {}};
}

}  // namespace vesk_localization::testing
