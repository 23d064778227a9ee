// A library opened at the first use of its functions: found once, shared by every thread, and a
// missing file or function reported instead of stopping the program.
#include <vesk_platform_loader/lazy_library.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

using vesk_platform_loader::LazyLibrary;
using vesk_platform_loader::Symbols;

struct MathFunctions {
  double (*cos)(double);
};

std::atomic<int> resolved_count{0};

bool resolve_cos(Symbols& symbols, MathFunctions& into) {
  ++resolved_count;
  return symbols("cos", into.cos);
}

// The first lookup succeeds, so the failure comes with the table already partly filled, and the
// error names the second function.
bool resolve_missing(Symbols& symbols, MathFunctions& into) {
  return symbols("cos", into.cos) && symbols("vesk_no_such_function", into.cos);
}

// LazyLibrary cannot be copied; the braced return builds it directly in the caller's variable.
LazyLibrary<MathFunctions> library(const char* file,
                                   LazyLibrary<MathFunctions>::Resolve resolve = resolve_cos) {
  return {"libm", file, "vesk_platform_loader", resolve};
}

TEST(LazyLibrary, LoadsAtTheFirstCallAndReportsWhatIsMissing) {
  struct Case {
    const char* file;
    LazyLibrary<MathFunctions>::Resolve resolve;
    bool loads;
    const char* reason;  // in the error when it does not load
  };
  const Case cases[] = {
      {"libm.so.6", resolve_cos, true, ""},
      {"libvesk-no-such-library.so.0", resolve_cos, false, "libvesk-no-such-library.so.0"},
      {"libm.so.6", resolve_missing, false, "vesk_no_such_function"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    auto lazy = library(c.file, c.resolve);
    EXPECT_EQ(lazy.error(), "");  // untried
    const MathFunctions* functions = lazy.functions();
    ASSERT_EQ(functions != nullptr, c.loads);
    if (c.loads) {
      EXPECT_EQ(functions->cos(0.0), 1.0);
      EXPECT_EQ(lazy.error(), "");
    } else {
      EXPECT_NE(lazy.error().find(c.reason), std::string::npos) << lazy.error();
    }
    // Tried once: the answer stays and the file can no longer be changed.
    EXPECT_EQ(lazy.functions(), functions);
    // Refused after a failed load as well as a successful one, since the attempt itself fixes the
    // file.
    EXPECT_FALSE(lazy.use_file_for_tests("libm.so.6"));
  }
}

TEST(LazyLibrary, MappedLibrariesAreFoundByPartOfTheirName) {
  // Part of the name is enough: "libc.so" matches a mapped path ending in "libc.so.6".
  EXPECT_TRUE(vesk_platform_loader::is_mapped("libc.so"));
  EXPECT_FALSE(vesk_platform_loader::is_mapped("libvesk-no-such-library"));
}

TEST(LazyLibrary, TestsCanNameAnotherFileBeforeTheFirstLoad) {
  auto lazy = library("libvesk-no-such-library.so.0");
  // The first name cannot be opened, so the successful load below proves that the replacement was
  // used.
  EXPECT_TRUE(lazy.use_file_for_tests("libm.so.6"));
  ASSERT_NE(lazy.functions(), nullptr);
  EXPECT_EQ(lazy.functions()->cos(0.0), 1.0);
}

TEST(LazyLibrary, ThreadsCallingAtOnceShareOneLoad) {
  auto lazy = library("libm.so.6");
  // Other tests in the same process may have run resolve_cos already, so the count starts again
  // here.
  resolved_count = 0;
  std::atomic<bool> start{false};
  // Sized before the threads start, so each writes its own element without a lock and the vector
  // never moves.
  std::vector<const MathFunctions*> seen(8);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < seen.size(); ++i) {
    // The index is copied because the loop goes on changing it; the rest is shared by reference.
    threads.emplace_back([&, i] {
      while (!start) std::this_thread::yield();
      seen[i] = lazy.functions();
    });
  }
  start = true;
  for (std::thread& thread : threads) thread.join();
  // Eight callers but one resolver run: whoever waits on the load mutex finds the state already
  // stored and returns it.
  EXPECT_EQ(resolved_count, 1);
  for (const MathFunctions* functions : seen) {
    ASSERT_NE(functions, nullptr);
    EXPECT_EQ(functions->cos(0.0), 1.0);
  }
}

}  // namespace
