vesk_benchmark(vesk_core_layout_bench
  SOURCES vesk_core_layout_bench.cpp
  DEPS vesk_core vesk_testing)
