// The case list: link-time registrations chained in the order files initialise, run-time
// registrations in the thread's root, and the names derived from function paths.
#include <vesk_core/conformance/registry.hpp>
#include <vesk_core/conformance/run_state.hpp>

#include <vesk_log/fatal.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <set>
#include <utility>

namespace vesk_core::conformance {

namespace registry::detail {

namespace {

// Constant-initialised, so registrations of files that initialise first find them ready.
constinit Registration* g_first = nullptr;
// Holds the address of the link to fill next: g_first itself at the start, then the next_ of the
// newest entry. Appending therefore needs no special case for an empty list.
constinit Registration** g_tail = &g_first;

}  // namespace

// Links this object itself into the chain, not a copy, so it must stay at its address for as long
// as the list is walked. After A and then B, g_first points to A and A's next_ points to B.
Registration::Registration(TestFn test) : test_(test) {
  *g_tail = this;
  g_tail = &next_;
}

const Registration* first_registration() {
  return g_first;
}

}  // namespace registry::detail

namespace {

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

}  // namespace

// Takes what follows the last "::", trims white space at both ends and turns underscores into
// hyphens: "suite::text_field" becomes "text-field". A path without "::" is used whole, and one
// that ends in "::" gives an empty name.
std::string derive_name(std::string_view path) {
  const std::size_t separator = path.rfind("::");
  std::string_view last = separator == std::string_view::npos ? path : path.substr(separator + 2);
  while (!last.empty() && is_space(last.front())) last.remove_prefix(1);
  while (!last.empty() && is_space(last.back())) last.remove_suffix(1);
  std::string name(last);
  std::replace(name.begin(), name.end(), '_', '-');
  return name;
}

std::string TestFn::name() const {
  return derive_name(path);
}

// The derived name is applied last and replaces any name the making function gave, so a case's
// name agrees with the one that validate and case_named compare.
Case TestFn::make_case() const {
  return make().named(name());
}

namespace registry {

std::vector<TestFn> compiled_tests() {
  std::vector<TestFn> list;
  for (const detail::Registration* entry = detail::first_registration(); entry != nullptr;
       entry = entry->next()) {
    list.push_back(entry->test());
  }
  return list;
}

std::expected<void, std::string> validate_registry() {
  return detail::validate(compiled_tests());
}

namespace detail {

// Compares derived names, not paths: "a::tap_row" and "b::tap_row" both become "tap-row" and are
// reported as duplicates. The first repeat ends the check.
std::expected<void, std::string> validate(const std::vector<TestFn>& compiled) {
  std::set<std::string> seen;
  for (const TestFn& test : compiled) {
    std::string name = test.name();
    if (seen.contains(name)) {
      return std::unexpected(
          fmt::format("duplicate conformance test name {}; rename one before running", name));
    }
    seen.insert(std::move(name));
  }
  return {};
}

// Identity here is the making function, not the name. Compiled tests come first in their own
// order, and a registered test is added only if no entry so far has the same function.
std::vector<TestFn> merge(std::vector<TestFn> compiled, const std::vector<TestFn>& registered) {
  for (const TestFn& test : registered) {
    const bool present = std::any_of(compiled.begin(), compiled.end(),
                                     [&](const TestFn& known) { return known.make == test.make; });
    if (!present) compiled.push_back(test);
  }
  return compiled;
}

std::vector<Case> cases_of(const std::vector<TestFn>& tests) {
  std::vector<Case> made;
  made.reserve(tests.size());
  for (const TestFn& test : tests) made.push_back(test.make_case());
  // Orders by name, so the result doesn't depend on the order in which files initialise. The sort
  // is stable: cases with equal names keep their order from the input.
  std::stable_sort(made.begin(), made.end(), [](const Case& a, const Case& b) {
    return std::string_view(a.name()) < std::string_view(b.name());
  });
  return made;
}

}  // namespace detail

}  // namespace registry

void register_test(TestFn test) {
  // make_case calls the pointer without a test, so a null one is stopped here.
  if (test.make == nullptr) vesk::fatal("vesk-core: a conformance test needs a making function");
  RUNTIME.with([&](std::vector<TestFn>& registered) {
    const bool present = std::any_of(registered.begin(), registered.end(),
                                     [&](const TestFn& known) { return known.make == test.make; });
    if (!present) registered.push_back(test);
  });
}

std::vector<TestFn> tests() {
  // The list is copied out under the loan, and merging works on the copy after the loan has ended.
  std::vector<TestFn> registered =
      RUNTIME.with_shared([](const std::vector<TestFn>& list) { return list; });
  return registry::detail::merge(registry::compiled_tests(), registered);
}

std::vector<Case> cases() {
  return registry::detail::cases_of(tests());
}

std::optional<Case> case_named(std::string_view name) {
  // Searches the unsorted merged list and makes only the matching case. If two tests share a name,
  // the first one wins, which puts compiled tests ahead of registered ones.
  for (const TestFn& test : tests()) {
    if (test.name() == name) return test.make_case();
  }
  return std::nullopt;
}

}  // namespace vesk_core::conformance
