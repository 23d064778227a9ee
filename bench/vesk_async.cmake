vesk_benchmark(vesk_async_bench
  SOURCES vesk_async_bench.cpp
  DEPS vesk_async)
