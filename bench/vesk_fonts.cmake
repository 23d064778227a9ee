vesk_benchmark(vesk_fonts_bench
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/vesk_fonts_bench.cpp
  DEPS vesk_fonts)
