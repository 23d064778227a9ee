#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <vesk_testing/skips.hpp>

#include <cstdlib>
#include <optional>
#include <string>

namespace {

// Sets an environment variable (or removes it, for null) for the life of the object.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    set(value);
  }
  ~ScopedVariable() { set(old_ ? old_->c_str() : nullptr); }

 private:
  void set(const char* value) {
    if (value != nullptr) {
      ::setenv(name_, value, 1);
    } else {
      ::unsetenv(name_);
    }
  }
  const char* name_;
  std::optional<std::string> old_;
};

void unlisted_child() {
  VESK_CHILD_TEST(false);
}

void missing_thing() {
  VESK_NEEDS_INSTALLED(false) << "the thing";
}

TEST(Skips, EitherSwitchRequiresWhatScriptsSetupInstalls) {
  struct Case {
    const char* installed;
    const char* dictionaries;
    bool required;
  };
  const Case cases[] = {
      {nullptr, nullptr, false}, {"1", nullptr, true}, {nullptr, "1", true},
      {"0", nullptr, false},     {"", "0", false},     {"yes", nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.installed ? c.installed : "-") + " " +
                 (c.dictionaries ? c.dictionaries : "-"));
    const ScopedVariable installed("VESK_REQUIRE_INSTALLED", c.installed);
    const ScopedVariable dictionaries("VESK_REQUIRE_DICTIONARIES", c.dictionaries);
    EXPECT_EQ(vesk_testing::installed_required(), c.required);
  }
}

TEST(Skips, SomethingMissingFailsWhereTheRunRequiresIt) {
  const ScopedVariable installed("VESK_REQUIRE_INSTALLED", "1");
  EXPECT_FATAL_FAILURE(missing_thing(), "the thing");
}

TEST(Skips, AChildTestMissingFromTheListFailsInsteadOfSkipping) {
  EXPECT_FATAL_FAILURE(unlisted_child(),
                       "Skips.AChildTestMissingFromTheListFailsInsteadOfSkipping "
                       "runs only inside a parent test but is not in the list");
}

}  // namespace
