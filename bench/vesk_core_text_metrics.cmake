vesk_benchmark(vesk_core_text_metrics_bench
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/vesk_core_text_metrics_bench.cpp
  DEPS vesk_core vesk_testing)
