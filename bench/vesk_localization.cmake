vesk_benchmark(vesk_localization_bench
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/vesk_localization_bench.cpp
  DEPS vesk_localization)
