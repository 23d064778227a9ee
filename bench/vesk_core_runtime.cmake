vesk_benchmark(vesk_core_runtime_bench
  SOURCES vesk_core_runtime_bench.cpp
  DEPS vesk_core vesk_testing)
