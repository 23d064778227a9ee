vesk_benchmark(vesk_async_bench
  SOURCES ${CMAKE_SOURCE_DIR}/vesk-async/bench/vesk_async_bench.cpp
  DEPS vesk_async)
