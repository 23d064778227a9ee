/*
 * Checks that route_of_url() cuts a URL after its first "://", whatever stands before it, and
 * returns the whole input when there is no such separator.
 */
#include "vesk_spec/links.hpp"

#include <gtest/gtest.h>

namespace {

TEST(RouteOfUrlTest, TakesEverythingAfterTheFirstSchemeSeparator) {
  const std::pair<const char*, const char*> cases[] = {
      {"tarnwick://tasks/42", "tasks/42"},
      {"tasks/42", "tasks/42"},
      {"tarnwick://", ""},
      {"a://b://c", "b://c"},
      {"x://list?id=3#top", "list?id=3#top"},
      {"://bare", "bare"},
      {"", ""},
      {"half:/x", "half:/x"},
  };
  for (const auto& [url, route] : cases) EXPECT_EQ(vesk_spec::route_of_url(url), route) << url;
}

}  // namespace
