# Row diffs of driven lists, timed against the general edit-script library dtl on the same token
# lists (header-only; the benchmark is left out where it is not installed).
find_path(DTL_INCLUDE_DIR dtl/dtl.hpp)
if(DTL_INCLUDE_DIR)
  vesk_benchmark(vesk_core_list_diff_bench
    SOURCES vesk_core_list_diff_bench.cpp
    DEPS vesk_core)
  if(TARGET vesk_core_list_diff_bench)
    target_include_directories(vesk_core_list_diff_bench SYSTEM PRIVATE ${DTL_INCLUDE_DIR})
  endif()
endif()
