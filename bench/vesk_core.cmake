vesk_benchmark(vesk_core_bench
  SOURCES vesk_core_bench.cpp
  DEPS vesk_core vesk_testing)
