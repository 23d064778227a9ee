// The list of conformance cases: functions marked with VESK_TEST register themselves at link time
// (in link order, and in definition order within a file), others are registered at run time;
// every case is named after its function.
#pragma once

#include <vesk_core/conformance/case.hpp>

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vesk_core::conformance {

using MakeCase = Case (*)();

// One entry of the case list: the path of the function (static text, a namespace path ending in
// the function's name) and the function that makes the case.
struct TestFn {
  std::string_view path;
  MakeCase make = nullptr;

  // The derived name: the last "::" piece of the path, trimmed, with every '_' turned into '-'
  // ("a::b::open_window" → "open-window").
  std::string name() const;
  // Calls the making function and names the case with the derived name.
  Case make_case() const;
};

// The derived name of a path (see TestFn::name).
std::string derive_name(std::string_view path);

namespace registry {

// The link-time list, in link order.
std::vector<TestFn> compiled_tests();

// Fails with "duplicate conformance test name {}; rename one before running" for the first
// derived name that two compiled tests share. Run-time registrations are not checked.
std::expected<void, std::string> validate_registry();

namespace detail {

// One link-time entry; VESK_TEST defines one per function, at namespace scope, and its
// constructor appends it to the program's list. Never destroyed or moved.
class Registration {
 public:
  explicit Registration(TestFn test);
  Registration(const Registration&) = delete;
  Registration& operator=(const Registration&) = delete;

  const TestFn& test() const { return test_; }
  const Registration* next() const { return next_; }

 private:
  TestFn test_;
  Registration* next_ = nullptr;
};

// The first registration of the program (the list grows at its tail while files initialise).
const Registration* first_registration();

// The path of the function `F` in its namespace, as the compiler spells it; static text.
template <auto F>
constexpr std::string_view function_path() {
  constexpr std::string_view pretty = __PRETTY_FUNCTION__;
  constexpr std::string_view marker = "F = ";
  constexpr std::size_t at = pretty.find(marker);
  static_assert(at != std::string_view::npos, "unexpected compiler spelling of a function");
  constexpr std::string_view rest = pretty.substr(at + marker.size());
  constexpr std::string_view path = rest.substr(0, rest.find_first_of(";]"));
  return path.starts_with('&') ? path.substr(1) : path;
}

// The checks behind `validate_registry`, `tests` and `cases`, over given lists.
std::expected<void, std::string> validate(const std::vector<TestFn>& compiled);
std::vector<TestFn> merge(std::vector<TestFn> compiled, const std::vector<TestFn>& registered);
std::vector<Case> cases_of(const std::vector<TestFn>& tests);

}  // namespace detail

}  // namespace registry

// Adds a test at run time unless a test with the same making function is registered already.
// Registered tests stay for the life of the thread. Main thread only.
void register_test(TestFn test);

// The compiled tests in link order, then each registered test whose making function is not in
// the list yet (identity of the function decides, not the name).
std::vector<TestFn> tests();

// Every case of `tests`, sorted stably by name in byte order.
std::vector<Case> cases();

// The case of the first entry of `tests` whose derived name is exactly `name`; none otherwise.
std::optional<Case> case_named(std::string_view name);

}  // namespace vesk_core::conformance

// Defines a conformance case at namespace scope in a source file and registers it in the
// link-time list; the body that follows returns the Case:
//
//   VESK_TEST(open_window) { return vesk_core::conformance::Case().headless(); }
//
// The case is named after the function ("open-window"). A static library that defines cases
// lists those files with the CMake helper vesk_conformance_cases(), which keeps them in every
// binary that links the library.
#define VESK_TEST(fn)                                                              \
  ::vesk_core::conformance::Case fn();                                             \
  [[maybe_unused]] static ::vesk_core::conformance::registry::detail::Registration \
      vesk_conformance_registration_##fn{::vesk_core::conformance::TestFn{         \
          ::vesk_core::conformance::registry::detail::function_path<&fn>(), &fn}}; \
  ::vesk_core::conformance::Case fn()

// A source file listed with vesk_conformance_cases() defines the symbol that makes the linker
// keep it.
#if defined(VESK_CONFORMANCE_ANCHOR) && !defined(VESK_CONFORMANCE_ANCHOR_DEFINED_)
#define VESK_CONFORMANCE_ANCHOR_DEFINED_
extern "C" [[gnu::used]] void VESK_CONFORMANCE_ANCHOR() {}
#endif
