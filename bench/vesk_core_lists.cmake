vesk_benchmark(vesk_core_lists_bench
  SOURCES vesk_core_lists_bench.cpp
  DEPS vesk_core vesk_testing)
